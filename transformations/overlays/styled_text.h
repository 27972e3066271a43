// A finished block of styled text: antialiased lines in their font and colour on an optional
// box with an outline, an optional soft shadow, optionally turned.  The Text transformation,
// line labels, ruler numbers and notecards place such blocks on their images.
#pragma once

struct pixel_buffer;
struct text_settings;

// out becomes the block as RGB 8-bit at 100 dpi, out_opacity (when given) its opacity as 8-bit
// gray; the corners of the text area inside the block, lower left, lower right, upper right,
// upper left, in block pixels with row 0 at the bottom.  True on failure (the text could not be
// drawn, no memory, the rotation failed), with why (when given) saying which; out and
// out_opacity are then not to be used.
bool render_styled_text(pixel_buffer *out, pixel_buffer *out_opacity, const text_settings *settings, int *x0, int *y0,
                        int *x1, int *y1, int *x2, int *y2, int *x3, int *y3, const char16_t **why = nullptr);

// The bilevel drawing of the settings' text at four times its size, its macros expanded with the
// settings' macro image when expand_always is clear and there is one, or always when set.  True
// when it could not be drawn, with why (when given) saying why.
bool rasterize_styled_text(const text_settings *settings, bool expand_always, pixel_buffer *bilevel, int *x0, int *y0,
                           int *x1, int *y1, const char16_t **why = nullptr);
