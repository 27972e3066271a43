// Adjust: four corrections in one pass, always in this order: a point curve (gray levels, or
// hue, saturation and value or lightness, or red, green and blue), a colour cast with a
// saturation change (or a colour line for gray), the selective colour correction, and one
// sharpening pass or a Gaussian blur.  Stages that would change nothing are skipped, and the
// amount blends the result with the input once at the end.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/hs_select.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "display/histogram.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/color/selective_color_pane.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/adjust_services.h"
#include "transformations/tone/tone_look_window.h"
#include "transformations/tone/tone_stages.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct adjust_settings
{
    amount_settings amount;
    // Parsed without a range limit, so code that uses it as a tab number clamps it to 0..3 first.
    int32_t current_mode; // open tab: 0 curve, 1 colour, 2 selective colour, 3 sharpen
    int32_t enable_curve;
    int32_t enable_color;
    int32_t enable_scc;
    int32_t enable_sharpen;
    curve_record curve;             // gray inputs
    int32_t color_space;            // of the colour curves: 0 HSV, 1 HSL, 2 RGB
    int32_t saturation_color_space; // 0 HSV, 1 HSL
    int32_t channel;                // the curve shown: 0..2, 3 all (RGB)
    curve_record curve1;            // hue shift (flat at 128 is none) or red
    curve_record curve2;            // saturation or green
    curve_record curve3;            // value, lightness or blue
    int32_t color_balance[3];       // R, G, B
    int32_t complement;             // 0 add the cast, 1 remove it
    double saturation;              // percent
    colorline_record color_line;    // gray inputs
    selective_color_settings color_correct;
    int32_t sharpen_blur; // 0 sharpen, 1 blur
    // Below 1 the blur changes nothing and its stage is skipped.
    int32_t blur;
    // A factor of exactly 1 counts as no sharpening, and the stage is skipped.
    double sharpness;
    // Sharpening needs a radius of at least 1.
    int32_t blur_radius;
    int32_t blur_threshold;
    double sharpen_thresholdb;
    double sharpen_thresholdw;
    double maxovershoot;
    double maxundershoot;
    int32_t sharpen_method; // 0 bilateral, 1 guided
    int32_t mask_histogram;
    line_display shown; // the line writes the display keys among the head keys
};

// ---- settings text ---------------------------------------------------------------------------

void reset_adjust_curves(adjust_settings *s)
{
    // The space and the curves are reset together: back in HSV, the first curve is a hue shift, so
    // its neutral shape is flat, while the other two need the identity.
    s->color_space = 0;
    s->channel = 2;
    set_identity_curve(&s->curve);
    set_flat_hue_curve(&s->curve1);
    set_identity_curve(&s->curve2);
    set_identity_curve(&s->curve3);
    init_default_colorline(&s->color_line);
}

// Covers the cast and the saturation only. The gray colour line is reset with the curves, in
// reset_adjust_curves.
void reset_adjust_color(adjust_settings *s)
{
    s->color_balance[0] = s->color_balance[1] = s->color_balance[2] = 255;
    s->complement = 0;
    s->saturation_color_space = 0;
    s->saturation = 0;
}

// Reads the nested text in two steps, first its length and then the text into a buffer of that
// size. Returns false on every path, so a key that is absent or memory that runs out leaves the
// correction as it was.
bool read_color_correct(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    int size = 0;
    if (get_arg_size(count, tokens, key.name, &size))
        return false;
    // One character more than the reported length leaves room for the terminator; a failed
    // allocation gives null and not an exception.
    std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[size_t(size) + 1]);
    if (text && !get_string_arg(count, tokens, key.name, text.get(), size + 1))
        parse_selective_color_settings(text.get(), key_field<selective_color_settings>(settings, key));
    return false;
}

int write_color_correct(const void *settings, const setting_key &key, char16_t *out, size_t size)
{
    // The correction's numbers are not clamped, so its text takes what room it needs.
    std::u16string correct;
    // Doubles the buffer until the text fits with room to spare. A text of 8191 characters fails
    // the test 8191 + 1 < 8192 and is written again into 16384, so a text that merely fills the
    // buffer is never taken for complete.
    for (size_t room = 8192;; room *= 2)
    {
        correct.assign(room, u'\0');
        const int written =
            format_selective_color_settings(correct.data(), room, key_field<selective_color_settings>(settings, key));
        if (written >= 0 && size_t(written) + 1 < room)
        {
            // Cuts off the unused zero characters left from the assign.
            correct.resize(size_t(written));
            break;
        }
    }
    // The double prime marks enclose the nested settings, so that they stand as one value among
    // the other keys.
    return format_text(out, size, u"\u2033%s\u2033", correct.c_str());
}

void reset_color_correct(void *settings, const setting_key &key)
{
    init_selective_color_settings(key_field<selective_color_settings>(settings, key));
}

// Takes the whole int32 range, so a parsed number is stored as given and code that needs a
// narrower range has to check it itself.
constexpr setting_key adjust_any_int_key(const char16_t *name, size_t offset, int32_t fallback)
{
    return {.name = name, .offset = offset, .min = INT32_MIN, .max = INT32_MAX, .fallback = double(fallback)};
}

// The open tab is not a setting to reset.
constexpr setting_key adjust_head_keys[] = {
    {.name = u"current_mode", .offset = offsetof(adjust_settings, current_mode), .min = INT32_MIN, .max = INT32_MAX,
     .no_default = 1},
    adjust_any_int_key(u"enable_curve", offsetof(adjust_settings, enable_curve), 1),
    adjust_any_int_key(u"enable_color", offsetof(adjust_settings, enable_color), 1),
    adjust_any_int_key(u"enable_scc", offsetof(adjust_settings, enable_scc), 1),
    adjust_any_int_key(u"enable_sharpen", offsetof(adjust_settings, enable_sharpen), 1),
    line_display_key(u"display", offsetof(adjust_settings, shown.display)),
    line_display_key(u"sync_scroll", offsetof(adjust_settings, shown.sync_scroll)),
    line_display_key(u"auto_preview", offsetof(adjust_settings, shown.auto_preview)),
    adjust_any_int_key(u"mask_histogram", offsetof(adjust_settings, mask_histogram), 0),
    tone_sharpen_method_key<adjust_settings>[0],
};

// A custom kind with its own read, write and reset, because this field is a whole settings text of
// its own and not a single number.
constexpr setting_key adjust_correct_key[] = {
    {.name = u"color_correct", .kind = key_kind::custom, .offset = offsetof(adjust_settings, color_correct),
     .read = read_color_correct, .write = write_color_correct, .reset = reset_color_correct},
};

// The head keys have to come first: adjust_window splits this list at the size of adjust_head_keys
// to write the amount between the two parts.
constexpr auto adjust_keys = join_keys(adjust_head_keys, tone_look_keys<adjust_settings>, adjust_correct_key,
                                       tone_sharpen_keys<adjust_settings>);

