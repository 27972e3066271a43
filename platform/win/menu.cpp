// Popup menus: the records behind HMENU, and the tracking loop that shows them as popup
// windows drawn by the layer itself.
#include <algorithm>
#include <memory>

#include "platform/win/win_internal.h"
#include "platform/win/win_menu.h"

// An item either opens a submenu or carries a command id, never both: make_item fills in one and
// leaves the other at its default.
struct menu_item_record
{
    UINT flags = 0;
    UINT id = 0;
    // Owned by the item in effect: destroying the menu, or deleting or replacing the item, frees
    // the submenu too. RemoveMenu alone leaves it alive.
    HMENU submenu = nullptr;
    // Holds the label, with '&' before the mnemonic letter, then optionally a tab and the shortcut
    // text.
    std::u16string text;
};

// An HMENU is a pointer to one of these. Positions in the menu functions are indexes into items,
// so inserting or removing an item shifts those after it.
struct menu_record
{
    std::vector<menu_item_record> items;
};

namespace
{
// Every live menu is listed here, which is how a handle is checked before use. The set is never
// freed, so it outlasts static destruction at exit.
std::unordered_set<menu_record *> &live_menus()
{
    static std::unordered_set<menu_record *> *s = new std::unordered_set<menu_record *>;
    return *s;
}

// The lookup compares the pointer without following it, so a destroyed handle gives null. An
// address that has been reused by a newer menu would pass.
menu_record *get_menu(HMENU menu)
{
    return menu && live_menus().count(menu) ? menu : nullptr;
}

// True when target can be reached from menu through submenus (or is menu itself).
bool reaches_menu(menu_record *menu, menu_record *target, int depth = 0)
{
    if (menu == target)
        return true;
    if (depth > 64)
        return true; // deeper than any real menu: treat as a cycle
    for (const menu_item_record &it : menu->items)
    {
        // Submenus that have been destroyed on their own are skipped, since their handle may still
        // sit in the item.
        if (it.submenu && get_menu(it.submenu) && reaches_menu(it.submenu, target, depth + 1))
            return true;
    }
    return false;
}

void destroy_menu_tree(menu_record *menu)
{
    // The menu leaves the set before its submenus are visited. A menu met a second time is
    // therefore not in the set any more and is neither walked nor deleted again.
    if (!live_menus().erase(menu))
        return;
    for (menu_item_record &it : menu->items)
    {
        if (it.submenu)
            destroy_menu_tree(it.submenu);
    }
    delete menu;
}

// Finds an item by position or (searching submenus, depth first) by command.
bool find_item(menu_record *menu, UINT item, UINT flags, menu_record **owner, size_t *index, int depth = 0)
{
    if (!menu || depth > 64)
        return false;
    // A position refers to this menu alone; submenus are searched only when looking by command.
    if (flags & MF_BYPOSITION)
    {
        if (item >= menu->items.size())
            return false;
        *owner = menu;
        *index = item;
        return true;
    }
    for (size_t i = 0; i < menu->items.size(); i++)
    {
        menu_item_record &it = menu->items[i];
        // An item with a submenu never matches by itself, as it has no command id. The search goes
        // into its menu instead, and get_menu turns a dead one into null, which ends that branch.
        if (it.submenu)
        {
            if (find_item(get_menu(it.submenu), item, flags, owner, index, depth + 1))
                return true;
        }
        else if (!(it.flags & MF_SEPARATOR) && it.id == item)
        {
            *owner = menu;
            *index = i;
            return true;
        }
    }
    return false;
}

// Fills an item from the arguments of AppendMenuW and friends; false when they are unusable.
bool make_item(menu_record *menu, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text, menu_item_record *out)
{
    if (flags & MF_OWNERDRAW)
        return false; // the program draws no menu items itself
    // The item is built in a local, so *out stays untouched when the arguments are refused.
    menu_item_record it;
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBREAK |
                        MF_MENUBARBREAK | MF_DEFAULT);
    if (flags & MF_POPUP)
    {
        menu_record *sub = get_menu((HMENU)id_or_submenu);
        // Refuses a submenu that already leads back to the menu receiving it. Such a loop would
        // make the recursive walks over submenus go round.
        if (!sub || reaches_menu(sub, menu))
            return false;
        it.submenu = sub;
    }
    else
        it.id = (UINT)id_or_submenu;
    if (!(flags & MF_SEPARATOR) && text)
        it.text = text;
    *out = it;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Building

HMENU CreatePopupMenu()
{
    menu_record *m = new menu_record;
    // Only a menu entered here is accepted by the other functions.
    live_menus().insert(m);
    return m;
}

BOOL IsMenu(HMENU menu)
{
    return get_menu(menu) != nullptr;
}

// Frees the submenus as well. An item of another menu that still names this one keeps the old
// handle, which get_menu filters out wherever it is used.
BOOL DestroyMenu(HMENU menu)
{
    menu_record *m = get_menu(menu);
    if (!m)
        return FALSE;
    destroy_menu_tree(m);
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text)
{
    menu_record *m = get_menu(menu);
    menu_item_record it;
    // The menu is tested first because make_item compares it with the submenu to find cycles.
    if (!m || !make_item(m, flags, id_or_submenu, text, &it))
        return FALSE;
    m->items.push_back(std::move(it));
    return TRUE;
}

// The new item goes in front of the one found. When looking by command that item may sit in a
// nested submenu, and the insertion then happens there and not in the menu passed in.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text)
{
    menu_record *m = get_menu(menu);
    if (!m)
        return FALSE;
    menu_record *owner = m;
    size_t index = m->items.size();
    if (flags & MF_BYPOSITION)
        index = std::min((size_t)position, m->items.size()); // (UINT)-1 appends
    else if (!find_item(m, position, flags, &owner, &index))
        return FALSE;
    menu_item_record it;
    // The loop check must use owner, the menu that will really hold the item.
    if (!make_item(owner, flags & ~MF_BYPOSITION, id_or_submenu, text, &it))
        return FALSE;
    owner->items.insert(owner->items.begin() + (ptrdiff_t)index, std::move(it));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_submenu, LPCWSTR text)
{
    menu_record *owner;
    size_t index;
    // On failure owner and index are not set, so they may be used only after find_item has
    // returned true.
    if (!find_item(get_menu(menu), position, flags, &owner, &index))
        return FALSE;
    menu_item_record it;
    if (!make_item(owner, flags & ~MF_BYPOSITION, id_or_submenu, text, &it))
        return FALSE;
    // A submenu that the item no longer opens is freed with it.
    HMENU old = owner->items[index].submenu;
    owner->items[index] = std::move(it);
    // An item modified to keep the same submenu must not free it. The get_menu test skips one that
    // was already destroyed separately.
    if (old && old != owner->items[index].submenu && get_menu(old))
        destroy_menu_tree(old);
    return TRUE;
}

namespace
{

// Shared by DeleteMenu and RemoveMenu, which differ only in whether the submenu is freed with its
// item.
BOOL take_item_out(HMENU menu, UINT position, UINT flags, bool destroy)
{
    menu_record *owner;
    size_t index;
    if (!find_item(get_menu(menu), position, flags, &owner, &index))
        return FALSE;
    // Read before the erase, which destroys the item record or moves the next one into its place.
    HMENU sub = owner->items[index].submenu;
    owner->items.erase(owner->items.begin() + (ptrdiff_t)index);
    if (destroy && sub && get_menu(sub))
        destroy_menu_tree(sub);
    return TRUE;
}

} // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    return take_item_out(menu, position, flags, true);
}

