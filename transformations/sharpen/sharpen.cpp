// Sharpen: the quick sharpening filter.  Each sample is pushed away from the mean of its four
// edge neighbours ("Sharpen") or all eight ("Sharpen More"), under the same thresholds, factor
// and halo limits as Unsharp Mask.  Export calls it without a window through sharpen_image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/args.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/sharpen_controls.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct sharpen_settings
{
    // The amount part is read by process_sharpen, never by sharpen_buffer, so sharpen_image can
    // leave it zeroed.
    amount_settings amount;
    int32_t kernel; // 0 the four edge neighbours, 1 all eight
    double maxovershoot;
    double maxundershoot;
    // Both thresholds are fractions of full scale: an old threshold of 255 is stored as 1.0.
    double thresholdb;
    double thresholdw;
    double strength;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double sharpen_any = 1e300;

// Each entry ties a text key to a field of sharpen_settings through its offset. The kernel entry
// must stay first, because create_sharpen_controls builds the method popup from sharpen_keys[0].
// The real-valued keys name no control here; their rows come from sharpen_control_rows.
constexpr setting_key sharpen_keys[] = {
    {.name = u"kernel", .kind = key_kind::choice, .offset = offsetof(sharpen_settings, kernel), .max = 1,
     .control = key_control::popup, .control_id = 102, .label = u"Method:\0Sharpen\0Sharpen More\0\u0001"},
    {.name = u"maxovershoot", .kind = key_kind::real, .offset = offsetof(sharpen_settings, maxovershoot),
     .min = -sharpen_any, .max = sharpen_any, .fallback = 0.1},
    {.name = u"maxundershoot", .kind = key_kind::real, .offset = offsetof(sharpen_settings, maxundershoot),
     .min = -sharpen_any, .max = sharpen_any, .fallback = 0.1},
    {.name = u"thresholdb", .kind = key_kind::real, .offset = offsetof(sharpen_settings, thresholdb),
     .min = -sharpen_any, .max = sharpen_any, .fallback = 0.04},
    {.name = u"thresholdw", .kind = key_kind::real, .offset = offsetof(sharpen_settings, thresholdw),
     .min = -sharpen_any, .max = sharpen_any, .fallback = 0.04},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(sharpen_settings, strength),
     .min = -sharpen_any, .max = sharpen_any, .fallback = 1.0},
};

// The old key threshold (0..255) sets both thresholds; the two keys of today win.
bool parse_sharpen_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<sharpen_settings *>(settings);
    int threshold = 0;
    // get_int_arg returns zero when it has read a value. The old key must be handled before the
    // schema keys, so that thresholdb or thresholdw in the same text overwrites it. For example,
    // threshold 51 gives 0.2 for both.
    if (!get_int_arg(count, tokens, u"threshold", &threshold))
        s->thresholdb = s->thresholdw = threshold / 255.0;
    return parse_schema_keys<sharpen_keys>(settings, count, tokens);
}

// ---- row kernel ------------------------------------------------------------------------------

struct sharpen_job
{
    // Always 0 or 1 here, since sharpen_buffer turns every other setting into 0.
    int32_t kernel;
    sharpen_levels levels[2]; // 8-bit, 16-bit
};

// The band's memory comes from malloc, so unique_ptr needs this deleter in place of its default
// delete.
struct sharpen_free
{
    void operator()(void *p) const { std::free(p); }
};

// Row y of the input with its edge pixels repeated one beyond each side.
template<typename T, int C>
void pad_row(const pixel_buffer *input, int32_t y, T *line)
{
    const int32_t w = input->width;
    // Rows outside the image repeat the nearest one: y = -1 reads row 0 and y = height reads row
    // height - 1. The image must have at least one row, or the clamp range is invalid.
    const T *row = reinterpret_cast<const T *>(input->rows[std::clamp(y, 0, input->height - 1)]);
    std::memcpy(line + C, row, sizeof(T) * size_t(w) * C);
    // The line holds w + 2 pixels, with the image starting at index C. With w = 4 and C = 3,
    // samples 0..2 copy the first pixel and samples 15..17 copy the last, which starts at row[9].
    for (int c = 0; c < C; c++)
        line[c] = row[c], line[size_t(w + 1) * C + c] = row[size_t(w - 1) * C + c];
}

