// The Measure tool: snapping, the result text, the zoom keys and the window's settings.
#include "controls/measure_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/tool_windows.h"
#include "foundation/session.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"

TEST(measure_snap, goes_horizontal_vertical_or_diagonal_from_the_fixed_point)
{
    struct
    {
        // dx and dy are the offset of the moving point from the fixed one; ex and ey are the
        // offset expected after snapping. In {10, 4} the smaller part is 0.4 of the larger and
        // drops to 0, while in {10, 6} it is 0.6 and grows to 10, a diagonal. The larger part
        // keeps its size and sign.
        double dx, dy, ex, ey;
    } cases[] = {
        {10, 4, 10, 0}, {10, 6, 10, 10}, {-3, 8, 0, 8}, {-10, -9, -10, -10}, {0, 0, 0, 0}, {4, -10, 0, -10},
    };
    for (const auto &c : cases)
    {
        // The fixed point is (5, 7) and not the origin, so snapping the absolute coordinates
        // instead of the offset would fail.
        measure_point p{5 + c.dx, 7 + c.dy};
        snap_measure_point(&p, measure_point{5, 7});
        EXPECT_DOUBLE_EQ(p.x, 5 + c.ex) << c.dx << ", " << c.dy;
        EXPECT_DOUBLE_EQ(p.y, 7 + c.ey) << c.dx << ", " << c.dy;
    }
}

TEST(measure_result, reads_lengths_in_each_unit_and_angles_at_the_vertex)
{
    struct
    {
        // In mode 1 the first point is the vertex: {0,0}, {10,0}, {0,5} reads 90°. An arm of no
        // length, as in the last case, also reads 90°. Mode 0 uses the first two points only.
        measure_point points[3];
        int mode, units;
        // Turns pixels into lengths: 300 pixels at 300 dpi are 1 inch, and 100 pixels at 254 dpi
        // are 1 cm or 10 mm. In pixel units the case at 72 dpi still reads 5.00 for the offset
        // (-3, -4).
        double dpi;
        const char16_t *text;
    } cases[] = {
        {{{10, 20}, {310, 20}, {}}, 0, 1, 300, u"Length: 1.000 in\r\nΔx: 1.000 in\r\nΔy: 0.000 in\r\nAngle: 0.000°"},
        {{{10, 20}, {10, 20}, {}},
         0,
         0,
         72,
         u"Length: 0.00 pixels\r\nΔx: 0.00 pixels\r\nΔy: 0.00 pixels\r\nAngle: 0.000°"},
        {{{0, 0}, {-3, -4}, {}},
         0,
         0,
         72,
         u"Length: 5.00 pixels\r\nΔx: -3.00 pixels\r\nΔy: -4.00 pixels\r\nAngle: -126.870°"},
        {{{0, 0}, {100, 0}, {}}, 0, 2, 254, u"Length: 1.000 cm\r\nΔx: 1.000 cm\r\nΔy: 0.000 cm\r\nAngle: 0.000°"},
        {{{0, 0}, {0, 100}, {}}, 0, 3, 254, u"Length: 10.00 mm\r\nΔx: 0.00 mm\r\nΔy: 10.00 mm\r\nAngle: 90.000°"},
        {{{0, 0}, {10, 0}, {20, 0}}, 1, 0, 72, u"Angle: 0.000°"},
        {{{0, 0}, {10, 0}, {-20, 0}}, 1, 0, 72, u"Angle: 180.000°"},
        {{{0, 0}, {10, 0}, {0, 5}}, 1, 0, 72, u"Angle: 90.000°"},
        {{{0, 0}, {0, 0}, {0, 5}}, 1, 0, 72, u"Angle: 90.000°"},
    };
    for (const auto &c : cases)
    {
        char16_t text[256] = {};
        format_measurement(text, 256, c.points, c.mode, c.units, c.dpi);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

namespace
{

// One request to zoom the display, as the hook received it.
struct zoom_call
{
    int pane;
    double x, y, factor;
};
// Stands at namespace level because the hook's lambda captures nothing. SetUp empties it, so that
// one test does not see the calls of another.
std::vector<zoom_call> zooms;

class measure_window_test : public control_test
{
protected:
    image img{};
    void SetUp() override
    {
        control_test::SetUp();
        zooms.clear();
        // The session outlives a single test. Line mode and pixels are set before the window
        // opens, so it starts from known settings.
        session.measure_operation = 0;
        session.measure_units = 0;
        tool_frame_hooks.zoom_display_at = [](int pane, double x, double y, double factor, bool) {
            zooms.push_back({pane, x, y, factor});
        };
        // The odd sides give an exact middle pixel, (50, 25), and 300 dpi serves the test of
        // inches.
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_rgb24, 101, 51, 300));
        current_image = &img;
        open_measure_tool();
        ASSERT_NE(measure_window, nullptr);
        pump();
    }
    void TearDown() override
    {
        // A test may already have closed the window. Otherwise it is destroyed while the image
        // still exists; only then is current_image cleared and the pixel memory freed.
        if (measure_window)
            DestroyWindow(measure_window);
        current_image = nullptr;
        free_pixel_buffer(&img.output);
        tool_frame_hooks = {};
        control_test::TearDown();
    }
    // Reads the control's own style bit, so the answer does not depend on whether its parent is
    // visible. A null window counts as hidden.
    static bool is_shown(HWND w) { return w && (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE); }
    static std::u16string result()
    {
        char16_t text[256] = {};
        GetWindowTextW(get_measure_state()->result, text, 256);
        return text;
    }
};

} // namespace

