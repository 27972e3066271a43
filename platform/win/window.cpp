// Window classes, the window tree, creation and destruction, show states, rectangles and
// placement.
#include <algorithm>
#include <cstring>

#include "platform/win/win_internal.h"

// Implements Win32 window management on the program's own records: an HWND here is a window_record
// pointer, and one globals object holds the live set, the class list, the top-level z-order and
// the focus, capture and active windows. Calls turn a handle into a record with get_window, change
// it, and report the change to the window procedure through send_message. A handler may destroy
// the window meanwhile, so is_live_window must be asked before the record is used again. Lists of
// siblings run from front to back. A child's rectangle is relative to its parent's client area, a
// top-level one to the screen.
window_globals &globals()
{
    static window_globals *g = new window_globals;
    return *g;
}

// Until CreateWindowExW has recorded the first creating thread, any thread passes this test.
bool is_ui_thread()
{
    window_globals &g = globals();
    return !g.ui_thread_set || g.ui_thread == std::this_thread::get_id();
}

// The handle is looked up by value in the live set, so a stale one is rejected without being
// dereferenced. The lock covers just the lookup, not later use of the result. Records with the
// remote flag are returned too, so a caller that needs a local window has to test that flag
// itself.
window_record *get_window(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    window_globals &g = globals();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    return g.live.count(hwnd) ? hwnd : nullptr;
}

bool is_live_window(HWND hwnd)
{
    return get_window(hwnd) != nullptr;
}

