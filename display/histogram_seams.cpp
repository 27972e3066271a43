// Weak stand-ins; see histogram_seams.h.
#include "display/histogram_seams.h"

// The linker uses these bodies when no strong definition of the name exists.
__attribute__((weak)) void begin_progress(int, int, const char16_t *, bool) {}

__attribute__((weak)) bool update_progress(int)
{
    return false;
}

__attribute__((weak)) void end_progress() {}
