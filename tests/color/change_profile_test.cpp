/*
 * Replays change_profile command lines on images held in memory and checks the pixels, the profile
 * tag and the error text that come back. The fixture first writes a few profiles into temporary
 * folders, where commands find them by description and not by file name. A test builds its command
 * with line and passes it to run, which looks up the transformation in the table and wraps the
 * fixture's buffers in temporary image records. Runs share one output buffer, so a result needed
 * later has to be copied before the next run. A true result means failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "color/change_profile.h"
#include "color/profile_reader.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "tests/color/color_test_support.h"
#include "tests/color/profile_fixtures.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_table.h"

extern const transformation_descriptor change_profile_transformation;

namespace
{

std::u16string description(const pixel_buffer &p)
{
    char16_t text[256];
    get_profile_description(p.profile, p.profile_size, text, 256);
    return text;
}

// The profile names stand between double primes (U+2033), since a name such as Adobe RGB (1998)
// contains spaces and has to reach the transformation as one value.
std::u16string line(const char16_t *input, const char16_t *output, int action, int intent = 0, int use_original = 0)
{
    char16_t text[3000];
    format_text(text,
                u"change_profile 0 use_original %d input_profile \u2033%s\u2033 output_profile \u2033%s\u2033 action %d "
                u"render_intent %d gamut_alarm 0 display 2 sync_scroll 1 auto_preview 1",
                use_original, input, output, action, intent);
    return text;
}

// Replays a command line through the transformation table's run entry, as recompute and
// scripts do, on images made around the buffers; the output image's buffer and error text
// are handed back.
bool replay_change_profile(const pixel_buffer *in, const std::u16string &command, pixel_buffer *out, char16_t *error)
{
    const transformation_entry *row = find_transformation(u"change_profile");
    if (!row || !row->run)
    {
        // A true result also tells the caller of a failure, but the refusal tests expect true, so
        // the failure is recorded here as well.
        ADD_FAILURE() << "change_profile has no run entry";
        return true;
    }
    auto *input = static_cast<image *>(std::calloc(1, sizeof(image)));
    auto *output = static_cast<image *>(std::calloc(1, sizeof(image)));
    // A shallow copy: pixels and profile still belong to the caller, which is why only the record
    // itself is freed at the end.
    input->output = *in;
    // The previous result is released before the struct is copied into the record, so one buffer
    // can serve several runs without leaking.
    free_pixel_buffer(out);
    output->output = *out;
    arg_list args;
    split_args(&args, command.c_str());
    uint8_t result = row->run(input, output, args.count, args.tokens);
    free_args(&args);
    EXPECT_EQ(output->failed, result);
    *out = output->output;
    // The text is reached through the output record, so it has to be taken before that record is
    // freed.
    copy_text(output->error_text, error, 255);
    std::free(input);
    std::free(output);
    return result != 0;
}

struct change_profile_fixture : testing::Test
{
    temp_color_folders folders{testing::UnitTest::GetInstance()->current_test_info()->name()};
    pixel_buffer input{}, output{};
    char16_t error[256] = {};
    std::vector<uint8_t> adobe = standard_profile(u"AdobeRGB1998.icc");
    std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");

    void SetUp() override
    {
        folders.write("AdobeRGB1998.icc", adobe);
        folders.write("sRGB.icm", srgb);
        folders.write("Gamma 2.2.icm", standard_profile(u"Gamma 2.2.icm"));
        folders.write("camera.icc", make_test_profile(2, "scnr", "RGB ", {{"desc", make_desc_tag("Camera")}}));
        input = make_pattern_buffer(pixel_type_rgb48, 37, 23);
        set_pixel_buffer_profile(&input, srgb.data(), int32_t(srgb.size()));
    }
    void TearDown() override
    {
        free_pixel_buffer(&input);
        free_pixel_buffer(&output);
    }
    bool run(const std::u16string &command) { return replay_change_profile(&input, command, &output, error); }
};

} // namespace

// The line as the window writes it back: profiles missing from it are named after the input's
// own, and without an input "None".
TEST_F(change_profile_fixture, command_line_round_trip)
{
    auto *source = static_cast<image *>(std::calloc(1, sizeof(image)));
    source->output = input;
    const auto rewrite = [](image *from, const char16_t *text)
    {
        arg_list args;
        split_args(&args, text);
        char16_t out[3000];
        rewrite_transformation_line(change_profile_transformation.window, from, args.count, args.tokens, out, 3000);
        free_args(&args);
        return std::u16string(out);
    };
    const char16_t *given = u"change_profile 0 use_original 1 output_profile \u2033Adobe RGB (1998)\u2033 action 1 "
                            u"render_intent 4 gamut_alarm 1 display 0 sync_scroll 0 auto_preview 0";
    // The given line has no input_profile, so the rewritten one gains it between use_original and
    // output_profile, named after the sRGB tag of source.
    const std::u16string written = rewrite(source, given);
    EXPECT_EQ(written, u"change_profile 0 use_original 1 input_profile \u2033sRGB IEC61966-2.1\u2033 output_profile "
                       u"\u2033Adobe RGB (1998)\u2033 action 1 render_intent 4 gamut_alarm 1 display 0 sync_scroll 0 "
                       u"auto_preview 0");
    // A complete line has to come back unchanged, so rewriting it again and again cannot alter it.
    EXPECT_EQ(rewrite(source, written.c_str()), written);
    EXPECT_EQ(rewrite(nullptr, u"change_profile 0"),
              u"change_profile 0 use_original 0 input_profile \u2033None\u2033 output_profile \u2033None\u2033 action 0 "
              u"render_intent 0 gamut_alarm 0 display 2 sync_scroll 1 auto_preview 1");
    source->output = {};
    std::free(source);
}

TEST_F(change_profile_fixture, actions_on_16_bit_rgb)
{
    // Profile only: pixels unchanged, profile replaced.
    ASSERT_FALSE(run(line(u"None", u"Adobe RGB (1998)", 2)));
    EXPECT_TRUE(same_pixels(input, output));
    EXPECT_EQ(description(output), u"Adobe RGB (1998)");

    // Data and profile: converted as Little CMS's exact pipeline does (within a unit or two),
    // tagged with the destination.
    ASSERT_FALSE(run(line(u"None", u"Adobe RGB (1998)", 0, 4)));
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    // Intent 4 of the command corresponds to relative colorimetric with black point compensation,
    // the 0x2000 bit in 0x2040.
    cmsHTRANSFORM t =
        cmsCreateTransform(a, TYPE_BGR_16, b, TYPE_BGR_16, INTENT_RELATIVE_COLORIMETRIC, 0x2040 | cmsFLAGS_NOOPTIMIZE);
    // 37 pixels of 3 samples make 111 values, while cmsDoTransform counts pixels and so gets 37.
    // Row 11 is the middle one of the 23.
    std::vector<uint16_t> row(37 * 3);
    cmsDoTransform(t, input.rows[11], row.data(), 37);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    const uint16_t *got = reinterpret_cast<const uint16_t *>(output.rows[11]);
    for (size_t i = 0; i < row.size(); i++)
        EXPECT_NEAR(got[i], row[i], 2) << i;
    EXPECT_EQ(description(output), u"Adobe RGB (1998)");
    // The next run frees output, so the converted pixels are kept in a copy to compare the
    // data-only result with.
    pixel_buffer converted{};
    copy_pixel_buffer(&output, &converted);

    // Data only: the same pixels, the source's tag kept.
    ASSERT_FALSE(run(line(u"None", u"Adobe RGB (1998)", 1, 4)));
    EXPECT_TRUE(same_pixels(output, converted));
    EXPECT_EQ(description(output), u"sRGB IEC61966-2.1");

    // Identical source and destination bytes: a plain copy.
    ASSERT_FALSE(run(line(u"sRGB IEC61966-2.1", u"sRGB IEC61966-2.1", 0, 0, 1)));
    EXPECT_TRUE(same_pixels(input, output));
    free_pixel_buffer(&converted);
}

TEST_F(change_profile_fixture, data_only_without_a_source_profile_keeps_none)
{
    // Null removes the tag. The pixels still have to change, so a default source profile is
    // assumed, but the output stays untagged instead of being labelled with that assumption.
    set_pixel_buffer_profile(&input, nullptr, 0);
    ASSERT_FALSE(run(line(u"None", u"Adobe RGB (1998)", 1)));
    EXPECT_EQ(output.profile, nullptr);
    EXPECT_FALSE(same_pixels(input, output));
}

TEST_F(change_profile_fixture, refusals)
{
    // An input (scnr) profile takes no image data.
    for (int action : {0, 1})
    {
        EXPECT_TRUE(run(line(u"None", u"Camera", action)));
        EXPECT_EQ(std::u16string(error), u"Cannot convert image data to an input (scnr) profile");
    }
    // Action 2 only replaces the tag and converts nothing into the camera profile, so it is
    // allowed.
    EXPECT_FALSE(run(line(u"None", u"Camera", 2)));
    EXPECT_EQ(description(output), u"Camera");

    // A profile of the wrong kind, with its message.
    pixel_buffer gray = make_pattern_buffer(pixel_type_gray8, 5, 5);
    // This message goes to stderr. Google Test allows one stderr capture at a time, so each is
    // collected before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(replay_change_profile(&gray, line(u"None", u"Adobe RGB (1998)", 0), &output, error));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Black and White images must have gray profiles"),
              std::string::npos);
    // A description nobody has fails without a message.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run(line(u"None", u"Nobody's", 0)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    pixel_buffer floats{};
    alloc_pixel_buffer(&floats, pixel_type_float_rgb, 4, 4, 72);
    EXPECT_TRUE(replay_change_profile(&floats, line(u"None", u"None", 0), &output, error));
    EXPECT_EQ(std::u16string(error), u"Illegal input image type");
    free_pixel_buffer(&gray);
    free_pixel_buffer(&floats);
}

TEST_F(change_profile_fixture, gray_and_bilevel_inputs)
{
    // An untagged gray image is taken as the built-in gray, not as sRGB.
    pixel_buffer gray = make_pattern_buffer(pixel_type_gray16, 9, 6);
    folders.write("dot.icm", standard_profile(u"Dot Gain 20%.icm"));
    ASSERT_FALSE(replay_change_profile(&gray, line(u"None", u"Dot Gain 20%", 0), &output, error));
    EXPECT_EQ(output.type, pixel_type_gray16);
    EXPECT_EQ(description(output), u"Dot Gain 20%");

    pixel_buffer bilevel{};
    alloc_pixel_buffer(&bilevel, pixel_type_bilevel, 16, 2, 72);
    // 0xF0 is 11110000 in binary and the leftmost pixel is the highest bit: pixels 0 to 3 are set
    // and pixel 0 is checked to become 255, while pixel 4 is clear and becomes 0.
    bilevel.rows[0][0] = 0xF0;
    ASSERT_FALSE(replay_change_profile(&bilevel, line(u"None", u"None", 2), &output, error));
    EXPECT_EQ(output.type, pixel_type_gray8);
    EXPECT_EQ(output.rows[0][0], 255);
    EXPECT_EQ(output.rows[0][4], 0);
    // Neither the image nor the command names a profile, yet the 8-bit result is tagged, with the
    // built-in gray.
    EXPECT_EQ(description(output), u"Gray Gamma 2.2");
    free_pixel_buffer(&gray);
    free_pixel_buffer(&bilevel);
}
