#include "foundation/folders.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/directories.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

char16_t program_folder[path_buffer_size];
char16_t settings_folder[path_buffer_size];
char16_t data_folder[path_buffer_size];

namespace
{

// The folder's path with links and ".." resolved; empty when it cannot be.
std::string resolved_path(const char16_t *path)
{
    char resolved[PATH_MAX];
    return realpath(utf16_to_utf8(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

bool is_within(const std::string &inner, const std::string &outer)
{
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              (outer.back() == '/' || inner[outer.size()] == '/'));
}

// The copy of old settings is made here, inside the settings folder (so that each entry moves
// in by a rename on the same file system), and only then moved in.
constexpr char old_settings_aside_name[] = ".old settings being moved";
// The same copy once it is whole, while its entries move in: a run that ends among the renames
// leaves the rest here for the next start to move in.
constexpr char old_settings_whole_name[] = ".old settings moving in";
// What a start said of old settings it did not move, or not all of: a later start that finds
// them as they were says nothing again.  Kept in the settings folder until the old folder goes.
constexpr char old_settings_said_name[] = ".old settings said";

std::string old_settings_said_record(const std::string &target)
{
    return target + "/" + old_settings_said_name;
}

// Says the line once, on the standard error stream, unless a start before said it.
__attribute__((format(printf, 2, 3))) void say_once(const std::string &target, const char *format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::string record = old_settings_said_record(target);
    const std::u16string wide = utf8_to_utf16(record);
    std::string said;
    open_file_holder file;
    if (!open_file_for_reading(wide.c_str(), &file.file))
    {
        char block[4096];
        size_t count = sizeof block;
        while (read_file(file.file, &count, block) == file_read::data)
        {
            said.append(block, count);
            count = sizeof block;
        }
    }
    if (said == line || said.find(std::string("\n") + line) != std::string::npos || said.rfind(line, 0) == 0)
        return;
    std::fputs(line, stderr);
    said += line;
    write_own_file(wide.c_str(), said.data(), said.size());
}

// Moves every entry of aside into target without replacing anything; on a failure the entries
// moved go back, so that target is as it was.  True on failure.
bool move_entries_in(const std::string &aside, const std::string &target)
{
    std::vector<std::string> names, moved;
    if (list_folder_names(aside, &names))
        return note_file_error();
    for (const std::string &name : names)
    {
        const std::string entry = aside + "/" + name;
        const std::u16string from = utf8_to_utf16(entry), to = utf8_to_utf16(target + "/" + name);
        // A folder moves to another parent only when it may be written (its ".." changes): a
        // read-only one is opened for the move and closed again.
        struct stat info;
        const bool read_only_folder =
            lstat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
        // Never through a link that took the folder's place.
        if (read_only_folder)
            fchmodat(AT_FDCWD, entry.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
        const bool failed = move_file(from.c_str(), to.c_str());
        const int error = errno;
        if (read_only_folder)
            fchmodat(AT_FDCWD, (failed ? entry : target + "/" + name).c_str(), info.st_mode & 07777,
                     AT_SYMLINK_NOFOLLOW);
        if (!failed)
        {
            moved.push_back(name);
            continue;
        }
        note_file_reason(utf8_to_utf16(entry + ": " + std::strerror(error)).c_str());
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            std::rename((target + "/" + *it).c_str(), (aside + "/" + *it).c_str());
        return true;
    }
    return false;
}

// The renames into folder made durable before anything of the old folder goes.
bool sync_folder(const std::string &folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool failed = fd < 0 || fsync(fd) != 0;
    if (failed)
        note_file_reason(utf8_to_utf16(folder + ": " + std::strerror(errno)).c_str());
    if (fd >= 0)
        close(fd);
    return failed;
}

// Whether every entry of the whole copy has moved into the settings folder.  What is on disk
// decides: a sync that fails after the entries moved leaves them in use where they are.
bool whole_copy_moved_in(const std::string &whole)
{
    std::vector<std::string> names;
    return !list_folder_names(whole, &names) && names.empty();
}

} // namespace

bool set_settings_folder(const char16_t *folder)
{
    copy_text(folder, settings_folder, max_path_length);
    copy_text(folder, data_folder, max_path_length);
    return create_directory_path(settings_folder);
}

bool init_program_folders()
{
    char16_t module[path_buffer_size];
    if (GetModuleFileNameW(nullptr, module, path_buffer_size) == 0)
        return true;
    get_folder_of(module, program_folder);

    char16_t portable[path_buffer_size];
    if (!join_path(portable, program_folder, u"Settings") && is_directory(portable))
        return set_settings_folder(portable);

    char16_t *local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) != S_OK || !local)
        return note_file_reason(u"No home folder and no private folder for the settings");
    char16_t folder[path_buffer_size];
    bool failed = join_path(folder, local, u"Lumora");
    CoTaskMemFree(local);
    return failed || set_settings_folder(folder);
}

namespace
{

// The moved settings leave the old folder: only what the settings folder now holds alike goes,
// so that what was written there since the copy (or never copied, like a FIFO) stays.  The
// whole copy's empty folder stays until then: a run that ends during this leaves the next
// start to finish it.
bool remove_moved_settings(const std::string &from, const std::string &to, const std::string &whole,
                           const std::string &said_in)
{
    std::vector<std::string> left;
    clear_file_error();
    const bool failed = delete_copied_tree(utf8_to_utf16(from).c_str(), utf8_to_utf16(to).c_str(), &left);
    if (!failed)
        rmdir(whole.c_str());
    if (!left.empty())
    {
        std::string names;
        for (const std::string &name : left)
            names += (names.empty() ? "" : ", ") + name;
        say_once(said_in, "Lumora: the settings in %s moved to %s, except what is left in %s: %s\n", from.c_str(),
                 to.c_str(), from.c_str(), names.c_str());
    }
    if (failed)
        say_once(said_in,
                 "Lumora: the settings in %s moved to %s, but not all could be removed from %s (%s); the next "
                 "start tries again, and what it cannot remove is left for you to remove.\n",
                     from.c_str(), to.c_str(), from.c_str(), utf16_to_utf8(get_last_file_error()).c_str());
    // Nothing is left to say once the old folder has gone.
    if (!failed && left.empty())
        unlink(old_settings_said_record(said_in).c_str());
    return failed || !left.empty();
}

} // namespace

bool move_old_settings_folder(const char16_t *old_folder, const char16_t *target, bool *old_in_use)
{
    if (old_in_use)
        *old_in_use = false;
    const std::string old_name = utf16_to_utf8(old_folder), said_in = utf16_to_utf8(target);
    // A link would have the deletion empty the folder it points to.
    struct stat info;
    if (lstat(old_name.c_str(), &info) != 0)
    {
        unlink(old_settings_said_record(said_in).c_str());
        return false;
    }
    if (!S_ISDIR(info.st_mode))
    {
        say_once(said_in, "Lumora: the old settings at %s are not moved: it is not a folder.\n", old_name.c_str());
        return false;
    }
    if (create_directory_path(target))
        return true;
    const std::string from = resolved_path(old_folder), to = resolved_path(target);
    // The copy would run into itself and the deletion take the settings with it.
    if (from.empty() || to.empty() || is_within(from, to) || is_within(to, from))
    {
        say_once(said_in, "Lumora: the old settings in %s are not moved: one folder lies inside the other.\n",
                     old_name.c_str());
        return false;
    }
    // A run that ended while a whole copy moved in, or while the old folder was removed: the
    // rest of it moves in now, and the removal is finished.
    const std::string whole = to + "/" + old_settings_whole_name;
    if (lstat(whole.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        clear_file_error();
        if ((move_entries_in(whole, to) || sync_folder(to)) && !whole_copy_moved_in(whole))
        {
            say_once(said_in, "Lumora: the settings in %s could not all be moved to %s (%s); that folder is kept.\n",
                         from.c_str(), to.c_str(), utf16_to_utf8(get_last_file_error()).c_str());
            if (old_in_use)
                *old_in_use = true;
            return true;
        }
        return remove_moved_settings(from, to, whole, said_in);
    }
    // What a run that ended during an earlier copy left goes first (a link: the link only).
    const std::string aside = to + "/" + old_settings_aside_name;
    const std::u16string wide_aside = utf8_to_utf16(aside);
    if (lstat(aside.c_str(), &info) == 0 &&
        (S_ISDIR(info.st_mode) ? delete_directory_tree(wide_aside.c_str()) : unlink(aside.c_str()) != 0))
        return true;
    std::vector<std::string> old_names, held;
    for (const std::string *folder : {&from, &to})
        if (list_folder_names(*folder, folder == &from ? &old_names : &held))
        {
            say_once(said_in,
                     "Lumora: the settings in %s are not moved: %s cannot be read (%s); allow reading it, or move "
                     "the settings into %s yourself.\n",
                     from.c_str(), folder->c_str(), std::strerror(errno), to.c_str());
            return true;
        }
    // Settings of this version are never overwritten by older ones.  What else the folder holds
    // (a second copy's command line, written before the move) is no reason to leave the old
    // settings unused.
    for (const std::string &name : old_names)
        if (std::find(held.begin(), held.end(), name) != held.end())
        {
            say_once(said_in, "Lumora: the settings in %s are not moved: %s already holds %s.\n", from.c_str(),
                     to.c_str(), name.c_str());
            return false;
        }
    // Copied aside whole before anything moves in: a copy that stops (a full disk) leaves the
    // settings folder as it was, and the next start tries again.
    const std::u16string wide_whole = utf8_to_utf16(whole);
    clear_file_error();
    if (copy_folder_contents(old_folder, wide_aside.c_str()) ||
        (std::rename(aside.c_str(), whole.c_str()) != 0 &&
         note_file_reason(utf8_to_utf16(whole + ": " + std::strerror(errno)).c_str())) ||
        ((move_entries_in(whole, to) || sync_folder(to)) && !whole_copy_moved_in(whole)))
    {
        const std::string why = utf16_to_utf8(get_last_file_error());
        delete_directory_tree(wide_aside.c_str());
        delete_directory_tree(wide_whole.c_str());
        say_once(said_in, "Lumora: the settings in %s could not all be copied to %s (%s); that folder is kept.\n",
                 from.c_str(), to.c_str(), why.c_str());
        if (old_in_use)
            *old_in_use = true;
        return true;
    }
    return remove_moved_settings(from, to, whole, said_in);
}

bool move_documents_settings()
{
    char16_t *documents = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents) != S_OK || !documents)
        return false;
    char16_t old_folder[path_buffer_size];
    const bool too_long = join_path(old_folder, documents, u"Lumora");
    CoTaskMemFree(documents);
    if (too_long)
        return false;
    bool old_in_use = false;
    const bool failed = move_old_settings_folder(old_folder, settings_folder, &old_in_use);
    // What this session writes goes where its settings are: made in the settings folder, it
    // would stand in the way of the move that the next start tries again.
    if (old_in_use)
    {
        say_once(utf16_to_utf8(settings_folder),
                 "Lumora: this session keeps its settings in %s; the next start tries the move again.\n",
                 utf16_to_utf8(old_folder).c_str());
        copy_text(old_folder, settings_folder, max_path_length);
        copy_text(old_folder, data_folder, max_path_length);
    }
    return failed;
}
