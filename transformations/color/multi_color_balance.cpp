// Multi Color Balance: up to nine colour pairs, each a colour found in the image and the colour
// it should become, give a curve per channel through their (source, destination) values.  A
// black pair and a white pair can follow the image's darkest and brightest pixels, turning them
// neutral or pure black and white.  The amount and its mask blend the result with the input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_painting.h"
#include "controls/histogram_display.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/ui_font.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/color/curve_saving.h"
#include "transformations/color/multi_color_balance.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_window.h"
#include "transformations/transformation_descriptor.h"

// ---- settings --------------------------------------------------------------------------------

void set_multi_color_balance_defaults(multi_color_balance_settings *s, const int *black, const int *white)
{
    // The probe size is an index, not a width: extend_balance_menu labels index i as a square of 2
    // * i + 1 pixels, so 1 is the 3x3 probe and 4 the 9x9 one.
    s->probesize = 1;
    s->npts = 2;
    s->curpt = 1;
    // Mode 2 sends the detected colour to pure white or black, mode 1 to the grey of its own
    // luminance, and 0 leaves the pair to the user. apply_auto_pairs reads the modes.
    s->white = s->black = 2;
    s->white_threshold = s->black_threshold = 0;
    // Every slot gets a white-to-white value, although two pairs are in use, so that the unused
    // slots hold defined colours.
    for (int k = 0; k < balance_max_pairs; k++)
    {
        s->enable[k] = k < 2;
        s->inconsistent[k] = 0;
        for (int c = 0; c < 3; c++)
            s->src[k][c] = s->dst[k][c] = 255;
    }
    for (int c = 0; c < 3; c++)
    {
        // The black pair has to be first and the white pair last: apply_auto_pairs and
        // is_auto_pair find them by position alone.
        s->src[0][c] = black[c], s->dst[0][c] = 0;
        s->src[1][c] = white[c], s->dst[1][c] = 255;
    }
}

// ---- detection and pairs ---------------------------------------------------------------------

namespace
{

// The sampled pixels' counts and R, G, B sums per brightness, one set of bins per band.
struct white_black_count
{
    const pixel_buffer *in;
    // Steps count image rows and columns: with row_step 3, sampled row 4 is image row 12.
    int64_t row_step, column_step, rows; // rows: how many are sampled
    int32_t bands;
    // Four numbers per brightness: the pixel count, then the sums of R, G and B. A band writes to
    // its own 1024 numbers, so bands can run at the same time without locks.
    int64_t *bins; // bands x 256 x 4
};

// Counts the sampled pixels of bands first to last, both included. Additions go into bins that the
// caller has zeroed; nothing is cleared here, so a second pass over the same bins would count
// pixels twice.
uint8_t count_white_black_bands(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const white_black_count *>(data);
    const pixel_buffer *in = job->in;
    const bool wide = in->type == pixel_type_rgb48;
    for (int32_t band = first; band <= last; band++)
    {
        int64_t *bins = job->bins + size_t(band) * 256 * 4;
        // Multiplying before dividing leaves no gap and no overlap between bands: 100 rows in 3
        // bands give 0 to 33, 33 to 66 and 66 to 100, the end excluded.
        const int64_t from = job->rows * band / job->bands, to = job->rows * (band + 1) / job->bands;
        for (int64_t row = from; row < to; row++)
        {
            // This stays inside the image because the row count is the height divided by the step,
            // rounded up: height 10 with step 3 gives 4 rows, the last at y = 9.
            const int64_t y = row * job->row_step;
            for (int64_t x = 0; x < in->width; x += job->column_step)
            {
                int r, g, b;
                if (wide)
                {
                    const uint16_t *p = reinterpret_cast<const uint16_t *>(in->rows[y]) + 3 * x;
                    b = bit_depth_16_to_8[p[0]], g = bit_depth_16_to_8[p[1]], r = bit_depth_16_to_8[p[2]];
                }
                else
                {
                    const uint8_t *p = in->rows[y] + 3 * x;
                    b = p[0], g = p[1], r = p[2];
                }
                // The plain mean of the channels picks the bin, not the luminance used elsewhere:
                // (200, 100, 30) sums to 330 and lands in brightness 110, at index 440. Samples
                // are 8-bit by now, so the mean cannot pass 255.
                int64_t *bin = &bins[size_t((r + g + b) / 3) * 4];
                bin[0]++, bin[1] += r, bin[2] += g, bin[3] += b;
            }
        }
    }
    return 0;
}

} // namespace

// Finds the image's white and black as averages over its brightest and darkest sampled pixels. It
// samples on a grid, counts per brightness in bands, merges the bins and walks them from either
// end. The input must be RGB with 8 or 16 bits a channel, as the counting reads three samples per
// pixel. An image without pixels yields 255 for white and 0 for black.
void detect_white_black(const pixel_buffer *in, int white_threshold, int black_threshold, int *white, int *black)
{
    static const double shares[3] = {0.0005, 0.05, 0.01};
    int64_t row_step = 1, column_step = 1;
    const int64_t pixels = int64_t(in->width) * in->height;
    // The steps grow in turn, rows first, until about two million samples remain. For 4000 x 3000
    // pixels the quotient goes from 12 million to 6, 3 and then 2 million, ending at row step 3
    // and column step 2.
    for (bool rows = true; pixels / (row_step * column_step) > 2000000; rows = !rows)
        (rows ? row_step : column_step)++;
    // This is an estimate of the sample count: rows and columns are each rounded up while
    // counting, so slightly more pixels than n may be in the bins.
    const int64_t n = pixels / (row_step * column_step);
    // Sums of integers: the bands' bins add up to the same whatever their number.
    const int64_t rows = (in->height + row_step - 1) / row_step;
    // One band per 64 sampled rows, within 1 and the processor count: 1000 rows ask for 15 bands,
    // and an 8-processor machine gets 8.
    const int32_t bands = int32_t(std::clamp<int64_t>(rows / 64, 1, get_processor_count()));
    std::vector<int64_t> counts(size_t(bands) * 256 * 4, 0);
    white_black_count job = {in, row_step, column_step, rows, bands, counts.data()};
    // With a single band, or when run_rows returns non-zero, the count is done here on the calling
    // thread instead.
    if (bands == 1 || run_rows(bands, count_white_black_bands, nullptr, 1, bands, bands, true, false, false, &job))
    {
        // Bands may have added their pixels before the run ended, so the bins are emptied first.
        // Setting the band count to 1 makes band 0 cover all rows, and leaves the merge below
        // nothing to add.
        std::fill(counts.begin(), counts.end(), 0);
        job.bands = 1;
        count_white_black_bands(nullptr, 0, 0, &job);
    }
    std::vector<int64_t> bins(counts.begin(), counts.begin() + 256 * 4);
    for (int32_t band = 1; band < job.bands; band++)
        for (size_t i = 0; i < bins.size(); i++)
            bins[i] += counts[size_t(band) * 256 * 4 + i];
    // Averages the colour of the pixels at one end of the brightness scale. Whole bins are taken
    // until their count exceeds the wanted share, so the last bin usually carries the total past
    // it.
    auto average = [&](double share, int from, int step, int fallback, int *out)
    {
        // With n = 2,000,000 and a share of 0.0005, 1000 pixels are wanted. If brightness 255
        // holds 600 and 254 holds 700, both are taken and 1300 pixels averaged. In a tiny image
        // the share rounds to 0, and the first bin that is not empty supplies the colour.
        const int64_t wanted = round_to_int(double(n) * share);
        int64_t sums[4] = {};
        for (int i = from; i >= 0 && i < 256 && sums[0] <= wanted; i += step)
            for (int k = 0; k < 4; k++)
                sums[k] += bins[size_t(i) * 4 + size_t(k)];
        // Guards the division when no pixel was counted at all.
        for (int c = 0; c < 3; c++)
            out[c] = sums[0] ? int(sums[c + 1] / sums[0]) : fallback;
    };
    // The thresholds can come from settings text, which is not range-checked when parsed, so they
    // are clamped before they index the table. White walks down from 255, black up from 0.
    average(shares[std::clamp(white_threshold, 0, 2)], 255, -1, 255, white);
    average(shares[std::clamp(black_threshold, 0, 2)], 0, 1, 0, black);
}

