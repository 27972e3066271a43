/*
 * Keeps the tree of images: creates and links nodes, resolves bypassed images and inputs, and
 * deletes nodes without leaving references to them. image_root is a hidden node whose children are
 * the top-level images; below it, current_branch picks the child that continues the chain.
 * Deletion runs through delete_image, which first disposes of children that cannot take the
 * image's place, then closes windows, clears references, moves the selection and only then unlinks
 * and frees. Functions returning bool for success or failure use true for failure, while the
 * callbacks given to for_each_image return true to stop the walk.
 */
#include "image/image_tree.h"

#include <cstdlib>
#include <cstring>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "image/current_image.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

image *image_root = nullptr;

bool create_image_root()
{
    // An existing root counts as success, so repeated calls are harmless.
    if (image_root)
        return false;
    return create_image(&image_root, 0, 0, 0, 0, bypass_top_level, u"");
}

void destroy_image_root()
{
    if (!image_root)
        return;
    // Each deletion takes the first child out of the list, so slot 0 holds the next one. The root
    // itself is freed directly, because the delete functions refuse it.
    while (image_root->child_count > 0 && image_root->children[0])
        delete_image_subtree(image_root->children[0]);
    free_image(image_root);
    image_root = nullptr;
    image_creation_counter = 1;
    current_image = nullptr;
}

namespace
{

void send_if_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // IsWindow guards against a handle whose window has been destroyed in the meantime.
    if (window && IsWindow(window))
        SendMessageW(window, message, wparam, lparam);
}

} // namespace

bool create_image(image **result, int same_size, int size_specific, int mask_count, int input_count, int bypass_state,
                  const char16_t *caption)
{
    image *img = static_cast<image *>(std::malloc(sizeof(image)));
    *result = img;
    // On failure *result is null, so the caller has nothing to free.
    if (!img)
        return true;
    init_image(img, same_size, size_specific, mask_count, input_count, bypass_state, caption);
    return false;
}

bool create_top_level_image(image **result, int same_size, int size_specific, int mask_count, int input_count,
                            int bypass_state, const char16_t *caption)
{
    if (create_image(result, same_size, size_specific, mask_count, input_count, bypass_state, caption))
        return true;
    // A full list is refused here rather than leaving an image that no walk would ever find.
    if (add_top_level_image(*result, false))
    {
        free_image(*result);
        *result = nullptr;
        return true;
    }
    call_relayout_browser();
    return false;
}

namespace
{

// The current child, reporting a broken current branch.
image *current_child_checked(const image *img)
{
    if (!img || img->child_count <= 0)
        return nullptr;
    // Having children but a negative branch breaks the rule that current_branch is -1 only for a
    // childless node, so it is reported. An index past the end just gives null.
    if (img->current_branch < 0)
    {
        report_error(u"internal error - illegal current branch");
        return nullptr;
    }
    if (img->current_branch >= img->child_count)
        return nullptr;
    return img->children[img->current_branch];
}

} // namespace

// Puts img between parent and its current child. With children A, B and B current, parent ends
// with A, img and img's only child is B; the other branches stay where they are. Any children img
// had are overwritten, so it must come without a subtree.
void link_image_after(image *img, image *parent)
{
    image *next = current_child_checked(parent);
    img->parent = parent;
    img->children[0] = next;
    img->child_count = next ? 1 : 0;
    img->current_branch = next ? 0 : -1;
    if (parent->child_count <= 0)
    {
        parent->child_count = 1;
        parent->current_branch = 0;
    }
    else if (parent->current_branch < 0 || parent->current_branch >= parent->child_count)
    {
        // A broken current branch: append rather than overwrite a child.
        if (parent->child_count >= max_image_children)
            return;
        parent->current_branch = parent->child_count++;
    }
    parent->children[parent->current_branch] = img;
    if (next)
        next->parent = img;
}

bool insert_image_after(image **result, image *parent, int same_size, int size_specific, int mask_count,
                        int input_count, int bypass_state, const char16_t *caption)
{
    if (create_image(result, same_size, size_specific, mask_count, input_count, bypass_state, caption))
        return true;
    // The parent must not be null: both the linking and the message below read it.
    link_image_after(*result, parent);
    send_if_window(parent->window, image_inserted_after_message, 0, 0);
    call_relayout_browser();
    return false;
}

