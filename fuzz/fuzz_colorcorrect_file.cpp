// Feeds arbitrary bytes to the reader of ".colorcorrect" files that Selective Color Correction's
// Load button opens: decoded as the button decodes a file, then read into a record.
#include <cstdint>
#include <cstdlib>

#include "foundation/batch_state.h"
#include "foundation/text_file.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/backend/headless.h"
#include "transformations/color/selective_correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // version warnings show nothing
        return true;
    }();
    (void)once;
    static const fuzz_scratch_file file(".colorcorrect");
    char16_t *text = nullptr;
    size_t length = 0;
    if (!file.write(data, size) || read_text_file_by_name(file.wide.c_str(), &text, &length))
        return 0;
    static selective_color_settings s;
    init_selective_color_settings(&s);
    int32_t probe_size = 0;
    import_colorcorrect_text(text, length, &s, &probe_size);
    // Whatever was read, the point count stays one the record holds.
    if (s.npts < 0 || s.npts > selective_color_max_points)
        __builtin_trap();
    std::free(text);
    return 0;
}
