/*
 * Tests scroll bar controls and the bars in a window's frame: which codes a click, a held button
 * or a drag sends, and how range, page and position limit each other. scrolls() turns the logged
 * WM_VSCROLL and WM_HSCROLL messages into records, and codes() reduces those to a list that can be
 * compared in one step. A bar only reports what the user asks for; the position changes when the
 * owner sets it. Most expected numbers follow from the highest position being the maximum less the
 * page plus one.
 */
#include "tests/platform/controls_fixture.h"

using scroll_bar = controls_test;

namespace
{
// One scroll message taken apart. bar is null when the message comes from a bar in the window's
// own frame.
struct scroll_seen
{
    HWND to;
    UINT message;
    int code;
    int pos;
    HWND bar;
};

std::vector<scroll_seen> scrolls()
{
    std::vector<scroll_seen> out;
    for (const logged_message &m : test_state().log)
    {
        // The position has only the high word of wparam, read as a signed 16-bit number. The
        // largest position used here, 4080, fits.
        if (m.message == WM_VSCROLL || m.message == WM_HSCROLL)
            out.push_back({m.hwnd, m.message, LOWORD(m.wparam), (short)HIWORD(m.wparam), (HWND)m.lparam});
    }
    return out;
}

std::vector<int> codes(const std::vector<scroll_seen> &seen)
{
    std::vector<int> out;
    for (const scroll_seen &s : seen)
        out.push_back(s.code);
    return out;
}

// bar is SB_CTL for a scroll bar control, or SB_VERT or SB_HORZ for a bar in the window's frame.
// The final 0 is the track position, which the mask leaves out.
void set_bar(HWND hwnd, int bar, int min, int max, UINT page, int pos)
{
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, min, max, page, pos, 0};
    SetScrollInfo(hwnd, bar, &si, TRUE);
}
} // namespace

TEST_F(scroll_bar, clicks_on_arrows_and_track_send_line_and_page_codes)
{
    // A vertical bar 20 x 200: arrows of 20 pixels, a thumb of 10% of the 160-pixel track.
    HWND bar = make_control(u"scrollbar", u"", SBS_VERT, 10, 10, 20, 200, 121);
    set_bar(bar, SB_CTL, 0, 99, 10, 0);
    struct click_case
    {
        int pos;
        int y;
        int code;
    };
    // The thumb is 16 pixels long and travels 160 - 16 = 144. At position 45 of 90 it covers about
    // 92 to 108, so y = 25 is above it and y = 170 below; at 90 it covers 164 to 180, so y = 30
    // pages up.
    const click_case cases[] = {
        {0, 5, SB_LINEUP},   {0, 195, SB_LINEDOWN}, {0, 150, SB_PAGEDOWN},
        {90, 30, SB_PAGEUP}, {45, 25, SB_PAGEUP},   {45, 170, SB_PAGEDOWN},
    };
    for (const click_case &c : cases)
    {
        SCOPED_TRACE(c.y);
        SetScrollPos(bar, SB_CTL, c.pos, TRUE);
        test_state().log.clear();
        click_on(bar, 10, c.y);
        auto seen = scrolls();
        // A click is two messages: the code for the part that was hit, then SB_ENDSCROLL on
        // release.
        ASSERT_EQ(codes(seen), (std::vector<int>{c.code, SB_ENDSCROLL}));
        EXPECT_EQ(seen[0].to, parent);
        EXPECT_EQ(seen[0].message, (UINT)WM_VSCROLL);
        EXPECT_EQ(seen[0].bar, bar);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.pos) << "the owner moves the bar, not the bar itself";
    }
    // Horizontal bars send WM_HSCROLL with the same codes.
    HWND hbar = make_control(u"ScrollBar", u"", SBS_HORZ, 10, 250, 200, 20, 120);
    set_bar(hbar, SB_CTL, 0, 99, 10, 0);
    test_state().log.clear();
    click_on(hbar, 195, 10);
    auto seen = scrolls();
    ASSERT_EQ(codes(seen), (std::vector<int>{SB_LINERIGHT, SB_ENDSCROLL}));
    EXPECT_EQ(seen[0].message, (UINT)WM_HSCROLL);
    EXPECT_EQ(seen[0].bar, hbar);
}

