// Cell weights of the hue-saturation wheel.
#include "masks/mask_hs_weights.h"

#include <cstring>

#include "foundation/pixel_math.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "display/histogram.h"
#include "image/strip_runner.h"
#include "masks/mask_replay.h"

namespace
{

// Picture rows run along the green-blue axis, columns along the red one, as in the huesat
// evaluator's table.
int32_t get_picture_cell(int32_t row, int32_t column)
{
    int r = 0, g = 0, b = 0;
    // Turns 0..510 into offsets of -255..255, so row 255, column 255 is the centre of the wheel.
    convert_hue_chroma_to_rgb8(row - 255, column - 255, &r, &g, &b);
    int h = 0, s = 0, v = 0;
    // The value is dropped: hue and saturation alone decide the cell.
    convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
    return get_hs_wheel_cell(h, s);
}

uint8_t render_hs_cell_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *picture, int32_t first,
                            int32_t last, void *data)
{
    const uint8_t *selection = static_cast<const uint8_t *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *row = picture->rows[y];
        for (int32_t x = 0; x < picture->width; x++)
            row[x] = uint8_t(test_bit(selection, get_picture_cell(y, x)));
        // A stop leaves the picture incomplete; the 1 makes render_hs_selection report failure.
        if (step_progress(progress))
            return 1;
    }
    return 0;
}

} // namespace

// Returns true on failure. The picture may be allocated even then, so the caller frees it in both
// cases.
bool render_hs_selection(const uint8_t *selection, pixel_buffer *picture)
{
    if (alloc_pixel_buffer(picture, pixel_type_gray8, hs_wheel_picture_size, hs_wheel_picture_size, 100))
        return true;
    // The cast only fits the void pointer of the job; the row function turns it back to const and
    // just reads it.
    return run_strips(render_hs_cell_rows, nullptr, nullptr, picture, const_cast<uint8_t *>(selection), 1) != 0;
}

// Goes the opposite way to get_picture_cell: from a cell to its colour, then to a picture
// position. The output needs room for 1 + 6 * (1 + ... + 16) = 817 cells.
void sample_hs_wheel(const pixel_buffer *picture, uint8_t *cells)
{
    // The cell number runs on across the rings, which keeps the numbering of get_hs_wheel_cell.
    for (int32_t ring = 0, cell = 0; ring <= 16; ring++)
    {
        const int32_t n = get_hs_wheel_ring_cells(ring);
        for (int32_t i = 0; i < n; i++, cell++)
        {
            // White stands for ring 0, the unsaturated centre.
            int r = 255, g = 255, b = 255;
            // Ring 16 gets saturation 4096, which get_hs_wheel_cell maps back to (65536 + 2048) /
            // 4096 = 16.
            if (ring > 0)
                convert_hsv12_to_rgb8(get_hs_wheel_cell_hue(ring, i), ring * 256, 4096, &r, &g, &b);
            int x = 0, y = 0;
            convert_rgb8_to_hue_chroma(r, g, b, &x, &y);
            // The first coordinate picks the row and the second the column, matching the argument
            // order in get_picture_cell.
            const int32_t row = clamp_int(x + 255, 0, picture->height - 1);
            const int32_t column = clamp_int(y + 255, 0, picture->width - 1);
            cells[cell] = picture->rows[row][column];
        }
    }
}

void compute_hs_cell_weights(const uint8_t *selection, uint8_t *weights, int32_t blur)
{
    if (blur <= 0)
    {
        for (int32_t i = 0; i < hs_wheel_cell_count; i++)
            weights[i] = uint8_t(test_bit(selection, i));
        return;
    }
    // Both start empty so that the shared release at the end works whichever step failed.
    pixel_buffer picture{}, blurred{};
    if (!render_hs_selection(selection, &picture))
    {
        // If the blur fails, the hard-edged picture is sampled instead; if even the picture fails,
        // all weights become 0.
        if (!blur_two_pass(&picture, &blurred, blur, blur_all_channels, false, false))
            sample_hs_wheel(&blurred, weights);
        else
            sample_hs_wheel(&picture, weights);
    }
    else
        std::memset(weights, 0, hs_wheel_cell_count);
    free_pixel_buffer(&picture);
    free_pixel_buffer(&blurred);
}

// Has to run after a change of selection or blur: create_hs_histogram_mask reads the stored
// weights, not the selection.
void update_hs_cell_weights(mask_window_state *state)
{
    compute_hs_cell_weights(state->hs.selection, state->hs_cell_weights, state->hs.blur);
}

void compute_hs_histograms(mask_window_state *state)
{
    const pixel_buffer *base = state->base_pixels;
    if (!has_pixels(base))
        return;
    constexpr int samples = histogram_default_samples;
    // Without colour samples the colour space isn't consulted and the brightness-by-hue table
    // keeps its earlier contents.
    if (base->type != pixel_type_rgb24 && base->type != pixel_type_rgb48)
    {
        compute_hsv_hue_wheel_histogram(base, &state->hs_wheel_histogram, 16, samples, false);
        compute_gray_histogram(base, &state->hs_brightness_histogram, samples, true);
    }
    else if (state->hs.colorspace == 0)
    {
        compute_hsv_hue_wheel_histogram(base, &state->hs_wheel_histogram, 16, samples, false);
        compute_value_histogram(base, &state->hs_brightness_histogram, samples, true);
        compute_hsv_value_hue_table(base, state->hs_brightness_hue_table, samples);
    }
    else if (state->hs.colorspace == 1)
    {
        compute_hsl_hue_wheel_histogram(base, &state->hs_wheel_histogram, 16, samples, false);
        compute_lightness_histogram(base, &state->hs_brightness_histogram, samples, true);
        compute_hsl_lightness_hue_table(base, state->hs_brightness_hue_table, samples);
    }
}

void compute_hue_difference_table(mask_window_state *state)
{
    const pixel_buffer *base = state->base_pixels;
    if (!has_pixels(base))
        return;
    // A colour space other than 0 or 1 leaves the table as it was.
    if (state->hs.colorspace == 0)
        compute_hsv_hue_value_table(base, state->hdiff_hue_table, histogram_default_samples);
    else if (state->hs.colorspace == 1)
        compute_hsl_hue_lightness_table(base, state->hdiff_hue_table, histogram_default_samples);
}
