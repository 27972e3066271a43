// The selective colour pane on the headless backend: Shift-click adds a point, a drag moves the
// grabbed end and tells the parent on release, Ctrl-click removes, the wheel zooms, and the
// point menu's resets.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "display/palette.h"
#include "framework/probe.h"
#include "image/color_models.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/test_output.h"
#include "tests/controls/control_window_fixture.h"
#include "transformations/color/selective_color_pane.h"

namespace
{

constexpr int pane_test_id = 77;

class selective_color_pane_test : public control_test
{
protected:
    HWND pane = nullptr;
    std::unique_ptr<selective_color_settings> record = std::make_unique<selective_color_settings>();

    void SetUp() override
    {
        control_test::SetUp();
        init_selective_color_settings(record.get());
        pane = create_selective_color_pane(10, 10, u"Selective Color Correction", parent, pane_test_id, record.get());
        ASSERT_NE(pane, nullptr);
        pump();
        take_sent();
    }

    // How often the pane told its parent of a change of its points (lparam 0) or of the
    // selection alone (1) since the last call.
    int changes(LPARAM kind = 0)
    {
        int n = 0;
        for (const sent_message &m : take_sent())
            n += m.message == selective_color_changed_message && m.wparam == pane_test_id && m.lparam == kind;
        return n;
    }

    selective_color_settings &read()
    {
        get_selective_color_pane(pane, record.get());
        return *record;
    }

    void click_with(int key, POINT p)
    {
        headless_advance_clock(1000);
        with_key(key, true);
        click(pane, p.x, p.y);
        with_key(key, false);
    }
};

} // namespace

TEST_F(selective_color_pane_test, shift_click_adds_a_point_and_ctrl_click_removes_it)
{
    const POINT white = get_selective_point_position(pane, 0, 0), red = get_selective_point_position(pane, 1, 0);
    click_with(VK_SHIFT, {white.x, (white.y + red.y) / 2});
    EXPECT_EQ(changes(), 1);
    ASSERT_EQ(read().npts, 8);
    EXPECT_EQ(read().current, 7);
    EXPECT_EQ(read().points[7].source[0], 255) << "a point is stored at full brightness";
    EXPECT_GT(read().points[7].source[1], 64);

    click_with(VK_CONTROL, get_selective_point_position(pane, 7, 0));
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(read().npts, 7);
    EXPECT_EQ(read().current, -1);
}

