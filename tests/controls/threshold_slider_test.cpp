/*
 * Drives two sliders with two handles each through simulated mouse and key input, then checks
 * their state, their pixels and the messages their parent receives. Each test makes a window, sets
 * its values, presses, drags and releases, and compares the list from take_sent with the exact
 * expected order. The sliders differ in ways the tests hold fast: the threshold handles may meet
 * and push each other along, while the dynamic range handles stay at least one apart, and the two
 * pack low and high into opposite words of the message.
 */
#include <gtest/gtest.h>

#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int threshold_id = 21;
constexpr int range_id = 22;

// Masking keeps a negative low word from spilling into the high one. The step through int32_t
// extends the sign to the full LPARAM when the top bit is set. For example, pack(150, 200) is 200
// * 65536 + 150 = 13107350.
LPARAM pack(int low_word, int high_word)
{
    return (LPARAM)(int32_t)(((uint32_t)(high_word & 0xFFFF) << 16) | (uint32_t)(low_word & 0xFFFF));
}

class threshold_slider_test : public control_test
{
protected:
    // Pumps and throws away what creation sent, so a test's first take_sent holds only messages
    // caused by its own input.
    HWND make_threshold(int w = 400)
    {
        HWND t = create_threshold_slider(10, 10, w, parent, threshold_id);
        EXPECT_NE(t, nullptr);
        pump();
        take_sent();
        return t;
    }
    // At the default width of 510 the plain 0 to 255 scale has 2 pixels per value, which keeps the
    // expected values whole: x 100 is value 50.
    HWND make_dynamic(int w = 510)
    {
        HWND d = create_dynamic_range_slider(10, 80, w, parent, range_id);
        EXPECT_NE(d, nullptr);
        pump();
        take_sent();
        return d;
    }
    static const threshold_slider *state(HWND t) { return get_threshold_slider_state(t); }
    // The width between the margins. It can be zero or negative in a very narrow window, so
    // value_at, which divides by it, is only for windows of normal width.
    static int usable(HWND t)
    {
        RECT rc;
        GetClientRect(t, &rc);
        return rc.right - 2 * state(t)->margin;
    }
    // Multiplies before dividing, so the integer division cuts off only once. With a margin of 10
    // and a client width of 400, x = 200 gives 190 * 10008 / 380 = 5004.
    static int value_at(HWND t, int x) { return (x - state(t)->margin) * 10008 / usable(t); }
    // Takes high first, and pack puts its first argument in the low word, so low travels in the
    // high word. The dynamic range tests pass low first instead.
    static sent_message threshold_moved(int high, int low)
    {
        return {slider_moved_message, threshold_id, pack(high, low)};
    }
};

TEST_F(threshold_slider_test, press_between_the_handles_grabs_nothing)
{
    HWND t = make_threshold();
    set_threshold_slider_values(t, 8000, 2000);
    // With 8000 and 2000 the midpoint is far from both handles. The press takes no capture, so the
    // drag and release that follow add no message and change no value; the parent hears only the
    // click.
    const int between = (state(t)->x_low + state(t)->x_high) / 2;
    press(t, between, 5);
    EXPECT_EQ(GetCapture(), nullptr);
    drag(t, between + 40, 5);
    release(t, between + 40, 5);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{control_clicked_message, threshold_id, 0}}));
    EXPECT_EQ(state(t)->high, 8000);
    EXPECT_EQ(state(t)->low, 2000);
}

TEST_F(threshold_slider_test, dragging_high_below_low_drags_low_along_and_low_travels_in_the_high_word)
{
    HWND t = make_threshold();
    set_threshold_slider_values(t, 8000, 2000);
    press(t, state(t)->x_high, 20);
    EXPECT_EQ(GetCapture(), t);
    EXPECT_EQ(headless_current_cursor(), LoadCursorW(nullptr, IDC_SIZEWE));
    // Worked out before the drag, because the drag moves x_low itself.
    const int x = state(t)->x_low - 30;
    drag(t, x, 20);
    const int v = value_at(t, x);
    EXPECT_EQ(state(t)->high, v);
    EXPECT_EQ(state(t)->low, v);
    EXPECT_EQ(state(t)->x_low, state(t)->x_high);
    release(t, x, 20);
    // The release repeats the last move before it sends the released message, hence two equal
    // moves after a single drag.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{control_clicked_message, threshold_id, 0},
                                                      threshold_moved(v, v),
                                                      threshold_moved(v, v),
                                                      {slider_released_message, threshold_id, pack(v, v)}}));

    // With equal values the word order can't be seen, so the second part uses values far apart and
    // looks at each word.
    set_threshold_slider_values(t, 9000, 1000);
    press(t, state(t)->x_low, 20);
    drag(t, state(t)->x_low + 20, 20);
    const std::vector<sent_message> sent = take_sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), threshold_moved(9000, value_at(t, state(t)->x_low)));
    EXPECT_EQ((uint32_t)sent.back().lparam >> 16, (uint32_t)state(t)->low) << "low in the high word";
    release(t, state(t)->x_low, 20);
}

