/*
 * Turns the global theme record into a keyed text file and back. One table ties each key to the
 * address of the colour it stands for, and reader and writer both walk it, so a key added there is
 * read and written alike. Loading puts the defaults in first and lets the file's lines overwrite
 * them; saving gathers its lines in a writer and commits them at the end. A true result means
 * failure or cancel.
 */
#include "shell/theme.h"

#include <string>

#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "scripts/keyed_file.h"

namespace
{

struct theme_key
{
    const char16_t *key;
    theme_color *color; // null for the flag
};

// The table is built at the first call and holds addresses inside theme, which stay good because
// the record is assigned in place. The one null entry means thumbnail_border_same_as_image to both
// reader and writer, so a second flag would need a way to tell the two apart.
const theme_key *get_theme_keys(int *n)
{
    theme_record &t = theme;
    static const theme_key keys[] = {
        {u"workspace_background", &t.workspace_background},
        {u"image_browser_background", &t.image_browser_background},
        {u"thumbnail_border_same_as_image", nullptr},
        {u"thumbnail_border", &t.thumbnail_border},
        {u"thumbnail_caption_background", &t.thumbnail_caption_background},
        {u"thumbnail_caption_text", &t.thumbnail_caption_text},
        {u"thumbnail_current_caption_background", &t.thumbnail_current_caption_background},
        {u"thumbnail_current_caption_text", &t.thumbnail_current_caption_text},
        {u"thumbnail_upstream_caption_background", &t.thumbnail_upstream_caption_background},
        {u"thumbnail_upstream_caption_text", &t.thumbnail_upstream_caption_text},
        {u"thumbnail_downstream_caption_background", &t.thumbnail_downstream_caption_background},
        {u"thumbnail_downstream_caption_text", &t.thumbnail_downstream_caption_text},
        {u"thumbnail_outline", &t.thumbnail_outline},
        {u"thumbnail_connector", &t.thumbnail_connector},
        {u"menu_background", &t.menu_background},
        {u"menu_text", &t.menu_text},
        {u"highlighted_menu_background", &t.highlighted_menu_background},
        {u"highlighted_menu_text", &t.highlighted_menu_text},
        {u"quick_pick_background", &t.quick_pick_background},
        {u"quick_pick_button_background", &t.quick_pick_button_background},
        {u"quick_pick_button_text", &t.quick_pick_button_text},
        {u"quick_pick_grayed_button_background", &t.quick_pick_grayed_button_background},
        {u"quick_pick_grayed_button_text", &t.quick_pick_grayed_button_text},
        {u"quick_pick_unused_button_background", &t.quick_pick_unused_button_background},
        {u"quick_pick_unused_button_text", &t.quick_pick_unused_button_text},
        {u"depressed_button", &t.depressed_button},
    };
    *n = int(sizeof keys / sizeof keys[0]);
    return keys;
}

// Takes one line of the file, with its key in tokens[0]. A key that is not in the table changes
// nothing and still gives false.
bool handle_theme_line(void *, int count, const char16_t *const *tokens)
{
    int n;
    const theme_key *keys = get_theme_keys(&n);
    for (int i = 0; i < n; i++)
    {
        if (!is_same_text(tokens[0], keys[i].key))
            continue;
        if (!keys[i].color)
        {
            if (count > 1)
                parse_int(tokens[1], &theme.thumbnail_border_same_as_image);
        }
        else
        {
            int32_t *rgb[] = {&keys[i].color->r, &keys[i].color->g, &keys[i].color->b};
            // A short line sets just the parts it has: "menu_text 10 20" has a count of 3, so red
            // and green are read and blue keeps the value it had.
            for (int c = 0; c < 3 && c + 1 < count; c++)
                parse_int(tokens[c + 1], rgb[c]);
        }
        break;
    }
    return false;
}

bool build_theme_folder(char16_t *folder)
{
    if (join_path(folder, settings_folder, u"Themes"))
        return true;
    create_directory_path(folder);
    return false;
}

} // namespace

void set_default_theme()
{
    // The values go to the record's members by position, the third being the flag, so moving a
    // member of theme_record would shift the colours without an error.
    theme = theme_record{
        {64, 64, 64},    {64, 64, 64},    0,
        {64, 64, 64},    {128, 255, 255}, {0, 0, 0},
        {255, 0, 0},     {0, 0, 0},       {120, 96, 96},
        {0, 0, 0},       {106, 128, 96},  {0, 0, 0},
        {192, 192, 192}, {192, 192, 192}, {192, 192, 192},
        {0, 0, 0},       {255, 255, 255}, {0, 0, 0},
        {128, 128, 128}, {0, 0, 0},       {255, 255, 255},
        {80, 80, 80},    {192, 192, 192}, {192, 192, 192},
        {0, 0, 0},       {255, 255, 255},
    };
}

bool load_theme(const char16_t *path)
{
    // A key the file lacks then gets its default and not the colour of the theme in use before.
    set_default_theme();
    char16_t default_path[path_buffer_size];
    if (!path)
    {
        char16_t folder[path_buffer_size];
        if (build_theme_folder(folder) || join_path(default_path, folder, u"Default.theme"))
            return true;
        if (!does_file_exist(default_path))
            return false;
        // The test below compares this address, not the name, so a file the caller named is not
        // rewritten there, even when it is the default one.
        path = default_path;
    }
    if (!read_keyed_file(path, u"Theme", 1.0, u"Theme Settings", handle_theme_line, nullptr))
        return false;
    // The program's own file gets the colours as they stand (the defaults and what was read
    // before the fault) whole, so that the next start says nothing.
    if (path == default_path && !keep_damaged_settings_file(default_path))
        write_theme_file(default_path, true);
    return true;
}

bool write_theme_file(const char16_t *path, bool own_file)
{
    keyed_file_writer writer;
    add_keyed_line(&writer, u"Theme 1.0");
    int n;
    const theme_key *keys = get_theme_keys(&n);
    for (int i = 0; i < n; i++)
    {
        // The key becomes part of the format string, so it must not hold a percent sign. With the
        // default colours one line reads "menu_background 192 192 192".
        std::u16string key = keys[i].key;
        if (keys[i].color)
            add_keyed_line(&writer, (key + u" %d %d %d").c_str(), keys[i].color->r, keys[i].color->g, keys[i].color->b);
        else
            add_keyed_line(&writer, (key + u" %d").c_str(), theme.thumbnail_border_same_as_image);
    }
    add_keyed_line(&writer, u"end");
    return commit_keyed_file(&writer, path, own_file);
}

bool save_theme_dialog()
{
    char16_t path[path_buffer_size];
    path[0] = 0;
    for (;;)
    {
        if (save_file_dialog(path, u"Theme Files", u"*.theme", u"Themes", u"Save Theme", true))
            return true;
        if (!check_extension(path, u".theme"))
            break;
        report_error(u"Theme files must have an extension of .theme");
        // "blue.txt" becomes "blue.theme", which goes back into the dialog for the user to
        // confirm.
        strip_extension(path);
        add_default_extension(path, u".theme");
    }
    write_theme_file(path);
    return false;
}
