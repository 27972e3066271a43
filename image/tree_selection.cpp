/*
 * Reads and sets the selected flag of the images in the tree, and runs bypassing, closing and
 * snipping on those that are selected. Most functions first gather the images into a vector in
 * walk order and loop over that, so the loop body can start other walks or change the tree.
 * Closing depends on order: dependency marks are set while the links still exist, questions are
 * asked, images are deleted, and the marks left on the remaining images then steer the recompute.
 * Those marks are shared state, and several checks here overwrite them.
 */
#include "image/tree_selection.h"

#include <vector>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

// Strict: an image is not above itself. Climbs from b, so the cost is the depth of b and not the
// size of the tree.
bool is_above(const image *a, const image *b)
{
    if (!a || !b)
        return false;
    for (const image *p = b->parent; p; p = p->parent)
        if (p == a)
            return true;
    return false;
}

namespace
{

// Visitor for the tree walks; returning false lets the walk go on to the next image.
bool collect_all(image *img, void *context)
{
    static_cast<std::vector<image *> *>(context)->push_back(img);
    return false;
}

// The vector is a copy of the pointers at this moment. After a deletion it can hold pointers to
// freed images, so gather again or stop using it.
std::vector<image *> images_in_walk_order()
{
    std::vector<image *> all;
    for_each_image(collect_all, &all);
    return all;
}

} // namespace

void count_selected_images(selection_counts *c)
{
    *c = {};
    for (image *img : images_in_walk_order())
    {
        c->images++;
        if (!img->selected)
            continue;
        c->selected++;
        if (img->parent == image_root)
            c->top_level++;
        if (img->kind == image_kind_splitter)
            c->splitters++;
        if (img->kind == image_kind_side_branch)
            c->side_branches++;
        // The first selected image starts as head and gives way to one above it, so on a single
        // branch head ends as the topmost. A selected top-level image replaces it in any case, so
        // of several the last one walked stays. With nothing selected head is null.
        if (!c->head || img->parent == image_root || is_above(img, c->head))
            c->head = img;
    }
}

int count_selected()
{
    selection_counts c;
    count_selected_images(&c);
    return c.selected;
}

// Keeps the topmost selected image so far and requires each further one to be above or below it.
// When a higher image takes over as top, those already accepted under the old top are below the
// new one too. No selection, or a single image, gives true.
bool check_same_branch()
{
    image *top = nullptr;
    for (image *img : images_in_walk_order())
    {
        if (!img->selected)
            continue;
        if (!top || is_above(img, top))
            top = img;
        else if (img != top && !is_above(top, img))
            return false;
    }
    return true;
}

namespace
{

bool set_selected(image *img, void *context)
{
    img->selected = *static_cast<int *>(context);
    return false;
}

} // namespace

void clear_image_selection()
{
    int value = 0;
    for_each_image(set_selected, &value);
}

void toggle_select_all()
{
    // Any existing selection is cleared first: with 3 of 10 selected the call clears all, and the
    // next call selects all.
    int value = count_selected() == 0 ? 1 : 0;
    for_each_image(set_selected, &value);
}

void toggle_image_selected(image *img)
{
    if (img && img != image_root)
        img->selected = !img->selected;
}

void toggle_selection_with_descendants(image *img)
{
    if (!img || img == image_root)
        return;
    img->selected = !img->selected;
    // Descendants take the image's new state instead of flipping their own, so a mixed group
    // becomes uniform.
    int value = img->selected;
    for (int i = 0; i < img->child_count; i++)
        for_each_image_below(img->children[i], set_selected, &value);
}

namespace
{

// Mark 1 picks the images upstream of the current image and 2 those downstream. They take the
// current image's new state. The marks are computed afresh and stay set afterwards.
void toggle_selection_by_mark(int mark)
{
    image *img = current_image;
    if (!img)
        return;
    img->selected = !img->selected;
    mark_dependencies_of_current();
    for (image *other : images_in_walk_order())
        if (other->dependency_mark == mark)
            other->selected = img->selected;
}

} // namespace

void toggle_selection_downstream()
{
    toggle_selection_by_mark(2);
}

