// Edge: the local contrast of every pixel by a 3 x 3 operator (Roberts, Sobel or Laplacian),
// scaled by a strength, shown as an edge map (Compute) or subtracted from (Darken) or added to
// (Lighten) the input.  RGB images work per channel, on the HSV value or on the HSL lightness;
// the last two keep each pixel's hue.  The amount and its mask blend the result with the input.
#include "transformations/sharpen/edge.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/format_text.h"
#include "controls/slider.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_convert.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct edge_settings
{
    // Read by edge_buffers, which copies, blends or skips the blend according to it; the row code
    // never sees it.
    amount_settings amount;
    int32_t action;
    // One of the edge_kernel values 0..2. It later indexes edge_inner_rows without a further
    // check, so a value outside that range must not get past the parser or apply_edge_filter.
    int32_t kernel;
    int32_t colorspace; // RGB inputs only
    // Exactly 1.0 selects the integer-only loops; any other value goes through a floating-point
    // multiply and rounding for each sample.
    double strength;    // 1 = the operator's response as it is
};

// ---- settings text ---------------------------------------------------------------------------

bool is_edge_rgb_input(const transformation_window *w)
{
    // Without a working input the answer is false, the same as for a gray one.
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The slider covers 0..200%; a line may carry any strength.
int edge_strength_to_slider(double strength)
{
    // 5004 steps stand for 100%, so strength 1 gives 5004 and strength 2 gives 10008. Values
    // outside the slider's range rest at its nearer end, a negative strength at 0.
    return clamp_int(round_to_int(strength * 5004), 0, slider_scale);
}
double edge_strength_from_slider(int position)
{
    // The middle position gives exactly 1: 5004 / 10008.0 is 0.5, and twice that is 1.0 without
    // rounding error. The equality test in edge_channel_row_of relies on this to pick the faster
    // loops.
    return position / 10008.0 * 2;
}

// The order here differs from the order in the window: row puts Method (0) above Action (1). The
// label order of each popup must follow the numbering of the edge constants, because the chosen
// index is stored as the setting and used directly as the kernel, action or colour space.
constexpr setting_key edge_keys[] = {
    {.name = u"action",
     .kind = key_kind::choice,
     .offset = offsetof(edge_settings, action),
     .max = 2,
     .control = key_control::popup,
     .control_id = 103,
     .label = u"Action:\0Compute\0Darken\0Lighten\0\u0001",
     .refuse_outside = 1,
     .row = 1},
    {.name = u"kernel",
     .kind = key_kind::choice,
     .offset = offsetof(edge_settings, kernel),
     .max = 2,
     .control = key_control::popup,
     .control_id = 102,
     .label = u"Method:\0Roberts\0Sobel\0Laplacian\0\u0001",
     .refuse_outside = 1,
     .row = 0},
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(edge_settings, colorspace),
     .max = 2,
     .control = key_control::popup,
     .control_id = 101,
     .label = u"Color Space:\0RGB\0HSV\0HSL\0\u0001",
     .shown = is_edge_rgb_input,
     .refuse_outside = 1,
     .row = 2},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(edge_settings, strength),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 105,
     .label = u"Strength: %1f%%",
     .widest = u"Strength: 200.0%",
     .to_slider = edge_strength_to_slider,
     .from_slider = edge_strength_from_slider,
     .label_value = [](double v) { return v * 100; },
     .row = 3},
};

// ---- row kernel ------------------------------------------------------------------------------

struct edge_job
{
    // Borrowed, and shared by all bands; they read rows of it beyond their own first and last.
    const pixel_buffer *input;
    int32_t kernel, action, colorspace;
    double strength;
    bool gray_out; // one gray sample per RGB pixel
};