// Puts img in slot n of parent, pushing an image already there down to become img's child. An
// existing slot leaves the current branch alone; a slot at or past the end extends the list and
// becomes current. With 2 children, n = 2 appends and makes branch 2 current.
void link_image_at_branch(image *img, image *parent, int n)
{
    if (n < 0 || n >= max_image_children)
        return;
    img->parent = parent;
    image *old = nullptr;
    if (parent->child_count > 0)
    {
        if (parent->current_branch < 0)
            report_error(u"internal error - illegal current branch");
        if (n < parent->child_count)
            old = parent->children[n];
    }
    if (old)
    {
        img->children[0] = old;
        img->child_count = 1;
        img->current_branch = 0;
    }
    if (n >= parent->child_count)
    {
        parent->child_count = n + 1;
        parent->current_branch = n;
    }
    parent->children[n] = img;
    if (old)
        old->parent = img;
}

image *get_current_child(const image *img)
{
    return current_child_checked(img);
}

image *peek_current_child(const image *img)
{
    // The silent twin of get_current_child: a broken branch gives null without a message, for code
    // that must cope with a half-changed tree.
    if (!img || img->child_count <= 0 || img->current_branch < 0 || img->current_branch >= img->child_count)
        return nullptr;
    return img->children[img->current_branch];
}

image *get_parent_image(const image *img)
{
    return img ? img->parent : nullptr;
}

int get_child_index(const image *img)
{
    if (!img || !img->parent)
        return -1;
    for (int i = 0; i < img->parent->child_count; i++)
        if (img->parent->children[i] == img)
            return i;
    return -1;
}

// Takes img out of its parent's list but does not free it or change its own links. The current
// child moves up into the same slot, so siblings keep their positions; other children of img are
// not moved and must be dealt with beforehand.
void splice_out_image(image *img)
{
    if (!img || !img->parent)
        return;
    image *parent = img->parent;
    int i = get_child_index(img);
    if (i < 0)
        return; // not listed by its parent: nothing to take out
    image *next = peek_current_child(img);
    if (next)
    {
        parent->children[i] = next;
        next->parent = parent;
        return;
    }
    // With no child to move up, later siblings shift down one slot: A, img, B becomes A, B, and
    // the vacated last slot is set to null.
    for (int k = i; k + 1 < parent->child_count; k++)
        parent->children[k] = parent->children[k + 1];
    parent->child_count--;
    parent->children[parent->child_count] = nullptr;
    if (parent->child_count == 0)
        parent->current_branch = -1;
    else if (parent->current_branch > 0)
        parent->current_branch--;
}

bool has_no_top_level_images()
{
    if (!image_root)
        return true;
    // Null slots are skipped, so a positive child_count alone does not mean that an image is open.
    for (int i = 0; i < image_root->child_count; i++)
        if (image_root->children[i])
            return false;
    return true;
}

struct index_search
{
    int index;
    image *found;
};

namespace
{

bool match_index(image *img, void *context)
{
    index_search *search = static_cast<index_search *>(context);
    if (img->index != search->index)
        return false;
    search->found = img;
    return true;
}

} // namespace

image *find_image_by_index(int index)
{
    index_search search = {index, nullptr};
    // The walk stops at the first match; without one, found keeps its initial null.
    for_each_image(match_index, &search);
    return search.found;
}

bool is_image_bypassed(const image *img)
{
    return img && (img->bypass_state == bypass_on || img->bypass_state == bypass_pass_through);
}

image *get_effective_image(image *img)
{
    if (!is_image_bypassed(img))
        return img;
    // Climbs past bypassed ancestors but not onto the root, which holds no picture. In a chain T,
    // A, B with A and B bypassed, B resolves to T; a bypassed top-level image resolves to itself.
    while (img->parent && img->parent != image_root && is_image_bypassed(img))
        img = img->parent;
    return img;
}

image *get_effective_parent(image *img)
{
    // A top-level image has only the root above it, so it stands in as its own parent.
    if (!img || !img->parent || img->parent == image_root)
        return img;
    return get_effective_image(img->parent);
}

image *get_image_input(image *img, int i)
{
    if (!img)
        return nullptr;
    // Index -1 means the image itself, resolved through bypass like an input.
    if (i == -1)
        return get_effective_image(img);
    if (i < 0 || i >= img->input_count || !img->inputs)
    {
        report_error(u"Internal error: illegal input for \"%s\": index: %d", img->caption, i);
        return nullptr;
    }
    // An input not yet set is null and passes through as null, without the error given for a bad
    // index.
    return get_effective_image(img->inputs[i]);
}