void toggle_selection_upstream()
{
    toggle_selection_by_mark(1);
}

// Both ends must lie on one line of ancestors. The old selection is cleared even when a and b are
// equal, null or unrelated, and then nothing is selected.
void select_image_range(image *a, image *b)
{
    clear_image_selection();
    if (!a || !b || a == b)
        return;
    image *top = is_above(a, b) ? a : is_above(b, a) ? b : nullptr;
    if (!top)
        return;
    image *bottom = top == a ? b : a;
    // Climbing by parent links finds the one path between the two, including any splitters and
    // side branches on it.
    for (image *img = bottom; img && img != top; img = img->parent)
        img->selected = 1;
    top->selected = 1;
}

// Wraps round: with B and D selected among A, B, C, D, the call gives D for B and B for D. It
// returns img itself when that is the only selected image, the first selected one when img is not
// in the tree, and null when none is selected.
image *find_next_selected_image(image *img)
{
    std::vector<image *> all = images_in_walk_order();
    image *first = nullptr;
    bool after = false;
    for (image *other : all)
    {
        if (after && other->selected)
            return other;
        if (!first && other->selected)
            first = other;
        // Set after the tests, so that img is not returned as its own successor before the wrap.
        if (other == img)
            after = true;
    }
    return first;
}

// Mirror of find_next_selected_image: walks backwards and wraps to the last selected image.
image *find_previous_selected_image(image *img)
{
    std::vector<image *> all = images_in_walk_order();
    image *last = nullptr;
    bool before = false;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
    {
        if (before && (*it)->selected)
            return *it;
        if (!last && (*it)->selected)
            last = *it;
        if (*it == img)
            before = true;
    }
    return last;
}

// Images in a state other than these two add to neither count.
void count_selected_bypass_states(int *can_bypass, int *bypassed)
{
    *can_bypass = *bypassed = 0;
    for (image *img : images_in_walk_order())
        if (img->selected)
        {
            if (img->bypass_state == bypass_active)
                (*can_bypass)++;
            else if (img->bypass_state == bypass_on)
                (*bypassed)++;
        }
}

// Flips the state and tells an open window, but starts no recompute; set_bypass_of_selected does
// that for its whole group.
void toggle_image_bypass(image *img)
{
    if (!img)
        return;
    set_image_bypass(img, !is_image_bypassed(img));
    if (img->window && IsWindow(img->window))
        SendMessageW(img->window, input_changed_message, 0, 0);
}

bool set_bypass_of_selected(int flag)
{
    // Picks only images in the opposite state, so that the toggle takes the whole group to the
    // same side. A nonzero flag bypasses, zero ends the bypass.
    int from = flag ? bypass_active : bypass_on;
    std::vector<image *> changed;
    for (image *img : images_in_walk_order())
        if (img->selected && img->bypass_state == from)
            changed.push_back(img);
    if (changed.empty())
        return false;
    for (image *img : changed)
        toggle_image_bypass(img);
    // One run after all the toggles, so no image is recomputed from a half-changed group.
    call_recompute_downstream_of_images(changed.data(), static_cast<int>(changed.size()));
    call_relayout_frame();
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
    return false;
}

namespace
{

// Takes the first child of the root that is not null; with an empty tree null is passed on to
// select_image.
void select_first_image_after_close()
{
    image *first = nullptr;
    for (int i = 0; image_root && i < image_root->child_count && !first; i++)
        first = image_root->children[i];
    select_image(first);
}

} // namespace

