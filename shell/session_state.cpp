/*
 * Keeps the session record in step with a keyed text file through one table that ties each key to
 * a field and a kind, so loading and saving share one list. Loading sets the defaults first, then
 * has each line passed to handle_line, which finds the key's row and parses by kind; a field whose
 * key the file lacks keeps its default. Saving walks the same table in order and gathers the lines
 * in a writer before committing them. Values with a layout of their own go through pairs of read
 * and write functions, and use counts and initial placements live in the transformation table, not
 * in the session record.
 */
#include "shell/session_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/palette.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "scripts/keyed_file.h"
#include "transformations/transformation_table.h"

namespace
{

enum value_kind
{
    kind_ints,    // count contiguous ints
    kind_real,    // a double kept within [low, high] when low < high
    kind_text,    // a path-sized text, written quoted
    kind_special, // read and written by its own functions
};

// The state the reader keeps between lines.
struct session_reader
{
    int old_name_count;  // use count under the old command name
    int successor_count; // and under the name that replaced it
};

typedef void (*special_reader)(session_reader *reader, int count, const char16_t *const *tokens);
typedef void (*special_writer)(keyed_file_writer *writer);

// One row of the key table. The kind decides which members count: ints use field and count, a real
// uses field, low and high, a text uses field alone, and a special uses only read and write. As
// field is an untyped pointer, the compiler cannot check that the kind fits: handle_line and
// save_session_state cast it to int32_t, double or char16_t by kind.
struct session_key
{
    const char16_t *key;
    value_kind kind;
    void *field;
    int count;
    double low, high;
    special_reader read;
    special_writer write;
};

// tokens[0] is the key, so value i sits in tokens[i + 1]. A line with fewer than n values leaves
// the remaining fields as they were, which on loading means at their defaults.
void read_ints(int count, const char16_t *const *tokens, int32_t *fields, int n)
{
    for (int i = 0; i < n && i + 1 < count; i++)
        parse_int(tokens[i + 1], &fields[i]);
}

// Ten ints: flags, maximized x, y, minimized x, y, normal left, top, right, bottom, show.
bool read_placement(int count, const char16_t *const *tokens, int first, WINDOWPLACEMENT *placement)
{
    // The result is true on failure, and a short line leaves the placement untouched. With first =
    // 1 the line needs 11 tokens (key and ten numbers); with first = 2, where a command name
    // follows the key, it needs 12.
    if (count < first + 10)
        return true;
    int32_t v[10];
    for (int i = 0; i < 10; i++)
    {
        v[i] = 0;
        parse_int(tokens[first + i], &v[i]);
    }
    // Setting the length also marks the placement as present: the defaults zero it, and
    // is_valid_placement tests nothing else.
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = UINT(v[0]);
    placement->ptMaxPosition = POINT{v[1], v[2]};
    placement->ptMinPosition = POINT{v[3], v[4]};
    placement->rcNormalPosition = RECT{v[5], v[6], v[7], v[8]};
    placement->showCmd = UINT(v[9]);
    return false;
}

// Writes the ten numbers in the order read_placement takes them, so the two must change together.
// The key becomes part of the format string and must therefore hold no percent sign.
void add_placement_line(keyed_file_writer *writer, const char16_t *key, const WINDOWPLACEMENT &p)
{
    std::u16string format = key;
    format += u" %d %d %d %d %d %d %d %d %d %d";
    add_keyed_line(writer, format.c_str(), int(p.flags), p.ptMaxPosition.x, p.ptMaxPosition.y, p.ptMinPosition.x,
                   p.ptMinPosition.y, p.rcNormalPosition.left, p.rcNormalPosition.top, p.rcNormalPosition.right,
                   p.rcNormalPosition.bottom, int(p.showCmd));
}

// A placement that was never read or captured still has the zero length from the cleared record,
// so its line can be left out of the file.
bool is_valid_placement(const WINDOWPLACEMENT &p)
{
    return p.length == sizeof(WINDOWPLACEMENT);
}

// Tool windows keep hidden, minimized and maximized states; anything else shows normally.
void read_tool_placement(WINDOWPLACEMENT *placement, int count, const char16_t *const *tokens)
{
    // The show state is looked at only after a successful read, so a short line changes nothing. A
    // full line with SW_SHOWMINNOACTIVE, for example, ends up as SW_SHOWNORMAL.
    if (!read_placement(count, tokens, 1, placement) && placement->showCmd != SW_HIDE &&
        placement->showCmd != SW_SHOWMINIMIZED && placement->showCmd != SW_SHOWMAXIMIZED)
        placement->showCmd = SW_SHOWNORMAL;
}

void read_openfile(session_reader *, int count, const char16_t *const *tokens)
{
    int slot = -1;
    // The slot number comes from the file and indexes the array, so an unreadable or out-of-range
    // one drops the line. Slots are filled as numbered: a file with only slots 0 and 3 leaves 1
    // and 2 null, and the recent-file functions close such gaps later.
    if (count < 3 || parse_int(tokens[1], &slot) || slot < 0 || slot >= recent_file_slots)
        return;
    size_t n = get_text_length(tokens[2]);
    if (n > max_path_length)
        n = max_path_length;
    char16_t *path = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!path)
        return;
    copy_text(tokens[2], path, n);
    // The old entry is released only once the new copy exists, so a repeated slot number leaks
    // nothing and the last line for it wins.
    std::free(session.recent_files[slot]);
    session.recent_files[slot] = path;
}

