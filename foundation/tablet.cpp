// One program-wide pen state, read and written on the interface thread only.
#include "foundation/tablet.h"

#include <algorithm>
#include <string>

#include "foundation/preferences.h"
#include "platform/win/win_input.h"
#include "platform/win/win_pen.h"

namespace
{

// A pressure of -1 means no reading; a context of 0 means none is open. present can be true while
// context is 0.
struct tablet_state
{
    bool present = false;
    bool in_proximity = false;
    double pressure = -1.0;
    uintptr_t context = 0;
};

tablet_state tablet;

} // namespace

bool open_tablet(HWND frame)
{
    tablet.pressure = -1.0;
    tablet.present = false;
    // Opening again starts from no context.
    if (tablet.context)
        pen_close(tablet.context);
    tablet.context = 0;
    if (!preferences.use_tablet || !pen_device_present(nullptr))
        return false;
    tablet.present = true;
    tablet.in_proximity = false;
    tablet.context = pen_open(frame);
    if (tablet.context)
        pen_enable(tablet.context, true);
    return true;
}

void close_tablet()
{
    if (tablet.context)
        pen_close(tablet.context);
    tablet.context = 0;
    tablet.in_proximity = false;
}

void enable_tablet_context(bool active)
{
    if (tablet.context)
        pen_enable(tablet.context, active);
}

bool read_tablet_packet(uint32_t serial, uintptr_t context)
{
    if (!tablet.present)
    {
        tablet.pressure = -1.0;
        tablet.in_proximity = false;
        return true;
    }
    pen_packet packet{};
    if (pen_read_packet(context, serial, &packet))
        return true;
    // The raw range 0 to 65535 becomes 0 to 1, so 32768 gives about 0.5.
    tablet.pressure = std::clamp(packet.pressure / 65535.0, 0.0, 1.0);
    // A packet itself proves the pen is near, even if no proximity message came first.
    tablet.in_proximity = true;
    return false;
}

void set_pen_proximity(uintptr_t context, uint32_t proximity)
{
    // Without the test for 0, a zero context would match the 0 kept while no context is open.
    if (!context || context != tablet.context)
        return;
    // Only the low word tells whether the pen entered the context: 0x00010000 counts as leaving.
    tablet.in_proximity = (proximity & 0xffff) != 0;
    if (!tablet.in_proximity)
    {
        // Forgotten here so that the next entry reports -1 until a packet brings a new pressure.
        tablet.pressure = -1.0;
        ReleaseCapture();
    }
}

double get_pen_pressure()
{
    return tablet.in_proximity ? tablet.pressure : -1.0;
}

bool is_pen_in_proximity()
{
    return tablet.in_proximity;
}

bool is_tablet_open()
{
    return tablet.present;
}
