// Feeds random bytes as TIFF files to the imaging-codec reader (the library path), with an
// alpha buffer.
#include "fuzz/fuzz_codec_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz_scratch_file file(".tif");
    if (file.write(data, size))
        fuzz_read_codec_file(file, true);
    return 0;
}
