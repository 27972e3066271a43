// The Palette tool window: its swatches and selectors, the strip switch, probe picks and the
// settings menu's commands.
#include "controls/palette_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/image_bar.h"
#include "display/palette.h"
#include "display/tool_windows.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

int tools_closed = 0;
// The path that choose_palette hands back; a test sets it before it sends the load command.
std::u16string chosen_file;

// Takes the place of the open-file dialog. It returns false, which stands for a file having been
// chosen, and copies at most size units, the terminator included in the count.
bool choose_palette(char16_t *buffer, size_t size, const char16_t *, const char16_t *, const char16_t *,
                    const char16_t *)
{
    std::char_traits<char16_t>::copy(buffer, chosen_file.c_str(), std::min(size, chosen_file.size() + 1));
    return false;
}

class palette_window_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        // The palette is global, so it is reset before the window opens and reads its colours. The
        // hook is also in place by then.
        reset_palette();
        tools_closed = 0;
        tool_frame_hooks.tool_closed = [] { tools_closed++; };
        open_palette_window();
        ASSERT_NE(palette_window, nullptr);
        pump();
    }
    void TearDown() override
    {
        // The window goes first, while the hook that its closing may call is still set. After that
        // the hooks, the dialogs, the palette and the session flag are put back, since they
        // outlive the test.
        if (palette_window)
            DestroyWindow(palette_window);
        tool_frame_hooks = {};
        settings_dialogs = {};
        reset_palette();
        session.show_palette = 0;
        control_test::TearDown();
    }
    static HWND child(int id) { return GetDlgItem(palette_window, id); }
    // Returns the three parts as one vector, so that a single comparison covers them and a failure
    // prints them together.
    static std::vector<int> color(int i)
    {
        int r = 0, g = 0, b = 0;
        get_palette_color(i, &r, &g, &b);
        return {r, g, b};
    }
};

} // namespace

TEST_F(palette_window_test, shows_every_colour_and_keeps_one_selector_down)
{
    for (int i = 0; i < palette_size; i++)
    {
        const color_swatch *s = get_color_swatch(child(palette_first_swatch_id + i));
        ASSERT_NE(s, nullptr) << i;
        const std::vector<int> c = color(i);
        EXPECT_EQ(s->color, uint32_t(RGB(c[0], c[1], c[2]))) << i;
        // Titles count from 1 while indexes count from 0: swatch 0 is "Palette Color 1".
        EXPECT_EQ(std::u16string(s->picker_title), utf8_to_utf16("Palette Color " + std::to_string(i + 1)));
        EXPECT_EQ(is_image_bar_button_down(child(palette_first_selector_id + i), 0), i == 0) << i;
    }
    // A click on another selector moves the selection; a click on the selected one keeps it.
    SendMessageW(palette_window, image_bar_click_message, palette_first_selector_id + 4, 0);
    EXPECT_EQ(selected_palette_swatch, 4);
    // The second click on the same selector must not release it, as a plain toggle would; one
    // selector always stays down.
    SendMessageW(palette_window, image_bar_click_message, palette_first_selector_id + 4, 0);
    EXPECT_EQ(selected_palette_swatch, 4);
    for (int i = 0; i < palette_size; i++)
        EXPECT_EQ(is_image_bar_button_down(child(palette_first_selector_id + i), 0), i == 4) << i;
    // Set from outside, the window shows the change.
    set_palette_color(9, 1, 2, 3);
    EXPECT_EQ(get_color_swatch(child(palette_first_swatch_id + 9))->color, uint32_t(RGB(1, 2, 3)));
}

