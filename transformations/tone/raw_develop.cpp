// Raw Develop: finishes a developed raw image (or any 8- or 16-bit image) in five stages, always
// in this order: lens corrections from a lens profile, conversion from the camera's ICC profile,
// the tone curves, colour balance and saturation (or a colour line for gray), and a final
// sharpening or blur.  Every stage works on 16-bit data.  Each stage's result is kept, so that
// a change of a late setting reruns only the stages from that one on.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "controls/colorline.h"
#include "controls/control_messages.h"
#include "controls/colorline_control.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/hs_select.h"
#include "controls/threshold_slider.h"
#include "display/histogram.h"
#include "framework/probe.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/utilities.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/blur_engine.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "raw/camera_profiles.h"
#include "raw/lens_corrections.h"
#include "raw/lens_database.h"
#include "transformations/control_rows.h"
#include "transformations/tone/adjust_services.h"
#include "transformations/tone/tone_look_window.h"
#include "transformations/tone/tone_stages.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct raw_develop_settings
{
    amount_settings amount;        // the framework's head: Raw Develop has no amount control
    int32_t current_mode;          // page: 0 Profiles, 1 Curve, 2 Color, 3 Sharpen
    int32_t camera_profile_enable; // 0 None, 1 Auto, other values keep the path
    char16_t camera_profile[path_buffer_size];
    int32_t lens_profile_enable;
    char16_t lens_profile[path_buffer_size];
    int32_t vignette_enable;
    int32_t distortion_enable;
    int32_t trim;
    int32_t ca_enable; // 0 None, 1 Auto, 2 Manual
    // Scale factors around a neutral 1.0. The sliders work from 0.99 in a span of 0.02, but a
    // settings line may give any finite value.
    double red;
    double blue;
    curve_record curve; // gray inputs
    int32_t color_space;
    int32_t saturation_color_space;
    // Picks the curve being edited: 1 is curve2, 2 is curve3, otherwise curve1. With color_space
    // 2, channel 3 edits curve1 and copies it to the other two. It doesn't alter the processed
    // pixels, so first_changed_raw_stage leaves it out.
    int32_t channel;
    curve_record curve1;
    curve_record curve2;
    curve_record curve3;
    int32_t color_balance[3];
    int32_t complement;
    double saturation;
    colorline_record color_line;
    int32_t sharpen_blur; // 0 sharpen, 1 blur
    int32_t blur;
    double sharpness;
    int32_t blur_radius;
    int32_t blur_threshold;
    double sharpen_thresholdb;
    double sharpen_thresholdw;
    double maxovershoot;
    double maxundershoot;
    int32_t sharpen_method; // 0 bilateral, 1 guided
    line_display shown;     // written after the page
    // The working input whose metadata Auto chooses the profiles from; not a setting.
    const pixel_buffer *input;
};

// ---- settings text ---------------------------------------------------------------------------

void bind_raw_develop_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<raw_develop_settings *>(settings)->input = working_input;
}

// Auto (1) chooses each path from the input's metadata, None (0) empties it, and other values
// keep the path the line gave.
void choose_raw_develop_profiles(raw_develop_settings *s)
{
    // Without a bound input there is no metadata to choose from, so the paths stay as they are.
    if (!s->input)
        return;
    choose_camera_profile(s->input, s->camera_profile_enable, s->camera_profile);
    choose_lens_profile(s->input, s->lens_profile_enable, s->lens_profile);
}

// The whole int32 range is accepted, so code that uses such a value as an index or a list position
// has to clamp it first, as the tab strip does with current_mode.
constexpr setting_key any_int_key(const char16_t *name, size_t offset, int32_t fallback)
{
    return {.name = name, .offset = offset, .min = INT32_MIN, .max = INT32_MAX, .fallback = double(fallback)};
}

// Unreadable or not finite: the factor stays as it was.
constexpr setting_key factor_key(const char16_t *name, size_t offset)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -DBL_MAX, .max = DBL_MAX, .fallback = 1.0,
            .format = u"%8zf", .keep_outside = 1};
}

#define FIELD(name) offsetof(raw_develop_settings, name)

// The page and the display keys lead the line.
constexpr setting_key raw_develop_head_keys[] = {
    any_int_key(u"current_mode", FIELD(current_mode), 0),
    {.name = u"display", .offset = FIELD(shown.display), .min = INT32_MIN, .max = INT32_MAX, .no_default = 1},
    {.name = u"sync_scroll", .offset = FIELD(shown.sync_scroll), .min = INT32_MIN, .max = INT32_MAX, .no_default = 1},
    {.name = u"auto_preview", .offset = FIELD(shown.auto_preview), .min = INT32_MIN, .max = INT32_MAX,
     .no_default = 1},
};

// A profile enable other than None (0) and Auto (1) keeps the path the line gave.
constexpr setting_key raw_develop_profile_keys[] = {
    {.name = u"camera_profile", .kind = key_kind::text, .offset = FIELD(camera_profile), .max = path_buffer_size - 1},
    any_int_key(u"camera_profile_enable", FIELD(camera_profile_enable), 1),
    {.name = u"lens_profile", .kind = key_kind::text, .offset = FIELD(lens_profile), .max = path_buffer_size - 1},
    any_int_key(u"lens_profile_enable", FIELD(lens_profile_enable), 1),
    any_int_key(u"vignette_enable", FIELD(vignette_enable), 1),
    any_int_key(u"distortion_enable", FIELD(distortion_enable), 1),
    any_int_key(u"trim", FIELD(trim), 1),
    any_int_key(u"ca_enable", FIELD(ca_enable), 2),
    factor_key(u"red", FIELD(red)),
    factor_key(u"blue", FIELD(blue)),
};

#undef FIELD

// The shared curve, colour and sharpening keys, with the profiles between them.
constexpr auto raw_develop_keys =
    join_keys(raw_develop_head_keys, tone_look_keys<raw_develop_settings>, raw_develop_profile_keys,
              tone_sharpen_keys<raw_develop_settings>, tone_sharpen_method_key<raw_develop_settings>);

void set_raw_develop_defaults(void *settings)
{
    auto *s = static_cast<raw_develop_settings *>(settings);
    // The defaults come first because they set both profile enables to 1 (Auto), and the choice
    // that follows reads those enables to decide what happens to each path.
    set_schema_defaults<raw_develop_keys>(s);
    choose_raw_develop_profiles(s);
}

// Never refuses a line: a value out of range leaves its field as it was or reads as the default.
bool parse_raw_develop_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<raw_develop_settings *>(settings);
    // The keys are read before the profiles are chosen, so the enables of this line decide. With
    // camera_profile_enable 1 and an input bound, the path given in the line gives way to the
    // automatic choice; with 2 it stays.
    parse_schema_keys<raw_develop_keys>(s, count, tokens);
    choose_raw_develop_profiles(s);
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// Stages whose results are kept: the 16-bit copy, lens, camera profile, curve, colour.
constexpr int raw_stage_count = 5;

// Identifies the input that kept results were made from. The pointers serve for comparison and own
// nothing; the version tells a newer output from an older one even if buffer and rows have the
// same addresses.
struct raw_develop_source
{
    const image *input;
    uint32_t version;
    const pixel_buffer *buffer;
    uint8_t *const *rows;
    uint32_t type;
    int32_t width, height;
};

