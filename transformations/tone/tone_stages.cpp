/*
 * Turns a group of tone settings into lookup tables and runs image rows through them in two
 * stages, first a point curve and then a colour cast with a saturation change, or a colour line
 * for gray. build_tone_stage_tables has to come first, since both the activity tests and the row
 * callbacks read what it filled. Each callback picks the sample width from the input's type and
 * hands its rows to a band, which calls a row routine and reports progress after every row. The
 * fused callback runs both stages on a row before it takes the next. Rows only read the tables and
 * the job, so strips can share them.
 */
#include "transformations/tone/tone_stages.h"

#include <memory>
#include <new>

#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "transformations/tone/tone_quotients.h"
#include "transformations/tone/tone_tables.h"

namespace
{

// The top index is included, so the table needs top + 1 entries: 255 for a table of 256, 4096 for
// one of 4097.
template<typename T>
bool tone_is_identity_table(const T *table, int top)
{
    for (int i = 0; i <= top; i++)
        if (table[i] != i)
            return false;
    return true;
}

template<typename T>
bool tone_is_constant_table(const T *table, int top, int value)
{
    for (int i = 0; i <= top; i++)
        if (table[i] != value)
            return false;
    return true;
}

// The u8 table first; the u16 one only when that is the identity.
bool tone_is_identity_pair(const uint8_t *t8, const uint16_t *t16)
{
    return tone_is_identity_table(t8, 255) && tone_is_identity_table(t16, 65535);
}


bool tone_is_color_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

bool tone_is_wide_type(uint32_t type)
{
    return type == pixel_type_gray16 || type == pixel_type_rgb48;
}

// Converts one pixel to HSV (space 0) or HSL, applies the three curves and converts back in place.
// 8-bit samples work on the 0..4096 scale of curve12, 16-bit ones on 0..65535. Saturation and
// value or lightness are replaced by their table entries, while the hue entry is an amount to
// shift by.
template<typename T, int space>
inline void tone_curve_pixel(int *r, int *g, int *b, const tone_stage_tables *t)
{
    int h, s, x;
    if constexpr (sizeof(T) == 1)
    {
        if constexpr (space == 0)
            quick_rgb8_to_hsv12(*r, *g, *b, &h, &s, &x);
        else
            quick_rgb8_to_hsl12(*r, *g, *b, &h, &s, &x);
        // The hue curve is read at the pixel's own hue, so different hues can turn by different
        // amounts. The flat level stands for no turn, and 4096 is the full circle. The hue has to
        // be looked up before it is overwritten.
        h = shift_hue(h, t->curve12[0][h], flat_hue_shift12, 4096);
        s = t->curve12[1][s];
        x = t->curve12[2][x];
        if constexpr (space == 0)
            convert_hsv12_to_rgb8(h, s, x, r, g, b);
        else
            convert_hsl12_to_rgb8(h, s, x, r, g, b);
    }
    else
    {
        if constexpr (space == 0)
            convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &x);
        else
            convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &x);
        h = shift_hue(h, t->curve16[0][h], flat_hue_shift16, 65536);
        s = t->curve16[1][s];
        x = t->curve16[2][x];
        if constexpr (space == 0)
            convert_hsv16_to_rgb16(h, s, x, r, g, b);
        else
            convert_hsl16_to_rgb16(h, s, x, r, g, b);
    }
}

// The 12-bit curves, with those that change nothing left out.
hsv_curves12 tone_hsv_curves(const tone_stage_tables *t)
{
    // A null pointer tells the row routines to skip that curve. The third curve is passed even
    // when it is the identity, as no flag is kept for it.
    return {t->hue_flat12 ? nullptr : t->curve12[0], t->saturation_same12 ? nullptr : t->curve12[1], t->curve12[2]};
}

