// Surfaces, invalid regions, device contexts on surfaces, brushes and FillRect.
#include <algorithm>
#include <new>

#include "platform/win/win_internal.h"

// ---------------------------------------------------------------------------------------------
// Regions of disjoint rectangles

void region_subtract_rect(rect_region &region, const RECT &cut)
{
    // An empty cut removes nothing, so the region is left as it stands.
    if (IsRectEmpty(&cut))
        return;
    std::vector<RECT> out;
    out.reserve(region.rects.size() + 4);
    for (const RECT &r : region.rects)
    {
        RECT i;
        if (!IntersectRect(&i, &r, &cut))
        {
            out.push_back(r);
            continue;
        }
        // What is left of r becomes at most four pieces. The top and bottom strips take the full
        // width of r, the side pieces only the height of the overlap, so no two pieces overlap.
        // Cutting {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,2,6} and
        // {5,3,10,6}.
        if (r.top < i.top)
            out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom)
            out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left)
            out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right)
            out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    region.rects.swap(out);
}

void region_add_rect(rect_region &region, const RECT &rect)
{
    if (IsRectEmpty(&rect))
        return;
    // Coverage is tested against one piece at a time. A rectangle covered only by several pieces
    // together goes on to the code below, which replaces the covered parts with it.
    for (const RECT &r : region.rects)
    {
        RECT i;
        if (IntersectRect(&i, &r, &rect) && EqualRect(&i, &rect))
            return; // already covered
    }
    // The overlap is cut out of the old pieces before the whole rectangle is appended, which keeps
    // the pieces disjoint.
    region_subtract_rect(region, rect);
    region.rects.push_back(rect);
    // Many small pieces are merged into their bounds; painting a little more is harmless.
    if (region.rects.size() > 64)
    {
        RECT b = region_bounds(region);
        region.rects.assign(1, b);
    }
}

// Clipping disjoint pieces to one rectangle keeps them disjoint, and pieces that miss it are
// dropped rather than stored empty.
void region_intersect_rect(rect_region &region, const RECT &rect)
{
    std::vector<RECT> out;
    for (const RECT &r : region.rects)
    {
        RECT i;
        if (IntersectRect(&i, &r, &rect))
            out.push_back(i);
    }
    region.rects.swap(out);
}

void region_offset(rect_region &region, int dx, int dy)
{
    for (RECT &r : region.rects)
        OffsetRect(&r, dx, dy);
}

RECT region_bounds(const rect_region &region)
{
    // UnionRect ignores an empty operand, so the zero start does not pull the bounds to the
    // origin: a single piece {10,10,20,20} yields itself. A region without pieces yields
    // {0,0,0,0}.
    RECT b{0, 0, 0, 0};
    for (const RECT &r : region.rects)
        UnionRect(&b, &b, &r);
    return b;
}

bool region_is_empty(const rect_region &region)
{
    // Testing the vector is enough because the region functions store no empty rectangles; code
    // that appends pieces directly must keep to that.
    return region.rects.empty();
}

// ---------------------------------------------------------------------------------------------
// Surfaces

namespace
{
// Holds the address of each registered device context, so a handle can be checked before it is
// dereferenced. The set is allocated once and not freed, so it stays usable during static
// destruction.
std::unordered_set<dc_record *> &live_dcs()
{
    static auto *s = new std::unordered_set<dc_record *>;
    return *s;
}

// At this limit on both sides a surface takes 16384 * 16384 * 4 bytes, which is 1 GiB.
const int max_surface_side = 16384;
} // namespace

