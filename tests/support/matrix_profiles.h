// RGB matrix profiles made with lcms2, as the bytes of ICC files, for the tests and benchmarks
// that convert profiled pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "lcms2.h"

// The profile's bytes; the profile is closed.
std::vector<uint8_t> take_profile_bytes(cmsHPROFILE profile);
// D65 white, the three primaries' x, y and one gamma curve for the three channels.
std::vector<uint8_t> make_matrix_profile(const double primaries[3][2], double gamma);
// Primaries well outside sRGB's green, a 2.2 curve.
std::vector<uint8_t> make_wide_gamut_profile();
