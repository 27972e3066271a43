/*
 * Each test starts with a newly created control, acts on it with clicks, commands or scroll
 * messages, and then checks two results: the control's state struct and the list of messages its
 * parent received. Reading that list empties it, so an expectation covers only what happened since
 * the last read. The setter and the zoom and scroll steps must leave the list empty, while presses
 * on the plane and the reset command each report one packed colour.
 */
#include <gtest/gtest.h>

#include "controls/hs_select.h"
#include "controls/image_bar.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int hs_id = 61;

class hs_select_test : public control_test
{
protected:
    HWND c = nullptr;
    hs_select_state *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        c = create_hs_select(10, 10, u"Hue", parent, hs_id, 0, 0, 0);
        ASSERT_NE(c, nullptr);
        s = get_hs_select_state(c);
        ASSERT_NE(s, nullptr);
        pump();
        // Drops anything sent during creation, so that a test sees only the messages it causes
        // itself.
        take_sent();
    }

    static sent_message changed(LPARAM color) { return {hs_select_changed_message, hs_id, color}; }

    void zoom(bool in)
    {
        // Sends the message the zoom bar would send: wParam is the bar's id and lParam the button
        // index, 0 for in and 1 for out. The same indices are used for button_disabled below.
        SendMessageW(c, image_bar_click_message, hs_select_zoom_bar_id, in ? 0 : 1);
        pump();
    }
};

TEST_F(hs_select_test, presses_pick_full_brightness_colours_of_the_plane)
{
    const RECT p = s->plane_rect;
    // The plane is treated as square: half its width also serves as half its height.
    const int half = (p.right - p.left) / 2;
    const int cx = p.left + half;
    struct row
    {
        int x, y;
        LPARAM color;
    };
    const row rows[] = {
        {cx, p.top + half, 0xFFFFFF},     // the centre: white
        {cx, p.top, 0x0000FF},            // top centre: red
        {cx, p.top + 2 * half, 0xFFFF00}, // bottom centre: cyan
    };
    for (const row &r : rows)
    {
        // Puts a second between clicks, longer than the usual Windows double-click time of 500 ms.
        headless_advance_clock(1000);
        click(c, r.x, r.y);
        EXPECT_EQ(take_sent(), std::vector<sent_message>{changed(r.color)}) << r.x << "," << r.y;
    }

    // A grey corner gives the nearest edge colour, never grey.
    headless_advance_clock(1000);
    click(c, p.left, p.top);
    const std::vector<sent_message> corner = take_sent();
    ASSERT_EQ(corner.size(), 1u);
    // The colour is packed like a COLORREF, with red in the low byte, then green, then blue.
    const int r = (int)(corner[0].lparam & 0xFF), g = (int)(corner[0].lparam >> 8 & 0xFF),
              b = (int)(corner[0].lparam >> 16 & 0xFF);
    // Full brightness means that the largest channel is 255. The unequal channels checked next
    // rule out white, which would also pass this line.
    EXPECT_EQ(std::max(r, std::max(g, b)), 255);
    EXPECT_FALSE(r == g && g == b);

    // Beyond the clip margin only the probe is taken.
    headless_advance_clock(1000);
    // The press lands at twice the margin past the right edge. With a spacing of 9 the margin is
    // 6, so the press is 12 pixels out.
    click(c, p.right + 2 * std::max(2, 2 * s->font.spacing / 3), p.top + half);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(hs_select_test, setting_a_colour_scales_it_to_full_brightness_silently)
{
    struct row
    {
        int r, g, b;
        int full[3];
    };
    // The largest channel becomes 255 and the others grow by the same ratio, rounded down: 64 *
    // 255 / 128 gives 127 and 10 * 255 / 40 gives 63. Black has no channel to scale by and becomes
    // white.
    const row rows[] = {{0, 0, 0, {255, 255, 255}}, {128, 64, 0, {255, 127, 0}}, {10, 20, 40, {63, 127, 255}}};
    for (const row &r : rows)
    {
        set_hs_select_color(c, r.r, r.g, r.b);
        EXPECT_EQ(s->color[0], r.full[0]);
        EXPECT_EQ(s->color[1], r.full[1]);
        EXPECT_EQ(s->color[2], r.full[2]);
    }
    pump();
    EXPECT_TRUE(take_sent().empty());

    // Unlike the setter, the reset reports its colour, so it has to come after the check that
    // nothing was sent.
    SendMessageW(c, WM_COMMAND, hs_select_reset_command, 0);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed(0xFFFFFF)});
}

