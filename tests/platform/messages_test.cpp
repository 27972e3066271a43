/*
 * Runs the message queue through its Win32 calls: posted and sent messages, painting, timers,
 * filters, nested loops, worker threads and the idle question. Most tests create a window and pump
 * once to settle it, then queue something and compare what was logged in test_state(), what a
 * handler recorded or what a peek returned. The handler, where one is used, goes in before the
 * messages it must see are posted. Timer tests use a virtual clock, so they need no real waiting.
 */
#include <atomic>
#include <thread>

#include "platform/win/win_internal.h"
#include "tests/platform/window_fixture.h"

using messages = window_test;

TEST_F(messages, send_runs_at_once_and_posted_messages_wait_for_the_pump_in_order)
{
    HWND w = make_top();
    pump();
    // Empties the log after the settling pump, so that the checks below see only what this test
    // causes.
    test_state().log.clear();
    PostMessageW(w, WM_APP + 1, 0, 0);
    PostMessageW(w, WM_APP + 2, 0, 0);
    // The send returns its answer while both posted messages are still queued, so the next check
    // finds none of them in the log.
    EXPECT_EQ(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_EQ(messages_of(w, WM_APP, WM_APP + 10), std::vector<UINT>{});
    pump();
    EXPECT_EQ(messages_of(w, WM_APP, WM_APP + 10), (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
}

TEST_F(messages, paint_comes_after_posted_messages_and_only_for_invalid_windows)
{
    HWND a = make_top(0, 0, 200, 200);
    HWND b = make_top(300, 0, 200, 200);
    pump();
    test_state().log.clear();
    InvalidateRect(a, nullptr, TRUE);
    PostMessageW(a, WM_APP + 1, 0, 0);
    PostMessageW(b, WM_APP + 2, 0, 0);
    pump();
    std::vector<UINT> order;
    // The log holds the messages of both windows in order of arrival. The result shows that the
    // paint of a, although invalidated first, waits even for the message posted to b.
    for (const logged_message &m : test_state().log)
    {
        if (m.message == WM_PAINT || m.message >= WM_APP)
            order.push_back(m.message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_PAINT}));
    EXPECT_EQ(count_of(a, WM_PAINT), 1);
    EXPECT_EQ(count_of(b, WM_PAINT), 0);
    // Painted once, the window is valid again.
    pump();
    EXPECT_EQ(count_of(a, WM_PAINT), 1);
    // A hidden window is not painted until it is shown.
    ShowWindow(b, SW_HIDE);
    InvalidateRect(b, nullptr, FALSE);
    pump();
    EXPECT_EQ(count_of(b, WM_PAINT), 0);
    // Showing the window must give one paint in all, not one for the invalidation made while
    // hidden and another for the showing.
    ShowWindow(b, SW_SHOWNA);
    pump();
    EXPECT_EQ(count_of(b, WM_PAINT), 1);
}

namespace
{
// Shared between a loop and the handler that ends it: the handler sets both fields from inside a
// dispatched message, and the loop reads them once the dispatch returns.
struct modal_loop
{
    bool ended = false;
    int result = 0;
};

int run_modal_loop(modal_loop &loop)
{
    MSG msg;
    // The flag is tested before the next message is taken. In the other order the ended loop would
    // take one more message that belongs to the loop outside it, or block on an empty queue. A
    // quit message makes GetMessageW return 0 and ends the loop too.
    while (!loop.ended && GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return loop.result;
}
} // namespace

TEST_F(messages, nested_modal_loops_return_their_results_and_the_outer_loop_goes_on)
{
    HWND w = make_top();
    pump();
    modal_loop outer_dialog, inner_dialog;
    std::vector<std::pair<UINT, int>> handled; // message and loop depth
    int depth = 0;
    int outer_result = -1, inner_result = -1;
    test_state().handler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        if (m < WM_APP)
            return false;
        // Recorded before a nested loop starts, with the depth of the loop that dispatched it.
        // WM_APP + 1 is therefore listed first at depth 0, although its handling ends only after
        // the messages of both nested loops.
        handled.push_back({m, depth});
        if (m == WM_APP + 1)
        {
            depth++;
            outer_result = run_modal_loop(outer_dialog);
            depth--;
        }
        else if (m == WM_APP + 5)
        {
            depth++;
            inner_result = run_modal_loop(inner_dialog);
            depth--;
        }
        else if (m == WM_APP + 6)
        {
            inner_dialog.ended = true;
            inner_dialog.result = 7;
        }
        else if (m == WM_APP + 2)
        {
            outer_dialog.ended = true;
            outer_dialog.result = 42;
        }
        return true;
    };
    // The main loop takes +1, which starts the outer dialog's loop. That takes +5, which starts
    // the inner loop. +6 ends the inner loop with 7, +2 then ends the outer one with 42, and +3 is
    // left for the main loop at depth 0.
    for (UINT m : {WM_APP + 1, WM_APP + 5, WM_APP + 6, WM_APP + 2, WM_APP + 3})
        PostMessageW(w, m, 0, 0);
    // A quit is delivered only once the posted messages are gone, so it reaches the main loop last
    // and carries 5 in wParam.
    PostQuitMessage(5);
    MSG msg;
    // GetMessageW can return -1 as well as 0, so the value is kept to show that the loop ended by
    // the quit and not by an error.
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0)
        DispatchMessageW(&msg);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(inner_result, 7);
    EXPECT_EQ(outer_result, 42);
    std::vector<std::pair<UINT, int>> expected{
        {WM_APP + 1, 0}, {WM_APP + 5, 1}, {WM_APP + 6, 2}, {WM_APP + 2, 1}, {WM_APP + 3, 0}};
    EXPECT_EQ(handled, expected);
}

TEST_F(messages, timers_fire_on_the_virtual_clock_once_per_due_time)
{
    headless_use_virtual_clock(true);
    HWND w = make_top();
    pump();
    DWORD start = GetTickCount();
    EXPECT_EQ(SetTimer(w, 300, 1000, nullptr), 300u);
    pump();
    // 999 ms is one short of the period and must give nothing; the single millisecond after it
    // makes the timer due.
    headless_advance_clock(999);
    pump();
    EXPECT_EQ(count_of(w, WM_TIMER), 0);
    headless_advance_clock(1);
    pump();
    EXPECT_EQ(count_of(w, WM_TIMER), 1);
    // A long gap gives one message, not one per missed period.
    headless_advance_clock(3500);
    pump();
    EXPECT_EQ(count_of(w, WM_TIMER), 2);
    // 999 + 1 + 3500 = 4500 ms have passed on the virtual clock.
    EXPECT_EQ(GetTickCount() - start, 4500u);
    // With nothing else to do, a waiting pump jumps to the next timer.
    MSG msg;
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.wParam, 300u);
    // The late tick came at 4500, and the next is due a full period after it, at 5500, not at 5000
    // where the first schedule would have put it.
    EXPECT_EQ(GetTickCount() - start, 5500u);
    EXPECT_TRUE(KillTimer(w, 300));
    headless_advance_clock(5000);
    pump();
    // Still 2: the timer message taken by GetMessageW above was not dispatched, so the window did
    // not see it, and after KillTimer the 5000 ms bring no more.
    EXPECT_EQ(count_of(w, WM_TIMER), 2);
    EXPECT_FALSE(KillTimer(w, 300));
}

