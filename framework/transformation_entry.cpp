/*
 * Holds the zero-initialised hooks and maps the old command name, passing null and other names
 * through.
 */
#include "framework/transformation_entry.h"

#include "foundation/strings.h"

transformation_table_hooks table_hooks = {};

const char16_t *apply_command_alias(const char16_t *command)
{
    return command && is_same_text(command, old_command_name) ? old_command_successor : command;
}
