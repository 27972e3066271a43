/*
 * Drives a colour line control with simulated clicks, drags and commands, then checks both its
 * state and the messages its parent receives. The fixture creates the control and keeps a pointer
 * to its live state, so a test acts on the window and reads the result directly. Messages pile up
 * until take_sent collects them, so a test must empty the queue before checking what one action
 * sends. User edits are expected to send one changed message, while lines and modes set from code
 * send none.
 */
#include <gtest/gtest.h>

#include "controls/colorline_control.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int line_id = 23;

class colorline_control_test : public control_test
{
protected:
    HWND c = nullptr;
    colorline_control *s = nullptr;
    int h = 0;

    void SetUp() override
    {
        control_test::SetUp();
        c = create_colorline_control(10, 10, 400, parent, line_id, 1);
        ASSERT_NE(c, nullptr);
        s = get_colorline_control_state(c);
        ASSERT_NE(s, nullptr);
        RECT r;
        GetClientRect(c, &r);
        h = r.bottom;
        pump();
        // Discards whatever was sent during creation, so each test starts with an empty queue.
        take_sent();
    }

    void click_with(int key, int x, int y)
    {
        // A second is longer than the usual double-click time, so successive clicks stay single
        // ones. The modifier key is held just around the click.
        headless_advance_clock(1000);
        if (key)
            with_key(key, true);
        click(c, x, y);
        if (key)
            with_key(key, false);
    }

    // Loads a line with a stop at each position, from 0 to 1 in rising order, each grey in
    // proportion: 0.5 gives 127. The default line is loaded first to fill the other fields, then
    // its stops are replaced by resetting the count.
    void set_stops(std::initializer_list<double> positions)
    {
        colorline_record l{};
        init_default_colorline(&l);
        l.count = 0;
        for (double p : positions)
        {
            l.position[l.count] = p;
            l.color[l.count][0] = l.color[l.count][1] = l.color[l.count][2] = (int)(p * 255);
            l.transition[l.count] = 3;
            l.path[l.count] = 5;
            l.count++;
        }
        set_colorline_in_control(c, &l);
    }

    static sent_message changed() { return {colorline_changed_message, line_id, 0}; }
};

