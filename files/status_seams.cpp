// Weak stand-ins; see status_seams.h.
#include "files/status_seams.h"

__attribute__((weak)) void show_status(const char16_t *) {}

__attribute__((weak)) void hide_status() {}
