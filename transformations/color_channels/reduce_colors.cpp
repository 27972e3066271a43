/*
 * Reduces an RGB image to a palette of at most 256 colours and, on request, an index image.
 * Parallel bands count pixels into 32768 colour cells, which become the leaves of an octree. A
 * min-heap then folds the least populated nodes into their parents until at most n nodes hold
 * pixels, and the mean colour of each such node becomes a palette entry. The pixels are mapped
 * afterwards, either through a table per cell or with error diffusion. The steps share one octree
 * and must run in that order, and failure or cancellation is reported as true.
 */
#include "transformations/color_channels/reduce_colors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/strip_runner.h"

namespace
{

// Level d (0 the root, 5 the cells) holds 8^d nodes; the level-d node over cell j is
// j >> 3 (5 - d), and its child number within its parent that index & 7.
constexpr int octree_levels = 6;
constexpr int32_t octree_cells = 32768;
// Each start is the sum of the smaller levels, for example 1 + 8 + 64 = 73 for level 3; the last
// start plus 32768 cells gives the node count.
constexpr int32_t octree_level_start[octree_levels] = {0, 1, 9, 73, 585, 4681};
constexpr int32_t octree_node_count = 37449;

// A value's bits 7..3 spread to index bits 3k + shift (k = 4..0).
constexpr std::array<uint16_t, 256> make_octree_spread(int shift)
{
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; v++)
    {
        int index = 0;
        // Value 128 has only bit 7 set, so k = 4 and, with shift 2, the result is 1 << 14. The low
        // three bits of v are dropped, so eight neighbouring values share a cell.
        for (int k = 0; k < 5; k++)
            if (v & (8 << k))
                index |= 1 << (3 * k + shift);
        t[size_t(v)] = uint16_t(index);
    }
    return t;
}
constexpr std::array<uint16_t, 256> octree_spread_red = make_octree_spread(2);
constexpr std::array<uint16_t, 256> octree_spread_green = make_octree_spread(1);
constexpr std::array<uint16_t, 256> octree_spread_blue = make_octree_spread(0);

// The three tables fill disjoint bits, so adding them equals or-ing them. Each group of three bits
// is red, green, blue from high to low, and the top group picks the child of the root. Pure red
// (255, 0, 0) gives 18724. Arguments must lie in 0..255.
inline int32_t octree_cell(int r, int g, int b)
{
    return octree_spread_red[size_t(r)] + octree_spread_green[size_t(g)] + octree_spread_blue[size_t(b)];
}

// The cell's centre per channel: its five bits followed by 100.
inline void octree_cell_centre(int32_t cell, int *r, int *g, int *b)
{
    int red = 0, green = 0, blue = 0;
    for (int k = 0; k < 5; k++)
    {
        red |= ((cell >> (3 * k + 2)) & 1) << k;
        green |= ((cell >> (3 * k + 1)) & 1) << k;
        blue |= ((cell >> (3 * k)) & 1) << k;
    }
    *r = red << 3 | 4, *g = green << 3 | 4, *b = blue << 3 | 4;
}

// Nodes must start zeroed, because seeding adds to the ancestors' totals and masks. A node may
// hold pixels of its own and still have children, when only some of its children have been folded
// into it.
struct octree_node
{
    // Sums of cell centres weighted by count, not of the pixels' exact values. They are 64 bits
    // wide because 252 times a count passes 32 bits at about 17 million pixels.
    uint64_t sum_red, sum_green, sum_blue;
    int32_t count; // pixels gathered here (kept after the node merges: its parent's bit hides it)
    // Fixed once seeding ends: a merge moves pixels within the parent's subtree and leaves its
    // total alone, so keys already in the heap stay valid.
    int32_t total; // counted pixels of the subtree; the heap key
    uint8_t child_mask;
    uint8_t palette_index;
};

// The index fits 16 bits because the largest, at level 5, is 32767.
struct octree_heap_entry
{
    uint8_t level;
    uint16_t index;
};

