// Installed profiles: the colour folders, the profile lists, finding a profile by its
// description, reading profile files and installing the standard profiles.
#pragma once

#include "foundation/paths.h"

#include <cstdint>

// The system colour folder and the user's own; both are scanned, system first.
extern char16_t system_color_folder[path_buffer_size];
extern char16_t user_color_folder[path_buffer_size];
// Sets both folders (a null or empty user folder leaves none).
void set_color_folders(const char16_t *system_folder, const char16_t *user_folder);
// The user folder under the user's data folder, used when start-up sets none.
void set_default_color_folders();

// Builds a profile list (an item list: NUL-terminated items ended by U+0001): the label,
// the second item when not empty, then the descriptions of the installed profiles whose
// class is one of class_filter's and whose colour space is one of space_filter's (item
// lists of signatures; null accepts everything), the items after the label sorted by
// sort_list_items.  With a null output it returns the characters needed; with an output it
// fills it and returns 0.  A file that cannot be read, or is too short for the filters, is
// skipped with a warning naming it (once per file); a folder that cannot be listed fails the
// scan: -1 (measuring) or 1 (filling).
int list_profiles(const char16_t *label, const char16_t *second, const char16_t *class_filter,
                  const char16_t *space_filter, char16_t *output);

// Finds the first installed file whose description is the text ("*.icm" files first, then
// "*.icc") and writes its path; "None" succeeds and writes nothing.  Unreadable files are
// skipped as by list_profiles.  True when none matches or a folder cannot be listed.
bool load_profile_by_description(const char16_t *description, char16_t *path);

// Reads a whole profile file into a malloc'd block; true on failure (nothing allocated).
// open_failed tells a file that cannot be opened from one that cannot be read.
bool read_profile_file(const char16_t *path, uint8_t **bytes, int32_t *size, bool *open_failed = nullptr);

// Writes every standard profile that neither colour folder holds into the user's folder,
// creating it.  Names that are not ours are skipped; failures are skipped too.
void install_standard_profiles();
