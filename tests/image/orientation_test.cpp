/*
 * Checks turning, mirroring, shrinking and cutting of pixel buffers. Rows are stored bottom line
 * first, so row 0 is the lowest line of the picture and the expected positions follow from that.
 * Larger patterned buffers are sent through an operation and back or compared pixel by pixel,
 * while tiny buffers filled by hand pin down directions and edges. The routines return false on
 * success, and most cases that expect true pass a type or rectangle that must be refused.
 */
#include "image/orientation.h"

#include "image/bit_depth.h"
#include "image/rect_copy.h"
#include "tests/image/pixel_test_support.h"

#include <gtest/gtest.h>

namespace
{

const uint32_t all_types[] = {pixel_type_bilevel, pixel_type_gray8,      pixel_type_rgb24,    pixel_type_gray16,
                              pixel_type_rgb48,   pixel_type_float_gray, pixel_type_float_rgb};

bool apply(orientation_operation op, const pixel_buffer &in, test_buffer &out)
{
    return op(&in, &out.b);
}

TEST(orientation, round_trips_for_every_type)
{
    for (uint32_t type : all_types)
    {
        test_buffer src, a, b;
        // Sizes above the tile so the tiled paths are crossed.
        ASSERT_FALSE(alloc_pixel_buffer(&src.b, type, 137, 70, 300));
        fill_pattern(&src.b, type);
        // 274 is the TIFF orientation tag; the two bytes are a short of 1, low byte first. It is
        // here to see that tags travel with the pixels.
        ASSERT_FALSE(add_metadata_tag(&src.b, 274, tag_type_short, 1, "\1\0"));
        struct
        {
            orientation_operation there, back;
        } pairs[] = {
            {rotate_pixel_buffer_90_cw, rotate_pixel_buffer_90_ccw},
            {transpose_pixel_buffer, transpose_pixel_buffer},
            {transverse_pixel_buffer, transverse_pixel_buffer},
            {mirror_pixel_buffer, mirror_pixel_buffer},
            {flip_pixel_buffer, flip_pixel_buffer},
            {rotate_pixel_buffer_180, rotate_pixel_buffer_180},
        };
        // A quarter turn is undone by the opposite one, and the other operations undo themselves.
        // A round trip cannot tell clockwise from counter-clockwise, since swapping both would
        // still pass; quarter_turn_places_pixels settles the direction. The buffers a and b are
        // reused, so each operation must replace a result of another shape.
        for (auto &p : pairs)
        {
            ASSERT_FALSE(apply(p.there, src.b, a));
            ASSERT_FALSE(apply(p.back, a.b, b));
            EXPECT_TRUE(same_rows(src.b, b.b)) << "type " << type;
            EXPECT_EQ(a.b.resolution, 300);
            ASSERT_NE(a.b.tags, nullptr);
            EXPECT_EQ(a.b.tags->tag_id, 274);
        }
        // 180 = mirror then flip.
        test_buffer m, mf, r;
        ASSERT_FALSE(mirror_pixel_buffer(&src.b, &m.b));
        ASSERT_FALSE(flip_pixel_buffer(&m.b, &mf.b));
        ASSERT_FALSE(rotate_pixel_buffer_180(&src.b, &r.b));
        EXPECT_TRUE(same_rows(mf.b, r.b)) << "type " << type;
    }
}

TEST(orientation, quarter_turn_places_pixels)
{
    // 3 x 2 gray image; displayed top-left is row 1 (top row), column 0.
    test_buffer src, cw, ccw, tr, tv;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_gray8, 3, 2, 72));
    src.b.rows[1][0] = 1, src.b.rows[1][1] = 2, src.b.rows[1][2] = 3; // top line
    src.b.rows[0][0] = 4, src.b.rows[0][1] = 5, src.b.rows[0][2] = 6; // bottom line
    ASSERT_FALSE(rotate_pixel_buffer_90_cw(&src.b, &cw.b));
    ASSERT_EQ(cw.b.width, 2);
    ASSERT_EQ(cw.b.height, 3);
    // Turned clockwise the top-left lands at the top-right: displayed rows 4 1 / 5 2 / 6 3.
    EXPECT_EQ(cw.b.rows[2][1], 1);
    // The turned image has three rows, so row 2 is now the top line.
    EXPECT_EQ(cw.b.rows[2][0], 4);
    EXPECT_EQ(cw.b.rows[0][0], 6);
    EXPECT_EQ(cw.b.rows[0][1], 3);
    ASSERT_FALSE(rotate_pixel_buffer_90_ccw(&src.b, &ccw.b)); // displayed 3 6 / 2 5 / 1 4
    EXPECT_EQ(ccw.b.rows[2][0], 3);
    EXPECT_EQ(ccw.b.rows[0][1], 4);
    ASSERT_FALSE(transpose_pixel_buffer(&src.b, &tr.b)); // displayed 1 4 / 2 5 / 3 6
    EXPECT_EQ(tr.b.rows[2][0], 1);
    EXPECT_EQ(tr.b.rows[0][1], 6);
    ASSERT_FALSE(transverse_pixel_buffer(&src.b, &tv.b)); // displayed 6 3 / 5 2 / 4 1
    EXPECT_EQ(tv.b.rows[2][0], 6);
    EXPECT_EQ(tv.b.rows[0][1], 1);
    // Orientation 6 needs a clockwise quarter turn. Orientation 1 needs no change and 9 lies
    // outside the defined 1 to 8; both give null, so a caller must test the result before calling
    // it.
    EXPECT_EQ(get_orientation_operation(6), rotate_pixel_buffer_90_cw);
    EXPECT_EQ(get_orientation_operation(1), nullptr);
    EXPECT_EQ(get_orientation_operation(9), nullptr);
}

