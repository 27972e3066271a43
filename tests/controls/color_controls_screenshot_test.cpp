// The colour-choosing controls side by side in their main states, kept as a screenshot, and
// the colour picker in its main views, each kept as one of its own.
#include <gtest/gtest.h>

#include "controls/color_select.h"
#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/filter_pack.h"
#include "controls/font_select.h"
#include "controls/hs_select.h"
#include "foundation/strings.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"

namespace
{

// Two kinds of screenshot come out of one test: a gallery window holding the colour and font
// controls together, and three separate pictures of the picker. The controls are placed from the
// font's measurements, brought into their states by setters, messages or injected clicks, and
// painted by one pump before the gallery is saved. The pickers are then opened and destroyed one
// after another, with the gallery as their owner. Pixel counts confirm that the distinctive
// colours were really drawn. The font list built on the way is released in TearDown.
class color_controls_screenshot : public control_test
{
protected:
    void TearDown() override
    {
        free_font_list();
        control_test::TearDown();
    }
};

TEST_F(color_controls_screenshot, compasses_font_selects_hue_pickers_swatches_filters_and_colour_pickers)
{
    WNDCLASSW wc{};
    // The default procedure is enough, as the window draws nothing itself; the controls carry
    // their own labels.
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
    // A full turn is 10008 units, so an eighth of it is 1251 units, or 45 degrees; the value set
    // is 6255.
    set_compass_angle(turned, 5004 + 10008 / 8); // 45 degrees up and left

    const int fonts_y = 3 * s + side;
    // The list must be built before an item is read from it. Taking the name from the list gives a
    // family that is installed on whichever machine runs the test, while the second control gets a
    // name meant to be missing.
    build_font_list();
    const std::u16string first = get_list_item(installed_font_list, 1);
    HWND labelled = create_font_select(2 * s, fonts_y, gallery, u"Font:", first.c_str(), 3);
    create_font_select(2 * s, fonts_y + font.line_height + s, gallery, u"", u"No Such Family", 4);

    const int hs_y = fonts_y + 2 * (font.line_height + s) + s;
    HWND plain = create_hs_select(2 * s, hs_y, u"Hue", gallery, 5, 255, 255, 255);
    RECT plain_rect;
    // The hue control is created without a size, so its width is measured to place the next one.
    // Screen coordinates do no harm, since only the difference is used.
    GetWindowRect(plain, &plain_rect);
    HWND zoomed = create_hs_select(3 * s + (plain_rect.right - plain_rect.left), hs_y, u"Hue", gallery, 6, 255, 128, 0);
    SendMessageW(zoomed, image_bar_click_message, hs_select_zoom_bar_id, 0);

    // Swatches beside the dials: a colour, and one in grey mode; the filter pack below them.
    const int column_x = 4 * s + 2 * side;
    HWND swatch = create_color_swatch(column_x, 2 * s, gallery, u"Color:", u"Color", 40, 160, 255, 7, 1, 0);
    HWND grey_swatch =
        create_color_swatch(column_x, 3 * s + font.line_height, gallery, u"Gray:", u"Gray", 200, 90, 30, 8, 1, 0);
    set_color_swatch_mode(grey_swatch, 2);
    const int pack_x = 440; // right of the hue pickers
    // The pack fills what is left of the 760 x 520 gallery, with a margin of two spacings; a
    // change of the window size must be repeated here.
    HWND pack = create_filter_pack(pack_x, fonts_y, 760 - pack_x - 2 * s, 520 - fonts_y - 2 * s, gallery, 9);
    for (int index : {1, 5})
    {
        filter_pack_state *f = get_filter_pack_state(pack);
        const int p = f->font.spacing + f->font.line_height + f->name_width;
        const int q = f->font.spacing + f->font.line_height;
        // Four pixels inside the cell's corner lands on the swatch. There is no scrolling, so the
        // indices must stay within the rows visible at the start.
        POINT at{(index % f->columns) * p + 4, (index / f->columns) * q + 4};
        ClientToScreen(pack, &at);
        headless_click(at.x, at.y);
        pump();
    }

    auto client = [](HWND control)
    {
        RECT r;
        GetClientRect(control, &r);
        return r;
    };
    auto is_orange_or_grey = [](int mode)
    {
        // The unary plus turns both lambdas into plain function pointers; as lambdas they have
        // different types, and the conditional operator could not combine them.
        return mode == 2 ? +[](COLORREF c) { return GetRValue(c) == GetGValue(c) && GetRValue(c) > 100; }
                         : +[](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 90 && GetGValue(c) < 170; };
    };
    UpdateWindow(gallery);
    pump();
    EXPECT_FALSE(headless_save_png(gallery, screenshot_path("color_controls.png").c_str()));

    // The picker is a window of its own: the wheel with its brightness bar, the grey ramp, and
    // the filter pack view, each kept beside the gallery.
    const struct
    {
        int mode, view;
        const char *file;
    } pickers[] = {
        {1, 0, "color_picker_wheel.png"}, {2, 0, "color_picker_gray.png"}, {1, 1, "color_picker_filters.png"}};
    for (const auto &p : pickers)
    {
        // The last argument is true only for the first entry, the wheel view.
        HWND picker = open_color_select(u"Color", gallery, 10, 255, 128, 0, p.mode, p.mode == 1 && p.view == 0);
        ASSERT_NE(picker, nullptr);
        send_color_select_command(picker, p.view);
        UpdateWindow(picker);
        pump();
        EXPECT_FALSE(headless_save_png(picker, screenshot_path(p.file).c_str(), true));
        color_select_state *state = get_color_select_state(picker);
        const RECT boxes = state->boxes_rect;
        // The opening colour (255, 128, 0) meets the orange test directly. In grey mode its luma
        // is about 0.299 x 255 + 0.587 x 128 = 151, above the limit of 100.
        EXPECT_GT(count_pixels(picker, boxes, is_orange_or_grey(p.mode)), 20) << p.file;
        DestroyWindow(picker);
        pump();
    }
    // 0xC8 is 200, the largest channel of (200, 90, 30).
    EXPECT_EQ(get_color_swatch(grey_swatch)->color, 0xC8C8C8u);
    EXPECT_GT(count_dark_pixels(pack, client(pack)), 100) << "names and outlines";
    (void)swatch;

    auto is_red = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80; };
    auto is_orange = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 90 && GetGValue(c) < 170; };
    for (HWND dial : {right, turned})
        EXPECT_GT(count_dark_pixels(dial, client(dial)), 50) << "needle and spokes";
    EXPECT_GT(count_dark_pixels(labelled, client(labelled)), 10) << "label and family name";
    EXPECT_GT(count_pixels(plain, client(plain), is_red), 20);
    // Compared with the plain control rather than with a fixed number, since the unzoomed plane
    // contains some orange too.
    EXPECT_GT(count_pixels(zoomed, client(zoomed), is_orange), count_pixels(plain, client(plain), is_orange))
        << "the zoomed plane centres on orange";
    delete_gdi_object(&font.font);
}

} // namespace
