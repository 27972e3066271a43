// The frame's command table: every menu, toolbar, accelerator and context-menu command id
// reaches the frame as WM_COMMAND and is carried out here.
#pragma once

#include "platform/win/win_types.h"

// Carries out command_id for the frame window; ids whose part of the program is not built yet
// say so.
void run_frame_command(HWND frame, int command_id);
