// Copying the selected images of one line of descent, and Clone Branch.
#include <vector>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "image/busy_indicator.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_selection.h"
#include "image/tree_walk.h"

namespace
{

bool collect_selected(image *img, void *context)
{
    if (img->selected)
        static_cast<std::vector<image *> *>(context)->push_back(img);
    return false;
}

// A mark of 2 is what mark_downstream gives to images that depend on its starting image, so this
// tells whether img reads from one of those.
bool uses_marked_image(const image *img)
{
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] && img->inputs[i]->dependency_mark == 2)
            return true;
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (slot && slot->source_image && slot->source_image->dependency_mark == 2)
            return true;
    }
    return false;
}

} // namespace

// Copies one node below destination and returns it, or nullptr on failure. Whatever hung there
// stays in the tree: below a plain copy as its child, or beside the copied branches of a splitter
// in an extra branch.
image *copy_selected_image_node(image *img, image *destination)
{
    // Saved now because the splitter case overwrites this slot.
    image *q = destination->child_count > 0 ? destination->children[0] : nullptr;
    if (img->kind == image_kind_splitter)
    {
        image *splitter;
        if (create_splitter_node(&splitter, img->caption))
            return nullptr;
        splitter->parent = destination;
        destination->children[0] = splitter;
        if (destination->child_count <= 0)
        {
            destination->child_count = 1;
            destination->current_branch = 0;
        }
        for (int n = 0; n < img->child_count; n++)
        {
            image *from = img->children[n];
            if (!from || !from->selected)
                continue;
            image *branch;
            if (create_side_branch_node(&branch, from->caption))
                break;
            branch->parent = splitter;
            // Selected branches are packed without gaps, unlike in copy_image_node. With branches
            // 0 and 2 of three selected, they land in slots 0 and 1, and the extra branch for the
            // old chain goes to slot 2.
            splitter->children[splitter->child_count++] = branch;
        }
        if (q)
        {
            image *branch;
            if (!create_side_branch_node(&branch, u"Branch"))
            {
                branch->parent = splitter;
                branch->children[0] = q;
                branch->child_count = 1;
                branch->current_branch = 0;
                q->parent = branch;
                splitter->children[splitter->child_count++] = branch;
            }
        }
        splitter->current_branch = splitter->child_count > 0 ? 0 : -1;
        return splitter;
    }

    // Inserted after the destination, the copy takes over Q as its only child.
    image *copy;
    if (insert_image_after(&copy, destination, img->same_size, img->size_specific, img->mask_count, img->input_count,
                           img->bypass_state, img->caption))
        return nullptr;
    copy_image_members(img, copy);
    return copy;
}

// Copies the selected images from first downwards. The result is the new top level image and is
// set only when destination is null; with a destination it is nullptr even on success, so it
// cannot serve as an error sign there.
image *copy_selected_chain(image *first, image *destination)
{
    image *img = first;
    image *d = destination;
    image *made = nullptr;
    if (!d)
    {
        // Without a destination the first image is copied whether selected or not, as the rest
        // needs something to hang from.
        if (!img || copy_image(img, nullptr, false, &d))
            return nullptr;
        made = d;
        img = img->child_count > 0 ? img->children[0] : nullptr;
    }
    // d moves on only when a copy is made, so images that are not selected are left out and the
    // chain closes over them: with A and C selected but not B between them, the copy of C hangs
    // directly below the copy of A.
    while (img && d)
    {
        if (img->selected)
        {
            image *copy = copy_selected_image_node(img, d);
            if (!copy)
                break;
            d = copy;
            if (img->kind == image_kind_splitter)
            {
                // k numbers the selected branches only, matching the packed slots that
                // copy_selected_image_node filled. It advances even for a branch with no chain, or
                // later branches would be copied into the wrong slot.
                int k = 0;
                for (int n = 0; n < img->child_count; n++)
                {
                    image *branch = img->children[n];
                    if (!branch || !branch->selected)
                        continue;
                    image *first_below = branch->child_count > 0 ? branch->children[0] : nullptr;
                    if (first_below && k < d->child_count)
                        copy_selected_chain(first_below, d->children[k]);
                    k++;
                }
                break;
            }
        }
        img = img->child_count > 0 ? img->children[0] : nullptr;
    }
    return made;
}

namespace
{

// Selects every splitter and side branch between a selected image and the topmost one.
void select_containers_between(image *top)
{
    // These nodes need the mark because copy_selected_chain enters a branch only if both the
    // splitter and the branch are selected. For top itself the inner loop starts at null, so
    // nothing above it gets selected.
    std::vector<image *> selected;
    for_each_image(collect_selected, &selected);
    for (image *img : selected)
        for (image *p = img == top ? nullptr : img->parent; p && p != top && p != image_root; p = p->parent)
            if (p->kind == image_kind_splitter || p->kind == image_kind_side_branch)
                p->selected = 1;
}

} // namespace

