/*
 * Drives a range slider with simulated mouse input and checks its four values, the messages it
 * sends and the pixels it paints. A test creates a slider, sets the values in the order inner
 * start, inner end, outer start, outer end, then presses at a height that picks either the inner
 * or the outer handles. Values run from 0 to 10008, and an inner start greater than the inner end
 * means a range that wraps around the ends of the scale.
 */
#include <gtest/gtest.h>

#include "controls/range_slider.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int range_id = 12;

struct range_values
{
    int inner_start, inner_end, outer_start, outer_end;
    bool operator==(const range_values &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the values with it when a
// comparison fails, so it has to stay in the namespace of range_values.
void PrintTo(const range_values &r, std::ostream *os)
{
    *os << "inner " << r.inner_start << ".." << r.inner_end << " outer " << r.outer_start << ".." << r.outer_end;
}

class range_slider_test : public control_test
{
protected:
    static constexpr int width = 400;

    HWND make(int w = width)
    {
        HWND r = create_range_slider(10, 30, w, parent, range_id);
        EXPECT_NE(r, nullptr);
        pump();
        // Drops whatever was sent during creation, so that the next take_sent() holds only the
        // results of the test's own actions.
        take_sent();
        return r;
    }
    static range_values values(HWND r)
    {
        range_values v{};
        get_range_slider_values(r, &v.inner_start, &v.inner_end, &v.outer_start, &v.outer_end);
        return v;
    }
    // Integer division truncates: pixel 199 gives 199 * 10008 / 400 = 4978. The result fits only
    // sliders made with the default width.
    static int value_at(int x) { return x * 10008 / width; }
    // A press a quarter of the way down meets the inner handles; lower(), at three quarters, meets
    // the outer ones.
    static int upper(HWND r) { return get_range_slider_state(r)->font.large_button_size / 4; }
    static int lower(HWND r) { return 3 * get_range_slider_state(r)->font.large_button_size / 4; }
};

TEST_F(range_slider_test, inner_handle_carries_its_outer_partner_and_wraps_past_the_other)
{
    HWND r = make();
    set_range_slider_values(r, 4000, 6000, 2000, 8000, 0);
    press(r, get_range_slider_state(r)->x_inner_start, upper(r));
    EXPECT_EQ(GetCapture(), r);
    // The inner start moves by 4978 - 4000 = 978, and the outer start keeps its distance, going
    // from 2000 to 2978.
    const int v = value_at(199);
    drag(r, 199, upper(r));
    EXPECT_EQ(values(r), (range_values{v, 6000, 2000 + v - 4000, 8000}));

    // Past the inner end: a wrapped range with the outer limits pulled onto the inner ones.
    drag(r, 300, upper(r));
    EXPECT_EQ(values(r), (range_values{value_at(300), 6000, value_at(300), 6000}));
    release(r, 300, upper(r));
    const std::vector<sent_message> sent = take_sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], (sent_message{control_clicked_message, range_id, 0}));
    EXPECT_EQ(sent[1], (sent_message{slider_moved_message, range_id, 0}));
    EXPECT_EQ(sent[3], (sent_message{slider_moved_message, range_id, 0}));
    EXPECT_EQ(sent[4], (sent_message{slider_released_message, range_id, 0}));
}

