// Split through its run entry: unknown pixels filled from the edge pixels of one class, the
// search that takes the first ring holding any, and the trimaps it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/pixel_math.h"
#include "tests/transformations/masks/matting_fixture.h"

namespace
{

class split_test : public matting_test
{
protected:
    image *trimap = nullptr;

    // A gray photo of distinct levels and an all-unknown trimap with a black pixel in the far
    // corner.
    void make_inputs(int32_t width, int32_t height, uint32_t type = pixel_type_gray8)
    {
        make_result(1);
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, 72.0));
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                set(photo->output, x, y, wide(photo->output) ? (x + 7 * y) * 300 : (x + 7 * y) % 256);
        trimap = solid(pixel_type_gray8, width, height, 128, u"Trimap");
        trimap->output.rows[height - 1][width - 1] = 0;
        result->inputs[0] = trimap;
    }

    void white_at(int32_t x, int32_t y) { trimap->output.rows[y][x] = 255; }
    int level(int32_t x, int32_t y) { return get(photo->output, x, y); }
};

} // namespace

TEST_F(split_test, a_pixel_beside_the_white_edge_weighs_its_neighbours_within_twice_the_distance)
{
    make_inputs(20, 20);
    white_at(5, 6);
    white_at(6, 6); // at sqrt 2 from (5, 5)
    white_at(2, 5); // at 3: outside the 5 x 5 window
    ASSERT_EQ(run(u"split 0 what 0"), 0);
    const double w = 1 - std::sqrt(2.0) / 2;
    EXPECT_EQ(get(result->output, 5, 5), round_to_int((level(5, 6) + w * level(6, 6)) / (1 + w)));
    EXPECT_EQ(get(result->output, 5, 6), level(5, 6)) << "known pixels keep the photo";
}

TEST_F(split_test, the_first_ring_holding_an_edge_pixel_decides_the_distance)
{
    make_inputs(24, 24);
    white_at(8, 8); // ring 3, at 3 sqrt 2
    white_at(9, 5); // ring 4, at 4: nearer, but not searched
    ASSERT_EQ(run(u"split 0 what 0"), 0);
    // With the distance 3 sqrt 2 both weigh 1; with 4 the first would weigh 1 - 3 sqrt 2 / 8.
    EXPECT_EQ(get(result->output, 5, 5), round_to_int((level(8, 8) + level(9, 5)) / 2.0));
    expect_same_at_every_thread_count(u"split 0 what 0");
}

TEST_F(split_test, the_black_image_fills_from_black_edges_and_16_bit_samples_stay_wide)
{
    make_inputs(12, 10, pixel_type_gray16);
    white_at(0, 0);
    trimap->output.rows[9][11] = 128;
    trimap->output.rows[5][6] = 0;
    ASSERT_EQ(run(u"split 0 what 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_EQ(get(result->output, 6, 4), level(6, 5));
}

// How fast such a band is passed over no test bounds: a busy machine would fail it.
TEST_F(split_test, an_unknown_band_without_an_edge_of_the_class_keeps_the_photo)
{
    make_inputs(600, 400);
    trimap->output.rows[0][0] = 255;
    trimap->output.rows[0][1] = 0; // the white pixel touches only black and unknown diagonally
    trimap->output.rows[1][0] = 0;
    ASSERT_EQ(run(u"split 0 what 0"), 0);
    EXPECT_TRUE(same_rows(photo->output, result->output));
}

TEST_F(split_test, trimaps_it_cannot_use_and_unknown_choices_are_refused)
{
    make_inputs(8, 6);
    result->inputs[0] = solid(pixel_type_gray16, 8, 6, 0, u"Wide");
    expect_stopped(run(u"split 0 what 0"), u"Trimap must be an 8-bit mask");
    result->inputs[0] = solid(pixel_type_gray8, 8, 7, 0, u"Tall");
    expect_stopped(run(u"split 0 what 0"), u"Trimap must be the same size as the input image");
    result->inputs[0] = solid(pixel_type_gray8, 8, 6, 0, u"Black");
    expect_stopped(run(u"split 0 what 1"), u"No white mask pixels in trimap");
    result->inputs[0] = nullptr;
    expect_stopped(run(u"split 0 what 0"), u"No trimap");
    result->inputs[0] = trimap;
    white_at(0, 0);
    EXPECT_EQ(run(u"split 0 what 2"), 1);
}
