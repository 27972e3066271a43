// Split: the middle step of cutting an object out of its background.  From the photograph and
// its trimap it builds the White image (the object's colours carried into the unknown band) or
// the Black image (the background's), each unknown pixel a distance-weighted mean of the known
// pixels of one class that border the band near it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/strip_runner.h"
#include "transformations/masks/matting_inputs.h"
#include "transformations/masks/matting_runs.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct split_settings
{
    amount_settings amount;
    int32_t what; // 0 the White image, 1 the Black image
};

constexpr setting_key split_keys[] = {
    {.name = u"what",
     .kind = key_kind::choice,
     .offset = offsetof(split_settings, what),
     .max = 1,
     .control = key_control::popup,
     .control_id = 100,
     .label = u"Split:\0White Image\0Black Image\0\u0001",
     .refuse_outside = 1},
};

constexpr matting_input split_inputs[] = {{101, u"Trimap:", u"Trimap", true}};

// ---- preparation -----------------------------------------------------------------------------

constexpr int32_t split_far = INT32_MAX / 2;

// The strips share this and only read it. edges and distances hold one value per pixel at index y
// * width + x and belong to process_split, which must keep them until the strips are done.
struct split_job
{
    const pixel_buffer *trimap;
    const uint8_t *edges;     // 1 where a pixel of the class borders the unknown band
    const int32_t *distances; // chessboard distance to the nearest such pixel
    uint8_t level;            // the class: 255 White, 0 Black
};

inline bool is_unknown_trimap_level(uint8_t t)
{
    return t != 0 && t != 255;
}

// A pixel of the class with an unknown pixel left, right, below or above it.
void mark_trimap_edges(const pixel_buffer *trimap, uint8_t level, uint8_t *edges)
{
    const int32_t w = trimap->width, h = trimap->height;
    for (int32_t y = 0; y < h; y++)
    {
        const uint8_t *row = trimap->rows[y];
        // Row y - 1 is called below and y + 1 above. At the border the pointer is null, so the
        // missing neighbour does not count as unknown.
        const uint8_t *below = y > 0 ? trimap->rows[y - 1] : nullptr;
        const uint8_t *above = y + 1 < h ? trimap->rows[y + 1] : nullptr;
        // Diagonal neighbours are not looked at. In a single row 255 255 128 0, level 255 marks
        // only x = 1 and level 0 only x = 3.
        for (int32_t x = 0; x < w; x++)
            edges[size_t(y) * w + x] =
                row[x] == level &&
                ((x > 0 && is_unknown_trimap_level(row[x - 1])) || (x + 1 < w && is_unknown_trimap_level(row[x + 1])) ||
                 (below && is_unknown_trimap_level(below[x])) || (above && is_unknown_trimap_level(above[x])));
    }
}

// The chessboard distance of every pixel to the nearest edge pixel, in two sweeps: the first
// ring of the search that holds any edge pixel, found without walking the rings before it.
void measure_edge_distances(const uint8_t *edges, int32_t w, int32_t h, int32_t *d)
{
    auto at = [&](int32_t x, int32_t y) -> int32_t & { return d[size_t(y) * w + x]; };
    // The forward sweep looks at the left neighbour and the three in row y - 1, which it has
    // already written, so d may start uninitialised.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
        {
            // split_far is half of INT32_MAX, so the + 1 of a step cannot overflow. If no pixel is
            // an edge, the whole map keeps this value.
            int32_t v = edges[size_t(y) * w + x] ? 0 : split_far;
            if (x > 0)
                v = std::min(v, at(x - 1, y) + 1);
            if (y > 0)
            {
                v = std::min(v, at(x, y - 1) + 1);
                if (x > 0)
                    v = std::min(v, at(x - 1, y - 1) + 1);
                if (x + 1 < w)
                    v = std::min(v, at(x + 1, y - 1) + 1);
            }
            at(x, y) = v;
        }
    // The backward sweep brings in distances from the right and from row y + 1, and needs the
    // first sweep finished. For one row of four pixels with an edge at x = 2, the first leaves
    // far, far, 0, 1 and this one makes it 2, 1, 0, 1.
    for (int32_t y = h - 1; y >= 0; y--)
        for (int32_t x = w - 1; x >= 0; x--)
        {
            int32_t v = at(x, y);
            if (x + 1 < w)
                v = std::min(v, at(x + 1, y) + 1);
            if (y + 1 < h)
            {
                v = std::min(v, at(x, y + 1) + 1);
                if (x + 1 < w)
                    v = std::min(v, at(x + 1, y + 1) + 1);
                if (x > 0)
                    v = std::min(v, at(x - 1, y + 1) + 1);
            }
            at(x, y) = v;
        }
}

