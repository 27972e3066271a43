// Monochrome: a colour image made gray, optionally toned.  Each pixel passes four stages: a gray
// level by one of five methods (Extract Channel, Filter, Channel Mixer, Hue Curve,
// Hue-Saturation), the exposure and the brightness curve, an optional tiled gray texture, and a
// colour line that the level picks its colour from.  The amount blends the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "color/color_math.h"
#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/huesat.h"
#include "controls/huesat_control.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "controls/ui_font.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/window_drawing.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "image/tree_messages.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct monochrome_settings
{
    // This block is shared with the framework's amount code. process_monochrome tests it for
    // neutral and for full, and the histogram code reads its two amounts and its mask.
    amount_settings amount;
    int32_t method;     // 0 Extract Channel, 1 Filter, 2 Channel Mixer, 3 Hue Curve, 4 Hue-Saturation
    int32_t colorspace; // of the Hue Curve: 0 HSV, 1 HSL
    int32_t make16;     // an 8-bit input worked and written at 16 bits
    int32_t channel;    // 0..9, of Extract Channel and Hue-Saturation
    int32_t filter_color[3];
    // Only the proportions count, since the mix is divided by the sum of the three. The weights
    // may be negative, so the sum can be zero or tiny, and each mixing routine has to deal with
    // that.
    double ramt, gamt, bamt; // Channel Mixer weights
    double exposure;
    curve_record hue_curve;
    double change_factor;
    int32_t change_type; // 0 proportional to saturation, 1 independent of it
    huesat_points hue_sat;
    curve_record brightness_curve;
    colorline_record colorline;
    double texture_amt;
    double texture_scale; // 0.1..10
    int32_t mask_histogram;
    int32_t current_tab; // 0 Convert, 1 Curve, 2 Texture, 3 Tint
    int32_t input_wide;  // the working input is 16-bit: make16 defaults to 1
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int monochrome_channel_list_id = 124;
constexpr int monochrome_red_slider_id = 106;
constexpr int green_slider_id = 108;
constexpr int monochrome_blue_slider_id = 111;

// Slider positions run from 0 to 10008 over weights from -2 to 3. A weight of 0.3 gives 2.3 *
// 10008 / 5 = 4603.68, which rounds to 4604.
int weight_to_slider(double w)
{
    return round_to_int((w + 2) * 10008 / 5);
}
// Inverse of weight_to_slider, but not exact to the last digit because positions are whole
// numbers: 0.3 goes to 4604 and comes back as about 0.30016. The weight changes slightly if it is
// read back from the slider.
double weight_from_slider(int position)
{
    return position * 5.0 / 10008 - 2;
}
// Exposure covers 0 to 2, so the neutral value 1 stands at the middle position, 5004.
int monochrome_exposure_to_slider(double e)
{
    return round_to_int(e * 10008 * 0.5);
}
double monochrome_exposure_from_slider(int position)
{
    return position * 2.0 / 10008;
}
// Serves the labels alone. The settings and the sliders work with plain factors, where 1 means
// 100%.
double monochrome_percent(double value)
{
    return value * 100;
}
const monochrome_settings *monochrome_settings_of(const transformation_window *w)
{
    return static_cast<const monochrome_settings *>(w->run.settings);
}
// The controls of the Convert tab, and of its methods.
bool on_convert_tab(const transformation_window *w)
{
    return monochrome_settings_of(w)->current_tab == 0;
}
bool is_mixer(const transformation_window *w)
{
    return on_convert_tab(w) && monochrome_settings_of(w)->method == 2;
}
// Extract Channel uses the channel as its gray level and Hue-Saturation uses it as the level it
// adjusts. The other three methods do not read it, so the list is hidden for them. page_items
// repeats this condition and has to agree with it.
bool has_channel(const transformation_window *w)
{
    const int32_t method = monochrome_settings_of(w)->method;
    return on_convert_tab(w) && (method == 0 || method == 4);
}
bool is_hue_curve(const transformation_window *w)
{
    return on_convert_tab(w) && monochrome_settings_of(w)->method == 3;
}
bool on_texture_tab(const transformation_window *w)
{
    return monochrome_settings_of(w)->current_tab == 2;
}
// Strength covers 0 to 4, so the default 1 stands a quarter of the way along, at position 2502.
int monochrome_strength_to_slider(double f)
{
    return round_to_int(f * 0.25 * 10008);
}
double monochrome_strength_from_slider(int position)
{
    return position * 4.0 / 10008;
}
int texture_amount_to_slider(double a)
{
    return round_to_int(a * 10008);
}
double texture_amount_from_slider(int position)
{
    return position / 10008.0;
}
// The slider is logarithmic, so shrinking and enlarging get equal travel: scale 0.1 is position 0,
// scale 1 is 5004 and scale 10 is 10008. The logarithm needs a scale above zero, which
// parse_monochrome_keys ensures by clamping.
int texture_scale_to_slider(double scale)
{
    return round_to_int((std::log10(scale) + 1) * 10008 * 0.5);
}
double texture_scale_from_slider(int position)
{
    return std::pow(10.0, 2.0 * position / 10008 - 1);
}

#define FIELD(name) offsetof(monochrome_settings, name)
// One table drives the defaults, the parsing, the writing and the controls of these settings.
// Entries without a control id are changed by the window's own code instead: the colour space from
// the menu, the depth from its bar, the filter colour from the image select and the curves from
// their editors. The ids are repeated as plain numbers in page_items and page_control_ids, so a
// change here must be made there too.
constexpr setting_key monochrome_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = FIELD(method), .max = 4, .control = key_control::popup,
     .control_id = 101, .label = u"Method:\0Extract Channel\0Filter\0Channel Mixer\0Hue Curve\0Hue-Saturation\0\u0001",
     .shown = on_convert_tab},
    {.name = u"channel", .kind = key_kind::choice, .offset = FIELD(channel), .max = 9, .control = key_control::popup,
     .control_id = monochrome_channel_list_id,
     .label = u"Channel:\0Luminance\0HSV V\0HSL L\0Red\0Green\0Blue\0Cyan\0Magenta\0Yellow\0White\0\u0001",
     .shown = has_channel},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = FIELD(colorspace), .max = 1},
    {.name = u"make16", .kind = key_kind::choice, .offset = FIELD(make16), .max = 1, .no_default = 1},
    {.name = u"filter_color", .kind = key_kind::color, .offset = FIELD(filter_color), .fallback = 0xFFFFFF},
    {.name = u"ramt", .kind = key_kind::real, .offset = FIELD(ramt), .min = -2, .max = 3, .fallback = 0.3,
     .control = key_control::slider, .control_id = monochrome_red_slider_id, .label = u"Red: %2f%%",
     .widest = u"Green: -200.00%", .format = u"%4f", .to_slider = weight_to_slider, .from_slider = weight_from_slider,
     .shown = is_mixer,
     .label_value = monochrome_percent},
    {.name = u"gamt", .kind = key_kind::real, .offset = FIELD(gamt), .min = -2, .max = 3, .fallback = 0.6,
     .control = key_control::slider, .control_id = green_slider_id, .label = u"Green: %2f%%",
     .widest = u"Green: -200.00%", .format = u"%4f", .to_slider = weight_to_slider, .from_slider = weight_from_slider,
     .shown = is_mixer, .label_value = monochrome_percent},
    {.name = u"bamt", .kind = key_kind::real, .offset = FIELD(bamt), .min = -2, .max = 3, .fallback = 0.1,
     .control = key_control::slider, .control_id = monochrome_blue_slider_id, .label_id = 109,
     .label = u"Blue: %2f%%",
     .widest = u"Green: -200.00%", .format = u"%4f", .to_slider = weight_to_slider, .from_slider = weight_from_slider,
     .shown = is_mixer, .label_value = monochrome_percent},
    {.name = u"exposure", .kind = key_kind::real, .offset = FIELD(exposure), .max = 2, .fallback = 1,
     .control = key_control::slider, .control_id = 113, .label = u"Exposure: %2f%%", .widest = u"Exposure: 200.00%",
     .format = u"%4f", .to_slider = monochrome_exposure_to_slider, .from_slider = monochrome_exposure_from_slider,
     .shown = on_convert_tab, .label_value = monochrome_percent},
    {.name = u"hue_curve", .kind = key_kind::curve, .offset = FIELD(hue_curve)},
    {.name = u"change_factor", .kind = key_kind::real, .offset = FIELD(change_factor), .max = 4, .fallback = 1,
     .control = key_control::slider, .control_id = 116, .label = u"Strength: %2f%%", .widest = u"Strength: 400.00%",
     .format = u"%4f", .to_slider = monochrome_strength_to_slider, .from_slider = monochrome_strength_from_slider,
     .shown = is_hue_curve,
     .label_value = monochrome_percent},
    {.name = u"change_type", .kind = key_kind::choice, .offset = FIELD(change_type), .max = 1,
     .control = key_control::popup, .control_id = 128,
     .label = u"Brightness Change:\0Proportional to Saturation\0Independent of Saturation\0\u0001",
     .shown = is_hue_curve},
    {.name = u"brightness_curve", .kind = key_kind::curve, .offset = FIELD(brightness_curve)},
};
// texture_scale reads in any size and is held to 0.1..10.
constexpr setting_key monochrome_texture_keys[] = {
    {.name = u"texture_amt", .kind = key_kind::real, .offset = FIELD(texture_amt), .max = 1, .fallback = 0.25,
     .control = key_control::slider, .control_id = 121, .label = u"Texture Strength: %2f%%",
     .widest = u"Texture Strength: 100.00%", .format = u"%4f", .to_slider = texture_amount_to_slider,
     .from_slider = texture_amount_from_slider, .shown = on_texture_tab, .label_value = monochrome_percent},
    {.name = u"texture_scale", .kind = key_kind::real, .offset = FIELD(texture_scale), .min = -1e300, .max = 1e300,
     .fallback = 1, .control = key_control::slider, .control_id = 123, .label = u"Texture Scale: %2f%%",
     .widest = u"Texture Scale: 1000.00%", .format = u"%4f", .to_slider = texture_scale_to_slider,
     .from_slider = texture_scale_from_slider, .shown = on_texture_tab, .label_value = monochrome_percent},
    {.name = u"mask_histogram", .kind = key_kind::choice, .offset = FIELD(mask_histogram), .max = 1},
    {.name = u"current_tab", .kind = key_kind::choice, .offset = FIELD(current_tab), .max = 3},
};
// The amount key stands before current_tab.
constexpr size_t monochrome_texture_keys_before_amount = 3;
#undef FIELD

// set_monochrome_defaults reads the flag stored here, so this has to run before it. A missing
// input counts as not wide.
void bind_monochrome_input(void *settings, const pixel_buffer *in)
{
    static_cast<monochrome_settings *>(settings)->input_wide = in && in->type == pixel_type_rgb48;
}

