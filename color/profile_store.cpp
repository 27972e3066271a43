/*
 * Finds, reads, lists and installs colour profile files in a system folder and a user folder.
 * list_installed_profiles gathers the paths, read_profile_file loads each file, and the ICC
 * readers supply the class, colour space and description by which list_profiles filters and
 * load_profile_by_description searches. The two global folder paths steer all of this, so they
 * should be set before the first scan or install; an empty path leaves that folder out. Profile
 * contents are not cached: each list or look-up reads the files again.
 */
#include "color/profile_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/profile_reader.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/unicode.h"

char16_t system_color_folder[path_buffer_size] = u"/usr/share/color/icc";
char16_t user_color_folder[path_buffer_size] = u"";

namespace
{

// Profiles larger than this are not profiles we can use.
constexpr long max_profile_bytes = 256L << 20;

// to needs room for max_path_length + 1 characters. A null from gives an empty path, and longer
// text is cut.
void copy_path(const char16_t *from, char16_t *to)
{
    int i = 0;
    for (; from && from[i] && i < max_path_length; i++)
        to[i] = from[i];
    to[i] = 0;
}

bool has_extension(const std::string &name, const char *ext)
{
    size_t n = std::strlen(ext);
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)name[name.size() - n + i]) != ext[i])
            return false;
    return true;
}

// Files of one extension in a folder, in name order; true when the folder exists but
// cannot be listed.
bool list_folder(const char16_t *folder, const char *ext, std::vector<std::u16string> *paths)
{
    if (!folder[0])
        return false;
    std::string dir = utf16_to_utf8(folder);
    DIR *d = opendir(dir.c_str());
    // A folder that is not there just holds no profiles; other errors, such as missing permission,
    // fail the whole listing.
    if (!d)
        return errno != ENOENT && errno != ENOTDIR;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
    {
        std::string name = e->d_name;
        if (has_extension(name, ext))
            names.push_back(name);
    }
    closedir(d);
    // readdir gives no fixed order, and load_profile_by_description takes the first match, so
    // sorting keeps that choice the same from run to run.
    std::sort(names.begin(), names.end());
    for (auto &name : names)
    {
        std::u16string path = utf8_to_utf16(dir + "/" + name);
        // copy_path would cut a longer path, which would then name a different file.
        if (path.size() <= max_path_length)
            paths->push_back(path);
    }
    return false;
}

// Every installed profile file: "*.icm" of both folders, then "*.icc".
bool list_installed_profiles(std::vector<std::u16string> *paths)
{
    // The extension is the outer loop, so a user's .icm comes ahead of a system .icc with the same
    // description.
    for (const char *ext : {".icm", ".icc"})
        if (list_folder(system_color_folder, ext, paths) || list_folder(user_color_folder, ext, paths))
            return true;
    return false;
}

// A profile file that cannot be read (or is too short to be one) is skipped by the scans;
// the user hears about each such file once, not on every list and look-up.
void warn_unreadable_profile(const std::u16string &path)
{
    static std::mutex lock;
    static std::set<std::u16string> warned;
    {
        // The lock covers only the set and is released before the warning goes out.
        std::lock_guard<std::mutex> hold(lock);
        if (!warned.insert(path).second)
            return;
    }
    report_warning(u"Skipped unreadable color profile: %s", path.c_str());
}

bool in_filter(const char16_t *filter, const char16_t *text)
{
    if (!filter)
        return true;
    // The filter is a run of zero-terminated items closed by U+0001, as in "RGB", 0, "GRAY", 0, 1.
    // The step of length + 1 passes over each terminator; without the closing mark the loop would
    // run off the end.
    for (const char16_t *item = filter; *item != u'\u0001'; item += std::char_traits<char16_t>::length(item) + 1)
        if (std::u16string_view(item) == text)
            return true;
    return false;
}

bool file_exists(const char16_t *folder, const char16_t *name)
{
    if (!folder[0])
        return false;
    struct stat st;
    return stat((utf16_to_utf8(folder) + "/" + utf16_to_utf8(name)).c_str(), &st) == 0;
}

bool make_folders(const std::string &path)
{
    // Starting at 1 passes over a leading slash: "/a/b" makes "/a" and then "/a/b". Folders that
    // exist already are accepted.
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/')
        {
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return true;
        }
    return false;
}

} // namespace

void set_color_folders(const char16_t *system_folder, const char16_t *user_folder)
{
    copy_path(system_folder, system_color_folder);
    copy_path(user_folder, user_color_folder);
}

void set_default_color_folders()
{
    if (user_color_folder[0])
        return;
    const char *data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // A relative XDG_DATA_HOME is ignored, and so is a relative HOME; with neither usable the user
    // folder stays empty.
    if (data && data[0] == '/')
        folder = std::string(data) + "/icc";
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.local/share/icc";
    std::u16string wide = utf8_to_utf16(folder);
    if (wide.size() <= max_path_length)
        copy_path(wide.c_str(), user_color_folder);
}

