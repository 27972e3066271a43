#include "framework/recompute.h"
#include "framework/transformation_table.h"

#include <cstdlib>

#include "display/image_browser.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/busy_indicator.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win_input.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"
#include "scripts/batch_control.h"
#include "scripts/batch_state.h"
#include "shell/current_image.h"
#include "shell/frame_state.h"

transformation_finder installed_transformation_finder = nullptr;
bool auto_recalc = true;
bool recompute_running = false;
breakpoint_loop_function run_breakpoint_loop = run_breakpoint_message_loop;

bool depends_on_image(const image *x, const image *y)
{
    if (!x || !y)
        return false;
    if (x->parent == y && x->parent != image_root)
        return true;
    for (int i = 0; i < x->input_count; i++)
        if (x->inputs && x->inputs[i] == y)
            return true;
    for (int n = 0; n < x->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(x, n);
        if (slot && slot->source_image == y)
            return true;
    }
    return false;
}

// A recompute list: singly linked, newest node first.
struct recompute_node
{
    recompute_node *next;
    image *img;
};

namespace
{

bool push_image(recompute_node **list, image *img)
{
    recompute_node *node = static_cast<recompute_node *>(std::malloc(sizeof(recompute_node)));
    if (!node)
        return true;
    node->next = *list;
    node->img = img;
    *list = node;
    return false;
}

void free_recompute_list(recompute_node **list)
{
    while (*list)
    {
        recompute_node *next = (*list)->next;
        std::free(*list);
        *list = next;
    }
}

bool push_image_visitor(image *img, void *context)
{
    // Out of memory leaves an image out: it then counts as not ordered, which refuses the run.
    push_image(static_cast<recompute_node **>(context), img);
    return false;
}

} // namespace

struct recompute_marks
{
    int listed;
    int done;
    int unordered; // -1 leaves the mark as it is
};

namespace
{

bool set_recompute_marks(image *img, void *context)
{
    recompute_marks *marks = static_cast<recompute_marks *>(context);
    img->listed = static_cast<uint8_t>(marks->listed);
    img->done = static_cast<uint8_t>(marks->done);
    if (marks->unordered >= 0)
        img->unordered = static_cast<uint8_t>(marks->unordered);
    return false;
}

bool clear_listed_and_done(image *img, void *)
{
    img->listed = 0;
    img->done = 0;
    return false;
}

// Every direct dependency of the image is done; with listed_only, only those that take part.
bool dependencies_done(const image *img, bool listed_only)
{
    const image *parent = img->parent;
    if (parent && parent != image_root && !parent->done && (!listed_only || parent->listed))
        return false;
    for (int i = 0; i < img->input_count; i++)
    {
        const image *input = img->inputs ? img->inputs[i] : nullptr;
        if (input && !input->done && (!listed_only || input->listed))
            return false;
    }
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        const image *source = slot ? slot->source_image : nullptr;
        if (source && !source->done && (!listed_only || source->listed))
            return false;
    }
    return true;
}

} // namespace

bool mark_unordered_images()
{
    recompute_marks zero = {0, 0, 0};
    for_each_image(set_recompute_marks, &zero);
    recompute_node *list = nullptr;
    for_each_image(push_image_visitor, &list);
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (recompute_node *node = list; node; node = node->next)
            if (!node->img->done && dependencies_done(node->img, false))
            {
                node->img->done = 1;
                progress = true;
            }
    }
    bool found = false;
    for (recompute_node *node = list; node; node = node->next)
        if (!node->img->done)
        {
            node->img->unordered = 1;
            found = true;
        }
    free_recompute_list(&list);
    return found;
}

struct dependants_search
{
    recompute_node **list;
    bool added;
};

namespace
{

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
    return (process_or_skip_answer & ~4) != 0;
}

} // namespace

