/*
 * Chooses what each pane shows and converts between image points and window pixels. A lookup turns
 * an image and an input index into a shown image, its view and display records and perhaps a mask
 * overlay. An image carries one set of records for its own output and another for its input side,
 * so the two panes can differ in zoom and scroll. The mapping functions work from the display
 * record's bitmap size and shown range. Synchronized scrolling copies the output view over the
 * input one and renders that pane through view_hooks.
 */
#include "shell/image_views.h"

#include <algorithm>

#include "color/display_effects.h"
#include "foundation/pixel_math.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/current_image.h"
#include "shell/frame_state.h"

// Both hooks start null, and sync_input_view tests each before calling it; without them it still
// copies the view.
image_view_hooks view_hooks{};

namespace
{

// Callers may pass a record's address even when img is null, as for an image without a parent;
// testing img here turns those addresses into nulls.
void set_outputs(image *img, view_state *view, display_state *display, pixel_buffer *overlay, image **shown,
                 view_state **view_out, display_state **display_out, pixel_buffer **overlay_out)
{
    if (shown)
        *shown = img;
    if (view_out)
        *view_out = img ? view : nullptr;
    if (display_out)
        *display_out = img ? display : nullptr;
    if (overlay_out)
        *overlay_out = img ? overlay : nullptr;
}

// The open mask drawn over what the image shows for index, when it is being shown: the mask
// window's slot while one is open.
pixel_buffer *get_mask_overlay(const image *img, int index)
{
    // Mode 1 takes shading_source and ignores the open mask; otherwise the open mask counts only
    // while open_mask_shown is set. The slot must match both image and index, so a mask for input
    // 0 does not appear over input 1.
    mask_slot *slot = shading_mode == 1 ? shading_source : (open_mask_shown ? open_mask_slot : nullptr);
    if (!slot || slot->base_image != img || slot->base_input_index != index)
        return nullptr;
    return &slot->mask_pixels;
}

// What shades the image's input side: the Crop window's cut-away area while it shades, else
// the open mask.
pixel_buffer *get_input_side_overlay(const image *img, int index)
{
    // Mode 2 has no fallback: a crop area belonging to another image or index gives no overlay,
    // even while a mask is open.
    if (shading_mode != 2)
        return get_mask_overlay(img, index);
    const mask_slot *crop = shading_source;
    return crop && crop->base_image == img && crop->base_input_index == index ? &shading_source->mask_pixels : nullptr;
}

// Input n with its as-input records; nulls when unset.
void get_input_n(image *img, int index, image **shown, view_state **view, display_state **display,
                 pixel_buffer **overlay)
{
    // The records belong to the input image, but the overlay is looked up by img, the image that
    // uses the input. Two images sharing an input therefore share its input_view and
    // input_display.
    image *input = get_image_input(img, index);
    set_outputs(input, input ? &input->input_view : nullptr, input ? &input->input_display : nullptr,
                get_mask_overlay(img, index), shown, view, display, overlay);
}

const RECT &input_pane()
{
    return side_by_side ? input_pane_rect : single_pane_rect;
}

const RECT &output_pane()
{
    return side_by_side ? output_pane_rect : single_pane_rect;
}

// Top-left of the bitmap centred in the pane less the scroll bars.
POINT get_bitmap_origin(const display_state *display, const RECT *pane)
{
    const RECT &p = pane ? *pane : input_pane();
    const int dw = display->display_bitmap.width, dh = display->display_bitmap.height;
    // In a pane from 0 to 1017, an 800 pixel wide bitmap and a 17 pixel scroll bar put the left
    // edge at (1017 - 800 - 17) / 2 = 100. Both mapping directions start from this origin, so it
    // must agree with where the bitmap is drawn.
    return POINT{p.left + (p.right - p.left - dw - frame_font.vertical_scroll_width) / 2,
                 p.top + (p.bottom - p.top - dh - frame_font.horizontal_scroll_height) / 2};
}

void get_shown_records(image *img, image **shown, view_state **view, display_state **display)
{
    // A bypassed image pairs its effective image with its own as-input records, not with records
    // of the effective image. The callers test *shown for null before using them.
    if (is_image_bypassed(img))
    {
        *shown = get_effective_image(img);
        *view = &img->input_view;
        *display = &img->input_display;
    }
    else
    {
        *shown = img;
        *view = &img->own_view;
        *display = &img->own_display;
    }
}

void free_input_bitmaps(image *img)
{
    free_pixel_buffer(&img->input_display.display_bitmap);
    free_pixel_buffer(&img->input_display.monitor_copy);
}

} // namespace

