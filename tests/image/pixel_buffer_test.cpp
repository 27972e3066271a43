/*
 * Exercises pixel buffers from allocation to release: the layout of rows in chunks, refused sizes,
 * the tag list, deep copies and the memory blocks underneath. Allocation, tag and copy calls
 * return true on failure, so success is written ASSERT_FALSE and a refusal EXPECT_TRUE. Pixels are
 * reached through rows, whose pointers lead into the chunks. Several tests allocate over a buffer
 * already in use, to see it replaced or emptied. The last two depend on call order: they free
 * marked blocks, then look for the marks in the next allocation.
 */
#include "image/pixel_buffer.h"

#include "tests/image/pixel_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Scans row_bytes rather than the pixel width, so spare bytes at the end of a row must be zero
// too. A height of zero gives true without touching rows.
bool all_zero(const pixel_buffer &b)
{
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.row_bytes; x++)
            if (b.rows[y][x])
                return false;
    return true;
}

TEST(pixel_buffer, row_bytes_by_type_and_width)
{
    // Expected sizes are the pixel bytes rounded up to a multiple of 4: 33 bilevel pixels need 5
    // bytes and take 8, three rgb48 pixels need 18 and take 20, while three float_rgb pixels fill
    // 36 exactly.
    struct
    {
        uint32_t type;
        int32_t width;
        int32_t row_bytes;
    } cases[] = {
        {pixel_type_bilevel, 1, 4},     {pixel_type_bilevel, 33, 8},   {pixel_type_gray8, 5, 8},
        {pixel_type_rgb24, 3, 12},      {pixel_type_gray16, 3, 8},     {pixel_type_rgb48, 3, 20},
        {pixel_type_float_gray, 3, 12}, {pixel_type_float_rgb, 3, 36},
    };
    for (auto &c : cases)
    {
        test_buffer o;
        ASSERT_FALSE(alloc_pixel_buffer(&o.b, c.type, c.width, 2, 72.0));
        EXPECT_EQ(o.b.row_bytes, c.row_bytes) << c.type << " " << c.width;
        EXPECT_EQ(o.b.type, c.type);
        EXPECT_EQ(o.b.resolution, 72.0);
        EXPECT_TRUE(all_zero(o.b));
    }
    // 9 goes up to the next multiple of 4, and 12, already a multiple, must stay as it is.
    EXPECT_EQ(round_up_to_4(9), 12);
    EXPECT_EQ(round_up_to_4(12), 12);
}

TEST(pixel_buffer, chunks_of_eight_megabytes)
{
    test_buffer o;
    // 8,388,608 / 1000 leaves room for 8388 whole rows in a chunk, since a row is never split
    // here; the other 1612 of the 10,000 rows go to a second chunk.
    ASSERT_FALSE(alloc_pixel_buffer(&o.b, pixel_type_gray8, 1000, 10000, 300.0));
    EXPECT_EQ(o.b.rows_per_chunk, 8388);
    EXPECT_EQ(o.b.chunk_count, 2);
    EXPECT_EQ(o.b.rows[0], o.b.chunks[0]);
    EXPECT_EQ(o.b.rows[8387], o.b.chunks[0] + 8387 * 1000);
    // The first row that no longer fits starts the second chunk, so offsets from here on count
    // from row 8388, not from row 0.
    EXPECT_EQ(o.b.rows[8388], o.b.chunks[1]);
    EXPECT_EQ(o.b.rows[9999], o.b.chunks[1] + (9999 - 8388) * 1000);
    // Both ends of both chunks are writable (ASan checks the sizes).
    o.b.rows[8387][999] = 1;
    o.b.rows[9999][999] = 1;
    // Chunk memory has to start on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o.b.chunks[0]) % (2u << 20), 0u);
    EXPECT_TRUE(!all_zero(o.b));
}

TEST(pixel_buffer, row_limit_of_one_chunk)
{
    test_buffer o;
    // A row of 8,388,608 bytes fills a chunk exactly, so two rows need two chunks. One more pixel
    // makes the row larger than a chunk, and that is refused.
    ASSERT_FALSE(alloc_pixel_buffer(&o.b, pixel_type_gray8, 8388608, 2, 72.0));
    EXPECT_EQ(o.b.rows_per_chunk, 1);
    EXPECT_EQ(o.b.chunk_count, 2);
    EXPECT_TRUE(alloc_pixel_buffer(&o.b, pixel_type_gray8, 8388609, 1, 72.0));
    // The refused call was given a buffer that held an image; it must leave that buffer empty, not
    // with the old rows.
    EXPECT_EQ(o.b.type, 0u);
    EXPECT_EQ(o.b.rows, nullptr);
}

