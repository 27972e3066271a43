// The text control: children, their events, applying typed text, and the Insert Symbol dialog.
#include "controls/text_control.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/drop_shadow_control.h"
#include "controls/font_select.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "files/text_macros.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"

namespace
{

const char16_t text_control_class[] = u"text control";

// The edit class's own procedure, shared by the text boxes and saved when the first one is
// subclassed.
WNDPROC text_edit_base_proc = nullptr;

// The box wants Enter for its lines, but Escape cancels the window as it does anywhere in it.
LRESULT text_edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // 27 is Escape. It goes to the parent and is swallowed here, so the edit control does not see
    // it.
    if (message == WM_CHAR && wparam == 27)
    {
        SendMessageW(GetParent(hwnd), WM_CHAR, 27, 0);
        return 0;
    }
    return CallWindowProcW(text_edit_base_proc, hwnd, message, wparam, lparam);
}

// The owner gets a pointer to the live settings, not a copy. The send returns after the owner has
// handled it, so an owner that needs the settings later must copy them.
void tell_text_owner(text_control_state *s)
{
    SendMessageW(s->owner, text_control_changed_message, (WPARAM)s->id, (LPARAM)&s->settings);
}

// Pending means the box holds typing that settings.text does not have yet; the Run button is given
// the opposite state.
void set_text_pending(text_control_state *s, bool pending)
{
    s->pending = pending;
    set_run_button_state(s->run_bar, !pending);
}

// The sliders show transparency, so the scale runs the other way: opacity 255 gives 0, 0 gives
// 10008 and 128 gives 127 * 10008 / 255 = 4984.
int text_opacity_to_slider(int opacity)
{
    return (255 - opacity) * 10008 / 255;
}

// The inverse, truncated before the subtraction: 5004 units give 127, so opacity 128. Both ends
// are exact: 0 gives 255 and 10008 gives 0.
int text_slider_to_opacity(int units)
{
    return 255 - units * 255 / 10008;
}

void write_text_transparency(HWND label, const char16_t *format, int opacity)
{
    char16_t text[80];
    // Dividing by 255.0 keeps the fraction: opacity 128 shows as about 49.8.
    format_text(text, 80, format, (255 - opacity) * 100 / 255.0);
    SetWindowTextW(label, text);
}

void write_text_transparencies(text_control_state *s)
{
    write_text_transparency(s->opacity_label, u"Text Transparency: %1f", s->settings.text_opacity);
    write_text_transparency(s->background_label, u"Background Transparency: %1f", s->settings.background_opacity);
}

void make_text_edit_font(text_control_state *s)
{
    LOGFONTW lf{};
    // Enlarging doubles the height in the box alone; settings.size is not involved.
    lf.lfHeight = s->enlarge ? 2 * s->font.text_height : s->font.text_height;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string face(s->settings.font);
    // lfFaceName holds 32 characters with its terminator. The zeroed structure supplies that
    // terminator, since copy writes none.
    face = face.substr(0, 31);
    face.copy(lf.lfFaceName, face.size());
    HFONT font = CreateFontIndirectW(&lf);
    // The new font goes in before the old one is deleted, because the edit control uses the handle
    // without owning it. The last font is deleted at WM_DESTROY.
    SendMessageW(s->edit, WM_SETFONT, (WPARAM)font, TRUE);
    if (s->edit_font)
        DeleteObject(s->edit_font);
    s->edit_font = font;
}

// Turns degrees into compass units, 10008 to a turn, running the other way and shifted by a
// quarter turn: -90 gives 0, 0 gives -2502 and 90 gives -5004. The remainder keeps its sign, so
// results can be negative. The compass_changed_message case undoes this.
int text_compass_units(double angle)
{
    return round_to_int((angle + 90) * -10008 / 360) % 10008;
}

