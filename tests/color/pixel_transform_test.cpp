// 16-bit conversions against Little CMS's floating-point pipeline, the 8-bit path against
// its optimised transform, and conversions in place against conversions into a new buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/lcms_support.h"
#include "color/pixel_transform.h"
#include "image/pixel_buffer.h"
#include "tests/color/color_test_support.h"

namespace
{

// A 16-bit pattern with black, white, the primaries, a dark ramp (where coarse tables fail
// first) and random values.
pixel_buffer make_rgb48_pattern(int32_t width, int32_t height)
{
    // Needs at least five pixels of width and two rows, because rows 0 and 1 are partly or wholly
    // overwritten below.
    pixel_buffer p = make_pattern_buffer(pixel_type_rgb48, width, height, 99);
    uint16_t *row = reinterpret_cast<uint16_t *>(p.rows[0]);
    const uint16_t fixed[][3] = {{0, 0, 0}, {65535, 65535, 65535}, {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}};
    for (int i = 0; i < 5; i++)
        std::copy(fixed[i], fixed[i] + 3, row + 3 * i);
    uint16_t *ramp = reinterpret_cast<uint16_t *>(p.rows[1]);
    // The three channels rise at rates 7, 14 and 21. At width 300 the last pixel holds 2093, 4186
    // and 6279, still dark on a scale of 65535. From x = 3121 the third channel would wrap around.
    for (int x = 0; x < width; x++)
        for (int c = 0; c < 3; c++)
            ramp[3 * x + c] = uint16_t(x * (c + 1) * 7);
    return p;
}

// Largest difference, in 16-bit units, between the converted samples and Little CMS's
// floating-point result for the original samples (clamped to the 16-bit range).
double max_error_against_float(const pixel_buffer &original, const pixel_buffer &converted,
                               const std::vector<uint8_t> &from, const std::vector<uint8_t> &to, int32_t intent,
                               bool gray)
{
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    // Double formats on both sides make Little CMS calculate in floating point, with samples from
    // 0 to 1.
    cmsUInt32Number format = gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
    // The application's intent is split into a Little CMS intent and extra flags, so the reference
    // follows the same intent as the conversion under test. Without optimisation the pipeline is
    // not folded into tables, whose rounding would spoil it as a reference.
    cmsHTRANSFORM t = cmsCreateTransform(a, format, b, format, get_lcms_intent(intent),
                                         get_intent_flags(intent) | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    // The transform keeps what it needs from the profiles, so both can be closed before it is
    // used.
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    EXPECT_NE(t, nullptr);
    // ASSERT macros cannot be used in a function that returns a value. The huge error makes the
    // caller's limit fail as well.
    if (!t)
        return 1e9;
    const int channels = gray ? 1 : 3;
    double worst = 0;
    // One row of samples, reused for each row of the image.
    std::vector<double> in(size_t(channels) * original.width), out(in.size());
    for (int32_t y = 0; y < original.height; y++)
    {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(original.rows[y]);
        const uint16_t *d = reinterpret_cast<const uint16_t *>(converted.rows[y]);
        // Buffers are B, G, R; the floating-point transform takes R, G, B.
        for (int32_t x = 0; x < original.width; x++)
            for (int c = 0; c < channels; c++)
                in[size_t(channels * x + c)] = s[channels * x + (gray ? 0 : 2 - c)] / 65535.0;
        cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(original.width));
        for (int32_t x = 0; x < original.width; x++)
            for (int c = 0; c < channels; c++)
            {
                // Colors outside the target gamut come out below 0 or above 1, which 16 bits
                // cannot hold. A result of 1.02 is therefore expected as 65535, not counted as an
                // error of 1311 units.
                double expected = std::clamp(out[size_t(channels * x + c)], 0.0, 1.0) * 65535;
                // The index is mirrored as on input: for c = 0, red, it reads sample 2 of the
                // stored pixel. Expected values keep their fraction, so even perfect rounding can
                // show an error of up to 0.5.
                worst = std::max(worst, std::fabs(d[channels * x + (gray ? 0 : 2 - c)] - expected));
            }
    }
    cmsDeleteTransform(t);
    return worst;
}

} // namespace

// The limit of 64 units is about a quarter of one 8-bit step, which is 257 units.
TEST(pixel_transform, sixteen_bit_conversions_stay_within_64_of_the_floating_point_result)
{
    const std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    const std::vector<uint8_t> romm = standard_profile(u"ProPhoto.icm");
    const std::vector<uint8_t> gray22 = standard_profile(u"Gamma 2.2.icm");
    const std::vector<uint8_t> dot_gain = standard_profile(u"Dot Gain 20%.icm");
    struct
    {
        const char *name;
        // References to the vectors above, which must outlive the table.
        const std::vector<uint8_t> &from, &to;
        int32_t intent;
        bool gray;
    } cases[] = {
        {"sRGB to Adobe RGB", srgb, adobe, intent_perceptual, false},
        {"Adobe RGB to sRGB, relative", adobe, srgb, intent_relative, false},
        {"sRGB to ROMM", srgb, romm, intent_perceptual, false},
        {"sRGB to Adobe RGB, absolute", srgb, adobe, intent_absolute, false},
        {"sRGB to Adobe RGB, black point compensation", srgb, adobe, intent_relative_bpc, false},
        {"gray 2.2 to dot gain 20%", gray22, dot_gain, intent_perceptual, true},
    };
    for (auto &c : cases)
    {
        pixel_buffer original =
            c.gray ? make_pattern_buffer(pixel_type_gray16, 300, 40, 7) : make_rgb48_pattern(300, 40);
        // A dark ramp for gray, like the one in the RGB pattern: 300 pixels in steps of 11 reach
        // 3289.
        if (c.gray)
            for (int x = 0; x < 300; x++)
                reinterpret_cast<uint16_t *>(original.rows[1])[x] = uint16_t(x * 11);
        pixel_buffer converted{};
        // The conversion overwrites its buffer, so it works on a copy and the original stays
        // available as input for the reference. These functions return true on failure, hence
        // ASSERT_FALSE.
        ASSERT_FALSE(copy_pixel_buffer(&original, &converted));
        ASSERT_FALSE(convert_pixel_buffer_profile(&converted, c.from.data(), int32_t(c.from.size()), c.to.data(),
                                                  int32_t(c.to.size()), c.intent))
            << c.name;
        EXPECT_LE(max_error_against_float(original, converted, c.from, c.to, c.intent, c.gray), 64.0) << c.name;
        free_pixel_buffer(&original);
        free_pixel_buffer(&converted);
    }
}