// On success the caller owns *bytes and releases it with std::free; on failure it stays null.
// open_failed, when given, tells a file that could not be opened from one that could not be used.
bool read_profile_file(const char16_t *path, uint8_t **bytes, int32_t *size, bool *open_failed)
{
    *bytes = nullptr;
    *size = 0;
    if (open_failed)
        *open_failed = false;
    // Without blocking, so that a pipe or device in the colour folder cannot hang a scan; only
    // regular files of a sane size are read.
    int fd = open(utf16_to_utf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (open_failed)
            *open_failed = true;
        return true;
    }
    bool failed = true;
    struct stat st;
    // The size limit also keeps the cast to int32_t below from overflowing.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_profile_bytes)
    {
        size_t length = size_t(st.st_size);
        // malloc(0) may return null, which would look like a failure. An empty file instead
        // succeeds, with a block and size 0.
        uint8_t *block = (uint8_t *)std::malloc(length > 0 ? length : 1);
        size_t done = 0;
        while (block && done < length)
        {
            ssize_t n = read(fd, block + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (block && done == length)
        {
            *bytes = block;
            *size = int32_t(length);
            failed = false;
        }
        else
            std::free(block);
    }
    close(fd);
    return failed;
}

int list_profiles(const char16_t *label, const char16_t *second, const char16_t *class_filter,
                  const char16_t *space_filter, char16_t *output)
{
    // With a null output the call returns the number of characters needed, so failure has to be
    // negative there; with a buffer, 0 is success and 1 failure.
    int failure = output ? 1 : -1;
    std::vector<std::u16string> paths;
    if (list_installed_profiles(&paths))
        return failure;
    std::vector<std::u16string> items;
    if (second && second[0])
        items.push_back(second);
    for (auto &path : paths)
    {
        uint8_t *bytes;
        int32_t size;
        if (read_profile_file(path.c_str(), &bytes, &size))
        {
            warn_unreadable_profile(path);
            continue;
        }
        bool skip = false;
        if (class_filter || space_filter)
        {
            if (size < 128)
            {
                warn_unreadable_profile(path);
                std::free(bytes);
                continue;
            }
            char16_t text[5];
            get_profile_class(bytes, size, text, 5);
            skip = !in_filter(class_filter, text);
            get_profile_color_space(bytes, size, text, 5);
            skip = skip || !in_filter(space_filter, text);
        }
        char16_t description[256];
        if (!skip && !get_profile_description(bytes, size, description, 256))
            items.push_back(description);
        std::free(bytes);
    }
    // Label "A" with items "B" and "C" becomes A 0 B 0 C 0 1, which is 7 characters. Without a
    // label its place is kept as an empty string.
    std::u16string list = label ? label : u"";
    list.push_back(0);
    for (auto &item : items)
    {
        list += item;
        list.push_back(0);
    }
    list.push_back(u'\u0001');
    if (!output)
        return int(list.size());
    std::copy(list.begin(), list.end(), output);
    sort_list_items(output);
    return 0;
}

bool load_profile_by_description(const char16_t *description, char16_t *path)
{
    // "None" counts as found but leaves path untouched, so a caller that needs an empty path must
    // clear it.
    if (std::u16string_view(description) == u"None")
        return false;
    std::vector<std::u16string> paths;
    if (list_installed_profiles(&paths))
        return true;
    for (auto &candidate : paths)
    {
        uint8_t *bytes;
        int32_t size;
        if (read_profile_file(candidate.c_str(), &bytes, &size))
        {
            warn_unreadable_profile(candidate);
            continue;
        }
        char16_t text[256];
        bool found = !get_profile_description(bytes, size, text, 256) && std::u16string_view(text) == description;
        std::free(bytes);
        if (found)
        {
            copy_path(candidate.c_str(), path);
            return false;
        }
    }
    return true;
}

void install_standard_profiles()
{
    if (!user_color_folder[0])
        return;
    std::string folder = utf16_to_utf8(user_color_folder);
    bool made = false;
    for (int i = 0; standard_profile_files[i][0]; i++)
    {
        const char16_t *name = standard_profile_files[i];
        // A copy in either folder is enough, so a file the user already has under that name is not
        // overwritten.
        if (file_exists(system_color_folder, name) || file_exists(user_color_folder, name))
            continue;
        std::vector<uint8_t> bytes;
        if (make_standard_profile(name, &bytes))
            continue;
        // The folder is made only once there is a profile to write. If that fails, the later
        // profiles would have nowhere to go either, so the whole install stops.
        if (!made && make_folders(folder))
            return;
        made = true;
        // Through a temporary file renamed into place, so that a half-written profile is never
        // listed.  A failure only leaves that profile out.
        std::u16string path = utf8_to_utf16(folder + "/" + utf16_to_utf8(name));
        write_own_file(path.c_str(), bytes.data(), bytes.size());
    }
}
