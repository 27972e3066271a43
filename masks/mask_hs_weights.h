// The 817-cell hue-saturation wheel of the hue-saturation histogram tool: which cell a colour
// falls in, and the weight of every cell from the selection, softened by a blur.
#pragma once

#include <cstdint>

#include "masks/mask_state.h"

// The cell of a hue (0..4096, one turn) and saturation (0..4096): rings of 1, 6, 12 .. 96 cells
// numbered from the centre, each ring in hue order.
inline int32_t get_hs_wheel_cell(int32_t hue, int32_t saturation)
{
    const int32_t ring = (16 * saturation + 2048) / 4096;
    if (ring <= 0)
        return 0;
    return 3 * ring * (ring - 1) + 1 + (hue * (6 * ring - 1) + 2048) / 4096;
}

// First cell of a ring and its number of cells.
inline int32_t get_hs_wheel_ring_first(int32_t ring)
{
    return ring == 0 ? 0 : 3 * ring * (ring - 1) + 1;
}
inline int32_t get_hs_wheel_ring_cells(int32_t ring)
{
    return ring == 0 ? 1 : 6 * ring;
}

// The hue (0..4096) at which the look-up above centres cell l of a ring: it spaces the cells
// 4096 / (6 ring - 1) apart, so the first and the last cell are the two halves of the cell at
// red, a quarter of a step to either side of it.  Drawing, picking and sampling all place a
// cell here, so that a colour lights the cell it falls in.
inline int32_t get_hs_wheel_cell_hue(int32_t ring, int32_t l)
{
    if (ring <= 0)
        return 0;
    const int32_t n = 6 * ring, step = 4096 / (n - 1);
    return l == 0 ? step / 4 : l == n - 1 ? 4096 - step / 4 : l * 4096 / (n - 1);
}

// Side of the wheel picture: opponent-colour coordinates -255..255 around its centre.
constexpr int32_t hs_wheel_picture_size = 511;

// Paints the selected cells (255) into a gray 8-bit picture of 511 x 511 pixels.
bool render_hs_selection(const uint8_t *selection, pixel_buffer *picture);
// Reads a wheel picture at the centre of every cell.
void sample_hs_wheel(const pixel_buffer *picture, uint8_t *cells);

// 255 for a selected cell and 0 for the others, or with a blur radius above 0 the selection
// painted on the wheel, blurred and read back at the cell centres.
void compute_hs_cell_weights(const uint8_t *selection, uint8_t *weights, int32_t blur);
void update_hs_cell_weights(mask_window_state *state);

// The base image's hue wheel (16 rings), brightness histogram and brightness-by-hue table for
// the hue-saturation histogram panel; gray bases give the wheel and the gray histogram.
void compute_hs_histograms(mask_window_state *state);
// The base image's hue-by-value (HSV) or hue-by-lightness (HSL) table for the complement
// difference panel.
void compute_hue_difference_table(mask_window_state *state);
