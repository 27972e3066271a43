// The colours the program draws its own surfaces with.  Loaded at start-up from
// "Themes/Default.theme" ("Theme 1.0"); the Theme window edits them.
#pragma once

#include "foundation/theme.h"

void set_default_theme();
// Defaults, then the file (no path: "Themes/Default.theme", which may be missing).  False when
// there was no default file or the file was read up to "end".
bool load_theme(const char16_t *path);
// Writes the file; a failed write is reported and leaves the old file.  True on failure.  The
// program's own file (own_file) replaces a link at path; a file the user named is written
// where the link points.
bool write_theme_file(const char16_t *path, bool own_file = false);
// Asks for a name until one with the ".theme" extension (or none) is given, then writes it.
// True when the user cancelled.
bool save_theme_dialog();
