/*
 * Picks a starting folder by trying the session's folder, then the Pictures folder, then "/", so
 * the result is not empty as long as the buffer has room for more than the closing NUL.
 */
#include "files/default_folder.h"

#include <algorithm>

#include "foundation/directories.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "platform/win/win.h"

void get_default_folder(char16_t *buffer, size_t size, bool warn)
{
    if (!buffer || size == 0)
        return;
    if (is_directory(session.default_folder))
    {
        copy_text(session.default_folder, buffer, size - 1);
        return;
    }
    if (warn)
        report_warning(u"Your default folder is currently inaccessible: %s.\n\nThe Windows My Pictures folder will be "
                       u"used as the default.",
                       session.default_folder);
    char16_t *pictures = nullptr;
    size_t n = std::min<size_t>(size - 1, max_path_length);
    if (SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures) == S_OK && pictures)
        copy_text(pictures, buffer, n);
    else
        copy_text(u"/", buffer, n);
    // The shell allocated this path; freeing null is harmless, so both branches share the call.
    CoTaskMemFree(pictures);
}