namespace
{

// Compares ignoring case for A to Z only; other letters must match exactly. The test for a
// terminator in b comes before the comparison, so the loop does not read past the end of a shorter
// b.
bool equal_class_names(const std::u16string &a, const char16_t *b)
{
    size_t n = a.size();
    for (size_t i = 0; i < n; i++)
    {
        char16_t x = a[i], y = b[i];
        if (!y)
            return false;
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    // Rejects a longer b: for "edit" against "edits" the loop passes, but b[4] is 's', so the
    // result is false.
    return b[n] == 0;
}

// A class can be asked for by name or by atom, with the atom carried in the pointer value itself.
// Returns the first match, or null.
window_class_record *find_class(LPCWSTR name)
{
    if (!name)
        return nullptr;
    for (window_class_record *c : globals().classes)
    {
        // IS_INTRESOURCE has to be asked first: an atom is a small integer and must not be read as
        // a string pointer.
        if (IS_INTRESOURCE(name) ? c->atom == (ATOM)(uintptr_t)name : equal_class_names(c->name, name))
            return c;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Classes

ATOM RegisterClassExW(const WNDCLASSEXW *wc)
{
    // A name that is really an atom is refused here, as is an empty one, because the name becomes
    // the lookup key. Negative extra sizes are refused since window_extra later sizes a byte
    // buffer for each window.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpszClassName[0] || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 40000)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The name check ignores the instance, so two modules cannot register the same name, nor names
    // that differ only in ASCII case.
    if (find_class(wc->lpszClassName))
    {
        SetLastError(1410); // class already exists
        return 0;
    }
    window_globals &g = globals();
    window_class_record *c = new window_class_record;
    c->name = wc->lpszClassName;
    c->atom = g.next_atom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->class_extra = wc->cbClsExtra;
    c->window_extra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // The list owns the record; UnregisterClassW and reset_window_state are where it gets deleted.
    g.classes.push_back(c);
    return c->atom;
}

// Widens the older structure and shares the checks of RegisterClassExW. hIconSm has no counterpart
// and stays null from the zero initialisation.
ATOM RegisterClassW(const WNDCLASSW *wc)
{
    if (!wc)
        return 0;
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE)
{
    window_globals &g = globals();
    window_class_record *c = find_class(class_name);
    if (!c)
        return FALSE;
    // Each window_record keeps a plain pointer to its class, so deleting a class that still has a
    // live window would leave that pointer dangling.
    for (window_record *w : g.live)
    {
        if (w->window_class == c)
            return FALSE; // windows of the class still exist
    }
    g.classes.erase(std::find(g.classes.begin(), g.classes.end(), c));
    delete c;
    return TRUE;
}

// A system control class may not be registered until someone asks for it, so a failed lookup tries
// register_system_control_class and then searches again. The small icon is reported as the same
// handle as the large one.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR class_name, WNDCLASSEXW *wc)
{
    window_class_record *c = find_class(class_name);
    if (!c && register_system_control_class(class_name))
        c = find_class(class_name);
    if (!c || !wc)
        return FALSE;
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->class_extra;
    wc->cbWndExtra = c->window_extra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = nullptr;
    // Points into the class record, not at a copy, so the caller may use it only while the class
    // stays registered.
    wc->lpszClassName = c->name.c_str();
    wc->hIconSm = c->icon;
    return TRUE;
}

namespace
{

// Cuts the text to fit and terminates it. The result counts the characters copied without the
// terminator; a missing buffer or a count below one gives 0 and writes nothing.
int copy_text_out(const std::u16string &text, LPWSTR buffer, int max_count)
{
    if (!buffer || max_count <= 0)
        return 0;
    // One place is kept for the terminator: six characters with max_count 4 give min(6, 3) = 3, so
    // three are copied and buffer[3] is set to zero.
    int n = std::min<int>((int)text.size(), max_count - 1);
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return n;
}

} // namespace

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count)
{
    window_record *w = get_window(hwnd);
    if (!w || !w->window_class)
        return 0;
    return copy_text_out(w->window_class->name, buffer, max_count);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index)
{
    window_record *w = get_window(hwnd);
    if (!w || !w->window_class)
        return 0;
    switch (index)
    {
    case GCLP_HCURSOR: return (ULONG_PTR)w->window_class->cursor;
    case GCLP_HBRBACKGROUND: return (ULONG_PTR)w->window_class->background;
    case GCL_STYLE: return w->window_class->style;
    }
    return 0;
}

// The change lands in the shared class record and so affects all windows of the class, not just
// hwnd. An index outside the three handled ones changes nothing and returns 0.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    window_record *w = get_window(hwnd);
    if (!w || !w->window_class)
        return 0;
    ULONG_PTR old = GetClassLongPtrW(hwnd, index);
    switch (index)
    {
    case GCLP_HCURSOR: w->window_class->cursor = (HCURSOR)value; break;
    case GCLP_HBRBACKGROUND: w->window_class->background = (HBRUSH)value; break;
    case GCL_STYLE: w->window_class->style = (UINT)value; break;
    default: return 0;
    }
    return old;
}

// ---------------------------------------------------------------------------------------------
// Geometry

window_record *get_top_level(window_record *w)
{
    // Follows parent links and not owner links, so an owned dialog is its own top-level window.
    // Null comes back as null.
    while (w && w->parent)
        w = w->parent;
    return w;
}

// The result holds a thickness for each side, not a position. Scroll bars count as non-client
// space and widen the right and bottom insets, measured at the window's own DPI.
RECT get_client_insets(const window_record *w)
{
    RECT r = get_nc_insets(w->style, w->ex_style, FALSE, w->dpi);
    if (w->style & WS_VSCROLL)
        r.right += GetSystemMetricsForDpi(SM_CXVSCROLL, w->dpi);
    if (w->style & WS_HSCROLL)
        r.bottom += GetSystemMetricsForDpi(SM_CYHSCROLL, w->dpi);
    return r;
}

// Climbs to the root in turn with get_client_origin_screen, which adds the insets. With a root at
// (100, 50), insets of 8 left and 31 top, and a child at (10, 20), the child starts at (100 + 8 +
// 10, 50 + 31 + 20) = (118, 101).
POINT get_window_origin_screen(const window_record *w)
{
    if (!w->parent)
        return POINT{w->rect.left, w->rect.top};
    POINT p = get_client_origin_screen(w->parent);
    return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

POINT get_client_origin_screen(const window_record *w)
{
    POINT p = get_window_origin_screen(w);
    RECT in = get_client_insets(w);
    return POINT{p.x + in.left, p.y + in.top};
}

namespace
{

// Same climb as for the screen, but the root's corner counts as (0, 0), because a surface begins
// at its window's top-left corner. The child at (10, 20) under insets of 8 and 31 lands at (18,
// 51).
POINT get_window_origin_surface(const window_record *w)
{
    if (!w->parent)
        return POINT{0, 0};
    POINT p = get_client_origin_surface(w->parent);
    return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

} // namespace

POINT get_client_origin_surface(const window_record *w)
{
    POINT p = get_window_origin_surface(w);
    RECT in = get_client_insets(w);
    return POINT{p.x + in.left, p.y + in.top};
}

namespace
{

// A window smaller than its frame has width 0, not a negative one: 10 wide with insets of 8 and 8
// would otherwise give -6.
int client_width(const window_record *w)
{
    RECT in = get_client_insets(w);
    return std::max(0, (int)(w->rect.right - w->rect.left - in.left - in.right));
}

int client_height(const window_record *w)
{
    RECT in = get_client_insets(w);
    return std::max(0, (int)(w->rect.bottom - w->rect.top - in.top - in.bottom));
}

} // namespace

RECT get_client_rect_surface(const window_record *w)
{
    POINT p = get_client_origin_surface(w);
    return RECT{p.x, p.y, p.x + client_width(w), p.y + client_height(w)};
}

RECT get_window_rect_surface(const window_record *w)
{
    POINT p = get_window_origin_surface(w);
    return RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
}

// Requires WS_VISIBLE on the window and on each ancestor, and none of them minimized.
// IsWindowVisible differs in that it ignores the minimized state.
bool is_effectively_visible(const window_record *w)
{
    for (; w; w = w->parent)
    {
        if (!(w->style & WS_VISIBLE) || w->minimized)
            return false;
    }
    return true;
}

// One disabled ancestor is enough to make the window count as disabled, whereas IsWindowEnabled
// looks at the window's own style alone.
bool is_effectively_enabled(const window_record *w)
{
    for (; w; w = w->parent)
    {
        if (w->style & WS_DISABLED)
            return false;
    }
    return true;
}

// Works out which part of a window can be drawn, in coordinates of its top-level surface. It
// starts with one rectangle, cuts it to the surface and the ancestors, then subtracts what lies on
// top. A hidden or fully clipped window gives an empty region.
rect_region get_visible_region(window_record *w, bool client_only)
{
    rect_region region;
    if (!is_effectively_visible(w))
        return region;
    window_record *top = get_top_level(w);
    RECT r = client_only ? get_client_rect_surface(w) : get_window_rect_surface(w);
    // A top-level window without a surface gets empty bounds, so the region comes out empty.
    RECT bounds{0, 0, top->surface ? top->surface->width : 0, top->surface ? top->surface->height : 0};
    IntersectRect(&r, &r, &bounds);
    // Starts at the parent, as the window itself is already covered by r. Content outside the
    // client area of any ancestor is cut off.
    for (window_record *a = w->parent; a; a = a->parent)
    {
        RECT c = get_client_rect_surface(a);
        IntersectRect(&r, &r, &c);
    }
    if (IsRectEmpty(&r))
        return region;
    region.rects.push_back(r);
    // Children are cut out for client drawing only; the region for the whole window keeps their
    // area.
    if (client_only && (w->style & WS_CLIPCHILDREN))
    {
        for (window_record *c : w->children)
        {
            if (c->style & WS_VISIBLE)
                region_subtract_rect(region, get_window_rect_surface(c));
        }
    }
    // Siblings above clip a window that asks for it.
    for (window_record *a = w; a->parent; a = a->parent)
    {
        // A level without WS_CLIPSIBLINGS is skipped, yet the walk goes on, so windows above an
        // ancestor can still cut the region. The walk ends at the root: other top-level windows
        // take no part, since each has its own surface.
        if (!(a->style & WS_CLIPSIBLINGS))
            continue;
        for (window_record *s : a->parent->children)
        {
            // The list runs from front to back, so what stands before a is above it and the rest
            // is below.
            if (s == a)
                break;
            if (s->style & WS_VISIBLE)
                region_subtract_rect(region, get_window_rect_surface(s));
        }
    }
    return region;
}

// ---------------------------------------------------------------------------------------------
// Creation

namespace
{

// Whichever window changed, the backend hears about its top-level window. Nothing is reported
// until CreateWindowExW sets created.
void notify_backend_changed(window_record *w)
{
    window_record *top = get_top_level(w);
    if (top && top->created && get_platform_backend()->window_changed)
        get_platform_backend()->window_changed(top);
}

// Puts w in the list or moves it there; the removal first keeps it from appearing twice.
void insert_top_level(window_record *w, bool at_top)
{
    window_globals &g = globals();
    auto &list = g.top_levels;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (!at_top)
    {
        list.push_back(w);
        return;
    }
    size_t i = 0;
    // Topmost windows form a block at the front, and others go right behind it. Raising a normal
    // window B in [T1, T2, A], with T1 and T2 topmost, gives [T1, T2, B, A].
    if (!(w->ex_style & WS_EX_TOPMOST))
    {
        while (i < list.size() && (list[i]->ex_style & WS_EX_TOPMOST))
            i++;
    }
    list.insert(list.begin() + i, w);
}

// Owned windows stay above their owner.
void raise_top_level(window_record *w)
{
    insert_top_level(w, true);
    // The owned windows are collected before any is raised, because each raise reorders the list
    // being walked.
    std::vector<window_record *> owned;
    for (window_record *o : globals().top_levels)
    {
        if (o->owner == w && o != w)
            owned.push_back(o);
    }
    // Going backwards keeps their relative order: for P above Q, Q is raised first and P then
    // lands in front of it.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        raise_top_level(*it);
}

// Fills in default limits and then lets the window procedure change them. The handler may destroy
// w, so callers check that it is live afterwards.
void get_min_max_info(window_record *w, MINMAXINFO *info)
{
    RECT ins = get_nc_insets(w->style, w->ex_style, FALSE, w->dpi);
    monitor_record *m = get_monitor_of_rect(w->rect);
    int fx = ins.left, fy = ins.bottom;
    *info = MINMAXINFO{};
    // A maximized window is larger than the work area by its border on each side, and the position
    // shifts it so that the border falls outside. With a 1920 by 1040 work area and borders of 8,
    // the size is 1936 by 1056 at (-8, -8).
    info->ptMaxSize = POINT{m->work.right - m->work.left + 2 * fx, m->work.bottom - m->work.top + 2 * fy};
    info->ptMaxPosition = POINT{-fx, -fy};
    info->ptMinTrackSize =
        POINT{GetSystemMetricsForDpi(SM_CXMINTRACK, w->dpi), GetSystemMetricsForDpi(SM_CYMINTRACK, w->dpi)};
    info->ptMaxTrackSize =
        POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2 * fx + 24, GetSystemMetrics(SM_CYVIRTUALSCREEN) + 2 * fy + 24};
    send_message(w, WM_GETMINMAXINFO, 0, (LPARAM)info);
}

void clamp_to_track_size(window_record *w, int *cx, int *cy)
{
    // Leaves the sizes alone for windows without track limits and for one that died while
    // answering WM_GETMINMAXINFO. The caller has to check which of these happened before it uses
    // w.
    SIZE min{}, max{};
    if (!get_track_limits(w, &min, &max) || !is_live_window(w))
        return;
    *cx = std::clamp(*cx, (int)min.cx, (int)max.cx);
    *cy = std::clamp(*cy, (int)min.cy, (int)max.cy);
}

void free_window_record(window_record *w);

} // namespace

// Reports limits for top-level windows with a sizing border and returns false for others. The
// maximum is raised to at least the minimum, as std::clamp needs an ordered range: a minimum of
// 200 and a maximum of 100 yield 200 and 200. It sends a message, so w may be gone even when the
// result is true.
bool get_track_limits(window_record *w, SIZE *min, SIZE *max)
{
    if (w->parent || !(w->style & WS_THICKFRAME))
        return false;
    MINMAXINFO info;
    get_min_max_info(w, &info);
    *min = SIZE{info.ptMinTrackSize.x, info.ptMinTrackSize.y};
    *max = SIZE{std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x),
                std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y)};
    return true;
}

// Builds the record, links it into the tree and then sends WM_NCCREATE, WM_CREATE, WM_SIZE and
// WM_MOVE before showing it. Each message may destroy the new window, which is why liveness is
// checked after each step and null returned when it has gone.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent_handle, HMENU menu, HINSTANCE instance, LPVOID param)
{
    window_globals &g = globals();
    window_class_record *c = find_class(class_name);
    if (!c && register_system_control_class(class_name))
        c = find_class(class_name);
    if (!c)
    {
        SetLastError(1407); // class does not exist
        return nullptr;
    }
    window_record *parent = nullptr;
    window_record *owner = nullptr;
    // HWND_MESSAGE is treated like no parent at all, so together with WS_CHILD it fails below.
    if (parent_handle && parent_handle != HWND_MESSAGE)
    {
        window_record *p = get_window(parent_handle);
        if (!p || p->remote || p->destroying)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The same argument means parent for a child and owner for other windows. An owner is
        // lifted to its top-level window, so a dialog opened with a button as its parent belongs
        // to the window that holds the button.
        if (style & WS_CHILD)
            parent = p;
        else
            owner = get_top_level(p);
    }
    else if (style & WS_CHILD)
    {
        SetLastError(1406); // a child needs a parent
        return nullptr;
    }
    // The first thread to get this far becomes the user-interface thread; creation on another
    // thread is refused from then on.
    if (!g.ui_thread_set)
    {
        g.ui_thread = std::this_thread::get_id();
        g.ui_thread_set = true;
    }
    else if (g.ui_thread != std::this_thread::get_id())
        return nullptr; // windows live on the user-interface thread only

    window_record *w = new window_record;
    w->serial = g.next_serial++;
    w->window_class = c;
    // Copied from the class, so replacing it through GWLP_WNDPROC affects this window alone.
    w->proc = c->proc;
    // An overlapped window always has a caption.
    if (!(style & (WS_CHILD | WS_POPUP)))
        style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // The show bits stay in the local style and are acted on at the end through ShowWindow. If
    // WS_VISIBLE were stored now, set_visible would see no change and send no WM_SHOWWINDOW.
    // Minimized and maximized are kept as flags on the record.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->ex_style = ex_style;
    w->parent = parent;
    w->owner = owner;
    w->text = window_name && !IS_INTRESOURCE(window_name) ? window_name : u"";
    w->instance = instance;
    w->extra.assign(c->window_extra, 0);
    w->queue = get_thread_queue();
    w->queue->window_count++;
    // For a child the menu argument carries the control id that GetDlgItem searches for.
    if (parent)
        w->id = (LONG_PTR)menu;

    // Position and size.
    if (parent)
    {
        w->dpi = parent->dpi;
        // CW_USEDEFAULT in x decides for y as well, and in width for height; the second value of
        // the pair is then ignored.
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    else
    {
        // Default placement uses the owner's monitor, or the first in the list when there is no
        // owner. The list must therefore hold at least one monitor.
        monitor_record *m = get_monitors()[0];
        if (owner)
            m = get_monitor_of_rect(owner->rect);
        if (x == CW_USEDEFAULT)
        {
            x = m->work.left + 26;
            y = m->work.top + 26;
        }
        if (width == CW_USEDEFAULT)
        {
            // A default size is three quarters of the work area: 1920 by 1040 gives 1440 by 780.
            width = (m->work.right - m->work.left) * 3 / 4;
            height = (m->work.bottom - m->work.top) * 3 / 4;
        }
        RECT r{x, y, x + std::max(0, width), y + std::max(0, height)};
        // Taken from the monitor under the final rectangle, which can differ from m when the
        // caller gave explicit coordinates.
        w->dpi = get_monitor_of_rect(r)->dpi;
    }
    width = std::max(0, width);
    height = std::max(0, height);
    w->rect = RECT{x, y, x + width, y + height};
    {
        // The record has to be in the live set before the first message goes out, or the liveness
        // checks that follow would take it for destroyed.
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.live.insert(w);
    }
    if (parent)
        parent->children.push_back(w); // new children go to the bottom of the z-order
    else
    {
        insert_top_level(w, true);
        w->surface = new surface_record;
    }

    if (!parent)
    {
        // This sends WM_GETMINMAXINFO to a sizable window ahead of WM_NCCREATE, so a window
        // procedure has to cope with it before its own data is set up.
        int cx = width, cy = height;
        clamp_to_track_size(w, &cx, &cy);
        if (!is_live_window(w))
            return nullptr;
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
        // Seeds the rectangle that restore_window returns to.
        w->normal_rect = w->rect;
        resize_surface(w);
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent_handle;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
    // Handlers see the requested style, including the show bits that w->style lacks at this point.
    cs.style = (LONG)style;
    cs.lpszName = window_name;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    // A zero answer rejects the window. The handler may already have destroyed it, so
    // DestroyWindow is called only when it still lives.
    if (!send_message(w, WM_NCCREATE, 0, (LPARAM)&cs))
    {
        if (is_live_window(w))
            DestroyWindow(w);
        return nullptr;
    }
    if (!is_live_window(w))
        return nullptr;
    // Here -1 is the refusal, while 0 means success, unlike WM_NCCREATE.
    if (send_message(w, WM_CREATE, 0, (LPARAM)&cs) == -1)
    {
        if (is_live_window(w))
            DestroyWindow(w);
        return nullptr;
    }
    if (!is_live_window(w))
        return nullptr;
    // From now on the backend is told about changes. A window refused earlier keeps created false,
    // so free_window_record does not report its end either.
    w->created = true;
    send_message(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_width(w), client_height(w)));
    if (!is_live_window(w))
        return nullptr;
    {
        // WM_MOVE carries the corner of the client area, not of the window: in screen coordinates
        // for a top-level window, in the parent's client coordinates for a child.
        POINT p = parent ? POINT{w->rect.left, w->rect.top} : get_client_origin_screen(w);
        if (parent)
        {
            RECT in = get_client_insets(w);
            p.x += in.left;
            p.y += in.top;
        }
        send_message(w, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
    }
    if (!is_live_window(w))
        return nullptr;
    // DestroyWindow publishes again under the same condition, so the published list follows the
    // unowned top-level windows.
    if (!parent && !owner)
        publish_top_level_windows();
    // Uses the requested style, since the show bits were stripped from the record. A child is
    // shown with SW_SHOWNA, which does not activate.
    if (style & WS_VISIBLE)
    {
        if (style & WS_MAXIMIZE)
            ShowWindow(w, SW_SHOWMAXIMIZED);
        else if (style & WS_MINIMIZE)
            ShowWindow(w, SW_SHOWMINIMIZED);
        else
            ShowWindow(w, parent ? SW_SHOWNA : SW_SHOW);
    }
    return is_live_window(w) ? w : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Destruction

namespace
{

// Marks the whole subtree before any destroy message goes out. While marked, a window is refused
// as a parent for new windows, and a nested DestroyWindow on it returns FALSE.
void mark_destroying(window_record *w)
{
    w->destroying = true;
    for (window_record *c : w->children)
        mark_destroying(c);
}

// A window contains itself here, unlike in IsChild. A dead or null handle is contained by nothing.
bool contains_window(window_record *ancestor, HWND hwnd)
{
    window_record *w = get_window(hwnd);
    for (; w; w = w->parent)
    {
        if (w == ancestor)
            return true;
    }
    return false;
}

// WM_DESTROY travels from the parent down. The child list is copied because handlers may change
// it, and each child is checked because an earlier handler may have removed it.
void send_destroy(window_record *w)
{
    send_message(w, WM_DESTROY, 0, 0);
    std::vector<window_record *> children = w->children;
    for (window_record *c : children)
    {
        if (is_live_window(c))
            send_destroy(c);
    }
}

// Frees from the bottom up, so children receive WM_NCDESTROY before their parent. The record is
// still live and linked while it handles that message; the cleanup of shared state follows, and
// the delete comes last.
void free_window_record(window_record *w)
{
    std::vector<window_record *> children = w->children;
    for (window_record *c : children)
    {
        if (is_live_window(c))
            free_window_record(c);
    }
    send_message(w, WM_NCDESTROY, 0, 0);
    window_globals &g = globals();
    free_window_scroll_bars(w);
    remove_timers_of_window(w);
    drop_window_input(w);
    // These shared pointers would dangle after the delete, so each one that refers to w is
    // cleared.
    if (g.focus == w)
        g.focus = nullptr;
    if (g.capture == w)
        g.capture = nullptr;
    if (g.active == w)
        g.active = nullptr;
    if (g.last_click_window == w)
        g.last_click_window = nullptr;
    if (g.last_mouse_window == w)
        g.last_mouse_window = nullptr;
    if (w->parent)
    {
        auto &list = w->parent->children;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
    }
    else
    {
        auto &list = g.top_levels;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        if (w->created && get_platform_backend()->window_destroyed)
            get_platform_backend()->window_destroyed(w);
    }
    // Covers windows whose owner was still w after DestroyWindow went through the owned ones, for
    // example one that a handler attached in the meantime.
    for (window_record *o : g.top_levels)
    {
        if (o->owner == w)
            o->owner = nullptr;
    }
    {
        // Lock order is the globals lock first, then the queue lock. Other code that needs both
        // has to take them in that order to avoid a deadlock.
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.live.erase(w);
        // Posted messages must not reach a later window at the same address.
        std::lock_guard<std::mutex> hold_queue(w->queue->lock);
        auto &posted = w->queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [w](const MSG &m) { return m.hwnd == w; }),
                     posted.end());
    }
    w->queue->window_count--;
    delete w->surface;
    delete w;
}

// Prefers a visible, enabled owner, so closing a dialog returns to its window. Otherwise it takes
// the frontmost top-level window that is visible, enabled and not being destroyed. If none is
// left, the active window is cleared, and the focus too if it lay in the same tree.
void activate_next_after(window_record *w)
{
    window_globals &g = globals();
    window_record *next = nullptr;
    if (w->owner && is_effectively_visible(w->owner) && !(w->owner->style & WS_DISABLED))
        next = w->owner;
    else
    {
        for (window_record *t : g.top_levels)
        {
            if (t != w && !t->destroying && is_effectively_visible(t) && !(t->style & WS_DISABLED) &&
                !contains_window(w, t))
            {
                next = t;
                break;
            }
        }
    }
    if (next)
        activate_window(next, WA_ACTIVE);
    else
    {
        g.active = nullptr;
        if (g.focus && contains_window(get_top_level(w), g.focus))
            g.focus = nullptr;
    }
}

} // namespace

// Runs in a fixed order: owned windows, the destroying mark, capture and focus, activation of
// another window, WM_DESTROY, then freeing. Returns FALSE for unknown, remote or already dying
// windows and on other threads.
BOOL DestroyWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || w->destroying || !is_ui_thread())
        return FALSE;
    window_globals &g = globals();
    // Owned windows go first.
    if (!w->parent)
    {
        // Collected first, because each nested DestroyWindow edits the top-level list. The
        // recursion also takes the windows that these own in turn.
        std::vector<window_record *> owned;
        for (window_record *o : g.top_levels)
        {
            if (o->owner == w)
                owned.push_back(o);
        }
        for (window_record *o : owned)
        {
            if (is_live_window(o))
                DestroyWindow(o);
        }
        // A handler of an owned window may have destroyed w or begun to; the request then counts
        // as done.
        if (!is_live_window(w) || w->destroying)
            return TRUE;
    }
    // Read before the style bit is cleared, since afterwards the window would count as hidden and
    // the parent would not be repainted.
    bool was_visible = is_effectively_visible(w);
    RECT old = w->rect;
    {
        // The thread that answers other processes at once reads the mark under the lock.
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        mark_destroying(w);
    }
    w->style &= ~WS_VISIBLE;
    if (was_visible && w->parent && !w->parent->destroying)
        invalidate_window(w->parent, &old, true, true);
    // Capture is cleared before the message, so the handler already finds it released.
    if (g.capture && contains_window(w, g.capture))
    {
        HWND c = g.capture;
        g.capture = nullptr;
        send_message(c, WM_CAPTURECHANGED, 0, 0);
    }
    if (g.focus && contains_window(w, g.focus))
        g.focus = nullptr;
    // Done while the record still exists, because activate_window sends WM_ACTIVATE to the window
    // losing activation.
    if (!w->parent && g.active == w)
        activate_next_after(w);
    if (!is_live_window(w))
        return TRUE;
    send_destroy(w);
    if (!is_live_window(w))
        return TRUE;
    // Saved now because w is deleted by the next call.
    bool top_unowned = !w->parent && !w->owner;
    free_window_record(w);
    if (top_unowned)
        publish_top_level_windows();
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return FALSE;
    if (w->remote)
    {
        bool failed = false;
        remote_call(w, remote_alive, 0, 0, 0, &failed);
        return !failed;
    }
    // A window in the middle of destruction still counts as a window if its creation had finished;
    // one that failed during creation does not.
    return !w->destroying || w->created;
}

