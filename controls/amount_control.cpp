// The amount control of every transformation window: label, sliders and the mask swatch with
// its menu and its Shift/Ctrl previews at no or full strength.
#include "controls/amount_control.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/mask_menu.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "foundation/window_helpers.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

// Runs a child window that edits one amount record through a label, up to two sliders and a
// clickable swatch. WM_CREATE copies the caller's record into a heap state attached to the window,
// and everything afterwards works on that copy. Slider moves, menu choices, mask changes and
// previews alter the copy, refresh the label and swatch as needed, and tell the parent by
// amount_changed_message, which carries only the control's id; the parent then fetches the values
// with get_amount_control_settings. The mask lives in a slot of the owning image, so the control
// looks the slot up each time and keeps no pointer to it.
amount_mask_hooks amount_hooks = {};

namespace
{

constexpr UINT_PTR amount_control_hover_timer = 1003;
constexpr int amount_help_topic = 370;
constexpr COLORREF swatch_gray = 0x808080;

struct amount_control_state
{
    amount_settings settings;
    // Holds the real record while a preview overwrites settings. It has a meaning only while
    // preview_active is 1.
    amount_settings saved_settings;
    int32_t preview_active;
    int32_t control_id;
    int32_t slider_width;
    HWND label;
    HWND first_slider;
    HWND second_slider;
    HWND parent;
    // Rebuilt on each paint that shows a mask. The previous one is freed just before, and
    // WM_DESTROY frees the last.
    pixel_buffer mask_thumbnail;
    // Returned from the WM_CTLCOLOR messages. Windows does not free such a brush, so one is kept
    // for the control's lifetime instead of being made per message.
    HBRUSH gray_brush;
    ui_font font;
    // -1 means no hover; 0 means the pointer is over the swatch and the hover has taken the
    // capture and started its timer. Zeroed memory would therefore read as a running hover, which
    // is why WM_CREATE sets -1.
    int32_t hover_state;
    // What the last mask menu offered: the images and their kinds (-1 the output, -99 the
    // transparency, n mask slot n).
    int32_t candidate_count;
    // Filled when the menu opens and read again when the choice arrives as a later message. The
    // chosen key minus mask_key_first_candidate is the index into both arrays, so the two must
    // stay in step.
    image *candidates[max_input_candidates];
    int32_t candidate_kinds[max_input_candidates];
};

// Callers that can run outside the window's life test for null, since WM_DESTROY frees the state
// and stores null in its place.
amount_control_state *state_of(HWND control)
{
    return get_window_state<amount_control_state>(control);
}

int client_width(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    return r.right;
}

int client_height(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    return r.bottom;
}

// The square sits at the right edge with a 3 pixel margin. With a text height of 16, a line height
// of 22 and a client width of 300, x is 265 and the side 32, so it spans 265 to 297 across and 3
// to 35 down. The sliders end at 300 - 22 - 16 - 3 = 259, which leaves a gap of 6.
RECT swatch_square(HWND control, const amount_control_state *state)
{
    const int t = state->font.text_height, l = state->font.line_height;
    const int x = client_width(control) - l - t + 3, side = t + l - 6;
    return {x, 3, x + side, 3 + side};
}

// Presses and the hover count within this rectangle, edges included.
bool is_in_swatch(HWND control, const amount_control_state *state, int x, int y)
{
    const int t = state->font.text_height, l = state->font.line_height;
    // Across, this matches swatch_square. Down, it follows the client height, so in the taller
    // control of range mode the area also takes in the strip below the painted square.
    return x >= client_width(control) - l - t + 3 && x <= client_width(control) - 3 && y >= 3 &&
           y <= client_height(control) - 3;
}

void label_amount_control(amount_control_state *state)
{
    char16_t text[amount_text_size + 64];
    format_amount_label(&state->settings, text, amount_text_size + 64);
    SetWindowTextW(state->label, text);
}

// The sliders show the record as its mode says.
void lay_out_sliders(amount_control_state *state)
{
    const amount_settings &s = state->settings;
    if (!state->first_slider)
        return;
    // Outside range mode the first slider carries both values itself, and a second amount of -1
    // stands for a single value.
    if (s.mode != amount_mode_range)
    {
        set_slider_values_ex(state->first_slider, s.amount, s.second_amount, 1);
        ShowWindow(state->second_slider, SW_HIDE);
    }
    else if (s.second_amount == -1)
    {
        set_slider_values_ex(state->first_slider, s.amount, -1, 1);
        ShowWindow(state->second_slider, SW_HIDE);
    }
    else
    {
        // With two values in range mode the roles cross over: the first slider holds second_amount
        // and the dark one holds amount. take_slider_values reads them back by the same rule, so
        // the two must change together.
        set_slider_values_ex(state->first_slider, s.second_amount, -1, 1);
        set_slider_values_ex(state->second_slider, s.amount, -1, 1);
        ShowWindow(state->second_slider, SW_SHOW);
    }
}

// Creates only what is absent, so it can be called again on a control that already has sliders.
// The second slider starts hidden, and lay_out_sliders decides whether it appears.
void make_sliders(HWND control, amount_control_state *state)
{
    const int t = state->font.text_height, l = state->font.line_height;
    if (!state->first_slider)
        state->first_slider = create_slider(0, t, state->slider_width, control, amount_first_slider_id);
    if (!state->second_slider)
    {
        state->second_slider = create_slider(0, t + l, state->slider_width, control, amount_second_slider_id);
        set_slider_dark_thumb(state->second_slider);
        ShowWindow(state->second_slider, SW_HIDE);
    }
}

void destroy_sliders(amount_control_state *state)
{
    if (state->first_slider)
        DestroyWindow(state->first_slider);
    if (state->second_slider)
        DestroyWindow(state->second_slider);
    // The handles must be cleared, because a null first_slider is how the other methods recognise
    // a control without sliders, and make_sliders creates again only when it finds null.
    state->first_slider = state->second_slider = nullptr;
}

// A posted message lets the current handler finish before the parent reacts; a sent one returns
// only after the parent has dealt with the change.
void notify_parent(amount_control_state *state, bool post)
{
    if (post)
        PostMessageW(state->parent, amount_changed_message, (WPARAM)state->control_id, 0);
    else
        SendMessageW(state->parent, amount_changed_message, (WPARAM)state->control_id, 0);
}

void paint_amount_swatch(HWND control, amount_control_state *state, HDC dc)
{
    RECT r = swatch_square(control, state);
    // The mask is shown while a range is set. A control without sliders shows its mask whatever
    // second_amount holds.
    const bool show_mask =
        has_amount_mask(&state->settings) && (state->settings.second_amount != -1 || !state->first_slider);
    bool drawn = false;
    if (show_mask)
    {
        const pixel_buffer *mask = &get_amount_mask_slot(&state->settings)->mask_pixels;
        free_pixel_buffer(&state->mask_thumbnail);
        // make_thumbnail returns false on success. When it fails, drawn stays false and the gray
        // fill below is used instead.
        if (!make_thumbnail(mask, &state->mask_thumbnail, r.right - r.left, r.bottom - r.top))
        {
            // Gray thumbnails are drawn sample by sample, centred in the square.
            FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
            const pixel_buffer &t = state->mask_thumbnail;
            const int x0 = r.left + ((r.right - r.left) - t.width) / 2;
            const int y0 = r.top + ((r.bottom - r.top) - t.height) / 2;
            const int step = t.type == pixel_type_gray16 ? 2 : 1;
            for (int y = 0; y < t.height; y++)
                for (int x = 0; x < t.width; x++)
                {
                    // Row 0 of the buffer is the bottom line, hence the flipped row index. For
                    // 16-bit gray the second byte of the sample is taken, the high one in
                    // little-endian order: x = 3 reads byte 7, while 8-bit gray reads byte 3.
                    const uint8_t v = t.rows[t.height - 1 - y][x * step + (step - 1)];
                    SetPixel(dc, x0 + x, y0 + y, RGB(v, v, v));
                }
            drawn = true;
        }
    }
    if (!drawn)
    {
        const int32_t amount = state->settings.amount;
        // Scales 0..10008 to 0..255, rounding by adding half the divisor: 5004 gives (1276020 +
        // 5004) / 10008 = 128, and 10008 gives 255. A negative amount, such as the -1 of a control
        // without sliders, is drawn black.
        const int level = amount < 0 ? 0 : (amount * 255 + 5004) / 10008;
        HBRUSH brush = CreateSolidBrush(RGB(level, level, level));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    draw_3d_border(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 3, 128, false);
}

void start_preview(HWND control, amount_control_state *state, bool full)
{
    state->preview_active = 1;
    // With the capture held, the button release or a move off the swatch reaches this window
    // wherever the pointer is, and either one ends the preview.
    SetCapture(control);
    // Must come before the values below are overwritten, since end_preview restores the record
    // from this copy. Until then get_amount_control_settings hands out the preview values, which
    // is how the parent comes to render them.
    state->saved_settings = state->settings;
    amount_settings &s = state->settings;
    if (s.mode == amount_mode_range)
        s.amount = s.second_amount = full ? amount_full : 0;
    else
    {
        s.amount = s.mode == amount_mode_bipolar ? amount_half : full ? amount_full : 0;
        s.second_amount = -1;
    }
    set_slider_values_ex(state->first_slider, s.amount, -1, 1);
    if (s.mode == amount_mode_range)
        set_slider_values_ex(state->second_slider, s.amount, -1, 1);
    label_amount_control(state);
    InvalidateRect(control, nullptr, TRUE);
    notify_parent(state, true);
}

void end_preview(HWND control, amount_control_state *state)
{
    state->preview_active = 0;
    ReleaseCapture();
    // The whole record is put back, so anything written to settings during the preview is dropped.
    // The sliders, label and parent are updated only after this, so that they see the restored
    // values.
    state->settings = state->saved_settings;
    lay_out_sliders(state);
    label_amount_control(state);
    InvalidateRect(control, nullptr, TRUE);
    notify_parent(state, false);
}

void amount_control_end_hover(HWND control, amount_control_state *state)
{
    // Makes the call harmless when no hover is running, so the mouse and destroy handlers can call
    // it freely.
    if (state->hover_state == -1)
        return;
    state->hover_state = -1;
    // The capture is given up only if this control still holds it and no preview depends on it.
    if (!state->preview_active && GetCapture() == control)
        ReleaseCapture();
    KillTimer(control, amount_control_hover_timer);
    hide_popup_help();
}

void show_amount_mask_menu(HWND control, amount_control_state *state)
{
    const amount_settings &s = state->settings;
    // The mask needs somewhere to go: the base image, or its extra input.
    if (!s.base_image || (s.input_index >= 0 && (s.input_index >= s.base_image->input_count || !s.base_image->inputs ||
                                                 !s.base_image->inputs[s.input_index])))
        return;
    POINT p;
    GetCursorPos(&p);
    HWND menu = open_mask_menu(p.x, p.y, control, amount_mask_menu_id);
    if (!menu)
        return;
    add_mask_menu_item(menu, mask_key_help, nullptr, u"Help");
    // Cleared before either branch, so a menu without candidates leaves nothing for
    // handle_mask_choice to accept as a candidate key.
    state->candidate_count = 0;
    if (has_amount_mask(&s))
    {
        mask_slot *slot = get_amount_mask_slot(&s);
        if (slot->mask_window)
            add_mask_menu_item(menu, mask_key_close, nullptr, u"Close Mask Dialog Box");
        else
            add_mask_menu_item(menu, mask_key_reopen, nullptr, u"Re-open Mask Dialog Box");
        // Swapping the ends makes sense only where one slider carries both values, so range mode
        // and controls without an amount are left out.
        if (s.amount != -1 && s.mode != amount_mode_range)
            add_mask_menu_item(menu, mask_key_reverse, nullptr, u"Reverse Black and White Sliders");
        add_mask_menu_item(menu, mask_key_reset, nullptr, u"Reset");
    }
    else
    {
        add_mask_menu_item(menu, mask_key_new, nullptr, u"New mask...");
        // Gray images, transparencies and masks of the input's size can start the mask.
        const pixel_buffer *input =
            s.second_amount == -1 ? get_input_pixel_buffer(s.base_image, s.input_index) : nullptr;
        // Candidates must be 8- or 16-bit gray and are looked up by the input's exact width and
        // height. Without an input that has a pixel type, only the new mask entry is offered.
        if (input && input->type)
            collect_input_and_mask_candidates(s.base_image, (1 << pixel_type_gray8) | (1 << pixel_type_gray16),
                                              input->width, input->height, s.base_image, state->candidates,
                                              state->candidate_kinds, &state->candidate_count);
        for (int i = 0; i < state->candidate_count; i++)
        {
            image *img = state->candidates[i];
            const int kind = state->candidate_kinds[i];
            char16_t caption[400], text[700];
            format_image_caption(img, caption);
            const pixel_buffer *thumbnail = &img->output;
            if (kind == mask_source_transparency)
            {
                format_text(text, u"%s - Transparency", caption);
                thumbnail = &img->transparency;
            }
            else if (kind >= 0)
            {
                // The slot may be null; the item then gets an empty name and no thumbnail rather
                // than a read through a null pointer.
                mask_slot *slot = get_mask_slot(img, kind);
                format_text(text, u"%s - %s", caption, slot ? slot->name : u"");
                thumbnail = slot ? &slot->mask_pixels : nullptr;
            }
            else
                format_text(text, u"%s", caption);
            add_mask_menu_item(menu, mask_key_first_candidate + i, thumbnail, text);
        }
    }
    show_mask_menu(menu);
}

void open_slot_mask_window(const amount_settings &s, mask_slot *slot)
{
    // Which window opens is decided by the hook set in amount_hooks. With no hook the user gets a
    // message and slot->mask_window keeps its value.
    if (amount_hooks.open_mask_window)
        slot->mask_window = amount_hooks.open_mask_window(&s, slot);
    else
        report_not_available_yet(u"The mask window");
}

// The slot takes the description as its name (the mask name when there is none), and its open
// mask window the same title; its links follow the record.
void name_amount_slot(const amount_settings &s)
{
    mask_slot *slot = get_amount_mask_slot(&s);
    if (!slot)
        return;
    const char16_t *name = s.description[0] ? s.description : s.mask_name;
    copy_text(name, slot->name, image_text_size - 1);
    if (slot->mask_window && IsWindow(slot->mask_window))
        SetWindowTextW(slot->mask_window, name);
    slot->base_image = s.base_image;
    slot->base_input_index = s.input_index;
    slot->owning_image = s.owning_image;
}

// The record's slot, made (named after the description, or the mask name) and linked.
mask_slot *link_amount_slot(amount_settings &s)
{
    mask_slot *slot = get_amount_mask_slot(&s);
    // A slot is made only when the record names a valid position in the owning image's array,
    // which is where the new slot is stored. create_mask_slot returns false on success. With no
    // slot found or made the result is null, and callers must stop there.
    if (!slot && s.owning_image && s.mask_slot >= 0 && s.mask_slot < s.owning_image->mask_count &&
        s.owning_image->mask_slots)
    {
        const char16_t *name = s.description[0] ? s.description : s.mask_name;
        if (!create_mask_slot(&slot, name))
            s.owning_image->mask_slots[s.mask_slot] = slot;
        else
            slot = nullptr;
    }
    if (!slot)
        return nullptr;
    slot->base_image = s.base_image;
    slot->base_input_index = s.input_index;
    slot->owning_image = s.owning_image;
    return slot;
}

void open_slot_window(amount_control_state *state, bool fresh)
{
    amount_settings &s = state->settings;
    mask_slot *slot = link_amount_slot(s);
    if (!slot)
        return;
    // A new mask forgets the source image of an earlier one; reopening an existing mask leaves its
    // source fields as they are.
    if (fresh)
    {
        slot->source_image = nullptr;
        slot->source_part = -1;
        slot->initial_level = 0;
        if (s.mode == amount_mode_range && state->second_slider)
        {
            set_slider_values_ex(state->second_slider, amount_full, -1, 1);
            ShowWindow(state->second_slider, SW_SHOW);
        }
    }
    open_slot_mask_window(s, slot);
}

// A mask started from another image's output, transparency or mask.
void start_mask_from_candidate(amount_control_state *state, int i)
{
    amount_settings &s = state->settings;
    // Windows are closed before the slot gets its new source, so none stays open on the old one.
    close_mask_windows(s.owning_image);
    mask_slot *slot = link_amount_slot(s);
    if (!slot)
        return;
    image *source = state->candidates[i];
    const int kind = state->candidate_kinds[i];
    char16_t caption[400];
    format_image_caption(source, caption);
    // The kind counts slots from 0 but the text counts from 1, so kind 0 reads "Mask 1".
    // source_part keeps the uncounted kind.
    if (kind == mask_source_transparency)
        format_text(slot->source_description, mask_source_description_size, u"%s - Transparency", caption);
    else if (kind >= 0)
        format_text(slot->source_description, mask_source_description_size, u"%s - Mask %d", caption, kind + 1);
    else
        format_text(slot->source_description, mask_source_description_size, u"%s", caption);
    slot->source_image = source;
    slot->source_part = kind;
    open_slot_mask_window(s, slot);
}

// ---- the mask description dialog ----

constexpr int description_field_id = 101;
// The text buffer has one character more, for the terminator. GetDlgItemTextW counts that
// terminator in its size, hence the + 1 in its calls.
constexpr int description_max_chars = 254;

struct description_dialog
{
    char16_t text[description_max_chars + 1];
    ui_font font;
    std::vector<HWND> controls;
};

// Places everything from the current font, so it serves both the first layout and a change of DPI.
// OK and Cancel already exist in the dialog and are only moved; the label and field are created
// here and recorded in controls, so they can be dropped and made anew. The final x and y also give
// the client size.
void layout_mask_description_dialog(HWND dialog, description_dialog *d)
{
    const ui_font &f = d->font;
    const int s = f.spacing, b = f.button_size, t = f.text_height;
    int x = s;
    for (int id : {IDOK, IDCANCEL})
    {
        const int w = get_text_width(id == IDOK ? u"OK" : u"Cancel", dialog, &f) + 2 * s;
        if (HWND button = GetDlgItem(dialog, id))
        {
            MoveWindow(button, x, s, w, b, TRUE);
            SendMessageW(button, WM_SETFONT, (WPARAM)f.font, 0);
        }
        x += w + s;
    }
    int y = 2 * s + b;
    auto add = [&](const char16_t *cls, const char16_t *text, DWORD style, int w, int h, int id)
    {
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, s, y, w, h, dialog, (HMENU)(intptr_t)id,
                                 nullptr, nullptr);
        if (c)
        {
            SendMessageW(c, WM_SETFONT, (WPARAM)f.font, 0);
            d->controls.push_back(c);
        }
        y += h + s;
        return c;
    };
    add(u"static", u"Description:", SS_LEFT, get_text_width(u"Description:", dialog, &f) + 2 * s, t, -1);
    HWND field = add(u"edit", d->text, ES_AUTOHSCROLL, 2 * f.wide_field_width, b, description_field_id);
    const int width = std::max(x, 2 * f.wide_field_width + 2 * s);
    size_window_to_client(dialog, width, y);
    // The field gets the focus with its text selected, so typing replaces the old description.
    if (field)
    {
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
    }
}

INT_PTR mask_description_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG stores the pointer. Some messages arrive before that, so the other
    // cases test it.
    auto *d = reinterpret_cast<description_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        d = reinterpret_cast<description_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        init_ui_font(dialog, &d->font);
        layout_mask_description_dialog(dialog, d);
        center_window_on_frame(dialog);
        // FALSE keeps the focus that the layout gave to the field; TRUE would let Windows move it
        // to the default control.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK && d)
        {
            GetDlgItemTextW(dialog, description_field_id, d->text, description_max_chars + 1);
            EndDialog(dialog, 1);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
        if (d)
        {
            // The typed text is saved first, because the field is about to be destroyed and is
            // then recreated from d->text. The old font is dropped along with the controls that
            // use it, before the new one is made.
            GetDlgItemTextW(dialog, description_field_id, d->text, description_max_chars + 1);
            move_to_suggested_rect(dialog, lparam, false);
            drop_dialog_controls(&d->controls, &d->font);
            init_ui_font(dialog, &d->font);
            layout_mask_description_dialog(dialog, d);
        }
        return TRUE;
    case WM_DESTROY:
        if (d)
            drop_dialog_controls(&d->controls, &d->font);
        return TRUE;
    }
    return FALSE;
}

