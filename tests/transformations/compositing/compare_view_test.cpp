// Compare's own view: the fit and the scroll ranges it plans, the rows it cuts out, and the
// window's mouse, zoom bar, scroll bars and blink on the headless backend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/compositing/compare_view.h"
#include "transformations/transformation_window.h"

namespace
{

TEST(compare_view_plan_test, fits_without_enlarging_and_scrolls_what_does_not_fit)
{
    // Each row gives the picture size, the room for it and the requested zoom, then the zoom,
    // shown size and scroll limits expected back. Shown sizes are in display pixels, scroll limits
    // in image pixels: at zoom 2 a view 1000 wide covers 500 image columns, so the limit is 4000 -
    // 500 = 3500.
    struct
    {
        int32_t f, g, w, h;
        double zoom;
        double zoom_after;
        int32_t shown_w, shown_h, max_x, max_y;
    } const cases[] = {
        {4000, 3000, 1000, 750, -1, 0.25, 1000, 750, 0, 0},  // fit shrinks
        {500, 400, 1000, 750, -1, 1, 500, 400, 0, 0},        // fit never enlarges
        {4000, 3000, 500, 750, -1, 0.125, 500, 375, 0, 0},   // side by side: half the view each
        {4000, 3000, 1000, 750, 2, 2, 1000, 750, 3500, 2625}, // zoomed in: both bars
        {1200, 300, 1000, 750, 1, 1, 1000, 300, 200, 0},      // only wider than the view
        {4000, 3000, 1000, 750, 0, 0.25, 1000, 750, 0, 0},    // a zoom of 0 from a line fits
    };
    for (const auto &c : cases)
    {
        // The plan writes the zoom it settled on back through the pointer, so each case works on a
        // copy: -1 goes in and 0.25 comes out for the first row.
        double zoom = c.zoom;
        int32_t px = 0, py = 0;
        compare_view_plan plan{};
        plan_compare_view(c.f, c.g, c.w, c.h, &zoom, &px, &py, true, 0.5, 0.5, &plan);
        SCOPED_TRACE(testing::Message() << c.f << "x" << c.g << " zoom " << c.zoom);
        EXPECT_DOUBLE_EQ(zoom, c.zoom_after);
        EXPECT_EQ(plan.shown_width, c.shown_w);
        EXPECT_EQ(plan.shown_height, c.shown_h);
        EXPECT_EQ(plan.max_x, c.max_x);
        EXPECT_EQ(plan.max_y, c.max_y);
        // A reset about 0.5 puts the view in the middle of the range, with halves rounded up: a
        // limit of 3500 gives 1750, and a limit of 0 gives 0.
        EXPECT_EQ(px, (c.max_x + 1) / 2);
        EXPECT_EQ(plan.whole, c.max_x == 0 && c.max_y == 0 ? 1 : 0);
    }
    // Zooming in about the middle keeps the middle; without reset a position is held to the range.
    double zoom = 2 * compare_zoom_step;
    int32_t px = 1750, py = 0;
    compare_view_plan plan{};
    plan_compare_view(4000, 3000, 1000, 750, &zoom, &px, &py, true, 0.5, 0.5, &plan);
    EXPECT_EQ(px, (plan.max_x + 1) / 2);
    // A position far past the end is pulled back to the limit. x1 is then the last image column
    // itself, 3999 for a width of 4000, and not one past it.
    px = 99999;
    plan_compare_view(4000, 3000, 1000, 750, &zoom, &px, &py, false, 0, 0, &plan);
    EXPECT_EQ(px, plan.max_x);
    EXPECT_EQ(plan.x1, 3999);
}

TEST(compare_view_plan_test, the_top_of_the_view_shows_the_top_of_the_image)
{
    // Rows hold their distance from the top; buffers keep the bottom row first.
    pixel_buffer image{}, display{};
    ASSERT_FALSE(alloc_pixel_buffer(&image, pixel_type_rgb24, 4, 8, 72));
    // Buffer row 7 is the top of the picture and gets 0, row 0 is the bottom and gets 70, so a
    // sample divided by 10 is its row's distance from the top.
    for (int r = 0; r < 8; r++)
        for (int i = 0; i < 12; i++)
            image.rows[r][i] = uint8_t(10 * (7 - r));
    // With 8 image rows and 2 shown, 6 is the last valid top. For top = 3 the display must hold 30
    // in its upper row, rows[1], and 40 in rows[0].
    for (int32_t top : {0, 3, 6})
    {
        double zoom = 1;
        int32_t px = 0, py = top;
        compare_view_plan plan{};
        plan_compare_view(4, 8, 4, 2, &zoom, &px, &py, false, 0, 0, &plan);
        ASSERT_EQ(plan.max_y, 6);
        ASSERT_FALSE(make_compare_display(&image, &plan, zoom, &display));
        ASSERT_EQ(display.height, 2);
        EXPECT_EQ(display.rows[1][0], 10 * top) << "the display's top row is image row " << top;
        EXPECT_EQ(display.rows[0][0], 10 * (top + 1));
    }
    free_pixel_buffer(&image);
    free_pixel_buffer(&display);
}

// A fit to half the size or less averages the area each display pixel covers; a milder one
// stays Bicubic, which keeps the edge of a step sharper than a mean.
TEST(compare_view_plan_test, a_fit_to_half_or_less_averages_areas)
{
    pixel_buffer image{}, display{};
    ASSERT_FALSE(alloc_pixel_buffer(&image, pixel_type_rgb24, 8, 8, 72));
    // A checkerboard of single pixels, 0 and 200. Each 2 x 2 block holds two of each, so its mean
    // is exactly 100.
    for (int r = 0; r < 8; r++)
        for (int i = 0; i < 24; i++)
            image.rows[r][i] = uint8_t((i / 3 + r) % 2 ? 200 : 0);
    // Room for 4 pixels gives zoom 0.5, where areas are averaged; room for 6 gives 0.75, which is
    // above the half.
    for (const auto &[room, mean] : {std::pair{4, true}, std::pair{6, false}})
    {
        double zoom = -1;
        int32_t px = 0, py = 0;
        compare_view_plan plan{};
        plan_compare_view(8, 8, room, room, &zoom, &px, &py, true, 0.5, 0.5, &plan);
        ASSERT_TRUE(plan.whole);
        ASSERT_FALSE(make_compare_display(&image, &plan, zoom, &display));
        ASSERT_EQ(display.width, room);
        int flat = 0;
        // Counts the samples that are exactly the mean. At room 4 all 3 * 4 * 4 = 48 must be,
        // while at room 6 at least one must differ, which shows that another filter ran.
        for (int r = 0; r < room; r++)
            for (int i = 0; i < 3 * room; i++)
                flat += display.rows[r][i] == 100;
        EXPECT_EQ(flat == 3 * room * room, mean) << room;
    }
    free_pixel_buffer(&image);
    free_pixel_buffer(&display);
}

TEST(compare_view_plan_test, the_curtain_is_held_to_the_display)
{
    // The arguments are the mouse's x, the display's left edge and its width: (200 - 100) / 400 =
    // 0.25. Positions outside are held to 0 or 1, and a width of 0, which cannot be divided by,
    // gives the middle.
    EXPECT_DOUBLE_EQ(compare_curtain_at(50, 100, 400), 0);
    EXPECT_DOUBLE_EQ(compare_curtain_at(200, 100, 400), 0.25);
    EXPECT_DOUBLE_EQ(compare_curtain_at(900, 100, 400), 1);
    EXPECT_DOUBLE_EQ(compare_curtain_at(900, 100, 0), 0.5);
}

// Opens a real Compare window on a photo in a fresh image tree. Tests drive it with messages and
// read its state back from the transformation line, the scroll bars or the painted pixels.
class compare_window_test : public control_test
{
protected:
    // Belongs to the image tree; destroy_image_root in TearDown ends its life, so tests must not
    // free it.
    image *photo = nullptr;

