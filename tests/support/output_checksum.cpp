#include "tests/support/output_checksum.h"

#include <cstddef>

#include "image/pixel_buffer.h"

uint64_t output_checksum(uint8_t result, const pixel_buffer &b)
{
    if (result)
        return 0;
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // Hashing type and size first separates images whose sample bytes match but whose shapes
    // differ.
    const int32_t header[] = {int32_t(b.type), b.width, b.height};
    add(reinterpret_cast<const uint8_t *>(header), sizeof header);
    // A bilevel row's bits, those past the width left out.
    const bool bits = b.type == pixel_type_bilevel;
    // A bilevel width of 13 gives 1 whole byte and a rest of 5.
    const size_t row_bytes = bits ? size_t(b.width) / 8 : size_t(get_pixel_size(b.type)) * size_t(b.width);
    const int rest = bits ? b.width % 8 : 0;
    for (int32_t y = 0; y < b.height; y++)
    {
        add(b.rows[y], row_bytes);
        if (rest)
        {
            // For a rest of 5, 0xff00 >> 5 ends in 0xf8, which keeps the top five bits.
            const auto last = uint8_t(b.rows[y][row_bytes] & (0xff00 >> rest));
            add(&last, 1);
        }
    }
    return h;
}
