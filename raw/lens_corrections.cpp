// The three lens passes.  Distortion and chromatic aberration measure radii in half the shorter
// side, so a portrait corrects like its landscape twin turned; vignetting measures them in half
// the diagonal (1 at the corners), the unit its coefficients were fitted in.

#include "raw/lens_corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/exiftool.h"
#include "foundation/strings.h"
#include "image/metadata_text.h"
#include "image/output_buffers.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"

namespace
{

// Corrects a gray or RGB 16-bit image for one lens by resampling and scaling its pixels. The
// choose functions reduce a profile's lists to one entry per correction, by focal length first,
// then aperture, and for vignetting distance. apply_lens_corrections fills one lens_pass with the
// image's geometry and hands it to the row functions, in the order distortion, vignetting,
// chromatic aberration, each pass reading what the one before it wrote. The row functions work on
// whole strips of rows, read the lens_pass without changing it, and return nonzero as soon as the
// progress step asks them to stop.
inline double lens_radial_factor(double r2, int32_t model, double c1, double c2, double c3)
{
    switch (model)
    {
    // The constant term makes the factor 1 at r = 1, the middle of the longer sides, so the image
    // keeps its size there whatever c1 is.
    case 0: return 1 - c1 + c1 * r2;
    // Here the factor is 1 at the centre instead, and the scale at r = 1 is 1 + c1 + c2.
    case 1: return 1 + c1 * r2 + c2 * r2 * r2;
    case 2:
    {
        // The odd powers need r itself. With c1 = 0.01, c2 = -0.03, c3 = 0 and r = 1.5 the factor
        // is 0.03375 - 0.0675 + 1.02 = 0.98625; at r = 1 it is 1.
        const double r = std::sqrt(r2);
        return c1 * r2 * r + c2 * r2 + c3 * r + 1 - c1 - c2 - c3;
    }
    default: return 1;
    }
}

// What the row functions share. entry is set anew before the distortion and the vignetting pass,
// since both read their coefficients from it.
struct lens_pass
{
    double cx, cy;
    double norm;  // half the shorter side (distortion, chromatic aberration)
    double scale; // trim
    const lens_entry *entry;
    const lens_ca_entry *ca;
    int32_t ca_mode;
    double red, blue;
    double diagonal2; // (half the diagonal)^2
};

uint8_t lens_distortion_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                             int32_t last, void *data)
{
    const auto *p = static_cast<const lens_pass *>(data);
    const lens_entry &e = *p->entry;
    const double inv2 = 1.0 / (p->norm * p->norm);
    const bool color = in->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
    {
        uint16_t *o = reinterpret_cast<uint16_t *>(out->rows[y]);
        const double v = y - p->cy;
        for (int32_t x = 0; x < in->width; x++)
        {
            const double u = x - p->cx;
            // The mapping runs backwards: each output pixel asks where in the input its value
            // lies, so no output pixel is left unwritten. With f = 1.02 a pixel 100 to the right
            // of the centre is read from 102 to the right.
            const double f = p->scale * lens_radial_factor((u * u + v * v) * inv2, e.model, e.c[0], e.c[1], e.c[2]);
            const double sx = p->cx + f * u, sy = p->cy + f * v;
            if (color)
            {
                int r, g, b;
                sample_rgb48(in, sx, sy, &r, &g, &b, 0, 0, 0);
                // Samples lie blue, green, red in memory, while the sampler hands them back as
                // red, green, blue.
                o[3 * x] = uint16_t(b);
                o[3 * x + 1] = uint16_t(g);
                o[3 * x + 2] = uint16_t(r);
            }
            else
                o[x] = uint16_t(sample_gray16(in, sx, sy, 0));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// One row's samples times their gains (one gain a pixel, channels samples a pixel), rounded
// and clamped; vectorised, with the same results as the scalar form.
#if defined(__clang__)
#define VIGNETTE_CLONES
#else
// GCC builds one copy of the function for each listed target and picks one by the processor at run
// time; "default" serves the processors that match neither of the others.
#define VIGNETTE_CLONES                                                                                            \
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), optimize("no-trapping-math")))
#endif
VIGNETTE_CLONES void vignette_gains(double v2, double cx, double diagonal2, double k1, double k2, double k3,
                                    double *__restrict gain, int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        const double u = x - cx;
        const double t = (u * u + v2) / diagonal2;
        gain[x] = 1.0 / (1 + k1 * t + k2 * t * t + k3 * t * t * t);
    }
}

