/*
 * Connects lower layers to the subsystems above them by storing function pointers in global hook
 * records. install_program_hooks does the filling; most of the small functions before it are
 * adapters that add a window or null check, or gather several steps into one call. After
 * installation control comes back through the records: a call to tree_hooks.image_deleting, for
 * example, lands in forget_deleted_image. The adapters keep no state of their own and read the
 * program's global handles and paths at the moment of the call, so windows may open and close
 * after the hooks are in place.
 */
#include "shell/program_hooks.h"

#include <initializer_list>

#include "color/color_temperature.h"
#include "color/image_color.h"
#include "color/pixel_color_support.h"
#include "controls/amount_control.h"
#include "controls/color_select.h"
#include "controls/palette_window.h"
#include "controls/popup_windows.h"
#include "controls/progress_windows.h"
#include "controls/save_dialogs.h"
#include "display/image_browser.h"
#include "display/palette.h"
#include "display/pane_zoom.h"
#include "display/tool_windows.h"
#include "files/export_file.h"
#include "files/file_dialogs.h"
#include "files/file_metadata_reads.h"
#include "files/file_road_hooks.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/progress_popup.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "image/display_bitmap.h"
#include "image/image_record.h"
#include "image/pixel_color.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_move.h"
#include "image/mask_slots.h"
#include "masks/mask_replay.h"
#include "masks/mask_window.h"
#include "platform/win/win_window.h"
#include "raw/raw_reader.h"
#include "print/print_job.h"
#include "print/printer_curves.h"
#include "profiles/monitor_curves_window.h"
#include "profiles/patch_measurement.h"
#include "color/display_effects.h"
#include "controls/image_bar.h"
#include "transformations/generated/multipoint_gradient.h"
#include "scripts/batch/file_list.h"
#include "scripts/batch/batch_run.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/open_commands.h"
#include "scripts/batch/process_or_skip.h"
#include "scripts/batch/slide_show.h"
#include "scripts/batch/video.h"
#include "scripts/batch_control.h"
#include "scripts/workspace_scripts.h"
#include "shell/autosave.h"
#include "shell/browser_window.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_services.h"
#include "shell/frame_state.h"
#include "shell/image_views.h"
#include "shell/main_toolbar.h"
#include "shell/move_to_dialog.h"
#include "shell/show_dependencies.h"
#include "shell/pane_frame.h"
#include "shell/panes.h"
#include "shell/recent_files.h"
#include "shell/version.h"
#include "shell/window_position.h"
#include "tools/brush_tool_entries.h"
#include "transformations/blur/rank_filter.h"
#include "transformations/color_channels/color_curve_files.h"
#include "transformations/generated/gradient_render.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// A null handle or one whose window is gone is skipped, so callers can pass the global tool window
// handles without checking them. SendMessageW returns only after the window has handled the
// message.
void send_to_window(HWND window, UINT message, WPARAM wparam)
{
    if (window && IsWindow(window))
        SendMessageW(window, message, wparam, 0);
}

// With an image, the four general tool windows are refreshed at once, and the preview only if it
// shows that image. With null, only the preview is told, whatever image it shows.
void refresh_tool_windows(image *img)
{
    if (!img)
    {
        // Posted rather than sent, so the call returns at once and the preview refreshes when its
        // thread next takes messages from the queue.
        if (preview_window && IsWindow(preview_window))
            PostMessageW(preview_window, tool_refresh_message, 0, 0);
        return;
    }
    for (HWND window : {readout_window, magnifier_window, histogram_window, measure_window})
        send_to_window(window, tool_refresh_message, 0);
    if (preview_image == img)
        send_to_window(preview_window, tool_refresh_message, 0);
}

// Removes the references to img held by the dependency display, the metadata reader, the readout
// and the preview. It compares and passes the pointer but does not free the image itself.
void forget_deleted_image(image *img)
{
    forget_dependency_image(img);
    forget_file_metadata_read(img);
    // The pointer travels in wparam. Because the message is sent and not posted, the readout has
    // dealt with it before this function goes on.
    send_to_window(readout_window, image_deleting_message, reinterpret_cast<WPARAM>(img));
    if (preview_image == img)
    {
        send_to_window(preview_window, WM_CLOSE, 0);
        // Cleared even if no preview window existed. Otherwise a later image allocated at the same
        // address would pass the preview_image == img test in refresh_tool_windows.
        preview_image = nullptr;
    }
}

