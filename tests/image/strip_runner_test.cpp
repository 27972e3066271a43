/*
 * Runs small callbacks through the strip runner and checks how rows are divided, which threads
 * take the bands, and how results, progress counts and cancellation come back. A callback gets an
 * inclusive row range and reports through its data pointer or through variables of the namespace,
 * which the test reads once the run has returned. Hooks, the processor count and the failing band
 * are process-wide, so the fixture puts them back; the recording variables are left to the tests
 * to clear.
 */
#include "image/pixel_buffer.h"
#include "image/processors.h"
#include "image/strip_runner.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include "tests/support/wait_until.h"

// A band index here makes that band's worker fail to start; -1 matches no band, as bands count
// from 0.
extern int32_t strip_runner_fail_start_band;

namespace
{

// Each test starts from the runner without hooks (the program's are installed by the tests'
// main) and gets the hooks and the processor count back afterwards.
struct strip_runner_test : testing::Test
{
    strip_runner_hooks saved = strip_hooks;
    void SetUp() override { strip_hooks = {}; }
    void TearDown() override
    {
        strip_hooks = saved;
        set_processor_count(0);
        strip_runner_fail_start_band = -1;
    }
};

// Shared by all bands of one run. The row counters are atomic because a wrong division could send
// two bands to one row at the same time; the band list is guarded by the lock. The tests build it
// by aggregate initialisation, so the order of the fields matters.
struct visit_log
{
    int32_t multiple;
    int32_t height;
    std::vector<std::atomic<int32_t>> visits;
    std::mutex lock;
    std::vector<band_range> bands;
};

// Here y is the first row of a group, and last the first row of the band's last group. The inner
// loop stops at the height: with multiple 3 and height 7 the groups start at 0, 3 and 6, and the
// last one marks row 6 alone.
uint8_t count_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *, int32_t first, int32_t last,
                   void *data)
{
    visit_log *log = (visit_log *)data;
    {
        std::lock_guard<std::mutex> guard(log->lock);
        log->bands.push_back({first, last});
    }
    for (int32_t y = first; y <= last; y += log->multiple)
    {
        for (int32_t r = y; r < y + log->multiple && r < log->height; r++)
            log->visits[r]++;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

TEST_F(strip_runner_test, every_row_is_visited_exactly_once)
{
    for (int32_t processors : {1, 3, 8})
        for (int32_t m = 1; m <= 3; m++)
            for (int32_t h = 1; h <= 64; h++)
            {
                set_processor_count(processors);
                visit_log log{m, h, std::vector<std::atomic<int32_t>>(h), {}, {}};
                ASSERT_EQ(run_strips_sized(count_rows, nullptr, nullptr, nullptr, 10, h, &log, m, 1.0), 0);
                for (int32_t y = 0; y < h; y++)
                    ASSERT_EQ(log.visits[y].load(), 1) << "P " << processors << " m " << m << " h " << h << " y " << y;
                // The callback counts its groups from band.first, so a band starting inside a
                // group would shift all its groups.
                for (const band_range &band : log.bands)
                    ASSERT_EQ(band.first % m, 0);
            }
}

TEST_F(strip_runner_test, band_division_covers_every_group_once_up_to_rows_minus_one_bands)
{
    // As many bands as the rule allows (rows - 1), without starting threads for each.
    for (int32_t m = 1; m <= 3; m++)
        for (int32_t h = 1; h <= 64; h++)
        {
            // Asking for 1024 bands leaves rows minus one as the limit that decides: 64 rows give
            // 63 bands, 3 give 2, and both 2 and 1 give 1.
            int32_t n = band_count_for(1024, h);
            ASSERT_EQ(n, h > 2 ? h - 1 : 1);
            std::vector<band_range> bands(n);
            // There can be more bands than groups: 64 rows in threes are 22 groups for 63 bands.
            // The bands left over have to be empty, with last below first, so that the loop below
            // skips them and no row counts twice.
            divide_bands(h, n, m, bands.data());
            std::vector<int32_t> visits(h);
            for (const band_range &band : bands)
                for (int32_t y = band.first; y <= band.last; y += m)
                {
                    ASSERT_EQ(y % m, 0);
                    for (int32_t r = y; r < y + m && r < h; r++)
                        visits[r]++;
                }
            for (int32_t y = 0; y < h; y++)
                ASSERT_EQ(visits[y], 1) << "m " << m << " h " << h << " y " << y;
        }
}

TEST_F(strip_runner_test, bands_follow_the_division_rule)
{
    band_range bands[8];
    ASSERT_EQ(band_count_for(8, 1001), 8);
    divide_bands(1001, 8, 1, bands);
    // Bands are inclusive at both ends. 1001 rows over 8 bands are 125 each and one left over;
    // band 0 holds rows 0 to 125, which is 126 rows.
    EXPECT_EQ(bands[0].first, 0);
    EXPECT_EQ(bands[0].last, 125);
    EXPECT_EQ(bands[1].first, 126);
    EXPECT_EQ(bands[7].last, 1000);
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(bands[i].first, bands[i - 1].last + 1);

    divide_bands(1001, 8, 2, bands);
    for (int i = 0; i < 7; i++)
    {
        // With pairs, last is the first row of a pair, and its partner last + 1 belongs to the
        // same band, so the next band starts at last + 2.
        EXPECT_EQ(bands[i].last % 2, 0);
        EXPECT_EQ(bands[i + 1].first, bands[i].last + 2);
    }
    EXPECT_EQ(bands[7].last, 1000);

    // Never more bands than rows minus one, never more than 1024, never fewer than one.
    EXPECT_EQ(band_count_for(8, 1), 1);
    EXPECT_EQ(band_count_for(8, 2), 1);
    EXPECT_EQ(band_count_for(8, 3), 2);
    EXPECT_EQ(band_count_for(5000, 1000000), 1024);
    EXPECT_EQ(band_count_for(0, 100), 1);
}

// Adds the row number, so the output depends on which row was worked on. The sum is cut to 8 bits:
// row 299, column 6 gives 305, stored as 49.
uint8_t fill_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, void *)
{
    for (int32_t y = first; y <= last; y++)
    {
        for (int32_t x = 0; x < output->width; x++)
            output->rows[y][x] = (uint8_t)(input->rows[y][x] + y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

TEST_F(strip_runner_test, run_strips_covers_the_output_buffer)
{
    pixel_buffer input{}, output{};
    ASSERT_FALSE(alloc_pixel_buffer(&input, pixel_type_gray8, 7, 300, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&output, pixel_type_gray8, 7, 300, 72.0));
    for (int32_t y = 0; y < 300; y++)
        for (int32_t x = 0; x < 7; x++)
            input.rows[y][x] = (uint8_t)x;
    set_processor_count(6);
    EXPECT_EQ(run_strips(fill_rows, u"Fill", &input, &output, nullptr, 1), 0);
    for (int32_t y = 0; y < 300; y++)
        for (int32_t x = 0; x < 7; x++)
            ASSERT_EQ(output.rows[y][x], (uint8_t)(x + y));
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
}

// bands counts callbacks, while ids keeps a thread once however many bands it took.
struct band_threads
{
    std::mutex lock;
    std::set<std::thread::id> ids;
    int32_t bands = 0;
};

// Uses nothing but data, which is why other callbacks can forward to it with null buffers and no
// progress state.
uint8_t note_thread(progress_state *, const pixel_buffer *, pixel_buffer *, int32_t, int32_t, void *data)
{
    auto *seen = (band_threads *)data;
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->ids.insert(std::this_thread::get_id());
    seen->bands++;
    return 0;
}

uint8_t step_every_row_counting(progress_state *progress, int32_t first, int32_t last, void *data)
{
    for (int32_t y = first; y <= last; y++)
    {
        ((std::atomic<int32_t> *)data)->fetch_add(1);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

TEST_F(strip_runner_test, small_jobs_run_on_the_calling_thread_and_large_ones_in_bands)
{
    set_processor_count(8);
    // One or two rows give a single band whatever the processor count. 100 by 100 stays whole at
    // weight 1.0 but is split at 0.05: a smaller weight lowers the size from which a job is
    // divided.
    struct
    {
        int32_t width, height;
        double weight;
        bool on_caller;
    } cases[] = {
        {5, 1, 1.0, true}, {5, 2, 1.0, true}, {100, 100, 1.0, true}, {1000, 1000, 1.0, false}, {100, 100, 0.05, false},
    };
    const std::set<std::thread::id> me{std::this_thread::get_id()};
    for (auto &c : cases)
    {
        band_threads seen;
        EXPECT_EQ(run_strips_sized(note_thread, nullptr, nullptr, nullptr, c.width, c.height, &seen, 1, c.weight), 0);
        if (c.on_caller)
        {
            EXPECT_EQ(seen.bands, 1) << c.width << "x" << c.height;
            EXPECT_EQ(seen.ids, me);
        }
        else
            EXPECT_EQ(seen.bands, 8) << c.width << "x" << c.height;
    }
}

// Claimed bands: a band per group of rows on a large output, fewer on a small one, and every
// row once.
TEST_F(strip_runner_test, claimed_bands_take_groups_of_rows_and_visit_every_row_once)
{
    set_processor_count(4);
    // 3000 rows in bands of 32 are 93.75, rounded down to 93. 200 rows would make 6 such bands,
    // but the output of 300 by 200 is small enough to be held to 3. 40 rows make one band, as the
    // remainder gets none of its own.
    struct
    {
        int32_t width, height, rows_per_band, bands;
    } cases[] = {{1000, 3000, 32, 93}, {1000, 3000, 1000, 3}, {300, 200, 32, 3}, {5, 40, 32, 1}, {2000, 1, 32, 1}};
    for (auto &c : cases)
    {
        pixel_buffer output{};
        ASSERT_FALSE(alloc_pixel_buffer(&output, pixel_type_gray8, c.width, c.height, 72.0));
        visit_log log{1, c.height, std::vector<std::atomic<int32_t>>(size_t(c.height)), {}, {}};
        EXPECT_EQ(run_strips_claimed(count_rows, nullptr, nullptr, &output, &log, c.rows_per_band), 0);
        EXPECT_EQ(int32_t(log.bands.size()), c.bands) << c.width << "x" << c.height;
        for (int32_t y = 0; y < c.height; y++)
            ASSERT_EQ(log.visits[size_t(y)].load(), 1) << y;
        free_pixel_buffer(&output);
    }
}

uint8_t note_row_thread(progress_state *, int32_t, int32_t, void *data)
{
    return note_thread(nullptr, nullptr, nullptr, 0, 0, data);
}

TEST_F(strip_runner_test, a_run_takes_no_more_threads_than_processors_whatever_the_pool_holds)
{
    set_processor_count(8);
    band_threads warm; // starts workers that stay
    EXPECT_EQ(run_rows(8, note_row_thread, nullptr, 1000, 1000, 1000, true, false, false, &warm), 0);
    // With the count cut to 1, the idle workers of the first run must not join in. Whether one
    // slipped in would depend on timing, hence the 20 rounds.
    set_processor_count(1);
    for (int round = 0; round < 20; round++)
    {
        band_threads seen;
        EXPECT_EQ(run_rows(4, note_row_thread, nullptr, 1000, 1000, 1000, true, false, false, &seen), 0);
        // The band count comes from the first argument and stays 4 with one processor; the caller
        // works through them all.
        EXPECT_EQ(seen.bands, 4);
        EXPECT_EQ(seen.ids, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

std::atomic<int32_t> bands_started;

uint8_t hold_band(progress_state *, const pixel_buffer *, pixel_buffer *, int32_t, int32_t, void *data)
{
    // Every band waits for the others to start, so that each is on a thread of its own.
    bands_started++;
    // A thread inside this wait cannot take a second band, so four bands need four threads.
    wait_until([] { return bands_started >= 4; }, test_wait_seconds, std::chrono::milliseconds(1));
    return note_thread(nullptr, nullptr, nullptr, 0, 0, data);
}

TEST_F(strip_runner_test, without_a_window_the_caller_takes_a_band_and_with_one_serves_it)
{
    set_processor_count(4);
    // A threshold of 1 puts the job above the limit in both rounds, so the title alone decides
    // whether the caller takes a band.
    strip_hooks.progress_threshold = [] { return 1; };
    for (const char16_t *title : {(const char16_t *)nullptr, u"Title"})
    {
        bands_started = 0;
        band_threads seen;
        EXPECT_EQ(run_strips_sized(hold_band, title, nullptr, nullptr, 1000, 1000, &seen, 1, 1.0), 0);
        EXPECT_EQ(seen.bands, 4);
        EXPECT_EQ(seen.ids.size(), 4u);
        EXPECT_EQ(seen.ids.count(std::this_thread::get_id()), title ? 0u : 1u);
    }
}

uint8_t nested_run(progress_state *progress, int32_t first, int32_t last, void *data)
{
    // A band that starts a run of its own must not wait on the pool it is part of.
    std::atomic<int32_t> *inner = (std::atomic<int32_t> *)data;
    for (int32_t i = first; i <= last; i++)
    {
        // A failed inner run becomes the outer band's result, where the test can see it.
        if (run_rows(4, step_every_row_counting, nullptr, 1, 40, 40, true, false, false, inner))
            return 1;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

TEST_F(strip_runner_test, runs_inside_bands_and_on_other_threads_finish)
{
    set_processor_count(4);
    std::atomic<int32_t> inner{0};
    EXPECT_EQ(run_rows(4, nested_run, nullptr, 1, 8, 8, true, false, false, &inner), 0);
    EXPECT_EQ(inner.load(), 8 * 40);

    // Two threads running at once: each run finishes with every row done once.
    std::atomic<int32_t> a{0}, b{0};
    std::thread other(
        [&]
        {
            for (int i = 0; i < 200; i++)
                run_rows(4, step_every_row_counting, nullptr, 1, 50, 50, true, false, false, &a);
        });
    for (int i = 0; i < 200; i++)
        run_rows(4, step_every_row_counting, nullptr, 1, 50, 50, true, false, false, &b);
    // The thread writes to a by reference, so its 200 runs must be over before the total is read.
    other.join();
    EXPECT_EQ(a.load(), 200 * 50);
    EXPECT_EQ(b.load(), 200 * 50);
}

uint8_t band_results(progress_state *, int32_t first, int32_t, void *data)
{
    // The data holds the result of each band, indexed by its first row (one row per band).
    return ((const uint8_t *)data)[first];
}

TEST_F(strip_runner_test, first_failing_band_in_band_order_wins)
{
    // Two cases together rule out a choice by size: bands returning 1 and then 2 give 1, bands
    // returning 2 and then 1 give 2.
    struct
    {
        uint8_t results[5];
        uint8_t expected;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 0}, {{0, 1, 0, 2, 0}, 1}, {{0, 0, 0, 2, 1}, 2}, {{7, 1, 0, 0, 0}, 7}, {{0, 0, 0, 0, 9}, 9},
    };
    // Six rows over five bands start at rows 0, 2, 3, 4 and 5.
    const int32_t firsts[5] = {0, 2, 3, 4, 5};
    for (auto &c : cases)
    {
        // Row 1 belongs to band 0, which starts at row 0, so entry 1 stays 0 and is not looked up.
        uint8_t by_first[6] = {};
        for (int b = 0; b < 5; b++)
            by_first[firsts[b]] = c.results[b];
        EXPECT_EQ(run_rows(5, band_results, nullptr, 1, 6, 6, true, false, false, by_first), c.expected);
    }
}

std::vector<std::pair<const char16_t *, int32_t>> opened;
int closed;

// Leaves the window null, so the opening is recorded but there is no window to serve.
void record_open(progress_state *progress, int32_t total, const char16_t *title, bool)
{
    opened.push_back({title, total});
    progress->window = nullptr;
}

void record_close(progress_state *)
{
    closed++;
}

uint8_t do_nothing(progress_state *, const pixel_buffer *, pixel_buffer *, int32_t, int32_t, void *)
{
    return 0;
}

TEST_F(strip_runner_test, progress_window_only_for_jobs_above_the_threshold)
{
    // The limit is bands times threshold times weight, and reaching it is enough: 4 x 10000000 is
    // 40000000, while 5000 x 7999 is 39995000 and 5000 x 8000 is exactly 40000000. Weight 0.05
    // brings the limit down to 2000000.
    EXPECT_FALSE(is_above_progress_threshold(4, 5000, 7999, 1.0, 10000000));
    EXPECT_TRUE(is_above_progress_threshold(4, 5000, 8000, 1.0, 10000000));
    EXPECT_FALSE(is_above_progress_threshold(4, 1000, 1999, 0.05, 10000000));
    EXPECT_TRUE(is_above_progress_threshold(4, 1000, 2000, 0.05, 10000000));
    // The threshold times 1024 bands is far beyond 32 bits: no wrap to a small or negative limit.
    EXPECT_FALSE(is_above_progress_threshold(1024, 46340, 46340, 1.0, INT_MAX));
    EXPECT_TRUE(is_above_progress_threshold(1024, INT_MAX, INT_MAX, 1.0, INT_MAX));

    set_processor_count(4);
    strip_hooks.open_progress = record_open;
    strip_hooks.close_progress = record_close;
    opened.clear();
    closed = 0;
    const char16_t *title = u"Work";
    // No progress_threshold hook is set, so these runs use the runner's own value; with 4 bands
    // the edge lies between the same two sizes as above.
    run_strips_sized(do_nothing, title, nullptr, nullptr, 5000, 7999, nullptr, 1, 1.0);
    run_strips_sized(do_nothing, title, nullptr, nullptr, 5000, 8000, nullptr, 1, 1.0);
    run_strips_sized(do_nothing, title, nullptr, nullptr, 1000, 2000, nullptr, 1, 0.05);
    // The open hook is called for all three runs; a job below the threshold shows by its null
    // title, not by a missing call.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].first, nullptr);
    EXPECT_EQ(opened[1].first, title);
    EXPECT_EQ(opened[1].second, 8000);
    EXPECT_EQ(opened[2].first, title);
    EXPECT_EQ(closed, 3);

    // run_rows: no window when its progress flag is clear; its own total for the bar.
    opened.clear();
    // With the first flag clear the run divides the 5000, not the 8000, so 5000 results are enough
    // for band_results to index. They are all zero, and the temporary vector lives until run_rows
    // has returned.
    run_rows(4, band_results, title, 5000, 8000, 123, false, false, false, std::vector<uint8_t>(5000).data());
    run_rows(4, band_results, title, 5000, 8000, 123, false, true, false, std::vector<uint8_t>(5000).data());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, nullptr);
    EXPECT_EQ(opened[1].first, title);
    EXPECT_EQ(opened[1].second, 123);
}

std::atomic<int32_t> final_rows_done;

uint8_t step_every_row(progress_state *progress, int32_t first, int32_t last, void *)
{
    for (int32_t y = first; y <= last; y++)
        if (uint8_t stop = step_progress(progress))
            return stop;
    return 0;
}

// Installed as the close hook because the progress state belongs to the run and is out of the
// test's reach afterwards. The close comes after the bands have ended, so the count is final.
void capture_rows_done(progress_state *progress)
{
    final_rows_done = progress->rows_done.load();
}

// Each band steps a few rows, runs a small job of its own, then steps the rest.
uint8_t step_rows_around_an_inner_run(progress_state *progress, int32_t first, int32_t last, void *)
{
    for (int32_t y = first; y <= last; y++)
    {
        // Five rows of the band are already stepped here, so a count still held back for them has
        // to survive the inner run. The bands are long enough to get here: 1000 rows over 8 bands
        // are about 125 each.
        if (y == first + 5)
            run_rows(2, step_every_row, nullptr, 3, 50, 50, true, true, true, nullptr);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

bool always_true()
{
    return true;
}

bool always_false()
{
    return false;
}

TEST_F(strip_runner_test, rows_done_counts_every_row_unless_progress_is_suppressed)
{
    strip_hooks.close_progress = capture_rows_done;
    EXPECT_EQ(run_rows(8, step_every_row, nullptr, 3, 1000, 1000, true, true, true, nullptr), 0);
    EXPECT_EQ(final_rows_done, 1000);
    // The first flag chooses which size is divided: true takes the second, false the first, here
    // 777 rather than 3.
    EXPECT_EQ(run_rows(8, step_every_row, nullptr, 777, 3, 777, false, true, true, nullptr), 0);
    EXPECT_EQ(final_rows_done, 777);
    // Rows counted in batches: a run inside a band neither loses nor takes the band's rows.
    EXPECT_EQ(run_rows(8, step_rows_around_an_inner_run, nullptr, 3, 1000, 1000, true, true, true, nullptr), 0);
    // Should an inner run's close write this variable too, the outer run still closes last, so its
    // 1000 is what remains.
    EXPECT_EQ(final_rows_done, 1000);

    // Suppression stops the counting, not the run, which still succeeds and reaches the close
    // hook.
    strip_hooks.progress_suppressed = always_true;
    EXPECT_EQ(run_rows(8, step_every_row, nullptr, 3, 1000, 1000, true, true, true, nullptr), 0);
    EXPECT_EQ(final_rows_done, 0);
}

std::mutex key_lock;
std::set<std::thread::id> key_readers;
std::set<std::thread::id> dispatchers;

// Reports the keys as held and notes the calling thread, so the test can show that no worker read
// the keyboard.
bool ctrl_alt_down()
{
    std::lock_guard<std::mutex> guard(key_lock);
    key_readers.insert(std::this_thread::get_id());
    return true;
}

void record_dispatch(progress_state *)
{
    std::lock_guard<std::mutex> guard(key_lock);
    dispatchers.insert(std::this_thread::get_id());
}

std::atomic<int32_t> script_cancels;

void note_script_cancel()
{
    script_cancels++;
}

uint8_t step_and_pump(progress_state *progress, int32_t first, int32_t last, void *)
{
    for (int32_t y = first; y <= last; y++)
    {
        pump_progress_messages(progress); // on a worker: must do nothing
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The handle is no real window. The tests that install this also install record_dispatch, which
// notes the thread and leaves the handle alone.
void open_fake_window(progress_state *progress, int32_t, const char16_t *, bool)
{
    progress->window = (HWND)progress; // any non-null handle
}

TEST_F(strip_runner_test, ctrl_alt_is_sampled_on_the_waiting_thread_and_cancels_every_band)
{
    key_readers.clear();
    dispatchers.clear();
    script_cancels = 0;
    strip_hooks.cancel_keys_held = ctrl_alt_down;
    strip_hooks.dispatch_progress = record_dispatch;
    strip_hooks.open_progress = open_fake_window;
    strip_hooks.script_cancel_request = note_script_cancel;
    strip_hooks.close_progress = capture_rows_done;

    EXPECT_EQ(run_rows(4, step_and_pump, nullptr, 1, 400, 400, true, true, true, nullptr), 1);
    // Each band stopped at its first row.
    EXPECT_EQ(final_rows_done, 4);
    // The row whose step reports the cancel is still counted, and the request is raised once for
    // each band, which makes 4 of both.
    EXPECT_EQ(script_cancels, 4);
    std::set<std::thread::id> me{std::this_thread::get_id()};
    EXPECT_EQ(key_readers, me);
    EXPECT_EQ(dispatchers, me);
}

uint8_t stop_requested()
{
    return 1;
}

TEST_F(strip_runner_test, batch_stop_request_ends_bands_without_counting_the_row)
{
    strip_hooks.batch_stop_request = stop_requested;
    strip_hooks.close_progress = capture_rows_done;
    // With the keys reported as up, the result of 1 can come only from the batch request.
    strip_hooks.cancel_keys_held = always_false;
    EXPECT_EQ(run_rows(3, step_every_row, nullptr, 1, 90, 90, true, true, true, nullptr), 1);
    // The step returns before adding its row, unlike a cancel by keys, so three stopped bands
    // leave 0 and not 3.
    EXPECT_EQ(final_rows_done, 0);
}

// Keeps the band alive until the window is served. The band pumps too, in case it runs on the
// waiting thread itself, which could not serve the window otherwise while the band lasts; on a
// worker that call does nothing.
uint8_t pump_on_the_waiting_thread(progress_state *progress, int32_t, int32_t, void *)
{
    const auto served = []
    {
        std::lock_guard<std::mutex> guard(key_lock);
        return !dispatchers.empty();
    };
    // Alive until the waiting thread has served the window. A suppressed run serves none: a few
    // polls' time shows that it does not.
    if (strip_hooks.progress_suppressed && strip_hooks.progress_suppressed())
        for (int i = 0; i < 5; i++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            pump_progress_messages(progress);
        }
    else
        wait_until(
            [&]
            {
                pump_progress_messages(progress);
                return served();
            });
    return 0;
}

TEST_F(strip_runner_test, suppressed_progress_opens_nothing_and_dispatches_nothing)
{
    strip_hooks.open_progress = open_fake_window;
    strip_hooks.dispatch_progress = record_dispatch;
    // The second round is the control: the same hooks and band do dispatch when progress is not
    // suppressed, so the empty set of the first round is not due to the set-up.
    for (bool suppress : {true, false})
    {
        dispatchers.clear();
        strip_hooks.progress_suppressed = suppress ? always_true : always_false;
        EXPECT_EQ(run_rows(1, pump_on_the_waiting_thread, u"Title", 9, 9, 9, true, true, true, nullptr), 0);
        EXPECT_EQ(dispatchers.empty(), suppress);
    }
}

TEST_F(strip_runner_test, a_worker_that_cannot_start_ends_the_wait_with_failure)
{
    strip_hooks.close_progress = capture_rows_done;
    for (int32_t failing : {0, 2, 3})
    {
        strip_runner_fail_start_band = failing;
        // A band that never starts delivers no result of its own, so the runner has to count it as
        // ended with 1, or the wait would not finish.
        EXPECT_EQ(run_rows(4, step_every_row, nullptr, 1, 100000, 100000, true, true, true, nullptr), 1) << failing;
        // The failed band's rows were never done.
        EXPECT_LT(final_rows_done, 100000);
    }
}

} // namespace

TEST_F(strip_runner_test, processor_count_follows_the_cpu_affinity)
{
    // The mask of the calling thread, which pid 0 stands for. It is read before any narrowing, so
    // the pass for 2 processors can widen again after the pass for 1.
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(count_usable_processors(), CPU_COUNT(&all));
    // On its own thread, so that the test's thread keeps every processor.
    std::thread narrowed(
        [&all]
        {
            for (int want : {1, 2})
            {
                if (CPU_COUNT(&all) < want)
                    continue;
                cpu_set_t some;
                CPU_ZERO(&some);
                // Picks the lowest-numbered processors among the allowed ones: with 0, 2 and 5
                // allowed, a want of 2 takes 0 and 2.
                for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < want; cpu++)
                    if (CPU_ISSET(cpu, &all))
                    {
                        CPU_SET(cpu, &some);
                        taken++;
                    }
                // On Linux this changes the calling thread alone. A failed ASSERT leaves the
                // lambda, not the test, so the join still runs.
                ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
                EXPECT_EQ(count_usable_processors(), want);
            }
        });
    narrowed.join();
}
