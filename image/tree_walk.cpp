/*
 * Keeps the tree of images under image_root and runs visitors over it. The root is a list holder
 * that no walk hands to a visitor, and a visitor that returns true ends the walk at once.
 * Candidate lists are built by marking dependencies, walking the tree with check_input_candidate
 * as the visitor and then sorting what it gathered. Cache sweeps go through the shorter
 * cache_holders list where they can and fall back to a full walk when that list is marked
 * untracked. Stale thumbnails are handled apart from freed ones, by raising thumbnail_epoch.
 * Functions that add or unlink images return true for failure, not for success.
 */
#include "image/tree_walk.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

bool display_caches_dropped = false;
uint32_t thumbnail_epoch = 0;

// Pre-order: the image itself is visited before its children, so a visitor may change the child
// list before it is read. A true result passes up through every level of the recursion and ends
// the whole walk.
bool for_each_image_below(image *img, image_visitor visitor, void *context)
{
    if (!img)
        return false;
    if (visitor(img, context))
        return true;
    for (int i = 0; i < img->child_count; i++)
        if (img->children[i] && for_each_image_below(img->children[i], visitor, context))
            return true;
    return false;
}

// Without a root there is nothing to visit and the result is false, the same as for a walk that
// ran to its end.
bool for_each_image(image_visitor visitor, void *context)
{
    if (!image_root)
        return false;
    // The count is read afresh each time, so a visitor that appends top-level images extends
    // the walk.
    for (int i = 0; i < image_root->child_count; i++)
    {
        image *top = image_root->children[i];
        if (!top)
            continue;
        if (visitor(top, context))
            return true;
        for (int k = 0; k < top->child_count; k++)
            if (top->children[k] && for_each_image_below(top->children[k], visitor, context))
                return true;
    }
    return false;
}

// Returns true when the image was not added: no root, a null image, or a full list. On success any
// children img had are dropped from its count, so attach a subtree after this call, not before.
bool add_top_level_image(image *img, bool reset_index)
{
    if (!image_root || !img)
        return true;
    if (image_root->child_count >= max_top_level_images)
    {
        report_error(u"Too many top level images");
        return true;
    }
    image_root->children[image_root->child_count] = img;
    if (reset_index || image_root->child_count == 0)
        image_root->current_branch = 0;
    else
        image_root->current_branch++;
    image_root->child_count++;
    img->parent = image_root;
    img->child_count = 0;
    img->current_branch = -1;
    img->children[0] = nullptr;
    call_update_toolbar_buttons();
    call_relayout_browser();
    return false;
}

bool is_top_level_image(const image *img)
{
    if (!img)
    {
        report_error(u"Internal Error: is_top_level_image");
        return true;
    }
    // The root test matters when there is no tree: an image with a null parent would otherwise
    // compare equal to a null root and pass as top-level.
    return img->parent == image_root && image_root;
}

struct path_search
{
    const char16_t *path;
    image *found;
};

// The comparison ignores case. When several top-level images share a path, the first in list order
// wins.
image *find_top_level_image_by_path(const char16_t *path)
{
    if (!image_root || !path)
        return nullptr;
    for (int i = 0; i < image_root->child_count; i++)
    {
        image *top = image_root->children[i];
        if (top && is_same_text_nocase(top->default_save_as_pathname, path))
            return top;
    }
    return nullptr;
}

bool is_image_tree_empty()
{
    return !image_root || image_root->child_count == 0;
}

// Counts occupied slots, which can be fewer than child_count: unlink_image leaves a null slot in
// an image whose current child has been handed to its parent.
int count_children(const image *img)
{
    if (!img)
        return 0;
    int n = 0;
    for (int i = 0; i < img->child_count; i++)
        if (img->children[i])
            n++;
    return n;
}