// The storage of one call.
struct octree
{
    // Both pointers are borrowed from reduce_colors, which owns the arrays for the duration of the
    // call.
    octree_node *nodes; // all levels, octree_level_start apart
    octree_heap_entry *heap; // used from 1
    int32_t heap_size;
    palette_entry palette[256];
    int32_t palette_count;
    int32_t map[octree_cells]; // palette index per cell for the mapping without diffusion

    octree_node &node(int level, int32_t index) { return nodes[octree_level_start[level] + index]; }
    int32_t key(int32_t k) { return node(heap[k].level, heap[k].index).total; }
};

// Restores the min-heap below slot k, whose children are slots 2k and 2k + 1. The moved entry is
// held aside while smaller children shift up, and is written once at its final slot.
void sift_down_octree_heap(octree *t, int32_t k)
{
    const octree_heap_entry moved = t->heap[k];
    const int32_t total = t->node(moved.level, moved.index).total;
    while (k <= t->heap_size / 2)
    {
        int32_t c = 2 * k;
        // Equal totals keep the left child.
        if (c < t->heap_size && t->key(c + 1) < t->key(c))
            c++;
        if (t->key(c) >= total)
            break;
        t->heap[k] = t->heap[c];
        k = c;
    }
    t->heap[k] = moved;
}

// Turns the cell counts into leaves and puts every occupied cell in the heap, then orders the heap
// from the bottom up. Cells with no pixels get no entry and no bit in their parent's mask, so
// later walks skip them.
void seed_octree(octree *t)
{
    for (int32_t j = 0; j < octree_cells; j++)
    {
        octree_node &cell = t->node(5, j);
        if (cell.count <= 0)
            continue;
        t->heap[++t->heap_size] = {5, uint16_t(j)};
        cell.total = cell.count;
        int r, g, b;
        octree_cell_centre(j, &r, &g, &b);
        cell.sum_red = uint64_t(r) * uint64_t(cell.count);
        cell.sum_green = uint64_t(g) * uint64_t(cell.count);
        cell.sum_blue = uint64_t(b) * uint64_t(cell.count);
        // Each ancestor gains the cell's pixels and the bit of the child on the path to it. For
        // cell 18724, the level 4 ancestor is 2340 and the bit is 18724 & 7 = 4.
        for (int d = 4; d >= 0; d--)
        {
            octree_node &ancestor = t->node(d, j >> (3 * (5 - d)));
            ancestor.total += cell.count;
            ancestor.child_mask |= uint8_t(1 << ((j >> (3 * (4 - d))) & 7));
        }
    }
    for (int32_t k = t->heap_size; k >= 1; k--)
        sift_down_octree_heap(t, k);
}

// The node with the fewest pixels in its subtree folds into its parent until at most n nodes
// hold pixels of their own.
void merge_octree(octree *t, int32_t n)
{
    // A parent's total exceeds that of any child still unfolded beside a folded one, so its
    // descendants come to the top first. A node being folded therefore has no children left, and
    // its count covers its whole subtree.
    while (t->heap_size > n)
    {
        const octree_heap_entry top = t->heap[1];
        if (top.level == 0)
            break;
        octree_node &x = t->node(top.level, top.index);
        octree_node &parent = t->node(top.level - 1, top.index >> 3);
        // A parent with pixels of its own is already in the heap, so the child's slot is removed;
        // otherwise the parent takes over the slot and the size stays the same. With siblings of 5
        // and 9 pixels and n = 1, the first fold puts the parent in with key 14, and the second
        // drops the 9, leaving one entry of 14 pixels. The test must come before the count is
        // added below.
        if (parent.count > 0)
            t->heap[1] = t->heap[t->heap_size--];
        else
            t->heap[1] = {uint8_t(top.level - 1), uint16_t(top.index >> 3)};
        parent.count += x.count;
        parent.sum_red += x.sum_red;
        parent.sum_green += x.sum_green;
        parent.sum_blue += x.sum_blue;
        // Clearing the bit cuts the folded node off from the palette and search walks, which
        // follow the masks only.
        parent.child_mask &= uint8_t(~(1 << (top.index & 7)));
        // The new top has a key no smaller than the one it replaces or comes from the end of the
        // heap, so sifting down is enough.
        sift_down_octree_heap(t, 1);
    }
}

