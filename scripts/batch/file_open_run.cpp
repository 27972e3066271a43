/*
 * Carries out the File Open step: it turns the arguments into a file list, settles which entry to
 * open and reads that file into the output image. run_file_open owns the list for the length of
 * the call and repeats open_current_list_file while the user asks for another try.
 * open_current_list_file loops until the current entry names an existing file, letting the user
 * pick files, accept a replacement or drop entries on the way. It records its choices in the
 * image's command line through format_file_open_command, so they outlast the temporary list.
 */
#include "scripts/batch/file_open_run.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/image_file_types.h"
#include "files/missing_file.h"
#include "files/open_image.h"
#include "foundation/current_folder.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win_dialog.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"
#include "scripts/batch/missing_file_dialog.h"
#include "scripts/batch/open_commands.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"

// The starting folder of the dialogs when a list has from_default 0. It is updated after files are
// chosen or a replacement has been read, whichever folder the dialog started in.
char16_t last_open_folder[path_buffer_size] = {};

namespace
{

constexpr WPARAM close_all_command = 1012;

// The File Open road's reading: the profile policy and metadata included, and the file
// becomes a recent file under its full path.
bool read_list_file(const char16_t *path, image *img)
{
    char16_t full[path_buffer_size];
    // A true result means that no absolute path could be made; the path is then used as it was
    // given.
    if (make_absolute_path(path, full))
        copy_text_limited(full, path, max_path_length);
    copy_text_limited(img->default_save_as_pathname, full, max_path_length);
    img->file_type = detect_image_file_type(path);
    if (read_image_file(img, path))
        return true;
    call_add_recent_file(full);
    return false;
}

// The replacement beside the script: "<script name>.images/<file name>".
bool find_copy_beside_script(const char16_t *missing, char16_t *found)
{
    if (!script_state.loading_path[0])
        return false;
    char16_t folder[path_buffer_size], name[path_buffer_size];
    copy_text_limited(folder, script_state.loading_path, max_path_length);
    strip_extension(folder);
    if (append_text(folder, path_buffer_size, u".images"))
        return false;
    get_file_name(missing, name);
    return !join_path(found, folder, name) && does_file_exist(found);
}

// True means the dialog was cancelled, with the list still unchanged because its entries are freed
// only afterwards. Too many files gives false, and the caller recognises that case by the full
// count.
bool choose_files(file_list *list)
{
    std::unique_ptr<char16_t[]> chosen(new char16_t[file_chooser_size]());
    char16_t folder[path_buffer_size];
    if (list->from_default)
        get_default_folder(folder, path_buffer_size, true);
    else
        copy_text_limited(folder, last_open_folder, max_path_length);
    if (open_image_files_dialog(chosen.get(), file_chooser_size, folder,
                                list->prompt[0] ? list->prompt : u"Open Image Files", false, true, false))
        return true;
    file_open_window_state state = {};
    state.list = list;
    free_file_list_entries(&state);
    list->current = 0;
    // The buffer holds the chosen paths one after another, each with its own terminator, and an
    // empty string ends them. Adding the length plus one steps to the next path.
    for (const char16_t *path = chosen.get(); *path; path += get_text_length(path) + 1)
    {
        char16_t time[32] = {};
        format_file_timestamp(path, time);
        // append_list_file marks each entry it adds, so all the chosen files start out selected.
        if (append_list_file(list, path, time))
        {
            report_error(u"Too many files");
            return false;
        }
    }
    if (list->count)
        get_folder_of(list->paths[0], last_open_folder);
    return false;
}

// The single-file Open dialog for a replacement read into the image: true when cancelled (the
// entry is then dropped).  A file that cannot be read asks again.
bool read_replacement_file(file_open_window_state *state)
{
    file_list *list = state->list;
    image *img = state->edited_image;
    char16_t folder[path_buffer_size];
    if (list->from_default)
        get_default_folder(folder, path_buffer_size, true);
    else
        copy_text_limited(folder, last_open_folder, max_path_length);
    for (;;)
    {
        char16_t chosen[path_buffer_size] = {};
        if (open_image_files_dialog(chosen, path_buffer_size, folder,
                                    list->prompt[0] ? list->prompt : u"Open Image File", false, false, false) ||
            !chosen[0])
            return true;
        if (read_list_file(chosen, img))
        {
            report_error(u"Cannot open file: %s", chosen);
            continue;
        }
        get_folder_of(chosen, last_open_folder);
        char16_t now[32] = {};
        format_file_timestamp(chosen, now);
        replace_text(&list->paths[list->current], chosen);
        replace_text(&list->times[list->current], now);
        format_file_open_command(state);
        return false;
    }
}

// Where a script replays, a moved file may be found beside it or by the search list.
bool find_replacement(const char16_t *missing, char16_t *found)
{
    if (!script_state.script_running)
        return false;
    if (find_copy_beside_script(missing, found))
        return true;
    const char16_t *written = original_script_pathname[0] ? original_script_pathname : script_state.loading_path;
    return !find_missing_file(missing, script_state.loading_path, written, found) && !is_same_text(found, missing);
}

} // namespace