void write_openfile(keyed_file_writer *writer)
{
    for (int i = 0; i < recent_file_slots; i++)
    {
        if (!session.recent_files[i])
            continue;
        // The slot number is written as it stands, holes included. The quoted text is a temporary
        // that lives until the end of this statement, which covers the call using its pointer.
        add_keyed_line(writer, u"openfile %d %s", i, quote_keyed_text(session.recent_files[i]).c_str());
        // Saving is the last use of the list.
        std::free(session.recent_files[i]);
        session.recent_files[i] = nullptr;
    }
}

void read_font_face(session_reader *, int count, const char16_t *const *tokens)
{
    if (count < 2)
        return;
    // Only the index is stored in the file; the face name is looked up from it here, so the two
    // fields agree after a load.
    parse_int(tokens[1], &session.font_face_index);
    copy_text(get_ui_font_face_name(session.font_face_index), session.font_face_name, session_name_length);
}

void write_font_face(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"font_face_index %d", session.font_face_index);
}

void read_mask_initial_display(session_reader *, int count, const char16_t *const *tokens)
{
    read_ints(count, tokens, &session.mask_initial_display, 1);
    // Only 0 and 2 are kept; any other number, such as 1, becomes 2, which is also the default.
    if (session.mask_initial_display != 0 && session.mask_initial_display != 2)
        session.mask_initial_display = 2;
}

void write_mask_initial_display(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"mask_initial_display %d", session.mask_initial_display);
}

void read_window_placement(session_reader *, int count, const char16_t *const *tokens)
{
    WINDOWPLACEMENT &p = session.window_placement;
    // Unlike a tool window, the frame does not keep a hidden state: a stored SW_HIDE becomes
    // SW_SHOWNORMAL, so the program cannot start with its main window invisible.
    if (!read_placement(count, tokens, 1, &p) && p.showCmd != SW_SHOWNORMAL && p.showCmd != SW_SHOWMINIMIZED &&
        p.showCmd != SW_SHOWMAXIMIZED)
        p.showCmd = SW_SHOWNORMAL;
}

void write_window_placement(keyed_file_writer *writer)
{
    // While the frame exists its current placement replaces the stored one; without a frame, or if
    // the query fails, the placement already in the session is written. Windows requires the
    // length to be set before GetWindowPlacement is called.
    if (session_frame_window)
    {
        WINDOWPLACEMENT p{};
        p.length = sizeof p;
        if (GetWindowPlacement(session_frame_window, &p))
            session.window_placement = p;
    }
    add_placement_line(writer, u"window_placement", session.window_placement);
}