// The operator on one sample: b, o, a at column x of rows y - 1, y and y + 1, l and r the steps
// to columns x - 1 and x + 1 (0 where they would leave the image).
template<int kernel, typename T>
inline int edge_response(const T *b, const T *o, const T *a, int l, int r)
{
    // The Laplacian in the last branch is the one signed response. A centre of 100 among
    // neighbours of 90 gives 400 - 360 = 40, while 90 among 100 gives -40, which edge_value turns
    // into 0 at a positive strength. Bright points and the bright side of an edge therefore
    // respond, the dark side does not.
    if constexpr (kernel == edge_kernel_roberts)
    {
        // The two diagonals of the 3 x 3 square, corner to corner; the centre pixel takes no part.
        // With a left column of 10 and a right column of 60, d1 is 50 and d2 is -50, so the
        // response is 100.
        const int d1 = int(b[r]) - int(a[l]), d2 = int(b[l]) - int(a[r]);
        return (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2);
    }
    else if constexpr (kernel == edge_kernel_sobel)
    {
        // The magnitudes are added instead of taking a root, which keeps the arithmetic in
        // integers. A left column of 10 beside a right column of 60 gives gy 0 and gx 240 - 40 =
        // 200. Even 16-bit samples stay far within an int, each gradient being at most 4 * 65535.
        const int gy = (int(a[l]) + 2 * int(a[0]) + int(a[r])) - (int(b[l]) + 2 * int(b[0]) + int(b[r]));
        const int gx = (int(b[r]) + 2 * int(o[r]) + int(a[r])) - (int(b[l]) + 2 * int(o[l]) + int(a[l]));
        return (gy < 0 ? -gy : gy) + (gx < 0 ? -gx : gx);
    }
    else
        return 4 * int(o[0]) - int(b[0]) - int(a[0]) - int(o[l]) - int(o[r]);
}

template<typename T>
constexpr int edge_top = sizeof(T) == 1 ? 255 : 65535;

// The edge value: the response times the strength, rounded, on the sample's scale.
template<typename T, bool unit>
inline int edge_value(int e, double strength)
{
    // The strength is applied before the clamp, so a response of 300 at strength 0.5 gives 150,
    // not half of 255. At strength 1 the multiply would change nothing and is left out, which
    // keeps the loop free of floating point.
    if constexpr (unit)
        return e < 0 ? 0 : e > edge_top<T> ? edge_top<T> : e;
    else
        return clamp_int(round_to_int(e * strength), 0, edge_top<T>);
}

// One sample: out = keep * in + sign * v, clamped (Compute keeps nothing, Darken subtracts,
// Lighten adds).  l and r step to the columns beside it.
template<typename T, int kernel, bool unit>
inline void edge_sample(const T *b, const T *o, const T *a, T *out, int32_t i, int l, int r, int keep, int sign,
                        double strength)
{
    // The row pointers are moved to sample i first, so l and r are steps relative to that sample
    // and may be negative.
    const int v = edge_value<T, unit>(edge_response<kernel>(b + i, o + i, a + i, l, r), strength);
    // For 8 bits and an edge value of 130, Darken takes 100 to -30 and then 0, and Lighten takes
    // 200 to 330 and then 255. With keep 0 and sign 1 the sum is the edge value itself.
    const int n = keep * int(o[i]) + sign * v;
    out[i] = T(n < 0 ? 0 : n > edge_top<T> ? edge_top<T> : n);
}

// Samples first..end - 1 of a row, none in the first or last column: the loop the compiler
// vectorises, built for each processor width.
template<typename T, int kernel, bool unit>
inline void edge_inner(const void *b, const void *o, const void *a, void *out, int32_t first, int32_t end, int step,
                       int keep, int sign, double strength)
{
    // The restrict promise demands an output row that overlaps none of the inputs, so this cannot
    // run in place. The three input rows may coincide, as they do at the top and bottom of the
    // image, because they are only read.
    const T *__restrict tb = static_cast<const T *>(b);
    const T *__restrict to = static_cast<const T *>(o);
    const T *__restrict ta = static_cast<const T *>(a);
    T *__restrict t = static_cast<T *>(out);
    // Both neighbours are read without a border test, so first must be at least step, and end must
    // leave at least step samples after it in the row.
    for (int32_t i = first; i < end; i++)
        edge_sample<T, kernel, unit>(tb, to, ta, t, i, -step, step, keep, sign, strength);
}

using edge_inner_row = void (*)(const void *, const void *, const void *, void *, int32_t, int32_t, int, int, int,
                                double);

// Turns each template instance into a plain function that can carry the PIXEL_LOOP_CLONES
// attribute. The void pointers give the 8-bit and 16-bit versions one signature, so that they fit
// in one table.
#define EDGE_INNER_ROW(name, T, kernel, unit)                                                                          \
    PIXEL_LOOP_CLONES void name(const void *b, const void *o, const void *a, void *out, int32_t first, int32_t end,    \
                                int step, int keep, int sign, double strength)                                         \
    {                                                                                                                  \
        edge_inner<T, kernel, unit>(b, o, a, out, first, end, step, keep, sign, strength);                             \
    }
