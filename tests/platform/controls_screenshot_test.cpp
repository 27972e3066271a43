/*
 * Builds one window holding push buttons, check boxes, radio buttons, labels, scroll bars and a
 * combo box in different states, and saves it as a picture. States are set by messages instead of
 * input, so the picture does not depend on the pointer. After painting, counts of dark or coloured
 * pixels are compared between controls or against a share of the area. The combo box is opened
 * last, since its list is painted and saved separately.
 */
#include "tests/platform/controls_fixture.h"
#include "tests/support/pixel_checks.h"

using controls_look = controls_test;

// One window with each control: the pixels that show each state are checked, and the window is
// kept as a screenshot.
TEST_F(controls_look, every_control_in_one_window)
{
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    // Colours just one label and paints the owner-drawn button; returning false leaves the rest to
    // the default handling.
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp, LRESULT *r)
    {
        // Check boxes and the other labels ask with the same message, so the id picks out the
        // single static that is to be grey.
        if (hwnd == parent && m == WM_CTLCOLORSTATIC && GetDlgCtrlID((HWND)lp) == 9)
        {
            // The text background matches the brush, so no lighter cells show behind the letters.
            SetBkColor((HDC)wp, RGB(128, 128, 128));
            *r = (LRESULT)grey;
            return true;
        }
        if (hwnd == parent && m == WM_DRAWITEM)
        {
            const DRAWITEMSTRUCT *d = (const DRAWITEMSTRUCT *)lp;
            HBRUSH b = CreateSolidBrush(RGB(255, 230, 180));
            FillRect(d->hDC, &d->rcItem, b);
            DeleteObject(b);
            FrameRect(d->hDC, &d->rcItem, (HBRUSH)GetStockObject(BLACK_BRUSH));
            // DrawTextW takes a rectangle it may write to, while the item structure is const here.
            RECT t = d->rcItem;
            SetBkMode(d->hDC, TRANSPARENT);
            DrawTextW(d->hDC, u"1 - Owner drawn", -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            *r = TRUE;
            return true;
        }
        return false;
    };
    // A class background given as a system colour is the colour's index plus one.
    SetClassLongPtrW(parent, GCLP_HBRBACKGROUND, (LONG_PTR)(COLOR_BTNFACE + 1));
    // SWP_NOMOVE makes the two zeros for the position count for nothing; only the size changes.
    SetWindowPos(parent, nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER);
    HWND ok = make_control(u"Button", u"OK", BS_DEFPUSHBUTTON, 10, 10, 80, 26, 1);
    HWND cancel = make_control(u"Button", u"Cancel", BS_PUSHBUTTON, 100, 10, 80, 26, 2);
    HWND pressed = make_control(u"Button", u"Pressed", BS_PUSHBUTTON, 190, 10, 80, 26, 3);
    HWND off = make_control(u"Button", u"Disabled", BS_PUSHBUTTON, 280, 10, 80, 26, 4);
    EnableWindow(off, FALSE);
    // Shows the button pressed without the mouse, so the pointer and the capture stay out of the
    // picture.
    SendMessageW(pressed, BM_SETSTATE, TRUE, 0);
    HWND check = make_control(u"Button", u"Show Affected Region", BS_CHECKBOX, 10, 46, 180, 22, 5);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND unchecked = make_control(u"Button", u"Labels", BS_AUTOCHECKBOX, 200, 46, 100, 22, 6);
    HWND r1 = make_control(u"Button", u"Radio one", BS_AUTORADIOBUTTON | WS_GROUP, 10, 72, 120, 22, 7);
    HWND r2 = make_control(u"Button", u"Radio two", BS_AUTORADIOBUTTON, 140, 72, 120, 22, 8);
    SendMessageW(r1, BM_SETCHECK, BST_CHECKED, 0);
    HWND coloured = make_control(u"Static", u"Black Density: 1.50", SS_LEFT, 10, 100, 200, 20, 9);
    make_control(u"Static", u"Centred label", SS_CENTER, 220, 100, 140, 20, 10);
    make_control(u"Static", u"Right label", SS_RIGHT, 10, 124, 200, 20, 11);
    HWND owner_drawn = make_control(u"Button", u"", BS_OWNERDRAW, 220, 124, 140, 26, 12);
    HWND hbar = make_control(u"ScrollBar", u"", SBS_HORZ, 10, 160, 250, 17, 120);
    HWND vbar = make_control(u"ScrollBar", u"", SBS_VERT, 380, 10, 17, 200, 121);
    // A page of 20 in a range of 100 values gives a thumb of a fifth of the track. The same values
    // serve both bar controls and the pane's horizontal bar.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 20, 30, 0};
    SetScrollInfo(hbar, SB_CTL, &si, TRUE);
    SetScrollInfo(vbar, SB_CTL, &si, TRUE);
    HWND pane = CreateWindowExW(WS_EX_CLIENTEDGE, u"test window", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                                10, 190, 250, 120, parent, (HMENU)50, nullptr, nullptr);
    // A page of 16 out of 4096 is the opposite case, a thumb that is tiny in proportion.
    SCROLLINFO pi{sizeof pi, SIF_ALL, 0, 4095, 16, 2000, 0};
    SetScrollInfo(pane, SB_VERT, &pi, TRUE);
    SetScrollInfo(pane, SB_HORZ, &si, TRUE);
    HWND combo = make_control(u"ComboBox", u"", WS_VSCROLL | CBS_DROPDOWNLIST, 270, 158, 100, 200, 60);
    for (const char16_t *t :
         {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Mono", u"Liberation Sans", u"Carlito", u"Liberation Serif",
          u"DejaVu Sans Mono", u"Noto", u"Arial", u"Courier", u"Times", u"Symbol"})
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)t);
    // The list is not sorted, so index 3 is the fourth string added, "Liberation Sans".
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    SetFocus(cancel);
    pump();
    UpdateWindow(parent);
    EXPECT_FALSE(headless_save_png(parent, screenshot_path("system_controls.png").c_str()));
    auto client = [](HWND control)
    {
        RECT r;
        GetClientRect(control, &r);
        return r;
    };
    // Used to ask for more than half: the grey label is 200 x 20 = 4000 pixels, so over 2000 must
    // have the brush's colour, which leaves room for the text.
    auto area = [](const RECT &r) { return (r.right - r.left) * (r.bottom - r.top); };
    // Captions in black; the disabled button's greyed.
    for (HWND button : {ok, cancel, pressed})
        EXPECT_GT(count_dark_pixels(button, client(button)), 20);
    // Not one pure black pixel may remain, unlike the captions above, which must have more than 20
    // dark ones.
    EXPECT_EQ(count_colour(off, client(off), RGB(0, 0, 0)), 0);
    // The check mark and the radio dot add ink to the chosen box and button.
    const RECT box = {0, 0, 18, 22};
    // The strip takes in only the left 18 pixels. The captions differ in length and would
    // otherwise upset the comparison; the margin of 5 asks for a real mark rather than a stray
    // pixel.
    EXPECT_GT(count_dark_pixels(check, box), count_dark_pixels(unchecked, box) + 5);
    EXPECT_GT(count_dark_pixels(r1, box), count_dark_pixels(r2, box) + 5);
    // The parent's colours: the static's brush and the owner-drawn face.
    EXPECT_GT(count_colour(coloured, client(coloured), RGB(128, 128, 128)), area(client(coloured)) / 2);
    EXPECT_GT(count_colour(owner_drawn, client(owner_drawn), RGB(255, 230, 180)), area(client(owner_drawn)) / 2);
    EXPECT_GT(count_dark_pixels(owner_drawn, client(owner_drawn)), 20);
    // The combo box shows its choice.
    EXPECT_GT(count_dark_pixels(combo, client(combo)), 20);
    // The open list of the combo box is a window of its own.
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = FindWindowW(u"ComboLBox", nullptr);
    // Stops here if no list opened, because all the following calls need its window.
    ASSERT_NE(list, nullptr);
    pump();
    // Updating the parent earlier did not cover this window, so it needs an update of its own
    // before it is saved.
    UpdateWindow(list);
    EXPECT_FALSE(headless_save_png(list, screenshot_path("system_controls_list.png").c_str(), true));
    EXPECT_GT(count_colour(list, client(list), GetSysColor(COLOR_HIGHLIGHT)), 100); // the chosen line
    DeleteObject(grey);
}
