// Feeds arbitrary text to the reader of card layout files.
#include <cstdint>
#include <string>

#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "transformations/generated/card_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    const std::u16string text = fuzz_text(data, size);
    static card_layout layout;
    set_default_card_layout(&layout);
    read_card_layout_text(text.c_str(), &layout);
    return 0;
}
