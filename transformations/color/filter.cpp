// Filter: a photographic colour filter in front of the lens.  Each channel is combined with the
// filter's colour (one colour, or per pixel a second image of the same size) in the power space
// of the image's profile gamma, "Additive" or "Subtractive", and brightened by an exposure
// compensation of 1 to 16.  The amount blends the result with the input.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "color/color_math.h"
#include "color/color_settings.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct filter_settings
{
    // process_filter tests this before the tables are made and again after the rows are written,
    // so a neutral amount costs no per-pixel work.
    amount_settings amount;
    int32_t color[3];   // R, G, B of the filter colour
    int32_t exposure;   // 4096 / compensation factor: 256..4096
    int32_t complement; // the colour turned half a hue turn
    int32_t method;     // 0 Additive, 1 Subtractive
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int filter_select_id = 101;
constexpr int filter_exposure_slider_id = 102;
constexpr int filter_exposure_label_id = 103;

// Gives the factor the label shows: 4096 gives 1, 1024 gives 4 and 256 gives 16.
double exposure_factor(double exposure)
{
    return 4096 / exposure;
}
// Inverse of exposure_from_slider, so a change to one curve must be made to both. The base-2
// logarithm of the factor runs from 0 to 4; it is scaled to 0..1 and raised to 2/3, which undoes
// the power of 1.5. Exposure 2048 is factor 2 with logarithm 1, so 10008 * 0.25^(2/3) gives
// position 3972.
int filter_exposure_to_slider(double exposure)
{
    return round_to_int(10008 * std::pow(std::log2(4096 / exposure) / 4, 2.0 / 3.0));
}
// Position 0 gives 4096 (factor 1) and position 10008 gives 4096 / 2^4 = 256 (factor 16). The
// middle, 5004, gives an exponent of 4 * 0.5^1.5 = 1.41, a factor of about 2.67 and an exposure of
// 1537, so low factors get the larger share of the travel.
double exposure_from_slider(int position)
{
    return std::round(4096 / std::pow(2.0, 4 * std::pow(position / 10008.0, 1.5)));
}

// exposure reads whole and is held to 256..4096, so that it never divides by 0.
constexpr setting_key filter_exposure_key = {
    .name = u"exposure", .offset = offsetof(filter_settings, exposure), .min = INT_MIN, .max = INT_MAX,
    .fallback = 4096, .control = key_control::slider, .control_id = filter_exposure_slider_id,
    .label_id = filter_exposure_label_id, .label = u"Exposure Compensation: %2f",
    .widest = u"Exposure Compensation: 16.00", .to_slider = filter_exposure_to_slider,
    .from_slider = exposure_from_slider, .label_value = exposure_factor, .row = 1};
// Its check box stands right of the image select, not in the rows under it.
constexpr setting_key filter_complement_key = {
    .name = u"complement", .kind = key_kind::choice, .offset = offsetof(filter_settings, complement), .max = 1,
    .control = key_control::check, .control_id = 104, .label = u"Complement"};
// The value counts against the key's name: 0 is Additive and 1 is Subtractive, as process_filter
// tests method == 1.
constexpr setting_key filter_method_key = {
    .name = u"additive", .kind = key_kind::choice, .offset = offsetof(filter_settings, method), .max = 1,
    .control = key_control::popup, .control_id = 105, .label = u"Method:\0Additive\0Subtractive\0\u0001"};
// The full set, used for defaults, parsing, writing and showing. A new setting belongs here, and
// also in filter_row_keys if it is to get a row of its own. The colour has no control in the
// schema, because the image select edits it.
constexpr setting_key filter_keys[] = {
    filter_exposure_key,
    filter_complement_key,
    filter_method_key,
    {.name = u"filter_color", .kind = key_kind::color, .offset = offsetof(filter_settings, color),
     .fallback = 0xFFFFFF},
};
// The rows under the image select.
constexpr setting_key filter_row_keys[] = {filter_method_key, filter_exposure_key};

// Returns true when the schema refuses the tokens, and the clamp is then skipped.
bool parse_filter_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<filter_settings *>(settings);
    if (parse_schema_keys<filter_keys>(s, count, tokens))
        return true;
    // The key's own range is the whole of int, so out-of-range text is pulled in here instead of
    // being refused: 0 becomes 256, the strongest compensation, and 9000 becomes 4096, which is
    // none. process_filter casts the value to unsigned and so relies on it being positive.
    s->exposure = std::clamp(s->exposure, 256, 4096);
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

struct filter_state
{
    // Filled by match_input_profiles when the two images need a common type or profile; otherwise
    // they stay empty and the originals are read directly.
    pixel_buffer converted_input, converted_filter;
    uint16_t *encode8;  // T8: 256 entries on 0..4096
    // Indexed by the clamped product in filter_row, which can be 4096 itself, hence one entry more
    // than 4096.
    uint8_t *linear12;  // D8: 4097 entries
    uint16_t *encode16; // T16
    uint16_t *linear16; // D16
};

// Empties the state but does not free the struct. It runs both at the start of process_filter and
// as the free_state step, so the pointers are set to null to make a second call harmless.
void free_filter_state(transformation_run *run)
{
    auto *t = static_cast<filter_state *>(run->state);
    if (!t)
        return;
    free_pixel_buffer(&t->converted_input);
    free_pixel_buffer(&t->converted_filter);
    free(t->encode8), free(t->linear12), free(t->encode16), free(t->linear16);
    t->encode8 = nullptr, t->linear12 = nullptr, t->encode16 = nullptr, t->linear16 = nullptr;
}

// The filter image of the run's image, or null.
const pixel_buffer *get_filter_image(transformation_run *run)
{
    // Null here means that the settings' colour is used, whether there is no input slot or the
    // slot holds no pixels.
    if (!run->img || run->img->input_count < 1)
        return nullptr;
    const pixel_buffer *f = get_input_pixel_buffer(run->img, 0);
    return has_pixels(f) ? f : nullptr;
}

// An 8-bit colour at the output's depth, turned half a hue turn with complement.
void prepare_filter_color(int r, int g, int b, bool complement, bool wide, int *out)
{
    // The components must be 0..255, as they index the widening table. They are widened before the
    // hue is turned, so that the turn is made at the output's precision.
    if (wide)
    {
        r = bit_depth_8_to_16[size_t(r)], g = bit_depth_8_to_16[size_t(g)], b = bit_depth_8_to_16[size_t(b)];
        if (complement)
        {
            int h, s, v;
            convert_rgb16_to_hsv16(r, g, b, &h, &s, &v);
            // Hue is a full circle on 0..65535, so the mask wraps it: 50000 + 32768 = 82768
            // becomes 17232. Saturation and value stay as they were.
            convert_hsv16_to_rgb16((h + 32768) & 65535, s, v, &r, &g, &b);
        }
    }
    else if (complement)
    {
        int h, s, v;
        convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
        // The same half turn on a 12-bit circle: 3000 + 2048 = 5048 becomes 952.
        convert_hsv12_to_rgb8((h + 2048) & 4095, s, v, &r, &g, &b);
    }
    out[0] = r, out[1] = g, out[2] = b;
}

// What the row functions share. They only read it, so one job serves all bands. It points into the
// run's state, which therefore must not be freed before run_strips returns.
struct filter_job
{
    // Either the caller's image or filter_state's converted_filter, never owned by the job.
    const pixel_buffer *filter_image; // null: the colour
    int colour[3];                    // at the output's depth, complement applied
    bool complement;
    bool subtractive;
    uint32_t exposure;
    const filter_state *tables;
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename S>
inline int to_depth(S v, bool wide)
{
    // The sample type tells the source depth and wide tells the target depth; equal depths pass
    // the value through unchanged.
    if (sizeof(S) == 1)
        return wide ? bit_depth_8_to_16[v] : v;
    return wide ? v : bit_depth_16_to_8[v];
}

// The filter's R, G, B of one row at the output's depth, complemented, into f.
void filter_row_values(const filter_job &job, int32_t y, int32_t width, bool wide, int *f)
{
    // Pixels are stored B, G, R but leave here as R, G, B, the order in which filter_row indexes
    // its channels. The image is read at the same x and y as the input, which is why
    // process_filter insists on equal sizes.
    const pixel_buffer *img = job.filter_image;
    if (!img)
    {
        // The hue turn is not repeated here, because prepare_filter_color has already applied it
        // to job.colour.
        for (int32_t x = 0; x < width; x++)
            f[3 * x] = job.colour[0], f[3 * x + 1] = job.colour[1], f[3 * x + 2] = job.colour[2];
        return;
    }
    const uint8_t *row8 = img->rows[y];
    const auto *row16 = reinterpret_cast<const uint16_t *>(row8);
    for (int32_t x = 0; x < width; x++)
    {
        int r, g, b;
        switch (img->type)
        {
        case pixel_type_gray8: r = g = b = to_depth(row8[x], wide); break;
        case pixel_type_rgb24:
            b = to_depth(row8[3 * x], wide), g = to_depth(row8[3 * x + 1], wide), r = to_depth(row8[3 * x + 2], wide);
            break;
        case pixel_type_gray16: r = g = b = to_depth(row16[x], wide); break;
        // Only RGB 48 can arrive here, since process_filter turns away other types before the rows
        // run.
        default:
            b = to_depth(row16[3 * x], wide), g = to_depth(row16[3 * x + 1], wide),
            r = to_depth(row16[3 * x + 2], wide);
        }
        // An image is complemented pixel by pixel after its depth change, with the same half turn
        // that prepare_filter_color gives a solid colour.
        if (job.complement)
        {
            int h, s, v;
            if (wide)
                convert_rgb16_to_hsv16(r, g, b, &h, &s, &v), convert_hsv16_to_rgb16((h + 32768) & 65535, s, v, &r, &g, &b);
            else
                convert_rgb8_to_hsv12(r, g, b, &h, &s, &v), convert_hsv12_to_rgb8((h + 2048) & 4095, s, v, &r, &g, &b);
        }
        f[3 * x] = r, f[3 * x + 1] = g, f[3 * x + 2] = b;
    }
}

// S, C: the input's sample type and channels; D, OC: the output's.  f holds R, G, B per pixel,
// already through the encoding table.
template<typename S, int C, typename D, int OC>
void filter_row(const S *__restrict in, D *__restrict out, int32_t width, const uint32_t *__restrict f,
                const filter_job &job)
{
    // The output's depth, not the input's, picks the tables, the sample range and the clamp.
    constexpr bool wide = sizeof(D) == 2;
    constexpr uint32_t top = wide ? 65535 : 255, limit = wide ? 65535 : 4096;
    const uint16_t *encode = wide ? job.tables->encode16 : job.tables->encode8;
    // Brings the divisor to the scale of the 16-bit table: 4096 becomes 65535 and 2048 becomes
    // 32767. The smallest exposure, 256, gives 4095, so the divisor stays above 0. The largest
    // product, 4096 * 65535, fits in 32 bits.
    const uint32_t e = wide ? job.exposure * 65535u / 4096u : job.exposure;
    for (int32_t x = 0; x < width; x++)
    {
        uint32_t v[3];
        // A gray sample fills all three channels, so a coloured filter can then tint each one
        // differently.
        if constexpr (C == 1)
            v[0] = v[1] = v[2] = uint32_t(to_depth(in[x], wide));
        else
            v[0] = uint32_t(to_depth(in[3 * x + 2], wide)), v[1] = uint32_t(to_depth(in[3 * x + 1], wide)),
            v[2] = uint32_t(to_depth(in[3 * x], wide));
        uint32_t o[3];
        for (int c = 0; c < 3; c++)
        {
            // Subtractive works on the inverted sample and inverts the result back below.
            // filter_band inverts the filter's values in the same way, and the two must stay in
            // step.
            const uint32_t src = job.subtractive ? top - v[c] : v[c];
            // Multiplies the encoded samples and divides by the exposure. At 8 bits, a filter
            // value of 4096, a sample entry of 1000 and an exposure of 2048 give 2000, twice the
            // input's entry. An entry of 3000 would give 6000 and is held to 4096, the last index
            // of linear12. The 16-bit product is at most 65535 * 65535 = 4294836225, which still
            // fits in 32 unsigned bits; wider tables would overflow it.
            const uint32_t p = std::min(f[3 * x + c] * encode[src] / e, limit);
            const uint32_t d = wide ? job.tables->linear16[p] : job.tables->linear12[p];
            o[c] = job.subtractive ? top - d : d;
        }
        // One channel is enough for a gray output: process_filter raises the type to RGB when the
        // filter is coloured, so the three results are equal here.
        if constexpr (OC == 1)
            out[x] = D(o[2]);
        else
            out[3 * x] = D(o[2]), out[3 * x + 1] = D(o[1]), out[3 * x + 2] = D(o[0]);
    }
}

// Handles rows first to last, both included. The two buffers belong to the call, so bands do not
// write to each other's memory.
template<typename S, int C, typename D, int OC>
uint8_t filter_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                    const filter_job &job)
{
    constexpr bool wide = sizeof(D) == 2;
    // Three values per pixel, R, G, B, the layout that filter_row_values writes and filter_row
    // reads.
    std::vector<int> values(size_t(in->width) * 3);
    std::vector<uint32_t> encoded(values.size());
    const uint16_t *encode = wide ? job.tables->encode16 : job.tables->encode8;
    const int top = wide ? 65535 : 255;
    bool ready = false;
    for (int32_t y = first; y <= last; y++)
    {
        // A solid colour is prepared once per band.
        if (job.filter_image || !ready)
        {
            filter_row_values(job, y, in->width, wide, values.data());
            // Encoding the filter's values here saves a table lookup per channel in filter_row,
            // and with a solid colour it is done for one row instead of all of them.
            for (size_t i = 0; i < values.size(); i++)
                encoded[i] = encode[job.subtractive ? top - values[i] : values[i]];
            ready = true;
        }
        filter_row<S, C, D, OC>(reinterpret_cast<const S *>(in->rows[y]), reinterpret_cast<D *>(out->rows[y]),
                                in->width, encoded.data(), job);
        // A non-zero value ends the band early and is handed up unchanged, through filter_rows and
        // run_strips, to process_filter's caller.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Second half of the type choice: the input's type is already fixed, and the output's type
// completes it. Every pair gets its own instance, so the pixel loop tests no types.
template<typename S, int C>
uint8_t filter_input_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                          int32_t last, const filter_job &job)
{
    switch (out->type)
    {
    case pixel_type_gray8: return filter_band<S, C, uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return filter_band<S, C, uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return filter_band<S, C, uint16_t, 1>(progress, in, out, first, last, job);
    default: return filter_band<S, C, uint16_t, 3>(progress, in, out, first, last, job);
    }
}

// Entry point for run_strips; data must be a filter_job. The type tested is that of the image
// passed to run_strips, which may be the converted input.
uint8_t filter_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                    void *data)
{
    const filter_job &job = *static_cast<const filter_job *>(data);
    switch (in->type)
    {
    case pixel_type_gray8: return filter_input_band<uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return filter_input_band<uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return filter_input_band<uint16_t, 1>(progress, in, out, first, last, job);
    default: return filter_input_band<uint16_t, 3>(progress, in, out, first, last, job);
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t filter_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                  pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// Returns 0 on success and non-zero on failure or when the rows were stopped. The order matters:
// checks on the original images, then conversion to a common profile, then tables and output, then
// the rows, then the blend.
uint8_t process_filter(transformation_run *run)
{
    if (refuse_input_type(run, filter_types))
        return 1;
    const auto *s = static_cast<const filter_settings *>(run->settings);
    auto *t = static_cast<filter_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const pixel_buffer *filter_image = get_filter_image(run);
    // The rows of both images are read with the same coordinates, so a smaller filter image would
    // be read past its end.
    if (filter_image && (filter_image->width != in->width || filter_image->height != in->height))
    {
        copy_text_limited(run->img->error_text, u"Image size mismatch", image_text_size - 1);
        return 1;
    }
    // Checked before conversion, because filter_row_values takes any type it does not know for RGB
    // 48.
    if (filter_image && filter_image->type != pixel_type_gray8 && filter_image->type != pixel_type_rgb24 &&
        filter_image->type != pixel_type_gray16 && filter_image->type != pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Drops tables and converted images left by an earlier run; make_gamma_tables would otherwise
    // overwrite the pointers and leak the memory.
    free_filter_state(run);
    const pixel_buffer *base = in, *overlay = filter_image;
    uint32_t type = in->type;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // From here on base and overlay replace in and filter_image. They point either at the
    // originals or at the buffers in t, and type and profile describe the output.
    match_input_profiles(in, filter_image, s->color[0], s->color[1], s->color[2], &t->converted_input,
                         &t->converted_filter, &base, &overlay, &type, &profile, &profile_size);
    // A copy of base, not of in, so a change of profile still shows in the output when the amount
    // is neutral.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(base, run->output) ? 1 : 0;
    // A gray input under a coloured filter colour comes out in colour.
    const bool coloured = overlay ? (overlay->type == pixel_type_rgb24 || overlay->type == pixel_type_rgb48)
                                  : (s->color[0] != s->color[1] || s->color[1] != s->color[2] || s->complement);
    if (coloured && type == pixel_type_gray8)
        type = pixel_type_rgb24;
    else if (coloured && type == pixel_type_gray16)
        type = pixel_type_rgb48;
    bool refused = false;
    // Only the refusal is wanted here; it is asked for before the output is allocated.
    get_run_mask(run, &refused);
    if (refused || make_gamma_tables(in, &t->encode8, &t->linear12, &t->encode16, &t->linear16))
        return 1;
    // Every sample of every row is written below.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, base->width, base->height, base->resolution,
                                                      profile, profile_size, base->tags))
        return 1;
    // Read after the type was raised, since the tables and the filter colour must match the final
    // output depth.
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    filter_job job{overlay, {}, s->complement != 0, s->method == 1, uint32_t(s->exposure), t};
    prepare_filter_color(s->color[0], s->color[1], s->color[2], job.complement, wide, job.colour);
    // Passes base, which may still be gray while the output is RGB; the input and output types are
    // chosen separately for that reason.
    const uint8_t result = run_strips(filter_rows, u"Filter", base, run->output, &job, 1);
    if (result)
        return result;
    // Blends with base because it matches the output's profile, which the original input may not.
    // It runs only after all rows are complete.
    return apply_amount(base, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps filter_steps = {
    .command = u"filter",
    .title = u"Filter",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(filter_settings),
    .state_size = sizeof(filter_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<filter_keys>,
    .parse_keys = parse_filter_keys,
    .process = process_filter,
    .free_state = free_filter_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr uint32_t filter_image_types = (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                                        (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);

// Null means that no image is chosen and the select shows the colour.
image *chosen_filter_image(transformation_window *w)
{
    image *img = w->run.img;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

// A filter image in another profile than the input: the output is made in the working colour
// space, and the user is told so when the image is chosen or a new window opens with one.
void warn_filter_profiles(transformation_window *w)
{
    // The slot is tested before its pixels are asked for, as inputs[0] is null while a plain
    // colour is in use.
    image *img = w->run.img;
    const pixel_buffer *filter = img && img->input_count > 0 && img->inputs[0] ? get_input_pixel_buffer(img, 0)
                                                                              : nullptr;
    if (!has_pixels(filter) || !w->run.working_input || color_settings.ontransformationmismatch == 1)
        return;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // Only the answer is used; type and profile are thrown away. It is the function process_filter
    // decides with through match_input_profiles, so the warning and the conversion follow one
    // rule.
    if (choose_common_profile(w->run.working_input, filter, &type, &profile, &profile_size))
        report_warning(u"Input and filter image profile mismatch.\nThe output image will be in the working color space");
}

// Builds the image select with Complement at its right and the remaining rows below. It returns
// the total height and stores the larger of the two widths.
int create_filter_controls(transformation_window *w, int x, int y, int *width)
{
    const auto *s = static_cast<const filter_settings *>(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    if (w->run.img && w->run.img->input_count > 0)
        set_input_caption(w->run.img, 0, u"Filter");
    // Without a working input, -1 is passed for both the width and the height an image has to
    // match.
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Filter:", u"Filter Color", s->color[0],
                                      s->color[1], s->color[2], filter_select_id, 0, filter_image_types,
                                      in ? in->width : -1, in ? in->height : -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, s->color[0], s->color[1], s->color[2], chosen_filter_image(w));
    // The select's real size is known only once it exists, and everything else is placed from it.
    RECT r{};
    GetWindowRect(select, &r);
    const int select_height = r.bottom - r.top, select_width = r.right - r.left;
    // Complement beside the select, centred on its height.
    int box_y = y + (select_height - w->font.text_height) / 2, box_width = 0;
    // The box keeps its own y and width, so its row adds nothing to the height returned below.
    add_key_row(w, x + select_width + w->font.spacing, &box_y, &box_width, filter_complement_key);
    *width = select_width + w->font.spacing + box_width;
    int rows_width = 0;
    const int rows = create_schema_controls<filter_row_keys>(w, x, y + select_height + w->font.spacing, &rows_width);
    *width = std::max(*width, rows_width);
    if (w->run.img && !w->run.img->editing)
        warn_filter_profiles(w);
    return select_height + w->font.spacing + rows;
}

// The select is set separately because the schema has no control for the colour or the image.
void refresh_filter_controls(transformation_window *w)
{
    const auto *s = static_cast<const filter_settings *>(w->run.settings);
    set_image_select_choice(GetDlgItem(w->window, filter_select_id), s->color[0], s->color[1], s->color[2],
                            chosen_filter_image(w));
    show_schema_controls<filter_keys>(w);
}

bool filter_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = static_cast<filter_settings *>(w->run.settings);
    image *img = w->run.img;
    // Takes over the user's choice of a colour or an image; without an input slot there is nowhere
    // to store it and the message goes on to the schema.
    if (message == image_select_changed_message && wparam == filter_select_id && img && img->input_count > 0)
    {
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, filter_select_id), &s->color[0], &s->color[1], &s->color[2],
                                &chosen);
        // Stored before the calls below, as both the caption and warn_filter_profiles look at the
        // slot. A plain colour leaves it null.
        img->inputs[0] = chosen;
        set_input_caption(img, 0, u"Filter");
        apply_input_change(w->window, img, 0, true);
        warn_filter_profiles(w);
        return true;
    }
    // A new input can have another size, so the select's limits are renewed before its choice is
    // shown again.
    if (message == input_replaced_message)
    {
        const pixel_buffer *in = w->run.working_input;
        set_image_select_limits(GetDlgItem(w->window, filter_select_id), 0, filter_image_types, in ? in->width : -1,
                                in ? in->height : -1, img, 0);
        refresh_filter_controls(w);
        return false;
    }
    return take_schema_message<filter_keys>(w, message, wparam, lparam);
}

const input_toggle_look filter_toggle = {
    .bitmaps = {u"Input.bmp", u"Filter.bmp"},
    .tips = {u"Display Input Image", u"Display Filter Image"},
    .named_tip = u"Display Filter Image (%s)",
};

// The one extra input is the filter image, which the functions above reach as inputs[0].
const transformation_window_steps filter_window = {
    .steps = &filter_steps,
    .class_name = u"filter",
    .help_topic = 1000,
    .mask_count = 1,
    .extra_input_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<filter_keys>,
    .create_controls = create_filter_controls,
    .refresh_controls = refresh_filter_controls,
    .control_message = filter_message,
    .input_toggle = &filter_toggle,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(filter) = describe<filter_window>(menu_filter);
