/*
 * Drives a slider window with injected mouse and key input and compares the messages it sends its
 * parent, the values it holds and the pixels it paints. The fixture's helpers repeat the mapping
 * between pixels and the value scale, so expected values follow the control's real margin and
 * width. Messages collect until take_sent hands them over, so a test that compares a whole list
 * relies on an earlier take_sent having emptied it.
 */
#include <gtest/gtest.h>

#include "controls/slider.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int slider_id = 7;

class slider_test : public control_test
{
protected:
    // The pump and the discarded take_sent clear what creation produced, so a test sees only its
    // own messages.
    HWND make_slider(int width = 300)
    {
        HWND s = create_slider(20, 20, width, parent, slider_id);
        EXPECT_NE(s, nullptr);
        pump();
        take_sent();
        return s;
    }

    static int margin(HWND s) { return get_slider_state(s)->margin; }
    static int usable(HWND s)
    {
        RECT rc;
        GetClientRect(s, &rc);
        return rc.right - 2 * margin(s);
    }
    // This and value_at both divide with truncation, so going from a value to a pixel and back can
    // land a little lower. Tests therefore compare with value_at of the pixel pressed.
    static int x_of(HWND s, int v) { return margin(s) + v * usable(s) / slider_scale; }
    static int value_at(HWND s, int x) { return (x - margin(s)) * slider_scale / usable(s); }
    static int height(HWND s) { return get_slider_state(s)->font.line_height; }

    static sent_message moved(int v1, int v2) { return {slider_moved_message, slider_id, pack(v1, v2)}; }
    static sent_message released(int v1, int v2) { return {slider_released_message, slider_id, pack(v1, v2)}; }
    static sent_message clicked() { return {control_clicked_message, 0, 0}; }
    // The first value goes into the low word and the second into the high word: 5004 and -1 give
    // 0xFFFF138C. The cast through int32_t extends the sign, so a single-thumb value is a negative
    // LPARAM in a 64-bit build too.
    static LPARAM pack(int v1, int v2)
    {
        return (LPARAM)(int32_t)(((uint32_t)(v2 & 0xFFFF) << 16) | (uint32_t)(v1 & 0xFFFF));
    }
};

TEST_F(slider_test, press_drag_and_release_report_values_with_0xffff_for_a_single_thumb)
{
    HWND s = make_slider();
    set_slider_values(s, 5004, -1);
    EXPECT_TRUE(take_sent().empty()) << "set calls do not notify";

    const int y = height(s) / 2;
    press(s, 100, y);
    const int v = value_at(s, 100);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), moved(v, -1)}));
    EXPECT_EQ(GetCapture(), s);
    EXPECT_LT(moved(v, -1).lparam, 0) << "the packed value is sign-extended";

    // Dragging outside the control holds the value at the end of the scale.
    drag(s, 1000, y);
    release(s, 1000, y);
    // The release updates the thumb once more before it reports, hence the second moved message
    // ahead of the released one.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{moved(10008, -1), moved(10008, -1), released(10008, -1)}));
    EXPECT_EQ(GetCapture(), nullptr);
    int v1 = 0, v2 = 0;
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, 10008);
    EXPECT_EQ(v2, -1);
    get_slider_values(s, nullptr, nullptr);
}

// Height decides which thumb is taken, and nearness does not: h / 2 belongs to the first, one
// pixel higher to the second. The second may also pass the first, as the click at 60 leaves it to
// the left of the one at 150.
TEST_F(slider_test, two_thumbs_take_the_upper_half_for_the_second_and_the_midline_for_the_first)
{
    HWND s = make_slider();
    set_slider_values(s, 2000, 8000);
    const int h = height(s);

    click(s, 150, h / 2); // exactly on the midline
    int v1 = 0, v2 = 0;
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, value_at(s, 150));
    EXPECT_EQ(v2, 8000);

    click(s, 60, h / 2 - 1);
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, value_at(s, 150));
    EXPECT_EQ(v2, value_at(s, 60));
    const std::vector<sent_message> sent = take_sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), released(v1, v2));
}

