// Color Curves: three point curves in HSV, HSL or RGB.  Two sets: the first acts where the
// amount mask is white, the second where it is black; without a mask only the first is used.
// The hue curve shifts each hue by its distance from the flat middle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "display/histogram.h"
#include "files/file_dialogs.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/paths.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/color_channels/color_curve_files.h"
#include "transformations/color_channels/color_models8.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

constexpr int32_t curves_hsv = 0, curves_hsl = 1, curves_rgb = 2;
// Exists in RGB only; on a change to HSV or HSL the window turns it into 2.
constexpr int32_t component_all = 3;

// Plain data, reached by offset from the key table below. Processing reads both sets, while the
// window edits only the one that which_curve selects.
struct color_curves_settings
{
    amount_settings amount; // its mode is always the range mode
    color_curve_set first;  // where the mask is white (the only set without a mask)
    int32_t component;      // of the first set shown: 0..2, 3 "All" (RGB)
    color_curve_set second; // where the mask is black
    int32_t b_component;
    int32_t which_curve; // the set shown: 0 first, 1 second
    int32_t mask_histogram;
};

// ---- settings text ---------------------------------------------------------------------------

#define FIELD(name) offsetof(color_curves_settings, name)
// One table for defaults, parsing and writing, so a new setting needs its entry here to be saved
// and read back. The component keys go up to 3 because of "All", the colour space keys only to 2.
constexpr setting_key color_curves_keys[] = {
    {.name = u"curve1", .kind = key_kind::curve, .offset = FIELD(first.curve1)},
    {.name = u"curve2", .kind = key_kind::curve, .offset = FIELD(first.curve2)},
    {.name = u"curve3", .kind = key_kind::curve, .offset = FIELD(first.curve3)},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = FIELD(first.colorspace), .max = 2},
    {.name = u"component", .kind = key_kind::choice, .offset = FIELD(component), .max = 3, .fallback = 2},
    {.name = u"b_curve1", .kind = key_kind::curve, .offset = FIELD(second.curve1)},
    {.name = u"b_curve2", .kind = key_kind::curve, .offset = FIELD(second.curve2)},
    {.name = u"b_curve3", .kind = key_kind::curve, .offset = FIELD(second.curve3)},
    {.name = u"b_colorspace", .kind = key_kind::choice, .offset = FIELD(second.colorspace), .max = 2},
    {.name = u"b_component", .kind = key_kind::choice, .offset = FIELD(b_component), .max = 3, .fallback = 2},
    {.name = u"which_curve", .kind = key_kind::choice, .offset = FIELD(which_curve), .max = 1},
    {.name = u"mask_histogram", .kind = key_kind::choice, .offset = FIELD(mask_histogram), .max = 1},
};
#undef FIELD

// The flat middle line: no hue change.
void color_curves_set_flat_hue_curve(curve_record *curve)
{
    *curve = curve_record{2, 2, {0, 255}, {128, 128}};
}

// The hue curves are set after the schema defaults, which write the same fields. An identity curve
// in their place would shift almost every hue instead of leaving it alone.
void set_color_curves_defaults(void *settings)
{
    auto *s = static_cast<color_curves_settings *>(settings);
    set_schema_defaults<color_curves_keys>(settings);
    color_curves_set_flat_hue_curve(&s->first.curve1);
    color_curves_set_flat_hue_curve(&s->second.curve1);
    s->amount.mode = amount_mode_range;
}

bool parse_color_curves_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<color_curves_settings *>(settings);
    parse_schema_keys<color_curves_keys>(settings, count, tokens);
    // Set again after parsing, so that no settings text can bring in another mode.
    s->amount.mode = amount_mode_range;
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// The tables of one set: 8-bit and 16-bit per curve, and the 8-bit curves on the 4096 scale of
// the 8-bit colour models.
struct color_curves_tables
{
    // In every table the first index is the curve, 0 to 2, and the second is the input level.
    uint8_t l8[3][256];
    uint16_t l16[3][65536];
    // One entry more than 4096, because full scale is 4096 itself and must be a valid index.
    uint16_t t12[3][4097];
    int32_t colorspace;
    // Judged from the 8-bit tables, whatever the depth of the image.
    bool neutral; // the set changes no colour
};

const curve_record *get_curve_of_set(const color_curve_set *set, int k)
{
    return k == 0 ? &set->curve1 : k == 1 ? &set->curve2 : &set->curve3;
}

