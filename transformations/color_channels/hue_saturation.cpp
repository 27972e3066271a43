// Hue Saturation: changes the saturation, brightness and hue, and balances the colour, of the
// pixels that fall in up to two selections of cells of the hue-saturation wheel, each softened
// by a blur on the wheel and limited by a feathered brightness range.  Where both selections
// weigh a pixel their results mix by the weights; the amount and its mask blend the result with
// the input.  The window shows the image's colours on the wheel; cells are picked by probing the
// image or by a lasso on the wheel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "controls/button_row.h"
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
#include "image/current_image.h"
#include "image/pixel_primitives.h"
#include "image/tree_messages.h"
#include "masks/mask_hs_weights.h"
#include "platform/win/win.h"
#include "transformations/color_channels/color_models8.h"
#include "transformations/color_channels/color_rows_avx512.h"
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
    // Rings 0 to 16 hold one centre cell and then 6 x ring cells each, 817 together, so the bits
    // fill 103 bytes and leave 7 spare bits in the last one. The loops that test or toggle cells
    // stop at hs_wheel_cell_count, which keeps those spare bits out of play.
    uint8_t cells[hs_selection_bytes]; // one bit per wheel cell
    int32_t blur;                      // 0..50 pixels of the 511 x 511 wheel picture
    double deltas;                     // saturation change -1..1
    double deltab;                     // value (HSV) or lightness (HSL) change -1..1
    double deltah;                     // hue change -1..1, half a turn each way
    // The outer pair stands before the inner pair, while the range slider's calls take the inner
    // pair first; code that passes these four values on has to reorder them, as
    // update_hue_saturation_controls and take_slider do.
    int32_t range[4];                  // brightness range on 0..10008: outer low, outer high, inner low, inner high
    int32_t remove[3];                 // colour balance: R, G, B to remove
    int32_t add[3];                    // and what takes its place
};

struct hue_saturation_settings
{
    // run_plain_rows puts a bare amount_settings in the place of this whole struct, which fits
    // only while amount stays the first member.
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
// The offset of a field in element k is worked out by hand as the array's start plus k element
// sizes plus the field's own offset, so one key list can serve both selections.
#define SELECTION(k, name)                                                                                             \
    (FIELD(selections) + (k) * sizeof(hs_selection_settings) + offsetof(hs_selection_settings, name))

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
    // White is the neutral colour of the balance: white removed and white added maps each level to
    // itself, and changes_something treats exactly that pair as no change.
    return {.name = name, .kind = key_kind::color, .offset = offset, .fallback = 0xFFFFFF};
}

#define SELECTION_KEYS(k, n)                                                                                           \
    real_key(u"deltas" n, SELECTION(k, deltas), 0), real_key(u"deltab" n, SELECTION(k, deltab), 0),                    \
        real_key(u"deltah" n, SELECTION(k, deltah), 0), wide_key(u"blur" n, SELECTION(k, blur), 0),                    \
        wide_key(u"t" n "0", SELECTION(k, range[0]), 0), wide_key(u"t" n "1", SELECTION(k, range[1]), range_scale),    \
        wide_key(u"t" n "2", SELECTION(k, range[2]), 0), wide_key(u"t" n "3", SELECTION(k, range[3]), range_scale),    \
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

// The selection cells have no key in the schema tables, since they travel as a run of hexadecimal
// tokens, so the schema defaults cannot reach them and they are cleared by hand. The range
// defaults 0, 10008, 0, 10008 take in the full brightness range.
void set_hue_saturation_defaults(void *settings)
{
    auto *s = static_cast<hue_saturation_settings *>(settings);
    set_schema_defaults<hue_saturation_keys>(s);
    set_schema_defaults<hue_saturation_tail_keys>(s);
    for (hs_selection_settings &selection : s->selections)
        std::memset(selection.cells, 0, sizeof selection.cells);
}

// Looks at the real cells and not at the bytes, so a stray spare bit in the last byte does not
// count as a selection. The line writer uses it to choose the short form for an empty selection.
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
    // When the count cannot be read the function returns before the memset, and the cells keep
    // what they held; from the next step on the old selection is gone, whether or not the bytes
    // that follow are good.
    if (get_int_arg(count, tokens, count_key, &n))
        return;
    std::memset(cells, 0, hs_selection_bytes);
    int at = 0;
    // The last test keeps tokens[at + i] inside the line: with at 40 and n 103 there must be at
    // least 143 tokens. A count of 0, which the writer uses for an empty selection, ends here with
    // the cells cleared.
    if (n <= 0 || n > hs_selection_bytes || find_arg(count, tokens, key, &at) || at + n > count)
        return;
    // The bytes gather in a local buffer and reach the cells only after the last token has parsed,
    // so a bad token halfway leaves an empty selection and not half of one. A count below the full
    // size leaves the remaining bytes 0.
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
    // The finite test has to come before the clamp, because std::clamp hands a NaN straight back.
    // An infinite value also falls to 5 and not to the nearer end. The lower bound of 1 keeps the
    // exponent 1 / expand in draw_hs_wheel between 0.1 and 1.
    s->expand = std::isfinite(s->expand) ? std::clamp(s->expand, 1.0, 10.0) : 5.0;
    for (hs_selection_settings &k : s->selections)
    {
        // The hue tables rely on this bound: build_hue_shift12 corrects by a single turn, which is
        // enough only while the shift is at most half a turn. A value of 3 becomes 1, a NaN
        // becomes 0.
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
    // From here to end_c_number_format there must be no early return, which is why running out of
    // room skips the remaining steps instead of leaving the function.
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    int n = format_text_c(out, size, u"hue_saturation 0 amount %s", amount);
    // True while the text so far is valid and at least one more character fits before the
    // terminator: with size 100, n may be up to 98. It is asked before each append because n
    // indexes the buffer and size - n would wrap round if n passed size.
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
        // An empty selection is written as a count of 0 without bytes, which read_selection_bytes
        // reads back as a cleared selection.
        if (!has_any_cell(cells))
        {
            n += format_text_c(out + n, size - size_t(n), u" n_selection%d 0", k + 1);
            continue;
        }
        n += format_text_c(out + n, size - size_t(n), u" n_selection%d %d selection%d", k + 1, hs_selection_bytes,
                           k + 1);
        // Bytes are written without leading zeros, so 10 becomes the token "a"; the reader takes
        // tokens and not digit pairs, so the varying width does no harm.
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
    // The extra byte brings the array to 104, a multiple of 4, so blur follows without padding.
    // The keys are compared with memcmp, where padding bytes would count as content.
    uint8_t cells[hs_selection_bytes + 1];
    int32_t blur;
};

// The weight image depends on the cells, the blur, the brightness range and the colour space, and
// on the input image, which is not recorded here. A change of input therefore has to drop the
// images explicitly.
struct hs_weight_key
{
    hs_cells_key cells;
    int32_t range[4];
    int32_t colorspace;
    // A freshly made key has valid set to 1, so clearing this field in the stored key is enough to
    // make the comparison fail.
    int32_t valid;
};

// Holds what the result depends on besides its weight image. The cells, blur and range are left
// out on purpose of size and rule: whenever the weight image is dropped, drop_selection_images
// drops the result with it.
struct hs_result_key
{
    double deltas, deltab, deltah;
    int32_t remove[3], add[3];
    // The shading of the affected region is baked into the result, so turning it on or changing
    // the background has to miss the cache.
    int32_t colorspace, show_affected, white_background, valid;
};

// The cell weights, the weight image and the result form a chain, each made from the one before,
// and each link has its own key. The balance tables have no key; process_hue_saturation refills
// them at the start of a run.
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

// A selection's changes of saturation, brightness and hue, on the 12-bit and the 16-bit scales.
struct hs_change_tables
{
    // The 12-bit scale runs from 0 to 4096 inclusive, so these tables need 4097 entries; the
    // 16-bit scale ends at 65535 and needs 65536.
    uint16_t saturation12[zone_lut12_size], brightness12[zone_lut12_size], hue12[zone_lut12_size];
    uint16_t saturation16[zone_lut16_size], brightness16[zone_lut16_size], hue16[zone_lut16_size];
};

struct hue_saturation_state
{
    hs_selection_cache selections[2];
    hs_change_tables tables; // of the selection being processed
    // Scratch space like the change tables above: it belongs to whichever selection's weight image
    // is being built and must be refilled before each build. The fused pass cannot share it, as it
    // weighs a pixel for both selections at once, and keeps a copy per selection.
    uint8_t range_weights[4097];
    uint8_t show_affected;
    uint8_t white_background;
};

hs_cells_key cells_key_of(const hs_selection_settings &k)
{
    hs_cells_key key;
    // The key is zeroed as a whole first, so the spare byte after the cells and whatever the later
    // assignments leave out compare equal between two keys.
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
    // Reduced to 0 or 1, so that two settings that mean the same colour space give the same key.
    key.colorspace = s->colorspace != 0;
    key.valid = 1;
    return key;
}

hs_result_key result_key_of(const hue_saturation_settings *s, const hue_saturation_state *state, int k)
{
    const hs_selection_settings &sel = s->selections[k];
    hs_result_key key;
    std::memset(&key, 0, sizeof key);
    // The doubles are compared as bytes, so 0.0 and -0.0 count as different. That costs a needless
    // rebuild at worst, never a stale result.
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
    // The weights depend on the cells and the blur alone and not on the image, so they outlive a
    // change of input; the functions that drop images leave them in place. This lets both the
    // window's painting and the processing call here freely.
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

// The result was made by reading this weight image, and its key says nothing of the weights, so
// the two must go together.
void drop_selection_images(hue_saturation_state *state, int k)
{
    free_pixel_buffer(&state->selections[k].weight_image);
    state->selections[k].weight_key.valid = 0;
    drop_result(state, k);
}

// The keys record settings and not pixels. When the input changes under unchanged settings, this
// call is what stops old images from being taken as current.
void drop_all_images(hue_saturation_state *state)
{
    drop_selection_images(state, 0);
    drop_selection_images(state, 1);
}

// Scales each channel so that the removed level lands on the added one. With remove 200 and add
// 100, level 200 becomes 100 and level 255 becomes 25500 / 200 = 127; with remove 128 and add 255,
// level 200 comes to 398 and is held at 255. A remove level of 0 would divide by zero, so that
// channel stays as it is.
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
            // Computed in double because the product of two 16-bit levels can pass the range of
            // int. With equal remove and add levels the quotient is exactly i, so the table is a
            // true identity, which build_plane_tables16 looks for.
            const double v = double(bit_depth_8_to_16[a]) * i / bit_depth_8_to_16[r];
            table[c][i] = v <= 0 ? 0 : v >= 65535 ? 65535 : uint16_t(round_to_int(v));
        }
    }
}

// The arc of a change -1..1 on a scale of top: -1 empties it, 1 fills it (0 too), others bow
// below or above the diagonal keeping both ends.
void build_arc_curve(double change, uint16_t *table, int32_t top)
{
    // The two ends are handled apart because m would be 0 or 1 below and one of the quotients
    // would divide by zero. At 1 the whole table is the top value, entry 0 included, so even a
    // gray becomes fully saturated.
    if (change <= -1 || change >= 1 || change == 0)
    {
        for (int32_t i = 0; i <= top; i++)
            table[i] = uint16_t(change <= -1 ? 0 : change >= 1 ? top : i);
        return;
    }
    // Maps the change to 0..1 with 0.5 as neutral. A change of -0.5 gives m = 0.25 and a change of
    // 0.5 gives m = 0.75; both pass sqrt(0.5 / 0.25) = 1.414, and the flag tells the lower arc
    // from the upper one. Near 0 both forms approach 1, so the curve passes the neutral point
    // without a jump.
    const double m = (change + 1) / 2;
    fill_power_arc(m <= 0.5 ? std::sqrt(0.5 / m) : std::sqrt(0.5 / (1 - m)), m <= 0.5, table, top);
}

// Half a turn is 2048 steps of the 4096 circle. A change of 0.5 gives d = 1024: hue 4000 goes to
// 5024 and wraps to 928, while hue 3072 goes to 4096 and stays there, since 4096 is a legal entry
// and the same hue as 0. The vector code repeats exactly this wrap, so both must change together.
void build_hue_shift12(double change, uint16_t *table)
{
    const int d = change == 0 ? 0 : round_to_int(change * 2048);
    for (int j = 0; j <= 4096; j++)
    {
        const int h = j + d;
        table[j] = uint16_t(h < 0 ? h + 4096 : h > 4096 ? h - 4096 : h);
    }
}

void build_hue_saturation_tables(const hs_selection_settings &k, hs_change_tables *tables, bool wide)
{
    build_arc_curve(k.deltas, tables->saturation12, 4096);
    build_arc_curve(k.deltab, tables->brightness12, 4096);
    build_hue_shift12(k.deltah, tables->hue12);
    // The 12-bit tables above are filled for 16-bit images too, because build_plane_tables reads
    // them whatever the depth.
    if (!wide)
        return;
    build_arc_curve(k.deltas, tables->saturation16, 65535);
    build_arc_curve(k.deltab, tables->brightness16, 65535);
    // Here the circle is 65536 steps and the wrap is a plain mask, which also works for a negative
    // shift: with d = 16384, hue 60000 becomes 76384 and then 10848.
    const int d = k.deltah == 0 ? 0 : round_to_int(k.deltah * 32768);
    for (int i = 0; i < 65536; i++)
        tables->hue16[i] = uint16_t((i + d) & 0xFFFF);
}

