/*
 * Keeps the global preferences record in step with a keyed text file. One table, get_int_lines,
 * pairs each all-integer line with the addresses of its fields, and both the reader and the writer
 * walk it, so a new plain setting needs only a row there and perhaps a default. Reading starts
 * from the defaults and lets handle_preferences_line overwrite them line by line; colours, JPEG
 * options, curve options and the older keys are handled there by hand. Writing goes the other way,
 * in a fixed order that ends with "end". The curve display options live outside the record but are
 * reset, read and written with it.
 */
#include "shell/preferences.h"

#include <string>

#include "controls/histogram_display.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "scripts/keyed_file.h"

namespace
{

// Lines whose values are all plain ints, in the order the file holds them.
struct int_line
{
    const char16_t *key;
    // Only the first count entries point anywhere; the rest stay null and must not be followed.
    int32_t *fields[4];
    int count;
};

// The rows hold addresses inside the global preferences, which is assigned in place and never
// moved, so the table can be built once and kept. The const is on the rows alone: callers write
// settings through the pointers.
const int_line *get_int_lines(int *n)
{
    preferences_record &p = preferences;
    static const int_line lines[] = {
        {u"defaultunits", {&p.default_units}, 1},
        {u"copy_as_DIBV5", {&p.copy_as_dibv5}, 1},
        {u"displayfullpathname", {&p.full_path_in_captions}, 1},
        {u"silent", {&p.silent}, 1},
        {u"use_tablet", {&p.use_tablet}, 1},
        {u"text_delay", {&p.text_delay}, 1},
        {u"clippedshadows",
         {&p.shadow_threshold, &p.shadow_clipping_color[0], &p.shadow_clipping_color[1], &p.shadow_clipping_color[2]},
         4},
        {u"clippedhighlights",
         {&p.highlight_threshold, &p.highlight_clipping_color[0], &p.highlight_clipping_color[1],
          &p.highlight_clipping_color[2]},
         4},
        {u"warn_if_larger_than", {&p.image_size_warning}, 1},
        {u"hide_batch_progress_bars", {&p.hide_progress_bars}, 1},
        {u"progress_bar_location", {&p.progress_bar_location}, 1},
        {u"progress_threshold", {&p.progress_threshold}, 1},
        {u"on_separator_move", {&p.on_separator_move}, 1},
        {u"on_zoom_to_fit", {&p.on_zoom_to_fit}, 1},
        {u"restore_workspace_file", {&p.restore_workspace}, 1},
        {u"save_workspace_file", {&p.save_workspace_on_exit}, 1},
        {u"save_workspace_file_on_close_all", {&p.save_workspace_on_close_all}, 1},
        {u"ask_on_workspace_script_load", {&p.ask_on_workspace_script_load}, 1},
        {u"ask_on_script_load", {&p.ask_on_script_load}, 1},
        {u"ignore_cm_changes", {&p.ignore_cm_changes}, 1},
        {u"script_images", {&p.script_images}, 1},
        {u"initial_dialog_position", {&p.initial_dialog_position}, 1},
        {u"version_separator", {&p.version_separator}, 1},
        {u"recent_files", {&p.recent_files_count, &p.recent_files_placement}, 2},
        // The save options after the JPEG line (which holds a real).
        {u"tiff_save_options",
         {&p.tiff_options.ask, &p.tiff_options.metadata, &p.tiff_options.script, &p.tiff_options.compression},
         4},
        {u"png_save_options", {&p.png_options.ask, &p.png_options.metadata, &p.png_options.script}, 3},
        {u"bmp_save_options", {&p.bmp_options.ask, &p.bmp_options.bmp_version, &p.bmp_options.script}, 3},
        {u"gif_save_options", {&p.gif_options.ask, &p.gif_options.script}, 2},
    };
    *n = int(sizeof lines / sizeof lines[0]);
    return lines;
}

// Index of the "tiff_save_options" row. Rows before it are written ahead of the JPEG line and the
// rest after it, so a row added above must raise this number by one.
constexpr int first_save_options_line = 24;

// Older files stored the script choice of the save options inverted, under these keys.
struct legacy_options_line
{
    const char16_t *key;
    const char16_t *current_key;
    // Position of the script choice among the line's values, counted from 0 after the key.
    int script_index;
};

const legacy_options_line legacy_options_lines[] = {
    {u"tiff_options", u"tiff_save_options", 2}, {u"png_options", u"png_save_options", 2},
    {u"bmp_options", u"bmp_save_options", 2},   {u"gif_options", u"gif_save_options", 1},
    {u"jpeg_options", u"jpeg_save_options", 4},
};

// Token 0 is the key, so value i comes from token i + 1. A line with fewer values than fields
// leaves the remaining fields as they were, normally at their defaults.
void read_int_values(int count, const char16_t *const *tokens, int32_t *const *fields, int n)
{
    for (int i = 0; i < n && i + 1 < count; i++)
        parse_int(tokens[i + 1], fields[i]);
}

void read_color(int count, const char16_t *const *tokens, int first, int32_t *rgb)
{
    // Colours are stored as reals from 0 to 1. The writer turns 64 into about 0.25098, which times
    // 255 can land just under 64, so the product is rounded; cutting it off could lose one step at
    // each save.
    for (int i = 0; i < 3 && first + i < count; i++)
    {
        double v = 0;
        parse_double(tokens[first + i], &v);
        rgb[i] = round_to_int(v * 255.0);
    }
}

// Six values: ask, quality, chroma, metadata, script and summary. Quality alone is a real, so its
// place in the pointer list is null and the loop parses it apart.
void read_jpeg_options(int count, const char16_t *const *tokens, int script_token_inverted)
{
    jpeg_save_options &o = preferences.jpeg_options;
    int32_t *ints[] = {&o.ask, nullptr, &o.chroma, &o.metadata, &o.script, &o.show_summary};
    for (int i = 0; i < 6 && i + 1 < count; i++)
    {
        if (i == 1)
            parse_double(tokens[2], &o.quality);
        else
            parse_int(tokens[i + 1], ints[i]);
    }
    // Flipped only when the line really held the script value (token 5). Otherwise the default,
    // which already has today's meaning, would be turned round.
    if (script_token_inverted && count > 5)
        o.script = o.script == 0 ? 1 : 0;
}

// Called with one line split into tokens, the key first, so count must be at least 1. It returns
// false in every case, also for a key it does not know, and such a line changes nothing.
bool handle_preferences_line(void *, int count, const char16_t *const *tokens)
{
    const char16_t *key = tokens[0];
    preferences_record &p = preferences;
    if (is_same_text(key, u"border_color"))
    {
        if (count > 1)
            parse_int(tokens[1], &p.border_width);
        read_color(count, tokens, 2, p.border_color);
        return false;
    }
    if (is_same_text(key, u"workspace_background"))
    {
        read_color(count, tokens, 1, p.workspace_background);
        return false;
    }
    if (is_same_text(key, u"restore_workspace"))
    {
        // This older key counted differently: 0 and 2 become 1 in today's field, 1 becomes 0.
        // Other numbers, or text that does not parse, leave the field alone.
        int v = -1;
        if (count > 1 && !parse_int(tokens[1], &v))
        {
            if (v == 0 || v == 2)
                p.restore_workspace = 1;
            else if (v == 1)
                p.restore_workspace = 0;
        }
        return false;
    }
    if (is_same_text(key, u"save_workspace"))
    {
        int v = -1;
        if (count > 1 && !parse_int(tokens[1], &v) && (v == 0 || v == 1 || v == 2))
        {
            // Same mapping as for "restore_workspace", but the one old choice now fills two
            // fields, on exit and on closing all images.
            p.save_workspace_on_exit = v == 1 ? 0 : 1;
            p.save_workspace_on_close_all = p.save_workspace_on_exit;
        }
        return false;
    }
    if (is_same_text(key, u"update_site"))
    {
        if (count > 1)
            copy_text(tokens[1], p.update_site, 260);
        return false;
    }
    if (is_same_text(key, u"jpeg_save_options"))
    {
        read_jpeg_options(count, tokens, 0);
        return false;
    }
    if (is_same_text(key, u"curve_options"))
    {
        curve_display_options &c = current_curve_display_options;
        int32_t *fields[] = {&c.show, &c.expand, &c.grid_divisions, &c.probe_size, &c.smoothing};
        read_int_values(count, tokens, fields, 5);
        // A stored smoothing of 3 is taken as 0; other values are kept as read.
        if (c.smoothing == 3)
            c.smoothing = 0;
        return false;
    }
    int n;
    const int_line *lines = get_int_lines(&n);
    for (int i = 0; i < n; i++)
    {
        if (is_same_text(key, lines[i].key))
        {
            read_int_values(count, tokens, lines[i].fields, lines[i].count);
            return false;
        }
    }
    for (const legacy_options_line &legacy : legacy_options_lines)
    {
        if (!is_same_text(key, legacy.key))
            continue;
        // Index 4 occurs only in the JPEG row, so it also marks the line that needs its own
        // reader.
        if (legacy.script_index == 4)
        {
            read_jpeg_options(count, tokens, 1);
            return false;
        }
        for (int i = first_save_options_line; i < n; i++)
        {
            if (!is_same_text(lines[i].key, legacy.current_key))
                continue;
            read_int_values(count, tokens, lines[i].fields, lines[i].count);
            // The values are read as in the current line, then the script choice is turned round.
            // For "tiff_options 1 1 0 2" the script value 0 becomes 1. A line too short to hold it
            // keeps the default unflipped.
            if (count > legacy.script_index + 1)
            {
                int32_t *script = lines[i].fields[legacy.script_index];
                *script = *script == 0 ? 1 : 0;
            }
        }
        return false;
    }
    return false;
}

// Builds a format such as "recent_files %d %d" from the row. The writer takes its values as
// separate arguments, so each count needs its own call; a row of five would need a larger fields
// array and another case.
void add_int_line(keyed_file_writer *writer, const int_line &line)
{
    std::u16string text = line.key;
    for (int i = 0; i < line.count; i++)
        text += u" %d";
    const char16_t *format = text.c_str();
    int32_t *const *f = line.fields;
    switch (line.count)
    {
    case 1: add_keyed_line(writer, format, *f[0]); break;
    case 2: add_keyed_line(writer, format, *f[0], *f[1]); break;
    case 3: add_keyed_line(writer, format, *f[0], *f[1], *f[2]); break;
    default: add_keyed_line(writer, format, *f[0], *f[1], *f[2], *f[3]); break;
    }
}

// True on failure. The folder is created here, for loading as well as saving, so a writer finds it
// in place.
bool build_preferences_path(char16_t *path, bool temporary)
{
    char16_t folder[path_buffer_size];
    if (join_path(folder, settings_folder, u"Preferences"))
        return true;
    create_directory_path(folder);
    return join_path(path, folder, temporary ? u"Settings.Temp" : u"Settings.Preferences");
}

} // namespace

