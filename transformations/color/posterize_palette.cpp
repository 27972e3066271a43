#include "transformations/color/posterize_palette.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "transformations/color_channels/reduce_colors.h"

namespace
{

// Ascending by one channel; equal values are never swapped, so the order among them stays.
void sort_palette_range(palette_search_entry *entries, int channel, int first, int end)
{
    for (int i = first; i < end - 1; i++)
        for (int j = i + 1; j < end; j++)
            if (entries[i].color[channel] > entries[j].color[channel])
                std::swap(entries[i], entries[j]);
}

int build_color_tree(palette_tree *tree, int first, int end)
{
    const int index = tree->node_count++;
    color_tree_node &node = tree->nodes[index];
    if (end - first <= 4)
    {
        node = {-1, -1, -1, -1, first, end};
        return index;
    }
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = first; i < end; i++)
        for (int c = 0; c < 3; c++)
        {
            lo[c] = std::min(lo[c], tree->entries[i].color[c]);
            hi[c] = std::max(hi[c], tree->entries[i].color[c]);
        }
    const int er = hi[0] - lo[0], eg = hi[1] - lo[1], eb = hi[2] - lo[2];
    const int channel = er > eg && er > eb ? 0 : (eg >= er && eg > eb ? 1 : 2);
    sort_palette_range(tree->entries, channel, first, end);
    const int m = (first + end - 1) / 2;
    const int split = (tree->entries[m].color[channel] + tree->entries[m + 1].color[channel]) / 2;
    const int left = build_color_tree(tree, first, m + 1);
    const int right = build_color_tree(tree, m + 1, end);
    tree->nodes[index] = {channel, split, left, right, -1, -1};
    return index;
}

void search_color_tree(const palette_tree *tree, int index, color_query *q)
{
    const color_tree_node &node = tree->nodes[index];
    if (node.channel < 0)
    {
        for (int i = node.first; i < node.end; i++)
        {
            const int32_t *c = tree->entries[i].color;
            int d = (q->color[0] - c[0]) * (q->color[0] - c[0]);
            if (d >= q->best)
                continue;
            d += (q->color[1] - c[1]) * (q->color[1] - c[1]);
            if (d >= q->best)
                continue;
            d += (q->color[2] - c[2]) * (q->color[2] - c[2]);
            if (d >= q->best)
                continue;
            q->best = d;
            q->found = i;
        }
        return;
    }
    const int d = q->color[node.channel] - node.split;
    search_color_tree(tree, d > 0 ? node.right : node.left, q);
    if (d * d < q->best)
        search_color_tree(tree, d > 0 ? node.left : node.right, q);
}

// ---- the lookup grid ---------------------------------------------------------------------------

// Entries of equal colour form one group: a region they are nearest to takes the group's first
// entry when they share their output, and the tree's own answer otherwise.
struct lookup_builder
{
    const palette_tree *tree;
    palette_lookup *lookup;
    int32_t colors[posterize_max_colors][3]; // per group
    int32_t first[posterize_max_colors];     // the group's first entry; -1 when outputs differ
    int group_count;
};

// The groups of list that can be nearest to some colour of the cube at lo with the given side:
// the group nearest to its centre, and every other that this one is not strictly nearer than
// throughout the cube (a plane test: 2 p.(o - a) < |o|^2 - |a|^2 at the cube's farthest corner).
int keep_candidates(const lookup_builder &b, const int lo[3], int side, const uint8_t *list, int count,
                    uint8_t *kept)
{
    int nearest = 0, best = INT32_MAX;
    for (int i = 0; i < count; i++)
    {
        const int32_t *c = b.colors[list[i]];
        int d = 0;
        for (int k = 0; k < 3; k++)
        {
            const int e = 2 * (c[k] - lo[k]) - (side - 1);
            d += e * e;
        }
        if (d < best)
            best = d, nearest = i;
    }
    const int32_t *a = b.colors[list[nearest]];
    int n = 0;
    kept[n++] = list[nearest];
    for (int i = 0; i < count; i++)
    {
        if (i == nearest)
            continue;
        const int32_t *o = b.colors[list[i]];
        int most = 0, limit = 0;
        for (int k = 0; k < 3; k++)
        {
            const int step = o[k] - a[k];
            most += 2 * step * (step > 0 ? lo[k] + side - 1 : lo[k]);
            limit += o[k] * o[k] - a[k] * a[k];
        }
        if (most >= limit)
            kept[n++] = list[i];
    }
    return n;
}

