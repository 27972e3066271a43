/*
 * Runs the tool window that shows the pixel values under the probe, with coordinates, color
 * swatches and clipping marks. Probe messages reach readout_window_proc; the handler picks the
 * pixel buffers for the current display, averages pixels into 16-bit values kept in the window's
 * record, and refreshes the fields, caption and color wheel. Painting works from those kept
 * values. Choices from the lists and the settings menu go to session.readout, so they outlast the
 * window. The font and the open-window pointer are shared by the functions here, which therefore
 * expect one readout window at a time.
 */
#include "controls/readout_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color/color_math.h"
#include "color/profile_reader.h"
#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/palette_window.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

namespace
{
namespace readout_parts
{

constexpr DWORD readout_style = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_CAPTION | WS_VISIBLE;
constexpr int readout_help_topic = 570;
constexpr int readout_probe_pane = 2;
// Middle of the 16-bit scale. With all three channels equal, the swatches show a neutral grey
// until the first probe.
constexpr int reset_value = 32768;

readout_state *readout_window_open_state = nullptr;
// Set up in readout_window_on_create and deleted on destroy. Layout and painting both measure with
// it, so it must exist before either runs.
ui_font readout_font{};

int setting(int i)
{
    return session.readout[i];
}

// Index into the probe size list, where n stands for a square of 2n + 1 pixels: 0 is 1x1 and 4 is
// 9x9. The clamp keeps an out-of-range setting from reaching the list or the averaging.
int probe_size()
{
    return std::clamp(setting(readout_probe), 0, 4);
}

void readout_window_take_probe(HWND window)
{
    set_probe_owner(window, probe_size(), readout_probe_pane);
}

// The clamp keeps the table index within 0..65535 whatever the caller passes.
uint8_t to_8bit(int32_t v)
{
    return bit_depth_16_to_8[size_t(std::clamp(v, 0, 65535))];
}

// Null counts as not 16-bit, so a row without a buffer is formatted on the 8-bit scale.
bool is_16bit(const pixel_buffer *p)
{
    return p && (p->type == pixel_type_gray16 || p->type == pixel_type_rgb48);
}

int field_width()
{
    return get_text_width(u"99.999", nullptr, &readout_font) + 2 * readout_font.spacing;
}

HWND make_static(HWND parent, const char16_t *text, int x, int y, int w, int h, DWORD style)
{
    HWND s = CreateWindowExW(0, u"STATIC", text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr, nullptr,
                             nullptr);
    if (s)
        SendMessageW(s, WM_SETFONT, (WPARAM)readout_font.font, 0);
    return s;
}

// Creates the child controls, at creation and again after a DPI change, when
// destroy_readout_controls must run first or the old handles would be overwritten. Controls are
// placed by the measured size of their neighbors, and the client size needed comes back through
// the two pointers.
void layout_readout_controls(readout_state *s, int *client_width, int *client_height)
{
    const ui_font &f = readout_font;
    const int m = f.spacing, h = f.text_height, b = f.button_size;
    const int fw = field_width();
    HWND w = s->window;
    RECT r{};
    int x = m, y = m;
    // The position of an entry is the number stored in the session, and format_readout_values
    // switches on the same 0..4. Reordering the entries means changing that switch too.
    s->space_list = create_popup_list(x, y, w, std::clamp(setting(readout_space), 0, 4),
                                      u"Color Space:\0RGB\0HSV\0HSL\0Lab\0Den\0\1", readout_space_list_id);
    GetWindowRect(s->space_list, &r);
    x += (r.right - r.left) + m;
    int row = r.bottom - r.top;
    s->probe_list = create_popup_list(x, y, w, probe_size(),
                                      u"Probe Size:\0"
                                      u"1x1\0"
                                      u"3x3\0"
                                      u"5x5\0"
                                      u"7x7\0"
                                      u"9x9\0\1",
                                      readout_probe_list_id);
    GetWindowRect(s->probe_list, &r);
    x += (r.right - r.left) + m;
    const char16_t *settings_bitmap[] = {u"Settings.bmp"}, *settings_tip[] = {u"Settings"};
    s->settings_bar =
        create_image_bar(x, y, image_bar_plain, b, 1, 1, settings_bitmap, settings_tip, w, readout_settings_id);
    GetWindowRect(s->settings_bar, &r);
    x += (r.right - r.left) + m;
    row = std::max<int>(row, r.bottom - r.top);
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    s->help_bar = create_image_bar(x, y, image_bar_plain, b, 1, 1, help_bitmap, help_tip, w, readout_help_id);
    GetWindowRect(s->help_bar, &r);
    x += (r.right - r.left);
    int width = x;

    const int label_width = std::max({get_text_width(u"Coords:", w, &f), get_text_width(u"Input:", w, &f),
                                      get_text_width(u"Output:", w, &f)}) +
                            2 * m;
    const int fx = m + label_width;
    // A row must hold a bordered line of text and is at least as high as a button: with text 16
    // and button 24 it is 24, with text 22 it is 26.
    const int line = std::max(h + 4, b);
    y += row + m;
    s->coords_label = make_static(w, u"Coords:", m, y, label_width - m, h, 0);
    for (int i = 0; i < 2; i++)
        s->coords[i] = make_static(w, u"--", fx + i * (fw + m), y, fw, line, SS_CENTER | WS_BORDER);
    // The entry positions 0..4 are the unit numbers that format_readout_coordinates switches on.
    s->units_list = create_popup_list(fx + 2 * (fw + m), y, w, std::clamp(setting(readout_units), 0, 4),
                                      u"\0pixels\0in\0cm\0mm\0%\0\1", readout_units_list_id);
    GetWindowRect(s->units_list, &r);
    width = std::max<int>(width, fx + 2 * (fw + m) + (r.right - r.left));
    y += std::max<int>(line, r.bottom - r.top) + m;
    // Room for the three squares of draw_clipping_indicators, which end at 3 * h + 2 * m, plus
    // some space after them. With h 16 and m 4 the squares end at 56 of 64.
    const int clip_width = 3 * h + 4 * m;
    for (int k = 0; k < 2; k++)
    {
        HWND *label = k == 0 ? &s->input_label : &s->output_label;
        HWND *fields = k == 0 ? s->inputs : s->outputs;
        *label = make_static(w, k == 0 ? u"Input:" : u"Output:", m, y, label_width - m, h, 0);
        for (int i = 0; i < 3; i++)
            fields[i] = make_static(w, u"", fx + i * (fw + m), y, fw, line, SS_CENTER | WS_BORDER);
        const int sx = fx + 3 * (fw + m);
        if (k == 0)
        {
            // The input swatch reaches half a margin down and the output swatch half a margin up,
            // so with an even margin they meet and the two colors can be compared edge to edge.
            s->input_swatch = RECT{sx, y, sx + fw, y + line + m / 2};
            s->input_clips = RECT{sx + fw + m, y, sx + fw + m + clip_width, y + h};
        }
        else
        {
            s->output_swatch = RECT{sx, y - m / 2, sx + fw, y + line};
            s->output_clips = RECT{sx + fw + m, y, sx + fw + m + clip_width, y + h};
        }
        width = std::max(width, sx + fw + m + clip_width);
        y += line + m;
    }
    *client_width = width + m;
    *client_height = y;
}

// Handles are set to null as they go, so a second call finds nothing to destroy. The color wheel
// is not in the list and stays open through a DPI rebuild.
void destroy_readout_controls(readout_state *s)
{
    HWND *all[] = {&s->space_list,  &s->probe_list,   &s->settings_bar, &s->help_bar,  &s->units_list, &s->coords_label,
                   &s->input_label, &s->output_label, &s->coords[0],    &s->coords[1], &s->inputs[0],  &s->inputs[1],
                   &s->inputs[2],   &s->outputs[0],   &s->outputs[1],   &s->outputs[2]};
    for (HWND *c : all)
        if (*c)
        {
            DestroyWindow(*c);
            *c = nullptr;
        }
}

// Decides which rows the window shows and which buffers they read. rows works as two bits: 2 for
// the input row, 1 for the output row, so 3 shows both and 0 means there is no current image. The
// buffer pointers belong to the images, so they must be chosen again whenever the current image or
// the display changes.
void select_readout_sources(readout_state *s)
{
    s->rows = 0;
    s->input_pixels = s->output_pixels = nullptr;
    image *img = current_image;
    if (!img)
        return;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    const bool window_open = img->window && IsWindow(img->window);
    auto own = [&](int index)
    {
        get_pane_own_view(img, index, &shown, &view, &display, nullptr);
        return shown ? &shown->output : &img->output;
    };
    auto input = [&](int index)
    {
        get_pane_input_view(img, index, &shown, &view, &display, nullptr);
        return shown ? &shown->output : (img->parent ? &img->parent->output : nullptr);
    };
    // An image without an open window or without a parent gets the output row alone, because there
    // is no separate input to set beside it.
    if (!window_open || !img->parent)
    {
        s->rows = 1;
        s->output_pixels = own(shown_input);
    }
    else if (is_side_by_side_display() && is_sync_scroll_display())
    {
        s->rows = 3;
        s->input_pixels = input(shown_input);
        s->output_pixels = own(-1);
    }
    else if (display_mode == 0)
    {
        s->rows = 2;
        s->input_pixels = input(shown_input);
    }
    else
    {
        s->rows = 1;
        s->output_pixels = own(-1);
    }
    // With both rows shown, the size and resolution for the coordinates come from the side the
    // probe is in. If that buffer is missing, the previous size stays.
    const pixel_buffer *sized = s->rows == 2 || (s->rows == 3 && s->in_input) ? s->input_pixels : s->output_pixels;
    if (sized)
    {
        s->width = sized->width;
        s->height = sized->height;
        s->resolution = sized->resolution;
    }
}

void fill_row(HWND *fields, const int32_t *values, const pixel_buffer *p)
{
    char16_t texts[3][32];
    // Used unless the current image's profile yields a gamma above 0; a zero return from
    // get_profile_gamma counts as success. Only the density display depends on it.
    double gamma = 2.2222222222222223;
    if (current_image && current_image->output.profile)
    {
        double g = 0;
        if (!get_profile_gamma(current_image->output.profile, current_image->output.profile_size, &g) && g > 0)
            gamma = g;
    }
    format_readout_values(values, is_16bit(p), std::clamp(setting(readout_space), 0, 4),
                          std::clamp(setting(readout_format), 0, 3), p ? p->profile : nullptr, p ? p->profile_size : 0,
                          gamma, texts);
    for (int i = 0; i < 3; i++)
        SetWindowTextW(fields[i], texts[i]);
}

void show_row(HWND label, HWND *fields, bool show)
{
    ShowWindow(label, show ? SW_SHOW : SW_HIDE);
    for (int i = 0; i < 3; i++)
        ShowWindow(fields[i], show ? SW_SHOW : SW_HIDE);
}

// Brings the fields, caption and wheel in line with the record. It reads no pixels itself, so
// select_readout_sources and the averaging must come first when the probe has moved.
void update_readout(readout_state *s)
{
    InvalidateRect(s->window, &s->input_swatch, FALSE);
    InvalidateRect(s->window, &s->output_swatch, FALSE);
    InvalidateRect(s->window, &s->input_clips, TRUE);
    InvalidateRect(s->window, &s->output_clips, TRUE);
    // Without an image both rows and the coordinates are hidden and the caption loses the image
    // name, but the lists and the settings button stay usable.
    if (s->rows == 0)
    {
        show_row(s->input_label, s->inputs, false);
        show_row(s->output_label, s->outputs, false);
        for (HWND c : s->coords)
            ShowWindow(c, SW_HIDE);
        SetWindowTextW(s->window, u"Readout");
        return;
    }
    for (HWND c : s->coords)
        ShowWindow(c, SW_SHOW);
    const bool in = s->rows & 2, out = s->rows & 1;
    show_row(s->input_label, s->inputs, in);
    show_row(s->output_label, s->outputs, out);
    if (in)
        fill_row(s->inputs, s->input, s->input_pixels);
    if (out)
        fill_row(s->outputs, s->output, s->output_pixels);
    // The wheel has room for one color, so it follows the side that also supplies the coordinates'
    // size.
    const int32_t *wheel = s->rows == 2 || (s->rows == 3 && s->in_input) ? s->input : s->output;
    if (s->wheel)
        set_color_select_color(s->wheel, to_8bit(wheel[0]), to_8bit(wheel[1]), to_8bit(wheel[2]));
    char16_t caption[400], title[480];
    format_image_caption(current_image, caption);
    format_text(title, 480, u"Readout: %s", caption);
    SetWindowTextW(s->window, title);
    char16_t x_text[64], y_text[64];
    format_readout_coordinates(s->probe_x, s->probe_y, s->width, s->height, s->resolution, setting(readout_origin),
                               setting(readout_units), x_text, y_text, 64);
    SetWindowTextW(s->coords[0], x_text);
    SetWindowTextW(s->coords[1], y_text);
}

// A probe position of -1 is what format_readout_coordinates shows as "--".
void reset_values(readout_state *s)
{
    s->probe_x = s->probe_y = -1;
    for (int i = 0; i < 3; i++)
        s->input[i] = s->output[i] = reset_value;
}

// A failed open leaves s->wheel null, which the other functions read as no wheel being shown.
void open_wheel(readout_state *s)
{
    s->wheel = open_color_select(u"Readout Color", s->window, readout_wheel_id, 0, 0, 0, 1, 0);
    if (s->wheel)
        set_color_select_probe_disabled(s->wheel, true);
}

// Sets the color against black on the left half and white on the right, so it can be judged
// against both. In a box from 0 to 80 with a side inset of 20, the halves meet at 40 and the color
// covers 20..60.
void paint_swatch(HDC dc, const RECT &box, const int32_t *values, int inset_x, int inset_top, int inset_bottom)
{
    const int mid = (box.left + box.right) / 2;
    RECT left{box.left, box.top, mid, box.bottom}, right{mid, box.top, box.right, box.bottom};
    FillRect(dc, &left, (HBRUSH)GetStockObject(BLACK_BRUSH));
    FillRect(dc, &right, (HBRUSH)GetStockObject(WHITE_BRUSH));
    RECT inner{box.left + inset_x, box.top + inset_top, box.right - inset_x, box.bottom - inset_bottom};
    const COLORREF c = RGB(to_8bit(values[0]), to_8bit(values[1]), to_8bit(values[2]));
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &inner, brush);
    DeleteObject(brush);
    HBRUSH frame = CreateSolidBrush(RGB(128, 128, 128));
    FrameRect(dc, &inner, frame);
    DeleteObject(frame);
}

void paint_readout(readout_state *s, HDC dc)
{
    const int fw = field_width(), h = readout_font.text_height, m = readout_font.spacing;
    const bool in = s->rows & 2, out = s->rows & 1;
    if (in && out)
    {
        // The input color has no bottom inset and the output color no top inset, so the two run up
        // to the shared edge.
        paint_swatch(dc, s->input_swatch, s->input, fw / 4, h / 4, 0);
        paint_swatch(dc, s->output_swatch, s->output, fw / 4, 0, h / 4);
    }
    else if (in)
        paint_swatch(dc, s->input_swatch, s->input, fw / 8, fw / 8, fw / 8);
    else if (out)
        paint_swatch(dc, s->output_swatch, s->output, fw / 8, fw / 8, fw / 8);
    // Clipping is judged on the values reduced to 8 bits, also for 16-bit images.
    if (in)
        draw_clipping_indicators(dc, &s->input_clips, to_8bit(s->input[0]), to_8bit(s->input[1]), to_8bit(s->input[2]),
                                 h, m);
    if (out)
        draw_clipping_indicators(dc, &s->output_clips, to_8bit(s->output[0]), to_8bit(s->output[1]),
                                 to_8bit(s->output[2]), h, m);
}

void readout_window_show_settings_menu(readout_state *s)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    auto check = [](bool on) { return MF_STRING | (on ? MF_CHECKED : 0u); };
    const int format = setting(readout_format), origin = setting(readout_origin);
    AppendMenuW(menu, MF_STRING, readout_reset_command, u"Reset");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The format numbers do not follow the menu order: 0 is decimal, 1 percent, 2 hexadecimal and
    // 3 the 0..255 display.
    AppendMenuW(menu, check(format == 1), readout_percent_command, u"Display percentages");
    AppendMenuW(menu, check(format == 0), readout_decimal_command, u"Display decimal pixel values");
    AppendMenuW(menu, check(format == 3), readout_byte_command, u"Display 0..255");
    AppendMenuW(menu, check(format == 2), readout_hex_command, u"Display hexadecimal pixel values");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, check(origin == 1), readout_top_left_command, u"Origin at top left");
    AppendMenuW(menu, check(origin == 0), readout_bottom_left_command, u"Origin at bottom left");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, check(setting(readout_tracks) != 0), readout_tracks_command, u"Readout Tracks Cursor");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, check(setting(readout_wheel) != 0), readout_wheel_command, u"Display Color Wheel");
    POINT p{};
    GetCursorPos(&p);
    // TPM_RETURNCMD hands the choice back instead of posting it, and 0 means the menu was
    // dismissed. The command is then sent to the window itself, so it takes the normal WM_COMMAND
    // path.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, p.x, p.y, 0, s->window, nullptr);
    DestroyMenu(menu);
    if (chosen)
        SendMessageW(s->window, WM_COMMAND, WPARAM(chosen), 0);
}

