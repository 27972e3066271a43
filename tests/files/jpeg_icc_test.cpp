/*
 * Checks that an ICC profile survives being stored in a JPEG, both when it is inserted into an
 * existing file and when the JPEG writer embeds it. Profiles are generated, written, then compared
 * with the raw segment bytes, with what exiftool extracts and with what the project's own readers
 * return. Hand-built byte strings then drive the in-memory reader through incomplete, reordered
 * and damaged chunk sets. The last test covers files and profiles that insertion must refuse,
 * leaving the file as it was.
 */
#include "files/jpeg_icc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "tests/files/codec_test_support.h"

namespace
{

// The i / 251 term keeps the pattern from repeating every 256 bytes, so a shifted or swapped chunk
// shows up: byte 300 is 85 while byte 556 is 86.
std::vector<uint8_t> make_profile(size_t size)
{
    std::vector<uint8_t> profile(size);
    for (size_t i = 0; i < size; i++)
        profile[i] = (uint8_t)(i * 31 + i / 251);
    // The header's own size field and an empty tag table, which readers check.
    for (int i = 0; i < 4 && size >= 132; i++)
    {
        // The size goes in big-endian: 32001 becomes 00 00 7D 01. Profiles shorter than 132 bytes
        // have no room for the tag count at 128 and keep the bare pattern.
        profile[i] = (uint8_t)(size >> (24 - 8 * i));
        profile[128 + i] = 0;
    }
    return profile;
}

std::string make_plain_jpeg(const temp_folder &folder, const char *name)
{
    test_buffer pixels;
    EXPECT_FALSE(alloc_pixel_buffer(&pixels.b, pixel_type_rgb24, 16, 8, 72));
    // 48 is 16 pixels of three bytes; sums above 255 wrap in the cast.
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 48; x++)
            pixels.b.rows[y][x] = (uint8_t)(x * 5 + y * 20);
    EXPECT_EQ(write_jpeg_file(folder.wide_file(name).c_str(), &pixels.b, true, 90, jpeg_chroma_420), outcome::ok);
    return folder.file(name);
}

uint32_t segment_length(const std::string &file, size_t at)
{
    // The length is big-endian and counts its own two bytes but not the marker, so the next
    // segment starts at at + 2 + length.
    return (uint8_t)file[at + 2] << 8 | (uint8_t)file[at + 3];
}

TEST(jpeg_icc, profiles_are_split_into_chunks_of_32000_right_after_the_first_segment)
{
    temp_folder folder;
    const std::string path = make_plain_jpeg(folder, "p.jpg");
    const std::string before = read_bytes(path);
    // The first segment starts at 2, behind the SOI marker, and ends at 2 + 2 + length: a length
    // of 16 gives 20.
    const size_t first_end = 4 + segment_length(before, 2);
    // These sizes sit on both sides of the chunk limit: 32000 fills one chunk, 32001 needs a
    // second one holding a single byte.
    for (size_t size : {size_t(32000), size_t(32001)})
    {
        // The profile is inserted into the file in place, so each size has to start again from the
        // plain JPEG.
        write_bytes(path, before);
        test_buffer buffer;
        const std::vector<uint8_t> profile = make_profile(size);
        ASSERT_FALSE(set_pixel_buffer_profile(&buffer.b, profile.data(), (int32_t)size));
        ASSERT_FALSE(write_jpeg_icc_profile(utf8_to_utf16(path).c_str(), &buffer.b));
        const std::string after = read_bytes(path);
        ASSERT_EQ(after.substr(0, first_end), before.substr(0, first_end));
        const int chunks = size == 32000 ? 1 : 2;
        size_t at = first_end;
        for (int k = 1; k <= chunks; k++)
        {
            ASSERT_EQ((uint8_t)after[at], 0xFF);
            ASSERT_EQ((uint8_t)after[at + 1], 0xE2);
            // The 12 bytes include the NUL that ends the signature. Behind it come the chunk
            // number, counted from 1, and the number of chunks.
            EXPECT_EQ(after.substr(at + 4, 12), std::string("ICC_PROFILE\0", 12));
            EXPECT_EQ(after[at + 16], k);
            EXPECT_EQ(after[at + 17], chunks);
            const uint32_t piece = k == 1 ? 32000 : 1;
            // The 16 extra bytes are 2 for the length, 12 for the signature and 2 for number and
            // count, so a full chunk has length 32016.
            EXPECT_EQ(segment_length(after, at), piece + 16);
            at += 2 + segment_length(after, at);
        }
        // Past the last chunk the file must go on exactly where the plain one did after its first
        // segment.
        EXPECT_EQ(after.substr(at), before.substr(first_end));

        std::string reference;
        // An independent tool reads the profile too, so a matching mistake in the writer and the
        // reader cannot hide.
        ASSERT_TRUE(run_tool({"exiftool", "-q", "-q", "-b", "-icc_profile", path}, &reference));
        EXPECT_TRUE(reference == std::string(profile.begin(), profile.end())) << size;
        test_buffer read;
        ASSERT_FALSE(read_jpeg_icc_profile(utf8_to_utf16(path).c_str(), &read.b));
        ASSERT_EQ(read.b.profile_size, (int32_t)size);
        EXPECT_TRUE(std::equal(profile.begin(), profile.end(), read.b.profile));
    }
}

