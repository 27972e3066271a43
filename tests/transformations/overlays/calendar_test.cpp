// The Calendar: month grids against the calendar in force at the time, its settings line read
// against the input's size, and the compositing's output types, box and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "foundation/args.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_buffer.h"
#include "tests/support/transformation_entries.h"
#include "transformations/overlays/calendar.h"
#include "transformations/transformation_descriptor.h"

// Names the descriptor whose window steps read() hands to the replay. It stands outside the
// unnamed namespace, where a declaration would name a separate object local to this file.
TRANSFORMATION_DESCRIPTOR(calendar);

namespace
{

// Gives the column of day 1, or -1 if the top row is empty. Cells without a day hold 0.
int first_cell(int year, int month, int first_day)
{
    int grid[6][7];
    build_month_grid(year, month, first_day, grid);
    for (int c = 0; c < 7; c++)
        if (grid[0][c])
            return c;
    return -1;
}

bool needs_sixth_row(int year, int month, int first_day)
{
    int grid[6][7];
    build_month_grid(year, month, first_day, grid);
    // Days fill a row from the left, so a sixth row in use has a day in its first column.
    return grid[5][0] != 0;
}

TEST(calendar_grid, known_months)
{
    // 1 December 2026 is a Tuesday: column 2 when weeks start on Sunday (first_day 0), column 1
    // when they start on Monday. With 2 empty cells and 31 days, 33 cells fit in five rows of 7.
    EXPECT_EQ(first_cell(2026, 12, 0), 2);
    EXPECT_FALSE(needs_sixth_row(2026, 12, 0));
    EXPECT_EQ(first_cell(2026, 12, 1), 1);
    EXPECT_EQ(get_days_in_month(2000, 2), 29);
    EXPECT_EQ(get_days_in_month(2100, 2), 28);
    // 4000 counts as a common year here, although the Gregorian rule for multiples of 400 makes it
    // a leap year. The comparison with std::chrono below ends at 3000 and does not meet this
    // difference.
    EXPECT_EQ(get_days_in_month(4000, 2), 28);
    EXPECT_EQ(get_days_in_month(1700, 2), 29); // the Julian rule
    // Weekdays count from Sunday as 0. In the Julian calendar this day was a Monday; the Gregorian
    // count would make it a Friday, 5.
    EXPECT_EQ(get_first_weekday(1700, 1), 1);

    int grid[6][7];
    // The month of the British change of calendar: Wednesday the 2nd is followed by Thursday the
    // 14th. Eleven dates drop out, which leaves 30 - 11 = 19 days without a gap in the grid.
    build_month_grid(1752, 9, 0, grid);
    EXPECT_EQ(grid[0][2], 1);
    EXPECT_EQ(grid[0][3], 2);
    EXPECT_EQ(grid[0][4], 14);
    int last = 0, count = 0;
    for (auto &row : grid)
        for (int v : row)
            if (v)
                last = v, count++;
    EXPECT_EQ(last, 30);
    EXPECT_EQ(count, 19);
}

// From 1753 the weekdays and lengths are the proleptic Gregorian ones.
TEST(calendar_grid, matches_the_gregorian_calendar_from_1753_to_3000)
{
    using namespace std::chrono;
    for (int y = 1753; y <= 3000; y++)
        for (int m = 1; m <= 12; m++)
        {
            const year_month_day first{year{y}, month{unsigned(m)}, day{1}};
            const int wd = int(weekday{sys_days{first}}.c_encoding());
            const int days = int(unsigned(year_month_day_last{year{y}, month_day_last{month{unsigned(m)}}}.day()));
            ASSERT_EQ(get_days_in_month(y, m), days) << y << "-" << m;
            for (int f = 0; f < 2; f++)
            {
                int grid[6][7];
                build_month_grid(y, m, f, grid);
                // c_encoding counts from Sunday as 0. Adding 7 keeps the remainder from going
                // negative: a Sunday in a week from Monday gives (0 - 1 + 7) % 7 = 6.
                const int cell = (wd - f + 7) % 7;
                ASSERT_EQ(grid[0][cell], 1) << y << "-" << m << " from " << f;
                // For December 2026 from Sunday this is 2 + 31 - 1 = 32, so the 31st belongs in
                // row 4, column 4.
                const int last = cell + days - 1;
                ASSERT_EQ(grid[last / 7][last % 7], days);
            }
        }
}

class calendar_test : public control_test
{
protected:
    // Belongs to the image tree and goes with it in TearDown, so tests do not free it.
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the images go before the base fixture they were created under.
        destroy_image_root();
        control_test::TearDown();
    }

