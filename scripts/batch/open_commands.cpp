/*
 * Carries out the File Open commands: asks for files, then opens them one by one, as a file list
 * image, or as a script or workspace. The three commands at the end differ in two flags and share
 * open_image_files, which hands an existing image to the File Open window and otherwise shows the
 * chooser and passes its result to open_chosen_files. Images and lists are opened through two
 * replaceable hooks. last_open_folder follows successful image and list opens and is where the
 * next chooser starts.
 */
#include "scripts/batch/open_commands.h"

#include <cstdlib>
#include <memory>

#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "files/image_file_types.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win_window.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/file_open_window.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"

namespace
{

outcome open_with_file_road(const char16_t *path)
{
    return open_image_file(path, nullptr, false);
}

// With the hook set to null, the open counts as cancelled.
outcome open_one(const char16_t *path)
{
    return open_image_file_hook ? open_image_file_hook(path) : outcome::cancelled;
}

} // namespace

image_file_opener open_image_file_hook = open_with_file_road;
file_list_opener open_file_list_hook = open_file_list_image;

namespace
{

bool is_script_path(const char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, u".script");
}

} // namespace

// chosen is a run of zero-terminated paths closed by an empty one: "a.tif", "b.tif" and an empty
// string count as 2. With as_list, even a single file takes the list route.
outcome open_chosen_files(const char16_t *chosen, bool as_list, const char16_t *prompt)
{
    const int count = count_path_list(chosen);
    const char16_t *first = chosen;
    if (count <= 1 && !as_list)
    {
        if (!first[0])
            return outcome::ok;
        if (is_script_or_workspace_path(first))
        {
            bool failed = is_script_path(first) ? load_script(first, true) : load_workspace_script(first, true);
            call_autosave_workspace();
            // The loaders return true on failure. It is reported as cancelled, so open_image_files
            // returns 1 instead of showing the chooser again.
            return failed ? outcome::cancelled : outcome::ok;
        }
        const outcome result = open_one(first);
        if (result == outcome::ok)
            get_folder_of(first, last_open_folder);
        return result;
    }
    if (as_list)
    {
        const outcome result = open_file_list_hook ? open_file_list_hook(first, prompt) : outcome::cancelled;
        if (result == outcome::ok)
            get_folder_of(first, last_open_folder);
        return result;
    }
    // The whole selection is checked before the first open, so a script among the files means that
    // none of them is opened.
    for (const char16_t *path = first; *path; path += get_text_length(path) + 1)
        if (is_script_or_workspace_path(path))
        {
            report_error(u"Cannot open script files as part of a file list");
            return outcome::cancelled;
        }
    for (const char16_t *path = first; *path; path += get_text_length(path) + 1)
    {
        // Stops at the first file that does not open; the earlier ones are not closed again.
        const outcome result = open_one(path);
        if (result != outcome::ok)
            return result;
        get_folder_of(path, last_open_folder);
    }
    return outcome::ok;
}

int open_image_files(image *img, int argc, char16_t **argv, bool from_default, bool as_list)
{
    // With an image given, as_list has no effect.
    if (img)
        return open_file_open_window(img, argc, argv, from_default);
    char16_t folder[path_buffer_size];
    if (from_default)
        get_default_folder(folder, path_buffer_size, true);
    else
        copy_text_limited(folder, last_open_folder, max_path_length);
    char16_t title[1001] = {};
    // get_string_arg returns zero when it finds the prompt.
    if (argv && !get_string_arg(argc, argv, u"prompt", title, 1000))
        strip_quotes(title);
    if (!title[0])
        copy_text_limited(title, u"Open Image Files", 1000);

    std::unique_ptr<char16_t[]> chosen(new char16_t[file_chooser_size]());
    for (;;)
    {
        if (open_image_files_dialog(chosen.get(), file_chooser_size, folder, title, !as_list, true, false))
            return 1;
        call_autosave_workspace();
        // An error shows the dialog again.
        switch (open_chosen_files(chosen.get(), as_list, title))
        {
        case outcome::ok: return 0;
        case outcome::cancelled: return 1;
        case outcome::failed: break;
        }
    }
}

int open_file_open(image *img, int argc, char16_t **argv)
{
    return open_image_files(img, argc, argv, false, false);
}

int open_file_open_from_default(image *img, int argc, char16_t **argv)
{
    return open_image_files(img, argc, argv, true, false);
}

int open_file_open_list(image *img, int argc, char16_t **argv)
{
    return open_image_files(img, argc, argv, false, true);
}