// Turns the range, kept on 0..10008, into one weight per 12-bit brightness, so the pixel loops
// need no range arithmetic. Brightness 2048 asks for the weight at 5004. The largest product, 4096
// x 10008, fits an int easily.
void build_range_weights(const int32_t t[4], uint8_t weights[4097])
{
    for (int v = 0; v <= 4096; v++)
        weights[v] = get_range_weight(v * range_scale / 4096, t[0], t[1], t[2], t[3]);
}

// A cheap test on the settings, made before any table is built. It leans to the safe side: equal
// remove and add colours other than white still count as a change.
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
        // The row function receives its output typed like the input, but the buffer was allocated
        // as gray 8, so the pointer is reinterpreted and advances one byte a pixel even for 16-bit
        // input.
        uint8_t *__restrict weights = reinterpret_cast<uint8_t *>(out);
        for (int32_t x = 0; x < width; x++, in += 3)
        {
            int r, g, b;
            if constexpr (sizeof(T) == 1)
                r = in[2], g = in[1], b = in[0];
            else
                r = bit_depth_16_to_8[in[2]], g = bit_depth_16_to_8[in[1]], b = bit_depth_16_to_8[in[0]];
            int h, s, v;
            hsl ? convert_rgb8_to_hsl12_fast(r, g, b, &h, &s, &v) : convert_rgb8_to_hsv12_fast(r, g, b, &h, &s, &v);
            // Taking the smaller of the two weights means a pixel must lie both in the selected
            // cells and in the brightness range; a weight of 0 in either leaves it out. Cell and
            // table share the 12-bit scales of the conversion above.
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

    // Fades a sample to the background as its weight falls. Sample 100 at weight 51 becomes 51 x
    // 100 / 255 = 20 on black and 100 + 155 x 204 / 255 = 224 on white. Weight 255 leaves it as it
    // is and weight 0 gives the pure background. The products stay within int for 16-bit samples
    // as well.
    static void shade(int *c, int w, int top, bool white)
    {
        *c = white ? *c + (top - *c) * (255 - w) / 255 : w * *c / 255;
    }

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        // The selection's weight image has to be built from the same input beforehand; the row
        // number addresses both images alike.
        const uint8_t *__restrict weights = cache->weight_image.rows[y];
        const bool show = state->show_affected != 0, white = state->white_background != 0;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            const int w = weights[x];
            int r = in[2], g = in[1], b = in[0];
            // The weight does not scale the change. Its size matters later, in the shading and in
            // the mix of two selections.
            if (w != 0)
            {
                int h, s, v;
                if constexpr (sizeof(T) == 1)
                {
                    // The balance works on R, G and B and comes before the conversion, so the
                    // saturation, brightness and hue changes start from the balanced colour.
                    r = cache->balance8[0][r], g = cache->balance8[1][g], b = cache->balance8[2][b];
                    hsl ? convert_rgb8_to_hsl12_fast(r, g, b, &h, &s, &v)
                        : convert_rgb8_to_hsv12_fast(r, g, b, &h, &s, &v);
                    // Three independent look-ups: each component is mapped from its own old value,
                    // so their order among themselves is free.
                    s = state->tables.saturation12[s], v = state->tables.brightness12[v], h = state->tables.hue12[h];
                    hsl ? convert_hsl12_to_rgb8(h, s, v, &r, &g, &b) : convert_hsv12_to_rgb8_fast(h, s, v, &r, &g, &b);
                }
                else
                {
                    r = cache->balance16[0][r], g = cache->balance16[1][g], b = cache->balance16[2][b];
                    hsl ? convert_rgb16_to_hsl16(r, g, b, &h, &s, &v) : convert_rgb16_to_hsv16(r, g, b, &h, &s, &v);
                    s = state->tables.saturation16[s], v = state->tables.brightness16[v], h = state->tables.hue16[h];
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
            // The share of the second result on 0..255. Weights 100 and 50 give 50 x 255 / 150 =
            // 85, a third of the way to result 2. If the first weight is 0 the share is 255 and
            // result 2 stands alone; if both are 0 the share is 0 and the pixel comes from result
            // 1, which did not change it.
            const int p = sum == 0 ? 0 : w2[x] * 255 / sum;
            for (int c = 0; c < 3; c++)
            {
                const int i = 3 * x + c;
                out[i] = T(sizeof(T) == 1 ? mix8_table(in[i], other[i], p) : mix8(in[i], other[i], p));
            }
        }
    }
};

// ---- the fused pass --------------------------------------------------------------------------

// A run that shows the result, not the affected region, needs no weight image nor a result per
// selection: one pass weighs each pixel, changes it, mixes the two selections' results and
// blends the amount.

// Exact quotients without a division, for n < 2^25 and m <= 4097.
inline int hs_quotient(int n, int m)
{
    return color_models8_detail::divide_exact(n, m);
}

// convert_rgb8_to_hsv12 (hsl false) or convert_rgb8_to_hsl12, with the same results.
template<bool hsl>
inline void convert_rgb8_to_hs12(int r8, int g8, int b8, int *h, int *s, int *v)
{
    hsl ? convert_rgb8_to_hsl12_fast(r8, g8, b8, h, s, v) : convert_rgb8_to_hsv12_fast(r8, g8, b8, h, s, v);
}

// Everything one selection needs while rows are processed, prepared once and then only read. The
// first three pointers lead into the run's state and do not own their tables.
struct hs_fused_selection
{
    const uint8_t *cell_weights;
    const uint8_t (*balance8)[256];
    const uint16_t (*balance16)[65536];
    // When this holds, the colour converted for weighing can be changed directly; otherwise the
    // balanced colour has to be converted again.
    bool balance_identity; // the 8-bit balance leaves every level: the weighed colour is the one changed
    uint8_t range_weights[4097];
    hs_change_tables tables;
    // The 8-bit planes' vector forms: the hue shift, the saturation and the brightness tables
    // (bit 16 of the brightness set where the range weighs nothing; 32 bits for gathers), and a
    // bit for each cell of some weight.
    int32_t hue_shift;
    bool hue_is_shift; // the hue table is the wrapped shift, as build_hue_shift12 makes it
    uint32_t planes12[2][4097];
    // The 16-bit forms: the hue table's shift, and the saturation table in the low halves of
    // one table, the brightness in the high ones.  Where the 16-bit balance leaves every level and
    // the hue table is that shift, the changes run 16 pixels a step.
    int32_t hue16_shift;
    // Decides in hue_saturation_planar_row16 between change_hsv16_pixels, which applies no balance
    // and adds the hue shift, and the slower path that looks up the tables.
    bool vector16;
    uint32_t planes16[65536];
    // Aligned to 64 bytes because weigh_and_map_planes reads it with two aligned 64-byte loads.
    // 817 cells need 103 bytes, and the rest stays 0.
    alignas(64) uint8_t cell_bits[128];
};

void build_plane_tables(hs_fused_selection *f)
{
    // The hue table is a shift of at most half the circle, wrapped into 0..4096.
    f->hue_shift = f->tables.hue12[2048] - 2048;
    // The shift was read at the middle of the table, the one place where a shift of up to 2048
    // either way cannot wrap: a shift of 1024 gives entry 3072 there. The loop below then proves
    // the guess on the whole table, and the vector path is taken only if it holds.
    f->hue_is_shift = true;
    for (int i = 0; i <= 4096; i++)
    {
        const int h = i + f->hue_shift;
        f->hue_is_shift = f->hue_is_shift && f->tables.hue12[i] == (h < 0 ? h + 4096 : h > 4096 ? h - 4096 : h);
    }
    for (int i = 0; i <= 4096; i++)
    {
        f->planes12[0][i] = f->tables.saturation12[i];
        // Brightness values reach 4096 at most, so bit 16 is free to carry the flag, and one
        // gather then fetches both the new brightness and whether the range leaves the pixel out.
        f->planes12[1][i] = f->tables.brightness12[i] | (f->range_weights[i] == 0 ? 0x10000u : 0);
    }
    std::memset(f->cell_bits, 0, sizeof f->cell_bits);
    // Packs the non-zero test of each weight into a bit: cell 19 goes to byte 2, bit 3. The vector
    // code undoes this with the same shift by 3 and mask of 7.
    for (int c = 0; c < hs_wheel_cell_count; c++)
        f->cell_bits[c >> 3] = uint8_t(f->cell_bits[c >> 3] | (f->cell_weights[c] != 0) << (c & 7));
}
void build_plane_tables16(hs_fused_selection *f)
{
    // Entry 0 holds the shift itself, already wrapped into 0..65535, so a negative change appears
    // as its positive equivalent.
    f->hue16_shift = f->tables.hue16[0];
    f->vector16 = true;
    for (int i = 0; i < 65536; i++)
    {
        f->planes16[i] = f->tables.saturation16[i] | uint32_t(f->tables.brightness16[i]) << 16;
        // One mismatch in the hue table or in a balance table turns the flag off for good, since
        // the flag is carried through the loop with a logical and.
        f->vector16 = f->vector16 && f->tables.hue16[i] == ((i + f->hue16_shift) & 0xFFFF) &&
                      f->balance16[0][i] == i && f->balance16[1][i] == i && f->balance16[2][i] == i;
    }
}

struct hs_fused_job
{
    // With a single selection the other element is never filled in, so code that runs in that case
    // must not read its tables. fuse_pixel reads element 1 only when compiled for two selections.
    hs_fused_selection selections[2];
    int32_t first; // the selection in use, or the first of two
    amount_blend_job blend;
    bool blends;
};

template<bool hsl>
inline int weigh_pixel(const hs_fused_selection &k, int h, int s, int v)
{
    return std::min(k.cell_weights[get_hs_wheel_cell(h, s)], k.range_weights[v]);
}

// The selection's full change of one pixel; h, s, v are its weighed 8-bit colour.
template<typename T, bool hsl>
inline void change_pixel(const hs_fused_selection &k, int h, int s, int v, int *r, int *g, int *b)
{
    if constexpr (sizeof(T) == 1)
    {
        // For 8-bit pixels the h, s, v handed in are already the exact colour to change unless a
        // balance has altered r, g and b in between.
        if (!k.balance_identity)
        {
            *r = k.balance8[0][*r], *g = k.balance8[1][*g], *b = k.balance8[2][*b];
            convert_rgb8_to_hs12<hsl>(*r, *g, *b, &h, &s, &v);
        }
        s = k.tables.saturation12[s], v = k.tables.brightness12[v], h = k.tables.hue12[h];
        hsl ? convert_hsl12_to_rgb8(h, s, v, r, g, b) : convert_hsv12_to_rgb8_fast(h, s, v, r, g, b);
    }
    else
    {
        *r = k.balance16[0][*r], *g = k.balance16[1][*g], *b = k.balance16[2][*b];
        // The incoming h, s, v were made from 8-bit samples for weighing; here they are replaced
        // by a conversion at full depth, so the change itself loses no precision.
        hsl ? convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &v) : convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v);
        s = k.tables.saturation16[s], v = k.tables.brightness16[v], h = k.tables.hue16[h];
        hsl ? convert_hsl16_to_rgb16(h, s, v, r, g, b) : convert_hsv16_to_rgb16(h, s, v, r, g, b);
    }
}

