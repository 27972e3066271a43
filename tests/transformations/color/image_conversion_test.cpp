// Conversions between the integer pixel types: the table of row rules, the dithered
// widenings, profiles carried or refused, the colour-managed path against Little CMS, and the
// choice of a common type and profile for two images.
#include "transformations/color/image_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "foundation/utilities.h"
#include "image/strip_runner.h"
#include "lcms2.h"
#include "platform/unicode.h"
#include "tests/color/color_test_support.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/message_capture.h"

namespace
{

// Colour management starts off for each test, and tests that need it turn it on themselves. The
// guard is a member, so it is built before SetUp changes the settings and destroyed after
// TearDown.
struct conversion_test : ::testing::Test
{
    color_settings_guard guard;
    // Shared destination: each successful conversion replaces its type, size and pixels, so
    // results have to be checked before the next call.
    test_buffer out;

    void SetUp() override { color_settings.enabled = 0; }
    void TearDown() override { set_processor_count(0); }
};

// Takes over the profile handle and closes it, so callers can pass a freshly created profile and
// must not use the handle afterwards.
std::vector<uint8_t> lcms_profile_bytes(cmsHPROFILE profile, const char *description = nullptr)
{
    if (description)
    {
        cmsMLU *text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", description);
        // Little CMS stores its own copy of the tag, so the text can be freed right after.
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    cmsUInt32Number size = 0;
    // With no buffer the first call only reports the size; the second writes into the vector sized
    // from it.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Takes red, green, blue but stores blue first, the sample order of these buffers; it writes to
// row 0 only.
void put_rgb8(pixel_buffer &b, int x, int r, int g, int bl)
{
    uint8_t *p = px8(b, x, 0);
    p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r);
}

} // namespace

TEST_F(conversion_test, rows_follow_the_table_of_rules_without_colour_management)
{
    // One source row per type; the expected target samples of each pixel.
    test_buffer rgb8(pixel_type_rgb24, 4, 1);
    // luma 127 and 128 (306 R + 601 G + 117 B) >> 10, then two colours
    put_rgb8(rgb8.b, 0, 127, 127, 127);
    put_rgb8(rgb8.b, 1, 128, 128, 128);
    put_rgb8(rgb8.b, 2, 255, 0, 0);
    put_rgb8(rgb8.b, 3, 10, 200, 40);
    // The lumas are 127, 128, 76 and 124, so only the second pixel reaches 128 and the row reads
    // 0100. Four pixels fill just the top half of the byte, hence the mask.
    ASSERT_FALSE(convert_image_type(rgb8.get(), out.get(), pixel_type_bilevel));
    EXPECT_EQ(out.b.rows[0][0] & 0xF0, 0x40) << "luma 127 black, 128 and above white";
    ASSERT_FALSE(convert_image_type(rgb8.get(), out.get(), pixel_type_gray8));
    // The weights add up to 1024, so a neutral pixel keeps its value; the last colour gives (306 *
    // 10 + 601 * 200 + 117 * 40) >> 10 = 127940 >> 10 = 124.
    EXPECT_EQ(std::vector<int>(out.b.rows[0], out.b.rows[0] + 4), (std::vector<int>{127, 128, 76, 124}));

    test_buffer gray16(pixel_type_gray16, 3, 1);
    // These are 0, 128 and 255 times 257, the factor that maps 0..255 onto 0..65535, so narrowing
    // has exact answers.
    const uint16_t g16[] = {0, 32896, 65535};
    std::memcpy(gray16.b.rows[0], g16, sizeof g16);
    ASSERT_FALSE(convert_image_type(gray16.get(), out.get(), pixel_type_gray8));
    EXPECT_EQ(std::vector<int>(out.b.rows[0], out.b.rows[0] + 3), (std::vector<int>{0, 128, 255}));
    ASSERT_FALSE(convert_image_type(gray16.get(), out.get(), pixel_type_rgb48));
    EXPECT_EQ(std::vector<int>(px16(out.b, 1, 0), px16(out.b, 1, 0) + 3), (std::vector<int>{32896, 32896, 32896}));

    test_buffer rgb16(pixel_type_rgb48, 1, 1);
    uint16_t *p = px16(rgb16.b, 0, 0);
    p[0] = 1000, p[1] = 40000, p[2] = 65535; // B, G, R
    ASSERT_FALSE(convert_image_type(rgb16.get(), out.get(), pixel_type_gray16));
    EXPECT_EQ(px16(out.b, 0, 0)[0], (306 * 65535 + 601 * 40000 + 117 * 1000) >> 10);
    ASSERT_FALSE(convert_image_type(rgb16.get(), out.get(), pixel_type_rgb24));
    // Narrowing rounds to the nearest multiple of 257: 1000 / 257 = 3.89 gives 4, where dropping
    // the low byte would give 3, and 40000 / 257 = 155.6 gives 156.
    EXPECT_EQ(std::vector<int>(out.b.rows[0], out.b.rows[0] + 3), (std::vector<int>{4, 156, 255}));

    test_buffer bilevel(pixel_type_bilevel, 2, 1);
    bilevel.b.rows[0][0] = 0x40; // black, white
    ASSERT_FALSE(convert_image_type(bilevel.get(), out.get(), pixel_type_rgb48));
    EXPECT_EQ(std::vector<int>(px16(out.b, 0, 0), px16(out.b, 0, 0) + 6),
              (std::vector<int>{0, 0, 0, 65535, 65535, 65535}));
    ASSERT_FALSE(convert_image_type(bilevel.get(), out.get(), pixel_type_gray8));
    EXPECT_EQ(std::vector<int>(out.b.rows[0], out.b.rows[0] + 2), (std::vector<int>{0, 255}));
}

// RGB to gray and to bilevel on rows long enough for whole vectors and an odd remainder, each
// into blocks just freed full of white: every pixel is the luma rule's, no old byte is left.
TEST_F(conversion_test, wide_rgb_rows_to_gray_and_bilevel_write_every_pixel_over_reused_blocks)
{
    // 203 = 25 * 8 + 3, so a bilevel row has 25 full bytes and a last byte with 3 pixels and 5
    // spare bits.
    constexpr int32_t width = 203, height = 37;
    test_buffer rgb8(pixel_type_rgb24, width, height);
    fill_pattern(rgb8.get(), 7);
    for (uint32_t target : {pixel_type_gray8, pixel_type_bilevel})
    {
        SCOPED_TRACE(::testing::Message() << "target " << target);
        {
            // The inner braces end this buffer's life before the real target is allocated, which
            // gives its white blocks a chance to be handed out again.
            test_buffer dirty(target, width, height);
            for (int32_t y = 0; y < height; y++)
                std::memset(dirty.b.rows[y], 0xFF, size_t(dirty.b.row_bytes));
        }
        test_buffer gray;
        ASSERT_FALSE(convert_image_type(rgb8.get(), gray.get(), target));
        int64_t differing = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *p = px8(rgb8.b, x, y);
                const int luma = (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10;
                if (target == pixel_type_gray8)
                    differing += gray.b.rows[y][x] != luma;
                else
                    differing += ((gray.b.rows[y][x >> 3] >> (7 - (x & 7))) & 1) != (luma >= 128 ? 1 : 0);
            }
        EXPECT_EQ(differing, 0);
        // The low 8 - 3 = 5 bits of the last byte, mask 0x1F, lie beyond the width and have to be
        // cleared although the blocks may have held 0xFF.
        if (target == pixel_type_bilevel)
            for (int32_t y = 0; y < height; y++)
                EXPECT_EQ(gray.b.rows[y][width >> 3] & ((1 << (8 - (width & 7))) - 1), 0) << "spare bits of row " << y;
    }
}

TEST_F(conversion_test, widening_to_16_bits_dithers_within_127_of_the_exact_value)
{
    // Column x holds the level x in all 64 rows, so each level is dithered 64 times and the
    // extremes over a column show the spread.
    test_buffer gray(pixel_type_gray8, 256, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++)
            gray.b.rows[y][x] = uint8_t(x);
    ASSERT_FALSE(convert_image_type(gray.get(), out.get(), pixel_type_gray16));
    int low_max = 0, high_min = 65535, worst = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++)
        {
            const int v = px16(out.b, x, y)[0];
            // x * 257 is the exact widening. A distance of at most 127 stays under half a step of
            // 128.5, so rounding back to 8 bits gives the original level.
            worst = std::max(worst, std::abs(v - x * 257));
            if (x == 0)
                low_max = std::max(low_max, v);
            if (x == 255)
                high_min = std::min(high_min, v);
        }
    EXPECT_LE(worst, 127);
    // At level 0 a downward offset cannot be stored; it has to fold back above 0 and not wrap
    // round to near 65535. At level 255 the mirror image holds, with 65535 - 127 = 65408 as the
    // lowest value.
    EXPECT_LE(low_max, 127) << "reflected at 0";
    EXPECT_GE(high_min, 65408) << "reflected at 65535";
    EXPECT_GT(low_max, 0) << "dithered at all";

