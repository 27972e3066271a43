#include "image/strip_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <system_error>

#include "image/pixel_buffer.h"
#include "image/processors.h"
#include "platform/win/win_input.h"
#include "platform/win/win_messages.h"

strip_runner_hooks strip_hooks = {};

namespace
{

constexpr int32_t max_bands = 1024;
constexpr int32_t default_progress_threshold = 10000000;
constexpr double min_band_pixels = 16384;
// How long a worker that has ended its band, and a caller that has ended its own, stay awake
// for what comes next before they sleep.
constexpr auto worker_awake = std::chrono::microseconds(50);
constexpr auto caller_awake = std::chrono::microseconds(500);

std::atomic<int32_t> processor_count_override{0};

} // namespace

// Fault injection for tests: the band with this index fails to start (-1: none).
int32_t strip_runner_fail_start_band = -1;

namespace
{

// One worker's share of a run.
struct band_record
{
    strip_callback strip;
    rows_callback rows;
    progress_state *progress;
    std::atomic<int32_t> *live;
    struct worker_pool *pool; // woken when the last band ends; null for a run on one thread
    const pixel_buffer *input;
    pixel_buffer *output;
    int32_t first;
    int32_t last;
    void *data;
    uint8_t result;
    bool not_started;
};

// Workers are started once and kept: starting and joining threads on every run cost far
// more than small jobs (previews run constantly).  A run posts its bands as a job; workers
// claim bands one at a time, so any number of workers finishes any number of bands.
struct worker_pool
{
    std::mutex lock; // guards the job fields and the worker count
    std::condition_variable wake;
    uint64_t job = 0;                // id of the posted job
    std::atomic<uint64_t> posted{0}; // job, read without the lock by workers waiting awake
    band_record *bands = nullptr;
    int32_t band_count = 0;
    // The posted job's id (high half) and next unclaimed band (low half), so that a worker
    // still holding an old job's pointer can never claim a band of a newer one.
    std::atomic<uint64_t> claim{0};
    // The same for the workers that may take part: no more threads run a job than it asks for,
    // however many workers earlier runs started.
    std::atomic<uint64_t> seats{0};
    int32_t seat_count = 0;
    int32_t workers = 0;
    std::mutex busy; // one run at a time; a second one runs its bands on its own thread
    std::mutex done_lock;
    std::condition_variable done;
};

void end_band(band_record *band)
{
    worker_pool *p = band->pool;
    // After the count reaches zero the waiting run may return at once: nothing on its stack
    // is touched again, the wake-up goes through the pool's own lock.
    if (band->live->fetch_sub(1, std::memory_order_acq_rel) == 1 && p)
    {
        std::lock_guard<std::mutex> guard(p->done_lock);
        p->done.notify_all();
    }
}

worker_pool *pool = new worker_pool; // never freed: workers may outlive static destruction

// Rows a band has finished but not yet added to its progress: one shared count written by every
// worker after every row costs more than a fast row itself, so a band adds its rows in batches
// and the rest when it ends.
constexpr int32_t progress_batch_rows = 16;
struct pending_rows
{
    progress_state *progress; // the running band's, or null outside a band
    int32_t rows;
};
thread_local pending_rows band_rows = {nullptr, 0};

void add_pending_rows()
{
    if (band_rows.rows)
        band_rows.progress->rows_done.fetch_add(band_rows.rows, std::memory_order_relaxed);
    band_rows.rows = 0;
}

void run_band(band_record *band)
{
    if (band->not_started)
    {
        // Never leave the wait counting on a worker that does not exist.
        band->result = 1;
        band->progress->abort.store(1, std::memory_order_relaxed);
    }
    else if (band->first <= band->last)
    {
        // A run started inside a band keeps the outer band's rows aside until it ends.
        const pending_rows outer = band_rows;
        band_rows = {band->progress, 0};
        if (band->strip)
            band->result = band->strip(band->progress, band->input, band->output, band->first, band->last, band->data);
        else
            band->result = band->rows(band->progress, band->first, band->last, band->data);
        add_pending_rows();
        band_rows = outer;
    }
    end_band(band);
}

thread_local bool on_pool_worker = false;
// The run whose bands this thread takes while it also serves that run's windows, and when next.
thread_local progress_state *serving_run = nullptr;
thread_local std::chrono::steady_clock::time_point next_serving;
constexpr auto serving_interval = std::chrono::milliseconds(10);

// Takes the next of count of a job's bands (or seats) from word: the job's id in its high half,
// the next one in its low half.
bool claim_next(std::atomic<uint64_t> &word, uint64_t job, int32_t count, int32_t *index)
{
    uint64_t value = word.load(std::memory_order_acquire);
    for (;;)
    {
        if ((value >> 32) != (job & 0xFFFFFFFFu) || (int32_t)(value & 0xFFFFFFFFu) >= count)
            return false;
        if (word.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel))
        {
            *index = (int32_t)(value & 0xFFFFFFFFu);
            return true;
        }
    }
}

