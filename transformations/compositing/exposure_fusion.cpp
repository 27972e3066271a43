// Exposure fusion without pyramids: weight maps per exposure, normalised, blurred, and a plain
// weighted average of the exposures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/pixel_math.h"
#include "framework/progress_popup.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "transformations/compositing/exposure_fusion.h"

// Blends a base picture with one or two other exposures by per-pixel weights. fuse_exposures fills
// the shared exposedness table, has fusion_weight_rows write one 8-bit map per exposure, blurs the
// maps, then has fusion_merge_rows average the samples by them. Both row passes receive the same
// fusion_job through their data pointer, so its maps must be set before the first pass and its
// blurred maps before the second. get_local_contrast and get_fusion_weight compute the same terms
// for a single pixel, without normalising.
double exposedness_table[256];

// Must run before any weight is computed, since fusion_tone_terms reads the table without checking
// that it was filled.
void fill_exposedness_table()
{
    for (int i = 0; i < 256; i++)
    {
        // Levels 127 and 128 lie equally close to the middle and share the peak, just under 1.
        // Level 0 gives d = -0.5 and exp(-3.125), about 0.044, so even black keeps a small weight.
        const double d = i / 255.0 - 0.5;
        exposedness_table[i] = std::exp(-12.5 * d * d);
    }
}

