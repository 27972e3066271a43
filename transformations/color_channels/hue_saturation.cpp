// Hue Saturation: changes the saturation, brightness and hue, and balances the colour, of the
// pixels that fall in up to two selections of cells of the hue-saturation wheel, each softened
// by a blur on the wheel and limited by a feathered brightness range.  Where both selections
// weigh a pixel their results mix by the weights; the amount and its mask blend the result with
// the input.  The window shows the image's colours on the wheel; cells are picked by probing the
// image or by a lasso on the wheel.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/range_slider.h"
#include "controls/range_weight.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_primitives.h"
#include "image/tree_messages.h"
#include "masks/mask_hs_weights.h"
#include "platform/win/win.h"
#include "transformations/color_channels/zone_luts.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct hs_selection_settings
{
    uint8_t cells[hs_selection_bytes]; // one bit per wheel cell
    int32_t blur;                      // 0..50 pixels of the 511 x 511 wheel picture
    double deltas;                     // saturation change -1..1
    double deltab;                     // value (HSV) or lightness (HSL) change -1..1
    double deltah;                     // hue change -1..1, half a turn each way
    int32_t range[4];                  // brightness range on 0..10008: outer low, outer high, inner low, inner high
    int32_t remove[3];                 // colour balance: R, G, B to remove
    int32_t add[3];                    // and what takes its place
};

struct hue_saturation_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV, 1 HSL
    int32_t current;    // the selection the window edits
    int32_t enable_flags;
    int32_t add_remove; // picking adds (0) or removes (1) cells
    int32_t selection_color;
    int32_t selection_transparency;
    double expand; // display gamma of the wheel and the histogram
    int32_t probesize;
    hs_selection_settings selections[2];
    int32_t mask_histogram;
};

constexpr int32_t range_scale = 10008;

// ---- settings text ---------------------------------------------------------------------------

constexpr double any_int_low = -2147483648.0, any_int_high = 2147483647.0;

#define FIELD(name) offsetof(hue_saturation_settings, name)
#define SELECTION(k, name) (FIELD(selections) + (k) * sizeof(hs_selection_settings) + offsetof(hs_selection_settings, name))

constexpr setting_key int_key(const char16_t *name, size_t offset, double max, double fallback, uint8_t keep = 0)
{
    return {.name = name, .offset = offset, .max = max, .fallback = fallback, .no_default = keep};
}

// Reals and ranges read whatever a line holds: the parser holds them to their scales after.
constexpr setting_key real_key(const char16_t *name, size_t offset, double fallback)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -1e300, .max = 1e300, .fallback = fallback};
}

constexpr setting_key wide_key(const char16_t *name, size_t offset, double fallback)
{
    return {.name = name, .offset = offset, .min = any_int_low, .max = any_int_high, .fallback = fallback};
}

constexpr setting_key color_key(const char16_t *name, size_t offset)
{
    return {.name = name, .kind = key_kind::color, .offset = offset, .fallback = 0xFFFFFF};
}

#define SELECTION_KEYS(k, n)                                                                                           \
    real_key(u"deltas" n, SELECTION(k, deltas), 0), real_key(u"deltab" n, SELECTION(k, deltab), 0),                    \
        real_key(u"deltah" n, SELECTION(k, deltah), 0), wide_key(u"blur" n, SELECTION(k, blur), 0),                    \
        wide_key(u"t" n "0", SELECTION(k, range[0]), 0), wide_key(u"t" n "1", SELECTION(k, range[1]), range_scale),     \
        wide_key(u"t" n "2", SELECTION(k, range[2]), 0), wide_key(u"t" n "3", SELECTION(k, range[3]), range_scale),     \
        color_key(u"remove" n, SELECTION(k, remove)), color_key(u"add" n, SELECTION(k, add))

constexpr setting_key hue_saturation_keys[] = {
    int_key(u"enable_flags", FIELD(enable_flags), 3, 1),
    int_key(u"current", FIELD(current), 1, 0, 1),
    int_key(u"add_remove", FIELD(add_remove), 1, 0, 1),
    int_key(u"selection_color", FIELD(selection_color), 3, 0),
    int_key(u"selection_transparency", FIELD(selection_transparency), 2, 1),
    {.name = u"colorspace", .kind = key_kind::choice, .offset = FIELD(colorspace), .max = 1},
    int_key(u"probesize", FIELD(probesize), 4, 2),
    real_key(u"expand", FIELD(expand), 5),
    SELECTION_KEYS(0, "1"),
    SELECTION_KEYS(1, "2"),
};

