// The points of the stroke being drawn: window position, image position and pen pressure,
// in blocks of 4000 so that appending never moves a stored point.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

constexpr int32_t stroke_block_points = 4000;

struct stroke_point
{
    int32_t x = 0, y = 0; // window pixels
    double a = 0, b = 0;  // image column, row from the bottom
    double c = -1;        // pen pressure 0..1, -1 without one
};

struct stroke_list
{
    int32_t count = 0;
    std::vector<std::unique_ptr<stroke_point[]>> blocks;
};

// Empties the list to one block.
void reset_stroke_list(stroke_list *list);
// Stores the point at index count and counts it; true when memory runs out.
bool append_stroke_point(stroke_list *list, const stroke_point &point);
// True when the index lies past the blocks (nothing read).
bool get_stroke_point(const stroke_list *list, int32_t index, stroke_point *point);
// Overwrites a point, adding cleared blocks as needed; the count is not changed.  True when
// memory runs out.
bool set_stroke_point(stroke_list *list, int32_t index, const stroke_point &point);
