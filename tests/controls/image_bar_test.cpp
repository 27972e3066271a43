/*
 * Tests a bar of picture buttons in a headless window system, where mouse input and time are both
 * under the test's control. Presses are checked through the messages that reach the parent window
 * and through the bar's own down states, in each of its four modes. Painting is checked by reading
 * pixels back. The tooltip tests move the clock by exact milliseconds, so pending messages must be
 * pumped after each step before the result is read.
 */
#include "controls/image_bar.h"

#include <string>

#include "tests/controls/modal_control_fixture.h"

namespace
{

// Names and tips run in parallel, one entry per button, so a bar from make_bar can have at most
// four buttons.
const char16_t *const names[] = {u"Run Active.bmp", u"Zoom In.bmp", u"Zoom Out.bmp", u"Fit.bmp"};
const char16_t *const tips[] = {u"Run", u"Zoom in", u"Zoom out", u"Fit in window"};

class image_bar_test : public control_window_test
{
protected:
    HWND top = nullptr;
    const int size = 24;
    void SetUp() override
    {
        control_window_test::SetUp();
        // With the virtual clock, time passes only when a test advances it, so the tooltip delays
        // can be checked to the millisecond.
        headless_use_virtual_clock(true);
        headless_set_idle_hook(nullptr, nullptr);
        top = make_top(100, 100, 500, 300);
    }
    HWND make_bar(int mode, int columns = 4, int rows = 1)
    {
        return create_image_bar(10, 10, mode, size, columns, rows, names, tips, top, 77);
    }
    // Client point in the middle of button i of a one-row bar.
    POINT button_point(int i) { return POINT{i * (size + 5) + 2 + size / 2, 2 + size / 2}; }
    void press_button(HWND bar, int i, int button = 0)
    {
        // Buttons repeat every size + 5 = 29 pixels after a 2 pixel border. Button 2 therefore has
        // its middle at 2 * 29 + 2 + 12 = 72, with y at 14.
        POINT p = button_point(i);
        click_at(bar, p.x, p.y, button);
        pump();
    }
    std::vector<LPARAM> clicks()
    {
        std::vector<LPARAM> out;
        // Reading does not clear the log, so clicks add up over a test until test_state().log is
        // cleared. 77 is the id that make_bar gives the bar, and the second value is the button.
        for (auto &m : params_of(top, image_bar_click_message))
        {
            EXPECT_EQ(m.first, 77u);
            out.push_back(m.second);
        }
        return out;
    }
    void advance(uint32_t ms)
    {
        // Timers that have come due take effect only when their messages are pumped.
        headless_advance_clock(ms);
        pump();
    }
};

} // namespace

TEST_F(image_bar_test, window_size_and_bitmaps_follow_the_button_grid)
{
    HWND bar = make_bar(image_bar_plain, 2, 2);
    RECT r;
    GetWindowRect(bar, &r);
    // Two columns of 29 pixels plus 2 make 60.
    EXPECT_EQ(r.right - r.left, 2 * (size + 5) + 2);
    EXPECT_EQ(r.bottom - r.top, 2 * (size + 5) + 2);
    image_bar *s = get_image_bar(bar);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(s->bitmaps[i].type, pixel_type_rgb24);
        EXPECT_EQ(s->bitmaps[i].width, size);
    }
    EXPECT_EQ(s->hover_index, -1);
    // No message box appeared, so all the button bitmaps were loaded.
    EXPECT_TRUE(boxes.empty());
    const char16_t *many[101] = {};
    // A bar of 101 buttons is refused with a null handle.
    EXPECT_EQ(create_image_bar(0, 0, 0, 24, 101, 1, many, many, top, 1), nullptr);
    // A window that is not an image bar has no state, and the queries for a null window answer
    // that nothing is down.
    EXPECT_EQ(get_image_bar(top), nullptr);
    EXPECT_FALSE(is_image_bar_button_down(nullptr, 0));
    EXPECT_EQ(get_image_bar_first_down(nullptr), -1);
}

