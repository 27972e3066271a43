// Feeds arbitrary bytes to the curve-file reader as ".cc", ".acv", ".amp" and ".cube" files; a
// curve set read has usable counts.
#include <cstdint>
#include <cstdlib>

#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "transformations/color_channels/color_curve_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // reports stay silent
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file files[] = {fuzz_scratch_file(".cc"), fuzz_scratch_file(".acv"),
                                              fuzz_scratch_file(".amp"), fuzz_scratch_file(".cube")};
    for (const fuzz_scratch_file &file : files)
    {
        if (!file.write(data, size))
            continue;
        color_curve_set set{};
        if (load_color_curves_file(file.wide.c_str(), &set) == 0)
            for (const curve_record *c : {&set.curve1, &set.curve2, &set.curve3})
                if (c->count < 2 || c->count > 256)
                    std::abort();
    }
    return 0;
}