TEST_F(slider_test, ctrl_click_nudges_the_thumb_and_reports_only_on_release)
{
    HWND s = make_slider();
    set_slider_values(s, 5004, -1);
    const int x = get_slider_state(s)->x1;
    const int y = height(s) / 2;

    struct row
    {
        bool shift;
        int press_x;
        int expected_x;
    };
    // Each row starts from where the previous one left the thumb: x to x + 4, back to x, then one
    // pixel right and one back.
    const row rows[] = {
        {false, x, x + 4},  // on the thumb itself: to the right
        {false, 10, x},     // left of the thumb
        {true, 290, x + 1}, // with Shift one pixel
        {true, 0, x},
    };
    with_key(VK_CONTROL, true);
    for (const row &r : rows)
    {
        with_key(VK_SHIFT, r.shift);
        press(s, r.press_x, y);
        EXPECT_EQ(get_slider_state(s)->x1, r.expected_x);
        EXPECT_EQ(get_slider_state(s)->drag_thumb, 99);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()})) << "nothing but the click at the press";
        release(s, r.press_x, y);
        const int v = value_at(s, r.expected_x);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{moved(v, -1), released(v, -1)}));
    }
    with_key(VK_SHIFT, false);
    with_key(VK_CONTROL, false);
}

// Shift makes the drag relative: 625 units per usable width, counted from the point and value of
// the press and not from the last move. Half a width left of the press therefore gives the anchor
// minus 312, even though the thumb stood at plus 625 just before.
TEST_F(slider_test, shift_drag_moves_625_units_across_the_usable_width)
{
    HWND s = make_slider(400);
    set_slider_values(s, 1000, -1);
    const int y = height(s) / 2;
    const int start = x_of(s, 1000);
    press(s, start, y);
    const int anchor = get_slider_state(s)->value1;
    with_key(VK_SHIFT, true);
    drag(s, start + usable(s), y);
    EXPECT_EQ(get_slider_state(s)->value1, anchor + 625);
    drag(s, start - usable(s) / 2, y);
    EXPECT_EQ(get_slider_state(s)->value1, anchor - 312);
    // Releasing Shift continues from where the thumb is.
    with_key(VK_SHIFT, false);
    drag(s, start + 10, y);
    EXPECT_EQ(get_slider_state(s)->value1, value_at(s, start + 10));
    release(s, start + 10, y);
}

// The first set call fixes the values a double click restores; the later set to 100 and 200 does
// not replace them. The blocking argument of 1 holds until an ordinary set call, after which 3000
// and 7000 come back again.
TEST_F(slider_test, double_click_restores_the_first_values_unless_blocked)
{
    headless_use_virtual_clock(true);
    HWND s = make_slider();
    set_slider_values(s, 3000, 7000);
    set_slider_values(s, 100, 200);
    const int y = height(s) / 2;

    click(s, 250, y);
    click(s, 250, y);
    int v1 = 0, v2 = 0;
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, 3000);
    EXPECT_EQ(v2, 7000);
    const std::vector<sent_message> sent = take_sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], moved(3000, 7000));
    EXPECT_EQ(sent.back(), released(3000, 7000));

    // The jump keeps the next click from pairing with the last one as a double click.
    headless_advance_clock(2000);
    set_slider_values_ex(s, 100, 200, 1);
    click(s, 250, y);
    click(s, 250, y);
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, value_at(s, 250)) << "the blocked reset leaves what the clicks did";

    headless_advance_clock(2000);
    set_slider_values(s, 100, 200);
    click(s, 250, y);
    click(s, 250, y);
    get_slider_values(s, &v1, &v2);
    EXPECT_EQ(v1, 3000);
    EXPECT_EQ(v2, 7000);
}

