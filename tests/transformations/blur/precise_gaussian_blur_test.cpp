// Precise Gaussian Blur through its run entry: the kernel's known weights, the old radius key,
// edges, the radius amount, the colour-only mode and a failed replay passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"
#include "image/color_models.h"
#include "image/strip_runner.h"

namespace
{

// Each test fills the output of source and replays a precise_gaussian_blur line into result, the
// image after it. Expected values are worked out by hand or, in the last test, by a plain
// reference blur.
class precise_gaussian_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Precise Gaussian Blur", 3);
    }

    // Each call allocates the same buffer, the output of source, anew, so a reference from an
    // earlier call then shows the new picture. The check is an EXPECT because gtest's ASSERT
    // macros need a function that returns void; a failure is recorded and the test runs on.
    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    // The rest is joined straight after the "0", so it has to begin with a space. The input is
    // source whatever the target, which lets two targets be compared on the same picture.
    uint8_t run(const std::u16string &rest, image *to = nullptr)
    {
        return run_line(run_entry_of(u"precise_gaussian_blur"), source, to ? to : result, u"precise_gaussian_blur 0" + rest);
    }
};

} // namespace

TEST_F(precise_gaussian_test, a_dot_takes_the_rounded_gaussian_weights)
{
    // Radius 1: extent 2, weights 255, 35 (one step), 5 (diagonal), 0 beyond; their sum is 415.
    input(pixel_type_gray8, 7, 7);
    *px8(source->output, 3, 3) = 255;
    ASSERT_EQ(run(u" radius1 1"), 0);
    // The integer division matches the blur's truncation: 65025 / 415 is 156.69 and gives 156, and
    // the side neighbour's 8925 / 415 is 21.51 and gives 21. Rounding to nearest would give 157
    // and 22 and fail here.
    EXPECT_EQ(*px8(result->output, 3, 3), 255 * 255 / 415);
    EXPECT_EQ(*px8(result->output, 2, 3), 35 * 255 / 415);
    EXPECT_EQ(*px8(result->output, 4, 4), 5 * 255 / 415);
    EXPECT_EQ(*px8(result->output, 5, 3), 0);
}

TEST_F(precise_gaussian_test, the_old_radius_key_is_twice_the_radius)
{
    input(pixel_type_rgb24, 20, 14);
    fill_pattern(&source->output);
    image *other = after(result, u"Other", 3);
    ASSERT_EQ(run(u" radius 6"), 0);
    ASSERT_EQ(run(u" radius1 3", other), 0);
    EXPECT_TRUE(same_rows(result->output, other->output));
    // The same number under the new key must differ; otherwise the check above would also pass if
    // the radius were ignored.
    ASSERT_EQ(run(u" radius1 6", other), 0);
    EXPECT_FALSE(same_rows(result->output, other->output));
}

TEST_F(precise_gaussian_test, constant_stays_constant_and_no_radius_changes_nothing)
{
    pixel_buffer &in = input(pixel_type_gray16, 15, 9);
    for (int32_t y = 0; y < 9; y++)
        std::fill_n(reinterpret_cast<uint16_t *>(in.rows[y]), 15, uint16_t(40000));
    // Near an edge part of the table falls outside the picture. The level holds there only if the
    // sum is divided by the weights of the taps inside; dividing by the whole table's sum would
    // darken the border.
    ASSERT_EQ(run(u" radius1 4"), 0);
    EXPECT_TRUE(same_rows(in, result->output));

    // A flat picture survives any blur, so the lines that must change nothing need a patterned
    // one. The second line keeps radius1 at 5 and brings the reach to zero through the radius
    // amount.
    fill_pattern(&in);
    for (const char16_t *line :
         {u" radius1 0",
          u" radius1 5 radius_amount v1 0 -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(in, result->output)) << std::string(line, line + 12);
    }
}

TEST_F(precise_gaussian_test, chroma_only_keeps_every_largest_channel)
{
    pixel_buffer &in = input(pixel_type_rgb24, 16, 12);
    fill_pattern(&in, 5);
    ASSERT_EQ(run(u" radius1 2 blurwhat 1"), 0);
    // Without this check an output equal to the input would pass the loop below, since it keeps
    // every largest channel too.
    EXPECT_FALSE(same_rows(in, result->output));
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 16; x++)
        {
            const uint8_t *a = px8(in, x, y), *b = px8(result->output, x, y);
            ASSERT_EQ(std::max({a[0], a[1], a[2]}), std::max({b[0], b[1], b[2]})) << x << "," << y;
        }
}

namespace
{
// Presses "Bypass and Continue" in the dialog that a failed replay shows.
void bypass_and_continue(void *shown)
{
    // The hook can run when no window is active, and it then does nothing. Once the flag is set it
    // does nothing either, so the button is pressed a single time.
    HWND dialog = GetActiveWindow();
    if (!dialog || *static_cast<bool *>(shown))
        return;
    *static_cast<bool *>(shown) = true;
    // For WM_COMMAND a wParam of 103 holds the control's id in its low word and 0, which is
    // BN_CLICKED, in its high word, just as a real click on the button sends it.
    SendMessageW(dialog, WM_COMMAND, 103, (LPARAM)GetDlgItem(dialog, 103));
}
} // namespace

