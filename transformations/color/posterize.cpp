// Posterize: every pixel becomes the palette colour nearest to it, or the colour remapped for
// that palette colour, with an optional softening of the boundaries between palette regions.
// Gray images stay gray while every output colour is gray; at full amount the output is 8-bit.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/integer_field.h"
#include "controls/ui_font.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "platform/win/win.h"
#include "transformations/color/posterize_palette.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct posterize_settings
{
    // The text form is written in two ranges of the key table, with the amount between them. The
    // fields' order here doesn't matter to it, because the keys find their fields by offset.
    amount_settings amount;
    int32_t antialias;
    int32_t ncolors; // 2..64
    int32_t remap;
    // Each entry holds a colour and its remapped colour. Entries from ncolors on are not used or
    // written out, but they keep their values, so raising the count in the window brings them
    // back.
    posterize_palette_entry palette[posterize_max_colors];
    int32_t probesize; // 0..4: 1x1 .. 9x9
    line_display shown; // the line writes the display keys before the colours
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int remap_check_id = 101;
constexpr int antialias_check_id = 105;

// ncolors reads whole and is held to 2..64 before the colour keys are read.
constexpr setting_key posterize_keys[] = {
    {.name = u"ncolors", .offset = offsetof(posterize_settings, ncolors), .min = INT_MIN, .max = INT_MAX,
     .fallback = 2},
    {.name = u"remap", .kind = key_kind::choice, .offset = offsetof(posterize_settings, remap), .max = 1,
     .control = key_control::check, .control_id = remap_check_id, .label = u"Remap Colors"},
    {.name = u"antialias", .kind = key_kind::choice, .offset = offsetof(posterize_settings, antialias), .max = 1,
     .control = key_control::check, .control_id = antialias_check_id, .label = u"Antialias"},
    {.name = u"probesize", .kind = key_kind::choice, .offset = offsetof(posterize_settings, probesize), .max = 4,
     .fallback = 1},
    line_display_key(u"display", offsetof(posterize_settings, shown.display)),
    line_display_key(u"sync_scroll", offsetof(posterize_settings, shown.sync_scroll)),
    line_display_key(u"auto_preview", offsetof(posterize_settings, shown.auto_preview)),
};
// The amount key stands after antialias.
constexpr size_t posterize_keys_before_amount = 3;

void set_posterize_defaults(void *settings)
{
    auto *s = static_cast<posterize_settings *>(settings);
    set_schema_defaults<posterize_keys>(s);
    // The second entry becomes white and every other one black, in both the colour and its
    // remapping. With the default count of two this gives a plain black and white palette.
    for (int k = 0; k < posterize_max_colors; k++)
        for (int c = 0; c < 3; c++)
            s->palette[k].color[c] = s->palette[k].remapped[c] = k == 1 ? 255 : 0;
}

// Returns true when the schema keys fail to parse, and the colour keys are then not read.
bool parse_posterize_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<posterize_settings *>(settings);
    if (parse_schema_keys<posterize_keys>(s, count, tokens))
        return true;
    // The schema lets any integer through, so this clamp is what keeps the loop below within the
    // palette: 100 becomes 64, and 0 or a negative number becomes 2.
    s->ncolors = std::clamp(s->ncolors, 2, posterize_max_colors);
    for (int k = 0; k < s->ncolors; k++)
    {
        char16_t key[16];
        // Keys count from 1 while the palette counts from 0, so color1 fills palette[0]. The
        // longest key, rcolor64, fits the buffer with room to spare.
        format_text(key, u"color%d", k + 1);
        int32_t *c = s->palette[k].color;
        get_color_arg(count, tokens, key, &c[0], &c[1], &c[2]);
        format_text(key, u"rcolor%d", k + 1);
        c = s->palette[k].remapped;
        get_color_arg(count, tokens, key, &c[0], &c[1], &c[2]);
    }
    return false;
}

// Writes the schema keys from probesize on, then one colour pair per palette entry in use. The
// three keys before the amount are written separately, through write_leading_keys in the window's
// table.
int write_posterize_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const posterize_settings *>(settings);
    int written = write_schema_key_range<posterize_keys, posterize_keys_before_amount>(s, out, size);
    // The size test stops the loop once the buffer is used up. Without it, size - written would
    // wrap round to a huge unsigned length.
    for (int k = 0; k < s->ncolors && size_t(written) < size; k++)
    {
        const int32_t *c = s->palette[k].color, *r = s->palette[k].remapped;
        // A colour is written as one hexadecimal number with red in the low byte. Red 255, green
        // 128, blue 0 gives 255 | 128 << 8, written as 80ff.
        written += format_text(out + written, size - size_t(written), u" color%d %x rcolor%d %x", k + 1,
                               c[0] | c[1] << 8 | c[2] << 16, k + 1, r[0] | r[1] << 8 | r[2] << 16);
    }
    return written;
}

