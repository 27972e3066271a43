/*
 * Lets the user choose workspace, script and snippet files and writes the image tree or part of it
 * to them. A save settles the path first, then prepares the folders and the copy folder, formats
 * all lines in memory, and only then writes the file. Title, remembered path and recent entry
 * follow after a successful write. The choosers and savers share script_state: the current paths,
 * the explicit_path flag and the per-save copy answers. Results differ in sense: savers return
 * true on failure, choose_snippet_file returns true on success, and choose_workspace_script
 * returns a three-way choice.
 */
#include "scripts/workspace_scripts.h"

#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/win/win_window.h"
#include "scripts/image_copies.h"
#include "scripts/recover_workspace_dialog.h"
#include "scripts/script_state.h"

// Set by choose_workspace_script and save_script; save_workspace_script with a path given leaves
// it as it was.
char16_t script_pathname[path_buffer_size] = {};
char16_t original_script_pathname[path_buffer_size] = {};

namespace
{

// Set while the program writes its own Previous.workspace.
bool workspace_own_file = false;

// True on failure, like join_path; dest is not built when the folder itself cannot be joined.
bool workspace_folder_file(char16_t *dest, const char16_t *name)
{
    char16_t folder[path_buffer_size];
    return join_path(folder, settings_folder, u"Workspace Scripts") || join_path(dest, folder, name);
}

// Cuts the file name from a copy, so the caller's path stays whole. True on failure.
bool create_folder_of(const char16_t *path)
{
    char16_t folder[path_buffer_size];
    copy_text_limited(folder, path, max_path_length);
    remove_file_name(folder);
    return create_directory_path(folder);
}

// The wanted extension includes its dot; case is ignored, so "A.WORKSPACE" matches u".workspace".
bool has_extension_of(const char16_t *path, const char16_t *wanted)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, wanted);
}

// The name a Save dialog proposes for the workspace: the one the title names where it lies,
// a script the title names under the same name as a workspace, or Untitled.
void propose_workspace_name(char16_t *path)
{
    const char16_t *current = script_state.current_workspace_path;
    copy_text_limited(path, current[0] ? current : u"Untitled.workspace", max_path_length);
    if (has_extension_of(path, u".workspace"))
        return;
    // A title naming "tree.script" leads to "tree.workspace" in the same folder.
    strip_extension(path);
    // 10 is the length of ".workspace". A path too long to take it gives way to the plain Untitled
    // name instead of being cut short.
    if (get_text_length(path) + 10 > size_t(max_path_length))
        copy_text_limited(path, u"Untitled.workspace", max_path_length);
    else
        append_text(path, path_buffer_size, u".workspace");
}

} // namespace

// Path and title change together, so current_workspace_path names what the frame shows. With
// "tree.workspace" the title reads "Lumora 8.0.582  --  tree.workspace"; a null or empty path
// clears the stored path and leaves the program title alone.
void set_workspace_title(const char16_t *path)
{
    char16_t title[600];
    if (path && path[0])
    {
        copy_text_limited(script_state.current_workspace_path, path, max_path_length);
        char16_t name[path_buffer_size];
        get_file_name(path, name);
        format_text(title, u"%s  --  %s", script_program_title, name);
    }
    else
    {
        script_state.current_workspace_path[0] = 0;
        copy_text_limited(title, script_program_title, 63);
    }
    // Before the frame exists only the stored path changes.
    if (frame_window)
        SetWindowTextW(frame_window, title);
}

void remember_workspace_script(const char16_t *path)
{
    char16_t previous[path_buffer_size];
    // This test comes before the flag is looked at, so the program's own file neither becomes the
    // remembered path nor uses up explicit_path. If its path cannot be built, the comparison is
    // skipped.
    if (!workspace_folder_file(previous, u"Previous.workspace") && is_same_text_nocase(previous, path))
        return;
    if (!script_state.explicit_path)
        return;
    copy_text_limited(script_state.last_workspace_path, path, max_path_length);
    // The flag serves once: a further call changes nothing until a path is chosen or given again.
    script_state.explicit_path = 0;
}

