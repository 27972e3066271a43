// Texture: a new image covered with a random, seamlessly repeating texture.  A square tile is
// synthesised from a random-phase spectrum, repeated over the image and coloured through a colour
// line; the result may be equalised.  A reference image can lend width, height and resolution.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/expression.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/control_rows.h"
#include "transformations/generated/random_texture.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/equalize.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct texture_settings
{
    amount_settings amount; // unused: no amount
    // In pixels, whatever units says.
    int32_t width, height;
    double resolution;
    // Index 7 gives 8 << 7 = 1024.
    int32_t tile_index; // the tile's side is 8 << tile_index
    // Only changes how the size fields show and read lengths; width and height stay in pixels.
    int32_t units;      // 0 pixels, 1 in, 2 cm, 3 mm
    // The band limits run from 0 to 1. For amin and amax 1 is a full turn, shown as 360 degrees;
    // power runs from -4 to 4.
    double power, rmin, rmax, amin, amax;
    int32_t seed;
    int32_t do16;
    int32_t equalize;
    colorline_record colorline;
};

texture_settings *texture_settings_of(void *settings)
{
    return static_cast<texture_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

int texture_band_to_slider(double v)
{
    // Maps 0..1 to slider positions 0..10008, so 0.5 becomes 5004; texture_band_from_slider is the
    // inverse.
    return round_to_int(v * 10008);
}
double texture_band_from_slider(int p)
{
    return p / 10008.0;
}
int texture_power_to_slider(double v)
{
    // Maps -4..4 to 0..10008 with zero power in the middle. The default -1 becomes -1251 + 5004 =
    // 3753.
    return round_to_int(v * 10008 * 0.125) + 5004;
}
double texture_power_from_slider(int p)
{
    // The inverse: (3753 - 5004) * 8 / 10008 gives -1 again.
    return (p - 5004) * 8 / 10008.0;
}
// Supplies the defaults, the two rows made by add_key_row and the schema's message handling, while
// parse_texture_keys reads the text keys by hand, so a new key has to be added there as well. In
// the popup label the separators before digits are written \000, because an octal escape takes up
// to three digits and a short one would swallow the start of the size.
constexpr setting_key texture_keys[] = {
    {.name = u"tile_index", .kind = key_kind::choice, .offset = offsetof(texture_settings, tile_index), .max = 10,
     .fallback = 7, .control = key_control::popup, .control_id = 100,
     .label = u"Tile Size:\0008x8\00016x16\00032x32\00064x64\000128x128\000256x256\000512x512\0001024x1024\000"
              u"2048x2048\0004096x4096\0008192x8192\0\u0001"},
    {.name = u"do16", .kind = key_kind::choice, .offset = offsetof(texture_settings, do16), .max = 1},
    {.name = u"rmin", .kind = key_kind::real, .offset = offsetof(texture_settings, rmin), .max = 1},
    {.name = u"rmax", .kind = key_kind::real, .offset = offsetof(texture_settings, rmax), .max = 1, .fallback = 1},
    {.name = u"amin", .kind = key_kind::real, .offset = offsetof(texture_settings, amin), .max = 1},
    {.name = u"amax", .kind = key_kind::real, .offset = offsetof(texture_settings, amax), .max = 1, .fallback = 1},
    {.name = u"power", .kind = key_kind::real, .offset = offsetof(texture_settings, power), .min = -4, .max = 4,
     .fallback = -1},
    {.name = u"equalize", .kind = key_kind::choice, .offset = offsetof(texture_settings, equalize), .max = 1,
     .control = key_control::check, .control_id = 114, .label = u"Equalize"},
};
// Positions in texture_keys, used to pick the row to create; they must follow any change in the
// table's order.
constexpr size_t texture_tile_key = 0, texture_equalize_key = 7;

void set_texture_defaults(void *settings)
{
    texture_settings *s = texture_settings_of(settings);
    // The table covers only the fields that have an entry. Size, resolution, units, seed and
    // colour line have none and are set below.
    set_key_defaults(settings, texture_keys, std::size(texture_keys));
    s->width = s->height = 1024;
    s->resolution = 100;
    s->units = 0;
    s->seed = 1234567;
    init_default_colorline(&s->colorline);
}

// A tile size that is not a power of two in 8..8192 is taken to the nearest one.
int32_t texture_tile_index(int32_t n)
{
    // Index 0, a side of 8, is the starting guess, so zero and negative sizes end there, and sizes
    // above 8192 end at index 10. For 1500 the distances are 476 to 1024 and 548 to 2048, which
    // gives index 7.
    int32_t best = 0;
    for (int32_t i = 1; i <= 10; i++)
        if (std::llabs((int64_t(8) << i) - n) < std::llabs((int64_t(8) << best) - n))
            best = i;
    return best;
}

bool parse_texture_keys(void *settings, int count, const char16_t *const *tokens)
{
    texture_settings *s = texture_settings_of(settings);
    get_int_arg(count, tokens, u"onx", &s->width);
    get_int_arg(count, tokens, u"ony", &s->height);
    get_double_arg(count, tokens, u"dpi", &s->resolution);
    // The line carries the tile's side, not its index. It is converted only when the key was read,
    // so n 256 becomes index 5.
    int32_t n = 8 << s->tile_index;
    if (!get_int_arg(count, tokens, u"n", &n))
        s->tile_index = texture_tile_index(n);
    get_int_arg(count, tokens, u"units", &s->units);
    // Keeps the value within the four entries of the units list.
    s->units = std::clamp(s->units, 0, 3);
    get_double_arg(count, tokens, u"power", &s->power);
    get_double_arg(count, tokens, u"rmin", &s->rmin);
    get_double_arg(count, tokens, u"rmax", &s->rmax);
    get_double_arg(count, tokens, u"amin", &s->amin);
    get_double_arg(count, tokens, u"amax", &s->amax);
    get_int_arg(count, tokens, u"seed", &s->seed);
    get_int_arg(count, tokens, u"do16", &s->do16);
    // Any nonzero number counts as 1, because the value is later shown and written as a plain 0 or
    // 1.
    s->do16 = s->do16 != 0;
    get_int_arg(count, tokens, u"equalize", &s->equalize);
    s->equalize = s->equalize != 0;
    parse_colorline_arg(count, tokens, u"colorline", &s->colorline);
    return false;
}

int write_texture_line(const transformation_window *w, char16_t *out, size_t size)
{
    const texture_settings *s = texture_settings_of(w->run.settings);
    // The colour line's text goes to the heap; when that fails the function returns 0 and leaves
    // the output untouched.
    char16_t *line = new (std::nothrow) char16_t[colorline_text_size];
    if (!line)
        return 0;
    format_colorline(line, colorline_text_size, &s->colorline);
    begin_c_number_format();
    // Writes the side 8 << tile_index under the key n, which parse_texture_keys turns back into
    // the index.
    const int n = format_text_c(out, size,
                                u"texture 0 onx %d ony %d dpi %4zf n %d units %d power %4f rmin %4zf rmax %4zf "
                                u"amin %4f amax %4zf seed %d do16 %d equalize %d colorline %s",
                                s->width, s->height, s->resolution, 8 << s->tile_index, s->units, s->power, s->rmin,
                                s->rmax, s->amin, s->amax, s->seed, s->do16, s->equalize, line);
    end_c_number_format();
    // The text may go only now, since the format call above reads it.
    delete[] line;
    return n;
}

// ---- state -----------------------------------------------------------------------------------

// The phases and the tile, kept between recomputations: new phases only for a new seed or
// size, a new tile only when a band, the power or the depth changed too.
struct texture_state
{
    // n * n floats from malloc, owned by the state and released with free.
    float *phases;
    // The size and seed the phases were made for; a size of 0 marks them as not valid.
    int32_t phases_n, phases_seed;
    // One gray channel, n by n. The colours come in only when the rows are written, so a new
    // colour line needs no new tile.
    pixel_buffer tile;
    // The settings the tile was made from, compared by texture_tile_is_current.
    double tile_rmin, tile_rmax, tile_amin, tile_amax, tile_power;
    int32_t tile_seed;
    // Each entry is a colour from the colour line, looked up with a tile value as the index.
    int (*rgb8)[3];  // 256 entries
    int (*rgb16)[3]; // 65536 entries
};

// Releases what the state points to, not the state itself. The phases come from malloc and the
// tables from new[], so each goes back its own way, and the final reset leaves no stale pointers
// for a later call.
void free_texture_state(transformation_run *run)
{
    texture_state *t = static_cast<texture_state *>(run->state);
    if (!t)
        return;
    std::free(t->phases);
    free_pixel_buffer(&t->tile);
    delete[] t->rgb8;
    delete[] t->rgb16;
    *t = texture_state{};
}

// True when memory runs out.
bool make_texture_phases(texture_state *t, int32_t n, int32_t seed)
{
    // The bands and the power play no part here, so changing them reuses the phases and only the
    // tile is made again.
    if (t->phases && t->phases_n == n && t->phases_seed == seed)
        return false;
    std::free(t->phases);
    // The largest side, 8192, needs 8192 * 8192 * 4 bytes, which is 256 MiB, so running out of
    // memory is a real case.
    t->phases = static_cast<float *>(std::malloc(sizeof(float) * size_t(n) * size_t(n)));
    // Cleared before the test, so that after a failed allocation no size can match.
    t->phases_n = 0;
    if (!t->phases)
        return true;
    fill_random_phases(n, seed, t->phases);
    t->phases_n = n, t->phases_seed = seed;
    // The old tile was made from other phases and may not be used any more.
    free_pixel_buffer(&t->tile);
    return false;
}

bool texture_tile_is_current(const texture_state *t, const texture_settings *s, int32_t n, uint32_t type)
{
    // The doubles are compared exactly on purpose: they are copies of the settings, so any change
    // at all calls for a new tile. The tile is square, so its width is enough, and its pixel type
    // stands for the depth.
    return has_pixels(&t->tile) && t->tile.type == type && t->tile.width == n && t->tile_seed == s->seed &&
           t->tile_rmin == s->rmin && t->tile_rmax == s->rmax && t->tile_amin == s->amin && t->tile_amax == s->amax &&
           t->tile_power == s->power;
}

// To be called once the tile in t really matches s. Size and depth are not noted, since the tile's
// own buffer carries them.
void mark_texture_tile(texture_state *t, const texture_settings *s)
{
    t->tile_seed = s->seed, t->tile_rmin = s->rmin, t->tile_rmax = s->rmax;
    t->tile_amin = s->amin, t->tile_amax = s->amax, t->tile_power = s->power;
}

// The last tile any run made, for the runs after it: a line replayed over many images (a batch)
// makes its tile once.  Tiles up to 1024 square are kept.
struct texture_tile_memo
{
    // Held while the tile and its keys are compared, copied or replaced, so that runs on different
    // threads see both belong together.
    std::mutex lock;
    texture_state keys; // the tile and its keys; no phases or tables
};

texture_tile_memo &tile_memo()
{
    // Built at the first call and kept until the program ends; C++ makes this first construction
    // safe when several threads arrive together.
    static texture_tile_memo memo;
    return memo;
}

bool take_memo_tile(texture_state *t, const texture_settings *s, int32_t n, uint32_t type)
{
    texture_tile_memo &m = tile_memo();
    std::lock_guard<std::mutex> hold(m.lock);
    // The comparison and the copy stand under the same lock, otherwise another run could replace
    // the tile between them. A failed copy also returns false, and the caller then makes the tile
    // itself.
    if (!texture_tile_is_current(&m.keys, s, n, type) || copy_pixel_buffer(&m.keys.tile, &t->tile))
        return false;
    // Only the tile is taken over, so the phases in t may still belong to another seed;
    // make_texture_phases checks its own keys before they are used.
    mark_texture_tile(t, s);
    return true;
}

void keep_memo_tile(const texture_state *t, const texture_settings *s)
{
    // A larger tile leaves the memo as it is, so an earlier small tile stays available. The
    // largest kept tile, 1024 square in 16 bits, holds 2 MiB of pixels.
    if (t->tile.width > 1024)
        return;
    texture_tile_memo &m = tile_memo();
    std::lock_guard<std::mutex> hold(m.lock);
    // After a failed copy the memo's tile is dropped. Without pixels it can never count as
    // current, so the old keys may stay.
    if (copy_pixel_buffer(&t->tile, &m.keys.tile))
        free_pixel_buffer(&m.keys.tile);
    else
        mark_texture_tile(&m.keys, s);
}

// ---- row kernel ------------------------------------------------------------------------------

struct texture_tiling
{
    // Borrowed from the run's state, which has to outlive the strips.
    const pixel_buffer *tile;
    const int (*rgb)[3]; // the table of the tile's depth
};

// The tile row's colours are written once at the row's start; the rest of the row repeats them,
// each copy twice as long as the one before.
template<typename T, int channels>
uint8_t tile_texture_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const texture_tiling *job = static_cast<const texture_tiling *>(data);
    // once is the number of pixels coloured through the table, at most one tile width; an output
    // narrower than the tile takes just the start of the tile's row.
    const int32_t n = job->tile->width, width = output->width, once = std::min(n, width);
    const size_t pixel = sizeof(T) * channels, row = size_t(width) * pixel;
    for (int32_t y = first; y <= last; y++)
    {
        // Row y takes tile row y % n, counted from the whole image's first row, so strips meet
        // without a seam wherever they are cut.
        const T *tile_row = reinterpret_cast<const T *>(job->tile->rows[y % n]);
        T *p = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < once; x++, p += channels)
        {
            // The tile's value is the index, so an 8-bit tile needs the 256-entry table and a
            // 16-bit tile the 65536-entry one. In colour output the three values are stored in
            // reverse order, blue first.
            const int *rgb = job->rgb[tile_row[x]];
            if constexpr (channels == 1)
                // The gray output takes the 8-bit table's blue, the 16-bit table's red.
                p[0] = T(sizeof(T) == 1 ? rgb[2] : rgb[0]);
            else
                p[0] = T(rgb[2]), p[1] = T(rgb[1]), p[2] = T(rgb[0]);
        }
        // Taken again from the buffer, because p has moved on past the coloured part.
        uint8_t *bytes = output->rows[y];
        // done grows by doubling from a whole tile row, so each copy starts in step with the
        // pattern and never overlaps its source. With width 1000, n 256 and 3 bytes per pixel, 768
        // bytes are ready; copies of 768 and 1464 bytes fill the 3000.
        for (size_t done = size_t(once) * pixel; done < row; done *= 2)
            std::memcpy(bytes + done, bytes, std::min(done, row - done));
        // A nonzero answer ends the strip early and is handed on as its result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

// The reference image, when it has pixels, lends width, height and resolution.
void take_texture_reference(image *img, texture_settings *s)
{
    // Works without an image record too: the reference is then null and the settings stay.
    const pixel_buffer *reference = img && img->input_count > 0 ? get_input_pixel_buffer(img, 0) : nullptr;
    if (!has_pixels(reference))
        return;
    // Written into the settings themselves, so the borrowed size also shows in the fields and in
    // the written line, and stays after the reference has gone.
    s->width = reference->width, s->height = reference->height;
    s->resolution = reference->resolution;
}

uint8_t process_texture(transformation_run *run)
{
    texture_settings *s = texture_settings_of(run->settings);
    texture_state *t = static_cast<texture_state *>(run->state);
    // Comes first because the output below is allocated from width, height and resolution.
    take_texture_reference(run->img, s);
    // The clamp keeps the side within 8..8192 even when the stored index is out of range.
    const int32_t n = 8 << std::clamp(s->tile_index, 0, 10);
    // The tables are allocated once and kept in the state for later runs; the large one is made
    // only when 16-bit output is first asked for.
    if (!t->rgb8)
        t->rgb8 = new (std::nothrow) int[256][3];
    if (!t->rgb16 && s->do16)
        t->rgb16 = new (std::nothrow) int[65536][3];
    // A table that was allocated before the failure stays in the state and is released by
    // free_texture_state.
    if (!t->rgb8 || (s->do16 && !t->rgb16))
        return 1;
    // Only the table of the output's depth is used.
    if (s->do16)
        sample_colorline_rgb32(&s->colorline, t->rgb16, 65536);
    else
        sample_colorline_rgb8(&s->colorline, t->rgb8, 256);
    // The tile is gray even for colour output; its depth follows the output's, so that it fits the
    // table.
    const uint32_t tile_type = s->do16 ? pixel_type_gray16 : pixel_type_gray8;
    // The cheapest source is tried first: the state's own tile, then the shared memo, and only
    // then a new synthesis.
    if (!texture_tile_is_current(t, s, n, tile_type) && !take_memo_tile(t, s, n, tile_type))
    {
        // The phases have to be ready before the synthesis reads them, and the || skips the
        // synthesis when they could not be made.
        if (make_texture_phases(t, n, s->seed) || synthesize_random_texture(&t->tile, n, s->rmin, s->rmax, s->amin,
                                                                            s->amax, s->power, t->phases, s->do16 != 0))
        {
            // A half-made tile must not pass for a current one in the next run.
            free_pixel_buffer(&t->tile);
            if (run->img)
                copy_text_limited(run->img->error_text, u"Error generating random texture tile", image_text_size - 1);
            return 1;
        }
        // Noted only after success, so that the keys describe a complete tile.
        mark_texture_tile(t, s);
        keep_memo_tile(t, s);
    }
    // Decides between three channels and one for both the output type and the row function below.
    const bool rgb = get_colorline_image_type(&s->colorline) == 3;
    const uint32_t type = rgb ? (s->do16 ? pixel_type_rgb48 : pixel_type_rgb24)
                              : (s->do16 ? pixel_type_gray16 : pixel_type_gray8);
    // Equalizing needs a finished image as its input, so the texture then goes to a temporary
    // buffer and equalize_image fills the output; otherwise the rows are written straight into the
    // output.
    pixel_buffer temporary{};
    pixel_buffer *target = s->equalize ? &temporary : run->output;
    const profile_view profile = get_working_profile(rgb);
    // Every pixel is written: recycled pages need no clearing.
    if (alloc_pixel_buffer_with_profile_for_overwrite(target, type, s->width, s->height, s->resolution,
                                                      profile.bytes, profile.bytes ? profile.size : 0, nullptr))
    {
        // Nothing else has been allocated for this run by now; the tile and the tables stay in the
        // state.
        free_pixel_buffer(target);
        return 1;
    }
    texture_tiling job{&t->tile, s->do16 ? t->rgb16 : t->rgb8};
    // The sample type must match the tile and the table, and the channel count the allocated
    // output; both pairs hang on the same do16 and rgb as above.
    strip_callback rows = s->do16 ? (rgb ? tile_texture_rows<uint16_t, 3> : tile_texture_rows<uint16_t, 1>)
                                  : (rgb ? tile_texture_rows<uint8_t, 3> : tile_texture_rows<uint8_t, 1>);
    // The input is null because tile_texture_rows reads only the tile and the table. The job is a
    // local, read by the strips while this call runs.
    bool failed = run_strips(rows, u"Texture", nullptr, target, &job, 1) != 0;
    // Equalizing is skipped after a failed run, whose rows may be incomplete.
    if (s->equalize && !failed)
        failed = equalize_image(&temporary, run->output, true);
    // Without equalizing the temporary buffer is still empty here, so both paths can share this
    // call.
    free_pixel_buffer(&temporary);
    return failed ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps texture_steps = {
    .command = u"texture",
    .title = u"Texture",
    .settings_size = sizeof(texture_settings),
    .state_size = sizeof(texture_state),
    .set_defaults = set_texture_defaults,
    .parse_keys = parse_texture_keys,
    .process = process_texture,
    .free_state = free_texture_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int texture_colorline_id = 101;
constexpr int texture_width_id = 102;
constexpr int texture_height_id = 103;
constexpr int texture_resolution_id = 104;
constexpr int texture_units_id = 105;
constexpr int texture_run_id = 112;
constexpr int texture_depth_id = 113;
// Each slider's label takes the number just below the slider's, here 106, so the numbers 106, 108
// and 110 are in use as well.
constexpr int texture_frequency_id = 107;
constexpr int texture_angle_id = 109;
constexpr int texture_power_id = 111;
constexpr int texture_reference_id = 115;

struct texture_window
{
    // These are child windows; the struct keeps their handles and the window frees only the struct
    // itself.
    HWND units_list, reference, colorline, depth_bar;
    HWND band_labels[3], band_sliders[3]; // frequency, angle, power
    typed_field_group typed; // width, height, resolution
};

texture_window *texture_window_of(transformation_window *w)
{
    // Null until create_texture_controls has run and again after WM_DESTROY, so handlers that can
    // run outside that time test the result.
    return static_cast<texture_window *>(w->own);
}

// The units lists offers pixels, in, cm, mm; the length fields count pixels, in, mm, cm.
int32_t texture_length_units(int32_t units)
{
    // Pixels and inches pass through unchanged, so only cm and mm trade places between the two
    // orders.
    return units == 2 ? units_cm : units == 3 ? units_mm : units;
}

void show_texture_size_fields(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    const texture_settings *s = texture_settings_of(w->run.settings);
    char16_t text[64];
    const int32_t units = texture_length_units(s->units);
    // A resolution of zero or less would spoil the division below, so 1 stands in for it in the
    // display only.
    const double d = s->resolution > 0 ? s->resolution : 1;
    // Shows the height for k = 1 and the width for k = 0. At 100 dpi, 1024 pixels come out as
    // 10.24 in, about 26.01 cm or about 260.1 mm.
    for (int k = 0; k < 2; k++)
    {
        const int32_t v = k ? s->height : s->width;
        if (units == units_pixels)
            format_text_c(text, 64, u"%d", v);
        else
            format_text_c(text, 64, u"%2f", units == units_inches ? v / d : units == units_cm ? v * 2.54 / d
                                                                                                 : v * 25.4 / d);
        set_typed_text(&tw->typed, k, text);
    }
    format_text_c(text, 64, u"%2f", s->resolution);
    set_typed_text(&tw->typed, 2, text);
}

// The band texts and sliders: frequency and angle with two thumbs, power with one.
void show_texture_band_texts(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    const texture_settings *s = texture_settings_of(w->run.settings);
    char16_t text[96];
    format_text(text, u"Frequency: %3f..%3f", s->rmin, s->rmax);
    SetWindowTextW(tw->band_labels[0], text);
    // The angles are stored as fractions of a turn, so 0.25 shows as 90.
    format_text(text, u"Angle: %3f..%3f", s->amin * 360, s->amax * 360);
    SetWindowTextW(tw->band_labels[1], text);
    format_text(text, u"Power: %3f", s->power);
    SetWindowTextW(tw->band_labels[2], text);
}

void show_texture_bands(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    const texture_settings *s = texture_settings_of(w->run.settings);
    set_slider_values(tw->band_sliders[0], texture_band_to_slider(s->rmin), texture_band_to_slider(s->rmax));
    set_slider_values(tw->band_sliders[1], texture_band_to_slider(s->amin), texture_band_to_slider(s->amax));
    // The power slider has one thumb, and -1 is passed in place of a second position.
    set_slider_values(tw->band_sliders[2], texture_power_to_slider(s->power), -1);
    show_texture_band_texts(w);
}

void refresh_texture_controls(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    // Nothing to refresh before the controls exist.
    if (!tw)
        return;
    texture_settings *s = texture_settings_of(w->run.settings);
    // Has to come before the fields are filled, so that they show the reference's size and
    // resolution and not the old ones.
    take_texture_reference(w->run.img, s);
    show_schema_controls<texture_keys>(w);
    set_popup_list_selection(tw->units_list, s->units);
    show_texture_size_fields(w);
    select_image_bar_button(tw->depth_bar, s->do16 ? 1 : 0);
    show_texture_bands(w);
    set_colorline_in_control(tw->colorline, &s->colorline);
    // The selector shows the first input when there is one, else nothing.
    image *reference = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(tw->reference, -1, 0, 0, reference);
}

int texture_right_of(HWND h)
{
    RECT r{};
    // A missing window counts as 0, which leaves the running maximum in create_texture_controls
    // alone.
    if (!h || !GetWindowRect(h, &r))
        return 0;
    // GetWindowRect answers in screen coordinates, while the controls are placed in their parent's
    // client coordinates.
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

int create_texture_controls(transformation_window *w, int x, int y, int *width)
{
    // The struct is made once and reused on a later call. calloc leaves the handles null until
    // they are filled in.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(texture_window));
        if (!w->own)
            return 0;
    }
    texture_window *tw = texture_window_of(w);
    texture_settings *s = texture_settings_of(w->run.settings);
    // The window starts in pixels each time its controls are made, whatever units an earlier line
    // had set.
    s->units = 0;
    const int sp = w->font.spacing, row_h = w->font.control_height, bs = w->font.button_size;
    // Leaves room for six digits and a little space on both sides.
    const int field_w = get_text_width(u"999999", w->window, &w->font) + 2 * sp;
    int yy = y, right = 0;
    // Run and the bit depth stand right of the button row.
    const int bar_x = get_button_row_end(w);
    const char16_t *run_names[] = {u"Run.bmp"};
    const char16_t *run_tips[] = {u"Generate a new random texture"};
    HWND run = create_image_bar(bar_x, sp, image_bar_plain, bs, 1, 1, run_names, run_tips, w->window, texture_run_id);
    const char16_t *depth_names[] = {u"8.bmp", u"16.bmp"};
    const char16_t *depth_tips[] = {u"Output 8-bit image", u"Output 16-bit image"};
    tw->depth_bar = create_image_bar(get_control_right(w->window, run) + sp, sp, image_bar_radio, bs, 2, 1,
                                     depth_names, depth_tips, w->window, texture_depth_id);
    // right is the widest extent so far, measured from x; it becomes the width reported to the
    // caller.
    right = std::max(right, get_control_right(w->window, tw->depth_bar) - x);
    tw->reference = create_image_select(x, yy, w->window, w->run.img, u"Reference Image:", u"", -1, 0, 0,
                                        texture_reference_id, -1, 0x3e, -1, -1, w->run.img, 0, nullptr);
    right = std::max(right, texture_right_of(tw->reference) - x);
    yy += row_h;
    HWND width_field = add_typed_field(w, &tw->typed, 0, x, yy, u"Width:", 0, field_w, texture_width_id);
    // Placed from the width field's real right edge, so it follows the length of the label.
    tw->units_list = create_popup_list(texture_right_of(width_field) + sp, yy, w->window, s->units,
                                       u"\0pixels\0in\0cm\0mm\0\u0001", texture_units_id);
    right = std::max(right, texture_right_of(tw->units_list) - x);
    yy += row_h;
    add_typed_field(w, &tw->typed, 1, x, yy, u"Height:", 0, field_w, texture_height_id);
    yy += row_h;
    HWND resolution =
        add_typed_field(w, &tw->typed, 2, x, yy, u"Resolution (dpi):", 0, field_w, texture_resolution_id);
    right = std::max(right, texture_right_of(resolution) - x);
    yy += row_h;
    // add_key_row moves yy down and widens right where needed, which is why both are passed by
    // address.
    add_key_row(w, x, &yy, &right, texture_keys[texture_tile_key]);
    // Set before the colour line is made, since that takes right as its width and should not be
    // narrower than 300.
    right = std::max(right, 300);
    tw->colorline = create_colorline_control(x, yy, right, w->window, texture_colorline_id, 1);
    RECT r{};
    // The height of the colour line is read back from the window, so the next row starts below
    // whatever height it took.
    GetWindowRect(tw->colorline, &r);
    yy += int(r.bottom - r.top) + sp;
    // The label rows are given the longest text they should hold, so that the labels need not grow
    // while the values change.
    const char16_t *const widest[3][2] = {{u"Frequency: 0.000..1.000", nullptr},
                                          {u"Angle: 360.000..360.000", nullptr},
                                          {u"Power: -4.000", nullptr}};
    const int slider_ids[3] = {texture_frequency_id, texture_angle_id, texture_power_id};
    for (int k = 0; k < 3; k++)
    {
        tw->band_labels[k] = add_label_row(w, x, &yy, &right, widest[k][0], widest[k], slider_ids[k] - 1);
        tw->band_sliders[k] = add_slider_row(w, x, &yy, &right, 0, slider_ids[k]);
    }
    add_key_row(w, x, &yy, &right, texture_keys[texture_equalize_key]);
    *width = right;
    // Comes after the last row, because it fills every control that was made above.
    refresh_texture_controls(w);
    return yy - y;
}

// Slider positions into the bands while a slider moves; true when the message was a band's.
bool take_texture_band(transformation_window *w, WPARAM id, LPARAM lparam)
{
    texture_settings *s = texture_settings_of(w->run.settings);
    // The message packs both thumb positions into one value, 16 bits each. The largest position,
    // 10008, fits well into a signed 16-bit number, and the cast keeps a negative one negative.
    const int first = int16_t(lparam & 0xFFFF), second = int16_t((lparam >> 16) & 0xFFFF);
    if (id == texture_frequency_id)
        s->rmin = texture_band_from_slider(first), s->rmax = texture_band_from_slider(second);
    else if (id == texture_angle_id)
        s->amin = texture_band_from_slider(first), s->amax = texture_band_from_slider(second);
    else if (id == texture_power_id)
        s->power = texture_power_from_slider(first);
    else
        return false;
    // Only the texts are updated, not the thumbs, since the positions came from the sliders
    // themselves.
    show_texture_band_texts(w);
    return true;
}

// Width, height and resolution as typed; a refused value keeps the setting.  True when something
// changed.
bool apply_texture_size_fields(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    texture_settings *s = texture_settings_of(w->run.settings);
    const int32_t units = texture_length_units(s->units);
    char16_t text[41];
    // Works on copies, so that the settings can be compared with the new values before they are
    // overwritten.
    int32_t width = s->width, height = s->height;
    GetWindowTextW(tw->typed.fields[0], text, 41);
    // Both lengths are converted with the resolution in force so far; a resolution typed at the
    // same time is stored only afterwards and does not change how they are read.
    read_typed_length(text, units, s->resolution, false, &width);
    GetWindowTextW(tw->typed.fields[1], text, 41);
    read_typed_length(text, units, s->resolution, true, &height);
    double dpi = s->resolution;
    GetWindowTextW(tw->typed.fields[2], text, 41);
    double v = 0;
    // Accepted only when the expression could be evaluated and gives a positive, finite number;
    // otherwise the old resolution stays.
    if (!eval_expression(text, &v) && v > 0 && std::isfinite(v))
        dpi = v;
    const bool changed = width != s->width || height != s->height || dpi != s->resolution;
    s->width = width, s->height = height, s->resolution = dpi;
    // Writes the settings back into the fields, so a refused text gives way to the value that is
    // really in use.
    show_texture_size_fields(w);
    return changed;
}

bool texture_before_confirm(transformation_window *w)
{
    texture_window *tw = texture_window_of(w);
    // Without a pending entry there is nothing to apply, and the settings are already what the
    // fields show.
    if (!tw || !take_pending_typed(w, &tw->typed))
        return false;
    // A value typed just before confirming has not been through the timer yet, so the output has
    // to be marked as out of date when it changed something.
    if (apply_texture_size_fields(w))
        w->run.img->output_pending = 1;
    return false;
}

bool texture_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    texture_window *tw = texture_window_of(w);
    texture_settings *s = texture_settings_of(w->run.settings);
    // Controls can send messages while they are still being made, before there is anything to
    // update.
    if (!tw)
        return false;
    switch (message)
    {
    case popup_list_changed_message:
        if (wparam == texture_units_id)
        {
            // A change of units only rewrites the fields, the image stays the same, so this
            // returns false. Branches that change the picture return true.
            s->units = std::clamp(int32_t(lparam), 0, 3);
            show_texture_size_fields(w);
            return false;
        }
        // Other popups, such as the tile size, go on to the schema handler at the end.
        break;
    case colorline_changed_message:
        if (wparam != texture_colorline_id)
            return false;
        get_colorline_from_control(tw->colorline, &s->colorline);
        return true;
    case image_select_changed_message:
    {
        // Any other selector, or a choice that take_generator_reference does not accept, leaves
        // the texture alone.
        if (wparam != texture_reference_id || !take_generator_reference(w, tw->reference))
            return false;
        refresh_texture_controls(w);
        return true;
    }
    // When the reference goes or is replaced, the controls are filled again and a new size may
    // come with it.
    case input_removed_message:
    case input_replaced_message: refresh_texture_controls(w); return true;
    case slider_moved_message: take_texture_band(w, wparam, lparam); return false;
    // The tile is made again once the drag ends.
    case slider_released_message: return take_texture_band(w, wparam, lparam);
    case image_bar_click_message:
        // Run: a new seed, new phases and a new texture.
        if (wparam == texture_run_id)
        {
            // The seed is a key of both the phases and the tile, so the next run makes both again.
            s->seed = next_random_seed(s->seed);
            return true;
        }
        if (wparam == texture_depth_id)
        {
            // The second button, index 1, is the 16-bit one; anything else gives 8 bits.
            s->do16 = get_image_bar_first_down(tw->depth_bar) == 1 ? 1 : 0;
            return true;
        }
        return false;
    default: break;
    }
    // Takes the controls that texture_keys describes, the tile size popup and the Equalize box.
    return take_schema_message<texture_keys>(w, message, wparam, lparam);
}

bool texture_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    texture_window *tw = texture_window_of(w);
    if (!tw)
        return false;
    *result = 0;
    switch (take_typed_message(w, &tw->typed, message, wparam, lparam))
    {
    case typed_event::own: return true;
    // Typing a size lets go of the reference; otherwise take_texture_reference would overwrite the
    // typed values at the next refresh or run.
    case typed_event::edited: forget_generator_reference(w, tw->reference); return true;
    case typed_event::timer:
        // The preview is made again only when the typed values really changed a setting.
        if (apply_texture_size_fields(w))
            preview_transformation(w);
        return true;
    case typed_event::none: break;
    }
    if (message != WM_DESTROY)
        return false;
    // The order matters: the pickers are closed while the struct still holds the colour line's
    // handle, then the struct is freed, and the cleared pointer makes later messages stop at the
    // null test.
    close_colorline_pickers(tw->colorline);
    std::free(tw);
    w->own = nullptr;
    return false;
}

void close_texture_pickers(transformation_window *w)
{
    // Can be called when no controls exist; the null test then leaves nothing to do.
    if (texture_window *tw = texture_window_of(w))
        close_colorline_pickers(tw->colorline);
}

// The rows that follow the window's width.
constexpr int32_t texture_wide_controls[] = {
    texture_colorline_id, texture_frequency_id - 1, texture_frequency_id, texture_angle_id - 1,
    texture_angle_id,     texture_power_id - 1,     texture_power_id,     0};

// Ties the window functions to texture_steps. The reference image is the one extra input, and the
// descriptor below reaches the processing and the window through this single table.
const transformation_window_steps texture_window_steps = {
    .steps = &texture_steps,
    .class_name = u"texture",
    .help_topic = 1470,
    .same_size = 0,
    .extra_input_count = 1,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_texture_controls,
    .wide_controls = texture_wide_controls,
    .refresh_controls = refresh_texture_controls,
    .control_message = texture_control_message,
    .close_own_masks = close_texture_pickers,
    .window_message = texture_window_message,
    .before_confirm = texture_before_confirm,
    .write_line = write_texture_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(texture) = describe<texture_window_steps>(menu_texture);
