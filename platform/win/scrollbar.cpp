// Scroll bars: the "ScrollBar" control and the bars that WS_HSCROLL / WS_VSCROLL give any
// window in its non-client area.  Both share the range record, the layout (two arrow buttons,
// the track, a thumb sized by the page) and the tracking of a press: arrows and the track
// repeat while held, the thumb reports SB_THUMBTRACK while dragged and SB_THUMBPOSITION when
// released, and every press ends with SB_ENDSCROLL.
#include <algorithm>
#include <unordered_map>

#include "platform/win/win_controls_internal.h"

namespace
{
// Keeps the range, page and position of scroll bars, draws them and turns presses and keys into
// WM_HSCROLL and WM_VSCROLL. info_of finds a bar's record, in the control's own data for SB_CTL or
// else in a table keyed by window. bar_rect and layout work out the geometry afresh for drawing
// and hit tests, so none is stored. start_tracking puts a press into the one shared tracker_state;
// mouse input and a timer carry it on until end_tracking. A press never changes pos itself: the
// owner answers the message by setting a position, which passes through set_info and is clamped.
struct bar_info
{
    int min = 0;
    int max = 100;
    // How many positions are visible at once; 0 gives a thumb of fixed size.
    UINT page = 0;
    int pos = 0;
    // Where a dragged thumb stands. It is kept apart from pos, which holds still until the owner
    // sets it.
    int track_pos = 0;
    UINT arrows_disabled = ESB_ENABLE_BOTH;
};

struct window_bars
{
    bar_info horz;
    bar_info vert;
};

// Allocated once and not freed, so no destructor runs at exit while windows may still use it.
// Pointers to entries survive rehashing, so a bar_info from info_of stays valid until its window's
// entry is erased.
std::unordered_map<window_record *, window_bars> &window_bar_table()
{
    static auto *t = new std::unordered_map<window_record *, window_bars>;
    return *t;
}

struct control_state
{
    bar_info info;
};

enum bar_part
{
    part_none,
    part_arrow_back,
    part_page_back,
    part_thumb,
    part_page_forward,
    part_arrow_forward,
};

// Lengths are pixels along the bar, so the same arithmetic serves both directions.
struct bar_geometry
{
    RECT rect{};
    bool vertical = false;
    int length = 0;
    int arrow = 0;        // length of each arrow button
    int thumb_start = 0;  // from the start of rect along the bar
    int thumb_length = 0; // 0: no thumb
};

// The press being tracked (one at a time: it holds the mouse).
struct tracker_state
{
    bool active = false;
    HWND hwnd = nullptr;
    int bar = SB_CTL;
    int part = part_none;
    bool over = true; // the mouse is over the pressed part
    int grab = 0;     // thumb: where along the thumb it was taken
    POINT last{};     // screen
    // Set when the press itself took the capture, so that end_tracking doesn't release one the
    // window already held.
    bool took_capture = false;
    // Set at the first timer tick, when the long first delay gives way to the short one.
    bool repeating = false;
};

tracker_state &tracker()
{
    static tracker_state t;
    return t;
}

const UINT_PTR repeat_timer_id = 0x5C0BA7;
const UINT first_repeat_ms = 400;
const UINT repeat_ms = 50;

// One less than the number of positions: 0..100 gives 100 but has 101 positions. In 64 bits, since
// max - min can overflow an int.
int64_t position_span(const bar_info &b)
{
    return (int64_t)b.max - b.min;
}

// The highest position that still shows a full page: 0..100 with page 10 gives 100 - 9 = 91. Pages
// 0 and 1 both give 100. The result is at least min.
int scroll_limit(const bar_info &b)
{
    int64_t limit = (int64_t)b.max - std::max<int64_t>((int64_t)b.page - 1, 0);
    return (int)std::max<int64_t>(limit, b.min);
}

// With 0..100 a page of 100 can still scroll by one position; a page of 101 shows everything.
bool can_scroll(const bar_info &b)
{
    return b.max > b.min && (int64_t)b.page <= position_span(b);
}

// The order matters: the page limit needs the corrected max, and the positions need both. With
// 0..100 and page 10, a pos of 95 becomes 91. Because scroll_limit is at least min, the bounds
// given to std::clamp are in order.
void clamp_info(bar_info &b)
{
    if (b.max < b.min)
        b.max = b.min;
    if ((int64_t)b.page > position_span(b) + 1)
        b.page = (UINT)(position_span(b) + 1);
    b.pos = std::clamp(b.pos, b.min, scroll_limit(b));
    b.track_pos = std::clamp(b.track_pos, b.min, scroll_limit(b));
}

control_state *control_of(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    // The class is checked before the cast, since the control data of another kind of window is
    // not a control_state.
    if (!w || !w->window_class || w->window_class->proc != scroll_bar_proc)
        return nullptr;
    return (control_state *)control_data(hwnd);
}

// Null for unknown or remote windows, for SB_CTL on a window that is not a scroll bar, and for
// other bar values such as SB_BOTH. The first request for a window bar creates the records of both
// bars.
bar_info *info_of(HWND hwnd, int bar)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return nullptr;
    if (bar == SB_CTL)
    {
        control_state *s = control_of(hwnd);
        return s ? &s->info : nullptr;
    }
    if (bar != SB_HORZ && bar != SB_VERT)
        return nullptr;
    auto &table = window_bar_table();
    auto it = table.find(w);
    if (it == table.end())
    {
        // A window made with the style starts with the range 0..100, one without with 0..0.
        window_bars bars;
        if (!(w->style & WS_HSCROLL))
            bars.horz.max = 0;
        if (!(w->style & WS_VSCROLL))
            bars.vert.max = 0;
        it = table.emplace(w, bars).first;
    }
    return bar == SB_HORZ ? &it->second.horz : &it->second.vert;
}

