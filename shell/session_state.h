// What the program remembers from one run to the next without asking: recent files, the UI
// font, layouts and placements, last folders and workspaces, tool-window settings, usage
// counts.  Stored in "Session State/Session.state" ("Session 1.0").
#pragma once

#include "foundation/session.h"

// Every value at its default (recent files and the mask clipboard released).
void set_default_session_state();
// Defaults, then the file.  False when there is no file or it was read up to "end".
bool load_session_state();
// Writes the file (the frame's placement taken at this moment); the recent files are released
// as they are written.  A failed write is reported and leaves the old file; true on failure.
bool save_session_state();
// The path of the session file; true when it cannot be built.
bool get_session_state_path(char16_t *path);
