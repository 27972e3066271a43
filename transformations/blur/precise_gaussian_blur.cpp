// Precise Gaussian Blur: a true two-dimensional Gaussian, pixel by pixel.  Its strength can vary
// over the image: a radius amount whose mask sets the radius per pixel, and a blur mask (or the
// amount mask) that sets how strongly each pixel is blurred and how much each neighbour counts.
// It can blur the colour alone, keeping each pixel's largest channel.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "controls/slider.h"
#include "foundation/args.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct precise_gaussian_blur_settings
{
    amount_settings amount;        // mask slot 0
    amount_settings radius_amount; // slot 1: its mask sets the radius per pixel
    amount_settings blur_mask;     // slot 2: only its mask is used
    double radius1;                // r; the kernel's standard deviation is r / 2
    int32_t blurwhat;              // 0 every channel, 1 the colour only
    int32_t same_mask;             // the amount mask serves as the blur mask
};

constexpr int32_t precise_gaussian_blur_slider_radius_max = 64;
constexpr int32_t max_half_size = 128; // the kernel table holds at most 257 x 257 weights

// ---- settings text ---------------------------------------------------------------------------

// Older lines gave the kernel's full width as radius, which wins over radius1.  A radius out of
// range reads as the default.
bool read_radius(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    double radius = 0;
    if (!get_double_arg(count, tokens, u"radius", &radius))
        radius *= 0.5;
    else if (get_double_arg(count, tokens, key.name, &radius))
        return false;
    *key_field<double>(settings, key) = radius >= key.min && radius <= key.max ? radius : key.fallback;
    return false;
}

// The ids of the controls the keys show as.
constexpr int precise_gaussian_blur_radius_slider_id = 103; // its label 102
constexpr int blur_list_id = 106;
constexpr int blur_mask_id = 107;
constexpr int radius_amount_id = 108;
constexpr int same_mask_box_id = 110;

// Whole pixels from the slider; a command line keeps its fractions.
int radius_to_slider(double radius)
{
    return int(std::clamp<double>(std::lround(radius * slider_scale / precise_gaussian_blur_slider_radius_max), 0,
                                  slider_scale));
}
double radius_from_slider(int position)
{
    return std::round(double(position) * precise_gaussian_blur_slider_radius_max / slider_scale);
}

// The blur mask has a control of its own only while the amount mask does not serve as it.
bool has_own_blur_mask(const transformation_window *w)
{
    return static_cast<const precise_gaussian_blur_settings *>(w->run.settings)->same_mask == 0;
}

// The amount records are set up by the defaults below: they need the owning image.
constexpr setting_key precise_gaussian_blur_keys[] = {
    {.name = u"radius1", .kind = key_kind::real, .offset = offsetof(precise_gaussian_blur_settings, radius1),
     .max = 1e6, .fallback = 1.0, .control = key_control::slider, .control_id = precise_gaussian_blur_radius_slider_id,
     .label = u"Radius: %2f", .widest = u"Radius: 888.88", .format = u"%4f", .to_slider = radius_to_slider,
     .from_slider = radius_from_slider, .read = read_radius},
    {.name = u"blurwhat", .kind = key_kind::choice, .offset = offsetof(precise_gaussian_blur_settings, blurwhat),
     .max = 1, .control = key_control::popup, .control_id = blur_list_id,
     .label = u"Blur:\0Normal\0Chroma Only\0\u0001", .row = -1},
    {.name = u"radius_amount", .kind = key_kind::amount,
     .offset = offsetof(precise_gaussian_blur_settings, radius_amount), .control = key_control::amount,
     .control_id = radius_amount_id},
    {.name = u"same_mask", .kind = key_kind::choice, .offset = offsetof(precise_gaussian_blur_settings, same_mask),
     .max = 1, .fallback = 1, .control = key_control::check, .control_id = same_mask_box_id,
     .label = u"Use Amount Mask as Blur Mask", .absent_reads_min = 1},
    {.name = u"blur_mask", .kind = key_kind::amount, .offset = offsetof(precise_gaussian_blur_settings, blur_mask),
     .control = key_control::amount, .control_id = blur_mask_id, .shown = has_own_blur_mask},
};