namespace
{

int fusion_channels(const pixel_buffer *b)
{
    return b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48 ? 3 : 1;
}

// Returns the sample on its own scale, 0..255 or 0..65535. Channels are interleaved with blue
// first, so c = 2 is red.
int fusion_sample(const pixel_buffer *b, int32_t x, int32_t y, int c)
{
    const int n = fusion_channels(b);
    if (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48)
        return reinterpret_cast<const uint16_t *>(b->rows[y])[x * n + c];
    return b->rows[y][x * n + c];
}

// The deviation from the sums of 25 samples and of their squares on the sample scale.  The
// variance is taken in integers, so that a flat neighbourhood gives exactly 0, never a tiny
// negative number whose root is not a number.
double fusion_deviation(int64_t s1, int64_t s2, double top)
{
    // This is 625 times the variance. With 16-bit samples 25 * s2 can reach about 2.7e12, hence
    // the 64-bit sums. One 255 among 24 zeros gives s1 = 255, s2 = 65025 and spread = 1560600, so
    // the result is about 1249.2 / 6375 = 0.196.
    const int64_t spread = 25 * s2 - s1 * s1;
    return spread <= 0 ? 0.0 : std::sqrt(double(spread)) / (25.0 * top);
}

// Well-exposedness and saturation of one pixel.
double fusion_tone_terms(const pixel_buffer *img, int32_t x, int32_t y, double b, double s)
{
    const bool wide = img->type == pixel_type_gray16 || img->type == pixel_type_rgb48;
    // The exposedness table and the saturation function work on 8-bit levels, so 16-bit samples
    // are reduced first.
    auto to8 = [wide](int v) { return wide ? int(bit_depth_16_to_8[v]) : v; };
    switch (img->type)
    {
    // Grey has no saturation, so s has no effect here.
    case pixel_type_gray8:
    case pixel_type_gray16: return b * exposedness_table[to8(fusion_sample(img, x, y, 0))];
    case pixel_type_rgb24:
    case pixel_type_rgb48:
    {
        const int bl = to8(fusion_sample(img, x, y, 0)), g = to8(fusion_sample(img, x, y, 1)),
                  r = to8(fusion_sample(img, x, y, 2));
        const double e = (exposedness_table[r] + exposedness_table[g] + exposedness_table[bl]) / 3;
        return b * e + s * (get_rgb8_hsv_saturation(r, g, bl) / 255.0);
    }
    default: return 0;
    }
}

// The state both row passes share through their data pointer. The three arrays use the same index
// for an exposure. Every entry of maps must be set during the weight pass, while blurred stays
// null for an absent exposure.
struct fusion_job
{
    const pixel_buffer *images[3]; // base, overexposed, underexposed (null when absent)
    pixel_buffer *maps[3];
    const pixel_buffer *blurred[3];
    double b, c, s, strength;
};

// The contrast of every pixel of row y: column sums of five rows, then five columns.
void fusion_contrast_row(const pixel_buffer *img, int32_t y, std::vector<int64_t> &s1, std::vector<int64_t> &s2,
                         double *contrast)
{
    const int n = fusion_channels(img);
    const int32_t w = img->width, h = img->height;
    const double top = img->type == pixel_type_gray16 || img->type == pixel_type_rgb48 ? 65535.0 : 255.0;
    // The sums are reused for each exposure and row, so they must be cleared. They have room for
    // three channels; a grey picture uses the first w entries.
    std::fill(s1.begin(), s1.end(), 0);
    std::fill(s2.begin(), s2.end(), 0);
    for (int dy = -2; dy <= 2; dy++)
    {
        // Rows beyond the edge repeat the edge row: y = 0 reads rows 0, 0, 0, 1, 2. That keeps the
        // sample count at the 25 fusion_deviation assumes.
        const int32_t yy = clamp_int(y + dy, 0, h - 1);
        for (int32_t i = 0; i < w * n; i++)
        {
            const int64_t v = fusion_sample(img, i / n, yy, i % n);
            s1[size_t(i)] += v, s2[size_t(i)] += v * v;
        }
    }
    for (int32_t x = 0; x < w; x++)
    {
        double best = 0;
        for (int c = 0; c < n; c++)
        {
            int64_t a = 0, q = 0;
            for (int dx = -2; dx <= 2; dx++)
            {
                // Clamp the column before multiplying by n, so that an edge column repeats within
                // its own channel. Adding five column sums replaces reading 25 samples again for
                // each pixel.
                const size_t i = size_t(clamp_int(x + dx, 0, w - 1) * n + c);
                a += s1[i], q += s2[i];
            }
            best = std::max(best, fusion_deviation(a, q, top));
        }
        contrast[x] = best;
    }
}

// Writes the maps through the job rather than through the output argument, because one pass fills
// three of them. Rows first to last are inclusive.
uint8_t fusion_weight_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *, int32_t first,
                           int32_t last, void *data)
{
    const fusion_job &job = *static_cast<const fusion_job *>(data);
    const int32_t w = job.images[0]->width;
    std::vector<int64_t> s1(size_t(w) * 3), s2(size_t(w) * 3);
    // One row of w contrasts per exposure, laid end to end: exposure e starts at e * w.
    std::vector<double> contrast(size_t(w) * 3);
    const bool known[3] = {true, job.images[1] != nullptr, job.images[2] != nullptr};
    for (int32_t y = first; y <= last; y++)
    {
        // Contrast is the costly term, so it is skipped when its factor is 0; the loop below then
        // must not read the unfilled values.
        for (int e = 0; e < 3; e++)
            if (known[e] && job.c != 0)
                fusion_contrast_row(job.images[e], y, s1, s2, contrast.data() + size_t(e) * size_t(w));
        for (int32_t x = 0; x < w; x++)
        {
            double wt[3] = {0, 0, 0};
            for (int e = 0; e < 3; e++)
                if (known[e])
                {
                    const double k = job.c != 0 ? job.c * contrast[size_t(e) * size_t(w) + size_t(x)] : 0;
                    // strength scales the two extra exposures against the base, whose factor stays
                    // 1.
                    wt[e] = (fusion_tone_terms(job.images[e], x, y, job.b, job.s) + k) * (e ? job.strength : 1.0);
                }
            const double m = wt[0] + wt[1] + wt[2];
            // Weights 0.6, 0.2, 0.2 become 153, 51, 51. Rounding can move the sum off 255, which
            // the merge allows for by dividing by the real sum. An absent exposure's map is
            // written too, with 0, so its pointer must be valid.
            for (int e = 0; e < 3; e++)
                job.maps[e]->rows[y][x] = m > 0 ? uint8_t(round_to_int(255 * wt[e] / m)) : 0;
        }
        // A nonzero result ends the band at once and is passed on to the caller.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// T is the sample type and C the channel count. The exposures and the output are read with the
// same T, so they must share the base's type.
template<typename T, int C>
uint8_t fusion_merge_band(progress_state *progress, const fusion_job &job, pixel_buffer *output, int32_t first,
                          int32_t last)
{
    const int32_t w = output->width;
    for (int32_t y = first; y <= last; y++)
    {
        const T *rows[3];
        const uint8_t *maps[3];
        for (int e = 0; e < 3; e++)
        {
            rows[e] = job.images[e] ? reinterpret_cast<const T *>(job.images[e]->rows[y]) : nullptr;
            maps[e] = job.images[e] ? job.blurred[e]->rows[y] : nullptr;
        }
        T *out = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < w; x++)
        {
            uint32_t m[3] = {maps[0][x], maps[1] ? maps[1][x] : 0u, maps[2] ? maps[2][x] : 0u};
            const uint32_t sum = m[0] + m[1] + m[2];
            for (int i = 0; i < C; i++)
            {
                const size_t at = size_t(x) * C + size_t(i);
                // Where the blurred maps are all 0 there is nothing to divide by, and the base
                // sample is copied.
                if (!sum)
                {
                    out[at] = rows[0][at];
                    continue;
                }
                // The total is at most 3 * 255 * 65535, about 50 million, so 32 bits are enough.
                uint32_t total = m[0] * rows[0][at];
                if (rows[1])
                    total += m[1] * rows[1][at];
                if (rows[2])
                    total += m[2] * rows[2][at];
                // Weights 153, 51, 51 on samples 100, 200, 40 give 27540 / 255 = 108. The division
                // truncates.
                out[at] = T(total / sum);
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t fusion_merge_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const fusion_job &job = *static_cast<const fusion_job *>(data);
    switch (job.images[0]->type)
    {
    case pixel_type_gray8: return fusion_merge_band<uint8_t, 1>(progress, job, output, first, last);
    case pixel_type_rgb24: return fusion_merge_band<uint8_t, 3>(progress, job, output, first, last);
    case pixel_type_gray16: return fusion_merge_band<uint16_t, 1>(progress, job, output, first, last);
    case pixel_type_rgb48: return fusion_merge_band<uint16_t, 3>(progress, job, output, first, last);
    default: return 0;
    }
}

// Owns the raw and blurred maps, so that each return from fuse_exposures releases them. Some are
// never allocated and others are freed earlier, so free_pixel_buffer has to accept both states.
struct fusion_buffers
{
    pixel_buffer maps[3]{};
    pixel_buffer blurred[3]{};
    ~fusion_buffers()
    {
        for (int e = 0; e < 3; e++)
            free_pixel_buffer(&maps[e]), free_pixel_buffer(&blurred[e]);
    }
};

} // namespace

// The single-pixel counterpart of fusion_contrast_row, with the same edge clamping and integer
// sums. The two must change together to keep giving equal results.
double get_local_contrast(const pixel_buffer *image, int32_t x, int32_t y)
{
    // The range test relies on the supported types being consecutive in the enumeration.
    if (image->type < pixel_type_gray8 || image->type > pixel_type_rgb48)
        return 0;
    const int n = fusion_channels(image);
    const double top = image->type == pixel_type_gray16 || image->type == pixel_type_rgb48 ? 65535.0 : 255.0;
    double best = 0;
    for (int c = 0; c < n; c++)
    {
        int64_t a = 0, q = 0;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
            {
                const int64_t v = fusion_sample(image, clamp_int(x + dx, 0, image->width - 1),
                                                clamp_int(y + dy, 0, image->height - 1), c);
                a += v, q += v * v;
            }
        best = std::max(best, fusion_deviation(a, q, top));
    }
    return best;
}

// The raw weight, before strength and normalisation. The exposedness table must already be filled.
double get_fusion_weight(const pixel_buffer *image, int32_t x, int32_t y, double b, double c, double s)
{
    return fusion_tone_terms(image, x, y, b, s) + c * get_local_contrast(image, x, y);
}

bool fuse_exposures(const pixel_buffer *base, const pixel_buffer *over, const pixel_buffer *under,
                    pixel_buffer *output, double b, double c, double s, double strength, int32_t blur_radius)
{
    fill_exposedness_table();
    fusion_buffers buffers;
    fusion_job job{{base, over, under}, {}, {}, b, c, s, strength};
    for (int e = 0; e < 3; e++)
    {
        if (!job.images[e])
            continue;
        if (alloc_pixel_buffer(&buffers.maps[e], pixel_type_gray8, base->width, base->height, base->resolution))
            return true;
        job.maps[e] = &buffers.maps[e];
    }
    // An absent exposure's map is all zero: the weight rows write every present map only.
    pixel_buffer scratch{};
    // The weight pass writes to all three maps, so an absent exposure needs somewhere to put its
    // zeros. This buffer is not blurred or merged.
    for (int e = 1; e < 3; e++)
        if (!job.maps[e])
        {
            if (!scratch.rows &&
                alloc_pixel_buffer(&scratch, pixel_type_gray8, base->width, base->height, base->resolution))
                return true;
            job.maps[e] = &scratch;
        }
    const uint8_t weighed = run_strips(fusion_weight_rows, u"Compute Fusion Weights", base, job.maps[0], &job, 1);
    // Freed before the result is tested, so that success and cancellation both release it.
    free_pixel_buffer(&scratch);
    if (weighed)
        return true;
    popup_begin_progress(0, 3, u"Blurring Masks", false);
    for (int e = 0; e < 3; e++)
    {
        if (job.images[e])
        {
            if (gaussian_blur_image(&buffers.maps[e], &buffers.blurred[e], blur_radius, 0))
            {
                // The popup has to be closed on this early return as well.
                popup_end_progress();
                return true;
            }
            job.blurred[e] = &buffers.blurred[e];
            // The raw map is not needed once blurred; freeing it here lowers the peak memory
            // before the output is allocated.
            free_pixel_buffer(&buffers.maps[e]);
        }
        popup_update_progress(e + 1);
    }
    popup_end_progress();
    // The merge writes every sample of every row.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, base->type, base->width, base->height, base->resolution,
                                                      base->profile, base->profile_size, base->tags))
        return true;
    return run_strips(fusion_merge_rows, u"Merge Images", base, output, &job, 1) != 0;
}
