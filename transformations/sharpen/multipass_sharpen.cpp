// Multipass Sharpen: up to three sharpening passes, each on the result of the one before.  A
// pass pushes every sample away from an edge-preserving local mean of its input (a range-limited
// mean or a guided filter) by a factor, under the thresholds and halo limits of Unsharp Mask,
// after remapping the samples onto a dynamic range.  Small radii in one pass and large ones in
// another sharpen fine detail and local contrast together.  Adjust calls one pass without a
// window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "controls/canceled_dialog.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_key.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/sharpen/sharpen_controls.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/split_preview.h"
#include "transformations/tone/adjust_services.h"
#include "transformations/blur/mean_image.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct sharpen_pass_settings
{
    // 0 turns the pass off; an active pass is accepted up to multipass_max_radius.
    int32_t radius;
    int32_t blur_threshold; // range of the mean, or the guided filter's regularisation, on 0..255
    double strength;        // 1 leaves a sample where it is
    // Fractions of the full range rather than 0..255 levels: the old key's value is divided by 255
    // before it is stored here. With both thresholds at 1 the pass counts as inactive.
    double thresholdb;
    double thresholdw;
    // With both limits at 0 the pass counts as inactive, as no overshoot or undershoot would be
    // allowed.
    double maxovershoot;
    double maxundershoot;
};

struct multipass_sharpen_settings
{
    amount_settings amount;
    int32_t enabled[3];
    // Which pass the window shows and edits, 0..2. The processing does not read it.
    int32_t current_pass;
    sharpen_pass_settings passes[3];
    int32_t method; // 0 range-limited mean, 1 guided filter
    int32_t what;   // 1: the largest channel of RGB pixels alone
    int32_t drv1, drv2; // every active pass maps its samples onto drv1..drv2 (8-bit levels)
};

constexpr sharpen_pass_settings default_pass = {5, 100, 1.5, 0.04, 0.04, 0.1, 0.1};

// ---- settings text ---------------------------------------------------------------------------

void set_multipass_sharpen_defaults(void *settings)
{
    // Leaves the amount member alone; sharpen_single_pass, which calls this directly, fills it in
    // itself.
    auto *s = static_cast<multipass_sharpen_settings *>(settings);
    s->enabled[0] = 1, s->enabled[1] = s->enabled[2] = 0;
    s->current_pass = 0;
    for (sharpen_pass_settings &p : s->passes)
        p = default_pass;
    s->method = 1;
    s->what = 0;
    s->drv1 = 0, s->drv2 = 255;
}

// The values after a pass key, as far as the line reaches: a field whose token is missing or
// not a number keeps its value.
void read_pass_values(int count, const char16_t *const *tokens, const char16_t *key, int first_reals,
                      int value_count, double *values)
{
    // find_arg answers true when the key is absent, and values then keeps what the caller put
    // there.
    int at = 0;
    if (find_arg(count, tokens, key, &at))
        return;
    // Bounded by the tokens as well as by value_count, so a line that ends early changes just the
    // leading fields.
    for (int i = 0; i < value_count && at + i < count; i++)
    {
        // The first first_reals values are whole numbers and the rest are reals. They share one
        // array of doubles, which holds an int exactly.
        if (i < first_reals)
        {
            int v = 0;
            if (!parse_int(tokens[at + i], &v))
                values[i] = v;
        }
        else
        {
            double v = 0;
            if (!parse_double(tokens[at + i], &v))
                values[i] = v;
        }
    }
}

