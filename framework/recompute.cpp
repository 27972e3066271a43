/*
 * Re-runs the stored command lines of images whose inputs have changed. recompute_from collects
 * one image's direct and indirect dependants itself; the stale and downstream entry points instead
 * set done on the images that may stay as they are and leave the rest to
 * rerun_in_dependency_order. Both loop over an unsorted list until a pass runs nothing, and hand
 * each image that dependencies_done accepts to rerun_transformation, which does a single step. The
 * listed and done marks live on the images and are shared by these walks, so they must be set
 * afresh before a walk starts.
 */
#include "framework/recompute.h"

#include <cstdlib>
#include <string>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "image/busy_indicator.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_allocation_failures.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win_dialog.h"
#include "platform/win/win_input.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

transformation_finder installed_transformation_finder = nullptr;
bool auto_recalc = true;
bool recompute_running = false;
breakpoint_loop_function run_breakpoint_loop = run_breakpoint_message_loop;
recompute_hooks recompute_ui = {};

// Carried through for_each_image by recompute_from: list points at its head pointer, and added
// tells it whether the pass found a new image.
struct dependants_search
{
    recompute_node **list;
    bool added;
};

namespace
{

bool clear_listed_and_done(image *img, void *)
{
    img->listed = 0;
    img->done = 0;
    return false;
}

// An image depends on its parent, its further inputs and the sources of its masks. The root does
// not count as a parent, so images directly below it are not tied together through it.
bool depends_on_listed(const image *img)
{
    if (img->parent && img->parent != image_root && img->parent->listed)
        return true;
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] && img->inputs[i]->listed)
            return true;
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (slot && slot->source_image && slot->source_image->listed)
            return true;
    }
    return false;
}

// Marking an image at once lets the same pass find its dependants if they are visited later. An
// image already listed is passed over, so none enters twice. When the push fails, added stays
// untouched, so the repeated passes still come to an end.
bool list_direct_dependants(image *img, void *context)
{
    dependants_search *search = static_cast<dependants_search *>(context);
    if (img->listed || !depends_on_listed(img))
        return false;
    if (push_image(search->list, img))
        return false;
    img->listed = 1;
    search->added = true;
    return false;
}

bool skip_requested()
{
    // Answers 0 and 4 let the work go on; any other bit stops it, so 2 and 6 both do.
    return (process_or_skip_answer & ~4) != 0;
}

} // namespace

// Takes img itself as up to date and runs only what depends on it. The answer is true only when
// mark_unordered_images refuses before anything has run; the failure of a step shows in that
// image's failed field instead.
bool recompute_from(image *img, bool reselect)
{
    if (!img)
        return false;
    img->changed_since_saved = 1;
    // An answer of 4 outlasts the run. Any other is cleared, or a skip given in an earlier run
    // would stop this one after its first step.
    if (process_or_skip_answer != 4)
        process_or_skip_answer = 0;
    // Has to be cleared on every way out from here, since the frame's timer reads it before
    // opening queued files.
    recompute_running = true;
    if (mark_unordered_images())
    {
        recompute_running = false;
        return true;
    }
    // The steps select the images they run, so the current one is kept for the reselect at the
    // end.
    image *remembered = current_image;
    for_each_image(clear_listed_and_done, nullptr);

    recompute_node *list = nullptr;
    push_image(&list, img);
    // Listed, so that its dependants are found through it; done, so that the loop below does not
    // run it.
    img->listed = img->done = 1;
    dependants_search search = {&list, true};
    // Repeats until a pass adds nothing. With A feeding B and B feeding C, and C visited before B,
    // the first pass lists B, the second C, and the third ends the search.
    while (search.added)
    {
        search.added = false;
        for_each_image(list_direct_dependants, &search);
    }

    // Each step raises and lowers the count for itself; this extra one keeps it from falling back
    // between steps.
    busy_count++;
    update_busy_indicator();
    call_save_browser_scroll();
    bool progress = true;
    bool stop = false;
    // Each pass runs whatever is ready, so the order of the list does not matter. Images whose
    // dependencies never get done are left unrun when a pass makes no progress.
    while (progress && !stop)
    {
        progress = false;
        for (recompute_node *node = list; node && !stop; node = node->next)
        {
            image *y = node->img;
            if (y->done || !dependencies_done(y, true))
                continue;
            rerun_transformation(y->parent, y);
            // Set whatever the step returned, so a failed step is not tried again in this run.
            y->done = 1;
            progress = true;
            // Read after the step: a skip lets the running step finish and then ends both loops.
            stop = skip_requested();
        }
    }
    busy_count--;
    update_busy_indicator();
    call_restore_browser_scroll();
    free_recompute_list(&list);

    if (reselect)
    {
        select_image_input(remembered, -1);
        call_refresh_current_display();
    }
    recompute_running = false;
    return false;
}