    // frame_window and batch_running are globals, so they are set here instead of relying on what
    // an earlier test left.
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_TRUE(!create_image_root());
        ASSERT_TRUE(!create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    // Undoes SetUp in reverse: the image tree goes while the control fixture is still up.
    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Gives the photo its pixels, runs Compare's entry on it and returns the child image that this
    // made. The checks inside do not stop the test, and the result is null if no child appeared,
    // so callers must assert on it before they use its window.
    image *open_compare(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, 300.0));
        if (type != pixel_type_float_rgb)
            fill_pattern(&photo->output, 5);
        EXPECT_EQ(open_entry_of(u"compare")(photo, 0, nullptr), 0);
        image *made = photo->child_count > 0 ? photo->children[0] : nullptr;
        EXPECT_NE(made ? made->window : nullptr, nullptr);
        return made;
    }

    // Reads one setting as the window would write it: the settings are formatted as a line, split
    // into tokens and searched for the key.
    static double key_of(HWND window, const char16_t *key)
    {
        const std::u16string line = format_transformation_line(get_transformation_window(window));
        arg_list args;
        split_args(&args, line.c_str());
        // NAN fails every comparison used here, so a value that was never filled in cannot pass
        // for a correct one.
        double value = NAN;
        get_double_arg(args.count, args.tokens, key, &value);
        free_args(&args);
        return value;
    }

