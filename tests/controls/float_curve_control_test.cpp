/*
 * Drives a live float curve control in a headless window with synthetic mouse, key and command
 * input, then checks both the curve it holds and the messages its parent received. The fixture
 * creates the control, lets it settle and drops the messages sent so far, so a test starts with an
 * empty log. Mouse targets are given in curve coordinates and converted through the control's own
 * state. Reading the log also empties it, so the place of each read decides which action a message
 * is credited to.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "controls/float_curve_control.h"
#include "controls/image_bar.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int float_id = 44;

// Not owned: the string it points to must outlive the load command. Null stands for a cancelled
// dialog.
const char16_t *float_file = nullptr;
bool choose_float_file(char16_t *buffer, size_t size, const char16_t *, const char16_t *, const char16_t *,
                       const char16_t *)
{
    // True means no file was chosen, and the buffer is left as it was.
    if (!float_file)
        return true;
    const std::u16string path = float_file;
    // One unit is kept back for the terminator, so a longer path is cut. The size must be at least
    // 1, or the subtraction wraps round.
    const size_t n = std::min(size - 1, path.size());
    path.copy(buffer, n);
    buffer[n] = 0;
    return false;
}

class float_curve_control_test : public control_test
{
protected:
    HWND c = nullptr;
    float_curve_control *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        c = create_float_curve_control(10, 10, 360, 280, parent, float_id);
        ASSERT_NE(c, nullptr);
        s = get_float_curve_control_state(c);
        ASSERT_NE(s, nullptr);
        // Creation may queue messages; they are delivered and discarded here so they cannot show
        // up in a test's expectations.
        pump();
        take_sent();
    }

    void TearDown() override
    {
        // The dialog hooks are global, so a replaced one would still be in place for the next
        // test.
        settings_dialogs = {};
        float_file = nullptr;
        control_test::TearDown();
    }

    // Points must come in increasing x and fit the record's arrays, as nothing here checks either.
    void set_points(std::initializer_list<std::pair<double, double>> points, int style = 1)
    {
        float_curve_record k{};
        k.style = style;
        for (auto [x, y] : points)
        {
            k.x[k.count] = x;
            k.y[k.count++] = y;
        }
        set_float_curve_in_control(c, &k);
    }

    float_curve_record now() const
    {
        float_curve_record k{};
        get_float_curve_from_control(c, &k);
        return k;
    }

    // The result is in whole pixels, so a value dragged there and read back is only near the one
    // asked for.
    POINT at(double x, double y) const { return float_curve_point_position(s, x, y); }

    static sent_message clicked() { return {control_clicked_message, 0, 0}; }
    static sent_message changed() { return {float_curve_changed_message, float_id, 0}; }
};

TEST_F(float_curve_control_test, a_drag_stops_short_of_the_neighbours_and_reports_on_release)
{
    set_points({{0, 0}, {0.4, 0.5}, {0.6, 0.6}, {1, 1}});
    EXPECT_TRUE(take_sent().empty()) << "set calls do not notify";
    const struct
    {
        double to_x;
        // A dragged x is held 0.001 inside its neighbours: aiming at 0.95 ends at 0.599, aiming at
        // 0 ends at 0.001.
        double expected;
    } rows[] = {{0.95, 0.6 - 0.001}, {0.0, 0.001}};
    for (const auto &r : rows)
    {
        set_points({{0, 0}, {0.4, 0.5}, {0.6, 0.6}, {1, 1}});
        // Leaves a second between gestures, longer than the default Windows double-click time of
        // 500 ms.
        headless_advance_clock(1000);
        const POINT from = at(0.4, 0.5), to = at(r.to_x, 0.3);
        press(c, from.x, from.y);
        drag(c, to.x, to.y);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
        release(c, to.x, to.y);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed()}));
        // The limit comes from the neighbour's x and not from a pixel, hence the much tighter
        // tolerance than for y.
        EXPECT_NEAR(now().x[1], r.expected, 1e-12) << r.to_x;
        EXPECT_NEAR(now().y[1], 0.3, 0.01);
    }

    // The end points move only vertically.
    headless_advance_clock(1000);
    const POINT from = at(1, 1), to = at(0.7, 0.8);
    press(c, from.x, from.y);
    drag(c, to.x, to.y);
    release(c, to.x, to.y);
    EXPECT_EQ(now().x[3], 1.0);
    EXPECT_NEAR(now().y[3], 0.8, 0.01);
}

TEST_F(float_curve_control_test, shift_adds_and_ctrl_removes_only_interior_points)
{
    set_points({{0, 0}, {0.5, 0.7}, {1, 1}});
    take_sent();
    struct row
    {
        int key;
        POINT where;
        int count;
        bool reported;
    };
    // The rows act on one curve in turn, so the counts build on each other: 3, 3, 4, then 3 again.
    // A refused removal still reports the click, but no change.
    const row rows[] = {
        {VK_CONTROL, at(0, 0), 3, false}, // the first point stays
        {VK_CONTROL, at(1, 1), 3, false}, // and the last
        {VK_SHIFT, at(0.25, 0.1), 4, true},
        {VK_CONTROL, at(0.5, 0.7), 3, true},
    };
    for (const row &r : rows)
    {
        headless_advance_clock(1000);
        with_key(r.key, true);
        click(c, r.where.x, r.where.y);
        with_key(r.key, false);
        std::vector<sent_message> expected{clicked()};
        if (r.reported)
            expected.push_back(changed());
        EXPECT_EQ(take_sent(), expected) << r.where.x;
        EXPECT_EQ(now().count, r.count) << r.where.x;
    }
    const float_curve_record k = now();
    for (int i = 1; i < k.count; ++i)
        EXPECT_LT(k.x[i - 1], k.x[i]);
}

TEST_F(float_curve_control_test, loading_takes_the_style_and_shows_gamma_as_smooth)
{
    settings_dialogs.open_file_dialog = choose_float_file;
    const std::string gamma = settings.path + "/g.float curve", broken = settings.path + "/b.float curve";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the control opens it.
    std::ofstream(gamma) << "FloatCurve 1.0\r\nnpts 3\r\nstyle gamma\r\npoint 0 0 0.1\r\npoint 1 0.5 0.3\r\n"
                            "point 2 1 0.9\r\nend\r\n";
    std::ofstream(broken) << "FloatCurve 1.0\r\nnpts 257\r\nend\r\n";

    const std::u16string gamma_path = utf8_to_utf16(gamma), broken_path = utf8_to_utf16(broken);
    float_file = gamma_path.c_str();
    SendMessageW(c, WM_COMMAND, float_curve_load_command, 0);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed()}));
    EXPECT_EQ(now().style, 3);
    EXPECT_EQ(now().count, 3);
    // Style 3 lights button 2, so button index and style number are not the same thing.
    EXPECT_EQ(get_image_bar_first_down(s->style_bar), 2);

    float_file = broken_path.c_str();
    SendMessageW(c, WM_COMMAND, float_curve_load_command, 0);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Cannot read float curve file: " + broken_path});
    boxes.clear();
    // The click is announced before the outcome is known; only a successful load adds the change
    // message. The earlier three-point curve stays.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
    EXPECT_EQ(now().count, 3);

    SendMessageW(c, WM_COMMAND, float_curve_reset_command, 0);
    EXPECT_EQ(now().count, 2);
    EXPECT_EQ(now().style, 2);
}

TEST_F(float_curve_control_test, the_style_bar_changes_the_style_once)
{
    // The last argument is the button index, and button 0 selects style 0. Pressing it again sends
    // nothing, not even the click.
    SendMessageW(c, image_bar_click_message, float_curve_style_bar_id, 0);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed()}));
    EXPECT_EQ(now().style, 0);
    SendMessageW(c, image_bar_click_message, float_curve_style_bar_id, 0);
    EXPECT_TRUE(take_sent().empty());
}

} // namespace
