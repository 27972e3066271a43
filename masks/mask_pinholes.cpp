// Pinhole removal: specks that stand out from the ring around them take the ring's mean, as
// one in-place scan would; and the classification of a mask row.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"

namespace
{

// The pass is one in-place scan in row order: the box of (2s+1)^2 around each position takes
// the mean of the ring just outside it where a pixel of the box stands out from the ring.
// Replacements are rare, so the scan is split: every position is first tested on the unchanged
// mask on all cores, then one thread walks the positions in order, visiting only those that
// fired or whose ring or box a replacement has touched; all other positions see exactly the
// unchanged mask and so keep their first answer.
constexpr uint8_t pinhole_fires = 1, pinhole_touched = 2;

struct pinhole_job
{
    pixel_buffer *levels; // 8-bit working copy, compared and changed in place
    pixel_buffer *wide;   // the 16-bit working copy, or null
    int32_t s, a, which;
    uint8_t *marks;       // per position: pinhole_fires, pinhole_touched
};

struct pinhole_ring
{
    int e, f, sum;
};

pinhole_ring measure_pinhole_ring(const pixel_buffer *m, int32_t x, int32_t y, int32_t s)
{
    const uint8_t *top = m->rows[y + s + 1], *bottom = m->rows[y - s - 1];
    int e = 255, f = 0, sum = 0;
    for (int32_t xx = x - s - 1; xx <= x + s + 1; xx++)
    {
        const int u = top[xx], v = bottom[xx];
        e = std::min({e, u, v}), f = std::max({f, u, v}), sum += u + v;
    }
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        const int u = m->rows[yy][x - s - 1], v = m->rows[yy][x + s + 1];
        e = std::min({e, u, v}), f = std::max({f, u, v}), sum += u + v;
    }
    return {e, f, sum};
}

// The limits a box pixel must pass to be replaced; an empty range when nothing can stand out.
void pinhole_limits(const pinhole_job *job, const pinhole_ring &r, int *above, int *below)
{
    *above = job->which == 1 ? 256 : r.f + job->a; // replaced when t > above
    *below = job->which == 0 ? -1 : r.e - job->a;  // replaced when t < below
}

bool pinhole_box_fires(const pinhole_job *job, int32_t x, int32_t y, const pinhole_ring &r)
{
    int above, below;
    pinhole_limits(job, r, &above, &below);
    if (above >= 255 && below <= 0)
        return false;
    const int32_t s = job->s;
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        const uint8_t *row = job->levels->rows[yy];
        for (int32_t xx = x - s; xx <= x + s; xx++)
            if (row[xx] > above || row[xx] < below)
                return true;
    }
    return false;
}

void replace_pinhole_box(const pinhole_job *job, int32_t x, int32_t y, const pinhole_ring &r)
{
    const int32_t s = job->s;
    const int mean = r.sum / (8 * s + 8);
    int above, below;
    pinhole_limits(job, r, &above, &below);
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        uint8_t *row = job->levels->rows[yy];
        uint16_t *wide = job->wide ? reinterpret_cast<uint16_t *>(job->wide->rows[yy]) : nullptr;
        for (int32_t xx = x - s; xx <= x + s; xx++)
            if (row[xx] > above || row[xx] < below)
            {
                row[xx] = uint8_t(mean);
                if (wide)
                    wide[xx] = uint16_t(mean * 257);
            }
    }
}

