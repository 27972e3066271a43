/*
 * Tells whether a path names an existing folder, following symbolic links through stat.
 */
#include "foundation/directories.h"

#include <sys/stat.h>

#include "platform/unicode.h"

bool is_directory(const char16_t *path)
{
    if (!path || !*path)
        return false;
    struct stat info;
    return stat(utf16_to_utf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
