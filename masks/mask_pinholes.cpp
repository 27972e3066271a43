// Pinhole removal: specks that stand out from the ring around them take the ring's mean, in
// one in-place scan; and the classification of a mask row.
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"

namespace
{

struct pinhole_job
{
    pixel_buffer *levels;  // 8-bit working copy, compared and changed in place
    pixel_buffer *wide;    // the 16-bit working copy, or null
    int32_t s, a, which;
    int32_t threads;
    std::atomic<int32_t> *done; // per row: the columns below this are finished
    std::atomic<uint8_t> stopped; // a thread has left early: nobody waits for its rows
};

constexpr int32_t pinhole_publish_every = 16;

// Row y runs only as far as row y - 1 has gone 2s + 2 columns ahead of it: every read and
// write of row y at column x then meets exactly the values the single scan in row order
// would, whatever the number of threads.
bool wait_for_row(const pinhole_job *job, progress_state *progress, int32_t y, int32_t need)
{
    if (y < job->s + 1)
        return false;
    const std::atomic<int32_t> &d = job->done[y];
    for (int spins = 0; d.load(std::memory_order_acquire) < need; spins++)
    {
        if (job->stopped.load(std::memory_order_relaxed) || progress->abort.load(std::memory_order_relaxed) ||
            progress->cancel_held.load(std::memory_order_relaxed))
            return true;
        if (spins > 64)
            std::this_thread::yield();
    }
    return false;
}

void replace_box(const pinhole_job *job, int32_t x, int32_t y, int e, int f, int mean)
{
    const int32_t s = job->s, a = job->a;
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        uint8_t *row = job->levels->rows[yy];
        uint16_t *wide = job->wide ? reinterpret_cast<uint16_t *>(job->wide->rows[yy]) : nullptr;
        for (int32_t xx = x - s; xx <= x + s; xx++)
        {
            const int t = row[xx];
            const bool white = t > f + a, black = t < e - a;
            if ((job->which == 0 && white) || (job->which == 1 && black) || (job->which == 2 && (white || black)))
            {
                row[xx] = uint8_t(mean);
                if (wide)
                    wide[xx] = uint16_t(mean * 257);
            }
        }
    }
}

// Band t takes rows t, t + n, t + 2n, ... of the pass.
uint8_t pinhole_thread_rows(progress_state *progress, int32_t first, int32_t last, pinhole_job *job)
{
    const pixel_buffer *m = job->levels;
    const int32_t s = job->s, w = m->width, h = m->height;
    const int32_t x0 = s + 1, x1 = w - s - 2, lag = 2 * s + 2;
    const int32_t ring_count = 8 * s + 8;
    // The runner may give one band several of the interleaved row sets: it takes their rows in
    // increasing order, so that each row only waits for rows before it.
    for (int32_t round = s + 1; round < h - s - 1; round += job->threads)
        for (int32_t y = round + first; y <= std::min(round + last, h - s - 2); y++)
        {
            for (int32_t x = x0; x <= x1; x++)
            {
                if ((x - x0) % pinhole_publish_every == 0)
                {
                    job->done[y].store(x, std::memory_order_release);
                    const int32_t reach = x + pinhole_publish_every - 1 + lag;
                    const int32_t need = reach >= x1 ? INT32_MAX : reach + 1;
                    if (wait_for_row(job, progress, y - 1, need))
                        return 1;
                }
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
                // Nothing in the box can stand out when the ring's spread already spans 0..255
                // beyond the threshold on both sides.
                if (f + job->a >= 255 && e - job->a <= 0)
                    continue;
                replace_box(job, x, y, e, f, sum / ring_count);
            }
            job->done[y].store(INT32_MAX, std::memory_order_release);
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
    return 0;
}

uint8_t pinhole_threads(progress_state *progress, int32_t first, int32_t last, void *data)
{
    pinhole_job *job = static_cast<pinhole_job *>(data);
    const uint8_t stop = pinhole_thread_rows(progress, first, last, job);
    if (stop)
        job->stopped.store(1, std::memory_order_relaxed);
    return stop;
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
    const int32_t h = source->height;
    std::unique_ptr<std::atomic<int32_t>[]> done(failed ? nullptr : new (std::nothrow) std::atomic<int32_t>[size_t(h)]);
    if (!failed && done)
    {
        for (int32_t y = 0; y < h; y++)
            done[size_t(y)].store(0, std::memory_order_relaxed);
        if (wide)
            for (int32_t y = 0; y < h; y++)
            {
                const uint16_t *in = reinterpret_cast<const uint16_t *>(source->rows[y]);
                for (int32_t x = 0; x < source->width; x++)
                    levels.rows[y][x] = bit_depth_16_to_8[in[x]];
            }
        const int32_t rows = std::max(0, h - 2 * s - 2);
        const int32_t threads = std::max(1, std::min(get_processor_count(), rows));
        pinhole_job job{&levels, wide ? &wide_copy : nullptr, s, a, which, threads, done.get(), {}};
        // One band per thread: the bands interleave their rows and wait on one another.
        failed = run_rows(threads, pinhole_threads, u"Remove Pinholes", source->width, threads, h, true, true, true,
                          &job) != 0;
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
