/*
 * Forwards requests from the open and save code to file_hooks, one global table of function
 * pointers. Each wrapper tests its own pointer, so a partly filled table works too. Where a
 * pointer is null, the fallback answer lets the caller carry on: false from the companion writers,
 * true from raw reading and from the save options that cannot be shown. The two path questions
 * fall back to message boxes, which can give only some of the answers their dialogs have.
 */
#include "files/file_road_hooks.h"

#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_tree.h"

// Static storage starts every pointer at null, so the wrappers can be called before the table is
// filled.
file_road_hooks file_hooks;

namespace
{

// The next version name of path that names no file, into path.
void propose_free_name(char16_t *path)
{
    // The version is raised before the first test, so at least one step is taken even when path
    // itself names no file.
    char16_t proposed[path_buffer_size];
    copy_text(path, proposed, max_path_length);
    do
        add_version_number(proposed);
    while (does_file_exist(proposed));
    copy_text(proposed, path, max_path_length);
}

} // namespace

bool call_queue_file_open(const char16_t *path)
{
    return file_hooks.queue_file_open && file_hooks.queue_file_open(path);
}

void call_add_recent_file(const char16_t *path)
{
    if (file_hooks.add_recent_file)
        file_hooks.add_recent_file(path);
}

void call_set_side_by_side(bool on)
{
    if (file_hooks.set_side_by_side)
        file_hooks.set_side_by_side(on);
}

void call_repaint_frame()
{
    if (file_hooks.repaint_frame)
        file_hooks.repaint_frame();
}

bool call_read_raw_image(const char16_t *path, pixel_buffer *buffer)
{
    // A missing reader counts as failure; answering false would let the caller take buffer as
    // filled.
    return !file_hooks.read_raw_image || file_hooks.read_raw_image(path, buffer);
}

bool call_save_script(image *img, const char16_t *path, int image_mode, bool remember, const char16_t *associated_image,
                      const char16_t *associated_original, image_file_type original_type)
{
    return file_hooks.save_script && file_hooks.save_script(img, path, image_mode, remember, associated_image,
                                                            associated_original, original_type);
}

bool call_save_workspace_script(const char16_t *path, int image_mode, bool remember, bool add_recent,
                                const char16_t *associated_image, const char16_t *associated_original,
                                image_file_type original_type)
{
    return file_hooks.save_workspace_script &&
           file_hooks.save_workspace_script(path, image_mode, remember, add_recent, associated_image,
                                            associated_original, original_type);
}

void call_rename_file_in_file_open(image *img, const char16_t *old_path, const char16_t *new_path)
{
    if (file_hooks.rename_file_in_file_open)
    {
        file_hooks.rename_file_in_file_open(img, old_path, new_path);
        return;
    }
    // The fallback needs an image to update; without one there is nothing to rename.
    if (!img)
        return;
    copy_text(new_path, img->default_save_as_pathname, max_path_length);
    char16_t name[path_buffer_size];
    get_file_name(new_path, name);
    format_text(img->caption, u"File Open - %s", name);
}

int call_pathname_conflict_dialog(char16_t *path, image *saved, image *open)
{
    if (file_hooks.pathname_conflict_dialog)
        return file_hooks.pathname_conflict_dialog(path, saved, open);
    // Without the dialog: offer the next free version name, or nothing.
    char16_t proposed[path_buffer_size];
    copy_text(path, proposed, max_path_length);
    // The proposal is made in a copy because the message shows both names, and path must stay
    // unchanged if the user cancels.
    propose_free_name(proposed);
    char16_t text[message_buffer_size];
    format_text(text, u"A file with this pathname is currently open:\n%s\n\nSave file under a different name:\n%s",
                path, proposed);
    if (show_message_box(frame_window, text, u"Warning", MB_OKCANCEL) != IDOK)
        return 3;
    // Answer 1 tells the caller to save under the name in path, so the proposal has to be copied
    // there first.
    copy_text(proposed, path, max_path_length);
    return 1;
}

int call_overwrite_warning_dialog(char16_t *path)
{
    if (file_hooks.overwrite_warning_dialog)
        return file_hooks.overwrite_warning_dialog(path);
    char16_t text[message_buffer_size];
    format_text(text, u"A file with this pathname already exists:\n%s\n\nOverwrite the existing file?", path);
    // Answer 1 (another name) cannot come from this box: OK gives 0, anything else gives 2.
    return show_message_box(frame_window, text, u"Warning", MB_OKCANCEL) == IDOK ? 0 : 2;
}

bool call_ask_save_options(int type)
{
    return file_hooks.ask_save_options && file_hooks.ask_save_options(type);
}

bool call_edit_save_options(bool export_dialog, int first_tab)
{
    if (file_hooks.edit_save_options)
        return file_hooks.edit_save_options(export_dialog, first_tab);
    // True stands for cancelled, so the caller does not go on as if options had been chosen.
    report_not_available_yet(export_dialog ? u"File Export Options" : u"Default File Save Options");
    return true;
}

int call_jpeg_summary_dialog(double image_megabytes, double file_megabytes)
{
    return file_hooks.jpeg_summary_dialog ? file_hooks.jpeg_summary_dialog(image_megabytes, file_megabytes) : 0;
}