TEST_F(scroll_bar, dragging_the_thumb_tracks_and_reports_the_position_on_release)
{
    HWND bar = make_control(u"ScrollBar", u"", SBS_VERT, 10, 10, 20, 200, 121);
    // 4095 - 16 + 1 = 4080 is the highest position the bar can reach.
    set_bar(bar, SB_CTL, 0, 4080 + 15, 16, 0); // scroll limit 4080
    test_state().log.clear();
    // The thumb starts right under the top arrow.
    press_on(bar, 10, 22);
    // Taking hold of the thumb sends nothing; codes start with the first move.
    EXPECT_TRUE(scrolls().empty());
    move_to(bar, 10, 100);
    auto seen = scrolls();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().code, SB_THUMBTRACK);
    int tracked = seen.back().pos;
    EXPECT_GT(tracked, 0);
    SCROLLINFO si{sizeof si, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(bar, SB_CTL, &si);
    // During the drag only the track position follows the mouse. The position proper stays at 0,
    // as nobody has set it.
    EXPECT_EQ(si.nTrackPos, tracked);
    EXPECT_EQ(si.nPos, 0);
    // Dragged past the end: the position stops at the limit.
    move_to(bar, 10, 400);
    // Drops the tracking codes, so that exactly the two codes of the release are left to compare.
    test_state().log.clear();
    release();
    seen = scrolls();
    ASSERT_EQ(codes(seen), (std::vector<int>{SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(seen[0].pos, 4080);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(scroll_bar, holding_an_arrow_repeats)
{
    // With the virtual clock the test moves time on itself and need not wait for real timers.
    headless_use_virtual_clock(true);
    HWND bar = make_control(u"ScrollBar", u"", SBS_HORZ, 10, 10, 200, 20, 120);
    set_bar(bar, SB_CTL, 0, 99, 10, 50);
    test_state().log.clear();
    press_on(bar, 5, 10);
    // A long first step gets past the delay before repeating starts; the short steps after it each
    // allow another repeat. Pumping after each step lets the timer messages be handled before the
    // clock moves again.
    headless_advance_clock(400);
    pump();
    for (int i = 0; i < 3; i++)
    {
        headless_advance_clock(50);
        pump();
    }
    headless_mouse_button(0, false);
    pump();
    auto c = codes(scrolls());
    // At least four line codes and the closing one. It is a lower bound because the long first
    // step may hold more than one repeat.
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c.back(), SB_ENDSCROLL);
    // Written as i + 1 < size so that the last code, SB_ENDSCROLL, is left out without subtracting
    // from an unsigned size.
    for (size_t i = 0; i + 1 < c.size(); i++)
        EXPECT_EQ(c[i], SB_LINELEFT);
}

TEST_F(scroll_bar, ranges_pages_and_positions_are_kept_consistent)
{
    HWND bar = make_control(u"ScrollBar", u"", SBS_VERT, 10, 10, 20, 200, 121);
    struct info_case
    {
        int min, max;
        UINT page;
        int pos;
        UINT page_after;
        int pos_after;
    };
    // With a page the highest position is max - page + 1: 99 - 10 + 1 = 90, so 95 becomes 90. A
    // page of 500 is first cut to the 100 values of the range, which leaves 0 as the only
    // position.
    const info_case cases[] = {
        {0, 99, 10, 95, 10, 90},  // the last page ends at the maximum
        {0, 99, 0, 150, 0, 99},   // without a page the maximum itself
        {0, 99, 500, 20, 100, 0}, // a page larger than the range shrinks to it
        {10, 20, 0, -5, 0, 10},   // below the minimum
    };
    for (const info_case &c : cases)
    {
        SCROLLINFO si{sizeof si, SIF_ALL, c.min, c.max, c.page, c.pos, 0};
        // The return value is the position after it was limited, not the one passed in.
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), c.pos_after);
        SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
        EXPECT_EQ(got.nPage, c.page_after);
        EXPECT_EQ(got.nPos, c.pos_after);
    }
    SetScrollRange(bar, SB_CTL, 0, 4080, TRUE);
    // SetScrollPos returns the previous position, here the 10 left by the last case, which the new
    // range still allows.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 200, TRUE), 10);
    EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 200);
    // Start values outside the range show that both results were really written.
    int lo = -1, hi = -1;
    GetScrollRange(bar, SB_CTL, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4080);
}

TEST_F(scroll_bar, a_bar_that_cannot_scroll_takes_no_clicks)
{
    HWND bar = make_control(u"ScrollBar", u"", SBS_VERT, 10, 10, 20, 200, 121);
    // A range of 0 to 0 leaves nowhere to go, so even the arrow stays silent.
    set_bar(bar, SB_CTL, 0, 0, 0, 0);
    test_state().log.clear();
    click_on(bar, 10, 195);
    EXPECT_TRUE(scrolls().empty());
    set_bar(bar, SB_CTL, 0, 99, 10, 0);
    // Turns off one arrow only: the click on the lower one is ignored, the upper one still
    // reports, even though the position is already 0.
    EnableScrollBar(bar, SB_CTL, ESB_DISABLE_DOWN);
    click_on(bar, 10, 195);
    EXPECT_TRUE(scrolls().empty());
    click_on(bar, 10, 5);
    EXPECT_EQ(codes(scrolls()), (std::vector<int>{SB_LINEUP, SB_ENDSCROLL}));
}

