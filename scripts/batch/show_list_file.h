// Showing the current entry of a File Open list in its image.
#pragma once

#include "platform/win/win_types.h"
#include "scripts/batch/file_list.h"

// Sent to a File Open window when its list or current entry changed behind it (the batch).
constexpr UINT file_list_changed_message = WM_APP + 0x71;

// Reads the current entry into the File Open image unless it shows it already; an empty list
// shows the placeholder.  A missing file is reported and the image kept.
void show_current_list_file(file_open_window_state *state);
