/*
 * Forwards the tree's requests for redrawing, recomputing and saving to function pointers held in
 * one shared table. Each wrapper tests its own pointer at the moment of the call, so the shell can
 * fill the table in any order and tree code can run with part or all of it empty. A wrapper that
 * must answer something returns a fixed value when its pointer is null, and that value decides how
 * the calling edit goes on.
 */
#include "image/tree_hooks.h"

// Starts with each pointer null, so calls made before the shell fills the table do nothing.
image_tree_hooks tree_hooks = {};

void call_relayout_browser()
{
    if (tree_hooks.relayout_browser)
        tree_hooks.relayout_browser();
}

void call_relayout_frame()
{
    if (tree_hooks.relayout_frame)
        tree_hooks.relayout_frame();
}

void call_scroll_browser_to_current()
{
    if (tree_hooks.scroll_browser_to_current)
        tree_hooks.scroll_browser_to_current();
}

void call_save_browser_scroll()
{
    if (tree_hooks.save_browser_scroll)
        tree_hooks.save_browser_scroll();
}

void call_restore_browser_scroll()
{
    if (tree_hooks.restore_browser_scroll)
        tree_hooks.restore_browser_scroll();
}

void call_invalidate_browser(bool erase)
{
    if (tree_hooks.invalidate_browser)
        tree_hooks.invalidate_browser(erase);
}

void call_refresh_current_display()
{
    if (tree_hooks.refresh_current_display)
        tree_hooks.refresh_current_display();
}

void call_fit_image_display(image *img)
{
    if (tree_hooks.fit_image_display)
        tree_hooks.fit_image_display(img);
}

void call_refresh_display_pane(image *img, int pane)
{
    if (tree_hooks.refresh_display_pane)
        tree_hooks.refresh_display_pane(img, pane);
}

void call_invalidate_output_pane()
{
    if (tree_hooks.invalidate_output_pane)
        tree_hooks.invalidate_output_pane();
}

void call_invalidate_image_panes()
{
    if (tree_hooks.invalidate_image_panes)
        tree_hooks.invalidate_image_panes();
}

void call_update_toolbar_buttons()
{
    if (tree_hooks.update_toolbar_buttons)
        tree_hooks.update_toolbar_buttons();
}

void call_refresh_tool_windows(image *img)
{
    if (tree_hooks.refresh_tool_windows)
        tree_hooks.refresh_tool_windows(img);
}

void call_notify_tool_windows()
{
    if (tree_hooks.notify_tool_windows)
        tree_hooks.notify_tool_windows();
}

void call_image_deleting(image *img)
{
    if (tree_hooks.image_deleting)
        tree_hooks.image_deleting(img);
}

void call_close_image_info()
{
    if (tree_hooks.close_image_info)
        tree_hooks.close_image_info();
}

void call_free_display_transforms(image *img)
{
    if (tree_hooks.free_display_transforms)
        tree_hooks.free_display_transforms(img);
}

// With no hook the answer is false, which reads as "no cycle refused the run"; a move then keeps
// its new links.
bool call_recompute_downstream(image *img)
{
    return tree_hooks.recompute_downstream ? tree_hooks.recompute_downstream(img) : false;
}

bool call_recompute_with_marks()
{
    return tree_hooks.recompute_with_marks ? tree_hooks.recompute_with_marks() : false;
}

// The images to rerun are handed over through the dependency marks, so the caller sets them before
// it deletes anything and calls this afterwards.
bool call_recompute_marked_downstream()
{
    return tree_hooks.recompute_marked_downstream ? tree_hooks.recompute_marked_downstream() : false;
}

// The array belongs to the caller; set_bypass_of_selected passes the storage of a local vector,
// which is gone soon after the call.
void call_recompute_downstream_of_images(image **images, int count)
{
    if (tree_hooks.recompute_downstream_of_images)
        tree_hooks.recompute_downstream_of_images(images, count);
}

// 0 is also the result of a successful run, so a caller cannot tell a missing hook from success.
uint8_t call_rerun_or_recompute(image *parent, image *img)
{
    return tree_hooks.rerun_or_recompute ? tree_hooks.rerun_or_recompute(parent, img) : 0;
}

uint8_t call_rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect)
{
    return tree_hooks.rerun_or_recompute_with_redraw ? tree_hooks.rerun_or_recompute_with_redraw(parent, img, reselect)
                                                     : 0;
}

bool call_autosave_workspace()
{
    return tree_hooks.autosave_workspace ? tree_hooks.autosave_workspace() : false;
}

void call_forget_workspace()
{
    if (tree_hooks.forget_workspace)
        tree_hooks.forget_workspace();
}

workspace_choice call_choose_workspace_script(int action)
{
    return tree_hooks.choose_workspace_script ? tree_hooks.choose_workspace_script(action)
                                              : workspace_choice::cancelled;
}

bool call_save_workspace_script(const char16_t *path)
{
    return tree_hooks.save_workspace_script ? tree_hooks.save_workspace_script(path) : false;
}

// The fallback is true because true means that no snippet was written.
bool call_save_snippet(image *img)
{
    return tree_hooks.save_snippet ? tree_hooks.save_snippet(img) : true;
}

// On a null hook text is left untouched, so its content counts only after true.
bool call_format_file_open_without_files(const image *img, char16_t *text)
{
    return tree_hooks.format_file_open_without_files ? tree_hooks.format_file_open_without_files(img, text) : false;
}
