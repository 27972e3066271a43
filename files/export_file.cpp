/*
 * Exports an image as TIFF, JPEG, BMP, PNG or GIF to a folder and name worked out from the
 * export's settings. choose_export_folder settles the folder; write_export_file then builds the
 * name, resolves a clash with an existing file, takes the format's options and writes. Both return
 * 0 when done, 1 on failure and 2 when the user cancels. Type codes run from 1 to 5, and tables
 * and the image writer are indexed by code - 1. export_file_counter and batch_export_folder carry
 * state from file to file, so the counter has to be 0 when a new batch starts.
 */
#include "files/export_file.h"

#include <sys/stat.h>

#include "files/default_folder.h"
#include "files/exiftool.h"
#include "files/file_dialogs.h"
#include "files/image_file_types.h"
#include "files/save_image.h"
#include "files/save_options.h"
#include "files/text_macros.h"
#include "foundation/batch_state.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/progress_popup.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

// Numbered names use this value plus 1, and a value above 0 lets a batch reuse the folder picked
// for its first file.
int32_t export_file_counter = 0;
// The folder picked in the dialog during a batch. reset_export_counter leaves it in place; a
// counter of 0 is what makes choose_export_folder ignore it and ask again.
char16_t batch_export_folder[path_buffer_size] = {};

void reset_export_counter()
{
    export_file_counter = 0;
}