// During a batch, a change to a breakpoint image does not start its dependants; the false answer
// looks the same as a completed recompute.
bool recompute_downstream(image *img)
{
    if (batch_running && img && img->breakpoint)
        return false;
    return recompute_from(img, true);
}

uint8_t rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect)
{
    // Non-zero means an unknown command or a breakpoint that ended without a batch stop, and the
    // dependants are then left alone. A transformation that ran and failed gives 0, so they are
    // still visited and take over the failure.
    uint8_t result = rerun_transformation(parent, img);
    if (result)
        return result;
    return recompute_from(img, reselect) ? 1 : 0;
}

uint8_t rerun_or_recompute(image *parent, image *img)
{
    return rerun_or_recompute_with_redraw(parent, img, true);
}

// Expects done to be set beforehand on the images that must not run, because it lists them all and
// goes by that mark. Unlike recompute_from, it does not look at the skip answer, and it asks
// mark_unordered_images after the steps rather than before them.
bool rerun_in_dependency_order()
{
    recompute_node *list = nullptr;
    for_each_image(push_image_visitor, &list);
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (recompute_node *node = list; node; node = node->next)
        {
            image *y = node->img;
            if (y->done || !dependencies_done(y, false))
                continue;
            rerun_transformation(y->parent, y);
            y->done = 1;
            progress = true;
        }
    }
    free_recompute_list(&list);
    bool result = mark_unordered_images();
    recompute_marks reset = {0, 0, -1};
    for_each_image(set_recompute_marks, &reset);
    return result;
}

// Gives all images the same zero marks instead of picking them by stale or dependency_mark.
bool recompute_with_marks()
{
    recompute_marks zero = {0, 0, 0};
    for_each_image(set_recompute_marks, &zero);
    return rerun_in_dependency_order();
}

namespace
{

// Done here means that the image need not run: stale 1 becomes done 0 and is run, stale 0 becomes
// done 1 and is passed over.
bool set_done_unless_stale(image *img, void *)
{
    img->done = static_cast<uint8_t>(!img->stale);
    img->listed = img->unordered = 0;
    return false;
}

bool set_done_unless_downstream(image *img, void *)
{
    img->done = static_cast<uint8_t>(img->dependency_mark != 2);
    img->listed = img->unordered = 0;
    return false;
}

} // namespace

// Needs auto_recalc on: while it is off, rerun_transformation only sets stale again and runs
// nothing.
bool recompute_stale_images()
{
    for_each_image(set_done_unless_stale, nullptr);
    return rerun_in_dependency_order();
}

// Goes by the dependency marks as they stand, so the caller must have set them.
bool recompute_marked_downstream()
{
    for_each_image(set_done_unless_downstream, nullptr);
    return rerun_in_dependency_order();
}

bool recompute_downstream_of_images(image **images, int count)
{
    // Clearing first keeps marks of an earlier call from adding images. The marks of several
    // starting images then add up, and an image downstream of two of them still runs once.
    clear_dependency_marks();
    for (int i = 0; i < count; i++)
        if (images[i])
            mark_downstream_of(images[i]);
    return recompute_marked_downstream();
}

// Calls must come in pairs, true then false, because the count is shared by all busy work. A null
// image changes only the count and the indicator.
void set_image_busy(image *img, bool on)
{
    busy_count += on ? 1 : -1;
    update_busy_indicator();
    last_busy_state = on;
    if (img)
        img->busy = static_cast<uint8_t>(on);
    call_invalidate_browser(false);
}

