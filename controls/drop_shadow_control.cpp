// The drop shadow window: compass, sliders, colour box and the live preview.
#include "controls/drop_shadow_control.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "foundation/window_helpers.h"
#include "image/buffer_drawing.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"

namespace
{

const char16_t drop_shadow_class[] = u"drop shadow control";

// Stored values run 0..100 and the sliders work in whole units of 1/100.08, so 0 gives 0, 25 gives
// 2502 and 100 gives 10008. shadow_slider_value divides by the same factor; change both together.
int shadow_slider_units(double value)
{
    return round_to_int(value * 100.08);
}

double shadow_slider_value(int units)
{
    return units / 100.08;
}

void write_shadow_labels(drop_shadow_control_state *s)
{
    char16_t text[64];
    // The offset reads as twice its stored value.
    format_text(text, 64, u"Offset: %2f%%", 2 * s->settings.offset);
    SetWindowTextW(s->labels[0], text);
    format_text(text, 64, u"Transparency: %2f%%", s->settings.transparency);
    SetWindowTextW(s->labels[1], text);
    format_text(text, 64, u"Softness: %2f%%", s->settings.softness);
    SetWindowTextW(s->labels[2], text);
}

// Draws the unshadowed preview picture into sample and keeps the disc's mask in spot. It needs a
// new run only when text_color changes, since the shadow settings play no part in it.
void build_shadow_sample(drop_shadow_control_state *s)
{
    const int n = s->preview_size;
    // alloc_pixel_buffer returns true on failure. Both buffers are then released together, and
    // build_shadow_preview takes null sample rows to mean that there is nothing to show.
    if (n < 2 || alloc_pixel_buffer(&s->spot, pixel_type_gray8, n, n, 96.0) ||
        alloc_pixel_buffer(&s->sample, pixel_type_rgb24, n, n, 96.0))
    {
        free_pixel_buffer(&s->spot);
        free_pixel_buffer(&s->sample);
        return;
    }
    for (int i = 0; i < n; ++i)
        std::fill(s->spot.rows[i], s->spot.rows[i] + n, 0);
    // The spot serves twice: as the blend weight of the disc below and as the coverage mask from
    // which composite_drop_shadow derives the shadow, so disc and shadow share one outline.
    paint_spot(&s->spot, n / 2.0, n / 2.0, n / 8.0, 255, 255, 255, spot_circle);
    for (int i = 0; i < n; ++i)
    {
        const uint8_t *weight = s->spot.rows[i];
        uint8_t *row = s->sample.rows[i];
        for (int j = 0; j < n; ++j)
        {
            // A checkerboard of 16-pixel squares in greys 120 and 136. At i = 0, j = 0 the terms
            // are 16 ^ 0, giving 136; at j = 16 they are 0 ^ 0, giving 120; at i = j = 16 they are
            // 0 ^ 16, giving 136 again.
            const int ground = 120 + ((j & 16 ? 0 : 16) ^ (i & 16));
            // Pixels are stored blue, green, red while text_color is red, green, blue, hence the
            // reversed index.
            row[3 * j] = (uint8_t)mix8_table(ground, s->text_color[2], weight[j]);
            row[3 * j + 1] = (uint8_t)mix8_table(ground, s->text_color[1], weight[j]);
            row[3 * j + 2] = (uint8_t)mix8_table(ground, s->text_color[0], weight[j]);
        }
    }
}

// Makes preview anew from sample, spot and the current settings. The old result is freed first, so
// after a failure preview stays empty and paint_shadow_window draws only the background.
void build_shadow_preview(drop_shadow_control_state *s)
{
    free_pixel_buffer(&s->preview);
    if (!s->sample.rows)
        return;
    // Half the preview side is the size reference. With a side of 200 the reference is 100, its
    // tenth is 10, and a softness of 50 blurs with a radius of about 5 pixels.
    if (composite_drop_shadow(&s->sample, &s->spot, &s->preview, &s->settings, s->preview_size / 2.0, false))
        return;
    const int n = s->preview_size;
    // Light left and top edges with dark right and bottom ones make the preview look raised. They
    // go on after compositing, so the shadow cannot cover them.
    for (int k = 0; k < n; ++k)
    {
        auto put = [&](int row, int col, uint8_t v)
        {
            uint8_t *p = s->preview.rows[row] + 3 * col;
            p[0] = p[1] = p[2] = v;
        };
        put(k, 0, 192);
        put(k, n - 1, 64);
        put(0, k, 64);      // the bottom row (rows are stored bottom-up)
        put(n - 1, k, 192); // the top row
    }
    InvalidateRect(s->window, &s->preview_rect, FALSE);
}

// The finish of a completed user edit. The new value must already be in settings, because the
// owner is told synchronously and gets only the id; it can fetch the values with
// get_drop_shadow_settings while handling the message.
void shadow_changed(drop_shadow_control_state *s)
{
    build_shadow_preview(s);
    SendMessageW(s->owner, drop_shadow_changed_message, (WPARAM)s->id, 0);
}

// Brings compass, swatch, sliders and labels in line with settings; the preview is left to the
// caller.
void fill_shadow_children(drop_shadow_control_state *s)
{
    // A full turn is 10008 compass units: 90 degrees becomes 2502, and the remainder turns 360
    // degrees, 10008 units, into 0.
    set_compass_angle(s->compass, round_to_int(s->settings.angle * 10008 / 360) % 10008);
    set_color_swatch_rgb_ex(s->swatch, s->settings.r, s->settings.g, s->settings.b, false);
    set_slider_values(s->sliders[0], shadow_slider_units(s->settings.offset), -1);
    set_slider_values(s->sliders[1], shadow_slider_units(s->settings.transparency), -1);
    set_slider_values(s->sliders[2], shadow_slider_units(s->settings.softness), -1);
    write_shadow_labels(s);
}

// Labels start at 1 by 1 pixel and get their place from layout_shadow_window. WM_SETFONT does not
// hand over ownership, so the font stays with the state and is deleted in WM_DESTROY.
HWND make_shadow_label(HWND parent, const char16_t *text, int id, const ui_font &f)
{
    HWND w = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    SendMessageW(w, WM_SETFONT, (WPARAM)f.font, FALSE);
    return w;
}

// Places the preview at the left with angle label and compass beside it, then the colour row, then
// three label and slider pairs. With S = 4, L = 16, p = 100 and label_width = 50 the compass
// starts at 166, width is max(200, 250) = 250, the colour row lies at y = 108, the pairs start at
// 128 and take 36 each, and minimum_height comes to 236.
void layout_shadow_window(drop_shadow_control_state *s)
{
    const ui_font &f = s->font;
    const int S = f.spacing, L = f.line_height, p = s->preview_size;
    s->preview_rect = {S, S, S + p, S + p};
    const int label_width =
        std::max(get_text_width(u"Angle:", s->window, &f), get_text_width(u"Color:", s->window, &f)) + 2 * S;
    MoveWindow(s->angle_label, p + 3 * S, S, label_width, L, TRUE);
    const int compass_x = p + 3 * S + label_width + S;
    MoveWindow(s->compass, compass_x, S, 5 * L, 5 * L, TRUE);
    const int width = std::max(12 * L + 2 * S, compass_x + 5 * L + S);
    int y = S + std::max(p, 5 * L) + S;
    MoveWindow(s->color_label, S, y, label_width, L, TRUE);
    // Only the position is set; the swatch keeps the size it was created with.
    SetWindowPos(s->swatch, nullptr, S + label_width + S, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    y += L + S;
    for (int k = 0; k < 3; ++k)
    {
        MoveWindow(s->labels[k], S, y, width - 2 * S, L, TRUE);
        y += L;
        MoveWindow(s->sliders[k], S, y, width - 2 * S, L, TRUE);
        y += L + S;
    }
    s->minimum_width = width;
    s->minimum_height = y;
}

void paint_shadow_window(drop_shadow_control_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s->window, &ps);
    RECT client;
    GetClientRect(s->window, &client);
    // WM_ERASEBKGND reports the background as done without drawing it, so the whole client area
    // has to be filled here.
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    if (s->preview.rows)
        draw_rgb24_buffer(dc, &s->preview, s->preview_rect.left, s->preview_rect.top);
    EndPaint(s->window, &ps);
}

LRESULT drop_shadow_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_CREATE has stored the state and again after WM_DESTROY, hence the tests of s
    // below.
    drop_shadow_control_state *s = get_window_state<drop_shadow_control_state>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        // The creation parameter is a temporary record that open_drop_shadow_control frees
        // afterwards, so its values are copied into a state owned by this window.
        const drop_shadow_control_state *made = (const drop_shadow_control_state *)cs->lpCreateParams;
        s = (drop_shadow_control_state *)std::calloc(1, sizeof(drop_shadow_control_state));
        if (!s)
            return -1;
        s->settings = made->settings;
        s->id = made->id;
        s->owner = made->owner;
        for (int k = 0; k < 3; ++k)
            s->text_color[k] = made->text_color[k];
        s->window = hwnd;
        init_ui_font(hwnd, &s->font);
        s->preview_size = s->font.wide_field_width / 2;
        // Stored before the children are created, so a message that one of them sends to this
        // window already finds the state.
        set_window_state(hwnd, s);
        s->angle_label = make_shadow_label(hwnd, u"Angle:", -1, s->font);
        s->compass = create_compass_control(0, 0, 5 * s->font.line_height, 5 * s->font.line_height, hwnd,
                                            drop_shadow_compass_id);
        s->color_label = make_shadow_label(hwnd, u"Color:", -1, s->font);
        s->swatch = create_color_swatch(0, 0, hwnd, u"", u"Shadow Color", s->settings.r, s->settings.g, s->settings.b,
                                        drop_shadow_color_id, 1, 0);
        for (int k = 0; k < 3; ++k)
        {
            s->labels[k] = make_shadow_label(hwnd, u"", drop_shadow_offset_label_id + 2 * k, s->font);
            s->sliders[k] = create_slider(0, 0, 100, hwnd, drop_shadow_offset_slider_id + 2 * k);
        }
        // The order matters: the layout sets preview_rect, which build_shadow_preview invalidates,
        // and the minimum size used below; the sample must exist before the preview is composited
        // from it.
        layout_shadow_window(s);
        fill_shadow_children(s);
        build_shadow_sample(s);
        build_shadow_preview(s);
        size_window_to_client(hwnd, s->minimum_width, s->minimum_height);
        add_popup_window(hwnd);
        return 0;
    }
    case WM_DESTROY:
        if (s)
        {
            delete_gdi_object(&s->font.font);
            remove_popup_window(hwnd);
            // Sent while the state is still attached, so the owner can read the final settings
            // during this message.
            SendMessageW(s->owner, drop_shadow_closed_message, (WPARAM)s->id, 0);
            free_pixel_buffer(&s->sample);
            free_pixel_buffer(&s->spot);
            free_pixel_buffer(&s->preview);
            std::free(s);
            // Child windows are destroyed after this message and WM_NCDESTROY follows; clearing
            // the pointer keeps those late messages from reaching freed memory.
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_PAINT:
        if (s)
        {
            paint_shadow_window(s);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        // The same grey as GRAY_BRUSH, so the label text blends into the window. A stock brush
        // needs no deletion.
        SetBkColor((HDC)wparam, 0x808080);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case slider_moved_message:
    case slider_released_message:
        if (s)
        {
            // Slider ids are 102, 104 and 106, giving k = 0, 1 and 2. The second test rejects the
            // label ids between them: 103 also divides down to k = 0, but 102 + 0 is not 103.
            const int k = ((int)wparam - drop_shadow_offset_slider_id) / 2;
            if (k < 0 || k > 2 || (int)wparam != drop_shadow_offset_slider_id + 2 * k)
                return 0;
            const double value = shadow_slider_value((int16_t)LOWORD(lparam));
            // The order must match the sliders as created and as filled in fill_shadow_children:
            // offset, transparency, softness.
            double *fields[3] = {&s->settings.offset, &s->settings.transparency, &s->settings.softness};
            *fields[k] = value;
            write_shadow_labels(s);
            // While the slider is dragged only settings and labels follow; the costlier
            // compositing and the owner's message wait for the release.
            if (message == slider_released_message)
                shadow_changed(s);
        }
        return 0;
    case compass_changed_message:
        if (s && wparam == drop_shadow_compass_id)
        {
            s->settings.angle = (int)lparam * 360.0 / 10008;
            shadow_changed(s);
        }
        return 0;
    case color_changed_message:
        if (s && wparam == drop_shadow_color_id)
        {
            // The colour is packed with red in the low byte: 0x204080 gives r = 128, g = 64 and b
            // = 32.
            s->settings.r = (int)(lparam & 0xFF);
            s->settings.g = (int)(lparam >> 8 & 0xFF);
            s->settings.b = (int)(lparam >> 16 & 0xFF);
            shadow_changed(s);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Returns null when settings are missing, or when registration, allocation or window creation
// fails. Messages go to owner, while the Win32 owner of the popup is frame_window, which keeps it
// above the main window.
HWND open_drop_shadow_control(int x, int y, const char16_t *title, HWND owner, int id,
                              const drop_shadow_settings *settings, int text_r, int text_g, int text_b)
{
    if (!settings)
        return nullptr;
    if (register_window_class(
            {.name = drop_shadow_class, .proc = drop_shadow_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    drop_shadow_control_state *made = (drop_shadow_control_state *)std::calloc(1, sizeof(drop_shadow_control_state));
    if (!made)
        return nullptr;
    made->settings = *settings;
    made->id = id;
    made->owner = owner;
    made->text_color[0] = text_r;
    made->text_color[1] = text_g;
    made->text_color[2] = text_b;
    HWND window =
        CreateWindowExW(0, drop_shadow_class, title ? title : u"", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, x,
                        y, 100, 100, frame_window, nullptr, GetModuleHandleW(nullptr), made);
    // WM_CREATE has run inside CreateWindowExW and taken its copies, so the carrier can go whether
    // or not the window was made.
    std::free(made);
    return window;
}

drop_shadow_control_state *get_drop_shadow_control_state(HWND window)
{
    return get_window_state<drop_shadow_control_state>(window, drop_shadow_class);
}

// Leaves *settings untouched when the window has no state. During a slider drag it already returns
// the moved value, although the owner has not yet been told of a change.
void get_drop_shadow_settings(HWND window, drop_shadow_settings *settings)
{
    if (const drop_shadow_control_state *s = get_drop_shadow_control_state(window); s && settings)
        *settings = s->settings;
}

// Replaces the settings from outside. Unlike a user's edit, it does not itself send
// drop_shadow_changed_message.
void set_drop_shadow_settings(HWND window, const drop_shadow_settings *settings)
{
    drop_shadow_control_state *s = get_drop_shadow_control_state(window);
    if (!s || !settings)
        return;
    s->settings = *settings;
    fill_shadow_children(s);
    build_shadow_preview(s);
    InvalidateRect(window, nullptr, FALSE);
}

void set_drop_shadow_text_color(HWND window, int r, int g, int b)
{
    drop_shadow_control_state *s = get_drop_shadow_control_state(window);
    if (!s)
        return;
    s->text_color[0] = r;
    s->text_color[1] = g;
    s->text_color[2] = b;
    // The disc colour is baked into the sample, so that has to be redrawn before the preview.
    build_shadow_sample(s);
    build_shadow_preview(s);
}
