/*
 * Looks for a file that is no longer at its recorded path, and keeps the list of rules that says
 * where to look. The rules live in the shared search_rules array, which loading fills and the
 * search tries in index order. A rule swaps the volume root, looks in a given folder, or rebuilds
 * the path relative to a reference file. The list is stored as a versioned text file, one line per
 * slot. The search, load and save functions return false for success.
 */
#include "files/missing_file.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "platform/unicode.h"

search_rule search_rules[search_rule_count] = {};

namespace
{

int count_separators(const char16_t *p)
{
    int n = 0;
    for (; *p; p++)
        n += *p == u'/';
    return n;
}

// The index of the separator numbered k from the end (the last is 0), or -1.
long find_separator_from_end(const char16_t *p, int k)
{
    // The count k goes down only at a separator, because the test before it must hold first.
    for (long i = long(std::char_traits<char16_t>::length(p)) - 1; i >= 0; i--)
        if (p[i] == u'/' && k-- == 0)
            return i;
    return -1;
}

// Takes lengths because the components are not NUL-ended. Only the letters a to z are folded;
// other characters must match exactly.
bool same_component_nocase(const char16_t *a, size_t na, const char16_t *b, size_t nb)
{
    if (na != nb)
        return false;
    for (size_t i = 0; i < na; i++)
    {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The missing file at the same place relative to the naming script as when it was written.
bool find_by_relative_path(const char16_t *m, const char16_t *p, const char16_t *q, char16_t *out)
{
    // Here m is the missing path, p the reference's path now and q its path as written. Taking the
    // smaller separator count keeps the comparison to folders, so a file name never counts as
    // common.
    const int a = count_separators(m), b = count_separators(q);
    const int n = a < b ? a : b;
    if (n == 0)
        return false;
    int c = 0;
    const char16_t *x = m, *y = q;
    // Counts the leading components m and q share. In absolute paths the empty one before the
    // first separator counts too, so "/a/b/data/x.tif" and "/a/b/s/run.script" share 3.
    while (c < n)
    {
        const char16_t *xe = x, *ye = y;
        while (*xe && *xe != u'/')
            xe++;
        while (*ye && *ye != u'/')
            ye++;
        if (!same_component_nocase(x, size_t(xe - x), y, size_t(ye - y)))
            break;
        c++;
        x = *xe ? xe + 1 : xe;
        y = *ye ? ye + 1 : ye;
    }
    if (c == 0)
        return false;
    copy_text(p, out, max_path_length);
    // Both cuts are counted from the end, as p may lie at another depth. With p
    // "/c/d/s/run.script" the example cuts p to "/c/d" and takes "/data/x.tif" from m, giving
    // "/c/d/data/x.tif". A p with too few folders gives -1 and no match.
    const long cut = find_separator_from_end(out, b - c);
    const long from = find_separator_from_end(m, a - c);
    if (cut < 0 || from < 0)
        return false;
    out[cut] = 0;
    append_text(out, path_buffer_size, m + from);
    return does_file_exist(out);
}

record_line read_search_list_line(int count, const char16_t *const *tokens, void *)
{
    const std::u16string_view key = tokens[0];
    if (key == u"end")
        return record_line::end;
    // A line too short to hold an index and a kind says nothing.
    if (key != u"search_list" || count < 3)
        return record_line::more;
    int index = 0, kind = 0;
    parse_int(tokens[1], &index);
    // The index comes from the file, so it is checked before it reaches the array; a line with
    // another index is passed over.
    if (index < 0 || index >= search_rule_count)
        return record_line::more;
    parse_int(tokens[2], &kind);
    search_rules[index].kind = kind;
    // A line without a fourth token sets the kind and leaves the slot's text as it was.
    if (count >= 4)
        copy_text(tokens[3], search_rules[index].text, max_path_length);
    return record_line::more;
}

// Name and version agree with the first line written by write_search_list_file; change them
// together.
const versioned_format search_list_format = {u"Search_List", 1.0, u"Search_list"};

bool default_search_list_path(char16_t *path)
{
    if (join_path(path, settings_folder, u"Search List"))
        return true;
    // The folder is created even when the path is only wanted for loading.
    create_directory_path(path);
    return append_path(path, u"Default.search list");
}

} // namespace

// The length leaves out the separator after the root: "/media/u/disk/x.tif" gives 13, for
// "/media/u/disk", and "/mnt/a/x.tif" gives 6. A path outside these mount folders gives 0.
int get_volume_root_length(const char16_t *path)
{
    const std::u16string_view p(path);
    // Prefix and the number of components after it that belong to the root.
    const struct
    {
        std::u16string_view prefix;
        int components;
    } roots[] = {{u"/run/media/", 2}, {u"/media/", 2}, {u"/mnt/", 1}};
    for (auto &r : roots)
    {
        if (p.substr(0, r.prefix.size()) != r.prefix)
            continue;
        size_t at = r.prefix.size();
        for (int k = 0; k < r.components; k++)
        {
            const size_t slash = p.find(u'/', at);
            if (k == r.components - 1)
                return int(slash == p.npos ? p.size() : slash);
            // The path ends before the root is complete, so it is treated as having none.
            if (slash == p.npos)
                return 0;
            at = slash + 1;
        }
    }
    return 0; // the root "/" itself: nothing before the first separator
}

bool swap_volume_root(const char16_t *path, const char16_t *root, char16_t *out)
{
    copy_text(root, out, max_path_length);
    const int own = get_volume_root_length(path);
    const size_t length = std::char_traits<char16_t>::length(out);
    // Prevents a double separator: root "/mnt/b/" and path "/mnt/a/x.tif" give "/mnt/b/x.tif".
    if (length && out[length - 1] == u'/' && path[own] == u'/')
        out[length - 1] = 0;
    return append_text(out, path_buffer_size, path + own);
}

std::vector<mounted_volume> list_mounted_volumes()
{
    std::vector<mounted_volume> v;
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line))
    {
        std::istringstream in(line);
        std::string device, point;
        in >> device >> point;
        // The mount point must lie below one of the folders that get_volume_root_length knows, so
        // the two lists belong together.
        if (point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0 || point.rfind("/mnt/", 0) == 0)
            v.push_back({utf8_to_utf16(point), utf8_to_utf16(device)});
    }
    return v;
}

