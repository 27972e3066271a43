// Contour: lines of equal brightness, like the height lines of a map, at n evenly spaced levels
// of an optionally smoothed copy of the image.  A pixel lies on a line when a level separates
// its value from one of its four neighbours'.  The lines are drawn in a colour, optionally
// translucent, over the input or a plain background.  RGB images use the HSV value or the HSL
// lightness.  The amount and its mask blend the result with the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/integer_field.h"
#include "controls/slider.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/rect_copy.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "image/blur_engine.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct contour_settings
{
    // Fields are reached through offsetof in contour_keys and through casts of the run's untyped
    // settings pointer, so the struct has to stay plain standard-layout data.
    amount_settings amount;
    int32_t n; // lines; below 1 none
    // Red, green, blue, as set_contour_color writes them; process_contour turns them round to B,
    // G, R for the pixel loops.
    int32_t line_color[3];
    int32_t bg; // 0 the input, 1 the background colour
    int32_t bg_color[3];
    int32_t transparency; // of the lines: 0 opaque, 255 invisible
    int32_t radius;       // smoothing
    int32_t colorspace;   // 0 HSV, 1 HSL; RGB inputs only
};

// Each level is computed in 64 bits; more lines than 16-bit levels would only repeat them.
constexpr int32_t contour_max_lines = 65535;

// ---- settings text ---------------------------------------------------------------------------

bool is_contour_rgb_input(const transformation_window *w)
{
    // Without a working input the answer is false, so the colour space row, which uses this test
    // as its shown condition, does not depend on an input being there.
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The multiplication comes before the division: the other order would give 0 for every value below
// 255. The clamp holds out-of-range values at the slider's ends.
int contour_transparency_to_slider(double value)
{
    return clamp_int(int(value) * slider_scale / 255, 0, slider_scale);
}
// The inverse of contour_transparency_to_slider. It also divides in integers, so the result is a
// whole number from 0 to 255 for positions from 0 to slider_scale.
double contour_transparency_from_slider(int position)
{
    return position * 255 / slider_scale;
}
// The slider's full travel stands for a radius of 32, so a radius of 8 lands at a quarter of
// slider_scale and anything above 32 stays at the right end.
int contour_radius_to_slider(double value)
{
    return clamp_int(int(value) * slider_scale / 32, 0, slider_scale);
}
// Rounds down to a whole radius: positions in the first 1/32 of the travel give 0, which turns the
// smoothing off.
double contour_radius_from_slider(int position)
{
    return position * 32 / slider_scale;
}

// The order matters: create_contour_controls picks its rows by index, 2 for bg, 4 for
// transparency, 5 for radius and 6 for colorspace. The entries for n and the two colours name no
// control, so the window code creates, refreshes and reads those three by hand.
constexpr setting_key contour_keys[] = {
    {.name = u"n",
     .kind = key_kind::integer,
     .offset = offsetof(contour_settings, n),
     .min = -2147483648.0,
     .max = contour_max_lines,
     .fallback = 1,
     .refuse_outside = 1},
    {.name = u"color", .kind = key_kind::color, .offset = offsetof(contour_settings, line_color), .fallback = 0},
    {.name = u"bg",
     .kind = key_kind::choice,
     .offset = offsetof(contour_settings, bg),
     .max = 1,
     .control = key_control::popup,
     .control_id = 108,
     .label = u"Background:\0Input Image\0Background Color\0\u0001",
     .row = 2},
    {.name = u"bgcolor", .kind = key_kind::color, .offset = offsetof(contour_settings, bg_color), .fallback = 0xffffff},
    {.name = u"transparency",
     .kind = key_kind::integer,
     .offset = offsetof(contour_settings, transparency),
     .max = 255,
     .control = key_control::slider,
     .control_id = 105,
     .label = u"Transparency: %2f%%",
     .widest = u"Transparency: 100.00%",
     .to_slider = contour_transparency_to_slider,
     .from_slider = contour_transparency_from_slider,
     .label_value = [](double v) { return v * 100.0 / 255; },
     .row = 4},
    {.name = u"radius",
     .kind = key_kind::integer,
     .offset = offsetof(contour_settings, radius),
     .max = blur_max_radius,
     .control = key_control::slider,
     .control_id = 107,
     .label = u"Smoothing Radius: %d",
     .widest = u"Smoothing Radius: 32",
     .to_slider = contour_radius_to_slider,
     .from_slider = contour_radius_from_slider,
     .row = 5},
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(contour_settings, colorspace),
     .max = 1,
     .control = key_control::popup,
     .control_id = 102,
     .label = u"Color Space:\0HSV\0HSL\0\u0001",
     .shown = is_contour_rgb_input,
     .refuse_outside = 1,
     .row = 6},
};

