// Split Trimap: the first step of cutting an object out of its background.  The trimap is drawn
// as a mask (white the object, black the background, any other level unknown); unknown pixels
// whose level or colour matches only the White Map's or only the Black Map's samples become
// sure, the rest 128, and the unknown band is widened by the dilation radius.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/format_text.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/strip_runner.h"
#include "transformations/masks/mask_holders.h"
#include "transformations/masks/matting_runs.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct split_trimap_settings
{
    amount_settings trimap; // the first holder, shown by the window's amount control
    amount_settings whitemap;
    amount_settings blackmap;
    // With 0 the trimap is passed through as drawn, and neither the maps' levels nor the dilation
    // radius are used.
    int32_t refine;
    // A line may carry negative or huge values; process_split_trimap brings them into 0 to the
    // longer side of the image.
    int32_t dilate;
};

// The offsets let the shared holder functions find each amount_settings inside the settings block.
// The table has three rows, the count given in each call that takes it.
constexpr mask_holder split_trimap_holders[] = {
    {u"trimap", offsetof(split_trimap_settings, trimap), 0, u"Trimap: ", u"Trimap"},
    {u"whitemap", offsetof(split_trimap_settings, whitemap), 102, u"White Map: ", u"White Map"},
    {u"blackmap", offsetof(split_trimap_settings, blackmap), 103, u"Black Map: ", u"Black Map"},
};

// Only the two plain values are described here; the masks are handled through
// split_trimap_holders. The dilate key accepts a far wider range in a line than its field limits
// of 0 and 10.
constexpr setting_key split_trimap_keys[] = {
    {.name = u"refine",
     .kind = key_kind::choice,
     .offset = offsetof(split_trimap_settings, refine),
     .max = 1,
     .fallback = 1,
     .control = key_control::check,
     .control_id = 101,
     .label = u"Refine: "},
    {.name = u"dilate",
     .offset = offsetof(split_trimap_settings, dilate),
     .min = -1000000,
     .max = 1000000,
     .control = key_control::integer,
     .control_id = 104,
     .label = u"Transition Dilation Radius:",
     .widest = u"1000",
     .field_min = 0,
     .field_max = 10},
};

// Defaults come from two places, as parsing does: the schema for refine and dilate, the holder
// table for the three masks.
void set_split_trimap_defaults(void *settings)
{
    set_schema_defaults<split_trimap_keys>(settings);
    init_mask_holders(settings, split_trimap_holders, 3);
}

bool parse_split_trimap_keys(void *settings, int count, const char16_t *const *tokens)
{
    // The holders take their part of the tokens first; the returned value is that of the schema
    // keys alone.
    parse_mask_holders(settings, split_trimap_holders, 3, count, tokens);
    return parse_schema_keys<split_trimap_keys>(settings, count, tokens);
}

// ---- preparation -----------------------------------------------------------------------------

// Background (0) and foreground (1) samples: level counts of gray inputs ([0] the total) or the
// colour box of colour inputs (B, G, R minima, then maxima).
struct trimap_samples
{
    // The first index is 0 for background and 1 for foreground. Level v is counted at [1 + v],
    // which leaves [0] for the total and makes 257 entries.
    int32_t counts[2][257];
    int32_t boxes[2][6];
};

// A map pixel counts when its level is 255.  Without the map every pixel does, except for 8-bit
// colour, whose samples are then the trimap's own sure pixels.
bool is_sample_pixel(const pixel_buffer *map, const pixel_buffer *trimap, bool own_sure_pixels, uint8_t sure,
                     int32_t x, int32_t y)
{
    // A given map decides alone, even where the trimap is sure of the opposite.
    if (map)
        return get_trimap_level(map, x, y) == 255;
    return !own_sure_pixels || get_trimap_level(trimap, x, y) == sure;
}

