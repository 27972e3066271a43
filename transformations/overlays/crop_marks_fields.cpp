/*
 * Reads, writes and checks the crop mark settings and draws the bordered picture. Typed texts are
 * evaluated in the display unit and stored in inches, and make_crop_marks turns those inches into
 * pixels with the input's resolution. It gathers positions, colours and per-column flags in one
 * job, allocates the output, and has run_strips call crop_marks_rows for ranges of rows. The row
 * code only reads the job, so the job must be complete before the strips start. The settings
 * reader and writer do their number work between begin_c_number_format and end_c_number_format,
 * and an early return between the two would leave the pair open.
 */
#include "transformations/overlays/crop_marks_fields.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"

namespace
{

// Everything the rows read, prepared once.  Bands are t + 1 pixels wide.
struct crop_marks_job
{
    // Borrowed: the rows read picture samples through this pointer, so the input must outlive the
    // strip run.
    const pixel_buffer *input;
    int64_t n, w, h;             // border, input size
    int64_t near_band, t;        // near mark band a - t .. a on both axes
    int64_t far_x, far_y;        // far mark bands start
    int64_t low_row, high_row;   // rows outside low_row .. high_row lie beyond the setback band
    bool color;                  // colour output
    uint16_t line[3], border[3]; // B, G, R at the output's depth
    // Bytes rather than bool, because the row loop takes plain pointers with data(), which
    // std::vector<bool> does not offer.
    std::vector<uint8_t> across; // per column: in a mark band across
    std::vector<uint8_t> middle; // per column: within the setback band across
};

// Both ends are included. With near_band 224 and t 3 the near band is 221 to 224, four pixels,
// growing away from the image. The same test serves columns and rows.
bool in_crop_marks_band(int64_t v, int64_t near_band, int64_t t, int64_t far_start)
{
    return (v >= near_band - t && v <= near_band) || (v >= far_start && v <= far_start + t);
}

// A gray output takes only the first entry, which is enough because gray is kept only when the
// three parts of each colour are equal.
template<typename T>
void put_crop_marks_color(T *out, const uint16_t color[3], bool as_color)
{
    if (as_color)
        out[0] = T(color[0]), out[1] = T(color[1]), out[2] = T(color[2]);
    else
        out[0] = T(color[0]);
}

// T must fit the sample depth of input and output alike. make_crop_marks may change the number of
// channels but not the depth. Rows first to last are both included.
template<typename T>
uint8_t crop_marks_rows_of(progress_state *progress, const crop_marks_job *job, pixel_buffer *output, int32_t first,
                           int32_t last)
{
    const int channels = job->color ? 3 : 1;
    const bool gray_in = job->input->type == pixel_type_gray8 || job->input->type == pixel_type_gray16;
    const int64_t width = output->width, n = job->n, w = job->w;
    const uint8_t *across = job->across.data(), *middle = job->middle.data();
    for (int32_t y = first; y <= last; y++)
    {
        T *out = reinterpret_cast<T *>(output->rows[y]);
        const bool inside_row = y >= n && y < n + job->h;
        const bool outer = y < job->low_row || y > job->high_row;
        const bool down = in_crop_marks_band(y, job->near_band, job->t, job->far_y);
        for (int64_t x = 0; x < width; x++, out += channels)
        {
            // The image area is tested before the marks, so with a negative margin, where the
            // bands reach inside the image, the picture still wins.
            if (inside_row && x >= n && x < n + w)
            {
                const T *in = reinterpret_cast<const T *>(job->input->rows[y - n]);
                // A gray sample is repeated over the channels, so a gray input also fills a colour
                // output. An RGB input is never given a gray output, which is why the other branch
                // can write three samples.
                if (gray_in)
                {
                    const T v = in[x - n];
                    for (int c = 0; c < channels; c++)
                        out[c] = v;
                }
                else
                    out[0] = in[3 * (x - n)], out[1] = in[3 * (x - n) + 1], out[2] = in[3 * (x - n) + 2];
                continue;
            }
            // The first half draws upright marks, band columns in rows beyond the setback; the
            // second draws level marks, band rows in columns beyond it. Near the image both are
            // off, which leaves the setback gap.
            const bool line = (outer && across[x]) || (!middle[x] && down);
            put_crop_marks_color(out, line ? job->line : job->border, job->color);
        }
        // A nonzero value from step_progress ends the strip at once and is passed up as its
        // result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Chooses the sample width from the output type. The input comes from the job, so the input
// parameter stays unnamed.
uint8_t crop_marks_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const crop_marks_job *job = static_cast<const crop_marks_job *>(data);
    return output->type == pixel_type_gray16 || output->type == pixel_type_rgb48
               ? crop_marks_rows_of<uint16_t>(progress, job, output, first, last)
               : crop_marks_rows_of<uint8_t>(progress, job, output, first, last);
}

// Units per inch: multiplying inches by it gives the display value and dividing goes back. A units
// value outside the known ones counts as inches.
double crop_marks_unit_scale(int32_t units, double resolution)
{
    switch (units)
    {
    case 0: return resolution;
    case 2: return 2.54;
    case 3: return 25.4;
    default: return 1;
    }
}

} // namespace

void parse_crop_marks_settings(int count, const char16_t *const *tokens, crop_marks_settings *s)
{
    begin_c_number_format();
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Crop Marks");
    // The unit is stored but not applied to the lengths read below: linelength 0.5 with units 3 is
    // still half an inch.
    get_int_arg(count, tokens, u"units", &s->units);
    get_color_arg(count, tokens, u"border_color", &s->border[0], &s->border[1], &s->border[2]);
    get_color_arg(count, tokens, u"line_color", &s->line[0], &s->line[1], &s->line[2]);
    get_double_arg(count, tokens, u"linelength", &s->linelength);
    get_double_arg(count, tokens, u"linewidth", &s->linewidth);
    get_double_arg(count, tokens, u"setback", &s->setback);
    get_double_arg(count, tokens, u"margin", &s->margin);
    end_c_number_format();
}

// Writes the keys that parse_crop_marks_settings reads; the 0 after the command is the version
// token it checks. Colours are packed with red lowest, so 255, 128, 0 becomes 80ff, and the masks
// keep one part from spilling into the next.
int format_crop_marks_settings(const crop_marks_settings *s, int32_t display, int32_t auto_preview, char16_t *out,
                               size_t size)
{
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"crop_marks 0 units %d border_color %x line_color %x linelength %4zf linewidth %4zf setback %4zf margin %4zf "
        u"display %d auto_preview %d",
        s->units, (s->border[0] & 255) | (s->border[1] & 255) << 8 | (s->border[2] & 255) << 16,
        (s->line[0] & 255) | (s->line[1] & 255) << 8 | (s->line[2] & 255) << 16, s->linelength, s->linewidth,
        s->setback, s->margin, display, auto_preview);
    end_c_number_format();
    return n;
}

