// Patch sampling runs on the interface thread: at most 441 samples a patch, kept on the stack.

#include "profiles/patch_measurement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/spline_fit.h"
#include "image/pixel_buffer.h"
#include "image/point_samplers.h"
#include "profiles/create_profile_state.h"

// Turns a photographed target into the RGB values a profile is fitted to. The lighting step fills
// corrected_input, by a plain copy for targets without frame patches and through this hook for the
// others. Measuring then samples corrected_input if it has pixels, else working_input, so the
// lighting step has to run first for its correction to count. Results travel in the shared
// create_profile_state: raw means and spreads first, then the gray ramp smoothed and put in order
// in place, and last the stretched copies that the model fit reads.
bool (*profile_illumination_hook)(const pixel_buffer *input, pixel_buffer *output, const double *x, const double *y,
                                  int32_t probe_radius, int32_t count) = nullptr;

namespace
{

// The spread of a group of frame patches around their mean; 0 for an empty group.
double measure_group_error(const patch_triple *rgb, int32_t n)
{
    if (n <= 0)
        return 0;
    double mean[3] = {0, 0, 0}, sum = 0;
    for (int32_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            mean[k] += rgb[i].v[k] / n;
    // The squares of all three channels are summed but divided by n alone, so the result is an RMS
    // distance in RGB space. Two patches at 0.5 and 0.6 in every channel have mean 0.55, a squared
    // distance of 0.0075 each, and an error of about 0.087.
    for (int32_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            sum += (rgb[i].v[k] - mean[k]) * (rgb[i].v[k] - mean[k]);
    return std::sqrt(sum / n);
}

// Every loop over a frame group takes its bound from here, so the cap at max_frame_patches holds
// for sampling, the error check and the lighting surface alike. A group other than these three
// counts as empty.
int32_t measure_group_count(const create_profile_state *s, int32_t group)
{
    switch (group)
    {
    case group_white: return std::min(s->n_white, max_frame_patches);
    case group_frame_gray: return std::min(s->n_frame_gray, max_frame_patches);
    case group_black: return std::min(s->n_black, max_frame_patches);
    default: return 0;
    }
}

// Decides both whether the lighting is corrected through the hook and whether frame patches are
// sampled and checked. For other targets the uniformity errors stay 0.
bool has_frame_patches(int32_t type)
{
    return type == target_colorchecker_dc || type == target_colorchecker_sg || type == target_hct;
}

} // namespace

// Works in two passes: the mean of all samples first, then the mean and spread of only those close
// to it, so dust or a scratch does not pull the result.
double sample_patch(const create_profile_state *s, const pixel_buffer *buffer, const patch_box &box, double *r,
                    double *g, double *b)
{
    double samples[441][3];
    int count = 0;
    for (int i = -10; i <= 10; i++)
        for (int j = -10; j <= 10; j++)
        {
            // The offsets run to 10/40 of the box on each side of its centre, which keeps the grid
            // in the middle half, away from the patch borders. A box 0.04 wide is sampled from
            // -0.01 to +0.01 in steps of 0.001.
            const double u = box.u + box.w / 2 + j * box.w / 40;
            const double v = box.v + box.h / 2 + i * box.h / 40;
            double x = 0, y = 0;
            map_target_point(s->settings.corners, u, v, &x, &y);
            // Points off the image are left out rather than clamped to its edge. The test is
            // negated so that a NaN coordinate is skipped too.
            if (!(x > 0 && x <= buffer->width - 1 && y > 0 && y <= buffer->height - 1))
                continue;
            int sr = 0, sg = 0, sb = 0;
            if (buffer->type == pixel_type_rgb24)
            {
                sample_rgb24(buffer, x, y, &sr, &sg, &sb, 0, 0, 0);
                // Widens 8-bit values to the 16-bit range, 255 * 257 = 65535, so both depths share
                // the divisor below.
                sr *= 257, sg *= 257, sb *= 257;
            }
            else
                sample_rgb48(buffer, x, y, &sr, &sg, &sb, 0, 0, 0);
            samples[count][0] = sr / 65535.0, samples[count][1] = sg / 65535.0, samples[count][2] = sb / 65535.0;
            count++;
        }
    *r = *g = *b = 0;
    if (count == 0)
        return -1;
    double mean[3] = {0, 0, 0};
    for (int n = 0; n < count; n++)
        for (int k = 0; k < 3; k++)
            mean[k] += samples[n][k] / count;
    double kept_mean[3] = {0, 0, 0};
    bool keep[441];
    int kept = 0;
    for (int n = 0; n < count; n++)
    {
        double d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += (samples[n][k] - mean[k]) * (samples[n][k] - mean[k]);
        // Keeps a sample when its distance from the first mean, over the three channels together,
        // is under 0.05.
        keep[n] = std::sqrt(d2) < 0.05;
        if (keep[n])
        {
            kept++;
            for (int k = 0; k < 3; k++)
                kept_mean[k] += samples[n][k];
        }
    }
    // Of a full grid of 441, 331 kept samples still pass and 330 do not. Points off the image were
    // never counted, so they do not add to the 110. The means are still 0 here, as the caller
    // expects with -1.
    if (count - kept > 110 || kept == 0)
        return -1;
    for (int k = 0; k < 3; k++)
        kept_mean[k] /= kept;
    double sum = 0;
    for (int n = 0; n < count; n++)
        if (keep[n])
            for (int k = 0; k < 3; k++)
                sum += (samples[n][k] - kept_mean[k]) * (samples[n][k] - kept_mean[k]);
    *r = kept_mean[0], *g = kept_mean[1], *b = kept_mean[2];
    return std::sqrt(sum / kept);
}

// Only corrected_input is produced here; working_input stays as it was. The result is true on
// failure, the same sense as copy_pixel_buffer and the hook.
bool build_illumination_map(create_profile_state *s)
{
    const int32_t type = s->settings.target_type;
    if (!has_frame_patches(type))
    {
        if (!copy_pixel_buffer(s->working_input, &s->corrected_input))
            return false;
        set_profile_error(s, u"Out of memory");
        return true;
    }
    const int32_t n = measure_group_count(s, group_white);
    const pixel_buffer *in = s->working_input;
    const size_t count = static_cast<size_t>(n);
    std::vector<double> xs(count), ys(count);
    for (int32_t i = 0; i < n; i++)
    {
        patch_box box{};
        get_patch_box(type, group_white, i, false, &box);
        double x = 0, y = 0;
        map_target_point(s->settings.corners, box.u + box.w / 2, box.v + box.h / 2, &x, &y);
        // The hook gets patch centres as fractions of the image, 0 at the first pixel and 1 at the
        // last. An image one pixel wide or high would divide by zero, so it uses 0.
        xs[size_t(i)] = in->width > 1 ? x / (in->width - 1) : 0;
        ys[size_t(i)] = in->height > 1 ? y / (in->height - 1) : 0;
    }
    // The probe radius is a fraction of one target edge, so it follows the size of the target in
    // the photograph. With 1/96 and an edge of 1920 pixels it is 20 pixels.
    const double q = type == target_colorchecker_dc ? 1.0 / 96 : type == target_colorchecker_sg ? 0.013835 : 1.0 / 116;
    const double *c = &s->settings.corners[0][0];
    const double edge = std::hypot(c[6] - c[0], c[7] - c[1]);
    const int32_t probe = round_to_int(q * edge);
    // The null test has to come first; a missing hook and a failing one end in the same error.
    if (!profile_illumination_hook ||
        profile_illumination_hook(in, &s->corrected_input, xs.data(), ys.data(), probe, n))
    {
        set_profile_error(s, u"Cannot correct the target's illumination");
        return true;
    }
    return false;
}

// Needs the frame patches sampled beforehand. The errors stay in uniformity_error as white, gray,
// black, the order the log prints them in. A value over 0.05 only warns, and the measurement goes
// on.
void check_target_illumination(create_profile_state *s)
{
    s->uniformity_error[0] = measure_group_error(s->white_rgb, measure_group_count(s, group_white));
    s->uniformity_error[1] = measure_group_error(s->frame_gray_rgb, measure_group_count(s, group_frame_gray));
    s->uniformity_error[2] = measure_group_error(s->black_rgb, measure_group_count(s, group_black));
    if (s->uniformity_error[0] > 0.05 || s->uniformity_error[1] > 0.05 || s->uniformity_error[2] > 0.05)
        report_warning(u"Non-uniform target illumination was detected.");
}

// Smooths each channel of gray_rgb_raw as a function of the reference Y, so gray_xyz must already
// be loaded. With smoothing off or fewer than four patches the ramp is left as measured.
void smooth_gray_patches(create_profile_state *s)
{
    const int32_t smooth = s->settings.smooth_gray;
    const int32_t n = s->n_gray;
    if (smooth < 1 || smooth > 3 || n < 4)
        return;
    const double value = smooth == 1 ? 1e-5 : smooth == 2 ? 2e-5 : 4e-5;
    const size_t count = static_cast<size_t>(n);
    std::vector<double> x(count), y(count), w(count, 1.0), coefficients(count),
        work(static_cast<size_t>(gcv_spline_work_size(2, n))), out(count * 3);
    for (int32_t i = 0; i < n; i++)
    {
        x[size_t(i)] = s->gray_xyz[i].v[1];
        // A spline needs strictly rising abscissas, so a value that does not rise is set 0.001
        // above the one before. Y values 5, 5, 5.0005 become 5, 5.001, 5.002.
        if (i > 0 && !(x[size_t(i)] > x[size_t(i - 1)]))
            x[size_t(i)] = x[size_t(i - 1)] + 0.001;
    }
    for (int c = 0; c < 3; c++)
    {
        for (int32_t i = 0; i < n; i++)
            y[size_t(i)] = s->gray_rgb_raw[i].v[c];
        // The fit takes this by address, so each channel starts from a fresh copy of the chosen
        // value.
        double mode = value;
        int32_t error = 0;
        fit_gcv_spline(x.data(), y.data(), w.data(), 2, n, coefficients.data(), &mode, work.data(), &error);
        if (error)
        {
            // The channel keeps its measured values.
            set_profile_error(s, u"Spline Smoothing Error");
            for (int32_t i = 0; i < n; i++)
                out[size_t(i) * 3 + size_t(c)] = y[size_t(i)];
            continue;
        }
        int32_t hint = 0;
        double eval_work[4];
        for (int32_t i = 0; i < n; i++)
            out[size_t(i) * 3 + size_t(c)] =
                eval_gcv_spline(0, 2, n, x[size_t(i)], x.data(), coefficients.data(), &hint, eval_work);
    }
    for (int32_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            s->gray_rgb_raw[i].v[c] = out[size_t(i) * 3 + size_t(c)];
}

// The order of the steps matters: sample, reject bad patches, smooth, refuse a reversed ramp,
// repair small order errors, then stretch. A return of 1 comes before gray_rgb and color_rgb are
// written.
int32_t measure_target_patches(create_profile_state *s)
{
    const int32_t type = s->settings.target_type;
    const pixel_buffer *buffer = has_pixels(&s->corrected_input) ? &s->corrected_input : s->working_input;
    s->uniformity_error[0] = s->uniformity_error[1] = s->uniformity_error[2] = 0;
    const int32_t n_gray = std::min(s->n_gray, max_gray_patches), n_color = std::min(s->n_color, max_color_patches);
    patch_box box{};
    for (int32_t i = 0; i < n_gray; i++)
    {
        double *v = s->gray_rgb_raw[i].v;
        s->gray_spread[i] = get_patch_box(type, group_gray, i, false, &box) ? sample_patch(s, buffer, box, &v[0], &v[1], &v[2]) : -1;
    }
    for (int32_t i = 0; i < n_color; i++)
    {
        double *v = s->color_rgb_raw[i].v;
        s->color_spread[i] = get_patch_box(type, group_color, i, false, &box) ? sample_patch(s, buffer, box, &v[0], &v[1], &v[2]) : -1;
    }
    if (has_frame_patches(type))
    {
        patch_triple *groups[3] = {s->white_rgb, s->frame_gray_rgb, s->black_rgb};
        // Relies on the three group constants being consecutive, in the order of the groups array.
        for (int32_t group = group_white; group <= group_black; group++)
            for (int32_t i = 0; i < measure_group_count(s, group); i++)
            {
                double *v = groups[group - group_white][i].v;
                if (get_patch_box(type, group, i, false, &box))
                    sample_patch(s, buffer, box, &v[0], &v[1], &v[2]);
            }
        check_target_illumination(s);
    }
    // Cleared over the whole arrays, so marks from an earlier measurement do not survive.
    std::fill(std::begin(s->bad_gray_patch), std::end(s->bad_gray_patch), uint8_t(0));
    std::fill(std::begin(s->bad_color_patch), std::end(s->bad_color_patch), uint8_t(0));
    bool bad = false;
    // -1 marks a patch without a box or with its samples rejected. All patches are checked before
    // giving up, so each bad one gets its mark.
    for (int32_t i = 0; i < n_gray; i++)
        if (s->gray_spread[i] > 0.05 || s->gray_spread[i] == -1)
            s->bad_gray_patch[i] = 1, bad = true;
    for (int32_t i = 0; i < n_color; i++)
        if (s->color_spread[i] > 0.05 || s->color_spread[i] == -1)
            s->bad_color_patch[i] = 1, bad = true;
    if (bad)
    {
        set_profile_error(s, u"Some gray or color patches are non-uniform.\nBad patches will be identified with an X "
                             u"when you click OK");
        return 1;
    }
    if (n_gray < 2)
    {
        set_profile_error(s, u"Illegal target type");
        return 1;
    }
    // Smoothing can move the ramp's ends and its order, so it goes before the checks that depend
    // on them.
    smooth_gray_patches(s);
    // A negative has its ramp the wrong way round; the order pass below would half mend it.
    for (int c = 0; c < 3; c++)
        if (!(s->gray_rgb_raw[n_gray - 1].v[c] > s->gray_rgb_raw[0].v[c]))
        {
            set_profile_error(s, c == 0 ? u"Gray patches are reversed - cannot profile negative images"
                                        : u"Cannot profile negative images");
            return 1;
        }
    bool exchanged = false;
    // One forward pass, each channel on its own. A value that is too bright is carried upward:
    // 0.2, 0.5, 0.3, 0.4 becomes 0.2, 0.3, 0.4, 0.5.
    for (int32_t f = 1; f < n_gray; f++)
        for (int c = 0; c < 3; c++)
            if (s->gray_rgb_raw[f - 1].v[c] > s->gray_rgb_raw[f].v[c])
            {
                std::swap(s->gray_rgb_raw[f - 1].v[c], s->gray_rgb_raw[f].v[c]);
                exchanged = true;
            }
    if (exchanged)
        report_warning(u"One of more gray patches not in increasing brightness order.\nTarget lighting may be uneven");
    const double *black = s->gray_rgb_raw[0].v, *white = s->gray_rgb_raw[n_gray - 1].v;
    if (black[0] < 0.01 || black[1] < 0.01 || black[2] < 0.01)
        report_warning(u"Target image blacks are clipped");
    if (white[0] > 0.99 || white[1] > 0.99 || white[2] > 0.99)
        report_warning(u"Target image whites are clipped");
    // Maps black to 0 and white to 1: with ends 0.05 and 0.85, 0.45 becomes 0.5. The divisor is
    // positive, because the reversal check left white above black and the exchanges can only lower
    // the first patch and raise the last.
    auto stretch = [&](const patch_triple &in, patch_triple *out) {
        for (int c = 0; c < 3; c++)
            out->v[c] = s->settings.stretch ? (in.v[c] - black[c]) / (white[c] - black[c]) : in.v[c];
    };
    const patch_triple b0 = s->gray_rgb_raw[0], w0 = s->gray_rgb_raw[n_gray - 1];
    // The lambda holds black and white by reference, so from here it reads these copies.
    black = b0.v, white = w0.v;
    for (int32_t i = 0; i < n_gray; i++)
        stretch(s->gray_rgb_raw[i], &s->gray_rgb[i]);
    for (int32_t i = 0; i < n_color; i++)
        stretch(s->color_rgb_raw[i], &s->color_rgb[i]);
    return 0;
}
