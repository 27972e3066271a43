// The pen tablet as the brush tools and the mask brush see it: whether there is one, and the
// pressure and proximity of the pen, kept from the packets the frame window receives.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// Opens the tablet for the frame window when the preference use_tablet allows it.  False when
// no tablet is used; true when one is there (also when its context did not open).  Opened
// again after a change of the preference.
bool open_tablet(HWND frame);
void close_tablet();
// The frame's activation.
void enable_tablet_context(bool active);
// The frame's WT_PACKET: false when a packet was read.
bool read_tablet_packet(uint32_t serial, uintptr_t context);
// The frame's WT_PROXIMITY: only for the program's own context; leaving releases the capture
// (which ends a stroke that holds it).
void set_pen_proximity(uintptr_t context, uint32_t proximity);

// The pen pressure 0..1 while the pen is near, else -1.
double get_pen_pressure();
bool is_pen_in_proximity();
// A tablet was found by the last open_tablet: the tools offer the pressure choices.
bool is_tablet_open();
