#include "files/missing_file.h"

#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

// The search list is not built yet: with no rules only the file where it was is found.
bool find_missing_file(const char16_t *missing, const char16_t *, const char16_t *, char16_t *out)
{
    copy_text(missing, out, max_path_length);
    return !does_file_exist(out);
}