// ---- row kernel ------------------------------------------------------------------------------

// The nearest edge pixel on ring i around (x, y), rows upward, the first and last row left to
// right, the others their two ends; the first of equal distances wins.  0 when the ring has none.
double find_nearest_trimap_edge(const split_job &j, int32_t x, int32_t y, int32_t i)
{
    const int32_t w = j.trimap->width, h = j.trimap->height;
    // Clipping at the image border can move a side onto pixels nearer than ring i. They hold no
    // edge pixel when i is the measured distance, so testing them changes nothing.
    const int32_t k0 = std::max(0, y - i), k1 = std::min(h - 1, y + i);
    const int32_t j0 = std::max(0, x - i), j1 = std::min(w - 1, x + i);
    double best = -1;
    auto test = [&](int32_t px, int32_t py)
    {
        if (!j.edges[size_t(py) * w + px])
            return;
        // Distance along the ring is Euclidean: on ring 3 the middle of a side is 3 away and a
        // corner about 4.24, so the whole ring is compared.
        const double m = std::hypot(double(px - x), double(py - y));
        if (best < 0 || m < best)
            best = m;
    };
    for (int32_t k = k0; k <= k1; k++)
        if (k == k0 || k == k1)
            for (int32_t c = j0; c <= j1; c++)
                test(c, k);
        else
            test(j0, k), test(j1, k);
    return best < 0 ? 0 : best;
}

template<typename T, int channels>
void fill_unknown_pixel(const split_job &j, const pixel_buffer *input, T *out, int32_t x, int32_t y)
{
    const int32_t ring = j.distances[size_t(y) * input->width + x];
    // The class may exist without touching the unknown band; then there is nothing to average and
    // the pixel keeps the value copied from the input.
    if (ring >= split_far)
        return;
    // d is the full-weight radius and e the cut-off. An edge pixel on a farther ring can still be
    // closer than d: a corner of ring 3 lies at about 4.24, the middle of a side of ring 4 at 4.
    const double d = find_nearest_trimap_edge(j, x, y, ring), e = 2 * d;
    // Whole-number offsets below e never exceed its rounded value, so the square misses no pixel
    // that counts; the test against e then cuts it to a circle.
    const int32_t h = round_to_int(e);
    const int32_t c0 = std::max(0, x - h), c1 = std::min(input->width - 1, x + h);
    const int32_t r0 = std::max(0, y - h), r1 = std::min(input->height - 1, y + h);
    double weights = 0, sums[3] = {0, 0, 0};
    for (int32_t py = r0; py <= r1; py++)
    {
        const uint8_t *edges = j.edges + size_t(py) * input->width;
        // Colours are read from the input, so pixels filled earlier, or by another strip, do not
        // feed into this one.
        const T *row = reinterpret_cast<const T *>(input->rows[py]);
        for (int32_t px = c0; px <= c1; px++)
        {
            if (!edges[px])
                continue;
            const double m = std::hypot(double(x - px), double(y - py));
            if (m >= e)
                continue;
            // Full weight up to d, then a fall towards 0 at e. With d = 3 and e = 6, an edge pixel
            // at 3 with value 200 weighs 1 and one at 4 with value 100 weighs 1/3, which gives
            // 233.33 / 1.333 = 175.
            const double weight = m <= d ? 1 : 1 - m / e;
            weights += weight;
            for (int c = 0; c < channels; c++)
                sums[c] += weight * row[px * channels + c];
        }
    }
    if (weights > 0)
        for (int c = 0; c < channels; c++)
            out[x * channels + c] = T(round_to_int(sums[c] / weights));
}

template<typename T, int channels>
void fill_unknown_row(const split_job &j, const pixel_buffer *input, pixel_buffer *output, int32_t y)
{
    // The trimap is read as bytes, which relies on process_split having refused other types.
    const uint8_t *trimap = j.trimap->rows[y];
    T *out = reinterpret_cast<T *>(output->rows[y]);
    for (int32_t x = 0; x < input->width; x++)
        if (is_unknown_trimap_level(trimap[x]))
            fill_unknown_pixel<T, channels>(j, input, out, x, y);
}