void readout_window_run_command(readout_state *s, int id)
{
    int32_t *r = session.readout;
    switch (id)
    {
    case readout_reset_command:
        // Clears the settings up to and including readout_probe; those numbered after it keep
        // their values. The three lists and the probe itself are set to 0 as well, or they would
        // go on showing and using the old choice.
        for (int i = 0; i <= readout_probe; i++)
            r[i] = 0;
        set_popup_list_selection(s->units_list, 0);
        set_popup_list_selection(s->space_list, 0);
        set_popup_list_selection(s->probe_list, 0);
        set_probe_size(0);
        break;
    case readout_percent_command: r[readout_format] = 1; break;
    case readout_decimal_command: r[readout_format] = 0; break;
    case readout_byte_command: r[readout_format] = 3; break;
    case readout_hex_command: r[readout_format] = 2; break;
    case readout_top_left_command: r[readout_origin] = 1; break;
    case readout_bottom_left_command: r[readout_origin] = 0; break;
    case readout_tracks_command: r[readout_tracks] = !r[readout_tracks]; break;
    case readout_wheel_command:
        r[readout_wheel] = !r[readout_wheel];
        if (r[readout_wheel] && !s->wheel)
            open_wheel(s);
        else if (!r[readout_wheel] && s->wheel)
        {
            // The handle is taken out of the record before the window is destroyed, so nothing
            // that runs during DestroyWindow can still use it. Afterwards the readout claims the
            // probe again.
            HWND wheel = s->wheel;
            s->wheel = nullptr;
            DestroyWindow(wheel);
            readout_window_take_probe(s->window);
        }
        break;
    default: return;
    }
    update_readout(s);
}

