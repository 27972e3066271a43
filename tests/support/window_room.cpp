/*
 * Measures whether a window's controls have room, and drives the window through its states so that
 * the measuring can be repeated in them. The check walks the child tree: it compares text with the
 * space its control leaves for it, rectangles with the parent's client area, and siblings with one
 * another, appending faults to the caller's list. The walk sets sliders and popup lists, sends the
 * parent the notifications a user's action would cause, drains the queue and calls the check back.
 * Since a notification may destroy or remake controls, handles are tested again before use.
 * Dialogs opened on the way are checked and closed from the headless backend's idle hook, and the
 * collected faults are finally reduced to sorted, distinct lines.
 */
#include "tests/support/window_room.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/transformation_entry.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/image/pixel_test_support.h"

namespace
{

std::u16string window_class_of(HWND hwnd)
{
    // The zeroed buffer gives an empty name when the call fails. Only A to Z are folded, so the
    // result does not depend on the locale.
    char16_t name[128] = {};
    GetClassNameW(hwnd, name, 128);
    std::u16string lower = name;
    for (char16_t &c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return lower;
}

std::u16string window_text_of(HWND hwnd)
{
    const int n = GetWindowTextLengthW(hwnd);
    // One unit more than the reported length, for the terminator GetWindowTextW writes. The
    // reported length may exceed the real one, so the string is then cut to what was copied.
    std::u16string text(size_t(std::max(0, n)) + 1, u'\0');
    const int got = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(size_t(std::max(0, got)));
    return text;
}

RECT in_parent(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // Mapping from a null window converts screen coordinates; the RECT is passed as its two corner
    // points.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Appends depth first, each child ahead of its own children.
void all_descendants(HWND parent, std::vector<HWND> *out)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        out->push_back(c);
        all_descendants(c, out);
    }
}

// The text's size in the control's font, laid out in a box of the given width as the control
// lays it out.
SIZE measure_text(HWND control, HFONT font, const std::u16string &text, UINT format, int width)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    // DT_CALCRECT draws nothing and only adjusts this rectangle. Wrapped text keeps the width and
    // grows in height, while single-line text gets its full width, so either dimension can show
    // the lack of room.
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &r, format | DT_CALCRECT);
    // The caller's font must be out of the device context before that is released.
    if (old)
        SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {r.right - r.left, r.bottom - r.top};
}

std::string narrow(const std::u16string &text)
{
    return utf16_to_utf8(text.c_str());
}

std::string fit_detail(const std::u16string &text, SIZE need, int room_x, int room_y)
{
    return "\"" + narrow(text) + "\" needs " + std::to_string(need.cx) + " x " + std::to_string(need.cy) + " in " +
           std::to_string(room_x) + " x " + std::to_string(room_y);
}

void add_fault(std::vector<room_fault> *faults, HWND top, HWND control, room_fault_kind kind, const std::string &detail)
{
    faults->push_back(
        {room_window_name(top), GetDlgCtrlID(control), kind, narrow(window_class_of(control)) + ": " + detail});
}

