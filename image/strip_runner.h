// Strip runners: the only place where worker threads exist.  A run splits rows (or columns)
// into bands, runs a callback per band on its own thread and waits on the calling
// (user-interface) thread, serving the progress window, until every worker has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/win/win_types.h"

struct pixel_buffer;

// One per run, on the runner's stack; handed to every callback.
struct progress_state
{
    // The progress window, or null when none is shown.
    HWND window;
    // Rows finished by all workers together; read by the progress window's timer.
    std::atomic<int32_t> rows_done;
    // Ctrl+Alt as last sampled by the user-interface thread.  Workers read only this flag,
    // never the keyboard or the display.
    std::atomic<uint8_t> cancel_held;
    // Set when the run must end early for a reason of its own (a worker that could not
    // start): every callback stops at its next step_progress.
    std::atomic<uint8_t> abort;
    // The count the progress bar runs to.
    int32_t total;
    // Progress windows suppressed (batch or script replay), as at the start of the run: no
    // window, no row counting.
    uint8_t suppressed;
    // The thread that runs the wait; the only one that may dispatch messages.
    std::thread::id owner;
};

// Per-band callback of run_strips: rows first..last of output inclusive (row 0 is the bottom
// row).  With a row multiple m above 1, first and last are starting rows of groups of m rows;
// loop as  for (y = first; y <= last; y += m).  Call step_progress after each row (or group)
// and return its result as soon as it is non-zero.
typedef uint8_t (*strip_callback)(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                  int32_t first, int32_t last, void *data);

// Per-band callback of run_rows: indices first..last inclusive.
typedef uint8_t (*rows_callback)(progress_state *progress, int32_t first, int32_t last, void *data);

// Result of both runners: the result of the first band, in band order, that returned
// non-zero; 0 when every band returned 0.  A worker thread that cannot be started makes the
// run fail with 1 (the bands already running stop at their next step_progress).
uint8_t run_strips(strip_callback callback, const char16_t *title, const pixel_buffer *input, pixel_buffer *output,
                   void *data, int32_t row_multiple);
// A weight below 1 lets the progress window appear for smaller images (the work per pixel is
// larger).
uint8_t run_strips_scaled(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                          pixel_buffer *output, void *data, int32_t row_multiple, double weight);
// Bands of rows_per_band rows of the output, claimed by the processors as they come free: for
// rows whose cost varies (points outside the picture cost little) or a busy processor, where one
// band each would leave the run waiting on the slowest.  The progress window's threshold still
// counts one band per processor.
uint8_t run_strips_claimed(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                           pixel_buffer *output, void *data, int32_t rows_per_band = 32);
// The same over an output of the given size; for callers without an output buffer record.
uint8_t run_strips_sized(strip_callback callback, const char16_t *title, const pixel_buffer *input,
                         pixel_buffer *output, int32_t width, int32_t height, void *data, int32_t row_multiple,
                         double weight);

// Splits rows 0..height-1 (split_rows set) or columns 0..width-1 over at most thread_count
// bands.  progress_total is the count the progress bar runs to.
uint8_t run_rows(int32_t thread_count, rows_callback callback, const char16_t *title, int32_t width, int32_t height,
                 int32_t progress_total, bool split_rows, bool show_progress, bool cancel_hint, void *data);
uint8_t run_rows_scaled(int32_t thread_count, rows_callback callback, const char16_t *title, int32_t width,
                        int32_t height, int32_t progress_total, bool split_rows, bool show_progress, bool cancel_hint,
                        void *data, double weight);

// Called by a row callback after each row: counts the row and answers non-zero when the
// callback must stop (Ctrl+Alt held, a batch stop request, or a failed start of the run).
uint8_t step_progress(progress_state *progress);

// Serves the progress window on the user-interface thread; on any other thread it does
// nothing.
void pump_progress_messages(progress_state *progress);
// Whether this thread is inside a run.  Its waits let calls from other processes in, which must
// not change what the run reads or writes.
bool is_run_underway();

// The logical processor count: the number of bands run_strips makes (at most 1024).
// Read once from the system; set_processor_count overrides it (0 restores the system's).
int32_t get_processor_count();
void set_processor_count(int32_t count);

// One band of a run: rows (or indices) first..last inclusive, empty when first > last.
struct band_range
{
    int32_t first;
    int32_t last;
};

// Band division of a run over count rows with row multiple m into n bands (n from
// band_count_for).  Fills bands[0..n-1].  With m above 1 a band can come out empty
// (first > last) when there are fewer groups than bands; the runners skip its callback.
int32_t band_count_for(int32_t threads, int32_t count);
void divide_bands(int32_t count, int32_t n, int32_t row_multiple, band_range *bands);

// Whether a job of width x height pixels over n bands is large enough for a progress window.
bool is_above_progress_threshold(int32_t n, int64_t width, int64_t height, double weight, int32_t threshold);

// What the progress window and the rest of the program add to a run.  Every member may be
// null: no window, nothing suppressed, no batch.  The progress window fills
// open/close/dispatch; dispatch is called only on the user-interface thread.
struct strip_runner_hooks
{
    // Called at the start of every run; opens the window (sets progress->window) when title
    // is not null and progress is not suppressed.  close_progress is called at every end.
    void (*open_progress)(progress_state *progress, int32_t total, const char16_t *title, bool cancel_hint);
    void (*close_progress)(progress_state *progress);
    // Takes and dispatches the pending messages of progress->window; null: PeekMessageW
    // over that window, TranslateMessage, DispatchMessageW.
    void (*dispatch_progress)(progress_state *progress);
    // True when Ctrl and Alt are both down at this moment.  Called on the user-interface
    // thread only; null reads the window layer's keyboard snapshot.
    bool (*cancel_keys_held)();
    // True when progress windows are suppressed (batch or script replay): no window, no
    // row counting.  Read once at the start of each run.
    bool (*progress_suppressed)();
    // Non-zero when a running batch asks to stop.  Called on worker threads after every row,
    // so it only reads a flag.
    uint8_t (*batch_stop_request)();
    // Tells a replaying script that Ctrl+Alt cancelled it.  Called on worker threads.
    void (*script_cancel_request)();
    // The progress_threshold preference (pixels); 0 or null: 10,000,000.
    int32_t (*progress_threshold)();
    // Serves the windows that must still answer during a run besides the progress window
    // (a running batch's Stop button), also while progress is suppressed.  Called on the
    // user-interface thread only.
    void (*dispatch_during_run)();
};

// The hooks in effect; the modules that provide them fill their members at start-up.
extern strip_runner_hooks strip_hooks;
