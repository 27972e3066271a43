/*
 * Folds an edited branch of the image tree into its file and puts one new top-level image in its
 * place, and also handles the default save path and the export of a profile. A collapse asks its
 * questions first, then settles the target path, writes the file, builds the new image from the
 * pixels in memory, and deletes the old branch only once the new image stands in the tree. The
 * default path and type stored on a top-level image are what a later collapse of its branch writes
 * to.
 */
#include "files/collapse.h"

#include "color/profile_store.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/open_image.h"
#include "files/save_image.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_dependencies.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"

namespace
{

bool confirm_collapse(const char16_t *text)
{
    return show_message_box(frame_window, text, u"Warning", MB_OKCANCEL) == IDOK;
}

// Matches the command word as a whole: after the nine characters of "file_open" must come the end
// or a blank, so "file_open a.tif" matches and "file_opener" does not.
bool is_file_open_image(const image *img)
{
    const char16_t *line = img->command_line;
    const char16_t key[] = u"file_open";
    if (!line)
        return false;
    // A shorter line fails at its closing NUL, so line[9] is read only when nine characters
    // matched.
    for (int i = 0; key[i]; i++)
        if (line[i] != key[i])
            return false;
    return line[9] == 0 || line[9] == u' ';
}

bool refuses_default_path(const image *img)
{
    return !img || !img->parent || img->parent != image_root || is_file_open_image(img);
}

} // namespace

bool collapse_image(image *img)
{
    if (!img)
        return false;
    if (img->parent == image_root)
        return save_image_file(img, save_mode_as) != outcome::ok;
    image *top = img;
    bool splitter_warned = false;
    // Climbs to the ancestor directly below the root, the one whose whole branch is deleted at the
    // end. However many splitters lie on the way, the question comes once.
    while (top->parent && top->parent != image_root)
    {
        top = top->parent;
        if (top != img && is_splitter(top) && !splitter_warned)
        {
            splitter_warned = true;
            if (!confirm_collapse(u"The current branch has side brances that will be closed when the current image is "
                                  u"collapsed. If you continue, these branches will also be closed."))
                return false;
        }
    }
    if (img->child_count > 0 &&
        !confirm_collapse(u"Images below the current image will be closed when the current image is collapsed. If you "
                          u"continue, these images will also be closed."))
        return false;
    // The marking takes no argument and works from the current image, so top is selected before it
    // and img again before the save.
    select_image(top);
    mark_dependencies_of_current();
    bool others = false;
    for (int i = 0; image_root && i < image_root->child_count; i++)
        if (image_root->children[i] != top && has_marked_dependent(image_root->children[i]))
            others = true;
    if (others &&
        !confirm_collapse(u"Other branches depend on images that will be closed when the current image is collapsed. "
                          u"If you continue, these images will also be closed."))
        return false;
    select_image(img);
    mark_dependencies_of_current();

    char16_t target[path_buffer_size];
    int type = top->file_type;
    copy_text(top->default_save_as_pathname, target, max_path_length);
    // Without a stored path the user picks one, and top's file type is dropped because it belonged
    // to no path.
    if (!target[0])
    {
        type = save_type_none;
        if (save_image_as_dialog(target, &type, u"*.*", nullptr, u"Save Image File", false))
            return true;
    }
    // The write road replaces the target in one rename, so a failure leaves the file as it was.
    if (write_image_file(target, img, type, true, false))
        return true;
    call_add_recent_file(target);

    image *fresh = nullptr;
    if (create_image(&fresh, 0, 0, 0, 0, bypass_top_level, u"File Open"))
        return true;
    // Until it is added to the tree, fresh belongs to this function, so each failure from here on
    // has to free it.
    if (copy_pixel_buffer(&img->output, &fresh->output) || set_file_open_command_line(fresh, target, u""))
    {
        free_image(fresh);
        return true;
    }
    char16_t name[path_buffer_size];
    get_file_name(target, name);
    copy_text_limited(fresh->caption, name, max_caption_copy);
    copy_text(target, fresh->default_save_as_pathname, max_path_length);
    fresh->file_type = type;
    fresh->saved_as_pathname[0] = 0;
    fresh->saved_on_date[0] = 0;
    fresh->changed_since_saved = 0;
    if (add_top_level_image(fresh, false))
    {
        free_image(fresh);
        return true;
    }
    // img lies inside this branch, so neither top nor img may be used after this call.
    delete_image(top, false);
    select_image(fresh);
    call_relayout_frame();
    return false;
}

bool set_default_save_path(image *img)
{
    if (refuses_default_path(img))
        return true;
    // The dialog fills locals, so a cancelled dialog leaves the image's path and type unchanged.
    char16_t path[path_buffer_size] = {};
    int type = save_type_none;
    if (default_save_path_dialog(path, &type, u"", session.last_file_save_folder, u"Set default File/Save pathname"))
        return true;
    copy_text(path, img->default_save_as_pathname, max_path_length);
    img->file_type = type;
    return false;
}

bool reset_default_save_path(image *img)
{
    if (refuses_default_path(img))
        return true;
    img->default_save_as_pathname[0] = 0;
    img->file_type = -1;
    return false;
}

bool save_image_profile()
{
    image *img = current_image;
    if (!img)
    {
        report_error(u"No image specified");
        return true;
    }
    if (!img->output.profile || img->output.profile_size <= 0)
    {
        report_error(u"Image has no profile to save");
        return true;
    }
    char16_t path[path_buffer_size] = {};
    if (save_profile_dialog(path, nullptr, system_color_folder, u"Save Image Profile"))
        return true;
    if (does_file_exist(path))
    {
        beep();
        if (!confirm_collapse(u"Profile already exists - OK overwrite it?"))
            return true;
    }
    file_write out;
    if (begin_file_write(path, &out))
    {
        report_error(u"Cannot create profile: %s", path);
        return true;
    }
    // The file is finished only when write_file reports no failure.
    if (write_file(out.file, size_t(img->output.profile_size), img->output.profile) || finish_file_write(&out))
    {
        report_error(u"Error writing profile: %s", path);
        return true;
    }
    return false;
}