// True means the copy was refused. False covers a finished copy, an empty selection and a
// cancelled question alike, so callers cannot tell these apart by the result.
bool copy_selected_images(bool ask)
{
    image *t = current_image;
    selection_counts counts;
    count_selected_images(&counts);
    if (counts.selected == 0)
    {
        report_error(u"No selected transformations");
        return false;
    }
    if (!check_same_branch())
    {
        report_error(u"All selected transformations must be on the same branch.");
        clear_image_selection();
        return true;
    }
    select_containers_between(counts.head);
    // Counted again because the splitters and branches just added belong to the selection; the
    // number in the question below includes them.
    count_selected_images(&counts);
    image *r = counts.head;
    bool r_top = r->parent == image_root;

    if (t && t->kind == image_kind_splitter && r->kind != image_kind_side_branch)
    {
        report_error(u"Only a side branch can be copied to a splitter.");
        return true;
    }
    if (r->kind == image_kind_side_branch && !(t && t->kind == image_kind_splitter))
    {
        report_error(u"A side branch can only be copied to a splitter.");
        return true;
    }
    if (r->kind == image_kind_side_branch)
    {
        report_error(u"Copying a side branch to a splitter not implemented yet.");
        return true;
    }
    if (!t && !r_top)
    {
        report_error(u"No destination selected for copy.");
        return true;
    }
    // Copies are placed between the current image and its children, so everything below will
    // depend on them. If the current image A has the child B and a selected image takes B as an
    // input, its copy would need B while B needs the copy. A copy to the top level has no existing
    // images below it and skips this test.
    if (!r_top)
    {
        mark_dependencies_of_current();
        std::vector<image *> selected;
        for_each_image(collect_selected, &selected);
        for (image *img : selected)
            if (uses_marked_image(img))
            {
                report_error(u"Copy would create circular references.");
                return true;
            }
    }
    call_relayout_browser();

    image *made = nullptr;
    if (r_top)
    {
        if (ask && show_message_box(frame_window,
                                    u"Top level transformations must be copied to a new branch.\n\nCopy to new branch?",
                                    u"Confirm", MB_OKCANCEL) == IDCANCEL)
            return false;
        call_autosave_workspace();
        made = copy_selected_chain(r, nullptr);
    }
    else
    {
        if (ask)
        {
            char16_t question[200];
            if (counts.selected == 1)
                format_text(question, u"Copy selected transformation?");
            else
                format_text(question, u"Copy %d selected transformations?", counts.selected);
            if (show_message_box(frame_window, question, u"Confirm", MB_OKCANCEL) == IDCANCEL)
                return false;
        }
        call_autosave_workspace();
        copy_selected_chain(r, t);
    }

    // A splitter copied with just one selected branch is reduced to that branch's chain here, but
    // the walk covers the whole tree, not only the new copies. Collapsing also changes the current
    // image, which is why t is selected again.
    collapse_single_branch_splitters();
    select_image(t);
    busy_count++;
    update_busy_indicator();
    // The rerun starts at the new top level image or else at the first copy below the destination.
    image *start = made ? made : peek_current_child(t);
    if (start)
        call_rerun_or_recompute_with_redraw(start->parent, start, true);
    // Re-running shows each image it computes; the destination stays the current image.
    select_image(t);
    busy_count--;
    update_busy_indicator();
    return false;
}

// Clones x and everything below it by selecting them and running copy_selected_images without a
// question. A side branch stands for the first image of its chain, and an empty one is refused.
bool copy_to_new_branch(image *x)
{
    if (!x || x->kind == image_kind_splitter)
        return true;
    if (x->kind == image_kind_side_branch)
    {
        x = x->child_count > 0 ? x->children[0] : nullptr;
        if (!x)
            return true;
    }
    // add_side_branch selects the empty branch it made, and that selection is the destination for
    // the copy. If x already sits directly in a side branch, its splitter gains a branch;
    // otherwise a new splitter goes between x and its parent. A top level x needs neither, as its
    // copy becomes another top level image.
    if (x->parent != image_root)
    {
        image *parent = x->parent;
        if (parent->kind == image_kind_side_branch)
        {
            select_image(parent->parent);
            if (add_side_branch(parent->parent))
                return true;
        }
        else if (add_side_branch(parent))
            return true;
    }
    // An earlier selection would otherwise be copied along with x.
    clear_image_selection();
    x->selected = 1;
    int one = 1;
    for (int i = 0; i < x->child_count; i++)
        for_each_image_below(
            x->children[i],
            [](image *img, void *value)
            {
                img->selected = *static_cast<int *>(value);
                return false;
            },
            &one);
    copy_selected_images(false);
    clear_image_selection();
    call_relayout_browser();
    update_busy_indicator();
    return false;
}
