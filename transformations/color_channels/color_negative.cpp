// Color Negative: turns the scan of a colour negative into a positive.  Each channel runs from
// its black point (the film base, the brightest level) to its white point (the densest, darkest
// level), shaped by its gamma and squeezed into the output range; a saturation change follows.
// The points come from the image, leaving out a margin for the film holder, or from swatches.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct color_negative_settings
{
    amount_settings amount;
    int32_t minv, maxv; // the output range, levels 0..255
    int32_t black[3];   // R, G, B levels that become minv
    int32_t white[3];   // and maxv
    // Exponents applied to the 0..1 position between the black and white points. Parsing holds
    // them to 0.5..2, and 1 leaves the mapping linear.
    double rgamma, ggamma, bgamma;
    double saturation; // -1 gray .. 0 kept .. +1 full
    double margin;     // share of the smaller side left out at each edge by the automatic points
    // Not keys: the input the settings are read against.
    const pixel_buffer *input;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int negative_gamma_ids[3] = {104, 106, 118};
// Parallel to negative_gamma_ids by channel. Blue breaks the id-minus-one pattern of the other
// two: its slider is 118 but its label is 107.
constexpr int negative_gamma_label_ids[3] = {103, 105, 107};
constexpr int negative_saturation_id = 112;
constexpr int negative_margin_id = 116;
// Used as a limit that in practice does not bind; parse_color_negative_keys applies the real
// ranges afterwards.
constexpr double negative_any_real = 1e300;

// The slider is logarithmic, so halving and doubling lie equally far from the centre: 0.5 gives 0,
// 1 gives 5004 and 2 gives 10008.
int negative_gamma_to_slider(double gamma)
{
    return round_to_int((std::log2(gamma) + 1) * 5004);
}
double negative_gamma_from_slider(int position)
{
    return std::exp2((position - 5004) / 5004.0);
}
// Linear, with -1 at 0, unchanged colour at 5004 and +1 at 10008.
int negative_saturation_to_slider(double saturation)
{
    return round_to_int(saturation * 5004 + 5004);
}
double negative_saturation_from_slider(int position)
{
    return (position - 5004) / 5004.0;
}
int negative_margin_to_slider(double margin)
{
    return round_to_int(margin * 5 * slider_scale);
}
double negative_margin_from_slider(int position)
{
    return position * 0.2 / slider_scale;
}
// Used for the label text alone; the stored value stays a fraction.
double negative_percent(double value)
{
    return value * 100;
}
// The sign is part of the format, so a positive value reads as an increase, while zero shows
// without a sign and a negative value brings its own.
const char16_t *negative_saturation_label(const transformation_window *w)
{
    return static_cast<const color_negative_settings *>(w->run.settings)->saturation > 0 ? u"Saturation: +%2f%%"
                                                                                         : u"Saturation: %2f%%";
}

// Builds the table entry for one channel's gamma, so the three differ just in name, offset, ids
// and label. The channel index must match the order of the two id arrays.
constexpr setting_key negative_gamma_key(const char16_t *name, size_t offset, int channel, const char16_t *label)
{
    return {.name = name,
            .kind = key_kind::real,
            .offset = offset,
            .min = -negative_any_real,
            .max = negative_any_real,
            .fallback = 1,
            .control = key_control::slider,
            .control_id = negative_gamma_ids[channel],
            .label_id = negative_gamma_label_ids[channel],
            .label = label,
            .widest = u"Green Gamma: 2.00",
            .format = u"%4f",
            .to_slider = negative_gamma_to_slider,
            .from_slider = negative_gamma_from_slider,
            .row = 3};
}

#define NEGATIVE_FIELD(name) offsetof(color_negative_settings, name)
// This one table drives parsing, writing, defaults and the slider controls. The points are marked
// no_default because set_color_negative_defaults finds them in the image first. The points and the
// output range name no control here, so the window code creates and refreshes theirs by hand.
constexpr setting_key color_negative_keys[] = {
    {.name = u"black", .kind = key_kind::color, .offset = NEGATIVE_FIELD(black), .no_default = 1},
    {.name = u"white", .kind = key_kind::color, .offset = NEGATIVE_FIELD(white), .no_default = 1},
    negative_gamma_key(u"rgamma", NEGATIVE_FIELD(rgamma), 0, u"Red Gamma: %2f"),
    negative_gamma_key(u"ggamma", NEGATIVE_FIELD(ggamma), 1, u"Green Gamma: %2f"),
    negative_gamma_key(u"bgamma", NEGATIVE_FIELD(bgamma), 2, u"Blue Gamma: %2f"),
    {.name = u"saturation",
     .kind = key_kind::real,
     .offset = NEGATIVE_FIELD(saturation),
     .min = -negative_any_real,
     .max = negative_any_real,
     .control = key_control::slider,
     .control_id = negative_saturation_id,
     .widest = u"Saturation: +100.00%",
     .format = u"%4f",
     .to_slider = negative_saturation_to_slider,
     .from_slider = negative_saturation_from_slider,
     .label_of = negative_saturation_label,
     .label_value = negative_percent,
     .row = 2},
    {.name = u"margin",
     .kind = key_kind::real,
     .offset = NEGATIVE_FIELD(margin),
     .min = -negative_any_real,
     .max = negative_any_real,
     .fallback = 0.05,
     .control = key_control::slider,
     .control_id = negative_margin_id,
     .label = u"Margin: %2zf%%",
     .widest = u"Margin: 20.00%",
     .format = u"%4f",
     .to_slider = negative_margin_to_slider,
     .from_slider = negative_margin_from_slider,
     .label_value = negative_percent,
     .row = 1},
    {.name = u"minv", .offset = NEGATIVE_FIELD(minv), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"maxv", .offset = NEGATIVE_FIELD(maxv), .min = INT32_MIN, .max = INT32_MAX, .fallback = 255},
};
#undef NEGATIVE_FIELD

// The automatic points inside the margin: the black point the per-channel maximum, the white
// point the minimum; with no pixels left they stay black (0) and white (255).
void find_negative_points(const pixel_buffer *in, double margin, int32_t *black, int32_t *white)
{
    // Written before any test, so a null input, another pixel type or a margin that swallows the
    // image still gives the caller a defined pair.
    for (int c = 0; c < 3; c++)
        black[c] = 0, white[c] = 255;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    // One distance, taken from the smaller side, serves all four edges: a 3000 x 2000 image at
    // 0.05 loses 100 pixels at each. draw_negative_margin repeats this formula and has to stay in
    // step with it.
    const int c0 = round_to_int(std::min(in->width, in->height) * margin);
    // Seeded the wrong way round so that the first sample can replace both ends.
    int high[3] = {0, 0, 0}, low[3] = {255, 255, 255};
    for (int32_t y = c0; y < in->height - c0; y++)
    {
        const uint8_t *row8 = in->rows[y];
        const auto *row16 = reinterpret_cast<const uint16_t *>(row8);
        for (int32_t x = c0; x < in->width - c0; x++)
            for (int c = 0; c < 3; c++) // stored B, G, R
            {
                // c counts R, G, B while the samples lie B, G, R, hence the 2 - c. 16-bit samples
                // are brought down to 8 bits because the points are kept as 0..255 levels at
                // either depth.
                const int v =
                    in->type == pixel_type_rgb24 ? row8[3 * x + 2 - c] : bit_depth_16_to_8[row16[3 * x + 2 - c]];
                // Each channel is tracked on its own, so the resulting point may combine levels
                // from different pixels and be a colour that no single pixel has.
                high[c] = v > high[c] ? v : high[c];
                low[c] = v < low[c] ? v : low[c];
            }
    }
    // The margins meet or cross, so the loops above visited nothing. On a 100 x 100 image a margin
    // of 0.5 gives c0 = 50, and 50 >= 50 returns with 0 and 255 in place.
    if (c0 >= in->height - c0 || c0 >= in->width - c0)
        return;
    for (int c = 0; c < 3; c++)
        black[c] = high[c], white[c] = low[c];
}

// Must run before the defaults are set, since set_color_negative_defaults searches this buffer for
// the points.
void bind_color_negative_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<color_negative_settings *>(settings)->input = working_input;
}

