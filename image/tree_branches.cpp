/*
 * Builds, copies and collapses the forks of the image tree. A splitter holds side branch nodes as
 * its children, and each side branch carries its own chain through children[0]. The node creators
 * return unlinked records, so their callers set parent, slot, child_count and current_branch
 * themselves and have to keep these four in step. Creating and copying functions that return bool
 * report failure as true; those that return a node report it as nullptr. Before a collapsed node
 * is freed, forget_image_references clears the inputs, mask sources and current image that still
 * point to it.
 */
#include "image/tree_branches.h"

#include <cstdlib>
#include <vector>

#include "foundation/format_text.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

// Null is accepted and counts as no splitter, so callers can test a pointer that may be unset.
bool is_splitter(const image *img)
{
    return img && img->kind == image_kind_splitter;
}

bool is_side_branch(const image *img)
{
    return img && img->kind == image_kind_side_branch;
}

bool create_splitter_node(image **result, const char16_t *caption)
{
    if (create_image(result, 1, 0, 0, 0, bypass_pass_through, caption))
        return true;
    (*result)->kind = image_kind_splitter;
    return false;
}

bool create_side_branch_node(image **result, const char16_t *caption)
{
    if (create_image(result, 1, 0, 0, 0, bypass_pass_through, caption))
        return true;
    (*result)->kind = image_kind_side_branch;
    return false;
}

namespace
{

// Appends at index child_count: a splitter with 2 branches gets "Branch 3" in children[2], makes 2
// the current branch and ends with a count of 3.
bool add_branch_to_splitter(image *splitter)
{
    // Tested before anything is created, so a full splitter is left as it was.
    if (splitter->child_count >= max_image_children)
    {
        report_error(u"Splitter full -- no room for more side branches");
        return true;
    }
    char16_t caption[32];
    format_text(caption, u"Branch %d", splitter->child_count + 1);
    image *branch;
    if (create_side_branch_node(&branch, caption))
        return true;
    branch->parent = splitter;
    splitter->children[splitter->child_count] = branch;
    // Has to come before the increment, while child_count is still the index of the new branch.
    splitter->current_branch = splitter->child_count;
    splitter->child_count++;
    select_image(branch);
    call_relayout_browser();
    return false;
}

} // namespace

// A splitter just gets one more branch. Below any other image a new splitter is inserted, and the
// chain that hung there moves under the first of its two branches.
bool add_side_branch(image *img)
{
    if (!img)
        return true;
    if (img->kind == image_kind_splitter)
        return add_branch_to_splitter(img);

    // Read before the insertion, because afterwards the splitter stands directly below img and the
    // old child could no longer be found this way.
    image *head = peek_current_child(img);
    image *splitter;
    if (insert_image_after(&splitter, img, 1, 0, 0, 0, bypass_pass_through, u"Splitter"))
        return true;
    // Both start as null because a failure of the first creation skips the second, and the cleanup
    // then still passes a defined value to free_image for each.
    image *branch1 = nullptr;
    image *branch2 = nullptr;
    if (create_side_branch_node(&branch1, u"Branch 1") || create_side_branch_node(&branch2, u"Branch 2"))
    {
        free_image(branch1);
        splice_out_image(splitter);
        free_image(splitter);
        return true;
    }
    // The kind changes only once both branches exist; until then the node is a plain pass-through
    // image, and that is what the failure path splices out and frees.
    splitter->kind = image_kind_splitter;
    splitter->children[0] = branch1;
    splitter->children[1] = branch2;
    splitter->child_count = 2;
    splitter->current_branch = 0;
    branch1->parent = splitter;
    branch2->parent = splitter;
    // children[0] of the splitter now holds branch1, so the old chain has to be linked below
    // branch1 to stay in the tree.
    if (head)
    {
        branch1->children[0] = head;
        branch1->child_count = 1;
        branch1->current_branch = 0;
        head->parent = branch1;
    }
    select_image(head ? branch2 : branch1);
    call_relayout_browser();
    return false;
}

namespace
{

bool clear_references_silently(image *img, void *context)
{
    image *gone = static_cast<image *>(context);
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] == gone)
            img->inputs[i] = nullptr;
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (slot && slot->source_image == gone)
        {
            // source_part and initial_level are reset together with the source they go with;
            // clearing the base image below leaves base_input_index alone.
            slot->source_image = nullptr;
            slot->source_part = 0;
            slot->initial_level = 0;
        }
        if (slot && slot->base_image == gone)
            slot->base_image = nullptr;
    }
    return false;
}

} // namespace

