/*
 * Carries out the selection of an image, the change between input, output and side by side
 * display, and the bypass and mask choices. The first three entry points are put into
 * current_image_calls by install_display_mode_calls, which has to run before anything is called
 * through that structure. They share the current image, the shown input, the display mode and the
 * side by side flag. As a rule the state is changed first, then windows are told by synchronous
 * messages, and bars and panes are refreshed last.
 */
#include "shell/display_modes.h"

#include <algorithm>

#include "display/frame_layout.h"
#include "display/image_browser.h"
#include "display/tool_windows.h"
#include "foundation/session.h"
#include "foundation/utilities.h"
#include "framework/recompute.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "scripts/script_state.h"
#include "shell/browser_window.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/image_views.h"
#include "shell/main_toolbar.h"
#include "shell/panes.h"
#include "controls/control_messages.h"

namespace
{

// A null view counts as nothing to scroll and hides both bars.
void give_view_to_bars(const view_state *view, HWND horizontal, HWND vertical)
{
    auto set = [](HWND bar, int range, int position)
    {
        if (!bar)
            return;
        if (range <= 0)
        {
            // The empty range is more than tidying: place_zoom_bars reads it back from the bar to
            // learn that the bar has to stay hidden.
            SetScrollRange(bar, SB_CTL, 0, 0, FALSE);
            ShowWindow(bar, SW_HIDE);
            return;
        }
        // The range goes first, because SetScrollPos clamps the position to the range in force.
        // Only the second call redraws. On a white screen the values are stored but the bar is not
        // shown.
        SetScrollRange(bar, SB_CTL, 0, range, FALSE);
        SetScrollPos(bar, SB_CTL, position, TRUE);
        if (!white_screen)
            ShowWindow(bar, SW_SHOW);
    };
    set(horizontal, view ? view->scroll_range_x : 0, view ? view->scroll_x : 0);
    set(vertical, view ? view->scroll_range_y : 0, view ? view->scroll_y : 0);
}

void arm_scroll_bars(image *img)
{
    HWND h = frame_bars.horizontal_scroll, v = frame_bars.vertical_scroll;
    HWND ih = frame_bars.input_horizontal_scroll, iv = frame_bars.input_vertical_scroll;
    if (!img)
    {
        give_view_to_bars(nullptr, h, v);
        give_view_to_bars(nullptr, ih, iv);
        return;
    }
    view_state *view = nullptr;
    // Side by side, both pairs of bars get a view. With a negative shown_input, the image's own
    // output, the main pair follows own_view and the input pair follows input_view.
    if (side_by_side)
    {
        image *input = shown_input >= 0 ? get_image_input(img, shown_input) : nullptr;
        view = shown_input < 0 ? &img->own_view : input ? &input->input_view : nullptr;
        give_view_to_bars(view, h, v);
        view_state *input_view = shown_input < 0 ? &img->input_view : input ? &input->input_view : nullptr;
        give_view_to_bars(input_view, ih, iv);
        for (view_state *done : {view, input_view})
            if (done)
                done->center_x = done->center_y = -1.0;
        return;
    }
    image *input = shown_input >= 0 ? get_image_input(img, shown_input) : nullptr;
    // In a single pane a bypassed image shows its input, so the bars follow input_view then. The
    // input pair is given null below, which hides it.
    if (shown_input < 0)
        view = is_image_bypassed(img) ? &img->input_view : &img->own_view;
    else
        view = input ? &input->input_view : nullptr;
    give_view_to_bars(view, h, v);
    give_view_to_bars(nullptr, ih, iv);
    if (view)
        view->center_x = view->center_y = -1.0;
}

void send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
{
    // The handle may be null or belong to a window that is already gone. The message is handled
    // before this returns, so callers have to finish their state changes first.
    if (window && IsWindow(window))
        SendMessageW(window, message, wparam, lparam);
}

void place_zoom_bars()
{
    const int s = frame_font.spacing;
    auto move = [s](HWND bar, const RECT &pane, const RECT &strip)
    {
        const POINT at = pane_zoom_bar_origin(pane, strip, s);
        if (bar)
            SetWindowPos(bar, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (side_by_side)
    {
        move(frame_bars.input_zoom, input_pane_rect, input_caption_rect);
        move(frame_bars.output_zoom, output_pane_rect, output_caption_rect);
        if (frame_bars.input_zoom && !white_screen)
            ShowWindow(frame_bars.input_zoom, SW_SHOW);
        for (HWND bar : {frame_bars.input_horizontal_scroll, frame_bars.input_vertical_scroll})
        {
            int low = 0, high = 0;
            // Bars that give_view_to_bars left with the range 0 to 0 stay hidden; one with a range
            // of 0 to 300 is shown.
            if (bar && GetScrollRange(bar, SB_CTL, &low, &high) && low != high && !white_screen)
                ShowWindow(bar, SW_SHOW);
        }
    }
    else
    {
        // With one pane, the output zoom bar serves that pane and the three input bars are hidden.
        for (HWND bar : {frame_bars.input_zoom, frame_bars.input_horizontal_scroll, frame_bars.input_vertical_scroll})
            if (bar)
                ShowWindow(bar, SW_HIDE);
        move(frame_bars.output_zoom, single_pane_rect, single_caption_rect);
    }
}

// The tree may already have let go of the image that was current (while a subtree is deleted);
// such an image is no longer touched.
bool is_in_tree(const image *img)
{
    // Compares addresses and never reads through img, so the pointer may belong to an image that
    // has already been deleted.
    return img &&
           for_each_image([](image *visited, void *wanted) { return visited == wanted; }, const_cast<image *>(img));
}

} // namespace

// Selects image x and its shown input n, where a negative n means the image's own output. Choosing
// what is already shown only restores a minimised window; another input of the same image keeps
// its window; another image swaps the windows.
void frame_select_image_ex(image *x, int n, bool hide)
{
    // Clears the selection only. No window, bar or pane is told, and shown_input keeps its value.
    if (!x)
    {
        current_image = nullptr;
        return;
    }
    if (x == current_image)
    {
        if (n == shown_input)
        {
            if (x->window && IsIconic(x->window))
                ShowWindow(x->window, SW_SHOWNORMAL);
            return;
        }
        // Has to come before shown_input is overwritten, as it needs both the old and the new
        // index.
        if (is_alt_down())
            share_view_with_input(x, shown_input, n);
        shown_input = n;
        send(x->window, layout_changed_message);
    }
    else
    {
        // The tree test stands before the first read of current_image, which may point to an image
        // no longer there.
        if (hide && is_in_tree(current_image) && current_image->window)
        {
            send(current_image->window, image_deselected_message);
            // Asked again because the window handles the message before send returns and may have
            // been closed by it.
            if (current_image->window)
                ShowWindow(current_image->window, SW_HIDE);
        }
        // Set before the messages go out, so that the window's handlers already find the new image
        // current.
        current_image = x;
        shown_input = n;
        if (x->window)
        {
            ShowWindow(x->window, SW_SHOW);
            send(x->window, control_clicked_message);
            send(x->window, layout_changed_message);
        }
    }
    make_image_current(x, n);
    // While the frame closes, the selection is still recorded, but toolbar, tool windows and panes
    // are left alone.
    if (frame_shutting_down)
        return;
    update_toolbar_buttons();
    update_guide_size_field();
    notify_tool_windows();
    // A load selects every image it reads; finding one in the tree walks all of it, so the
    // load's end brings the current image into view once (its layout of the browser).
    if (!script_state.script_loading)
        scroll_browser_to_current();
    arm_scroll_bars(current_image);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    invalidate_browser(true);
}

// Mode 0 shows the input by bypassing the image, mode 1 the output by ending the bypass, both in a
// single pane; mode 2 shows both side by side. Setting the mode that is already in force does
// nothing.
void frame_set_display_mode(image *x, int mode)
{
    if (!x || mode == display_mode)
        return;
    // Kept for the comparison near the end, since set_side_by_side changes the flag in between.
    const bool was_side_by_side = side_by_side;
    display_mode = mode;
    if (mode == 0 || mode == 1)
    {
        if (mode == 0 && !is_image_bypassed(x))
            set_image_bypass(x, true);
        if (mode == 1 && is_image_bypassed(x))
            set_image_bypass(x, false);
        set_side_by_side(false);
        relayout_frame();
    }
    else if (mode == 2 && !side_by_side)
    {
        // The bypass is switched on first if it was off, so that the next call is a real change
        // from bypassed to not bypassed. Either way the image ends without bypass.
        if (!is_image_bypassed(x))
            set_image_bypass(x, true);
        set_image_bypass(x, false);
        set_side_by_side(true);
        relayout_frame();
        send(x->window, layout_changed_message);
    }
    notify_tool_windows();
    place_zoom_bars();
    display_needs_redraw = true;
    // The bitmaps of both displays are dropped, so that nothing drawn for the old mode is reused
    // in the new one.
    for (display_state *d : {&x->own_display, &x->input_display})
    {
        free_pixel_buffer(&d->display_bitmap);
        free_pixel_buffer(&d->monitor_copy);
    }
    if (frame_window)
    {
        InvalidateRect(frame_window, &single_pane_rect, TRUE);
        InvalidateRect(frame_window, &single_caption_rect, TRUE);
    }
    // Needed only when the number of panes has changed, and left out while Alt is held.
    if (side_by_side != was_side_by_side && !is_alt_down())
        refresh_current_display();
    notify_tool_windows();
    invalidate_image_panes(false);
}

// Compares the area the image would cover in half of a d by f pane, and returns 1 for halves one
// above the other, 0 for halves next to each other. An image of 400 by 200 in a pane of 800 by 600
// covers 600 * 300 = 180000 stacked but 400 * 200 = 80000 beside, so the result is 1. A 200 by 400
// image gives 45000 against 180000, so 0. A tie gives 0.
int compute_split_orientation(int w, int h, int d, int f)
{
    // Both values are divisors below, and an image without output has neither.
    if (w <= 0 || h <= 0)
        return 0;
    // The height that the image has at full pane width. The operand is widened before multiplying,
    // because the product of two large sizes can exceed 32 bits.
    const int64_t g = int64_t(h) * d / w;
    const int64_t hf = f / 2;
    // If half the pane is lower than that height, the height limits the stacked image and its
    // width follows from it; otherwise it fills the pane's width.
    const int64_t l = hf < g ? int64_t(w) * hf / h : d;
    const int64_t m = int64_t(w) * f / h;
    const int64_t dh = d / 2;
    const int64_t hh = std::min(hf, g);
    const int64_t side_area = dh < m ? (int64_t(h) * dh / w) * dh : int64_t(f) * m;
    const int64_t stacked_area = l * hh;
    return side_area < stacked_area ? 1 : 0;
}

void frame_choose_split_orientation(image *x)
{
    // The settings 0 and 1 fix the orientation. Any other value lets the shape of the parent's
    // output decide, measured against the whole single pane, with 0 when there is no parent.
    if (split_setting == 0 || split_setting == 1)
    {
        split_orientation = split_setting;
        return;
    }
    split_orientation = 0;
    image *parent = x ? get_effective_parent(x) : nullptr;
    if (!parent)
        return;
    split_orientation = compute_split_orientation(parent->output.width, parent->output.height,
                                                  single_pane_rect.right - single_pane_rect.left,
                                                  single_pane_rect.bottom - single_pane_rect.top);
}

void install_display_mode_calls()
{
    // The whole structure is assigned, so a member not named here goes back to its default.
    current_image_calls = {
        .select_image_ex = frame_select_image_ex,
        .set_display_mode = frame_set_display_mode,
        .choose_split_orientation = frame_choose_split_orientation,
    };
}

void toggle_bypass_and_refresh(image *x, bool recompute)
{
    if (!x)
        return;
    const bool was = is_image_bypassed(x);
    set_image_bypass(x, !was);
    // When the bypass has just ended and the output was never computed, it is computed now. This
    // relies on the state read before the toggle.
    if (was && x->output_pending && x->parent)
        rerun_transformation(x->parent, x);
    // An image with an open window leaves the reaction to that window; the recompute argument
    // counts only for images without one.
    if (x->window)
    {
        send(x->window, input_changed_message, 0);
        return;
    }
    notify_tool_windows();
    if (recompute)
    {
        recompute_downstream(x);
        relayout_frame();
        if (frame_window)
            InvalidateRect(frame_window, nullptr, FALSE);
    }
    else
        invalidate_browser(false);
}

// Makes mask slot n current, with -1 for none. A new slot replaces the old one's window, while
// choosing the current slot again brings its window back and asks for another display mode.
void select_mask_slot(image *x, int n)
{
    if (!x)
        return;
    auto show_slot_window = [](mask_slot *slot)
    {
        // A slot without a window leaves open_mask_slot as it was.
        if (!slot->mask_window)
            return;
        ShowWindow(slot->mask_window, SW_SHOW);
        send(slot->mask_window, control_clicked_message);
        open_mask_slot = slot;
    };
    if (n != x->current_mask)
    {
        mask_slot *old = x->current_mask != -1 ? get_mask_slot(x, x->current_mask) : nullptr;
        if (old && old->mask_window)
        {
            // The old window is closed and open_mask_slot cleared before the new slot is shown,
            // since showing it sets the pointer again.
            send(old->mask_window, WM_CLOSE);
            open_mask_slot = nullptr;
        }
        x->current_mask = n;
        mask_slot *slot = n != -1 ? get_mask_slot(x, n) : nullptr;
        if (slot)
        {
            show_slot_window(slot);
            image *owner = slot->owning_image;
            // The first choice of a slot takes the display mode from the session, and only if the
            // owner is bypassed and shown in a single pane.
            if (slot->mask_window && !side_by_side && owner && owner->bypass_state == bypass_active && owner->window)
                send(owner->window, set_display_mode_message, 0, session.mask_initial_display);
        }
        notify_image_changed(x, false);
        invalidate_browser(true);
        invalidate_image_panes(true);
        return;
    }
    mask_slot *slot = n != -1 ? get_mask_slot(x, n) : nullptr;
    if (!slot)
        return;
    show_slot_window(slot);
    image *owner = slot->owning_image;
    // Choosing the same slot again asks for mode 2, side by side, instead of the session's initial
    // mode.
    if (!side_by_side && owner && owner->bypass_state == bypass_active && owner->window)
        send(owner->window, set_display_mode_message, 0, 2);
}

int clear_extra_inputs(image *x)
{
    if (!x)
        return 0;
    // Only the references are dropped; the images themselves are not freed. input_count keeps its
    // value and is returned as the number of entries cleared.
    for (int i = 0; i < x->input_count; i++)
        x->inputs[i] = nullptr;
    return x->input_count;
}
