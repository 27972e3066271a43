// Message queues: sending, posting, pumping, WM_PAINT and WM_TIMER generation, quitting.
#include <algorithm>
#include <chrono>
#include <map>

#include "platform/win/win_internal.h"

namespace
{
// Runs a Win32-style message loop on a platform backend. Queues are made per thread on demand and
// registered by thread id, so other threads can post to them or hand them calls. PeekMessageW and
// GetMessageW pull through take_message, which runs those calls, then tries posted messages, quit,
// input, paint and timers in that order; DispatchMessageW passes the result to the window
// procedure. The queue's lock guards the posted list and the calls with their completion flags,
// while timers, input and the quit flag are used without it. Work added for another thread is
// stored first and followed by wake_queue, because GetMessageW may be asleep in the backend.
struct queue_registry
{
    // Guards the map only; ids are drawn from the atomic counter without it.
    std::mutex lock;
    std::map<DWORD, message_queue *> queues;
    // Starts at 1 because 0 in this_thread_id means that no id has been drawn yet.
    std::atomic<DWORD> next_thread_id{1};
};

queue_registry &registry()
{
    // Allocated once and never deleted: thread_queue_holder destructors use it at thread end,
    // which can come after static objects are destroyed.
    static queue_registry *r = new queue_registry;
    return *r;
}

struct thread_queue_holder
{
    message_queue *queue = nullptr;
    ~thread_queue_holder()
    {
        if (!queue)
            return;
        queue_registry &r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        // The entry goes even when the queue itself is kept, so PostThreadMessageW to an ended
        // thread returns FALSE.
        r.queues.erase(queue->thread_id);
        // The interface thread's queue may still be reached by other threads at exit, and
        // windows of an ending thread would keep a pointer to theirs: those stay.
        if (queue->window_count == 0 && !(globals().ui_thread_set && globals().ui_thread == queue->thread))
            delete queue;
    }
};

thread_local thread_queue_holder this_thread_queue;
thread_local DWORD this_thread_id = 0;
} // namespace

// Ids are handed out in the order threads first ask, 1, 2, 3 and so on, and are not the system's
// own thread ids.
DWORD GetCurrentThreadId()
{
    if (!this_thread_id)
        this_thread_id = registry().next_thread_id++;
    return this_thread_id;
}

// Creates and registers the queue on a thread's first call; later calls return the thread-local
// pointer without locking.
message_queue *get_thread_queue()
{
    if (!this_thread_queue.queue)
    {
        message_queue *q = new message_queue;
        q->thread = std::this_thread::get_id();
        q->thread_id = GetCurrentThreadId();
        queue_registry &r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.queues[q->thread_id] = q;
        this_thread_queue.queue = q;
    }
    return this_thread_queue.queue;
}

namespace
{

// The queue of this thread for a pump: none on a worker that never had one, so that pumps
// called from workers cost nothing and leave nothing behind.
message_queue *get_pump_queue()
{
    if (this_thread_queue.queue)
        return this_thread_queue.queue;
    return is_ui_thread() ? get_thread_queue() : nullptr;
}

} // namespace

message_queue *find_queue_of_thread(DWORD thread_id)
{
    queue_registry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.queues.find(thread_id);
    return it == r.queues.end() ? nullptr : it->second;
}

uint64_t now_ms()
{
    return get_platform_backend()->now_ms();
}

// Keeps the low 32 bits, so it wraps after about 49.7 days: 4294967297 ms comes back as 1. Timers
// use the 64-bit now_ms instead.
DWORD GetTickCount()
{
    return (DWORD)now_ms();
}

ULONGLONG GetTickCount64()
{
    return now_ms();
}

void Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace
{

// The queue argument is unused because the backend's wake takes no target; a loop that is roused
// has to look at its own queue again.
void wake_queue(message_queue *)
{
    if (get_platform_backend()->wake)
        get_platform_backend()->wake();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sending

LRESULT send_message(window_record *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Runs on the calling thread; SendMessageW and DispatchMessageW check that this is the
    // window's thread before they come here.
    WNDPROC proc = w->proc;
    if (!proc)
        return DefWindowProcW(w, message, wparam, lparam);
    return proc(w, message, wparam, lparam);
}

namespace
{

// Runs fn on the queue's thread and waits for it; false when the thread is gone.
bool call_on_queue_thread(message_queue *q, std::function<LRESULT()> fn, LRESULT *result)
{
    // The record lives in this stack frame and the queue holds only its address, so this function
    // must not return before done is set.
    incoming_call call;
    call.run = std::move(fn);
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->calls.push_back(&call);
    }
    wake_queue(q);
    std::unique_lock<std::mutex> hold(q->lock);
    // call_done is shared by all senders waiting on this queue, so a wake-up may belong to another
    // call; the predicate sorts that out and also catches a call that finished before the wait
    // began.
    q->call_done.wait(hold, [&] { return call.done; });
    *result = call.result;
    return true;
}

// Runs the calls that other threads are waiting for.
void run_incoming_calls(message_queue *q)
{
    while (true)
    {
        incoming_call *call;
        {
            std::lock_guard<std::mutex> hold(q->lock);
            if (q->calls.empty())
                return;
            call = q->calls.front();
            // Taken off the list before it runs, so a pump nested inside the call does not run it
            // a second time.
            q->calls.pop_front();
        }
        // Runs without the queue's lock: the procedure may post to this same queue, and the mutex
        // is not recursive.
        LRESULT r = call->run();
        // Nobody waits for a detached call, so the record made by post_call_to_queue is freed
        // here.
        if (call->detached)
        {
            delete call;
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(q->lock);
            call->result = r;
            call->done = true;
        }
        // Once done is set, the sender may return and its record vanish, so from here on only the
        // queue is touched, not the call.
        q->call_done.notify_all();
    }
}

} // namespace

// Remote requests come in on the listener thread; this hands one to the user-interface
// thread without waiting for it.
void post_call_to_queue(message_queue *q, std::function<void()> fn)
{
    // On the heap because the caller does not wait; ownership passes to the queue, and
    // run_incoming_calls deletes it.
    incoming_call *call = new incoming_call;
    call->detached = true;
    call->run = [fn = std::move(fn)]() -> LRESULT
    {
        fn();
        return 0;
    };
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->calls.push_back(call);
    }
    wake_queue(q);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    window_record *w = get_window(hwnd);
    if (!w)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->remote)
    {
        bool failed = false;
        return remote_call(w, remote_send, message, wparam, lparam, &failed);
    }
    message_queue *q = w->queue;
    // A direct call is required on the window's own thread: a queued one would wait for a pump
    // that this very thread is keeping from running.
    if (q->thread == std::this_thread::get_id())
        return send_message(w, message, wparam, lparam);
    LRESULT result = 0;
    // Blocks with no time limit until the other thread pumps and reaches run_incoming_calls.
    call_on_queue_thread(
        q,
        [hwnd, message, wparam, lparam]() -> LRESULT
        {
            // Looked up again on the target thread, since the window may have been destroyed while
            // the call was queued; the sender then gets 0.
            window_record *target = get_window(hwnd);
            return target ? send_message(target, message, wparam, lparam) : 0;
        },
        &result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Posting

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    message_queue *q;
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    // Without a window the message goes to the calling thread's own queue, which is created if
    // needed.
    if (!hwnd)
        q = get_thread_queue();
    else
    {
        window_globals &g = globals();
        // Held from the liveness check through the push, so the window is looked up and its queue
        // used under one hold of the global lock.
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        if (!g.live.count(hwnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        window_record *w = hwnd;
        if (w->remote)
        {
            bool failed = false;
            remote_call(w, remote_post, message, wparam, lparam, &failed);
            return !failed;
        }
        q = w->queue;
        std::lock_guard<std::mutex> hold_queue(q->lock);
        q->posted.push_back(msg);
    }
    if (!hwnd)
    {
        std::lock_guard<std::mutex> hold_queue(q->lock);
        q->posted.push_back(msg);
    }
    wake_queue(q);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam)
{
    message_queue *q = find_queue_of_thread(thread_id);
    // A thread has a queue only once something on it has called get_thread_queue; until then
    // posting to it fails.
    if (!q)
        return FALSE;
    {
        std::lock_guard<std::mutex> hold(q->lock);
        // hwnd stays null, so a pump filtered to one window skips this message, while a filter of
        // 0 or -1 takes it.
        MSG msg{};
        msg.message = message;
        msg.wParam = wparam;
        msg.lParam = lparam;
        q->posted.push_back(msg);
    }
    wake_queue(q);
    return TRUE;
}

void PostQuitMessage(int exit_code)
{
    message_queue *q = get_thread_queue();
    // Quit is a flag, not a posted message, so take_message can hold it back behind posted ones.
    // Two calls before it is taken give one WM_QUIT with the later exit code.
    q->quit_posted = true;
    q->quit_code = exit_code;
}

void drop_window_input(HWND hwnd)
{
    message_queue *q = get_thread_queue();
    for (input_event &e : q->input)
    {
        // The event stays in its place; only its routing is undone, so take_message sends it
        // through route_input again.
        if (e.routed && e.routed_msg.hwnd == hwnd)
            e.routed = false; // routed again when taken
    }
}

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc)
{
    if (hwnd && !is_live_window(hwnd))
        return 0;
    window_record *w = hwnd;
    if (w && w->remote)
        return 0;
    message_queue *q = w ? w->queue : get_thread_queue();
    // The timer list has no lock, so a timer can be set only from the thread that owns the queue.
    if (q->thread != std::this_thread::get_id())
        return 0;
    // An interval of 0 or 5 becomes 10 ms.
    elapse_ms = std::clamp<UINT>(elapse_ms, 10, 0x7FFFFFFF);
    if (!hwnd)
    {
        // A thread timer gets a fresh id unless it names one of its own.
        bool known = false;
        for (timer_record &t : q->timers)
            known |= !t.hwnd && t.id == id;
        // An unknown id is discarded, so the caller needs the returned value to kill or reset a
        // thread timer.
        if (!known)
            id = q->next_timer_id++;
    }
    uint64_t due = now_ms() + elapse_ms;
    for (timer_record &t : q->timers)
    {
        if (t.hwnd == hwnd && t.id == id)
        {
            // Resetting leaves created and fired alone, so a timer set again and again still ages
            // for offer_idle_answer.
            t.elapse = elapse_ms;
            t.due = due;
            t.proc = proc;
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q->timers.push_back(timer_record{hwnd, id, elapse_ms, due, proc, false, now_ms()});
    // 0 means failure, so a window timer with id 0 reports 1; the record keeps id 0, and KillTimer
    // matches against that.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    window_record *w = get_window(hwnd);
    message_queue *q = w ? w->queue : get_thread_queue();
    if (hwnd && !w)
        return FALSE;
    auto &timers = q->timers;
    auto it =
        std::find_if(timers.begin(), timers.end(), [&](const timer_record &t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end())
        return FALSE;
    // WM_TIMER is generated while pumping and never queued, so no stale message is left behind to
    // remove.
    timers.erase(it);
    return TRUE;
}

void remove_timers_of_window(HWND hwnd)
{
    // Must run while the handle still resolves; after that the window's queue cannot be reached
    // and nothing is removed.
    window_record *w = get_window(hwnd);
    if (!w)
        return;
    auto &timers = w->queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const timer_record &t) { return t.hwnd == hwnd; }),
                 timers.end());
}

// ---------------------------------------------------------------------------------------------
// Pumping

namespace
{

bool in_range(UINT message, UINT min, UINT max)
{
    // 0 and 0 mean no filter; 15 and 15 let only WM_PAINT through.
    if (min == 0 && max == 0)
        return true;
    return message >= min && message <= max;
}

bool matches_window(HWND filter, HWND hwnd)
{
    if (!filter)
        return true;
    // A filter of -1 selects messages that belong to no window.
    if (filter == (HWND)(intptr_t)-1)
        return hwnd == nullptr;
    if (!hwnd)
        return false;
    if (hwnd == filter)
        return true;
    return IsChild(filter, hwnd) != FALSE;
}

window_record *find_window_to_paint(window_record *w, HWND filter)
{
    // A hidden, minimized or dying window cuts off its whole subtree.
    if (!(w->style & WS_VISIBLE) || w->minimized || w->destroying)
        return nullptr;
    if ((!region_is_empty(w->invalid) || w->frame_pending) && matches_window(filter, w))
        return w;
    // Children are searched even when the parent fails the filter, so a pump filtered to a child
    // still finds it. A parent that needs paint comes before its children.
    for (window_record *c : w->children)
    {
        window_record *found = find_window_to_paint(c, filter);
        if (found)
            return found;
    }
    return nullptr;
}

} // namespace

void draw_pending_frames(window_record *w);

namespace
{

// Fills msg with the next message that passes the filter; removes it when asked.
bool take_message(message_queue *q, MSG *msg, HWND filter, UINT min, UINT max, bool remove)
{
    // Senders blocked in call_on_queue_thread are served here, even by a peek that removes
    // nothing.
    run_incoming_calls(q);
    uint64_t now = now_ms();
    // Posted messages.
    {
        std::lock_guard<std::mutex> hold(q->lock);
        // Messages that fail the filter keep their place; the first match wins.
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it)
        {
            if (!in_range(it->message, min, max) || !matches_window(filter, it->hwnd))
                continue;
            *msg = *it;
            // Stamped with the time of taking, not of posting.
            msg->time = (DWORD)now;
            if (remove)
                q->posted.erase(it);
            q->message_time = msg->time;
            return true;
        }
    }
    // Quit, once nothing is posted.
    if (q->quit_posted && in_range(WM_QUIT, min, max) && (!filter || filter == (HWND)(intptr_t)-1))
    {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = (WPARAM)q->quit_code;
        msg->time = (DWORD)now;
        // Until a removing pump takes it, each matching peek sees the quit again.
        if (remove)
            q->quit_posted = false;
        return true;
    }
    // Input, routed to its window as it reaches the head of the queue.
    while (!q->input.empty())
    {
        input_event &e = q->input.front();
        if (!e.routed && !route_input(q, e))
        {
            q->input.pop_front();
            // Input taken on the way (a scroll bar being dragged) may have posted messages.
            bool posted;
            {
                std::lock_guard<std::mutex> hold(q->lock);
                posted = !q->posted.empty();
            }
            // Starting over puts those posted messages ahead of the remaining input.
            if (posted)
                return take_message(q, msg, filter, min, max, remove);
            continue;
        }
        if (!is_live_window(e.routed_msg.hwnd))
        {
            // The target died after routing, so the event is routed afresh on the next turn of the
            // loop.
            e.routed = false;
            continue;
        }
        // Input is not taken out of order: a head that fails the filter hides what is behind it,
        // and the search moves on to paint and timers.
        if (!in_range(e.routed_msg.message, min, max) || !matches_window(filter, e.routed_msg.hwnd))
            break;
        *msg = e.routed_msg;
        q->message_time = msg->time;
        if (remove)
        {
            q->input.pop_front();
            // Key state follows removed messages only, so peeking leaves it unchanged. It reads
            // the copy in msg because e died with pop_front.
            update_key_state_from_message(q, *msg);
        }
        return true;
    }
    // Paint, for invalid windows only, when nothing else waits.
    if (in_range(WM_PAINT, min, max))
    {
        // Nothing is removed for paint: the message is made anew as long as the window's invalid
        // region is not empty, and timers wait behind it.
        for (window_record *t : globals().top_levels)
        {
            if (t->queue != q)
                continue;
            window_record *w = find_window_to_paint(t, filter);
            if (!w)
                continue;
            if (region_is_empty(w->invalid))
            {
                // Only the frame needs drawing: the layer does it without the program.
                draw_pending_frames(w);
                // draw_pending_frames has to clear frame_pending, or the restart would find the
                // same window again.
                return take_message(q, msg, filter, min, max, remove);
            }
            *msg = MSG{};
            msg->hwnd = w;
            msg->message = WM_PAINT;
            msg->time = (DWORD)now;
            return true;
        }
    }
    // Timers that are due, earliest first.
    if (in_range(WM_TIMER, min, max))
    {
        timer_record *best = nullptr;
        for (timer_record &t : q->timers)
        {
            // On equal due times the timer earlier in the list wins.
            if (t.due <= now && matches_window(filter, t.hwnd) && (!best || t.due < best->due))
                best = &t;
        }
        if (best)
        {
            *msg = MSG{};
            msg->hwnd = best->hwnd;
            msg->message = WM_TIMER;
            msg->wParam = best->id;
            msg->lParam = (LPARAM)best->proc;
            msg->time = (DWORD)now;
            if (remove)
            {
                // Counted from now, so missed periods are not made up: a 100 ms timer due at 1000
                // and taken at 1350 is next due at 1450.
                best->due = now + best->elapse;
                best->fired = true;
            }
            return true;
        }
    }
    return false;
}

uint64_t time_to_next_timer(message_queue *q)
{
    uint64_t now = now_ms();
    uint64_t best = UINT64_MAX;
    // An overdue timer gives 0 and no timers give UINT64_MAX. At 1000, timers due at 1200 and 1050
    // give 50.
    for (const timer_record &t : q->timers)
        best = std::min(best, t.due > now ? t.due - now : 0);
    return best;
}

// A question is open while the two counts differ; a successful answer settles all those asked so
// far at once.
unsigned idle_questions = 0, idle_answered = 0;

// Before the interface thread waits with nothing to take: a short timer set a moment ago that
// has not fired yet (a delayed redraw, a deferred step) is work still to come; a repeating one,
// a slow poll (the frame's each second) or one set again and again that never comes due is not.
// True while a question is left unanswered.
bool offer_idle_answer(message_queue *q)
{
    if (!idle_answer || idle_questions == idle_answered || !is_ui_thread())
        return false;
    const uint64_t now = now_ms();
    // A 200 ms timer created at 5000 holds the answer back at 5010. If it is reset forever without
    // firing, it stops doing so at 7000.
    for (const timer_record &t : q->timers)
        if (!t.fired && t.elapse < 1000 && t.due <= now + 1000 && now - t.created < 2000)
            return true;
    if (idle_answer(idle_questions))
        idle_answered = idle_questions;
    return idle_questions != idle_answered;
}

bool pump_allowed(message_queue *q)
{
    // A worker whose queue has no windows is refused: PeekMessageW returns FALSE and GetMessageW
    // returns -1.
    return q && (q->window_count > 0 || is_ui_thread());
}

} // namespace