void resize_surface(window_record *top)
{
    // Only a top-level window has its surface resized here. A minimized one keeps its current size
    // and pixels.
    if (!top || top->parent || !top->surface || top->minimized)
        return;
    int width = std::clamp((int)(top->rect.right - top->rect.left), 0, max_surface_side);
    int height = std::clamp((int)(top->rect.bottom - top->rect.top), 0, max_surface_side);
    surface_record *s = top->surface;
    if (s->width == width && s->height == height)
        return;
    std::vector<uint32_t> pixels;
    try
    {
        // New area starts as opaque black until something paints it.
        pixels.assign((size_t)width * height, 0xFF000000u);
    }
    catch (const std::bad_alloc &)
    {
        // If the allocation fails, pixels is still empty, so the size must become 0 by 0 to match.
        // The copy below then does nothing, and a later call tries again because the sizes differ.
        width = height = 0;
    }
    // Only the common area is kept, and it is copied row by row because the strides differ. Going
    // from 100x50 to 80x60 copies 50 rows of 80 pixels, read from y * 100 and written to y * 80.
    int cw = std::min(width, s->width), ch = std::min(height, s->height);
    for (int y = 0; y < ch; y++)
        std::copy(s->pixels.begin() + (size_t)y * s->width, s->pixels.begin() + (size_t)y * s->width + cw,
                  pixels.begin() + (size_t)y * width);
    s->pixels.swap(pixels);
    s->width = width;
    s->height = height;
    // Open device contexts hold their clip in surface coordinates. After a shrink it must be
    // trimmed, since GetPixel checks the clip but not the surface size before indexing the pixels.
    // Growing the surface does not widen an existing clip.
    for (dc_record *dc : live_dcs())
    {
        if (dc->surface == s)
            region_intersect_rect(dc->clip, RECT{0, 0, width, height});
    }
}

void notify_surface_changed(window_record *w, const RECT &surface_rect)
{
    // The rectangle is in coordinates of the top-level surface, whichever window w is. The backend
    // hook is optional.
    window_record *top = get_top_level(w);
    if (top && !IsRectEmpty(&surface_rect) && get_platform_backend()->surface_changed)
        get_platform_backend()->surface_changed(top, &surface_rect);
}