void readout_window_on_probe(readout_state *s, UINT message, const probe_event *e)
{
    if (!e)
        return;
    if (message == probe_down_message)
    {
        // The placement at the press is what probe_up_message goes back to after a tracking drag
        // has moved the window.
        s->press_placement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(s->window, &s->press_placement);
    }
    if (setting(readout_tracks))
    {
        RECT w{};
        GetWindowRect(s->window, &w);
        // The mouse position arrives in the frame's client coordinates. Placement needs both that
        // and the screen position, while SetWindowPos moves this popup in screen coordinates.
        POINT screen{e->mouse_x, e->mouse_y};
        if (frame_window)
            ClientToScreen(frame_window, &screen);
        const POINT to = place_palette_window(POINT{e->mouse_x, e->mouse_y}, screen, w.right - w.left, w.bottom - w.top,
                                              get_input_side_pane(), readout_font.spacing);
        SetWindowPos(s->window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    s->probe_x = e->image_x;
    s->probe_y = e->image_y;
    // Has to be settled before select_readout_sources, which uses it to choose the buffer that
    // supplies the size.
    s->in_input = e->in_input_pane != 0;
    // For an image with an open window, the display mode decides the side instead of the pane
    // named in the event.
    if (current_image && current_image->window && IsWindow(current_image->window))
        s->in_input = display_mode == 0;
    select_readout_sources(s);
    const int size = probe_size();
    // A row without a buffer keeps its earlier values.
    if (s->input_pixels)
        average_probe_pixels(s->input_pixels, s->probe_x, s->probe_y, size, &s->input[0], &s->input[1], &s->input[2]);
    if (s->output_pixels)
        average_probe_pixels(s->output_pixels, s->probe_x, s->probe_y, size, &s->output[0], &s->output[1],
                             &s->output[2]);
    select_readout_sources(s);
    update_readout(s);
}

void readout_window_on_create(HWND window)
{
    // Zeroed memory gives null handles and cleared flags. No constructor or destructor runs, so
    // readout_state must stay free of members that need one.
    auto *s = (readout_state *)std::calloc(1, sizeof(readout_state));
    if (!s)
        return;
    set_window_state(window, s);
    s->window = window;
    readout_window_open_state = s;
    readout_window = window;
    // Needed before the layout, which measures its texts and spacing with this font.
    init_ui_font(window, &readout_font);
    reset_values(s);
    int width = 0, height = 0;
    layout_readout_controls(s, &width, &height);
    if (setting(readout_wheel))
        open_wheel(s);
    // Claimed after the wheel has been opened, so the readout makes the last claim.
    readout_window_take_probe(window);
    select_readout_sources(s);
    update_readout(s);
    set_tool_client_size(window, width, height);
    move_tool_to_input_pane(window);
    // Gives probe_up_message a valid placement even if no press came first.
    s->press_placement.length = sizeof(WINDOWPLACEMENT);
    GetWindowPlacement(window, &s->press_placement);
}

void readout_window_on_destroy(HWND window)
{
    readout_state *s = get_window_state<readout_state>(window);
    if (s)
    {
        // Makes color_picker_closed_message do nothing from here on. Otherwise a wheel that
        // reports its closing would clear the readout_wheel setting, and the next readout would
        // open without it.
        s->closing = true;
        if (s->wheel)
        {
            HWND wheel = s->wheel;
            s->wheel = nullptr;
            DestroyWindow(wheel);
        }
    }
    delete_gdi_object((HGDIOBJ *)&readout_font.font);
    remove_popup_window(window);
    if (readout_window == window)
        readout_window = nullptr;
    clear_overlay();
    tell_current_transformation_window();
    if (s)
    {
        std::free(s);
        // Messages still arrive after WM_DESTROY, WM_NCDESTROY among them. With the state cleared
        // they find a null record, which the message cases check for.
        set_window_state(window, nullptr);
    }
    if (readout_window_open_state == s)
        readout_window_open_state = nullptr;
}

} // namespace readout_parts
} // namespace