// The points come from the margin the record holds: 0 in a new record, the current one on a reset.
void set_color_negative_defaults(void *settings)
{
    auto *s = static_cast<color_negative_settings *>(settings);
    // The finite test comes first because clamping does not remove a NaN. The limit of 0.5 is
    // wider than the control's 0.2; at 0.5 the area searched is already empty.
    const double margin = std::isfinite(s->margin) ? std::clamp(s->margin, 0.0, 0.5) : 0;
    // Has to precede the schema defaults, which put the margin back to 0.05: the search uses the
    // margin held until now, not the default one.
    find_negative_points(s->input, margin, s->black, s->white);
    set_schema_defaults<color_negative_keys>(settings);
}

// Values only a hand-edited line can hold are held to what the controls offer.
bool parse_color_negative_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<color_negative_settings *>(settings);
    // The result is passed on untouched, so a value that is merely clamped below does not count as
    // rejected.
    const bool rejected = parse_schema_keys<color_negative_keys>(settings, count, tokens);
    for (double *gamma : {&s->rgamma, &s->ggamma, &s->bgamma})
        *gamma = std::clamp(*gamma, 0.5, 2.0);
    s->saturation = std::clamp(s->saturation, -1.0, 1.0);
    s->margin = std::clamp(s->margin, 0.0, 0.2);
    // The two ends are clamped separately and not put in order. With minv above maxv the output
    // simply runs the other way, which build_negative_lut handles through a negative high - low.
    s->minv = std::clamp(s->minv, 0, 255);
    s->maxv = std::clamp(s->maxv, 0, 255);
    return rejected;
}

