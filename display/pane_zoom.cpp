/*
 * Applies zoom and fit changes to pane views and brings whatever depends on the zoom back in step.
 * A typical operation collects one pane's view, display record, mask, rectangle and bars, writes
 * the new zoom into the view, recomputes the scroll ranges, frees the bitmaps rendered at the old
 * zoom and invalidates the pane. The zoom has to be stored first because the ranges are derived
 * from it. Fitting also clears the scroll state and reports whether the view changed, which lets a
 * refresh stop early when nothing did. While side-by-side scrolling is synchronized, operations at
 * a point act on the output pane.
 */
#include "display/pane_zoom.h"

#include <algorithm>

#include "color/image_color.h"
#include "display/image_browser.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "image/current_image.h"
#include "image/display_bitmap.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_walk.h"
#include "platform/win/win_controls.h"
#include "platform/win/win_window.h"

namespace
{

// What a pane shows of an image: the records, the pane rectangle and its bars.
struct pane_records
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    pixel_buffer *mask = nullptr;
    RECT rect{0, 0, 0, 0};
    HWND horizontal_bar = nullptr;
    HWND vertical_bar = nullptr;
};

// With pane 1 and synchronized scrolling the bar handles stay null, so code that receives this
// record must accept null bars. A negative pane takes the rectangle of pane 0, and panes other
// than 1 take bar pair 2.
void set_pane_frame(int pane, pane_records *r)
{
    r->rect = get_pane_rect(pane < 0 ? 0 : pane);
    if (pane != 1 || !is_sync_scroll_display())
        get_pane_scroll_bars(pane == 1 ? 1 : 2, &r->horizontal_bar, &r->vertical_bar);
}

// The current image's records in a pane, by the window's display mode.
pane_records get_current_pane(int pane)
{
    // Without a current image the record goes back with its null defaults, so callers test shown
    // and view before using them.
    pane_records r;
    image *img = current_image;
    if (!img)
        return r;
    if (pane == 1)
        get_pane_input_view(img, shown_input, &r.shown, &r.view, &r.display, &r.mask);
    else if (pane == 2)
        get_pane_own_view(img, -1, &r.shown, &r.view, &r.display, &r.mask);
    else if (img->window && display_mode == 1)
        get_pane_image_view(img, -1, &r.shown, &r.view, &r.display, &r.mask);
    else if (img->window && display_mode == 0)
        get_pane_input_view(img, shown_input, &r.shown, &r.view, &r.display, &r.mask);
    else
        get_pane_image_view(img, shown_input, &r.shown, &r.view, &r.display, &r.mask);
    set_pane_frame(pane, &r);
    return r;
}

// Operations at a point follow the output pane while the input pane is synchronized.
int get_point_pane(int pane)
{
    return pane == 1 && is_sync_scroll_display() ? 2 : pane;
}

// A bitmap that still exists would be taken as current and merely scrolled, so it has to go
// whenever the zoom changes.
void drop_view_bitmaps(display_state *display)
{
    if (!display)
        return;
    free_pixel_buffer(&display->display_bitmap);
    free_pixel_buffer(&display->monitor_copy);
}

void invalidate_pane(const RECT &rect)
{
    if (frame_window)
        InvalidateRect(frame_window, &rect, FALSE);
}

void follow_bars()
{
    if (is_side_by_side_display() && is_sync_scroll_display())
        sync_pane_input_view(current_image);
    else
        position_pane_bars();
}

// After a zoom of the pane's view: ranges, bitmaps dropped, bars and panes.
void finish_zoom(const pane_records &r)
{
    // The scroll position keeps its fraction of the range, so r.view must already hold the new
    // zoom here.
    set_scroll_from_view(r.shown, &r.rect, r.view, r.display, r.mask, r.horizontal_bar, r.vertical_bar);
    set_display_changed();
    drop_view_bitmaps(r.display);
    follow_bars();
    invalidate_pane(r.rect);
    invalidate_caption_strip();
}

