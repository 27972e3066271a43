// A window with the popup lists and image bars in their main states: the pixels that show each
// state are checked, and the window is kept as a screenshot.
#include <filesystem>
#include <string>

#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "tests/controls/modal_control_fixture.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"

namespace
{

class controls_screenshot : public control_window_test
{
};

} // namespace

TEST_F(controls_screenshot, popup_lists_and_image_bars)
{
    // Paints the window's background mid grey. For WM_ERASEBKGND wparam is the device context to
    // fill, and a result of 1 tells Windows that the background is done; other messages are left
    // unhandled.
    test_state().handler = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
    {
        if (message != WM_ERASEBKGND)
            return false;
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        FillRect((HDC)wparam, &r, grey);
        DeleteObject(grey);
        *result = 1;
        return true;
    };
    HWND top = make_top(100, 100, 520, 330, WS_POPUP | WS_VISIBLE);
    // A list is one block of zero-ended strings: the caption, then the items, closed by a
    // character of value 1. The second list starts with a zero, so its caption is empty.
    static const char16_t modes[] = u"Mode:\0Normal\0Multiply\0Screen\0-Overlay\0Difference\0\x01";
    static const char16_t plain[] = u"\0Bilinear\0Bicubic\0Lanczos\0\x01";
    // Built piece by piece, because appending a literal stops at its first zero. The separators
    // and the closing 1 therefore go in with push_back.
    std::u16string many = u"Profile:";
    many.push_back(0);
    for (int i = 1; i <= 24; i++)
    {
        many += u"Profile number " + std::u16string(1, char16_t(u'A' + i - 1));
        many.push_back(0);
    }
    many.push_back(0x0001);
    HWND mode_list = create_popup_list(12, 12, top, 1, modes, 1);
    HWND plain_list = create_popup_list(12, 48, top, 0, plain, 2);
    HWND long_list = create_popup_list(12, 84, top, 12, many.c_str(), 3);

    const char16_t *names[] = {
        u"Run Active.bmp", u"Before and After.bmp", u"Histogram.bmp", u"Zoom In.bmp", u"Zoom Out.bmp",
        u"Fit.bmp",        u"Settings.bmp",         u"Help.bmp"};
    // Runs parallel to the names: a bar takes the same offset into both arrays, as the radio bar
    // does with + 4.
    const char16_t *tips[] = {u"Run", u"Before and after", u"Histogram", u"Zoom in", u"Zoom out",
                              u"Fit", u"Settings",         u"Help"};
    // The button size comes from a list's font data, so the bars keep to the same scale as the
    // lists and the positions below are computed from b.
    const int b = get_popup_list(long_list)->font.button_size;
    HWND radio = create_image_bar(12, 130, image_bar_radio, b, 4, 1, names + 4, tips + 4, top, 10);
    select_image_bar_button(radio, 2);
    HWND toggle = create_image_bar(12, 140 + b + 8, image_bar_toggle, b, 4, 2, names, tips, top, 11);
    // Several buttons of a toggle bar can be down at once, here 1 and 5, while 2 and 7 are
    // disabled.
    set_image_bar_button_down(toggle, 1, true);
    set_image_bar_button_down(toggle, 5, true);
    set_image_bar_button_disabled(toggle, 2, true);
    set_image_bar_button_disabled(toggle, 7, true);
    HWND run = create_image_bar(260, 130, image_bar_push, b, 1, 1, names, tips, top, 12);
    HWND run_busy = create_image_bar(300, 130, image_bar_push, b, 1, 1, names, tips, top, 13);
    set_run_button_state(run, false);
    set_run_button_state(run_busy, true);
    // A tooltip from the hover over the toggle bar's histogram button.
    headless_use_virtual_clock(true);
    // Keeps the fixture's idle hook out of the way while the clock is moved by hand; it is set
    // again before the long list opens.
    headless_set_idle_hook(nullptr, nullptr);
    // Aims at the middle of button 2: buttons are b + 5 apart after a margin of 2, so with b = 20
    // x is 2 x 25 + 2 + 10 = 62. This button is disabled and must show its tip all the same.
    move_to(toggle, 2 * (b + 5) + 2 + b / 2, 2 + b / 2);
    pump();
    headless_advance_clock(1000);
    pump();
    // The tip's window is measured below, so the test cannot go on without it.
    ASSERT_NE(current_popup_help, nullptr);
    UpdateWindow(top);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(headless_save_png(top, screenshot_path("controls_ctl1.png").c_str()));
    auto client = [](HWND control)
    {
        RECT r;
        GetClientRect(control, &r);
        return r;
    };
    // A grey has equal channels and can never pass this test, which is why the busy button must
    // count exactly zero.
    auto is_green = [](COLORREF c) { return GetGValue(c) > 100 && GetRValue(c) < 100 && GetBValue(c) < 100; };
    // Each list shows its caption and choice.
    for (HWND list : {mode_list, plain_list, long_list})
        EXPECT_GT(count_dark_pixels(list, client(list)), 30);
    // The run button is green while it may run and grey while a run is busy.
    EXPECT_GT(count_pixels(run, client(run), is_green), 20);
    EXPECT_EQ(count_pixels(run_busy, client(run_busy), is_green), 0);
    // The tip is pale with dark text.
    const RECT tip = client(current_popup_help);
    const int tip_area = (tip.right - tip.left) * (tip.bottom - tip.top);
    // More than half of the tip must be bright; the rest leaves room for its text and border.
    EXPECT_GT(count_pixels(current_popup_help, tip, [](COLORREF c) { return brightness(c) > 200; }), tip_area / 2);
    EXPECT_GT(count_dark_pixels(current_popup_help, tip), 20);

    // The long list open, with its scroll bar.
    headless_set_idle_hook(idle, this);
    // The step has to be queued before the click, because it runs from the idle hook while the
    // list is open.
    steps = {[&]
             {
                 HWND list = get_open_popup_list_window();
                 // The open list keeps its state pointer in the window's extra bytes at offset 0.
                 open_list_state *s = (open_list_state *)GetWindowLongPtrW(list, 0);
                 s->highlighted = 14;
                 // Writing the field directly repaints nothing, so the list is invalidated and
                 // updated before its picture is taken.
                 InvalidateRect(list, nullptr, TRUE);
                 UpdateWindow(list);
                 EXPECT_FALSE(headless_save_png(list, screenshot_path("controls_ctl1_open_list.png").c_str(), true));
                 RECT r;
                 GetClientRect(list, &r);
                 EXPECT_GT(count_dark_pixels(list, r), 100); // the items' text
             }};
    click_at(long_list, 5, 5);
    pump();
    EXPECT_TRUE(boxes.empty());
}
