// The table of every transformation: its command, run and open entries, mask and input counts,
// menu command, title, usage count and saved window placement.  Rows may be reordered in place
// (by usage); look-ups go by command name or menu command, never by position.
#pragma once

#include <cstdint>

#include "framework/transformation_entry.h"
#include "platform/win/win.h"

constexpr int transformation_count = 151;
// The rows and the end row.
extern transformation_entry transformation_table[transformation_count + 1];

// The row of a command (exact comparison, no alias), or null.
transformation_entry *find_transformation(const char16_t *command);
// The same after apply_command_alias.
transformation_entry *find_transformation_by_alias(const char16_t *command);
transformation_entry *find_transformation_by_menu_id(int32_t menu_id);

bool get_initial_window_placement(const char16_t *command, WINDOWPLACEMENT *placement);
void set_initial_window_placement(const char16_t *command, const WINDOWPLACEMENT *placement);
void reset_initial_window_placement(const char16_t *command);
void count_transformation_use(int32_t menu_id);
void set_transformation_use_count(const char16_t *command, int32_t count);
void sort_transformations_by_use();
// Title (at most 255 characters; title holds 256) and menu id of the image's transformation;
// an empty title and -1 when there is none.
void get_transformation_title(const image *img, char16_t *title, int32_t *menu_id);
bool is_transformation_editable(const image *img);
// Replaces the given counts by the table's for the command line's transformation (warning
// when the table allows fewer); true when the line is empty or the command unknown.
bool check_input_counts(const char16_t *command_line, int32_t *extra_inputs, int32_t *masks);
