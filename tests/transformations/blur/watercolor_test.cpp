// Watercolor through its run entry: the output size from the maximum dimension, 8-bit output
// from any depth, the stages that are skipped, the older threshold key and the values a line
// may hold brought into the window's ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/button_row.h"
#include "platform/backend/headless.h"
#include "tests/transformations/blur/effect_window_fixture.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class watercolor_test : public run_entry_test
{
protected:
    watercolor_test() : run_entry_test(u"watercolor", u"Watercolor", 40, 30) {}
};

constexpr const char16_t *unpainted = u" median_passes 0 sharpen_radius 0 edge_darken 0";

} // namespace

TEST_F(watercolor_test, the_longer_side_becomes_the_maximum_dimension)
{
    struct size_case
    {
        int32_t width, height, maxdimension, out_width, out_height;
    } const cases[] = {{1000, 500, 2000, 2000, 1000}, {30, 60, 8, 4, 8}, {3, 1000, 8, 1, 8},
                       {40, 30, 0, 40, 30},           {9, 9, 8, 8, 8}};
    for (const size_case &c : cases)
    {
        input(pixel_type_gray8, c.width, c.height);
        const std::string side = std::to_string(c.maxdimension);
        ASSERT_EQ(run(u" maxdimension " + std::u16string(side.begin(), side.end()) + unpainted), 0);
        EXPECT_EQ(result->output.width, c.out_width) << c.width << "x" << c.height << " " << c.maxdimension;
        EXPECT_EQ(result->output.height, c.out_height) << c.width << "x" << c.height << " " << c.maxdimension;
    }
}

TEST_F(watercolor_test, any_depth_comes_out_8_bit_and_skipped_stages_copy)
{
    // Bilevel becomes gray 0 or 255; 16-bit samples go through the 16-to-8 table.
    pixel_buffer &bilevel = input(pixel_type_bilevel);
    ASSERT_EQ(run(u" maxdimension 0" + std::u16string(unpainted)), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    for (int32_t x = 0; x < 40; x++)
        EXPECT_EQ(result->output.rows[3][x], (bilevel.rows[3][x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) << x;
    pixel_buffer &wide = input(pixel_type_rgb48);
    wide.rows[0][0] = 0, wide.rows[0][1] = 0x80; // 0x8000
    ASSERT_EQ(run(u" maxdimension 0" + std::u16string(unpainted)), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(result->output.rows[0][0], 128);
    // Each of these skips the medians: with no sharpening or edges the 8-bit input stays.
    for (const char16_t *keys : {u" median_passes 0", u" median_threshold 0", u" median_hradius 0 median_vradius 0"})
    {
        pixel_buffer &in = input(pixel_type_rgb24);
        ASSERT_EQ(run(u" maxdimension 0 sharpen_radius 0 edge_darken 0" + std::u16string(keys)), 0);
        EXPECT_TRUE(same_rows(in, result->output)) << std::u16string(keys).size();
    }
    // The whole road changes the image.
    pixel_buffer &in = input(pixel_type_rgb24);
    ASSERT_EQ(run(u" maxdimension 0"), 0);
    EXPECT_FALSE(same_rows(in, result->output));
    input(pixel_type_float_rgb);
    EXPECT_NE(run(u" maxdimension 0"), 0);
}

TEST_F(watercolor_test, lines_are_read_into_the_window_ranges)
{
    // The maximum dimension is 0 or 8..100000.
    struct side_case
    {
        const char16_t *given;
        int32_t width, out_width, out_height;
    } const sides[] = {{u" maxdimension 3", 16, 8, 5}, {u" maxdimension 999999", 50000, 100000, 20},
                       {u" maxdimension -5", 12, 12, 10}};
    for (const side_case &c : sides)
    {
        input(pixel_type_gray8, c.width, 10);
        ASSERT_EQ(run(std::u16string(c.given) + unpainted), 0);
        EXPECT_EQ(result->output.width, c.out_width);
        EXPECT_EQ(result->output.height, c.out_height);
    }
    // Each line gives the same pixels as the one it is read as; the older threshold key sets
    // both thresholds unless they are given.
    struct same_case
    {
        const char16_t *given, *read_as;
    } const same[] = {
        {u" sharpen_threshold 51", u" sharpen_thresholdb 0.2 sharpen_thresholdw 0.2"},
        {u" sharpen_threshold 51 sharpen_thresholdw 0.5", u" sharpen_thresholdb 0.2 sharpen_thresholdw 0.5"},
        {u" median_passes 1 median_hradius 40 median_vradius -2", u" median_passes 1 median_hradius 32 median_vradius 0"},
        {u" median_passes 1 median_threshold 5000", u" median_passes 1 median_threshold 1024"},
    };
    for (const same_case &c : same)
    {
        input(pixel_type_rgb24, 80, 12);
        ASSERT_EQ(run(u" maxdimension 0" + std::u16string(c.read_as)), 0);
        pixel_buffer expected{};
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &expected));
        ASSERT_EQ(run(u" maxdimension 0" + std::u16string(c.given)), 0);
        EXPECT_TRUE(same_rows(expected, result->output)) << std::u16string(c.given).size();
        free_pixel_buffer(&expected);
    }
    input(pixel_type_rgb24, 80, 12);
    ASSERT_EQ(run(u" maxdimension 0 sharpen_thresholdb 0.2 sharpen_thresholdw 0.2"), 0);
    pixel_buffer thresholded{};
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &thresholded));
    ASSERT_EQ(run(u" maxdimension 0"), 0);
    EXPECT_FALSE(same_rows(thresholded, result->output)) << "the thresholds matter";
    free_pixel_buffer(&thresholded);
}

namespace
{

std::vector<std::u16string> watercolor_boxes;

// Answers Yes to the size question, OK to the rest.
int answer_yes(HWND, const char16_t *text, const char16_t *, UINT, void *)
{
    watercolor_boxes.push_back(text);
    return IDYES;
}

} // namespace

// A typed maximum dimension beyond the size limit asks first; a Yes still meets the range, and
// the field shows the value in use again.
TEST_F(effect_window_test, watercolor_checks_a_typed_maximum_dimension)
{
    image *made = open_new(u"watercolor");
    ASSERT_NE(made, nullptr);
    HWND window = made->window, field = GetDlgItem(window, 100);
    watercolor_boxes.clear();
    headless_set_message_box_hook(answer_yes, nullptr);
    SetWindowTextW(field, u"999999");
    SendMessageW(window, WM_TIMER, 200, 0);
    headless_set_message_box_hook(nullptr, nullptr);
    ASSERT_EQ(watercolor_boxes.size(), 2u);
    EXPECT_EQ(watercolor_boxes[0], u"Image width or height exceeds 20000\nContinue anyway?");
    EXPECT_EQ(watercolor_boxes[1], u"Max dimension value out of range");
    char16_t text[32] = {};
    GetWindowTextW(field, text, 31);
    EXPECT_EQ(std::u16string(text), u"2000");
    // A value in range is taken at Apply and replays to the same picture.
    SetWindowTextW(field, u"90");
    SendMessageW(window, WM_COMMAND, button_apply, 1);
    EXPECT_EQ(made->output.width, 90);
    expect_replay_matches(u"watercolor", made, photo);
}
