// Denoise through its run entry: which neighbours take part, their weights at the threshold and
// twice it, one weight for the three channels of a colour pixel, and the settings that change
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/row_vectors_scope.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class denoise_test : public run_entry_test
{
protected:
    denoise_test() : run_entry_test(u"denoise", u"Denoise", 5, 5) {}

    // A 5 x 5 field of level 100 with the centre's four diagonal neighbours set and its row
    // and column at 255, which radius 1 must never read.
    void cross_and_diagonals(uint32_t type, const int (&diagonals)[4][3])
    {
        pixel_buffer &in = input(type);
        const int channels = type == pixel_type_rgb24 ? 3 : 1;
        for (int32_t y = 0; y < 5; y++)
            for (int32_t x = 0; x < 5; x++)
                for (int c = 0; c < channels; c++)
                    px8(in, x, y)[c] = (x == 2) != (y == 2) ? 255 : 100;
        const int32_t at[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
        for (int i = 0; i < 4; i++)
            for (int c = 0; c < channels; c++)
                px8(in, at[i][0], at[i][1])[c] = uint8_t(diagonals[i][c]);
    }
};

} // namespace

TEST_F(denoise_test, the_centre_takes_the_weighted_mean_of_its_diagonal_neighbours)
{
    struct weight_case
    {
        const char *why;
        uint32_t type;
        double strength;
        int diagonals[4][3]; // B, G, R; gray uses the first
        int expected[3];
    } const cases[] = {
        // Everything within reach: the plain mean of the four, rounded.
        {"all count", pixel_type_gray8, 1.0, {{90}, {101}, {110}, {120}}, {105}},
        // t = 0.1: 51 levels is 2t (weight 0), 25 is below t (weight 1).
        {"2t weighs 0", pixel_type_gray8, 0.1, {{151}, {125}, {100}, {100}}, {108}},
        // 38 levels: d = 0.149, weight 1 - 0.049 / 0.1.
        {"between t and 2t", pixel_type_gray8, 0.1, {{138}, {100}, {100}, {100}}, {106}},
        // Red alone 51 away is d = 0.2 / 3 for the pixel: weight 1 on every channel.
        {"colour mean difference",
         pixel_type_rgb24,
         0.1,
         {{100, 100, 151}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
         {100, 100, 113}},
        // No neighbour within 2t: the centre keeps its value.
        {"none near", pixel_type_gray8, 0.1, {{200}, {200}, {0}, {0}}, {100}},
    };
    for (const weight_case &c : cases)
    {
        cross_and_diagonals(c.type, c.diagonals);
        ASSERT_EQ(run(u" radius 1 strength " + std::u16string(c.strength == 1.0 ? u"1" : u"0.1")), 0) << c.why;
        ASSERT_EQ(result->output.type, c.type);
        for (int k = 0; k < (c.type == pixel_type_rgb24 ? 3 : 1); k++)
            EXPECT_EQ(px8(result->output, 2, 2)[k], c.expected[k]) << c.why << " channel " << k;
    }
}

TEST_F(denoise_test, settings_that_change_nothing_and_the_radius_range)
{
    for (const char16_t *keys : {u" radius 3 strength 0", u" radius -1 strength 0.2", u" radius 0 strength 0.2",
                                 u" radius 3 strength -0.1"})
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        {
            pixel_buffer &in = input(type, 31, 9);
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(in, result->output)) << type;
        }
    // A radius beyond the slider's 25 is read as 25.
    input(pixel_type_gray8, 64, 60);
    pixel_buffer widest{};
    ASSERT_EQ(run(u" radius 25 strength 0.25"), 0);
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &widest));
    ASSERT_EQ(run(u" radius 400 strength 0.25"), 0);
    EXPECT_TRUE(same_rows(widest, result->output));
    ASSERT_EQ(run(u" radius 24 strength 0.25"), 0);
    EXPECT_FALSE(same_rows(widest, result->output));
    free_pixel_buffer(&widest);
    // Floats are refused.
    input(pixel_type_float_gray);
    EXPECT_NE(run(u" radius 3 strength 0.1"), 0);
}

// The 8-bit vector form beside the plain loops, on noise whose differences fall on every part
// of the weight (full, falling, none), in rows that hold whole vector blocks and a remainder.
TEST_F(denoise_test, the_vector_form_gives_the_plain_loops_samples)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        pixel_buffer &in = input(type, 83, 9);
        uint32_t seed = 12345;
        const int32_t samples = type == pixel_type_rgb24 ? 3 * 83 : 83;
        for (int32_t y = 0; y < 9; y++)
            for (int32_t i = 0; i < samples; i++)
            {
                seed = seed * 1664525u + 1013904223u;
                in.rows[y][i] = uint8_t(seed % 53 == 0 ? seed >> 24 : 100 + i % 31 + (seed >> 27));
            }
        for (const char16_t *keys : {u" radius 1 strength 0.02", u" radius 3 strength 0.06", u" radius 7 strength 0.25",
                                     u" radius 3 strength 0.01"})
        {
            pixel_buffer plain{};
            {
                const row_vectors_scope narrow(0);
                ASSERT_EQ(run(keys), 0);
                ASSERT_FALSE(copy_pixel_buffer(&result->output, &plain));
            }
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(plain, result->output)) << type;
            free_pixel_buffer(&plain);
        }
    }
}
