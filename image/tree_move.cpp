/*
 * Reorders the image tree by rewriting parent and child links in place. A move up or down first
 * rejects what its shape forbids, closes an open transformation, records the links it will touch,
 * and then relinks. The recompute started from above the changed part doubles as the cycle check:
 * if it refuses, the recorded links are put back, otherwise the moved image becomes the current
 * one. Moves left and right only swap two neighbours in their parent's child array, so they need
 * neither the record nor a recompute.
 */
#include "image/tree_move.h"

#include <cstring>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/utilities.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/size_dependency.h"
#include "image/tree_branches.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

namespace
{

// Initial chooser: -1 fails the range test in move_image_down, so the move ends before any link
// changes.
int cancel_move_branch(image *)
{
    return -1;
}

} // namespace

move_branch_chooser choose_move_branch = cancel_move_branch;

// Looks at direct references only and leaves the parent link out, since a move changes that link
// anyway. Longer cycles are left to check_cycle_or_restore. A null on either side gives false.
bool is_input_or_mask_source(const image *a, const image *b)
{
    if (!a || !b)
        return false;
    for (int i = 0; i < a->input_count; i++)
        if (a->inputs && a->inputs[i] == b)
            return true;
    for (int n = 0; n < a->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(a, n);
        if (slot && slot->source_image == b)
            return true;
    }
    return false;
}

// The links of the nodes a move touches, kept so that a refused move puts back exactly what
// was there.
struct link_record
{
    image *img;
    image *parent;
    int32_t child_count;
    int32_t current_branch;
    image *children[max_image_children];
};

// Holds plain pointers and owns no image, so none of the recorded images may be freed before the
// restore. The largest moves below record five images, which fits the six places.
struct link_snapshot
{
    int count;
    link_record records[6];
};

namespace
{

// Must run for each image before its first link is changed. Null is accepted, so callers can pass
// an optional child without testing it.
void remember_links(link_snapshot *snapshot, image *img)
{
    if (!img || snapshot->count >= 6)
        return;
    // An image met twice keeps its first record.
    for (int i = 0; i < snapshot->count; i++)
        if (snapshot->records[i].img == img)
            return;
    link_record *r = &snapshot->records[snapshot->count++];
    r->img = img;
    r->parent = img->parent;
    r->child_count = img->child_count;
    r->current_branch = img->current_branch;
    // Copies the whole array, not just child_count entries, so slots beyond the count come back as
    // well.
    std::memcpy(r->children, img->children, sizeof(r->children));
}

// Each record writes only its own image, so the order of the records does not matter.
void restore_links(const link_snapshot *snapshot)
{
    for (int i = 0; i < snapshot->count; i++)
    {
        const link_record *r = &snapshot->records[i];
        r->img->parent = r->parent;
        r->img->child_count = r->child_count;
        r->img->current_branch = r->current_branch;
        std::memcpy(r->img->children, r->children, sizeof(r->children));
    }
}

// The program's own OK request finishes an open transformation before the tree changes.
void finish_open_transformation(image *img)
{
    if (!img->window || !IsWindow(img->window))
        return;
    // The request goes to the current image's window if it has one, and otherwise to the moved
    // image's. SendMessageW returns only after the window has handled it, so the links are still
    // the old ones meanwhile.
    image *target = current_image && current_image->window ? current_image : img;
    if (target->window && IsWindow(target->window))
        SendMessageW(target->window, WM_COMMAND, 1, program_ok_request);
}

// Gives -1 for a null parent as well as for a child that the parent does not list.
int slot_of(const image *parent, const image *child)
{
    for (int i = 0; parent && i < parent->child_count; i++)
        if (parent->children[i] == child)
            return i;
    return -1;
}

// Keeps the three child fields in step: a child means count 1 and branch 0, null means count 0 and
// branch -1. The child's former parent is not touched, so the caller has to overwrite that slot
// itself.
void set_single_child(image *img, image *child)
{
    img->children[0] = child;
    img->child_count = child ? 1 : 0;
    img->current_branch = child ? 0 : -1;
    if (child)
        child->parent = img;
}

// Call only after the cycle check has accepted the new links.
void finish_move(image *moved)
{
    select_image(moved);
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, TRUE);
    call_relayout_frame();
}

