// The Batch Progress window: the current file, a thumbnail, Terminate and Disable Breakpoints.
// The flags it sets live with the batch state in foundation/.
#pragma once

#include "foundation/batch_state.h"

struct pixel_buffer;

// Ids of the window's controls.
constexpr int batch_terminate_id = 103;
constexpr int batch_breakpoints_id = 104;

// Creates the window (batch_window) and clears the stop request.
void open_batch_progress_window();
void close_batch_progress_window();
// First line "Current file: %s" with the path cut in the middle to 80 characters, second line
// "Reading file".
void show_batch_file_name(const char16_t *path);
// Second line = text; the thumbnail is rebuilt from the pixels.
void show_batch_image(const char16_t *text, const pixel_buffer *pixels);
// Shows the window again after a breakpoint window closed.
void show_batch_window();