// ---- preparation -----------------------------------------------------------------------------

// The smoothed source, kept between previews: the input with two repeated pixels on every side,
// blurred.  Without smoothing the input itself is read.
struct contour_state
{
    // Owned by the state. Rows that are null mean there is no smoothed copy, and process_contour
    // then reads the input itself.
    pixel_buffer smoothed;
    int32_t radius;
    // Not owned and not read through: the address merely tells which input the copy was made from.
    const pixel_buffer *from;
};

// Clearing the address along with the buffer keeps a later call from matching a copy that is gone.
// Also used ahead of each rebuild, so it has to work on a state that holds nothing yet.
void free_contour_source(contour_state *state)
{
    free_pixel_buffer(&state->smoothed);
    state->from = nullptr;
}

// True on out of memory or a cancel.
bool prepare_contour_source(contour_state *state, const pixel_buffer *in, int32_t radius)
{
    // A copy left from an earlier radius must go here, because process_contour chooses its source
    // by whether smoothed has rows.
    if (radius <= 0)
    {
        free_contour_source(state);
        return false;
    }
    // The key is the input's address and the radius, not the pixels. A change made in place goes
    // unnoticed here, which is why the window code drops the copy when the input changes.
    if (state->from == in && state->radius == radius && state->smoothed.rows)
        return false;
    free_contour_source(state);
    pixel_buffer fringed{};
    // The blur is skipped when the fringe could not be made; the fringed copy is temporary and is
    // freed on either outcome. The fringe of 2 must agree with the margin that process_contour
    // puts in the job.
    const bool failed = add_fringe(in, &fringed, 2, 2, true) ||
                        blur_two_pass(&fringed, &state->smoothed, radius, blur_all_channels, true, false);
    free_pixel_buffer(&fringed);
    if (failed)
    {
        // A cancelled or failed blur may leave a partial buffer. The address is already null at
        // this point, so the next call starts afresh.
        free_pixel_buffer(&state->smoothed);
        return true;
    }
    state->from = in, state->radius = radius;
    return false;
}

// The lowest level at or above each value (above every value when none is): a pixel lies on a
// line when its neighbourhood's values differ and a level lies between their least and most.
std::vector<int32_t> make_contour_levels(int64_t n, int32_t top)
{
    // Indexed by a pixel value from 0 to top. The filler top + 1 exceeds any possible value, so
    // the test next[lo] <= hi fails where no level remains. When n is 0 or negative the loop does
    // not run and the whole table keeps it.
    std::vector<int32_t> next(size_t(top) + 1, top + 1);
    int32_t v = 0;
    // With n = 3 and top = 255 the levels are 63, 127 and 191: entries 0..63 hold 63, 64..127 hold
    // 127, 128..191 hold 191, and 192..255 keep 256.
    for (int64_t j = 0; j < n && v <= top; j++)
    {
        // The product needs 64 bits: 65535 * 65535 is about 4.29 billion, beyond int32_t. Dividing
        // by n + 1 leaves a gap at both ends, so no level reaches top.
        const auto level = int32_t((j + 1) * top / (n + 1));
        // v carries on from the previous level, so the table is filled in one pass. A level that
        // repeats, as happens when n exceeds the number of values, finds v already past it and
        // writes nothing.
        while (v <= level)
            next[size_t(v++)] = level;
    }
    return next;
}

// ---- row kernel ------------------------------------------------------------------------------