    // The view's rectangle, read from the horizontal bar that runs under it.
    static RECT view_rect(HWND window)
    {
        // GetWindowRect answers in screen coordinates, while mouse messages and pixel reads use
        // client ones, hence the conversion. The top comes from the vertical bar, the sides and
        // the bottom from the horizontal one.
        RECT h{}, v{};
        GetWindowRect(GetDlgItem(window, 200), &h);
        GetWindowRect(GetDlgItem(window, 201), &v);
        POINT tl{h.left, v.top}, br{h.right, h.top};
        ScreenToClient(window, &tl);
        ScreenToClient(window, &br);
        return {tl.x, tl.y, br.x, br.y};
    }

    // SendMessageW returns only after the window has handled the message, so the state can be read
    // right after a click.
    static void click(HWND window, int x, int y, WPARAM keys = MK_LBUTTON)
    {
        SendMessageW(window, WM_LBUTTONDOWN, keys, MAKELPARAM(x, y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
};

TEST_F(compare_window_test, zoom_bar_and_wheel_fit_step_and_scroll)
{
    image *img = open_compare(pixel_type_rgb24, 3000, 2000);
    ASSERT_NE(img, nullptr);
    HWND window = img->window, hbar = GetDlgItem(window, 200);
    const RECT view = view_rect(window);
    ASSERT_GT(view.right - view.left, 100);
    ASSERT_GT(view.bottom - view.top, 100);
    // Zoom 1 on a picture larger than the view: the bars show.
    EXPECT_DOUBLE_EQ(key_of(window, u"zoom"), 1);
    EXPECT_TRUE(IsWindowVisible(hbar));
    SendMessageW(window, image_bar_click_message, 107, 2); // fit
    const double fitted = key_of(window, u"zoom");
    EXPECT_LT(fitted, 1);
    // A fit fills the view in one direction and may leave room in the other, so one match within a
    // pixel is enough.
    EXPECT_TRUE(std::abs(3000 * fitted - (view.right - view.left)) <= 1 ||
                std::abs(2000 * fitted - (view.bottom - view.top)) <= 1)
        << fitted;
    EXPECT_FALSE(IsWindowVisible(hbar));
    SendMessageW(window, image_bar_click_message, 107, 0); // in
    EXPECT_NEAR(key_of(window, u"zoom"), fitted * compare_zoom_step, 1e-4);
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages. The delta of -120 is
    // one notch back, which must undo the one step in.
    POINT centre{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    ClientToScreen(window, &centre);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(centre.x, centre.y));
    EXPECT_NEAR(key_of(window, u"zoom"), fitted, 1e-4);
    SendMessageW(window, image_bar_click_message, 107, 3); // 1:1
    EXPECT_DOUBLE_EQ(key_of(window, u"zoom"), 1);
    // Scrolling to the end and back stays within the range.
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    // The LPARAM names the bar that scrolls. At zoom 1 a window pixel is an image pixel, so the
    // last position is the image width less the view width.
    SendMessageW(window, WM_HSCROLL, SB_BOTTOM, (LPARAM)hbar);
    GetScrollInfo(hbar, SB_CTL, &si);
    EXPECT_EQ(si.nPos, 3000 - (view.right - view.left));
    SendMessageW(window, WM_HSCROLL, SB_PAGEUP, (LPARAM)hbar);
    GetScrollInfo(hbar, SB_CTL, &si);
    // A page is seven eighths of the view, which keeps an eighth of the old content in sight. The
    // product is taken before the division, so a width of 801 gives 5607 / 8 = 700.
    EXPECT_EQ(si.nPos, 3000 - (view.right - view.left) - (view.right - view.left) * 7 / 8);
    SendMessageW(window, WM_HSCROLL, SB_TOP, (LPARAM)hbar);
    GetScrollInfo(hbar, SB_CTL, &si);
    EXPECT_EQ(si.nPos, 0);
    DestroyWindow(window);
}

TEST_F(compare_window_test, clicks_move_the_curtain_and_swap_the_images)
{
    image *img = open_compare(pixel_type_rgb24, 3000, 2000);
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    const RECT view = view_rect(window);
    const int width = view.right - view.left, y = (view.top + view.bottom) / 2;
    // At zoom 1 the picture is wider than the view and fills it, so this edge is the same as
    // view.left.
    const int left = (view.left + view.right) / 2 - width / 2;
    // The curtain follows a drag and stops at the picture's edges.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(left + width / 4, y));
    // The press alone already moves the curtain, before any mouse move; one pixel of error is
    // allowed.
    EXPECT_NEAR(key_of(window, u"curtain"), 0.25, 1.0 / width);
    // The split: a white line with a black one right of it.
    UpdateWindow(window);
    // Pixels are read only after UpdateWindow, which paints what is still pending. The split
    // column is rounded to the nearest pixel.
    const int split = left + int(std::lround(width * key_of(window, u"curtain")));
    EXPECT_EQ(headless_get_pixel(window, split, y), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(window, split + 1, y), RGB(0, 0, 0));
    // 50 pixels beyond the right edge the curtain stays at 1.
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(view.right + 50, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(view.right + 50, y));
    EXPECT_DOUBLE_EQ(key_of(window, u"curtain"), 1);
    // Shift+click swaps without moving it.
    click(window, left + 10, y, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(key_of(window, u"swap"), 1);
    EXPECT_DOUBLE_EQ(key_of(window, u"curtain"), 1);
    // A only and B only trade places; the differences trade their order.
    struct
    {
        int method, after, swap;
    } const clicks[] = {{5, 6, 0}, {6, 5, 0}, {3, 4, 1}, {4, 3, 0}, {1, 1, 1}, {7, 7, 0}};
    for (const auto &c : clicks)
    {
        SendMessageW(window, image_bar_click_message, 100, c.method);
        click(window, view.left + width / 2, y);
        EXPECT_EQ(key_of(window, u"method"), c.after) << c.method;
        EXPECT_EQ(key_of(window, u"swap"), c.swap) << c.method;
    }
    DestroyWindow(window);
}

TEST_F(compare_window_test, alt_drag_pans_only_what_can_scroll)
{
    image *img = open_compare(pixel_type_rgb24, 3000, 2000);
    ASSERT_NE(img, nullptr);
    HWND window = img->window, hbar = GetDlgItem(window, 200);
    const RECT view = view_rect(window);
    const int x = (view.left + view.right) / 2, y = (view.top + view.bottom) / 2;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    GetScrollInfo(hbar, SB_CTL, &si);
    // The start is read rather than assumed; it must lie at least 100 below the limit for the pan
    // to show in full.
    const int start = si.nPos;
    // Mouse messages have no flag for Alt, so the key itself has to be held down on the headless
    // keyboard.
    headless_key(VK_MENU, true);
    pump();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x - 100, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x - 100, y));
    GetScrollInfo(hbar, SB_CTL, &si);
    EXPECT_EQ(si.nPos, start + 100) << "dragging left shows what lies right";
    EXPECT_DOUBLE_EQ(key_of(window, u"curtain"), 0.5) << "panning leaves the curtain";
    // Fitted, nothing scrolls: Alt+click moves the curtain as a plain click does.
    SendMessageW(window, image_bar_click_message, 107, 2);
    // An eighth of the view left of the middle lies left of the picture's centre however wide the
    // fitted picture is, so the curtain must drop below 0.5.
    click(window, x - (view.right - view.left) / 8, y);
    EXPECT_LT(key_of(window, u"curtain"), 0.5);
    // Alt is let go before the window closes, so that the key is not left held down.
    headless_key(VK_MENU, false);
    pump();
    DestroyWindow(window);
}

TEST_F(compare_window_test, blinks_a_with_itself_without_image_b)
{
    image *img = open_compare(pixel_type_rgb48, 300, 200);
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    const RECT view = view_rect(window);
    // The label strip above the view: "A", then "B", then "A" again.
    auto strip = [&] {
        UpdateWindow(window);
        uint64_t sum = 0;
        for (int y = view.top - 14; y < view.top; y++)
            for (int x = view.left; x < view.right; x++)
                sum = sum * 31 + headless_get_pixel(window, x, y);
        return sum;
    };
    SendMessageW(window, image_bar_click_message, 100, 7);
    const uint64_t a = strip();
    // The blink's timer message is sent by hand, so the test need not wait for real time to pass.
    SendMessageW(window, WM_TIMER, 300, 0);
    const uint64_t b = strip();
    SendMessageW(window, WM_TIMER, 300, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(strip(), a);
    // Another method stops it at the next tick.
    SendMessageW(window, image_bar_click_message, 100, 5);
    SendMessageW(window, WM_TIMER, 300, 0);
    // The label stood at "A" before this tick; had the blinking gone on, the strip would now show
    // "B".
    EXPECT_EQ(strip(), a);
    DestroyWindow(window);
}

TEST_F(compare_window_test, a_float_picture_shows_nothing_and_harms_nothing)
{
    image *img = open_compare(pixel_type_float_rgb, 300, 200);
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    // Runs each method through a fit, a click and a paint with a picture that has no 8-bit form.
    // Reaching the end with the last method still set is the result that counts.
    for (int method = 0; method < 8; method++)
    {
        SendMessageW(window, image_bar_click_message, 100, method);
        SendMessageW(window, image_bar_click_message, 107, 2);
        click(window, 50, 400);
        UpdateWindow(window);
    }
    EXPECT_EQ(key_of(window, u"method"), 7);
    DestroyWindow(window);
}

} // namespace
