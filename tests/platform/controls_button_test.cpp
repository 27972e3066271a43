/*
 * Drives button and static controls with simulated mouse and keyboard input, then checks three
 * things: the notifications the parent logged, the state the control reports and the pixels it
 * paints. The input helpers pump messages before they return, so the log and the control's state
 * are up to date when a test reads them. Where the parent has to answer, a test puts a lambda into
 * test_state().handler, which returns true for the messages it deals with. The log gathers
 * everything since it was last cleared, so tests clear it just before the action whose messages
 * they count.
 */
#include "tests/platform/controls_fixture.h"

using button = controls_test;

TEST_F(button, a_click_tells_the_parent_and_only_automatic_boxes_change_their_own_mark)
{
    struct kind_case
    {
        DWORD style;
        UINT check_after_click; // with a parent that does nothing
    };
    // Sets plain styles beside automatic ones: after the same click BS_CHECKBOX must still read
    // BST_UNCHECKED, while BS_AUTOCHECKBOX reads BST_CHECKED.
    const kind_case cases[] = {
        {BS_PUSHBUTTON, BST_UNCHECKED},  {BS_CHECKBOX, BST_UNCHECKED},      {BS_AUTOCHECKBOX, BST_CHECKED},
        {BS_RADIOBUTTON, BST_UNCHECKED}, {BS_AUTORADIOBUTTON, BST_CHECKED}, {BS_DEFPUSHBUTTON, BST_UNCHECKED},
    };
    for (const kind_case &c : cases)
    {
        SCOPED_TRACE(c.style);
        HWND b = make_control(u"button", u"Refine: ", c.style, 10, 10, 120, 24, 101);
        ASSERT_NE(b, nullptr);
        // Drops what creating the control logged, so the single command expected below can only
        // come from the click.
        test_state().log.clear();
        click_on(b, 5, 12);
        auto seen = commands();
        // An ASSERT rather than an EXPECT, because the next lines read seen[0] and must not run on
        // an empty vector.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, 101);
        EXPECT_EQ(seen[0].code, BN_CLICKED);
        EXPECT_EQ(seen[0].control, b);
        EXPECT_EQ((UINT)SendMessageW(b, BM_GETCHECK, 0, 0), c.check_after_click);
        // The next round makes its button at the same place. One left over from this round would
        // lie above it and take the click.
        DestroyWindow(b);
    }
}

TEST_F(button, a_plain_check_box_shows_the_mark_its_parent_sets)
{
    HWND box = make_control(u"BUTTON", u"Labels", BS_CHECKBOX, 10, 10, 120, 24, 108);
    bool labels = false;
    // Plays the part of a program that keeps the state itself: the box only reports the click, and
    // the handler flips the flag and sends the mark back with BM_SETCHECK.
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM, LRESULT *)
    {
        // WM_COMMAND carries the control id in the low word of wp and the notification code in the
        // high word. Testing the code as well keeps other notifications of the box from flipping
        // the flag.
        if (hwnd == parent && m == WM_COMMAND && LOWORD(wp) == 108 && HIWORD(wp) == BN_CLICKED)
        {
            labels = !labels;
            SendMessageW(box, BM_SETCHECK, labels ? BST_CHECKED : BST_UNCHECKED, 0);
            return true;
        }
        return false;
    };
    // The box is 13 pixels at the left, centred; its middle is white while unchecked.
    COLORREF empty = pixel(box, 6, 12);
    EXPECT_EQ(empty, RGB(255, 255, 255));
    // x = 60 is far to the right of the 13-pixel box, so this also shows that the whole control
    // takes the click, not just the box.
    click_on(box, 60, 12);
    EXPECT_TRUE(labels);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(pixel(box, 6, 12), RGB(0, 0, 0)) << "the check mark crosses the middle of the box";
    click_on(box, 60, 12);
    EXPECT_FALSE(labels);
    EXPECT_EQ(pixel(box, 6, 12), RGB(255, 255, 255));
}