TEST(pixel_buffer, refuses_empty_unknown_and_overflowing_sizes)
{
    // The last two cases have positive sizes whose row does not fit in 32 bits: 2^30 rgb48 pixels
    // at 6 bytes each would take 6,442,450,944 bytes.
    struct
    {
        uint32_t type;
        int32_t width, height;
    } cases[] = {
        {pixel_type_gray8, 0, 10},
        {pixel_type_gray8, 10, 0},
        {8, 10, 10},
        {pixel_type_gray8, -4, 10},
        {pixel_type_rgb24, 10, -1},
        {pixel_type_none, 10, 10},
        {pixel_type_float_rgb, INT32_MAX, 1},
        {pixel_type_rgb48, 1 << 30, 1},
    };
    for (auto &c : cases)
    {
        test_buffer o;
        // Starting from a live image makes the checks below meaningful: type, rows and chunks are
        // null because the refusal reset them, not because they were never set.
        ASSERT_FALSE(alloc_pixel_buffer(&o.b, pixel_type_gray8, 4, 4, 72.0));
        EXPECT_TRUE(alloc_pixel_buffer(&o.b, c.type, c.width, c.height, 72.0));
        EXPECT_EQ(o.b.type, 0u);
        EXPECT_EQ(o.b.rows, nullptr);
        EXPECT_EQ(o.b.chunks, nullptr);
    }
    // The row size helper reports a size it cannot represent as -1, so callers have to test for it
    // before using the result.
    EXPECT_EQ(get_pixel_row_bytes(pixel_type_float_rgb, INT32_MAX), -1);
}

TEST(pixel_buffer, contiguous_and_reversed)
{
    test_buffer o;
    // 1000 rows of 9000 bytes are 9,000,000 in total, more than one 8 MiB chunk, yet the
    // contiguous form must keep them in a single block.
    ASSERT_FALSE(alloc_pixel_buffer_contiguous(&o.b, pixel_type_rgb24, 3000, 1000, 72.0, false));
    EXPECT_EQ(o.b.chunk_count, 1);
    EXPECT_EQ(o.b.rows_per_chunk, 1000);
    EXPECT_EQ(o.b.rows[999], o.b.chunks[0] + 999 * 9000);
    // With the last argument true the rows run bottom-up: 5 pixels take 8 bytes, so row 0 sits at
    // (3 - 1) * 8 = 16 and row 2 at the start of the block.
    ASSERT_FALSE(alloc_pixel_buffer_contiguous(&o.b, pixel_type_gray8, 5, 3, 72.0, true));
    EXPECT_EQ(o.b.rows[0], o.b.chunks[0] + 16);
    EXPECT_EQ(o.b.rows[1], o.b.chunks[0] + 8);
    EXPECT_EQ(o.b.rows[2], o.b.chunks[0]);
}

TEST(pixel_buffer, free_is_safe_on_zeroed_and_twice)
{
    pixel_buffer b;
    // b is declared without an initializer, so its fields must be cleared before free_pixel_buffer
    // may read them.
    clear_pixel_buffer(&b);
    free_pixel_buffer(&b);
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_gray16, 7, 7, 72.0));
    ASSERT_FALSE(add_metadata_tag(&b, 271, tag_type_ascii, 5, "Make"));
    free_pixel_buffer(&b);
    // Works because the first call leaves the fields empty; stale pointers here would be released
    // twice.
    free_pixel_buffer(&b);
    EXPECT_EQ(b.type, 0u);
    EXPECT_EQ(b.tags, nullptr);
}

TEST(metadata_tags, store_copies_with_trailing_zero)
{
    test_buffer o;
    uint32_t rational[6] = {1, 2, 3, 4, 5, 6};
    // Three rationals are six 32-bit values, 24 bytes. The tag list needs no pixels: this buffer
    // was never allocated.
    ASSERT_FALSE(add_metadata_tag(&o.b, 33434, tag_type_rational, 3, rational));
    // The count of 5 leaves out the literal's own terminator, so the zero checked at data[5] has
    // to be added by the store.
    ASSERT_FALSE(add_metadata_tag(&o.b, 271, tag_type_ascii, 5, "Canon"));
    metadata_tag *t = find_metadata_tag(&o.b, 33434);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(t->data, rational, 24), 0);
    EXPECT_EQ(t->data[24], 0);
    t = find_metadata_tag(&o.b, 271);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(t->data, "Canon", 5), 0);
    EXPECT_EQ(t->data[5], 0);
    EXPECT_EQ(get_tag_byte_size(tag_type_rational, 3), 24);
    // Seven bytes hold three whole 2-byte values; the odd byte is dropped.
    EXPECT_EQ(get_tag_element_count(tag_type_short, 7), 3);
    // Sizes that do not fit are refused, the list unchanged.
    EXPECT_TRUE(add_metadata_tag(&o.b, 1, tag_type_rational, INT32_MAX / 4, rational));
    EXPECT_TRUE(add_metadata_tag(&o.b, 1, tag_type_byte, -1, rational));
    // 536,870,911 rationals would take 4,294,967,288 bytes, beyond a 32-bit signed size. Neither
    // that call nor the negative count may leave an entry behind.
    EXPECT_EQ(find_metadata_tag(&o.b, 1), nullptr);
    // The size is computed in 64 bits, so even the largest count gives the true product instead of
    // a wrapped one.
    EXPECT_EQ(get_tag_byte_size(tag_type_srational, INT32_MAX), int64_t(INT32_MAX) * 8);
}

