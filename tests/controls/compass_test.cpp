/*
 * Drives one compass control through its edit field, through set_compass_angle and with the mouse,
 * then checks the messages sent to the parent, the stored angle, the shown text and the painted
 * needle. Three scales meet here: the field shows degrees counted counter-clockwise from the
 * right, s->angle is in radians and is negative upwards, and messages carry units of which 10008
 * make a full turn. A typed angle d is reported as -2502 - 27.8 x d. The clock is virtual, so the
 * delay before typed text is applied passes only when a test advances it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/compass.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int compass_id = 41;
constexpr int size = 120;

class compass_test : public control_test
{
protected:
    HWND c = nullptr;
    compass *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // Must come before any typing, or the text delay would run on real time.
        headless_use_virtual_clock(true);
        c = create_compass_control(10, 10, size, size, parent, compass_id);
        ASSERT_NE(c, nullptr);
        s = get_compass_state(c);
        ASSERT_NE(s, nullptr);
        pump();
        // Drops whatever was logged while the control was created, so each test compares only its
        // own messages.
        take_sent();
    }

    std::u16string text() const
    {
        char16_t buffer[64] = {};
        GetWindowTextW(s->edit, buffer, 64);
        return buffer;
    }

    // Selects the old text first so that typing replaces it, then moves the clock one tick past
    // the delay and pumps, so the text has been applied or refused on return.
    void type(const char16_t *t)
    {
        SetFocus(s->edit);
        SendMessageW(s->edit, EM_SETSEL, 0, -1);
        pump();
        headless_type_text(t);
        pump();
        headless_advance_clock((uint32_t)preferences.text_delay + 1);
        pump();
    }

    // The expected messages carry the control's id in wparam and the units in lparam.
    static sent_message dragged(int u) { return {compass_dragged_message, compass_id, u}; }
    static sent_message changed(int u) { return {compass_changed_message, compass_id, u}; }
};

TEST_F(compass_test, typed_angles_apply_after_the_delay_and_bad_text_is_reported)
{
    EXPECT_EQ(text(), u"0");
    type(u"90");
    // 90 degrees: -2502 - 27.8 x 90 = -5004.
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed(-5004)});
    EXPECT_NEAR(s->angle, -1.5707963267948966, 1e-12) << "the needle points up";
    EXPECT_EQ(s->text_pending, 0);

    // The field accepts arithmetic: 45 x 2 + 90 is 180 degrees, reported as -2502 - 5004 = -7506.
    type(u"45*2+90");
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed(-7506)});

    type(u"abc");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Illegal angle: abc");
    // TearDown fails on any box left in the list, so an expected one has to be removed.
    boxes.clear();
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(text(), u"180") << "the unchanged angle is shown again";

    // Setting the angle rewrites the text and reports nothing, nor starts the delay.
    set_compass_angle(c, 5004);
    pump();
    EXPECT_EQ(text(), u"90");
    EXPECT_EQ(s->text_pending, 0);
    // Backwards through the same formula: (-2502 - 1000) / 27.8 = -125.97 degrees.
    set_compass_angle(c, 1000);
    EXPECT_EQ(text(), u"-125.97");
    // A delay started by mistake would run out here and show up as a message.
    headless_advance_clock((uint32_t)preferences.text_delay + 1);
    pump();
    EXPECT_TRUE(take_sent().empty());
}

// Enter typed into the field takes the angle and then reaches the window, which answers it as
// OK; a refused angle stops it with the message, the window left open to mend it.
TEST_F(compass_test, enter_takes_the_typed_angle_before_it_reaches_the_window)
{
    const sent_message enter{WM_CHAR, 13, 1}, escape{WM_CHAR, 27, 1};
    SetFocus(s->edit);
    SendMessageW(s->edit, EM_SETSEL, 0, -1);
    pump();
    // The clock is not advanced, so it is Enter that applies the text. The order of the two
    // messages matters: a window that closes on Enter must already have the new angle.
    headless_type_text(u"90\r");
    pump();
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed(-5004), enter}));
    EXPECT_EQ(s->text_pending, 0);

    SendMessageW(s->edit, EM_SETSEL, 0, -1);
    headless_type_text(u"abc\r");
    pump();
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Illegal angle: abc"});
    boxes.clear();

    // Escape gets through although the field still holds the refused text.
    headless_type_text(u"\x1b");
    pump();
    EXPECT_EQ(take_sent(), std::vector<sent_message>{escape});
}

TEST_F(compass_test, drags_report_units_and_shift_snaps_to_fifteen_degrees)
{
    const int cx = s->center_x, cy = s->center_y;
    struct row
    {
        int x, y;
        bool shift;
        int dragged, changed;
    };
    const double pi = 3.14159265358979323846;
    // Finds the pixel at r from the centre. Degrees run clockwise from the right because y grows
    // downwards. Rounding shifts the direction a little: 8 degrees at 50 pixels gives the offset
    // (50, 7), about 7.97 degrees, still past the 7.5 where snapping turns from 0 to 15.
    auto at = [&](double degrees_below, int r, int *x, int *y)
    {
        *x = cx + (int)std::lround(std::cos(degrees_below * pi / 180) * r);
        *y = cy + (int)std::lround(std::sin(degrees_below * pi / 180) * r);
    };
    int x8 = 0, y8 = 0, x5 = 0, y5 = 0;
    at(8, 50, &x8, &y8);
    at(-5, 50, &x5, &y5);
    const row rows[] = {
        {cx, cy - 40, false, 5004, 5004},        // straight up
        {cx + 40, cy, false, 7506, -2502},       // straight right
        {cx, cy + 40, false, 0, 0},              // straight down
        {x8, y8, true, 7506 + 417, -2502 + 417}, // 8 degrees below right snaps to 15
        {x5, y5, true, 7506, -2502},             // 5 degrees above right snaps to right
    };
    // Dragging reports right as 7506 while the final change reports it as -2502, one full turn of
    // 10008 less. Fifteen degrees are 417 units.
    for (const row &r : rows)
    {
        if (r.shift)
            with_key(VK_SHIFT, true);
        // The press alone already reports an angle. The release is at the same point, where the
        // helper moves no mouse, so exactly one dragged message is expected.
        press(c, r.x, r.y);
        EXPECT_EQ(s->dragging, 1);
        release(c, r.x, r.y);
        if (r.shift)
            with_key(VK_SHIFT, false);
        EXPECT_EQ(s->dragging, 0);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{dragged(r.dragged), changed(r.changed)}))
            << r.x << "," << r.y;
        headless_advance_clock(1000);
    }

    // The centre itself (under the edit field, so reached directly) points right.
    SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
    SendMessageW(c, WM_LBUTTONUP, 0, MAKELPARAM(cx, cy));
    EXPECT_EQ(s->angle, 0.0);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{dragged(7506), changed(-2502)}));

    // Every move of a drag is reported, even outside the control.
    press(c, cx + 40, cy);
    drag(c, cx, cy - 40);
    // One whole control width left of the centre, which still counts as pointing left: 2502.
    drag(c, cx - size, cy);
    release(c, cx - size, cy);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{dragged(7506), dragged(5004), dragged(2502), changed(2502)}));
}

TEST_F(compass_test, the_needle_follows_the_angle)
{
    const int cx = s->center_x, cy = s->center_y;
    // The probes below lie 6 pixels inside the rim, where only the needle's outer end can darken
    // the dial.
    const int r = (int)std::lround(s->radius);
    paint_all();
    EXPECT_EQ(headless_get_pixel(c, 2, size / 4), 0x808080u) << "grey field";
    EXPECT_EQ(headless_get_pixel(c, cx + 3, cy + r - 6), 0xC0C0C0u) << "light dial";
    EXPECT_EQ(headless_get_pixel(c, cx + r - 6, cy), 0x000000u) << "needle pointing right";
    EXPECT_EQ(headless_get_pixel(c, cx, cy - r + 6), 0xC0C0C0u);

    set_compass_angle(c, 5004); // up
    paint_all();
    EXPECT_EQ(headless_get_pixel(c, cx, cy - r + 6), 0x000000u) << "needle pointing up";
    // The old place has to be light again, which proves that the dial was repainted and not just
    // drawn over.
    EXPECT_EQ(headless_get_pixel(c, cx + r - 6, cy), 0xC0C0C0u);
}

} // namespace
