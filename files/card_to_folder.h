// Card to Folder: copying a camera card's DCIM folders into a folder on disk, verified, filed by
// date and extension, optionally geotagged, and the card erased of what was copied.
#pragma once

#include "foundation/paths.h"

#include <cstdint>
#include <string>
#include <vector>

struct arg_list;

struct card_to_folder_settings
{
    int32_t card; // a drive letter index, kept for old lines; card_root says where the card is
    char16_t extension[261];
    char16_t target_folder[path_buffer_size];
    int32_t warn_if_exists; // 0 overwrite, 1 ask, 2 skip
    int32_t verify_copy;
    int32_t empty_folder; // 0 warn when the target holds files, 1 copy anyway
    int32_t delete_files;
    int32_t subfolders; // 1 merge the card's folders
    int32_t by_date;
    int32_t date_format; // 0 dd-Mon-yyyy, 1 yyyy-mm-dd, 2 yyyy-mm, 3 yyyy/mm/dd, 4 yyyy/mm
    int32_t by_extension;
    int32_t geotag;
    int32_t custom_time_zone;
    int32_t time_zone_hour; // 0..26 for -12..+14
    int32_t time_zone_min;  // quarters
    int32_t dst;
    int32_t save_originals;
    char16_t GPX_file[path_buffer_size];
    char16_t card_root[path_buffer_size]; // the mounted volume of the card
};

extern card_to_folder_settings card_settings;

void set_card_to_folder_defaults(card_to_folder_settings *s);
std::u16string format_card_to_folder_settings(const card_to_folder_settings &s);
// Always succeeds; missing keys keep their values ("subfolders" becomes 1).
void parse_card_to_folder_settings(card_to_folder_settings *s, int count, const char16_t *const *tokens);

// The hour offset ExifTool is given: -12..+14, one more with daylight saving time.
inline int card_time_zone_hours(int32_t hour_index, int32_t dst)
{
    return hour_index - 12 + (dst ? 1 : 0);
}

struct card_file
{
    std::u16string path;
    int32_t folder; // 1-based card folder
};

// The files of root/DCIM's folders (one level, files only, by extension when given); the
// folders that hold any file count.  True when a listing fails.
bool scan_card_dcim(const char16_t *root, const char16_t *extension, std::vector<card_file> *files,
                    std::vector<std::u16string> *folders);

// Where a copied file goes (without its name): the target, filed by date and extension, and
// "Folder %d" when the card's folders are kept apart.  Missing folders are created.  True
// when that fails.
bool get_card_destination(const card_to_folder_settings &s, const card_file &file, size_t folder_count,
                          std::u16string *folder);

// Byte-for-byte comparison of a copy with its source, any size; true when they differ or
// cannot be read.
bool verify_copied_file(const char16_t *source, const char16_t *copy);

// What one copy run did.
struct card_copy_result
{
    int copied = 0, skipped = 0;
    bool stopped = false;                      // a failure or the user stopped it
    bool cancelled = false;                    // the watch cancelled the rest
    std::vector<std::u16string> copied_files;  // sources copied (and verified when asked)
    std::vector<std::u16string> made_files;    // their copies
    std::vector<std::u16string> folders;       // every folder copied to, once each
};

// What the dialog shows while the files copy; either member may be null.
struct card_copy_watch
{
    void *context = nullptr;
    // Before the file at index (of count) copies from source.
    void (*starting)(void *context, int index, int count, const char16_t *source) = nullptr;
    // After it was copied or skipped; true cancels the rest.
    bool (*finished)(void *context, int index, int count) = nullptr;
};

// Copies the files by the settings, reporting failures; ask answers "File already exists"
// (IDYES overwrite, IDNO skip, IDCANCEL stop) and may be null (skip); watch may be null.
card_copy_result copy_card_files(const card_to_folder_settings &s, const std::vector<card_file> &files,
                                 size_t folder_count, int (*ask)(const char16_t *path),
                                 const card_copy_watch *watch = nullptr);

// After geotagging: the "_original" files ExifTool left beside the copies made, and only those.
void remove_geotag_originals(const std::vector<std::u16string> &made_files);
// Erases from the card only the files that were copied (and verified): true when one stays.
bool erase_copied_card_files(const std::vector<std::u16string> &copied_files);