namespace
{
int thread_timer_calls = 0;
// A timer procedure has no context parameter, so the count has to live outside the test, which
// sets it back to zero at its start.
void count_thread_timer(HWND, UINT, UINT_PTR, DWORD)
{
    thread_timer_calls++;
}
} // namespace

TEST_F(messages, timer_procedures_and_destroyed_windows_timers)
{
    headless_use_virtual_clock(true);
    thread_timer_calls = 0;
    // Without a window the requested id is ignored and a new one is made, so the returned id has
    // to be kept for KillTimer.
    UINT_PTR id = SetTimer(nullptr, 0, 100, count_thread_timer);
    EXPECT_NE(id, 0u);
    HWND w = make_top();
    SetTimer(w, 1, 100, nullptr);
    headless_advance_clock(100);
    pump();
    EXPECT_EQ(thread_timer_calls, 1);
    EXPECT_EQ(count_of(w, WM_TIMER), 1);
    // Destroying the window ends its timer, while the thread timer belongs to no window and fires
    // a second time below.
    DestroyWindow(w);
    headless_advance_clock(100);
    pump();
    EXPECT_EQ(thread_timer_calls, 2);
    KillTimer(nullptr, id);
    // A forged timer message does not call an arbitrary procedure.
    MSG forged{nullptr, WM_TIMER, id, (LPARAM)count_thread_timer, 0, {}};
    DispatchMessageW(&forged);
    EXPECT_EQ(thread_timer_calls, 2);
}

TEST_F(messages, a_window_filter_takes_that_window_and_its_children_and_leaves_the_rest)
{
    HWND a = make_top(0, 0, 300, 300);
    HWND child = make_child(a, 10, 10, 50, 50);
    HWND b = make_top(400, 0, 300, 300);
    pump();
    PostMessageW(b, WM_APP + 1, 0, 0);
    PostMessageW(child, WM_APP + 2, 0, 0);
    PostMessageW(a, WM_APP + 3, 0, 0);
    MSG msg;
    // PM_NOREMOVE only looks: the same message is taken again by the loop below. The oldest
    // message in the queue is for b, and the filter passes over it.
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, (UINT)(WM_APP + 2));
    std::vector<UINT> taken;
    while (PeekMessageW(&msg, a, 0, 0, PM_REMOVE))
        taken.push_back(msg.message);
    EXPECT_EQ(taken, (std::vector<UINT>{WM_APP + 2, WM_APP + 3}));
    // A range filter too leaves what it does not cover.
    PostMessageW(a, WM_APP + 9, 0, 0);
    // The queue now holds WM_APP + 1 for b and WM_APP + 9 for a, just outside the range on either
    // side.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP + 2, WM_APP + 8, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
    EXPECT_EQ(msg.message, (UINT)(WM_APP + 1));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)(WM_APP + 9));
    // A filtered pump leaves the quit for the main loop.
    PostQuitMessage(0);
    EXPECT_FALSE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    // Unlike GetMessageW, which returns 0 for a quit, PeekMessageW returns true and the caller has
    // to look at the message.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
}

