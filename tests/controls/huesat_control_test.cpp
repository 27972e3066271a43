/*
 * Exercises the wheel control as a user would: clicks with modifier keys, a context menu, a drag
 * and slider messages, each followed by a look at the stored points and at what the parent was
 * told. Edits by the user send one changed message when they are complete, so a drag or a slider
 * move stays silent until the release. Setting the points from code sends none. Some tests also
 * read the weight table, which has to match the points after an edit.
 */
#include <gtest/gtest.h>

#include "controls/huesat_control.h"
#include "controls/slider.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int huesat_id = 52;

// Run as the idle hook while a popup menu is open. The menu keeps control in its own message loop,
// so the test can only close it from inside that loop.
void dismiss_menu(void *)
{
    EndMenu();
}

class huesat_control_test : public control_test
{
protected:
    HWND c = nullptr;
    huesat_control *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        huesat_points points{};
        // The default set has seven points, with red at index 1 and blue at index 5. The tests
        // below rely on these indices.
        init_default_huesat_points(&points, 1);
        c = create_huesat_control(10, 10, u"Hue", parent, huesat_id, &points);
        ASSERT_NE(c, nullptr);
        s = get_huesat_control_state(c);
        ASSERT_NE(s, nullptr);
        pump();
        take_sent();
    }

    void TearDown() override
    {
        // Removed before the base class tears down, so that no hook outlives its test.
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }

    // Key 0 means a plain click. Otherwise the key is held just for this click, so that it can't
    // affect the next one.
    void click_with(int key, POINT p)
    {
        headless_advance_clock(1000);
        if (key)
            with_key(key, true);
        click(c, p.x, p.y);
        if (key)
            with_key(key, false);
    }

    POINT centre() const
    {
        return {(s->wheel_rect.left + s->wheel_rect.right) / 2, (s->wheel_rect.top + s->wheel_rect.bottom) / 2};
    }

    static sent_message changed() { return {huesat_changed_message, huesat_id, 0}; }
};

TEST_F(huesat_control_test, ctrl_clicks_remove_points_down_to_none)
{
    // Each pass removes the last point, so the indices of the remaining ones don't shift and left
    // is both the index clicked and the count afterwards.
    for (int left = 6; left >= 0; --left)
    {
        click_with(VK_CONTROL, get_huesat_marker_point(s, left));
        EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()}) << left;
        EXPECT_EQ(s->points.count, left);
    }
    // With no points the table is all zero.
    int16_t *const *table = get_huesat_table(c);
    ASSERT_NE(table, nullptr);
    // Table indices are plane coordinates plus 255, which makes this entry the centre of the
    // wheel, and the next one x 45, y -55.
    EXPECT_EQ(table[255][255], 0);
    EXPECT_EQ(table[300][200], 0);
}

TEST_F(huesat_control_test, shift_click_and_the_wheel_menu_both_add_a_point_and_notify)
{
    // Halfway up from the centre towards red.
    const POINT red = get_huesat_marker_point(s, 1), mid = {centre().x, (centre().y + red.y) / 2};
    click_with(VK_SHIFT, mid);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    // The new point is appended after the seven defaults, so it takes index 7, and it becomes the
    // selected one.
    ASSERT_EQ(s->points.count, 8);
    EXPECT_EQ(s->points.selected, 7);
    EXPECT_EQ(s->points.color[7][0], 255);
    // Halfway between white and red, green and blue should be near 127. The wide limits leave room
    // for pixel rounding.
    EXPECT_GT(s->points.color[7][1], 60);
    EXPECT_LT(s->points.color[7][1], 200);
    EXPECT_NEAR(s->points.color[7][1], s->points.color[7][2], 4) << "on the red axis, within a pixel";

    // A right click off the markers offers "Add New Control Point" for that place.
    const POINT blue = get_huesat_marker_point(s, 5),
                near_blue = {(centre().x + blue.x) / 2, (centre().y + blue.y) / 2};
    headless_set_idle_hook(dismiss_menu, nullptr);
    // The call returns only after the menu has closed, so the hook must be set before it.
    SendMessageW(c, WM_RBUTTONDOWN, 0, MAKELPARAM(near_blue.x, near_blue.y));
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(s->points.selected, -1);
    // The dismissed menu chose nothing, so its command is sent by hand. The control must still
    // know where the right click was: the new point has to come out bluish.
    SendMessageW(c, WM_COMMAND, huesat_add_point_command, 0);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    ASSERT_EQ(s->points.count, 9);
    EXPECT_EQ(s->points.color[8][2], 255);
    EXPECT_LT(s->points.color[8][0], 200);
}

