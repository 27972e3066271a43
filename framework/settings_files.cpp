/*
 * Keeps transformation command lines as text files, one folder per title, and finds, loads, saves,
 * deletes and migrates them. Named files get their path from build_settings_path, while a null
 * name asks the user through the settings_dialogs hooks. Loading splits the text into tokens and
 * accepts it only if the first one is the expected command. Apart from the has_ queries and the
 * outcome of loading, a bool result of true means failure or cancellation.
 */
#include "framework/settings_files.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "image/image_record.h"
#include "platform/unicode.h"

settings_file_hooks settings_dialogs = {};

namespace
{

// False says that the path fits, not that the folder exists: the result of creating it is not
// passed on.
bool build_settings_folder(char16_t *folder, const char16_t *title)
{
    if (join_path(folder, settings_folder, title))
        return true;
    create_directory_path(folder);
    return false;
}

void format_type_name(char16_t *type_name, size_t size, const char16_t *title)
{
    format_text(type_name, size, u"%s Settings Files", title);
}

} // namespace

bool build_settings_path(char16_t *path, const char16_t *title, const char16_t *name, const char16_t *extension)
{
    char16_t folder[path_buffer_size];
    if (build_settings_folder(folder, title) || join_path(path, folder, name))
        return true;
    strip_extension(path);
    add_default_extension(path, extension);
    return false;
}

namespace
{

// A path too long to build counts as no file. Even this query creates the title's folder, through
// build_settings_path.
bool has_settings_file(const char16_t *title, const char16_t *name, const char16_t *extension)
{
    char16_t path[path_buffer_size];
    return !build_settings_path(path, title, name, extension) && does_file_exist(path);
}

} // namespace

bool has_default_settings_file(const char16_t *title, const char16_t *extension)
{
    return has_settings_file(title, u"Default", extension);
}

bool has_previous_settings_file(const char16_t *title, const char16_t *extension)
{
    return has_settings_file(title, u"Previous", extension);
}

void clear_default_settings(const char16_t *title, const char16_t *extension)
{
    char16_t path[path_buffer_size];
    if (!build_settings_path(path, title, u"Default", extension))
        delete_file(path);
}

outcome load_settings_file(arg_list *args, const char16_t *command, const char16_t *name, const char16_t *title,
                           const char16_t *extension, const char16_t *dialog_title, const char16_t *type_title)
{
    // Emptied before anything can fail, so that tokens of an earlier load are not left behind on
    // an early return.
    free_args(args);
    char16_t path[path_buffer_size];
    if (name)
    {
        if (build_settings_path(path, title, name, extension))
            return outcome::failed;
    }
    else
    {
        char16_t type_name[300], pattern[300];
        format_type_name(type_name, 300, type_title ? type_title : title);
        format_text(pattern, 300, u"*%s", extension);
        path[0] = 0;
        // The begin and end calls bracket the dialog and must stay paired, so the cancel test
        // waits until after end_modal_box.
        begin_modal_box();
        bool cancelled =
            !settings_dialogs.open_file_dialog ||
            settings_dialogs.open_file_dialog(path, path_buffer_size, type_name, pattern, title, dialog_title);
        end_modal_box();
        if (cancelled)
            return outcome::cancelled;
        strip_extension(path);
        add_default_extension(path, extension);
    }

    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return outcome::failed;
    // A value cut at a NUL, or by a quote left open, would be taken for the whole one.
    const bool nul = text_holds_nul(text, length), unclosed = !nul && split_args_quietly(args, text);
    std::free(text);
    if (nul || unclosed)
    {
        free_args(args);
        report_error(nul ? u"Settings file %s holds a NUL character" : u"Settings file %s - missing quote", path);
        return outcome::failed;
    }
    // The tokens belong to args, so the message has to be built before free_args releases them.
    if (args->count > 0 && is_same_text(args->tokens[0], command))
        return outcome::ok;
    // A file without any token is refused like one for another command.
    report_error(u"Settings file %s - command line starts with wrong command: %s", path,
                 args->count > 0 ? args->tokens[0] : u"");
    free_args(args);
    return outcome::failed;
}

