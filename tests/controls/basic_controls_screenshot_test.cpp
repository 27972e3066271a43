// One window with each of the program's basic controls in its main states: the pixels that show
// each state are checked, and the window is kept as a screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/range_slider.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"

namespace
{

// The test lays out a column of labelled controls in one popup window, sets them to fixed values,
// saves a screenshot and then counts coloured pixels in the control windows. Captions are not
// child windows: a row helper stores them in a shared list and gallery_proc draws that list on
// WM_PAINT. The list must therefore be filled before the window is first painted, which happens at
// the UpdateWindow and pump calls after the last control is created. The pixel checks read what
// that painting left behind, so they come last.
struct gallery_label
{
    int x, y;
    // Only the pointer is kept, so the text must outlive the entry; the string literals passed by
    // the test do.
    const char16_t *text;
};

std::vector<gallery_label> &gallery_labels()
{
    // A function-local static, because a window procedure gets no argument through which the test
    // could hand it the captions. It outlives the test body.
    static std::vector<gallery_label> labels;
    return labels;
}

LRESULT gallery_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it Windows would go on sending
        // WM_PAINT. It has the class brush erase the background first.
        HDC dc = BeginPaint(hwnd, &ps);
        ui_font font;
        init_ui_font(hwnd, &font);
        HGDIOBJ old = SelectObject(dc, font.font);
        // With the default opaque mode each caption would sit on a box in the background colour
        // instead of on the grey window.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0x000000);
        for (const gallery_label &l : gallery_labels())
            TextOutW(dc, l.x, l.y, l.text, (int)std::char_traits<char16_t>::length(l.text));
        // A GDI font must not be deleted while it is selected into a device context, so the old
        // one goes back first.
        SelectObject(dc, old);
        delete_gdi_object(&font.font);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class basic_controls_screenshot : public control_test
{
};

TEST_F(basic_controls_screenshot, every_basic_control_in_its_main_states)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = gallery_proc;
    wc.lpszClassName = u"control gallery";
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND gallery = CreateWindowExW(0, u"control gallery", u"Basic controls", WS_POPUP | WS_VISIBLE, 50, 50, 720, 480,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gallery, nullptr);
    ui_font font;
    init_ui_font(gallery, &font);
    // Sizes come from the font of the gallery window, so the rows follow its text height and DPI;
    // only the control column and its width are fixed pixels.
    const int s = font.spacing, b = font.button_size;
    const int label_x = 2 * s, control_x = 190, width = 480;
    int y = 2 * s;
    // Reserves the next row and returns its top, so it can stand directly in a create call. It
    // moves the captured y, so calls must follow the top-to-bottom order. With a spacing of 6, a
    // row 20 high moves the next one down by 32.
    auto row = [&](const char16_t *text, int height)
    {
        // A null text reserves the space without a caption, for rows whose controls bring their
        // own label. Otherwise the text is centred: a height of 30 and text of 16 put it 7 below
        // the row's top.
        if (text)
            gallery_labels().push_back({label_x, y + (height - font.text_height) / 2, text});
        const int top = y;
        y += height + 2 * s;
        return top;
    };

    HWND single = create_slider(control_x, row(u"Amount: 50%", font.line_height), width, gallery, 1);
    set_slider_values(single, 5004, -1);
    HWND pair = create_slider(control_x, row(u"Amount / Second", font.line_height), width, gallery, 2);
    set_slider_values(pair, 2500, 7500);
    HWND dark = create_slider(control_x, row(u"Second amount (dark)", font.line_height), width, gallery, 3);
    set_slider_values(dark, 6000, -1);
    set_slider_dark_thumb(dark);
    HWND off = create_slider(control_x, row(u"Disabled", font.line_height), width, gallery, 4);
    set_slider_values(off, 3000, -1);
    set_slider_disabled(off, 1);

    HWND grey = create_range_slider(control_x, row(u"Range", font.large_button_size), width, gallery, 5);
    set_range_slider_values(grey, 3500, 6000, 2000, 8000, 0);
    HWND hue = create_range_slider(control_x, row(u"Hue range (wrapped)", font.large_button_size), width, gallery, 6);
    // The low value 9000 lies above the high value 1200, and the limits 8000 and 2000 are reversed
    // as well: that is the wrapped case, where the range runs over the end of the scale.
    set_range_slider_values(hue, 9000, 1200, 8000, 2000, 1);

