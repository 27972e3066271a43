/*
 * Brings a File Open image into line with the current entry of its list. The open window and the
 * command text are updated first, then the file is read if the image does not show it already, and
 * finally the panes and the display are refreshed whatever the outcome. New pixels are loaded into
 * separate buffers, so a file that cannot be read leaves the old picture in place.
 */
#include "scripts/batch/show_list_file.h"

#include "color/image_color.h"
#include "files/file_road_hooks.h"
#include "files/image_file_types.h"
#include "files/open_image.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/geometry/geometry.h"

void show_current_list_file(file_open_window_state *state)
{
    file_list *list = state->list;
    image *img = state->edited_image;
    // SendMessageW returns after the window has handled the change, so its controls are up to date
    // before any file is read.
    if (img->window && IsWindow(img->window))
        SendMessageW(img->window, file_list_changed_message, 0, 0);
    format_file_open_command(state);
    if (list->count == 0)
    {
        free_pixel_buffer(&img->output);
        free_pixel_buffer(&img->transparency);
        make_placeholder_image(&img->output);
        copy_text_limited(img->caption, u"File Open", max_caption_copy);
    }
    else
    {
        const char16_t *path = list->paths[list->current] ? list->paths[list->current] : u"";
        char16_t now[32] = {};
        format_file_timestamp(path, now);
        // Path and time must both match. An entry without a recorded time never counts as shown,
        // so it is read again on each call.
        const bool shown = img->output.type && is_same_text(img->default_save_as_pathname, path) &&
                           list->times[list->current] && is_same_text(list->times[list->current], now);
        if (!shown && !does_file_exist(path))
            report_error(u"File does not exist: %s", path);
        else if (!shown)
        {
            pixel_buffer pixels{}, alpha{};
            // A true result means failure; whatever was partly loaded is released and the image
            // keeps its pixels, caption and path.
            if (load_image_pixels(path, &pixels, &alpha))
            {
                free_pixel_buffer(&pixels);
                free_pixel_buffer(&alpha);
            }
            else
            {
                free_pixel_buffer(&img->output);
                free_pixel_buffer(&img->transparency);
                // The image takes over the loaded buffers by plain assignment, so the locals must
                // not be freed after this.
                img->output = pixels;
                img->transparency = alpha;
                img->failed = 0;
                img->error_text[0] = 0;
                call_add_recent_file(path);
                char16_t name[path_buffer_size] = {};
                get_file_name(path, name);
                format_text(img->caption, image_caption_size, u"File Open - %s", name);
                copy_text_limited(img->default_save_as_pathname, path, image_path_size - 1);
                img->file_type = detect_image_file_type(path);
                img->saved_as_pathname[0] = 0;
                img->saved_on_date[0] = 0;
                img->changed_since_saved = 0;
                // The profile policy of an opened file: wrong kinds dropped, a missing one assumed,
                // a mismatch with the working space handled (one policy for lists of several).
                check_embedded_profile(img, list->count > 1);
                // Warns when the file's time differs from the one in the list, then records the
                // new time. The command text was made with the old time, so it is made again.
                if (list->times[list->current] && !is_same_text(list->times[list->current], now))
                {
                    report_warning(u"File has been modified since it was last opened: %s", path);
                    replace_text(&list->times[list->current], now);
                    format_file_open_command(state);
                }
            }
        }
    }
    notify_image_changed(img, true);
    call_invalidate_image_panes();
    call_refresh_current_display();
    img->stale = 0;
}