    // The settings a replay of the line reads on a photo of the type and size.
    calendar_settings read(const char16_t *line, uint32_t type, int w, int h)
    {
        // The size must be set before the line is read, because positions in the line are
        // fractions of it. The checks in here are EXPECT since gtest's ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, w, h, 72.0));
        replay_run replay;
        EXPECT_FALSE(prepare_replay(&replay, calendar_transformation.window->steps, photo, nullptr));
        arg_list args;
        split_args(&args, line);
        EXPECT_FALSE(reset_transformation_settings(&replay.run, args.count, args.tokens, true));
        calendar_settings s;
        // Copied out by value because replay ends with this function.
        std::memcpy(&s, replay.run.settings, sizeof s);
        return s;
    }

    // The replay's output image, or null when it failed.
    image *run(const char16_t *line)
    {
        image *made = nullptr;
        // Each call adds a new image after the photo for the output; the photo stays unchanged for
        // comparison.
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Calendar"));
        arg_list args;
        split_args(&args, line);
        return run_entry_of(u"calendar")(photo, made, args.count, args.tokens) ? nullptr : made;
    }
};

TEST_F(calendar_test, settings_line_reads_against_the_input)
{
    // The font name stands between double prime characters, not ASCII quotes. Fractions are taken
    // of the size less one: 1 gives column 1000 of 1001, and ay 0.25 gives 0.25 * 500 = 125.
    const calendar_settings s = read(u"calendar 0 font_name \u2033Arial\u2033 font_size 30, cx0 0 cy0 0 cx1 1 cy1 1"
                                     u" ax 0.5 ay 0.25",
                                     pixel_type_rgb24, 1001, 501);
    EXPECT_EQ(s.font_size, 30);
    EXPECT_EQ(s.cx0, 0);
    EXPECT_EQ(s.cy0, 0);
    EXPECT_EQ(s.cx1, 1000);
    EXPECT_EQ(s.cy1, 500);
    EXPECT_EQ(s.ax, 500);
    EXPECT_EQ(s.ay, 125);
    const calendar_settings twice = read(u"calendar 0 font_name \u2033Arial\u2033 cx1 1 cy1 1", pixel_type_rgb24, 2001, 1001);
    EXPECT_EQ(twice.cx1, 2000);
    EXPECT_EQ(twice.cy1, 1000);
    EXPECT_TRUE(boxes.empty());
    // No font name: the warning with an empty name, then Arial.
    const calendar_settings none = read(u"calendar 0 style 2", pixel_type_rgb24, 10, 10);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Referenced font is not installed: \nArial will be substituted.");
    EXPECT_EQ(std::u16string(none.font_name), u"Arial");
    EXPECT_EQ(none.style, 2);
    boxes.clear();
}

// Default placement on an RGB photo: black text around the centre, the rest as it was.
TEST_F(calendar_test, defaults_blend_black_text_over_the_centre)
{
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 300, 200, 72.0));
    fill_pattern(&photo->output, 5);
    // startmonth counts from 0, so 11 is December, while build_month_grid counts months from 1.
    image *out = run(u"calendar 0 font_name \u2033Arial\u2033 font_size 12, startmonth 11 startyear 2026");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->output.type, pixel_type_rgb24);
    int changed = 0, darker = 0, x0 = 300, x1 = -1;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++)
        {
            const uint8_t *a = photo->output.rows[y] + 3 * x, *b = out->output.rows[y] + 3 * x;
            if (std::memcmp(a, b, 3) == 0)
                continue;
            changed++;
            // Blending towards black cannot raise a channel, so each changed pixel must be at or
            // below the photo in all three.
            darker += b[0] <= a[0] && b[1] <= a[1] && b[2] <= a[2];
            x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(darker, changed);
    EXPECT_NEAR((x0 + x1) / 2.0, 150, 12);
}

