// Pen tablets: the state the backend reports, and the packets the program reads.
#include "platform/win/win_pen.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/win/win_internal.h"

namespace
{
struct pen_state
{
    // Guards all the other fields; the functions below hold it whenever they read or change them.
    std::mutex lock;
    bool present = false;
    std::u16string name;
    HWND target = nullptr;
    // Zero means that no context is open, which is why numbering starts at 1.
    uintptr_t context = 0;
    uintptr_t next_context = 1;
    bool enabled = false;
    bool in_proximity = false;
    uint32_t next_serial = 1;
    // The last packets, oldest first.
    std::vector<std::pair<uint32_t, pen_packet>> packets;
};

pen_state &pen()
{
    static pen_state *s = new pen_state;
    return *s;
}
} // namespace

bool pen_device_present(std::u16string *name)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    if (name)
        *name = p.present ? p.name : u"";
    return p.present;
}

uintptr_t pen_open(HWND target)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.present || !is_live_window(target))
        return 0;
    // There is one context at a time. Opening another replaces it, and the old number then fails
    // the checks in the other functions.
    p.target = target;
    p.context = p.next_context++;
    p.enabled = true;
    // Old packets go, but next_serial runs on, so a message still queued from before cannot match
    // a new packet.
    p.packets.clear();
    return p.context;
}

void pen_close(uintptr_t context)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    if (!context || context != p.context)
        return;
    p.context = 0;
    p.target = nullptr;
    p.enabled = false;
    p.packets.clear();
}

void pen_enable(uintptr_t context, bool enable)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    if (context && context == p.context)
        p.enabled = enable;
}

bool pen_read_packet(uintptr_t context, uint32_t serial, pen_packet *packet)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    // The result is inverted: true means no packet was delivered, false means *packet was filled.
    // A packet stays in the list after reading, so it can be read again.
    if (!packet || !context || context != p.context)
        return true;
    for (auto &e : p.packets)
    {
        if (e.first == serial)
        {
            *packet = e.second;
            return false;
        }
    }
    return true;
}

void pen_set_device(bool present, const std::u16string &name)
{
    pen_state &p = pen();
    std::lock_guard<std::mutex> hold(p.lock);
    // An open context is left as it is when the device goes; presence is only tested when opening
    // or asking for the device.
    p.present = present;
    p.name = present ? name : u"";
}

void pen_report(POINT screen, bool down, double pressure)
{
    pen_state &p = pen();
    HWND target;
    uintptr_t context;
    uint32_t serial;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        if (!p.context || !p.enabled)
            return;
        if (pressure < 0)
            pressure = down ? 1.0 : 0.0; // a pen without a pressure axis presses fully
        // Pressure is scaled from 0..1 to 0..65535 after clamping, so 0.5 gives 32768 and 1.7
        // gives 65535.
        pen_packet packet{down ? 1u : 0u, screen.x, screen.y,
                          (UINT)std::lround(std::clamp(pressure, 0.0, 1.0) * 65535)};
        serial = p.next_serial++;
        p.packets.emplace_back(serial, packet);
        // Only the newest 256 packets are kept. A program that falls further behind finds its
        // serial gone.
        if (p.packets.size() > 256)
            p.packets.erase(p.packets.begin());
        target = p.target;
        context = p.context;
    }
    // Posted after the lock is released, using the copied values. The message carries the serial
    // and context that pen_read_packet needs.
    PostMessageW(target, WT_PACKET, serial, (LPARAM)context);
}

void pen_set_proximity(bool in)
{
    pen_state &p = pen();
    HWND target;
    uintptr_t context;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // Only a change with a context open is posted; otherwise the state is just recorded.
        // Unlike pen_report, this ignores the enabled flag.
        if (p.in_proximity == in || !p.context)
        {
            p.in_proximity = in;
            return;
        }
        p.in_proximity = in;
        target = p.target;
        context = p.context;
    }
    PostMessageW(target, WT_PROXIMITY, (WPARAM)context, MAKELPARAM(in ? 1 : 0, 0));
}
