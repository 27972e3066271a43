// Drawing RGB24 pixel buffers into device contexts through the monitor's or a printer's
// colours.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct pixel_buffer;

// Paints the buffer with its top-left corner at (x, y) as the monitor shows colours: from the
// given profile (Little CMS's sRGB when none) to the monitor profile, soft proofing when it is
// on; unchanged (or through the monitor curves) when colour management is off or there is no
// monitor profile.  True when nothing was drawn: not RGB24, or no transform or memory.
bool draw_image_color_managed(HDC dc, const pixel_buffer *source, int32_t x, int32_t y, const uint8_t *profile,
                              int32_t profile_size);

// How draw_print_image treats colours.
constexpr int32_t print_colors_plain = 0;      // the pixels as they are
constexpr int32_t print_colors_by_device = 1;  // the image's profile embedded for the printer
constexpr int32_t print_colors_by_program = 2; // converted here to the printer profile

// Draws an RGB24 buffer for printing, one device-independent bitmap per chunk of rows:
// unscaled at (x, y), or stretched to width x height.  intent is a rendering_intent code.
// True on failure (not RGB24, no transform, no memory).
bool draw_print_image(HDC dc, const pixel_buffer *source, int32_t x, int32_t y, int32_t width, int32_t height,
                      bool unscaled, const uint8_t *image_profile, int32_t image_profile_size,
                      const uint8_t *printer_profile, int32_t printer_profile_size, int32_t intent, int32_t mode);