// ---- preparation -----------------------------------------------------------------------------

struct color_negative_tables
{
    // Both depths share one block of 513 KB, which is why it lives on the heap. A run fills and
    // reads just the tables of its own depth.
    uint8_t lut8[3][256]; // R, G, B
    // From an HSV saturation level to the new one, not indexed by a colour channel.
    uint8_t saturation8[256];
    uint16_t lut16[3][65536];
    uint16_t saturation16[65536];
};

// Black equal to white is taken one level higher, so the slope is never infinite; a black
// point below the white point gives a positive mapping.
template<typename T>
void build_negative_lut(T *table, int black, int white, double gamma, int minv, int maxv)
{
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    // Scales an 8-bit level to the table's depth: 255 * 257 is 65535, so both ends of the range
    // map exactly.
    constexpr int64_t unit = sizeof(T) == 1 ? 1 : 257;
    // Black may become 256 here. That is harmless, as it enters the slope as a number and is not
    // used as an index.
    if (black == white)
        black++;
    const double b = double(black * unit), w = double(white * unit);
    const int64_t low = minv * unit, high = maxv * unit;
    for (int i = 0; i <= top; i++)
    {
        // For a negative, black lies above white, so both differences are negative and the ratio
        // is positive. With black 200 and white 50, level 125 gives -75 / -150 = 0.5. Levels
        // brighter than black clamp to 0 and those darker than white to 1.
        const double m = std::clamp((i - b) / (w - b), 0.0, 1.0);
        // Gamma acts on the position before the output range does: 0.5 with a gamma of 2 becomes
        // 0.25, which is 64 on the 8-bit scale.
        const int64_t u = round_to_int(std::pow(m, gamma) * top);
        // The product can reach 65535 * 65535, beyond 32 bits, hence the 64-bit operands. At u ==
        // top the division is exact and gives high itself.
        table[i] = T(low + (high - low) * u / top);
    }
}

// Fills a straight line through 0 whose slope is the tangent of an angle running from 0 to 90
// degrees as a goes from -1 to 1. At a = 0.5 the slope is about 2.414, so level 100 becomes 241
// and levels from 106 up reach 255; at -0.5 it is about 0.414 and 100 becomes 41.
template<typename T>
void build_negative_saturation(T *table, double a)
{
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    const double slope = std::tan((a + 1) * 3.14159265358979323846 / 4);
    // The three fixed settings are written out so they do not depend on how the tangent rounds.
    // Level 0 stays 0 even at full saturation, so a gray takes on no hue.
    for (int i = 0; i <= top; i++)
        table[i] = a == -1  ? 0
                   : a == 0 ? T(i)
                   : a == 1 ? T(i == 0 ? 0 : top)
                            : T(round_to_int(std::min(double(top), i * slope)));
}

