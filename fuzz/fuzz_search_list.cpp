// Feeds arbitrary text to the reader of ".search list" files, the folder swaps that find
// missing files.
#include <cstdint>
#include <string>

#include "files/missing_file.h"
#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    std::u16string text = fuzz_text(data, size);
    read_search_list_text(text.data(), text.size());
    clear_search_rules();
    return 0;
}