void set_default_preferences()
{
    preferences_record &p = preferences;
    // Clears the whole record first, so a field not named below gets the record's own initial
    // value and nothing survives from an earlier load.
    p = preferences_record{};
    for (int i = 0; i < 3; i++)
    {
        p.workspace_background[i] = 128;
        p.border_color[i] = 64;
        p.shadow_clipping_color[i] = 255;
        p.highlight_clipping_color[i] = 0;
    }
    p.silent = 0;
    p.use_tablet = 1;
    p.border_width = 16;
    p.text_delay = 2000;
    // Thresholds at the ends of the 0 to 255 range. In the Preferences window "None" is stored one
    // step further out, as -1 for shadows and 256 for highlights.
    p.shadow_threshold = 0;
    p.highlight_threshold = 255;
    p.on_separator_move = 1;
    p.recent_files_count = 10;
    p.save_workspace_on_exit = 1;
    p.save_workspace_on_close_all = 1;
    p.ask_on_workspace_script_load = 1;
    p.script_images = 1;
    p.image_size_warning = 20000;
    p.hide_progress_bars = 3;
    // Counted in units; the Preferences window shows and edits it in millions, here 10.
    p.progress_threshold = 10000000;
    p.tiff_options = default_tiff_save_options;
    p.jpeg_options = default_jpeg_save_options;
    p.png_options = default_png_save_options;
    p.bmp_options = default_bmp_save_options;
    p.gif_options = default_gif_save_options;
    current_curve_display_options = default_curve_display_options;
}