using namespace readout_parts;

void format_readout_coordinates(double x, double y, int width, int height, double resolution, int origin, int units,
                                char16_t *x_text, char16_t *y_text, int size)
{
    // Stored rows count from the bottom. With the origin at the top left and a height of 100, row
    // 0 reads as 99 and row 99 as 0.
    const double yy = origin == 1 ? height - 1 - y : y;
    // x is tested as well as yy because the flip turns an unset y of -1 into the height, which
    // would pass for a real row.
    if (x == -1 || yy == -1)
    {
        copy_text(u"--", x_text, size_t(size));
        copy_text(u"--", y_text, size_t(size));
        return;
    }
    // Physical units need a resolution; a picture without one reads as not applicable.
    if ((units >= 1 && units <= 3 && resolution <= 0) || (units == 4 && (width <= 1 || height <= 1)))
    {
        copy_text(u"N/A", x_text, size_t(size));
        copy_text(u"N/A", y_text, size_t(size));
        return;
    }
    switch (units)
    {
    // The resolution is in pixels per inch: x 150 at 300 gives 0.5 in, 1.27 cm or 12.7 mm.
    case 1:
        format_text(x_text, size_t(size), u"%2f", x / resolution);
        format_text(y_text, size_t(size), u"%2f", yy / resolution);
        break;
    case 2:
        format_text(x_text, size_t(size), u"%1f", x * 2.54 / resolution);
        format_text(y_text, size_t(size), u"%1f", yy * 2.54 / resolution);
        break;
    case 3:
        format_text(x_text, size_t(size), u"%1f", x * 25.4 / resolution);
        format_text(y_text, size_t(size), u"%1f", yy * 25.4 / resolution);
        break;
    case 4:
        // Dividing by width - 1 makes the last column 100 percent, so column 50 of 101 reads 50.
        // Widths and heights of 1 were turned away above, which keeps the divisor from being 0.
        format_text(x_text, size_t(size), u"%2f", x * 100 / (width - 1));
        format_text(y_text, size_t(size), u"%2f", yy * 100 / (height - 1));
        break;
    default:
        format_text(x_text, size_t(size), u"%d", round_to_int(x));
        format_text(y_text, size_t(size), u"%d", round_to_int(yy));
        break;
    }
}

