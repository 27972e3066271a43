// Halftone: pure black and white dots as a printing screen makes them.  A gray image becomes
// bilevel, an RGB image 8-bit RGB of 0 and 255 per channel.  A tone curve comes first; the dots
// come from a custom screen image, a built-in threshold screen, error diffusion or a random
// threshold, optionally with noise on the thresholds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_select.h"
#include "controls/progress_windows.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/halftone_screens.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct halftone_settings
{
    amount_settings amount; // not used: Halftone has no amount
    int32_t style;
    int32_t cellsize; // the screen's cell size, written back; replaced at every processing
    // Scales the full swing: a threshold moves by at most about half of this times full scale
    // either way, see add_halftone_noise. The schema accepts values well outside 0 to 1, so code
    // that reads it must not assume that range.
    double noise;     // on the thresholds, a fraction of full scale
    curve_record info;
};

// ---- settings text ---------------------------------------------------------------------------

int halftone_noise_to_slider(double noise)
{
    // The settings text may hold a noise outside 0 to 1. The clamp parks the slider at an end for
    // such a value: a noise of 3 comes out at slider_scale, while the setting itself stays as it
    // is.
    return clamp_int(round_to_int(noise * slider_scale), 0, slider_scale);
}
double halftone_noise_from_slider(int position)
{
    // The divisor is cast to double because an integer division would turn each position below
    // slider_scale into 0.
    return position / double(slider_scale);
}

// The order inside this table matters twice. create_halftone_controls picks rows by index, 0 for
// the method and 2 for the noise. The method names are stored by list position as the style
// number: Custom is 0, the built-in screens are 1 to 19, Error Diffusion is 20 and Random is 21. A
// name inserted in the middle would renumber the styles behind it.
constexpr setting_key halftone_keys[] = {
    {.name = u"style",
     .kind = key_kind::choice,
     .offset = offsetof(halftone_settings, style),
     .max = halftone_style_last,
     .fallback = halftone_style_ordered,
     .control = key_control::popup,
     .control_id = 100,
     .label = u"Method:\0Custom\0Ordered 8x8\0Classical 6x6\0Classical 8x8\0Classical 10x10\0Horizontal 6x6\0"
              u"Horizontal 8x8\0Horizontal 10x10\0Vertical 6x6\0Vertical 8x8\0Vertical 10x10\0Left Diagonal 6x6\0"
              u"Left Diagonal 8x8\0Left Diagonal 10x10\0Right Diagonal 6x6\0Right Diagonal 8x8\0"
              u"Right Diagonal 10x10\0Spiral 6x6\0Spiral 8x8\0Spiral 10x10\0Error Diffusion\0Random\0\u0001",
     .refuse_outside = 1},
    {.name = u"cellsize",
     .kind = key_kind::integer,
     .offset = offsetof(halftone_settings, cellsize),
     .min = -2147483648.0,
     .max = 2147483647.0,
     .fallback = 8},
    {.name = u"noise",
     .kind = key_kind::real,
     .offset = offsetof(halftone_settings, noise),
     .min = -1e300,
     .max = 1e300,
     .control = key_control::slider,
     .control_id = 104,
     .label = u"Add noise: %2f%%",
     .widest = u"Add noise: 100.00%",
     .format = u"%4f",
     .to_slider = halftone_noise_to_slider,
     .from_slider = halftone_noise_from_slider,
     .label_value = [](double v) { return v * 100; }},
    {.name = u"info", .kind = key_kind::curve, .offset = offsetof(halftone_settings, info)},
};

// ---- preparation -----------------------------------------------------------------------------

// The default custom screen: 16 x 16 levels, row r column c holding 16 r + c.
constexpr int32_t halftone_default_screen_size = 16;

// What a run screens with: per position of the screen cell the threshold m on the scale of the
// tone t (white when full - t < m; the custom and random screens also keep full scale white and
// 0 black), the tone table of each input sample, and the noise.
struct halftone_plan
{
    // Decides with full and noise which loop runs and how white is kept; the row code reads it
    // from here and not from the settings.
    int32_t style;
    int32_t full; // 255 or 65535: the scale of t and m
    // Both stay 0 for Error Diffusion and Random, which have no cell, so a modulo by them must be
    // avoided for those styles.
    int32_t cell_width, cell_height;
    std::vector<int32_t> levels; // m, row after row of the cell
    // Borrowed, not owned: it points at a table local to process_halftone, which outlives the run.
    // The element type goes with full, uint16_t for 65535 and uint8_t for 255; a cast to the wrong
    // one would read wrong entries.
    const void *tones;           // uint8_t or uint16_t per input sample, by full
    double noise;
    // The output has one bit per pixel, so rows are built as flags and packed, or written bit by
    // bit.
    bool gray_out;
    // Lets the 8-bit row loop compare the input row directly and skip the table pass.
    bool identity_tones; // 8-bit tones equal to the samples
};