namespace
{

// Appends an enabled white-to-white pair and makes it current. The slot may still hold a removed
// pair, so its fields are set anew. When all slots are taken nothing changes, not even the current
// pair.
void balance_add_pair(multi_color_balance_settings *s)
{
    if (s->npts >= balance_max_pairs)
        return;
    const int k = s->npts++;
    s->enable[k] = 1;
    s->inconsistent[k] = 0;
    for (int c = 0; c < 3; c++)
        s->src[k][c] = s->dst[k][c] = 255;
    s->curpt = k;
}

// Exchanges two slots completely. The current index moves with its pair, so the selection stays on
// the same colours while sorting reorders the list.
void balance_swap_pairs(multi_color_balance_settings *s, int a, int b)
{
    std::swap(s->enable[a], s->enable[b]);
    std::swap(s->inconsistent[a], s->inconsistent[b]);
    for (int c = 0; c < 3; c++)
        std::swap(s->src[a][c], s->src[b][c]), std::swap(s->dst[a][c], s->dst[b][c]);
    if (s->curpt == a)
        s->curpt = b;
    else if (s->curpt == b)
        s->curpt = a;
}

// The luminance of an R, G, B triple on the 8-bit scale. It orders the pairs, supplies neutral
// destinations and picks the swatch frames, so all of these agree on what grey a colour has.
int balance_luma(const int32_t *c)
{
    return get_luma8(c[0], c[1], c[2]);
}

} // namespace

// Writes the detected colours into the end slots, replacing whatever source and destination were
// there. It must run before sorting and fitting, because it changes the destinations that the
// order depends on.
void apply_auto_pairs(multi_color_balance_settings *s, const int *white, const int *black)
{
    // Each active mode needs a slot of its own. With both on there are at least two pairs after
    // this loop, so the white slot, npts - 1, cannot coincide with the black slot 0.
    const int needed = (s->white != 0) + (s->black != 0);
    while (s->npts < needed)
        balance_add_pair(s);
    if (s->black)
        for (int c = 0; c < 3; c++)
        {
            s->src[0][c] = black[c];
            // In mode 1 the three channels share one grey, which removes the colour cast but keeps
            // the brightness; any other non-zero mode goes to 0 and so also stretches the
            // contrast.
            s->dst[0][c] = s->black == 1 ? get_luma8(black[0], black[1], black[2]) : 0;
        }
    if (s->white)
    {
        const int k = s->npts - 1;
        for (int c = 0; c < 3; c++)
        {
            s->src[k][c] = white[c];
            s->dst[k][c] = s->white == 1 ? get_luma8(white[0], white[1], white[2]) : 255;
        }
    }
}

// Orders the pairs by the luminance of their destinations, dark to bright, with a bubble sort that
// is ample for nine entries.
void sort_balance_pairs(multi_color_balance_settings *s)
{
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        // The comparison must stay strict: pairs of equal luminance keep their order, whereas
        // swapping them would set the flag on every pass and the loop would not end.
        for (int k = 0; k + 1 < s->npts; k++)
            if (balance_luma(s->dst[k]) > balance_luma(s->dst[k + 1]))
            {
                balance_swap_pairs(s, k, k + 1);
                swapped = true;
            }
    }
}

// Marks pairs whose sources do not rise strictly along with the sorted destinations, so it has to
// follow sort_balance_pairs. The flags are computed from scratch, which overrides any read from
// settings text. Disabled pairs are compared like the others.
void check_balance_consistency(multi_color_balance_settings *s)
{
    for (int k = 0; k < s->npts; k++)
    {
        bool bad = false;
        // One bad channel is enough, and both neighbours are marked. Sources (50, 60, 70) and (80,
        // 55, 90) clash in green: 55 is not above 60, and seen from the first pair 60 is not below
        // 55.
        for (int c = 0; c < 3; c++)
            bad = bad || (k > 0 && s->src[k][c] <= s->src[k - 1][c]) ||
                  (k + 1 < s->npts && s->src[k][c] >= s->src[k + 1][c]);
        s->inconsistent[k] = bad;
    }
}

// Turns the pairs into three curves, red, green and blue, with a point (source, destination) per
// usable pair. It relies on up-to-date inconsistency flags and on the order left by the sort.
void fit_pair_curves(const multi_color_balance_settings *s, curve_record *curves)
{
    int used[balance_max_pairs];
    int m = 0;
    for (int k = 0; k < s->npts; k++)
        if (s->enable[k] && !s->inconsistent[k])
            used[m++] = k;
    for (int c = 0; c < 3; c++)
    {
        curve_record &curve = curves[c];
        curve.style = m < 4 ? 1 : 2;
        // A curve gets two points at the least; with no pair or a single one, the branches below
        // fill in the missing ends.
        curve.count = std::max(m, 2);
        // Without a usable pair the points (0, 0) and (255, 255) describe the unchanged image.
        if (m == 0)
            curve.x[0] = curve.y[0] = 0, curve.x[1] = curve.y[1] = 255;
        else if (m == 1)
        {
            // A single pair is joined to the far end of the scale: a bright source to (0, 0), a
            // dark one to (255, 255). The choice is shared by the channels, so source (200, 90,
            // 60) counts as bright through its red, and the blue curve too runs from (0, 0) to its
            // point at 60.
            const int k = used[0];
            const bool bright = s->src[k][0] > 127 || s->src[k][1] > 127 || s->src[k][2] > 127;
            const int i = bright ? 1 : 0;
            // The index keeps the points in order: a bright pair takes place 1 after black, a dark
            // pair place 0 before white.
            curve.x[i] = s->src[k][c], curve.y[i] = s->dst[k][c];
            curve.x[1 - i] = curve.y[1 - i] = bright ? 0 : 255;
        }
        else
            for (int i = 0; i < m; i++)
                curve.x[i] = s->src[used[i]][c], curve.y[i] = s->dst[used[i]][c];
    }
}