// Deletes from the leaves upwards and x last. For x > A > B the first pass skips A, which still
// has a child, and deletes B; the second pass deletes A.
void close_image_and_descendants(image *x)
{
    if (!x || x == image_root)
        return;
    // Read now, because x is gone by the time the answer is needed.
    bool top_level = x->parent == image_root;
    image_list_node *list = nullptr;
    std::vector<image *> below;
    for (int i = 0; i < x->child_count; i++)
        for_each_image_below(x->children[i], collect_all, &below);
    // Pushed at the front, so walk the vector backwards to keep walk order in the list.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        push_list_node(&list, *it);
    while (list)
    {
        bool progress = false;
        for (image_list_node *node = list; node;)
        {
            // Taken before the node can be removed from the list.
            image_list_node *next = node->next;
            if (count_children(node->img) == 0)
            {
                delete_image(node->img, false);
                remove_list_node(&list, node);
                progress = true;
            }
            node = next;
        }
        // A pass without any deletion would repeat for ever, so the remaining list is given up.
        if (!progress)
            free_image_list(&list);
    }
    delete_image(x, false);
    if (top_level)
        select_first_image_after_close();
}

namespace
{

// Counts inputs and mask sources of images marked 2, not the parent link.
bool used_by_marked(const image *img)
{
    for (image *other : images_in_walk_order())
    {
        if (other == img || other->dependency_mark != 2)
            continue;
        for (int i = 0; i < other->input_count; i++)
            if (other->inputs && other->inputs[i] == img)
                return true;
        for (int n = 0; n < other->mask_count; n++)
        {
            mask_slot *slot = get_mask_slot(other, n);
            if (slot && slot->source_image == img)
                return true;
        }
    }
    return false;
}

} // namespace

// Replaces the marks of the whole tree with those of img; a caller that still needs the old ones
// has to save them first.
int is_used_by_marked(image *img)
{
    mark_dependencies(img);
    return used_by_marked(img) ? 1 : 0;
}

namespace
{

// Images whose closing takes everything below them along.
bool is_container(const image *img)
{
    return img->parent == image_root || img->kind == image_kind_splitter || img->kind == image_kind_side_branch;
}

void end_close_operation()
{
    clear_image_selection();
    call_relayout_browser();
}

bool ask_ok(const char16_t *text, const char16_t *caption)
{
    return show_message_box(frame_window, text, caption, MB_OKCANCEL) != IDCANCEL;
}

// Handles a selection of exactly one image. Declining the warning returns before
// end_close_operation, so the selection then stays.
bool close_single_selected(image *p)
{
    bool warned = false;
    if (is_used_by_marked(p))
    {
        if (!ask_ok(u"Closing this transformation will invalidate one or more inputs or masks in other "
                    u"transformations.",
                    u"Warning"))
            return false;
        warned = true;
    }
    // The check above left its own marks. Those for the later recompute are set here, while p
    // still exists and its links can be followed.
    clear_dependency_marks();
    mark_downstream(p);
    const char16_t *question;
    bool top_level = p->parent == image_root;
    bool has_children = count_children(p) > 0;
    if (top_level && !has_children)
        question = u"Close selected transformations?";
    else if (top_level)
        question = u"Closing a top level transformation closes all the transformations below it.";
    else if (p->kind == image_kind_splitter)
        question = u"Closing a splitter closes all the transformations below it.";
    else if (p->kind == image_kind_side_branch)
        question = u"Closing a side branch closes all the transformations below it.";
    else
        question = u"Close selected transformation?";
    if (ask_ok(question, u"Confirm"))
    {
        // Runs before the deletion, while the tree still holds the images about to go.
        call_autosave_workspace();
        bool plain = !top_level && p->kind == image_kind_image;
        // Both flags are read before p is freed.
        bool bypassed = plain && p->bypass_state == bypass_on;
        if ((top_level && !has_children) || plain)
            delete_image(p, false);
        else
            close_image_and_descendants(p);
        collapse_single_branch_splitters();
        // Removing a bypassed plain image leaves the results below it as they were, so the
        // recompute is skipped unless another image lost an input or mask.
        if (!bypassed || warned)
            call_recompute_marked_downstream();
    }
    end_close_operation();
    return false;
}

// Dependency marks of every image, so that a check that marks afresh can put them back.
std::vector<int32_t> save_marks(const std::vector<image *> &all)
{
    std::vector<int32_t> marks;
    for (image *img : all)
        marks.push_back(img->dependency_mark);
    return marks;
}

// Pairs marks with images by position, so all must be the same vector and no image may be deleted
// in between.
void restore_marks(const std::vector<image *> &all, const std::vector<int32_t> &marks)
{
    for (size_t i = 0; i < all.size(); i++)
        all[i]->dependency_mark = marks[i];
}

} // namespace

