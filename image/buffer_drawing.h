// Painting 8-bit pixel buffers on device contexts.
#pragma once

#include "image/pixel_buffer.h"
#include "platform/win/win.h"

// Gray 8-bit (through a 256-level grey palette) or RGB 8-bit buffers with their top-left
// corner at x, y, one transfer per run of contiguous rows.  Other types draw nothing.
void draw_gray8_buffer(HDC dc, const pixel_buffer *buffer, int x, int y);
void draw_rgb24_buffer(HDC dc, const pixel_buffer *buffer, int x, int y);
// A bilevel buffer (set bits white) with its top-left corner at x, y.
void draw_bilevel_buffer(HDC dc, const pixel_buffer *buffer, int x, int y);
// A bilevel, gray 8-bit or RGB 8-bit buffer centred in the box at x, y; other types draw nothing.
void draw_pixel_buffer_centered(HDC dc, const pixel_buffer *buffer, int x, int y, int box_width, int box_height);
// A gray 8-bit buffer inverted onto what lies beneath at x, y (drawn twice it is gone).
void xor_image(HDC dc, int x, int y, const pixel_buffer *buffer);