TEST(orientation, bilevel_mirror_keeps_spare_bits_clear)
{
    test_buffer src, m;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_bilevel, 9, 1, 72));
    // With nine pixels, pixel x moves to 8 - x, so the set pixels 0, 1 and 8 end up at 8, 7 and 0.
    src.b.rows[0][0] = 0xC0; // pixels 0, 1
    src.b.rows[0][1] = 0x80; // pixel 8
    ASSERT_FALSE(mirror_pixel_buffer(&src.b, &m.b));
    EXPECT_EQ(m.b.rows[0][0], 0x81); // pixel 0 (from 8) and pixel 7 (from 1)
    EXPECT_EQ(m.b.rows[0][1], 0x80); // pixel 8 (from 0); the seven spare bits clear
    // Nine pixels fit in two bytes; the third belongs to the row's padding and has to be zero too.
    EXPECT_EQ(m.b.rows[0][2], 0);
}

// Mirrored RGB 8 rows place every pixel at the other end, whole, across the widths where the
// rows go 64 pixels a step and where a remainder is left.
TEST(orientation, rgb8_mirror_places_every_pixel_at_the_other_end)
{
    // 1 and 63 stay below one step of 64, 64 and 128 divide evenly, 65 leaves one pixel and 200
    // leaves eight.
    for (int32_t width : {1, 63, 64, 65, 128, 200})
    {
        test_buffer src, m;
        ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_rgb24, width, 2, 72));
        // Neighbouring bytes differ by 7 or 8, neighbouring pixels by 22 and the rows by 101, so
        // swapped channels or a shift by one pixel show up.
        for (int32_t y = 0; y < 2; y++)
            for (int32_t i = 0; i < 3 * width; i++)
                src.b.rows[y][i] = uint8_t(i * 7 + y * 101 + i / 3);
        ASSERT_FALSE(mirror_pixel_buffer(&src.b, &m.b));
        // Wrong bytes are counted and checked once per width, so a broken width gives one message
        // instead of hundreds.
        int32_t misplaced = 0;
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                    misplaced += m.b.rows[y][3 * x + c] != src.b.rows[y][3 * (width - 1 - x) + c];
        EXPECT_EQ(misplaced, 0) << width;
    }
}