namespace
{

uint32_t pixel_of(COLORREF c)
{
    // COLORREF keeps red in the low byte, while the surface keeps blue there with alpha on top.
    // RGB(153, 180, 209), or 0x00D1B499, becomes 0xFF99B4D1.
    return 0xFF000000u | ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

void fill_surface(surface_record *s, const rect_region &clip, RECT r, COLORREF color)
{
    if (!s)
        return;
    uint32_t px = pixel_of(color);
    RECT bounds{0, 0, s->width, s->height};
    // Cutting r to the surface first keeps the row writes inside the buffer even if a clip piece
    // reaches beyond it. A miss leaves r empty, and then no clip piece intersects it.
    IntersectRect(&r, &r, &bounds);
    for (const RECT &c : clip.rects)
    {
        RECT i;
        if (!IntersectRect(&i, &c, &r))
            continue;
        for (int y = i.top; y < i.bottom; y++)
        {
            uint32_t *row = s->pixels.data() + (size_t)y * s->width;
            std::fill(row + i.left, row + i.right, px);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Invalidation

void invalidate_window(window_record *w, const RECT *client_rect, bool erase, bool children)
{
    if (!w || w->remote)
        return;
    // The client area starts at 0,0 and is the window rectangle less its insets. The clamp turns a
    // window smaller than its frame into an empty client area, which ends the call below.
    RECT in = get_client_insets(w);
    RECT client{0, 0, std::max(0, (int)(w->rect.right - w->rect.left - in.left - in.right)),
                std::max(0, (int)(w->rect.bottom - w->rect.top - in.top - in.bottom))};
    RECT r = client;
    if (client_rect)
        IntersectRect(&r, client_rect, &client);
    if (IsRectEmpty(&r))
        return;
    // The invalid region is kept in client coordinates; BeginPaint moves it onto the surface.
    region_add_rect(w->invalid, r);
    // The flag is only ever set here. A later call without erase does not cancel an earlier
    // request, which stands until BeginPaint or a full ValidateRect clears it.
    if (erase)
        w->erase_pending = true;
    if (!children || (w->style & WS_CLIPCHILDREN))
        return;
    // The parent paints over its children, so they paint again after it.
    for (window_record *c : w->children)
    {
        if (!(c->style & WS_VISIBLE))
            continue;
        RECT i;
        // A child's rectangle is in the parent's client coordinates, so it can be compared with r
        // directly.
        if (!IntersectRect(&i, &r, &c->rect))
            continue;
        RECT cin = get_client_insets(c);
        // The overlap moves into the child's client coordinates. With r {0,0,100,100}, a child at
        // {50,40,150,140} and insets of 2, {50,40,100,100} becomes {-2,-2,48,58}, and the
        // recursive call cuts it to {0,0,48,58}.
        OffsetRect(&i, -(c->rect.left + cin.left), -(c->rect.top + cin.top));
        // Set apart from the invalid region, because an overlap that touches only the child's
        // frame is empty once cut to its client area.
        c->frame_pending = true;
        invalidate_window(c, &i, erase, true);
    }
}

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase)
{
    // A null handle stands for every top-level window; invalidate_window skips the remote ones
    // itself.
    if (!hwnd)
    {
        for (window_record *t : globals().top_levels)
            invalidate_window(t, nullptr, erase, true);
        return TRUE;
    }
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    invalidate_window(w, rect, erase != FALSE, true);
    if (get_platform_backend()->wake)
        get_platform_backend()->wake();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *rect)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    // Without a rectangle the pending erase is dropped along with the region. A partial validation
    // leaves that flag alone.
    if (!rect)
    {
        w->invalid.rects.clear();
        w->erase_pending = false;
    }
    else
        region_subtract_rect(w->invalid, *rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT *rect, BOOL)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    // The result is the bounding box, which can cover more than the region itself. The region is
    // not changed by asking.
    RECT b = region_bounds(w->invalid);
    if (rect)
        *rect = b;
    return !IsRectEmpty(&b);
}

namespace
{

void update_now(window_record *w)
{
    if (!is_effectively_visible(w))
        return;
    // WM_PAINT comes first because BeginPaint draws a pending frame itself. The frame is drawn
    // directly only when no client area is invalid.
    if (!region_is_empty(w->invalid))
        send_message(w, WM_PAINT, 0, 0);
    else if (w->frame_pending)
        draw_window_frame(w);
    // The paint handler may have destroyed w, so this must be checked before its children are
    // read.
    if (!is_live_window(w))
        return;
    // Handlers can add, remove or destroy children while the loop runs. It therefore walks a copy
    // and checks that each entry is still live.
    std::vector<window_record *> children = w->children;
    for (window_record *c : children)
    {
        if (is_live_window(c))
            update_now(c);
    }
}

} // namespace

BOOL UpdateWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return w ? TRUE : FALSE;
    update_now(w);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT *rect, HRGN, UINT flags)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither flag, the window's WS_CLIPCHILDREN
    // style decides.
    bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    if (flags & RDW_INVALIDATE)
        invalidate_window(w, rect, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_FRAME)
        w->frame_pending = true;
    if (flags & RDW_VALIDATE)
        ValidateRect(hwnd, rect);
    // Updating comes last, so it paints what remains after the invalidation, frame and validation
    // flags have been applied.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        update_now(w);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// System colours and brushes

DWORD GetSysColor(int index)
{
    switch (index)
    {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_MENU:
    case COLOR_BTNFACE:
    case COLOR_MENUBAR: return RGB(240, 240, 240);
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_MENUHILIGHT: return RGB(51, 153, 255);
    }
    // Any index not listed above gives black.
    return RGB(0, 0, 0);
}

// Holds objects that DeleteObject may free. Stock objects and system brushes are not entered, so
// deleting those returns FALSE.
std::unordered_set<gdi_object_record *> &gdi_objects()
{
    static auto *s = new std::unordered_set<gdi_object_record *>;
    return *s;
}

namespace
{
gdi_object_record *stock_objects()
{
    // Built once, on first use, as a single array, so that is_gdi_object can recognise a stock
    // object by its address range.
    static gdi_object_record *stock = []
    {
        gdi_object_record *s = new gdi_object_record[20];
        COLORREF brushes[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
        for (int i = 0; i < 20; i++)
        {
            s[i].stock = true;
            // Kind 1 marks brushes and kind 2 pens: indices 0 to 5 and DC_BRUSH get 1, 6 to 8 and
            // DC_PEN get 2, and the rest get 3.
            s[i].kind = i <= 5 || i == DC_BRUSH ? 1 : i <= 8 || i == DC_PEN ? 2 : 3;
        }
        for (int i = 0; i < 5; i++)
            s[i].color = brushes[i];
        s[NULL_BRUSH].style = 1; // hollow
        s[WHITE_PEN].color = RGB(255, 255, 255);
        s[NULL_PEN].style = 5;
        return s;
    }();
    return stock;
}

gdi_object_record *system_brushes()
{
    static gdi_object_record *b = []
    {
        // One brush for each index from 0 to 30, the range GetSysColorBrush accepts. The colours
        // are read once, when the array is built.
        gdi_object_record *s = new gdi_object_record[31];
        for (int i = 0; i < 31; i++)
        {
            s[i].kind = 1;
            s[i].stock = true;
            s[i].color = GetSysColor(i);
        }
        return s;
    }();
    return b;
}
} // namespace

HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index > 30)
        return nullptr;
    return &system_brushes()[index];
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    gdi_object_record *b = new gdi_object_record;
    b->kind = 1;
    // Only the low three bytes of a COLORREF hold red, green and blue, so the top byte is dropped.
    b->color = color & 0xFFFFFF;
    gdi_objects().insert(b);
    return b;
}

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= 20)
        return nullptr;
    return &stock_objects()[index];
}