// True when each level maps to itself, which is how a curve other than hue leaves the picture
// unchanged.
bool is_identity_table8(const uint8_t *table)
{
    for (int i = 0; i < 256; i++)
        if (table[i] != i)
            return false;
    return true;
}

// The neutral test for hue: an output of 128 at every level means no shift.
bool is_flat_table8(const uint8_t *table)
{
    for (int i = 0; i < 256; i++)
        if (table[i] != 128)
            return false;
    return true;
}

// The 16-bit tables only for 16-bit input: three curves of 65536 points cost more than an 8-bit
// image's pass on all cores.
void build_color_curves_tables(const color_curve_set *set, color_curves_tables *t, bool wide)
{
    for (int k = 0; k < 3; k++)
    {
        compute_curve_lut8(get_curve_of_set(set, k), t->l8[k]);
        if (wide)
            compute_curve_lut16(get_curve_of_set(set, k), t->l16[k], false);
        // Goes down to 8 bits, through the curve and up again, rounding both times. For i = 2048
        // the index is 128; an identity curve then gives (128 * 4096 + 127) / 255 = 2056. Both
        // ends are exact: 0 stays 0 and 4096 stays 4096.
        for (int i = 0; i <= 4096; i++)
            t->t12[k][i] = uint16_t((t->l8[k][(i * 255 + 2048) / 4096] * 4096 + 127) / 255);
    }
    t->colorspace = set->colorspace;
    const bool same_rest = is_identity_table8(t->l8[1]) && is_identity_table8(t->l8[2]);
    // Hue is neutral when flat, every other curve when it is the identity, so the first table is
    // tested according to the space. An unknown space counts as neutral and leaves the pixels as
    // they are.
    if (set->colorspace == curves_rgb)
        t->neutral = is_identity_table8(t->l8[0]) && same_rest;
    else if (set->colorspace == curves_hsv || set->colorspace == curves_hsl)
        t->neutral = is_flat_table8(t->l8[0]) && same_rest;
    else
        t->neutral = true;
}

// Index 0 belongs to the first set and 1 to the second. The 16-bit tables alone take 393216 bytes
// a set, so they live in the run's state and not on the stack.
struct color_curves_state
{
    color_curves_tables sets[2];
    HWND amount_control; // the window's, whose second slider follows the second set; null in a run
};

// ---- row kernel ------------------------------------------------------------------------------

template<int space>
inline void curve_pixel8(int *r, int *g, int *b, const color_curves_tables *t)
{
    // The space is a template argument, so the choice of conversion costs nothing per pixel. The
    // variable x is V in one model and L in the other.
    int h, s, x;
    space == curves_hsv ? convert_rgb8_to_hsv12_fast(*r, *g, *b, &h, &s, &x)
                        : convert_rgb8_to_hsl12_fast(*r, *g, *b, &h, &s, &x);
    // The table holds a shifted position, not a new hue: shift_hue takes the distance from the
    // flat value and wraps the result on the circle of 4096. Saturation and V or L are replaced
    // outright.
    h = shift_hue(h, t->t12[0][h], flat_hue_shift12, 4096);
    s = t->t12[1][s];
    x = t->t12[2][x];
    space == curves_hsv ? convert_hsv12_to_rgb8_fast(h, s, x, r, g, b) : convert_hsl12_to_rgb8(h, s, x, r, g, b);
}

// As the 8-bit version, but through the 65536-entry tables and on a hue circle of 65536. Those
// tables are filled only for wide input, so this must not be called for anything else.
template<int space>
inline void curve_pixel16(int *r, int *g, int *b, const color_curves_tables *t)
{
    int h, s, x;
    space == curves_hsv ? convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &x)
                        : convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &x);
    h = shift_hue(h, t->l16[0][h], flat_hue_shift16, 65536);
    s = t->l16[1][s];
    x = t->l16[2][x];
    space == curves_hsv ? convert_hsv16_to_rgb16(h, s, x, r, g, b) : convert_hsl16_to_rgb16(h, s, x, r, g, b);
}