// The custom and random screens keep full scale white; the built-in ones leave a white sample
// black where their level is 0.
inline bool halftone_keeps_white(int32_t style)
{
    return style == halftone_style_custom || style == halftone_style_random;
}

// t >= the bound is white: the test above without noise.  A built-in screen's bound of 256 (8-bit
// tones only) is never reached.
inline int32_t halftone_bound(int32_t m, int32_t full, bool keeps_white)
{
    // full - t < m is the same as t >= full + 1 - m. With full 255 and m 100 the bound is 156:
    // tone 156 gives 99 < 100, white, and tone 155 gives 100, black. With m 0 the bound is 256,
    // which a screen that keeps white lowers to 255, so that a full tone still passes.
    const int32_t bound = full + 1 - m;
    return keeps_white && bound > full ? full : bound;
}

// ---- row kernel ------------------------------------------------------------------------------

// out[i] = white where the tone reaches its bound, else 0: the loops the compiler vectorises,
// built for each processor width.
PIXEL_LOOP_CLONES void halftone_compare8(const uint8_t *__restrict tones, const uint16_t *__restrict bounds,
                                         uint8_t *__restrict out, int32_t n, uint8_t white)
{
    // The bounds are 16 bits wide although the tones are 8, because a bound of 256 must stay above
    // every tone; cut to 8 bits it would become 0 and turn the position white throughout.
    for (int32_t i = 0; i < n; i++)
        out[i] = tones[i] >= bounds[i] ? white : 0;
}
PIXEL_LOOP_CLONES void halftone_compare16(const uint16_t *__restrict tones, const uint16_t *__restrict bounds,
                                          uint8_t *__restrict out, int32_t n, uint8_t white)
{
    // A bound of 65536 never occurs: 16-bit tones are the custom screen's, which keeps full scale
    // white, so bounds stop at 65535.
    for (int32_t i = 0; i < n; i++)
        out[i] = tones[i] >= bounds[i] ? white : 0;
}

// Flags of 0 and 1 into bits, most significant first.
void pack_halftone_bits(const uint8_t *flags, uint8_t *out, int32_t width)
{
    // Takes eight flags at a time while a full group is left, then builds the last partial byte
    // singly. Each flag has to be exactly 0 or 1, which is why the gray path compares with a white
    // of 1 and not 255.
    int32_t x = 0;
    for (; x + 8 <= width; x += 8)
    {
        // Read as a little-endian number, flag k sits at bit 8k. The multiplier has bits at 0, 9,
        // 18 up to 63, so one copy of flag k lands at bit 63 - k, and no two copies share a bit,
        // so nothing carries. The top byte is the packed result: flags 1 0 0 0 0 0 0 1 give 0x81.
        uint64_t eight;
        std::memcpy(&eight, flags + x, 8);
        out[x >> 3] = uint8_t((eight * 0x8040201008040201ull) >> 56);
    }
    if (x < width)
    {
        // The unused low bits of the last byte stay 0. A width of 10 leaves two flags here, which
        // go to bits 7 and 6 of the second byte.
        unsigned byte = 0;
        for (int i = 0; x + i < width; i++)
            byte |= unsigned(flags[x + i]) << (7 - i);
        out[x >> 3] = uint8_t(byte);
    }
}

// The bounds of cell row r for every sample of an image row.
void fill_halftone_bounds(const halftone_plan &plan, int32_t r, int32_t width, int channels, uint16_t *bounds)
{
    // The caller passes r already reduced to the cell's height; nothing here checks it.
    const int32_t *cell = plan.levels.data() + size_t(r) * size_t(plan.cell_width);
    const bool keeps_white = halftone_keeps_white(plan.style);
    for (int32_t x = 0; x < width; x++)
    {
        // The cell repeats from the left edge of the image. The cast loses nothing, as the bound
        // is at most 256 for 8-bit tones and 65535 for the wide tones of the custom screen.
        const auto bound = uint16_t(halftone_bound(cell[x % plan.cell_width], plan.full, keeps_white));
        // All channels of a pixel share one bound, so the compare loops can run over interleaved
        // samples without knowing about channels.
        for (int c = 0; c < channels; c++)
            bounds[size_t(x) * channels + c] = bound;
    }
}

// Few cell rows are made once per band, more one image row at a time.
constexpr int32_t halftone_cached_rows = 16;