BOOL DeleteObject(HGDIOBJ object)
{
    // The set is searched by address, so an unknown or already deleted handle is refused without
    // being dereferenced.
    if (!object || !gdi_objects().count(object))
        return FALSE;
    for (dc_record *dc : live_dcs())
    {
        if (dc->brush == object || dc->pen == object || dc->bitmap == object || dc->font == object)
            return FALSE; // still selected
    }
    gdi_objects().erase(object);
    // The object owns its bitmap, and deleting a null one does nothing.
    delete object->bitmap;
    delete object;
    return TRUE;
}

bool is_gdi_object(HGDIOBJ o)
{
    if (!o)
        return false;
    if (gdi_objects().count(o))
        return true;
    return (o >= stock_objects() && o < stock_objects() + 20) || (o >= system_brushes() && o < system_brushes() + 31);
}

// A brush argument: an object, or COLOR_x + 1 for a system colour.  Returns false for none.
bool get_brush_color(HBRUSH brush, COLORREF *color)
{
    // Small values are system colour indices plus one, not pointers, and must be handled before
    // any dereference. COLOR_WINDOW + 1 is 6, so the lookup uses index 5 and gives white.
    uintptr_t v = (uintptr_t)brush;
    if (v >= 1 && v <= 31)
    {
        *color = GetSysColor((int)v - 1);
        return true;
    }
    // Membership is tested first because it is what makes reading kind and style valid. A hollow
    // brush counts as none.
    if (!is_gdi_object(brush) || brush->kind != 1 || brush->style == 1)
        return false;
    *color = brush->color;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device contexts

dc_record *get_dc(HDC hdc)
{
    // Handles are looked up and not dereferenced, so one that has been released gives null.
    return hdc && live_dcs().count(hdc) ? hdc : nullptr;
}

void register_dc(dc_record *dc)
{
    live_dcs().insert(dc);
}

void unregister_dc(dc_record *dc)
{
    // This only stops tracking the context; unlike forget_dc it does not delete it.
    live_dcs().erase(dc);
}

void register_gdi_object(gdi_object_record *object)
{
    // DeleteObject later calls delete on what is entered here, so the object must have been
    // allocated with new.
    gdi_objects().insert(object);
}

namespace
{

dc_record *new_window_dc(window_record *w, bool client_only, dc_kind kind)
{
    dc_record *dc = new dc_record;
    dc->kind = kind;
    dc->hwnd = w;
    // Without a window the clip stays empty, so fills through this context draw nothing.
    if (w)
    {
        window_record *top = get_top_level(w);
        dc->surface = top->surface;
        if (client_only)
            dc->origin = get_client_origin_surface(w);
        else
        {
            RECT r = get_window_rect_surface(w);
            dc->origin = POINT{r.left, r.top};
        }
        // The clip is taken when the context is created. Of the code here, only resize_surface and
        // BeginPaint change it afterwards.
        dc->clip = get_visible_region(w, client_only);
    }
    dc->brush = (HBRUSH)GetStockObject(WHITE_BRUSH);
    dc->pen = (HPEN)GetStockObject(BLACK_PEN);
    live_dcs().insert(dc);
    return dc;
}

void forget_dc(dc_record *dc)
{
    live_dcs().erase(dc);
    delete dc;
}

} // namespace

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return new_window_dc(nullptr, true, dc_window);
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return nullptr;
    return new_window_dc(w, true, dc_window);
}

