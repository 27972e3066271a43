/*
 * Builds, splits and edits UTF-16 paths with '/' as separator, in buffers the caller supplies.
 * Extensions are found through extension_position, which looks only behind the last '/', except in
 * get_image_extension, which scans the whole path. The routines that join paths or add a default
 * extension show a message when the result would pass max_path_length, while append_text only
 * returns true. Only get_folder_of looks at the disk; the others work on the text alone.
 */
#include "foundation/paths.h"

#include <sys/stat.h>

#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "platform/unicode.h"

namespace
{

// The entries include the dot, so "tif" without one is not recognised. Script and workspace files
// are listed too, so strip_image_extension removes their endings as well.
const char16_t *const image_extensions[] = {
    u".tif",  u".tiff", u".jpg",    u".jpeg",      u".bmp", u".png", u".gif", u".dng", u".heic", u".heif",
    u".avif", u".webp", u".script", u".workspace", u".nef", u".nrw", u".arw", u".cr2", u".cr3",  u".orf",
    u".raw",  u".rw2",  u".raf",    u".pef",       u".ptx", u".x3f", u".mos", u".3fr", u".fff"};

// Start of the file-name part: just after the last '/'.
size_t file_name_start(const char16_t *path, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; i++)
        if (path[i] == u'/')
            start = i + 1;
    return start;
}

// Position of the extension's '.' in the file-name part, or -1.
long extension_position(const char16_t *path)
{
    // The index counts from the start of the whole path, so callers can use path + dot.
    // "archive.tar.gz" gives 11, "/a.b/c" gives -1, and a name such as ".profile" is all
    // extension.
    size_t length = get_text_length(path);
    size_t start = file_name_start(path, length);
    for (size_t i = length; i > start; i--)
        if (path[i - 1] == u'.')
            return long(i - 1);
    return -1;
}

void report_too_long()
{
    report_error(u"Pathname too long");
}

} // namespace

bool is_image_extension(const char16_t *extension)
{
    for (const char16_t *known : image_extensions)
        if (is_same_text_nocase(extension, known))
            return true;
    return false;
}

bool join_path(char16_t *dest, const char16_t *folder, const char16_t *name)
{
    // The result is built in a local buffer and copied out last, so dest may be the same buffer as
    // folder or name.
    char16_t result[path_buffer_size];
    size_t folder_length = get_text_length(folder);
    size_t name_length = get_text_length(name);
    bool has_separator = folder_length > 0 && folder[folder_length - 1] == u'/';
    // Measured from the full lengths before any cutting: "/a" and "b" need 2 + 1 + 1 characters.
    // If that is too long, the name is left out and dest receives the folder part alone.
    size_t total = folder_length + (has_separator ? 0 : 1) + name_length;
    copy_text(folder, result, max_path_length);
    size_t n = get_text_length(result);
    if (!has_separator && n < size_t(max_path_length))
        result[n++] = u'/';
    result[n] = 0;
    bool too_long = total > size_t(max_path_length);
    if (too_long)
        report_too_long();
    else
        copy_text(name, result + n, name_length);
    copy_text(result, dest, max_path_length);
    return too_long;
}

bool append_path(char16_t *path, const char16_t *name)
{
    // An empty name leaves the path as it is, without adding a separator.
    if (!name || !*name)
        return false;
    size_t length = get_text_length(path);
    if (length == 0 || path[length - 1] != u'/')
    {
        if (length >= size_t(max_path_length))
        {
            report_too_long();
            return true;
        }
        path[length++] = u'/';
        path[length] = 0;
    }
    // When the name does not fit, a separator added just above stays in the path.
    if (length + get_text_length(name) > size_t(max_path_length))
    {
        report_too_long();
        return true;
    }
    copy_text(name, path + length, max_path_length - length);
    return false;
}

