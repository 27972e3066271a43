// Random texture tiles: the phases, the band-limited spectrum and the stretch to gray.
#include "transformations/generated/random_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "foundation/utilities.h"
#include "framework/progress_popup.h"
#include "image/fft_2d.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

// Builds a gray noise tile by filling a complex spectrum with chosen amplitudes and given phases,
// transforming it in place and stretching the real parts to the pixel range. The phases come from
// a seeded generator and are passed in separately, so the same set can serve several parameter
// choices. synthesize_random_texture drives the rest: fill_texture_spectrum converts the bands to
// grid units and spreads the rows over worker threads, and the extremes of the transformed values
// then set the stretch. Spectrum and phases share the row-major index j n + i, with two floats per
// spectrum entry.
void fill_random_phases(int32_t n, int32_t seed, float *phases)
{
    // Widened before multiplying, since n = 65536 would give 2^32, too large for 32 bits.
    const int64_t count = int64_t(n) * n;
    int32_t x = seed;
    for (int64_t k = 0; k < count; k++)
    {
        x = next_random_seed(x);
        // Converted to double before abs, because the most negative 32-bit value has no positive
        // counterpart. For example x = -2^30 gives half a turn, pi.
        phases[k] = float(2 * std::numbers::pi * std::abs(double(x)) / 2147483648.0);
    }
}

namespace
{

// Shared by all row workers, which only read it and write separate rows of the spectrum. The radii
// are in grid steps and the angles in radians.
struct texture_spectrum_job
{
    float *spectrum;
    const float *phases;
    int32_t n;
    double r0, r1, a0, a1, power;
};

// The first and the last index both count as frequency 0: the grid is folded as i - n + 1.
inline double texture_frequency(int32_t i, int32_t n)
{
    // For n = 8 the indices 0 to 7 give 0, 1, 2, 3, -3, -2, -1, 0.
    return i < n / 2 ? double(i) : double(i - n + 1);
}

uint8_t fill_texture_spectrum_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const texture_spectrum_job *job = static_cast<const texture_spectrum_job *>(data);
    const int32_t n = job->n;
    for (int32_t j = first; j <= last; j++)
    {
        const double fy = texture_frequency(j, n);
        float *row = job->spectrum + 2 * int64_t(j) * n;
        const float *phase = job->phases + int64_t(j) * n;
        for (int32_t i = 0; i < n; i++)
        {
            const double fx = texture_frequency(i, n);
            const double r = std::hypot(fx, fy);
            // The ends of a normal band are excluded: 2 to 5 passes 3 but not 2. Reversed, 5 to 2
            // blocks 3 and 4 and passes 2 and 5. Equal ends pass everything.
            bool pass = job->r0 < job->r1 ? job->r0 < r && r < job->r1 : !(job->r1 < r && r < job->r0);
            if (pass)
            {
                double theta = std::atan2(fy, fx);
                // atan2 returns -pi to pi, while the band limits count from 0 to a full turn.
                if (theta < 0)
                    theta += 2 * std::numbers::pi;
                pass = job->a0 < job->a1 ? job->a0 < theta && theta < job->a1 : !(job->a1 < theta && theta < job->a0);
            }
            double h = 0;
            // At r = 0 a negative power would give infinity and power 0 would give 1; both become
            // 0, so the zero frequency adds nothing.
            if (pass)
                h = r == 0 && job->power <= 0 ? 0 : std::pow(r, job->power);
            row[2 * i] = float(h * std::cos(phase[i]));
            row[2 * i + 1] = float(h * std::sin(phase[i]));
        }
    }
    return 0;
}

// Needs high above low, which the caller checks, or the scale divides by zero. In 8 bits with low
// -2 and high 3 the scale is 51, so 0 becomes 102.
template<typename T>
void stretch_texture_tile(pixel_buffer *tile, const float *spectrum, int32_t n, float low, float high)
{
    const double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    const double scale = top / (double(high) - double(low));
    for (int32_t j = 0; j < n; j++)
    {
        T *row = reinterpret_cast<T *>(tile->rows[j]);
        const float *v = spectrum + 2 * int64_t(j) * n;
        for (int32_t i = 0; i < n; i++)
            row[i] = T(std::lround((double(v[2 * i]) - low) * scale));
    }
}

} // namespace

void fill_texture_spectrum(float *spectrum, int32_t n, double rmin, double rmax, double amin, double amax,
                           double power, const float *phases)
{
    // The half diagonal is sqrt 2 times half: with n = 256, rmax 0.5 becomes about 90.5 grid
    // steps.
    const int32_t half = n / 2;
    texture_spectrum_job job{spectrum,
                             phases,
                             n,
                             rmin * std::numbers::sqrt2 * half,
                             rmax * std::numbers::sqrt2 * half,
                             2 * std::numbers::pi * amin,
                             2 * std::numbers::pi * amax,
                             power};
    run_rows(get_processor_count(), fill_texture_spectrum_rows, nullptr, n, n, n, true, false, false, &job);
}

bool synthesize_random_texture(pixel_buffer *tile, int32_t n, double rmin, double rmax, double amin, double amax,
                               double power, const float *phases, bool sixteen)
{
    if (n < 1)
        return true;
    float *spectrum = static_cast<float *>(std::malloc(sizeof(float) * 2 * size_t(n) * size_t(n)));
    if (!spectrum)
        return true;
    popup_show_status(u"Computing random texture");
    // Allocated before the spectrum is computed, so a lack of memory shows up before the long
    // work.
    if (alloc_pixel_buffer(tile, sixteen ? pixel_type_gray16 : pixel_type_gray8, n, n, 100.0))
    {
        std::free(spectrum);
        popup_hide_status();
        return true;
    }
    fill_texture_spectrum(spectrum, n, rmin, rmax, amin, amax, power, phases);
    (void)compute_fft_2d(spectrum, n, -1);
    const int64_t count = int64_t(n) * n;
    // Only the even floats, the real parts, are compared; the imaginary parts are dropped.
    float low = spectrum[0], high = spectrum[0];
    for (int64_t k = 1; k < count; k++)
    {
        low = std::min(low, spectrum[2 * k]);
        high = std::max(high, spectrum[2 * k]);
    }
    // A flat tile stays black (the rows are zero from the allocation).
    if (low != high)
    {
        if (sixteen)
            stretch_texture_tile<uint16_t>(tile, spectrum, n, low, high);
        else
            stretch_texture_tile<uint8_t>(tile, spectrum, n, low, high);
    }
    std::free(spectrum);
    popup_hide_status();
    return false;
}
