// An image turned about its centre by any angle, for callers without a window.
#pragma once

struct pixel_buffer;

// destination becomes source turned clockwise on screen by angle degrees; size mode 0 trims to
// the inner rectangle, 1 keeps the size, 2 includes the whole turned image.  Outside the source
// is black.  An angle of exactly 0 copies.  Types 1..5; true on failure.
bool rotate_image(const pixel_buffer *source, pixel_buffer *destination, double angle, int size_mode);