TEST_F(image_bar_test, presses_by_mode)
{
    HWND radio = make_bar(image_bar_radio);
    // A radio bar starts with its first button down, unlike the toggle bar below, which starts
    // with none.
    EXPECT_EQ(get_image_bar_first_down(radio), 0);
    press_button(radio, 2);
    press_button(radio, 2); // already down: still reported
    EXPECT_EQ(get_image_bar_first_down(radio), 2);
    EXPECT_FALSE(is_image_bar_button_down(radio, 0));
    EXPECT_EQ(clicks(), (std::vector<LPARAM>{2, 2}));
    EXPECT_EQ(count_of(top, control_clicked_message), 2);
    // Selecting from code moves the down state without telling the parent, so the count of clicks
    // stays at 2.
    select_image_bar_button(radio, 1);
    EXPECT_EQ(get_image_bar_first_down(radio), 1);
    EXPECT_EQ(clicks().size(), 2u);
    // The bars all use the same position, so the old one must go before the next is made. Clearing
    // the log lets each mode count its own messages.
    DestroyWindow(radio);
    test_state().log.clear();

    HWND toggle = make_bar(image_bar_toggle);
    EXPECT_EQ(get_image_bar_first_down(toggle), -1);
    press_button(toggle, 1);
    press_button(toggle, 3);
    // The second press on button 1 releases it, while button 3 keeps its state.
    press_button(toggle, 1);
    EXPECT_FALSE(is_image_bar_button_down(toggle, 1));
    EXPECT_TRUE(is_image_bar_button_down(toggle, 3));
    EXPECT_EQ(clicks(), (std::vector<LPARAM>{1, 3, 1}));
    DestroyWindow(toggle);
    test_state().log.clear();

    HWND push = make_bar(image_bar_push);
    POINT p = screen_point(push, button_point(0).x, button_point(0).y);
    // Press and release are sent separately here, because the down state of a push button can be
    // seen only between them.
    headless_mouse_move(p.x, p.y);
    headless_mouse_button(0, true);
    pump();
    EXPECT_TRUE(is_image_bar_button_down(push, 0));
    // The capture makes sure that the release reaches the bar even if the pointer has left it.
    EXPECT_EQ(GetCapture(), push);
    headless_mouse_button(0, false);
    pump();
    EXPECT_FALSE(is_image_bar_button_down(push, 0));
    press_button(push, 2);
    // A release is reported as -(index + 1), so button 0 gives -1 and button 2 gives -3. Plain
    // negation could not tell button 0's release from its press.
    EXPECT_EQ(clicks(), (std::vector<LPARAM>{0, -1, 2, -3}));
    DestroyWindow(push);
    test_state().log.clear();

    HWND plain = make_bar(image_bar_plain);
    press_button(plain, 3);
    press_button(plain, 1, 1);    // right press
    // x is 28: button 0 ends at 25 and button 1 starts at 31.
    click_at(plain, size + 4, 5); // the gap between buttons 0 and 1
    pump();
    EXPECT_EQ(get_image_bar_first_down(plain), -1);
    EXPECT_EQ(clicks(), (std::vector<LPARAM>{3}));
    EXPECT_EQ(params_of(top, image_bar_right_click_message), (std::vector<std::pair<WPARAM, LPARAM>>{{77, 1}}));
    // All three presses announce the click, including the one in the gap, but only those on a
    // button also name that button.
    EXPECT_EQ(count_of(top, control_clicked_message), 3);
}

