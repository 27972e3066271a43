// Keyboard and mouse: key state, routing of raw input to windows, focus, capture, double
// clicks, character translation, accelerators.
#include <algorithm>
#include <cstdlib>

#include "platform/win/win_internal.h"

// ---------------------------------------------------------------------------------------------
// Key state

namespace
{
// The asynchronous state: read from any thread, written by the backend.
std::atomic<uint8_t> async_keys[256];
} // namespace

// The sided key is stored first and the generic one is then worked out from both sides, so letting
// go of the left Shift while the right is held keeps VK_SHIFT down. A generic code passed in
// directly is stored as given and leaves the sided keys alone.
void set_async_key(int vk, bool down)
{
    if (vk < 0 || vk > 255)
        return;
    async_keys[vk].store(down ? 0x80 : 0, std::memory_order_relaxed);
    // The generic modifier keys follow their left and right keys.
    auto pair = [](int generic, int left, int right)
    {
        // With left 0 and right 0x80 the OR gives 0x80, so the generic key stays down; it goes up
        // only when both sides read 0.
        bool d =
            (async_keys[left].load(std::memory_order_relaxed) | async_keys[right].load(std::memory_order_relaxed)) &
            0x80;
        async_keys[generic].store(d ? 0x80 : 0, std::memory_order_relaxed);
    };
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    else if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    else if (vk == VK_LMENU || vk == VK_RMENU)
        pair(VK_MENU, VK_LMENU, VK_RMENU);
}

// The range test has to come first: it guards the array index, and a code outside 0 to 255 simply
// counts as up.
bool get_async_key_down(int vk)
{
    return vk >= 0 && vk < 256 && (async_keys[vk].load(std::memory_order_relaxed) & 0x80);
}

// Only the held bit is reported. The low bit, which Windows uses for a press since the last call,
// stays 0 here.
SHORT GetAsyncKeyState(int virtual_key)
{
    return get_async_key_down(virtual_key) ? (SHORT)0x8000 : 0;
}

SHORT GetKeyState(int virtual_key)
{
    if (virtual_key < 0 || virtual_key > 255)
        return 0;
    // A worker without a queue has no key messages, so nothing is down for it.
    if (!is_ui_thread() && !find_queue_of_thread(GetCurrentThreadId()))
        return 0;
    // This state belongs to the queue and moves with its messages, so it can differ from what
    // GetAsyncKeyState reports at the same moment.
    BYTE s = get_thread_queue()->key_state[virtual_key];
    // The held bit is spread over the high byte so that the SHORT is negative and both a sign test
    // and a test of 0x8000 work. A stored 0x81, held and toggled, becomes 0xFF81.
    return (SHORT)(((s & 0x80) ? 0xFF80 : 0) | (s & 1));
}

BOOL GetKeyboardState(BYTE *state)
{
    if (!state)
        return FALSE;
    // The caller's buffer must have room for 256 bytes. They are handed out in the stored form:
    // 0x80 for held, 1 for toggled.
    std::copy(get_thread_queue()->key_state, get_thread_queue()->key_state + 256, state);
    return TRUE;
}

// Clears the shared asynchronous state and the calling thread's queue, toggle bits included, so
// Caps Lock reads as off afterwards. The queues of other threads keep their state.
void reset_key_state()
{
    for (auto &k : async_keys)
        k.store(0, std::memory_order_relaxed);
    message_queue *q = get_thread_queue();
    std::fill(q->key_state, q->key_state + 256, 0);
}

namespace
{

// Bit 0x80 is held and bit 1 is the toggle, which flips only on the change from up to down. From
// 0, a press gives 0x81, a repeat leaves 0x81, the release gives 1, and the next press gives 0x80.
void set_sync_key(message_queue *q, int vk, bool down)
{
    // The mask keeps the index inside the 256 entries whatever code arrives.
    BYTE &s = q->key_state[vk & 255];
    if (down && !(s & 0x80))
        s ^= 1; // toggles on each press
    s = (BYTE)((s & 1) | (down ? 0x80 : 0));
}

} // namespace

