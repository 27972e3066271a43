#include "shell/frame_services.h"

#include <string>

#include "controls/amount_control.h"
#include "display/frame_layout.h"
#include "display/image_browser.h"
#include "display/tool_windows.h"
#include "foundation/args.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/utilities.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/panes.h"

namespace
{

// Back to one pane showing the image's output.
void return_to_plain_display(image *x)
{
    const bool was_side_by_side = side_by_side;
    display_mode = 1;
    if (is_image_bypassed(x))
        set_image_bypass(x, false);
    relayout_frame();
    set_side_by_side(false);
    notify_tool_windows();
    for (HWND w : {frame_bars.input_zoom, frame_bars.input_horizontal_scroll, frame_bars.input_vertical_scroll})
        if (w)
            ShowWindow(w, SW_HIDE);
    if (frame_bars.output_zoom)
    {
        const POINT at = pane_zoom_bar_origin(single_pane_rect, single_caption_rect, frame_font.spacing);
        SetWindowPos(frame_bars.output_zoom, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    display_caches_dropped = true;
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
    if (was_side_by_side && !is_alt_down())
        refresh_current_display();
    notify_tool_windows();
    invalidate_image_panes(false);
}

} // namespace

void remove_image_and_reselect(image *x, bool recompute)
{
    if (x && display_mode != 1)
        return_to_plain_display(x);
    image *recompute_parent = nullptr, *recompute_child = nullptr;
    if (current_image && !is_top_level_image(current_image))
        recompute_parent = current_image->parent;
    else if (current_image)
        recompute_child = peek_current_child(current_image);
    if (x)
        close_mask_windows(x);
    image *next = nullptr;
    if (current_image && is_top_level_image(current_image))
    {
        for (int i = 0; i < image_root->child_count && !next; i++)
            if (image_root->children[i] != current_image)
                next = image_root->children[i];
    }
    else if (x)
        next = x->parent;
    if (next == x)
        next = nullptr;
    select_image_ex(next, -1, false);
    if (next && !next->window && display_mode != 1)
        return_to_plain_display(next);
    refresh_current_display();
    if (x)
    {
        splice_out_image(x);
        free_image(x);
    }
    if (recompute)
    {
        if (recompute_parent && recompute_parent != x)
            recompute_downstream(recompute_parent);
        else if (recompute_child && recompute_child != x && recompute_child->parent)
            rerun_or_recompute(recompute_child->parent, recompute_child);
    }
    display_mode = 1;
    if (frame_layout != 1)
        invalidate_browser(true);
}

bool confirm_without_auto_recalc()
{
    if (auto_recalc)
        return false;
    return show_message_box(frame_window, u"Auto recalc is disabled -- images may not be updated.\n\nContinue anyway?",
                            u"Warning", MB_OKCANCEL) == IDCANCEL;
}

bool get_file_open_path(const image *img, char16_t *path)
{
    if (!img || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count < 1 || std::char_traits<char16_t>::compare(args.tokens[0], u"file_open", 10) != 0)
        return false;
    path[0] = 0;
    get_string_arg(args.count, args.tokens, u"file1", path, max_path_length);
    return true;
}