// One pixel of the pass; h, s, v are its weighed colour.
template<typename T, bool hsl, bool two>
inline void fuse_pixel(const hs_fused_job &job, const T *in, T *out, int h, int s, int v)
{
    // When two selections run, first is 0, so k1 and k2 are different selections. Binding the
    // second reference in the other case does no reading.
    const hs_fused_selection &k1 = job.selections[job.first], &k2 = job.selections[1];
    const int r0 = in[2], g0 = in[1], b0 = in[0];
    const int w1 = weigh_pixel<hsl>(k1, h, s, v);
    int r = r0, g = g0, b = b0;
    if (w1 != 0)
        change_pixel<T, hsl>(k1, h, s, v, &r, &g, &b);
    if constexpr (two)
    {
        // The first result moved toward the second by the share of the second weight.
        const int w2 = weigh_pixel<hsl>(k2, h, s, v);
        // The second change starts from the input again and not from the first result, so the
        // selections work side by side and neither sees the other's colours.
        int r2 = r0, g2 = g0, b2 = b0;
        if (w2 != 0)
            change_pixel<T, hsl>(k2, h, s, v, &r2, &g2, &b2);
        const int sum = w1 + w2;
        // The numerator is at most 255 x 255 and the sum at most 510, well within the limits of
        // hs_quotient. The sum of 0 is caught first because it cannot be divided by.
        const int p = sum == 0 ? 0 : hs_quotient(w2 * 255, sum);
        if constexpr (sizeof(T) == 1)
            r = mix8_table(r, r2, p), g = mix8_table(g, g2, p), b = mix8_table(b, b2, p);
        else
            r = mix8(r, r2, p), g = mix8(g, g2, p), b = mix8(b, b2, p);
    }
    out[0] = T(b), out[1] = T(g), out[2] = T(r);
}

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// keep[i] 1 where the selection weighs the pixel nothing, and the planes through its tables: the
// vector form of weigh_pixel and change_pixel's look-ups; without map the keep bytes alone.
template<bool map = true>
AVX512_ROWS void weigh_and_map_planes(const hs_fused_selection &k, uint16_t *h, uint16_t *s, uint16_t *v, uint8_t *keep,
                                      int32_t count)
{
    // Works on 16 pixels a step in 32-bit lanes. The keep bytes are written 16 at a time even at
    // the end of a row, so the caller's array must have room up to the next multiple of 16.
    const __m512i one = _mm512_set1_epi32(1), half = _mm512_set1_epi32(2048), circle = _mm512_set1_epi32(4096);
    const __m512i shift = _mm512_set1_epi32(k.hue_shift), seven = _mm512_set1_epi32(7);
    const __m512i cells_low = _mm512_load_si512(k.cell_bits), cells_high = _mm512_load_si512(k.cell_bits + 64);
    for (int32_t i = 0; i < count; i += 16)
    {
        // Lanes past the end are 0, which every table has.
        const int32_t left = count - i;
        const __m512i hh = color_rows_avx512::load_plane(h + i, left), ss = color_rows_avx512::load_plane(s + i, left),
                      vv = color_rows_avx512::load_plane(v + i, left);
        // get_hs_wheel_cell on non-negative hues and saturations: the divisions are shifts.
        const __m512i ring = _mm512_srli_epi32(_mm512_add_epi32(_mm512_slli_epi32(ss, 4), half), 12);
        // The rings before ring r hold 3 x r x (r - 1) + 1 cells, which gives 1, 7 and 19 as the
        // first cells of rings 1, 2 and 3.
        const __m512i first = _mm512_add_epi32(
            _mm512_mullo_epi32(_mm512_mullo_epi32(ring, _mm512_set1_epi32(3)), _mm512_sub_epi32(ring, one)), one);
        // The position within the ring runs from 0 to 6 x ring - 1, rounded to the nearest cell.
        // In ring 2, hue 2048 gives (2048 x 11 + 2048) >> 12 = 6, so the cell is 7 + 6 = 13.
        const __m512i along = _mm512_srli_epi32(
            _mm512_add_epi32(
                _mm512_mullo_epi32(hh, _mm512_sub_epi32(_mm512_mullo_epi32(ring, _mm512_set1_epi32(6)), one)), half),
            12);
        // In ring 0 the formulas above yield 1 and a meaningless position, since 6 x 0 - 1 is
        // negative. The mask forces the cell to 0, the centre; saturations below 128 land there.
        const __m512i cell =
            _mm512_maskz_add_epi32(_mm512_cmpgt_epi32_mask(ring, _mm512_setzero_si512()), first, along);
        // The cell's byte of the bit table (below 128: each lane's upper index bytes pick byte 0), then its bit.
        const __m512i byte = _mm512_permutex2var_epi8(cells_low, _mm512_srli_epi32(cell, 3), cells_high);
        const __m512i bit = _mm512_srlv_epi32(byte, _mm512_and_si512(cell, seven));
        const __m512i value = _mm512_i32gather_epi32(vv, k.planes12[1], 4);
        // A pixel is kept if its cell bit is clear or the range flag is set, which is the same as
        // the smaller of the two weights being 0. The actual weight is not needed, because with
        // one selection a non-zero weight brings the full change.
        const __mmask16 kept =
            _mm512_testn_epi32_mask(bit, one) | _mm512_test_epi32_mask(value, _mm512_set1_epi32(0x10000));
        // Keep bytes past the end are not read.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(keep + i),
                         _mm512_cvtepi32_epi8(_mm512_maskz_mov_epi32(kept, one)));
        // For 16-bit rows only the keep bytes are wanted: the planes hold the 8-bit view of the
        // colours, and the change is made from the full samples.
        if constexpr (!map)
            continue;
        // The hue table's shift, wrapped as build_hue_shift12 wraps it.
        __m512i hue = _mm512_add_epi32(hh, shift);
        hue = _mm512_mask_add_epi32(hue, _mm512_cmplt_epi32_mask(hue, _mm512_setzero_si512()), hue, circle);
        hue = _mm512_mask_sub_epi32(hue, _mm512_cmpgt_epi32_mask(hue, circle), hue, circle);
        const __m512i saturation = _mm512_i32gather_epi32(ss, k.planes12[0], 4);
        color_rows_avx512::store_plane(h + i, left, hue);
        color_rows_avx512::store_plane(s + i, left, saturation);
        color_rows_avx512::store_plane(v + i, left, _mm512_and_si512(value, _mm512_set1_epi32(0xFFFF)));
    }
}

// The kept pixels' input bytes over the output, 16 pixels a step: each keep byte spread over its
// pixel's three samples by a byte permute, and the two rows blended.
AVX512_ROWS void restore_kept_pixels(const uint8_t *in, uint8_t *out, const uint8_t *keep, int32_t count)
{
    alignas(64) uint8_t spread_index[64];
    // Indices 0, 0, 0, 1, 1, 1 up to 15 repeat each keep byte for the three samples of its pixel.
    // The last 16 entries lie past the 48 bytes of 16 pixels and merely need a legal index.
    for (int i = 0; i < 64; i++)
        spread_index[i] = uint8_t(i < 48 ? i / 3 : 0);
    const __m512i spread = _mm512_load_si512(spread_index);
    for (int32_t i = 0; i < count; i += 16)
    {
        const int32_t left = count - i;
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keep + i));
        // A set bit takes the input byte, a clear one leaves the converted output. The input row
        // must therefore still hold the original pixels when this runs.
        const __mmask64 bytes =
            _mm512_test_epi8_mask(_mm512_permutexvar_epi8(spread, _mm512_castsi128_si512(kept)), _mm512_set1_epi8(1));
        color_rows_avx512::store_pixels(out + 3 * i, left,
                                        _mm512_mask_blend_epi8(bytes, color_rows_avx512::load_pixels(out + 3 * i, left),
                                                               color_rows_avx512::load_pixels(in + 3 * i, left)));
    }
}

// x / 65535 for x below 2^32: (x + 1 + (x >> 16)) >> 16, which stays below 2^32.
AVX512_ROWS inline __m512i divide_by_65535(__m512i x)
{
    // At the edges: 65534 gives 65535 >> 16 = 0, and 65535 gives 65536 >> 16 = 1. The largest
    // product used here, 65535 x 65535, comes to 4294901760 before the shift, just inside 32 bits,
    // and gives 65535.
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(x, _mm512_set1_epi32(1)), _mm512_srli_epi32(x, 16)),
                             16);
}

// floor(n / d) for n below 2^32 and d 1..65535 with a quotient of at most 65535: the float
// quotient errs by less than 0.01, so its truncation is off by at most one, which the remainder
// (then within -d..2d) corrects.
AVX512_ROWS inline __m512i divide_wide(__m512i n, __m512i d)
{
    const __m512i one = _mm512_set1_epi32(1);
    __m512i q = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepu32_ps(n), _mm512_cvtepi32_ps(d)));
    // The numerator may lie above 2^31, but the remainder is small, so the wrapped 32-bit
    // difference is correct when read as a signed number. That is also why the numerator is
    // converted to float as unsigned.
    const __m512i r = _mm512_sub_epi32(n, _mm512_mullo_epi32(q, d));
    q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(r, _mm512_setzero_si512()), q, one);
    return _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(r, d), q, one);
}

// x / 6 for x below 2^19: (x + 1/2) / 6 lies at least 1/12 from an integer, and the float
// product by the rounded sixth errs by less than 1/128 below 65536.
AVX512_ROWS inline __m512i divide_by_6(__m512i x)
{
    // The largest argument in use is 6 x 65535 = 393210, where the result is 65535. The added half
    // keeps a float product that falls slightly short of an integer from being truncated to the
    // one below.
    return _mm512_cvttps_epi32(
        _mm512_mul_ps(_mm512_add_ps(_mm512_cvtepi32_ps(x), _mm512_set1_ps(0.5f)), _mm512_set1_ps(1.0f / 6.0f)));
}

// 16-bit samples at 8 bits as bit_depth_16_to_8 has them, 16 a step.
AVX512_ROWS void narrow_samples16(const uint16_t *in, int32_t count, uint8_t *out)
{
    for (int32_t i = 0; i < count; i += 16)
    {
        const int32_t left = count - i;
        const __m512i v = color_rows_avx512::load_plane(in + i, left);
        // Computes (255 v + 32767) / 65535, the nearest 8-bit level: sample 128 gives 0, 129 gives
        // 1 and 32768 gives 128.
        const __m128i b = _mm512_cvtepi32_epi8(
            divide_by_65535(_mm512_add_epi32(_mm512_mullo_epi32(v, _mm512_set1_epi32(255)), _mm512_set1_epi32(32767))));
        // The count is in samples, three a pixel, and need not be a multiple of 16, so the last
        // step stores just the bytes that belong to the row.
        if (left >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), b);
        else
            _mm_mask_storeu_epi8(out + i, __mmask16((1u << left) - 1), b);
    }
}

// convert_rgb16_to_hsv16 in 32-bit lanes.  The sextant is chosen as sextant_hue chooses it; a
// gray's zero denominators are made 1, its hue and saturation 0.
AVX512_ROWS inline void rgb16_lanes_to_hsv16(__m512i r, __m512i g, __m512i b, __m512i *h, __m512i *s, __m512i *v)
{
    const __m512i one = _mm512_set1_epi32(1), unit = _mm512_set1_epi32(65535);
    const __m512i base1 = unit, base3 = _mm512_set1_epi32(3 * 65535), base5 = _mm512_set1_epi32(5 * 65535);
    const __m512i mx = _mm512_max_epi32(r, _mm512_max_epi32(g, b)), mn = _mm512_min_epi32(r, _mm512_min_epi32(g, b));
    // Ties for the maximum go to red first and then to green, so the three masks never overlap and
    // each lane takes one branch.
    const __mmask16 r_max = _mm512_cmpeq_epi32_mask(r, mx);
    const __mmask16 g_max = _mm512_mask_cmpeq_epi32_mask(__mmask16(~r_max), g, mx);
    const __mmask16 b_max = __mmask16(~(r_max | g_max));
    const __mmask16 up = (r_max & _mm512_cmpeq_epi32_mask(g, mn)) | (g_max & _mm512_cmpeq_epi32_mask(b, mn)) |
                         (b_max & _mm512_cmpeq_epi32_mask(r, mn));
    const __mmask16 gray = _mm512_cmpeq_epi32_mask(mx, mn);
    // x: r_max up b, down g; g_max up r, down b; b_max up g, down r.
    __m512i x = _mm512_mask_blend_epi32(up, g, b);
    x = _mm512_mask_blend_epi32(g_max, x, _mm512_mask_blend_epi32(up, b, r));
    x = _mm512_mask_blend_epi32(b_max, x, _mm512_mask_blend_epi32(up, r, g));
    // base: r_max up 5, down 1; g_max up 1, down 3; b_max up 3, down 5.
    __m512i base = _mm512_mask_blend_epi32(up, base1, base5);
    base = _mm512_mask_blend_epi32(g_max, base, _mm512_mask_blend_epi32(up, base3, base1));
    base = _mm512_mask_blend_epi32(b_max, base, _mm512_mask_blend_epi32(up, base5, base3));
    const __m512i d = _mm512_sub_epi32(mx, mn);
    // f is how far the middle channel lies below the maximum, as a share of the spread. It cannot
    // exceed 65535, which divide_wide requires. For a gray the spread is 0; the 1 put in its place
    // avoids the division by zero.
    const __m512i f = divide_wide(_mm512_mullo_epi32(_mm512_sub_epi32(mx, x), unit), _mm512_max_epi32(d, one));
    // Hue times six on a scale of 65535 a sextant. For 65535, 32768, 0 the base is 65535 and f is
    // 32767, giving 32768 and a hue of 5461. Pure red takes base 5 x 65535 plus 65535, so its hue
    // is 65535 and not 0.
    const __m512i h6 = _mm512_mask_blend_epi32(up, _mm512_sub_epi32(base, f), _mm512_add_epi32(base, f));
    *h = divide_by_6(_mm512_maskz_mov_epi32(__mmask16(~gray), h6));
    *s = divide_wide(_mm512_mullo_epi32(d, unit), _mm512_max_epi32(mx, one));
    *v = mx;
}

// convert_hsv16_to_rgb16 in 32-bit lanes, without its early exit: a saturation or value of 0
// makes p, q and t the value itself.
AVX512_ROWS inline void hsv16_lanes_to_rgb16(__m512i h, __m512i s, __m512i v, __m512i *r, __m512i *g, __m512i *b)
{
    const __m512i unit = _mm512_set1_epi32(65535);
    const __m512i h6 = _mm512_mullo_epi32(h, _mm512_set1_epi32(6));
    // Splits six times the hue into the sextant k and the position e within it. Hue 65535 gives k
    // = 6 and e = 0, the case folded into sextant 0 further down.
    const __m512i k = divide_by_65535(h6);
    const __m512i e = _mm512_sub_epi32(h6, _mm512_mullo_epi32(k, unit));
    // p, q and t are the usual HSV corner values: v (1 - s), v (1 - s e) and v (1 - s (1 - e)).
    // The factors are at most 65535, so the products fit the unsigned 32 bits that divide_by_65535
    // allows.
    const __m512i p = divide_by_65535(_mm512_mullo_epi32(_mm512_sub_epi32(unit, s), v));
    const __m512i q =
        divide_by_65535(_mm512_mullo_epi32(_mm512_sub_epi32(unit, divide_by_65535(_mm512_mullo_epi32(s, e))), v));
    const __m512i t = divide_by_65535(_mm512_mullo_epi32(
        _mm512_sub_epi32(unit, divide_by_65535(_mm512_mullo_epi32(_mm512_sub_epi32(unit, e), s))), v));
    // Sextant by sextant (6 is 0): r v q p p t v, g t v v q p p, b p p t v v q.
    __mmask16 at[6];
    for (int j = 0; j < 6; j++)
        at[j] = _mm512_cmpeq_epi32_mask(k, _mm512_set1_epi32(j));
    // Without this line a hue of 65535, which the forward conversion gives for pure red, would
    // match no sextant, and the three channels would fall through to p.
    at[0] |= _mm512_cmpeq_epi32_mask(k, _mm512_set1_epi32(6));
    *r = _mm512_mask_blend_epi32(at[0] | at[5], p, v);
    *r = _mm512_mask_blend_epi32(at[1], *r, q);
    *r = _mm512_mask_blend_epi32(at[4], *r, t);
    *g = _mm512_mask_blend_epi32(at[1] | at[2], p, v);
    *g = _mm512_mask_blend_epi32(at[0], *g, t);
    *g = _mm512_mask_blend_epi32(at[3], *g, q);
    *b = _mm512_mask_blend_epi32(at[3] | at[4], p, v);
    *b = _mm512_mask_blend_epi32(at[2], *b, t);
    *b = _mm512_mask_blend_epi32(at[5], *b, q);
}