void close_image_info()
{
    if (image_info_window && IsWindow(image_info_window))
        DestroyWindow(image_info_window);
    // The handle is cleared outside the test, so a stale one left by a window that was already
    // destroyed goes too.
    image_info_window = nullptr;
}

void invalidate_browser_window(bool erase)
{
    // With erase true the background is erased before the next paint; with false the old pixels
    // stay until they are painted over, which avoids flicker.
    if (image_browser_window && IsWindow(image_browser_window))
        InvalidateRect(image_browser_window, nullptr, erase ? TRUE : FALSE);
}

void drop_display_transforms(image *img)
{
    free_display_transforms(img);
}

const transformation_entry *find_table_row(const char16_t *command)
{
    return find_transformation(command);
}

// Clears the title and both script paths together, so that none of them still names the old
// workspace. A path counts as empty when its first character is the terminator.
void forget_workspace()
{
    set_workspace_title(u"");
    script_pathname[0] = 0;
    original_script_pathname[0] = 0;
}

// The open road queues a file while the frame is busy; the frame opens it from its timer.
bool queue_if_frame_busy(const char16_t *path)
{
    // False means that nothing was queued and the caller has to open the file itself; true means
    // that the path is in the queue and must not be opened a second time.
    if (!is_frame_busy())
        return false;
    queue_file_open(path);
    return true;
}

void invalidate_frame_window()
{
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
}

// The road's rename keeps the open image's list, path and caption in step with the file.
void rename_opened_file(image *img, const char16_t *old_path, const char16_t *new_path)
{
    if (!img)
        return;
    // This is the only step that needs old_path; the default save path and the caption below are
    // built from new_path alone.
    rename_file_in_file_open(img, old_path, new_path);
    // Mind the argument order: copy_text takes the source first, while copy_text_limited below
    // takes the destination first.
    copy_text(new_path, img->default_save_as_pathname, max_path_length);
    char16_t name[path_buffer_size];
    get_file_name(new_path, name);
    char16_t caption[image_caption_size];
    format_text(caption, u"File Open - %s", name);
    // The caption is put together in a local buffer and then copied with a length limit, so a long
    // file name is cut to what img->caption may hold.
    copy_text_limited(img->caption, caption, max_caption_copy);
}

// Gives save_script the form of the file_hooks entry; arguments and result pass through unchanged.
bool save_script_companion(image *img, const char16_t *path, int image_mode, bool remember,
                           const char16_t *associated_image, const char16_t *associated_original,
                           image_file_type original_type)
{
    return save_script(img, path, image_mode, remember, associated_image, associated_original, original_type);
}

bool save_workspace_companion(const char16_t *path, int image_mode, bool remember, bool add_recent,
                              const char16_t *associated_image, const char16_t *associated_original,
                              image_file_type original_type)
{
    return save_workspace_script(path, image_mode, remember, add_recent, associated_image, associated_original,
                                 original_type);
}

// Printer curves read ".cc" files through the colour transformations' reader.
bool load_printer_color_curves(const char16_t *path, int32_t *colorspace, uint8_t tables[3][256])
{
    // True means failure, as in load_color_curves_file. In that case the function returns before
    // it writes to *colorspace or tables, so the caller's values stay as they were.
    color_curve_set set{};
    if (load_color_curves_file(path, &set))
        return true;
    *colorspace = set.colorspace;
    // Each of the three curves is expanded into its own table of 256 entries, one output value for
    // each 8-bit input, in the order curve1, curve2, curve3.
    compute_curve_lut8(&set.curve1, tables[0]);
    compute_curve_lut8(&set.curve2, tables[1]);
    compute_curve_lut8(&set.curve3, tables[2]);
    return false;
}

} // namespace

