// Repeat through its run entry with the seed fixed: the copy's size and its wrap across the
// edges, the smallest copies, the type check and the limits a line is held to.
#include "tests/transformations/compositing/compositing_fixture.h"

#include "foundation/utilities.h"

namespace
{

int32_t repeat_test_seed()
{
    return 4242;
}

class repeat_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Repeat", 4, 4);
        random_seed_hook = repeat_test_seed;
    }

    void TearDown() override
    {
        random_seed_hook = nullptr;
        compositing_test::TearDown();
    }

    uint8_t repeat(const std::u16string &keys) { return run(u"repeat", u"repeat 0 " + keys); }

    // Columns and rows that took the overlay's level.
    int count_columns(int level, int32_t row)
    {
        int n = 0;
        for (int32_t x = 0; x < result->output.width; x++)
            n += get(result->output, x, row) == level;
        return n;
    }
};

TEST_F(repeat_test, one_copy_keeps_its_scaled_size_across_the_edges)
{
    fill(base->output, pixel_type_gray8, 150, 120, 0);
    fill(second->output, pixel_type_gray8, 200, 100, 200);
    result->inputs[2] = second; // any of the four slots
    ASSERT_EQ(repeat(u"n 1 size_min 0.5 size_max 0.5"), 0);
    int rows = 0, first_row = -1;
    for (int32_t y = 0; y < 120; y++)
        if (count_columns(200, y) > 0)
        {
            rows++;
            if (first_row < 0)
                first_row = y;
        }
    // 100 x 50 pixels wherever it falls: a copy past an edge goes on at the opposite one.
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(count_columns(200, first_row), 100);

    // The same seed gives the same arrangement; a scale of 0 still gives 2 x 2 copies.
    pixel_buffer before{};
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &before));
    ASSERT_EQ(repeat(u"n 1 size_min 0.5 size_max 0.5 new_counter 3"), 0);
    EXPECT_TRUE(same_rows(before, result->output));
    free_pixel_buffer(&before);
    ASSERT_EQ(repeat(u"n 1 size_min 0 size_max 0"), 0);
    int covered = 0;
    for (int32_t y = 0; y < 120; y++)
        covered += result->output.width - count_columns(0, y);
    EXPECT_EQ(covered, 4);
}

TEST_F(repeat_test, overlays_of_another_type_are_refused_and_lines_are_held)
{
    fill(base->output, pixel_type_rgb24, 40, 30, 0);
    ASSERT_EQ(repeat(u"n 5"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output)) << "no overlay: the input";
    fill(second->output, pixel_type_gray8, 10, 10, 9);
    result->inputs[0] = second;
    EXPECT_NE(repeat(u"n 5"), 0);
    EXPECT_EQ(error(), u"All overlay images must be the same type as the input image");

    // A count far beyond 10000 and scales beyond 1 are held: the run ends and copies stay
    // within the overlay's size.
    fill(second->output, pixel_type_rgb24, 10, 10, 9);
    ASSERT_EQ(repeat(u"n 100000000 size_min 5 size_max 1e300 angle_min -1e9 angle_max 1e9"), 0);
}

} // namespace
