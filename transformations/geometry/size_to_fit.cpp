// Size to Fit: an image of a given target size made from a box of its input, scaled to fit with
// a border, scaled to fill, tiled, stretched, scaled to fit without a border, or cut to the
// target.  The target is typed (pixels, mm, cm, in) or taken from a reference image.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/tile.h"
#include "transformations/settings_schema.h"
#include "transformations/size_limits.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct size_to_fit_settings
{
    // Present so that the struct begins with the amount block; sizes, box and colour do not depend
    // on it.
    amount_settings amount; // unused: Size to Fit has no amount
    // One of the fit_ values from fit_scale_to_fit to fit_crop_to_fill. The schema lets other
    // integers through, and compute_size_to_fit then copies the input unchanged.
    int32_t method;
    int32_t r, g, b; // the border colour
    // Kept in pixels whatever the units say. The window converts to and from mm, cm or inches only
    // for its fields, so changing the units leaves the result alone.
    int32_t nx, ny;  // the target in pixels
    int32_t units;   // of the size fields: 0 pixels, 1 mm, 2 cm, 3 in
    // Serves twice: it converts typed lengths to pixels, and it becomes the resolution of the
    // target when no reference image supplies one.
    double dpi;
    double cx0, cy0, cx1, cy1; // the crop box: fractions of (width - 1) and (height - 1)
    // Only the value 1 turns the swap on; orient_target and the check box both compare with 1.
    int32_t autorotate;
    // The input the defaults are read against.
    int32_t width, height;
    double resolution;
};