// Two key sets are needed because the sharpen method is kept among the head keys, apart from the
// other sharpening keys.
void reset_adjust_sharpen(adjust_settings *s)
{
    set_schema_defaults<tone_sharpen_keys<adjust_settings>>(s);
    set_schema_defaults<tone_sharpen_method_key<adjust_settings>>(s);
}

// ---- preparation -----------------------------------------------------------------------------

constexpr int adjust_stage_count = 4; // Curve, Color, Selective Color, Sharpen

// What the kept stage results were computed from; another input starts every stage again.
struct adjust_source
{
    // Compared by address only; the version beside it catches new content in the same image.
    const image *input;
    uint32_t version; // the input's output_version
    const pixel_buffer *buffer;
    // Catches a buffer struct that stayed in place while its rows were allocated anew.
    uint8_t *const *rows;
    uint32_t type;
    // The origin is part of the identity, so equal-sized crops from different places are not taken
    // for each other.
    int32_t width, height, origin_x, origin_y;
};

// Lives from one pass to the next. Each stage's buffer belongs to this state and is released
// through release_stages, which also keeps the from chain consistent.
struct adjust_state
{
    // Allocated by the first pass and filled again by each later one; null until then and after
    // free_adjust_state.
    tone_stage_tables *tables;
    // Held here and not on the stack, because the curve control is handed pointers to them.
    histogram_bins bins[3]; // what the window's curve control shows
    // The result after each stage, kept between passes so that a change of the amount or of a
    // later stage does not run the earlier ones again.  from[k] is the stage whose buffer
    // holds stage k's result (an inactive stage passes its predecessor's on), -1 the input.
    pixel_buffer stages[adjust_stage_count];
    int8_t from[adjust_stage_count];
    uint8_t kept_stages; // how many leading stages hold results of kept_source and kept
    adjust_source kept_source;
    // A full copy of the settings of the last pass that went through the stages, which
    // reusable_stages compares with the new ones.
    adjust_settings kept;
};

} // namespace

namespace
{

struct adjust_stages
{
    bool curve;
    bool color;
    bool scc;
    bool sharpen;
};

bool adjust_is_color_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

// Gathers what the tone code needs without copying the curves: the view points into the settings,
// so it must not outlive them. The values are given by position and have to keep the order of the
// members of tone_stage_settings.
tone_stage_settings adjust_tone_view(const adjust_settings *s)
{
    return {&s->curve,      &s->curve1,       &s->curve2,     &s->curve3,
            &s->color_line, s->color_balance, s->color_space, s->saturation_color_space,
            s->complement,  s->saturation};
}

// A stage acts only when it is switched on and its settings would change something. The tone
// tables have to be built for the same settings beforehand, because the curve and colour tests
// read them.
adjust_stages find_active_adjust_stages(const adjust_settings *s, const tone_stage_settings *view, bool color,
                                        const tone_stage_tables *t)
{
    adjust_stages a{};
    a.curve = s->enable_curve && is_tone_curve_active(view, color, t);
    a.color = s->enable_color && is_tone_color_active(view, color, t);
    a.scc = s->enable_scc && !is_selective_color_neutral(&s->color_correct);
    // Sharpening with radius 2 and factor 1.5 acts, with factor 1 it does not; a blur acts from 1
    // up. Any other value of sharpen_blur leaves the stage off.
    if (s->enable_sharpen)
        a.sharpen =
            s->sharpen_blur == 0 ? s->blur_radius >= 1 && s->sharpness != 1 : s->sharpen_blur == 1 && s->blur >= 1;
    return a;
}

// ---- row kernels -----------------------------------------------------------------------------

} // namespace