// Goes over the whole image once before the refining strips start, since each unknown pixel is
// judged against the samples of all rows.
template<typename T, int channels>
void collect_trimap_samples(const pixel_buffer *in, const pixel_buffer *trimap, const pixel_buffer *maps[2],
                            trimap_samples *s)
{
    for (int k = 0; k < 2; k++)
    {
        // The minima start at 255 and the maxima at 0, so the first sample sets both. A box that
        // gets no sample stays inside out and contains no colour, because no value is both at
        // least 255 and at most 0.
        std::fill(std::begin(s->counts[k]), std::end(s->counts[k]), 0);
        for (int c = 0; c < 3; c++)
            s->boxes[k][c] = 255, s->boxes[k][c + 3] = 0;
    }
    for (int32_t y = 0; y < in->height; y++)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        for (int32_t x = 0; x < in->width; x++)
            for (int k = 0; k < 2; k++)
            {
                // A pixel can count for both groups. For a gray input without maps every pixel
                // does, so the two frequencies are equal at each level and the unknown pixels all
                // end up at 128.
                if (!is_sample_pixel(maps[k], trimap, channels == 3 && sizeof(T) == 1, k ? 255 : 0, x, y))
                    continue;
                for (int c = 0; c < channels; c++)
                {
                    // 16-bit samples go through the table to 8-bit levels, so that one set of 256
                    // counters and one box range serve both depths.
                    const int v = sizeof(T) == 1 ? row[x * channels + c] : bit_depth_16_to_8[row[x * channels + c]];
                    if (channels == 1)
                        s->counts[k][1 + v]++;
                    else
                        s->boxes[k][c] = std::min(s->boxes[k][c], v),
                        s->boxes[k][c + 3] = std::max(s->boxes[k][c + 3], v);
                }
            }
    }
    // The totals are summed at the end, for both groups. For colour inputs the counters were not
    // touched and the totals stay 0.
    for (int k = 0; k < 2; k++)
        for (int v = 0; v < 256; v++)
            s->counts[k][0] += s->counts[k][1 + v];
}

// ---- row kernels -----------------------------------------------------------------------------

struct split_trimap_refine_job
{
    const pixel_buffer *trimap;
    const trimap_samples *samples;
};

// The bounds are inclusive, so a colour equal to the only sample is inside. c must be in the
// channel order in which the box was collected.
inline bool is_in_box(const int32_t *box, const int *c)
{
    return c[0] >= box[0] && c[0] <= box[3] && c[1] >= box[1] && c[1] <= box[4] && c[2] >= box[2] && c[2] <= box[5];
}

template<typename T, int channels>
void refine_trimap_row(const T *in, const pixel_buffer *trimap, const trimap_samples &s, uint8_t *out, int32_t width,
                       int32_t y)
{
    for (int32_t x = 0; x < width; x++, in += channels)
    {
        const uint8_t t = get_trimap_level(trimap, x, y);
        // Sure levels pass through; only the pixels between them are looked up in the samples.
        if (t == 0 || t == 255)
        {
            out[x] = t;
            continue;
        }
        int v[3];
        for (int c = 0; c < channels; c++)
            v[c] = sizeof(T) == 1 ? in[c] : bit_depth_16_to_8[in[c]];
        if constexpr (channels == 1)
        {
            // Without samples on one side there is nothing to compare with, and the divisions
            // below would be by zero.
            if (!s.counts[0][0] || !s.counts[1][0])
            {
                out[x] = 128;
                continue;
            }
            // Counts are divided by their totals so that maps of different area compare fairly.
            const double background = double(s.counts[0][1 + v[0]]) / s.counts[0][0];
            const double foreground = double(s.counts[1][1 + v[0]]) / s.counts[1][0];
            // One side must be more than 20 times as frequent. If a level has 10 of 1000
            // background samples (0.01), 30 of 100 foreground samples (0.3) exceed 0.2 and give
            // 255, while 15 of 100 (0.15) leave 128. If one side never has the level, a single
            // sample of the other decides.
            out[x] = foreground > 20 * background ? 255 : background > 20 * foreground ? 0 : 128;
        }
        else
        {
            // A colour in both boxes is ambiguous and one in neither box is unlike any sample, so
            // both cases stay unknown.
            const bool background = is_in_box(s.boxes[0], v), foreground = is_in_box(s.boxes[1], v);
            out[x] = foreground && !background ? 255 : background && !foreground ? 0 : 128;
        }
    }
}

