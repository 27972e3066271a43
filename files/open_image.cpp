/*
 * Turns a path into pixels and, on the roads that build an image, into a node of the image tree.
 * The type found from the file picks one reader; the result then gets a resolution and metadata,
 * and the image roads check the embedded profile before they store a command line. A new image
 * belongs to a local owner until add_top_level_image succeeds, so an early return frees it.
 * Readers leave their reason in a shared error state, which is cleared before a read and has to be
 * reported before the next one. Functions that give a bool for their outcome return true on
 * failure.
 */
#include "files/open_image.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "color/image_color.h"
#include "files/bmp.h"
#include "files/exiftool.h"
#include "files/file_metadata_reads.h"
#include "files/file_road_hooks.h"
#include "files/gif.h"
#include "files/image_file_types.h"
#include "files/image_reading.h"
#include "files/png.h"
#include "files/tiff_decoder.h"
#include "files/wic_reader.h"
#include "foundation/args.h"
#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/progress_popup.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_walk.h"
#include "platform/codecs/image_codec.h"
#include "platform/unicode.h"
#include "platform/win/win_dialog.h"

// A plain flag, not a count: the first guard to end clears it, so guards that overlap would drop
// it early.
bool file_open_in_progress = false;

namespace
{

// Sets file_open_in_progress for as long as it lives.
struct open_in_progress
{
    open_in_progress() { file_open_in_progress = true; }
    ~open_in_progress() { file_open_in_progress = false; }
    // A copy would clear the flag when it dies, while the first guard still lives.
    open_in_progress(const open_in_progress &) = delete;
    open_in_progress &operator=(const open_in_progress &) = delete;
};

// A new image that the road frees unless it reaches the tree.
struct new_image
{
    // Null until create_file_image fills it, and null again after release().
    image *img = nullptr;
    ~new_image() { free_image(img); }
    // Call this only once add_top_level_image has succeeded. Before that a failure must still free
    // the image; after it the tree holds the pointer, and a free here would leave it dangling.
    image *release()
    {
        image *kept = img;
        img = nullptr;
        return kept;
    }
};

// How raw files are read: with the status popup on the roads that open for the user.
enum class raw_reading
{
    with_status,
    quiet,
};

// A file read through damage opens as far as it goes, and says so with its name: in a box on
// the desktop and on the standard error stream, where a batch's log goes; a run with nobody to
// answer ends with a failure.
void report_read_damage(const char16_t *path)
{
    // Asked only after a read that succeeded. Null means the reader noted no damage, and then
    // nothing is said.
    const char16_t *damage = get_reader_damage();
    if (!damage)
        return;
    char16_t text[message_buffer_size];
    format_text(text, u"%s: %s", damage, path);
    // An unattended run takes this branch alone, so no box is put up.
    if (is_unattended())
    {
        report_unattended_failure(u"Damaged file", text);
        return;
    }
    std::fprintf(stderr, "Lumora: %s\n", utf16_to_utf8(text).c_str());
    report_warning(u"%s", text);
}

bool read_by_type(image_file_type type, const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer,
                  raw_reading raw)
{
    // Both error stores are emptied first, so that a reason found after a failure belongs to this
    // read and not to an earlier file.
    clear_reader_error();
    clear_file_error();
    // The jpeg, heif, bmp, gif and raw reads are not given the alpha buffer, so transparency left
    // from a former read into the same image would otherwise stay beside the new pixels.
    if (alpha_buffer)
        free_pixel_buffer(alpha_buffer);
    // A type without a case below leaves this true, so an unknown type counts as a failed read.
    bool failed = true;
    switch (type)
    {
    case image_file_type_tiff: failed = read_tiff_image(path, buffer, alpha_buffer); break;
    case image_file_type_jpeg:
    case image_file_type_heif: failed = read_wic_image(path, buffer, nullptr); break;
    case image_file_type_bmp: failed = read_bmp_file(path, buffer, true); break;
    case image_file_type_png: failed = read_png_file(path, buffer, alpha_buffer); break;
    case image_file_type_gif: failed = read_gif_file(path, buffer); break;
    case image_file_type_raw:
        // Both branches end in call_read_raw_image; the first only puts the status popup around
        // it.
        failed = raw == raw_reading::with_status ? read_raw_file(path, buffer) : call_read_raw_image(path, buffer);
        break;
    case image_file_type_webp: failed = read_wic_image(path, buffer, alpha_buffer); break;
    default: break;
    }
    if (!failed)
        report_read_damage(path);
    return failed;
}

void complete_resolution(pixel_buffer *buffer)
{
    // Written as a negated test so that a NaN is replaced too, along with zero and negative
    // values: 300 stays 300, while 0 and -1 become 72.
    if (!(buffer->resolution > 0))
        buffer->resolution = 72.0;
}

// What every reader leaves open: a resolution, and the ExifTool listings, both from one run (a
// file without them is still opened).
void complete_read(const char16_t *path, pixel_buffer *buffer)
{
    complete_resolution(buffer);
    read_file_metadata(path, buffer);
}

// The roads that open for the user show the pixels first and fill the listings in when
// ExifTool answers.  A camera raw file waits for them: Raw Develop takes its camera and lens
// profiles from them the moment it runs, and the raw read is the longer wait anyway.
bool reads_listings_later(image_file_type type)
{
    return type != image_file_type_raw;
}

// For types whose listings come later only the resolution is filled in here, and the road must
// call start_file_metadata_read itself once the image is in the tree. Raw files get both now, so
// that later call is skipped for them; both places ask reads_listings_later and must keep
// agreeing.
void complete_read_for_user(const char16_t *path, image_file_type type, pixel_buffer *buffer)
{
    if (reads_listings_later(type))
        complete_resolution(buffer);
    else
        complete_read(path, buffer);
}

// The reader's own reason where it gave one ("The file is cut short: %s"), else the system's
// or the library's on the next line.
void report_read_failure(const char16_t *path)
{
    // Has to run before another read clears the reason. With the reason "Not a PNG file" and the
    // path a.png the report is "Not a PNG file: a.png"; a null or empty reason falls to the
    // general text.
    const char16_t *why = get_reader_error();
    if (why && why[0])
        report_error(u"%s: %s", why, path);
    else
        report_file_failure(u"Error reading file: %s", path);
}

// Callers need only stop on image_file_type_unknown, since the reason has already been reported
// here.
image_file_type detect_or_report(const char16_t *path)
{
    image_file_type type = detect_image_file_type(path);
    if (type != image_file_type_unknown)
        return type;
    // A file that cannot be read says why; a readable one is of a type we do not know.
    const std::u16string why = describe_unreadable_file(path);
    if (why.empty())
        report_error(u"Unrecognized image file type: %s", path);
    else
        report_error(u"%s: %s", why.c_str(), path);
    return type;
}

// The name and date of an earlier save are emptied, which matters when an open image is read again
// in place. On the two open roads this runs before check_embedded_profile, because that check
// reads the path.
void set_opened_fields(image *img, const char16_t *path, image_file_type type)
{
    copy_text(path, img->default_save_as_pathname, max_path_length);
    img->file_type = type;
    img->saved_as_pathname[0] = 0;
    img->saved_on_date[0] = 0;
    img->changed_since_saved = 0;
}

// For pics/a.png the caption is "File Open - a.png"; a long one is cut at max_caption_copy.
void set_file_open_caption(image *img, const char16_t *path)
{
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    char16_t caption[image_caption_size];
    format_text(caption, u"File Open - %s", name);
    copy_text_limited(img->caption, caption, max_caption_copy);
}

// The image starts at 0 by 0 without pixels; the reader allocates them in its output buffer once
// it knows the file's size. Joining the tree is left to the caller, after the steps that can fail.
bool create_file_image(image **result, const char16_t *caption)
{
    if (create_image(result, 0, 0, 0, 0, bypass_top_level, caption))
    {
        report_error(u"Out of memory");
        return true;
    }
    return false;
}

bool store_command_line(image *img, const std::u16string &text)
{
    return replace_text(&img->command_line, text.c_str());
}

// Null is taken as empty text, so a caller may pass a null prompt.
std::u16string quoted(const char16_t *text)
{
    std::u16string t = text ? text : u"";
    char16_t out[2 * path_buffer_size + 8];
    quote_command_text(t.c_str(), out, std::size(out));
    return out;
}

// " file%d ″path″ time%d ″timestamp″"
std::u16string file_keys(int n, const char16_t *path)
{
    // The stamp is taken when the command line is built. The leading space of the result lets
    // several of these be appended one after another; for n = 2 the keys are file2 and time2.
    char16_t stamp[16];
    format_file_timestamp(path, stamp);
    char16_t number[12];
    format_int(n, number);
    return std::u16string(u" file") + number + u" " + quoted(path) + u" time" + number + u" " + quoted(stamp);
}

} // namespace

