/*
 * Takes the selected files of a File Open list one after another through the steps that depend on
 * that image. start_file_list_batch picks run_batch, which walks a single list, or
 * run_multiple_batch, which loads the k-th selected file of several lists and recomputes once per
 * pass. Both set batch_running and lock the frame before begin_batch, and unlock the frame before
 * end_batch. The globals batch_stop_request, process_or_skip_answer and batch_position link the
 * loops with the rest of the program, while list->current and the image's command line record
 * which entry is loaded.
 */
#include "scripts/batch/batch_run.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "files/file_road_hooks.h"
#include "files/open_image.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/strings.h"
#include "display/image_browser.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "scripts/batch/show_list_file.h"
#include "scripts/batch/slide_show.h"
#include "scripts/batch_control.h"
#include "scripts/script_state.h"
#include "scripts/script_writer.h"
#include "transformations/transformation_table.h"

batch_hooks_record batch_hooks = {};

namespace
{
namespace batch_run_parts
{

int count_marked(const file_list *list)
{
    int n = 0;
    for (int i = 0; i < list->count; i++)
        n += list->selected[i] != 0;
    return n;
}

// The range is half open: from is tested, to is not. An empty range gives false, which run_batch
// relies on when it asks about the entries before the first or after the last one.
bool any_marked(const file_list *list, int from, int to)
{
    for (int i = from; i < to; i++)
        if (list->selected[i])
            return true;
    return false;
}

// UpdateWindow has the window painted at once instead of when the message loop next runs, so the
// picture is fresh although the batch loop is still busy.
void repaint_window_now(HWND window)
{
    if (window && IsWindow(window))
    {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
}

// SendMessageW returns only after the window has handled the message, so the list display has
// caught up before the batch goes on.
void refresh_file_open_window(image *img)
{
    if (img && img->window && IsWindow(img->window))
        SendMessageW(img->window, file_list_changed_message, 0, 0);
}

// The browser window and the frame's bars take no input while a batch runs.
void lock_frame(bool locked)
{
    if (image_browser_window && IsWindow(image_browser_window))
        EnableWindow(image_browser_window, !locked);
    void (*call)() = locked ? batch_hooks.disable_frame_bars : batch_hooks.enable_frame_bars;
    if (call)
        call();
}

// The entry becomes the image's file to be: its default save-as path, no saved state.
void take_entry_path(image *img, const char16_t *path)
{
    copy_text_limited(img->default_save_as_pathname, path ? path : u"", image_path_size - 1);
    img->saved_as_pathname[0] = 0;
    img->saved_on_date[0] = 0;
}

// Reads the file into the image; true when missing or unreadable (reported).
bool read_entry(image *img, const char16_t *path)
{
    if (!path || !does_file_exist(path))
    {
        report_error(u"File does not exist: %s", path ? path : u"");
        return true;
    }
    // The file is loaded into local buffers first, so a file that cannot be read leaves the
    // image's present pixels as they were.
    pixel_buffer pixels{}, alpha{};
    if (load_image_pixels(path, &pixels, &alpha))
    {
        free_pixel_buffer(&pixels);
        free_pixel_buffer(&alpha);
        report_error(u"Error reading file: %s", path);
        return true;
    }
    // The old buffers are released before the struct copies hand the new ones to the image. From
    // then on the image owns them, which is why the locals are not freed on this path.
    free_pixel_buffer(&img->output);
    free_pixel_buffer(&img->transparency);
    img->output = pixels;
    img->transparency = alpha;
    img->failed = 0;
    img->error_text[0] = 0;
    return false;
}

// Gives i itself when no later entry is marked, so the caller stays where it is. With marks at 0
// and 3, asking from 0 gives 3 and asking from 3 gives 3 again.
int next_marked_after(const file_list *list, int i)
{
    for (int j = i + 1; j < list->count; j++)
        if (list->selected[j])
            return j;
    return i;
}

// The mirror of next_marked_after: the nearest mark below i, or i itself when there is none.
int previous_marked_before(const file_list *list, int i)
{
    for (int j = i - 1; j >= 0; j--)
        if (list->selected[j])
            return j;
    return i;
}

// Two parallel vectors: selected[n] is the number of marked files in the list of images[n].
// note_file_open_list appends to both together, which keeps the indexes matched.
struct file_open_count
{
    std::vector<image *> images;
    std::vector<int> selected;
};

// Visitor that collects top-level images whose command line reads as a File Open one with at least
// one mark. The count comes from the command line, not from an open window's list, so a changed
// list has to be written back with format_file_open_command to be seen here.
bool note_file_open_list(image *img, void *context)
{
    auto *counts = static_cast<file_open_count *>(context);
    int n = 0;
    if (is_top_level_image(img) && read_file_open_args(img, nullptr, nullptr, &n) && n > 0)
    {
        counts->images.push_back(img);
        counts->selected.push_back(n);
    }
    return false;
}

file_open_count find_file_open_lists()
{
    file_open_count counts;
    for_each_image(note_file_open_list, &counts);
    return counts;
}

bool clear_breakpoint(image *img, void *)
{
    img->breakpoint = 0;
    return false;
}

// Only marks the frame as needing paint; unlike repaint_window_now it leaves the painting to the
// message loop.
void repaint_frame()
{
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
    call_invalidate_browser(false);
}

} // namespace batch_run_parts
} // namespace

using namespace batch_run_parts;

// Depends on the marks that mark_dependencies leaves in dependency_mark, so run_batch calls that
// first. Only the first token of the command line is compared. *found is set to true but never
// cleared, so the caller has to start it at false.
bool is_batch_output_step(image *img, void *found)
{
    if (img->dependency_mark != 2 || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count == 0)
        return false;
    for (const char16_t *command : {u"export", u"print", u"slide_show", u"video"})
        if (is_same_text(args.tokens[0], command))
        {
            *static_cast<bool *>(found) = true;
            return true;
        }
    return false;
}

int count_file_lists()
{
    if (!image_root || image_root->child_count < 2)
        return 0;
    return int(find_file_open_lists().images.size());
}

// batch_running must already hold the mode: when it is 0, only the progress window is closed and
// the stop request cleared. Otherwise the Auto Recalc setting is saved and switched on, the start
// hooks run, the slide list restarts and the menus are locked. end_batch undoes the setting and
// the lock.
void begin_batch()
{
    close_batch_progress_window();
    batch_stop_request = 0;
    if (!batch_running)
        return;
    open_batch_progress_window();
    saved_auto_recalc = auto_recalc;
    if (!auto_recalc)
    {
        auto_recalc = true;
        if (batch_hooks.show_auto_recalc)
            batch_hooks.show_auto_recalc(true);
    }
    if (batch_hooks.reset_export_counter)
        batch_hooks.reset_export_counter();
    if (batch_hooks.reset_print_job)
        batch_hooks.reset_print_job();
    if (batch_hooks.begin_video_batch)
        batch_hooks.begin_video_batch();
    restart_slide_list();
    menu_lock = 1;
}

// Closes what begin_batch opened. The two functions belong in pairs, because the saved Auto Recalc
// value and the menu lock are held in globals between them.
void end_batch()
{
    close_batch_progress_window();
    // The stop request is copied before it is cleared below. The copy chooses the message and
    // later tells start_file_list_batch how the run ended.
    last_batch_stopped = batch_stop_request;
    batch_running = 0;
    batch_stop_request = 0;
    // Auto Recalc is switched off only if it was off when begin_batch saved it; a user who had it
    // on keeps it on.
    if (!saved_auto_recalc && auto_recalc)
    {
        auto_recalc = false;
        if (batch_hooks.show_auto_recalc)
            batch_hooks.show_auto_recalc(false);
    }
    // The print and video end hooks below run only after this message box has returned.
    show_message_box(frame_window, last_batch_stopped ? u"Batch Terminated" : u"Batch Completed", u"Status", MB_OK);
    // If the batch leaves a dependent step as the current image with its window open, that window
    // is closed. Windows of top-level images stay open.
    if (current_image && !is_top_level_image(current_image) && current_image->window &&
        IsWindow(current_image->window))
        SendMessageW(current_image->window, WM_CLOSE, 0, 0);
    if (batch_hooks.end_print_job)
        batch_hooks.end_print_job();
    if (batch_hooks.end_video_batch)
        batch_hooks.end_video_batch();
    free_slide_list();
    menu_lock = 0;
}

// Refusals come before batch_running or the frame lock is touched, so they need no clean-up.
// Cancelling the warning about missing output steps counts as a refusal too. Once the loop has
// begun the result is false, even when the user stops the run or single files fail.
bool run_batch(file_open_window_state *state, int mode)
{
    file_list *list = state->list;
    image *img = state->edited_image;
    if (list->count == 0)
    {
        report_error(u"No files to execute");
        return true;
    }
    if (!any_marked(list, 0, list->count))
    {
        report_error(u"No files selected");
        return true;
    }
    mark_dependencies(img);
    bool found = false;
    for_each_image(is_batch_output_step, &found);
    if (!found && show_message_box(frame_window, u"No batch transformations", u"Warning", MB_OKCANCEL) == IDCANCEL)
        return true;

    format_file_open_command(state);
    batch_running = mode;
    lock_frame(true);
    begin_batch();
    batch_stop_request = 0;

    // The loop moves list->current, so the starting entry is kept and put back at the end. The run
    // goes from this entry to the end of the list; earlier entries are reached only through a
    // "previous" answer.
    const int start = list->current;
    while (list->current < list->count)
    {
        select_image(img);
        repaint_window_now(img->window);
        if (batch_stop_request)
            break;
        const int i = list->current;
        if (list->selected[i])
        {
            // The command line is rewritten with the new current index before the steps run, so it
            // names the entry being processed.
            format_file_open_command(state);
            take_entry_path(img, list->paths[i]);
            show_batch_file_name(list->paths[i]);
            // An entry that cannot be read has been reported by read_entry and is passed over; the
            // batch continues with the next one.
            if (!read_entry(img, list->paths[i]))
            {
                notify_image_changed(img, true);
                show_batch_image(u"", &img->output);
                if (pump_batch_messages() || batch_stop_request)
                    break;
                // Adds 1 when no marked entry lies before this one and 2 when none lies after it.
                // With marks at 1, 2 and 3 the values are 1, 0 and 2; a single marked entry gives
                // 3.
                batch_position = (any_marked(list, 0, i) ? 0 : 1) + (any_marked(list, i + 1, list->count) ? 0 : 2);
                select_image(img);
                if (recompute_from(img, false))
                    report_error(u"Error processing image: %s", list->paths[i]);
                else
                {
                    // Answer 1 goes to the next marked entry and 2 to the previous one. With marks
                    // at 0, 2 and 5 and i at 2, they lead to 5 and 0. The continue skips the
                    // increment below, which would otherwise step past the chosen entry.
                    const int answer = process_or_skip_answer;
                    if (answer == 1 || answer == 2)
                    {
                        list->current = answer == 1 ? next_marked_after(list, i) : previous_marked_before(list, i);
                        refresh_file_open_window(img);
                        continue;
                    }
                    if (pump_batch_messages())
                        break;
                    refresh_file_open_window(img);
                }
            }
        }
        list->current++;
    }
    // The command line was rewritten for each entry, so after current is restored it has to be
    // written once more to agree with the list. The frame is unlocked before end_batch shows its
    // message.
    list->current = start;
    process_or_skip_answer = 0;
    format_file_open_command(state);
    refresh_file_open_window(img);
    lock_frame(false);
    end_batch();
    return false;
}

void run_multiple_batch(file_open_window_state *state, int mode)
{
    file_list *list = state->list;
    if (!any_marked(list, 0, list->count))
    {
        report_error(u"No files selected");
        return;
    }
    file_open_count lists = find_file_open_lists();
    if (lists.images.empty())
        return;
    // The number of passes is the smallest mark count. Counts of 5, 3 and 4 give three passes and,
    // being unequal, bring up the question below. Reading selected[0] is allowed because an empty
    // result has returned already.
    int passes = lists.selected[0];
    bool equal = true;
    for (int n : lists.selected)
    {
        equal = equal && n == lists.selected[0];
        passes = n < passes ? n : passes;
    }
    if (!equal && show_message_box(frame_window,
                                   u"Some file lists have more selected files than others.\nProcessing will stop "
                                   u"when the shortest list runs out.",
                                   u"Alert", MB_OKCANCEL) == IDCANCEL)
        return;

    std::vector<image *> &images = lists.images;
    batch_running = mode;
    lock_frame(true);
    begin_batch();

    int k = 0;
    while (k < passes)
    {
        // The same values as in run_batch, taken from the pass number: three passes give 1, 0 and
        // 2, and a single pass gives 3.
        batch_position = (k == 0 ? 1 : 0) + (k == passes - 1 ? 2 : 0);
        show_batch_file_name(list->count ? list->paths[list->current] : u"");
        for (image *img : images)
        {
            if (pump_batch_messages())
                break;
            // Only the image whose window started the batch passes its own state; for the others
            // load_nth_selected_file builds a temporary list from the command line.
            if (load_nth_selected_file(img, k, img == state->edited_image ? state : nullptr))
                break;
        }
        show_batch_image(u"", &state->edited_image->output);
        if (pump_batch_messages())
            break;
        // A failed pass is reported and the next one runs.
        if (recompute_downstream_of_images(images.data(), int(images.size())))
        {
            report_error(u"Error processing images: %s", list->count ? list->paths[list->current] : u"");
            k++;
            continue;
        }
        const int answer = process_or_skip_answer;
        // The answer is cleared here so that it acts once. At either end k does not move and the
        // same pass runs again: with three passes, answer 1 at k = 2 repeats pass 2.
        if (answer == 1 || answer == 2)
        {
            process_or_skip_answer = 0;
            if (answer == 1 && k < passes - 1)
                k++;
            else if (answer == 2 && k > 0)
                k--;
            continue;
        }
        if (pump_batch_messages())
            break;
        refresh_file_open_window(state->edited_image);
        if (pump_batch_messages())
            break;
        k++;
    }
    process_or_skip_answer = 0;
    lock_frame(false);
    end_batch();
    // Afterwards each image is loaded with the first selected file of its list again, instead of
    // keeping the file of the last pass.
    for (image *img : images)
        load_nth_selected_file(img, 0, img == state->edited_image ? state : nullptr);
}

int load_nth_selected_file(image *img, int k, file_open_window_state *state)
{
    int files = 0, selected = 0;
    if (!read_file_open_args(img, nullptr, &files, &selected) || files == 0 || selected == 0)
        return 3;
    // Holds the list only when the caller has none. The deleter then frees it on every return
    // below.
    std::unique_ptr<file_list, void (*)(file_list *)> own(nullptr, delete_file_list);
    file_open_window_state temporary{};
    if (!state)
    {
        own.reset(new_file_list());
        if (!own)
            return 2;
        temporary.list = own.get();
        temporary.edited_image = img;
        temporary.output = &img->output;
        arg_list args;
        split_args(&args, img->command_line);
        load_file_open_settings(&temporary, args.count, args.tokens);
        state = &temporary;
    }
    file_list *list = state->list;
    list->current = 0;
    // n counts marked entries only, because the increment is not reached for unmarked ones. With
    // marks at 1, 4 and 6, k = 1 stops at i = 4. If k is beyond the last mark, current stays 0.
    for (int i = 0, n = 0; i < list->count; i++)
        if (list->selected[i] && n++ == k)
        {
            list->current = i;
            break;
        }
    const char16_t *path = list->paths[list->current];
    take_entry_path(img, path);
    int result = 2;
    if (!read_entry(img, path))
    {
        notify_image_changed(img, true);
        select_image(img);
        // Only a load on behalf of an open window enters the recent files; loads through a
        // temporary list do not.
        if (state != &temporary)
            call_add_recent_file(path);
        result = 0;
    }
    // Written after a failed read too, so the command line names the entry that was tried.
    format_file_open_command(state);
    return result;
}

void offer_deselect_missing_files(file_list *list)
{
    int missing = 0;
    for (int i = 0; i < list->count; i++)
        if (list->selected[i] && !does_file_exist(list->paths[i]))
            missing++;
    if (missing == 0)
        return;
    char16_t question[100];
    format_text(question, u"Deselect %d missing files in list?", missing);
    if (show_message_box(frame_window, question, u"Alert", MB_YESNO) != IDYES)
        return;
    // Only the marks are cleared; the entries stay in the list. Files are looked up again here, so
    // the result follows what exists after the question was answered.
    for (int i = 0; i < list->count; i++)
        if (list->selected[i] && !does_file_exist(list->paths[i]))
            list->selected[i] = 0;
}

void start_file_list_batch(file_open_window_state *state)
{
    file_list *list = state->list;
    // Comes before the marks are counted, because deselecting missing files may leave none.
    offer_deselect_missing_files(list);
    refresh_file_open_window(state->edited_image);
    if (count_marked(list) == 0)
    {
        report_error(u"File list has no selected entries");
        return;
    }
    bool refused = false;
    if (list->multiple && count_file_lists() >= 2)
        run_multiple_batch(state, 1);
    else
        refused = run_batch(state, 1);
    if (!refused && !last_batch_stopped)
        list->current = 0;
    show_current_list_file(state);
    select_image(state->edited_image);
}

void toggle_breakpoint(image *img)
{
    if (!img)
        return;
    if (!is_transformation_editable(img))
    {
        report_error(u"You cannot set a breakpoint here. This transformation has no settings.");
        return;
    }
    img->breakpoint = !img->breakpoint;
    repaint_frame();
}

void delete_all_breakpoints()
{
    for_each_image(clear_breakpoint, nullptr);
    repaint_frame();
}
