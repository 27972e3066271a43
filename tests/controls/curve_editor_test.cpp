/*
 * Drives a live curve editor window with simulated mouse, keyboard, menu, dialog and probe input,
 * then checks the points, the notifications and some painted pixels. The fixture creates the
 * control, empties the message log and turns curve levels into window points. A typical case sets
 * a curve, acts on it and compares take_sent() and points_of(); reading the log empties it, so
 * each comparison covers what was sent since the one before. Dialogs and hooks are shared globals,
 * replaced here and put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "controls/curve_editor.h"
#include "controls/histogram_display.h"
#include "controls/image_bar.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int curve_id = 31;

curve_record make_curve(std::initializer_list<std::pair<int, int>> points, int style = 2)
{
    curve_record k{};
    k.style = style;
    for (auto [x, y] : points)
    {
        k.x[k.count] = x;
        k.y[k.count++] = y;
    }
    return k;
}

std::vector<std::pair<int, int>> points_of(HWND control)
{
    curve_record k{};
    get_curve_from_control(control, &k);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < k.count; ++i)
        out.push_back({k.x[i], k.y[i]});
    return out;
}

// Null stands for a dialog closed without a choice. Otherwise it points into a string of the test
// body, which must live until the command has run.
const char16_t *chosen_file = nullptr;
bool choose_file(char16_t *buffer, size_t size, const char16_t *, const char16_t *, const char16_t *, const char16_t *)
{
    if (!chosen_file)
        return true;
    // copy() writes no terminator, so one cell is kept for it and filled below, after the path or
    // in the last cell when the path is cut.
    std::u16string(chosen_file).copy(buffer, size - 1);
    buffer[std::min(size - 1, std::u16string(chosen_file).size())] = 0;
    return false;
}

// s points at the state of the window c. histogram is a member because the control keeps its
// address: a test can change the counts in place without setting them again.
class curve_editor_test : public control_test
{
protected:
    HWND c = nullptr;
    curve_control *s = nullptr;
    histogram_bins histogram{};

    void SetUp() override
    {
        control_test::SetUp();
        current_curve_display_options = default_curve_display_options;
        c = create_curve_control(10, 10, 420, 340, parent, curve_id, 0, nullptr, nullptr, nullptr, nullptr, false,
                                 nullptr, nullptr);
        ASSERT_NE(c, nullptr);
        s = get_curve_control_state(c);
        ASSERT_NE(s, nullptr);
        pump();
        take_sent();
    }

    void TearDown() override
    {
        // These outlive a test, and the hook's context and the path point into its local
        // variables, so none may reach the next one.
        settings_dialogs = {};
        chosen_file = nullptr;
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }

    // The result is a whole pixel, so a level sent through it and back can come out one off; mouse
    // results are compared with a tolerance of 1 for that reason.
    POINT at(int x, int y) const { return curve_level_to_point(s, x, y); }

    void click_with(int key, POINT p)
    {
        // A second exceeds the usual 500 ms double-click time, so clicks in a row stay separate.
        headless_advance_clock(1000);
        if (key)
            with_key(key, true);
        click(c, p.x, p.y);
        if (key)
            with_key(key, false);
    }

    void drag_point(POINT from, POINT to)
    {
        headless_advance_clock(1000);
        press(c, from.x, from.y);
        drag(c, to.x, to.y);
        release(c, to.x, to.y);
    }

    static sent_message changed() { return {curve_changed_message, curve_id, 0}; }
    static sent_message clicked() { return {control_clicked_message, curve_id, 0}; }

    void command(int id)
    {
        SendMessageW(c, WM_COMMAND, (WPARAM)id, 0);
        pump();
    }
};

// The new point is placed by x: 64 lies between 0 and 128, so it becomes index 1 and the selected
// point. A click that adds nothing still reports the click, without a change.
TEST_F(curve_editor_test, shift_click_adds_a_point_in_order_unless_the_level_is_taken_or_the_curve_is_full)
{
    const curve_record three = make_curve({{0, 0}, {128, 100}, {255, 255}});
    set_curve_in_control(c, &three);
    EXPECT_TRUE(take_sent().empty()) << "set calls do not notify";

    click_with(VK_SHIFT, at(64, 200));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed()}));
    const std::vector<std::pair<int, int>> four = points_of(c);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(s->current, 1);
    EXPECT_NEAR(four[1].first, 64, 1);
    EXPECT_NEAR(four[1].second, 200, 1);

    // On the level of an existing point: nothing.
    click_with(VK_SHIFT, at(64, 30));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
    EXPECT_EQ(points_of(c), four);

    // With a point on each level from 0 to 255 there is neither a free level at 77 nor room for a
    // 257th point.
    curve_record full{};
    full.count = 256;
    full.style = 1;
    for (int i = 0; i < 256; ++i)
        full.x[i] = full.y[i] = i;
    set_curve_in_control(c, &full);
    click_with(VK_SHIFT, at(77, 20));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
    EXPECT_EQ(points_of(c).size(), 256u);
}

// Point 1 sits between neighbours at 0 and 150, so its x may run from 1 to 149. The curve is set
// again for each row because the drag before it moved the point.
TEST_F(curve_editor_test, a_drag_stays_between_the_neighbours_and_notifies_once_on_release)
{
    const curve_record k = make_curve({{0, 0}, {100, 90}, {150, 160}, {255, 255}});
    set_curve_in_control(c, &k);
    struct row
    {
        int to_x, to_y;
        std::pair<int, int> expected;
    } rows[] = {
        {250, 200, {149, 200}}, // past the next point: stops one level short
        {0, 10, {1, 10}},       // onto the previous point
        {120, 255, {120, 255}},
    };
    for (const row &r : rows)
    {
        set_curve_in_control(c, &k);
        headless_advance_clock(1000);
        const POINT from = at(100, 90), to = at(r.to_x, r.to_y);
        press(c, from.x, from.y);
        drag(c, to.x, to.y);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()})) << "no report while dragging";
        release(c, to.x, to.y);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed()}));
        const auto p = points_of(c)[1];
        EXPECT_NEAR(p.first, r.expected.first, r.expected.first == 120 ? 1 : 0) << r.to_x;
        EXPECT_NEAR(p.second, r.expected.second, 1) << r.to_x;
    }
    EXPECT_EQ(GetCapture(), nullptr);
}

// Deleting the middle of three points leaves the minimum of two. The next click is reported but
// changes nothing, since a table cannot be built from one point.
TEST_F(curve_editor_test, ctrl_click_deletes_a_point_but_never_below_two)
{
    const curve_record three = make_curve({{0, 0}, {128, 100}, {255, 255}});
    set_curve_in_control(c, &three);
    click_with(VK_CONTROL, at(128, 100));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed()}));
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 0}, {255, 255}}));

    click_with(VK_CONTROL, at(0, 0));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
    EXPECT_EQ(points_of(c).size(), 2u);
}

// The point at 100 has no free level on either side, so it cannot move along x. Pressing below the
// plot starts a drag limited to x, which must pick a point that can move.
TEST_F(curve_editor_test, a_point_held_by_both_neighbours_is_passed_over_by_its_bottom_marker)
{
    const curve_record k = make_curve({{0, 0}, {99, 50}, {100, 60}, {101, 70}, {255, 255}});
    set_curve_in_control(c, &k);
    // Below the plot at level 100: 99 and 101 lie within the hit radius too, but 99 is taken
    // first; here the stuck middle point must not be grabbed.
    const RECT plot = get_curve_plot_rect(s);
    headless_advance_clock(1000);
    const POINT p = at(100, 0);
    press(c, p.x, plot.bottom + 2);
    EXPECT_EQ(s->drag_mode, curve_drag_x);
    EXPECT_NE(s->current, 2);
    release(c, p.x, plot.bottom + 2);
}

// In the cyclic kind both ends share one level. Dragging the first to (40, 200) raises both to
// about 200, while their x stay at 0 and 255.
TEST_F(curve_editor_test, cyclic_kind_drags_both_ends_together_and_resets_flat)
{
    set_curve_control_kind(c, 6);
    const curve_record k = make_curve({{0, 128}, {128, 128}, {255, 128}});
    set_curve_in_control(c, &k);
    drag_point(at(0, 128), at(40, 200));
    const auto p = points_of(c);
    EXPECT_EQ(p.front().first, 0);
    EXPECT_EQ(p.back().first, 255);
    EXPECT_NEAR(p.front().second, 200, 1);
    EXPECT_EQ(p.back().second, p.front().second);
    take_sent();

    // The temporary reset shows a flat 128 and gives back the curve exactly, style included.
    curve_record stepped = make_curve({{0, 30}, {70, 200}, {255, 30}}, 0);
    set_curve_in_control(c, &stepped);
    SendMessageW(c, image_bar_click_message, curve_reset_bar_id, 0);
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 128}, {255, 128}}));
    SendMessageW(c, image_bar_click_message, curve_reset_bar_id, -1);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed(), changed()}));
    curve_record back{};
    get_curve_from_control(c, &back);
    EXPECT_EQ(back.style, 0);
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 30}, {70, 200}, {255, 30}}));

    command(curve_reset_command);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed()}));
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 128}, {255, 128}}));
}

// Kind 0 resets to the diagonal, 11 to a flat 128 and 17 to a flat 255. Starting from style 1 and
// other points shows that both are replaced.
TEST_F(curve_editor_test, reset_curves_follow_the_kind)
{
    const struct
    {
        int kind;
        std::vector<std::pair<int, int>> points;
    } rows[] = {
        {0, {{0, 0}, {255, 255}}},
        {11, {{0, 128}, {255, 128}}},
        {17, {{0, 255}, {255, 255}}},
    };
    for (const auto &r : rows)
    {
        set_curve_control_kind(c, r.kind);
        const curve_record k = make_curve({{10, 40}, {200, 70}}, 1);
        set_curve_in_control(c, &k);
        command(curve_reset_command);
        EXPECT_EQ(points_of(c), r.points) << r.kind;
        curve_record now{};
        get_curve_from_control(c, &now);
        EXPECT_EQ(now.style, 2);
    }
}

// Autorange moves the ends to the outermost levels that have counts and keeps their y: (0, 0)
// becomes (10, 0) and (255, 255) becomes (245, 255). The points at 5 and 250 fall outside and go,
// while (100, 120) stays.
TEST_F(curve_editor_test, autorange_trims_to_the_counted_levels_and_keeps_a_valid_curve)
{
    set_curve_control_histograms(c, &histogram, nullptr, nullptr, nullptr);
    set_curve_control_kind(c, 1);
    const curve_record k = make_curve({{0, 0}, {5, 20}, {100, 120}, {250, 240}, {255, 255}});

    // Levels 0..9 and 246..255 empty.
    for (int i = 10; i <= 245; ++i)
        histogram.bins[1 + i] = 3;
    // bins[0] holds the largest count and level n is in bins[1 + n], so this is 3 and not the sum.
    histogram.bins[0] = 3;
    set_curve_in_control(c, &k);
    command(curve_autorange_command);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed()}));
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{10, 0}, {100, 120}, {245, 255}}));

    // Everything on one level: the ends still differ.
    for (int level : {0, 77, 255})
    {
        std::memset(&histogram, 0, sizeof histogram);
        histogram.bins[1 + level] = histogram.bins[0] = 500;
        set_curve_in_control(c, &k);
        command(curve_autorange_command + 3);
        curve_record now{};
        get_curve_from_control(c, &now);
        EXPECT_TRUE(is_curve_valid(&now, 255)) << level;
        EXPECT_LE(now.x[0], level);
        EXPECT_GE(now.x[now.count - 1], level);
    }

    // No counts at all: the curve stays.
    std::memset(&histogram, 0, sizeof histogram);
    set_curve_in_control(c, &k);
    take_sent();
    command(curve_autorange_command);
    EXPECT_EQ(points_of(c).size(), 5u);
}

// Invert replaces y by 255 - y: 10, 60, 200 become 245, 195, 55. Inverse swaps x and y and, as the
// curve now falls, reverses the order to keep x increasing, so (255, 55) comes first as (55, 255).
TEST_F(curve_editor_test, invert_and_inverse_change_the_points_and_a_refused_inverse_changes_nothing)
{
    const curve_record k = make_curve({{0, 10}, {100, 60}, {255, 200}});
    set_curve_in_control(c, &k);
    command(curve_invert_command);
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 245}, {100, 195}, {255, 55}}));
    command(curve_inverse_command);
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{55, 255}, {195, 100}, {245, 0}}));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed(), changed()}));

    // Level 0 occurs at x = 0 and x = 255, so swapping the axes would give two points with the
    // same x.
    const curve_record bump = make_curve({{0, 0}, {100, 200}, {255, 0}});
    set_curve_in_control(c, &bump);
    command(curve_inverse_command);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Inverse requires steadily increasing or decreasing curve"});
    boxes.clear();
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 0}, {100, 200}, {255, 0}}));
}

// The bad file goes first: its points come before the missing end is noticed, so the old curve
// survives only if the new one is taken over after a complete read.
TEST_F(curve_editor_test, load_takes_a_good_file_and_names_a_bad_one_leaving_the_curve_alone)
{
    settings_dialogs.open_file_dialog = choose_file;
    const std::string good = settings.path + "/good.curve", bad = settings.path + "/bad.curve";
    std::ofstream(good) << "Curve 1.0\r\nnpts 3\r\nstyle linear\r\npoint 0 0 20\r\npoint 1 90 30\r\n"
                           "point 2 255 240\r\nend\r\n";
    // Points read, then the file ends before "end".
    std::ofstream(bad) << "Curve 1.0\r\nnpts 2\r\nstyle step\r\npoint 0 0 99\r\npoint 1 255 1\r\n";
    const curve_record k = make_curve({{0, 0}, {255, 255}});
    set_curve_in_control(c, &k);

    const std::u16string bad_path = utf8_to_utf16(bad), good_path = utf8_to_utf16(good);
    chosen_file = bad_path.c_str();
    command(curve_load_command);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 0}, {255, 255}}));
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Cannot read curve file: " + bad_path});
    boxes.clear();

    chosen_file = good_path.c_str();
    command(curve_load_command);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed()}));
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{0, 20}, {90, 30}, {255, 240}}));
    EXPECT_EQ(get_image_bar_first_down(s->bars[3]), 1) << "the style bar follows the file";

    // Composing the identity with the file's curve gives the file's table back.
    uint8_t loaded[256];
    get_curve_control_lut(c, loaded);
    const curve_record identity = make_curve({{0, 0}, {255, 255}});
    // The loaded curve is remembered apart from the one shown, so replacing the latter with the
    // identity still leaves it for the compose command.
    set_curve_in_control(c, &identity);
    command(curve_exact_compose_command);
    uint8_t composed[256];
    get_curve_control_lut(c, composed);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(composed[i], loaded[i]) << i;
}

// Levels 10 and 250 hold counts of 5 and 7, and each table is flat. For kind 6 the distance from
// 128 is a shift: 200 adds 72, taking 10 to 82 and 250 to 322, which wraps to 322 - 255 = 67.
TEST_F(curve_editor_test, output_histograms_follow_the_kind_mapping)
{
    histogram_bins in{};
    in.bins[1 + 10] = 5;
    in.bins[1 + 250] = 7;
    uint8_t lut[256];
    const struct
    {
        int kind;
        int lut_value;
        int level_of_10, level_of_250;
    } rows[] = {
        {0, 60, 60, 60},                    // plain: every level maps to the table's value
        {6, 128, 10, 250},                  // cyclic shift by nothing
        {6, 200, 82, 67},                   // 250 + 72 wraps past 255
        {11, 128, 10, 250},  {11, 0, 0, 0}, // relative: all the way down
        {11, 255, 254, 254},                // up by almost the distance to 255
    };
    for (const auto &r : rows)
    {
        std::memset(lut, r.lut_value, 256);
        histogram_bins out{};
        map_histogram_through_lut(&in, nullptr, lut, r.kind, &out, nullptr);
        // Levels that merge are counted once here, so the total is 12 either way.
        EXPECT_EQ(out.bins[1 + r.level_of_10] + (r.level_of_10 == r.level_of_250 ? 0 : out.bins[1 + r.level_of_250]),
                  12)
            << r.kind << " " << r.lut_value;
        EXPECT_GE(out.bins[1 + r.level_of_10], 5) << r.kind << " " << r.lut_value;
        // The largest count is 5 + 7 = 12 after merging and 7 otherwise.
        EXPECT_EQ(out.bins[0], r.level_of_10 == r.level_of_250 ? 12 : 7);
    }
}

// caption starts empty and is filled by the run, so it also marks the script as done.
struct dialog_script
{
    std::vector<std::pair<int, int>> changes; // field id, value
    int end;
    std::u16string caption;
};

// Runs from the idle hook, because the right-click does not return until the dialog closes and the
// test body cannot act in between.
void run_point_dialog(void *context)
{
    auto *script = (dialog_script *)context;
    HWND dialog = GetActiveWindow();
    if (!dialog || !script->caption.empty())
        return;
    char16_t caption[100];
    GetWindowTextW(dialog, caption, 100);
    // Stored before the messages go out, since those can open a box and lead back in here; the
    // second entry then returns at once.
    script->caption = caption;
    for (auto [id, value] : script->changes)
        SendMessageW(dialog, integer_changed_message, (WPARAM)id, (LPARAM)value);
    SendMessageW(dialog, WM_COMMAND, (WPARAM)script->end, 0);
}

// The click selects the first point for the dialog. It has no left neighbour and the next is at
// 100, so x may be 0 to 99: 150 is refused with a box, while 42 and y = 77 take effect at once.
TEST_F(curve_editor_test, the_point_dialog_checks_x_against_the_neighbours_and_cancel_puts_the_point_back)
{
    const curve_record k = make_curve({{0, 10}, {100, 120}, {200, 220}});
    set_curve_in_control(c, &k);
    click(c, at(0, 10).x, at(0, 10).y);
    take_sent();

    dialog_script ok{{{100, 150}, {100, 42}, {101, 77}}, IDOK, {}};
    headless_set_idle_hook(run_point_dialog, &ok);
    SendMessageW(c, WM_RBUTTONUP, 0, 0);
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(ok.caption, u"Control Point 1 of 3");
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"X coordinate out of range (0 .. 99): 150"});
    boxes.clear();
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{42, 77}, {100, 120}, {200, 220}}));
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{changed(), changed()}));

    // The edits reach the curve while the dialog is open, and cancelling sends a third change that
    // restores (42, 77), the point as this dialog found it.
    dialog_script cancel{{{100, 60}, {101, 5}}, IDCANCEL, {}};
    headless_set_idle_hook(run_point_dialog, &cancel);
    SendMessageW(c, WM_RBUTTONUP, 0, 0);
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(points_of(c), (std::vector<std::pair<int, int>>{{42, 77}, {100, 120}, {200, 220}}));
    EXPECT_EQ(take_sent().size(), 3u) << "two changes and the restore";
}

TEST_F(curve_editor_test, the_curve_is_drawn_antialiased_over_the_grid_and_bars_fill_the_plot)
{
    const curve_record k = make_curve({{0, 0}, {90, 170}, {255, 255}});
    set_curve_in_control(c, &k);
    paint_all();
    const RECT plot = get_curve_plot_rect(s);
    // On the flat grid (grey 192, lines 112) a black aliased line leaves only those greys and
    // black; an antialiased one leaves partly covered greys in between.
    int soft = 0;
    for (int y = plot.top; y < plot.bottom; ++y)
        for (int x = at(20, 0).x; x < at(70, 0).x; ++x)
        {
            const COLORREF p = headless_get_pixel(c, x, y);
            const int g = GetGValue(p);
            if (GetRValue(p) == g && GetBValue(p) == g && g > 8 && g < 185 && g != 112)
                ++soft;
        }
    EXPECT_GT(soft, 20);

    // Each count equals the maximum in bins[0], so the bars reach the top of the plot and show on
    // both sides of the curve.
    for (int i = 0; i < 256; ++i)
        histogram.bins[1 + i] = 40;
    histogram.bins[0] = 40;
    set_curve_control_histograms(c, &histogram, nullptr, nullptr, nullptr);
    set_curve_control_kind(c, 8);
    paint_all();
    // Red bars of full height: at level 200 the plot is red below and above the curve.
    for (int y : {10, 250})
    {
        const POINT bar = at(200, y);
        const COLORREF p = headless_get_pixel(c, bar.x + 1, bar.y);
        EXPECT_GT(GetRValue(p), 150) << y;
        EXPECT_LT(GetGValue(p), 40) << y;
    }
}

} // namespace

namespace
{

pixel_buffer probed_pixels{};

bool whole_frame_is_pane(int32_t, int32_t, int32_t)
{
    return true;
}

// Every frame point shows the input pane's pixel (x, y).
bool locate_in_input(int32_t, int32_t x, int32_t y, probe_event *event)
{
    event->pixels = &probed_pixels;
    event->in_input_pane = 1;
    event->image_x = x;
    event->image_y = y;
    return x < 0 || y < 0 || x >= probed_pixels.width || y >= probed_pixels.height;
}

} // namespace

TEST_F(curve_editor_test, the_probe_adds_a_point_at_the_level_under_the_pointer_in_the_input_pane)
{
    // A flat (R, G, B) = (100, 40, 10) image: its HSV value is 100.
    ASSERT_FALSE(alloc_pixel_buffer(&probed_pixels, pixel_type_rgb24, 4, 4, 72.0));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            probed_pixels.rows[y][3 * x] = 10;
            probed_pixels.rows[y][3 * x + 1] = 40;
            probed_pixels.rows[y][3 * x + 2] = 100;
        }
    const probe_hooks saved = probe_frame_hooks;
    probe_frame_hooks = {whole_frame_is_pane, locate_in_input, nullptr, nullptr, nullptr};
    HWND probed = create_curve_control(10, 10, 420, 340, parent, curve_id + 1, 1, &histogram, nullptr, nullptr, nullptr,
                                       true, nullptr, nullptr);
    ASSERT_NE(probed, nullptr);
    set_curve_control_kind(probed, 1);
    pump();
    SendMessageW(probed, activate_control_message, 0, (LPARAM)&probed_pixels);
    EXPECT_TRUE(is_probe_owner(probed));
    take_sent();

    // The pixel's value is 100 and the curve is still the identity, so the new point lands on it
    // at (100, 100).
    EXPECT_TRUE(send_probe_down(0, 2, 2));
    EXPECT_TRUE(send_probe_up(0, 2, 2));
    EXPECT_EQ(points_of(probed), (std::vector<std::pair<int, int>>{{0, 0}, {100, 100}, {255, 255}}));
    const std::vector<sent_message> sent = take_sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), sent_message{curve_changed_message, curve_id + 1, 0}), sent.end());
    EXPECT_EQ(get_curve_control_state(probed)->probe_level, -1) << "the marker goes when the button is released";

    // The probe is reset while the hooks and the image it was using still exist; the image is
    // freed last.
    reset_probe();
    probe_frame_hooks = saved;
    free_pixel_buffer(&probed_pixels);
}