    // RGB to RGB draws per channel; gray to RGB once per pixel.
    test_buffer rgb(pixel_type_rgb24, 64, 4);
    fill_pattern(rgb.get(), 3);
    ASSERT_FALSE(convert_image_type(rgb.get(), out.get(), pixel_type_rgb48));
    int channels_apart = 0;
    for (int x = 0; x < 64; x++)
    {
        const uint8_t *s = px8(rgb.b, x, 0);
        const uint16_t *d = px16(out.b, x, 0);
        // Subtracting the exact widening leaves the noise of blue and of green. One shared draw
        // would make them agree in nearly each pixel; the test asks for a difference in more than
        // half of the 64.
        channels_apart += (d[0] - s[0] * 257) != (d[1] - s[1] * 257);
    }
    EXPECT_GT(channels_apart, 32);
    ASSERT_FALSE(convert_image_type(gray.get(), out.get(), pixel_type_rgb48));
    for (int x = 0; x < 256; x++)
    {
        // Equal channels keep a widened gray neutral; three separate draws would tint it.
        const uint16_t *d = px16(out.b, x, 5);
        ASSERT_TRUE(d[0] == d[1] && d[1] == d[2]) << "pixel " << x;
    }
}

TEST_F(conversion_test, dithered_conversions_do_not_depend_on_the_thread_count)
{
    for (uint32_t from : {pixel_type_gray8, pixel_type_rgb24})
        for (uint32_t to : {pixel_type_gray16, pixel_type_rgb48})
        {
            test_buffer source(from, 37, 53);
            fill_pattern(source.get(), from * 7 + to);
            test_buffer one, eight;
            set_processor_count(1);
            // Both runs start from a reset seed, so they draw on the same random stream and only
            // the thread count differs. Without the second reset the eight-thread run would start
            // from wherever the first left off.
            reset_random_seed();
            ASSERT_FALSE(convert_image_type(source.get(), one.get(), to));
            set_processor_count(8);
            reset_random_seed();
            ASSERT_FALSE(convert_image_type(source.get(), eight.get(), to));
            EXPECT_TRUE(same_rows(one.b, eight.b)) << from << " to " << to;
        }
}