// ---- row kernel ------------------------------------------------------------------------------

struct color_negative_kernel
{
    // Also the mask process_color_negative checks before it prepares anything, so the types
    // accepted there and here cannot drift apart.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    // Borrowed from the run's state, so the tables must stay allocated and unchanged until
    // process_rows returns.
    const color_negative_tables *t;
    // False when the saturation setting is 0. The table would then be the identity, and the trip
    // through HSV can be skipped.
    bool saturate;

    // T is the sample type and width counts pixels of three samples each. The restrict qualifiers
    // require that the input and output rows do not overlap.
    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        const T *red, *green, *blue, *saturation;
        // The choice must be made at compile time: the tables of the other depth have another
        // element type and would not convert to const T pointers.
        if constexpr (sizeof(T) == 1)
            red = t->lut8[0], green = t->lut8[1], blue = t->lut8[2], saturation = t->saturation8;
        else
            red = t->lut16[0], green = t->lut16[1], blue = t->lut16[2], saturation = t->saturation16;
        if (!saturate)
        {
            for (int32_t x = 0; x < width; x++, in += 3, out += 3)
                out[0] = blue[in[0]], out[1] = green[in[1]], out[2] = red[in[2]];
            return;
        }
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            // Saturation is changed after the curves, so it acts on the colours of the positive
            // and not on those of the film. The remap helpers work in place on ints.
            int b = blue[in[0]], g = green[in[1]], r = red[in[2]];
            if constexpr (sizeof(T) == 1)
                remap_rgb8_hsv_saturation(&r, &g, &b, saturation);
            else
                remap_rgb16_hsv_saturation(&r, &g, &b, saturation);
            out[0] = T(b), out[1] = T(g), out[2] = T(r);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

struct color_negative_state
{
    color_negative_tables *tables;
};

// Returns 1 for a refused pixel type or a failed allocation, otherwise what process_rows returns.
// The tables are rebuilt on every run, since any setting may have changed, but their memory is
// kept between runs.
uint8_t process_color_negative(transformation_run *run)
{
    if (refuse_input_type(run, color_negative_kernel::types))
        return 1;
    auto *s = static_cast<color_negative_settings *>(run->settings);
    auto *state = static_cast<color_negative_state *>(run->state);
    // Relies on the state starting out with a null pointer. The memory is not cleared, so each
    // table the kernel will read has to be filled below.
    if (!state->tables)
        state->tables = static_cast<color_negative_tables *>(std::malloc(sizeof(color_negative_tables)));
    color_negative_tables *t = state->tables;
    if (!t)
        return 1;
    const double gammas[3] = {s->rgamma, s->ggamma, s->bgamma};
    const bool wide = run->working_input->type == pixel_type_rgb48;
    // The points are clamped here because parsing limits the other settings but not these. They
    // are passed as 8-bit levels at both depths; build_negative_lut does the scaling.
    for (int c = 0; c < 3; c++)
        if (wide)
            build_negative_lut(t->lut16[c], clamp_u8(s->black[c]), clamp_u8(s->white[c]), gammas[c], s->minv, s->maxv);
        else
            build_negative_lut(t->lut8[c], clamp_u8(s->black[c]), clamp_u8(s->white[c]), gammas[c], s->minv, s->maxv);
    if (wide)
        build_negative_saturation(t->saturation16, s->saturation);
    else
        build_negative_saturation(t->saturation8, s->saturation);
    // The flag holds because both loops of the kernel store all three samples of each pixel; a
    // kernel that skipped some would have to drop it.
    return process_rows(run, color_negative_kernel{t, s->saturation != 0}, {.writes_every_sample = true});
}

// The pointer is cleared so that a second call frees nothing and a later run allocates again.
void free_color_negative_state(transformation_run *run)
{
    auto *state = static_cast<color_negative_state *>(run->state);
    std::free(state->tables);
    state->tables = nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_negative_steps = {
    .command = u"color_negative",
    .title = u"Color Negative",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(color_negative_settings),
    .state_size = sizeof(color_negative_state),
    .default_display = 2,
    .bind_input = bind_color_negative_input,
    .convert_input = promote_to_color,
    .set_defaults = set_color_negative_defaults,
    .parse_keys = parse_color_negative_keys,
    .process = process_color_negative,
    .free_state = free_color_negative_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int negative_black_swatch_id = 101;
constexpr int negative_white_swatch_id = 102;
constexpr int negative_range_label_id = 109;
constexpr int negative_range_slider_id = 110;
constexpr int negative_auto_white_id = 113;
constexpr int negative_auto_black_id = 114;

color_negative_settings *negative_settings_of(transformation_window *w)
{
    return static_cast<color_negative_settings *>(w->run.settings);
}

// The margin rectangle on the input pane, drawn in XOR so that drawing it again erases it.
void draw_negative_margin(transformation_window *w, HDC dc)
{
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    // The working input must have pixels because its size sets the rectangle, and the window's
    // image must be the current one, or the outline would land on another picture.
    if (!img || img != current_image || w->run.display == 1 || !in || !has_pixels(in))
        return;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    get_pane_input_view(img, -1, &shown, &view, &display, nullptr);
    if (!view || !display)
        return;
    const RECT pane = get_input_side_pane();
    // Same rounding as in find_negative_points, so the outline encloses the pixels the Auto
    // buttons read.
    const int c = round_to_int(std::min(in->width, in->height) * negative_settings_of(w)->margin);
    int x0, y0, x1, y1;
    map_pane_image_to_window(shown, view, display, &pane, c, c, &x0, &y0);
    // The search stops before width - c, so the last pixel included is width - c - 1: at a width
    // of 1000 and c = 50 the outline runs from 50 to 949.
    map_pane_image_to_window(shown, view, display, &pane, in->width - c - 1, in->height - c - 1, &x1, &y1);
    // Keeps the outline inside the input pane when a zoomed image extends past it.
    HRGN clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    SelectClipRgn(dc, clip);
    // XOR with 128 flips the top bit of each channel, so the line stands out on dark and bright
    // alike: 0 becomes 128 and 255 becomes 127. The width is held to at least 1.
    HPEN pen = CreatePen(PS_SOLID, std::max(get_frame_line_width(), 1), RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    const int old_mode = SetROP2(dc, R2_XORPEN);
    // Polyline does not close a figure, so the first corner is repeated at the end.
    const POINT outline[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    Polyline(dc, outline, 5);
    // The old mode and pen go back before the deletes, as a pen must not be deleted while
    // selected. The region can go too, because SelectClipRgn works on a copy.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
}

// Draws on a paint message whose wparam carries a device context and returns false for every
// message. The data pointer is the window given to set_overlay, so the overlay must be removed
// before that window goes away.
bool negative_margin_overlay(void *data, HWND, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_PAINT && wparam)
        draw_negative_margin(static_cast<transformation_window *>(data), reinterpret_cast<HDC>(wparam));
    return false;
}

// Does nothing if the margin overlay is already in place. Otherwise the panes are invalidated, so
// that the rectangle gets painted.
void take_negative_overlay(transformation_window *w)
{
    if (!is_current_overlay(negative_margin_overlay))
    {
        set_overlay(negative_margin_overlay, w, 2);
        if (pane_hooks.invalidate_image_panes)
            pane_hooks.invalidate_image_panes();
    }
}

void show_negative_range(transformation_window *w)
{
    const color_negative_settings *s = negative_settings_of(w);
    char16_t text[100];
    // Dividing by 2.55 turns a level into a percentage: 51 shows as 20 and 255 as 100.
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->minv / 2.55, s->maxv / 2.55);
    SetWindowTextW(GetDlgItem(w->window, negative_range_label_id), text);
}

// Copies the settings into the controls, so it needs them created already; it looks them up by id.
void refresh_color_negative_controls(transformation_window *w)
{
    const color_negative_settings *s = negative_settings_of(w);
    show_schema_controls<color_negative_keys>(w);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, negative_black_swatch_id), s->black[0], s->black[1], s->black[2],
                            false);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, negative_white_swatch_id), s->white[0], s->white[1], s->white[2],
                            false);
    set_dynamic_range_slider_values(GetDlgItem(w->window, negative_range_slider_id), s->minv, s->maxv, -1, -1, 0);
    show_negative_range(w);
}