TEST(jpeg_icc, the_writer_places_the_same_segments_and_the_reader_gets_the_profile_back)
{
    temp_folder folder;
    test_buffer pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&pixels.b, pixel_type_gray8, 10, 10, 300));
    // 70000 bytes take three chunks: 32000, 32000 and 6000.
    const std::vector<uint8_t> profile = make_profile(70000);
    ASSERT_FALSE(set_pixel_buffer_profile(&pixels.b, profile.data(), 70000));
    ASSERT_EQ(write_jpeg_file(folder.wide_file("w.jpg").c_str(), &pixels.b, false, 80, jpeg_chroma_444),
              outcome::ok);
    std::string reference;
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-q", "-b", "-icc_profile", folder.file("w.jpg")}, &reference));
    EXPECT_TRUE(reference == std::string(profile.begin(), profile.end()));
    test_buffer read;
    ASSERT_FALSE(read_wic_image(folder.wide_file("w.jpg").c_str(), &read.b, nullptr));
    ASSERT_EQ(read.b.profile_size, 70000);
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), read.b.profile));
    EXPECT_EQ(read.b.resolution, 300.0);

    // With the third argument true the profile is left out, although the buffer has one. The
    // result is read into the buffer that still holds the earlier profile, so the null check also
    // shows that the reader drops it.
    ASSERT_EQ(write_jpeg_file(folder.wide_file("n.jpg").c_str(), &pixels.b, true, 80, jpeg_chroma_444),
              outcome::ok);
    ASSERT_FALSE(read_wic_image(folder.wide_file("n.jpg").c_str(), &read.b, nullptr));
    EXPECT_EQ(read.b.profile, nullptr);
}

// An APP2 profile segment of a chunk.
std::string app2(int number, int count, const std::string &bytes, int length_change = 0)
{
    // For example, app2(1, 2, "abc") has length 16 + 3 = 19, stored as 00 13.
    const size_t length = 16 + bytes.size() + length_change;
    return std::string("\xFF\xE2", 2) + (char)(length >> 8) + (char)length + std::string("ICC_PROFILE\0", 12) +
           (char)number + (char)count + bytes;
}