BOOL PeekMessageW(MSG *msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove)
{
    message_queue *q = get_pump_queue();
    if (!msg || !pump_allowed(q))
        return FALSE;
    if (get_platform_backend()->poll && is_ui_thread())
        get_platform_backend()->poll();
    return take_message(q, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG *msg, HWND hwnd, UINT filter_min, UINT filter_max)
{
    message_queue *q = get_pump_queue();
    if (!msg || !pump_allowed(q))
        return -1;
    if (hwnd && hwnd != (HWND)(intptr_t)-1 && !is_live_window(hwnd))
        return -1;
    while (!take_message(q, msg, hwnd, filter_min, filter_max, true))
    {
        // Checked again on each turn because calls run inside take_message can destroy the window,
        // and the loop would then wait for messages that cannot come.
        if (hwnd && hwnd != (HWND)(intptr_t)-1 && !is_live_window(hwnd))
            return -1;
        // While a question waits, the loop looks again soon: what it waits for (a window the
        // window manager maps) need not wake it.
        const bool asked = offer_idle_answer(q);
        // With a question open and the next timer 400 ms away, the wait is 50 ms; with none open
        // it is the full 400.
        get_platform_backend()->wait(asked ? std::min<uint64_t>(time_to_next_timer(q), 50) : time_to_next_timer(q));
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Optional hook: while it is null, offer_idle_answer does nothing. It receives the question count
// and returns true once it has answered.
bool (*idle_answer)(unsigned questions) = nullptr;

void note_idle_question()
{
    idle_questions++;
}

BOOL WaitMessage()
{
    message_queue *q = get_pump_queue();
    if (!pump_allowed(q))
        return FALSE;
    MSG msg;
    // Only peeks, so the message stays for the next pump. TRUE after a wait does not promise that
    // a message has arrived.
    if (!take_message(q, &msg, nullptr, 0, 0, false))
        get_platform_backend()->wait(time_to_next_timer(q));
    return TRUE;
}

DWORD GetMessageTime()
{
    // Set by posted and input messages, even when only peeked at; paint, timer and quit messages
    // leave it as it was.
    return get_thread_queue()->message_time;
}

LRESULT DispatchMessageW(const MSG *msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam)
    {
        // Only a procedure that a timer of this thread was set with is called.
        message_queue *q = get_thread_queue();
        // If the timer was killed or given another procedure after the message was taken, nothing
        // matches and nothing is called.
        for (const timer_record &t : q->timers)
        {
            if (t.hwnd == msg->hwnd && t.id == msg->wParam && (LPARAM)t.proc == msg->lParam)
            {
                t.proc(msg->hwnd, WM_TIMER, msg->wParam, (DWORD)now_ms());
                // Leaves the loop at once, since the procedure may set or kill timers and so
                // invalidate the list being walked.
                return 0;
            }
        }
        return 0;
    }
    window_record *w = get_window(msg->hwnd);
    // Messages for dead or remote windows, or for windows of another thread, are dropped with 0.
    if (!w || w->remote || w->queue->thread != std::this_thread::get_id())
        return 0;
    if (msg->message == WM_PAINT)
    {
        LRESULT r = send_message(w, WM_PAINT, 0, 0);
        return r;
    }
    return send_message(w, msg->message, msg->wParam, msg->lParam);
}
