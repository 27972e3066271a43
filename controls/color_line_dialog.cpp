// The Color Line dialog: a colour line of n stops made from the current image's tones (each
// stop the mean colour of the pixels whose grey level falls nearest to it), shown in a
// colorline control that can be edited and saved.
#include <algorithm>
#include <cstdint>

#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/current_image.h"
#include "image/tree_branches.h"
#include "platform/win/win.h"

namespace
{

constexpr int line_help_bar_id = 100;
constexpr int line_save_button_id = 101;
constexpr int line_count_field_id = 102;
constexpr int line_control_id = 103;
constexpr int line_dialog_help_topic = 150;
constexpr int64_t line_sample_limit = 1000000;
constexpr COLORREF line_dialog_gray = 0x808080;
constexpr DWORD line_dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

struct line_dialog
{
    // Number of stops, kept within 2 to 256 and starting at 8. It outlives the child windows, so a
    // rebuild of the controls uses the same count.
    int32_t colors;
    SIZE first_size; // of the window, once laid out
    ui_font font;
    HWND help_bar, save_button, count_field, line;
};

// Running totals for each stop, indexed by stop and then by channel in the order red, green, blue.
// Only the first n entries are used; a zero count marks a stop that no sampled pixel fell on.
struct tone_bins
{
    int64_t sum[256][3];
    int64_t count[256];
};

// The read function turns pixel x of a row into three values on the 0 to 255 scale, so one loop
// serves the different pixel types.
template<typename Read>
void bin_sampled_pixels(const pixel_buffer *buffer, int n, int row_step, int column_step, tone_bins *bins, Read read)
{
    for (int y = 0; y < buffer->height; y += row_step)
    {
        const uint8_t *row = buffer->rows[y];
        for (int x = 0; x < buffer->width; x += column_step)
        {
            int rgb[3];
            read(row, x, rgb);
            // Rounds the grey level to the nearest of n evenly spaced stops. With n = 8, grey 100
            // gives (7 * 100 + 127) / 255 = 3, and grey 255 gives 1912 / 255 = 7, the last stop,
            // so levels up to 255 stay inside the n entries.
            const int bin = ((n - 1) * ((rgb[0] + rgb[1] + rgb[2]) / 3) + 127) / 255;
            for (int k = 0; k < 3; ++k)
                bins->sum[bin][k] += rgb[k];
            bins->count[bin]++;
        }
    }
}

uint8_t float_to_8(float v)
{
    // Clamping comes first because a value outside 0 to 1 would not fit in the byte: 1.7 becomes
    // 255 and -0.2 becomes 0.
    return uint8_t(round_to_int(255.0 * std::clamp(double(v), 0.0, 1.0)));
}

void bin_image_tones(const pixel_buffer *buffer, int n, tone_bins *bins)
{
    // Without pixels the bins stay zero, and the caller then falls back to a plain grey ramp.
    if (!has_pixels(buffer))
        return;
    // Large images are read on a grid of at most a million points, rows thinned first.
    const int64_t pixels = int64_t(buffer->width) * buffer->height;
    int row_step = 1, column_step = 1;
    // The steps grow in turn: 2 by 1, 2 by 2, 3 by 2 and so on, which keeps the grid nearly
    // square. A 4000 by 3000 image has 12000000 pixels and stops at row step 4 and column step 3,
    // where the quotient is exactly 1000000.
    while (pixels / (int64_t(row_step) * column_step) > line_sample_limit)
    {
        if (row_step == column_step)
            ++row_step;
        else
            ++column_step;
    }
    switch (buffer->type)
    {
    case pixel_type_bilevel:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb) { rgb[0] = rgb[1] = rgb[2] = test_bit(row, x); });
        break;
    case pixel_type_gray8:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb) { rgb[0] = rgb[1] = rgb[2] = row[x]; });
        break;
    case pixel_type_rgb24:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb)
                           {
                               // Samples are stored blue first, so they are swapped here to match
                               // the red-first order of the bins. The 48-bit and float colour
                               // cases do the same.
                               const uint8_t *p = row + 3 * x;
                               rgb[0] = p[2];
                               rgb[1] = p[1];
                               rgb[2] = p[0];
                           });
        break;
    case pixel_type_gray16:
        // Rows are byte pointers, so the cast must come before indexing by x. The table brings
        // each sample down to 8 bits for the bin formula.
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb)
                           { rgb[0] = rgb[1] = rgb[2] = bit_depth_16_to_8[((const uint16_t *)row)[x]]; });
        break;
    case pixel_type_rgb48:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb)
                           {
                               const uint16_t *p = (const uint16_t *)row + 3 * x;
                               rgb[0] = bit_depth_16_to_8[p[2]];
                               rgb[1] = bit_depth_16_to_8[p[1]];
                               rgb[2] = bit_depth_16_to_8[p[0]];
                           });
        break;
    case pixel_type_float_gray:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb)
                           { rgb[0] = rgb[1] = rgb[2] = float_to_8(((const float *)row)[x]); });
        break;
    case pixel_type_float_rgb:
        bin_sampled_pixels(buffer, n, row_step, column_step, bins,
                           [](const uint8_t *row, int x, int *rgb)
                           {
                               const float *p = (const float *)row + 3 * x;
                               rgb[0] = float_to_8(p[2]);
                               rgb[1] = float_to_8(p[1]);
                               rgb[2] = float_to_8(p[0]);
                           });
        break;
    // Other pixel types add nothing to the bins, which gives the same grey ramp as an empty image.
    default: break;
    }
}

