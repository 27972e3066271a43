// Multi Color Balance: up to nine colour pairs, each a colour found in the image and the colour
// it should become, give a curve per channel through their (source, destination) values.  A
// black pair and a white pair can follow the image's darkest and brightest pixels, turning them
// neutral or pure black and white.  The amount and its mask blend the result with the input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "platform/win/win.h"
#include "transformations/color/curve_saving.h"
#include "transformations/color/multi_color_balance.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

// ---- settings --------------------------------------------------------------------------------

void set_multi_color_balance_defaults(multi_color_balance_settings *s, const int *black, const int *white)
{
    s->probesize = 1;
    s->npts = 2;
    s->curpt = 1;
    s->white = s->black = 2;
    s->white_threshold = s->black_threshold = 0;
    for (int k = 0; k < balance_max_pairs; k++)
    {
        s->enable[k] = k < 2;
        s->inconsistent[k] = 0;
        for (int c = 0; c < 3; c++)
            s->src[k][c] = s->dst[k][c] = 255;
    }
    for (int c = 0; c < 3; c++)
    {
        s->src[0][c] = black[c], s->dst[0][c] = 0;
        s->src[1][c] = white[c], s->dst[1][c] = 255;
    }
}

// ---- detection and pairs ---------------------------------------------------------------------

void detect_white_black(const pixel_buffer *in, int white_threshold, int black_threshold, int *white, int *black)
{
    static const double shares[3] = {0.0005, 0.05, 0.01};
    int64_t row_step = 1, column_step = 1;
    const int64_t pixels = int64_t(in->width) * in->height;
    for (bool rows = true; pixels / (row_step * column_step) > 2000000; rows = !rows)
        (rows ? row_step : column_step)++;
    const int64_t n = pixels / (row_step * column_step);
    std::vector<int64_t> bins(256 * 4, 0); // count, R, G, B sums per brightness
    const bool wide = in->type == pixel_type_rgb48;
    for (int64_t y = 0; y < in->height; y += row_step)
        for (int64_t x = 0; x < in->width; x += column_step)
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
            int64_t *bin = &bins[size_t((r + g + b) / 3) * 4];
            bin[0]++, bin[1] += r, bin[2] += g, bin[3] += b;
        }
    auto average = [&](double share, int from, int step, int fallback, int *out)
    {
        const int64_t wanted = round_to_int(double(n) * share);
        int64_t sums[4] = {};
        for (int i = from; i >= 0 && i < 256 && sums[0] <= wanted; i += step)
            for (int k = 0; k < 4; k++)
                sums[k] += bins[size_t(i) * 4 + size_t(k)];
        for (int c = 0; c < 3; c++)
            out[c] = sums[0] ? int(sums[c + 1] / sums[0]) : fallback;
    };
    average(shares[std::clamp(white_threshold, 0, 2)], 255, -1, 255, white);
    average(shares[std::clamp(black_threshold, 0, 2)], 0, 1, 0, black);
}

namespace
{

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

int balance_luma(const int32_t *c)
{
    return get_luma8(c[0], c[1], c[2]);
}

} // namespace