// Runs the cycle check; on a cycle reports and restores the links.  True when refused.
bool check_cycle_or_restore(image *from, const link_snapshot *snapshot)
{
    // The new links must already be in place, and from must lie above both exchanged images so
    // that the run reaches them. On success the results are recomputed by this same call.
    call_scroll_browser_to_current();
    if (!call_recompute_downstream(from))
        return false;
    report_error(u"Circular reference would be created by move");
    restore_links(snapshot);
    call_relayout_browser();
    return true;
}

} // namespace

// Swaps x with the image below it, or, when a splitter follows, makes x the head of one of its
// side branches. The early refusals change nothing.
void move_image_down(image *x)
{
    if (!x)
        return;
    if (x->kind == image_kind_side_branch || x->kind == image_kind_splitter)
    {
        report_error(u"Cannot move a side branch or splitter down");
        return;
    }
    if (is_top_level_image(x))
    {
        report_error(u"Cannot move a top level image down");
        return;
    }
    image *y = get_current_child(x);
    if (!y)
    {
        report_error(u"Cannot move last image in a branch down");
        return;
    }
    image *p = x->parent;
    int p_slot = slot_of(p, x);
    if (p_slot < 0)
    {
        report_error(u"Missing branch back link");
        return;
    }
    link_snapshot snapshot = {};

    if (y->kind == image_kind_splitter)
    {
        finish_open_transformation(x);
        // The chooser answers with an index into the splitter's children; a cancel, an index out
        // of range or an empty slot ends the move with the tree unchanged.
        int chosen = choose_move_branch(y);
        if (chosen < 0 || chosen >= y->child_count || !y->children[chosen])
            return;
        image *b = y->children[chosen];
        image *w = b->child_count > 0 ? b->children[0] : nullptr;
        remember_links(&snapshot, x);
        remember_links(&snapshot, p);
        remember_links(&snapshot, y);
        remember_links(&snapshot, b);
        remember_links(&snapshot, w);
        // p > x > y > b > w becomes p > y > b > x > w: x slips in between the side branch and its
        // former first image. With an empty branch w is null and x becomes its last image.
        set_single_child(x, w);
        x->parent = b;
        set_single_child(b, x);
        p->children[p_slot] = y;
        y->parent = p;
    }
    else
    {
        // After the swap y comes before x, so y may not read x.
        if (is_input_or_mask_source(y, x))
        {
            report_error(u"Moving image up would generate a circular reference");
            return;
        }
        finish_open_transformation(x);
        image *z = peek_current_child(y);
        remember_links(&snapshot, x);
        remember_links(&snapshot, p);
        remember_links(&snapshot, y);
        remember_links(&snapshot, z);
        // p > x > y > z becomes p > y > x > z, where z may be null.
        x->parent = y;
        if (z)
        {
            x->children[x->current_branch] = z;
            z->parent = x;
        }
        else
        {
            x->children[0] = nullptr;
            x->child_count = 0;
            x->current_branch = -1;
        }
        y->parent = p;
        // A y that was last in its branch has no child slot in use, so one is opened before x is
        // stored at current_branch.
        if (y->child_count <= 0 || y->current_branch < 0)
        {
            y->child_count = 1;
            y->current_branch = 0;
        }
        y->children[y->current_branch] = x;
        // Reusing x's slot keeps the branch at its place among p's children.
        p->children[p_slot] = y;
    }

    if (check_cycle_or_restore(p, &snapshot))
        return;
    finish_move(x);
    // Only a warning, the move stands: x now follows an image that may change the size, and x
    // holds data tied to the size.
    if (x->parent && !x->parent->same_size && has_size_dependency(x))
    {
        beep();
        report_warning(u"The current image depends on the size of the previous image.\n\nCheck for "
                       u"transformations such as retouching tools or masks that may not work as intended.");
    }
}

