// One-bit text without a bitmap: drawings of letters far larger than a bitmap of 32 bits a pixel
// could hold (text drawn at four times its size for antialiasing) go straight into a one-bit
// buffer.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// The tallest one-bit font, in pixels: a taller one is refused rather than drawn smaller.
constexpr long text_bits_height_limit = 16000;

// What TextOutW draws in white on a monochrome bitmap selected into hdc, without the bitmap: the
// same one-bit glyphs at the same places ORed into rows of one bit a pixel (rows[0] the top one,
// most significant bit first), clipped to width x height and not to the DC's clip.
BOOL draw_text_bits(HDC hdc, int x, int y, LPCWSTR text, int count, uint8_t *const *rows, int width, int height);
