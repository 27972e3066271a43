// High Contrast: black and white by a threshold on the luminance, with edges smoothed by a
// weighted count of sub-samples.  The threshold is set by hand, fixed at 50 %, or found from
// the histogram by Otsu's or the median method, and may vary over the image through a second
// amount mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "display/histogram.h"
#include "foundation/format_text.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct high_contrast_settings
{
    amount_settings amount;  // mask slot 0
    amount_settings tamount; // the threshold, mask slot 1, centred at 50 %
    int32_t method;          // 0 custom, 1 50 %, 2 Otsu, 3 median
};

// The methods count up from 0 in the order of the menu entries, as the window turns a command into
// a method by subtracting menu_custom_threshold.
constexpr int32_t method_custom = 0;
constexpr int32_t method_half = 1;
constexpr int32_t method_otsu = 2;
constexpr int32_t method_median = 3;
constexpr int high_contrast_histogram_samples = 1000000;

// ---- settings text ---------------------------------------------------------------------------

void init_threshold_amount(amount_settings *tamount, image *img)
{
    init_amount_settings(tamount, 1, 1, amount_mode_bipolar, u"Threshold Amount: ", u"Threshold", img, -1, img);
}

// A method from a line outside the menu's four keeps the threshold amount as it is.  The
// threshold amount is a record of its own, written before the amount; the defaults below set it
// up with the owning image.
constexpr setting_key high_contrast_threshold_keys[] = {
    {.name = u"tamount", .kind = key_kind::amount, .offset = offsetof(high_contrast_settings, tamount),
     .control = key_control::amount, .control_id = 101},
};
constexpr setting_key high_contrast_keys[] = {
    {.name = u"method", .offset = offsetof(high_contrast_settings, method), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = method_custom},
};

void set_high_contrast_defaults(void *settings)
{
    auto *s = static_cast<high_contrast_settings *>(settings);
    // Reads the owning image out of the amount, so the amount must already be set up when the
    // defaults are applied.
    init_threshold_amount(&s->tamount, s->amount.owning_image);
    set_schema_defaults<high_contrast_keys>(settings);
}

bool parse_high_contrast_keys(void *settings, int count, const char16_t *const *tokens)
{
    // Both key sets are read whatever the first found.
    const bool threshold = parse_schema_keys<high_contrast_threshold_keys>(settings, count, tokens);
    const bool rest = parse_schema_keys<high_contrast_keys>(settings, count, tokens);
    return threshold || rest;
}

// ---- preparation -----------------------------------------------------------------------------

// The luminance of the working input as 8-bit levels.
bool make_luma_image(const pixel_buffer *in, pixel_buffer *luma)
{
    // True means that memory ran out, and the caller gives up without a luma image.
    if (alloc_pixel_buffer_for_overwrite(luma, pixel_type_gray8, in->width, in->height, in->resolution))
        return true;
    for (int32_t y = 0; y < in->height; y++)
    {
        uint8_t *out = luma->rows[y];
        const uint8_t *row = in->rows[y];
        // A second view of the same bytes; it is read only in the cases for 16-bit types.
        const auto *row16 = reinterpret_cast<const uint16_t *>(row);
        for (int32_t x = 0; x < in->width; x++)
            switch (in->type)
            {
            case pixel_type_gray8: out[x] = row[x]; break;
            case pixel_type_gray16: out[x] = bit_depth_16_to_8[row16[x]]; break;
            // Colour samples lie blue, green, red, so the indexes run 2, 1, 0 to hand red over
            // first.
            case pixel_type_rgb24: out[x] = uint8_t(get_luma8(row[3 * x + 2], row[3 * x + 1], row[3 * x])); break;
            // Only 16-bit colour is left at this point, because process_high_contrast refuses
            // other types. Each channel is brought down to 8 bits before the luminance is taken.
            default:
                out[x] = uint8_t(get_luma8(bit_depth_16_to_8[row16[3 * x + 2]], bit_depth_16_to_8[row16[3 * x + 1]],
                                           bit_depth_16_to_8[row16[3 * x]]));
            }
        // The buffer was allocated without being cleared, so the padding after the last pixel is
        // given a defined value.
        for (int32_t x = in->width; x < luma->row_bytes; x++)
            out[x] = 0;
    }
    return false;
}