void format_crop_marks_length(double inches, int32_t units, double resolution, bool after_units_change, char16_t *out,
                              size_t size)
{
    switch (units)
    {
    // Pixels are shown as whole numbers, so half an inch at 300 pixels per inch reads 150.
    case 0: format_text_c(out, size, u"%d", round_to_int(inches * resolution)); break;
    case 2: format_text_c(out, size, after_units_change ? u"%3f" : u"%2f", inches * 2.54); break;
    case 3: format_text_c(out, size, after_units_change ? u"%2f" : u"%1f", inches * 25.4); break;
    default: format_text_c(out, size, u"%3f", inches); break;
    }
}

bool check_crop_marks_fields(const char16_t *const texts[4], double resolution, crop_marks_settings *s)
{
    // The rows stand in the order of the texts. Only the lower limit differs, as a margin may be
    // negative; the upper limit of 1000 is shared.
    static const struct
    {
        const char16_t *bad, *range;
        double low;
    } checks[4] = {
        {u"Illegal line length value : %s", u"Line length out of range (0.0 .. 1000.0): %s", 0},
        {u"Illegal line thickness value: %s", u"Line thickness out of range (0.0 .. 1000.0): %s", 0},
        {u"Illegal setback value: %s", u"Setback out of range (0.0 .. 1000.0): %s", 0},
        {u"Illegal margin value: %s", u"Margin out of range (-1000.0 .. 1000.0): %s", -1000},
    };
    double values[4];
    for (int i = 0; i < 4; i++)
    {
        if (eval_expression(texts[i], &values[i]))
        {
            report_error(checks[i].bad, texts[i]);
            return true;
        }
        // The limits apply to the number as typed, before conversion: 1000 reaches 1000 inches in
        // one unit but about 39.37 inches in millimetres.
        if (values[i] < checks[i].low || values[i] > 1000)
        {
            report_error(checks[i].range, texts[i]);
            return true;
        }
    }
    const double scale = crop_marks_unit_scale(s->units, resolution);
    // Pixels with a resolution of 0 end here, before a division by zero. The negated comparison
    // also catches a scale that is not a number.
    if (!(scale > 0))
        return true;
    // Stored only after all four values have passed, so a refusal cannot leave a mixture of old
    // and new. 5 mm becomes 5 / 25.4, about 0.197 inches.
    s->linelength = values[0] / scale;
    s->linewidth = values[1] / scale;
    s->setback = values[2] / scale;
    s->margin = values[3] / scale;
    return false;
}