// Moves the typing from the box into the settings and tells the owner. It does so even when
// nothing is pending, as when Run is clicked again.
void apply_typed_text(text_control_state *s)
{
    set_text_pending(s, false);
    const int length = GetWindowTextLengthW(s->edit);
    // One character more than the length, for the terminator GetWindowTextW writes; resize then
    // drops it.
    std::u16string text(length + 1, u'\0');
    GetWindowTextW(s->edit, text.data(), length + 1);
    text.resize(length);
    if (length > text_settings_max_text)
    {
        report_error(u"Text exceeds %d character limit and will be truncated", text_settings_max_text);
        text.resize(text_settings_max_text);
        // While filling is set, EN_CHANGE is ignored, so text put in by the program does not count
        // as typing.
        s->filling = 1;
        SetWindowTextW(s->edit, text.c_str());
        s->filling = 0;
    }
    text.copy(s->settings.text, text.size());
    // copy adds no terminator, so settings.text needs room for text_settings_max_text characters
    // and one more.
    s->settings.text[text.size()] = 0;
    tell_text_owner(s);
}

// Hidden for placement 0. The field still exists then, and settings.offset keeps its value for
// when another placement is chosen.
void show_text_offset_field(text_control_state *s)
{
    ShowWindow(s->offset_field, s->settings.placement != 0 ? SW_SHOW : SW_HIDE);
}

// Loads the settings into the children and does not itself tell the owner. The box is overwritten,
// so typing not yet applied is lost. It neither opens nor closes the shadow window, but refreshes
// one that is open.
void fill_text_children(text_control_state *s)
{
    text_settings &t = s->settings;
    set_font_select_name(s->font_select, t.font);
    set_integer_control_value(s->size_field, t.size);
    set_image_bar_button_down(s->style_bar, 0, t.bold != 0);
    set_image_bar_button_down(s->style_bar, 1, t.italic != 0);
    set_image_bar_button_down(s->shadow_bar, 0, t.shadow_on != 0);
    if (t.shadow_on && s->shadow_window)
        set_drop_shadow_settings(s->shadow_window, &t.shadow);
    // Clamped to the three buttons of the bar; the stored setting is left as it is.
    select_image_bar_button(s->alignment_bar, std::clamp(t.multiline_alignment, 0, 2));
    set_popup_list_selection(s->line_spacing_list, t.line_spacing);
    set_popup_list_selection(s->placement_list, t.placement);
    // t refers to the stored settings, so the folded angle is kept: 270 becomes -90. Both 180 and
    // -180 stay as they are.
    while (t.angle > 180)
        t.angle -= 360;
    while (t.angle < -180)
        t.angle += 360;
    set_compass_angle(s->compass, text_compass_units(t.angle));
    set_integer_control_value(s->offset_field, t.offset);
    show_text_offset_field(s);
    s->filling = 1;
    SetWindowTextW(s->edit, t.text);
    s->filling = 0;
    // The -1 makes a single-thumb slider. The first call also fixes the double-click reset, so a
    // double click returns to the opacity loaded when the control was first filled.
    set_slider_values(s->opacity_slider, text_opacity_to_slider(t.text_opacity), -1);
    set_slider_values(s->background_slider, text_opacity_to_slider(t.background_opacity), -1);
    write_text_transparencies(s);
    const int32_t *colors[3] = {t.text_color, t.background_color, t.outline_color};
    for (int k = 0; k < 3; ++k)
        set_color_swatch_rgb_ex(s->swatches[k], colors[k][0], colors[k][1], colors[k][2], false);
    set_integer_control_value(s->margins_field, t.margins);
    set_integer_control_value(s->outline_width_field, t.outline_width);
    // Comes after the box is filled: box and settings now agree, so nothing is left to run.
    set_text_pending(s, false);
    InvalidateRect(s->window, nullptr, FALSE);
}

HWND make_text_label(HWND parent, const char16_t *text, int id, const ui_font &f)
{
    // The 1 by 1 size is a placeholder; the callers place the label with MoveWindow.
    HWND w = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    SendMessageW(w, WM_SETFONT, (WPARAM)f.font, FALSE);
    return w;
}

// In the parent's client coordinates, as the layout needs them. The controls choose their own
// heights, so the next row is placed by measuring the finished one.
int text_child_bottom(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.bottom};
    ScreenToClient(GetParent(w), &p);
    return p.y;
}