bool recompute_from(image *img, bool reselect)
{
    if (!img)
        return false;
    img->changed_since_saved = 1;
    if (process_or_skip_answer != 4)
        process_or_skip_answer = 0;
    recompute_running = true;
    if (mark_unordered_images())
    {
        recompute_running = false;
        return true;
    }
    image *remembered = current_image;
    for_each_image(clear_listed_and_done, nullptr);

    recompute_node *list = nullptr;
    push_image(&list, img);
    img->listed = img->done = 1;
    dependants_search search = {&list, true};
    while (search.added)
    {
        search.added = false;
        for_each_image(list_direct_dependants, &search);
    }

    busy_count++;
    update_busy_indicator();
    save_browser_scroll();
    bool progress = true;
    bool stop = false;
    while (progress && !stop)
    {
        progress = false;
        for (recompute_node *node = list; node && !stop; node = node->next)
        {
            image *y = node->img;
            if (y->done || !dependencies_done(y, true))
                continue;
            rerun_transformation(y->parent, y);
            y->done = 1;
            progress = true;
            stop = skip_requested();
        }
    }
    busy_count--;
    update_busy_indicator();
    restore_browser_scroll();
    free_recompute_list(&list);

    if (reselect)
    {
        select_image_input(remembered, -1);
        refresh_current_display();
    }
    recompute_running = false;
    return false;
}

bool recompute_downstream(image *img)
{
    if (batch_running && img && img->breakpoint)
        return false;
    return recompute_from(img, true);
}

uint8_t rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect)
{
    uint8_t result = rerun_transformation(parent, img);
    if (result)
        return result;
    return recompute_from(img, reselect) ? 1 : 0;
}

uint8_t rerun_or_recompute(image *parent, image *img)
{
    return rerun_or_recompute_with_redraw(parent, img, true);
}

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

bool recompute_with_marks()
{
    recompute_marks zero = {0, 0, 0};
    for_each_image(set_recompute_marks, &zero);
    return rerun_in_dependency_order();
}

namespace
{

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

bool recompute_stale_images()
{
    for_each_image(set_done_unless_stale, nullptr);
    return rerun_in_dependency_order();
}

bool recompute_marked_downstream()
{
    for_each_image(set_done_unless_downstream, nullptr);
    return rerun_in_dependency_order();
}

namespace
{

bool clear_dependency_mark(image *img, void *)
{
    img->dependency_mark = 0;
    return false;
}

} // namespace

void clear_dependency_marks()
{
    for_each_image(clear_dependency_mark, nullptr);
}

// Marks are idempotent, so an image already marked is not walked again: this keeps diamonds
// from multiplying the work and a dependency cycle from recursing without end.
void mark_upstream(image *img)
{
    if (!img)
        return;
    auto mark = [](image *dependency)
    {
        if (dependency && dependency->dependency_mark != 1)
        {
            dependency->dependency_mark = 1;
            mark_upstream(dependency);
        }
    };
    if (img->parent && img->parent != image_root)
        mark(img->parent);
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] != img)
            mark(img->inputs[i]);
    for (int n = 0; n < img->mask_count; n++)
        if (mask_slot *slot = get_mask_slot(img, n))
            mark(slot->source_image);
}

namespace
{

bool uses_image(const image *user, const image *used)
{
    for (int i = 0; i < user->input_count; i++)
        if (user->inputs && user->inputs[i] == used)
            return true;
    for (int n = 0; n < user->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(user, n);
        if (slot && slot->source_image == used)
            return true;
    }
    return false;
}

void mark_children_downstream(image *img);

bool mark_users_downstream(image *u, void *context)
{
    image *used = static_cast<image *>(context);
    if (u->dependency_mark == 2 || !uses_image(u, used))
        return false;
    u->dependency_mark = 2;
    mark_children_downstream(u);
    for_each_image(mark_users_downstream, u);
    return false;
}

void mark_children_downstream(image *img)
{
    for (int i = 0; i < img->child_count; i++)
    {
        image *child = img->children[i];
        if (!child || child->dependency_mark == 2)
            continue;
        child->dependency_mark = 2;
        mark_downstream(child);
    }
}

} // namespace

void mark_downstream(image *img)
{
    if (!img)
        return;
    mark_children_downstream(img);
    for_each_image(mark_users_downstream, img);
}

