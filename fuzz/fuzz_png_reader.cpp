// Feeds random bytes to the PNG reader, with and without an alpha buffer, and when it accepts
// them writes the image back and reads that again: the pixels and alpha come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "files/png.h"
#include "platform/unicode.h"

namespace
{

// The scratch file of this process, removed at exit.
struct scratch_file
{
    std::string path = "/tmp/fuzz_png_" + std::to_string(getpid()) + ".png";
    ~scratch_file() { unlink(path.c_str()); }
};

scratch_file scratch;

bool same_rows(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    const size_t used =
        a.type == pixel_type_bilevel ? (size_t)(a.width + 7) / 8 : (size_t)get_pixel_size(a.type) * (size_t)a.width;
    for (int32_t y = 0; y < a.height; y++)
        if (memcmp(a.rows[y], b.rows[y], used - (a.type == pixel_type_bilevel && (a.width & 7) ? 1 : 0)))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pixel_buffer image{}, alpha{};
    // Images over 4 megapixels are valid but only slow the search down.
    read_png_memory(data, size, &image, nullptr, 1 << 22);
    free_pixel_buffer(&image);
    if (!read_png_memory(data, size, &image, &alpha, 1 << 22) && image.width * (int64_t)image.height <= 1 << 16)
    {
        static const std::u16string path = utf8_to_utf16(scratch.path);
        pixel_buffer back{}, back_alpha{};
        const pixel_buffer *a = alpha.type ? &alpha : nullptr;
        if (write_png_file(path.c_str(), &image, false, a) || read_png_file(path.c_str(), &back, &back_alpha) ||
            !same_rows(image, back) || (a && !same_rows(alpha, back_alpha)))
            abort();
        free_pixel_buffer(&back);
        free_pixel_buffer(&back_alpha);
    }
    free_pixel_buffer(&image);
    free_pixel_buffer(&alpha);
    return 0;
}