// in and out must not overlap, as __restrict promises the compiler; the caller gives rows of two
// different buffers. A sample of 20000 with a gain of 1.4286 becomes 28572, and one of 60000 is
// held at 65535.
VIGNETTE_CLONES void vignette_samples(const uint16_t *__restrict in, uint16_t *__restrict out,
                                      const double *__restrict gain, int32_t width, int channels)
{
    if (channels == 3)
        for (int32_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
            {
                double value = std::round(in[3 * x + c] * gain[x]);
                value = value < 0 ? 0 : value;
                value = value > 65535 ? 65535 : value;
                // The clamp has to come first: converting a double outside the integer's range is
                // undefined, and a plain cut to 16 bits would wrap bright samples to dark ones.
                out[3 * x + c] = uint16_t(int32_t(value));
            }
    else
        for (int32_t x = 0; x < width; x++)
        {
            double value = std::round(in[x] * gain[x]);
            value = value < 0 ? 0 : value;
            value = value > 65535 ? 65535 : value;
            out[x] = uint16_t(int32_t(value));
        }
}

uint8_t lens_vignette_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                           int32_t last, void *data)
{
    const auto *p = static_cast<const lens_pass *>(data);
    const double k1 = p->entry->c[0], k2 = p->entry->c[1], k3 = p->entry->c[2];
    const int channels = in->type == pixel_type_rgb48 ? 3 : 1;
    // One row of gains is reused for every row of the strip and is local to the call, so strips on
    // different threads do not share it.
    std::vector<double> gain(size_t(in->width));
    for (int32_t y = first; y <= last; y++)
    {
        const double v = y - p->cy;
        vignette_gains(v * v, p->cx, p->diagonal2, k1, k2, k3, gain.data(), in->width);
        vignette_samples(reinterpret_cast<const uint16_t *>(in->rows[y]), reinterpret_cast<uint16_t *>(out->rows[y]),
                         gain.data(), in->width, channels);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Moves red and blue radially and leaves green as the reference. It reads and writes three samples
// a pixel, so it may run on RGB images only, which do_ca sees to.
uint8_t lens_ca_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                     void *data)
{
    const auto *p = static_cast<const lens_pass *>(data);
    const bool cubic = p->ca_mode == 1 && p->ca->model == 1;
    // Manual factors are the start; a linear entry replaces them here, and a cubic one replaces
    // them pixel by pixel below.
    double kr = p->red, kb = p->blue;
    if (p->ca_mode == 1 && p->ca->model == 0)
        kr = p->ca->c[0], kb = p->ca->c[1];
    // Null in manual mode, where ca may be null too; the cubic branch that reads it requires mode
    // 1.
    const double *c = p->ca_mode == 1 ? p->ca->c : nullptr;
    for (int32_t y = first; y <= last; y++)
    {
        const uint16_t *i = reinterpret_cast<const uint16_t *>(in->rows[y]);
        uint16_t *o = reinterpret_cast<uint16_t *>(out->rows[y]);
        const double v = y - p->cy;
        for (int32_t x = 0; x < in->width; x++)
        {
            const double u = x - p->cx;
            double fr = kr, fb = kb;
            if (cubic)
            {
                const double r = std::sqrt(u * u + v * v) / p->norm;
                // Horner form of c[2] r^3 + c[3] r^2 + c[4] r + c[5]; blue uses c[6] to c[9] the
                // same way. The result multiplies the offset, so 1 means no shift.
                fr = ((c[2] * r + c[3]) * r + c[4]) * r + c[5];
                fb = ((c[6] * r + c[7]) * r + c[8]) * r + c[9];
            }
            int r, g, b;
            sample_rgb48(in, p->cx + fr * u, p->cy + fr * v, &r, &g, &b, 0, 0, 0);
            // Red must be stored before the second call, which overwrites all three variables with
            // the values at blue's position.
            o[3 * x + 2] = uint16_t(r);
            sample_rgb48(in, p->cx + fb * u, p->cy + fb * v, &r, &g, &b, 0, 0, 0);
            o[3 * x] = uint16_t(b);
            o[3 * x + 1] = i[3 * x + 1];
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// "50.0 mm (35 mm equivalent: 75.0 mm)" is 50: the leading number of the text.
bool lens_parse_leading_number(const char16_t *text, double *value)
{
    char number[64];
    size_t n = 0;
    const char16_t *p = text;
    // Skips whatever stands before the number, so "f/2.8" gives 2.8. A text without a digit or
    // point reaches its end here and fails below.
    while (*p && !(*p >= u'0' && *p <= u'9') && *p != u'.')
        p++;
    while (*p && ((*p >= u'0' && *p <= u'9') || *p == u'.') && n + 1 < sizeof number)
        number[n++] = char(*p++);
    number[n] = 0;
    if (n == 0)
        return true;
    // strtod moves end past what it could read; a lone "." moves nothing and counts as a failure.
    char *end = nullptr;
    *value = std::strtod(number, &end);
    return end == number;
}

// Tries the tag's formatted text, then the listing under its label. Both helpers return true on
// failure, so each condition needs a text that was found and also held a number.
double lens_parameter(const pixel_buffer *source, int32_t tag, const char *label, double fallback)
{
    char16_t text[256];
    double value = fallback;
    if (!format_metadata_tag_value(source, tag, text, 256) && !lens_parse_leading_number(text, &value))
        return value;
    if (!get_metadata_value(source, label, text, 256) && !lens_parse_leading_number(text, &value))
        return value;
    // Not value: a failed parse may have left 0 in it.
    return fallback;
}

// The index of the entry nearest in focal length, -1 for an empty list. The strict comparison
// keeps the earlier entry on a tie: for 30 mm, entries at 24 and 36 give the one listed first.
template<typename E>
int lens_nearest_focal(const E *entries, int32_t count, double focal)
{
    int best = -1;
    for (int i = 0; i < count; i++)
        if (best < 0 || std::fabs(entries[i].focal - focal) < std::fabs(entries[best].focal - focal))
            best = i;
    return best;
}

// Focal length decides first and aperture only among entries of exactly that focal length. With 50
// mm f/2.8, 50 mm f/8 and 85 mm f/4, a shot at 60 mm f/4 takes 50 mm f/2.8. The result points into
// the list, so it lasts until free_lens_profile.
template<typename E>
const E *lens_choose(const E *entries, int32_t count, double focal, double aperture)
{
    const int f = lens_nearest_focal(entries, count, focal);
    if (f < 0)
        return nullptr;
    int best = f;
    for (int i = 0; i < count; i++)
        if (entries[i].focal == entries[f].focal &&
            std::fabs(entries[i].aperture - aperture) < std::fabs(entries[best].aperture - aperture))
            best = i;
    return &entries[best];
}

} // namespace

// Clearing the pointers and counts as well leaves an empty profile, which may be freed again or
// searched without finding anything.
void free_lens_profile(lens_profile *profile)
{
    std::free(profile->distortion);
    std::free(profile->vignette);
    std::free(profile->ca);
    std::memset(static_cast<void *>(profile), 0, sizeof *profile);
}

// Uses the same formula as the distortion pass, so the trim worked out from it agrees with the
// pixels. norm must not be 0.
double distortion_factor(double x, double y, int32_t model, double c1, double c2, double c3, double norm)
{
    return lens_radial_factor((x * x + y * y) / (norm * norm), model, c1, c2, c3);
}

void get_lens_shooting_parameters(const pixel_buffer *source, double *focal, double *aperture, double *distance)
{
    *focal = lens_parameter(source, 37386, "Focal Length", 50);
    *aperture = lens_parameter(source, 33437, "F Number", 8);
    *distance = lens_parameter(source, 37382, "Focus Distance", 1);
}

const lens_entry *choose_distortion_entry(const lens_profile *profile, double focal, double aperture)
{
    return lens_choose(profile->distortion, profile->distortion_count, focal, aperture);
}

const lens_ca_entry *choose_ca_entry(const lens_profile *profile, double focal, double aperture)
{
    return lens_choose(profile->ca, profile->ca_count, focal, aperture);
}

// Narrows the choice in a third step: among the entries that share the chosen focal length and
// aperture, the nearest focus distance wins, and the earlier one on a tie.
const lens_entry *choose_vignette_entry(const lens_profile *profile, double focal, double aperture, double distance)
{
    const lens_entry *chosen = lens_choose(profile->vignette, profile->vignette_count, focal, aperture);
    if (!chosen)
        return nullptr;
    const lens_entry *best = chosen;
    for (int i = 0; i < profile->vignette_count; i++)
    {
        const lens_entry &e = profile->vignette[i];
        if (e.focal == chosen->focal && e.aperture == chosen->aperture &&
            std::fabs(e.distance - distance) < std::fabs(best->distance - distance))
            best = &e;
    }
    return best;
}

bool apply_lens_corrections(const pixel_buffer *source, pixel_buffer *destination, int32_t vignette_enable,
                            int32_t distortion_enable, int32_t trim, int32_t ca_mode, double red, double blue,
                            const lens_entry *vignette, const lens_entry *distortion, const lens_ca_entry *ca)
{
    const bool do_vignette = vignette_enable && vignette && vignette->model == 0;
    const bool do_distortion = distortion_enable && distortion;
    // Gray images have no channels to shift, and manual factors of 1 and 1 would only copy the
    // image.
    const bool do_ca =
        source->type == pixel_type_rgb48 && ((ca_mode == 1 && ca) || (ca_mode == 2 && (red != 1.0 || blue != 1.0)));
    if (!do_vignette && !do_distortion && !do_ca)
        return copy_pixel_buffer(source, destination);
    lens_pass pass{};
    pass.cx = (source->width - 1) / 2.0;
    pass.cy = (source->height - 1) / 2.0;
    // An image one pixel wide or high has a zero half side; the floor keeps the division by norm
    // defined. diagonal2 has its floor for a single pixel.
    pass.norm = std::max(std::min(pass.cx, pass.cy), 0.5);
    pass.diagonal2 = std::max(pass.cx * pass.cx + pass.cy * pass.cy, 0.25);
    pass.scale = 1;
    pass.ca = ca;
    pass.ca_mode = ca_mode;
    pass.red = red;
    pass.blue = blue;
    const pixel_buffer *current = source;
    pixel_buffer work[2] = {};
    int next = 0;
    // Runs one pass from current into out and makes out the input of the next pass, but only on
    // success. out must be another buffer than current, because the passes read the input while
    // writing.
    auto run_pass = [&](strip_callback rows, const char16_t *title, pixel_buffer *out)
    {
        // Every pass writes every sample.
        if (alloc_output_like(source, out))
            return true;
        if (run_strips(rows, title, current, out, &pass, 1))
            return true;
        current = out;
        return false;
    };
    bool failed = false;
    if (do_distortion)
    {
        pass.entry = distortion;
        if (trim)
        {
            // The image is symmetric, so one corner and the middle of two sides stand for all of
            // them. On a 3:2 image with poly3 and c1 = 0.02 the factors are 1.045 at the corner,
            // 1.025 and 1; the scale becomes 1 / 1.045, which makes the corner read exactly
            // itself.
            const double far = std::max({distortion_factor(-pass.cx, -pass.cy, distortion->model, distortion->c[0],
                                                           distortion->c[1], distortion->c[2], pass.norm),
                                         distortion_factor(-pass.cx, 0, distortion->model, distortion->c[0],
                                                           distortion->c[1], distortion->c[2], pass.norm),
                                         distortion_factor(0, -pass.cy, distortion->model, distortion->c[0],
                                                           distortion->c[1], distortion->c[2], pass.norm)});
            if (far > 0)
                pass.scale = 1 / far;
        }
        failed = run_pass(lens_distortion_rows, u"Correcting Distortion", &work[next]);
        // The next work buffer is the other one, so vignetting does not write over the distortion
        // result it reads.
        next = 1 - next;
    }
    if (!failed && do_vignette)
    {
        pass.entry = vignette;
        // The last pass writes the destination itself, not a copy of it.
        failed = run_pass(lens_vignette_rows, u"Correcting Vignette", do_ca ? &work[next] : destination);
        next = 1 - next;
    }
    if (!failed && do_ca)
    {
        failed = run_pass(lens_ca_rows, u"Correcting Chromatic Aberration", destination);
    }
    else if (!failed && current != destination)
        failed = copy_pixel_buffer(current, destination);
    // Both are released on every path past this point, failed or not; work began zeroed, so an
    // unused one is still empty.
    free_pixel_buffer(&work[0]);
    free_pixel_buffer(&work[1]);
    return failed;
}

// The aberration entry is looked up for mode 1 only; mode 2 takes red and blue as given. profile
// must not be null, even when its lists are empty.
bool lookup_lens_calibrations(const pixel_buffer *source, pixel_buffer *destination, int32_t vignette_enable,
                              int32_t distortion_enable, int32_t trim, int32_t ca_enable, double red, double blue,
                              const lens_profile *profile)
{
    double focal = 0, aperture = 0, distance = 0;
    get_lens_shooting_parameters(source, &focal, &aperture, &distance);
    const lens_entry *distortion = choose_distortion_entry(profile, focal, aperture);
    const lens_entry *vignette = choose_vignette_entry(profile, focal, aperture, distance);
    const lens_ca_entry *ca = ca_enable == 1 ? choose_ca_entry(profile, focal, aperture) : nullptr;
    return apply_lens_corrections(source, destination, vignette_enable, distortion_enable, trim, ca_enable, red, blue,
                                  vignette, distortion, ca);
}
