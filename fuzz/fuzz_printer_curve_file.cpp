// Feeds arbitrary bytes to the reader of printer curve files.
#include <cstdint>

#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "print/printer_curves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file file(".curve");
    uint8_t tables[3][256];
    if (file.write(data, size))
        load_printer_curve_tables(file.wide.c_str(), tables);
    return 0;
}