bool append_text(char16_t *text, size_t size, const char16_t *suffix)
{
    if (size == 0)
        return true;
    size_t length = get_text_length(text);
    if (length >= size)
        return true; // not even the text itself fits
    // size includes the terminator, room does not. With size 8 and the text "abcd", room is 3, so
    // the suffix ".tiff" of 5 characters gives true.
    size_t room = size - 1 - length;
    size_t suffix_length = get_text_length(suffix);
    copy_text(suffix, text + length, room);
    return suffix_length > room;
}

void add_default_extension(char16_t *path, const char16_t *extension)
{
    // Any extension counts, known or not: "scan.v2" is left alone.
    if (extension_position(path) >= 0)
        return;
    if (get_text_length(path) + get_text_length(extension) > size_t(max_path_length))
    {
        report_too_long();
        return;
    }
    append_text(path, path_buffer_size, extension);
}

// False means the extension matches or was absent, in which case path itself is changed by adding
// the wanted one. True means another extension is there, and path is untouched.
bool check_extension(char16_t *path, const char16_t *wanted)
{
    long dot = extension_position(path);
    if (dot < 0)
    {
        add_default_extension(path, wanted);
        return false;
    }
    return !is_same_text_nocase(path + dot, wanted);
}

void get_extension(const char16_t *path, char16_t *dest)
{
    long dot = extension_position(path);
    copy_text(dot < 0 ? u"" : path + dot, dest, max_path_length);
}

void get_image_extension(const char16_t *path, char16_t *dest)
{
    size_t length = get_text_length(path);
    // Clearing first leaves dest empty for a path without a dot and for an unknown extension.
    dest[0] = 0;
    for (size_t i = length; i > 0; i--)
        if (path[i - 1] == u'.')
        {
            // A dot in a folder name does no harm: "/a.tif/b" yields ".tif/b", which matches no
            // entry.
            if (is_image_extension(path + i - 1))
                copy_text(path + i - 1, dest, max_path_length);
            return;
        }
}

void strip_extension(char16_t *path)
{
    long dot = extension_position(path);
    if (dot >= 0)
        path[dot] = 0;
}

void strip_image_extension(char16_t *path)
{
    long dot = extension_position(path);
    if (dot >= 0 && is_image_extension(path + dot))
        path[dot] = 0;
}

bool replace_image_extension(char16_t *path, size_t size, const char16_t *suffix)
{
    // Endings that are not image extensions survive: with ".txt", "scan.tif" becomes "scan.txt"
    // but "scan.v2" becomes "scan.v2.txt".
    strip_image_extension(path);
    return append_text(path, size, suffix);
}

void get_file_name(const char16_t *path, char16_t *dest)
{
    size_t length = get_text_length(path);
    size_t start = file_name_start(path, length);
    // The limit is the length of the name, not the size of dest, so the caller must provide enough
    // room. A path ending in '/' gives an empty name.
    copy_text(path + start, dest, length - start);
}

// "/a/b" becomes "/a", "/a" becomes "/", and "a" becomes ".". Since an empty path also becomes
// ".", the buffer must hold two characters.
void remove_file_name(char16_t *path)
{
    size_t length = get_text_length(path);
    size_t start = file_name_start(path, length);
    if (start == 0)
    {
        copy_text(u".", path, 1);
        return;
    }
    path[start] = 0;
    // Drop the separator, except the one that is the root itself.
    if (start > 1)
        path[start - 1] = 0;
}

void get_folder_of(const char16_t *path, char16_t *dest)
{
    copy_text(path, dest, max_path_length);
    struct stat info;
    // A path that cannot be examined is treated as a file, so its last part is dropped. stat
    // follows links, so a link to a folder counts as a folder.
    if (stat(utf16_to_utf8(dest).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        remove_file_name(dest);
}

// For a bare name, not a path, as '/' is replaced too: "a/b:c" becomes "a_b_c". The length does
// not change.
void sanitize_file_name(char16_t *name)
{
    for (char16_t *p = name; *p; p++)
        if (*p == u'"' || *p == u'/' || *p == u':' || *p == u'?' || *p == u'\\' || *p == u'|')
            *p = u'_';
}

bool is_same_string(const char16_t *a, const char16_t *b)
{
    return is_same_text(a, b);
}
