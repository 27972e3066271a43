// A row of the transformation table as recomputation and editing read it, and the one alias of
// stored command names.  The table itself lives with the transformations.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

struct image;

// Recomputes output from input (null under the root) by a split command line; 0 on success.
typedef uint8_t (*transformation_run_entry)(image *input, image *output, int count, char16_t **args);
// Opens the window: without arguments on a new image after img, with them to edit img.
typedef uint8_t (*transformation_open_entry)(image *img, int count, char16_t **args);

// A row of the table, written with designated initializers; the omitted fields are zero.
struct transformation_entry
{
    const char16_t *command = nullptr; // null ends the table
    transformation_run_entry run = nullptr;
    transformation_open_entry open = nullptr;
    int32_t no_edit = 0;
    int32_t mask_count = 0;        // -1 variable
    int32_t extra_input_count = 0; // -1 variable
    int32_t menu_id = 0;
    const char16_t *title = nullptr;
    int32_t usage_count = 0;
    WINDOWPLACEMENT initial_placement = {}; // length 0 while none is saved
};

// Stored command lines and settings may name a transformation by an old name: the one alias.
constexpr const char16_t *old_command_name = u"bilateral_sharpen";
constexpr const char16_t *old_command_successor = u"multipass_sharpen";
// The command that stands for command: the successor of the old name, else command itself.
const char16_t *apply_command_alias(const char16_t *command);

// What lower folders read of the table, which lives with the transformations; the shell fills
// the members at start-up.  Null: no placement saved.
struct transformation_table_hooks
{
    // As the table's get_initial_window_placement: false with the placement found.
    bool (*get_initial_window_placement)(const char16_t *command, WINDOWPLACEMENT *placement);
};

extern transformation_table_hooks table_hooks;
