// The default image folder that every file dialog starts in.
#pragma once

#include <cstddef>

// The session's default folder when it names an existing folder; otherwise (after a warning
// when warn is set) the user's Pictures folder, or "/" when there is none.  The setting itself
// is left unchanged.  At most size - 1 characters are stored.
void get_default_folder(char16_t *buffer, size_t size, bool warn);