TEST_F(conversion_test, same_type_without_colour_management_is_an_exact_copy_with_profile_and_tags)
{
    const profile_bytes srgb = get_builtin_srgb_profile();
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
    {
        test_buffer source;
        // The sRGB profile goes on gray and bilevel sources too: a plain copy carries the bytes
        // over without comparing the profile's model with the pixel type.
        ASSERT_FALSE(alloc_pixel_buffer_with_profile(source.get(), type, 9, 5, 300, srgb.bytes, srgb.size, nullptr));
        ASSERT_FALSE(add_metadata_tag(source.get(), 271, tag_type_ascii, 5, "Make"));
        fill_pattern(source.get(), type);
        // Set again in each round, because the end of the round before turned it on.
        color_settings.enabled = 0;
        ASSERT_FALSE(convert_image(source.get(), out.get(), type, true, nullptr, 0));
        EXPECT_TRUE(same_rows(source.b, out.b)) << type;
        EXPECT_EQ(out.b.resolution, 300);
        ASSERT_EQ(out.b.profile_size, srgb.size);
        EXPECT_EQ(std::memcmp(out.b.profile, srgb.bytes, size_t(srgb.size)), 0);
        ASSERT_NE(find_metadata_tag(out.get(), 271), nullptr);
        // With colour management on and no target profile, the same type is a copy as well.
        color_settings.enabled = 1;
        ASSERT_FALSE(convert_image_type(source.get(), out.get(), type));
        EXPECT_TRUE(same_rows(source.b, out.b)) << type;
    }
}