TEST(thumbnails, sizes_and_samples)
{
    test_buffer big, thumb;
    ASSERT_FALSE(alloc_pixel_buffer(&big.b, pixel_type_rgb24, 4000, 3000, 300));
    ASSERT_FALSE(make_thumbnail(&big.b, &thumb.b, 160, 160));
    // 4000 x 3000 shrinks by 25 to fit 160 x 160, which gives 160 x 120. The source's resolution
    // of 300 is not carried over.
    EXPECT_EQ(thumb.b.width, 160);
    EXPECT_EQ(thumb.b.height, 120);
    EXPECT_EQ(thumb.b.resolution, 100);
    EXPECT_EQ(thumb.b.type, pixel_type_rgb24);
    test_buffer thin;
    ASSERT_FALSE(alloc_pixel_buffer(&thin.b, pixel_type_gray16, 1, 1000, 72));
    ASSERT_FALSE(make_thumbnail(&thin.b, &thumb.b, 160, 160));
    // Scaling by 160/1000 would leave a width of 0.16, so the width is held at 2 to keep the
    // thumbnail usable.
    EXPECT_EQ(thumb.b.width, 2);
    EXPECT_EQ(thumb.b.height, 160);
    test_buffer empty;
    // An empty source is no error. The result is an empty thumbnail, which must replace the one
    // left in thumb by the previous call.
    ASSERT_FALSE(make_thumbnail(&empty.b, &thumb.b, 160, 160));
    EXPECT_EQ(thumb.b.type, 0u);
    EXPECT_EQ(thumb.b.resolution, 100);

    // Corners of a 16-bit gray source reach the thumbnail's corners through the 16-to-8 table.
    test_buffer g16;
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 50, 40, 72));
    px16(g16.b, 0, 0)[0] = 65535;
    px16(g16.b, 49, 39)[0] = 30000;
    // The end coordinates are exclusive here: 0 to 50 and 0 to 40 cover the whole source, which is
    // halved to 25 x 20 to fit the box.
    ASSERT_FALSE(scale_pixel_buffer_to_fit(&g16.b, 0, 0, 50, 40, &thumb.b, 25, 25, false));
    EXPECT_EQ(thumb.b.width, 25);
    EXPECT_EQ(thumb.b.height, 20);
    EXPECT_EQ(px8(thumb.b, 0, 0)[0], 255); // monitor copy: all three channels
    EXPECT_EQ(px8(thumb.b, 24, 19)[1], bit_depth_16_to_8[30000]);
    // Turned: the source shows a quarter turn clockwise; bottom-left goes to top-left.
    ASSERT_FALSE(scale_pixel_buffer_to_fit(&g16.b, 0, 0, 50, 40, &thumb.b, 25, 25, true));
    // The turn swaps the sides before fitting: 40 x 50 into 25 x 25 gives 20 x 25.
    EXPECT_EQ(thumb.b.width, 20);
    EXPECT_EQ(thumb.b.height, 25);
    EXPECT_EQ(px8(thumb.b, 0, 24)[0], 255);
    // Start and end columns are both 5, so with an exclusive end the rectangle is empty and is
    // refused.
    EXPECT_TRUE(scale_pixel_buffer_to_fit(&g16.b, 5, 0, 5, 40, &thumb.b, 25, 25, false));

    test_buffer bits;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 30, 30, 72));
    fill_pattern(&bits.b);
    ASSERT_FALSE(make_thumbnail(&bits.b, &thumb.b, 10, 10));
    for (int y = 0; y < thumb.b.height; y++)
        for (int x = 0; x < thumb.b.width; x++)
        {
            // Bits must come out as pure black or white; averaging neighbouring bits would leave
            // greys in between.
            int v = px8(thumb.b, x, y)[0];
            ASSERT_TRUE(v == 0 || v == 255);
        }
}

TEST(rect_copy, add_fringe_repeats_edges)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        test_buffer src, f;
        ASSERT_FALSE(alloc_pixel_buffer(&src.b, type, 4, 4, 72));
        fill_pattern(&src.b);
        ASSERT_FALSE(add_fringe(&src.b, &f.b, 2, 3, false));
        // The fringe is added on both sides: 4 + 2 * 2 = 8 columns and 4 + 2 * 3 = 10 rows.
        ASSERT_EQ(f.b.width, 8);
        ASSERT_EQ(f.b.height, 10);
        int s = get_pixel_size(type);
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 8; x++)
            {
                // Taking off the fringe gives the source position, and clamping repeats the edge:
                // x = 0 becomes -2 and then 0, x = 7 becomes 5 and then 3.
                int sx = std::clamp(x - 2, 0, 3), sy = std::clamp(y - 3, 0, 3);
                ASSERT_EQ(std::memcmp(px8(f.b, x, y), px8(src.b, sx, sy), size_t(s)), 0) << x << "," << y;
            }
    }
    test_buffer bits, out;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 4, 4, 72));
    // Bilevel buffers are refused.
    EXPECT_TRUE(add_fringe(&bits.b, &out.b, 1, 1, false));
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 4, 4, 72));
    EXPECT_TRUE(add_fringe(&g.b, &out.b, -1, 1, false));
    // Twice 1073741823 plus the width of 4 is 2147483650, which no longer fits in an int32_t. The
    // size has to be checked before anything is allocated.
    EXPECT_TRUE(add_fringe(&g.b, &out.b, INT32_MAX / 2, 1, false));
}