TEST_F(selective_color_pane_test, a_drag_moves_the_target_and_tells_the_parent_on_release)
{
    const POINT red = get_selective_point_position(pane, 1, 0);
    const POINT yellow = get_selective_point_position(pane, 2, 0);
    headless_advance_clock(1000);
    click(pane, red.x, red.y); // selects
    EXPECT_EQ(read().current, 1);
    EXPECT_EQ(changes(1), 1) << "the selection alone";
    headless_advance_clock(1000);
    press(pane, red.x, red.y);
    drag(pane, (red.x + yellow.x) / 2, (red.y + yellow.y) / 2);
    EXPECT_EQ(changes(), 0) << "the parent hears of a drag only at its end";
    release(pane, (red.x + yellow.x) / 2, (red.y + yellow.y) / 2);
    EXPECT_EQ(changes(), 1);
    const selective_color_point &p = read().points[1];
    EXPECT_EQ(std::vector<int>(p.source, p.source + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(p.target[0], 255);
    EXPECT_GT(p.target[1], 64) << "orange, between red and yellow";
    EXPECT_EQ(p.target[2], 0);
}

TEST_F(selective_color_pane_test, the_mouse_wheel_zooms_around_the_selected_point)
{
    const POINT red = get_selective_point_position(pane, 1, 0);
    const POINT white = get_selective_point_position(pane, 0, 0);
    headless_advance_clock(1000);
    click(pane, red.x, red.y);
    SendMessageW(pane, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    const POINT zoomed_white = get_selective_point_position(pane, 0, 0);
    EXPECT_GT(std::abs(zoomed_white.y - red.y), std::abs(white.y - red.y)) << "the plane is larger";
    SendMessageW(pane, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), 0);
    EXPECT_EQ(get_selective_point_position(pane, 0, 0).y, white.y) << "zoom 1 shows the whole plane again";
    EXPECT_EQ(changes(), 0);
}

TEST_F(selective_color_pane_test, set_replaces_the_record_without_telling_the_parent)
{
    record->npts = 2;
    record->current = 5; // beyond the points: none
    record->points[1].target[1] = 128;
    set_selective_color_pane(pane, record.get());
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(read().npts, 2);
    EXPECT_EQ(read().current, -1);
    EXPECT_EQ(read().points[1].target[1], 128);
    EXPECT_EQ(get_selective_point_position(pane, 2, 0).x, -1);
}

// The palette strip and the probe add points; a black swatch gives white.
TEST_F(selective_color_pane_test, palette_swatches_and_the_probe_add_points)
{
    set_palette_color(0, 0, 0, 0);
    set_palette_color(10, 0, 100, 200);
    const RECT strip = get_selective_palette_rect(pane);
    ASSERT_GT(strip.right - strip.left, 22);
    RECT client{};
    GetClientRect(pane, &client);
    ASSERT_LE(strip.bottom, client.bottom) << "the strip lies inside the pane";
    const int s = (strip.bottom - strip.top) / 4, width = strip.right - strip.left;
    // The strip may lie below the test window's edge: the presses go to the pane itself.
    const auto press_at = [&](int x, WPARAM keys)
    {
        SendMessageW(pane, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, (strip.top + strip.bottom) / 2));
        SendMessageW(pane, WM_LBUTTONUP, keys, MAKELPARAM(x, (strip.top + strip.bottom) / 2));
    };
    press_at(strip.left + s + 2, 0);
    ASSERT_EQ(read().npts, 8);
    EXPECT_EQ(std::vector<int>(read().points[7].source, read().points[7].source + 3), (std::vector<int>{255, 255, 255}));
    // Shift on the last swatch recolours the selected point's target at full brightness.
    press_at(strip.left + width - s - 2, MK_SHIFT);
    ASSERT_EQ(read().npts, 8);
    EXPECT_EQ(std::vector<int>(read().points[7].target, read().points[7].target + 3), (std::vector<int>{0, 127, 255}));
    probe_event probed{};
    probed.red = 65535, probed.green = 32896;
    SendMessageW(pane, probe_down_message, WPARAM(&probed), 0);
    ASSERT_EQ(read().npts, 9);
    EXPECT_EQ(std::vector<int>(read().points[8].source, read().points[8].source + 3), (std::vector<int>{255, 128, 0}));
    EXPECT_EQ(read().current, 8);
    // The modified wheel shows the moved target.
    SendMessageW(GetDlgItem(pane, 104), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    UpdateWindow(pane);
    pump();
    EXPECT_FALSE(headless_save_png(pane, screenshot_path("selective_pane_modified.png").c_str(), true));
    reset_palette();
}

// Zoom buttons: in at no selection keeps the centre, the scroll bars come from zoom 2, and out
// to 1 centres on white again; "Show Affected Region" only with a selected point.
TEST_F(selective_color_pane_test, zoom_buttons_scroll_bars_and_the_affected_box)
{
    const POINT white = get_selective_point_position(pane, 0, 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pane, 110)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pane, 105))) << "no point selected";
    SendMessageW(pane, image_bar_click_message, 102, 0);
    EXPECT_EQ(get_selective_point_position(pane, 0, 0).x, white.x) << "the centre stays";
    EXPECT_EQ(get_selective_point_position(pane, 0, 0).y, white.y);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(pane, 110)) && IsWindowVisible(GetDlgItem(pane, 111)));
    SendMessageW(pane, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), LPARAM(GetDlgItem(pane, 110)));
    EXPECT_LT(get_selective_point_position(pane, 0, 0).x, white.x) << "the plot moved right of white";
    SendMessageW(pane, image_bar_click_message, 102, 1);
    EXPECT_EQ(get_selective_point_position(pane, 0, 0).x, white.x) << "zoom 1 centres on white";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pane, 110)));
    const POINT red = get_selective_point_position(pane, 1, 0);
    headless_advance_clock(1000);
    click(pane, red.x, red.y);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(pane, 105)));
}