TEST(metadata_tags, remove_takes_only_the_first_of_an_id)
{
    test_buffer o;
    uint16_t a = 1, b = 2;
    // The list becomes 274 (value 1), 306, 274 (value 2), so the entry to be removed is also the
    // head.
    ASSERT_FALSE(add_metadata_tag(&o.b, 274, tag_type_short, 1, &a));
    ASSERT_FALSE(add_metadata_tag(&o.b, 306, tag_type_ascii, 1, "x"));
    ASSERT_FALSE(add_metadata_tag(&o.b, 274, tag_type_short, 1, &b));
    remove_metadata_tag(&o.b, 274);
    metadata_tag *t = find_metadata_tag(&o.b, 274);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(*reinterpret_cast<uint16_t *>(t->data), 2);
    // The head has moved on to 306, and the surviving 274 follows it: tags are kept in the order
    // they were added.
    EXPECT_EQ(o.b.tags->tag_id, 306);
    // Removing an id that is not in the list must change nothing.
    remove_metadata_tag(&o.b, 999);
    EXPECT_EQ(o.b.tags->next, t);
}

TEST(metadata_tags, classifiers)
{
    // The ids probe the edges of the accepted set: 20480 and 45056 are in, their outer neighbours
    // 20479 and 45057 are out. 34679 is rejected here and has its own classifier below.
    for (int32_t id : {33434, 36867, 20480, 45056})
        EXPECT_TRUE(is_exif_tag_id(id)) << id;
    for (int32_t id : {33432, 34675, 34679, 306, 45057, -1, 20479})
        EXPECT_FALSE(is_exif_tag_id(id)) << id;
    EXPECT_TRUE(is_gps_tag_id(0));
    EXPECT_TRUE(is_gps_tag_id(30));
    EXPECT_FALSE(is_gps_tag_id(31));
    EXPECT_FALSE(is_gps_tag_id(-1));
    EXPECT_TRUE(is_tag_id_34679(34679));
    EXPECT_FALSE(is_tag_id_34679(34678));
}

TEST(pixel_buffer, copy_keeps_pixels_profile_and_tags)
{
    test_buffer src, dst;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_bilevel, 13, 300, 150.0));
    // Fills whole rows of 4 bytes although 13 pixels use only 13 bits, so the comparison at the
    // end also proves that the spare bytes are copied.
    for (int32_t y = 0; y < 300; y++)
        for (int32_t x = 0; x < src.b.row_bytes; x++)
            src.b.rows[y][x] = uint8_t(y * 7 + x);
    uint8_t profile[5] = {1, 2, 3, 4, 5};
    ASSERT_FALSE(set_pixel_buffer_profile(&src.b, profile, 5));
    ASSERT_FALSE(add_metadata_tag(&src.b, 306, tag_type_ascii, 3, "abc"));
    ASSERT_FALSE(add_metadata_tag(&src.b, -1, tag_type_ascii, 2, "zz"));
    ASSERT_FALSE(copy_pixel_buffer(&src.b, &dst.b));
    EXPECT_EQ(dst.b.type, pixel_type_bilevel);
    EXPECT_EQ(dst.b.resolution, 150.0);
    ASSERT_EQ(dst.b.profile_size, 5);
    EXPECT_EQ(std::memcmp(dst.b.profile, profile, 5), 0);
    // Equal bytes at another address: the copy owns its profile, and freeing one buffer cannot
    // disturb the other.
    EXPECT_NE(dst.b.profile, src.b.profile);
    ASSERT_NE(dst.b.tags, nullptr);
    EXPECT_EQ(dst.b.tags->tag_id, 306);
    ASSERT_NE(dst.b.tags->next, nullptr);
    EXPECT_EQ(dst.b.tags->next->tag_id, -1);
    for (int32_t y = 0; y < 300; y++)
        ASSERT_EQ(std::memcmp(dst.b.rows[y], src.b.rows[y], size_t(src.b.row_bytes)), 0) << y;

    // Copying an empty buffer counts as success and must empty a destination that still holds an
    // image.
    test_buffer empty;
    ASSERT_FALSE(copy_pixel_buffer(&empty.b, &dst.b));
    EXPECT_EQ(dst.b.type, 0u);
    EXPECT_EQ(dst.b.rows, nullptr);
}