void get_input_side_view(image **shown, view_state **view, display_state **display, RECT *pane)
{
    if (pane)
        *pane = input_pane();
    image *img = current_image;
    if (!img)
        set_outputs(nullptr, nullptr, nullptr, nullptr, shown, view, display, nullptr);
    else if (shown_input < 0)
        set_outputs(img->parent ? get_effective_image(img->parent) : nullptr, &img->input_view, &img->input_display,
                    nullptr, shown, view, display, nullptr);
    else
        get_input_n(img, shown_input, shown, view, display, nullptr);
}

void get_output_side_view(image **shown, view_state **view, display_state **display, RECT *pane)
{
    if (pane)
        *pane = output_pane();
    image *img = current_image;
    set_outputs(img, img ? &img->own_view : nullptr, img ? &img->own_display : nullptr, nullptr, shown, view, display,
                nullptr);
}

void get_input_pane_rect(int *left, int *top, int *right, int *bottom)
{
    const RECT &p = input_pane();
    *left = p.left, *top = p.top, *right = p.right, *bottom = p.bottom;
}

void get_output_pane_rect(int *left, int *top, int *right, int *bottom)
{
    const RECT &p = output_pane();
    *left = p.left, *top = p.top, *right = p.right, *bottom = p.bottom;
}

// An extra input is resolved before the bypass test, so bypassing img affects only a negative
// index. A bypassed image takes the input-side overlay, which can be the crop shading; an image
// showing its own output can get only the mask.
void get_image_view(image *img, int index, image **shown, view_state **view, display_state **display,
                    pixel_buffer **mask_overlay)
{
    if (!img)
        set_outputs(nullptr, nullptr, nullptr, nullptr, shown, view, display, mask_overlay);
    else if (index >= 0)
        get_input_n(img, index, shown, view, display, mask_overlay);
    else if (is_image_bypassed(img))
        set_outputs(get_effective_image(img), &img->input_view, &img->input_display, get_input_side_overlay(img, -1),
                    shown, view, display, mask_overlay);
    else
        set_outputs(img, &img->own_view, &img->own_display, get_mask_overlay(img, -1), shown, view, display,
                    mask_overlay);
}

// For a negative index this gives the parent side whether or not img is bypassed, and nulls when
// there is no parent.
void get_input_view(image *img, int index, image **shown, view_state **view, display_state **display,
                    pixel_buffer **mask_overlay)
{
    if (!img)
        set_outputs(nullptr, nullptr, nullptr, nullptr, shown, view, display, mask_overlay);
    else if (index >= 0)
        get_input_n(img, index, shown, view, display, mask_overlay);
    else
        set_outputs(img->parent ? get_effective_image(img->parent) : nullptr, &img->input_view, &img->input_display,
                    get_input_side_overlay(img, -1), shown, view, display, mask_overlay);
}

// The bypass state is ignored, so the image's own output comes back even where get_image_view
// would give the effective image. A negative index gets no overlay.
void get_own_view(image *img, int index, image **shown, view_state **view, display_state **display,
                  pixel_buffer **mask_overlay)
{
    if (!img)
        set_outputs(nullptr, nullptr, nullptr, nullptr, shown, view, display, mask_overlay);
    else if (index >= 0)
        get_input_n(img, index, shown, view, display, mask_overlay);
    else
        set_outputs(img, &img->own_view, &img->own_display, nullptr, shown, view, display, mask_overlay);
}

// Scales the shown range linearly, first column on the first pixel and last column on the last.
// With columns 0 to 100 in a 201 pixel wide bitmap at origin 10, x = 50 gives 50 * 200 / 100 + 10
// = 110. The point is not clamped, so one outside the range lands outside the bitmap.
void map_image_to_window(const image *img, const view_state *, const display_state *display, const RECT *pane, double x,
                         double y, int *window_x, int *window_y)
{
    const POINT origin = get_bitmap_origin(display, pane);
    const double w = img->output.width - 1, h = img->output.height - 1;
    // The inner max keeps clamp's upper bound from falling below its lower one, which is undefined
    // behaviour, when the image has no columns and w is -1.
    const double xa = std::clamp(display->first_x, 0.0, std::max(w, 0.0));
    const double xb = std::min(w, std::max(0.0, display->last_x));
    // ya is the top row and yb the bottom one. Rows count upward but window pixels downward, so yb
    // - ya is negative and flips the axis: for rows 0 to 100 in 201 pixels, y = 100 lands at
    // offset 0 and y = 0 at offset 200.
    const double ya = std::clamp(display->high_y, 0.0, std::max(h, 0.0));
    const double yb = std::min(h, std::max(0.0, display->low_y));
    const int dw = display->display_bitmap.width, dh = display->display_bitmap.height;
    *window_x = xb == xa || dw < 2 ? origin.x : round_to_int((x - xa) * (dw - 1) / (xb - xa) + origin.x);
    *window_y = yb == ya || dh < 2 ? origin.y : round_to_int((y - ya) * (dh - 1) / (yb - ya) + origin.y);
}