TEST_F(palette_window_test, a_swatch_colour_and_a_probe_pick_change_the_palette_and_tell_the_listeners)
{
    HWND listener = make_top(0, 0, 10, 10);
    add_palette_listener(listener);
    // Messages from creating the windows are dropped, so the count below covers only the colour
    // change.
    test_state().log.clear();
    SendMessageW(palette_window, color_changed_message, palette_first_swatch_id + 6, LPARAM(RGB(10, 20, 30)));
    EXPECT_EQ(color(6), (std::vector<int>{10, 20, 30}));
    // Changing a swatch's colour also selects it. The probe pick below relies on this, since it
    // changes the selected swatch.
    EXPECT_EQ(selected_palette_swatch, 6);
    int told = 0;
    // The comparison adds 1 for a matching message and 0 for others.
    for (const logged_message &m : test_state().log)
        told += m.hwnd == listener && m.message == palette_changed_message;
    EXPECT_EQ(told, 1);

    // The probe's 16-bit averages become 8 bits with rounding.
    probe_event e{};
    // 16 bits map to 8 by dividing by 257: 65535 / 257 = 255, 32896 / 257 = 128, and 128 / 257 is
    // just under one half and rounds to 0.
    e.red = 65535;
    e.green = 32896; // 128.0
    e.blue = 128;    // 0.5 -> 0
    // The event travels as a pointer. SendMessageW returns only after the window has handled it,
    // so a local variable lives long enough.
    SendMessageW(palette_window, probe_down_message, WPARAM(&e), 0);
    EXPECT_EQ(color(6), (std::vector<int>{255, 128, 0}));
    // The listener is taken off the list before its window is destroyed, so no later change is
    // sent to a dead handle.
    remove_palette_listener(listener);
    DestroyWindow(listener);
}

TEST_F(palette_window_test, the_check_box_switches_the_strip_and_the_menu_resets_and_loads)
{
    EXPECT_EQ(session.show_palette, 0);
    // The command is sent without a click on the button, so the window itself must set the check
    // mark tested below.
    SendMessageW(palette_window, WM_COMMAND, palette_strip_check_id, 0);
    EXPECT_EQ(session.show_palette, 1);
    EXPECT_EQ(SendMessageW(child(palette_strip_check_id), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(palette_window, WM_COMMAND, palette_strip_check_id, 0);
    EXPECT_EQ(session.show_palette, 0);

    // A changed first colour and a moved selection make both effects of the reset visible.
    set_palette_color(0, 5, 5, 5);
    selected_palette_swatch = 3;
    SendMessageW(palette_window, WM_COMMAND, palette_reset_command, 0);
    EXPECT_EQ(color(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(selected_palette_swatch, 0);

    chosen_file = utf8_to_utf16(settings.file("mine.palette"));
    // The line names index 8 and then its red, green and blue: 7, 8, 9.
    write_bytes(settings.file("mine.palette"), "Palette 1.0\r\ncolor 8 7 8 9\r\nend\r\n");
    settings_dialogs.open_file_dialog = choose_palette;
    SendMessageW(palette_window, WM_COMMAND, palette_load_command, 0);
    EXPECT_EQ(color(8), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(get_color_swatch(child(palette_first_swatch_id + 8))->color, uint32_t(RGB(7, 8, 9)));
}

TEST_F(palette_window_test, closing_releases_the_tools_bar)
{
    SendMessageW(palette_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(palette_window, nullptr);
    EXPECT_EQ(tools_closed, 1);
}

TEST(palette_window_place, follows_the_mouse_and_stays_off_the_pane_edges)
{
    // The pane in client coordinates. Only the result is in screen coordinates, which the cases
    // place 1000 right and 2000 down.
    const RECT pane{100, 50, 900, 650};
    struct
    {
        POINT mouse;
        POINT expect; // screen = client + (1000, 2000); window 200 x 150, spacing 4
    } cases[] = {
        {{500, 300}, {1400, 2308}}, // centred below
        {{850, 300}, {1650, 2308}}, // near the right: left of the mouse
        {{150, 300}, {1150, 2308}}, // near the left: from the mouse
        {{500, 600}, {1400, 2442}}, // near the bottom: above
    };
    for (const auto &c : cases)
    {
        // First case: x = 1500 - 200 / 2 = 1400 and y = 2300 + 2 * 4 = 2308. At mouse x 850 a
        // centred window would reach 950, past the pane's 900, so its right edge goes to the
        // mouse: 1850 - 200 = 1650. At mouse y 600 it would end at 758, past 650, so it goes
        // above: 2600 - 8 - 150 = 2442.
        const POINT to = place_palette_window(c.mouse, POINT{c.mouse.x + 1000, c.mouse.y + 2000}, 200, 150, pane, 4);
        EXPECT_EQ(to.x, c.expect.x) << c.mouse.x << ", " << c.mouse.y;
        EXPECT_EQ(to.y, c.expect.y) << c.mouse.x << ", " << c.mouse.y;
    }
}