// Screens rows first to last, both included, without noise. T is the input sample, L the tone type
// and C the channel count. A band only reads the plan and keeps its buffers to itself, so bands do
// not depend on each other or on the order they run in.
template<typename T, typename L, int C>
uint8_t halftone_lookup_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                             int32_t last, const halftone_plan &plan)
{
    const int32_t width = input->width;
    const size_t n = size_t(width) * C;
    // A cell of up to 16 rows has all its bounds laid out before the loop. A taller one, possible
    // with a custom screen image, reuses a single row of bounds, so memory does not grow with the
    // height of the screen.
    const bool cached = plan.cell_height <= halftone_cached_rows;
    const size_t bound_rows = cached ? size_t(plan.cell_height) : 1;
    // Bounds, then the tones of a row, then the flags of a gray row.
    std::unique_ptr<uint16_t[]> scratch(new (std::nothrow) uint16_t[bound_rows * n + n + n / 2 + 8]);
    // A failed allocation ends the band with an error code instead of an exception.
    if (!scratch)
        return 1;
    uint16_t *bounds = scratch.get(), *tone_row = bounds + bound_rows * n;
    // The flags are bytes in the tail of the 16-bit buffer. They are used for gray only, where n
    // is the width, and n / 2 + 8 words hold n bytes for odd widths too: a width of 5 gets 10
    // words.
    auto *flags = reinterpret_cast<uint8_t *>(tone_row + n);
    if (cached)
        for (int32_t r = 0; r < plan.cell_height; r++)
            fill_halftone_bounds(plan, r, width, C, bounds + size_t(r) * n);
    const L *tones = static_cast<const L *>(plan.tones);
    for (int32_t y = first; y <= last; y++)
    {
        // Taken from the row number in the whole image, not from the start of the band, so the
        // pattern continues without a seam where two bands meet.
        const int32_t r = y % plan.cell_height;
        const uint16_t *row_bounds = bounds + (cached ? size_t(r) * n : 0);
        // Without the cache the one row of bounds still holds the previous image row's cell row
        // and has to be refilled before the compare.
        if (!cached)
            fill_halftone_bounds(plan, r, width, C, bounds);
        const T *in = reinterpret_cast<const T *>(input->rows[y]);
        // Gray rows go to the flags first, since the compare writes a byte per sample and the
        // output holds eight pixels per byte. RGB rows go straight to the output.
        uint8_t *out = plan.gray_out ? flags : output->rows[y];
        const uint8_t white = plan.gray_out ? 1 : 255;
        if constexpr (sizeof(T) == 1 && sizeof(L) == 1)
        {
            // With an unchanged curve the tones equal the samples, so the input row itself serves
            // as the tone row.
            if (plan.identity_tones)
                halftone_compare8(in, row_bounds, out, int32_t(n), white);
            else
            {
                auto *tone8 = reinterpret_cast<uint8_t *>(tone_row);
                for (size_t i = 0; i < n; i++)
                    tone8[i] = tones[in[i]];
                halftone_compare8(tone8, row_bounds, out, int32_t(n), white);
            }
        }
        else if constexpr (sizeof(L) == 1)
        {
            // 16-bit samples index a table of 65536 8-bit tones. The tone row is reused as bytes,
            // which take half of its space.
            auto *tone8 = reinterpret_cast<uint8_t *>(tone_row);
            for (size_t i = 0; i < n; i++)
                tone8[i] = tones[in[i]];
            halftone_compare8(tone8, row_bounds, out, int32_t(n), white);
        }
        else
        {
            for (size_t i = 0; i < n; i++)
                tone_row[i] = tones[in[i]];
            halftone_compare16(tone_row, row_bounds, out, int32_t(n), white);
        }
        if (plan.gray_out)
            pack_halftone_bits(flags, output->rows[y], width);
        // A nonzero value from the progress step stops the band and is handed on as its result;
        // rows not reached stay unwritten.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Callback for run_strips, with the plan passed through data. It picks the template instance from
// the pixel type and the tone scale; the choice must agree with the table set up in
// process_halftone and with run_halftone_in_order.
uint8_t halftone_lookup_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                             int32_t last, void *data)
{
    const halftone_plan &plan = *static_cast<const halftone_plan *>(data);
    const bool wide_tone = plan.full == 65535;
    switch (input->type)
    {
    case pixel_type_gray8: return halftone_lookup_band<uint8_t, uint8_t, 1>(progress, input, output, first, last, plan);
    case pixel_type_rgb24: return halftone_lookup_band<uint8_t, uint8_t, 3>(progress, input, output, first, last, plan);
    case pixel_type_gray16:
        return wide_tone ? halftone_lookup_band<uint16_t, uint16_t, 1>(progress, input, output, first, last, plan)
                         : halftone_lookup_band<uint16_t, uint8_t, 1>(progress, input, output, first, last, plan);
    case pixel_type_rgb48:
        return wide_tone ? halftone_lookup_band<uint16_t, uint16_t, 3>(progress, input, output, first, last, plan)
                         : halftone_lookup_band<uint16_t, uint8_t, 3>(progress, input, output, first, last, plan);
    default: return 1;
    }
}

// The run's own progress popup for the passes that must go row after row in order.
struct halftone_progress
{
    // Remembers whether begin_progress opened a popup, so that end_progress is called only for one
    // that exists.
    bool shown = false;

    halftone_progress(const pixel_buffer *in, const char16_t *title)
    {
        // Small images get no popup. Where the hook is not set or gives 0 or less, the limit is
        // ten million pixels: 4000 x 3000 shows it, 3000 x 2000 does not.
        int32_t threshold = strip_hooks.progress_threshold ? strip_hooks.progress_threshold() : 0;
        if (threshold <= 0)
            threshold = 10000000;
        // The product is formed in 64 bits because width times height can exceed 32.
        if (int64_t(in->width) * in->height >= threshold)
            shown = begin_progress(0, in->height - 1, title, true) != nullptr;
    }
    // A copy would call end_progress a second time from its own destructor.
    halftone_progress(const halftone_progress &) = delete;
    halftone_progress &operator=(const halftone_progress &) = delete;
    ~halftone_progress()
    {
        if (shown)
            end_progress();
    }
    // True when the user cancels.
    bool step(int32_t y) const { return shown && update_progress(y) != 0; }
};

inline void put_halftone_sample(uint8_t *row, int32_t x, int c, int channels, bool gray_out, bool white)
{
    if (gray_out)
    {
        // The leftmost pixel is the most significant bit: x of 10 is byte 1 and mask 0x20.
        if (white)
            row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
    }
    else
        row[channels * x + c] = white ? 255 : 0;
}

// A threshold moved by the noise, held to 0..full; a noise far beyond 1 cannot overflow.
inline int32_t add_halftone_noise(int32_t threshold, halftone_random *random, double noise, int32_t full)
{
    // Subtracting 0.5 centres the random number, so the noise moves the threshold up as well as
    // down. A draw of 0.75 with noise 0.2 and full 255 adds 0.25 * 0.2 * 255, about 13, and takes
    // a threshold of 100 to 113.
    const int64_t moved = int64_t(threshold) + round_to_int((next_halftone_unit(random) - 0.5) * noise * full);
    return int32_t(moved < 0 ? 0 : moved > full ? full : moved);
}

// Screens with noise and Random: one generator in row order, so the pattern repeats on replay.
template<typename T, typename L, int C>
uint8_t halftone_sequential(const pixel_buffer *in, pixel_buffer *out, const halftone_plan &plan)
{
    // Made anew for each run and never shared. The number and order of the draws below fix the
    // pattern, so an added or skipped draw changes every pixel after it.
    halftone_random random;
    halftone_progress progress(in, u"Halftone");
    const L *tones = static_cast<const L *>(plan.tones);
    const bool random_style = plan.style == halftone_style_random;
    // Built-in screens draw per channel, the custom screen once per pixel.
    const bool per_channel = plan.style >= 1 && plan.style <= 19;
    const int32_t full = plan.full;
    const bool keeps_white = halftone_keeps_white(plan.style);
    for (int32_t y = 0; y < in->height; y++)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        uint8_t *o = out->rows[y];
        // Random has no levels and a cell height of 0, so the test has to come before the modulo.
        const int32_t *cell =
            random_style ? nullptr : plan.levels.data() + size_t(y % plan.cell_height) * plan.cell_width;
        for (int32_t x = 0; x < in->width; x++)
        {
            // full is 255 or 65535, all ones in binary, so the mask gives a threshold from 0 to
            // full. Random draws once per pixel, which gives the channels of an RGB pixel the same
            // threshold, and it takes no noise on top.
            int32_t m = random_style ? (next_halftone_random(&random) >> 8) & full : cell[x % plan.cell_width];
            if (!random_style && !per_channel && plan.noise != 0)
                m = add_halftone_noise(m, &random, plan.noise, full);
            for (int c = 0; c < C; c++)
            {
                // Starts again from the unmoved threshold for each channel, so the noise of one
                // channel does not add up into the next.
                int32_t mc = m;
                if (per_channel && plan.noise != 0)
                    mc = add_halftone_noise(m, &random, plan.noise, full);
                const int32_t t = tones[row[C * x + c]];
                // Agrees with halftone_bound when nothing has moved the threshold. A full tone
                // against a threshold of 0 gives 0 < 0, black by the plain test; the custom and
                // random screens turn it white with the extra case.
                const bool white = keeps_white ? t == full || (t != 0 && full - t < mc) : full - t < mc;
                put_halftone_sample(o, x, c, C, plan.gray_out, white);
            }
        }
        if (progress.step(y))
            return 1;
    }
    return 0;
}

