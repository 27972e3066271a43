/*
 * Places an overlay on a base in two stages, a coarse match of feature points and a fine search
 * that compares pixels. The coarse stage turns each gray image into a plane of responses, keeps
 * the strongest local maxima and tries pairings of them, scoring each by how many other features
 * fall into place. The fine stage then shifts the overlay points in shrinking steps;
 * auto_refine_alignment runs that stage alone on points the caller already has. Row work goes
 * through run_rows with a job struct, and a true or nonzero result means failure or a stop
 * throughout.
 */
#include "transformations/compositing/auto_align.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "display/histogram.h"
#include "foundation/format_text.h"
#include "framework/progress_popup.h"
#include "image/blur_engine.h"
#include "image/pixel_convert.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "transformations/compositing/alignment_transform.h"

namespace
{

// ---- gray copies -----------------------------------------------------------------------------

struct gray_copy
{
    pixel_buffer b;
    // Cleared at once, because the entry points can return before the copy is filled and the
    // destructor frees it regardless.
    gray_copy() { clear_pixel_buffer(&b); }
    ~gray_copy() { free_pixel_buffer(&b); }
    gray_copy(const gray_copy &) = delete;
    gray_copy &operator=(const gray_copy &) = delete;
};

// Float images get no copy (and so no features); true only when the conversion fails.
bool make_gray_copy(const pixel_buffer *in, pixel_buffer *out)
{
    switch (in->type)
    {
    case pixel_type_gray8: return copy_pixel_buffer(in, out);
    case pixel_type_rgb24: return convert_rgb24_to_gray8(in, out);
    case pixel_type_gray16: return convert_gray16_to_gray8(in, out);
    case pixel_type_rgb48: return convert_rgb48_to_gray8(in, out);
    // The output stays cleared, which the has_pixels tests further on take as nothing to work
    // with.
    default: return false;
    }
}

// The overlay's levels remapped so that its histogram matches the base's.
void match_gray_histograms(const pixel_buffer *base, pixel_buffer *overlay)
{
    if (!has_pixels(base) || !has_pixels(overlay))
        return;
    histogram_bins hb{}, ho{};
    compute_gray_histogram(base, &hb, 100000, false);
    compute_gray_histogram(overlay, &ho, 100000, false);
    int32_t table[256];
    // The table is indexed by the overlay's old level and gives its new one. The rewrite is in
    // place, so it must be applied to a copy and before overlay features are sought.
    build_histogram_matching_table(ho.bins + 1, hb.bins + 1, table);
    for (int32_t y = 0; y < overlay->height; y++)
    {
        uint8_t *row = overlay->rows[y];
        for (int32_t x = 0; x < overlay->width; x++)
            row[x] = uint8_t(table[row[x]]);
    }
}

// ---- responses -------------------------------------------------------------------------------

struct disk_offset
{
    int dx, dy;
};

// Shared by the calls of disk_moment_rows, which read all of it and write just their own rows of
// response.
struct disk_job
{
    const pixel_buffer *blurred;
    float *response;
    const disk_offset *offsets;
    int count;
};

// Sums dx², dy² and dx·dy, weighted by the gray level, over a disk around each pixel. The response
// 4·sxy² + (sxx - syy)² is the squared difference of the eigenvalues of that moment matrix: 0
// where the disk is evenly gray, since sxx equals syy and sxy cancels, and large where brightness
// stretches in one direction.
uint8_t disk_moment_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const disk_job &job = *static_cast<const disk_job *>(data);
    const pixel_buffer *b = job.blurred;
    const int w = b->width, h = b->height;
    const size_t columns = static_cast<size_t>(w);
    std::vector<float> sxx(columns), syy(columns), sxy(columns);
    for (int32_t y = first; y <= last; y++)
    {
        float *out = job.response + size_t(y) * size_t(w);
        // The disk reaches 7 pixels each way, so rows y - 7 to y + 7 must exist. With h = 20 that
        // leaves rows 7 to 12, and below 15 columns no position fits at all.
        if (y < 7 || y > h - 8 || w < 15)
        {
            for (int x = 0; x < w; x++)
                out[x] = 0;
        }
        else
        {
            // Sum i belongs to column i + 7. The last one, i = w - 15, reads up to column w - 1
            // when dx = 7.
            const int n = w - 14;
            for (int i = 0; i < n; i++)
                sxx[size_t(i)] = syy[size_t(i)] = sxy[size_t(i)] = 0;
            // Offset by offset across the row, so the sums run as vectors; every product is an
            // integer and every partial sum stays below 2^24, so the order does not change them.
            for (int k = 0; k < job.count; k++)
            {
                const int dx = job.offsets[k].dx, dy = job.offsets[k].dy;
                const uint8_t *src = b->rows[y + dy] + 7 + dx;
                // The squares of dx add up to 1768 over the disk, so the largest sum is 1768 · 255
                // = 450840, well below 2^24 = 16777216.
                const int cxx = dx * dx, cyy = dy * dy, cxy = dx * dy;
                float *__restrict a = sxx.data(), *__restrict c = syy.data(), *__restrict d = sxy.data();
                for (int i = 0; i < n; i++)
                {
                    const int v = src[i];
                    a[i] += float(cxx * v);
                    c[i] += float(cyy * v);
                    d[i] += float(cxy * v);
                }
            }
            for (int x = 0; x < 7; x++)
                out[x] = out[w - 1 - x] = 0;
            for (int i = 0; i < n; i++)
            {
                const float e = sxx[size_t(i)] - syy[size_t(i)];
                out[i + 7] = 4 * sxy[size_t(i)] * sxy[size_t(i)] + e * e;
            }
        }
        // A nonzero code ends this block of rows and is passed back to the runner.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

struct smooth_job
{
    const float *src;
    float *dst;
    int w, h;
};

// Averages each pixel with its eight neighbours and copies the first and last columns. It reads
// rows y - 1 and y + 1, so it must be given interior rows only.
uint8_t smooth_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const smooth_job &j = *static_cast<const smooth_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        const float *a = j.src + size_t(y - 1) * size_t(j.w), *b = a + j.w, *c = b + j.w;
        float *o = j.dst + size_t(y) * size_t(j.w);
        o[0] = b[0];
        o[j.w - 1] = b[j.w - 1];
        for (int x = 1; x < j.w - 1; x++)
            o[x] = (a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1] + c[x - 1] + c[x] + c[x + 1]) / 9;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

void smooth_plane_3x3(const float *src, float *dst, int w, int h)
{
    // The first and last rows lack a neighbour row and are copied as they are; with one or two
    // rows that is the whole plane.
    for (int x = 0; x < w; x++)
    {
        dst[x] = src[x];
        dst[size_t(h - 1) * size_t(w) + size_t(x)] = src[size_t(h - 1) * size_t(w) + size_t(x)];
    }
    if (h < 3)
        return;
    smooth_job j{src, dst, w, h};
    // Interior rows 1..h-2 as rows 0..h-3 of the runner.
    run_rows(get_processor_count(),
             [](progress_state *p, int32_t first, int32_t last, void *data) -> uint8_t
             { return smooth_rows(p, first + 1, last + 1, data); },
             u"", w, h - 2, h - 2, true, false, false, &j);
}

// ---- feature list ----------------------------------------------------------------------------

void add_feature(feature_list *list, double x, double y, float response)
{
    // The list is kept ascending, so points[0] is the weakest entry. In a full list a newcomer
    // below it is dropped, and one equal or above takes its slot, from which the sort moves it up.
    // With 10 as the weakest response, a new 12 replaces it and a new 9 is ignored.
    if (list->count < max_features)
        list->points[list->count++] = {x, y, response};
    else if (response < list->points[0].response)
        return;
    else
        list->points[0] = {x, y, response};
    // Stable insertion sort, ascending: an entry moves down past larger responses only.
    for (int i = 1; i < list->count; i++)
    {
        const feature_point p = list->points[i];
        int j = i - 1;
        while (j >= 0 && list->points[j].response > p.response)
        {
            list->points[j + 1] = list->points[j];
            j--;
        }
        list->points[j + 1] = p;
    }
}

// A maximum must exceed all eight neighbours strictly, so a plateau of equal values yields none.
// Border pixels are left out because they lack neighbours. No threshold applies; weak maxima are
// weeded out only by the list being full.
void collect_maxima(const float *r, int w, int h, feature_list *list)
{
    list->count = 0;
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++)
        {
            const float *p = r + size_t(y) * size_t(w) + size_t(x);
            const float v = *p;
            if (v > p[-1] && v > p[1] && v > p[-w - 1] && v > p[-w] && v > p[-w + 1] && v > p[w - 1] && v > p[w] &&
                v > p[w + 1])
                add_feature(list, x, y, v);
        }
}

