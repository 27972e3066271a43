#include "transformations/color/posterize_palette.h"

#include <algorithm>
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