// The neighbour means of one row from its three padded rows (below, own, above).
template<typename T, int C>
void neighbour_mean_row(const T *below, const T *own, const T *above, T *mean, int32_t w, int32_t kernel)
{
    // mean has no padding but the three input lines do, so mean[i] belongs to own[i + C]. Index i
    // is therefore the left neighbour and i + 2 * C the right one, in the same channel.
    const size_t n = size_t(w) * C;
    if (kernel == 1)
        for (size_t i = 0; i < n; i++)
            mean[i] = T((int(below[i]) + below[i + C] + below[i + 2 * C] + own[i] + own[i + 2 * C] + above[i] +
                         above[i + C] + above[i + 2 * C]) >>
                        3);
    else
        for (size_t i = 0; i < n; i++)
            mean[i] = T((int(own[i]) + own[i + 2 * C] + below[i + C] + above[i + C]) >> 2);
}

// Sharpens rows first to last, both included, keeping a sliding window of three padded rows. It
// reads one input row beyond each end of the band but writes only its own output rows, so bands
// don't depend on each other as long as input and output are separate buffers.
template<typename T, int C>
uint8_t sharpen_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, const sharpen_job &job)
{
    const int32_t w = input->width;
    const size_t line = size_t(w + 2) * C;
    // One block holds three padded lines and one unpadded mean row. For w = 100 and C = 3 that is
    // 3 * 306 + 300 = 1218 samples.
    std::unique_ptr<T, sharpen_free> memory(static_cast<T *>(std::malloc(sizeof(T) * (3 * line + size_t(w) * C))));
    if (!memory)
        return 1;
    T *lines[3] = {memory.get(), memory.get() + line, memory.get() + 2 * line};
    T *mean = memory.get() + 3 * line;
    const sharpen_levels &k = job.levels[sizeof(T) == 2];
    // Bytes in an output row after its last pixel. The subtraction is unsigned, so row_bytes must
    // be at least the size of the pixels. A 5-pixel 24-bit row of 16 bytes has 1 spare byte.
    const size_t spare = size_t(output->row_bytes) - sizeof(T) * size_t(w) * C;
    // Only the rows before and at the first one are loaded here; the loop loads the row after at
    // the start of each pass.
    pad_row<T, C>(input, first - 1, lines[0]);
    pad_row<T, C>(input, first, lines[1]);
    for (int32_t y = first; y <= last; y++)
    {
        pad_row<T, C>(input, y + 1, lines[2]);
        neighbour_mean_row<T, C>(lines[0], lines[1], lines[2], mean, w, job.kernel);
        // Skipping C samples passes the left padding pixel, which lines the samples up with their
        // means.
        sharpen_row<T, C, false>(lines[1] + C, mean, reinterpret_cast<T *>(output->rows[y]), w, k);
        // Clearing the tail keeps its content from depending on what the buffer held before.
        std::memset(output->rows[y] + output->row_bytes - spare, 0, spare);
        // Only the pointers move: lines a, b, c become b, c, a. The next pass then overwrites a,
        // the oldest row, with the new y + 1.
        std::rotate(lines, lines + 1, lines + 3);
        // A nonzero code ends the band at once and is passed on as it is; the rows after this one
        // stay unwritten.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Turns the run-time pixel type into sample type and channel count, so the loops are compiled for
// each layout. The job is only read, and can be shared by all strips.
uint8_t sharpen_strip_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, void *data)
{
    const auto &job = *static_cast<const sharpen_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return sharpen_band<uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return sharpen_band<uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return sharpen_band<uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return sharpen_band<uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t sharpen_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The sharpened input, without the amount, into a new output like the input; a null title
// shows no progress.
uint8_t sharpen_buffer(const pixel_buffer *in, pixel_buffer *out, const sharpen_settings *s, const char16_t *title)
{
    // Levels for both depths are worked out once, before any row, and sharpen_band picks one by
    // sample size. The job lives on this stack frame, so it is valid only until run_strips
    // returns.
    sharpen_job job = {s->kernel == 1 ? 1 : 0,
                       {get_sharpen_levels(false, s->thresholdb, s->thresholdw, s->maxovershoot, s->maxundershoot,
                                           s->strength),
                        get_sharpen_levels(true, s->thresholdb, s->thresholdw, s->maxovershoot, s->maxundershoot,
                                           s->strength)}};
    if (alloc_output_like(in, out))
        return 1;
    return run_strips(sharpen_strip_rows, title, in, out, &job, 1);
}

uint8_t process_sharpen(transformation_run *run)
{
    const auto *s = static_cast<const sharpen_settings *>(run->settings);
    if (refuse_input_type(run, sharpen_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    // An amount of -1 means no blending and is tested first, so it is never judged as a neutral
    // percentage. A neutral amount needs no sharpening: the result is a plain copy of the input.
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    // Only the refusal matters at this point, so the returned mask is dropped. Asking before the
    // sharpening avoids doing the work for a run that is then refused.
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    // The code is returned unchanged, so a stop from the progress reaches the caller with its own
    // value.
    if (uint8_t result = sharpen_buffer(in, run->output, s, u"Sharpen"))
        return result;
    if (amount->amount == -1)
        return 0;
    // The blend needs the full-strength result in the output and the untouched input beside it, so
    // it has to come last.
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps sharpen_steps = {
    .command = u"sharpen",
    .title = u"Sharpen",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(sharpen_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<sharpen_keys>,
    .parse_keys = parse_sharpen_keys,
    .process = process_sharpen,
};

// ---- window ----------------------------------------------------------------------------------

constexpr sharpen_rows sharpen_control_rows = {.halo_id = 104,
                                               .threshold_id = 106,
                                               .strength_id = 108,
                                               .threshold_caption = u"Threshold",
                                               .strength_max = 2,
                                               .strength_percent = true};

sharpen_fields sharpen_fields_of(transformation_window *w)
{
    auto *s = static_cast<sharpen_settings *>(w->run.settings);
    // The pointers lead into the live settings, so the rows work on the same values that the
    // process step reads. The order must match the members of sharpen_fields.
    return {&s->maxovershoot, &s->maxundershoot, &s->thresholdb, &s->thresholdw, &s->strength};
}

void refresh_sharpen_controls(transformation_window *w)
{
    show_schema_controls<sharpen_keys>(w);
    show_sharpen_rows(w, sharpen_control_rows, sharpen_fields_of(w));
}

int create_sharpen_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_key_row(w, x, &y, width, sharpen_keys[0]);
    // The calls take y by address and move it down, so the order of this list is the order of the
    // rows on screen.
    for (int id : {sharpen_control_rows.halo_id, sharpen_control_rows.threshold_id, sharpen_control_rows.strength_id})
        add_sharpen_row(w, x, &y, width, sharpen_control_rows, id);
    refresh_sharpen_controls(w);
    // The height leaves out the spacing below the last row.
    return y - top - w->font.spacing;
}

bool sharpen_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    bool released = false;
    // The three slider rows see each message first, and their answer is final once they take it.
    // Only what they leave goes on to the schema's popup.
    if (take_sharpen_row_message(w, sharpen_control_rows, sharpen_fields_of(w), message, wparam, lparam, &released))
        return released;
    return take_schema_message<sharpen_keys>(w, message, wparam, lparam);
}

// The rows that follow the window's width.
constexpr int32_t sharpen_wide_controls[] = {102, 103, 104, 105, 106, 107, 108, 0};

const transformation_window_steps sharpen_window = {
    .steps = &sharpen_steps,
    .class_name = u"sharpen",
    .help_topic = 1370,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<sharpen_keys>,
    .create_controls = create_sharpen_controls,
    .wide_controls = sharpen_wide_controls,
    .refresh_controls = refresh_sharpen_controls,
    .control_message = sharpen_control_message,
};

} // namespace

uint8_t sharpen_image(const pixel_buffer *input, pixel_buffer *output, int32_t kernel, double maxovershoot,
                      double maxundershoot, double threshold, double strength, bool show_progress)
{
    // The null test must come first, as the others read the input. The range relies on the order
    // of the pixel type values; a type inside it that has no case in sharpen_strip_rows still
    // fails there with 1.
    if (!input || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48 || !has_pixels(input))
        return 1;
    sharpen_settings s = {};
    s.kernel = kernel, s.maxovershoot = maxovershoot, s.maxundershoot = maxundershoot;
    // The single threshold serves both the dark and the light end, as the old text key does.
    s.thresholdb = s.thresholdw = threshold, s.strength = strength;
    return sharpen_buffer(input, output, &s, show_progress ? u"Sharpen" : nullptr);
}

// The functions above sit in an unnamed namespace, so the rest of the program reaches them through
// this descriptor's tables; sharpen_image is the one direct entry.
TRANSFORMATION_DESCRIPTOR(sharpen) = describe<sharpen_window>(menu_sharpen);
