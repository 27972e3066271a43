/*
 * Turns typed density readings of a gray step strip into two curves, a response and its inverse,
 * and stores the readings as one line of text. A negative density means "not measured" throughout:
 * the defaults set it, blank input restores it, and the curve computation skips it. The formatter
 * and the parser must agree on the key names and on the version number after the first word.
 */
#include "print/gray_calibration.h"

#include <cmath>

#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/versioned_file.h"

void set_gray_calibration_defaults(gray_calibration_settings *settings)
{
    settings->gamma = 2.2222222222222223;
    for (double &d : settings->density)
        d = -1;
}

std::u16string format_gray_calibration_settings(const gray_calibration_settings *settings)
{
    begin_c_number_format();
    char16_t part[100];
    format_text(part, u"gray_calibration 0 gamma %4zf", settings->gamma);
    std::u16string line = part;
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        format_text(part, u" density%d %5zf", i, settings->density[i]);
        line += part;
    }
    end_c_number_format();
    return line;
}

void parse_gray_calibration_settings(int count, const char16_t *const *tokens, gray_calibration_settings *settings)
{
    begin_c_number_format();
    if (count > 1)
        check_settings_version(tokens[1], 0, u"GrayCalibration");
    get_double_arg(count, tokens, u"gamma", &settings->gamma);
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        char16_t key[20];
        format_text(key, u"density%d", i);
        get_double_arg(count, tokens, key, &settings->density[i]);
    }
    end_c_number_format();
}

// Returns true on failure, after reporting the reason. Settings are filled in as the inputs are
// read, so a failure can leave them partly updated, while both curves are written only on success.
bool compute_gray_calibration_curves(const char16_t *gamma_text, const char16_t *const density_texts[],
                                     gray_calibration_settings *settings, curve_record *response,
                                     curve_record *correction)
{
    double gamma = 0;
    if (eval_expression(gamma_text, &gamma))
    {
        report_error(u"Bad gamma value: %s", gamma_text);
        return true;
    }
    if (gamma < 0.5 || gamma > 5)
    {
        report_error(u"Gamma value out of range: %s", gamma_text);
        return true;
    }
    settings->gamma = gamma;
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        // A null entry is treated like an empty one, and text of only spaces or tabs also counts
        // as not measured.
        const char16_t *text = density_texts[i] ? density_texts[i] : u"";
        bool blank = true;
        for (const char16_t *c = text; *c; c++)
            blank = blank && (*c == u' ' || *c == u'\t');
        if (blank)
        {
            settings->density[i] = -1;
            continue;
        }
        double value = 0;
        const bool bad = eval_expression(text, &value);
        settings->density[i] = value;
        if (bad)
        {
            report_error(u"Bad density value: %d%% - %s", 100 - 5 * i, text);
            return true;
        }
        if (value < 0 || value > 10)
        {
            report_error(u"Density value out of range: %d%% - %s", 100 - 5 * i, text);
            return true;
        }
    }

    double reflectance[gray_calibration_patches];
    int darkest = -1, lightest = -1;
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        if (settings->density[i] < 0)
            continue;
        // Density is a base-10 logarithm, so 1.0 gives reflectance 0.1. Slots for unmeasured
        // patches stay uninitialised, so later loops must repeat the negative-density test before
        // reading them.
        reflectance[i] = std::pow(10.0, -settings->density[i]);
        // A density of 0 gives reflectance 1 and cannot be the darkest. Strict comparisons let the
        // first of equal readings win.
        if (reflectance[i] < 1 && (darkest < 0 || reflectance[i] < reflectance[darkest]))
            darkest = i;
        if (lightest < 0 || reflectance[i] > reflectance[lightest])
            lightest = i;
    }
    if (darkest < 0)
    {
        report_error(u"No density values entered");
        return true;
    }
    // One density, or all alike, leaves nothing to normalise against.
    if (!(reflectance[lightest] > reflectance[darkest]))
    {
        report_error(u"At least two different density values are needed");
        return true;
    }

    curve_record r{}, c{};
    r.style = c.style = 2;
    // The extremes may come in either order; patches outside them are left out of the curves.
    const int from = darkest < lightest ? darkest : lightest, to = darkest < lightest ? lightest : darkest;
    const double span = reflectance[lightest] - reflectance[darkest];
    for (int i = from; i <= to; i++)
    {
        if (settings->density[i] < 0)
            continue;
        const double n = (reflectance[i] - reflectance[darkest]) / span;
        // Integer division truncates: patch 1 lands on 12, patch 20 on 255.
        r.x[r.count] = i * 255 / 20;
        // With densities 1.0, 0.5 and 0.1 and gamma 2.2222, the middle patch has n = 0.2162 /
        // 0.6943 = 0.311, which becomes 151; the extremes become 0 and 255.
        r.y[r.count] = clamp_u8(round_to_int(std::pow(n, 1 / gamma) * 255));
        r.count++;
    }
    // The correction swaps the axes; a response that does not rise would repeat or reverse its
    // x values, so only points beyond the last one kept go in.
    for (int k = 0; k < r.count; k++)
    {
        const int x = r.y[k];
        // Outputs 0, 90, 80, 255 keep 0, 90 and 255. If the lightest patch comes first, 255 blocks
        // everything after it, leaving one point, which the count check below rejects.
        if (c.count > 0 && x <= c.x[c.count - 1])
            continue;
        c.x[c.count] = x;
        c.y[c.count] = r.x[k];
        c.count++;
    }
    if (c.count < 2)
    {
        report_error(u"At least two different density values are needed");
        return true;
    }
    *response = r;
    *correction = c;
    return false;
}
