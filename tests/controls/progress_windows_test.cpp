// The strip runners' progress window, the progress and status popups, and the rule that hides
// them during batches and scripts.
#include "controls/progress_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "controls/image_bar.h"
#include "controls/interface_bitmaps.h"
#include "controls/ui_font.h"
#include "foundation/batch_state.h"
#include "image/busy_indicator.h"
#include "image/strip_runner.h"
#include "scripts/batch_control.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "tests/controls/control_window_fixture.h"

// Declared here so that tests can set it: the number of the band whose worker must fail to start,
// or -1 for none.
extern int32_t strip_runner_fail_start_band;

namespace
{

// A progress window of this process.  FindWindowW also finds other processes' unowned windows,
// which tests running beside this one may show.
HWND own_progress_window()
{
    HWND found = nullptr;
    // Returning FALSE ends the enumeration at the first match. Without a match found stays null,
    // which the tests take as "no progress window".
    EnumWindows(
        [](HWND window, LPARAM lparam)
        {
            char16_t name[64];
            if (GetClassNameW(window, name, 64) && std::u16string_view(name) == u"TransformationProgress")
            {
                *reinterpret_cast<HWND *>(lparam) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string screenshot_path(const char *name)
{
    // An unset and an empty variable are treated alike; both fall back to /tmp.
    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    const std::string folder = std::string(out && *out ? out : "/tmp") + "/screenshots";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

// Resets the globals that decide whether progress is shown or stopped, so that no test inherits a
// batch, a script or a stop request from another. The font is kept because the expected window and
// bar sizes are computed from it.
class progress_windows_test : public control_test
{
protected:
    // Copied when the fixture is constructed, which is before SetUp installs the progress hooks,
    // so TearDown can put the earlier hooks back.
    strip_runner_hooks saved_hooks = strip_hooks;
    ui_font font{};

    void SetUp() override
    {
        control_test::SetUp();
        init_progress_status();
        install_progress_hooks();
        batch_running = 0;
        batch_stop_request = 0;
        script_replaying = 0;
        frame_window = nullptr;
        init_ui_font(nullptr, &font);
    }

    void TearDown() override
    {
        delete_gdi_object((HGDIOBJ *)&font.font);
        strip_hooks = saved_hooks;
        strip_runner_fail_start_band = -1;
        set_processor_count(0);
        batch_running = 0;
        batch_stop_request = 0;
        control_test::TearDown();
    }

    static int client_height(HWND window)
    {
        RECT r;
        GetClientRect(window, &r);
        return r.bottom - r.top;
    }
};

// Collects what the strip workers see. Several workers write at once, so the first two fields are
// atomic; sleep_ms is set before the run starts and only read during it.
struct run_record
{
    std::atomic<bool> saw_window{false};
    std::atomic<int> rows{0};
    int sleep_ms = 0;
};

// Strip function for the tests that touches no pixels, so the runs can pass null buffers. The band
// includes its last row. A nonzero result from step_progress is a request to stop and is handed
// back at once, so the run ends with it.
uint8_t note_window(progress_state *progress, const pixel_buffer *, pixel_buffer *, int32_t first, int32_t last,
                    void *data)
{
    auto *record = (run_record *)data;
    if (progress->window)
        record->saw_window = true;
    for (int32_t y = first; y <= last; y++)
    {
        // Counted before the step, so a row on which the stop arrives is included.
        record->rows++;
        // Slow rows: the cancel comes while the run is still under way.
        if (record->sleep_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(record->sleep_ms));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The limit applies to each band, not to the whole image. With 4 processors, 5000 x 8000 makes
// 40,000,000 / 4 = 10,000,000 pixels a band and shows the window; one row less makes 9,998,750 and
// does not.
TEST_F(progress_windows_test, window_appears_only_from_the_threshold_of_ten_million_pixels_a_band)
{
    set_processor_count(4);
    const struct
    {
        int32_t width, height;
        bool shown;
    } cases[] = {{5000, 8000, true}, {5000, 7999, false}};
    for (const auto &c : cases)
    {
        run_record record;
        EXPECT_EQ(run_strips_sized(note_window, u"Test", nullptr, nullptr, c.width, c.height, &record, 1, 1.0), 0);
        EXPECT_EQ(record.saw_window.load(), c.shown) << c.height;
        // Every run ends with the window gone and the counts back.
        EXPECT_EQ(own_progress_window(), nullptr);
        EXPECT_EQ(transformation_progress_count, 0);
        EXPECT_EQ(working_flag, 0);
    }
}

// The preference times 8 bands is 7,992,000,000, beyond 32 bits. Wrapped to a signed 32-bit value
// it would be -597,934,592, and even this image of 10,000 pixels would open a window.
TEST_F(progress_windows_test, threshold_holds_for_a_preference_near_the_32_bit_limit)
{
    preferences.progress_threshold = 999000000;
    set_processor_count(8);
    run_record record;
    EXPECT_EQ(run_strips_sized(note_window, u"Test", nullptr, nullptr, 100, 100, &record, 1, 1.0), 0);
    EXPECT_FALSE(record.saw_window);
}

// The time left is the elapsed time scaled by the work remaining over the work done, and the
// seconds shown are one higher than the seconds left over. For 3 of 4 done in 30 s that is 30 * 1
// / 3 = 10, shown as 11. So 59 s reads 00:00:60 without a carry into the minutes, and finished
// work reads 1, not 0.
TEST_F(progress_windows_test, time_left_counts_seconds_from_one_to_sixty)
{
    const struct
    {
        int64_t total, done;
        double elapsed;
        const char16_t *text;
    } cases[] = {
        {2, 1, 3725.0, u"Time left: 01:02:06"},
        {2, 1, 59.0, u"Time left: 00:00:60"},
        {4, 3, 30.0, u"Time left: 00:00:11"},
        {10, 10, 5.0, u"Time left: 00:00:01"},
    };
    for (const auto &c : cases)
    {
        char16_t text[64];
        format_time_left(estimate_time_left(c.total, c.done, c.elapsed), text, 64);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

TEST_F(progress_windows_test, window_draws_rows_done_at_each_tick_and_the_hint_makes_it_taller)
{
    headless_use_virtual_clock(true);
    progress_state with_hint{};
    progress_state without_hint{};
    open_transformation_progress(&without_hint, 100, u"Plain", false);
    open_transformation_progress(&with_hint, 100, u"Saturation", true);
    ASSERT_NE(with_hint.window, nullptr);
    ASSERT_NE(without_hint.window, nullptr);
    // The hint takes one more row of button height with spacing above and below.
    EXPECT_EQ(client_height(with_hint.window) - client_height(without_hint.window),
              font.button_size + 2 * font.spacing);
    EXPECT_EQ(transformation_progress_count, 2);
    // Two windows are open, yet the flag is 1: it tells whether work is going on, not how much.
    EXPECT_EQ(working_flag, 1);
    close_transformation_progress(&without_hint);

    HWND window = with_hint.window;
    pump();
    const int s = font.spacing, b = font.button_size;
    // Mirrors the window's own layout: a width of 20 button sizes, less the spacing on both sides
    // and a 2-pixel edge at each end of the bar. If that layout changes, these sample points have
    // to follow.
    const int bar_left = s + 2, bar_width = 20 * b - 2 * s - 4, bar_y = s + b / 2;
    const int quarter = bar_left + bar_width / 4 + 2, three_quarters = bar_left + 3 * bar_width / 4 + 2;
    EXPECT_EQ(headless_get_pixel(window, quarter, bar_y), 0xFFFFFFu);

    // Workers only raise the row count; the window picks it up at its timer tick. Hence the clock
    // is advanced and messages are pumped before the pixels are read. With 50 of 100 rows the bar
    // ends between the two sample points.
    with_hint.rows_done = 50;
    headless_advance_clock(500);
    pump();
    EXPECT_EQ(headless_get_pixel(window, quarter, bar_y), 0u);
    EXPECT_EQ(headless_get_pixel(window, three_quarters, bar_y), 0xFFFFFFu);

    // Covering and uncovering paints the bar again up to the rows done; above the total it
    // is full.
    with_hint.rows_done = 500;
    headless_advance_clock(500);
    InvalidateRect(window, nullptr, TRUE);
    pump();
    EXPECT_EQ(headless_get_pixel(window, three_quarters, bar_y), 0u);
    // False means that the file was written.
    EXPECT_FALSE(headless_save_png(window, screenshot_path("transformation_progress.png").c_str(), true));

    close_transformation_progress(&with_hint);
    EXPECT_EQ(own_progress_window(), nullptr);
    EXPECT_EQ(transformation_progress_count, 0);
    EXPECT_EQ(working_flag, 0);
}

// Opening without a window still raises the count, so each open needs its close whether or not a
// window came up. A missing title has the same effect as suppression.
TEST_F(progress_windows_test, suppressed_or_untitled_runs_make_no_window_but_count)
{
    preferences.hide_progress_bars = 1;
    batch_running = 1;
    progress_state progress{};
    open_transformation_progress(&progress, 10, u"Hidden", true);
    EXPECT_EQ(progress.window, nullptr);
    EXPECT_EQ(transformation_progress_count, 1);
    close_transformation_progress(&progress);
    batch_running = 0;
    open_transformation_progress(&progress, 10, nullptr, true);
    EXPECT_EQ(progress.window, nullptr);
    close_transformation_progress(&progress);
    EXPECT_EQ(transformation_progress_count, 0);
}

// The preference is a set of bits: 1 hides progress during a batch alone, 2 during a script alone,
// 4 when neither is running, and 3 joins the first two. The last row is the surprising one: with a
// batch and a script at the same time, progress is shown even for 7.
TEST_F(progress_windows_test, suppression_follows_the_preference)
{
    const struct
    {
        int preference, batch, script;
        bool suppressed;
    } cases[] = {
        {0, 1, 1, false}, {1, 1, 0, true}, {1, 0, 1, false}, {2, 0, 1, true}, {2, 1, 0, false},
        {3, 1, 0, true},  {3, 0, 1, true}, {3, 0, 0, false}, {4, 0, 0, true}, {7, 1, 1, false},
    };
    for (const auto &c : cases)
    {
        preferences.hide_progress_bars = c.preference;
        batch_running = c.batch;
        script_replaying = c.script;
        EXPECT_EQ(is_progress_suppressed(), c.suppressed) << c.preference << c.batch << c.script;
    }
    script_replaying = 0;
}

TEST_F(progress_windows_test, ctrl_alt_or_a_worker_that_cannot_start_ends_a_run_with_its_window_closed)
{
    set_processor_count(4);
    // The lowest threshold makes sure that these small runs open a window, so there is something
    // to close when they end early.
    preferences.progress_threshold = 1;
    {
        run_record record;
        record.sleep_ms = 1;
        // The keys are already down when the run starts, and the rows sleep so that the request is
        // noticed before all 400 are done.
        with_key(VK_CONTROL, true);
        with_key(VK_MENU, true);
        EXPECT_EQ(run_strips_sized(note_window, u"Test", nullptr, nullptr, 100, 400, &record, 1, 1.0), 1);
        with_key(VK_MENU, false);
        with_key(VK_CONTROL, false);
        EXPECT_TRUE(record.saw_window);
        EXPECT_LT(record.rows.load(), 400);
    }
    {
        run_record record;
        // The second band's worker cannot start. The run must return the same nonzero result as a
        // cancel and still close its window and lower the counts, which is checked after both
        // cases.
        strip_runner_fail_start_band = 1;
        EXPECT_EQ(run_strips_sized(note_window, u"Test", nullptr, nullptr, 100, 400, &record, 1, 1.0), 1);
        strip_runner_fail_start_band = -1;
    }
    EXPECT_EQ(own_progress_window(), nullptr);
    EXPECT_EQ(transformation_progress_count, 0);
    EXPECT_EQ(working_flag, 0);
}

// Positions are taken relative to the range given at the start: 100 of 0 to 200 fills half the
// bar, between the two sample points. Stopping needs Ctrl and Alt together; Shift with Alt is
// tried first to show that Alt with another key is not enough.
TEST_F(progress_windows_test, popup_moves_by_position_and_stops_on_ctrl_alt_or_the_batch_request)
{
    headless_use_virtual_clock(true);
    HWND popup = begin_progress(0, 200, u"Reading", true);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(busy_count, 1);
    EXPECT_EQ(update_progress(0), 0);
    pump();
    const int s = font.spacing, b = font.button_size;
    const int bar_left = s + 2, bar_width = 20 * b - 2 * s - 4, bar_y = s + b / 2;
    EXPECT_EQ(headless_get_pixel(popup, bar_left + bar_width / 4 + 2, bar_y), 0xFFFFFFu);
    // Lets plenty of virtual time pass between two updates, so the second does not follow directly
    // on the first.
    headless_advance_clock(10000);
    EXPECT_EQ(update_progress(100), 0);
    EXPECT_EQ(headless_get_pixel(popup, bar_left + bar_width / 4 + 2, bar_y), 0u);
    EXPECT_EQ(headless_get_pixel(popup, bar_left + 3 * bar_width / 4 + 2, bar_y), 0xFFFFFFu);

    with_key(VK_SHIFT, true);
    with_key(VK_MENU, true);
    EXPECT_EQ(update_progress(110), 0);
    with_key(VK_SHIFT, false);
    with_key(VK_CONTROL, true);
    EXPECT_NE(update_progress(120), 0);
    with_key(VK_CONTROL, false);
    with_key(VK_MENU, false);
    end_progress();
    EXPECT_EQ(progress_popup, nullptr);
    EXPECT_EQ(busy_count, 0);

    // Hidden during a batch: no popup; the batch's stop request ends the work.
    preferences.hide_progress_bars = 3;
    batch_running = 1;
    // No popup is made, but the work still counts as busy, so end_progress has to be called here
    // as well to bring busy_count back to 0.
    EXPECT_EQ(begin_progress(0, 10, u"Batch", true), nullptr);
    EXPECT_EQ(update_progress(1), 0);
    batch_stop_request = 1;
    EXPECT_EQ(update_progress(2), 1);
    end_progress();
    EXPECT_EQ(busy_count, 0);
}

TEST_F(progress_windows_test, status_popup_nests_and_fits_its_lines)
{
    bool busy_shown = false;
    // A lambda used as a plain function pointer cannot capture, so the local flag is reached
    // through this static pointer.
    static bool *shown;
    shown = &busy_shown;
    show_busy_indicator = [](bool busy) { *shown = busy; };
    show_status(u"Copying program files -- please wait");
    ASSERT_NE(status_window, nullptr);
    EXPECT_TRUE(busy_shown);
    show_status(u"Second");
    char16_t text[100];
    GetWindowTextW(GetWindow(status_window, GW_CHILD), text, 100);
    // The inner call only deepens the nesting; the text of the outer one stays. Two hides are then
    // needed before the window goes and the busy indicator is switched off.
    EXPECT_EQ(std::u16string(text), u"Copying program files -- please wait");
    hide_status();
    EXPECT_NE(status_window, nullptr);
    hide_status();
    EXPECT_EQ(status_window, nullptr);
    EXPECT_FALSE(busy_shown);

    show_status(u"One\r\nTwo\r\nThree");
    ASSERT_NE(status_window, nullptr);
    ui_font status_font{};
    init_ui_font(status_window, &status_font);
    // The first line is covered by the button height and each further line adds one text height,
    // so three lines add two.
    EXPECT_EQ(client_height(status_window), status_font.button_size + 2 * status_font.text_height);
    RECT r;
    GetClientRect(status_window, &r);
    // The width follows the longest line, plus spacing on both sides.
    EXPECT_EQ(r.right, get_text_width(u"Three", status_window, &status_font) + 2 * status_font.spacing);
    delete_gdi_object((HGDIOBJ *)&status_font.font);
    hide_status();
    // The callback writes to a local of this test, so it must not stay installed after the test
    // returns.
    show_busy_indicator = nullptr;
}

// Stands in for the batch window: command 7 is its Stop button and only raises the request flag,
// leaving the running work to notice it.
LRESULT batch_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND && LOWORD(wparam) == 7)
    {
        batch_stop_request = 1;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A run on the interface thread has to let the batch window's messages through, or Stop would not
// work until the run ended. Messages for other windows must stay queued, because handling them
// could start new work in the middle of the run.
TEST_F(progress_windows_test, the_batch_windows_stop_answers_during_a_run_and_nothing_else_does)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = batch_window_proc;
    wc.lpszClassName = u"batch test";
    RegisterClassW(&wc);
    batch_window = CreateWindowExW(0, u"batch test", u"Batch", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(batch_window, nullptr);
    batch_running = 1;
    preferences.hide_progress_bars = 3; // no progress window of its own during a batch
    set_processor_count(4);
    constexpr UINT other_message = WM_APP + 0x70;
    // Both messages are posted before the run, so they are waiting in the queue when it starts.
    // The first must be handled during the run and the second must not.
    PostMessageW(batch_window, WM_COMMAND, 7, 0); // the Stop button's click
    PostMessageW(parent, other_message, 0, 0);
    run_record record;
    record.sleep_ms = 2;
    EXPECT_EQ(run_strips_sized(note_window, u"Test", nullptr, nullptr, 100, 400, &record, 1, 1.0), 1);
    EXPECT_LT(record.rows.load(), 400);
    MSG msg;
    // Looked at without removing it, because the same message is checked again after the second
    // part.
    EXPECT_TRUE(PeekMessageW(&msg, parent, other_message, other_message, PM_NOREMOVE)); // still waiting

    // A long operation of the interface thread serves Stop at each of its steps too.
    batch_stop_request = 0;
    // The flag was cleared just above, so a result of 1 can only come from update_progress
    // handling this newly posted click itself.
    PostMessageW(batch_window, WM_COMMAND, 7, 0);
    EXPECT_EQ(update_progress(1), 1);
    EXPECT_TRUE(PeekMessageW(&msg, parent, other_message, other_message, PM_NOREMOVE));
    batch_stop_request = 0;
    DestroyWindow(batch_window);
    batch_window = nullptr;
}

// Compares three bytes a pixel, row by row through the row pointers, so padding at the end of a
// row plays no part. Two empty buffers count as different; otherwise two bitmaps that failed to
// load would pass as equal.
bool same_rgb_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height || a.type == pixel_type_none)
        return false;
    for (int32_t y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], (size_t)a.width * 3) != 0)
            return false;
    return true;
}

TEST_F(progress_windows_test, the_auto_recalc_button_shows_busy_while_any_count_is_raised)
{
    const char16_t *names[] = {u"Auto Recalc.bmp"};
    const char16_t *tips[] = {u"Auto Recalc"};
    const int side = font.button_size;
    HWND bar = create_image_bar(0, 0, image_bar_toggle, side, 1, 1, names, tips, parent, 1);
    pixel_buffer busy{}, idle{};
    load_ui_bitmap(&busy, u"Busy.bmp", side, side);
    load_ui_bitmap(&idle, u"Auto Recalc.bmp", side, side);
    // If both bitmaps looked the same, the comparisons below could not tell busy from idle.
    ASSERT_FALSE(same_rgb_pixels(busy, idle));
    set_busy_indicator_bar(bar, side);
    // A reference to the bar's own bitmap, so each check sees what the button holds at that
    // moment.
    const pixel_buffer &shown = get_image_bar(bar)->bitmaps[0];
    EXPECT_TRUE(same_rgb_pixels(shown, idle));

    begin_progress(0, 10, u"Reading", false);
    EXPECT_TRUE(same_rgb_pixels(shown, busy));
    show_status(u"Working");
    // The popup ends while the status is still up. The idle bitmap may return only when the last
    // of the overlapping users has finished.
    end_progress();
    EXPECT_TRUE(same_rgb_pixels(shown, busy)); // the status popup still counts
    hide_status();
    EXPECT_TRUE(same_rgb_pixels(shown, idle));

    progress_state progress{};
    open_transformation_progress(&progress, 100, u"Add Level", false);
    EXPECT_TRUE(same_rgb_pixels(shown, busy));
    close_transformation_progress(&progress);
    EXPECT_TRUE(same_rgb_pixels(shown, idle));
    // The bar is unregistered so that later progress calls do not try to draw on it.
    set_busy_indicator_bar(nullptr, 0);
    free_pixel_buffer(&busy);
    free_pixel_buffer(&idle);
}

} // namespace
