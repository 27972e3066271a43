// Export: hands its input on turned, resized, reduced to 8 bits, sharpened and given a standard
// profile, and writes that image to a file or the clipboard: in batch runs, in script replays
// that ask for it, and on the window's Write File button.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/control_messages.h"
#include "controls/progress_windows.h"
#include "files/clipboard_images.h"
#include "files/default_folder.h"
#include "files/export_file.h"
#include "files/file_dialogs.h"
#include "files/image_file_types.h"
#include "files/save_options.h"
#include "files/text_macros.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/one_shot_output.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/process_rows.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "image/tree_messages.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "transformations/geometry/export.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct export_settings
{
    amount_settings amount; // unused: Export has no amount
    int32_t destination;    // 0 file, 1 clipboard, 2 output image only
    int32_t file_type;      // 0 Original, 1 TIFF .. 5 GIF
    // Counts from 0 TIFF to 4 GIF, one lower than the same type in `file_type`, because this list
    // has no Original entry.
    int32_t default_file_type;
    int32_t file_name; // 0 Original, 1 Ask, 2 Sequence, 3 Template
    int32_t if_exists; // 0 Overwrite, 1 Ask, 2 Add Version Number, 3 Skip
    int32_t resize;
    // 1 computes new pixels for the chosen size; 0 keeps the pixels and changes the stored
    // resolution instead, so that the image gets the chosen physical size.
    int32_t resample;
    int32_t dimension; // 0 wide, 1 tall, 2 short, 3 long, 4 fit box, 5 fill box, 6 megapixels
    // Target in pixels for the single-side choices, `dimension` 0 to 3. It stays in pixels
    // whatever `units` says; the window converts when it shows or reads the field.
    int32_t length;
    // Width and height are the box in pixels for `dimension` 4 and 5, and are not used by the
    // single-side choices.
    int32_t width;
    int32_t height;
    double area; // megapixels
    // 0 pixels, 1 inches, 2 centimetres, 3 millimetres. This affects how the window shows and
    // reads sizes; the export itself works from the pixel values.
    int32_t units;
    double dpi;
    int32_t orientation; // 0 Original, 1 Landscape, 2 Portrait
    int32_t demote16;
    // Red, green and blue handed to the fill-box step; the window offers the colour for
    // `dimension` 5.
    int32_t pad_color[3];
    int32_t profile; // 0 None, 1 Original, 2 sRGB or Gamma 2.2
    tiff_save_options tiff;
    jpeg_save_options jpeg;
    bmp_save_options bmp;
    png_save_options png;
    gif_save_options gif;
    int32_t sharpen; // 0 None, 1 Light, 2 Heavy
    // 0 Original, 1 Custom, 2 Original Subfolder, 3 Ask.
    int32_t which_folder;
    // A folder path, or for Original Subfolder just the part below the source file's own folder,
    // as `choose_export_folder_button` stores it.
    char16_t folder[path_buffer_size];
    char16_t first_file_name[path_buffer_size];
    int32_t execute; // 1: write during script replays too
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double export_any = 1e300;
// Limits this wide leave the size keys practically unbounded in the schema; `parse_export_keys`
// narrows them afterwards to the typed limits.
constexpr int32_t export_any_int = 2000000000;

// The line's typed limits.
constexpr int32_t export_min_pixels = 2;
// Longest side in pixels. The megapixel limit is derived from it: 100000 * 1e-6 * 100000 = 10000
// megapixels. Multiplying by 1e-6 in the middle makes it a double, so the product can't overflow
// an int.
constexpr int32_t export_max_pixels = 100000;
constexpr double export_min_dpi = 1;
constexpr double export_max_dpi = 1000000;

constexpr int export_write_id = 121;

// Serves the schema as a visibility test for the rows that matter to files alone, so it has to
// read the live settings each time it is called.
bool export_to_file(const transformation_window *w)
{
    return static_cast<const export_settings *>(w->run.settings)->destination == 0;
}
// Hides the 16-bit row for the clipboard, because `should_demote` reduces a clipboard write to 8
// bits whatever that box says.
bool export_not_clipboard(const transformation_window *w)
{
    return static_cast<const export_settings *>(w->run.settings)->destination != 1;
}
// The default type plays a part when the file type is Original, so its row is shown for that
// choice and for file output.
bool export_shows_default_type(const transformation_window *w)
{
    return export_to_file(w) && static_cast<const export_settings *>(w->run.settings)->file_type == 0;
}

// Offset of a field inside one of the nested option records. It relies on the member and its type
// sharing a stem: `tiff` goes with `tiff_save_options`. A record that breaks this pattern won't
// compile here.
#define EXPORT_OPTION(record, field) offsetof(export_settings, record) + offsetof(record##_save_options, field)

// One table drives defaults, parsing, writing and the schema's controls. A choice is stored as its
// position in the label list, and the code tests those numbers directly, for example `destination
// == 2`. Inserting or reordering an entry would therefore change what saved settings mean. Keys
// with no control, such as `length` and `units`, get theirs from `create_export_size_row` and
// `create_export_controls`.
constexpr setting_key export_keys[] = {
    {.name = u"destination", .kind = key_kind::choice, .offset = offsetof(export_settings, destination), .max = 2,
     .control = key_control::popup, .control_id = 100,
     .label = u"Save to:\0Output Image and File\0Output Image and Clipboard\0Output Image Only\0\u0001"},
    {.name = u"file_type", .kind = key_kind::choice, .offset = offsetof(export_settings, file_type), .max = 5,
     .fallback = 2, .control = key_control::popup, .control_id = 101,
     .label = u"Save As:\0Original\0TIFF\0JPEG\0BMP\0PNG\0GIF\0\u0001", .shown = export_to_file, .row = 20},
    {.name = u"default_file_type", .kind = key_kind::choice, .offset = offsetof(export_settings, default_file_type),
     .max = 4, .fallback = 1, .control = key_control::popup, .control_id = 102,
     .label = u"Default File Type:\0TIFF\0JPEG\0BMP\0PNG\0GIF\0\u0001", .shown = export_shows_default_type, .row = 21},
    {.name = u"file_name", .kind = key_kind::choice, .offset = offsetof(export_settings, file_name), .max = 3,
     .control = key_control::popup, .control_id = 103,
     .label = u"Filename:\0Original\0Ask\0Sequence\0Template\0\u0001", .shown = export_to_file, .row = 22},
    {.name = u"if_exists", .kind = key_kind::choice, .offset = offsetof(export_settings, if_exists), .max = 3,
     .fallback = 2, .control = key_control::popup, .control_id = 105,
     .label = u"If File Exists:\0Overwrite\0Ask\0Add Version Number\0Skip\0\u0001", .shown = export_to_file,
     .row = 23},
    // The size row: the Resize box holds its line, the row's other controls stand beside it.
    {.name = u"resize", .offset = offsetof(export_settings, resize), .max = 1, .fallback = 1,
     .control = key_control::check, .control_id = 106, .label = u"", .row = 1},
    {.name = u"resample", .offset = offsetof(export_settings, resample), .max = 1, .fallback = 1},
    {.name = u"dimension", .kind = key_kind::choice, .offset = offsetof(export_settings, dimension), .max = 6,
     .fallback = 3},
    {.name = u"length", .offset = offsetof(export_settings, length), .min = -export_any_int, .max = export_any_int,
     .fallback = 1000},
    {.name = u"width", .offset = offsetof(export_settings, width), .min = -export_any_int, .max = export_any_int,
     .fallback = 1000},
    {.name = u"height", .offset = offsetof(export_settings, height), .min = -export_any_int, .max = export_any_int,
     .fallback = 800},
    {.name = u"area", .kind = key_kind::real, .offset = offsetof(export_settings, area), .min = -export_any,
     .max = export_any, .fallback = 1},
    {.name = u"units", .kind = key_kind::choice, .offset = offsetof(export_settings, units), .max = 3},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(export_settings, dpi), .min = -export_any,
     .max = export_any, .fallback = 100},
    {.name = u"orientation", .kind = key_kind::choice, .offset = offsetof(export_settings, orientation), .max = 2,
     .control = key_control::popup, .control_id = 115, .label = u"Orientation:\0Original\0Landscape\0Portrait\0\u0001",
     .row = 10},
    {.name = u"demote16", .offset = offsetof(export_settings, demote16), .max = 1, .control = key_control::check,
     .control_id = 123, .label = u"Save 16-bit images as 8-bit", .shown = export_not_clipboard, .row = 13},
    {.name = u"pad_color", .kind = key_kind::color, .offset = offsetof(export_settings, pad_color)},
    {.name = u"profile", .kind = key_kind::choice, .offset = offsetof(export_settings, profile), .max = 2,
     .fallback = 2, .control = key_control::popup, .control_id = 122,
     .label = u"Profile:\0None\0Original\0sRGB or Gamma 2.2\0\u0001", .row = 12},
    {.name = u"tiff_ask", .offset = EXPORT_OPTION(tiff, ask), .max = 1, .fallback = 1},
    {.name = u"tiff_metadata", .offset = EXPORT_OPTION(tiff, metadata), .max = 3},
    {.name = u"tiff_save_script", .offset = EXPORT_OPTION(tiff, script), .max = 4},
    {.name = u"tiff_compression", .offset = EXPORT_OPTION(tiff, compression), .max = 100},
    {.name = u"jpeg_ask", .offset = EXPORT_OPTION(jpeg, ask), .max = 1, .fallback = 1},
    {.name = u"jpeg_metadata", .offset = EXPORT_OPTION(jpeg, metadata), .max = 3},
    {.name = u"jpeg_save_script", .offset = EXPORT_OPTION(jpeg, script), .max = 4},
    {.name = u"jpeg_quality", .kind = key_kind::real, .offset = EXPORT_OPTION(jpeg, quality), .max = 100,
     .fallback = 95, .format = u"%2zf"},
    {.name = u"jpeg_chroma_subsampling", .offset = EXPORT_OPTION(jpeg, chroma), .max = 100},
    {.name = u"jpeg_summary", .offset = EXPORT_OPTION(jpeg, show_summary), .max = 1},
    {.name = u"bmp_ask", .offset = EXPORT_OPTION(bmp, ask), .max = 1, .fallback = 1},
    {.name = u"bmp_v5", .offset = EXPORT_OPTION(bmp, bmp_version), .max = 1},
    {.name = u"bmp_save_script", .offset = EXPORT_OPTION(bmp, script), .max = 4},
    {.name = u"png_ask", .offset = EXPORT_OPTION(png, ask), .max = 1, .fallback = 1},
    {.name = u"png_metadata", .offset = EXPORT_OPTION(png, metadata), .max = 3},
    {.name = u"png_save_script", .offset = EXPORT_OPTION(png, script), .max = 4},
    {.name = u"gif_ask", .offset = EXPORT_OPTION(gif, ask), .max = 1, .fallback = 1},
    {.name = u"gif_save_script", .offset = EXPORT_OPTION(gif, script), .max = 4},
    {.name = u"sharpen", .kind = key_kind::choice, .offset = offsetof(export_settings, sharpen), .max = 2,
     .fallback = 1, .control = key_control::popup, .control_id = 117, .label = u"Sharpen:\0None\0Light\0Heavy\0\u0001",
     .row = 11},
    {.name = u"which_folder", .kind = key_kind::choice, .offset = offsetof(export_settings, which_folder), .max = 3,
     .control = key_control::popup, .control_id = 118,
     .label = u"Folder:\0Original\0Custom\0Original Subfolder\0Ask\0\u0001", .shown = export_to_file, .row = 19},
};