// A right click on the swatch: the mask's description, which also names its slot.
void edit_mask_description(amount_control_state *state)
{
    // The dialog edits this copy, so Cancel leaves the record alone even if a DPI change has
    // already written to d.text. It can live on the stack because DialogBoxParamW returns only
    // when the dialog has ended.
    description_dialog d{};
    copy_text(state->settings.description, d.text, description_max_chars);
    disable_popup_windows();
    const INT_PTR answer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(mask_description_dialog_id), frame_window,
                                           mask_description_dialog_proc, reinterpret_cast<LPARAM>(&d));
    // Comes before the test of the answer, so the popups are enabled again on every way out. An
    // answer other than 1 covers Cancel as well as a dialog that could not be created.
    enable_popup_windows();
    if (answer != 1)
        return;
    copy_text(d.text, state->settings.description, amount_text_size - 1);
    if (state->settings.base_image)
        name_amount_slot(state->settings);
    call_invalidate_browser(false);
    notify_parent(state, true);
}

// A case that returns has changed nothing; one that breaks goes on to refresh the label and swatch
// and to notify the parent.
void handle_mask_choice(HWND control, amount_control_state *state, int key)
{
    amount_settings &s = state->settings;
    switch (key)
    {
    case mask_key_help: show_help_topic(amount_help_topic); return;
    case mask_key_reset:
    {
        if (show_message_box(state->parent,
                             u"Reset Mask?\nAll mask operations for this amount control will be discarded.", u"Confirm",
                             MB_OKCANCEL) == IDCANCEL)
            return;
        if (state->first_slider && s.amount != -1)
        {
            s.amount = full_amount_for_mode(s.mode);
            s.second_amount = -1;
            set_slider_values_ex(state->first_slider, s.amount, -1, 1);
        }
        s.second_amount = -1;
        if (state->second_slider)
            ShowWindow(state->second_slider, SW_HIDE);
        if (mask_slot *slot = get_amount_mask_slot(&s))
        {
            // The mask window is closed before its slot's pixels are freed. The slot itself stays
            // in the image, emptied, and can be used for the next mask.
            if (slot->mask_window && IsWindow(slot->mask_window))
                SendMessageW(slot->mask_window, WM_CLOSE, 0, 0);
            slot->mask_window = nullptr;
            free_pixel_buffer(&slot->mask_pixels);
        }
        break;
    }
    case mask_key_reopen:
    case mask_key_new:
        close_mask_windows(s.owning_image);
        // The slot is looked up before open_slot_window runs, because that call creates a missing
        // one. Reopening without a slot is thus treated as a new mask.
        open_slot_window(state, key == mask_key_new || !get_amount_mask_slot(&s));
        break;
    case mask_key_close: close_mask_windows(s.owning_image); break;
    case mask_key_reverse:
    {
        if (s.second_amount == -1)
            return;
        const int32_t t = s.amount;
        s.amount = s.second_amount;
        s.second_amount = t;
        set_slider_values_ex(state->first_slider, s.amount, s.second_amount, 1);
        break;
    }
    default:
        // Accepts only keys within the candidates last offered: with 3 of them, the first
        // candidate key plus 0, 1 or 2.
        if (key < mask_key_first_candidate || key >= mask_key_first_candidate + state->candidate_count)
            return;
        start_mask_from_candidate(state, key - mask_key_first_candidate);
        break;
    }
    label_amount_control(state);
    InvalidateRect(control, nullptr, TRUE);
    notify_parent(state, false);
}