TEST_F(button, a_click_counts_only_when_released_over_the_button)
{
    HWND b = make_control(u"Button", u"OK", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    test_state().log.clear();
    press_on(b, 40, 12);
    EXPECT_EQ(GetCapture(), b);
    // BM_GETSTATE returns check and focus bits too, so the pushed bit is masked out before
    // comparing.
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    // The point is outside the 80 x 24 button. The move still reaches it because the press
    // captured the mouse.
    move_to(b, 200, 100); // off the button: drawn raised again
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    release();
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(GetCapture(), nullptr);

    // The log needs no clearing here: the first press was just shown to give no command, so the
    // one counted below belongs to this press.
    press_on(b, 40, 12);
    move_to(b, 200, 100);
    move_to(b, 30, 10); // back over it
    release();
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(button, space_clicks_the_focused_button_on_release)
{
    HWND b = make_control(u"Button", u"Apply", BS_AUTOCHECKBOX, 10, 10, 80, 24, 7);
    // Keys go to the focused window. Focus is set before the log is cleared, so nothing logged by
    // the focus change is counted.
    SetFocus(b);
    pump();
    test_state().log.clear();
    // Down and up are sent apart instead of through key(), so that the state in between can be
    // checked: pushed, but no command yet.
    headless_key(VK_SPACE, true);
    pump();
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    headless_key(VK_SPACE, false);
    pump();
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(button, automatic_radio_buttons_uncheck_the_others_of_their_group_only)
{
    // Group one: a, b, c; group two starts at d.
    HWND a = make_control(u"Button", u"A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 60, 20, 1);
    HWND b = make_control(u"Button", u"B", BS_AUTORADIOBUTTON, 10, 40, 60, 20, 2);
    HWND c = make_control(u"Button", u"C", BS_AUTORADIOBUTTON, 10, 70, 60, 20, 3);
    HWND d = make_control(u"Button", u"D", BS_AUTORADIOBUTTON | WS_GROUP, 10, 100, 60, 20, 4);
    // Gives each group one mark before the click on c: the one on a must go, the one on d must
    // stay.
    SendMessageW(a, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(d, BM_SETCHECK, BST_CHECKED, 0);
    click_on(c, 5, 10);
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(d, BM_GETCHECK, 0, 0), BST_CHECKED);

    // Plain radio buttons leave the choice to the parent.
    HWND p = make_control(u"Button", u"", BS_RADIOBUTTON | WS_GROUP, 100, 10, 20, 20, 1405);
    // Without WS_GROUP, q shares a group with p. The click on q therefore could have moved the
    // mark if the style were automatic.
    HWND q = make_control(u"Button", u"", BS_RADIOBUTTON, 130, 10, 20, 20, 1406);
    SendMessageW(p, BM_SETCHECK, BST_CHECKED, 0);
    click_on(q, 10, 10);
    EXPECT_EQ(SendMessageW(p, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(q, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Moves the mark by hand, as a parent would on BN_CLICKED, so that p and q can be compared as
    // drawn.
    SendMessageW(p, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(q, BM_SETCHECK, BST_CHECKED, 0);
    // The dot is drawn in the middle.
    EXPECT_EQ(pixel(q, 6, 9), RGB(0, 0, 0));
    EXPECT_EQ(pixel(p, 6, 9), RGB(255, 255, 255));
}

TEST_F(button, owner_drawn_buttons_are_painted_by_the_parent)
{
    HWND b = make_control(u"Button", u"3 - Crop", BS_OWNERDRAW, 20, 20, 100, 30, 1003);
    // Copies of the structures, because lp points at the sender's own one. Only the plain fields
    // are read later, not the device context.
    std::vector<DRAWITEMSTRUCT> draws;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp, LRESULT *r)
    {
        if (hwnd != parent || m != WM_DRAWITEM)
            return false;
        const DRAWITEMSTRUCT *d = (const DRAWITEMSTRUCT *)lp;
        EXPECT_EQ(wp, 1003u);
        draws.push_back(*d);
        // Turns the selected state into a colour that pixel() can tell apart: green while raised,
        // blue while pressed.
        HBRUSH brush = CreateSolidBrush((d->itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(0, 160, 0));
        FillRect(d->hDC, &d->rcItem, brush);
        DeleteObject(brush);
        *r = TRUE;
        return true;
    };
    // pixel() makes the window paint, which sends WM_DRAWITEM, so this call also fills draws for
    // the checks below.
    EXPECT_EQ(pixel(b, 50, 15), RGB(0, 160, 0));
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, (UINT)ODT_BUTTON);
    EXPECT_EQ(draws.back().CtlID, 1003u);
    EXPECT_EQ(draws.back().hwndItem, b);
    // The item rectangle is in the button's own client coordinates: it starts at 0,0 although the
    // button sits at 20,20 in the parent.
    RECT expected{0, 0, 100, 30};
    EXPECT_TRUE(EqualRect(&draws.back().rcItem, &expected));

    press_on(b, 50, 15);
    EXPECT_EQ(pixel(b, 50, 15), RGB(0, 0, 255)) << "pressed: drawn selected";
    // The press also gave the button the focus, so both bits are set in the same draw.
    EXPECT_TRUE(draws.back().itemState & ODS_FOCUS);
    test_state().log.clear();
    release();
    EXPECT_EQ(pixel(b, 50, 15), RGB(0, 160, 0));
    EXPECT_EQ(commands().size(), 1u);

    EnableWindow(b, FALSE);
    // Called for the repaint alone: it adds a draw made after the button was disabled, which the
    // next line looks at.
    pixel(b, 50, 15);
    EXPECT_TRUE(draws.back().itemState & ODS_DISABLED);
    test_state().log.clear();
    click_on(b, 50, 15);
    EXPECT_TRUE(commands().empty()) << "a disabled button takes no clicks";
}

TEST_F(button, colours_come_from_the_parent)
{
    // Push buttons ask with WM_CTLCOLORBTN, check boxes and labels with WM_CTLCOLORSTATIC.
    HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
    HBRUSH label = CreateSolidBrush(RGB(128, 128, 128));
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM, LRESULT *r)
    {
        if (hwnd != parent)
            return false;
        if (m == WM_CTLCOLORBTN)
        {
            *r = (LRESULT)face;
            return true;
        }
        if (m == WM_CTLCOLORSTATIC)
        {
            // The handler sets up the control's own device context. The transparent mode keeps the
            // text from painting a background of its own over the returned brush.
            SetTextColor((HDC)wp, RGB(255, 0, 0));
            SetBkMode((HDC)wp, TRANSPARENT);
            *r = (LRESULT)label;
            return true;
        }
        return false;
    };
    HWND push = make_control(u"Button", u"", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    HWND check = make_control(u"Button", u"MMMM", BS_CHECKBOX, 10, 50, 120, 24, 2);
    HWND text = make_control(u"Static", u"MMMMMMMM", SS_LEFT, 10, 90, 200, 30, 3);
    // The points lie away from ink: the push button has no caption, and the other two are read
    // near their right edges, beyond the text.
    EXPECT_EQ(pixel(push, 40, 12), RGB(192, 192, 192));
    EXPECT_EQ(pixel(check, 110, 2), RGB(128, 128, 128));
    EXPECT_EQ(pixel(text, 190, 25), RGB(128, 128, 128));
    // Text pixels in the parent's red, on the transparent background.
    auto count_red = [&](HWND h, int w, int hgt)
    {
        // Thresholds instead of an exact red let smoothed glyph edges count: 255,0,0 counts, while
        // the background 128,128,128 does not, as 128 is not above 200. This reads what has been
        // painted already, so a pixel() call has to come first after a change.
        int n = 0;
        for (int y = 0; y < hgt; y++)
            for (int x = 0; x < w; x++)
                n += GetRValue(headless_get_pixel(h, x, y)) > 200 && GetGValue(headless_get_pixel(h, x, y)) < 80;
        return n;
    };
    EXPECT_GT(count_red(text, 200, 30), 20);
    EXPECT_GT(count_red(check, 120, 24), 20);
    // Disabled, the text turns grey.
    EnableWindow(text, FALSE);
    pixel(text, 0, 0);
    // The handler still asks for red, so a count of 0 shows that the disabled state wins over the
    // parent's text colour.
    EXPECT_EQ(count_red(text, 200, 30), 0);
    // The controls go before the brushes, since the handler hands those brushes out whenever a
    // control paints.
    DestroyWindow(push);
    DestroyWindow(check);
    DestroyWindow(text);
    DeleteObject(face);
    DeleteObject(label);
}

TEST_F(button, the_system_classes_exist_before_their_first_window)
{
    // The spelling varies on purpose of case: class names are compared without regard to it.
    for (const char16_t *name : {u"BUTTON", u"static", u"ScrollBar", u"combobox"})
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        EXPECT_TRUE(GetClassInfoExW(nullptr, name, &wc));
        // wc started zeroed, so a window procedure here shows that the call filled the structure.
        EXPECT_NE(wc.lpfnWndProc, nullptr);
    }
}

TEST_F(button, fonts_set_by_the_parent_are_kept)
{
    HWND b = make_control(u"Button", u"Load...", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    HWND s = make_control(u"Static", u"White:", SS_RIGHT, 10, 40, 80, 24, 2);
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    for (HWND h : {b, s})
    {
        // 0 means that no font has been set and the control uses the system font.
        EXPECT_EQ(SendMessageW(h, WM_GETFONT, 0, 0), 0);
        SendMessageW(h, WM_SETFONT, (WPARAM)font, TRUE);
        EXPECT_EQ((HFONT)SendMessageW(h, WM_GETFONT, 0, 0), font);
    }
    // A control keeps only the handle it was given, so the font is deleted after the windows that
    // use it.
    DestroyWindow(b);
    DestroyWindow(s);
    DeleteObject(font);
}

TEST_F(button, labels_pass_clicks_through_unless_they_notify)
{
    HWND quiet = make_control(u"Static", u"Proportions", SS_LEFT, 10, 10, 100, 20, 1);
    // SS_NOTIFY decides who gets the mouse: with it the label takes the press and reports
    // STN_CLICKED, without it the press lands on the window beneath.
    HWND loud = make_control(u"Static", u"Click me", SS_NOTIFY, 10, 40, 100, 20, 2);
    test_state().log.clear();
    click_on(quiet, 5, 5);
    EXPECT_EQ(count_of(parent, WM_LBUTTONDOWN), 1) << "the click fell through to the parent";
    EXPECT_TRUE(commands().empty());
    test_state().log.clear();
    click_on(loud, 5, 5);
    EXPECT_EQ(count_of(parent, WM_LBUTTONDOWN), 0);
    auto seen = commands();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 2);
    EXPECT_EQ(seen[0].code, STN_CLICKED);
}

TEST_F(button, a_group_box_lets_clicks_reach_the_buttons_beneath_it)
{
    // Made first, the group box lies above the radio buttons inside it.
    make_control(u"Button", u"Operation", BS_GROUPBOX, 10, 10, 200, 100, 50);
    // Lies wholly within the group box, so the click below falls on both windows and has to find
    // its way to this one.
    HWND inside = make_control(u"Button", u"Add", BS_AUTORADIOBUTTON, 20, 40, 100, 20, 51);
    test_state().log.clear();
    click_on(inside, 5, 10);
    EXPECT_EQ(SendMessageW(inside, BM_GETCHECK, 0, 0), BST_CHECKED);
    auto seen = commands();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 51);
    // On the frame itself the click reaches the parent.
    test_state().log.clear();
    // Parent point 15,100 is inside the group box (10 to 210 across, 10 to 110 down) but left of
    // and below the radio button, so only the group box is there.
    click_on(parent, 15, 100);
    EXPECT_EQ(count_of(parent, WM_LBUTTONDOWN), 1);
    EXPECT_TRUE(commands().empty());
}
