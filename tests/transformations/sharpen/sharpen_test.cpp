// Sharpen and Sharpen More through the run entry and export's sharpen_image: the neighbour
// means, the repeated edges, and the shared thresholds and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/transformations/sharpen/sharpening_fixture.h"
#include "transformations/sharpen/sharpen_core.h"

namespace
{

using sharpen_filter_test = sharpening_test;

} // namespace

// The dot's four neighbours average 100, so unlimited sharpening would give 2 x 200 - 100 = 300;
// the default limit stops it at 226, 26 above the sample. A pixel beside the dot has the mean (200
// + 3 x 100) / 4 = 125 and falls to 2 x 100 - 125 = 75, a drop of 25 that the limit lets through
// whole.
TEST_F(sharpen_filter_test, a_bright_dot_rises_within_its_limit_and_darkens_its_edge_neighbours)
{
    pixel_buffer &b = input(pixel_type_gray8, 5, 5);
    fill(b, 100);
    *px8(b, 2, 2) = 200;
    ASSERT_EQ(run(u"sharpen", u""), 0);
    EXPECT_EQ(*px8(result->output, 2, 2), 226);
    for (auto [x, y] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}})
        EXPECT_EQ(*px8(result->output, x, y), 75);
    // The diagonal pixels hold their level only because the default kernel leaves corners out of
    // the mean; with eight neighbours the dot would pull them down too. The corner (0, 0) covers
    // the repeated edge: its missing neighbours must count as 100, not as 0.
    for (auto [x, y] : {std::pair{1, 1}, {3, 3}, {1, 3}, {3, 1}, {0, 0}})
        EXPECT_EQ(*px8(result->output, x, y), 100);
    // The old threshold key: 25 levels of difference are below 26/255, 100 are not.
    ASSERT_EQ(run(u"sharpen", u" threshold 26"), 0);
    EXPECT_EQ(*px8(result->output, 2, 2), 226);
    EXPECT_EQ(*px8(result->output, 1, 2), 100);
}

TEST_F(sharpen_filter_test, unlimited_sharpen_is_the_laplacian_kernel_with_repeated_edges)
{
    // 2 I - (left + right + above + below) / 4, edges repeated, within the one level the
    // truncated mean costs; and with eight neighbours against their mean.
    for (int kernel : {0, 1})
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        {
            pixel_buffer &b = input(type, 17, 11);
            fill_pattern(&b, 11);
            const int channels = type == pixel_type_rgb48 ? 3 : 1;
            const int top = type == pixel_type_rgb48 ? 65535 : 255;
            // Thresholds of 0 and limits of 1 take both restraints out of play, so the plain
            // kernel formula can predict each sample.
            ASSERT_EQ(run(u"sharpen", u" kernel " + std::u16string(kernel ? u"1" : u"0") +
                                          u" thresholdb 0 thresholdw 0 maxovershoot 1 maxundershoot 1"),
                      0);
            int worst = 0;
            for (int32_t y = 0; y < b.height; y++)
                for (int32_t x = 0; x < b.width; x++)
                    for (int c = 0; c < channels; c++)
                    {
                        // Clamping the coordinates repeats the border: at x = 0 the left neighbour
                        // is the pixel itself.
                        auto at = [&](int dx, int dy)
                        {
                            return double(get(b, std::clamp(x + dx, 0, b.width - 1),
                                              std::clamp(y + dy, 0, b.height - 1), c));
                        };
                        double mean = kernel ? (at(-1, -1) + at(0, -1) + at(1, -1) + at(-1, 0) + at(1, 0) +
                                                at(-1, 1) + at(0, 1) + at(1, 1)) /
                                                   8
                                             : (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) / 4;
                        // The reference keeps the fraction of the mean, which is where the one
                        // level comes from: with a sample of 150 and a mean of 100.75 it expects
                        // 199, while a mean cut to 100 gives 200.
                        const double expected = std::clamp(std::round(2 * at(0, 0) - mean), 0.0, double(top));
                        worst = std::max(worst, std::abs(get(result->output, x, y, c) - int(expected)));
                    }
            // Only the largest deviation is checked, so a failure is reported once for each kernel
            // and type and not once for each sample.
            EXPECT_LE(worst, 1) << kernel << " " << type;
        }
}

TEST_F(sharpen_filter_test, export_sharpens_integer_buffers_and_refuses_float)
{
    pixel_buffer &b = input(pixel_type_rgb24, 12, 9);
    fill_pattern(&b, 5);
    ASSERT_EQ(run(u"sharpen", u" kernel 1 thresholdb 0 thresholdw 0 maxovershoot 0.2 maxundershoot 0.2"), 0);
    pixel_buffer out{};
    // The same kernel and limits as the line above, handed over directly; equal rows show that
    // export and the command agree.
    ASSERT_EQ(sharpen_image(&b, &out, 1, 0.2, 0.2, 0, 1.0, false), 0);
    EXPECT_TRUE(same_rows(out, result->output));
    free_pixel_buffer(&out);
    pixel_buffer float_input{};
    ASSERT_FALSE(alloc_pixel_buffer(&float_input, pixel_type_float_rgb, 4, 4, 72));
    EXPECT_EQ(sharpen_image(&float_input, &out, 0, 0.2, 0.2, 0, 1.0, false), 1);
    free_pixel_buffer(&float_input);
    input(pixel_type_float_gray, 3, 3);
    EXPECT_EQ(run(u"sharpen", u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
