// Filter through its run entry: the defaults, black and white filters, the complement, a filter
// image of another size, and an exposure outside its range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class filter_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *filter_image = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        filter_image = top(u"Filter Image");
        result = after(source, u"Filter", 1, 1);
    }

    void input(uint32_t type)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 16, 16, 72.0));
        fill_pattern(&source->output, 9);
    }

    // The keys follow the command name directly, so a non-empty string has to begin with its own
    // space.
    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"filter"), source, result, u"filter 0" + keys);
    }
};

} // namespace

TEST_F(filter_test, defaults_give_the_input_back)
{
    input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    input(pixel_type_rgb48);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    // 8-bit pixels have to come back exactly; at 16 bits the arithmetic may move a sample by one
    // step, so the largest difference is taken over all 48 samples of each row.
    int worst = 0;
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16 * 3; x++)
            worst = std::max(worst, std::abs(int(px16(source->output, 0, y)[x]) - int(px16(result->output, 0, y)[x])));
    EXPECT_LE(worst, 1);
}

TEST_F(filter_test, black_additive_gives_black_and_white_subtractive_gives_white)
{
    // Both cases push the filter to an end of the scale, so the expected level does not depend on
    // the pattern in the input: colour 0 gives 0 and ffffff gives 255 in each sample.
    struct
    {
        const char16_t *keys;
        int level;
    } cases[] = {{u" filter_color 0 additive 0", 0}, {u" filter_color ffffff additive 1", 255}};
    for (const auto &c : cases)
        for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8})
        {
            input(type);
            ASSERT_EQ(run(c.keys), 0);
            for (int32_t x = 0; x < 16 * (type == pixel_type_rgb24 ? 3 : 1); x++)
                ASSERT_EQ(px8(result->output, 0, 5)[x], c.level) << x;
        }
}

TEST_F(filter_test, the_complement_of_red_filters_as_cyan)
{
    input(pixel_type_rgb24);
    // Red sits in the low byte of the colour, so ff is pure red and its complement is ffffff - ff
    // = ffff00, blue and green, which the second run names directly.
    ASSERT_EQ(run(u" filter_color ff complement 1"), 0);
    pixel_buffer complemented{};
    // Copied out because the next run writes to the same result image.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &complemented));
    ASSERT_EQ(run(u" filter_color ffff00"), 0);
    EXPECT_TRUE(same_rows(complemented, result->output));
    free_pixel_buffer(&complemented);
}

TEST_F(filter_test, a_filter_image_of_another_size_fails)
{
    input(pixel_type_rgb24);
    // One column narrower than the 16 by 16 source is enough to be refused.
    ASSERT_FALSE(alloc_pixel_buffer(&filter_image->output, pixel_type_gray8, 15, 16, 72.0));
    result->inputs[0] = filter_image;
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Image size mismatch");
    // Of the same size it filters per pixel: a black filter image gives black.
    ASSERT_FALSE(alloc_pixel_buffer(&filter_image->output, pixel_type_gray8, 16, 16, 72.0));
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(px8(result->output, 3, 3)[1], 0);
}

TEST_F(filter_test, an_exposure_outside_its_range_is_held_to_it)
{
    input(pixel_type_rgb24);
    ASSERT_EQ(run(u" exposure 256"), 0);
    pixel_buffer brightest{};
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &brightest));
    // The test does not fix the limit itself; it needs the runs with 256 and with 0 to agree in
    // each pixel.
    ASSERT_EQ(run(u" exposure 0"), 0);
    EXPECT_TRUE(same_rows(brightest, result->output));
    free_pixel_buffer(&brightest);
}