TEST_F(conversion_test, refused_conversions_name_their_reason_and_leave_the_destination)
{
    const std::vector<uint8_t> lab = lcms_profile_bytes(cmsCreateLab4Profile(nullptr));
    const profile_bytes gray = get_builtin_gray_profile();
    // An ICC header takes 128 bytes, so 20 bytes cannot be a profile; no colour model can be
    // named, and the expected text stops at the colon.
    const uint8_t too_short[20] = {};
    test_buffer rgb(pixel_type_rgb24, 2, 2), floats(pixel_type_float_rgb, 2, 2);
    struct refusal
    {
        const pixel_buffer *source;
        uint32_t target;
        const uint8_t *profile;
        int32_t size;
        const char16_t *message;
    } cases[] = {
        {rgb.get(), pixel_type_rgb24, lab.data(), int32_t(lab.size()), u"Error: Illegal target profile type: Lab"},
        {rgb.get(), pixel_type_gray8, too_short, 20, u"Error: Illegal target profile type: "},
        {rgb.get(), pixel_type_rgb48, gray.bytes, gray.size, u"Error: Profile is inconsistent with image type"},
        {floats.get(), pixel_type_rgb24, nullptr, 0, u"Error: Illegal image type to convert"},
    };
    color_settings.enabled = 1;
    for (const refusal &c : cases)
    {
        // A fresh destination for each case, which has to be gray8 still after the refusal.
        test_buffer kept(pixel_type_gray8, 1, 1);
        // Built anew in each round, so the count of 1 covers this case's message alone.
        message_capture boxes;
        EXPECT_TRUE(convert_image(c.source, kept.get(), c.target, true, c.profile, c.size));
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0].substr(0, std::u16string(c.message).size()), c.message);
        EXPECT_EQ(kept.b.type, pixel_type_gray8);
    }
}