// The submenu stays alive without a parent, so it can be attached elsewhere or must be destroyed
// by the caller.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    return take_item_out(menu, position, flags, false);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    menu_record *owner;
    size_t index;
    if (!find_item(get_menu(menu), item, flags, &owner, &index))
        return (DWORD)-1;
    UINT &f = owner->items[index].flags;
    DWORD old = f & MF_CHECKED;
    // The old bit is cleared before the new one goes in, so passing flags without MF_CHECKED
    // unchecks the item. Other bits in flags, such as MF_BYPOSITION, are masked off.
    f = (f & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    menu_record *owner;
    size_t index;
    if (!find_item(get_menu(menu), item, flags, &owner, &index))
        return (UINT)-1;
    UINT &f = owner->items[index].flags;
    UINT old = f & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together: flags with neither of them enables the item. The former
    // pair is returned, or -1 when no item was found.
    f = (f & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

int GetMenuItemCount(HMENU menu)
{
    menu_record *m = get_menu(menu);
    return m ? (int)m->items.size() : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    menu_record *m = get_menu(menu);
    // An item that opens a submenu has no command, so it answers -1 just like a bad position.
    if (!m || position < 0 || (size_t)position >= m->items.size() || m->items[position].submenu)
        return (UINT)-1;
    return m->items[position].id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    menu_record *m = get_menu(menu);
    if (!m || position < 0 || (size_t)position >= m->items.size())
        return nullptr;
    // Passes the handle through get_menu, so a submenu destroyed on its own reads as null.
    return get_menu(m->items[position].submenu);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    menu_record *owner;
    size_t index;
    if (!find_item(get_menu(menu), item, flags, &owner, &index))
        return (UINT)-1;
    const menu_item_record &it = owner->items[index];
    UINT state = it.flags & 0xFFFF;
    // For a submenu the high byte holds its item count, capped at 255 to fit. A plain popup item
    // (0x10) with three entries gives 0x0310.
    if (menu_record *sub = get_menu(it.submenu))
        state = (state & 0xFF) | ((UINT)std::min<size_t>(sub->items.size(), 255) << 8);
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max_count, UINT flags)
{
    menu_record *owner;
    size_t index;
    if (!find_item(get_menu(menu), item, flags, &owner, &index))
        return 0;
    const std::u16string &t = owner->items[index].text;
    // Without a usable buffer the full length is returned, not counting the terminator, so a
    // caller can size its buffer first.
    if (!buffer || max_count <= 0)
        return (int)t.size();
    // One place is kept for the terminator: "Save" with a max_count of 3 gives "Sa" and returns 2.
    int n = std::min((int)t.size(), max_count - 1);
    std::copy(t.begin(), t.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Tracking

namespace
{
const char16_t menu_class_name[] = u"lumora menu";

const COLORREF menu_background = RGB(0xF9, 0xF9, 0xF9);
const COLORREF menu_border = RGB(0xA0, 0xA0, 0xA0);
const COLORREF menu_text = RGB(0x1A, 0x1A, 0x1A);
const COLORREF menu_grey_text = RGB(0x9A, 0x9A, 0x9A);
const COLORREF menu_highlight = RGB(0xCC, 0xE4, 0xF7);
const COLORREF menu_highlight_border = RGB(0x99, 0xC9, 0xEF);
const COLORREF menu_separator = RGB(0xD9, 0xD9, 0xD9);

// Sizes in pixels, already scaled for the monitor on which the level opens.
struct menu_metrics
{
    int border, pad, item_height, separator_height, gutter, shortcut_gap, arrow_area, right_pad;
};

menu_metrics metrics_for(UINT dpi, int text_height)
{
    // Scales a size given for 96 dpi, never below one pixel so that thin lines do not vanish. At
    // 144 dpi, 22 becomes 33.
    auto s = [dpi](int v) { return std::max(1, MulDiv(v, (int)dpi, 96)); };
    menu_metrics m;
    m.border = s(1);
    m.pad = s(3);
    // Rows grow with the font but never fall below the scaled minimum of 22.
    m.item_height = std::max(text_height + s(8), s(22));
    m.separator_height = s(7);
    m.gutter = s(28);
    m.shortcut_gap = s(32);
    m.arrow_area = s(22);
    m.right_pad = s(6);
    return m;
}

// One open popup window. Its items are a copy whose indexes match rects, so painting and hit
// testing stay consistent even if the program changes the menu while it is shown.
struct menu_level
{
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::vector<menu_item_record> items; // as they were when the level opened
    std::vector<RECT> rects;             // client coordinates
    // The highlighted item, or -1 for none.
    int hot = -1;
    int open_item = -1; // item whose submenu is the next level
    // Owned by the level but not freed by a destructor: each path that drops a level has to delete
    // it.
    HFONT font = nullptr;
    UINT dpi = 96;
    menu_metrics metrics{};
};

// State of one menu session. levels[0] is the menu asked for and each later level is the submenu
// opened from the one before; handlers set done, and the loop in run_tracking then ends.
struct menu_tracking
{
    std::vector<std::unique_ptr<menu_level>> levels;
    HWND owner = nullptr;
    UINT flags = 0;
    bool done = false;
    bool chosen = false;
    UINT id = 0;
};

// Points to a local of run_tracking and is non-null only while that runs. It bars a second session
// and lets the window procedure, EndMenu and GetMenuItemRect find the open levels.
menu_tracking *active_tracking = nullptr;

bool is_selectable(const menu_item_record &it)
{
    return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

// Null for a window that is still being created or already being closed, because such a window is
// not in the list. menu_window_proc then falls back to default handling.
menu_level *level_of_window(HWND hwnd)
{
    if (!active_tracking)
        return nullptr;
    for (auto &l : active_tracking->levels)
    {
        if (l->window == hwnd)
            return l.get();
    }
    return nullptr;
}

void split_label(const std::u16string &text, std::u16string *label, std::u16string *shortcut)
{
    // "Open\tCtrl+O" splits into "Open" and "Ctrl+O". Without a tab, find gives npos and the whole
    // text becomes the label.
    size_t tab = text.find(u'\t');
    *label = text.substr(0, tab);
    *shortcut = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

void draw_check(HDC dc, const RECT &r, const menu_level &l, COLORREF color)
{
    // Centres the mark in the gutter left of the text: half of the left edge plus the left edge
    // plus the gutter width.
    int cx = (r.left + r.left + l.metrics.gutter) / 2, cy = (r.top + r.bottom) / 2;
    int u = std::max(1, MulDiv(1, (int)l.dpi, 96));
    HPEN pen = CreatePen(PS_SOLID, std::max(2, MulDiv(2, (int)l.dpi, 96)), color);
    HGDIOBJ old = SelectObject(dc, pen);
    POINT pts[3] = {{cx - 4 * u, cy}, {cx - 1 * u, cy + 3 * u}, {cx + 5 * u, cy - 4 * u}};
    Polyline(dc, pts, 3);
    // The old pen goes back first, since a pen still selected into a device context should not be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void draw_arrow(HDC dc, const RECT &r, const menu_level &l, COLORREF color)
{
    int u = std::max(1, MulDiv(1, (int)l.dpi, 96));
    // Centres the arrow in the strip at the right edge that the text rectangle in paint_level
    // leaves free.
    int cx = r.right - l.metrics.arrow_area / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    POINT pts[3] = {{cx - 2 * u, cy - 4 * u}, {cx + 2 * u, cy}, {cx - 2 * u, cy + 4 * u}};
    Polygon(dc, pts, 3);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void fill(HDC dc, const RECT &r, COLORREF color)
{
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void paint_level(HWND hwnd, menu_level &l)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT cr;
    GetClientRect(hwnd, &cr);
    // The whole client area is painted each time, because the window procedure suppresses
    // background erasing.
    fill(dc, cr, menu_background);
    HBRUSH border = CreateSolidBrush(menu_border);
    FrameRect(dc, &cr, border);
    DeleteObject(border);
    HGDIOBJ old_font = SelectObject(dc, l.font);
    SetBkMode(dc, TRANSPARENT);
    const menu_metrics &m = l.metrics;
    for (size_t i = 0; i < l.items.size(); i++)
    {
        const menu_item_record &it = l.items[i];
        RECT r = l.rects[i];
        if (it.flags & MF_SEPARATOR)
        {
            int y = (r.top + r.bottom) / 2;
            fill(dc, RECT{r.left + m.gutter, y, r.right - m.right_pad, y + std::max(1, m.border)}, menu_separator);
            continue;
        }
        bool enabled = is_selectable(it);
        // The item whose submenu is open stays highlighted along with the hot one, so the path to
        // the deepest level remains visible.
        if ((int)i == l.hot || (int)i == l.open_item)
        {
            RECT h = r;
            InflateRect(&h, -m.pad, 0);
            // Two nested fills make a framed box: the outer colour shows only as the border left
            // around the inner one.
            fill(dc, h, menu_highlight_border);
            InflateRect(&h, -m.border, -m.border);
            fill(dc, h, menu_highlight);
        }
        COLORREF color = enabled ? menu_text : menu_grey_text;
        SetTextColor(dc, color);
        if (it.flags & MF_CHECKED)
            draw_check(dc, r, l, color);
        std::u16string label, shortcut;
        split_label(it.text, &label, &shortcut);
        // Label and shortcut share this rectangle, one aligned left and the other right. They do
        // not collide because layout_level reserved the gap between them.
        RECT tr{r.left + m.gutter, r.top, r.right - m.arrow_area, r.bottom};
        DrawTextW(dc, label.c_str(), (int)label.size(), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        // DT_NOPREFIX keeps an '&' in the shortcut as a plain character, while in the label it
        // underlines the mnemonic.
        if (!shortcut.empty())
            DrawTextW(dc, shortcut.c_str(), (int)shortcut.size(), &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        if (it.submenu)
            draw_arrow(dc, r, l, color);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

LRESULT menu_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_PAINT:
        if (menu_level *l = level_of_window(hwnd))
        {
            paint_level(hwnd, *l);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;    // painting covers the whole window
    case WM_MOUSEACTIVATE: return 3; // no activation
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void ensure_menu_class()
{
    WNDCLASSEXW wc{};
    // The class is registered once; later sessions find it here and leave.
    if (GetClassInfoExW(nullptr, menu_class_name, &wc))
        return;
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_DROPSHADOW;
    wc.lpfnWndProc = menu_window_proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = menu_class_name;
    RegisterClassExW(&wc);
}

// Gives 96, the unscaled value, when the monitor cannot be asked.
UINT dpi_at(POINT pt)
{
    UINT dx = 96, dy = 96;
    if (FAILED(GetDpiForMonitor(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dx, &dy)))
        return 96;
    return dx;
}

RECT work_area_at(POINT pt)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // Takes the nearest monitor, so a point outside all of them still gets a usable work area.
    GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// Measures the items; returns the window size.
SIZE layout_level(menu_level &l)
{
    // The popup window does not exist yet, so the text is measured on the screen's device context
    // with the level's own font.
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, l.font);
    TEXTMETRICW tm{};
    GetTextMetricsW(screen, &tm);
    l.metrics = metrics_for(l.dpi, tm.tmHeight);
    const menu_metrics &m = l.metrics;
    int label_w = 0, shortcut_w = 0;
    for (const menu_item_record &it : l.items)
    {
        if (it.flags & MF_SEPARATOR)
            continue;
        std::u16string label, shortcut;
        split_label(it.text, &label, &shortcut);
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT only measures. It treats '&' as the painting does, so the width leaves out
        // the prefix sign.
        DrawTextW(screen, label.c_str(), (int)label.size(), &r, DT_SINGLELINE | DT_CALCRECT);
        label_w = std::max(label_w, (int)(r.right - r.left));
        if (!shortcut.empty())
        {
            SIZE sz{};
            GetTextExtentPoint32W(screen, shortcut.c_str(), (int)shortcut.size(), &sz);
            shortcut_w = std::max(shortcut_w, (int)sz.cx);
        }
    }
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // At 96 dpi a widest label of 80 and a widest shortcut of 40 give 28 + 80 + 32 + 40 + 22 =
    // 202, and a window width of 210. Without any shortcut the gap is left out as well.
    int inner = m.gutter + label_w + (shortcut_w ? m.shortcut_gap + shortcut_w : 0) + m.arrow_area;
    int width = std::max(inner + 2 * m.border + 2 * m.pad, MulDiv(120, (int)l.dpi, 96));
    int y = m.border + m.pad;
    l.rects.clear();
    for (const menu_item_record &it : l.items)
    {
        int h = (it.flags & MF_SEPARATOR) ? m.separator_height : m.item_height;
        // The rows touch each other and exactly one is made per item, separators included, so an
        // index is valid in both lists.
        l.rects.push_back(RECT{m.border, y, width - m.border, y + h});
        y += h;
    }
    // Three plain rows of 22 pixels run from 4 to 70, and the lower pad and border bring the
    // height to 74.
    return SIZE{width, y + m.pad + m.border};
}

// Places a w x h menu: the preferred corner first, flipped to the other side where it would
// leave the work area, and finally clamped into it.
POINT place_menu(int x, int y, int w, int h, UINT flags, const RECT &work, int flip_x)
{
    if (flags & TPM_RIGHTALIGN)
        x -= w;
    else if (flags & TPM_CENTERALIGN)
        x -= w / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= h;
    else if (flags & TPM_VCENTERALIGN)
        y -= h / 2;
    // With flip_x 300 and a width of 200 the menu moves to x 100, so its right edge meets flip_x.
    if (x + w > work.right)
        x = flip_x - w;
    if (y + h > work.bottom && !(flags & (TPM_BOTTOMALIGN | TPM_VCENTERALIGN)))
        y -= h;
    // The lower bound is applied last: a menu larger than the work area keeps its left and top
    // edges visible and runs off on the other side.
    x = std::max((int)work.left, std::min(x, (int)work.right - w));
    y = std::max((int)work.top, std::min(y, (int)work.bottom - h));
    return POINT{x, y};
}

// Opens a level for menu at the screen point; for a submenu, parent_left is the left edge of
// the parent menu (the side it flips to).
bool open_level(menu_tracking &t, HMENU menu, int x, int y, UINT align, int flip_x)
{
    menu_record *m = get_menu(menu);
    if (!m)
        return false;
    auto l = std::make_unique<menu_level>();
    l->menu = menu;
    // Copied now, after the owner has had WM_INITMENUPOPUP, so changes it made there are included.
    l->items = m->items;
    POINT at{x, y};
    l->dpi = dpi_at(at);
    // A negative height asks for the character height. Nine points at 96 dpi come to 12 pixels.
    l->font = CreateFontW(-MulDiv(9, (int)l->dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                          DEFAULT_QUALITY, 0, u"Segoe UI");
    SIZE size = layout_level(*l);
    POINT p = place_menu(x, y, size.cx, size.cy, align, work_area_at(at), flip_x);
    // Each popup is owned by the one before it, and the first by the program's window, which keeps
    // a submenu above its parent.
    HWND owner = t.levels.empty() ? t.owner : t.levels.back()->window;
    l->window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, menu_class_name, u"", WS_POPUP,
                                p.x, p.y, size.cx, size.cy, owner, nullptr, nullptr, nullptr);
    if (!l->window)
    {
        DeleteObject(l->font);
        return false;
    }
    // The window handle is saved because l is empty once it has been moved into the list.
    HWND w = l->window;
    // The level has to be in the list before the window is shown, or its first WM_PAINT would find
    // no level to draw.
    t.levels.push_back(std::move(l));
    ShowWindow(w, SW_SHOWNOACTIVATE);
    return true;
}

// Closes from the deepest level until keep levels remain; keep 0 closes them all.
void close_levels_after(menu_tracking &t, size_t keep)
{
    while (t.levels.size() > keep)
    {
        std::unique_ptr<menu_level> l = std::move(t.levels.back());
        // The level leaves the list before its window is destroyed, so messages sent during the
        // destruction no longer find it.
        t.levels.pop_back();
        if (GetCapture() == l->window)
            ReleaseCapture();
        if (IsWindow(l->window))
            DestroyWindow(l->window);
        DeleteObject(l->font);
        if (!t.levels.empty())
        {
            // The parent has just lost its submenu and is repainted without the open-item
            // highlight.
            t.levels.back()->open_item = -1;
            InvalidateRect(t.levels.back()->window, nullptr, FALSE);
        }
    }
}

void set_hot(menu_level &l, int hot)
{
    // Skipping the unchanged case avoids a repaint for every mouse move within one item.
    if (l.hot == hot)
        return;
    l.hot = hot;
    InvalidateRect(l.window, nullptr, FALSE);
}

int first_selectable(const menu_level &l, int from, int step)
{
    int n = (int)l.items.size();
    for (int k = 0; k < n; k++)
    {
        // The double remainder wraps in both directions. With 5 items, from -1 gives 4 and from 5
        // gives 0. Each item is tried once, so a menu with nothing selectable, or no items at all,
        // ends with -1.
        int i = ((from + step * k) % n + n) % n;
        if (is_selectable(l.items[i]))
            return i;
    }
    return -1;
}

// Opens the submenu of item i of level index li (closing deeper levels first).
void open_submenu(menu_tracking &t, size_t li, int i, bool by_key)
{
    menu_level *l = t.levels[li].get();
    // The submenu is already showing, so it is kept; a keyboard request only moves the highlight
    // into it.
    if (l->open_item == i && t.levels.size() > li + 1)
    {
        if (by_key)
            set_hot(*t.levels[li + 1], first_selectable(*t.levels[li + 1], 0, 1));
        return;
    }
    close_levels_after(t, li + 1);
    HMENU sub = l->items[i].submenu;
    if (!(t.flags & TPM_NONOTIFY))
    {
        // The owner may fill in or change the submenu now, before open_level copies its items.
        SendMessageW(t.owner, WM_INITMENUPOPUP, (WPARAM)sub, MAKELPARAM(i, FALSE));
        // The handler may have ended the session or closed levels, so the state is checked again
        // before the level pointer is fetched anew.
        if (!active_tracking || t.done || t.levels.size() <= li)
            return;
        l = t.levels[li].get();
    }
    RECT wr;
    GetWindowRect(l->window, &wr);
    const RECT &ir = l->rects[i];
    int overlap = l->metrics.pad;
    // The submenu overlaps its parent by the pad and is raised by pad and border, which puts its
    // first row level with the item that opened it. The last argument is the mirrored position on
    // the parent's left side.
    if (!open_level(t, sub, wr.left + ir.right - overlap, wr.top + ir.top - l->metrics.pad - l->metrics.border,
                    TPM_LEFTALIGN, wr.left + overlap))
        return;
    l = t.levels[li].get();
    l->open_item = i;
    set_hot(*l, i);
    InvalidateRect(l->window, nullptr, FALSE);
    if (by_key)
        set_hot(*t.levels.back(), first_selectable(*t.levels.back(), 0, 1));
}

void choose(menu_tracking &t, size_t li, int i, bool by_key)
{
    const menu_item_record &it = t.levels[li]->items[i];
    // A greyed item or a separator does nothing and leaves the menu open.
    if (!is_selectable(it))
        return;
    if (it.submenu)
    {
        open_submenu(t, li, i, by_key);
        return;
    }
    // The choice is only recorded here. The loop ends and the windows close before
    // TrackPopupMenuEx reports the command.
    t.chosen = true;
    t.id = it.id;
    t.done = true;
}

// The level and item under a screen point; false when the point is over no menu.
bool hit_test_menus(menu_tracking &t, POINT pt, size_t *li, int *item)
{
    // The deepest level is tested first because submenus lie over the edge of their parents. The
    // decrement inside the condition lets the unsigned counter stop at 0.
    for (size_t k = t.levels.size(); k-- > 0;)
    {
        menu_level &l = *t.levels[k];
        RECT wr;
        GetWindowRect(l.window, &wr);
        if (!PtInRect(&wr, pt))
            continue;
        *li = k;
        *item = -1;
        // The popup has no system frame, so window and client coordinates start at the same
        // corner. A point on the border or pad hits the level but leaves the item at -1.
        POINT c{pt.x - wr.left, pt.y - wr.top};
        for (size_t i = 0; i < l.rects.size(); i++)
        {
            if (PtInRect(&l.rects[i], c))
                *item = (int)i;
        }
        return true;
    }
    return false;
}

// Only ASCII letters are folded; other characters must match exactly.
char16_t fold(char16_t c)
{
    return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c;
}

char16_t mnemonic_of(const std::u16string &text)
{
    for (size_t i = 0; i + 1 < text.size(); i++)
    {
        if (text[i] == u'\t')
            break;
        if (text[i] == u'&')
        {
            // A doubled '&&' is a literal sign and is skipped as a pair: "R&&D &Plan" gives 'P'.
            // The search ends at the tab, so the shortcut text never supplies a mnemonic.
            if (text[i + 1] != u'&')
                return fold(text[i + 1]);
            i++;
        }
    }
    return 0;
}

void handle_mnemonic(menu_tracking &t, char16_t ch)
{
    // Only the deepest open level listens to letters; the list is never empty while the loop runs.
    size_t li = t.levels.size() - 1;
    menu_level &l = *t.levels[li];
    ch = fold(ch);
    std::vector<int> matches;
    for (size_t i = 0; i < l.items.size(); i++)
    {
        if (is_selectable(l.items[i]) && mnemonic_of(l.items[i].text) == ch)
            matches.push_back((int)i);
    }
    if (matches.empty())
    {
        MessageBeep(0);
        return;
    }
    if (matches.size() == 1)
    {
        // A letter that fits one item alone picks it at once, opening its submenu or ending the
        // session.
        set_hot(l, matches[0]);
        choose(t, li, matches[0], true);
        return;
    }
    // Several items share the letter: each press moves to the next of them.
    int next = matches[0];
    // With matches 1 and 4, a highlight on 1 moves to 4, and from 4 the search finds nothing
    // further and falls back to 1.
    for (int m : matches)
    {
        if (m > l.hot)
        {
            next = m;
            break;
        }
    }
    set_hot(l, next);
}

void handle_key(menu_tracking &t, int vk)
{
    size_t li = t.levels.size() - 1;
    menu_level &l = *t.levels[li];
    switch (vk)
    {
    // With nothing highlighted the search starts at the first item; past the last one
    // first_selectable wraps round.
    case VK_DOWN: set_hot(l, first_selectable(l, l.hot < 0 ? 0 : l.hot + 1, 1)); return;
    case VK_UP: set_hot(l, first_selectable(l, l.hot < 0 ? (int)l.items.size() - 1 : l.hot - 1, -1)); return;
    case VK_HOME: set_hot(l, first_selectable(l, 0, 1)); return;
    case VK_END: set_hot(l, first_selectable(l, (int)l.items.size() - 1, -1)); return;
    case VK_RIGHT:
        if (l.hot >= 0 && l.items[l.hot].submenu && is_selectable(l.items[l.hot]))
            open_submenu(t, li, l.hot, true);
        return;
    case VK_LEFT:
        // Closes just the deepest level, so Left, like Escape, goes back one step. On the first
        // level Left does nothing, whereas Escape ends the session.
        if (li > 0)
            close_levels_after(t, li);
        return;
    case VK_ESCAPE:
        if (li > 0)
            close_levels_after(t, li);
        else
            t.done = true;
        return;
    case VK_RETURN:
    case VK_SPACE:
        if (l.hot >= 0)
            choose(t, li, l.hot, true);
        return;
    // Alt or F10 dismisses the menu from any depth.
    case VK_MENU:
    case VK_F10: t.done = true; return;
    }
    // Key codes for letters and digits equal their ASCII characters. The tracking loop does not
    // translate these presses, so they do not come a second time as WM_CHAR.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        handle_mnemonic(t, (char16_t)vk);
}

void handle_mouse(menu_tracking &t, const MSG &msg)
{
    size_t li = 0;
    int item = -1;
    bool over = hit_test_menus(t, msg.pt, &li, &item);
    switch (msg.message)
    {
    case WM_MOUSEMOVE:
    {
        if (!over)
        {
            // Off the menus the highlight stays only on an item whose submenu is open.
            menu_level &d = *t.levels.back();
            set_hot(d, d.open_item);
            return;
        }
        menu_level &l = *t.levels[li];
        // The pointer is on the border or pad: the highlight and any submenu stay as they are.
        if (item < 0)
            return;
        // Back on the item whose submenu is open: that submenu, level li + 1, is kept and only
        // deeper ones are closed.
        if (item == l.open_item)
        {
            close_levels_after(t, li + 2);
            return;
        }
        set_hot(l, item);
        const menu_item_record &it = l.items[item];
        if (it.submenu && is_selectable(it))
            open_submenu(t, li, item, false);
        else
            close_levels_after(t, li + 1);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (!over)
        {
            t.done = true; // a click elsewhere dismisses the menu and is not passed on
            return;
        }
        if (item >= 0)
        {
            set_hot(*t.levels[li], item);
            const menu_item_record &it = t.levels[li]->items[item];
            // A submenu opens on the press; a plain item waits for the release, so the user can
            // still slide off it.
            if (it.submenu && is_selectable(it))
                open_submenu(t, li, item, false);
        }
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // The right button picks items only when the caller asked for it.
        if (msg.message == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON))
            return;
        if (over && item >= 0)
            choose(t, li, item, false);
        return;
    }
}

bool is_mouse_message(UINT m)
{
    // The second range covers the mouse messages for window frames, which the loop converts before
    // handling them.
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCRBUTTONUP);
}

// Runs one menu session to its end and returns the chosen command id, or 0 when it was dismissed,
// could not open, or another session is already active.
UINT run_tracking(HMENU menu, UINT flags, int x, int y, HWND owner)
{
    if (active_tracking || !get_menu(menu) || !IsWindow(owner))
        return 0;
    ensure_menu_class();
    menu_tracking t;
    t.owner = owner;
    t.flags = flags;
    // Set before the first message goes to the owner, so that EndMenu already works from within
    // its handlers.
    active_tracking = &t;
    bool notify = !(flags & TPM_NONOTIFY);
    if (notify)
    {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENUPOPUP, (WPARAM)menu, 0);
    }
    // The two handlers may have ended the session, destroyed the menu or the owner, or left the
    // menu empty, so everything is checked again after them.
    if (!t.done && get_menu(menu) && IsWindow(owner) && !get_menu(menu)->items.empty() &&
        open_level(t, menu, x, y, flags, x))
    {
        HWND top = t.levels[0]->window;
        // The first popup holds the capture for the whole session, so clicks elsewhere arrive in
        // this loop and can dismiss the menu.
        SetCapture(top);
        while (!t.done)
        {
            MSG msg;
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1)
                break;
            if (!got)
            {
                PostQuitMessage((int)msg.wParam); // the outer loop still has to see it
                break;
            }
            if (is_mouse_message(msg.message))
            {
                // The frame messages lie in the same order as the client ones, so a constant
                // offset converts them: 0xA1 becomes 0x201.
                MSG screen_msg = msg;
                // Moves and clicks are placed by their screen point: the capture decides nothing.
                if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCRBUTTONUP)
                    screen_msg.message = msg.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
                handle_mouse(t, screen_msg);
            }
            else if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
                handle_key(t, (int)msg.wParam);
            else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR)
            {
                // Space and control characters are left out because handle_key already deals with
                // their keys.
                if (msg.wParam > u' ')
                    handle_mnemonic(t, (char16_t)msg.wParam);
            }
            else if (msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP)
            {
                // Painting, timers and the program's other messages keep running while the menu is
                // open. Key releases are dropped.
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // A dispatched message may have closed the popups, destroyed the owner or the menu, or
            // taken the capture away; each of these ends the session.
            if (t.levels.empty() || !IsWindow(owner) || GetCapture() != top || !get_menu(menu))
                t.done = true;
        }
    }
    // The windows are destroyed while t is still registered. The pointer is cleared next, since t
    // disappears on return.
    close_levels_after(t, 0);
    active_tracking = nullptr;
    if (notify && IsWindow(owner))
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    return t.chosen ? t.id : 0;
}
} // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS *)
{
    UINT id = run_tracking(menu, flags, x, y, owner);
    // The caller wants the id itself, so no command is posted.
    if (flags & TPM_RETURNCMD)
        return (BOOL)id;
    if (!id || (flags & TPM_NONOTIFY))
        return id ? TRUE : FALSE;
    // Posted and not sent, so the owner handles the command after this call has returned and the
    // menu is gone.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *)
{
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu()
{
    if (!active_tracking)
        return FALSE;
    // Only marks the session as finished. The loop closes the windows itself, so this may be
    // called from a message handler that the loop is running.
    active_tracking->done = true;
    if (!active_tracking->levels.empty())
        PostMessageW(active_tracking->levels[0]->window, WM_NULL, 0, 0); // wakes the loop
    return TRUE;
}

// Works only while the menu is on screen; a menu that is not among the open levels gives FALSE.
BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, RECT *rect)
{
    if (!active_tracking || !rect)
        return FALSE;
    for (auto &l : active_tracking->levels)
    {
        if (l->menu != menu || position >= l->rects.size())
            continue;
        RECT wr;
        GetWindowRect(l->window, &wr);
        *rect = l->rects[position];
        // The stored rectangles are relative to the popup, and callers get screen coordinates.
        OffsetRect(rect, wr.left, wr.top);
        return TRUE;
    }
    return FALSE;
}