// The deletion notice goes out first, while the references are still in place; the walk then
// clears them. The current image may end up null, so a caller that wants another one has to set it
// afterwards, as collapse_splitter does.
void forget_image_references(image *img)
{
    if (!img)
        return;
    call_image_deleting(img);
    for_each_image(clear_references_silently, img);
    if (current_image == img)
        current_image = nullptr;
}

// Acts on the number of branches left: none deletes the splitter, one puts the branch's chain in
// the splitter's place, and two or more change nothing.
void collapse_splitter(image *img)
{
    if (!is_splitter(img))
        return;
    if (count_children(img) == 0)
    {
        delete_image(img, false);
        return;
    }
    if (count_children(img) != 1)
        return;
    // Slots can be empty, so the one remaining branch need not be children[0]; the scan stops at
    // the first slot in use.
    image *branch = nullptr;
    for (int i = 0; i < img->child_count && !branch; i++)
        branch = img->children[i];
    if (!is_side_branch(branch))
        return;
    image *parent = img->parent;
    int p = get_child_index(img);
    if (!parent || p < 0)
        return;
    image *head = branch->child_count > 0 ? branch->children[0] : nullptr;
    // The chain takes over the splitter's slot in the parent, so the parent's child_count and
    // current_branch remain right.
    if (head)
    {
        parent->children[p] = head;
        head->parent = parent;
    }
    else
    {
        // With no chain to put there, the slot is closed. For a parent with 3 children, p = 0
        // moves two children down and leaves current_branch 0; p = 2 moves none and leaves
        // current_branch 1, the new last child. The count drops to 2 in both cases.
        for (int k = p; k + 1 < parent->child_count; k++)
            parent->children[k] = parent->children[k + 1];
        parent->child_count--;
        parent->children[parent->child_count] = nullptr;
        if (parent->child_count == 0)
            parent->current_branch = -1;
        else
            parent->current_branch = p < parent->child_count ? p : p - 1;
    }
    // By now the parent no longer links to either node. Both are cleared from all references
    // before the first one is freed.
    forget_image_references(branch);
    forget_image_references(img);
    free_image(branch);
    free_image(img);
    current_image = parent == image_root ? nullptr : parent;
    // Tool windows that keep image histories (the dependency window's back stack) drop them on
    // this notice, so nothing refers to the freed nodes.
    call_notify_tool_windows();
    call_relayout_browser();
}

// A failed step does not stop the copying: the results are gathered with |=, so the remaining
// members are still tried and true means at least one failed. The copy must already have its
// inputs and masks allocated, since both loops stop at the smaller of the two counts. The output
// pixels are not copied here.
bool copy_image_members(const image *source, image *copy)
{
    bool failed = false;
    copy->kind = source->kind;
    char16_t file_open[600];
    if (call_format_file_open_without_files(source, file_open))
        failed |= replace_text(&copy->command_line, file_open);
    else
        failed |= replace_text(&copy->command_line, source->command_line);
    for (int i = 0; i < source->input_count && i < copy->input_count; i++)
    {
        // Only the pointer is copied, so the copy reads from the same input images as its source.
        copy->inputs[i] = source->inputs[i];
        if (source->input_captions)
            failed |= set_input_caption(copy, i, source->input_captions[i]);
    }
    copy->current_mask = source->current_mask;
    for (int n = 0; n < source->mask_count && n < copy->mask_count; n++)
    {
        mask_slot *from = get_mask_slot(source, n);
        mask_slot *to = get_mask_slot(copy, n);
        if (!from || !to)
            continue;
        to->slot_number = n;
        // Owner and base point to the copy itself; taking them from the source would tie the new
        // mask to the old image.
        to->owning_image = copy;
        to->base_image = copy;
        to->base_input_index = from->base_input_index;
        to->source_image = from->source_image;
        to->source_part = from->source_part;
        to->initial_level = from->initial_level;
        failed |= replace_text(&to->mask_settings_text, from->mask_settings_text);
        if (from->mask_pixels.type)
            failed |= copy_pixel_buffer(&from->mask_pixels, &to->mask_pixels);
        if (from->mask_thumbnail.type)
        {
            note_mask_thumbnail(to);
            failed |= copy_pixel_buffer(&from->mask_thumbnail, &to->mask_thumbnail);
        }
    }
    return failed;
}