// ---- matching --------------------------------------------------------------------------------

void score_alignment_hypothesis(const feature_list *base, const feature_list *overlay, const int *bi, const int *oi,
                                int32_t kind, int32_t count, feature_match *m)
{
    // Tests one guess, that overlay features oi[l] are base features bi[l]. The transform fitted
    // from overlay to base is applied to all overlay features, and the score is the number of base
    // features with a mapped one less than 5 pixels away. A failed fit leaves the count at 0.
    m->count = 0;
    m->distance_sum = 0;
    // Room for two pairs only; auto_align_images refuses larger counts.
    double fx[2], fy[2], tx[2], ty[2];
    for (int l = 0; l < count; l++)
    {
        fx[l] = overlay->points[oi[l]].x, fy[l] = overlay->points[oi[l]].y;
        tx[l] = base->points[bi[l]].x, ty[l] = base->points[bi[l]].y;
    }
    if (fit_alignment_transform(kind, count, fx, fy, tx, ty, m->transform))
        return;
    // Mapped once here, so that the loops below only measure distances.
    double mx[max_features], my[max_features];
    for (int k = 0; k < overlay->count; k++)
        map_alignment_point(overlay->points[k].x, overlay->points[k].y, m->transform, &mx[k], &my[k]);
    for (int j = 0; j < base->count; j++)
    {
        int best = -1;
        double best_d = 0;
        for (int k = 0; k < overlay->count; k++)
        {
            // A pairing is skipped when each pair of the guess shares a feature with it. For the
            // single pair (2, 5) that bars base feature 2 and overlay feature 5 altogether; for
            // (2, 5) and (4, 7) it bars just 2 with 7 and 4 with 5.
            bool skip = true;
            for (int l = 0; l < count; l++)
                if (!(j == bi[l] || k == oi[l]))
                    skip = false;
            if (skip)
                continue;
            const double d = std::hypot(mx[k] - base->points[j].x, my[k] - base->points[j].y);
            if (best < 0 || d < best_d)
                best = k, best_d = d;
        }
        if (best >= 0 && best_d < 5.0)
        {
            m->base_features[m->count] = j;
            m->overlay_features[m->count] = best;
            m->count++;
            m->distance_sum += best_d;
        }
    }
}

