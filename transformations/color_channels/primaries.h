// The colour sums behind Primaries: the matrix from chromaticities to XYZ, and a copy of a
// profile whose white and colorants carry other chromaticities.
#pragma once

#include <cstdint>
#include <vector>

struct chromaticities
{
    double white[2]; // x, y
    double red[2];
    double green[2];
    double blue[2];
};

// The normalised primary matrix (linear RGB to XYZ, white at Y = 1), row-major; true when the
// points are singular.
bool build_primaries_matrix(const chromaticities &points, double m[3][3]);
// a x b.
void multiply_matrix3(const double a[3][3], const double b[3][3], double out[3][3]);
// The profile's white and colorant tags rewritten for the chromaticities, each keeping its Y;
// true when the profile is too short for its tag table or a tag (the entries before stay).
bool patch_profile_colorants(std::vector<uint8_t> *profile, const chromaticities &points);
