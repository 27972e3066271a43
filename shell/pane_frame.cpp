/*
 * Connects the display code to the frame by filling tables of function pointers with small
 * adapters that read the frame's rectangles, bars, font and view settings. After
 * install_pane_frame_hooks has run, the panes, magnifier, palette, probes and zoom call back
 * through those tables. Pane numbers run through most adapters: 0 is the single pane, 1 the input
 * pane and 2 the output pane. The magnifier adapters also share one font, created when its metrics
 * are asked for and deleted when it is released.
 */
#include "shell/pane_frame.h"

#include "controls/color_management_window.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/profile_dialog.h"
#include "display/magnifier.h"
#include "display/palette.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "display/pane_zoom.h"
#include "display/tool_windows.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/display_bitmap.h"
#include "scripts/script_state.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/image_views.h"
#include "shell/panes.h"
#include "shell/window_position.h"

namespace
{

void get_frame_pane_rect(int pane, RECT *rect)
{
    *rect = pane == 1 ? input_pane_rect : pane == 2 ? output_pane_rect : single_pane_rect;
}

bool get_side_by_side()
{
    return side_by_side;
}

bool get_sync_scroll()
{
    return sync_scroll;
}

void get_frame_scroll_bar_size(int *vertical_width, int *horizontal_height)
{
    *vertical_width = frame_font.vertical_scroll_width;
    *horizontal_height = frame_font.horizontal_scroll_height;
}

// Only the input pane has scroll bars of its own here; the single and the output pane share the
// other pair.
void get_frame_scroll_bars(int pane, HWND *horizontal, HWND *vertical)
{
    *horizontal = pane == 1 ? frame_bars.input_horizontal_scroll : frame_bars.horizontal_scroll;
    *vertical = pane == 1 ? frame_bars.input_vertical_scroll : frame_bars.vertical_scroll;
}

// The caption strips above the panes show the zoom.
void invalidate_captions()
{
    if (!frame_window)
        return;
    // Invalidates all three strips, whichever layout is in use, so the caller needn't know which
    // is visible.
    for (const RECT *r : {&single_caption_rect, &input_caption_rect, &output_caption_rect})
        InvalidateRect(frame_window, r, TRUE);
}

// Fits invalidate_image_panes to a hook without arguments; false keeps the background from being
// erased.
void invalidate_panes_without_erasing()
{
    invalidate_image_panes(false);
}

int get_line_width()
{
    return frame_font.line_width;
}

// Closing the magnifier by itself sets the tools bar back to no tool.
void close_magnifier_tool()
{
    // Selecting the button alone wouldn't change the active tool, so the state is reset as well,
    // even when the tools bar doesn't exist.
    tool_state = 0;
    if (frame_bars.tools)
        select_image_bar_button(frame_bars.tools, 0);
}

bool get_frame_palette_strip(RECT *rect, int *button_size, int *spacing)
{
    // True means failure here: without a frame window the three outputs are left unwritten.
    if (!frame_window)
        return true;
    RECT client{};
    GetClientRect(frame_window, &client);
    *button_size = frame_font.button_size;
    *spacing = frame_font.spacing;
    *rect = get_palette_strip_rect(client, frame_font.button_size, frame_font.spacing, frame_font.vertical_scroll_width,
                                   frame_font.horizontal_scroll_height);
    return false;
}

// Which frame points a probe or overlay of the pane mode takes: 0 the input side, 1 the
// output side (the single pane shows the output), 2 either pane.
bool is_point_in_probe_pane(int32_t pane_mode, int32_t x, int32_t y)
{
    const int hit = hit_test_pane(x, y);
    // A negative hit means the point lies over no pane, which is refused even for mode 2.
    if (hit < 0)
        return false;
    if (pane_mode == 2 || hit == 0)
        return true;
    // Only the side-by-side panes get this far. Mode 1 takes a point over pane 2 and refuses one
    // over pane 1; mode 0 does the opposite.
    return pane_mode == 1 ? hit == 2 : hit == 1;
}

// The image point under a frame point and the pixels shown there; true off the image.
bool locate_probe_point(int32_t, int32_t x, int32_t y, probe_event *event)
{
    if (!current_image)
        return true;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT rect{};
    const int hit = hit_test_pane(x, y);
    if (hit == 1)
    {
        // The input pane shows the input selected by shown_input, so the image reported can differ
        // from current_image.
        get_input_view(current_image, shown_input, &shown, &view, &display, nullptr);
        rect = input_pane_rect;
        event->in_input_pane = 1;
    }
    else if (hit == 2)
    {
        get_own_view(current_image, -1, &shown, &view, &display, nullptr);
        rect = output_pane_rect;
    }
    else if (hit == 0)
    {
        get_image_view(current_image, shown_input, &shown, &view, &display, nullptr);
        rect = single_pane_rect;
        // The single pane can show either side, so the event is marked as input when an input is
        // selected or display_mode is 0.
        event->in_input_pane = shown_input >= 0 || display_mode == 0 ? 1 : 0;
    }
    // A point outside the panes leaves all three pointers null and ends here as well, with the
    // event's image and pixels unset.
    if (!shown || !view || !display)
        return true;
    map_window_to_image(shown, view, display, &rect, x, y, &event->image_x, &event->image_y, false);
    event->img = shown;
    event->pixels = &shown->output;
    // Valid coordinates run from 0 to size minus 1: in an image 400 wide, 399 is on it and 400 is
    // off. The event is already filled in at this point, even when the answer is off the image.
    return event->image_x < 0 || event->image_y < 0 || event->image_x >= shown->output.width ||
           event->image_y >= shown->output.height;
}

void invalidate_probe_panes()
{
    invalidate_image_panes(false);
}

outcome ask_profile_conversion(profile_check_image *image)
{
    // Nobody may be there to answer while a batch or script runs: the dialog then decides by
    // itself after a while.
    return show_profile_conversion_dialog(image, batch_running || script_state.script_running);
}

void mark_display_changed()
{
    // Only sets a flag; nothing is drawn or invalidated by this call.
    display_needs_redraw = true;
}

void render_input_pane(image *shown, view_state *view, display_state *display, pixel_buffer *mask)
{
    // With synchronized scrolling the handles stay null, so the input pane is rendered without
    // scroll bars of its own to update.
    HWND horizontal = nullptr, vertical = nullptr;
    if (!sync_scroll)
        get_frame_scroll_bars(1, &horizontal, &vertical);
    // Outside side-by-side mode the input is drawn into the single pane's rectangle.
    const RECT pane = side_by_side ? input_pane_rect : single_pane_rect;
    render_display_view(shown, &pane, view, display, mask, horizontal, vertical, -1, -1);
}

// The magnifier's interface font; there is one magnifier window at most.
ui_font magnifier_font{};

// Has to run before create_magnifier_bar, which takes its button size from the font set up here.
// Each call should be matched by release_magnifier_font before the next one, since all use the
// same font object.
void get_magnifier_metrics(HWND window, int *spacing, int *button_size, int *wide_width)
{
    init_ui_font(window, &magnifier_font);
    *spacing = magnifier_font.spacing;
    *button_size = magnifier_font.button_size;
    *wide_width = magnifier_font.wide_field_width;
}

void release_magnifier_font(HWND)
{
    // Deletes just the font handle; the sizes in magnifier_font are not reset here.
    delete_gdi_object(reinterpret_cast<HGDIOBJ *>(&magnifier_font.font));
}

HWND create_magnifier_bar(int x, int y, HWND parent, int id, int count, const char16_t *const *bitmaps,
                          const char16_t *const *tooltips, bool radio)
{
    // The bar uses the magnifier's own button size, not the frame's, so it matches the metrics
    // handed out above.
    return create_image_bar(x, y, radio ? image_bar_radio : image_bar_plain, magnifier_font.button_size, count, 1,
                            bitmaps, tooltips, parent, id);
}

void notify_window_of_tool(HWND window)
{
    // Sent, not posted, so the window has handled the message before this returns.
    SendMessageW(window, control_clicked_message, 0, 0);
}

} // namespace

