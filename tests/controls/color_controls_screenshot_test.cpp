// The colour-choosing controls side by side in their main states, kept as a screenshot.
#include <gtest/gtest.h>

#include "controls/compass.h"
#include "controls/font_select.h"
#include "controls/hs_select.h"
#include "foundation/strings.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"

namespace
{

class color_controls_screenshot : public control_test
{
protected:
    void TearDown() override
    {
        free_font_list();
        control_test::TearDown();
    }
};

TEST_F(color_controls_screenshot, compasses_font_selects_and_hue_pickers)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"color control gallery";
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND gallery = CreateWindowExW(0, u"color control gallery", u"Colour controls", WS_POPUP | WS_VISIBLE, 50, 50, 760,
                                   520, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gallery, nullptr);
    ui_font font;
    init_ui_font(gallery, &font);
    const int s = font.spacing, side = 8 * font.line_height;

    HWND right = create_compass_control(2 * s, 2 * s, side, side, gallery, 1);
    HWND turned = create_compass_control(3 * s + side, 2 * s, side, side, gallery, 2);
    set_compass_angle(turned, 5004 + 10008 / 8); // 45 degrees up and left

    const int fonts_y = 3 * s + side;
    build_font_list();
    const std::u16string first = get_list_item(installed_font_list, 1);
    HWND labelled = create_font_select(2 * s, fonts_y, gallery, u"Font:", first.c_str(), 3);
    create_font_select(2 * s, fonts_y + font.line_height + s, gallery, u"", u"No Such Family", 4);

    const int hs_y = fonts_y + 2 * (font.line_height + s) + s;
    HWND plain = create_hs_select(2 * s, hs_y, u"Hue", gallery, 5, 255, 255, 255);
    RECT plain_rect;
    GetWindowRect(plain, &plain_rect);
    HWND zoomed = create_hs_select(3 * s + (plain_rect.right - plain_rect.left), hs_y, u"Hue", gallery, 6, 255, 128, 0);
    SendMessageW(zoomed, image_bar_click_message, hs_select_zoom_bar_id, 0);

    UpdateWindow(gallery);
    pump();
    EXPECT_FALSE(headless_save_png(gallery, screenshot_path("color_controls.png").c_str()));

    auto client = [](HWND control)
    {
        RECT r;
        GetClientRect(control, &r);
        return r;
    };
    auto is_red = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80; };
    auto is_orange = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 90 && GetGValue(c) < 170; };
    for (HWND dial : {right, turned})
        EXPECT_GT(count_dark_pixels(dial, client(dial)), 50) << "needle and spokes";
    EXPECT_GT(count_dark_pixels(labelled, client(labelled)), 10) << "label and family name";
    EXPECT_GT(count_pixels(plain, client(plain), is_red), 20);
    EXPECT_GT(count_pixels(zoomed, client(zoomed), is_orange), count_pixels(plain, client(plain), is_orange))
        << "the zoomed plane centres on orange";
    delete_gdi_object(&font.font);
}

} // namespace