int text_child_right(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(w), &p);
    return p.x;
}

// Lays the children out from top downwards, with y as the start of the next row, and leaves the
// space needed in minimum_width and minimum_height. It reads window, font and settings from s, so
// those must be set first. Labels of the opacity sliders stay empty until fill_text_children
// writes them.
void make_text_children(text_control_state *s, int top, bool help_bar)
{
    HWND hwnd = s->window;
    const ui_font &f = s->font;
    const int S = f.spacing, L = f.line_height, b = f.button_size;
    const text_settings &t = s->settings;
    int y = top;
    if (help_bar)
    {
        static const char16_t *const help[] = {u"Help.bmp"}, *const help_tip[] = {u"Help"};
        y = text_child_bottom(create_image_bar(S, y, image_bar_plain, b, 1, 1, help, help_tip, hwnd, text_help_id)) + S;
    }
    s->font_select = create_font_select(S, y, hwnd, u"Font:", t.font, text_font_id);
    y = text_child_bottom(s->font_select) + S;
    s->size_field = create_integer_control(S, y, get_text_width(u"999", hwnd, &f) + 2 * S, hwnd, u"Font Size (pixels):",
                                           t.size, 1, 4000, text_size_id);
    int x = text_child_right(s->size_field) + 2 * S;
    static const char16_t *const styles[] = {u"Bold.bmp", u"Italic.bmp"}, *const style_tips[] = {u"Bold", u"Italic"};
    s->style_bar = create_image_bar(x, y, image_bar_toggle, b, 2, 1, styles, style_tips, hwnd, text_style_id);
    x = text_child_right(s->style_bar) + S;
    static const char16_t *const shadow[] = {u"Drop Shadow.bmp"}, *const shadow_tip[] = {u"Drop Shadow"};
    s->shadow_bar = create_image_bar(x, y, image_bar_toggle, b, 1, 1, shadow, shadow_tip, hwnd, text_shadow_id);
    x = text_child_right(s->shadow_bar) + S;
    // The button order gives the value stored in multiline_alignment: 0 left, 1 right, 2 centre.
    static const char16_t *const aligns[] = {u"Text Left.bmp", u"Text Right.bmp", u"Text Center.bmp"};
    static const char16_t *const align_tips[] = {u"Left-Align Multiline Text", u"Right-Align Multiline Text",
                                                 u"Center Multiline Text"};
    s->alignment_bar = create_image_bar(x, y, image_bar_radio, b, 3, 1, aligns, align_tips, hwnd, text_multiline_id);
    // Tracks the right edge of the widest row so far, for the width worked out below.
    int row_right = text_child_right(s->alignment_bar);
    y = std::max(text_child_bottom(s->size_field), text_child_bottom(s->alignment_bar)) + S;
    const int lists_top = y;
    // One literal holds the title and the items, parted by null characters. The order of the items
    // gives line_spacing its meaning, so moving one changes what stored settings stand for.
    static const char16_t spacing_items[] = u"Line spacing:\0"
                                            u"0.5\0"
                                            u"0.625\0"
                                            u"0.75\0"
                                            u"0.875\0"
                                            u"1.0\0"
                                            u"1.125\0"
                                            u"1.25\0"
                                            u"1.375\0"
                                            u"1.5\0"
                                            u"1.625\0"
                                            u"1.75\0"
                                            u"1.875\0"
                                            u"2.0\0\x01";
    s->line_spacing_list = create_popup_list(S, y, hwnd, t.line_spacing, spacing_items, text_line_spacing_id);
    y = text_child_bottom(s->line_spacing_list) + S;
    static const char16_t placement_items[] = u"Alignment:\0Center\0Left\0Right\0Top\0Bottom\0Lower Left\0"
                                              u"Upper Left\0Lower Right\0Upper Right\0\x01";
    s->placement_list = create_popup_list(S, y, hwnd, t.placement, placement_items, text_placement_id);
    s->offset_field =
        create_integer_control(text_child_right(s->placement_list) + S, y, get_text_width(u"99999", hwnd, &f), hwnd,
                               u"Offset:", t.offset, 0, 10000, text_offset_id);
    const int lists_right = std::max(text_child_right(s->line_spacing_list), text_child_right(s->offset_field));
    // The compass stands to the right of both lists and starts level with the first, so it needs
    // the wider of the two rows.
    s->compass = create_compass_control(lists_right + S, lists_top, 5 * L, 5 * L, hwnd, text_angle_id);
    row_right = std::max(row_right, lists_right + S + 5 * L);
    // The next row must clear both the offset field and the compass, whichever reaches lower.
    y = std::max(text_child_bottom(s->offset_field), lists_top + 5 * L) + S;
    HWND text_label = make_text_label(hwnd, u"Text:", -1, f);
    const int label_width = get_text_width(u"Text:", hwnd, &f) + S;
    MoveWindow(text_label, S, y, label_width, L, TRUE);
    x = S + label_width + S;
    const int button_width = get_text_width(u"Unicode...", hwnd, &f) + 2 * S;
    HWND unicode = CreateWindowExW(0, u"button", u"Unicode...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y,
                                   button_width, b, hwnd, (HMENU)(intptr_t)text_unicode_id, nullptr, nullptr);
    x += button_width + S;
    HWND macro = CreateWindowExW(0, u"button", u"Macro...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, button_width,
                                 b, hwnd, (HMENU)(intptr_t)text_macro_id, nullptr, nullptr);
    for (HWND button : {unicode, macro})
        SendMessageW(button, WM_SETFONT, (WPARAM)f.font, FALSE);
    x += button_width + S;
    static const char16_t *const run[] = {u"Run.bmp"}, *const run_tip[] = {u"Process Updated Text"};
    s->run_bar = create_image_bar(x, y, image_bar_plain, b, 1, 1, run, run_tip, hwnd, text_run_id);
    x = text_child_right(s->run_bar) + S;
    static const char16_t *const enlarge[] = {u"Expand Histogram.bmp"}, *const enlarge_tip[] = {u"Enlarge Text"};
    s->enlarge_bar = create_image_bar(x, y, image_bar_toggle, b, 1, 1, enlarge, enlarge_tip, hwnd, text_enlarge_id);
    y = std::max(y + b, text_child_bottom(s->enlarge_bar)) + S;
    // The widest of three needs. With L 16, S 4, row_right 230 and the enlarge bar ending at 180,
    // that is the largest of 200, 234 and 184, so 234, and the box gets 226.
    const int width = std::max({12 * L + 2 * S, row_right + S, text_child_right(s->enlarge_bar) + S});
    s->edit = CreateWindowExW(
        0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
        S, y, width - 2 * S, 6 * L, hwnd, (HMENU)(intptr_t)text_edit_id, nullptr, nullptr);
    if (s->edit)
    {
        // SetWindowLongPtrW returns the procedure it replaces. Just the first is kept, as
        // text_edit_proc passes messages on to that one address.
        const WNDPROC base = (WNDPROC)SetWindowLongPtrW(s->edit, GWLP_WNDPROC, (LONG_PTR)text_edit_proc);
        if (!text_edit_base_proc)
            text_edit_base_proc = base;
    }
    // Needs the edit window to exist, since the font is sent to it.
    make_text_edit_font(s);
    y += 6 * L + S;
    static const char16_t *const color_names[3] = {u"Text color:", u"Background color:", u"Outline color:"};
    static const char16_t *const picker_titles[3] = {u"Foreground Color", u"Background Color", u"Outline Color"};
    static const int color_ids[3] = {text_color_id, text_background_color_id, text_outline_color_id};
    const int32_t *colors[3] = {t.text_color, t.background_color, t.outline_color};
    // Captures y by reference, so each call places its row under the last one and the order of the
    // calls below is the order on screen.
    auto color_row = [&](int k)
    {
        s->swatches[k] = create_color_swatch(S, y, hwnd, color_names[k], picker_titles[k], colors[k][0], colors[k][1],
                                             colors[k][2], color_ids[k], 1, 0);
        y = text_child_bottom(s->swatches[k]) + S;
    };
    auto slider_row = [&](HWND *label, HWND *slider, int label_id, int slider_id)
    {
        *label = make_text_label(hwnd, u"", label_id, f);
        MoveWindow(*label, S, y, width - 2 * S, L, TRUE);
        y += L;
        *slider = create_slider(S, y, width - 2 * S, hwnd, slider_id);
        // Relies on create_slider making the control one line high.
        y += L + S;
    };
    color_row(0);
    slider_row(&s->opacity_label, &s->opacity_slider, text_opacity_label_id, text_opacity_slider_id);
    color_row(1);
    slider_row(&s->background_label, &s->background_slider, text_background_label_id, text_background_slider_id);
    s->margins_field = create_integer_control(S, y, get_text_width(u"9999", hwnd, &f) + 2 * S, hwnd,
                                              u"Text Margins (pixels):", t.margins, 0, 1000, text_margins_id);
    y = text_child_bottom(s->margins_field) + S;
    color_row(2);
    s->outline_width_field =
        create_integer_control(S, y, get_text_width(u"999", hwnd, &f) + 2 * S, hwnd, u"Outline Width (pixels):",
                               t.outline_width, 0, 100, text_outline_width_id);
    y = text_child_bottom(s->outline_width_field) + S;
    // Recorded for whoever sizes the window; nothing is resized here.
    s->minimum_width = width;
    s->minimum_height = y;
}