TEST_F(scroll_bar, the_track_takes_the_parents_colour)
{
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *r)
    {
        if (hwnd == parent && m == WM_CTLCOLORSCROLLBAR)
        {
            *r = (LRESULT)brush;
            return true;
        }
        return false;
    };
    HWND bar = make_control(u"ScrollBar", u"", SBS_VERT, 10, 10, 20, 200, 121);
    set_bar(bar, SB_CTL, 0, 99, 10, 0);
    // With position 0 the thumb covers about 20 to 36, so y = 150 is bare track and y = 25 is the
    // thumb.
    EXPECT_EQ(pixel(bar, 10, 150), RGB(0, 0, 200));
    EXPECT_EQ(pixel(bar, 10, 25), GetSysColor(COLOR_BTNFACE)) << "the thumb";
    DestroyWindow(bar);
    DeleteObject(brush);
}

TEST_F(scroll_bar, window_bars_live_in_the_frame_and_hide_when_their_range_is_empty)
{
    HWND w = CreateWindowExW(0, u"test window", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 100, 100, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
    pump();
    int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    RECT rc;
    GetClientRect(w, &rc);
    // The popup has no border, so the bars are all that the client area loses from 300 x 200.
    EXPECT_EQ(rc.right, 300 - cx);
    EXPECT_EQ(rc.bottom, 200 - cy);

    test_state().log.clear();
    SetScrollRange(w, SB_VERT, 0, 0, TRUE);
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 300) << "the client area grows back";
    EXPECT_EQ(rc.bottom, 200 - cy);
    // The client area changed size without the window being resized, and the window is told so by
    // WM_SIZE.
    EXPECT_GE(count_of(w, WM_SIZE), 1);
    EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);

    // A range shows it again; a page as large as the range hides it.
    SetScrollRange(w, SB_VERT, 0, 4080, TRUE);
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 300 - cx);
    // A page of 100 covers all values from 0 to 99, so there is nothing to scroll.
    set_bar(w, SB_VERT, 0, 99, 100, 0);
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 300);
    ShowScrollBar(w, SB_HORZ, FALSE);
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.bottom, 200);
    // Shows both bars on request, although the vertical one's page still covers its whole range.
    ShowScrollBar(w, SB_BOTH, TRUE);
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 300 - cx);
    EXPECT_EQ(rc.bottom, 200 - cy);
    DestroyWindow(w);
}

TEST_F(scroll_bar, window_bars_scroll_their_own_window_and_keep_the_mouse_from_it)
{
    HWND w = CreateWindowExW(0, u"test window", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 100, 100, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    set_bar(w, SB_VERT, 0, 4080 + 15, 16, 0);
    pump();
    int cx = GetSystemMetrics(SM_CXVSCROLL);
    RECT wr;
    GetWindowRect(w, &wr);
    int x = wr.right - cx / 2;
    // Drawn: the arrow button face at the top, the track below the thumb.
    HDC dc = GetWindowDC(w);
    // A window device context counts from the window's corner and reaches the frame, where these
    // bars are drawn; client coordinates stop short of it.
    EXPECT_EQ(GetPixel(dc, 300 - cx / 2, 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPixel(dc, 300 - cx / 2, 150), GetSysColor(COLOR_SCROLLBAR));
    ReleaseDC(w, dc);

    test_state().log.clear();
    headless_click(x, wr.bottom - 3);
    pump();
    auto seen = scrolls();
    ASSERT_EQ(codes(seen), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(seen[0].to, w);
    // A null bar tells the window that its own frame sent the code, not a child control.
    EXPECT_EQ(seen[0].bar, nullptr);

    // A thumb drag: the window sees the scroll codes but none of the mouse messages.
    test_state().log.clear();
    // Just below the top arrow, where the thumb lies at position 0. cx serves as the arrow's
    // height.
    headless_mouse_move(x, wr.top + cx + 3);
    headless_mouse_button(0, true);
    headless_mouse_move(x, wr.top + 120);
    headless_mouse_move(x, wr.top + 130);
    headless_mouse_button(0, false);
    pump();
    auto c = codes(scrolls());
    // At least one track code, then the two of the release. The number of track codes is left
    // open.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], SB_THUMBTRACK);
    EXPECT_EQ(c[c.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(c.back(), SB_ENDSCROLL);
    EXPECT_EQ(count_of(w, WM_MOUSEMOVE), 0);
    EXPECT_EQ(count_of(w, WM_LBUTTONUP), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(w);
}