bool claim_band(worker_pool *p, uint64_t job, int32_t count, int32_t *index)
{
    return claim_next(p->claim, job, count, index);
}

// Spins until ready() or for the time given; false when the time ran out.
template<typename Ready>
bool wait_awake(std::chrono::microseconds time, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (!ready())
    {
        for (int i = 0; i < 32; i++)
        {
#if defined(__x86_64__)
            _mm_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
    return true;
}

void worker_main(worker_pool *p)
{
    on_pool_worker = true;
    uint64_t seen = 0;
    for (;;)
    {
        // Runs come one after another (a preview's chain of steps, a batch): a worker that has
        // ended its band stays awake a moment, so that the next run finds it on its own processor
        // instead of waiting for the scheduler to wake it, maybe beside another worker.
        wait_awake(worker_awake, [&] { return p->posted.load(std::memory_order_acquire) != seen; });
        band_record *bands;
        int32_t count, seat_count;
        uint64_t job;
        {
            std::unique_lock<std::mutex> guard(p->lock);
            p->wake.wait(guard, [&] { return p->job != seen; });
            seen = job = p->job;
            bands = p->bands;
            count = p->band_count;
            seat_count = p->seat_count;
        }
        int32_t index;
        if (!claim_next(p->seats, job, seat_count, &index))
            continue;
        while (claim_band(p, job, count, &index))
            run_band(&bands[index]);
    }
}

// A child of fork has none of the parent's workers: it starts its own.
void reset_pool_after_fork()
{
    pool = new worker_pool;
}

// Makes sure at least wanted workers exist; false when none could be started.
bool grow_pool(worker_pool *p, int32_t wanted)
{
    static const bool registered = [] { return pthread_atfork(nullptr, nullptr, reset_pool_after_fork) == 0; }();
    (void)registered;
    std::lock_guard<std::mutex> guard(p->lock);
    while (p->workers < wanted)
    {
        try
        {
            std::thread(worker_main, p).detach();
        }
        catch (const std::system_error &)
        {
            break;
        }
        p->workers++;
    }
    return p->workers >= wanted;
}

int32_t threshold_preference()
{
    int32_t value = strip_hooks.progress_threshold ? strip_hooks.progress_threshold() : 0;
    return value > 0 ? value : default_progress_threshold;
}

bool suppressed()
{
    return strip_hooks.progress_suppressed && strip_hooks.progress_suppressed();
}

bool keys_held()
{
    if (strip_hooks.cancel_keys_held)
        return strip_hooks.cancel_keys_held();
    return GetAsyncKeyState(VK_CONTROL) < 0 && GetAsyncKeyState(VK_MENU) < 0;
}

thread_local int32_t run_depth = 0;

struct run_depth_guard
{
    run_depth_guard() { run_depth++; }
    ~run_depth_guard() { run_depth--; }
    run_depth_guard(const run_depth_guard &) = delete;
    run_depth_guard &operator=(const run_depth_guard &) = delete;
};

// Runs the bands on the pool (or, for one band or inside a worker, on this thread) and
// serves the progress window until all have ended.
uint8_t run_bands(band_record *bands, int32_t n, progress_state *progress, int32_t total, const char16_t *title,
                  bool cancel_hint)
{
    const run_depth_guard underway;
    std::atomic<int32_t> live{n};

    progress->owner = std::this_thread::get_id();
    progress->total = total;
    progress->suppressed = suppressed() ? 1 : 0;
    if (strip_hooks.open_progress)
        strip_hooks.open_progress(progress, total, title, cancel_hint);
    progress->cancel_held.store(keys_held() ? 1 : 0, std::memory_order_relaxed);

    for (int32_t i = 0; i < n; i++)
    {
        band_record *band = &bands[i];
        band->progress = progress;
        band->live = &live;
        band->pool = nullptr;
        band->result = 0;
        band->not_started = i == strip_runner_fail_start_band;
    }

    worker_pool *p = pool;
    std::unique_lock<std::mutex> busy(p->busy, std::defer_lock);
    // A single band, a run started from inside a band, or a second run at the same time
    // runs on this thread: no hand-over, and the pool is never waited on by its own worker.
    bool inline_run = n == 1 || on_pool_worker || !busy.try_lock();
    // Without a progress window to serve, this thread takes bands too, as a run on one band does:
    // a waiting caller would hold a processor the workers need, and its first band starts at once.
    const bool join = !title;
    const int32_t threads = n < get_processor_count() ? n : get_processor_count();
    if (!inline_run && !grow_pool(p, join ? threads - 1 : threads))
    {
        // Fewer workers than wanted: the run fails as when a thread cannot start, but the
        // bands still end through the workers there are (or on this thread).
        bands[0].not_started = true;
        std::lock_guard<std::mutex> guard(p->lock);
        inline_run = p->workers == 0;
    }
    if (inline_run)
    {
        for (int32_t i = 0; i < n; i++)
            run_band(&bands[i]);
    }
    else
    {
        for (int32_t i = 0; i < n; i++)
            bands[i].pool = p;
        uint64_t job;
        int32_t index = 0;
        bool joined;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->job++;
            p->posted.store(p->job, std::memory_order_release);
            p->bands = bands;
            p->band_count = n;
            p->claim.store((p->job & 0xFFFFFFFFu) << 32, std::memory_order_release);
            p->seats.store((p->job & 0xFFFFFFFFu) << 32, std::memory_order_release);
            p->seat_count = join ? threads - 1 : threads;
            job = p->job;
            // Claimed before any worker can see the job, so that workers awake from the last run
            // cannot take every band while this thread waits.
            joined = join && claim_band(p, job, n, &index);
        }
        p->wake.notify_all();
        if (joined)
        {
            // A run started inside one of these bands runs inline, as on a worker.  The windows
            // are served between rows instead (the batch window's Stop answers during a run).
            on_pool_worker = true;
            pump_progress_messages(progress);
            serving_run = progress;
            next_serving = std::chrono::steady_clock::now() + serving_interval;
            do
                run_band(&bands[index]);
            while (claim_band(p, job, n, &index));
            serving_run = nullptr;
            on_pool_worker = false;
            wait_awake(caller_awake, [&] { return live.load(std::memory_order_acquire) == 0; });
        }
        // Sample the keyboard and serve the window between short waits; the workers only
        // read the flag.
        for (;;)
        {
            pump_progress_messages(progress);
            std::unique_lock<std::mutex> guard(p->done_lock);
            if (p->done.wait_for(guard, std::chrono::milliseconds(10),
                                 [&] { return live.load(std::memory_order_acquire) == 0; }))
                break;
        }
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->bands = nullptr;
            p->band_count = 0;
        }
    }
    if (strip_hooks.close_progress)
        strip_hooks.close_progress(progress);

    for (int32_t i = 0; i < n; i++)
        if (bands[i].result)
            return bands[i].result;
    return 0;
}