bool parse_multipass_sharpen_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<multipass_sharpen_settings *>(settings);
    // Lines from before the guided filter used the range-limited mean.
    if (get_int_arg(count, tokens, u"method", &s->method))
        s->method = 0;
    get_int_arg(count, tokens, u"what", &s->what);
    get_int_arg(count, tokens, u"drv1", &s->drv1);
    get_int_arg(count, tokens, u"drv2", &s->drv2);
    get_int_arg(count, tokens, u"current_pass", &s->current_pass);
    // The window code indexes passes with this value without a further check.
    s->current_pass = std::clamp(s->current_pass, 0, 2);
    for (int k = 0; k < 3; k++)
    {
        // Three sources are layered for each pass: the present settings, then the old key passN,
        // then passaN. Each layer starts from the result of the one before, so a field missing
        // from the line falls back to the earlier layer.
        sharpen_pass_settings &p = s->passes[k];
        char16_t key[16];
        // The old key: one threshold T on 0..255 for both.
        double old[7] = {double(s->enabled[k]), double(p.radius), double(p.blur_threshold), -1, p.strength,
                         p.maxovershoot, p.maxundershoot};
        format_text(key, u"pass%d", k + 1);
        read_pass_values(count, tokens, key, 4, 7, old);
        // -1 marks an old key that gave no threshold. A value of 51 becomes 0.2 for both
        // thresholds.
        if (old[3] != -1)
            p.thresholdb = p.thresholdw = old[3] / 255.0;
        // The newer key has two thresholds where the old one has one, so the last three fields
        // move up by one index: old[4] to old[6] seed values[5] to values[7].
        double values[8] = {old[0],       old[1],       old[2],          p.thresholdb,
                            p.thresholdw, old[4],       old[5],          old[6]};
        format_text(key, u"passa%d", k + 1);
        read_pass_values(count, tokens, key, 3, 8, values);
        s->enabled[k] = int32_t(values[0]), p.radius = int32_t(values[1]), p.blur_threshold = int32_t(values[2]);
        p.thresholdb = values[3], p.thresholdw = values[4], p.strength = values[5];
        p.maxovershoot = values[6], p.maxundershoot = values[7];
    }
    // npasses can switch passes off but not on. With npasses 1, pass 1 keeps its switch and passes
    // 2 and 3 are turned off; a negative count is taken as 0 so that the index stays valid.
    int passes = 0;
    if (!get_int_arg(count, tokens, u"npasses", &passes))
        for (int k = std::max(passes, 0); k < 3; k++)
            s->enabled[k] = 0;
    return false;
}

int write_multipass_sharpen_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const multipass_sharpen_settings *>(w->run.settings);
    // Has to be paired with end_c_number_format below, so an early return must not be added
    // between the two.
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    int n = format_text(out, size,
                        u"multipass_sharpen 0 amount %s method %d what %d drv1 %d drv2 %d current_pass %d display %d "
                        u"sync_scroll %d",
                        amount, s->method, s->what, s->drv1, s->drv2, s->current_pass, w->run.display,
                        w->run.sync_scroll);
    // n is tested before each pass: once it is negative or has reached size, size - n would wrap
    // to a huge unsigned number and out + n would leave the buffer.
    for (int k = 0; k < 3 && n >= 0 && size_t(n) < size; k++)
    {
        const sharpen_pass_settings &p = s->passes[k];
        // Writes the passa form with separate thresholds; the older pass form is read but not
        // written.
        n += format_text(out + n, size - size_t(n), u" passa%d %d %d %d %4zf %4zf %4zf %4zf %4zf", k + 1, s->enabled[k],
                         p.radius, p.blur_threshold, p.thresholdb, p.thresholdw, p.strength, p.maxovershoot,
                         p.maxundershoot);
    }
    end_c_number_format();
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

bool is_pass_inactive(const multipass_sharpen_settings *s, int k)
{
    const sharpen_pass_settings &p = s->passes[k];
    // Skipping a pass skips its remap onto drv1..drv2 as well, so a line whose passes are all
    // inactive returns the input unchanged even with a narrowed dynamic range. An amount of -1 is
    // kept away from the neutral test because it asks for the bare result.
    return (s->amount.amount != -1 && is_amount_neutral(&s->amount)) || !s->enabled[k] || p.strength == 1 ||
           p.radius == 0 || (p.maxovershoot == 0 && p.maxundershoot == 0) || (p.thresholdb == 1 && p.thresholdw == 1);
}

// Gives the upper bound for the loops over the passes, or -1 when there is nothing to do.
int find_last_active_pass(const multipass_sharpen_settings *s)
{
    for (int k = 2; k >= 0; k--)
        if (!is_pass_inactive(s, k))
            return k;
    return -1;
}

// What one pass's rows read: the mean image, the remap tables and the levels.
struct pass_job
{
    // Borrowed: the image belongs to the caller of run_multipass_pass and has to outlive the
    // strips.
    const pixel_buffer *mean;
    // Just one of the two tables is filled, the one that matches the sample size of the pass
    // input.
    std::vector<uint8_t> remap8;
    std::vector<uint16_t> remap16;
    sharpen_levels levels;
};

// Memory from malloc has to go back through free, not through the delete that unique_ptr uses by
// default.
struct pass_free
{
    void operator()(void *p) const { std::free(p); }
};