// The entry of one colour among the candidate groups: the nearest group when it is alone at its
// distance and its entries share an output, else the tree's answer.
int resolve_color(const lookup_builder &b, int r, int g, int bl, const uint8_t *list, int count)
{
    int best = INT32_MAX, winner = -1;
    bool tie = false;
    for (int i = 0; i < count; i++)
    {
        const int32_t *c = b.colors[list[i]];
        const int d = (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - bl) * (c[2] - bl);
        if (d < best)
            best = d, winner = list[i], tie = false;
        else if (d == best)
            tie = true;
    }
    if (!tie && b.first[winner] >= 0)
        return b.first[winner];
    return int(&find_nearest_palette_color(b.tree, r, g, bl) - b.tree->entries);
}

// Fills the cube at lo (side 8 or less, inside one cell) of a block.
void fill_block(const lookup_builder &b, uint8_t *block, const int lo[3], int side, const uint8_t *list, int count)
{
    uint8_t kept[posterize_max_colors];
    const int n = keep_candidates(b, lo, side, list, count, kept);
    if (side == 1 || (n == 1 && b.first[kept[0]] >= 0))
    {
        for (int r = lo[0]; r < lo[0] + side; r++)
            for (int g = lo[1]; g < lo[1] + side; g++)
                for (int bl = lo[2]; bl < lo[2] + side; bl++)
                    block[(r & 7) << 6 | (g & 7) << 3 | (bl & 7)] =
                        uint8_t(n == 1 && b.first[kept[0]] >= 0 ? b.first[kept[0]] : resolve_color(b, r, g, bl, kept, n));
        return;
    }
    const int half = side / 2;
    for (int o = 0; o < 8; o++)
    {
        const int sub[3] = {lo[0] + (o & 1) * half, lo[1] + (o >> 1 & 1) * half, lo[2] + (o >> 2) * half};
        fill_block(b, block, sub, half, kept, n);
    }
}

// Sets the cells of the cube at lo (side a power of two, 8 or more): those one group is nearest
// to throughout hold its entry, the others their own block (a cell's block is its index, so
// cubes fill apart on any thread), filled from the candidates left.
void fill_cells(const lookup_builder &b, const int lo[3], int side, const uint8_t *list, int count)
{
    uint8_t kept[posterize_max_colors];
    const int n = keep_candidates(b, lo, side, list, count, kept);
    if (n == 1 && b.first[kept[0]] >= 0)
    {
        for (int r = lo[0] >> 3; r < (lo[0] + side) >> 3; r++)
            for (int g = lo[1] >> 3; g < (lo[1] + side) >> 3; g++)
                for (int bl = lo[2] >> 3; bl < (lo[2] + side) >> 3; bl++)
                    b.lookup->cells[r << 10 | g << 5 | bl] = b.first[kept[0]];
        return;
    }
    if (side == 8)
    {
        const int32_t cell = (lo[0] >> 3) << 10 | (lo[1] >> 3) << 5 | lo[2] >> 3;
        b.lookup->cells[cell] = -1 - cell;
        fill_block(b, b.lookup->blocks.get() + size_t(cell) * 512, lo, 8, kept, n);
        return;
    }
    const int half = side / 2;
    for (int o = 0; o < 8; o++)
    {
        const int sub[3] = {lo[0] + (o & 1) * half, lo[1] + (o >> 1 & 1) * half, lo[2] + (o >> 2) * half};
        fill_cells(b, sub, half, kept, n);
    }
}

// The cubes of side 64 that the threads fill, each with the candidates its parents kept.
constexpr int lookup_task_side = 32;

struct lookup_task
{
    int32_t lo[3];
    int32_t count;
    uint8_t list[posterize_max_colors];
};

struct lookup_tasks
{
    const lookup_builder *builder;
    lookup_task tasks[(256 / lookup_task_side) * (256 / lookup_task_side) * (256 / lookup_task_side)];
    int32_t count;
};

// Descends to the task side as fill_cells does, filling cells one group holds on the way.
void gather_lookup_tasks(const lookup_builder &b, const int lo[3], int side, const uint8_t *list, int count,
                         lookup_tasks *tasks)
{
    if (side == lookup_task_side)
    {
        lookup_task &t = tasks->tasks[tasks->count++];
        std::copy(lo, lo + 3, t.lo);
        std::copy(list, list + count, t.list);
        t.count = count;
        return;
    }
    uint8_t kept[posterize_max_colors];
    const int n = keep_candidates(b, lo, side, list, count, kept);
    if (n == 1 && b.first[kept[0]] >= 0)
    {
        fill_cells(b, lo, side, kept, n);
        return;
    }
    const int half = side / 2;
    for (int o = 0; o < 8; o++)
    {
        const int sub[3] = {lo[0] + (o & 1) * half, lo[1] + (o >> 1 & 1) * half, lo[2] + (o >> 2) * half};
        gather_lookup_tasks(b, sub, half, kept, n, tasks);
    }
}