// ---------------------------------------------------------------------------------------------
// Tree

HWND GetParent(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return nullptr;
    // Goes by the style bit, so a window without WS_CHILD reports its owner instead.
    if (w->style & WS_CHILD)
        return w->parent;
    return w->owner;
}

HWND SetParent(HWND child, HWND new_parent)
{
    window_record *w = get_window(child);
    window_record *p = get_window(new_parent);
    // Works for windows that already have a parent; a top-level window or a null new parent is
    // refused. The contains_window test keeps a window from being put under itself, which would
    // make the walks up the parent links endless.
    if (!w || !w->parent || !p || p->remote || contains_window(w, p))
        return nullptr;
    window_record *old = w->parent;
    bool visible = is_effectively_visible(w);
    RECT old_rect = w->rect;
    auto &list = old->children;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    w->parent = p;
    // Goes to the front of the new parent's children, whereas a newly created child goes to the
    // back.
    p->children.insert(p->children.begin(), w);
    if (visible)
        invalidate_window(old, &old_rect, true, true);
    invalidate_window(w, nullptr, true, true);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return nullptr;
    switch (flags)
    {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return get_top_level(w);
    case GA_ROOTOWNER:
    {
        window_record *r = get_top_level(w);
        // Climbs owner links from the root, so a dialog owned by another dialog leads to the main
        // window.
        while (r->owner)
            r = r->owner;
        return r;
    }
    }
    return nullptr;
}