// Depth first, children 7..0 before the node itself.
void assign_palette(octree *t, int level, int32_t index)
{
    // Relies on merge_octree having left at most n <= 256 nodes with pixels, which keeps the
    // palette in bounds and the index within a byte.
    octree_node &node = t->node(level, index);
    for (int k = 7; k >= 0; k--)
        if (node.child_mask & (1 << k))
            assign_palette(t, level + 1, index << 3 | k);
    if (node.count <= 0)
        return;
    // Half the count is added to round the mean to nearest: three pixels at centre 4 and one at 12
    // sum to 24, and (24 + 2) / 4 gives 6.
    const uint64_t c = uint64_t(node.count);
    node.palette_index = uint8_t(t->palette_count);
    t->palette[t->palette_count++] = {int32_t((node.sum_red + c / 2) / c), int32_t((node.sum_green + c / 2) / c),
                                      int32_t((node.sum_blue + c / 2) / c)};
}

inline int32_t distance2(const palette_entry &p, int r, int g, int b)
{
    return (p.red - r) * (p.red - r) + (p.green - g) * (p.green - g) + (p.blue - b) * (p.blue - b);
}

// Visits nodes in the same order as assign_palette, so entries are met by rising index and the
// strict comparison keeps the lowest one on a tie. The caller sets the starting best distance.
void find_nearest_in_subtree(octree *t, int level, int32_t index, int r, int g, int b, int32_t *best,
                             int32_t *best_index)
{
    const octree_node &node = t->node(level, index);
    for (int k = 7; k >= 0; k--)
        if (node.child_mask & (1 << k))
            find_nearest_in_subtree(t, level + 1, index << 3 | k, r, g, b, best, best_index);
    if (node.count <= 0)
        return;
    const int32_t d = distance2(t->palette[node.palette_index], r, g, b);
    if (d < *best)
        *best = d, *best_index = node.palette_index;
}

// The lowest of the nearest palette entries.
int32_t nearest_palette_entry(const octree *t, int r, int g, int b)
{
    // Above the largest possible distance, 3 x 255 x 255 = 195075, so the first entry always
    // replaces it. With an empty palette the result is 0.
    int32_t best = 200000, index = 0;
    for (int32_t i = 0; i < t->palette_count; i++)
    {
        const int32_t d = distance2(t->palette[i], r, g, b);
        if (d < best)
            best = d, index = i;
    }
    return index;
}

// Fills the table for mapping without diffusion; needs the palette indices from assign_palette.
// The count of a leaf survives merging, so it still tells whether the cell was counted.
void build_cell_map(octree *t, bool masked)
{
    for (int32_t j = 0; j < octree_cells; j++)
    {
        int r, g, b;
        octree_cell_centre(j, &r, &g, &b);
        if (t->node(5, j).count <= 0)
        {
            // Seen only outside the mask, or not at all.
            t->map[j] = masked ? nearest_palette_entry(t, r, g, b) : 0;
            continue;
        }
        int level = 0;
        int32_t index = 0;
        // Follows the cell's path from the root until the next child is missing. That child was
        // folded into the node reached, so its subtree has at least one entry. Remaining children
        // are searched as well, since one of them may be nearer than the node's own mean.
        while (level < 5)
        {
            const int child = (j >> (3 * (4 - level))) & 7;
            if (!(t->node(level, index).child_mask & (1 << child)))
                break;
            index = index << 3 | child;
            level++;
        }
        int32_t best = INT32_MAX, best_index = 0;
        find_nearest_in_subtree(t, level, index, r, g, b, &best, &best_index);
        t->map[j] = best_index;
    }
}

// ---- strip kernels -----------------------------------------------------------------------------