// The two conversions on planes, in place (R, G, B to H, S, V and back), 16 samples a step.
template<void (*convert)(__m512i, __m512i, __m512i, __m512i *, __m512i *, __m512i *)>
AVX512_ROWS void convert_planes16(uint16_t *a, uint16_t *b, uint16_t *c, int32_t count)
{
    for (int32_t i = 0; i < count; i += 16)
    {
        const int32_t left = count - i;
        __m512i x, y, z;
        // The three planes are loaded before the first store, which is what makes the conversion
        // in place correct.
        convert(color_rows_avx512::load_plane(a + i, left), color_rows_avx512::load_plane(b + i, left),
                color_rows_avx512::load_plane(c + i, left), &x, &y, &z);
        color_rows_avx512::store_plane(a + i, left, x);
        color_rows_avx512::store_plane(b + i, left, y);
        color_rows_avx512::store_plane(c + i, left, z);
    }
}

AVX512_ROWS void rgb16_planes_to_hsv16(uint16_t *r_h, uint16_t *g_s, uint16_t *b_v, int32_t count)
{
    convert_planes16<rgb16_lanes_to_hsv16>(r_h, g_s, b_v, count);
}

AVX512_ROWS void hsv16_planes_to_rgb16(uint16_t *h_r, uint16_t *s_g, uint16_t *v_b, int32_t count)
{
    convert_planes16<hsv16_lanes_to_rgb16>(h_r, s_g, v_b, count);
}

// Word m of 16 pixels' B, G, R words from m of B words 0-15, G 16-31 and R 32-47, and back;
// the spread puts each pixel's keep word under its three samples.
template<int what>
AVX512_ROWS inline __m512i word_index(int first)
{
    // Builds the index table for a word permute over two registers, where indices 0 to 31 pick
    // from the first and 32 to 63 from the second.
    alignas(64) uint16_t t[32];
    for (int m = 0; m < 32; m++)
    {
        const int w = first + m, pixel = w / 3, channel = w % 3;
        // For the gathering case, m = 10 with first = 1 gives 31, the green word of pixel 10. For
        // the weaving case, output word 34 is pixel 11, channel 1, so it reads 16 + 11 = 27.
        // Entries past word 47 are computed too, but those words are not stored.
        t[m] = uint16_t(what == 0 ? (m < 16 ? 3 * m + first : 0) : what == 1 ? 16 * channel + pixel : pixel);
    }
    return _mm512_load_si512(t);
}

AVX512_ROWS inline __m512i channel_lanes(__m512i low, __m512i take, __m512i high)
{
    // The permute leaves the 16 chosen words at the bottom of the register; the cast takes that
    // half and the conversion widens it to 32-bit lanes.
    return _mm512_cvtepu16_epi32(_mm512_castsi512_si256(_mm512_permutex2var_epi16(low, take, high)));
}

// The selection's change of 16 pixels a step, with a colour balance that leaves every level,
// the hue table a shift and the saturation and brightness tables in one of 32-bit entries;
// pixels of no weight keep their input.
AVX512_ROWS void change_hsv16_pixels(const hs_fused_selection &k, const uint16_t *in, uint16_t *out,
                                     const uint8_t *keep, int32_t count)
{
    // Needs k.vector16 to hold: the code below applies no colour balance and treats the hue change
    // as an addition, so with other tables the result would be wrong.
    const __m512i take_b = word_index<0>(0), take_g = word_index<0>(1), take_r = word_index<0>(2);
    const __m512i weave_low = word_index<1>(0), weave_high = word_index<1>(32);
    const __m512i spread_low = word_index<2>(0), spread_high = word_index<2>(32);
    const __m512i shift = _mm512_set1_epi32(k.hue16_shift), low_half = _mm512_set1_epi32(0xFFFF);
    for (int32_t i = 0; i < count; i += 16)
    {
        const int32_t left = count - i, words = 3 * std::min(left, int32_t(16));
        // Masks for the last, shorter step, so that nothing past the end of the row is read or
        // written. Five pixels are 15 words: low mask 0x7FFF, high mask 0. Twelve pixels are 36
        // words: the low mask is full and the high one 0xF. The full case is split off because a
        // shift by 32 is undefined.
        const __mmask32 low_words = words >= 32 ? ~__mmask32(0) : __mmask32((uint32_t(1) << words) - 1);
        const __mmask16 high_words = words <= 32 ? 0 : __mmask16((1u << (words - 32)) - 1);
        const uint16_t *p = in + 3 * i;
        uint16_t *o = out + 3 * i;
        // Sixteen keep bytes are read even when fewer pixels remain, so the array must extend to
        // the next multiple of 16. The pixels beyond the row are masked off at the stores.
        const __m128i keep_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keep + i));
        if (left >= 16 && _mm_test_all_ones(_mm_cmpeq_epi8(keep_bytes, _mm_set1_epi8(1))))
        {
            // Sixteen pixels of no weight: the input as it is.
            _mm512_storeu_si512(o, _mm512_loadu_si512(p));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
            continue;
        }
        const __m512i low = left >= 16 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi16(low_words, p);
        const __m512i high = _mm512_zextsi256_si512(
            left >= 16 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32))
                       : _mm256_maskz_loadu_epi16(high_words, p + 32));
        __m512i h, s, v, r, g, b;
        rgb16_lanes_to_hsv16(channel_lanes(low, take_r, high), channel_lanes(low, take_g, high),
                             channel_lanes(low, take_b, high), &h, &s, &v);
        h = _mm512_and_si512(_mm512_add_epi32(h, shift), low_half);
        // Both gathers use the same packed table: the low half of an entry is the new saturation,
        // the high half the new brightness. The old saturation and the old brightness are separate
        // indices, so two gathers are needed all the same.
        s = _mm512_and_si512(_mm512_i32gather_epi32(s, k.planes16, 4), low_half);
        v = _mm512_srli_epi32(_mm512_i32gather_epi32(v, k.planes16, 4), 16);
        hsv16_lanes_to_rgb16(h, s, v, &r, &g, &b);
        // Lays the words out as the weave expects: B in words 0 to 15, G in 16 to 31, and R at the
        // start of the second register, where the permute counts from 32.
        const __m512i bg = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(b)), _mm512_cvtepi32_epi16(g), 1);
        const __m512i rr = _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(r));
        const __m512i kept = _mm512_zextsi256_si512(_mm256_cvtepu8_epi16(keep_bytes));
        // Puts the input words back for pixels of no weight, so they come out bit for bit as they
        // went in and do not carry the rounding of a round trip through HSV.
        const __m512i out_low = _mm512_mask_blend_epi16(
            _mm512_test_epi16_mask(_mm512_permutexvar_epi16(spread_low, kept), _mm512_set1_epi16(1)),
            _mm512_permutex2var_epi16(bg, weave_low, rr), low);
        const __m512i out_high = _mm512_mask_blend_epi16(
            _mm512_test_epi16_mask(_mm512_permutexvar_epi16(spread_high, kept), _mm512_set1_epi16(1)),
            _mm512_permutex2var_epi16(bg, weave_high, rr), high);
        if (left >= 16)
        {
            _mm512_storeu_si512(o, out_low);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), _mm512_castsi512_si256(out_high));
        }
        else
        {
            _mm512_mask_storeu_epi16(o, low_words, out_low);
            _mm256_mask_storeu_epi16(o + 32, high_words, _mm512_castsi512_si256(out_high));
        }
    }
}

