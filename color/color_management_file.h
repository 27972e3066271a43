// The "ColorManagement 1.0" settings file of the colour-management settings.
#pragma once

#include "foundation/files.h"

// The default file "Settings.Color Management" in the folder "Color Management" of the
// settings folder; a missing file leaves the defaults.  A file that cannot be read whole (or of
// another format) gives the defaults, which are written back, and true; nothing is reported,
// the caller names the file.
bool load_color_management_settings(const char16_t *settings_folder);
// Resets the saved fields and reads a settings file; false when it was read up to its "end"
// line.  A file of another format is reported and changes nothing.
bool load_color_management_file(const char16_t *path);
// Writes the default file, creating its folder; a failure is reported and answers true.
bool save_color_management_settings(const char16_t *settings_folder);
// Writes the record to a file of the given path; true on failure (reported).  The program's
// own file (own_file) replaces a link at path; a file the user named is written where it points.
bool save_color_management_file(const char16_t *path, bool own_file = false);
// Writes the record to an open file; true when a write failed.
bool write_color_management_file(os_file file);