// The output starts as a copy of the input; only unknown pixels change.
uint8_t build_split_image_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                               int32_t last, void *data)
{
    const split_job &j = *static_cast<split_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        switch (input->type)
        {
        case pixel_type_gray8: fill_unknown_row<uint8_t, 1>(j, input, output, y); break;
        case pixel_type_rgb24: fill_unknown_row<uint8_t, 3>(j, input, output, y); break;
        case pixel_type_gray16: fill_unknown_row<uint16_t, 1>(j, input, output, y); break;
        default: fill_unknown_row<uint16_t, 3>(j, input, output, y); break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_split(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (refuse_input_type(run, pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    const pixel_buffer *trimap = get_matting_input(run, 0);
    if (!trimap)
        return stop_matting_run(run, u"No trimap");
    if (trimap->type != pixel_type_gray8)
        return stop_matting_run(run, u"Trimap must be an 8-bit mask");
    if (trimap->height < 1)
        return stop_matting_run(run, u"No white mask pixels in trimap");
    // Trimap coordinates index the input's rows and the arrays sized from it, so the two sizes
    // have to agree.
    if (trimap->width != in->width || trimap->height != in->height)
        return stop_matting_run(run, u"Trimap must be the same size as the input image");
    // Unknown pixels are not required: with none, nothing is filled and the output is a plain
    // copy.
    if (const char16_t *refused = check_trimap_levels(trimap, false))
        return stop_matting_run(run, refused);
    const bool black = static_cast<split_settings *>(run->settings)->what == 1;
    // Both factors are widened before the product: 50000 by 50000 pixels is 2.5 billion, past a
    // 32-bit int.
    const size_t count = size_t(in->width) * size_t(in->height);
    std::unique_ptr<uint8_t, decltype(&std::free)> edges(static_cast<uint8_t *>(std::malloc(count)), std::free);
    std::unique_ptr<int32_t, decltype(&std::free)> distances(
        static_cast<int32_t *>(std::malloc(count * sizeof(int32_t))), std::free);
    // The copy comes before the strips because they write just the unknown pixels; the known ones
    // keep what is put here.
    if (!edges || !distances || copy_pixel_buffer(in, run->output))
        return 1;
    split_job job = {trimap, edges.get(), distances.get(), uint8_t(black ? 0 : 255)};
    // The order is fixed: distances are measured from the marks, and the strips read both. These
    // two steps also write every element of the malloc'd arrays.
    mark_trimap_edges(trimap, job.level, edges.get());
    measure_edge_distances(edges.get(), in->width, in->height, distances.get());
    if (run_strips(build_split_image_rows, black ? u"Build Black Image" : u"Build White Image", in, run->output, &job,
                   1))
        return stop_matting_run(run, black ? u"Error computing Black image" : u"Error computing White image");
    return finish_matting_run(run);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps split_steps = {
    .command = u"split",
    .title = u"Split",
    .settings_size = sizeof(split_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<split_keys>,
    .parse_keys = parse_schema_keys<split_keys>,
    .process = process_split,
};

// ---- window ----------------------------------------------------------------------------------

int create_split_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    y += create_matting_inputs(w, x, y, width, split_inputs, 1);
    y += create_schema_controls<split_keys>(w, x, y, width) + w->font.spacing;
    // Made last so that it sits lowest and takes the width the other controls have settled.
    y += create_matting_status(w, x, y, *width);
    return y - top;
}

void show_split_controls(transformation_window *w)
{
    show_schema_controls<split_keys>(w);
    show_matting_inputs(w, split_inputs, 1);
}

bool take_split_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_matting_input_message(w, message, wparam, split_inputs, 1) ||
           take_schema_message<split_keys>(w, message, wparam, lparam);
}

// extra_input_count has to agree with the length of split_inputs, since entry k fills input k.
const transformation_window_steps split_window = {
    .steps = &split_steps,
    .class_name = u"split",
    .help_topic = 2020,
    .extra_input_count = 1,
    .has_amount = 0,
    .fixed_size = 1,
    .write_keys = write_schema_keys<split_keys>,
    .create_controls = create_split_controls,
    .refresh_controls = show_split_controls,
    .control_message = take_split_message,
    .window_message = take_matting_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(split) = describe<split_window>(menu_split);