void format_readout_density(int value8, int value16, bool is16, double gamma, char16_t *text, int size)
{
    const int v = is16 ? value16 : value8;
    // The logarithm of 0 has no finite value, so black reads as infinity.
    if (v <= 0)
    {
        copy_text(u"\u221E", text, size_t(size));
        return;
    }
    // The level is raised to gamma and its negative base-10 logarithm is the density. An 8-bit
    // value of 51 is a level of 0.2, and with a gamma of 2 that gives about 1.398.
    const double level = is16 ? value16 / 65535.0 : value8 / 255.0;
    // 0.0 - keeps a full level from reading "-0.000".
    format_text(text, size_t(size), u"%3f", 0.0 - std::log10(std::pow(level, gamma)));
}

// The values come in on the 16-bit scale for every image; is16 decides whether they are shown that
// way or reduced to 8 bits. An unknown space falls back to RGB and an unknown format to decimal.
void format_readout_values(const int32_t *values16, bool is16, int space, int format, const uint8_t *profile,
                           int32_t profile_size, double gamma, char16_t texts[3][32])
{
    int v16[3], v8[3];
    for (int i = 0; i < 3; i++)
    {
        v16[i] = std::clamp(values16[i], 0, 65535);
        v8[i] = to_8bit(v16[i]);
    }
    switch (space)
    {
    case 1:
    case 2:
    {
        int h = 0, s = 0, third = 0;
        if (space == 1)
            convert_rgb8_to_hsv12(v8[0], v8[1], v8[2], &h, &s, &third);
        else
            convert_rgb8_to_hsl12(v8[0], v8[1], v8[2], &h, &s, &third);
        // The conversion yields 0..4096, so dividing by 40.96 gives percent. Hue is therefore a
        // percentage of the circle, not degrees.
        format_text(texts[0], 32, u"%1f", h / 40.96);
        format_text(texts[1], 32, u"%1f", s / 40.96);
        const int *v = is16 ? v16 : v8;
        // The third component is computed from the channels at the image's own depth instead of
        // from the 8-bit conversion. A 16-bit pure red of 65535, 0, 0 gives 100 for HSV and 50 for
        // HSL.
        const int hi = std::max({v[0], v[1], v[2]}), lo = std::min({v[0], v[1], v[2]});
        const double level = space == 1 ? hi : (hi + lo) / 2.0;
        format_text(texts[2], 32, u"%1f", is16 ? level / 655.35 : level / 2.55);
        return;
    }
    case 3:
    {
        double l = 0, a = 0, b = 0;
        rgb16_to_lab(v16[0], v16[1], v16[2], profile, profile_size, &l, &a, &b);
        format_text(texts[0], 32, u"%1f", l);
        format_text(texts[1], 32, u"%1f", a);
        format_text(texts[2], 32, u"%1f", b);
        return;
    }
    case 4:
        for (int i = 0; i < 3; i++)
            format_readout_density(v8[i], v16[i], is16, gamma, texts[i], 32);
        return;
    default:
        for (int i = 0; i < 3; i++)
        {
            switch (format)
            {
            case 1: format_text(texts[i], 32, u"%1f", is16 ? v16[i] / 655.35 : v8[i] / 2.55); break;
            case 2: format_text(texts[i], 32, u"%x", is16 ? v16[i] : v8[i]); break;
            // Shows the 8-bit value even for a 16-bit image, unlike the other formats.
            case 3: format_text(texts[i], 32, u"%d", v8[i]); break;
            default: format_text(texts[i], 32, u"%d", is16 ? v16[i] : v8[i]); break;
            }
        }
        return;
    }
}