namespace
{

void mark_downstream_of(image *img)
{
    if (img->kind == image_kind_side_branch)
    {
        image *first = img->child_count > 0 ? img->children[0] : nullptr;
        if (first)
        {
            first->dependency_mark = 2;
            mark_downstream(first);
        }
    }
    else
        mark_downstream(img);
}

} // namespace

void mark_dependencies(image *img)
{
    clear_dependency_marks();
    if (!img)
        return;
    mark_upstream(img);
    mark_downstream_of(img);
}

void mark_dependencies_of_current()
{
    mark_dependencies(current_image);
}

void recompute_downstream_of_images(image **images, int count)
{
    clear_dependency_marks();
    for (int i = 0; i < count; i++)
        if (images[i])
            mark_downstream_of(images[i]);
    recompute_marked_downstream();
}

void set_image_busy(image *img, bool on)
{
    busy_count += on ? 1 : -1;
    update_busy_indicator();
    last_busy_state = on;
    if (img)
        img->busy = static_cast<uint8_t>(on);
    if (image_browser_window && IsWindow(image_browser_window))
        InvalidateRect(image_browser_window, nullptr, FALSE);
}

namespace
{

const transformation_entry *find_command_row(const char16_t *command)
{
    if (!command)
        return nullptr;
    command = apply_command_alias(command);
    return installed_transformation_finder ? installed_transformation_finder(command) : find_transformation(command);
}

// Opens the image's window as editing does, without its results (breakpoints).
void open_for_editing(image *img)
{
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

void run_breakpoint_message_loop(image *img)
{
    MSG msg;
    for (;;)
    {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            // The program is ending: the quit belongs to the outer loop too.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            break;
        }
        bool taken =
            frame_window && frame_accelerators && TranslateAcceleratorW(frame_window, frame_accelerators, &msg);
        if (!taken && !handle_tab_key(&msg))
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

void finish_without_run(image *img)
{
    set_image_busy(img, false);
    img->stale = 0;
}

void show_result(image *img)
{
    notify_image_changed(img, true);
    set_image_busy(img, false);
    invalidate_image_panes();
    if (frame_window && IsWindow(frame_window))
        UpdateWindow(frame_window);
    img->stale = 0;
}

} // namespace

uint8_t rerun_transformation(image *parent, image *img)
{
    if (!img)
        return 0;
    if (!auto_recalc)
    {
        img->stale = 1;
        return 0;
    }
    image *input = parent == image_root ? nullptr : parent;
    if (batch_running && batch_stop_request)
        return 0;
    if (img->kind == image_kind_splitter || img->kind == image_kind_side_branch)
    {
        if (img->stale)
        {
            img->stale = 0;
            if (image_browser_window && IsWindow(image_browser_window))
                InvalidateRect(image_browser_window, nullptr, FALSE);
        }
        return 0;
    }

    set_image_busy(img, true);
    if (img->saved_as_pathname[0])
        img->changed_since_saved = 1;
    img->output_pending = 1;

    if (img->window && IsWindow(img->window))
    {
        SendMessageW(img->window, input_replaced_message, reinterpret_cast<WPARAM>(input), 0);
        set_image_busy(img, false);
        return 0;
    }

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
        if (img->window && IsWindow(img->window))
            run_breakpoint_loop(img);
        show_batch_window();
        set_image_busy(img, false);
        return batch_stop_request ? 0 : 1;
    }

    img->failed = 0;
    img->error_text[0] = 0;
    if (input)
        input = get_effective_image(input);

    if (is_image_bypassed(img))
    {
        if (input)
            copy_pixel_buffer(&input->output, &img->output);
        img->output_pending = 0;
        show_result(img);
        return 0;
    }
    if (input && input->failed)
    {
        img->failed = 1;
        copy_text_limited(img->error_text, u"Bad input image", image_text_size - 1);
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
    img->failed = row->run(input, img, args.count, args.tokens);
    img->output_pending = 0;
    notify_image_changed(img, true);
    select_image_input(img, -1);
    set_display_mode(img, 1);
    refresh_display_pane(img, 0);
    set_image_busy(img, false);
    invalidate_image_panes();
    if (frame_window && IsWindow(frame_window))
        UpdateWindow(frame_window);
    img->stale = 0;
    return 0;
}
