// Precise Gaussian Blur through its run entry: the kernel's known weights, the old radius key,
// edges, the radius amount, the colour-only mode and a failed replay passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/transformation_entries.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

namespace
{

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

    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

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
    ASSERT_EQ(run(u" radius1 6", other), 0);
    EXPECT_FALSE(same_rows(result->output, other->output));
}

TEST_F(precise_gaussian_test, constant_stays_constant_and_no_radius_changes_nothing)
{
    pixel_buffer &in = input(pixel_type_gray16, 15, 9);
    for (int32_t y = 0; y < 9; y++)
        std::fill_n(reinterpret_cast<uint16_t *>(in.rows[y]), 15, uint16_t(40000));
    ASSERT_EQ(run(u" radius1 4"), 0);
    EXPECT_TRUE(same_rows(in, result->output));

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
    HWND dialog = GetActiveWindow();
    if (!dialog || *static_cast<bool *>(shown))
        return;
    *static_cast<bool *>(shown) = true;
    SendMessageW(dialog, WM_COMMAND, 103, (LPARAM)GetDlgItem(dialog, 103));
}
} // namespace

TEST_F(precise_gaussian_test, a_failed_replay_can_pass_its_input_through)
{
    // Float input is refused; the answer bypasses the image and the replay goes on.
    input(pixel_type_float_gray, 5, 4);
    bool shown = false;
    headless_set_idle_hook(bypass_and_continue, &shown);
    EXPECT_EQ(run(u" radius1 2"), 0);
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
