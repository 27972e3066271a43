// Feeds arbitrary bytes to the reader of pasted DIB blocks, with every header size a block may
// claim; an accepted block gives a whole image.
#include <cstdint>
#include <iterator>
#include <vector>

#include "files/clipboard_images.h"
#include "image/pixel_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint32_t header_sizes[] = {12, 40, 52, 56, 64, 108, 124, 0, 1u << 31};
    if (size < 1)
        return 0;
    // An exact-size copy, so that any read past the block is caught.
    const std::vector<uint8_t> block(data + 1, data + size);
    pixel_buffer b{};
    if (!read_dib_bytes(block.empty() ? nullptr : block.data(), block.size(),
                        header_sizes[data[0] % std::size(header_sizes)], &b) &&
        (b.width < 1 || b.height < 1 || !b.rows))
        __builtin_trap();
    free_pixel_buffer(&b);
    return 0;
}
