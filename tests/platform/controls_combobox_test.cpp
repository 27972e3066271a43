/*
 * Tests a drop-down list combo box through the mouse, the keyboard and its CB_ messages. The
 * fixture class below keeps one combo, and its helpers read the selection, the notification codes
 * and the separate window that holds the open list. Tests compare the codes as whole vectors, so
 * the order of the notifications counts as well as their number. Selections made by the user are
 * expected to be reported, those made by messages are not.
 */
#include <string>

#include "tests/platform/controls_fixture.h"

namespace
{
// The helpers all work on the combo that make_combo() stored last, so it has to be called first.
class combo_box : public controls_test
{
protected:
    HWND combo = nullptr;

    // Items are named by index, from "Font A" for 0 to "Font Z" for 25, so 26 is the largest count
    // that stays within the letters. All share the first letter, which the typing test relies on.
    HWND make_combo(int count, DWORD extra_style = 0)
    {
        combo = make_control(u"combobox", u"", WS_VSCROLL | CBS_DROPDOWNLIST | extra_style, 20, 20, 200, 300, 100);
        for (int i = 0; i < count; i++)
        {
            std::u16string t = u"Font " + std::u16string(1, char16_t(u'A' + i));
            SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)t.c_str());
        }
        pump();
        return combo;
    }

    // The open list is a window of its own, found by class name. The tests take null to mean that
    // it is closed.
    HWND list() { return FindWindowW(u"ComboLBox", nullptr); }

    int selected() { return (int)SendMessageW(combo, CB_GETCURSEL, 0, 0); }

    std::vector<int> codes()
    {
        std::vector<int> out;
        for (const command_seen &c : commands())
        {
            if (c.control == combo)
                out.push_back(c.code);
        }
        return out;
    }

    // Clicks the middle of a shown line of the open list.
    void click_line(int line)
    {
        int h = (int)SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
        click_on(list(), 20, line * h + h / 2);
    }
};
} // namespace

TEST_F(combo_box, a_click_opens_the_list_and_a_click_on_a_line_chooses_it)
{
    make_combo(15);
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    test_state().log.clear();
    click_on(combo, 100, 8);
    ASSERT_NE(list(), nullptr);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The first click also brings the focus, which is reported before the opening.
    EXPECT_EQ(codes(), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));
    // Ten lines below the box, with a scroll bar for the other five.
    RECT box, lr, client;
    GetWindowRect(combo, &box);
    GetWindowRect(list(), &lr);
    GetClientRect(list(), &client);
    int h = (int)SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
    EXPECT_EQ(lr.top, box.bottom);
    EXPECT_EQ(client.bottom, 10 * h);
    EXPECT_TRUE(GetWindowLongW(list(), GWL_STYLE) & WS_VSCROLL);

    test_state().log.clear();
    click_line(4);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(selected(), 4);
    // The list is reported closed before the new choice is reported.
    EXPECT_EQ(codes(), (std::vector<int>{CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_EQ(GetCapture(), nullptr);
    // The box shows the choice as its text.
    WCHAR text[32];
    GetWindowTextW(combo, text, 32);
    EXPECT_EQ(std::u16string(text), u"Font E");
}

TEST_F(combo_box, a_press_outside_or_esc_closes_the_list_without_a_choice)
{
    make_combo(5);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    click_on(combo, 100, 8);
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(GetWindowLongW(list(), GWL_STYLE) & WS_VSCROLL, 0) << "five lines need no scroll bar";
    test_state().log.clear();
    // This point is inside the parent but clear of both the combo and its five-line list.
    click_on(parent, 380, 280);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_CLOSEUP}));
    EXPECT_EQ(count_of(parent, WM_LBUTTONDOWN), 0) << "the closing press goes nowhere else";

    // Moving with the keys and leaving with Esc changes nothing either.
    key(VK_F4);
    ASSERT_NE(list(), nullptr);
    // Cleared after opening, so that CBN_DROPDOWN is not among the codes compared below.
    test_state().log.clear();
    // From item 1 two steps down lead to item 3. Esc has to leave the choice at 1 and send no
    // CBN_SELCHANGE.
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_ESCAPE);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_CLOSEUP}));
}

