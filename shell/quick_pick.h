// Quick pick: a transformation started by typing part of its title.  A first letter that leaves
// one usable transformation starts it at once; otherwise the "Quick Pick" dialog shows a button
// per match, most used first, and narrows the list as the user types.
#pragma once

#include <cstdint>

#include "platform/win/win_dialog.h"

constexpr int quick_pick_dialog_id = 2519;
constexpr int quick_pick_edit_id = 100;
constexpr int quick_pick_first_button_id = 1000;
constexpr int quick_pick_max_text = 255;

// Runs the pick for a typed character (a blank stands for no text).
void start_quick_pick(char16_t c);
// True when the title matches the typed text: its first character starts the title or a later
// word, and the rest occurs as one run from the title's second character on.
bool match_quick_pick(const char16_t *text, const char16_t *title);
// Counts the matches over the table: usable ones (the first of them in *first_id) and unusable
// ones.  An exact title ends the count at once with that title's id as the one usable match.
void count_quick_pick_matches(const char16_t *text, int32_t *first_id, int32_t *usable, int32_t *unusable);
INT_PTR quick_pick_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