// Only the limit in the direction of travel is tested. Fitting does not clamp, so an image 100000
// wide in a pane 1000 wide gets zoom 0.01, below 1/64, and can still be zoomed in from there. The
// tolerance absorbs rounding: 24 steps up from 1 should land exactly on 64, but the repeated
// products may end a hair above it.
bool is_zoom_allowed(double from, double to)
{
    // Zooming toward the usual range is always allowed.
    if (to > from)
        return to <= zoom_limit_high * (1 + 1e-9);
    return to >= zoom_limit_low * (1 - 1e-9);
}

// Null is accepted because a synchronized input pane has no bars of its own.
void hide_bar(HWND bar)
{
    if (!bar)
        return;
    SetScrollRange(bar, SB_CTL, 0, 0, FALSE);
    ShowScrollBar(bar, SB_CTL, FALSE);
}

// A step beyond the limit is refused whole, not clamped, so the view and its bitmaps stay as they
// were.
void zoom_by(int pane, double factor)
{
    pane_records r = get_current_pane(pane);
    if (!r.shown || !r.view || !is_zoom_allowed(r.view->zoom, r.view->zoom * factor))
        return;
    r.view->zoom *= factor;
    finish_zoom(r);
}

bool refresh_visitor(image *img, void *)
{
    if (is_splitter(img) || is_side_branch(img))
        return false;
    if (is_side_by_side_display())
    {
        refresh_display_pane(img, 1);
        refresh_display_pane(img, 2);
    }
    else
        refresh_display_pane(img, 0);
    return false;
}

} // namespace

// Tries the width first and falls back to the height when the result is too tall. A 2000 x 1500
// image with 1000 x 600 available gets zoom 0.5, which makes it 750 high; that exceeds 600, so the
// zoom becomes 600 / 1500 = 0.4 and the fitted size 800 x 600. The fitted sizes are left unset
// when an argument is null.
bool fit_view_to_pane(image *img, view_state *view, display_state *, HWND horizontal_bar, HWND vertical_bar,
                      const RECT *pane, int32_t *fitted_width, int32_t *fitted_height, bool always_fit)
{
    if (!img || !view || !pane)
        return true;
    // Copied before the reset below, since the result compares the old zoom, position and ranges
    // with the new ones. A view that was scrolled therefore counts as changed even when its zoom
    // comes out the same.
    const view_state kept = *view;
    int32_t aw, ah;
    get_pane_available_size(pane, &aw, &ah);
    // A pane squeezed to nothing still gets a usable zoom.
    aw = std::max(aw, 1);
    ah = std::max(ah, 1);
    view->scroll_x = view->scroll_y = view->scroll_range_x = view->scroll_range_y = 0;
    hide_bar(horizontal_bar);
    hide_bar(vertical_bar);
    const int32_t w = img->output.width, h = img->output.height;
    view->zoom = 1;
    *fitted_width = w;
    *fitted_height = h;
    // The test for a positive size also keeps the divisions below from dividing by zero; an empty
    // output stays at zoom 1.
    if (w > 0 && h > 0 && (always_fit || w >= aw || h >= ah))
    {
        *fitted_width = aw;
        view->zoom = double(aw) / w;
        *fitted_height = round_to_int(view->zoom * h);
        if (*fitted_height > ah)
        {
            *fitted_height = ah;
            view->zoom = double(ah) / h;
            *fitted_width = round_to_int(view->zoom * w);
        }
    }
    return view->zoom == kept.zoom && view->scroll_x == kept.scroll_x && view->scroll_y == kept.scroll_y &&
           view->scroll_range_x == kept.scroll_range_x && view->scroll_range_y == kept.scroll_range_y;
}

