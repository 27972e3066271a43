/*
 * Converts small pictures between Windows DIB blocks, PNG and BMP files, and paths to and from a
 * file URI list, then checks the results. A synthetic 3 x 2 picture goes through an encoder and
 * back through the matching decoder, and is compared by pixel or as a whole block. The converters
 * return a value that tests true on failure, so success is asserted with ASSERT_FALSE and a
 * refusal with EXPECT_TRUE. Damaged input comes from patching a good block at fixed header
 * offsets.
 */
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>

#include "platform/backend/clipboard_codecs.h"
#include "platform/win/win_gdi.h"

namespace
{

// A 3 x 2 DIB of 24 or 32 bits; pixel (x, y) from the top is B = x, G = y, R = 200.
std::vector<uint8_t> make_dib(int bits, bool top_down, const std::vector<uint8_t> &profile = {})
{
    bool v5 = !profile.empty();
    size_t header = v5 ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    // DIB rows are padded to a multiple of four bytes: 24 bits gives 9 bytes, rounded up to 12,
    // and 32 bits gives 12 already, so both depths use the same row size here.
    size_t row = (3 * bits / 8 + 3) / 4 * 4;
    std::vector<uint8_t> dib(header + row * 2 + profile.size(), 0);
    BITMAPV5HEADER h{};
    h.bV5Size = DWORD(header);
    h.bV5Width = 3;
    // A negative height marks the rows as stored from the top down.
    h.bV5Height = top_down ? -2 : 2;
    h.bV5Planes = 1;
    h.bV5BitCount = WORD(bits);
    h.bV5Compression = BI_RGB;
    if (v5)
    {
        h.bV5CSType = PROFILE_EMBEDDED;
        // The profile offset counts from the start of the header: 124 + 2 * 12 = 148.
        h.bV5ProfileData = DWORD(header + row * 2);
        h.bV5ProfileSize = DWORD(profile.size());
        memcpy(dib.data() + header + row * 2, profile.data(), profile.size());
    }
    // The V5 header begins with the same fields as the 40-byte one, so copying only its first
    // bytes also yields a correct short header.
    memcpy(dib.data(), &h, header);
    for (int y = 0; y < 2; y++)
    {
        // Bottom-up storage puts the top row last, so y = 0 goes to the second stored row.
        uint8_t *r = dib.data() + header + row * size_t(top_down ? y : 1 - y);
        for (int x = 0; x < 3; x++)
        {
            uint8_t *p = r + x * bits / 8;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 200;
        }
    }
    return dib;
}

// The pixel (x, y) from the top of a 32-bit bottom-up DIB.
uint32_t pixel_of(const std::vector<uint8_t> &dib, int x, int y)
{
    uint32_t header, height, v;
    memcpy(&header, dib.data(), 4);
    memcpy(&height, dib.data() + 8, 4);
    // Works for a width of 3 only, since the row length is fixed. For (2, 1) with height 2 the
    // index is (2 - 1 - 1) * 3 + 2 = 2, which is 8 bytes past the header.
    memcpy(&v, dib.data() + header + (size_t(height - 1 - y) * 3 + x) * 4, 4);
    return v;
}

} // namespace

TEST(clipboard_codecs, dibs_go_to_png_and_back_with_their_pixels)
{
    for (int bits : {24, 32})
        for (bool top_down : {false, true})
        {
            std::vector<uint8_t> png, dib;
            // The two calls build equal blocks, and both temporaries live until the end of the
            // full expression, so the pointer stays valid during the conversion.
            ASSERT_FALSE(dib_to_png(make_dib(bits, top_down).data(), make_dib(bits, top_down).size(), &png));
            ASSERT_FALSE(png_to_dib(png.data(), png.size(), false, &dib));
            EXPECT_EQ(dib.size(), 40u + 3 * 2 * 4);
            // The fourth byte of each source pixel is 0 at 32 bits and absent at 24, yet both must
            // come back opaque: 0xFF alpha, then 0xC8 = 200 for red, y for green and x for blue.
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 3; x++)
                    EXPECT_EQ(pixel_of(dib, x, y), 0xFFC80000u | uint32_t(y) << 8 | uint32_t(x))
                        << bits << " bits, top-down " << top_down;
        }
}