// A splitter is copied with empty branches only, and it overwrites children[0] of the parent, so
// the caller must not still need a chain linked there. Any other image becomes a top level one if
// the source is top level or no parent is given, and is otherwise inserted after the parent.
image *copy_image_node(image *source, image *parent)
{
    if (!source)
        return nullptr;
    if (source->kind == image_kind_splitter)
    {
        if (!parent)
            return nullptr;
        image *splitter;
        if (create_splitter_node(&splitter, source->caption))
            return nullptr;
        splitter->parent = parent;
        if (parent->child_count <= 0)
        {
            parent->child_count = 1;
            parent->current_branch = 0;
        }
        parent->children[0] = splitter;
        // Branches keep their slot numbers, so copy_image_chain can pair source and copy by index.
        // A source with slots 0 and 2 in use gives a copy with the same slots filled and
        // child_count 3.
        for (int n = 0; n < source->child_count; n++)
        {
            image *from = source->children[n];
            if (!from)
                continue;
            image *branch;
            if (create_side_branch_node(&branch, from->caption))
                break;
            branch->parent = splitter;
            splitter->children[n] = branch;
            if (n + 1 > splitter->child_count)
                splitter->child_count = n + 1;
        }
        splitter->current_branch = splitter->child_count > 0 ? source->current_branch : -1;
        return splitter;
    }

    image *copy;
    bool failed;
    if (source->parent == image_root || !parent)
        failed = create_top_level_image(&copy, source->same_size, source->size_specific, source->mask_count,
                                        source->input_count, source->initial_bypass_state, source->caption);
    else
        failed = insert_image_after(&copy, parent, source->same_size, source->size_specific, source->mask_count,
                                    source->input_count, source->initial_bypass_state, source->caption);
    if (failed)
        return nullptr;
    copy_image_members(source, copy);
    // The caller links the children.
    for (int i = 0; i < copy->child_count; i++)
        copy->children[i] = nullptr;
    // The count stands for children that are yet to be linked; copy_image, which links at most
    // one, sets it again.
    copy->child_count = source->child_count;
    copy->current_branch = source->current_branch;
    return copy;
}

bool copy_image(image *source, image *after, bool recompute, image **place)
{
    if (!source)
        return true;
    if (source->kind == image_kind_splitter || source->kind == image_kind_side_branch)
    {
        report_error(u"Cannot copy splitters or branches");
        return true;
    }
    image *next = after ? peek_current_child(after) : nullptr;
    image *copy = copy_image_node(source, after);
    if (!copy)
    {
        report_error(u"Error copying image");
        return true;
    }
    // The source's children do not come along. The count and current branch taken from the source
    // are replaced by 1 and 0 if the old child of after is relinked here, else by 0 and -1.
    for (int i = 0; i < max_image_children; i++)
        copy->children[i] = nullptr;
    if (next)
    {
        copy->children[0] = next;
        copy->child_count = 1;
        copy->current_branch = 0;
        next->parent = copy;
    }
    else
    {
        copy->child_count = 0;
        copy->current_branch = -1;
    }

    // The copy shares the source's inputs, so its new place can close a loop. If the source takes
    // B as an input and the copy lands above B, each waits for the other. The copy is then deleted
    // again and the former current image reselected.
    if (mark_unordered_images())
    {
        image *remembered = current_image;
        delete_image(copy, false);
        report_error(u"Circular reference created");
        if (after)
            call_rerun_or_recompute(after->parent, after);
        select_image(remembered);
        return true;
    }
    if (recompute)
        call_rerun_or_recompute(copy->parent, copy);
    if (place)
        *place = copy;
    if (recompute)
        call_relayout_frame();
    return false;
}

// Copies what lies below source, not source itself, each copy becoming the parent of the next. A
// splitter ends the loop, because everything beneath it belongs to its branches, which are handled
// by recursion. A failed copy ends the chain early and keeps what was made.
void copy_image_chain(image *source, image *destination)
{
    image *from = source && source->child_count > 0 ? source->children[0] : nullptr;
    image *to = destination;
    while (from && to)
    {
        image *copy = copy_image_node(from, to);
        if (!copy)
            return;
        if (from->kind == image_kind_splitter)
        {
            for (int n = 0; n < from->child_count; n++)
                if (from->children[n] && copy->children[n])
                    copy_image_chain(from->children[n], copy->children[n]);
            return;
        }
        from = from->child_count > 0 ? from->children[0] : nullptr;
        to = copy;
    }
}

namespace
{

bool collect_single_branch_splitter(image *img, void *context)
{
    if (is_splitter(img) && count_children(img) == 1)
        static_cast<std::vector<image *> *>(context)->push_back(img);
    return false;
}

} // namespace

// The splitters are collected first because collapsing relinks and frees nodes, which must not
// happen during the walk.
void collapse_single_branch_splitters()
{
    std::vector<image *> splitters;
    for_each_image(collect_single_branch_splitter, &splitters);
    // Deepest first, so that collapsing one never frees another still listed.
    for (auto it = splitters.rbegin(); it != splitters.rend(); ++it)
        collapse_splitter(*it);
}
