// Process or Skip: a step without settings that, during a batch, asks per file whether the
// rest of the branch should process it.  Outside a batch it passes its input through.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct image;

// Ids of the window's buttons.
constexpr int process_current_id = 100;
constexpr int process_remaining_id = 101;
constexpr int skip_previous_id = 102;
constexpr int skip_next_id = 103;

// The window while it waits for an answer, else null.
extern HWND process_or_skip_window;


uint8_t run_process_or_skip(image *input, image *output, int argc, char16_t **argv);
uint8_t open_process_or_skip(image *img, int argc, char16_t **argv);
LRESULT process_or_skip_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
