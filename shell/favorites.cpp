/*
 * Keeps the favorites in one global array with a count, and loads, saves, sorts and edits them
 * there. A file is read through handle_favorites_line, which stores each line straight into that
 * array and the session state, so set_default_favorites first fills in the defaults, and slots the
 * file does not name keep them. The slots are stored by title alone, and their command ids are
 * looked up again on loading. Adding, removing and sorting change memory only;
 * write_favorites_file puts the result on disk.
 */
#include "shell/favorites.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "scripts/keyed_file.h"
#include "shell/session_state.h"
#include "transformations/transformation_table.h"

// Slots 0 to n_favorites - 1 are in use; loops over the list stop there and ignore whatever later
// slots hold.
favorite_entry favorites[max_favorites];
int32_t n_favorites = 0;

namespace
{

// The rows are not in alphabetical order, so a list taken from here stays unsorted until
// sort_favorites runs.
const favorite_entry default_favorites[] = {
    {u"Clone", 1350},
    {u"Color Balance", 1248},
    {u"Convert", 1202},
    {u"Crop", 1218},
    {u"Multipass Sharpen", 1208},
    {u"Brightness Curve", 1200},
    {u"Composite", 1279},
    {u"Level", 1207},
    {u"Raw Develop", 1316},
    {u"Resize", 1221},
    {u"Rotate/Mirror", 1220},
    {u"Saturation", 1235},
    {u"Scratch Removal", 1354},
    {u"Speck Removal", 1353},
    {u"Text", 1236},
    {u"Warp", 1219},
};

// The menu id of the first row whose title matches exactly, or -1.
int32_t find_command_id(const char16_t *title)
{
    // The table ends at the row whose command is zero.
    for (const transformation_entry *row = transformation_table; row->command; row++)
    {
        if (is_same_text(row->title, title))
            return row->menu_id;
    }
    return -1;
}

// Handles one line, already split into tokens with the key first. Unknown keys and lines with too
// few tokens are passed over, and the result is false in every case.
bool handle_favorites_line(void *, int count, const char16_t *const *tokens)
{
    const char16_t *key = tokens[0];
    int v = 0;
    if (is_same_text(key, u"n_favorites"))
    {
        // Counts outside 0..40 would index past the slots.
        if (count > 1 && !parse_int(tokens[1], &v))
            n_favorites = v < 0 ? 0 : v > max_favorites ? max_favorites : v;
    }
    else if (is_same_text(key, u"per_column"))
    {
        // The window divides by this count.
        if (count > 1 && !parse_int(tokens[1], &v) && v >= 1)
            session.buttons_per_column = v;
    }
    else if (is_same_text(key, u"favorite"))
    {
        // The slot is checked against the array size and not against n_favorites, so the count
        // line may come before or after the slots.
        if (count > 2 && !parse_int(tokens[1], &v) && v >= 0 && v < max_favorites)
        {
            const char16_t *title = tokens[2];
            // The replacement is what gets stored, so the next save writes the new title.
            if (is_same_text(title, u"Bilateral Sharpen"))
                title = u"Multipass Sharpen";
            copy_text(title, favorites[v].title, 255);
            favorites[v].command_id = find_command_id(favorites[v].title);
        }
    }
    else if (is_same_text(key, u"last_favorite"))
    {
        // This is a command id and not a slot number, so sorting or removing favorites does not
        // disturb it.
        if (count > 1)
            parse_int(tokens[1], &session.last_favorite);
    }
    return false;
}

// Negative, zero or positive as a sorts before, with or after b. "Color Balance" against
// "Composite" differs at the third letter, L - M = -1. A title that is the start of a longer one
// comes first, because its terminator counts as 0.
int compare_titles(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++)
    {
        int ca = *a < 128 ? std::toupper(*a) : *a;
        int cb = *b < 128 ? std::toupper(*b) : *b;
        if (ca != cb || !ca)
            return ca - cb;
    }
}

} // namespace