namespace
{

// ---- settings text ---------------------------------------------------------------------------

int balance_packed(const int32_t *c)
{
    // Packs R into the low byte, G above it and B on top, as in a COLORREF. (255, 128, 0) becomes
    // 0x80FF and is written as 80ff; the masks keep an out-of-range channel from spilling into its
    // neighbour.
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

// Defaults depend on the picture: its black and white become the first two sources. The input
// therefore has to be bound beforehand; without one, or with another pixel type, the sources are 0
// and 255 and equal their destinations.
void set_balance_defaults(void *settings)
{
    auto *s = static_cast<multi_color_balance_settings *>(settings);
    int white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    // The zeros match the thresholds that the defaults set, so these sources agree with a later
    // detection that uses the default settings.
    if (s->input && (s->input->type == pixel_type_rgb24 || s->input->type == pixel_type_rgb48))
        detect_white_black(s->input, 0, 0, white, black);
    set_multi_color_balance_defaults(s, black, white);
}

// Stores the pointer only; the settings do not own the picture, which must stay alive as long as
// the pointer may be used.
void bind_balance_input(void *settings, const pixel_buffer *input)
{
    static_cast<multi_color_balance_settings *>(settings)->input = input;
}

// Reads the plain keys first, because npts decides how many numbered keys are looked up
// afterwards. White, black, the thresholds and the probe size are taken as given; the code that
// uses them as an index or size clamps them.
bool parse_balance_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<multi_color_balance_settings *>(settings);
    get_int_arg(count, tokens, u"npts", &s->npts);
    get_int_arg(count, tokens, u"white", &s->white);
    get_int_arg(count, tokens, u"black", &s->black);
    get_int_arg(count, tokens, u"white_threshold", &s->white_threshold);
    get_int_arg(count, tokens, u"black_threshold", &s->black_threshold);
    get_int_arg(count, tokens, u"probesize", &s->probesize);
    get_int_arg(count, tokens, u"curpt", &s->curpt);
    // The record holds nine pairs: the count and the current pair are kept within them.
    s->npts = std::clamp(s->npts, 0, balance_max_pairs);
    // With no pairs the upper bound is -1 as well, which stands for no current pair.
    s->curpt = std::clamp(s->curpt, -1, s->npts - 1);
    // Keys count from 1 and the arrays from 0: src1 fills src[0].
    for (int k = 1; k <= s->npts; k++)
    {
        char16_t key[32];
        format_text(key, u"enable%d", k);
        get_int_arg(count, tokens, key, &s->enable[k - 1]);
        format_text(key, u"inconsistent%d", k);
        get_int_arg(count, tokens, key, &s->inconsistent[k - 1]);
        format_text(key, u"src%d", k);
        get_color_arg(count, tokens, key, &s->src[k - 1][0], &s->src[k - 1][1], &s->src[k - 1][2]);
        format_text(key, u"dst%d", k);
        get_color_arg(count, tokens, key, &s->dst[k - 1][0], &s->dst[k - 1][1], &s->dst[k - 1][2]);
    }
    return false;
}

// Builds the complete settings line, the fixed keys first and then four keys per pair, and returns
// its length even when it did not fit, in which case out is left untouched.
int write_balance_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const multi_color_balance_settings *>(w->run.settings);
    // Matched by end_c_number_format below; the amount text and the pair texts are formatted
    // between the two, and an early return added here would have to make the closing call too.
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    std::u16string line(1024, u'\0');
    // The string serves as a zeroed buffer first and is then cut to the length reported; a
    // negative result becomes an empty line instead of a huge size.
    line.resize(size_t(std::max(
        0, format_text(line.data(), line.size(),
                       u"multi_color_balance 0 npts %d white %d black %d white_threshold %d black_threshold %d "
                       u"probesize %d curpt %d amount %s display %d sync_scroll %d auto_preview %d",
                       s->npts, s->white, s->black, s->white_threshold, s->black_threshold, s->probesize, s->curpt,
                       amount, w->run.display, w->run.sync_scroll, w->run.auto_preview))));
    for (int k = 1; k <= s->npts && k <= balance_max_pairs; k++)
    {
        // Even with the longest possible numbers a pair takes about 70 characters, so 160 leaves
        // ample room.
        char16_t pair[160];
        format_text(pair, u" enable%d %d inconsistent%d %d src%d %x dst%d %x", k, s->enable[k - 1], k,
                    s->inconsistent[k - 1], k, balance_packed(s->src[k - 1]), k, balance_packed(s->dst[k - 1]));
        line += pair;
    }
    end_c_number_format();
    // The extra 1 counts the terminating zero, which copy does not write itself.
    if (line.size() + 1 < size)
    {
        line.copy(out, line.size());
        out[line.size()] = 0;
    }
    return int(line.size());
}

// ---- row kernel ------------------------------------------------------------------------------

struct balance_tables
{
    // Index 0 is red, 1 green and 2 blue, the reverse of the sample order in a pixel. Together the
    // tables take nearly 400 KB, which is why process_multi_color_balance puts them on the heap.
    uint8_t lut8[3][256];
    uint16_t lut16[3][65536];
};