TEST_F(range_slider_test, outer_handles_push_the_inner_ones_ahead)
{
    struct row
    {
        range_values start;
        int handle_x_of; // 2 outer start, 3 outer end
        int to_x;
        range_values expected;
    };
    const int a = value_at(300), b = value_at(200), c = value_at(50), d = value_at(350);
    // Pixel 300 is 7506, past both inner values but short of the outer end at 8000, so three
    // values meet there. In the wrapped row pixel 200 is 5004, past the inner end at 3000 but
    // short of the inner start at 7000.
    const row rows[] = {
        // Normal: the outer start pushes both inner handles, the outer end follows.
        {{4000, 6000, 2000, 8000}, 2, 300, {a, a, a, 8000}},
        // Wrapped: the outer end pushes the inner end.
        {{7000, 3000, 8000, 2000}, 3, 200, {7000, b, 8000, b}},
        // A single-point range counts as normal: moving an outer handle away moves only it.
        {{5000, 5000, 3000, 7000}, 2, 50, {5000, 5000, c, 7000}},
        {{5000, 5000, 3000, 7000}, 3, 350, {5000, 5000, 3000, d}},
    };
    for (const row &t : rows)
    {
        HWND r = make();
        set_range_slider_values(r, t.start.inner_start, t.start.inner_end, t.start.outer_start, t.start.outer_end, 0);
        const range_slider *s = get_range_slider_state(r);
        press(r, t.handle_x_of == 2 ? s->x_outer_start : s->x_outer_end, lower(r));
        // Confirms that the press took the intended handle, since otherwise the drag would test
        // something else.
        ASSERT_EQ(s->drag_handle, t.handle_x_of);
        drag(r, t.to_x, lower(r));
        release(r, t.to_x, lower(r));
        EXPECT_EQ(values(r), t.expected);
        DestroyWindow(r);
    }
}

TEST_F(range_slider_test, press_away_from_handles_grabs_nothing_and_double_click_restores)
{
    headless_use_virtual_clock(true);
    HWND r = make();
    set_range_slider_values(r, 4000, 6000, 2000, 8000, 0);
    // The second set of values differs from the first, so the double click can be seen to go back
    // to the first.
    set_range_slider_values(r, 1000, 2000, 500, 2500, 0);
    click(r, 300, upper(r));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{control_clicked_message, range_id, 0}}));
    // Lets enough time pass that the single click above can't pair with the next one as a double
    // click.
    headless_advance_clock(2000);
    click(r, 300, lower(r));
    click(r, 300, lower(r));
    EXPECT_EQ(values(r), (range_values{4000, 6000, 2000, 8000}));
    const std::vector<sent_message> sent = take_sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], (sent_message{slider_moved_message, range_id, 0}));
    EXPECT_EQ(sent.back(), (sent_message{slider_released_message, range_id, 0}));
}

TEST_F(range_slider_test, strip_shows_the_weight_in_grey_or_over_the_hues)
{
    HWND r = make();
    set_range_slider_values(r, 4000, 6000, 2000, 8000, 0);
    paint_all();
    const int h = get_range_slider_state(r)->font.button_size;
    const int y = h / 2 + 1;
    EXPECT_EQ(headless_get_pixel(r, width / 2, y), 0xFFFFFFu);
    EXPECT_EQ(headless_get_pixel(r, 20, y), 0x000000u);
    // One pixel covers about 25 positions, or some 3 steps of weight on a ramp 2000 wide, hence
    // the tolerance.
    const COLORREF ramp = headless_get_pixel(r, 120, y); // position 3010: halfway up the ramp
    EXPECT_NEAR((int)(ramp & 0xFF), 128, 3);
    EXPECT_EQ(headless_get_pixel(r, 10, 1), 0x808080u) << "background";

    // Wrapped through red in hue mode.
    set_range_slider_values(r, 9000, 1000, 9500, 500, 1);
    paint_all();
    // A COLORREF keeps red in its low byte. Position 0 lies beyond the outer end at 500 and has
    // full weight, while the middle, 5004, lies between the inner limits 1000 and 9000 and has
    // none.
    EXPECT_EQ(headless_get_pixel(r, 0, y), 0x0000FFu);
    EXPECT_EQ(headless_get_pixel(r, width / 2, y), 0x000000u);
}

TEST_F(range_slider_test, narrow_range_slider_never_divides_by_zero)
{
    for (int w : {0, 1, 2})
    {
        HWND r = make(w);
        set_range_slider_values(r, 4000, 6000, 2000, 8000, 1);
        paint_all();
        press(r, 0, upper(r));
        drag(r, 1, upper(r));
        release(r, 1, upper(r));
        // A division by a zero scale would trap under the sanitizer; the values stay on the scale.
        const range_values v = values(r);
        for (int value : {v.inner_start, v.inner_end, v.outer_start, v.outer_end})
        {
            EXPECT_GE(value, 0) << "width " << w;
            EXPECT_LE(value, 10008) << "width " << w;
        }
        DestroyWindow(r);
    }
}

} // namespace
