/*
 * Checks the raw reader by writing small DNG files into a temporary folder, reading them back
 * through read_raw_image, and comparing the resulting pixel_buffer with known values. Pixels are
 * checked against the output of LibRaw's command line tool, and tags through helpers that look a
 * tag up by id and copy its bytes out as integers or text. The reader and the file helpers return
 * true on failure, hence the ASSERT_FALSE around calls that must succeed. Two tests start outside
 * programs, dcraw_emu and convert, and fail where those are not installed.
 */
#include "raw/raw_reader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/open_image.h"
#include "image/metadata_text.h"
#include "tests/support/dng_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

namespace
{

// An absent tag comes back as an empty vector, so the callers below need no null check and a
// comparison with an expected value simply fails.
std::vector<uint8_t> tag_bytes(const pixel_buffer *b, int32_t id)
{
    const metadata_tag *tag = find_metadata_tag(b, id);
    if (!tag)
        return {};
    const int64_t size = get_tag_byte_size(tag->field_type, tag->count);
    return std::vector<uint8_t>(tag->data, tag->data + size);
}

// Views the tag's bytes as 32-bit values in machine order. A rational takes two entries, numerator
// then denominator, so three GPS rationals give six.
std::vector<uint32_t> tag_longs(const pixel_buffer *b, int32_t id)
{
    const std::vector<uint8_t> bytes = tag_bytes(b, id);
    std::vector<uint32_t> values(bytes.size() / 4);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// Keeps every stored byte, a closing null included, so the expected strings also check whether a
// terminator was written.
std::string tag_text(const pixel_buffer *b, int32_t id)
{
    const std::vector<uint8_t> bytes = tag_bytes(b, id);
    return std::string(bytes.begin(), bytes.end());
}

// The 16-bit RGB TIFF that the LibRaw tool writes with the reader's options, top line first.
bool read_reference_tiff(const std::string &path, int *width, int *height, std::vector<uint16_t> *samples)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return true;
    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // The size_t cast comes first so that the product is not computed in 32 bits. Samples are
    // counted in 16-bit units, so the file must hold 16 bits per sample.
    samples->assign(static_cast<size_t>(w) * h * spp, 0);
    for (uint32_t y = 0; y < h; y++)
        TIFFReadScanline(tif, samples->data() + static_cast<size_t>(y) * w * spp, y, 0);
    TIFFClose(tif);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    // True means failure, as for a file that does not open. The comparison steps through the
    // samples in threes and would misread any other count.
    return spp != 3;
}

} // namespace

TEST(RawReader, BayerDngMatchesTheLibRawToolWithRowsAndRedBlueFlipped)
{
    temp_folder folder;
    const std::string path = folder.file("test.dng");
    ASSERT_FALSE(write_test_dng(path, dng_file_options{}));
    test_buffer raw;
    ASSERT_FALSE(read_raw_image(folder.wide_file("test.dng").c_str(), raw.get()));
    const pixel_buffer &b = raw.b;
    ASSERT_EQ(b.type, pixel_type_rgb48);
    EXPECT_EQ(b.resolution, 300.0);
    // Rows reversed in one block: the top line is first in memory.
    EXPECT_LT(b.rows[b.height - 1], b.rows[0]);

    const std::string command = "dcraw_emu -6 -w -W -H 0 -T '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int width = 0;
    int height = 0;
    std::vector<uint16_t> reference;
    ASSERT_FALSE(read_reference_tiff(path + ".tiff", &width, &height, &reference));
    ASSERT_EQ(width, b.width);
    ASSERT_EQ(height, b.height);
    // Mismatches are summed into one number, so a wrong picture gives a single failure rather than
    // one for each sample.
    int differences = 0;
    for (int y = 0; y < height; y++)
    {
        const uint16_t *row = reinterpret_cast<const uint16_t *>(b.rows[height - 1 - y]);
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                differences += row[x * 3 + (2 - c)] != reference[(static_cast<size_t>(y) * width + x) * 3 + c];
    }
    EXPECT_EQ(differences, 0);
}

// Without a colour filter pattern there is nothing to demosaic, and the single channel stays
// 16-bit gray instead of becoming RGB.
TEST(RawReader, LinearRawDngReadsAsGray16)
{
    temp_folder folder;
    dng_file_options options;
    options.cfa = false;
    ASSERT_FALSE(write_test_dng(folder.file("gray.dng"), options));
    test_buffer raw;
    ASSERT_FALSE(read_raw_image(folder.wide_file("gray.dng").c_str(), raw.get()));
    EXPECT_EQ(raw.b.type, pixel_type_gray16);
    EXPECT_EQ(raw.b.width, 64);
    EXPECT_EQ(raw.b.height, 48);
}

TEST(RawReader, AFileThatIsNoRawFailsAndLeavesTheBufferAlone)
{
    temp_folder folder;
    // A PNG under a .dng name: the reader has to refuse it by its content, not its extension.
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red 'png:" + folder.file("fake.dng") + "'").c_str()), 0);
    test_buffer kept(pixel_type_gray8, 3, 2);
    // The same row pointer after the failed read shows that the old pixels were neither freed nor
    // reallocated.
    uint8_t **rows = kept.b.rows;
    EXPECT_TRUE(read_raw_image(folder.wide_file("fake.dng").c_str(), kept.get()));
    EXPECT_EQ(kept.b.rows, rows);
    EXPECT_EQ(kept.b.width, 3);
    EXPECT_TRUE(read_raw_image(folder.wide_file("missing.dng").c_str(), kept.get()));
}