namespace
{

// Resolves the alias itself, so callers can pass the first word of a command line as it stands.
const transformation_entry *find_command_row(const char16_t *command)
{
    if (!command)
        return nullptr;
    command = apply_command_alias(command);
    transformation_finder finder =
        installed_transformation_finder ? installed_transformation_finder : recompute_ui.find_table_row;
    return finder ? finder(command) : nullptr;
}

// Opens the image's window as editing does, without its results (breakpoints).
void open_for_editing(image *img)
{
    // The handle may outlive its window, hence the IsWindow test. A window still open is restored
    // if minimized and raised without being moved or resized, and no second one is opened.
    if (img->window && IsWindow(img->window))
    {
        if (IsIconic(img->window))
            ShowWindow(img->window, SW_SHOWNORMAL);
        SetWindowPos(img->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count == 0)
        return;
    const transformation_entry *row = find_command_row(args.tokens[0]);
    if (!row)
        report_error(u"No such transformation: %s", args.tokens[0]);
    else if (!row->no_edit)
    {
        if (!row->open)
            report_error(u"Transformation cannot be edited: %s", args.tokens[0]);
        else
        {
            img->failed = row->open(img, args.count, args.tokens);
            if (frame_window)
                InvalidateRect(frame_window, nullptr, TRUE);
        }
    }
}

} // namespace

// True only for an unknown command. A transformation without an editor gives false, and so does an
// open that failed, which shows only in img->failed.
bool edit_image_transformation(image *img)
{
    if (!img)
        return false;
    choose_split_orientation(img);
    if (img->window && IsWindow(img->window))
    {
        if (IsIconic(img->window))
            ShowWindow(img->window, SW_SHOWNORMAL);
        SetWindowPos(img->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return false;
    }
    if (!img->command_line || !img->command_line[0])
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count == 0)
        return false;
    const transformation_entry *row = find_command_row(args.tokens[0]);
    if (!row)
    {
        report_error(u"No such transformation: %s", args.tokens[0]);
        return true;
    }
    if (row->no_edit)
        return false;
    if (!row->open)
    {
        report_error(u"Transformation cannot be edited: %s", args.tokens[0]);
        return false;
    }
    img->failed = row->open(img, args.count, args.tokens);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, TRUE);
    return false;
}

// The image's window is tested after each message, so img must stay valid while handlers run. The
// caller makes sure that a window exists, since GetMessageW would otherwise wait with nothing to
// close.
void run_breakpoint_message_loop(image *img)
{
    MSG msg;
    for (;;)
    {
        // GetMessageW gives -1 on an error, so the answer is compared with 0 rather than tested
        // for truth.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            // The program is ending: the quit belongs to the outer loop too.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            break;
        }
        // A message taken as an accelerator or a Tab must not be dispatched as well, or it would
        // act twice.
        bool taken =
            frame_window && frame_accelerators && TranslateAcceleratorW(frame_window, frame_accelerators, &msg);
        if (!taken && !(recompute_ui.handle_tab_key && recompute_ui.handle_tab_key(&msg)))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!img->window || !IsWindow(img->window))
            break;
        if (batch_stop_request)
        {
            // Cancel as the button gives it: a window ignores command 2 without an lParam.
            PostMessageW(img->window, WM_COMMAND, 2, 1);
            break;
        }
    }
}

namespace
{

// For command lines that cannot be run: clearing stale keeps recompute_stale_images from trying
// the same line again.
void finish_without_run(image *img)
{
    set_image_busy(img, false);
    img->stale = 0;
}

// Nobody sees a failed image's red thumbnail in a run with nobody to answer: the step says on
// the standard error stream which it was and why, and the run's exit status tells.  A step that
// failed through a message (failures_before counted up to its start) gives that message as its
// reason.
void report_failed_step(const image *img, int failures_before)
{
    if (!img->failed || !is_unattended())
        return;
    // The command is the first word of the image's command line.
    std::u16string command = img->command_line ? img->command_line : u"";
    // Without a space, find gives npos and substr keeps the whole text.
    command = command.substr(0, command.find(u' '));
    std::u16string reason = img->error_text;
    // The last message counts only if the number of failures rose during this step; otherwise it
    // belongs to an earlier one.
    if (reason.empty() && get_unattended_failures() > failures_before)
    {
        // One line: the message's lines are joined.
        for (char16_t c : get_last_unattended_failure())
        {
            // "Cannot read\r\nfile" becomes "Cannot read: file".
            if (c == u'\n')
                reason += u": ";
            else if (c != u'\r')
                reason += c;
        }
    }
    char16_t text[message_buffer_size];
    format_text(text, u"\"%s\" (%s): %s", img->caption, command.c_str(),
                reason.empty() ? u"no reason given" : reason.c_str());
    report_unattended_failure(u"Step failed", text);
}

// Ends the steps that settle an image without running its transformation. UpdateWindow paints the
// frame at once, since a long recompute may not return to the message loop for a while.
void show_result(image *img)
{
    notify_image_changed(img, true);
    set_image_busy(img, false);
    call_invalidate_image_panes();
    if (frame_window && IsWindow(frame_window))
        UpdateWindow(frame_window);
    img->stale = 0;
}

} // namespace