// The third argument is the numeric value of the edge_kernel constant: 0 Roberts, 1 Sobel, 2
// Laplacian. The table below must list the functions in the same order.
EDGE_INNER_ROW(edge_inner_8_roberts, uint8_t, 0, false)
EDGE_INNER_ROW(edge_inner_8_roberts_unit, uint8_t, 0, true)
EDGE_INNER_ROW(edge_inner_8_sobel, uint8_t, 1, false)
EDGE_INNER_ROW(edge_inner_8_sobel_unit, uint8_t, 1, true)
EDGE_INNER_ROW(edge_inner_8_laplacian, uint8_t, 2, false)
EDGE_INNER_ROW(edge_inner_8_laplacian_unit, uint8_t, 2, true)
EDGE_INNER_ROW(edge_inner_16_roberts, uint16_t, 0, false)
EDGE_INNER_ROW(edge_inner_16_roberts_unit, uint16_t, 0, true)
EDGE_INNER_ROW(edge_inner_16_sobel, uint16_t, 1, false)
EDGE_INNER_ROW(edge_inner_16_sobel_unit, uint16_t, 1, true)
EDGE_INNER_ROW(edge_inner_16_laplacian, uint16_t, 2, false)
EDGE_INNER_ROW(edge_inner_16_laplacian_unit, uint16_t, 2, true)
#undef EDGE_INNER_ROW

// [16-bit][kernel][strength 1]
constexpr edge_inner_row edge_inner_rows[2][3][2] = {
    {{edge_inner_8_roberts, edge_inner_8_roberts_unit},
     {edge_inner_8_sobel, edge_inner_8_sobel_unit},
     {edge_inner_8_laplacian, edge_inner_8_laplacian_unit}},
    {{edge_inner_16_roberts, edge_inner_16_roberts_unit},
     {edge_inner_16_sobel, edge_inner_16_sobel_unit},
     {edge_inner_16_laplacian, edge_inner_16_laplacian_unit}},
};

// Handles the first and last pixel of a row, which edge_inner must not touch. A step of 0 makes
// the pixel stand in for its missing neighbour, so the image border itself creates no edge.
template<typename T, int kernel, bool unit>
void edge_edge_columns(const T *b, const T *o, const T *a, T *out, int32_t width, int channels, int keep, int sign,
                       double strength)
{
    // Index of the last pixel's first channel: for a width of 4 and 3 channels it is 9, and the
    // loop covers samples 9 to 11.
    const int32_t last = (width - 1) * channels;
    for (int k = 0; k < channels; k++)
    {
        edge_sample<T, kernel, unit>(b, o, a, out, k, 0, width > 1 ? channels : 0, keep, sign, strength);
        // In an image one pixel wide the first and last column are the same and already done
        // above; stepping back by channels would read before the start of the row.
        if (width > 1)
            edge_sample<T, kernel, unit>(b, o, a, out, last + k, -channels, 0, keep, sign, strength);
    }
}

// One row of samples, C interleaved channels each on its own.
template<typename T, int C>
void edge_channel_row_of(const T *b, const T *o, const T *a, T *out, int32_t width, const edge_job &job)
{
    // Tested once per row rather than per sample; the result selects a loop compiled for it.
    const bool unit = job.strength == 1.0;
    const int keep = job.action == edge_action_compute ? 0 : 1;
    const int sign = job.action == edge_action_darken ? -1 : 1;
    // Packs kernel and unit into one number, so Sobel at 100% is 1 * 2 + 1 = 3. The default case
    // is 5, Laplacian at 100%.
    switch (job.kernel * 2 + (unit ? 1 : 0))
    {
    case 0: edge_edge_columns<T, 0, false>(b, o, a, out, width, C, keep, sign, job.strength); break;
    case 1: edge_edge_columns<T, 0, true>(b, o, a, out, width, C, keep, sign, job.strength); break;
    case 2: edge_edge_columns<T, 1, false>(b, o, a, out, width, C, keep, sign, job.strength); break;
    case 3: edge_edge_columns<T, 1, true>(b, o, a, out, width, C, keep, sign, job.strength); break;
    case 4: edge_edge_columns<T, 2, false>(b, o, a, out, width, C, keep, sign, job.strength); break;
    default: edge_edge_columns<T, 2, true>(b, o, a, out, width, C, keep, sign, job.strength); break;
    }
    // Inner pixels exist from a width of 3 on. For an RGB row of width 5 the range is samples 3 to
    // 11, pixels 1 to 3; together with the two border columns each sample is written once.
    if (width > 2)
        edge_inner_rows[sizeof(T) == 2][job.kernel][unit](b, o, a, out, C, (width - 1) * C, C, keep, sign,
                                                          job.strength);
}

