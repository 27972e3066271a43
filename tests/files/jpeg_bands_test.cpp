// The JPEG writer codes tall pictures in bands on worker threads, joined by restart markers: the
// file must be the one a single encoder with a restart marker every MCU row writes, whatever the
// thread count, and must decode to the same pixels as a file coded without restarts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "files/wic_writers.h"
#include "image/strip_runner.h"
#include "tests/files/codec_test_support.h"

namespace
{

// Fills the buffer with a repeatable pattern that differs by channel. At x = 10, y = 4 the linear
// parts for channel 0 are 30 + 20 and the product term adds 40 >> 3 = 5, giving 55; channel 1 gets
// 40 + 16 + 5 = 61.
void fill_photo(pixel_buffer *buffer)
{
    const int channels = buffer->type == pixel_type_gray8 ? 1 : 3;
    for (int32_t y = 0; y < buffer->height; y++)
        for (int32_t x = 0; x < buffer->width; x++)
            for (int c = 0; c < channels; c++)
                buffer->rows[y][channels * x + c] = (uint8_t)((x * (3 + c) + y * (5 - c) + ((x * y) >> 3) % 37) & 255);
}

// One libjpeg encoder over the whole buffer, top row first, as the writer sets it up.
std::string encode_whole(const pixel_buffer *buffer, int quality, int h, int v, bool restart_every_row)
{
    jpeg_compress_struct info = {};
    jpeg_error_mgr error = {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and updates data and size as it grows, so both variables must
    // outlive the compressor and the memory is freed here by hand.
    jpeg_mem_dest(&info, &data, &size);
    const bool gray = buffer->type == pixel_type_gray8;
    info.image_width = (JDIMENSION)buffer->width;
    info.image_height = (JDIMENSION)buffer->height;
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // The defaults depend on the input colour space set above and overwrite the sampling factors,
    // so this call has to sit between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Changing just the first component, luma, sets the chroma subsampling, as the other two stay
    // at 1 by 1: 2 by 2 is 4:2:0, 2 by 1 is 4:2:2.
    if (!gray)
    {
        info.comp_info[0].h_samp_factor = h;
        info.comp_info[0].v_samp_factor = v;
    }
    if (restart_every_row)
        info.restart_in_rows = 1;
    // Unit 1 means dots per inch. The density is stored in the JFIF header, so it must equal the
    // 300 given to the test buffers for the files to match byte for byte.
    info.density_unit = 1;
    info.X_density = info.Y_density = 300;
    info.write_JFIF_header = TRUE;
    jpeg_start_compress(&info, TRUE);
    for (int32_t y = 0; y < buffer->height; y++)
    {
        // Buffer rows are stored bottom up: the first scanline written is rows[height - 1].
        JSAMPROW row = buffer->rows[buffer->height - 1 - y];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The size is final only after jpeg_finish_compress, and the bytes must be copied before the
    // free.
    std::string bytes((const char *)data, size);
    free(data);
    return bytes;
}

std::vector<uint8_t> decode(const std::string &bytes, int *components)
{
    jpeg_decompress_struct info = {};
    jpeg_error_mgr error = {};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, (const unsigned char *)bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    *components = info.output_components;
    // The output dimensions are valid only once decompression has started.
    const size_t row_bytes = (size_t)info.output_width * info.output_components;
    std::vector<uint8_t> pixels(row_bytes * info.output_height);
    // output_scanline advances as lines are read, so it serves both as loop counter and as row
    // index.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels.data() + row_bytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

TEST(jpeg_bands, tall_pictures_match_one_encoder_with_restarts_on_any_thread_count)
{
    temp_folder folder;
    const struct
    {
        uint32_t type;
        int chroma, h, v;
        int32_t height; // more than one band of 64 MCU rows, the last one short
    } cases[] = {
        {pixel_type_rgb24, jpeg_chroma_420, 2, 2, 2100}, {pixel_type_rgb24, jpeg_chroma_422, 2, 1, 1100},
        {pixel_type_rgb24, jpeg_chroma_444, 1, 1, 1030}, {pixel_type_rgb24, jpeg_chroma_440, 1, 2, 3000},
        {pixel_type_gray8, jpeg_chroma_420, 1, 1, 1601},
    };
    // An MCU row is 8 * v lines high. A height of 2100 with v = 2 gives 132 rows, so bands of 64,
    // 64 and 4; 1030 with v = 1 gives 129, so the last band is a single row.
    for (const auto &c : cases)
    {
        test_buffer picture;
        // A width of 77 is no multiple of 8 or 16, which leaves a partly filled MCU at the end of
        // every row.
        ASSERT_FALSE(alloc_pixel_buffer(&picture.b, c.type, 77, c.height, 300));
        fill_photo(&picture.b);
        const std::string expected = encode_whole(&picture.b, 90, c.h, c.v, true);
        for (int32_t threads : {1, 3, 0})
        {
            set_processor_count(threads);
            ASSERT_EQ(write_jpeg_file(folder.wide_file("t.jpg").c_str(), &picture.b, true, 90, c.chroma), outcome::ok);
            // Puts the shared processor count back before the checks, since a failed ASSERT leaves
            // the test at once.
            set_processor_count(0);
            const std::string file = read_bytes(folder.file("t.jpg"));
            // Comparing sizes first, then equality as a plain bool, keeps a mismatch from printing
            // whole files.
            ASSERT_EQ(file.size(), expected.size()) << c.height << " " << threads;
            EXPECT_TRUE(file == expected) << c.height << " " << threads;
        }
        // Restarts change the bytes, not the pixels.
        int with = 0, without = 0;
        EXPECT_TRUE(decode(expected, &with) == decode(encode_whole(&picture.b, 90, c.h, c.v, false), &without))
            << c.height;
        EXPECT_EQ(with, without);
    }
}

TEST(jpeg_bands, a_picture_of_one_band_has_no_restarts)
{
    temp_folder folder;
    test_buffer picture;
    // 64 MCU rows of 16 lines exactly: one band.
    ASSERT_FALSE(alloc_pixel_buffer(&picture.b, pixel_type_rgb24, 45, 1024, 300));
    fill_photo(&picture.b);
    ASSERT_EQ(write_jpeg_file(folder.wide_file("one.jpg").c_str(), &picture.b, true, 75, jpeg_chroma_420), outcome::ok);
    // The writer must match the encoder without restart markers here. One more line would make 65
    // MCU rows and need a second band.
    EXPECT_TRUE(read_bytes(folder.file("one.jpg")) == encode_whole(&picture.b, 75, 2, 2, false));
}

} // namespace