// One HSV selection's pass over a 16-bit row, a chunk at a time: the pixels weighed at 8 bits
// through the 8-bit row forms, then changed 16 at a time from the row where the tables allow,
// else in planes with the ones of no weight taken back from the input.
void hue_saturation_planar_row16(const hs_fused_selection &k, const uint16_t *in, uint16_t *out, int32_t width)
{
    // A multiple of 16, which gives the keep array the slack that the 16-wide stores and loads
    // need at the end of a row.
    constexpr int32_t chunk = 256;
    alignas(64) uint8_t narrow[3 * chunk];
    alignas(64) uint16_t a[chunk], b[chunk], c[chunk];
    alignas(64) uint8_t keep[chunk];
    for (int32_t x = 0; x < width; x += chunk)
    {
        const int32_t n = std::min(chunk, width - x);
        const uint16_t *__restrict p = in + 3 * x;
        uint16_t *__restrict o = out + 3 * x;
        narrow_samples16(p, 3 * n, narrow);
        convert_bgr8_row_to_hsv12(narrow, n, a, b, c);
        // The planes hold 12-bit colours at this point and serve the weighing alone. The keep
        // bytes must be made now, because the same arrays are reused below for the 16-bit colours.
        weigh_and_map_planes<false>(k, a, b, c, keep, n);
        if (k.vector16)
        {
            change_hsv16_pixels(k, p, o, keep, n);
            continue;
        }
        // Samples are stored B, G, R, so a takes the third one as red. After the conversion a, b
        // and c hold hue, saturation and value, and after the way back red, green and blue again.
        for (int32_t i = 0; i < n; i++)
            a[i] = k.balance16[0][p[3 * i + 2]], b[i] = k.balance16[1][p[3 * i + 1]], c[i] = k.balance16[2][p[3 * i]];
        rgb16_planes_to_hsv16(a, b, c, n);
        for (int32_t i = 0; i < n; i++)
            a[i] = k.tables.hue16[a[i]], b[i] = k.tables.saturation16[b[i]], c[i] = k.tables.brightness16[c[i]];
        hsv16_planes_to_rgb16(a, b, c, n);
        for (int32_t i = 0; i < n; i++)
        {
            // Turns a keep byte of 1 into 0xFFFF and 0 into 0, so the three lines below choose
            // between input and result without a branch.
            const uint16_t mask = uint16_t(-keep[i]);
            o[3 * i] = uint16_t((p[3 * i] & mask) | (c[i] & ~mask));
            o[3 * i + 1] = uint16_t((p[3 * i + 1] & mask) | (b[i] & ~mask));
            o[3 * i + 2] = uint16_t((p[3 * i + 2] & mask) | (a[i] & ~mask));
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// 8-bit rows go a chunk at a time through planes of h, s and v that stay in the first-level
// cache, converted a row at a time.  One HSV selection that balances no level changes the planes
// and converts them back as a row; the pixels it leaves are copied back over that row.
template<bool hsl, bool two>
void hue_saturation_fused_row8(const hs_fused_job &job, const uint8_t *in, uint8_t *out, int32_t width)
{
    const hs_fused_selection &k = job.selections[job.first];
    // The plane route changes the h, s and v that were made for weighing, so it is correct only if
    // no balance comes in between. HSL, two selections or a real balance go pixel by pixel through
    // fuse_pixel.
    const bool planar = !hsl && !two && k.balance_identity;
    [[maybe_unused]] const bool vectors = has_color_row_vectors();
    constexpr int32_t chunk = 256;
    alignas(64) uint16_t h[chunk], s[chunk], v[chunk];
    alignas(64) uint8_t keep[chunk];
    for (int32_t x = 0; x < width; x += chunk)
    {
        const int32_t n = std::min(chunk, width - x);
        const uint8_t *p = in + 3 * x;
        uint8_t *o = out + 3 * x;
        hsl ? convert_bgr8_row_to_hsl12(p, n, h, s, v) : convert_bgr8_row_to_hsv12(p, n, h, s, v);
        if (!planar)
        {
            for (int32_t i = 0; i < n; i++)
                fuse_pixel<uint8_t, hsl, two>(job, p + 3 * i, o + 3 * i, h[i], s[i], v[i]);
            continue;
        }
#if defined(__x86_64__)
        // The processor's abilities are asked at run time and the hue table must be a plain shift;
        // otherwise the scalar loops below give the same result through the tables.
        if (vectors && k.hue_is_shift)
        {
            weigh_and_map_planes(k, h, s, v, keep, n);
            convert_hsv12_row_to_bgr8(h, s, v, n, o);
            restore_kept_pixels(p, o, keep, n);
            continue;
        }
#endif
        for (int32_t i = 0; i < n; i++)
        {
            // The weight is taken from the original colour, so it must be worked out before the
            // next line overwrites the planes with the changed one.
            keep[i] = weigh_pixel<hsl>(k, h[i], s[i], v[i]) == 0;
            h[i] = k.tables.hue12[h[i]], s[i] = k.tables.saturation12[s[i]], v[i] = k.tables.brightness12[v[i]];
        }
        convert_hsv12_row_to_bgr8(h, s, v, n, o);
        for (int32_t i = 0; i < n; i++)
        {
            const uint8_t mask = uint8_t(-keep[i]);
            for (int c = 0; c < 3; c++)
                o[3 * i + c] = uint8_t((p[3 * i + c] & mask) | (o[3 * i + c] & ~mask));
        }
    }
}

template<typename T, bool hsl, bool two>
void hue_saturation_fused_row(const hs_fused_job &job, const T *__restrict in, T *__restrict out, int32_t width)
{
    if constexpr (sizeof(T) == 1)
        hue_saturation_fused_row8<hsl, two>(job, in, out, width);
    else
    {
#if defined(__x86_64__)
        // Only a single HSV selection has a vector form for 16 bits; the other combinations take
        // the loop below, which weighs at 8 bits and changes at 16.
        if (!hsl && !two && has_color_row_vectors())
            return hue_saturation_planar_row16(job.selections[job.first], in, out, width);
#endif
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            int h, s, v;
            convert_rgb8_to_hs12<hsl>(bit_depth_16_to_8[in[2]], bit_depth_16_to_8[in[1]], bit_depth_16_to_8[in[0]], &h,
                                      &s, &v);
            fuse_pixel<T, hsl, two>(job, in, out, h, s, v);
        }
    }
}
template<typename T, bool hsl, bool two>
uint8_t hue_saturation_fused_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                  int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<hs_fused_job *>(data);
    // The rows carry the progress; the blend's count nothing.
    progress_state quiet{};
    quiet.suppressed = 1;
    constexpr int32_t rows = 16;
    // The bounds are inclusive: rows 0 to 39 are taken as 0 to 15, 16 to 31 and 32 to 39. A
    // group's amount is blended only after its rows are complete, since the blend reads what they
    // wrote.
    for (int32_t y = first; y <= last; y += rows)
    {
        const int32_t end = std::min(last, y + rows - 1);
        for (int32_t row = y; row <= end; row++)
        {
            hue_saturation_fused_row<T, hsl, two>(*job, reinterpret_cast<const T *>(input->rows[row]),
                                                  reinterpret_cast<T *>(output->rows[row]), input->width);
            // A non-zero answer ends the strip at once and is passed up as its result; the rows
            // done since the last blend are then left unblended.
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        if (job->blends)
            if (uint8_t stop = blend_amount_rows(&quiet, y, end, &job->blend))
                return stop;
    }
    return 0;
}

// Turns the two run-time choices into template arguments once per run, so the pixel loops carry no
// tests for them.
template<typename T>
strip_callback choose_fused_rows(bool hsl, bool two)
{
    if (hsl)
        return two ? hue_saturation_fused_rows<T, true, true> : hue_saturation_fused_rows<T, true, false>;
    return two ? hue_saturation_fused_rows<T, false, true> : hue_saturation_fused_rows<T, false, false>;
}

// Relies on process_hue_saturation having brought the cell weights and balance tables up to date
// for the enabled selections. flags must be 1, 2 or 3, as with 0 no selection would be filled in.
uint8_t run_fused_pass(transformation_run *run, int flags)
{
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const bool wide = in->type == pixel_type_rgb48;
    // The tables come to more than 600 KB a selection, too much for a stack, so the job lives on
    // the heap. The non-throwing new turns a lack of memory into an ordinary failure of the run.
    std::unique_ptr<hs_fused_job> job(new (std::nothrow) hs_fused_job);
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused || !job)
        return 1;
    // What the window kept for the affected region is of no use to this pass.
    drop_all_images(state);
    for (int k = 0; k < 2; k++)
    {
        if (!(flags >> k & 1))
            continue;
        hs_fused_selection &f = job->selections[k];
        hs_selection_cache &c = state->selections[k];
        f.cell_weights = c.weights;
        f.balance8 = c.balance8;
        f.balance16 = c.balance16;
        f.balance_identity = true;
        // Tests the finished table and not the colours, so equal remove and add levels, or a
        // remove level of 0, are recognised as no balance.
        for (int ch = 0; ch < 3; ch++)
            for (int i = 0; i < 256; i++)
                f.balance_identity = f.balance_identity && c.balance8[ch][i] == i;
        // The order matters: the plane tables are packed from the range weights, the change tables
        // and the cell weights, so those have to be in place first.
        build_range_weights(s->selections[k].range, f.range_weights);
        build_hue_saturation_tables(s->selections[k], &f.tables, wide);
        build_plane_tables(&f);
        if (wide)
            build_plane_tables16(&f);
    }
    // With only selection 2 enabled the pass starts from index 1; with selection 1 or both it
    // starts from 0.
    job->first = flags == 2 ? 1 : 0;
    if (alloc_run_output(run, 0, true) ||
        start_amount_rows(in, run->output, run_amount(run), &job->blend, &job->blends))
        return 1;
    const bool hsl = s->colorspace != 0, two = flags == 3;
    const strip_callback rows = wide ? choose_fused_rows<uint16_t>(hsl, two) : choose_fused_rows<uint8_t>(hsl, two);
    return run_strips(rows, run->steps->title, in, run->output, job.get(), 1);
}

// ---- process ---------------------------------------------------------------------------------

// A run over the strips that only fills a buffer: no copy for a neutral amount, no blend after.
uint8_t run_plain_rows(transformation_run *run, const pixel_buffer *input, pixel_buffer *output, const auto &kernel,
                       uint32_t output_type = 0, bool quiet = false)
{
    // Works on copies of the amount, the steps and the run, so the caller's run keeps its own
    // settings, input and output. The state pointer is shared with the copy.
    amount_settings none = *run_amount(run);
    none.amount = -1;
    none.second_amount = -1;
    // A weight image is made without a progress window.
    transformation_steps untitled = *run->steps;
    untitled.title = nullptr;
    transformation_run pass = *run;
    if (quiet)
        pass.steps = &untitled;
    // For the length of this pass the settings are no more than an amount_settings, so a kernel
    // must not read the full settings through the run. The kernels here carry what they need in
    // their own fields.
    pass.settings = &none;
    pass.working_input = input;
    pass.output = output;
    free_pixel_buffer(output);
    return process_rows(&pass, kernel,
                        {.kernel_blends = true, .output_type = output_type, .writes_every_sample = true});
}

bool build_selection_weight_image(transformation_run *run, int k)
{
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    hs_selection_cache &c = state->selections[k];
    const hs_weight_key key = weight_key_of(s, k);
    // Returns false for success, as does build_selection_result. A matching key is trusted only if
    // the image really has pixels.
    if (c.weight_key.valid && std::memcmp(&key, &c.weight_key, sizeof key) == 0 && has_pixels(&c.weight_image))
        return false;
    drop_selection_images(state, k);
    update_cell_weights(s, state, k);
    build_range_weights(s->selections[k].range, state->range_weights);
    const hs_weight_kernel kernel{c.weights, state->range_weights, s->colorspace != 0};
    if (run_plain_rows(run, run->working_input, &c.weight_image, kernel, pixel_type_gray8, true))
    {
        free_pixel_buffer(&c.weight_image);
        return true;
    }
    // The key is stored last, after the image is complete, so a failed or cancelled build leaves
    // no key that would pass a half-filled image off as current.
    c.weight_key = key;
    return false;
}

// Must follow build_selection_weight_image for the same selection, because the kernel reads that
// image. A rebuilt weight image has already dropped the old result, so a key that still matches
// implies unchanged weights.
bool build_selection_result(transformation_run *run, int k)
{
    const auto *s = static_cast<const hue_saturation_settings *>(run->settings);
    auto *state = static_cast<hue_saturation_state *>(run->state);
    hs_selection_cache &c = state->selections[k];
    const hs_result_key key = result_key_of(s, state, k);
    if (c.result_key.valid && std::memcmp(&key, &c.result_key, sizeof key) == 0 && has_pixels(&c.result))
        return false;
    drop_result(state, k);
    // Refills the change tables that both selections share, which is why the results are made one
    // after the other.
    build_hue_saturation_tables(s->selections[k], &state->tables, run->working_input->type == pixel_type_rgb48);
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
    // A byte of 0xFF everywhere is white for 8-bit and 16-bit samples alike, so one byte fill
    // serves both depths. The amount is blended over it afterwards.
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
        // Made for both selections on every run, enabled or not, since nothing records which
        // colours the tables were last built from.
        build_color_balance_tables8(s->selections[k], state->selections[k].balance8);
        if (wide)
            build_color_balance_tables16(s->selections[k].remove, s->selections[k].add, state->selections[k].balance16);
    }
    const int flags = s->enable_flags & 3;
    if (!state->show_affected)
    {
        bool active = false;
        for (int k = 0; k < 2; k++)
        {
            if (!(flags >> k & 1))
                continue;
            update_cell_weights(s, state, k);
            const uint8_t *w = state->selections[k].weights;
            // A selection counts as active if some cell has weight after the blur and at least one
            // of its settings changes something. If none is active, the input is copied and no
            // tables are built.
            active |= std::any_of(w, w + hs_wheel_cell_count, [](uint8_t v) { return v != 0; }) &&
                      changes_something(s->selections[k]);
        }
        if (!active || is_amount_neutral(&s->amount))
            return copy_pixel_buffer(in, run->output) ? 1 : 0;
        // Passes the enabled selections and not just the active ones, because an enabled selection
        // that changes nothing still takes its share of the mix. Where both weigh 255, the share
        // is 65025 / 510 = 127, and the first selection's change is about halved.
        return run_fused_pass(run, flags);
    }
    if (flags == 0)
        return show_empty_region(run, state->white_background != 0);
    // The weight images come first: building one drops that selection's result, and the next loop
    // then makes the result from the new weights.
    for (int k = 0; k < 2; k++)
        if ((flags >> k & 1) && build_selection_weight_image(run, k))
            return 1;
    for (int k = 0; k < 2; k++)
        if ((flags >> k & 1) && build_selection_result(run, k))
            return 1;
    // Flags 1 and 2 name a single selection, so flags - 1 is its index.
    if (flags != 3)
        return blend_selection_result(run, &state->selections[flags - 1].result);
    pixel_buffer mixed{};
    const hs_mix_kernel mix{&state->selections[1].result, &state->selections[0].weight_image,
                            &state->selections[1].weight_image};
    uint8_t result = run_plain_rows(run, &state->selections[0].result, &mixed, mix);
    if (!result)
        result = blend_selection_result(run, &mixed);
    // Reached on failure as well as success, so the temporary image is released either way.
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

constexpr int range_slider_id = 101;
constexpr int colorspace_list_id = 102;
constexpr int hue_saturation_enable_bar_id = 103;
constexpr int add_remove_bar_id = 104;
constexpr int overlay_bar_id = 105;
constexpr int transparency_bar_id = 106;
constexpr int expand_slider_id = 108; // each slider's label one id below it
constexpr int blur_slider_id = 110;
constexpr int saturation_slider_id = 112;
constexpr int brightness_slider_id = 114;
constexpr int hue_slider_id = 116;
constexpr int hue_saturation_histogram_bar_id = 117;
constexpr int show_affected_id = 118;
constexpr int background_bar_id = 119;
constexpr int remove_swatch_id = 120;
constexpr int add_swatch_id = 121;
// The five ids stand for probe sizes 0 to 4 in order; the command handler gets the size back by
// subtracting this base.
constexpr int hue_saturation_menu_probe_size = 201; // .. 205
constexpr int menu_clear_selection = 300;
constexpr int menu_invert_selection = 301;
constexpr int probe_either_pane = 2;
constexpr int window_histogram_samples = 1000000;

// A control below the wheel: it moves down as the wheel grows, and sliders widen with the window.
struct hs_moving_control
{
    // The position is kept in client coordinates as it was when the window opened, and layout adds
    // the growth to that fixed value, so repeated resizing cannot build up an error.
    int32_t id;
    int32_t y; // at the opening size
    uint8_t stretch;
};

// Created with the controls and deleted at WM_DESTROY. The wheel histogram needs its own release
// call before the delete.
struct hue_saturation_window_state
{
    hue_wheel_histogram wheel;         // the image's pixels per cell
    color_histogram_row hue_rows[256]; // brightness by hue, under the wheel
    std::vector<POINT> lasso;
    bool lasso_active = false;
    RECT wheel_rect{}, histogram_rect{}, tab_rect{};
    int32_t area_top = 0;     // top of the wheel and histogram area
    int32_t area_height0 = 0; // its height at the opening size
    int32_t client_height0 = 0;
    std::vector<hs_moving_control> below;
};

hue_saturation_settings *hue_saturation_settings_of(transformation_window *w)
{
    return static_cast<hue_saturation_settings *>(w->run.settings);
}

hue_saturation_state *hue_saturation_state_of(transformation_window *w)
{
    return static_cast<hue_saturation_state *>(w->run.state);
}

// Null before the controls are created and again after WM_DESTROY, so handlers that may run at
// those times must test it.
hue_saturation_window_state *own_of(transformation_window *w)
{
    return static_cast<hue_saturation_window_state *>(w->own);
}

hs_selection_settings &current_selection(transformation_window *w)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    return s->selections[s->current == 1 ? 1 : 0];
}