size_to_fit_settings *fit_settings_of(void *settings)
{
    return static_cast<size_to_fit_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr double fit_unbounded = 1e300;

// The ranges are wide open because values are checked where they are used: get_fit_box clamps the
// fractions, and compute_size_to_fit tests the method and the target. The keys nx, ny and dpi
// carry no_default since their defaults come from the input, in set_size_to_fit_defaults. A
// fallback of 1 for cx1 and cy1, against none for cx0 and cy0, makes the default box the whole
// picture.
constexpr setting_key size_to_fit_keys[] = {
    {.name = u"method", .offset = offsetof(size_to_fit_settings, method), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"nx", .offset = offsetof(size_to_fit_settings, nx), .min = INT32_MIN, .max = INT32_MAX,
     .no_default = 1},
    {.name = u"ny", .offset = offsetof(size_to_fit_settings, ny), .min = INT32_MIN, .max = INT32_MAX,
     .no_default = 1},
    {.name = u"units", .offset = offsetof(size_to_fit_settings, units), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(size_to_fit_settings, dpi), .min = -fit_unbounded,
     .max = fit_unbounded, .no_default = 1},
    {.name = u"autorotate", .offset = offsetof(size_to_fit_settings, autorotate), .min = INT32_MIN,
     .max = INT32_MAX, .fallback = 1},
    {.name = u"border_color", .kind = key_kind::color, .offset = offsetof(size_to_fit_settings, r), .min = 0,
     .max = 0xffffff, .fallback = 0xffffff},
    {.name = u"cx0", .kind = key_kind::real, .offset = offsetof(size_to_fit_settings, cx0), .min = -fit_unbounded,
     .max = fit_unbounded},
    {.name = u"cy0", .kind = key_kind::real, .offset = offsetof(size_to_fit_settings, cy0), .min = -fit_unbounded,
     .max = fit_unbounded},
    {.name = u"cx1", .kind = key_kind::real, .offset = offsetof(size_to_fit_settings, cx1), .min = -fit_unbounded,
     .max = fit_unbounded, .fallback = 1},
    {.name = u"cy1", .kind = key_kind::real, .offset = offsetof(size_to_fit_settings, cy1), .min = -fit_unbounded,
     .max = fit_unbounded, .fallback = 1},
};

// Must run before set_size_to_fit_defaults, which copies these three values into the target. A
// null input leaves zeros, and refit_crop_box does nothing for a picture less than two pixels wide
// or high.
void bind_size_to_fit_input(void *settings, const pixel_buffer *input)
{
    size_to_fit_settings *s = fit_settings_of(settings);
    s->width = input ? input->width : 0;
    s->height = input ? input->height : 0;
    s->resolution = input ? input->resolution : 0;
}

void set_size_to_fit_defaults(void *settings)
{
    size_to_fit_settings *s = fit_settings_of(settings);
    // The schema goes first; the three defaults below depend on the bound input and cannot be
    // constants in the table.
    set_schema_defaults<size_to_fit_keys>(s);
    s->nx = s->width;
    s->ny = s->height;
    s->dpi = s->resolution;
}

// ---- processing ------------------------------------------------------------------------------

struct fit_target
{
    // Before orient_target these are the typed or reference sizes; after it they are the output's
    // real width and height.
    int32_t width, height;
    double resolution;
};

// The target with the autorotate swap: its orientation follows the input's.
fit_target orient_target(const size_to_fit_settings *s, fit_target t, int32_t w, int32_t h)
{
    // Swaps only when one is landscape and the other portrait: a 600 x 400 target for a 2000 x
    // 3000 input becomes 400 x 600. A square target or a square input leaves the target as it is.
    if (s->autorotate == 1 && ((t.width > t.height && w < h) || (t.width < t.height && w > h)))
        std::swap(t.width, t.height);
    return t;
}

// The box in input pixels, inclusive, inside the input and ordered.
struct fit_box
{
    // Both ends belong to the box, so its width is x1 - x0 + 1 and even a box with equal ends
    // holds one pixel.
    int32_t x0, y0, x1, y1;
};

fit_box get_fit_box(const size_to_fit_settings *s, int32_t w, int32_t h)
{
    // Scaling by size - 1 maps the fraction 1 to the last pixel. In a picture 101 wide, 0.25 and
    // 0.75 give columns 25 and 75, a box of 51 columns. The clamp comes before the rounding, so no
    // fraction outside 0..1 can lead outside the picture.
    auto to_pixel = [](double f, int32_t size) { return round_to_int(std::clamp(f, 0.0, 1.0) * (size - 1)); };
    fit_box b{to_pixel(s->cx0, w), to_pixel(s->cy0, h), to_pixel(s->cx1, w), to_pixel(s->cy1, h)};
    // The settings text may give the ends in either order, while extract_rect and the tiling are
    // handed a start and a size or end that must not run backwards.
    if (b.x0 > b.x1)
        std::swap(b.x0, b.x1);
    if (b.y0 > b.y1)
        std::swap(b.y0, b.y1);
    return b;
}

// The border colour as stored samples of the type.
void get_border_samples(uint32_t type, int r, int g, int b, uint16_t samples[3])
{
    // The gray types take the luma of the colour; the colour types store their samples blue first,
    // then green and red.
    const int luma = get_luma8(r, g, b);
    switch (type)
    {
    case pixel_type_gray8: samples[0] = uint16_t(luma); break;
    case pixel_type_rgb24: samples[0] = uint16_t(b), samples[1] = uint16_t(g), samples[2] = uint16_t(r); break;
    // Multiplying by 257 stretches 0..255 over the full 16-bit range: 255 * 257 = 65535, and 0
    // stays 0.
    case pixel_type_gray16: samples[0] = uint16_t(luma * 257); break;
    default: samples[0] = uint16_t(b * 257), samples[1] = uint16_t(g * 257), samples[2] = uint16_t(r * 257); break;
    }
}

// Row work of the padding and the tiling: each output row from one source row, or the border.
struct fit_rows_job
{
    // Borrowed from the caller for the time of the run; the strips only read the job, so they can
    // share one.
    const pixel_buffer *source;
    // Negative when the source is larger than the output, which then shows only the source's
    // middle.
    int32_t left, bottom; // where the source's pixel (0, 0) lands
    uint16_t border[3];
};

// Fills the pixels from..to - 1 of a row; an empty or reversed range writes nothing, which
// fit_rows relies on where there is no margin.
template<typename T, int channels>
void fill_border(T *row, int32_t from, int32_t to, const uint16_t *border)
{
    for (int32_t i = from; i < to; i++)
        for (int c = 0; c < channels; c++)
            row[i * channels + c] = T(border[c]);
}

// Handles the rows first..last, both included. Every output pixel is written once, as border or as
// a copied sample, which matters because the output is allocated without being cleared. A nonzero
// result ends the strip early.
template<typename T, int channels>
uint8_t fit_rows(progress_state *progress, pixel_buffer *out, int32_t first, int32_t last, const fit_rows_job &job)
{
    const pixel_buffer *src = job.source;
    const int32_t w = out->width;
    for (int32_t j = first; j <= last; j++)
    {
        T *row = reinterpret_cast<T *>(out->rows[j]);
        // The source row that falls on output row j; outside the source's height the whole row is
        // border.
        const int32_t sy = j - job.bottom;
        if (sy < 0 || sy >= src->height)
            fill_border<T, channels>(row, 0, w, job.border);
        else
        {
            // Columns of the output that the source covers; a negative margin takes its middle.
            const int32_t x0 = std::max(job.left, 0), x1 = std::min(job.left + src->width, w);
            // With a source 4 wide and an output 10 wide, left is 3: columns 0..2 are border, 3..6
            // are copied and 7..9 are border. With a source 10 wide and an output 4 wide, left is
            // -3: x0 is 0, x1 is 4, the copy starts at source column 3 and neither margin exists.
            fill_border<T, channels>(row, 0, std::min(x0, w), job.border);
            if (x1 > x0)
                std::memcpy(row + x0 * channels,
                            reinterpret_cast<const T *>(src->rows[sy]) + (x0 - job.left) * channels,
                            size_t(x1 - x0) * channels * sizeof(T));
            fill_border<T, channels>(row, std::max(x1, 0), w, job.border);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Picks the sample type and channel count once per strip, so the inner loops are compiled for each
// layout. The source parameter is ignored because the job carries the source, whose size differs
// from the output's.
uint8_t fit_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *out, int32_t first, int32_t last,
                  void *data)
{
    const fit_rows_job &job = *static_cast<const fit_rows_job *>(data);
    switch (out->type)
    {
    case pixel_type_gray8: return fit_rows<uint8_t, 1>(progress, out, first, last, job);
    case pixel_type_rgb24: return fit_rows<uint8_t, 3>(progress, out, first, last, job);
    case pixel_type_gray16: return fit_rows<uint16_t, 1>(progress, out, first, last, job);
    case pixel_type_rgb48: return fit_rows<uint16_t, 3>(progress, out, first, last, job);
    // A type without a row routine counts as a failure, which pad_pixel_buffer_centered passes on.
    default: return 1;
    }
}

// The source centred in the allocated destination on the border colour.
bool pad_pixel_buffer_centered(const pixel_buffer *source, pixel_buffer *destination, int r, int g, int b)
{
    // The division drops the odd pixel: a source 4 wide in an output 9 wide gets left = 2, with 2
    // border columns before it and 3 after. The samples are filled in next, from the destination's
    // type.
    fit_rows_job job{source, (destination->width - source->width) / 2, (destination->height - source->height) / 2, {}};
    get_border_samples(destination->type, r, g, b, job.border);
    return run_strips(fit_strip, nullptr, source, destination, &job, 1) != 0;
}

// The box repeated from the output's bottom-left corner, without resampling.
bool tile_rect_into(const pixel_buffer *source, const fit_box &box, pixel_buffer *destination)
{
    // The box is inclusive, hence the + 1 for the width and height of the cell. It is read
    // straight from the source, so no crop is made first.
    return fill_with_cell(source, box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1, 0, 0, destination,
                          nullptr) != 0;
}

// Its every caller fills it whole: by the tiling or by the padding, which writes the border too.
bool alloc_fit_output(const pixel_buffer *in, pixel_buffer *out, int32_t width, int32_t height, double resolution)
{
    // Type, colour profile and tags come from the input; only the size and resolution are the
    // caller's.
    return alloc_pixel_buffer_with_profile_for_overwrite(out, in->type, width, height, resolution, in->profile,
                                                         in->profile_size, in->tags);
}

// The largest size of the box's proportions (fw x fh) within the target: the width fills it
// unless the height would pass it.
void fit_inside(int64_t fw, int64_t fh, const fit_target &t, int32_t *width, int32_t *height)
{
    // The products are taken in 64 bits since two sizes can pass 32. A 3000 x 2000 box in a 600 x
    // 600 target gives sh = 2000 * 600 / 3000 = 400, so the result is 600 x 400. The caller must
    // pass fw and fh of at least 1, as both are divisors.
    int64_t sw = t.width, sh = fh * t.width / fw;
    if (sh > t.height)
    {
        // A 2000 x 3000 box in the same 600 x 600 target first gives sh = 900, which is too high,
        // so the height becomes 600 and the width 2000 * 600 / 3000 = 400. A very thin box can
        // round down to 0, and the limits below raise that to one pixel.
        sw = fw * t.height / fh;
        sh = t.height;
    }
    *width = int32_t(std::max<int64_t>(sw, 1));
    *height = int32_t(std::max<int64_t>(sh, 1));
}

// True on failure, with the reason in error_text (may be null) when it is one of the target.
bool compute_size_to_fit(const size_to_fit_settings *s, const pixel_buffer *in, fit_target target,
                         pixel_buffer *out, char16_t *error_text)
{
    // Formats the message only if the caller gave room for it, and returns true so that a check
    // can refuse and leave in one statement.
    auto refuse = [error_text](const char16_t *format, int32_t value)
    {
        if (error_text)
            format_text_c(error_text, image_text_size, format, value);
        return true;
    };
    // The comparison relies on the four supported types being a contiguous range. Bilevel input
    // has to be promoted to gray before this call; both the steps table and size_image_to_fit see
    // to that.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return true;
    }
    // This comes before the target is checked, so an unknown method yields a copy even when the
    // target is unusable.
    if (s->method < fit_scale_to_fit || s->method > fit_crop_to_fill)
        return copy_pixel_buffer(in, out);
    if (target.width < 1)
        return refuse(u"Illegal image width: %d", target.width);
    if (target.height < 1)
        return refuse(u"Illegal image height: %d", target.height);
    // Orientation and box come from the actual input's size, not from the size bound in the
    // settings, so both fit the pixels that are read here.
    const fit_target t = orient_target(s, target, in->width, in->height);
    const fit_box box = get_fit_box(s, in->width, in->height);
    // Tiling leaves before any crop is made, since it reads the box in place.
    if (s->method == fit_tile)
        return alloc_fit_output(in, out, t.width, t.height, t.resolution) || tile_rect_into(in, box, out);
    // Both start zeroed because several paths leave without filling them, and the holder below
    // hands both to free_pixel_buffer on every return.
    pixel_buffer crop{}, scaled{};
    struct holder
    {
        pixel_buffer *a, *b;
        ~holder()
        {
            free_pixel_buffer(a);
            free_pixel_buffer(b);
        }
    } owned{&crop, &scaled};
    // A box of the whole picture reads the picture itself: its copy would be the same samples.
    const bool whole = box.x0 == 0 && box.y0 == 0 && box.x1 == in->width - 1 && box.y1 == in->height - 1;
    // For a whole box crop stays empty and boxed points at the caller's input, which is not freed
    // here.
    if (!whole && extract_rect(in, box.x0, box.y0, box.x1, box.y1, &crop))
        return true;
    const pixel_buffer *boxed = whole ? in : &crop;
    int32_t sw, sh;
    switch (s->method)
    {
    case fit_scale_to_fit:
        // Only the scaled picture takes the box's proportions; the output has the full target
        // size, and the padding covers the difference with the border colour.
        fit_inside(boxed->width, boxed->height, t, &sw, &sh);
        return alloc_fit_output(in, out, t.width, t.height, t.resolution) ||
               resample_image(boxed, &scaled, sw, sh, boxed->resolution, resample_bicubic, -1.0, false) ||
               pad_pixel_buffer_centered(&scaled, out, s->r, s->g, s->b);
    case fit_scale_to_fill:
    // Both methods run the same resampling to the exact target size. They differ in the window,
    // where refit_crop_box gives the Scale to fill box the target's proportions; a box of other
    // proportions is stretched here too.
    case fit_stretch: return resample_image(boxed, out, t.width, t.height, t.resolution, resample_bicubic, -1.0, false);
    case fit_scale_no_border:
    {
        // From the fractions times the full size, not the crop's pixels.
        const double fw = std::round(std::fabs(s->cx1 - s->cx0) * in->width + 1);
        const double fh = std::round(std::fabs(s->cy1 - s->cy0) * in->height + 1);
        fit_inside(int64_t(std::min(fw, 1e9)), int64_t(std::min(fh, 1e9)), t, &sw, &sh);
        // The output is the scaled picture itself, so one side may be smaller than the target: a
        // 3000 x 2000 shape in 600 x 600 yields about 600 x 400.
        return resample_image(boxed, out, sw, sh, t.resolution, resample_bicubic, -1.0, false);
    }
    default:
        // Crop to fill: always the target's size, the box centred in it (its middle when larger).
        return alloc_fit_output(in, out, t.width, t.height, in->resolution) ||
               pad_pixel_buffer_centered(boxed, out, s->r, s->g, s->b);
    }
}

// No synchronized scrolling: the output has another size.
int write_size_to_fit_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t keys[512];
    // Writes from the same key table that parse_keys reads, so a key added to the table is both
    // saved and understood.
    write_schema_keys<size_to_fit_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"size_to_fit 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

// ---- process ---------------------------------------------------------------------------------

// The reference's size and resolution, when the image has one.
bool get_reference_target(image *img, fit_target *t)
{
    // The reference is the image's first input. On false the target is left untouched, so callers
    // fill it with the typed values beforehand.
    const pixel_buffer *ref = img && img->input_count > 0 ? get_first_input_pixel_buffer(img) : nullptr;
    if (!has_pixels(ref))
        return false;
    *t = fit_target{ref->width, ref->height, ref->resolution};
    return true;
}

// The reference overrides all three typed values together, and the autorotate swap then applies to
// either kind of target inside compute_size_to_fit. Only a run with an image has somewhere to put
// the error text.
uint8_t process_size_to_fit(transformation_run *run)
{
    const size_to_fit_settings *s = fit_settings_of(run->settings);
    fit_target t{s->nx, s->ny, s->dpi};
    if (run->img && run->img->input_count > 0)
        set_input_caption(run->img, 0, u"Reference");
    // The result can be ignored: without a reference with pixels, t still holds the typed target.
    get_reference_target(run->img, &t);
    return compute_size_to_fit(s, run->working_input, t, run->output, run->img ? run->img->error_text : nullptr) ? 1
                                                                                                               : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps size_to_fit_steps = {
    .command = u"size_to_fit",
    .title = u"Size to Fit",
    .settings_size = sizeof(size_to_fit_settings),
    .default_display = 2,
    .bind_input = bind_size_to_fit_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_size_to_fit_defaults,
    .parse_keys = parse_schema_keys<size_to_fit_keys>,
    .process = process_size_to_fit,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

bool size_image_to_fit(const pixel_buffer *source, pixel_buffer *destination, int32_t method, int r, int g, int b,
                       int32_t width, int32_t height, double resolution)
{
    // Builds complete settings for callers without a window. The defaults give a box of the whole
    // picture, and the arguments then replace method, colour and target.
    size_to_fit_settings s{};
    bind_size_to_fit_input(&s, source);
    set_size_to_fit_defaults(&s);
    s.method = method;
    s.r = r, s.g = g, s.b = b;
    // The default is on; here the caller's width and height are to be taken as given, without a
    // swap.
    s.autorotate = 0;
    pixel_buffer promoted{};
    // The buffer used may be the source or the promoted copy, so promoted has to live until the
    // computation is over. A null source stays null and is reported as a failure.
    const pixel_buffer *in = source ? promote_bilevel_to_gray(source, &promoted) : nullptr;
    const bool failed = compute_size_to_fit(&s, in, fit_target{width, height, resolution}, destination, nullptr);
    free_pixel_buffer(&promoted);
    return failed;
}

// ---- window ----------------------------------------------------------------------------------

namespace
{

constexpr int size_to_fit_method_list_id = 100;
constexpr int box_bar_id = 101;
constexpr int size_to_fit_reference_select_id = 102;
constexpr int border_swatch_id = 103;
constexpr int width_field_id = 104;
constexpr int height_field_id = 105;
constexpr int resolution_field_id = 106;
constexpr int autorotate_box_id = 107;
constexpr int size_to_fit_units_list_id = 108;
constexpr UINT_PTR size_timer = 200;
// Follows the handles 0..3 for corners and 4..7 for sides that hit_crop_box returns.
constexpr int box_handle_move = 8;

// The box as fractions at the last mouse press or change of method. refit_crop_box uses its
// centre, and a move uses its size.
struct fit_anchor
{
    double x0, y0, x1, y1;
};

// Allocated zeroed by create_size_to_fit_controls, kept in the window's own pointer and freed on
// WM_DESTROY. The overlay holds a plain pointer to it, so the overlay must go first.
struct size_to_fit_window
{
    transformation_window *w;
    HWND method_list, box_bar, reference, width_field, height_field, units_list, resolution_field, autorotate_box,
        swatch;
    // Set while the program itself writes a field, so that the resulting EN_CHANGE does not start
    // the delay timer.
    uint8_t swallow;
    uint8_t timer_pending;
    uint8_t dragging;
    int32_t handle;
    // Where the button went down. Every mouse move is measured from here and from the two corners
    // below, not from the previous move.
    POINT press;
    POINT press_corner0, press_corner1; // (x0, y0) and (x1, y1) in window pixels
    fit_anchor anchor;                  // all zero at opening
};

size_to_fit_window *fit_of(transformation_window *w)
{
    return static_cast<size_to_fit_window *>(w->own);
}

size_to_fit_settings *fit_settings_of(transformation_window *w)
{
    return fit_settings_of(w->run.settings);
}

// Applies the reference and the swap as a run would, so the box drawn over the input has the
// proportions of the output that will be made.
fit_target window_target(transformation_window *w)
{
    const size_to_fit_settings *s = fit_settings_of(w);
    fit_target t{s->nx, s->ny, s->dpi};
    get_reference_target(w->run.img, &t);
    return orient_target(s, t, s->width, s->height);
}

// Needed after refit_crop_box, whose spans may begin below 0 when the target is larger than the
// picture.
void clamp_crop_box(size_to_fit_settings *s)
{
    s->cx0 = std::clamp(s->cx0, 0.0, 1.0), s->cy0 = std::clamp(s->cy0, 0.0, 1.0);
    s->cx1 = std::clamp(s->cx1, 0.0, 1.0), s->cy1 = std::clamp(s->cy1, 0.0, 1.0);
}

// Lays m + 1 pixels about the centre c inside 0..d; the fractions of its ends.
void place_box_span(int64_t c, int64_t m, int64_t d, double *f0, double *f1)
{
    // With d = 99 and m = 49, a centre of 50 gives 26..75. A centre of 10 is too near the start
    // and gives 0..49; a centre of 90 gives 66..115, which is pushed back to 50..99. So the span
    // keeps its length and the centre gives way.
    int64_t left = c - m / 2, right = left + m;
    if (c < m / 2)
        left = 0, right = m;
    // When m is larger than d this makes left negative and the first fraction falls below 0; the
    // callers clamp it afterwards. d must be at least 1, which refit_crop_box ensures.
    if (right > d)
        left = d - m, right = d;
    *f0 = double(left) / double(d);
    *f1 = double(std::min(d, right)) / double(d);
}

// The box to the target's proportions (Scale to fill) or size (Crop to fill) about the anchor's
// centre; mode 0 keeps its width, 1 and 2 its height.
void refit_crop_box(size_to_fit_window *fw, int mode)
{
    size_to_fit_settings *s = fit_settings_of(fw->w);
    // The other methods accept a box of any shape, so it stays as the user drew it. The size test
    // keeps d and g from being 0, as they are divisors later.
    if ((s->method != fit_scale_to_fill && s->method != fit_crop_to_fill) || s->width < 2 || s->height < 2)
        return;
    const fit_target t = window_target(fw->w);
    if (t.width < 1 || t.height < 1)
        return;
    // Lengths here are distances between first and last pixel, one less than the pixel counts, to
    // match the fractions of width - 1 and height - 1.
    const int64_t d = s->width - 1, g = s->height - 1, W = t.width, H = t.height;
    const fit_box box = get_fit_box(s, s->width, s->height);
    const fit_anchor &a = fw->anchor;
    const int64_t cx = (round_to_int(d * a.x0) + round_to_int(d * a.x1)) / 2;
    const int64_t cy = (round_to_int(g * a.y0) + round_to_int(g * a.y1)) / 2;
    int64_t m, n;
    // No scaling takes place, so the box is as large as the target itself: 600 wide means a span
    // of 599.
    if (s->method == fit_crop_to_fill)
        m = W - 1, n = H - 1;
    else if (mode == 0)
    {
        // For a square target and an input of 3001 x 2001, a full-width box has m = 3000 and wants
        // n = 3000. That exceeds g = 2000, so n becomes 2000 and m follows as 2000: the kept side
        // gives way when the other would leave the picture.
        m = box.x1 - box.x0, n = m * H / W;
        if (n > g)
            n = g, m = W * g / H;
    }
    else
    {
        n = box.y1 - box.y0, m = n * W / H;
        if (m > d)
            n = H * d / W, m = d;
    }
    place_box_span(cx, m, d, &s->cx0, &s->cx1);
    place_box_span(cy, n, g, &s->cy0, &s->cy1);
}

void preview_size_to_fit(transformation_window *w)
{
    preview_transformation(w);
    call_refresh_current_display();
}

void reset_crop_box(size_to_fit_window *fw)
{
    size_to_fit_settings *s = fit_settings_of(fw->w);
    // The full box is set first because refit_crop_box starts from the current one. Mode 2 then
    // keeps the full height and narrows the width, or the reverse if the width does not suffice.
    s->cx0 = s->cy0 = 0;
    s->cx1 = s->cy1 = 1;
    refit_crop_box(fw, 2);
    clamp_crop_box(s);
    call_invalidate_image_panes();
    preview_size_to_fit(fw->w);
}

void set_fit_field(size_to_fit_window *fw, HWND field, const char16_t *text)
{
    // SetWindowTextW on an edit control sends EN_CHANGE before it returns, so the flag needs to be
    // up only during the call. Without it, showing a value would start the timer and have it read
    // back as if typed.
    fw->swallow = 1;
    SetWindowTextW(field, text);
    fw->swallow = 0;
}

void show_size_fields(size_to_fit_window *fw)
{
    const size_to_fit_settings *s = fit_settings_of(fw->w);
    char16_t text[64];
    const HWND fields[2] = {fw->width_field, fw->height_field};
    const int32_t sizes[2] = {s->nx, s->ny};
    for (int i = 0; i < 2; i++)
    {
        // A resolution of 0 or less would be a bad divisor; 1 stands in for it in the display
        // only, and the setting stays.
        const double dpi = s->dpi > 0 ? s->dpi : 1;
        switch (s->units)
        {
        case 0: format_text_c(text, 64, u"%d", sizes[i]); break;
        // 600 pixels at 300 dpi show as 50.8 mm here, 5.08 in cm and 2 in inches, with 25.4 mm to
        // the inch.
        case 1: format_text_c(text, 64, u"%2zf", sizes[i] * 25.4 / dpi); break;
        case 2: format_text_c(text, 64, u"%3zf", sizes[i] * 2.54 / dpi); break;
        case 3: format_text_c(text, 64, u"%4zf", sizes[i] / dpi); break;
        default: text[0] = 0; break;
        }
        set_fit_field(fw, fields[i], text);
    }
    format_text_c(text, 64, u"%3zf", s->dpi);
    set_fit_field(fw, fw->resolution_field, text);
}

// The inverse of show_size_fields: 50.8 mm at 300 dpi is 50.8 * 300 / 25.4 = 600 pixels. Any unit
// other than 1, 2 or 3 counts as pixels.
int32_t typed_to_pixels(double v, int32_t units, double dpi)
{
    switch (units)
    {
    case 1: return round_to_int(v * dpi / 25.4);
    case 2: return round_to_int(v * dpi / 2.54);
    case 3: return round_to_int(v * dpi);
    default: return round_to_int(v);
    }
}

// The typed sizes and resolution; what is refused keeps its value.
void read_size_fields(size_to_fit_window *fw)
{
    size_to_fit_settings *s = fit_settings_of(fw->w);
    char16_t text[256];
    double v;
    GetWindowTextW(fw->resolution_field, text, 256);
    // The fields accept expressions, and eval_expression returns true when it cannot read one, so
    // v is looked at only after it succeeds. A bad resolution ends the whole reading, as the sizes
    // could not be converted.
    if (eval_expression(text, &v) || v <= 0 || v > 1000000)
    {
        report_error_c(u"Illegal image resolution: %s", text);
        return;
    }
    // Stored before the sizes are read because they are converted with it: a field of 50.8 mm
    // means 600 pixels at 300 dpi but 1200 at 600 dpi.
    s->dpi = v;
    const HWND fields[2] = {fw->width_field, fw->height_field};
    const char16_t *const errors[2] = {u"Illegal image width: %s", u"Illegal image height: %s"};
    int32_t *sizes[2] = {&s->nx, &s->ny};
    for (int i = 0; i < 2; i++)
    {
        GetWindowTextW(fields[i], text, 256);
        if (eval_expression(text, &v))
        {
            report_error_c(errors[i], text);
            continue;
        }
        const int32_t pixels = typed_to_pixels(v, s->units, s->dpi);
        // Checked after conversion, so a small positive length that rounds to 0 pixels is refused
        // as well.
        if (pixels < 1)
        {
            report_error_c(errors[i], text);
            continue;
        }
        // A true result means the size is not to be taken; width and height are handled
        // separately, so one may change while the other keeps its value.
        if (i == 0 ? confirm_width_limit(pixels) : confirm_height_limit(pixels))
            continue;
        *sizes[i] = pixels;
    }
    // Rewrites the fields from the settings, which replaces refused text with the value still in
    // force and expressions with their result.
    show_size_fields(fw);
}

void apply_size_fields(size_to_fit_window *fw)
{
    // A Windows timer repeats until it is killed; stopping it first makes each pause in typing
    // apply the fields once.
    KillTimer(fw->w->window, size_timer);
    fw->timer_pending = 0;
    read_size_fields(fw);
    // The target may have new proportions, so the box is rebuilt for it, and this also makes the
    // new preview.
    reset_crop_box(fw);
}

// The returned width includes half a spacing as a gap, so the caller can place the edit field
// right after it. The 2 pixels added to y bring the label's text level with the text inside the
// bordered field.
HWND make_fit_label(transformation_window *w, int x, int y, const char16_t *text, int *width)
{
    *width = get_text_width(text, w->window, &w->font) + w->font.spacing / 2;
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, *width,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

HWND make_fit_edit(transformation_window *w, int x, int y, int width, int id)
{
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x, y, width,
                                w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    return edit;
}

// The right edge in the parent's client coordinates, so the next control can be placed after one
// that chose its own width. A missing control counts as 0 and drops out of the std::max in the
// layout.
int fit_right_of(HWND h)
{
    if (!h)
        return 0;
    RECT r{};
    GetWindowRect(h, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

void set_overlay_for_fit(size_to_fit_window *fw);
void refresh_size_to_fit_controls(transformation_window *w);

int create_size_to_fit_controls(transformation_window *w, int x, int y, int *width)
{
    // The record is made on the first call only, and calloc's zeros give the flags and the anchor
    // their starting values. When memory runs out, no controls are made and the height is 0.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(size_to_fit_window));
        if (!w->own)
            return 0;
        fit_of(w)->w = w;
    }
    size_to_fit_window *fw = fit_of(w);
    const size_to_fit_settings *s = fit_settings_of(w);
    const int sp = w->font.spacing, bs = w->font.button_size, row_h = w->font.control_height;
    int row_right = 0;
    // The box buttons share the top row with the window's standard buttons, so they go to the
    // right of whichever of those reaches furthest and take no height from the layout below.
    for (HWND h : {w->cancel, w->ok, w->apply, w->help, w->settings_button, w->auto_preview_bar, w->preview_bar,
                   w->display_bar})
        row_right = std::max(row_right, fit_right_of(h));
    // The order fixes the numbers that arrive with image_bar_click_message: 0 resets the box, 1
    // centres it horizontally, 2 vertically.
    static const char16_t *const box_names[] = {u"Expand Crop Box.bmp", u"Reflect Horizontal.bmp",
                                                u"Reflect Vertical.bmp"};
    static const char16_t *const box_tips[] = {u"Set crop box to entire image", u"Center panel horizontally",
                                               u"Center panel vertically"};
    fw->box_bar = create_image_bar(row_right + sp, sp, image_bar_plain, bs, 3, 1, box_names, box_tips, w->window,
                                   box_bar_id);
    int lw, right = fit_right_of(fw->box_bar) - x;
    int yy = y;
    fw->method_list = create_popup_list(x, yy, w->window, s->method,
                                        u"Method:\0Scale to fit\0Scale to fill\0Tile\0Stretch\0Scale to fit - no border\0"
                                        u"Crop to fill\0\u0001",
                                        size_to_fit_method_list_id);
    const int after_list = fit_right_of(fw->method_list) + 2 * sp;
    fw->autorotate_box = CreateWindowExW(0, u"button", u"Autorotate", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, after_list,
                                         yy, get_text_width(u"Autorotate", w->window, &w->font) + 3 * bs / 2,
                                         w->font.text_height + 4, w->window, (HMENU)(intptr_t)autorotate_box_id,
                                         nullptr, nullptr);
    SendMessageW(fw->autorotate_box, WM_SETFONT, (WPARAM)w->font.font, 0);
    right = std::max(right, fit_right_of(fw->autorotate_box) - x);
    yy += row_h;
    fw->reference = create_image_select(x, yy, w->window, w->run.img, u"Reference Image", u"", -1, 0, 0,
                                        size_to_fit_reference_select_id, -1, -1, -1, -1, w->run.img, 0, nullptr);
    right = std::max(right, fit_right_of(fw->reference) - x);
    yy += row_h + sp;
    const int field_w = get_text_width(u"9999999", w->window, &w->font) + 2 * sp;
    int xx = x;
    make_fit_label(w, xx, yy, u"Width: ", &lw);
    // xx advances inside the argument lists: by the label's width to reach the field, then by the
    // field's width and a spacing to reach the next label.
    fw->width_field = make_fit_edit(w, xx += lw, yy, field_w, width_field_id);
    make_fit_label(w, xx += field_w + sp, yy, u"Height: ", &lw);
    fw->height_field = make_fit_edit(w, xx += lw, yy, field_w, height_field_id);
    fw->units_list = create_popup_list(xx += field_w + sp, yy, w->window, s->units, u"\0pixels\0mm\0cm\0in\0\u0001",
                                       size_to_fit_units_list_id);
    make_fit_label(w, xx = fit_right_of(fw->units_list) + sp, yy, u"Resolution (dpi): ", &lw);
    fw->resolution_field = make_fit_edit(w, xx += lw, yy, field_w, resolution_field_id);
    right = std::max(right, xx + field_w - x);
    yy += row_h;
    fw->swatch = create_color_swatch(x, yy, w->window, u"Border Color:", u"Border Color", s->r, s->g, s->b,
                                     border_swatch_id, 1, 0);
    right = std::max(right, fit_right_of(fw->swatch) - x);
    yy += row_h;
    *width = right;
    set_overlay_for_fit(fw);
    // The edit fields were created empty; this fills them and disables them if a reference is
    // already chosen. It needs every control handle above to be set.
    refresh_size_to_fit_controls(w);
    // The height used, with the width in *width; the caller learns from these how much room the
    // controls take.
    return yy - y;
}

void refresh_size_to_fit_controls(transformation_window *w)
{
    size_to_fit_window *fw = fit_of(w);
    // Without a record there are no controls to update.
    if (!fw)
        return;
    size_to_fit_settings *s = fit_settings_of(w);
    fit_target t;
    const bool has_reference = get_reference_target(w->run.img, &t);
    // The reference's size is written into the settings, not just shown, so it remains as the
    // typed target after the reference is removed.
    if (has_reference)
        s->nx = t.width, s->ny = t.height, s->dpi = t.resolution;
    set_popup_list_selection(fw->method_list, s->method);
    set_popup_list_selection(fw->units_list, s->units);
    set_color_swatch_rgb(fw->swatch, s->r, s->g, s->b);
    SendMessageW(fw->autorotate_box, BM_SETCHECK, s->autorotate == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    show_size_fields(fw);
    // A reference decides the target, so the fields only display it and cannot be edited
    // meanwhile.
    for (HWND h : {fw->width_field, fw->height_field, fw->units_list, fw->resolution_field})
        EnableWindow(h, !has_reference);
    call_invalidate_image_panes();
}

bool size_to_fit_before_confirm(transformation_window *w)
{
    // Text typed within the delay is not applied.
    if (size_to_fit_window *fw = fit_of(w))
    {
        // A timer still running could otherwise change the settings and reset the box after the
        // window was confirmed.
        KillTimer(w->window, size_timer);
        fw->timer_pending = 0;
    }
    return false;
}

void size_to_fit_input_replaced(transformation_window *w, uint32_t)
{
    // The box is held in fractions and so carries over to a new input size unchanged; only the
    // bound size and resolution need renewing before the controls are redrawn.
    bind_size_to_fit_input(w->run.settings, w->run.working_input);
    refresh_size_to_fit_controls(w);
}

void size_to_fit_choose_reference(size_to_fit_window *fw)
{
    image *img = fw->w->run.img;
    if (!img || img->input_count < 1)
        return;
    int r, g, b;
    image *chosen = nullptr;
    get_image_select_choice(fw->reference, &r, &g, &b, &chosen);
    // Slot 0 is where get_reference_target looks. The slot is filled before apply_input_change is
    // told of it, and the refresh comes last so that the fields show the new reference's size.
    img->inputs[0] = chosen;
    set_input_caption(img, 0, u"Reference");
    apply_input_change(fw->w->window, img, 0, false);
    refresh_size_to_fit_controls(fw->w);
}

bool size_to_fit_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    size_to_fit_window *fw = fit_of(w);
    size_to_fit_settings *s = fit_settings_of(w);
    switch (message)
    {
    case popup_list_changed_message:
        // Picking the current method again does nothing, so a box the user has placed survives.
        if (wparam == size_to_fit_method_list_id && int32_t(lparam) != s->method)
        {
            s->method = int32_t(lparam);
            reset_crop_box(fw);
            // Taken after the reset: the reset still centres on the old anchor, and later refits
            // then start from the box it produced.
            fw->anchor = fit_anchor{s->cx0, s->cy0, s->cx1, s->cy1};
        }
        else if (wparam == size_to_fit_units_list_id)
        {
            // The sizes are stored in pixels, so only the fields change and no new preview is
            // needed.
            s->units = int32_t(lparam);
            show_size_fields(fw);
            serialize_transformation(w);
        }
        return false;
    case color_changed_message:
        if (wparam != border_swatch_id)
            return false;
        // The colour arrives with red in the lowest byte: 0x0080ff gives r = 255, g = 128, b = 0.
        s->r = int(lparam & 255), s->g = int((lparam >> 8) & 255), s->b = int((lparam >> 16) & 255);
        return true;
    case image_select_changed_message:
        if (wparam != size_to_fit_reference_select_id)
            return false;
        size_to_fit_choose_reference(fw);
        return true;
    case input_removed_message:
        set_image_select_choice(fw->reference, -1, 0, 0, nullptr);
        return true;
    default: return false;
    }
}

// ---- crop box overlay

void get_box_window_corners(size_to_fit_window *fw, POINT *p0, POINT *p1)
{
    const size_to_fit_settings *s = fit_settings_of(fw->w);
    // The fractions refer to the last pixel, not the width, as in get_fit_box.
    const double wm = s->width - 1, hm = s->height - 1;
    *p0 = input_window_point(wm * s->cx0, hm * s->cy0);
    *p1 = input_window_point(wm * s->cx1, hm * s->cy1);
}

void draw_crop_box(size_to_fit_window *fw, HDC dc)
{
    if (!dc || !is_input_overlay_shown(fw->w->run.img, fw->w->run.display))
        return;
    POINT a, b;
    get_box_window_corners(fw, &a, &b);
    const ui_font *font = &fw->w->font;
    xor_overlay_pen pen(dc, font);
    // Goes round the box, so consecutive corners share a side and i % 4 closes the outline.
    // hit_crop_box uses the same order, on which the handle numbers depend.
    const POINT corners[4] = {{a.x, a.y}, {a.x, b.y}, {b.x, b.y}, {b.x, a.y}};
    MoveToEx(dc, a.x, a.y, nullptr);
    for (int i = 1; i <= 4; i++)
        LineTo(dc, corners[i % 4].x, corners[i % 4].y);
    for (const POINT &p : corners)
        draw_marker(dc, p.x, p.y, 1, font);
    draw_marker(dc, (a.x + b.x) / 2, (a.y + b.y) / 2, 2, font);
}

// 0..3 corners (x0 y0, x0 y1, x1 y1, x1 y0), 4..7 sides (x0, y1, x1, y0), 8 inside, -1 none.
int hit_crop_box(size_to_fit_window *fw, int x, int y)
{
    POINT a, b;
    get_box_window_corners(fw, &a, &b);
    const int r = fw->w->font.half_button_size;
    const bool inside = x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
                        y <= std::max(a.y, b.y);
    // The size is dictated by the target here, so the box offers no corners or sides to pull and
    // can only be moved.
    if (fit_settings_of(fw->w)->method == fit_crop_to_fill)
        return inside ? box_handle_move : -1;
    const POINT corners[4] = {{a.x, a.y}, {a.x, b.y}, {b.x, b.y}, {b.x, a.y}};
    // Corners are tried before sides because a point near a corner is also near the two sides that
    // meet there, and sides before the inside for the same reason.
    for (int i = 0; i < 4; i++)
        if (is_point_near(x, y, corners[i].x, corners[i].y, r))
            return i;
    for (int i = 0; i < 4; i++)
        if (is_point_near_segment(x, y, corners[i].x, corners[i].y, corners[(i + 1) % 4].x, corners[(i + 1) % 4].y,
                                  r))
            return 4 + i;
    return inside ? box_handle_move : -1;
}

const char16_t *fit_cursor(int handle)
{
    if (handle >= 0 && handle < 4)
        return u"IDCROSSCURSOR";
    if (handle == 4 || handle == 6)
        return IDC_SIZEWE;
    if (handle == 5 || handle == 7)
        return IDC_SIZENS;
    return handle == box_handle_move ? IDC_SIZEALL : IDC_ARROW;
}

void drag_crop_box(size_to_fit_window *fw, int x, int y)
{
    size_to_fit_settings *s = fit_settings_of(fw->w);
    const int dx = x - fw->press.x, dy = y - fw->press.y, h = fw->handle;
    // Starting from the corners saved at the press and adding the full distance keeps rounding
    // errors from piling up over many mouse moves.
    POINT a = fw->press_corner0, b = fw->press_corner1;
    // A corner moves one x and one y, a side moves one of the four, and the inside moves them all:
    // handle 1 is the corner x0, y1, so it sets moves_x0 and moves_y1.
    const bool moves_x0 = h == 0 || h == 1 || h == 4 || h == box_handle_move;
    const bool moves_x1 = h == 2 || h == 3 || h == 6 || h == box_handle_move;
    const bool moves_y0 = h == 0 || h == 3 || h == 7 || h == box_handle_move;
    const bool moves_y1 = h == 1 || h == 2 || h == 5 || h == box_handle_move;
    a.x += moves_x0 ? dx : 0, b.x += moves_x1 ? dx : 0;
    a.y += moves_y0 ? dy : 0, b.y += moves_y1 ? dy : 0;
    double ix0, iy0, ix1, iy1;
    map_window_to_input(a.x, a.y, &ix0, &iy0);
    map_window_to_input(b.x, b.y, &ix1, &iy1);
    // At least 1, so that a picture one pixel wide or high does not cause a division by zero.
    const double wm = std::max(s->width - 1, 1), hm = std::max(s->height - 1, 1);
    // Rounding puts the ends on whole pixels. Taking the smaller and larger end keeps the box
    // ordered when one side is dragged past the other.
    s->cx0 = std::round(std::min(ix0, ix1)) / wm, s->cx1 = std::round(std::max(ix0, ix1)) / wm;
    s->cy0 = std::round(std::min(iy0, iy1)) / hm, s->cy1 = std::round(std::max(iy0, iy1)) / hm;
    if (h == box_handle_move)
    {
        // Back inside, keeping the size the box had at the press.
        const double bw = fw->anchor.x1 - fw->anchor.x0, bh = fw->anchor.y1 - fw->anchor.y0;
        // Clamping alone would shrink the box at the edge. With a width of 0.4 pushed to
        // -0.1..0.3, this gives 0..0.4 instead of 0..0.3.
        if (s->cx0 < 0)
            s->cx0 = 0, s->cx1 = bw;
        if (s->cx1 > 1)
            s->cx1 = 1, s->cx0 = 1 - bw;
        if (s->cy0 < 0)
            s->cy0 = 0, s->cy1 = bh;
        if (s->cy1 > 1)
            s->cy1 = 1, s->cy0 = 1 - bh;
    }
    else
        refit_crop_box(fw, h == 4 || h == 6 ? 0 : h == 5 || h == 7 ? 1 : 2);
    clamp_crop_box(s);
    call_invalidate_image_panes();
}

bool size_to_fit_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *fw = static_cast<size_to_fit_window *>(data);
    if (!fw || !fw->w->run.img)
        return false;
    // The cast to a signed 16-bit value matters during capture, when the pointer can be left of or
    // above the pane and the coordinates are negative.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_crop_box(fw, (HDC)wparam); return true;
    case WM_CHAR:
        // With the keyboard focus in the image pane, Escape and Enter (27 and 13) still act as the
        // window's Cancel and OK. They are posted, so the command runs after this handler has
        // returned.
        if (wparam == 27)
            PostMessageW(fw->w->window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            PostMessageW(fw->w->window, WM_COMMAND, button_ok, 1);
        return true;
    case WM_LBUTTONDOWN:
    {
        const int handle = is_input_overlay_shown(fw->w->run.img, fw->w->run.display) ? hit_crop_box(fw, x, y) : -1;
        // Nothing was hit or the box is not shown, so no drag begins and the capture is let go.
        if (handle < 0)
        {
            ReleaseCapture();
            return true;
        }
        const size_to_fit_settings *s = fit_settings_of(fw->w);
        fw->dragging = 1;
        fw->handle = handle;
        fw->press = POINT{x, y};
        // The press position, the corners and the anchor have to be recorded together, before the
        // first move changes the fractions drag_crop_box measures against.
        get_box_window_corners(fw, &fw->press_corner0, &fw->press_corner1);
        fw->anchor = fit_anchor{s->cx0, s->cy0, s->cx1, s->cy1};
        set_pane_cursor(fit_cursor(handle));
        // Keeps the mouse messages coming to this pane when the pointer leaves it, so that the
        // release which ends the drag is not missed.
        SetCapture(frame);
        return true;
    }
    case WM_MOUSEMOVE:
        if (fw->dragging)
            drag_crop_box(fw, x, y);
        else
            set_pane_cursor(fit_cursor(hit_crop_box(fw, x, y)));
        return true;
    case WM_LBUTTONUP:
        if (fw->dragging)
        {
            fw->dragging = 0;
            // The preview is computed once, at the release; during the drag only the outline is
            // redrawn.
            preview_size_to_fit(fw->w);
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

void set_overlay_for_fit(size_to_fit_window *fw)
{
    // Called when the controls are made and again on a click on a control, so this window takes
    // the overlay back if another has set its own in the meantime.
    if (!is_current_overlay(size_to_fit_overlay_proc))
        set_overlay(size_to_fit_overlay_proc, fw, 0);
}

bool size_to_fit_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                LRESULT *result)
{
    size_to_fit_window *fw = fit_of(w);
    if (!fw)
        return false;
    *result = 0;
    size_to_fit_settings *s = fit_settings_of(w);
    switch (message)
    {
    // The timer and the overlay both lead back to fw, so they are shut down before it is freed.
    // Clearing own makes later calls that test it return at once.
    case WM_DESTROY:
        KillTimer(w->window, size_timer);
        if (is_current_overlay(size_to_fit_overlay_proc))
            clear_overlay();
        std::free(fw);
        w->own = nullptr;
        return false;
    case WM_TIMER:
        if (wparam != size_timer)
            return false;
        apply_size_fields(fw);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE && (id == width_field_id || id == height_field_id || id == resolution_field_id))
        {
            // Changes made by set_fit_field are ignored; only the user's typing starts the wait.
            if (!fw->swallow)
            {
                fw->timer_pending = 1;
                // Setting a timer with the same id restarts it, so every keystroke renews the
                // delay and the fields are read only after a pause.
                SetTimer(w->window, size_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
            }
            return true;
        }
        if (id == autorotate_box_id && HIWORD(wparam) == BN_CLICKED)
        {
            s->autorotate = s->autorotate == 1 ? 0 : 1;
            // A BS_CHECKBOX button does not change its own mark, so it is set here. The swap may
            // turn the target's proportions round, hence the new box afterwards.
            SendMessageW(fw->autorotate_box, BM_SETCHECK, s->autorotate ? BST_CHECKED : BST_UNCHECKED, 0);
            reset_crop_box(fw);
            return true;
        }
        return false;
    }
    case image_bar_click_message:
        if (int(wparam) != box_bar_id)
            return false;
        if (lparam == 0)
        {
            reset_crop_box(fw);
            return true;
        }
        if (lparam == 1)
        {
            // Half the box's width, laid to both sides of the middle: 0.2..0.6 becomes 0.3..0.7.
            // The size and the other direction stay as they are.
            const double e = (s->cx1 - s->cx0) / 2;
            s->cx0 = 0.5 - e, s->cx1 = 0.5 + e;
        }
        else
        {
            const double e = (s->cy1 - s->cy0) / 2;
            s->cy0 = 0.5 - e, s->cy1 = 0.5 + e;
        }
        call_invalidate_image_panes();
        preview_size_to_fit(w);
        return true;
    case control_clicked_message: set_overlay_for_fit(fw); return false;
    default: return false;
    }
}

// The one extra input is the reference image in slot 0. The output size is the target's and not
// the input's, so same_size is 0.
const transformation_window_steps size_to_fit_window_steps = {
    .steps = &size_to_fit_steps,
    .class_name = u"size_to_fit",
    .settings_extension = u".size to fit",
    .help_topic = 1660,
    .same_size = 0,
    .extra_input_count = 1,
    .has_amount = 0,
    .reset_clears_inputs = 1,
    .replay_reads_default = 1,
    .create_controls = create_size_to_fit_controls,
    .refresh_controls = refresh_size_to_fit_controls,
    .control_message = size_to_fit_control_message,
    .window_message = size_to_fit_window_message,
    .input_replaced = size_to_fit_input_replaced,
    .before_confirm = size_to_fit_before_confirm,
    .write_line = write_size_to_fit_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(size_to_fit) = describe<size_to_fit_window_steps>(menu_size_to_fit);