// Fills both schema tables first and then the values they cannot express: the depth that depends
// on the input, the flat hue curve, the hue-saturation points and the colour line.
void set_monochrome_defaults(void *settings)
{
    auto *s = static_cast<monochrome_settings *>(settings);
    set_schema_defaults<monochrome_keys>(s);
    set_schema_defaults<monochrome_texture_keys>(s);
    // The schema marks make16 as having no fixed default, because the right one depends on the
    // input: 1 for a 16-bit input, 0 otherwise.
    s->make16 = s->input_wide ? 1 : 0;
    // A flat curve near the middle of its range leaves brightness almost alone. convert_level
    // takes twice the table value less 255, so an entry of 128 gives a change of 1 before the
    // strength is applied.
    s->hue_curve.y[0] = s->hue_curve.y[1] = 128;
    init_default_huesat_points(&s->hue_sat, 1);
    // The parser resets these ranges in the same way, so defaults and parsed settings agree
    // whatever the text held.
    for (int32_t &r : s->hue_sat.range)
        r = -1;
    init_default_colorline(&s->colorline);
}

// Returns true when either schema table fails to parse, and then the scale limit, the points and
// the colour line are not reached. Otherwise the records the schema does not cover are read by
// their own parsers.
bool parse_monochrome_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<monochrome_settings *>(settings);
    if (parse_schema_keys<monochrome_keys>(s, count, tokens) ||
        parse_schema_keys<monochrome_texture_keys>(s, count, tokens))
        return true;
    // The schema lets the scale be almost any number, so this is where the limit is kept: 0
    // becomes 0.1 and 50 becomes 10. monochrome_band divides by the scale and the slider takes its
    // logarithm, and neither can work with zero.
    s->texture_scale = std::clamp(s->texture_scale, 0.1, 10.0);
    // The search needs somewhere to put the position, but the value is not read afterwards. Only
    // the result of the search decides which form is parsed.
    int at = 0;
    // The older form without the range limits wins when both are present.
    if (!find_arg(count, tokens, u"hue_sat", &at))
        parse_huesat_points_arg(count, tokens, u"hue_sat", &s->hue_sat, 0);
    else
        parse_huesat_points_arg(count, tokens, u"hue_sat1", &s->hue_sat, 1);
    // Runs after either form has been parsed, so range limits that came in with the text do not
    // stay in the settings.
    for (int32_t &r : s->hue_sat.range)
        r = -1;
    parse_colorline_arg(count, tokens, u"colorline", &s->colorline);
    return false;
}

// The keys before the amount key; current_tab follows it.
int write_monochrome_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const monochrome_settings *>(settings);
    // Both records are formatted into heap buffers first, because they are inserted as whole
    // strings between the two schema tables.
    std::u16string line(size_t(colorline_text_size), u'\0'), points(size_t(huesat_text_size), u'\0');
    format_colorline(line.data(), line.size(), &s->colorline);
    format_huesat_points(points.data(), points.size(), &s->hue_sat);
    int n = write_schema_keys<monochrome_keys>(s, out, size);
    // With no room beyond the terminator the text ends here. Going on would hand the next writer
    // an offset at or past the end, and size - n, being unsigned, would wrap to a huge number once
    // n exceeded size. The same test follows the next write.
    if (size_t(n) + 1 >= size)
        return n;
    // The points are written under hue_sat1, the form with ranges. The parser takes that one as
    // long as no hue_sat key is present.
    n += format_text(out + n, size - size_t(n), u" colorline %s hue_sat1 %s", line.c_str(), points.c_str());
    if (size_t(n) + 1 >= size)
        return n;
    // Writes the first three texture keys: strength, scale and the histogram flag. The fourth,
    // current_tab, is written by the write_keys step of monochrome_window, which starts at the
    // same boundary constant. A key added before current_tab means raising that constant.
    return n + write_schema_key_range<monochrome_texture_keys, 0, monochrome_texture_keys_before_amount>(
                   s, out + n, size - size_t(n));
}

// ---- preparation -----------------------------------------------------------------------------

struct monochrome_state
{
    // The four gamma tables are allocated by make_gamma_tables and released with free. In a run
    // they exist only for the Filter method and are null otherwise.
    uint16_t *forward8;  // 256 entries on 0..4096
    uint8_t *back12;     // 4097
    uint16_t *forward16; // 65536
    uint16_t *back16;    // 65536
    // Owned by the state and set in a run of the Hue-Saturation method. The window's copy of the
    // state leaves it null and borrows a table from the control instead.
    huesat_evaluator *huesat;
    // Not freed on its own. In a run it is handed out together with the evaluator, and in the
    // window it comes from the hue-saturation control.
    int16_t *const *huesat_table;
    // Indexed by hue and by level. hue8 is reached through a hue rescaled to 0..255, while hue16
    // takes the 16-bit hue directly.
    uint8_t hue8[256], bright8[256];
    uint16_t hue16[65536], bright16[65536];
    // The colour for each final level, red first. Pixels are stored blue first, so every writer
    // has to reverse the order, either when it stores the pixel or when it builds a table from
    // this one.
    int32_t line8[256][3];
    int32_t line16[65536][3];
    // Output samples (blue first) for 8-bit levels: after exposure, curve and line for Extract
    // Channel, after the curve and line for the mixer, whose exposure is taken before rounding.
    uint8_t channel_out8[256][3], mixer_out8[256][3];
    bool channel_identity, mixer_identity; // the table gives each level its own gray
    // The same at 16 bits (red first), made only for runs that take the 16-bit row path.
    uint16_t channel_out16[65536][3], mixer_out16[65536][3];
};

// Releases what the state points to but not the state itself. Each pointer is cleared, so a second
// call does nothing, and process_monochrome relies on that when it calls this before building new
// tables. huesat_table keeps its old value and must not be read until a new evaluator sets it
// again.
void free_monochrome_state(transformation_run *run)
{
    auto *t = static_cast<monochrome_state *>(run->state);
    if (!t)
        return;
    free(t->forward8), free(t->back12), free(t->forward16), free(t->back16);
    t->forward8 = nullptr, t->back12 = nullptr, t->forward16 = nullptr, t->back16 = nullptr;
    if (t->huesat)
        free_huesat_evaluator(t->huesat);
    t->huesat = nullptr;
}

struct monochrome_job
{
    // The job only borrows what it points to. Settings, tables and images must outlive the strips,
    // and the row functions take them as const, so all strips can share one job.
    const monochrome_settings *s;
    const monochrome_state *t;
    const pixel_buffer *filter_image;  // null: the filter colour
    const pixel_buffer *texture;       // null: none
    // Kept apart from the pointer because it also picks the path: a set input goes through
    // monochrome_band even when it has no pixels. The offset is then 0 and the level stays as it
    // was.
    bool texture_set;                  // the input is set, even without pixels
    bool wide_rows;                    // 16-bit output from fixed weights: the 16-bit row path
};

// ---- row kernel ------------------------------------------------------------------------------

inline int monochrome_channel_level(int channel, int r, int g, int b)
{
    // The same formulas serve 8-bit and 16-bit samples, and the divisions drop the fraction. For r
    // 200, g 100, b 51, channel 6 gives 75, channel 7 gives 125, channel 8 gives 150 and channel 9
    // gives 117. The row loops pass the channel as a template constant, so there the switch is
    // settled at compile time.
    switch (channel)
    {
    case 1: return get_max3(r, g, b);
    case 2: return get_hsl_lightness(r, g, b);
    case 3: return r;
    case 4: return g;
    case 5: return b;
    case 6: return (g + b) / 2;
    case 7: return (r + b) / 2;
    case 8: return (r + g) / 2;
    case 9: return (r + g + b) / 3;
    default: return get_luma8(r, g, b);
    }
}

