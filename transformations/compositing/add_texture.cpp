// Add Texture: a grain laid over the image, uniform or Gaussian-like noise or the gray levels of
// a texture image repeated across it, combined with every sample by Filter, Subtractive Filter,
// Blend or Lighten/Darken Midtones; on colour images per channel or on the pixel's level.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/point_samplers.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct add_texture_settings
{
    amount_settings amount;
    int32_t colorspace; // RGB inputs: 0 each channel, 1 HSV V, 2 HSL L (both the largest sample)
    int32_t method;     // 0 uniform, 1 Gaussian, 2 texture image
    int32_t operation;  // 0 Filter, 1 Subtractive Filter, 2 Blend, 3 Lighten/Darken Midtones
    // Texture pixels are stepped by 1 / scale per image pixel, so 2 doubles the size of the
    // texture. Used by method 2 alone, which needs a value above 0.
    double scale;
    // Factor in operations 0 and 1. A larger value brightens the result of Filter but darkens that
    // of Subtractive Filter, where it multiplies the inverted product.
    double exposure;
    // How far the grain may move the midtone curve from the identity in operation 3: 0 leaves
    // samples unchanged, 1 uses the full range of the grain.
    double strength;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int add_texture_channels_list_id = 102;
constexpr int add_texture_operation_list_id = 101;
constexpr int add_texture_method_list_id = 103;
constexpr int add_texture_select_id = 104;
constexpr int add_texture_scale_slider_id = 106;
constexpr int add_texture_exposure_slider_id = 108;
constexpr int add_texture_strength_slider_id = 110;

const add_texture_settings *add_texture_settings_of(const transformation_window *w)
{
    return static_cast<const add_texture_settings *>(w->run.settings);
}

bool add_texture_shows_exposure(const transformation_window *w)
{
    return add_texture_settings_of(w)->operation <= 1;
}
bool add_texture_shows_strength(const transformation_window *w)
{
    return add_texture_settings_of(w)->operation == 3;
}
bool add_texture_shows_texture(const transformation_window *w)
{
    return add_texture_settings_of(w)->method == 2;
}
// On gray inputs the kernel takes the per-channel path whatever colorspace holds, so the choice is
// offered for RGB alone. Without a working input it stays hidden.
bool add_texture_shows_channels(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// Logarithmic, 2502 steps per doubling: exposure 1 is position 0, 4 is 5004 and 16 is 10008. Zero
// and negative values have no logarithm and go to position 0.
int add_texture_exposure_to_slider(double e)
{
    return e > 0 ? round_to_int(std::log2(e) * 2502) : 0;
}
double add_texture_exposure_from_slider(int v)
{
    return std::pow(2.0, 4.0 * v / 10008);
}
int add_texture_strength_to_slider(double s)
{
    return round_to_int(s * 10008);
}
double add_texture_strength_from_slider(int v)
{
    return v / 10008.0;
}
// For the label alone: the setting and its key stay a fraction, so 0.25 is shown as 25%.
double add_texture_percent(double v)
{
    return v * 100;
}
// Two decades over 10008 steps: scale 0.1 is position 0, 1 is 5004 and 10 is 10008. The test keeps
// zero and negative values away from the logarithm.
int add_texture_scale_to_slider(double s)
{
    return s > 0 ? round_to_int((std::log10(s) + 1) * 5004) : 0;
}
double add_texture_scale_from_slider(int v)
{
    return std::pow(10.0, 2.0 * v / 10008 - 1);
}

// The real keys accept far more than their sliders reach, zero and negative values included. The
// processing code therefore has to cope with such values itself.
constexpr double add_texture_real_limit = std::numeric_limits<double>::max();

// Each entry ties a key to its field by offset. A choice's max, the order of its label entries and
// the numbers tested in the kernel must stay in step. Exposure and strength can share row 2
// because no operation shows both; Blend shows neither.
constexpr setting_key add_texture_keys[] = {
    {.name = u"method",
     .kind = key_kind::choice,
     .offset = offsetof(add_texture_settings, method),
     .max = 2,
     .control = key_control::popup,
     .control_id = add_texture_method_list_id,
     .label = u"Method:\0Uniform Random\0Gaussian Random\0Texture File\0\u0001",
     .row = 3},
    {.name = u"operation",
     .kind = key_kind::choice,
     .offset = offsetof(add_texture_settings, operation),
     .max = 3,
     .fallback = 3,
     .control = key_control::popup,
     .control_id = add_texture_operation_list_id,
     .label = u"Operation:\0Filter\0Subtractive Filter\0Blend\0Lighten/Darken Midtones\0\u0001",
     .row = 1},
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(add_texture_settings, colorspace),
     .max = 2,
     .control = key_control::popup,
     .control_id = add_texture_channels_list_id,
     .label = u"Channel(s):\0RGB\0HSV V\0HSL L\0\u0001",
     .shown = add_texture_shows_channels,
     .row = 4},
    {.name = u"scale",
     .kind = key_kind::real,
     .offset = offsetof(add_texture_settings, scale),
     .min = -add_texture_real_limit,
     .max = add_texture_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = add_texture_scale_slider_id,
     .label = u"Scale: %2f%%",
     .widest = u"Scale: 1000.00%",
     .format = u"%4f",
     .to_slider = add_texture_scale_to_slider,
     .from_slider = add_texture_scale_from_slider,
     .shown = add_texture_shows_texture,
     .label_value = add_texture_percent,
     .row = 5},
    {.name = u"exposure",
     .kind = key_kind::real,
     .offset = offsetof(add_texture_settings, exposure),
     .min = -add_texture_real_limit,
     .max = add_texture_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = add_texture_exposure_slider_id,
     .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00",
     .format = u"%4f",
     .to_slider = add_texture_exposure_to_slider,
     .from_slider = add_texture_exposure_from_slider,
     .shown = add_texture_shows_exposure,
     .row = 2},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(add_texture_settings, strength),
     .min = -add_texture_real_limit,
     .max = add_texture_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = add_texture_strength_slider_id,
     .label = u"Strength: %2f%%",
     .widest = u"Strength: 100.00%",
     .format = u"%4f",
     .to_slider = add_texture_strength_to_slider,
     .from_slider = add_texture_strength_from_slider,
     .shown = add_texture_shows_strength,
     .label_value = add_texture_percent,
     .row = 2},
};