// Fits both views stored in the image, the input view by the size of the effective image. The
// fitted sizes and the changed results are ignored, so the bitmaps of both views are dropped in
// every case.
void fit_image_display(image *img)
{
    if (!img)
        return;
    const bool always = preferences.on_zoom_to_fit == 1;
    image *effective = get_effective_image(img);
    int32_t fw, fh;
    HWND oh, ov;
    get_pane_scroll_bars(2, &oh, &ov);
    if (is_side_by_side_display())
    {
        RECT output = get_pane_rect(2), input = get_pane_rect(1);
        fit_view_to_pane(img, &img->own_view, &img->own_display, oh, ov, &output, &fw, &fh, always);
        HWND ih = nullptr, iv = nullptr;
        if (!is_sync_scroll_display())
            get_pane_scroll_bars(1, &ih, &iv);
        fit_view_to_pane(effective, &img->input_view, &img->input_display, ih, iv, &input, &fw, &fh, always);
    }
    else
    {
        // Both views share the single pane, so each is fitted to the same rectangle and either can
        // be shown without another fit.
        RECT single = get_pane_rect(0);
        fit_view_to_pane(img, &img->own_view, &img->own_display, oh, ov, &single, &fw, &fh, always);
        fit_view_to_pane(effective, &img->input_view, &img->input_display, oh, ov, &single, &fw, &fh, always);
    }
    set_display_changed();
    drop_view_bitmaps(&img->own_display);
    drop_view_bitmaps(&img->input_display);
}

void record_pane_center(int pane)
{
    image *img = current_image;
    if (!img)
        return;
    // Switched before the records are fetched, so that the rectangle and the view that stores the
    // centre belong to the same pane.
    pane = get_point_pane(pane);
    pane_records r = get_current_pane(pane);
    if (!r.view || !pane_hooks.map_window_to_image_auto)
        return;
    double x, y;
    pane_hooks.map_window_to_image_auto(img, (r.rect.left + r.rect.right) / 2, (r.rect.top + r.rect.bottom) / 2, &x, &y,
                                        true);
    r.view->center_x = x;
    r.view->center_y = y;
}

// No limit check is needed, as 1 lies inside the allowed range. A zoom that differs from 1 only by
// rounding is still reset to exactly 1.
void zoom_display_1_to_1(int pane)
{
    pane_records r = get_current_pane(pane);
    if (!r.shown || !r.view || r.view->zoom == 1)
        return;
    r.view->zoom = 1;
    finish_zoom(r);
}

void zoom_display_in(int pane)
{
    zoom_by(pane, zoom_step);
}

// The reciprocal undoes one step in, up to rounding; four steps out halve the zoom.
void zoom_display_out(int pane)
{
    zoom_by(pane, 1 / zoom_step);
}

namespace
{

// Zooms the pane chosen by get_point_pane, while the original pane number is kept to place the
// cursor. A refused zoom returns before the cursor or the view is touched.
void zoom_about(int pane, double x, double y, double factor, bool move_cursor, bool update_now)
{
    const int point_pane = get_point_pane(pane);
    pane_records r = get_current_pane(point_pane);
    if (!r.shown || !r.view || !is_zoom_allowed(r.view->zoom, r.view->zoom * factor))
        return;
    r.view->zoom *= factor;
    set_scroll_centered_at(r.shown, &r.rect, r.view, r.display, r.mask, r.horizontal_bar, r.vertical_bar, x, y);
    set_display_changed();
    drop_view_bitmaps(r.display);
    // Rendered now instead of at the next paint, so the display record used for the cursor mapping
    // below already matches the new zoom.
    ensure_display_bitmap(r.shown, r.view, r.display, &r.rect);
    update_display_bitmap(r.shown, point_pane, r.display);
    follow_bars();
    if (move_cursor && frame_window)
    {
        int wx, wy;
        map_pane_image_to_window(r.shown, r.view, r.display, &r.rect, x, y, &wx, &wy);
        // The point was mapped in the output pane but the user is working in the input pane, so it
        // is shifted by the distance between them. With the panes' left edges at 10 and 510, x =
        // 700 becomes 200.
        if (pane == 1 && point_pane == 2)
            wx += get_pane_rect(1).left - get_pane_rect(2).left;
        POINT p{wx, wy};
        ClientToScreen(frame_window, &p);
        SetCursorPos(p.x, p.y);
    }
    invalidate_pane(r.rect);
    invalidate_caption_strip();
    // Paints at once instead of waiting for the message loop, so that repeated zooming shows each
    // stage.
    if (update_now && frame_window)
        UpdateWindow(frame_window);
}

} // namespace

