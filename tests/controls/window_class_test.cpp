// The window base: every control class registered through it once, however many windows are
// made, each window's state found through it only under its own class name, and the rebuild of
// a window's controls at a new DPI.
#include "foundation/window_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/color_select.h"
#include "controls/colorline_control.h"
#include "controls/compass.h"
#include "controls/dialog_placement.h"
#include "controls/filter_pack.h"
#include "controls/float_curve_control.h"
#include "controls/font_select.h"
#include "controls/hs_select.h"
#include "controls/integer_field.h"
#include "controls/range_slider.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "controls/ui_font.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// Adds nothing to control_test; it only gives these tests a suite name of their own.
class window_class_base : public control_test
{
};

TEST_F(window_class_base, each_class_is_registered_once_and_its_windows_state_is_found_under_its_name)
{
    const struct
    {
        const char16_t *name;
        // Hides the different arguments of the create functions behind one signature, so the loop
        // can treat the controls alike. The id can be 1 throughout, as each pair is destroyed
        // before the next is made.
        std::function<HWND(HWND parent)> make;
    } rows[] = {
        {u"Slider", [](HWND p) { return create_slider(10, 10, 200, p, 1); }},
        {u"Range Slider", [](HWND p) { return create_range_slider(10, 10, 200, p, 1); }},
        {u"Threshold Slider", [](HWND p) { return create_threshold_slider(10, 10, 200, p, 1); }},
        {u"Dynamic Range Slider", [](HWND p) { return create_dynamic_range_slider(10, 10, 200, p, 1); }},
        {u"compass", [](HWND p) { return create_compass_control(10, 10, 100, 100, p, 1); }},
        {u"float curve", [](HWND p) { return create_float_curve_control(10, 10, 200, 200, p, 1); }},
        {u"filter pack", [](HWND p) { return create_filter_pack(10, 10, 300, 200, p, 1); }},
        {u"integer", [](HWND p) { return create_integer_control(10, 10, 60, p, u"Size", 5, 0, 10, 1); }},
        {u"Colorline", [](HWND p) { return create_colorline_control(10, 10, 300, p, 1, 0); }},
        {u"font select", [](HWND p) { return create_font_select(10, 10, p, u"Font:", u"DejaVu Sans", 1); }},
        {u"hs select", [](HWND p) { return create_hs_select(10, 10, u"Hue", p, 1, 255, 128, 0); }},
        {u"color select", [](HWND p) { return open_color_select(u"Pick", p, 1, 10, 20, 30, 0, 0); }},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(testing::Message() << utf16_to_utf8(row.name));
        // Two windows are needed: the second creation would show a repeated registration, and two
        // live windows show that each has a state of its own.
        HWND first = row.make(parent), second = row.make(parent);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const std::vector<std::u16string> names = get_registered_window_classes();
        EXPECT_EQ(std::count(names.begin(), names.end(), row.name), 1);
        // The state is asked for as void because only the pointers are compared. Null for a wrong
        // class name matters to callers, who would otherwise read one control's state as another's
        // type.
        EXPECT_NE(get_window_state<void>(first, row.name), nullptr);
        EXPECT_NE(get_window_state<void>(first, row.name), get_window_state<void>(second, row.name));
        EXPECT_EQ(get_window_state<void>(first, u"no such class"), nullptr);
        DestroyWindow(first);
        DestroyWindow(second);
    }
    EXPECT_EQ(get_window_state<void>(nullptr, u"Slider"), nullptr);
}

// A DPI change moves the window to the suggested rectangle, drops its controls, makes the font
// anew and builds the controls again from it, in that order.
TEST_F(window_class_base, a_dpi_change_rebuilds_the_controls_from_the_new_font)
{
    ui_font font{};
    init_ui_font(parent, &font);
    // Both lambdas capture this by reference, so drop destroys the current label and build stores
    // the new one in its place.
    HWND label = nullptr;
    std::vector<std::string> steps;
    // Reads the sizes from font at the time of the call, so the same lambda gives a larger label
    // once the font has been replaced.
    auto build = [&]
    {
        steps.push_back("build");
        label = CreateWindowExW(0, u"STATIC", u"Label", WS_CHILD | WS_VISIBLE, 0, 0, 10 * font.text_height,
                                font.control_height, parent, nullptr, nullptr, nullptr);
    };
    build();
    const int height_before = font.control_height;
    RECT suggested{};
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM lp, LRESULT *)
    {
        if (m != WM_DPICHANGED || hwnd != parent)
            return false;
        // For WM_DPICHANGED lp points to the suggested rectangle. It is copied here so that it can
        // be compared after the message is done.
        suggested = *(const RECT *)lp;
        rebuild_for_dpi(
            hwnd, lp, &font,
            [&]
            {
                steps.push_back("drop");
                DestroyWindow(label);
            },
            build);
        return true;
    };
    // 192 is twice the standard 96 DPI. The steps are checked next without pumping, so the message
    // has to be handled within this call.
    headless_set_monitor_dpi(0, 192);
    // The first "build" is the direct call made before the DPI change; only the other two come
    // from the rebuild.
    EXPECT_EQ(steps, (std::vector<std::string>{"build", "drop", "build"}));
    EXPECT_GT(font.control_height, height_before);
    RECT placed{}, label_rect{};
    GetWindowRect(parent, &placed);
    EXPECT_EQ(placed.left, suggested.left);
    EXPECT_EQ(placed.right - placed.left, suggested.right - suggested.left);
    ASSERT_TRUE(IsWindow(label));
    GetClientRect(label, &label_rect);
    // font already holds the new metrics here, so this fails if the label was built before the
    // font was made anew.
    EXPECT_EQ(label_rect.bottom, font.control_height);
    // The handler refers to locals of this test, so it has to go before they do, as the parent may
    // still receive messages afterwards.
    test_state().handler = nullptr;
    // The rebuild replaced the font made at the start, so this releases the new one.
    delete_gdi_object((HGDIOBJ *)&font.font);
}

} // namespace
