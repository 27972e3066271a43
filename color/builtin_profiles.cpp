/*
 * Builds ICC profiles in memory with lcms2 from small tables of white points, primaries, gammas
 * and dot gains. A file name picks a table row, make_rgb or make_gray turns the row into a tone
 * curve and a profile, and save_profile adds the tags, serializes the result and closes the
 * handle. Three common profiles are built together on first use and handed out as views of static
 * storage, while make_standard_profile builds anew at each call. The builders return true for
 * failure.
 */
#include "color/builtin_profiles.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "lcms2.h"

namespace
{

// White and primaries are CIE x, y pairs; make_rgb adds the luminance Y = 1 that lcms2 expects.
// file is the lookup key, description the text written into the profile.
struct rgb_space
{
    const char16_t *file;
    const char *description;
    double white[2];
    double red[2];
    double green[2];
    double blue[2];
    double gamma; // 0: the sRGB curve
};

// Each row sets one of gamma and dot_gain and leaves the other 0; make_gray chooses the kind of
// curve by testing dot_gain.
struct gray_space
{
    const char16_t *file;
    const char *description;
    double gamma;    // of a display gray
    double dot_gain; // of a printed gray at 50%, 0 for a display gray
};

constexpr double d65[2] = {0.3127, 0.3290};
constexpr double d50[2] = {0.3457, 0.3585};

// get_builtins takes rows 0 and 10 by index, so inserting or moving rows before those changes
// which profiles it serves.
const rgb_space rgb_spaces[] = {
    {u"AdobeRGB1998.icc", "Adobe RGB (1998)", {d65[0], d65[1]}, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, 563.0 / 256},
    {u"Bruce RGB.icm", "Bruce RGB", {d65[0], d65[1]}, {0.64, 0.33}, {0.28, 0.65}, {0.15, 0.06}, 2.2},
    {u"CIE RGB.icm", "CIE RGB", {1.0 / 3, 1.0 / 3}, {0.7347, 0.2653}, {0.2738, 0.7174}, {0.1666, 0.0089}, 2.2},
    {u"DCI-P3.icm", "DCI-P3", {0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, 2.6},
    {u"DCI-P3-DCI.icc", "DCI-P3 DCI white", {0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, 2.6},
    {u"DCI-P3-D65.icc", "DCI-P3 D65 white", {d65[0], d65[1]}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, 2.6},
    {u"NTSC (1965).icm", "NTSC (1953)", {0.3101, 0.3162}, {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, 2.2},
    {u"PAL-SECAM.icm", "PAL/SECAM", {d65[0], d65[1]}, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, 2.2},
    {u"ProPhoto.icm", "ProPhoto RGB", {d50[0], d50[1]}, {0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, 1.8},
    {u"SMPTE-240M.icm", "SMPTE-240M", {d65[0], d65[1]}, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, 2.2},
    {u"sRGB Color Space Profile.icm",
     "sRGB IEC61966-2.1",
     {d65[0], d65[1]},
     {0.64, 0.33},
     {0.30, 0.60},
     {0.15, 0.06},
     0},
    {u"Wide Gamut RGB.icm",
     "Wide Gamut RGB",
     {d50[0], d50[1]},
     {0.7347, 0.2653},
     {0.1152, 0.8264},
     {0.1566, 0.0177},
     2.2},
    // Wide film-like gamuts of our own choosing, in both common whites.
    {u"Chrome 2000 D50.icm", "Chrome 2000 D50", {d50[0], d50[1]}, {0.7200, 0.2790}, {0.1750, 0.7900}, {0.1330, 0.0480}, 1.8},
    {u"Chrome 2000 D65.icm", "Chrome 2000 D65", {d65[0], d65[1]}, {0.7200, 0.2790}, {0.1750, 0.7900}, {0.1330, 0.0480}, 1.8},
    {u"Universal RGB.icm", "Universal RGB", {d50[0], d50[1]}, {0.7300, 0.2700}, {0.1400, 0.8400}, {0.1000, 0.0200}, 2.2},
};

// Row 1 is taken by index in get_builtins and has to stay the gamma 2.2 gray.
const gray_space gray_spaces[] = {
    {u"Gamma 1.8.icm", "Gray Gamma 1.8", 1.8, 0},   {u"Gamma 2.2.icm", "Gray Gamma 2.2", 2.2, 0},
    {u"Dot Gain 10%.icm", "Dot Gain 10%", 0, 0.10}, {u"Dot Gain 15%.icm", "Dot Gain 15%", 0, 0.15},
    {u"Dot Gain 20%.icm", "Dot Gain 20%", 0, 0.20}, {u"Dot Gain 25%.icm", "Dot Gain 25%", 0, 0.25},
    {u"Dot Gain 30%.icm", "Dot Gain 30%", 0, 0.30},
};

bool set_text_tag(cmsHPROFILE h, cmsTagSignature tag, const char *text)
{
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return true;
    // cmsWriteTag stores its own copy of the text, so the MLU is freed on success and failure
    // alike.
    bool failed = !cmsMLUsetASCII(mlu, "en", "US", text) || !cmsWriteTag(h, tag, mlu);
    cmsMLUfree(mlu);
    return failed;
}

// Version 2.1 with the description and the media white point of the space itself, as
// published version 2 profiles carry it.
bool save_profile(cmsHPROFILE h, const char *description, const cmsCIExyY *white, std::vector<uint8_t> *out)
{
    // The version is set before the tags because lcms2 chooses the encoding of a text tag by it.
    cmsSetProfileVersion(h, 2.1);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    cmsCIEXYZ white_xyz;
    cmsxyY2XYZ(&white_xyz, white);
    // Replaces the D50 media white that lcms2 puts into a new profile. The first failed tag stops
    // the chain, and nothing is serialized.
    bool failed = set_text_tag(h, cmsSigProfileDescriptionTag, description) ||
                  set_text_tag(h, cmsSigCopyrightTag, "No copyright, use freely") ||
                  !cmsWriteTag(h, cmsSigMediaWhitePointTag, &white_xyz);
    cmsUInt32Number size = 0;
    // Saving takes two calls: with a null buffer lcms2 reports the size needed, then it fills the
    // buffer resized to that.
    if (!failed && cmsSaveProfileToMem(h, nullptr, &size) && size > 0)
    {
        out->resize(size);
        failed = !cmsSaveProfileToMem(h, out->data(), &size);
    }
    else
        failed = true;
    // Takes ownership of h: it is closed on success and failure, so callers must not touch it
    // after this call.
    cmsCloseProfile(h);
    return failed;
}

// Samples the sRGB decoding curve at 1024 even steps, from encoded value to linear light. Entry 0
// is 0 and entry 1023 is 65535; entries up to 41 (41 / 1023 = 0.0401) fall on the linear part, and
// from 42 on the power applies.
cmsToneCurve *make_srgb_curve()
{
    cmsUInt16Number table[1024];
    for (int i = 0; i < 1024; i++)
    {
        double v = i / 1023.0;
        double y = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = cmsUInt16Number(std::lround(y * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, 1024, table);
}

bool make_rgb(const rgb_space &s, std::vector<uint8_t> *out)
{
    cmsCIExyY white = {s.white[0], s.white[1], 1.0};
    cmsCIExyYTRIPLE primaries = {{s.red[0], s.red[1], 1.0}, {s.green[0], s.green[1], 1.0}, {s.blue[0], s.blue[1], 1.0}};
    cmsToneCurve *curve = s.gamma == 0 ? make_srgb_curve() : cmsBuildGamma(nullptr, s.gamma);
    if (!curve)
        return true;
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copies of the curve, so the one shared by all three channels is
    // freed once, before h is checked.
    cmsFreeToneCurve(curve);
    if (!h)
        return true;
    return save_profile(h, s.description, &white, out);
}

// A printed gray: coverage k = 1 - v gains a parabolic amount peaking at 50%, and the
// reflectance is what the ink leaves.
cmsToneCurve *make_dot_gain_curve(double gain)
{
    cmsUInt16Number table[256];
    for (int i = 0; i < 256; i++)
    {
        // With a gain of 0.20, half coverage prints as 0.5 + 4 * 0.20 * 0.25 = 0.70 and leaves a
        // reflectance of 0.30. The ends do not move: i = 0 stays black and i = 255 stays white.
        double k = 1 - i / 255.0;
        double printed = k + 4 * gain * k * (1 - k);
        // Gains above 0.25 overshoot near full coverage: 0.30 at k = 0.9 gives 1.008, which would
        // make the reflectance negative without this limit.
        double y = 1 - (printed > 1 ? 1 : printed);
        table[i] = cmsUInt16Number(std::lround(y * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, 256, table);
}

bool make_gray(const gray_space &s, std::vector<uint8_t> *out)
{
    cmsToneCurve *curve = s.dot_gain > 0 ? make_dot_gain_curve(s.dot_gain) : cmsBuildGamma(nullptr, s.gamma);
    if (!curve)
        return true;
    // Gray profiles use D50 as their white, both here and in the media white tag, so the table has
    // no white column.
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    if (!h)
        return true;
    // lcms2 creates a gray profile as a display device; a dot gain describes print, so the class
    // is changed before saving.
    if (s.dot_gain > 0)
        cmsSetDeviceClass(h, cmsSigOutputClass);
    return save_profile(h, s.description, cmsD50_xyY(), out);
}

struct builtin_set
{
    std::vector<uint8_t> srgb, adobe, gray;
};

// The static is initialized once, even when several threads call at the same time, and stays
// unchanged afterwards, so the pointers handed out remain valid until exit.
const builtin_set &get_builtins()
{
    static const builtin_set set = []
    {
        builtin_set s;
        make_rgb(rgb_spaces[10], &s.srgb);
        make_rgb(rgb_spaces[0], &s.adobe);
        make_gray(gray_spaces[1], &s.gray);
        return s;
    }();
    return set;
}

// Gives a view, not a copy: the vector must outlive the result and not be resized meanwhile. An
// empty vector becomes a null pointer with size 0.
profile_bytes as_bytes(const std::vector<uint8_t> &v)
{
    return {v.empty() ? nullptr : v.data(), int32_t(v.size())};
}

} // namespace

// These names are the keys for make_standard_profile and must match the file fields of the two
// tables exactly. The order here is independent of the tables, as the lookup goes by name.
const char16_t *const standard_profile_files[] = {u"AdobeRGB1998.icc",
                                                  u"Bruce RGB.icm",
                                                  u"Chrome 2000 D50.icm",
                                                  u"Chrome 2000 D65.icm",
                                                  u"CIE RGB.icm",
                                                  u"DCI-P3.icm",
                                                  u"DCI-P3-DCI.icc",
                                                  u"DCI-P3-D65.icc",
                                                  u"NTSC (1965).icm",
                                                  u"PAL-SECAM.icm",
                                                  u"ProPhoto.icm",
                                                  u"SMPTE-240M.icm",
                                                  u"sRGB Color Space Profile.icm",
                                                  u"Universal RGB.icm",
                                                  u"Wide Gamut RGB.icm",
                                                  u"Gamma 1.8.icm",
                                                  u"Gamma 2.2.icm",
                                                  u"Dot Gain 10%.icm",
                                                  u"Dot Gain 15%.icm",
                                                  u"Dot Gain 20%.icm",
                                                  u"Dot Gain 25%.icm",
                                                  u"Dot Gain 30%.icm",
                                                  u""};

profile_bytes get_builtin_srgb_profile()
{
    return as_bytes(get_builtins().srgb);
}

profile_bytes get_builtin_adobe_rgb_profile()
{
    return as_bytes(get_builtins().adobe);
}

profile_bytes get_builtin_gray_profile()
{
    return as_bytes(get_builtins().gray);
}

// The comparison is exact, including case and extension. An unknown name returns true and leaves
// out untouched.
bool make_standard_profile(const char16_t *file_name, std::vector<uint8_t> *out)
{
    std::u16string_view name(file_name);
    for (auto &s : rgb_spaces)
        if (name == s.file)
            return make_rgb(s, out);
    for (auto &s : gray_spaces)
        if (name == s.file)
            return make_gray(s, out);
    return true;
}