namespace
{

const std::vector<window_record *> &siblings_of(window_record *w)
{
    return w->parent ? w->parent->children : globals().top_levels;
}

} // namespace

// "Next" means further back in z-order and "previous" further forward. In [A, B, C], B has C as
// next and A as previous; the ends give null.
HWND GetWindow(HWND hwnd, UINT relation)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return nullptr;
    const std::vector<window_record *> &s = siblings_of(w);
    auto it = std::find(s.begin(), s.end(), w);
    switch (relation)
    {
    case GW_HWNDFIRST: return s.empty() ? nullptr : s.front();
    case GW_HWNDLAST: return s.empty() ? nullptr : s.back();
    case GW_HWNDNEXT: return it == s.end() || it + 1 == s.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == s.begin() || it == s.end() ? nullptr : *(it - 1);
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    }
    return nullptr;
}

// A null handle asks for the frontmost top-level window, as null stands for the desktop here.
HWND GetTopWindow(HWND hwnd)
{
    if (!hwnd)
        return globals().top_levels.empty() ? nullptr : globals().top_levels.front();
    return GetWindow(hwnd, GW_CHILD);
}

// Looks at direct children only and returns the frontmost one when several share the id.
HWND GetDlgItem(HWND dialog, int id)
{
    window_record *w = get_window(dialog);
    if (!w)
        return nullptr;
    for (window_record *c : w->children)
    {
        if ((int)c->id == id)
            return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    return w && w->parent ? (int)w->id : 0;
}

// A window is not its own child: the walk begins at its parent.
BOOL IsChild(HWND parent, HWND hwnd)
{
    window_record *p = get_window(parent);
    window_record *w = get_window(hwnd);
    if (!p || !w)
        return FALSE;
    for (w = w->parent; w; w = w->parent)
    {
        if (w == p)
            return TRUE;
    }
    return FALSE;
}

namespace
{

// Goes depth first, each window before its children. It walks a copy of the list and checks
// liveness before and after the callback, since proc may destroy windows. A false from proc ends
// the whole walk, not just this level.
bool enum_children(window_record *w, WNDENUMPROC proc, LPARAM lparam)
{
    std::vector<window_record *> children = w->children;
    for (window_record *c : children)
    {
        if (!is_live_window(c))
            continue;
        if (!proc(c, lparam))
            return false;
        if (is_live_window(c) && !enum_children(c, proc, lparam))
            return false;
    }
    return true;
}

} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam)
{
    window_record *w = get_window(parent);
    if (!proc)
        return FALSE;
    // A parent that is null or no longer live falls back to the top-level windows.
    if (!w)
        return EnumWindows(proc, lparam);
    return enum_children(w, proc, lparam) ? TRUE : FALSE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam)
{
    if (!proc)
        return FALSE;
    std::vector<window_record *> tops = globals().top_levels;
    for (window_record *t : tops)
    {
        if (is_live_window(t) && !proc(t, lparam))
            return FALSE;
    }
    return TRUE;
}