TEST_F(slider_test, disabled_slider_shows_a_grey_scale_without_thumbs_and_takes_no_input)
{
    HWND s = make_slider();
    set_slider_values(s, 5004, -1);
    paint_all();
    const int h = height(s);
    const int x = get_slider_state(s)->x1;
    EXPECT_EQ(headless_get_pixel(s, x, 1), 0xFFFFFFu) << "white thumb";
    EXPECT_EQ(headless_get_pixel(s, x, h - 2), 0xFFFFFFu) << "one shape across the whole height";
    EXPECT_EQ(headless_get_pixel(s, margin(s) + 3, h / 2), 0x000000u) << "black scale";

    set_slider_disabled(s, 1);
    paint_all();
    int white = 0;
    for (int py = 0; py < h; py++)
        for (int px = 0; px < 300; px++)
            white += headless_get_pixel(s, px, py) == 0xFFFFFFu;
    EXPECT_EQ(white, 0) << "no thumbs";
    EXPECT_EQ(headless_get_pixel(s, margin(s) + 3, h / 2), 0x909090u);
    click(s, 40, h / 2);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(get_slider_state(s)->value1, 5004);

    set_slider_disabled(s, 0);
    set_slider_dark_thumb(s);
    paint_all();
    EXPECT_EQ(headless_get_pixel(s, x, 1), 0x000000u) << "dark thumb";
}

TEST_F(slider_test, two_thumb_slider_draws_a_white_upper_and_a_black_lower_thumb)
{
    HWND s = make_slider();
    set_slider_values(s, 2000, 8000);
    paint_all();
    const int h = height(s);
    EXPECT_EQ(headless_get_pixel(s, x_of(s, 8000), 1), 0xFFFFFFu);
    EXPECT_EQ(headless_get_pixel(s, x_of(s, 2000), h - 2), 0x000000u);
    EXPECT_EQ(headless_get_pixel(s, x_of(s, 2000), 1), 0x808080u);
}

// The usable width can be zero or negative here, so value_at, which divides by it, is not used.
// The test asks only that the value stays between 0 and 10008.
TEST_F(slider_test, slider_narrower_than_its_margins_still_works)
{
    for (int width : {0, 1, 4})
    {
        HWND s = make_slider(width);
        set_slider_values(s, 5004, -1);
        paint_all();
        click(s, 1, 2);
        with_key(VK_SHIFT, true);
        press(s, 0, 2);
        drag(s, 3, 2);
        release(s, 3, 2);
        with_key(VK_SHIFT, false);
        int v = -1;
        get_slider_values(s, &v, nullptr);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10008);
        DestroyWindow(s);
    }
}

TEST(slider_ticks, counts_and_insets_follow_the_usable_width)
{
    EXPECT_EQ(get_slider_tick_count(600), 128);
    EXPECT_EQ(get_slider_tick_count(300), 64);
    EXPECT_EQ(get_slider_tick_count(128), 32);
    EXPECT_EQ(get_slider_tick_count(127), 16);
    const int h = 48;
    struct row
    {
        int w, i, inset;
    };
    // Insets at height 48 are fractions of it: 3 is a sixteenth, 6 an eighth, 8 a sixth, 12 a
    // quarter and 16 a third. The same index ranks differently at other widths: 8 gives 6 at 512,
    // 3 at 256 and 0 at 128.
    const row rows[] = {
        {512, 0, 0},  {512, 16, 3}, {512, 8, 6},  {512, 24, 6}, {512, 4, 8},  {512, 2, 12}, {512, 1, 16},
        {256, 32, 0}, {256, 8, 3},  {256, 12, 6}, {256, 2, 12}, {256, 3, 16}, {128, 8, 0},  {128, 4, 6},
        {128, 2, 12}, {128, 5, 16}, {100, 4, 0},  {100, 2, 8},  {100, 1, 16},
    };
    for (const row &r : rows)
        EXPECT_EQ(get_slider_tick_inset(r.i, r.w, h), r.inset) << r.w << " " << r.i;
}

} // namespace
