/*
 * Shows a processed crop of the working input in the transformation's own window and lets the user
 * pan it or drag the divider beside it. The state hangs on the window's split pointer, so
 * create_split_preview has to run before messages are routed here. Clicks, drags and size changes
 * alter the centre or the divider and then go through refresh_split_preview, which cuts, processes
 * and doubles the crop and asks for a repaint. Painting only picks one of the buffers made there.
 * The full-size output is run separately, when it is stale or pending.
 */
#include "transformations/split_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color/color_draw.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "foundation/frame_window.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/working_input.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int split_preview_probe_either_pane = 2;

split_preview *preview_of(transformation_window *w)
{
    return w->split;
}

// The preview area never shrinks below this.
int min_preview_width(const transformation_window *w)
{
    return 6 * w->font.button_size;
}

// How near the handle the divider can be taken.
int handle_reach(const transformation_window *w)
{
    return w->font.button_size / 2;
}

int client_height(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return r.bottom - r.top;
}

// Bars, preview rectangle and the controls left of the divider for the divider's place.
void place_preview(transformation_window *w, int width, int height)
{
    split_preview *p = preview_of(w);
    const int s = w->font.spacing;
    // The 2 steps over the divider's light and dark lines, which draw_split_line puts at split_x
    // and split_x + 1.
    const int left = p->split_x + 2 + s;
    SetWindowPos(p->run_bar, nullptr, left, s, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // next moves on only past bars that exist, so a window without a delta bar gets its doubling
    // bar directly beside the run bar.
    int next = left + w->font.button_size + s;
    if (p->delta_bar)
    {
        SetWindowPos(p->delta_bar, nullptr, next, s, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        next += w->font.button_size + s;
    }
    if (p->double_bar)
        SetWindowPos(p->double_bar, nullptr, next, s, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The lower bounds keep the rectangle at least one pixel wide and high in a tiny window. With
    // spacing 4 and button size 24 the top is 32, and a client height of 20 gives a bottom of
    // max(33, 16) = 33.
    p->rect = {left, 2 * s + w->font.button_size, std::max(left + 1, width - s),
               std::max(2 * s + w->font.button_size + 1, height - s)};
    if (w->amount)
    {
        // The rectangle is in screen coordinates, but only its height is used, so it needs no
        // mapping. The width follows the divider and stays at least 1.
        RECT r{};
        GetWindowRect(w->amount, &r);
        SetWindowPos(w->amount, nullptr, 0, 0, std::max(1, p->split_x - 2 * s), r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Moves the divider and the controls but does not cut a new crop; a caller that changes the size
// of the preview rectangle has to refresh afterwards.
void relayout(transformation_window *w)
{
    split_preview *p = preview_of(w);
    RECT client{};
    GetClientRect(w->window, &client);
    const int s = w->font.spacing;
    // The preview keeps its least width: the divider moves left, never past the controls.
    const int most = client.right - min_preview_width(w) - 2 * s - 2;
    // With a client width of 800, spacing 4 and button size 24, most is 800 - 144 - 8 - 2 = 646,
    // which leaves exactly 144 pixels from 652 to 796. A divider at 700 moves to 646, or to 660 if
    // the controls need 660.
    if (p->split_x > most)
        p->split_x = std::max(p->panel_min_width, most);
    place_preview(w, client.right, client.bottom);
    InvalidateRect(w->window, nullptr, TRUE);
}

// The crop processed at full strength, without the amount, then blended with the input crop by
// the amount and the amount mask's crop.
void split_preview_process_crop(transformation_window *w)
{
    split_preview *p = preview_of(w);
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    if (!img || !in || !has_pixels(in))
        return;
    amount_settings *amount = run_amount(&w->run);
    // The mask is fetched only while it is in use; otherwise a null mask goes to crop_preview.
    const pixel_buffer *mask = is_amount_mask_in_use(amount) ? get_amount_mask_image(amount) : nullptr;
    crop_preview(&p->centre_x, &p->centre_y, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top, in,
                 &p->input_crop, mask, &p->mask_crop);
    if (!has_pixels(&p->input_crop))
        return; // float inputs have no 8-bit crop: nothing is previewed
    if (is_image_bypassed(img))
    {
        // Nothing is processed for a bypassed image, since paint_preview shows its input crop. The
        // pending mark makes compute_split_output run later even when stale is 0.
        img->output_pending = 1;
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    // Half the crop's size is taken from the centre to give its corner in the input: a centre of
    // 500 and a crop 301 wide give 500 - 150 = 350.
    const uint8_t failed =
        process_proxy(w, &p->input_crop, has_pixels(&p->mask_crop) ? &p->mask_crop : nullptr,
                      p->centre_x - p->input_crop.width / 2, p->centre_y - p->input_crop.height / 2, // as placed
                      w->run.settings, &p->result_crop);
    img->failed = failed;
    // The doubled copies are made whether or not 2:1 is switched on, so that the toggle needs only
    // a repaint and no new run.
    zoom_preview_2x(&p->input_crop, &p->input_doubled);
    if (has_pixels(&p->result_crop))
    {
        zoom_preview_2x(&p->result_crop, &p->result_doubled);
        // A crop the failed run did not produce has nothing to compare.
        if (p->delta_bar && !failed)
        {
            // Made whenever the window has a delta bar, even while the difference is not shown,
            // for the same reason as the doubled copies.
            make_difference_image(&p->input_crop, &p->result_crop, &p->difference_crop);
            zoom_preview_2x(&p->difference_crop, &p->difference_doubled);
        }
    }
    InvalidateRect(w->window, nullptr, FALSE);
}

void paint_preview(transformation_window *w)
{
    split_preview *p = preview_of(w);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->window, &ps);
    draw_split_line(dc, w->window, p->split_x, client_height(w->window) / 2, &w->font);
    // The input crop stands in whenever there is no processed crop to show or the image is set not
    // to show one.
    const bool shows_input =
        !w->run.img || is_image_bypassed(w->run.img) || w->run.display == 0 || !has_pixels(&p->result_crop);
    // When no difference was made, the flag is ignored and the result is shown instead.
    const bool difference = !shows_input && p->difference && has_pixels(&p->difference_crop);
    const pixel_buffer *b = p->doubled ? (shows_input   ? &p->input_doubled
                                          : difference ? &p->difference_doubled
                                                       : &p->result_doubled)
                                       : (shows_input   ? &p->input_crop
                                          : difference ? &p->difference_crop
                                                       : &p->result_crop);
    if (has_pixels(b))
    {
        // Centres the buffer: a rectangle 300 wide and a buffer 200 wide leave 50 pixels on each
        // side.
        const int x = p->rect.left + (p->rect.right - p->rect.left - b->width) / 2;
        const int y = p->rect.top + (p->rect.bottom - p->rect.top - b->height) / 2;
        const pixel_buffer *in = w->run.working_input;
        // Gray is drawn directly. Other crops try the colour-managed drawing with the input's
        // profile first, and its non-zero return leads to the plain drawing.
        if (b->type == pixel_type_gray8)
            draw_gray8_buffer(dc, b, x, y);
        else if (draw_image_color_managed(dc, b, x, y, in ? in->profile : nullptr, in ? in->profile_size : 0))
            draw_rgb24_buffer(dc, b, x, y);
    }
    if (w->window_steps->paint_column)
        w->window_steps->paint_column(w, dc);
    // Has to match BeginPaint on every path, so nothing in between returns early.
    EndPaint(w->window, &ps);
}

// The reach is a square around the handle's centre. With button size 24, a divider at 300 and a
// client height of 600, x and y from 288 to 312 both hit it.
bool near_handle(transformation_window *w, int x, int y)
{
    const int reach = handle_reach(w);
    return std::abs(x - preview_of(w)->split_x) <= reach && std::abs(y - client_height(w->window) / 2) <= reach;
}

// The right and bottom edges lie outside, as in Win32 rectangles, so a rectangle of zero width or
// height contains no point.
bool in_rect(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

void draw_split_line(HDC dc, HWND window, int x, int y, const ui_font *font)
{
    RECT client{};
    GetClientRect(window, &client);
    HPEN light = CreatePen(PS_SOLID, 1, 0xC0C0C0);
    HPEN dark = CreatePen(PS_SOLID, 1, 0x404040);
    HGDIOBJ old = SelectObject(dc, light);
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, client.bottom);
    SelectObject(dc, dark);
    MoveToEx(dc, x + 1, 0, nullptr);
    LineTo(dc, x + 1, client.bottom);
    // The earlier pen has to be back in the device context before the two pens are deleted,
    // because GDI does not delete a pen that is still selected.
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
    draw_marker(dc, x, y, 7, font);
}

// Can be called again for a window that already has a preview: the centre, the divider and the
// toggles are kept, while the bars are made anew and their buttons set from the kept flags.
// Returns null when the first allocation fails, leaving the client size unset.
split_preview *create_split_preview(transformation_window *w, int panel_width, int panel_height, int *client_width,
                                    int *client_height)
{
    split_preview *p = w->split;
    if (!p)
    {
        // Zeroed memory is the starting state: no drag, no bars, empty buffers, output not stale
        // and ready still 0. It is released with std::free to match.
        p = static_cast<split_preview *>(std::calloc(1, sizeof(split_preview)));
        if (!p)
            return nullptr;
        // The first crop is taken from the middle of the input; without an input the centre stays
        // at 0, 0.
        if (const pixel_buffer *in = w->run.working_input)
            p->centre_x = in->width / 2, p->centre_y = in->height / 2;
        p->split_x = panel_width;
        w->split = p;
    }
    const int s = w->font.spacing, b = w->font.button_size;
    p->panel_min_width = panel_width;
    // A kept divider further right than the controls need stays where the user left it; one too
    // far left is pushed out.
    p->split_x = std::max(p->split_x, panel_width);
    static const char16_t *const run_names[] = {u"Run.bmp"};
    static const char16_t *const run_tips[] = {u"Compute entire output image"};
    static const char16_t *const double_names[] = {u"Double.bmp"};
    static const char16_t *const double_tips[] = {u"Display preview at 2:1"};
    p->run_bar = create_image_bar(0, 0, image_bar_plain, b, 1, 1, run_names, run_tips, w->window,
                                  w->window_steps->preview_run_id);
    // An id of 0 means that the transformation has no such button, and the null handle is what the
    // later code tests for.
    if (w->window_steps->preview_double_id)
        p->double_bar = create_image_bar(0, 0, image_bar_toggle, b, 1, 1, double_names, double_tips, w->window,
                                         w->window_steps->preview_double_id);
    if (w->window_steps->preview_delta_id)
    {
        static const char16_t *const delta_names[] = {u"Delta.bmp"};
        static const char16_t *const delta_tips[] = {u"Show Difference"};
        p->delta_bar = create_image_bar(0, 0, image_bar_toggle, b, 1, 1, delta_names, delta_tips, w->window,
                                        w->window_steps->preview_delta_id);
        set_image_bar_button_down(p->delta_bar, 0, p->difference != 0);
    }
    if (p->double_bar)
        set_image_bar_button_down(p->double_bar, 0, p->doubled != 0);
    set_run_button_state(p->run_bar, p->stale == 0);
    // Initially square, as tall as the controls beside it or a useful least size.
    const int side = std::max(panel_height - 3 * s - b, min_preview_width(w));
    *client_width = p->split_x + 2 + s + side + s;
    *client_height = std::max(panel_height, 2 * s + b + side + s);
    // Laid out for the size just worked out, not for the client area the window has at this
    // moment.
    place_preview(w, *client_width, *client_height);
    take_split_preview_probe(w);
    return p;
}

void free_split_preview(split_preview *p)
{
    if (!p)
        return;
    // The buffers own their pixels apart from the struct, so each is released before the struct
    // itself.
    for (pixel_buffer *b : {&p->input_crop, &p->mask_crop, &p->result_crop, &p->input_doubled, &p->result_doubled,
                            &p->difference_crop, &p->difference_doubled})
        free_pixel_buffer(b);
    std::free(p);
}

void refresh_split_preview(transformation_window *w, bool mark_stale)
{
    split_preview *p = preview_of(w);
    image *img = w->run.img;
    if (!p || !img)
        return;
    // The flag is used up by one refresh: that refresh skips committing the mask windows, and the
    // next one commits them again.
    if (w->amount_just_changed)
        w->amount_just_changed = 0;
    else if (window_hooks.commit_mask_windows)
        window_hooks.commit_mask_windows(img);
    serialize_transformation(w);
    // From here on WM_SIZE recuts the crop too; before the first refresh it only lays out the
    // window.
    p->ready = 1;
    // Panning, probe clicks and divider drags pass false, because moving the crop does not change
    // what the full-size output would be.
    if (mark_stale)
    {
        p->stale = 1;
        img->output_pending = 1;
        set_run_button_state(p->run_bar, false);
    }
    split_preview_process_crop(w);
}

void compute_split_output(transformation_window *w)
{
    split_preview *p = preview_of(w);
    image *img = w->run.img;
    if (!p || !img || (!p->stale && !img->output_pending))
        return;
    // Both marks are cleared below even when the run fails, so pressing Run again does nothing
    // until a change marks the output once more.
    img->failed = w->run.steps->process(&w->run);
    p->stale = 0;
    img->output_pending = 0;
    set_run_button_state(p->run_bar, true);
    notify_image_changed(img, false);
    serialize_transformation(w);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
}

void take_split_preview_probe(transformation_window *w)
{
    set_probe_owner(w->window, 1, split_preview_probe_either_pane);
}

bool split_preview_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    split_preview *p = preview_of(w);
    *result = 0;
    switch (message)
    {
    case WM_PAINT: paint_preview(w); return true;
    case WM_SIZE:
        // Sizes that arrive before the bars exist have nothing to place and are left to the common
        // handling.
        if (wparam == SIZE_MINIMIZED || !p->run_bar)
            return false;
        relayout(w);
        if (p->ready)
            refresh_split_preview(w, true);
        return true;
    case image_bar_click_message:
        if (int(wparam) == w->window_steps->preview_run_id)
            compute_split_output(w);
        else if (p->double_bar && int(wparam) == w->window_steps->preview_double_id)
        {
            p->doubled = is_image_bar_button_down(p->double_bar, 0) ? 1 : 0;
            // Both crops already exist, so only the preview rectangle is redrawn.
            InvalidateRect(w->window, &p->rect, TRUE);
        }
        else if (p->delta_bar && int(wparam) == w->window_steps->preview_delta_id)
        {
            p->difference = is_image_bar_button_down(p->delta_bar, 0) ? 1 : 0;
            InvalidateRect(w->window, &p->rect, TRUE);
        }
        else
            return false;
        return true;
    case probe_down_message:
    {
        const auto *event = reinterpret_cast<const probe_event *>(wparam);
        // Without an event there is no position to move to, but the message still counts as
        // handled.
        if (!event)
            return true;
        // A transformation that measures on the image (a Shift-click) takes the click first.
        if (w->window_steps->window_message && w->window_steps->window_message(w, message, wparam, lparam, result))
            return true;
        // Rounded to the nearest pixel with halves away from zero, so 120.5 becomes 121.
        p->centre_x = int32_t(std::lround(event->image_x));
        p->centre_y = int32_t(std::lround(event->image_y));
        refresh_split_preview(w, false);
        return true;
    }
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        // The handle is tested first because its reach overlaps the preview. With the divider at
        // 300, spacing 4 and button size 24, the preview starts at 306 while the handle reaches to
        // 312.
        p->drag = near_handle(w, x, y)     ? split_drag::divider
                  : in_rect(p->rect, x, y) ? split_drag::pan
                                           : split_drag::none;
        if (p->drag == split_drag::none)
            return false;
        // The start point and the start centre are kept so that each move is worked out from them.
        // Adding up small steps instead would drift once the centre is clamped.
        p->drag_x = x, p->drag_y = y;
        p->drag_centre_x = p->centre_x, p->drag_centre_y = p->centre_y;
        SetCapture(w->window);
        return false; // the common handling follows
    }
    case WM_MOUSEMOVE:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (p->drag == split_drag::pan)
        {
            const pixel_buffer *in = w->run.working_input;
            if (in)
            {
                // Dragging 10 pixels to the right lowers centre_x by 10. The clamp keeps the
                // centre on a real pixel, 0 to width - 1.
                p->centre_x = std::clamp(p->drag_centre_x + (p->drag_x - x), 0, in->width - 1);
                p->centre_y = std::clamp(p->drag_centre_y + (y - p->drag_y), 0, in->height - 1);
            }
        }
        else if (p->drag == split_drag::divider)
        {
            RECT client{};
            GetClientRect(w->window, &client);
            const int s = w->font.spacing;
            const int most = int(client.right) - min_preview_width(w) - 2 * s - 2;
            // Uses the same limit as relayout. During the drag only the divider is redrawn in its
            // new place; the bars and the rectangle follow on release.
            p->split_x = std::max(p->panel_min_width, std::min(x, most));
            InvalidateRect(w->window, nullptr, TRUE);
        }
        // While a drag lasts, the cursor follows the kind of drag and not the position, so it does
        // not flicker when the pointer leaves the handle or the preview.
        const bool sizing = p->drag == split_drag::divider || (p->drag == split_drag::none && near_handle(w, x, y));
        const bool panning = p->drag == split_drag::pan || (p->drag == split_drag::none && in_rect(p->rect, x, y));
        SetCursor(LoadCursorW(nullptr, sizing ? IDC_SIZEWE : panning ? IDC_HAND : IDC_ARROW));
        // Elsewhere the transformation's own controls in the column may follow the mouse.
        return sizing || panning;
    }
    // Answering TRUE for the client area keeps the default handling from replacing the cursor that
    // WM_MOUSEMOVE chose.
    case WM_SETCURSOR:
        if (LOWORD(lparam) != HTCLIENT)
            return false;
        *result = TRUE;
        return true;
    case WM_LBUTTONUP:
    {
        const split_drag ended = p->drag;
        if (ended == split_drag::none)
            return false;
        p->drag = split_drag::none;
        ReleaseCapture();
        // The layout comes before the refresh because the crop is cut to the size of the rectangle
        // that relayout sets.
        if (ended == split_drag::divider)
            relayout(w);
        refresh_split_preview(w, false);
        take_split_preview_probe(w);
        return true;
    }
    default: return false;
    }
}
