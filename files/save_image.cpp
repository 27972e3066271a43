/*
 * Saves an image to disk, from the user's choice of file through to the finished target.
 * save_image_file settles a path and type in a loop of dialogs, then hands them to write_image,
 * which write_image_file also enters directly. The pixels go into a temporary file beside the
 * target, metadata is added there, and the target is then replaced by a rename, so a cancel or
 * failure before that step leaves the old file alone. The options come from the shared
 * working_save_options, which write_image_by_type loads for the type before a writer reads them.
 * Most bool functions here return true on failure. save_transparent_png is a separate, shorter
 * road that writes an image with its alpha buffer.
 */
#include "files/save_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/bmp.h"
#include "files/default_folder.h"
#include "files/exiftool.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/gif.h"
#include "files/image_file_types.h"
#include "files/image_reading.h"
#include "files/png.h"
#include "files/save_options.h"
#include "files/wic_writers.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/temporary_files.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

namespace
{

// A question of the save road: OK goes on.
bool confirm_save(const char16_t *text)
{
    return show_message_box(frame_window, text, u"Warning", MB_OKCANCEL) == IDOK;
}

// Why the last write failed: the system's reason, else the writer's own; empty when the user
// stopped it or nothing was said.
std::u16string get_writer_reason()
{
    // The system's reason wins over the writer's text. Both are stored state, so the write
    // functions clear old reasons before they start.
    std::u16string why = get_last_file_error();
    if (why.empty())
    {
        const char16_t *writer = get_reader_error();
        if (writer && !is_same_text(writer, u"Cancelled"))
            why = writer;
    }
    return why;
}

// The write road's result: whether the pixels reached the target, and whether everything did.
enum class write_result
{
    written,
    pixels_only, // the target was replaced, its metadata or companion not written (reported)
    cancelled,   // the user stopped it; the target is as it was
    failed,      // reported with its reason; the target is as it was
};

// Climbs until the parent is image_root or null, so an image directly under the root is returned
// itself and null gives null. The associated_ paths used by a re-save are read from this image,
// not from the child being saved.
image *top_level_of(image *img)
{
    while (img && img->parent && img->parent != image_root)
        img = img->parent;
    return img;
}

// Relies on the save types being one unbroken range from TIFF to GIF. check_save_extension also
// uses this test as the bounds check before it indexes its table of rules by type.
bool is_writable_type(int type)
{
    return type >= save_type_tiff && type <= save_type_gif;
}

// The type a file of the source type is proposed as: the kinds that cannot be written become TIFF.
int proposed_save_type(const char16_t *source, image_file_type type)
{
    if (type == image_file_type_heif || type == image_file_type_raw || type == image_file_type_webp)
        return save_type_tiff;
    // A source with a path but no known type is looked up from the file. That lookup can itself
    // answer HEIF, RAW or WebP, which is why the same test follows again: an unknown source
    // detected as WebP is proposed as TIFF.
    if (type == image_file_type_unknown && source[0])
        type = detect_image_file_type(source);
    if (type == image_file_type_heif || type == image_file_type_raw || type == image_file_type_webp)
        return save_type_tiff;
    return is_writable_type(type) ? type : save_type_none;
}

// The folder the Save dialog starts in, by mode.
void initial_folder(int mode, const char16_t *source, char16_t *folder)
{
    // The folder may stay empty, for example when nothing was saved before; save_image_file then
    // passes null to the dialog instead of an empty string.
    folder[0] = 0;
    switch (mode)
    {
    case save_mode_back:
        if (source[0])
        {
            copy_text(source, folder, max_path_length);
            remove_file_name(folder);
        }
        else
            get_default_folder(folder, path_buffer_size, false);
        break;
    case save_mode_to_default: get_default_folder(folder, path_buffer_size, false); break;
    default: copy_text(session.last_file_save_folder, folder, max_path_length); break;
    }
}

// The folder of a path without its trailing separator.
void folder_of(const char16_t *path, char16_t *folder)
{
    copy_text(path, folder, max_path_length);
    remove_file_name(folder);
    size_t n = get_text_length(folder);
    // The length test keeps the root folder: a lone "/" has n = 1 and is left as it is, while
    // "/a/" with n = 3 becomes "/a".
    if (n > 1 && folder[n - 1] == u'/')
        folder[n - 1] = 0;
}

// Settles a clash with an open file or an existing one.  ok to write to path, cancelled to
// stop, failed to go back to the dialog.
outcome settle_clash(char16_t *path, image *img, bool re_save)
{
    // Both dialogs get path as a writable buffer, so after an answer that may have changed it the
    // loop starts again and tests the new name against open images and existing files alike. The
    // caller must use path as it stands on return.
    for (;;)
    {
        if (image *open = find_top_level_image_by_path(path))
        {
            switch (call_pathname_conflict_dialog(path, img, open))
            {
            case 0:
            case 1: continue;
            case 2: return outcome::failed;
            default: return outcome::cancelled;
            }
        }
        if (!does_file_exist(path))
            return outcome::ok;
        switch (call_overwrite_warning_dialog(path))
        {
        case 0: return outcome::ok;
        case 1: continue;
        // Declining to overwrite normally leads back to the file dialog. A re-save has none to go
        // back to and would propose the same path again, so it stops instead.
        default: return re_save ? outcome::cancelled : outcome::failed;
        }
    }
}

// True on failure. 16-bit gray and RGB images go through a temporary 8-bit copy, and the caller's
// buffer is not changed.
bool write_bmp_by_options(const char16_t *path, const pixel_buffer *buffer, bool version5)
{
    // The format holds 8-bit samples: deeper buffers are written as 8-bit, float ones refused.
    if (buffer->type == pixel_type_float_gray || buffer->type == pixel_type_float_rgb)
    {
        report_error(u"BMP files cannot hold floating-point images - convert the image to 8 bits first");
        return true;
    }
    if (buffer->type != pixel_type_gray16 && buffer->type != pixel_type_rgb48)
        return write_bmp_file(path, buffer, true, version5);
    pixel_buffer narrow{};
    bool failed = buffer->type == pixel_type_gray16 ? convert_gray16_to_gray8(buffer, &narrow)
                                                    : convert_rgb48_to_rgb24(buffer, &narrow);
    // The || chain stops at the first failure, so a failed conversion writes nothing. The profile
    // is set on the narrow copy because that copy, not the original buffer, is what write_bmp_file
    // receives. The free below runs on success and failure alike.
    failed = failed || set_pixel_buffer_profile(&narrow, buffer->profile, buffer->profile_size) ||
             write_bmp_file(path, &narrow, true, version5);
    free_pixel_buffer(&narrow);
    return failed;
}

// Writes to the same path on each round, so a repeated save overwrites the previous attempt. When
// called from write_image that path is the temporary file, and the user's target is untouched
// while settings are tried out.
outcome write_jpeg_by_options(const char16_t *path, const pixel_buffer *buffer)
{
    for (;;)
    {
        // Taken afresh on each round and as a reference, so values changed by the options dialog
        // at the end of the loop take effect in the next write.
        const jpeg_save_options &o = working_save_options.jpeg;
        outcome result = write_jpeg_file(path, buffer, o.metadata == metadata_none, o.quality, o.chroma);
        if (result != outcome::ok || !o.show_summary)
            return result;
        int64_t file_size = 0;
        get_file_size_by_name(path, &file_size);
        // Size of the uncompressed pixels in units of 1,000,000 bytes: 12,000 bytes per row and
        // 4,000 rows give 48.0. The cast comes first so that the product is formed in double and
        // cannot overflow an integer.
        double image_megabytes = double(buffer->row_bytes) * buffer->height / 1000000.0;
        // Only the answer 1 asks for another round; any other answer accepts the file just
        // written.
        if (call_jpeg_summary_dialog(image_megabytes, file_size / 1000000.0) != 1)
            return outcome::ok;
        // "Save Again...": the dialog once more when the stored record asks, with the values
        // last chosen.
        if (preferences.jpeg_options.ask == 0 && call_ask_save_options(save_type_jpeg))
            return outcome::cancelled;
    }
}


// The metadata step of the write road: copied from the source, or a thumbnail, or nothing.
// False when it succeeded; cancelled when the user stopped the save at the missing source.
outcome write_metadata(image *img, const char16_t *temporary, int type, bool choose_metadata_source)
{
    // Reads the working options, so write_image_by_type must have loaded them for this type first.
    // The result is ok, failed or cancelled; failed does not stop the save, since write_image
    // still replaces the target and reports the metadata as missing.
    int metadata = get_working_metadata_option(type);
    const pixel_buffer *thumbnail = type == save_type_tiff || type == save_type_jpeg ? &img->output : nullptr;
    char16_t source[path_buffer_size] = {};
    bool have_source = false;
    if (choose_metadata_source)
    {
        // The dialog returns true when no file was chosen, hence the negation. Leaving it does not
        // stop the save: the image simply goes on without a metadata source.
        have_source = !open_image_files_dialog(source, path_buffer_size, session.last_file_open_folder,
                                               u"File to Copy Metadata From", false, false, false) &&
                      source[0];
    }
    else
    {
        image_file_type source_type;
        have_source = !get_source_file_path(img, source, &source_type);
    }
    // copy_file_metadata is also called without a source when the option is metadata_none, with
    // null as the source path. With no source and any other option, only the thumbnail step at the
    // end is left to do.
    if (have_source || metadata == metadata_none)
    {
        // A source that is known but no longer on disk falls through to the question below. If the
        // user goes on, the file still gets its thumbnail where the type has one.
        if (!have_source || does_file_exist(source))
            return copy_file_metadata(have_source ? source : nullptr, temporary, metadata, thumbnail) ? outcome::failed
                                                                                                      : outcome::ok;
        char16_t text[message_buffer_size];
        format_text(text,
                    u"Missing original file (possibly renamed, moved or deleted?): %s\n\nSave file without metadata?",
                    source);
        if (!confirm_save(text))
            return outcome::cancelled;
    }
    // Types without a thumbnail, where the pointer is null, have nothing to add and count as ok.
    return thumbnail && add_thumbnail_to_file(temporary, thumbnail) ? outcome::failed : outcome::ok;
}

} // namespace

