// Monitors, DPI, system metrics and the non-client arithmetic.
#include <algorithm>
#include <climits>

#include "platform/win/win_internal.h"

namespace
{
// The monitors in order, the primary first. It starts with one of 1920 x 1080 whose work area
// leaves out the bottom 40 rows. An HMONITOR is the pointer to a record, so records are held by
// pointer and keep their address when the list grows.
std::vector<monitor_record *> &monitor_list()
{
    static auto *list = []
    {
        auto *l = new std::vector<monitor_record *>;
        l->push_back(new monitor_record{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96});
        return l;
    }();
    return *list;
}
} // namespace

std::vector<monitor_record *> &get_monitors()
{
    return monitor_list();
}

namespace
{

// Records of monitors that went away are kept for reuse: handles may still be held.
std::vector<monitor_record *> &spare_monitors()
{
    static auto *spare = new std::vector<monitor_record *>;
    return *spare;
}

} // namespace

// Grows or shrinks the list at its end. At least one record stays, even for a count of 0, because
// much of the code here reads l[0] without a check.
void set_monitor_count(size_t count)
{
    std::vector<monitor_record *> &l = monitor_list();
    while (l.size() > count && l.size() > 1)
    {
        spare_monitors().push_back(l.back());
        l.pop_back();
    }
    while (l.size() < count)
    {
        if (spare_monitors().empty())
            l.push_back(new monitor_record{});
        else
        {
            // Last parked, first reused: going from 3 to 1 parks the third and then the second, so
            // going back to 2 returns the second. It comes back with the rectangles and DPI it had
            // before.
            l.push_back(spare_monitors().back());
            spare_monitors().pop_back();
        }
    }
}

// Overwrites the first record in place instead of replacing it, so a handle to the primary monitor
// stays valid.
void reset_monitors()
{
    std::vector<monitor_record *> &l = monitor_list();
    set_monitor_count(1);
    *l[0] = monitor_record{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96};
}

namespace
{

// Squared gap between two rectangles, 0 on an axis where they overlap or touch. A rectangle
// starting at x 2000 beside a monitor ending at 1920 gives 80 * 80 = 6400. The subtraction is done
// in 64 bits so that far apart coordinates do not overflow.
int64_t distance_squared(const RECT &a, const RECT &b)
{
    int64_t dx = std::max<int64_t>({0, (int64_t)b.left - a.right, (int64_t)a.left - b.right});
    int64_t dy = std::max<int64_t>({0, (int64_t)b.top - a.bottom, (int64_t)a.top - b.bottom});
    return dx * dx + dy * dy;
}

// Picks the monitor that shares the largest area with r; the flags matter only if none overlaps. r
// must not be empty, since an empty rectangle intersects nothing.
monitor_record *monitor_from_rect(const RECT &r, DWORD flags)
{
    std::vector<monitor_record *> &l = monitor_list();
    monitor_record *best = nullptr;
    int64_t best_area = 0;
    for (monitor_record *m : l)
    {
        RECT i;
        if (IntersectRect(&i, &r, &m->rect))
        {
            int64_t area = (int64_t)(i.right - i.left) * (i.bottom - i.top);
            // With two monitors side by side, a window from x 1800 to 2100 has 120 columns on the
            // first and 180 on the second, so the second wins. On a tie the earlier monitor stays.
            if (area > best_area)
            {
                best_area = area;
                best = m;
            }
        }
    }
    if (best)
        return best;
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return l[0];
    // Any other flag value is treated as MONITOR_DEFAULTTONEAREST.
    int64_t best_distance = INT64_MAX;
    for (monitor_record *m : l)
    {
        int64_t d = distance_squared(r, m->rect);
        if (d < best_distance)
        {
            best_distance = d;
            best = m;
        }
    }
    return best;
}

} // namespace