void quote_command_text(const char16_t *text, char16_t *out, size_t size)
{
    // size counts the terminator, hence the limit of size - 1. It must be at least 1, as 0 would
    // wrap to a huge limit.
    copy_text(quote_token(text).c_str(), out, size - 1);
}

bool set_file_open_command_line(image *img, const char16_t *path, const char16_t *prompt)
{
    std::u16string line =
        u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt " + quoted(prompt) + file_keys(1, path);
    return store_command_line(img, line);
}

bool set_file_list_command_line(image *img, const char16_t *path_list, const char16_t *prompt)
{
    // The count is needed first because n_files stands ahead of the paths. Three files give
    // n_files 3 and then file1 to file3: the list counts from 0, the keys from 1.
    int count = count_path_list(path_list);
    char16_t head[200];
    format_text(head, u"file_open 0 n_files %d current 0 from_default 0 multiple 0 prompt ", count);
    std::u16string line = head + quoted(prompt);
    for (int i = 0; i < count; i++)
    {
        char16_t path[path_buffer_size];
        copy_text(get_path_list_item(path_list, i), path, max_path_length);
        line += file_keys(i + 1, path);
    }
    return store_command_line(img, line);
}

bool read_raw_file(const char16_t *path, pixel_buffer *buffer)
{
    char16_t text[600];
    format_text(text, u"Opening raw file: %s", path);
    popup_show_status(text);
    bool failed = call_read_raw_image(path, buffer);
    // Taken down whether or not the read worked, so the popup is gone before the caller reports a
    // failure.
    popup_hide_status();
    return failed;
}