// Tries the guesses exhaustively: up to 25 · 25 = 625 with one point and 300 · 300 = 90000 with
// two, which is why the lists are kept short.
void match_features(const feature_list *base, const feature_list *overlay, int32_t kind, int32_t count, int *best_bi,
                    int *best_oi, feature_match *best)
{
    best->count = 0;
    // Larger than any sum a guess can reach, which is below 25 · 5 = 125, so the first guess is
    // always taken.
    best->distance_sum = 1000000;
    feature_match m{};
    auto consider = [&](const int *bi, const int *oi)
    {
        score_alignment_hypothesis(base, overlay, bi, oi, kind, count, &m);
        // Agreement counts before closeness: 7 matches with a distance sum of 20 beat 6 with a sum
        // of 3, and the sum only decides between equal counts.
        if (m.count > best->count || (m.count == best->count && m.distance_sum < best->distance_sum))
        {
            *best = m;
            for (int l = 0; l < count; l++)
                best_bi[l] = bi[l], best_oi[l] = oi[l];
        }
    };
    if (count == 1)
    {
        for (int i = 0; i < base->count; i++)
            for (int k = 0; k < overlay->count; k++)
            {
                const int bi[1] = {i}, oi[1] = {k};
                consider(bi, oi);
            }
        return;
    }
    // Both index pairs ascend and the lists are sorted by response, so the earlier, weaker base
    // feature is paired with the earlier, weaker overlay feature.
    for (int i1 = 0; i1 < base->count; i1++)
        for (int i2 = i1 + 1; i2 < base->count; i2++)
            for (int k1 = 0; k1 < overlay->count; k1++)
                for (int k2 = k1 + 1; k2 < overlay->count; k2++)
                {
                    const int bi[2] = {i1, i2}, oi[2] = {k1, k2};
                    consider(bi, oi);
                }
}

