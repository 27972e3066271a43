// Pen tablets: the pressure and proximity of a pen, handed to a window as the two messages a
// tablet driver posts.  Positions come from the mouse messages.
#pragma once

#include <string>

#include "platform/win/win_window.h"

// Posted to the window that opened the pen: wparam the packet's serial number, lparam the
// context.  pen_read_packet then gives the packet.
#define WT_PACKET 0x7FF0
// Posted when the pen comes near or goes: wparam the context, lparam's low word nonzero when
// the pen is in proximity.
#define WT_PROXIMITY 0x7FF5

struct pen_packet
{
    DWORD buttons; // bit 0: the tip touches
    LONG x;        // screen
    LONG y;
    UINT pressure; // 0 .. 65535
};

// True when a pen device is there; its name goes to *name when given.
bool pen_device_present(std::u16string *name);
// Opens the pen for a window; returns the context, 0 when there is no pen.  One context at a
// time: a new one replaces the old.
uintptr_t pen_open(HWND target);
void pen_close(uintptr_t context);
// A disabled context gets no packets (the window is not active).
void pen_enable(uintptr_t context, bool enable);
// The packet with this serial number; true when it is not (or no longer) there.
bool pen_read_packet(uintptr_t context, uint32_t serial, pen_packet *packet);

// From the backend: a pen device came or went; a pen event happened (pressure 0..1, or below 0
// when the device has none); the pen came near or went.
void pen_set_device(bool present, const std::u16string &name);
void pen_report(POINT screen, bool down, double pressure);
void pen_set_proximity(bool in);
