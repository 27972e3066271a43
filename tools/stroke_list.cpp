// Blocks are added as points arrive and freed only with the whole list.
#include "tools/stroke_list.h"

#include <new>

namespace
{

// Adds blocks until the one holding the index exists: in a list with one block, index 8500 needs
// block 2, slot 500, so two blocks are added. Blocks added before a failed allocation stay in the
// list.
stroke_point *stroke_list_slot(stroke_list *list, int32_t index)
{
    if (index < 0)
        return nullptr;
    const size_t block = size_t(index / stroke_block_points);
    while (list->blocks.size() <= block)
    {
        std::unique_ptr<stroke_point[]> fresh(new (std::nothrow) stroke_point[stroke_block_points]);
        if (!fresh)
            return nullptr;
        for (int32_t i = 0; i < stroke_block_points; i++)
            fresh[size_t(i)] = {0, 0, 0, 0, 0};
        list->blocks.push_back(std::move(fresh));
    }
    return &list->blocks[block][size_t(index % stroke_block_points)];
}

} // namespace

void reset_stroke_list(stroke_list *list)
{
    list->count = 0;
    // Keeps the first block and frees the others. Its old points are not cleared; only the zero
    // count marks them as gone.
    list->blocks.resize(1);
    if (!list->blocks[0])
        list->blocks[0].reset(new (std::nothrow) stroke_point[stroke_block_points]);
}

bool append_stroke_point(stroke_list *list, const stroke_point &point)
{
    // Counted only once stored: a point whose block could not be had was never there.
    stroke_point *slot = stroke_list_slot(list, list->count);
    if (!slot)
        return true;
    *slot = point;
    list->count++;
    return false;
}

bool get_stroke_point(const stroke_list *list, int32_t index, stroke_point *point)
{
    // The limit is the blocks, not the count: with 10 points in one block, index 3999 is still
    // read and index 4000 is refused.
    if (index < 0 || size_t(index / stroke_block_points) >= list->blocks.size() ||
        !list->blocks[size_t(index / stroke_block_points)])
        return true;
    *point = list->blocks[size_t(index / stroke_block_points)][size_t(index % stroke_block_points)];
    return false;
}

// A point set at or past the count is overwritten once appending reaches its index.
bool set_stroke_point(stroke_list *list, int32_t index, const stroke_point &point)
{
    stroke_point *slot = stroke_list_slot(list, index);
    if (!slot)
        return true;
    *slot = point;
    return false;
}
