// Feeds arbitrary bytes to the reader of "Brush 1.0" files; what it reads writes and reads
// back the same.
#include <cstdint>

#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "tools/brush_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file file(".brush");
    if (!file.write(data, size))
        return 0;
    brush_settings b;
    if (!load_brush_settings(file.wide.c_str(), &b))
    {
        if (save_brush_settings(file.wide.c_str(), &b))
            __builtin_trap();
        brush_settings again;
        if (load_brush_settings(file.wide.c_str(), &again) || again.mode != b.mode || again.shape1 != b.shape1 ||
            again.color[0] != b.color[0] || again.color[2] != b.color[2])
            __builtin_trap();
    }
    return 0;
}
