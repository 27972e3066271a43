/*
 * Carries out the load commands for scripts, workspaces and snippets. The commands for scripts and
 * workspaces first settle what happens to the open images, then find a path, then hand it to
 * load_file, which checks the file, switches to its folder, runs it and tidies the tree. Snippets
 * skip load_file and are run after the current image, followed by a recompute. Both ways put
 * run_script_text between begin_script_load and end_script_load, on failure too. The commands
 * return true for failure or cancel, while the tests on files and entries return true for yes.
 */
#include "scripts/script_commands.h"

#include <string>

#include "controls/progress_windows.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "foundation/current_folder.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "foundation/versioned_file.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/win/win_window.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/script_checks.h"
#include "scripts/script_reader.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"

namespace
{

// Inside load_file the last three kinds differ in their status text alone. The script kind also
// turns on the replay flag, collapses splitters, and updates the last path and folder.
enum class load_kind
{
    script,
    workspace,
    recover,
    restore
};

// Yes closes the open images, No loads on top of them; true when the load is not to go on.
bool ask_to_close(const char16_t *text, const char16_t *caption, bool ask)
{
    // With the preference off or no images open there is nothing to ask, and the load goes on.
    if (!ask || is_image_tree_empty())
        return false;
    int answer = show_message_box(nullptr, text, caption, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return true;
    // The result of closing is passed on, so a close that returns true stops the load as well.
    if (answer == IDYES)
        return close_all_images(true);
    return false;
}

// Marks a script's replay for the steps that act only then (Export during scripts), on every
// way out of the load.
struct script_replay_scope
{
    // The earlier value is kept rather than assumed to be 0, so a load started inside a script's
    // replay gives the flag back as it found it. With on false the flag is left alone.
    int was = script_replaying;
    explicit script_replay_scope(bool on)
    {
        if (on)
            script_replaying = 1;
    }
    ~script_replay_scope() { script_replaying = was; }
    script_replay_scope(const script_replay_scope &) = delete;
    script_replay_scope &operator=(const script_replay_scope &) = delete;
};

// A file version warning is given once per load, not once per line that carries it.
struct version_warning_scope
{
    version_warning_scope() { begin_version_warnings_once(); }
    ~version_warning_scope() { end_version_warnings_once(); }
    version_warning_scope(const version_warning_scope &) = delete;
    version_warning_scope &operator=(const version_warning_scope &) = delete;
};

// Callback for for_each_image; nodes that are not splitters pass through untouched.
bool renumber_splitter(image *img, void *)
{
    if (img->kind == image_kind_splitter)
        renumber_branches(img);
    return false;
}

// The steps depend on their order: absolute path first, then the change of folder, then the search
// for missing files, then the run. The scope objects undo their changes on each return.
bool load_file(load_kind kind, const char16_t *given_path, bool add_recent)
{
    const bool as_script = kind == load_kind::script;
    version_warning_scope once;
    // The replay works in the script's folder; a relative name is taken before that change,
    // and the process's folder is put back afterwards.
    current_folder_keeper keeper;
    char16_t path[path_buffer_size];
    // If no absolute path can be made, the name is used as it was given.
    if (make_absolute_path(given_path, path))
        copy_text_limited(path, given_path, max_path_length);
    char16_t *text = nullptr;
    size_t length = 0;
    // The text is read here just to prove that it can be, then freed; run_script_text reads it
    // again. This way an unreadable file is reported before any status or question appears.
    if (!does_file_exist(path) || read_text_file_by_name(path, &text, &length))
    {
        report_error(as_script ? u"Cannot open script file: %s" : u"Cannot open workspace script file: %s", path);
        return true;
    }
    free(text);
    copy_text_limited(script_state.loading_path, path, max_path_length);
    char16_t folder[path_buffer_size];
    copy_text_limited(folder, path, max_path_length);
    remove_file_name(folder);
    set_current_folder(folder);

    std::u16string list;
    const int missing = find_missing_script_files(path, &list);
    if (missing)
    {
        // The 200 extra characters hold the fixed wording and the number around the list, which is
        // sized exactly.
        std::u16string question(list.size() + 200, u'\0');
        format_text_c(question.data(), question.size(),
                      u"%d missing files in script. Click OK to continue or Cancel to abort:\n\n%s", missing,
                      list.c_str());
        if (show_message_box(nullptr, question.c_str(), u"Alert", MB_OKCANCEL) == IDCANCEL)
            return true;
    }
    char16_t status[400];
    switch (kind)
    {
    case load_kind::script:
        format_text(status, u"Loading script file: %s\r\n\r\nTo cancel, press and hold Ctrl and Alt.", path);
        break;
    case load_kind::workspace:
        format_text(status, u"Loading workspace script: %s\r\n\r\nTo cancel, press and hold Ctrl and Alt.", path);
        break;
    case load_kind::recover:
        format_text(status, u"Loading Workspace Script\r\n\r\nTo cancel, press and hold Ctrl and Alt.");
        break;
    case load_kind::restore:
        format_text(status, u"Loading Last Autosaved Workspace Script\r\n\r\nTo cancel, press and hold Ctrl and Alt.");
        break;
    }
    begin_script_load(status);
    script_replay_scope replaying(as_script);
    if (run_script_text(path, false))
    {
        // A script the user stopped gets no error message, since end_script_load asks about it.
        // The flag must be tested before that call, which clears it.
        if (!as_script)
            report_error(u"Error processing workspace script file: %s", path);
        else if (!script_state.script_terminated)
            report_error(u"Error processing script file: %s", path);
        end_script_load();
        return true;
    }
    // A script holds only the branch of each splitter on its image's path.
    if (as_script)
        collapse_single_branch_splitters();
    // Runs after the collapse, so the numbers are given to the splitters that remain.
    for_each_image(renumber_splitter, nullptr);
    call_relayout_frame();
    call_invalidate_browser(true);
    set_workspace_title(path);
    remember_workspace_script(path);
    end_script_load();
    if (as_script)
    {
        // This is the path that entry 1 of the recover dialog offers, which is why that entry
        // accepts a .script file as well as a .workspace one.
        copy_text_limited(script_state.last_workspace_path, path, max_path_length);
        copy_text_limited(script_state.script_folder, folder, max_path_length);
    }
    if (add_recent)
    {
        call_add_recent_file(path);
        // Only a script loaded with add_recent moves the folder that later open dialogs may start
        // from.
        if (as_script)
            copy_text_limited(last_open_folder, folder, max_path_length);
    }
    return false;
}

// Tests the extension without regard to case, and the file must exist: a well-formed name of a
// deleted file gives false, as do a null and an empty path.
bool has_extension(const char16_t *path, const char16_t *wanted)
{
    if (!path || !path[0])
        return false;
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, wanted) && does_file_exist(path);
}

} // namespace