template<typename T, int C>
uint8_t pass_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                  const pass_job &job)
{
    const int32_t w = in->width;
    const size_t n = size_t(w) * C;
    // One remapped row for this call alone, since the job is shared between bands and must not be
    // written to. The input stays untouched because it may be the run's own input or a stored
    // result.
    std::unique_ptr<T, pass_free> remapped(static_cast<T *>(std::malloc(sizeof(T) * n)));
    if (!remapped)
        return 1;
    const T *table = nullptr;
    if constexpr (sizeof(T) == 1)
        table = job.remap8.data();
    else
        table = job.remap16.data();
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        T *r = remapped.get();
        // The table has an entry for each possible sample value, 256 or 65536, so the lookup needs
        // no range check.
        for (size_t i = 0; i < n; i++)
            r[i] = table[row[i]];
        // The mean comes from the input before the remap, while r holds the samples after it.
        sharpen_row<T, C, true>(r, reinterpret_cast<const T *>(job.mean->rows[y]), reinterpret_cast<T *>(out->rows[y]),
                                w, job.levels);
        // Counts one finished row; a nonzero answer ends the band at once and is passed up as the
        // result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t multipass_sharpen_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                               int32_t first, int32_t last, void *data)
{
    const auto &job = *static_cast<const pass_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return pass_band<uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return pass_band<uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return pass_band<uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return pass_band<uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// The sharpened rows of input into result (allocated like input; every sample is written),
// against the mean image in *mean: one made here when it holds none, and left there for the
// caller.
uint8_t sharpen_against_mean(const pixel_buffer *input, pixel_buffer *result, const sharpen_pass_settings &p,
                             int32_t method, pass_job *job, pixel_buffer *mean)
{
    // Whether to make a mean is decided by the pixels alone, not by the settings. A caller that
    // keeps means has to empty *mean when the radius, blur threshold, method or input changes, or
    // the old one would be used again.
    if (!has_pixels(mean) && compute_mean_image(input, mean, p.radius, p.blur_threshold, method))
        return 1;
    if (alloc_pixel_buffer_with_profile_for_overwrite(result, input->type, input->width, input->height,
                                                      input->resolution, input->profile, input->profile_size,
                                                      input->tags))
        return 1;
    job->mean = mean;
    return run_strips(multipass_sharpen_rows, u"Multipass Sharpen", input, result, job, 1);
}

// One pass from pass_input into result, keeping its type; the pass's mean image is taken from
// *mean when it holds one, else made there.
uint8_t run_multipass_pass(const pixel_buffer *pass_input, pixel_buffer *result, const multipass_sharpen_settings *s,
                           int k, pixel_buffer *mean)
{
    // Does not ask is_pass_inactive; leaving out a pass without effect is up to the caller.
    const sharpen_pass_settings &p = s->passes[k];
    const bool wide = pass_input->type == pixel_type_gray16 || pass_input->type == pixel_type_rgb48;
    pass_job job;
    job.levels = get_sharpen_levels(wide, p.thresholdb, p.thresholdw, p.maxovershoot, p.maxundershoot, p.strength);
    // 64 bits because the 16-bit table multiplies up to 65535 by 65535, more than an int32_t
    // holds.
    const int64_t low = s->drv1, high = s->drv2;
    if (wide)
    {
        job.remap16.resize(65536);
        // 257 takes an 8-bit level to 16 bits, as 257 * 255 = 65535. With drv1 0 and drv2 255 the
        // table is the identity.
        for (int64_t i = 0; i < 65536; i++)
            job.remap16[size_t(i)] = uint16_t(clamp_u16(int(257 * low + (257 * high - 257 * low) * i / 65535)));
    }
    else
    {
        job.remap8.resize(256);
        // With drv1 10 and drv2 245, level 128 becomes 10 + 235 * 128 / 255 = 127 in whole
        // numbers. The clamp keeps entries within a sample when the levels lie outside 0..255.
        for (int64_t i = 0; i < 256; i++)
            job.remap8[size_t(i)] = uint8_t(clamp_u8(int(low + (high - low) * i / 255)));
    }
    const bool colour = pass_input->type == pixel_type_rgb24 || pass_input->type == pixel_type_rgb48;
    // Gray input takes this path whatever the value of what, since it has no channels to choose
    // from.
    if (!colour || s->what != 1)
        return sharpen_against_mean(pass_input, result, p, s->method, &job, mean);
    pixel_buffer level{}, sharpened{};
    // Set to failure in advance, so that a step failing in the chain below falls through to the
    // two frees with the right answer. In this branch *mean holds the mean of the one-channel
    // level image, not of the colours.
    uint8_t failed = 1;
    if (!make_max_channel_image(pass_input, &level) &&
        !sharpen_against_mean(&level, &sharpened, p, s->method, &job, mean) &&
        !alloc_pixel_buffer_with_profile_for_overwrite(result, pass_input->type, pass_input->width, pass_input->height,
                                                       pass_input->resolution, pass_input->profile,
                                                       pass_input->profile_size, pass_input->tags))
        failed = rescale_to_level_image(pass_input, &level, &sharpened, result) ? 1 : 0;
    free_pixel_buffer(&level);
    free_pixel_buffer(&sharpened);
    return failed;
}

// ---- stored passes ---------------------------------------------------------------------------

// A window keeps each pass's mean image and result, for the preview crop and for the whole image,
// so that a change to one pass costs that pass and the ones after it.  Each stored image carries
// the key of everything it was made from (the pass input's pixels, then the pass's settings), so
// a change discards exactly what depends on it.
struct multipass_stored_pass
{
    // Two keys, because the mean depends on fewer settings than the result: changing the strength
    // remakes the result and keeps the mean.
    uint64_t mean_key, result_key; // 0: nothing stored
    pixel_buffer mean, result;
};

struct multipass_store
{
    // The value of the state's clock at the last use; the smaller one is the store to give up.
    uint64_t input_key, last_use;
    multipass_stored_pass passes[3];
};

struct multipass_state
{
    multipass_store stores[2]; // the preview crop's and the whole image's
    uint64_t clock;
};

void free_stored_passes(multipass_store *store)
{
    for (multipass_stored_pass &sp : store->passes)
    {
        // Images and keys are dropped together, so that a key cannot vouch for an image that is
        // gone.
        free_pixel_buffer(&sp.mean);
        free_pixel_buffer(&sp.result);
        sp.mean_key = sp.result_key = 0;
    }
}

// The store made from these input pixels, or the one used least lately, emptied for them.
multipass_store *find_multipass_store(multipass_state *st, uint64_t input_key)
{
    // A match ends the search; otherwise the store with the smallest last_use is left, and a tie
    // goes to the first. With both at 0, one image takes stores[0], a second takes stores[1], and
    // a third replaces whichever was used longer ago.
    multipass_store *store = &st->stores[0];
    for (multipass_store &candidate : st->stores)
        if (candidate.input_key == input_key)
        {
            store = &candidate;
            break;
        }
        else if (candidate.last_use < store->last_use)
            store = &candidate;
    if (store->input_key != input_key)
    {
        free_stored_passes(store);
        store->input_key = input_key;
    }
    // Counted before it is stored, so a store that has been used ranks above one whose last_use is
    // still 0.
    store->last_use = ++st->clock;
    return store;
}

void free_multipass_state(transformation_run *run)
{
    // Frees the images held by the state but not the state's own memory. A run without state is
    // accepted.
    if (auto *st = static_cast<multipass_state *>(run->state))
        for (multipass_store &store : st->stores)
            free_stored_passes(&store);
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t multipass_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                     pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The window's range.  The range mean costs the square of the radius a row, so a damaged line's
// radius is refused rather than run for hours.
constexpr int32_t multipass_max_radius = 128;

bool is_pass_radius_usable(int32_t radius)
{
    return radius >= 0 && radius <= multipass_max_radius;
}

// Each active pass reads the result of the active pass before it, and the amount is applied once
// at the end, between the original input and the last result. A store replaces the local results
// when the run belongs to a window.
uint8_t process_multipass_sharpen(transformation_run *run)
{
    const auto *s = static_cast<const multipass_sharpen_settings *>(run->settings);
    if (refuse_input_type(run, multipass_types))
        return 1;
    const int last = find_last_active_pass(s);
    // Radii are checked before the first pass starts, so a bad third pass does not cost the time
    // of the other two. A pass that is inactive may hold an unusable radius.
    for (int k = 0; k <= last; k++)
        if (!is_pass_inactive(s, k) && !is_pass_radius_usable(s->passes[k].radius))
        {
            format_text(run->img->error_text, image_text_size, u"Pass %d: radius %d is outside 0..%d", k + 1,
                        s->passes[k].radius, multipass_max_radius);
            return 1;
        }
    const pixel_buffer *in = run->working_input;
    // Without an active pass the output is a plain copy, and the mask is not asked for.
    if (last < 0)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    // Only a window runs the same passes again; a replay keeps nothing.
    auto *st = static_cast<multipass_state *>(run->state);
    // A key of 0 means work without a store, so hashing the pixels is left out when there is no
    // window or no state.
    const uint64_t input_key = st && run->img && run->img->window ? pixel_buffer_key(in) : 0;
    multipass_store *store = input_key ? find_multipass_store(st, input_key) : nullptr;
    // Used when there is no store. The results stay allocated to the end, since current may point
    // to one of them until the blend is done.
    pixel_buffer results[3] = {};
    const pixel_buffer *current = in;
    // Stands for everything that the current image was made from: the input pixels at first, then
    // also the settings of each active pass so far.
    uint64_t key = input_key;
    uint8_t failed = 0;
    for (int k = 0; k <= last && !failed; k++)
    {
        // An inactive pass leaves both current and key as they are, so switching off the second
        // pass feeds the third from the first and gives it another key.
        if (is_pass_inactive(s, k))
            continue;
        if (!store)
        {
            pixel_buffer mean{};
            failed = run_multipass_pass(current, &results[k], s, k, &mean);
            free_pixel_buffer(&mean);
            current = &results[k];
            continue;
        }
        const sharpen_pass_settings &p = s->passes[k];
        // For gray input what has no effect, so it is left out of the key and toggling it discards
        // nothing.
        const bool luminance = s->what == 1 && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
        uint64_t mean_key = key;
        // These four settings and the pass input decide the mean. Anything new that changes how
        // compute_mean_image is called has to be added here, or an outdated mean would be reused.
        for (int32_t v : {p.radius, p.blur_threshold, s->method, luminance ? 1 : 0})
            mean_key = mix_key(mean_key, uint64_t(uint32_t(v)));
        // The remap and the strength, threshold and halo settings affect the result alone.
        // Starting from mean_key makes the result depend on whatever the mean depends on.
        uint64_t result_key = mix_key(mix_key(mean_key, uint64_t(uint32_t(s->drv1))), uint64_t(uint32_t(s->drv2)));
        for (double v : {p.strength, p.thresholdb, p.thresholdw, p.maxovershoot, p.maxundershoot})
            result_key = mix_key_real(result_key, v);
        multipass_stored_pass &sp = store->passes[k];
        // Must come before the run below, because sharpen_against_mean would take a mean that
        // still has pixels for the right one.
        if (sp.mean_key != mean_key)
        {
            free_pixel_buffer(&sp.mean);
            sp.mean_key = 0;
        }
        if (sp.result_key != result_key)
        {
            free_pixel_buffer(&sp.result);
            sp.result_key = 0;
            // When only the result was out of date, sp.mean still has its pixels and the costly
            // mean is not computed again.
            failed = run_multipass_pass(current, &sp.result, s, k, &sp.mean);
            if (failed)
            {
                // A stop or an error can leave either image incomplete, so both go. If mean_key is
                // unchanged and still matches next time, the mean is made anew, because
                // sharpen_against_mean looks at the pixels and not at the key.
                free_pixel_buffer(&sp.mean);
                free_pixel_buffer(&sp.result);
                break;
            }
            // The keys are set after the pass has succeeded, so an interrupted image is not taken
            // for a finished one.
            sp.mean_key = mean_key;
            sp.result_key = result_key;
        }
        current = &sp.result;
        // The next pass builds on this result, so its keys start from result_key. A change to pass
        // 1 therefore remakes passes 2 and 3, while a change to pass 3 leaves the first two as
        // stored.
        key = result_key;
    }
    // The result is copied or blended into the output rather than handed over, because a stored
    // image must remain for the next run.
    const amount_settings *amount = run_amount(run);
    // The blend writes every sample: the last result has the input's type and size.
    if (!failed && amount->amount == -1)
        failed = copy_pixel_buffer(current, run->output) ? 1 : 0;
    else if (!failed)
        failed =
            alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, in->width, in->height, in->resolution,
                                                          in->profile, in->profile_size, in->tags) ||
                    apply_amount_to_output(in, current, run->output, amount)
                ? 1
                : 0;
    // Comes after the blend, which may read one of these. In a run with a store they have stayed
    // empty.
    for (pixel_buffer &b : results)
        free_pixel_buffer(&b);
    return failed;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps multipass_sharpen_steps = {
    .command = u"multipass_sharpen",
    .title = u"Multipass Sharpen",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(multipass_sharpen_settings),
    .state_size = sizeof(multipass_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_multipass_sharpen_defaults,
    .parse_keys = parse_multipass_sharpen_keys,
    .process = process_multipass_sharpen,
    .free_state = free_multipass_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int multipass_pass_bar_id = 117;
constexpr int multipass_range_id = 126; // each slider's label one id below it
constexpr int multipass_radius_id = 101;
// Breaks the rule of one id below, so the label code and the layout name this id explicitly.
constexpr int multipass_radius_label_id = 130; // one below would be the amount control
constexpr int multipass_blur_threshold_id = 103;
constexpr int multipass_bilateral_item_id = 123;
constexpr int multipass_guided_item_id = 124;
constexpr int multipass_luminance_item_id = 119;
constexpr sharpen_rows multipass_rows = {.halo_id = 109,
                                         .threshold_id = 107,
                                         .strength_id = 105,
                                         .threshold_caption = u"Sharpen Threshold",
                                         .strength_max = 5,
                                         .strength_percent = false};

// Where the tab strip lies, below the controls.
struct multipass_window_state
{
    // Written by create_multipass_controls and read by the painting, the click test and the
    // repaint request, so the three agree on one place.
    RECT tabs;
};

multipass_sharpen_settings *multipass_settings_of(transformation_window *w)
{
    return static_cast<multipass_sharpen_settings *>(w->run.settings);
}

multipass_window_state *multipass_state_of(transformation_window *w)
{
    // May be null: before the controls are created, after WM_DESTROY, or when the allocation
    // failed. Callers test for it.
    return static_cast<multipass_window_state *>(w->own);
}

// Hands out pointers into the current pass, so they have to be fetched anew after current_pass
// changes.
sharpen_fields multipass_fields_of(transformation_window *w)
{
    multipass_sharpen_settings *s = multipass_settings_of(w);
    sharpen_pass_settings &p = s->passes[s->current_pass];
    return {&p.maxovershoot, &p.maxundershoot, &p.thresholdb, &p.thresholdw, &p.strength};
}

void show_multipass_labels(transformation_window *w)
{
    multipass_sharpen_settings *s = multipass_settings_of(w);
    const sharpen_pass_settings &p = s->passes[s->current_pass];
    char16_t text[96];
    // Dividing by 2.55 turns a 0..255 level into a percentage: 255 shows as 100.0%.
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->drv1 / 2.55, s->drv2 / 2.55);
    SetWindowTextW(GetDlgItem(w->window, multipass_range_id - 1), text);
    format_text(text, u"Blur Radius: %d", p.radius);
    SetWindowTextW(GetDlgItem(w->window, multipass_radius_label_id), text);
    // The default blur threshold of 100 shows as 39.22%.
    format_text(text, u"Blur Threshold: %2f%%", p.blur_threshold * 100.0 / 255);
    SetWindowTextW(GetDlgItem(w->window, multipass_blur_threshold_id - 1), text);
}

void refresh_multipass_controls(transformation_window *w)
{
    multipass_sharpen_settings *s = multipass_settings_of(w);
    const sharpen_pass_settings &p = s->passes[s->current_pass];
    set_dynamic_range_slider_values(GetDlgItem(w->window, multipass_range_id), s->drv1, s->drv2, 0, 255, 0);
    HWND bar = GetDlgItem(w->window, multipass_pass_bar_id);
    // The buttons show the three switches, whichever pass is current; the sliders below show the
    // current pass alone.
    for (int k = 0; k < 3; k++)
        set_image_bar_button_down(bar, k, s->enabled[k] != 0);
    set_slider_values(GetDlgItem(w->window, multipass_radius_id), p.radius * slider_scale / 128, -1);
    set_slider_values(GetDlgItem(w->window, multipass_blur_threshold_id), p.blur_threshold * slider_scale / 255, -1);
    show_sharpen_rows(w, multipass_rows, multipass_fields_of(w));
    show_multipass_labels(w);
    // The tabs are painted straight onto the window, not made of controls, so the area has to be
    // invalidated for a new pass or switch to show.
    if (multipass_state_of(w))
        InvalidateRect(w->window, &multipass_state_of(w)->tabs, TRUE);
}

int create_multipass_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    // Allocated once and released at WM_DESTROY. If it fails, the window works without tabs, and
    // the pass buttons still choose the pass.
    if (!w->own)
        w->own = std::calloc(1, sizeof(multipass_window_state));
    static const char16_t *const widest[] = {u"Dynamic Range: 100.0%..100.0%", u"Blur Threshold: 100.00%", nullptr};
    add_label_row(w, x, &y, width, u"", widest, multipass_range_id - 1);
    // Keeps the range slider and the rows after it from becoming narrower than twelve text lines
    // are high.
    if (*width < 12 * w->font.line_height)
        *width = 12 * w->font.line_height;
    create_dynamic_range_slider(x, y, *width, w->window, multipass_range_id);
    y += w->font.control_height + w->font.spacing;
    static const char16_t *const pass_names[] = {u"1.bmp", u"2.bmp", u"3.bmp"};
    static const char16_t *const pass_tips[] = {u"Enable pass 1 when depressed", u"Enable pass 2 when depressed",
                                                u"Enable pass 3 when depressed"};
    create_image_bar(x, y, image_bar_toggle, w->font.button_size, 3, 1, pass_names, pass_tips, w->window,
                     multipass_pass_bar_id);
    y += w->font.button_size + w->font.spacing;
    add_sharpen_row(w, x, &y, width, multipass_rows, multipass_rows.halo_id);
    for (const auto &[label, slider] :
         {std::pair{multipass_radius_label_id, multipass_radius_id},
          std::pair{multipass_blur_threshold_id - 1, multipass_blur_threshold_id}})
    {
        add_label_row(w, x, &y, width, u"", widest, label);
        add_slider_row(w, x, &y, width, 0, slider);
    }
    add_sharpen_row(w, x, &y, width, multipass_rows, multipass_rows.strength_id);
    add_sharpen_row(w, x, &y, width, multipass_rows, multipass_rows.threshold_id);
    // y has reached the end of the rows here, so the tabs lie directly below the last one, one
    // line and one spacing high.
    if (multipass_window_state *state = multipass_state_of(w))
        state->tabs = {x, y, x + *width, y + w->font.line_height + w->font.spacing};
    y += w->font.line_height + 2 * w->font.spacing;
    // Runs after the controls and the tab rectangle exist, since it fills the one and invalidates
    // the other.
    refresh_multipass_controls(w);
    return y - top - w->font.spacing;
}

void extend_multipass_menu(transformation_window *w, HMENU menu)
{
    const multipass_sharpen_settings *s = multipass_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->method == 0 ? MF_CHECKED : 0u), multipass_bilateral_item_id,
                u"Bilateral Filter");
    AppendMenuW(menu, MF_STRING | (s->method == 1 ? MF_CHECKED : 0u), multipass_guided_item_id, u"Guided Filter");
    // The luminance item is left out when there is no input yet or when it is gray, where the
    // choice has no effect.
    const pixel_buffer *in = w->run.working_input;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->what == 1 ? MF_CHECKED : 0u), multipass_luminance_item_id,
                u"Sharpen Luminance only");
}

