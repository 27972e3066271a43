// The selective colour pane on the headless backend: Shift-click adds a point, a drag moves the
// grabbed end and tells the parent on release, Ctrl-click removes, the wheel zooms, and the
// point menu's resets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win/win.h"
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