pixel_buffer *get_input_pixel_buffer(image *img, int i)
{
    image *input = get_image_input(img, i);
    return input ? &input->output : nullptr;
}

image *get_first_input(image *img)
{
    return get_image_input(img, 0);
}

pixel_buffer *get_first_input_pixel_buffer(image *img)
{
    image *input = get_first_input(img);
    return input ? &input->output : nullptr;
}

void notify_image_changed(image *img, bool refit)
{
    if (!img)
        return;
    // A failed image shows black rather than leftovers of an earlier computation; without rows
    // there is nothing to clear.
    if (img->failed && img->output.rows)
        for (int y = 0; y < img->output.height; y++)
            std::memset(img->output.rows[y], 0, static_cast<size_t>(img->output.row_bytes));

    // The thumbnail is rebuilt by the browser from the output; dropping it forces that.
    free_pixel_buffer(&img->own_display.thumbnail);
    // Renewed after the output is final, so that thumbnails made under the old number count as
    // stale.
    img->output_version = ++output_change_serial;
    // A zoom of 0, as init_image leaves it, means the view was never fitted, so it is fitted even
    // when refit is false.
    if (refit || img->own_view.zoom == 0.0)
        call_fit_image_display(img);

    call_free_display_transforms(img);
    call_notify_tool_windows();
    clear_all_display_caches();
    drop_all_color_transforms();
    call_relayout_browser();
    call_invalidate_output_pane();
    call_refresh_tool_windows(img);
}

// Returns true only when the state really changes. Top-level and pass-through images have a fixed
// state and are refused.
bool set_image_bypass(image *img, bool on)
{
    if (!img || img->bypass_state == bypass_pass_through || img->bypass_state == bypass_top_level)
        return false;
    if ((img->bypass_state == bypass_on) == on)
        return false;

    // Keep zoom and scroll when the newly shown image has the size of the old one.
    image *input = get_effective_parent(img);
    // The old image and view must be picked before bypass_state changes below, since
    // is_image_bypassed reads it.
    image *old_shown = is_image_bypassed(img) ? input : img;
    view_state *old_view = is_image_bypassed(img) ? &img->input_view : &img->own_view;
    img->bypass_state = on ? bypass_on : bypass_active;
    image *new_shown = on ? input : img;
    view_state *new_view = on ? &img->input_view : &img->own_view;
    display_state *new_display = on ? &img->input_display : &img->own_display;
    // Say both outputs are 800 x 600: zoom and centre carry over, and the picture does not jump.
    // If the input is 400 x 300, its view keeps its own earlier settings.
    if (old_shown && new_shown && old_shown->output.width == new_shown->output.width &&
        old_shown->output.height == new_shown->output.height)
        *new_view = *old_view;

    display_caches_dropped = true;
    call_free_display_transforms(new_shown);
    // Only the display about to be shown loses its bitmaps; they may date from before its pixels
    // last changed.
    free_pixel_buffer(&new_display->display_bitmap);
    free_pixel_buffer(&new_display->monitor_copy);
    call_invalidate_image_panes();
    return true;
}

void apply_input_change(HWND window, image *img, int i, bool show)
{
    if (!img)
        return;
    // A missing or unset input falls back to showing the image itself, selected by -1.
    if (i < 0 || i >= img->input_count || !img->inputs || !img->inputs[i])
    {
        select_image_input(img, -1);
        return;
    }
    select_image_input(img, show ? i : -1);
    send_if_window(window, layout_changed_message, 0, 0);
    call_refresh_display_pane(img, 1);
}

void refresh_input_display(image *img, int i)
{
    if (!img)
        return;
    display_state *d = &img->input_display;
    // Just the buffers derived for the pane are dropped; the input's own pixels belong to another
    // image and stay.
    free_pixel_buffer(&d->display_bitmap);
    free_pixel_buffer(&d->monitor_copy);
    free_pixel_buffer(&d->mask_overlay);
    (void)i;
    display_caches_dropped = true;
}

namespace
{

bool unsave_if_depends_on_current(image *img, void *)
{
    // The current image is tested separately so that its own saved path is cleared along with
    // those of its dependents.
    if (img == current_image || depends_on_image(img, current_image))
    {
        img->saved_as_pathname[0] = 0;
        img->changed_since_saved = 0;
    }
    // False keeps the walk going through the rest of the tree.
    return false;
}

} // namespace

void mark_dependents_unsaved()
{
    if (current_image)
        for_each_image(unsave_if_depends_on_current, nullptr);
}

