/*
 * Builds RGB profiles in memory with lcms2 and serialises them. The wide-gamut maker supplies
 * primaries to make_matrix_profile, which hands its open profile to take_profile_bytes to be saved
 * and closed.
 */
#include "tests/support/matrix_profiles.h"

std::vector<uint8_t> take_profile_bytes(cmsHPROFILE profile)
{
    // With a null buffer lcms2 only reports the size needed; the second call fills the vector.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<uint8_t> make_matrix_profile(const double primaries[3][2], double gamma)
{
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE xy{{primaries[0][0], primaries[0][1], 1.0},
                       {primaries[1][0], primaries[1][1], 1.0},
                       {primaries[2][0], primaries[2][1], 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xy, curves);
    // The profile keeps its own copy of the curve, so the one shared by three channels is freed
    // once.
    cmsFreeToneCurve(curve);
    return take_profile_bytes(profile);
}

std::vector<uint8_t> make_wide_gamut_profile()
{
    const double primaries[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
    return make_matrix_profile(primaries, 2.2);
}