// A modifier released while another program (a native dialog) had the keyboard never reaches
// our queue: the modifiers follow the state the backend saw with each key and at each focus
// change, so that no Ctrl stays held for good.
void sync_modifier_key_state(message_queue *q, WPARAM mods)
{
    struct modifier
    {
        int generic, left, right;
        WPARAM bit;
    };
    static const modifier modifiers[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, MK_SHIFT},
                                         {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, MK_CONTROL},
                                         {VK_MENU, VK_LMENU, VK_RMENU, INPUT_ALT_HELD}};
    // Only the generic key is compared with the wanted state, and where they agree nothing is
    // touched, so the sided keys set by real key messages survive.
    for (const modifier &m : modifiers)
    {
        const bool down = (mods & m.bit) != 0;
        if (down == ((q->key_state[m.generic] & 0x80) != 0))
            continue;
        set_sync_key(q, m.generic, down);
        // The flags do not tell left from right. A release therefore clears both sides, while a
        // press marks the generic key alone.
        if (!down)
        {
            set_sync_key(q, m.left, false);
            set_sync_key(q, m.right, false);
        }
    }
}

// Takes the modifiers from the asynchronous state as it is now, whereas route_key passes the flags
// that were stored with its event. Alt needs INPUT_ALT_HELD because the MK_ flags have none for
// it.
void sync_modifier_key_state()
{
    WPARAM mods = 0;
    if (get_async_key_down(VK_SHIFT))
        mods |= MK_SHIFT;
    if (get_async_key_down(VK_CONTROL))
        mods |= MK_CONTROL;
    if (get_async_key_down(VK_MENU))
        mods |= INPUT_ALT_HELD;
    sync_modifier_key_state(get_thread_queue(), mods);
}