inline void read_rgb8(const uint8_t *row, bool wide, int32_t x, int *r, int *g, int *b)
{
    if (wide)
    {
        const auto *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        *b = bit_depth_16_to_8[p[0]], *g = bit_depth_16_to_8[p[1]], *r = bit_depth_16_to_8[p[2]];
    }
    else
        *b = row[3 * x], *g = row[3 * x + 1], *r = row[3 * x + 2];
}

// Only full mask coverage counts; a 16-bit mask is first brought to 8 bits, so partly selected
// pixels do not influence the palette.
inline bool is_counted(const pixel_buffer *mask, int32_t y, int32_t x)
{
    if (!mask)
        return true;
    if (mask->type == pixel_type_gray16)
        return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]] == 255;
    return mask->rows[y][x] == 255;
}

struct count_job
{
    const pixel_buffer *input;
    const pixel_buffer *mask;
    std::atomic<int32_t> *counts; // per cell
};

// Format and mask are template parameters so that the inner loop carries no test for them.
template<bool wide, bool masked>
void count_band(const count_job *job, int32_t first, int32_t last, int32_t *counts)
{
    const int32_t width = job->input->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *row = job->input->rows[y];
        for (int32_t x = 0; x < width; x++)
        {
            if constexpr (masked)
                if (!is_counted(job->mask, y, x))
                    continue;
            int r, g, b;
            read_rgb8(row, wide, x, &r, &g, &b);
            counts[octree_cell(r, g, b)]++;
        }
    }
}

// Each band counts on its own and adds its cells once.
uint8_t count_octree_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const count_job *>(data);
    // A private, zeroed table keeps the bands from contending for the shared counters on every
    // pixel. Relaxed additions suffice, as only the sums matter and they are read after run_rows
    // returns.
    std::unique_ptr<int32_t[]> counts(new (std::nothrow) int32_t[octree_cells]());
    if (!counts)
        return 1;
    const bool wide = job->input->type == pixel_type_rgb48;
    if (job->mask)
        wide ? count_band<true, true>(job, first, last, counts.get())
             : count_band<false, true>(job, first, last, counts.get());
    else
        wide ? count_band<true, false>(job, first, last, counts.get())
             : count_band<false, false>(job, first, last, counts.get());
    for (int32_t j = 0; j < octree_cells; j++)
        if (counts[j])
            job->counts[j].fetch_add(counts[j], std::memory_order_relaxed);
    if (progress->abort.load(std::memory_order_relaxed))
        return 1;
    return 0;
}

struct map_job
{
    const pixel_buffer *input;
    pixel_buffer *index;
    const octree *tree;
    bool cancellable;
    // Diffusion: two error rows of width + 2 entries of blue, green, red in sixteenths, and
    // the nearest entry per 5-bit cell (-1 not yet known).
    int16_t *errors[2];
    int16_t *cache;
};

// Called once per finished row. A stop reported by step_progress is ignored in a run that cannot
// be cancelled, unless the abort flag is set.
inline uint8_t stop_mapping(progress_state *progress, bool cancellable)
{
    const uint8_t stop = step_progress(progress);
    return stop && (cancellable || progress->abort.load(std::memory_order_relaxed)) ? stop : 0;
}

// Rows are independent and the table is only read, so bands can run in parallel.
uint8_t map_octree_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const map_job *>(data);
    const bool wide = job->input->type == pixel_type_rgb48;
    const int32_t *map = job->tree->map;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *row = job->input->rows[y];
        uint8_t *__restrict out = job->index->rows[y];
        if (wide)
            for (int32_t x = 0; x < job->input->width; x++)
            {
                int r, g, b;
                read_rgb8(row, true, x, &r, &g, &b);
                out[x] = uint8_t(map[octree_cell(r, g, b)]);
            }
        else
            for (int32_t x = 0; x < job->input->width; x++)
                out[x] = uint8_t(map[octree_cell(row[3 * x + 2], row[3 * x + 1], row[3 * x])]);
        if (uint8_t stop = stop_mapping(progress, job->cancellable))
            return stop;
    }
    return 0;
}