bool read_preferences_file(const char16_t *path)
{
    return read_keyed_file(path, u"Preferences", 1.0, u"Preferences", handle_preferences_line, nullptr);
}

bool load_preferences(bool from_temporary)
{
    // Defaults come first because the file may lack keys, and a key that is absent must not keep
    // the value from before the load.
    set_default_preferences();
    char16_t path[path_buffer_size];
    // A file that does not exist is no failure: the defaults stand and the caller has nothing to
    // report.
    if (build_preferences_path(path, from_temporary) || !does_file_exist(path))
        return false;
    const bool failed = read_preferences_file(path);
    // The temporary copy serves one restore and is deleted even when reading it failed.
    if (from_temporary)
        delete_file(path);
    // The file gets the preferences as they stand (the defaults and what was read before the
    // fault) whole, so that the next start says nothing.
    else if (failed && !keep_damaged_settings_file(path))
        write_preferences_file(path);
    return failed;
}

bool write_preferences_file(const char16_t *path)
{
    const preferences_record &p = preferences;
    keyed_file_writer writer;
    add_keyed_line(&writer, u"Preferences 1.0");
    // The width comes before the three colour reals, which is why the reader takes this colour
    // from token 2 and the workspace background from token 1.
    add_keyed_line(&writer, u"border_color %d %f %f %f", p.border_width, p.border_color[0] / 255.0,
                   p.border_color[1] / 255.0, p.border_color[2] / 255.0);
    add_keyed_line(&writer, u"workspace_background %f %f %f", p.workspace_background[0] / 255.0,
                   p.workspace_background[1] / 255.0, p.workspace_background[2] / 255.0);
    int n;
    const int_line *lines = get_int_lines(&n);
    // The integer rows are written in two runs with the JPEG line between them. The reader finds
    // lines by key and does not depend on this order.
    for (int i = 0; i < first_save_options_line; i++)
        add_int_line(&writer, lines[i]);
    const jpeg_save_options &j = p.jpeg_options;
    add_keyed_line(&writer, u"jpeg_save_options %d %2zf %d %d %d %d", j.ask, j.quality, j.chroma, j.metadata, j.script,
                   j.show_summary);
    for (int i = first_save_options_line; i < n; i++)
        add_int_line(&writer, lines[i]);
    const curve_display_options &c = current_curve_display_options;
    add_keyed_line(&writer, u"curve_options %d %d %d %d %d", c.show, c.expand, c.grid_divisions, c.probe_size,
                   c.smoothing);
    // Written only when the user named a site, so that files stay as they were without one.
    if (p.update_site[0])
        add_keyed_line(&writer, u"update_site %s", quote_keyed_text(p.update_site).c_str());
    // The closing line tells the reader that the file is whole; without it the next load would
    // count as failed.
    add_keyed_line(&writer, u"end");
    return commit_keyed_file(&writer, path, true);
}

bool save_preferences(bool to_temporary)
{
    char16_t path[path_buffer_size];
    if (build_preferences_path(path, to_temporary))
        return true;
    return write_preferences_file(path);
}
