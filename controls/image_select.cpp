/*
 * Implements a child control that shows a label and a square holding either a solid colour or a
 * thumbnail of an image picked from a popup menu. A click in the square rebuilds the candidate
 * list, fills the menu and shows it; the menu answers with a message carrying a key, which becomes
 * the new choice and is reported to the parent. The state of each control is one heap block kept
 * in the window's user data from the end of creation until WM_DESTROY. A chosen image is
 * remembered by its caption, since keys are positions in a list that is rebuilt again and again.
 * The colour picker is a separate window that sends its changes back to the control.
 */
#include "controls/image_select.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/list_menu.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

// At most one image menu is meant to be open: open_image_menu destroys the window held here before
// it creates another, whichever control owns it.
HWND open_image_menu_window = nullptr;

namespace
{

// These two are timer identifiers, not durations; the delays are given in the SetTimer calls, 1000
// ms before the tooltip shows and 5000 ms before it goes.
constexpr UINT_PTR tooltip_delay_timer = 2000;
constexpr UINT_PTR tooltip_hide_timer = 2001;
constexpr int label_size = 256;
constexpr int folder_size = path_buffer_size;

// Allocated with calloc and released with free, so no constructor or destructor runs: members must
// stay plain data for which all zero bytes are a valid start.
struct image_select_state
{
    image *owner_image;
    HWND parent;
    int32_t id;
    char16_t label[label_size];
    char16_t picker_title[label_size];
    int32_t color; // 0x00BBGGRR, or negative for none
    int32_t color_mode;
    int32_t type_mask;
    // The size an image must have to be chosen; -1 in either accepts any value there.
    int32_t width, height;
    image *excluded;
    int32_t picker_command;
    char16_t initial_folder[folder_size];
    // Refilled by select_rebuild_candidates, so an index or key taken from this list holds only
    // until the next rebuild.
    image *candidates[max_image_select_candidates];
    int32_t candidate_count;
    // A menu key: the colour entry, or image_key_first_candidate plus an index into candidates; 0
    // is also what a failed caption lookup leaves here.
    int32_t current_key;
    // Identifies the chosen image across rebuilds and doubles as the tooltip text; empty while a
    // colour is chosen.
    char16_t caption[400];
    // Stays true when the caption no longer matches a candidate, so the choice does not fall back
    // to the colour by itself.
    bool image_chosen;
    // The clickable square in client coordinates, to the right of the label.
    RECT box;
    bool tooltip_captured;
    HWND picker; // the open colour picker, or none
    ui_font font;
};

// Gives null for a null handle, and also for a control whose state is not yet attached or already
// detached; callers rely on that to do nothing.
image_select_state *select_state_of(HWND control)
{
    return control ? (image_select_state *)GetWindowLongPtrW(control, GWLP_USERDATA) : nullptr;
}

// Packs red into the low byte: 255, 128, 0 gives 0x0080FF. A negative r is returned unchanged as a
// marker for "no colour", and g and b are then ignored.
int select_color_value(int r, int g, int b)
{
    return r >= 0 ? (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 : r;
}

void select_store_limits(image_select_state *st, int color_mode, int type_mask, int width, int height, image *excluded,
                         int picker_command)
{
    st->color_mode = color_mode;
    st->type_mask = type_mask;
    st->width = width;
    st->height = height;
    st->excluded = excluded;
    st->picker_command = picker_command;
}

void select_rebuild_candidates(image_select_state *st)
{
    collect_input_candidates(st->owner_image, st->type_mask, st->width, st->height, st->excluded, st->candidates,
                             &st->candidate_count);
}

// Formats the caption of each candidate and compares the text, so with equal captions the first
// one wins. The third candidate gives image_key_first_candidate + 2; an empty caption or no match
// gives 0. The list is used as it stands, without a rebuild.
int select_find_candidate(image_select_state *st, const char16_t *caption)
{
    if (!caption || !caption[0])
        return 0;
    char16_t text[400];
    for (int i = 0; i < st->candidate_count; i++)
    {
        format_image_caption(st->candidates[i], text);
        if (std::u16string_view(text) == caption)
            return i + image_key_first_candidate;
    }
    return 0;
}

// Keys below the first candidate, such as the colour and load entries, give a negative index and
// so null, as do keys past the end of the list.
image *select_candidate_of_key(const image_select_state *st, int key)
{
    const int i = key - image_key_first_candidate;
    return i >= 0 && i < st->candidate_count ? st->candidates[i] : nullptr;
}

bool select_is_input_of(const image *owner, const image *candidate)
{
    if (!owner || !owner->inputs)
        return false;
    for (int i = 0; i < owner->input_count; i++)
        if (owner->inputs[i] == candidate)
            return true;
    return false;
}

// Returns a pointer into path, just after the last separator of either kind: "C:\a/b.png" gives
// "b.png". A path without a separator is returned whole.
const char16_t *select_file_name_of(const char16_t *path)
{
    const char16_t *name = path;
    for (const char16_t *p = path; *p; p++)
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    return name;
}

// Can be called at any time, also when no tooltip is up. The capture is released only while this
// control still holds it, so that a capture since taken by another window is left alone.
void select_end_tooltip(HWND control, image_select_state *st)
{
    KillTimer(control, tooltip_delay_timer);
    KillTimer(control, tooltip_hide_timer);
    if (st->tooltip_captured && GetCapture() == control)
        ReleaseCapture();
    st->tooltip_captured = false;
    hide_popup_help();
}

void select_paint_control(HWND control, image_select_state *st)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(control, &ps);
    RECT client{};
    GetClientRect(control, &client);
    fill_rect_color(dc, &client, 0x808080);
    HGDIOBJ old = SelectObject(dc, st->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x000000);
    if (st->label[0])
    {
        RECT r{0, 0, st->box.left, client.bottom};
        DrawTextW(dc, st->label, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    }
    SelectObject(dc, old);
    // The content is inset by 3 pixels on each side for the border: a box of 40 pixels leaves m =
    // 34.
    const int side = st->box.right - st->box.left;
    const int m = side - 6;
    const int x = st->box.left + 3, y = st->box.top + 3;
    if (st->image_chosen)
    {
        // The image is looked up afresh from its caption at each paint instead of through a
        // pointer kept from an earlier list. When nothing matches, the square keeps the grey
        // background inside its border.
        select_rebuild_candidates(st);
        st->current_key = select_find_candidate(st, st->caption);
        if (image *img = select_candidate_of_key(st, st->current_key))
        {
            // Starts zeroed because it is freed below even when the source has no pixels and
            // make_thumbnail was not called. A nonzero result of make_thumbnail counts as failure.
            pixel_buffer thumbnail{};
            const pixel_buffer *source = &get_effective_image(img)->output;
            if (has_pixels(source) && !make_thumbnail(source, &thumbnail, m, m))
                draw_pixel_buffer_centered(dc, &thumbnail, x, y, m, m);
            free_pixel_buffer(&thumbnail);
        }
    }
    else
    {
        RECT square{x, y, x + m, y + m};
        // The negative markers have no colour of their own and are drawn white.
        fill_rect_color(dc, &square, st->color < 0 ? 0xFFFFFF : COLORREF(st->color & 0xFFFFFF));
    }
    draw_3d_border(dc, x, y, m, m, 3, 128, st->image_chosen);
    EndPaint(control, &ps);
}

// SendMessageW returns only after the parent has handled the message, and the parent may query the
// control meanwhile, so callers update the state first. The value is 0 for a choice made in the
// menu and the packed colour for a change in the picker.
void select_notify_parent(image_select_state *st, LPARAM value)
{
    if (st->parent)
        SendMessageW(st->parent, image_select_changed_message, (WPARAM)st->id, value);
}

// "Load...": a file opened as a new image (or the open one) becomes the choice when it fits.
void select_load_image_choice(HWND control, image_select_state *st)
{
    char16_t path[1024];
    image *img = nullptr;
    // A file that cannot be opened is reported and the dialog comes up again; cancelling or an
    // empty path leaves with the earlier choice untouched.
    for (;;)
    {
        if (open_image_files_dialog(path, std::size(path), st->initial_folder[0] ? st->initial_folder : nullptr,
                                    u"Open Image File", false, false, false) ||
            !path[0])
            return;
        img = open_image_file_as_input(path);
        if (img)
            break;
        report_error(u"Cannot open file: %s", path);
    }
    const pixel_buffer &out = get_effective_image(img)->output;
    if (!is_type_allowed_by_mask(st->type_mask, out.type))
    {
        report_error(u"Image is wrong type for transformation: %s", select_file_name_of(path));
        return;
    }
    // With a width of 512 and a height of -1, an image of 512 x 300 passes and one of 256 x 300 is
    // refused.
    if ((st->width != -1 && st->width != out.width) || (st->height != -1 && st->height != out.height))
    {
        report_error(u"Image is wrong size for transformation: %s", select_file_name_of(path));
        return;
    }
    // The list holds at most 256 images: the loaded one must be among them to be chosen.
    select_rebuild_candidates(st);
    // The search compares pointers, so another image with the same caption cannot be taken for the
    // loaded one here.
    int key = 0;
    for (int i = 0; i < st->candidate_count && !key; i++)
        if (st->candidates[i] == img)
            key = i + image_key_first_candidate;
    if (!key)
    {
        report_error(u"Too many images to choose from: %s", select_file_name_of(path));
        return;
    }
    st->current_key = key;
    format_image_caption(img, st->caption);
    st->image_chosen = true;
    select_notify_parent(st, 0);
    InvalidateRect(control, nullptr, TRUE);
}

// The solid colour is chosen in a colour picker owned by the control: raised when it is open.
void select_show_picker(HWND control, image_select_state *st)
{
    // The stored handle may outlive its window, hence the IsWindow test before it is used.
    if (st->picker && IsWindow(st->picker))
    {
        SetWindowPos(st->picker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    // The control is passed as the owner, and it handles the picker's colour and closing messages
    // in image_select_proc. The packed colour is split again from the low byte up: 0x0080FF gives
    // 255, 128, 0.
    st->picker = open_color_select(st->picker_title, control, 1001, st->color & 0xFF, (st->color >> 8) & 0xFF,
                                   (st->color >> 16) & 0xFF, st->color_mode, 0);
    if (st->picker)
        send_color_select_command(st->picker, st->picker_command);
}

void select_on_menu_choice(HWND control, image_select_state *st, int key)
{
    // The list may have changed since the menu was filled, so the key is checked against a fresh
    // count before it is used as an index.
    select_rebuild_candidates(st);
    if (key < 0 || key >= image_key_first_candidate + st->candidate_count)
        return;
    // Handled before current_key is set: the load entry is an action, not a choice, and a
    // cancelled load must leave the present choice in place.
    if (key == image_key_load)
    {
        select_load_image_choice(control, st);
        return;
    }
    st->current_key = key;
    if (key >= image_key_first_candidate)
    {
        format_image_caption(select_candidate_of_key(st, key), st->caption);
        st->image_chosen = true;
    }
    else
    {
        st->caption[0] = 0;
        st->image_chosen = false;
    }
    select_notify_parent(st, 0);
    InvalidateRect(control, nullptr, TRUE);
    // The picker opens only for a real colour; with a negative marker such as "No Image" the entry
    // is chosen without one.
    if (key == image_key_color && st->color_mode != -1 && st->color >= 0)
        select_show_picker(control, st);
}

// The right and bottom edges are outside, as usual for a RECT: a box from 44 to 76 takes x from 44
// to 75.
bool select_in_box(const image_select_state *st, int x, int y)
{
    return x >= st->box.left && x < st->box.right && y >= st->box.top && y < st->box.bottom;
}

LRESULT image_select_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return DefWindowProcW(control, message, wparam, lparam);
    // The cast to short keeps the sign. While the mouse is captured, positions left of or above
    // the control arrive as negative values, and -1 would otherwise read as 65535 and be
    // misjudged.
    const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
    switch (message)
    {
    case WM_PAINT: select_paint_control(control, st); return 0;
    case WM_MOUSEMOVE:
        if (!select_in_box(st, x, y))
        {
            select_end_tooltip(control, st);
            return 0;
        }
        // The capture keeps mouse moves coming after the pointer has left the control, which is
        // how the branch above learns that the tooltip must end.
        if (!st->tooltip_captured)
        {
            SetCapture(control);
            st->tooltip_captured = true;
        }
        // Setting a timer with the same identifier restarts it, so the tooltip appears only once
        // the mouse has rested in the box for a second.
        SetTimer(control, tooltip_delay_timer, 1000, nullptr);
        return 0;
    case WM_TIMER:
        if (wparam == tooltip_delay_timer)
        {
            // Windows timers repeat until killed; this one must fire once per rest.
            KillTimer(control, tooltip_delay_timer);
            if (st->caption[0])
            {
                show_popup_help(st->caption, st->parent, &st->font);
                SetTimer(control, tooltip_hide_timer, 5000, nullptr);
            }
        }
        else if (wparam == tooltip_hide_timer)
            select_end_tooltip(control, st);
        return 0;
    case WM_LBUTTONUP: select_end_tooltip(control, st); return 0;
    case WM_LBUTTONDOWN:
        // Ends the tooltip first, so that its timers and the mouse capture are gone before the
        // menu opens.
        select_end_tooltip(control, st);
        if (!select_in_box(st, x, y))
            return 0;
        select_rebuild_candidates(st);
        st->current_key = select_find_candidate(st, st->caption);
        show_image_menu(fill_image_menu(control), st->current_key);
        return 0;
    case WM_DESTROY:
        select_end_tooltip(control, st);
        // The menu and the picker go while the state is still attached, so messages they send to
        // the control as they close still find it. The owner test spares a menu opened by another
        // control.
        if (open_image_menu_window && IsWindow(open_image_menu_window) &&
            get_list_menu(open_image_menu_window)->owner == control)
            DestroyWindow(open_image_menu_window);
        if (st->picker && IsWindow(st->picker))
            DestroyWindow(st->picker);
        // Detached before it is freed: later messages to the window, such as WM_NCDESTROY, then
        // find no state and go to DefWindowProcW.
        SetWindowLongPtrW(control, GWLP_USERDATA, 0);
        delete_gdi_object((HGDIOBJ *)&st->font.font);
        std::free(st);
        return 0;
    default:
        if (message == image_menu_choice_message)
        {
            select_on_menu_choice(control, st, (int)lparam);
            return 0;
        }
        if (message == color_changed_message)
        {
            // The mask makes the stored colour nonnegative, which replaces a marker. The parent
            // hears of it only while the colour is the current choice; otherwise it is just kept
            // for later.
            st->color = (int32_t)(lparam & 0xFFFFFF);
            if (st->current_key == image_key_color)
                select_notify_parent(st, (LPARAM)st->color);
            InvalidateRect(control, nullptr, TRUE);
            return 0;
        }
        if (message == color_picker_closed_message)
        {
            st->picker = nullptr;
            return 0;
        }
        break;
    }
    return DefWindowProcW(control, message, wparam, lparam);
}

} // namespace

// Float types and a mask of -1 pass at once. Otherwise bit n admits type n: a mask of 5 has bits 0
// and 2 set and admits types 0 and 2. The test against 5 comes first and keeps the shift in range.
bool is_type_allowed_by_mask(int type_mask, uint32_t type)
{
    if (type == pixel_type_float_gray || type == pixel_type_float_rgb || type_mask == -1)
        return true;
    return type <= 5 && (type_mask & (1 << type)) != 0;
}

// Returns null when the state or the window cannot be created. On success the control owns its
// state and frees it in WM_DESTROY, so the caller keeps only the handle.
HWND create_image_select(int x, int y, HWND parent, image *owner, const char16_t *label, const char16_t *picker_title,
                         int r, int g, int b, int id, int color_mode, int type_mask, int width, int height,
                         image *excluded, int picker_command, const char16_t *initial_folder)
{
    register_window_class({.name = u"image select",
                           .proc = image_select_proc,
                           .style = CS_HREDRAW | CS_VREDRAW,
                           .background = GRAY_BRUSH});
    image_select_state *st = (image_select_state *)std::calloc(1, sizeof(image_select_state));
    if (!st)
        return nullptr;
    st->owner_image = owner;
    st->parent = parent;
    st->id = id;
    copy_text_limited(st->label, label ? label : u"", 80);
    copy_text_limited(st->picker_title, picker_title ? picker_title : u"", 80);
    st->color = select_color_value(r, g, b);
    select_store_limits(st, color_mode, type_mask, width, height, excluded, picker_command);
    copy_text_limited(st->initial_folder, initial_folder ? initial_folder : u"", folder_size - 1);

    // The label must be measured before the control exists, because its width is part of the
    // window size, so a temporary font made for the parent is used. With text height 16, spacing 4
    // and a label 40 wide, label_width is 44, the window is 80 x 32 and the box runs from 44 to
    // 76.
    ui_font measure{};
    init_ui_font(parent, &measure);
    const int h = measure.text_height, s = measure.spacing;
    const int label_width = st->label[0] ? get_text_width(st->label, parent, &measure) + s : 0;
    delete_gdi_object((HGDIOBJ *)&measure.font);
    HWND control = CreateWindowExW(0, u"image select", u"", WS_CHILD | WS_VISIBLE, x, y, label_width + 2 * h + s, 2 * h,
                                   parent, (HMENU)(intptr_t)id, nullptr, nullptr);
    if (!control)
    {
        // The state was not yet attached to a window, so no WM_DESTROY would free it.
        std::free(st);
        return nullptr;
    }
    init_ui_font(control, &st->font);
    st->box = RECT{label_width, 0, label_width + 2 * h, 2 * h};
    // Attached only once font and box are set. Messages sent during CreateWindowExW therefore get
    // default handling, and the repaint requested next draws with complete state.
    SetWindowLongPtrW(control, GWLP_USERDATA, (LONG_PTR)st);
    InvalidateRect(control, nullptr, TRUE);
    return control;
}

// Leaves the outputs untouched when the control has no state. A negative colour is returned in all
// three components, -2 as -2, -2, -2, which set_image_select_choice accepts back through r.
void get_image_select_choice(HWND control, int *r, int *g, int *b, image **img)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return;
    if (st->color < 0)
        *r = *g = *b = st->color;
    else
    {
        *r = st->color & 0xFF;
        *g = (st->color >> 8) & 0xFF;
        *b = (st->color >> 16) & 0xFF;
    }
    select_rebuild_candidates(st);
    // The chosen image may have dropped out of the fresh list; the lookup then gives 0 and the
    // caller gets a null image.
    if (st->image_chosen)
        st->current_key = select_find_candidate(st, st->caption);
    *img = st->current_key >= image_key_first_candidate ? select_candidate_of_key(st, st->current_key) : nullptr;
}

// Sets the choice without notifying the parent. The colour is stored even when an image is given.
// An image that is not a candidate leaves key 0, but its caption is kept and matches as soon as a
// later rebuild includes it.
void set_image_select_choice(HWND control, int r, int g, int b, image *img)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return;
    select_rebuild_candidates(st);
    st->color = select_color_value(r, g, b);
    if (img)
    {
        format_image_caption(img, st->caption);
        st->current_key = select_find_candidate(st, st->caption);
        st->image_chosen = true;
    }
    else
    {
        st->caption[0] = 0;
        st->current_key = image_key_color;
        st->image_chosen = false;
        if (st->picker && IsWindow(st->picker))
        {
            // An open picker follows the new colour; for a negative marker it shows white, as the
            // square does.
            const int32_t c = st->color < 0 ? 0xFFFFFF : st->color;
            set_color_select_color(st->picker, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    InvalidateRect(control, nullptr, TRUE);
}

void close_image_select_picker(HWND control)
{
    image_select_state *st = select_state_of(control);
    if (st && st->picker && IsWindow(st->picker))
        DestroyWindow(st->picker);
    if (st)
        st->picker = nullptr;
}

// Only stores the limits: they take effect at the next rebuild, and the present choice is neither
// checked nor repainted here.
void set_image_select_limits(HWND control, int color_mode, int type_mask, int width, int height, image *excluded,
                             int picker_command)
{
    if (image_select_state *st = select_state_of(control))
        select_store_limits(st, color_mode, type_mask, width, height, excluded, picker_command);
}

void set_image_select_labels(HWND control, const char16_t *label, const char16_t *picker_title)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return;
    // The box and the window keep the size measured at creation, so the new label is drawn in the
    // width of the first one.
    copy_text_limited(st->label, label ? label : u"", label_size - 1);
    copy_text_limited(st->picker_title, picker_title ? picker_title : u"", label_size - 1);
    InvalidateRect(control, nullptr, TRUE);
}

// Searches the list of the last rebuild and returns a menu key, or 0 when nothing matches or the
// control has no state.
int find_image_select_candidate(HWND control, const char16_t *caption)
{
    image_select_state *st = select_state_of(control);
    return st ? select_find_candidate(st, caption) : 0;
}

// The caller's array must have room for max_image_select_candidates pointers, since no size is
// passed.
int get_image_select_candidates(HWND control, image **images)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return 0;
    select_rebuild_candidates(st);
    std::copy(st->candidates, st->candidates + st->candidate_count, images);
    return st->candidate_count;
}

HWND open_image_menu(int x, int y, HWND owner, int menu_id)
{
    if (open_image_menu_window && IsWindow(open_image_menu_window))
        DestroyWindow(open_image_menu_window);
    return create_list_menu(list_menu_images, x, y, owner, menu_id);
}

void add_image_menu_entry(HWND menu, int key, image *img, const char16_t *text, int value, bool red_caption)
{
    add_list_menu_entry(menu, key, img, nullptr, text, value, red_caption);
}

void show_image_menu(HWND menu, int key)
{
    show_list_menu(menu, key);
}

// Entries use the same keys as the candidate list, index plus image_key_first_candidate, so that
// select_on_menu_choice can map the answer back. The menu is placed at the control's top right
// corner in screen coordinates.
HWND fill_image_menu(HWND control)
{
    image_select_state *st = select_state_of(control);
    if (!st)
        return nullptr;
    RECT r{};
    GetWindowRect(control, &r);
    HWND menu = open_image_menu(r.right, r.top, control, image_menu_id);
    if (!menu)
        return nullptr;
    // A color_mode of -1 means that no solid colour can be chosen, so the entry is left out.
    if (st->color_mode != -1)
    {
        const char16_t *text = st->color == -1   ? u"No Image"
                               : st->color == -2 ? u"Output Image"
                                                 : u"Select Solid Color";
        add_image_menu_entry(menu, image_key_color, nullptr, text, st->color, false);
    }
    add_image_menu_entry(menu, image_key_load, nullptr, u"Load...", 0, false);
    select_rebuild_candidates(st);
    // Images that are already inputs of the owner image get a red caption.
    for (int i = 0; i < st->candidate_count; i++)
        add_image_menu_entry(menu, i + image_key_first_candidate, st->candidates[i], nullptr, 0,
                             select_is_input_of(st->owner_image, st->candidates[i]));
    return menu;
}
