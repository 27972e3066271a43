// The log is the user's check of a build: one line per patch with its error.

#include "profiles/profile_log.h"

#include <algorithm>
#include <cmath>

#include "color/color_math.h"
#include "foundation/format_text.h"
#include "profiles/create_profile_state.h"
#include "profiles/profile_model.h"
#include "profiles/target_layouts.h"

namespace
{

// Builds the text report of a finished build by appending one formatted line after another to a
// single string. The settings and primaries come first, then the measured ends of the ramp and the
// lighting errors, then a table of gray and colour patches with their errors and a summary.
// Everything is read from create_profile_state, so the patches must be measured and the model
// fitted before the log is made. The patch errors come from running each measured RGB through the
// fitted model and comparing it with the reference L*a*b*.
struct log_writer
{
    std::u16string text;
    template<typename... A>
    void line(const char16_t *format, A... args)
    {
        char16_t out[600];
        format_text(out, format, args...);
        text += out;
        text += u"\r\n";
    }
};

// Sends one channel at full and the others at 0 through the linear model, whatever fit order is in
// use, and turns the L*a*b* into x = X / (X + Y + Z). XYZ of 40, 20, 5 gives about 0.615, 0.308. A
// sum that is not positive gives 0, 0.
void log_chromaticity(const create_profile_state *s, int channel, double *x, double *y)
{
    double rgb[3] = {0, 0, 0}, lab[3], xyz[3];
    rgb[channel] = 1;
    evaluate_linear_model(s, rgb[0], rgb[1], rgb[2], lab);
    lab_to_xyz(lab[0], lab[1], lab[2], &xyz[0], &xyz[1], &xyz[2]);
    const double sum = xyz[0] + xyz[1] + xyz[2];
    *x = sum > 0 ? xyz[0] / sum : 0, *y = sum > 0 ? xyz[1] / sum : 0;
}

} // namespace

// The plain distance in L*a*b*: differences of 0, 3 and 4 give 5. Interpolated residuals are not
// applied, so this is the error of the fit itself even when the residuals option is on. The index
// is not checked.
double get_patch_delta_e(const create_profile_state *s, int32_t index, bool gray)
{
    const double *rgb = gray ? s->gray_rgb[index].v : s->color_rgb[index].v;
    const double *ref = gray ? s->gray_lab[index].v : s->color_lab[index].v;
    double lab[3];
    evaluate_profile_model(s, rgb[0], rgb[1], rgb[2], lab);
    return std::sqrt((lab[0] - ref[0]) * (lab[0] - ref[0]) + (lab[1] - ref[1]) * (lab[1] - ref[1]) +
                     (lab[2] - ref[2]) * (lab[2] - ref[2]));
}

std::u16string format_profile_log(const create_profile_state *s, int32_t yyyymmdd)
{
    static const char16_t *const months[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                               u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // Indexed by target_type, so the names must stay in the order of the target constants. A type
    // outside the table leaves the line out.
    static const char16_t *const targets[7] = {u"IT8",          u"ColorChecker",     u"ColorChecker DC",
                                               u"ColorChecker SG", u"HCT",          u"SpycerCheckr 24",
                                               u"SpycerCheckr 48"};
    static const char16_t *const orders[3] = {u"Linear", u"Quadratic", u"Cubic"};
    static const char16_t *const smoothing[4] = {u"No", u"Light", u"Medium", u"Heavy"};
    const create_profile_settings &set = s->settings;
    log_writer log;
    log.line(u"Profile Log");
    // The clamp keeps the table index valid for a malformed date: 0 gives month 1 and prints as
    // Jan.
    const int month = std::clamp(yyyymmdd / 100 % 100, 1, 12);
    log.line(u"%d-%s-%d", yyyymmdd % 100, months[month - 1], yyyymmdd / 10000);
    log.line(u"");
    log.line(u"Description: %s", set.description);
    log.line(u"Copyright: %s", set.copyright);
    log.line(u"");
    if (set.target_type >= 0 && set.target_type < 7)
        log.line(u"Target Type: %s", targets[set.target_type]);
    log.line(u"");
    log.line(u"Options:");
    if (set.stretch)
        log.line(u"  Stretch to Full Dynamic Range");
    // Logs the order really fitted, so a 24-patch target set to cubic is listed as Quadratic.
    const int32_t order = get_effective_fit_order(s);
    if (order >= 0 && order < 3)
        log.line(u"  Regression Type: %s", orders[order]);
    log.line(set.fit_zero_residuals ? u"  Residuals eliminated" : u"  Residuals not eliminated");
    if (set.smooth_gray >= 0 && set.smooth_gray < 4)
        log.line(u"  %s gamma curve smoothing", smoothing[set.smooth_gray]);
    log.line(u"");
    static const char16_t *const primaries[3] = {u"Red", u"Green", u"Blue"};
    for (int c = 0; c < 3; c++)
    {
        double x = 0, y = 0;
        log_chromaticity(s, c, &x, &y);
        log.line(u"Estimated %s Primary CIE xy: (%3f, %3f)", primaries[c], x, y);
    }
    log.line(u"");
    // Taken from the raw values, since after a stretch the ends would always read 0% and 100%. The
    // first gray patch is the darkest and the last the lightest; the max keeps the index at 0 when
    // there are no gray patches.
    const double *dmax = s->gray_rgb_raw[0].v, *dmin = s->gray_rgb_raw[std::max(s->n_gray - 1, 0)].v;
    log.line(u"Dmax Patch RGB: (%2f%%, %2f%%, %2f%%)", dmax[0] * 100, dmax[1] * 100, dmax[2] * 100);
    log.line(u"Dmin Patch RGB: (%2f%%, %2f%%, %2f%%)", dmin[0] * 100, dmin[1] * 100, dmin[2] * 100);
    log.line(u"");
    const int32_t type = set.target_type;
    if (type == target_colorchecker_dc || type == target_colorchecker_sg || type == target_hct)
    {
        log.line(u"RMS White Uniformity Error: %2f%%", s->uniformity_error[0] * 100);
        log.line(u"RMS Gray Uniformity Error: %2f%%", s->uniformity_error[1] * 100);
        log.line(u"RMS Black Uniformity Error: %2f%%", s->uniformity_error[2] * 100);
        log.line(u"");
    }
    // Both tables add to these, so the average and the maximum cover gray and colour patches
    // together.
    double total = 0, largest = 0;
    auto block = [&](bool gray) {
        log.line(gray ? u"Gray Patches" : u"Color Patches");
        log.line(u"");
        log.line(u"\tRMS");
        log.line(u"\tUniform\tDelta");
        log.line(u"Patch\tErr\tE");
        const int32_t n = gray ? s->n_gray : s->n_color;
        for (int32_t i = 0; i < n; i++)
        {
            char16_t name[32];
            if (gray)
                format_gray_patch_name(i, type, name, 32);
            else
                format_color_patch_name(i, type, name, 32);
            const double e = get_patch_delta_e(s, i, gray);
            total += e, largest = std::max(largest, e);
            // The spread is shown in 8-bit levels: 0.02 becomes 5.1.
            log.line(u"%s\t%2f\t%3f", name, (gray ? s->gray_spread[i] : s->color_spread[i]) * 255, e);
        }
    };
    block(true);
    log.line(u"");
    block(false);
    log.line(u"");
    const int32_t count = s->n_gray + s->n_color;
    log.line(u"Average Delta E = %2f", count > 0 ? total / count : 0.0);
    log.line(u"Max Delta E = %2f", largest);
    return log.text;
}
