// Copy through its command line: the chosen input copied whole, the placeholder for an empty
// slot, the selection read back by file saving, and the line written back.
#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/geometry/geometry.h"

namespace
{

// Runs copy lines on an image whose input slots the tests fill by hand, then inspects that image's
// output buffer. The same image also carries the command line from which get_copy_selection reads
// the chosen slot. Rewriting needs no image: it splits a line into tokens and writes it out again
// with the missing keys filled in.
class copy_test : public image_tree_test
{
protected:
    image *copy = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        ASSERT_FALSE(create_top_level_image(&copy, 0, 0, 0, 4, bypass_top_level, u"Copy"));
    }

    // Returns 0 on success, with the pixels left in copy->output.
    uint8_t run(const std::u16string &line) { return run_line(run_entry_of(u"copy"), nullptr, copy, line); }

    std::u16string rewrite(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        char16_t out[256];
        rewrite_copy_line(args.count, args.tokens, out, 256);
        return out;
    }
};

} // namespace

TEST_F(copy_test, an_empty_chosen_slot_gives_the_checkerboard)
{
    // Slot 2 holds an image, but slot 0 is the chosen one.
    image *other = top(u"Other");
    copy->inputs[2] = other;
    ASSERT_EQ(run(u"copy 0 selection 0"), 0);
    pixel_buffer &b = copy->output;
    EXPECT_EQ(b.type, pixel_type_gray8);
    EXPECT_EQ(b.width, 320);
    EXPECT_EQ(b.height, 240);
    EXPECT_EQ(b.resolution, 100);
    // Squares are 20 pixels wide, gray 128 where x / 20 + y / 20 is even and white where it is
    // odd: (0, 239) gives 0 + 11, white, and (319, 239) gives 15 + 11 = 26, gray.
    EXPECT_EQ(b.rows[0][0], 128);
    EXPECT_EQ(b.rows[0][20], 255);
    EXPECT_EQ(b.rows[19][19], 128);
    EXPECT_EQ(b.rows[20][0], 255);
    EXPECT_EQ(b.rows[239][0], 255);
    EXPECT_EQ(b.rows[239][319], 128);

    // Over a buffer that held a 16-bit image with a profile and tags.
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb48, 5, 5, 300));
    const uint8_t profile[2] = {1, 2};
    ASSERT_FALSE(set_pixel_buffer_profile(&b, profile, 2));
    const int16_t v = 6;
    ASSERT_FALSE(add_metadata_tag(&b, 274, tag_type_short, 1, &v));
    // The placeholder must replace the pixel type and also drop the profile and tags, or they
    // would describe an image that is gone.
    ASSERT_FALSE(make_placeholder_image(&b));
    EXPECT_EQ(b.type, pixel_type_gray8);
    EXPECT_EQ(b.profile, nullptr);
    EXPECT_EQ(b.tags, nullptr);
}

TEST_F(copy_test, the_chosen_input_is_copied_whole)
{
    image *first = top(u"First"), *third = top(u"Third");
    // The two inputs differ in type, size and resolution, so a copy taken from the wrong slot
    // cannot pass.
    ASSERT_FALSE(alloc_pixel_buffer(&first->output, pixel_type_rgb48, 9, 4, 240));
    fill_pattern(&first->output);
    const uint8_t profile[2] = {1, 2};
    ASSERT_FALSE(set_pixel_buffer_profile(&first->output, profile, 2));
    ASSERT_FALSE(alloc_pixel_buffer(&third->output, pixel_type_bilevel, 13, 3, 72));
    fill_pattern(&third->output);
    copy->inputs[0] = first;
    copy->inputs[2] = third;
    // A missing, non-numeric or out-of-range selection falls back to slot 0.
    for (const char16_t *line :
         {u"copy 0 display 1 sync_scroll 1", u"copy 0 selection x", u"copy 0 selection 7", u"copy 0 selection -1"})
    {
        ASSERT_EQ(run(line), 0) << utf16_to_utf8(line);
        EXPECT_TRUE(same_rows(copy->output, first->output)) << utf16_to_utf8(line);
        EXPECT_EQ(copy->output.resolution, 240);
        EXPECT_EQ(copy->output.profile_size, 2);
    }
    // The output still holds the 16-bit colour copy, so this run also has to change its type and
    // size.
    ASSERT_EQ(run(u"copy 0 selection 2"), 0);
    EXPECT_TRUE(same_rows(copy->output, third->output));
}

TEST_F(copy_test, selection_read_back_and_lines_written_again)
{
    replace_text(&copy->command_line, u"copy 0 selection 3 display 1 sync_scroll 1");
    int32_t selection = -1;
    // The number comes from the line alone: slot 3 has no input here, yet 3 is returned.
    EXPECT_TRUE(get_copy_selection(copy, &selection));
    EXPECT_EQ(selection, 3);
    // Reading back is stricter than running: a copy line with a missing or non-numeric selection
    // runs as slot 0 but gives false here, as do another command and an empty line.
    for (const char16_t *line : {u"resize 0 selection 3", u"copy 0 display 1", u"copy 0 selection x", u""})
    {
        replace_text(&copy->command_line, line);
        EXPECT_FALSE(get_copy_selection(copy, &selection)) << utf16_to_utf8(line);
    }

    EXPECT_EQ(rewrite(u"copy 0"), u"copy 0 selection 0 display 1 sync_scroll 1");
    EXPECT_EQ(rewrite(u"copy 0 selection 2 display 0"), u"copy 0 selection 2 display 0 sync_scroll 1");
    // The exact text for display 2 is left open; what must hold is that rewriting a rewritten line
    // changes nothing more.
    for (const char16_t *line : {u"copy 0 selection 3 display 2 sync_scroll 0", u"copy 0 display 1 sync_scroll 1"})
        EXPECT_EQ(rewrite(rewrite(line)), rewrite(line));
}