TEST_F(hs_select_test, zoom_steps_within_one_to_four_and_centres_on_the_colour)
{
    set_hs_select_color(c, 255, 0, 0);
    zoom(false);
    EXPECT_EQ(s->zoom, 1) << "nothing below 1";
    EXPECT_FALSE(IsWindowVisible(s->hscroll));
    EXPECT_TRUE(get_image_bar(s->zoom_bar)->button_disabled[1]);

    zoom(true);
    EXPECT_EQ(s->zoom, 2);
    EXPECT_EQ(s->scroll_x, 0);
    EXPECT_EQ(s->scroll_y, 255) << "centred on red";
    EXPECT_TRUE(IsWindowVisible(s->hscroll));
    EXPECT_TRUE(IsWindowVisible(s->vscroll));
    // Scroll bar positions grow downward while the plane's y grows upward, so the position is the
    // negated scroll_y.
    EXPECT_EQ(GetScrollPos(s->vscroll, SB_CTL), -255);
    // Three more steps from zoom 2 go past the limit, so at least one of them must change nothing.
    zoom(true);
    zoom(true);
    zoom(true);
    EXPECT_EQ(s->zoom, 4) << "nothing above 4";
    EXPECT_TRUE(get_image_bar(s->zoom_bar)->button_disabled[0]);

    // A line step moves 32 / zoom units.
    SendMessageW(c, WM_HSCROLL, SB_LINEDOWN, (LPARAM)s->hscroll);
    // At zoom 4 a line step is 32 / 4 = 8, added to the 0 that centring on red left here.
    EXPECT_EQ(s->scroll_x, 8);

    zoom(false);
    zoom(false);
    zoom(false);
    EXPECT_EQ(s->zoom, 1);
    // At zoom 1 the whole plane is in view, so both offsets return to 0, including the 8 just
    // scrolled.
    EXPECT_EQ(s->scroll_x, 0);
    EXPECT_EQ(s->scroll_y, 0);
    EXPECT_FALSE(IsWindowVisible(s->vscroll));
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(hs_select_test, the_plane_shows_the_hexagon_on_dark_grey)
{
    paint_all();
    const RECT p = s->plane_rect;
    const int half = (p.right - p.left) / 2;
    EXPECT_EQ(headless_get_pixel(c, p.left + 1, p.top + 1), 0x404040u) << "outside the hexagon";
    const COLORREF top = headless_get_pixel(c, p.left + half, p.top + 1);
    EXPECT_EQ(top & 0xFF, 0xFFu) << "red at the top";
    // The sample lies one pixel below the top, so a little green is allowed.
    EXPECT_LT(top >> 8 & 0xFF, 0x10u);
    // Just above the marker, which stands on the centre for white.
    const COLORREF near_centre = headless_get_pixel(c, p.left + half, p.top + half - s->font.text_height / 4 - 4);
    EXPECT_EQ(near_centre & 0xFF, 0xFFu) << "nearly white near the centre";
    // Blue may fall slightly short of 255 because the sample lies off the centre, towards red.
    EXPECT_GE(near_centre >> 16 & 0xFF, 0xD0u);
    EXPECT_NE(headless_get_pixel(c, p.left + half, p.top + half), near_centre) << "the marker";
}

} // namespace
