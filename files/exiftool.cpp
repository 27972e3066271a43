/*
 * Runs ExifTool as a separate program to read metadata listings, copy metadata and thumbnails into
 * files, and geotag a folder. A reading run writes its output to a file in a private temporary
 * folder; the text is loaded from there and can be attached to a pixel buffer as a tag, which the
 * value lookups parse later without another run. A writing run builds an argument list around the
 * target file and may take a thumbnail from a temporary folder of its own. Folders, popups and
 * thumbnails are held by scope objects, so early returns clean up as well. The bool functions
 * offered to callers return true on failure.
 */
#include "files/exiftool.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/image_file_types.h"
#include "files/wic_writers.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/stoppable_run.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "framework/progress_popup.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/pixel_buffer_holder.h"
#include "platform/unicode.h"

// Empty means that find_exiftool searches; otherwise this path is the only one tried.
char16_t exiftool_program_override[path_buffer_size];
// Applies to the runs that read a file's metadata into a buffer; runs given no limit of their own
// use exiftool_time_limit_seconds.
int exiftool_reading_time_limit_seconds = 60;

namespace
{

constexpr int thumbnail_side = 160;

// Folders are both made and recognised by this prefix. The process id must follow it directly,
// because remove_stale_exiftool_folders parses the number from that position.
constexpr char exiftool_folder_prefix[] = "lumora-exiftool-";

// ExifTool reads '%' in file names given to -tagsFromFile and "<=" as a format, so the
// folders (and the thumbnails handed over from them) stay where no such character is.
std::string temporary_base()
{
    const char *base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back too, and so does one holding '%' or '$': "/data/50%"
    // gives "/tmp".
    if (!base || !*base || std::strpbrk(base, "%$"))
        base = "/tmp";
    return base;
}

// Works on a flat folder only: unlink does not remove a subfolder, and rmdir then leaves the
// parent standing. A symbolic link is removed itself and its target stays, which the links made by
// literal_file_argument depend on.
void remove_folder_and_files(const std::string &path)
{
    if (DIR *dir = opendir(path.c_str()))
    {
        while (dirent *entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                unlink((path + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(path.c_str());
}

// A folder of our own for the files handed to or collected from ExifTool, so that no other
// program's file is overwritten and two runs never share one.  Removed with what it holds.
struct private_folder
{
    // Empty when no folder could be made, or when it was removed or handed to a caller; failed()
    // and remove_all() both go by this.
    std::string path;

    private_folder()
    {
        // The process id in the name tells a later start which folders a killed copy left.
        std::string pattern = temporary_base() + "/" + exiftool_folder_prefix + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp replaces the six X characters in place and creates the folder for this user
        // alone, so path is taken from pattern only after it succeeded.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~private_folder() { remove_all(); }
    // A copy would delete the same folder a second time, possibly while the other owner still uses
    // it.
    private_folder(const private_folder &) = delete;
    private_folder &operator=(const private_folder &) = delete;

    bool failed() const { return path.empty(); }
    std::u16string file(const char *name) const { return utf8_to_utf16(path + "/" + name); }
    void remove_all()
    {
        if (path.empty())
            return;
        remove_folder_and_files(path);
        // Clearing the path makes a second call, such as the destructor's, do nothing.
        path.clear();
    }
};

// The status popup for as long as ExifTool runs.
struct status_popup
{
    explicit status_popup(const char16_t *format, const char16_t *path)
    {
        char16_t text[600];
        format_text(text, format, path);
        popup_show_status(text);
    }
    ~status_popup() { popup_hide_status(); }
    status_popup(const status_popup &) = delete;
    status_popup &operator=(const status_popup &) = delete;
};

// A file name that cannot be read as an option.
std::u16string file_argument(const char16_t *path)
{
    // "-a.jpg" becomes "./-a.jpg", which names the same file relative to the current folder; other
    // names pass unchanged.
    std::u16string p = path;
    if (!p.empty() && p[0] == u'-')
        p = u"./" + p;
    return p;
}

// A file name that reaches ExifTool as it stands where ExifTool reads it as a pattern: "%d" and
// the like in "-tagsFromFile" and "<=" names (which no escape undoes), wildcards in "-geotag".
// Such a name is handed over as a link of plain name in a private folder; false with the name
// to pass in *argument, true when no link could be made.
bool literal_file_argument(const char16_t *path, private_folder *folder, const char *name, std::u16string *argument)
{
    *argument = path;
    // Names without any of these four characters need no link and leave the folder untouched, so a
    // failed folder matters only for the rest.
    if (std::u16string_view(path).find_first_of(u"%*?[") == std::u16string_view::npos)
        return false;
    std::string target = utf16_to_utf8(path);
    char resolved[PATH_MAX];
    // The link lies in another folder, where a relative target would be resolved from the wrong
    // place; realpath makes it absolute and also fails for a file that does not exist.
    if (folder->failed() || !realpath(target.c_str(), resolved))
        return true;
    // The link keeps a plain extension: ExifTool tells some formats by it.
    std::string link = folder->path + "/" + name;
    // The dot has to come after the first character of the file name, so "/a.b/c" and "/a/.jpg"
    // have no extension here. With the name "source", "/a/50%.tif" is linked as "source.tif",
    // while "/a/x.t%f" gets no extension, since the link must stay free of pattern characters.
    const char *slash = std::strrchr(resolved, '/'), *dot = std::strrchr(resolved, '.');
    if (dot && dot > slash + 1 &&
        std::all_of(dot + 1, dot + std::strlen(dot), [](char c) { return std::isalnum((unsigned char)c) != 0; }))
        link += dot;
    if (symlink(resolved, link.c_str()) != 0)
        return true;
    *argument = utf8_to_utf16(link);
    return false;
}

// Runs ExifTool with the arguments (the program's path comes first); output and error files
// may be null.  True when it could not start, did not end within time_limit seconds (exit_code
// then -1) or, with check_exit, did not report success.
bool run_exiftool(const char16_t *program, const std::vector<std::u16string> &arguments, const char16_t *output,
                  const char16_t *error, bool check_exit, int time_limit = exiftool_time_limit_seconds,
                  int *exit_code_out = nullptr)
{
    // Holds pointers into program and arguments, not copies, so both must stay unchanged until the
    // run has ended; the closing null marks the end of the list.
    std::vector<const char16_t *> argv;
    argv.push_back(program);
    for (const std::u16string &a : arguments)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int exit_code = 0;
    const bool failed = run_helper_program(argv.data(), output, error, &exit_code, time_limit, nullptr);
    // Passed on before the result is decided, so that a caller can tell a run that timed out from
    // another failure.
    if (exit_code_out)
        *exit_code_out = exit_code;
    // Without check_exit a nonzero exit code still counts as success, and the caller goes on to
    // whatever output was written.
    return failed || (check_exit && exit_code != 0);
}

// Fills program for the coming run. When this returns true the message has already been shown, so
// callers just return their own failure.
bool report_missing_exiftool(char16_t *program, const char16_t *message)
{
    if (!find_exiftool(program))
        return false;
    report_error(message);
    return true;
}

// The whole of a file into bytes.  On failure why gets the message a listing read reports
// (empty when the file could not be opened); nothing is shown, so any thread may call it.
bool read_output_bytes(const char16_t *path, std::string *bytes, std::u16string *why)
{
    char16_t text[600];
    open_file_holder file;
    if (open_file_for_reading(path, &file.file))
        return true;
    int64_t size = 0;
    if (get_file_size(file.file, &size))
    {
        format_text(text, u"Cannot get metadata file size: %s", path);
        *why = text;
        return true;
    }
    bytes->assign(size_t(size), '\0');
    size_t count = size_t(size);
    // An empty file is a success with no bytes and skips the read. Otherwise count goes in as the
    // wanted size and comes back as the size read, and a short read is a failure.
    bool failed = size > 0 && (read_file(file.file, &count, bytes->data()) != file_read::data || count != size_t(size));
    if (failed)
    {
        format_text(text, u"Error reading file: %s", path);
        *why = text;
        // Nothing half read is left for a caller to parse.
        bytes->clear();
    }
    return failed;
}

// The same, with the message reported.
bool read_output_file(const char16_t *path, std::string *bytes)
{
    std::u16string why;
    const bool failed = read_output_bytes(path, bytes, &why);
    if (failed && !why.empty())
        report_error(u"%s", why.c_str());
    return failed;
}

// A reading run of the file at path over the whole argument list; the output into bytes.  With
// a time limit, a run that outlasts it is reported.
bool run_listing_arguments(const char16_t *path, const std::vector<std::u16string> &arguments, std::string *bytes,
                           int time_limit = exiftool_time_limit_seconds)
{
    char16_t program[path_buffer_size];
    if (report_missing_exiftool(program, u"ExifTool not found - please re-install Lumora"))
        return true;
    // Must outlive the read at the end, since its destructor deletes the output file.
    private_folder folder;
    if (folder.failed())
        return true;
    std::u16string output = folder.file("metadata.txt");
    std::u16string error = folder.file("errors.txt");
    {
        // The inner block takes the popup down before the output is read, so a message about that
        // file does not appear beneath it.
        status_popup status(u"Extracting metadata from file: %s", path);
        int exit_code = 0;
        if (run_exiftool(program, arguments, output.c_str(), error.c_str(), false, time_limit, &exit_code))
        {
            if (exit_code == -1)
                report_error(u"Reading the metadata took too long: %s\nThe image opens without them.", path);
            return true;
        }
    }
    return read_output_file(output.c_str(), bytes);
}

// A reading run: the arguments before the file, the file last.
bool run_listing(const char16_t *path, std::vector<std::u16string> arguments, std::string *bytes,
                 int time_limit = exiftool_time_limit_seconds)
{
    // After "--" ExifTool takes no more options, so the last argument can only be a file.
    arguments.push_back(u"--");
    arguments.push_back(file_argument(path));
    return run_listing_arguments(path, arguments, bytes, time_limit);
}

// -G puts the group in brackets before each tag, which find_composite_value looks for, and -s
// prints tag names instead of descriptions, so its callers pass names such as "GPSLatitude". -c
// sets coordinates to decimal degrees with six decimals. Changing one of these options means
// changing that parser or its callers.
const std::vector<std::u16string> location_arguments = {u"-location:all", u"-G", u"-a", u"-s", u"-c", u"%.6f"};

// A line between two listings of one run that no file's metadata can predict.
std::u16string make_listing_mark()
{
    // Two random numbers give sixteen hex digits. read_file_listings splits at the first
    // occurrence of the mark, so text in the file's metadata must not be able to contain it.
    std::random_device random;
    char mark[64];
    std::snprintf(mark, sizeof mark, "{lumora-listing-%08x%08x}", unsigned(random()), unsigned(random()));
    return utf8_to_utf16(mark);
}

bool append_listing_tag(const char16_t *path, std::vector<std::u16string> arguments, int32_t tag_id,
                        pixel_buffer *buffer, int time_limit)
{
    std::string bytes;
    if (run_listing(path, std::move(arguments), &bytes, time_limit))
        return true;
    // The count is the number of bytes without a closing NUL; find_tag_text hands the same count
    // back as the text's length.
    return add_metadata_tag(buffer, tag_id, tag_type_ascii, int32_t(bytes.size()), bytes.data());
}

// One line of a listing: [start, end) with the end cut at limit characters.
struct listing_line
{
    // Points into the listing itself and has no closing NUL, so every access has to be bounded by
    // length.
    const char *start;
    size_t length;
};

// Calls visit on each non-empty line (at most limit characters kept) until it returns true.
template<typename Visit>
bool for_each_line(const char *text, size_t length, size_t limit, Visit visit)
{
    // Stops at length or at a NUL, whichever comes first. A run of line-break characters counts as
    // one break: "a\r\n\r\nb" visits "a" and "b".
    size_t i = 0;
    while (i < length && text[i])
    {
        size_t start = i;
        while (i < length && text[i] && text[i] != '\r' && text[i] != '\n')
            i++;
        size_t n = i - start;
        while (i < length && (text[i] == '\r' || text[i] == '\n'))
            i++;
        if (n == 0)
            continue;
        // The limit is applied after the whole line was scanned, so the rest of an overlong line
        // is dropped and never visited as a line of its own.
        if (visit(listing_line{text + start, n < limit ? n : limit}))
            return true;
    }
    return false;
}

// The value after a separator colon: from two characters after it to the line's end, as
// characters (the listing is UTF-8).  True when it needs capacity characters or more.
bool copy_listing_value(const listing_line &line, size_t colon, char16_t *value, size_t capacity)
{
    // In "ISO : 200" the colon is at 4, so the value starts at 6 and is "200". In "ISO :" position
    // 6 lies past the length of 5, and the value is empty instead of reaching into the next line.
    size_t from = colon + 2 < line.length ? colon + 2 : line.length;
    std::u16string text = utf8_to_utf16(std::string_view(line.start + from, line.length - from));
    // The capacity includes the closing NUL, so 4 holds at most three UTF-16 units. A longer value
    // is refused and not cut.
    if (text.size() >= capacity)
        return true;
    std::copy(text.begin(), text.end(), value);
    value[text.size()] = 0;
    return false;
}

// Compares the whole label, case included, after dropping the blanks that pad it up to the colon,
// so "Date" does not match "Date Created".
bool matches_label(const listing_line &line, size_t label_start, size_t colon, const char *label)
{
    size_t end = colon;
    while (end > label_start && line.start[end - 1] == ' ')
        end--;
    size_t n = std::strlen(label);
    return end - label_start == n && std::memcmp(line.start + label_start, label, n) == 0;
}

// A null buffer counts as one without the tag. On true, text and length are not set.
bool find_tag_text(const pixel_buffer *buffer, int32_t tag_id, const char **text, size_t *length)
{
    const metadata_tag *tag = buffer ? find_metadata_tag(buffer, tag_id) : nullptr;
    if (!tag || !tag->data)
        return true;
    *text = reinterpret_cast<const char *>(tag->data);
    *length = size_t(tag->count);
    return false;
}

// The longer side becomes 160 and the other is scaled, rounding down: 4000 x 3000 gives 160 x 120,
// and a square gives 160 x 160. The product is formed in 64 bits, so a large side cannot overflow
// it. Both sides must be above zero.
void thumbnail_size(const pixel_buffer *buffer, int *width, int *height)
{
    if (buffer->width > buffer->height)
    {
        *width = thumbnail_side;
        *height = int(int64_t(buffer->height) * thumbnail_side / buffer->width);
    }
    else
    {
        *height = thumbnail_side;
        *width = int(int64_t(buffer->width) * thumbnail_side / buffer->height);
    }
    // A very long strip would round to nothing: 20 x 10000 gives a width of 20 * 160 / 10000 = 0,
    // which is raised to 1.
    if (*width < 1)
        *width = 1;
    if (*height < 1)
        *height = 1;
}

// The thumbnail file stays only as long as the run that reads it.
struct thumbnail_file
{
    char16_t path[path_buffer_size] = {};
    // Set by the user of this struct once the file has been written; until then the destructor
    // leaves path alone.
    bool made = false;
    ~thumbnail_file()
    {
        if (made)
            remove_thumbnail_file(path);
    }
    bool remove()
    {
        // Cleared before the attempt, so a failed removal is reported once and not tried again by
        // the destructor.
        made = false;
        return remove_thumbnail_file(path);
    }
};

// The image's reduced copy, longer side thumbnail_side.
bool make_small_copy(const pixel_buffer *buffer, pixel_buffer *small)
{
    int width, height;
    thumbnail_size(buffer, &width, &height);
    return make_thumbnail(buffer, small, width, height);
}

// ExifTool makes no thumbnail directory in a TIFF file, so it is added here, after ExifTool
// has run (which would copy a JPEG source's thumbnail tags into it).
bool append_tiff_thumbnail(const char16_t *tiff_path, const pixel_buffer *buffer)
{
    pixel_buffer_holder small;
    return make_small_copy(buffer, &small.b) || add_tiff_reduced_image(tiff_path, &small.b);
}

bool is_tiff_file(const char16_t *path)
{
    return detect_image_file_type(path) == image_file_type_tiff;
}

} // namespace

void remove_stale_exiftool_folders()
{
    std::string base = temporary_base();
    DIR *dir = opendir(base.c_str());
    if (!dir)
        return;
    // Collected first and removed after closedir, so the base folder is not changed while it is
    // being read.
    std::vector<std::string> stale;
    const size_t prefix = std::strlen(exiftool_folder_prefix);
    while (dirent *entry = readdir(dir))
    {
        if (std::strncmp(entry->d_name, exiftool_folder_prefix, prefix) != 0)
            continue;
        char *end = nullptr;
        // "lumora-exiftool-1234-Ab12Cd" gives 1234 with end at the dash. A name with no number or
        // with something else after it is not one of ours, and this process's own folders are in
        // use.
        long pid = std::strtol(entry->d_name + prefix, &end, 10);
        if (end == entry->d_name + prefix || *end != '-' || pid <= 0 || pid == getpid())
            continue;
        std::string path = base + "/" + entry->d_name;
        struct stat info;
        // lstat does not follow a link of that name, and only folders owned by this user qualify.
        // Signal 0 sends nothing and merely tests the process: ESRCH means that it is gone,
        // whereas a refusal for lack of permission means that it still runs, so its folder stays.
        // If the number has been given to another process, the folder stays as well.
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
            kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(path);
    }
    closedir(dir);
    for (const std::string &path : stale)
        remove_folder_and_files(path);
}

bool find_exiftool(char16_t *path)
{
    path[0] = 0;
    if (exiftool_program_override[0])
    {
        // A set override that does not exist is a failure and does not fall back to the search, so
        // another copy is never run in its place.
        if (!does_file_exist(exiftool_program_override))
            return true;
        copy_text(exiftool_program_override, path, max_path_length);
        return false;
    }
    char16_t beside[path_buffer_size];
    // A copy beside the program is preferred over one on PATH.
    if (program_folder[0] && !join_path(beside, program_folder, u"exiftool") &&
        access(utf16_to_utf8(beside).c_str(), X_OK) == 0)
    {
        copy_text(beside, path, max_path_length);
        return false;
    }
    const char *search = std::getenv("PATH");
    std::string folders = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // A search list without a further colon sets end to its size and start one beyond, which ends
    // the loop after the last entry. For "/a:/b" the entries are [0, 2) and [3, 5), then start is
    // 6.
    while (start <= folders.size())
    {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // Empty and relative entries would depend on the current folder, so only absolute ones are
        // tried.
        if (!folder.empty() && folder[0] == '/')
        {
            std::string candidate = folder + "/exiftool";
            std::u16string wide = utf8_to_utf16(candidate);
            // A path too long for the caller's buffer is passed over, because a cut one would name
            // another file.
            if (access(candidate.c_str(), X_OK) == 0 && wide.size() <= size_t(max_path_length))
            {
                copy_text(wide.c_str(), path, max_path_length);
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

bool read_all_metadata(const char16_t *path, pixel_buffer *buffer)
{
    // Without options ExifTool labels its lines with descriptions, so get_metadata_value is to be
    // asked for those and not for tag names.
    return append_listing_tag(path, {}, tag_id_metadata_listing, buffer, exiftool_reading_time_limit_seconds);
}

bool read_location_metadata(const char16_t *path, pixel_buffer *buffer)
{
    return append_listing_tag(path, location_arguments, tag_id_location_listing, buffer,
                              exiftool_reading_time_limit_seconds);
}

// Shows nothing itself: the message for the user is left in result.error, and read_file_metadata
// reports it. The failed flag is cleared only on the last step, so each early return hands back a
// result not marked as good.
file_listings read_file_listings(const char16_t *program, const char16_t *path, int time_limit,
                                 const std::atomic<bool> *stop)
{
    file_listings result;
    private_folder folder;
    if (folder.failed())
        return result;
    const std::u16string output = folder.file("metadata.txt"), error = folder.file("errors.txt");
    // Two commands in one run ("-execute"), their listings split at a mark printed after the
    // first; without "--", a name starting with '-' is made a path by file_argument.
    const std::u16string file = file_argument(path), mark = make_listing_mark();
    // The first command lists everything and prints the mark after it; what follows "-execute" is
    // the second command, which lists the location tags of the same file. The pointers borrow from
    // file, mark and location_arguments, which all outlive the run.
    std::vector<const char16_t *> argv = {program, file.c_str(), u"-echo3", mark.c_str(), u"-execute"};
    for (const std::u16string &a : location_arguments)
        argv.push_back(a.c_str());
    argv.push_back(file.c_str());
    argv.push_back(nullptr);
    int exit_code = 0;
    if (run_helper_program(argv.data(), output.c_str(), error.c_str(), &exit_code, time_limit, stop))
    {
        if (exit_code == -1)
        {
            char16_t text[600];
            format_text(text, u"Reading the metadata took too long: %s\nThe image opens without them.", path);
            result.error = text;
        }
        return result;
    }
    std::string bytes;
    if (read_output_bytes(output.c_str(), &bytes, &result.error))
        return result;
    const std::string split = utf16_to_utf8(mark);
    // Without the mark the first listing cannot be told from the second, so the result stays
    // failed even though there was output.
    const size_t at = bytes.find(split);
    if (at == std::string::npos)
        return result;
    // For "ISO : 200\n", the mark, "\n[Composite] ..." the listing keeps its own line break, and
    // the location text starts at the bracket. A file without location tags gives an empty
    // location text, which is still a success.
    size_t location = at + split.size();
    while (location < bytes.size() && (bytes[location] == '\r' || bytes[location] == '\n'))
        location++;
    // Has to be taken before bytes is cut at the mark.
    result.location = bytes.substr(location);
    bytes.resize(at);
    result.listing = std::move(bytes);
    result.failed = false;
    return result;
}

bool add_file_listings(pixel_buffer *buffer, const file_listings &listings)
{
    // The location tag is added only after the listing tag succeeded.
    return add_metadata_tag(buffer, tag_id_metadata_listing, tag_type_ascii, int32_t(listings.listing.size()),
                            listings.listing.data()) ||
           add_metadata_tag(buffer, tag_id_location_listing, tag_type_ascii, int32_t(listings.location.size()),
                            listings.location.data());
}

bool read_file_metadata(const char16_t *path, pixel_buffer *buffer)
{
    char16_t program[path_buffer_size];
    if (report_missing_exiftool(program, u"ExifTool not found - please re-install Lumora"))
        return true;
    file_listings listings;
    {
        // The block hides the popup before an error is reported.
        status_popup status(u"Extracting metadata from file: %s", path);
        listings = read_file_listings(program, path, exiftool_reading_time_limit_seconds, nullptr);
    }
    if (!listings.error.empty())
        report_error(u"%s", listings.error.c_str());
    return listings.failed || add_file_listings(buffer, listings);
}

// The text is allocated with malloc and belongs to the caller, who releases it with free. Null
// stands for any failure: no source file, a failed run or no memory.
char16_t *read_exiftool_listing(const image *img)
{
    char16_t source[path_buffer_size];
    image_file_type type;
    if (get_source_file_path(img, source, &type))
        return nullptr;
    std::string bytes;
    if (run_listing(source, {u"-a"}, &bytes))
        return nullptr;
    std::u16string text = utf8_to_utf16(bytes);
    auto *out = static_cast<char16_t *>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!out)
        return nullptr;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

bool read_date_taken(const char16_t *path, char16_t *text, size_t capacity)
{
    if (!text || capacity == 0)
        return true;
    text[0] = 0;
    std::string bytes;
    if (run_listing(path, {u"-DateTimeOriginal"}, &bytes))
        return true;
    std::u16string output = utf8_to_utf16(bytes);
    // Only the first line counts; anything ExifTool prints after it is dropped.
    size_t end = output.find_first_of(u"\r\n");
    if (end != std::u16string::npos)
        output.resize(end);
    // No output means that the file has no such date: the result is false and text is empty, so
    // callers must check the text as well as the result.
    if (output.empty())
        return false;
    // The value follows the label column's colon and blank; a line without them is no date.
    size_t colon = output.find(u':');
    if (colon == std::u16string::npos)
        return true;
    // The date has colons of its own, so the split is made at the first one, which ends the label.
    // A value of the form YYYY:MM:DD HH:MM:SS has 19 characters and needs a capacity of 20.
    size_t from = colon + 1 < output.size() && output[colon + 1] == u' ' ? colon + 2 : colon + 1;
    std::u16string value = output.substr(from);
    if (value.size() > capacity - 1)
        return true;
    std::copy(value.begin(), value.end(), text);
    text[value.size()] = 0;
    return false;
}

// Takes the first line whose label matches and stops there, even when its value does not fit.
// Finding no line is a failure, as failed starts out true; on failure value is the empty text.
bool find_listing_value(const char *label, const char *text, size_t length, char16_t *value, size_t capacity)
{
    if (!label || !text || !value || capacity == 0)
        return true;
    value[0] = 0;
    bool failed = true;
    for_each_line(text, length, 8000,
                  [&](const listing_line &line)
                  {
                      // The label ends at the line's first colon, so a label that contains a colon
                      // can never match.
                      const void *found = std::memchr(line.start, ':', line.length);
                      if (!found)
                          return false;
                      size_t colon = size_t(static_cast<const char *>(found) - line.start);
                      if (!matches_label(line, 0, colon, label))
                          return false;
                      failed = copy_listing_value(line, colon, value, capacity);
                      return true;
                  });
    if (failed)
        value[0] = 0;
    return failed;
}

// Like find_listing_value, but only for lines whose group starts with "[Com", and with the
// bracketed group skipped before the label is compared.
bool find_composite_value(const char *tag_name, const char *text, size_t length, char16_t *value, size_t capacity)
{
    if (!tag_name || !text || !value || capacity == 0)
        return true;
    value[0] = 0;
    bool failed = true;
    for_each_line(text, length, 999,
                  [&](const listing_line &line)
                  {
                      if (line.length < 4 || std::memcmp(line.start, "[Com", 4) != 0)
                          return false;
                      size_t i = 0;
                      int depth = 0;
                      // Moves i past brackets, their contents and blanks to the first character
                      // outside them: in "[Composite]  GPSLatitude : 47.5" it stops at the G.
                      for (; i < line.length; i++)
                      {
                          char c = line.start[i];
                          if (c == '[')
                              depth++;
                          else if (c == ']' && depth > 0)
                              depth--;
                          else if (depth == 0 && c != ' ')
                              break;
                      }
                      // Searching from i keeps a colon inside the brackets from being taken for
                      // the separator.
                      const void *found = std::memchr(line.start + i, ':', line.length - i);
                      if (!found)
                          return false;
                      size_t colon = size_t(static_cast<const char *>(found) - line.start);
                      if (!matches_label(line, i, colon, tag_name))
                          return false;
                      failed = copy_listing_value(line, colon, value, capacity);
                      return true;
                  });
    if (failed)
        value[0] = 0;
    return failed;
}

// Reads only the tag stored earlier by a listing run. A buffer without it returns before value is
// written, so value may be used only when the result is false.
bool get_metadata_value(const pixel_buffer *buffer, const char *label, char16_t *value, size_t capacity)
{
    const char *text;
    size_t length;
    if (find_tag_text(buffer, tag_id_metadata_listing, &text, &length))
        return true;
    return find_listing_value(label, text, length, value, capacity);
}

bool get_location_value(const pixel_buffer *buffer, const char *tag_name, char16_t *value, size_t capacity)
{
    const char *text;
    size_t length;
    if (find_tag_text(buffer, tag_id_location_listing, &text, &length))
        return true;
    return find_composite_value(tag_name, text, length, value, capacity);
}

// Makes the file in a folder of its own and leaves both to the caller; path needs room for
// max_path_length characters and the NUL. On failure path is empty and, unless the buffer is
// missing or has no pixels, the reason has been reported.
bool write_thumbnail_jpeg(const pixel_buffer *buffer, char16_t *path)
{
    path[0] = 0;
    if (!buffer || buffer->width < 1 || buffer->height < 1)
        return true;
    pixel_buffer_holder small;
    if (make_small_copy(buffer, &small.b))
    {
        report_error(u"Cannot save thumbnail jpeg: %s", u"");
        return true;
    }
    private_folder folder;
    if (folder.failed())
    {
        report_error(u"Cannot get temporary folder pathname");
        return true;
    }
    std::u16string name = folder.file("thumbnail.jpg");
    // The length is tested before writing, because the caller could not remove a file whose path
    // had been cut.
    if (name.size() > size_t(max_path_length) ||
        write_jpeg_file(name.c_str(), &small.b, true, 90, jpeg_chroma_420) != outcome::ok)
    {
        report_error(u"Cannot save thumbnail jpeg: %s", name.c_str());
        return true;
    }
    copy_text(name.c_str(), path, max_path_length);
    // The folder now belongs to the caller, who removes it with the file.
    folder.path.clear();
    return false;
}

// Meant for paths from write_thumbnail_jpeg, as it removes the folder around the file too. An
// empty path is a success with nothing to do.
bool remove_thumbnail_file(const char16_t *path)
{
    if (!path || !path[0])
        return false;
    std::string name = utf16_to_utf8(path);
    // A file that is already gone is no failure; only one that still exists after unlink is
    // reported.
    if (unlink(name.c_str()) != 0 && access(name.c_str(), F_OK) == 0)
    {
        report_error(u"Cannot delete temporary thumbnail image: %s", path);
        return true;
    }
    size_t slash = name.rfind('/');
    // rmdir removes only an empty folder, so one that holds anything else stays.
    if (slash != std::string::npos)
        rmdir(name.substr(0, slash).c_str());
    return false;
}

bool copy_file_metadata(const char16_t *source, const char16_t *target, int metadata_option,
                        const pixel_buffer *thumbnail_buffer)
{
    // Any other option means that no metadata is wanted: the target stays as it is, without a
    // thumbnail either, and that counts as success.
    if ((metadata_option != metadata_all && metadata_option != metadata_all_but_gps) || !source || !target)
        return false;
    if (!does_file_exist(source))
    {
        report_error(u"Cannot find original file: %s.\nIt may have been deleted or renamed.\nMetadata cannot be saved.",
                     source);
        return true;
    }
    status_popup status(u"Copying metadata from file: %s", source);
    char16_t program[path_buffer_size];
    if (report_missing_exiftool(program, u"ExifTool is not installed - please re-install Lumora"))
        return true;
    // Every group copied to its own group; the writer's resolution, orientation, profile and
    // previews are kept.
    private_folder links;
    // May name a link inside links, so that folder has to exist until ExifTool has ended.
    std::u16string source_argument;
    if (literal_file_argument(source, &links, "source", &source_argument))
    {
        report_error(u"Cannot get temporary folder pathname");
        return true;
    }
    std::vector<std::u16string> arguments = {u"-tagsFromFile",      source_argument,       u"-all:all",
                                             u"--JFIF:XResolution", u"--JFIF:YResolution", u"--EXIF:XResolution",
                                             u"--EXIF:YResolution", u"--EXIF:Orientation", u"--preview:all",
                                             u"--ICC_Profile:all"};
    // Comes after the copy arguments because ExifTool lets a later assignment override an earlier
    // one; the GPS group is then deleted instead of copied.
    if (metadata_option == metadata_all_but_gps)
        arguments.push_back(u"-GPS:all=");
    // -q twice silences warnings too: a source without tags to copy is no fault.
    arguments.insert(arguments.end(), {u"-m", u"-q", u"-q", u"-overwrite_original"});
    thumbnail_file thumbnail;
    const bool tiff = is_tiff_file(target);
    // A thumbnail that cannot be made does not stop the copy: write_thumbnail_jpeg has reported
    // it, and the metadata goes in without one.
    if (thumbnail_buffer && !tiff && !write_thumbnail_jpeg(thumbnail_buffer, thumbnail.path))
    {
        thumbnail.made = true;
        arguments.push_back(u"-ThumbnailImage<=" + std::u16string(thumbnail.path));
    }
    arguments.push_back(u"--");
    arguments.push_back(file_argument(target));
    bool failed = run_exiftool(program, arguments, nullptr, nullptr, true);
    // Uses |= so that the reduced image is added even after a failed run, while the earlier
    // failure is kept in the result.
    if (thumbnail_buffer && tiff)
        failed |= append_tiff_thumbnail(target, thumbnail_buffer);
    // Removed here and not left to the destructor, which would lose the result: a temporary file
    // that cannot be deleted makes the call fail.
    if (thumbnail.made && thumbnail.remove())
        return true;
    return failed;
}

bool add_thumbnail_to_file(const char16_t *target, const pixel_buffer *buffer)
{
    // No buffer means no thumbnail to add, which is a success.
    if (!buffer)
        return false;
    if (is_tiff_file(target))
    {
        status_popup status(u"Adding thumbnail to file: %s", target);
        return append_tiff_thumbnail(target, buffer);
    }
    // From here until remove() below, the destructor deletes the file on early returns, such as
    // when ExifTool is missing.
    thumbnail_file thumbnail;
    if (write_thumbnail_jpeg(buffer, thumbnail.path))
        return true;
    thumbnail.made = true;
    status_popup status(u"Adding thumbnail to file: %s", target);
    char16_t program[path_buffer_size];
    if (report_missing_exiftool(program, u"ExifTool not found - please re-install Lumora"))
        return true;
    std::vector<std::u16string> arguments = {u"-ThumbnailImage<=" + std::u16string(thumbnail.path),
                                             u"-m",
                                             u"-q",
                                             u"-q",
                                             u"-overwrite_original",
                                             u"--",
                                             file_argument(target)};
    bool failed = run_exiftool(program, arguments, nullptr, nullptr, true);
    if (thumbnail.remove())
        return true;
    return failed;
}

geotag_result geotag_folder(const char16_t *track_file, bool use_time_zone, int hours, int minutes,
                            const char16_t *folder, char16_t *log, size_t log_capacity)
{
    if (log && log_capacity)
        log[0] = 0;
    std::u16string log_path;
    // Declared outside the block because the log inside it is read after the popup has gone.
    private_folder logs;
    {
        status_popup status(u"Geotagging files in folder: %s", folder);
        char16_t program[path_buffer_size];
        if (report_missing_exiftool(program, u"ExifTool not found - please re-install Lumora"))
            return geotag_result::failed;
        if (logs.failed())
            return geotag_result::failed;
        std::u16string track;
        if (literal_file_argument(track_file, &logs, "track", &track))
            return geotag_result::failed;
        std::vector<std::u16string> arguments = {u"-geotag", track};
        if (use_time_zone)
        {
            char16_t offset[64];
            // The sign is printed once in front, so both numbers go in as magnitudes: -5 and -30
            // give "-" followed by 5 and 30. The offset is appended to the date taken, and
            // ExifTool reads it as the time zone of that date.
            int h = hours < 0 ? -hours : hours;
            int m = minutes < 0 ? -minutes : minutes;
            format_text(offset, u"-Geotime<${DateTimeOriginal}%s%z2d:%z2d", hours < 0 ? u"-" : u"+", h, m);
            arguments.push_back(offset);
        }
        arguments.push_back(u"--");
        arguments.push_back(file_argument(folder));
        log_path = logs.file("geotag_log.txt");
        // Output and errors share one file, so the log shows the summary together with the
        // complaints. The exit code is not checked, so the user still gets the log when some files
        // could not be tagged.
        if (run_exiftool(program, arguments, log_path.c_str(), log_path.c_str(), false))
            return geotag_result::failed;
    }
    int64_t size = 0;
    // A missing or empty log gets a result of its own, apart from a run that failed.
    if (get_file_size_by_name(log_path.c_str(), &size))
        return geotag_result::no_log;
    if (size == 0)
        return geotag_result::no_log;
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(log_path.c_str(), &text, &length))
        return geotag_result::failed;
    // A log longer than the caller's buffer is cut to log_capacity - 1 characters; a caller that
    // passes no buffer still gets the result.
    if (log && log_capacity)
        copy_text(text ? text : u"", log, log_capacity - 1);
    std::free(text);
    return geotag_result::log;
}