workspace_choice choose_workspace_script(int action)
{
    // Cleared first, so that a cancelled Open or Save dialog does not leave the flag of an earlier
    // choice standing.
    script_state.explicit_path = 0;
    char16_t path[path_buffer_size] = {};
    if (action == 0)
    {
        const workspace_choice choice = show_recover_workspace_dialog();
        if (choice == workspace_choice::chosen)
            copy_text_limited(script_pathname, script_state.current_workspace_path, max_path_length);
        // The recover dialog has its result in current_workspace_path, and this return comes
        // before explicit_path is set below.
        return choice;
    }
    if (action == 3)
    {
        if (open_file_dialog(path, path_buffer_size, u"Workspace Script Files", u"*.workspace", u"Workspace Scripts",
                             u"Load Workspace Script File"))
            return workspace_choice::cancelled;
    }
    else
    {
        // Only saving needs images; loading into an empty tree is normal, so the Open branch has
        // no such test.
        if (is_image_tree_empty())
            return workspace_choice::nothing_to_do;
        propose_workspace_name(path);
        if (save_file_dialog(path, u"Workspace Script Files", u"*.workspace", u"Workspace Scripts",
                             u"Save Workspace Script File", true))
            return workspace_choice::cancelled;
        char16_t extension[path_buffer_size];
        get_extension(path, extension);
        // A name typed with another extension, or with none, still ends in .workspace.
        if (!is_same_text_nocase(extension, u".workspace"))
            replace_image_extension(path, path_buffer_size, u".workspace");
    }
    script_state.explicit_path = 1;
    copy_text_limited(script_state.current_workspace_path, path, max_path_length);
    copy_text_limited(script_pathname, path, max_path_length);
    return workspace_choice::chosen;
}

bool choose_snippet_file(int action)
{
    char16_t path[path_buffer_size] = {};
    if (action == 1)
    {
        if (open_file_dialog(path, path_buffer_size, u"Snippet Files", u"*.snip", u"Snippets", u"Load Snippet File"))
            return false;
    }
    else if (action == 0)
    {
        // The dialogs return true when no path was obtained, the opposite of this function's own
        // result.
        if (save_file_dialog(path, u"Snippet Files", u"*.snip", u"Snippets", u"Save Snippet File", true))
            return false;
        // Stripping first turns "a.txt" into "a.snip" rather than leaving the typed extension. A
        // path from the Open dialog is kept as picked.
        strip_extension(path);
        add_default_extension(path, u".snip");
    }
    else
    {
        report_error(u"illegal action code: %d", action);
        return false;
    }
    copy_text_limited(script_state.current_snippet_path, path, max_path_length);
    return true;
}

// Saves one image with what it depends on. A null path opens the Save dialog; a given path is used
// as it stands, without the extension check.
bool save_script(image *img, const char16_t *path, int image_mode, bool add_recent, const char16_t *associated_image,
                 const char16_t *associated_original, int associated_type)
{
    if (!img)
    {
        report_error(u"No image specified");
        return true;
    }
    char16_t chosen[path_buffer_size] = {};
    if (path)
        copy_text_limited(chosen, path, max_path_length);
    else
    {
        // The script the title names is proposed again where it lies; a new one is Untitled.
        const char16_t *current = script_state.current_workspace_path;
        copy_text_limited(chosen, has_extension_of(current, u".script") ? current : u"Untitled.script",
                          max_path_length);
        // Asks until the extension is right or the user cancels. The rejected name stays in chosen
        // and is what the next round starts from.
        for (;;)
        {
            if (save_file_dialog(chosen, u"Script Files", u"*.script", nullptr, u"Save Script File", true))
                return true;
            if (!check_extension(chosen, u".script"))
                break;
            report_error(u"Script files must have the extension .script");
        }
    }
    copy_text_limited(script_pathname, chosen, max_path_length);
    // Without an associated image the script's own path less its extension stands in:
    // "tree.script" gives "tree".
    copy_text_limited(script_state.associated_image_path, chosen, max_path_length);
    strip_extension(script_state.associated_image_path);
    if (associated_image)
        copy_text_limited(script_state.associated_image_path, associated_image, max_path_length);
    copy_text_limited(script_state.associated_original_path, associated_original ? associated_original : u"",
                      max_path_length);
    // The type has meaning only together with an original; -1 marks that there is none.
    script_state.associated_original_type = associated_original ? associated_type : -1;

    // Stays empty in the other modes. The folder must be settled before formatting, because the
    // lines name the copies in it.
    char16_t copy_folder[path_buffer_size] = {};
    if (image_mode == image_mode_with_copies &&
        make_image_copy_folder(chosen, u"Replace existing folder: %s", copy_folder))
        return true;
    // Both are reset for every save, so an answer given for the copies of an earlier one does not
    // carry over.
    script_state.same_choice_for_all = false;
    script_state.first_copy = true;
    text_lines lines;
    if (format_script(img, &lines, chosen, image_mode, copy_folder, associated_image, associated_original,
                      associated_type))
        return true;
    // Associations are kept on the topmost image below the root. For root > A > B > C, saving C
    // records them on A; an image directly under the root is its own top.
    image *top = img;
    while (top->parent && top->parent != image_root)
        top = top->parent;
    copy_text_limited(top->associated_image_path, script_state.associated_image_path, max_path_length);
    copy_text_limited(top->associated_original_path, script_state.associated_original_path, max_path_length);
    top->associated_original_file_type = script_state.associated_original_type;
    if (write_text_file(chosen, &lines))
    {
        report_error(u"Cannot create file: %s", chosen);
        return true;
    }
    if (add_recent)
        call_add_recent_file(chosen);
    return false;
}