TEST(RawReader, WritesTheShootingTags)
{
    temp_folder folder;
    dng_file_options options;
    options.lens_make = "Canon";
    options.lens_model = "EF24-105mm f/4L IS USM";
    options.longitude[0] = 12;
    options.longitude[1] = 30;
    options.longitude[2] = 15.5;
    options.latitude[0] = 45;
    ASSERT_FALSE(write_test_dng(folder.file("tags.dng"), options));
    test_buffer raw;
    ASSERT_FALSE(read_raw_image(folder.wide_file("tags.dng").c_str(), raw.get()));
    const pixel_buffer *b = raw.get();
    // Exposure time 1/250 s is stored as 100/25000, the f-number 2.8 as 280/100 and the focal
    // length 35 mm as 3500/100.
    EXPECT_EQ(tag_longs(b, 33434), (std::vector<uint32_t>{100, 25000}));
    EXPECT_EQ(tag_longs(b, 33437), (std::vector<uint32_t>{280, 100}));
    EXPECT_EQ(tag_longs(b, 37386), (std::vector<uint32_t>{3500, 100}));
    EXPECT_EQ(tag_longs(b, 34855), (std::vector<uint32_t>{200}));
    const std::string date = tag_text(b, 306);
    // Nineteen characters are YYYY:MM:DD HH:MM:SS without a closing null. Characters 4 to 7 are
    // the month between its colons.
    ASSERT_EQ(date.size(), 19u);
    EXPECT_EQ(date.substr(4, 4), ":01:");
    EXPECT_EQ(tag_text(b, 271), "Lumora");
    EXPECT_EQ(tag_text(b, 272), "Test Camera");
    EXPECT_EQ(tag_text(b, 42035), "Canon");
    EXPECT_EQ(tag_text(b, 42036), "EF24-105mm f/4L IS USM");
    // 12 degrees, 30 minutes, 15.5 seconds: degrees and minutes are in hundredths, seconds in
    // ten-thousandths, so 15.5 becomes 155000/10000.
    EXPECT_EQ(tag_longs(b, 4), (std::vector<uint32_t>{1200, 100, 3000, 100, 155000, 10000}));
    // The length is passed because building a string from the bare literal would stop at the null
    // and lose the second byte.
    EXPECT_EQ(tag_text(b, 3), std::string("E\0", 2));
    EXPECT_EQ(tag_longs(b, 2), (std::vector<uint32_t>{4500, 100, 0, 100, 0, 10000}));
    // The GPS tags follow the EXIF ones, longitude first.
    int32_t order[4] = {};
    int n = 0;
    // Walks the list in stored order and keeps only ids 1 to 4. A tag that is missing leaves a 0
    // in the array and fails the comparison.
    for (const metadata_tag *t = b->tags; t; t = t->next)
        if (t->tag_id >= 1 && t->tag_id <= 4 && n < 4)
            order[n++] = t->tag_id;
    EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{4, 3, 2, 1}));
}

TEST(RawReader, LeavesOutWhatWasNotRecorded)
{
    temp_folder folder;
    dng_file_options options;
    options.latitude[0] = 45; // a latitude alone writes no GPS tag
    options.focal_length = 0;
    ASSERT_FALSE(write_test_dng(folder.file("bare.dng"), options));
    test_buffer raw;
    ASSERT_FALSE(read_raw_image(folder.wide_file("bare.dng").c_str(), raw.get()));
    for (int32_t id : {1, 2, 3, 4, 37386, 42035, 42036})
        EXPECT_EQ(find_metadata_tag(raw.get(), id), nullptr) << id;
}

// The rows show the scaling: from 2.5 up the denominator is 100 and the numerator the value times
// 100, while fractions keep the numerator at 100 and put 100 / value below, as in 0.5 to 100/200.
// Zero has no such form, so it fails and leaves the pair as it was.
TEST(RawReader, Rationals)
{
    struct row
    {
        double value;
        bool fails;
        uint32_t numerator;
        uint32_t denominator;
    };
    const row rows[] = {
        {1.0 / 250.0, false, 100, 25000}, {2.5, false, 250, 100}, {2.8, false, 280, 100},
        {0.5, false, 100, 200},           {0.0, true, 0, 0},
    };
    for (const row &r : rows)
    {
        uint32_t pair[2] = {0, 0};
        EXPECT_EQ(make_raw_rational(r.value, pair), r.fails) << r.value;
        EXPECT_EQ(pair[0], r.numerator) << r.value;
        EXPECT_EQ(pair[1], r.denominator) << r.value;
    }
}

TEST(RawReader, FileOpenReadsADngThroughTheRawHook)
{
    temp_folder folder;
    ASSERT_FALSE(write_test_dng(folder.file("open.dng"), dng_file_options{}));
    test_buffer pixels;
    // Zeroed before the call so that it can be freed afterwards whether or not the loader filled
    // it.
    pixel_buffer alpha{};
    ASSERT_FALSE(load_image_pixels(folder.wide_file("open.dng").c_str(), pixels.get(), &alpha));
    free_pixel_buffer(&alpha);
    EXPECT_EQ(pixels.b.type, pixel_type_rgb48);
    EXPECT_EQ(pixels.b.width, 64);
}