void set_favorites_to_defaults()
{
    // Also empties the slots past the defaults, so no title of an earlier list remains there.
    std::memset(favorites, 0, sizeof favorites);
    n_favorites = int32_t(sizeof default_favorites / sizeof default_favorites[0]);
    for (int i = 0; i < n_favorites; i++)
        favorites[i] = default_favorites[i];
    session.buttons_per_column = 10;
}

void sort_favorites()
{
    if (!session.sort_favorites)
        return;
    // Each pass brings the smallest remaining title to slot i. With 40 slots at most, that is no
    // more than 780 comparisons.
    for (int i = 0; i < n_favorites; i++)
    {
        for (int j = i + 1; j < n_favorites; j++)
        {
            if (compare_titles(favorites[j].title, favorites[i].title) < 0)
                std::swap(favorites[i], favorites[j]);
        }
    }
}

bool read_favorites_file(const char16_t *path)
{
    if (read_keyed_file(path, u"Favorites", 1.0, u"Favorites", handle_favorites_line, nullptr))
        return true;
    sort_favorites();
    return false;
}

bool set_default_favorites(const char16_t *path)
{
    set_favorites_to_defaults();
    if (!does_file_exist(path))
        return false;
    if (read_favorites_file(path))
    {
        // Lines read before the failure have already changed the list, so it is reset a second
        // time.
        set_favorites_to_defaults();
        return true;
    }
    return false;
}

bool get_default_favorites_path(char16_t *path)
{
    char16_t folder[path_buffer_size];
    if (join_path(folder, settings_folder, u"Favorites"))
        return true;
    create_directory_path(folder);
    return join_path(path, folder, u"Default.favorites");
}

bool load_favorites()
{
    char16_t path[path_buffer_size];
    if (get_default_favorites_path(path))
    {
        set_favorites_to_defaults();
        return true;
    }
    if (!set_default_favorites(path))
        return false;
    // Reset to defaults, which the file gets back so that the next start says nothing.
    if (!keep_damaged_settings_file(path))
        write_favorites_file(path, true);
    return true;
}

bool write_favorites_file(const char16_t *path, bool own_file)
{
    keyed_file_writer writer;
    add_keyed_line(&writer, u"Favorites 1.0");
    add_keyed_line(&writer, u"n_favorites %d", n_favorites);
    add_keyed_line(&writer, u"per_column %d", session.buttons_per_column);
    // The title is quoted because it may contain spaces and must come back as the single token
    // tokens[2].
    for (int i = 0; i < n_favorites; i++)
        add_keyed_line(&writer, u"favorite %d  %s", i, quote_keyed_text(favorites[i].title).c_str());
    add_keyed_line(&writer, u"last_favorite %d", session.last_favorite);
    add_keyed_line(&writer, u"end");
    return commit_keyed_file(&writer, path, own_file);
}

bool save_favorites()
{
    char16_t path[path_buffer_size];
    return get_default_favorites_path(path) || write_favorites_file(path, true);
}

bool add_favorite(const char16_t *title, int32_t command_id)
{
    // Doubles are recognised by command id, whatever their titles are.
    for (int i = 0; i < n_favorites; i++)
    {
        if (favorites[i].command_id == command_id)
        {
            report_error(u"Transformation is already a favorite");
            return true;
        }
    }
    if (n_favorites == max_favorites)
    {
        report_error(u"Too many favorites");
        return true;
    }
    copy_text(title, favorites[n_favorites].title, 255);
    favorites[n_favorites].command_id = command_id;
    n_favorites++;
    // Sorting can move the new entry away from the end, so its slot is not known afterwards.
    sort_favorites();
    return false;
}

bool remove_favorite(int i)
{
    if (n_favorites == 0)
    {
        report_error(u"No favorites to remove");
        return true;
    }
    if (i < 0 || i >= n_favorites)
        return true;
    // Closes the gap and keeps the order: removing slot 2 of 5 moves slots 3 and 4 to 2 and 3.
    for (int j = i; j < n_favorites - 1; j++)
        favorites[j] = favorites[j + 1];
    n_favorites--;
    return false;
}