// Defines the read and write functions for one tool window. The name serves as session field,
// function suffix and, turned into a char16_t string, as the key written to the file, so the key
// in the window's SPECIAL row must be spelled the same for its line to be found again.
#define TOOL_PLACEMENT(name)                                                                                           \
    void read_##name(session_reader *, int count, const char16_t *const *tokens)                                       \
    {                                                                                                                  \
        read_tool_placement(&session.name, count, tokens);                                                             \
    }                                                                                                                  \
    void write_##name(keyed_file_writer *writer)                                                                       \
    {                                                                                                                  \
        if (is_valid_placement(session.name))                                                                          \
            add_placement_line(writer, u## #name, session.name);                                                       \
    }

TOOL_PLACEMENT(browser_window_placement)
TOOL_PLACEMENT(preview_window_placement)
TOOL_PLACEMENT(histogram_window_placement)
TOOL_PLACEMENT(favorites_window_placement)

void read_favorites(session_reader *, int count, const char16_t *const *tokens)
{
    // The three values go to separately named fields, so they are reached through an array of
    // pointers and not through read_ints, which needs contiguous ints.
    int32_t *fields[] = {&session.last_favorite, &session.close_favorites_after_choice, &session.favorites_window_open};
    for (int i = 0; i < 3 && i + 1 < count; i++)
        parse_int(tokens[i + 1], fields[i]);
}

void write_favorites(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"favorites %d %d %d", session.last_favorite, session.close_favorites_after_choice,
                   session.favorites_window_open);
}

void read_palette(session_reader *, int count, const char16_t *const *tokens)
{
    int32_t v[4];
    // A color is taken whole or not at all: the index and all three components must be there, five
    // tokens with the key.
    if (count < 5)
        return;
    for (int i = 0; i < 4; i++)
    {
        v[i] = 0;
        parse_int(tokens[i + 1], &v[i]);
    }
    set_palette_color(v[0], v[1], v[2], v[3]);
}

// Writes one line per palette entry, each carrying its index, so read_palette can place a line
// without relying on line order.
void write_palette(keyed_file_writer *writer)
{
    for (int i = 0; i < palette_size; i++)
    {
        int r, g, b;
        get_palette_color(i, &r, &g, &b);
        add_keyed_line(writer, u"palette %d %d %d %d", i, r, g, b);
    }
}

void read_mask_clipboard(session_reader *, int count, const char16_t *const *tokens)
{
    if (count < 2)
        return;
    // The text has no fixed limit, so the buffer is sized from the token, with one character more
    // for the terminator. The previous text is freed only after the allocation succeeds, so
    // running out of memory keeps it.
    size_t n = get_text_length(tokens[1]);
    char16_t *text = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!text)
        return;
    copy_text(tokens[1], text, n);
    std::free(session.mask_clipboard);
    session.mask_clipboard = text;
}

void write_mask_clipboard(keyed_file_writer *writer)
{
    if (session.mask_clipboard)
        add_keyed_line(writer, u"mask_clipboard \u2034%s\u2034", session.mask_clipboard);
}

void read_readout(session_reader *, int count, const char16_t *const *tokens)
{
    read_ints(count, tokens, session.readout, 7);
    // A full line has eight tokens, the key and seven values. A shorter one sets the last two to
    // their defaults, 1 and 0, even if the sixth value was present.
    if (count < 8)
    {
        session.readout[5] = 1;
        session.readout[6] = 0;
    }
}

void write_readout(keyed_file_writer *writer)
{
    const int32_t *r = session.readout;
    add_keyed_line(writer, u"readout %d %d %d %d %d %d %d", r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
}

// Each value has its own check because a double sits between the ints. A line that stops early,
// say after the mode and the toggle, leaves the expansion and the later values alone.
void read_histogram(session_reader *, int count, const char16_t *const *tokens)
{
    if (count > 1)
        parse_int(tokens[1], &session.histogram_mode);
    if (count > 2)
        parse_int(tokens[2], &session.histogram_toggle);
    if (count > 3)
        parse_double(tokens[3], &session.histogram_expansion);
    if (count > 4)
        parse_int(tokens[4], &session.histogram_fourth);
    if (count > 5)
        parse_int(tokens[5], &session.histogram_second_toggle);
}

void write_histogram(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"histogram %d %d %4zf %d %d", session.histogram_mode, session.histogram_toggle,
                   session.histogram_expansion, session.histogram_fourth, session.histogram_second_toggle);
}

void read_no_file(session_reader *, int count, const char16_t *const *tokens)
{
    if (count > 1)
        parse_int(tokens[1], &session.no_file_choice);
    if (count > 2)
        parse_int(tokens[2], &session.no_file_number);
    if (count > 3)
        copy_text(tokens[3], session.no_file_text, max_path_length);
}

void write_no_file(keyed_file_writer *writer)
{
    add_keyed_line(writer, u"no_file %d %d %s", session.no_file_choice, session.no_file_number,
                   quote_keyed_text(session.no_file_text).c_str());
}