bool save_workspace_script(const char16_t *path, int image_mode, bool title, bool add_recent,
                           const char16_t *associated_image, const char16_t *associated_original, int associated_type)
{
    if (is_image_tree_empty())
    {
        report_error(u"No images in workspace to save");
        return true;
    }
    char16_t chosen[path_buffer_size];
    if (path)
    {
        copy_text_limited(chosen, path, max_path_length);
        // A path passed in counts as explicitly chosen, otherwise remember_workspace_script would
        // ignore it.
        script_state.explicit_path = 1;
    }
    else
    {
        workspace_choice choice = choose_workspace_script(1);
        if (choice == workspace_choice::cancelled)
            return true;
        // Nothing to save is not a failure, whereas a cancelled dialog is reported to the caller
        // as one.
        if (choice == workspace_choice::nothing_to_do)
            return false;
        copy_text_limited(chosen, script_state.current_workspace_path, max_path_length);
    }
    script_state.same_choice_for_all = false;
    script_state.first_copy = true;
    // Must precede the copy folder, which lies beside the file. The result is not tested here; a
    // folder that could not be made shows up when the file is written.
    create_folder_of(chosen);
    char16_t copy_folder[path_buffer_size] = {};
    if (image_mode == image_mode_with_copies &&
        make_image_copy_folder(chosen, u"Replace existing folder?", copy_folder))
        return true;
    text_lines lines;
    if (format_workspace_script(&lines, chosen, image_mode, copy_folder, associated_image, associated_original,
                                associated_type))
        return true;
    // The flag is set only by save_previous_workspace; files the user names take the other writer.
    if (workspace_own_file ? write_own_text_file(chosen, &lines) : write_text_file(chosen, &lines))
    {
        report_error(u"Cannot create workspace script file: %s", chosen);
        return true;
    }
    // Reached only after the write succeeded, so the title never moves to a file this call could
    // not write.
    if (title)
    {
        set_workspace_title(chosen);
        remember_workspace_script(chosen);
    }
    if (add_recent)
        call_add_recent_file(chosen);
    return false;
}

bool save_workspace_script(const char16_t *path)
{
    // Callers that have just let the user choose pass no path: the choice is the current one.
    if (!path && script_state.current_workspace_path[0])
        path = script_state.current_workspace_path;
    return save_workspace_script(path, image_mode_as_stored, false, false, nullptr, nullptr, -1);
}

bool save_snippet(image *img)
{
    script_state.same_choice_for_all = false;
    script_state.first_copy = true;
    // The chooser leaves its path in current_snippet_path, which is read below; a cancelled dialog
    // counts as failure here.
    if (!choose_snippet_file(0))
        return true;
    const char16_t *path = script_state.current_snippet_path;
    create_folder_of(path);
    text_lines lines;
    if (format_snippet(img, &lines, path))
        return true;
    if (write_text_file(path, &lines))
    {
        report_error(u"Cannot create snippet file: %s", path);
        return true;
    }
    return false;
}

// Quietly does nothing for an empty tree, so the previous file is not replaced by an empty one.
void save_previous_workspace()
{
    if (is_image_tree_empty())
        return;
    // Local copies are needed because the saving code works on the same script_state buffers.
    char16_t kept_title[path_buffer_size], kept_last[path_buffer_size], path[path_buffer_size];
    copy_text_limited(kept_title, script_state.current_workspace_path, max_path_length);
    copy_text_limited(kept_last, script_state.last_workspace_path, max_path_length);
    if (!workspace_folder_file(path, u"Previous.workspace"))
    {
        // The program's own file: a link at its name is replaced, not written through.
        workspace_own_file = true;
        // The short overload passes no choice of writer, so workspace_own_file carries it. It must
        // be cleared straight afterwards, or later user saves would take the wrong writer.
        save_workspace_script(path);
        workspace_own_file = false;
    }
    // Runs even when the path could not be built. An empty kept_title restores the bare program
    // title.
    set_workspace_title(kept_title);
    copy_text_limited(script_state.last_workspace_path, kept_last, max_path_length);
}