// When the codec fails, a second decoder gets the file. It is not given alpha_buffer, so
// transparency comes from the codec alone, and the profile is read apart and attached after the
// pixels.
bool read_tiff_image(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    if (!read_wic_image(path, buffer, alpha_buffer))
        return false;
    // Data the library could not decode is damaged, whatever the own decoder, which reads fewer
    // kinds of file, then says of the file.
    const char16_t *first_reason = get_reader_error();
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    bool failed = read_tiff_file(file, buffer);
    close_file(file);
    // The test compares addresses, not text, so it holds only when the codec set this very
    // constant. The first reason has to be fetched before read_tiff_file runs, which may put its
    // own in its place.
    if (failed && first_reason == codec_unreadable_data_text)
        set_reader_error(first_reason);
    if (failed)
        return true;
    uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // A file without a profile, or with one that cannot be read, still opens; only a failure to
    // store the profile fails the read. The block is freed here on both outcomes.
    if (!read_tiff_icc_profile(path, &profile, &profile_size) && profile)
    {
        failed = set_pixel_buffer_profile(buffer, profile, profile_size);
        std::free(profile);
    }
    return failed;
}

outcome open_image_file(const char16_t *path, image *img, bool queue_when_busy)
{
    if (!path || !path[0])
        return outcome::failed;
    // Asked before anything is looked up or read, so a queued path leaves the tree and the given
    // image as they were. The ok returned here means queued, not opened.
    if (queue_when_busy && call_queue_file_open(path))
        return outcome::ok;
    if (!img)
    {
        if (image *open = find_top_level_image_by_path(path))
        {
            call_add_recent_file(path);
            select_image(open);
            // current_branch is an index among the root's children, so the image's place has to be
            // searched for; if it is not a direct child the index stays as it was.
            for (int i = 0; image_root && i < image_root->child_count; i++)
                if (image_root->children[i] == open)
                    image_root->current_branch = i;
            call_relayout_frame();
            call_repaint_frame();
            return outcome::ok;
        }
    }
    image_file_type type = detect_or_report(path);
    if (type == image_file_type_unknown)
        return outcome::failed;

    // Stays null when the caller gave an image, so a failure below frees only an image made here.
    new_image made;
    if (!img)
    {
        if (create_file_image(&made.img, u""))
            return outcome::failed;
        img = made.img;
    }
    set_file_open_caption(img, path);
    open_in_progress busy;
    if (read_by_type(type, path, &img->output, &img->transparency, raw_reading::with_status))
    {
        report_read_failure(path);
        return outcome::failed;
    }
    complete_read_for_user(path, type, &img->output);
    set_opened_fields(img, path, type);
    // A cancel returns without a report, and a new image is dropped with it.
    // open_image_file_as_input instead goes on with the file's own profile.
    switch (check_embedded_profile(img, false))
    {
    case outcome::cancelled: return outcome::cancelled;
    case outcome::failed: report_error(u"Error converting to working color space"); return outcome::failed;
    case outcome::ok: break;
    }
    if (set_file_open_command_line(img, path, u""))
        return outcome::failed;
    notify_image_changed(img, true);
    call_set_side_by_side(false);
    // A given image is not added again; only one made here still has to join the tree.
    if (made.img)
    {
        if (add_top_level_image(img, true))
            return outcome::failed;
        made.release();
    }
    // Started after the last failing exit, so no listing is being fetched for an image that is
    // about to be freed.
    if (reads_listings_later(type))
        start_file_metadata_read(img, path);
    select_image(img);
    call_add_recent_file(path);
    // Cleared by hand ahead of the autosave, which would otherwise run with an open still marked
    // in progress; the guard clears it once more on return.
    file_open_in_progress = false;
    call_autosave_workspace();
    return outcome::ok;
}

