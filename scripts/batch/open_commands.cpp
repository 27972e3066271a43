#include "scripts/batch/open_commands.h"

#include <cstdlib>
#include <memory>

#include "files/default_folder.h"
#include "files/file_dialogs.h"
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
#include "scripts/script_commands.h"
#include "scripts/script_state.h"

image_file_opener open_image_file_hook = nullptr;

namespace
{


bool opening_file = false;

int open_one(const char16_t *path)
{
    if (!open_image_file_hook)
    {
        report_not_available_yet(u"Opening image files");
        return 1;
    }
    opening_file = true;
    int result = open_image_file_hook(path);
    opening_file = false;
    return result;
}

bool is_script_path(const char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, u".script");
}

} // namespace

int open_chosen_files(const char16_t *chosen, bool as_list)
{
    const int count = count_path_list(chosen);
    const char16_t *first = chosen;
    if (count <= 1 && !as_list)
    {
        if (!first[0])
            return 0;
        if (is_script_or_workspace_path(first))
        {
            bool failed = is_script_path(first) ? load_script(first, true) : load_workspace_script(first, true);
            call_autosave_workspace();
            return failed ? 1 : 0;
        }
        int result = open_one(first);
        if (result == 0)
            get_folder_of(first, last_open_folder);
        return result;
    }
    if (as_list)
    {
        report_not_available_yet(u"Opening a file list as one image");
        return 1;
    }
    for (const char16_t *path = first; *path; path += get_text_length(path) + 1)
        if (is_script_or_workspace_path(path))
        {
            report_error(u"Cannot open script files as part of a file list");
            return 1;
        }
    for (const char16_t *path = first; *path; path += get_text_length(path) + 1)
    {
        int result = open_one(path);
        if (result)
            return result;
        get_folder_of(path, last_open_folder);
    }
    return 0;
}

int open_image_files(image *img, int argc, char16_t **argv, bool from_default, bool as_list)
{
    if (img)
    {
        report_not_available_yet(u"The File Open window");
        return 1;
    }
    char16_t folder[path_buffer_size];
    if (from_default)
        get_default_folder(folder, path_buffer_size, true);
    else
        copy_text_limited(folder, last_open_folder, max_path_length);
    char16_t title[1001] = {};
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
        int result = open_chosen_files(chosen.get(), as_list);
        if (result != 2)
            return result;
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