// Works out the layout, picks an output type that can hold the colours, and runs the rows. A
// failed allocation or strip run returns 1 without writing to problem.
uint8_t make_crop_marks(const crop_marks_settings *s, const pixel_buffer *input, pixel_buffer *output,
                        char16_t *problem)
{
    if (!has_pixels(input) || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48)
    {
        copy_text(u"Illegal input image type", problem, image_text_size - 1);
        return 1;
    }
    const double r = input->resolution;
    crop_marks_job job;
    job.input = input;
    // The sum is rounded once. The defaults at 300 pixels per inch give 0.75 * 300 = 225 border
    // pixels on each side.
    job.n = round_to_int((s->linelength + s->setback + s->margin) * r);
    const int64_t m = round_to_int(s->margin * r);
    // Counted from the image edge, so the margin is included: a setback of 75 pixels and a margin
    // of 30 start the marks 105 pixels out.
    const int64_t sb = round_to_int(s->setback * r) + m;
    // At least 1, so a band is two pixels wide or more even at a line width of 0.
    job.t = std::max(1, round_to_int(s->linewidth * r));
    job.w = input->width;
    job.h = input->height;
    // Computed in 64 bits so that the limits below are tested on the true size, before it is
    // narrowed to int32_t for the allocation.
    const int64_t out_w = job.w + 2 * job.n, out_h = job.h + 2 * job.n;
    // A margin far enough inside the image would need a negative border.
    if (job.n < 0 || out_w <= 0 || out_h <= 0 || out_w > INT32_MAX || out_h > INT32_MAX)
    {
        copy_text(u"The margin leaves no room for the border", problem, image_text_size - 1);
        return 1;
    }
    // With n 225, margin 0 and t 3 the near marks take 221 to 224, right beside the image, which
    // starts at 225.
    job.near_band = job.n - m - 1;
    job.far_x = job.n + job.w + m + 1;
    job.far_y = job.n + job.h + m + 1;
    job.low_row = job.n - sb;
    job.high_row = job.n + job.h + sb;
    const auto gray = [](const int32_t c[3]) { return c[0] == c[1] && c[1] == c[2]; };
    // A gray input becomes RGB of the same depth as soon as the line or the border colour is not
    // gray.
    uint32_t type = input->type;
    if ((type == pixel_type_gray8 || type == pixel_type_gray16) && !(gray(s->line) && gray(s->border)))
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
    job.color = type == pixel_type_rgb24 || type == pixel_type_rgb48;
    // Multiplying by 257 stretches 0 to 255 exactly onto 0 to 65535; 128 becomes 32896.
    const bool deep = type == pixel_type_gray16 || type == pixel_type_rgb48;
    for (int c = 0; c < 3; c++)
    {
        // Samples are B, G, R; the settings hold R, G, B.
        job.line[c] = uint16_t((s->line[2 - c] & 255) * (deep ? 257 : 1));
        job.border[c] = uint16_t((s->border[2 - c] & 255) * (deep ? 257 : 1));
    }
    // Every pixel is the input, a mark or the border.
    if (alloc_output_sized_like(input, int32_t(out_w), int32_t(out_h), output, type))
        return 1;
    // The column tests do not depend on the row, so they are made once here and looked up for each
    // border pixel.
    job.across.resize(size_t(out_w));
    job.middle.resize(size_t(out_w));
    for (int64_t x = 0; x < out_w; x++)
    {
        job.across[size_t(x)] = in_crop_marks_band(x, job.near_band, job.t, job.far_x);
        job.middle[size_t(x)] = x >= job.n - sb && x <= job.n + job.w + sb;
    }
    return run_strips(crop_marks_rows, u"Crop Marks", input, output, &job, 1) ? 1 : 0;
}
