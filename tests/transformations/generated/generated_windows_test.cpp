// The generated images' windows on the headless backend: Checkerboard's single-pixel warnings,
// Texture's Run button and Wave's refused typed width.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"

namespace
{

class generated_windows_test : public control_test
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
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 30, 20, 300));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    image *open(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }

    static std::string line_of(image *img) { return img->command_line ? utf16_to_utf8(img->command_line) : ""; }
};

TEST_F(generated_windows_test, checkerboard_refuses_a_single_pixel_side)
{
    image *made = open(u"checkerboard");
    ASSERT_NE(made, nullptr);
    // Cell size 1 (its slider at the left end), then one column.
    SendMessageW(made->window, slider_moved_message, 104, 0);
    SendMessageW(made->window, slider_released_message, 104, 0);
    EXPECT_EQ(take_boxes(), "");
    SendMessageW(made->window, slider_moved_message, 100, 0);
    EXPECT_EQ(take_boxes(), "Images must be more than a single pixel wide.\n");
    SendMessageW(made->window, slider_released_message, 100, 0);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_NE(line_of(made).find("ncols 2 nrows 8 cell_width 1 "), std::string::npos) << line_of(made);
    EXPECT_EQ(made->output.width, 2 * 1);
}

TEST_F(generated_windows_test, texture_run_button_takes_the_next_seed)
{
    image *made = open(u"texture");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->output.width, 1024);
    SendMessageW(made->window, WM_COMMAND, MAKEWPARAM(112, BN_CLICKED), 0);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_NE(line_of(made).find(" seed 1667098105 "), std::string::npos) << line_of(made);
}

TEST_F(generated_windows_test, wave_refuses_a_typed_width_and_restores_the_fields)
{
    image *made = open(u"wave");
    ASSERT_NE(made, nullptr);
    HWND width = GetDlgItem(made->window, 100), height = GetDlgItem(made->window, 101);
    SetWindowTextW(height, u"300");
    SetWindowTextW(width, u"1.5");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_NE(take_boxes().find("Bad width entry: 1.5"), std::string::npos);
    char16_t text[64];
    GetWindowTextW(width, text, 64);
    EXPECT_EQ(std::u16string(text), u"1024");
    GetWindowTextW(height, text, 64);
    EXPECT_EQ(std::u16string(text), u"512") << "all three fields revert";
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
