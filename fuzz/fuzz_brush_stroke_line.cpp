// Feeds arbitrary text as the stroke lines of Paint, Smudge and the Blur Tool, replayed on a
// small image of each pixel type; whatever is read writes a line that reads again.
#include <cstdint>
#include <string>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "fuzz/fuzz_scratch_file.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "tools/blur_tool.h"
#include "tools/brush_engine.h"
#include "tools/paint.h"
#include "tools/smudge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // questions answer at once, reports show nothing
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    static const brush_tool_kind *const kinds[] = {&paint_tool_kind, &smudge_tool_kind, &blur_tool_kind};
    static const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    const brush_tool_kind *kind = kinds[data[0] % 3];
    const uint32_t type = types[(data[0] >> 2) % 4];
    std::u16string line = std::u16string(kind->command) + u" 0 ";
    line += fuzz_text(data + 1, size - 1);
    pixel_buffer input{}, output{};
    if (!alloc_pixel_buffer(&input, type, 13, 9, 100) && !alloc_pixel_buffer(&output, type, 13, 9, 100))
    {
        arg_list args;
        split_args(&args, line.c_str());
        brush_engine e;
        init_brush_engine(&e, kind, nullptr, &input, &output);
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        process_brush_strokes(&e);
        const std::u16string written = write_brush_tool_line(&e, false);
        arg_list again;
        split_args(&again, written.c_str());
        parse_brush_tool_line(&e, again.count, again.tokens, true, false);
    }
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
    return 0;
}