bool is_vertical(HWND hwnd, int bar)
{
    if (bar == SB_CTL)
        return (GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT) != 0;
    return bar == SB_VERT;
}

// Where a bar lies: window coordinates for window bars, client coordinates for controls.
bool bar_rect(HWND hwnd, int bar, RECT *r)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return false;
    if (bar == SB_CTL)
    {
        GetClientRect(hwnd, r);
        return true;
    }
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // Without its style bit a window bar has no rectangle, so it is neither drawn nor hit.
    if (!(w->style & bit))
        return false;
    RECT in = get_client_insets(w);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // The client area left by the insets, kept from turning inside out in a tiny window. The bars
    // lie just outside it, the vertical one to its right and the horizontal one below.
    RECT client{in.left, in.top, std::max<LONG>(in.left, width - in.right), std::max<LONG>(in.top, height - in.bottom)};
    if (bar == SB_VERT)
        *r = RECT{client.right, client.top, client.right + GetSystemMetricsForDpi(SM_CXVSCROLL, w->dpi), client.bottom};
    else
        *r = RECT{client.left, client.bottom, client.right,
                  client.bottom + GetSystemMetricsForDpi(SM_CYHSCROLL, w->dpi)};
    return true;
}

bool bar_enabled(HWND hwnd, const bar_info &b)
{
    // One disabled arrow leaves the bar enabled; both turned off, or nothing to scroll, disable
    // all of it.
    return IsWindowEnabled(hwnd) && can_scroll(b) && b.arrows_disabled != ESB_DISABLE_BOTH;
}

