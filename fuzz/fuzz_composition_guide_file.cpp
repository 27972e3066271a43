// Feeds arbitrary bytes to the reader of ".composition guide" files and draws what it reads
// over a small image, as a pane would.
#include <cstdint>

#include "display/composition_guides.h"
#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // version warnings show nothing
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file file(".composition guide");
    if (!file.write(data, size))
        return 0;
    static composition_guide guide;
    load_composition_guide_path(file.wide.c_str(), &guide);
    if (guide.line_count < 0 || guide.line_count > composition_guide_max_lines)
        __builtin_trap();
    for (int i = 0; i < guide.line_count; i++)
        for (double v : guide.lines[i])
            if (!(v >= 0 && v <= 1))
                __builtin_trap();
    pixel_buffer target{};
    if (!alloc_pixel_buffer(&target, pixel_type_rgb24, 17, 11, 72))
    {
        // A slanted frame partly outside the image, so that clipping is searched too.
        const POINT corners[4] = {{-3, 1}, {19, -2}, {16, 12}, {0, 9}};
        draw_composition_guide_lines(&target, corners, &guide, u"Fuzz");
    }
    free_pixel_buffer(&target);
    return 0;
}