bool read_image_file(image *img, const char16_t *path)
{
    if (!img || !path)
        return true;
    image_file_type type = detect_or_report(path);
    if (type == image_file_type_unknown)
        return true;
    open_in_progress busy;
    // A script's File Open asks again after a failure: the file and its damage are said first.
    if (read_by_type(type, path, &img->output, &img->transparency, raw_reading::quiet))
    {
        report_read_failure(path);
        return true;
    }
    // Unlike on the open roads, the listings are read within the call, so they are there when it
    // returns.
    complete_read(path, &img->output);
    switch (check_embedded_profile(img, false))
    {
    // A cancelled conversion is no failure here: the pixels keep the profile they came with, and
    // the caller goes on.
    case outcome::cancelled:
        report_warning(u"Profile conversion canceled - original file profile is unchanged");
        return false;
    case outcome::failed: report_error(u"Error converting to working color space"); return true;
    case outcome::ok: break;
    }
    return false;
}

bool load_image_pixels(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    image_file_type type = detect_or_report(path);
    if (type == image_file_type_unknown)
        return true;
    open_in_progress busy;
    // A failed read is not reported here; the reason stays in the reader's error state for the
    // caller. An unknown type has already been reported above.
    if (read_by_type(type, path, buffer, alpha_buffer, raw_reading::with_status))
        return true;
    complete_read(path, buffer);
    return false;
}

