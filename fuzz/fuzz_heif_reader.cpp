// Feeds random bytes as HEIF and AVIF files to the imaging-codec reader.
#include "fuzz/fuzz_codec_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz_scratch_file file(".heic");
    if (file.write(data, size))
        fuzz_read_codec_file(file, false);
    return 0;
}