// Whether the shadow window exists decides the direction, not shadow_on. The shadow's own settings
// stay in t.shadow after closing, so reopening starts from them.
void toggle_text_shadow(text_control_state *s)
{
    text_settings &t = s->settings;
    if (s->shadow_window)
    {
        HWND w = s->shadow_window;
        s->shadow_window = nullptr;
        // Forgotten first: its closing report must not count as the user's close.
        DestroyWindow(w);
        t.shadow_on = 0;
    }
    else
    {
        s->shadow_window = open_drop_shadow_control(40, 40, u"Drop Shadow", s->window, text_shadow_window_id, &t.shadow,
                                                    t.text_color[0], t.text_color[1], t.text_color[2]);
        t.shadow_on = 1;
    }
    set_image_bar_button_down(s->shadow_bar, 0, t.shadow_on != 0);
    tell_text_owner(s);
}

void text_color_changed(text_control_state *s, int id, LPARAM color)
{
    text_settings &t = s->settings;
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    const int rgb[3] = {(int)(color & 0xFF), (int)(color >> 8 & 0xFF), (int)(color >> 16 & 0xFF)};
    int32_t *target = nullptr;
    bool tell = false;
    switch (id)
    {
    case text_color_id:
        target = t.text_color;
        // A colour that is fully transparent changes nothing visible, so it is stored without
        // telling the owner.
        tell = t.text_opacity > 0;
        // An open shadow window was given the text colour when it was made and has to be kept up
        // to date.
        if (s->shadow_window)
            set_drop_shadow_text_color(s->shadow_window, rgb[0], rgb[1], rgb[2]);
        break;
    case text_background_color_id:
        target = t.background_color;
        tell = t.background_opacity > 0;
        break;
    case text_outline_color_id:
        // The outline belongs to the text, not to the box behind it.
        target = t.outline_color;
        tell = true;
        break;
    default: return;
    }
    for (int k = 0; k < 3; ++k)
        target[k] = rgb[k];
    InvalidateRect(s->window, nullptr, FALSE);
    if (tell)
        tell_text_owner(s);
}