// True covers a cancelled dialog as well as a failed write. The text must not be null;
// save_image_settings_file passes an empty one instead.
bool save_settings_file(const char16_t *text, const char16_t *name, const char16_t *title, const char16_t *extension,
                        const char16_t *dialog_title, const char16_t *type_title)
{
    char16_t path[path_buffer_size];
    if (name)
    {
        if (build_settings_path(path, title, name, extension))
            return true;
    }
    else
        path[0] = 0;

    // Runs for the dialog case alone, and again until the extension is accepted or the user
    // cancels. path lives outside the loop so that the corrected name is offered the next time.
    while (!name)
    {
        {
            char16_t type_name[300], pattern[300];
            format_type_name(type_name, 300, type_title ? type_title : title);
            format_text(pattern, 300, u"*%s", extension);
            char16_t folder[path_buffer_size];
            // Called to create the folder before the dialog opens; the path it builds is not used
            // here.
            build_settings_folder(folder, title);
            begin_modal_box();
            bool cancelled = !settings_dialogs.save_file_dialog ||
                             settings_dialogs.save_file_dialog(path, type_name, pattern, title, dialog_title, true);
            end_modal_box();
            if (cancelled)
                return true;
        }
        if (!check_extension(path, extension))
            break;
        report_error(u"%s files must have the extension %s\nFile: %s", title, extension, path);
        // The dialog comes back with the name corrected.
        strip_extension(path);
        add_default_extension(path, extension);
    }
    strip_extension(path);
    add_default_extension(path, extension);

    // A file the program names ("Default", "Previous") is its own: a link there is replaced.
    const std::u16string_view whole(text, get_text_length(text));
    return name ? write_own_text_file(path, whole) : write_text_file(path, whole);
}

bool save_image_settings_file(const image *img, const char16_t *name, const char16_t *title, const char16_t *extension,
                              const char16_t *dialog_title, const char16_t *type_title)
{
    // An image without a command line is saved as empty text, which load_settings_file later
    // refuses because it holds no token.
    const char16_t *line = img && img->command_line ? img->command_line : u"";
    return save_settings_file(line, name, title, extension, dialog_title, type_title);
}

void move_earlier_settings_files(const char16_t *title, const char16_t *extension, const char16_t *earlier_title,
                                 const char16_t *earlier_extension)
{
    const char16_t *from_title = earlier_title ? earlier_title : title;
    const char16_t *from_extension = earlier_extension ? earlier_extension : extension;
    // With both names equal, each file would be moved onto itself.
    if (is_same_text(from_title, title) && is_same_text(from_extension, extension))
        return;
    char16_t earlier[path_buffer_size], folder[path_buffer_size];
    std::vector<std::string> names;
    // No earlier folder (the usual case) lists nothing.
    if (join_path(earlier, settings_folder, from_title) || list_folder_names(utf16_to_utf8(earlier), &names) ||
        names.empty() || build_settings_folder(folder, title))
        return;
    const std::string old_extension = utf16_to_utf8(from_extension);
    // Counts every listed name and drops by one per successful move. With three names of which one
    // has another extension, it ends at 1 and the earlier folder stays.
    size_t left = names.size();
    for (const std::string &name : names)
    {
        // The "<=" also passes over a name that consists of the extension alone, which would leave
        // an empty stem.
        if (name.size() <= old_extension.size() ||
            name.compare(name.size() - old_extension.size(), old_extension.size(), old_extension) != 0)
            continue;
        const std::u16string stem = utf8_to_utf16(name.substr(0, name.size() - old_extension.size()));
        char16_t from[path_buffer_size], to[path_buffer_size];
        // The extension is appended to the whole stem, not exchanged, so a point inside the name
        // survives: "a.b" keeps its "b".
        if (join_path(from, earlier, utf8_to_utf16(name).c_str()) || join_path(to, folder, stem.c_str()) ||
            append_text(to, path_buffer_size, extension))
            continue;
        // Never over a file of today's name: what was saved since stays.
        if (!move_file(from, to))
            left--;
    }
    // When the extension alone changed, the earlier folder is the current one and now holds the
    // moved files, so it must not be deleted.
    if (left == 0 && !is_same_text(from_title, title))
        delete_directory_tree(earlier);
}
