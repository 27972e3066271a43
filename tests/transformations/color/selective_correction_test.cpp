// Selective Color through its run entry: the default line replays as a copy, lines whose points
// do not hold are refused, its saved files load at full amount, "ColorCorrect" files, and
// Adjust's selective-colour stage gives the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/text_file.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color/selective_correction.h"

namespace
{

// The settings of a line up to its points. It ends without a space because each list of points
// begins with one. The literal "npts 7" must stay in it, since with_count searches for that text
// to put another count in its place.
const std::u16string selective_head =
    u"selective_correction 0 npts 7 saveasmask 0 nonlinear 1 colorspace 0 current -1 probesize 0 showcw 0 "
    u"showaffected 0 hs 0 r -1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 "
    u"sync_scroll 1 auto_preview 1";
// Each point gives its target colour, then its source colour, in hex with red in the low byte, so
// ff is red and ff0000 is blue. Here both colours of each point are equal and the next value is 0,
// so nothing moves; in the list below, point 1 has target 80ff, which is red 255 and green 128.
const std::u16string default_points =
    u" control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff "
    u"0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 "
    u"control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000";
// Red to orange, and blue darker.
const std::u16string moved_points =
    u" control_point0 ffffff ffffff 0.0000 1.0000 control_point1 80ff ff 0.0000 1.0000 control_point2 ffff ffff "
    u"0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 "
    u"control_point5 ff0000 ff0000 -0.5000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000";

// Both images stay the same through a test; the tests change the source's pixels and run the entry
// again, which writes to the result.
class selective_correction_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Selective Correction", 1);
        input(pixel_type_rgb24);
    }

    // Frees the old pixels first, so a test can call it again to change the pixel type after SetUp
    // has already made an rgb24 input.
    void input(uint32_t type)
    {
        free_pixel_buffer(&source->output);
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 29, 13, 72.0));
        fill_pattern(&source->output, 3);
    }

    // Returns the status of the entry, where 0 means the line was accepted. Without a third image
    // the output goes to result.
    uint8_t run(const std::u16string &line, image *to = nullptr)
    {
        return run_line(run_entry_of(u"selective_correction"), source, to ? to : result, line);
    }
};

} // namespace