outcome open_file_list_image(const char16_t *path_list, const char16_t *prompt)
{
    if (!path_list || !path_list[0])
        return outcome::failed;
    int count = count_path_list(path_list);
    // The whole list is checked before the first file is touched, so one script path refuses the
    // list with no image half built.
    for (int i = 0; i < count; i++)
        if (is_script_or_workspace_path(get_path_list_item(path_list, i)))
        {
            report_error(u"Cannot open script files as part of a file list");
            return outcome::failed;
        }
    char16_t first[path_buffer_size];
    copy_text(get_path_list_item(path_list, 0), first, max_path_length);
    // An open first file is an error here, where open_image_file would just select it.
    if (find_top_level_image_by_path(first))
    {
        report_error(u"First file is already open: %s", first);
        return outcome::failed;
    }
    image_file_type type = detect_or_report(first);
    if (type == image_file_type_unknown)
        return outcome::failed;

    open_in_progress busy;
    new_image made;
    if (create_file_image(&made.img, u""))
        return outcome::failed;
    image *img = made.img;
    set_file_open_caption(img, first);
    if (read_by_type(type, first, &img->output, &img->transparency, raw_reading::with_status))
    {
        report_read_failure(first);
        return outcome::failed;
    }
    complete_read_for_user(first, type, &img->output);
    set_opened_fields(img, first, type);
    switch (check_embedded_profile(img, true))
    {
    case outcome::cancelled: return outcome::cancelled;
    case outcome::failed: report_error(u"Error converting to working color space"); return outcome::failed;
    case outcome::ok: break;
    }
    // The files after the first enter the image only through this line, by path and time; their
    // pixels are not loaded.
    if (set_file_list_command_line(img, path_list, prompt))
        return outcome::failed;
    notify_image_changed(img, true);
    call_set_side_by_side(false);
    if (add_top_level_image(img, true))
        return outcome::failed;
    made.release();
    if (reads_listings_later(type))
        start_file_metadata_read(img, first);
    select_image(img);
    call_add_recent_file(first);
    return outcome::ok;
}

void report_cannot_open_file(const char16_t *path)
{
    // An empty reason means the path can be read as a file, so only the path is given.
    const std::u16string why = describe_unreadable_file(path);
    if (why.empty())
        report_error(u"Cannot open file: %s", path);
    else
        report_error(u"Cannot open file: %s\n%s", path, why.c_str());
}

image *open_image_file_as_input(const char16_t *path)
{
    if (!path || !path[0])
        return nullptr;
    // An image already open serves as it is, without being read again or made current.
    if (image *open = find_top_level_image_by_path(path))
        return open;
    // These two reports come on top of any reason already given, such as the one from
    // detect_or_report.
    auto fail = [path]() -> image *
    {
        report_error(u"Cannot open file: %s", path);
        report_error(u"Error reading file: %s", path);
        return nullptr;
    };
    image_file_type type = detect_or_report(path);
    if (type == image_file_type_unknown)
        return fail();
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    new_image made;
    if (create_file_image(&made.img, name))
        return nullptr;
    image *img = made.img;
    {
        // The inner block ends the guard with the read, so the metadata, the profile check and the
        // tree step below run with the flag cleared.
        open_in_progress busy;
        if (read_by_type(type, path, &img->output, &img->transparency, raw_reading::quiet))
            return fail();
    }
    complete_read(path, &img->output);
    // The profile check reads the path; the type stays unknown for an input.
    copy_text(path, img->default_save_as_pathname, max_path_length);
    switch (check_embedded_profile(img, false))
    {
    case outcome::cancelled: report_warning(u"Profile conversion canceled - original file profile is unchanged"); break;
    case outcome::failed: report_error(u"Error converting to working color space"); return fail();
    case outcome::ok: break;
    }
    set_opened_fields(img, path, image_file_type_unknown);
    if (set_file_open_command_line(img, path, u""))
        return nullptr;
    notify_image_changed(img, true);
    // On failure the local owner still has the image and frees it; it lets go only after this call
    // succeeds.
    if (add_top_level_image(img, false))
        return nullptr;
    made.release();
    call_add_recent_file(path);
    return img;
}
