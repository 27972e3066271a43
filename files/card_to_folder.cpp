/*
 * Files the pictures of a camera card into a target tree and can then delete the sources.
 * scan_card_dcim lists the files with a folder number, and copy_card_files takes each one through
 * get_card_destination, the check for an existing file, the copy and verify_copied_file. Its
 * result feeds the later steps: made_files goes to remove_geotag_originals and copied_files to
 * erase_copied_card_files, so erasing comes last. Scanning, choosing a destination, verifying and
 * erasing return true on failure. The settings travel as one text line between the format and
 * parse functions.
 */
#include "files/card_to_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

// Starts as zeros, which are not the defaults: verify_copy, for one, stays 0 until
// set_card_to_folder_defaults or a parsed line sets it.
card_to_folder_settings card_settings{};

namespace fs = std::filesystem;

namespace
{

// Besides "." and "..", this matches one- and two-character names with a dot at either end, such
// as ".a" or "a."; a longer name like ".abc" passes. An empty name is harmless, as n[0] is then
// the terminating NUL.
bool is_card_dot_name(const std::string &n)
{
    return n == "." || n == ".." || (n.size() <= 2 && n[0] == '.') || (n.size() == 2 && n[1] == '.');
}

// Stops at the first regular file. A folder holding just subfolders, or one that cannot be listed,
// counts as having none.
bool card_folder_has_files(const fs::path &folder)
{
    std::error_code e;
    for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
        if (it->is_regular_file(e))
            return true;
    return false;
}

// Folds ASCII letters alone ('A' 65 + 32 = 'a' 97); the bytes of multi-byte UTF-8 characters lie
// outside A..Z and pass unchanged.
std::string card_lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// True on failure; a folder that already exists is a success without any further call.
bool card_make_folder(const std::u16string &folder)
{
    std::error_code e;
    if (fs::is_directory(utf16_to_utf8(folder), e))
        return false;
    return create_directory_path(folder.c_str());
}

// Owns one read-only descriptor for a scope. Copying is deleted because two owners would close the
// same number twice. fd is negative when the open failed, so callers test it before use.
class card_fd
{
public:
    explicit card_fd(const char16_t *path) : fd(open(utf16_to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~card_fd()
    {
        if (fd >= 0)
            close(fd);
    }
    card_fd(const card_fd &) = delete;
    card_fd &operator=(const card_fd &) = delete;
    int fd;
};

// Reads exactly n bytes unless the file ends; the count read, -1 on an error.
ssize_t card_read_full(int fd, char *p, size_t n)
{
    size_t got = 0;
    while (got < n)
    {
        // read may deliver less than was asked for, so the position and the remainder move on by
        // what arrived.
        const ssize_t r = read(fd, p + got, n - got);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

} // namespace

void set_card_to_folder_defaults(card_to_folder_settings *s)
{
    *s = {};
    s->card = 6;
    s->warn_if_exists = 1;
    s->verify_copy = 1;
    s->subfolders = 1;
    // An index, not an offset: card_time_zone_hours turns 7 into 7 - 12 = -5, or -4 with dst set.
    s->time_zone_hour = 7;
}

// The keys must stay the same as those parse_card_to_folder_settings looks up. The 0 after the
// name is the version that the parser checks as tokens[1].
std::u16string format_card_to_folder_settings(const card_to_folder_settings &s)
{
    char16_t line[2400];
    format_text_c(line, 2400,
                  u"card_to_folder 0 card %d extension \u2033%s\u2033 target_folder \u2033%s\u2033 warn_if_exists %d "
                  u"verify_copy %d empty_folder %d delete_files %d subfolders %d by_date %d date_format %d "
                  u"by_extension %d geotag %d custom_time_zone %d time_zone_hour %d time_zone_min %d dst %d "
                  u"save_originals %d GPX_file \u2033%s\u2033 card_root \u2033%s\u2033",
                  s.card, s.extension, s.target_folder, s.warn_if_exists, s.verify_copy, s.empty_folder,
                  s.delete_files, s.subfolders, s.by_date, s.date_format, s.by_extension, s.geotag,
                  s.custom_time_zone, s.time_zone_hour, s.time_zone_min, s.dst, s.save_originals, s.GPX_file,
                  s.card_root);
    return line;
}

void parse_card_to_folder_settings(card_to_folder_settings *s, int count, const char16_t *const *tokens)
{
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Card To Folder");
    // Pairs each key with its field and the largest value accepted, inclusive. A time_zone_hour of
    // 26 is stored, while 27 leaves the old hour in place.
    const struct
    {
        const char16_t *key;
        int32_t *field;
        int32_t top;
    } ints[] = {{u"card", &s->card, 25},
                {u"warn_if_exists", &s->warn_if_exists, 2},
                {u"verify_copy", &s->verify_copy, 1},
                {u"empty_folder", &s->empty_folder, 1},
                {u"delete_files", &s->delete_files, 1},
                {u"by_date", &s->by_date, 1},
                {u"date_format", &s->date_format, 4},
                {u"by_extension", &s->by_extension, 1},
                {u"geotag", &s->geotag, 1},
                {u"custom_time_zone", &s->custom_time_zone, 1},
                {u"time_zone_hour", &s->time_zone_hour, 26},
                {u"time_zone_min", &s->time_zone_min, 3},
                {u"dst", &s->dst, 1},
                {u"save_originals", &s->save_originals, 1}};
    for (auto &k : ints)
    {
        int v;
        // Values outside their lists would index past them: they keep the current value.
        if (!get_int_arg(count, tokens, k.key, &v) && v >= 0 && v <= k.top)
            *k.field = v;
    }
    int v;
    // Has its own line because a missing key gives 1 here instead of keeping the current value.
    // There is no range check: the copying code tests it for zero and nothing else.
    s->subfolders = get_int_arg(count, tokens, u"subfolders", &v) ? 1 : v;
    get_string_arg(count, tokens, u"extension", s->extension, 260);
    get_string_arg(count, tokens, u"target_folder", s->target_folder, max_path_length);
    get_string_arg(count, tokens, u"GPX_file", s->GPX_file, max_path_length);
    get_string_arg(count, tokens, u"card_root", s->card_root, max_path_length);
}

bool scan_card_dcim(const char16_t *root, const char16_t *extension, std::vector<card_file> *files,
                    std::vector<std::u16string> *folders)
{
    files->clear();
    folders->clear();
    const fs::path dcim = fs::path(utf16_to_utf8(root)) / "DCIM";
    std::error_code e;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dcim, e), end; !e && it != end; it.increment(e))
        if (!is_card_dot_name(it->path().filename().string()) && it->is_directory(e) && card_folder_has_files(*it))
            found.push_back(it->path());
    // A missing or unreadable DCIM sets e in the iterator's constructor, so it is reported as a
    // failure and not as an empty card.
    if (e)
        return true;
    // Directory order is the file system's; name order keeps the folder numbers stable.
    std::sort(found.begin(), found.end());
    // extension() includes the dot, so a setting of "JPG" becomes ".jpg" here and is compared with
    // the lowered suffix. Left empty, it lets every regular file through.
    std::string wanted;
    if (extension && extension[0])
        wanted = '.', wanted += card_lower(utf16_to_utf8(extension));
    for (size_t k = 0; k < found.size(); k++)
    {
        // Added before the extension filter runs, so a folder's number (k + 1) and the folder
        // count do not depend on which files match.
        folders->push_back(utf8_to_utf16(found[k].string()));
        std::vector<fs::path> names;
        for (fs::directory_iterator it(found[k], e), end; !e && it != end; it.increment(e))
        {
            const std::string n = it->path().filename().string();
            if (is_card_dot_name(n) || !it->is_regular_file(e))
                continue;
            if (!wanted.empty() && card_lower(it->path().extension().string()) != wanted)
                continue;
            names.push_back(it->path());
        }
        if (e)
            return true;
        std::sort(names.begin(), names.end());
        for (const fs::path &p : names)
            files->push_back({utf8_to_utf16(p.string()), int32_t(k + 1)});
    }
    return false;
}

// Builds the path from left to right: target, date, extension, card folder. With date_format 3 and
// by_extension, IMG.JPG goes to target/yyyy/mm/dd/JPG, the suffix keeping its case. The text built
// so far stays in *folder after a failure, and copy_card_files shows it in its message.
bool get_card_destination(const card_to_folder_settings &s, const card_file &file, size_t folder_count,
                          std::u16string *folder)
{
    *folder = s.target_folder;
    const fs::path source(utf16_to_utf8(file.path));
    std::string ext = source.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (s.by_date)
    {
        char16_t date[32] = {};
        // Formats 0 to 2 make one folder name; 3 and 4 nest year and month, and 3 adds the day
        // below them.
        if (s.date_format <= 2)
        {
            if (format_file_date(file.path.c_str(), date, s.date_format == 0 ? 0 : s.date_format))
                return true;
            *folder += u"/" + std::u16string(date);
        }
        else
        {
            char16_t year[8], month[4], day[4];
            if (get_file_date_parts(file.path.c_str(), year, month, day))
                return true;
            *folder += u"/" + std::u16string(year) + u"/" + month;
            if (s.date_format == 3)
                *folder += u"/" + std::u16string(day);
        }
    }
    // A file without an extension stays at the level above.
    if (s.by_extension && !ext.empty())
        *folder += u"/" + utf8_to_utf16(ext);
    // With a single card folder there is nothing to keep apart, so the level is left out.
    if (!s.subfolders && folder_count > 1)
        *folder += u"/Folder " + utf8_to_utf16(std::to_string(file.folder));
    return card_make_folder(*folder);
}

bool verify_copied_file(const char16_t *source, const char16_t *copy)
{
    card_fd a(source), b(copy);
    if (a.fd < 0 || b.fd < 0)
        return true;
    // Comparing sizes first settles most mismatches without reading; both files are then rewound.
    // Two empty files match, as the loop below does not run.
    const off_t size_a = lseek(a.fd, 0, SEEK_END), size_b = lseek(b.fd, 0, SEEK_END);
    if (size_a < 0 || size_a != size_b || lseek(a.fd, 0, SEEK_SET) != 0 || lseek(b.fd, 0, SEEK_SET) != 0)
        return true;
    constexpr size_t block = size_t(1) << 20;
    std::unique_ptr<char[]> x(new (std::nothrow) char[block]), y(new (std::nothrow) char[block]);
    if (!x || !y)
        return true;
    for (off_t done = 0; done < size_a;)
    {
        // The last block is shorter: 2.5 MiB is read as 1, 1 and 0.5 MiB. A count below want means
        // a file shrank since it was measured, and that is a mismatch.
        const size_t want = size_t(std::min<off_t>(off_t(block), size_a - done));
        if (card_read_full(a.fd, x.get(), want) != ssize_t(want) || card_read_full(b.fd, y.get(), want) != ssize_t(want) ||
            std::memcmp(x.get(), y.get(), want) != 0)
            return true;
        done += off_t(want);
    }
    return false;
}

card_copy_result copy_card_files(const card_to_folder_settings &s, const std::vector<card_file> &files,
                                 size_t folder_count, int (*ask)(const char16_t *path), const card_copy_watch *watch)
{
    card_copy_result r;
    std::set<std::u16string> seen;
    const int count = int(files.size());
    for (int index = 0; index < count; index++)
    {
        // Reports the previous file at the top of the next turn, so copied and skipped files share
        // one call despite the continue below. The last file is reported after the loop.
        if (index > 0 && watch && watch->finished && watch->finished(watch->context, index - 1, count))
        {
            r.cancelled = true;
            return r;
        }
        const card_file &f = files[size_t(index)];
        if (watch && watch->starting)
            watch->starting(watch->context, index, count, f.path.c_str());
        std::u16string folder;
        if (get_card_destination(s, f, folder_count, &folder))
        {
            report_error(u"Cannot create target folder: %s", folder.c_str());
            r.stopped = true;
            return r;
        }
        const std::u16string name = utf8_to_utf16(fs::path(utf16_to_utf8(f.path)).filename().string());
        const std::u16string target = folder + u"/" + name;
        if (does_file_exist(target.c_str()))
        {
            // Setting 0 overwrites and 2 skips, both without asking; 1 asks, or skips when there
            // is no ask function.
            const int answer = s.warn_if_exists == 0 ? IDYES : s.warn_if_exists == 2 || !ask ? IDNO : ask(target.c_str());
            if (answer == IDCANCEL)
            {
                r.stopped = true;
                return r;
            }
            if (answer == IDNO)
            {
                r.skipped++;
                continue;
            }
        }
        if (copy_file(f.path.c_str(), target.c_str()))
        {
            report_error(u"Error copying file: %s to %s", f.path.c_str(), target.c_str());
            r.stopped = true;
            return r;
        }
        if (s.verify_copy && verify_copied_file(f.path.c_str(), target.c_str()))
        {
            report_error(u"Verification error copying file: %s to %s", f.path.c_str(), target.c_str());
            r.stopped = true;
            return r;
        }
        // Reached only after the copy and any requested comparison succeeded. Files in
        // copied_files may later be erased from the card, so nothing may be added earlier; skipped
        // files never get here.
        r.copied++;
        r.copied_files.push_back(f.path);
        r.made_files.push_back(target);
        // insert reports true for a new folder only, which keeps r.folders free of duplicates and
        // in order of first use.
        if (seen.insert(folder).second)
            r.folders.push_back(folder);
    }
    if (count > 0 && watch && watch->finished && watch->finished(watch->context, count - 1, count))
        r.cancelled = true;
    return r;
}

// The suffix follows the whole name, as in IMG.JPG_original. Results are ignored, since a copy
// need not have such a file.
void remove_geotag_originals(const std::vector<std::u16string> &made_files)
{
    for (const std::u16string &f : made_files)
        delete_file((f + u"_original").c_str());
}

bool erase_copied_card_files(const std::vector<std::u16string> &copied_files)
{
    bool kept = false;
    for (const std::u16string &f : copied_files)
    {
        std::error_code e;
        // A failure is remembered but does not end the loop. fs::remove also returns false for a
        // file that is already gone, so that sets kept too.
        kept |= !fs::remove(utf16_to_utf8(f), e) || e;
    }
    return kept;
}
