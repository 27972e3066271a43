// The curve-shaped controls side by side over their histograms and wheels, kept as a screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "controls/colorline_control.h"
#include "controls/curve_editor.h"
#include "controls/float_curve_control.h"
#include "controls/image_bar.h"
#include "controls/histogram_display.h"
#include "controls/huesat_control.h"
#include "controls/font_select.h"
#include "controls/text_control.h"
#include "foundation/strings.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/test_output.h"

namespace
{

class curve_controls_screenshot : public control_test
{
};

TEST_F(curve_controls_screenshot, curves_over_histograms)
{
    // The display options are global, so they are reset to keep an earlier test from changing the
    // pixels.
    current_curve_display_options = default_curve_display_options;
    // A plain class of its own, with a grey background and default handling. Messages the controls
    // send to the gallery get no special treatment.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"curve control gallery";
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    ASSERT_NE(RegisterClassW(&wc), 0);
    // WS_CLIPCHILDREN keeps the gallery's background from being painted over the controls.
    HWND gallery =
        CreateWindowExW(0, u"curve control gallery", u"Curve controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20,
                        1240, 700, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gallery, nullptr);

    // A two-humped tone histogram and three channel histograms shifted against one another.
    histogram_bins tones{}, red{}, green{}, blue{};
    // A bell curve that is 1 at the centre and about 0.61 one width away from it.
    auto hump = [](int i, double centre, double width)
    { return std::exp(-(i - centre) * (i - centre) / (2 * width * width)); };
    for (int i = 0; i < 256; ++i)
    {
        // At tone 70 the first hump gives 1000 and the tail of the second about 1.7, so bins[71]
        // becomes 1001.
        tones.bins[1 + i] = (int)(1000 * hump(i, 70, 25) + 600 * hump(i, 190, 35));
        red.bins[1 + i] = (int)(900 * hump(i, 150, 40));
        green.bins[1 + i] = (int)(900 * hump(i, 120, 40));
        blue.bins[1 + i] = (int)(900 * hump(i, 90, 40));
    }
    // Has to follow the filling loop, as it takes the peak from the finished counts; the records
    // start zeroed, so bins[0] begins at 0.
    for (histogram_bins *h : {&tones, &red, &green, &blue})
        for (int i = 1; i <= 256; ++i)
            h->bins[0] = std::max(h->bins[0], h->bins[i]);

    HWND tone = create_curve_control(10, 10, 430, 300, gallery, 1, 1, &tones, nullptr, nullptr, nullptr, false, nullptr,
                                     nullptr);
    // The leading 3 matches the three values in each array, as the 4 does for the curve below;
    // change them together.
    curve_record s_curve{3, 2, {0, 110, 255}, {0, 160, 255}};
    set_curve_in_control(tone, &s_curve);

    HWND rgb =
        create_curve_control(450, 10, 430, 300, gallery, 2, 2, &red, &green, &blue, nullptr, false, nullptr, nullptr);
    set_curve_control_kind(rgb, 5);
    curve_record lift{4, 1, {0, 60, 180, 255}, {20, 90, 200, 240}};
    set_curve_in_control(rgb, &lift);

    HWND both = create_curve_control(10, 320, 430, 300, gallery, 3, 1, &tones, nullptr, nullptr, nullptr, false,
                                     nullptr, nullptr);
    set_curve_control_kind(both, 8);
    set_curve_in_control(both, &s_curve);
    set_curve_control_display(both, 1, 4, 0);

    HWND floating = create_float_curve_control(450, 320, 430, 300, gallery, 4);
    float_curve_record wave{};
    wave.count = 5;
    wave.style = 2;
    // Unlike the 0 to 255 points above, these are fractions from 0 to 1, given in rising order of
    // x.
    const double xs[] = {0, 0.2, 0.5, 0.8, 1}, ys[] = {0.1, 0.7, 0.4, 0.9, 0.6};
    for (int i = 0; i < 5; ++i)
    {
        wave.x[i] = xs[i];
        wave.y[i] = ys[i];
    }
    set_float_curve_in_control(floating, &wave);

    // A rainbow colour line with a ruler, and the hue wheel with its default points.
    HWND line = create_colorline_control(10, 630, 870, gallery, 5, 1);
    colorline_record rainbow{};
    // Gives the stops and segments not set below defined values.
    init_default_colorline(&rainbow);
    rainbow.count = 5;
    const int colors[5][3] = {{20, 0, 60}, {220, 30, 30}, {250, 220, 40}, {40, 200, 90}, {240, 240, 255}};
    const double positions[5] = {0, 0.2, 0.45, 0.8, 1};
    for (int i = 0; i < 5; ++i)
    {
        rainbow.position[i] = positions[i];
        for (int k = 0; k < 3; ++k)
            rainbow.color[i][k] = colors[i][k];
        // Five stops have four segments, so the last stop sets no transition or path.
        if (i < 4)
        {
            // Segment 2 blends along a sine and the others in a straight line; segment 3 goes
            // clockwise through the hues while the others mix in RGB.
            rainbow.transition[i] = i == 2 ? 4 : 3;
            rainbow.path[i] = i == 3 ? 6 : 5;
        }
    }
    ASSERT_NE(line, nullptr);
    set_colorline_in_control(line, &rainbow);
    // Sends the ruler's command straight to the control, without opening a menu.
    SendMessageW(line, WM_COMMAND, colorline_ruler_command, 0);

    huesat_points points{};
    init_default_huesat_points(&points, 1);
    points.selected = 1;
    points.brightness[1] = 0.5;
    HWND wheel = create_huesat_control(900, 10, u"Hue", gallery, 6, &points);

    // Paints what is pending first, since both the screenshot and the pixel reads below take what
    // is already drawn.
    UpdateWindow(gallery);
    pump();
    EXPECT_FALSE(headless_save_png(gallery, screenshot_path("curve_controls.png").c_str()));

    // Every control drew something other than its background.
    for (HWND control : {tone, rgb, both, floating, line, wheel})
    {
        RECT r;
        GetClientRect(control, &r);
        int dark = 0;
        // Looks at every second pixel in both directions, about a quarter of the area. The grey
        // background sums to 384, far above the limit of 120, so a control that drew nothing
        // counts no dark pixels.
        for (int y = 0; y < r.bottom; y += 2)
            for (int x = 0; x < r.right; x += 2)
            {
                const COLORREF p = headless_get_pixel(control, x, y);
                if (GetRValue(p) + GetGValue(p) + GetBValue(p) < 120)
                    ++dark;
            }
        EXPECT_GT(dark, 50);
    }
}

TEST_F(curve_controls_screenshot, text_control_and_its_shadow_window)
{
    // Fills installed_font_list, from which a face name is taken below; it is released again at
    // the end of the test.
    build_font_list();
    std::unique_ptr<text_settings> settings = std::make_unique<text_settings>();
    init_default_text_settings(settings.get());
    const std::u16string face = get_list_item(installed_font_list, 1);
    face.copy(settings->font, face.size());
    // u16string::copy writes no terminating zero, so it is added here.
    settings->font[face.size()] = 0;
    const std::u16string text = u"Harbour at dusk\r\nLumora";
    text.copy(settings->text, text.size());
    settings->text_color[0] = 200;
    settings->background_opacity = 128;
    settings->placement = 6;
    HWND window = open_text_control(20, 20, parent, 1, settings.get());
    ASSERT_NE(window, nullptr);
    // Stands in for a click on the shadow button by sending the message an image bar would send;
    // the shadow window must exist afterwards.
    SendMessageW(window, image_bar_click_message, text_shadow_id, 0);
    text_control_state *s = get_text_control_state(window);
    ASSERT_NE(s->shadow_window, nullptr);
    UpdateWindow(window);
    UpdateWindow(s->shadow_window);
    pump();
    EXPECT_FALSE(headless_save_png(window, screenshot_path("text_control.png").c_str(), true));
    EXPECT_FALSE(headless_save_png(s->shadow_window, screenshot_path("drop_shadow_control.png").c_str(), true));
    RECT r;
    GetClientRect(s->edit, &r);
    int dark = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            dark += GetRValue(headless_get_pixel(s->edit, x, y)) < 100;
    EXPECT_GT(dark, 20) << "the text shows in the edit box";
    // The window goes before the font list is freed, and the messages logged on the way are
    // discarded.
    DestroyWindow(window);
    take_sent();
    free_font_list();
}

} // namespace