// Floyd-Steinberg on a serpentine scan from the bottom row, each channel on its own.
template<typename T, typename L, int C>
uint8_t halftone_diffuse(const pixel_buffer *in, pixel_buffer *out, const halftone_plan &plan)
{
    const int32_t width = in->width;
    // Two rows of errors, one for the row being done and one for the row after it, each with a
    // block of width entries per channel.
    std::unique_ptr<int32_t[]> errors(new (std::nothrow) int32_t[2 * size_t(C) * size_t(width)]);
    if (!errors)
        return 1;
    // Both rows must start at 0: the first swap below makes the second half the current row before
    // anything was spread into it.
    std::memset(errors.get(), 0, 2 * size_t(C) * size_t(width) * sizeof(int32_t));
    halftone_random random;
    halftone_progress progress(in, u"Error Diffusion");
    const L *tones = static_cast<const L *>(plan.tones);
    int32_t *current = errors.get(), *next = current + size_t(C) * width;
    for (int32_t y = 0; y < in->height; y++)
    {
        // What the last row spread forward becomes the current row's error. The other buffer holds
        // used errors and has to be cleared before this row adds to it.
        std::swap(current, next);
        std::memset(next, 0, size_t(C) * size_t(width) * sizeof(int32_t));
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        uint8_t *o = out->rows[y];
        // Even rows run left to right and odd rows right to left, which keeps the errors from
        // drifting to one side.
        const bool forward = (y & 1) == 0;
        const int32_t ahead = forward ? 1 : -1;
        for (int32_t i = 0; i < width; i++)
        {
            const int32_t x = forward ? i : width - 1 - i;
            // Counted along the scan direction, not in x, so the tests hold for both directions.
            // Shares that would fall outside the row are dropped.
            const bool has_ahead = i + 1 < width, has_behind = i > 0;
            for (int c = 0; c < C; c++)
            {
                // The errors lie channel after channel, while the image row interleaves its
                // samples.
                int32_t *cur = current + size_t(c) * width, *nxt = next + size_t(c) * width;
                const int32_t v = tones[row[C * x + c]];
                // d is the darkness wanted here plus the error received. The constant 255 holds
                // because process_halftone gives error diffusion 8-bit tones even for 16-bit
                // input.
                const int32_t d = 255 - v + cur[x];
                // Mid-scale, moved by the noise but not clamped; 64 bits leave room for any shift
                // that round_to_int returns as an int.
                int64_t threshold = 128;
                if (plan.noise != 0)
                    threshold += round_to_int((next_halftone_unit(&random) - 0.5) * plan.noise * 255);
                const bool white = d < threshold;
                // The error is the wanted darkness minus the printed one, 0 for white and 255 for
                // black. A tone of 100 with no error gives d 155, so black, and e is -100.
                const int32_t e = white ? d : d - 255;
                put_halftone_sample(o, x, c, C, plan.gray_out, white);
                if (has_ahead)
                {
                    cur[x + ahead] += e * 7 / 16;
                    nxt[x + ahead] += e / 16;
                }
                nxt[x] += e * 5 / 16;
                // The pixel behind gets the rest, nominally 3/16, so what the divisions cut off is
                // not lost. For e -100 the shares are -43 ahead, -6 below ahead, -31 below and -20
                // here, together -100.
                if (has_behind)
                    nxt[x - ahead] += e - e * 5 / 16 - e / 16 - e * 7 / 16;
            }
        }
        if (progress.step(y))
            return 1;
    }
    return 0;
}