namespace
{

// Closes the gap and keeps the order of the rest. With four children and p = 1, slots 2 and 3 move
// to 1 and 2, the count becomes 3 and slot 3 is nulled. The caller must put current_branch right
// afterwards.
void remove_slot(image *parent, int p)
{
    for (int k = p; k + 1 < parent->child_count; k++)
        parent->children[k] = parent->children[k + 1];
    parent->child_count--;
    parent->children[parent->child_count] = nullptr;
}

// "Branch " followed by one to three digits, the first not '0', and nothing more.
bool is_default_branch_caption(const char16_t *caption)
{
    static const char16_t prefix[] = u"Branch ";
    // A caption shorter than the prefix fails at its terminator, so nothing beyond the end of the
    // text is read.
    for (int i = 0; i < 7; i++)
        if (caption[i] != prefix[i])
            return false;
    const char16_t *digits = caption + 7;
    int n = 0;
    // Up to four digits are read so that a fourth one shows up: "Branch 12" gives n = 2 and
    // passes, "Branch 1000" gives n = 4 and fails, and "Branch 07" fails on its leading zero.
    while (n < 4 && digits[n] >= u'0' && digits[n] <= u'9')
        n++;
    return n >= 1 && n <= 3 && digits[0] != u'0' && digits[n] == 0;
}

} // namespace

// Gives default captions the number of their present position; a caption in another form is left
// alone. When the second of three branches goes, "Branch 3" moves to slot 1 and becomes "Branch
// 2".
void renumber_branches(image *splitter)
{
    if (!splitter || splitter->kind != image_kind_splitter || splitter->child_count < 2)
        return;
    for (int i = 0; i < splitter->child_count; i++)
    {
        image *branch = splitter->children[i];
        if (branch && is_default_branch_caption(branch->caption))
            format_text(branch->caption, image_caption_size, u"Branch %d", i + 1);
    }
}

// Takes the image out of the tree without freeing it. A true result means it had no parent or was
// missing from its parent's list. False does not prove that anything was unlinked, because a null
// image, a missing root and the root itself also give false.
bool unlink_image(image *img)
{
    if (!img || !image_root)
    {
        if (!img)
            report_error(u"Internal Error: is_top_level_image");
        return false;
    }
    if (img == image_root)
        return false;
    image *parent = img->parent;
    if (!parent)
        return true;
    if (parent == image_root)
    {
        int p = -1;
        for (int i = 0; i < image_root->child_count; i++)
            if (image_root->children[i] == img)
                p = i;
        if (p < 0)
        {
            report_error(u"Cannot locate top level image to remove");
            return true;
        }
        remove_slot(image_root, p);
        // The image that slid into the gap becomes current, or the new last one if the end was
        // removed. Removing index 2 of three leaves a count of 2 and makes index 1 current.
        if (image_root->child_count == 0)
            image_root->current_branch = -1;
        else
            image_root->current_branch = p < image_root->child_count ? p : image_root->child_count - 1;
    }
    else
    {
        int p = -1;
        for (int i = 0; i < parent->child_count; i++)
            if (parent->children[i] == img)
                p = i;
        if (p < 0)
        {
            report_error(u"Missing branch back link");
            return true;
        }
        // An image with a current child is cut out of the line and that child takes over its slot,
        // so the images below stay in the tree. Only an image without one gives up its slot.
        image *next = peek_current_child(img);
        if (count_children(img) == 0 || !next)
        {
            remove_slot(parent, p);
            parent->current_branch = parent->child_count > 0 ? 0 : -1;
        }
        else
        {
            parent->children[p] = next;
            next->parent = parent;
            // Other children stay with the image; it no longer holds its current one.
            img->children[img->current_branch] = nullptr;
        }
        if (img->kind == image_kind_side_branch && parent->kind == image_kind_splitter && parent->child_count >= 2)
            renumber_branches(parent);
    }
    img->parent = nullptr;
    // During shutdown the toolbar and the browser are left alone; the links are still put right.
    if (!frame_shutting_down)
    {
        call_update_toolbar_buttons();
        call_relayout_browser();
    }
    return false;
}

