// Create Profile's settings, build pipeline and replay.  The profile is built on the
// interface thread; only the conversion of the target through it runs on the strip runner.

#include "profiles/create_profile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "foundation/args.h"
#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "profiles/icc_writer.h"
#include "profiles/patch_measurement.h"
#include "profiles/profile_model.h"
#include "profiles/reference_files.h"
#include "profiles/target_layouts.h"

// Remembers whether the C number format was already in force, so that scopes can nest: an inner
// object finds it set, and its destructor leaves it on for the outer one.
profile_number_format::profile_number_format() : was_c(is_c_number_format())
{
    begin_c_number_format();
}

profile_number_format::~profile_number_format()
{
    if (!was_c)
        end_c_number_format();
}

// The image record, when there is one, gets text; the user is shown message if given, else the
// same text. It is passed through "%s" so that a percent sign in a file name is not taken as a
// format code.
void set_profile_error(create_profile_state *state, const char16_t *text, const char16_t *message)
{
    if (state->img)
        copy_text(text, state->img->error_text, image_text_size - 1);
    report_error(u"%s", message ? message : text);
}

namespace
{

const char16_t *const create_profile_corner_keys[8] = {u"cx0", u"cy0", u"cx1", u"cy1", u"cx2", u"cy2", u"cx3", u"cy3"};

// A curve through the points with x rising strictly: coincident points are merged (their
// mean taken), a point behind its predecessor dropped.
int32_t merge_curve_points(std::vector<double> *x, std::vector<double> *y)
{
    // Compacts in place: kept is the length of the finished front part and merged counts the
    // points averaged into its last entry. For x 0, 0, 0.5 and y 0, 0.04, 0.4 the second point
    // gives (0 * 1 + 0.04) / 2 = 0.02, leaving x 0, 0.5 and y 0.02, 0.4.
    size_t kept = 0;
    int merged = 1;
    for (size_t i = 0; i < x->size(); i++)
    {
        if (kept > 0 && (*x)[i] == (*x)[kept - 1])
        {
            (*y)[kept - 1] = ((*y)[kept - 1] * merged + (*y)[i]) / (merged + 1);
            merged++;
            continue;
        }
        if (kept > 0 && (*x)[i] < (*x)[kept - 1])
            continue;
        (*x)[kept] = (*x)[i], (*y)[kept] = (*y)[i];
        kept++, merged = 1;
    }
    x->resize(kept), y->resize(kept);
    return int32_t(kept);
}

void drop_cached_display(create_profile_state *s)
{
    if (s->img)
        call_free_display_transforms(s->img);
}

} // namespace

void set_create_profile_defaults(create_profile_settings *set, int32_t width, int32_t height)
{
    set->target_type = target_colorchecker;
    set->reflective = 1;
    set->smooth_gray = 2;
    set->fit_order = 2;
    set->fit_zero_residuals = 0;
    set->stretch = 1;
    const double w = width, h = height;
    // Corners go around the image, x before y, and lie on the outermost pixels, hence w - 1 and h
    // - 1. The parser and the command line use the same scale.
    const double corners[4][2] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
    std::copy(&corners[0][0], &corners[0][0] + 8, &set->corners[0][0]);
    set->reference_file[0] = set->description[0] = 0;
    // Dividing the yyyymmdd number by 10000 drops month and day and leaves the year.
    format_text(set->copyright, u"Copyright (C) %d <copyright holder>, All Rights Reserved", get_today_yyyymmdd() / 10000);
    set->results_mode = 0;
    set->display = 2;
    set->sync_scroll = 1;
}

