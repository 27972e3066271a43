/*
 * Shows the palette as a row of colour swatches with a selector button under each, and lets the
 * user change colours by swatch, by probing the image or from a settings menu. The colours and the
 * selected index live outside the window, whose own state holds the handles, font and layout. A
 * change is written to the palette first, then the controls are brought into line with it, and
 * then the listeners are told. Probe messages arrive only while the window owns the probe, so it
 * claims it on creation, on clicks and when the input is replaced.
 */
#include "controls/palette_window.h"

#include <algorithm>
#include <cstdlib>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/palette.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

namespace
{
namespace palette_window_parts
{

constexpr DWORD palette_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
constexpr int palette_help_topic = 560;
constexpr int palette_probe_pane = 2;

// Allocated zeroed in WM_CREATE and freed in WM_DESTROY. It owns the font handle, which must be
// deleted before the state is freed.
struct palette_window_state
{
    HWND window;
    ui_font font;
    HWND settings;
    HWND help;
    HWND check;
    // Both arrays are indexed by palette entry, and a control's id is the first id of its kind
    // plus that index; the message handlers subtract to get the index back.
    HWND swatches[palette_size];
    HWND selectors[palette_size];
    // The client size the controls need, worked out by create_palette_controls and applied by
    // build_palette_window.
    int width, height;
    // Kept because update_palette_window moves the selectors after they have been created.
    int selector_y;
};

palette_window_state *get_state(HWND window)
{
    return get_window_state<palette_window_state>(window);
}

void take_probe(HWND window)
{
    set_probe_owner(window, 1, palette_probe_pane);
}

// The rectangle starts zeroed, so a handle that cannot be measured gives 0.
int window_width(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r.right - r.left;
}

int window_height(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r.bottom - r.top;
}

// Lays out four rows: the two buttons, the check box, the swatches and the selectors. Sizes are
// read back from the created windows, with the button size standing in where a creation failed.
// The font must be ready beforehand.
void create_palette_controls(palette_window_state *p)
{
    const int s = p->font.spacing, b = p->font.button_size;
    HWND w = p->window;
    const char16_t *settings_bitmap[] = {u"Settings.bmp"}, *settings_tip[] = {u"Settings"};
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    p->settings =
        create_image_bar(s, s, image_bar_plain, b, 1, 1, settings_bitmap, settings_tip, w, palette_settings_id);
    const int settings_width = p->settings ? window_width(p->settings) : b;
    p->help = create_image_bar(2 * s + settings_width, s, image_bar_plain, b, 1, 1, help_bitmap, help_tip, w,
                               palette_help_id);
    p->width = s;
    const int y1 = 2 * s + (p->help ? window_height(p->help) : b);
    const char16_t *check_text = u"Display Palette in Main Image Area";
    // Room for the text, the box itself, taken as one button size, and a spacing.
    const int check_width = get_text_width(check_text, w, &p->font) + b + s;
    p->check = CreateWindowExW(0, u"Button", check_text, WS_CHILD | WS_VISIBLE | BS_CHECKBOX, s, y1, check_width, b, w,
                               (HMENU)(intptr_t)palette_strip_check_id, nullptr, nullptr);
    if (p->check)
    {
        SendMessageW(p->check, WM_SETFONT, (WPARAM)p->font.font, 0);
        SendMessageW(p->check, BM_SETCHECK, session.show_palette ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (s + check_width > p->width)
        p->width = s + check_width;
    const int y2 = y1 + b + s;
    // The selectors sit one button size and a spacing below the top of the swatches. With s = 4, b
    // = 24 and a help button 24 tall, y1 is 32, y2 is 60 and selector_y is 88.
    p->selector_y = y1 + 2 * (b + s);
    int x = s, swatch_height = b, selector_height = 2 * s;
    for (int i = 0; i < palette_size; i++)
    {
        char16_t title[64];
        format_text(title, 64, u"Palette Color %d", i + 1);
        int r = 0, g = 0, bl = 0;
        get_palette_color(i, &r, &g, &bl);
        p->swatches[i] =
            create_color_swatch(x, y2, w, u"", title, r & 255, g & 255, bl & 255, palette_first_swatch_id + i, 1, 0);
        const char16_t *selector_bitmap[] = {u"White.bmp"};
        const char16_t *selector_tip[] = {title};
        p->selectors[i] = create_image_bar(x, p->selector_y, image_bar_toggle, 2 * s, 1, 1, selector_bitmap,
                                           selector_tip, w, palette_first_selector_id + i);
        if (p->swatches[i])
            swatch_height = window_height(p->swatches[i]);
        if (p->selectors[i])
            selector_height = window_height(p->selectors[i]);
        // x already includes the spacing after this swatch, so the width taken from it has its
        // right margin.
        x += (p->swatches[i] ? window_width(p->swatches[i]) : b) + s;
        if (x > p->width)
            p->width = x;
    }
    // The selector row whole, where the swatches are less tall than a button.
    p->height = std::max(y2 + swatch_height + selector_height + 2 * s, p->selector_y + selector_height + s);
}

// Leaves the state and font alone and clears each handle, so that create_palette_controls can fill
// them again.
void destroy_palette_controls(palette_window_state *p)
{
    for (HWND *c : {&p->settings, &p->help, &p->check})
        if (*c)
        {
            DestroyWindow(*c);
            *c = nullptr;
        }
    for (int i = 0; i < palette_size; i++)
        for (HWND *c : {&p->swatches[i], &p->selectors[i]})
            if (*c)
            {
                DestroyWindow(*c);
                *c = nullptr;
            }
}

// Derives the buttons from selected_palette_swatch, so at most one is down; an index outside the
// palette leaves them all up.
void update_palette_selectors(palette_window_state *p)
{
    for (int i = 0; i < palette_size; i++)
        set_image_bar_button_down(p->selectors[i], 0, i == selected_palette_swatch);
}

// Brings swatches, selectors and selector positions into line with the palette. It can be called
// at any time after the controls exist, as it changes nothing in the palette itself.
void update_palette_window(palette_window_state *p)
{
    for (int i = 0; i < palette_size; i++)
    {
        int r = 0, g = 0, b = 0;
        get_palette_color(i, &r, &g, &b);
        // Only a changed swatch is set: one whose picker is open would report the colour back.
        const color_swatch *sw = get_color_swatch(p->swatches[i]);
        if (sw && sw->color != uint32_t(RGB(r & 255, g & 255, b & 255)))
            set_color_swatch_rgb(p->swatches[i], r & 255, g & 255, b & 255);
    }
    update_palette_selectors(p);
    const int s = p->font.spacing;
    // -1 marks that no start has been computed yet. The first complete pair sets it to half the
    // height difference plus a spacing: a swatch 24 by 24, a selector 8 tall and s = 4 give 12,
    // and the next selector goes to 12 + 24 + 4 = 40.
    int x = -1;
    for (int i = 0; i < palette_size; i++)
    {
        if (!p->swatches[i] || !p->selectors[i])
            continue;
        const int sw = window_width(p->swatches[i]), sh = window_height(p->swatches[i]);
        const int selector_h = window_height(p->selectors[i]);
        if (x < 0)
            x = (sh - selector_h) / 2 + s;
        SetWindowPos(p->selectors[i], nullptr, x, p->selector_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        x += sw + s;
    }
}

void refresh_open_palette_window()
{
    if (palette_window)
        if (palette_window_state *p = get_state(palette_window))
            update_palette_window(p);
}

// Creation comes first because it computes the width and height used for the client size. It
// serves both a new window and one rebuilt for another DPI.
void build_palette_window(palette_window_state *p)
{
    create_palette_controls(p);
    update_palette_window(p);
    set_tool_client_size(p->window, p->width, p->height);
    update_palette_window(p);
}

void palette_window_show_settings_menu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, palette_reset_command, u"Reset Palette Colors to Defaults");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, palette_load_command, u"Load saved palette colors from file");
    AppendMenuW(menu, MF_STRING, palette_save_command, u"Save palette colors in file");
    POINT pt{};
    GetCursorPos(&pt);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, instead
    // of posting a command. The menu can thus be destroyed before the command runs, perhaps with a
    // file dialog.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, pt.x, pt.y, 0, window, nullptr);
    DestroyMenu(menu);
    if (chosen)
        SendMessageW(window, WM_COMMAND, WPARAM(chosen), 0);
}

void select_swatch(palette_window_state *p, int i)
{
    if (i != selected_palette_swatch)
    {
        // The picker of the old swatch is closed while the index still points to it. The range
        // test protects the array from an index outside the palette.
        if (selected_palette_swatch >= 0 && selected_palette_swatch < palette_size)
            close_color_swatch_picker(p->swatches[selected_palette_swatch]);
        selected_palette_swatch = i;
        update_palette_window(p);
        take_probe(p->window);
    }
    // Also reached when the selected button is clicked again, so that button is shown down
    // whatever the click did to it.
    update_palette_selectors(p);
}

// 8 bits from the probe's 0..65535 average.
int probe_to_8bit(int v)
{
    // Adding half the divisor rounds to the nearest value: 128 gives 0, 129 gives 1 and 65535
    // gives 255.
    return int((int64_t(v) * 255 + 32767) / 65535);
}

// Moves the window next to the mouse and stores the probed average in the selected swatch. The
// event holds client coordinates of the frame, while the window is placed in screen coordinates,
// so both forms are passed on.
void follow_probe(palette_window_state *p, const probe_event *e)
{
    RECT w{};
    GetWindowRect(p->window, &w);
    POINT screen{e->mouse_x, e->mouse_y};
    if (frame_window)
        ClientToScreen(frame_window, &screen);
    const POINT to = place_palette_window(POINT{e->mouse_x, e->mouse_y}, screen, w.right - w.left, w.bottom - w.top,
                                          get_input_side_pane(), p->font.spacing);
    SetWindowPos(p->window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    set_palette_color(selected_palette_swatch, probe_to_8bit(e->red), probe_to_8bit(e->green), probe_to_8bit(e->blue));
    update_palette_window(p);
    notify_palette_listeners();
}

// The state is attached before the controls are built, so messages arriving meanwhile find it. A
// failed allocation leaves none, and the window procedure then refuses the creation.
void palette_window_on_create(HWND window)
{
    auto *p = (palette_window_state *)std::calloc(1, sizeof(palette_window_state));
    if (!p)
        return;
    set_window_state(window, p);
    p->window = window;
    palette_window = window;
    init_ui_font(window, &p->font);
    build_palette_window(p);
    move_tool_to_input_pane(window);
    take_probe(window);
}

// The child controls need no call here, since Windows destroys them with their parent.
// palette_window is cleared only if it still names this window.
void palette_window_on_destroy(HWND window)
{
    palette_window_state *p = get_state(window);
    if (p)
    {
        delete_gdi_object((HGDIOBJ *)&p->font.font);
        std::free(p);
        set_window_state(window, nullptr);
    }
    remove_popup_window(window);
    clear_overlay();
    if (palette_window == window)
        palette_window = nullptr;
    tell_current_transformation_window();
}

// The old controls go before the font they use, and the new font must exist before the layout is
// computed from it. The suggested rectangle supplies the position; the final size comes from the
// rebuilt controls.
void on_dpi_changed(palette_window_state *p, const RECT *suggested)
{
    SetWindowPos(p->window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    destroy_palette_controls(p);
    delete_gdi_object((HGDIOBJ *)&p->font.font);
    init_ui_font(p->window, &p->font);
    build_palette_window(p);
    fit_tool_window_on_monitor(p->window);
    InvalidateRect(p->window, nullptr, TRUE);
}

// Receives the menu choices, sent on as WM_COMMAND, as well as the check box.
void on_command(palette_window_state *p, int id)
{
    switch (id)
    {
    case palette_reset_command:
        reset_palette();
        update_palette_window(p);
        notify_palette_listeners();
        return;
    case palette_load_command:
        // The outcome of the dialog is not looked at: the controls are compared with the palette
        // and the listeners told in either case.
        load_palette_dialog();
        update_palette_window(p);
        notify_palette_listeners();
        return;
    case palette_save_command: save_palette_dialog(); return;
    case palette_strip_check_id:
        session.show_palette = !session.show_palette;
        // A BS_CHECKBOX button does not change its own mark, so it is set from the session value
        // just flipped.
        SendMessageW(p->check, BM_SETCHECK, session.show_palette ? BST_CHECKED : BST_UNCHECKED, 0);
        invalidate_palette_strip();
        return;
    default:
        if (id >= palette_first_selector_id && id < palette_first_selector_id + palette_size)
        {
            selected_palette_swatch = id - palette_first_selector_id;
            update_palette_window(p);
        }
        return;
    }
}

} // namespace palette_window_parts
} // namespace

using namespace palette_window_parts;

// Tests in client coordinates, like the pane, but answers in screen coordinates. For a width of
// 200 and a pane from 0 to 1000, a mouse at 950 puts the window to its left, at 500 centres it and
// at 50 starts it at the mouse. It goes two spacings below the mouse, or above when its height
// would pass the pane's bottom.
POINT place_palette_window(POINT mouse_client, POINT mouse_screen, int width, int height, const RECT &pane, int spacing)
{
    POINT to;
    if (mouse_client.x + width / 2 > pane.right)
        to.x = mouse_screen.x - width;
    else if (mouse_client.x - width / 2 > pane.left)
        to.x = mouse_screen.x - width / 2;
    else
        to.x = mouse_screen.x;
    if (mouse_client.y + height > pane.bottom)
        to.y = mouse_screen.y - height - 2 * spacing;
    else
        to.y = mouse_screen.y + 2 * spacing;
    return to;
}

void refresh_palette_window()
{
    refresh_open_palette_window();
}

// Does nothing when a palette window exists. palette_window is set by the WM_CREATE handler, not
// here.
void open_palette_window()
{
    if (palette_window && IsWindow(palette_window))
        return;
    create_frame_popup({.name = u"palette", .proc = palette_window_proc, .style = CS_DBLCLKS},
                       {.title = u"Palette", .style = palette_style, .dx = -50, .dy = -50});
}

LRESULT palette_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    palette_window_state *p = get_state(window);
    switch (message)
    {
    case WM_CREATE: palette_window_on_create(window); return get_state(window) ? 0 : -1;
    case WM_DESTROY: palette_window_on_destroy(window); return 0;
    case WM_COMMAND:
        if (p)
            on_command(p, LOWORD(wparam));
        return 0;
    case WM_LBUTTONDOWN: take_probe(window); return 0;
    // Breaks out to the default handling, without which the caption could not drag the window.
    case WM_NCLBUTTONDOWN: take_probe(window); break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    {
        // lparam names the control asking, so the check box gets a darker background than the
        // rest. The text background and the brush must match, or the label would stand out from
        // its box.
        const bool check = p && (HWND)lparam == p->check;
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, check ? RGB(128, 128, 128) : RGB(192, 192, 192));
        return (LRESULT)GetStockObject(check ? GRAY_BRUSH : LTGRAY_BRUSH);
    }
    case WM_DPICHANGED:
        if (p)
            on_dpi_changed(p, (const RECT *)lparam);
        return 0;
    case WM_CLOSE:
        tell_tool_closed();
        DestroyWindow(window);
        return 0;
    case probe_down_message:
    case probe_drag_message:
        // wparam is a pointer to the probe event, used only during this call.
        if (p && wparam)
            follow_probe(p, (const probe_event *)wparam);
        return 0;
    // The window followed the mouse during the probe, so it is put back by the input pane on
    // release.
    case probe_up_message: move_tool_to_input_pane(window); return 0;
    case input_replaced_message:
        move_tool_to_input_pane(window);
        InvalidateRect(window, nullptr, TRUE);
        take_probe(window);
        return 0;
    case image_bar_click_message:
        if (!p || lparam < 0)
            return 0;
        if (int(wparam) == palette_settings_id)
            palette_window_show_settings_menu(window);
        else if (int(wparam) == palette_help_id)
            show_help_topic(palette_help_topic);
        else if (int(wparam) >= palette_first_selector_id && int(wparam) < palette_first_selector_id + palette_size)
            select_swatch(p, int(wparam) - palette_first_selector_id);
        return 0;
    case color_changed_message:
        if (p && int(wparam) >= palette_first_swatch_id && int(wparam) < palette_first_swatch_id + palette_size)
        {
            const int i = int(wparam) - palette_first_swatch_id;
            selected_palette_swatch = i;
            // lparam packs the colour with red in the low byte: 0x0000FF is pure red. The swatch
            // that sent it shows the colour already, so only the selectors need refreshing.
            set_palette_color(i, int(lparam & 0xFF), int((lparam >> 8) & 0xFF), int((lparam >> 16) & 0xFF));
            update_palette_selectors(p);
            notify_palette_listeners();
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