TEST_F(messages, messages_for_a_destroyed_window_are_dropped)
{
    HWND w = make_top();
    // Accepted because the window still exists; destroying it must take the message out of the
    // queue again. Later posts fail, and a send returns 0.
    PostMessageW(w, WM_APP + 1, 0, 0);
    DestroyWindow(w);
    EXPECT_FALSE(PostMessageW(w, WM_APP + 2, 0, 0));
    EXPECT_EQ(SendMessageW(w, WM_APP + 3, 0, 0), 0);
    pump();
    for (const logged_message &m : test_state().log)
        EXPECT_LT(m.message, (UINT)WM_APP);
}

TEST_F(messages, workers_post_and_send_to_the_interface_thread_and_pump_nothing_themselves)
{
    HWND w = make_top();
    pump();
    // Answers with twice wParam, so the 21 sent by the worker must come back as 42.
    test_state().handler = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT *r)
    {
        if (m != WM_APP + 7)
            return false;
        *r = (LRESULT)wp * 2;
        return true;
    };
    std::atomic<LRESULT> sent{0};
    // Starts as TRUE so that the FALSE checked at the end can only come from the worker's own
    // peek, which looks at the worker's queue and not at the interface thread's.
    std::atomic<BOOL> worker_peeked{TRUE};
    std::thread worker(
        [&]
        {
            MSG msg;
            worker_peeked = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
            // Blocks until the interface thread has answered. WM_APP + 8 is posted after the
            // result is stored, so it can serve as the signal to stop pumping.
            sent = SendMessageW(w, WM_APP + 7, 21, 0);
            PostMessageW(w, WM_APP + 8, 0, 0);
        });
    // The send is handled while the interface thread waits in its pump.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&msg);
        if (msg.message == WM_APP + 8)
            break;
    }
    // Joining is possible only after the loop: before it, the worker would wait for its send while
    // this thread waited for the worker.
    worker.join();
    EXPECT_EQ(sent.load(), 42);
    EXPECT_FALSE(worker_peeked.load());
}

TEST_F(messages, async_key_state_is_readable_from_workers_and_sync_state_follows_the_queue)
{
    HWND w = make_top();
    SetFocus(w);
    pump();
    headless_key(VK_CONTROL, true);
    headless_key(VK_MENU, true);
    std::atomic<bool> both{false};
    // The sign bit of the returned short means that the key is down, hence the comparison with
    // zero.
    std::thread worker([&] { both = GetAsyncKeyState(VK_CONTROL) < 0 && GetAsyncKeyState(VK_MENU) < 0; });
    worker.join();
    EXPECT_TRUE(both.load());
    // GetKeyState changes only when the key messages are taken.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    pump();
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    headless_key(VK_MENU, false);
    headless_key(VK_CONTROL, false);
    // The release shows here at once, while GetKeyState follows only after the pump below.
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    pump();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(messages, message_beep_reaches_the_backend)
{
    // Compared with the count before the call, so beeps from earlier tests do not matter.
    int before = headless_beep_count();
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(headless_beep_count(), before + 1);
}

namespace
{

std::vector<unsigned> idle_answers_given;

// Stands in the idle_answer hook and keeps the number passed with each answer, so a test can see
// both when an answer was given and for how many questions.
bool record_idle_answer(unsigned questions)
{
    idle_answers_given.push_back(questions);
    return true;
}

} // namespace

TEST_F(messages, an_idle_question_waits_for_a_short_timer_just_set_but_not_for_repeating_or_slow_ones)
{
    headless_use_virtual_clock(true);
    HWND w = make_top();
    pump();
    idle_answers_given.clear();
    idle_answer = record_idle_answer;
    MSG msg{};
    // A deferred step set a moment ago is work to come: no answer before it fired.
    SetTimer(w, 7, 200, nullptr);
    note_idle_question();
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_TRUE(idle_answers_given.empty());
    // Once fired it repeats, like a caret's blink: the next wait answers.
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(idle_answers_given, std::vector<unsigned>{1});
    KillTimer(w, 7);
    // A poll each second, set again at every tick and so never fired, is not work either; nor
    // is a question already answered asked again.
    SetTimer(w, 8, 1000, nullptr);
    note_idle_question();
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    KillTimer(w, 8);
    // Killing and setting the timer again makes it one that has not fired yet. With no new
    // question noted, the second wait must add nothing to the list.
    SetTimer(w, 8, 1000, nullptr);
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(idle_answers_given, (std::vector<unsigned>{1, 2}));
    KillTimer(w, 8);
    // The hook outlives the test, so it is taken out again before other tests run.
    idle_answer = nullptr;
}