// The companion script or workspace beside the saved file: an old one always goes.
bool write_companion(image *img, const char16_t *path, int option)
{
    char16_t companion[path_buffer_size];
    copy_text(path, companion, max_path_length);
    // The suffix is added to the whole file name, so photo.tif gets photo.tif.script, or
    // photo.tif.workspace for options 3 and 4. A name that grows too long is a failure only if a
    // companion was asked for; with option 0 there is nothing to write.
    if (append_text(companion, path_buffer_size, option == 3 || option == 4 ? u".workspace" : u".script"))
        return option != 0;
    // Deleted before the option is looked at, so option 0 also removes an old script. Only the
    // suffix chosen above is affected: saving with a script leaves an existing .workspace file in
    // place.
    delete_file(companion);
    char16_t source[path_buffer_size];
    image_file_type source_type = image_file_type_unknown;
    get_source_file_path(img, source, &source_type);
    switch (option)
    {
    case 1:
    case 2: return call_save_script(img, companion, option == 1 ? 0 : 2, true, path, source, source_type);
    case 3:
    case 4: return call_save_workspace_script(companion, option == 3 ? 0 : 2, true, true, path, source, source_type);
    default: return false;
    }
}

namespace
{

// "Error saving file: %s" with the reason on the next line where the system or the writer gave one.
void report_save_failure(const char16_t *path)
{
    const std::u16string why = get_writer_reason();
    if (why.empty())
        report_error(u"Error saving file: %s", path);
    else
        report_error(u"Error saving file: %s\n%s", path, why.c_str());
}

// The steps depend on their order: pixels into the temporary file, metadata into the same file,
// then the rename onto path, then the image's saved state and the companion. Every exit before the
// rename that follows a successful make_temporary_beside must delete the temporary file.
write_result write_image(const char16_t *path, image *img, int type, bool no_script, bool choose_metadata_source)
{
    switch (type)
    {
    case image_file_type_raw: report_error(u"Cannot save images in RAW or DNG format"); return write_result::failed;
    case image_file_type_heif:
        report_error(u"Cannot save images in HEIF/HEIC/AVIF format");
        return write_result::failed;
    case image_file_type_webp: report_error(u"Cannot save images in WEBP format"); return write_result::failed;
    default: break;
    }
    if (!is_writable_type(type))
    {
        // An image without a file type of its own (an extra input) writes nothing: say so.
        report_error(u"Unrecognized file type");
        return write_result::failed;
    }
    // Without this, a reason left by an earlier file operation could be shown as the cause if
    // making the temporary file fails.
    clear_file_error();
    char16_t temporary[path_buffer_size];
    if (make_temporary_beside(path, temporary))
    {
        report_save_failure(path);
        return write_result::failed;
    }
    switch (write_image_by_type(temporary, &img->output, type))
    {
    case outcome::ok: break;
    case outcome::cancelled: delete_file(temporary); return write_result::cancelled;
    case outcome::failed:
        // The message is built before the delete, so that nothing the delete does can disturb the
        // stored reason.
        report_save_failure(path);
        delete_file(temporary);
        return write_result::failed;
    }
    // Read only now because write_image_by_type loads the working options and may let the user
    // change them.
    int script = no_script ? 0 : get_working_script_option(type);
    outcome metadata = write_metadata(img, temporary, type, choose_metadata_source);
    // Only a cancel ends the save here. A failed metadata step is kept in the variable and dealt
    // with after the pixels are in place.
    if (metadata == outcome::cancelled)
    {
        delete_file(temporary);
        return write_result::cancelled;
    }
    if (replace_with_temporary(temporary, path))
    {
        delete_file(temporary);
        report_error(u"Cannot replace existing file: %s", path);
        return write_result::failed;
    }
    // The image counts as saved from here on, even if its metadata or companion fails, because its
    // pixels are in the target.
    copy_text(path, img->saved_as_pathname, max_path_length);
    img->saved_on_date[0] = 0;
    format_file_date_time(path, img->saved_on_date);
    img->changed_since_saved = 0;

    write_result result = write_result::written;
    if (metadata == outcome::failed)
    {
        // The pixels are saved; only what ExifTool was to add is missing.
        char16_t companion[path_buffer_size];
        // An older companion would describe the file that has just been replaced, so it is
        // removed, and no new one is written on this branch.
        copy_text(path, companion, max_path_length);
        if (!append_text(companion, path_buffer_size, script == 3 || script == 4 ? u".workspace" : u".script"))
            delete_file(companion);
        report_warning(u"The image was saved, but its metadata could not be written: %s", path);
        result = write_result::pixels_only;
    }
    else if (write_companion(img, path, script))
        result = write_result::pixels_only;
    call_autosave_workspace();
    call_invalidate_browser(false);
    return result;
}

} // namespace

