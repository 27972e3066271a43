/*
 * Makes JPEG files and two kinds of TIFF in a temporary folder, reads them with read_wic_image and
 * checks pixels, types, sizes, tags and resolution. The expected pixels come from ImageMagick's
 * decoder, from an earlier read of the same picture, or from a second read into memory filled with
 * another value. Later tests cut files and check which cuts are refused, and two measure memory
 * through /proc/self. For those the order matters: the peak is reset, the resident size is taken,
 * then the read runs. The readers return true on failure, so a good read is an ASSERT_FALSE.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "files/image_reading.h"
#include "files/wic_reader.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/test_buffer.h"

namespace
{

// A picture made here: a seeded fractal, so every run makes the same file.
std::string make_jpeg(const temp_folder &folder, const std::string &name, const std::vector<std::string> &options)
{
    const std::string path = folder.file(name);
    // Neither side is a multiple of 8 (67 = 8 * 8 + 3, 45 = 5 * 8 + 5), so the blocks at the right
    // and bottom edges lie partly outside the picture.
    std::vector<std::string> args = {"convert", "-size", "67x45", "-seed", "5", "plasma:fractal"};
    // The options stand between the source and the output path, where convert applies them to the
    // picture before it is written. The extension in the path picks the format, so a name ending
    // in .tif gives a TIFF.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed tool is recorded
    // here and the caller goes on with the path.
    EXPECT_TRUE(run_tool(args)) << name;
    return path;
}

TEST(wic_jpeg, decodes_to_the_bytes_of_the_reference_decoder_in_either_delivery_order)
{
    temp_folder folder;
    const struct
    {
        const char *name;
        std::vector<std::string> options;
        uint32_t type;
    } cases[] = {
        {"420.jpg", {"-quality", "90", "-sampling-factor", "2x2"}, pixel_type_rgb24},
        {"444.jpg", {"-quality", "75", "-sampling-factor", "1x1"}, pixel_type_rgb24},
        {"422p.jpg", {"-quality", "85", "-sampling-factor", "2x1", "-interlace", "Plane"}, pixel_type_rgb24},
        {"gray.jpg", {"-colorspace", "Gray", "-quality", "80"}, pixel_type_gray8},
    };
    for (const auto &c : cases)
    {
        const std::string path = make_jpeg(folder, c.name, c.options);
        std::string reference;
        // "rgb:-" sends raw R, G, B bytes to standard output: 67 * 45 * 3 = 9045 of them. The gray
        // file also gives three bytes a pixel, so get_rgb_bytes has to widen a gray8 buffer the
        // same way for the comparison to hold.
        ASSERT_TRUE(run_tool({"convert", path, "-depth", "8", "rgb:-"}, &reference)) << c.name;
        test_buffer bgr, rgb;
        ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &bgr.b, nullptr)) << c.name;
        ASSERT_FALSE(read_wic_image_rgb_order(utf8_to_utf16(path).c_str(), &rgb.b, nullptr)) << c.name;
        EXPECT_EQ(bgr.b.type, c.type) << c.name;
        EXPECT_EQ(bgr.b.width, 67);
        EXPECT_EQ(bgr.b.height, 45);
        // Both buffers go through the same helper and must give R, G, B whatever order the read
        // delivered. Comparing inside EXPECT_TRUE prints just the case name on a mismatch, not two
        // strings of 9045 raw bytes.
        EXPECT_TRUE(get_rgb_bytes(bgr.b) == reference) << c.name;
        EXPECT_TRUE(get_rgb_bytes(rgb.b) == reference) << c.name;
    }
}

TEST(wic_jpeg, jpeg_coded_tiffs_come_as_rgb_like_the_reference_decoder)
{
    temp_folder folder;
    const std::string path = make_jpeg(folder, "j.tif", {"-depth", "8", "-compress", "JPEG", "-quality", "90"});
    std::string reference;
    ASSERT_TRUE(run_tool({"convert", path, "-depth", "8", "rgb:-"}, &reference));
    test_buffer buffer;
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &buffer.b, nullptr))
        << utf16_to_utf8(get_reader_error());
    EXPECT_EQ(buffer.b.type, pixel_type_rgb24);
    const std::string ours = get_rgb_bytes(buffer.b);
    // The loop below indexes both strings by the length of ours, so unequal lengths have to stop
    // the test here.
    ASSERT_EQ(ours.size(), reference.size());
    int most = 0;
    // The casts to uint8_t come before the subtraction. With signed char the neighbours 127 and
    // 128 would be 127 and -128 and seem 255 apart.
    for (size_t i = 0; i < ours.size(); i++)
        most = std::max(most, std::abs((uint8_t)ours[i] - (uint8_t)reference[i]));
    // One level of rounding difference is accepted for this path, unlike the plain JPEG files
    // above, which must match byte for byte.
    EXPECT_LE(most, 1);
}

TEST(wic_jpeg, exif_orientation_six_opens_turned_clockwise)
{
    temp_folder folder;
    // The same file is read before and after the tag is written. exiftool leaves the coded picture
    // alone, so the upright read serves as the exact reference for the turned one.
    const std::string path = make_jpeg(folder, "o.jpg", {"-quality", "95"});
    test_buffer upright;
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &upright.b, nullptr));
    // The # after the tag name makes exiftool take 6 as the raw number instead of looking it up as
    // a description.
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", "-Make=Lumora Test",
                          "-ExposureTime=1/250", "-ISO=400", "-GPSLatitude=47.5", "-GPSLatitudeRef=N", path}));
    test_buffer turned;
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &turned.b, nullptr));
    ASSERT_EQ(turned.b.width, 45);
    ASSERT_EQ(turned.b.height, 67);
    int wrong = 0;
    // x and y run over the upright picture. Its pixel (x, y) must be at (44 - y, x) in the turned
    // one: the bottom-left (0, 44) lands at (0, 0), and the top-left (0, 0) at (44, 0), the
    // top-right corner.
    for (int32_t y = 0; y < 45; y++)
        for (int32_t x = 0; x < 67; x++)
            for (int c = 0; c < 3; c++)
                wrong += get_sample(turned.b, 44 - y, x, c) != get_sample(upright.b, x, y, c);
    EXPECT_EQ(wrong, 0);

    // Expected id, type and count of each stored tag. Text counts include the closing NUL: "Lumora
    // Test" has 11 characters and counts 12, and the latitude reference "N" counts 2. The latitude
    // itself is three rationals: degrees, minutes and seconds.
    struct expected_tag
    {
        int32_t id;
        uint32_t type;
        int32_t count;
    } tags[] = {{274, tag_type_short, 1},      {42649, tag_type_short, 1}, {271, tag_type_ascii, 12},
                {33434, tag_type_rational, 1}, {34855, tag_type_short, 1}, {2, tag_type_rational, 3},
                {1, tag_type_ascii, 2}};
    for (const expected_tag &t : tags)
    {
        const metadata_tag *tag = find_metadata_tag(&turned.b, t.id);
        ASSERT_TRUE(tag) << t.id;
        EXPECT_EQ(tag->field_type, t.type) << t.id;
        EXPECT_EQ(tag->count, t.count) << t.id;
    }
    // The pixels are already turned, so tag 274 must say 1; a program that still found 6 there
    // would turn them again. The value from the file is kept under 42649.
    EXPECT_EQ(*(const uint16_t *)find_metadata_tag(&turned.b, 274)->data, 1);
    EXPECT_EQ(*(const uint16_t *)find_metadata_tag(&turned.b, 42649)->data, 6);
    EXPECT_STREQ((const char *)find_metadata_tag(&turned.b, 271)->data, "Lumora Test");
    uint32_t exposure[2];
    // A rational is two 32-bit numbers, numerator first, so 1/250 s takes 8 bytes. Copying them
    // out asks nothing of the alignment of the tag's data.
    memcpy(exposure, find_metadata_tag(&turned.b, 33434)->data, 8);
    EXPECT_EQ(exposure[0], 1u);
    EXPECT_EQ(exposure[1], 250u);
    // Directory pointers are not tags of their own.
    EXPECT_EQ(find_metadata_tag(&turned.b, 34665), nullptr);
    EXPECT_EQ(find_metadata_tag(&turned.b, 34853), nullptr);
}

TEST(wic_jpeg, resolution_from_the_jfif_header_or_the_exif_tags)
{
    temp_folder folder;
    const std::string per_cm = make_jpeg(folder, "cm.jpg", {"-units", "PixelsPerCentimeter", "-density", "118.11"});
    test_buffer buffer;
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(per_cm).c_str(), &buffer.b, nullptr));
    // The density 118.11 is stored as 118, and 118 * 2.54 = 299.72 dots per inch.
    EXPECT_NEAR(buffer.b.resolution, 299.72, 0.01); // the header holds whole dots per centimetre
    const std::string plain = make_jpeg(folder, "plain.jpg", {});
    // This reads into the buffer that held 299.72, so the 72 below also shows that a new read
    // replaces the old resolution.
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(plain).c_str(), &buffer.b, nullptr));
    EXPECT_EQ(buffer.b.resolution, 72.0);

    // A density of unit 0 (JFIF) or 1 (EXIF) gives only the pixels' aspect: no resolution.
    const struct
    {
        const char *name;
        // Arguments for exiftool. An empty list leaves the file without EXIF resolution tags, so
        // the JFIF header alone decides.
        std::vector<std::string> exif;
        double resolution;
    } aspect_only[] = {
        {"aspect.jpg", {}, 72.0},
        {"aspect exif none.jpg", {"-EXIF:XResolution=1", "-EXIF:YResolution=1", "-EXIF:ResolutionUnit=None"}, 72.0},
        {"aspect exif inches.jpg", {"-EXIF:XResolution=300", "-EXIF:YResolution=300", "-EXIF:ResolutionUnit=inches"},
         300.0},
    };
    for (const auto &c : aspect_only)
    {
        // Undefined units with a density of 1x1 give the JFIF unit 0. In the last case the EXIF
        // tags state 300 per inch, and they must win over this header.
        const std::string path = make_jpeg(folder, c.name, {"-units", "Undefined", "-density", "1x1"});
        if (!c.exif.empty())
        {
            std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original"};
            args.insert(args.end(), c.exif.begin(), c.exif.end());
            args.push_back(path);
            ASSERT_TRUE(run_tool(args)) << c.name;
        }
        test_buffer read;
        ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &read.b, nullptr)) << c.name;
        EXPECT_EQ(read.b.resolution, c.resolution) << c.name;
    }
}

TEST(wic_jpeg, damaged_files_fail_cleanly)
{
    temp_folder folder;
    const std::string path = make_jpeg(folder, "d.jpg", {});
    const std::string whole = read_bytes(path);
    test_buffer buffer;
    // Two bytes hold just the start-of-image marker and 20 end within the headers, while a third
    // of the file is meant to reach into the coded data. The size_t casts give the list a single
    // element type.
    for (size_t cut : {size_t(2), size_t(20), whole.size() / 3})
    {
        write_bytes(folder.file("cut.jpg"), whole.substr(0, cut));
        // A file cut inside its data decodes with the rest gray, as the library does; one cut
        // inside its headers fails.
        const bool failed = read_wic_image(folder.wide_file("cut.jpg").c_str(), &buffer.b, nullptr);
        // The limit of 200 parts the two header cuts from the third cut. It holds while the whole
        // file has at least 600 bytes, so a much smaller test picture would need another limit.
        EXPECT_EQ(failed, cut < 200) << cut;
    }
}

// Peak resident memory since the mark, in bytes.
struct peak_memory
{
    // On Linux, writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its
    // current size. The stream is a temporary, so it is flushed and closed by the end of the
    // statement, before any later measurement.
    peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
    static int64_t field(const char *name)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        // A matching line starts with the name, colon included. atoll skips the blanks after it
        // and stops at the unit, so "VmHWM:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
        while (std::getline(status, line))
            if (line.rfind(name, 0) == 0)
                return std::atoll(line.c_str() + std::strlen(name)) * 1024;
        // No such line: -1, which a caller can tell from a real size.
        return -1;
    }
};

// The offset just past the start-of-scan header, where the coded rows begin.
size_t scan_data_offset(const std::string &jpeg)
{
    // Starts after the two-byte start-of-image marker, and i + 3 stays inside the string because
    // the length is read from there. That length counts its own two bytes but not the marker: a
    // scan header at i with length 12 gives i + 14.
    for (size_t i = 2; i + 3 < jpeg.size(); i++)
        if (uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) == 0xDA)
            return i + 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
    // Zero means that no scan was found. Callers check for it before they cut at the offset.
    return 0;
}

TEST(wic_jpeg, a_file_cut_before_a_tenth_of_its_rows_is_refused_and_a_later_cut_opens)
{
    temp_folder folder;
    const std::string path = folder.file("tall.jpg");
    ASSERT_TRUE(run_tool({"convert", "-size", "64x1600", "-seed", "3", "plasma:fractal", "-quality", "90", path}));
    // The cuts below are shares of the bytes after the scan header. A fortieth of them stands for
    // about 40 of the 1600 rows, well under a tenth, and six tenths for about 960.
    const std::string whole = read_bytes(path);
    const size_t data = scan_data_offset(whole);
    ASSERT_GT(data, 0u);
    // The header of a huge image over a few bytes of scan data, as a hostile file has it.
    std::string huge = whole.substr(0, data + 16);
    // Finds the baseline (C0) or progressive (C2) frame header. After the marker come two length
    // bytes and one precision byte, so the height is at i + 5 and i + 6 and the width at i + 7 and
    // i + 8. 30000 is 0x7530, written high byte first as 0x75, 0x30.
    for (size_t i = 2; i + 8 < huge.size(); i++)
        if (uint8_t(huge[i]) == 0xFF && (uint8_t(huge[i + 1]) == 0xC0 || uint8_t(huge[i + 1]) == 0xC2))
        {
            huge[i + 5] = huge[i + 7] = char(30000 >> 8);
            huge[i + 6] = huge[i + 8] = char(30000 & 0xFF);
            break;
        }
    // The scan's data may also end at a marker, with more of the file after it.
    const std::string end_marker = "\xFF\xD9";
    // 4 MiB of zeros after the end marker make the file large, so its size alone cannot show that
    // the scan holds few rows.
    const std::string padding(1 << 22, '\0');
    const struct
    {
        const char *name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"at the scan", whole.substr(0, data), true},
        {"in the first rows", whole.substr(0, data + (whole.size() - data) / 40), true},
        {"past half", whole.substr(0, data + (whole.size() - data) * 6 / 10), false},
        {"30000 x 30000 header", huge, true},
        {"30000 x 30000 header, an end marker", huge + end_marker, true},
        {"30000 x 30000 header, an end marker, more bytes", huge + end_marker + padding, true},
        {"an end marker in the first rows, more bytes",
         whole.substr(0, data + (whole.size() - data) / 40) + end_marker + padding, true},
        {"an end marker past half", whole.substr(0, data + (whole.size() - data) * 6 / 10) + end_marker, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        write_bytes(folder.file("cut.jpg"), c.bytes);
        test_buffer buffer;
        // Refused without decoding or touching the declared size: a 30000 x 30000 picture would
        // be 2.7 GB.
        peak_memory mark;
        // The mark has just reset the peak, so VmHWM after the read minus this value is the growth
        // during the read. The limit of 64 MiB applies to the accepted files too.
        const int64_t before = peak_memory::field("VmRSS:");
        const bool failed = read_wic_image(folder.wide_file("cut.jpg").c_str(), &buffer.b, nullptr);
        EXPECT_LT(peak_memory::field("VmHWM:") - before, int64_t(64) << 20);
        EXPECT_EQ(failed, c.refused);
        // Each refused case must give the same message, whether the data stops at the end of the
        // file or at a marker. An accepted cut still reports the full 1600 rows.
        if (c.refused)
            EXPECT_EQ(std::u16string(get_reader_error()), u"The file is cut short");
        else
            EXPECT_EQ(buffer.b.height, 1600);
    }
}

// Reads the file twice, into blocks filled first with 0x00 and then with 0xFF (the buffers may
// take blocks that hold old bytes): a byte the read leaves unwritten tells the two apart.
void expect_every_byte_written(const temp_folder &folder, const std::string &name, bool with_alpha)
{
    SCOPED_TRACE(name);
    test_buffer first, first_alpha, second, second_alpha;
    // The fill has to be set before each read, because it acts on the blocks which that read
    // takes.
    set_overwrite_fill(0x00);
    const bool failed = read_wic_image(folder.wide_file(name).c_str(), &first.b, with_alpha ? &first_alpha.b : nullptr);
    set_overwrite_fill(0xFF);
    EXPECT_EQ(read_wic_image(folder.wide_file(name).c_str(), &second.b, with_alpha ? &second_alpha.b : nullptr),
              failed);
    // The setting outlives this function, and a failing ASSERT below returns at once. It is
    // therefore put back first, or later tests would run with the 0xFF fill.
    set_overwrite_fill(-1);
    for (const auto &[a, b] : {std::pair{&first.b, &second.b}, std::pair{&first_alpha.b, &second_alpha.b}})
    {
        ASSERT_EQ(a->height, b->height);
        ASSERT_EQ(a->row_bytes, b->row_bytes);
        // The comparison covers row_bytes, not just the bytes of the pixels, so the spare bytes at
        // the end of a row count as well. Without alpha the second pair is two buffers that no
        // read was given.
        for (int32_t y = 0; y < a->height; y++)
            ASSERT_EQ(memcmp(a->rows[y], b->rows[y], size_t(a->row_bytes)), 0) << "row " << y;
    }
}

// Whole files, files cut inside their data (decoded with the rest gray), a file refused part way
// through its rows (the rows it did not reach are cleared) and a TIFF with alpha, all of widths
// whose rows have spare bytes.
TEST(wic_jpeg, every_byte_of_a_read_is_written_whatever_the_blocks_held)
{
    temp_folder folder;
    const std::string colour = read_bytes(make_jpeg(folder, "colour.jpg", {}));
    make_jpeg(folder, "gray.jpg", {"-colorspace", "Gray"});
    const std::string progressive = read_bytes(make_jpeg(folder, "progressive.jpg", {"-interlace", "Plane"}));
    const std::string tall_path = folder.file("tall.jpg");
    ASSERT_TRUE(run_tool({"convert", "-size", "67x1600", "-seed", "3", "plasma:fractal", tall_path}));
    const std::string tall = read_bytes(tall_path);
    const size_t colour_data = scan_data_offset(colour), tall_data = scan_data_offset(tall);
    ASSERT_GT(colour_data, 0u);
    ASSERT_GT(tall_data, 0u);
    write_bytes(folder.file("cut.jpg"), colour.substr(0, colour_data + (colour.size() - colour_data) / 2));
    // This cut is a share of the whole file. A progressive file has several scans, and
    // scan_data_offset would find the first of them.
    write_bytes(folder.file("progressive_cut.jpg"), progressive.substr(0, progressive.size() * 7 / 10));
    write_bytes(folder.file("refused.jpg"), tall.substr(0, tall_data + (tall.size() - tall_data) / 40) + "\xFF\xD9" +
                                                std::string(1 << 20, '\0'));
    tiff_layout layout;
    layout.width = 21;
    layout.height = 9;
    layout.samples = 4;
    layout.extra = EXTRASAMPLE_UNASSALPHA;
    ASSERT_TRUE(write_test_tiff(folder.file("alpha.tif"), layout));
    for (const char *name : {"colour.jpg", "gray.jpg", "progressive.jpg", "cut.jpg", "progressive_cut.jpg", "tall.jpg"})
        expect_every_byte_written(folder, name, false);
    expect_every_byte_written(folder, "refused.jpg", false);
    // A refusal that came before the rows were allocated would make the check above pass with
    // nothing compared. The height of 1600 after a failed read shows that there were rows to
    // clear.
    test_buffer refused;
    EXPECT_TRUE(read_wic_image(folder.wide_file("refused.jpg").c_str(), &refused.b, nullptr));
    EXPECT_EQ(refused.b.height, 1600) << "the rows were there before the refusal";
    expect_every_byte_written(folder, "alpha.tif", true);
}

TEST(wic_jpeg, turning_a_photo_upright_holds_at_most_two_images)
{
    temp_folder folder;
    const std::string path = folder.file("turned.jpg");
    ASSERT_TRUE(run_tool({"convert", "-size", "4000x3000", "xc:gray40", "-quality", "80", path}));
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", path}));
    // 36,000,000 bytes. The limit below is 2.5 times that, 90,000,000: two images take 72,000,000
    // and leave room for working memory, while a third would reach 108,000,000.
    const int64_t image_bytes = int64_t(4000) * 3000 * 3;
    test_buffer buffer;
    peak_memory mark;
    const int64_t before = peak_memory::field("VmRSS:");
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &buffer.b, nullptr));
    const int64_t peak = peak_memory::field("VmHWM:");
    ASSERT_EQ(buffer.b.width, 3000);
    // Guards against the -1 that field returns when the line is not found, which would make the
    // difference below meaningless.
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, image_bytes * 5 / 2)
        << "peak " << (peak - before) / 1048576 << " MB for an image of " << image_bytes / 1048576 << " MB";
}

} // namespace