// ---- refinement ------------------------------------------------------------------------------

double alignment_window_error(const pixel_buffer *base, const pixel_buffer *overlay, int i, int32_t kind,
                              int32_t count, const double *bx, const double *by, const double *ox, const double *oy,
                              bool *failed)
{
    // The fit runs from base to overlay here, the reverse of the scoring, so that the 7 by 7
    // window around base point i can be looked up in the overlay. The result is the sum of squared
    // gray differences, at most 49 · 255²; *failed must be read first, as 0 is also a perfect
    // match.
    double c[8];
    *failed = fit_alignment_transform(kind, count, bx, by, ox, oy, c);
    if (*failed)
        return 0;
    double sum = 0;
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++)
        {
            const double x = bx[i] + dx, y = by[i] + dy;
            double u, v;
            map_alignment_point(x, y, c, &u, &v);
            const int d = sample_gray8(base, x, y, 0) - sample_gray8(overlay, u, v, 0);
            sum += double(d * d);
        }
    return sum;
}

// Moves one overlay point at a time over a 9 by 9 grid, keeping the position with the least window
// error while the others stand still. Four passes let the points settle against each other, since
// each fit may depend on them all. The base points are not moved.
void refine_alignment_points(const pixel_buffer *base, const pixel_buffer *overlay, int32_t kind, int32_t count,
                             const double *bx, const double *by, double *ox, double *oy, double step)
{
    for (int pass = 0; pass < 4; pass++)
    {
        for (int i = 0; i < count; i++)
        {
            const double x0 = ox[i], y0 = oy[i];
            double best_x = x0, best_y = y0, best = 0;
            bool found = false;
            for (int j = -4; j <= 4; j++)
                for (int k = -4; k <= 4; k++)
                {
                    // The trial goes into the arrays themselves because the fit reads them; the
                    // best position is put back after the grid. If no trial can be fitted, that is
                    // the starting position.
                    ox[i] = x0 + k * step / 4;
                    oy[i] = y0 + j * step / 4;
                    bool failed = false;
                    const double e = alignment_window_error(base, overlay, i, kind, count, bx, by, ox, oy, &failed);
                    // The found flag lets the first usable trial in; without it the initial best
                    // of 0 could not be beaten.
                    if (!failed && (!found || e < best))
                        found = true, best = e, best_x = ox[i], best_y = oy[i];
                }
            ox[i] = best_x, oy[i] = best_y;
        }
        // Starting from 8 the passes reach 8, 4, 2 and 1 pixels, with grid spacings of 2, 1, 0.5
        // and 0.25. Starting from 2 they reach 2, 1, 1 and 1.
        if (step > 1.0)
            step /= 2;
    }
}

// The progress popup for the length of a call.
struct progress_scope
{
    // Closing the popup in the destructor covers the many early returns of the entry points.
    progress_scope(int32_t top, const char16_t *title) { popup_begin_progress(0, top, title, true); }
    ~progress_scope() { popup_end_progress(); }
    progress_scope(const progress_scope &) = delete;
    progress_scope &operator=(const progress_scope &) = delete;
};

// True means the search failed. A copy without pixels gives an empty list and false, which the
// caller then reports as too few features.
bool find_features(const pixel_buffer *gray, int32_t detector, feature_list *list)
{
    list->count = 0;
    if (!has_pixels(gray))
        return false;
    return detector == 0 ? find_corner_features(gray, list) : find_disk_moment_features(gray, list);
}

// Kind 6 refines as the affine kind from its first three points.
void refine_kind(int32_t *kind, int32_t *count)
{
    // Works on the caller's local kind and count. With ten points the first three are refined and
    // the other seven stay where they are.
    if (*kind == alignment_multipoint)
    {
        *kind = alignment_affine;
        if (*count > 3)
            *count = 3;
    }
}

} // namespace

// Blurs first, so that single noisy pixels weigh less in the moments, then fills the response row
// by row.
bool compute_disk_moment_response(const pixel_buffer *gray, float *response)
{
    gray_copy blurred;
    if (gaussian_blur_image(gray, &blurred.b, 3, 0))
        return true;
    // Exactly 149 offsets satisfy dx² + dy² <= 49: 15 in the middle column, then 13, 13, 13, 11,
    // 9, 7 and 1 in the columns to each side.
    disk_offset offsets[149];
    int n = 0;
    for (int dy = -7; dy <= 7; dy++)
        for (int dx = -7; dx <= 7; dx++)
            if (dx * dx + dy * dy <= 49)
                offsets[n++] = {dx, dy};
    disk_job job{&blurred.b, response, offsets, n};
    return run_rows(get_processor_count(), disk_moment_rows, u"", gray->width, gray->height, gray->height, true, false,
                    false, &job) != 0;
}