// An edited image counts as part of its own subtree, except when the candidate hangs directly on
// the root: that returns false before the comparison is made.
bool is_in_subtree(const image *candidate, const image *edited)
{
    if (!candidate || !edited || candidate->parent == image_root)
        return false;
    if (candidate == edited)
        return true;
    for (int i = 0; i < edited->child_count; i++)
        if (edited->children[i] && is_in_subtree(candidate, edited->children[i]))
            return true;
    return false;
}

namespace
{

// Bit n of the mask admits type n, and -1 admits every type. Types above pixel_type_rgb48 are
// turned away before the shift.
bool type_allowed(int type_mask, uint32_t type)
{
    // Float types have no bit of their own: every transformation that takes a second image
    // reads them.
    if (type_mask == -1 || type == pixel_type_float_gray || type == pixel_type_float_rgb)
        return true;
    if (type > pixel_type_rgb48)
        return false;
    return (type_mask >> type) & 1;
}

// Stricter than type_allowed: only 8-bit and 16-bit gray buffers can pass, so float buffers are
// refused even with a mask of -1. A width or height of -1 switches off the size test.
bool gray_mask_allowed(int type_mask, const pixel_buffer *pixels, int width, int height)
{
    bool type_ok = (pixels->type == pixel_type_gray8 && (type_mask & (1 << 2))) ||
                   (pixels->type == pixel_type_gray16 && (type_mask & (1 << 4)));
    if (!type_ok)
        return false;
    if (width != -1 && height != -1 && (pixels->width != width || pixels->height != height))
        return false;
    return true;
}

// Returns true when the list is full and nothing was added. The mask number is written at the same
// position as the image, which keeps the two arrays paired.
bool add_candidate(candidate_query *q, image *img, int mask_number)
{
    if (*q->count >= max_input_candidates)
        return true;
    q->images[*q->count] = img;
    if (q->mask_numbers)
        q->mask_numbers[*q->count] = mask_number;
    (*q->count)++;
    return false;
}

} // namespace

// Visitor for for_each_image, with a candidate_query as its context. One image can yield several
// entries: its output as -1, its transparency, and a mask entry for each fitting slot.
bool check_input_candidate(image *img, void *query)
{
    candidate_query *q = static_cast<candidate_query *>(query);
    if (img->kind == image_kind_splitter || img->kind == image_kind_side_branch || img == q->excluded)
        return false;
    // These marks are fresh only because collect calls mark_dependencies_of_current before the
    // walk.
    if (q->edited && img->dependency_mark == 2)
        return false;
    // Type and size are judged on the effective image, but the entry that goes into the list is
    // img itself.
    image *effective = get_effective_image(img);
    bool type_passes = type_allowed(q->type_mask, effective->output.type);
    bool sized = q->width != -1 && q->height != -1;
    bool size_passes = !sized || (effective->output.width == q->width && effective->output.height == q->height);
    // Nothing below the edited image may be offered, masks included: taking one would make
    // the edited image depend on itself.
    if (q->edited && is_in_subtree(img, q->edited))
        return false;
    if (size_passes)
    {
        // A full list ends the walk here. The mask entries further down can ignore add_candidate's
        // result, since it refuses to write past the limit by itself.
        if (*q->count >= max_input_candidates)
            return true;
        if (type_passes)
            add_candidate(q, img, -1);
    }
    if (!q->mask_numbers)
        return false;
    // Masks are tested on their own buffers, so an image whose output has the wrong type or size
    // can still offer its transparency or masks.
    if (gray_mask_allowed(q->type_mask, &img->transparency, sized ? q->width : -1, sized ? q->height : -1))
        add_candidate(q, img, mask_source_transparency);
    for (int n = 0; n < img->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(img, n);
        if (slot && gray_mask_allowed(q->type_mask, &slot->mask_pixels, sized ? q->width : -1, sized ? q->height : -1))
            add_candidate(q, img, n);
    }
    return false;
}