TEST_F(conversion_test, managed_rgb_to_gray_agrees_with_little_cms)
{
    color_settings.enabled = 1;
    const profile_bytes srgb = get_builtin_srgb_profile(), gray = get_builtin_gray_profile();
    test_buffer rgb(pixel_type_rgb24, 64, 16);
    fill_pattern(rgb.get(), 11);
    ASSERT_FALSE(set_pixel_buffer_profile(rgb.get(), srgb.bytes, srgb.size));
    ASSERT_FALSE(convert_image(rgb.get(), out.get(), pixel_type_gray8, true, gray.bytes, gray.size));
    ASSERT_EQ(out.b.profile_size, gray.size);

    cmsHPROFILE in = cmsOpenProfileFromMem(srgb.bytes, cmsUInt32Number(srgb.size));
    cmsHPROFILE to = cmsOpenProfileFromMem(gray.bytes, cmsUInt32Number(gray.size));
    // The reference transform has to match the buffers' blue-first order, hence TYPE_BGR_8. The
    // rows go through it one at a time, since each is reached by its own pointer and may carry
    // padding.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, to, TYPE_GRAY_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    int worst = 0;
    std::vector<uint8_t> expected(64);
    for (int y = 0; y < 16; y++)
    {
        cmsDoTransform(t, rgb.b.rows[y], expected.data(), 64);
        for (int x = 0; x < 64; x++)
            worst = std::max(worst, std::abs(int(expected[size_t(x)]) - out.b.rows[y][x]));
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(to);
    // One level is left for rounding, as the two paths need not round alike.
    EXPECT_LE(worst, 1);
}

// Colour management is off here, so this checks only which profile the output is given, told apart
// by its size.
TEST_F(conversion_test, a_change_of_model_takes_the_working_profile_and_bilevel_none)
{
    const profile_bytes srgb = get_builtin_srgb_profile(), gray = get_builtin_gray_profile();
    test_buffer rgb(pixel_type_rgb24, 3, 3);
    ASSERT_FALSE(set_pixel_buffer_profile(rgb.get(), srgb.bytes, srgb.size));
    ASSERT_FALSE(convert_image_type(rgb.get(), out.get(), pixel_type_gray8));
    EXPECT_EQ(out.b.profile_size, gray.size);
    ASSERT_FALSE(convert_image_type(rgb.get(), out.get(), pixel_type_rgb48));
    EXPECT_EQ(out.b.profile_size, srgb.size) << "the source's own within one model";
    ASSERT_FALSE(convert_image_type(rgb.get(), out.get(), pixel_type_bilevel));
    EXPECT_EQ(out.b.profile, nullptr);
}

TEST_F(conversion_test, working_rgb8_copies_what_is_already_in_the_working_space)
{
    const profile_bytes srgb = get_builtin_srgb_profile();
    test_buffer rgb(pixel_type_rgb24, 4, 4);
    fill_pattern(rgb.get(), 5);
    ASSERT_FALSE(set_pixel_buffer_profile(rgb.get(), srgb.bytes, srgb.size));
    // False goes with an image already in the working space, which is copied, and true with the
    // gray one, which has to change type.
    EXPECT_FALSE(convert_to_working_rgb8(rgb.get(), out.get()));
    EXPECT_TRUE(same_rows(rgb.b, out.b));
    test_buffer gray(pixel_type_gray8, 4, 4);
    EXPECT_TRUE(convert_to_working_rgb8(gray.get(), out.get()));
    EXPECT_EQ(out.b.type, pixel_type_rgb24);
}

TEST_F(conversion_test, common_type_and_profile_of_two_images)
{
    const profile_bytes srgb = get_builtin_srgb_profile(), gray = get_builtin_gray_profile();
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    cmsToneCurve *gamma18 = cmsBuildGamma(nullptr, 1.8);
    const std::vector<uint8_t> gray18 = lcms_profile_bytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma18), "Gray 1.8");
    cmsFreeToneCurve(gamma18);
    enum profile_kind
    {
        none,
        srgb_p,
        adobe_p,
        gray_p,
        gray18_p
    };
    // The returned pointers borrow the arrays and vectors above; none stands for no profile, a
    // null pointer with size 0.
    auto bytes_of = [&](profile_kind k) -> std::pair<const uint8_t *, int32_t>
    {
        switch (k)
        {
        case srgb_p: return {srgb.bytes, srgb.size};
        case adobe_p: return {adobe.data(), int32_t(adobe.size())};
        case gray_p: return {gray.bytes, gray.size};
        case gray18_p: return {gray18.data(), int32_t(gray18.size())};
        default: return {nullptr, 0};
        }
    };
    // The result is true when at least one of the two images differs from the chosen type or
    // profile. A bilevel or empty side yields to the other, gray against RGB takes the RGB image's
    // profile, and two images of one model with unlike or missing profiles fall back to the
    // built-in one. Depth follows the deeper image: rgb24 with gray16 gives rgb48.
    struct row
    {
        uint32_t base;
        profile_kind base_profile;
        uint32_t overlay;
        profile_kind overlay_profile;
        uint32_t type;
        profile_kind profile;
        bool result;
    } rows[] = {
        {pixel_type_none, none, pixel_type_none, none, pixel_type_none, none, false},
        {pixel_type_none, none, pixel_type_rgb24, adobe_p, pixel_type_rgb24, adobe_p, true},
        {pixel_type_gray8, gray_p, pixel_type_none, none, pixel_type_gray8, gray_p, true},
        {pixel_type_bilevel, none, pixel_type_bilevel, none, pixel_type_bilevel, none, false},
        {pixel_type_bilevel, none, pixel_type_rgb48, adobe_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_gray16, gray_p, pixel_type_bilevel, none, pixel_type_gray16, gray_p, true},
        {pixel_type_rgb24, adobe_p, pixel_type_rgb24, adobe_p, pixel_type_rgb24, adobe_p, false},
        {pixel_type_rgb48, adobe_p, pixel_type_rgb48, none, pixel_type_rgb48, srgb_p, true},
        {pixel_type_gray8, gray18_p, pixel_type_gray8, gray_p, pixel_type_gray8, gray_p, true},
        {pixel_type_rgb24, adobe_p, pixel_type_rgb48, adobe_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_rgb48, adobe_p, pixel_type_rgb24, srgb_p, pixel_type_rgb48, srgb_p, true},
        {pixel_type_rgb48, adobe_p, pixel_type_gray8, gray_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_rgb24, adobe_p, pixel_type_gray8, gray_p, pixel_type_rgb24, adobe_p, true},
        {pixel_type_rgb24, adobe_p, pixel_type_gray16, gray_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_gray8, gray_p, pixel_type_rgb48, adobe_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_gray8, gray_p, pixel_type_rgb24, adobe_p, pixel_type_rgb24, adobe_p, true},
        {pixel_type_gray16, gray_p, pixel_type_rgb24, adobe_p, pixel_type_rgb48, adobe_p, true},
        {pixel_type_gray8, gray18_p, pixel_type_gray16, gray18_p, pixel_type_gray16, gray18_p, true},
        {pixel_type_gray16, gray18_p, pixel_type_gray8, none, pixel_type_gray16, gray_p, true},
    };
    int n = 0;
    for (const row &r : rows)
    {
        test_buffer base, overlay;
        auto make = [&](test_buffer &b, uint32_t type, profile_kind k)
        {
            if (type != pixel_type_none)
                ASSERT_FALSE(alloc_pixel_buffer_with_profile(b.get(), type, 2, 2, 72, bytes_of(k).first,
                                                             bytes_of(k).second, nullptr));
        };
        make(base, r.base, r.base_profile);
        make(overlay, r.overlay, r.overlay_profile);
        // 99 and the -1 below are values no row expects, so the outputs have to be written even
        // when the answer is false, as in row 0 with type none and size 0.
        uint32_t type = 99;
        const uint8_t *profile = nullptr;
        int32_t size = -1;
        EXPECT_EQ(choose_common_profile(base.get(), overlay.get(), &type, &profile, &size), r.result) << "row " << n;
        EXPECT_EQ(type, r.type) << "row " << n;
        EXPECT_EQ(size, bytes_of(r.profile).second) << "row " << n;
        // The bytes are compared only once the size fits, which keeps memcmp inside both arrays.
        if (size > 0 && size == bytes_of(r.profile).second)
            EXPECT_EQ(std::memcmp(profile, bytes_of(r.profile).first, size_t(size)), 0) << "row " << n;
        n++;
    }
}

