/*
 * Keeps session.recent_files as a packed list of heap-allocated paths, with null slots only at the
 * end. Counting, lookup, adding and removing close the gaps first, since a loaded session can
 * leave holes and the search stops at the first null. The list owns its strings, so dropping an
 * entry frees it, while moving one only shifts pointers.
 */
#include "shell/recent_files.h"

#include <cstdlib>

#include "files/default_folder.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "image/image_record.h"

namespace
{

// A session file may leave holes between filled slots; the menus number entries from the top.
void close_recent_file_gaps()
{
    int filled = 0;
    for (int i = 0; i < recent_file_slots; i++)
    {
        // The slot is cleared before the path is stored again, so an entry already in place
        // (filled equal to i) survives.
        char16_t *path = session.recent_files[i];
        session.recent_files[i] = nullptr;
        if (path)
            session.recent_files[filled++] = path;
    }
}

int find_recent_file(const char16_t *path)
{
    for (int i = 0; i < recent_file_slots && session.recent_files[i]; i++)
    {
        if (is_same_text(session.recent_files[i], path))
            return i;
    }
    return -1;
}

} // namespace

int count_recent_files()
{
    close_recent_file_gaps();
    int n = 0;
    while (n < recent_file_slots && session.recent_files[n])
        n++;
    return n;
}

const char16_t *get_recent_file(int slot)
{
    if (slot < 0 || slot >= recent_file_slots)
        return nullptr;
    close_recent_file_gaps();
    return session.recent_files[slot];
}

void add_recent_file(const char16_t *path)
{
    // A longer path could only be kept cut, and would then name another file.
    if (!path || !path[0] || get_text_length(path) > max_path_length)
        return;
    close_recent_file_gaps();
    int found = find_recent_file(path);
    if (found == 0)
        return;
    if (found > 0)
    {
        // Entries 0 to found - 1 shift down over this slot, so its pointer is saved first: with
        // found = 2, A B C becomes C A B.
        char16_t *entry = session.recent_files[found];
        for (int i = found; i > 0; i--)
            session.recent_files[i] = session.recent_files[i - 1];
        session.recent_files[0] = entry;
        return;
    }
    // Copying before the oldest entry is freed leaves the list unchanged when memory runs out.
    char16_t *copy = duplicate_text(path);
    if (!copy)
        return;
    std::free(session.recent_files[recent_file_slots - 1]);
    for (int i = recent_file_slots - 1; i > 0; i--)
        session.recent_files[i] = session.recent_files[i - 1];
    session.recent_files[0] = copy;
}

void remove_recent_file(const char16_t *path)
{
    if (!path)
        return;
    close_recent_file_gaps();
    int found = find_recent_file(path);
    if (found < 0)
        return;
    std::free(session.recent_files[found]);
    for (int i = found; i < recent_file_slots - 1; i++)
        session.recent_files[i] = session.recent_files[i + 1];
    session.recent_files[recent_file_slots - 1] = nullptr;
}

void clear_recent_files()
{
    for (char16_t *&entry : session.recent_files)
    {
        std::free(entry);
        entry = nullptr;
    }
    get_default_folder(session.last_file_open_folder, path_buffer_size, false);
}