// ---- preparation -----------------------------------------------------------------------------

struct posterize_job
{
    // An entry number anywhere in this file is an index into tree.entries, and the entry's output
    // is the colour to write. The tree is therefore needed even where the lookup finds the entry.
    palette_tree tree;
    palette_lookup lookup; // for colour inputs, where use_lookup is set
    bool use_lookup;
    bool use_grid; // colour inputs without antialias: grid[c] maps channel c (0 red) on its own
    uint8_t grid[3][256];
    bool antialias;
    // For gray inputs: each level's output colour and search entry.
    uint8_t gray_out[256][3];
    // A byte is enough for an entry number, as a palette has at most 64 colours. The antialias map
    // relies on the same limit.
    uint8_t gray_entry[256];
};

// Searches the tree once for each of the 256 gray levels, so that a gray row needs one table read
// per pixel. The tree must be prepared first.
void prepare_gray_tables(posterize_job *job)
{
    for (int v = 0; v < 256; v++)
    {
        // This has to stay a reference. The entry number is found below by subtracting the start
        // of tree.entries from its address, which a copy would make meaningless.
        const palette_search_entry &e = find_nearest_palette_color(&job->tree, v, v, v);
        for (int c = 0; c < 3; c++)
            job->gray_out[v][c] = uint8_t(e.output[c]);
        job->gray_entry[v] = uint8_t(&e - job->tree.entries);
    }
}

// ---- row kernel ------------------------------------------------------------------------------

// The search entry of a pixel; S the input's sample type, C its channels.
template<typename S, int C>
inline int entry_of(const posterize_job &job, const S *row, int32_t x)
{
    // The palette is searched at 8 bits, so 16-bit samples are first reduced through the table.
    // Input levels that reduce to the same 8-bit value therefore always get the same entry.
    if constexpr (C == 1)
        return job.gray_entry[sizeof(S) == 1 ? row[x] : bit_depth_16_to_8[row[x]]];
    else
    {
        // Colour pixels are stored blue, green, red, while the search functions take red first.
        const S *p = row + 3 * x;
        const int b = sizeof(S) == 1 ? p[0] : bit_depth_16_to_8[p[0]];
        const int g = sizeof(S) == 1 ? p[1] : bit_depth_16_to_8[p[1]];
        const int r = sizeof(S) == 1 ? p[2] : bit_depth_16_to_8[p[2]];
        // Both ways give an index into the same tree.entries, so callers needn't know which one
        // was used.
        if (job.use_lookup)
            return look_up_palette_entry(job.lookup, r, g, b);
        return int(&find_nearest_palette_color(&job.tree, r, g, b) - job.tree.entries);
    }
}

// Writes an 8-bit colour at the output's depth and channels.
template<typename D, int OC>
inline void put_color(D *out, int32_t x, int r, int g, int b)
{
    // One channel stands for all three here. This holds because process_posterize picks a gray
    // output only when every output colour has equal channels, and a blend of such colours is gray
    // too.
    if constexpr (OC == 1)
        out[x] = D(sizeof(D) == 1 ? r : bit_depth_8_to_16[size_t(r)]);
    else
    {
        D *p = out + 3 * x;
        // The output is stored blue first, like the input. A 16-bit output gets the 8-bit value
        // widened through the table, so it still holds at most 256 levels per channel.
        p[0] = D(sizeof(D) == 1 ? b : bit_depth_8_to_16[size_t(b)]);
        p[1] = D(sizeof(D) == 1 ? g : bit_depth_8_to_16[size_t(g)]);
        p[2] = D(sizeof(D) == 1 ? r : bit_depth_8_to_16[size_t(r)]);
    }
}

// A grid palette's 8-bit colour row: one table read per sample.
void posterize_grid_row8(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t width,
                         const uint8_t (*grid)[256])
{
    // The grid is indexed red first but the samples come blue first, hence the crossed order. The
    // restrict qualifiers require that the source and destination rows do not overlap.
    const uint8_t *__restrict tb = grid[2], *__restrict tg = grid[1], *__restrict tr = grid[0];
    for (int32_t x = 0; x < width; x++, src += 3, dst += 3)
    {
        const uint8_t b = tb[src[0]], g = tg[src[1]], r = tr[src[2]];
        dst[0] = b, dst[1] = g, dst[2] = r;
    }
}

