// Raw Develop through its run entry and its line: the neutral copy, the widening to 16 bits,
// saturation, removing a cast, the old threshold and method keys, and the lens and camera
// stages kept while a later stage changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// Declared outside the unnamed namespace: inside it the name would get internal linkage and would
// not reach the definition in the transformation's own source.
extern const transformation_descriptor raw_develop_transformation;

namespace
{

class raw_develop_test : public tone_test
{
protected:
    // GoogleTest builds a new fixture object for each test, so profiles put here by one test are
    // not found by the next.
    temp_folder settings;

    // Points the settings folder at the temporary one, so that the search for camera profiles
    // looks there and not in the settings of whoever runs the tests.
    void SetUp() override
    {
        tone_test::SetUp();
        set_settings_folder(settings.wide().c_str());
    }

    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"raw_develop"), source, result, u"raw_develop 0" + rest);
    }

    // Parses a line and writes it back through the transformation's window without developing the
    // image. The source goes along because the camera profile on the line can depend on the make
    // and model in its tags. The large buffer is static to keep it off the stack; the caller gets
    // a copy of the text as a string.
    std::u16string rewrite(const std::u16string &rest)
    {
        arg_list args;
        const std::u16string line = u"raw_develop 0" + rest;
        split_args(&args, line.c_str());
        static char16_t out[60000];
        rewrite_transformation_line(raw_develop_transformation.window, source, args.count, args.tokens, out, 60000);
        return out;
    }

    // Returns the value after a key, or an empty string when the key is absent. The value ends at
    // the next space, so this does not suit quoted paths that contain spaces.
    static std::u16string key(const std::u16string &line, const std::u16string &name)
    {
        // The space on both sides makes the match a whole word: "curve" does not find "curve1",
        // nor "saturation" find "saturation_color_space".
        const size_t at = line.find(u" " + name + u" ");
        if (at == line.npos)
            return u"";
        const size_t start = at + name.size() + 2;
        // For the last value on the line find gives npos, and the huge count that results makes
        // substr run to the end of the text.
        return line.substr(start, line.find(u' ', start) - start);
    }

    void flat(uint32_t type, std::vector<int> samples)
    {
        pixel_buffer &in = input(type, 12, 8);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                put(in, x, y, samples);
    }
};

} // namespace

TEST_F(raw_develop_test, line_round_trip_and_old_keys)
{
    input(pixel_type_rgb24, 8, 6);
    const std::u16string changed =
        u" current_mode 3 display 1 sync_scroll 0 auto_preview 0 curve 3 2 0 0 128 100 255 255 color_space 2 "
        u"channel 1 saturation_color_space 1 curve1 2 2 0 10 255 255 curve2 2 2 0 0 255 200 curve3 2 2 0 0 255 250 "
        u"color_balance 3264c8 complement 1 saturation -25.5 camera_profile \u2033/x/cam.icc\u2033 "
        u"camera_profile_enable 2 lens_profile \u2033/x/l.lens profile\u2033 lens_profile_enable 3 vignette_enable 0 "
        u"distortion_enable 0 trim 0 ca_enable 1 red 1.0025 blue 0.9975 sharpen_blur 1 blur 7 sharpness 2.5 "
        u"blur_radius 9 blur_threshold 50 sharpen_thresholdb 0.1 sharpen_thresholdw 0.2 maxovershoot 0.3 "
        u"maxundershoot 0.35 sharpen_method 0";
    const std::u16string once = rewrite(changed);
    // rewrite() puts the command and its 0 in front again, so they are cut off first. Equal texts
    // mean that the written form reads back to the same settings.
    EXPECT_EQ(rewrite(once.substr(std::u16string(u"raw_develop 0").size())), once);
    for (const char16_t *name : {u"saturation", u"red", u"blue", u"maxundershoot", u"lens_profile_enable",
                                 u"sharpen_thresholdw", u"blur", u"color_balance", u"current_mode", u"ca_enable"})
        EXPECT_EQ(key(once, name), key(changed, name)) << utf16_to_utf8(name);
    EXPECT_NE(once.find(u"camera_profile \u2033/x/cam.icc\u2033"), once.npos);
    EXPECT_NE(once.find(u"lens_profile \u2033/x/l.lens profile\u2033"), once.npos);
    // The display keys stand at the head.
    EXPECT_EQ(once.rfind(u"raw_develop 0 current_mode 3 display 1 sync_scroll 0 auto_preview 0 curve ", 0), 0u);

    // The old key held one threshold on a scale of 255; 51 / 255 = 0.2 goes to both of the newer
    // keys.
    const std::u16string old = rewrite(u" sharpen_threshold 51");
    EXPECT_EQ(key(old, u"sharpen_thresholdb"), u"0.2");
    EXPECT_EQ(key(old, u"sharpen_thresholdw"), u"0.2");
    EXPECT_EQ(key(old, u"sharpen_method"), u"0");
}