// Floyd-Steinberg with serpentine rows: one band, in storage order.
uint8_t diffuse_octree_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const map_job *>(data);
    const octree *t = job->tree;
    const int32_t width = job->input->width;
    const bool wide = job->input->type == pixel_type_rgb48;
    // The two rows swap roles after each image row: what was gathered for the row below becomes
    // current, and the other is cleared at the top of the loop.
    int16_t *current = job->errors[0], *next = job->errors[1];
    std::memset(current, 0, sizeof(int16_t) * 3 * size_t(width + 2));
    for (int32_t y = first; y <= last; y++)
    {
        std::memset(next, 0, sizeof(int16_t) * 3 * size_t(width + 2));
        const uint8_t *row = job->input->rows[y];
        uint8_t *out = job->index->rows[y];
        // Odd rows run from right to left, which mirrors the weights below through the sign of
        // step.
        const int step = (y & 1) ? -1 : 1;
        for (int32_t i = 0; i < width; i++)
        {
            const int32_t x = step > 0 ? i : width - 1 - i;
            int v[3];
            read_rgb8(row, wide, x, &v[2], &v[1], &v[0]);
            // The offset of one entry leaves padding at both ends, so neighbours at x - 1 and x +
            // 1 can be written without edge checks. Errors landing in the padding are never read.
            int16_t *e = current + 3 * (x + 1);
            for (int c = 0; c < 3; c++)
                v[c] = clamp_int(v[c] + ((e[c] + 8) >> 4), 0, 255);
            // Plain 5-5-5 packing, not the interleaved octree_cell order; it is used for the cache
            // alone.
            const int32_t key = (v[2] >> 3) << 10 | (v[1] >> 3) << 5 | (v[0] >> 3);
            int16_t index = job->cache[key];
            if (index < 0)
            {
                // The search uses the centre of the cell, so the cached answer does not depend on
                // which pixel reached the cell first. The error below is still measured from the
                // actual value.
                index = int16_t(nearest_palette_entry(t, (v[2] & 0xF8) + 4, (v[1] & 0xF8) + 4, (v[0] & 0xF8) + 4));
                job->cache[key] = index;
            }
            out[x] = uint8_t(index);
            const palette_entry &p = t->palette[index];
            // Limiting each error to 20 stops large misses from building up. The weights sum to
            // 16, so an entry stays within 320 sixteenths and fits int16_t. An error of 20 puts
            // 140 ahead, which reads back as (140 + 8) >> 4 = 9.
            const int err[3] = {clamp_int(v[0] - p.blue, -20, 20), clamp_int(v[1] - p.green, -20, 20),
                                clamp_int(v[2] - p.red, -20, 20)};
            int16_t *ahead = current + 3 * (x + 1 + step);
            int16_t *behind_below = next + 3 * (x + 1 - step);
            int16_t *below = next + 3 * (x + 1);
            int16_t *ahead_below = next + 3 * (x + 1 + step);
            for (int c = 0; c < 3; c++)
            {
                ahead[c] = int16_t(ahead[c] + 7 * err[c]);
                behind_below[c] = int16_t(behind_below[c] + 3 * err[c]);
                below[c] = int16_t(below[c] + 5 * err[c]);
                ahead_below[c] = int16_t(ahead_below[c] + err[c]);
            }
        }
        std::swap(current, next);
        if (uint8_t stop = stop_mapping(progress, job->cancellable))
            return stop;
    }
    return 0;
}

