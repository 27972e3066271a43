/*
 * Compares the program's profile conversions with the same transforms made directly in Little CMS,
 * and checks what happens to tags, refused images and missing profiles. The reference comes from
 * direct_lcms, which converts a whole buffer on one thread, or from a transform set up in the test
 * itself. Working-space and monitor conversions depend on the global color_settings, so their
 * tests check the result with management off, then switch enabled on and check again.
 * convert_pixel_buffer_profile works in place, while the other conversions write to a second
 * buffer. A true return value means failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "color/color_convert.h"
#include "color/profile_reader.h"
#include "image/strip_runner.h"
#include "tests/color/color_test_support.h"

namespace
{

// What one Little CMS transform over the whole buffer, row by row on this thread, gives;
// 16-bit input through its unoptimised pipeline, the accuracy the conversions keep.
pixel_buffer direct_lcms(const pixel_buffer &src, cmsUInt32Number in_format, const std::vector<uint8_t> &from,
                         const std::vector<uint8_t> &to, cmsUInt32Number out_format, uint32_t out_type,
                         cmsUInt32Number intent, cmsUInt32Number flags)
{
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    // T_BYTES gives 1 for TYPE_BGR_8 and 2 for TYPE_BGR_16, so 8-bit input keeps the optimised
    // pipeline, whose bytes the first test expects to match exactly.
    if (T_BYTES(in_format) == 2)
        flags |= cmsFLAGS_NOOPTIMIZE;
    cmsHTRANSFORM t = cmsCreateTransform(a, in_format, b, out_format, intent, flags);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    pixel_buffer out{};
    // out_type sets the size of the rows and out_format how they are written, so the two have to
    // describe the same layout. The caller frees the buffer.
    alloc_pixel_buffer(&out, out_type, src.width, src.height, src.resolution);
    for (int32_t y = 0; y < src.height; y++)
        cmsDoTransform(t, src.rows[y], out.rows[y], cmsUInt32Number(src.width));
    cmsDeleteTransform(t);
    return out;
}

std::vector<uint8_t> bytes_of(profile_bytes p)
{
    return std::vector<uint8_t>(p.bytes, p.bytes + p.size);
}

} // namespace

TEST(color_convert, equals_a_direct_lcms_transform_in_8_and_16_bits)
{
    std::vector<uint8_t> srgb = bytes_of(get_builtin_srgb_profile());
    std::vector<uint8_t> prophoto = standard_profile(u"ProPhoto.icm");
    std::vector<uint8_t> gray = bytes_of(get_builtin_gray_profile());
    std::vector<uint8_t> dot_gain = standard_profile(u"Dot Gain 20%.icm");
    struct
    {
        uint32_t type;
        cmsUInt32Number format;
        const std::vector<uint8_t> *from;
        const std::vector<uint8_t> *to;
        int32_t intent;
        // These two express the case's intent for the reference. Black point compensation is not
        // an intent of its own in Little CMS: intent_relative_bpc becomes relative colorimetric
        // with the 0x2000 bit added, hence 0x2040 where the other cases have 0x40.
        cmsUInt32Number lcms_intent, flags;
    } cases[] = {
        {pixel_type_rgb24, TYPE_BGR_8, &srgb, &prophoto, intent_perceptual, INTENT_PERCEPTUAL, 0x40},
        {pixel_type_rgb48, TYPE_BGR_16, &srgb, &prophoto, intent_relative_bpc, INTENT_RELATIVE_COLORIMETRIC, 0x2040},
        {pixel_type_rgb48, TYPE_BGR_16, &prophoto, &srgb, intent_saturation, INTENT_SATURATION, 0x40},
        {pixel_type_rgb24, TYPE_BGR_8, &prophoto, &srgb, intent_absolute, INTENT_ABSOLUTE_COLORIMETRIC, 0x40},
        {pixel_type_gray8, TYPE_GRAY_8, &gray, &dot_gain, intent_relative, INTENT_RELATIVE_COLORIMETRIC, 0x40},
        {pixel_type_gray16, TYPE_GRAY_16, &gray, &dot_gain, intent_perceptual, INTENT_PERCEPTUAL, 0x40},
    };
    for (auto &c : cases)
    {
        pixel_buffer p = make_pattern_buffer(c.type, 157, 203);
        // The reference is made first, because the conversion below overwrites p.
        pixel_buffer expected = direct_lcms(p, c.format, *c.from, *c.to, c.format, c.type, c.lcms_intent, c.flags);
        ASSERT_FALSE(convert_pixel_buffer_profile(&p, c.from->data(), int32_t(c.from->size()), c.to->data(),
                                                  int32_t(c.to->size()), c.intent));
        // 8 bits are Little CMS's own bytes; 16 bits within the 64 units the conversions keep
        // to (out-of-gamut colours are clipped at slightly different stages).
        bool wide = c.type == pixel_type_rgb48 || c.type == pixel_type_gray16;
        int difference = max_sample_difference(p, expected);
        // A negative difference would pass the upper limit below, so it is ruled out separately.
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, wide ? 64 : 0) << c.type << " " << c.intent;
        EXPECT_EQ(p.profile, nullptr); // the buffer's own tag is the caller's business
        free_pixel_buffer(&p);
        free_pixel_buffer(&expected);
    }
}

TEST(color_convert, identical_profiles_or_missing_ones)
{
    std::vector<uint8_t> srgb = bytes_of(get_builtin_srgb_profile());
    // A second vector with equal bytes: the profiles have to be recognised as identical by
    // content, not by address.
    std::vector<uint8_t> copy = srgb;
    pixel_buffer p = make_pattern_buffer(pixel_type_rgb48, 31, 17);
    pixel_buffer before{};
    copy_pixel_buffer(&p, &before);
    EXPECT_FALSE(convert_pixel_buffer_profile(&p, srgb.data(), int32_t(srgb.size()), copy.data(), int32_t(copy.size()),
                                              intent_perceptual));
    EXPECT_TRUE(same_pixels(p, before));
    // No source, no destination and a source of 200 bytes that is no profile all fail. The
    // conversion works in place, so a failure must leave the pixels as they were, which the
    // comparison after the three calls checks.
    EXPECT_TRUE(convert_pixel_buffer_profile(&p, nullptr, 0, srgb.data(), int32_t(srgb.size()), intent_perceptual));
    EXPECT_TRUE(convert_pixel_buffer_profile(&p, srgb.data(), int32_t(srgb.size()), nullptr, 0, intent_perceptual));
    std::vector<uint8_t> junk(200, 1);
    EXPECT_TRUE(convert_pixel_buffer_profile(&p, junk.data(), int32_t(junk.size()), srgb.data(), int32_t(srgb.size()),
                                             intent_perceptual));
    EXPECT_TRUE(same_pixels(p, before));

    // Two different files of one description still convert.
    std::vector<uint8_t> other = standard_profile(u"sRGB Color Space Profile.icm");
    std::vector<uint8_t> prophoto = standard_profile(u"ProPhoto.icm");
    EXPECT_FALSE(convert_pixel_buffer_profile(&p, prophoto.data(), int32_t(prophoto.size()), other.data(),
                                              int32_t(other.size()), intent_perceptual));
    EXPECT_FALSE(same_pixels(p, before));
    free_pixel_buffer(&p);
    free_pixel_buffer(&before);
}

TEST(color_convert, output_does_not_depend_on_thread_count)
{
    std::vector<uint8_t> srgb = bytes_of(get_builtin_srgb_profile());
    std::vector<uint8_t> wide = standard_profile(u"Wide Gamut RGB.icm");
    pixel_buffer reference{};
    // The run with 1 has to come first, as it supplies the reference for the others.
    for (int threads : {1, 2, 3, 0})
    {
        set_processor_count(threads);
        // 97 rows divide evenly by neither 2 nor 3 (one row is left over each time), so equal
        // shares are impossible for those counts.
        pixel_buffer p = make_pattern_buffer(pixel_type_rgb48, 64, 97);
        convert_pixel_buffer_profile(&p, srgb.data(), int32_t(srgb.size()), wide.data(), int32_t(wide.size()), 0);
        if (threads == 1)
            copy_pixel_buffer(&p, &reference);
        else
            EXPECT_TRUE(same_pixels(p, reference)) << threads;
        free_pixel_buffer(&p);
    }
    // The count outlives the test, so it is set to 0 for the tests that run later.
    set_processor_count(0);
    free_pixel_buffer(&reference);
}

TEST(color_convert, working_space_conversions)
{
    color_settings_guard guard;
    std::vector<uint8_t> adobe = bytes_of(get_builtin_adobe_rgb_profile());
    std::vector<uint8_t> srgb = bytes_of(get_builtin_srgb_profile());
    // Set while management is still off, so the first check also shows that a working profile
    // alone converts nothing.
    set_slot(&color_settings.wcsprofile, adobe);

    // Off: always a copy that keeps the source's profile.
    pixel_buffer src = make_pattern_buffer(pixel_type_rgb48, 40, 30);
    set_pixel_buffer_profile(&src, srgb.data(), int32_t(srgb.size()));
    pixel_buffer dst{};
    ASSERT_FALSE(convert_to_working_space(&src, &dst, src.profile, src.profile_size));
    EXPECT_TRUE(same_pixels(src, dst));
    EXPECT_EQ(dst.profile_size, int32_t(srgb.size()));

    color_settings.enabled = 1;
    ASSERT_FALSE(convert_to_working_space(&src, &dst, src.profile, src.profile_size));
    pixel_buffer expected = direct_lcms(src, TYPE_BGR_16, srgb, adobe, TYPE_BGR_16, pixel_type_rgb48, 0, 0x40);
    EXPECT_GE(max_sample_difference(dst, expected), 0);
    EXPECT_LE(max_sample_difference(dst, expected), 2);
    // An ASSERT, since memcmp below reads adobe.size() bytes from dst.profile and would run past a
    // shorter one.
    ASSERT_EQ(dst.profile_size, int32_t(adobe.size()));
    EXPECT_EQ(std::memcmp(dst.profile, adobe.data(), adobe.size()), 0);

    // Tagged with the working profile's exact bytes: a copy.
    set_pixel_buffer_profile(&src, adobe.data(), int32_t(adobe.size()));
    ASSERT_FALSE(convert_to_working_space(&src, &dst, src.profile, src.profile_size));
    EXPECT_TRUE(same_pixels(src, dst));

    // Gray with only an RGB working space goes to the built-in gray and is tagged with it.
    pixel_buffer g = make_pattern_buffer(pixel_type_gray8, 20, 10);
    std::vector<uint8_t> dot_gain = standard_profile(u"Dot Gain 20%.icm");
    set_pixel_buffer_profile(&g, dot_gain.data(), int32_t(dot_gain.size()));
    ASSERT_FALSE(convert_to_working_space(&g, &dst, g.profile, g.profile_size));
    char16_t text[256];
    get_profile_description(dst.profile, dst.profile_size, text, 256);
    EXPECT_EQ(std::u16string(text), u"Gray Gamma 2.2");
    // The tag alone could have been replaced; different pixels show that the data was converted as
    // well.
    EXPECT_FALSE(same_pixels(g, dst));

    pixel_buffer bilevel{};
    alloc_pixel_buffer(&bilevel, pixel_type_bilevel, 8, 8, 72);
    // Bilevel images are refused here, unlike in the change_profile command, which turns them into
    // 8-bit gray with action 2.
    EXPECT_TRUE(convert_to_working_space(&bilevel, &dst, nullptr, 0));
    for (pixel_buffer *b : {&src, &dst, &expected, &g, &bilevel})
        free_pixel_buffer(b);
}

TEST(color_convert, working_rgb_from_gray_when_off_copies_into_three_channels)
{
    color_settings_guard guard;
    pixel_buffer g = make_pattern_buffer(pixel_type_gray16, 9, 4);
    pixel_buffer out{};
    ASSERT_FALSE(convert_image_to_working_rgb(&g, &out, nullptr, 0));
    ASSERT_EQ(out.type, pixel_type_rgb48);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 9; x++)
        {
            const uint16_t *s = reinterpret_cast<const uint16_t *>(g.rows[y]);
            const uint16_t *d = reinterpret_cast<const uint16_t *>(out.rows[y]);
            // Samples are stored three to a pixel, so gray pixel 4 has to appear at 12, 13 and 14
            // of the output row.
            EXPECT_EQ(d[3 * x], s[x]);
            EXPECT_EQ(d[3 * x + 1], s[x]);
            EXPECT_EQ(d[3 * x + 2], s[x]);
        }
    color_settings.enabled = 1;
    ASSERT_FALSE(convert_image_to_working_rgb(&g, &out, nullptr, 0));
    EXPECT_EQ(out.type, pixel_type_rgb48);
    char16_t text[256];
    get_profile_description(out.profile, out.profile_size, text, 256);
    EXPECT_EQ(std::u16string(text), u"sRGB IEC61966-2.1");
    free_pixel_buffer(&g);
    free_pixel_buffer(&out);
}

TEST(color_convert, monitor_conversions)
{
    color_settings_guard guard;
    pixel_buffer src = make_pattern_buffer(pixel_type_rgb48, 13, 7);
    pixel_buffer out{};
    // Off: 16 bits through the level table.
    ASSERT_FALSE(convert_to_monitor_rgb(&src, &out));
    ASSERT_EQ(out.type, pixel_type_rgb24);
    const uint16_t *s = reinterpret_cast<const uint16_t *>(src.rows[3]);
    // Scales 0..65535 to 0..255, rounding to the nearest level: 128 gives 65407 / 65535 = 0, 129
    // gives 65662 / 65535 = 1, and 65535 gives 255. Index 5 is the red sample of pixel 1, as
    // samples lie in blue, green, red order.
    EXPECT_EQ(out.rows[3][5], uint8_t((s[5] * 255u + 32767u) / 65535u));

    color_settings.enabled = 1;
    std::vector<uint8_t> wide = standard_profile(u"Wide Gamut RGB.icm");
    set_slot(&color_settings.monitorprofile, wide);
    ASSERT_FALSE(convert_to_monitor_rgb(&src, &out));
    cmsHPROFILE a = cmsCreate_sRGBProfile();
    cmsHPROFILE b = cmsOpenProfileFromMem(wide.data(), cmsUInt32Number(wide.size()));
    // src carries no tag, so the reference starts from sRGB. The transform goes from 16 to 8 bits
    // in one step, without the cmsFLAGS_NOOPTIMIZE that direct_lcms would add, and the bytes have
    // to match exactly.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_16, b, TYPE_BGR_8, INTENT_PERCEPTUAL, 0x40);
    // 39 bytes, the pixels of one row without any padding, so the comparison leaves out whatever
    // may follow them.
    uint8_t row[13 * 3];
    cmsDoTransform(t, src.rows[3], row, 13);
    EXPECT_EQ(std::memcmp(row, out.rows[3], sizeof row), 0);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);

    pixel_buffer bilevel{};
    alloc_pixel_buffer(&bilevel, pixel_type_bilevel, 8, 8, 72);
    EXPECT_TRUE(convert_to_monitor_rgb(&bilevel, &out)); // reports the problem
    for (pixel_buffer *p : {&src, &out, &bilevel})
        free_pixel_buffer(p);
}