namespace
{

int mask_order(int mask_number)
{
    return mask_number; // -99 transparency, -1 the image, then masks 0, 1, ...
}

// The arrays must hold max_input_candidates entries. That limit takes effect in tree order, before
// the sort, so images late in the tree are the ones left out of a full list.
void collect(image *edited, int type_mask, int width, int height, image *excluded, image **images, int *mask_numbers,
             int *count)
{
    *count = 0;
    mark_dependencies_of_current();
    candidate_query q = {edited, type_mask, width, height, excluded, images, mask_numbers, count};
    for_each_image(check_input_candidate, &q);
    // Newest first; within one image by mask number.
    for (int i = 0; i < *count; i++)
        for (int k = i + 1; k < *count; k++)
        {
            // An exchange sort: indices 3, 7, 5 become 7, 3, 5 and then 7, 5, 3. For one image,
            // the numbers -1, 0, -99 end as -99, -1, 0.
            bool swap =
                images[k]->index > images[i]->index ||
                (mask_numbers && images[k] == images[i] && mask_order(mask_numbers[k]) < mask_order(mask_numbers[i]));
            if (!swap)
                continue;
            image *t = images[i];
            images[i] = images[k];
            images[k] = t;
            // Both arrays move together; otherwise a mask number would end up beside another
            // image.
            if (mask_numbers)
            {
                int m = mask_numbers[i];
                mask_numbers[i] = mask_numbers[k];
                mask_numbers[k] = m;
            }
        }
}

} // namespace

// Passing null for the mask numbers makes the visitor stop after the image's own output, so no
// masks are listed.
void collect_input_candidates(image *edited, int type_mask, int width, int height, image *excluded, image **images,
                              int *count)
{
    collect(edited, type_mask, width, height, excluded, images, nullptr, count);
}

void collect_input_and_mask_candidates(image *edited, int type_mask, int width, int height, image *excluded,
                                       image **images, int *mask_numbers, int *count)
{
    collect(edited, type_mask, width, height, excluded, images, mask_numbers, count);
}

namespace
{

bool drop_color_transforms_of(image *img, void *)
{
    call_free_display_transforms(img);
    return false;
}

} // namespace

namespace
{

bool holds_buffer(const pixel_buffer *b)
{
    return b->rows || b->type;
}

// mask_overlay is not tested because clear_display_caches does not free it; counting it would keep
// an image in the holder list for good.
bool holds_display_buffers(const image *img)
{
    for (const display_state *d : {&img->own_display, &img->input_display})
        if (holds_buffer(&d->display_bitmap) || holds_buffer(&d->monitor_copy) || holds_buffer(&d->thumbnail) ||
            holds_buffer(&d->spare))
            return true;
    return false;
}

bool holds_transforms(const image *img)
{
    return img->own_display.color_transform || img->own_display.proof_transform ||
           img->input_display.color_transform || img->input_display.proof_transform;
}

// Visits every image that may hold caches; one that holds nothing either sweep frees leaves
// the list.
void sweep_holders(void (*sweep)(image *))
{
    std::vector<image *> &held = cache_holders.images;
    for (size_t i = 0; i < held.size();)
    {
        image *img = held[i];
        cache_holders.visits++;
        sweep(img);
        if (holds_display_buffers(img) || holds_transforms(img))
            i++;
        else
        {
            // The last entry fills the gap and i stays put, so the moved image is visited next. If
            // A in [A, B, C] is emptied, the list becomes [C, B] and C follows at index 0. The
            // order of holders therefore carries no meaning.
            held[i] = held.back();
            held.pop_back();
        }
    }
}

} // namespace

void drop_all_color_transforms()
{
    if (cache_holders.untracked)
        for_each_image(drop_color_transforms_of, nullptr);
    else
        sweep_holders(call_free_display_transforms);
}