HDC GetWindowDC(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return nullptr;
    return new_window_dc(w, false, dc_window);
}

int ReleaseDC(HWND, HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    // Contexts from BeginPaint are refused here and end in EndPaint instead.
    if (!dc || dc->kind != dc_window)
        return 0;
    // The window may have been destroyed while the context was open. The notification has to
    // precede forget_dc, which frees the clip it reads.
    if (is_live_window(dc->hwnd))
        notify_surface_changed(dc->hwnd, region_bounds(dc->clip));
    forget_dc(dc);
    return 1;
}

HWND WindowFromDC(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc && is_live_window(dc->hwnd) ? dc->hwnd : nullptr;
}

void draw_window_frame(window_record *w)
{
    // Cleared before the early returns, so a window without a frame, or with its frame fully
    // hidden, does not stay pending.
    w->frame_pending = false;
    RECT ins = get_client_insets(w);
    if (!ins.left && !ins.top && !ins.right && !ins.bottom)
        return;
    window_record *top = get_top_level(w);
    rect_region clip = get_visible_region(w, false);
    RECT client = get_client_rect_surface(w);
    // With the client area cut out of the clip, the fills below can use whole rectangles without
    // painting over client pixels.
    region_subtract_rect(clip, client);
    if (region_is_empty(clip))
        return;
    RECT r = get_window_rect_surface(w);
    fill_surface(top->surface, clip, r, GetSysColor(COLOR_BTNFACE));
    RECT nc = get_nc_insets(w->style, w->ex_style, FALSE, w->dpi);
    // WS_CAPTION consists of two style bits, so both must be present; a window with only WS_BORDER
    // has no caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION)
    {
        int frame = nc.left;
        // The top inset holds the frame and the caption. With a left inset of 8 and a top inset of
        // 31, the caption is 23 high and is filled from r.top + 8 to r.top + 31.
        int caption = nc.top - frame;
        fill_surface(top->surface, clip, RECT{r.left + frame, r.top + frame, r.right - frame, r.top + frame + caption},
                     GetSysColor(COLOR_ACTIVECAPTION));
    }
    if (w->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME))
    {
        COLORREF c = GetSysColor(COLOR_WINDOWFRAME);
        fill_surface(top->surface, clip, RECT{r.left, r.top, r.right, r.top + 1}, c);
        fill_surface(top->surface, clip, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
        fill_surface(top->surface, clip, RECT{r.left, r.top, r.left + 1, r.bottom}, c);
        fill_surface(top->surface, clip, RECT{r.right - 1, r.top, r.right, r.bottom}, c);
    }
    if (w->ex_style & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))
    {
        int e = (w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 1;
        RECT in = client;
        // The edge is a ring just outside the client area. For a client of {10,10,110,60} and e =
        // 2 it spans {8,8,112,62}. The light sides are filled after the shadow, so they own the
        // corners they share with it.
        InflateRect(&in, e, e);
        COLORREF c = GetSysColor(COLOR_BTNSHADOW);
        fill_surface(top->surface, clip, RECT{in.left, in.top, in.right, in.top + e}, c);
        fill_surface(top->surface, clip, RECT{in.left, in.top, in.left + e, in.bottom}, c);
        c = GetSysColor(COLOR_3DLIGHT);
        fill_surface(top->surface, clip, RECT{in.left, in.bottom - e, in.right, in.bottom}, c);
        fill_surface(top->surface, clip, RECT{in.right - e, in.top, in.right, in.bottom}, c);
    }
    draw_window_scroll_bars(w);
    notify_surface_changed(w, r);
}