uint8_t pinhole_test_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const pinhole_job *job = static_cast<const pinhole_job *>(data);
    const pixel_buffer *m = job->levels;
    const int32_t s = job->s, w = m->width, h = m->height, side = 2 * s + 3;
    // Nothing in a box can stand out by more than a where its whole (2s+3)^2 square spans at
    // most a: that settles most positions of a mask with a few column and row passes.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[4 * size_t(w)]);
    if (!scratch)
        return 1;
    uint8_t *cmin = scratch.get(), *cmax = cmin + w, *smin = cmax + w, *smax = smin + w;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *marks = job->marks + size_t(y) * size_t(w);
        if (y >= s + 1 && y <= h - s - 2)
        {
            std::memcpy(cmin, m->rows[y - s - 1], size_t(w));
            std::memcpy(cmax, m->rows[y - s - 1], size_t(w));
            for (int32_t yy = y - s; yy <= y + s + 1; yy++)
            {
                const uint8_t *row = m->rows[yy];
                for (int32_t x = 0; x < w; x++)
                    cmin[x] = std::min(cmin[x], row[x]), cmax[x] = std::max(cmax[x], row[x]);
            }
            const int32_t n = w - side + 1; // squares starting at 0..n-1, centred at s+1..
            std::memcpy(smin, cmin, size_t(n));
            std::memcpy(smax, cmax, size_t(n));
            for (int32_t k = 1; k < side; k++)
                for (int32_t x = 0; x < n; x++)
                    smin[x] = std::min(smin[x], cmin[x + k]), smax[x] = std::max(smax[x], cmax[x + k]);
            for (int32_t x = s + 1; x <= w - s - 2; x++)
                marks[x] = smax[x - s - 1] - smin[x - s - 1] > job->a &&
                                   pinhole_box_fires(job, x, y, measure_pinhole_ring(m, x, y, s))
                               ? pinhole_fires
                               : 0;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// First non-zero byte of marks[from..to], or to + 1.
int32_t next_pinhole_mark(const uint8_t *marks, int32_t from, int32_t to)
{
    int32_t x = from;
    for (; x + 8 <= to + 1; x += 8)
    {
        uint64_t word;
        std::memcpy(&word, marks + x, 8);
        if (word)
            break;
    }
    for (; x <= to && !marks[x]; x++)
        ;
    return x;
}

uint8_t pinhole_scan_rows(progress_state *progress, int32_t, int32_t, void *data)
{
    const pinhole_job *job = static_cast<const pinhole_job *>(data);
    const int32_t s = job->s, w = job->levels->width, h = job->levels->height;
    const int32_t x0 = s + 1, x1 = w - s - 2, y1 = h - s - 2;
    for (int32_t y = s + 1; y <= y1; y++)
    {
        const uint8_t *marks = job->marks + size_t(y) * size_t(w);
        for (int32_t x = next_pinhole_mark(marks, x0, x1); x <= x1; x = next_pinhole_mark(marks, x + 1, x1))
        {
            const pinhole_ring r = measure_pinhole_ring(job->levels, x, y, s);
            // An untouched position fired on the same pixels it sees now.
            if ((marks[x] & pinhole_touched) && !pinhole_box_fires(job, x, y, r))
                continue;
            replace_pinhole_box(job, x, y, r);
            // Later positions whose ring or box holds a replaced pixel must look again.
            const int32_t reach = 2 * s + 1;
            for (int32_t yy = y; yy <= std::min(y + reach, y1); yy++)
            {
                uint8_t *row = job->marks + size_t(yy) * size_t(w);
                for (int32_t xx = std::max(x0, x - reach); xx <= std::min(x1, x + reach); xx++)
                    row[xx] |= pinhole_touched;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool remove_mask_pinholes(int32_t s, int32_t a, int32_t which, const pixel_buffer *source, pixel_buffer *destination)
{
    if (!has_pixels(source))
        return true;
    if (s <= 0)
        return copy_pixel_buffer(source, destination);
    const bool wide = source->type == pixel_type_gray16;
    pixel_buffer levels{}, wide_copy{};
    bool failed = false;
    if (wide)
        failed = copy_pixel_buffer(source, &wide_copy) ||
                 alloc_pixel_buffer(&levels, pixel_type_gray8, source->width, source->height, source->resolution);
    else
        failed = copy_pixel_buffer(source, &levels);
    const int32_t w = source->width, h = source->height;
    std::unique_ptr<uint8_t[]> marks(failed ? nullptr : new (std::nothrow) uint8_t[size_t(w) * size_t(h)]());
    if (!failed && marks)
    {
        if (wide)
            for (int32_t y = 0; y < h; y++)
            {
                const uint16_t *in = reinterpret_cast<const uint16_t *>(source->rows[y]);
                for (int32_t x = 0; x < w; x++)
                    levels.rows[y][x] = bit_depth_16_to_8[in[x]];
            }
        pinhole_job job{&levels, wide ? &wide_copy : nullptr, s, a, which, marks.get()};
        if (h >= 2 * s + 3 && w >= 2 * s + 3)
            failed = run_rows(get_processor_count(), pinhole_test_rows, u"Remove Pinholes", w, h, h, true, true, true,
                              &job) != 0 ||
                     run_rows(1, pinhole_scan_rows, u"Remove Pinholes", w, 1, h, true, true, true, &job) != 0;
        failed = failed || copy_pixel_buffer(wide ? &wide_copy : &levels, destination);
    }
    else
        failed = true;
    free_pixel_buffer(&levels);
    free_pixel_buffer(&wide_copy);
    return failed;
}

int classify_mask_row(const uint8_t *row, int32_t n)
{
    if (n <= 0 || (row[0] != 0 && row[0] != 255))
        return 2;
    for (int32_t i = 1; i < n; i++)
        if (row[i] != row[0])
            return 2;
    return row[0] == 0 ? 0 : 1;
}

void replay_pinholes(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                     pixel_buffer *destination)
{
    const mask_pinhole_params &p = op->params.pinhole;
    pixel_buffer cleaned{};
    if (!remove_mask_pinholes(p.speck_size, p.threshold, p.remove, source, &cleaned))
    {
        free_pixel_buffer(destination);
        *destination = cleaned;
    }
    else
        free_pixel_buffer(&cleaned);
}