// Widens an empty or inverted rectangle to one pixel, so that a bare position can still overlap a
// monitor. Rectangles off every monitor get the nearest one.
monitor_record *get_monitor_of_rect(const RECT &rect)
{
    RECT r = rect;
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    return monitor_from_rect(r, MONITOR_DEFAULTTONEAREST);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    window_record *w = get_window(hwnd);
    // Without a local window there is no position to go by, so the answer is the primary monitor,
    // unless the caller asked for null.
    if (!w || w->remote)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : monitor_list()[0];
    RECT r;
    GetWindowRect(hwnd, &r);
    window_record *top = get_top_level(w);
    // A minimized window is judged by where it will be restored. For a child this is the rectangle
    // of its top-level window.
    if (top->minimized)
        r = top->normal_rect;
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    return monitor_from_rect(r, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // Right and bottom edges are exclusive, so a single point becomes a rectangle of one pixel.
    return monitor_from_rect(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromRect(const RECT *rect, DWORD flags)
{
    if (!rect)
        return nullptr;
    RECT r = *rect;
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    return monitor_from_rect(r, flags);
}

namespace
{

// Compares addresses without reading through the handle, so a parked record or a stray value is
// simply not found.
bool is_monitor(HMONITOR m)
{
    for (monitor_record *x : monitor_list())
    {
        if (x == m)
            return true;
    }
    return false;
}

} // namespace

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO *info)
{
    // cbSize tells which of the two structures the caller passed; any other size is refused before
    // anything is written.
    if (!info || !is_monitor(monitor) ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)))
        return FALSE;
    info->rcMonitor = monitor->rect;
    info->rcWork = monitor->work;
    info->dwFlags = monitor == monitor_list()[0] ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW))
    {
        MONITORINFOEXW *ex = (MONITORINFOEXW *)info;
        std::u16string name = u"DISPLAY";
        size_t index = 0;
        while (monitor_list()[index] != monitor)
            index++;
        name += (char16_t)(u'1' + index % 9);
        // Zeroing all 32 characters first also leaves the name terminated. The monitor at index 1
        // is called DISPLAY2.
        std::fill(ex->szDevice, ex->szDevice + 32, 0);
        std::copy(name.begin(), name.end(), ex->szDevice);
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT *clip, MONITORENUMPROC proc, LPARAM lparam)
{
    if (!proc)
        return FALSE;
    // Works on a copy, so the callback may change the number of monitors without upsetting the
    // loop. Removed records are parked, not deleted, and the pointers in the copy stay usable.
    std::vector<monitor_record *> l = monitor_list();
    for (monitor_record *m : l)
    {
        RECT r = m->rect;
        // The callback gets the part of the monitor inside clip, and monitors outside it are
        // skipped.
        if (clip && !IntersectRect(&r, &r, clip))
            continue;
        if (!proc(m, nullptr, &r, lparam))
            break;
    }
    return TRUE;
}

// The kind of DPI asked for is ignored: each monitor has one value, used for both axes.
HRESULT GetDpiForMonitor(HMONITOR monitor, int, UINT *dpi_x, UINT *dpi_y)
{
    if (!is_monitor(monitor) || !dpi_x || !dpi_y)
        return E_INVALIDARG;
    *dpi_x = *dpi_y = monitor->dpi;
    return S_OK;
}

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context)
{
    // One setting per thread, as in Windows, starting out as per-monitor aware version 2.
    static thread_local DPI_AWARENESS_CONTEXT current = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    DPI_AWARENESS_CONTEXT old = current;
    intptr_t v = (intptr_t)context;
    // The predefined contexts are the handle values -1 to -5. Anything else, null included,
    // returns null and leaves the setting as it was.
    if (v > -1 || v < -5)
        return nullptr;
    current = context;
    return old;
}

BOOL EnableNonClientDpiScaling(HWND hwnd)
{
    return is_live_window(hwnd) ? TRUE : FALSE;
}

UINT GetDpiForWindow(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    // 0 stands for an unknown or remote window, so callers that scale by the result have to allow
    // for it.
    return w && !w->remote ? w->dpi : 0;
}

UINT GetDpiForSystem()
{
    return monitor_list()[0]->dpi;
}

namespace
{

// Scales a length given for 96 DPI. MulDiv rounds to nearest: 17 at 144 DPI is 25.5 and becomes
// 26.
int scale(int value, UINT dpi)
{
    return MulDiv(value, (int)dpi, 96);
}

} // namespace

// Sizes that follow the DPI are given for 96 and scaled; thin borders, edges and the double-click
// and drag distances stay fixed in pixels. A DPI of 0 counts as 96.
int GetSystemMetricsForDpi(int index, UINT dpi)
{
    if (dpi == 0)
        dpi = 96;
    switch (index)
    {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return scale(17, dpi);
    case SM_CYCAPTION: return scale(23, dpi);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return scale(3, dpi);
    case SM_CXFRAME:
    case SM_CYFRAME: return scale(4, dpi);
    case SM_CXPADDEDBORDER: return scale(4, dpi);
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return scale(32, dpi);
    case SM_CXSMICON:
    case SM_CYSMICON: return scale(16, dpi);
    case SM_CYMENU: return scale(20, dpi);
    case SM_CXSIZE:
    case SM_CYSIZE: return scale(23, dpi);
    case SM_CXMIN: return scale(136, dpi);
    case SM_CYMIN: return scale(39, dpi);
    case SM_CXMINTRACK: return scale(136, dpi);
    case SM_CYMINTRACK: return scale(39, dpi);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    }
    return GetSystemMetrics(index);
}

