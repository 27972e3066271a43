/*
 * Carries the work common to blurs with a movable centre: running their rows, letting the user
 * drag the centre on the input pane, and putting the old output back at Cancel. Opening the window
 * keeps the output and installs an overlay; its handler writes the centre into the settings as the
 * mouse moves and starts a preview at release. Drawing and hit testing find the cross through one
 * function, so they agree on its place. The sample range helpers need no window: ranges are added
 * first, then merged once before they are read in order.
 */
#include "transformations/blur/blur_center.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/marker_drawing.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int32_t input_side_pane_mode = 0;

centred_blur_settings *centre_settings_of(transformation_window *w)
{
    return static_cast<centred_blur_settings *>(w->run.settings);
}

centred_blur_state *centre_state_of(transformation_window *w)
{
    return static_cast<centred_blur_state *>(w->run.state);
}

// Where the centre lies on the input side's pane; false while no pane shows the input.
bool find_centre_on_pane(transformation_window *w, int *x, int *y, RECT *pane)
{
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    // The input is on screen only in the side by side display or while the image is bypassed.
    if (!img || img != current_image || !in || !has_pixels(in) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    get_pane_input_view(img, -1, &shown, &view, &display, nullptr);
    if (!view || !display)
        return false;
    *pane = get_input_side_pane();
    const centred_blur_settings *s = centre_settings_of(w);
    // Fractions run from the first pixel to the last, hence the - 1: in an input 101 wide, 0.5 is
    // column 50.
    map_pane_image_to_window(shown, view, display, pane, (in->width - 1) * s->xc, (in->height - 1) * s->yc, x, y);
    return true;
}

// Scales with the window's font: a text height of 16 gives 12 pixels.
int grab_radius(const transformation_window *w)
{
    return std::max(1, w->font.text_height * 3 / 4);
}

// Returns true for mouse messages the cross takes: a grab, a drag, the release after it, or a move
// close to it. Painting returns false after the cross is drawn.
bool centred_blur_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    centred_blur_state *state = centre_state_of(w);
    switch (message)
    {
    case WM_PAINT: draw_blur_center_marker(w, frame, reinterpret_cast<HDC>(wparam)); return false;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    {
        const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
        const pixel_buffer *in = w->run.working_input;
        // Tested before the distance to the cross, so a fast move that leaves the cross behind
        // still drags it.
        if (message == WM_MOUSEMOVE && state->dragging && in && has_pixels(in))
        {
            // Erased by drawing it again, moved, drawn; the preview waits for the release.
            draw_blur_center_marker(w, frame, nullptr);
            double ix = 0, iy = 0;
            if (pane_hooks.map_window_to_image_auto)
                pane_hooks.map_window_to_image_auto(w->run.img, mx, my, &ix, &iy, false);
            centred_blur_settings *s = centre_settings_of(w);
            // The inverse of the mapping in find_centre_on_pane. A size of 1 leaves nothing to
            // divide by, so the centre goes to the middle.
            s->xc = in->width > 1 ? ix / (in->width - 1) : 0.5;
            s->yc = in->height > 1 ? iy / (in->height - 1) : 0.5;
            draw_blur_center_marker(w, frame, nullptr);
            return true;
        }
        int x = 0, y = 0;
        RECT pane{};
        const bool near = find_centre_on_pane(w, &x, &y, &pane) && is_point_near(mx, my, x, y, grab_radius(w));
        SetCursor(near ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, IDC_ARROW));
        if (message == WM_LBUTTONDOWN)
        {
            if (near)
            {
                state->dragging = 1;
                // With the capture, moves and the release arrive even when the mouse leaves the
                // window.
                if (frame)
                    SetCapture(frame);
                return true;
            }
            if (frame && GetCapture() == frame)
                ReleaseCapture();
        }
        return near;
    }
    case WM_LBUTTONUP:
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        if (!state->dragging)
            return false;
        state->dragging = 0;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // Uses the centre of the last move; the position of the release itself is not read.
        preview_transformation(w);
        return true;
    default: return false;
    }
}

} // namespace

void add_sample_range(sample_ranges *ranges, double from, double to, int32_t n)
{
    // Written as a negation so that a NaN bound is refused too.
    if (!(from <= to) || ranges->count >= centred_blur_max_ranges)
        return;
    // Two indices of room on each side: the samples themselves decide.
    const double first = std::max(std::ceil(from) - 2, 0.0), last = std::min(std::floor(to) + 2, double(n - 1));
    // An interval beyond the samples ends up reversed: 200 to 300 with n = 100 gives 198 and 99.
    // Past this test both ends lie in 0..n-1, so the conversions below cannot overflow. An
    // interval of 3.2 to 7.9 becomes 2..9.
    if (first > last)
        return;
    ranges->first[ranges->count] = int32_t(first);
    ranges->last[ranges->count] = int32_t(last);
    ranges->count++;
}