// Builds the path without looking at the disk. Entry 1 comes from memory and fails while nothing
// was loaded or saved; the others are fixed names in the Workspace Scripts settings folder.
// Entries above 2 are shifted by two, so 4 gives Autosave2.workspace and 7 gives
// Autosave5.workspace; 8 and -1 give true.
bool get_recover_workspace_path(int entry, char16_t *path)
{
    path[0] = 0;
    if (entry == 1)
    {
        copy_text_limited(path, script_state.last_workspace_path, max_path_length);
        return !path[0];
    }
    char16_t name[32];
    if (entry == 0)
        format_text(name, u"Previous.workspace");
    else if (entry == 2)
        format_text(name, u"Autosave.workspace");
    else if (entry > 2 && entry < recover_entry_count)
        format_text(name, u"Autosave%d.workspace", entry - 2);
    else
        return true;
    char16_t folder[path_buffer_size];
    // True from either join means no path; the second is tried after the first has filled folder.
    return join_path(folder, settings_folder, u"Workspace Scripts") || join_path(path, folder, name);
}

bool is_recover_entry_available(int entry)
{
    char16_t path[path_buffer_size];
    if (get_recover_workspace_path(entry, path))
        return false;
    // The remembered path may be of either kind, and both tests include the existence of the file.
    if (entry == 1)
        return is_script_file(path) || is_workspace_file(path);
    return does_file_exist(path);
}