namespace
{

struct export_format
{
    const char16_t *extension;
    const char16_t *title;
};

// Indexed by type code - 1, so the order must stay that of the codes: 2 is JPEG, at index 1.
constexpr export_format export_formats[5] = {
    {u".tif", u"Export TIFF File"}, {u".jpg", u"Export JPEG File"}, {u".bmp", u"Export BMP File"},
    {u".png", u"Export PNG File"},  {u".gif", u"Export GIF File"},
};

bool is_export_folder(const char16_t *path)
{
    struct stat info;
    return path[0] && stat(utf16_to_utf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True only when the image has a source file with a non-empty path. source needs path_buffer_size
// characters; type may be null, and a local then takes the value.
bool has_export_source(const export_file_request &r, char16_t *source, image_file_type *type)
{
    image_file_type t = image_file_type_unknown;
    const bool none = get_source_file_path(r.img, source, type ? type : &t);
    return !none && source[0];
}

int export_metadata_option(const export_file_request &r)
{
    switch (r.type)
    {
    case 1: return r.tiff->metadata;
    case 2: return r.jpeg->metadata;
    case 4: return r.png->metadata;
    default: return metadata_none;
    }
}

// GIF is the default branch, which relies on write_export_file having turned away codes outside 1
// to 5.
int export_script_option(const export_file_request &r)
{
    switch (r.type)
    {
    case 1: return r.tiff->script;
    case 2: return r.jpeg->script;
    case 3: return r.bmp->script;
    case 4: return r.png->script;
    default: return r.gif->script;
    }
}

// The export's own record becomes the working one, after its dialog when it asks; the
// export's settings are not changed by the dialog.  True when cancelled.
bool take_export_options(const export_file_request &r)
{
    switch (r.type)
    {
    case 1:
    {
        tiff_save_options o = *r.tiff;
        if (!o.ask && ask_tiff_options(&o))
            return true;
        working_save_options.tiff = o;
        return false;
    }
    case 2:
    {
        jpeg_save_options o = *r.jpeg;
        o.show_summary = 0;
        if (!o.ask && ask_jpeg_options(&o))
            return true;
        // Cleared a second time because the dialog works on o through a pointer and may have set
        // it.
        o.show_summary = 0;
        working_save_options.jpeg = o;
        return false;
    }
    case 3:
    {
        bmp_save_options o = *r.bmp;
        if (!o.ask && ask_bmp_options(&o))
            return true;
        working_save_options.bmp = o;
        return false;
    }
    case 4:
    {
        png_save_options o = *r.png;
        if (!o.ask && ask_png_options(&o))
            return true;
        working_save_options.png = o;
        return false;
    }
    default:
    {
        gif_save_options o = *r.gif;
        if (!o.ask && ask_gif_options(&o))
            return true;
        working_save_options.gif = o;
        return false;
    }
    }
}

// The Save dialog on the path; false with the format's extension on the chosen name.
bool ask_export_path(const export_file_request &r, const char16_t *folder, char16_t *path)
{
    // The dialog fills a separate buffer, so path keeps its suggested name when the user cancels.
    // The type picked in the dialog is not used: the extension comes from r.type, because that
    // also decides the format written.
    char16_t chosen[path_buffer_size] = {};
    int type = r.type - 1;
    if (save_image_as_dialog(chosen, &type, path, folder, export_formats[r.type - 1].title, true) || !chosen[0])
        return true;
    copy_text(chosen, path, max_path_length);
    replace_image_extension(path, path_buffer_size, export_formats[r.type - 1].extension);
    return false;
}

// A name from the settings that would leave the export's folder or break a line: absolute, a
// ".." part, or a control character.
bool is_unsafe_export_name(const char16_t *name)
{
    // A null name gives false, a leading slash gives true.
    if (!name || name[0] == u'/')
        return name != nullptr;
    const char16_t *part = name;
    for (const char16_t *p = name;; p++)
    {
        if (*p == u'/' || *p == 0)
        {
            // Runs at each slash and at the end of the name, so "a/../b" and "a/.." are both
            // caught, while "a..b" and "..." pass because the whole part must be exactly two dots.
            if (p - part == 2 && part[0] == u'.' && part[1] == u'.')
                return true;
            if (*p == 0)
                return false;
            part = p + 1;
        }
        else if (*p < 0x20 || *p == 0x7F)
            return true;
    }
}

// The suffix goes after the image's extension: "photo.jpg" has the companions "photo.jpg.script"
// and "photo.jpg.workspace". A name too long for the buffer is skipped.
void delete_export_companions(const char16_t *path)
{
    for (const char16_t *suffix : {u".script", u".workspace"})
    {
        char16_t companion[path_buffer_size];
        copy_text(path, companion, max_path_length);
        if (!append_text(companion, path_buffer_size, suffix))
            delete_file(companion);
    }
}

// The write itself through a temporary file beside the target: an old file is replaced only
// by a complete new one.  A link in the export folder is replaced itself, never followed to a
// file elsewhere.
int write_export_at(const export_file_request &r, const char16_t *path, bool replace, const pixel_buffer *buffer)
{
    clear_file_error();
    char16_t temporary[path_buffer_size];
    if (make_temporary_beside(path, temporary, false))
        return 1;
    switch (write_image_by_working_options(temporary, buffer, r.type - 1))
    {
    case outcome::ok: break;
    case outcome::cancelled: delete_file(temporary); return 2;
    default: delete_file(temporary); return 1;
    }
    char16_t source[path_buffer_size];
    const int metadata = export_metadata_option(r);
    bool failed = false;
    // Metadata goes into the temporary file before it takes the target's place, so a failure here
    // leaves an old file as it was. PNG passes a null buffer and gets no thumbnail; an image
    // without a source has no metadata to copy, so TIFF and JPEG get just the thumbnail.
    if (r.type == 1 || r.type == 2 || r.type == 4)
    {
        if (has_export_source(r, source, nullptr))
            failed = copy_file_metadata(source, temporary, metadata, r.type == 4 ? nullptr : buffer);
        else if (r.type != 4 && metadata != metadata_none)
            failed = add_thumbnail_to_file(temporary, buffer);
    }
    if (failed || replace_with_temporary(temporary, path, false))
    {
        delete_file(temporary);
        return 1;
    }
    // Companions of the overwritten picture go only after the new one is in place, and before
    // write_companion, which would otherwise have its own file deleted.
    if (replace)
        delete_export_companions(path);
    return write_companion(r.img, path, export_script_option(r)) ? 1 : 0;
}

} // namespace

// Gives a code from 1 to 5 for a file_type in that range, else the type of the source file, else
// the default. The enumerators and default_file_type count from zero, hence the + 1: a default of
// 1 gives 2, JPEG.
int32_t get_export_type_code(image *img, int32_t file_type, int32_t default_file_type)
{
    if (file_type >= 1 && file_type <= 5)
        return file_type;
    char16_t source[path_buffer_size];
    image_file_type type = image_file_type_unknown;
    if (!get_source_file_path(img, source, &type) && type >= image_file_type_tiff && type <= image_file_type_gif)
        return type + 1;
    return default_file_type + 1;
}

// which_folder 0 takes the source file's folder, 2 a subfolder of it, 1 the fixed folder from the
// settings, and other values ask. folder is valid only when the result is 0.
int choose_export_folder(const export_file_request &r, char16_t *folder)
{
    char16_t source[path_buffer_size] = {};
    const bool has_source = has_export_source(r, source, nullptr);
    char16_t start[path_buffer_size];
    if (has_source)
        get_folder_of(source, start);
    else
        get_default_folder(start, path_buffer_size, false);
    folder[0] = 0;
    switch (r.which_folder)
    {
    case 0:
    case 2:
        if (!has_source)
        {
            report_error(u"No original folder");
            return 1;
        }
        copy_text(start, folder, max_path_length);
        if (r.which_folder == 2 && is_unsafe_export_name(r.folder))
        {
            report_error(u"Illegal export folder name: %s", r.folder);
            return 1;
        }
        // An empty subfolder name is allowed and leaves the source's own folder.
        if (r.which_folder == 2 && r.folder[0] && append_path(folder, r.folder))
            return 1;
        break;
    case 1:
        if (!r.folder[0])
        {
            report_error(u"No folder specified");
            return 1;
        }
        copy_text(r.folder, folder, max_path_length);
        break;
    default:
        // Only the first file of a batch asks. The counter test keeps a folder left from an
        // earlier batch from being taken for the new one.
        if (batch_running && export_file_counter > 0 && batch_export_folder[0])
        {
            copy_text(batch_export_folder, folder, max_path_length);
            break;
        }
        if (select_folder_dialog(u"Select Export Folder", is_export_folder(r.folder) ? r.folder : start, folder) ||
            !folder[0])
            return 2;
        if (batch_running)
            copy_text(folder, batch_export_folder, max_path_length);
        break;
    }
    copy_text(folder, session.last_export_folder, max_path_length);
    return 0;
}

// Builds the name without an extension. Mode 2 numbers it: "Trip" with the counter at 4 gives
// "Trip 5". Mode 3 expands macros, and other modes take the source's name, or stay empty without a
// source.
void make_export_name(const export_file_request &r, char16_t *name)
{
    name[0] = 0;
    if (r.file_name == 2)
        format_text_c(name, path_buffer_size, u"%s %d", r.first_file_name, export_file_counter + 1);
    else if (r.file_name == 3)
        expand_text_macros(r.img, r.first_file_name, name, path_buffer_size);
    else
    {
        char16_t source[path_buffer_size];
        if (has_export_source(r, source, nullptr))
        {
            get_file_name(source, name);
            strip_image_extension(name);
        }
    }
    // Expanded macros can bring in slashes, which would point into other folders; "2021/07"
    // becomes "2021_07".
    for (char16_t *p = name; *p; p++)
        if (*p == u'/')
            *p = u'_';
    const std::u16string_view n(name);
    // These two name folders, not files. The emptied name makes write_export_file ask for one.
    if (n == u"." || n == u"..")
        name[0] = 0;
}

// Returns 0 to write to path, 1 to skip this file and 2 to ask for another name. path may come
// back changed, by the extension or by a version number.
int check_export_target(char16_t *path, const char16_t *extension, int32_t if_exists, bool *replace)
{
    *replace = false;
    // Comes before the existence test, which has to look at the final name.
    replace_image_extension(path, path_buffer_size, extension);
    if (!does_file_exist(path))
        return 0;
    // A batch answers no question: "Ask" then numbers the file rather than writing over it.
    if (if_exists == 1 && batch_running)
        if_exists = 2;
    switch (if_exists)
    {
    case 0: *replace = true; return 0;
    case 1:
    {
        char16_t text[400];
        format_text_c(text, 400, u"Overwrite existing file?\n %s", path);
        switch (show_message_box(frame_window, text, u"Warning", MB_YESNOCANCEL))
        {
        case IDYES: *replace = true; return 0;
        case IDNO: return 2;
        case IDCANCEL: return 1;
        default: *replace = true; return 0;
        }
    }
    case 2:
        while (does_file_exist(path))
        {
            char16_t before[path_buffer_size];
            copy_text(path, before, max_path_length);
            add_version_number(path);
            // If the name no longer changes, the loop could not end, so the file is skipped.
            if (is_same_string(before, path))
                return 1;
        }
        return 0;
    default: return 1;
    }
}

int write_export_file(const export_file_request &r, const char16_t *folder, const pixel_buffer *buffer)
{
    if (r.type < 1 || r.type > 5)
        return 1;
    const export_format &format = export_formats[r.type - 1];
    if ((r.file_name == 2 || r.file_name == 3) && is_unsafe_export_name(r.first_file_name))
    {
        report_error(u"Illegal export file name: %s", r.first_file_name);
        return 1;
    }
    char16_t name[path_buffer_size];
    make_export_name(r, name);
    char16_t source[path_buffer_size];
    // Asks when the settings say so, when the source's name is wanted but there is no source, or
    // when the built name came out empty.
    const bool ask = r.file_name == 1 || (r.file_name == 0 && !has_export_source(r, source, nullptr)) || !name[0];
    char16_t path[path_buffer_size];
    // join_path must run first even when asking, since it fills the path that the dialog starts
    // from. Its failure matters only when no dialog follows.
    if (join_path(path, folder, name) && !ask)
        return 1;
    if (ask)
    {
        append_text(path, path_buffer_size, format.extension);
        if (ask_export_path(r, folder, path))
            return 2;
    }
    bool replace = false;
    // A name chosen in the dialog goes through the same check again, so it cannot overwrite a file
    // unnoticed.
    for (;;)
    {
        const int target = check_export_target(path, format.extension, r.if_exists, &replace);
        // A skipped file counts as done, not as a failure.
        if (target == 1)
            return 0;
        if (target == 0)
            break;
        if (ask_export_path(r, folder, path))
            return 2;
    }
    // Taken once the target is settled, so a skipped file opens no options dialog and leaves the
    // working options alone.
    if (take_export_options(r))
        return 2;
    char16_t status[400];
    format_text_c(status, 400, u"Exporting file: %s", path);
    popup_show_status(status);
    const int result = write_export_at(r, path, replace, buffer);
    popup_hide_status();
    // Only failures are reported; a cancelled write, 2, returns quietly.
    if (result == 1)
    {
        report_file_failure(u"Error exporting file: %s", path);
    }
    return result;
}