TEST(pixel_memory, small_and_large_blocks_are_zero_and_aligned)
{
    // The sizes lie on both sides of 2 MiB, from where on the stricter alignment below applies.
    for (size_t n : {size_t(1), size_t(1000), size_t(300000), size_t(5) << 20})
    {
        auto *p = static_cast<uint8_t *>(alloc_pixel_memory(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        if (n >= (size_t(2) << 20))
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(2) << 20), 0u);
        }
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[n - 1], 0);
        p[n - 1] = 1;
        free_pixel_memory(p);
    }
    free_pixel_memory(nullptr);
}

// Freed mapped blocks, small (4 KB pages) and large (huge pages), are kept for allocations that
// overwrite every pixel: those must still find the bytes past each row's pixels cleared, and
// every other allocation must still read zeros.
TEST(pixel_memory, freed_blocks_serve_only_overwriting_buffers_with_spare_row_bytes_cleared)
{
    for (int32_t height : {1000, 20000}) // 304 KB and 6 MB, both 301 pixels and 3 spare bytes a row
    {
        for (int round = 0; round < 3; round++)
        {
            pixel_buffer junk{};
            ASSERT_FALSE(alloc_pixel_buffer_for_overwrite(&junk, pixel_type_gray8, 301, height, 72));
            // Writes the 3 spare bytes of each row as well, so that there is junk for the later
            // allocation to clear.
            for (int32_t y = 0; y < height; y++)
                std::memset(junk.rows[y], 0xA5, size_t(junk.row_bytes));
            free_pixel_buffer(&junk);
        }
        // The zeroed buffer is requested first, while the junk blocks are free: it must not hand
        // their bytes on, nor use up the block that the overwriting buffer is expected to get.
        test_buffer plain, reused;
        ASSERT_FALSE(alloc_pixel_buffer(&plain.b, pixel_type_gray8, 301, height, 72));
        ASSERT_FALSE(alloc_pixel_buffer_for_overwrite(&reused.b, pixel_type_gray8, 301, height, 72));
        int64_t plain_set = 0, spare_set = 0, reused_junk = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < 304; x++)
            {
                plain_set += plain.b.rows[y][x] != 0;
                if (x >= 301)
                    spare_set += reused.b.rows[y][x] != 0;
                else
                    reused_junk += reused.b.rows[y][x] == 0xA5;
            }
        EXPECT_EQ(plain_set, 0) << height;
        EXPECT_EQ(spare_set, 0) << height;
        // A freshly mapped block reads zeros, so the full count of 0xA5 pixels shows that the old
        // block was handed out again.
        EXPECT_EQ(reused_junk, int64_t(301) * height) << height << ": the freed block came back";
    }
}

// A 24-megapixel 16-bit RGB image is 18 blocks: a run that frees one and makes another of the
// same size must get every block back, none freshly mapped (a fresh one reads zeros).
TEST(pixel_memory, every_block_of_a_freed_large_image_serves_the_next)
{
    // A row takes 36,000 bytes, so 233 rows fit in a chunk and 4000 rows need 18 chunks.
    constexpr int32_t width = 6000, height = 4000;
    pixel_buffer first{};
    ASSERT_FALSE(alloc_pixel_buffer_for_overwrite(&first, pixel_type_rgb48, width, height, 72));
    ASSERT_GT(first.chunk_count, 16);
    // One marker byte in the first row of each chunk is enough to recognise the block later.
    for (int32_t c = 0; c < first.chunk_count; c++)
        first.rows[c * first.rows_per_chunk][0] = 0x5A;
    free_pixel_buffer(&first);
    test_buffer second;
    ASSERT_FALSE(alloc_pixel_buffer_for_overwrite(&second.b, pixel_type_rgb48, width, height, 72));
    int32_t reused = 0;
    for (int32_t c = 0; c < second.b.chunk_count; c++)
        reused += second.b.rows[c * second.b.rows_per_chunk][0] == 0x5A;
    EXPECT_EQ(reused, second.b.chunk_count);
}

} // namespace