// Creates an empty file in the target's folder and returns its name; true on failure, with
// temporary left empty. It must share the target's folder because rename cannot move a file
// between file systems. On success the caller owns the file and must rename or delete it.
bool make_temporary_beside(const char16_t *path, char16_t *temporary, bool through_link)
{
    temporary[0] = 0;
    std::string target = utf16_to_utf8(path);
    // A link is replaced where it points, so the temporary file goes beside its destination.
    struct stat info;
    if (through_link && lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        char resolved[PATH_MAX];
        // realpath needs the destination to exist, so a link that points nowhere ends in a failure
        // instead of being replaced.
        if (!realpath(target.c_str(), resolved))
            return note_file_error();
        target = resolved;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A dot in first place marks a hidden name, not an extension: "photo.tar.gz" gives the stem
    // "photo.tar" and ".gz", while ".png" is all stem with no extension.
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    // What killed or failed writes into this folder left goes first.
    remove_stale_temporaries(utf8_to_utf16(folder).c_str());
    // ExifTool tells the format by the extension, so the temporary name keeps it.
    std::string pattern = folder + "/" + temporary_name_prefix(stem) + "XXXXXX" + extension;
    // mkstemps replaces the six X characters in the pattern itself, so pattern holds the real name
    // afterwards. The second argument is the length of what follows them: 4 for ".tif", 0 without
    // an extension.
    int fd = mkstemps(pattern.data(), int(extension.size()));
    if (fd < 0)
        return note_file_error();
    // The saved file gets the old file's permissions, or the usual ones of a new file.
    mode_t mode;
    // mkstemps creates the file readable and writable by its owner only, so without the fchmod
    // below each save would narrow the permissions. When links are not followed, lstat sees the
    // link itself, which is no regular file, and the usual mode applies.
    if ((through_link ? stat(target.c_str(), &info) : lstat(target.c_str(), &info)) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    else
    {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    close(fd);
    std::u16string wide = utf8_to_utf16(pattern);
    if (wide.size() > size_t(max_path_length))
    {
        // The caller gets no name for this file and could not delete it, so it is removed here.
        unlink(pattern.c_str());
        return true;
    }
    copy_text(wide.c_str(), temporary, max_path_length);
    return false;
}

// Moves the finished temporary file onto path; true on failure, when the temporary file still
// exists and is the caller's to delete. through_link should match the value given to
// make_temporary_beside, otherwise the two may work in different folders.
bool replace_with_temporary(const char16_t *temporary, const char16_t *path, bool through_link)
{
    std::string from = utf16_to_utf8(temporary), to = utf16_to_utf8(path);
    struct stat info;
    if (through_link && lstat(to.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        char resolved[PATH_MAX];
        if (!realpath(to.c_str(), resolved))
            return note_file_error();
        to = resolved;
    }
    // rename swaps the name in one step, so another program opening the path finds either the old
    // file or the new one, not a half-written one.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return note_file_error();
    size_t slash = to.rfind('/');
    // Syncing the folder makes the rename itself last through a crash. For "/x.tif" the slash is
    // at 0 and the length 1 keeps "/" where 0 would give an empty name; a bare file name uses ".".
    // Failures here are ignored because the file is already in place.
    int folder = open(slash == std::string::npos ? "." : to.substr(0, slash ? slash : 1).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        fsync(folder);
        close(folder);
    }
    return false;
}

outcome write_image_by_type(const char16_t *path, const pixel_buffer *buffer, int type)
{
    // Must come first: the ask test, the dialog and the writers work on the loaded options. An ask
    // value of 0 means the dialog is shown, and leaving it cancels the save before anything is
    // written.
    load_working_save_options(type);
    if (is_writable_type(type) && get_working_ask(type) == 0 && call_ask_save_options(type))
        return outcome::cancelled;
    return write_image_by_working_options(path, buffer, type);
}

namespace
{

// These writers answer true both when the user stopped them and when they could not write;
// only a failed write leaves a reason ("Cancelled" is the user's stop on the progress window).
outcome bool_writer_outcome(bool failed)
{
    if (!failed)
        return outcome::ok;
    // Depends on both reasons having been cleared before the writer ran. An old reason left in
    // place would turn a user's stop into a reported failure.
    return get_writer_reason().empty() ? outcome::cancelled : outcome::failed;
}

} // namespace

// Uses working_save_options as they stand, so they must already be loaded for this type;
// write_image_by_type does that before calling.
outcome write_image_by_working_options(const char16_t *path, const pixel_buffer *buffer, int type)
{
    clear_file_error();
    clear_reader_error();
    switch (type)
    {
    case save_type_tiff:
    {
        const tiff_save_options &o = working_save_options.tiff;
        // This writer's bool has no separate cancel: true is a failure even when no reason was
        // stored.
        return write_tiff_file(path, buffer, o.metadata == metadata_none, o.compression) ? outcome::failed
                                                                                         : outcome::ok;
    }
    case save_type_jpeg: return write_jpeg_by_options(path, buffer);
    case save_type_bmp:
        // A bmp_version of 0 selects the version 5 header; other values turn it off.
        return bool_writer_outcome(write_bmp_by_options(path, buffer, working_save_options.bmp.bmp_version == 0));
    case save_type_png:
        return bool_writer_outcome(
            write_png_file(path, buffer, working_save_options.png.metadata == metadata_none, nullptr));
    case save_type_gif: return bool_writer_outcome(write_gif_file(path, buffer, true));
    case image_file_type_heif: report_error(u"Cannot save image files in HEIF/HEIC/AVIF format"); break;
    case image_file_type_raw: report_error(u"Cannot save image files in RAW format"); break;
    case image_file_type_webp: report_error(u"Cannot save image files in WEBP format"); break;
    default: report_error(u"Unrecognized file type"); return outcome::failed;
    }
    // Reached by the three refused formats, whose message has already been shown. Returning
    // cancelled keeps a caller from reporting a second error.
    return outcome::cancelled;
}

// Makes the extension agree with the type and may rewrite path in place; true means the name was
// refused and the user has been told. "photo" as JPEG becomes "photo.jpg", and "photo.JPEG" passes
// unchanged because the comparison ignores case.
bool check_save_extension(char16_t *path, int type)
{
    // Indexed directly by the save type, so the rows must stay in the order of the type values,
    // and a new writable type needs its row at the matching place. The first extension is the one
    // that gets added; second is null where there is no alternative.
    static const struct
    {
        const char16_t *first, *second, *warning;
    } rules[] = {
        {u".tif", u".tiff", u"TIFF files must have a .tif or .tiff extension - .tif will be added"},
        {u".jpg", u".jpeg", u"JPEG files must have a .jpg or .jpeg extension - .jpg will be added"},
        {u".bmp", nullptr, u"BMP files must have a .bmp extension - .bmp will be added"},
        {u".png", nullptr, u"PNG files must have a .png extension - .png will be added"},
        {u".gif", nullptr, u"GIF files must have a .gif extension - .gif will be added"},
    };
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    if (!extension[0])
    {
        if (type == save_type_none)
        {
            report_error(u"No file extension specified");
            return true;
        }
        if (!is_writable_type(type))
        {
            report_error(u"Unrecognized file type with no extension");
            return true;
        }
        if (append_text(path, path_buffer_size, rules[type].first))
        {
            report_error(u"Pathname too long");
            return true;
        }
        return false;
    }
    if (!is_writable_type(type))
    {
        report_error(u"Unrecognized file type");
        return true;
    }
    const auto &rule = rules[type];
    if (is_same_text_nocase(extension, rule.first) || (rule.second && is_same_text_nocase(extension, rule.second)))
        return false;
    report_warning(rule.warning);
    if (replace_image_extension(path, path_buffer_size, rule.first))
    {
        report_error(u"Pathname too long");
        return true;
    }
    return false;
}

// True for anything short of a complete save. That includes the case where the pixels were written
// but the metadata or companion was not, so a caller must not take true to mean that the old file
// is still there.
bool write_image_file(const char16_t *path, image *img, int type, bool no_script, bool choose_metadata_source)
{
    if (!path || !img)
        return true;
    return write_image(path, img, type, no_script, choose_metadata_source) != write_result::written;
}

// Answers ok only when pixels, metadata and companion are all done. A failed result can therefore
// come with a replaced target, in which case the recent files and the save folder have been
// updated too.
outcome save_image_file(image *img, int mode)
{
    if (!img)
    {
        report_error(u"No image to save");
        return outcome::failed;
    }
    if (get_current_child(img) &&
        !confirm_save(u"The current transformation is not at the end of its branch.\nAny transformations below it will "
                      u"not be saved."))
        return outcome::cancelled;
    if (img->window && img->editing)
    {
        if (!confirm_save(u"Image is currently open for editing. Close it and continue?"))
            return outcome::cancelled;
        // SendMessageW returns only after the window has handled the command, so the editing
        // session has received it before the image is saved below.
        SendMessageW(img->window, WM_COMMAND, 1, 0);
    }
    if (mode == save_mode_re_save)
    {
        image *top = top_level_of(img);
        if (!top->associated_image_path[0] || !does_file_exist(top->associated_image_path))
        {
            report_error(u"No previously saved file");
            mode = save_mode_as;
        }
        char16_t source[path_buffer_size];
        image_file_type source_type;
        get_source_file_path(img, source, &source_type);
        // The remembered file belongs to the source the image had when the two were linked. If the
        // source path or its type has changed since, writing there could overwrite the result of
        // another picture, so the user is asked for a name.
        if (!is_same_text(source, top->associated_original_path) || source_type != top->associated_original_file_type)
        {
            report_error(u"No previously saved file");
            mode = save_mode_as;
        }
    }

    char16_t target[path_buffer_size];
    int type = save_type_none;
    // Each return to the dialog starts the proposal again; a bounded number of rounds keeps a
    // scripted answer from going round for ever.
    for (int round = 0;; round++)
    {
        if (round == 100)
            return outcome::cancelled;
        char16_t source[path_buffer_size];
        image_file_type source_type;
        get_source_file_path(img, source, &source_type);
        type = proposed_save_type(source, source_type);
        char16_t folder[path_buffer_size];
        initial_folder(mode, source, folder);
        if (mode == save_mode_re_save)
        {
            copy_text(top_level_of(img)->associated_image_path, target, max_path_length);
            // Passing the unknown type makes the lookup run on the target itself, so a re-save
            // keeps the format of the file it replaces, not that of the image's source.
            type = proposed_save_type(target, image_file_type_unknown);
        }
        else
        {
            const char16_t *proposed = img->default_save_as_pathname[0] ? img->default_save_as_pathname
                                       : source[0]                      ? source
                                                                        : u"*.*";
            // A wildcard proposal names no file, so no type is suggested with it and the choice is
            // left to the dialog.
            if (!proposed[0] || proposed[0] == u'*')
                type = save_type_none;
            target[0] = 0;
            if (save_image_as_dialog(target, &type, proposed, folder[0] ? folder : nullptr, u"Save Image File", false))
                return outcome::cancelled;
            // The dialog can succeed without giving a usable name or type. It is then shown once
            // more with no proposal and no starting folder before the extension check judges the
            // result.
            if (!target[0] || type == save_type_none)
            {
                type = save_type_none;
                target[0] = 0;
                if (save_image_as_dialog(target, &type, u"*.*", nullptr, u"Save Image File", false))
                    return outcome::cancelled;
            }
            if (check_save_extension(target, type))
                continue;
        }
        outcome clash = settle_clash(target, img, mode == save_mode_re_save);
        if (clash == outcome::cancelled)
            return outcome::cancelled;
        if (clash == outcome::ok)
            break;
    }

    // The write road has said why it failed; a cancel says nothing.
    write_result result = write_image(target, img, type, false, mode == save_mode_copy_metadata);
    if (result == write_result::cancelled)
        return outcome::cancelled;
    if (result == write_result::failed)
        return outcome::failed;
    call_repaint_frame();
    call_add_recent_file(target);
    folder_of(target, session.last_file_save_folder);
    // Pixels without their metadata or companion were reported as such by the write road.
    return result == write_result::written ? outcome::ok : outcome::failed;
}

// The result is true both when the user leaves the dialog and when the write fails, so a caller
// cannot tell the two apart. The working save options are not consulted, and neither metadata nor
// a companion is written.
bool save_transparent_png(image *, const pixel_buffer *buffer, const pixel_buffer *alpha_buffer)
{
    char16_t path[path_buffer_size];
    for (int round = 0;; round++)
    {
        if (round == 100)
            return true;
        int type = save_type_png;
        path[0] = 0;
        if (save_image_as_dialog(path, &type, u"*.png", nullptr, u"Save Transparent PNG File", true))
            return true;
        char16_t extension[path_buffer_size];
        get_extension(path, extension);
        if (!extension[0])
            append_text(path, path_buffer_size, u".png");
        else if (!is_same_text_nocase(extension, u".png"))
        {
            report_warning(u"PNG files must have a .png extension - .png will be added");
            replace_image_extension(path, path_buffer_size, u".png");
        }
        // There is no image to name in a conflict, hence the null. An outcome of failed matches
        // neither test below and opens the dialog again, up to the limit of 100 rounds.
        outcome clash = settle_clash(path, nullptr, false);
        if (clash == outcome::cancelled)
            return true;
        if (clash == outcome::ok)
            break;
    }
    // Written straight to path without a temporary file made here; the header promises that a
    // failed write_png_file replaces nothing.
    if (write_png_file(path, buffer, false, alpha_buffer))
        return true;
    call_repaint_frame();
    call_add_recent_file(path);
    return false;
}

// Searches the image itself and then its descendants, depth first, stopping at the first
// dependency_mark of 2. Other mark values do not count but their children are still searched, and
// null gives false.
bool has_marked_dependent(const image *img)
{
    if (!img)
        return false;
    if (img->dependency_mark == 2)
        return true;
    for (int i = 0; i < img->child_count; i++)
        if (has_marked_dependent(img->children[i]))
            return true;
    return false;
}
