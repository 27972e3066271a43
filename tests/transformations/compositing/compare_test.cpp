// Compare through its run entry: the output choices, the layouts of two sizes, the curtain and
// the offset differences, and images that have no 8-bit form.
#include "tests/transformations/compositing/compositing_fixture.h"

#include "transformations/compositing/compare_composition.h"

namespace
{

class compare_test : public compositing_test
{
protected:
    // The qualified call goes straight to image_tree_test, so a SetUp in compositing_test would
    // not run for these tests.
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Compare", 0, 1);
    }

    uint8_t compare(const std::u16string &keys) { return run(u"compare", u"compare 0 " + keys); }
};

TEST_F(compare_test, outputs_a_b_or_the_comparison)
{
    // The two images differ in type, size and level, so neither can pass for the other.
    fill(base->output, pixel_type_rgb48, 6, 4, 1234);
    fill(second->output, pixel_type_gray8, 3, 2, 50);
    result->inputs[0] = second;
    ASSERT_EQ(compare(u"output_compare 0"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output)) << "image A exactly, in its own type";
    ASSERT_EQ(compare(u"output_compare 1"), 0);
    EXPECT_TRUE(same_rows(second->output, result->output));
    // Without output_compare: the comparison, always 8-bit RGB.
    ASSERT_EQ(compare(u"method 5"), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(result->output.width, 6);

    fill(base->output, pixel_type_float_rgb, 6, 4, 0);
    EXPECT_NE(compare(u"method 3"), 0);
    EXPECT_EQ(error(), u"Illegal image type to convert");
}

TEST_F(compare_test, layouts_extend_the_smaller_image_on_white)
{
    // Side by side the widths add up, 100 + 80, and the height is the larger one, 70. A is centred
    // with (70 - 50) / 2 = 10 white rows on each side, so it fills rows 10 to 59 and B starts at
    // column 100.
    fill(base->output, pixel_type_rgb24, 100, 50, 10);
    fill(second->output, pixel_type_rgb24, 80, 70, 20);
    result->inputs[0] = second;
    ASSERT_EQ(compare(u"method 1"), 0);
    ASSERT_EQ(result->output.width, 180);
    ASSERT_EQ(result->output.height, 70);
    for (int32_t y : {0, 9, 60, 69})
        EXPECT_EQ(get(result->output, 50, y), 255) << y;
    EXPECT_EQ(get(result->output, 50, 10), 10);
    EXPECT_EQ(get(result->output, 50, 59), 10);
    EXPECT_EQ(get(result->output, 100, 0), 20);

    // Stacked, the heights add up, 50 + 70. B gets (100 - 80) / 2 = 10 white columns on each side
    // and fills rows 0 to 69; A starts at row 70.
    ASSERT_EQ(compare(u"method 2"), 0);
    ASSERT_EQ(result->output.width, 100);
    ASSERT_EQ(result->output.height, 120);
    EXPECT_EQ(get(result->output, 5, 0), 255) << "B centred in the lower rows";
    EXPECT_EQ(get(result->output, 10, 0), 20);
    EXPECT_EQ(get(result->output, 10, 70), 10);
}

TEST_F(compare_test, the_curtain_and_the_offset_differences)
{
    fill(base->output, pixel_type_rgb24, 400, 3, 100);
    fill(second->output, pixel_type_rgb24, 400, 3, 120);
    result->inputs[0] = second;
    // The split falls at 0.25 * 400 = 100: column 99 is the last of A and column 100 the first of
    // B.
    ASSERT_EQ(compare(u"method 0 curtain 0.25"), 0);
    EXPECT_EQ(get(result->output, 99, 1), 100);
    EXPECT_EQ(get(result->output, 100, 1), 120);
    // Differences are centred on 128: 128 + (100 - 120) = 108.
    ASSERT_EQ(compare(u"method 3 strength 1"), 0);
    EXPECT_EQ(get(result->output, 7, 1), 108);
    // The opposite order gives 128 + (120 - 100) = 148; swap 1 does not turn method 4 back into
    // method 3.
    ASSERT_EQ(compare(u"method 4 swap 1 strength 1"), 0);
    EXPECT_EQ(get(result->output, 7, 1), 148);
    fill(base->output, pixel_type_rgb24, 400, 3, 200);
    fill(second->output, pixel_type_rgb24, 400, 3, 50);
    // 128 + 150 = 278 is clamped to 255.
    ASSERT_EQ(compare(u"method 3 strength 1"), 0);
    EXPECT_EQ(get(result->output, 7, 1), 255);

    // Without image B, A is compared with itself.
    result->inputs[0] = nullptr;
    // Equal images give a difference of 0, so the result stays 128 whatever the strength.
    ASSERT_EQ(compare(u"method 3 strength 3"), 0);
    EXPECT_EQ(get(result->output, 0, 0), 128);
}

} // namespace
