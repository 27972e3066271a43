// A ColorChecker target of our own: 24 L*a*b* rendered by lcms2 to sRGB 16-bit in the
// ColorChecker layout, and its reference file.
#pragma once

#include <cstdint>
#include <string>

#include "image/pixel_buffer.h"

struct profile_fixture_patch
{
    const char *name;
    double lab[3];
};

// 18 colour patches (A1..C6), then the grays from Dmax (darkest) to Dmin.
extern const profile_fixture_patch profile_fixture_patches[24];

// The target image, RGB 16 with sRGB values, width x height pixels filling the frame.
void make_profile_fixture_image(pixel_buffer *buffer, int32_t width, int32_t height);
// Its reference file text (L*a*b* lines).
std::string make_profile_fixture_reference();
// L*a*b* of 16-bit sRGB through lcms2.
void lab_to_srgb16(const double lab[3], uint16_t rgb[3]);