// shown_pos is passed apart from b so that a drag can be drawn at track_pos while pos stays put.
bar_geometry layout(HWND hwnd, int bar, const RECT &r, const bar_info &b, int shown_pos)
{
    bar_geometry g;
    g.rect = r;
    g.vertical = is_vertical(hwnd, bar);
    int width = r.right - r.left, height = r.bottom - r.top;
    g.length = g.vertical ? height : width;
    int thick = g.vertical ? width : height;
    // Arrows are square unless the bar is too short, when they share its length: 20 long and 17
    // thick gives two arrows of 10 and no track.
    g.arrow = std::max(0, std::min(thick, g.length / 2));
    int track = g.length - 2 * g.arrow;
    if (!bar_enabled(hwnd, b) || track <= 0)
        return g;
    int64_t span = position_span(b) + 1;
    // The thumb takes the page's share of the track. A bar 200 long and 17 thick has a track of
    // 200 - 34 = 166, so page 10 of 0..100 gives 1660 / 101 = 16. The next line keeps it at least
    // 6 pixels or half the thickness.
    int t = b.page ? (int)((int64_t)track * b.page / span) : thick;
    t = std::max(t, std::max(6, thick / 2));
    // A thumb that would fill the track has no room to move and is left out.
    if (t >= track)
        return g;
    g.thumb_length = t;
    int64_t range = (int64_t)scroll_limit(b) - b.min;
    int64_t at = std::clamp<int64_t>((int64_t)shown_pos - b.min, 0, range);
    // Spreads the positions over the room left beside the thumb. In the example above, pos 45 of
    // 0..91 gives 150 * 45 / 91 = 74, so the thumb starts at 17 + 74 = 91.
    g.thumb_start = g.arrow + (range > 0 ? (int)((track - t) * at / range) : 0);
    return g;
}

int along(const bar_geometry &g, POINT p)
{
    return g.vertical ? p.y - g.rect.top : p.x - g.rect.left;
}

// Tests run from the start of the bar to its end, so a test relies on the ones before it having
// failed. A track without a thumb gives part_none, as paging has no direction there.
int hit_part(const bar_geometry &g, POINT p)
{
    if (!PtInRect(&g.rect, p))
        return part_none;
    int a = along(g, p);
    if (a < g.arrow)
        return part_arrow_back;
    if (a >= g.length - g.arrow)
        return part_arrow_forward;
    if (!g.thumb_length)
        return part_none;
    if (a < g.thumb_start)
        return part_page_back;
    if (a < g.thumb_start + g.thumb_length)
        return part_thumb;
    return part_page_forward;
}

// The inverse of the thumb_start step in layout, rounded to nearest. With a thumb start of 91, s
// is 74 and (74 * 91 + 75) / 150 gives 45 again; rounding down would give 44, and the position
// would slip when the thumb is merely held.
int pos_from_thumb(const bar_geometry &g, const bar_info &b, int thumb_start)
{
    int track = g.length - 2 * g.arrow;
    int room = track - g.thumb_length;
    if (room <= 0)
        return b.min;
    int64_t s = std::clamp(thumb_start - g.arrow, 0, room);
    int64_t range = (int64_t)scroll_limit(b) - b.min;
    return (int)(b.min + (s * range + room / 2) / room);
}

// from and to are offsets along the bar; the part spans its full thickness.
RECT part_rect(const bar_geometry &g, int from, int to)
{
    RECT r = g.rect;
    if (g.vertical)
    {
        r.top = g.rect.top + from;
        r.bottom = g.rect.top + to;
    }
    else
    {
        r.left = g.rect.left + from;
        r.right = g.rect.left + to;
    }
    return r;
}

// Point of a screen position in the coordinates of the bar's rectangle.
POINT bar_point(HWND hwnd, int bar, POINT screen)
{
    window_record *w = get_window(hwnd);
    if (bar == SB_CTL)
    {
        ScreenToClient(hwnd, &screen);
        return screen;
    }
    // Window bars are measured from the window's corner, matching bar_rect, because they lie
    // outside the client area.
    POINT o = get_window_origin_screen(w);
    return POINT{screen.x - o.x, screen.y - o.y};
}

