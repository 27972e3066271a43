// The strip runner against the window layer: the keyboard snapshot and the progress window's
// messages.
#include "image/strip_runner.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace
{

// Written by the window procedure without a lock and read after the run; a band on another thread
// polls the atomic handled_count instead.
std::vector<HWND> handled;
std::atomic<int> handled_count{0};

LRESULT count_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Counts the test's own message alone, as creating a window sends others through here.
    if (message == WM_APP + 7)
    {
        handled.push_back(hwnd);
        handled_count++;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct strip_runner_window_test : testing::Test
{
    // SetUp leaves the hooks as they are, so the tests run with those already installed; this copy
    // undoes what a test replaces.
    strip_runner_hooks saved = strip_hooks;
    void SetUp() override
    {
        headless_reset();
        handled.clear();
        handled_count = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = count_window_proc;
        wc.lpszClassName = u"strip test window";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override
    {
        strip_hooks = saved;
        headless_reset();
    }
};

// Set by the test before the run, since the open hook has no argument to pass a window in.
HWND progress_window;

void open_test_window(progress_state *progress, int32_t, const char16_t *, bool)
{
    progress->window = progress_window;
}

// Without a window nothing would raise handled_count, so the wait is skipped then.
uint8_t wait_a_little(progress_state *progress, int32_t first, int32_t last, void *)
{
    // With a window, the band lasts until the waiting thread has served it.
    if (progress->window)
        wait_until([] { return handled_count > 0; });
    for (int32_t y = first; y <= last; y++)
    {
        // Time for the waiting thread to read the keyboard between rows.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

TEST_F(strip_runner_window_test, the_wait_dispatches_only_the_progress_window_messages)
{
    progress_window =
        CreateWindowExW(0, u"strip test window", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND other =
        CreateWindowExW(0, u"strip test window", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(progress_window && other);
    // Posted first, so a wait that took messages for the whole thread would meet this one before
    // the progress window's.
    PostMessageW(other, WM_APP + 7, 0, 0);
    PostMessageW(progress_window, WM_APP + 7, 0, 0);
    strip_hooks.open_progress = open_test_window;
    EXPECT_EQ(run_rows(2, wait_a_little, u"Title", 1, 4, 4, true, true, true, nullptr), 0);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], progress_window);
    MSG msg;
    // Still in the queue: the run neither dispatched nor dropped it.
    EXPECT_TRUE(PeekMessageW(&msg, other, 0, 0, PM_REMOVE));
}

TEST_F(strip_runner_window_test, ctrl_alt_from_the_keyboard_cancels_the_run)
{
    // One key alone must not cancel. The last run, with both released, shows that a cancel does
    // not carry over to the next run.
    headless_key(VK_CONTROL, true);
    EXPECT_EQ(run_rows(2, wait_a_little, nullptr, 1, 4, 4, true, false, false, nullptr), 0);
    headless_key(VK_MENU, true);
    EXPECT_EQ(run_rows(2, wait_a_little, nullptr, 1, 4, 4, true, false, false, nullptr), 1);
    headless_key(VK_CONTROL, false);
    headless_key(VK_MENU, false);
    EXPECT_EQ(run_rows(2, wait_a_little, nullptr, 1, 4, 4, true, false, false, nullptr), 0);
}

} // namespace
