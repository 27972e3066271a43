// The process's current folder: read, taken for relative paths, and put back.
#pragma once

#include "foundation/paths.h"

bool set_current_folder(const char16_t *path);
// The process's folder into out (path_buffer_size characters); true when it does not fit.
bool get_current_folder(char16_t *out);
// A relative path taken from the process's folder, into out (path_buffer_size characters; out
// may be path); an absolute path is copied.  True when the result does not fit.
bool make_absolute_path(const char16_t *path, char16_t *out);

// Puts the process's folder back when it goes out of scope.
struct current_folder_keeper
{
    char16_t folder[path_buffer_size] = {};
    bool known = false;
    current_folder_keeper() { known = !get_current_folder(folder); }
    ~current_folder_keeper()
    {
        if (known)
            set_current_folder(folder);
    }
    current_folder_keeper(const current_folder_keeper &) = delete;
    current_folder_keeper &operator=(const current_folder_keeper &) = delete;
};
