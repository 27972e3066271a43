/*
 * Answers which images depend on which, where a direct dependency is the parent (unless it is the
 * root), an auxiliary input or a mask source. One part looks for an order in which every image
 * follows its dependencies and flags those that have none. The other marks what lies around an
 * image: dependency_mark is 1 for images it depends on, 2 for images that depend on it and 0 for
 * the rest. All results are stored in the image records, so a new run has to reset the flags of
 * the last one.
 */
#include "image/tree_dependencies.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"

// Tests a single step only: if x depends on z and z on y, the answer for x and y is still false
// unless they are also linked directly.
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

// Adds at the front, so the list runs in reverse order of the pushes. On failure it returns true
// and the list is unchanged.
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

// Frees the list entries but not the images they point to, and leaves the caller's pointer null.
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

bool set_recompute_marks(image *img, void *context)
{
    recompute_marks *marks = static_cast<recompute_marks *>(context);
    img->listed = static_cast<uint8_t>(marks->listed);
    img->done = static_cast<uint8_t>(marks->done);
    // A negative value keeps the flag as it is, so listed and done can be reset without losing the
    // images found to be unordered.
    if (marks->unordered >= 0)
        img->unordered = static_cast<uint8_t>(marks->unordered);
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

// Passes over the list until one of them finishes no further image. What is left lies on a cycle
// or depends on one: if A and B take each other as input and C is a child of A, all three are
// flagged and the result is true.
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
    // An input that refers to the image itself is not followed, so it does not mark the image as
    // its own dependency.
    for (int i = 0; i < img->input_count; i++)
        if (img->inputs && img->inputs[i] != img)
            mark(img->inputs[i]);
    for (int n = 0; n < img->mask_count; n++)
        if (mask_slot *slot = get_mask_slot(img, n))
            mark(slot->source_image);
}

namespace
{

// The images that take each image as an extra input or a mask source.
using user_map = std::unordered_map<const image *, std::vector<image *>>;

// An image that uses the same source twice is entered twice, which does no harm because marking
// acts only the first time.
bool note_uses(image *user, void *context)
{
    user_map &users = *static_cast<user_map *>(context);
    for (int i = 0; i < user->input_count; i++)
        if (user->inputs && user->inputs[i])
            users[user->inputs[i]].push_back(user);
    for (int n = 0; n < user->mask_count; n++)
    {
        mask_slot *slot = get_mask_slot(user, n);
        if (slot && slot->source_image)
            users[slot->source_image].push_back(user);
    }
    return false;
}

} // namespace

// The users are gathered once, so the walk costs one pass over the tree however long the
// chain below img is (the browser marks on every paint).
void mark_downstream(image *img)
{
    if (!img)
        return;
    user_map users;
    for_each_image(note_uses, &users);
    // The starting image is queued without a mark and gets 2 only if a cycle leads back to it. The
    // others are queued when their mark turns to 2, hence at most once, so the loop ends even on a
    // cycle. An image that already has a 2 is not walked, so old marks must be cleared beforehand.
    std::vector<image *> pending{img};
    auto mark = [&pending](image *x)
    {
        if (x && x->dependency_mark != 2)
        {
            x->dependency_mark = 2;
            pending.push_back(x);
        }
    };
    while (!pending.empty())
    {
        image *x = pending.back();
        pending.pop_back();
        for (int i = 0; i < x->child_count; i++)
            mark(x->children[i]);
        auto found = users.find(x);
        if (found != users.end())
            for (image *user : found->second)
                mark(user);
    }
}

void mark_downstream_of(image *img)
{
    if (img->kind == image_kind_side_branch)
    {
        image *first = img->child_count > 0 ? img->children[0] : nullptr;
        if (first)
        {
            // Marked by hand, because mark_downstream does not mark the image it starts from.
            first->dependency_mark = 2;
            mark_downstream(first);
        }
    }
    else
        mark_downstream(img);
}

// The downstream pass runs last and overwrites, so an image that lies both above and below img
// ends with 2. With null the old marks are still cleared.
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