TEST(clipboard_codecs, an_embedded_profile_travels_in_the_png)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number bytes = 0;
    // With a null buffer this call only reports the size needed; the second call fills the buffer.
    cmsSaveProfileToMem(srgb, nullptr, &bytes);
    std::vector<uint8_t> profile(bytes);
    cmsSaveProfileToMem(srgb, profile.data(), &bytes);
    cmsCloseProfile(srgb);
    std::vector<uint8_t> source = make_dib(24, false, profile), png, dib;
    ASSERT_FALSE(dib_to_png(source.data(), source.size(), &png));
    // Passing true asks for a V5 header, which has room for the profile; the tests that pass false
    // get the 40-byte header.
    ASSERT_FALSE(png_to_dib(png.data(), png.size(), true, &dib));
    BITMAPV5HEADER h;
    memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.bV5CSType, PROFILE_EMBEDDED);
    ASSERT_EQ(h.bV5ProfileSize, profile.size());
    EXPECT_EQ(memcmp(dib.data() + h.bV5ProfileData, profile.data(), profile.size()), 0);
    EXPECT_EQ(pixel_of(dib, 2, 1), 0xFFC80102u);

    // A profile that is no profile is left out; the picture still goes.
    std::vector<uint8_t> junk(300, 7), png2;
    std::vector<uint8_t> bad = make_dib(24, false, junk);
    ASSERT_FALSE(dib_to_png(bad.data(), bad.size(), &png2));
    ASSERT_FALSE(png_to_dib(png2.data(), png2.size(), true, &dib));
    memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.bV5CSType, LCS_sRGB);

    // As a BMP file the block is the file's body.
    std::vector<uint8_t> bmp, back;
    ASSERT_FALSE(dib_to_bmp_file(source.data(), source.size(), &bmp));
    EXPECT_EQ(bmp[0], 'B');
    uint32_t offset;
    memcpy(&offset, bmp.data() + 10, 4);
    EXPECT_EQ(offset, 14u + sizeof(BITMAPV5HEADER));
    ASSERT_FALSE(bmp_file_to_dib(bmp.data(), bmp.size(), &back));
    // The whole block must match, so header, padding and profile all survive the trip.
    EXPECT_EQ(back, source);

    // A file may leave a gap before its rows: the pixels are taken from the pixel offset, and
    // a profile after them moves with them.
    std::vector<uint8_t> gap = bmp;
    // The gap goes between header and rows, moving the pixel offset from 138 to 154.
    gap.insert(gap.begin() + offset, 16, 0xEE);
    const uint32_t moved = offset + 16;
    memcpy(gap.data() + 10, &moved, 4);
    uint32_t profile_at;
    // 14 bytes of file header plus 112 reach bV5ProfileData. It counts from the DIB header, so it
    // needs the same shift of 16, from 148 to 164.
    memcpy(&profile_at, gap.data() + 14 + 112, 4);
    profile_at += 16;
    memcpy(gap.data() + 14 + 112, &profile_at, 4);
    ASSERT_FALSE(bmp_file_to_dib(gap.data(), gap.size(), &back));
    EXPECT_EQ(back, source);
    // Rows that the pixel offset puts past the end, or a header reaching into the rows.
    for (uint32_t bad_offset : {uint32_t(gap.size()), 20u})
    {
        std::vector<uint8_t> cut = gap;
        // An offset equal to the file size leaves no bytes for rows, while 20 falls inside the
        // header, which ends at 138.
        memcpy(cut.data() + 10, &bad_offset, 4);
        EXPECT_TRUE(bmp_file_to_dib(cut.data(), cut.size(), &back)) << bad_offset;
    }
}

