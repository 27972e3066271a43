// The brush tip shared by the mask brush and the brush tools: the gray weight image a dab
// stamps, built from the brush's shape, angle, width, softness and transparency, its outline
// over the panes, and the fade of a stroke from dab to dab.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int32_t brush_shape_round = 0;
constexpr int32_t brush_shape_square = 1;
constexpr int32_t brush_shape_diamond = 2;
constexpr int32_t brush_shape_custom = 3;

// The tip's shape and strength; angle in degrees, width the ratio across the turned axis.
struct brush_tip_shape
{
    int32_t shape = brush_shape_round;
    double angle = 0;
    double width = 1;
    int32_t mirror = 0;
    int32_t flip = 0;
    double radius = 10;
    double transparency = 0;
    double softness = 50;
};

// A custom shape image the tip may be made from: gray 8-bit, 2000 x 2000.  Anything else
// counts as missing.
constexpr int32_t custom_brush_side = 2000;
bool is_custom_brush_image(const pixel_buffer *image);

// Rebuilds tip (gray 8-bit, odd side 2n + 1, centre (n, n)); for a custom shape also outline
// (the tip before its transparency).  A custom shape without a usable image, a width of 0 or
// a transparency of 100 gives a tip of zeros.  True only when memory runs out.
bool make_brush_tip(const brush_tip_shape &brush, pixel_buffer *tip, pixel_buffer *outline,
                    const pixel_buffer *custom);

// The helpers of the custom tip, on gray 8-bit images.  destination is allocated.
bool squeeze_image_width(const pixel_buffer *source, pixel_buffer *destination, int32_t width);
bool rotate_gray_image(const pixel_buffer *source, pixel_buffer *destination, double radians);
bool make_tip_outline(const pixel_buffer *source, pixel_buffer *destination);

// The brush's outline centred on window point (x, y), drawn with the pen, brush and raster
// operation already selected; zoom is display pixels per image pixel.  A custom shape draws
// the edges of its outline source (the tip before its transparency) inverted.
void draw_brush_outline(HDC dc, double x, double y, const brush_tip_shape &brush, double zoom,
                        const pixel_buffer *outline);

// The fade of one stroke: the opacity of the next dab, 255 at the start, shrinking by
// (1 - fade^3) per dab.  One fading stroke at a time, on the interface thread.
void begin_stroke_fade(int32_t *opacity);
void next_stroke_fade(int32_t *opacity, double fade);
// The fade of that many dabs that were not drawn (they lay outside the image).
void skip_stroke_fade(int32_t *opacity, double fade, int64_t dabs);