// Two styles of filling are used, and the difference matters when a hook is added. Assigning a
// whole record in braces sets every member not named there to its default, normally null, and
// discards what was stored before. Assigning single members, as for batch_hooks and file_hooks,
// leaves the rest of the record alone. A hook set elsewhere in a record of the first kind must
// therefore be installed after this function's assignment.
void install_program_hooks()
{
    install_pane_frame_hooks();
    install_mask_slot_hooks();
    mask_engines = {
        .rank_filter = rank_filter_image,
        .linear_gradient_rows = linear_gradient_rows,
        .oval_gradient_rows = oval_gradient_rows,
    };
    // The title ends in the three version numbers joined by dots: 3, 1 and 4 would give 3.1.4.
    format_text(script_program_title, u"Lumora %d.%d.%d", lumora_version_major, lumora_version_minor,
                lumora_version_build);
    // File Open steps read their files again when a script or a recompute replays them.
    if (transformation_entry *row = find_transformation(u"file_open"))
    {
        // Rows are looked up by command name, not by index, because sorting by use changes their
        // places. If the table has no such row, the block is skipped. The lambda below turns the
        // result of open_file_open into the 1 or 0 that the row's uint8_t function type asks for.
        row->run = run_file_open;
        row->open = [](image *img, int argc, char16_t **argv) -> uint8_t
        { return open_file_open(img, argc, argv) ? 1 : 0; };
    }
    if (transformation_entry *row = find_transformation(u"slide_show"))
    {
        row->run = run_slide_show;
        row->open = open_slide_show;
    }
    if (transformation_entry *row = find_transformation(u"video"))
    {
        row->run = run_video;
        row->open = open_video;
    }
    if (transformation_entry *row = find_transformation(u"process_or_skip"))
    {
        row->run = run_process_or_skip;
        row->open = open_process_or_skip;
    }
    // Set member by member, so other members of batch_hooks keep their values.
    batch_hooks.disable_frame_bars = disable_frame_bars;
    batch_hooks.enable_frame_bars = enable_frame_bars;
    batch_hooks.show_auto_recalc = show_auto_recalc_button;
    batch_hooks.begin_video_batch = begin_video_batch;
    batch_hooks.end_video_batch = end_video_batch;
    batch_hooks.reset_export_counter = reset_export_counter;
    batch_hooks.reset_print_job = reset_print_job;
    batch_hooks.end_print_job = end_print_job;
    // The reader installed here reports failure with true, so its result must not be read as
    // success.
    printer_curve_readers.load_color_curves = load_printer_color_curves;
    profile_illumination_hook = render_multipoint_gradient;
    monitor_curve_services = {
        .compute_lut8 = compute_monitor_curve_lut8,
        .show_button =
            [](bool disabled, bool down)
        {
            // frame_bars.monitor_curves is read on each call, not captured now, so the hook
            // follows the bar that exists when the button changes. The button is number 0 of that
            // bar.
            set_image_bar_button_disabled(frame_bars.monitor_curves, 0, disabled);
            set_image_bar_button_down(frame_bars.monitor_curves, 0, down);
        },
        .loaded = monitor_curves_window_loaded,
        .invalidate_editor = invalidate_monitor_curves_window,
    };
    install_brush_tool_entries();
    progress_popup_calls = {
        .begin_progress = begin_progress,
        .update_progress = update_progress,
        .end_progress = end_progress,
        .show_status = show_status,
        .hide_status = hide_status,
    };
    // The two calls belong together: what disable_popups turns off before a modal window must be
    // turned on again after it, as start_quick_pick does around its dialog.
    modal_hooks = {
        .disable_popups = disable_popup_windows,
        .enable_popups = enable_popup_windows,
    };
    pixel_color = {
        .is_managed = is_color_management_on,
        .working_profile = get_working_profile_bytes,
        .default_profile = get_builtin_profile_bytes,
        .thumbnails_managed = are_thumbnails_managed,
        .convert_thumbnail_to_monitor = convert_thumbnail_colors,
    };
    // The whole record is replaced here, so a new tree hook has to be named in this list or it
    // stays at its default. The lambdas without parameters exist because the functions they call
    // take an argument that the hook type lacks; they fix it at false.
    tree_hooks = {
        .relayout_browser = relayout_browser_unless_loading,
        .relayout_frame = relayout_frame,
        .scroll_browser_to_current = scroll_browser_to_current,
        .save_browser_scroll = save_browser_scroll,
        .restore_browser_scroll = restore_browser_scroll,
        .invalidate_browser = invalidate_browser_window,
        .refresh_current_display = refresh_current_display,
        .fit_image_display = fit_image_display,
        .refresh_display_pane = refresh_display_pane,
        .invalidate_output_pane = [] { invalidate_output_pane(false); },
        .invalidate_image_panes = [] { invalidate_image_panes(false); },
        .update_toolbar_buttons = update_toolbar_buttons,
        .refresh_tool_windows = refresh_tool_windows,
        .notify_tool_windows = notify_tool_windows,
        .image_deleting = forget_deleted_image,
        .close_image_info = close_image_info,
        .free_display_transforms = drop_display_transforms,
        .recompute_downstream = recompute_downstream,
        .recompute_with_marks = recompute_with_marks,
        .recompute_marked_downstream = recompute_marked_downstream,
        .recompute_downstream_of_images = [](image **images, int count)
        { recompute_downstream_of_images(images, count); },
        .rerun_or_recompute = rerun_or_recompute,
        .rerun_or_recompute_with_redraw = rerun_or_recompute_with_redraw,
        .autosave_workspace = autosave_workspace,
        .forget_workspace = forget_workspace,
        .choose_workspace_script = choose_workspace_script,
        .save_workspace_script = save_workspace_script,
        .save_snippet = save_snippet,
        .format_file_open_without_files = format_file_open_without_files,
    };
    choose_move_branch = choose_move_to_branch;
    // find_table_row hands out the pointer to the table's own row, not a copy, so changes made
    // through find_transformation above are visible to its users.
    recompute_ui = {
        .find_table_row = find_table_row,
        .handle_tab_key = handle_tab_key,
        .show_batch_window = show_batch_window,
    };
    table_hooks = {
        .get_initial_window_placement = get_initial_window_placement,
    };
    // Until the display code renders views, the panes show their images fitted.
    if (!display_bitmap_hooks_installed.render_display_view)
        display_bitmap_hooks_installed.render_display_view = render_fitted_view;
    // Only this member is set; the other view hooks are left as they are.
    view_hooks.position_pane_scroll_bars = position_pane_scroll_bars;
    // Goes through the adapter, not straight to queue_file_open, because a file is to be queued
    // only while the frame is busy.
    file_hooks.queue_file_open = queue_if_frame_busy;
    file_hooks.set_side_by_side = set_side_by_side;
    file_hooks.repaint_frame = invalidate_frame_window;
    file_hooks.add_recent_file = add_recent_file;
    file_hooks.read_raw_image = read_raw_image;
    file_hooks.save_script = save_script_companion;
    file_hooks.save_workspace_script = save_workspace_companion;
    file_hooks.rename_file_in_file_open = rename_opened_file;
    install_save_dialogs();
    settings_dialogs = {
        .open_file_dialog = open_file_dialog,
        .save_file_dialog = save_file_dialog,
    };
    window_hooks = {
        .place_tool_window = place_tool_window,
        .fit_popup_on_monitor = fit_popup_on_monitor,
        .set_sync_scroll = set_sync_scroll,
        .copy_view_from_image = copy_view_from_image,
        .remove_image_and_reselect = remove_image_and_reselect,
        .commit_mask_windows = notify_mask_windows_commit,
    };
    picker_hooks = {
        .color_temperature_to_rgb = [](double kelvin, int *r, int *g, int *b)
        {
            // The working profile is fetched for every conversion, so a profile changed later is
            // used from the next call on. Bytes and size come from the same view and must be
            // passed on together.
            profile_view working = get_working_profile_bytes(true);
            return color_temperature_to_rgb(kelvin, r, g, b, working.bytes, working.size);
        },
        .place_near_current_window = place_near_current_window,
        .current_image_window = [] { return current_image ? current_image->window : (HWND) nullptr; },
    };
    palette_view.update_window = refresh_palette_window;
    amount_hooks.open_mask_window = open_amount_mask_window;
    // side_by_side and the input pane are reached through lambdas, so the mode is read when the
    // mask code asks for it and not frozen at its value during installation.
    mask_frame_hooks = {
        .get_new_window_position = get_new_window_position,
        .place_near_transformation_window = place_near_transformation_window,
        .keep_window_on_monitor = keep_window_on_monitor,
        .select_mask_slot = select_mask_slot,
        .is_side_by_side = [] { return side_by_side; },
        .invalidate_input_pane = [] { invalidate_input_pane(false); },
    };
    // Strip runs show their progress window and serve a batch's Stop button.
    install_progress_hooks();
    install_display_mode_calls();
}