// Marks channels that sit at either end of the 8-bit scale: a black square for 0, a white one for
// 255, with the channel's own color in the middle.
void draw_clipping_indicators(HDC dc, const RECT *rect, int r, int g, int b, int h, int m)
{
    FillRect(dc, rect, (HBRUSH)GetStockObject(GRAY_BRUSH));
    const int values[3] = {r, g, b};
    const COLORREF centres[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int i = 0; i < 3; i++)
    {
        if (values[i] != 0 && values[i] != 255)
            continue;
        // The place depends on the channel, not on how many are marked, so blue alone still
        // appears third.
        const int x = rect->left + i * (h + m);
        RECT outer{x, rect->top, x + h, rect->top + h};
        FillRect(dc, &outer, (HBRUSH)GetStockObject(values[i] == 0 ? BLACK_BRUSH : WHITE_BRUSH));
        RECT inner{outer.left + m, outer.top + m, outer.right - m, outer.bottom - m};
        // Text no higher than two margins leaves no room for the center, and the square stays
        // plain black or white.
        if (inner.right > inner.left && inner.bottom > inner.top)
        {
            HBRUSH brush = CreateSolidBrush(centres[i]);
            FillRect(dc, &inner, brush);
            DeleteObject(brush);
        }
    }
}

// Null while no readout is open. The pointer is good only until the window is destroyed, which
// frees the record.
readout_state *get_readout_state()
{
    return readout_window_open_state;
}

