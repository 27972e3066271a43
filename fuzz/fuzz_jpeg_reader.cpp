// Feeds random bytes as JPEG files to the imaging-codec reader, and to the reader of APP2
// profile segments.
#include "files/jpeg_icc.h"
#include "fuzz/fuzz_codec_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz_scratch_file file(".jpg");
    if (file.write(data, size))
        fuzz_read_codec_file(file, false);
    pixel_buffer profile{};
    if (!read_jpeg_icc_profile_memory(data, size, &profile) && profile.profile && profile.profile_size <= 0)
        abort();
    free_pixel_buffer(&profile);
    return 0;
}
