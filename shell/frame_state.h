// Frame-wide state that other subsystems read.
#pragma once

#include "platform/win/win_input.h"
#include "platform/win/win_types.h"
#include "shell/ui_font.h"

extern HWND frame_window;
extern bool frame_shutting_down;
// The frame's interface font; its spacing and button size place the program's windows.
extern ui_font frame_font;
// The frame's accelerator table; null until the frame loads it.
extern HACCEL frame_accelerators;

// True when the message was a Tab turned into the program's own focus-moving message.
bool handle_tab_key(const MSG *msg);

// The toolbar buttons follow the tree and the current image.
void update_toolbar_buttons();
