// Feeds arbitrary bytes to the lookup-table and curve-file readers: written to a file of its own
// and read as a ".cube" table for Color Lookup, and as ".cc", ".acv", ".amp" and ".cube" curve
// files.  A table read must hold its entries; a curve set read must have usable counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "transformations/color_channels/color_curve_files.h"
#include "transformations/color_channels/lookup_table.h"

namespace
{

char cube_fuzz_folder[64];

std::string cube_fuzz_path(const char *extension)
{
    if (!cube_fuzz_folder[0])
    {
        std::strcpy(cube_fuzz_folder, "/tmp/lumora_cube_fuzz_XXXXXX");
        if (mkdtemp(cube_fuzz_folder))
            std::atexit(
                []
                {
                    std::error_code e;
                    std::filesystem::remove_all(cube_fuzz_folder, e);
                });
        else
            std::strcpy(cube_fuzz_folder, "/tmp");
    }
    return std::string(cube_fuzz_folder) + "/fuzz" + extension;
}

bool write_fuzz_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // reports stay silent
        return true;
    }();
    (void)once;
    const std::string cube = cube_fuzz_path(".cube");
    if (!write_fuzz_file(cube, data, size))
        return 0;
    os_file file = no_file;
    if (!open_file_for_reading(utf8_to_utf16(cube).c_str(), &file))
    {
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
    }
    for (const char *extension : {".cc", ".acv", ".amp", ".cube"})
    {
        const std::string path = cube_fuzz_path(extension);
        if (!write_fuzz_file(path, data, size))
            continue;
        color_curve_set set{};
        if (load_color_curves_file(utf8_to_utf16(path).c_str(), &set) == 0)
            for (const curve_record *c : {&set.curve1, &set.curve2, &set.curve3})
                if (c->count < 2 || c->count > 256)
                    std::abort();
    }
    return 0;
}