TEST_F(conversion_test, matching_inputs_converts_only_when_asked)
{
    const profile_bytes srgb = get_builtin_srgb_profile();
    const std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    test_buffer base, overlay, temp_base, temp_overlay;
    ASSERT_FALSE(
        alloc_pixel_buffer_with_profile(base.get(), pixel_type_rgb24, 4, 4, 72, srgb.bytes, srgb.size, nullptr));
    ASSERT_FALSE(
        alloc_pixel_buffer_with_profile(overlay.get(), pixel_type_rgb24, 4, 4, 72, srgb.bytes, srgb.size, nullptr));
    // These end up pointing either at the inputs or at the temporaries, so they own nothing and
    // are valid only while those buffers live.
    const pixel_buffer *working_base = nullptr, *working_overlay = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t size = 0;
    EXPECT_FALSE(match_input_profiles(base.get(), overlay.get(), 0, 0, 0, temp_base.get(), temp_overlay.get(),
                                      &working_base, &working_overlay, &type, &profile, &size));
    EXPECT_EQ(working_base, base.get());
    EXPECT_EQ(working_overlay, overlay.get());
    EXPECT_EQ(type, pixel_type_rgb24);

    // Different profiles: both converted to the working space, and the mismatch reported.
    ASSERT_FALSE(set_pixel_buffer_profile(overlay.get(), adobe.data(), int32_t(adobe.size())));
    color_settings.enabled = 1;
    EXPECT_TRUE(match_input_profiles(base.get(), overlay.get(), 0, 0, 0, temp_base.get(), temp_overlay.get(),
                                     &working_base, &working_overlay, &type, &profile, &size));
    // The base goes through its temporary as well, although only the overlay's profile was
    // changed.
    EXPECT_EQ(working_base, temp_base.get());
    EXPECT_EQ(working_overlay, temp_overlay.get());
    EXPECT_EQ(temp_overlay.b.profile_size, srgb.size);

    // A gray base under a coloured overlay colour asks for RGB, converting nothing itself.
    test_buffer gray(pixel_type_gray16, 4, 4);
    // 10, 20, 30 are unequal, so gray cannot hold the colour; the type becomes RGB at the base's
    // own 16-bit depth. The answer is false and working_base is still gray, so the caller has to
    // compare its type with the one returned.
    EXPECT_FALSE(match_input_profiles(gray.get(), nullptr, 10, 20, 30, temp_base.get(), temp_overlay.get(),
                                      &working_base, &working_overlay, &type, &profile, &size));
    EXPECT_EQ(working_base, gray.get());
    EXPECT_EQ(working_overlay, nullptr);
    EXPECT_EQ(type, pixel_type_rgb48);
    EXPECT_EQ(size, srgb.size);
    // Three equal components are a neutral colour that gray can hold, so the type stays gray16.
    EXPECT_FALSE(match_input_profiles(gray.get(), nullptr, 7, 7, 7, temp_base.get(), temp_overlay.get(), &working_base,
                                      &working_overlay, &type, &profile, &size));
    EXPECT_EQ(type, pixel_type_gray16);
}