TEST_F(precise_gaussian_test, a_failed_replay_can_pass_its_input_through)
{
    // Float input is refused; the answer bypasses the image and the replay goes on.
    input(pixel_type_float_gray, 5, 4);
    bool shown = false;
    // The hook has to be in place before the run, because the dialog is answered from inside it.
    headless_set_idle_hook(bypass_and_continue, &shown);
    EXPECT_EQ(run(u" radius1 2"), 0);
    // The hook holds the address of a local variable, so it is removed before the test ends.
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result->bypass_state, 1);
    EXPECT_EQ(result->failed, 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(precise_gaussian_test, a_blur_strength_of_zero_keeps_a_pixel_and_keeps_it_out_of_its_neighbours)
{
    // The dot of the weights test under a blur mask that is white but for one pixel.
    struct strength_case
    {
        int32_t masked_x;        // the one black mask pixel, on the dot's row
        int centre, left, right; // outputs at the dot and its two row neighbours
    } cases[] = {{3, 255, 0, 0}, {2, 255 * 255 / (415 - 35), 0, 35 * 255 / 415}};
    // With the dot itself masked, it keeps 255 and both neighbours stay 0, as it adds nothing to
    // them. With x = 2 masked, that pixel keeps its 0 and the dot's divisor loses its weight of
    // 35: 65025 / 380 gives 171. The right neighbour is two steps from the masked pixel, where the
    // weight is 0 anyway, so it stays at 8925 / 415, or 21.
    for (const strength_case &c : cases)
    {
        input(pixel_type_gray8, 7, 7);
        *px8(source->output, 3, 3) = 255;
        pixel_buffer &mask = result->mask_slots[2]->mask_pixels;
        ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 7, 7, 72.0));
        for (int32_t y = 0; y < 7; y++)
            std::memset(mask.rows[y], 255, 7);
        *px8(mask, c.masked_x, 3) = 0;
        ASSERT_EQ(run(u" radius1 1 same_mask 0"), 0);
        EXPECT_EQ(*px8(result->output, 3, 3), c.centre) << c.masked_x;
        EXPECT_EQ(*px8(result->output, 2, 3), c.left) << c.masked_x;
        EXPECT_EQ(*px8(result->output, 4, 3), c.right) << c.masked_x;
    }
}

namespace
{
// The blur by its definition: every tap of the rounded table that lies inside the image, 8-bit
// sums in integers and 16-bit ones in doubles, the quotient truncated; colour only keeps each
// pixel's largest channel.
std::u16string text_of(double v)
{
    char text[32];
    // Ten significant digits write 150 / 10008 as 0.01498800959 and keep a radius such as 100000
    // free of an exponent.
    std::snprintf(text, sizeof text, "%.10g", v);
    return std::u16string(text, text + std::strlen(text));
}

// T must match the sample type of both buffers, and out must already have the size of in. The two
// must be separate buffers, since later pixels still read the unblurred neighbours of earlier
// ones.
template<typename T>
void blur_by_definition(const pixel_buffer &in, pixel_buffer &out, int channels, double radius1, double reach,
                        bool colour_only)
{
    using sum_type = std::conditional_t<sizeof(T) == 1, int64_t, double>;
    // Adding 0.999999 before the cut rounds a fractional reach up and leaves a whole one alone:
    // 7.4 gives 8 and 2 gives 2. A reach of 0.6 gives 1, the smallest extent.
    const int32_t e = std::clamp(int32_t(reach + 0.999999), 1, 128), side = 2 * e + 1;
    std::vector<int64_t> table;
    for (int32_t j = -e; j <= e; j++)
        for (int32_t k = -e; k <= e; k++)
            table.push_back(std::lround(255.0 * std::exp(-2.0 * double(k * k + j * j) / (radius1 * radius1))));
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
        {
            sum_type weights = 0, sums[3] = {};
            for (int32_t j = -e; j <= e; j++)
                for (int32_t k = -e; k <= e; k++)
                {
                    // A tap outside the picture is left out of both the sums and the divisor. The
                    // centre tap is always inside with weight 255, so the divisor is never 0, even
                    // for a 1 x 1 picture.
                    if (y + j < 0 || y + j >= in.height || x + k < 0 || x + k >= in.width)
                        continue;
                    const int64_t w = table[size_t((j + e) * side + k + e)];
                    const T *p = reinterpret_cast<const T *>(in.rows[y + j]) + (x + k) * channels;
                    weights += sum_type(w);
                    for (int c = 0; c < channels; c++)
                        sums[c] += sum_type(w) * p[c];
                }
            const T *centre = reinterpret_cast<const T *>(in.rows[y]) + x * channels;
            T *o = reinterpret_cast<T *>(out.rows[y]) + x * channels;
            for (int c = 0; c < channels; c++)
                o[c] = T(sums[c] / weights);
            if (!colour_only || channels != 3)
                continue;
            // Samples lie blue first, hence the indices 2, 1, 0. The hue and chroma of the blurred
            // pixel are joined with mi, the largest channel of the input pixel, so mb goes unused.
            int xi, yi, mi, xb, yb, mb, r, g, b;
            if constexpr (sizeof(T) == 1)
            {
                convert_rgb8_to_hue_chroma_max(centre[2], centre[1], centre[0], &xi, &yi, &mi);
                convert_rgb8_to_hue_chroma_max(o[2], o[1], o[0], &xb, &yb, &mb);
                convert_hue_chroma_max_to_rgb8(xb, yb, mi, &r, &g, &b);
            }
            else
            {
                convert_rgb16_to_hue_chroma_max(centre[2], centre[1], centre[0], &xi, &yi, &mi);
                convert_rgb16_to_hue_chroma_max(o[2], o[1], o[0], &xb, &yb, &mb);
                convert_hue_chroma_max_to_rgb16(xb, yb, mi, &r, &g, &b);
            }
            o[0] = T(b), o[1] = T(g), o[2] = T(r);
        }
}
} // namespace