// Counts for commands other than the two special names go straight into the transformation table.
// Those two are held in the reader, because either line may come first and the sum is known only
// after the last line.
void read_use_count(session_reader *reader, int count, const char16_t *const *tokens)
{
    int n = 0;
    if (count < 3)
        return;
    parse_int(tokens[2], &n);
    // The old name's count is merged into its successor when the file ends.
    if (is_same_text(tokens[1], old_command_name))
        reader->old_name_count = n;
    else if (is_same_text(tokens[1], old_command_successor))
        reader->successor_count = n;
    else
        set_transformation_use_count(tokens[1], n);
}

// Unused transformations get no line, which keeps the file short. The table ends at the row whose
// command is null.
void write_use_count(keyed_file_writer *writer)
{
    for (const transformation_entry *row = transformation_table; row->command; row++)
    {
        if (row->usage_count > 0)
            add_keyed_line(writer, u"use_count \u2033%s\u2033 %d", row->command, row->usage_count);
    }
}

void read_initial_window_placement(session_reader *, int count, const char16_t *const *tokens)
{
    WINDOWPLACEMENT p{};
    // The command name is token 1, so the ten numbers start at token 2. Parsing into a local
    // placement means that a short line never reaches the table.
    if (count < 2 || read_placement(count, tokens, 2, &p))
        return;
    // Whatever show state was stored, the placement is handed on as normal, so only position and
    // size carry over.
    p.showCmd = SW_SHOWNORMAL;
    set_initial_window_placement(tokens[1], &p);
}

void write_initial_window_placement(keyed_file_writer *writer)
{
    for (const transformation_entry *row = transformation_table; row->command; row++)
    {
        if (!is_valid_placement(row->initial_placement))
            continue;
        // The command joins the key before the numbers are added, giving the layout the reader
        // expects: key, command, ten numbers.
        std::u16string key = u"initial_window_placement ";
        key += row->command;
        add_placement_line(writer, key.c_str(), row->initial_placement);
    }
}

// These four macros fill session_key by position, so a member added to or moved in the struct must
// be matched in each of them.
#define INTS(key, field, n)                                                                                            \
    {                                                                                                                  \
        key, kind_ints, field, n, 0, 0, nullptr, nullptr                                                               \
    }
#define REAL(key, field, low, high)                                                                                    \
    {                                                                                                                  \
        key, kind_real, field, 1, low, high, nullptr, nullptr                                                          \
    }
// The field must be a path-sized buffer: handle_line copies up to max_path_length characters into
// it and is not told its real size.
#define TEXT(key, field)                                                                                               \
    {                                                                                                                  \
        key, kind_text, field, 1, 0, 0, nullptr, nullptr                                                               \
    }
#define SPECIAL(key, name)                                                                                             \
    {                                                                                                                  \
        key, kind_special, nullptr, 0, 0, 0, read_##name, write_##name                                                 \
    }