// Kept apart from the main table because `write_export_keys` puts the two text keys between the
// tables, which leaves `execute` last on the line.
constexpr setting_key export_tail_keys[] = {
    {.name = u"execute", .offset = offsetof(export_settings, execute), .max = 1},
};

#undef EXPORT_OPTION

// The two schemas set their keyed fields; the folder and first file name are in neither table, so
// they are emptied by hand.
void set_export_defaults(void *settings)
{
    auto *s = static_cast<export_settings *>(settings);
    set_schema_defaults<export_keys>(settings);
    set_schema_defaults<export_tail_keys>(settings);
    s->folder[0] = s->first_file_name[0] = 0;
}

int32_t clamp_export_pixels(int32_t v)
{
    return v < export_min_pixels ? export_min_pixels : v > export_max_pixels ? export_max_pixels : v;
}

// Reads the schema keys first, then the older names and the text keys, and finally forces the
// numbers into range. Returns true when either schema reports a failure, in which case the steps
// below, the limits included, have not run.
bool parse_export_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<export_settings *>(settings);
    if (parse_schema_keys<export_keys>(settings, count, tokens) ||
        parse_schema_keys<export_tail_keys>(settings, count, tokens))
        return true;
    // Older lines name the companion choice the other way round.
    const struct
    {
        const char16_t *key;
        int32_t *field;
    } old_scripts[] = {{u"tiff_script", &s->tiff.script},
                       {u"jpeg_script", &s->jpeg.script},
                       {u"bmp_script", &s->bmp.script},
                       {u"png_script", &s->png.script},
                       {u"gif_script", &s->gif.script}};
    // The old key has the opposite sense: an old value of 0 is stored as 1, and any other value as
    // 0. `get_int_arg` gives false when it has read a value, so a line without the old key keeps
    // what the schema set.
    for (auto &o : old_scripts)
    {
        int value;
        if (!get_int_arg(count, tokens, o.key, &value))
            *o.field = value == 0 ? 1 : 0;
    }
    get_string_arg(count, tokens, u"folder", s->folder, max_path_length);
    get_string_arg(count, tokens, u"first_file_name", s->first_file_name, max_path_length);
    // The image code divides by these sizes, so they must leave here as at least 2 pixels.
    s->length = clamp_export_pixels(s->length);
    s->width = clamp_export_pixels(s->width);
    s->height = clamp_export_pixels(s->height);
    // Written as a negated comparison so that a value that is not a number also lands on the
    // minimum; `dpi < export_min_dpi` would let it through.
    if (!(s->dpi >= export_min_dpi))
        s->dpi = export_min_dpi;
    else if (s->dpi > export_max_dpi)
        s->dpi = export_max_dpi;
    // Negative values and values that are not numbers become 0, which `compute_export_size` takes
    // as "keep the size". Anything above 10000 megapixels is cut to 10000.
    if (!(s->area >= 0) || s->area > export_max_pixels * 1e-6 * export_max_pixels)
        s->area = s->area > 0 ? export_max_pixels * 1e-6 * export_max_pixels : 0;
    return false;
}

// Returns the total length written. Each part starts at `out + n`, where the previous one ended,
// with the remaining room as its limit, so the three calls must stay in this order.
int write_export_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const export_settings *>(settings);
    int n = write_schema_keys<export_keys>(settings, out, size);
    // The texts are enclosed in double-prime characters, since a folder or file name can contain
    // spaces.
    n += format_text(out + n, size - size_t(n), u" folder \u2033%s\u2033 first_file_name \u2033%s\u2033", s->folder,
                     s->first_file_name);
    return n + write_schema_keys<export_tail_keys>(settings, out + n, size - size_t(n));
}

// ---- preparing the image ---------------------------------------------------------------------