void text_integer_changed(text_control_state *s, int id, int value)
{
    text_settings &t = s->settings;
    int32_t *field = id == text_size_id            ? &t.size
                     : id == text_offset_id        ? &t.offset
                     : id == text_margins_id       ? &t.margins
                     : id == text_outline_width_id ? &t.outline_width
                                                   : nullptr;
    // An unchanged value is dropped here, so the owner gets no report that changes nothing.
    if (!field || *field == value)
        return;
    *field = value;
    tell_text_owner(s);
}

void show_text_macro_menu(text_control_state *s)
{
    insert_chosen_macro(s->window, s->edit, 400);
}

void paint_text_control(text_control_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s->window, &ps);
    RECT client;
    GetClientRect(s->window, &client);
    // Fills the background alone, as the children paint themselves. WM_ERASEBKGND is answered with
    // 1, so no erasing comes before this.
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    EndPaint(s->window, &ps);
}

// Tells this control's bars from others in the same window, whose clicks must be left to that
// window's own code.
bool is_text_control_bar(int id)
{
    return id == text_run_id || id == text_style_id || id == text_multiline_id || id == text_shadow_id ||
           id == text_enlarge_id || id == text_help_id;
}

} // namespace

// Handles what the children report and returns true if the message was theirs; on false the caller
// must deal with it. A window that holds these children itself can call it from its own procedure.
bool take_text_control_message(text_control_state *s, UINT message, WPARAM wparam, LPARAM lparam)
{
    text_settings &t = s->settings;
    // WM_COMMAND packs the id with a notification code in the high word; the other messages carry
    // the id as the whole wparam.
    const int id = message == WM_COMMAND ? LOWORD(wparam) : (int)wparam;
    switch (message)
    {
    case WM_COMMAND:
        if (id == text_edit_id)
        {
            // Typing just marks the text as pending; the owner hears of it when apply_typed_text
            // runs. Other notifications from the box are taken and ignored.
            if (HIWORD(wparam) == EN_CHANGE && !s->filling)
                set_text_pending(s, true);
        }
        else if (id == text_unicode_id && HIWORD(wparam) == BN_CLICKED)
        {
            // The popup windows are disabled while the dialog runs and must be enabled again after
            // it, so the two calls belong together.
            disable_popup_windows();
            open_insert_symbol_dialog(s);
            enable_popup_windows();
        }
        else if (id == text_macro_id && HIWORD(wparam) == BN_CLICKED)
            show_text_macro_menu(s);
        else
            return false;
        return true;
    case image_bar_click_message:
        if (!is_text_control_bar(id))
            return false;
        // A negative lparam names no button; the message is still this control's, so it is taken
        // without effect.
        if ((int)lparam < 0)
            return true;
        switch (id)
        {
        case text_run_id: apply_typed_text(s); break;
        case text_style_id:
            if (lparam == 0)
                t.bold = !t.bold;
            else
                t.italic = !t.italic;
            tell_text_owner(s);
            break;
        case text_multiline_id:
            t.multiline_alignment = (int)lparam;
            tell_text_owner(s);
            break;
        case text_shadow_id: toggle_text_shadow(s); break;
        case text_enlarge_id:
            // Changes how the box looks and no setting, so the owner is not told.
            s->enlarge = !s->enlarge;
            make_text_edit_font(s);
            set_image_bar_button_down(s->enlarge_bar, 0, s->enlarge != 0);
            break;
        default: show_help_topic(text_help_topic); break;
        }
        return true;
    case font_select_changed_message:
        if (id != text_font_id)
            return false;
        get_font_select_name(s->font_select, t.font, text_settings_max_font + 1);
        // The box shows its text in the chosen face, so it needs a new font as well.
        make_text_edit_font(s);
        tell_text_owner(s);
        return true;
    case integer_changed_message:
        if (id != text_size_id && id != text_offset_id && id != text_margins_id && id != text_outline_width_id)
            return false;
        text_integer_changed(s, id, (int)lparam);
        return true;
    case popup_list_changed_message:
    {
        int32_t *field = id == text_line_spacing_id ? &t.line_spacing
                         : id == text_placement_id  ? &t.placement
                                                    : nullptr;
        if (!field)
            return false;
        if (*field != (int)lparam)
        {
            *field = (int)lparam;
            // Placement decides whether the offset field shows; after a change of line spacing the
            // call has no effect.
            show_text_offset_field(s);
            tell_text_owner(s);
        }
        return true;
    }
    case slider_moved_message:
    case slider_released_message:
    {
        if (id != text_opacity_slider_id && id != text_background_slider_id)
            return false;
        // The low word is the first value, the one a single-thumb slider uses.
        const int opacity = text_slider_to_opacity((int16_t)LOWORD(lparam));
        if (id == text_opacity_slider_id)
            t.text_opacity = opacity;
        else
            t.background_opacity = opacity;
        write_text_transparencies(s);
        // The labels follow each movement, but the owner is told at the release, so a whole drag
        // gives it one report.
        if (message == slider_released_message)
            tell_text_owner(s);
        return true;
    }
    case color_changed_message:
        if (id != text_color_id && id != text_background_color_id && id != text_outline_color_id)
            return false;
        text_color_changed(s, id, lparam);
        return true;
    case compass_changed_message:
        if (id != text_angle_id)
            return false;
        // Inverse of text_compass_units: 0 gives -90 and -2502 gives 0. The angle is not folded
        // here: 5004 gives -270, the same direction as 90, and fill_text_children folds it at the
        // next load.
        t.angle = -((int)lparam * 360.0 / 10008) - 90;
        tell_text_owner(s);
        return true;
    case drop_shadow_changed_message:
        if (id != text_shadow_window_id)
            return false;
        // Once the pointer has been cleared, late reports from a shadow window on its way out are
        // ignored.
        if (s->shadow_window)
        {
            get_drop_shadow_settings(s->shadow_window, &t.shadow);
            tell_text_owner(s);
        }
        return true;
    case drop_shadow_closed_message:
        if (id != text_shadow_window_id)
            return false;
        // A pointer still set means the close did not come from toggle_text_shadow or
        // close_text_control_shadow, which clear it first. So the button and shadow_on are brought
        // into line here.
        if (s->shadow_window)
        {
            s->shadow_window = nullptr;
            set_image_bar_button_down(s->shadow_bar, 0, false);
            t.shadow_on = 0;
            // With closing set the control is itself going away, and the owner gets no change
            // report.
            if (!s->closing)
                tell_text_owner(s);
        }
        return true;
    default: return false;
    }
}

