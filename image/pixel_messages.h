#pragma once
// The image model's few messages go through here to the program's error box.

// Shows an internal-error message; returns 1, the failure result callers hand back.
int report_pixel_error(const char16_t *message);