TEST_F(calendar_test, output_types_and_the_box)
{
    // The output is grey when nothing coloured can show, and otherwise colour at the input's
    // depth. An opaque white box with black text hides the whole 48-bit photo, so 8-bit grey is
    // enough; coloured text turns 8-bit grey into 24-bit and 16-bit grey into 48-bit colour.
    const struct
    {
        uint32_t input;
        const char16_t *keys;
        uint32_t output;
    } cases[] = {
        {pixel_type_rgb48, u" transparent 0 background_color ffffff", pixel_type_gray8},
        {pixel_type_gray8, u" text_color ff", pixel_type_rgb24},
        {pixel_type_gray8, u"", pixel_type_gray8},
        {pixel_type_gray16, u" text_color ff00", pixel_type_rgb48},
        {pixel_type_bilevel, u"", pixel_type_gray8},
    };
    for (const auto &c : cases)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, c.input, 120, 90, 72.0));
        fill_pattern(&photo->output, 3);
        // The joined string is a temporary that lives until the end of this statement, so its
        // c_str stays valid throughout run.
        image *out = run((std::u16string(u"calendar 0 font_name \u2033Arial\u2033 font_size 6,") + c.keys).c_str());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->output.type, c.output) << int(c.input);
        if (c.output == pixel_type_gray8 && c.input == pixel_type_rgb48)
        {
            // White with black text, nothing of the photo.
            int white = 0, dark = 0;
            for (int y = 0; y < 90; y++)
                for (int x = 0; x < 120; x++)
                    (out->output.rows[y][x] == 255 ? white : dark)++;
            EXPECT_GT(white, 5000);
            EXPECT_GT(dark, 20);
        }
    }

    // A box dragged inside out holds no pixel: the output is the input.
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 120, 90, 72.0));
    fill_pattern(&photo->output, 9);
    // The left edge comes to 0.9 * 119 = 107 and the right to 12, so the box is empty. An opaque
    // background would overwrite the pattern if even one pixel were inside.
    image *out = run(u"calendar 0 font_name \u2033Arial\u2033 font_size 6, cx0 0.9 cx1 0.1 transparent 0");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(are_pixel_buffers_equal(&out->output, &photo->output));
}

TEST_F(calendar_test, values_the_window_cannot_make_fail_with_their_reason)
{
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 72.0));
    const struct
    {
        const char16_t *keys;
        const char16_t *error;
    } cases[] = {
        {u" style 11", u"Illegal calendar style"},
        {u" style -1", u"Illegal calendar style"},
        {u" startmonth 12", u"Illegal starting month"},
        {u" firstday 2", u"Illegal first day of the week"},
        {u" font_size 0,", u"Illegal font size"},
    };
    for (const auto &c : cases)
    {
        image *made = nullptr;
        // A new image for each case keeps one case's error_text from passing for the next. The
        // entry is called directly because run() gives back null on failure and the text could not
        // be read.
        ASSERT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Calendar"));
        arg_list args;
        split_args(&args, (std::u16string(u"calendar 0 font_name \u2033Arial\u2033") + c.keys).c_str());
        EXPECT_EQ(run_entry_of(u"calendar")(photo, made, args.count, args.tokens), 1);
        EXPECT_EQ(std::u16string(made->error_text), c.error);
    }
    // Float input fails without a reason of its own.
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_float_rgb, 40, 30, 72.0));
    EXPECT_EQ(run(u"calendar 0 font_name \u2033Arial\u2033"), nullptr);
}

} // namespace