// Pixels are stored blue, green, red, while the curves are numbered red, green, blue, so in RGB
// curve 0 belongs to the third sample of a pixel.
template<typename T, int space>
void tone_curve_color_row(const T *__restrict in, T *__restrict out, int32_t width, const tone_stage_tables *t)
{
    const T *red, *green, *blue;
    if constexpr (sizeof(T) == 1)
        red = t->curve8[0], green = t->curve8[1], blue = t->curve8[2];
    else
        red = t->curve16[0], green = t->curve16[1], blue = t->curve16[2];
    // 8-bit HSV and HSL rows leave here for the block routine, so the loop below serves RGB at
    // both depths and 16-bit HSV and HSL.
    if constexpr (space != 2 && sizeof(T) == 1)
        return apply_curves12_row8<space>(in, out, width, tone_hsv_curves(t));
    for (int32_t x = 0; x < width; x++)
    {
        if constexpr (space == 2)
        {
            out[3 * x] = blue[in[3 * x]];
            out[3 * x + 1] = green[in[3 * x + 1]];
            out[3 * x + 2] = red[in[3 * x + 2]];
        }
        else
        {
            int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            tone_curve_pixel<T, space>(&r, &g, &b, t);
            out[3 * x] = T(b);
            out[3 * x + 1] = T(g);
            out[3 * x + 2] = T(r);
        }
    }
}

// One row through the curve stage: gray levels (into one channel or three equal ones) or colour.
template<typename T>
void tone_curve_row(const T *__restrict in, T *__restrict out, int32_t width, bool in_color, bool out_color,
                    int space, const tone_stage_tables *t)
{
    // Gray input is one sample per pixel and may be widened to three equal ones here. Colour input
    // writes three samples per pixel without looking at out_color, so it needs a colour output. A
    // space other than 0 or 1 runs as RGB.
    if (!in_color)
    {
        const T *curve;
        if constexpr (sizeof(T) == 1)
            curve = t->gray8;
        else
            curve = t->gray16;
        if (out_color)
            for (int32_t x = 0; x < width; x++)
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = curve[in[x]];
        else
            for (int32_t x = 0; x < width; x++)
                out[x] = curve[in[x]];
    }
    else if (space == 0)
        tone_curve_color_row<T, 0>(in, out, width, t);
    else if (space == 1)
        tone_curve_color_row<T, 1>(in, out, width, t);
    else
        tone_curve_color_row<T, 2>(in, out, width, t);
}

// Colour through the balance tables, then the saturation slope in HSV (space 0) or HSL (1),
// or none (-1).
template<typename T, int space>
void tone_balance_row(const T *__restrict in, T *__restrict out, int32_t width, const T *const *balance,
                      bool same, const T *__restrict saturation, const saturation_floor8 *floor)
{
    const T *__restrict red = balance[0], *__restrict green = balance[1], *__restrict blue = balance[2];
    // An identity balance goes in as null so that the lookups can be left out. The HSV form takes
    // the floor table in place of the saturation table; the HSL form takes the saturation table
    // itself.
    if constexpr (space == 0 && sizeof(T) == 1)
        return balance_saturate_row8(in, out, width, same ? nullptr : balance, floor);
    if constexpr (space == 1 && sizeof(T) == 1)
        return balance_saturate_hsl_row8(in, out, width, same ? nullptr : balance, saturation);
    for (int32_t x = 0; x < width; x++)
    {
        int b = blue[in[3 * x]], g = green[in[3 * x + 1]], r = red[in[3 * x + 2]];
        // With space -1 the saturation call is not compiled in, and the row gets the balance
        // alone.
        if constexpr (space >= 0)
            remap_tone_saturation(&r, &g, &b, saturation, space);
        out[3 * x] = T(b);
        out[3 * x + 1] = T(g);
        out[3 * x + 2] = T(r);
    }
}

