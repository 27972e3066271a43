// Feeds arbitrary bytes to the reader of ".palette" files.
#include <cstdint>

#include "display/palette.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "fuzz/fuzz_scratch_file.h"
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
    static const fuzz_scratch_file file(".palette");
    os_file handle = no_file;
    if (file.write(data, size) && !open_file_for_reading(file.wide.c_str(), &handle))
        load_palette_file(handle);
    return 0;
}
