// The gradient windows on the headless backend: the typed angle of the oval and sweep gradients
// with its checks, and the Type popup of the linear gradient moving its end points.
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "tests/transformations/generated/generated_window_fixture.h"

namespace
{

using gradient_windows_test = generated_window_fixture;

TEST_F(gradient_windows_test, typed_angles_are_checked_and_refusals_keep_the_angle)
{
    struct angle_case
    {
        const char16_t *command;
        int field;
        const char *key; // the angle as the line writes 45 degrees
    } cases[] = {
        {u"oval_gradient", 110, " angle 0.7854 "},
        {u"sweep_gradient", 107, " angle 0.7854 "},
    };
    for (const angle_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = open(c.command);
        ASSERT_NE(made, nullptr);
        SetWindowTextW(GetDlgItem(made->window, c.field), u"40+5");
        SendMessageW(made->window, WM_TIMER, 200, 0);
        EXPECT_NE(line_of(made).find(c.key), std::string::npos) << line_of(made);
        SetWindowTextW(GetDlgItem(made->window, c.field), u"400");
        SendMessageW(made->window, WM_TIMER, 200, 0);
        EXPECT_EQ(take_boxes(), "Angle value out of range (-360.0 .. 360.0)\n");
        EXPECT_NE(line_of(made).find(c.key), std::string::npos);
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
    EXPECT_NE(line_of(made).find(" style 0 operation 1 lx0 0.0000 ly0 0.5000 lx1 1.0000 ly1 0.5000 "),
              std::string::npos)
        << line_of(made);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
