// The shared half of every transformation's run entry: replaying a stored command line without
// a window.  A transformation describes itself once in a transformation_steps record; its
// run_<command> is then one call of run_transformation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/amount_settings.h"
#include "image/image_record.h"
#include "image/strip_runner.h"

struct transformation_run;

// Written with designated initializers; the omitted fields are zero.
struct transformation_steps
{
    const char16_t *command = nullptr;       // first token of its command lines
    const char16_t *title = nullptr;         // names it in messages and the version warning
    const char16_t *version_title = nullptr; // in place of the title in the version warning
    double settings_version = 0;
    const char16_t *amount_label = nullptr; // null: "Amount: "
    int32_t amount_mode = 0;
    uint8_t amount_enabled = 0;
    size_t settings_size = 0;    // the settings record; it begins with an amount_settings
    size_t state_size = 0;       // zero-filled per run; 0 for none
    int32_t default_display = 1; // 0 input, 1 output, 2 both side by side
    // Tells the settings the working input they are read against (its size), before the
    // defaults and every line; may be null.
    void (*bind_input)(void *settings, const pixel_buffer *working_input) = nullptr;
    // The working input of a type the transformation handles (promote_to_color, ...); null
    // takes the input as it is.
    const pixel_buffer *(*convert_input)(const pixel_buffer *input, pixel_buffer *temporary) = nullptr;
    // The transformation's own defaults (the amount is already set).
    void (*set_defaults)(void *settings) = nullptr;
    // Reads the transformation's own keys; true when the line is not acceptable.
    bool (*parse_keys)(void *settings, int count, const char16_t *const *tokens) = nullptr;
    // Computes run->output; 0 on success.
    uint8_t (*process)(transformation_run *run) = nullptr;
    // Frees what process left in the state; may be null.
    void (*free_state)(transformation_run *run) = nullptr;
};

// The run's display keys, kept in the settings of a transformation whose own keys place them
// in its line (transformation_window_steps::display_at).
struct line_display
{
    int32_t display, sync_scroll, auto_preview;
};

struct transformation_run
{
    const transformation_steps *steps;
    image *input;              // effective input image, or null
    image *img;                // the image being computed
    pixel_buffer working_copy; // owned converted input, empty when none was needed
    const pixel_buffer *working_input;
    pixel_buffer *output; // the image's output buffer
    // Where the working input's first pixel lies in the image's masks: not 0 only for a preview
    // of a crop.
    int32_t origin_x, origin_y;
    void *settings;
    void *state;
    int32_t display;
    int32_t sync_scroll;
    int32_t auto_preview;
    uint8_t final; // the output kept at OK, Apply or a replay, not a preview
};

inline amount_settings *run_amount(transformation_run *run)
{
    return static_cast<amount_settings *>(run->settings);
}

// Defaults, then the arguments when there are any.  with_amount clear leaves the amount record
// alone.  True when the arguments were rejected; the settings are then the defaults.
bool reset_transformation_settings(transformation_run *run, int count, const char16_t *const *tokens, bool with_amount);
// Reads a split command line (command, version, keys) into the settings in the '.'-decimal
// form, after the version check.  True when it is rejected.
bool parse_transformation_line(transformation_run *run, int count, const char16_t *const *tokens, bool with_amount);

// The zero-filled settings record (at least an amount_settings) and state of the steps; true
// when memory runs out.
bool alloc_run_records(transformation_run *run, const transformation_steps *steps);
// The effective image of input and its pixels as the working input (none when it has none),
// converted into the run's working copy when the steps ask for another type.
void take_working_input(transformation_run *run, image *input);

// A replay's settings, state and working copy, freed with it.
struct replay_run
{
    transformation_run run = {};

    replay_run() = default;
    replay_run(const replay_run &) = delete;
    replay_run &operator=(const replay_run &) = delete;
    ~replay_run();
};
// Makes the settings and state of steps, takes the working input from the effective image of
// input (none when it has no pixels) and the output from output_image, which may be null when
// the run is only read and written.  True when memory runs out.
bool prepare_replay(replay_run *replay, const transformation_steps *steps, image *input, image *output_image);

// The run entry: settings from the arguments, process, everything freed.  The process result.
uint8_t run_transformation(const transformation_steps *steps, image *input, image *output_image, int count,
                           char16_t **tokens);

// The common process frame: checks the working input's type against accepted (a bit per pixel
// type), gives the output the input's type, size and profile, runs callback over the strips and
// blends the result by the amount and its mask.  A neutral amount copies the input.
uint8_t process_strips_with_amount(transformation_run *run, uint32_t accepted_types, strip_callback callback,
                                   void *data);

// Bit of a pixel type in an accepted-types set.
constexpr uint32_t pixel_type_bit(uint32_t type)
{
    return 1u << type;
}