// The route is fixed when the transform is created, so it can be checked without converting a
// pixel.
TEST(pixel_transform, matrix_shaper_profiles_take_the_table_route_and_others_stay_exact)
{
    const std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    // With these two profiles, 16-bit input takes the table route whether the output has 16 or 8
    // bits. Absolute intent sends the same input through the accurate Little CMS route, and 8-bit
    // input goes to plain Little CMS.
    const struct
    {
        cmsUInt32Number in, out, intent;
        pixel_transform_route route;
    } cases[] = {
        {lcms_bgr16, lcms_bgr16, INTENT_PERCEPTUAL, pixel_transform_route::matrix_shaper},
        {lcms_bgr16, lcms_bgr8, INTENT_RELATIVE_COLORIMETRIC, pixel_transform_route::matrix_shaper},
        {lcms_bgr16, lcms_bgr16, INTENT_ABSOLUTE_COLORIMETRIC, pixel_transform_route::lcms_accurate},
        {lcms_bgr8, lcms_bgr8, INTENT_PERCEPTUAL, pixel_transform_route::lcms},
    };
    for (auto &c : cases)
    {
        // The profiles stay open through the loop because each case builds its own transform from
        // them.
        pixel_transform *t = create_pixel_transform(a, c.in, b, c.out, c.intent, lcms_no_cache);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(get_pixel_transform_route(t), c.route);
        free_pixel_transform(t);
    }
    cmsCloseProfile(a);
    cmsCloseProfile(b);
}

// The 8-bit path is Little CMS's optimised transform, byte for byte.
TEST(pixel_transform, eight_bit_conversions_are_little_cms_optimised_transform)
{
    const std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    pixel_buffer ours = make_pattern_buffer(pixel_type_rgb24, 200, 30, 3), theirs{};
    // Copied before the conversion, so both sides start from the same pixels.
    ASSERT_FALSE(copy_pixel_buffer(&ours, &theirs));
    ASSERT_FALSE(convert_pixel_buffer_profile(&ours, srgb.data(), int32_t(srgb.size()), adobe.data(),
                                              int32_t(adobe.size()), intent_perceptual));
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    // Only the cache is switched off. Optimisation stays on, because the optimised result is what
    // the 8-bit path has to reproduce; with cmsFLAGS_NOOPTIMIZE single bytes could differ.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_8, b, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // Goes through the row pointers, so nothing is assumed about the bytes between rows. Input and
    // output pixels have the same size, which lets each row be converted onto itself.
    for (int32_t y = 0; y < theirs.height; y++)
        cmsDoTransform(t, theirs.rows[y], theirs.rows[y], cmsUInt32Number(theirs.width));
    EXPECT_TRUE(same_pixels(ours, theirs));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    free_pixel_buffer(&ours);
    free_pixel_buffer(&theirs);
}

// Converting in place gives the bytes a conversion into another buffer gives, for each route.
TEST(pixel_transform, in_place_equals_into_a_new_buffer)
{
    const std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    // One case for each route: 8-bit, 16-bit perceptual and 16-bit absolute, the combinations used
    // in the route test above.
    const struct
    {
        uint32_t type;
        cmsUInt32Number intent;
    } cases[] = {{pixel_type_rgb24, INTENT_PERCEPTUAL},
                 {pixel_type_rgb48, INTENT_PERCEPTUAL},
                 {pixel_type_rgb48, INTENT_ABSOLUTE_COLORIMETRIC}};
    for (auto &c : cases)
    {
        cmsUInt32Number format = get_lcms_format(c.type);
        // Input and output share one format, as converting in place requires: a wider output pixel
        // would overwrite input not yet read.
        pixel_transform *t = create_pixel_transform(a, format, b, format, c.intent, lcms_no_cache);
        ASSERT_NE(t, nullptr);
        pixel_buffer in_place = make_pattern_buffer(c.type, 123, 17, 5), source{}, other{};
        // Has to come before the in-place run, which destroys the only other copy of the input.
        ASSERT_FALSE(copy_pixel_buffer(&in_place, &source));
        ASSERT_FALSE(alloc_pixel_buffer(&other, c.type, 123, 17, 72));
        // The same buffer is passed as source and target. A route that read a sample after writing
        // over it would differ from the second call, where source and target are separate.
        EXPECT_FALSE(transform_pixel_rows(t, &in_place, &in_place, nullptr));
        EXPECT_FALSE(transform_pixel_rows(t, &source, &other, nullptr));
        EXPECT_TRUE(same_pixels(in_place, other)) << c.type << " " << c.intent;
        // The transform is tied to one pixel format and intent, so each case needs a new one.
        free_pixel_transform(t);
        for (pixel_buffer *p : {&in_place, &source, &other})
            free_pixel_buffer(p);
    }
    cmsCloseProfile(a);
    cmsCloseProfile(b);
}