// Each candidate is built in out, so on success out holds the file found. False means found, and
// the recorded path itself is tried before any rule.
bool find_missing_file(const char16_t *missing, const char16_t *reference_now, const char16_t *reference_written,
                       char16_t *out)
{
    copy_text(missing, out, max_path_length);
    if (does_file_exist(out))
        return false;
    char16_t name[path_buffer_size];
    get_file_name(missing, name);
    // The first rule that leads to an existing file wins. Inside the switch, continue goes to the
    // next rule, while break goes on to the existence check below.
    for (const search_rule &rule : search_rules)
    {
        switch (rule.kind)
        {
        case search_rule_drive:
        {
            // The path's volume root is swapped for the rule's.
            if (!rule.text[0] || swap_volume_root(missing, rule.text, out))
                continue;
            break;
        }
        case search_rule_folder:
            if (join_path(out, rule.text, name))
                continue;
            break;
        case search_rule_relative:
            if (reference_now && reference_written &&
                find_by_relative_path(missing, reference_now, reference_written, out))
                return false;
            continue;
        default: continue;
        }
        if (does_file_exist(out))
            return false;
    }
    // Failed candidates have overwritten out, so the recorded path is put back.
    copy_text(missing, out, max_path_length);
    return true;
}

void clear_search_rules()
{
    std::memset(search_rules, 0, sizeof search_rules);
}

// Nothing is cleared first: slots the text does not name keep their rules.
bool read_search_list_text(char16_t *text, size_t length)
{
    return read_versioned_text(text, length, search_list_format, read_search_list_line, nullptr);
}

bool load_search_list_file(const char16_t *path)
{
    clear_search_rules();
    // No file yet is a normal state and gives an empty list, not a failure.
    if (!does_file_exist(path))
        return false;
    return read_versioned_file_by_name(path, search_list_format, read_search_list_line, nullptr);
}

bool write_search_list_file(const char16_t *path, bool own_file)
{
    text_lines lines;
    add_text_line(&lines, u"Search_List 1.0");
    // Empty slots are written too, so every rule keeps its index and its place in the search
    // order.
    for (int i = 0; i < search_rule_count; i++)
        add_text_line(&lines, u"search_list %d %d \u2033%s\u2033", i, search_rules[i].kind, search_rules[i].text);
    add_text_line(&lines, u"end");
    return own_file ? write_own_text_file(path, &lines) : write_text_file(path, &lines);
}

bool load_search_list()
{
    clear_search_rules();
    char16_t path[path_buffer_size];
    if (default_search_list_path(path))
        return true;
    // Lines read before the failure may already have filled slots, which is why the rules are
    // cleared again below.
    if (!load_search_list_file(path))
        return false;
    // The empty list goes back into the file whole, so that the next start says nothing.
    clear_search_rules();
    // The file is overwritten only when this call returns false. The result stays true either way,
    // so the caller still learns that loading failed.
    if (!keep_damaged_settings_file(path))
        write_search_list_file(path, true);
    return true;
}

bool save_search_list()
{
    char16_t path[path_buffer_size];
    // When no path can be built, nothing is written and the result is true.
    return default_search_list_path(path) || write_search_list_file(path, true);
}