void set_add_texture_defaults(void *settings)
{
    auto *s = static_cast<add_texture_settings *>(settings);
    set_key_defaults(s, add_texture_keys, std::size(add_texture_keys));
    // Settings may have no owning image, or one without inputs, so both are tested before input 0
    // gets its caption.
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Texture");
}

// ---- row kernel ------------------------------------------------------------------------------

// Each row draws from its own generator, seeded from the computation's seed and the row, so
// the grain does not depend on how the rows are split over threads.
struct add_texture_generator
{
    uint64_t state;

    add_texture_generator(int32_t seed, int32_t row)
    {
        // Seed and row fill separate halves of the word, so no two pairs start from the same
        // value. The casts to uint32_t stop a negative seed or row from spreading its sign bits
        // over the other half. The mixing then separates neighbouring rows, whose inputs differ by
        // just 1.
        uint64_t z = (uint64_t(uint32_t(seed)) << 32 | uint32_t(row)) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Brings the state into 1..2147483646. Zero must be excluded, since multiplying it would
        // yield zero for the rest of the row.
        state = z % 2147483646u + 1;
    }

    // The program's generator law, Lehmer with multiplier 41358 modulo 2^31 - 1, the remainder
    // by folding the high bits onto the low ones (2^31 is 1 modulo 2^31 - 1).
    uint32_t next()
    {
        const uint64_t x = state * 41358u;
        // x stays below 2^47, so the folded sum exceeds the modulus by less than 41358 and one
        // subtraction is enough. State 100000 gives x = 4135800000, which folds to 1988316352 + 1
        // = 1988316353.
        uint64_t r = (x & 0x7FFFFFFFu) + (x >> 31);
        if (r >= 2147483647u)
            r -= 2147483647u;
        state = r;
        return uint32_t(state);
    }
};

