// The user's program-wide choices, read directly by the rest of the program and changed only
// by the Preferences window.  Stored in "Preferences/Settings.Preferences" ("Preferences 1.0").
#pragma once

#include "foundation/preferences.h"

// Every field at its default (the curve display options too).
void set_default_preferences();
// Defaults, then the file (the temporary copy when from_temporary, which is then deleted).
// True when the file is there but could not be read whole: the settings file is then written
// back as the preferences stand, and the caller names it.
bool load_preferences(bool from_temporary);
// False when the file was read up to "end".
bool read_preferences_file(const char16_t *path);
// Writes the file; a failed write is reported and leaves the old file in place.  True on failure.
bool save_preferences(bool to_temporary);
bool write_preferences_file(const char16_t *path);