int GetSystemMetrics(int index)
{
    std::vector<monitor_record *> &l = monitor_list();
    monitor_record *p = l[0];
    switch (index)
    {
    case SM_CXSCREEN: return p->rect.right - p->rect.left;
    case SM_CYSCREEN: return p->rect.bottom - p->rect.top;
    case SM_CXFULLSCREEN: return p->work.right - p->work.left;
    // The work area less a caption: 1040 - 23 = 1017 on the default monitor.
    case SM_CYFULLSCREEN: return p->work.bottom - p->work.top - GetSystemMetricsForDpi(SM_CYCAPTION, p->dpi);
    // A maximized window reaches past the work area by its frame and padding on each side: 1920 +
    // 2 * 4 + 2 * 4 = 1936 at 96 DPI.
    case SM_CXMAXIMIZED:
        return p->work.right - p->work.left + 2 * GetSystemMetricsForDpi(SM_CXFRAME, p->dpi) +
               2 * GetSystemMetricsForDpi(SM_CXPADDEDBORDER, p->dpi);
    case SM_CYMAXIMIZED:
        return p->work.bottom - p->work.top + 2 * GetSystemMetricsForDpi(SM_CYFRAME, p->dpi) +
               2 * GetSystemMetricsForDpi(SM_CXPADDEDBORDER, p->dpi);
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN:
    {
        // The box around all monitors. With a second one of the same size to the left of the
        // primary, it starts at x -1920 and is 3840 wide.
        RECT u = l[0]->rect;
        for (monitor_record *m : l)
            UnionRect(&u, &u, &m->rect);
        if (index == SM_XVIRTUALSCREEN)
            return u.left;
        if (index == SM_YVIRTUALSCREEN)
            return u.top;
        return index == SM_CXVIRTUALSCREEN ? u.right - u.left : u.bottom - u.top;
    }
    case SM_CMONITORS: return (int)l.size();
    }
    if (index < 0 || index > 100)
        return 0;
    return GetSystemMetricsForDpi(index, p->dpi);
}

// Non-client widths: a sizing frame is 4 + 4 padded, a dialog frame 3, a thin border 1; the
// caption is 23 at 96 DPI; edges add 2 (client) or 1 (static).
RECT get_nc_insets(DWORD style, DWORD ex_style, BOOL menu, UINT dpi)
{
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        frame = GetSystemMetricsForDpi(SM_CXDLGFRAME, dpi);
    else if (style & WS_BORDER)
        frame = 1;
    int edge = 0;
    if (ex_style & WS_EX_CLIENTEDGE)
        edge += 2;
    if (ex_style & WS_EX_STATICEDGE)
        edge += 1;
    RECT r{frame + edge, frame + edge, frame + edge, frame + edge};
    // At 96 DPI a sizable window with a caption has 8 on three sides and 8 + 23 = 31 on top. Tool
    // windows get a lower caption of 17.
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += (ex_style & WS_EX_TOOLWINDOW) ? scale(17, dpi) : GetSystemMetricsForDpi(SM_CYCAPTION, dpi);
    if (menu)
        r.top += GetSystemMetricsForDpi(SM_CYMENU, dpi);
    return r;
}

// Turns a client rectangle into the window rectangle around it. A sizable captioned window at 96
// DPI turns 0, 0, 300, 200 into -8, -31, 308, 208, so callers take the size from the differences.
BOOL AdjustWindowRectExForDpi(RECT *rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi)
{
    if (!rect)
        return FALSE;
    RECT in = get_nc_insets(style, ex_style, menu, dpi ? dpi : 96);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

// Computes for 96 DPI whatever monitor the window is on; use AdjustWindowRectExForDpi for others.
BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD ex_style)
{
    return AdjustWindowRectExForDpi(rect, style, menu, ex_style, 96);
}

BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectExForDpi(rect, style, menu, 0, 96);
}

HINSTANCE GetModuleHandleW(LPCWSTR)
{
    // Only its address matters: it is unique, not null and the same for every module name, since
    // the argument is ignored.
    static int program;
    return (HINSTANCE)&program;
}
