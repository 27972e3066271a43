// Drop shadows: the settings record kept by text overlays, its text form, the extent a shadow
// adds, the shadow mask of styled text, shadow compositing and the box blur they share.
#pragma once

#include <cstddef>
#include <cstdint>

struct pixel_buffer;

struct drop_shadow_settings
{
    int32_t r, g, b;     // shadow colour
    double offset;       // 0..100, percent of the size reference
    double angle;        // degrees: 0 down, 90 left, 180 up, 270 right
    double transparency; // 0..100, 100 = no shadow
    double softness;     // 0..100, blur radius in percent of a tenth of the size reference
};

// Room for the text form and its terminator.
constexpr int drop_shadow_text_size = 4 * 24 + 12 + 1;

// Values derived for a size reference in pixels.  Offset, transparency and softness are held to
// 0..100 here.
struct drop_shadow_geometry
{
    int radius;      // blur radius n
    double distance; // unrounded a
    int shift_x;     // the shadow of column c lies at c - shift_x
    int shift_y;     // and of row r (from the bottom) at r - shift_y
    int opacity;     // 0..255
};
void get_drop_shadow_geometry(const drop_shadow_settings *settings, double size, drop_shadow_geometry *out);

// "angle softness offset transparency colour".
int format_drop_shadow(char16_t *text, size_t size, const drop_shadow_settings *settings);
// The five tokens after key; the settings change only on success.
bool parse_drop_shadow_arg(int count, const char16_t *const *tokens, const char16_t *key,
                           drop_shadow_settings *settings);

// The margin a shadow needs around its object; true when there is a shadow.
bool get_drop_shadow_extent(const drop_shadow_settings *settings, double size, int *extent);

// An 8-bit mask moved by dx columns and dy rows (rows counted from the bottom): destination
// (row r, column c), width bytes a row, takes the source at (r - dy, c - dx), 0 where that lies
// outside.
void shift_mask_bytes(const pixel_buffer *source, uint8_t *destination, int dx, int dy);

// The shadow of an 8-bit coverage mask with the object knocked out, into a new mask of the same
// size; no mask (type none) when the settings cast no shadow.  True on failure.
bool make_drop_shadow_mask(const pixel_buffer *coverage, pixel_buffer *mask, const drop_shadow_settings *settings,
                           double size);

// The pixel type composite_drop_shadow gives for an image type.
uint32_t get_drop_shadow_output_type(uint32_t image_type, const drop_shadow_settings *settings, bool wide);
// Composites the shadow of an object (8-bit coverage mask of the image's size) under the image
// into a new output buffer.  Image types 1..5.  True when the sizes differ, the type is not
// handled or memory runs out.
bool composite_drop_shadow(const pixel_buffer *image, const pixel_buffer *coverage, pixel_buffer *output,
                           const drop_shadow_settings *settings, double size, bool wide);

// Running mean of 2n + 1 bytes; the first and last n bytes are copied.  Source and destination
// must not overlap.  A radius too large for the row is reduced to fit.
void box_blur_row(const uint8_t *source, uint8_t *destination, int length, int radius);
