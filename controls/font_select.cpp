/*
 * Keeps one sorted list of font families for the whole program and runs a child window that shows
 * it as a labelled drop-down. Enumeration feeds families one at a time to add_font_family, which
 * inserts each in its place. create_font_select makes sure the list exists before it measures and
 * creates the window, and WM_CREATE then fills the combo box in list order. Because the list
 * starts with a label, a family's place in the combo box is one less than its place in the list.
 */
#include "controls/font_select.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "platform/win/win.h"

// One malloc block of zero-ended strings laid end to end, closed by a character of value 1. Adding
// a family may move the block, so pointers into it must not be kept across an insertion.
char16_t *installed_font_list = nullptr;

namespace
{

const char16_t font_select_class[] = u"font select";
const char16_t font_list_label[] = u"Font:";

// Handed through CreateWindowExW to WM_CREATE. It lives on the creator's stack, so the window must
// copy what it needs from it.
struct font_select_create_data
{
    const char16_t *label;
    const char16_t *initial_name;
};

// Folds only a to z. Accented letters keep their code values and so sort after the plain ones.
char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? (char16_t)(c - u'a' + u'A') : c;
}

// < 0, 0 or > 0 as a sorts before, with or after b; a prefix sorts first.
int compare_names(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++)
    {
        // At the end of the shorter name its zero meets a character of the other: "Arial" against
        // "Arial Black" gives 0 - 32 = -32, so "Arial" comes first.
        const int d = (int)upper(*a) - (int)upper(*b);
        if (d || !*a)
            return d;
    }
}

void ensure_font_list()
{
    if (!installed_font_list)
        build_font_list();
}

int measure_font_select_label(const char16_t *label, HWND window, const ui_font *font)
{
    // With no label the width is 0 and the combo box starts at the left edge.
    return label && label[0] ? get_text_width(label, window, font) + font->spacing : 0;
}

int widest_family(HWND window, const ui_font *font)
{
    int widest = 0;
    const int n = count_list_items(installed_font_list);
    // Item 0 is the label of the list, not a family.
    for (int i = 1; i < n; i++)
        widest = std::max(widest, get_text_width(get_list_item(installed_font_list, i), window, font));
    return widest;
}

int combo_width(HWND window, const ui_font *font)
{
    return GetSystemMetrics(SM_CXVSCROLL) + widest_family(window, font) + 2 * font->spacing;
}