// A pass button stores the three switches; the clicked pass becomes the current one unless it
// is now off, when the first pass that is on takes its place.
void take_pass_buttons(transformation_window *w, int clicked)
{
    multipass_sharpen_settings *s = multipass_settings_of(w);
    HWND bar = GetDlgItem(w->window, multipass_pass_bar_id);
    for (int k = 0; k < 3; k++)
        s->enabled[k] = is_image_bar_button_down(bar, k) ? 1 : 0;
    // If passes 1 and 3 are on and a click turns pass 1 off, pass 3 becomes current. With no pass
    // left on, the clicked one stays current so that its settings can still be edited.
    if (clicked >= 0 && clicked < 3)
    {
        s->current_pass = clicked;
        if (!s->enabled[clicked])
            for (int k = 0; k < 3; k++)
                if (s->enabled[k])
                {
                    s->current_pass = k;
                    break;
                }
    }
    refresh_multipass_controls(w);
}

// True reports a finished change. Slider movements update the settings and labels but return false
// until the thumb is released.
bool multipass_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    multipass_sharpen_settings *s = multipass_settings_of(w);
    // Bound to the pass that is current on entry; take_pass_buttons may change current_pass, so p
    // must not be used after that call.
    sharpen_pass_settings &p = s->passes[s->current_pass];
    switch (message)
    {
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case multipass_bilateral_item_id: s->method = 0; return true;
        case multipass_guided_item_id: s->method = 1; return true;
        case multipass_luminance_item_id: s->what = s->what == 1 ? 0 : 1; return true;
        default: return false;
        }
    case image_bar_click_message:
        if (int(wparam) != multipass_pass_bar_id)
            return false;
        take_pass_buttons(w, int(lparam));
        return true;
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (int(wparam) != multipass_range_id)
            return false;
        // The message packs both ends into one value, drv1 in the low 16 bits and drv2 in the high
        // 16; the int16_t casts restore a sign.
        s->drv1 = int16_t(lparam & 0xFFFF), s->drv2 = int16_t((lparam >> 16) & 0xFFFF);
        show_multipass_labels(w);
        return message == dynamic_range_released_message;
    case slider_moved_message:
    case slider_released_message:
    {
        const int value = int16_t(lparam & 0xFFFF);
        // The inverse of the scaling in refresh_multipass_controls: a thumb at half of
        // slider_scale gives radius 64.
        if (int(wparam) == multipass_radius_id)
            p.radius = round_to_int(value * 128.0 / slider_scale);
        else if (int(wparam) == multipass_blur_threshold_id)
            p.blur_threshold = value * 255 / slider_scale;
        else
        {
            // What remains may belong to the halo, strength or threshold row. The helper writes
            // through the field pointers, and both its answer and the release flag are needed to
            // report a finished change.
            bool released = false;
            return take_sharpen_row_message(w, multipass_rows, multipass_fields_of(w), message, wparam, lparam,
                                            &released) &&
                   released;
        }
        show_multipass_labels(w);
        return message == slider_released_message;
    }
    default: return false;
    }
}