int current_index(transformation_window *w)
{
    return hue_saturation_settings_of(w)->current == 1 ? 1 : 0;
}

bool contains(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The wheel as a square inside its rectangle.
struct wheel_frame
{
    double cx, cy, scale;
    int32_t side;
};

wheel_frame frame_of(const RECT &r)
{
    // The outer ring lies at 0.45 of the side from the centre. A cell's circle has a radius of
    // side / 80, so the outermost circles still end inside the square.
    const int32_t side = std::min(r.right - r.left, r.bottom - r.top);
    return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, 0.45 * side, side};
}

// Where the look-up centres a cell, at full brightness, red at the top.
void place_cell(const wheel_frame &f, int ring, int l, double *x, double *y)
{
    // White is the start value, so ring 0 has g - b = 0 and falls on the centre. The other cells
    // are placed by projecting their full-bright colour: red goes straight up by one scale, yellow
    // to 0.866 right and 0.5 up. An orange halfway between lies only about 0.866 from the centre,
    // so the rings look like hexagons.
    int r = 255, g = 255, b = 255;
    if (ring > 0)
        convert_hsv12_to_rgb8(get_hs_wheel_cell_hue(ring, l), ring * 256, 4096, &r, &g, &b);
    *x = f.cx + (g - b) * 0.8660254037844386 / 255 * f.scale;
    *y = f.cy - (r - (g + b) * 0.5) / 255 * f.scale;
}

void compute_hue_saturation_histograms(transformation_window *w)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    hue_saturation_window_state *own = own_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!own || !in || !has_pixels(in))
        return;
    // With the mask option on, pixels are counted through the amount's mask; otherwise the plain
    // forms are called. The wheel and the brightness rows are made together so that both show the
    // same set of pixels.
    const amount_settings *mask = s->mask_histogram == 1 ? &s->amount : nullptr;
    if (s->colorspace == 0)
    {
        mask ? compute_hsv_hue_wheel_histogram_masked(in, mask, &own->wheel, 16, window_histogram_samples, false)
             : compute_hsv_hue_wheel_histogram(in, &own->wheel, 16, window_histogram_samples, false);
        mask ? compute_hsv_value_hue_table_masked(in, mask, own->hue_rows, window_histogram_samples)
             : compute_hsv_value_hue_table(in, own->hue_rows, window_histogram_samples);
    }
    else
    {
        mask ? compute_hsl_hue_wheel_histogram_masked(in, mask, &own->wheel, 16, window_histogram_samples, false)
             : compute_hsl_hue_wheel_histogram(in, &own->wheel, 16, window_histogram_samples, false);
        mask ? compute_hsl_lightness_hue_table_masked(in, mask, own->hue_rows, window_histogram_samples)
             : compute_hsl_lightness_hue_table(in, own->hue_rows, window_histogram_samples);
    }
    if (w->window)
        InvalidateRect(w->window, nullptr, TRUE);
}

void fill_cell(gdip_graphics *g, double x, double y, double radius, const ARGB *fill, ARGB outline, double width)
{
    if (fill)
    {
        GpSolidFill *brush = nullptr;
        if (GdipCreateSolidFill(*fill, &brush) == Ok && brush)
        {
            GdipFillEllipse(g->graphics, (GpBrush *)brush, REAL(x - radius), REAL(y - radius), REAL(2 * radius),
                            REAL(2 * radius));
            GdipDeleteBrush((GpBrush *)brush);
        }
    }
    GpPen *pen = nullptr;
    if (GdipCreatePen1(outline, REAL(width), UnitPixel, &pen) == Ok && pen)
    {
        GdipDrawEllipse(g->graphics, pen, REAL(x - radius), REAL(y - radius), REAL(2 * radius), REAL(2 * radius));
        GdipDeletePen(pen);
    }
}

void draw_hs_wheel(HDC dc, transformation_window *w)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    hue_saturation_window_state *own = own_of(w);
    const int k = current_index(w);
    // Brings the weights up to date before they are read, so the wheel shows the current cells and
    // blur even if no run has happened since they changed.
    update_cell_weights(s, hue_saturation_state_of(w), k);
    const uint8_t *weights = hue_saturation_state_of(w)->selections[k].weights;
    const wheel_frame f = frame_of(own->wheel_rect);
    const double radius = f.side / 80.0, pen = std::max(1.0, f.side / 300.0);
    static const int overlays[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int *overlay = overlays[clamp_int(s->selection_color, 0, 3)];
    // The largest count scales the shares to 0..1. The fallback of 1 avoids a division by zero
    // when the histogram is empty.
    const double largest = own->wheel.largest > 0 ? own->wheel.largest : 1;
    if (gdip_graphics *g = create_gdip_graphics(dc))
    {
        for (int ring = 0; ring <= 16; ring++)
            for (int l = 0; l < get_hs_wheel_ring_cells(ring); l++)
            {
                const int cell = get_hs_wheel_ring_first(ring) + l;
                const int a = weights[cell];
                double share = own->wheel.cells ? own->wheel.cells[cell] / largest : 0;
                // A display gamma that lifts rare colours: at expand 5, a cell with 1 percent of
                // the largest count gets 0.01 to the power 0.2 = 0.398, and so a level of 1631 out
                // of 4096.
                if (s->expand != 1 && share != 0)
                    share = std::pow(share, 1 / s->expand);
                const int level = round_to_int(share * 4096);
                double x, y;
                place_cell(f, ring, l, &x, &y);
                // Cells with next to no pixels are drawn as a thin gray ring whatever their
                // weight, so the selection shows only on colours the image has.
                if (level < 1)
                {
                    fill_cell(g, x, y, radius, nullptr, make_argb(255, 100, 100, 100), 1);
                    continue;
                }
                int r = 0, gr = 0, b = 0;
                // Mode 2 fills the circle with the overlay colour scaled by the weight; the other
                // modes fill it with the cell's hue at the histogram level. The outline carries
                // the weight in modes 1 and 2 and is plain black in mode 0.
                if (s->selection_transparency == 2)
                    r = overlay[0] * a / 255, gr = overlay[1] * a / 255, b = overlay[2] * a / 255;
                else
                    convert_hsv12_to_rgb8(get_hs_wheel_cell_hue(ring, l), ring * 256, level, &r, &gr, &b);
                const ARGB fill = make_argb(255, r, gr, b);
                const ARGB outline =
                    s->selection_transparency == 0
                        ? make_argb(255, 0, 0, 0)
                        : make_argb(255, overlay[0] * a / 255, overlay[1] * a / 255, overlay[2] * a / 255);
                fill_cell(g, x, y, radius, &fill, outline, pen);
            }
        delete_gdip_graphics(g);
    }
    paint_brightness_histogram_by_hue(dc, &own->histogram_rect, own->hue_rows, s->expand, 0, false, 0);
}

// Two tabs; the current one opens upward into the panel above it.
void draw_selection_tabs(HDC dc, transformation_window *w)
{
    const RECT &t = own_of(w)->tab_rect;
    const int spacing = w->font.spacing, half = (t.right - t.left) / 2;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < 2; i++)
    {
        const int left = t.left + i * half, right = i == 0 ? t.left + half : t.right - 1;
        MoveToEx(dc, left, t.top, nullptr);
        LineTo(dc, left + spacing, t.bottom);
        LineTo(dc, right - spacing, t.bottom);
        LineTo(dc, right, t.top);
        // The current tab gets no top line, which makes it look open to the panel.
        if (i != current_index(w))
            LineTo(dc, left, t.top);
        RECT text = {left, t.top, right, t.bottom};
        DrawTextW(dc, i == 0 ? u"1" : u"2", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
}

// Draws straight onto the window outside WM_PAINT, so the line lasts until the next repaint of
// that area. Brightness 0..4096 spans the histogram's width, and 2048 falls in the middle.
void draw_probe_line(transformation_window *w, int value)
{
    const RECT &r = own_of(w)->histogram_rect;
    HDC dc = GetDC(w->window);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ old = SelectObject(dc, pen);
    const int x = r.left + (r.right - r.left) * value / 4096;
    MoveToEx(dc, x, r.top, nullptr);
    LineTo(dc, x, r.bottom);
    // The old pen goes back before the new one is deleted, since a pen must not be deleted while
    // it is selected into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(w->window, dc);
}

void show_label(transformation_window *w, int slider_id, const char16_t *format, double value)
{
    char16_t text[80];
    format_text(text, format, value);
    // Relies on the numbering of the controls: a slider's label has the id just below the slider's
    // own.
    SetWindowTextW(GetDlgItem(w->window, slider_id - 1), text);
}

void show_blur_label(transformation_window *w)
{
    char16_t text[40];
    format_text(text, u"Blur Radius: %d", current_selection(w).blur);
    SetWindowTextW(GetDlgItem(w->window, blur_slider_id - 1), text);
}

int change_to_slider(double v)
{
    // Maps -1..1 onto 0..10008 with no change at 5004; take_slider holds the inverse for
    // saturation and brightness.
    return round_to_int((v + 1) * 5004);
}

int hue_change_to_slider(double v)
{
    // The square root gives small hue changes more of the slider: a change of 0.25, which is 45
    // degrees, already stands at 1.5 x 5004 = 7506, halfway from the middle to the end.
    // slider_to_hue_change squares it back, and both keep the sign apart.
    return round_to_int(((v >= 0 ? std::sqrt(v) : -std::sqrt(-v)) + 1) * 5004);
}

double slider_to_hue_change(int p)
{
    const double b = 2.0 * p / slider_scale - 1;
    return b >= 0 ? b * b : -b * b;
}

void set_slider(transformation_window *w, int id, int value)
{
    set_slider_values(GetDlgItem(w->window, id), value, -1);
}

void update_hue_saturation_controls(transformation_window *w)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    hue_saturation_state *state = hue_saturation_state_of(w);
    const hs_selection_settings &k = current_selection(w);
    HWND window = w->window;
    set_image_bar_button_down(GetDlgItem(window, hue_saturation_histogram_bar_id), 0, s->mask_histogram == 1);
    set_popup_list_selection(GetDlgItem(window, colorspace_list_id), s->colorspace != 0);
    select_image_bar_button(GetDlgItem(window, add_remove_bar_id), s->add_remove == 1);
    select_image_bar_button(GetDlgItem(window, overlay_bar_id), clamp_int(s->selection_color, 0, 3));
    select_image_bar_button(GetDlgItem(window, transparency_bar_id), clamp_int(s->selection_transparency, 0, 2));
    for (int i = 0; i < 2; i++)
        set_image_bar_button_down(GetDlgItem(window, hue_saturation_enable_bar_id), i, (s->enable_flags >> i & 1) != 0);
    show_label(w, expand_slider_id, u"Expand Histogram: %2zf", s->expand);
    set_slider(w, expand_slider_id, round_to_int((s->expand - 1) * slider_scale / 9));
    show_label(w, saturation_slider_id, u"Saturation Change: %2zf%%", k.deltas * 100);
    set_slider(w, saturation_slider_id, change_to_slider(k.deltas));
    show_label(w, brightness_slider_id, u"Brightness Change: %2zf%%", k.deltab * 100);
    set_slider(w, brightness_slider_id, change_to_slider(k.deltab));
    show_label(w, hue_slider_id, u"Hue Change: %2zf\u00b0", k.deltah * 180);
    set_slider(w, hue_slider_id, hue_change_to_slider(k.deltah));
    show_blur_label(w);
    set_slider(w, blur_slider_id, k.blur * slider_scale / 50);
    // The slider takes the inner pair before the outer pair, so the indices read 2, 3, 0, 1.
    // take_slider reads the values back in the same order.
    set_range_slider_values(GetDlgItem(window, range_slider_id), k.range[2], k.range[3], k.range[0], k.range[1], 0);
    set_color_swatch_rgb(GetDlgItem(window, remove_swatch_id), k.remove[0], k.remove[1], k.remove[2]);
    set_color_swatch_rgb(GetDlgItem(window, add_swatch_id), k.add[0], k.add[1], k.add[2]);
    SendMessageW(GetDlgItem(window, show_affected_id), BM_SETCHECK, state->show_affected ? BST_CHECKED : BST_UNCHECKED,
                 0);
    select_image_bar_button(GetDlgItem(window, background_bar_id), state->white_background ? 1 : 0);
    ShowWindow(GetDlgItem(window, background_bar_id), state->show_affected ? SW_SHOW : SW_HIDE);
    InvalidateRect(window, nullptr, TRUE);
}

// Editing a selection's cells or values switches it on, so that the edit has an effect. It updates
// the bar's button along with the flag and does nothing if the selection is on already.
void enable_selection(transformation_window *w, int k)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    if (s->enable_flags >> k & 1)
        return;
    s->enable_flags |= 1 << k;
    set_image_bar_button_down(GetDlgItem(w->window, hue_saturation_enable_bar_id), k, true);
}

// The current selection's cell weights after its cells changed, and its weight image while
// the affected region shows (the result's pass weighs pixels itself).
void rebuild_current_weights(transformation_window *w)
{
    const int k = current_index(w);
    update_cell_weights(hue_saturation_settings_of(w), hue_saturation_state_of(w), k);
    // The checks keep this from running before there is an input or on a type the transformation
    // refuses. Nothing is lost if the build is skipped or fails, as a run that shows the affected
    // region builds the image again.
    if (hue_saturation_state_of(w)->show_affected && w->run.working_input && has_pixels(w->run.working_input) &&
        !refuse_input_type(&w->run, hs_color_types))
        build_selection_weight_image(&w->run, k);
}

