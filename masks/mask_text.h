// The mask text: one settings line with the window's options, every tool's settings and the
// recorded operations up to the current one, so that a mask travels as a recipe.  It holds no
// quote character of any kind.  ".mask" files hold one such line.
#pragma once

#include "foundation/outcome.h"
#include "masks/mask_state.h"

// Every tool setting at its default, combine mode 0, kind 0, 8-bit, no automatic update.
void set_default_mask_settings(mask_window_state *state);

// The mask text of the state (malloc'ed; null when memory runs out).  settings_only writes
// n_op 0 and no command blocks.
char16_t *make_mask_settings_text(const mask_window_state *state, bool settings_only);
// Builds the text into the owner's slot (replacing its text) and copies the base mask's
// source, part and level into the slot.
void format_mask_settings(mask_window_state *state, bool settings_only);
// Reads a split mask text into the state: the list is cleared, the operations recorded and
// replayed.  Never fails: missing keys keep their values, and a command block whose counts
// exceed its limits or whose values run past the end of the text is left out.  Always false.
bool parse_mask_settings(int count, const char16_t *const *tokens, mask_window_state *state, bool settings_only);
// New head record, defaults, then the given text (full) or, without one, the Default ".mask"
// file (settings only).
void reset_mask_settings(mask_window_state *state, int count, const char16_t *const *tokens);

// ".mask" files in the settings folder's "Mask" folder.  No name: the Open or Save dialog.
outcome load_mask_settings_file(mask_window_state *state, const char16_t *name, bool settings_only);
bool save_mask_settings_file(const mask_window_state *state, const char16_t *name, bool settings_only);
// Reads a ".mask" file at a path: its first token must be "mask".
outcome read_mask_settings_file(const char16_t *path, mask_window_state *state, bool settings_only);