// Where the window's controls were made, so that a resize can stretch them.
struct raw_develop_placement
{
    int32_t id;
    RECT at; // client coordinates at creation
};

constexpr int raw_placement_count = 32;

// What survives between runs. The state owns the tables and the stage buffers, and
// free_raw_develop_state releases them. An empty buffer among the kept stages means that the stage
// had nothing to do and passed its input on. The histograms live here, not on the stack, because
// the curve control keeps pointers to them.
struct raw_develop_state
{
    tone_stage_tables *tables;
    pixel_buffer stages[raw_stage_count];
    uint8_t kept_stages; // leading stages that may hold results of kept and kept_source
    raw_develop_source kept_source;
    raw_develop_settings kept;
    // The source the profiles were last chosen for: a preview of the same input keeps them.
    uint8_t chosen;
    raw_develop_source chosen_source;
    // Set by the window: the curve control its histograms go to (none for a run without one).
    HWND curve_control;
    histogram_bins bins[3];
    color_histogram_row hue_rows[256];
    // The window's layout at creation: margin, separator, client height and the controls.
    int32_t margin, separator_y, created_height, placement_count;
    raw_develop_placement placements[raw_placement_count];
};

bool same_raw_source(const raw_develop_source &a, const raw_develop_source &b)
{
    return a.input == b.input && a.version == b.version && a.buffer == b.buffer && a.rows == b.rows &&
           a.type == b.type && a.width == b.width && a.height == b.height;
}

// Compares bytes, so arrays, paths and whole records work alike. Paths that differ only behind
// their terminator count as changed, which costs a rerun but can't give a stale result.
template<typename M>
bool same_member(const raw_develop_settings *a, const raw_develop_settings *b, M raw_develop_settings::*member)
{
    return std::memcmp(&(a->*member), &(b->*member), sizeof(a->*member)) == 0;
}

// The first stage whose settings differ from the kept ones.
int first_changed_raw_stage(const raw_develop_settings *k, const raw_develop_settings *s)
{
    using S = raw_develop_settings;
    // The tests go from the earliest stage to the latest and the first difference decides, since
    // every later stage builds on the changed one. If both vignette_enable and saturation changed,
    // the answer is 1, not 4. A new setting that affects a stage must be added to its group here,
    // or a preview would show the old result.
    if (!same_member(k, s, &S::lens_profile_enable) || !same_member(k, s, &S::lens_profile) ||
        !same_member(k, s, &S::vignette_enable) || !same_member(k, s, &S::distortion_enable) ||
        !same_member(k, s, &S::trim) || !same_member(k, s, &S::ca_enable) || !same_member(k, s, &S::red) ||
        !same_member(k, s, &S::blue))
        return 1;
    if (!same_member(k, s, &S::camera_profile_enable) || !same_member(k, s, &S::camera_profile))
        return 2;
    if (!same_member(k, s, &S::curve) || !same_member(k, s, &S::color_space) || !same_member(k, s, &S::curve1) ||
        !same_member(k, s, &S::curve2) || !same_member(k, s, &S::curve3))
        return 3;
    if (!same_member(k, s, &S::color_balance) || !same_member(k, s, &S::complement) ||
        !same_member(k, s, &S::saturation) || !same_member(k, s, &S::saturation_color_space) ||
        !same_member(k, s, &S::color_line))
        return 4;
    // No kept stage is affected: at most the sharpening, blur, page or display settings differ,
    // and the final step is run afresh each time anyway.
    return 5;
}

// The view points into the settings instead of copying the curves, so it must not outlive them.
tone_stage_settings raw_develop_tone_view(const raw_develop_settings *s)
{
    return {&s->curve,      &s->curve1,       &s->curve2,     &s->curve3,
            &s->color_line, s->color_balance, s->color_space, s->saturation_color_space,
            s->complement,  s->saturation};
}