TEST_F(huesat_control_test, a_drag_recolours_the_point_and_rebuilds_the_table_on_release)
{
    huesat_points one{};
    init_default_huesat_points(&one, 1);
    // Starting from the defaults fills the remaining fields, then the set is cut down to a single
    // red point.
    one.count = 1;
    one.color[0][0] = 255;
    one.color[0][1] = one.color[0][2] = 0;
    one.brightness[0] = 1;
    set_huesat_points(c, &one);
    EXPECT_TRUE(take_sent().empty()) << "set calls do not notify";

    const POINT from = get_huesat_marker_point(s, 0);
    headless_advance_clock(1000);
    press(c, from.x, from.y);
    // The button is still down after this move, and the parent must not hear of the change until
    // the release.
    drag(c, centre().x, centre().y);
    EXPECT_TRUE(take_sent().empty());
    release(c, centre().x, centre().y);
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_GT(s->points.color[0][1], 200) << "near the centre the colour is nearly white";
    // One point of brightness 1: the whole inside of the wheel lifts to white.
    EXPECT_EQ(apply_huesat_table8(get_huesat_table(c), 0, 0, 255, 100, nullptr), 255);
}

TEST_F(huesat_control_test, releasing_the_weight_slider_stores_the_weight_and_notifies)
{
    click(c, get_huesat_marker_point(s, 2).x, get_huesat_marker_point(s, 2).y);
    // Discards anything the selecting click sent, so that the next check covers the slider alone.
    take_sent();
    ASSERT_EQ(s->points.selected, 2);
    // 10008 is the right end of the slider, which is weight 10. A move updates the label, and only
    // the release sends the notification.
    SendMessageW(c, slider_moved_message, huesat_weight_slider_id, pack_slider_values(10008, -1));
    EXPECT_TRUE(take_sent().empty());
    char16_t text[64];
    GetWindowTextW(s->weight_label, text, 64);
    EXPECT_EQ(std::u16string(text), u"Weight: 10");
    SendMessageW(c, slider_released_message, huesat_weight_slider_id, pack_slider_values(10008, -1));
    EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
    EXPECT_DOUBLE_EQ(s->points.weight[2], 10);
}

// A change of brightness (mode 1) carries its sign; an absolute brightness (mode 0) always reads
// with a plus.
TEST_F(huesat_control_test, the_brightness_label_reads_by_the_points_mode_at_both_ends)
{
    const struct
    {
        int mode;
        const char16_t *at_left, *at_right;
    } cases[] = {
        {0, u"Brightness: +0.00%", u"Brightness: +100.00%"},
        {1, u"Brightness Change: -100.00%", u"Brightness Change: +100.00%"},
    };
    click(c, get_huesat_marker_point(s, 2).x, get_huesat_marker_point(s, 2).y);
    ASSERT_EQ(s->points.selected, 2);
    for (const auto &m : cases)
    {
        SCOPED_TRACE(m.mode);
        // The mode is written straight into the state. The label picks it up at the next slider
        // message, so no other refresh is needed.
        s->points.mode = m.mode;
        char16_t text[64];
        // Position 0 is the left end: 0% in mode 0 but -100% in mode 1. Position 10008 is +100% in
        // both.
        SendMessageW(c, slider_moved_message, huesat_brightness_slider_id, pack_slider_values(0, -1));
        GetWindowTextW(s->brightness_label, text, 64);
        EXPECT_EQ(std::u16string(text), m.at_left);
        SendMessageW(c, slider_moved_message, huesat_brightness_slider_id, pack_slider_values(10008, -1));
        GetWindowTextW(s->brightness_label, text, 64);
        EXPECT_EQ(std::u16string(text), m.at_right);
    }
}

} // namespace