struct add_texture_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const add_texture_settings *s;
    const pixel_buffer *texture; // gray 8 or 16, or null
    int32_t seed;
    // Borrowed from a vector in process_add_texture, which has to outlive the row processing.
    const uint8_t *table8 = nullptr; // 8 bits: the result by grain x 256 + sample, or null

    // Returns a grain value in the sample range of T, 0..255 or 0..65535. Noise advances the
    // generator and ignores x and y; a texture depends on the position alone and leaves the
    // generator untouched.
    template<typename T>
    int grain(add_texture_generator &g, int32_t x, int32_t y) const
    {
        constexpr uint32_t mask = sizeof(T) == 1 ? 0xFF : 0xFFFF;
        if (s->method == 0)
            return int(g.next() & mask);
        // The mean of six uniform draws gathers around the middle of the range, which approximates
        // a bell curve without leaving 0..mask. The division rounds down.
        if (s->method == 1)
        {
            uint32_t sum = 0;
            for (int i = 0; i < 6; i++)
                sum += g.next() & mask;
            return int(sum / 6);
        }
        // A texture one pixel wide or high repeats that pixel.
        const double px = texture->width > 1 ? std::fmod(x / s->scale, double(texture->width - 1)) : 0.0;
        // The repeat period is one less than the size, so the position stays below the last row or
        // column and a next neighbour exists. With a width of 101 and scale 2, x = 250 gives 125,
        // which wraps to 25. A scale of 0 would divide by zero; process_add_texture drops the
        // texture in that case.
        const double py = texture->height > 1 ? std::fmod(y / s->scale, double(texture->height - 1)) : 0.0;
        if (texture->type == pixel_type_gray8)
        {
            const int v = sample_gray8(texture, px, py, 0);
            // The texture's depth need not match the image's, so its value is converted to the
            // range of T before it is combined.
            return sizeof(T) == 1 ? v : widen_8_to_16(uint32_t(v));
        }
        const int v = sample_gray16(texture, px, py, 0);
        return sizeof(T) == 1 ? narrow_16_to_8(uint32_t(v)) : v;
    }

    // Merges one sample or level with one grain value, both in 0..M, and returns a result in the
    // same range. It has no side effects, which is what allows the 8-bit results to be tabulated.
    template<typename T>
    int combine(int a, int grain_value) const
    {
        if constexpr (sizeof(T) == 1)
            if (table8)
                return table8[grain_value << 8 | a];
        constexpr int M = sizeof(T) == 1 ? 255 : 65535;
        const double t = double(grain_value) / M, v = double(a) / M;
        double r;
        switch (s->operation)
        {
        // With exposure 1, sample 200 and grain 128 at 8 bits, Filter gives 100, Subtractive
        // Filter 228 and Blend 164.
        case 0: r = t * v * s->exposure * M; break;
        case 1: r = (1 - (1 - t) * (1 - v) * s->exposure) * M; break;
        case 2: r = (t + v) * M * 0.5; break;
        default:
        {
            // c is the grain's distance from mid-gray scaled by strength: at strength 0.5 it
            // covers 0.25..0.75. Below 0.5 the sample is darkened, above it lightened.
            const double c = (t - 0.5) * s->strength + 0.5;
            // Strengths above 1 can push c past either end. Returning here and at 1 also keeps the
            // divisions below from meeting a zero or negative divisor.
            if (c <= 0)
                return 0;
            if (c == 0.5)
                return a;
            if (c >= 1)
                return M;
            if (c < 0.5)
            {
                // The arc below the diagonal, the same curve as fill_power_arc with below set;
                // black and white stay fixed. c = 0.125 gives p = 2, which takes a sample of 0.5
                // to 0.134.
                const double p = std::sqrt(0.5 / c);
                r = (1 - std::pow(1 - std::pow(v, p), 1 / p)) * M;
            }
            else
            {
                // The mirrored case: c = 0.875 also gives p = 2 and lifts a sample of 0.5 to
                // 0.866.
                const double p = std::sqrt(0.5 / (1 - c));
                r = std::pow(1 - std::pow(1 - v, p), 1 / p) * M;
            }
            break;
        }
        }
        // The negated test sends a NaN to 0 as well, and the comparison with M catches huge or
        // infinite values before they are converted to an integer.
        if (!(r > 0))
            return 0;
        return r >= M ? M : round_to_int(r);
    }

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        add_texture_generator g(seed, y);
        const bool textured = s->method == 2;
        // Method 2 without a usable texture leaves the image as it is. The samples still have to
        // be copied, because the kernel is declared to write every one.
        if (textured && !texture)
        {
            for (int32_t i = 0; i < width * channels; i++)
                out[i] = in[i];
            return;
        }
        if (channels == 1 || s->colorspace == 0)
        {
            for (int32_t x = 0; x < width; x++)
            {
                // A texture is sampled once per pixel and shared by the channels, so it adds no
                // colour of its own. Noise is drawn anew for each channel, which gives coloured
                // grain on RGB images.
                const int shared = textured ? grain<T>(g, x, y) : 0;
                for (int c = 0; c < channels; c++)
                    out[channels * x + c] =
                        T(combine<T>(in[channels * x + c], textured ? shared : grain<T>(g, x, y)));
            }
            return;
        }
        // Reached with three channels only. Level mode uses one grain value per pixel: the largest
        // sample is combined with it, and the pixel is rescaled from the old level to the new one.
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            // Samples are stored blue first, and the write below keeps that order.
            int b = in[0], gr = in[1], r = in[2];
            const int level = r > gr ? (r > b ? r : b) : (gr > b ? gr : b);
            rescale_rgb_level(&r, &gr, &b, level, combine<T>(level, grain<T>(g, x, y)));
            out[0] = T(b), out[1] = T(gr), out[2] = T(r);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_add_texture(transformation_run *run)
{
    const auto *s = static_cast<const add_texture_settings *>(run->settings);
    const pixel_buffer *texture = nullptr;
    if (s->method == 2 && run->img && run->img->input_count > 0)
    {
        texture = get_input_pixel_buffer(run->img, 0);
        // A texture without pixels, of a type other than gray 8 or 16, or with a scale that is not
        // above 0 (NaN included) becomes null, and the rows then copy their input.
        if (texture && (!has_pixels(texture) ||
                        (texture->type != pixel_type_gray8 && texture->type != pixel_type_gray16) ||
                        !(s->scale > 0)))
            texture = nullptr;
    }
    int32_t seed = 0;
    // A texture needs no random numbers, so the generator is left alone and the seed stays 0. For
    // noise the reseeding has to come before the draw.
    if (s->method != 2)
    {
        reseed_random_for_run();
        seed = get_random_int();
    }
    add_texture_kernel kernel{s, texture, seed};
    // At 8 bits every result is one of 256 x 256: computed once, looked up per sample.
    std::vector<uint8_t> table;
    const pixel_buffer *in = run->working_input;
    if (in && (in->type == pixel_type_gray8 || in->type == pixel_type_rgb24))
    {
        // The entries are computed while table8 is still null, so combine does the arithmetic;
        // setting the pointer earlier would make it read the unfinished table. The index g << 8 |
        // a must match the lookup in combine.
        table.resize(256 * 256);
        for (int g = 0; g < 256; g++)
            for (int a = 0; a < 256; a++)
                table[size_t(g << 8 | a)] = uint8_t(kernel.combine<uint8_t>(a, g));
        kernel.table8 = table.data();
    }
    return process_rows(run, kernel, {.writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps add_texture_steps = {
    .command = u"add_texture",
    .title = u"Add Texture",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(add_texture_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_add_texture_defaults,
    .parse_keys = parse_schema_keys<add_texture_keys>,
    .process = process_add_texture,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int add_texture_types = (1 << pixel_type_gray8) | (1 << pixel_type_gray16);

image *add_texture_image(transformation_window *w)
{
    return w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
}

// Lays the schema controls out first and the texture selector below them, returns the height used
// and sets *width to the wider of the two.
int create_add_texture_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    int keys_width = 0;
    y += create_schema_controls<add_texture_keys>(w, x, y, &keys_width);
    // Created whatever the method is and merely hidden when unused, so a later switch to Texture
    // File only has to show it.
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Texture Image:", u"Texture Image", -1, -1, -1,
                                      add_texture_select_id, 2, add_texture_types, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, -1, -1, add_texture_image(w));
    ShowWindow(select, add_texture_shows_texture(w) ? SW_SHOW : SW_HIDE);
    RECT r{};
    // The rectangle is in screen coordinates, so just its differences, the width and height, are
    // used.
    GetWindowRect(select, &r);
    *width = keys_width > r.right - r.left ? keys_width : r.right - r.left;
    y += r.bottom - r.top + w->font.spacing;
    return y - top;
}

// Brings the controls in line with the settings and the current input, including which of them are
// visible.
void refresh_add_texture_controls(transformation_window *w)
{
    show_schema_controls<add_texture_keys>(w);
    HWND select = GetDlgItem(w->window, add_texture_select_id);
    set_image_select_choice(select, -1, -1, -1, add_texture_image(w));
    ShowWindow(select, add_texture_shows_texture(w) ? SW_SHOW : SW_HIDE);
}

bool add_texture_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == image_select_changed_message && wparam == add_texture_select_id)
    {
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, add_texture_select_id), &r, &g, &b, &chosen);
        // The choice is stored as input 0, which process_add_texture reads, before the change is
        // announced. An image without inputs has no place for it, yet the message still counts as
        // handled.
        if (w->run.img && w->run.img->input_count > 0)
        {
            w->run.img->inputs[0] = chosen;
            set_input_caption(w->run.img, 0, u"Texture");
            apply_input_change(w->window, w->run.img, 0, false);
        }
        return true;
    }
    // The input may just have gone, so the selector is set again from the image. The message is
    // not consumed here and goes on to the schema controls.
    if (message == input_removed_message)
        set_image_select_choice(GetDlgItem(w->window, add_texture_select_id), -1, -1, -1, add_texture_image(w));
    // Another method or operation changes which controls apply, so a popup change that the schema
    // takes is followed by a refresh. Other messages need none.
    if (message == popup_list_changed_message && take_schema_message<add_texture_keys>(w, message, wparam, lparam))
    {
        refresh_add_texture_controls(w);
        return true;
    }
    return take_schema_message<add_texture_keys>(w, message, wparam, lparam);
}

const transformation_window_steps add_texture_window = {
    .steps = &add_texture_steps,
    .class_name = u"add texture",
    .help_topic = 600,
    .mask_count = 1,
    .extra_input_count = 1,
    .keys_before_amount = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<add_texture_keys>,
    .create_controls = create_add_texture_controls,
    .refresh_controls = refresh_add_texture_controls,
    .control_message = add_texture_control_message,
};

} // namespace

// Everything above has internal linkage; the descriptor reaches it through the window steps, which
// point to the processing steps.
TRANSFORMATION_DESCRIPTOR(add_texture) = describe<add_texture_window>(menu_add_texture);
