// Colour-target reference files (for every target type) and monitor curves files on arbitrary
// contents.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "color/display_effects.h"
#include "foundation/text_file.h"
#include "profiles/create_profile_state.h"
#include "profiles/reference_files.h"

// Runs the same bytes through two parsers. The reference reader sees them once for each target
// type 0 to 6, with stretch on for the odd types, and must return a value from 0 to
// reference_no_range. The curves loader then gets them as decoded text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static create_profile_state *state = new create_profile_state{};
    for (int32_t type = 0; type < 7; type++)
    {
        // The one heap state is reused, so it is zeroed to keep a type from seeing what the
        // previous one read.
        std::memset(static_cast<void *>(state), 0, sizeof *state);
        state->settings.target_type = type;
        state->settings.stretch = type & 1;
        const int32_t result = read_reference_text(state, reinterpret_cast<const char *>(data), size);
        if (result < 0 || result > reference_no_range)
            __builtin_trap();
    }

    int fd = memfd_create("curves", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && write(fd, data, size) != ssize_t(size))
    {
        close(fd);
        return 0;
    }
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(fd, &text, &length)) // closes fd
        return 0;
    // A rejected text must leave these global tables byte for byte as they were, and an accepted
    // one must hold 2 to max_monitor_curve_points points.
    const monitor_curve_tables before = monitor_curves;
    if (load_monitor_curves_text(text, length, 0))
    {
        if (std::memcmp(&before, &monitor_curves, sizeof before) != 0)
            __builtin_trap();
    }
    else if (monitor_curves.point_count < 2 || monitor_curves.point_count > max_monitor_curve_points)
        __builtin_trap();
    // Put back so that a result doesn't depend on earlier inputs.
    monitor_curves = before;
    free(text);
    return 0;
}