uint8_t fill_lookup_tasks(progress_state *, int32_t first, int32_t last, void *data)
{
    const lookup_tasks &tasks = *static_cast<const lookup_tasks *>(data);
    for (int32_t i = first; i <= last; i++)
    {
        const lookup_task &t = tasks.tasks[i];
        const int lo[3] = {t.lo[0], t.lo[1], t.lo[2]};
        fill_cells(*tasks.builder, lo, lookup_task_side, t.list, t.count);
    }
    return 0;
}

int read_level(const pixel_buffer *in, const uint8_t *row, int32_t x, int c)
{
    switch (in->type)
    {
    case pixel_type_gray8: return row[x];
    case pixel_type_rgb24: return row[3 * x + 2 - c];
    case pixel_type_gray16: return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]];
    default: return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[3 * x + 2 - c]];
    }
}

// Integer sums are exact, so adding the bands' sums afterwards gives the same means whatever
// the band division.
struct refine_sums
{
    int64_t sum[posterize_max_colors][3];
    int64_t count[posterize_max_colors];
};

struct refine_job
{
    const pixel_buffer *input;
    const palette_tree *tree;
    const band_range *bands;
    int32_t band_count;
    refine_sums *sums; // one per band
};

uint8_t refine_palette_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const refine_job &job = *static_cast<const refine_job *>(data);
    const band_range *band =
        std::lower_bound(job.bands, job.bands + job.band_count, first,
                         [](const band_range &b, int32_t row) { return b.first < row; });
    refine_sums &sums = job.sums[band - job.bands];
    const pixel_buffer *in = job.input;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *row = in->rows[y];
        for (int32_t x = 0; x < in->width; x++)
        {
            const int r = read_level(in, row, x, 0), g = read_level(in, row, x, 1), b = read_level(in, row, x, 2);
            const int k = find_nearest_palette_color(job.tree, r, g, b).number;
            sums.sum[k][0] += r, sums.sum[k][1] += g, sums.sum[k][2] += b;
            sums.count[k]++;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

int clamp_palette_count(int count)
{
    return std::clamp(count, 2, posterize_max_colors);
}

} // namespace

void prepare_palette_tree(palette_tree *tree, const posterize_palette_entry *palette, int count, bool remap)
{
    count = clamp_palette_count(count);
    for (int k = 0; k < count; k++)
    {
        palette_search_entry &e = tree->entries[k];
        for (int c = 0; c < 3; c++)
        {
            e.color[c] = palette[k].color[c];
            e.output[c] = remap ? palette[k].remapped[c] : palette[k].color[c];
        }
        e.number = k;
    }
    tree->entry_count = count;
    tree->node_count = 0;
    build_color_tree(tree, 0, count);
}

const palette_search_entry &find_nearest_palette_color(const palette_tree *tree, int r, int g, int b)
{
    color_query q{{r, g, b}, 3 * 255 * 255 + 1, 0};
    search_color_tree(tree, 0, &q);
    return tree->entries[q.found];
}

bool build_palette_lookup(const palette_tree *tree, palette_lookup *lookup)
{
    lookup_builder b{tree, lookup, {}, {}, 0};
    for (int i = 0; i < tree->entry_count; i++)
    {
        const palette_search_entry &e = tree->entries[i];
        for (int c = 0; c < 3; c++)
            if (e.color[c] < 0 || e.color[c] > 255)
                return true;
        int g = 0;
        while (g < b.group_count && !std::equal(e.color, e.color + 3, b.colors[g]))
            g++;
        if (g == b.group_count)
        {
            std::copy(e.color, e.color + 3, b.colors[g]);
            b.first[g] = i;
            b.group_count++;
        }
        else if (b.first[g] >= 0 && !std::equal(e.output, e.output + 3, tree->entries[b.first[g]].output))
            b.first[g] = -1;
    }
    uint8_t all[posterize_max_colors];
    for (int g = 0; g < b.group_count; g++)
        all[g] = uint8_t(g);
    // Room for a block per cell: the pages of blocks never filled are never touched.
    lookup->blocks.reset(new (std::nothrow) uint8_t[size_t(32 * 32 * 32) * 512]);
    if (!lookup->blocks)
        return true;
    const int origin[3] = {0, 0, 0};
    auto tasks = std::make_unique<lookup_tasks>();
    tasks->builder = &b;
    tasks->count = 0;
    gather_lookup_tasks(b, origin, 256, all, b.group_count, tasks.get());
    if (tasks->count > 0 && run_rows(get_processor_count(), fill_lookup_tasks, nullptr, 1, tasks->count,
                                     tasks->count, true, false, false, tasks.get()))
        return true;
    // Every cell gets a block: one of the entries' uniform blocks, or its own, side by side in cell
    // order after them.  The pixels then take the same two steps whatever the cell (no branch for
    // the processor to guess wrong where colours cross cell borders) and read a few megabytes at
    // most.
    const int32_t uniform = tree->entry_count;
    int32_t filled = 0;
    for (int32_t cell : lookup->cells)
        filled += cell < 0;
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[size_t(uniform + filled) * 512]);
    if (!packed)
        return true;
    for (int32_t e = 0; e < uniform; e++)
        std::memset(packed.get() + size_t(e) * 512, e, 512);
    int32_t next = uniform;
    for (int32_t &cell : lookup->cells)
        if (cell < 0)
        {
            std::memcpy(packed.get() + size_t(next) * 512, lookup->blocks.get() + size_t(-1 - cell) * 512, 512);
            cell = next++;
        }
    lookup->blocks = std::move(packed);
    return false;
}

