/*
 * Tests the edit control from outside, through window messages and simulated input. The fixture
 * creates controls under one shared parent, feeds keys and mouse through the headless_ functions
 * and pumps messages so that their effects can be read back. What the parent was told is read from
 * test_state().log, which tests clear before the steps whose reports they count. Where the parent
 * must answer or interfere, a test installs test_state().handler and clears it before its locals
 * go away.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

namespace
{
// The buffer holds 1023 units and a NUL, so longer text comes back cut. The string is built from
// the returned count rather than by searching for a NUL.
std::u16string text_of(HWND edit)
{
    char16_t buffer[1024];
    int n = GetWindowTextW(edit, buffer, 1024);
    return std::u16string(buffer, (size_t)n);
}

// Takes the positions through pointers because the packed return value has only 16 bits for each.
// The start comes first whichever way the selection was made, so the anchor side cannot be told
// from the pair.
std::pair<int, int> selection_of(HWND edit)
{
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
    return {(int)a, (int)b};
}

// WM_COMMAND notifications the parent got from the control, in order.
std::vector<int> notifications(HWND parent, HWND edit)
{
    // A control's WM_COMMAND carries its handle in lparam and the notification code in the high
    // word of wparam, so filtering on lparam keeps the reports of several edits apart.
    std::vector<int> out;
    for (const logged_message &m : test_state().log)
    {
        if (m.hwnd == parent && m.message == WM_COMMAND && (HWND)m.lparam == edit)
            out.push_back(HIWORD(m.wparam));
    }
    return out;
}

int count_code(const std::vector<int> &codes, int code)
{
    return (int)std::count(codes.begin(), codes.end(), code);
}

// Replaces the whole clipboard with the given NUL-terminated text.
void put_clipboard_text(const char16_t *text)
{
    size_t n = std::char_traits<char16_t>::length(text);
    // The clipboard wants a movable block, and the size includes the NUL because readers find the
    // end of the text by it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (n + 1) * 2);
    std::copy(text, text + n + 1, static_cast<char16_t *>(GlobalLock(block)));
    GlobalUnlock(block);
    OpenClipboard(nullptr);
    EmptyClipboard();
    // From here on the clipboard owns the block, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// Returns an empty string when the clipboard holds no text. The characters are copied out before
// the unlock, since the block belongs to the clipboard.
std::u16string clipboard_text()
{
    std::u16string out;
    OpenClipboard(nullptr);
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT))
    {
        out = static_cast<const char16_t *>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}
} // namespace

class edit_test : public window_test
{
protected:
    // Created by the first make_edit unless the test has already set a parent of its own.
    HWND top = nullptr;

    // Makes a visible child edit and, if needed, its parent. Tests with several edits pass
    // different ids.
    HWND make_edit(DWORD style, int x, int y, int w, int h, const char16_t *text = u"", int id = 100,
                   DWORD ex_style = 0)
    {
        if (!top)
            top = make_top(100, 100, 520, 360);
        return CreateWindowExW(ex_style, u"edit", text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, top,
                               (HMENU)(intptr_t)id, nullptr, nullptr);
    }

    // A key pressed and released, with Shift and Ctrl held as asked.
    void press(int vk, bool shift = false, bool ctrl = false)
    {
        // Modifiers go down before the key and come up after it, in reverse order. Messages are
        // pumped once, when everything is released.
        if (shift)
            headless_key(VK_SHIFT, true);
        if (ctrl)
            headless_key(VK_CONTROL, true);
        headless_key(vk, true);
        headless_key(vk, false);
        if (ctrl)
            headless_key(VK_CONTROL, false);
        if (shift)
            headless_key(VK_SHIFT, false);
        pump();
    }

    void type(const char16_t *text)
    {
        headless_type_text(text);
        pump();
    }

    // Screen point of the boundary before character i, vertically inside its line.
    POINT screen_at(HWND edit, int i)
    {
        // The result packs x and y as signed 16-bit values. The casts to short keep a position
        // scrolled out to the left or top negative, and the 4 moves the point from the top of the
        // line into it.
        LRESULT p = SendMessageW(edit, EM_POSFROMCHAR, (WPARAM)i, 0);
        POINT pt{(short)LOWORD(p), (short)HIWORD(p) + 4};
        ClientToScreen(edit, &pt);
        return pt;
    }
};

TEST_F(edit_test, class_name_is_found_in_any_case_and_keeps_the_creation_text)
{
    // This has to come first: it creates top, which the second control needs as its parent.
    HWND a = make_edit(WS_BORDER, 10, 10, 200, 24, u"start");
    HWND b = CreateWindowExW(0, u"EDIT", u"", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text_of(a), u"start");
    EXPECT_EQ(GetWindowTextLengthW(a), 5);
    EXPECT_EQ(selection_of(a), std::make_pair(0, 0));
    // Short buffers get what fits and a NUL.
    char16_t small[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(GetWindowTextW(a, small, 3), 2);
    // The array was filled with x, so reading exactly "st" shows that the third unit was
    // overwritten with the NUL.
    EXPECT_EQ(std::u16string(small), u"st");
}

TEST_F(edit_test, typing_reports_each_change_and_keeps_surrogate_pairs_whole)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24);
    SetFocus(e);
    pump();
    // Drops the reports caused by taking the focus, so that codes[0] below belongs to the first
    // typed character.
    test_state().log.clear();
    type(u"h\u00e9\U0001F600!");
    EXPECT_EQ(text_of(e), u"h\u00e9\U0001F600!");
    std::vector<int> codes = notifications(top, e);
    EXPECT_EQ(count_code(codes, EN_UPDATE), 4) << "one change per character, the pair counted once";
    EXPECT_EQ(count_code(codes, EN_CHANGE), 4);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], EN_UPDATE) << "update comes before change";
    EXPECT_EQ(codes[1], EN_CHANGE);
    EXPECT_EQ(selection_of(e), std::make_pair(5, 5));

    // Backspace and Left step over the pair as one character.
    press(VK_BACK);
    press(VK_LEFT);
    // Backspace took the exclamation mark, moving the caret from 5 to 4, and Left then went from 4
    // to 2 across both halves of the pair.
    EXPECT_EQ(selection_of(e), std::make_pair(2, 2));
    // Delete has to remove units 2 and 3 together, or half a pair would stay in the text.
    press(VK_DELETE);
    EXPECT_EQ(text_of(e), u"h\u00e9");

    // Setting the text reports exactly one update; selecting reports nothing.
    test_state().log.clear();
    SetWindowTextW(e, u"12.5");
    // 0 and -1 select the whole text, here 0 to 4.
    SendMessageW(e, EM_SETSEL, 0, -1);
    codes = notifications(top, e);
    EXPECT_EQ(count_code(codes, EN_UPDATE), 1);
    EXPECT_EQ(selection_of(e), std::make_pair(0, 4));
    // Typing replaces the selection.
    type(u"7");
    EXPECT_EQ(text_of(e), u"7");
}

TEST_F(edit_test, keys_move_and_extend_the_selection)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24, u"hello big world");
    SetFocus(e);
    pump();
    struct step
    {
        int vk;
        bool shift;
        bool ctrl;
        std::pair<int, int> selection;
    };
    // Each step starts from the selection the previous one left, so the order matters. The words
    // start at 0, 6 and 10 and the text ends at 15. Pairs are start and end, which is why
    // Shift+Home from the anchor at 6 reads as 0 to 6.
    const step steps[] = {
        {VK_END, false, false, {15, 15}},  {VK_HOME, false, false, {0, 0}}, {VK_RIGHT, true, false, {0, 1}},
        {VK_RIGHT, true, false, {0, 2}},   {VK_RIGHT, true, true, {0, 6}}, // Ctrl+Shift+Right: to the next word
        {VK_LEFT, false, false, {0, 0}},                                   // Left with a selection goes to its start
        {VK_RIGHT, false, true, {6, 6}},                                   // Ctrl+Right
        {VK_RIGHT, false, true, {10, 10}}, {VK_LEFT, false, true, {6, 6}}, // Ctrl+Left
        {VK_END, true, false, {6, 15}},                                    // Shift+End
        {VK_HOME, true, false, {0, 6}},                                    // the anchor stays at 6
        {'A', false, true, {0, 15}},                                       // Ctrl+A
    };
    for (const step &s : steps)
    {
        press(s.vk, s.shift, s.ctrl);
        EXPECT_EQ(selection_of(e), s.selection) << "key " << s.vk << " shift " << s.shift << " ctrl " << s.ctrl;
    }
    // The last step selected everything, so a single Delete empties the field.
    press(VK_DELETE);
    EXPECT_EQ(text_of(e), u"");
}

TEST_F(edit_test, mouse_press_drag_and_double_click_select)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24, u"alpha beta gamma");
    pump();
    // Both points are taken before the mouse moves, as boundaries between characters: 2 is inside
    // "alpha" and 8 inside "beta".
    POINT p2 = screen_at(e, 2);
    POINT p8 = screen_at(e, 8);
    headless_mouse_move(p2.x, p2.y);
    headless_mouse_button(0, true);
    headless_mouse_move(p8.x, p8.y);
    headless_mouse_button(0, false);
    pump();
    EXPECT_EQ(GetFocus(), e) << "a press gives the focus";
    EXPECT_EQ(selection_of(e), std::make_pair(2, 8));
    // The control captures the mouse for the drag and must give it back when the button comes up.
    EXPECT_EQ(GetCapture(), nullptr);

    // Shift+click extends from the anchor.
    POINT p12 = screen_at(e, 12);
    headless_key(VK_SHIFT, true);
    headless_click(p12.x, p12.y);
    headless_key(VK_SHIFT, false);
    pump();
    EXPECT_EQ(selection_of(e), std::make_pair(2, 12));

    // A double click selects the word under it.
    POINT p7 = screen_at(e, 7);
    headless_click(p7.x + 1, p7.y);
    // Two clicks on the same spot make the double click. Position 7 lies in "beta", which runs
    // from 6 to 10; the extra pixel moves the point off the boundary and into the character.
    headless_click(p7.x + 1, p7.y);
    pump();
    EXPECT_EQ(selection_of(e), std::make_pair(6, 10));
}

TEST_F(edit_test, replace_selection_and_undo)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24, u"one two");
    SendMessageW(e, EM_SETSEL, 4, 7);
    test_state().log.clear();
    // TRUE makes the replacement undoable. "three" replaces units 4 to 7, so the caret ends at 4 +
    // 5 = 9.
    SendMessageW(e, EM_REPLACESEL, TRUE, (LPARAM)u"three");
    EXPECT_EQ(text_of(e), u"one three");
    EXPECT_EQ(selection_of(e), std::make_pair(9, 9));
    EXPECT_EQ(count_code(notifications(top, e), EN_CHANGE), 1);
    EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
    ASSERT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(text_of(e), u"one two");
    SendMessageW(e, WM_UNDO, 0, 0); // undoing the undo redoes
    EXPECT_EQ(text_of(e), u"one three");

    // Typing goes on as one undo step.
    SetFocus(e);
    // Puts the caret at the end explicitly, so the typed characters are appended whatever
    // selection the redo left.
    SendMessageW(e, EM_SETSEL, 9, 9);
    type(u"!!");
    // One Ctrl+Z takes back both exclamation marks, but not the replacement before them.
    press('Z', false, true);
    EXPECT_EQ(text_of(e), u"one three");

    // A replacement that cannot be undone empties the undo step.
    SendMessageW(e, EM_REPLACESEL, FALSE, (LPARAM)u"?");
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
    // Setting the text is not a modification by the user.
    SetWindowTextW(e, u"x");
    EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
}

TEST_F(edit_test, cut_copy_and_paste_go_through_the_clipboard)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24, u"copy this text");
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 5, 9);
    press('C', false, true);
    EXPECT_EQ(clipboard_text(), u"this");
    press('X', false, true);
    // Only "this" at 5 to 9 goes, so the blanks on either side of it now stand next to each other.
    EXPECT_EQ(text_of(e), u"copy  text");
    SendMessageW(e, EM_SETSEL, 0, 0);
    press('V', false, true);
    // The cut left "this" on the clipboard, and it goes in at the caret set to 0.
    EXPECT_EQ(text_of(e), u"thiscopy  text");

    // The messages do the same; a single-line field takes a pasted text up to its first break.
    put_clipboard_text(u"first\r\nsecond");
    // Selects everything so that the paste replaces the old text.
    SendMessageW(e, EM_SETSEL, 0, -1);
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(e), u"first");
    SendMessageW(e, EM_SETSEL, 0, 2);
    SendMessageW(e, WM_COPY, 0, 0);
    EXPECT_EQ(clipboard_text(), u"fi");
    SendMessageW(e, WM_CUT, 0, 0);
    EXPECT_EQ(text_of(e), u"rst");

    // A box makes every break of a pasted text "\r\n".
    HWND box = make_edit(ES_MULTILINE, 10, 50, 300, 100, u"", 101);
    // The text holds a lone \n, a lone \r and the pair \r\n. The pair counts as one break, so
    // there are three breaks and four lines.
    put_clipboard_text(u"a\nb\rc\r\nd");
    SendMessageW(box, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(box), u"a\r\nb\r\nc\r\nd");
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 4);
}

TEST_F(edit_test, limit_cuts_typing_and_pasting)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24);
    // The limit counts UTF-16 units, and it binds typing and pasting.
    SendMessageW(e, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 5);
    SetFocus(e);
    test_state().log.clear();
    type(u"abcdefg");
    EXPECT_EQ(text_of(e), u"abcde");
    EXPECT_GE(count_code(notifications(top, e), EN_MAXTEXT), 1);
    // A pasted pair that does not fit whole is left out rather than split.
    SendMessageW(e, EM_SETSEL, 4, 5);
    put_clipboard_text(u"X\U0001F600");
    // Replacing the selected "e" leaves four units and room for one: X takes it and nothing is
    // left for the pair's two.
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(e), u"abcdX");
    // The program may set longer text itself.
    SetWindowTextW(e, u"longer than five");
    EXPECT_EQ(text_of(e), u"longer than five");
}

TEST_F(edit_test, read_only_refuses_typing_but_copies_and_takes_program_changes)
{
    HWND e = make_edit(WS_BORDER | ES_READONLY, 10, 10, 300, 24, u"fixed");
    // Beeps are compared with this starting count, so earlier ones do not matter.
    int beeps = headless_beep_count();
    SetFocus(e);
    // Selects "fix" so that Delete and Ctrl+X have something they could remove, and so that the
    // copy further down has a known result.
    SendMessageW(e, EM_SETSEL, 0, 3);
    type(u"x");
    press(VK_DELETE);
    press('X', false, true);
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(e), u"fixed");
    EXPECT_GT(headless_beep_count(), beeps);
    press('C', false, true);
    EXPECT_EQ(clipboard_text(), u"fix");
    // EM_REPLACESEL comes from the program and works despite the read-only style: "fix" becomes
    // "mend" in front of "ed".
    SendMessageW(e, EM_REPLACESEL, FALSE, (LPARAM)u"mend");
    EXPECT_EQ(text_of(e), u"mended");
    SendMessageW(e, EM_SETREADONLY, FALSE, 0);
    type(u"!");
    // The caret stood after the inserted "mend", at 4, so the typed character lands there once
    // typing is allowed again.
    EXPECT_EQ(text_of(e), u"mend!ed");
}

TEST_F(edit_test, box_takes_enter_as_a_new_line_and_scrolls_to_the_caret)
{
    // Measures the stock GUI font so that the box can be made exactly three text lines high; the 2
    // added to its height is the one-pixel border at the top and bottom.
    HDC dc = GetDC(nullptr);
    TEXTMETRICW tm;
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc, &tm);
    ReleaseDC(nullptr, dc);
    // Three lines in view.
    HWND box = make_edit(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER, 10, 10, 200,
                         3 * tm.tmHeight + 2);
    SetFocus(box);
    for (int i = 0; i < 6; i++)
    {
        type(u"line");
        press(VK_RETURN);
    }
    // Six times "line" and a two-unit break make 36 units. The last break opens an empty seventh
    // line, where the caret is.
    EXPECT_EQ(text_of(box), u"line\r\nline\r\nline\r\nline\r\nline\r\nline\r\n");
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 7);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 4) << "the caret's line is in view";
    // With ES_WANTRETURN the box asks for all keys, which keeps a dialog from taking Enter for its
    // default button.
    EXPECT_NE(SendMessageW(box, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0);

    // Backspace at a line start removes the whole break.
    press(VK_BACK);
    EXPECT_EQ(text_of(box).size(), 34u);
    // Up keeps the column, Ctrl+Home goes to the start and scrolls back.
    press(VK_UP);
    // -1 asks for the line of the caret, which Up has moved from 5 to 4.
    EXPECT_EQ(SendMessageW(box, EM_LINEFROMCHAR, (WPARAM)-1, 0), 4);
    press(VK_HOME, false, true);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The wheel and the scroll messages move the view, not the caret.
    POINT c{20, 10};
    ClientToScreen(box, &c);
    headless_wheel(c.x, c.y, -WHEEL_DELTA);
    pump();
    // Six lines remain and three fit, so 3 is the furthest first line; SB_BOTTOM below ends there
    // too.
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
    SendMessageW(box, EM_LINESCROLL, 0, -2);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    SendMessageW(box, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
    // The caret is still where Ctrl+Home put it, although its line has scrolled out of view.
    EXPECT_EQ(selection_of(box), std::make_pair(0, 0));

    // A single-line field ignores Enter.
    HWND field = make_edit(WS_BORDER, 10, 200, 200, 24, u"", 101);
    SetFocus(field);
    press(VK_RETURN);
    EXPECT_EQ(text_of(field), u"");
}

TEST_F(edit_test, box_wraps_long_lines_at_blanks)
{
    HWND box = make_edit(ES_MULTILINE, 10, 10, 120, 200);
    SetWindowTextW(box, u"the quick brown fox jumps over the lazy dog and keeps running far away");
    int lines = (int)SendMessageW(box, EM_GETLINECOUNT, 0, 0);
    // Without any break in the text, a count above one can only come from wrapping.
    EXPECT_GT(lines, 2);
    // Every wrapped line starts at a word.
    std::u16string t = text_of(box);
    for (int l = 1; l < lines; l++)
    {
        int start = (int)SendMessageW(box, EM_LINEINDEX, (WPARAM)l, 0);
        ASSERT_GT(start, 0);
        // The blank at which a line wraps stays at the end of that line, so it comes just before
        // the next line's first character.
        EXPECT_EQ(t[(size_t)start - 1], u' ') << "line " << l;
        EXPECT_NE(t[(size_t)start], u' ') << "line " << l;
    }
    // A word longer than the line is cut inside.
    SetWindowTextW(box, u"Supercalifragilisticexpialidocious");
    EXPECT_GT(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(edit_test, colours_come_from_the_parent)
{
    HWND e = make_edit(0, 10, 10, 120, 30, u"");
    HWND ro = make_edit(ES_READONLY, 10, 50, 120, 30, u"", 101);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    std::vector<UINT> asked;
    // Plays the parent: it sets the text background on the DC, returns a brush for the rest and
    // reports the message as handled. Editable fields ask with WM_CTLCOLOREDIT and read-only ones
    // with WM_CTLCOLORSTATIC, so the two colours show which question was asked.
    test_state().handler = [&](HWND, UINT m, WPARAM wparam, LPARAM, LRESULT *result)
    {
        if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC)
        {
            asked.push_back(m);
            SetBkColor((HDC)wparam, m == WM_CTLCOLOREDIT ? RGB(0, 0, 255) : RGB(0, 255, 0));
            *result = (LRESULT)(m == WM_CTLCOLOREDIT ? blue : green);
            return true;
        }
        return false;
    };
    // Forces a repaint of both fields now that the handler is in place.
    InvalidateRect(e, nullptr, TRUE);
    InvalidateRect(ro, nullptr, TRUE);
    pump();
    EXPECT_NE(std::find(asked.begin(), asked.end(), (UINT)WM_CTLCOLOREDIT), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), (UINT)WM_CTLCOLORSTATIC), asked.end());
    // The fields are empty, so this point far from the left margin shows plain background.
    EXPECT_EQ(headless_get_pixel(e, 100, 5), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(ro, 100, 5), RGB(0, 255, 0));
    // Cleared before the brushes are deleted, so that no later paint is handed a deleted brush.
    test_state().handler = nullptr;
    DeleteObject(blue);
    DeleteObject(green);
}

TEST_F(edit_test, screenshot_of_fields_and_boxes)
{
    // Sets the parent beforehand, so make_edit does not create its larger default one.
    top = make_top(100, 100, 420, 290);
    HWND plain = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 190, 24, u"Single line field", 100);
    make_edit(ES_CENTER, 210, 10, 190, 24, u"centred, borderless", 101, 0);
    make_edit(WS_BORDER | ES_RIGHT | ES_READONLY, 10, 44, 190, 24, u"read-only, right", 102);
    make_edit(ES_AUTOHSCROLL, 210, 44, 190, 24, u"sunken edge", 103, WS_EX_CLIENTEDGE);
    HWND box = make_edit(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, 10, 80, 390, 150,
                         u"A box that wraps its words at the right edge and scrolls by lines.\r\n"
                         u"Second paragraph, with Gr\u00fc\u00dfe and \u00e9t\u00e9.\r\n\r\nLast line.",
                         104);
    // Both box and plain get a selection below, but only the box has the focus.
    SetFocus(box);
    SendMessageW(box, EM_SETSEL, 2, 5);
    SendMessageW(plain, EM_SETSEL, 0, 6);
    pump();
    // The focused box shows its selection in the highlight colour.
    LRESULT pos = SendMessageW(box, EM_POSFROMCHAR, 3, 0);
    // The selection from 2 to 5 covers "box". Character 3 is a low letter, so one pixel below the
    // top of its cell there is background and no ink.
    EXPECT_EQ(headless_get_pixel(box, (short)LOWORD(pos), (short)HIWORD(pos) + 1), GetSysColor(COLOR_HIGHLIGHT));
    // Returns true on failure, hence EXPECT_FALSE.
    EXPECT_FALSE(headless_save_png(top, screenshot_path("edit_controls.png").c_str(), true));
}

TEST_F(edit_test, box_scroll_bar_follows_the_view_and_scrolls_it)
{
    HWND box = make_edit(ES_MULTILINE | WS_VSCROLL | WS_BORDER, 10, 10, 200, 60);
    SetWindowTextW(box, u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10");
    pump();
    SCROLLINFO si{};
    // cbSize must be set before the call, as Windows uses it to recognise the structure.
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 9);
    int page = (int)si.nPage;
    EXPECT_GT(page, 0);
    EXPECT_LT(page, 10);
    // A click on the lower arrow of the bar scrolls one line.
    RECT wr;
    GetWindowRect(box, &wr);
    // A few pixels in from the lower right corner of the window is past the border and on the
    // bar's lower arrow.
    headless_click(wr.right - 4, wr.bottom - 5);
    pump();
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    GetScrollInfo(box, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 1);
    // The high word of wparam carries the line that is to become the first one in view.
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50), 0);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 10 - page) << "held at the last full page";
}

TEST_F(edit_test, focus_is_reported_and_the_caret_follows_it)
{
    HWND a = make_edit(WS_BORDER, 10, 10, 200, 24, u"abc", 100);
    HWND b = make_edit(WS_BORDER, 10, 40, 200, 24, u"", 101);
    pump();
    // Drops whatever was reported during creation, because the lists below are compared whole.
    test_state().log.clear();
    SetFocus(a);
    SendMessageW(a, EM_SETSEL, 2, 2);
    POINT caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    LRESULT pos = SendMessageW(a, EM_POSFROMCHAR, 2, 0);
    EXPECT_EQ(caret.x, (short)LOWORD(pos));
    SetFocus(b);
    std::vector<int> codes_a = notifications(top, a);
    std::vector<int> codes_b = notifications(top, b);
    // Field a reports gaining and then losing the focus, and moving its selection in between adds
    // nothing to the list.
    EXPECT_EQ(codes_a, (std::vector<int>{EN_SETFOCUS, EN_KILLFOCUS}));
    EXPECT_EQ(codes_b, (std::vector<int>{EN_SETFOCUS}));
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, 2) << "the empty field's caret sits at its left margin";
}

// The caret on a plain window: drawn over the pixels, lifted while the window paints.
TEST_F(edit_test, caret_inverts_the_pixels_under_it_and_survives_painting)
{
    HWND w = make_top(100, 100, 200, 150);
    pump();
    // The plain background is sampled before there is a caret, as the reference for every later
    // comparison.
    COLORREF back = headless_get_pixel(w, 20, 20);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 10));
    // Two by ten pixels at (20, 15) cover x 20 to 21 and y 15 to 24. So (20, 20) is inside the
    // caret and (22, 20) is just to the right of it.
    SetCaretPos(20, 15);
    EXPECT_EQ(headless_get_pixel(w, 20, 20), back) << "hidden until shown";
    ShowCaret(w);
    // Flips every bit of the three colour channels; a white background would turn black.
    COLORREF inverted = back ^ 0xFFFFFF;
    EXPECT_EQ(headless_get_pixel(w, 20, 20), inverted);
    EXPECT_EQ(headless_get_pixel(w, 22, 20), back) << "two pixels wide";
    // Hiding nests.
    HideCaret(w);
    HideCaret(w);
    ShowCaret(w);
    // Two hides need two shows, so after the first one the caret is still hidden.
    EXPECT_EQ(headless_get_pixel(w, 20, 20), back);
    ShowCaret(w);
    EXPECT_EQ(headless_get_pixel(w, 20, 20), inverted);
    // Painting the window over the caret leaves one caret, not a stale copy.
    InvalidateRect(w, nullptr, TRUE);
    pump();
    EXPECT_EQ(headless_get_pixel(w, 20, 20), inverted);
    SetCaretPos(60, 15);
    // Moving a shown caret has to restore the pixels at the old place as well as invert those at
    // the new one.
    EXPECT_EQ(headless_get_pixel(w, 20, 20), back);
    EXPECT_EQ(headless_get_pixel(w, 60, 20), inverted);
    DestroyCaret();
    EXPECT_EQ(headless_get_pixel(w, 60, 20), back);
    POINT none;
    EXPECT_FALSE(GetCaretPos(&none));
}

// Parents rewrite the text, or close the control, from inside its change report.
TEST_F(edit_test, parent_may_rewrite_or_destroy_the_control_while_it_reports_a_change)
{
    HWND e = make_edit(WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24);
    // Marks the next report as one caused by the handler's own SetWindowTextW, so that it is
    // counted but not acted on.
    bool ignore = false;
    int updates = 0;
    test_state().handler = [&](HWND, UINT m, WPARAM wparam, LPARAM lparam, LRESULT *)
    {
        if (m != WM_COMMAND || HIWORD(wparam) != EN_UPDATE || (HWND)lparam != e)
            return false;
        updates++;
        if (ignore)
        {
            ignore = false;
            return true;
        }
        std::u16string t = text_of(e);
        if (!t.empty() && t.back() >= u'0' && t.back() <= u'9')
        {
            // Typed digits are taken back out, caret at the end.
            t.pop_back();
            // Has to be set before the call, because the control reports the new text while
            // SetWindowTextW is still running.
            ignore = true;
            SetWindowTextW(e, t.c_str());
            SendMessageW(e, EM_SETSEL, t.size(), t.size());
        }
        return true;
    };
    SetFocus(e);
    type(u"ab1c");
    EXPECT_EQ(text_of(e), u"abc");
    EXPECT_EQ(selection_of(e), std::make_pair(3, 3));
    // A cleared flag shows that the nested report did arrive.
    EXPECT_FALSE(ignore);
    // Four typed characters give four reports, and taking the 1 back out adds the fifth.
    EXPECT_EQ(updates, 5);

    // The second handler destroys the control from inside its own report, so the control must not
    // use its state once the parent's answer comes back.
    test_state().handler = [&](HWND, UINT m, WPARAM wparam, LPARAM lparam, LRESULT *)
    {
        if (m == WM_COMMAND && HIWORD(wparam) == EN_UPDATE && (HWND)lparam == e)
            DestroyWindow(e);
        return false;
    };
    type(u"x");
    EXPECT_FALSE(IsWindow(e));
    // The handler holds references to this test's locals, so it is removed before they go out of
    // scope.
    test_state().handler = nullptr;
}
