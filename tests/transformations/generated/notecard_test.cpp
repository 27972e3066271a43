// Notecard through its line, and the card layout files it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/text_file.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/generated/card_layout.h"

namespace
{

// Runs the Notecard entry on key lines and checks the drawn page pixel by pixel, then gives layout
// text straight to the parser and finally uses a saved layout by name. The fixture points the
// settings folder at a temporary one before a test body starts, so the layout files a test writes
// are the ones the entry finds. A test fills its input first, calls run, and then reads the output
// of that latest run through result.
class notecard_test : public run_entry_test
{
protected:
    notecard_test() : run_entry_test(u"notecard", u"Notecard", 400, 300) {}

    temp_folder settings;
    void SetUp() override
    {
        run_entry_test::SetUp();
        set_settings_folder(settings.wide().c_str());
    }

    // Indexes one byte per pixel, so x is a pixel column for gray8 output alone.
    int at(int32_t x, int32_t y) const { return result->output.rows[y][x]; }
};

TEST_F(notecard_test, defaults_paste_the_fitted_crop_and_a_dashed_cut_line)
{
    pixel_buffer &in = input(pixel_type_gray8);
    // Black input makes pasted pixels 0, which tells them from the 255 of bare paper.
    for (int32_t y = 0; y < in.height; y++)
        std::memset(in.rows[y], 0, size_t(in.row_bytes));
    ASSERT_EQ(run(u""), 0);
    // The drawn page is 10.5 x 8 inches at 300 dpi: 10.5 x 300 = 3150 and 8 x 300 = 2400.
    ASSERT_EQ(result->output.width, 3150);
    ASSERT_EQ(result->output.height, 2400);
    EXPECT_EQ(result->output.resolution, 300);
    // The image area 3000 x 2400 at the lower left, white to its right.
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(2999, 2399), 0);
    EXPECT_EQ(at(3030, 1000), 255);
    // The cut line at x 3075: dashes of 38 pixels from y 0, gaps of 38.
    EXPECT_LT(at(3075, 10), 128);
    // The first dash covers y 0 to 37, the gap 38 to 75, and the next dash starts at 76, so 37 is
    // the last dark pixel, 57 is mid-gap and 86 is dark again.
    EXPECT_LT(at(3075, 37), 128);
    EXPECT_EQ(at(3075, 57), 255);
    EXPECT_LT(at(3075, 86), 128);
    EXPECT_EQ(at(3100, 10), 255);
    // No guide lines.
    ASSERT_EQ(run(u" show_guidelines 0"), 0);
    EXPECT_EQ(at(3075, 10), 255);
}

TEST_F(notecard_test, scale_to_area_and_page_limits)
{
    pixel_buffer &in = input(pixel_type_gray8, 300, 300);
    for (int32_t y = 0; y < in.height; y++)
        std::memset(in.rows[y], 0, size_t(in.row_bytes));
    // A square crop scaled into the 10 x 8 area: 2400 x 2400, 300 pixels in.
    ASSERT_EQ(run(u" cx0 0 cy0 0 cx1 1 cy1 1 fill 1"), 0);
    // The spare width, 3000 - 2400 = 600, is split evenly, so the image covers columns 300 to
    // 2699.
    EXPECT_EQ(at(299, 1200), 255);
    EXPECT_EQ(at(300, 1200), 0);
    EXPECT_EQ(at(2699, 1200), 0);
    EXPECT_EQ(at(2700, 1200), 255);

    EXPECT_NE(run(u" page_dpi 4000"), 0);
    // 10.5 x 4000 = 42000 and 8 x 4000 = 32000.
    EXPECT_TRUE(reported("Output image is too large (42000 x 32000)"));
}

TEST_F(notecard_test, card_layout_files)
{
    card_layout l{};
    // Starting from the default layout means the values checked below must overwrite what is
    // already there.
    set_default_card_layout(&l);
    const std::u16string good = u"CardLayout 1.0\ndescription \u2033Postcard\u2033\nunits mm\npage_size 6 4\n"
                                u"page_margins 0\nimage_size 3 4\nn_images 2\nimage 0 0 0\nimage 1 3 0\n"
                                u"n_lines 1\nline 0 dotted 3 0 3 4\nend\n";
    ASSERT_FALSE(read_card_layout_text(good.c_str(), &l));
    EXPECT_EQ(l.units, 1);
    EXPECT_EQ(l.page_width, 6); // inches whatever the units
    EXPECT_EQ(l.image_count, 2);
    EXPECT_EQ(l.images[1].x, 3);
    EXPECT_EQ(l.lines[0].style, 2);
    EXPECT_EQ(std::u16string(l.description), u"Postcard");
    // Each text breaks one rule: unknown unit, unknown line style, no closing end, wrong header
    // word, a count of 101, an image index of 100, too few numbers for a line or a page size, and
    // a word where a number belongs.
    const char16_t *const bad[] = {
        u"CardLayout 1.0\nunits cm\nend\n",
        u"CardLayout 1.0\nline 0 wavy 0 0 1 1\nend\n",
        u"CardLayout 1.0\npage_size 6 4\n",
        u"Layout 1.0\nend\n",
        u"CardLayout 1.0\nn_images 101\nend\n",
        u"CardLayout 1.0\nimage 100 0 0\nend\n",
        u"CardLayout 1.0\nline 0 dashed 1 2\nend\n",
        u"CardLayout 1.0\npage_size 6\nend\n",
        u"CardLayout 1.0\npage_margins x\nend\n",
    };
    for (const char16_t *text : bad)
    {
        card_layout any{};
        EXPECT_TRUE(read_card_layout_text(text, &any)) << utf16_to_utf8(text);
    }
    // A newer version is read after a warning.
    card_layout newer{};
    EXPECT_FALSE(read_card_layout_text(u"CardLayout 2.0\nend\n", &newer));
    reported_text();

    // A file in the settings folder is listed and used by name.
    ASSERT_FALSE(write_text_file(card_layout_path(u"Postcard 4 x 6").c_str(), good));
    const std::vector<std::u16string> names = list_card_layouts();
    EXPECT_EQ(names.front(), u"Default");
    EXPECT_NE(std::find(names.begin(), names.end(), u"Postcard 4 x 6"), names.end());
    pixel_buffer &in = input(pixel_type_rgb24, 30, 40);
    (void)in;
    ASSERT_EQ(run(u" layout_filename \u2033Postcard 4 x 6\u2033 page_dpi 10"), 0);
    // 6 x 4 inches at 10 dpi without margins.
    EXPECT_EQ(result->output.width, 60);
    EXPECT_EQ(result->output.height, 40);
    // A name with no file is no error: the run falls back to the default page, 10.5 x 10 = 105
    // wide.
    ASSERT_EQ(run(u" layout_filename \u2033Missing\u2033 page_dpi 10"), 0);
    EXPECT_EQ(result->output.width, 105);
}

} // namespace
