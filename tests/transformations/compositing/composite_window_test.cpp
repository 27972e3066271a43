// The Composite window on the headless backend: the alignment list sets the number of points,
// the point buttons move, turn and scale them, and the line reads back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

class composite_window_test : public control_test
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
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 41, 21, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    image *open_composite()
    {
        EXPECT_EQ(open_entry_of(u"composite")(photo, 0, nullptr), 0);
        image *made = photo->child_count > 0 ? photo->children[0] : nullptr;
        EXPECT_NE(made, nullptr);
        EXPECT_NE(made ? made->window : nullptr, nullptr);
        return made;
    }

    static double key_of(const image *img, const char16_t *key)
    {
        arg_list args;
        split_args(&args, img->command_line);
        double value = NAN;
        get_double_arg(args.count, args.tokens, key, &value);
        free_args(&args);
        return value;
    }
};

TEST_F(composite_window_test, the_alignment_list_sets_the_points_and_the_buttons_move_them)
{
    image *img = open_composite();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    const int counts[] = {0, 1, 2, 2, 3, 4, 3};
    for (int kind = 0; kind < 7; kind++)
    {
        SendMessageW(window, popup_list_changed_message, 108, kind);
        EXPECT_EQ(key_of(img, u"nalign"), counts[kind]) << kind;
    }
    // Two points: the arrows move both (no point selected), the rotation turns point 2.
    SendMessageW(window, popup_list_changed_message, 108, 2);
    const double iy1 = key_of(img, u"iy1"), ix2 = key_of(img, u"ix2");
    SendMessageW(window, image_bar_click_message, 111, 0); // up
    EXPECT_NEAR(key_of(img, u"iy1") - iy1, 1.0 / 20, 1e-4);
    SendMessageW(window, image_bar_click_message, 111, 3); // right
    EXPECT_NEAR(key_of(img, u"ix2") - ix2, 1.0 / 40, 1e-4);
    const double before_y2 = key_of(img, u"iy2") * 20;
    SendMessageW(window, image_bar_click_message, 112, 0); // counterclockwise about point 1
    const double turned = std::atan2(key_of(img, u"iy2") * 20 - key_of(img, u"iy1") * 20,
                                     key_of(img, u"ix2") * 40 - key_of(img, u"ix1") * 40);
    EXPECT_NEAR(turned, M_PI / 720, 2e-4);
    EXPECT_GT(key_of(img, u"iy2") * 20, before_y2);

    // The window's line reads back into the same line.
    const std::u16string line = img->command_line;
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    ASSERT_EQ(img->window, nullptr);
    arg_list args;
    split_args(&args, line.c_str());
    ASSERT_EQ(open_entry_of(u"composite")(img, args.count, args.tokens), 0);
    free_args(&args);
    ASSERT_NE(img->window, nullptr);
    SendMessageW(img->window, popup_list_changed_message, 103, 7);
    SendMessageW(img->window, popup_list_changed_message, 103, 0);
    EXPECT_EQ(std::u16string(img->command_line), line);
    SendMessageW(img->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(img->window, nullptr);
}

} // namespace