// Works out, by class and style, the space left for the text and the format it is drawn with, then
// lets fits compare. Classes without a branch here are not measured.
void check_text(HWND top, HWND c, std::vector<room_fault> *faults)
{
    const std::u16string cls = window_class_of(c);
    RECT client{};
    GetClientRect(c, &client);
    const int cw = client.right, ch = client.bottom;
    const DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    auto fits = [&](const std::u16string &text, UINT format, int room_x, int room_y)
    {
        if (text.empty())
            return;
        // Room can be negative in a tiny control: a push button 4 wide leaves 4 - 8 = -4. Layout
        // gets 0 instead, but the comparison uses the real figure, so any text there is a fault.
        const SIZE need = measure_text(c, font, text, format, std::max(room_x, 0));
        if (need.cx > room_x || need.cy > room_y)
            add_fault(faults, top, c, room_fault_kind::text, fit_detail(text, need, room_x, room_y));
    };
    if (cls == u"static")
    {
        // Without SS_NOPREFIX an ampersand marks the next letter and takes no width of its own, so
        // the measuring has to treat it the same way.
        UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        switch (style & SS_TYPEMASK)
        {
        case SS_LEFT:
        case SS_CENTER:
        // SS_CENTERIMAGE keeps a static to one line, so its text must fit the width instead of
        // wrapping.
        case SS_RIGHT: format |= (style & SS_CENTERIMAGE) ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS; break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: format |= DT_SINGLELINE | DT_EXPANDTABS; break;
        default: return; // pictures and frames
        }
        fits(window_text_of(c), format, cw, ch);
    }
    else if (cls == u"button")
    {
        const UINT kind = style & BS_TYPEMASK;
        const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        const std::u16string text = window_text_of(c);
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
        {
            // A default button loses one more pixel on each side. At 80 x 24 it leaves 80 - 8 - 2
            // = 70 by 24 - 4 - 2 = 18 for its text, where a plain one leaves 72 x 20.
            const int edge = kind == BS_DEFPUSHBUTTON ? 1 : 0;
            fits(text, lines, cw - 8 - 2 * edge, ch - 4 - 2 * edge);
        }
        else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE ||
                 kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
        {
            // The mark is 13 pixels at 96 dpi, scaled, at least 9 and no taller than the control,
            // with a gap of a third of it or 3. At 96 dpi a control 100 wide and at least 13 high
            // leaves 100 - 13 - 4 = 83.
            const int box = std::min(std::max(9, MulDiv(13, int(GetDpiForWindow(c)), 96)), ch);
            fits(text, lines, cw - box - std::max(3, box / 3), ch);
        }
        else if (kind == BS_GROUPBOX && !text.empty())
            fits(text, DT_SINGLELINE, cw - 12, ch);
    }
    else if (cls == u"popuplist")
    {
        const popup_list *p = get_popup_list(c);
        if (!p || !p->items)
            return;
        // fits holds font by reference, so this makes it measure with the list's own font instead
        // of the WM_GETFONT one.
        font = p->font.font;
        const UINT format = DT_SINGLELINE | DT_NOPREFIX;
        const int h = p->font.button_size - 2;
        // items begins with the label, so converting it to a string stops at the label's
        // terminator.
        fits(p->items, format, p->label_width, h);
        // Only the text shown now is measured; other items get their turn when exercise_window
        // selects them and checks again.
        char16_t shown[512] = {};
        get_popup_list_text(c, shown, 511);
        fits(shown, format, p->box_width - 2 * p->font.spacing, h);
    }
}