void set_precise_gaussian_blur_defaults(void *settings)
{
    auto *s = static_cast<precise_gaussian_blur_settings *>(settings);
    image *owner = s->amount.owning_image;
    init_amount_settings(&s->radius_amount, 1, 1, amount_mode_percent, u"Radius Amount: ", u"Radius", owner, -1, owner);
    init_amount_settings(&s->blur_mask, 2, 0, amount_mode_percent, u"Blur Mask: ", u"Blur Mask", owner, -1, owner);
    set_schema_defaults<precise_gaussian_blur_keys>(settings);
}

// ---- preparation -----------------------------------------------------------------------------

// weight[j][k] = 255 exp(-2 (j^2 + k^2) / width^2), rounded, for offsets -e..e.
void build_kernel(int32_t *table, int32_t e, double width)
{
    for (int32_t j = -e; j <= e; j++)
        for (int32_t k = -e; k <= e; k++)
            *table++ = int32_t(std::lround(255.0 * std::exp(-2.0 * double(k * k + j * j) / (width * width))));
}

int32_t half_size_for(double reach)
{
    return std::clamp(int32_t(reach + 0.999999), 1, max_half_size);
}

// Taps of one weight are added first and multiplied once; a group holds at most 257 taps, so
// that its sum of 8-bit samples fits 16 bits.
struct precise_tap
{
    int32_t j, k; // row and column offsets
};
struct precise_group
{
    int32_t weight;
    int32_t first, count; // in the tap list
};
constexpr int32_t precise_group_taps = 257;

struct precise_taps
{
    std::vector<precise_tap> taps;
    std::vector<precise_group> groups;
    std::vector<int64_t> row_weights;
    int64_t total = 0;
};

// The table's taps of nonzero weight, grouped by weight, and its rows' sums.
void group_taps(const int32_t *table, int32_t e, precise_taps *out)
{
    const int32_t side = 2 * e + 1;
    const auto weight_of = [&](const precise_tap &t) { return table[size_t(t.j + e) * side + size_t(t.k + e)]; };
    for (int32_t j = -e; j <= e; j++)
    {
        int64_t row = 0;
        for (int32_t k = -e; k <= e; k++)
        {
            row += table[size_t(j + e) * side + size_t(k + e)];
            if (table[size_t(j + e) * side + size_t(k + e)] > 0)
                out->taps.push_back({j, k});
        }
        out->row_weights.push_back(row);
        out->total += row;
    }
    std::stable_sort(out->taps.begin(), out->taps.end(),
                     [&](const precise_tap &a, const precise_tap &b) { return weight_of(a) > weight_of(b); });
    for (int32_t i = 0; i < int32_t(out->taps.size()); i++)
    {
        const int32_t w = weight_of(out->taps[size_t(i)]);
        if (out->groups.empty() || out->groups.back().weight != w || out->groups.back().count == precise_group_taps)
            out->groups.push_back({w, i, 0});
        out->groups.back().count++;
    }
}

struct precise_job
{
    const precise_gaussian_blur_settings *settings;
    const pixel_buffer *strength_mask; // the amount or blur mask that sets each pixel's strength
    const pixel_buffer *radius_mask;
    int32_t strength_low, strength_high; // 0..255 at black and white of the strength mask
    int32_t radius_low, radius_high;     // the radius amount's two values
    double reach;                        // c: the radius in pixels at the radius amount
    int32_t half_size;                   // e of the shared table
    const int32_t *kernel;               // the shared table, without a radius mask
    int32_t origin_x, origin_y;          // of a preview crop in the masks
    // Without masks: the table's taps grouped by weight, each row's sum of weights, and whether
    // the sums fit 32 bits.
    const precise_tap *taps;
    const precise_group *groups;
    int32_t group_count;
    const int64_t *row_weights;
    bool narrow_sums;
};

// ---- row kernel ------------------------------------------------------------------------------

inline int mask_value(const precise_job *job, const pixel_buffer *mask, int32_t x, int32_t y)
{
    x += job->origin_x, y += job->origin_y;
    if (mask->type == pixel_type_gray16)
        return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]];
    return mask->rows[y][x];
}