// The three tabs: black for a pass that is on, gray for one that is off; the current tab stays
// open towards the controls above it.
void draw_pass_tabs(transformation_window *w, HDC dc)
{
    const multipass_window_state *state = multipass_state_of(w);
    if (!state)
        return;
    const multipass_sharpen_settings *s = multipass_settings_of(w);
    const RECT &r = state->tabs;
    // Whole-number division can leave up to two pixels at the right edge outside the drawn tabs.
    const int third = (r.right - r.left) / 3, inset = w->font.spacing;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    for (int k = 0; k < 3; k++)
    {
        const int left = r.left + k * third, right = left + third;
        MoveToEx(dc, left, r.top, nullptr);
        LineTo(dc, left, r.bottom - inset);
        LineTo(dc, right, r.bottom - inset);
        LineTo(dc, right, r.top);
        // The outline goes down the left side, along the bottom and up the right; this closes the
        // top for the tabs that are not current.
        if (k != s->current_pass)
            LineTo(dc, left, r.top);
        SetTextColor(dc, s->enabled[k] ? 0x000000 : 0x646464);
        char16_t label[16];
        format_text(label, u"Pass %d", k + 1);
        RECT text = {left, r.top, right, r.bottom - inset};
        DrawTextW(dc, label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The window's font must not stay selected in a device context that belongs to the caller.
    SelectObject(dc, old_font);
}

bool multipass_window_message(transformation_window *w, UINT message, WPARAM, LPARAM lparam, LRESULT *result)
{
    multipass_window_state *state = multipass_state_of(w);
    if (!state)
        return false;
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        const RECT &r = state->tabs;
        // The right and bottom edges are outside, as usual for a RECT. A click elsewhere is passed
        // on unhandled.
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            return false;
        // With a strip 300 wide, an offset of 99 gives tab 0 and 100 gives tab 1. The max avoids a
        // division by zero for an empty strip, and the clamp keeps the index valid for passes.
        multipass_settings_of(w)->current_pass = std::clamp(int((x - r.left) * 3 / std::max<LONG>(1, r.right - r.left)), 0, 2);
        refresh_multipass_controls(w);
        *result = 0;
        return true;
    }
    case WM_DESTROY:
        std::free(w->own);
        // Cleared so that later messages find no state. Returning false lets the rest of the
        // destroy handling go on.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

const transformation_window_steps multipass_sharpen_window = {
    .steps = &multipass_sharpen_steps,
    .class_name = u"multipass sharpen",
    .help_topic = 640,
    .mask_count = 1,
    .has_auto_preview = 0,
    .in_window_preview = 1,
    .preview_run_id = 120,
    .preview_double_id = 122,
    .preview_delta_id = 121,
    .create_controls = create_multipass_controls,
    .refresh_controls = refresh_multipass_controls,
    .extend_settings_menu = extend_multipass_menu,
    .control_message = multipass_control_message,
    .window_message = multipass_window_message,
    .paint_column = draw_pass_tabs,
    .write_line = write_multipass_sharpen_line,
};

// ---- entries ---------------------------------------------------------------------------------

// A replay that fails asks whether to pass the input through instead.
uint8_t run_multipass_sharpen(image *input, image *output, int count, char16_t **tokens)
{
    const uint8_t result = run_transformation(&multipass_sharpen_steps, input, output, count, tokens);
    image *effective = input ? get_effective_image(input) : nullptr;
    // Without an output or a usable input there is nothing to pass through, so the plain result is
    // returned.
    if (!output || !effective)
        return result;
    return finish_cancelable_run(output, &effective->output, result, u"Multipass Sharpen");
}

} // namespace

// Runs one pass straight through run_multipass_pass, with no amount blend, mask or stored images,
// and returns true on failure. The output is allocated on the way, with the type and size of the
// input.
bool sharpen_single_pass(const pixel_buffer *input, pixel_buffer *output, int32_t blur_radius, int32_t blur_threshold,
                         double sharpness, double threshold_b, double threshold_w, double max_overshoot,
                         double max_undershoot, int32_t method)
{
    // The range test relies on the four supported types being consecutive from gray8 to rgb48.
    if (!input || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48 ||
        !is_pass_radius_usable(blur_radius))
        return true;
    multipass_sharpen_settings s = {};
    // Supplies drv1 0 and drv2 255, which make the remap an identity, and what 0, so colour input
    // is sharpened in its channels.
    set_multipass_sharpen_defaults(&s);
    // The values follow the member order of sharpen_pass_settings; reordering that struct would
    // silently mix them up.
    s.passes[0] = {blur_radius, blur_threshold, sharpness, threshold_b, threshold_w, max_overshoot, max_undershoot};
    s.method = method;
    s.amount.amount = amount_full;
    s.amount.second_amount = -1;
    pixel_buffer mean{};
    const bool failed = run_multipass_pass(input, output, &s, 0, &mean) != 0;
    // The mean may have been made even if a later step failed, so it is freed in both cases.
    free_pixel_buffer(&mean);
    return failed;
}

TRANSFORMATION_DESCRIPTOR(multipass_sharpen) = {&multipass_sharpen_window, menu_multipass_sharpen, nullptr,
                                                run_multipass_sharpen, open_described<multipass_sharpen_window>};