// For a window that holds the children itself, without the Help bar. That window must have set
// window, font and settings in s beforehand.
void make_text_control_children(text_control_state *s, int top)
{
    make_text_children(s, top, false);
}

// Call it after make_text_control_children, as it writes to the windows made there.
void fill_text_control_children(text_control_state *s)
{
    fill_text_children(s);
}

// Fits the text box and the opacity rows to the width and leaves the rest alone. Tops and heights
// are kept, so repeated calls do not shift the layout. A client width of 300 with spacing 4 gives
// children 292 wide at x 4.
void stretch_text_control_children(text_control_state *s, int client_width)
{
    const int S = s->font.spacing, w = client_width - 2 * S;
    RECT r{};
    for (HWND child : {s->edit, s->opacity_label, s->opacity_slider, s->background_label, s->background_slider})
    {
        GetWindowRect(child, &r);
        POINT p{r.left, r.top};
        ScreenToClient(s->window, &p);
        MoveWindow(child, S, p.y, w, r.bottom - r.top, TRUE);
    }
}

// Lets a caller take over typing without a click on Run; with nothing pending the owner is not
// told.
void apply_text_control_typing(text_control_state *s)
{
    if (s->pending)
        apply_typed_text(s);
}

// For teardown: closing stays set afterwards. shadow_on is left alone, so the settings still say
// that the shadow was on.
void close_text_control_shadow(text_control_state *s)
{
    s->closing = 1;
    if (s->shadow_window)
    {
        HWND w = s->shadow_window;
        s->shadow_window = nullptr;
        DestroyWindow(w);
    }
}