void parse_create_profile_settings(int count, const char16_t *const *tokens, create_profile_settings *set,
                                   int32_t width, int32_t height)
{
    // Keeps the C number format for the whole function, so fractions are read with a decimal point
    // whatever the user's regional settings.
    profile_number_format number_format;
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Create Profile");
    get_int_arg(count, tokens, u"target_type", &set->target_type);
    get_int_arg(count, tokens, u"reflective", &set->reflective);
    get_int_arg(count, tokens, u"stretch", &set->stretch);
    get_int_arg(count, tokens, u"smooth_gray", &set->smooth_gray);
    get_int_arg(count, tokens, u"fit_order", &set->fit_order);
    get_int_arg(count, tokens, u"fit_zero_residuals", &set->fit_zero_residuals);
    get_int_arg(count, tokens, u"results_mode", &set->results_mode);
    // Even k is an x, odd k a y, of corner k / 2: cx1 is k = 2 and lands in corners[1][0]. With a
    // width of 4001, a fraction of 0.25 becomes 0.25 * 4000 = pixel 1000. A missing or non-finite
    // value leaves the corner as it was.
    for (int k = 0; k < 8; k++)
    {
        double f = 0;
        if (!get_double_arg(count, tokens, create_profile_corner_keys[k], &f) && std::isfinite(f))
            set->corners[k / 2][k % 2] = round_to_int(std::clamp(f, -1e6, 1e6) * ((k % 2 ? height : width) - 1));
    }
    get_string_arg(count, tokens, u"reference_file", set->reference_file, max_path_length);
    get_string_arg(count, tokens, u"description", set->description, 255);
    get_string_arg(count, tokens, u"copyright", set->copyright, 255);
    get_int_arg(count, tokens, u"display", &set->display);
    get_int_arg(count, tokens, u"sync_scroll", &set->sync_scroll);
}

std::u16string make_create_profile_line(const create_profile_settings *set, int32_t width, int32_t height)
{
    profile_number_format number_format;
    double f[8];
    for (int k = 0; k < 8; k++)
    {
        // The inverse of the parser's scaling: pixel 1000 of a width of 4001 gives 1000 / 4000 =
        // 0.25. An image one pixel wide or high has size 0 and writes 0 instead of dividing by it.
        const double size = (k % 2 ? height : width) - 1;
        f[k] = size > 0 ? set->corners[k / 2][k % 2] / size : 0;
    }
    std::u16string line(2000, u'\0');
    format_text(line.data(), line.size(),
                u"create_profile 0 target_type %d reflective %d stretch %d smooth_gray %d fit_order %d "
                u"fit_zero_residuals %d results_mode %d cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf cx2 %4zf cy2 %4zf "
                u"cx3 %4zf cy3 %4zf reference_file ″%s″ description ″%s″ copyright ″%s″ display %d sync_scroll %d",
                set->target_type, set->reflective, set->stretch, set->smooth_gray, set->fit_order,
                set->fit_zero_residuals, set->results_mode, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                set->reference_file, set->description, set->copyright, set->display, set->sync_scroll);
    // The string served as a fixed buffer; without the cut its unused NULs would remain part of
    // the line.
    line.resize(get_text_length(line.c_str()));
    return line;
}

// Call this whenever target_type changes: build_gray_curves takes its loop limits from these
// counts, and build_profile does not set them itself. The marks are cleared because they are kept
// by patch index, which means another patch in another layout.
void apply_target_type(create_profile_state *s)
{
    const target_counts c = get_target_counts(s->settings.target_type);
    s->n_gray = c.n_gray, s->n_color = c.n_color, s->n_white = c.n_white;
    s->n_frame_gray = c.n_frame_gray, s->n_black = c.n_black;
    std::fill(std::begin(s->bad_color_patch), std::end(s->bad_color_patch), uint8_t(0));
    std::fill(std::begin(s->bad_gray_patch), std::end(s->bad_gray_patch), uint8_t(0));
}