// The drag modes: hue only keeps the end's saturation, saturation only its hue.
TEST_F(selective_color_pane_test, hue_only_and_saturation_only_drags)
{
    const POINT red = get_selective_point_position(pane, 1, 0), white = get_selective_point_position(pane, 0, 0);
    const POINT yellow = get_selective_point_position(pane, 2, 0);
    const POINT halfway_white{(red.x + white.x) / 2, (red.y + white.y) / 2};
    const POINT towards_yellow{(2 * red.x + yellow.x) / 3, (2 * red.y + yellow.y) / 3};
    struct
    {
        int mode;
        POINT to;
        bool saturated; // the target keeps full saturation (a channel at 0)
        bool red_hue;   // the target keeps red's hue (green = blue)
    } cases[] = {{1, halfway_white, true, true}, {2, towards_yellow, true, true}, {0, halfway_white, false, true}};
    for (const auto &c : cases)
    {
        set_selective_color_pane(pane, record.get());
        SendMessageW(pane, image_bar_click_message, 103, c.mode);
        headless_advance_clock(1000);
        click(pane, red.x, red.y);
        headless_advance_clock(1000);
        press(pane, red.x, red.y);
        drag(pane, c.to.x, c.to.y);
        release(pane, c.to.x, c.to.y);
        const int32_t *t = read().points[1].target;
        EXPECT_EQ(std::min({t[0], t[1], t[2]}) == 0, c.saturated) << c.mode << ": " << t[0] << " " << t[1] << " " << t[2];
        EXPECT_EQ(t[1] == t[2], c.red_hue) << c.mode << ": " << t[0] << " " << t[1] << " " << t[2];
        init_selective_color_settings(record.get());
    }
}

// Selecting and dragging move the markers by drawing them again in XOR: nothing is left to
// repaint, and what shows is what a full repaint draws.
TEST_F(selective_color_pane_test, markers_move_in_xor_without_repainting_the_wheel)
{
    const POINT red = get_selective_point_position(pane, 1, 0), yellow = get_selective_point_position(pane, 2, 0);
    const POINT to{(red.x + yellow.x) / 2, (red.y + yellow.y) / 2};
    RECT client{};
    GetClientRect(pane, &client);
    const auto pixels = [&]
    {
        std::vector<COLORREF> all;
        for (int y = 0; y < client.bottom; y += 2)
            for (int x = 0; x < client.right; x += 2)
                all.push_back(headless_get_pixel(pane, x, y));
        return all;
    };
    const auto repainted = [&]
    {
        InvalidateRect(pane, nullptr, FALSE);
        UpdateWindow(pane);
        pump();
        return pixels();
    };
    UpdateWindow(pane);
    pump();
    const std::vector<COLORREF> unselected = pixels();
    headless_advance_clock(1000);
    click(pane, red.x, red.y);
    ASSERT_EQ(read().current, 1);
    EXPECT_FALSE(GetUpdateRect(pane, nullptr, FALSE)) << "selecting repaints nothing";
    const std::vector<COLORREF> selected = pixels();
    EXPECT_NE(selected, unselected) << "the selected marker turned square";
    EXPECT_EQ(repainted(), selected);

    headless_advance_clock(1000);
    press(pane, red.x, red.y);
    drag(pane, to.x, to.y);
    EXPECT_FALSE(GetUpdateRect(pane, nullptr, FALSE)) << "a drag repaints nothing";
    const std::vector<COLORREF> dragged = pixels();
    EXPECT_NE(dragged, selected) << "the arrow follows the pointer";
    EXPECT_EQ(repainted(), dragged);
    release(pane, to.x, to.y);
    EXPECT_FALSE(GetUpdateRect(pane, nullptr, FALSE)) << "without the modified wheel the release repaints nothing";
}