HWND GetDesktopWindow()
{
    return nullptr;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name)
{
    // Searches this process first, from front to back, and skips windows being destroyed. Null for
    // the class or the title matches anything.
    for (window_record *t : globals().top_levels)
    {
        if (t->destroying)
            continue;
        if (class_name && !equal_class_names(t->window_class->name, class_name))
            continue;
        if (window_name && t->text != window_name)
            continue;
        return t;
    }
    // Windows of other processes are looked for by class name alone, so a search that gives a
    // title stays local.
    if (class_name && !IS_INTRESOURCE(class_name) && !window_name)
        return find_remote_window(class_name);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Window data

namespace
{

// The sign test comes first because a negative index would turn into a huge size_t. With 16 extra
// bytes and an 8-byte value, index 8 fits (8 + 8 = 16) and 9 does not.
bool extra_range_ok(window_record *w, int index, size_t size)
{
    return index >= 0 && (size_t)index + size <= w->extra.size();
}

} // namespace

// Named indexes read fields of the record; others are byte offsets into the extra bytes the class
// asked for. memcpy is used as such an offset need not be aligned.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index)
    {
    case GWLP_WNDPROC: return (LONG_PTR)w->proc;
    case GWLP_HINSTANCE: return (LONG_PTR)w->instance;
    case GWLP_HWNDPARENT: return (LONG_PTR)(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return (LONG_PTR)(LONG)w->style;
    case GWL_EXSTYLE: return (LONG_PTR)(LONG)w->ex_style;
    case GWLP_USERDATA: return w->user_data;
    }
    if (!extra_range_ok(w, index, sizeof(LONG_PTR)))
    {
        SetLastError(1413); // invalid index
        return 0;
    }
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The getter supplies the previous value, which is returned for the known indexes and for the
    // extra bytes alike.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index)
    {
    case GWLP_WNDPROC:
        // A null procedure is ignored, so the window keeps one that can be called.
        if (value)
            w->proc = (WNDPROC)value;
        return old;
    case GWLP_HINSTANCE: w->instance = (HINSTANCE)value; return old;
    case GWLP_HWNDPARENT:
        if (!w->parent)
        {
            // Changes the owner, not the parent, and lifts it to a top-level window as
            // CreateWindowExW does. For a child the value is ignored.
            window_record *o = get_window((HWND)value);
            w->owner = o ? get_top_level(o) : nullptr;
        }
        return old;
    case GWLP_ID: w->id = value; return old;
    // Writes the bits without a message or repaint. A caller that changes the frame this way
    // follows up with SetWindowPos and SWP_FRAMECHANGED.
    case GWL_STYLE: w->style = (DWORD)value; return old;
    case GWL_EXSTYLE: w->ex_style = (DWORD)value; return old;
    case GWLP_USERDATA: w->user_data = value; return old;
    }
    if (!extra_range_ok(w, index, sizeof(LONG_PTR)))
    {
        SetLastError(1413);
        return 0;
    }
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    window_record *w = get_window(hwnd);
    // Extra bytes are handled here and not by the pointer-sized version, whose range check asks
    // for more room. With 8 extra bytes, a LONG at index 4 is valid, but a LONG_PTR there is not.
    if (w && !w->remote && index >= 0)
    {
        if (!extra_range_ok(w, index, sizeof(LONG)))
            return 0;
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return (LONG)GetWindowLongPtrW(hwnd, index);
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    window_record *w = get_window(hwnd);
    if (w && !w->remote && index >= 0)
    {
        if (!extra_range_ok(w, index, sizeof(LONG)))
            return 0;
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    // Styles are passed on as unsigned, so a set top bit does not spread into the upper half;
    // other values keep their sign.
    return (LONG)SetWindowLongPtrW(hwnd, index,
                                   index == GWL_STYLE || index == GWL_EXSTYLE ? (LONG_PTR)(DWORD)value : value);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    // The text travels as a message so that a control can store it its own way;
    // default_text_message is what updates w->text. Null is sent as an empty string.
    return (BOOL)send_message(w, WM_SETTEXT, 0, (LPARAM)(text ? text : u""));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !buffer || max_count <= 0)
        return 0;
    return (int)send_message(w, WM_GETTEXT, (WPARAM)max_count, (LPARAM)buffer);
}

int GetWindowTextLengthW(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return 0;
    return (int)send_message(w, WM_GETTEXTLENGTH, 0, 0);
}

// Text handling of DefWindowProcW.
LRESULT default_text_message(window_record *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_SETTEXT:
        w->text = lparam ? (const char16_t *)lparam : u"";
        // A child's text is not a window title, so the backend is told for top-level windows only.
        if (!w->parent)
            notify_backend_changed(w);
        return TRUE;
    case WM_GETTEXT: return copy_text_out(w->text, (LPWSTR)lparam, (int)wparam);
    case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
    }
    return 0;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    window_record *w = get_window(hwnd);
    if (!w || !name || IS_INTRESOURCE(name))
        return FALSE;
    // An existing entry is overwritten, so a name occurs at most once in the list.
    for (auto &p : w->props)
    {
        if (p.first == name)
        {
            p.second = data;
            return TRUE;
        }
    }
    w->props.emplace_back(name, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    window_record *w = get_window(hwnd);
    if (!w || !name || IS_INTRESOURCE(name))
        return nullptr;
    for (auto &p : w->props)
    {
        if (p.first == name)
            return p.second;
    }
    return nullptr;
}

// Gives the stored handle back to the caller without freeing what it refers to. A name that is not
// there returns null.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    window_record *w = get_window(hwnd);
    if (!w || !name || IS_INTRESOURCE(name))
        return nullptr;
    for (size_t i = 0; i < w->props.size(); i++)
    {
        if (w->props[i].first == name)
        {
            HANDLE h = w->props[i].second;
            w->props.erase(w->props.begin() + i);
            return h;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rectangles and moves

namespace
{

void send_size(window_record *w)
{
    // Minimized is tested first and sends a size of zero instead of the measured client area.
    WPARAM kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    if (w->minimized)
        send_message(w, WM_SIZE, kind, 0);
    else
        send_message(w, WM_SIZE, kind, MAKELPARAM(client_width(w), client_height(w)));
}

void send_move(window_record *w)
{
    POINT p;
    if (w->parent)
    {
        RECT in = get_client_insets(w);
        p = POINT{w->rect.left + in.left, w->rect.top + in.top};
    }
    else
        p = get_client_origin_screen(w);
    send_message(w, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
}

void set_dpi_recursive(window_record *w, UINT dpi)
{
    w->dpi = dpi;
    for (window_record *c : w->children)
        set_dpi_recursive(c, dpi);
}

} // namespace

// Sends WM_DPICHANGED when a top-level window now sits on a monitor of another DPI.
void check_window_dpi(window_record *w)
{
    if (w->parent || w->minimized)
        return;
    UINT dpi = get_monitor_of_rect(w->rect)->dpi;
    // Ends the recursion: a handler that applies the suggested rectangle comes back here through
    // set_window_rect and finds the DPI already equal.
    if (dpi == w->dpi)
        return;
    UINT old = w->dpi;
    // Stored for the whole subtree before the message, so handlers already measure with the new
    // value.
    set_dpi_recursive(w, dpi);
    RECT suggested = w->rect;
    // Scales the size and keeps the corner: 800 wide going from 96 to 144 DPI gives 800 * 144 / 96
    // = 1200. It is a suggestion only; w->rect does not change unless the handler applies it.
    suggested.right = suggested.left + MulDiv(w->rect.right - w->rect.left, dpi, old);
    suggested.bottom = suggested.top + MulDiv(w->rect.bottom - w->rect.top, dpi, old);
    send_message(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
}

namespace
{

// Moves and sizes a window; messages and invalidation follow the change.
void set_window_rect(window_record *w, const RECT &r)
{
    RECT old = w->rect;
    // An unchanged rectangle sends no messages and repaints nothing.
    if (EqualRect(&old, &r))
        return;
    bool moved = old.left != r.left || old.top != r.top;
    bool sized = (old.right - old.left) != (r.right - r.left) || (old.bottom - old.top) != (r.bottom - r.top);
    w->rect = r;
    // Follows the window only in its normal state, so that a minimized or maximized rectangle does
    // not replace the one to restore.
    if (!w->parent && !w->minimized && !w->maximized)
        w->normal_rect = r;
    bool visible = is_effectively_visible(w);
    if (!w->parent)
    {
        // A top-level window that only moves is not repainted, because its surface is in its own
        // coordinates and stays valid.
        if (sized)
        {
            resize_surface(w);
            invalidate_window(w, nullptr, true, true);
            w->frame_pending = true;
        }
    }
    else if (visible)
    {
        // The old area is given in the parent's client coordinates, so the parent repaints what
        // the child uncovered.
        invalidate_window(w->parent, &old, true, true);
        invalidate_window(w, nullptr, true, true);
        w->frame_pending = true;
    }
    if (moved)
        send_move(w);
    if (!is_live_window(w))
        return;
    if (sized)
        send_size(w);
    if (!is_live_window(w))
        return;
    notify_backend_changed(w);
    if (!w->parent)
        check_window_dpi(w);
}

void set_visible(window_record *w, bool show)
{
    bool visible = (w->style & WS_VISIBLE) != 0;
    if (visible == show)
        return;
    // Sent before the style bit changes, so the handler still sees the old state. No message goes
    // out when the state is already right.
    send_message(w, WM_SHOWWINDOW, show, 0);
    if (!is_live_window(w))
        return;
    window_globals &g = globals();
    if (show)
    {
        w->style |= WS_VISIBLE;
        w->frame_pending = true;
        invalidate_window(w, nullptr, true, true);
    }
    else
    {
        w->style &= ~WS_VISIBLE;
        if (w->parent)
            invalidate_window(w->parent, &w->rect, true, true);
        if (g.capture && contains_window(w, g.capture))
            ReleaseCapture();
        // A hidden window must not keep the focus: a child passes it to its parent, a top-level
        // window just drops it.
        if (g.focus && contains_window(w, g.focus))
        {
            if (w->parent)
                SetFocus(w->parent);
            else
                g.focus = nullptr;
        }
        // Runs after WS_VISIBLE is cleared, so the window no longer counts as visible when a
        // successor is picked.
        if (!w->parent && g.active == w)
            activate_next_after(w);
    }
    notify_backend_changed(w);
}

// The windows a top-level window owns go with it: hidden while it is minimized, shown again (and
// out of any minimized state of their own) when it comes back.
void hide_owned_windows(window_record *owner)
{
    // A copy is walked because hiding can activate another window, which reorders the list.
    const std::vector<window_record *> tops = globals().top_levels;
    for (window_record *t : tops)
    {
        if (t->owner != owner || !is_live_window(t) || t->destroying || !(t->style & WS_VISIBLE))
            continue;
        // Marks just the windows hidden here. One that was hidden already gets no mark, and
        // show_owned_windows leaves it hidden.
        t->hidden_with_owner = true;
        set_visible(t, false);
    }
}

void restore_window(window_record *w);

void show_owned_windows(window_record *owner)
{
    const std::vector<window_record *> tops = globals().top_levels;
    for (window_record *t : tops)
    {
        if (t->owner != owner || !is_live_window(t) || t->destroying || !t->hidden_with_owner)
            continue;
        t->hidden_with_owner = false;
        set_visible(t, true);
        if (is_live_window(t) && t->minimized)
            restore_window(t);
    }
}

RECT iconic_rect()
{
    return RECT{-32000, -32000, -32000 + 160, -32000 + 28};
}

void minimize_window(window_record *w)
{
    if (w->minimized)
        return;
    // Must be read before maximized is cleared two lines below.
    w->restore_to_maximized = w->maximized;
    w->minimized = true;
    w->maximized = false;
    window_globals &g = globals();
    if (g.focus && contains_window(w, g.focus))
        g.focus = nullptr;
    if (!w->parent && g.active == w)
    {
        // No other window is activated in its place. It is cleared before the message so that the
        // handler finds the window already inactive; the 1 in the high word tells it that the
        // window is minimized.
        g.active = nullptr;
        send_message(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        if (!is_live_window(w))
            return;
    }
    // A top-level window is parked far off the screen, while a child shrinks to 160 by 28 where it
    // is. normal_rect is left alone, which is what makes restoring possible.
    RECT r = iconic_rect();
    if (w->parent)
        r = RECT{w->rect.left, w->rect.top, w->rect.left + 160, w->rect.top + 28};
    w->rect = r;
    send_move(w);
    if (is_live_window(w))
        send_size(w);
    if (is_live_window(w))
        notify_backend_changed(w);
    if (is_live_window(w) && !w->parent)
        hide_owned_windows(w);
}

void maximize_window(window_record *w)
{
    if (w->maximized)
        return;
    bool was_minimized = w->minimized;
    MINMAXINFO info;
    // Asked before any state changes, since the handler may destroy the window.
    get_min_max_info(w, &info);
    if (!is_live_window(w))
        return;
    // The monitor comes from the normal rectangle, because a minimized window's current one is off
    // the screen.
    RECT base = w->normal_rect;
    monitor_record *m = get_monitor_of_rect(base);
    RECT r{m->work.left + info.ptMaxPosition.x, m->work.top + info.ptMaxPosition.y, 0, 0};
    // The sizes are added to the shifted corner: from (-8, -8) with 1936 by 1056, right is 1928
    // and bottom is 1048.
    r.right = r.left + info.ptMaxSize.x;
    r.bottom = r.top + info.ptMaxSize.y;
    w->minimized = false;
    w->maximized = true;
    w->restore_to_maximized = false;
    RECT old = w->rect;
    w->rect = r;
    resize_surface(w);
    invalidate_window(w, nullptr, true, true);
    w->frame_pending = true;
    if (old.left != r.left || old.top != r.top || was_minimized)
        send_move(w);
    if (is_live_window(w))
        send_size(w);
    if (is_live_window(w))
        notify_backend_changed(w);
    if (is_live_window(w))
        check_window_dpi(w);
    if (is_live_window(w) && was_minimized && !w->parent)
        show_owned_windows(w);
}

void restore_window(window_record *w)
{
    if (w->minimized && w->restore_to_maximized)
    {
        w->minimized = false;
        maximize_window(w);
        return;
    }
    // A window in its normal state has nothing to restore, so no messages are sent.
    if (!w->minimized && !w->maximized)
        return;
    const bool was_minimized = w->minimized;
    w->minimized = false;
    w->maximized = false;
    w->restore_to_maximized = false;
    // For a child normal_rect holds just a size, starting at (0, 0), so the position comes from
    // the current rectangle. A child at (40, 60) with normal_rect (0, 0, 300, 200) becomes (40,
    // 60, 340, 260).
    RECT r = w->parent ? RECT{w->rect.left, w->rect.top, w->rect.left + (w->normal_rect.right - w->normal_rect.left),
                              w->rect.top + (w->normal_rect.bottom - w->normal_rect.top)}
                       : w->normal_rect;
    w->rect = r;
    if (!w->parent)
        resize_surface(w);
    invalidate_window(w, nullptr, true, true);
    w->frame_pending = true;
    send_move(w);
    if (is_live_window(w))
        send_size(w);
    if (is_live_window(w))
        notify_backend_changed(w);
    if (is_live_window(w))
        check_window_dpi(w);
    if (is_live_window(w) && was_minimized && !w->parent)
        show_owned_windows(w);
}

} // namespace

// Returns whether the window's own visible bit was set before the call, not whether the call
// worked.
BOOL ShowWindow(HWND hwnd, int command)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return FALSE;
    if (w->remote)
    {
        bool failed = false;
        return (BOOL)remote_call(w, remote_show, (UINT)command, 0, 0, &failed);
    }
    if (w->destroying)
        return FALSE;
    // Shown or hidden on purpose: no longer the owner's to bring back.
    w->hidden_with_owner = false;
    BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // Saves a child's size before it is minimized or maximized, in the zero-based form that
    // restore_window expects.
    if (w->parent && !w->maximized && !w->minimized)
        w->normal_rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    bool activate = false;
    switch (command)
    {
    case SW_HIDE: set_visible(w, false); return was_visible;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        set_visible(w, true);
        // Becoming visible sends WM_SHOWWINDOW, whose handler may destroy the window, so the state
        // change waits for this check.
        if (is_live_window(w))
            minimize_window(w);
        break;
    case SW_SHOWMAXIMIZED:
        set_visible(w, true);
        if (is_live_window(w))
            maximize_window(w);
        activate = true;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        set_visible(w, true);
        if (is_live_window(w))
            restore_window(w);
        activate = true;
        break;
    case SW_SHOWNOACTIVATE:
        set_visible(w, true);
        // Restores from minimized only; a maximized window stays maximized, unlike with
        // SW_SHOWNORMAL.
        if (is_live_window(w) && w->minimized)
            restore_window(w);
        break;
    case SW_SHOW:
        set_visible(w, true);
        activate = true;
        break;
    case SW_SHOWNA:
    default: set_visible(w, true); break;
    }
    if (is_live_window(w) && activate && !w->parent && !w->minimized && !(w->ex_style & WS_EX_NOACTIVATE))
        activate_window(w, WA_ACTIVE);
    return was_visible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    // A remote window is reported visible without asking the process that owns it.
    if (!w || w->remote)
        return w ? TRUE : FALSE;
    for (; w; w = w->parent)
    {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
    }
    return TRUE;
}

BOOL IsIconic(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return FALSE;
    if (w->remote)
    {
        bool failed = false;
        return (BOOL)remote_call(w, remote_is_iconic, 0, 0, 0, &failed);
    }
    return w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    return w && w->maximized ? TRUE : FALSE;
}

BOOL CloseWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->parent)
        return FALSE;
    // Despite the name this minimizes the window and destroys nothing.
    ShowWindow(hwnd, SW_MINIMIZE);
    return TRUE;
}

// Returns whether the window was disabled before. A call that changes nothing sends no WM_ENABLE.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
        return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && was_disabled)
    {
        w->style &= ~WS_DISABLED;
        send_message(w, WM_ENABLE, TRUE, 0);
    }
    else if (!enable && !was_disabled)
    {
        w->style |= WS_DISABLED;
        window_globals &g = globals();
        // Focus and capture leave the subtree before WM_ENABLE is sent, as a disabled window
        // should not receive input. Their messages may destroy w, hence the check below.
        if (g.focus && contains_window(w, g.focus))
            SetFocus(nullptr);
        if (g.capture && contains_window(w, g.capture))
            ReleaseCapture();
        if (is_live_window(w))
            send_message(w, WM_ENABLE, FALSE, 0);
    }
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

void activate_window(window_record *top, int how)
{
    window_globals &g = globals();
    if (!top || top->parent)
        return;
    // Raising and notifying happen even when the window is already active, since it may still lie
    // behind others.
    raise_top_level(top);
    notify_backend_changed(top);
    if (g.active == top)
        return;
    window_record *old = g.active;
    // Set before the messages go out, so both handlers see the new active window.
    g.active = top;
    if (old && is_live_window(old))
        send_message(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->minimized ? 1 : 0), (LPARAM)top);
    // The handler of the old window may have activated something else or destroyed top; in either
    // case top must not be told that it became active.
    if (is_live_window(top) && g.active == top)
        send_message(top, WM_ACTIVATE, MAKEWPARAM(how, top->minimized ? 1 : 0),
                     (LPARAM)(old && is_live_window(old) ? old : nullptr));
}

HWND SetActiveWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    HWND old = globals().active;
    if (!w || w->remote)
        return nullptr;
    // A child handle activates the top-level window that contains it.
    activate_window(get_top_level(w), WA_ACTIVE);
    return old;
}

HWND GetActiveWindow()
{
    return globals().active;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w)
        return FALSE;
    if (w->remote)
    {
        bool failed = false;
        remote_call(w, remote_foreground, 0, 0, 0, &failed);
        return !failed;
    }
    activate_window(get_top_level(w), WA_ACTIVE);
    return TRUE;
}