// A swatch with its Auto button to the right.
int add_negative_point_row(transformation_window *w, int x, int y, int *width, const char16_t *label,
                           const char16_t *title, const int32_t *rgb, int swatch_id, const char16_t *button,
                           int button_id)
{
    HWND swatch = create_color_swatch(x, y, w->window, label, title, rgb[0], rgb[1], rgb[2], swatch_id, 1, 0);
    RECT box{};
    // The swatch sets its own size, so it is measured after creation. The box is in screen
    // coordinates, and just its width and height are used.
    GetWindowRect(swatch, &box);
    const int sp = w->font.spacing;
    // Measured from the same text in both rows, so the two buttons come out equally wide.
    const int button_width = get_text_width(u"Auto Black", w->window, &w->font) + 2 * sp;
    const int height = std::max<int>(box.bottom - box.top, w->font.button_height);
    HWND auto_button =
        CreateWindowExW(0, u"button", button, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x + (box.right - box.left) + sp,
                        y + (height - w->font.button_height) / 2, button_width, w->font.button_height, w->window,
                        (HMENU)(intptr_t)button_id, nullptr, nullptr);
    SendMessageW(auto_button, WM_SETFONT, (WPARAM)w->font.font, 0);
    *width = std::max<int>(*width, (box.right - box.left) + sp + button_width);
    // The top of the next row: the taller of swatch and button plus one spacing.
    return y + height + sp;
}