// One row through the colour stage; in_step is 1 for a gray row, 3 for colour.
template<typename T>
void tone_color_row(const T *__restrict in, T *__restrict out, int32_t width, int in_step, bool out_color,
                    const tone_stage_job *job)
{
    const tone_stage_tables *t = job->tables;
    const T *line[3], *balance[3], *saturation;
    for (int c = 0; c < 3; c++)
        if constexpr (sizeof(T) == 1)
            line[c] = t->line8[c], balance[c] = t->balance8[c];
        else
            line[c] = t->line16[c], balance[c] = t->balance16[c];
    if constexpr (sizeof(T) == 1)
        saturation = t->saturation8;
    else
        saturation = t->saturation16;
    const bool act = job->act;
    const int space = job->saturation_color_space;
    // A change of 0 percent, or a space other than HSV and HSL, leaves the balance to run without
    // a saturation step.
    const bool saturated = job->saturation != 0 && (space == 0 || space == 1);
    // The flag describes the 8-bit balance tables only, so 16-bit rows go through their tables
    // even when those change nothing.
    const bool same = sizeof(T) == 1 && t->balance_same8;
    // The decision rests on the job's gray_source and not on the row's type, because the curve
    // stage may already have widened gray to three equal channels. The act flag counts only in
    // this branch; colour rows go through the balance whatever it says.
    if (job->gray_source)
    {
        for (int32_t x = 0; x < width; x++)
        {
            // The first sample of a pixel stands for all three: with in_step 3, pixel 2 is read
            // from in[6], and with in_step 1 from in[2].
            const T v = in[in_step * x];
            if (!out_color)
                out[x] = act ? line[2][v] : v;
            else if (act)
            {
                // The planes are numbered red, green, blue and the output is stored blue first,
                // hence the order 2, 1, 0.
                out[3 * x] = line[2][v];
                out[3 * x + 1] = line[1][v];
                out[3 * x + 2] = line[0][v];
            }
            else
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
    }
    else if (!saturated)
        tone_balance_row<T, -1>(in, out, width, balance, same, saturation, &t->floor8);
    else if (space == 0)
        tone_balance_row<T, 0>(in, out, width, balance, same, saturation, &t->floor8);
    else
        tone_balance_row<T, 1>(in, out, width, balance, same, saturation, &t->floor8);
}

template<typename T>
uint8_t tone_curve_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, const tone_stage_job *job)
{
    const bool in_color = tone_is_color_type(input->type), out_color = tone_is_color_type(output->type);
    // The last row is included. A nonzero result from step_progress ends the band at once and is
    // passed up unchanged, leaving the later rows of the band unwritten.
    for (int32_t y = first; y <= last; y++)
    {
        tone_curve_row<T>(reinterpret_cast<const T *>(input->rows[y]), reinterpret_cast<T *>(output->rows[y]),
                          input->width, in_color, out_color, job->color_space, job->tables);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T>
uint8_t tone_color_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, const tone_stage_job *job)
{
    const int in_step = tone_is_color_type(input->type) ? 3 : 1;
    const bool out_color = tone_is_color_type(output->type);
    for (int32_t y = first; y <= last; y++)
    {
        tone_color_row<T>(reinterpret_cast<const T *>(input->rows[y]), reinterpret_cast<T *>(output->rows[y]),
                          input->width, in_step, out_color, job);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Both stages row by row: the curve's row stays in the cache for the colour stage, in the kept
// curve result when there is one, else in one row of this band's own.
template<typename T>
uint8_t tone_fused_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, const tone_fused_job *fused)
{
    const tone_stage_job *job = fused->job;
    pixel_buffer *kept = fused->curve_result;
    const bool in_color = tone_is_color_type(input->type), out_color = tone_is_color_type(output->type);
    // The row between the stages has the kept buffer's type, or the input's when nothing is kept.
    // Gray input with an RGB buffer is therefore widened by the curve stage, and the colour stage
    // then steps by 3.
    const bool mid_color = kept ? tone_is_color_type(kept->type) : in_color;
    // 8-bit HSV or HSL curves straight into an HSV saturation with no cast: block by block, no
    // row between.
    if constexpr (sizeof(T) == 1)
        if (!kept && in_color && out_color && !job->gray_source && (job->color_space == 0 || job->color_space == 1) &&
            job->saturation != 0 && job->saturation_color_space == 0 && job->tables->balance_same8)
        {
            // The block routine is given only the curves and the saturation floor, which is why
            // the balance must be the identity to come here. A kept curve result rules this path
            // out too, as no curve row is ever written that could fill it.
            const hsv_curves12 curves = tone_hsv_curves(job->tables);
            for (int32_t y = first; y <= last; y++)
            {
                if (job->color_space == 0)
                    apply_curves12_saturate_row8<0>(input->rows[y], output->rows[y], input->width, curves,
                                                    &job->tables->floor8);
                else
                    apply_curves12_saturate_row8<1>(input->rows[y], output->rows[y], input->width, curves,
                                                    &job->tables->floor8);
                if (uint8_t stop = step_progress(progress))
                    return stop;
            }
            return 0;
        }
    // Each call owns its row, so bands running side by side do not overwrite one another's
    // samples. It is freed on every way out.
    std::unique_ptr<T[]> row;
    // The row is allocated only when no buffer is kept: a colour row 1000 pixels wide takes 3000
    // samples. Running out of memory returns 1, a nonzero result like a stop, before any output
    // row is written.
    if (!kept && !(row.reset(new (std::nothrow) T[size_t(input->width) * (mid_color ? 3 : 1)]), row))
        return 1;
    for (int32_t y = first; y <= last; y++)
    {
        // A kept buffer is indexed with the same y as input and output, so it must have the same
        // rows, width and sample depth as they do.
        T *mid = kept ? reinterpret_cast<T *>(kept->rows[y]) : row.get();
        tone_curve_row<T>(reinterpret_cast<const T *>(input->rows[y]), mid, input->width, in_color, mid_color,
                          job->color_space, job->tables);
        tone_color_row<T>(mid, reinterpret_cast<T *>(output->rows[y]), input->width, mid_color ? 3 : 1, out_color,
                          job);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

// Two points at the same height make a horizontal line. is_tone_curve_active recognises it by hue
// tables that hold 128 and 32896 throughout.
void set_flat_hue_curve(curve_record *curve)
{
    curve->count = 2;
    curve->style = 2;
    curve->x[0] = 0;
    curve->y[0] = 128;
    curve->x[1] = 255;
    curve->y[1] = 128;
}

void reset_flat_hue_curve(void *settings, const setting_key &key)
{
    set_flat_hue_curve(key_field<curve_record>(settings, key));
}

// Returns false whatever the parser made of the tokens.
bool read_colorline_key(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    parse_colorline_arg(count, tokens, key.name, key_field<colorline_record>(settings, key));
    return false;
}

int write_colorline_key(const void *settings, const setting_key &key, char16_t *out, size_t size)
{
    // A colour line's text is too large for the stack.
    std::unique_ptr<char16_t[]> line(new (std::nothrow) char16_t[colorline_text_size]);
    // Without memory nothing is written to out and the length returned is 0.
    if (!line)
        return 0;
    format_colorline(line.get(), colorline_text_size, key_field<colorline_record>(settings, key));
    return format_text(out, size, u"%s", line.get());
}

void reset_colorline_key(void *settings, const setting_key &key)
{
    init_default_colorline(key_field<colorline_record>(settings, key));
}

// Only the tables of the chosen kind are filled and the others keep their former contents, so the
// activity tests and the job must use the same choice of gray or colour.
void build_tone_stage_tables(const tone_stage_settings *s, bool color, tone_stage_tables *t)
{
    if (!color)
    {
        fill_curve_tables(s->curve, t->gray8, t->gray16);
        sample_colorline_rgb8_planes(s->color_line, t->line8[0], t->line8[1], t->line8[2], 256);
        sample_colorline_rgb16(s->color_line, t->line16[0], t->line16[1], t->line16[2], 65536);
        return;
    }
    const curve_record *curves[3] = {s->curve1, s->curve2, s->curve3};
    for (int c = 0; c < 3; c++)
    {
        fill_curve_tables(curves[c], t->curve8[c], t->curve16[c]);
        // The 12-bit curve is sampled from the 16-bit one, so it has to follow fill_curve_tables.
        // Under an identity curve, i = 1024 reads entry 16384, which scales back to 1024.02 and
        // rounds to 1024. The identity thus survives the rounding, and the saturation_same12 test
        // below depends on that.
        for (int i = 0; i <= 4096; i++)
            t->curve12[c][i] = uint16_t(round_to_int(t->curve16[c][round_to_int(i * 65535.0 / 4096)] * 4096.0 / 65535));
    }
    t->hue_flat12 = tone_is_constant_table(t->curve12[0], 4096, flat_hue_shift12);
    t->saturation_same12 = tone_is_identity_table(t->curve12[1], 4096);
    fill_saturation_table8(t->saturation8, s->saturation);
    fill_saturation_table16(t->saturation16, s->saturation);
    // The floor table is derived from saturation8, so that must be filled first.
    fill_saturation_floor8(t->saturation8, &t->floor8);
    // Adding a cast neutralises its complement, which tints towards the cast.
    int rgb[3] = {s->color_balance[0], s->color_balance[1], s->color_balance[2]};
    if (s->complement == 0)
    {
        int h = 0, sat = 0, v = 0;
        convert_rgb8_to_hsv12(rgb[0], rgb[1], rgb[2], &h, &sat, &v);
        // Half a turn on the 4096 circle gives the complement, with saturation and value kept. The
        // remainder brings the hue back into range: 3000 becomes 5048 and then 952.
        convert_hsv12_to_rgb8((h + 2048) % 4096, sat, v, &rgb[0], &rgb[1], &rgb[2]);
    }
    // Every channel is scaled by the luma over its own level. With a luma of 100, a channel at 200
    // halves its samples, so 180 becomes 90, while a channel at 50 doubles them and 180 is held at
    // 255. White divides equals and changes nothing.
    const int y = get_luma8(rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; c++)
    {
        fill_balance_table8(t->balance8[c], y, rgb[c]);
        fill_balance_table16(t->balance16[c], y, rgb[c]);
    }
    t->balance_same8 = tone_is_identity_table(t->balance8[0], 255) && tone_is_identity_table(t->balance8[1], 255) &&
                       tone_is_identity_table(t->balance8[2], 255);
}

// Both depths are tested, so a curve that changes only 16-bit levels still counts as active.
bool is_tone_curve_active(const tone_stage_settings *s, bool color, const tone_stage_tables *t)
{
    if (!color)
        return !tone_is_identity_pair(t->gray8, t->gray16);
    // For HSV and HSL the neutral first curve is a constant and not the diagonal: 128 in 8 bits
    // and 128 x 257 = 32896 in 16. The other two curves are neutral as identities.
    if (s->color_space == 0 || s->color_space == 1)
        return !(tone_is_constant_table(t->curve8[0], 255, 128) &&
                 tone_is_constant_table(t->curve16[0], 65535, 32896)) ||
               !tone_is_identity_pair(t->curve8[1], t->curve16[1]) ||
               !tone_is_identity_pair(t->curve8[2], t->curve16[2]);
    if (s->color_space == 2)
        return !tone_is_identity_pair(t->curve8[0], t->curve16[0]) ||
               !tone_is_identity_pair(t->curve8[1], t->curve16[1]) ||
               !tone_is_identity_pair(t->curve8[2], t->curve16[2]);
    // Any other colour space counts as inactive, whatever the curves hold.
    return false;
}

bool is_tone_color_active(const tone_stage_settings *s, bool color, const tone_stage_tables *t)
{
    if (!color)
        return !tone_is_identity_pair(t->line8[0], t->line16[0]) || !tone_is_identity_pair(t->line8[1], t->line16[1]) ||
               !tone_is_identity_pair(t->line8[2], t->line16[2]);
    // The saturation is judged by its percentage and not by its tables, since 0 is the one value
    // that stands for no change.
    return !tone_is_identity_pair(t->balance8[0], t->balance16[0]) ||
           !tone_is_identity_pair(t->balance8[1], t->balance16[1]) ||
           !tone_is_identity_pair(t->balance8[2], t->balance16[2]) || s->saturation != 0;
}

// The sample width comes from the input alone, so the output must have the same depth; only the
// number of channels may differ, from gray to colour.
uint8_t tone_curve_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const auto *job = static_cast<const tone_stage_job *>(data);
    return tone_is_wide_type(input->type) ? tone_curve_band<uint16_t>(progress, input, output, first, last, job)
                                          : tone_curve_band<uint8_t>(progress, input, output, first, last, job);
}

uint8_t tone_color_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const auto *job = static_cast<const tone_stage_job *>(data);
    return tone_is_wide_type(input->type) ? tone_color_band<uint16_t>(progress, input, output, first, last, job)
                                          : tone_color_band<uint8_t>(progress, input, output, first, last, job);
}

// Here data is a tone_fused_job that wraps the stage job, so it cannot be exchanged with the data
// of the two callbacks above.
uint8_t tone_curve_color_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                              int32_t first, int32_t last, void *data)
{
    const auto *fused = static_cast<const tone_fused_job *>(data);
    return tone_is_wide_type(input->type) ? tone_fused_band<uint16_t>(progress, input, output, first, last, fused)
                                          : tone_fused_band<uint8_t>(progress, input, output, first, last, fused);
}