void draw_bar(HDC dc, HWND hwnd, int bar, const bar_info &b, HBRUSH track_brush)
{
    RECT r;
    if (!bar_rect(hwnd, bar, &r) || r.right <= r.left || r.bottom <= r.top)
        return;
    tracker_state &t = tracker();
    bool tracked = t.active && t.hwnd == hwnd && t.bar == bar;
    // During a drag the thumb follows the mouse even if the owner hasn't set a new pos.
    bar_geometry g = layout(hwnd, bar, r, b, tracked && t.part == part_thumb ? b.track_pos : b.pos);
    bool enabled = bar_enabled(hwnd, b);
    // Track.
    FillRect(dc, &r, track_brush);
    if (tracked && t.over && (t.part == part_page_back || t.part == part_page_forward) && g.thumb_length)
    {
        RECT pr = t.part == part_page_back ? part_rect(g, g.arrow, g.thumb_start)
                                           : part_rect(g, g.thumb_start + g.thumb_length, g.length - g.arrow);
        fill_color(dc, pr, GetSysColor(COLOR_3DDKSHADOW));
    }
    // Arrows.
    for (int i = 0; i < 2; i++)
    {
        RECT ar = i == 0 ? part_rect(g, 0, g.arrow) : part_rect(g, g.length - g.arrow, g.length);
        bool pressed = tracked && t.over && t.part == (i == 0 ? part_arrow_back : part_arrow_forward);
        fill_color(dc, ar, GetSysColor(COLOR_BTNFACE));
        draw_raised_edge(dc, ar, pressed);
        bool arrow_on = enabled && !(b.arrows_disabled & (i == 0 ? ESB_DISABLE_LTUP : ESB_DISABLE_RTDN));
        // Shifted after the button is drawn, so just the glyph moves when pressed.
        if (pressed)
            OffsetRect(&ar, 1, 1);
        int direction = g.vertical ? (i == 0 ? 0 : 1) : (i == 0 ? 2 : 3);
        if (!arrow_on)
        {
            // A light copy one pixel down and right, under the grey glyph, gives a disabled arrow
            // its engraved look.
            RECT shadow = ar;
            OffsetRect(&shadow, 1, 1);
            draw_arrow_glyph(dc, shadow, direction, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        draw_arrow_glyph(dc, ar, direction, arrow_on ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    }
    // Thumb.
    if (g.thumb_length)
    {
        RECT tr = part_rect(g, g.thumb_start, g.thumb_start + g.thumb_length);
        fill_color(dc, tr, GetSysColor(COLOR_BTNFACE));
        draw_raised_edge(dc, tr, false);
    }
}

HBRUSH default_track_brush()
{
    return GetSysColorBrush(COLOR_SCROLLBAR);
}

void draw_control(HWND hwnd, HDC dc)
{
    control_state *s = control_of(hwnd);
    if (!s)
        return;
    HBRUSH brush = control_colors(hwnd, dc, WM_CTLCOLORSCROLLBAR);
    draw_bar(dc, hwnd, SB_CTL, s->info, brush ? brush : default_track_brush());
}

// Paints at once instead of invalidating, so feedback during a press doesn't wait for WM_PAINT.
void redraw(HWND hwnd, int bar)
{
    window_record *w = get_window(hwnd);
    if (!w || !is_effectively_visible(w))
        return;
    if (bar == SB_CTL)
    {
        HDC dc = GetDC(hwnd);
        draw_control(hwnd, dc);
        ReleaseDC(hwnd, dc);
        return;
    }
    bar_info *b = info_of(hwnd, bar);
    HDC dc = GetWindowDC(hwnd);
    if (b)
        draw_bar(dc, hwnd, bar, *b, default_track_brush());
    ReleaseDC(hwnd, dc);
}

// Tells the owner of the bar: the parent of a control (lparam = the control), else the
// window itself.  While the layer routes input it posts rather than calls.
void notify(HWND hwnd, int bar, int code, int pos, bool post)
{
    bool vertical = is_vertical(hwnd, bar);
    UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    HWND target = bar == SB_CTL ? GetParent(hwnd) : hwnd;
    LPARAM lp = bar == SB_CTL ? (LPARAM)hwnd : 0;
    if (!target)
        return;
    // The message carries the low 16 bits of pos: 70000 arrives as 4464. During a drag the owner
    // can read the full value from GetScrollInfo with SIF_TRACKPOS.
    WPARAM wp = MAKEWPARAM(code, (WORD)pos);
    // A sent message runs the owner's handler before this returns, and that handler may destroy
    // the window or end the press. Callers must check again afterwards.
    if (post)
        PostMessageW(target, message, wp, lp);
    else
        SendMessageW(target, message, wp, lp);
}

int code_of_part(int part)
{
    switch (part)
    {
    case part_arrow_back: return SB_LINEUP;
    case part_arrow_forward: return SB_LINEDOWN;
    case part_page_back: return SB_PAGEUP;
    case part_page_forward: return SB_PAGEDOWN;
    }
    // The thumb has no step code, as it reports positions instead.
    return -1;
}

void end_tracking(bool notify_owner, bool post)
{
    tracker_state &t = tracker();
    if (!t.active)
        return;
    HWND hwnd = t.hwnd;
    int bar = t.bar, part = t.part;
    // Cleared before any message goes out or the capture is released, so a nested call finds no
    // active press and the closing messages aren't sent twice.
    t.active = false;
    KillTimer(hwnd, repeat_timer_id);
    bar_info *b = info_of(hwnd, bar);
    if (notify_owner && b)
    {
        // The final position must come before SB_ENDSCROLL, which closes the sequence.
        if (part == part_thumb)
            notify(hwnd, bar, SB_THUMBPOSITION, b->track_pos, post);
        notify(hwnd, bar, SB_ENDSCROLL, 0, post);
    }
    if (t.took_capture && GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd))
        redraw(hwnd, bar);
}

// Whether the part under the mouse is still the pressed one (a page press stops when the
// thumb has come under the mouse).
bool still_over(HWND hwnd, int bar, int part, POINT screen)
{
    bar_info *b = info_of(hwnd, bar);
    RECT r;
    if (!b || !bar_rect(hwnd, bar, &r))
        return false;
    // Laid out from the current pos, so the answer changes as the owner scrolls, not just when the
    // mouse moves.
    bar_geometry g = layout(hwnd, bar, r, *b, b->pos);
    return hit_part(g, bar_point(hwnd, bar, screen)) == part;
}

void repeat_action(HWND hwnd, UINT, UINT_PTR, DWORD)
{
    tracker_state &t = tracker();
    // A timer that outlived its press removes itself here; the thumb doesn't repeat.
    if (!t.active || t.hwnd != hwnd || t.part == part_thumb)
    {
        KillTimer(hwnd, repeat_timer_id);
        return;
    }
    if (!t.repeating)
    {
        t.repeating = true;
        // Setting the same timer id replaces its interval: the first repeat comes 400 ms after the
        // press, later ones 50 ms apart.
        SetTimer(hwnd, repeat_timer_id, repeat_ms, repeat_action);
    }
    // The timer brings no mouse position, so the one track_move stored is used. Off the part the
    // ticks go on silently, and repeating resumes when the mouse returns.
    t.over = still_over(hwnd, t.bar, t.part, t.last);
    if (t.over)
        notify(hwnd, t.bar, code_of_part(t.part), 0, false);
}

void start_tracking(HWND hwnd, int bar, POINT screen)
{
    // An earlier press is closed first so that its owner gets SB_ENDSCROLL. This comes before the
    // record is fetched, because the handlers may change it.
    end_tracking(true, false);
    bar_info *b = info_of(hwnd, bar);
    RECT r;
    if (!b || !bar_rect(hwnd, bar, &r))
        return;
    bar_geometry g = layout(hwnd, bar, r, *b, b->pos);
    POINT p = bar_point(hwnd, bar, screen);
    int part = hit_part(g, p);
    if (part == part_none || !bar_enabled(hwnd, *b))
        return;
    if ((part == part_arrow_back && (b->arrows_disabled & ESB_DISABLE_LTUP)) ||
        (part == part_arrow_forward && (b->arrows_disabled & ESB_DISABLE_RTDN)))
        return;
    tracker_state &t = tracker();
    t = tracker_state{};
    t.active = true;
    t.hwnd = hwnd;
    t.bar = bar;
    t.part = part;
    t.last = screen;
    // Capture brings moves and the release here even when the mouse leaves the bar.
    if (GetCapture() != hwnd)
    {
        SetCapture(hwnd);
        t.took_capture = true;
    }
    if (part == part_thumb)
    {
        // Remembers where the thumb was gripped so that it doesn't jump. Pressed at 97 with the
        // thumb at 91, grab is 6; moving to 107 puts the thumb at 101.
        t.grab = along(g, p) - g.thumb_start;
        b->track_pos = b->pos;
        redraw(hwnd, bar);
        return;
    }
    redraw(hwnd, bar);
    // The first step goes out at once. Its handler may end the press or destroy the window, so the
    // timer starts only if this window is still being tracked.
    notify(hwnd, bar, code_of_part(part), 0, false);
    if (tracker().active && tracker().hwnd == hwnd)
        SetTimer(hwnd, repeat_timer_id, first_repeat_ms, repeat_action);
}

void track_move(POINT screen)
{
    tracker_state &t = tracker();
    t.last = screen;
    bar_info *b = info_of(t.hwnd, t.bar);
    RECT r;
    if (!b || !bar_rect(t.hwnd, t.bar, &r))
        return;
    if (t.part == part_thumb)
    {
        // Using pos instead of track_pos does no harm here: pos_from_thumb needs the arrow and
        // thumb lengths, which don't depend on the position.
        bar_geometry g = layout(t.hwnd, t.bar, r, *b, b->pos);
        int pos = pos_from_thumb(g, *b, along(g, bar_point(t.hwnd, t.bar, screen)) - t.grab);
        // Moves too small to change the position send nothing.
        if (pos != b->track_pos)
        {
            b->track_pos = pos;
            redraw(t.hwnd, t.bar);
            notify(t.hwnd, t.bar, SB_THUMBTRACK, pos, true);
        }
        return;
    }
    bool over = still_over(t.hwnd, t.bar, t.part, screen);
    if (over != t.over)
    {
        t.over = over;
        redraw(t.hwnd, t.bar);
    }
}

bool set_window_bar_shown(HWND hwnd, int bar, bool show)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return false;
    DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    if (style == w->style)
        return true;
    // One call creates both records. Made after the style change, a newly shown bar would start
    // with 0..100 instead of 0..0.
    info_of(hwnd, SB_HORZ); // the ranges are fixed before the style changes
    w->style = style;
    // The client area changes: the window hears WM_SIZE and is painted again.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

// Fields outside fMask keep their values. Returns the position after clamping, which may differ
// from nPos.
int set_info(HWND hwnd, int bar, const SCROLLINFO *si, BOOL redraw_now)
{
    bar_info *b = info_of(hwnd, bar);
    if (!b || !si)
        return 0;
    if (si->fMask & SIF_RANGE)
    {
        b->min = si->nMin;
        b->max = si->nMax;
    }
    if (si->fMask & SIF_PAGE)
        b->page = si->nPage;
    if (si->fMask & SIF_POS)
        b->pos = si->nPos;
    clamp_info(*b);
    // Copied now, because showing or hiding the bar runs the window's handlers, which may change
    // the record or destroy the window; hence the IsWindow test below.
    int pos = b->pos;
    // A window bar shows while it can scroll; with SIF_DISABLENOSCROLL it stays, greyed.
    if (bar != SB_CTL && (si->fMask & (SIF_RANGE | SIF_PAGE)))
    {
        if (can_scroll(*b) || !(si->fMask & SIF_DISABLENOSCROLL))
            set_window_bar_shown(hwnd, bar, can_scroll(*b));
    }
    if (redraw_now && IsWindow(hwnd))
        redraw(hwnd, bar);
    return pos;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Hooks of the window layer

void draw_window_scroll_bars(window_record *w)
{
    if (!(w->style & (WS_HSCROLL | WS_VSCROLL)))
        return;
    HDC dc = GetWindowDC(w);
    if (!dc)
        return;
    RECT h{}, v{};
    bool has_h = bar_rect(w, SB_HORZ, &h), has_v = bar_rect(w, SB_VERT, &v);
    if (has_h)
        draw_bar(dc, w, SB_HORZ, *info_of(w, SB_HORZ), default_track_brush());
    if (has_v)
        draw_bar(dc, w, SB_VERT, *info_of(w, SB_VERT), default_track_brush());
    // The square where the bars meet belongs to neither, so it is filled here.
    if (has_h && has_v)
        fill_color(dc, RECT{v.left, h.top, v.right, h.bottom}, GetSysColor(COLOR_BTNFACE));
    ReleaseDC(w, dc);
}

int window_scroll_bar_at(HWND hwnd, POINT screen)
{
    // SB_HORZ merely selects window coordinates, which both bars share.
    POINT p = bar_point(hwnd, SB_HORZ, screen);
    for (int bar : {SB_VERT, SB_HORZ})
    {
        RECT r;
        if (bar_rect(hwnd, bar, &r) && PtInRect(&r, p))
            return bar;
    }
    // SB_HORZ is 0, so "no bar" has to be negative and callers test for bar >= 0.
    return -1;
}

void window_scroll_bar_button_down(window_record *w, int, POINT screen)
{
    int bar = window_scroll_bar_at(w, screen);
    if (bar >= 0)
        start_tracking(w, bar, screen);
}

void scroll_bar_press(HWND hwnd, int bar, POINT screen)
{
    start_tracking(hwnd, bar, screen);
}

// True means the press has used the event up. If the capture was lost, the press is dropped
// without SB_ENDSCROLL and the event goes on to others.
bool scroll_track_input(const input_event &e)
{
    tracker_state &t = tracker();
    if (!t.active)
        return false;
    if (!IsWindow(t.hwnd) || GetCapture() != t.hwnd)
    {
        // Someone else took the mouse.
        t.active = false;
        if (IsWindow(t.hwnd))
        {
            KillTimer(t.hwnd, repeat_timer_id);
            redraw(t.hwnd, t.bar);
        }
        return false;
    }
    if (e.kind == input_mouse_move)
        track_move(e.pt);
    else if (e.kind == input_mouse_button && e.button == 0 && !e.down)
    {
        t.last = e.pt;
        // Posted, because this runs while input is being routed.
        end_tracking(true, true);
    }
    // Other buttons and the wheel wait until the press ends: they are dropped.
    return e.kind == input_mouse_move || e.kind == input_mouse_button || e.kind == input_wheel;
}

void free_window_scroll_bars(window_record *w)
{
    // The press is dropped along with the records, so the tracker doesn't keep a pointer to a
    // window that is going away.
    tracker_state &t = tracker();
    if (t.active && t.hwnd == w)
        t.active = false;
    window_bar_table().erase(w);
}

// ---------------------------------------------------------------------------------------------
// The "ScrollBar" control

LRESULT scroll_bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    control_state *s = (control_state *)control_data(hwnd);
    if (!s)
    {
        // The state exists from WM_NCCREATE to WM_NCDESTROY; messages outside that span get
        // default handling. WM_NCCREATE itself falls through the switch to DefWindowProcW.
        if (message != WM_NCCREATE)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        s = new control_state;
        set_control_data(hwnd, s);
    }
    switch (message)
    {
    case WM_NCDESTROY:
        if (tracker().active && tracker().hwnd == hwnd)
            tracker().active = false;
        // Detached before the delete so that later messages find no state.
        set_control_data(hwnd, nullptr);
        delete s;
        return 0;
    // draw_bar covers the whole rectangle, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc)
        {
            draw_control(hwnd, dc);
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    // The second click of a quick pair can arrive as a double click; treating it as a press keeps
    // fast clicking from losing steps.
    case WM_LBUTTONDBLCLK:
    {
        if (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP)
            SetFocus(hwnd);
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd, &p);
        start_tracking(hwnd, SB_CTL, p);
        return 0;
    }
    case WM_KEYDOWN:
    {
        int code = -1;
        switch (wparam)
        {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        }
        // Other keys, and any key on a disabled bar, go to default handling.
        if (code < 0 || !bar_enabled(hwnd, s->info))
            break;
        notify(hwnd, SB_CTL, code, 0, false);
        // The handler of the first message may have destroyed the control.
        if (IsWindow(hwnd))
            notify(hwnd, SB_CTL, SB_ENDSCROLL, 0, false);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case SBM_SETPOS: return SetScrollPos(hwnd, SB_CTL, (int)wparam, (BOOL)lparam);
    case SBM_GETPOS: return s->info.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
    {
        int old = s->info.pos;
        SetScrollRange(hwnd, SB_CTL, (int)wparam, (int)lparam, message == SBM_SETRANGEREDRAW);
        return old;
    }
    case SBM_GETRANGE:
        if (wparam)
            *(int *)wparam = s->info.min;
        if (lparam)
            *(int *)lparam = s->info.max;
        return 0;
    case SBM_ENABLE_ARROWS: return EnableScrollBar(hwnd, SB_CTL, (UINT)wparam);
    case SBM_SETSCROLLINFO: return set_info(hwnd, SB_CTL, (const SCROLLINFO *)lparam, (BOOL)wparam);
    case SBM_GETSCROLLINFO: return GetScrollInfo(hwnd, SB_CTL, (SCROLLINFO *)lparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// Calls

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO *info, BOOL redraw_now)
{
    return set_info(hwnd, bar, info, redraw_now);
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO *info)
{
    window_record *w = get_window(hwnd);
    if (!w || !info)
        return FALSE;
    // Fails for a window that has neither the style nor a record, instead of letting info_of
    // create one.
    if (bar != SB_CTL && !window_bar_table().count(w) && !(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        return FALSE;
    bar_info *b = info_of(hwnd, bar);
    if (!b)
        return FALSE;
    if (info->fMask & SIF_RANGE)
    {
        info->nMin = b->min;
        info->nMax = b->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = b->page;
    if (info->fMask & SIF_POS)
        info->nPos = b->pos;
    if (info->fMask & SIF_TRACKPOS)
    {
        tracker_state &t = tracker();
        bool dragging = t.active && t.hwnd == hwnd && t.bar == bar && t.part == part_thumb;
        // Outside a drag track_pos may be left over from an earlier one, so pos is reported.
        info->nTrackPos = dragging ? b->track_pos : b->pos;
    }
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw_now)
{
    bar_info *b = info_of(hwnd, bar);
    if (!b)
        return 0;
    // Read before set_info overwrites it, since the caller gets the previous position.
    int old = b->pos;
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    set_info(hwnd, bar, &si, redraw_now);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    bar_info *b = info_of(hwnd, bar);
    return b ? b->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw_now)
{
    // Refuses spans too wide for an int, such as -2000000000..2000000000. A max below min passes,
    // and clamp_info raises it to min.
    if (!info_of(hwnd, bar) || (int64_t)max - min > 0x7FFFFFFF)
        return FALSE;
    SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
    set_info(hwnd, bar, &si, redraw_now);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int *min, int *max)
{
    bar_info *b = info_of(hwnd, bar);
    if (!b)
        return FALSE;
    if (min)
        *min = b->min;
    if (max)
        *max = b->max;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    if (!get_window(hwnd))
        return FALSE;
    // A control is a window of its own and is shown or hidden as a whole; the other values change
    // the window's style bits.
    if (bar == SB_CTL)
    {
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)
        return FALSE;
    return set_window_bar_shown(hwnd, bar, show != FALSE) ? TRUE : FALSE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    if (!get_window(hwnd))
        return FALSE;
    bool any = false;
    for (int b : {SB_HORZ, SB_VERT, SB_CTL})
    {
        // SB_BOTH means the two window bars and leaves out SB_CTL.
        if (!(bar == (UINT)b || (bar == SB_BOTH && b != SB_CTL)))
            continue;
        bar_info *info = info_of(hwnd, b);
        if (!info)
            continue;
        // Finding a bar counts as success even when its arrows already have the wanted state.
        any = true;
        if (info->arrows_disabled != (arrows & ESB_DISABLE_BOTH))
        {
            info->arrows_disabled = arrows & ESB_DISABLE_BOTH;
            redraw(hwnd, b);
        }
    }
    return any ? TRUE : FALSE;
}