// The slot gained or lost its mask: the sliders move to show the mask's range or leave it.
void handle_mask_changed(HWND control, amount_control_state *state)
{
    amount_settings &s = state->settings;
    if (state->first_slider)
    {
        // Values change only when the mask and the range disagree. A repeated message for a mask
        // whose range is already set therefore keeps the positions the user chose.
        if (has_amount_mask(&s) && s.second_amount == -1)
        {
            if (s.mode == amount_mode_percent)
            {
                s.amount = 0;
                s.second_amount = amount_full;
            }
            else
                s.amount = s.second_amount = s.mode == amount_mode_bipolar ? amount_half : amount_full;
        }
        else if (!has_amount_mask(&s) && s.second_amount != -1)
        {
            s.amount = full_amount_for_mode(s.mode);
            s.second_amount = -1;
        }
        lay_out_sliders(state);
    }
    label_amount_control(state);
    InvalidateRect(control, nullptr, TRUE);
    notify_parent(state, false);
}

void take_slider_values(amount_control_state *state, WPARAM id, LPARAM lparam)
{
    // Each half is a signed 16-bit value, and the casts keep the sign: 0xFFFF138C gives v1 = 5004
    // and v2 = -1, the mark for no second amount.
    const int v1 = (int16_t)(lparam & 0xFFFF), v2 = (int16_t)((lparam >> 16) & 0xFFFF);
    amount_settings &s = state->settings;
    if (id == amount_second_slider_id)
        s.amount = v1;
    else if (s.mode != amount_mode_range)
    {
        s.amount = v1;
        s.second_amount = v2;
    }
    else if (s.second_amount == -1)
        s.amount = v1;
    else
        s.second_amount = v1;
}