// The first pass. It writes to the temporary refined buffer, whose levels are then only 0, 128 or
// 255, and leaves the widening to dilate_trimap_rows.
uint8_t refine_trimap_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                           int32_t last, void *data)
{
    const split_trimap_refine_job &j = *static_cast<split_trimap_refine_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        // As in the collecting switch of process_split_trimap, the default case is rgb48.
        switch (input->type)
        {
        case pixel_type_gray8: refine_trimap_row<uint8_t, 1>(in, j.trimap, *j.samples, out, input->width, y); break;
        case pixel_type_rgb24: refine_trimap_row<uint8_t, 3>(in, j.trimap, *j.samples, out, input->width, y); break;
        case pixel_type_gray16:
            refine_trimap_row<uint16_t, 1>((const uint16_t *)in, j.trimap, *j.samples, out, input->width, y);
            break;
        default:
            refine_trimap_row<uint16_t, 3>((const uint16_t *)in, j.trimap, *j.samples, out, input->width, y);
            break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Each output row from the refined rows within r of it, so that a band writes only its own
// rows: 128 within the square of an unknown refined pixel, else the refined level.
uint8_t dilate_trimap_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                           int32_t last, void *data)
{
    // Here the input is the refined buffer of the first pass, and data points at the radius
    // already clamped.
    const int32_t r = *static_cast<int32_t *>(data), w = input->width, h = input->height;
    // columns[x] holds how many unknown pixels column x has in the window of rows around y. reach
    // is a running count of the columns that have any, with one extra entry so that reach[0] is 0.
    std::vector<int32_t> columns(size_t(w), 0), reach(size_t(w) + 1, 0);
    auto count_row = [&](int32_t y, int32_t sign)
    {
        // Rows outside the image are skipped on entering and on leaving alike, which keeps the
        // counts balanced at the top and bottom edges.
        if (y < 0 || y >= h)
            return;
        const uint8_t *row = input->rows[y];
        for (int32_t x = 0; x < w; x++)
            columns[size_t(x)] += sign * (row[x] != 0 && row[x] != 255);
    };
    // Loads the rows from first - r to first + r - 1; the loop below adds row y + r itself. Each
    // strip builds its own window, so strips may start at any row. With r = 0 nothing is loaded
    // here.
    for (int32_t y = first - r; y < first + r; y++)
        count_row(y, 1);
    for (int32_t y = first; y <= last; y++)
    {
        // From here until the row is done, the window covers exactly the rows y - r to y + r.
        count_row(y + r, 1);
        for (int32_t x = 0; x < w; x++)
            reach[size_t(x) + 1] = reach[size_t(x)] + (columns[size_t(x)] > 0);
        const uint8_t *refined = input->rows[y];
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < w; x++)
        {
            const int32_t from = std::max(0, x - r), to = std::min(w - 1, x + r);
            // The difference counts the columns from..to that hold an unknown pixel. With x = 4
            // and r = 2 it is reach[7] - reach[2], the columns 2 to 6. The work for a pixel is
            // therefore the same for any radius.
            out[x] = reach[size_t(to) + 1] - reach[size_t(from)] > 0 ? 128 : refined[x];
        }
        // The oldest row leaves only after the output row is written; together with the addition
        // at the top of the loop this slides the window down by one.
        count_row(y - r, -1);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

const pixel_buffer *get_split_trimap_map(const amount_settings *holder)
{
    const pixel_buffer *map = get_amount_mask_image(holder);
    // An image of type none counts as no map, so callers need to test only for null.
    return map && map->type != pixel_type_none ? map : nullptr;
}

uint8_t process_split_trimap(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (refuse_input_type(run, pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    auto *s = static_cast<split_trimap_settings *>(run->settings);
    const pixel_buffer *trimap = get_split_trimap_map(&s->trimap);
    // The order carries meaning: index 0 is background and comes from the Black Map, index 1 is
    // foreground and comes from the White Map, matching trimap_samples.
    const pixel_buffer *maps[2] = {get_split_trimap_map(&s->blackmap), get_split_trimap_map(&s->whitemap)};
    if (!trimap)
        return stop_matting_run(run, u"No trimap");
    if (trimap->height < 1)
        return stop_matting_run(run, u"No white mask pixels in trimap");
    // The maps are optional and null ones are passed over. Those present are read at the input's
    // coordinates and must have its size.
    for (const pixel_buffer *b : {trimap, maps[0], maps[1]})
        if (b && (b->width != in->width || b->height != in->height))
            return stop_matting_run(run, u"Trimap and maps must be the same size as the input image");
    if (const char16_t *refused = check_trimap_levels(trimap, true))
        return stop_matting_run(run, refused);
    // Without refining the result is a plain copy of the trimap, made before any buffer or sample
    // is needed.
    if (!s->refine)
        return copy_pixel_buffer(trimap, run->output) ? stop_matting_run(run, u"Error refining trimap")
                                                      : finish_matting_run(run);
    // Both passes set every sample of their rows; a failure remakes the output cleared.
    pixel_buffer refined = {};
    // refined starts out zeroed, so it can be freed below whichever of the two allocations failed.
    if (alloc_pixel_buffer_for_overwrite(&refined, pixel_type_gray8, in->width, in->height, in->resolution) ||
        alloc_pixel_buffer_for_overwrite(run->output, pixel_type_gray8, in->width, in->height, in->resolution))
    {
        free_pixel_buffer(&refined);
        return stop_matting_run(run, u"Error refining trimap");
    }
    trimap_samples samples;
    switch (in->type)
    {
    case pixel_type_gray8: collect_trimap_samples<uint8_t, 1>(in, trimap, maps, &samples); break;
    case pixel_type_rgb24: collect_trimap_samples<uint8_t, 3>(in, trimap, maps, &samples); break;
    case pixel_type_gray16: collect_trimap_samples<uint16_t, 1>(in, trimap, maps, &samples); break;
    default: collect_trimap_samples<uint16_t, 3>(in, trimap, maps, &samples); break;
    }
    split_trimap_refine_job job = {trimap, &samples};
    // A radius beyond the image reaches as far as the whole image does.
    int32_t radius = std::clamp(s->dilate, 0, std::max(in->width, in->height));
    // The passes run one after the other because dilation reads refined rows up to radius away,
    // which may belong to another strip. If the first fails, the second is not started. A negative
    // radius has become 0, which leaves the refined levels as they are.
    const bool failed = run_strips(refine_trimap_rows, u"Refine Trimap", in, &refined, &job, 1) ||
                        run_strips(dilate_trimap_rows, u"Dilate Mask", &refined, run->output, &radius, 1);
    // Freed only now, since the second pass reads from it, and on success and failure alike.
    free_pixel_buffer(&refined);
    return failed ? stop_matting_run(run, u"Error refining trimap") : finish_matting_run(run);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps split_trimap_steps = {
    .command = u"split_trimap",
    .title = u"Split Trimap",
    .amount_label = u"Trimap: ",
    .settings_size = sizeof(split_trimap_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_split_trimap_defaults,
    .parse_keys = parse_split_trimap_keys,
    .process = process_split_trimap,
};

// ---- window ----------------------------------------------------------------------------------

int write_split_trimap_line(const transformation_window *w, char16_t *out, size_t size)
{
    void *settings = w->run.settings;
    // Each writer appends at out + n and returns its length, so n is both the place to go on and
    // the final result.
    int n = format_text(out, size, u"split_trimap 0");
    n += write_mask_holders(settings, split_trimap_holders, 3, out + n, size - size_t(n));
    n += write_schema_keys<split_trimap_keys>(settings, out + n, size - size_t(n));
    n += format_text(out + n, size - size_t(n), u" display %d sync_scroll %d auto_preview %d", w->run.display,
                     w->run.sync_scroll, w->run.auto_preview);
    return n;
}

int create_split_trimap_controls(transformation_window *w, int x, int y, int *width)
{
    // Refine under the trimap's holder, the radius under the maps'.
    const int top = y;
    add_key_row(w, x, &y, width, named_key(split_trimap_keys, u"refine"));
    y += create_mask_holder_controls(w, x, y, width, split_trimap_holders, 3);
    add_key_row(w, x, &y, width, named_key(split_trimap_keys, u"dilate"));
    // Called when both key rows exist, so that each control can take its value from the settings.
    show_schema_controls<split_trimap_keys>(w);
    y += create_matting_status(w, x, y, *width);
    return y - top;
}

void show_split_trimap_controls(transformation_window *w)
{
    show_schema_controls<split_trimap_keys>(w);
    show_mask_holder_controls(w, split_trimap_holders, 3);
}

bool take_split_trimap_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The holders are asked first; the schema controls see only what the holders did not take.
    return take_mask_holder_message(w, message, wparam, lparam, split_trimap_holders, 3) ||
           take_schema_message<split_trimap_keys>(w, message, wparam, lparam);
}

void close_split_trimap_masks(transformation_window *w)
{
    close_mask_holders(w, split_trimap_holders, 3);
}

bool take_split_trimap_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                      LRESULT *result)
{
    // A reset that keeps the masks is handled by the helper. What it does not take goes on to the
    // window procedure shared by the matting steps.
    if (!take_reset_but_masks(w, message, wparam, split_trimap_holders, 3))
        return take_matting_window_message(w, message, wparam, lparam, result);
    *result = 0;
    return true;
}

// before_confirm commits what was typed in the schema fields before the settings are used.
// mask_count equals the number of holders.
const transformation_window_steps split_trimap_window = {
    .steps = &split_trimap_steps,
    .class_name = u"split trimap",
    .help_topic = 2020,
    .mask_count = 3,
    .fixed_size = 1,
    .create_controls = create_split_trimap_controls,
    .refresh_controls = show_split_trimap_controls,
    .control_message = take_split_trimap_message,
    .close_own_masks = close_split_trimap_masks,
    .window_message = take_split_trimap_window_message,
    .before_confirm = commit_schema_fields<split_trimap_keys>,
    .write_line = write_split_trimap_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(split_trimap) = describe<split_trimap_window>(menu_split_trimap);