    HWND threshold = create_threshold_slider(control_x, row(u"Threshold: 20% .. 60%", b), width, gallery, 7);
    set_threshold_slider_values(threshold, 6005, 2002);
    HWND levels = create_dynamic_range_slider(control_x, row(u"Dynamic Range", font.control_height), width, gallery, 8);
    set_dynamic_range_slider_values(levels, 30, 220, 16, 235, 0);
    HWND extended = create_dynamic_range_slider(control_x, row(u"Extended", font.control_height), width, gallery, 9);
    set_dynamic_range_slider_values(extended, -40, 300, 0, 255, 1);

    // One call for two controls: the popup list and the image bar share this top. A second call
    // would put the bar on a row of its own.
    const int list_y = row(nullptr, b);
    // The entries are separated by embedded nulls, so an ordinary string length would stop after
    // the label.
    create_popup_list(label_x, list_y, gallery, 2, u"Channel:\0RGB\0Red\0Green\0Blue\0\u0001", 10);
    const char16_t *names[] = {u"All Channels.bmp", u"Red.bmp", u"Green.bmp", u"Blue.bmp"};
    const char16_t *tips[] = {u"All channels", u"Red", u"Green", u"Blue"};
    HWND bar = create_image_bar(control_x, list_y, 1, b, 4, 1, names, tips, gallery, 11);
    select_image_bar_button(bar, 1);
    set_image_bar_button_disabled(bar, 3, true);

    const int field_y = row(nullptr, b);
    create_integer_control(label_x, field_y, 4 * b, gallery, u"Radius:", 25, 1, 500, 12);
    create_pedit(control_x, field_y, 12 * b, gallery, u"Caption:", u"Evening light", 255, 13);

    UpdateWindow(gallery);
    pump();
    // The save reports success as zero. It needs the painting from the two calls above.
    EXPECT_FALSE(headless_save_png(gallery, screenshot_path("basic_controls.png").c_str()));

    // Every caption's text row has ink.
    for (const gallery_label &l : gallery_labels())
    {
        const RECT text_row = {l.x, l.y, l.x + 150, l.y + font.text_height};
        EXPECT_GT(count_dark_pixels(gallery, text_row), 10) << utf16_to_utf8(l.text);
    }
    auto client = [](HWND control)
    {
        RECT r;
        GetClientRect(control, &r);
        return r;
    };
    auto is_black = [](COLORREF c) { return c == RGB(0, 0, 0); };
    auto is_white = [](COLORREF c) { return c == RGB(255, 255, 255); };
    // Red needs a bright channel, while green is accepted from 101 up, so that a darker green such
    // as (0, 128, 0) counts too.
    auto is_red = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80; };
    auto is_green = [](COLORREF c) { return GetGValue(c) > 100 && GetRValue(c) < 80 && GetBValue(c) < 80; };
    // Enabled sliders draw black ticks and thumbs; the disabled one only pale ones.
    for (HWND slider : {single, pair, dark})
        EXPECT_GT(count_dark_pixels(slider, client(slider)), 20);
    // Exactly zero: a single dark pixel would mean that some part was drawn as if enabled.
    EXPECT_EQ(count_dark_pixels(off, client(off)), 0);
    // The grey range runs from black to white, the hue range shows red, the level sliders a
    // black-to-white ramp.
    for (HWND ramp : {grey, levels, extended})
    {
        EXPECT_GT(count_pixels(ramp, client(ramp), is_black), 0);
        EXPECT_GT(count_pixels(ramp, client(ramp), is_white), 0);
    }
    EXPECT_GT(count_pixels(hue, client(hue), is_red), 20);
    EXPECT_GT(count_dark_pixels(threshold, client(threshold)), 20);
    // The channel bar's red and green buttons keep their colours.
    EXPECT_GT(count_pixels(bar, client(bar), is_red), 20);
    EXPECT_GT(count_pixels(bar, client(bar), is_green), 20);
    delete_gdi_object(&font.font);
    // The list is static, so captions left here would be drawn by a later window that uses
    // gallery_proc.
    gallery_labels().clear();
}

} // namespace