TEST(jpeg_icc, chunks_are_taken_only_as_a_complete_consistent_set)
{
    // The smallest lead-in the cases need: SOI and an APP0 segment of length 4 with two filler
    // bytes. The frame header, of length 2, carries no data and marks where the search for chunks
    // ends.
    const std::string start("\xFF\xD8\xFF\xE0\x00\x04xx", 8), frame("\xFF\xC0\x00\x02", 4);
    const struct
    {
        const char *what;
        std::string segments;
        const char *profile; // null: none
        bool fails;
    } cases[] = {
        {"in order", app2(1, 2, "abc") + app2(2, 2, "de"), "abcde", false},
        {"out of order", app2(2, 2, "de") + app2(1, 2, "abc"), "abcde", false},
        {"last missing", app2(1, 2, "abc"), nullptr, false},
        {"beyond the count", app2(1, 2, "abc") + app2(3, 2, "zz") + app2(2, 2, "de"), "abcde", false},
        {"number zero", app2(0, 1, "zz") + app2(1, 1, "ab"), "ab", false},
        {"count changes", app2(1, 2, "abc") + app2(2, 3, "de"), nullptr, false},
        {"repeated chunk", app2(1, 2, "abc") + app2(1, 2, "abc") + app2(2, 2, "de"), nullptr, false},
        {"after the frame header", frame + app2(1, 1, "ab"), nullptr, false},
        {"short segment", std::string("\xFF\xE2\x00\x08ICC_PR", 10) + app2(1, 1, "ab"), "ab", false},
        {"other APP2", std::string("\xFF\xE2\x00\x12MPF\0xxxxxxxxxxxx", 20) + app2(1, 1, "ab"), "ab", false},
        {"length below 2", std::string("\xFF\xE2\x00\x01", 4), nullptr, true},
        {"ends inside a segment", app2(1, 1, "abc").substr(0, 12), nullptr, true},
        {"ends before a marker", "", nullptr, true},
    };
    // Chunks numbered zero or above the count are skipped and the rest can still form a set, while
    // a repeated number or a changed count discards the profile. A missing or discarded profile is
    // not a failure; broken segment structure is.
    for (const auto &c : cases)
    {
        std::string file = start + c.segments;
        // Failing cases get no frame header, so the reader runs into the bad length or the end of
        // the data.
        if (!c.fails)
            file += frame;
        test_buffer buffer;
        const uint8_t junk[3] = {1, 2, 3};
        // A profile already in the buffer shows that the reader replaces it, or clears it when no
        // usable set is found.
        set_pixel_buffer_profile(&buffer.b, junk, 3);
        EXPECT_EQ(read_jpeg_icc_profile_memory((const uint8_t *)file.data(), file.size(), &buffer.b), c.fails)
            << c.what;
        if (c.profile)
            EXPECT_EQ(std::string((const char *)buffer.b.profile, (size_t)buffer.b.profile_size), c.profile)
                << c.what;
        else
            EXPECT_EQ(buffer.b.profile, nullptr) << c.what;
    }
    test_buffer buffer;
    EXPECT_TRUE(read_jpeg_icc_profile_memory((const uint8_t *)"\x89PNG", 4, &buffer.b));
}

TEST(jpeg_icc, insertion_needs_soi_and_an_app0_or_app1_segment_first)
{
    temp_folder folder;
    test_buffer buffer;
    const std::vector<uint8_t> profile = make_profile(100);
    ASSERT_FALSE(set_pixel_buffer_profile(&buffer.b, profile.data(), 100));
    // In turn: a quantization table as first segment instead of APP0 or APP1, a file without SOI,
    // and an SOI with nothing behind it.
    const std::string unusable[] = {std::string("\xFF\xD8\xFF\xDB\x00\x04xx", 8), "GIF89a", "\xFF\xD8"};
    for (const std::string &bytes : unusable)
    {
        write_bytes(folder.file("u.jpg"), bytes);
        EXPECT_TRUE(write_jpeg_icc_profile(folder.wide_file("u.jpg").c_str(), &buffer.b));
        EXPECT_EQ(read_bytes(folder.file("u.jpg")), bytes);
    }
    // More than 255 chunks do not fit the segment layout.
    const std::string path = make_plain_jpeg(folder, "big.jpg");
    const std::string before = read_bytes(path);
    // 255 * 32000 + 1 bytes would take 256 chunks, and the count is stored in one byte.
    const std::vector<uint8_t> huge(255 * 32000 + 1, 7);
    ASSERT_FALSE(set_pixel_buffer_profile(&buffer.b, huge.data(), (int32_t)huge.size()));
    EXPECT_TRUE(write_jpeg_icc_profile(utf8_to_utf16(path).c_str(), &buffer.b));
    EXPECT_EQ(read_bytes(path), before);
    // Nothing to do without a profile.
    ASSERT_FALSE(set_pixel_buffer_profile(&buffer.b, nullptr, 0));
    EXPECT_FALSE(write_jpeg_icc_profile(utf8_to_utf16(path).c_str(), &buffer.b));
}

} // namespace
