// Repeat: copies of up to four overlay images scattered over the input, each one of the
// overlays chosen at random, scaled and turned by random amounts within the set ranges, and
// laid at a random place that wraps around the edges.  A mask per overlay makes parts of its
// copies transparent.  Every run gives a new arrangement.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/integer_field.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

constexpr int repeat_overlay_count = 4;

// The scalar fields are reached by byte offset through repeat_keys, so a field whose type or name
// changes here must change there too. The masks have no entry in that table and are set, read and
// written by their own calls.
struct repeat_settings
{
    // After defaults, after parsing and after each edit in the window the amount of each record is
    // put to -1, since an overlay has a mask but no percentage.
    amount_settings masks[repeat_overlay_count]; // mask-only records, one per overlay input
    // Number of copies, held to 1..10000 both by parse_repeat_keys and by the field in the window.
    int32_t n;
    // Fractions of the overlay's own size, 0..1, shown in the window as percentages. Parsing does
    // not order the two; process_repeat draws between them whichever is larger.
    double size_min, size_max;
    // Degrees, -180..180. With both at 0 each drawn angle is exactly 0 and the turning step is
    // skipped.
    double angle_min, angle_max;
    // Raised by the New button and written into the settings line, so that pressing the button
    // counts as a change of settings. process_repeat does not read it.
    int32_t new_counter;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int repeat_count_id = 100;
constexpr int repeat_scale_label_id = 101;
constexpr int repeat_angle_label_id = 102;
constexpr int repeat_scale_slider_id = 103;
constexpr int repeat_angle_slider_id = 104;
constexpr int repeat_new_button_id = 105;
// The first of four consecutive ids, 200..203. The message handler gets the slot back by
// subtracting this base, so the ids must stay in a row and clear of the mask controls' 300..303.
constexpr int repeat_first_select_id = 200;
constexpr int repeat_first_mask_id = 300;

// Scale 0..1 spread over slider positions 0..10008; 0.5 gives 5004.
int repeat_scale_to_slider(double s)
{
    return round_to_int(s * 10008);
}
// The inverse of repeat_scale_to_slider: position 2502 gives 0.25. The divisor is a double, so the
// fraction is not lost to integer division.
double repeat_scale_from_slider(int v)
{
    return v / 10008.0;
}
// The middle of the slider, 5004, stands for no rotation: -180 gives 0, 90 gives 2502 + 5004 =
// 7506 and 180 gives 10008.
int repeat_angle_to_slider(double a)
{
    return round_to_int(a / 180 * 5004) + 5004;
}
// The inverse of repeat_angle_to_slider: 7506 gives 2502 * 360.0 / 10008 = 90 degrees.
double repeat_angle_from_slider(int v)
{
    return (v - 5004) * 360.0 / 10008;
}

// The widest finite range, so the table puts no tighter limit on scales and angles;
// parse_repeat_keys narrows them to 0..1 and -180..180 afterwards.
constexpr double repeat_real_limit = std::numeric_limits<double>::max();

// One table serves the defaults, the parsing, the key writer and the fallback message handler. The
// names must also match those spelled out in write_repeat_line, or a written line would not read
// back.
constexpr setting_key repeat_keys[] = {
    {.name = u"n", .offset = offsetof(repeat_settings, n), .min = -2147483647.0, .max = 2147483647.0, .fallback = 1},
    {.name = u"size_min", .kind = key_kind::real, .offset = offsetof(repeat_settings, size_min),
     .min = -repeat_real_limit, .max = repeat_real_limit, .fallback = 0.5, .format = u"%4f"},
    {.name = u"size_max", .kind = key_kind::real, .offset = offsetof(repeat_settings, size_max),
     .min = -repeat_real_limit, .max = repeat_real_limit, .fallback = 0.5, .format = u"%4f"},
    {.name = u"angle_min", .kind = key_kind::real, .offset = offsetof(repeat_settings, angle_min),
     .min = -repeat_real_limit, .max = repeat_real_limit, .format = u"%4f"},
    {.name = u"angle_max", .kind = key_kind::real, .offset = offsetof(repeat_settings, angle_max),
     .min = -repeat_real_limit, .max = repeat_real_limit, .format = u"%4f"},
    {.name = u"new_counter", .offset = offsetof(repeat_settings, new_counter), .min = -2147483647.0,
     .max = 2147483647.0},
};

// Gives each mask record its labels and ties it to its overlay slot and image. The caller must
// have set masks[0].owning_image, null or a real image, because the image is taken from there.
void init_repeat_masks(repeat_settings *s)
{
    // Taken before the loop, since the loop hands this same record to init_amount_settings to be
    // filled anew.
    image *img = s->masks[0].owning_image;
    for (int k = 0; k < repeat_overlay_count; k++)
    {
        char16_t label[64], name[64];
        format_text(label, 64, u"Overlay Mask %d:", k + 1);
        format_text(name, 64, u"Overlay Mask %d", k + 1);
        init_amount_settings(&s->masks[k], k, 0, amount_mode_percent, label, name, img, k, img);
        s->masks[k].amount = -1;
        // An image with fewer inputs gets captions just for those it has: with input_count 2,
        // slots 0 and 1.
        if (img && img->input_count > k)
        {
            char16_t caption[32];
            format_text(caption, 32, u"Overlay %d", k + 1);
            set_input_caption(img, k, caption);
        }
    }
}

// The table covers the scalar fields and init_repeat_masks the four mask records; both steps are
// needed for a complete set of defaults.
void set_repeat_defaults(void *settings)
{
    auto *s = static_cast<repeat_settings *>(settings);
    set_key_defaults(s, repeat_keys, std::size(repeat_keys));
    init_repeat_masks(s);
}

// A line may ask for any count or scale; more than 10000 copies would hold the interface for
// ever, and scales beyond 0..1 for copies larger than the overlays.
bool parse_repeat_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<repeat_settings *>(settings);
    parse_keys(s, repeat_keys, std::size(repeat_keys), count, tokens);
    for (int k = 0; k < repeat_overlay_count; k++)
    {
        char16_t key[8];
        // These keys count from 0, mask0 to mask3, while the captions in the window count from 1.
        // write_repeat_line uses the same names.
        format_text(key, 8, u"mask%d", k);
        parse_amount_settings(count, tokens, key, &s->masks[k]);
        // The parsed text may carry an amount of its own; the record goes back to being a mask
        // alone.
        s->masks[k].amount = -1;
    }
    // A count of 0 becomes 1 and 25000 becomes 10000.
    s->n = s->n < 1 ? 1 : s->n > 10000 ? 10000 : s->n;
    // The comparisons are arranged so that a value that is not a number fails the first one and
    // becomes 0. Otherwise 1.7 gives 1 and -0.2 gives 0.
    auto unit = [](double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; };
    s->size_min = unit(s->size_min);
    s->size_max = unit(s->size_max);
    // Built like unit above: 200 gives 180, and a value that is not a number ends at -180.
    auto degrees = [](double v) { return v > -180 ? (v < 180 ? v : 180.0) : -180.0; };
    s->angle_min = degrees(s->angle_min);
    s->angle_max = degrees(s->angle_max);
    return false;
}

