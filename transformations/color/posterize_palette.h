// The palette of Posterize: up to 64 colours with their remapped colours, the colour tree that
// finds the palette colour nearest to a pixel, Auto Palette and Refine Palette.
#pragma once

#include <cstdint>
#include <memory>

#include "image/pixel_buffer.h"

constexpr int posterize_max_colors = 64;

struct posterize_palette_entry
{
    int32_t color[3];    // R, G, B 0..255
    int32_t remapped[3]; // replaces pixels nearest to color while remapping is on
};

// A palette colour as the search sees it: the colour, what replaces it, and its colour number
// (0-based), which building the tree does not change.
struct palette_search_entry
{
    int32_t color[3];
    int32_t output[3];
    int32_t number;
};

struct color_tree_node
{
    int32_t channel; // 0 red, 1 green, 2 blue; -1 a leaf
    int32_t split;
    int32_t left, right; // node indices; -1 in a leaf
    int32_t first, end;  // the leaf's search entries; -1 in an inner node
};

// The search entries and the tree over them, built once per run and read by every band.
struct palette_tree
{
    palette_search_entry entries[posterize_max_colors];
    color_tree_node nodes[2 * posterize_max_colors];
    int32_t node_count;
    int32_t entry_count;
};

struct color_query
{
    int32_t color[3];
    int32_t best; // squared distance
    int32_t found; // search entry
};

// The first count entries of the palette (count brought into 2..64), each with its remapped
// colour as output when remap is set.
void prepare_palette_tree(palette_tree *tree, const posterize_palette_entry *palette, int count, bool remap);
// The search entry nearest to (r, g, b) in squared Euclidean distance; among equally near ones
// the one the search reaches first (for four colours or fewer, the lowest number).
const palette_search_entry &find_nearest_palette_color(const palette_tree *tree, int r, int g, int b);

// The search entry of every 8-bit colour, as find_nearest_palette_color gives it or one with the
// same colour and output: a 32 x 32 x 32 grid of cells, each naming a block of its 512 colours;
// the cells one palette colour is nearest to throughout share that entry's uniform block.
struct palette_lookup
{
    int32_t cells[32 * 32 * 32]; // the block
    std::unique_ptr<uint8_t[]> blocks;
};

// True when memory runs out or a palette colour lies outside 0..255 (the tree must serve then).
bool build_palette_lookup(const palette_tree *tree, palette_lookup *lookup);

inline int look_up_palette_entry(const palette_lookup &lookup, int r, int g, int b)
{
    const int32_t cell = lookup.cells[(r >> 3) << 10 | (g >> 3) << 5 | b >> 3];
    return lookup.blocks[size_t(cell) << 9 | size_t((r & 7) << 6 | (g & 7) << 3 | (b & 7))];
}

// When the palette is every combination of a few levels per channel, with each output channel
// following its own channel's level, and no input level lies halfway between two levels, the
// nearest colour is the nearest level per channel: table[c][v] is then the output of channel c
// (0 red, 1 green, 2 blue) for input level v.  False when the palette is not such a grid.
bool build_palette_grid(const palette_tree *tree, uint8_t table[3][256]);

// Auto Palette: evenly spaced grays for a gray input, the octree colours of a colour input.
// Each new colour is also its entry's remapped colour.  True when the colours could not be
// found (the palette is then unchanged).
bool compute_auto_palette(const pixel_buffer *input, posterize_palette_entry *palette, int count);
// Refine Palette: every colour becomes the mean of the pixels nearest to it (a colour no pixel
// is nearest to keeps its value), and every remapped colour its colour.  True on a cancel or
// when memory runs out; the means of the pixels counted are still taken on a cancel.
bool refine_palette(const pixel_buffer *input, posterize_palette_entry *palette, int count);