// The exported image: each step replaces `current` by a new buffer of its own.
struct export_image
{
    // Starts at the caller's input and later points into `steps`. The input is const and never
    // changed through this pointer: a step that alters pixels works in a buffer from `target()`.
    const pixel_buffer *current;
    // Two buffers are enough, because a step needs just its source and its result. While `current`
    // is in one of them, `next` names the other.
    pixel_buffer steps[2];
    int next = 0;
    explicit export_image(const pixel_buffer *input) : current(input), steps{} {}
    // Frees both buffers, so a step that fails halfway leaves nothing behind. `current` is then no
    // longer valid unless it is still the caller's input.
    ~export_image()
    {
        free_pixel_buffer(&steps[0]);
        free_pixel_buffer(&steps[1]);
    }
    // Empties the spare buffer and hands it out for the next result. `current` stays readable
    // meanwhile, because it is never the buffer that `next` names.
    pixel_buffer *target()
    {
        free_pixel_buffer(&steps[next]);
        return &steps[next];
    }
    void take()
    {
        current = &steps[next];
        next ^= 1;
    }
};

int32_t round_export(double v)
{
    return int32_t(std::lround(v));
}

// The size of a resampled export of w x h; false when it keeps its pixels.
bool compute_export_size(const export_settings &s, int32_t w, int32_t h, int32_t *nw, int32_t *nh)
{
    const int32_t box_w = s.width, box_h = s.height;
    if (s.dimension == 6)
    {
        // An area of 0 asks for no particular size, so the image is left alone.
        if (!(s.area > 0))
            return false;
        // Both sides are scaled by the square root of the area ratio, which keeps the proportions.
        // For 4000 x 3000 and 3 megapixels, f = sqrt(3e6 / 12e6) = 0.5, giving 2000 x 1500. The
        // cast to double comes before the multiplication so that w * h can't overflow 32 bits.
        const double f = std::sqrt(s.area * 1e6 / (double(w) * h));
        *nw = round_export(w * f), *nh = round_export(h * f);
    }
    else
    {
        // True when the width is the side that gets the target length and the height follows;
        // false for the reverse.
        bool width_side;
        switch (s.dimension)
        {
        case 0: width_side = true; break;
        case 1: width_side = false; break;
        case 2: width_side = w < h; break;
        case 3: width_side = w >= h; break;
        // Compares proportions by cross-multiplying in 64 bits. A 3000 x 2000 image in a 1000 x
        // 800 box gives 2000 * 1000 = 2000000 against 3000 * 800 = 2400000, so the width is the
        // tighter side and the result is 1000 x 667.
        default: width_side = !(int64_t(h) * box_w > int64_t(w) * box_h); break;
        }
        const int32_t target_w = s.dimension >= 4 ? box_w : s.length;
        const int32_t target_h = s.dimension >= 4 ? box_h : s.length;
        // The other side is rounded from the same ratio. For a very long, thin image it can round
        // to 0, so both sides are raised to at least 1 pixel below.
        if (width_side)
            *nw = target_w, *nh = round_export(double(h) * target_w / w);
        else
            *nh = target_h, *nw = round_export(double(w) * target_h / h);
    }
    *nw = *nw < 1 ? 1 : *nw;
    *nh = *nh < 1 ? 1 : *nh;
    return true;
}

// The resolution that gives the chosen side its physical size without resampling; 0 keeps it.
double compute_export_resolution(const export_settings &s, int32_t w, int32_t h)
{
    // A megapixel count says nothing about physical size, so there is no resolution to derive.
    if (s.dimension == 6)
        return 0;
    // Picks the side just as `compute_export_size` does; the two switches must agree, or turning
    // Resample off would apply the size to a different side.
    bool width_side;
    switch (s.dimension)
    {
    case 0: width_side = true; break;
    case 1: width_side = false; break;
    case 2: width_side = w < h; break;
    case 3: width_side = w >= h; break;
    default: width_side = !(int64_t(h) * s.width > int64_t(w) * s.height); break;
    }
    // `length / dpi` is the wanted size in inches, so the resolution is the side's pixels divided
    // by it. A width of 3000 with length 1000 at 100 dpi means 10 inches, and 3000 * 100 / 1000 =
    // 300 dpi.
    if (width_side)
        return w * s.dpi / (s.dimension >= 4 ? s.width : s.length);
    return h * s.dpi / (s.dimension >= 4 ? s.height : s.length);
}

bool should_demote(const export_settings &s, int32_t type_code, bool write)
{
    // For a file, 16 bits survive only in types 1 and 4, TIFF and PNG, and only while the 8-bit
    // box is off. This holds without a write too, so the output image has the depth that the file
    // would get.
    if (s.destination == 0)
        return !(type_code == 1 || type_code == 4) || s.demote16;
    // The clipboard gets 8 bits, but only when something is really written; otherwise the box
    // decides, as it does for "Output Image Only".
    if (s.destination == 1 && write)
        return true;
    return s.demote16 != 0;
}

// Runs the steps in a fixed order, each reading `e->current` afresh because the step before may
// have replaced it. Returns true on failure. A step that doesn't apply is skipped without a copy,
// so `e->current` can still be the caller's input at the end.
bool prepare_export_image(const export_settings &s, int32_t type_code, bool write, export_image *e)
{
    // Orientation.
    const pixel_buffer *b = e->current;
    // A square image satisfies neither comparison and is not turned. The turn comes before
    // resizing because the size choices compare width with height.
    if ((s.orientation == 1 && b->height > b->width) || (s.orientation == 2 && b->width > b->height))
    {
        // Landscape turns counterclockwise and Portrait clockwise. A true result is a failure, so
        // the spare buffer is not taken.
        if (s.orientation == 1 ? rotate_pixel_buffer_90_ccw(b, e->target()) : rotate_pixel_buffer_90_cw(b, e->target()))
            return true;
        e->take();
    }
    // Size.
    b = e->current;
    if (s.resize)
    {
        int32_t nw, nh;
        // Filling a box has its own routine, since the fill colour comes into play; the
        // proportional sizes go through `resample_image` below.
        if (s.resample && s.dimension == 5)
        {
            if (size_image_to_fit(b, e->target(), 0, s.pad_color[0], s.pad_color[1], s.pad_color[2], s.width,
                                  s.height, b->resolution))
                return true;
            e->take();
        }
        else if (s.resample && compute_export_size(s, b->width, b->height, &nw, &nh))
        {
            if (resample_image(b, e->target(), nw, nh, s.dpi, 2, -1.0, false))
                return true;
            e->take();
        }
        else if (!s.resample)
        {
            const double resolution = compute_export_resolution(s, b->width, b->height);
            if (resolution > 0)
            {
                // The resolution is a field of the buffer and the current one may be the caller's
                // input, so a copy is made even though no pixel changes.
                if (copy_pixel_buffer(b, e->target()))
                    return true;
                e->take();
                // The cast is sound here because `take()` has just made `current` one of this
                // object's own buffers.
                const_cast<pixel_buffer *>(e->current)->resolution = resolution;
            }
        }
    }
    // Bit depth.
    b = e->current;
    // The reduction comes after resizing, so the resampling still works on the 16-bit values, and
    // before sharpening, which then sees the final depth.
    if ((b->type == pixel_type_gray16 || b->type == pixel_type_rgb48) && should_demote(s, type_code, write))
    {
        pixel_buffer *t = e->target();
        if (b->type == pixel_type_gray16 ? convert_gray16_to_gray8(b, t) : convert_rgb48_to_rgb24(b, t))
            return true;
        // Puts the source's profile on the 8-bit buffer. The profile step below reads it from
        // there to know which colours the pixels stand for.
        if (set_pixel_buffer_profile(t, b->profile, b->profile_size))
            return true;
        e->take();
    }
    // Sharpening.
    b = e->current;
    // Sharpening follows resizing so that it acts on the final pixels. The range test depends on
    // the pixel type constants running without a gap in meaning from `pixel_type_gray8` to
    // `pixel_type_rgb48`; other types pass unsharpened.
    if (s.sharpen && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48)
    {
        // The setting counts from 1 for Light, while the sharpener's mode counts from 0: Light
        // passes 0 and Heavy passes 1.
        if (sharpen_image(b, e->target(), s.sharpen - 1, 0.2, 0.2, 0, 1.0, false))
            return true;
        e->take();
    }
    // Profile: BMP and GIF files always carry the standard one.
    b = e->current;
    // The forced 2 applies to file output alone, and overrides both None and Original. For the
    // clipboard or the output image the setting is used as it stands.
    const int32_t profile = s.destination == 0 && (type_code == 3 || type_code == 5) ? 2 : s.profile;
    if (profile == 1 || b->type < pixel_type_gray8 || b->type > pixel_type_rgb48)
        return false;
    // Nothing to remove and no known source to convert from, so the image is already as wanted.
    if (profile == 0 && !b->profile)
        return false;
    // Colour images get the sRGB profile and gray ones the built-in gray profile, as a profile has
    // to match the number of channels.
    const profile_bytes standard = b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48
                                       ? get_builtin_srgb_profile()
                                       : get_builtin_gray_profile();
    pixel_buffer *t = e->target();
    if (copy_pixel_buffer(b, t))
        return true;
    // Pixels with a profile are converted to the standard one. Pixels without a profile keep their
    // values and, for setting 2, are simply labelled as standard.
    if (b->profile)
        convert_pixel_buffer_profile(t, b->profile, b->profile_size, standard.bytes, standard.size, 0);
    // For None the profile is dropped only after the conversion, so pixels without a profile still
    // hold standard values, which is what programs commonly assume for untagged images.
    if (profile == 0 ? set_pixel_buffer_profile(t, nullptr, 0) : set_pixel_buffer_profile(t, standard.bytes, standard.size))
        return true;
    e->take();
    return false;
}

