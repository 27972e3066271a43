/*
 * Fills pixel buffers with a fixed byte pattern, writes them as JPEG or TIFF and checks the result
 * in two ways: by reading the file back with read_wic_image, and by looking into it, at JPEG
 * segments through find_segment or at TIFF fields through libtiff. The two writers report
 * differently. write_jpeg_file returns an outcome, because the user can cancel it, while
 * write_tiff_file returns true on failure. Questions and warnings are caught by a message box hook
 * or a message_capture, so no test waits for an answer.
 */
#include "files/wic_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/wic_reader.h"
#include "foundation/message_box.h"
#include "platform/backend/headless.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/message_capture.h"

namespace
{

// Works on raw bytes, so one function serves all the pixel types. Row 1, byte 3 gives 39 + 7 + 3 =
// 49. The product term changes the step between bytes from row to row, so swapped or shifted rows
// show up.
void fill_pattern(pixel_buffer *buffer)
{
    const int64_t bytes = get_pixel_row_bytes(buffer->type, buffer->width);
    for (int32_t y = 0; y < buffer->height; y++)
        for (int64_t i = 0; i < bytes; i++)
            buffer->rows[y][i] = (uint8_t)(i * 13 + y * 7 + (i * y) % 29);
}

// The bytes of the first segment with the marker, from its length on.
std::string find_segment(const std::string &file, uint8_t marker)
{
    // Skips the two-byte start-of-image marker. Each segment after it begins with 0xFF, a marker
    // byte and a two-byte length.
    size_t at = 2;
    while (at + 4 <= file.size() && (uint8_t)file[at] == 0xFF)
    {
        const size_t length = (uint8_t)file[at + 2] << 8 | (uint8_t)file[at + 3];
        if ((uint8_t)file[at + 1] == marker)
            return file.substr(at + 2, length);
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        at += 2 + length;
    }
    // Empty when no segment matches before the walk ends. In the string returned above, offsets 0
    // and 1 are the length, and the checks below count from there.
    return {};
}

TEST(wic_writers, jpeg_quality_and_chroma_choices_reach_the_encoder)
{
    temp_folder folder;
    test_buffer rgb;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 40, 24, 96));
    fill_pattern(&rgb.b);
    // The quantisation tables of quality 85 are the reference encoder's at -quality 85.
    ASSERT_TRUE(run_tool({"convert", "-size", "8x8", "xc:gray", folder.file("ref.ppm")}));
    std::string reference;
    // The tables follow from the quality and not from the picture, so a gray square of 8 x 8 is
    // enough as a reference.
    ASSERT_TRUE(run_tool({"cjpeg", "-quality", "85", folder.file("ref.ppm")}, &reference));
    const struct
    {
        int chroma;
        // The horizontal factor is in the high four bits and the vertical one in the low four:
        // 0x21 halves chroma across, 0x12 halves it down.
        uint8_t luma_sampling;
    } cases[] = {{jpeg_chroma_420, 0x22}, {jpeg_chroma_422, 0x21}, {jpeg_chroma_444, 0x11}, {jpeg_chroma_440, 0x12}};
    for (const auto &c : cases)
    {
        ASSERT_EQ(write_jpeg_file(folder.wide_file("q.jpg").c_str(), &rgb.b, true, 85, c.chroma), outcome::ok);
        const std::string file = read_bytes(folder.file("q.jpg"));
        EXPECT_EQ(find_segment(file, 0xDB), find_segment(reference, 0xDB)) << c.chroma;
        const std::string frame = find_segment(file, 0xC0);
        // Two length bytes, one of precision, four of size, one component count and three bytes
        // for each of three components make 17. The first component starts at 8 with its id, so
        // its sampling is at 9, and that of the second is at 12.
        ASSERT_EQ(frame.size(), 17u);
        EXPECT_EQ((uint8_t)frame[9], c.luma_sampling) << c.chroma;
        EXPECT_EQ((uint8_t)frame[12], 0x11);
        const std::string jfif = find_segment(file, 0xE0);
        // The length 5 keeps the NUL that belongs to the identifier. Two version bytes follow,
        // then the unit at 9 and the horizontal density at 10 and 11, high byte first.
        EXPECT_EQ(jfif.substr(2, 5), std::string("JFIF\0", 5));
        EXPECT_EQ(jfif[9], 1); // dots per inch
        EXPECT_EQ((uint8_t)jfif[11], 96);
    }
}