// Filter weights from an 8-bit or 16-bit colour, at the working depth.
template<bool wide>
inline void filter_weights(const monochrome_state *t, int r, int g, int b, bool sixteen, uint32_t *w)
{
    // The filter's depth and the working depth are independent: an 8-bit filter colour can weight
    // 16-bit pixels and the other way round. Each component is first brought to the working depth,
    // because the forward tables are indexed at that depth.
    const int c[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        if (wide)
            w[i] = t->forward16[sixteen ? c[i] : bit_depth_8_to_16[size_t(c[i])]];
        else
            w[i] = t->forward8[sixteen ? bit_depth_16_to_8[size_t(c[i])] : c[i]];
}

// The level of stage 1 for a pixel at the working depth (r, g, b already widened).
template<bool wide>
inline int convert_level(const monochrome_job &job, int r, int g, int b, int32_t x, int32_t y)
{
    // The result is not always within 0..top: the mixer and the hue curve can go below or above
    // it. Callers must apply the exposure and clamp before using it as a table index. x and y
    // matter only to the Filter method with an image.
    constexpr int top = wide ? 65535 : 255;
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    switch (s->method)
    {
    case 1:
    {
        uint32_t w[3];
        if (const pixel_buffer *f = job.filter_image)
        {
            const bool sixteen = f->type == pixel_type_gray16 || f->type == pixel_type_rgb48;
            // Indexed with the input's own coordinates and without a check, so the filter image
            // must have exactly the input's size. process_monochrome refuses other sizes and
            // prepare_level_job leaves such an image out of the job.
            const uint8_t *row = f->rows[y];
            const auto *row16 = reinterpret_cast<const uint16_t *>(row);
            int fr, fg, fb;
            switch (f->type)
            {
            case pixel_type_gray8: fr = fg = fb = row[x]; break;
            case pixel_type_rgb24: fb = row[3 * x], fg = row[3 * x + 1], fr = row[3 * x + 2]; break;
            case pixel_type_gray16: fr = fg = fb = row16[x]; break;
            default: fb = row16[3 * x], fg = row16[3 * x + 1], fr = row16[3 * x + 2];
            }
            filter_weights<wide>(t, fr, fg, fb, sixteen, w);
        }
        else
            filter_weights<wide>(t, s->filter_color[0], s->filter_color[1], s->filter_color[2], false, w);
        // The level is a weighted mean taken in the scale of the forward tables and brought back
        // afterwards. With a white filter the three weights are equal, so table values of 1000,
        // 2000 and 3001 average to 2000.
        uint32_t k = w[0] + w[1] + w[2];
        // A filter whose weights are all zero would divide by zero. With k set to 1 the numerators
        // are still zero, so the result is the back table's first entry.
        k = k ? k : 1;
        // Each product is divided before the sum. One product can reach 65535 * 65535 =
        // 4294836225, which just fits in 32 unsigned bits, but two of them would not. The price is
        // that each term loses its fraction, less than 1 per term.
        if (wide)
            return t->back16[std::min<uint32_t>(w[0] * t->forward16[r] / k + w[1] * t->forward16[g] / k +
                                                     w[2] * t->forward16[b] / k,
                                                 65535)];
        // Here the products are at most 4096 * 4096, so all three fit together in 32 bits and a
        // single division at the end keeps more precision. The limit of 4096 is the last index of
        // back12.
        return t->back12[std::min<uint32_t>(
            (w[0] * t->forward8[r] + w[1] * t->forward8[g] + w[2] * t->forward8[b]) / k, 4096)];
    }
    case 2:
    {
        // A weight sum of 0 gives level 0; a tiny one is held off the integer limits.
        const double sum = s->ramt + s->gamt + s->bamt;
        // levels_row16 and mixer_row make the same choice for this case, so all paths agree.
        if (sum == 0)
            return 0;
        // Weights of 0.3, 0.6 and 0.1 on r 200, g 100, b 50 give 60 + 60 + 5 = 125, and doubling
        // all three weights gives the same level. The limit of 1e9 also leaves room for the
        // exposure: its largest value, 2, makes 2e9, which still fits in an int.
        return round_to_int(std::clamp((r * s->ramt + g * s->gamt + b * s->bamt) / sum, -1e9, 1e9));
    }
    case 3:
    {
        int h, sat, unused;
        const bool hsl = s->colorspace == 1;
        if (wide)
            hsl ? convert_rgb16_to_hsl16(r, g, b, &h, &sat, &unused) : convert_rgb16_to_hsv16(r, g, b, &h, &sat, &unused);
        else
            hsl ? convert_rgb8_to_hsl12(r, g, b, &h, &sat, &unused) : convert_rgb8_to_hsv12(r, g, b, &h, &sat, &unused);
        // The starting brightness is the one that belongs to the chosen colour space: the largest
        // component for HSV, the middle between smallest and largest for HSL. The curve's change
        // is added to it.
        const int base = hsl ? (std::min({r, g, b}) + std::max({r, g, b})) / 2 : get_max3(r, g, b);
        if (wide)
        {
            // Doubling with a cap means the proportional mode has its full effect from half
            // saturation upward, while grays, with saturation 0, are not changed at all.
            const int s2 = std::min(2 * sat, 65535);
            // Turns the curve's 0..65535 into a signed change, so the middle of the curve means
            // none and the ends mean a full range darker or brighter, before the strength
            // multiplies it.
            const double d = (t->hue16[h] * 2 - 65535) * s->change_factor;
            return base + round_to_int(s->change_type == 0 ? s2 / 65535.0 * d : d);
        }
        const int s2 = std::min(2 * sat, 4096);
        // Rescales a hue of 0..4096 to a table index of 0..255 with rounding: 2048 gives 128, and
        // 4096 gives 255, so the top value stays inside the table.
        const int j = (h * 255 + 2048) / 4096;
        // A curve value of 192 at strength 1 gives 2 * 192 - 255 = 129. In proportional mode with
        // a saturation of 1024, s2 is 2048 and the change becomes 129 * 2048 / 4096 = 64.
        int d = round_to_int((t->hue8[j] * 2 - 255) * s->change_factor);
        if (s->change_type == 0)
            d = int(int64_t(d) * s2 / 4096);
        return base + d;
    }
    case 4:
    {
        // The selected channel supplies the brightness and the pixel's colour decides through the
        // table how that brightness is changed. The result is clamped here, unlike in the mixer
        // and hue curve cases.
        const int level = monochrome_channel_level(s->channel, r, g, b);
        const int v = wide ? apply_huesat_table16(t->huesat_table, r, g, b, level, nullptr)
                           : apply_huesat_table8(t->huesat_table, r, g, b, level, nullptr);
        return std::clamp(v, 0, top);
    }
    default: return monochrome_channel_level(s->channel, r, g, b);
    }
}

// 8-bit levels from fixed weights (Extract Channel, Channel Mixer) without a texture: each row's
// levels first, in a loop the compiler can widen, then one table from level to output samples.
// The row loops are compiled twice: the three-byte pixels need byte shuffles to widen, which
// the baseline instruction set lacks.
template<int channel>
[[gnu::always_inline]] inline void channel_row_body(const uint8_t *__restrict src, uint8_t *__restrict level,
                                                    int32_t width)
{
    // Source pixels are blue first, so the arguments run from offset 2 down to 0. The loop leaves
    // out the exposure, which channel_out8 already contains.
    for (int32_t x = 0; x < width; x++)
        level[x] = uint8_t(monochrome_channel_level(channel, src[3 * x + 2], src[3 * x + 1], src[3 * x]));
}

// clamped: the quotient may pass the integer limits (a tiny weight sum) and is held to +-1e9;
// otherwise the loop runs without that branch.
template<bool clamped>
[[gnu::always_inline]] inline void mixer_row_body(const uint8_t *__restrict src, uint8_t *__restrict level,
                                                  int32_t width, double ramt, double gamt, double bamt, double sum,
                                                  double exposure)
{
    // The weights and the exposure are finite, so rounding needs no NaN guard here.
    for (int32_t x = 0; x < width; x++)
    {
        // Repeats the mixer case of convert_level and the exposure step of monochrome_band in one
        // loop. A change to the arithmetic in one place has to be made in the other, or the
        // preview histogram and the output will differ.
        double v = (src[3 * x + 2] * ramt + src[3 * x + 1] * gamt + src[3 * x] * bamt) / sum;
        if constexpr (clamped)
            v = std::clamp(v, -1e9, 1e9);
        // Adding 0.5 with the sign of the value and cutting off the fraction rounds halves away
        // from zero. The mix is rounded before the exposure is applied: a mix of 100.4 at exposure
        // 1.5 gives 100 and then 150, while rounding once would give 151.
        const double e = int(v + std::copysign(0.5, v)) * exposure;
        const int q = int(e + std::copysign(0.5, e));
        level[x] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

#if defined(__x86_64__)
// The body is always inlined, so it is compiled here with this function's instruction set. Calling
// it on a processor without AVX2 would fault, which is why channel_row tests for support first.
template<int channel>
__attribute__((target("avx2"))) void channel_row_avx2(const uint8_t *src, uint8_t *level, int32_t width)
{
    channel_row_body<channel>(src, level, width);
}
// Uses the body without the clamp, so callers must first have shown that the quotient stays within
// the int range.
__attribute__((target("avx2"))) void mixer_row_avx2(const uint8_t *src, uint8_t *level, int32_t width, double ramt,
                                                    double gamt, double bamt, double sum, double exposure)
{
    mixer_row_body<false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}
template<int channel>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void channel_row_avx512(const uint8_t *src,
                                                                                      uint8_t *level, int32_t width)
{
    channel_row_body<channel>(src, level, width);
}
// The mixer's doubles: eight to a vector where the processor has the widest set.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void mixer_row_avx512(const uint8_t *src,
                                                                                    uint8_t *level, int32_t width,
                                                                                    double ramt, double gamt,
                                                                                    double bamt, double sum,
                                                                                    double exposure)
{
    mixer_row_body<false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}
// Tested once during start-up and then read for every row by the 8-bit and the 16-bit dispatchers.
const bool monochrome_has_avx2 = __builtin_cpu_supports("avx2");
// All four extensions named in the target attributes must be present, since the compiler may use
// any of them in those functions.
const bool monochrome_has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif

// Chooses the widest version the processor supports. All versions share one body and work on
// integers, so the choice affects speed and not the levels.
template<int channel>
void channel_row(const uint8_t *src, uint8_t *level, int32_t width)
{
#if defined(__x86_64__)
    if (monochrome_has_avx512)
        return channel_row_avx512<channel>(src, level, width);
    if (monochrome_has_avx2)
        return channel_row_avx2<channel>(src, level, width);
#endif
    channel_row_body<channel>(src, level, width);
}

void mixer_row(const monochrome_settings *s, const uint8_t *src, uint8_t *level, int32_t width)
{
    // The settings are copied to locals and passed by value, so the inner loops need not read the
    // structure again for each pixel.
    const double sum = s->ramt + s->gamt + s->bamt, ramt = s->ramt, gamt = s->gamt, bamt = s->bamt;
    const double exposure = s->exposure;
    // Handled before the loop, which divides by the sum without testing it.
    if (sum == 0)
    {
        std::fill(level, level + width, uint8_t(0));
        return;
    }
    // The left side is the largest quotient an 8-bit pixel can produce. Weights of 2, -1 and
    // -0.999999 sum to 0.000001 and give about 1.02e9, so they need the clamped loop, while the
    // default weights give 255. Converting a double beyond the int range is undefined, so this
    // test must come before the other versions are used.
    if ((std::abs(ramt) + std::abs(gamt) + std::abs(bamt)) * 255 / std::abs(sum) >= 1e9)
        return mixer_row_body<true>(src, level, width, ramt, gamt, bamt, sum, exposure);
#if defined(__x86_64__)
    if (monochrome_has_avx512)
        return mixer_row_avx512(src, level, width, ramt, gamt, bamt, sum, exposure);
    if (monochrome_has_avx2)
        return mixer_row_avx2(src, level, width, ramt, gamt, bamt, sum, exposure);
#endif
    mixer_row_body<false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}

// Serves only Extract Channel and Channel Mixer. The two results differ: mixer levels already
// include the exposure and channel levels do not, so the caller must look them up in the table
// that matches the method.
void levels_row(const monochrome_settings *s, const uint8_t *src, uint8_t *level, int32_t width)
{
    if (s->method == 2)
        return mixer_row(s, src, level, width);
    // Turns the run-time channel into a template argument once per row, so the choice is not made
    // again for every pixel.
    switch (s->channel)
    {
    case 1: return channel_row<1>(src, level, width);
    case 2: return channel_row<2>(src, level, width);
    case 3: return channel_row<3>(src, level, width);
    case 4: return channel_row<4>(src, level, width);
    case 5: return channel_row<5>(src, level, width);
    case 6: return channel_row<6>(src, level, width);
    case 7: return channel_row<7>(src, level, width);
    case 8: return channel_row<8>(src, level, width);
    case 9: return channel_row<9>(src, level, width);
    default: return channel_row<0>(src, level, width);
    }
}

// 16-bit levels from fixed weights: the samples widened first when the input has 8 bits.
template<typename S>
[[gnu::always_inline]] inline int widen16(S v)
{
    // Uses the same table as the general path, so an 8-bit input worked at 16 bits starts from the
    // same values on either path.
    if constexpr (sizeof(S) == 1)
        return bit_depth_8_to_16[v];
    else
        return v;
}

template<typename S, int channel>
[[gnu::always_inline]] inline void channel_row16_body(const S *__restrict src, uint16_t *__restrict level,
                                                      int32_t width)
{
    // As in the 8-bit loop the exposure is left out, here because channel_out16 contains it.
    for (int32_t x = 0; x < width; x++)
        level[x] = uint16_t(monochrome_channel_level(channel, widen16(src[3 * x + 2]), widen16(src[3 * x + 1]),
                                                     widen16(src[3 * x])));
}

template<typename S, bool clamped>
[[gnu::always_inline]] inline void mixer_row16_body(const S *__restrict src, uint16_t *__restrict level, int32_t width,
                                                    double ramt, double gamt, double bamt, double sum, double exposure)
{
    for (int32_t x = 0; x < width; x++)
    {
        // The same order as the 8-bit mixer: mix, round, expose, round, clamp to the range.
        // Widening the samples before the mix lets the result use the full 16-bit range even for
        // 8-bit input.
        double v = (widen16(src[3 * x + 2]) * ramt + widen16(src[3 * x + 1]) * gamt + widen16(src[3 * x]) * bamt) / sum;
        if constexpr (clamped)
            v = std::clamp(v, -1e9, 1e9);
        const double e = int(v + std::copysign(0.5, v)) * exposure;
        const int q = int(e + std::copysign(0.5, e));
        level[x] = uint16_t(q < 0 ? 0 : q > 65535 ? 65535 : q);
    }
}

#if defined(__x86_64__)
template<typename S, int channel>
__attribute__((target("avx2"))) void channel_row16_avx2(const S *src, uint16_t *level, int32_t width)
{
    channel_row16_body<S, channel>(src, level, width);
}
template<typename S, int channel>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void channel_row16_avx512(const S *src, uint16_t *level,
                                                                                        int32_t width)
{
    channel_row16_body<S, channel>(src, level, width);
}
// Only the loop without the clamp is built for the wider instruction sets. The rare weights that
// need the clamp run through the baseline version.
template<typename S>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void mixer_row16_avx512(const S *src, uint16_t *level,
                                                                                      int32_t width, double ramt,
                                                                                      double gamt, double bamt,
                                                                                      double sum, double exposure)
{
    mixer_row16_body<S, false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}
template<typename S>
__attribute__((target("avx2"))) void mixer_row16_avx2(const S *src, uint16_t *level, int32_t width, double ramt,
                                                      double gamt, double bamt, double sum, double exposure)
{
    mixer_row16_body<S, false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}
#endif

// Selects among the processor versions as channel_row does, for either input sample type.
template<typename S, int channel>
void channel_row16(const S *src, uint16_t *level, int32_t width)
{
#if defined(__x86_64__)
    if (monochrome_has_avx512)
        return channel_row16_avx512<S, channel>(src, level, width);
    if (monochrome_has_avx2)
        return channel_row16_avx2<S, channel>(src, level, width);
#endif
    channel_row16_body<S, channel>(src, level, width);
}

template<typename S>
void levels_row16(const monochrome_settings *s, const S *src, uint16_t *level, int32_t width)
{
    // Combines what mixer_row and levels_row do at 8 bits: it handles the mixer here and sends
    // everything else to a loop for its channel.
    if (s->method == 2)
    {
        const double sum = s->ramt + s->gamt + s->bamt;
        if (sum == 0)
            return std::fill(level, level + width, uint16_t(0));
        // The same test as in mixer_row, scaled to 65535. Weights whose magnitudes add up to 4
        // need the clamped loop once their sum is below about 0.00026.
        if ((std::abs(s->ramt) + std::abs(s->gamt) + std::abs(s->bamt)) * 65535 / std::abs(sum) >= 1e9)
            return mixer_row16_body<S, true>(src, level, width, s->ramt, s->gamt, s->bamt, sum, s->exposure);
#if defined(__x86_64__)
        if (monochrome_has_avx512)
            return mixer_row16_avx512<S>(src, level, width, s->ramt, s->gamt, s->bamt, sum, s->exposure);
        if (monochrome_has_avx2)
            return mixer_row16_avx2<S>(src, level, width, s->ramt, s->gamt, s->bamt, sum, s->exposure);
#endif
        return mixer_row16_body<S, false>(src, level, width, s->ramt, s->gamt, s->bamt, sum, s->exposure);
    }
    switch (s->channel)
    {
    case 1: return channel_row16<S, 1>(src, level, width);
    case 2: return channel_row16<S, 2>(src, level, width);
    case 3: return channel_row16<S, 3>(src, level, width);
    case 4: return channel_row16<S, 4>(src, level, width);
    case 5: return channel_row16<S, 5>(src, level, width);
    case 6: return channel_row16<S, 6>(src, level, width);
    case 7: return channel_row16<S, 7>(src, level, width);
    case 8: return channel_row16<S, 8>(src, level, width);
    case 9: return channel_row16<S, 9>(src, level, width);
    default: return channel_row16<S, 0>(src, level, width);
    }
}

template<typename S, int OC>
uint8_t monochrome_weights_band16(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                  int32_t last, const monochrome_job &job)
{
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    // Only the table for the current method is filled, so this choice must match the one
    // process_monochrome makes when it builds them.
    const uint16_t(*samples)[3] = s->method == 2 ? t->mixer_out16 : t->channel_out16;
    const int32_t width = in->width;
    // One row of scratch space, allocated once for the whole strip and reused for each of its
    // rows.
    std::vector<uint16_t> levels(static_cast<size_t>(width));
    for (int32_t y = first; y <= last; y++)
    {
        auto *__restrict dst = reinterpret_cast<uint16_t *>(out->rows[y]);
        levels_row16(s, reinterpret_cast<const S *>(in->rows[y]), levels.data(), width);
        const uint16_t *__restrict level = levels.data();
        // A gray output takes only the first sample. process_monochrome picks a gray type only
        // when the colour line does not ask for a colour image.
        if constexpr (OC == 1)
            for (int32_t x = 0; x < width; x++)
                dst[x] = samples[level[x]][0];
        else
            for (int32_t x = 0; x < width; x++)
            {
                const uint16_t *c = samples[level[x]];
                // The 16-bit tables are red first, so the order is reversed here. The 8-bit tables
                // are already blue first and are copied straight.
                dst[3 * x] = c[2], dst[3 * x + 1] = c[1], dst[3 * x + 2] = c[0];
            }
        // A nonzero value ends the strip early and is passed up as the result, leaving the
        // remaining rows unwritten. The other row functions follow the same rule.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<int OC>
uint8_t monochrome_weights_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                int32_t last, const monochrome_job &job)
{
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    const bool mixer = s->method == 2;
    const uint8_t(*samples)[3] = mixer ? t->mixer_out8 : t->channel_out8;
    // A gray output whose table changes nothing takes the levels as they are.
    const bool direct = OC == 1 && (mixer ? t->mixer_identity : t->channel_identity);
    const int32_t width = in->width;
    std::vector<uint8_t> levels(static_cast<size_t>(width));
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *__restrict dst = out->rows[y];
        // In the direct case the levels are computed straight into the output row and no second
        // pass is needed. This works only because one gray output pixel is one byte, like one
        // level.
        uint8_t *__restrict level = direct ? dst : levels.data();
        levels_row(s, in->rows[y], level, width);
        if (direct)
            ;
        else if constexpr (OC == 1)
            for (int32_t x = 0; x < width; x++)
                dst[x] = samples[level[x]][0];
        else
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *c = samples[level[x]];
                dst[3 * x] = c[0], dst[3 * x + 1] = c[1], dst[3 * x + 2] = c[2];
            }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// S: the input's sample type; D: the output's; OC its channels.
template<typename S, typename D, int OC>
uint8_t monochrome_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                        int32_t last, const monochrome_job &job)
{
    // The output's sample size decides the working depth, not the input's. With 8-bit input and
    // 16-bit output the samples are widened first and all later stages run at 16 bits.
    constexpr bool wide = sizeof(D) == 2;
    constexpr int top = wide ? 65535 : 255;
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    const pixel_buffer *tex = job.texture;
    const int32_t (*line)[3] = wide ? t->line16 : t->line8;
    for (int32_t y = first; y <= last; y++)
    {
        const S *src = reinterpret_cast<const S *>(in->rows[y]);
        D *dst = reinterpret_cast<D *>(out->rows[y]);
        for (int32_t x = 0; x < in->width; x++, src += 3)
        {
            int r = src[2], g = src[1], b = src[0];
            // Widening happens here once, so convert_level can expect samples at the working depth
            // in every method.
            if (wide && sizeof(S) == 1)
                r = bit_depth_8_to_16[size_t(r)], g = bit_depth_8_to_16[size_t(g)], b = bit_depth_8_to_16[size_t(b)];
            int level = convert_level<wide>(job, r, g, b, x, y);
            // Brings levels that went past the range back into 0..top, which the curve and line
            // tables need as their index. At 8 bits, a level of 200 at exposure 1.5 becomes 300
            // and is held at 255.
            level = std::clamp(round_to_int(level * s->exposure), 0, top);
            level = wide ? t->bright16[level] : t->bright8[level];
            if (job.texture_set)
            {
                double u = 0;
                if (tex)
                {
                    // The period is a pixel less than the texture; one pixel wide or high repeats it.
                    const double tx = tex->width > 1 ? std::fmod(x / s->texture_scale, tex->width - 1) : 0;
                    // Dividing by the scale enlarges the pattern when the scale is above 1. For a
                    // texture 101 pixels high at scale 2, row 250 maps to 125, and 125 modulo 100
                    // reads texture row 25. The case of one pixel is separate because a modulus of
                    // 0 has no valid result.
                    const double ty = tex->height > 1 ? std::fmod(y / s->texture_scale, tex->height - 1) : 0;
                    int q;
                    if (tex->type == pixel_type_gray8)
                    {
                        // The texture's depth need not match the working depth, so the sample is
                        // converted after it is taken.
                        q = sample_gray8(tex, tx, ty, 0);
                        q = wide ? bit_depth_8_to_16[size_t(q)] : q;
                    }
                    else
                    {
                        q = sample_gray16(tex, tx, ty, 0);
                        q = wide ? q : bit_depth_16_to_8[size_t(q)];
                    }
                    // Centres the texture on mid gray, so dark texels darken and bright ones
                    // lighten. At 8 bits a sample of 191 gives 2 * 191 - 255 = 127. At strength
                    // 0.25 this adds 31.75, and a level of 100 becomes 132.
                    u = 2 * q - top;
                }
                // The offset can push the level past either end, and the result is the index into
                // the colour line, so it is clamped again.
                level = std::clamp(round_to_int(u * s->texture_amt + level), 0, top);
            }
            const int32_t *c = line[level];
            if constexpr (OC == 1)
                dst[x] = D(c[0]);
            else
                dst[3 * x] = D(c[2]), dst[3 * x + 1] = D(c[1]), dst[3 * x + 2] = D(c[0]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename S>
uint8_t monochrome_input_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                              int32_t last, const monochrome_job &job)
{
    // The quick 8-bit path needs a level that depends on the pixel alone through fixed weights. A
    // texture or a filter image depends on the position, and the hue methods need the full colour,
    // so they go to the general path.
    if (sizeof(S) == 1 && !job.texture_set && (job.s->method == 0 || job.s->method == 2) &&
        (out->type == pixel_type_gray8 || out->type == pixel_type_rgb24))
        return out->type == pixel_type_gray8 ? monochrome_weights_band<1>(progress, in, out, first, last, job)
                                             : monochrome_weights_band<3>(progress, in, out, first, last, job);
    // wide_rows also tells that the 16-bit output tables have been built, so it must be tested
    // instead of working out the condition again here.
    if (job.wide_rows)
        return out->type == pixel_type_gray16 ? monochrome_weights_band16<S, 1>(progress, in, out, first, last, job)
                                              : monochrome_weights_band16<S, 3>(progress, in, out, first, last, job);
    switch (out->type)
    {
    case pixel_type_gray8: return monochrome_band<S, uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return monochrome_band<S, uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return monochrome_band<S, uint16_t, 1>(progress, in, out, first, last, job);
    default: return monochrome_band<S, uint16_t, 3>(progress, in, out, first, last, job);
    }
}

// The callback for run_strips, which covers the rows from first to last inclusive. It settles the
// input's sample type once per strip so that the loops below need no test for it.
uint8_t convert_monochrome_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                int32_t last, void *data)
{
    const monochrome_job &job = *static_cast<const monochrome_job *>(data);
    return in->type == pixel_type_rgb24 ? monochrome_input_band<uint8_t>(progress, in, out, first, last, job)
                                        : monochrome_input_band<uint16_t>(progress, in, out, first, last, job);
}

// ---- process ---------------------------------------------------------------------------------

bool fail_monochrome(transformation_run *run, const char16_t *message)
{
    // Needs an image to hold the message. Both checks that call this run only after the image was
    // found to be present. The true it returns becomes the failing result 1 of process_monochrome.
    copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return true;
}

// Checks the inputs, picks the output type, builds the tables the method needs, runs the rows and
// blends by the amount. A nonzero result means failure or a stop. Tables already built stay in the
// state, where free_monochrome_state releases them, so the early returns need no clean-up.
uint8_t process_monochrome(transformation_run *run)
{
    if (refuse_input_type(run, pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    const auto *s = static_cast<const monochrome_settings *>(run->settings);
    auto *t = static_cast<monochrome_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // With a neutral amount nothing of the effect would show, so the input is copied as it is and
    // no tables are made. The output then keeps the input's type, whatever make16 says.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    monochrome_job job{s, t, nullptr, nullptr, false, false};
    image *img = run->img;
    // The filter image is looked at only for the Filter method, so an unsuitable one left in that
    // input does not stop the other methods.
    if (img && img->input_count > 0 && s->method == 1)
    {
        const pixel_buffer *f = get_input_pixel_buffer(img, 0);
        // An input without pixels is not an error: job.filter_image stays null and the filter
        // colour is used.
        if (has_pixels(f))
        {
            if (f->width != in->width || f->height != in->height)
                return fail_monochrome(run, u"Image size mismatch");
            if (f->type < pixel_type_gray8 || f->type > pixel_type_rgb48)
                return fail_monochrome(run, u"Illegal input image type");
            job.filter_image = f;
        }
    }
    // Unlike the filter, the texture applies to every method, whichever one made the gray level.
    if (img && img->input_count > 1 && img->inputs[1])
    {
        job.texture_set = true;
        const pixel_buffer *tex = get_input_pixel_buffer(img, 1);
        if (has_pixels(tex))
        {
            if (tex->type != pixel_type_gray8 && tex->type != pixel_type_gray16)
                return fail_monochrome(run, u"The texture image must be a gray image");
            job.texture = tex;
        }
    }
    // A 16-bit input is always worked at 16 bits, and make16 only matters for 8-bit input. The row
    // functions depend on this: the 16-bit tables below are filled only when this is true.
    const bool wide = in->type == pixel_type_rgb48 || s->make16;
    // Gray output is possible only when the effect replaces the input entirely. With a partial
    // amount the result is mixed with the colour input and needs three channels, even if the
    // colour line itself is gray.
    bool gray = is_amount_exactly_full(&s->amount) && get_colorline_image_type(&s->colorline) != pixel_type_rgb24;
    const uint32_t type = gray ? (wide ? pixel_type_gray16 : pixel_type_gray8) : (wide ? pixel_type_rgb48 : pixel_type_rgb24);
    // The state can still hold tables from an earlier run. They are released before their pointers
    // are overwritten, or that memory would be lost.
    free_monochrome_state(run);
    if (s->method == 1 && make_gamma_tables(in, &t->forward8, &t->back12, &t->forward16, &t->back16))
        return 1;
    if (s->method == 4 && !(t->huesat = create_huesat_evaluator(&t->huesat_table, &s->hue_sat)))
        return 1;
    // The 8-bit tables are always made because they are small. Those with 65536 entries are left
    // out when the run works at 8 bits.
    compute_curve_lut8(&s->hue_curve, t->hue8);
    if (wide)
        compute_curve_lut16(&s->hue_curve, t->hue16, false);
    compute_curve_lut8(&s->brightness_curve, t->bright8);
    if (wide)
        compute_curve_lut16(&s->brightness_curve, t->bright16, false);
    sample_colorline_rgb8(&s->colorline, t->line8, 256);
    if (wide)
        sample_colorline_rgb32(&s->colorline, t->line16, 65536);
    // Start as true and are cleared by the first level that does not map to its own gray in all
    // three components.
    t->channel_identity = t->mixer_identity = true;
    for (int i = 0; i < 256; i++)
    {
        // Folds the remaining stages into one lookup. At exposure 1.5 the channel table's entry
        // 100 takes level 150 through the brightness curve and then the colour line. The mixer's
        // entry 100 starts at 100, because mixer_row has already applied the exposure.
        const int *c = t->line8[t->bright8[std::clamp(round_to_int(i * s->exposure), 0, 255)]];
        const int *m = t->line8[t->bright8[i]];
        // The line is red first and the output pixels are blue first, so the index 2 - k reverses
        // the order.
        for (int k = 0; k < 3; k++)
            t->channel_out8[i][k] = uint8_t(c[2 - k]), t->mixer_out8[i][k] = uint8_t(m[2 - k]);
        t->channel_identity &= c[0] == i && c[1] == i && c[2] == i;
        t->mixer_identity &= m[0] == i && m[1] == i && m[2] == i;
    }
    // Must be set before the loop below, which builds the tables for that path, and before the
    // strips, which choose their path by it.
    job.wide_rows = wide && !job.texture_set && (s->method == 0 || s->method == 2);
    if (job.wide_rows)
        for (int i = 0; i < 65536; i++)
        {
            // Only the table of the method in use is filled, since one alone has 65536 entries of
            // three samples. The exposure is treated as in the 8-bit tables.
            const int *c = s->method == 2 ? t->line16[t->bright16[i]]
                                          : t->line16[t->bright16[std::clamp(round_to_int(i * s->exposure), 0, 65535)]];
            uint16_t *o = s->method == 2 ? t->mixer_out16[i] : t->channel_out16[i];
            o[0] = uint16_t(c[0]), o[1] = uint16_t(c[1]), o[2] = uint16_t(c[2]);
        }
    bool refused = false;
    // Called for the refusal flag, and its return value is not used here. A mask that is refused
    // ends the run before the output is allocated.
    get_run_mask(run, &refused);
    if (refused || alloc_run_output(run, type, true))
        return 1;
    const uint8_t result = run_strips(convert_monochrome_rows, u"Monochrome", in, run->output, &job, 1);
    if (result)
        return result;
    // The rows hold the full effect and the amount is mixed in afterwards, so the input must still
    // be unchanged at this point.
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps monochrome_steps = {
    .command = u"monochrome",
    .title = u"Monochrome",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(monochrome_settings),
    .state_size = sizeof(monochrome_state),
    .default_display = 2,
    .bind_input = bind_monochrome_input,
    .convert_input = promote_to_color,
    .set_defaults = set_monochrome_defaults,
    .parse_keys = parse_monochrome_keys,
    .process = process_monochrome,
    .free_state = free_monochrome_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int monochrome_filter_select_id = 103;
// These ids share one number space with those in the two key tables, so a new control needs a
// number that is free in both.
constexpr int hue_curve_id = 114;
constexpr int colorline_id = 117;
constexpr int brightness_curve_id = 118;
constexpr int texture_select_id = 119;
constexpr int channel_bar_id = 125;
constexpr int monochrome_histogram_bar_id = 126;
constexpr int huesat_id = 127;
constexpr int depth_bar_id = 202;
constexpr int hsv_item_id = 200;
constexpr int hsl_item_id = 201;
// The order matches the values of current_tab: painting and hit testing use the tab's position as
// the setting.
constexpr const char16_t *monochrome_tab_names[4] = {u"Convert", u"Curve", u"Texture", u"Tint"};
constexpr uint32_t monochrome_filter_image_types = (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                                        (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);
// Offers the same types that process_monochrome accepts for a texture, so a colour image is ruled
// out when it is chosen and not only when the run starts.
constexpr uint32_t texture_image_types = (1 << pixel_type_gray8) | (1 << pixel_type_gray16);
constexpr int histogram_samples = 1000000;

// The window's own view: the page under the separator, the tab strip, the histograms the two
// curve controls show, and the 8-bit tables the probes and the level histogram read.
struct monochrome_view
{
    int32_t separator_y;
    // The top of the page for every tab. place_page stacks the controls from here, and the tab
    // strip hangs below the tallest page.
    int32_t page_top;
    RECT tabs;
    // The client height the controls were made for and the tall editors' heights then: the
    // editors take what the window grows by.
    int32_t made_height, curve_height, huesat_height;
    bool stale; // the method or channel changed: the histograms are made again
    // The first bin holds the largest count and the levels 0..255 follow in bins 1 to 256.
    histogram_bins levels;
    // The histogram functions fill three sets at once, but only the first, for hue, is handed to
    // the curve control.
    histogram_bins hue[3];
    color_histogram_row hue_rows[256];
    // Uses the same structure as a run so that convert_level can work for the window too. It
    // includes the 16-bit tables and takes close to 1.8 MB, so the view belongs on the heap.
    monochrome_state tables;
};

// Null before create_monochrome_controls has run and after WM_DESTROY. The message handlers test
// for this first.
monochrome_view *monochrome_view_of(transformation_window *w)
{
    return static_cast<monochrome_view *>(w->own);
}
monochrome_settings *settings_of(transformation_window *w)
{
    return static_cast<monochrome_settings *>(w->run.settings);
}

image *window_input(transformation_window *w, int i)
{
    image *img = w->run.img;
    return img && img->input_count > i ? img->inputs[i] : nullptr;
}

// Frees only the gamma tables. The hue-saturation table in the view belongs to its control and
// must not be freed here.
void free_view_tables(monochrome_view *v)
{
    monochrome_state &t = v->tables;
    free(t.forward8), free(t.back12), free(t.forward16), free(t.back16);
    t.forward8 = nullptr, t.back12 = nullptr, t.forward16 = nullptr, t.back16 = nullptr;
}

// To be called again when the working input changes, since the tables are made from it. If they
// cannot be made, prepare_level_job finds forward8 null and reports false for the Filter method.
void make_view_tables(transformation_window *w)
{
    monochrome_view *v = monochrome_view_of(w);
    free_view_tables(v);
    monochrome_state &t = v->tables;
    make_gamma_tables(w->run.working_input, &t.forward8, &t.back12, &t.forward16, &t.back16);
}

// A job for the 8-bit level of stage 1 as the window sees it: the hue curve and the huesat
// weights of the controls, the filter image when it fits.  False when the tables are missing.
bool prepare_level_job(transformation_window *w, monochrome_job *job)
{
    // Refreshes what the level depends on at each call, so the probe and the histogram follow the
    // controls. The brightness curve is not among it, because window_level stops before that
    // stage.
    monochrome_view *v = monochrome_view_of(w);
    const monochrome_settings *s = settings_of(w);
    monochrome_state &t = v->tables;
    compute_curve_lut8(&s->hue_curve, t.hue8);
    HWND huesat = GetDlgItem(w->window, huesat_id);
    t.huesat_table = huesat ? get_huesat_table(huesat) : nullptr;
    if ((s->method == 1 && !t.forward8) || (s->method == 4 && !t.huesat_table))
        return false;
    *job = {s, &t, nullptr, nullptr, false, false};
    const pixel_buffer *in = w->run.working_input;
    if (s->method == 1 && window_input(w, 0))
    {
        // An image of the wrong size is passed over here and the filter colour is used, whereas a
        // run fails with a message. The size must match because convert_level indexes the image
        // with the input's coordinates.
        const pixel_buffer *f = get_input_pixel_buffer(w->run.img, 0);
        if (has_pixels(f) && f->width == in->width && f->height == in->height && f->type >= pixel_type_gray8 &&
            f->type <= pixel_type_rgb48)
            job->filter_image = f;
    }
    return true;
}

// The level a colour (8-bit) at (x, y) gets before the brightness curve, exposure included.
int window_level(const monochrome_job &job, int r, int g, int b, int32_t x, int32_t y)
{
    // Follows the first steps of monochrome_band at 8 bits, even for a 16-bit input, and leaves
    // out the texture. The clamp makes the result a valid index for tables of 256 entries.
    return std::clamp(round_to_int(convert_level<false>(job, r, g, b, x, y) * job.s->exposure), 0, 255);
}

// The callback of the two curve controls. It returns 0 when there is no event or no usable input,
// which cannot be told apart from a black level.
int get_monochrome_probe_level(void *data, const probe_event *event)
{
    auto *w = static_cast<transformation_window *>(data);
    const pixel_buffer *in = w->run.working_input;
    monochrome_job job{};
    if (!event || !has_pixels(in) || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48) ||
        !prepare_level_job(w, &job))
        return 0;
    // The position is held inside the image because a filter image may be read at it.
    const int32_t x = std::clamp(int32_t(event->image_x), 0, in->width - 1);
    const int32_t y = std::clamp(int32_t(event->image_y), 0, in->height - 1);
    const auto to8 = [](int32_t c) { return int(bit_depth_16_to_8[size_t(std::clamp(c, 0, 65535))]); };
    return window_level(job, to8(event->red), to8(event->green), to8(event->blue), x, y);
}

// The colour line is looked up with the level after the brightness curve, so its control needs
// this value and not the one the curve editors get. The index is safe because the probe level lies
// within 0..255.
int get_monochrome_probe_tone(void *data, const probe_event *event)
{
    auto *w = static_cast<transformation_window *>(data);
    uint8_t curve[256];
    compute_curve_lut8(&settings_of(w)->brightness_curve, curve);
    return curve[get_monochrome_probe_level(data, event)];
}

// The levels of stage 1 over at most a million samples, each weighted by the amount mask when
// the histogram follows it.
void compute_monochrome_level_histogram(transformation_window *w)
{
    monochrome_view *v = monochrome_view_of(w);
    const monochrome_settings *s = settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // Cleared before the checks, so an input that cannot be used leaves an empty histogram and not
    // the previous one.
    v->levels = {};
    monochrome_job job{};
    if (!has_pixels(in) || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48) ||
        !prepare_level_job(w, &job))
        return;
    const pixel_buffer *mask = s->mask_histogram ? get_amount_mask_image(&s->amount) : nullptr;
    // A mask that does not fit the input is dropped and all pixels then count fully. The loop
    // reads the mask with the input's coordinates, so the sizes have to be equal.
    if (mask && (!has_pixels(mask) || mask->width != in->width || mask->height != in->height ||
                 (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        mask = nullptr;
    // Converts amounts on the scale 0..10008 to 0..255 with rounding: 5004 gives 128 and 10008
    // gives 255.
    const int a1 = (s->amount.amount * 255 + 5004) / 10008;
    const int a2 = (s->amount.second_amount * 255 + 5004) / 10008;
    int64_t row_step = 1, column_step = 1;
    const int64_t area = int64_t(in->width) * in->height;
    // Raises the two steps in turn, rows first, so the sampling stays nearly even in both
    // directions. An image of 4000 by 3000 ends with a row step of 4 and a column step of 3, which
    // leaves about a million samples.
    while (area / (row_step * column_step) > histogram_samples)
        (row_step == column_step ? row_step : column_step)++;
    const bool wide = in->type == pixel_type_rgb48;
    double sums[256] = {};
    for (int64_t y = 0; y < in->height; y += row_step)
    {
        const uint8_t *row = in->rows[y];
        const auto *row16 = reinterpret_cast<const uint16_t *>(row);
        for (int64_t x = 0; x < in->width; x += column_step)
        {
            int r, g, b;
            if (wide)
                b = bit_depth_16_to_8[row16[3 * x]], g = bit_depth_16_to_8[row16[3 * x + 1]],
                r = bit_depth_16_to_8[row16[3 * x + 2]];
            else
                b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            // 255 stands for a pixel that counts fully, and the division by 255 below turns the
            // sums back into pixel counts.
            int weight = 255;
            if (mask)
            {
                const int m = mask->type == pixel_type_gray8
                                  ? mask->rows[y][x]
                                  : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]];
                weight = mix8_table(a1, a2, m);
            }
            sums[window_level(job, r, g, b, int32_t(x), int32_t(y))] += weight;
        }
    }
    int32_t largest = 0;
    for (int j = 0; j < 256; j++)
    {
        // The shift by one keeps bin 0 free for the largest count, which is stored after the loop.
        v->levels.bins[j + 1] = round_to_int(sums[j] / 255);
        largest = std::max(largest, v->levels.bins[j + 1]);
    }
    v->levels.bins[0] = largest;
}

void compute_monochrome_hue_histograms(transformation_window *w)
{
    monochrome_view *v = monochrome_view_of(w);
    const monochrome_settings *s = settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // Cleared for every method, so leaving the Hue Curve does not keep old counts. They are filled
    // again only when that method is selected.
    for (histogram_bins &bins : v->hue)
        bins = {};
    for (color_histogram_row &row : v->hue_rows)
        row = {};
    if (s->method != 3 || !has_pixels(in))
        return;
    // Without a mask image the flag has no effect and the plain versions are used, which count the
    // pixels without weights.
    const amount_settings *m = s->mask_histogram && get_amount_mask_image(&s->amount) ? &s->amount : nullptr;
    histogram_bins *b = v->hue;
    if (s->colorspace == 1)
    {
        m ? compute_hsl_histograms_masked(in, m, &b[0], &b[1], &b[2], histogram_samples, false)
          : compute_hsl_histograms(in, &b[0], &b[1], &b[2], histogram_samples, false);
        m ? compute_hsl_hue_lightness_table_masked(in, m, v->hue_rows, histogram_samples)
          : compute_hsl_hue_lightness_table(in, v->hue_rows, histogram_samples);
    }
    else
    {
        m ? compute_hsv_histograms_masked(in, m, &b[0], &b[1], &b[2], histogram_samples, false)
          : compute_hsv_histograms(in, &b[0], &b[1], &b[2], histogram_samples, false);
        m ? compute_hsv_hue_value_table_masked(in, m, v->hue_rows, histogram_samples)
          : compute_hsv_hue_value_table(in, v->hue_rows, histogram_samples);
    }
}

// Recomputes everything the two curve editors draw behind their curves. To be called when the
// input, the method, the channel, the colour space or the masked option changes. Clearing stale
// first marks the request as done.
void update_monochrome_histograms(transformation_window *w)
{
    monochrome_view *v = monochrome_view_of(w);
    v->stale = false;
    compute_monochrome_hue_histograms(w);
    compute_monochrome_level_histogram(w);
    HWND hue = GetDlgItem(w->window, hue_curve_id);
    set_curve_control_kind(hue, settings_of(w)->colorspace == 1 ? 7 : 6);
    set_curve_control_histograms(hue, &v->hue[0], nullptr, nullptr, v->hue_rows);
    HWND levels = GetDlgItem(w->window, brightness_curve_id);
    set_curve_control_kind(levels, 1);
    set_curve_control_histograms(levels, &v->levels, nullptr, nullptr, nullptr);
}

// The controls one tab shows, top to bottom: each is a control id, a slider with its label
// above it.
struct page_item
{
    int32_t id;
    bool slider;
};

// The label above a slider, as its key names it.
int32_t label_of_slider(int32_t slider)
{
    using key_list = std::span<const setting_key>;
    // Both key tables are searched, so the label ids live in one place. An id that is not a slider
    // gives 0.
    for (key_list keys : {key_list(monochrome_keys), key_list(monochrome_texture_keys)})
        for (const setting_key &key : keys)
            if (key.control == key_control::slider && key.control_id == slider)
                return slider_label_id(key);
    return 0;
}

// Lists what a tab shows for the given settings and returns the number of entries. The longest
// list has five, well inside the 16 that callers provide. It takes the settings as an argument so
// that create_monochrome_controls can measure methods other than the current one.
int page_items(const monochrome_settings *s, int tab, page_item *items)
{
    int n = 0;
    switch (tab)
    {
    case 0:
        items[n++] = {101, false};
        items[n++] = {113, true};
        if (s->method == 0 || s->method == 4)
            items[n++] = {monochrome_channel_list_id, false};
        if (s->method == 1)
            items[n++] = {monochrome_filter_select_id, false};
        if (s->method == 2)
            for (int id : {monochrome_red_slider_id, green_slider_id, monochrome_blue_slider_id})
                items[n++] = {id, true};
        if (s->method == 3)
            items[n++] = {hue_curve_id, false}, items[n++] = {116, true}, items[n++] = {128, false};
        if (s->method == 4)
            items[n++] = {huesat_id, false};
        break;
    case 1: items[n++] = {brightness_curve_id, false}; break;
    case 2:
        items[n++] = {texture_select_id, false};
        items[n++] = {121, true};
        items[n++] = {123, true};
        break;
    default: items[n++] = {colorline_id, false};
    }
    return n;
}

// Everything that belongs to a tab, slider labels included. show_monochrome_tab hides and shows
// only the ids listed here, so a control left out of the list would be visible on every tab.
constexpr int page_control_ids[] = {
    101, 112, 113, monochrome_channel_list_id, channel_bar_id, monochrome_filter_select_id, 105, 106, 107, 108, 109,
    111, hue_curve_id, 115, 116, 128, huesat_id, brightness_curve_id, texture_select_id, 120, 121, 122, 123,
    colorline_id};

RECT child_rect(HWND window, HWND control)
{
    // Windows gives the rectangle in screen coordinates, while SetWindowPos expects a child's
    // position relative to its parent. The two corners are converted as two points.
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Stacks the items of a tab from the page's top; returns the height they take.
int place_page(transformation_window *w, const monochrome_settings *s, int tab, bool move)
{
    page_item items[16];
    const int n = page_items(s, tab, items);
    const int spacing = w->font.spacing;
    int y = monochrome_view_of(w)->page_top;
    for (int i = 0; i < n; i++)
    {
        // A slider is handled as a pair, with its label as the first control and itself as the
        // last. Both move by the same distance, so the gap between them is kept.
        HWND last = GetDlgItem(w->window, items[i].id);
        HWND first = items[i].slider ? GetDlgItem(w->window, label_of_slider(items[i].id)) : last;
        if (!first || !last)
            continue;
        const RECT top = child_rect(w->window, first), bottom = child_rect(w->window, last);
        // With the page at 100, a label at 140 and its slider ending at 190, the pair moves up by
        // 40. At a spacing of 8 the next item starts at 100 + 50 + 8 = 158.
        const int dy = y - top.top;
        if (move)
        {
            for (HWND c : {first, last})
            {
                const RECT r = child_rect(w->window, c);
                SetWindowPos(c, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                // A control without a label is both first and last. Without this stop it would be
                // measured again after its move and shifted twice.
                if (first == last)
                    break;
            }
            if (items[i].id == monochrome_channel_list_id)
            {
                // The Prev and Next buttons stand at the channel list's right end.
                HWND bar = GetDlgItem(w->window, channel_bar_id);
                const RECT b = child_rect(w->window, bar);
                SetWindowPos(bar, nullptr, b.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        // Uses the rectangles read before the move. Only their difference counts, so the height is
        // the same whether the controls are moved or just measured.
        y += bottom.bottom - top.top + spacing;
    }
    return y - monochrome_view_of(w)->page_top;
}

void give_probe_to_tab(transformation_window *w)
{
    const monochrome_settings *s = settings_of(w);
    HWND hue = GetDlgItem(w->window, hue_curve_id), levels = GetDlgItem(w->window, brightness_curve_id);
    HWND huesat = GetDlgItem(w->window, huesat_id), line = GetDlgItem(w->window, colorline_id);
    // All four are switched off before one is switched on, so at most one control follows the
    // probe. On the Texture tab, and for methods without an editor, none does.
    set_curve_control_probe_active(hue, false);
    set_curve_control_probe_active(levels, false);
    set_huesat_probe_active(huesat, false);
    set_colorline_probe_active(line, false);
    if (s->current_tab == 0 && s->method == 3)
        set_curve_control_probe_active(hue, true);
    else if (s->current_tab == 0 && s->method == 4)
        set_huesat_probe_active(huesat, true);
    else if (s->current_tab == 1)
        set_curve_control_probe_active(levels, true);
    else if (s->current_tab == 3)
        set_colorline_probe_active(line, true);
}

// Shows the current tab's controls where they belong and hands it the probe.
void show_monochrome_tab(transformation_window *w)
{
    const monochrome_settings *s = settings_of(w);
    // Without the view there is no page position to stack from.
    if (!monochrome_view_of(w))
        return;
    page_item items[16];
    const int n = page_items(s, s->current_tab, items);
    for (int id : page_control_ids)
    {
        bool on = false;
        // An id is shown if it is an item itself, the label of a listed slider, or the Prev and
        // Next bar, which follows the channel list and has no entry of its own.
        for (int i = 0; i < n; i++)
            on |= items[i].id == id || (items[i].slider && label_of_slider(items[i].id) == id) ||
                  (items[i].id == monochrome_channel_list_id && id == channel_bar_id);
        if (HWND c = GetDlgItem(w->window, id))
            ShowWindow(c, on ? SW_SHOW : SW_HIDE);
    }
    place_page(w, s, s->current_tab, true);
    give_probe_to_tab(w);
    InvalidateRect(w->window, nullptr, TRUE);
}

void set_monochrome_controls(transformation_window *w)
{
    monochrome_settings *s = settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    HWND depth = GetDlgItem(w->window, depth_bar_id);
    select_image_bar_button(depth, s->make16 ? 1 : 0);
    // A 16-bit input is worked at 16 bits in any case, so the choice of depth is hidden for it.
    ShowWindow(depth, in && in->type == pixel_type_rgb48 ? SW_HIDE : SW_SHOW);
    set_image_bar_button_down(GetDlgItem(w->window, monochrome_histogram_bar_id), 0, s->mask_histogram != 0);
    set_image_select_choice(GetDlgItem(w->window, monochrome_filter_select_id), s->filter_color[0], s->filter_color[1],
                            s->filter_color[2], window_input(w, 0));
    set_image_select_choice(GetDlgItem(w->window, texture_select_id), -1, 0, 0, window_input(w, 1));
    set_curve_in_control(GetDlgItem(w->window, hue_curve_id), &s->hue_curve);
    set_curve_in_control(GetDlgItem(w->window, brightness_curve_id), &s->brightness_curve);
    set_huesat_points(GetDlgItem(w->window, huesat_id), &s->hue_sat);
    set_colorline_in_control(GetDlgItem(w->window, colorline_id), &s->colorline);
    show_schema_controls<monochrome_keys>(w);
    show_schema_controls<monochrome_texture_keys>(w);
    // Comes last because it settles which of the page's controls are visible and where they stand.
    show_monochrome_tab(w);
}

int create_monochrome_controls(transformation_window *w, int x, int y, int *width)
{
    // The zeroed memory matters: free_view_tables runs before any table is made and relies on null
    // pointers, and made_height stays 0 until the layout is known. The block is released with free
    // in WM_DESTROY.
    if (!w->own && !(w->own = std::calloc(1, sizeof(monochrome_view))))
        return 0;
    monochrome_view *v = monochrome_view_of(w);
    monochrome_settings *s = settings_of(w);
    const int spacing = w->font.spacing, button = w->font.button_size;
    // Made before the controls, since the probe callbacks and the first histogram read these
    // tables.
    make_view_tables(w);
    if (image *img = w->run.img)
    {
        if (img->input_count > 0)
            set_input_caption(img, 0, u"Filter");
        if (img->input_count > 1)
            set_input_caption(img, 1, u"Texture");
    }
    // The bit depth and the histogram toggle stand right of the button row.
    const char16_t *depth_names[] = {u"8.bmp", u"16.bmp"};
    const char16_t *depth_tips[] = {u"Output 8-bit image", u"Output 16-bit image"};
    HWND depth = create_image_bar(get_button_row_end(w), spacing, image_bar_radio, button, 2, 1, depth_names,
                                  depth_tips, w->window, depth_bar_id);
    const char16_t *histogram_names[] = {u"Histogram.bmp"};
    const char16_t *histogram_tips[] = {u"Base Histogram on Masked Area Only"};
    HWND toggle = create_image_bar(get_control_right(w->window, depth) + spacing, spacing, image_bar_toggle, button,
                                   1, 1, histogram_names, histogram_tips, w->window, monochrome_histogram_bar_id);
    // Every tab's controls are made in one column; showing a tab stacks its own.
    v->separator_y = y;
    // Leaves two pixels for the separator line and one spacing below it.
    v->page_top = y + 2 + spacing;
    int keys_width = 0, texture_width = 0;
    create_schema_controls<monochrome_keys>(w, x, v->page_top, &keys_width);
    create_schema_controls<monochrome_texture_keys>(w, x, v->page_top, &texture_width);
    const int panel = get_ui_panel_width(&w->font);
    // A first guess at the column width. It grows further below, once the controls that pick their
    // own width exist.
    int column = std::max({get_control_right(w->window, toggle) - x, keys_width, texture_width, panel});
    const char16_t *channel_names[] = {u"Prev.bmp", u"Next.bmp"};
    const char16_t *channel_tips[] = {u"Select previous channel", u"Select next channel"};
    HWND channels = create_image_bar(x, v->page_top, image_bar_push, button, 2, 1, channel_names, channel_tips,
                                     w->window, channel_bar_id);
    const pixel_buffer *in = w->run.working_input;
    HWND filter = create_image_select(x, v->page_top, w->window, w->run.img, u"Filter: ", u"Filter Color",
                                      s->filter_color[0], s->filter_color[1], s->filter_color[2],
                                      monochrome_filter_select_id, 0, monochrome_filter_image_types,
                                      in ? in->width : -1, in ? in->height : -1, w->run.img, 0, nullptr);
    HWND texture = create_image_select(x, v->page_top, w->window, w->run.img, u"Texture: ", u"Texture Image", -1, 0,
                                       0, texture_select_id, 0, texture_image_types, -1, -1, w->run.img, 0,
                                       u"Textures");
    create_curve_control(x, v->page_top, panel, panel, w->window, hue_curve_id, 1, nullptr, nullptr, nullptr, nullptr,
                         true, w, get_monochrome_probe_level);
    create_curve_control(x, v->page_top, panel, panel, w->window, brightness_curve_id, 1, nullptr, nullptr, nullptr,
                         nullptr, true, w, get_monochrome_probe_level);
    HWND huesat = create_huesat_control(x, v->page_top, u"Hue-Saturation", w->window, huesat_id, &s->hue_sat);
    HWND line = create_colorline_control_ex(x, v->page_top, column, w->window, colorline_id, 0, true, w,
                                            get_monochrome_probe_tone);
    for (HWND c : {filter, texture, huesat, line})
        column = std::max(column, int(child_rect(w->window, c).right) - x);
    // The channel list leaves room for Prev and Next at its right.
    HWND list = GetDlgItem(w->window, monochrome_channel_list_id);
    const RECT l = child_rect(w->window, list), b = child_rect(w->window, channels);
    const int bar_width = b.right - b.left;
    // The list gives up the width of the bar and one spacing, so both together fill the column
    // exactly.
    SetWindowPos(list, nullptr, 0, 0, column - bar_width - spacing, l.bottom - l.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(channels, nullptr, x + column - bar_width, b.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The page is as tall as the tallest tab and method; the tabs hang under it.
    int page = 0;
    // A copy whose method is changed for measuring, so the real settings stay as they are. Only
    // the Convert tab depends on the method, so it is measured five times and the others once. The
    // tab strip thus keeps its place when the tab or method changes.
    monochrome_settings probe = *s;
    for (int tab = 0; tab < 4; tab++)
        for (int method = 0; method < (tab == 0 ? 5 : 1); method++)
        {
            probe.method = method;
            page = std::max(page, place_page(w, &probe, tab, false));
        }
    const int tabs_top = v->page_top + page;
    v->tabs = {x, tabs_top, x + column, tabs_top + w->font.line_height + 2 * spacing};
    // The height at which nothing has to stretch. lay_out_monochrome compares the client height
    // with it and gives the difference to the editors.
    v->made_height = int(v->tabs.bottom) + spacing;
    v->curve_height = panel;
    v->huesat_height = int(child_rect(w->window, huesat).bottom - child_rect(w->window, huesat).top);
    *width = column;
    set_monochrome_controls(w);
    update_monochrome_histograms(w);
    return int(v->tabs.bottom) - y;
}

void refresh_monochrome_controls(transformation_window *w)
{
    set_monochrome_controls(w);
}

void close_monochrome_pickers(transformation_window *w)
{
    close_image_select_picker(GetDlgItem(w->window, monochrome_filter_select_id));
    close_colorline_pickers(GetDlgItem(w->window, colorline_id));
}

// The mixer keeps its weights summing to 0.01 or more: the slider moved stops there.
void hold_mixer_sum(transformation_window *w, int id)
{
    auto *s = settings_of(w);
    double *moved = id == monochrome_red_slider_id ? &s->ramt : id == green_slider_id ? &s->gamt : &s->bamt;
    // With weights of 0.3, 0.6 and 0.1, dragging green to -1 leaves others at 0.4 and a sum of
    // -0.6, so green is set to 0.01 - 0.4 = -0.39. Only the moved slider changes. Weights read
    // from text do not pass through here, so the row code still handles a zero sum itself.
    const double others = s->ramt + s->gamt + s->bamt - *moved;
    if (*moved + others > 0.01)
        return;
    *moved = 0.01 - others;
    show_schema_controls<monochrome_keys>(w);
}

void choose_monochrome_tab(transformation_window *w, int tab)
{
    monochrome_settings *s = settings_of(w);
    // A click on the current tab ends here, so it causes no redraw and no new settings text.
    if (tab < 0 || tab > 3 || tab == s->current_tab)
        return;
    s->current_tab = tab;
    show_schema_controls<monochrome_keys>(w);
    show_schema_controls<monochrome_texture_keys>(w);
    show_monochrome_tab(w);
    // The tab is part of the settings text, so the text is written again although the image does
    // not depend on it.
    serialize_transformation(w);
}

void extend_monochrome_menu(transformation_window *w, HMENU menu)
{
    // The two items come back as WM_COMMAND with their ids, and monochrome_message then sets the
    // colour space.
    const int32_t space = settings_of(w)->colorspace;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (space == 0 ? MF_CHECKED : 0u), hsv_item_id, u"HSV");
    AppendMenuW(menu, MF_STRING | (space == 1 ? MF_CHECKED : 0u), hsl_item_id, u"HSL");
}

// An extra input chosen in a select: the image to the input, a colour to the filter colour.
void take_image_select(transformation_window *w, int id)
{
    monochrome_settings *s = settings_of(w);
    image *img = w->run.img;
    const int input = id == monochrome_filter_select_id ? 0 : 1;
    int r = 0, g = 0, b = 0;
    image *chosen = nullptr;
    get_image_select_choice(GetDlgItem(w->window, id), &r, &g, &b, &chosen);
    // A negative red means no colour was chosen, and the earlier filter colour is kept for when
    // the image is taken away again.
    if (id == monochrome_filter_select_id && r >= 0)
        s->filter_color[0] = r, s->filter_color[1] = g, s->filter_color[2] = b;
    // When a colour was picked, chosen is still null, and storing it clears the input so that the
    // colour takes effect. The caller has already checked that the image exists and has this
    // input.
    img->inputs[input] = chosen;
    set_input_caption(img, input, input == 0 ? u"Filter" : u"Texture");
    apply_input_change(w->window, img, input, true);
}

// The result tells whether the settings changed in a way that affects the output. Changes that
// touch only the display, such as the masked histogram, return false. Messages not handled in the
// switch go on to the two schema tables.
bool monochrome_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    monochrome_settings *s = settings_of(w);
    monochrome_view *v = monochrome_view_of(w);
    if (!v)
        return false;
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message: give_probe_to_tab(w); return false;
    case image_bar_click_message:
        if (id == channel_bar_id && lparam >= 0)
        {
            // Steps through the ten channels in a circle. Adding 9 instead of subtracting 1 keeps
            // the operand of the remainder from going negative: from channel 0, Previous gives 9,
            // and from 9, Next gives 0.
            s->channel = lparam == 1 ? (s->channel + 1) % 10 : (s->channel + 9) % 10;
            show_schema_controls<monochrome_keys>(w);
            update_monochrome_histograms(w);
            return true;
        }
        if (id == depth_bar_id && lparam >= 0)
        {
            s->make16 = get_image_bar_first_down(GetDlgItem(w->window, depth_bar_id)) == 1 ? 1 : 0;
            return true;
        }
        if (id == monochrome_histogram_bar_id && lparam >= 0)
        {
            // Only what the curve controls show changes, not the output.
            s->mask_histogram = is_image_bar_button_down(GetDlgItem(w->window, monochrome_histogram_bar_id), 0) ? 1 : 0;
            update_monochrome_histograms(w);
            return false;
        }
        return false;
    case curve_changed_message:
        if (id != hue_curve_id && id != brightness_curve_id)
            return false;
        get_curve_from_control(GetDlgItem(w->window, id), id == hue_curve_id ? &s->hue_curve : &s->brightness_curve);
        return true;
    case colorline_changed_message:
        if (id != colorline_id)
            return false;
        get_colorline_from_control(GetDlgItem(w->window, colorline_id), &s->colorline);
        return true;
    case huesat_changed_message:
        if (id != huesat_id)
            return false;
        get_huesat_points(GetDlgItem(w->window, huesat_id), &s->hue_sat);
        return true;
    case image_select_changed_message:
        // The select can only be served when the image has the matching input, because
        // take_image_select writes to it without a further check.
        if ((id != monochrome_filter_select_id && id != texture_select_id) || !w->run.img ||
            w->run.img->input_count <= (id == monochrome_filter_select_id ? 0 : 1))
            return false;
        take_image_select(w, id);
        update_monochrome_histograms(w);
        return true;
    case WM_COMMAND:
        if (LOWORD(wparam) == hsv_item_id || LOWORD(wparam) == hsl_item_id)
        {
            s->colorspace = LOWORD(wparam) == hsl_item_id ? 1 : 0;
            update_monochrome_histograms(w);
            return true;
        }
        break;
    case input_replaced_message:
    {
        // The filter image is dropped because it had to match the size of the old input, and the
        // select gets the new size as its limit. The texture stays, since it is tiled and may have
        // any size. The tables come before the histograms, which read them.
        const pixel_buffer *in = w->run.working_input;
        image *img = w->run.img;
        if (img && img->input_count > 0)
            img->inputs[0] = nullptr;
        set_image_select_limits(GetDlgItem(w->window, monochrome_filter_select_id), 0, monochrome_filter_image_types,
                                in ? in->width : -1, in ? in->height : -1, img, 0);
        make_view_tables(w);
        set_monochrome_controls(w);
        update_monochrome_histograms(w);
        return false;
    }
    case input_removed_message: set_monochrome_controls(w); return false;
    default: break;
    }
    // The second table is asked only if the first did not take the message, as a control belongs
    // to one of them.
    const bool changed = take_schema_message<monochrome_keys>(w, message, wparam, lparam) ||
                         take_schema_message<monochrome_texture_keys>(w, message, wparam, lparam);
    // Runs after the schema has stored the slider's new weight, since it corrects that stored
    // value.
    if ((message == slider_moved_message || message == slider_released_message) &&
        (id == monochrome_red_slider_id || id == green_slider_id || id == monochrome_blue_slider_id))
        hold_mixer_sum(w, id);
    if (changed && message == popup_list_changed_message && (id == 101 || id == monochrome_channel_list_id))
    {
        v->stale = true;
        // Only the method changes which controls the tab shows, while a new channel needs no new
        // layout.
        if (id == 101)
            show_monochrome_tab(w);
    }
    // The histograms follow the method, the channel and the colour space.
    if (v->stale)
        update_monochrome_histograms(w);
    return changed;
}

// The page's controls take the client width less the margins, the Prev and Next bar staying
// at the channel list's right; the curves and the huesat control take the height the window
// has grown by, and the tab strip stays along the bottom.
void lay_out_monochrome(transformation_window *w, int width, int height)
{
    monochrome_view *v = monochrome_view_of(w);
    const int spacing = w->font.spacing, x = int(v->tabs.left);
    const int column = std::max(width - 2 * spacing, 1);
    // A window smaller than the original height does not shrink the editors below the size they
    // were made with.
    const int grown = std::max(0, height - v->made_height);
    for (int id : page_control_ids)
    {
        HWND c = GetDlgItem(w->window, id);
        // The two image selects keep their own width, and the bar is placed together with the
        // channel list below.
        if (!c || id == monochrome_filter_select_id || id == texture_select_id || id == channel_bar_id)
            continue;
        const RECT r = child_rect(w->window, c);
        int w_of = column, h_of = r.bottom - r.top;
        if (id == monochrome_channel_list_id)
        {
            const RECT b = child_rect(w->window, GetDlgItem(w->window, channel_bar_id));
            w_of = column - (b.right - b.left) - spacing;
            SetWindowPos(GetDlgItem(w->window, channel_bar_id), nullptr, x + column - (b.right - b.left), b.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        else if (id == hue_curve_id || id == brightness_curve_id)
            h_of = v->curve_height + grown;
        else if (id == huesat_id)
            h_of = v->huesat_height + grown;
        // Changes the size only. The positions follow from place_page, once the heights it stacks
        // by are right.
        SetWindowPos(c, nullptr, 0, 0, std::max(w_of, 1), h_of, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int tabs_height = int(v->tabs.bottom - v->tabs.top);
    v->tabs.right = x + column;
    // Counted up from the bottom. With made_height 500, spacing 8 and tabs 36 high, the strip
    // starts at 456, and in a window 620 high it starts at 576.
    v->tabs.top = v->made_height - spacing - tabs_height + grown;
    v->tabs.bottom = v->tabs.top + tabs_height;
    // Has to follow the resizing, because each control's position depends on the heights of those
    // above it.
    place_page(w, settings_of(w), settings_of(w)->current_tab, true);
    InvalidateRect(w->window, nullptr, TRUE);
}

// The separator under the amount control and the tab strip; the tabs answer a click; the
// histograms are the controls' own.
bool monochrome_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                               LRESULT *result)
{
    monochrome_view *v = monochrome_view_of(w);
    if (!v)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        const RECT &t = v->tabs;
        draw_etched_lines(dc, t.left, t.right, &v->separator_y, 1, true);
        // The earlier pen and font are put back before EndPaint, because the device context must
        // not be released with other objects selected into it.
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
        HGDIOBJ old_font = SelectObject(dc, w->font.font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0x000000);
        // The division can leave up to three pixels over, and the last tab takes them by ending at
        // the strip's right edge. For a width of 302 the quarter is 75 and the fourth tab runs
        // from 225 to 301.
        const int quarter = (t.right - t.left) / 4;
        for (int k = 0; k < 4; k++)
            draw_hanging_tab(dc, t.left + k * quarter, k == 3 ? t.right - 1 : t.left + (k + 1) * quarter, t.top,
                             t.bottom - w->font.spacing, w->font.spacing, k == settings_of(w)->current_tab,
                             monochrome_tab_names[k]);
        SelectObject(dc, old_font);
        SelectObject(dc, old_pen);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_LBUTTONDOWN:
    {
        // The whole strip is divided into four by proportion, with the index held to 3. The
        // divisor is at least 1, so a strip without width cannot cause a division by zero.
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        const RECT &t = v->tabs;
        if (x >= t.left && x < t.right && y >= t.top && y < t.bottom)
            choose_monochrome_tab(w, std::min(3, int((x - t.left) * 4 / std::max<LONG>(1, t.right - t.left))));
        return false;
    }
    case WM_SIZE:
        // Sizes that arrive while the controls are still being made find made_height at 0 and are
        // ignored, since there is nothing to compare them with yet.
        if (wparam != SIZE_MINIMIZED && v->made_height > 0)
            lay_out_monochrome(w, LOWORD(lparam), HIWORD(lparam));
        return false;
    case WM_DESTROY:
        // The pickers are closed while their controls can still be reached, and the tables are
        // freed before the view that points to them. Clearing own makes later messages stop at the
        // test at the top.
        close_monochrome_pickers(w);
        free_view_tables(v);
        std::free(w->own);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// Connects the window to the steps above. The leading keys are written before the amount key and
// write_keys adds current_tab after it. The two extra inputs are the filter image at index 0 and
// the texture at index 1, the order used throughout the code.
const transformation_window_steps monochrome_window = {
    .steps = &monochrome_steps,
    .class_name = u"monochrome",
    .help_topic = 1210,
    .mask_count = 1,
    .extra_input_count = 2,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_key_range<monochrome_texture_keys, monochrome_texture_keys_before_amount>,
    .write_leading_keys = write_monochrome_keys,
    .create_controls = create_monochrome_controls,
    .refresh_controls = refresh_monochrome_controls,
    .extend_settings_menu = extend_monochrome_menu,
    .control_message = monochrome_message,
    .close_own_masks = close_monochrome_pickers,
    .window_message = monochrome_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(monochrome) = describe<monochrome_window>(menu_monochrome);