bool build_palette_grid(const palette_tree *tree, uint8_t table[3][256])
{
    const int count = tree->entry_count;
    int32_t output[3][256];
    int levels[3] = {};
    for (int c = 0; c < 3; c++)
    {
        std::fill(output[c], output[c] + 256, -1);
        for (int i = 0; i < count; i++)
        {
            const palette_search_entry &e = tree->entries[i];
            if (e.color[c] < 0 || e.color[c] > 255 || e.output[c] < 0 || e.output[c] > 255)
                return false;
            int32_t &o = output[c][e.color[c]];
            if (o >= 0 && o != e.output[c])
                return false;
            levels[c] += o < 0;
            o = e.output[c];
        }
    }
    // As many entries as combinations, all different, is every combination once.
    if (levels[0] * levels[1] * levels[2] != count)
        return false;
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (std::equal(tree->entries[i].color, tree->entries[i].color + 3, tree->entries[j].color))
                return false;
    for (int c = 0; c < 3; c++)
    {
        int below = -1; // the level at or below v
        int above = 0;  // the first level above v, 256 when none
        while (above < 256 && output[c][above] < 0)
            above++;
        for (int v = 0; v < 256; v++)
        {
            if (v == above)
            {
                below = above++;
                while (above < 256 && output[c][above] < 0)
                    above++;
            }
            int nearest;
            if (below < 0)
                nearest = above;
            else if (above > 255)
                nearest = below;
            else
            {
                // A level halfway between two others ties: the search's order decides then.
                if ((above - below) % 2 == 0)
                    return false;
                nearest = v - below < above - v ? below : above;
            }
            table[c][v] = uint8_t(output[c][nearest]);
        }
    }
    return true;
}

bool compute_auto_palette(const pixel_buffer *input, posterize_palette_entry *palette, int count)
{
    count = clamp_palette_count(count);
    if (!has_pixels(input))
        return true;
    if (input->type == pixel_type_gray8 || input->type == pixel_type_gray16)
    {
        for (int i = 0; i < count; i++)
            for (int c = 0; c < 3; c++)
                palette[i].color[c] = palette[i].remapped[c] = i * 255 / (count - 1);
        return false;
    }
    palette_entry found[256];
    int found_count = 0;
    if (reduce_colors(input, nullptr, nullptr, count, false, found, &found_count, false))
        return true;
    // Colours beyond those found keep their values.
    for (int i = 0; i < std::min(count, found_count); i++)
    {
        const int32_t rgb[3] = {found[i].red, found[i].green, found[i].blue};
        for (int c = 0; c < 3; c++)
            palette[i].color[c] = palette[i].remapped[c] = rgb[c];
    }
    return false;
}

bool refine_palette(const pixel_buffer *input, posterize_palette_entry *palette, int count)
{
    count = clamp_palette_count(count);
    if (!has_pixels(input) || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48)
        return true;
    palette_tree tree;
    prepare_palette_tree(&tree, palette, count, false);
    const int32_t n = band_count_for(get_processor_count(), input->height);
    std::vector<band_range> bands(static_cast<size_t>(n));
    divide_bands(input->height, n, 1, bands.data());
    std::unique_ptr<refine_sums[]> sums(new (std::nothrow) refine_sums[size_t(n)]());
    if (!sums)
        return true;
    refine_job job{input, &tree, bands.data(), n, sums.get()};
    const uint8_t stopped = run_rows_scaled(n, refine_palette_rows, u"Refine Palette", input->width, input->height,
                                            input->height, true, true, true, &job, 0.05);
    refine_sums total{};
    for (int32_t i = 0; i < n; i++)
        for (int k = 0; k < count; k++)
        {
            for (int c = 0; c < 3; c++)
                total.sum[k][c] += sums[size_t(i)].sum[k][c];
            total.count[k] += sums[size_t(i)].count[k];
        }
    for (int k = 0; k < count; k++)
    {
        if (total.count[k])
            for (int c = 0; c < 3; c++)
                palette[k].color[c] = int32_t((2 * total.sum[k][c] + total.count[k]) / (2 * total.count[k]));
        std::memcpy(palette[k].remapped, palette[k].color, sizeof palette[k].color);
    }
    return stopped != 0;
}