// Brings one image up to date by the first case that fits: recalculation off, batch stopped, no
// command to run, window open, breakpoint, bypassed, bad input, or a real run. A failed
// transformation still returns 0 and is recorded in img->failed.
uint8_t rerun_transformation(image *parent, image *img)
{
    if (!img)
        return 0;
    // recompute_from still visits the whole list in this state, so the dependants it reaches all
    // become stale, not just the nearest.
    if (!auto_recalc)
    {
        img->stale = 1;
        return 0;
    }
    // An image directly below the root has no input, and its transformation gets null.
    image *input = parent == image_root ? nullptr : parent;
    if (batch_running && batch_stop_request)
        return 0;
    if (img->kind == image_kind_splitter || img->kind == image_kind_side_branch)
    {
        if (img->stale)
        {
            img->stale = 0;
            call_invalidate_browser(false);
        }
        return 0;
    }

    // Each return below has to lower the busy count again, directly or through finish_without_run
    // or show_result.
    set_image_busy(img, true);
    if (img->saved_as_pathname[0])
        img->changed_since_saved = 1;
    img->output_pending = 1;

    // An open window does the work itself. SendMessageW returns after the window has handled the
    // new input, which is null below the root.
    if (img->window && IsWindow(img->window))
    {
        SendMessageW(img->window, input_replaced_message, reinterpret_cast<WPARAM>(input), 0);
        set_image_busy(img, false);
        return 0;
    }

    // The user's window takes the place of row->run here, so the stored command line is not
    // executed by this step.
    if (batch_running && img->breakpoint && !is_image_bypassed(img) && !breakpoints_disabled)
    {
        select_image_input(img, -1);
        if (img->command_line)
        {
            choose_split_orientation(img);
            open_for_editing(img);
            if (img->window && IsWindow(img->window))
                SendMessageW(img->window, input_changed_message, reinterpret_cast<WPARAM>(img->parent), 0);
        }
        if (batch_stop_request)
        {
            set_image_busy(img, false);
            return 0;
        }
        // Skipped when no window came up, for instance because the transformation has no editor;
        // the loop would only wait.
        if (img->window && IsWindow(img->window))
            run_breakpoint_loop(img);
        if (recompute_ui.show_batch_window)
            recompute_ui.show_batch_window();
        set_image_busy(img, false);
        return batch_stop_request ? 0 : 1;
    }

    // Cleared before the run because the checks after it take an empty error_text to mean that the
    // step gave no reason.
    img->failed = 0;
    img->error_text[0] = 0;
    if (input)
        input = get_effective_image(input);

    // Tested before the failed input, so a bypassed image passes pixels on without being marked
    // failed itself.
    if (is_image_bypassed(img))
    {
        if (input)
            copy_pixel_buffer(&input->output, &img->output);
        img->output_pending = 0;
        show_result(img);
        return 0;
    }
    // Passes the failure down the tree: each dependant of a failed input is marked instead of
    // working on its pixels.
    if (input && input->failed)
    {
        img->failed = 1;
        copy_text_limited(img->error_text, u"Bad input image", image_text_size - 1);
        report_failed_step(img, get_unattended_failures());
        show_result(img);
        return 0;
    }

    arg_list args;
    split_args(&args, img->command_line);
    if (args.count == 0)
    {
        report_error(u"Internal error: no command line");
        finish_without_run(img);
        return 0;
    }
    const transformation_entry *row = find_command_row(args.tokens[0]);
    if (!row)
    {
        report_error(u"No such command: %s", apply_command_alias(args.tokens[0]));
        finish_without_run(img);
        return 1;
    }
    if (!row->run)
    {
        set_image_busy(img, false);
        return 0;
    }
    // Both counters keep running from step to step, so only the difference across the run tells
    // what this step caused.
    const int failures_before = get_unattended_failures();
    const uint64_t allocations_failed_before = get_pixel_allocation_failures().count;
    img->failed = row->run(input, img, args.count, args.tokens);
    // A step that failed for want of memory without saying so: the image it could not have.
    const pixel_allocation_failures allocations = get_pixel_allocation_failures();
    // A reason the step gave itself, as text or as a message, has priority. With 3 failed
    // allocations before and 3 after, memory was not the cause and the text stays empty; with 4
    // after, the size is reported.
    if (img->failed && !img->error_text[0] && get_unattended_failures() == failures_before &&
        allocations.count != allocations_failed_before)
        format_text_c(img->error_text, image_text_size, u"Not enough memory for an image of %d x %d pixels",
                      allocations.width, allocations.height);
    // Comes after the memory text is filled in, so that the report can quote it.
    report_failed_step(img, failures_before);
    img->output_pending = 0;
    notify_image_changed(img, true);
    select_image_input(img, -1);
    set_display_mode(img, 1);
    call_refresh_display_pane(img, 0);
    set_image_busy(img, false);
    call_invalidate_image_panes();
    if (frame_window && IsWindow(frame_window))
        UpdateWindow(frame_window);
    // Cleared after a failure too, so recompute_stale_images does not repeat the step until it is
    // marked again.
    img->stale = 0;
    return 0;
}