void set_cell(transformation_window *w, int cell)
{
    uint8_t *cells = current_selection(w).cells;
    hue_saturation_settings_of(w)->add_remove == 1 ? clear_bit(cells, cell) : set_bit(cells, cell);
}

void apply_lasso_selection(transformation_window *w)
{
    hue_saturation_window_state *own = own_of(w);
    const size_t n = own->lasso.size();
    if (n < 3 || !own->wheel.cells)
        return;
    std::vector<double> xs(n), ys(n);
    for (size_t i = 0; i < n; i++)
        xs[i] = own->lasso[i].x, ys[i] = own->lasso[i].y;
    const wheel_frame f = frame_of(own->wheel_rect);
    for (int ring = 0; ring <= 16; ring++)
        for (int l = 0; l < get_hs_wheel_ring_cells(ring); l++)
        {
            const int cell = get_hs_wheel_ring_first(ring) + l;
            // Cells without pixels are passed over, so a lasso picks or removes only colours that
            // occur in the image.
            if (own->wheel.cells[cell] <= 0)
                continue;
            double x, y;
            // Uses the same placement as the drawing, so a cell is taken exactly when the centre
            // of its drawn circle lies inside the lasso.
            place_cell(f, ring, l, &x, &y);
            if (is_point_in_polygon(x, y, int32_t(n), xs.data(), ys.data()))
                set_cell(w, cell);
        }
    rebuild_current_weights(w);
}

void take_probe(transformation_window *w)
{
    // If this window already owns the probe there is nothing to take over, and the mask windows
    // are not disturbed by a further click.
    if (is_probe_owner(w->window))
        return;
    if (window_hooks.commit_mask_windows && w->run.img)
        window_hooks.commit_mask_windows(w->run.img);
    set_probe_owner(w->window, clamp_int(hue_saturation_settings_of(w)->probesize, 0, 4), probe_either_pane);
    if (w->run.img)
        set_display_mode(w->run.img, w->run.display);
}

void set_show_affected(transformation_window *w, bool on)
{
    // Changes the flag, the check box and the background bar together, but does not run the
    // transformation; callers that need a fresh picture ask for the preview themselves.
    hue_saturation_state_of(w)->show_affected = on;
    SendMessageW(GetDlgItem(w->window, show_affected_id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowWindow(GetDlgItem(w->window, background_bar_id), on ? SW_SHOW : SW_HIDE);
}

HWND add_bar(transformation_window *w, int x, int y, int mode, int count, const char16_t *const *bitmaps,
             const char16_t *const *tips, int id)
{
    return create_image_bar(x, y, mode, w->font.button_size, count, 1, bitmaps, tips, w->window, id);
}

int create_hue_saturation_controls(transformation_window *w, int x, int y, int *width)
{
    auto *own = new hue_saturation_window_state();
    w->own = own;
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    const int column = w->font.wide_field_width;
    *width = column;
    // The masked-histogram toggle stands on the button row's line, right after it.
    int row_right = 0;
    // Finds the right end of the frame's button row in client coordinates. Controls that this
    // window lacks are null and are skipped.
    for (HWND control : {w->preview_bar, w->auto_preview_bar, w->display_bar, w->sync_bar, w->settings_button})
        if (control)
        {
            RECT r;
            GetWindowRect(control, &r);
            POINT corner{r.right, r.top};
            ScreenToClient(w->window, &corner);
            row_right = std::max(row_right, int(corner.x));
        }
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    HWND histogram_bar = add_bar(w, row_right + spacing, spacing, image_bar_toggle, 1, histogram_bitmap, histogram_tip,
                                 hue_saturation_histogram_bar_id);
    RECT histogram_bar_rect{};
    GetWindowRect(histogram_bar, &histogram_bar_rect);
    // The window is as wide as the row with it.
    *width = std::max(*width, row_right + int(histogram_bar_rect.right - histogram_bar_rect.left));

    const int check_top = y;
    int check_width = 0;
    HWND check = add_check_row(w, x, &y, &check_width, u"Show Affected Region", false, show_affected_id);
    RECT check_rect;
    GetWindowRect(check, &check_rect);
    const char16_t *const background_bitmaps[] = {u"Black.bmp", u"White.bmp"};
    const char16_t *const background_tips[] = {u"Black Background", u"White Background"};
    HWND background = add_bar(w, x + (check_rect.right - check_rect.left) + spacing, check_top, image_bar_radio, 2,
                              background_bitmaps, background_tips, background_bar_id);
    ShowWindow(background, SW_HIDE);
    // The check box row has already moved y, but the bars beside it may be taller, so y is set
    // again from the remembered top and the larger of the two heights.
    y = check_top + std::max(w->font.text_height, button) + spacing;

    // The wheel takes four fifths of its area and the histogram the last fifth.
    own->area_top = y;
    // Chosen so that the wheel's four fifths equal the column's width: a column of 200 gives an
    // area of 250, with a wheel of 200 by 200 and 50 for the histogram.
    own->area_height0 = column * 5 / 4;
    y += own->area_height0 + 2 * spacing;

    // Records a control for the later layout. It reads the control's actual position, so it has to
    // be called while the window still has its opening arrangement.
    auto moving = [&](HWND control, int id, bool stretch)
    {
        RECT r;
        GetWindowRect(control, &r);
        POINT corner{r.left, r.top};
        ScreenToClient(w->window, &corner);
        own->below.push_back({id, corner.y, uint8_t(stretch)});
    };
    HWND range = create_range_slider(x, y, column, w->window, range_slider_id);
    moving(range, range_slider_id, true);
    RECT range_rect;
    GetWindowRect(range, &range_rect);
    y += (range_rect.bottom - range_rect.top) + spacing;

    auto slider_row = [&](int id, const char16_t *text, const char16_t *widest)
    {
        const char16_t *const texts[] = {widest, nullptr};
        moving(add_label_row(w, x, &y, width, text, texts, id - 1), id - 1, true);
        moving(add_slider_row(w, x, &y, width, 0, id), id, true);
    };
    slider_row(expand_slider_id, u"Expand Histogram: 5", u"Expand Histogram: 10.00");
    slider_row(blur_slider_id, u"Blur Radius: 0", u"Blur Radius: 50");
    moving(
        add_popup_list_row(w, x, &y, width, s->colorspace != 0, u"Color Space:\0HSV\0HSL\0\u0001", colorspace_list_id),
        colorspace_list_id, false);

    const char16_t *const enable_bitmaps[] = {u"1.bmp", u"2.bmp"};
    const char16_t *const enable_tips[] = {u"Enable Settings 1", u"Enable Settings 2"};
    const char16_t *const add_bitmaps[] = {u"Plus.bmp", u"Minus.bmp"};
    const char16_t *const add_tips[] = {u"Add to selection", u"Remove from selection"};
    const char16_t *const overlay_bitmaps[] = {u"Red Hexagon.bmp", u"Green Hexagon.bmp", u"Blue Hexagon.bmp",
                                               u"White Hexagon.bmp"};
    const char16_t *const overlay_tips[] = {u"Red Overlay", u"Green Overlay", u"Blue Overlay", u"White Overlay"};
    const char16_t *const transparency_bitmaps[] = {u"Histogram Only.bmp", u"Histogram Plus Selection.bmp",
                                                    u"Selection Only.bmp"};
    const char16_t *const transparency_tips[] = {u"Histogram Only", u"Histogram + Selection", u"Selection Only"};
    int bar_x = x;
    const struct
    {
        int id, mode, count;
        const char16_t *const *bitmaps;
        const char16_t *const *tips;
    } bars[] = {
        {hue_saturation_enable_bar_id, image_bar_toggle, 2, enable_bitmaps, enable_tips},
        {add_remove_bar_id, image_bar_radio, 2, add_bitmaps, add_tips},
        {overlay_bar_id, image_bar_radio, 4, overlay_bitmaps, overlay_tips},
        {transparency_bar_id, image_bar_radio, 3, transparency_bitmaps, transparency_tips},
    };
    for (const auto &bar : bars)
    {
        HWND made = add_bar(w, bar_x, y, bar.mode, bar.count, bar.bitmaps, bar.tips, bar.id);
        moving(made, bar.id, false);
        RECT bar_rect{};
        GetWindowRect(made, &bar_rect);
        bar_x += (bar_rect.right - bar_rect.left) + spacing;
    }
    *width = std::max(*width, bar_x - spacing - x);
    y += button + spacing;

    slider_row(saturation_slider_id, u"Saturation Change: 0%", u"Saturation Change: -100.00%");
    slider_row(brightness_slider_id, u"Brightness Change: 0%", u"Brightness Change: -100.00%");
    slider_row(hue_slider_id, u"Hue Change: 0\u00b0", u"Hue Change: -180.00\u00b0");

    const hs_selection_settings &k = current_selection(w);
    HWND remove = create_color_swatch(x, y, w->window, u"Color Balance Remove:", u"Remove Color", k.remove[0],
                                      k.remove[1], k.remove[2], remove_swatch_id, 0, 0);
    RECT r{};
    GetWindowRect(remove, &r);
    HWND add = create_color_swatch(x + (r.right - r.left) + spacing, y, w->window, u"Add:", u"Add Color", k.add[0],
                                   k.add[1], k.add[2], add_swatch_id, 0, 0);
    moving(remove, remove_swatch_id, false);
    moving(add, add_swatch_id, false);
    RECT a{};
    GetWindowRect(add, &a);
    *width = std::max(*width, int((r.right - r.left) + spacing + (a.right - a.left)));
    y += (r.bottom - r.top) + spacing;
    // The tab strip's line; the common frame adds the spacing below it.
    y += w->font.line_height;
    // Stays 0 until the controls are placed, and lay_out_hue_saturation does nothing while it is
    // 0, so size messages that arrive during creation are ignored.
    own->client_height0 = y + spacing;
    compute_hue_saturation_histograms(w);
    set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), probe_either_pane);
    update_hue_saturation_controls(w);
    return y - top;
}

// The wheel and histogram take what height the window gives beyond the other controls.
void lay_out_hue_saturation(transformation_window *w, int width, int height)
{
    hue_saturation_window_state *own = own_of(w);
    if (!own || own->client_height0 == 0)
        return;
    const int spacing = w->font.spacing;
    // The area takes the whole difference in height: opened at 600 with an area of 250, a window
    // of 700 gives 350, split into 280 for the wheel's part and 70 for the histogram. The lower
    // limit keeps the sizes positive in a very low window.
    const int area = std::max(own->area_height0 + height - own->client_height0, 5 * spacing);
    const int column = std::max(width - 2 * spacing, 1);
    // The wheel stays square, bounded by the narrower of the two directions, and is centred in
    // what is left over.
    const int wheel_height = area * 4 / 5, side = std::min(column, wheel_height);
    const int left = spacing + (column - side) / 2, wheel_top = own->area_top + (wheel_height - side) / 2;
    own->wheel_rect = {left, wheel_top, left + side, wheel_top + side};
    const int histogram_top = own->area_top + wheel_height + spacing;
    own->histogram_rect = {spacing, histogram_top, spacing + column, histogram_top + area / 5};
    const int shift = area - own->area_height0;
    for (const hs_moving_control &c : own->below)
    {
        HWND control = GetDlgItem(w->window, c.id);
        RECT r;
        GetWindowRect(control, &r);
        POINT corner{r.left, r.top};
        ScreenToClient(w->window, &corner);
        // The horizontal position and the height stay as they are; stretching controls take the
        // full column and the others keep their width.
        SetWindowPos(control, nullptr, corner.x, c.y + shift, c.stretch ? column : r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    own->tab_rect = {0, height - spacing - w->font.line_height, width, height - spacing};
    InvalidateRect(w->window, nullptr, TRUE);
}

void extend_hue_saturation_menu(transformation_window *w, HMENU menu)
{
    const int size = hue_saturation_settings_of(w)->probesize;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const names[] = {u"1x1 Color Probe", u"3x3 Color Probe", u"5x5 Color Probe", u"7x7 Color Probe",
                                     u"9x9 Color Probe"};
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (size == i ? MF_CHECKED : 0), UINT_PTR(hue_saturation_menu_probe_size + i),
                    names[i]);
}

void choose_colorspace(transformation_window *w, int index)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    // Set before the histograms are computed, because they are counted in the colour space found
    // in the settings.
    s->colorspace = index;
    compute_hue_saturation_histograms(w);
    // A cell means another colour in the other space: the selections and ranges start again.
    for (hs_selection_settings &k : s->selections)
    {
        std::memset(k.cells, 0, sizeof k.cells);
        k.range[0] = 0, k.range[1] = range_scale, k.range[2] = 0, k.range[3] = range_scale;
    }
    update_hue_saturation_controls(w);
    enable_selection(w, current_index(w));
}

bool take_probe_event(transformation_window *w, UINT message, const probe_event *event)
{
    // The release is answered before the event is looked at, so it picks no cell of its own.
    // Pressing and dragging add or remove a cell for each event and return false; only the release
    // returns true.
    if (message == probe_up_message)
        return true;
    if (!event)
        return false;
    // The probed colour is brought to 8 bits with the same table as in the weighing, so it falls
    // in the same cell as a pixel of that colour does when the image is processed.
    const int r = bit_depth_16_to_8[clamp_u16(event->red)], g = bit_depth_16_to_8[clamp_u16(event->green)],
              b = bit_depth_16_to_8[clamp_u16(event->blue)];
    int h, s, v;
    hue_saturation_settings_of(w)->colorspace != 0 ? convert_rgb8_to_hsl12(r, g, b, &h, &s, &v)
                                                   : convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
    set_cell(w, get_hs_wheel_cell(h, s));
    rebuild_current_weights(w);
    draw_probe_line(w, v);
    enable_selection(w, current_index(w));
    InvalidateRect(w->window, &own_of(w)->wheel_rect, TRUE);
    return false;
}