// Needs the controls to exist already. When there is no usable current image it returns early and
// leaves the line in the control as it was.
void make_line_from_current_image(line_dialog *d)
{
    image *img = current_image;
    if (!img || is_splitter(img) || is_side_branch(img))
        return;
    colorline_record line;
    make_colorline_from_image(&img->output, d->colors, &line);
    set_colorline_in_control(d->line, &line);
    if (d->line)
        UpdateWindow(d->line);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
}

// Lays the controls out from top to bottom, then sizes the dialog around them. The font comes
// first because the spacing, button size and text widths depend on it.
void make_line_children(HWND dialog, line_dialog *d)
{
    init_ui_font(dialog, &d->font);
    const ui_font &f = d->font;
    const int s = f.spacing, b = f.button_size;
    static const char16_t *const help_names[] = {u"Help.bmp"}, *const help_tips[] = {u"Help"};
    d->help_bar = create_image_bar(s, s, image_bar_plain, b, 1, 1, help_names, help_tips, dialog, line_help_bar_id);
    const int save_width = get_text_width(u"Save As...", dialog, &d->font) + 2 * s;
    d->save_button = CreateWindowExW(0, u"button", u"Save As...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 2 * s + b + 7,
                                     s, save_width, b, dialog, (HMENU)(intptr_t)line_save_button_id, nullptr, nullptr);
    SendMessageW(d->save_button, WM_SETFONT, (WPARAM)f.font, FALSE);
    int y = s + b + 7 + s;
    const int field_width = get_text_width(u"99999", dialog, &d->font) + 2 * s;
    d->count_field =
        create_integer_control(s, y, field_width, dialog, u"Number of colors:", d->colors, 2, 256, line_count_field_id);
    // These are screen coordinates, so only the differences are used, as the height and width the
    // control actually took.
    RECT r{};
    GetWindowRect(d->count_field, &r);
    y += (r.bottom - r.top) + s;
    const int width = std::max<int>(24 * b, 2 * s + (r.right - r.left));
    d->line = create_colorline_control_ex(s, y, width - 2 * s, dialog, line_control_id, 1, true, nullptr, nullptr);
    GetWindowRect(d->line, &r);
    y += (r.bottom - r.top) + s;
    RECT frame{0, 0, width, y};
    // Width and y describe the client area; this adds the caption and borders at the dialog's own
    // DPI to get the outer window size.
    AdjustWindowRectExForDpi(&frame, line_dialog_style, FALSE, 0, GetDpiForWindow(dialog));
    d->first_size = {frame.right - frame.left, frame.bottom - frame.top};
    SetWindowPos(dialog, nullptr, 0, 0, d->first_size.cx, d->first_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void destroy_line_children(line_dialog *d)
{
    for (HWND *child : {&d->help_bar, &d->save_button, &d->count_field, &d->line})
    {
        if (*child)
            DestroyWindow(*child);
        *child = nullptr;
    }
    // The font goes last, after the controls that were drawing with it.
    delete_gdi_object(&d->font.font);
}

INT_PTR color_line_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG stores it. Windows can send sizing messages before that, hence the
    // tests of d below.
    line_dialog *d = (line_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (line_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        make_line_children(dialog, d);
        center_window_on_frame(dialog);
        make_line_from_current_image(d);
        SetFocus(dialog);
        // FALSE tells the dialog manager to keep the focus set above instead of moving it to the
        // first control.
        return FALSE;
    case WM_DESTROY:
        if (d)
            destroy_line_children(d);
        return TRUE;
    case WM_SIZE:
        if (d && d->line)
            stretch_fields(dialog, {line_control_id}, LOWORD(lparam), d->font.spacing);
        return TRUE;
    case WM_GETMINMAXINFO:
        // Only wider: the controls do not grow in height.
        if (d)
            keep_first_height(lparam, d->first_size);
        return TRUE;
    case WM_COMMAND:
        if (d && LOWORD(wparam) == line_save_button_id)
        {
            colorline_record line;
            // The line is read back from the control, not computed again, so the user's edits are
            // saved.
            get_colorline_from_control(d->line, &line);
            save_colorline_file(&line);
        }
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case integer_changed_message:
        if (d && wparam == line_count_field_id)
        {
            d->colors = std::clamp((int)lparam, 2, 256);
            // Rebuilds the whole line from the image, which replaces edits made in the control.
            make_line_from_current_image(d);
        }
        return TRUE;
    case image_bar_click_message:
        if (wparam == line_help_bar_id)
            show_help_topic(line_dialog_help_topic);
        return TRUE;
    case WM_DPICHANGED:
        if (d)
        {
            // The window moves to its new rectangle before the rebuild, since the new font and
            // layout are made for the dialog's DPI. The line is then made again from the image
            // with the same number of colors.
            move_to_suggested_rect(dialog, lparam, true);
            destroy_line_children(d);
            make_line_children(dialog, d);
            make_line_from_current_image(d);
            InvalidateRect(dialog, nullptr, TRUE);
        }
        return TRUE;
    case WM_ERASEBKGND:
    {
        RECT r;
        GetClientRect(dialog, &r);
        FillRect((HDC)wparam, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0xC0C0C0);
        // The text background colour and the returned brush must be the same grey, or the text
        // would sit in a visible box. Stock brushes need no deleting.
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, line_dialog_gray);
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    }
    return FALSE;
}

} // namespace

void make_colorline_from_image(const pixel_buffer *buffer, int n, colorline_record *line)
{
    n = std::clamp(n, 2, 256);
    static tone_bins bins; // 6 KB: kept off the stack of a dialog procedure
    // The bins are static, so they must be cleared on each call or the previous image's sums would
    // leak into this one. Being shared, they also allow only one call at a time.
    bins = {};
    bin_image_tones(buffer, n, &bins);
    init_default_colorline(line);
    line->count = n;
    for (int j = 0; j < n; ++j)
    {
        // Spreads the stops evenly from 0 to 1; the clamp to at least 2 keeps the divisor from
        // being zero.
        line->position[j] = double(j) / (n - 1);
        for (int k = 0; k < 3; ++k)
            line->color[j][k] = bins.count[j] ? int(bins.sum[j][k] / bins.count[j]) : j * 255 / (n - 1);
    }
    // Transitions and paths belong to the gaps between neighbouring stops, so there is one fewer
    // than the stops.
    for (int s = 0; s + 1 < n; ++s)
    {
        line->transition[s] = 3;
        line->path[s] = 5;
    }
}

void open_color_line_dialog()
{
    // Can live on the stack because the modal call below returns only after the dialog has ended.
    line_dialog d{};
    d.colors = 8;
    static const dialog_template line_template{
        2530, u"Create Color Line from Image", line_dialog_style, 0, 300, 120, nullptr, 0};
    disable_popup_windows();
    DialogBoxIndirectParamW(nullptr, &line_template, frame_window, color_line_dialog_proc, (LPARAM)&d);
    enable_popup_windows();
}