void apply_auto_pairs(multi_color_balance_settings *s, const int *white, const int *black)
{
    const int needed = (s->white != 0) + (s->black != 0);
    while (s->npts < needed)
        balance_add_pair(s);
    if (s->black)
        for (int c = 0; c < 3; c++)
        {
            s->src[0][c] = black[c];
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

void sort_balance_pairs(multi_color_balance_settings *s)
{
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (int k = 0; k + 1 < s->npts; k++)
            if (balance_luma(s->dst[k]) > balance_luma(s->dst[k + 1]))
            {
                balance_swap_pairs(s, k, k + 1);
                swapped = true;
            }
    }
}

void check_balance_consistency(multi_color_balance_settings *s)
{
    for (int k = 0; k < s->npts; k++)
    {
        bool bad = false;
        for (int c = 0; c < 3; c++)
            bad = bad || (k > 0 && s->src[k][c] <= s->src[k - 1][c]) ||
                  (k + 1 < s->npts && s->src[k][c] >= s->src[k + 1][c]);
        s->inconsistent[k] = bad;
    }
}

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
        curve.count = std::max(m, 2);
        if (m == 0)
            curve.x[0] = curve.y[0] = 0, curve.x[1] = curve.y[1] = 255;
        else if (m == 1)
        {
            const int k = used[0];
            const bool bright = s->src[k][0] > 127 || s->src[k][1] > 127 || s->src[k][2] > 127;
            const int i = bright ? 1 : 0;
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
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

void set_balance_defaults(void *settings)
{
    auto *s = static_cast<multi_color_balance_settings *>(settings);
    int white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    if (s->input && (s->input->type == pixel_type_rgb24 || s->input->type == pixel_type_rgb48))
        detect_white_black(s->input, 0, 0, white, black);
    set_multi_color_balance_defaults(s, black, white);
}

void bind_balance_input(void *settings, const pixel_buffer *input)
{
    static_cast<multi_color_balance_settings *>(settings)->input = input;
}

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
    s->curpt = std::clamp(s->curpt, -1, s->npts - 1);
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

int write_balance_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const multi_color_balance_settings *>(w->run.settings);
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    std::u16string line(1024, u'\0');
    line.resize(size_t(std::max(
        0, format_text(line.data(), line.size(),
                       u"multi_color_balance 0 npts %d white %d black %d white_threshold %d black_threshold %d "
                       u"probesize %d curpt %d amount %s display %d sync_scroll %d auto_preview %d",
                       s->npts, s->white, s->black, s->white_threshold, s->black_threshold, s->probesize, s->curpt,
                       amount, w->run.display, w->run.sync_scroll, w->run.auto_preview))));
    for (int k = 1; k <= s->npts && k <= balance_max_pairs; k++)
    {
        char16_t pair[160];
        format_text(pair, u" enable%d %d inconsistent%d %d src%d %x dst%d %x", k, s->enable[k - 1], k,
                    s->inconsistent[k - 1], k, balance_packed(s->src[k - 1]), k, balance_packed(s->dst[k - 1]));
        line += pair;
    }
    end_c_number_format();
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
    uint8_t lut8[3][256];
    uint16_t lut16[3][65536];
};

struct balance_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const balance_tables *tables;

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
        const T *red = balance_table<T>(0), *green = balance_table<T>(1), *blue = balance_table<T>(2);
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            out[0] = blue[in[0]], out[1] = green[in[1]], out[2] = red[in[2]];
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_multi_color_balance(transformation_run *run)
{
    auto *s = static_cast<multi_color_balance_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (refuse_input_type(run, balance_kernel::types))
        return 1;
    int white[3], black[3];
    detect_white_black(in, s->white_threshold, s->black_threshold, white, black);
    apply_auto_pairs(s, white, black);
    sort_balance_pairs(s);
    check_balance_consistency(s);
    curve_record curves[3];
    fit_pair_curves(s, curves);
    auto tables = std::make_unique<balance_tables>();
    bool identity = true;
    for (int c = 0; c < 3; c++)
    {
        compute_curve_lut8(&curves[c], tables->lut8[c]);
        compute_curve_lut16(&curves[c], tables->lut16[c], false);
        for (int i = 0; i < 256; i++)
            identity = identity && tables->lut8[c][i] == i;
    }
    row_options options;
    options.neutral = identity;
    options.writes_every_sample = true;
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

constexpr int menu_save_curves = 110;
constexpr int menu_probe_size = 111;      // .. 115
constexpr int menu_white_threshold = 116; // .. 118
constexpr int menu_black_threshold = 119; // .. 121

constexpr setting_key balance_keys[] = {
    {.name = u"white",
     .kind = key_kind::choice,
     .offset = offsetof(multi_color_balance_settings, white),
     .max = 2,
     .control = key_control::popup,
     .control_id = 102,
     .label = u"White:\0No auto white balancing\0Auto white balancing\0Auto white balancing with contrast "
              u"extension\0\u0001"},
    {.name = u"black",
     .kind = key_kind::choice,
     .offset = offsetof(multi_color_balance_settings, black),
     .max = 2,
     .control = key_control::popup,
     .control_id = 103,
     .label = u"Black:\0No auto black balancing\0Auto black balancing\0Auto black balancing with contrast "
              u"extension\0\u0001"},
};

void extend_balance_menu(transformation_window *w, HMENU menu)
{
    const auto *s = static_cast<const multi_color_balance_settings *>(w->run.settings);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_save_curves, u"Save Color Curves...");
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
    for (int i = 0; i < 5; i++)
    {
        format_text(text, u"%dx%d Color Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(menu_probe_size + i), text);
    }
}

bool balance_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = static_cast<multi_color_balance_settings *>(w->run.settings);
    if (message != WM_COMMAND)
        return take_schema_message<balance_keys>(w, message, wparam, lparam);
    const int id = LOWORD(wparam);
    if (id == menu_save_curves)
    {
        color_curve_set set{};
        set.colorspace = 2;
        if (w->run.working_input)
        {
            int white[3], black[3];
            detect_white_black(w->run.working_input, s->white_threshold, s->black_threshold, white, black);
            apply_auto_pairs(s, white, black);
        }
        sort_balance_pairs(s);
        check_balance_consistency(s);
        curve_record curves[3];
        fit_pair_curves(s, curves);
        set.curve1 = curves[0], set.curve2 = curves[1], set.curve3 = curves[2];
        save_color_curves_with_dialog(&set);
        return false;
    }
    if (id >= menu_probe_size && id < menu_probe_size + 5)
        s->probesize = id - menu_probe_size;
    else if (id >= menu_white_threshold && id < menu_white_threshold + 3)
        return s->white_threshold = id - menu_white_threshold, true;
    else if (id >= menu_black_threshold && id < menu_black_threshold + 3)
        return s->black_threshold = id - menu_black_threshold, true;
    return false;
}

const transformation_window_steps multi_color_balance_window = {
    .steps = &multi_color_balance_steps,
    .class_name = u"multi color balance",
    .help_topic = 1240,
    .mask_count = 1,
    .keys_before_amount = 1,
    .create_controls = create_schema_controls<balance_keys>,
    .refresh_controls = show_schema_controls<balance_keys>,
    .extend_settings_menu = extend_balance_menu,
    .control_message = balance_control_message,
    .write_line = write_balance_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(multi_color_balance) = describe<multi_color_balance_window>(menu_multi_color_balance);