// Does nothing if the window is already open. It neither sets shadow_on nor tells the owner, so it
// suits settings that already ask for a shadow.
void open_text_control_shadow(text_control_state *s)
{
    if (!s->shadow_window)
        s->shadow_window = open_drop_shadow_control(40, 40, u"Drop Shadow", s->window, text_shadow_window_id,
                                                    &s->settings.shadow, s->settings.text_color[0],
                                                    s->settings.text_color[1], s->settings.text_color[2]);
}

namespace
{

// Window messages come first, then the children's reports through take_text_control_message, then
// the default. Messages that arrive before WM_CREATE find no state, hence the tests of s.
LRESULT text_control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    text_control_state *s = get_window_state<text_control_state>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        // The creator's record just carries settings, id and owner; the window allocates its own,
        // as the creator frees that one after the call.
        const text_control_state *made = (const text_control_state *)cs->lpCreateParams;
        s = (text_control_state *)std::calloc(1, sizeof(text_control_state));
        if (!s)
            return -1;
        s->settings = made->settings;
        s->id = made->id;
        s->owner = made->owner;
        s->window = hwnd;
        init_ui_font(hwnd, &s->font);
        // Attached before the children are made, so that messages they send meanwhile already find
        // the state.
        set_window_state(hwnd, s);
        make_text_children(s, s->font.spacing, true);
        fill_text_children(s);
        // The size is known once the children are laid out. The resize sends WM_SIZE, which
        // stretches the text box and sliders to the final width.
        size_window_to_client(hwnd, s->minimum_width, s->minimum_height);
        SetFocus(s->edit);
        if (s->settings.shadow_on)
            open_text_control_shadow(s);
        return 0;
    }
    case WM_DESTROY:
        if (s)
        {
            // The shadow window goes first, while the state its reports would need still exists.
            close_text_control_shadow(s);
            if (s->edit_font)
                DeleteObject(s->edit_font);
            // Sent while the state is still attached, so the owner can read the last settings with
            // get_text_settings. The record must not be freed before this.
            SendMessageW(s->owner, text_control_closed_message, (WPARAM)s->id, 0);
            delete_gdi_object(&s->font.font);
            std::free(s);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        // Sizes can arrive before the text box exists, and a minimised window reports no useful
        // width.
        if (s && s->edit && wparam != SIZE_MINIMIZED)
            stretch_text_control_children(s, LOWORD(lparam));
        return 0;
    case WM_PAINT:
        if (s)
        {
            paint_text_control(s);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Labels and buttons get the same grey as the painted background. The stock brush belongs
        // to the system and must not be deleted.
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0x808080);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    }
    if (s && take_text_control_message(s, message, wparam, lparam))
        return 0;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// The owner receives the reports, while frame_window owns the window on screen. Returns null