TEST(wic_writers, jpeg_converts_deep_buffers_refuses_float_and_asks_before_bilevel)
{
    temp_folder folder;
    const std::u16string path = folder.wide_file("x.jpg");
    const struct
    {
        uint32_t type;
        uint32_t read_type;
    } cases[] = {{pixel_type_gray16, pixel_type_gray8}, {pixel_type_rgb48, pixel_type_rgb24}};
    for (const auto &c : cases)
    {
        test_buffer buffer, read;
        ASSERT_FALSE(alloc_pixel_buffer(&buffer.b, c.type, 9, 5, 72));
        fill_pattern(&buffer.b);
        ASSERT_EQ(write_jpeg_file(path.c_str(), &buffer.b, true, 100, jpeg_chroma_444), outcome::ok);
        ASSERT_FALSE(read_wic_image(path.c_str(), &read.b, nullptr));
        EXPECT_EQ(read.b.type, c.read_type);
    }
    // Both writers must refuse these types without leaving an empty or partial file behind.
    for (uint32_t type : {pixel_type_float_gray, pixel_type_float_rgb})
    {
        test_buffer buffer;
        ASSERT_FALSE(alloc_pixel_buffer(&buffer.b, type, 4, 4, 72));
        EXPECT_EQ(write_jpeg_file(folder.wide_file("f.jpg").c_str(), &buffer.b, true, 90, 0), outcome::failed);
        EXPECT_TRUE(write_tiff_file(folder.wide_file("f.tif").c_str(), &buffer.b, true, 0));
        EXPECT_FALSE(std::filesystem::exists(folder.file("f.jpg")));
        EXPECT_FALSE(std::filesystem::exists(folder.file("f.tif")));
    }

    test_buffer bilevel;
    ASSERT_FALSE(alloc_pixel_buffer(&bilevel.b, pixel_type_bilevel, 16, 2, 72));
    // Old content under the target name shows whether a cancelled save has touched the file.
    write_bytes(folder.file("keep.jpg"), "old");
    int answer = IDCANCEL;
    std::vector<std::u16string> asked;
    // The lambda captures nothing so that it can be passed as a plain function, and it reaches the
    // test's variables through the context pointer. It reads the answer at each call, so changing
    // the variable later is enough to switch from cancel to OK.
    auto hook = [](HWND, const char16_t *text, const char16_t *caption, UINT, void *context)
    {
        auto *state = static_cast<std::pair<int *, std::vector<std::u16string> *> *>(context);
        state->second->push_back(std::u16string(caption) + u": " + text);
        return *state->first;
    };
    std::pair<int *, std::vector<std::u16string> *> state = {&answer, &asked};
    headless_set_message_box_hook(hook, &state);
    EXPECT_EQ(write_jpeg_file(folder.wide_file("keep.jpg").c_str(), &bilevel.b, true, 90, 0), outcome::cancelled);
    EXPECT_EQ(read_bytes(folder.file("keep.jpg")), "old");
    answer = IDOK;
    EXPECT_EQ(write_jpeg_file(folder.wide_file("keep.jpg").c_str(), &bilevel.b, true, 90, 0), outcome::ok);
    // The hook points at locals of this test, so it has to be removed before they go out of scope.
    headless_set_message_box_hook(nullptr, nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], u"Warning: Cannot save binary images as JPEG\nSave as 8-bit black and white?");
    test_buffer read;
    ASSERT_FALSE(read_wic_image(folder.wide_file("keep.jpg").c_str(), &read.b, nullptr));
    EXPECT_EQ(read.b.type, pixel_type_gray8);
}

