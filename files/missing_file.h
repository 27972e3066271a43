// Looking for a file that a script or file list names but that has moved: the user's search
// list of up to eight rules, its file, and the lookup.
#pragma once

#include "foundation/paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int search_rule_count = 8;

enum search_rule_kind : int32_t
{
    search_rule_none = 0,
    search_rule_drive = 1, // the text is a volume root that replaces the path's own
    search_rule_folder = 2,
    search_rule_relative = 3,
};

struct search_rule
{
    int32_t kind; // other values read from a file are kept and never match
    char16_t text[path_buffer_size];
};

extern search_rule search_rules[search_rule_count];

// False with the found path in out (path_buffer_size characters) when a file is found for the
// missing path; reference_now and reference_written are where the naming script is now and
// where it was when it was written.  True when nothing was found.
bool find_missing_file(const char16_t *missing, const char16_t *reference_now, const char16_t *reference_written,
                       char16_t *out);

// The volume a path lies on: /media/<user>/<name>, /run/media/<user>/<name>, /mnt/<name>, else
// "/"; the length of that root in the path.
int get_volume_root_length(const char16_t *path);
// The path with its volume root swapped for root, into out (path_buffer_size characters); true
// when the result is too long.
bool swap_volume_root(const char16_t *path, const char16_t *root, char16_t *out);

struct mounted_volume
{
    std::u16string root, device;
};
// The volumes mounted under /media, /run/media and /mnt, as the system lists them.
std::vector<mounted_volume> list_mounted_volumes();

// "Default.search list" in the "Search List" settings folder: read at start (false also when
// there is none), written at the end.  A file that cannot be read whole leaves the list empty,
// is written back so, and gives true; the caller names it.
bool load_search_list();
bool save_search_list();
// Empties the rules, then reads the file; false on success or when there is no file.
bool load_search_list_file(const char16_t *path);
// Parses the text (cut in place) into the rules; false on success.
bool read_search_list_text(char16_t *text, size_t length);
// True when the file cannot be written.  The program's own file (own_file) replaces a link at
// path; a file the user named is written where the link points.
bool write_search_list_file(const char16_t *path, bool own_file = false);
void clear_search_rules();
