// Two guards of the transformations: what happens to an image whose slow run was cancelled
// without its window, and the warning before an image whose size others depend on is replaced.
#pragma once

#include <cstdint>

struct image;
struct pixel_buffer;

// The "Transformation Canceled" dialog: 1 "Flag as Error" (or closed), 0 "Bypass and Continue".
int show_canceled_dialog(const char16_t *title);

// A run entry's ending: stores result as the image's failed flag; when the run failed and the
// user chooses "Bypass and Continue", the working input is passed through, the image is
// bypassed and 0 is returned so that the recompute or batch goes on.
uint8_t finish_cancelable_run(image *img, const pixel_buffer *working_input, uint8_t result, const char16_t *title);

// Counts the images below img (as mark_dependencies marks them) that depend on its size.
int32_t count_size_dependent_downstream(image *img);
// 1 when the user cancelled the warning, 0 otherwise (also when nothing depends on the size).
int confirm_size_dependents(image *img);