HWND GetForegroundWindow()
{
    return globals().active;
}

BOOL BringWindowToTop(HWND hwnd)
{
    // SWP_NOACTIVATE is not passed, so a visible top-level window is also activated unless it has
    // WS_EX_NOACTIVATE.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT *rect)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !rect)
    {
        // Callers that do not check get an empty rectangle, not what the stack held.
        if (rect)
            *rect = RECT{};
        return FALSE;
    }
    POINT p = get_window_origin_screen(w);
    *rect = RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !rect)
    {
        // Callers that do not check get an empty rectangle, not what the stack held.
        if (rect)
            *rect = RECT{};
        return FALSE;
    }
    *rect = RECT{0, 0, client_width(w), client_height(w)};
    return TRUE;
}

namespace
{

void move_in_z_order(window_record *w, HWND insert_after)
{
    if (w->parent)
    {
        auto &list = w->parent->children;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST)
            list.insert(list.begin(), w);
        else if (insert_after == HWND_BOTTOM || insert_after == HWND_NOTOPMOST)
            list.push_back(w);
        else
        {
            // Searched after w has been erased, because the erase shifts the list and would spoil
            // an earlier iterator. If insert_after is not a sibling, w goes to the back.
            auto it = std::find(list.begin(), list.end(), (window_record *)insert_after);
            list.insert(it == list.end() ? list.end() : it + 1, w);
        }
        return;
    }
    // The style bit is set first because insert_top_level reads it to decide between the topmost
    // block and the place behind it.
    if (insert_after == HWND_TOPMOST)
        w->ex_style |= WS_EX_TOPMOST;
    else if (insert_after == HWND_NOTOPMOST)
        w->ex_style &= ~WS_EX_TOPMOST;
    if (insert_after == HWND_BOTTOM)
        insert_top_level(w, false);
    else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST)
        raise_top_level(w);
    else
    {
        auto &list = globals().top_levels;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        auto it = std::find(list.begin(), list.end(), (window_record *)insert_after);
        // Places w directly behind the given window: C after A in [A, B, C] gives [A, C, B].
        // Windows that w owns are not moved along here.
        list.insert(it == list.end() ? list.end() : it + 1, w);
    }
}

} // namespace