// Group boxes are the one kind of button left out, since they only frame. Statics and classes not
// named here are never reported as covered.
bool is_clickable(HWND c)
{
    const std::u16string cls = window_class_of(c);
    if (cls == u"button")
        return (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX;
    return cls == u"edit" || cls == u"popuplist" || cls == u"slider" || cls == u"image bar" || cls == u"scrollbar" ||
           cls == u"combobox";
}

// Where a control takes clicks, in its parent's client coordinates: an image bar's buttons
// leave a gap right of and under each, where the next control may stand.
RECT clickable_part(HWND c, const RECT &whole)
{
    const image_bar *bar = window_class_of(c) == u"image bar" ? get_image_bar(c) : nullptr;
    if (!bar || bar->columns < 1 || bar->rows < 1)
        return whole;
    POINT origin{0, 0};
    MapWindowPoints(c, GetParent(c), &origin, 1);
    // The same button pitch as a click uses. With size 24 and 3 columns the part runs from x 2 to
    // 2 * 29 + 3 + 24 = 85, leaving out the gap after the last button.
    const int cell = bar->button_size + 5;
    return {origin.x + 2, origin.y + 2, origin.x + (bar->columns - 1) * cell + 3 + bar->button_size,
            origin.y + (bar->rows - 1) * cell + 3 + bar->button_size};
}

// Group boxes frame other controls, and a static label over a control is transparent to the
// mouse but still hides it: only a group box may stand over a clickable control.
bool may_stand_over(HWND c)
{
    return window_class_of(c) == u"button" && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Two passes over one level. The first checks text and bounds, recurses and collects rectangles;
// the second compares the collected siblings, which all share the parent's client coordinates.
void check_children(HWND top, HWND parent, std::vector<room_fault> *faults)
{
    RECT client{};
    GetClientRect(parent, &client);
    std::vector<std::pair<HWND, RECT>> shown;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        if (!IsWindowVisible(c) || !(GetWindowLongW(c, GWL_STYLE) & WS_CHILD))
            continue;
        // A label of no width hides all its text: measured before empty controls are passed over.
        check_text(top, c, faults);
        const RECT r = in_parent(c);
        // An empty control cannot cover or stick out, and its children are not visited either.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        shown.push_back({c, r});
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
            add_fault(faults, top, c, room_fault_kind::outside,
                      "\"" + narrow(window_text_of(c)) + "\" spans x " + std::to_string(r.left) + ".." +
                          std::to_string(r.right) + ", y " + std::to_string(r.top) + ".." + std::to_string(r.bottom) +
                          " in a client of " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
        check_children(top, c, faults);
    }
    // A few pixels of overlap hide nothing.
    const int few = MulDiv(4, int(GetDpiForWindow(parent)), 96);
    for (const auto &[under, whole] : shown)
    {
        if (!is_clickable(under))
            continue;
        // Sides are not symmetric: the lower control counts with its clickable part, the upper
        // with its whole rectangle. Stacking order is not consulted, so two overlapping clickable
        // siblings can each be reported under the other.
        const RECT u = clickable_part(under, whole);
        for (const auto &[over, o] : shown)
        {
            // The control over it takes the clicks its whole rectangle meets.
            if (over == under || may_stand_over(over))
                continue;
            RECT both{};
            if (!IntersectRect(&both, &u, &o) || both.right - both.left <= few || both.bottom - both.top <= few)
                continue;
            add_fault(faults, top, under, room_fault_kind::covered,
                      "\"" + narrow(window_text_of(under)) + "\" under " + narrow(window_class_of(over)) + " " +
                          std::to_string(GetDlgCtrlID(over)) + " \"" + narrow(window_text_of(over)) + "\" over " +
                          std::to_string(both.right - both.left) + " x " + std::to_string(both.bottom - both.top));
        }
    }
}

void pump_pending()
{
    MSG m;
    // Bounded, so a window that keeps posting messages to itself cannot hold up the walk.
    for (int i = 0; i < 2000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); i++)
    {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Collects the handles first, so callers may change the window while going through them. They must
// test each handle again, as an earlier step may have destroyed it.
std::vector<HWND> visible_of_class(HWND top, const char16_t *cls)
{
    std::vector<HWND> all, found;
    all_descendants(top, &all);
    for (HWND c : all)
        if (IsWindowVisible(c) && window_class_of(c) == cls)
            found.push_back(c);
    return found;
}

// Packs value1 in the low word and value2 in the high word. For 100 and -1 that is 0xFFFF0064, and
// the int32_t step carries its sign into a 64-bit LPARAM.
LPARAM slider_lparam(int value1, int value2)
{
    return LPARAM(int32_t((uint32_t(value2) & 0xFFFF) << 16 | (uint32_t(value1) & 0xFFFF)));
}

void move_slider(HWND top, HWND s, int value1, int value2)
{
    if (!IsWindow(top) || !IsWindow(s))
        return;
    // The new values are set first and the parent is then told, moved before released, so a
    // handler that reads the slider back finds the position it is told of.
    set_slider_values(s, value1, value2);
    HWND parent = GetParent(s);
    const WPARAM id = WPARAM(GetDlgCtrlID(s));
    SendMessageW(parent, slider_moved_message, id, slider_lparam(value1, value2));
    // The moved handler may have remade the controls, and the slider with them.
    if (IsWindow(s))
        SendMessageW(parent, slider_released_message, id, slider_lparam(value1, value2));
    pump_pending();
}

void move_every_slider(HWND top, const std::function<void()> &check)
{
    // Both ends, one unit in from each end, and the quarters between.
    static const int single[] = {
        0, slider_scale, 1, slider_scale / 4, slider_scale / 2, 3 * slider_scale / 4, slider_scale - 1};
    // The first value never exceeds the second: both low, full span, both high, and the middle
    // half.
    static const int pairs[][2] = {
        {0, 0}, {0, slider_scale}, {slider_scale, slider_scale}, {slider_scale / 4, 3 * slider_scale / 4}};
    for (HWND s : visible_of_class(top, u"slider"))
    {
        if (!IsWindow(top) || !IsWindow(s) || !IsWindowVisible(s))
            continue;
        // was2 stays negative for a slider with one value, which picks the single positions below
        // and is passed back as it stands when restoring.
        int was1 = 0, was2 = -1;
        get_slider_values(s, &was1, &was2);
        if (const slider *state = get_slider_state(s); !state || state->disabled)
            continue;
        if (was2 < 0)
            for (int v : single)
            {
                move_slider(top, s, v, -1);
                if (IsWindow(top))
                    check();
            }
        else
            for (const auto &p : pairs)
            {
                move_slider(top, s, p[0], p[1]);
                if (IsWindow(top))
                    check();
            }
        // Put back so that the next slider is tried from the window's earlier setting. No check
        // follows this move.
        move_slider(top, s, was1, was2);
    }
}

void choose(HWND top, HWND box, int index)
{
    if (!IsWindow(top) || !IsWindow(box))
        return;
    // As with sliders, the control is changed first and its parent then told, and the queue is
    // drained before the caller measures.
    set_popup_list_selection(box, index);
    SendMessageW(GetParent(box), popup_list_changed_message, WPARAM(GetDlgCtrlID(box)), LPARAM(index));
    pump_pending();
}

BOOL list_top_window(HWND hwnd, LPARAM lparam)
{
    reinterpret_cast<std::vector<HWND> *>(lparam)->push_back(hwnd);
    // TRUE keeps EnumWindows going to the next window.
    return TRUE;
}

} // namespace

void prepare_window_walk(UINT dpi)
{
    frame_window = nullptr;
    batch_running = 0;
    // The second rectangle is 40 pixels shorter than the first, 1560 against 1600.
    const headless_monitor screen{{0, 0, 2560, 1600}, {0, 0, 2560, 1560}, dpi};
    headless_set_monitors(&screen, 1);
    // The hook answers the print dialog with a path and an accepting result, so no one has to.
    headless_set_print_dialog_hook(
        [](print_dialog *d, void *)
        {
            d->path = u"/nonexistent-folder/window_walk.pdf";
            return int(print_dialog_accepted);
        },
        nullptr);
}

std::u16string lower_window_class(HWND hwnd)
{
    return window_class_of(hwnd);
}

std::u16string window_text(HWND hwnd)
{
    return window_text_of(hwnd);
}

std::vector<HWND> open_row_windows(const transformation_entry &row, const char16_t *line)
{
    // Taken before anything is created, so the difference at the end holds only windows that
    // appeared during this call.
    const std::vector<HWND> before = top_level_windows();
    image *photo = nullptr;
    // These calls return nonzero on failure. EXPECT records that in the running test without
    // stopping it.
    EXPECT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Shot"));
    EXPECT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 72.0));
    fill_pattern(&photo->output, 5);
    arg_list args;
    if (line)
    {
        image *made = nullptr;
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Edited"));
        // The edited image carries the line as its own command, and the row receives the same line
        // split into tokens.
        replace_text(&made->command_line, line);
        split_args(&args, line);
        photo = made;
    }
    const int failed = row.open(photo, line ? args.count : 0, line ? args.tokens : nullptr);
    // Freed as soon as open returns, on failure too, so the window must not keep pointers into the
    // tokens.
    if (line)
        free_args(&args);
    if (failed)
        return {};
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    std::vector<HWND> made;
    for (HWND top : top_level_windows())
        if (IsWindowVisible(top) && std::find(before.begin(), before.end(), top) == before.end())
            made.push_back(top);
    return made;
}