inline int strength_at(const precise_job *job, int32_t x, int32_t y)
{
    return job->strength_mask
               ? mix8_table(job->strength_low, job->strength_high, mask_value(job, job->strength_mask, x, y))
               : 255;
}

// Colour only: the blurred chroma at the pixel's own largest channel.
template<typename T>
void keep_largest_channel(const T *centre, T *blurred)
{
    int xi, yi, mi, xb, yb, mb, r, g, b;
    if constexpr (sizeof(T) == 1)
    {
        convert_rgb8_to_hue_chroma_max(centre[2], centre[1], centre[0], &xi, &yi, &mi);
        convert_rgb8_to_hue_chroma_max(blurred[2], blurred[1], blurred[0], &xb, &yb, &mb);
        convert_hue_chroma_max_to_rgb8(xb, yb, mi, &r, &g, &b);
    }
    else
    {
        convert_rgb16_to_hue_chroma_max(centre[2], centre[1], centre[0], &xi, &yi, &mi);
        convert_rgb16_to_hue_chroma_max(blurred[2], blurred[1], blurred[0], &xb, &yb, &mb);
        convert_hue_chroma_max_to_rgb16(xb, yb, mi, &r, &g, &b);
    }
    blurred[0] = T(b), blurred[1] = T(g), blurred[2] = T(r);
}

// One pixel's weighted mean over the taps inside the image, each weight scaled by the strength
// at its neighbour when a mask sets it.
template<typename T, int C>
void blur_one_pixel(const precise_job *job, const pixel_buffer *input, int32_t x, int32_t y, const int32_t *kernel,
                    int32_t e, T *out)
{
    using sum_type = std::conditional_t<sizeof(T) == 1, int64_t, double>;
    const int32_t w = input->width, h = input->height;
    const T *centre = reinterpret_cast<const T *>(input->rows[y]) + x * C;
    sum_type weights = 0, sums[C] = {};
    for (int32_t j = std::max(-e, -y); j <= std::min(e, h - 1 - y); j++)
    {
        const T *row = reinterpret_cast<const T *>(input->rows[y + j]);
        const int32_t *weight_row = kernel + size_t(j + e) * (2 * e + 1) + e;
        for (int32_t k = std::max(-e, -x); k <= std::min(e, w - 1 - x); k++)
        {
            int32_t weight = weight_row[k];
            if (job->strength_mask)
                weight = (weight * strength_at(job, x + k, y + j) + 127) / 255;
            weights += weight;
            for (int c = 0; c < C; c++)
                sums[c] += sum_type(weight) * row[(x + k) * C + c];
        }
    }
    for (int c = 0; c < C; c++)
        out[c] = weights ? T(sums[c] / weights) : centre[c];
    if (C == 3 && job->settings->blurwhat == 1)
        keep_largest_channel(centre, out);
}

