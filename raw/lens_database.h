// The lens database (XML files in "LensFun/db" of the settings folder, else in the system's data
// folders, where the distribution's package installs them) reached through two index
// files and per-lens profile files in "Lens Profiles", a cache rebuilt when its version changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raw/lens_corrections.h"

// Raised whenever the index or profile format changes: the cache is then rebuilt.
constexpr int lens_cache_version = 3;
// Entries of one kind kept for one lens.
constexpr int max_lens_entries = 256;

// Line scanner.  The element text after open_tag up to the next '<' (at most 256 characters,
// &amp; decoded); true when the tag is missing or the line ends first.
bool get_xml_element_text(const char16_t *line, const char16_t *open_tag, char16_t *text);
// The value of prefix (name=") up to the closing quote; true when missing or unterminated.
bool get_xml_attribute(const char16_t *line, const char16_t *prefix, char16_t *text);
void unescape_xml_amp(char16_t *text);

// Words of a lens name: upper-case letter runs and digit runs (a '.' may follow the first
// digit).  At most max_words are kept.
int split_lens_name_words(const char16_t *text, char16_t words[][64], int max_words);

void check_lens_db_version();
bool build_lens_index_files(int *camera_count, int *lens_count);
bool find_camera_in_index(const char16_t *index_path, const char16_t *camera_model, const char16_t *camera_name,
                          char16_t *crop_factor, char16_t *mount);
bool find_lens_in_index(const char16_t *index_path, const char16_t *lens_name, const char16_t *camera_crop_factor,
                        char16_t *xml_file, int64_t *position);
bool write_lens_profile(const char16_t *xml_file, int64_t position, const char16_t *camera_crop_factor,
                        const char16_t *camera_mount, const char16_t *profile_path);
bool read_lens_profile(const char16_t *profile_path, lens_profile *profile);
// The profile of the lens on the camera: an existing one or one written now.  True when the
// camera or lens is not in the database, or on failure (reported).
bool find_lens_profile(const char16_t *camera_model, const char16_t *camera_name, const char16_t *lens_name,
                       char16_t *profile_path);