TEST_F(measure_window_test, starts_with_a_line_across_the_middle_and_zooms_with_the_number_keys)
{
    measure_state *s = get_measure_state();
    ASSERT_NE(s, nullptr);
    // The first point is the middle of the 101 x 51 image; the other two lie 10 pixels to its
    // right and left.
    EXPECT_DOUBLE_EQ(s->points[0].x, 50);
    EXPECT_DOUBLE_EQ(s->points[1].x, 60);
    EXPECT_DOUBLE_EQ(s->points[2].x, 40);
    EXPECT_DOUBLE_EQ(s->points[0].y, 25);
    EXPECT_EQ(result(), u"Length: 10.00 pixels\r\nΔx: 10.00 pixels\r\nΔy: 0.00 pixels\r\nAngle: 0.000°");

    SendMessageW(measure_window, WM_CHAR, '1', 0); // point 1 is the last zoomed onto at first
    SendMessageW(measure_window, WM_CHAR, '2', 0);
    SendMessageW(measure_window, WM_CHAR, '2', 0);
    SendMessageW(measure_window, WM_CHAR, '3', 0); // no third point in Line mode
    ASSERT_EQ(zooms.size(), 3u);
    // The factor is the fourth root of 2, so four such steps double the zoom. A key for a point
    // other than the last one only goes to that point, with factor 1, and pressing it again zooms:
    // hence 1.0 and then 1.189 for the two presses of 2.
    EXPECT_DOUBLE_EQ(zooms[0].factor, 1.189207115002721);
    EXPECT_DOUBLE_EQ(zooms[0].x, 50);
    EXPECT_DOUBLE_EQ(zooms[1].factor, 1.0);
    EXPECT_DOUBLE_EQ(zooms[1].x, 60);
    EXPECT_DOUBLE_EQ(zooms[2].factor, 1.189207115002721);
    EXPECT_DOUBLE_EQ(zooms[2].x, 60);
}

TEST_F(measure_window_test, angle_mode_hides_units_and_snap_and_the_units_change_the_text)
{
    measure_state *s = get_measure_state();
    // The list's notice is sent by hand, with the control's id in wparam and the chosen index in
    // lparam.
    SendMessageW(measure_window, popup_list_changed_message, measure_units_list_id, 1);
    EXPECT_EQ(session.measure_units, 1);
    // 10 pixels / 300 dpi = 0.033 inches.
    EXPECT_EQ(result(), u"Length: 0.033 in\r\nΔx: 0.033 in\r\nΔy: 0.000 in\r\nAngle: 0.000°");
    SendMessageW(measure_window, popup_list_changed_message, measure_mode_list_id, 1);
    EXPECT_EQ(session.measure_operation, 1);
    EXPECT_FALSE(is_shown(s->units_list));
    EXPECT_FALSE(is_shown(s->snap_bar));
    // The vertex at x = 50 lies between the points at 60 and 40, so the arms point in opposite
    // directions.
    EXPECT_EQ(result(), u"Angle: 180.000°");
    // Angle mode has a third point, so the key that did nothing in Line mode now goes to x = 40.
    SendMessageW(measure_window, WM_CHAR, '3', 0);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(zooms[0].x, 40);
    // The notice toggles snapping in the state even while the snap bar is hidden.
    SendMessageW(measure_window, image_bar_click_message, measure_snap_id, 0);
    EXPECT_TRUE(s->snap);
    SendMessageW(measure_window, popup_list_changed_message, measure_mode_list_id, 0);
    EXPECT_TRUE(is_shown(s->units_list));
}

TEST_F(measure_window_test, closes_without_a_current_image)
{
    current_image = nullptr;
    // On this message the window finds that there is no current image and closes; both its handle
    // and its state must then read as null.
    SendMessageW(measure_window, input_replaced_message, 0, 0);
    pump();
    EXPECT_EQ(measure_window, nullptr);
    EXPECT_EQ(get_measure_state(), nullptr);
}
