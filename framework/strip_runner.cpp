/*
 * Splits the rows or columns of an image into bands, runs a callback on one thread per band and
 * reports progress until all have ended. The run_strips and run_rows families differ in callback
 * type and in what they split; both build band records and hand them to run_bands. Workers call
 * step_progress to count rows and learn whether to stop, while the starting thread samples the
 * cancel keys and serves the window through pump_progress_messages. They share one progress_state,
 * which lives on the caller's stack and stays valid because run_bands joins its threads before
 * returning.
 */
#include "framework/strip_runner.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <semaphore>
#include <system_error>

#include "image/pixel_buffer.h"
#include "platform/win/win_input.h"
#include "platform/win/win_messages.h"

strip_runner_hooks strip_hooks = {};

namespace
{

constexpr int32_t max_bands = 1024;
constexpr int32_t default_progress_threshold = 10000000;

// 0 means no override, so get_processor_count falls back to the system's count.
std::atomic<int32_t> processor_count_override{0};

} // namespace

// Fault injection for tests: the band with this index fails to start (-1: none).
int32_t strip_runner_fail_start_band = -1;

namespace
{

// One worker's share of a run.
struct band_record
{
    // Exactly one of strip and rows is set, by the entry point that fills the record; run_band
    // picks the call by testing strip.
    strip_callback strip;
    rows_callback rows;
    progress_state *progress;
    // live and all_done point at locals of run_bands, which fills them in together with progress
    // before the thread starts.
    std::atomic<int32_t> *live;
    std::binary_semaphore *all_done;
    const pixel_buffer *input;
    pixel_buffer *output;
    // Both ends are inclusive, and last below first marks an empty band.
    int32_t first;
    int32_t last;
    void *data;
    uint8_t result;
};

void end_band(band_record *band)
{
    // The last one out wakes the waiting thread.
    if (band->live->fetch_sub(1, std::memory_order_acq_rel) == 1)
        band->all_done->release();
}

void run_band(band_record *band)
{
    // A large row_multiple can leave empty bands: 5 rows in 4 bands with a multiple of 4 give 0-0,
    // 4-0, 4-0 and 4-4. The middle two skip the callback but must still reach end_band, or the
    // wait would not finish.
    if (band->first <= band->last)
    {
        if (band->strip)
            band->result = band->strip(band->progress, band->input, band->output, band->first, band->last, band->data);
        else
            band->result = band->rows(band->progress, band->first, band->last, band->data);
    }
    end_band(band);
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
    // GetAsyncKeyState sets the top bit of its signed 16-bit result while a key is down, hence the
    // test for a negative value. Ctrl and Alt must be held together.
    return GetAsyncKeyState(VK_CONTROL) < 0 && GetAsyncKeyState(VK_MENU) < 0;
}

// Starts a thread per band and serves the progress window until all have ended.
uint8_t run_bands(band_record *bands, int32_t n, progress_state *progress, int32_t total, const char16_t *title,
                  bool cancel_hint)
{
    // Starts at the full count before any thread exists, so an early finisher cannot bring it to
    // zero while others are still to be started.
    std::atomic<int32_t> live{n};
    std::binary_semaphore all_done{0};

    // Everything the workers read from progress is set before the first thread starts. The owner
    // id lets pump_progress_messages ignore calls from other threads.
    progress->owner = std::this_thread::get_id();
    progress->total = total;
    progress->suppressed = suppressed() ? 1 : 0;
    if (strip_hooks.open_progress)
        strip_hooks.open_progress(progress, total, title, cancel_hint);
    progress->cancel_held.store(keys_held() ? 1 : 0, std::memory_order_relaxed);

    // A failed allocation leaves the pointer null; every band then takes the not-started path
    // below and the run returns 1.
    std::unique_ptr<std::thread[]> threads(new (std::nothrow) std::thread[n]);
    for (int32_t i = 0; i < n; i++)
    {
        band_record *band = &bands[i];
        band->progress = progress;
        band->live = &live;
        band->all_done = &all_done;
        band->result = 0;
        bool started = false;
        if (threads && i != strip_runner_fail_start_band)
        {
            try
            {
                threads[i] = std::thread(run_band, band);
                started = true;
            }
            catch (const std::system_error &)
            {
            }
        }
        if (!started)
        {
            // Never leave the wait counting on a worker that does not exist.
            band->result = 1;
            // Workers already running see this at their next step_progress and are told to stop.
            // end_band then does the countdown the missing thread would have done.
            progress->abort.store(1, std::memory_order_relaxed);
            end_band(band);
        }
    }

    // Sample the keyboard and serve the window between short waits; the workers only read
    // the flag.
    for (;;)
    {
        pump_progress_messages(progress);
        // The short timeout keeps the keys and the window served about every 10 ms, while the end
        // of the last band ends the wait at once.
        if (all_done.try_acquire_for(std::chrono::milliseconds(10)))
            break;
    }

    // Needed even though all bands have reported: a worker may still be leaving end_band, and
    // destroying a joinable std::thread terminates the program. Bands that did not start are not
    // joinable.
    if (threads)
        for (int32_t i = 0; i < n; i++)
            if (threads[i].joinable())
                threads[i].join();
    if (strip_hooks.close_progress)
        strip_hooks.close_progress(progress);

    // The lowest band with a nonzero result decides: results 0, 2, 1 return 2.
    for (int32_t i = 0; i < n; i++)
        if (bands[i].result)
            return bands[i].result;
    return 0;
}

// round_to_int of num / den for num >= 0, den > 0, halves up, exactly.
int32_t round_ratio(int64_t num, int64_t den)
{
    // Integer arithmetic throughout: 99 / 4 = 24.75 becomes (198 + 4) / 8 = 25.
    return (int32_t)((2 * num + den) / (2 * den));
}

} // namespace