// Every key in the order the file holds them.
const session_key *get_session_keys(int *n)
{
    session_state_record &s = session;
    // The table is built on the first call and then reused; it stores addresses inside the global
    // session, so later changes to the values show through. Row order sets the line order when
    // saving but has no effect on lookup, which goes by key. A new setting of a plain kind needs
    // only a row here, and a nonzero default in set_default_session_state if it wants one.
    static const session_key keys[] = {
        SPECIAL(u"openfile", openfile),
        REAL(u"font_scale", &s.font_scale, 0.5, 2.0),
        SPECIAL(u"font_face_index", font_face),
        INTS(u"border_color", &s.border_color, 1),
        INTS(u"current_view", &s.current_view, 1),
        INTS(u"mask_overlay_color", &s.mask_overlay_color, 1),
        INTS(u"mask_transparency", &s.mask_transparency, 1),
        SPECIAL(u"mask_initial_display", mask_initial_display),
        INTS(u"color_picker_colorspace", &s.color_picker_colorspace, 1),
        INTS(u"color_picker_numberspace", &s.color_picker_numberspace, 1),
        INTS(u"showclippedhighlights", &s.show_clipped_highlights, 1),
        INTS(u"showclippedshadows", &s.show_clipped_shadows, 1),
        INTS(u"show_select", &s.show_select, 1),
        INTS(u"measure_operation", &s.measure_operation, 1),
        INTS(u"measure_units", &s.measure_units, 1),
        INTS(u"horizontal_split", &s.horizontal_split, 1),
        REAL(u"separator", &s.separator, 0.1, 0.9),
        REAL(u"thumbnail_zoom_factor", &s.thumbnail_zoom_factor, 0, 0),
        TEXT(u"last_file_open_folder", s.last_file_open_folder),
        TEXT(u"last_file_save_folder", s.last_file_save_folder),
        TEXT(u"default_folder", s.default_folder),
        TEXT(u"prev_workspace", s.prev_workspace),
        TEXT(u"last_workspace", s.last_workspace),
        TEXT(u"current_snippet", s.current_snippet),
        TEXT(u"falloff_folder", s.falloff_folder),
        TEXT(u"distortion_folder", s.distortion_folder),
        TEXT(u"last_export_folder", s.last_export_folder),
        INTS(u"what_workspace_to_recover", &s.what_workspace_to_recover, 1),
        INTS(u"clipping_color_space", &s.clipping_color_space, 1),
        SPECIAL(u"window_placement", window_placement),
        SPECIAL(u"browser_window_placement", browser_window_placement),
        SPECIAL(u"preview_window_placement", preview_window_placement),
        SPECIAL(u"histogram_window_placement", histogram_window_placement),
        SPECIAL(u"favorites_window_placement", favorites_window_placement),
        SPECIAL(u"favorites", favorites),
        INTS(u"sort_favorites", &s.sort_favorites, 1),
        INTS(u"buttons_per_column", &s.buttons_per_column, 1),
        SPECIAL(u"palette", palette),
        SPECIAL(u"mask_clipboard", mask_clipboard),
        SPECIAL(u"readout", readout),
        INTS(u"magnifier", &s.magnifier, 1),
        INTS(u"show_palette", &s.show_palette, 1),
        SPECIAL(u"histogram", histogram),
        SPECIAL(u"no_file", no_file),
        TEXT(u"nik_folder", s.nik_folder),
        TEXT(u"topaz_folder", s.topaz_folder),
        TEXT(u"dxo_folder", s.dxo_folder),
        SPECIAL(u"use_count", use_count),
        SPECIAL(u"initial_window_placement", initial_window_placement),
    };
    *n = int(sizeof keys / sizeof keys[0]);
    return keys;
}

// Called for each line with the session_reader as context. A line whose key is in no row changes
// nothing and returns false just like a known one, so an unfamiliar key is not reported as a
// failure. The search stops at the first matching row.
bool handle_line(void *context, int count, const char16_t *const *tokens)
{
    session_reader *reader = static_cast<session_reader *>(context);
    int n;
    const session_key *keys = get_session_keys(&n);
    for (int i = 0; i < n; i++)
    {
        const session_key &k = keys[i];
        if (!is_same_text(tokens[0], k.key))
            continue;
        switch (k.kind)
        {
        case kind_ints: read_ints(count, tokens, static_cast<int32_t *>(k.field), k.count); break;
        case kind_real:
            if (count > 1)
            {
                double *v = static_cast<double *>(k.field);
                parse_double(tokens[1], v);
                // Limits apply only when low is below high: a font_scale of 3.0 becomes 2.0 and
                // one of 0.2 becomes 0.5, while thumbnail_zoom_factor, with limits 0 and 0, is
                // taken as read.
                if (k.low < k.high)
                    *v = *v < k.low ? k.low : *v > k.high ? k.high : *v;
            }
            break;
        case kind_text:
            if (count > 1)
                copy_text(tokens[1], static_cast<char16_t *>(k.field), max_path_length);
            break;
        case kind_special: k.read(reader, count, tokens); break;
        }
        break;
    }
    return false;
}

} // namespace