bool take_slider(transformation_window *w, UINT message, int id, int p)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    hs_selection_settings &k = current_selection(w);
    const bool released = message == slider_released_message;
    switch (id)
    {
    // Expansion affects the display alone, so this case leaves early without enabling the
    // selection and returns false; the histograms are recomputed once the slider is let go.
    case expand_slider_id:
        s->expand = 1 + 9.0 * p / slider_scale;
        show_label(w, id, u"Expand Histogram: %2zf", s->expand);
        if (released)
        {
            compute_hue_saturation_histograms(w);
            serialize_transformation(w);
        }
        return false;
    case blur_slider_id:
        k.blur = p * 50 / slider_scale;
        show_blur_label(w);
        break;
    case saturation_slider_id:
        k.deltas = 2.0 * p / slider_scale - 1;
        show_label(w, id, u"Saturation Change: %2zf%%", k.deltas * 100);
        break;
    case brightness_slider_id:
        k.deltab = 2.0 * p / slider_scale - 1;
        show_label(w, id, u"Brightness Change: %2zf%%", k.deltab * 100);
        break;
    case hue_slider_id:
        k.deltah = slider_to_hue_change(p);
        show_label(w, id, u"Hue Change: %2zf\u00b0", k.deltah * 180);
        break;
    case range_slider_id:
        get_range_slider_values(GetDlgItem(w->window, id), &k.range[2], &k.range[3], &k.range[0], &k.range[1]);
        break;
    default: return false;
    }
    enable_selection(w, current_index(w));
    // The blur changes the cell weights that the wheel draws, so the wheel is repainted, once at
    // the release and not for each step of the drag.
    if (released && id == blur_slider_id)
        InvalidateRect(w->window, &own_of(w)->wheel_rect, TRUE);
    return released;
}

bool take_bar_click(transformation_window *w, int id, int button)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    HWND bar = GetDlgItem(w->window, id);
    if (button < 0)
        return false;
    switch (id)
    {
    case hue_saturation_histogram_bar_id:
        s->mask_histogram = is_image_bar_button_down(bar, 0) ? 1 : 0;
        compute_hue_saturation_histograms(w);
        serialize_transformation(w);
        return false;
    case background_bar_id:
        hue_saturation_state_of(w)->white_background = get_image_bar_first_down(bar) == 1;
        return true;
    case hue_saturation_enable_bar_id:
        // Rebuilt from both buttons, so the flags always match what the bar shows.
        s->enable_flags = (is_image_bar_button_down(bar, 0) ? 1 : 0) | (is_image_bar_button_down(bar, 1) ? 2 : 0);
        return true;
    case add_remove_bar_id: s->add_remove = get_image_bar_first_down(bar) == 1; break;
    case overlay_bar_id: s->selection_color = std::max(0, get_image_bar_first_down(bar)); break;
    case transparency_bar_id: s->selection_transparency = std::max(0, get_image_bar_first_down(bar)); break;
    default: return false;
    }
    // The three buttons that reach this point affect picking or the wheel's look and not the
    // image, hence a repaint and a false return.
    InvalidateRect(w->window, &own_of(w)->wheel_rect, TRUE);
    serialize_transformation(w);
    return false;
}

bool hue_saturation_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    hue_saturation_settings *s = hue_saturation_settings_of(w);
    switch (message)
    {
    case control_clicked_message: take_probe(w); return false;
    case input_replaced_message:
        // The new input may come with unchanged settings, and the cache keys would then still
        // match, so the images are dropped here.
        drop_all_images(hue_saturation_state_of(w));
        compute_hue_saturation_histograms(w);
        return false;
    case WM_COMMAND:
        if (LOWORD(wparam) == show_affected_id)
        {
            set_show_affected(w,
                              SendMessageW(GetDlgItem(w->window, show_affected_id), BM_GETCHECK, 0, 0) == BST_CHECKED);
            return true;
        }
        if (LOWORD(wparam) >= hue_saturation_menu_probe_size && LOWORD(wparam) < hue_saturation_menu_probe_size + 5)
        {
            s->probesize = LOWORD(wparam) - hue_saturation_menu_probe_size;
            set_probe_size(s->probesize);
            serialize_transformation(w);
        }
        return false;
    case popup_list_changed_message:
        // Choosing the space that is already set must end here, because choose_colorspace clears
        // both selections and resets their ranges.
        if (int(wparam) != colorspace_list_id || int(lparam) == (s->colorspace != 0))
            return false;
        choose_colorspace(w, int(lparam) != 0);
        return true;
    case slider_moved_message:
    case slider_released_message: return take_slider(w, message, int(wparam), int16_t(lparam & 0xFFFF));
    case image_bar_click_message: return take_bar_click(w, int(wparam), int(lparam));
    case color_changed_message:
    {
        hs_selection_settings &k = current_selection(w);
        int32_t *rgb = int(wparam) == remove_swatch_id ? k.remove : int(wparam) == add_swatch_id ? k.add : nullptr;
        if (!rgb)
            return false;
        // The colour arrives packed with red in the lowest byte, then green, then blue.
        rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
        enable_selection(w, current_index(w));
        return true;
    }
    case probe_down_message:
    case probe_drag_message:
    case probe_up_message: return take_probe_event(w, message, reinterpret_cast<const probe_event *>(wparam));
    default: return false;
    }
}

void choose_tab(transformation_window *w, int x)
{
    const RECT &t = own_of(w)->tab_rect;
    // Splits the strip in two equal halves: in a strip 300 wide, x = 149 gives 298 / 300 = 0 and x
    // = 150 gives 1. The clamp catches positions on the edge, and the lower limit of 1 avoids a
    // division by zero.
    const int tab = clamp_int((x - t.left) * 2 / std::max<int>(1, t.right - t.left), 0, 1);
    if (tab == current_index(w))
        return;
    // The pickers are closed before the switch, because a colour message is stored in whichever
    // selection is current when it arrives.
    close_color_swatch_picker(GetDlgItem(w->window, remove_swatch_id));
    close_color_swatch_picker(GetDlgItem(w->window, add_swatch_id));
    hue_saturation_settings_of(w)->current = tab;
    update_hue_saturation_controls(w);
    serialize_transformation(w);
}

void finish_lasso(transformation_window *w)
{
    hue_saturation_window_state *own = own_of(w);
    apply_lasso_selection(w);
    // Read before the points are cleared. A click without a drag leaves one or two points, which
    // enclose nothing, so no cell changes and no preview runs.
    const bool changed = own->lasso.size() >= 3;
    own->lasso.clear();
    own->lasso_active = false;
    ReleaseCapture();
    if (changed)
    {
        enable_selection(w, current_index(w));
        preview_transformation(w);
    }
    // The repaint also removes the lasso's line, which was drawn directly on the window.
    InvalidateRect(w->window, &own->wheel_rect, TRUE);
}

void selection_menu(transformation_window *w, int x, int y)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, menu_clear_selection, u"Clear Current Selection");
    AppendMenuW(menu, MF_STRING, menu_invert_selection, u"Invert Current Selection");
    POINT at{x, y};
    ClientToScreen(w->window, &at);
    // With TPM_RETURNCMD the chosen id comes back as the result and no command message is posted;
    // closing the menu without a choice gives 0 and falls through to the return.
    const int id = int(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, w->window, nullptr));
    DestroyMenu(menu);
    uint8_t *cells = current_selection(w).cells;
    if (id == menu_clear_selection)
        std::memset(cells, 0, hs_selection_bytes);
    else if (id == menu_invert_selection)
        for (int i = 0; i < hs_wheel_cell_count; i++)
            toggle_bit(cells, i);
    else
        return;
    rebuild_current_weights(w);
    enable_selection(w, current_index(w));
    preview_transformation(w);
    InvalidateRect(w->window, &own_of(w)->wheel_rect, TRUE);
}

bool hue_saturation_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                   LRESULT *result)
{
    hue_saturation_window_state *own = own_of(w);
    // Messages arrive before the controls exist and after they are gone; without the window's own
    // state there is nothing to handle.
    if (!own)
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        clear_overlay();
        // The histogram's memory is released before its owner is deleted, and the pointer is
        // cleared so that later messages stop at the test above.
        free_hue_wheel_histogram(&own->wheel);
        delete own;
        w->own = nullptr;
        return false;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            lay_out_hue_saturation(w, LOWORD(lparam), HIWORD(lparam));
        return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        draw_hs_wheel(dc, w);
        draw_selection_tabs(dc, w);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_GETMINMAXINFO:
    {
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        info->ptMinTrackSize.x = w->min_width;
        info->ptMinTrackSize.y = w->min_height * 3 / 4;
        return true;
    }
    case WM_LBUTTONDOWN:
        if (!contains(own->wheel_rect, x, y) && !contains(own->histogram_rect, x, y) && !contains(own->tab_rect, x, y))
            return false;
        take_probe(w);
        if (contains(own->wheel_rect, x, y))
        {
            own->lasso.assign(1, POINT{x, y});
            own->lasso_active = true;
            // The capture brings the button's release here even when the mouse has left the
            // window, so a lasso cannot stay open. finish_lasso gives it back.
            SetCapture(w->window);
        }
        else if (contains(own->tab_rect, x, y))
            choose_tab(w, x);
        else
            InvalidateRect(w->window, &own->histogram_rect, TRUE);
        return true;
    case WM_MOUSEMOVE:
    {
        // Movement outside the wheel adds no point but does not end the lasso; it goes on with a
        // straight line from the last point when the mouse returns.
        if (!own->lasso_active || !contains(own->wheel_rect, x, y))
            return false;
        const POINT last = own->lasso.back();
        // Steps shorter than 2 pixels are dropped, which keeps the polygon small: a move of 1 by 1
        // has a squared length of 2 and is skipped.
        if ((x - last.x) * (x - last.x) + (y - last.y) * (y - last.y) < 4)
            return true;
        HDC dc = GetDC(w->window);
        HPEN pen = CreatePen(PS_SOLID, w->font.line_width, 0x808080);
        HGDIOBJ old = SelectObject(dc, pen);
        // Drawn with XOR so the line stays visible over the wheel's colours; the copy mode is put
        // back before the context is released.
        SetROP2(dc, R2_XORPEN);
        MoveToEx(dc, last.x, last.y, nullptr);
        LineTo(dc, x, y);
        SetROP2(dc, R2_COPYPEN);
        SelectObject(dc, old);
        DeleteObject(pen);
        ReleaseDC(w->window, dc);
        own->lasso.push_back(POINT{x, y});
        return true;
    }
    case WM_LBUTTONUP:
        if (!own->lasso_active)
            return false;
        finish_lasso(w);
        return true;
    case WM_RBUTTONDOWN:
        set_probe_owner(w->window, clamp_int(hue_saturation_settings_of(w)->probesize, 0, 4), probe_either_pane);
        if (contains(own->wheel_rect, x, y))
            selection_menu(w, x, y);
        return true;
    case WM_SETCURSOR:
    {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(w->window, &at);
        if (LOWORD(lparam) != HTCLIENT || !contains(own->wheel_rect, at.x, at.y))
            return false;
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        *result = TRUE;
        return true;
    }
    case WM_COMMAND:
        // Cancel shows the normal result before the restore.
        if (LOWORD(wparam) == button_cancel && lparam && hue_saturation_state_of(w)->show_affected)
        {
            set_show_affected(w, false);
            preview_transformation(w);
        }
        return false;
    case WM_CLOSE:
        if (hue_saturation_state_of(w)->show_affected)
        {
            set_show_affected(w, false);
            preview_transformation(w);
        }
        return false;
    // The input's content has changed, which the keys cannot tell, so the cached images go; the
    // cell weights do not depend on it and stay.
    case input_changed_message: drop_all_images(hue_saturation_state_of(w)); return false;
    case image_deselected_message: clear_overlay(); return false;
    default: return false;
    }
}

// OK and Apply commit the normal result, never the affected region.
bool confirm_hue_saturation(transformation_window *w)
{
    // The answer is false on both paths. If the region was showing, the flag is cleared and the
    // image's output marked as pending, because what it holds at that moment is the region and not
    // the result.
    if (!hue_saturation_state_of(w)->show_affected)
        return false;
    set_show_affected(w, false);
    if (w->run.img)
        w->run.img->output_pending = 1;
    return false;
}

const transformation_window_steps hue_saturation_window = {
    .steps = &hue_saturation_steps,
    .class_name = u"hue saturation",
    .help_topic = 1890,
    .mask_count = 1,
    .create_controls = create_hue_saturation_controls,
    .refresh_controls = update_hue_saturation_controls,
    .extend_settings_menu = extend_hue_saturation_menu,
    .control_message = hue_saturation_control_message,
    .window_message = hue_saturation_window_message,
    .before_confirm = confirm_hue_saturation,
    .write_line = write_hue_saturation_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(hue_saturation) = describe<hue_saturation_window>(menu_hue_saturation);
