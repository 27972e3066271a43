// The ten most recently used files that the File menu offers, slot 0 the most recent; the
// session state keeps them (session.recent_files) from one run to the next.
#pragma once

// Puts the path at the head: an entry with exactly this text moves up, a new one pushes the
// oldest out when all ten slots are filled.
void add_recent_file(const char16_t *path);
// Removes the entry with exactly this text, if any; later entries move up one place.
void remove_recent_file(const char16_t *path);
// Empties the list and sends the File Open dialog back to the default image folder.
void clear_recent_files();
// The number of filled slots; they come first.
int count_recent_files();
// The path in a slot, null when the slot is empty or out of range.
const char16_t *get_recent_file(int slot);