void set_default_session_state()
{
    // The owned strings must be released before the record is cleared, as the memset would
    // otherwise wipe the only pointers to them. Each pointer must therefore be null or come from
    // malloc when this runs.
    for (char16_t *&path : session.recent_files)
    {
        std::free(path);
        path = nullptr;
    }
    std::free(session.mask_clipboard);
    std::memset(&session, 0, sizeof session);
    session_state_record &s = session;
    // Only defaults other than zero need a line from here on. The cleared placements have length 0
    // and so count as absent.
    s.font_scale = 1.0;
    s.font_face_index = 5;
    copy_text(u"Tahoma", s.font_face_name, session_name_length);
    s.mask_transparency = 2;
    s.mask_initial_display = 2;
    s.separator = 0.25;
    s.thumbnail_zoom_factor = 1.0;
    s.what_workspace_to_recover = 2;
    s.last_favorite = -1;
    s.close_favorites_after_choice = 1;
    s.sort_favorites = 1;
    s.buttons_per_column = 10;
    s.readout[5] = 1;
    s.magnifier = 1;
    s.histogram_mode = 2;
    s.histogram_expansion = 1.0;
    s.no_file_number = -1;
    copy_text(u"C:\\Program Files\\DxO\\Nik Collection", s.nik_folder, max_path_length);
    copy_text(u"C:\\Program Files\\Topaz Labs", s.topaz_folder, max_path_length);
    copy_text(u"C:\\Program Files\\DxO Labs", s.dxo_folder, max_path_length);

    char16_t *pictures = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures) == S_OK && pictures)
        copy_text(pictures, s.default_folder, max_path_length);
    else
        copy_text(u"/", s.default_folder, max_path_length);
    // The shell allocates the folder string, and the caller must free it whether or not the call
    // succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(pictures);
    // Both last folders start from the default folder, so that one must be settled first.
    copy_text(s.default_folder, s.last_file_open_folder, max_path_length);
    copy_text(s.default_folder, s.last_file_save_folder, max_path_length);
    reset_palette();
}

bool get_session_state_path(char16_t *path)
{
    char16_t folder[path_buffer_size];
    if (join_path(folder, settings_folder, u"Session State"))
        return true;
    // Asking for the path also creates the folder, so a first save has somewhere to write.
    create_directory_path(folder);
    return join_path(path, folder, u"Session.state");
}

bool load_session_state()
{
    // Defaults come before the path check, so the session is usable even when no file exists, and
    // the lines read later only override them.
    set_default_session_state();
    char16_t path[path_buffer_size];
    if (get_session_state_path(path) || !does_file_exist(path))
        return false;
    session_reader reader{0, 0};
    // A true result means the read failed. Lines handled before the fault have already changed the
    // session and are not rolled back.
    if (read_keyed_file(path, u"Session", 1.0, u"Session Settings", handle_line, &reader))
    {
        // The file gets the state as it stands (the defaults and what was read before the
        // fault) whole, so that the next start says nothing.
        if (!keep_damaged_settings_file(path))
            save_session_state();
        return true;
    }
    // Reached "end": the clipping displays always start off; the old sharpen counts merge.
    session.show_clipped_highlights = 0;
    session.show_clipped_shadows = 0;
    // The sum is assigned, not added to the row: 3 under the old name and 4 under the successor
    // give 7, and a file with neither line gives 0. A failed read returns earlier and skips this
    // merge.
    if (transformation_entry *row = find_transformation(old_command_successor))
        row->usage_count = reader.old_name_count + reader.successor_count;
    return false;
}

bool save_session_state()
{
    char16_t path[path_buffer_size];
    if (get_session_state_path(path))
        return true;
    keyed_file_writer writer;
    add_keyed_line(&writer, u"Session 1.0");
    int n;
    const session_key *keys = get_session_keys(&n);
    for (int i = 0; i < n; i++)
    {
        const session_key &k = keys[i];
        std::u16string format = k.key;
        switch (k.kind)
        {
        // A single number is written whatever the row's count says, which fits as long as each
        // INTS row has a count of 1, as all do now. A setting with several ints uses a special
        // pair, as readout does.
        case kind_ints: add_keyed_line(&writer, (format + u" %d").c_str(), *static_cast<int32_t *>(k.field)); break;
        case kind_real: add_keyed_line(&writer, (format + u" %4f").c_str(), *static_cast<double *>(k.field)); break;
        case kind_text:
            add_keyed_line(&writer, (format + u" %s").c_str(),
                           quote_keyed_text(static_cast<char16_t *>(k.field)).c_str());
            break;
        case kind_special: k.write(&writer); break;
        }
    }
    // Must stay the last line, since reaching it is what tells the loader that the file is
    // complete.
    add_keyed_line(&writer, u"end");
    return commit_keyed_file(&writer, path, true);
}
