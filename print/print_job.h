// Printing: the printer set-up, the document with its sheets and copies, each sheet drawn with
// or without colour management, and the batch mode in which every print of one batch goes into
// one document after one printer dialog.
#pragma once

#include <cstdint>

#include "foundation/outcome.h"
#include "print/print_settings.h"

struct image;

// The printer chosen last: its device context and copies, a batch's pending set-up and open
// document, and the prints of a batch that failed.
struct print_setup
{
    HDC dc = nullptr;
    int32_t copies = 1;
    bool setup_pending = false;
    bool document_open = false;
    int32_t batch_failures = 0;
};
extern print_setup printer_setup;

// Shows the printer dialog (unless a batch's printer is already chosen), reads the metrics,
// lists the printer curves and sets the rotation.
outcome setup_printer(print_state *state);
// Prints the state's input with its settings; true on failure (reported).
bool print_image(print_state *state);
// One sheet of an RGB 8-bit image (column, row of the sheet grid); true on failure.
bool draw_print_page(HDC dc, const pixel_buffer *image, const uint8_t *profile, int32_t profile_size,
                     const char16_t *caption, int32_t column, int32_t row, print_state *state);

// The print image's output is a copy of its input; while a batch runs it prints too.  Returns
// the failed byte.
uint8_t process_print(print_state *state, pixel_buffer *output);
uint8_t run_print(image *input, image *output, int count, char16_t **args);

// The batch runner's start and end of a batch.
void reset_print_job();
void end_print_job();
