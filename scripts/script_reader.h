// Reading scripts, workspaces and snippets back into images: every record makes a new image
// with its stored command line, linked, with inputs and masks, and computed afresh.
#pragma once

#include <cstddef>

// File index to new image index, filled in reading order; the first pair of an index counts.
struct script_record_map;

// Reads the whole file and replays it (snippet: inserted after the current image, its
// references to other images dropped).  True on failure (reported).
bool run_script_text(const char16_t *path, bool snippet);
// The place of key's value in a record line (image, input, mask, splitter, side branch):
// false when found.  Only a word where a key stands counts, so a caption or comment whose text
// is a key's name is read as the value it is.
bool find_record_value(int argc, const char16_t *const *argv, const char16_t *key, int *index);
// Replays the lines of text (cut in place); path is the file's own.  True on failure.
bool read_script(char16_t *text, size_t length, bool snippet, const char16_t *path);
// True when the user ended the replay (Ctrl and Alt held, and not answered with a bypass).
bool check_script_cancel();
// Opens a load: shows the status text, sets the flags and gathers the Paste images that find
// no clipboard image.
void begin_script_load(const char16_t *status);
// Closes a load: names those Paste images in one message, offers to clear the workspace after
// a termination, clears the flags.
void end_script_load();
