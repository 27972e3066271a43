// The caret.  It is drawn into the top-level surface by inverting the pixels under it; the
// pixels it covered are kept, so that hiding restores them only where nothing has painted
// over the caret since.  Painting hides it around BeginPaint and EndPaint.
#include <algorithm>

#include "platform/win/win_internal.h"

namespace
{
struct caret_state
{
    HWND hwnd = nullptr;
    uint64_t serial = 0;
    int width = 1;
    int height = 1;
    POINT pos{};
    int hide_count = 1; // hidden until shown once
    int paint_hides = 0;
    // What is on the surface now.
    bool drawn = false;
    RECT drawn_rect{}; // surface coordinates
    std::vector<uint32_t> under;
};

caret_state &caret()
{
    static caret_state *c = new caret_state;
    return *c;
}

window_record *caret_window(caret_state &c)
{
    window_record *w = get_window(c.hwnd);
    return w && w->serial == c.serial ? w : nullptr;
}

void undraw(caret_state &c)
{
    if (!c.drawn)
        return;
    c.drawn = false;
    window_record *w = caret_window(c);
    if (!w)
        return;
    window_record *top = get_top_level(w);
    surface_record *s = top ? top->surface : nullptr;
    if (!s)
        return;
    const RECT &r = c.drawn_rect;
    int cw = r.right - r.left;
    if (r.right > s->width || r.bottom > s->height)
        return; // the surface shrank under it
    size_t i = 0;
    for (int y = r.top; y < r.bottom; y++)
    {
        for (int x = r.left; x < r.right; x++, i++)
        {
            uint32_t &p = s->pixels[(size_t)y * s->width + x];
            if (c.under[i] & 0x80000000u) // this pixel was covered
            {
                uint32_t original = c.under[i] & 0x00FFFFFFu;
                if ((p & 0x00FFFFFFu) == (~original & 0x00FFFFFFu))
                    p = 0xFF000000u | original;
            }
        }
    }
    (void)cw;
    notify_surface_changed(w, r);
}

void draw(caret_state &c)
{
    if (c.drawn || c.hide_count > 0 || c.paint_hides > 0)
        return;
    window_record *w = caret_window(c);
    if (!w)
        return;
    window_record *top = get_top_level(w);
    surface_record *s = top ? top->surface : nullptr;
    if (!s)
        return;
    POINT o = get_client_origin_surface(w);
    RECT r{o.x + c.pos.x, o.y + c.pos.y, o.x + c.pos.x + c.width, o.y + c.pos.y + c.height};
    rect_region visible = get_visible_region(w, true);
    region_intersect_rect(visible, r);
    if (region_is_empty(visible))
        return;
    RECT bounds{0, 0, s->width, s->height};
    IntersectRect(&r, &r, &bounds);
    c.under.assign((size_t)(r.right - r.left) * (r.bottom - r.top), 0);
    for (const RECT &v : visible.rects)
    {
        for (int y = v.top; y < v.bottom; y++)
        {
            for (int x = v.left; x < v.right; x++)
            {
                uint32_t &p = s->pixels[(size_t)y * s->width + x];
                c.under[(size_t)(y - r.top) * (r.right - r.left) + (x - r.left)] = 0x80000000u | (p & 0x00FFFFFFu);
                p = 0xFF000000u | (~p & 0x00FFFFFFu);
            }
        }
    }
    c.drawn = true;
    c.drawn_rect = r;
    notify_surface_changed(w, r);
}

bool is_self_or_ancestor(window_record *a, window_record *w)
{
    for (; w; w = w->parent)
    {
        if (w == a)
            return true;
    }
    return false;
}
} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    DestroyCaret();
    caret_state &c = caret();
    c.hwnd = hwnd;
    c.serial = w->serial;
    c.width = std::max(1, width);
    c.height = std::max(1, height);
    c.pos = POINT{};
    c.hide_count = 1;
    c.paint_hides = 0;
    return TRUE;
}

BOOL DestroyCaret()
{
    caret_state &c = caret();
    if (!c.hwnd)
        return FALSE;
    undraw(c);
    c = caret_state{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    caret_state &c = caret();
    if (!caret_window(c))
        return FALSE;
    if (c.pos.x == x && c.pos.y == y)
        return TRUE;
    undraw(c);
    c.pos = POINT{x, y};
    draw(c);
    return TRUE;
}

BOOL GetCaretPos(POINT *point)
{
    caret_state &c = caret();
    if (!point || !caret_window(c))
        return FALSE;
    *point = c.pos;
    return TRUE;
}

BOOL ShowCaret(HWND hwnd)
{
    caret_state &c = caret();
    if (!caret_window(c) || (hwnd && hwnd != c.hwnd) || c.hide_count == 0)
        return FALSE;
    if (--c.hide_count == 0)
        draw(c);
    return TRUE;
}

BOOL HideCaret(HWND hwnd)
{
    caret_state &c = caret();
    if (!caret_window(c) || (hwnd && hwnd != c.hwnd))
        return FALSE;
    undraw(c);
    c.hide_count++;
    return TRUE;
}

UINT GetCaretBlinkTime()
{
    return 530;
}

// Painting a window that holds the caret (or one of its ancestors) lifts the caret for the
// time of the painting.
void caret_begin_paint(HWND hwnd)
{
    caret_state &c = caret();
    window_record *cw = caret_window(c);
    window_record *w = get_window(hwnd);
    if (!cw || !w || !is_self_or_ancestor(w, cw))
        return;
    undraw(c);
    c.paint_hides++;
}

void caret_end_paint(HWND hwnd)
{
    caret_state &c = caret();
    window_record *cw = caret_window(c);
    window_record *w = get_window(hwnd);
    if (!cw || !w || !is_self_or_ancestor(w, cw) || c.paint_hides == 0)
        return;
    if (--c.paint_hides == 0)
        draw(c);
}

void reset_caret()
{
    caret() = caret_state{};
}
