/*
 * Forwards the display code's questions and requests about the panes to the functions in
 * pane_hooks, so that callers need not test for missing members. Functions with results set a
 * neutral value first or fall back to one, then let the hook overwrite it. No state is kept
 * besides the hook record, so each call reflects the hooks as they are at that moment.
 */
#include "display/pane_hooks.h"

pane_frame_hooks pane_hooks{};

namespace
{

// Sets each output to null, skipping output pointers that are null themselves. Both branches are
// cast to void so that the conditional has one type for every kind of pointer.
template<typename... A>
void clear_outputs(A... out)
{
    ((out ? (void)(*out = nullptr) : (void)0), ...);
}

} // namespace

RECT get_pane_rect(int pane)
{
    RECT r{0, 0, 0, 0};
    if (pane_hooks.get_pane_rect)
        pane_hooks.get_pane_rect(pane, &r);
    return r;
}

// Without the hook the display counts as single-pane, which sends the two side-pane functions
// below to pane 0.
bool is_side_by_side_display()
{
    return pane_hooks.is_side_by_side && pane_hooks.is_side_by_side();
}

bool is_sync_scroll_display()
{
    return pane_hooks.is_sync_scroll && pane_hooks.is_sync_scroll();
}

// Both pointers are written before the hook is tested, so neither may be null.
void get_scroll_bar_size(int *vertical_width, int *horizontal_height)
{
    *vertical_width = 0;
    *horizontal_height = 0;
    if (pane_hooks.get_scroll_bar_size)
        pane_hooks.get_scroll_bar_size(vertical_width, horizontal_height);
}

void get_pane_scroll_bars(int pane, HWND *horizontal, HWND *vertical)
{
    *horizontal = nullptr;
    *vertical = nullptr;
    if (pane_hooks.get_scroll_bars)
        pane_hooks.get_scroll_bars(pane, horizontal, vertical);
}

void set_display_changed()
{
    if (pane_hooks.set_display_changed)
        pane_hooks.set_display_changed();
}

// The outputs are cleared before the hook runs, so any record it leaves unset reads as null, not
// as a leftover from the caller.
void get_pane_image_view(image *img, int index, image **shown, view_state **view, display_state **display,
                         pixel_buffer **mask_overlay)
{
    clear_outputs(shown, view, display, mask_overlay);
    if (pane_hooks.get_image_view)
        pane_hooks.get_image_view(img, index, shown, view, display, mask_overlay);
}

void get_pane_input_view(image *img, int index, image **shown, view_state **view, display_state **display,
                         pixel_buffer **mask_overlay)
{
    clear_outputs(shown, view, display, mask_overlay);
    if (pane_hooks.get_input_view)
        pane_hooks.get_input_view(img, index, shown, view, display, mask_overlay);
}

void get_pane_own_view(image *img, int index, image **shown, view_state **view, display_state **display,
                       pixel_buffer **mask_overlay)
{
    clear_outputs(shown, view, display, mask_overlay);
    if (pane_hooks.get_own_view)
        pane_hooks.get_own_view(img, index, shown, view, display, mask_overlay);
}

void map_pane_image_to_window(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                              double x, double y, int *window_x, int *window_y)
{
    *window_x = 0;
    *window_y = 0;
    if (pane_hooks.map_image_to_window)
        pane_hooks.map_image_to_window(img, view, display, pane, x, y, window_x, window_y);
}

// Without a hook the result is 0, 0, which can also be a real position, so it does not tell the
// caller that no mapping took place.
void map_pane_window_to_image(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                              int window_x, int window_y, double *x, double *y, bool clamp)
{
    *x = 0;
    *y = 0;
    if (pane_hooks.map_window_to_image)
        pane_hooks.map_window_to_image(img, view, display, pane, window_x, window_y, x, y, clamp);
}

void sync_pane_input_view(image *img)
{
    if (pane_hooks.sync_input_view)
        pane_hooks.sync_input_view(img);
}

void position_pane_bars()
{
    if (pane_hooks.position_pane_scroll_bars)
        pane_hooks.position_pane_scroll_bars();
}

void invalidate_caption_strip()
{
    if (pane_hooks.invalidate_caption_strip)
        pane_hooks.invalidate_caption_strip();
}

void invalidate_panes()
{
    if (pane_hooks.invalidate_image_panes)
        pane_hooks.invalidate_image_panes();
}

// The one fallback here that is not zero, empty or false: a line width of 1.
int get_frame_line_width()
{
    return pane_hooks.get_line_width ? pane_hooks.get_line_width() : 1;
}

// The mode is asked on every call, so a rectangle kept across a mode switch may belong to the
// wrong pane. In single-pane display this and get_input_side_pane both ask for pane 0.
RECT get_output_side_pane()
{
    return get_pane_rect(is_side_by_side_display() ? 2 : 0);
}

RECT get_input_side_pane()
{
    return get_pane_rect(is_side_by_side_display() ? 1 : 0);
}
