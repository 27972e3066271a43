// What the geometry transformations offer besides their table entries: their settings lines
// read and written again (replays, settings files) and the services other subsystems call.
#pragma once

#include <cstddef>
#include <cstdint>

struct image;
struct pixel_buffer;

// Each reads a command line against the input image (missing keys keep their defaults) and
// writes the settings back as the command line they stand for; returns its length.
int rewrite_resize_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size);
int rewrite_rotref_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size);
int rewrite_crop_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size);
int rewrite_copy_line(int count, const char16_t *const *tokens, char16_t *out, size_t size);

// The orientation code after a press of a rotation button (0 clockwise, 1 counter-clockwise,
// 2 left to right, 3 top to bottom) on the current code.
int32_t turn_rotref_orientation(int32_t button, int32_t orientation);

// The new size Resize computes from a command line on an input of that size and resolution.
void compute_resize_line_size(int count, const char16_t *const *tokens, const pixel_buffer *input, int32_t *width,
                              int32_t *height, double *resolution);

// The 320 x 240 gray checkerboard standing for a missing image: gray 8-bit at 100 dpi, squares
// of 20 pixels, 255 where (row / 20) xor (column / 20) is odd, else 128 (stored rows).  True
// when memory runs out (the buffer is then empty).
bool make_placeholder_image(pixel_buffer *buffer);
// True, with the input number in *selection, when the image's command line is a Copy line with
// a readable selection.
bool get_copy_selection(const image *img, int32_t *selection);