namespace
{

// ---- process ---------------------------------------------------------------------------------

// The settings each stage's own result depends on (earlier stages aside).
struct adjust_field
{
    size_t offset, size;
};

// The member pointer is there only to supply the size; the offset has to be passed in because it
// cannot be taken from the pointer in a constant expression.
template<typename M>
constexpr adjust_field field_of(M adjust_settings::*member, size_t offset)
{
    // declval stands inside sizeof and is never evaluated, so no settings object is made.
    return {offset, sizeof(std::declval<adjust_settings>().*member)};
}

#define ADJUST_FIELD(name) field_of(&adjust_settings::name, offsetof(adjust_settings, name))

// The channel is left out on purpose: it picks the curve that is shown and does not change the
// stage's result. A new setting that does affect a stage must be added to its list, or an outdated
// result would be reused.
constexpr adjust_field curve_fields[] = {ADJUST_FIELD(enable_curve), ADJUST_FIELD(curve),  ADJUST_FIELD(color_space),
                                         ADJUST_FIELD(curve1),       ADJUST_FIELD(curve2), ADJUST_FIELD(curve3)};
constexpr adjust_field color_fields[] = {
    ADJUST_FIELD(enable_color), ADJUST_FIELD(color_balance),          ADJUST_FIELD(complement),
    ADJUST_FIELD(saturation),   ADJUST_FIELD(saturation_color_space), ADJUST_FIELD(color_line)};
constexpr adjust_field selective_fields[] = {ADJUST_FIELD(enable_scc), ADJUST_FIELD(color_correct)};
// The open tab, the display keys and the histogram switch appear in none of the four lists, so
// changing them keeps all stage results.
constexpr adjust_field adjust_sharpen_fields[] = {
    ADJUST_FIELD(enable_sharpen),     ADJUST_FIELD(sharpen_blur),       ADJUST_FIELD(blur),
    ADJUST_FIELD(sharpness),          ADJUST_FIELD(blur_radius),        ADJUST_FIELD(blur_threshold),
    ADJUST_FIELD(sharpen_thresholdb), ADJUST_FIELD(sharpen_thresholdw), ADJUST_FIELD(maxovershoot),
    ADJUST_FIELD(maxundershoot),      ADJUST_FIELD(sharpen_method)};

#undef ADJUST_FIELD

// Compares the raw bytes of the listed fields, so padding between the fields does not matter.
// Values that are equal but differ in their bytes, such as 0.0 and -0.0, count as changed, which
// costs only another run.
template<size_t n>
bool same_fields(const adjust_settings *a, const adjust_settings *b, const adjust_field (&fields)[n])
{
    for (const adjust_field &f : fields)
        if (std::memcmp(reinterpret_cast<const char *>(a) + f.offset, reinterpret_cast<const char *>(b) + f.offset,
                        f.size) != 0)
            return false;
    return true;
}

// Needs a working input, which process_adjust has checked before. The input image itself may be
// null and then counts as version 0.
adjust_source source_of(const transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    return {run->input,   run->input ? run->input->output_version : 0,
            in,           in->rows,
            in->type,     in->width,
            in->height,   run->origin_x,
            run->origin_y};
}

// Every member has to match; one difference makes reusable_stages start from the first stage.
bool same_source(const adjust_source &a, const adjust_source &b)
{
    return a.input == b.input && a.version == b.version && a.buffer == b.buffer && a.rows == b.rows &&
           a.type == b.type && a.width == b.width && a.height == b.height && a.origin_x == b.origin_x &&
           a.origin_y == b.origin_y;
}

// True when the colour line yields colour or the selective correction is not neutral, since
// neither result fits in one gray channel. The enable flags are not read here.
bool widens_gray(const adjust_settings *s)
{
    return get_colorline_image_type(&s->color_line) == pixel_type_rgb24 ||
           !is_selective_color_neutral(&s->color_correct);
}

// How many leading stages may keep their results: all four when only the amount changed.
int reusable_stages(const adjust_state *state, const adjust_source &source, const adjust_settings *s)
{
    // The tests follow the order of the stages, because a change in one stage makes the results of
    // all later ones useless.
    const adjust_settings *k = &state->kept;
    // Gray widened to RGB or not changes the type of every stage's buffer.
    if (!same_source(state->kept_source, source) || !same_fields(k, s, curve_fields) ||
        widens_gray(k) != widens_gray(s))
        return 0;
    // The number returned is both the count of results kept and the index of the first stage to
    // run. A changed saturation gives 1: the curve's buffer stays and the work starts at the
    // colour stage.
    if (!same_fields(k, s, color_fields))
        return 1;
    if (!same_fields(k, s, selective_fields))
        return 2;
    // With 4 no stage runs at all, and only the amount blend is done again.
    return same_fields(k, s, adjust_sharpen_fields) ? 4 : 3;
}

const pixel_buffer *stage_result(const transformation_run *run, const adjust_state *state, int stage)
{
    // With from = {0, 0, 0, 3}, asking for stage 2 gives the buffer of stage 0, because colour and
    // selective colour passed it on. Stage -1 and a chain that ends at -1 give the working input.
    const int k = stage < 0 ? -1 : state->from[stage];
    return k < 0 ? run->working_input : &state->stages[k];
}

// Frees the buffers from first on and makes those stages pass-throughs. With from[1] = 1 and first
// = 2, both from[2] and from[3] become 1, so stage_result still finds the last good buffer.
void release_stages(adjust_state *state, int first)
{
    for (int k = first; k < adjust_stage_count; k++)
    {
        free_pixel_buffer(&state->stages[k]);
        state->from[k] = int8_t(k == 0 ? -1 : state->from[k - 1]);
    }
}

// One stage from the previous one's result into its kept buffer, or a pass-through.
uint8_t run_adjust_stage(transformation_run *run, adjust_state *state, int stage, bool acts, uint32_t type,
                         const adjust_settings *s, const tone_stage_job *job)
{
    const pixel_buffer *last = stage_result(run, state, stage - 1);
    pixel_buffer *out = &state->stages[stage];
    // Set to the pass-through first and to the stage's own index only after success, so an early
    // return leaves a chain that never points at an empty or half-written buffer.
    state->from[stage] = int8_t(stage == 0 ? -1 : state->from[stage - 1]);
    // A gray level that must become RGB passes the colour stage even when it does not act.
    if (!acts && !(stage == 1 && last->type != type))
    {
        free_pixel_buffer(out);
        return 0;
    }
    // The source is the input or an earlier stage's buffer, never this one, so it can be freed
    // before the new result is made.
    free_pixel_buffer(out);
    uint8_t result = 0;
    switch (stage)
    {
    case 0:
    case 1:
        // Both row passes write every sample: old blocks serve, with no fresh pages to fault in.
        if (alloc_output_like_of_type(run->working_input, out, type))
            return 1;
        // The const_cast is needed only because the strip callbacks take their data as a plain
        // void pointer.
        result = run_strips(stage == 0 ? tone_curve_rows : tone_color_rows, stage == 0 ? u"Curve" : u"Color", last, out,
                            const_cast<tone_stage_job *>(job), 1);
        break;
    case 2: result = apply_selective_color(last, out, &s->color_correct, run->final != 0) ? 1 : 0; break;
    default:
        // A value other than 0 leads to the blur, but find_active_adjust_stages lets only 0 and 1
        // reach this point. The non-zero codes of either call are reduced to 1.
        result = (s->sharpen_blur == 0 ? sharpen_single_pass(last, out, s->blur_radius, s->blur_threshold, s->sharpness,
                                                             s->sharpen_thresholdb, s->sharpen_thresholdw,
                                                             s->maxovershoot, s->maxundershoot, s->sharpen_method)
                                       : gaussian_blur_image(last, out, s->blur, 0))
                     ? 1
                     : 0;
    }
    // A half-made result is dropped at once; from still names the predecessor here.
    if (result)
    {
        free_pixel_buffer(out);
        return result;
    }
    state->from[stage] = int8_t(stage);
    return 0;
}

// Curve and colour in one pass that also keeps the curve's result for a later colour change.
uint8_t run_fused_tone_stages(transformation_run *run, adjust_state *state, uint32_t type, const tone_stage_job *job)
{
    pixel_buffer *curve = &state->stages[0], *color = &state->stages[1];
    // Both stages count as passing the input on until the whole pass has succeeded. After a
    // failure the buffers may still be allocated, and process_adjust frees them by releasing from
    // stage 0.
    state->from[0] = state->from[1] = -1;
    free_pixel_buffer(curve);
    free_pixel_buffer(color);
    if (alloc_output_like_of_type(run->working_input, curve, type) ||
        alloc_output_like_of_type(run->working_input, color, type))
        return 1;
    // The second member receives the rows as they are after the curve alone;
    // run_tone_stages_into_output passes null there because it keeps nothing.
    tone_fused_job fused = {job, curve};
    if (uint8_t stop = run_strips(tone_curve_color_rows, u"Curve and Color", run->working_input, color, &fused, 1))
        return stop;
    state->from[0] = 0;
    state->from[1] = 1;
    return 0;
}

// The tone stages' rows with the amount blended into each few as soon as they are made, while
// they are still in the cache.
struct blended_tone_job
{
    strip_callback stages;
    void *data;
    amount_blend_job *blend;
};

// Works through the strip in bands of 16 rows, running the stages and then the blend on each band.
// Either call can stop the strip with a non-zero code, which is passed on.
uint8_t blended_tone_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const auto *job = static_cast<const blended_tone_job *>(data);
    // The stages' rows carry the progress; the blend's count nothing.
    progress_state quiet{};
    quiet.suppressed = 1;
    constexpr int32_t rows = 16;
    for (int32_t y = first; y <= last; y += rows)
    {
        // last is included in the strip, so rows 0 to 39 become the bands 0..15, 16..31 and
        // 32..39.
        const int32_t end = std::min(last, y + rows - 1);
        if (uint8_t stop = job->stages(progress, input, output, y, end, job->data))
            return stop;
        if (uint8_t stop = blend_amount_rows(&quiet, y, end, job->blend))
            return stop;
    }
    return 0;
}