// Returns true on failure or a stop. The buffers made for diffusion live here and are only lent to
// the job, so they must outlast run_rows.
bool map_to_palette(const pixel_buffer *input, pixel_buffer *index, octree *t, bool masked, bool dither,
                    bool cancellable)
{
    map_job job{};
    job.input = input;
    job.index = index;
    job.tree = t;
    job.cancellable = cancellable;
    const int32_t width = input->width, height = input->height;
    const char16_t *title = u"Color Reduction -- Pass 2";
    if (!dither)
    {
        build_cell_map(t, masked);
        return run_rows(get_processor_count(), map_octree_rows, title, width, height, height, true, true, cancellable,
                        &job) != 0;
    }
    std::unique_ptr<int16_t[]> errors(new (std::nothrow) int16_t[6 * size_t(width + 2)]);
    std::unique_ptr<int16_t[]> cache(new (std::nothrow) int16_t[octree_cells]);
    if (!errors || !cache)
        return true;
    std::fill_n(cache.get(), octree_cells, int16_t(-1));
    job.errors[0] = errors.get();
    job.errors[1] = errors.get() + 3 * size_t(width + 2);
    job.cache = cache.get();
    // One worker only: each row needs the errors of the row before, and the cache is written
    // without locking.
    return run_rows(1, diffuse_octree_rows, title, width, height, height, true, true, cancellable, &job) != 0;
}

// is_counted reads the mask at the input's coordinates, so the sizes must match exactly.
bool fits_mask(const pixel_buffer *mask, const pixel_buffer *input)
{
    return mask->rows && (mask->type == pixel_type_gray8 || mask->type == pixel_type_gray16) &&
           mask->width == input->width && mask->height == input->height;
}

} // namespace

// Masking keeps the table lookups in range; a value outside 0..255 wraps, so 300 is treated as 44.
int32_t get_octree_cell(int red, int green, int blue)
{
    return octree_cell(red & 255, green & 255, blue & 255);
}

// Returns true on failure, leaving palette and count untouched. The index image is optional, and n
// is clamped to 1..256. If the mask excludes every pixel, the call succeeds with a count of 0 and
// an index image of zeros.
bool reduce_colors(const pixel_buffer *input, const pixel_buffer *mask, pixel_buffer *index_image, int n, bool dither,
                   palette_entry palette[256], int *count, bool cancellable)
{
    if (!input || !has_pixels(input) || (input->type != pixel_type_rgb24 && input->type != pixel_type_rgb48))
        return true;
    if (mask && !fits_mask(mask, input))
        return true;
    n = clamp_int(n, 1, 256);
    std::unique_ptr<octree> t(new (std::nothrow) octree{});
    std::unique_ptr<octree_node[]> nodes(new (std::nothrow) octree_node[octree_node_count]());
    // One spare entry, because the heap is used from slot 1.
    std::unique_ptr<octree_heap_entry[]> heap(new (std::nothrow) octree_heap_entry[octree_cells + 1]());
    std::unique_ptr<std::atomic<int32_t>[]> counts(new (std::nothrow) std::atomic<int32_t>[octree_cells]);
    if (!t || !nodes || !heap || !counts)
        return true;
    t->nodes = nodes.get();
    t->heap = heap.get();
    for (int32_t j = 0; j < octree_cells; j++)
        counts[j].store(0, std::memory_order_relaxed);
    count_job counting{input, mask, counts.get()};
    if (run_rows(get_processor_count(), count_octree_rows, nullptr, input->width, input->height, input->height, true,
                 false, false, &counting))
        return true;
    for (int32_t j = 0; j < octree_cells; j++)
        t->node(5, j).count = counts[j].load(std::memory_order_relaxed);
    seed_octree(t.get());
    merge_octree(t.get(), n);
    assign_palette(t.get(), 0, 0);
    if (index_image)
    {
        if (alloc_pixel_buffer_for_overwrite(index_image, pixel_type_gray8, input->width, input->height,
                                             input->resolution))
            return true;
        // A failed or cancelled mapping releases the index image, so the caller is not left with a
        // half-filled one.
        if (map_to_palette(input, index_image, t.get(), mask != nullptr, dither, cancellable))
        {
            free_pixel_buffer(index_image);
            return true;
        }
        // The spare bytes at the row ends.
        for (int32_t y = 0; y < index_image->height; y++)
            std::memset(index_image->rows[y] + index_image->width, 0, size_t(index_image->row_bytes - index_image->width));
    }
    // All 256 entries are copied; those past the count are zero because the octree was
    // value-initialised.
    std::memcpy(palette, t->palette, sizeof t->palette);
    *count = t->palette_count;
    return false;
}