TEST_F(precise_gaussian_test, every_pixel_is_the_weighted_mean_of_the_table_at_any_thread_count)
{
    // Sizes narrower and shorter than the table, odd ones and wide ones; radii whose sums fit 32
    // bits and ones (a flat table over a wide reach) whose sums do not; the radius amount, which
    // changes the reach but not the width; colour only; all-white inputs at the largest sums.
    struct mean_case
    {
        uint32_t type;
        int32_t width, height;
        double radius1;
        int32_t radius_amount; // of 10008
        bool colour_only, white;
    } cases[] = {
        {pixel_type_gray8, 37, 23, 1, 10008, false, false},
        {pixel_type_gray8, 41, 9, 2, 10008, false, true},
        {pixel_type_rgb24, 37, 23, 2, 10008, false, false},
        {pixel_type_rgb24, 33, 12, 3.7, 10008, true, false},
        {pixel_type_rgb24, 5, 4, 2, 10008, false, false},
        {pixel_type_rgb24, 1, 1, 1, 10008, false, false},
        {pixel_type_rgb24, 11, 3, 0.3, 10008, false, false},
        {pixel_type_gray16, 29, 17, 2, 10008, false, false},
        {pixel_type_rgb48, 31, 11, 1.5, 10008, true, false},
        {pixel_type_rgb48, 26, 13, 2, 5004, false, false},
        {pixel_type_rgb48, 70, 5, 1000, 150, false, false},
        {pixel_type_rgb24, 70, 5, 1000, 150, false, false},
        {pixel_type_gray8, 210, 3, 100000, 5, false, false},
        {pixel_type_rgb24, 190, 2, 50040, 9, false, true}, // the largest sums that fit 32 bits
    };
    for (const mean_case &c : cases)
    {
        pixel_buffer &in = input(c.type, c.width, c.height);
        fill_pattern(&in, uint32_t(c.width));
        if (c.white)
            for (int32_t y = 0; y < c.height; y++)
                std::memset(in.rows[y], 255, size_t(in.row_bytes));
        const int channels = c.type == pixel_type_rgb24 || c.type == pixel_type_rgb48 ? 3 : 1;
        pixel_buffer expected{};
        ASSERT_FALSE(alloc_pixel_buffer(&expected, c.type, c.width, c.height, 72.0));
        // At radius1 1000 and amount 150 this is 29.98, an extent of 30. At 50040 and 9 it is 90:
        // a full table of 181 x 181 taps at 255 x 255 sums to 2,130,284,025, just below 2^31. At
        // 100000 and 5 the extent is 100, and 201 x 201 taps would pass 2^31.
        const double reach = 2.0 * c.radius1 * c.radius_amount / 10008;
        if (c.type == pixel_type_gray8 || c.type == pixel_type_rgb24)
            blur_by_definition<uint8_t>(in, expected, channels, c.radius1, reach, c.colour_only);
        else
            blur_by_definition<uint16_t>(in, expected, channels, c.radius1, reach, c.colour_only);
        const std::u16string line = u" radius1 " + text_of(c.radius1) + u" blurwhat " + (c.colour_only ? u"1" : u"0") +
                                    u" radius_amount v1 " + text_of(c.radius_amount / 10008.0) +
                                    u" -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033";
        // The reference is computed once per case, so equal rows at each count also prove that the
        // division into threads leaves no trace in the output.
        for (int32_t threads : {1, 3, 8})
        {
            set_processor_count(threads);
            ASSERT_EQ(run(line), 0);
            EXPECT_TRUE(same_rows(expected, result->output))
                << c.type << " " << c.width << "x" << c.height << " radius " << c.radius1 << " threads " << threads;
        }
        // Sets the count back to 0, so that the 8 of the last pass does not carry over into later
        // tests.
        set_processor_count(0);
        free_pixel_buffer(&expected);
    }
}