TEST_F(image_bar_test, disabled_buttons_only_announce_the_click_and_paint_faded)
{
    HWND bar = make_bar(image_bar_toggle);
    set_image_bar_button_disabled(bar, 1, true);
    press_button(bar, 1);
    press_button(bar, 1, 1);
    EXPECT_TRUE(clicks().empty());
    EXPECT_TRUE(params_of(top, image_bar_right_click_message).empty());
    EXPECT_EQ(count_of(top, control_clicked_message), 2);
    EXPECT_FALSE(is_image_bar_button_down(bar, 1));
    // The disabled state has to be painted before the pixels are read.
    UpdateWindow(bar);
    // Every byte v of a faded bitmap is (v + 768) / 5: nothing darker than 153.
    int darkest_enabled = 255, darkest_disabled = 255;
    for (int y = 2; y < 2 + size; y++)
    {
        for (int x = 0; x < size; x++)
        {
            // The middle minus half the size is the button's left edge, so x runs over its full
            // width.
            const COLORREF a = headless_get_pixel(bar, button_point(2).x - size / 2 + x, y);
            const COLORREF d = headless_get_pixel(bar, button_point(1).x - size / 2 + x, y);
            darkest_enabled = std::min(darkest_enabled, (int)GetRValue(a));
            darkest_disabled = std::min(darkest_disabled, (int)GetRValue(d));
        }
    }
    // Shows that an ordinary picture does contain dark pixels. Without this, the limit for the
    // faded one would prove nothing.
    EXPECT_LT(darkest_enabled, 100);
    EXPECT_GE(darkest_disabled, 153);

    // The Run button: busy shows it disabled, so a press only announces the click.
    set_run_button_state(bar, true);
    press_button(bar, 0);
    EXPECT_TRUE(clicks().empty());
    set_run_button_state(bar, false);
    press_button(bar, 0);
    // The list holds just this click, because the presses on disabled buttons before it left no
    // entry.
    EXPECT_EQ(clicks(), (std::vector<LPARAM>{0}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(image_bar_test, tooltips_follow_the_hover_on_the_clock)
{
    HWND bar = make_bar(image_bar_plain);
    set_image_bar_button_disabled(bar, 2, true);
    POINT p = button_point(2);
    move_to(bar, p.x, p.y);
    pump();
    // The bar captures the mouse while hovered, so that it also hears of the pointer leaving.
    EXPECT_EQ(GetCapture(), bar);
    // The tip is due after 1000 ms of hovering: not at 999, but with the next millisecond.
    advance(999);
    EXPECT_EQ(current_popup_help, nullptr);
    advance(1);
    ASSERT_NE(current_popup_help, nullptr); // disabled buttons show their tips too
    EXPECT_EQ(GetParent(current_popup_help), top);
    EXPECT_EQ(headless_get_pixel(current_popup_help, 1, 1), RGB(255, 255, 192));
    // The tip then stays for 5000 ms. When it goes, the capture has to be given up as well.
    advance(4999);
    EXPECT_NE(current_popup_help, nullptr);
    advance(1);
    EXPECT_EQ(current_popup_help, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);

    // Across the gap to the next button: hidden at the gap, a new wait at the next button.
    move_to(bar, button_point(0).x, p.y);
    pump();
    advance(1000);
    ASSERT_NE(current_popup_help, nullptr);
    // x 28 again lies between the first two buttons, so the tip must go although the pointer is
    // still over the bar.
    move_to(bar, size + 4, p.y);
    pump();
    EXPECT_EQ(current_popup_help, nullptr);
    move_to(bar, button_point(1).x, p.y);
    pump();
    // 600 ms is not enough and 600 + 400 is: the wait starts afresh at the new button.
    advance(600);
    EXPECT_EQ(current_popup_help, nullptr);
    advance(400);
    EXPECT_NE(current_popup_help, nullptr);
    // A press ends the hover.
    press_button(bar, 1);
    EXPECT_EQ(current_popup_help, nullptr);
    EXPECT_EQ(get_image_bar(bar)->hover_index, -1);
}

TEST_F(image_bar_test, popup_help_stays_inside_its_parent)
{
    ui_font font;
    init_ui_font(top, &font);
    RECT client;
    GetClientRect(top, &client);
    POINT corner = screen_point(top, client.right - 2, client.bottom - 2);
    // Two pixels from the corner there is no room for the tip, so it has to be moved back. It ends
    // 4 pixels inside the client area on both sides.
    SetCursorPos(corner.x, corner.y);
    show_popup_help(u"A tip near the corner", top, &font);
    ASSERT_NE(current_popup_help, nullptr);
    RECT tip;
    GetWindowRect(current_popup_help, &tip);
    POINT tl{tip.left, tip.top}, br{tip.right, tip.bottom};
    // GetWindowRect gives screen coordinates, which must be converted before they can be compared
    // with the client rectangle.
    ScreenToClient(top, &tl);
    ScreenToClient(top, &br);
    EXPECT_EQ(br.x, client.right - 4);
    EXPECT_EQ(br.y, client.bottom - 4);
    const int width = get_text_width(u"A tip near the corner", top, &font) + 2 * font.spacing;
    EXPECT_EQ(br.x - tl.x, width);
    EXPECT_EQ(br.y - tl.y, font.text_height + 2 * font.spacing);

    // Too long or empty: nothing, and the open tip stays.
    HWND open = current_popup_help;
    // 101 characters are one too many, while 100 are still shown below.
    show_popup_help(std::u16string(101, u'x').c_str(), top, &font);
    show_popup_help(u"", top, &font);
    EXPECT_EQ(current_popup_help, open);
    // An accepted text replaces the open tip: the old window is destroyed, not reused, so a handle
    // kept from before is no longer valid.
    show_popup_help(std::u16string(100, u'x').c_str(), top, &font);
    EXPECT_NE(current_popup_help, open);
    EXPECT_FALSE(IsWindow(open));
    hide_popup_help();
    EXPECT_EQ(current_popup_help, nullptr);
    // The font belongs to this test. It is deleted after the tip that was shown with it has been
    // hidden.
    delete_gdi_object((HGDIOBJ *)&font.font);
}

TEST_F(image_bar_test, bitmap_setters_replace_button_pictures)
{
    HWND bar = make_bar(image_bar_plain);
    pixel_buffer red{};
    ASSERT_FALSE(alloc_pixel_buffer(&red, pixel_type_rgb24, size, size, 96));
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            red.rows[y][3 * x + 2] = 255;
    set_image_bar_button_image(bar, 3, &red);
    EXPECT_EQ(headless_get_pixel(bar, button_point(3).x, button_point(3).y), RGB(255, 0, 0));
    pixel_buffer small{};
    ASSERT_FALSE(alloc_pixel_buffer(&small, pixel_type_rgb24, size / 2, size / 2, 96));
    set_image_bar_button_image(bar, 3, &small); // another size would paint outside its square
    // The smaller picture was refused and the earlier one kept, so the test still owns small and
    // frees it itself.
    EXPECT_EQ(get_image_bar(bar)->bitmaps[3].width, size);
    free_pixel_buffer(&small);
    set_image_bar_button_bitmap(bar, 3, u"zoom in.bmp"); // found whatever the case
    UpdateWindow(bar);
    EXPECT_NE(headless_get_pixel(bar, button_point(3).x, button_point(3).y), RGB(255, 0, 0));
    set_image_bar_button_bitmap(bar, 3, u"No Such Picture.bmp");
    // A missing file is reported in exactly one message box.
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so this checks the prefix and
    // leaves the rest open.
    EXPECT_EQ(boxes[0].rfind(u"Error loading bitmap file: ", 0), 0u);
    set_image_bar_tooltip(bar, 3, u"Changed");
    EXPECT_EQ(std::u16string(get_image_bar(bar)->tooltips[3]), u"Changed");
    set_image_bar_button_down(bar, 9, true); // outside the bar: ignored
    free_pixel_buffer(&red);
}