// The HSV value or HSL lightness of every pixel of an RGB row.
template<typename T>
void edge_level_row(const T *in, T *levels, int32_t width, bool hsl)
{
    // Samples are stored blue first, but neither the largest channel nor the HSL lightness depends
    // on the order of the channels.
    for (int32_t x = 0; x < width; x++, in += 3)
        levels[x] = T(hsl ? get_hsl_lightness(in[0], in[1], in[2]) : get_max3(in[0], in[1], in[2]));
}

// The pixel given its new level: hue kept (HSV by rescaling the channels, HSL by lightness).
template<typename T>
inline void edge_set_level(int *r, int *g, int *b, int old_level, int level, bool hsl)
{
    // The old level matters to HSV alone, where the channels are scaled by new over old: 200, 100,
    // 50 taken from level 200 to 100 becomes 100, 50, 25. The HSL functions work from the channels
    // and the new lightness.
    if (!hsl)
        rescale_rgb_level(r, g, b, old_level, level);
    else if constexpr (sizeof(T) == 1)
        set_rgb8_hsl_lightness(r, g, b, level);
    else
        set_rgb16_hsl_lightness(r, g, b, level);
}

template<typename T>
const T *edge_row_of(const pixel_buffer *buffer, int32_t y)
{
    // Row -1 becomes row 0, and row height becomes height - 1. The image must have at least one
    // row.
    y = y < 0 ? 0 : y >= buffer->height ? buffer->height - 1 : y;
    return reinterpret_cast<const T *>(buffer->rows[y]);
}