// Must run before code that calls through these tables, and after the frame window exists, because
// one of them takes the window's handle.
void install_pane_frame_hooks()
{
    // The whole table is replaced, so a member not named here falls back to its default. The same
    // holds for the other tables assigned with braces below.
    pane_hooks = {
        .get_pane_rect = get_frame_pane_rect,
        .is_side_by_side = get_side_by_side,
        .is_sync_scroll = get_sync_scroll,
        .get_scroll_bar_size = get_frame_scroll_bar_size,
        .get_scroll_bars = get_frame_scroll_bars,
        .set_display_changed = mark_display_changed,
        .get_image_view = get_image_view,
        .get_input_view = get_input_view,
        .get_own_view = get_own_view,
        .map_image_to_window = map_image_to_window,
        .map_window_to_image = map_window_to_image,
        .map_window_to_image_auto = map_window_to_image_auto,
        .sync_input_view = sync_input_view,
        .position_pane_scroll_bars = position_pane_scroll_bars,
        .invalidate_caption_strip = invalidate_captions,
        .invalidate_image_panes = invalidate_panes_without_erasing,
        .get_line_width = get_line_width,
    };
    // The two message numbers at the end let the magnifier recognize what its list and bar send
    // without including the control headers.
    magnifier_hooks = {
        .get_metrics = get_magnifier_metrics,
        .release_font = release_magnifier_font,
        .set_client_size = set_client_size,
        .create_list = create_popup_list,
        .set_list_selection = set_popup_list_selection,
        .create_bar = create_magnifier_bar,
        .select_bar_button = select_image_bar_button,
        .show_help_topic = show_help_topic,
        .add_popup_window = add_popup_window,
        .remove_popup_window = remove_popup_window,
        .tool_closed = close_magnifier_tool,
        .notify_transformation_window = notify_window_of_tool,
        .list_changed_message = popup_list_changed_message,
        .bar_click_message = image_bar_click_message,
    };
    // Shares close_magnifier_tool with the magnifier, so closing either kind of tool window
    // returns the tools bar to button 0.
    tool_frame_hooks = {
        .tool_closed = close_magnifier_tool,
        .fit_popup_on_monitor = fit_popup_on_monitor,
        .zoom_display_at = zoom_display_at,
    };
    // Sets this one member and leaves the rest of palette_view as it was.
    palette_view.get_strip_rect = get_frame_palette_strip;
    color_management_calls = {
        .update_proofing_buttons = update_proofing_buttons,
    };
    run_profile_conversion_dialog = ask_profile_conversion;
    // The frame handle is copied at this moment; a frame window created later would not be seen by
    // the probes.
    probe_frame_hooks = {
        .is_point_in_pane = is_point_in_probe_pane,
        .locate_point = locate_probe_point,
        .invalidate_panes = invalidate_probe_panes,
        .frame = frame_window,
        .read_palette_strip = hit_test_palette_strip,
    };
    // These two assignments also set single members, so hooks placed in the same tables elsewhere
    // are kept.
    display_bitmap_hooks_installed.render_display_view = render_pane_view;
    view_hooks.render_input_pane = render_input_pane;
    pane_zoom_calls = {
        .zoom_display_at = zoom_display_at,
        .zoom_display_out_at = zoom_display_out_at,
    };
}