// The line sets this one apart by two blanks.
constexpr setting_key hue_saturation_tail_keys[] = {
    int_key(u"mask_histogram", FIELD(mask_histogram), 1, 0),
};
#undef SELECTION_KEYS
#undef SELECTION
#undef FIELD

void set_hue_saturation_defaults(void *settings)
{
    auto *s = static_cast<hue_saturation_settings *>(settings);
    set_schema_defaults<hue_saturation_keys>(s);
    set_schema_defaults<hue_saturation_tail_keys>(s);
    for (hs_selection_settings &selection : s->selections)
        std::memset(selection.cells, 0, sizeof selection.cells);
}

bool has_any_cell(const uint8_t *cells)
{
    for (int32_t i = 0; i < hs_wheel_cell_count; i++)
        if (test_bit(cells, i))
            return true;
    return false;
}

// "n_selection1 103 selection1 ..." : at most the selection's bytes, each a hexadecimal byte
// among the line's tokens; anything else leaves the selection empty.
void read_selection_bytes(int count, const char16_t *const *tokens, const char16_t *count_key, const char16_t *key,
                          uint8_t *cells)
{
    int n = 0;
    if (get_int_arg(count, tokens, count_key, &n))
        return;
    std::memset(cells, 0, hs_selection_bytes);
    int at = 0;
    if (n <= 0 || n > hs_selection_bytes || find_arg(count, tokens, key, &at) || at + n > count)
        return;
    uint8_t bytes[hs_selection_bytes] = {};
    for (int i = 0; i < n; i++)
    {
        uint32_t v = 0;
        if (parse_hex(tokens[at + i], &v) || v > 255)
            return;
        bytes[i] = uint8_t(v);
    }
    std::memcpy(cells, bytes, hs_selection_bytes);
}

bool parse_hue_saturation_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<hue_saturation_settings *>(settings);
    // The parser never refuses a line: values beyond their scales are held to them.
    parse_schema_keys<hue_saturation_keys>(s, count, tokens);
    parse_schema_keys<hue_saturation_tail_keys>(s, count, tokens);
    s->expand = std::isfinite(s->expand) ? std::clamp(s->expand, 1.0, 10.0) : 5.0;
    for (hs_selection_settings &k : s->selections)
    {
        for (double *d : {&k.deltas, &k.deltab, &k.deltah})
            *d = std::isfinite(*d) ? std::clamp(*d, -1.0, 1.0) : 0.0;
        k.blur = clamp_int(k.blur, 0, 50);
        for (int32_t &t : k.range)
            t = clamp_int(t, 0, range_scale);
    }
    read_selection_bytes(count, tokens, u"n_selection1", u"selection1", s->selections[0].cells);
    read_selection_bytes(count, tokens, u"n_selection2", u"selection2", s->selections[1].cells);
    return false;
}

int write_hue_saturation_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const hue_saturation_settings *>(w->run.settings);
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    int n = format_text_c(out, size, u"hue_saturation 0 amount %s", amount);
    auto room = [&]() { return n >= 0 && size_t(n) + 1 < size; };
    if (room())
        n += write_schema_keys<hue_saturation_keys>(s, out + n, size - size_t(n));
    if (room())
        n += format_text_c(out + n, size - size_t(n), u" ");
    if (room())
        n += write_schema_keys<hue_saturation_tail_keys>(s, out + n, size - size_t(n));
    if (room())
        n += format_text_c(out + n, size - size_t(n), u" display %d sync_scroll %d auto_preview %d", w->run.display,
                           w->run.sync_scroll, w->run.auto_preview);
    // The selection bytes come last.
    for (int k = 0; k < 2 && room(); k++)
    {
        const uint8_t *cells = s->selections[k].cells;
        if (!has_any_cell(cells))
        {
            n += format_text_c(out + n, size - size_t(n), u" n_selection%d 0", k + 1);
            continue;
        }
        n += format_text_c(out + n, size - size_t(n), u" n_selection%d %d selection%d", k + 1, hs_selection_bytes, k + 1);
        for (int i = 0; i < hs_selection_bytes && room(); i++)
            n += format_text_c(out + n, size - size_t(n), u" %x", unsigned(cells[i]));
    }
    end_c_number_format();
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// What a selection's cell weights, weight image and result were made from: an image whose key
// no longer matches the settings is made again, so only what a change touches is recomputed.
struct hs_cells_key
{
    uint8_t cells[hs_selection_bytes + 1];
    int32_t blur;
};