// Lays the rows out from the top down and returns the height used, without the spacing after the
// last row. The width starts at 0 and grows to that of the widest row.
int create_color_negative_controls(transformation_window *w, int x, int y, int *width)
{
    const color_negative_settings *s = negative_settings_of(w);
    const int top = y;
    *width = 0;
    y = add_negative_point_row(w, x, y, width, u"Black Point:", u"Black Point", s->black, negative_black_swatch_id,
                               u"Auto Black", negative_auto_black_id);
    y = add_negative_point_row(w, x, y, width, u"White Point:", u"White Point", s->white, negative_white_swatch_id,
                               u"Auto White", negative_auto_white_id);
    y += create_schema_controls<color_negative_keys>(w, x, y, width) + w->font.spacing;
    static const char16_t *const widest[] = {u"Dynamic Range: 100.0%..100.0%", nullptr};
    add_label_row(w, x, &y, width, u"Dynamic Range:", widest, negative_range_label_id);
    // Comes after the other rows because it takes the width they have settled on.
    create_dynamic_range_slider(x, y, *width, w->window, negative_range_slider_id);
    y += w->font.control_height + w->font.spacing;
    set_overlay(negative_margin_overlay, w, 2);
    refresh_color_negative_controls(w);
    return y - top - w->font.spacing;
}

void set_negative_point(int32_t *rgb, const int32_t *from)
{
    for (int c = 0; c < 3; c++)
        rgb[c] = from[c];
}

