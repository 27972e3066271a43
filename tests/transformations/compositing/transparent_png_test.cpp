// Transparent PNG through its run entry: the checkerboard, the mask's weight both ways, the
// types it refuses, and its window's Save As.. without a mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/transformation_table.h"

namespace
{

// At 70 x 40 the image spans three of the board's 32-pixel squares across and two up, so the
// pattern can be checked in both directions.
class transparent_png_test : public run_entry_test
{
protected:
    transparent_png_test() : run_entry_test(u"transparent_png", u"Transparent PNG", 70, 40) {}

    // Fills the first mask slot with one value. It uses EXPECT because ASSERT macros need a
    // function returning void. Any type other than 8-bit gray is written as 16-bit samples.
    pixel_buffer &mask(uint32_t type, int value)
    {
        pixel_buffer &m = result->mask_slots[0]->mask_pixels;
        EXPECT_FALSE(alloc_pixel_buffer(&m, type, 70, 40, 72.0));
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 70; x++)
                type == pixel_type_gray8 ? void(m.rows[y][x] = uint8_t(value))
                                         : void(reinterpret_cast<uint16_t *>(m.rows[y])[x] = uint16_t(value));
        return m;
    }
};

} // namespace

TEST_F(transparent_png_test, without_a_mask_the_input_passes)
{
    input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(transparent_png_test, mask_weights_the_checkerboard)
{
    // A black mask shows the board: 182 at the bottom-left square, 202 right of it and above it.
    pixel_buffer &in = input(pixel_type_rgb24);
    mask(pixel_type_gray8, 0);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(px8(result->output, 0, 0)[0], 182);
    EXPECT_EQ(px8(result->output, 31, 31)[2], 182);
    EXPECT_EQ(px8(result->output, 32, 0)[1], 202);
    EXPECT_EQ(px8(result->output, 0, 32)[1], 202);
    EXPECT_EQ(px8(result->output, 32, 32)[1], 182);
    EXPECT_EQ(px8(result->output, 64, 0)[1], 182);

    // Half gray moves each sample about half way; white leaves it; invert swaps the two.
    const struct
    {
        int value;
        const char16_t *keys;
    } cases[] = {{128, u""}, {255, u""}, {0, u" invert 1"}, {255, u" invert 1"}};
    for (auto &c : cases)
    {
        mask(pixel_type_gray8, c.value);
        ASSERT_EQ(run(c.keys), 0);
        // w is the board's share: the mask's complement, or the mask itself when inverted. A mask
        // of 128 gives the board 127 / 255, and 255 gives it nothing.
        const int w = std::u16string(c.keys).empty() ? 255 - c.value : c.value;
        for (int32_t x : {5, 40})
        {
            // Columns 5 and 40 of row 3 lie in neighbouring squares, so both board levels are
            // mixed.
            const int s = px8(in, x, 3)[1], board = x < 32 ? 182 : 202;
            EXPECT_NEAR(px8(result->output, x, 3)[1], s + (board - s) * w / 255.0, 0.6) << c.value << " " << x;
        }
    }
}

TEST_F(transparent_png_test, sixteen_bit_images_use_the_wide_board)
{
    input(pixel_type_rgb48);
    mask(pixel_type_gray16, 65535);
    ASSERT_EQ(run(u" invert 1"), 0);
    // Inverted, a full mask shows only the board. Its levels are the 8-bit ones times 257: 182
    // gives 46774 and 202 gives 51914.
    EXPECT_EQ(px16(result->output, 0, 0)[0], 46774);
    EXPECT_EQ(px16(result->output, 40, 0)[2], 51914);
    // An 8-bit mask on a 16-bit image truncates: s + (c - s) * w / 255.
    pixel_buffer &in = input(pixel_type_gray16);
    mask(pixel_type_gray8, 100);
    ASSERT_EQ(run(u""), 0);
    const int s = px16(in, 1, 1)[0];
    // 155 is 255 - 100, the board's share under an 8-bit mask. The integer division drops the
    // fraction, so the exact value is expected here and not a near one.
    EXPECT_EQ(px16(result->output, 1, 1)[0], s + (46774 - s) * 155 / 255);
}

TEST_F(transparent_png_test, bilevel_works_as_gray_and_float_is_refused)
{
    // One-bit input can't hold the board's levels, so the result becomes 8-bit gray.
    input(pixel_type_bilevel);
    mask(pixel_type_gray8, 0);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(result->output.rows[0][0], 182);
    input(pixel_type_float_rgb);
    EXPECT_NE(run(u""), 0);
}

namespace
{

class transparent_png_window_test : public control_test
{
protected:
    image *photo = nullptr;
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 300.0));
    }
    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }
};

} // namespace

TEST_F(transparent_png_window_test, save_without_a_mask_says_so)
{
    ASSERT_EQ(open_entry_of(u"transparent_png")(photo, 0, nullptr), 0);
    // Unlike a stack, this result is made as a child of the photo, so it is found through its
    // parent.
    image *made = get_current_child(photo);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->window, nullptr);
    ASSERT_NE(GetDlgItem(made->window, 102), nullptr);
    // No mask has been set, so the button must end in the message and not go on to save.
    SendMessageW(made->window, WM_COMMAND, 102, (LPARAM)GetDlgItem(made->window, 102));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"No transparency mask specified");
    boxes.clear();
    SendMessageW(made->window, WM_COMMAND, IDCANCEL, 1);
}