// Callback for for_each_image that drops every input and mask source of img pointing at the image
// being deleted. The record's changed flag is set for lost inputs.
bool clear_references_to(image *img, void *record)
{
    delete_record *r = static_cast<delete_record *>(record);
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] == r->deleted)
        {
            img->inputs[i] = nullptr;
            r->changed = true;
            // Sent after the input is null, so a window that reads its inputs in reply no longer
            // finds the doomed image.
            send_if_window(img->window, input_removed_message, static_cast<WPARAM>(i), 0);
        }
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (!slot || slot->source_image != r->deleted)
            continue;
        slot->source_image = nullptr;
        slot->source_part = 0;
        slot->initial_level = 0;
        slot->source_description[0] = 0;
        if (slot->mask_window && IsWindow(slot->mask_window))
        {
            SendMessageW(slot->mask_window, discard_mask_message, 0, 0);
            // The handle is tested again because the discard message may already have closed the
            // window.
            send_if_window(slot->mask_window, WM_CLOSE, 0, 0);
        }
        slot->mask_window = nullptr;
    }
    return false;
}

// Deletes one image, letting its current child take its place unless it is top-level. True means
// only that a top-level image was missing from the root's list, in which case nothing has been
// changed.
bool delete_image(image *img, bool recompute)
{
    if (!img || img == image_root)
        return false;

    // Before anything is touched: a top-level image the list does not hold would leave the
    // tree inconsistent.
    bool top_level = img->parent == image_root;
    int top_position = -1;
    if (top_level)
    {
        for (int i = 0; i < image_root->child_count; i++)
            if (image_root->children[i] == img)
                top_position = i;
        if (top_position < 0)
        {
            report_error(u"Internal error: top level image missing from image tree");
            return true;
        }
    }

    // Children that would not take the image's place would be left outside the tree with a
    // freed parent: a top-level image's subtree, and the other branches of a splitter.
    image *keep = top_level ? nullptr : peek_current_child(img);
    // Runs backwards because each deletion shortens the list and shifts later entries down; the
    // slots still to be visited keep their numbers.
    for (int i = img->child_count - 1; i >= 0; i--)
        if (img->children[i] && img->children[i] != keep)
            delete_image_subtree(img->children[i]);

    // Announced while the image, its windows and its links are still whole.
    call_image_deleting(img);
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (slot && slot->mask_window)
        {
            send_if_window(slot->mask_window, WM_CLOSE, 0, 0);
            slot->mask_window = nullptr;
        }
    }
    if (img->window && IsWindow(img->window))
    {
        set_display_mode(img, 1);
        SendMessageW(img->window, close_without_restore_message, 0, 0);
    }
    img->window = nullptr;

    delete_record record = {img, false};
    // Must come before free_image, or other images would keep input and mask source pointers to
    // freed memory.
    for_each_image(clear_references_to, &record);
    if (record.changed && recompute)
        call_recompute_with_marks();

    // Picks the image to select next while the links still exist: the child taking over, else the
    // parent. For a top-level image it is the one before it, or the second when the first goes: of
    // three, deleting number 0 selects 1, and deleting 2 selects 1.
    image *next = current_child_checked(img);
    if (!next)
    {
        if (top_level)
        {
            if (top_position > 0)
                next = image_root->children[top_position - 1];
            else if (image_root->child_count > 1)
                next = image_root->children[1];
        }
        else
            next = img->parent;
    }
    // The selection moves away before the unlinking, so that it does not rest on an image about to
    // be freed.
    select_image(next);
    unlink_image(img);
    free_image(img);

    if (has_no_top_level_images())
    {
        // An empty tree numbers its images from 1 again.
        image_creation_counter = 1;
        call_forget_workspace();
    }
    return false;
}

void delete_image_subtree(image *img)
{
    if (!img || img == image_root)
        return;
    // The current branch goes first, then the others, and img last, when nothing is left below it.
    image *current = peek_current_child(img);
    if (current)
        delete_image_subtree(current);
    // Deleting a child changes the slots; take the first one left until none is.
    while (img->child_count > 0)
    {
        image *child = nullptr;
        for (int i = 0; i < img->child_count && !child; i++)
            child = img->children[i];
        // Only null slots remain; without this exit the loop would never end, since child_count no
        // longer falls.
        if (!child)
            break;
        delete_image_subtree(child);
    }
    // No recomputation here: results made between the steps of a larger deletion would soon be
    // thrown away.
    delete_image(img, false);
}