TEST(rect_copy, extract_rect)
{
    test_buffer src, a, b;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_rgb24, 10, 12, 72));
    fill_pattern(&src.b);
    // The corners may come in either order and both are included: columns 2 to 5 make 4, rows 1 to
    // 9 make 9. Note that scale_pixel_buffer_to_fit excludes its end instead.
    ASSERT_FALSE(extract_rect(&src.b, 5, 9, 2, 1, &a.b));
    ASSERT_FALSE(extract_rect(&src.b, 2, 1, 5, 9, &b.b));
    EXPECT_EQ(a.b.width, 4);
    EXPECT_EQ(a.b.height, 9);
    EXPECT_TRUE(same_rows(a.b, b.b));
    EXPECT_EQ(std::memcmp(px8(a.b, 0, 0), px8(src.b, 2, 1), 3), 0);
    // One column past the right edge repeats the last column.
    ASSERT_FALSE(extract_rect(&src.b, 8, 0, 10, 2, &a.b));
    // Columns 8 to 10 are cut from a source whose last column is 9, so output column 2 repeats
    // column 9.
    EXPECT_EQ(std::memcmp(px8(a.b, 2, 1), px8(src.b, 9, 1), 3), 0);
    // Bilevel starting at an odd column keeps its bit alignment.
    test_buffer bits, cut;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 20, 2, 72));
    fill_pattern(&bits.b);
    // Columns 3 to 15 make 13 pixels. Output bit i comes from source bit 3 + i, counted from the
    // high end of each byte, so most output bytes draw on two source bytes.
    ASSERT_FALSE(extract_rect(&bits.b, 3, 0, 15, 1, &cut.b));
    for (int y = 0; y < 2; y++)
        for (int i = 0; i < 13; i++)
            ASSERT_EQ((cut.b.rows[y][i >> 3] >> (7 - (i & 7))) & 1,
                      (bits.b.rows[y][(3 + i) >> 3] >> (7 - ((3 + i) & 7))) & 1);
    test_buffer fl;
    ASSERT_FALSE(alloc_pixel_buffer(&fl.b, pixel_type_float_gray, 4, 4, 72));
    // Float buffers are refused.
    EXPECT_TRUE(extract_rect(&fl.b, 0, 0, 1, 1, &a.b));
}

TEST(rect_copy, copy_rect_between_clips_to_destination)
{
    test_buffer src, dst;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_gray16, 10, 10, 72));
    fill_pattern(&src.b);
    ASSERT_FALSE(alloc_pixel_buffer(&dst.b, pixel_type_gray16, 6, 6, 72));
    // Destination rectangle starting left of and below the buffer: only the inside is written,
    // from the source rectangle's corner.
    ASSERT_FALSE(copy_rect_between(&src.b, 2, 3, 6, 7, &dst.b, -2, -1, 2, 3));
    // Clipping does not move the starting point in the source: its corner (2, 3) lands on the
    // first pixel inside, and (2, 3) in the destination comes from (2 + 2, 3 + 3) = (4, 6).
    EXPECT_EQ(px16(dst.b, 0, 0)[0], px16(src.b, 2, 3)[0]);
    EXPECT_EQ(px16(dst.b, 2, 3)[0], px16(src.b, 4, 6)[0]);
    // Column 3 lies right of the destination rectangle, which ends at 2, and keeps the zero of the
    // new buffer.
    EXPECT_EQ(px16(dst.b, 3, 0)[0], 0);
    // Wholly outside: nothing.
    ASSERT_FALSE(copy_rect_between(&src.b, 0, 0, 3, 3, &dst.b, 10, 10, 12, 12));
    // A source rectangle reaching past the source is clamped into it.
    ASSERT_FALSE(copy_rect_between(&src.b, 8, 8, 11, 11, &dst.b, 0, 0, 3, 3));
    // This pixel would come from (11, 11), which is clamped to the last source pixel (9, 9).
    EXPECT_EQ(px16(dst.b, 3, 3)[0], px16(src.b, 9, 9)[0]);
    test_buffer g8;
    ASSERT_FALSE(alloc_pixel_buffer(&g8.b, pixel_type_gray8, 6, 6, 72));
    // Both buffers must have the same pixel type, since the copy does not convert.
    EXPECT_TRUE(copy_rect_between(&src.b, 0, 0, 1, 1, &g8.b, 0, 0, 1, 1));
}

} // namespace
