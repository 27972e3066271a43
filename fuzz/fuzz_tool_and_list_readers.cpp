// Feeds arbitrary bytes to the readers of what users and other programs hand the hand tools and
// the file chores: pasted DIB blocks of every header size, ".search list" files, "Brush 1.0"
// files, and the stroke lines of Paint, Smudge and the Blur Tool replayed on a small image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "files/clipboard_images.h"
#include "files/missing_file.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tools/blur_tool.h"
#include "tools/brush_engine.h"
#include "tools/brush_settings.h"
#include "tools/paint.h"
#include "tools/smudge.h"

namespace
{

void fuzz_dib(const uint8_t *data, size_t size)
{
    static const uint32_t header_sizes[] = {12, 40, 52, 56, 64, 108, 124, 0, 1u << 31};
    if (size < 1)
        return;
    // An exact-size copy, so that any read past the block is caught.
    std::string block(reinterpret_cast<const char *>(data + 1), size - 1);
    pixel_buffer b{};
    if (!read_dib_bytes(reinterpret_cast<const uint8_t *>(block.data()), block.size(),
                        header_sizes[data[0] % std::size(header_sizes)], &b) &&
        (b.width < 1 || b.height < 1 || !b.rows))
        __builtin_trap();
    free_pixel_buffer(&b);
}

void fuzz_search_list(const uint8_t *data, size_t size)
{
    std::u16string text = utf8_to_utf16(std::string(reinterpret_cast<const char *>(data), size));
    read_search_list_text(text.data(), text.size());
    clear_search_rules();
}

void fuzz_brush_file(const uint8_t *data, size_t size)
{
    char path[] = "/tmp/lumora_fuzz_brush_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return;
    const bool written = size == 0 || write(fd, data, size) == ssize_t(size);
    close(fd);
    const std::u16string wide = utf8_to_utf16(path);
    brush_settings b;
    if (written && !load_brush_settings(wide.c_str(), &b))
    {
        // What was read writes and reads back the same.
        if (save_brush_settings(wide.c_str(), &b))
            __builtin_trap();
        brush_settings again;
        if (load_brush_settings(wide.c_str(), &again) || again.mode != b.mode || again.shape1 != b.shape1 ||
            again.color[0] != b.color[0] || again.color[2] != b.color[2])
            __builtin_trap();
    }
    std::remove(path);
}

void fuzz_stroke_line(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    static const brush_tool_kind *const kinds[] = {&paint_tool_kind, &smudge_tool_kind, &blur_tool_kind};
    static const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    const brush_tool_kind *kind = kinds[data[0] % 3];
    const uint32_t type = types[(data[0] >> 2) % 4];
    std::u16string line = std::u16string(kind->command) + u" 0 ";
    line += utf8_to_utf16(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    pixel_buffer input{}, output{};
    if (!alloc_pixel_buffer(&input, type, 13, 9, 100) && !alloc_pixel_buffer(&output, type, 13, 9, 100))
    {
        arg_list args;
        split_args(&args, line.c_str());
        brush_engine e;
        init_brush_engine(&e, kind, nullptr, &input, &output);
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        process_brush_strokes(&e);
        // Whatever was read writes a line that reads again.
        const std::u16string written = write_brush_tool_line(&e, false);
        arg_list again;
        split_args(&again, written.c_str());
        parse_brush_tool_line(&e, again.count, again.tokens, true, false);
    }
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
}

} // namespace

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
    switch (data[0] & 3)
    {
    case 0: fuzz_dib(data + 1, size - 1); break;
    case 1: fuzz_search_list(data + 1, size - 1); break;
    case 2: fuzz_brush_file(data + 1, size - 1); break;
    default: fuzz_stroke_line(data + 1, size - 1); break;
    }
    return 0;
}