bool find_disk_moment_features(const pixel_buffer *gray, feature_list *list)
{
    list->count = 0;
    // The size is multiplied as size_t to avoid int overflow, and nothrow turns a shortage of
    // memory into a true result instead of an exception.
    std::unique_ptr<float[]> r(new (std::nothrow) float[size_t(gray->width) * size_t(gray->height)]);
    if (!r || compute_disk_moment_response(gray, r.get()))
        return true;
    collect_maxima(r.get(), gray->width, gray->height, list);
    return false;
}

namespace
{

// One job serves both corner passes. The gradient pass writes xx, yy and xy; the response pass
// reads only the smoothed planes, which have to be filled in between.
struct corner_job
{
    const pixel_buffer *g;
    float *xx, *yy, *xy;             // squared gradients
    const float *sxx, *syy, *sxy;    // smoothed
    float *response;
};

// Stores the products of the horizontal and vertical gradients. Each gradient sums three
// differences taken two pixels apart, hence the division by 6: a ramp rising 2 per column gives 3
// · 4 / 6 = 2. At the borders the missing neighbour is replaced by the edge pixel itself, which
// halves the value there.
uint8_t corner_gradient_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const corner_job &j = *static_cast<const corner_job *>(data);
    const int w = j.g->width, h = j.g->height;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *r0 = j.g->rows[y > 0 ? y - 1 : 0], *r1 = j.g->rows[y], *r2 = j.g->rows[y < h - 1 ? y + 1 : h - 1];
        const size_t at = size_t(y) * size_t(w);
        for (int x = 0; x < w; x++)
        {
            const int xl = x > 0 ? x - 1 : 0, xr = x < w - 1 ? x + 1 : w - 1;
            const float gx = float((r0[xr] + r1[xr] + r2[xr]) - (r0[xl] + r1[xl] + r2[xl])) / 6;
            const float gy = float((r2[xl] + r2[x] + r2[xr]) - (r0[xl] + r0[x] + r0[xr])) / 6;
            j.xx[at + size_t(x)] = gx * gx, j.yy[at + size_t(x)] = gy * gy, j.xy[at + size_t(x)] = gx * gy;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The Harris measure, determinant less 0.04 times the squared trace. Equal gradients both ways,
// 100 and 100, give 10000 - 1600 = 8400, a corner; 200 and 0 give -1600, an edge; a flat area
// gives 0.
uint8_t corner_response_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const corner_job &j = *static_cast<const corner_job *>(data);
    const size_t w = size_t(j.g->width);
    for (int32_t y = first; y <= last; y++)
    {
        for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; i++)
        {
            const float t = j.sxx[i] + j.syy[i];
            j.response[i] = j.sxx[i] * j.syy[i] - j.sxy[i] * j.sxy[i] - 0.04f * t * t;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool compute_corner_response(const pixel_buffer *g, float *response)
{
    const int w = g->width, h = g->height;
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<float[]> planes(new (std::nothrow) float[6 * n]);
    if (!planes)
        return true;
    // One allocation holds six planes of n floats, three raw and three smoothed, so a single owner
    // frees them all.
    float *xx = planes.get(), *yy = xx + n, *xy = yy + n, *sxx = xy + n, *syy = sxx + n, *sxy = syy + n;
    corner_job j{g, xx, yy, xy, sxx, syy, sxy, response};
    if (run_rows(get_processor_count(), corner_gradient_rows, u"", w, h, h, true, false, false, &j))
        return true;
    // Without this averaging the determinant would be 0 at each pixel, since xx · yy equals xy²
    // for a single gradient.
    smooth_plane_3x3(xx, sxx, w, h);
    smooth_plane_3x3(yy, syy, w, h);
    smooth_plane_3x3(xy, sxy, w, h);
    return run_rows(get_processor_count(), corner_response_rows, u"", w, h, h, true, false, false, &j) != 0;
}

bool find_corner_features(const pixel_buffer *gray, feature_list *list)
{
    list->count = 0;
    std::unique_ptr<float[]> r(new (std::nothrow) float[size_t(gray->width) * size_t(gray->height)]);
    if (!r || compute_corner_response(gray, r.get()))
        return true;
    collect_maxima(r.get(), gray->width, gray->height, list);
    return false;
}

bool auto_align_images(const pixel_buffer *base, const pixel_buffer *overlay, int32_t kind, int32_t count,
                       int32_t detector, double *bx, double *by, double *ox, double *oy)
{
    // One or two points of the kinds that use that many; Multi-point fits from three.
    if (!base || !overlay || kind < alignment_shift || kind > alignment_shift_rotate_scale || count <= 0 || count > 2)
        return false;
    progress_scope progress(7, u"Auto-Align");
    gray_copy gb, go;
    feature_list fb{}, fo{};
    // The comma expression shows the message and then returns true.
    if (base->type == pixel_type_bilevel)
        return report_error(u"Cannot auto-align binary images"), true;
    if (make_gray_copy(base, &gb.b) || popup_update_progress(1))
        return true;
    if (find_features(&gb.b, detector, &fb))
        return report_error(u"Cannot locate enough distinctive features to align images"), true;
    // A float base also ends here, as it has no gray copy and therefore no features.
    if (fb.count < count)
        return report_error(u"Cannot locate enough distinctive features in base image"), true;
    if (popup_update_progress(2))
        return true;
    if (overlay->type == pixel_type_bilevel)
        return report_error(u"Cannot auto-align binary images"), true;
    if (make_gray_copy(overlay, &go.b) || popup_update_progress(3))
        return true;
    match_gray_histograms(&gb.b, &go.b);
    if (popup_update_progress(4))
        return true;
    if (find_features(&go.b, detector, &fo))
        return report_error(u"Cannot locate enough distinctive features to align images"), true;
    if (fo.count < count)
        return report_error(u"Cannot locate enough distinctive features in overlay image"), true;
    if (popup_update_progress(5))
        return true;
    int bi[2] = {0, 0}, oi[2] = {0, 0};
    feature_match best{};
    match_features(&fb, &fo, kind, count, bi, oi, &best);
    // Also reached when no guess could be fitted, as with a rotating kind and a single point,
    // which needs two.
    if (best.count == 0)
        return report_error(u"Auto-Align cannot match images"), true;
    // The caller's arrays are first written here, so earlier failures leave them as they were. A
    // cancel just below leaves matched but unrefined positions.
    for (int i = 0; i < count; i++)
    {
        bx[i] = fb.points[bi[i]].x, by[i] = fb.points[bi[i]].y;
        ox[i] = fo.points[oi[i]].x, oy[i] = fo.points[oi[i]].y;
    }
    if (popup_update_progress(6))
        return true;
    refine_alignment_points(&gb.b, &go.b, kind, count, bx, by, ox, oy, 2.0);
    return false;
}

// Takes any kind above 0, and the points passed in are the starting positions. If there are too
// few for the kind, no trial can be fitted and they stay put.
bool auto_refine_alignment(const pixel_buffer *base, const pixel_buffer *overlay, int32_t kind, int32_t count,
                           double *bx, double *by, double *ox, double *oy)
{
    if (!base || !overlay || kind <= 0 || count <= 0)
        return false;
    progress_scope progress(4, u"Auto-Refine");
    gray_copy gb, go;
    if (base->type == pixel_type_bilevel || overlay->type == pixel_type_bilevel)
        return report_error(u"Cannot auto-refine binary images"), true;
    if (make_gray_copy(base, &gb.b) || popup_update_progress(1))
        return true;
    if (make_gray_copy(overlay, &go.b) || popup_update_progress(2))
        return true;
    match_gray_histograms(&gb.b, &go.b);
    if (popup_update_progress(3))
        return true;
    // Float images have no gray copy; they leave the points unchanged and count as success.
    if (!has_pixels(&gb.b) || !has_pixels(&go.b))
        return false;
    refine_kind(&kind, &count);
    // The wider first step lets a point travel up to 8 + 4 + 2 + 1 = 15 pixels along each axis,
    // against 5 in auto_align_images.
    refine_alignment_points(&gb.b, &go.b, kind, count, bx, by, ox, oy, 8.0);
    return false;
}