// Moves the queue's key state forward by one message. This is what GetKeyState, TranslateMessage
// and TranslateAcceleratorW later read, so they see the keys as of this message and not as of the
// latest hardware event.
void update_key_state_from_message(message_queue *q, const MSG &msg)
{
    switch (msg.message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        int vk = (int)(msg.wParam & 0xFF);
        // wParam carries the generic code, such as VK_SHIFT. The sided code is applied separately
        // below, so both entries change together.
        set_sync_key(q, vk, down);
        // The raw key (left or right) arrives in the high bits of lparam's spare byte.
        int side = (int)((msg.lParam >> 32) & 0xFF);
        // Zero means route_key stored no sided code, because the key has no left and right form.
        if (side)
            set_sync_key(q, side, down);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: set_sync_key(q, VK_LBUTTON, true); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: set_sync_key(q, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN: set_sync_key(q, VK_RBUTTON, true); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: set_sync_key(q, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: set_sync_key(q, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set_sync_key(q, VK_MBUTTON, false); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Focus and capture

HWND SetFocus(HWND hwnd)
{
    window_globals &g = globals();
    HWND old = g.focus;
    // A focus window that has died since is forgotten here, so that no message goes to it and it
    // is not returned as the previous focus.
    if (old && !is_live_window(old))
        old = g.focus = nullptr;
    if (!hwnd)
    {
        // The focus is cleared before the message goes out, so a WM_KILLFOCUS handler that calls
        // GetFocus already gets null.
        g.focus = nullptr;
        if (old)
            send_message(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    window_record *w = get_window(hwnd);
    // The focus can only go to a live local window of the calling thread; anything else leaves the
    // focus as it is and returns null.
    if (!w || w->remote || w->destroying || w->queue->thread != std::this_thread::get_id())
        return nullptr;
    window_record *top = get_top_level(w);
    if (g.active != top && is_effectively_visible(top))
    {
        // Activation can run window procedures, which may destroy w or move the focus. Hence the
        // check for life and the fresh read of the old focus after it.
        activate_window(top, WA_ACTIVE);
        if (!is_live_window(w))
            return nullptr;
        old = g.focus;
    }
    if (old == w)
        return old;
    // The new focus is recorded before either message is sent, so handlers see the final state and
    // may move the focus on themselves.
    g.focus = w;
    if (old && is_live_window(old))
        send_message(old, WM_KILLFOCUS, (WPARAM)w, 0);
    // If the WM_KILLFOCUS handler destroyed w or gave the focus to another window, w must not be
    // told that it has it.
    if (is_live_window(w) && g.focus == w)
        send_message(w, WM_SETFOCUS, (WPARAM)(old && is_live_window(old) ? old : nullptr), 0);
    return old;
}

// A dead focus window reads as null, but the global is left for SetFocus to tidy up.
HWND GetFocus()
{
    window_globals &g = globals();
    return is_live_window(g.focus) ? g.focus : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    window_globals &g = globals();
    window_record *w = get_window(hwnd);
    HWND old = is_live_window(g.capture) ? g.capture : nullptr;
    // An invalid or remote window changes nothing: the present holder keeps the capture and is
    // returned. Passing null does not release it; that is the job of ReleaseCapture.
    if (!w || w->remote)
        return old;
    // The capture is recorded before the backend and the old holder hear of it, so a
    // WM_CAPTURECHANGED handler that calls GetCapture gets the new window.
    g.capture = w;
    if (get_platform_backend()->capture_changed)
        get_platform_backend()->capture_changed(w);
    if (old && old != w)
        send_message(old, WM_CAPTURECHANGED, 0, (LPARAM)w);
    return old;
}

BOOL ReleaseCapture()
{
    window_globals &g = globals();
    HWND old = g.capture;
    // Cleared before the notifications. A handler that calls ReleaseCapture again finds no holder
    // and sends nothing more, which keeps this from recursing.
    g.capture = nullptr;
    if (old && get_platform_backend()->capture_changed)
        get_platform_backend()->capture_changed(nullptr);
    if (old && is_live_window(old))
        send_message(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    window_globals &g = globals();
    return is_live_window(g.capture) ? g.capture : nullptr;
}

// Only the leave request is supported, and a single window is tracked at a time: a new request
// replaces the last one. note_mouse_over uses the request up when it posts the leave, so a window
// has to ask again after each WM_MOUSELEAVE.
BOOL TrackMouseEvent(TRACKMOUSEEVENT *track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT) || !(track->dwFlags & TME_LEAVE) ||
        !is_live_window(track->hwndTrack))
        return FALSE;
    window_globals &g = globals();
    if (track->dwFlags & TME_CANCEL)
    {
        if (g.leave_tracked == track->hwndTrack)
            g.leave_tracked = nullptr;
        return TRUE;
    }
    // When the pointer is not over the window there will be no later leave to notice, so the
    // message is posted at once.
    if (g.last_mouse_window != track->hwndTrack)
        PostMessageW(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    else
        g.leave_tracked = track->hwndTrack;
    return TRUE;
}

// In milliseconds; route_mouse compares it with the difference between the times of two presses.
UINT GetDoubleClickTime()
{
    return 500;
}

// ---------------------------------------------------------------------------------------------
// Routing

namespace
{

// Reads the asynchronous state and not the queue's, because post_input wants the keys as they are
// when the event arrives, ahead of messages still waiting.
WPARAM current_mouse_keys()
{
    WPARAM f = 0;
    if (get_async_key_down(VK_LBUTTON))
        f |= MK_LBUTTON;
    if (get_async_key_down(VK_RBUTTON))
        f |= MK_RBUTTON;
    if (get_async_key_down(VK_MBUTTON))
        f |= MK_MBUTTON;
    if (get_async_key_down(VK_SHIFT))
        f |= MK_SHIFT;
    if (get_async_key_down(VK_CONTROL))
        f |= MK_CONTROL;
    if (get_async_key_down(VK_MENU))
        f |= INPUT_ALT_HELD;
    return f;
}

} // namespace

// Input is queued with the modifier state of its moment: it is routed only when taken.
void post_input(const input_event &event)
{
    // The event joins the queue of the calling thread.
    message_queue *q = get_thread_queue();
    q->input.push_back(event);
    // Overwrites whatever modifiers the caller put in the event.
    q->input.back().mods = current_mouse_keys();
    if (get_platform_backend()->wake)
        get_platform_backend()->wake();
}

namespace
{

// For these keys route_key sets bit 24 of lParam, the extended-key flag.
bool is_extended_key(int vk)
{
    switch (vk)
    {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE: return true;
    }
    return false;
}

// Window messages carry the generic modifier in wParam. Codes without a sided form come back
// unchanged.
int generic_key(int vk)
{
    switch (vk)
    {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    }
    return vk;
}

// Turns a key or character event into a message for the focus window. False means the event is
// dropped; true means that e.routed_msg is filled in and e.routed is set.
bool route_key(message_queue *q, input_event &e)
{
    window_globals &g = globals();
    window_record *target = get_window(g.focus);
    bool sys = false;
    if (!target)
    {
        // Without a focus the active window gets the keys as system keys.
        target = get_window(g.active);
        sys = true;
    }
    // A disabled target gets no keys, and neither does a window served by another queue.
    if (!target || !is_effectively_enabled(target) || target->queue != q)
        return false;
    // A ready-made character skips all the key logic below and goes out as WM_CHAR with a repeat
    // count of 1.
    if (e.kind == input_char)
    {
        e.routed_msg = MSG{target, WM_CHAR, (WPARAM)e.ch, 1, e.time, e.pt};
        e.routed = true;
        return true;
    }
    int vk = e.button;
    int gvk = generic_key(vk);
    // A modifier's own event is left out: e.mods may already include that press, and syncing it
    // here would make the first press look like a repeat further down.
    if (gvk != VK_SHIFT && gvk != VK_CONTROL && gvk != VK_MENU)
        sync_modifier_key_state(q, e.mods);
    bool alt = (e.mods & INPUT_ALT_HELD) != 0;
    // Alt alone makes a system key. Alt together with Ctrl, which is how AltGr appears, stays an
    // ordinary key.
    if (alt && !(e.mods & MK_CONTROL))
        sys = true;
    if (gvk == VK_F10)
        sys = true;
    UINT message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The low word is the repeat count and bits 16 to 23 are the scan code. For 'A' (0x41) the
    // code is 0x1B, so lParam starts as 0x001B0001.
    LPARAM lp = 1 | ((LPARAM)(MapVirtualKeyScan(gvk) & 0xFF) << 16);
    if (is_extended_key(vk))
        lp |= (LPARAM)1 << 24;
    if (alt)
        lp |= (LPARAM)1 << 29;
    // The queue's state is read before this routine's own message is applied to it, so a key
    // already held at its press is being repeated.
    if ((q->key_state[gvk] & 0x80) && e.down)
        lp |= (LPARAM)1 << 30; // repeat
    // A release carries both the bit for "was down before" and the bit for "is going up".
    if (!e.down)
        lp |= ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
    // For the left Shift, wParam is VK_SHIFT (0x10) and bits 32 to 39 hold 0xA0.
    // update_key_state_from_message reads them back, and TranslateMessage strips them from the
    // character message.
    if (gvk != vk)
        lp |= (LPARAM)(vk & 0xFF) << 32; // remembered for the sided key state
    e.routed_msg = MSG{target, message, (WPARAM)gvk, lp, e.time, e.pt};
    e.routed = true;
    return true;
}

// Finds the window under a screen point: the top-level window, then the deepest enabled
// visible child.  Returns null over no window or over a disabled one.
window_record *hit_window(POINT pt, window_record **top_out)
{
    window_record *w = WindowFromPoint(pt);
    *top_out = w ? get_top_level(w) : nullptr;
    return w;
}

// The window under one that answered HTTRANSPARENT: the first lower sibling under the point
// (its deepest enabled child there), else the parent.
window_record *window_beneath(window_record *w, POINT pt)
{
    window_record *p = w->parent;
    // A top-level window has nothing beneath it here; the null ends the search in route_mouse.
    if (!p)
        return nullptr;
    auto &siblings = p->children;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    if (it == siblings.end())
        return p;
    // The scan starts just after w, so siblings in front of it are not considered.
    for (++it; it != siblings.end(); ++it)
    {
        window_record *c = *it;
        if (!(c->style & WS_VISIBLE) || c->destroying)
            continue;
        RECT r;
        GetWindowRect(c, &r);
        if (!PtInRect(&r, pt))
            continue;
        // A disabled sibling still covers what lies below it, so the search stops and the parent
        // takes the mouse.
        if (c->style & WS_DISABLED)
            return p;
        // Goes down one level at a time, converting the point to the client area of each window.
        // It stops where there is no child under the point, or only a disabled one.
        while (true)
        {
            POINT cp = pt;
            ScreenToClient(c, &cp);
            window_record *d = get_window(ChildWindowFromPoint(c, cp));
            if (!d || d == c || (d->style & WS_DISABLED))
                break;
            c = d;
        }
        return c;
    }
    return p;
}

// The pointer is now over under (null: none of the program's windows), in its frame when nc:
// the window tracking the leave hears of it once.  The window that holds the capture keeps the
// mouse, so it is not left.
void note_mouse_over(HWND under, bool nc)
{
    window_globals &g = globals();
    HWND tracked = g.leave_tracked;
    // Nothing is sent while the pointer stays in the client area of the tracked window. Moving
    // onto that same window's frame does count as leaving.
    if (!tracked || (tracked == under && !nc) || (!under && tracked == g.capture))
        return;
    // The request is cleared before the message is posted, so each request gives at most one
    // leave.
    g.leave_tracked = nullptr;
    if (is_live_window(tracked))
        PostMessageW(tracked, WM_MOUSELEAVE, 0, 0);
}

// Picks the target, asks it which part was hit, activates it on a press and builds the message.
// Sent messages can destroy windows, so the target is checked for life after each such call. False
// means that nothing is to be delivered.
bool route_mouse(message_queue *q, input_event &e)
{
    window_globals &g = globals();
    // Recorded even for events that are dropped further down, so GetCursorPos keeps up with the
    // pointer.
    g.cursor_pos = e.pt;
    // A scroll tracking in progress gets the first look and can consume the event.
    if (scroll_track_input(e))
        return false;
    // A capture window skips the hit test, the enabled check and the activation; its hit stays
    // HTCLIENT.
    window_record *target = get_window(g.capture);
    int hit = HTCLIENT;
    if (!target)
    {
        window_record *top = nullptr;
        target = hit_window(e.pt, &top);
        if (!target)
        {
            if (e.kind == input_mouse_move)
            {
                g.last_mouse_window = nullptr;
                note_mouse_over(nullptr, false);
            }
            return false;
        }
        if (!is_effectively_enabled(target))
        {
            // Only the press beeps; moves and releases over a disabled window are dropped
            // silently.
            if (e.kind == input_mouse_button && e.down)
                MessageBeep(0);
            return false;
        }
        hit = (int)send_message(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
        if (!is_live_window(target))
            return false;
        // Labels and group boxes let the mouse through to what lies beneath them.
        for (int depth = 0; hit == HTTRANSPARENT && depth < 64; depth++)
        {
            // Each step hands the point to the next window beneath and asks again. The depth limit
            // of 64 bounds the walk.
            window_record *beneath = window_beneath(target, e.pt);
            if (!beneath)
                break;
            target = beneath;
            hit = (int)send_message(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
            if (!is_live_window(target))
                return false;
        }
        // Activation comes before the press is delivered, so the window is already active when it
        // handles the click. Windows marked WS_EX_NOACTIVATE, such as the popup menus, take clicks
        // without it.
        if (e.kind == input_mouse_button && e.down && top && g.active != top && !(top->ex_style & WS_EX_NOACTIVATE))
        {
            activate_window(top, WA_CLICKACTIVE);
            if (!is_live_window(target))
                return false;
        }
    }
    if (target->queue != q)
        return false;
    g.last_mouse_window = target;
    // Only the low word goes into the message, as MAKEWPARAM and the MK_ flags expect.
    WPARAM keys = e.mods & 0xFFFF;
    POINT client = e.pt;
    ScreenToClient(target, &client);
    // With a capture in force the messages are client messages even when the pointer is over a
    // frame or outside the window.
    bool nc = hit != HTCLIENT && !g.capture;
    if (e.kind == input_mouse_move)
        note_mouse_over(target, nc);
    UINT message = 0;
    // The signed delta goes into the high word: -120 is stored as 0xFF88, and the receiver must
    // read it as a short.
    if (e.kind == input_wheel)
    {
        // The wheel goes to the window under the mouse; the point stays in screen coordinates.
        e.routed_msg = MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(keys, (WORD)(short)e.delta), MAKELPARAM(e.pt.x, e.pt.y),
                           e.time, e.pt};
        e.routed = true;
        return true;
    }
    if (e.kind == input_mouse_move)
    {
        message = nc ? WM_NCMOUSEMOVE : WM_MOUSEMOVE;
        // Sent before the move itself is delivered, so the window can choose its cursor for the
        // part that was hit.
        send_message(target, WM_SETCURSOR, (WPARAM)target, MAKELPARAM(hit, WM_MOUSEMOVE));
        if (!is_live_window(target))
            return false;
    }
    else
    {
        static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        // Guards the two table lookups: a button number outside 0 to 2 is taken as the nearest
        // valid one.
        int b = std::clamp(e.button, 0, 2);
        message = e.down ? downs[b] : ups[b];
        if (e.down)
        {
            // Double clicks: a second press of the same button on the same window, soon and near.
            bool dbl = target->window_class && (target->window_class->style & CS_DBLCLKS) &&
                       g.last_click_window == target && g.last_click_button == b &&
                       e.time - g.last_click_time <= GetDoubleClickTime() &&
                       std::abs(e.pt.x - g.last_click_point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                       std::abs(e.pt.y - g.last_click_point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
            // The position limits are half the system's double-click rectangle to each side, so a
            // width of 4 allows 2 pixels left or right. Frame presses never become double clicks
            // here; they only restart the record.
            if (dbl && !nc)
            {
                // For the left button 0x201 becomes 0x203.
                message += 2; // the DBLCLK message follows the UP message
                // Forgetting the window makes a third quick press a plain one that starts a new
                // pair, instead of a second double click.
                g.last_click_window = nullptr;
            }
            else
            {
                g.last_click_window = target;
                g.last_click_button = b;
                g.last_click_time = e.time;
                g.last_click_point = e.pt;
            }
        }
        // The frame messages run in the same order as the client ones, so one offset maps them
        // all: 0x201 becomes 0xA1 and 0x204 becomes 0xA4.
        if (nc)
            message = message - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
        // The key flags describe the state after this event.
        WPARAM bit = b == 0 ? MK_LBUTTON : b == 1 ? MK_RBUTTON : MK_MBUTTON;
        keys = e.down ? (keys | bit) : (keys & ~bit);
    }
    // Frame messages carry the hit code and the screen point; client messages carry the key flags
    // and the client point.
    if (nc)
        e.routed_msg = MSG{target, message, (WPARAM)hit, MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt};
    else
        e.routed_msg = MSG{target, message, keys, MAKELPARAM(client.x, client.y), e.time, e.pt};
    e.routed = true;
    return true;
}

} // namespace

// Turns one raw event into a window message in e.routed_msg. False means there is nothing to
// deliver, as when the pointer leaves the program's windows, which only updates the tracking.
bool route_input(message_queue *q, input_event &e)
{
    if (e.kind == input_key || e.kind == input_char)
        return route_key(q, e);
    if (e.kind == input_mouse_left)
    {
        globals().last_mouse_window = nullptr;
        note_mouse_over(nullptr, false);
        return false;
    }
    return route_mouse(q, e);
}

// ---------------------------------------------------------------------------------------------
// Characters

// Characters of the US keyboard for a virtual key; 0 for none.
char16_t char_of_key(int vk, bool shift, bool caps)
{
    // Shift and Caps Lock cancel each other out: with both on, 'A' gives 'a', which is 32 higher.
    if (vk >= 'A' && vk <= 'Z')
        return (char16_t)((shift != caps) ? vk : vk + 32);
    // The string is ordered by digit from 0, so Shift+1 picks index 1, '!'.
    if (vk >= '0' && vk <= '9')
        return shift ? u")!@#$%^&*("[vk - '0'] : (char16_t)vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return (char16_t)('0' + vk - VK_NUMPAD0);
    switch (vk)
    {
    case VK_SPACE: return u' ';
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_1: return shift ? u':' : u';';
    case VK_OEM_PLUS: return shift ? u'+' : u'=';
    case VK_OEM_COMMA: return shift ? u'<' : u',';
    case VK_OEM_MINUS: return shift ? u'_' : u'-';
    case VK_OEM_PERIOD: return shift ? u'>' : u'.';
    case VK_OEM_2: return shift ? u'?' : u'/';
    case VK_OEM_3: return shift ? u'~' : u'`';
    case VK_OEM_4: return shift ? u'{' : u'[';
    case VK_OEM_5: return shift ? u'|' : u'\\';
    case VK_OEM_6: return shift ? u'}' : u']';
    case VK_OEM_7: return shift ? u'"' : u'\'';
    }
    return 0;
}

// A made-up but stable scan code for a virtual key.
UINT MapVirtualKeyScan(int vk)
{
    // XOR with a constant is one to one on the low byte, so different keys get different codes.
    return (UINT)(vk & 0xFF) ^ 0x5A;
}

// Uses the queue's key state together with the key in the message. With Ctrl and Alt both held no
// character is made, and the result is FALSE.
BOOL TranslateMessage(const MSG *msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    message_queue *q = get_thread_queue();
    bool shift = q->key_state[VK_SHIFT] & 0x80;
    bool ctrl = q->key_state[VK_CONTROL] & 0x80;
    bool alt = q->key_state[VK_MENU] & 0x80;
    bool caps = q->key_state[VK_CAPITAL] & 1;
    int vk = (int)msg->wParam;
    char16_t ch = 0;
    // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 3. Keys that are not listed
    // leave ch at 0 and type nothing.
    if (ctrl && !alt)
    {
        // Control characters.
        if (vk >= 'A' && vk <= 'Z')
            ch = (char16_t)(vk - 'A' + 1);
        else if (vk == VK_OEM_4)
            ch = 27;
        else if (vk == VK_OEM_5)
            ch = 28;
        else if (vk == VK_OEM_6)
            ch = 29;
        else if (vk == VK_RETURN)
            ch = 10;
        else if (vk == VK_BACK)
            ch = 127;
        else if (vk == VK_SPACE)
            ch = u' ';
        else if (vk == VK_ESCAPE)
            ch = 27;
        else if (vk == VK_TAB)
            ch = 0; // Ctrl+Tab types nothing
    }
    else if (!(ctrl && alt))
        ch = char_of_key(vk, shift, caps);
    if (!ch)
        return FALSE;
    MSG c = *msg;
    c.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    c.wParam = ch;
    // Drops the sided key code that route_key keeps above bit 31; the rest of lParam is passed on.
    c.lParam = msg->lParam & 0xFFFFFFFF;
    // The character comes next, before anything posted later.
    std::lock_guard<std::mutex> hold(q->lock);
    q->posted.push_front(c);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Accelerators

struct accel_table_record
{
    std::vector<ACCEL> entries;
    // Set for tables registered under a resource id. LoadAcceleratorsW hands out the same table on
    // each call, so DestroyAcceleratorTable refuses to free it.
    bool resource = false;
};

namespace
{
// Allocated once and never freed, so it stays usable while other static objects are being
// destroyed at exit.
std::vector<std::pair<int, accel_table_record *>> &accel_resources()
{
    static auto *r = new std::vector<std::pair<int, accel_table_record *>>;
    return *r;
}
// Holds every live table. A handle is looked up here before it is dereferenced, so a stale one is
// refused without touching freed memory.
std::unordered_set<accel_table_record *> &accel_tables()
{
    static auto *t = new std::unordered_set<accel_table_record *>;
    return *t;
}
} // namespace

HACCEL CreateAcceleratorTableW(const ACCEL *entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    accel_table_record *t = new accel_table_record;
    // The entries are copied, so the caller's array need not outlive the call.
    t->entries.assign(entries, entries + count);
    accel_tables().insert(t);
    return t;
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    // Membership is tested before the resource flag, because reading the flag of a destroyed table
    // would touch freed memory.
    if (!table || !accel_tables().count(table) || table->resource)
        return FALSE;
    accel_tables().erase(table);
    delete table;
    return TRUE;
}

void register_accelerator_resource(int id, const ACCEL *entries, int count)
{
    for (auto &r : accel_resources())
    {
        if (r.first == id)
        {
            // Registering an id again replaces the entries in place, so handles already given out
            // stay valid and see the new keys. A negative count gives an empty table.
            r.second->entries.assign(entries, entries + std::max(0, count));
            return;
        }
    }
    accel_table_record *t = new accel_table_record;
    t->entries.assign(entries, entries + std::max(0, count));
    t->resource = true;
    accel_tables().insert(t);
    accel_resources().emplace_back(id, t);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    // The id travels in the pointer value itself, which must not be read as a string.
    int id = (int)(uintptr_t)name;
    for (auto &r : accel_resources())
    {
        if (r.first == id)
            return r.second;
    }
    return nullptr;
}

// Tries the entries in order, and the first match decides. It returns 1 only when a command was
// sent; on 0 the caller goes on with the message as usual.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, const MSG *msg)
{
    if (!msg || !table || !accel_tables().count(table) || !is_live_window(hwnd))
        return 0;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!key && !chr)
        return 0;
    message_queue *q = get_thread_queue();
    BYTE mods = 0;
    if (q->key_state[VK_SHIFT] & 0x80)
        mods |= FSHIFT;
    if (q->key_state[VK_CONTROL] & 0x80)
        mods |= FCONTROL;
    if (q->key_state[VK_MENU] & 0x80)
        mods |= FALT;
    for (const ACCEL &a : table->entries)
    {
        if (a.fVirt & FVIRTKEY)
        {
            // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            if (!key || a.key != (WORD)msg->wParam || (a.fVirt & (FSHIFT | FCONTROL | FALT)) != mods)
                continue;
        }
        else
        {
            // Shift and Ctrl have already shaped the character, so only Alt is compared.
            if (!chr || a.key != (WORD)msg->wParam || ((a.fVirt & FALT) != 0) != ((mods & FALT) != 0))
                continue;
        }
        window_record *w = get_window(hwnd);
        if (!w || !is_effectively_enabled(w))
            return 0; // a disabled window (under a modal box) takes no commands
        // The 1 in the high word tells the window that the command came from an accelerator;
        // TrackPopupMenuEx posts 0 there for a menu.
        send_message(w, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Cursors

HCURSOR SetCursor(HCURSOR cursor)
{
    window_globals &g = globals();
    HCURSOR old = g.cursor;
    g.cursor = cursor;
    // The backend is called only on a real change, so setting the same cursor with each mouse move
    // costs nothing there.
    if (old != cursor && get_platform_backend()->set_cursor)
        get_platform_backend()->set_cursor(cursor);
    return old;
}

HCURSOR GetCursor()
{
    return globals().cursor;
}

// Gives the last point seen by route_mouse or set by SetCursorPos; the backend is not asked.
BOOL GetCursorPos(POINT *point)
{
    if (!point)
        return FALSE;
    *point = globals().cursor_pos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // Stored at once, so GetCursorPos agrees even before a mouse event arrives or when the backend
    // cannot move the pointer.
    globals().cursor_pos = POINT{x, y};
    if (get_platform_backend()->set_cursor_pos)
        get_platform_backend()->set_cursor_pos(x, y);
    return TRUE;
}

BOOL MessageBeep(UINT type)
{
    if (get_platform_backend()->beep)
        get_platform_backend()->beep(type);
    return TRUE;
}
