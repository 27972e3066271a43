// Feeds arbitrary bytes to the reader of lens profiles.
#include <cstdint>

#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "raw/lens_corrections.h"
#include "raw/lens_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file file(".lcp");
    lens_profile profile{};
    if (file.write(data, size) && !read_lens_profile(file.wide.c_str(), &profile))
        free_lens_profile(&profile);
    return 0;
}