// In the Selective Color window the pane leaves Settings, Help and the point's check boxes to
// the window and reads out the hue and saturation under the pointer, nothing off the hexagon;
// the readout is cleared when a drag ends.
TEST_F(selective_color_pane_test, the_window_pane_reads_out_hue_and_saturation)
{
    DestroyWindow(pane); // the mouse goes to the window pane alone
    HWND in_window = create_selective_color_pane(10, 10, u"Selective Color Correction", parent, 78, record.get(), true);
    ASSERT_NE(in_window, nullptr);
    pump();
    EXPECT_EQ(GetDlgItem(in_window, 100), nullptr) << "no Settings bar of its own";
    EXPECT_EQ(GetDlgItem(in_window, 101), nullptr) << "no Help bar of its own";
    HWND readout = GetDlgItem(parent, 112); // the window's own control
    ASSERT_NE(readout, nullptr);
    const auto read_out = [&](POINT p)
    {
        SendMessageW(in_window, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        char16_t text[64] = {};
        GetWindowTextW(readout, text, 64);
        return std::u16string(text);
    };
    // Hue and saturation in per cent; -1 for an empty readout.
    const auto hue_sat = [&](POINT p)
    {
        const std::string text = utf16_to_utf8(read_out(p));
        double hue = -1, sat = -1;
        if (!text.empty())
            EXPECT_EQ(std::sscanf(text.c_str(), "Hue: %lf%%, Sat: %lf%%", &hue, &sat), 2) << text;
        return std::pair<double, double>{hue, sat};
    };
    const POINT white = get_selective_point_position(in_window, 0, 0), red = get_selective_point_position(in_window, 1, 0);
    const POINT cyan = get_selective_point_position(in_window, 4, 0);
    EXPECT_LT(hue_sat(white).second, 1.0);
    const auto [red_hue, red_sat] = hue_sat(red);
    EXPECT_DOUBLE_EQ(red_sat, 100.0);
    EXPECT_TRUE(red_hue <= 0.1 || red_hue >= 99.9) << red_hue;
    const auto [cyan_hue, cyan_sat] = hue_sat({(white.x + cyan.x) / 2, (white.y + cyan.y) / 2});
    EXPECT_NEAR(cyan_hue, 50.0, 1.0);
    EXPECT_NEAR(cyan_sat, 50.0, 5.0);
    EXPECT_EQ(read_out({1, 1}), u"") << "off the plot";
    RECT client{};
    GetClientRect(in_window, &client);
    const POINT corner = get_selective_point_position(in_window, 1, 0);
    EXPECT_EQ(read_out({client.right - 2 * (client.right - corner.x) / 3, corner.y}), u"") << "off the hexagon";

    headless_advance_clock(1000);
    click(in_window, red.x, red.y);
    selective_color_settings selected{};
    get_selective_color_pane(in_window, &selected);
    ASSERT_EQ(selected.current, 1);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(in_window, 105))) << "the window's own check box serves";
    headless_advance_clock(1000);
    press(in_window, red.x, red.y);
    drag(in_window, (red.x + white.x) / 2, (red.y + white.y) / 2);
    EXPECT_NE(read_out({(red.x + white.x) / 2, (red.y + white.y) / 2}), u"");
    release(in_window, (red.x + white.x) / 2, (red.y + white.y) / 2);
    char16_t text[64] = {};
    GetWindowTextW(readout, text, 64);
    EXPECT_EQ(std::u16string(text), u"");
    DestroyWindow(in_window);
}