// Otsu and median measure the input; the threshold amount takes the level found.
void set_threshold_by_method(const pixel_buffer *in, high_contrast_settings *s)
{
    // Only the three automatic methods write the amount. Custom, or an unknown number from a
    // settings line, falls through both tests and leaves it as it is.
    if (s->method == method_half)
        s->tamount.amount = amount_half;
    if (s->method != method_otsu && s->method != method_median)
        return;
    histogram_bins bins{};
    if (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48)
        compute_luminance_histogram(in, &bins, high_contrast_histogram_samples, false);
    else
        compute_gray_histogram(in, &bins, high_contrast_histogram_samples, true);
    // Level 0 is not lowered further in the step below, which keeps the amount from going
    // negative.
    const int level =
        s->method == method_otsu ? find_otsu_threshold(bins.bins + 1) : find_histogram_median(bins.bins + 1);
    // The level found closes the dark class, so white starts one level above it; otherwise a
    // two-level image would come out all white.
    s->tamount.amount = (level > 0 ? level - 1 : 0) * amount_full / 255;
}

// ---- row kernels -----------------------------------------------------------------------------

struct high_contrast_job
{
    const pixel_buffer *luma;
    // Written by the first pass and only read by the second, which compares each pixel with its
    // neighbours in it.
    pixel_buffer *black_white;
    const pixel_buffer *threshold_mask; // null: one threshold everywhere
    // Thresholds on the 0..255 scale. t1 applies alone when there is no mask; with a mask, each
    // pixel gets a mix of t1 and t2 by its mask value.
    int32_t t1;
    int32_t t2;
};

// First pass: 255 where the luma reaches 255 - t.
uint8_t threshold_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *, int32_t first, int32_t last,
                       void *data)
{
    const auto *job = static_cast<const high_contrast_job *>(data);
    const int32_t width = job->luma->width;
    const pixel_buffer *mask = job->threshold_mask;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *__restrict luma = job->luma->rows[y];
        uint8_t *__restrict bw = job->black_white->rows[y];
        if (!mask)
        {
            // The scale is turned round, so a larger threshold amount gives more white: t1 = 0
            // leaves only luma 255 white, 100 makes white start at 155, and 255 turns everything
            // white.
            const int level = 255 - job->t1;
            for (int32_t x = 0; x < width; x++)
                bw[x] = luma[x] >= level ? 255 : 0;
        }
        else
            for (int32_t x = 0; x < width; x++)
            {
                // The mask is indexed with the image's own x and y, which works because
                // process_high_contrast drops a mask of any other size.
                const int m = mask->type == pixel_type_gray16
                                  ? bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]]
                                  : mask->rows[y][x];
                bw[x] = luma[x] >= 255 - mix8_table(job->t1, job->t2, m) ? 255 : 0;
            }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The 0..255 coverage of the sub-samples around P that reach level a; the weights add to 28.
inline int threshold_coverage(int p, int l, int r, int u, int d, int ul, int ur, int dl, int dr, int a)
{
    // The pixel weighs 4, its four direct neighbours 2 each, the midpoints towards them 3 each and
    // the four corner averages 1 each: 4 + 8 + 12 + 4 = 28. With a = 128, everything 200 except a
    // left column of 0, the count is 4 + 6 + 9 + 2 = 21, and 21 * 255 / 28 gives 191.
    int n = 4 * (p >= a) + 2 * ((l >= a) + (r >= a) + (u >= a) + (d >= a));
    n += 3 * (((p + l) / 2 >= a) + ((p + r) / 2 >= a) + ((p + u) / 2 >= a) + ((p + d) / 2 >= a));
    n += ((p + r + u + ur) / 4 >= a) + ((p + l + u + ul) / 4 >= a) + ((p + r + d + dr) / 4 >= a) +
         ((p + l + d + dl) / 4 >= a);
    return n * 255 / 28;
}