// An 8-bit HSV row, pixel by pixel the same as curve_pixel8<curves_hsv> (the hue shift's
// modulo of a 4096 circle is the low 12 bits), a chunk at a time: the colours into planes that
// stay in the first-level cache, the three curves on the planes (t12 is each 8-bit curve between
// the closed forms of the 8-bit and 12-bit scales), and back.
void curve_row_hsv8(const uint8_t *in, uint8_t *out, int32_t width, const color_curves_tables *t)
{
    constexpr int32_t chunk = 256;
    // Room for one chunk only, so n must never exceed 256.
    alignas(64) uint16_t h[chunk], s[chunk], v[chunk];
    for (int32_t x = 0; x < width; x += chunk)
    {
        // The last chunk may be short: a width of 600 is done as 256, 256 and 88.
        const int32_t n = std::min(chunk, width - x);
        convert_bgr8_row_to_hsv12(in + 3 * x, n, h, s, v);
        // Works in place on the planes and takes the 8-bit tables directly, not t12.
        curve_hsv12_planes(h, s, v, n, t->l8[0], t->l8[1], t->l8[2], flat_hue_shift12);
        convert_hsv12_row_to_bgr8(h, s, v, n, out + 3 * x);
    }
}

// The row worker handed to the strip code. It holds only a pointer, so the tables must stay alive
// and unchanged until all rows are done.
struct color_curves_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const color_curves_tables *t;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        // Decided once per row, not per pixel. HSV has the plane version for 8-bit rows only;
        // 16-bit HSV goes through the general model_row.
        if (t->colorspace == curves_rgb)
            rgb_row<T>(in, out, width);
        else if (t->colorspace == curves_hsl)
            model_row<T, curves_hsl>(in, out, width);
        else if constexpr (sizeof(T) == 1)
            curve_row_hsv8(in, out, width, t);
        else
            model_row<T, curves_hsv>(in, out, width);
    }

    template<typename T>
    void rgb_row(const T *__restrict in, T *__restrict out, int32_t width) const
    {
        const T *r, *g, *b;
        // The sample size picks the tables, so 16-bit rows never touch the coarser 8-bit curves.
        if constexpr (sizeof(T) == 1)
            r = t->l8[0], g = t->l8[1], b = t->l8[2];
        else
            r = t->l16[0], g = t->l16[1], b = t->l16[2];
        // Pixels lie as blue, green, red while the curves are numbered red, green, blue; hence the
        // third curve on sample 0 and the first on sample 2.
        for (int32_t x = 0; x < width; x++)
            out[3 * x] = b[in[3 * x]], out[3 * x + 1] = g[in[3 * x + 1]], out[3 * x + 2] = r[in[3 * x + 2]];
    }

    // Reads all three samples before writing any, as each result depends on the whole pixel and
    // not on one channel.
    template<typename T, int space>
    void model_row(const T *__restrict in, T *__restrict out, int32_t width) const
    {
        for (int32_t x = 0; x < width; x++)
        {
            int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            if constexpr (sizeof(T) == 1)
                curve_pixel8<space>(&r, &g, &b, t);
            else
                curve_pixel16<space>(&r, &g, &b, t);
            out[3 * x] = T(b), out[3 * x + 1] = T(g), out[3 * x + 2] = T(r);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

// One set's result into its own buffer: a copy when it changes nothing.
bool run_color_curves_set(transformation_run *run, const color_curves_tables *t, pixel_buffer *result)
{
    const pixel_buffer *in = run->working_input;
    // The blend that follows needs a complete buffer for each side of the mask, so even an idle
    // set has to deliver one.
    if (t->neutral)
        return copy_pixel_buffer(in, result);
    if (alloc_output_like_of_type(in, result, in->type))
        return true;
    // Lives on this stack frame and is passed by address, which holds as long as run_strips
    // returns only after its last strip.
    const color_curves_kernel kernel{t};
    return run_strips(process_rows_detail::kernel_rows<color_curves_kernel>, run->steps->title, in, result,
                      (void *)&kernel, 1) != 0;
}

// Builds both sets' tables, then takes one of two ways. Without a mask the first set is written
// directly to the output; with one, both sets are run in full on the same input and blended by the
// mask. Returns 1 on failure.
uint8_t process_color_curves(transformation_run *run)
{
    auto *s = static_cast<color_curves_settings *>(run->settings);
    auto *state = static_cast<color_curves_state *>(run->state);
    // Comes before the tables, since what is built depends on there being just two possible pixel
    // types.
    if (refuse_input_type(run, color_curves_kernel::types))
        return 1;
    const bool wide = run->working_input->type == pixel_type_rgb48;
    build_color_curves_tables(&s->first, &state->sets[0], wide);
    // Built even when there is no mask yet, because its neutral flag is needed for the slider just
    // below.
    build_color_curves_tables(&s->second, &state->sets[1], wide);
    // The second slider sets the amount where the mask is black: idle while that set is neutral.
    if (state->amount_control)
        disable_amount_slider(state->amount_control, state->sets[1].neutral);
    // Tells the two meanings of a null mask apart: none was chosen, which is a normal run, or the
    // chosen one was refused, which ends the run.
    bool refused = false;
    if (!get_run_mask(run, &refused))
        return refused ? 1
                       : process_rows(run, color_curves_kernel{&state->sets[0]},
                                      {.neutral = state->sets[0].neutral, .writes_every_sample = true});
    const pixel_buffer *in = run->working_input;
    // With amounts that change nothing the curves need not be run at all.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The holders own the intermediate buffers, so each return below releases them, including one
    // after the first set succeeded and the second failed.
    pixel_buffer_holder white, black;
    if (run_color_curves_set(run, &state->sets[0], &white.b) || run_color_curves_set(run, &state->sets[1], &black.b) ||
        alloc_run_output(run, 0, true))
        return 1;
    // The black side is passed before the white side, opposite to the order in which the sets were
    // run. Swapping them would exchange the areas of the two curves.
    return apply_amount_black_white(in, &black.b, &white.b, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_curves_steps = {
    .command = u"color_curves",
    .title = u"Color Curves",
    .amount_mode = amount_mode_range,
    .amount_enabled = 1,
    .settings_size = sizeof(color_curves_settings),
    .state_size = sizeof(color_curves_state),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_color_curves_defaults,
    .parse_keys = parse_color_curves_keys,
    .process = process_color_curves,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int color_curves_colorspace_list_id = 101;
constexpr int color_curves_curve_control_id = 102;
// The three lists must keep consecutive ids in colour space order, since they are found as
// component_list_id plus the space.
constexpr int component_list_id = 103; // 103 HSV, 104 HSL, 105 RGB
constexpr int color_curves_histogram_bar_id = 110;
constexpr int which_set_bar_id = 111;
constexpr int menu_load_curves = 106;
constexpr int menu_save_curves = 107;
constexpr int menu_load_cube = 108;
constexpr int menu_save_cube = 109;
// Passed to every histogram and table call below, so all of them work with the same sample count.
constexpr int curves_histogram_samples = 1000000;

// Indexed by colour space. The position of an item is the component number, which puts "All" at 3
// and only in the RGB list.
constexpr const char16_t *component_items[3] = {u"\0H\0S\0V\0\u0001", u"\0H\0S\0L\0\u0001",
                                                u"\0R\0G\0B\0All\0\u0001"};
// Curve control kinds by colour space and component.
constexpr int curve_kinds[3][4] = {{6, 3, 1, 1}, {7, 4, 2, 2}, {8, 9, 10, 5}};

// Kept for the life of the window and reached through w->own. The bins are one histogram per
// component; detail is the two-dimensional table for the component shown in HSV or HSL.
struct color_curves_window_state
{
    histogram_bins bins[3];
    color_histogram_row detail[256];
};

color_curves_settings *curves_settings_of(transformation_window *w)
{
    return static_cast<color_curves_settings *>(w->run.settings);
}

// Returns a pointer into the settings, so a write through it is an edit of the settings
// themselves. Any which_curve other than 1 means the first set.
color_curve_set *shown_set(color_curves_settings *s)
{
    return s->which_curve == 1 ? &s->second : &s->first;
}

// Each set remembers its own component, so switching between the sets brings back what was last
// looked at in each.
int32_t *shown_component(color_curves_settings *s)
{
    return s->which_curve == 1 ? &s->b_component : &s->component;
}

curve_record *color_curves_get_set_curve(color_curve_set *set, int k)
{
    return k == 0 ? &set->curve1 : k == 1 ? &set->curve2 : &set->curve3;
}

// Asks the settings, not the amount control; the settings must therefore be brought up to date
// before this is used.
bool has_mask(transformation_window *w)
{
    return has_amount_mask(&curves_settings_of(w)->amount);
}

// The histograms of the shown set's colour space, weighted by the mask when asked, and what the
// curve control shows of them for the component.
void update_color_curves_histograms(transformation_window *w)
{
    auto *ws = static_cast<color_curves_window_state *>(w->own);
    color_curves_settings *s = curves_settings_of(w);
    HWND curve = GetDlgItem(w->window, color_curves_curve_control_id);
    const pixel_buffer *in = w->run.working_input;
    // Either may be missing: the state when its allocation failed, the curve control while the
    // window is still being built.
    if (!ws || !curve)
        return;
    // Cleared before the input is tested, so that nothing of an earlier image remains in them when
    // there is no usable input.
    for (histogram_bins &bins : ws->bins)
        bins = {};
    // Null pointers take the old histograms off the control.
    if (!in || !has_pixels(in) || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return set_curve_control_histograms(curve, nullptr, nullptr, nullptr, nullptr);
    // A copy, because its amounts are overwritten for the weighting and the user's own must stay
    // as they are.
    amount_settings weights = s->amount;
    const bool weighted = s->mask_histogram == 1 && has_amount_mask(&s->amount);
    weights.amount = s->which_curve == 1 ? amount_full : 0;
    weights.second_amount = s->which_curve == 1 ? 0 : amount_full;
    const amount_settings *by = weighted ? &weights : nullptr;
    // The clamped values serve as indexes below, and the settings come from text or controls.
    const int space = clamp_int(shown_set(s)->colorspace, 0, 2), component = clamp_int(*shown_component(s), 0, 3);
    histogram_bins *h = ws->bins;
    const int n = curves_histogram_samples;
    if (space == curves_rgb)
        compute_rgb_histograms_masked(in, by, &h[0], &h[1], &h[2], n, false);
    else if (space == curves_hsv)
    {
        compute_hsv_histograms_masked(in, by, &h[0], &h[1], &h[2], n, false);
        // Only the table for the component on show is computed; the other two would cost a pass
        // each and not be seen.
        component == 0   ? compute_hsv_hue_value_table_masked(in, by, ws->detail, n)
        : component == 1 ? compute_hsv_saturation_hue_table_masked(in, by, ws->detail, n)
                         : compute_hsv_value_hue_table_masked(in, by, ws->detail, n);
    }
    else
    {
        compute_hsl_histograms_masked(in, by, &h[0], &h[1], &h[2], n, false);
        component == 0   ? compute_hsl_hue_lightness_table_masked(in, by, ws->detail, n)
        : component == 1 ? compute_hsl_saturation_hue_table_masked(in, by, ws->detail, n)
                         : compute_hsl_lightness_hue_table_masked(in, by, ws->detail, n);
    }
    // RGB has no two-dimensional table, and what ws->detail still holds from another colour space
    // must not be drawn.
    const color_histogram_row *detail = space == curves_rgb ? nullptr : ws->detail;
    // "All" hands over the three histograms together; a single component gets its own and, outside
    // RGB, the detail table.
    if (component == component_all)
        set_curve_control_histograms(curve, &h[0], &h[1], &h[2], nullptr);
    else
        set_curve_control_histograms(curve, &h[component], nullptr, nullptr, detail);
}

// The shown component's curve, its kind and its histograms into the curve control.
void show_shown_curve(transformation_window *w)
{
    color_curves_settings *s = curves_settings_of(w);
    color_curve_set *set = shown_set(s);
    const int space = clamp_int(set->colorspace, 0, 2);
    int component = clamp_int(*shown_component(s), 0, 3);
    HWND curve = GetDlgItem(w->window, color_curves_curve_control_id);
    // "All" has no curve of its own, so the first one stands for it. An edit then goes to all
    // three, in the curve_changed_message case below.
    set_curve_in_control(curve, color_curves_get_set_curve(set, component == component_all ? 0 : component));
    set_curve_control_kind(curve, curve_kinds[space][component]);
    update_color_curves_histograms(w);
}

// Brings every control into line with the settings, and also corrects settings that do not fit
// together. It is called after a load, a change of space or set, and the loss of the mask.
void refresh_color_curves_controls(transformation_window *w)
{
    color_curves_settings *s = curves_settings_of(w);
    const bool masked = has_mask(w);
    // Must come before any use of shown_set or shown_component, both of which depend on it.
    // Without a mask the second set has no effect, so it may not stay on show.
    if (!masked)
        s->which_curve = 0;
    HWND selector = GetDlgItem(w->window, which_set_bar_id);
    ShowWindow(selector, masked ? SW_SHOW : SW_HIDE);
    select_image_bar_button(selector, s->which_curve == 1 ? 1 : 0);
    set_image_bar_button_down(GetDlgItem(w->window, color_curves_histogram_bar_id), 0, s->mask_histogram == 1);
    color_curve_set *set = shown_set(s);
    const int space = clamp_int(set->colorspace, 0, 2);
    // After a load or a switch of sets "All" can meet a space that has no such item; 2, the last
    // component, takes its place.
    if (space != curves_rgb && *shown_component(s) == component_all)
        *shown_component(s) = 2;
    set_popup_list_selection(GetDlgItem(w->window, color_curves_colorspace_list_id), space);
    // All three lists are updated but only the one of the current space is visible. The hidden
    // ones are clamped to their own number of items.
    for (int k = 0; k < 3; k++)
    {
        HWND list = GetDlgItem(w->window, component_list_id + k);
        set_popup_list_selection(list, clamp_int(*shown_component(s), 0, k == curves_rgb ? 3 : 2));
        ShowWindow(list, k == space ? SW_SHOW : SW_HIDE);
    }
    show_shown_curve(w);
}

int create_color_curves_controls(transformation_window *w, int x, int y, int *width)
{
    // Zeroed, so the bins start empty. A null result is tolerated: the window then works without
    // histograms. Freed on WM_DESTROY.
    w->own = std::calloc(1, sizeof(color_curves_window_state));
    auto *state = static_cast<color_curves_state *>(w->run.state);
    // From here on process_color_curves can reach the window's slider. WM_DESTROY clears it again.
    state->amount_control = w->amount;
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    const int bar_x = get_button_row_end(w);
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    // A toggle, as it has a single button that is either on or off; the set bar below is a radio
    // bar, where one of two is down.
    create_image_bar(bar_x, spacing, image_bar_toggle, button, 1, 1, histogram_bitmap, histogram_tip, w->window,
                     color_curves_histogram_bar_id);
    const char16_t *const set_bitmaps[] = {u"Masked Curve.bmp", u"Unmasked Curve.bmp"};
    const char16_t *const set_tips[] = {u"Curve for areas where mask is white", u"Curve for areas where mask is black"};
    HWND set_bar = create_image_bar(bar_x + button + spacing, spacing, image_bar_radio, button, 2, 1, set_bitmaps,
                                    set_tips, w->window, which_set_bar_id);
    *width = get_control_right(w->window, set_bar) - x;
    // The width is also the height of the square curve control, so this minimum keeps the curve
    // large enough to work on when the bars are short.
    if (*width < 12 * button)
        *width = 12 * button;
    // Kept because the next call moves y on, while the component lists belong on the same row as
    // the colour space list.
    int list_y = y;
    HWND space_list =
        add_popup_list_row(w, x, &y, width, 0, u"Color Space:\0HSV\0HSL\0RGB\0\u0001", color_curves_colorspace_list_id);
    const int lists_x = get_control_right(w->window, space_list) + spacing;
    // All three are made at the same place; the refresh at the end hides two of them.
    for (int k = 0; k < 3; k++)
        create_popup_list(lists_x, list_y, w->window, 0, component_items[k], component_list_id + k);
    auto *ws = static_cast<color_curves_window_state *>(w->own);
    // Made without histograms; the refresh below supplies them once all controls exist.
    create_curve_control(x, y, *width, *width, w->window, color_curves_curve_control_id, 1, ws ? &ws->bins[0] : nullptr,
                         nullptr, nullptr, nullptr, true, nullptr, nullptr);
    y += *width + spacing;
    set_probe_owner(w->window, 0, 2);
    // Has to be last: it looks the controls up by id and would miss any not yet created.
    refresh_color_curves_controls(w);
    // The height used, less the gap added after the last control.
    return y - top - spacing;
}

// These commands come back through WM_COMMAND to color_curves_menu_command, so each id needs a
// case there.
void extend_color_curves_menu(transformation_window *, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_load_curves, u"Load color curves...");
    AppendMenuW(menu, MF_STRING, menu_save_curves, u"Save color curves...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_load_cube, u"Load from cube file...");
    AppendMenuW(menu, MF_STRING, menu_save_cube, u"Save as cube file...");
}

// The Save dialog until the name has the extension, then the first set into the file.
void save_curves_through_dialog(color_curves_settings *s, const char16_t *type, const char16_t *pattern,
                                const char16_t *folder, const char16_t *title, const char16_t *extension,
                                const char16_t *wrong)
{
    char16_t path[path_buffer_size] = u"";
    for (;;)
    {
        // Cancelling is the only way out without writing a file.
        if (save_file_dialog(path, type, pattern, folder, title, true))
            return;
        if (!check_extension(path, extension))
            break;
        report_error(wrong);
        // Puts the right extension on the name, so the dialog opens again with something the user
        // can simply accept.
        strip_extension(path);
        add_default_extension(path, extension);
    }
    // The result is not needed, as a failed save reports itself and changes no settings.
    save_color_curves_file(path, &s->first);
}

// Returns true after a load, which can change the picture, and false after a cancelled dialog or a
// save, which cannot.
bool color_curves_menu_command(transformation_window *w, int id)
{
    color_curves_settings *s = curves_settings_of(w);
    char16_t path[path_buffer_size] = u"";
    switch (id)
    {
    case menu_load_curves:
    {
        const char16_t *const names[] = {u"Color Curve Files", u"Photoshop Curve Files", u"Photoshop Map Files"};
        const char16_t *const patterns[] = {u"*.cc", u"*.acv", u"*.amp"};
        if (show_open_dialog(path, path_buffer_size, 3, names, patterns, u"Color Curves", u"Load Color Curves File"))
            return false;
        // Goes into the first set even while the second is shown. A failed load leaves that set as
        // it was, and the refresh then merely shows it again.
        load_color_curves_file(path, &s->first);
        refresh_color_curves_controls(w);
        return true;
    }
    case menu_load_cube:
        if (open_file_dialog(path, path_buffer_size, u"Cube Files", u"*.cube", u"Cube Files", u"Load Cube File"))
            return false;
        // The same loader as for the other files; the extension of the chosen path picks the
        // reader.
        load_color_curves_file(path, &s->first);
        refresh_color_curves_controls(w);
        return true;
    case menu_save_curves:
        save_curves_through_dialog(s, u"Color Curves Files", u"*.cc", u"Color Curves", u"Save Color Curves File",
                                   u".cc", u"Color curves files must have an extension of .cc");
        return false;
    case menu_save_cube:
        // The first set is what is written, so it is the one tested.
        if (s->first.colorspace != curves_rgb)
        {
            report_error(u"Only RGB curves can be saved as a cube file");
            return false;
        }
        save_curves_through_dialog(s, u"Cube Files", u"*.cube", u"Cube Files", u"Save Cube File", u".cube",
                                   u"Cube files must have an extension of .cube");
        return false;
    default: return false;
    }
}

// A new colour space for the shown set: leaving RGB keeps blue as V or L with a flat hue and
// an identity saturation; going to RGB gives all three channels the V or L curve.
bool change_color_space(transformation_window *w, int32_t space)
{
    color_curves_settings *s = curves_settings_of(w);
    color_curve_set *set = shown_set(s);
    // Choosing the current space again has to stop here, or a second choice of HSV would count as
    // a change and cause a needless new run.
    if (space < 0 || space > 2 || space == set->colorspace)
        return false;
    // Remembered before it is overwritten, since the conversion depends on both the old and the
    // new space.
    const int32_t old = set->colorspace;
    set->colorspace = space;
    // Only crossing between RGB and the other two touches curves. From HSV to HSL or back, all
    // three stay, and the V curve serves as the L curve.
    if (old == curves_rgb)
    {
        color_curves_set_flat_hue_curve(&set->curve1);
        set_identity_curve(&set->curve2);
    }
    else if (space == curves_rgb)
        set->curve1 = set->curve2 = set->curve3;
    if (space != curves_rgb && *shown_component(s) == component_all)
        *shown_component(s) = 2;
    // The lists, the kind of curve and the histograms all depend on the space, so everything is
    // refreshed and not just the curve.
    refresh_color_curves_controls(w);
    return true;
}

// Where this returns true, the settings behind the picture have been changed or another component
// was chosen; matters of display alone, such as the histogram button, return false.
bool color_curves_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_curves_settings *s = curves_settings_of(w);
    HWND curve = GetDlgItem(w->window, color_curves_curve_control_id);
    switch (message)
    {
    case WM_COMMAND: return color_curves_menu_command(w, LOWORD(wparam));
    // A new input leaves the curves alone but makes the histograms stale.
    case input_replaced_message: update_color_curves_histograms(w); return false;
    case control_clicked_message: SendMessageW(curve, activate_control_message, 0, 0); return false;
    case image_bar_click_message:
        if (int(wparam) == color_curves_histogram_bar_id && lparam >= 0)
        {
            // Read back from the button, not flipped here, so setting and button cannot drift
            // apart.
            s->mask_histogram = is_image_bar_button_down(GetDlgItem(w->window, color_curves_histogram_bar_id),
                                                         0) ? 1 : 0;
            update_color_curves_histograms(w);
        }
        else if (int(wparam) == which_set_bar_id && lparam >= 0)
        {
            // The refresh also changes colour space, component and curve, as each set has its own.
            s->which_curve = get_image_bar_first_down(GetDlgItem(w->window, which_set_bar_id)) == 1 ? 1 : 0;
            refresh_color_curves_controls(w);
        }
        return false;
    case popup_list_changed_message:
        if (int(wparam) == color_curves_colorspace_list_id)
            return change_color_space(w, int32_t(lparam));
        // Accepts the ids 103 to 105, one list for each space, and only item numbers that are
        // valid components.
        if (int(wparam) >= component_list_id && int(wparam) < component_list_id + 3 && lparam >= 0 && lparam <= 3)
        {
            *shown_component(s) = int32_t(lparam);
            show_shown_curve(w);
            return true;
        }
        return false;
    case curve_changed_message:
    {
        if (int(wparam) != color_curves_curve_control_id)
            return false;
        color_curve_set *set = shown_set(s);
        curve_record edited;
        get_curve_from_control(curve, &edited);
        const int component = clamp_int(*shown_component(s), 0, 3);
        // With "All" the edited curve is written to red, green and blue alike, replacing any
        // differences between them; otherwise only the component shown is changed.
        for (int k = 0; k < 3; k++)
            if (component == component_all || component == k)
                *color_curves_get_set_curve(set, k) = edited;
        return true;
    }
    case probe_down_message:
    case probe_drag_message:
    case probe_up_message:
        // The curve control reads the probe from its lparam.
        SendMessageW(curve, message, wparam, wparam);
        return false;
    default: return false;
    }
}

// Sees the amount control's changes before the common window takes them: the selector shows
// only with a mask, and without one the masked set is the one shown.
bool color_curves_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *)
{
    switch (message)
    {
    case WM_DESTROY:
        // Sent while the control still exists and before the histogram memory goes.
        SendMessageW(GetDlgItem(w->window, color_curves_curve_control_id), probe_released_message, 0, 0);
        std::free(w->own);
        w->own = nullptr;
        // The run's state may outlast the window, and a later run must not address a slider that
        // is gone.
        static_cast<color_curves_state *>(w->run.state)->amount_control = nullptr;
        return false;
    case amount_changed_message:
        if (int(wparam) != amount_control_id || !w->amount)
            return false;
    {
        color_curves_settings *s = curves_settings_of(w);
        // The settings take the new amounts first, because the mask test and the histogram weights
        // below are read from them.
        get_amount_control_settings(w->amount, &s->amount);
        s->amount.mode = amount_mode_range;
        const bool masked = has_amount_mask(&s->amount);
        // Losing the mask while the second set is shown needs the full refresh, which goes back to
        // the first set. In other cases only the selector's visibility can change, plus the
        // histograms if they are weighted by the mask.
        if (!masked && s->which_curve == 1)
            refresh_color_curves_controls(w);
        else
        {
            ShowWindow(GetDlgItem(w->window, which_set_bar_id), masked ? SW_SHOW : SW_HIDE);
            if (s->mask_histogram == 1)
                update_color_curves_histograms(w);
        }
        // False in both cases, so the common window still handles the change itself.
        return false;
    }
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t color_curves_wide_controls[] = {color_curves_curve_control_id, 0};

// Ties the window to the steps above. Writing uses the same key table as parsing, so saved
// settings read back into the same fields. The curve control is both the wide control and the
// filling one, so it takes up the room when the window grows.
const transformation_window_steps color_curves_window = {
    .steps = &color_curves_steps,
    .class_name = u"ccurve",
    .settings_extension = u".color curves",
    .help_topic = 750,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<color_curves_keys>,
    .create_controls = create_color_curves_controls,
    .wide_controls = color_curves_wide_controls,
    .filling_control = color_curves_curve_control_id,
    .refresh_controls = refresh_color_curves_controls,
    .extend_settings_menu = extend_color_curves_menu,
    .control_message = color_curves_control_message,
    .window_message = color_curves_window_message,
};

} // namespace

// The one name that leaves the unnamed namespace; the menu id and, through the window steps, all
// of the processing hang on it.
TRANSFORMATION_DESCRIPTOR(color_curves) = describe<color_curves_window>(menu_color_curves);
