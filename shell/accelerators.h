// The frame's keyboard shortcuts: accelerator table 1, which the message loop translates into
// the frame's commands before dispatching a key.
#pragma once

#include "platform/win/win_types.h"

constexpr int frame_accelerator_table_id = 1;

// Registers table 1 and loads it into frame_accelerators; returns it.
HACCEL load_frame_accelerators();
