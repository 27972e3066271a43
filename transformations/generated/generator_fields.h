// The typed size fields of the windows that make new images: a length in pixels, inches,
// millimetres or centimetres at a resolution, read through the expression evaluator.
#pragma once

#include <cstddef>
#include <cstdint>

// The resolution field of the windows that make new images: a value above 0 and at most
// 1,000,000; otherwise "Illegal image resolution: %s" with the text, and true.
bool check_resolution_text(const char16_t *text, double *dpi);

// Units of a length field, as the units lists offer them.
enum length_units : int32_t
{
    units_pixels = 0,
    units_inches = 1,
    units_mm = 2,
    units_cm = 3,
};

// The text's value in pixels: round(v), round(v dpi), round(v dpi / 25.4) or round(v dpi / 2.54)
// by units.  True when the text is not an expression or the result does not fit an i32.
bool parse_length_in_units(const char16_t *text, int32_t units, double dpi, int32_t *pixels);
// Pixels as the units show them: "%d", or inches "%3zf", mm "%2zf", cm "%3zf".
void format_length_in_units(int32_t pixels, int32_t units, double dpi, char16_t *out, size_t size);
// A typed width (height false) or height of 2..100,000 pixels; beyond the size preference the
// user is asked to go on.  True when refused ("Illegal image width: %s" and so on, or No).
bool check_size_text(const char16_t *text, int32_t units, double dpi, bool height, int32_t *pixels);
// Texture's typed width (height true: its height): a bad text or a value that rounds below 0 is
// refused without a message, as is a declined size question; 0 becomes 1.  True when refused.
bool read_typed_length(const char16_t *text, int32_t units, double dpi, bool height, int32_t *pixels);
// Wave's typed period and resolution: all three are taken or, at the first refusal ("Bad width
// entry: %s", "Bad height entry: %s", "Bad resolution entry: %s", or a declined size question),
// none.  True when refused.
bool apply_wave_size_texts(const char16_t *width, const char16_t *height, const char16_t *dpi, int32_t *nx,
                           int32_t *ny, double *resolution);
// Fractal's typed resolution, centre and width, in that order: above 0 and at most 1,000,000;
// above -2 and at most 2 (both centre coordinates); above 0 and at most 4.  Each accepted value
// goes into values[0..3] at once; the first refusal reports its message with the text and stops.
bool check_fractal_texts(const char16_t *dpi, const char16_t *cx, const char16_t *cy, const char16_t *width,
                         double *values);
// A click at image point (x, y) of an nx x ny Fractal (rows from the bottom) centres the plane
// window there; the window keeps its width.
void recentre_fractal(double *cx, double *cy, double width, int32_t nx, int32_t ny, double x, double y);
// One wheel notch: toward the user (delta below 0) x 1.2, away x 0.8.
double zoom_fractal(double width, int delta);