// Handles rows first to last, both included. A nonzero value from step_progress ends the band at
// once and is handed up as the result.
template<typename S, int C, typename D, int OC>
uint8_t posterize_plain_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                             int32_t last, const posterize_job &job)
{
    for (int32_t y = first; y <= last; y++)
    {
        const S *src = reinterpret_cast<const S *>(in->rows[y]);
        D *dst = reinterpret_cast<D *>(out->rows[y]);
        // The grid replaces the entry search altogether: each output channel depends on its own
        // input channel alone. It is only built for colour inputs, so the gray instances leave
        // this branch out.
        if constexpr (C == 3)
            if (job.use_grid)
            {
                // The 8-bit colour to 8-bit colour case has its own loop without depth conversion.
                // Other combinations of depth and channels go through put_color.
                if constexpr (sizeof(S) == 1 && sizeof(D) == 1 && OC == 3)
                    posterize_grid_row8(src, dst, in->width, job.grid);
                else
                    for (int32_t x = 0; x < in->width; x++)
                    {
                        const S *p = src + 3 * x;
                        auto level = [](S v) { return sizeof(S) == 1 ? int(v) : int(bit_depth_16_to_8[v]); };
                        put_color<D, OC>(dst, x, job.grid[0][level(p[2])], job.grid[1][level(p[1])],
                                         job.grid[2][level(p[0])]);
                    }
                if (uint8_t stop = step_progress(progress))
                    return stop;
                // The row is complete, so the general loop below must not run over it again.
                continue;
            }
        for (int32_t x = 0; x < in->width; x++)
        {
            // The entry's output already holds the remapped colour when remapping is on, since the
            // tree was prepared with that choice. The row code never looks at the remap setting.
            const int32_t *o = job.tree.entries[entry_of<S, C>(job, src, x)].output;
            put_color<D, OC>(dst, x, o[0], o[1], o[2]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The band's index map holds a row more on each side (within the image), so that a pixel on
// the band's edge is compared with its real neighbours and the output does not depend on the
// band division.
template<typename S, int C, typename D, int OC>
uint8_t posterize_antialias_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                 int32_t last, const posterize_job &job)
{
    const int32_t width = in->width, height = in->height;
    // A band of rows 10 to 19 in a 100-row image maps rows 9 to 20. A band of rows 0 to 9 maps
    // rows 0 to 10, as there is nothing above the image.
    const int32_t top = std::max(first - 1, 0), bottom = std::min(last + 1, height - 1);
    // One byte per pixel of the band and its border rows. If the memory can't be had, the band
    // fails with 1 before it has written any row.
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[size_t(width) * size_t(bottom - top + 1)]);
    if (!map)
        return 1;
    // Every mapped pixel is classified before any is blended, because a pixel needs the entries of
    // the row below it as well. Progress is stepped only in the second pass, once per output row.
    for (int32_t y = top; y <= bottom; y++)
    {
        const S *src = reinterpret_cast<const S *>(in->rows[y]);
        uint8_t *m = map.get() + size_t(y - top) * size_t(width);
        for (int32_t x = 0; x < width; x++)
            m[x] = uint8_t(entry_of<S, C>(job, src, x));
    }
    // Coordinates are clamped to the image, not to the map. This is enough because callers go at
    // most one row beyond the band, and such a row is either in the map or clamps to the image's
    // edge row, which is.
    auto entry_at = [&](int32_t x, int32_t y)
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return map[size_t(y - top) * size_t(width) + size_t(x)];
    };
    for (int32_t y = first; y <= last; y++)
    {
        D *dst = reinterpret_cast<D *>(out->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            const int e = entry_at(x, y);
            // A pixel whose neighbours within the image all have its own entry is written
            // unblended. The loops end at the first neighbour that differs. Entry numbers are
            // compared, not colours, so two entries with the same output count as a boundary, but
            // blending them gives that same colour again.
            bool inside = true;
            for (int dy = -1; dy <= 1 && inside; dy++)
                for (int dx = -1; dx <= 1 && inside; dx++)
                {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height)
                        inside = entry_at(nx, ny) == e;
                }
            const int32_t *o = job.tree.entries[e].output;
            if (inside)
            {
                put_color<D, OC>(dst, x, o[0], o[1], o[2]);
                continue;
            }
            int sum[3] = {};
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                {
                    // The weights are 8 for the centre, 2 for each of the four side neighbours and
                    // 1 for each corner: 8 + 4 * 2 + 4 * 1 = 20, the divisor below. A change to
                    // one must be matched in the other.
                    const int w = dx == 0 && dy == 0 ? 8 : (dx == 0 || dy == 0 ? 2 : 1);
                    // Neighbours outside the image repeat the edge pixel through the clamp in
                    // entry_at, so the weights still add up to 20 at the borders.
                    const int32_t *n = job.tree.entries[entry_at(x + dx, y + dy)].output;
                    for (int c = 0; c < 3; c++)
                        sum[c] += w * n[c];
                }
            // On a straight vertical edge between black and white, the black pixel has one white
            // column beside it, weight 1 + 2 + 1, and becomes 4 * 255 / 20 = 51. The white pixel
            // across the edge becomes 16 * 255 / 20 = 204. The result can't leave 0..255, being an
            // average of such values.
            put_color<D, OC>(dst, x, sum[0] / 20, sum[1] / 20, sum[2] / 20);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename S, int C, typename D, int OC>
uint8_t posterize_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                       int32_t last, const posterize_job &job)
{
    return job.antialias ? posterize_antialias_rows<S, C, D, OC>(progress, in, out, first, last, job)
                         : posterize_plain_rows<S, C, D, OC>(progress, in, out, first, last, job);
}

// Together with posterize_rows this turns the buffers' types into template arguments once per
// band, so the pixel loops hold no type tests. The default case is 16-bit colour, the one output
// type left of the four that process_posterize chooses from.
template<typename S, int C>
uint8_t posterize_input_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                             int32_t last, const posterize_job &job)
{
    switch (out->type)
    {
    case pixel_type_gray8: return posterize_band<S, C, uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return posterize_band<S, C, uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return posterize_band<S, C, uint16_t, 1>(progress, in, out, first, last, job);
    default: return posterize_band<S, C, uint16_t, 3>(progress, in, out, first, last, job);
    }
}

uint8_t posterize_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                       int32_t last, void *data)
{
    // The job is finished before the rows start and is only read from here on, so one job can
    // serve every band.
    const posterize_job &job = *static_cast<const posterize_job *>(data);
    switch (in->type)
    {
    case pixel_type_gray8: return posterize_input_rows<uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return posterize_input_rows<uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return posterize_input_rows<uint16_t, 1>(progress, in, out, first, last, job);
    // Only 16-bit colour is left here, as process_posterize refuses inputs outside
    // posterize_types.
    default: return posterize_input_rows<uint16_t, 3>(progress, in, out, first, last, job);
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t posterize_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                     pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

uint8_t process_posterize(transformation_run *run)
{
    if (refuse_input_type(run, posterize_types))
        return 1;
    const auto *s = static_cast<const posterize_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // A neutral amount leaves the image as it is, so the input is copied in its own type and no
    // palette is prepared.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const bool remap = s->remap != 0;
    bool colour = false;
    for (int k = 0; k < s->ncolors; k++)
    {
        // Only the colours that will be written decide whether the output needs colour. With
        // remapping on, a red palette colour remapped to gray does not count, but a gray one
        // remapped to red does.
        const int32_t *c = remap ? s->palette[k].remapped : s->palette[k].color;
        colour = colour || c[0] != c[1] || c[1] != c[2];
    }
    uint32_t type = in->type;
    // At full amount nothing of the input's depth remains, so 8 bits hold the result. At a partial
    // amount the depth is kept and only channels are added: a 16-bit gray input with a red in the
    // palette gives 48-bit colour, but 24-bit at full amount.
    if (is_amount_exactly_full(&s->amount))
        type = colour ? pixel_type_rgb24 : pixel_type_gray8;
    else if (colour)
        type = in->type == pixel_type_gray8 ? pixel_type_rgb24 : in->type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    bool refused = false;
    // The mask is asked for only to learn whether it is refused. The test below checks this first,
    // so a refused run ends before an output is allocated.
    get_run_mask(run, &refused);
    // The job is created without being cleared, so each flag the row code reads must be set below
    // before run_strips is called.
    std::unique_ptr<posterize_job> job(new (std::nothrow) posterize_job);
    if (refused || !job || alloc_run_output(run, type, true))
        return 1;
    // The tree comes first, because the gray tables, the grid and the lookup are all built from
    // it.
    prepare_palette_tree(&job->tree, s->palette, s->ncolors, remap);
    job->antialias = s->antialias != 0;
    prepare_gray_tables(job.get());
    // A colour input looks its pixels up: per channel for a grid palette, else in the grid of
    // cells; the tree serves only if the lookup cannot be had.
    const bool colour_input = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    // Antialiasing rules the grid out: the grid gives finished channel values, while the blend
    // needs an entry number for each pixel to find the boundaries.
    job->use_grid = colour_input && !job->antialias && build_palette_grid(&job->tree, job->grid);
    // build_palette_lookup returns zero on success, unlike build_palette_grid, which returns true.
    // If it fails, use_lookup stays false and entry_of searches the tree for each pixel, more
    // slowly.
    job->use_lookup = colour_input && !job->use_grid && !build_palette_lookup(&job->tree, &job->lookup);
    const uint8_t result = run_strips(posterize_rows, u"Posterize", in, run->output, job.get(), 1);
    return finish_run_rows(run, result, {});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps posterize_steps = {
    .command = u"posterize",
    .title = u"Posterize",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(posterize_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_posterize_defaults,
    .parse_keys = parse_posterize_keys,
    .process = process_posterize,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int color_count_id = 102;
constexpr int auto_palette_id = 103;
constexpr int refine_palette_id = 104;

posterize_settings *posterize_settings_of(transformation_window *w)
{
    return static_cast<posterize_settings *>(w->run.settings);
}

HWND add_posterize_button(transformation_window *w, int x, int y, const char16_t *text, int id)
{
    // The width follows the text as measured in the window's own font, so that font must also be
    // set on the button below. A new button would otherwise draw in the system font.
    HWND button = CreateWindowExW(0, u"button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y,
                                  get_text_width(text, w->window, &w->font) + 2 * w->font.spacing,
                                  w->font.button_height, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, (WPARAM)w->font.font, 0);
    return button;
}

// The swatch grid: colour k (1..64) at id 199 + k with its remapped colour at 263 + k to its
// right, the pairs filling rows as far as the panel width allows.
constexpr int swatch_base_id = 199;
// The two id ranges meet without a gap: colours take 200 to 263 and remapped colours 264 to 327.
// The message code tests them as one range, so a larger palette would need this base moved.
constexpr int remapped_base_id = 263;
// The ids 300 and 301 also belong to the remapped swatches of colours 37 and 38. They don't
// collide, because the swatch menu hands its choice back as a return value and sends no
// WM_COMMAND.
constexpr int remove_color_command = 300;
constexpr int reset_mapping_command = 301;
// The id is this base plus the probesize value, so 112 stands for probesize 2, the 5x5 probe.
constexpr int probe_size_command = 110; // .. 114
constexpr int reset_colors_command = 106;
constexpr int reset_remapped_command = 107;
constexpr int32_t posterize_probe_either_pane = 2;

HWND posterize_swatch(transformation_window *w, int k, bool remapped)
{
    return GetDlgItem(w->window, (remapped ? remapped_base_id : swatch_base_id) + k);
}

void close_posterize_pickers(transformation_window *w)
{
    for (int k = 1; k <= posterize_max_colors; k++)
        for (bool remapped : {false, true})
            close_color_swatch_picker(posterize_swatch(w, k, remapped));
}

// Every swatch from the settings, shown up to ncolors (the remapped ones while remap is on).
void show_posterize_swatches(transformation_window *w)
{
    const posterize_settings *s = posterize_settings_of(w);
    // The loop covers all 64 colours, not just those in use, so that swatches are hidden again
    // after the count drops.
    for (int k = 1; k <= posterize_max_colors; k++)
    {
        const posterize_palette_entry &e = s->palette[k - 1];
        for (bool remapped : {false, true})
        {
            HWND swatch = posterize_swatch(w, k, remapped);
            const int32_t *c = remapped ? e.remapped : e.color;
            const bool shown = k <= s->ncolors && (!remapped || s->remap);
            // A picker must not stay open for a swatch that is going out of sight, or it could
            // still edit a colour that is not in use.
            if (!shown)
                close_color_swatch_picker(swatch);
            set_color_swatch_rgb_ex(swatch, c[0], c[1], c[2], false);
            ShowWindow(swatch, shown ? SW_SHOW : SW_HIDE);
        }
    }
}

// Lays the controls out from the top down, with y as the running position. Returns the height used
// and gives the panel's width through width.
int create_posterize_controls(transformation_window *w, int x, int y, int *width)
{
    const posterize_settings *s = posterize_settings_of(w);
    const int top = y, sp = w->font.spacing;
    HWND count = create_integer_control(x, y, get_text_width(u"999", w->window, &w->font) + 2 * sp, w->window,
                                        u"Number of colors:", s->ncolors, 2, posterize_max_colors, color_count_id);
    RECT r{};
    GetWindowRect(count, &r);
    y += r.bottom - r.top + sp;
    // "Remap Colors" and "Antialias" on one line.
    int rows_width = 0, antialias_width = 0, antialias_y = y;
    HWND remap = add_key_row(w, x, &y, &rows_width, named_key(posterize_keys, u"remap"));
    GetWindowRect(remap, &r);
    const int remap_width = int(r.right - r.left);
    // The second check box starts from its own copy of y, since add_key_row moves the position
    // down. The larger of the two positions is then taken as the end of the shared line.
    add_key_row(w, x + remap_width + sp, &antialias_y, &antialias_width, named_key(posterize_keys, u"antialias"));
    rows_width = std::max(rows_width, remap_width + sp + antialias_width);
    y = std::max(y, antialias_y);
    show_key_rows(w, std::data(posterize_keys), std::size(posterize_keys));
    w->key_rows_end = y;
    HWND automatic = add_posterize_button(w, x, y, u"Auto Palette", auto_palette_id);
    GetWindowRect(automatic, &r);
    add_posterize_button(w, x + (r.right - r.left) + sp, y, u"Refine Palette", refine_palette_id);
    y += w->font.button_height + sp;
    *width = std::max({rows_width, 2 * int(r.right - r.left) + sp, get_ui_panel_width(&w->font)});
    int left = x, row_height = 0;
    for (int k = 1; k <= posterize_max_colors; k++)
    {
        char16_t title[32], remapped_title[48];
        format_text(title, u"Color %d", k);
        format_text(remapped_title, u"Remapped Color %d", k);
        const int32_t *c = s->palette[k - 1].color, *m = s->palette[k - 1].remapped;
        // All 64 pairs are created once, whatever the count, and later only shown or hidden. A
        // swatch's size is known only after it exists, so it is placed first and moved if its pair
        // doesn't fit.
        HWND swatch = create_color_swatch(left, y, w->window, u"", title, c[0], c[1], c[2], swatch_base_id + k, 0, 0);
        GetWindowRect(swatch, &r);
        const int box = r.right - r.left;
        row_height = std::max(row_height, int(r.bottom - r.top));
        // A pair that would pass the panel's edge starts the next row.
        if (left > x && left + 2 * box > x + *width)
        {
            // With boxes 20 wide, a gap of 4 and a panel of 100, pairs start at 0 and 44. The
            // third would run from 88 to 128 and so starts a new row. The test for left > x keeps
            // one pair per row even in a panel too narrow for it.
            left = x, y += row_height + sp;
            MoveWindow(swatch, left, y, box, r.bottom - r.top, FALSE);
        }
        create_color_swatch(left + box, y, w->window, u"", remapped_title, m[0], m[1], m[2], remapped_base_id + k, 0,
                            0);
        left += 2 * box + sp;
    }
    y += row_height;
    show_posterize_swatches(w);
    set_probe_owner(w->window, std::clamp(s->probesize, 0, 4), posterize_probe_either_pane);
    return y - top;
}

// A number still being typed counts before the palette is edited.
void commit_posterize_count(transformation_window *w)
{
    posterize_settings *s = posterize_settings_of(w);
    // Starts from the current count, so that the setting keeps its value if the field gives none.
    int count = s->ncolors;
    fetch_integer_control_value(GetDlgItem(w->window, color_count_id), &count);
    s->ncolors = std::clamp(count, 2, posterize_max_colors);
}

void extend_posterize_menu(transformation_window *w, HMENU menu)
{
    const posterize_settings *s = posterize_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, reset_colors_command, u"Reset All Colors");
    AppendMenuW(menu, MF_STRING, reset_remapped_command, u"Reset All Remapped Colors");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const probes[] = {u"1x1 Color Probe", u"3x3 Color Probe", u"5x5 Color Probe", u"7x7 Color Probe",
                                      u"9x9 Color Probe"};
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(probe_size_command + i),
                    probes[i]);
}

// A probed colour joins the palette as the next colour, remapped to itself; at 64 colours
// nothing changes.
bool add_probed_posterize_color(transformation_window *w, const probe_event *event)
{
    posterize_settings *s = posterize_settings_of(w);
    // The typed count is taken over first, because it decides both whether there is room and which
    // place the new colour gets.
    commit_posterize_count(w);
    if (!event || s->ncolors >= posterize_max_colors)
        return false;
    // With ncolors counting from 1, this index is the first unused entry. Whatever colour was kept
    // there is overwritten.
    posterize_palette_entry &e = s->palette[s->ncolors];
    const int rgb[3] = {event->red, event->green, event->blue};
    // Probe values are on a 16-bit scale. They are clamped before they index the table, so that an
    // out-of-range value can't read outside it.
    for (int c = 0; c < 3; c++)
        e.color[c] = e.remapped[c] = bit_depth_16_to_8[size_t(std::clamp(rgb[c], 0, 65535))];
    s->ncolors++;
    set_integer_control_value(GetDlgItem(w->window, color_count_id), s->ncolors);
    show_posterize_swatches(w);
    return true;
}

void refresh_posterize_controls(transformation_window *w)
{
    set_integer_control_value(GetDlgItem(w->window, color_count_id), posterize_settings_of(w)->ncolors);
    show_schema_controls<posterize_keys>(w);
    show_posterize_swatches(w);
}


// Colour k (1-based) leaves the palette: the later pairs move down a place.
void remove_posterize_color(posterize_settings *s, int k)
{
    // A palette never goes below two colours, the lower limit that parsing and the count field
    // keep as well.
    if (s->ncolors <= 2 || k < 1 || k > s->ncolors)
        return;
    // Removing colour 2 of 4 moves colour 3 to place 2 and colour 4 to place 3. A colour and its
    // remapping move together. The last entry keeps its old value but is no longer in use.
    for (int i = k - 1; i + 1 < s->ncolors; i++)
        s->palette[i] = s->palette[i + 1];
    s->ncolors--;
}

// "Remove Color" or "Reset Mapping" on colour k (1-based) from its swatch's menu.
bool take_posterize_swatch_command(transformation_window *w, int command, int k)
{
    posterize_settings *s = posterize_settings_of(w);
    // Pickers are closed before the palette shifts, since an open one would afterwards belong to a
    // different colour. The count is then committed before k is tested, as a smaller typed count
    // may have put k out of use.
    close_posterize_pickers(w);
    commit_posterize_count(w);
    if (k < 1 || k > s->ncolors)
        return false;
    if (command == remove_color_command)
        remove_posterize_color(s, k);
    else if (command == reset_mapping_command)
    {
        posterize_palette_entry &e = s->palette[k - 1];
        std::copy(e.color, e.color + 3, e.remapped);
    }
    else
        return false;
    set_integer_control_value(GetDlgItem(w->window, color_count_id), s->ncolors);
    show_posterize_swatches(w);
    return true;
}

// Edits to the count, the palette or the check boxes report true. Messages that only concern the
// probe, such as a new probe size, report false.
bool posterize_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    posterize_settings *s = posterize_settings_of(w);
    if (message == integer_changed_message && wparam == color_count_id)
    {
        // The count is compared after clamping, so typing 100 while 64 colours are in use is not a
        // change.
        const int count = std::clamp(int(lparam), 2, posterize_max_colors);
        const bool changed = count != s->ncolors;
        s->ncolors = count;
        show_posterize_swatches(w);
        return changed;
    }
    if (message == probe_down_message)
        return add_probed_posterize_color(w, reinterpret_cast<const probe_event *>(wparam));
    if (message == control_clicked_message)
    {
        // A click in the window takes the probe back if another window owns it, using the probe
        // size chosen last.
        if (!is_probe_owner(w->window))
            set_probe_owner(w->window, std::clamp(s->probesize, 0, 4), posterize_probe_either_pane);
        return false;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == reset_colors_command)
    {
        // Every entry back to the defaults, two colours, no remapping or antialiasing.
        close_posterize_pickers(w);
        // The defaults are built in a separate copy and only the palette and count are taken from
        // it. The amount, probe size and display settings keep their values.
        posterize_settings defaults{};
        set_posterize_defaults(&defaults);
        std::copy(defaults.palette, defaults.palette + posterize_max_colors, s->palette);
        s->ncolors = defaults.ncolors, s->remap = 0, s->antialias = 0;
        refresh_posterize_controls(w);
        return true;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == reset_remapped_command)
    {
        close_posterize_pickers(w);
        commit_posterize_count(w);
        // Unused entries are reset too, so raising the count later doesn't bring an old remapping
        // back.
        for (posterize_palette_entry &e : s->palette)
            std::copy(e.color, e.color + 3, e.remapped);
        show_posterize_swatches(w);
        return true;
    }
    // A probe size takes effect the next time the window takes the probe.
    if (message == WM_COMMAND && LOWORD(wparam) >= probe_size_command && LOWORD(wparam) < probe_size_command + 5)
    {
        s->probesize = LOWORD(wparam) - probe_size_command;
        return false;
    }
    if (message == color_changed_message && int(wparam) > swatch_base_id &&
        int(wparam) <= remapped_base_id + posterize_max_colors)
    {
        // Id 263 is colour 64 and id 264 is remapped colour 1, so the comparison must be strictly
        // greater. The resulting k lies in 1..64 for either kind.
        const bool remapped = int(wparam) > remapped_base_id;
        const int k = int(wparam) - (remapped ? remapped_base_id : swatch_base_id);
        // The colour comes packed with red in the low byte, the same order the settings text uses.
        const int32_t rgb[3] = {int32_t(lparam & 255), int32_t((lparam >> 8) & 255), int32_t((lparam >> 16) & 255)};
        posterize_palette_entry &e = s->palette[k - 1];
        std::copy(rgb, rgb + 3, remapped ? e.remapped : e.color);
        // While remap is off the remapped colour follows, so switching it on shows the same.
        if (!remapped && !s->remap)
        {
            std::copy(rgb, rgb + 3, e.remapped);
            set_color_swatch_rgb_ex(posterize_swatch(w, k, true), rgb[0], rgb[1], rgb[2], false);
        }
        return true;
    }
    if (message == color_swatch_right_click_message && int(wparam) > swatch_base_id &&
        int(wparam) <= remapped_base_id + posterize_max_colors)
    {
        const int k = int(wparam) - (int(wparam) > remapped_base_id ? remapped_base_id : swatch_base_id);
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return false;
        // Each item is offered only where it can do something. With two colours and remapping off
        // the menu is empty, so it isn't shown and the command stays 0.
        if (s->ncolors > 2)
            AppendMenuW(menu, MF_STRING, remove_color_command, u"Remove Color");
        if (s->remap)
            AppendMenuW(menu, MF_STRING, reset_mapping_command, u"Reset Mapping");
        POINT p{};
        GetCursorPos(&p);
        // TPM_RETURNCMD makes the call wait and return the chosen id, or 0 if the menu is
        // dismissed.
        const int command = GetMenuItemCount(menu) > 0
                                ? int(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y,
                                                     0, w->window, nullptr))
                                : 0;
        DestroyMenu(menu);
        return command && take_posterize_swatch_command(w, command, k);
    }
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED &&
        (LOWORD(wparam) == auto_palette_id || LOWORD(wparam) == refine_palette_id))
    {
        // Both buttons work on ncolors entries, so a count still being typed must be taken over
        // before the palette is computed.
        commit_posterize_count(w);
        if (!has_pixels(w->run.working_input))
            return false;
        // compute_auto_palette returns nonzero on failure, which counts as no change. Refining
        // gives no result to test and is always reported as a change.
        const bool changed = LOWORD(wparam) == auto_palette_id
                                 ? !compute_auto_palette(w->run.working_input, s->palette, s->ncolors)
                                 : (refine_palette(w->run.working_input, s->palette, s->ncolors), true);
        show_posterize_swatches(w);
        return changed;
    }
    // The check boxes are left to the schema, which stores their state first. The swatches are
    // refreshed only after that, as the remap setting decides whether the remapped ones are
    // visible.
    const bool changed = take_schema_message<posterize_keys>(w, message, wparam, lparam);
    if (changed && message == WM_COMMAND && LOWORD(wparam) == remap_check_id)
        show_posterize_swatches(w);
    return changed;
}

const transformation_window_steps posterize_window = {
    .steps = &posterize_steps,
    .class_name = u"posterize",
    .help_topic = 1260,
    .mask_count = 1,
    .write_keys = write_posterize_keys,
    .write_leading_keys = write_schema_key_range<posterize_keys, 0, posterize_keys_before_amount>,
    .display_at = offsetof(posterize_settings, shown),
    .create_controls = create_posterize_controls,
    .refresh_controls = refresh_posterize_controls,
    .extend_settings_menu = extend_posterize_menu,
    .control_message = posterize_message,
    .close_own_masks = close_posterize_pickers,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(posterize) = describe<posterize_window>(menu_posterize);