namespace
{

bool drop_thumbnails_of(image *img, void *)
{
    free_pixel_buffer(&img->own_display.thumbnail);
    free_pixel_buffer(&img->own_display.spare);
    free_pixel_buffer(&img->input_display.thumbnail);
    free_pixel_buffer(&img->input_display.spare);
    for (int n = 0; n < img->mask_count; n++)
        if (mask_slot *slot = get_mask_slot(img, n))
            free_pixel_buffer(&slot->mask_thumbnail);
    return false;
}

} // namespace

// Walks the whole tree instead of the holder list. Images emptied here may stay on that list until
// the next sweep drops them.
void drop_all_thumbnails()
{
    thumbnail_epoch++;
    for_each_image(drop_thumbnails_of, nullptr);
}

// Leaves the colour transforms and the mask overlay in place; drop_all_color_transforms handles
// the transforms.
void clear_display_caches(image *img)
{
    if (!img)
        return;
    for (display_state *d : {&img->own_display, &img->input_display})
    {
        free_pixel_buffer(&d->display_bitmap);
        free_pixel_buffer(&d->monitor_copy);
        free_pixel_buffer(&d->thumbnail);
        free_pixel_buffer(&d->spare);
    }
    for (int n = 0; n < img->mask_count; n++)
        if (mask_slot *slot = get_mask_slot(img, n))
            free_pixel_buffer(&slot->mask_thumbnail);
    display_caches_dropped = true;
}

namespace
{

bool clear_caches_of(image *img, void *)
{
    clear_display_caches(img);
    return false;
}

} // namespace

void clear_all_display_caches()
{
    if (has_no_top_level_images())
        return;
    if (cache_holders.untracked)
    {
        for_each_image(clear_caches_of, nullptr);
        return;
    }
    sweep_holders(clear_display_caches);
    // Mask thumbnails are tracked by slot, so those whose image is not on the holder list are
    // freed here. The slots are forgotten only after this loop has used them.
    for (mask_slot *slot : cache_holders.slots)
        free_pixel_buffer(&slot->mask_thumbnail);
    forget_mask_thumbnail_holders();
    // Set here as well because the holder list may be empty, in which case clear_display_caches
    // never ran.
    display_caches_dropped = true;
}

void refresh_current_input_display()
{
    image *img = current_image;
    if (!img)
        return;
    // shown_input may be -1 or point past the inputs, so it is checked before use. The caches go
    // before the panes are invalidated, so that the repaint cannot reuse old bitmaps.
    if (shown_input != -1 && shown_input < img->input_count && img->inputs && img->inputs[shown_input])
        refresh_input_display(img, shown_input);
    clear_display_caches(img);
    call_invalidate_image_panes();
}

// A full list drops further entries silently. The flag keeps its low eight bits, so 256 would be
// stored as 0.
void add_image_list_entry(image_menu_list *list, int key, image *img, const char16_t *caption, int value, int flag)
{
    if (!list || list->count >= max_image_menu_entries)
        return;
    image_menu_entry *entry = &list->entries[list->count++];
    entry->key = key;
    entry->img = img;
    copy_text_limited(entry->caption, caption, 255);
    entry->value = value;
    entry->flag = static_cast<uint8_t>(flag);
}

namespace
{

bool drop_shown_bitmaps(image *img, void *)
{
    for (display_state *d : {&img->own_display, &img->input_display})
    {
        free_pixel_buffer(&d->display_bitmap);
        free_pixel_buffer(&d->monitor_copy);
    }
    call_free_display_transforms(img);
    return false;
}

} // namespace

void refresh_all_images()
{
    // Raised even when there is no frame window. Thumbnails are not freed here; the new epoch
    // marks them stale, while the walk below frees the bitmaps and transforms.
    thumbnail_epoch++;
    if (frame_window && IsWindow(frame_window))
    {
        display_caches_dropped = true;
        for_each_image(drop_shown_bitmaps, nullptr);
        InvalidateRect(frame_window, nullptr, TRUE);
    }
    call_refresh_tool_windows(nullptr);
}