struct hs_weight_key
{
    hs_cells_key cells;
    int32_t range[4];
    int32_t colorspace;
    int32_t valid;
};

struct hs_result_key
{
    double deltas, deltab, deltah;
    int32_t remove[3], add[3];
    int32_t colorspace, show_affected, white_background, valid;
};

struct hs_selection_cache
{
    uint8_t weights[hs_wheel_cell_count]; // cell weights after the blur
    hs_cells_key weights_key;
    int32_t weights_valid;
    pixel_buffer weight_image; // gray 8, one weight per pixel
    hs_weight_key weight_key;
    pixel_buffer result; // the working input changed by this selection
    hs_result_key result_key;
    uint8_t balance8[3][256];
    uint16_t balance16[3][65536];
};

struct hue_saturation_state
{
    hs_selection_cache selections[2];
    // The changes of the selection being processed.
    uint16_t saturation12[zone_lut12_size], brightness12[zone_lut12_size], hue12[zone_lut12_size];
    uint16_t saturation16[zone_lut16_size], brightness16[zone_lut16_size], hue16[zone_lut16_size];
    uint8_t range_weights[4097];
    uint8_t show_affected;
    uint8_t white_background;
};

hs_cells_key cells_key_of(const hs_selection_settings &k)
{
    hs_cells_key key;
    std::memset(&key, 0, sizeof key);
    std::memcpy(key.cells, k.cells, hs_selection_bytes);
    key.blur = k.blur;
    return key;
}

hs_weight_key weight_key_of(const hue_saturation_settings *s, int k)
{
    hs_weight_key key;
    std::memset(&key, 0, sizeof key);
    key.cells = cells_key_of(s->selections[k]);
    std::memcpy(key.range, s->selections[k].range, sizeof key.range);
    key.colorspace = s->colorspace != 0;
    key.valid = 1;
    return key;
}

hs_result_key result_key_of(const hue_saturation_settings *s, const hue_saturation_state *state, int k)
{
    const hs_selection_settings &sel = s->selections[k];
    hs_result_key key;
    std::memset(&key, 0, sizeof key);
    key.deltas = sel.deltas, key.deltab = sel.deltab, key.deltah = sel.deltah;
    std::memcpy(key.remove, sel.remove, sizeof key.remove);
    std::memcpy(key.add, sel.add, sizeof key.add);
    key.colorspace = s->colorspace != 0;
    key.show_affected = state->show_affected;
    key.white_background = state->white_background;
    key.valid = 1;
    return key;
}

// The cell weights of a selection as its cells and blur now stand.
void update_cell_weights(const hue_saturation_settings *s, hue_saturation_state *state, int k)
{
    hs_selection_cache &c = state->selections[k];
    const hs_cells_key key = cells_key_of(s->selections[k]);
    if (c.weights_valid && std::memcmp(&key, &c.weights_key, sizeof key) == 0)
        return;
    compute_hs_cell_weights(s->selections[k].cells, c.weights, s->selections[k].blur);
    c.weights_key = key;
    c.weights_valid = 1;
}

void drop_result(hue_saturation_state *state, int k)
{
    free_pixel_buffer(&state->selections[k].result);
    state->selections[k].result_key.valid = 0;
}

void drop_selection_images(hue_saturation_state *state, int k)
{
    free_pixel_buffer(&state->selections[k].weight_image);
    state->selections[k].weight_key.valid = 0;
    drop_result(state, k);
}

void drop_all_images(hue_saturation_state *state)
{
    drop_selection_images(state, 0);
    drop_selection_images(state, 1);
}

void build_color_balance_tables8(const hs_selection_settings &k, uint8_t table[3][256])
{
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            table[c][i] = uint8_t(k.remove[c] ? clamp_u8(k.add[c] * i / k.remove[c]) : i);
}