// ---- state -----------------------------------------------------------------------------------

// One copy and its mask, made again for every copy.
struct repeat_state
{
    // scaled and turned hold the copy, scaled_mask and turned_mask its mask, and mask8 a 16-bit
    // mask narrowed to bytes. The turned pair is filled when the angle is not 0. The buffers
    // belong to the run's state, which is how free_repeat_state can reach them.
    pixel_buffer scaled, turned, mask8, scaled_mask, turned_mask;
};

// Used at the end of a run, when a copy fails midway and when the state is freed, so it may meet
// buffers that were already released or not yet filled.
void free_repeat_buffers(repeat_state *st)
{
    free_pixel_buffer(&st->scaled);
    free_pixel_buffer(&st->turned);
    free_pixel_buffer(&st->mask8);
    free_pixel_buffer(&st->scaled_mask);
    free_pixel_buffer(&st->turned_mask);
}

// ---- laying a copy ---------------------------------------------------------------------------

int32_t repeat_wrap(int64_t v, int32_t m)
{
    // The remainder takes the sign of v in C++, so a negative one is lifted by m: with m = 100, -3
    // gives 97 and 205 gives 5. m must not be 0; process_repeat refuses an input without pixels.
    const int64_t r = v % m;
    return int32_t(r < 0 ? r + m : r);
}