struct contour_job
{
    // Has the input's sample type, since contour_band reads both with the same Tin and Cin.
    const pixel_buffer *source; // input or smoothed source
    int32_t margin;             // of the source around the input's pixels
    // The table from make_contour_levels, owned by process_contour and needed until the last row
    // is done. It must be built for the source's depth, as source values index it directly.
    const int32_t *next_level;
    bool hsl;
    bool bg;
    int weight;           // of the line colour, 0..255
    int line[3], back[3]; // B, G, R at the output's depth
};

// The HSV values of an 8-bit RGB row, per processor width.
PIXEL_LOOP_CLONES void contour_value_row8(const uint8_t *__restrict row, uint16_t *__restrict out, int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        // The HSV value is the largest of the three samples, so B, G, R = 10, 200, 30 gives 200.
        const uint8_t high = b > g ? b : g;
        out[x] = high > r ? high : r;
    }
}

// The values of source row y + margin (clamped) for the image's columns -1..width into out[0..width + 1].
template<typename T, int C>
void contour_level_row(const pixel_buffer *source, int32_t y, int32_t margin, int32_t width, bool hsl,
                       uint16_t *__restrict out)
{
    // Without a margin, row -1 becomes row 0, so the missing neighbour equals the pixel itself and
    // adds no difference. With a margin of 2, row -1 is row 1 of the source, a real fringe row.
    const int32_t sy = clamp_int(y + margin, 0, source->height - 1);
    // Points at the image's first column, past the left fringe, so that with a margin row[-C] is
    // still inside the buffer.
    const T *__restrict row = reinterpret_cast<const T *>(source->rows[sy]) + size_t(margin) * C;
    if constexpr (C == 1)
        for (int32_t x = 0; x < width; x++)
            out[x + 1] = row[x];
    else if (hsl)
        for (int32_t x = 0; x < width; x++)
            out[x + 1] = uint16_t(get_hsl_lightness(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
    else if constexpr (sizeof(T) == 1)
        contour_value_row8(row, out + 1, width);
    else
        for (int32_t x = 0; x < width; x++)
            out[x + 1] = uint16_t(get_max3(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
    // Beyond the edges: the fringe of a smoothed source, else the edge columns repeated.
    auto level_at = [&](int32_t x)
    {
        // x is signed and widened before the multiplication, because -1 has to step back one pixel
        // to reach the left fringe.
        const T *p = row + int64_t(x) * C;
        if constexpr (C == 1)
            return uint16_t(p[0]);
        else
            return uint16_t(hsl ? get_hsl_lightness(p[0], p[1], p[2]) : get_max3(p[0], p[1], p[2]));
    };
    // Runs after the main loop, since without a margin it copies the values just written for the
    // first and last columns.
    out[0] = margin ? level_at(-1) : out[1];
    out[width + 1] = margin ? level_at(width) : out[width];
}

// flags[x] = 1 where a level lies between the least and the most of the pixel's value and its
// four neighbours' and they differ: the loop the compiler vectorises, per processor width.
PIXEL_LOOP_CLONES void contour_line_flags(const uint16_t *__restrict below, const uint16_t *__restrict on,
                                          const uint16_t *__restrict above, const int32_t *__restrict next,
                                          uint8_t *__restrict flags, int32_t width)
{
    // Each row carries one extra value on the left, so on[x + 1] is pixel x itself and on[x] and
    // on[x + 2] are its side neighbours.
    for (int32_t x = 0; x < width; x++)
    {
        const int32_t c = on[x + 1], l = on[x], r = on[x + 2], d = below[x + 1], u = above[x + 1];
        // With the single level 127, a pixel of 100 beside one of 150 has lo = 100 and hi = 150;
        // next[100] is 127, so it is flagged. The pixel of 150 sees the same pair and is flagged
        // too, which makes the line two pixels wide at a sharp step. A pair of 130 and 200 finds
        // 256 and stays clear.
        int32_t lo = c < l ? c : l, hi = c > l ? c : l;
        lo = lo < r ? lo : r, hi = hi > r ? hi : r;
        lo = lo < d ? lo : d, hi = hi > d ? hi : d;
        // The test lo < hi is needed besides the table: a flat area of exactly 127 has next[127] =
        // 127 <= hi and would otherwise be filled with line colour.
        lo = lo < u ? lo : u, hi = hi > u ? hi : u;
        // Both tests always run: no branch in the loop.
        flags[x] = uint8_t(int(lo < hi) & int(next[lo] <= hi));
    }
}

// The lines over the input of the same type, 8-bit, `channels` samples to a flag; the mix is
// computed everywhere and chosen, so the loop has no branch.
template<int channels>
inline void contour_over_input8(const uint8_t *__restrict in, const uint8_t *__restrict flags, uint8_t *__restrict out,
                                int32_t width, const int *line_color, int weight)
{
    // Writes through out cannot reach this local copy, so its values can stay in registers for the
    // whole loop.
    int line[channels];
    for (int k = 0; k < channels; k++)
        line[k] = line_color[k];
    for (int32_t x = 0; x < width; x++)
        for (int k = 0; k < channels; k++)
        {
            const int base = in[channels * x + k];
            const int mixed = mix8_table(base, line[k], weight);
            out[channels * x + k] = uint8_t(flags[x] ? mixed : base);
        }
}
// This and contour_over_rgb24 are ordinary functions around the template so that each can be
// cloned per processor width. They share one signature, which lets contour_pixels choose between
// them in a single expression.
PIXEL_LOOP_CLONES void contour_over_gray8(const uint8_t *in, const uint8_t *flags, uint8_t *out, int32_t width,
                                          const int *line, int weight)
{
    contour_over_input8<1>(in, flags, out, width, line, weight);
}
PIXEL_LOOP_CLONES void contour_over_rgb24(const uint8_t *in, const uint8_t *flags, uint8_t *out, int32_t width,
                                          const int *line, int weight)
{
    contour_over_input8<3>(in, flags, out, width, line, weight);
}

// Draws one output row from the flags. The pixels under the lines come from the unsmoothed input
// or from the background colour; smoothing affects where the lines run, not what lies beneath
// them.
template<typename Tin, int Cin, typename Tout, int Cout>
void contour_pixels(const Tin *in, const uint8_t *flags, Tout *out, int32_t width, const contour_job &job)
{
    // The fast path needs 8-bit samples and equal channel counts on both sides, and the input as
    // background. Other combinations take the general loop below.
    if constexpr (sizeof(Tin) == 1 && sizeof(Tout) == 1 && Cin == Cout)
        if (!job.bg)
        {
            (Cin == 1 ? contour_over_gray8 : contour_over_rgb24)(in, flags, out, width, job.line, job.weight);
            return;
        }
    for (int32_t x = 0; x < width; x++, in += Cin, out += Cout)
        for (int k = 0; k < Cout; k++)
        {
            // Without a background colour, equal channel counts copy sample by sample, a gray
            // input gives its one sample to all three output channels, and an RGB input going to
            // gray gives its red sample.
            const int base = job.bg ? job.back[k] : Cin == Cout ? in[k] : Cin == 1 ? in[0] : in[2];
            if (!flags[x])
                out[k] = Tout(base);
            else if constexpr (sizeof(Tout) == 1)
                out[k] = Tout(mix8_table(base, job.line[k], job.weight));
            else
                out[k] = Tout(mix8(base, job.line[k], job.weight));
        }
}

// Handles rows first to last inclusive. Its scratch is its own and the job is read-only, so calls
// on separate row ranges do not disturb each other.
template<typename Tin, int Cin, typename Tout, int Cout>
uint8_t contour_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, const contour_job &job)
{
    const int32_t width = input->width;
    const size_t line = size_t(width) + 2;
    // One block holds three rows of width + 2 values and then the flags, one byte per pixel. The
    // flags take line / 2 + 1 elements of two bytes, at least line + 1 bytes, which covers the
    // width for odd and even sizes. The nothrow form turns a failed allocation into the return
    // value 1.
    std::unique_ptr<uint16_t[]> scratch(new (std::nothrow) uint16_t[3 * line + line / 2 + 1]);
    if (!scratch)
        return 1;
    uint16_t *below = scratch.get(), *on = below + line, *above = on + line;
    auto *flags = reinterpret_cast<uint8_t *>(above + line);
    // Two rows are loaded ahead, so that the loop has to compute just one new row per step. At the
    // image's top edge first - 1 is -1, which contour_level_row accepts.
    contour_level_row<Tin, Cin>(job.source, first - 1, job.margin, width, job.hsl, below);
    contour_level_row<Tin, Cin>(job.source, first, job.margin, width, job.hsl, on);
    for (int32_t y = first; y <= last; y++)
    {
        contour_level_row<Tin, Cin>(job.source, y + 1, job.margin, width, job.hsl, above);
        contour_line_flags(below, on, above, job.next_level, flags, width);
        contour_pixels<Tin, Cin, Tout, Cout>(reinterpret_cast<const Tin *>(input->rows[y]), flags,
                                             reinterpret_cast<Tout *>(output->rows[y]), width, job);
        // The three buffers rotate: after row 5 the values of rows 5 and 6 become below and on,
        // and the buffer that held row 4 is reused for row 7.
        uint16_t *spare = below;
        below = on, on = above, above = spare;
        // A nonzero result ends the band at once and is passed up unchanged; the rows after it are
        // not written.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename Tin, int Cin>
uint8_t contour_band_to(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, const contour_job &job)
{
    // A 16-bit output is accepted from 16-bit input alone. process_contour keeps or lowers the
    // depth and does not raise it, so the refused pairs do not arise from there.
    switch (output->type)
    {
    case pixel_type_gray8: return contour_band<Tin, Cin, uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return contour_band<Tin, Cin, uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16:
        if constexpr (sizeof(Tin) == 2)
            return contour_band<Tin, Cin, uint16_t, 1>(progress, input, output, first, last, job);
        return 1;
    case pixel_type_rgb48:
        if constexpr (sizeof(Tin) == 2)
            return contour_band<Tin, Cin, uint16_t, 3>(progress, input, output, first, last, job);
        return 1;
    default: return 1;
    }
}

// The callback given to run_strips. Together with contour_band_to it turns the runtime types of
// input and output into template arguments, so the row loops test no pixel type.
uint8_t contour_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, void *data)
{
    const contour_job &job = *static_cast<const contour_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return contour_band_to<uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return contour_band_to<uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return contour_band_to<uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return contour_band_to<uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t contour_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// Equal components can be stored in a single gray sample without loss; this decides whether the
// output needs three channels.
bool is_contour_color_neutral(const int32_t *rgb)
{
    return rgb[0] == rgb[1] && rgb[1] == rgb[2];
}

uint8_t process_contour(transformation_run *run)
{
    if (refuse_input_type(run, contour_types))
        return 1;
    const auto *s = static_cast<const contour_settings *>(run->settings);
    auto *state = static_cast<contour_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = &s->amount;
    uint32_t type = in->type;
    // Over a plain background at full amount no input pixel shows in the result, so the output can
    // be 8-bit whatever the input was. At a lesser amount the input's type is kept for the blend.
    if (s->bg == 1 && is_amount_exactly_full(amount))
        type = is_contour_color_neutral(s->bg_color) ? pixel_type_gray8 : pixel_type_rgb24;
    if (is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Must follow the choice above, since it widens whichever type was chosen. A 16-bit gray input
    // with a red line becomes rgb48 over itself, but rgb24 over a white background at full amount.
    if (!is_contour_color_neutral(s->line_color))
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    bool refused = false;
    // Called here for its refusal alone: a mask that cannot be used stops the run before the
    // costly smoothing.
    get_run_mask(run, &refused);
    if (refused || prepare_contour_source(state, in, s->radius))
        return 1;
    // Two depths are in play: the levels follow the input's, the drawing colours the output's.
    // They differ when a 16-bit input is drawn over a plain background at full amount.
    const bool wide_in = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    const std::vector<int32_t> next = make_contour_levels(s->n, wide_in ? 65535 : 255);
    const bool wide_out = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const bool gray_out = type == pixel_type_gray8 || type == pixel_type_gray16;
    // The source and its margin are chosen by the same test and must agree: a margin of 2 on the
    // bare input would shift the lines. The weight is the opposite of the transparency, so 64
    // gives 255 - 64 = 191.
    contour_job job = {state->smoothed.rows ? &state->smoothed : in,
                       state->smoothed.rows ? 2 : 0,
                       next.data(),
                       s->colorspace == 1,
                       s->bg == 1,
                       255 - clamp_u8(s->transparency),
                       {},
                       {}};
    for (int k = 0; k < 3; k++)
    {
        // B, G, R; a gray output takes the red component as its gray.
        const int channel = gray_out ? 0 : 2 - k;
        // Masking keeps each component within 0..255. For wide output the factor 257 maps 255 to
        // exactly 65535, and 128 to 32896.
        job.line[k] = s->line_color[channel] & 255, job.back[k] = s->bg_color[channel] & 255;
        if (wide_out)
            job.line[k] *= 257, job.back[k] *= 257;
    }
    // From here the order is fixed: the output is allocated in the chosen type, the rows are
    // written at full strength, and the amount then blends them with the input. The job and its
    // level table live on this stack frame while run_strips uses them.
    if (alloc_output_like_of_type(in, run->output, type))
        return 1;
    if (uint8_t stop = run_strips(contour_rows, u"Contour", in, run->output, &job, 1))
        return stop;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// Releases what the state owns, not the state block itself, and accepts a run that has no state.
void free_contour_state(transformation_run *run)
{
    if (run->state)
        free_contour_source(static_cast<contour_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps contour_steps = {
    .command = u"contour",
    .title = u"Contour",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(contour_settings),
    .state_size = sizeof(contour_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<contour_keys>,
    .parse_keys = parse_schema_keys<contour_keys>,
    .process = process_contour,
    .free_state = free_contour_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int contour_lines_id = 101;
// The ids here must differ from one another and from the control ids in contour_keys, because
// GetDlgItem finds each control by its id.
constexpr int contour_line_color_id = 103;
constexpr int contour_bg_color_id = 109;

contour_settings *contour_settings_of(transformation_window *w)
{
    return static_cast<contour_settings *>(w->run.settings);
}

// Places one swatch and moves the layout on: y advances by the measured height plus spacing, and
// width grows if this control is the widest so far.
HWND add_contour_swatch(transformation_window *w, int x, int *y, int *width, const char16_t *label,
                        const char16_t *title, const int32_t *rgb, int id)
{
    HWND swatch = create_color_swatch(x, *y, w->window, label, title, rgb[0], rgb[1], rgb[2], id, 1, 0);
    RECT r{};
    // The rectangle is in screen coordinates, so just its differences are used.
    GetWindowRect(swatch, &r);
    if (r.right - r.left > *width)
        *width = int(r.right - r.left);
    *y += int(r.bottom - r.top) + w->font.spacing;
    return swatch;
}

// Stacks the controls from top to bottom, measuring each one as it is made. width receives the
// widest control and the return value is the total height.
int create_contour_controls(transformation_window *w, int x, int y, int *width)
{
    contour_settings *s = contour_settings_of(w);
    const int top = y;
    *width = 0;
    const int edit_width = get_text_width(u"999", w->window, &w->font) + 2 * w->font.spacing;
    HWND lines = create_integer_control(x, y, edit_width, w->window, u"Number of Contour Lines:", s->n, 1, 100,
                                        contour_lines_id);
    RECT r{};
    GetWindowRect(lines, &r);
    *width = int(r.right - r.left);
    y += int(r.bottom - r.top) + w->font.spacing;
    add_contour_swatch(w, x, &y, width, u"Contour Line Color:", u"Contour Line Color", s->line_color,
                       contour_line_color_id);
    // The index selects bg in contour_keys; 4, 5 and 6 below select transparency, radius and
    // colorspace. Inserting or moving a key means changing these numbers.
    add_key_row(w, x, &y, width, contour_keys[2]);
    add_contour_swatch(w, x, &y, width, u"Background Color:", u"Background Color", s->bg_color, contour_bg_color_id);
    add_key_row(w, x, &y, width, contour_keys[4]);
    add_key_row(w, x, &y, width, contour_keys[5]);
    add_key_row(w, x, &y, width, contour_keys[6]);
    show_schema_controls<contour_keys>(w);
    // Each row has added spacing after itself, so the one after the last row is taken off.
    return y - top - w->font.spacing;
}

// Copies the settings into the controls. The schema call covers the keys that name a control; the
// line count and both swatches are set separately.
void refresh_contour_controls(transformation_window *w)
{
    contour_settings *s = contour_settings_of(w);
    show_schema_controls<contour_keys>(w);
    set_integer_control_value(GetDlgItem(w->window, contour_lines_id), s->n);
    set_color_swatch_rgb(GetDlgItem(w->window, contour_line_color_id), s->line_color[0], s->line_color[1],
                         s->line_color[2]);
    set_color_swatch_rgb(GetDlgItem(w->window, contour_bg_color_id), s->bg_color[0], s->bg_color[1], s->bg_color[2]);
}

// Unpacks a Windows COLORREF, which has red in its lowest byte: 0x3264C8 gives 200, 100, 50.
void set_contour_color(int32_t *rgb, LPARAM color)
{
    rgb[0] = int32_t(color & 255), rgb[1] = int32_t((color >> 8) & 255), rgb[2] = int32_t((color >> 16) & 255);
}

bool contour_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    contour_settings *s = contour_settings_of(w);
    if (message == integer_changed_message && wparam == contour_lines_id)
    {
        // An unchanged number returns false, so it is not reported as a new setting.
        if (s->n == int32_t(lparam))
            return false;
        s->n = int32_t(lparam);
        return true;
    }
    if (message == color_changed_message && (wparam == contour_line_color_id || wparam == contour_bg_color_id))
    {
        set_contour_color(wparam == contour_line_color_id ? s->line_color : s->bg_color, lparam);
        return true;
    }
    // The line count and the colours are handled above because their keys name no control; the
    // remaining messages go to the schema.
    return take_schema_message<contour_keys>(w, message, wparam, lparam);
}

// A number typed but not yet applied counts at OK and Apply.
bool contour_before_confirm(transformation_window *w)
{
    HWND lines = GetDlgItem(w->window, contour_lines_id);
    // The fetched number goes straight into the settings. A successful fetch marks the output as
    // pending, so that the result for the former number is not taken as current.
    if (lines && fetch_integer_control_value(lines, &contour_settings_of(w)->n) && w->run.img)
        w->run.img->output_pending = 1;
    return false;
}

void close_contour_pickers(transformation_window *w)
{
    close_color_swatch_picker(GetDlgItem(w->window, contour_line_color_id));
    close_color_swatch_picker(GetDlgItem(w->window, contour_bg_color_id));
}

// The smoothed source follows the input's pixels, which a recomputation may have changed.
bool contour_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    // A change in place leaves both the input's address and the radius as they were, so
    // prepare_contour_source would reuse the outdated copy if it were not freed here.
    if (message == input_changed_message && w->run.state)
        free_contour_source(static_cast<contour_state *>(w->run.state));
    // WM_DESTROY reaches a window before its children are destroyed, so the swatches can still be
    // found by id.
    if (message == image_deselected_message || message == WM_DESTROY)
        close_contour_pickers(w);
    return false;
}

// A new input buffer may be allocated at the address of the old one, and the address comparison
// alone would then accept the old smoothed copy.
void contour_input_replaced(transformation_window *w, uint32_t)
{
    if (w->run.state)
        free_contour_source(static_cast<contour_state *>(w->run.state));
}

// Joins the processing steps to the window's callbacks. The schema functions here and in
// contour_steps share contour_keys, so one table serves defaults, parsing, writing and controls.
const transformation_window_steps contour_window = {
    .steps = &contour_steps,
    .class_name = u"contour",
    .help_topic = 830,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<contour_keys>,
    .create_controls = create_contour_controls,
    .refresh_controls = refresh_contour_controls,
    .control_message = contour_control_message,
    .window_message = contour_window_message,
    .input_replaced = contour_input_replaced,
    .before_confirm = contour_before_confirm,
};

} // namespace

// The one definition outside the unnamed namespace; all the code above is reached through the
// tables it refers to.
TRANSFORMATION_DESCRIPTOR(contour) = describe<contour_window>(menu_contour);