// Swaps a with the image above it; the first image of a side branch instead leaves the branch and
// lands above the splitter.
void move_image_up(image *a)
{
    if (!a)
        return;
    if (a->kind == image_kind_side_branch || a->kind == image_kind_splitter)
    {
        report_error(u"Cannot move a side branch or splitter up");
        return;
    }
    if (is_top_level_image(a))
    {
        report_error(u"Cannot move a top level image up");
        return;
    }
    image *p = a->parent;
    if (is_top_level_image(p))
    {
        report_error(u"Cannot move an image up to top level");
        return;
    }
    image *q = p->parent;
    image *y = peek_current_child(a);
    link_snapshot snapshot = {};
    image *recompute_from_image;

    if (p->kind == image_kind_side_branch)
    {
        // Climbs past nested branches and splitters to the nearest ancestor that is neither, which
        // becomes the new parent of a.
        image *t = p;
        while (t && (t->kind == image_kind_side_branch || t->kind == image_kind_splitter))
            t = t->parent;
        if (!t || t == image_root)
            return;
        finish_open_transformation(a);
        image *s = t->children[0];
        image *first = a->child_count > 0 ? a->children[0] : nullptr;
        remember_links(&snapshot, a);
        remember_links(&snapshot, p);
        remember_links(&snapshot, t);
        remember_links(&snapshot, s);
        remember_links(&snapshot, first);
        // t > s > p > a > first becomes t > a > s, with p > first left in the branch. The branch
        // may end up empty, when first is null.
        set_single_child(p, first);
        t->children[0] = a;
        a->parent = t;
        set_single_child(a, s);
        recompute_from_image = t;
    }
    else
    {
        // After the swap a comes before p, so a may not read p.
        if (is_input_or_mask_source(a, p))
        {
            report_error(u"Moving image up would generate a circular reference");
            return;
        }
        int q_slot = slot_of(q, p);
        int p_slot = slot_of(p, a);
        if (q_slot < 0 || p_slot < 0)
        {
            report_error(u"Missing branch back link");
            return;
        }
        finish_open_transformation(a);
        remember_links(&snapshot, a);
        remember_links(&snapshot, p);
        remember_links(&snapshot, q);
        remember_links(&snapshot, y);
        // q > p > a > y becomes q > a > p > y. Both slots were looked up beforehand, because the
        // parent links they depend on change here.
        a->parent = q;
        if (a->child_count <= 0 || a->current_branch < 0)
        {
            a->child_count = 1;
            a->current_branch = 0;
        }
        a->children[a->current_branch] = p;
        q->children[q_slot] = a;
        if (y)
        {
            p->children[p_slot] = y;
            y->parent = p;
        }
        else
        {
            p->children[0] = nullptr;
            p->child_count = 0;
            p->current_branch = -1;
        }
        p->parent = a;
        // q is above both exchanged images, so the run covers them.
        recompute_from_image = q;
    }

    if (check_cycle_or_restore(recompute_from_image, &snapshot))
        return;
    finish_move(a);
    // Here the moved image is the one that may change the size, so the image now below it is
    // checked.
    if (!a->same_size && a->child_count > 0)
    {
        image *next = get_current_child(a);
        if (next && has_size_dependency(next))
        {
            beep();
            report_warning(u"The next image depends on the size of the current image.\n\nCheck for "
                           u"transformations such as retouching tools or masks that may not work as intended.");
        }
    }
}

namespace
{

bool is_sideways_parent(const image *p)
{
    return p && (p == image_root || p->kind == image_kind_splitter);
}

// step is -1 or 1. Only children of the root or of a splitter have neighbours to swap with.
void move_sideways(image *x, int step)
{
    if (!x)
        return;
    if (!x->parent)
    {
        report_error(u"Cannot move root node of image tree");
        return;
    }
    image *p = x->parent;
    if (!is_sideways_parent(p))
    {
        report_error(step < 0 ? u"Image cannot be moved left" : u"Image cannot be moved right");
        return;
    }
    int i = slot_of(p, x);
    if (i < 0)
    {
        report_error(u"Backlink not found");
        return;
    }
    if (step < 0 && i == 0)
    {
        report_error(u"Image is already at far left");
        return;
    }
    if (step > 0 && i == p->child_count - 1)
    {
        report_error(u"Image is already at far right");
        return;
    }
    // With children A, B, C, moving B by -1 has i = 1 and gives B, A, C. The end tests above keep
    // i + step inside the array.
    image *other = p->children[i + step];
    p->children[i + step] = x;
    p->children[i] = other;
    call_relayout_browser();
}

} // namespace

void move_image_left(image *img)
{
    move_sideways(img, -1);
}

void move_image_right(image *img)
{
    move_sideways(img, 1);
}

// Applies the same conditions as move_sideways but without messages; a missing back link gives -1,
// which is not above 0.
bool can_move_image_left(const image *img)
{
    if (!img || !img->parent || !is_sideways_parent(img->parent))
        return false;
    return slot_of(img->parent, img) > 0;
}

bool can_move_image_right(const image *img)
{
    if (!img || !img->parent || !is_sideways_parent(img->parent))
        return false;
    // Of three children, those at 0 and 1 can move. The test for i >= 0 is needed because -1 would
    // pass the upper limit.
    int i = slot_of(img->parent, img);
    return i >= 0 && i < img->parent->child_count - 1;
}