bool is_raw_color(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

// Empties the stages from first to the last. With first equal to raw_stage_count the loop does
// nothing, which callers use for changes that concern only the final step.
void release_raw_stages(raw_develop_state *state, int first)
{
    for (int k = first; k < raw_stage_count; k++)
        free_pixel_buffer(&state->stages[k]);
}

// The working input must not be null here; callers check it first. The run's input may be null and
// then counts as version 0.
raw_develop_source raw_source_of(const transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    return {run->input, run->input ? run->input->output_version : 0u, in, in->rows, in->type, in->width, in->height};
}

// Auto chooses the profiles from this input's metadata: once per input, not on every preview.
void choose_raw_profiles_for(raw_develop_state *state, raw_develop_settings *s, const transformation_run *run)
{
    // The input is bound on each call, even when the profiles are kept, because the list handlers
    // choose from s->input later.
    s->input = run->working_input;
    if (!s->input)
        return;
    const raw_develop_source source = raw_source_of(run);
    // Without a state nothing can be remembered, so the profiles are chosen on each call. With
    // one, a matching source ends here, and whoever changes an enable meanwhile must choose the
    // profiles itself, as raw_develop_list does.
    if (state && state->chosen && same_raw_source(state->chosen_source, source))
        return;
    choose_raw_develop_profiles(s);
    if (state)
    {
        state->chosen = 1;
        state->chosen_source = source;
    }
}

// The curve control shows the curve stage's input; its hue table comes from the working input.
void show_raw_develop_histograms(raw_develop_state *state, const raw_develop_settings *s,
                                 const pixel_buffer *curve_input, const pixel_buffer *working_input)
{
    // A run without a window has no curve control, and a closed window may leave a handle that is
    // no longer valid. In both cases the histograms aren't computed at all.
    HWND curve = state->curve_control;
    if (!curve || !IsWindow(curve) || !has_pixels(curve_input))
        return;
    constexpr int samples = 1000000;
    // All three are cleared, though a gray image fills just the first, so that none keeps counts
    // from an earlier image or colour space.
    for (histogram_bins &b : state->bins)
        b = {};
    if (!is_raw_color(working_input->type))
    {
        compute_gray_histogram(curve_input, &state->bins[0], samples, false);
        set_curve_control_histograms(curve, &state->bins[0], nullptr, nullptr, nullptr);
        set_curve_control_kind(curve, 1);
        return;
    }
    // The control's display kind, by colour space (row) and channel (column). HSL lightness, space
    // 1 and channel 2, gives kind 2.
    static const int kinds[3][3] = {{6, 3, 1}, {7, 4, 2}, {8, 9, 10}};
    // A settings line can hold any integer here, and the value indexes the table above.
    const int space = clamp_int(s->color_space, 0, 2);
    histogram_bins *b = state->bins;
    if (space == 0)
        compute_hsv_histograms(curve_input, &b[0], &b[1], &b[2], samples, false);
    else if (space == 1)
        compute_hsl_histograms(curve_input, &b[0], &b[1], &b[2], samples, false);
    else
        compute_rgb_histograms(curve_input, &b[0], &b[1], &b[2], samples, false);
    // RGB with all channels together: the three histograms are shown at once, with no hue table.
    if (space == 2 && s->channel == 3)
    {
        set_curve_control_histograms(curve, &b[0], &b[1], &b[2], nullptr);
        set_curve_control_kind(curve, 5);
        return;
    }
    const int channel = clamp_int(s->channel, 0, 2);
    const color_histogram_row *hue = nullptr;
    // Only the value channel of HSV and the lightness channel of HSL get a hue table. It is
    // cleared before being filled so that colours of an earlier image don't remain in it.
    if (channel == 2 && space != 2)
    {
        std::memset(static_cast<void *>(state->hue_rows), 0, sizeof state->hue_rows);
        space == 0 ? compute_hsv_value_hue_table(working_input, state->hue_rows, samples)
                   : compute_hsl_lightness_hue_table(working_input, state->hue_rows, samples);
        hue = state->hue_rows;
    }
    set_curve_control_histograms(curve, &b[channel], nullptr, nullptr, hue);
    set_curve_control_kind(curve, kinds[space][channel]);
}

// ---- process ---------------------------------------------------------------------------------

bool raw_lens_stage(const pixel_buffer *in, pixel_buffer *out, const raw_develop_settings *s)
{
    // The same test as active[1] in process_raw_develop, which normally skips this stage when it
    // fails; the copy keeps the function valid when called by itself. True means failure, as in
    // the other stages.
    if (!(s->lens_profile_enable && s->lens_profile[0]))
        return copy_pixel_buffer(in, out);
    lens_profile profile{};
    if (read_lens_profile(s->lens_profile, &profile))
    {
        report_error(u"Error reading lens profile: %s", s->lens_profile);
        return true;
    }
    // The result is held in a variable so that the profile is freed whether the correction
    // succeeded or failed.
    const bool failed = lookup_lens_calibrations(in, out, s->vignette_enable, s->distortion_enable, s->trim,
                                                 s->ca_enable, s->red, s->blue, &profile);
    free_lens_profile(&profile);
    return failed;
}

bool raw_camera_stage(const pixel_buffer *in, pixel_buffer *out, const raw_develop_settings *s)
{
    if (!(s->camera_profile_enable && s->camera_profile[0]))
        return copy_pixel_buffer(in, out);
    return convert_from_camera_profile(in, out, s->camera_profile);
}

// Returns 0 on success and 1 on failure. The run first finds out which stages have work, then
// which kept results still hold, walks the five stages while reusing or remaking each, and last
// writes the output by sharpening, blurring or copying. Stage buffers stay in the state for the
// next preview; only run->output is handed out.
uint8_t process_raw_develop(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    // The range test relies on the accepted gray and colour types being numbered from gray8 up to
    // rgb48. Bilevel images reach this point as gray, through the convert_input step.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return 1;
    auto *s = static_cast<raw_develop_settings *>(run->settings);
    auto *state = static_cast<raw_develop_state *>(run->state);
    // This must come before the active flags and the comparison with the kept settings, as both
    // read the profile paths it may replace.
    choose_raw_profiles_for(state, s, run);
    // Allocated on the first run and reused until free_raw_develop_state. The memory starts
    // uninitialised, so the tables must be built before anything reads them.
    if (!state->tables && !(state->tables = static_cast<tone_stage_tables *>(std::malloc(sizeof(tone_stage_tables)))))
        return 1;
    const bool color = is_raw_color(in->type);
    const tone_stage_settings view = raw_develop_tone_view(s);
    // Built on every run, even when the curve and colour results are kept, because the two tone
    // tests below read the tables.
    build_tone_stage_tables(&view, color, state->tables);
    // Whether each stage has work, in stage order. Stage 0 is needed only for 8-bit input; 16-bit
    // input goes straight to the later stages.
    const bool active[raw_stage_count] = {
        in->type == pixel_type_gray8 || in->type == pixel_type_rgb24,
        s->lens_profile_enable && s->lens_profile[0],
        s->camera_profile_enable && s->camera_profile[0],
        is_tone_curve_active(&view, color, state->tables),
        is_tone_color_active(&view, color, state->tables),
    };
    // Sharpness 1.0 is neutral. With sharpen_blur 0, a radius of 2 and sharpness 1.5 sharpen,
    // while sharpness 1.0 leaves the image alone. A sharpen_blur other than 0 and 1 also does
    // nothing.
    const bool final_active =
        s->sharpen_blur == 0 ? s->blur_radius > 0 && s->sharpness != 1.0 : s->sharpen_blur == 1 && s->blur > 0;
    // Stage 0 is left out of the test on purpose: widening alone changes nothing useful, so an
    // 8-bit image with no work to do is copied as it is and stays 8-bit.
    if (!active[1] && !active[2] && !active[3] && !active[4] && !final_active)
    {
        release_raw_stages(state, 0);
        state->kept_stages = 0;
        show_raw_develop_histograms(state, s, in, in);
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    }
    const raw_develop_source source = raw_source_of(run);
    // A different source makes every stage stale; otherwise the settings decide. The next line
    // limits this to what was really finished. With all 5 stages kept, a new saturation gives 4
    // and reruns only the colour stage; if an earlier pass got no further than 2 stages, work
    // resumes at stage 2.
    int first = same_raw_source(state->kept_source, source) ? first_changed_raw_stage(&state->kept, s) : 0;
    first = std::min<int>(first, state->kept_stages);
    // What a failed or cancelled pass leaves is never taken for a kept result.
    state->kept_stages = uint8_t(first);
    // The settings are recorded before the work is done. That is sound because kept_stages, not
    // this copy, tells how many results belong to them, and it grows only as stages finish.
    std::memcpy(static_cast<void *>(&state->kept), s, sizeof *s);
    state->kept_source = source;
    tone_stage_job job = {state->tables, s->color_space, s->saturation_color_space, s->saturation, true, !color};
    // Points to the newest result, which is the input or a buffer in the state. It is borrowed and
    // never freed through this pointer.
    const pixel_buffer *current = in;
    for (int k = 0; k < raw_stage_count; k++)
    {
        // Placed ahead of the skip below, so that the histograms are refreshed even when the curve
        // itself is neutral. At this point current is what the curve stage would receive.
        if (k == 3)
            show_raw_develop_histograms(state, s, current, in);
        pixel_buffer *out = &state->stages[k];
        // A gray image whose colour line holds colours must leave as rgb48. The colour stage then
        // runs even if it has no other work.
        const bool widen = k == 4 && !color && get_colorline_image_type(&s->color_line) == pixel_type_rgb24;
        if (!active[k] && !widen)
        {
            // A stage without work leaves its buffer empty and current unchanged, so the next
            // stage reads the result before it. It still counts as kept, since there is nothing to
            // remake.
            free_pixel_buffer(out);
            state->kept_stages = uint8_t(k + 1);
            continue;
        }
        // A result before first is reused unless its buffer is empty, which happens if it was
        // released in the meantime.
        if (k >= first || !has_pixels(out))
        {
            free_pixel_buffer(out);
            bool failed = false;
            switch (k)
            {
            case 0:
                // The widening dithers: its generator is seeded like every run that scatters.
                reseed_random_for_run();
                failed =
                    in->type == pixel_type_gray8 ? convert_gray8_to_gray16(in, out) : convert_rgb24_to_rgb48(in, out);
                break;
            case 1: failed = raw_lens_stage(current, out, s); break;
            case 2: failed = raw_camera_stage(current, out, s); break;
            default:
            {
                // The curve and colour stages keep the type of what they read, except where gray
                // turns into colour.
                const uint32_t type = widen ? pixel_type_rgb48 : current->type;
                // False only when the colour stage runs just to widen gray to rgb48.
                job.act = k == 3 || active[4];
                // The strips run only if the buffer could be allocated; a nonzero result from them
                // counts as failure.
                failed = alloc_pixel_buffer_like(current, out, type) ||
                         run_strips(k == 3 ? tone_curve_rows : tone_color_rows, k == 3 ? u"Curve" : u"Color", current,
                                    out, &job, 1) != 0;
            }
            }
            if (failed)
            {
                // The partial result and all behind it go, while the stages before k stay, so that
                // a later run with the same source and settings can pick up from them.
                release_raw_stages(state, k);
                return 1;
            }
            // Later stages start again from this fresh result.
            release_raw_stages(state, k + 1);
            // A stage may have been remade only because its buffer was missing, with first beyond
            // it. Lowering first makes the following stages run again too: first 5 becomes 2 after
            // stage 1 is remade.
            first = std::min(first, k + 1);
        }
        current = out;
        state->kept_stages = uint8_t(k + 1);
    }
    // The kept buffer can't be handed over, because the next preview may start from it; the output
    // gets a copy.
    if (!final_active)
        return copy_pixel_buffer(current, run->output) ? 1 : 0;
    // This step reads the last kept result and writes straight to the output. Nothing of it is
    // kept, so a change of radius, threshold or sharpness costs just this step.
    const bool failed = s->sharpen_blur == 0
                            ? sharpen_single_pass(current, run->output, s->blur_radius, s->blur_threshold, s->sharpness,
                                                  s->sharpen_thresholdb, s->sharpen_thresholdw, s->maxovershoot,
                                                  s->maxundershoot, s->sharpen_method)
                            : gaussian_blur_image(current, run->output, s->blur, 0);
    if (failed)
        return 1;
    // The output carries the developed image's profile and tags.
    if (!run->output->profile && current->profile &&
        set_pixel_buffer_profile(run->output, current->profile, current->profile_size))
        return 1;
    // Copied only where the output has none, so tags that the final step already carried over
    // aren't replaced.
    if (!run->output->tags && current->tags && copy_metadata_tags(run->output, current->tags))
        return 1;
    return 0;
}

// Releases what the state owns but not the state itself. Pointers and counters are reset as well,
// so a later run finds no tables, allocates them again and starts from stage 0.
void free_raw_develop_state(transformation_run *run)
{
    auto *state = static_cast<raw_develop_state *>(run->state);
    // The control keeps pointers to the histograms about to go.
    if (state->curve_control && IsWindow(state->curve_control))
        set_curve_control_histograms(state->curve_control, nullptr, nullptr, nullptr, nullptr);
    state->curve_control = nullptr;
    std::free(state->tables);
    state->tables = nullptr;
    release_raw_stages(state, 0);
    state->kept_stages = 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps raw_develop_steps = {
    .command = u"raw_develop",
    .title = u"Raw Develop",
    .settings_version = 0,
    .amount_enabled = 0,
    .settings_size = sizeof(raw_develop_settings),
    .state_size = sizeof(raw_develop_state),
    .default_display = 2,
    .bind_input = bind_raw_develop_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_raw_develop_defaults,
    .parse_keys = parse_raw_develop_keys,
    .process = process_raw_develop,
    .free_state = free_raw_develop_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int camera_list_id = 100;
constexpr int lens_list_id = 103;
constexpr int vignette_list_id = 104;
constexpr int distortion_list_id = 105;
constexpr int trim_check_id = 106;
constexpr int ca_list_id = 107;
constexpr int red_label_id = 108;
constexpr int red_slider_id = 109;
constexpr int blue_label_id = 110;
constexpr int blue_slider_id = 111;
constexpr int lens_edit_id = 112;
constexpr int camera_edit_id = 113;
// The ids go by page: the 100s belong to Profiles, the 200s to Curve, the 300s to Color and the
// 400s to Sharpen. They have to be unique, because handlers and GetDlgItem find a control by its
// id alone.
constexpr int raw_develop_curve_id = 200;
constexpr int raw_develop_space_list_id = 201;
constexpr int raw_develop_hsv_channel_id = 202;
constexpr int raw_develop_hsl_channel_id = 203;
constexpr int raw_develop_rgb_channel_id = 204;
constexpr int hs_select_id = 300;
constexpr int cast_list_id = 301;
constexpr int saturation_space_id = 302;
constexpr int saturation_label_id = 303;
constexpr int raw_develop_saturation_slider_id = 304;
constexpr int raw_develop_colorline_id = 305;
constexpr int raw_develop_operation_list_id = 400;
constexpr int blur_label_id = 401;
constexpr int raw_develop_blur_slider_id = 402;
constexpr int factor_label_id = 403;
constexpr int factor_slider_id = 404;
constexpr int radius_label_id = 405;
constexpr int raw_develop_radius_slider_id = 406;
constexpr int threshold_label_id = 407;
constexpr int raw_develop_threshold_slider_id = 408;
constexpr int halo_label_id = 409;
constexpr int raw_develop_halo_slider_id = 410;
constexpr int sharpen_threshold_label_id = 411;
constexpr int sharpen_threshold_slider_id = 412;

// Menu choices and the tab strip arrive in the same WM_COMMAND switch as the check box, so these
// numbers must not collide with any control id.
constexpr int raw_develop_menu_bilateral = 413;
constexpr int raw_develop_menu_guided = 414;
constexpr int tab_strip_id = 450;

// The controls a resize moves or stretches.
constexpr int raw_placed_ids[] = {
    lens_edit_id, camera_edit_id, red_label_id, red_slider_id, blue_label_id, blue_slider_id, raw_develop_curve_id,
    hs_select_id, cast_list_id, saturation_space_id, saturation_label_id, raw_develop_saturation_slider_id,
    raw_develop_colorline_id, blur_label_id, raw_develop_blur_slider_id, radius_label_id, raw_develop_radius_slider_id,
    threshold_label_id, raw_develop_threshold_slider_id, factor_label_id, factor_slider_id, halo_label_id,
    raw_develop_halo_slider_id, sharpen_threshold_label_id, sharpen_threshold_slider_id, tab_strip_id};
// create_raw_develop_controls stores one placement per id without checking the array's end; this
// is the check.
static_assert(std::size(raw_placed_ids) <= raw_placement_count);

// A control added to the Profiles page must be listed here too, or it would stay visible on the
// other pages.
constexpr int profiles_page_ids[] = {camera_list_id, camera_edit_id, lens_list_id,  lens_edit_id,  vignette_list_id,
                                     distortion_list_id, trim_check_id, ca_list_id, red_label_id, red_slider_id,
                                     blue_label_id, blue_slider_id};

raw_develop_settings *raw_settings_of(transformation_window *w)
{
    return static_cast<raw_develop_settings *>(w->run.settings);
}

// May be null; callers that can run without a state test for it.
raw_develop_state *raw_state_of(transformation_window *w)
{
    return static_cast<raw_develop_state *>(w->run.state);
}

// Without a working input this is false, so the window then behaves as for a gray image.
bool raw_color_input(const transformation_window *w)
{
    return w->run.working_input && is_raw_color(w->run.working_input->type);
}

// The controls this window shares with Adjust.
constexpr tone_look_ids raw_look_ids = {
    raw_develop_space_list_id, raw_develop_hsv_channel_id, raw_develop_hsl_channel_id, raw_develop_rgb_channel_id,
    hs_select_id, raw_develop_colorline_id, cast_list_id, saturation_space_id, raw_develop_saturation_slider_id,
    saturation_label_id, raw_develop_operation_list_id, raw_develop_blur_slider_id, blur_label_id,
    raw_develop_halo_slider_id, halo_label_id, raw_develop_radius_slider_id, radius_label_id,
    raw_develop_threshold_slider_id, threshold_label_id, factor_slider_id, factor_label_id, sharpen_threshold_slider_id,
    sharpen_threshold_label_id, 1, 2, 3, raw_color_input}; // curve, colour and sharpen pages

constexpr auto &raw_row_keys = tone_look_rows<raw_develop_settings, raw_look_ids>;

HWND raw_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// The stage results from the first stage a change affects on are stale.
void empty_raw_stages(transformation_window *w, int first)
{
    // The minimum keeps the count from growing: with 3 stages kept and first 4 it stays 3. Passing
    // raw_stage_count empties nothing and marks a change of the final step only.
    if (raw_state_of(w))
    {
        release_raw_stages(raw_state_of(w), first);
        raw_state_of(w)->kept_stages = uint8_t(std::min<int>(raw_state_of(w)->kept_stages, first));
    }
}

// Returns a pointer into the settings, not a copy. The handler of curve_changed_message writes the
// edited curve through it, so display and editing agree on which record is meant.
curve_record *raw_shown_curve(transformation_window *w)
{
    raw_develop_settings *s = raw_settings_of(w);
    if (!raw_color_input(w))
        return &s->curve;
    return s->channel == 1 ? &s->curve2 : s->channel == 2 ? &s->curve3 : &s->curve1;
}

// Before a preview: the last kept result ahead of the curve stage, else the working input.
void show_raw_curve_histograms(transformation_window *w)
{
    raw_develop_state *state = raw_state_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!state || !in || !has_pixels(in))
        return;
    const pixel_buffer *curve_input = in;
    // Stage 3 is the curve's own output, so the search begins at stage 2 at the latest and goes
    // back. With all 5 kept it tries 2, 1 and 0, passing over stages whose buffers are empty
    // because they had no work.
    for (int k = std::min<int>(state->kept_stages, 3) - 1; k >= 0; k--)
        if (has_pixels(&state->stages[k]))
        {
            curve_input = &state->stages[k];
            break;
        }
    show_raw_develop_histograms(state, raw_settings_of(w), curve_input, in);
}

void show_raw_scale_labels(transformation_window *w)
{
    const raw_develop_settings *s = raw_settings_of(w);
    char16_t text[120];
    // The labels show the distance from neutral: a factor of 1.005 appears as 0.005.
    format_text(text, u"Red: %6zf", s->red - 1);
    SetWindowTextW(raw_item(w, red_label_id), text);
    format_text(text, u"Blue: %6zf", s->blue - 1);
    SetWindowTextW(raw_item(w, blue_label_id), text);
}

// Only the controls of the current page are shown.
void show_raw_develop_page(transformation_window *w)
{
    const bool color = raw_color_input(w);
    const int page = tone_page<raw_develop_settings>(w);
    auto show = [w](int id, bool on) { ShowWindow(raw_item(w, id), on ? SW_SHOW : SW_HIDE); };
    for (int id : profiles_page_ids)
        show(id, page == 0);
    show(raw_develop_curve_id, page == 1);
    // Covers the rows this window shares through raw_row_keys. The controls handled by hand around
    // this call aren't simple rows of that table, or depend on the image being gray or colour.
    show_schema_controls<raw_row_keys>(w);
    show(hs_select_id, page == 2 && color);
    show(raw_develop_colorline_id, page == 2 && !color);
    // The halo and threshold controls apply to sharpening, so they are hidden on the Sharpen page
    // while blur is chosen.
    for (int id : {halo_label_id, raw_develop_halo_slider_id, sharpen_threshold_label_id, sharpen_threshold_slider_id})
        show(id, tone_on_sharpen_page_sharpening<raw_develop_settings, raw_look_ids>(w));
    // The curve or colour control of the new page is told that it is active; the two other pages
    // have no such control and clear the overlay instead.
    if (page == 1)
        SendMessageW(raw_item(w, raw_develop_curve_id), activate_control_message, 0, 0);
    else if (page == 2)
        SendMessageW(raw_item(w, color ? hs_select_id : raw_develop_colorline_id), activate_control_message, 0, 0);
    else
        clear_overlay();
    // The strip draws the current tab without its top edge, so it has to be painted again after
    // each change of page.
    InvalidateRect(raw_item(w, tab_strip_id), nullptr, TRUE);
}

// Shows the file name without its folder. An empty path reads None, whatever the enable says, for
// example when Auto found no profile.
void show_profile_name(transformation_window *w, int id, const char16_t *path)
{
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    SetWindowTextW(raw_item(w, id), path[0] ? name : u"None");
}

int raw_position(double value, double scale)
{
    return round_to_int(value * scale);
}

void refresh_raw_develop_controls(transformation_window *w)
{
    raw_develop_settings *s = raw_settings_of(w);
    // A refresh chooses the profiles again (settings replaced, input replaced).
    if (raw_state_of(w))
        raw_state_of(w)->chosen = 0;
    // The choice comes before the names are shown below; otherwise the edits would show the
    // profiles of the previous input or settings.
    choose_raw_profiles_for(raw_state_of(w), s, &w->run);
    // Each nonzero enable selects the second entry. Only the display is reduced to two values; a
    // stored 2 stays in the settings.
    set_popup_list_selection(raw_item(w, camera_list_id), s->camera_profile_enable == 0 ? 0 : 1);
    show_profile_name(w, camera_edit_id, s->camera_profile);
    set_popup_list_selection(raw_item(w, lens_list_id), s->lens_profile_enable == 0 ? 0 : 1);
    show_profile_name(w, lens_edit_id, s->lens_profile);
    set_popup_list_selection(raw_item(w, vignette_list_id), s->vignette_enable ? 1 : 0);
    set_popup_list_selection(raw_item(w, distortion_list_id), s->distortion_enable ? 1 : 0);
    SendMessageW(raw_item(w, trim_check_id), BM_SETCHECK, s->trim ? BST_CHECKED : BST_UNCHECKED, 0);
    set_popup_list_selection(raw_item(w, ca_list_id), clamp_int(s->ca_enable, 0, 2));
    // The inverse of the formula in raw_develop_slider. A factor of 1.005 lies 0.015 above 0.99,
    // which is 0.75 of the 0.02 span, so the slider stands at three quarters of slider_scale. The
    // two must be changed together.
    set_slider_values(raw_item(w, red_slider_id), raw_position(s->red - 0.99, slider_scale / 0.02), -1);
    set_slider_values(raw_item(w, blue_slider_id), raw_position(s->blue - 0.99, slider_scale / 0.02), -1);
    set_curve_in_control(raw_item(w, raw_develop_curve_id), raw_shown_curve(w));
    show_raw_curve_histograms(w);
    refresh_tone_own_controls(w->window, raw_look_ids, s);
    show_raw_scale_labels(w);
    show_tone_pair_labels(w->window, raw_look_ids, s);
    // Last, because which controls are visible depends on the settings and the input type as they
    // stand after the steps above.
    show_raw_develop_page(w);
}

const char16_t *const raw_develop_tab_labels[4] = {u"Profiles", u"Curve", u"Color", u"Sharpen"};

// Four equal tabs along the bottom, each a trapezoid narrowing downward; the current one is open
// towards its page above.  A click picks the tab under it.
LRESULT raw_develop_tabs_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND parent = GetParent(window);
    // The transformation window may not be known for every message, so painting falls back to the
    // first tab and a fixed slant when w is null.
    transformation_window *w = parent ? get_transformation_window(parent) : nullptr;
    RECT r;
    GetClientRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        const int current = w ? clamp_int(raw_settings_of(w)->current_mode, 0, 3) : 0;
        const int slant = w ? w->font.spacing : 2;
        if (w)
            SelectObject(dc, w->font.font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0);
        for (int i = 0; i < 4; i++)
        {
            // Multiplying before dividing spreads the rounding over the tabs, so they fill the
            // width exactly. At width 400, tab 1 runs from 100 to 199.
            const int left = width * i / 4, right = width * (i + 1) / 4 - 1;
            MoveToEx(dc, left, 0, nullptr);
            LineTo(dc, left + slant, height - 1);
            LineTo(dc, right - slant, height - 1);
            LineTo(dc, right, 0);
            // Closes the top edge, except on the current tab.
            if (i != current)
                LineTo(dc, left, 0);
            RECT text = {left, 0, right, height};
            DrawTextW(dc, raw_develop_tab_labels[i], -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The test guards the division. At width 400 a click at x 250 gives 250 * 4 / 400 = 2, the
        // Color tab; the clamp covers positions at the edge. The tab index travels in the high
        // word, where raw_develop_command reads it.
        if (width > 0)
            SendMessageW(parent, WM_COMMAND, MAKEWPARAM(tab_strip_id, clamp_int(GET_X_LPARAM(lparam) * 4 / width, 0, 3)),
                         (LPARAM)window);
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Adds a read-only field for a profile's file name. The path itself is changed through the list
// above it, never by typing. Moves y past the row and only ever widens width, so the widest row of
// a page wins.
HWND add_profile_name_row(transformation_window *w, int x, int *y, int *width, int id)
{
    const int name_width = get_text_width(u"X", w->window, &w->font) * 80 + 2 * w->font.spacing;
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"None", WS_CHILD | WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL,
                                x, *y, name_width, w->font.line_height + w->font.spacing, w->window,
                                (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    *y += w->font.line_height + 2 * w->font.spacing;
    *width = std::max(*width, name_width);
    return edit;
}

// Builds all four pages on top of one another, each starting at the same y; show_raw_develop_page
// then shows one of them. The tallest measured page sets where the tab strip goes. Returns the
// height used, without the last spacing.
int create_raw_develop_controls(transformation_window *w, int x, int y, int *width)
{
    raw_develop_settings *s = raw_settings_of(w);
    const int top = y, spacing = w->font.spacing;
    *width = 0;
    const int area = y;
    // Profiles page.
    int row = area;
    // The order of the entries matters: the index chosen is stored directly as the setting, so
    // None must stay 0 and Auto 1.
    add_popup_list_row(w, x, &row, width, 1, u"Lens Profile:\0None\0Auto\0\u0001", lens_list_id);
    add_profile_name_row(w, x, &row, width, lens_edit_id);
    add_popup_list_row(w, x, &row, width, 1, u"Vignette Correction:\0None\0Auto\0\u0001", vignette_list_id);
    add_popup_list_row(w, x, &row, width, 1, u"Distortion Correction:\0None\0Auto\0\u0001", distortion_list_id);
    add_check_row(w, x, &row, width, u"Trim Border", s->trim != 0, trim_check_id);
    add_popup_list_row(w, x, &row, width, 2, u"Chromatic Aberration Correction:\0None\0Auto\0Manual\0\u0001",
                       ca_list_id);
    const char16_t *const scale_texts[] = {u"Red: -0.01", u"Blue: -0.01", nullptr};
    add_label_row(w, x, &row, width, u"Red: 0", scale_texts, red_label_id);
    // Half of slider_scale is the neutral factor: 0.99 + 0.02 / 2 = 1.00.
    add_slider_row(w, x, &row, width, slider_scale / 2, red_slider_id);
    add_label_row(w, x, &row, width, u"Blue: 0", scale_texts, blue_label_id);
    add_slider_row(w, x, &row, width, slider_scale / 2, blue_slider_id);
    add_popup_list_row(w, x, &row, width, 1, u"Camera Profile:\0None\0Auto\0\u0001", camera_list_id);
    add_profile_name_row(w, x, &row, width, camera_edit_id);
    int bottom = row;
    // Curve page.
    row = area;
    const int lists = add_tone_curve_lists<raw_develop_settings, raw_look_ids>(w, x, &row);
    const int panel = get_ui_panel_width(&w->font);
    *width = std::max({*width, panel, lists});
    HWND curve = create_curve_control(x, row, *width, panel, w->window, raw_develop_curve_id, 1, nullptr, nullptr,
                                      nullptr, nullptr, true, nullptr, nullptr);
    // Process finds the control through the state. Without this handle show_raw_develop_histograms
    // returns at once, so it must be set before the refresh at the end.
    if (raw_state_of(w))
        raw_state_of(w)->curve_control = curve;
    bottom = std::max(bottom, row + panel + spacing);
    // Color page.
    row = area;
    RECT r{};
    HWND hs = create_hs_select(x, row, u"", w->window, hs_select_id, s->color_balance[0], s->color_balance[1],
                               s->color_balance[2]);
    GetWindowRect(hs, &r);
    row += (r.bottom - r.top) + spacing;
    // The two lists stand side by side. Each gets its own copy of the row position, because adding
    // a row moves it down; the page then continues below the first list.
    int cast_width = 0, cast_row = row;
    HWND cast = add_tone_row<raw_develop_settings, raw_look_ids>(w, x, &cast_row, &cast_width, cast_list_id);
    GetWindowRect(cast, &r);
    int space_row = row, space_width = 0;
    add_tone_row<raw_develop_settings, raw_look_ids>(w, x + (r.right - r.left) + spacing, &space_row, &space_width,
                                                     saturation_space_id);
    row = cast_row;
    add_tone_row<raw_develop_settings, raw_look_ids>(w, x, &row, width, raw_develop_saturation_slider_id);
    bottom = std::max(bottom, row);
    // Takes the same place as the hue and saturation swatch. Only one of them is shown: the swatch
    // for colour images, the colour line for gray.
    create_colorline_control_ex(x, area, *width, w->window, raw_develop_colorline_id, 0, true, nullptr, nullptr);
    // Sharpen page.
    row = area;
    add_tone_row<raw_develop_settings, raw_look_ids>(w, x, &row, width, raw_develop_operation_list_id);
    const int operation = row;
    add_tone_row<raw_develop_settings, raw_look_ids>(w, x, &row, width, raw_develop_blur_slider_id);
    // Back to the position below the operation list: the sharpening sliders share the space of the
    // blur slider, as only one group is visible at a time.
    row = operation;
    for (int id : {raw_develop_radius_slider_id, raw_develop_threshold_slider_id, factor_slider_id})
        add_tone_row<raw_develop_settings, raw_look_ids>(w, x, &row, width, id);
    const char16_t *const halo_texts[] = {u"Halo Limit: 100.0% .. 100.0%", nullptr};
    add_label_row(w, x, &row, width, u"Halo Limit: 0.0% .. 0.0%", halo_texts, halo_label_id);
    HWND halo = add_slider_row(w, x, &row, width, 0, raw_develop_halo_slider_id);
    set_slider_values(halo, 0, 0);
    const char16_t *const sharpen_texts[] = {u"Sharpen Threshold: 100.00% .. 100.00%", nullptr};
    add_label_row(w, x, &row, width, u"Sharpen Threshold: 0.00% .. 0.00%", sharpen_texts,
                  sharpen_threshold_label_id);
    create_threshold_slider(x, row, *width, w->window, sharpen_threshold_slider_id);
    row += w->font.line_height + spacing;
    bottom = std::max(bottom, row);
    // The tab strip along the bottom.
    WNDCLASSW tabs{};
    tabs.lpfnWndProc = raw_develop_tabs_proc;
    tabs.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    tabs.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    tabs.lpszClassName = u"raw develop tabs";
    RegisterClassW(&tabs); // a second registration fails harmlessly
    CreateWindowExW(0, u"raw develop tabs", u"", WS_CHILD | WS_VISIBLE, x, bottom, *width,
                    w->font.line_height + spacing, w->window, (HMENU)(intptr_t)tab_strip_id, nullptr, nullptr);
    bottom += w->font.line_height + 2 * spacing;
    if (raw_develop_state *state = raw_state_of(w))
    {
        state->margin = x;
        // Half a spacing above the first control, less one pixel. With top 40 and spacing 8 the
        // two lines of the separator fall on 35 and 36.
        state->separator_y = top - spacing / 2 - 1;
        state->created_height = bottom;
        state->placement_count = 0;
        // Recorded once all the controls exist. Later resizes start from these positions, so a
        // control that should move or stretch must be in raw_placed_ids.
        for (int id : raw_placed_ids)
        {
            raw_develop_placement &p = state->placements[state->placement_count++];
            p.id = id;
            GetWindowRect(raw_item(w, id), &p.at);
            // GetWindowRect gives screen coordinates; mapping two points converts both corners of
            // the rectangle to client coordinates.
            MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&p.at), 2);
        }
    }
    refresh_raw_develop_controls(w);
    return bottom - top - spacing;
}

// Labels, sliders and edits take the client width less the margins; the curve control and the
// swatch grow down to the tab strip, which stays at the bottom.
void place_raw_develop_controls(transformation_window *w, int client_width, int client_height)
{
    raw_develop_state *state = raw_state_of(w);
    // A size message can arrive before the controls are made; there is nothing to place yet.
    if (!state || !state->placement_count)
        return;
    const int width = std::max(1, client_width - 2 * state->margin);
    // Never negative: a window lower than at creation keeps the controls at their created heights
    // and positions instead of squeezing them.
    const int grow = std::max(0, client_height - state->created_height);
    // Each resize is worked out from the placements at creation, not from the current positions,
    // so repeated resizing can't add up errors. Created at height 500 and now 560, the curve gets
    // 60 pixels taller and the tab strip moves down by 60.
    for (int i = 0; i < state->placement_count; i++)
    {
        const raw_develop_placement &p = state->placements[i];
        int y = p.at.top, cx = width, cy = p.at.bottom - p.at.top;
        switch (p.id)
        {
        case raw_develop_curve_id: cy += grow; break;
        // The swatch keeps its width and grows downward only; the two lists and the saturation row
        // below it move down by the same amount.
        case hs_select_id:
            cx = p.at.right - p.at.left;
            cy += grow;
            break;
        case cast_list_id:
        case saturation_space_id:
            cx = p.at.right - p.at.left;
            y += grow;
            break;
        case saturation_label_id:
        case raw_develop_saturation_slider_id:
        case tab_strip_id: y += grow; break;
        default: break;
        }
        SetWindowPos(raw_item(w, p.id), nullptr, p.at.left, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(w->window, nullptr, TRUE);
    // The tabs' borders depend on the width, and their window class has no redraw-on-resize style,
    // so the strip is invalidated as a whole.
    InvalidateRect(raw_item(w, tab_strip_id), nullptr, TRUE);
}

// The double line under the button row.
void paint_raw_develop_separator(transformation_window *w)
{
    PAINTSTRUCT ps;
    // Begun and ended even when there is nothing to draw, because this validates the window;
    // otherwise Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(w->window, &ps);
    const raw_develop_state *state = raw_state_of(w);
    if (state && state->placement_count)
    {
        RECT client{};
        GetClientRect(w->window, &client);
        HPEN light = CreatePen(PS_SOLID, 1, 0xC0C0C0), dark = CreatePen(PS_SOLID, 1, 0x404040);
        HGDIOBJ old = SelectObject(dc, light);
        MoveToEx(dc, 0, state->separator_y, nullptr);
        LineTo(dc, client.right, state->separator_y);
        SelectObject(dc, dark);
        MoveToEx(dc, 0, state->separator_y + 1, nullptr);
        LineTo(dc, client.right, state->separator_y + 1);
        // The old pen goes back first, since a pen must not be deleted while it is selected into a
        // device context.
        SelectObject(dc, old);
        DeleteObject(light);
        DeleteObject(dark);
    }
    EndPaint(w->window, &ps);
}

// Returns true only for painting, which is then complete. After a resize it returns false, so that
// the usual handling still follows. Minimising is skipped, as it would lay the controls out for a
// size nobody sees.
bool raw_develop_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                LRESULT *result)
{
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
        place_raw_develop_controls(w, int(LOWORD(lparam)), int(HIWORD(lparam)));
    else if (message == WM_PAINT)
    {
        paint_raw_develop_separator(w);
        *result = 0;
        return true;
    }
    return false;
}

void close_raw_develop_pickers(transformation_window *w)
{
    close_colorline_pickers(raw_item(w, raw_develop_colorline_id));
}

void extend_raw_develop_menu(transformation_window *w, HMENU menu)
{
    const raw_develop_settings *s = raw_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The check marks mirror sharpen_method, where bilateral is 0 and guided is 1. The choice
    // comes back as a command to raw_develop_command.
    AppendMenuW(menu, MF_STRING | (s->sharpen_method == 0 ? MF_CHECKED : 0), raw_develop_menu_bilateral,
                u"Bilateral Filter");
    AppendMenuW(menu, MF_STRING | (s->sharpen_method == 1 ? MF_CHECKED : 0), raw_develop_menu_guided, u"Guided Filter");
}

bool raw_develop_slider(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    raw_develop_settings *s = raw_settings_of(w);
    const int id = int(wparam);
    // Starts with the stage number that empties nothing, which fits the sliders of the Sharpen
    // page: they affect the final step alone.
    int stage = raw_stage_count;
    if (id == red_slider_id || id == blue_slider_id)
    {
        (id == red_slider_id ? s->red : s->blue) = 0.99 + 0.02 * int16_t(lparam & 0xFFFF) / slider_scale;
        show_raw_scale_labels(w);
        stage = 1;
    }
    else if (!take_tone_pair_slider(w->window, raw_look_ids, s, wparam, lparam))
    {
        // Sliders that carry a pair of values were offered above; the rest go to the shared rows.
        // An id neither of them takes isn't handled here.
        if (!take_schema_message<raw_row_keys>(w, message, wparam, lparam))
            return false;
        if (id == raw_develop_saturation_slider_id)
            stage = 4;
    }
    // A slider previews when it is released, not while it moves.
    if (message != slider_released_message)
        return false;
    // Results are dropped on release only. While the slider moves, the settings and labels follow
    // but the kept stages stay.
    empty_raw_stages(w, stage);
    return true;
}

bool raw_develop_list(transformation_window *w, WPARAM wparam, LPARAM lparam)
{
    raw_develop_settings *s = raw_settings_of(w);
    const int32_t value = int32_t(lparam);
    switch (int(wparam))
    {
    case camera_list_id:
        s->camera_profile_enable = value;
        // The choice has to be made here: process keeps the profiles of an input it has seen
        // before and would go on with the old path. An enable of 0 empties the path at the same
        // point.
        choose_raw_develop_profiles(s);
        show_profile_name(w, camera_edit_id, s->camera_profile);
        // The lens result comes before the camera profile and stays valid, so only stages 2 and
        // later are dropped. The lens list has to start at 1.
        empty_raw_stages(w, 2);
        return true;
    case lens_list_id:
        s->lens_profile_enable = value;
        choose_raw_develop_profiles(s);
        show_profile_name(w, lens_edit_id, s->lens_profile);
        empty_raw_stages(w, 1);
        return true;
    case vignette_list_id: s->vignette_enable = value; empty_raw_stages(w, 1); return true;
    case distortion_list_id: s->distortion_enable = value; empty_raw_stages(w, 1); return true;
    case ca_list_id: s->ca_enable = value; empty_raw_stages(w, 1); return true;
    case raw_develop_space_list_id:
        // Picking the same space again must not touch the curves or cause a preview.
        if (s->color_space == value)
            return false;
        // Called while s->color_space still holds the old space, so the change can be worked out
        // from both.
        change_tone_curve_space(s, value);
        empty_raw_stages(w, 3);
        refresh_raw_develop_controls(w);
        return true;
    case raw_develop_hsv_channel_id:
    case raw_develop_hsl_channel_id:
    case raw_develop_rgb_channel_id:
        if (!take_schema_message<raw_row_keys>(w, popup_list_changed_message, wparam, lparam))
            return false;
        // The channel has been stored by now, so raw_shown_curve gives the curve of the new
        // channel, and the histograms follow it.
        set_curve_in_control(raw_item(w, raw_develop_curve_id), raw_shown_curve(w));
        show_raw_curve_histograms(w);
        empty_raw_stages(w, 3);
        return true;
    case cast_list_id:
    case saturation_space_id:
        if (!take_schema_message<raw_row_keys>(w, popup_list_changed_message, wparam, lparam))
            return false;
        empty_raw_stages(w, 4);
        return true;
    case raw_develop_operation_list_id:
        if (!take_schema_message<raw_row_keys>(w, popup_list_changed_message, wparam, lparam))
            return false;
        // Blur and sharpening have different sliders, so the page is laid out anew. No stage is
        // emptied, because the operation concerns only the final step.
        show_raw_develop_page(w);
        return true;
    default: return false;
    }
}

bool raw_develop_command(transformation_window *w, WPARAM wparam)
{
    raw_develop_settings *s = raw_settings_of(w);
    switch (LOWORD(wparam))
    {
    case tab_strip_id:
        // The page shown already: nothing changes and nothing is written.
        if (s->current_mode == HIWORD(wparam))
            return false;
        s->current_mode = HIWORD(wparam);
        show_raw_develop_page(w);
        return true;
    case trim_check_id:
        // The state is read back from the check box, so the setting can't drift from what the
        // window shows.
        s->trim = SendMessageW(raw_item(w, trim_check_id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        empty_raw_stages(w, 1);
        return true;
    // The method is used by the final sharpening alone, so the kept stages remain valid.
    case raw_develop_menu_bilateral: s->sharpen_method = 0; return true;
    case raw_develop_menu_guided: s->sharpen_method = 1; return true;
    default: return false;
    }
}

bool raw_develop_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    raw_develop_settings *s = raw_settings_of(w);
    switch (message)
    {
    case input_replaced_message:
        // Everything kept belongs to the old input. The results go first, so that the refresh
        // shows histograms of the new input and not of an old stage.
        empty_raw_stages(w, 0);
        refresh_raw_develop_controls(w);
        return false;
    case WM_COMMAND: return raw_develop_command(w, wparam);
    case popup_list_changed_message: return raw_develop_list(w, wparam, lparam);
    case curve_changed_message:
        if (int(wparam) != raw_develop_curve_id)
            return false;
        get_curve_from_control(raw_item(w, raw_develop_curve_id), raw_shown_curve(w));
        // RGB with all channels together edits curve1, the record raw_shown_curve returns for
        // channel 3; copying it keeps the three channels equal.
        if (raw_color_input(w) && s->color_space == 2 && s->channel == 3)
            s->curve2 = s->curve3 = s->curve1;
        empty_raw_stages(w, 3);
        return true;
    case hs_select_changed_message:
        if (int(wparam) != hs_select_id)
            return false;
        // The three balance values arrive packed as bytes, lowest first: 0x0A1464 gives 100, 20
        // and 10.
        s->color_balance[0] = int32_t(lparam & 255);
        s->color_balance[1] = int32_t((lparam >> 8) & 255);
        s->color_balance[2] = int32_t((lparam >> 16) & 255);
        empty_raw_stages(w, 4);
        return true;
    case colorline_changed_message:
        if (int(wparam) != raw_develop_colorline_id)
            return false;
        get_colorline_from_control(raw_item(w, raw_develop_colorline_id), &s->color_line);
        empty_raw_stages(w, 4);
        return true;
    case slider_moved_message:
    case slider_released_message: return raw_develop_slider(w, message, wparam, lparam);
    default: return false;
    }
}

// Adds the window to the steps above. The steps can also run without it, which is why process
// copes with a state that has no curve control.
const transformation_window_steps raw_develop_window = {
    .steps = &raw_develop_steps,
    .class_name = u"raw develop",
    .help_topic = 1790,
    .mask_count = 1,
    .settings_menu = settings_menu_plain,
    .has_amount = 0,
    .replay_reads_default = 1,
    .write_keys = write_schema_keys<raw_develop_keys>,
    .display_at = offsetof(raw_develop_settings, shown),
    .create_controls = create_raw_develop_controls,
    .refresh_controls = refresh_raw_develop_controls,
    .extend_settings_menu = extend_raw_develop_menu,
    .control_message = raw_develop_control_message,
    .close_own_masks = close_raw_develop_pickers,
    .window_message = raw_develop_window_message,
};

} // namespace

// The window table points to its steps, so naming it here is enough to tie both to the menu entry.
TRANSFORMATION_DESCRIPTOR(raw_develop) = describe<raw_develop_window>(menu_raw_develop);
