// What a transformation's file says of itself once: the window steps (which name its steps,
// mask and input counts), its menu command and the title its menus show.  The table's row and
// the run and open entries come from it.  A file whose windows are its own (the test charts,
// Layout) has no window steps: its descriptor names the row itself.
//
// Each is defined at namespace scope, on a line of its own,
//     TRANSFORMATION_DESCRIPTOR(saturation) = describe<saturation_window>(menu_saturation);
// which the build finds when it is configured and lists for the table, so the object of every
// transformation is linked from the static library without naming it anywhere else.  A file
// may describe several rows, a line each.
#pragma once

#include <cstdint>

#include "framework/transformation_entry.h"
#include "transformations/transformation_window.h"

struct transformation_descriptor
{
    const transformation_window_steps *window = nullptr; // null: the row is named below
    int32_t menu_id = 0;
    const char16_t *menu_title = nullptr; // null: the steps' title
    // Entries of their own in place of the common ones (run_transformation and the window).
    transformation_run_entry run = nullptr;
    transformation_open_entry open = nullptr;
    // Without window steps: the row's command and counts, and whether its images can be edited.
    const char16_t *command = nullptr;
    int32_t mask_count = 0;
    int32_t extra_input_count = 0;
    int32_t no_edit = 0;
};

// The common entries of a transformation described by its window steps.
template<const transformation_window_steps &window>
uint8_t run_described(image *input, image *output, int count, char16_t **tokens)
{
    return run_window_transformation(&window, input, output, count, tokens);
}
template<const transformation_window_steps &window>
uint8_t open_described(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&window, img, count, tokens);
}
template<const transformation_window_steps &window>
constexpr transformation_descriptor describe(int32_t menu_id, const char16_t *menu_title = nullptr)
{
    return {&window, menu_id, menu_title, run_described<window>, open_described<window>};
}

// The run entry of a slow transformation: a replay that fails (a cancel with Ctrl and Alt, no
// memory) asks whether to pass the input through instead ("<title> transformation was canceled").
uint8_t run_cancelable_transformation(const transformation_steps *steps, image *input, image *output, int count,
                                      char16_t **tokens, const char16_t *title);
template<const transformation_window_steps &window>
uint8_t run_cancelable(image *input, image *output, int count, char16_t **tokens)
{
    return run_cancelable_transformation(window.steps, input, output, count, tokens, window.steps->title);
}
template<const transformation_window_steps &window>
constexpr transformation_descriptor describe_cancelable(int32_t menu_id)
{
    return {&window, menu_id, nullptr, run_cancelable<window>, open_described<window>};
}

#define TRANSFORMATION_DESCRIPTOR(command) extern constinit const transformation_descriptor command##_transformation

// Fills the table's row of each described transformation from its descriptor.
void fill_described_rows(transformation_entry *rows);