// Adds at the front, so the list runs in reverse order of the calls. The node refers to the image
// without owning it; null means no memory, with the list unchanged.
image_list_node *push_list_node(image_list_node **head, image *img)
{
    image_list_node *node = static_cast<image_list_node *>(std::malloc(sizeof(image_list_node)));
    if (!node)
        return nullptr;
    node->img = img;
    node->prev = nullptr;
    node->next = *head;
    if (*head)
        (*head)->prev = node;
    *head = node;
    return node;
}

void remove_list_node(image_list_node **head, image_list_node *node)
{
    if (!node)
        return;
    // A node without a predecessor is the first, so the head itself has to move. Only the node is
    // freed, not its image.
    if (node->prev)
        node->prev->next = node->next;
    else
        *head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    std::free(node);
}

void free_image_list(image_list_node **head)
{
    while (*head)
        remove_list_node(head, *head);
}

bool list_marked_dependents(image *img, void *list_head)
{
    // Mark 2 is downstream, so upstream and unrelated images stay off the list.
    if (img->dependency_mark == 2)
        push_list_node(static_cast<image_list_node **>(list_head), img);
    return false;
}

namespace
{

bool match_pointer(image *img, void *context)
{
    return img == context;
}

bool is_in_tree(const image *img)
{
    // Compares addresses without reading through img, so it can be asked about an image that has
    // already been freed.
    return for_each_image(match_pointer, const_cast<image *>(img));
}

// Deletes the listed images leaves first: each pass removes those without children left.
void delete_list_leaves_first(image_list_node **list)
{
    while (*list)
    {
        bool progress = false;
        for (image_list_node *node = *list; node;)
        {
            // Fetched first, since the node may be freed below. Deleting a childless image removes
            // no other one, so the remaining nodes stay valid during the pass.
            image_list_node *next = node->next;
            if (count_children(node->img) == 0)
            {
                delete_image(node->img, false);
                remove_list_node(list, node);
                progress = true;
            }
            node = next;
        }
        if (!progress)
        {
            // Children outside the list would keep a node forever: delete what is left with
            // everything below it, skipping nodes that went with an earlier subtree.
            while (*list)
            {
                image *img = (*list)->img;
                // The node goes before the subtree does; the pointer saved in img is then checked
                // against the tree, since an earlier subtree may have contained it.
                remove_list_node(list, *list);
                if (is_in_tree(img))
                    delete_image_subtree(img);
            }
        }
    }
}

void select_first_top_level_image()
{
    image *first = nullptr;
    for (int i = 0; image_root && i < image_root->child_count && !first; i++)
        first = image_root->children[i];
    select_image(first);
}

} // namespace

bool close_image_and_dependents(image *img)
{
    if (!img || img == image_root)
        return false;
    // Read now, because img is freed by the time the answer is needed.
    bool top_level = is_top_level_image(img);
    // The marks are made relative to the current image, so img must be selected before they are
    // computed.
    select_image(img);
    mark_dependencies_of_current();
    image_list_node *list = nullptr;
    for_each_image(list_marked_dependents, &list);
    delete_list_leaves_first(&list);
    // The dependents are gone by now, so the image itself can go last.
    bool result = delete_image(img, false);
    if (top_level)
        select_first_top_level_image();
    return result;
}

// True means the user cancelled or the saving failed, and the images are still open. Answering No
// closes without saving.
bool close_all_images(bool ask)
{
    if (ask)
    {
        int answer = show_message_box(frame_window, u"Save current workspace before closing all images?", u"Confirm",
                                      MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return true;
        if (answer == IDYES)
        {
            // A cancelled dialog or a failed save keeps every image: the caller must not go
            // on as if the workspace were closed.
            workspace_choice chosen = call_choose_workspace_script(1);
            if (chosen == workspace_choice::cancelled)
                return true;
            if (chosen == workspace_choice::chosen && call_save_workspace_script(nullptr))
                return true;
        }
    }
    while (image_root && !has_no_top_level_images())
    {
        image *top = nullptr;
        for (int i = 0; i < image_root->child_count && !top; i++)
            top = image_root->children[i];
        // The loop condition guarantees a non-null top-level image, so top is set here, and the
        // search starts afresh because deletion shifts the slots.
        delete_image_subtree(top);
    }
    call_forget_workspace();
    image_creation_counter = 1;
    select_image(nullptr);
    if (has_no_top_level_images())
        call_close_image_info();
    return false;
}