struct balance_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    // Borrowed: the tables must outlive every row that is processed with this kernel.
    const balance_tables *tables;

    // The sample type picks the table at compile time, so one row function serves both depths.
    template<typename T>
    const T *balance_table(int c) const
    {
        if constexpr (sizeof(T) == 1)
            return tables->lut8[c];
        else
            return tables->lut16[c];
    }

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        // The tables have an entry for every value a sample can hold, 256 or 65536, so the lookups
        // need no range check. Pixels are stored B, G, R, hence blue for in[0].
        const T *red = balance_table<T>(0), *green = balance_table<T>(1), *blue = balance_table<T>(2);
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            out[0] = blue[in[0]], out[1] = green[in[1]], out[2] = red[in[2]];
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_multi_color_balance(transformation_run *run)
{
    // The run's settings are changed in place: automatic colours, the order of the pairs and their
    // flags are written back.
    auto *s = static_cast<multi_color_balance_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // This check has to precede the detection, which reads the rows as three samples per pixel.
    if (refuse_input_type(run, balance_kernel::types))
        return 1;
    // Only the automatic pairs need the picture's white and black.
    int white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    if (s->white || s->black)
        detect_white_black(in, s->white_threshold, s->black_threshold, white, black);
    // The order matters: automatic pairs change the destinations, sorting needs final
    // destinations, the consistency check compares sorted neighbours, and the fit skips what that
    // check has marked.
    apply_auto_pairs(s, white, black);
    sort_balance_pairs(s);
    check_balance_consistency(s);
    curve_record curves[3];
    fit_pair_curves(s, curves);
    auto tables = std::make_unique_for_overwrite<balance_tables>();
    bool identity = true;
    for (int c = 0; c < 3; c++)
    {
        // The rows read the tables of their depth only.
        compute_curve_lut8(&curves[c], tables->lut8[c]);
        if (in->type == pixel_type_rgb48)
            compute_curve_lut16(&curves[c], tables->lut16[c], false);
        // The 8-bit tables decide for both depths, so they are built for 48-bit images as well. A
        // single entry out of place, among 768, is enough to have the rows processed.
        for (int i = 0; i < 256; i++)
            identity = identity && tables->lut8[c][i] == i;
    }
    row_options options;
    options.neutral = identity;
    options.writes_every_sample = true;
    // The kernel holds a bare pointer into tables, which is released when this function returns.
    return process_rows(run, balance_kernel{tables.get()}, options);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps multi_color_balance_steps = {
    .command = u"multi_color_balance",
    .title = u"Multi Color Balance",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(multi_color_balance_settings),
    .default_display = 2,
    .bind_input = bind_balance_input,
    .convert_input = promote_to_color,
    .set_defaults = set_balance_defaults,
    .parse_keys = parse_balance_keys,
    .process = process_multi_color_balance,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int multi_color_balance_menu_save_curves = 110;
// The chosen index is added to the first id and subtracted again in balance_control_message. The
// ranges must not overlap, and the white range has to stay below the black one, since the handler
// tells them apart by that.
constexpr int menu_probe_size = 111;      // .. 115
constexpr int menu_white_threshold = 116; // .. 118
constexpr int menu_black_threshold = 119; // .. 121

// Adds the window's own entries to the settings menu. Check marks come from the settings at the
// time the menu is built, so the command handler need not update them.
void extend_balance_menu(transformation_window *w, HMENU menu)
{
    const auto *s = static_cast<const multi_color_balance_settings *>(w->run.settings);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, multi_color_balance_menu_save_curves, u"Save Color Curves...");
    const char16_t *const levels[] = {u"Low", u"Medium", u"High"};
    char16_t text[64];
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 3; i++)
    {
        format_text(text, u"%s White Threshold", levels[i]);
        AppendMenuW(menu, MF_STRING | (s->white_threshold == i ? MF_CHECKED : 0), UINT_PTR(menu_white_threshold + i),
                    text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 3; i++)
    {
        format_text(text, u"%s Black Threshold", levels[i]);
        AppendMenuW(menu, MF_STRING | (s->black_threshold == i ? MF_CHECKED : 0), UINT_PTR(menu_black_threshold + i),
                    text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Index i stands for an odd square with a centre pixel: 0 is 1x1, 1 is 3x3, up to 4 for 9x9.
    for (int i = 0; i < 5; i++)
    {
        format_text(text, u"%dx%d Color Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(menu_probe_size + i), text);
    }
}

constexpr int trash_bar_id = 101;
constexpr int white_bar_id = 102;
constexpr int black_bar_id = 103;
// Three adjoining blocks of nine ids, one per slot; a larger balance_max_pairs would make them
// overlap. The picker ids below have room for ten slots a side.
constexpr int first_radio_id = 200;  // .. 208
constexpr int first_check_id = 209;  // .. 217
constexpr int first_status_id = 218; // .. 226
constexpr int first_source_picker = 300;
constexpr int first_destination_picker = 310;
constexpr const char16_t *balance_tab_names[4] = {u"R", u"G", u"B", u"RGB"};

// The window's own view: the pair list's geometry, the curve display with its tabs and
// histograms, the detected black and white, the open pickers and the drag.
struct balance_view
{
    // Places in the window's client coordinates, set by create_balance_controls and shared by
    // painting and hit testing.
    int32_t list_top, row_height, swatch, status_x, remove_x, add_x;
    RECT square, tabs;
    int32_t title_y;
    // The divider between the pair list and the curve display, and its leftmost place.
    int32_t divider, divider_min;
    bool divider_dragged;
    int32_t channel; // 0 R, 1 G, 2 B, 3 RGB
    int32_t dragged; // the pair whose point follows the mouse, -1 none
    // Meaningful only while dragged is not -1.
    int32_t drag_channel;
    int white[3], black[3];
    histogram_bins histograms[3];
    // What paint_balance draws. Both are recomputed from the settings by settle_balance_pairs, and
    // during a drag by WM_MOUSEMOVE.
    curve_record curves[3];
    uint8_t luts[3][256];
    // A null entry means that no picker is open. A picker belongs to a slot, not to a pair, so
    // after a sort it shows whichever pair now sits there.
    HWND pickers[2][balance_max_pairs]; // sources, destinations
};

// Null before create_balance_controls has run and again after WM_DESTROY, so message handlers test
// it first.
balance_view *balance_view_of(transformation_window *w)
{
    return static_cast<balance_view *>(w->own);
}
multi_color_balance_settings *balance_settings_of(transformation_window *w)
{
    return static_cast<multi_color_balance_settings *>(w->run.settings);
}

void detect_balance_extremes(transformation_window *w)
{
    balance_view *v = balance_view_of(w);
    const multi_color_balance_settings *s = balance_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // Reset before detecting, so that a missing picture or one of another type leaves plain white
    // and black instead of the values of an earlier picture.
    for (int c = 0; c < 3; c++)
        v->white[c] = 255, v->black[c] = 0;
    if (has_pixels(in) && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48))
        detect_white_black(in, s->white_threshold, s->black_threshold, v->white, v->black);
}

// A pair at the ends that follows the image: the black pair first, the white pair last.
bool is_auto_pair(const multi_color_balance_settings *s, int k)
{
    return (k == 0 && s->black) || (k == s->npts - 1 && s->white);
}

// Editing the black or white pair by hand ends its automatic following.
void release_auto_pair(transformation_window *w, int k)
{
    // In a list of one pair slot 0 is both ends; then black, if on, is given up and white keeps
    // its mode.
    multi_color_balance_settings *s = balance_settings_of(w);
    if (k == 0 && s->black)
        s->black = 0;
    else if (k == s->npts - 1 && s->white)
        s->white = 0;
}

COLORREF balance_color(const int32_t *c)
{
    return RGB(c[0], c[1], c[2]);
}

// Sort, consistency, status texts, pickers and curves after any change to the pairs.
void settle_balance_pairs(transformation_window *w, bool apply_auto)
{
    balance_view *v = balance_view_of(w);
    multi_color_balance_settings *s = balance_settings_of(w);
    // Callers pass false after an edit by hand, so that detected colours do not overwrite the end
    // slots, and true when the modes, thresholds or detected colours may have changed.
    if (apply_auto)
        apply_auto_pairs(s, v->white, v->black);
    sort_balance_pairs(s);
    check_balance_consistency(s);
    fit_pair_curves(s, v->curves);
    for (int c = 0; c < 3; c++)
        compute_curve_lut8(&v->curves[c], v->luts[c]);
    // Runs over all nine slots, not just those in use, so that the controls of a removed pair
    // disappear.
    for (int k = 0; k < balance_max_pairs; k++)
    {
        const bool shown = k < s->npts;
        for (int id : {first_radio_id + k, first_check_id + k, first_status_id + k})
            ShowWindow(GetDlgItem(w->window, id), shown ? SW_SHOW : SW_HIDE);
        SendMessageW(GetDlgItem(w->window, first_radio_id + k), BM_SETCHECK, k == s->curpt ? BST_CHECKED : 0, 0);
        SendMessageW(GetDlgItem(w->window, first_check_id + k), BM_SETCHECK, shown && s->enable[k] ? BST_CHECKED : 0,
                     0);
        // An automatic pair shows auto even when it is inconsistent; err appears on the other
        // pairs only.
        const char16_t *status = !shown ? u"" : is_auto_pair(s, k) ? u"auto" : s->inconsistent[k] ? u"err" : u"";
        SetWindowTextW(GetDlgItem(w->window, first_status_id + k), status);
        for (int side = 0; side < 2; side++)
            if (HWND picker = v->pickers[side][k])
            {
                if (!shown)
                {
                    // The pair behind this picker is gone. The handle is cleared with it, so that
                    // no later pass touches a destroyed window.
                    DestroyWindow(picker);
                    v->pickers[side][k] = nullptr;
                    continue;
                }
                const int32_t *c = side == 0 ? s->src[k] : s->dst[k];
                set_color_select_color(picker, c[0], c[1], c[2]);
            }
    }
    // The button index is the mode itself, 0 to 2, in the order the image names are given at
    // creation.
    select_image_bar_button(GetDlgItem(w->window, white_bar_id), s->white);
    select_image_bar_button(GetDlgItem(w->window, black_bar_id), s->black);
    InvalidateRect(w->window, nullptr, FALSE);
}

// Also installed as the close_own_masks hook, so it must cope with a window whose view does not
// exist. Clearing the handles makes a second call harmless.
void close_balance_pickers(transformation_window *w)
{
    balance_view *v = balance_view_of(w);
    if (!v)
        return;
    for (auto &side : v->pickers)
        for (HWND &picker : side)
            if (picker)
                DestroyWindow(picker), picker = nullptr;
}

// Creates the image bars and nine rows of pair controls, places the list and the curve display,
// then detects black and white and settles the pairs. It returns the height used and sets the
// width, or returns 0 when memory for the view runs out.
int create_balance_controls(transformation_window *w, int x, int y, int *width)
{
    // calloc leaves the picker handles null and the histograms empty, which the rest of the code
    // relies on; free in WM_DESTROY matches it.
    if (!w->own && !(w->own = std::calloc(1, sizeof(balance_view))))
        return 0;
    balance_view *v = balance_view_of(w);
    v->channel = 3;
    // The zeroed view would mean that pair 0 is being dragged.
    v->dragged = -1;
    // Kept for the height returned at the end, since y may be moved up to the top of the amount
    // control.
    const int controls_top = y;
    const int spacing = w->font.spacing, button = w->font.button_size;
    const char16_t *trash_names[] = {u"Trash.bmp"};
    const char16_t *trash_tips[] = {u"Remove current color pair"};
    HWND trash = create_image_bar(x, y, image_bar_plain, button, 1, 1, trash_names, trash_tips, w->window,
                                  trash_bar_id);
    const char16_t *white_names[] = {u"No Auto White.bmp", u"Auto White.bmp", u"Auto White Full.bmp"};
    const char16_t *white_tips[] = {u"Disable auto white balancing", u"Enable auto white balancing",
                                    u"Enable auto white balancing with contrast extension"};
    HWND white = create_image_bar(get_control_right(w->window, trash) + 2 * spacing, y, image_bar_radio, button, 3, 1,
                                  white_names, white_tips, w->window, white_bar_id);
    const char16_t *black_names[] = {u"No Auto Black.bmp", u"Auto Black.bmp", u"Auto Black Full.bmp"};
    const char16_t *black_tips[] = {u"Disable auto black balancing", u"Enable auto black balancing",
                                    u"Enable auto black balancing with contrast extension"};
    HWND black = create_image_bar(get_control_right(w->window, white) + 2 * spacing, y, image_bar_radio, button, 3, 1,
                                  black_names, black_tips, w->window, black_bar_id);
    // The pair list: radio, check box and status under "Sel Use Status", the swatches under
    // "Remove" and "Add".
    const int line = w->font.line_height;
    v->list_top = y + button + spacing + line;
    v->row_height = std::max(w->font.control_height, line + 4);
    // Two pixels less than the row, which leaves one above and one below each swatch.
    v->swatch = v->row_height - 2;
    const int box = line + spacing;
    v->status_x = x + 2 * box;
    const int status_width = get_text_width(u"auto", w->window, &w->font) + spacing;
    // The Remove column starts right of the status texts or of the heading, whichever reaches
    // further.
    v->remove_x = std::max(v->status_x + status_width, x + get_text_width(u"Sel Use Status", w->window, &w->font)) +
                  spacing;
    v->add_x = v->remove_x + std::max(v->swatch, get_text_width(u"Remove", w->window, &w->font)) + 2 * spacing;
    for (int k = 0; k < balance_max_pairs; k++)
    {
        const int top = v->list_top + k * v->row_height;
        const int offset = (v->row_height - w->font.control_height) / 2;
        // Created without WS_VISIBLE; settle_balance_pairs shows the rows in use. The button
        // styles are not the automatic ones, so the marks change only when the settings are
        // written to the controls.
        HWND radio = CreateWindowExW(0, u"button", u"", WS_CHILD | BS_RADIOBUTTON, x, top + offset, box,
                                     w->font.control_height, w->window, (HMENU)(intptr_t)(first_radio_id + k), nullptr,
                                     nullptr);
        HWND check = CreateWindowExW(0, u"button", u"", WS_CHILD | BS_CHECKBOX, x + box, top + offset, box,
                                     w->font.control_height, w->window, (HMENU)(intptr_t)(first_check_id + k), nullptr,
                                     nullptr);
        HWND status = CreateWindowExW(0, u"static", u"", WS_CHILD | SS_LEFT, v->status_x, top + offset, status_width,
                                      w->font.control_height, w->window, (HMENU)(intptr_t)(first_status_id + k),
                                      nullptr, nullptr);
        for (HWND c : {radio, check, status})
            SendMessageW(c, WM_SETFONT, (WPARAM)w->font.font, 0);
    }
    // Room for all nine rows is reserved, so adding pairs does not move anything.
    const int list_bottom = v->list_top + balance_max_pairs * v->row_height;
    const int left_width = std::max(v->add_x + std::max(v->swatch, get_text_width(u"Add", w->window, &w->font)),
                                    get_control_right(w->window, black)) -
                           x;
    // The curve display right of the list, beside the amount control: a title, the square, the
    // tabs.
    const int side = get_ui_panel_width(&w->font);
    v->divider_min = v->divider = x + left_width + spacing;
    const int square_left = v->divider + 2 * spacing;
    if (w->amount)
    {
        // GetWindowRect reports screen coordinates, which have to be converted before they can be
        // compared with y.
        RECT a{};
        GetWindowRect(w->amount, &a);
        POINT top{a.left, a.top};
        ScreenToClient(w->window, &top);
        y = std::min<int>(y, top.y);
    }
    v->title_y = y;
    v->square = {square_left, y + line + spacing, square_left + side, y + line + spacing + side};
    v->tabs = {square_left, v->square.bottom + spacing, square_left + side,
               v->square.bottom + 2 * spacing + line + spacing};
    const pixel_buffer *in = w->run.working_input;
    if (has_pixels(in) && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48))
        compute_rgb_histograms(in, &v->histograms[0], &v->histograms[1], &v->histograms[2], 1000000, false);
    // Must come before settling with true, which copies the detected colours into the end pairs.
    detect_balance_extremes(w);
    *width = int(v->tabs.right) - x;
    settle_balance_pairs(w, true);
    set_probe_owner(w->window, std::clamp(balance_settings_of(w)->probesize, 0, 4), 2);
    return std::max(list_bottom, int(v->tabs.bottom)) - controls_top;
}

// The divider held between the pair list and the wide-field width from the right edge; the
// amount control ends at it and the curve square takes the room right of it, no taller than the
// client height allows.
void lay_out_balance(transformation_window *w, int client_width, int client_height)
{
    balance_view *v = balance_view_of(w);
    const int spacing = w->font.spacing, line = w->font.line_height;
    const int right_most = client_width - w->font.wide_field_width - 2 * spacing;
    // The lower bound is applied last and wins in a narrow window. With spacing 8 and a field
    // width of 200, a client width of 900 gives at most 684; a width of 400 gives 184, and a
    // leftmost place of 300 then prevails.
    v->divider = std::max<int>(v->divider_min, std::min<int>(v->divider, right_most));
    if (w->amount)
    {
        RECT a{};
        GetWindowRect(w->amount, &a);
        SetWindowPos(w->amount, nullptr, 0, 0, std::max(1, v->divider - 2 * spacing), a.bottom - a.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int left = v->divider + 2 * spacing, top = v->title_y + line + spacing;
    const int room = client_width - spacing - left;
    // Height left for the square after the tabs and two gaps. With client height 600, top 34,
    // spacing 8 and line height 16 this is 600 - 34 - 32 - 16 = 518; if the room to the right is
    // 192, the side becomes 192. The floor of 16 keeps the square usable in tiny windows.
    const int tall = client_height - top - (2 * spacing + line) - 2 * spacing;
    const int side = std::max(16, std::min(room, tall));
    v->square = {left, top, left + side, top + side};
    v->tabs = {left, v->square.bottom + spacing, left + side, v->square.bottom + 3 * spacing + line};
    // Erases the background too, as a shrinking or moving square would otherwise leave its old
    // picture behind.
    InvalidateRect(w->window, nullptr, TRUE);
}

bool near_balance_divider(transformation_window *w, int x, int y)
{
    const balance_view *v = balance_view_of(w);
    // The reach grows with the font, 12 pixels either side at line height 16, and the strip begins
    // at the title, leaving the image bars above it clickable.
    return y >= v->title_y && std::abs(x - v->divider) <= std::max(3, w->font.line_height * 3 / 4);
}

void refresh_balance_controls(transformation_window *w)
{
    // May be called before the view exists; the controls then have nothing to show yet.
    if (balance_view_of(w))
        settle_balance_pairs(w, true);
}

// The swatch of pair k on one side: an outer square in the grey of the colour's luminance, the
// colour inside, framed white on dark colours and black on light ones.
RECT balance_swatch_rect(const balance_view *v, int k, int side)
{
    // Side 0 is the source under Remove, side 1 the destination under Add. Painting and clicking
    // both use this rectangle, so they cannot drift apart.
    const int left = side == 0 ? v->remove_x : v->add_x, top = v->list_top + k * v->row_height + 1;
    return {left, top, left + v->swatch, top + v->swatch};
}

void draw_balance_swatch(HDC dc, const RECT &r, const int32_t *c, int inset)
{
    const int luma = balance_luma(c);
    draw_frame_rect(dc, &r, RGB(luma, luma, luma), luma < 128 ? 0xFFFFFF : 0x000000, 1);
    RECT inner = r;
    InflateRect(&inner, -inset, -inset);
    fill_rect_color(dc, &inner, balance_color(c));
}

int balance_x(const RECT &q, int level)
{
    // Maps level 0 to the first pixel column and 255 to the last one inside, as right is
    // exclusive: from 100 to 356, level 128 falls on 228 and level 255 on 355.
    return int(q.left + int64_t(q.right - q.left - 1) * level / 255);
}
int balance_y(const RECT &q, int level)
{
    // The vertical axis is turned over: level 0 is the bottom row, 255 the top row.
    return int(q.bottom - 1 - int64_t(q.bottom - q.top - 1) * level / 255);
}

// Draws headings, swatches, divider, curves and tabs from the view and the settings, changing
// neither. Selected objects are put back before their pens are deleted, since GDI does not delete
// a pen that is still selected.
void paint_balance(transformation_window *w, HDC dc)
{
    balance_view *v = balance_view_of(w);
    const multi_color_balance_settings *s = balance_settings_of(w);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x000000);
    const int heading_y = v->list_top - w->font.line_height;
    // The left edge of the list is not kept in the view, so it is read back from the first radio
    // button.
    RECT first{};
    GetWindowRect(GetDlgItem(w->window, first_radio_id), &first);
    POINT corner{first.left, first.top};
    ScreenToClient(w->window, &corner);
    TextOutW(dc, corner.x, heading_y, u"Sel Use Status", 14);
    TextOutW(dc, v->remove_x, heading_y, u"Remove", 6);
    TextOutW(dc, v->add_x, heading_y, u"Add", 3);
    for (int k = 0; k < s->npts; k++)
        for (int side = 0; side < 2; side++)
            draw_balance_swatch(dc, balance_swatch_rect(v, k, side), side == 0 ? s->src[k] : s->dst[k],
                                std::max(2, v->swatch / 5));
    // The divider, etched, with its handle half way down.
    RECT client{};
    GetClientRect(w->window, &client);
    RECT etch = {v->divider, v->title_y, v->divider + 1, client.bottom};
    fill_rect_color(dc, &etch, 0x404040);
    OffsetRect(&etch, 1, 0);
    fill_rect_color(dc, &etch, 0xC0C0C0);
    draw_marker(dc, v->divider, (v->title_y + client.bottom) / 2, 7, &w->font);
    // The curve display: title, histogram, grid and diagonals, curves, pair points, tabs.
    const RECT &q = v->square;
    TextOutW(dc, q.left, v->title_y, u"Color Curves", 12);
    fill_rect_color(dc, &q, 0xFFFFFF);
    // The RGB tab shows no histogram. Adding the channel to bar_red relies on the bar constants
    // following the order red, green, blue.
    if (v->channel < 3)
        paint_histogram(dc, &q, &v->histograms[v->channel], 1, 0, false, bar_red + v->channel, 0);
    HPEN grid = CreatePen(PS_SOLID, 1, 0xA0A0A0);
    HGDIOBJ old_pen = SelectObject(dc, grid);
    for (int i = 0; i <= 8; i++)
    {
        const int gx = int(q.left + (q.right - q.left - 1) * i / 8), gy = int(q.top + (q.bottom - q.top - 1) * i / 8);
        draw_line(dc, gx, q.top, gx, q.bottom);
        draw_line(dc, q.left, gy, q.right, gy);
    }
    // The rising diagonal is the line of no change, against which the curves can be judged.
    draw_line(dc, q.left, q.bottom - 1, q.right - 1, q.top);
    draw_line(dc, q.left, q.top, q.right - 1, q.bottom - 1);
    SelectObject(dc, old_pen);
    DeleteObject(grid);
    // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 blue.
    static constexpr COLORREF channel_colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int c = 0; c < 3; c++)
    {
        if (v->channel != 3 && v->channel != c)
            continue;
        HPEN pen = CreatePen(PS_SOLID, 1, channel_colors[c]);
        old_pen = SelectObject(dc, pen);
        MoveToEx(dc, balance_x(q, 0), balance_y(q, v->luts[c][0]), nullptr);
        for (int i = 1; i < 256; i++)
            LineTo(dc, balance_x(q, i), balance_y(q, v->luts[c][i]));
        // The same test as in fit_pair_curves: markers appear only on pairs that shape the curves.
        for (int k = 0; k < s->npts; k++)
            if (s->enable[k] && !s->inconsistent[k])
                draw_marker(dc, balance_x(q, s->src[k][c]), balance_y(q, s->dst[k][c]), k == s->curpt ? 1 : 0,
                            &w->font);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
    const RECT &t = v->tabs;
    const int quarter = (t.right - t.left) / 4;
    old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The last tab ends at the right edge and takes up the rounding: with a width of 203 the
    // quarters are 50 wide and the fourth tab gets the rest.
    for (int k = 0; k < 4; k++)
        draw_hanging_tab(dc, t.left + k * quarter, k == 3 ? t.right - 1 : t.left + (k + 1) * quarter, t.top,
                         t.bottom - w->font.spacing, w->font.spacing, k == v->channel, balance_tab_names[k]);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
}

// The pair point near (x, y) in the shown channel (any channel in the RGB tab): its pair, and
// the channel in *channel; -1 none.
int balance_point_at(transformation_window *w, int x, int y, int *channel)
{
    // The first match wins, lower pairs before higher ones and red before green before blue.
    // Inconsistent pairs can be caught although their markers are not drawn, so they can be
    // dragged back into order. The channel is written only on a hit.
    balance_view *v = balance_view_of(w);
    const multi_color_balance_settings *s = balance_settings_of(w);
    const int reach = std::max(3, w->font.line_height * 3 / 4);
    for (int k = 0; k < s->npts; k++)
        for (int c = 0; c < 3; c++)
        {
            if (!s->enable[k] || (v->channel != 3 && v->channel != c))
                continue;
            if (std::abs(x - balance_x(v->square, s->src[k][c])) <= reach &&
                std::abs(y - balance_y(v->square, s->dst[k][c])) <= reach)
                return *channel = c, k;
        }
    return -1;
}

void multi_color_balance_open_balance_picker(transformation_window *w, int k, int side)
{
    balance_view *v = balance_view_of(w);
    multi_color_balance_settings *s = balance_settings_of(w);
    s->curpt = k;
    // A reference to the slot, so the handle assigned at the end is stored in the view. A picker
    // that is already open is just brought to the front.
    HWND &picker = v->pickers[side][k];
    if (picker)
    {
        SetWindowPos(picker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    char16_t title[64];
    format_text(title, side == 0 ? u"Remove color %d" : u"Add color %d", k + 1);
    const int32_t *c = side == 0 ? s->src[k] : s->dst[k];
    // The id encodes side and slot; balance_control_message recovers both from it when the picker
    // reports back.
    picker = open_color_select(title, w->window, (side == 0 ? first_source_picker : first_destination_picker) + k,
                               c[0], c[1], c[2], 1, 0);
}

// A picked colour: a new source takes the neutral grey of its luminance as destination.
void take_picked_color(transformation_window *w, int k, int side, COLORREF color)
{
    multi_color_balance_settings *s = balance_settings_of(w);
    // Red is the lowest byte: 0x0080FF gives R 255, G 128, B 0.
    const int32_t rgb[3] = {int32_t(color & 0xFF), int32_t(color >> 8 & 0xFF), int32_t(color >> 16 & 0xFF)};
    int32_t *target = side == 0 ? s->src[k] : s->dst[k];
    // An unchanged colour is no edit, so an automatic pair goes on following the image.
    if (target[0] == rgb[0] && target[1] == rgb[1] && target[2] == rgb[2])
        return;
    // Has to happen while k still names the edited slot; settling may sort the pair elsewhere.
    release_auto_pair(w, k);
    for (int c = 0; c < 3; c++)
        target[c] = rgb[c];
    if (side == 0)
    {
        const int luma = balance_luma(rgb);
        for (int c = 0; c < 3; c++)
            s->dst[k][c] = luma;
    }
    settle_balance_pairs(w, false);
    preview_transformation(w);
}

// A probe press: Shift adds a pair first; the current pair's source takes the colour, its
// destination the colour itself with Ctrl or else its neutral grey.
void take_balance_probe(transformation_window *w, const probe_event *e)
{
    multi_color_balance_settings *s = balance_settings_of(w);
    // With a full list a Shift press is dropped entirely instead of overwriting the current pair.
    if (e->shift)
    {
        if (s->npts >= balance_max_pairs)
            return;
        balance_add_pair(s);
    }
    // After Shift this is the new pair, because balance_add_pair made it current.
    const int k = s->curpt;
    if (k < 0 || k >= s->npts)
        return;
    // Probe values are on the 16-bit scale; clamping keeps them inside the conversion table.
    const int32_t rgb[3] = {bit_depth_16_to_8[size_t(std::clamp(e->red, 0, 65535))],
                            bit_depth_16_to_8[size_t(std::clamp(e->green, 0, 65535))],
                            bit_depth_16_to_8[size_t(std::clamp(e->blue, 0, 65535))]};
    const int luma = balance_luma(rgb);
    for (int c = 0; c < 3; c++)
        s->src[k][c] = rgb[c], s->dst[k][c] = e->ctrl ? rgb[c] : luma;
    // Where the edited pair sorts to tells whether it took the black or the white pair's place.
    sort_balance_pairs(s);
    // Uses curpt, not k: the sort may have moved the pair, and curpt moved with it.
    release_auto_pair(w, s->curpt);
    settle_balance_pairs(w, false);
    preview_transformation(w);
}

void remove_current_pair(transformation_window *w)
{
    multi_color_balance_settings *s = balance_settings_of(w);
    const int k = s->curpt;
    if (k < 0 || k >= s->npts)
        return;
    // Pickers are tied to slots, and the slots are about to hold other pairs.
    close_balance_pickers(w);
    // The pair trades places with the last one and is then cut off. This leaves the former last
    // pair out of order at k until settling sorts the list.
    balance_swap_pairs(s, k, s->npts - 1);
    s->npts--;
    // Selects the pair before the removed one: removing slot 3 selects 2, removing slot 0 stays at
    // 0, and an empty list gives -1.
    s->curpt = s->npts == 0 ? -1 : std::max(0, k - 1);
    settle_balance_pairs(w, false);
}

// Handles what the bars, pickers, buttons and menu entries report. Bar and picker messages are
// finished inside the switch; only WM_COMMAND goes on to the id ranges below.
bool balance_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = static_cast<multi_color_balance_settings *>(w->run.settings);
    balance_view *v = balance_view_of(w);
    if (!v)
        return false;
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message:
        set_probe_owner(w->window, std::clamp(s->probesize, 0, 4), 2);
        return false;
    case image_bar_click_message:
        if (lparam < 0)
            return false;
        if (id == trash_bar_id)
        {
            remove_current_pair(w);
            return true;
        }
        if (id == white_bar_id || id == black_bar_id)
        {
            (id == white_bar_id ? s->white : s->black) = int32_t(lparam);
            // Switching a mode off leaves the colours where they are, so the user can go on from
            // the detected values.
            settle_balance_pairs(w, lparam != 0);
            return lparam != 0;
        }
        return false;
    case color_changed_message:
        // The second test ignores a report from a picker whose slot is no longer in use.
        if (id >= first_source_picker && id < first_source_picker + balance_max_pairs &&
            id - first_source_picker < s->npts)
            take_picked_color(w, id - first_source_picker, 0, COLORREF(lparam));
        else if (id >= first_destination_picker && id < first_destination_picker + balance_max_pairs &&
                 id - first_destination_picker < s->npts)
            take_picked_color(w, id - first_destination_picker, 1, COLORREF(lparam));
        return false;
    case color_picker_closed_message:
        // The picker's window is going away, so its handle is dropped; settle_balance_pairs would
        // otherwise send colours to it.
        if (id >= first_source_picker && id < first_source_picker + balance_max_pairs)
            v->pickers[0][id - first_source_picker] = nullptr;
        else if (id >= first_destination_picker && id < first_destination_picker + balance_max_pairs)
            v->pickers[1][id - first_destination_picker] = nullptr;
        return false;
    case WM_COMMAND: break;
    default: return false;
    }
    const int command = LOWORD(wparam);
    if (HIWORD(wparam) == BN_CLICKED && command >= first_radio_id && command < first_radio_id + balance_max_pairs)
    {
        s->curpt = command - first_radio_id;
        settle_balance_pairs(w, false);
        return false;
    }
    if (HIWORD(wparam) == BN_CLICKED && command >= first_check_id && command < first_check_id + balance_max_pairs)
    {
        const int k = command - first_check_id;
        // The check box does not toggle itself, so the setting is flipped here and settling
        // redraws the mark from it.
        s->enable[k] = !s->enable[k];
        settle_balance_pairs(w, false);
        return true;
    }
    if (command == multi_color_balance_menu_save_curves)
    {
        color_curve_set set{};
        set.colorspace = 2;
        // Settled with the automatic pairs, so that the saved curves include the detected black
        // and white.
        settle_balance_pairs(w, true);
        set.curve1 = v->curves[0], set.curve2 = v->curves[1], set.curve3 = v->curves[2];
        save_color_curves_with_dialog(&set);
        return false;
    }
    if (command >= menu_probe_size && command < menu_probe_size + 5)
    {
        s->probesize = command - menu_probe_size;
        set_probe_owner(w->window, s->probesize, 2);
        return false;
    }
    if ((command >= menu_white_threshold && command < menu_white_threshold + 3) ||
        (command >= menu_black_threshold && command < menu_black_threshold + 3))
    {
        // White ids lie below the black ones, so one comparison tells which threshold was chosen.
        if (command < menu_black_threshold)
            s->white_threshold = command - menu_white_threshold;
        else
            s->black_threshold = command - menu_black_threshold;
        // New thresholds mean new extremes, which settling then copies into the automatic pairs.
        detect_balance_extremes(w);
        settle_balance_pairs(w, true);
        return true;
    }
    return false;
}

bool balance_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    balance_view *v = balance_view_of(w);
    if (!v)
        return false;
    *result = 0;
    multi_color_balance_settings *s = balance_settings_of(w);
    // These macros keep the sign: while the mouse is captured it can be left of or above the
    // window, with negative coordinates.
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as drawn; without it Windows would go on sending
        // WM_PAINT.
        HDC dc = BeginPaint(w->window, &ps);
        paint_balance(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case probe_down_message:
        if (const auto *e = reinterpret_cast<const probe_event *>(wparam))
            take_balance_probe(w, e);
        return true;
    case WM_SIZE:
        // A minimized window reports no size, and laying it out would push the divider back to its
        // leftmost place.
        if (wparam == SIZE_MINIMIZED)
            return false;
        lay_out_balance(w, LOWORD(lparam), HIWORD(lparam));
        return true;
    case WM_LBUTTONDOWN:
    {
        // Tested before tabs, swatches and points, so the divider wins where its reach overlaps
        // them.
        if (near_balance_divider(w, x, y))
        {
            v->divider_dragged = true;
            SetCapture(w->window);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return true;
        }
        const RECT &t = v->tabs;
        if (x >= t.left && x < t.right && y >= t.top && y < t.bottom)
        {
            // Four equal parts: 120 pixels into tabs 200 wide gives 120 * 4 / 200 = 2, the blue
            // tab.
            v->channel = std::clamp(int((x - t.left) * 4 / std::max<LONG>(1, t.right - t.left)), 0, 3);
            InvalidateRect(w->window, nullptr, FALSE);
            return false;
        }
        for (int k = 0; k < s->npts; k++)
            for (int side = 0; side < 2; side++)
            {
                const RECT r = balance_swatch_rect(v, k, side);
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                {
                    multi_color_balance_open_balance_picker(w, k, side);
                    settle_balance_pairs(w, false);
                    return false;
                }
            }
        int channel = 0;
        const int k = balance_point_at(w, x, y, &channel);
        if (k >= 0)
        {
            v->dragged = k, v->drag_channel = channel;
            // Hidden for the drag, not destroyed; WM_LBUTTONUP shows them again with their updated
            // colours.
            for (auto &side : v->pickers)
                for (HWND picker : side)
                    if (picker)
                        ShowWindow(picker, SW_HIDE);
            SetCapture(w->window);
        }
        return false;
    }
    case WM_MOUSEMOVE:
    {
        if (v->divider_dragged)
        {
            // Any position is accepted here, as lay_out_balance brings it back within its limits.
            v->divider = x;
            RECT client{};
            GetClientRect(w->window, &client);
            lay_out_balance(w, client.right, client.bottom);
        }
        if (v->divider_dragged || (v->dragged < 0 && near_balance_divider(w, x, y)))
        {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return true;
        }
        if (v->dragged < 0)
        {
            int channel = 0;
            if (balance_point_at(w, x, y, &channel) >= 0)
            {
                SetCursor(LoadCursorW(nullptr, IDC_CROSS));
                return true;
            }
            return false;
        }
        const RECT &q = v->square;
        const int k = v->dragged, c = v->drag_channel;
        // Turns the mouse place back into levels, with clamping because a captured mouse can leave
        // the square. In a square of 200 pixels, 100 from the left gives source 127, and 50 below
        // the top gives -63 + 255 = 192.
        s->src[k][c] = clamp_u8((x - q.left) * 255 / std::max<LONG>(1, q.right - q.left));
        s->dst[k][c] = clamp_u8((q.top - y) * 255 / std::max<LONG>(1, q.bottom - q.top) + 255);
        release_auto_pair(w, k);
        // The curves follow at once; the pairs keep their order until the release.
        check_balance_consistency(s);
        fit_pair_curves(s, v->curves);
        for (int ch = 0; ch < 3; ch++)
            compute_curve_lut8(&v->curves[ch], v->luts[ch]);
        InvalidateRect(w->window, nullptr, FALSE);
        return true;
    }
    case WM_LBUTTONUP:
        if (v->divider_dragged)
        {
            v->divider_dragged = false;
            ReleaseCapture();
            return true;
        }
        if (v->dragged < 0)
            return false;
        v->dragged = -1;
        ReleaseCapture();
        // Now that the drag is over, the pairs are sorted again and the controls and pickers catch
        // up.
        settle_balance_pairs(w, false);
        for (auto &side : v->pickers)
            for (HWND picker : side)
                if (picker)
                    ShowWindow(picker, SW_SHOWNOACTIVATE);
        preview_transformation(w);
        return true;
    case WM_DESTROY:
        // The pickers go first, while the view that lists them still exists. The probe is given up
        // only if this window holds it.
        close_balance_pickers(w);
        if (is_probe_owner(w->window))
            release_probe();
        std::free(w->own);
        // Messages that arrive after this find no view and are passed over.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

const transformation_window_steps multi_color_balance_window = {
    .steps = &multi_color_balance_steps,
    .class_name = u"multi color balance",
    .help_topic = 1240,
    .mask_count = 1,
    .keys_before_amount = 1,
    .create_controls = create_balance_controls,
    .refresh_controls = refresh_balance_controls,
    .extend_settings_menu = extend_balance_menu,
    .control_message = balance_control_message,
    .close_own_masks = close_balance_pickers,
    .window_message = balance_window_message,
    .write_line = write_balance_line,
};

} // namespace

// Reports the divider and the curve square in client coordinates. For a window that has no
// transformation or no view it returns false and leaves both outputs as they were.
bool get_balance_layout(HWND window, int *divider, RECT *square)
{
    transformation_window *w = get_transformation_window(window);
    const balance_view *v = w ? static_cast<const balance_view *>(w->own) : nullptr;
    if (!v)
        return false;
    *divider = v->divider, *square = v->square;
    return true;
}

TRANSFORMATION_DESCRIPTOR(multi_color_balance) = describe<multi_color_balance_window>(menu_multi_color_balance);
