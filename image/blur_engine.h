// The two-pass blur: a box filter of radius r run twice along every column and then twice
// along every row, which makes a separable triangular kernel of 4r + 1 taps per axis, integer
// samples rounded after each box so that the mean is kept.  Rows above and below the image are
// mirrored (the edge row not repeated); columns beyond the left and right edges repeat the edge
// column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/strip_runner.h"

struct pixel_buffer;

// Mode 0 blurs every channel; mode 1 blurs only the colour of RGB pixels, keeping each pixel's
// largest channel.  Gray types ignore the mode.
constexpr int32_t blur_all_channels = 0;
constexpr int32_t blur_colour_only = 1;

// The largest radius the 32-bit sums of 16-bit samples hold.
constexpr int32_t blur_max_radius = 16000;

// Blurs input (types 2 to 7) into a new output of its type, size and resolution (no profile,
// no tags); radius 0 makes a full copy (profile and tags included).  True on failure (another
// type, which leaves output untouched; no memory; a cancel, which frees output).
bool blur_two_pass(const pixel_buffer *input, pixel_buffer *output, int32_t radius, int32_t mode, bool show_progress,
                   bool show_cancel_hint);

// The same blur into a new output that keeps the input's profile and tags; radius 0 copies.
bool gaussian_blur_image(const pixel_buffer *input, pixel_buffer *output, int32_t radius, int32_t what);

// Strip callback of the blur for callers that run their own strips: output rows first..last
// (already allocated, the input's type and size) from the whole input; data is a blur_strip_job.
// The result does not depend on how the rows are split.
struct blur_strip_job
{
    int32_t radius;
    int32_t mode;
};
uint8_t blur_strip_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data);
// The same, handing each output row to finish as soon as it is blurred, while it is still in
// cache (before the band's progress step).
using blur_row_finish = void (*)(int32_t y, void *context);
uint8_t blur_strip_rows_finishing(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                  int32_t first, int32_t last, const blur_strip_job &job, blur_row_finish finish,
                                  void *context);

// Line routines.  A line is packed samples of the buffer's type, one pixel after another.
// Column x (clamped) for rows first_row..end_row-1, rows outside the image reflected about the
// edge row; a bilevel column reads as bytes 0 and 255.
void get_column_mirrored(const pixel_buffer *buffer, int32_t x, int32_t first_row, int32_t end_row, void *line);
// Line entries offset..offset+count-1 into rows 0..count-1 of column x (types 2 to 7).
void put_column(pixel_buffer *buffer, int32_t x, const void *line, int32_t count, int32_t offset);
// One box filter of radius r over n pixels (n >= 2r + 1); the first and last r pixels are
// copied.  Types other than 2 to 7 leave the destination alone.
void box_blur_line(uint32_t type, const void *source, void *destination, int32_t n, int32_t r, int32_t mode);

// The row pass alone, for blurs along one direction: a line of n pixels blurred along its length
// by the 4r + 1 tent (two boxes of radius r, each mean rounded: truncated means darken the line
// by up to a level a box), its ends repeated.  The line's
// pixels go at tent_line_start of a work space of tent_line_space bytes, which the blur
// overwrites; the n results go to out.  Types 2 to 5, r >= 1.
size_t tent_line_space(uint32_t type, int32_t n, int32_t r);
void *tent_line_start(void *space, uint32_t type, int32_t r);
void blur_tent_line(uint32_t type, void *space, void *out, int32_t n, int32_t r);