TEST(clipboard_codecs, png_decodes_into_one_block_of_the_final_size)
{
    std::vector<uint8_t> png, dib;
    const std::vector<uint8_t> source = make_dib(32, false);
    ASSERT_FALSE(dib_to_png(source.data(), source.size(), &png));
    struct sink
    {
        std::vector<uint8_t> block;
        std::vector<size_t> sizes;
    } out;
    auto allocate = [](size_t size, void *context) -> void *
    {
        // The lambda captures nothing; its state arrives through the context pointer, here the
        // sink that owns the block.
        auto *s = static_cast<sink *>(context);
        s->sizes.push_back(size);
        // The 0xCD fill makes any byte the decoder leaves unwritten show up in the comparison with
        // dib.
        s->block.assign(size, 0xCD);
        return s->block.data();
    };
    ASSERT_FALSE(png_to_dib_block(png.data(), png.size(), false, allocate, &out));
    // One entry in the list proves a single allocation, of 40 + 24 = 64 bytes.
    EXPECT_EQ(out.sizes, std::vector<size_t>{sizeof(BITMAPINFOHEADER) + 3 * 2 * 4});
    ASSERT_FALSE(png_to_dib(png.data(), png.size(), false, &dib));
    EXPECT_EQ(out.block, dib);
    EXPECT_EQ(pixel_of(dib, 2, 1), 0xFFC80102u);
    // Nothing is allocated for a file refused before its pixels.
    out.sizes.clear();
    // 40 bytes hold the PNG signature and the IHDR chunk (8 + 25 = 33) but cut the next chunk
    // short.
    EXPECT_TRUE(png_to_dib_block(png.data(), 40, false, allocate, &out));
    EXPECT_TRUE(out.sizes.empty());
}

TEST(clipboard_codecs, malformed_images_are_refused)
{
    std::vector<uint8_t> good = make_dib(24, false);
    auto with = [&](size_t at, uint32_t value)
    {
        // Each case changes one 32-bit field of a fresh copy, so a refusal can be traced to that
        // field. Offset 12 covers two 16-bit fields: planes in the low half, bit count in the high
        // half.
        std::vector<uint8_t> d = good;
        memcpy(d.data() + at, &value, 4);
        return d;
    };
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 39), // short header
        std::vector<uint8_t>(good.begin(), good.end() - 1),    // short rows
        with(0, 5000),                                         // header past the end
        with(4, 0),                                            // no width
        with(8, 0x80000000u),                                  // no height
        with(4, 0x7FFFFFFF),                                   // huge
        with(16, 1),                                           // run-length compressed
        with(12, 4u << 16 | 1),                                // 4-bit rows
    };
    // Bit-field DIBs whose header ends between the 40-byte header and the masks: the block
    // ends with the header, so reading masks would run past it.
    for (uint32_t header : {41u, 44u, 48u, 51u})
    {
        std::vector<uint8_t> d(header, 0);
        // These five values fill the first 20 bytes. The three masks would take bytes 40 to 51, so
        // even a 51-byte block is one byte short.
        const uint32_t fields[] = {header, 1, 1, 1u << 16 | 32, BI_BITFIELDS};
        memcpy(d.data(), fields, sizeof fields);
        bad.push_back(d);
    }
    for (size_t i = 0; i < bad.size(); i++)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(dib_to_png(bad[i].data(), bad[i].size(), &out)) << i;
        EXPECT_TRUE(dib_to_bmp_file(bad[i].data(), bad[i].size(), &out)) << i;
    }
    std::vector<uint8_t> png, out;
    ASSERT_FALSE(dib_to_png(good.data(), good.size(), &png));
    // Half a PNG fails for missing data, and the DIB passed next fails for not being a PNG at all.
    EXPECT_TRUE(png_to_dib(png.data(), png.size() / 2, false, &out));
    EXPECT_TRUE(png_to_dib(good.data(), good.size(), false, &out));
}

TEST(clipboard_codecs, uri_lists_encode_and_decode_local_paths)
{
    std::vector<std::u16string> paths = {u"/tmp/a b.jpg", u"/tmp/\u00e9t\u00e9 100%.png"};
    std::string list = paths_to_uri_list(paths);
    EXPECT_EQ(list, "file:///tmp/a%20b.jpg\r\nfile:///tmp/%C3%A9t%C3%A9%20100%25.png\r\n");
    EXPECT_EQ(uri_list_to_paths(list), paths);
    // Plain newlines and a last line without one are accepted, as is the host localhost. Comments,
    // other schemes, other hosts, broken escapes and an encoded null are each skipped without
    // losing the lines after them.
    EXPECT_EQ(uri_list_to_paths("# comment\nfile://localhost/x/y\nhttp://host/z\nfile://other/w\n"
                                "file:///bad%2\nfile:///nul%00here\nfile:///last"),
              (std::vector<std::u16string>{u"/x/y", u"/last"}));
}