// ---- process ---------------------------------------------------------------------------------

// Set while the Write File button or the one-shot window's OK runs the export.
bool export_forced_write = false;

// Works out whether to write, prepares the image, writes it, and copies the same image to the
// run's output. 0 means success. A failed write still fills the output, but a failure before that
// point returns early and leaves the output untouched.
uint8_t process_export(transformation_run *run)
{
    auto &s = *static_cast<export_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (!has_pixels(in))
        return 1;
    // A script replay writes only with the "Export during scripts" choice and for an image that
    // has no window. Ordinary previews meet none of the three conditions, so changing settings
    // doesn't create files.
    bool write = export_forced_write || batch_running ||
                 (script_replaying && s.execute && !(run->img && run->img->window));
    if (s.destination == 2)
        write = false;
    // Needed even when nothing is written, because the type decides bit depth and profile of the
    // output image.
    const int32_t type_code = get_export_type_code(run->img, s.file_type, s.default_file_type);
    // Holds pointers into the live settings rather than copies, so it may not outlive this call.
    const export_file_request request = {run->img, s.which_folder, s.folder, s.file_name, s.first_file_name,
                                         s.if_exists, type_code, &s.tiff, &s.jpeg, &s.bmp, &s.png, &s.gif};
    char16_t folder[path_buffer_size] = {};
    // The folder is settled before any pixel work, so a cancelled or failed choice costs no
    // resampling.
    if (write && s.destination == 0)
        if (int r = choose_export_folder(request, folder))
            return uint8_t(r);
    export_image e(in);
    if (prepare_export_image(s, type_code, write, &e))
        return 1;
    int result = 0;
    if (write && s.destination == 1)
        result = copy_image_to_clipboard(frame_window, e.current, true) ? 1 : 0;
    else if (write)
        result = write_export_file(request, folder, e.current);
    // Counts successful batch exports only; a failed one leaves the counter where it was.
    if (write && batch_running && result == 0)
        export_file_counter++;
    // The output gets its own copy, because `e` frees its buffers on return and `current` may even
    // be the input itself.
    if (copy_pixel_buffer(e.current, run->output))
        return 1;
    return uint8_t(result);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps export_steps = {
    .command = u"export",
    .title = u"Export",
    .settings_size = sizeof(export_settings),
    .set_defaults = set_export_defaults,
    .parse_keys = parse_export_keys,
    .process = process_export,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int export_length_id = 109, export_width_id = 110, export_height_id = 111, export_area_id = 112;
constexpr int export_dpi_id = 114, export_options_id = 116, export_folder_button = 120;
constexpr int export_folder_edit = 126, export_name_label = 127, export_name_edit = 128;
constexpr int export_by_label = 129, export_at_label = 130, export_dpi_label = 131;
constexpr int export_fill_swatch = 124, export_macro_id = 125, export_macro_base = 300;
// The resize id must equal the `control_id` of the `resize` key, since the schema creates that box
// and the code here looks it up by this number.
constexpr int export_resize_id = 106, export_resample_id = 107, export_dimension_id = 108, export_units_id = 113;
constexpr int export_resize_label = 132, export_resample_label = 133, export_to_label = 134;
constexpr int export_in_batches_item = 200, export_in_scripts_item = 201;
constexpr UINT_PTR export_size_timer = 250;
// The order is a contract with `read_export_fields`, which reads entries 0 to 2 as length, width
// and height, 3 as megapixels and 4 as resolution.
constexpr int export_size_ids[] = {export_length_id, export_width_id, export_height_id, export_area_id, export_dpi_id};

// Allocated zeroed in `create_export_controls`, kept in `w->own` and freed on WM_DESTROY.
struct export_window_state
{
    uint8_t timer_pending; // typed sizes not read yet
    uint8_t swallow;       // the window's own writes into the fields
};

// Declared ahead because it compares with `export_one_shot_window`, a table that is built from
// functions that themselves call this one.
bool is_export_one_shot(const transformation_window *w);

export_settings &export_settings_of(transformation_window *w)
{
    return *static_cast<export_settings *>(w->run.settings);
}

// Null until the controls are created and again after WM_DESTROY, so callers that can run at those
// times have to test it.
export_window_state *export_state_of(transformation_window *w)
{
    return static_cast<export_window_state *>(w->own);
}

HWND export_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// A size in the window's units: pixels as they are, else through the resolution.
void format_export_size(const export_settings &s, int32_t pixels, char16_t *out, size_t size)
{
    // Keeps the divisions below away from zero. At 100 dpi, 1000 pixels show as 10 inches, 25.4 cm
    // or 254 mm.
    const double dpi = s.dpi > 0 ? s.dpi : 1;
    switch (s.units)
    {
    case 1: format_text_c(out, size, u"%3zf", pixels / dpi); break;
    case 2: format_text_c(out, size, u"%3zf", pixels / dpi * 2.54); break;
    case 3: format_text_c(out, size, u"%2zf", pixels / dpi * 25.4); break;
    default: format_text_c(out, size, u"%d", pixels); break;
    }
}

// Writes a field only when its text differs. Setting the text of an edit control moves the caret
// to the start, which would disturb someone typing there.
void set_export_field(transformation_window *w, int id, const char16_t *text)
{
    char16_t old[64] = {};
    GetWindowTextW(export_item(w, id), old, 64);
    if (is_same_string(old, text))
        return;
    // SetWindowTextW makes the edit control send EN_CHANGE before it returns. The flag marks that
    // notification as the window's own; without it each refresh would start the typing delay and
    // lead to another preview.
    if (export_state_of(w))
        export_state_of(w)->swallow = 1;
    SetWindowTextW(export_item(w, id), text);
    if (export_state_of(w))
        export_state_of(w)->swallow = 0;
}

// Fills the fields from the settings, never the reverse. Sizes are converted with the current
// units and resolution, so both must be up to date before the call.
void show_export_fields(transformation_window *w)
{
    const export_settings &s = export_settings_of(w);
    char16_t text[64];
    const struct
    {
        int id;
        int32_t pixels;
    } sizes[] = {{export_length_id, s.length}, {export_width_id, s.width}, {export_height_id, s.height}};
    for (const auto &f : sizes)
    {
        format_export_size(s, f.pixels, text, 64);
        set_export_field(w, f.id, text);
    }
    format_text_c(text, 64, u"%4f", s.area);
    set_export_field(w, export_area_id, text);
    format_text_c(text, 64, u"%3zf", s.dpi);
    set_export_field(w, export_dpi_id, text);
    // The prompt is display text in a read-only field. `s.folder` stays empty and the field is not
    // read back, so the prompt can't end up as a path.
    SetWindowTextW(export_item(w, export_folder_edit), s.folder[0] ? s.folder : u"Click Folder Button to Select");
    SetWindowTextW(export_item(w, export_name_label), s.file_name == 3 ? u"Template:" : u"First Filename:");
    set_export_field(w, export_name_edit, s.first_file_name);
}

// Reads the typed sizes (pixels through the resolution in force before this read), the
// megapixels and the resolution, each within its limits, and shows them again.  True after a
// message about a field that is not a number.
bool read_export_fields(transformation_window *w)
{
    export_settings &s = export_settings_of(w);
    // A Windows timer keeps firing until it is killed. Stopping it first means that a bad number
    // is reported once, not again after every delay.
    if (export_window_state *state = export_state_of(w))
    {
        state->timer_pending = 0;
        KillTimer(w->window, export_size_timer);
    }
    // The five fields are evaluated before a setting is touched, so an illegal number in the last
    // one leaves the settings as they were. Hidden fields are read too.
    double values[5];
    for (int i = 0; i < 5; i++)
    {
        char16_t text[64] = {};
        GetWindowTextW(export_item(w, export_size_ids[i]), text, 64);
        if (eval_expression(text, &values[i]))
        {
            report_error_c(u"Illegal number: %s", text);
            return true;
        }
    }
    // Pixels per inch, centimetre and millimetre, from the resolution before this read. With 10
    // inches typed and the resolution changed from 100 to 200, the size becomes 10 * 100 = 1000
    // pixels, and the field then shows 1000 / 200 = 5 inches.
    const double dpi = s.dpi, per_unit[] = {1, dpi, dpi / 2.54, dpi / 25.4};
    int32_t *sizes[] = {&s.length, &s.width, &s.height};
    for (int i = 0; i < 3; i++)
    {
        // Rounding and the upper limit are applied in double, because a huge typed value would not
        // fit the int32_t it is cast to.
        const double pixels = std::round(values[i] * per_unit[clamp_int(s.units, 0, 3)]);
        *sizes[i] = pixels <= 0 ? export_min_pixels : pixels > export_max_pixels ? export_max_pixels : int32_t(pixels);
    }
    s.area = values[3] > 0 ? std::min(values[3], export_max_pixels * 1e-6 * export_max_pixels) : 0;
    s.dpi = values[4] <= export_min_dpi ? export_min_dpi : values[4] > export_max_dpi ? export_max_dpi : values[4];
    // Shows the limited and rounded values, so the fields agree with what the export will use.
    show_export_fields(w);
    return false;
}

// Creates the child hidden at 0, 0, as the style lacks WS_VISIBLE. `place_export_fields` gives it
// its position and shows it when it applies.
HWND add_export_child(transformation_window *w, const char16_t *cls, const char16_t *text, DWORD style, DWORD ex_style,
                      int width, int id)
{
    HWND c = CreateWindowExW(ex_style, cls, text, WS_CHILD | style, 0, 0, width, w->font.line_height + w->font.spacing,
                             w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)w->font.font, 0);
    return c;
}

// Rectangle of a control in the window's client coordinates, which SetWindowPos needs for a child.
// The two corners are mapped as two points, hence the count of 2.
RECT export_client_rect(transformation_window *w, int id)
{
    RECT r{};
    GetWindowRect(export_item(w, id), &r);
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Places the controls that stand beside the schema's rows: the sizes and resolution right of
// the units (or the dimension for megapixels), the folder beside "Folder:", the name beside
// "Filename:", each shown only where it applies.
void place_export_fields(transformation_window *w)
{
    const export_settings &s = export_settings_of(w);
    const int sp = w->font.spacing;
    // Moves a control, shows or hides it, and returns the x where a neighbour to its right may
    // start. The width is measured from the window itself, so a control has to have its final size
    // before it is placed.
    auto put = [w, sp](int id, bool on, int x, int y)
    {
        HWND c = export_item(w, id);
        SetWindowPos(c, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(c, on ? SW_SHOW : SW_HIDE);
        RECT r{};
        GetWindowRect(c, &r);
        return x + (r.right - r.left) + (on ? sp : 0);
    };
    const bool resize = s.resize != 0, to_file = s.destination == 0;
    // The row stands where the schema put the Resize box, its labels left of the boxes.
    const RECT anchor = export_client_rect(w, export_resize_id);
    const int y = anchor.top;
    // Texts stand level with the text of the lists beside them.
    const int text_y = y + (int(anchor.bottom - anchor.top) - w->font.text_height) / 2;
    // The label keeps the left edge it got in `create_export_size_row`, which makes it the fixed
    // start of the row; the rest is laid out from its right edge.
    int x = put(export_resize_label, true, export_client_rect(w, export_resize_label).left, text_y);
    // At most one of `one`, `box` and `mega` is true, so only one kind of size field shows. All
    // are false while Resize is off, leaving just the label and its box.
    const bool one = resize && s.dimension <= 3, box = resize && (s.dimension == 4 || s.dimension == 5);
    const bool mega = resize && s.dimension == 6, at = resize && s.resample;
    const struct
    {
        int id;
        bool shown, text = false;
    } row[] = {{export_resize_id, true},
               {export_resample_label, resize, true},
               {export_resample_id, resize},
               {export_to_label, resize, true},
               {export_length_id, one},
               {export_width_id, box},
               {export_by_label, box, true},
               {export_height_id, box},
               {export_area_id, mega},
               {export_units_id, resize && s.dimension != 6},
               {export_dimension_id, resize},
               {export_at_label, at, true},
               {export_dpi_id, at},
               {export_dpi_label, at, true},
               {export_fill_swatch, resize && s.dimension == 5}};
    for (const auto &c : row)
    {
        const int at_x = put(c.id, c.shown, x, c.text ? text_y : y);
        // A hidden control is still moved but doesn't advance x, so the next visible one closes
        // the gap.
        x = c.shown ? at_x : x;
    }
    const RECT folder = export_client_rect(w, 118);
    const bool folder_shown = to_file && s.which_folder != 0;
    // The inner call places the folder field and its result is the button's x, so the button
    // always follows the field.
    put(export_folder_button, folder_shown, put(export_folder_edit, folder_shown, folder.right + sp, folder.top),
        folder.top);
    const RECT type = export_client_rect(w, 101);
    put(export_options_id, to_file, type.right + sp, type.top);
    const RECT name = export_client_rect(w, 103);
    const bool named = to_file && (s.file_name == 2 || s.file_name == 3);
    // The name field takes the width the window grows by, short of Macro... for the template.
    const int name_left = put(export_name_label, named, name.right + sp, name.top);
    RECT client{}, macro{};
    GetClientRect(w->window, &client);
    GetWindowRect(export_item(w, export_macro_id), &macro);
    const bool macro_shown = named && s.file_name == 3;
    const int least = 30 * get_text_width(u"X", w->window, &w->font);
    // Space from the field's left edge to the window's right margin, less the Macro... button and
    // its gap when that is shown.
    const int room = int(client.right) - sp - name_left - (macro_shown ? int(macro.right - macro.left) + sp : 0);
    // The field never gets narrower than 30 times the width of an X. It is resized before `put`
    // places it, since `put` measures the width to find where Macro... goes.
    SetWindowPos(export_item(w, export_name_edit), nullptr, 0, 0, std::max(least, room),
                 w->font.line_height + w->font.spacing, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int after_name = put(export_name_edit, named, name_left, name.top);
    put(export_macro_id, macro_shown, after_name, name.top);
}

// The size row's own controls at their settings; sizes in pixels always resample, so the
// Resample box is greyed then.
void show_export_size_row(transformation_window *w)
{
    const export_settings &s = export_settings_of(w);
    SendMessageW(export_item(w, export_resample_id), BM_SETCHECK, s.resample ? BST_CHECKED : BST_UNCHECKED, 0);
    // Greying matches the rule in `export_message`, which sets `resample` to 1 whenever the units
    // are pixels.
    EnableWindow(export_item(w, export_resample_id), s.units != 0);
    set_popup_list_selection(export_item(w, export_units_id), s.units);
    set_popup_list_selection(export_item(w, export_dimension_id), s.dimension);
}

// The size row's controls besides the Resize box, which holds the row's line in the schema's
// rows and is made as tall as the row's lists and fields.
void create_export_size_row(transformation_window *w)
{
    const export_settings &s = export_settings_of(w);
    const int sp = w->font.spacing;
    auto label = [w, sp](const char16_t *text, int id)
    { add_export_child(w, u"static", text, SS_NOPREFIX, 0, get_text_width(text, w->window, &w->font) + sp, id); };
    label(u"Resize ", export_resize_label);
    label(u"Resample ", export_resample_label);
    label(u"To:", export_to_label);
    HWND resize = export_item(w, export_resize_id);
    const RECT box = export_client_rect(w, export_resize_id);
    // The schema placed the box at the row's start. The label takes that spot over, and
    // `place_export_fields` later puts the box to its right; this has to happen before the first
    // placement.
    SetWindowPos(export_item(w, export_resize_label), nullptr, box.left, box.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int row_height = std::max(w->font.button_size, w->font.line_height + sp);
    // The boxes are as wide as their marks: their texts stand beside them.
    SetWindowPos(resize, nullptr, 0, 0, w->font.button_size, row_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND resample = CreateWindowExW(0, u"button", u"", WS_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0,
                                    w->font.button_size, row_height, w->window,
                                    (HMENU)(intptr_t)export_resample_id, nullptr, nullptr);
    SendMessageW(resample, WM_SETFONT, (WPARAM)w->font.font, 0);
    // The list positions are the stored values of `units` and `dimension`, so their order must
    // match the numbers tested in the export code.
    create_popup_list(0, 0, w->window, s.units, u"\0pixels\0in\0cm\0mm\0\u0001", export_units_id);
    create_popup_list(0, 0, w->window, s.dimension,
                      u"\0wide\0tall\0short side\0long side\0fit in bounding box\0fill bounding box\0megapixels\0\u0001",
                      export_dimension_id);
}

// A change made in the size row's own controls; true when a setting changed.
bool take_export_size_row(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    export_settings &s = export_settings_of(w);
    if (message == WM_COMMAND && LOWORD(wparam) == export_resample_id && HIWORD(wparam) == BN_CLICKED)
    {
        // The box toggles itself (BS_AUTOCHECKBOX), so its new state is read back rather than
        // computed.
        s.resample = SendMessageW(export_item(w, export_resample_id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        return true;
    }
    if (message != popup_list_changed_message ||
        (wparam != WPARAM(export_units_id) && wparam != WPARAM(export_dimension_id)))
        return false;
    int32_t &field = wparam == WPARAM(export_units_id) ? s.units : s.dimension;
    // Choosing the entry already in force is no change and causes no refresh.
    if (field == int32_t(lparam))
        return false;
    field = int32_t(lparam);
    return true;
}

// Creates the controls, fills and places them, and returns the height used. `width` is raised when
// the hand-made rows need more than the schema's. The schema controls must come first: the size
// row is built around the Resize box, and the other fields are placed beside schema rows.
int create_export_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y, s = w->font.spacing;
    // Zeroed memory means no read pending and nothing swallowed. An existing state is kept.
    if (!w->own)
        w->own = std::calloc(1, sizeof(export_window_state));
    // The one-shot window writes on OK: no Write File button, no Apply.
    const bool one_shot = is_export_one_shot(w);
    if (one_shot && w->apply)
        ShowWindow(w->apply, SW_HIDE);
    const int button_width = get_text_width(u"Write File", w->window, &w->font) + 2 * s;
    // On the button row's line, after its last button.
    const int write_x = get_button_row_end(w);
    HWND write = CreateWindowExW(0, u"button", u"Write File", WS_CHILD | (one_shot ? 0 : WS_VISIBLE) | BS_PUSHBUTTON,
                                 write_x, s, button_width, w->font.button_size, w->window,
                                 (HMENU)(intptr_t)export_write_id, nullptr, nullptr);
    SendMessageW(write, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += create_schema_controls<export_keys>(w, x, y, width);
    create_export_size_row(w);
    const int X = get_text_width(u"X", w->window, &w->font);
    const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
    for (int id : export_size_ids)
        add_export_child(w, u"edit", u"", edit, WS_EX_CLIENTEDGE, 8 * X, id);
    add_export_child(w, u"static", u"x", SS_NOPREFIX, 0, get_text_width(u"x", w->window, &w->font) + s,
                     export_by_label);
    add_export_child(w, u"static", u"@", SS_NOPREFIX, 0, get_text_width(u"@", w->window, &w->font) + s,
                     export_at_label);
    add_export_child(w, u"static", u"dpi", SS_NOPREFIX, 0, get_text_width(u"dpi", w->window, &w->font) + s,
                     export_dpi_label);
    add_export_child(w, u"edit", u"", ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 40 * X, export_folder_edit);
    const char16_t *const folder_name[] = {u"Folder.bmp"};
    const char16_t *const folder_tip[] = {u"Set Folder"};
    create_image_bar(0, 0, image_bar_plain, w->font.button_size, 1, 1, folder_name, folder_tip, w->window,
                     export_folder_button);
    add_export_child(w, u"button", u"File Export Options...", BS_PUSHBUTTON, 0,
                     get_text_width(u"File Export Options...", w->window, &w->font) + 2 * s, export_options_id);
    add_export_child(w, u"static", u"First Filename:", SS_NOPREFIX, 0,
                     get_text_width(u"First Filename:", w->window, &w->font) + s, export_name_label);
    add_export_child(w, u"edit", u"", edit, WS_EX_CLIENTEDGE, 30 * X, export_name_edit);
    add_export_child(w, u"button", u"Macro...", BS_PUSHBUTTON, 0,
                     get_text_width(u"Macro...", w->window, &w->font) + 2 * s, export_macro_id);
    const export_settings &set = export_settings_of(w);
    HWND fill = create_color_swatch(0, 0, w->window, u"Fill Color:", u"Fill Color", set.pad_color[0],
                                    set.pad_color[1], set.pad_color[2], export_fill_swatch, 1, 0);
    ShowWindow(fill, SW_HIDE);
    RECT fill_rect{};
    GetWindowRect(fill, &fill_rect);
    // Closing up moves the rows, so it has to come before `place_export_fields`, which takes its
    // positions from them. The returned change goes into the height.
    y += close_up_schema_rows<export_keys>(w);
    show_export_size_row(w);
    show_export_fields(w);
    place_export_fields(w);
    // Wide enough for the longest row beside the schema's: the folder and its button.
    const RECT folder = export_client_rect(w, 118);
    // The name and its field, with Macro... beside them for the template.
    const RECT name = export_client_rect(w, 103);
    auto width_of = [w](int id)
    {
        const RECT r = export_client_rect(w, id);
        return int(r.right - r.left);
    };
    const int name_row =
        name.right + s + width_of(export_name_label) + s + width_of(export_name_edit) + s + width_of(export_macro_id);
    // The size row at its widest: a box of two fields with its fill colour.
    int size_row = x;
    // Measures the two-field box layout whatever is shown now, so that the window is wide enough
    // when the choice changes later.
    for (int id : {export_resize_label, export_resize_id, export_resample_label, export_resample_id, export_to_label,
                   export_width_id, export_by_label, export_height_id, export_units_id, export_dimension_id,
                   export_at_label, export_dpi_id, export_dpi_label})
        size_row += width_of(id) + s;
    size_row += int(fill_rect.right - fill_rect.left);
    // These are right edges in client coordinates, whereas `*width` is counted from x; that is why
    // x is taken off below.
    const int beside =
        std::max<int>({folder.right + s + 40 * X + s + w->font.button_size + 2, size_row, name_row});
    *width = std::max({*width, write_x + button_width - x, beside - x});
    return y - top;
}

// Engraved lines below "Save to:" and below "Save 16-bit images as 8-bit" (or the row it leaves
// when it is hidden).
void paint_export_grooves(transformation_window *w, HDC dc)
{
    const int sp = w->font.spacing;
    const RECT save_to = export_client_rect(w, 100);
    // Control 123 is the 16-bit box and 122 the profile list above it.
    const RECT demote = export_client_rect(w, IsWindowVisible(export_item(w, 123)) ? 123 : 122);
    const int ys[2] = {int(save_to.bottom) + sp / 2, int(demote.bottom) + sp / 2};
    paint_grooves(w, dc, ys, 2);
}

// Brings the window in line with the settings. Order matters: the schema's rows are shown or
// hidden, then closed up, and only then are the fields beside them filled and placed, since their
// positions come from those rows.
void refresh_export_controls(transformation_window *w)
{
    const auto &s = *static_cast<const export_settings *>(w->run.settings);
    HWND write = GetDlgItem(w->window, export_write_id);
    SetWindowTextW(write, s.destination == 1 ? u"Copy File" : u"Write File");
    // Hidden where it has no job: with "Output Image Only", and in the one-shot window, where OK
    // does the writing.
    ShowWindow(write, s.destination == 2 || is_export_one_shot(w) ? SW_HIDE : SW_SHOW);
    set_color_swatch_rgb_ex(export_item(w, export_fill_swatch), s.pad_color[0], s.pad_color[1], s.pad_color[2],
                            false);
    show_schema_controls<export_keys>(w);
    close_up_schema_rows<export_keys>(w);
    show_export_size_row(w);
    show_export_fields(w);
    place_export_fields(w);
    InvalidateRect(w->window, nullptr, TRUE); // the grooves follow the rows
}

bool export_folder_exists(const char16_t *folder)
{
    // The overload with an error code doesn't throw for a missing or unreadable folder; it simply
    // gives false.
    std::error_code e;
    return std::filesystem::is_directory(utf16_to_utf8(folder), e);
}

// The Folder button: an existing folder, or for "Original Subfolder" a folder inside the
// source file's own, stored as the part after it.
void choose_export_folder_button(transformation_window *w)
{
    export_settings &s = export_settings_of(w);
    char16_t start[path_buffer_size] = {}, chosen[path_buffer_size] = {};
    if (s.which_folder == 2)
    {
        char16_t source[path_buffer_size];
        image_file_type type{};
        // A subfolder is relative to the source file, so an image without one can't have it. This
        // and the other failures in this branch also clear the stored folder.
        if (!w->run.img || !get_source_file_path(w->run.img, source, &type))
        {
            report_error(u"No original file");
            s.folder[0] = 0;
            return;
        }
        copy_text(source, start, max_path_length);
        remove_file_name(start);
        if (select_folder_dialog(u"Select Export Subfolder", start, chosen) || !chosen[0])
        {
            s.folder[0] = 0;
            return;
        }
        const size_t n = std::char_traits<char16_t>::length(start);
        // Inside the folder means at a separator after it: /pics2 is not inside /pics.
        if (std::char_traits<char16_t>::compare(chosen, start, n) != 0 || (chosen[n] != u'/' && chosen[n] != 0))
        {
            report_error(u"Selected folder is not a subfolder of original folder");
            s.folder[0] = 0;
            return;
        }
        // Stores the part after the source folder without the separator. With /pics as the source
        // folder and /pics/web chosen, n is 5 and "web" is stored.
        copy_text(chosen + n + (chosen[n] == u'/' ? 1 : 0), s.folder, max_path_length);
        return;
    }
    // A stored folder that has since disappeared is dropped, so the dialog doesn't start there and
    // a cancel doesn't bring it back.
    if (s.folder[0] && !export_folder_exists(s.folder))
        s.folder[0] = 0;
    // The dialog starts in the stored folder, else in the batch export folder if that exists, else
    // in the default folder.
    if (s.folder[0])
        copy_text(s.folder, start, max_path_length);
    else if (batch_export_folder[0] && export_folder_exists(batch_export_folder))
        copy_text(batch_export_folder, start, max_path_length);
    else
        get_default_folder(start, path_buffer_size, false);
    // On cancel the stored folder is copied into `chosen`, so that the common last line puts the
    // same value back.
    if (select_folder_dialog(u"Select Export Folder", start, chosen) || !chosen[0])
        copy_text(s.folder, chosen, max_path_length);
    copy_text(chosen, s.folder, max_path_length);
}

// Writes the file (or the clipboard) now, whatever the run; 2 when a dialog was cancelled.
uint8_t write_export_now(transformation_window *w)
{
    // The flag is what makes `process_export` write outside batches and scripts. It must be
    // cleared right after the call, or later previews would write files too.
    export_forced_write = true;
    const uint8_t result = process_export(&w->run);
    export_forced_write = false;
    if (w->run.img)
    {
        // A cancelled dialog, result 2, marks the image as failed as well; only result 1 brings up
        // a message. The notification follows because `process_export` has also replaced the
        // output image.
        w->run.img->failed = result != 0;
        notify_image_changed(w->run.img, false);
    }
    if (result == 1)
        report_error(u"Error exporting file");
    return result;
}

// When files are written: in batch runs only, or also while a script is replayed.
void extend_export_settings_menu(transformation_window *w, HMENU menu)
{
    // The two entries exclude each other: `execute` 0 checks the first and 1 the second.
    const int32_t execute = export_settings_of(w).execute;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (execute == 0 ? MF_CHECKED : 0u), export_in_batches_item,
                u"Export during batch processing");
    AppendMenuW(menu, MF_STRING | (execute == 1 ? MF_CHECKED : 0u), export_in_scripts_item, u"Export during scripts");
}

// Handles the window's own controls first and passes the remainder to the size row and the schema.
// It returns true where a setting may have changed and false for actions that are complete in
// themselves, such as writing the file.
bool export_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    export_settings &s = export_settings_of(w);
    // A zero high word and a zero `lparam` identify a menu command; a notification from a control
    // carries its window handle in `lparam`.
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0 &&
        (LOWORD(wparam) == export_in_batches_item || LOWORD(wparam) == export_in_scripts_item))
    {
        s.execute = LOWORD(wparam) == export_in_scripts_item ? 1 : 0;
        // A change of when to write doesn't alter the image, so false is returned and the settings
        // are recorded here instead.
        serialize_transformation(w);
        return false;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == export_write_id)
    {
        // Sizes typed just before the click may still be waiting for the timer. They are read now
        // so that the file gets them, and an illegal number stops the write.
        if (export_state_of(w) && export_state_of(w)->timer_pending && read_export_fields(w))
            return false;
        GetWindowTextW(export_item(w, export_name_edit), s.first_file_name, 261);
        write_export_now(w);
        return false;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == export_macro_id)
    {
        // The macro goes into the edit field, so the setting is read back from it afterwards.
        if (insert_chosen_macro(w->window, export_item(w, export_name_edit), export_macro_base))
            GetWindowTextW(export_item(w, export_name_edit), s.first_file_name, 261);
        return false;
    }
    if (message == color_changed_message && int(wparam) == export_fill_swatch)
    {
        // The colour is packed with red in the lowest byte: 0xFF8040 gives red 64, green 128 and
        // blue 255.
        s.pad_color[0] = int32_t(lparam & 255), s.pad_color[1] = int32_t(lparam >> 8 & 255),
        s.pad_color[2] = int32_t(lparam >> 16 & 255);
        return true;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == export_options_id)
    {
        // Opens the dialog at the chosen type's options, counted from 0: JPEG, type 2, gives 1.
        // Original has no options of its own and starts at the first.
        const int first = s.file_type >= 1 && s.file_type <= 5 ? s.file_type - 1 : 0;
        return !edit_save_options(&s.tiff, &s.jpeg, &s.bmp, &s.png, &s.gif, true, first);
    }
    // The name is taken when the field loses the focus rather than at each keystroke, so a
    // half-typed name causes no update.
    if (message == WM_COMMAND && LOWORD(wparam) == export_name_edit && HIWORD(wparam) == EN_KILLFOCUS)
    {
        GetWindowTextW(export_item(w, export_name_edit), s.first_file_name, 261);
        return true;
    }
    if (message == image_bar_click_message && int(wparam) == export_folder_button)
    {
        choose_export_folder_button(w);
        show_export_fields(w);
        return true;
    }
    // The schema is asked only when the size row has not already taken the message.
    const bool changed =
        take_export_size_row(w, message, wparam, lparam) || take_schema_message<export_keys>(w, message, wparam, lparam);
    // Sizes in pixels are pixels: the image is always resampled to them.
    if (changed && s.units == 0)
        s.resample = 1;
    if (changed)
        refresh_export_controls(w);
    return changed;
}

// Typing in a size field starts the delay after which the fields are read and previewed.
bool export_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    export_window_state *state = export_state_of(w);
    // Messages can arrive before the controls exist and after WM_DESTROY has freed the state; they
    // are left to the caller.
    if (!state)
        return false;
    *result = 0;
    // A move in the tree finishes open windows with the program's own OK: the one-shot window
    // closes then without writing.
    if (message == WM_COMMAND && LOWORD(wparam) == button_ok && HIWORD(wparam) == 0 &&
        lparam == program_ok_request && is_export_one_shot(w))
    {
        // Posted rather than sent, so the window closes after this message has been dealt with.
        PostMessageW(w->window, WM_COMMAND, button_cancel, 1);
        return true;
    }
    switch (message)
    {
    // The name field takes up the width of the window, so a resize needs a new layout. False lets
    // the normal handling go on.
    case WM_SIZE: place_export_fields(w); return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        paint_export_grooves(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_TIMER:
        if (wparam != export_size_timer)
            return false;
        // Reading also stops the timer, so one pause in typing gives one preview. After an illegal
        // number there is no preview and the old settings stay.
        if (!read_export_fields(w))
            preview_transformation(w);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) != EN_CHANGE || std::find(std::begin(export_size_ids), std::end(export_size_ids), id) ==
                                               std::end(export_size_ids))
            return false;
        // Changes made by `set_export_field` itself are not typing and must not start the delay.
        if (!state->swallow)
        {
            state->timer_pending = 1;
            // Setting a timer with the same id restarts it, so the delay counts from the last
            // keystroke. It is kept at 1 millisecond or more.
            SetTimer(w->window, export_size_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    }
    case WM_DESTROY:
        KillTimer(w->window, export_size_timer);
        close_color_swatch_picker(export_item(w, export_fill_swatch));
        if (is_export_one_shot(w))
            one_shot_output_open = false;
        // `state` is `w->own`, so the pointer is cleared along with it; messages that still follow
        // are then turned away at the top of this function.
        std::free(state);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

void make_export_window_ordinary(transformation_window *w);

// Sizes typed within the delay and the name are read first; a bad size stops OK and Apply.  The
// one-shot window writes on OK and closes when that succeeded; with "Output Image Only" it turns
// into an ordinary window whose image stays.
bool export_before_confirm(transformation_window *w)
{
    export_settings &s = export_settings_of(w);
    // The name has no timer: it is normally read when its field loses the focus, which need not
    // have happened when Enter confirms the window.
    GetWindowTextW(export_item(w, export_name_edit), s.first_file_name, 261);
    export_window_state *state = export_state_of(w);
    if (state && state->timer_pending && read_export_fields(w))
        return true;
    // False lets OK or Apply carry on as usual; true stops it.
    if (!is_export_one_shot(w))
        return false;
    if (s.destination == 2)
    {
        make_export_window_ordinary(w);
        return false;
    }
    // Recorded before saving, so that the settings file kept as "Previous" is based on the
    // settings now in the window.
    serialize_transformation(w);
    if (w->run.img)
        save_settings_file(w->run.img->command_line, u"Previous", u"Export", u".export", nullptr);
    // A single export is not part of a batch, so numbering left over from an earlier run is reset.
    export_file_counter = 0;
    // After success the window is closed by Cancel, not OK, which fits an export whose result is
    // the file. After a failure or a cancelled dialog it stays open for another try.
    if (write_export_now(w) == 0)
        PostMessageW(w->window, WM_COMMAND, button_cancel, 1);
    return true;
}

const transformation_window_steps export_window = {
    .steps = &export_steps,
    .class_name = u"export",
    .help_topic = 970,
    .same_size = 0,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_export_keys,
    .create_controls = create_export_controls,
    .refresh_controls = refresh_export_controls,
    .extend_settings_menu = extend_export_settings_menu,
    .control_message = export_message,
    .window_message = export_window_message,
    .before_confirm = export_before_confirm,
};

// File > Export...: the short button row and its own help topic.
const transformation_window_steps export_one_shot_window = []
{
    // Starts as a copy of the ordinary window's steps and changes only the differences below. Both
    // windows therefore share the same callbacks, which is what lets an open window switch from
    // one table to the other.
    transformation_window_steps steps = export_window;
    steps.help_topic = 230;
    steps.has_auto_preview = 0;
    steps.has_display_mode = 0;
    steps.before_and_after = 0;
    return steps;
}();

bool is_export_one_shot(const transformation_window *w)
{
    // The kind of window is told by the address of its table, not by a flag, so a copy of the
    // table would not be recognised.
    return w && w->window_steps == &export_one_shot_window;
}

void make_export_window_ordinary(transformation_window *w)
{
    // Swapping the table is enough: from here on `is_export_one_shot` gives false. The open flag
    // is cleared now, because WM_DESTROY clears it only for a one-shot window.
    w->window_steps = &export_window;
    one_shot_output_open = false;
}

} // namespace

uint8_t export_from_file_menu(image *img)
{
    if (!img)
        return 1;
    // Set before the window opens, so the flag already holds while it is being created. It is
    // cleared when opening fails, when the window is destroyed, or when it becomes an ordinary
    // one.
    one_shot_output_open = true;
    const uint8_t failed = open_transformation_window(&export_one_shot_window, img, 0, nullptr);
    if (failed)
        one_shot_output_open = false;
    return failed;
}

// The descriptor is tied to the ordinary window; the one-shot window is opened through
// `export_from_file_menu` instead.
TRANSFORMATION_DESCRIPTOR(export) = describe<export_window>(menu_export);