void build_color_balance_tables16(const int32_t remove[3], const int32_t add[3], uint16_t table[3][65536])
{
    for (int c = 0; c < 3; c++)
    {
        const int r = clamp_u8(remove[c]), a = clamp_u8(add[c]);
        for (int i = 0; i < 65536; i++)
        {
            if (r == 0)
            {
                table[c][i] = uint16_t(i);
                continue;
            }
            const double v = double(bit_depth_8_to_16[a]) * i / bit_depth_8_to_16[r];
            table[c][i] = v <= 0 ? 0 : v >= 65535 ? 65535 : uint16_t(round_to_int(v));
        }
    }
}

// The arc of a change -1..1 on a scale of top: -1 empties it, 1 fills it (0 too), others bow
// below or above the diagonal keeping both ends.
void build_arc_curve(double change, uint16_t *table, int32_t top)
{
    if (change <= -1 || change >= 1 || change == 0)
    {
        for (int32_t i = 0; i <= top; i++)
            table[i] = uint16_t(change <= -1 ? 0 : change >= 1 ? top : i);
        return;
    }
    const double m = (change + 1) / 2;
    fill_power_arc(m <= 0.5 ? std::sqrt(0.5 / m) : std::sqrt(0.5 / (1 - m)), m <= 0.5, table, top);
}

void build_hue_shift12(double change, uint16_t *table)
{
    const int d = change == 0 ? 0 : round_to_int(change * 2048);
    for (int j = 0; j <= 4096; j++)
    {
        const int h = j + d;
        table[j] = uint16_t(h < 0 ? h + 4096 : h > 4096 ? h - 4096 : h);
    }
}

void build_hue_saturation_tables(const hs_selection_settings &k, hue_saturation_state *state, bool wide)
{
    build_arc_curve(k.deltas, state->saturation12, 4096);
    build_arc_curve(k.deltab, state->brightness12, 4096);
    build_hue_shift12(k.deltah, state->hue12);
    if (!wide)
        return;
    build_arc_curve(k.deltas, state->saturation16, 65535);
    build_arc_curve(k.deltab, state->brightness16, 65535);
    const int d = k.deltah == 0 ? 0 : round_to_int(k.deltah * 32768);
    for (int i = 0; i < 65536; i++)
        state->hue16[i] = uint16_t((i + d) & 0xFFFF);
}

bool changes_something(const hs_selection_settings &k)
{
    if (k.deltas != 0 || k.deltab != 0 || k.deltah != 0)
        return true;
    for (int c = 0; c < 3; c++)
        if (k.remove[c] != 255 || k.add[c] != 255)
            return true;
    return false;
}

// ---- row kernels -----------------------------------------------------------------------------

constexpr uint32_t hs_color_types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);

// The weight image: the smaller of the pixel's cell weight and its brightness range weight.
// The output rows are gray 8 whatever the input's sample type; a 16-bit pixel is weighed at 8 bits.
struct hs_weight_kernel
{
    static constexpr uint32_t types = hs_color_types;
    const uint8_t *cell_weights;
    const uint8_t *range_weights; // by value or lightness 0..4096
    bool hsl;

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *out, int32_t width, int32_t) const
    {
        uint8_t *__restrict weights = reinterpret_cast<uint8_t *>(out);
        for (int32_t x = 0; x < width; x++, in += 3)
        {
            int r, g, b;
            if constexpr (sizeof(T) == 1)
                r = in[2], g = in[1], b = in[0];
            else
                r = bit_depth_16_to_8[in[2]], g = bit_depth_16_to_8[in[1]], b = bit_depth_16_to_8[in[0]];
            int h, s, v;
            hsl ? convert_rgb8_to_hsl12(r, g, b, &h, &s, &v) : convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
            weights[x] = std::min(cell_weights[get_hs_wheel_cell(h, s)], range_weights[v]);
        }
    }
};

// One selection's pass: a pixel of any weight above 0 changes in full.
struct hs_pass_kernel
{
    static constexpr uint32_t types = hs_color_types;
    const hue_saturation_state *state;
    const hs_selection_cache *cache;
    bool hsl;