void open_readout()
{
    create_frame_popup({.name = u"readout", .proc = readout_window_proc},
                       {.title = u"Readout", .style = readout_style, .dx = -50, .dy = -50});
}

LRESULT readout_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    readout_state *s = get_window_state<readout_state>(window);
    switch (message)
    {
    // s was read before the record existed, so the state is fetched again. If there is none, -1
    // makes the window creation fail.
    case WM_CREATE: readout_window_on_create(window); return get_window_state<void>(window) ? 0 : -1;
    case WM_DESTROY: readout_window_on_destroy(window); return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a record, since an update region left in place
        // would bring WM_PAINT back again and again.
        HDC dc = BeginPaint(window, &ps);
        if (s && dc)
            paint_readout(s, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        tell_tool_closed();
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        if (s)
            readout_window_run_command(s, LOWORD(wparam));
        return 0;
    case image_deleting_message:
    {
        // The current image going takes the readout with it; another image going must leave
        // no pointer into its pixels.
        const image *gone = reinterpret_cast<const image *>(wparam);
        if (gone && gone == current_image)
        {
            // Closing destroys the window and frees the record before SendMessageW returns, so s
            // must not be used after this line.
            SendMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (s && gone)
            for (const pixel_buffer **p : {&s->input_pixels, &s->output_pixels})
                if (*p == &gone->output || *p == &gone->transparency)
                    *p = nullptr;
        return 0;
    }
    case WM_LBUTTONDOWN: readout_window_take_probe(window); return 0;
    // Breaks out to DefWindowProcW, unlike the client-area click, so that the caption can still be
    // dragged and the close button works.
    case WM_NCLBUTTONDOWN: readout_window_take_probe(window); break;
    case WM_CTLCOLORSTATIC:
        // The three labels get the darker grey, while the value fields fall through to light grey.
        // The returned brushes are stock objects and need no deletion.
        if (s && ((HWND)lparam == s->coords_label || (HWND)lparam == s->input_label || (HWND)lparam == s->output_label))
        {
            SetTextColor((HDC)wparam, RGB(0, 0, 0));
            SetBkColor((HDC)wparam, RGB(128, 128, 128));
            return (LRESULT)GetStockObject(GRAY_BRUSH);
        }
        [[fallthrough]];
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_DPICHANGED:
        if (s)
        {
            rebuild_for_dpi(
                window, lparam, &readout_font, [&] { destroy_readout_controls(s); },
                [&]
                {
                    int width = 0, height = 0;
                    layout_readout_controls(s, &width, &height);
                    set_tool_client_size(window, width, height);
                    fit_tool_window_on_monitor(window);
                });
            // The probe values survive the rebuild, but the new controls hold only their initial
            // texts and must be filled again.
            update_readout(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case popup_list_changed_message:
        if (!s)
            return 0;
        // The list's row arrives in lparam, and a number outside 0..4 is not stored.
        if (int(wparam) == readout_units_list_id && lparam >= 0 && lparam <= 4)
            session.readout[readout_units] = int(lparam);
        else if (int(wparam) == readout_space_list_id && lparam >= 0 && lparam <= 4)
            session.readout[readout_space] = int(lparam);
        else if (int(wparam) == readout_probe_list_id && lparam >= 0 && lparam <= 4)
        {
            // The values on show were averaged with the old size; the new one takes effect at the
            // next probe message.
            session.readout[readout_probe] = int(lparam);
            set_probe_size(int(lparam));
            return 0;
        }
        update_readout(s);
        return 0;
    case image_bar_click_message:
        if (!s || lparam < 0)
            return 0;
        if (int(wparam) == readout_settings_id)
            readout_window_show_settings_menu(s);
        else if (int(wparam) == readout_help_id)
            show_help_topic(readout_help_topic);
        return 0;
    case color_picker_closed_message:
        // Reached when the wheel is closed on its own: the setting is cleared with it, so the menu
        // check mark matches. While the readout itself is closing, the setting is left alone.
        if (s && !s->closing)
        {
            s->wheel = nullptr;
            readout_window_take_probe(window);
            session.readout[readout_wheel] = 0;
        }
        return 0;
    case probe_down_message:
    case probe_drag_message:
        if (s)
            readout_window_on_probe(s, message, (const probe_event *)wparam);
        return 0;
    case probe_up_message:
        // Puts the window back where it was at the press, which undoes any tracking moves of the
        // drag.
        if (s && s->press_placement.length == sizeof(WINDOWPLACEMENT))
            SetWindowPlacement(window, &s->press_placement);
        return 0;
    case input_replaced_message:
        // The current image went away (deleted or deselected): nothing is left to read.
        if (!current_image)
        {
            // Posted, not sent, so the window is destroyed only after the sender of this message
            // has carried on.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (s)
        {
            // Done before the frame repaints, so that the record no longer points at the buffers
            // of the replaced input.
            select_readout_sources(s);
            if (current_image)
            {
                if (frame_window)
                    UpdateWindow(frame_window);
                // The kept values were read from the earlier picture, so they go back to grey and
                // "--" until the next probe.
                reset_values(s);
                update_readout(s);
            }
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