TEST_F(colorline_control_test, shift_click_adds_stops_only_strictly_inside_and_below_256)
{
    // x0 and x0 + w are the two ends of the strip, where a click adds nothing; a quarter of the
    // way in, the count goes from 2 to 3.
    const int x0 = s->font.spacing, w = s->strip_width;
    const struct
    {
        int x;
        int count;
    } rows[] = {{x0, 2}, {x0 + w, 2}, {x0 + w / 4, 3}};
    for (const auto &r : rows)
    {
        click_with(VK_SHIFT, r.x, h / 8);
        EXPECT_EQ(s->line.count, r.count) << r.x;
        EXPECT_EQ(take_sent().size(), r.count == 3 ? 1u : 0u) << r.x;
    }
    // The new stop takes the line's colour where it was added.
    EXPECT_NEAR(s->line.color[1][0], 64, 2);
    EXPECT_NEAR(s->line.position[1], 0.25, 0.01);

    colorline_record full{};
    init_default_colorline(&full);
    full.count = 256;
    for (int i = 0; i < 256; ++i)
    {
        full.position[i] = i / 255.0;
        full.color[i][0] = full.color[i][1] = full.color[i][2] = i;
    }
    // 256 stops have 255 segments between them, so this loop ends one earlier than the one above.
    for (int i = 0; i < 255; ++i)
    {
        full.transition[i] = 3;
        full.path[i] = 5;
    }
    set_colorline_in_control(c, &full);
    click_with(VK_SHIFT, x0 + w / 3 + 1, h / 8);
    EXPECT_EQ(s->line.count, 256);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(colorline_control_test, ctrl_click_never_removes_an_end_and_drags_stop_short_of_neighbours)
{
    set_stops({0, 0.5, 1});
    click_with(VK_CONTROL, colorline_stop_x(s, 0), h / 8);
    click_with(VK_CONTROL, colorline_stop_x(s, 2), h / 8);
    EXPECT_EQ(s->line.count, 3);
    EXPECT_TRUE(take_sent().empty());

    headless_advance_clock(1000);
    press(c, colorline_stop_x(s, 1), h / 8);
    // Aims 30 pixels past the right neighbour. The stop is held one pixel short of it, and the
    // changed message goes out on release, not during the drag.
    drag(c, colorline_stop_x(s, 2) + 30, h / 8);
    EXPECT_TRUE(take_sent().empty());
    release(c, colorline_stop_x(s, 2) + 30, h / 8);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_EQ(colorline_stop_x(s, 1), colorline_stop_x(s, 2) - 1);

    click_with(VK_CONTROL, colorline_stop_x(s, 1), h / 8);
    EXPECT_EQ(s->line.count, 2);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
}

TEST_F(colorline_control_test, settings_commands_reorder_and_recolour_the_stops)
{
    SendMessageW(c, WM_COMMAND, colorline_reverse_command, 0);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_EQ(s->line.color[0][0], 255);
    EXPECT_EQ(s->line.color[1][0], 0);
    // Reversing swaps the colours while the end positions stay at 0 and 1 and the segment keeps
    // its transition and path.
    EXPECT_EQ(s->line.position[0], 0.0);
    EXPECT_EQ(s->line.position[1], 1.0);
    EXPECT_EQ(s->line.transition[0], 3);
    EXPECT_EQ(s->line.path[0], 5);

    // Equal luminance: evenly spaced.
    colorline_record l{};
    init_default_colorline(&l);
    l.count = 3;
    l.position[1] = 0.9;
    l.position[2] = 1;
    for (int i = 0; i < 3; ++i)
        l.color[i][0] = l.color[i][1] = l.color[i][2] = 100;
    // The default line has two stops and so one segment; the third stop adds segment 1, which has
    // to be filled in here.
    l.transition[1] = 3;
    l.path[1] = 5;
    set_colorline_in_control(c, &l);
    SendMessageW(c, WM_COMMAND, colorline_luminance_command, 0);
    // With three equal greys there is no luminance difference to space the stops by, so the middle
    // one moves from 0.9 to 0.5.
    EXPECT_DOUBLE_EQ(s->line.position[1], 0.5);

    l.color[1][0] = 200;
    l.color[1][1] = 50;
    l.color[1][2] = 10;
    set_colorline_in_control(c, &l);
    take_sent();
    set_colorline_gray_mode(c, 2);
    EXPECT_TRUE(take_sent().empty());
    // All three channels become 200, the largest component, and not the mean, which would be 86.
    EXPECT_EQ((std::vector<int>{s->line.color[1][0], s->line.color[1][1], s->line.color[1][2]}),
              (std::vector<int>{200, 200, 200}));

    // A probe size leaves the ruler alone; the ruler command toggles only the ruler.
    SendMessageW(c, WM_COMMAND, colorline_probe_command, 0);
    EXPECT_EQ(s->probe_size, 0);
    EXPECT_EQ(s->ruler, 0);
    SendMessageW(c, WM_COMMAND, colorline_ruler_command, 0);
    EXPECT_EQ(s->ruler, 1);
    EXPECT_EQ(s->probe_size, 0);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(colorline_control_test, a_double_click_opens_the_stop_picker_whose_colours_reach_the_stop)
{
    set_stops({0, 0.5, 1});
    take_sent();
    SendMessageW(c, WM_LBUTTONDBLCLK, 0, MAKELPARAM(colorline_stop_x(s, 1), h / 8));
    // Pickers are indexed by stop from 0, while their titles count from 1, so slot 1 holds "Color
    // 2".
    HWND picker = s->pickers[1];
    ASSERT_NE(picker, nullptr);
    char16_t title[32];
    GetWindowTextW(picker, title, 32);
    EXPECT_EQ(std::u16string(title), u"Color 2");

    // wParam is the stop's index and lParam a COLORREF with red in the low byte, so 0x123456 reads
    // as red 0x56, green 0x34, blue 0x12.
    SendMessageW(c, color_changed_message, 1, 0x00123456);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_EQ((std::vector<int>{s->line.color[1][0], s->line.color[1][1], s->line.color[1][2]}),
              (std::vector<int>{0x56, 0x34, 0x12}));

    // Closed by the user, the slot is free again and a double click opens a new picker.
    DestroyWindow(picker);
    EXPECT_EQ(s->pickers[1], nullptr);
    SendMessageW(c, WM_LBUTTONDBLCLK, 0, MAKELPARAM(colorline_stop_x(s, 1), h / 8));
    EXPECT_NE(s->pickers[1], nullptr);
    close_colorline_pickers(c);
    EXPECT_EQ(s->pickers[1], nullptr);
}

TEST_F(colorline_control_test, ruler_ticks_follow_the_width_table)
{
    // A 64-pixel ruler of height 16 has 17 ticks: full, quarter, five eighths, quarter, ...
    HDC screen = GetDC(c);
    HDC dc = CreateCompatibleDC(screen);
    // Six pixels wider than the ruler, so the tick at its right edge, x = 64, still fits on the
    // bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 70, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 70, 16};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    const RECT ruler = {0, 0, 64, 16};
    draw_colorline_ruler(dc, &ruler, 0, 0, 0, true);
    // Counts the black pixels in a column, which is the tick's height because the bitmap was
    // filled with white first. Ticks are 4 pixels apart: a quarter of 16 is 4, five eighths is 10,
    // and x = 2 lies between two ticks.
    auto tick = [&](int x)
    {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            n += GetPixel(dc, x, y) == 0;
        return n;
    };
    EXPECT_EQ(tick(0), 16);
    EXPECT_EQ(tick(4), 4);
    EXPECT_EQ(tick(8), 10);
    EXPECT_EQ(tick(16), 16);
    EXPECT_EQ(tick(2), 0);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(c, screen);
}

} // namespace