// without settings, or when the class, the memory or the window cannot be had.
HWND open_text_control(int x, int y, HWND owner, int id, const text_settings *settings)
{
    if (!settings)
        return nullptr;
    // A nonzero result means the class could not be registered.
    if (register_window_class(
            {.name = text_control_class, .proc = text_control_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    text_control_state *made = (text_control_state *)std::calloc(1, sizeof(text_control_state));
    if (!made)
        return nullptr;
    made->settings = *settings;
    made->id = id;
    made->owner = owner;
    // The size of 100 by 100 is provisional; WM_CREATE fits the window to its children before this
    // call returns.
    HWND window = CreateWindowExW(0, text_control_class, u"Text", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, x, y,
                                  100, 100, frame_window, nullptr, GetModuleHandleW(nullptr), made);
    // WM_CREATE has copied what it needs by now, and the record is freed whether or not the window
    // was made.
    std::free(made);
    return window;
}

text_control_state *get_text_control_state(HWND window)
{
    return get_window_state<text_control_state>(window, text_control_class);
}

// Copies the settings as last applied; typing still pending is not in them until
// apply_text_control_typing or Run. Without a valid window the caller's record is left unchanged.
void get_text_settings(HWND window, text_settings *settings)
{
    if (const text_control_state *s = get_text_control_state(window); s && settings)
        *settings = s->settings;
}

// Replaces all the settings at once, dropping unapplied typing. A change of shadow_on moves the
// button but does not open or close the shadow window.
void set_text_settings(HWND window, const text_settings *settings)
{
    text_control_state *s = get_text_control_state(window);
    if (!s || !settings)
        return;
    s->settings = *settings;
    fill_text_children(s);
}