// Turns the thresholded image into the output, recomputing only the pixels on a black and white
// border. It reads the rows just outside its own strip, so the first pass must be complete for the
// whole image before any strip starts.
template<typename T, int channels>
uint8_t high_contrast_edge_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last,
                  const high_contrast_job *job)
{
    const pixel_buffer *luma = job->luma, *bwb = job->black_white, *mask = job->threshold_mask;
    const int32_t width = luma->width, height = luma->height;
    for (int32_t y = first; y <= last; y++)
    {
        // At the image border the pixel's own row stands in for the missing one, and the columns
        // below are treated likewise, so the border itself never counts as an edge.
        const int32_t below = y > 0 ? y - 1 : 0, above = y + 1 < height ? y + 1 : height - 1;
        const uint8_t *lp = luma->rows[y], *ld = luma->rows[below], *lu = luma->rows[above];
        const uint8_t *bp = bwb->rows[y], *bd = bwb->rows[below], *bu = bwb->rows[above];
        T *__restrict out = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            const int32_t xl = x > 0 ? x - 1 : 0, xr = x + 1 < width ? x + 1 : width - 1;
            int v = bp[x];
            // Only the four direct neighbours are compared. A pixel that agrees with all of them
            // keeps its plain 0 or 255 and skips the costly count.
            if (bp[xl] != v || bp[xr] != v || bu[x] != v || bd[x] != v)
            {
                // The same threshold as in the first pass is worked out again, mask included; a
                // different one would make the smoothed edge disagree with the areas beside it.
                int t = job->t1;
                if (mask)
                    t = mix8_table(job->t1, job->t2,
                                   mask->type == pixel_type_gray16
                                       ? bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]]
                                       : mask->rows[y][x]);
                v = threshold_coverage(lp[x], lp[xl], lp[xr], lu[x], ld[x], lu[xl], lu[xr], ld[xl], ld[xr], 255 - t);
            }
            T sample;
            if constexpr (sizeof(T) == 1)
                sample = T(v);
            else
                sample = bit_depth_8_to_16[v];
            // The result is colourless, so every channel gets the same sample.
            for (int c = 0; c < channels; c++)
                out[channels * x + c] = sample;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t high_contrast_edge_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                                int32_t last, void *data)
{
    const auto *job = static_cast<const high_contrast_job *>(data);
    // The output's type decides, not the input's: at full amount a colour image is written as
    // 8-bit gray. An unknown type returns 1, which the caller treats as a failure.
    switch (output->type)
    {
    case pixel_type_gray8: return high_contrast_edge_band<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return high_contrast_edge_band<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return high_contrast_edge_band<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return high_contrast_edge_band<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

// A buffer freed on every exit.
struct owned_buffer
{
    // Copying is disabled because two owners would free the same pixels twice. The constructor
    // clears the buffer so that the destructor also works when nothing was ever allocated.
    pixel_buffer b{};
    owned_buffer() { clear_pixel_buffer(&b); }
    ~owned_buffer() { free_pixel_buffer(&b); }
    owned_buffer(const owned_buffer &) = delete;
    owned_buffer &operator=(const owned_buffer &) = delete;
};

constexpr uint32_t high_contrast_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                         pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// Two passes over whole images (the edges read the thresholded neighbours), and a gray output
// at full amount: not a row kernel.
uint8_t process_high_contrast(transformation_run *run)
{
    if (refuse_input_type(run, high_contrast_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    auto *s = static_cast<high_contrast_settings *>(run->settings);
    // The threshold's mask lives on the same image as the amount's.
    s->tamount.owning_image = s->amount.owning_image;
    s->tamount.base_image = s->amount.base_image;
    // Writes the level found into the run's own settings, so it has to come before t1 is derived
    // from them. It also precedes the neutral exit, so the settings carry the found threshold even
    // when the image is only copied.
    set_threshold_by_method(in, s);
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    owned_buffer luma, black_white;
    if (make_luma_image(in, &luma.b) ||
        alloc_pixel_buffer_for_overwrite(&black_white.b, pixel_type_gray8, in->width, in->height, in->resolution))
        return 1;
    // At full amount nothing of the input shows through, so 8-bit gray is enough even for colour
    // or 16-bit images. Otherwise the output keeps the input's type for the blend at the end.
    const uint32_t type = is_amount_exactly_full(&s->amount) ? pixel_type_gray8 : in->type;
    // The edge pass writes every sample of every row.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    high_contrast_job job{};
    job.luma = &luma.b;
    job.black_white = &black_white.b;
    // Adding amount_half before the division rounds instead of cutting off; an amount of 0 still
    // gives 0 and amount_full gives 255.
    job.t1 = (s->tamount.amount * 255 + amount_half) / amount_full;
    // A second amount of -1 means there is none. The mask pointer then stays null from the job's
    // initialisation and t1 holds everywhere.
    if (s->tamount.second_amount != -1)
    {
        job.t2 = (s->tamount.second_amount * 255 + amount_half) / amount_full;
        job.threshold_mask = get_amount_mask_image(&s->tamount);
        // The row code indexes the mask by image position, so a mask of another size could be read
        // past its end. It is dropped, and t1 applies to the whole image.
        if (job.threshold_mask && (job.threshold_mask->width != in->width || job.threshold_mask->height != in->height))
            job.threshold_mask = nullptr;
    }
    if (uint8_t stop = run_strips(threshold_rows, u"High Contrast", &luma.b, &black_white.b, &job, 1))
        return stop;
    // Started only after the first run_strips has returned, since the strips here read rows that
    // other strips of the first pass wrote.
    if (uint8_t stop = run_strips(high_contrast_edge_rows, u"High Contrast", &luma.b, run->output, &job, 1))
        return stop;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps high_contrast_steps = {
    .command = u"high_contrast",
    .title = u"High Contrast",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(high_contrast_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_high_contrast_defaults,
    .parse_keys = parse_high_contrast_keys,
    .process = process_high_contrast,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int menu_custom_threshold = 102;
// This id and the next are not named in the code below; they arise as menu_custom_threshold plus
// the method, so the four ids must stay consecutive.
[[maybe_unused]] constexpr int menu_half_threshold = 103;
[[maybe_unused]] constexpr int menu_otsu_threshold = 104;
constexpr int menu_median_threshold = 105;

high_contrast_settings *high_contrast_settings_of(transformation_window *w)
{
    return static_cast<high_contrast_settings *>(w->run.settings);
}

// Measures the input again before the control is shown, so that the slider displays the level an
// automatic method has found. Without a working input the stored amount is shown unchanged.
void refresh_high_contrast_controls(transformation_window *w)
{
    high_contrast_settings *s = high_contrast_settings_of(w);
    s->tamount.owning_image = s->tamount.base_image = w->run.img;
    if (w->run.working_input && has_pixels(w->run.working_input))
        set_threshold_by_method(w->run.working_input, s);
    show_schema_controls<high_contrast_threshold_keys>(w);
}

int create_high_contrast_controls(transformation_window *w, int x, int y, int *width)
{
    high_contrast_settings *s = high_contrast_settings_of(w);
    // The threshold amount must point to the window's image before its control is built from it.
    s->tamount.owning_image = s->tamount.base_image = w->run.img;
    return create_schema_controls<high_contrast_threshold_keys>(w, x, y, width);
}

void extend_high_contrast_menu(transformation_window *w, HMENU menu)
{
    const int32_t method = high_contrast_settings_of(w)->method;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *names[] = {u"Custom Threshold", u"Threshold 50%", u"Threshold Using Otsu Method",
                               u"Threshold Using Median Method"};
    // Method, label and command id all share the index i. A method outside 0..3 leaves every entry
    // unchecked.
    for (int i = 0; i < 4; i++)
        AppendMenuW(menu, MF_STRING | (method == i ? MF_CHECKED : 0), UINT_PTR(menu_custom_threshold + i), names[i]);
}

bool high_contrast_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    high_contrast_settings *s = high_contrast_settings_of(w);
    // A change made by hand must switch the method to custom; under Otsu or the median the next
    // run would measure the image and overwrite the user's value.
    if (take_schema_message<high_contrast_threshold_keys>(w, message, wparam, lparam))
    {
        // A threshold set by hand.
        s->method = method_custom;
        w->amount_just_changed = 1;
        return true;
    }
    if (message != WM_COMMAND)
        return false;
    const int id = LOWORD(wparam);
    if (id < menu_custom_threshold || id > menu_median_threshold)
        return false;
    s->method = id - menu_custom_threshold;
    // Custom keeps the threshold that is already set, so the result does not change and false is
    // returned.
    if (s->method == method_custom)
        return false;
    // The threshold amount is set up from scratch, and the refresh after it then fills in the
    // level of the chosen method.
    init_threshold_amount(&s->tamount, w->run.img);
    refresh_high_contrast_controls(w);
    return true;
}

// Wider but never taller: the threshold amount control follows the width like the amount's.
constexpr int32_t high_contrast_wide_controls[] = {101, 0};

// The mask count of 2 matches the two amount records: the effect's own amount in slot 0 and the
// threshold in slot 1.
const transformation_window_steps high_contrast_window = {
    .steps = &high_contrast_steps,
    .class_name = u"high contrast",
    .help_topic = 1070,
    .mask_count = 2,
    .fixed_height = 1,
    .write_keys = write_schema_keys<high_contrast_keys>,
    .write_leading_keys = write_schema_keys<high_contrast_threshold_keys>,
    .create_controls = create_high_contrast_controls,
    .wide_controls = high_contrast_wide_controls,
    .refresh_controls = refresh_high_contrast_controls,
    .extend_settings_menu = extend_high_contrast_menu,
    .control_message = high_contrast_control_message,
    .close_own_masks = close_schema_masks<high_contrast_threshold_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(high_contrast) = describe<high_contrast_window>(menu_high_contrast);
