/*
 * Turns a stored command line into a computed image, with the steps record supplying whatever
 * differs between transformations. run_transformation builds the run records and the working
 * input, lays defaults and parsed keys into the settings, then calls process. The input has to be
 * taken first, because bind_input receives it when the defaults are set. Everything travels in one
 * transformation_run, whose memory replay_run frees on every way out. A process callback can leave
 * its type check, threading and blending to process_strips_with_amount.
 */
#include "framework/run_entry.h"

#include <cstdlib>

#include "framework/settings_files.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "framework/amount_blend.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"

namespace
{

// bind_input runs before the steps' own defaults, so that those may depend on the input's size.
// The working input it receives is null when the image has no pixels.
void set_defaults(transformation_run *run, bool with_amount)
{
    const transformation_steps *steps = run->steps;
    if (with_amount)
        init_amount_settings(run_amount(run), 0, steps->amount_enabled, steps->amount_mode, steps->amount_label,
                             nullptr, run->img, -1, run->img);
    if (steps->bind_input)
        steps->bind_input(run->settings, run->working_input);
    if (steps->set_defaults)
        steps->set_defaults(run->settings);
    run->display = steps->default_display;
    run->sync_scroll = 1;
    run->auto_preview = 1;
}

} // namespace

bool parse_transformation_line(transformation_run *run, int count, const char16_t *const *tokens, bool with_amount)
{
    const transformation_steps *steps = run->steps;
    begin_c_number_format();
    // Called for its effect, with the result dropped: an unusable number met before this line must
    // not count against it.
    take_unusable_number();
    // tokens[0] is the command and tokens[1] the version, so a line of one token skips the check.
    if (count >= 2)
        check_settings_version(tokens[1], steps->settings_version,
                               steps->version_title ? steps->version_title : steps->title);
    if (with_amount)
        parse_amount_settings(count, tokens, u"amount", run_amount(run));
    get_int_arg(count, tokens, u"display", &run->display);
    get_int_arg(count, tokens, u"sync_scroll", &run->sync_scroll);
    get_int_arg(count, tokens, u"auto_preview", &run->auto_preview);
    // Values outside what the window offers fall back to their defaults.
    if (run->display < 0 || run->display > 2)
        run->display = steps->default_display;
    // Any nonzero value means on: 7 or -1 becomes 1.
    if (run->sync_scroll != 0)
        run->sync_scroll = 1;
    if (run->auto_preview != 0)
        run->auto_preview = 1;
    bool rejected = steps->parse_keys && steps->parse_keys(run->settings, count, tokens);
    // Every reader, not only the keys with a range, refuses a value that is no finite number.
    rejected = take_unusable_number() || rejected;
    // Reached for rejected lines too, since nothing above returns early; an early return would
    // leave the number format switched.
    end_c_number_format();
    return rejected;
}

bool reset_transformation_settings(transformation_run *run, int count, const char16_t *const *tokens, bool with_amount)
{
    set_defaults(run, with_amount);
    if (count <= 0)
        return false;
    if (!parse_transformation_line(run, count, tokens, with_amount))
        return false;
    // A rejected line may already have changed some settings, so the defaults are laid down a
    // second time.
    set_defaults(run, with_amount);
    return true;
}

replay_run::~replay_run()
{
    // free_state needs both records. After a failed allocation prepare_replay has not set steps
    // yet, so this call is skipped and just the plain frees below run.
    if (run.steps && run.steps->free_state && run.settings && (run.state || !run.steps->state_size))
        run.steps->free_state(&run);
    free_pixel_buffer(&run.working_copy);
    std::free(run.settings);
    std::free(run.state);
}

bool alloc_run_records(transformation_run *run, const transformation_steps *steps)
{
    // At least an amount_settings in size, because run_amount casts the start of the record to
    // that type. If the state then fails, the settings stay allocated for the run's owner to free.
    run->settings =
        std::calloc(1, steps->settings_size < sizeof(amount_settings) ? sizeof(amount_settings) : steps->settings_size);
    run->state = steps->state_size ? std::calloc(1, steps->state_size) : nullptr;
    return !run->settings || (steps->state_size && !run->state);
}

void take_working_input(transformation_run *run, image *input)
{
    // Drops the copy made by an earlier call, so the buffer must be cleared or valid on entry;
    // prepare_replay clears it beforehand.
    free_pixel_buffer(&run->working_copy);
    run->input = input ? get_effective_image(input) : nullptr;
    run->working_input = nullptr;
    if (run->input && run->input->output.type != pixel_type_none)
        run->working_input = run->steps->convert_input
                                 ? run->steps->convert_input(&run->input->output, &run->working_copy)
                                 : &run->input->output;
}

bool prepare_replay(replay_run *replay, const transformation_steps *steps, image *input, image *output_image)
{
    transformation_run &run = replay->run;
    clear_pixel_buffer(&run.working_copy);
    if (alloc_run_records(&run, steps))
        return true;
    // Must precede take_working_input, which reads convert_input from the steps.
    run.steps = steps;
    take_working_input(&run, input);
    run.img = output_image;
    run.output = output_image ? &output_image->output : nullptr;
    run.final = 1;
    return false;
}

uint8_t run_transformation(const transformation_steps *steps, image *input, image *output_image, int count,
                           char16_t **tokens)
{
    if (!output_image)
        return 1;
    replay_run replay;
    transformation_run &run = replay.run;
    if (prepare_replay(&replay, steps, input, output_image))
        return output_image->failed = 1;

    uint8_t result;
    if (reset_transformation_settings(&run, count, tokens, true))
    {
        // The image keeps the reason too: the pane shows it, and a run with nobody to answer says it.
        format_text(output_image->error_text, image_text_size, u"Illegal %s command line", steps->title);
        // Passed as an argument and not as the format, so a percent sign in the title is printed
        // as it stands.
        report_error(u"%s", output_image->error_text);
        result = 1;
    }
    else
        result = steps->process(&run);
    // Every replay tells recomputation the same way that it failed.
    output_image->failed = result;
    return result;
}

uint8_t process_strips_with_amount(transformation_run *run, uint32_t accepted_types, strip_callback callback,
                                   void *data)
{
    const pixel_buffer *in = run->working_input;
    // Types from 32 up are refused before the shift, which would be undefined for a 32-bit value.
    // Type 3, for example, tests bit 8 of accepted_types.
    if (!in || in->type >= 32 || !(accepted_types & pixel_type_bit(in->type)))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    amount_settings *amount = run_amount(run);
    // An amount of -1 turns blending off: it skips this shortcut and apply_amount below, so the
    // callback's output stands as computed.
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    if (alloc_output_like(in, run->output))
        return 1;
    uint8_t result = run_strips(callback, run->steps->title, in, run->output, data, 1);
    if (result)
        return result;
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}
