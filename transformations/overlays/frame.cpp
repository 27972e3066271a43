// Frame: the input presented as a framer would: an optional border, up to two mats with bevels
// or oval openings, a moulded frame and a wall, under a chosen light, rendered as a new 8-bit
// RGB image sized in inches at a chosen resolution.  The mats and the frame may take images
// (the extra inputs "Inner Mat", "Outer Mat" and "Frame"); the geometry and rendering are in
// frame_geometry.cpp, frame_render.cpp and frame_moulding.cpp, the window's pieces in
// frame_window.cpp.
#include <cstddef>
#include <cstdint>

#include "foundation/strings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "transformations/overlays/frame_core.h"
#include "transformations/overlays/frame_window.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------
// frame_settings (frame_core.h): every length in inches, colours as red, green, blue.

frame_settings *frame_settings_of(void *settings)
{
    return static_cast<frame_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_frame_defaults_step(void *settings)
{
    set_frame_defaults(frame_settings_of(settings));
}

bool parse_frame_keys(void *settings, int count, const char16_t *const *tokens)
{
    return parse_frame_settings(count, tokens, frame_settings_of(settings));
}

int write_frame_line(const transformation_window *w, char16_t *out, size_t size)
{
    return format_frame_settings(frame_settings_of(w->run.settings), out, size);
}

// ---- preparation -----------------------------------------------------------------------------

void free_frame_state(transformation_run *run)
{
    if (run->state)
        free_frame_buffers(static_cast<frame_state *>(run->state));
}

// ---- process ---------------------------------------------------------------------------------

// The full output: inputs converted and textures read afresh unless a window keeps them.
uint8_t process_frame_run(transformation_run *run)
{
    auto *st = static_cast<frame_state *>(run->state);
    const bool kept = st->settings && has_pixels(&st->working_input) && st->input == run->working_input;
    bind_frame_state(run, st);
    st->error_text[0] = 0;
    if (!kept)
        load_frame_inputs(st, false, true);
    else
        reload_frame_aux_inputs(st, false);
    st->full_size = 1;
    compute_frame_layout(st->settings, st);
    free_frame_caches(st);
    const uint8_t result = process_frame(st, true);
    free_frame_caches(st);
    if (result && run->img && st->error_text[0])
        copy_text_limited(run->img->error_text, st->error_text, image_text_size - 1);
    return result;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps frame_steps = {
    .command = u"frame",
    .title = u"Frame",
    .settings_size = sizeof(frame_settings),
    .state_size = sizeof(frame_state),
    .set_defaults = set_frame_defaults_step,
    .parse_keys = parse_frame_keys,
    .process = process_frame_run,
    .free_state = free_frame_state,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps frame_window_steps = {
    .steps = &frame_steps,
    .class_name = u"frame",
    .help_topic = 1010,
    .same_size = 0,
    .extra_input_count = 3,
    .has_auto_preview = 0,
    .before_and_after = 1,
    .has_amount = 0,
    .maximize_box = 1,
    .reset_clears_inputs = 1,
    .replay_reads_default = 1,
    .create_controls = create_frame_controls,
    .refresh_controls = update_frame_controls,
    .extend_settings_menu = extend_frame_settings_menu,
    .control_message = frame_control_message,
    .window_message = frame_window_message,
    .input_replaced = frame_input_replaced,
    .before_confirm = frame_before_confirm,
    .write_line = write_frame_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(frame) = describe<frame_window_steps>(menu_frame);