// Cancelled means that the user backed out of choosing files or of opening a modified one; failed
// means that the list was full or the file could not be read as an image.
outcome open_current_list_file(file_open_window_state *state)
{
    image *img = state->edited_image;
    file_list *list = state->list;
    // An image that already has pixels is left as it is, and neither the list nor the disk is
    // consulted.
    if (img->output.type)
        return outcome::ok;
    // Each turn ends with an existing file, a return, or a changed list that is examined again
    // from the top.
    for (;;)
    {
        if (list->count == 0 || !list->paths[list->current] || !list->paths[list->current][0])
        {
            if (choose_files(list))
                return outcome::cancelled;
            // Leaving with a full list keeps the loop from going on after choose_files has run out
            // of slots, since that function returns false in this case too.
            if (list->count >= max_list_files)
                return outcome::failed;
            continue;
        }
        const char16_t *path = list->paths[list->current];
        if (does_file_exist(path))
            break;
        char16_t found[path_buffer_size];
        if (find_replacement(path, found))
        {
            char16_t question[700];
            format_text(question, u"Original file: %s is missing.\n\nUse file: %s instead?", path, found);
            if (show_message_box(nullptr, question, u"Confirm", MB_YESNO) == IDYES)
            {
                // Only the path is replaced. The entry keeps the time of the original file, so a
                // replacement with another timestamp still brings up the question about a modified
                // file below.
                replace_text(&list->paths[list->current], found);
                break;
            }
        }
        beep();
        // The dialog works on a copy, and the entry takes the edited text only for the two answers
        // that ask for another try.
        char16_t asked[path_buffer_size];
        copy_text_limited(asked, path, max_path_length);
        const int choice = open_missing_file_dialog(asked);
        if (choice == missing_file_edited || choice == missing_file_moved)
        {
            // Tried again as the user wrote it; still missing, the question comes back.
            replace_text(&list->paths[list->current], asked);
            continue;
        }
        // read_replacement_file has read the image by itself, so this path returns without the
        // time and type checks below.
        if (choice == missing_file_select && !read_replacement_file(state))
            return outcome::ok;
        // Given up: the entry goes and the next one is shown instead.
        remove_current_list_entry(state);
        format_file_open_command(state);
    }
    // The path is fetched anew because the entry may have been replaced inside the loop.
    const char16_t *path = list->paths[list->current];
    char16_t now[32] = {};
    format_file_timestamp(path, now);
    // An entry without a stored time is opened without a question. Cancelling keeps the old time,
    // so the question comes again at the next attempt; accepting stores the present time below and
    // settles it.
    if (list->times[list->current] && list->times[list->current][0] && !is_same_text(now, list->times[list->current]))
    {
        beep();
        char16_t question[400];
        format_text(question, u"File has been modified since last File Open: %s\nOpen it anyway?", path);
        if (show_message_box(nullptr, question, u"Warning", MB_OKCANCEL) == IDCANCEL)
            return outcome::cancelled;
    }
    replace_text(&list->times[list->current], now);
    format_file_open_command(state);
    // A file that is there but no image says so by name: asking again would not change it.
    if (detect_image_file_type(path) == image_file_type_unknown)
    {
        const std::u16string why = describe_unreadable_file(path);
        if (why.empty())
            report_error(u"Not an image file: %s", path);
        else
            report_error(u"%s: %s", why.c_str(), path);
        return outcome::failed;
    }
    return read_list_file(path, img) ? outcome::failed : outcome::ok;
}

// Returns 0 when a file was read and 1 otherwise. The list lives only for this call; what has to
// last is in the output image and its command line.
uint8_t run_file_open(image *, image *output, int argc, char16_t **argv)
{
    file_list *list = new_file_list();
    if (!list)
    {
        copy_text_limited(output->error_text, u"Not enough memory for the list of files", image_text_size - 1);
        return 1;
    }
    file_open_window_state state = {};
    state.list = list;
    state.edited_image = output;
    state.output = &output->output;
    load_file_open_settings(&state, argc, argv);
    // The count before the attempt shows whether the last unattended failure belongs to this
    // attempt or is left over from an earlier step.
    const int failures_before = get_unattended_failures();
    outcome r = open_current_list_file(&state);
    // Where nobody answers, the step fails for why its file did not open (the damage, the memory
    // it lacks), not for the questions that follow.
    const std::u16string why =
        r != outcome::ok && get_unattended_failures() > failures_before ? get_last_unattended_failure() : u"";
    // A retry works on the same state, so entries replaced or removed in the first attempt stay
    // that way. Two refusals leave the loop with the step failed.
    while (r != outcome::ok)
    {
        copy_text_limited(output->caption, u"File Open", max_caption_copy);
        // No is the safe answer, and the one a run with no person to answer takes: Yes would ask
        // for the same file for ever.
        if (show_message_box(nullptr, u"No files selected -- try again?\n", u"Alert", MB_YESNO | MB_DEFBUTTON2) ==
            IDYES)
        {
            r = open_current_list_file(&state);
            continue;
        }
        if (show_message_box(nullptr,
                             u"Abort and clear workspace?\nClick Yes to abort or No to continue with file open as "
                             u"error.",
                             u"Alert", MB_YESNO | MB_DEFBUTTON2) == IDYES)
            PostMessageW(frame_window, WM_COMMAND, close_all_command, 0);
        break;
    }
    // Only the reason kept from the first attempt is used, and only if the step failed in the end.
    // Line breaks become spaces so that the error text stays on one line.
    if (r != outcome::ok && !why.empty())
    {
        std::u16string line = why;
        std::replace(line.begin(), line.end(), u'\n', u' ');
        copy_text_limited(output->error_text, line.c_str(), image_text_size - 1);
    }
    if (r == outcome::ok)
    {
        char16_t name[path_buffer_size] = {};
        if (list->count && list->paths[list->current])
            get_file_name(list->paths[list->current], name);
        // The caption names the opened file, or is plain "File Open" when the list has no current
        // path to take a name from.
        if (name[0])
            format_text(output->caption, image_caption_size, u"File Open - %s", name);
        else
            copy_text_limited(output->caption, u"File Open", max_caption_copy);
        call_invalidate_browser(false);
    }
    delete_file_list(list);
    return r == outcome::ok ? 0 : 1;
}