// Stores what the controls report. It returns true when a point has changed or the range slider is
// released, and false for the margin and for a range still being dragged; the remaining sliders
// return what the schema handler decides.
bool color_negative_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_negative_settings *s = negative_settings_of(w);
    switch (message)
    {
    case control_clicked_message:
        // The margin rectangle comes back in place of the probe.
        take_negative_overlay(w);
        return false;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (id != negative_auto_black_id && id != negative_auto_white_id)
            return false;
        int32_t black[3], white[3];
        // Both points are found, but just the one whose button was pressed is stored, so the other
        // keeps a colour chosen by hand. The margin used is the one set at this moment.
        find_negative_points(w->run.working_input, s->margin, black, white);
        const bool is_black = id == negative_auto_black_id;
        set_negative_point(is_black ? s->black : s->white, is_black ? black : white);
        const int32_t *rgb = is_black ? s->black : s->white;
        set_color_swatch_rgb_ex(GetDlgItem(w->window, is_black ? negative_black_swatch_id : negative_white_swatch_id),
                                rgb[0], rgb[1], rgb[2], false);
        return true;
    }
    case color_changed_message:
    {
        int32_t *rgb = int(wparam) == negative_black_swatch_id   ? s->black
                       : int(wparam) == negative_white_swatch_id ? s->white
                                                                 : nullptr;
        if (!rgb)
            return false;
        // Red is in the lowest byte: 0x0A1428 gives R 40, G 20, B 10.
        rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
        return true;
    }
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (int(wparam) != negative_range_slider_id)
            return false;
        // The low 16 bits carry the lower end and the next 16 the upper one. Dragging updates the
        // settings and the label; the release alone returns true.
        s->minv = std::clamp(int(lparam & 0xFFFF), 0, 255);
        s->maxv = std::clamp(int((lparam >> 16) & 0xFFFF), 0, 255);
        show_negative_range(w);
        return message == dynamic_range_released_message;
    case slider_moved_message:
    case slider_released_message:
        if (int(wparam) == negative_margin_id)
        {
            // The margin moves only the rectangle; the points wait for the Auto buttons.
            take_schema_message<color_negative_keys>(w, message, wparam, lparam);
            // Repaints on release, so the rectangle is drawn at its new place.
            if (message == slider_released_message && pane_hooks.invalidate_image_panes)
                pane_hooks.invalidate_image_panes();
            return false;
        }
        return take_schema_message<color_negative_keys>(w, message, wparam, lparam);
    default: return take_schema_message<color_negative_keys>(w, message, wparam, lparam);
    }
}

bool color_negative_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_DESTROY || message == image_deselected_message)
    {
        // Checked first because the probe or another window may have taken the overlay since, and
        // that one must stay. If it is still ours it has to go, as it holds a pointer to this
        // window.
        if (is_current_overlay(negative_margin_overlay))
            reset_probe();
        close_color_swatch_picker(GetDlgItem(w->window, negative_black_swatch_id));
        close_color_swatch_picker(GetDlgItem(w->window, negative_white_swatch_id));
    }
    // Sizing is skipped until w->amount is set.
    if (message == WM_SIZE && w->amount)
    {
        // The texts and sliders follow the width.
        RECT client{};
        GetClientRect(w->window, &client);
        // One spacing is left free at each side. The lower bound matters when the client area
        // shrinks to nothing, where the difference would be negative.
        const int width = std::max<int>(1, client.right - 2 * w->font.spacing);
        // Saturation and margin have no label id in the key table; their labels are addressed as
        // the slider id minus one, 111 and 115. An id without a control is skipped below.
        for (int id :
             {negative_gamma_label_ids[0], negative_gamma_ids[0], negative_gamma_label_ids[1], negative_gamma_ids[1],
              negative_gamma_label_ids[2], negative_gamma_ids[2], negative_saturation_id - 1, negative_saturation_id,
              negative_margin_id - 1, negative_margin_id, negative_range_label_id, negative_range_slider_id})
        {
            HWND control = GetDlgItem(w->window, id);
            RECT r{};
            if (control && GetWindowRect(control, &r))
                SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    return false;
}

// Joins the dialog to the processing steps. Keys are written from the same table that parses them,
// so a new setting belongs in that table and not in two places.
const transformation_window_steps color_negative_window = {
    .steps = &color_negative_steps,
    .class_name = u"color negative",
    .help_topic = 760,
    .mask_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<color_negative_keys>,
    .create_controls = create_color_negative_controls,
    .refresh_controls = refresh_color_negative_controls,
    .control_message = color_negative_control_message,
    .window_message = color_negative_window_message,
};

} // namespace

// Ties the menu command to the window table, and through its steps member to the processing.
TRANSFORMATION_DESCRIPTOR(color_negative) = describe<color_negative_window>(menu_color_negative);