std::vector<HWND> top_level_windows()
{
    std::vector<HWND> tops;
    // EnumWindows makes its callbacks before it returns, so handing it the address of a local is
    // sound.
    EnumWindows(list_top_window, reinterpret_cast<LPARAM>(&tops));
    return tops;
}

std::string room_window_name(HWND top)
{
    const std::u16string cls = window_class_of(top);
    const std::u16string title = window_text_of(top);
    // Dialogs share their class; the program's own windows are known by theirs.
    return narrow(cls == u"lumora dialog" || cls.empty() ? title : cls);
}

void check_window_room(HWND top, std::vector<room_fault> *faults)
{
    if (!IsWindow(top) || !IsWindowVisible(top))
        return;
    check_children(top, top, faults);
}

// Checks the opening state, then the curves, then the sliders, then the popup lists one by one,
// with all sliders moved again under each choice tried. Lists are varied singly, not in
// combination, and the walk ends early if the window goes away.
void exercise_window(HWND top, const std::function<void()> &check)
{
    check();
    // A right click on a curve opens its point's dialog, which the guard checks and closes.
    for (HWND curve : visible_of_class(top, u"curve"))
        if (IsWindow(top) && IsWindow(curve))
        {
            RECT r{};
            GetClientRect(curve, &r);
            SendMessageW(curve, WM_RBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
            pump_pending();
        }
    if (!IsWindow(top))
        return;
    move_every_slider(top, check);
    // Lists already walked, by handle. The window is searched afresh after each one, so a list
    // that a choice reveals or remakes is still found.
    std::set<HWND> done;
    for (;;)
    {
        if (!IsWindow(top))
            return;
        HWND box = nullptr;
        for (HWND b : visible_of_class(top, u"popuplist"))
            if (!done.count(b))
            {
                box = b;
                break;
            }
        if (!box)
            return;
        // Marked before the tests below, since a list skipped by continue would otherwise be found
        // again forever.
        done.insert(box);
        const popup_list *p = get_popup_list(box);
        if (!p || p->item_count < 2)
            continue;
        const int was = p->selected, count = p->item_count;
        // Long lists (fonts, files) by a sample of their items.
        const int step = std::max(1, count / 24);
        for (int i = 0; i < count; i += step)
        {
            // Fetched anew each time, because the last choice may have destroyed the box. The item
            // selected at the start is skipped, its state having been checked already. Disabled
            // items are bits, eight to a byte: item 10 is bit 2 of byte 1.
            p = IsWindow(box) ? get_popup_list(box) : nullptr;
            if (!p || i == was || (p->disabled_items[i / 8] >> (i % 8) & 1))
                continue;
            choose(top, box, i);
            if (!IsWindow(top))
                return;
            check();
            move_every_slider(top, check);
        }
        // Restores the first selection, so the next list is walked from the window's earlier
        // state.
        choose(top, box, was);
    }
}

modal_room_guard::modal_room_guard(std::vector<room_fault> *found) : faults(found)
{
    // The hook keeps this object's address as its context, so the guard has to stay where it was
    // built.
    headless_set_idle_hook(
        [](void *context)
        {
            auto *g = static_cast<modal_room_guard *>(context);
            HWND active = GetActiveWindow();
            if (!active || active == g->walked || !IsWindowVisible(active))
                return;
            // A window is checked once, on the first idle call that finds it active; later calls
            // only press on with closing it. One that becomes active again after another counts as
            // new.
            if (active != g->last)
            {
                g->last = active;
                g->tries = 0;
                g->opened.push_back(room_window_name(active));
                check_window_room(active, g->faults);
            }
            // Cancel as its button would, then as its frame's close box, then end it.
            switch (g->tries++)
            {
            case 0: PostMessageW(active, WM_COMMAND, IDCANCEL, 0); break;
            case 1: PostMessageW(active, WM_CLOSE, 0, 0); break;
            default: EndDialog(active, IDCANCEL); break;
            }
        },
        this);
}

modal_room_guard::~modal_room_guard()
{
    // Cleared because the context is about to dangle. No earlier hook is put back, so guards must
    // not be nested.
    headless_set_idle_hook(nullptr, nullptr);
}

const std::vector<room_exception> room_exceptions = {};

const std::vector<room_exception> room_mended_elsewhere = {};

std::string unexcused_faults(const std::vector<room_fault> &faults)
{
    // Indexed by the enum's value, so the order must follow room_fault_kind.
    static const char *const kinds[] = {"text", "outside", "covered"};
    auto meets = [](const room_fault &f, const room_exception &e)
    { return e.kind == f.kind && (e.id == -1 || e.id == f.id) && f.window.rfind(e.window, 0) == 0; };
    // The same fault turns up after many steps of a walk; the set keeps one line of each and sorts
    // them, so the report does not depend on the order of discovery.
    std::set<std::string> lines;
    for (const room_fault &f : faults)
    {
        const bool excused =
            std::any_of(room_exceptions.begin(), room_exceptions.end(), [&](const auto &e) { return meets(f, e); }) ||
            std::any_of(room_mended_elsewhere.begin(), room_mended_elsewhere.end(),
                        [&](const auto &e) { return meets(f, e); });
        if (!excused)
            lines.insert(f.window + " #" + std::to_string(f.id) + " " + kinds[int(f.kind)] + ": " + f.detail);
    }
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}