// Applies the parts in order: z-order, rectangle, frame, visibility, activation. Each part can run
// handlers, so a window destroyed on the way ends the call with FALSE.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || w->destroying)
        return FALSE;
    // A window cannot be placed behind itself, so that request leaves the z-order alone.
    if (!(flags & SWP_NOZORDER) && insert_after != w)
    {
        move_in_z_order(w, insert_after);
        if (w->parent && is_effectively_visible(w))
            invalidate_window(w->parent, &w->rect, true, true);
        notify_backend_changed(w);
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE))
        OffsetRect(&r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE))
    {
        int width = std::max(0, cx), height = std::max(0, cy);
        // The limits are asked for only when the size really changes, so a plain move neither
        // sends WM_GETMINMAXINFO nor alters the size.
        if (width != r.right - r.left || height != r.bottom - r.top)
        {
            clamp_to_track_size(w, &width, &height);
            if (!is_live_window(w))
                return FALSE;
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    // With both flags set r is still w->rect, the iconic place, and must not be stored as the
    // normal rectangle. set_window_rect then sees no change and returns.
    if (w->minimized && (flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
    {
        // A minimized window keeps its iconic place; the rectangle becomes its restored one.
        w->normal_rect = r;
        w->restore_to_maximized = false;
    }
    else
        set_window_rect(w, r);
    if (!is_live_window(w))
        return FALSE;
    if (flags & SWP_FRAMECHANGED)
    {
        w->frame_pending = true;
        invalidate_window(w, nullptr, true, true);
        // Sent even if the outer size is the same, because a new frame changes the client area.
        send_size(w);
        if (!is_live_window(w))
            return FALSE;
        // A new style can change the sizing border and the track sizes the desktop holds.
        notify_backend_changed(w);
        if (!is_live_window(w))
            return FALSE;
    }
    // If both flags are given, showing wins. The minimized or maximized state is not touched.
    if (flags & SWP_SHOWWINDOW)
        set_visible(w, true);
    else if (flags & SWP_HIDEWINDOW)
        set_visible(w, false);
    if (!is_live_window(w))
        return FALSE;
    if (!(flags & SWP_NOACTIVATE) && !w->parent && is_effectively_visible(w) && !(w->ex_style & WS_EX_NOACTIVATE))
        activate_window(w, WA_ACTIVE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ClientToScreen(HWND hwnd, POINT *point)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !point)
        return FALSE;
    POINT o = get_client_origin_screen(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *point)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !point)
        return FALSE;
    POINT o = get_client_origin_screen(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null handle stands for the screen. All points shift by the difference of the two client
// origins: from an origin of (108, 81) to the screen, (10, 20) becomes (118, 101). The result
// packs dx into the low word and dy into the high word.
int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count)
{
    window_record *a = get_window(from);
    window_record *b = get_window(to);
    if ((from && !a) || (to && !b) || !points)
        return 0;
    POINT oa = a ? get_client_origin_screen(a) : POINT{0, 0};
    POINT ob = b ? get_client_origin_screen(b) : POINT{0, 0};
    int dx = oa.x - ob.x, dy = oa.y - ob.y;
    for (UINT i = 0; i < count; i++)
    {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(dx, dy);
}

namespace
{

// Returns the frontmost visible child under the point, going one level deep and testing against
// whole window rectangles, frames included.
window_record *child_at(window_record *w, POINT screen, bool skip_disabled)
{
    for (window_record *c : w->children)
    {
        if (!(c->style & WS_VISIBLE) || c->destroying)
            continue;
        POINT o = get_window_origin_screen(c);
        RECT r{o.x, o.y, o.x + (c->rect.right - c->rect.left), o.y + (c->rect.bottom - c->rect.top)};
        if (!PtInRect(&r, screen))
            continue;
        // A disabled child still covers the siblings behind it, so the search ends and the caller
        // keeps the parent as its hit.
        if (skip_disabled && (c->style & WS_DISABLED))
            return nullptr;
        return c;
    }
    return nullptr;
}

} // namespace

HWND WindowFromPoint(POINT point)
{
    for (window_record *t : globals().top_levels)
    {
        if (!(t->style & WS_VISIBLE) || t->minimized || t->destroying)
            continue;
        RECT r = t->rect;
        if (!PtInRect(&r, point))
            continue;
        window_record *w = t;
        // Goes down one level at a time until the point lies outside the client area, on a frame
        // or scroll bar, or until no child takes it. The last window reached is the answer.
        while (true)
        {
            RECT c{};
            POINT o = get_client_origin_screen(w);
            GetClientRect(w, &c);
            OffsetRect(&c, o.x, o.y);
            if (!PtInRect(&c, point))
                break;
            window_record *c2 = child_at(w, point, true);
            if (!c2)
                break;
            w = c2;
        }
        return w;
    }
    return nullptr;
}

// Looks one level deep and accepts disabled children, unlike WindowFromPoint. The point is in the
// parent's client coordinates; outside them the result is null, and between the children it is the
// parent.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    window_record *w = get_window(parent);
    if (!w)
        return nullptr;
    RECT c{};
    GetClientRect(w, &c);
    if (!PtInRect(&c, point))
        return nullptr;
    POINT screen = point;
    ClientToScreen(w, &screen);
    window_record *hit = child_at(w, screen, false);
    return hit ? hit : w;
}

// Placement: rcNormalPosition is in workspace coordinates (relative to the work area of the
// window's monitor), as the system keeps it.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *placement)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !placement)
        return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = w->minimized && w->restore_to_maximized ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    RECT r = w->normal_rect;
    // While a child is minimized or maximized, normal_rect is zero-based, so its right and bottom
    // serve as width and height here.
    if (w->parent)
        r = w->minimized || w->maximized ? RECT{w->rect.left, w->rect.top, w->rect.left + w->normal_rect.right,
                                                w->rect.top + w->normal_rect.bottom}
                                         : w->rect;
    else
    {
        monitor_record *m = get_monitor_of_rect(r);
        // Subtracts the offset of the work area within its monitor. With a bar 40 high at the top
        // of the monitor, a top of 140 is reported as 100, and SetWindowPlacement adds the 40
        // back.
        OffsetRect(&r, -(m->work.left - m->rect.left), -(m->work.top - m->rect.top));
    }
    placement->rcNormalPosition = r;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT *placement)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote || !placement || placement->length != sizeof(WINDOWPLACEMENT))
        return FALSE;
    RECT r = placement->rcNormalPosition;
    // A rectangle turned inside out becomes an empty one, so no negative size reaches the code
    // below.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    if (!w->parent)
    {
        monitor_record *m = get_monitor_of_rect(r);
        OffsetRect(&r, m->work.left - m->rect.left, m->work.top - m->rect.top);
    }
    // The current rectangle belongs to the minimized or maximized state, so the new one is only
    // stored for a later restore. The ShowWindow call below then decides whether it takes effect
    // at once.
    if (w->minimized || w->maximized)
    {
        w->normal_rect = r;
        if (w->parent)
            w->normal_rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    }
    else
        SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!is_live_window(w))
        return FALSE;
    switch (placement->showCmd)
    {
    case SW_HIDE: ShowWindow(w, SW_HIDE); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        ShowWindow(w, SW_SHOWMINIMIZED);
        // Set after ShowWindow, because minimize_window overwrites this flag from the state the
        // window was in.
        if (is_live_window(w))
            w->restore_to_maximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
        break;
    case SW_SHOWMAXIMIZED: ShowWindow(w, SW_SHOWMAXIMIZED); break;
    default: ShowWindow(w, SW_SHOWNORMAL); break;
    }
    return is_live_window(w) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Rectangle helpers