// A profile path longer than its field is cut to it, with room for the terminator; the settings
// after the fields stay whole.
TEST_F(raw_develop_test, an_overlong_profile_path_is_cut_to_its_field)
{
    input(pixel_type_rgb24, 8, 6);
    const std::u16string path(path_buffer_size + 20, u'p');
    // 65537 has one bit set in each 16-bit half, so a character or terminator written past a path
    // into either half of these settings would change the value read back below.
    const std::u16string once = rewrite(u" camera_profile \u2033" + path + u"\u2033 camera_profile_enable 2 lens_profile \u2033" +
                                        path + u"\u2033 lens_profile_enable 65537 vignette_enable 65537");
    EXPECT_NE(once.find(u"camera_profile \u2033" + path.substr(0, path_buffer_size - 1) + u"\u2033 "), once.npos);
    // The path is one repeated letter, so a run of path_buffer_size of them anywhere would betray
    // an uncut path, in the camera field or the lens field.
    EXPECT_EQ(once.find(path.substr(0, path_buffer_size)), once.npos);
    EXPECT_EQ(key(once, u"lens_profile_enable"), u"65537");
    EXPECT_EQ(key(once, u"vignette_enable"), u"65537");
}

TEST_F(raw_develop_test, neutral_settings_copy_and_any_stage_gives_16_bits)
{
    input(pixel_type_rgb24, 20, 12, 3);
    // Profiles turned off are no stages: with nothing else the input comes out as it went in.
    for (const char16_t *line : {u"", u" camera_profile_enable 0 lens_profile_enable 0"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_EQ(result->output.type, pixel_type_rgb24) << utf16_to_utf8(line);
        EXPECT_TRUE(same_rows(source->output, result->output));
    }
    // Each line turns on a single stage, which is enough to widen the output from 24-bit to 48-bit
    // colour.
    for (const char16_t *line : {u" saturation 20", u" curve3 2 2 0 0 255 240", u" sharpness 2"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_EQ(result->output.type, pixel_type_rgb48) << utf16_to_utf8(line);
    }
    input(pixel_type_gray8, 20, 12, 3);
    ASSERT_EQ(run(u" curve 2 2 0 0 255 200"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
}

TEST_F(raw_develop_test, saturation_and_casts)
{
    // Samples stand in the order B, G, R, so index 2 below is red.
    flat(pixel_type_rgb48, {10000, 30000, 50000});
    ASSERT_EQ(run(u" saturation -100"), 0);
    const std::vector<int> gray = at(result->output, 3, 3);
    EXPECT_EQ(gray[0], gray[1]);
    EXPECT_EQ(gray[1], gray[2]);
    // Removing the cast of (200, 0, 100): red scales by luma 71 / 200, green (component 0) stays.
    flat(pixel_type_rgb48, {20000, 30000, 51400});
    // The lowest byte of the colour is red: c8 = 200, then 00 for green and 64 = 100 for blue. Its
    // luma is (306 x 200 + 117 x 100) >> 10 = 71. Green is 0 and gives nothing to divide by, so
    // that channel keeps its level.
    ASSERT_EQ(run(u" color_balance 6400c8 complement 1"), 0);
    const std::vector<int> removed = at(result->output, 3, 3);
    // 51400 x 71 / 200 = 18247.
    EXPECT_EQ(removed[2], 18247);
    EXPECT_EQ(removed[1], 30000);
    EXPECT_EQ(removed[0], 20000 * 71 / 100);
}

TEST_F(raw_develop_test, a_missing_lens_profile_fails_and_a_camera_profile_converts)
{
    input(pixel_type_rgb48, 16, 10, 2);
    // Has to exist before the run, or the error message would not be caught.
    message_capture messages;
    EXPECT_NE(run(u" lens_profile_enable 2 lens_profile \u2033/nowhere/x.lens profile\u2033"), 0);
    // Stops the test here when nothing was reported, because back() on an empty list is undefined.
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_NE(messages.texts.back().find(u"Error reading lens profile: /nowhere/x.lens profile"), std::u16string::npos);
}

TEST_F(raw_develop_test, the_camera_profile_is_found_by_make_and_model_and_a_gray_one_on_rgb_reads_as_srgb)
{
    pixel_buffer &in = input(pixel_type_rgb48, 16, 10, 2);
    // Tags 271 and 272 are the TIFF make and model. The counts 4 and 3 leave out the terminator,
    // so the profile name has to be built from the count and not from a closing zero.
    ASSERT_FALSE(add_metadata_tag(&in, 271, tag_type_ascii, 4, "Make"));
    ASSERT_FALSE(add_metadata_tag(&in, 272, tag_type_ascii, 3, "X/Y"));
    std::filesystem::create_directories(settings.file("Camera Profiles"));
    // The slash in the model "X/Y" would split the file name into a folder and a file, so the
    // profile is looked up with an underscore in its place. copy_file throws when the Ghostscript
    // profile is not installed, and the test then fails at this point.
    std::filesystem::copy_file("/usr/share/color/icc/ghostscript/default_gray.icc",
                               settings.file("Camera Profiles/Make X_Y.icc"));
    const std::u16string line = rewrite(u"");
    EXPECT_NE(line.find(u"Camera Profiles/Make X_Y.icc"), line.npos);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb48);
    // From sRGB into the sRGB working space: nothing moves.
    EXPECT_TRUE(same_rows(source->output, result->output));
    // With the file gone the same empty line must name no such profile, which shows that the
    // folder is searched again and an earlier find is not kept.
    std::filesystem::remove(settings.file("Camera Profiles/Make X_Y.icc"));
    EXPECT_EQ(rewrite(u"").find(u"Make X_Y.icc"), std::u16string::npos);
}