LRESULT font_select_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    font_select *c = get_window_state<font_select>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        const font_select_create_data *data = (const font_select_create_data *)cs->lpCreateParams;
        c = (font_select *)std::calloc(1, sizeof(font_select));
        // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return null.
        // WM_DESTROY then finds no state to free.
        if (!c)
            return -1;
        init_ui_font(hwnd, &c->font);
        copy_text(data->label ? data->label : u"", c->label, 80);
        c->control_id = (int)(intptr_t)cs->hMenu;
        c->parent = GetParent(hwnd);
        c->label_width = measure_font_select_label(c->label, hwnd, &c->font);
        // Stored before the combo box is made, so that WM_DESTROY can free the state even if that
        // creation fails.
        set_window_state(hwnd, c);
        // For a drop-down combo box the height passed here covers the opened list as well, hence
        // ten lines rather than one.
        c->combo = CreateWindowExW(0, u"combobox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                   c->label_width, 0, combo_width(hwnd, &c->font), 10 * c->font.line_height, hwnd,
                                   (HMENU)(intptr_t)font_select_combo_id, GetModuleHandleW(nullptr), nullptr);
        if (!c->combo)
            return 0;
        // The box has no CBS_SORT style, so it keeps the order of the list. find_font_index relies
        // on this when its result is used as a selection index.
        const int n = count_list_items(installed_font_list);
        for (int i = 1; i < n; i++)
            SendMessageW(c->combo, CB_ADDSTRING, 0, (LPARAM)get_list_item(installed_font_list, i));
        SendMessageW(c->combo, WM_SETFONT, (WPARAM)c->font.font, FALSE);
        char16_t initial[256] = {};
        copy_text(data->initial_name ? data->initial_name : u"", initial, 255);
        // An unknown name gives -1, which CB_SETCURSEL takes as "select nothing".
        SendMessageW(c->combo, CB_SETCURSEL, (WPARAM)find_font_index(initial), 0);
        // A list box taller than the line would be cut off: the control takes its height.
        RECT box;
        // Measured only after WM_SETFONT, because the font decides the height of the closed box.
        GetWindowRect(c->combo, &box);
        if (box.bottom - box.top > cs->cy)
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            delete_gdi_object(&c->font.font);
            std::free(c);
            // Messages still arrive after WM_DESTROY. With the state cleared they fall through to
            // the default handling instead of touching freed memory.
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (c->label[0])
            {
                // The label's grey runs down the whole control: the box may be taller than a
                // line, and the light grey under a shorter label showed as a bar.
                RECT client{};
                GetClientRect(hwnd, &client);
                const int height = std::max<int>(client.bottom, c->font.line_height);
                RECT back = {0, 0, c->label_width + 1, height};
                HBRUSH grey = CreateSolidBrush(0x808080);
                FillRect(dc, &back, grey);
                DeleteObject(grey);
                HGDIOBJ old_font = SelectObject(dc, c->font.font);
                SetTextColor(dc, 0x000000);
                SetBkColor(dc, 0x808080);
                SetBkMode(dc, TRANSPARENT);
                RECT rc = {0, 1, c->label_width, height - 1};
                DrawTextW(dc, c->label, -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
                SelectObject(dc, old_font);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_COMMAND:
        // Windows sends CBN_SELCHANGE for a user's pick but not for CB_SETCURSEL, so selecting a
        // name from code does not notify the parent.
        if (c && LOWORD(wparam) == font_select_combo_id && HIWORD(wparam) == CBN_SELCHANGE)
            SendMessageW(c->parent, font_select_changed_message, (WPARAM)c->control_id, 0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

int add_font_family(const LOGFONTW *logfont, const TEXTMETRICW *, DWORD font_type, LPARAM)
{
    if (font_type & RASTER_FONTTYPE)
        return 1;
    if (!installed_font_list)
    {
        const size_t n = get_text_length(font_list_label);
        // Room for the label, its zero and the end mark: "Font:" has 5 characters, so 7 are
        // allocated, with the zero at index 5 and the 1 at index 6.
        installed_font_list = (char16_t *)std::malloc((n + 2) * sizeof(char16_t));
        if (!installed_font_list)
            return 0;
        copy_text(font_list_label, installed_font_list, n);
        installed_font_list[n + 1] = 1;
    }
    char16_t name[LF_FACESIZE + 1] = {};
    copy_text(logfont->lfFaceName, name, LF_FACESIZE);
    if (!name[0])
        return 1;

    // The insertion point: before the first family, after the label, that sorts above the name.
    char16_t *at = installed_font_list + get_text_length(installed_font_list) + 1;
    // Adding "Courier" to "Arial", "Tahoma" steps over "Arial" and stops at "Tahoma", which sorts
    // above it. If nothing sorts above the name, the walk stops at the end mark and the name goes
    // last.
    while (*at != 1)
    {
        const int order = compare_names(at, name);
        if (order == 0)
            return 1; // listed already, perhaps in another letter case
        if (order > 0)
            break;
        at += get_text_length(at) + 1;
    }
    const size_t used = (size_t)get_item_list_length(installed_font_list) + 1;
    // Kept as an offset because realloc may move the block and leave the pointer dangling.
    const size_t offset = (size_t)(at - installed_font_list);
    const size_t add = get_text_length(name) + 1;
    char16_t *grown = (char16_t *)std::realloc(installed_font_list, (used + add) * sizeof(char16_t));
    // A failed realloc leaves the old block intact, so the list stays usable with the families
    // found so far, and the 0 ends the enumeration.
    if (!grown)
        return 0;
    installed_font_list = grown;
    // The tail, end mark included, moves up first, since writing the name first would overwrite
    // it. With "Font:" and "Arial" in the list 13 characters are used. Adding "Courier" (8 with
    // its zero) at offset 12 moves the end mark to 20, for 21 in all.
    copy_chars(grown + offset, grown + offset + add, used - offset);
    copy_chars(name, grown + offset, add);
    return 1;
}

void build_font_list()
{
    // The old list has to go first: the callback starts a new one only when the pointer is null,
    // and otherwise adds to what is there.
    free_font_list();
    HDC dc = GetDC(frame_window);
    EnumFontFamiliesW(dc, nullptr, add_font_family, 0);
    // Faces that settings name and this system draws with a stand-in are choices too.
    enum_substituted_faces(add_font_family, 0);
    ReleaseDC(frame_window, dc);
}

void free_font_list()
{
    std::free(installed_font_list);
    // Null makes the next ensure_font_list build the list again.
    installed_font_list = nullptr;
}

int find_font_index(const char16_t *name)
{
    ensure_font_list();
    if (!installed_font_list || !name)
        return -1;
    const int i = find_list_item(installed_font_list, name);
    // A match on item 0, the label, is no family and gives -1 like a missing name. The first
    // family is item 1 and gives 0.
    return i >= 1 ? i - 1 : -1;
}

namespace
{

struct font_select_face_search
{
    const char16_t *name;
    bool found;
};

int font_select_match_face(const LOGFONTW *logfont, const TEXTMETRICW *, DWORD, LPARAM lparam)
{
    auto *search = reinterpret_cast<font_select_face_search *>(lparam);
    // Each call overwrites the flag, so the search has to stop at the first match. Returning 0
    // does that, as in any Windows font enumeration.
    search->found = std::u16string(logfont->lfFaceName) == search->name;
    return search->found ? 0 : 1;
}

} // namespace

// A document face drawn here with a stand-in ("Arial" as Liberation Sans) counts as installed;
// the stand-ins of system and raster faces do not.
bool is_font_installed(const char16_t *name)
{
    if (find_font_index(name) != -1)
        return true;
    font_select_face_search search{name, false};
    enum_substituted_faces(font_select_match_face, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND create_font_select(int x, int y, HWND parent, const char16_t *label, const char16_t *initial_name, int control_id)
{
    ensure_font_list();
    register_window_class({.name = font_select_class,
                           .proc = font_select_proc,
                           .style = CS_HREDRAW | CS_VREDRAW,
                           .background = LTGRAY_BRUSH});
    // A temporary font, used only to work out the window's size. The window makes its own in
    // WM_CREATE.
    ui_font font;
    init_ui_font(parent, &font);
    // Cut to 80 characters just as the control stores it, so the width measured here fits the
    // label that is drawn.
    char16_t stored[81] = {};
    copy_text(label ? label : u"", stored, 80);
    const int width = combo_width(parent, &font) + measure_font_select_label(stored, parent, &font);
    const int height = font.line_height;
    delete_gdi_object(&font.font);
    font_select_create_data data{stored, initial_name};
    // WM_CREATE runs inside this call, so passing the address of a local is enough.
    return CreateWindowExW(0, font_select_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
}

font_select *get_font_select_state(HWND control)
{
    return get_window_state<font_select>(control, font_select_class);
}

void get_font_select_name(HWND control, char16_t *buffer, int n)
{
    if (!buffer || n <= 0)
        return;
    // Emptied first, so a handle without state or without a combo box yields an empty name rather
    // than leftover text.
    buffer[0] = 0;
    font_select *c = get_font_select_state(control);
    if (c && c->combo)
        GetWindowTextW(c->combo, buffer, n);
}

void set_font_select_name(HWND control, const char16_t *name)
{
    font_select *c = get_font_select_state(control);
    if (!c || !name)
        return;
    const int i = find_font_index(name);
    if (i < 0)
    {
        report_error(u"Font not found: %s", name);
        return;
    }
    SendMessageW(c->combo, CB_SETCURSEL, (WPARAM)i, 0);
}