    static void shade(int *c, int w, int top, bool white)
    {
        *c = white ? *c + (top - *c) * (255 - w) / 255 : w * *c / 255;
    }

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        const uint8_t *__restrict weights = cache->weight_image.rows[y];
        const bool show = state->show_affected != 0, white = state->white_background != 0;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            const int w = weights[x];
            int r = in[2], g = in[1], b = in[0];
            if (w != 0)
            {
                int h, s, v;
                if constexpr (sizeof(T) == 1)
                {
                    r = cache->balance8[0][r], g = cache->balance8[1][g], b = cache->balance8[2][b];
                    hsl ? convert_rgb8_to_hsl12(r, g, b, &h, &s, &v) : convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
                    s = state->saturation12[s], v = state->brightness12[v], h = state->hue12[h];
                    hsl ? convert_hsl12_to_rgb8(h, s, v, &r, &g, &b) : convert_hsv12_to_rgb8(h, s, v, &r, &g, &b);
                }
                else
                {
                    r = cache->balance16[0][r], g = cache->balance16[1][g], b = cache->balance16[2][b];
                    hsl ? convert_rgb16_to_hsl16(r, g, b, &h, &s, &v) : convert_rgb16_to_hsv16(r, g, b, &h, &s, &v);
                    s = state->saturation16[s], v = state->brightness16[v], h = state->hue16[h];
                    hsl ? convert_hsl16_to_rgb16(h, s, v, &r, &g, &b) : convert_hsv16_to_rgb16(h, s, v, &r, &g, &b);
                }
            }
            if (show)
            {
                constexpr int top = sizeof(T) == 1 ? 255 : 65535;
                shade(&r, w, top, white), shade(&g, w, top, white), shade(&b, w, top, white);
            }
            out[0] = T(b), out[1] = T(g), out[2] = T(r);
        }
    }
};