// A final pass with only the tone stages acting keeps nothing for later passes: one pass
// writes the output itself, the amount blended into its rows there.
uint8_t run_tone_stages_into_output(transformation_run *run, const bool *acts, uint32_t type,
                                    const tone_stage_job *job)
{
    const pixel_buffer *in = run->working_input;
    // The memory comes without cleared contents, which is enough because the pass writes each row
    // of the output.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    const auto *s = static_cast<const adjust_settings *>(run->settings);
    amount_blend_job blend{};
    bool blends = false;
    // Has to follow the allocation, since the blend is set up with the output buffer. It reports
    // through blends whether there is anything to mix.
    if (start_amount_rows(in, run->output, &s->amount, &blend, &blends))
        return 1;
    // Gray that must become RGB passes the colour stage even when it does not act.
    const bool color = acts[1] || (!acts[0] && in->type != type);
    // The fused job carries the tone job and no curve buffer, so the intermediate result is not
    // stored.
    tone_fused_job fused = {job, nullptr};
    blended_tone_job blended{tone_curve_color_rows, &fused, &blend};
    // With only one stage acting, its own row function is used. The data pointer has to change
    // with it, because the fused function expects a tone_fused_job and the single ones expect the
    // tone job itself.
    if (!(acts[0] && color))
        blended = {acts[0] ? tone_curve_rows : tone_color_rows, const_cast<tone_stage_job *>(job), &blend};
    const char16_t *title = acts[0] && color ? u"Curve and Color" : acts[0] ? u"Curve" : u"Color";
    // When nothing is to be blended, the stage function runs directly, without the detour through
    // bands of 16 rows.
    return blends ? run_strips(blended_tone_rows, title, in, run->output, &blended, 1)
                  : run_strips(blended.stages, title, in, run->output, blended.data, 1);
}

// The four stages in their order, each skipped when it would change nothing (its result is
// then the previous one), and the amount blend at the end.  Stages whose settings and input
// are those of the kept results are not run again.
uint8_t process_adjust(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    // Only 8-bit and 16-bit gray and RGB are processed; without an input, or with another type,
    // the run fails before the state is touched.
    if (!in || (in->type != pixel_type_gray8 && in->type != pixel_type_rgb24 && in->type != pixel_type_gray16 &&
                in->type != pixel_type_rgb48))
        return 1;
    const auto *s = static_cast<const adjust_settings *>(run->settings);
    auto *state = static_cast<adjust_state *>(run->state);
    // Allocated once and reused by later passes, and freed by free_adjust_state.
    if (!state->tables && !(state->tables = static_cast<tone_stage_tables *>(std::malloc(sizeof(tone_stage_tables)))))
        return 1;
    const tone_stage_tables *t = state->tables;
    const bool color = adjust_is_color_type(in->type);
    const tone_stage_settings view = adjust_tone_view(s);
    // Filled on each pass from the current settings, and before the activity tests that read the
    // tables.
    build_tone_stage_tables(&view, color, state->tables);
    const adjust_stages active = find_active_adjust_stages(s, &view, color, t);
    // With no stage acting the output is a plain copy in the input's own type. The amount can be
    // left out, as mixing the input with itself would change nothing.
    if (!active.curve && !active.color && !active.scc && !active.sharpen)
    {
        release_stages(state, 0);
        state->kept_stages = 0;
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    }
    // The type holds for all stage buffers and the output: gray of 8 bits widens to rgb24 and gray
    // of 16 bits to rgb48, while colour keeps its type.
    uint32_t type = in->type;
    if (!color && widens_gray(s))
        type = in->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
    const tone_stage_job job = {t, s->color_space, s->saturation_color_space, s->saturation, active.color, !color};
    const adjust_source source = source_of(run);
    // Says what the settings would allow to be kept. It has to be asked before kept and
    // kept_source are overwritten below, since it compares against them.
    int first = reusable_stages(state, source, s);
    // Only stages that were really finished count. If just the sharpening changed, the settings
    // allow 3, but after a pass that was stopped in the colour stage kept_stages is 1, and the
    // work starts at stage 1.
    if (first > state->kept_stages)
        first = state->kept_stages;
    // Indexed by stage number, so the order has to match the cases in run_adjust_stage.
    const bool acts[adjust_stage_count] = {active.curve, active.color, active.scc, active.sharpen};
    // The final output does not come back for a change of one stage, so nothing is kept, and the
    // memory of earlier previews is released before the large output is allocated.
    if (run->final && !active.scc && !active.sharpen)
    {
        release_stages(state, 0);
        state->kept_stages = 0;
        return run_tone_stages_into_output(run, acts, type, &job);
    }
    // What a failed or cancelled pass leaves is never taken for a kept result.
    state->kept_stages = uint8_t(first);
    // Copied byte for byte, to suit the bytewise comparison in same_fields.
    std::memcpy(static_cast<void *>(&state->kept), s, sizeof *s);
    state->kept_source = source;
    for (int stage = first; stage < adjust_stage_count; stage++)
    {
        // Fusing is possible only when the work starts at the curve. After a change in colour
        // alone the loop begins at stage 1 and reads the curve's kept buffer.
        const bool fuse = stage == 0 && acts[0] && acts[1];
        if (uint8_t stop = fuse ? run_fused_tone_stages(run, state, type, &job)
                                : run_adjust_stage(run, state, stage, acts[stage], type, s, &job))
        {
            // Releases from the failing stage on; the results before it stay and are still counted
            // in kept_stages, so the next pass can build on them.
            release_stages(state, stage);
            return stop;
        }
        // A fused pass has done two stages: stage goes from 0 to 1, kept_stages becomes 2, and the
        // loop goes on with stage 2.
        stage += fuse ? 1 : 0;
        state->kept_stages = uint8_t(stage + 1);
    }
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    // The stage buffers hold the result at full strength, and the amount is applied only while
    // writing the output. That is why a change of the amount needs no stage to run again.
    return apply_amount_to_output(in, stage_result(run, state, adjust_stage_count - 1), run->output, &s->amount) ? 1
                                                                                                                 : 0;
}