// Any style other than error diffusion ends up in halftone_sequential, so only styles with levels,
// or Random, may come here.
template<typename T, typename L, int C>
uint8_t halftone_in_order(const pixel_buffer *in, pixel_buffer *out, const halftone_plan &plan)
{
    return plan.style == halftone_style_error_diffusion ? halftone_diffuse<T, L, C>(in, out, plan)
                                                        : halftone_sequential<T, L, C>(in, out, plan);
}

// Runs over the whole image in one call, with the same pairing of pixel type and tone scale as
// halftone_lookup_rows.
uint8_t run_halftone_in_order(const pixel_buffer *in, pixel_buffer *out, const halftone_plan &plan)
{
    const bool wide_tone = plan.full == 65535;
    switch (in->type)
    {
    case pixel_type_gray8: return halftone_in_order<uint8_t, uint8_t, 1>(in, out, plan);
    case pixel_type_rgb24: return halftone_in_order<uint8_t, uint8_t, 3>(in, out, plan);
    case pixel_type_gray16:
        return wide_tone ? halftone_in_order<uint16_t, uint16_t, 1>(in, out, plan)
                         : halftone_in_order<uint16_t, uint8_t, 1>(in, out, plan);
    case pixel_type_rgb48:
        return wide_tone ? halftone_in_order<uint16_t, uint16_t, 3>(in, out, plan)
                         : halftone_in_order<uint16_t, uint8_t, 3>(in, out, plan);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t halftone_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                    pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The custom screen's thresholds at the depth of the input; false when the screen is not gray.
bool take_custom_screen(const pixel_buffer *screen, bool wide, halftone_plan *plan)
{
    // Without a chosen image the default screen is built directly at the input's depth. The factor
    // 257 maps 0 to 255 onto 0 to 65535 exactly, as 255 * 257 is 65535.
    if (!screen)
    {
        plan->cell_width = plan->cell_height = halftone_default_screen_size;
        plan->levels.resize(size_t(halftone_default_screen_size) * halftone_default_screen_size);
        for (size_t i = 0; i < plan->levels.size(); i++)
            plan->levels[i] = wide ? int32_t(i) * 257 : int32_t(i);
        return true;
    }
    // Returning false here makes process_halftone fail before an output buffer is allocated.
    if ((screen->type != pixel_type_gray8 && screen->type != pixel_type_gray16) || screen->width < 1 ||
        screen->height < 1)
        return false;
    plan->cell_width = screen->width, plan->cell_height = screen->height;
    plan->levels.resize(size_t(screen->width) * size_t(screen->height));
    for (int32_t y = 0; y < screen->height; y++)
        for (int32_t x = 0; x < screen->width; x++)
        {
            // The screen's depth need not match the input's. An 8-bit 200 becomes 51400 for wide
            // tones, and a 16-bit level goes through the reduction table for 8-bit tones.
            int32_t s;
            if (screen->type == pixel_type_gray8)
                s = screen->rows[y][x], s = wide ? s * 257 : s;
            else
                s = reinterpret_cast<const uint16_t *>(screen->rows[y])[x], s = wide ? s : bit_depth_16_to_8[size_t(s)];
            plan->levels[size_t(y) * screen->width + x] = s;
        }
    return true;
}

// Builds the tone table, then the thresholds, then the output buffer, and last picks the loop. The
// plan points into local tables, so the run has to finish before this returns. The result is 0 on
// success and nonzero on failure or cancel.
uint8_t process_halftone(transformation_run *run)
{
    auto *s = static_cast<halftone_settings *>(run->settings);
    // A cell size n of 0 marks a style without a built-in screen: Custom, Error Diffusion and
    // Random.
    const halftone_screen screen = get_halftone_screen(s->style);
    s->cellsize = screen.n;
    if (refuse_input_type(run, halftone_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const bool wide = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    // The tone curve's table for the input's depth.
    uint8_t lut8[256];
    // Left empty for 8-bit input, which uses lut8; just one of the two tables is filled.
    std::vector<uint16_t> lut16(wide ? 65536 : 0);
    if (wide)
        compute_curve_lut16(&s->info, lut16.data(), false);
    else
        compute_curve_lut8(&s->info, lut8);
    const bool gray = in->type == pixel_type_gray8 || in->type == pixel_type_gray16;

    // Value-initialised, so the cell sizes stay 0 and the levels empty for the styles that set
    // neither.
    halftone_plan plan{};
    plan.style = s->style;
    plan.noise = s->noise;
    plan.gray_out = gray;
    // Custom and Random compare 16-bit tones of 16-bit inputs; the rest work on 8 bits.
    const bool wide_tone = wide && (s->style == halftone_style_custom || s->style == halftone_style_random);
    plan.full = wide_tone ? 65535 : 255;
    // Declared outside the branch that fills it because plan.tones keeps pointing into it.
    std::vector<uint8_t> lut16_to_8;
    if (!wide)
    {
        plan.tones = lut8;
        plan.identity_tones = true;
        // Stops at the first entry the curve changes.
        for (int v = 0; v < 256 && plan.identity_tones; v++)
            plan.identity_tones = lut8[v] == v;
    }
    else if (wide_tone)
        plan.tones = lut16.data();
    else
    {
        // Applies the curve at 16 bits and then reduces, folded into one table so that the row
        // loops do a single lookup per sample.
        lut16_to_8.resize(65536);
        for (size_t v = 0; v < 65536; v++)
            lut16_to_8[v] = bit_depth_16_to_8[lut16[v]];
        plan.tones = lut16_to_8.data();
    }
    if (screen.n)
    {
        uint8_t levels[halftone_max_cell * halftone_max_cell];
        // Stands as the gamma if get_profile_gamma writes nothing.
        double gamma = 2.2222222222222223;
        const profile_slot &profile = gray ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
        get_profile_gamma(profile.bytes, profile.size, &gamma);
        compute_dot_levels(screen, gamma, 1.414, levels);
        plan.cell_width = plan.cell_height = screen.n;
        plan.levels.resize(size_t(screen.n) * screen.n);
        // Ranks count from 1, so the position with rank 1 takes levels[0].
        for (size_t i = 0; i < plan.levels.size(); i++)
            plan.levels[i] = levels[screen.ranks[i] - 1];
    }
    else if (s->style == halftone_style_custom &&
             !take_custom_screen(run->img ? get_first_input_pixel_buffer(run->img) : nullptr, wide, &plan))
        return 1;

    const profile_slot &working = gray ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
    // The output is bilevel for gray and 8-bit RGB otherwise, whatever the input's depth, and
    // carries the working profile for its kind.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, gray ? pixel_type_bilevel : pixel_type_rgb24,
                                                      in->width, in->height, in->resolution, working.bytes,
                                                      working.size, in->tags))
        return 1;
    // Fixed thresholds make each row independent, so these runs can be split into strips. Noise
    // and Random need their draws in row order, and error diffusion needs the row before.
    const bool lookup = (screen.n || s->style == halftone_style_custom) && s->noise == 0;
    if (lookup)
        return run_strips(halftone_lookup_rows, u"Halftone", in, run->output, &plan, 1);
    return run_halftone_in_order(in, run->output, plan);
}

// ---- steps -----------------------------------------------------------------------------------

void set_halftone_defaults(void *settings)
{
    set_key_defaults(settings, halftone_keys, std::size(halftone_keys));
}

// halftone_types leaves out bilevel, so such an image depends on the conversion to gray named here
// before process_halftone can accept it.
const transformation_steps halftone_steps = {
    .command = u"halftone",
    .title = u"Halftone",
    .settings_size = sizeof(halftone_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_halftone_defaults,
    .parse_keys = parse_schema_keys<halftone_keys>,
    .process = process_halftone,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int halftone_method_id = 100;
// This group of ids is tied to the settings table: the method's 100 and the noise slider's 104 are
// repeated there as control_id and must change together.
constexpr int halftone_screen_id = 101;
constexpr int halftone_curve_id = 102;
constexpr int halftone_noise_label_id = 103;
constexpr int halftone_noise_id = 104;
constexpr int halftone_histogram_samples = 1000000;

// Comes from calloc and goes back through free, so no constructor or destructor runs; it has to
// stay plain data.
struct halftone_window_state
{
    histogram_bins bins;
    color_histogram_row hue_rows[256];
};

halftone_settings *halftone_settings_of(transformation_window *w)
{
    return static_cast<halftone_settings *>(w->run.settings);
}

// The curve control's histograms of the working input: gray levels, or the HSV value with its
// hue table.
void compute_halftone_histograms(transformation_window *w)
{
    // The state is null if its allocation failed and after WM_DESTROY; the histograms are then
    // skipped.
    auto *state = static_cast<halftone_window_state *>(w->own);
    HWND curve = GetDlgItem(w->window, halftone_curve_id);
    const pixel_buffer *in = w->run.working_input;
    if (!state || !curve)
        return;
    // Cleared before the input is looked at, so counts of an earlier image do not survive when
    // there is none now.
    state->bins = {};
    if (!in || !in->rows)
        return;
    if (in->type == pixel_type_gray8 || in->type == pixel_type_gray16)
    {
        compute_gray_histogram(in, &state->bins, halftone_histogram_samples, true);
        set_curve_control_histograms(curve, &state->bins, nullptr, nullptr, nullptr);
    }
    else if (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48)
    {
        compute_value_histogram(in, &state->bins, halftone_histogram_samples, true);
        compute_hsv_value_hue_table(in, state->hue_rows, halftone_histogram_samples);
        set_curve_control_histograms(curve, &state->bins, nullptr, nullptr, state->hue_rows);
    }
    set_curve_control_kind(curve, 1);
}

void show_halftone_screen_select(transformation_window *w)
{
    HWND select = GetDlgItem(w->window, halftone_screen_id);
    // The screen image lives in the first extra input of the image, not in the settings.
    image *chosen = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(select, -1, 0, 0, chosen);
    ShowWindow(select, halftone_settings_of(w)->style == halftone_style_custom ? SW_SHOW : SW_HIDE);
}

int create_halftone_controls(transformation_window *w, int x, int y, int *width)
{
    // A failed allocation is tolerated: the curve control then gets no bins, and
    // compute_halftone_histograms returns early.
    auto *state = static_cast<halftone_window_state *>(std::calloc(1, sizeof(halftone_window_state)));
    w->own = state;
    const int top = y;
    *width = 12 * w->font.button_size;
    if (w->run.img && w->run.img->input_count > 0)
        set_input_caption(w->run.img, 0, u"Screen");
    add_key_row(w, x, &y, width, halftone_keys[0]);
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Custom Halftone Screen:", u"Halftone Screen Image",
                                      -1, 0, 0, halftone_screen_id, 2, 20, -1, -1, w->run.img, 0, u"Textures");
    // The row below is placed by the selector's real height. That space is kept for the other
    // methods too, where the selector is merely hidden.
    RECT r{};
    GetWindowRect(select, &r);
    y += int(r.bottom - r.top) + w->font.spacing;
    // Index 2 is the noise. The cell size at index 1 has no control.
    add_key_row(w, x, &y, width, halftone_keys[2]);
    // Square, and created after the key rows because they receive the width by pointer and may
    // change it.
    create_curve_control(x, y, *width, *width, w->window, halftone_curve_id, 1, state ? &state->bins : nullptr, nullptr,
                         nullptr, nullptr, false, nullptr, nullptr);
    set_curve_in_control(GetDlgItem(w->window, halftone_curve_id), &halftone_settings_of(w)->info);
    y += *width + w->font.spacing;
    // Runs once all the controls exist, as do the two calls after it, which look their controls up
    // by id.
    show_schema_controls<halftone_keys>(w);
    show_halftone_screen_select(w);
    compute_halftone_histograms(w);
    // The height used, without the spacing added after the last row.
    return y - top - w->font.spacing;
}

// Writes the settings back into the controls that already exist and refreshes what depends on the
// image; nothing is created here.
void refresh_halftone_controls(transformation_window *w)
{
    show_schema_controls<halftone_keys>(w);
    show_halftone_screen_select(w);
    set_curve_in_control(GetDlgItem(w->window, halftone_curve_id), &halftone_settings_of(w)->info);
    compute_halftone_histograms(w);
}

bool halftone_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    halftone_settings *s = halftone_settings_of(w);
    image *img = w->run.img;
    switch (message)
    {
    case popup_list_changed_message:
        // Choosing the current method again is ignored, which also leaves its screen image alone.
        // Positions outside the list are refused before one is stored as the style.
        if (wparam != halftone_method_id || int32_t(lparam) == s->style || lparam < 0 || lparam > halftone_style_last)
            return false;
        s->style = int32_t(lparam);
        // The same write-back as in process_halftone, done at once so that the stored size already
        // fits the new method.
        s->cellsize = get_halftone_screen(s->style).n;
        // Only here is the screen image let go: any method but Custom forgets it.
        if (s->style != halftone_style_custom && img && img->input_count > 0)
            img->inputs[0] = nullptr;
        // Comes after the image is let go, since the selector is filled from inputs[0].
        show_halftone_screen_select(w);
        return true;
    case image_select_changed_message:
    {
        if (wparam != halftone_screen_id || !img || img->input_count < 1)
            return false;
        // The call also hands back a colour, which is not used here.
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, halftone_screen_id), &r, &g, &b, &chosen);
        img->inputs[0] = chosen;
        set_input_caption(img, 0, u"Screen");
        // Called once the new image and its caption are in place.
        apply_input_change(w->window, img, 0, false);
        return true;
    }
    case input_removed_message: show_halftone_screen_select(w); return true;
    case input_replaced_message: compute_halftone_histograms(w); return false;
    case curve_changed_message:
        if (wparam != halftone_curve_id)
            return false;
        // The curve control holds its own state while it is edited; this copies it into the
        // settings that the next run reads.
        get_curve_from_control(GetDlgItem(w->window, halftone_curve_id), &s->info);
        return true;
    case slider_moved_message:
        if (wparam != halftone_noise_id)
            break;
        {
            // Goes first because the label below is built from s->noise.
            take_schema_message<halftone_keys>(w, message, wparam, lparam);
            char16_t text[64];
            format_text(text, u"Noise: %2f%%", s->noise * 100);
            SetWindowTextW(GetDlgItem(w->window, halftone_noise_label_id), text);
            return false;
        }
    default: break;
    }
    return take_schema_message<halftone_keys>(w, message, wparam, lparam);
}

bool halftone_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_DESTROY)
    {
        std::free(w->own);
        // Cleared so that a later histogram update finds null instead of freed memory.
        w->own = nullptr;
    }
    return false;
}

// The rows that follow the window's width.
constexpr int32_t halftone_wide_controls[] = {halftone_noise_label_id, halftone_noise_id, halftone_curve_id, 0};

// The one extra input is the custom screen, the image that the code above reads and writes as
// inputs[0].
const transformation_window_steps halftone_window = {
    .steps = &halftone_steps,
    .class_name = u"halftone",
    .help_topic = 1060,
    .extra_input_count = 1,
    .has_amount = 0,
    .write_keys = write_schema_keys<halftone_keys>,
    .create_controls = create_halftone_controls,
    .wide_controls = halftone_wide_controls,
    .filling_control = halftone_curve_id,
    .refresh_controls = refresh_halftone_controls,
    .control_message = halftone_control_message,
    .window_message = halftone_window_message,
};

} // namespace

// Ties the window, and through it the processing steps, to its menu entry.
TRANSFORMATION_DESCRIPTOR(halftone) = describe<halftone_window>(menu_halftone);
