// The frame's command table: every menu, toolbar, accelerator and context-menu command id
// reaches the frame as WM_COMMAND and is carried out here.
#pragma once

#include "platform/win/win_types.h"

// Carries out command_id for the frame window; ids whose part of the program is not built yet
// say so.
void run_frame_command(HWND frame, int command_id);

// The frame's keyboard shortcuts: accelerator table 1, which the message loop translates into
// commands before it dispatches a key.
constexpr int frame_accelerator_table_id = 1;
// Table 1 loaded into frame_accelerators; returns it.
HACCEL load_frame_accelerators();

// The popup of the open files (command 1033): each top-level image opened from a file with
// id 1900 + its place among the top-level images, the current one checked.  Null when there is
// none; the caller destroys it.
HMENU build_open_files_menu();