// Empties the state without freeing the state block itself. The null pointer and the zero count
// let a later pass start afresh on the same state.
void free_adjust_state(transformation_run *run)
{
    auto *state = static_cast<adjust_state *>(run->state);
    std::free(state->tables);
    state->tables = nullptr;
    release_stages(state, 0);
    state->kept_stages = 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps adjust_steps = {
    .command = u"adjust",
    .title = u"Adjust",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(adjust_settings),
    .state_size = sizeof(adjust_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<adjust_keys>,
    .parse_keys = parse_schema_keys<adjust_keys>,
    .process = process_adjust,
    .free_state = free_adjust_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int adjust_histogram_bar_id = 101;
constexpr int enable_bar_id = 102;
constexpr int adjust_curve_id = 110;
constexpr int space_list_id = 111;
constexpr int hsv_channel_id = 112;
constexpr int hsl_channel_id = 113;
constexpr int rgb_channel_id = 114;
constexpr int adjust_hs_select_id = 120;
constexpr int adjust_cast_list_id = 121;
constexpr int adjust_saturation_space_id = 122;
constexpr int adjust_saturation_label_id = 123;
constexpr int adjust_saturation_slider_id = 124;
constexpr int adjust_colorline_id = 125;
constexpr int selective_pane_id = 126;
constexpr int operation_list_id = 130;
constexpr int adjust_blur_label_id = 131;
constexpr int adjust_blur_slider_id = 132;
constexpr int adjust_factor_label_id = 133;
constexpr int adjust_factor_slider_id = 134;
constexpr int adjust_radius_label_id = 135;
constexpr int adjust_radius_slider_id = 136;
constexpr int adjust_threshold_label_id = 137;
constexpr int adjust_threshold_slider_id = 138;
constexpr int adjust_halo_label_id = 139;
constexpr int adjust_halo_slider_id = 140;
constexpr int adjust_sharpen_threshold_label_id = 141;
constexpr int adjust_sharpen_threshold_slider_id = 142;

constexpr int menu_bilateral = 143;
constexpr int menu_guided = 144;
constexpr int adjust_tab_strip_id = 150;
constexpr int menu_reset_curve = 200;
constexpr int menu_reset_color = 201;
constexpr int menu_reset_selective = 202;
constexpr int menu_reset_sharpen = 203;

adjust_settings *adjust_settings_of(transformation_window *w)
{
    return static_cast<adjust_settings *>(w->run.settings);
}

bool adjust_has_color_input(const transformation_window *w)
{
    return w->run.working_input && adjust_is_color_type(w->run.working_input->type);
}

// Gives null for a control that has not been made yet, which adjust_window_message relies on.
HWND item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// Clamped because the setting can hold any number that was parsed.
int open_tab(const transformation_window *w)
{
    return clamp_int(static_cast<const adjust_settings *>(w->run.settings)->current_mode, 0, 3);
}

// The controls this window shares with Raw Develop.
constexpr tone_look_ids adjust_look_ids = {
    space_list_id, hsv_channel_id, hsl_channel_id, rgb_channel_id, adjust_hs_select_id, adjust_colorline_id,
    adjust_cast_list_id, adjust_saturation_space_id, adjust_saturation_slider_id, adjust_saturation_label_id,
    operation_list_id, adjust_blur_slider_id, adjust_blur_label_id, adjust_halo_slider_id, adjust_halo_label_id,
    adjust_radius_slider_id, adjust_radius_label_id, adjust_threshold_slider_id, adjust_threshold_label_id,
    adjust_factor_slider_id, adjust_factor_label_id, adjust_sharpen_threshold_slider_id,
    adjust_sharpen_threshold_label_id, 0, 1, 3, adjust_has_color_input}; // curve, colour and sharpen tabs

constexpr auto &adjust_row_keys = tone_look_rows<adjust_settings, adjust_look_ids>;

// The curve the control edits: the gray curve, or the colour curve of the channel (All edits
// the first and copies it to the others).
curve_record *adjust_shown_curve(transformation_window *w)
{
    adjust_settings *s = adjust_settings_of(w);
    if (!adjust_has_color_input(w))
        return &s->curve;
    // Channel 3, and 0 as well, end at the first curve; the copy to the others is made when
    // curve_changed_message arrives.
    return s->channel == 1 ? &s->curve2 : s->channel == 2 ? &s->curve3 : &s->curve1;
}

// Counts the input again for the space and channel on show and hands the curve control the
// matching bins. Does nothing without a state or input pixels.
void adjust_show_curve_histograms(transformation_window *w)
{
    adjust_settings *s = adjust_settings_of(w);
    auto *own = static_cast<adjust_state *>(w->run.state);
    HWND curve = item(w, adjust_curve_id);
    const pixel_buffer *in = w->run.working_input;
    if (!own || !in || !has_pixels(in))
        return;
    constexpr int samples = 1000000;
    // The bins are cleared first, so that a gray input after a colour one leaves no old counts
    // behind.
    for (histogram_bins &b : own->bins)
        b = {};
    if (!adjust_has_color_input(w))
    {
        compute_gray_histogram(in, &own->bins[0], samples, false);
        set_curve_control_histograms(curve, &own->bins[0], nullptr, nullptr, nullptr);
        set_curve_control_kind(curve, 1);
        return;
    }
    // Rows are colour spaces and columns are channels: lightness in HSL is kinds[1][2] = 2.
    static const int kinds[3][3] = {{6, 3, 1}, {7, 4, 2}, {8, 9, 10}};
    const int space = clamp_int(s->color_space, 0, 2);
    if (space == 0)
        compute_hsv_histograms(in, &own->bins[0], &own->bins[1], &own->bins[2], samples, false);
    else if (space == 1)
        compute_hsl_histograms(in, &own->bins[0], &own->bins[1], &own->bins[2], samples, false);
    else
        compute_rgb_histograms(in, &own->bins[0], &own->bins[1], &own->bins[2], samples, false);
    // Only All in RGB shows three histograms together; the other choices hand over a single one.
    if (space == 2 && s->channel == 3)
    {
        set_curve_control_histograms(curve, &own->bins[0], &own->bins[1], &own->bins[2], nullptr);
        set_curve_control_kind(curve, 5);
        return;
    }
    // A channel of 3 left over in HSV or HSL is read as 2, which keeps it inside the three bins
    // and the table's three columns.
    const int channel = clamp_int(s->channel, 0, 2);
    set_curve_control_histograms(curve, &own->bins[channel], nullptr, nullptr, nullptr);
    set_curve_control_kind(curve, kinds[space][channel]);
}

// Only the controls of the open tab are shown.
void select_adjust_tab(transformation_window *w)
{
    const bool color = adjust_has_color_input(w);
    const int tab = open_tab(w);
    auto show = [w](int id, bool on) { ShowWindow(item(w, id), on ? SW_SHOW : SW_HIDE); };
    // The rows that belong to setting keys follow their own visibility rules; the controls below
    // are not key rows and have to be shown or hidden by hand.
    show_schema_controls<adjust_row_keys>(w);
    show(adjust_curve_id, tab == 0);
    show(adjust_hs_select_id, tab == 1 && color);
    show(adjust_colorline_id, tab == 1 && !color);
    show(selective_pane_id, tab == 2);
    // These controls belong to the sharpening choice, so they are hidden on the Sharpen tab too
    // while blur is chosen.
    for (int id : {adjust_halo_label_id, adjust_halo_slider_id, adjust_sharpen_threshold_label_id,
                   adjust_sharpen_threshold_slider_id})
        show(id, tone_on_sharpen_page_sharpening<adjust_settings, adjust_look_ids>(w));
    // The control that comes into view is told that it is active. Selective Color gets no such
    // message, and Sharpen clears the overlay.
    if (tab == 0)
        SendMessageW(item(w, adjust_curve_id), activate_control_message, 0, 0);
    else if (tab == 1)
        SendMessageW(item(w, color ? adjust_hs_select_id : adjust_colorline_id), activate_control_message, 0, 0);
    else if (tab == 3)
        clear_overlay();
    // The strip draws the open tab differently, so it has to be repainted whenever the tab
    // changes.
    InvalidateRect(item(w, adjust_tab_strip_id), nullptr, TRUE);
}

// Brings all controls in line with the settings after a reset, a new input or a change of colour
// space. The tab is selected last, so that visibility is decided once the other controls are up to
// date.
void refresh_adjust_controls(transformation_window *w)
{
    const adjust_settings *s = adjust_settings_of(w);
    // The buttons stand in the order of the stages, and the enable bar's click handler reads them
    // back by the same indices.
    for (int i = 0; i < 4; i++)
        set_image_bar_button_down(item(w, enable_bar_id), i,
                                  (i == 0   ? s->enable_curve
                                   : i == 1 ? s->enable_color
                                   : i == 2 ? s->enable_scc
                                            : s->enable_sharpen) != 0);
    set_image_bar_button_down(item(w, adjust_histogram_bar_id), 0, s->mask_histogram == 1);
    set_curve_in_control(item(w, adjust_curve_id), adjust_shown_curve(w));
    adjust_show_curve_histograms(w);
    refresh_tone_own_controls(w->window, adjust_look_ids, s);
    set_selective_color_pane(item(w, selective_pane_id), &s->color_correct);
    show_tone_pair_labels(w->window, adjust_look_ids, s);
    select_adjust_tab(w);
}

const char16_t *const adjust_tab_labels[4] = {u"Curve", u"Color", u"Selective Color", u"Sharpen"};

// The tabs' edges across a strip of the width: each tab as wide as its label with room around
// it, what is left shared out evenly.  Returns the width the four labels need.
int get_adjust_tab_edges(const transformation_window *w, HWND window, int width, int edges[5])
{
    int need[4], total = 0;
    for (int i = 0; i < 4; i++)
    {
        // Without the window there is no font to measure with, so the strip is simply quartered.
        need[i] = w ? get_text_width(adjust_tab_labels[i], window, &w->font) + 4 * w->font.spacing : width / 4;
        total += need[i];
    }
    // In a strip narrower than the labels the spare width is 0 and the last edges lie beyond the
    // strip.
    const int extra = std::max(0, width - total);
    edges[0] = 0;
    // Sharing by differences of running quotients loses no pixel to rounding: a spare width of 10
    // gives the tabs 2, 3, 2 and 3 more.
    for (int i = 0; i < 4; i++)
        edges[i + 1] = edges[i] + need[i] + extra * (i + 1) / 4 - extra * i / 4;
    return total;
}

// The strip of four tabs along the bottom; a click picks one.
LRESULT adjust_tabs_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The owner is looked up anew for each message, and w can be null, so the code below has a
    // default for that case.
    HWND parent = GetParent(window);
    transformation_window *w = parent ? get_transformation_window(parent) : nullptr;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        const int current = w ? clamp_int(adjust_settings_of(w)->current_mode, 0, 3) : 0;
        const int inset = w ? w->font.spacing : 2;
        if (w)
            SelectObject(dc, w->font.font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0);
        int edges[5];
        get_adjust_tab_edges(w, window, width, edges);
        for (int i = 0; i < 4; i++)
        {
            // The open tab stays open towards the area above.
            draw_hanging_tab(dc, edges[i], edges[i + 1] - 1, 0, height - 1, inset, i == current, adjust_tab_labels[i]);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    {
        RECT r;
        GetClientRect(window, &r);
        int edges[5];
        get_adjust_tab_edges(w, window, r.right - r.left, edges);
        int tab = 0;
        // With edges 0, 60, 120, 220 and 300, a click at 130 passes 60 and 120 and ends at tab 2.
        // Stopping at 3 gives clicks beyond the last edge to the last tab.
        while (tab < 3 && GET_X_LPARAM(lparam) >= edges[tab + 1])
            tab++;
        // The tab travels in the high word, where adjust_command reads it. The strip changes no
        // setting itself and is repainted by select_adjust_tab.
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(adjust_tab_strip_id, tab), (LPARAM)window);
        return 0;
    }
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND add_row(transformation_window *w, int x, int *y, int *width, int id)
{
    return add_tone_row<adjust_settings, adjust_look_ids>(w, x, y, width, id);
}

// Makes the controls of all four tabs on top of one another in the same area and then hides those
// that are not on the open tab. bottom collects the lowest edge of the tabs, so the strip lies
// below the tallest one. Returns the height used and sets the width.
int create_adjust_controls(transformation_window *w, int x, int y, int *width)
{
    adjust_settings *s = adjust_settings_of(w);
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    *width = 0;
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    create_image_bar(x, y, image_bar_toggle, button, 1, 1, histogram_bitmap, histogram_tip, w->window,
                     adjust_histogram_bar_id);
    const char16_t *const enable_bitmaps[] = {u"Spline.bmp", u"Color.bmp", u"Selective Color.bmp", u"Sharpen.bmp"};
    const char16_t *const enable_tips[] = {u"Enable/Disable Curve Settings", u"Enable/Disable Color Balance Settings",
                                           u"Enable/Disable Selective Color Correction Settings",
                                           u"Enable/Disable Sharpness Settings"};
    create_image_bar(x + button + spacing, y, image_bar_toggle, button, 4, 1, enable_bitmaps, enable_tips, w->window,
                     enable_bar_id);
    y += button + 2 * spacing;
    // Each tab's rows start again from here.
    const int area = y;
    // Curve tab.
    int row = area;
    const int lists = add_tone_curve_lists<adjust_settings, adjust_look_ids>(w, x, &row);
    const int panel = get_ui_panel_width(&w->font);
    *width = std::max(panel, lists);
    create_curve_control(x, row, *width, panel, w->window, adjust_curve_id, 1, nullptr, nullptr, nullptr, nullptr, true,
                         nullptr, nullptr);
    int bottom = row + panel + spacing;
    // Color tab.
    row = area;
    RECT r{};
    HWND hs = create_hs_select(x, row, u"", w->window, adjust_hs_select_id, s->color_balance[0], s->color_balance[1],
                               s->color_balance[2]);
    GetWindowRect(hs, &r);
    row += (r.bottom - r.top) + spacing;
    // The cast list and the saturation space list share one row, so each gets its own copy of the
    // row position; the saturation slider then continues below the cast list.
    int cast_width = 0, cast_row = row;
    HWND cast = add_row(w, x, &cast_row, &cast_width, adjust_cast_list_id);
    GetWindowRect(cast, &r);
    int space_row = row, space_width = 0;
    add_row(w, x + (r.right - r.left) + spacing, &space_row, &space_width, adjust_saturation_space_id);
    row = cast_row;
    int slider_width = *width;
    add_row(w, x, &row, &slider_width, adjust_saturation_slider_id);
    if (row > bottom)
        bottom = row;
    // Takes the same place as the hue and saturation control. The two never show together, since
    // one is for gray inputs and the other for colour.
    create_colorline_control_ex(x, area, *width, w->window, adjust_colorline_id, 0, true, nullptr, nullptr);
    // Selective Color tab.
    HWND pane = create_selective_color_pane(x, area, u"Selective Color Correction", w->window, selective_pane_id,
                                            &adjust_settings_of(w)->color_correct);
    RECT pane_rect{};
    GetWindowRect(pane, &pane_rect);
    if (area + int(pane_rect.bottom - pane_rect.top) > bottom)
        bottom = area + int(pane_rect.bottom - pane_rect.top);
    // Sharpen tab.
    row = area;
    int sharpen_width = *width;
    add_row(w, x, &row, &sharpen_width, operation_list_id);
    // The blur slider and the sharpening rows are alternatives, so the position is put back after
    // the slider and both groups start at the same height.
    const int operation = row;
    add_row(w, x, &row, &sharpen_width, adjust_blur_slider_id);
    row = operation;
    const char16_t *const halo_texts[] = {u"Halo Limit: 100.0% .. 100.0%", nullptr};
    add_label_row(w, x, &row, &sharpen_width, u"Halo Limit: 0.0% .. 0.0%", halo_texts, adjust_halo_label_id);
    HWND halo = add_slider_row(w, x, &row, &sharpen_width, 0, adjust_halo_slider_id);
    set_slider_values(halo, 0, 0);
    for (int id : {adjust_radius_slider_id, adjust_threshold_slider_id, adjust_factor_slider_id})
        add_row(w, x, &row, &sharpen_width, id);
    const char16_t *const sharpen_texts[] = {u"Sharpen Threshold: 100.00% .. 100.00%", nullptr};
    add_label_row(w, x, &row, &sharpen_width, u"Sharpen Threshold: 0.00% .. 0.00%", sharpen_texts,
                  adjust_sharpen_threshold_label_id);
    create_threshold_slider(x, row, sharpen_width, w->window, adjust_sharpen_threshold_slider_id);
    row += w->font.line_height + spacing;
    if (row > bottom)
        bottom = row;
    if (sharpen_width > *width)
        *width = sharpen_width;
    // The tab strip along the bottom.
    WNDCLASSW tabs{};
    tabs.lpfnWndProc = adjust_tabs_proc;
    tabs.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    tabs.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    tabs.lpszClassName = u"adjust tabs";
    RegisterClassW(&tabs); // a second registration fails harmlessly
    // A width of 0 leaves nothing to share out, so the call serves only to learn the least width
    // of the strip.
    int edges[5];
    *width = std::max(*width, get_adjust_tab_edges(w, w->window, 0, edges));
    CreateWindowExW(0, u"adjust tabs", u"", WS_CHILD | WS_VISIBLE, x, bottom, *width, w->font.line_height + spacing,
                    w->window, (HMENU)(intptr_t)adjust_tab_strip_id, nullptr, nullptr);
    bottom += w->font.line_height + 2 * spacing;
    // Needs all controls to exist, as it fills each of them before it hides those of the closed
    // tabs.
    refresh_adjust_controls(w);
    // Leaves out the spacing below the strip. With line height 16 and spacing 4 the strip is 20
    // high and bottom moves on by 24, so taking off 4 ends at the strip's lower edge.
    return bottom - top - spacing;
}

void extend_adjust_menu(transformation_window *w, HMENU menu)
{
    const adjust_settings *s = adjust_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_reset_curve, u"Reset Curve");
    AppendMenuW(menu, MF_STRING, menu_reset_color, u"Reset Color");
    AppendMenuW(menu, MF_STRING, menu_reset_selective, u"Reset Selective Color");
    AppendMenuW(menu, MF_STRING, menu_reset_sharpen, u"Reset Sharpen");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The check marks are set from the setting when the entries are added; a method other than 0
    // or 1 leaves both unchecked.
    AppendMenuW(menu, MF_STRING | (s->sharpen_method == 0 ? MF_CHECKED : 0), menu_bilateral, u"Bilateral Filter");
    AppendMenuW(menu, MF_STRING | (s->sharpen_method == 1 ? MF_CHECKED : 0), menu_guided, u"Guided Filter");
}

// The resets leave the switch and refresh all controls; the other commands return directly because
// they need less. False means that nothing changed or that the command is not one of these.
bool adjust_command(transformation_window *w, WPARAM wparam)
{
    adjust_settings *s = adjust_settings_of(w);
    switch (LOWORD(wparam))
    {
    case adjust_tab_strip_id:
        // A click on the tab that is already open is ignored.
        if (s->current_mode == HIWORD(wparam))
            return false;
        s->current_mode = HIWORD(wparam);
        select_adjust_tab(w);
        return true;
    case menu_reset_curve: reset_adjust_curves(s); break;
    case menu_reset_color: reset_adjust_color(s); break;
    case menu_reset_selective: init_selective_color_settings(&s->color_correct); break;
    case menu_reset_sharpen: reset_adjust_sharpen(s); break;
    // No control in the window shows the method, so there is nothing to refresh.
    case menu_bilateral: s->sharpen_method = 0; return true;
    case menu_guided: s->sharpen_method = 1; return true;
    default: return false;
    }
    refresh_adjust_controls(w);
    return true;
}

// The two-value sliders; the others are key rows.
bool adjust_slider(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The halo and threshold sliders hold two values each and are tried first; a message that is
    // not theirs goes on to the key rows.
    if (!take_tone_pair_slider(w->window, adjust_look_ids, adjust_settings_of(w), wparam, lparam))
        return take_schema_message<adjust_row_keys>(w, message, wparam, lparam);
    // The settings and labels follow while a two-value slider moves, but a change is reported only
    // on release.
    return message == slider_released_message;
}

// Carries each control's new value into the settings. True tells the caller that the settings
// changed in a way that calls for new processing, while a change that concerns only the window's
// own display returns false.
bool adjust_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    adjust_settings *s = adjust_settings_of(w);
    switch (message)
    {
    // The new input may be gray where the old one was colour, which decides which curve, lists and
    // controls are used.
    case input_replaced_message: refresh_adjust_controls(w); return false;
    case WM_COMMAND: return adjust_command(w, wparam);
    case popup_list_changed_message:
        switch (int(wparam))
        {
        case space_list_id:
            if (s->color_space == int32_t(lparam))
                return false;
            // The curves are adapted to the new space before the refresh, which loads the shown
            // curve and counts the histograms anew.
            change_tone_curve_space(s, int32_t(lparam));
            refresh_adjust_controls(w);
            return true;
        case hsv_channel_id:
        case hsl_channel_id:
        case rgb_channel_id:
            // Only the curve shown changes, not the output.
            if (!take_schema_message<adjust_row_keys>(w, message, wparam, lparam))
                return false;
            set_curve_in_control(item(w, adjust_curve_id), adjust_shown_curve(w));
            adjust_show_curve_histograms(w);
            return false;
        default:
            if (!take_schema_message<adjust_row_keys>(w, message, wparam, lparam))
                return false;
            // Changing between sharpen and blur swaps the rows on the open tab.
            if (int(wparam) == operation_list_id)
                select_adjust_tab(w);
            return true;
        }
    case curve_changed_message:
    {
        if (int(wparam) != adjust_curve_id)
            return false;
        get_curve_from_control(item(w, adjust_curve_id), adjust_shown_curve(w));
        // All edits the first curve only, so the other two are brought in line here; without the
        // copy, green and blue would keep their old curves.
        if (adjust_has_color_input(w) && s->color_space == 2 && s->channel == 3)
            s->curve2 = s->curve3 = s->curve1;
        return true;
    }
    case hs_select_changed_message:
        if (int(wparam) != adjust_hs_select_id)
            return false;
        // The colour is packed with red in the low byte: 0x0080FF gives 255, 128 and 0.
        s->color_balance[0] = int32_t(lparam & 255);
        s->color_balance[1] = int32_t((lparam >> 8) & 255);
        s->color_balance[2] = int32_t((lparam >> 16) & 255);
        return true;
    case colorline_changed_message:
        if (int(wparam) != adjust_colorline_id)
            return false;
        get_colorline_from_control(item(w, adjust_colorline_id), &s->color_line);
        return true;
    case selective_color_changed_message:
        if (int(wparam) != selective_pane_id)
            return false;
        get_selective_color_pane(item(w, selective_pane_id), &s->color_correct);
        // A message with a non-zero lparam counts as a change only while showaffected is on; the
        // settings are taken over in either case.
        return lparam == 0 || s->color_correct.showaffected;
    case slider_moved_message:
    case slider_released_message: return adjust_slider(w, message, wparam, lparam);
    case image_bar_click_message:
        if (lparam < 0)
            return false;
        if (int(wparam) == adjust_histogram_bar_id)
        {
            // Only what the curve control shows changes, not the output.
            s->mask_histogram = is_image_bar_button_down(item(w, adjust_histogram_bar_id), 0) ? 1 : 0;
            adjust_show_curve_histograms(w);
            return false;
        }
        if (int(wparam) != enable_bar_id)
            return false;
        // All four switches are read again, whichever button was clicked, so the settings cannot
        // drift from the bar.
        s->enable_curve = is_image_bar_button_down(item(w, enable_bar_id), 0) ? 1 : 0;
        s->enable_color = is_image_bar_button_down(item(w, enable_bar_id), 1) ? 1 : 0;
        s->enable_scc = is_image_bar_button_down(item(w, enable_bar_id), 2) ? 1 : 0;
        s->enable_sharpen = is_image_bar_button_down(item(w, enable_bar_id), 3) ? 1 : 0;
        return true;
    default: return false;
    }
}

// Every row takes the client width; the curve, the hs select and the selective colour pane take
// the height left above the tab strip, which keeps to the bottom with the Color tab's lists, label
// and slider over it.
constexpr int32_t adjust_wide_controls[] = {hsv_channel_id,
                                            hsl_channel_id,
                                            rgb_channel_id,
                                            adjust_saturation_space_id,
                                            adjust_saturation_label_id,
                                            adjust_saturation_slider_id,
                                            adjust_colorline_id,
                                            operation_list_id,
                                            adjust_blur_label_id,
                                            adjust_blur_slider_id,
                                            adjust_factor_label_id,
                                            adjust_factor_slider_id,
                                            adjust_radius_label_id,
                                            adjust_radius_slider_id,
                                            adjust_threshold_label_id,
                                            adjust_threshold_slider_id,
                                            adjust_halo_label_id,
                                            adjust_halo_slider_id,
                                            adjust_sharpen_threshold_label_id,
                                            adjust_sharpen_threshold_slider_id,
                                            0};

RECT adjust_rect_of(transformation_window *w, int id)
{
    RECT r{};
    GetWindowRect(item(w, id), &r);
    // A null source window stands for the screen, and the rectangle is converted as its two corner
    // points.
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

void move_adjust_control(transformation_window *w, int id, int dy)
{
    const RECT r = adjust_rect_of(w, id);
    SetWindowPos(item(w, id), nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fits the controls to a new client size, working from the bottom up: first the tab strip, then
// the Color tab's lower rows, then the tall controls that fill what is left.
void lay_out_adjust(transformation_window *w, int width, int height)
{
    const int sp = w->font.spacing;
    const RECT strip = adjust_rect_of(w, adjust_tab_strip_id);
    // With a height of 600, spacing 4 and a strip 20 high, the strip starts at 576 and the tab
    // area ends at 572.
    const int strip_top = height - sp - int(strip.bottom - strip.top);
    SetWindowPos(item(w, adjust_tab_strip_id), nullptr, strip.left, strip_top, std::max(1, width - sp - int(strip.left)),
                 strip.bottom - strip.top, SWP_NOZORDER | SWP_NOACTIVATE);
    const int area_bottom = strip_top - sp;
    // The Color tab's rows under the hs select keep to the bottom of the tab area.
    const int rows_dy = area_bottom - int(adjust_rect_of(w, adjust_saturation_slider_id).bottom);
    // All four move by the same distance, measured from where the slider is now. If its lower edge
    // is at 500 and the area ends at 572 they move down by 72, and a second call with the same
    // size moves them by 0.
    for (int id : {adjust_cast_list_id, adjust_saturation_space_id, adjust_saturation_label_id,
                   adjust_saturation_slider_id})
        move_adjust_control(w, id, rows_dy);
    // The control lists end with a 0, which is therefore no valid id here.
    const int32_t curve[] = {adjust_curve_id, selective_pane_id, 0};
    extend_controls(w, curve, width - sp, area_bottom);
    const int32_t hs[] = {adjust_hs_select_id, 0};
    // Has to come after the rows have moved, because the space for this control ends above the new
    // top of the cast list.
    extend_controls(w, hs, width - sp, int(adjust_rect_of(w, adjust_cast_list_id).top) - sp);
    extend_controls(w, adjust_wide_controls, width - sp);
    InvalidateRect(w->window, nullptr, TRUE);
}

bool adjust_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *)
{
    // The first sizes can arrive before the controls are made. The strip is the last one created,
    // so once it exists the others do too.
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED && item(w, adjust_tab_strip_id))
        lay_out_adjust(w, int(LOWORD(lparam)), int(HIWORD(lparam)));
    // The size is only observed here, so the common handling of the message still takes place.
    return false;
}

const transformation_window_steps adjust_window = {
    .steps = &adjust_steps,
    .class_name = u"adjust",
    .help_topic = 610,
    .mask_count = 1,
    // The head keys, the amount, then the stages' keys.
    .write_keys = write_schema_key_range<adjust_keys, std::size(adjust_head_keys)>,
    .write_leading_keys = write_schema_key_range<adjust_keys, 0, std::size(adjust_head_keys)>,
    .display_at = offsetof(adjust_settings, shown),
    .create_controls = create_adjust_controls,
    .refresh_controls = refresh_adjust_controls,
    .extend_settings_menu = extend_adjust_menu,
    .control_message = adjust_control_message,
    .window_message = adjust_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(adjust) = describe<adjust_window>(menu_adjust);