// The copy's pixels onto the output from (x0, y0), rows and columns taken modulo the output's
// size; with a mask each sample moves from the output's value towards the copy's by it.
template<typename T>
void lay_repeat_copy_as(const pixel_buffer *copy, const pixel_buffer *mask, pixel_buffer *out, int64_t x0, int64_t y0)
{
    // The samples per pixel, used for copy and output alike, which therefore must have the same
    // pixel type.
    const int ch = out->type == pixel_type_rgb24 || out->type == pixel_type_rgb48 ? 3 : 1;
    for (int32_t r = 0; r < copy->height; r++)
    {
        const T *from = reinterpret_cast<const T *>(copy->rows[r]);
        const uint8_t *m = mask ? mask->rows[r] : nullptr;
        // Wrapped anew for each row: with y0 = -10 and an output 100 rows high, copy row 0 lands
        // on row 90 and row 10 on row 0. A copy taller than the output laps over itself.
        T *to = reinterpret_cast<T *>(out->rows[repeat_wrap(y0 + r, out->height)]);
        // One division finds the first column; after that the loop compares with the width and
        // goes back to 0, which keeps x a valid column without dividing at each pixel.
        int32_t x = repeat_wrap(x0, out->width);
        for (int32_t c = 0; c < copy->width; c++, x = x + 1 == out->width ? 0 : x + 1)
            for (int k = 0; k < ch; k++)
            {
                // The mask has one byte per pixel, so m[c] is shared by the channels of the pixel
                // while the image samples are indexed by ch * c + k.
                const int v = from[ch * c + k];
                if (!m)
                    to[ch * x + k] = T(v);
                else if constexpr (sizeof(T) == 1)
                    to[ch * x + k] = T(mix8_table(to[ch * x + k], v, m[c]));
                else
                    to[ch * x + k] = T(mix8(to[ch * x + k], v, m[c]));
            }
    }
}

// Chooses the sample width from the output's type. That fits the copy as well, because
// process_repeat accepts overlays of the input's type alone and the output starts as a copy of the
// input.
void lay_repeat_copy(const pixel_buffer *copy, const pixel_buffer *mask, pixel_buffer *out, int64_t x0, int64_t y0)
{
    if (out->type == pixel_type_gray16 || out->type == pixel_type_rgb48)
        lay_repeat_copy_as<uint16_t>(copy, mask, out, x0, y0);
    else
        lay_repeat_copy_as<uint8_t>(copy, mask, out, x0, y0);
}

// The overlay scaled and turned into st->turned (or st->scaled), its mask likewise; true on
// failure.
bool prepare_repeat_copy(repeat_state *st, const pixel_buffer *overlay, const pixel_buffer *mask, double scale,
                         double angle, const pixel_buffer **copy, const pixel_buffer **copy_mask)
{
    // Held to at least 2 pixels a side, since a small scale may round to nothing: an overlay 300
    // wide gives 75 at scale 0.25, but at 0.001 it would give 0 and gets 2.
    const int32_t w = std::max(2, round_to_int(overlay->width * scale));
    const int32_t h = std::max(2, round_to_int(overlay->height * scale));
    if (resample_image(overlay, &st->scaled, w, h, 100.0, resample_bicubic, -1.0, false))
        return true;
    *copy = &st->scaled;
    // At exactly 0 the turning is skipped and *copy goes on pointing at the scaled buffer. The
    // mask below tests the same angle, so the two take the same path.
    if (angle != 0)
    {
        if (rotate_image(&st->scaled, &st->turned, angle, level_include_all))
            return true;
        *copy = &st->turned;
    }
    *copy_mask = nullptr;
    // With *copy_mask left null the copy is laid opaque.
    if (!mask)
        return false;
    const pixel_buffer *m8 = mask;
    // lay_repeat_copy_as reads the mask as bytes, so a 16-bit mask is narrowed first.
    if (mask->type == pixel_type_gray16)
    {
        if (convert_gray16_to_gray8(mask, &st->mask8))
            return true;
        m8 = &st->mask8;
    }
    // The mask is brought to the copy's w by h whatever its own size was, so that a mask sample
    // and a copy pixel share one index.
    if (resample_image(m8, &st->scaled_mask, w, h, 100.0, resample_bicubic, -1.0, false))
        return true;
    *copy_mask = &st->scaled_mask;
    if (angle != 0)
    {
        if (rotate_image(&st->scaled_mask, &st->turned_mask, angle, level_include_all))
            return true;
        *copy_mask = &st->turned_mask;
    }
    // A turned copy and its mask must cover the same pixels.
    if ((*copy_mask)->width != (*copy)->width || (*copy_mask)->height != (*copy)->height ||
        (*copy_mask)->type != pixel_type_gray8)
        *copy_mask = nullptr;
    // A mask that ends with another size or type than expected has been dropped above and the copy
    // is still laid, so this counts as success.
    return false;
}