// The curves take pixel values as they are, as the profile's input tables will: their points
// lie at the measured (not stretched) values, with the stretched or plain lightness as the
// target, held at 0 below the darkest patch and at 1 above the lightest.
bool build_gray_curves(create_profile_state *s)
{
    // Patches are expected from dark to light; n is capped at the size of the patch arrays.
    const int32_t n = std::min(s->n_gray, max_gray_patches);
    std::vector<double> x, y, tangents, work;
    for (int c = 0; c < 3; c++)
    {
        // Written as a negated "greater than" so that equal values and NaN are refused as well as
        // a falling ramp.
        if (!(s->gray_rgb_raw[n - 1].v[c] > s->gray_rgb_raw[0].v[c]))
        {
            set_profile_error(s, c == 0 ? u"Gray patches are reversed - cannot profile negative images"
                                        : u"Cannot profile negative images");
            return true;
        }
        // The end points (0, 0) and (1, 1) make the curve span the whole input range. A patch
        // clamped to 0 or 1 coincides with one of them and is averaged with it by
        // merge_curve_points.
        x.assign(1, 0.0), y.assign(1, 0.0);
        for (int32_t i = 0; i < n; i++)
            x.push_back(std::clamp(s->gray_rgb_raw[i].v[c], 0.0, 1.0)), y.push_back(s->gray_lab[i].v[0] / 100);
        x.push_back(1), y.push_back(1);
        const int32_t count = merge_curve_points(&x, &y);
        if (count < 2)
        {
            set_profile_error(s, u"Cannot profile negative images");
            return true;
        }
        tangents.assign(size_t(count), 0), work.assign(size_t(count), 0);
        build_spline_lut16(count, x.data(), y.data(), tangents.data(), work.data(), 0, 65535, 0, 65535,
                           s->gray_curves[c]);
    }
    // Gray patches get their target directly, the same value in all three channels, without a pass
    // through the curves: a lightness of 50 becomes 0.5, 0.5, 0.5.
    for (int32_t i = 0; i < n; i++)
    {
        const double t = s->gray_lab[i].v[0] / 100;
        s->gray_rgb[i] = {{t, t, t}};
    }
    for (int32_t i = 0; i < std::min(s->n_color, max_color_patches); i++)
        for (int c = 0; c < 3; c++)
        {
            // The curve table is indexed by the raw value on a 16-bit scale: 0.2 reads entry
            // 13107. The clamp keeps values outside 0..1 within the table.
            const int index = std::clamp(round_to_int(s->color_rgb_raw[i].v[c] * 65535), 0, 65535);
            s->color_rgb[i].v[c] = s->gray_curves[c][index] / 65535.0;
        }
    return false;
}

// A 16-bit target goes through Little CMS's high-resolution precalculated table: within about
// one 8-bit step of the exact pipeline (a fifteenth of one on average), many times quicker on
// the profile's lookup table.  The rest as any conversion.
bool convert_through_profile(const pixel_buffer *in, pixel_buffer *out, const uint8_t *profile, int32_t size)
{
    // With color management switched off, 16-bit input also takes the general path.
    if (in->type != pixel_type_rgb48 || !color_settings.enabled)
        return convert_image_to_working_rgb(in, out, profile, size);
    const profile_slot &working = color_settings.wcsprofile;
    const std::shared_ptr<pixel_transform> t =
        get_conversion_transform(profile, size, default_builtin_srgb, lcms_bgr16, working.bytes, working.size,
                                 default_lcms_srgb, lcms_bgr16, INTENT_PERCEPTUAL, lcms_no_cache | cmsFLAGS_HIGHRESPRECALC);
    // The output starts with the input's profile; it is replaced below once the pixels are in the
    // working space, so that the tag describes the converted values.
    if (!t || alloc_pixel_buffer_with_profile(out, pixel_type_rgb48, in->width, in->height, in->resolution, in->profile,
                                              in->profile_size, in->tags))
        return true;
    if (transform_pixel_rows(t.get(), in, out, u"Convert to Working Color Space"))
        return true;
    const profile_bytes fallback = get_builtin_srgb_profile();
    // An empty working profile means the built-in sRGB, the same fallback the transform was given
    // as its default.
    return working.size > 0 ? set_pixel_buffer_profile(out, working.bytes, working.size)
                            : set_pixel_buffer_profile(out, fallback.bytes, fallback.size);
}