TEST(wic_writers, tiff_round_trips_every_integer_type_bit_exact_with_its_profile)
{
    temp_folder folder;
    const std::u16string path = folder.wide_file("r.tif");
    // Seven bytes whose first four hold the number 7, as an ICC profile starts with its own size.
    const uint8_t profile[] = {0, 0, 0, 7, 'a', 'b', 'c'};
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_gray16, pixel_type_rgb24, pixel_type_rgb48})
        for (int compression : {tiff_compression_none, tiff_compression_lzw, tiff_compression_zip})
        {
            test_buffer buffer, copy, read;
            ASSERT_FALSE(alloc_pixel_buffer(&buffer.b, type, 13, 6, 150));
            fill_pattern(&buffer.b);
            // 13 pixels fill the first byte and five bits of the second, and 0xF8 keeps just those
            // five.
            if (type == pixel_type_bilevel)
                for (int32_t y = 0; y < 6; y++)
                    buffer.b.rows[y][1] &= 0xF8; // the bits beyond the width stay clear
            ASSERT_FALSE(set_pixel_buffer_profile(&buffer.b, profile, sizeof profile));
            // The copy is taken before the write, to show that the writer leaves the caller's rows
            // as they were, although the file needs another channel order.
            ASSERT_FALSE(copy_pixel_buffer(&buffer.b, &copy.b));
            ASSERT_FALSE(write_tiff_file(path.c_str(), &buffer.b, false, compression));
            for (int32_t y = 0; y < 6; y++)
                ASSERT_EQ(memcmp(buffer.b.rows[y], copy.b.rows[y], (size_t)buffer.b.row_bytes), 0);
            ASSERT_FALSE(read_wic_image(path.c_str(), &read.b, nullptr)) << type;
            ASSERT_EQ(read.b.type, type);
            EXPECT_EQ(read.b.resolution, 150.0);
            const int64_t bytes = type == pixel_type_bilevel ? 2 : get_pixel_row_bytes(type, 13) / 4 * 4;
            // Bytes that hold pixels, such as 3 * 13 = 39 for rgb24. The smaller of the two counts
            // is compared, so filler at the end of a row does not matter.
            const int64_t used = type == pixel_type_bilevel ? 2 : (int64_t)get_pixel_size(type) * 13;
            for (int32_t y = 0; y < 6; y++)
                ASSERT_EQ(memcmp(read.b.rows[y], buffer.b.rows[y], (size_t)(used < bytes ? used : bytes)), 0)
                    << type << " " << compression << " row " << y;
            ASSERT_EQ(read.b.profile_size, (int32_t)sizeof profile);
            EXPECT_EQ(memcmp(read.b.profile, profile, sizeof profile), 0);
            EXPECT_EQ(describe_tiff_directories(utf16_to_utf8(path)), "13 x 6 decoded\n") << type << " " << compression;

            TIFF *tiff = TIFFOpen(utf16_to_utf8(path).c_str(), "r");
            ASSERT_TRUE(tiff);
            uint16_t code = 0;
            TIFFGetField(tiff, TIFFTAG_COMPRESSION, &code);
            // The codes in the file are 1 for none, 5 for LZW and 8 for Deflate.
            EXPECT_EQ(code, compression == 0 ? 1 : compression == 1 ? 5 : 8);
            if (type == pixel_type_rgb48)
            {
                // The file holds R, G, B: the first sample is the buffer's third.
                std::vector<uint16_t> line((size_t)TIFFScanlineSize(tiff) / 2);
                ASSERT_GE(TIFFReadScanline(tiff, line.data(), 0, 0), 0);
                // The buffer's rows run from the bottom up, so the first line of the file is the
                // last of the six rows.
                const uint16_t *top = (const uint16_t *)buffer.b.rows[5];
                EXPECT_EQ(line[0], top[2]);
                EXPECT_EQ(line[2], top[0]);
            }
            TIFFClose(tiff);
        }
}

TEST(wic_writers, a_resolution_of_zero_is_written_as_72_with_a_warning)
{
    temp_folder folder;
    test_buffer buffer, read;
    ASSERT_FALSE(alloc_pixel_buffer(&buffer.b, pixel_type_gray8, 3, 3, 0));
    message_capture messages;
    ASSERT_FALSE(write_tiff_file(folder.wide_file("z.tif").c_str(), &buffer.b, true, 0));
    ASSERT_EQ(write_jpeg_file(folder.wide_file("z.jpg").c_str(), &buffer.b, true, 50, 0), outcome::ok);
    // Two messages, one from each writer: the JPEG writer must warn as well, and neither may warn
    // twice.
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], u"Warning: Illegal image dpi -- will be set to 72.0");
    for (const char *name : {"z.tif", "z.jpg"})
    {
        ASSERT_FALSE(read_wic_image(folder.wide_file(name).c_str(), &read.b, nullptr));
        EXPECT_EQ(read.b.resolution, 72.0) << name;
    }
}

} // namespace
