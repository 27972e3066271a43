// Pen devices of the desktop: presence from the seat, pressure and proximity from events.
#include <gdk/gdk.h>

#include "platform/backend/gtk_internal.h"
#include "platform/unicode.h"
#include "platform/win/win_pen.h"

namespace
{

// Tells the pen layer whether the seat has a pen or eraser, and passes pen packets and proximity
// on to it. pen_start_watch scans once and then again whenever a device comes or goes; each scan
// reports afresh, so removing the last pen reports none.
void find_pen(GdkSeat *seat)
{
    GList *devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_TABLET_STYLUS);
    const char *name = nullptr;
    for (GList *d = devices; d && !name; d = d->next)
    {
        GdkInputSource source = gdk_device_get_source(GDK_DEVICE(d->data));
        if (source == GDK_SOURCE_PEN || source == GDK_SOURCE_ERASER)
            name = gdk_device_get_name(GDK_DEVICE(d->data));
    }
    pen_set_device(name != nullptr, utf8_to_utf16(name ? name : ""));
    // Only the list is ours to free; the devices in it belong to GDK.
    g_list_free(devices);
}

void on_device_changed(GdkSeat *seat, GdkDevice *, gpointer)
{
    find_pen(seat);
}

} // namespace

void pen_start_watch(GdkDisplay *display)
{
    GdkSeat *seat = gdk_display_get_default_seat(display);
    if (!seat)
        return;
    find_pen(seat);
    g_signal_connect(seat, "device-added", G_CALLBACK(on_device_changed), nullptr);
    g_signal_connect(seat, "device-removed", G_CALLBACK(on_device_changed), nullptr);
}

void pen_report_packet(POINT screen, bool down, double pressure)
{
    // A packet implies that the pen is near, so proximity is set before the packet is reported.
    pen_set_proximity(true);
    pen_report(screen, down, pressure);
}

void pen_report_proximity(bool in)
{
    pen_set_proximity(in);
}