// With masks the weights change from pixel to pixel: each pixel sums its own.
template<typename T, int C>
uint8_t precise_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, const precise_job *job)
{
    const int32_t w = input->width;
    std::unique_ptr<int32_t[]> own_kernel;
    if (job->radius_mask)
    {
        own_kernel.reset(new (std::nothrow) int32_t[size_t(2 * max_half_size + 1) * (2 * max_half_size + 1)]);
        if (!own_kernel)
            return 1;
    }
    for (int32_t y = first; y <= last; y++)
    {
        const T *in_row = reinterpret_cast<const T *>(input->rows[y]);
        T *out_row = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < w; x++)
        {
            const int g = strength_at(job, x, y);
            double d = job->reach;
            int32_t e = job->half_size;
            const int32_t *kernel = job->kernel;
            if (job->radius_mask)
            {
                d = 2.0 * job->settings->radius1 *
                    mix8(job->radius_low, job->radius_high, mask_value(job, job->radius_mask, x, y)) / amount_full;
                e = half_size_for(d);
                if (d > 0)
                    build_kernel(own_kernel.get(), e, d);
                kernel = own_kernel.get();
            }
            if (g <= 0 || d <= 0)
                std::copy(in_row + x * C, in_row + x * C + C, out_row + x * C);
            else
                blur_one_pixel<T, C>(job, input, x, y, kernel, e, out_row + x * C);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Without masks every pixel away from the left and right edges takes the same table: the sums
// run along the row many samples at once.  Taps of one weight are added first and multiplied
// once (the table is symmetric and its rim holds many equal small weights, so there are far
// fewer products than taps); rows beyond the top and bottom read as zeros, and the sum of the
// weights of the rows inside stands for the whole table's.  The columns within the table's
// reach of the left and right edges take the pixel by pixel sum.
constexpr int32_t precise_chunk = 1536; // samples of the running sums, held in the first-level cache

template<typename P, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void set_tap_sums(P *__restrict part, const T *__restrict src, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        part[i] = P(src[i]);
}

template<typename P, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_tap_sums(P *__restrict part, const T *__restrict a, const T *__restrict b,
                                             int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        part[i] = P(part[i] + a[i] + b[i]);
}

template<typename P, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_tap_sum(P *__restrict part, const T *__restrict a, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        part[i] = P(part[i] + a[i]);
}

template<typename S, typename P>
PIXEL_LOOP_TEMPLATE_CLONES void add_weighted_sums(S *__restrict sums, const P *__restrict part, int32_t n, S weight)
{
    for (int32_t i = 0; i < n; i++)
        sums[i] += weight * S(part[i]);
}

// sums / divisor, truncated.  32-bit sums: a float quotient off by at most one, then set right
// by the remainder (the sums stay below 2^31 - divisor, so the check's product cannot overflow).
// 64-bit sums: a double quotient, exact for sums below 2^53 and quotients below 2^16.
template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void divide_sums(const int32_t *__restrict sums, T *__restrict out, int32_t n,
                                            int32_t divisor)
{
    const float inverse = 1.0f / float(divisor);
    for (int32_t i = 0; i < n; i++)
    {
        int32_t q = int32_t(float(sums[i]) * inverse);
        const int32_t r = sums[i] - q * divisor;
        q += int32_t(r >= divisor) - int32_t(r < 0);
        out[i] = T(q);
    }
}
template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void divide_sums(const int64_t *__restrict sums, T *__restrict out, int32_t n,
                                            int32_t divisor)
{
    const double d = divisor;
    for (int32_t i = 0; i < n; i++)
        out[i] = T(int32_t(double(sums[i]) / d));
}

template<typename T, int C, typename S>
uint8_t precise_band_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, const precise_job *job)
{
    using P = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    const int32_t w = input->width, h = input->height, e = job->half_size;
    const int32_t inner_first = e, inner_end = std::max(w - e, e); // columns whose taps are all in the row
    const bool chroma = C == 3 && job->settings->blurwhat == 1;
    std::unique_ptr<T[]> zeros(new (std::nothrow) T[size_t(w) * C]());
    std::unique_ptr<const T *[]> rows(new (std::nothrow) const T *[size_t(2 * e + 1)]);
    std::unique_ptr<S[]> sums(new (std::nothrow) S[precise_chunk]);
    std::unique_ptr<P[]> part(new (std::nothrow) P[precise_chunk]);
    if (!zeros || !rows || !sums || !part)
        return 1;
    for (int32_t y = first; y <= last; y++)
    {
        const T *in_row = reinterpret_cast<const T *>(input->rows[y]);
        T *out_row = reinterpret_cast<T *>(output->rows[y]);
        int64_t divisor = 0;
        for (int32_t j = -e; j <= e; j++)
        {
            const bool inside = y + j >= 0 && y + j < h;
            rows[size_t(j + e)] = inside ? reinterpret_cast<const T *>(input->rows[y + j]) : zeros.get();
            divisor += inside ? job->row_weights[j + e] : 0;
        }
        for (int32_t s0 = inner_first * C; s0 < inner_end * C; s0 += precise_chunk)
        {
            const int32_t n = std::min(precise_chunk, inner_end * C - s0);
            std::fill_n(sums.get(), n, S(0));
            for (int32_t g = 0; g < job->group_count; g++)
            {
                const precise_group &group = job->groups[g];
                const precise_tap *tap = job->taps + group.first;
                const auto source = [&](const precise_tap &t) { return rows[size_t(t.j + e)] + s0 + t.k * C; };
                if (group.count == 1)
                {
                    add_weighted_sums<S, T>(sums.get(), source(tap[0]), n, S(group.weight));
                    continue;
                }
                set_tap_sums<P, T>(part.get(), source(tap[0]), n);
                int32_t t = 1;
                for (; t + 1 < group.count; t += 2)
                    add_tap_sums<P, T>(part.get(), source(tap[t]), source(tap[t + 1]), n);
                if (t < group.count)
                    add_tap_sum<P, T>(part.get(), source(tap[t]), n);
                add_weighted_sums<S, P>(sums.get(), part.get(), n, S(group.weight));
            }
            divide_sums<T>(sums.get(), out_row + s0, n, int32_t(divisor));
        }
        if (chroma)
            for (int32_t x = inner_first; x < inner_end; x++)
                keep_largest_channel(in_row + x * C, out_row + x * C);
        for (int32_t x = 0; x < w; x++)
        {
            if (x == inner_first && inner_first < inner_end)
                x = inner_end;
            if (x < w)
                blur_one_pixel<T, C>(job, input, x, y, job->kernel, e, out_row + x * C);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// S: the sums' type of the rows without masks, void for the pixel by pixel sums.
template<typename S>
uint8_t precise_rows_of_type(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                             int32_t last, const precise_job *job)
{
    const auto rows = [&]<typename T, int C>()
    {
        if constexpr (std::is_void_v<S>)
            return precise_band<T, C>(progress, input, output, first, last, job);
        else
            return precise_band_rows<T, C, S>(progress, input, output, first, last, job);
    };
    switch (input->type)
    {
    case pixel_type_gray8: return rows.template operator()<uint8_t, 1>();
    case pixel_type_rgb24: return rows.template operator()<uint8_t, 3>();
    case pixel_type_gray16: return rows.template operator()<uint16_t, 1>();
    case pixel_type_rgb48: return rows.template operator()<uint16_t, 3>();
    default: return 1;
    }
}

uint8_t precise_gaussian_blur_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                   int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const precise_job *>(data);
    if (!job->taps)
        return precise_rows_of_type<void>(progress, input, output, first, last, job);
    if (job->narrow_sums)
        return precise_rows_of_type<int32_t>(progress, input, output, first, last, job);
    return precise_rows_of_type<int64_t>(progress, input, output, first, last, job);
}

// ---- process ---------------------------------------------------------------------------------

// The record's mask when it covers the working input where it lies in the image, or null.
const pixel_buffer *usable_mask(const amount_settings *record, const transformation_run *run)
{
    if (!is_amount_mask_in_use(record))
        return nullptr;
    const pixel_buffer *mask = get_amount_mask_image(record), *in = run->working_input;
    if (!mask || run->origin_x < 0 || run->origin_y < 0 || mask->width < run->origin_x + in->width ||
        mask->height < run->origin_y + in->height ||
        (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16))
        return nullptr;
    return mask;
}

uint8_t process_precise_gaussian_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    auto *s = static_cast<precise_gaussian_blur_settings *>(run->settings);
    // The records were made before the image was known.
    for (amount_settings *record : {&s->radius_amount, &s->blur_mask})
        if (!record->owning_image)
            record->owning_image = record->base_image = run->img;
    if (s->radius1 == 0 || (s->amount.amount != -1 && is_amount_neutral(&s->amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;

    precise_job job = {};
    job.settings = s;
    job.origin_x = run->origin_x, job.origin_y = run->origin_y;
    const int32_t radius_amount = std::max(s->radius_amount.amount, 0);
    job.reach = 2.0 * s->radius1 * radius_amount / amount_full;
    job.radius_mask = usable_mask(&s->radius_amount, run);
    job.radius_low = radius_amount;
    job.radius_high = s->radius_amount.second_amount == -1 ? radius_amount : s->radius_amount.second_amount;
    if (s->same_mask)
    {
        job.strength_mask = usable_mask(&s->amount, run);
        const int32_t amount = s->amount.amount == -1 ? amount_full : s->amount.amount;
        job.strength_low = amount * 255 / amount_full;
        job.strength_high = (s->amount.second_amount == -1 ? amount : s->amount.second_amount) * 255 / amount_full;
    }
    else
    {
        job.strength_mask = usable_mask(&s->blur_mask, run);
        job.strength_low = 0;
        job.strength_high = 255;
    }
    std::unique_ptr<int32_t[]> kernel;
    if (!job.radius_mask)
    {
        job.half_size = half_size_for(job.reach);
        kernel.reset(new (std::nothrow) int32_t[size_t(2 * job.half_size + 1) * (2 * job.half_size + 1)]);
        if (!kernel)
            return 1;
        build_kernel(kernel.get(), job.half_size, s->radius1);
        job.kernel = kernel.get();
    }
    precise_taps grouped;
    if (!job.radius_mask && !job.strength_mask && job.reach > 0)
    {
        group_taps(kernel.get(), job.half_size, &grouped);
        job.taps = grouped.taps.data();
        job.groups = grouped.groups.data();
        job.group_count = int32_t(grouped.groups.size());
        job.row_weights = grouped.row_weights.data();
        // The remainder check of the quotient multiplies up to the sum plus one divisor.
        const int64_t top = in->type == pixel_type_gray8 || in->type == pixel_type_rgb24 ? 255 : 65535;
        job.narrow_sums = grouped.total * (top + 1) < (int64_t(1) << 31);
    }
    // Every sample is written, copied through where the strength or radius is nil.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    const double weight = job.reach > 0 ? 1.0 / (job.reach * job.reach) : 1.0;
    if (uint8_t result = run_strips_scaled(precise_gaussian_blur_rows, u"Precise Gaussian Blur", in, run->output, &job,
                                           1, std::min(weight, 1.0)))
        return result;
    if (s->amount.amount == -1)
        return 0;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps precise_gaussian_blur_steps = {
    .command = u"precise_gaussian_blur",
    .title = u"Precise Gaussian Blur",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(precise_gaussian_blur_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_precise_gaussian_blur_defaults,
    .parse_keys = parse_schema_keys<precise_gaussian_blur_keys>,
    .process = process_precise_gaussian_blur,
};

// ---- window ----------------------------------------------------------------------------------

bool precise_gaussian_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!take_schema_message<precise_gaussian_blur_keys>(w, message, wparam, lparam))
        return false;
    // The check box shows or hides the blur mask's control.
    if (message == WM_COMMAND)
        show_schema_controls<precise_gaussian_blur_keys>(w);
    return true;
}

const transformation_window_steps precise_gaussian_blur_window = {
    .steps = &precise_gaussian_blur_steps,
    .class_name = u"precise gaussian blur",
    .help_topic = 1270,
    .mask_count = 3,
    .has_auto_preview = 0,
    .in_window_preview = 1,
    .preview_run_id = 109,
    .preview_double_id = 111,
    // radius1 and blurwhat, the amount, then the further amounts.
    .write_keys = write_schema_key_range<precise_gaussian_blur_keys, 2>,
    .write_leading_keys = write_schema_key_range<precise_gaussian_blur_keys, 0, 2>,
    .create_controls = create_schema_controls<precise_gaussian_blur_keys>,
    .refresh_controls = show_schema_controls<precise_gaussian_blur_keys>,
    .control_message = precise_gaussian_blur_control_message,
    .close_own_masks = close_schema_masks<precise_gaussian_blur_keys>,
};

// A replay that fails asks whether to pass the input through instead.
uint8_t run_precise_gaussian_blur(image *input, image *output, int count, char16_t **tokens)
{
    return run_cancelable_transformation(&precise_gaussian_blur_steps, input, output, count, tokens,
                                         u"Precise Gaussian");
}

} // namespace

TRANSFORMATION_DESCRIPTOR(precise_gaussian_blur) = {&precise_gaussian_blur_window, menu_precise_gaussian_blur,
                                                    u"Precise Gaussian", run_precise_gaussian_blur,
                                                    open_described<precise_gaussian_blur_window>};
