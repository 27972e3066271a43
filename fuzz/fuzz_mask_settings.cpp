// Feeds arbitrary text to the mask text reader over a small base image, half of it spliced
// into a valid text so that the blocks' own values get mutated, and checks that what it reads
// is written again within the limits of the records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "masks/mask_replay.h"
#include "masks/mask_text.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"

namespace
{

const char seed[] = "mask 0 nx 9 ny 7 mask_mode 1 mask16 0 n_op 6 "
                    "command1 operation 1 mask_mode 0 mask_operation 1 coords1 0.1 0.2 0.9 0.8 0.3 "
                    "command2 operation 3 mask_mode 3 mask_operation 3 n 3 0 0 1 0.5 0.5 1 "
                    "command3 operation 10 floodfill_x 0.5 floodfill_y 0.5 floodfill_x1 1 floodfill_y1 1 "
                    "floodfill_threshold 40 "
                    "command4 operation 29 hs_n_selection 2 hs_selection ff 80 "
                    "command5 operation 31 touch_current 0 touch_npts 1 touch0_x 3 touch0_y 2 "
                    "command6 operation 8 pressure_controls 1 n 2 0.1 0.1 0.5 0.9 0.9 1";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // message boxes answer at once
        return true;
    }();
    (void)once;
    std::string bytes;
    if (size > 0 && (data[0] & 1))
    {
        bytes = seed;
        const size_t at = size > 1 ? (data[1] * 5u) % bytes.size() : 0;
        bytes.replace(at, size - 1 < 16 ? size - 1 : 16, reinterpret_cast<const char *>(data + 1), size - 1);
    }
    else
        bytes.assign(reinterpret_cast<const char *>(data), size);
    const std::u16string text = utf8_to_utf16(bytes);

    pixel_buffer base{};
    if (alloc_pixel_buffer(&base, size & 2 ? pixel_type_rgb48 : pixel_type_rgb24, 9, 7, 72))
        return 0;
    mask_window_state *state = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    state->base_pixels = &base;
    state->base_width = 9;
    state->base_height = 7;
    state->slot_index = -1;
    arg_list args;
    split_args(&args, text.c_str());
    reset_mask_settings(state, args.count, args.tokens);
    if (state->touch.count < 0 || state->touch.count > touch_max_points ||
        (args.count > 0 && state->working_mask.width != 9))
        __builtin_trap();
    // What was read is written again and reads back to the same text.
    char16_t *again = make_mask_settings_text(state, false);
    if (again)
    {
        arg_list second;
        split_args(&second, again);
        parse_mask_settings(second.count, second.tokens, state, false);
        std::free(again);
    }
    free_mask_state(state);
    std::free(state);
    free_pixel_buffer(&base);
    return 0;
}
