// Feeds random bytes to the decoders of what other programs put on the clipboard or drop on a
// window: DIBs (any header), BMP files, PNG files, URI lists and DROPFILES blocks.  A DIB that
// is accepted must also survive the trip through PNG and back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/clipboard_codecs.h"
#include "platform/win/win_dragdrop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 6;
    // An exact-size copy, so that any read past the block is caught.
    const std::vector<uint8_t> block(data + 1, data + size);
    const uint8_t *p = block.empty() ? nullptr : block.data();
    std::vector<uint8_t> out, back;
    switch (kind)
    {
    case 0:
        if (!dib_to_png(p, block.size(), &out) && png_to_dib(out.data(), out.size(), true, &back))
            abort();
        break;
    case 1:
        if (!dib_to_bmp_file(p, block.size(), &out) && bmp_file_to_dib(out.data(), out.size(), &back))
            abort();
        break;
    case 2:
        if (!bmp_file_to_dib(p, block.size(), &out))
            dib_to_png(out.data(), out.size(), &back);
        break;
    case 3:
    {
        // A tiny file may claim a picture of a gigabyte; that allocation is allowed but
        // would only slow the search, so blocks above 64 MiB are refused here.
        auto allocate = [](size_t n, void *context) -> void *
        {
            auto *v = static_cast<std::vector<uint8_t> *>(context);
            if (n > (size_t(64) << 20))
                return nullptr;
            v->resize(n);
            return v->data();
        };
        png_to_dib_block(p, block.size(), block.size() & 1, allocate, &out);
        break;
    }
    case 4: uri_list_to_paths(std::string(block.begin(), block.end())); break;
    default:
    {
        std::vector<std::u16string> files;
        read_drop_files_block(p, block.size(), &files);
        break;
    }
    }
    return 0;
}
