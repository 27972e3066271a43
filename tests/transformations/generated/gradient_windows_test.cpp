// The gradient windows on the headless backend: the typed angle of the oval and sweep gradients
// with its checks, the Type popup of the linear gradient moving its end points, and the shared
// controls and Settings-menu entries of all three.
#include <string>
#include <utility>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/integer_field.h"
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

// Each window's own ids: the Settings-menu entries from menu ("Color Line", "Curve",
// "16-bit gradient", "Color", "Black & White"), the Cycle and Antialias fields, the colour line,
// the float curve editor and the start swatch.
TEST_F(gradient_windows_test, menu_entries_switch_the_source_depth_and_gray_mode)
{
    struct window_case
    {
        const char16_t *command;
        int menu, cycle, oversample, curve, start, colorline;
    } cases[] = {
        {u"linear_gradient", 200, 102, 103, 104, 105, 110},
        {u"oval_gradient", 205, 104, 105, 106, 107, 113},
        {u"sweep_gradient", 300, 101, 102, 103, 104, 110},
    };
    for (const window_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = open(c.command);
        ASSERT_NE(made, nullptr);
        HWND line = GetDlgItem(made->window, c.colorline), curve = GetDlgItem(made->window, c.curve);
        ASSERT_NE(curve, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(IsWindowVisible(line));
        EXPECT_FALSE(IsWindowVisible(curve));
        RECT before{}, after{};
        GetWindowRect(made->window, &before);
        // Curve: the swatches and the editor stand in for the colour line; the window grows.
        SendMessageW(made->window, WM_COMMAND, WPARAM(c.menu + 1), 0);
        EXPECT_FALSE(IsWindowVisible(line));
        EXPECT_TRUE(IsWindowVisible(curve));
        GetWindowRect(made->window, &after);
        EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
        EXPECT_NE(line_of(made).find(" iscurve 1 "), std::string::npos) << line_of(made);
        // A red start colour, then Black & White: every colour becomes the gray of its largest
        // component.
        SendMessageW(made->window, color_changed_message, WPARAM(c.start), 0x0000ff);
        EXPECT_NE(line_of(made).find(" startcolor ff "), std::string::npos) << line_of(made);
        SendMessageW(made->window, WM_COMMAND, WPARAM(c.menu + 4), 0);
        EXPECT_NE(line_of(made).find(" isgray 1 "), std::string::npos) << line_of(made);
        EXPECT_NE(line_of(made).find(" startcolor ffffff "), std::string::npos) << line_of(made);
        // 16-bit gradient: the RGB photo's output becomes RGB 16.
        SendMessageW(made->window, WM_COMMAND, WPARAM(c.menu + 2), 0);
        EXPECT_NE(line_of(made).find(" is16bit 1 "), std::string::npos) << line_of(made);
        EXPECT_EQ(made->output.type, pixel_type_rgb48);
        // Cycle and Antialias are typed fields of their own.
        SendMessageW(made->window, integer_changed_message, WPARAM(c.cycle), 3);
        SendMessageW(made->window, integer_changed_message, WPARAM(c.oversample), 2);
        EXPECT_NE(line_of(made).find(" cycle 3 oversample 2 "), std::string::npos) << line_of(made);
        // The curve's layout grows in height (up to 1000 pixels), the editor taking it all.
        const auto track = [&] {
            MINMAXINFO info{};
            SendMessageW(made->window, WM_GETMINMAXINFO, 0, LPARAM(&info));
            return std::pair{int(info.ptMinTrackSize.y), int(info.ptMaxTrackSize.y)};
        };
        EXPECT_EQ(track().second, track().first + 1000);
        RECT editor{};
        GetWindowRect(curve, &editor);
        SetWindowPos(made->window, nullptr, 0, 0, after.right - after.left, after.bottom - after.top + 200,
                     SWP_NOMOVE | SWP_NOZORDER);
        RECT taller{};
        GetWindowRect(curve, &taller);
        EXPECT_EQ(taller.bottom - taller.top, editor.bottom - editor.top + 200);
        // Color Line: back to the colour line and the first height, which stays.
        SendMessageW(made->window, WM_COMMAND, WPARAM(c.menu), 0);
        EXPECT_TRUE(IsWindowVisible(line));
        GetWindowRect(made->window, &after);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        EXPECT_EQ(track().second, track().first);
        EXPECT_EQ(track().first, before.bottom - before.top);
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    }
}

} // namespace
