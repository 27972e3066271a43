// The gradient windows on the headless backend: the typed angle of the oval and sweep gradients
// with its checks, and the Type popup of the linear gradient moving its end points.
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

class gradient_windows_test : public control_test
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

    static std::u16string line_of(image *img) { return img->command_line ? img->command_line : u""; }
};

TEST_F(gradient_windows_test, typed_angles_are_checked_and_refusals_keep_the_angle)
{
    struct angle_case
    {
        const char16_t *command;
        int field;
        const char16_t *key; // the angle as the line writes 45 degrees
    } cases[] = {
        {u"oval_gradient", 110, u" angle 0.7854 "},
        {u"sweep_gradient", 107, u" angle 0.7854 "},
    };
    for (const angle_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = open(c.command);
        ASSERT_NE(made, nullptr);
        SetWindowTextW(GetDlgItem(made->window, c.field), u"40+5");
        SendMessageW(made->window, WM_TIMER, 200, 0);
        EXPECT_NE(line_of(made).find(c.key), std::u16string::npos) << utf16_to_utf8(line_of(made));
        SetWindowTextW(GetDlgItem(made->window, c.field), u"400");
        SendMessageW(made->window, WM_TIMER, 200, 0);
        EXPECT_EQ(take_boxes(), "Angle value out of range (-360.0 .. 360.0)\n");
        EXPECT_NE(line_of(made).find(c.key), std::u16string::npos);
        SetWindowTextW(GetDlgItem(made->window, c.field), u"north");
        // A refused angle does not stop OK.
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        EXPECT_EQ(take_boxes(), "Illegal angle value\n");
        EXPECT_EQ(made->window, nullptr);
    }
}

TEST_F(gradient_windows_test, linear_type_moves_the_end_points)
{
    image *made = open(u"linear_gradient");
    ASSERT_NE(made, nullptr);
    SendMessageW(made->window, popup_list_changed_message, 101, 0);
    EXPECT_NE(line_of(made).find(u" style 0 operation 1 lx0 0.0000 ly0 0.5000 lx1 1.0000 ly1 0.5000 "),
              std::u16string::npos)
        << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