// Rows first..last; rows beyond the top and bottom repeat the edge rows.
template<typename T, int C>
uint8_t edge_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const edge_job &job)
{
    const pixel_buffer *in = job.input;
    const int32_t width = in->width;
    // A gray image takes this path whatever colour space the settings carry, since it has no hue
    // to keep.
    if (C == 1 || job.colorspace == edge_space_rgb)
    {
        for (int32_t y = first; y <= last; y++)
        {
            // Neighbour rows come from the input, never from the output, so bands can run in any
            // order or at once without affecting each other.
            edge_channel_row_of<T, C>(edge_row_of<T>(in, y - 1), edge_row_of<T>(in, y), edge_row_of<T>(in, y + 1),
                                      reinterpret_cast<T *>(output->rows[y]), width, job);
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        return 0;
    }
    // Levels of the three rows and the edge values of the middle one, per band.
    std::unique_ptr<T[]> scratch(new (std::nothrow) T[size_t(width) * 4]);
    // The nothrow allocation reports failure as null, which becomes result 1 here instead of an
    // exception leaving the band.
    if (!scratch)
        return 1;
    // Four rows share one allocation. The names match the operator's arguments b, o and a: below
    // is row y - 1 and above is row y + 1.
    T *below = scratch.get(), *on = below + width, *above = on + width, *values = above + width;
    const bool hsl = job.colorspace == edge_space_hsl;
    edge_job compute = job;
    // The levels need the bare edge value, so the copied job always computes. The action the user
    // chose is applied to the level further down, after which the colour is rebuilt; darkening
    // here would lose the separate edge value.
    compute.action = edge_action_compute;
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = edge_row_of<T>(in, y);
        edge_level_row(edge_row_of<T>(in, y - 1), below, width, hsl);
        edge_level_row(row, on, width, hsl);
        edge_level_row(edge_row_of<T>(in, y + 1), above, width, hsl);
        // The levels are treated as a one-channel image, with the same border handling and
        // strength as a gray input.
        edge_channel_row_of<T, 1>(below, on, above, values, width, compute);
        T *out = reinterpret_cast<T *>(output->rows[y]);
        if (job.action == edge_action_compute)
        {
            // The output has one sample per pixel in this case. Otherwise it is RGB, and the value
            // is repeated in three channels so that it can still be blended with the input.
            if (job.gray_out)
                for (int32_t x = 0; x < width; x++)
                    out[x] = values[x];
            else
                for (int32_t x = 0; x < width; x++)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = values[x];
        }
        else
        {
            const int sign = job.action == edge_action_darken ? -1 : 1;
            for (int32_t x = 0; x < width; x++)
            {
                int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
                // A level of 180 with an edge value of 100 becomes 80 for Darken, and 280, held at
                // 255, for Lighten in 8 bits.
                const int level = clamp_int(int(on[x]) + sign * int(values[x]), 0, edge_top<T>);
                edge_set_level<T>(&r, &g, &b, on[x], level, hsl);
                out[3 * x] = T(b), out[3 * x + 1] = T(g), out[3 * x + 2] = T(r);
            }
        }
        // Any nonzero result ends the band at once and is handed back to the strip runner.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t edge_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, void *data)
{
    // The job is shared by the bands and must stay read-only here; its const was cast away merely
    // to pass through the runner's void pointer.
    const edge_job &job = *static_cast<const edge_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return edge_band<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return edge_band<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return edge_band<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return edge_band<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t edge_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The input's type checked by the caller.  Compute in HSV or HSL at exactly 100% makes gray.
uint8_t edge_buffers(const pixel_buffer *in, pixel_buffer *out, const edge_settings &s)
{
    // Decided before the gray output is considered, so a neutral amount yields a copy in the
    // input's own type, even for Compute in HSV or HSL.
    if (is_amount_neutral(&s.amount))
        return copy_pixel_buffer(in, out) ? 1 : 0;
    const bool rgb = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    const bool full = is_amount_exactly_full(&s.amount);
    // Gray is possible only when no blend follows: apply_amount mixes the output with the RGB
    // input, so for any other amount the output keeps the input's type.
    const bool gray_out = rgb && full && s.action == edge_action_compute &&
                          (s.colorspace == edge_space_hsv || s.colorspace == edge_space_hsl);
    const uint32_t type = gray_out ? (in->type == pixel_type_rgb24 ? pixel_type_gray8 : pixel_type_gray16) : in->type;
    if (alloc_output_like_of_type(in, out, type))
        return 1;
    const edge_job job = {in, s.kernel, s.action, s.colorspace, s.strength, gray_out};
    // The job lives on this stack frame, and the strips use it by pointer during the call.
    if (uint8_t stop = run_strips(edge_rows, u"Edge", in, out, const_cast<edge_job *>(&job), 1))
        return stop;
    // The strips hold the effect at full amount; a partial amount is mixed in afterwards over the
    // finished buffer.
    return full ? 0 : apply_amount(in, out, &s.amount) ? 1 : 0;
}

uint8_t process_edge(transformation_run *run)
{
    if (refuse_input_type(run, edge_types))
        return 1;
    bool refused = false;
    // Called for the refused flag, so that an unusable mask ends the run before the output is
    // allocated.
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    return edge_buffers(run->working_input, run->output, *static_cast<const edge_settings *>(run->settings));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps edge_steps = {
    .command = u"edge",
    .title = u"Edge",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(edge_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<edge_keys>,
    .parse_keys = parse_schema_keys<edge_keys>,
    .process = process_edge,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps edge_window = {
    .steps = &edge_steps,
    .class_name = u"edge",
    .help_topic = 940,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<edge_keys>,
    .create_controls = create_schema_controls<edge_keys>,
    .refresh_controls = show_schema_controls<edge_keys>,
    .control_message = take_schema_message<edge_keys>,
};

} // namespace

uint8_t apply_edge_filter(const pixel_buffer *input, pixel_buffer *output, int32_t colorspace, int32_t kernel,
                          int32_t action, double strength)
{
    // The type is bounded below 32 before it is turned into a bit of the 32-bit type set, so the
    // order of these tests matters. The range checks replace those of the settings parser, which
    // this entry point bypasses.
    if (!input || !output || input->type >= 32 || !(edge_types & pixel_type_bit(input->type)) || colorspace < 0 ||
        colorspace > 2 || kernel < 0 || kernel > 2 || action < 0 || action > 2)
        return 1;
    edge_settings s = {};
    init_default_amount_settings(&s.amount, nullptr);
    // The full amount makes edge_buffers return the effect unblended, and lets Compute in HSV or
    // HSL produce gray.
    s.amount.amount = amount_full;
    s.colorspace = colorspace, s.kernel = kernel, s.action = action, s.strength = strength;
    return edge_buffers(input, output, s);
}

TRANSFORMATION_DESCRIPTOR(edge) = describe<edge_window>(menu_edge);