// The second run reads the source again, not the first copy, so a difference can come only from
// the two changed points.
TEST_F(selective_correction_test, default_line_replays_as_a_copy_and_moved_points_change_colours)
{
    ASSERT_EQ(run(selective_head + default_points), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    ASSERT_EQ(run(selective_head + moved_points), 0);
    EXPECT_FALSE(same_rows(source->output, result->output));
}

TEST_F(selective_correction_test, lines_whose_points_do_not_hold_are_refused)
{
    // Replaces the six characters of "npts 7" in a copy of the head; the new text may be longer,
    // as "npts 257" is.
    auto with_count = [](const char16_t *count)
    {
        std::u16string line = selective_head;
        line.replace(line.find(u"npts 7"), 6, count);
        return line;
    };
    // Three points are announced but only two follow, and both have the same source colour.
    EXPECT_NE(run(with_count(u"npts 3") + u" control_point0 ff ff 0 1 control_point1 ff ff 0 1"), 0);
    EXPECT_NE(run(with_count(u"npts 257") + default_points), 0);
    // Older point keys are read.
    EXPECT_EQ(run(with_count(u"npts 2") + u" point0 80ff ff 0 point1 ff0000 ff0000 0"), 0);
    // Being accepted is not enough: red to orange must show in the pixels, so the older keys were
    // really applied and not skipped.
    EXPECT_FALSE(same_rows(source->output, result->output));
}

// The saved text is run as a line, and its pixels must equal those of applying the same record
// directly.
TEST_F(selective_correction_test, saved_settings_files_load_at_full_amount)
{
    temp_folder folder;
    auto s = std::make_unique<selective_color_settings>();
    init_selective_color_settings(s.get());
    // Turns red's target into (255, 128, 0). With the untouched defaults the correction would be a
    // copy, and a file that lost its points would pass as well.
    s->points[1].target[1] = 128;
    const std::u16string path = folder / u"match.selective correction";
    ASSERT_FALSE(save_selective_correction_file(path.c_str(), s.get()));
    char16_t *text = nullptr;
    size_t length = 0;
    ASSERT_FALSE(read_text_file_by_name(path.c_str(), &text, &length));
    // The text is copied by its length before the buffer is released with std::free.
    const std::u16string line(text, length);
    std::free(text);
    // The saved file carries no hs key, unlike selective_head, so the run below also shows that a
    // line without it is accepted.
    EXPECT_EQ(line.find(u" hs "), std::u16string::npos);
    ASSERT_EQ(run(line), 0);

    pixel_buffer expected{};
    ASSERT_FALSE(apply_selective_color(&source->output, &expected, s.get(), true));
    EXPECT_TRUE(same_rows(expected, result->output));
    free_pixel_buffer(&expected);
}

TEST_F(selective_correction_test, colorcorrect_files)
{
    auto s = std::make_unique<selective_color_settings>();
    init_selective_color_settings(s.get());
    int32_t probe = 0;
    // A point line holds the index, the target's red, green and blue, the source's three, and the
    // brightness: point 1 moves (255, 0, 0) to (255, 128, 0) with 0.25. The unknown key before the
    // end must be passed over without an error.
    std::u16string good = u"ColorCorrect 1\r\nnpts 2\r\nradius 0.5\r\nprobesize 3\r\npoint 1 255 128 0 255 0 0 0.25\r\n"
                          u"unknown 7\r\nend\r\n";
    ASSERT_FALSE(import_colorcorrect_text(good.data(), good.size(), s.get(), &probe));
    EXPECT_EQ(s->npts, 2);
    EXPECT_EQ(s->r, 0.5);
    EXPECT_EQ(probe, 3);
    EXPECT_EQ(s->points[1].target[1], 128);
    EXPECT_EQ(s->points[1].brightness, 0.25);

    const char16_t *const invalid[] = {
        u"ColorCorrect 1\r\nnpts 300\r\nend\r\n",                // too many points, the count kept
        u"ColorCorrect 1\r\nnpts 3\r\n",                         // no end
        u"ColorCorrect\r\nnpts 3\r\nend\r\n",                    // no version
        u"ColorCorrect 1\r\npoint 256 1 2 3 4 5 6 0\r\nend\r\n", // point out of range
    };
    // The same record goes through each file, so values from an earlier one may remain; only the
    // count of 300 is ruled out.
    for (const char16_t *file : invalid)
    {
        std::u16string text = file;
        // A true result is the error here. The length in the message tells which file failed.
        EXPECT_TRUE(import_colorcorrect_text(text.data(), text.size(), s.get(), &probe)) << text.size();
        EXPECT_NE(s->npts, 300);
    }
}

TEST_F(selective_correction_test, adjust_stage_equals_the_transformation)
{
    // The selective colour settings are a quoted value inside the Adjust line: the quote opens at
    // the end of this head, the points follow, and the tail begins by closing it. The other stages
    // must leave the pixels alone, or the comparison with the transformation alone could not hold.
    const std::u16string adjust_head =
        u"adjust 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_mode 0 enable_curve 1 "
        u"enable_color 1 enable_scc 1 enable_sharpen 1 mask_histogram 0 sharpen_method 1 curve 2 2 0 0 255 255 "
        u"color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 "
        u"0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff color_correct "
        u"\u2033npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1";
    const std::u16string adjust_tail =
        u"\u2033 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 "
        u"sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1 display 2 sync_scroll 1 auto_preview 1";
    image *adjusted = after(source, u"Adjust", 1);
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(selective_head + moved_points), 0);
        ASSERT_EQ(run_line(run_entry_of(u"adjust"), source, adjusted, adjust_head + moved_points + adjust_tail), 0);
        EXPECT_TRUE(same_rows(result->output, adjusted->output)) << type;
        // Guards against both outputs being plain copies of the source, which would also be equal
        // to each other.
        EXPECT_FALSE(same_rows(source->output, adjusted->output)) << type;
    }
}