bool close_selected_images()
{
    selection_counts counts;
    count_selected_images(&counts);
    if (counts.selected == 0)
        return false;
    // A full selection of two or more images is left to close_all_images; a lone image goes
    // through close_single_selected.
    if (counts.selected == counts.images && counts.images >= 2)
        return close_all_images(true);
    clear_dependency_marks();
    if (counts.selected == 1)
        return close_single_selected(counts.head);

    // Images inside a selected container are closed with it.
    for (image *img : images_in_walk_order())
        if (img->selected)
            for (image *p = img->parent; p && p != image_root; p = p->parent)
                if (p->selected && is_container(p))
                {
                    // Deselected so that it is not deleted a second time after its container has
                    // freed it. The topmost selected container keeps its flag, so images under a
                    // nested container deselected earlier still find one above them.
                    img->selected = 0;
                    break;
                }
    char16_t question[200];
    // Shows the count from before the deselection: a top-level image selected with two of its
    // descendants is announced as 3, though listed then holds one.
    format_text(question, u"Close %d selected transformations?", counts.selected);
    if (!ask_ok(question, u"Confirm"))
    {
        end_close_operation();
        return false;
    }
    call_autosave_workspace();
    std::vector<image *> listed;
    for (image *img : images_in_walk_order())
        if (img->selected)
            listed.push_back(img);
    // The marks add up to everything downstream of any listed image.
    for (image *img : listed)
        mark_downstream(img);

    std::vector<image *> all = images_in_walk_order();
    std::vector<int32_t> marks = save_marks(all);
    for (image *img : listed)
    {
        bool used = is_used_by_marked(img);
        // is_used_by_marked has marked for one image only; the combined marks are needed for the
        // recompute after the deletions.
        restore_marks(all, marks);
        if (used)
        {
            if (!ask_ok(u"Closing the selected transformations will invalidate or change one or more inputs or "
                        u"masks in other transformations.",
                        u"Warning"))
            {
                end_close_operation();
                return false;
            }
            // One warning covers the whole selection, so the first use found ends the search.
            break;
        }
    }

    // Worked out before the deletions, since it reads the images. A single listed image that is
    // top level, not plain or not bypassed makes the recompute necessary.
    bool all_bypassed_plain = true;
    for (image *img : listed)
        if (!(img->parent != image_root && img->kind == image_kind_image && img->bypass_state == bypass_on))
            all_bypassed_plain = false;
    for (image *img : listed)
    {
        if (is_container(img))
            close_image_and_descendants(img);
        else
            delete_image(img, false);
    }
    // Runs once after the loop, when the number of branches left in each splitter is final.
    collapse_single_branch_splitters();
    if (!all_bypassed_plain)
        call_recompute_marked_downstream();
    end_close_operation();
    return false;
}

// True means that no snippet was written. The tests run before anything is saved, and each failing
// one reports its own reason.
bool snip_selected_images()
{
    selection_counts counts;
    count_selected_images(&counts);
    if (counts.selected == 0)
    {
        report_error(u"No images selected");
        return true;
    }
    if (counts.top_level)
    {
        report_error(u"Cannot snip top level images");
        return true;
    }
    if (!check_same_branch())
    {
        report_error(u"All selected images must be on the same branch");
        return true;
    }
    if (counts.splitters || counts.side_branches)
    {
        report_error(u"Snippets may not include splitters or branches");
        return true;
    }
    // Follows the current branch down from the topmost selected image. An image with several
    // inputs gives one warning, and the snippet is still saved.
    for (image *img = counts.head; img; img = peek_current_child(img))
    {
        if (!img->selected)
            continue;
        bool has_input = false;
        for (int i = 0; i < img->input_count; i++)
            if (img->inputs && img->inputs[i])
                has_input = true;
        if (has_input)
            report_warning(u"%s transformation has one or more auxiliary inputs that will ignored", img->caption);
    }
    return call_save_snippet(counts.head);
}
