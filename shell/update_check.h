// The update check: the maker's version file ("Version 1.0", then "major", "minor" and
// "build" lines in any order, then "end") is fetched from the update site and compared with
// the program's own version.  It runs only when the user asks for it.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// Parses the file at path into the three numbers (preset to 0); true on failure.
bool read_version_file(const char16_t *path, int32_t *major, int32_t *minor, int32_t *build);

// The site whose root holds "LMA_Version.txt" and "LMA_Download.html" when the preferences
// name none.
extern const char16_t default_update_site[];
// The download page is shown in the desktop's browser through this call; tests put their own.
extern void (*open_download_page)(const char16_t *url);

// Fetches the version file into "LMA_Version.txt" of the settings folder, compares it and says
// the outcome; offers the download page when the versions differ.  The local file is gone
// afterwards.
void check_for_update();
// Fetches url into path (written through a temporary file); true on failure.  Only http,
// https and file addresses are followed, and an answer larger than a version file could be is
// refused.
bool download_url_to_file(const char16_t *url, const char16_t *path);
