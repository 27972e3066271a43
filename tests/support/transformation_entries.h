// A transformation's run and open entries, as the table holds them.
#pragma once

#include "transformations/transformation_table.h"

inline transformation_run_entry run_entry_of(const char16_t *command)
{
    const transformation_entry *row = find_transformation(command);
    return row ? row->run : nullptr;
}

inline transformation_open_entry open_entry_of(const char16_t *command)
{
    const transformation_entry *row = find_transformation(command);
    return row ? row->open : nullptr;
}