void zoom_display_at(int pane, double x, double y, double factor, bool move_cursor)
{
    zoom_about(pane, x, y, factor, move_cursor, true);
}

void zoom_display_out_at(int pane, double x, double y)
{
    zoom_about(pane, x, y, 1 / zoom_step, true, false);
}

// Refits one pane's view of any image. Only for the current image does it go on to the scroll bars
// and the window; for another image the new view and the freed bitmaps are enough until it is
// shown.
void refresh_display_pane(image *img, int pane)
{
    if (!img)
        return;
    // The selected input applies only to the current image, and not while its window is in display
    // mode 1; otherwise -1 is passed.
    int index = -1;
    if (img == current_image && !(img->window && display_mode == 1))
        index = shown_input;
    pane_records r;
    if (pane == 1)
        get_pane_input_view(img, index, &r.shown, &r.view, &r.display, &r.mask);
    else if (pane == 2)
        get_pane_own_view(img, -1, &r.shown, &r.view, &r.display, &r.mask);
    else
        get_pane_image_view(img, pane < 0 ? -1 : index, &r.shown, &r.view, &r.display, &r.mask);
    if (!r.shown || !r.view)
        return;
    set_pane_frame(pane, &r);
    int32_t fw, fh;
    // An unchanged view returns here and keeps its bitmaps, so this call alone does not redraw
    // changed pixels.
    if (fit_view_to_pane(r.shown, r.view, r.display, r.horizontal_bar, r.vertical_bar, &r.rect, &fw, &fh,
                         preferences.on_zoom_to_fit == 1))
        return;
    set_display_changed();
    drop_view_bitmaps(r.display);
    if (img != current_image)
        return;
    set_scroll_from_view(r.shown, &r.rect, r.view, r.display, r.mask, r.horizontal_bar, r.vertical_bar);
    follow_bars();
    invalidate_pane(r.rect);
    invalidate_caption_strip();
}

void refresh_current_display_pane(int pane)
{
    refresh_display_pane(current_image, pane);
}

void refresh_current_display()
{
    image *img = current_image;
    if (!img || is_splitter(img) || is_side_branch(img))
        return;
    refresh_visitor(img, nullptr);
}

// The refreshed pane is that of the current image; img only decides, in single-pane display,
// whether a bypassed image makes the refresh unnecessary.
void refresh_output_display(image *img)
{
    if (is_side_by_side_display())
        refresh_display_pane(current_image, 2);
    else if (!img || !is_image_bypassed(img))
        refresh_display_pane(current_image, 0);
}

void refresh_all_displays()
{
    if (!is_image_tree_empty())
        for_each_image(refresh_visitor, nullptr);
}

// Both views of img take the other image's own view, so input and output show the same part. With
// no scroll range in either direction there is no part to copy, and the display is refitted
// instead.
void copy_view_from_image(image *img, image *other)
{
    if (!img)
        return;
    if (!other || (other->own_view.scroll_range_x == 0 && other->own_view.scroll_range_y == 0))
    {
        refresh_current_display();
        return;
    }
    img->own_view = other->own_view;
    img->input_view = other->own_view;
    const view_state &v = img->own_view;
    HWND bars[2];
    get_pane_scroll_bars(2, &bars[0], &bars[1]);
    const int32_t ranges[2] = {v.scroll_range_x, v.scroll_range_y}, positions[2] = {v.scroll_x, v.scroll_y};
    for (int i = 0; i < 2; i++)
    {
        if (!bars[i])
            continue;
        if (ranges[i] <= 0)
        {
            hide_bar(bars[i]);
            continue;
        }
        // The range goes in before the position, because a position is limited to the range the
        // bar has at that moment.
        SetScrollRange(bars[i], SB_CTL, 0, ranges[i], TRUE);
        ShowScrollBar(bars[i], SB_CTL, TRUE);
        SetScrollPos(bars[i], SB_CTL, positions[i], TRUE);
    }
    set_display_changed();
    display_state *display = nullptr;
    get_pane_image_view(img, -1, nullptr, nullptr, &display, nullptr);
    drop_view_bitmaps(display);
    follow_bars();
    invalidate_panes();
    invalidate_caption_strip();
}