bool is_script_file(const char16_t *path)
{
    return has_extension(path, u".script");
}

bool is_workspace_file(const char16_t *path)
{
    return has_extension(path, u".workspace");
}

bool load_script(const char16_t *path, bool add_recent)
{
    if (ask_to_close(u"Close all images before loading script?", u"Alert", preferences.ask_on_script_load))
        return true;
    char16_t chosen[path_buffer_size] = {};
    // A given path skips the file dialog; a cancelled dialog counts as a load that did not happen.
    if (path)
        copy_text_limited(chosen, path, max_path_length);
    else if (open_file_dialog(chosen, path_buffer_size, u"Script Files", u"*.script", nullptr, u"Load Script File"))
        return true;
    return load_file(load_kind::script, chosen, add_recent);
}

bool load_workspace_script(const char16_t *path, bool add_recent)
{
    if (ask_to_close(u"Close all images before loading workspace script?", u"Alert",
                     preferences.ask_on_workspace_script_load))
        return true;
    char16_t chosen[path_buffer_size] = {};
    if (path)
    {
        copy_text_limited(chosen, path, max_path_length);
        // Set when the caller names the file; show_recover_workspace_dialog sets it back to 0.
        script_state.explicit_path = 1;
    }
    else
    {
        workspace_choice choice = choose_workspace_script(3);
        if (choice == workspace_choice::cancelled)
            return true;
        // Counts as success although no file is loaded.
        if (choice == workspace_choice::nothing_to_do)
            return false;
        copy_text_limited(chosen, script_state.current_workspace_path, max_path_length);
    }
    return load_file(load_kind::workspace, chosen, add_recent);
}

bool recover_workspace()
{
    if (ask_to_close(u"Close all images before loading workspace script?", u"Alert",
                     preferences.ask_on_workspace_script_load))
        return true;
    // Here anything but a chosen file ends the command as cancelled, nothing_to_do included.
    if (choose_workspace_script(0) != workspace_choice::chosen)
        return true;
    char16_t chosen[path_buffer_size];
    copy_text_limited(chosen, script_state.current_workspace_path, max_path_length);
    return load_file(load_kind::recover, chosen, false);
}

// Reloads the remembered entry without showing the dialog. The entry is turned into a path each
// time, so a newer autosave under the same name is what gets loaded.
bool restore_workspace()
{
    if (ask_to_close(u"Close all images before loading script?", u"Confirm", preferences.ask_on_script_load))
        return true;
    char16_t path[path_buffer_size];
    if (get_recover_workspace_path(script_state.workspace_to_recover, path))
    {
        report_error(u"Illegal script pathname: %s", path);
        return true;
    }
    return load_file(load_kind::restore, path, false);
}

bool insert_snippet()
{
    if (!current_image)
    {
        report_error(u"No image to insert after");
        return true;
    }
    // Holding Shift repeats the current snippet without asking, as long as its file still exists.
    // Unlike the load functions, choose_snippet_file returns true when a file was chosen.
    if (!(is_shift_down() && does_file_exist(script_state.current_snippet_path)) && !choose_snippet_file(1))
        return true;
    const char16_t *path = script_state.current_snippet_path;
    if (!does_file_exist(path))
    {
        report_error(u"Cannot open snippet file: %s", path);
        return true;
    }
    // Kept now because the replay selects each image it inserts, so current_image has moved on by
    // the time of the recompute.
    image *after = current_image;
    copy_text_limited(script_state.loading_path, path, max_path_length);
    begin_script_load(u"Loading Snippet\r\n\r\nTo cancel, press and hold Ctrl and Alt.");
    if (run_script_text(path, true))
    {
        report_error(u"Error processing snippet file: %s", path);
        end_script_load();
        return true;
    }
    // The replay builds a snippet's images without running them; this starts from the image they
    // were inserted after. It happens before end_script_load, so the load state still covers it.
    bool result = recompute_downstream(after);
    call_relayout_frame();
    call_invalidate_browser(true);
    end_script_load();
    return result;
}