// round_to_int of num / den for num >= 0, den > 0, halves up, exactly.
int32_t round_ratio(int64_t num, int64_t den)
{
    return (int32_t)((2 * num + den) / (2 * den));
}

} // namespace

int32_t get_processor_count()
{
    int32_t count = processor_count_override.load(std::memory_order_relaxed);
    if (count > 0)
        return count;
    static const int32_t system_count = count_usable_processors();
    return system_count;
}

int32_t count_usable_processors()
{
    // Under taskset or in a container limited to a few CPUs, more workers than those only
    // take turns on them.
    int32_t count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    else
    {
        unsigned value = std::thread::hardware_concurrency();
        count = (int32_t)(value < (unsigned)max_bands ? value : (unsigned)max_bands);
    }
    return count < 1 ? 1 : count > max_bands ? max_bands : count;
}

void set_processor_count(int32_t count)
{
    processor_count_override.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

int32_t band_count_for(int32_t threads, int32_t count)
{
    int64_t n = threads;
    if (n > max_bands)
        n = max_bands;
    if (n > (int64_t)count - 1)
        n = (int64_t)count - 1;
    return n < 1 ? 1 : (int32_t)n;
}

void divide_bands(int32_t count, int32_t n, int32_t row_multiple, band_range *bands)
{
    int32_t m = row_multiple < 1 ? 1 : row_multiple;
    if (n <= 1)
    {
        bands[0] = {0, count - 1};
        return;
    }
    int64_t span = (int64_t)count - 1;
    for (int32_t i = 0; i < n; i++)
    {
        int32_t first = i == 0 ? 0 : bands[i - 1].last + m;
        int32_t last;
        if (i == n - 1)
            last = count - 1;
        else
        {
            last = round_ratio(span * (i + 1), n);
            last -= last % m;
        }
        bands[i] = {first, last};
    }
}

bool is_above_progress_threshold(int32_t n, int64_t width, int64_t height, double weight, int32_t threshold)
{
    // In floating point: the product of band count, threshold and weight can exceed 32 bits.
    double limit = std::round((double)n * (double)threshold * weight);
    return (double)width * (double)height >= limit;
}

namespace
{

// Small jobs take fewer bands: below a band's worth of pixels a hand-over to a worker costs more
// than the work (a weight below 1 marks heavier work per pixel).
int32_t bands_worth_their_pixels(int32_t n, int32_t width, int32_t height, double weight)
{
    const double band_pixels = min_band_pixels * (weight > 0 && weight < 1 ? weight : 1.0);
    const double wanted = std::floor((double)(width > 0 ? width : 1) * (double)height / band_pixels);
    if (wanted < n)
        n = wanted < 1 ? 1 : (int32_t)wanted;
    return n;
}

// n bands of the strip callback; the progress window's threshold counts threshold_bands.
uint8_t run_strip_bands(strip_callback callback, const char16_t *title, const pixel_buffer *input, pixel_buffer *output,
                        int32_t width, int32_t height, void *data, int32_t row_multiple, int32_t n,
                        int32_t threshold_bands, double weight)
{
    if (!is_above_progress_threshold(threshold_bands, width, height, weight, threshold_preference()))
        title = nullptr;
    std::unique_ptr<band_range[]> ranges(new (std::nothrow) band_range[n]);
    std::unique_ptr<band_record[]> bands(new (std::nothrow) band_record[n]);
    if (!ranges || !bands)
        return 1;
    divide_bands(height, n, row_multiple, ranges.get());
    for (int32_t i = 0; i < n; i++)
        bands[i] = {callback, nullptr,         nullptr,        nullptr, nullptr, input,
                    output,   ranges[i].first, ranges[i].last, data,    0,       false};

    progress_state progress{};
    return run_bands(bands.get(), n, &progress, height, title, true);
}

} // namespace

uint8_t run_strips_sized(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                         pixel_buffer *output, int32_t width, int32_t height, void *data, int32_t row_multiple,
                         double weight)
{
    if (!callback || height <= 0)
        return 0;
    const int32_t n = bands_worth_their_pixels(band_count_for(get_processor_count(), height), width, height, weight);
    return run_strip_bands(callback, title, input, output, width, height, data, row_multiple, n, n, weight);
}

uint8_t run_strips_claimed(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                           pixel_buffer *output, void *data, int32_t rows_per_band)
{
    const int32_t width = output->width, height = output->height;
    if (!callback || height <= 0)
        return 0;
    const int32_t groups = std::max(1, height / std::max(1, rows_per_band));
    const int32_t n = bands_worth_their_pixels(band_count_for(groups, height), width, height, 1.0);
    return run_strip_bands(callback, title, input, output, width, height, data, 1, n,
                           std::min(n, get_processor_count()), 1.0);
}

uint8_t run_strips_scaled(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                          pixel_buffer *output, void *data, int32_t row_multiple, double weight)
{
    return run_strips_sized(callback, title, input, output, output->width, output->height, data, row_multiple, weight);
}

uint8_t run_strips(strip_callback callback, const char16_t *title, const pixel_buffer *input, pixel_buffer *output,
                   void *data, int32_t row_multiple)
{
    return run_strips_scaled(callback, title, input, output, data, row_multiple, 1.0);
}

uint8_t run_rows_scaled(int32_t thread_count, rows_callback callback, const char16_t *title, int32_t width,
                        int32_t height, int32_t progress_total, bool split_rows, bool show_progress, bool cancel_hint,
                        void *data, double weight)
{
    int32_t count = split_rows ? height : width;
    if (!callback || count <= 0)
        return 0;
    int32_t n = band_count_for(thread_count, count);
    if (!show_progress || !is_above_progress_threshold(n, width, height, weight, threshold_preference()))
        title = nullptr;

    std::unique_ptr<band_range[]> ranges(new (std::nothrow) band_range[n]);
    std::unique_ptr<band_record[]> bands(new (std::nothrow) band_record[n]);
    if (!ranges || !bands)
        return 1;
    divide_bands(count, n, 1, ranges.get());
    for (int32_t i = 0; i < n; i++)
        bands[i] = {nullptr, callback,        nullptr,        nullptr, nullptr, nullptr,
                    nullptr, ranges[i].first, ranges[i].last, data,    0,       false};

    progress_state progress{};
    return run_bands(bands.get(), n, &progress, progress_total, title, cancel_hint);
}

uint8_t run_rows(int32_t thread_count, rows_callback callback, const char16_t *title, int32_t width, int32_t height,
                 int32_t progress_total, bool split_rows, bool show_progress, bool cancel_hint, void *data)
{
    return run_rows_scaled(thread_count, callback, title, width, height, progress_total, split_rows, show_progress,
                           cancel_hint, data, 1.0);
}

uint8_t step_progress(progress_state *progress)
{
    if (serving_run == progress)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_serving)
        {
            next_serving = now + serving_interval;
            pump_progress_messages(progress);
        }
    }
    uint8_t held = progress->cancel_held.load(std::memory_order_relaxed);
    if (held && strip_hooks.script_cancel_request)
        strip_hooks.script_cancel_request();
    if (strip_hooks.batch_stop_request && strip_hooks.batch_stop_request())
        return 1;
    if (progress->abort.load(std::memory_order_relaxed))
        return 1;
    if (progress->suppressed)
        return held;
    if (band_rows.progress != progress)
        progress->rows_done.fetch_add(1, std::memory_order_relaxed);
    else if (++band_rows.rows == progress_batch_rows)
        add_pending_rows();
    return held;
}

bool is_run_underway()
{
    return run_depth > 0;
}

void pump_progress_messages(progress_state *progress)
{
    if (std::this_thread::get_id() != progress->owner)
        return;
    progress->cancel_held.store(keys_held() ? 1 : 0, std::memory_order_relaxed);
    if (strip_hooks.dispatch_during_run)
        strip_hooks.dispatch_during_run();
    if (progress->suppressed)
        return;
    if (progress->window)
    {
        if (strip_hooks.dispatch_progress)
            strip_hooks.dispatch_progress(progress);
        else
        {
            // Only the progress window's messages: no other window takes input during a run.
            MSG msg;
            while (PeekMessageW(&msg, progress->window, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    // Look at the queue without taking anything, so that the thread counts as answering.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}
