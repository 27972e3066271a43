// Feeds arbitrary bytes to the reader of ".cube" lookup tables for Color Lookup; a table read
// holds all its entries.
#include <cstdint>
#include <cstdlib>

#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "transformations/color_channels/lookup_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // reports stay silent
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file cube(".cube");
    os_file file = no_file;
    if (!cube.write(data, size) || open_file_for_reading(cube.wide.c_str(), &file))
        return 0;
    lookup_table table;
    char16_t title[lookup_title_size];
    if (!read_cube_file(file, &table, title))
    {
        if (!table.entries || table.n < 2)
            std::abort();
        const int64_t count = get_lookup_entry_count(table.d, table.n);
        volatile float sum = 0;
        for (int64_t i = 0; i < 3 * count; i++)
            sum = sum + table.entries[i];
    }
    free_lookup_table(&table);
    return 0;
}