TEST_F(combo_box, keys_choose_with_the_list_open_or_closed)
{
    make_combo(12);
    SetFocus(combo);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    test_state().log.clear();
    key(VK_DOWN); // closed: the choice moves at once
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_SELCHANGE}));
    key(VK_UP);
    key(VK_UP); // already at the first
    EXPECT_EQ(selected(), 0);

    // Alt has to stay down around the arrow key, which key() cannot do for it, as it releases its
    // key at once.
    headless_key(VK_MENU, true);
    key(VK_DOWN); // Alt+Down opens
    headless_key(VK_MENU, false);
    pump();
    ASSERT_NE(list(), nullptr);
    test_state().log.clear();
    // With twelve items End goes to 11 and Up to 10; only Return makes that the choice.
    key(VK_END);
    key(VK_UP);
    key(VK_RETURN);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(selected(), 10);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_CLOSEUP, CBN_SELCHANGE}));
    // A letter picks the next item starting with it, from the one after the choice.
    headless_type_text(u"f");
    pump();
    // Every item starts with F, so the search from 10 finds 11, and the next one wraps round to 0.
    // Capital and small letters match alike.
    EXPECT_EQ(selected(), 11);
    headless_type_text(u"F");
    pump();
    EXPECT_EQ(selected(), 0);
}

TEST_F(combo_box, the_wheel_and_the_lists_scroll_bar_move_the_lines)
{
    make_combo(26);
    click_on(combo, 100, 8);
    ASSERT_NE(list(), nullptr);
    RECT lr;
    GetWindowRect(list(), &lr);
    headless_wheel(lr.left + 20, lr.top + 20, -WHEEL_DELTA); // three lines down
    pump();
    click_line(0);
    EXPECT_EQ(selected(), 3);

    // Item 3 is now chosen and the list opens at its top again, so the earlier wheel scroll does
    // not add to the one line below.
    click_on(combo, 100, 8);
    ASSERT_NE(list(), nullptr);
    GetWindowRect(list(), &lr);
    int cx = GetSystemMetrics(SM_CXVSCROLL);
    // The scroll bar is outside the list's client area, so the point is worked out from the window
    // rectangle and clicked in screen coordinates.
    headless_click(lr.right - cx / 2, lr.bottom - 4); // the down arrow of its scroll bar
    pump();
    ASSERT_NE(list(), nullptr) << "scrolling keeps the list open";
    click_line(0);
    EXPECT_EQ(selected(), 1) << "one line down from the top";
}

TEST_F(combo_box, the_item_list_follows_its_messages)
{
    make_combo(0, CBS_SORT);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    for (const char16_t *t : {u"Verdana", u"arial", u"Courier"})
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)t);
    WCHAR text[32];
    // Sorted without regard to case. By character code "arial" would come last, as small letters
    // follow the capitals.
    const char16_t *order[] = {u"arial", u"Courier", u"Verdana"};
    for (int i = 0; i < 3; i++)
    {
        // The return value is the length without the terminating zero, for example 5 for "arial".
        EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, i, (LPARAM)text), (LRESULT)std::u16string(order[i]).size());
        EXPECT_EQ(std::u16string(text), order[i]);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 7);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 3, (LPARAM)text), CB_ERR);
    // Starting at -1 searches from the first item. The match ignores case but needs the whole
    // string, so "Cour" finds nothing.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)u"COURIER"), 1);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)u"Cour"), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "a wrong index leaves nothing selected";
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"Bookman"); // sorted in before the selection
    // "Bookman" goes between "arial" and "Courier", which pushes the selected "Verdana" from 2 to
    // 3. The selection stays with the item, not with the index.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_TRUE(codes().empty()) << "the program's own changes are not reported";
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // The box keeps the height of its font: the height given is the height with the list open.
    RECT r;
    GetWindowRect(combo, &r);
    EXPECT_LT(r.bottom - r.top, 40);
    // The scroll bar style given at creation is meant for the list, so the box itself must not
    // keep it.
    EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & WS_VSCROLL, 0);
}