BOOL SetRect(RECT *rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT *rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(RECT *dst, const RECT *src)
{
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}

// Null counts as empty, and so does a rectangle whose edges are reversed.
BOOL IsRectEmpty(const RECT *rect)
{
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// The right and bottom edges lie outside: from 0 to 10, 9 is in and 10 is not. Neighbouring
// rectangles therefore do not both claim a point.
BOOL PtInRect(const RECT *rect, POINT p)
{
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL OffsetRect(RECT *rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(RECT *rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(RECT *dst, const RECT *a, const RECT *b)
{
    if (!dst || !a || !b)
        return FALSE;
    // Built in a local first, so dst may be the same rectangle as a or b, as in
    // get_visible_region. Rectangles that merely touch do not intersect.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
    {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(RECT *dst, const RECT *a, const RECT *b)
{
    if (!dst || !a || !b)
        return FALSE;
    // An empty rectangle adds nothing, wherever it lies; otherwise its coordinates would stretch
    // the result.
    if (IsRectEmpty(a))
    {
        *dst = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
        return !IsRectEmpty(dst);
    }
    if (IsRectEmpty(b))
    {
        *dst = *a;
        return TRUE;
    }
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL EqualRect(const RECT *a, const RECT *b)
{
    // Compares coordinates, so two empty rectangles at different places are not equal. Null equals
    // nothing, not even another null.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Computes number * numerator / denominator through a 64-bit product, which two 32-bit factors
// cannot overflow. A zero denominator or a result outside the int range gives -1, which can also
// be a genuine result.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    int64_t p = (int64_t)number * numerator;
    // Rounds half away from zero.
    int64_t d = denominator;
    // Works on magnitudes and puts the sign back, because integer division cuts towards zero. 7 *
    // 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives -4.
    int64_t q = (p >= 0) == (d > 0) ? (std::llabs(p) + std::llabs(d) / 2) / std::llabs(d)
                                    : -((std::llabs(p) + std::llabs(d) / 2) / std::llabs(d));
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return (int)q;
}

void reset_window_state()
{
    window_globals &g = globals();
    // The front is read anew each time, as destroying a window also removes those it owns and may
    // run handlers that change the list.
    while (!g.top_levels.empty())
    {
        window_record *t = g.top_levels.front();
        if (!DestroyWindow(t) && is_live_window(t))
        {
            g.top_levels.erase(g.top_levels.begin()); // being destroyed further up the stack
        }
    }
    // Classes go after the windows, because the windows point at them until they are freed.
    for (window_class_record *c : g.classes)
        delete c;
    g.classes.clear();
    g.focus = g.capture = g.active = nullptr;
    g.last_click_window = g.last_mouse_window = nullptr;
    g.last_click_button = -1;
    g.cursor = nullptr;
}