TEST_F(threshold_slider_test, shift_drag_is_fine_and_double_click_restores_the_first_values)
{
    headless_use_virtual_clock(true);
    HWND t = make_threshold();
    // The first call supplies the values a double click returns to. The second one changes the
    // current values but must not replace those.
    set_threshold_slider_values(t, 6000, 2000);
    set_threshold_slider_values(t, 7000, 3000);
    press(t, state(t)->x_high, 20);
    const int start = state(t)->high;
    with_key(VK_SHIFT, true);
    // Moving by the whole usable width would be worth 10008 without Shift. With it the handle
    // moves 625, which is 10008 / 16 rounded down, so it ends at 7625, clear of the end of the
    // scale.
    drag(t, state(t)->x_high + usable(t), 20);
    EXPECT_EQ(state(t)->high, start + 625);
    with_key(VK_SHIFT, false);
    // Where this release leaves the handle doesn't matter: its messages are dropped, and the
    // double click sets both values.
    release(t, 0, 20);
    take_sent();

    // Puts time between the drag and the clicks, so the earlier press can't count as the first
    // half of a double click.
    headless_advance_clock(2000);
    click(t, 5, 5);
    click(t, 5, 5);
    EXPECT_EQ(state(t)->high, 6000);
    EXPECT_EQ(state(t)->low, 2000);
    const std::vector<sent_message> sent = take_sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), (sent_message{slider_released_message, threshold_id, pack(6000, 2000)}));
}

TEST_F(threshold_slider_test, ramp_runs_black_below_low_to_white_above_high)
{
    HWND t = make_threshold();
    // A quarter of the way along is about 2502, below low, and three quarters is about 7506, above
    // high. The middle is 5004, and 1004 / 2000 of 255 is 128. One pixel is worth about 3 grey
    // levels, which the tolerance of 4 covers.
    set_threshold_slider_values(t, 6000, 4000);
    paint_all();
    const int big = state(t)->font.button_size;
    const int y = 4 * big / 9 + 1;
    const int m = state(t)->margin;
    EXPECT_EQ(headless_get_pixel(t, m + usable(t) / 4, y), 0x000000u);
    EXPECT_EQ(headless_get_pixel(t, m + 3 * usable(t) / 4, y), 0xFFFFFFu);
    const COLORREF mid = headless_get_pixel(t, m + usable(t) / 2, y);
    EXPECT_NEAR((int)(mid & 0xFF), 128, 4);
    // Half a handle's width. Low is sampled to the right of its x and high to the left, so both
    // points lie between the two handle positions.
    const int half = 2 * big / 9 / 2;
    EXPECT_EQ(headless_get_pixel(t, state(t)->x_low + half, 7 * big / 9), 0xFFFFFFu) << "white low handle";
    EXPECT_EQ(headless_get_pixel(t, state(t)->x_high - half, 7 * big / 9), 0x000000u) << "black high handle";
}

TEST_F(threshold_slider_test, dynamic_range_drag_keeps_low_below_high_and_packs_high_in_the_high_word)
{
    HWND d = make_dynamic();
    // The two -1 stand for absent references and the last argument turns the extended scale on or
    // off.
    set_dynamic_range_slider_values(d, 50, 200, -1, -1, 0);
    const int y = get_dynamic_range_slider_state(d)->font.line_height + 2;
    press(d, 100, y);
    EXPECT_EQ(GetCapture(), d);
    EXPECT_TRUE(take_sent().empty()) << "no control_clicked_message";
    drag(d, 300, y);
    EXPECT_EQ(get_dynamic_range_slider_state(d)->low, 150);
    // x 450 would be value 225, past high, so low stops at 199, one below it.
    drag(d, 450, y);
    EXPECT_EQ(get_dynamic_range_slider_state(d)->low, 199);
    release(d, 450, y);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{dynamic_range_moved_message, range_id, pack(150, 200)},
                                                      {dynamic_range_moved_message, range_id, pack(199, 200)},
                                                      {dynamic_range_moved_message, range_id, pack(199, 200)},
                                                      {dynamic_range_released_message, range_id, pack(199, 200)}}));
}