// ---- process ---------------------------------------------------------------------------------

bool repeat_fail(transformation_run *run, const char16_t *message)
{
    // Without an image there is nowhere to put the message, but the failure is still returned. The
    // true becomes the result 1 of process_repeat.
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return true;
}

// Checks the input and overlays, starts the output as a copy of the input, then draws and lays one
// copy after another, later ones on top of earlier ones. Returns 0 on success and 1 on failure.
uint8_t process_repeat(transformation_run *run)
{
    auto *s = static_cast<repeat_settings *>(run->settings);
    auto *st = static_cast<repeat_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // A range test on the type, so it depends on the order of the pixel type values from gray8 to
    // rgb48.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48 || !has_pixels(in))
        return repeat_fail(run, u"Illegal input image type");
    // Indexed by slot with gaps left null, not packed together, because the same index picks the
    // overlay's mask.
    const pixel_buffer *overlays[repeat_overlay_count] = {};
    bool any = false;
    for (int k = 0; k < repeat_overlay_count && run->img && k < run->img->input_count; k++)
    {
        if (!run->img->inputs[k])
            continue;
        // An empty slot is passed over, but a chosen overlay that has no pixels or another type
        // than the input stops the run.
        const pixel_buffer *o = get_input_pixel_buffer(run->img, k);
        if (!o || !has_pixels(o) || o->type != in->type)
            return repeat_fail(run, u"All overlay images must be the same type as the input image");
        overlays[k] = o;
        any = true;
    }
    if (copy_pixel_buffer(in, run->output))
        return 1;
    // Without overlays the output is the plain input. The choice loop below also depends on this
    // return: with no filled slot it would not end.
    if (!any)
        return 0;
    reseed_random_for_run();
    for (int32_t j = 0; j < s->n; j++)
    {
        int k;
        // A draw that hits an empty slot is thrown back and drawn again. With slots 0 and 2
        // filled, results 1 and 3 repeat the draw, which shares their chance out between the
        // filled ones.
        do
            k = (get_random_int() / 1024) % repeat_overlay_count;
        while (!overlays[k]);
        // A point between the two ends: with 0.2 and 0.6 a draw of 0.5 gives 0.4. Equal ends give
        // one fixed size.
        const double scale = s->size_min + get_random_unit() * (s->size_max - s->size_min);
        const double angle = s->angle_min + get_random_unit() * (s->angle_max - s->angle_min);
        // The mask belongs to the slot, so it is looked up again for each copy once k is known.
        const pixel_buffer *mask = is_amount_mask_in_use(&s->masks[k]) ? get_amount_mask_image(&s->masks[k]) : nullptr;
        // A mask without pixels or in a type that cannot serve is ignored and the copy laid
        // opaque; it does not stop the run.
        if (mask && (!has_pixels(mask) || (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
            mask = nullptr;
        const pixel_buffer *copy = nullptr, *copy_mask = nullptr;
        // The work buffers are released before leaving, for this return skips the release at the
        // end.
        if (prepare_repeat_copy(st, overlays[k], mask, scale, angle, &copy, &copy_mask))
            return free_repeat_buffers(st), 1;
        const double v = get_random_unit(), u = get_random_unit();
        // The centre of the copy: in an input 400 wide, u = 0.25 gives column 100.
        const int64_t cx = round_to_int(in->width * u), cy = round_to_int(in->height * v);
        // The corner may be negative: centre 10 and a copy 50 wide give x0 = -15, which
        // repeat_wrap turns into column 385 of 400.
        lay_repeat_copy(copy, copy_mask, run->output, cx - copy->width / 2, cy - copy->height / 2);
    }
    free_repeat_buffers(st);
    return 0;
}

void free_repeat_state(transformation_run *run)
{
    free_repeat_buffers(static_cast<repeat_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps repeat_steps = {
    .command = u"repeat",
    .title = u"Repeat",
    .settings_size = sizeof(repeat_settings),
    .state_size = sizeof(repeat_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_repeat_defaults,
    .parse_keys = parse_repeat_keys,
    .process = process_repeat,
    .free_state = free_repeat_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int repeat_types = (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) | (1 << pixel_type_gray16) |
                             (1 << pixel_type_rgb48);

repeat_settings *repeat_settings_of(transformation_window *w)
{
    return static_cast<repeat_settings *>(w->run.settings);
}

// Writes the whole line, schema values and masks together. Its key names are the ones
// parse_repeat_keys looks for. The number format is switched for the duration, so any new return
// must come after end_c_number_format.
int write_repeat_line(const transformation_window *w, char16_t *out, size_t size)
{
    auto *s = static_cast<repeat_settings *>(w->run.settings);
    char16_t masks[repeat_overlay_count][amount_settings_text_size];
    begin_c_number_format();
    for (int k = 0; k < repeat_overlay_count; k++)
        format_amount_settings(masks[k], &s->masks[k]);
    const int n = format_text(out, size,
                              u"repeat 0 n %d size_min %4f size_max %4f angle_min %4f angle_max %4f new_counter %d "
                              u"mask0 %s mask1 %s mask2 %s mask3 %s display %d sync_scroll %d auto_preview %d",
                              s->n, s->size_min, s->size_max, s->angle_min, s->angle_max, s->new_counter, masks[0],
                              masks[1], masks[2], masks[3], w->run.display, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// Null when there is no image, when the image has too few inputs and when the slot is empty, which
// lets the selectors treat the three cases alike.
image *repeat_overlay_image(transformation_window *w, int k)
{
    return w->run.img && w->run.img->input_count > k ? w->run.img->inputs[k] : nullptr;
}

// Both ranges on their two-thumb sliders: the first thumb the least, the second the most.
void show_repeat_range_labels(transformation_window *w)
{
    const repeat_settings *s = repeat_settings_of(w);
    char16_t text[96];
    // The settings hold fractions, so 0.5 is shown as 50 percent.
    format_text_c(text, 96, u"Scale: %2f%% .. %2f%%", s->size_min * 100, s->size_max * 100);
    SetWindowTextW(GetDlgItem(w->window, repeat_scale_label_id), text);
    format_text_c(text, 96, u"Rotation: %2f\u00b0 .. %2f\u00b0", s->angle_min, s->angle_max);
    SetWindowTextW(GetDlgItem(w->window, repeat_angle_label_id), text);
}

// Settings to sliders and labels; take_repeat_range goes the other way.
void show_repeat_ranges(transformation_window *w)
{
    const repeat_settings *s = repeat_settings_of(w);
    set_slider_values(GetDlgItem(w->window, repeat_scale_slider_id), repeat_scale_to_slider(s->size_min),
                      repeat_scale_to_slider(s->size_max));
    set_slider_values(GetDlgItem(w->window, repeat_angle_slider_id), repeat_angle_to_slider(s->angle_min),
                      repeat_angle_to_slider(s->angle_max));
    show_repeat_range_labels(w);
}

// The thumbs' values into the range; they may have been dragged past each other.
void take_repeat_range(transformation_window *w, int id)
{
    repeat_settings *s = repeat_settings_of(w);
    int a = 0, b = 0;
    get_slider_values(GetDlgItem(w->window, id), &a, &b);
    // A negative second value means that the slider gave no second position; the range then
    // shrinks to the single value a.
    if (b < 0)
        b = a;
    // Thumbs at 7000 and 3000 are read as 3000..7000, so the window stores the lesser end in the
    // _min field.
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (id == repeat_scale_slider_id)
        s->size_min = repeat_scale_from_slider(lo), s->size_max = repeat_scale_from_slider(hi);
    else
        s->angle_min = repeat_angle_from_slider(lo), s->angle_max = repeat_angle_from_slider(hi);
    show_repeat_range_labels(w);
}

// Creates the rows from the top down, measuring each created control to place the next. Returns
// the height used, with the spacing after the last row, and widens *width to the widest row.
int create_repeat_controls(transformation_window *w, int x, int y, int *width)
{
    repeat_settings *s = repeat_settings_of(w);
    const int top = y;
    // The limits repeat the 1..10000 of parse_repeat_keys; change both together.
    HWND count = create_integer_control(x, y, 5 * w->font.button_size, w->window, u"Number of repetitions:", s->n, 1,
                                        10000, repeat_count_id);
    RECT r{};
    GetWindowRect(count, &r);
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    CreateWindowExW(0, u"BUTTON", u"New", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x + (r.right - r.left) + w->font.spacing,
                    y, 3 * w->font.button_size, r.bottom - r.top, w->window, HMENU(intptr_t(repeat_new_button_id)),
                    nullptr, nullptr);
    *width = (r.right - r.left) + w->font.spacing + 3 * w->font.button_size;
    y += r.bottom - r.top + w->font.spacing;
    for (int k = 0; k < repeat_overlay_count; k++)
    {
        char16_t label[64], title[64];
        format_text(label, 64, u"Overlay Image %d:", k + 1);
        format_text(title, 64, u"Overlay Image %d", k + 1);
        HWND select = create_image_select(x, y, w->window, w->run.img, label, title, -1, -1, -1,
                                          repeat_first_select_id + k, 2, repeat_types, -1, -1, w->run.img, 0, nullptr);
        set_image_select_choice(select, -1, -1, -1, repeat_overlay_image(w, k));
        GetWindowRect(select, &r);
        const int select_width = r.right - r.left, row_height = r.bottom - r.top;
        HWND mask = create_amount_control(x + select_width + w->font.spacing, y, select_width, w->window,
                                          repeat_first_mask_id + k, &s->masks[k]);
        GetWindowRect(mask, &r);
        // The selector and the mask control stand side by side, so the row is as high as the
        // taller one.
        const int h = std::max(row_height, int(r.bottom - r.top));
        *width = std::max(*width, select_width + w->font.spacing + int(r.right - r.left));
        y += h + w->font.spacing;
    }
    // The longest texts the labels can show, ended by null, so that the row is made wide enough
    // from the start; for the angles the minus signs make both ends longest.
    static const char16_t *const scale_widest[] = {u"Scale: 100.00% .. 100.00%", nullptr};
    static const char16_t *const angle_widest[] = {u"Rotation: -180.00\u00b0 .. -180.00\u00b0", nullptr};
    add_label_row(w, x, &y, width, u"Scale:", scale_widest, repeat_scale_label_id);
    add_slider_row(w, x, &y, width, 0, repeat_scale_slider_id);
    add_label_row(w, x, &y, width, u"Rotation:", angle_widest, repeat_angle_label_id);
    add_slider_row(w, x, &y, width, 0, repeat_angle_slider_id);
    // Comes after the rows exist, since the sliders and labels are found by their ids.
    show_repeat_ranges(w);
    return y - top;
}

// Brings the count, ranges, overlay choices and masks in the window back in line with the settings
// after these were changed from elsewhere.
void refresh_repeat_controls(transformation_window *w)
{
    repeat_settings *s = repeat_settings_of(w);
    show_repeat_ranges(w);
    set_integer_control_value(GetDlgItem(w->window, repeat_count_id), s->n);
    for (int k = 0; k < repeat_overlay_count; k++)
    {
        set_image_select_choice(GetDlgItem(w->window, repeat_first_select_id + k), -1, -1, -1,
                                repeat_overlay_image(w, k));
        set_amount_control_settings(GetDlgItem(w->window, repeat_first_mask_id + k), &s->masks[k]);
    }
}

// Carries an edit from a control into the settings and returns true when it counts as finished.
// Messages for other controls leave the switch and go to the schema's handler.
bool repeat_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    repeat_settings *s = repeat_settings_of(w);
    switch (message)
    {
    case WM_COMMAND:
        if (LOWORD(wparam) != repeat_new_button_id)
            break;
        s->new_counter++;
        return true;
    case slider_moved_message:
    case slider_released_message:
        if (wparam != repeat_scale_slider_id && wparam != repeat_angle_slider_id)
            break;
        take_repeat_range(w, int(wparam));
        // While a thumb is dragged the settings and labels already follow, but false is returned;
        // the release returns true.
        return message == slider_released_message;
    case integer_changed_message:
        if (wparam != repeat_count_id)
            break;
        return fetch_integer_control_value(GetDlgItem(w->window, repeat_count_id), &s->n);
    case image_select_changed_message:
        if (wparam >= repeat_first_select_id && wparam < repeat_first_select_id + repeat_overlay_count && w->run.img)
        {
            const int k = int(wparam) - repeat_first_select_id;
            int r = -1, g = -1, b = -1;
            image *chosen = nullptr;
            get_image_select_choice(GetDlgItem(w->window, int(wparam)), &r, &g, &b, &chosen);
            // The mask belonged to the overlay being replaced, so it is closed before the slot
            // changes. The mask control is then given the closed record, and apply_input_change
            // comes last, when slot and record agree.
            close_amount_mask(&s->masks[k]);
            w->run.img->inputs[k] = chosen;
            set_amount_control_settings(GetDlgItem(w->window, repeat_first_mask_id + k), &s->masks[k]);
            apply_input_change(w->window, w->run.img, k, false);
            return true;
        }
        break;
    case amount_changed_message:
        if (wparam >= repeat_first_mask_id && wparam < repeat_first_mask_id + repeat_overlay_count)
        {
            const int k = int(wparam) - repeat_first_mask_id;
            get_amount_control_settings(GetDlgItem(w->window, int(wparam)), &s->masks[k]);
            // The control returns a full record, so the amount is put back to -1 as after parsing.
            s->masks[k].amount = -1;
            return true;
        }
        break;
    case input_removed_message:
        // Reads the four slots again instead of working out which one was emptied.
        for (int k = 0; k < repeat_overlay_count; k++)
            set_image_select_choice(GetDlgItem(w->window, repeat_first_select_id + k), -1, -1, -1,
                                    repeat_overlay_image(w, k));
        return true;
    default: break;
    }
    return take_schema_message<repeat_keys>(w, message, wparam, lparam);
}

void close_repeat_masks(transformation_window *w)
{
    // By reference, so that the records in the settings are closed and not copies of them.
    for (amount_settings &m : repeat_settings_of(w)->masks)
        close_amount_mask(&m);
}

// The rows that follow the window's width.
constexpr int32_t repeat_wide_controls[] = {repeat_scale_label_id, repeat_scale_slider_id, repeat_angle_label_id,
                                            repeat_angle_slider_id, 0};

// mask_count and extra_input_count are written out as 4 and have to follow repeat_overlay_count.
const transformation_window_steps repeat_window = {
    .steps = &repeat_steps,
    .class_name = u"repeat",
    .help_topic = 1310,
    .mask_count = 4,
    .extra_input_count = 4,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<repeat_keys>,
    .create_controls = create_repeat_controls,
    .wide_controls = repeat_wide_controls,
    .refresh_controls = refresh_repeat_controls,
    .control_message = repeat_control_message,
    .close_own_masks = close_repeat_masks,
    .write_line = write_repeat_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(repeat) = describe<repeat_window>(menu_repeat);
