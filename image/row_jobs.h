#pragma once
// The image model's pixel loops run their rows in parallel bands through here, without a
// progress window.

#include <cstdint>

using image_rows_callback = uint8_t (*)(int32_t first, int32_t last, void *data);

// Runs the callback over rows 0..count-1 split into bands (first and last inclusive), one
// worker per band; returns the first non-zero band result in band order, else 0.
uint8_t run_image_rows(int32_t count, image_rows_callback callback, void *data);