void close_other_mask_window(amount_control_state *state)
{
    // Only one mask window is open at a time: one of another slot of the image gives way.
    image *owner = state->settings.owning_image;
    if (!owner || !owner->mask_slots)
        return;
    for (int i = 0; i < owner->mask_count; i++)
    {
        mask_slot *slot = owner->mask_slots[i];
        // The slot this control edits is passed over, so its own window stays open. IsWindow
        // guards against a handle whose window has already gone.
        if (slot && i != state->settings.mask_slot && slot->mask_window && IsWindow(slot->mask_window))
            SendMessageW(slot->mask_window, WM_CLOSE, 0, 0);
    }
}

LRESULT amount_control_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam)
{
    amount_control_state *state = state_of(control);
    switch (message)
    {
    case WM_CREATE:
    {
        auto *cs = (CREATESTRUCTW *)lparam;
        state = (amount_control_state *)calloc(1, sizeof(amount_control_state));
        // Returning -1 makes CreateWindowExW fail, so no control ever exists without its state.
        if (!state)
            return -1;
        set_window_state(control, state);
        const auto *record = (const amount_settings *)cs->lpCreateParams;
        state->settings = *record;
        state->settings.version_flag = 1;
        // For a child window the menu field of the create data holds the control id.
        state->control_id = (int32_t)(intptr_t)cs->hMenu;
        state->parent = cs->hwndParent;
        state->hover_state = -1;
        state->gray_brush = CreateSolidBrush(swatch_gray);
        init_ui_font(control, &state->font);
        const int t = state->font.text_height, l = state->font.line_height;
        state->slider_width = cs->cx - l - t - 3;
        state->label = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE, 0, 0, state->slider_width, t, control,
                                       (HMENU)(intptr_t)amount_label_id, nullptr, nullptr);
        SendMessageW(state->label, WM_SETFONT, (WPARAM)state->font.font, 0);
        if (state->settings.amount != -1)
        {
            make_sliders(control, state);
            lay_out_sliders(state);
        }
        label_amount_control(state);
        return 0;
    }
    case WM_DESTROY:
        if (state)
        {
            // Stops the timer and releases the capture while the state still exists. The pointer
            // is nulled after the free because further messages can still arrive, and the cases
            // that use the state test it.
            amount_control_end_hover(control, state);
            delete_gdi_object((HGDIOBJ *)&state->font.font);
            DeleteObject(state->gray_brush);
            free_pixel_buffer(&state->mask_thumbnail);
            free(state);
            set_window_state(control, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (state)
        {
            const int t = state->font.text_height, l = state->font.line_height;
            state->slider_width = LOWORD(lparam) - l - t - 3;
            SetWindowPos(state->label, nullptr, 0, 0, state->slider_width, t, SWP_NOMOVE | SWP_NOZORDER);
            for (HWND s : {state->first_slider, state->second_slider})
                if (s)
                {
                    RECT r;
                    GetWindowRect(s, &r);
                    // Only the width follows the control; position and height stay as they were
                    // created.
                    SetWindowPos(s, nullptr, 0, 0, state->slider_width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
                }
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(control, &ps);
        if (state)
            paint_amount_swatch(control, state, dc);
        EndPaint(control, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    {
        if (!state)
            break;
        if (message == WM_LBUTTONDOWN)
            SendMessageW(state->parent, control_clicked_message, 0, 0);
        // Done before the swatch test, so a press on any bare part of the control closes another
        // slot's window.
        close_other_mask_window(state);
        amount_control_end_hover(control, state);
        // The signed casts matter because captured mouse messages can carry negative coordinates
        // when the pointer is left of or above the control.
        const int x = (int16_t)LOWORD(lparam), y = (int16_t)HIWORD(lparam);
        if (!is_in_swatch(control, state, x, y))
            return 0;
        if (message == WM_RBUTTONDOWN)
        {
            edit_mask_description(state);
            return 0;
        }
        // Shift wins when both keys are down. A control without sliders has no preview, so the
        // press opens the menu.
        if ((wparam & MK_SHIFT) && state->first_slider)
            start_preview(control, state, false);
        else if ((wparam & MK_CONTROL) && state->first_slider)
            start_preview(control, state, true);
        else
            show_amount_mask_menu(control, state);
        return 0;
    }
    case WM_LBUTTONUP:
        if (state && state->preview_active)
            end_preview(control, state);
        return 0;
    case WM_MOUSEMOVE:
        if (state)
        {
            const int x = (int16_t)LOWORD(lparam), y = (int16_t)HIWORD(lparam);
            const bool inside = is_in_swatch(control, state, x, y);
            if (state->preview_active && !inside)
                end_preview(control, state);
            else if (!state->preview_active && inside && state->hover_state == -1)
            {
                state->hover_state = 0;
                hide_popup_help();
                // The capture brings in moves made outside the control too; without it, leaving
                // the swatch quickly could go unnoticed and the hover would not end.
                SetCapture(control);
                SetTimer(control, amount_control_hover_timer, 1000, nullptr);
            }
            else if (!inside)
                amount_control_end_hover(control, state);
        }
        return 0;
    case WM_TIMER:
        if (state && wparam == amount_control_hover_timer)
        {
            // The timer repeats by nature, so it is stopped at its first tick. The state is tested
            // again because a tick already in the queue survives KillTimer.
            KillTimer(control, amount_control_hover_timer);
            if (state->hover_state == 0)
                show_popup_help(u"Select, Create or Edit Amount Mask", state->parent, &state->font);
        }
        return 0;
    case slider_moved_message:
    case slider_released_message:
        if (state)
        {
            if (message == slider_moved_message)
                close_other_mask_window(state);
            take_slider_values(state, wparam, lparam);
            label_amount_control(state);
            // A single amount is painted as a gray level, so the square has to follow the slider.
            // The parent hears only of the release, not of each step of the drag.
            if (state->settings.second_amount == -1)
            {
                RECT r = swatch_square(control, state);
                InvalidateRect(control, &r, FALSE);
            }
            if (message == slider_released_message)
                notify_parent(state, false);
        }
        return 0;
    case mask_menu_choice_message:
        if (state && wparam == amount_mask_menu_id)
            handle_mask_choice(control, state, (int)lparam);
        return 0;
    case mask_changed_message:
        if (state)
            handle_mask_changed(control, state);
        return 0;
    case control_clicked_message:
        if (state)
            SendMessageW(state->parent, control_clicked_message, 0, 0);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, swatch_gray);
        return state ? (LRESULT)state->gray_brush : 0;
    }
    return DefWindowProcW(control, message, wparam, lparam);
}

} // namespace

void format_amount_label(const amount_settings *record, char16_t *out, int size)
{
    // An amount of -1 means the control has no sliders, so the label appears without a value.
    if (record->amount == -1)
    {
        format_text_c(out, size, u"%s", record->label);
        return;
    }
    // Bipolar records put zero in the middle of the scale: 7506 shows as (7506 - 5004) * 200 /
    // 10008 = 50 there, and as 75 in the other modes.
    auto percent = [&](int32_t v)
    { return record->mode == amount_mode_bipolar ? (v - 5004) * 200.0 / 10008 : v * 100.0 / 10008; };
    // A label that ends at its colon ("Amount:") still keeps the value a blank away.
    const size_t length = get_text_length(record->label);
    const char16_t *gap = length > 0 && record->label[length - 1] == u':' ? u" " : u"";
    if (record->second_amount == -1)
        format_text_c(out, size, u"%s%s%1f\\%", record->label, gap, percent(record->amount));
    else
        format_text_c(out, size, u"%s%s%1f\\% .. %1f\\%", record->label, gap, percent(record->amount),
                      percent(record->second_amount));
}

// Range mode reserves a line for the second slider even while it is hidden. With a text height of
// 16 and a line height of 22 the result is 60 there and 38 otherwise.
int amount_control_height(int text_height, int line_height, int32_t mode)
{
    return mode == amount_mode_range ? text_height + 2 * line_height : text_height + line_height;
}

HWND create_amount_control(int x, int y, int width, HWND parent, int control_id, const amount_settings *record)
{
    register_window_class(
        {.name = u"amount", .proc = amount_control_proc, .style = CS_HREDRAW | CS_VREDRAW, .background = GRAY_BRUSH});
    ui_font font{};
    // The control does not exist yet, so the font is measured on the parent and discarded once the
    // height is known; WM_CREATE makes the control's own.
    init_ui_font(parent, &font);
    const int height = amount_control_height(font.text_height, font.line_height, record->mode);
    delete_gdi_object((HGDIOBJ *)&font.font);
    // The record is copied during WM_CREATE, before this call returns, so the caller need not keep
    // it alive.
    return CreateWindowExW(0, u"amount", u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, nullptr, (void *)record);
}

// Leaves the destination untouched when the control has no state, so callers should fill it
// beforehand if they rely on its contents.
void get_amount_control_settings(HWND control, amount_settings *destination)
{
    if (amount_control_state *state = state_of(control))
        *destination = state->settings;
}

// Replaces the whole record, its image links included, then adds or removes sliders to match. The
// parent is not notified, so it can call this from its own handlers without causing a loop.
void set_amount_control_settings(HWND control, const amount_settings *record)
{
    amount_control_state *state = state_of(control);
    if (!state || !record)
        return;
    state->settings = *record;
    if (record->amount == -1)
        destroy_sliders(state);
    else
    {
        make_sliders(control, state);
        lay_out_sliders(state);
    }
    label_amount_control(state);
    InvalidateRect(control, nullptr, TRUE);
    name_amount_slot(state->settings);
}

void reset_amount_control(HWND control)
{
    set_amount_control_settings(control, &default_amount_settings);
}

// Acts on the second slider alone and does nothing when it has not been created.
void disable_amount_slider(HWND control, bool disabled)
{
    if (amount_control_state *state = state_of(control))
        if (state->second_slider)
            set_slider_disabled(state->second_slider, disabled ? 1 : 0);
}

void reopen_amount_mask_window(HWND control)
{
    // Takes the same path as the menu entry, so a missing slot is created and the parent is
    // notified.
    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_reopen);
}

void close_mask_windows(image *img)
{
    if (!img || !img->mask_slots)
        return;
    for (int i = 0; i < img->mask_count; i++)
    {
        mask_slot *slot = img->mask_slots[i];
        if (slot && slot->mask_window)
        {
            if (IsWindow(slot->mask_window))
                DestroyWindow(slot->mask_window);
            // The handle is cleared even if the window had already gone, so a later menu offers to
            // reopen the dialog instead of closing it.
            slot->mask_window = nullptr;
        }
    }
}