// Runs in a fixed order: settings are checked, the reference file is read, the target is measured
// and modelled, the grid is filled, the profile is written and the target is converted through it.
// The first failure ends the build with true. The caller must have set the patch counts with
// apply_target_type.
bool build_profile(create_profile_state *s)
{
    const create_profile_settings &set = s->settings;
    // The comma operator reports the error and then makes the return value true; the checks below
    // use the same form.
    if (set.target_type < 0 || set.target_type >= target_kind_count)
        return set_profile_error(s, u"Illegal target type"), true;
    if (set.fit_order < 0 || set.fit_order > 2)
        return set_profile_error(s, u"Illegal fit order"), true;
    if (set.smooth_gray < 0 || set.smooth_gray > 3)
        return set_profile_error(s, u"Illegal gray curve smoothing"), true;
    if (!set.reference_file[0])
        return set_profile_error(s, u"No reference file selected"), true;
    char16_t text[600], message[600], name[path_buffer_size];
    get_file_name(set.reference_file, name);
    const int32_t result = read_reference_file(s, set.reference_file);
    switch (result)
    {
    case reference_ok: break;
    case reference_cannot_open: format_text(text, u"Can't open reference file: %s", set.reference_file); break;
    case reference_missing_gray: format_text(text, u"Missing gray patches in reference file: %s", name); break;
    case reference_missing_color: format_text(text, u"Missing color patches in reference file: %s", name); break;
    case reference_wrong_target: format_text(text, u"Incorrect reference file for target type: %s", name); break;
    default: format_text(text, u"Unrecognized reference file: %s", name); break;
    }
    if (result != reference_ok)
    {
        // An unrecognized file shows the user this general message while the image record keeps
        // the more specific text. For reference_no_range the general message replaces both, since
        // the switch has no text of its own for it. The other failures pass null and use one text
        // for both.
        format_text(message, u"Illegal reference file: %s", name);
        const bool illegal = result == reference_unrecognized || result == reference_no_range;
        if (result == reference_no_range)
            copy_text(message, text, 599);
        set_profile_error(s, text, illegal ? message : nullptr);
        return true;
    }
    if (!set.description[0])
        return set_profile_error(s, u"Missing profile description"), true;
    // Control characters, such as tabs and line breaks, are refused along with the three named in
    // the message.
    for (const char16_t *p = set.description; *p; p++)
        if (*p < 0x20 || *p == u'/' || *p == u':' || *p == u'\\')
            return set_profile_error(s, u"Illegal character in profile description (/, \\\\, or :)",
                                     u"Illegal character in profile description"),
                   true;
    // The order matters: the curves need the measured raw patch values, and the fit comes after
    // build_gray_curves has filled gray_rgb and color_rgb. Evaluation stops at the first failure,
    // and no message is added here, so each step has to report its own.
    if (build_illumination_map(s) || measure_target_patches(s) || build_gray_curves(s) || fit_profile_model(s))
        return true;
    for (int r = 0; r < profile_grid_points; r++)
        for (int g = 0; g < profile_grid_points; g++)
            for (int b = 0; b < profile_grid_points; b++)
            {
                // The divisor is tied to profile_grid_points: the last node reaches exactly 1.0
                // only with 17 points per axis.
                const double rgb[3] = {r / 16.0, g / 16.0, b / 16.0};
                double lab[3];
                evaluate_profile_model(s, rgb[0], rgb[1], rgb[2], lab);
                // Adds the interpolated patch errors to the smooth model, pulling the grid toward
                // the measured patches.
                if (set.fit_zero_residuals)
                {
                    double delta[3];
                    interpolate_residuals(s, rgb[0], rgb[1], rgb[2], delta);
                    for (int k = 0; k < 3; k++)
                        lab[k] += delta[k];
                }
                uint16_t *node = s->profile_grid[r][g][b];
                // The 16-bit Lab encoding of ICC version 2 profiles: L 100 becomes 65280, and a or
                // b is offset by 32768, so 0 gives 32768 and 10 gives 35328. The clamp on a and b
                // stops 128, which would be 65536, from wrapping to 0.
                node[0] = uint16_t(round_to_int(std::clamp(lab[0], 0.0, 100.0) * 652.8));
                node[1] = uint16_t(std::clamp(round_to_int(lab[1] * 256 + 32768), 0, 65535));
                node[2] = uint16_t(std::clamp(round_to_int(lab[2] * 256 + 32768), 0, 65535));
            }
    // Must come after the grid is complete and before the conversion, which reads profile_data. A
    // null output skips the conversion and only builds the profile.
    build_icc_profile(s);
    if (s->output && convert_through_profile(s->working_input, s->output, s->profile_data, s->profile_size))
        return set_profile_error(s, u"Cannot convert the target through the profile"), true;
    drop_cached_display(s);
    return false;
}

uint8_t process_create_profile(create_profile_state *s)
{
    const pixel_buffer *in = s->working_input;
    // This error goes to the image record only; nothing is shown to the user.
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
    {
        if (s->img)
            copy_text(u"Illegal input image type", s->img->error_text, image_text_size - 1);
        return 1;
    }
    // A bypassed image passes through as a copy, and neither the profile nor results_shown
    // changes.
    if (s->img && is_image_bypassed(s->img))
        return copy_pixel_buffer(in, s->output) ? 1 : 0;
    if (build_profile(s))
        return 1;
    // Set only after a complete build, so a failed one leaves the flag as it was.
    s->results_shown = 1;
    drop_cached_display(s);
    return 0;
}

// Releases corrected_input only; the output is not touched.
void free_create_profile_state(create_profile_state *s)
{
    free_pixel_buffer(&s->corrected_input);
}