void merge_sample_ranges(sample_ranges *ranges)
{
    const int32_t count = ranges->count;
    // Insertion sort by first index, moving both ends together; the list is short.
    for (int32_t i = 1; i < count; i++)
        for (int32_t j = i; j > 0 && ranges->first[j] < ranges->first[j - 1]; j--)
        {
            std::swap(ranges->first[j], ranges->first[j - 1]);
            std::swap(ranges->last[j], ranges->last[j - 1]);
        }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++)
    {
        // The + 1 also joins ranges that only touch: 2..5 and 6..9 become 2..9, while 2..5 and
        // 7..9 stay apart.
        if (kept > 0 && ranges->first[i] <= ranges->last[kept - 1] + 1)
        {
            // A later range may lie wholly inside the kept one: 2..20 followed by 5..8 must still
            // end at 20.
            ranges->last[kept - 1] = std::max(ranges->last[kept - 1], ranges->last[i]);
            continue;
        }
        // Written in place: kept never exceeds i, so no unread range is overwritten.
        ranges->first[kept] = ranges->first[i];
        ranges->last[kept] = ranges->last[i];
        kept++;
    }
    ranges->count = kept;
}

uint8_t process_centred_blur(transformation_run *run, bool unchanged, strip_callback rows, const char16_t *title,
                             void *job)
{
    const pixel_buffer *in = run->working_input;
    // A range test, so it relies on the order of the pixel type constants.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const amount_settings *amount = run_amount(run);
    // An amount of -1 skips both the neutral test here and the mixing at the end, leaving the
    // rows' own result as the output.
    if (unchanged || (amount->amount != -1 && is_amount_neutral(amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The zoom and spin rows set every pixel, keeping the input's where no sample lands.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    // A nonzero result is passed on unchanged, and the amount is not applied.
    if (uint8_t result = run_strips_scaled(rows, title, in, run->output, job, 1, 0.05))
        return result;
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

void start_centred_blur_window(transformation_window *w)
{
    centred_blur_state *state = centre_state_of(w);
    // Tells free_centred_blur_state that a window, not just a run, used this state.
    state->window = w->window;
    set_overlay(centred_blur_overlay, w, input_side_pane_mode);
    // Only an edited image goes back to its output at Cancel; a new one is removed.
    if (w->run.img && w->run.img->editing && has_pixels(w->run.output))
        copy_pixel_buffer(w->run.output, &state->saved_output);
}

void take_back_centred_blur_overlay(transformation_window *w)
{
    if (!is_current_overlay(centred_blur_overlay))
        set_overlay(centred_blur_overlay, w, input_side_pane_mode);
}

// False means the saved output is back in place; true means it was not put back.
bool restore_centred_blur_output(transformation_window *w)
{
    centred_blur_state *state = centre_state_of(w);
    // An output that had failed at opening is computed afresh.
    if (w->failed_at_open || !has_pixels(&state->saved_output))
        return true;
    if (copy_pixel_buffer(&state->saved_output, w->run.output))
        return true;
    // The restored output is complete, so the image is no longer marked as failed or waiting.
    w->run.img->failed = 0;
    w->run.img->output_pending = 0;
    return false;
}

void free_centred_blur_state(transformation_run *run)
{
    auto *state = static_cast<centred_blur_state *>(run->state);
    if (!state)
        return;
    free_pixel_buffer(&state->saved_output);
    // The window goes: its overlay must not outlive it.
    if (state->window && is_current_overlay(centred_blur_overlay))
        clear_overlay();
    // A second call then leaves alone an overlay that another window has installed since.
    state->window = nullptr;
}

void draw_blur_center_marker(transformation_window *w, HWND frame, HDC paint_dc)
{
    int x = 0, y = 0;
    RECT pane{};
    if ((!frame && !paint_dc) || !find_centre_on_pane(w, &x, &y, &pane))
        return;
    // Only a device context fetched here is released at the end; the paint's own belongs to the
    // caller.
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    HRGN clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    // Windows copies the region into the device context, so clip can be deleted while drawing goes
    // on or after.
    SelectClipRgn(dc, clip);
    HPEN pen = CreatePen(PS_SOLID, std::max(get_frame_line_width(), 1), RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // XOR: a second drawing at the same place erases the first.
    const int old_mode = SetROP2(dc, R2_XORPEN);
    draw_marker(dc, x, y, 2, &w->font);
    // The old objects go back first, because a pen must not be deleted while it is selected.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
    if (!paint_dc)
        ReleaseDC(frame, dc);
}