// Solves the same linear relation for the image point: with columns 0 to 100, window_x 110 and
// origin 10 in a 201 pixel bitmap, x is 100 * 100 / 200 = 50. The result may be fractional.
void map_window_to_image(const image *img, const view_state *, const display_state *display, const RECT *pane,
                         int window_x, int window_y, double *x, double *y, bool clamp)
{
    const POINT origin = get_bitmap_origin(display, pane);
    // Dividing by dw - 1 or dh - 1 needs at least two pixels; a smaller bitmap gives the start of
    // the shown range instead.
    const int dw = display->display_bitmap.width, dh = display->display_bitmap.height;
    *x = dw < 2 ? display->first_x
                : (display->last_x - display->first_x) * (window_x - origin.x) / (dw - 1) + display->first_x;
    *y = dh < 2 ? display->high_y
                : (display->low_y - display->high_y) * (window_y - origin.y) / (dh - 1) + display->high_y;
    // Without clamp, a pixel beside the bitmap gives a point outside the shown range, which can be
    // negative.
    if (clamp)
    {
        *x = std::clamp(*x, 0.0, std::max(0.0, double(img->output.width - 1)));
        *y = std::clamp(*y, 0.0, std::max(0.0, double(img->output.height - 1)));
    }
}

void map_image_to_window_auto(image *img, double x, double y, int *window_x, int *window_y)
{
    image *shown;
    view_state *view;
    display_state *display;
    get_shown_records(img, &shown, &view, &display);
    if (!shown)
    {
        *window_x = *window_y = 0;
        return;
    }
    map_image_to_window(shown, view, display, nullptr, x, y, window_x, window_y);
}

void map_window_to_image_auto(image *img, int window_x, int window_y, double *x, double *y, bool clamp)
{
    image *shown;
    view_state *view;
    display_state *display;
    get_shown_records(img, &shown, &view, &display);
    if (!shown)
    {
        *x = *y = 0;
        return;
    }
    map_window_to_image(shown, view, display, nullptr, window_x, window_y, x, y, clamp);
}

void set_sync_scroll(image *img, bool on)
{
    // A null or failed image, or one without an output type, leaves the switch as it was. Asking
    // for the state already set returns too, which spares a needless render.
    if (!img || img->failed || !img->output.type || on == sync_scroll)
        return;
    sync_scroll = on;
    if (side_by_side && on)
    {
        // This must run before the scroll ranges are read, because it replaces the input side's
        // view with the output side's. Bars set earlier would follow the old ranges.
        sync_input_view(img);
        view_state *view = nullptr;
        get_input_side_view(nullptr, &view, nullptr, nullptr);
        if (input_zoom_bar)
            ShowWindow(input_zoom_bar, SW_SHOW);
        if (input_horizontal_scroll_bar)
            ShowWindow(input_horizontal_scroll_bar, view && view->scroll_range_x > 0 ? SW_SHOW : SW_HIDE);
        if (input_vertical_scroll_bar)
            ShowWindow(input_vertical_scroll_bar, view && view->scroll_range_y > 0 ? SW_SHOW : SW_HIDE);
        return;
    }
    // Reached when switching off, and also when switching on with a single pane, where there is no
    // separate input pane to control.
    for (HWND control : {input_zoom_bar, input_horizontal_scroll_bar, input_vertical_scroll_bar})
        if (control)
            ShowWindow(control, SW_HIDE);
}

void sync_input_view(image *img)
{
    if (!img || is_splitter(img) || is_side_branch(img))
        return;
    // Set ahead of the later return, so a redraw is requested even when there is no input to
    // render; the old bitmaps are freed by then.
    display_needs_redraw = true;
    free_input_bitmaps(img);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    const int index = shown_input;
    if (index < 0)
    {
        // The whole record is copied, so the input side's former zoom and scroll are lost.
        img->input_view = img->own_view;
        shown = img->parent ? get_effective_image(img->parent) : nullptr;
        view = &img->input_view;
        display = &img->input_display;
    }
    else
    {
        shown = get_image_input(img, index);
        if (shown)
        {
            // The view goes into the input image's as-input record because get_input_n reads it
            // from there.
            shown->input_view = img->own_view;
            view = &shown->input_view;
            display = &shown->input_display;
        }
    }
    if (!shown || !shown->output.type)
        return;
    if (view_hooks.render_input_pane)
        view_hooks.render_input_pane(shown, view, display, get_input_side_overlay(img, index));
    if (view_hooks.position_pane_scroll_bars)
        view_hooks.position_pane_scroll_bars();
    if (frame_window)
        InvalidateRect(frame_window, &input_pane(), FALSE);
}
