// Letters into pixels: lines of text drawn with a system font into a one-bit buffer, the 8-bit
// coverage of its n x n blocks, and the small raster helpers the text renderers share.  Page
// layouts, charts, line labels and ruler numbers draw their text through these.
#pragma once

#include <cstdint>

#include "platform/win/win_text.h"

struct pixel_buffer;

constexpr int rasterized_line_limit = 512;

// Draws each line (ended by CR, LF or CR LF) of text, framed by one blank on either side, into
// out as a bottom-up bilevel buffer at 100 dpi: width the widest line, height n x lh + lh / 2
// with lh the font's cell height and internal leading times spacing (0 or below counts as 1),
// or (n - 1) x lh + the cell height where that is more (lines closer than their cells).
// alignment 0 left, 1 centred, 2 right; any other draws nothing.  The ink box receives the
// columns and rows (from the bottom) holding set bits, the whole buffer when none do.  At most
// 512 lines.  True when the buffer or the font could not be had or the font failed to draw its
// letters (out is then empty, the box unset, and why, when given, says which).
bool rasterize_text(const char16_t *text, int alignment, pixel_buffer *out, const LOGFONTW *font, double spacing,
                    int *x0, int *y0, int *x1, int *y1, const char16_t **why = nullptr);

// The 8-bit coverage (255 x set / counted) of the n x n blocks of the bilevel src's columns
// x0..x1 and rows y0..y1, blocks cut by the source edge counted over the pixels they hold.  True
// when dst cannot be allocated (it is then empty).
bool downsample_bilevel_coverage(const pixel_buffer *src, pixel_buffer *dst, int n, int x0, int y0, int x1, int y1);

// dst becomes the 8-bit gray src with m zero pixels added on every side; true when it cannot be
// allocated (dst is then empty).
bool pad_gray8_buffer(const pixel_buffer *src, pixel_buffer *dst, int m);

// (x, y) turned about the centre of a w x h box by angle degrees, clockwise on screen for rows
// counted from the bottom; rounded.
void rotate_point_in_box(int x, int y, int w, int h, double angle, int *ox, int *oy);