// Result 1 moved toward result 2 by the share of the second weight.
struct hs_mix_kernel
{
    static constexpr uint32_t types = hs_color_types;
    const pixel_buffer *second;
    const pixel_buffer *weights1;
    const pixel_buffer *weights2;

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        const T *__restrict other = reinterpret_cast<const T *>(second->rows[y]);
        const uint8_t *__restrict w1 = weights1->rows[y], *__restrict w2 = weights2->rows[y];
        for (int32_t x = 0; x < width; x++)
        {
            const int sum = w1[x] + w2[x];
            const int p = sum == 0 ? 0 : w2[x] * 255 / sum;
            for (int c = 0; c < 3; c++)
            {
                const int i = 3 * x + c;
                out[i] = T(sizeof(T) == 1 ? mix8_table(in[i], other[i], p) : mix8(in[i], other[i], p));
            }
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

// A run over the strips that only fills a buffer: no copy for a neutral amount, no blend after.
uint8_t run_plain_rows(transformation_run *run, const pixel_buffer *input, pixel_buffer *output, const auto &kernel,
                       uint32_t output_type = 0)
{
    amount_settings none = *run_amount(run);
    none.amount = -1;
    none.second_amount = -1;
    transformation_run pass = *run;
    pass.settings = &none;
    pass.working_input = input;
    pass.output = output;
    free_pixel_buffer(output);
    return process_rows(&pass, kernel, {.kernel_blends = true, .output_type = output_type, .writes_every_sample = true});
}

bool build_selection_weight_image(transformation_run *run, int k)
{
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    hs_selection_cache &c = state->selections[k];
    const hs_weight_key key = weight_key_of(s, k);
    if (c.weight_key.valid && std::memcmp(&key, &c.weight_key, sizeof key) == 0 && has_pixels(&c.weight_image))
        return false;
    drop_selection_images(state, k);
    update_cell_weights(s, state, k);
    const int32_t *t = s->selections[k].range;
    for (int v = 0; v <= 4096; v++)
        state->range_weights[v] = get_range_weight(v * range_scale / 4096, t[0], t[1], t[2], t[3]);
    const hs_weight_kernel kernel{c.weights, state->range_weights, s->colorspace != 0};
    if (run_plain_rows(run, run->working_input, &c.weight_image, kernel, pixel_type_gray8))
    {
        free_pixel_buffer(&c.weight_image);
        return true;
    }
    c.weight_key = key;
    return false;
}

bool build_selection_result(transformation_run *run, int k)
{
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    hs_selection_cache &c = state->selections[k];
    const hs_result_key key = result_key_of(s, state, k);
    if (c.result_key.valid && std::memcmp(&key, &c.result_key, sizeof key) == 0 && has_pixels(&c.result))
        return false;
    drop_result(state, k);
    build_hue_saturation_tables(s->selections[k], state, run->working_input->type == pixel_type_rgb48);
    if (run_plain_rows(run, run->working_input, &c.result, hs_pass_kernel{state, &c, s->colorspace != 0}))
    {
        free_pixel_buffer(&c.result);
        return true;
    }
    c.result_key = key;
    return false;
}

// With nothing selected the affected region is empty: every pixel shows the background.
uint8_t show_empty_region(transformation_run *run, bool white)
{
    if (alloc_run_output(run, 0, true))
        return 1;
    const size_t row = size_t(get_pixel_size(run->output->type)) * size_t(run->output->width);
    for (int32_t y = 0; y < run->output->height; y++)
        std::memset(run->output->rows[y], white ? 0xFF : 0, row);
    return apply_amount(run->working_input, run->output, run_amount(run)) ? 1 : 0;
}

// The amount and its mask blend the input with the result; at full amount the result is copied.
uint8_t blend_selection_result(transformation_run *run, const pixel_buffer *result)
{
    const amount_settings *amount = run_amount(run);
    if (!is_amount_exactly_full(amount) && alloc_run_output(run, 0, true))
        return 1;
    return apply_amount_to_output(run->working_input, result, run->output, amount) ? 1 : 0;
}

uint8_t process_hue_saturation(transformation_run *run)
{
    if (refuse_input_type(run, hs_color_types))
        return 1;
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const bool wide = in->type == pixel_type_rgb48;
    for (int k = 0; k < 2; k++)
    {
        build_color_balance_tables8(s->selections[k], state->selections[k].balance8);
        if (wide)
            build_color_balance_tables16(s->selections[k].remove, s->selections[k].add,
                                         state->selections[k].balance16);
    }
    const int flags = s->enable_flags & 3;
    for (int k = 0; k < 2; k++)
        if ((flags >> k & 1) && build_selection_weight_image(run, k))
            return 1;
    if (!state->show_affected)
    {
        bool active = false;
        for (int k = 0; k < 2; k++)
        {
            const uint8_t *w = state->selections[k].weights;
            active |= (flags >> k & 1) && std::any_of(w, w + hs_wheel_cell_count, [](uint8_t v) { return v != 0; }) &&
                      changes_something(s->selections[k]);
        }
        if (!active || is_amount_neutral(&s->amount))
            return copy_pixel_buffer(in, run->output) ? 1 : 0;
    }
    else if (flags == 0)
        return show_empty_region(run, state->white_background != 0);
    for (int k = 0; k < 2; k++)
        if ((flags >> k & 1) && build_selection_result(run, k))
            return 1;
    if (flags != 3)
        return blend_selection_result(run, &state->selections[flags - 1].result);
    pixel_buffer mixed{};
    const hs_mix_kernel mix{&state->selections[1].result, &state->selections[0].weight_image,
                            &state->selections[1].weight_image};
    uint8_t result = run_plain_rows(run, &state->selections[0].result, &mixed, mix);
    if (!result)
        result = blend_selection_result(run, &mixed);
    free_pixel_buffer(&mixed);
    return result;
}

void free_hue_saturation_state(transformation_run *run)
{
    drop_all_images(static_cast<hue_saturation_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps hue_saturation_steps = {
    .command = u"hue_saturation",
    .title = u"Hue Saturation",
    .version_title = u"Hue_Saturation",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(hue_saturation_settings),
    .state_size = sizeof(hue_saturation_state),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_hue_saturation_defaults,
    .parse_keys = parse_hue_saturation_keys,
    .process = process_hue_saturation,
    .free_state = free_hue_saturation_state,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps hue_saturation_window = {
    .steps = &hue_saturation_steps,
    .class_name = u"hue saturation",
    .help_topic = 1890,
    .mask_count = 1,
    .write_line = write_hue_saturation_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(hue_saturation) = describe<hue_saturation_window>(menu_hue_saturation);