TEST_F(threshold_slider_test, dynamic_range_shift_and_ctrl_clicks)
{
    HWND d = make_dynamic();
    const dynamic_range_slider *s = get_dynamic_range_slider_state(d);
    const int y = s->font.line_height + 2;

    // Shift in extended mode: 0 and 255, not the ends of the scale.
    set_dynamic_range_slider_values(d, 10, 300, -1, -1, 1);
    with_key(VK_SHIFT, true);
    click(d, 400, y);
    with_key(VK_SHIFT, false);
    EXPECT_EQ(s->low, 0);
    EXPECT_EQ(s->high, 255);
    // A click that sets both ends gives one move and one release, without the repeated move that
    // letting go of a grabbed handle sends.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{dynamic_range_moved_message, range_id, pack(0, 255)},
                                                      {dynamic_range_released_message, range_id, pack(0, 255)}}));

    // Ctrl without references: a plain click, which grabs the handle under it.
    set_dynamic_range_slider_values(d, 0, 255, -1, 80, 0);
    with_key(VK_CONTROL, true);
    press(d, 0, y);
    EXPECT_EQ(GetCapture(), d);
    EXPECT_TRUE(take_sent().empty());
    release(d, 0, y);
    take_sent();

    // Ctrl with both references: the references.
    set_dynamic_range_slider_values(d, 0, 255, 20, 230, 0);
    click(d, 255, y);
    with_key(VK_CONTROL, false);
    EXPECT_EQ(s->low, 20);
    EXPECT_EQ(s->high, 230);
    EXPECT_EQ(take_sent().size(), 2u);
}

TEST_F(threshold_slider_test, dynamic_range_extended_scale_puts_0_to_255_in_the_middle_half)
{
    // 512 makes each quarter a whole 128 pixels: 0 to 255 takes the middle 256, and values beyond
    // the ends are held at 0 and 512.
    HWND d = make_dynamic(512);
    set_dynamic_range_slider_values(d, 0, 255, -1, -1, 1);
    const dynamic_range_slider *s = get_dynamic_range_slider_state(d);
    EXPECT_EQ(get_dynamic_range_x(s, 0, 512), 128);
    EXPECT_EQ(get_dynamic_range_x(s, 255, 512), 384);
    EXPECT_EQ(get_dynamic_range_x(s, -128, 512), 0);
    EXPECT_EQ(get_dynamic_range_x(s, 383, 512), 512);
    EXPECT_EQ(get_dynamic_range_x(s, 1000, 512), 512);
    const int y = s->font.line_height + 2;
    press(d, 128, y);
    drag(d, 0, y);
    // 128 pixels to the left at 255 values per 256 pixels is -127.5, cut toward zero to -127.
    EXPECT_EQ(s->low, -127);
    release(d, 0, y);
    paint_all();
    // x 10 is about value -118, which lies between the handles now that low is -127, yet it stays
    // gray: the ramp belongs to 0 to 255 and not to the handles.
    EXPECT_EQ(headless_get_pixel(d, 10, 2), 0x808080u) << "no ramp outside the middle half";
    EXPECT_EQ(headless_get_pixel(d, 128, 2), 0x000000u);
    EXPECT_EQ(headless_get_pixel(d, 383, 2), 0xFFFFFFu);
}

TEST_F(threshold_slider_test, narrow_sliders_never_divide_by_zero)
{
    // Widths this small leave little or nothing between the margins. Pressing Shift in the middle
    // of the drag sends both controls through the fine drag as well.
    for (int w : {0, 1, 3})
    {
        HWND t = make_threshold(w);
        set_threshold_slider_values(t, 8000, 2000);
        HWND d = make_dynamic(w);
        paint_all();
        for (HWND h : {t, d})
        {
            press(h, 0, 3);
            drag(h, 2, 3);
            with_key(VK_SHIFT, true);
            drag(h, 5, 3);
            with_key(VK_SHIFT, false);
            release(h, 5, 3);
        }
        // A division by a zero scale would trap under the sanitizer; the values keep their order
        // and stay on their scales.
        const threshold_slider *ts = state(t);
        EXPECT_LE(ts->low, ts->high) << "width " << w;
        EXPECT_GE(ts->low, 0) << "width " << w;
        EXPECT_LE(ts->high, 10008) << "width " << w;
        const dynamic_range_slider *ds = get_dynamic_range_slider_state(d);
        EXPECT_LT(ds->low, ds->high) << "width " << w;
        DestroyWindow(t);
        DestroyWindow(d);
    }
}

} // namespace