void draw_pending_frames(window_record *w)
{
    if (w->frame_pending)
        draw_window_frame(w);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !paint)
        return nullptr;
    caret_begin_paint(hwnd);
    if (w->frame_pending)
        draw_window_frame(w);
    // The region and erase flag are taken and cleared before any painting, so whatever is
    // invalidated during the erase or paint is kept for the next WM_PAINT.
    rect_region update = w->invalid;
    w->invalid.rects.clear();
    bool erase = w->erase_pending;
    w->erase_pending = false;
    dc_record *dc = new_window_dc(w, true, dc_paint);
    // Clip to the update region (client coordinates moved onto the surface).
    rect_region clip;
    for (RECT r : update.rects)
    {
        // With an origin of 30,50 the update piece {0,0,10,10} becomes {30,50,40,60} on the
        // surface. Each piece is cut against its own copy of the visible region, and the results
        // stay disjoint because the update pieces are.
        OffsetRect(&r, dc->origin.x, dc->origin.y);
        rect_region piece = dc->clip;
        region_intersect_rect(piece, r);
        for (const RECT &p : piece.rects)
            clip.rects.push_back(p);
    }
    dc->clip = clip;
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    // Stays in client coordinates and bounds the whole update region, including parts the visible
    // region hides.
    paint->rcPaint = region_bounds(update);
    // Sent after the clip is set, so the erase is confined to the update area. A zero reply means
    // nothing was erased, and fErase passes that job to the program.
    if (erase)
        paint->fErase = send_message(w, WM_ERASEBKGND, (WPARAM)dc, 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *paint)
{
    if (!paint)
        return FALSE;
    dc_record *dc = get_dc(paint->hdc);
    if (!dc)
        return FALSE;
    // The context is freed even if the window died while painting; only the notification depends
    // on a live window.
    if (is_live_window(hwnd))
        notify_surface_changed(hwnd, region_bounds(dc->clip));
    forget_dc(dc);
    caret_end_paint(hwnd);
    return TRUE;
}

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush)
{
    dc_record *dc = get_dc(hdc);
    COLORREF color;
    if (!dc || !rect)
        return 0;
    // DC_BRUSH takes its colour from this device context, so it is handled before get_brush_color,
    // which would read the shared stock object.
    if (brush == (HBRUSH)GetStockObject(DC_BRUSH))
        color = dc->dc_brush_color;
    else if (!get_brush_color(brush, &color))
        return 0;
    color = dc_device_color(dc, color);
    RECT r = *rect;
    OffsetRect(&r, dc->origin.x, dc->origin.y);
    fill_surface(dc->surface, dc->clip, r, color);
    // Success is reported even when the clip left nothing to fill.
    return 1;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !dc->surface)
        return CLR_INVALID;
    POINT p{x + dc->origin.x, y + dc->origin.y};
    bool inside = false;
    // A point outside the clip gives CLR_INVALID, even if the surface has a pixel there.
    for (const RECT &r : dc->clip.rects)
        inside |= PtInRect(&r, p) != 0;
    if (!inside)
        return CLR_INVALID;
    uint32_t px = dc->surface->pixels[(size_t)p.y * dc->surface->width + p.x];
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// Default background erase: the class brush over the update area.
LRESULT default_erase_background(window_record *w, HDC hdc)
{
    HBRUSH brush = w->window_class ? w->window_class->background : nullptr;
    dc_record *dc = get_dc(hdc);
    COLORREF color;
    // Zero tells the sender that nothing was erased, as for a class without a usable brush.
    if (!brush || !dc || !get_brush_color(brush, &color))
        return 0;
    RECT in = get_client_insets(w);
    RECT client{0, 0, w->rect.right - w->rect.left - in.left - in.right,
                w->rect.bottom - w->rect.top - in.top - in.bottom};
    // The whole client rectangle is passed; the clip of the device context limits the fill to the
    // update area.
    FillRect(hdc, &client, brush);
    return 1;
}

// Pixels for the headless backend: the surface and the area of a window on it.
bool get_window_pixels(HWND hwnd, bool whole_window, const surface_record **surface, RECT *area)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return false;
    window_record *top = get_top_level(w);
    *surface = top->surface;
    *area = whole_window ? get_window_rect_surface(w) : get_client_rect_surface(w);
    RECT bounds{0, 0, top->surface->width, top->surface->height};
    // A window partly off the surface yields only the part with pixels, and one wholly outside
    // yields an empty area. The surface still belongs to the top-level window.
    IntersectRect(area, area, &bounds);
    return true;
}
