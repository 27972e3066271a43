/*
 * Drives the drop shadow popup without a mouse by sending it the messages that its sliders and
 * compass send. The results are checked in the messages the popup posts to its parent, in its
 * label text, in the settings read back and in rendered pixels. take_sent hands over the messages
 * gathered since the last call, so each call also clears the ground for the next check and their
 * order matters.
 */
#include <gtest/gtest.h>

#include "controls/compass.h"
#include "controls/drop_shadow_control.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int shadow_id = 110;

class drop_shadow_control_test : public control_test
{
protected:
    HWND w = nullptr;
    drop_shadow_control_state *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        const drop_shadow_settings start{0, 0, 0, 0, -45, 50, 0};
        w = open_drop_shadow_control(40, 40, u"Drop Shadow", parent, shadow_id, &start, 255, 255, 255);
        ASSERT_NE(w, nullptr);
        s = get_drop_shadow_control_state(w);
        ASSERT_NE(s, nullptr);
        // Opening may itself send messages; they are dropped here so that each test starts from an
        // empty list.
        pump();
        take_sent();
    }

    void TearDown() override
    {
        // The closing test destroys the window itself, so it may already be gone here.
        if (IsWindow(w))
            DestroyWindow(w);
        control_test::TearDown();
    }

    std::u16string label(int k) const
    {
        char16_t text[64];
        GetWindowTextW(s->labels[k], text, 64);
        return text;
    }

    static sent_message changed() { return {drop_shadow_changed_message, shadow_id, 0}; }
};

TEST_F(drop_shadow_control_test, sliders_report_on_release_and_the_offset_reads_twice_its_value)
{
    const struct
    {
        int slider;
        int units;
        double drop_shadow_settings::*field;
        double value;
        int label;
        std::u16string text;
    } rows[] = {
        {drop_shadow_offset_slider_id, 10008, &drop_shadow_settings::offset, 100, 0, u"Offset: 200.00%"},
        {drop_shadow_offset_slider_id, 1001, &drop_shadow_settings::offset, 1001 / 100.08, 0, u"Offset: 20.00%"},
        {drop_shadow_transparency_slider_id, 5004, &drop_shadow_settings::transparency, 50, 1, u"Transparency: 50.00%"},
        {drop_shadow_softness_slider_id, 0, &drop_shadow_settings::softness, 0, 2, u"Softness: 0.00%"},
    };
    // The full slider travel of 10008 units stands for 100, so 1001 units give 1001 / 100.08,
    // about 10.002. Only the offset label doubles its value, to 20.00%.
    for (const auto &r : rows)
    {
        SendMessageW(w, slider_moved_message, r.slider, pack_slider_values(r.units, -1));
        // A move only refreshes the label; the parent hears of the change once, on release.
        EXPECT_TRUE(take_sent().empty());
        EXPECT_EQ(label(r.label), r.text);
        SendMessageW(w, slider_released_message, r.slider, pack_slider_values(r.units, -1));
        EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
        drop_shadow_settings now{};
        get_drop_shadow_settings(w, &now);
        EXPECT_DOUBLE_EQ(now.*r.field, r.value);
    }
}

TEST_F(drop_shadow_control_test, the_compass_sets_the_angle_and_the_preview_shows_the_shadow)
{
    const struct
    {
        int units;
        double angle;
    } rows[] = {{0, 0}, {5004, 180}, {2502, 90}};
    // A full turn is 10008 units, so 2502 units are a quarter turn, 90 degrees.
    for (const auto &r : rows)
    {
        SendMessageW(w, compass_changed_message, drop_shadow_compass_id, r.units);
        EXPECT_EQ(take_sent(), std::vector<sent_message>{changed()});
        drop_shadow_settings now{};
        get_drop_shadow_settings(w, &now);
        EXPECT_DOUBLE_EQ(now.angle, r.angle);
    }

    // Straight down, far and opaque: below the white disc the checkerboard darkens.
    drop_shadow_settings down{0, 0, 0, 20, 0, 0, 0};
    set_drop_shadow_settings(w, &down);
    EXPECT_TRUE(take_sent().empty()) << "set calls do not notify";
    UpdateWindow(w);
    pump();
    const RECT &p = s->preview_rect;
    const int n = s->preview_size;
    const int cx = p.left + n / 2;
    const COLORREF disc = headless_get_pixel(w, cx, p.top + n / 2);
    const COLORREF below = headless_get_pixel(w, cx, p.top + n / 2 + n / 5);
    // Same row as the point below the disc but n / 4 to the right: it must stay light, which shows
    // that the shadow and not the whole row turned dark.
    const COLORREF beside = headless_get_pixel(w, p.left + n / 2 + n / 4, p.top + n / 2 + n / 5);
    EXPECT_GT(GetRValue(disc), 240);
    EXPECT_LT(GetRValue(below), 40);
    EXPECT_GT(GetRValue(beside), 100);
}

TEST_F(drop_shadow_control_test, closing_tells_the_owner_and_leaves_the_popup_list)
{
    EXPECT_EQ(get_popup_window_count(), 1);
    SendMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    // Closing sends this one message and no change notice with it.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{drop_shadow_closed_message, shadow_id, 0}}));
    EXPECT_EQ(get_popup_window_count(), 0);
}

} // namespace