int32_t get_processor_count()
{
    int32_t count = processor_count_override.load(std::memory_order_relaxed);
    if (count > 0)
        return count;
    // The system is asked once, on first use. hardware_concurrency may return 0 when the count is
    // unknown, which becomes 1.
    static const int32_t system_count = []
    {
        unsigned value = std::thread::hardware_concurrency();
        return value ? (int32_t)(value < (unsigned)max_bands ? value : (unsigned)max_bands) : 1;
    }();
    return system_count;
}

void set_processor_count(int32_t count)
{
    // Zero or a negative count removes the override.
    processor_count_override.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

// Stays at or below count - 1, so that with a row multiple of 1 every band gets at least one row:
// 8 threads and 5 rows give 4 bands. A single row still gives 1.
int32_t band_count_for(int32_t threads, int32_t count)
{
    int64_t n = threads;
    if (n > max_bands)
        n = max_bands;
    if (n > (int64_t)count - 1)
        n = (int64_t)count - 1;
    return n < 1 ? 1 : (int32_t)n;
}

// Cuts count - 1 into n equal parts and rounds each cut: 100 rows in 4 bands give 0-25, 26-50,
// 51-74 and 75-99. A multiple of 2 lowers the cuts to even rows, giving 0-24, 26-50, 52-74 and
// 76-99. There last is the start of a band's closing group, so a callback stepping by 2 covers row
// 25 from row 24.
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

// The limit grows with the band count: 8 bands, a threshold of 10000000 and weight 1 need 80000000
// pixels, which 10000 by 8000 just reaches.
bool is_above_progress_threshold(int32_t n, int64_t width, int64_t height, double weight, int32_t threshold)
{
    // In floating point: the product of band count, threshold and weight can exceed 32 bits.
    double limit = std::round((double)n * (double)threshold * weight);
    return (double)width * (double)height >= limit;
}

uint8_t run_strips_sized(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                         pixel_buffer *output, int32_t width, int32_t height, void *data, int32_t row_multiple,
                         double weight)
{
    // Nothing to do counts as success, unlike the failed allocation below, which returns 1.
    if (!callback || height <= 0)
        return 0;
    int32_t n = band_count_for(get_processor_count(), height);
    // A run below the threshold still goes through run_bands, with a null title handed to
    // open_progress.
    if (!is_above_progress_threshold(n, width, height, weight, threshold_preference()))
        title = nullptr;

    std::unique_ptr<band_range[]> ranges(new (std::nothrow) band_range[n]);
    std::unique_ptr<band_record[]> bands(new (std::nothrow) band_record[n]);
    if (!ranges || !bands)
        return 1;
    divide_bands(height, n, row_multiple, ranges.get());
    for (int32_t i = 0; i < n; i++)
        bands[i] = {callback, nullptr,         nullptr,        nullptr, nullptr, input,
                    output,   ranges[i].first, ranges[i].last, data,    0};

    progress_state progress{};
    return run_bands(bands.get(), n, &progress, height, title, true);
}

uint8_t run_strips_scaled(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                          pixel_buffer *output, void *data, int32_t row_multiple, double weight)
{
    // The output's size decides the bands, so input and output may differ in size; output must not
    // be null.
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
    // Bands run over columns when split_rows is false: 640 by 480 is then divided by its 640
    // columns. The threshold below still uses the whole area.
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
                    nullptr, ranges[i].first, ranges[i].last, data,    0};

    progress_state progress{};
    // progress_total comes from the caller and need not equal the number of rows or columns
    // divided.
    return run_bands(bands.get(), n, &progress, progress_total, title, cancel_hint);
}

uint8_t run_rows(int32_t thread_count, rows_callback callback, const char16_t *title, int32_t width, int32_t height,
                 int32_t progress_total, bool split_rows, bool show_progress, bool cancel_hint, void *data)
{
    return run_rows_scaled(thread_count, callback, title, width, height, progress_total, split_rows, show_progress,
                           cancel_hint, data, 1.0);
}

// Called by workers; nonzero asks the callback to stop. The flags are relaxed atomics because they
// carry no other data with them. Held keys are passed on to the script hook before the other stop
// tests, so an abort does not hide them.
uint8_t step_progress(progress_state *progress)
{
    uint8_t held = progress->cancel_held.load(std::memory_order_relaxed);
    if (held && strip_hooks.script_cancel_request)
        strip_hooks.script_cancel_request();
    if (strip_hooks.batch_stop_request && strip_hooks.batch_stop_request())
        return 1;
    if (progress->abort.load(std::memory_order_relaxed))
        return 1;
    if (!progress->suppressed)
        progress->rows_done.fetch_add(1, std::memory_order_relaxed);
    return held;
}

void pump_progress_messages(progress_state *progress)
{
    if (std::this_thread::get_id() != progress->owner)
        return;
    // Sampled before the suppressed test, so the keys can cancel a run that shows no progress.
    progress->cancel_held.store(keys_held() ? 1 : 0, std::memory_order_relaxed);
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
