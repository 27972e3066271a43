// Feeds arbitrary bytes to the ".mask" file reader: written to a file of its own, decoded in any
// of the text encodings and read into a mask state, with and without its operations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "foundation/batch_state.h"
#include "masks/mask_text.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"

namespace
{

// Empty until mask_file_path first runs, then fixed for the life of the process, so a non-zero
// first character means the folder is already chosen.
char mask_fuzz_folder[64];

std::string mask_file_path()
{
    if (!mask_fuzz_folder[0])
    {
        // mkdtemp overwrites the six X's in place, which is why the name is copied into a writable
        // array. If it fails, /tmp itself is used and no exit handler is registered, so remove_all
        // never runs on /tmp.
        std::strcpy(mask_fuzz_folder, "/tmp/lumora_mask_fuzz_XXXXXX");
        if (mkdtemp(mask_fuzz_folder))
            std::atexit(
                []
                {
                    std::error_code e;
                    std::filesystem::remove_all(mask_fuzz_folder, e);
                });
        else
            std::strcpy(mask_fuzz_folder, "/tmp");
    }
    return std::string(mask_fuzz_folder) + "/fuzz.mask";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1;
        return true;
    }();
    (void)once;
    const std::string path = mask_file_path();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // Opening with "wb" has already truncated the file, so an empty input is read as an empty
    // file.
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    pixel_buffer base{};
    if (alloc_pixel_buffer(&base, pixel_type_gray16, 6, 5, 72))
        return 0;
    mask_window_state *state = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    // The state only borrows this stack buffer, so base must outlive every use of the state.
    state->base_pixels = &base;
    state->base_width = 6;
    state->base_height = 5;
    state->slot_index = -1;
    reset_mask_settings(state, 0, nullptr);
    const std::u16string wide = utf8_to_utf16(path);
    // An odd input size passes true and an even one false, so both modes get exercised.
    const outcome read = read_mask_settings_file(wide.c_str(), state, size & 1);
    if (read == outcome::ok && (state->working_mask.width != 6 || state->working_mask.height != 5))
        __builtin_trap();
    free_mask_state(state);
    std::free(state);
    free_pixel_buffer(&base);
    return 0;
}
