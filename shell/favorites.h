// Favorites: up to 40 transformations kept at hand, stored in "Favorites/Default.favorites"
// ("Favorites 1.0").  The window that shows them is built on these records.
#pragma once

#include <cstdint>

constexpr int max_favorites = 40;

struct favorite_entry
{
    char16_t title[256];
    int32_t command_id; // -1 when no transformation has this title
};

extern favorite_entry favorites[max_favorites];
extern int32_t n_favorites;

// The sixteen default favorites and ten buttons per column (the per-column count, the last
// favorite and the sorting switch live in the session state).
void set_favorites_to_defaults();
// Defaults, then the file when it exists; a file that cannot be read leaves the defaults.
// True on failure (a missing file is none).
bool set_default_favorites(const char16_t *path);
// The default file at start-up.
bool load_favorites();
bool read_favorites_file(const char16_t *path);
// True when the file cannot be written (reported); the old file then stays.  The program's own
// file (own_file) replaces a link at path; a file the user named is written where it points.
bool write_favorites_file(const char16_t *path, bool own_file = false);
bool save_favorites();
// Path of the default file; true when it cannot be built.
bool get_default_favorites_path(char16_t *path);

// Adds a transformation by title and command id; refuses doubles and a 41st ("Transformation
// is already a favorite", "Too many favorites").  True when refused.
bool add_favorite(const char16_t *title, int32_t command_id);
// Removes favorite i; "No favorites to remove" when there are none.  True when refused.
bool remove_favorite(int i);
// Alphabetical order (ASCII letters without regard to case) when sorting is on.
void sort_favorites();
