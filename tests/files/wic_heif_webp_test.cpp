/*
 * Makes HEIF, AVIF and WebP files with command-line tools and compares what read_wic_image returns
 * with the same files decoded by other tools. The helpers make a seeded source picture and bring
 * both sides to 8-bit R, G, B bytes, so that one number, the largest difference, can judge them.
 * run_tool returns true on success while the readers return true on failure, so the two need
 * opposite assertions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/image_reading.h"
#include "files/wic_reader.h"
#include "image/bit_depth.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/test_buffer.h"

namespace
{

// A seeded picture as an 8-bit PNG, with a transparency ramp when alpha is set (16-bit then,
// so that HEIF makes a deeper file of it).
std::string make_png(const temp_folder &folder, const std::string &name, bool alpha)
{
    const std::string path = folder.file(name);
    // The seed keeps the fractal the same from run to run, so a failure can be repeated.
    std::vector<std::string> args = {"convert", "-size", "41x29", "-seed", "9", "plasma:fractal"};
    if (alpha)
        args.insert(args.end(), {"(", "-size", "41x29", "gradient:", ")", "-alpha", "off", "-compose", "copy_opacity",
                                 "-composite"});
    else
        args.insert(args.end(), {"-depth", "8"});
    args.push_back(path);
    EXPECT_TRUE(run_tool(args));
    return path;
}

std::string reference_rgb8(const std::string &path)
{
    // "rgb:-" sends the raw samples to standard output, where run_tool collects them.
    std::string bytes;
    EXPECT_TRUE(run_tool({"convert", path, "-depth", "8", "rgb:-"}, &bytes)) << path;
    return bytes;
}

int largest_difference(const std::string &a, const std::string &b)
{
    // 256 is more than two bytes can differ by, so pictures of unequal size fail any limit.
    if (a.size() != b.size())
        return 256;
    int most = 0;
    // char may be signed, so without the casts 255 and 0 would count as 1 apart.
    for (size_t i = 0; i < a.size(); i++)
        most = std::max(most, std::abs((uint8_t)a[i] - (uint8_t)b[i]));
    return most;
}

// The picture narrowed to 8-bit R, G, B bytes.
std::string get_rgb8(const pixel_buffer &buffer)
{
    // Only 48-bit pictures need narrowing. Below, sample 2 is red and 0 is blue, so counting down
    // gives R, G, B.
    if (buffer.type != pixel_type_rgb48)
        return get_rgb_bytes(buffer);
    std::string out;
    for (int32_t y = 0; y < buffer.height; y++)
        for (int32_t x = 0; x < buffer.width; x++)
            for (int c = 2; c >= 0; c--)
                out.push_back((char)bit_depth_16_to_8[get_sample(buffer, x, y, c)]);
    return out;
}

TEST(wic_heif, decodes_as_the_library_reference_tool_does_and_drops_alpha)
{
    temp_folder folder;
    const std::string plain = make_png(folder, "p.png", false), alpha = make_png(folder, "a.png", true);
    const struct
    {
        const char *name;
        std::string source;
        std::vector<std::string> options;
        uint32_t type;
    } cases[] = {
        {"p.heic", plain, {"-q", "60"}, pixel_type_rgb24},
        {"p.avif", plain, {"-A", "-q", "60"}, pixel_type_rgb24},
        {"a.heif", alpha, {"-q", "60"}, pixel_type_rgb48},
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> args = {"heif-enc"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.source, "-o", folder.file(c.name)});
        ASSERT_TRUE(run_tool(args)) << c.name;
        // ref.png is overwritten for each case, so it has to be compared before the next one is
        // made.
        ASSERT_TRUE(run_tool({"heif-convert", folder.file(c.name), folder.file("ref.png")})) << c.name;
        test_buffer buffer;
        ASSERT_FALSE(read_wic_image(folder.wide_file(c.name).c_str(), &buffer.b, nullptr))
            << c.name << ": " << utf16_to_utf8(get_reader_error());
        EXPECT_EQ(buffer.b.type, c.type) << c.name;
        EXPECT_EQ(buffer.b.width, 41);
        EXPECT_EQ(buffer.b.height, 29);
        // Exact for 8-bit files; the deeper one differs only by how 10 bits widen.
        EXPECT_LE(largest_difference(get_rgb8(buffer.b), reference_rgb8(folder.file("ref.png"))),
                  c.type == pixel_type_rgb48 ? 1 : 0)
            << c.name;
    }
}

// Orientation 6 would call for a quarter turn and make the picture 29 x 41. The size staying 41 x
// 29 shows that the Exif value was not acted on.
TEST(wic_heif, the_container_turns_the_picture_so_an_exif_orientation_is_not_applied_again)
{
    temp_folder folder;
    ASSERT_TRUE(run_tool({"heif-enc", "-q", "60", make_png(folder, "p.png", false), "-o", folder.file("o.heic")}));
    ASSERT_TRUE(run_tool({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", folder.file("o.heic")}));
    test_buffer buffer;
    ASSERT_FALSE(read_wic_image(folder.wide_file("o.heic").c_str(), &buffer.b, nullptr));
    EXPECT_EQ(buffer.b.width, 41);
    EXPECT_EQ(buffer.b.height, 29);
    const metadata_tag *orientation = find_metadata_tag(&buffer.b, 274);
    const metadata_tag *original = find_metadata_tag(&buffer.b, 42649);
    ASSERT_TRUE(orientation && original);
    // The tag must read 1, upright, and no longer 6, or whoever used it later would turn the
    // picture.
    EXPECT_EQ(*(const uint16_t *)orientation->data, 1);
    EXPECT_EQ(*(const uint16_t *)original->data, 1);
}

TEST(wic_webp, lossless_files_keep_colour_and_alpha_and_lossy_ones_match_the_reference_decoder)
{
    temp_folder folder;
    const std::string plain = make_png(folder, "p.png", false);
    // WebP stores 8 bits per sample, so the 16-bit source is narrowed first; otherwise the
    // comparison would not be exact.
    ASSERT_TRUE(run_tool({"convert", make_png(folder, "a16.png", true), "-depth", "8", folder.file("a.png")}));
    // Without -exact, cwebp may change the colour of fully transparent pixels, and the comparison
    // below covers those too.
    ASSERT_TRUE(
        run_tool({"cwebp", "-quiet", "-lossless", "-exact", folder.file("a.png"), "-o", folder.file("a.webp")}));
    ASSERT_TRUE(run_tool({"cwebp", "-quiet", "-q", "70", plain, "-o", folder.file("p.webp")}));

    std::string rgba;
    ASSERT_TRUE(run_tool({"convert", folder.file("a.png"), "-depth", "8", "rgba:-"}, &rgba));
    test_buffer buffer, alpha, rgb_order, rgb_alpha;
    ASSERT_FALSE(read_wic_image(folder.wide_file("a.webp").c_str(), &buffer.b, &alpha.b));
    ASSERT_FALSE(read_wic_image_rgb_order(folder.wide_file("a.webp").c_str(), &rgb_order.b, &rgb_alpha.b));
    ASSERT_EQ(buffer.b.type, pixel_type_rgb24);
    ASSERT_EQ(alpha.b.type, pixel_type_gray8);
    ASSERT_EQ(rgba.size(), size_t(41 * 29 * 4));
    int wrong = 0;
    for (int32_t y = 0; y < 29; y++)
        for (int32_t x = 0; x < 41; x++)
        {
            const uint8_t *p = (const uint8_t *)rgba.data() + 4 * (y * 41 + x);
            // Both readers are held to the same sample numbering, with 2 for red, whatever order
            // their rows use in memory.
            for (const pixel_buffer *b : {&buffer.b, &rgb_order.b})
                wrong += get_sample(*b, x, y, 2) != p[0] || get_sample(*b, x, y, 1) != p[1] ||
                         get_sample(*b, x, y, 0) != p[2];
            wrong += get_sample(alpha.b, x, y, 0) != p[3] || get_sample(rgb_alpha.b, x, y, 0) != p[3];
        }
    EXPECT_EQ(wrong, 0);

    ASSERT_TRUE(run_tool({"dwebp", "-quiet", folder.file("p.webp"), "-ppm", "-o", folder.file("ref.ppm")}));
    // alpha still holds the gray picture of the lossless file, so finding no type afterwards shows
    // that the read cleared it for a file without transparency.
    ASSERT_FALSE(read_wic_image(folder.wide_file("p.webp").c_str(), &buffer.b, &alpha.b));
    EXPECT_EQ(alpha.b.type, pixel_type_none);
    EXPECT_EQ(largest_difference(get_rgb_bytes(buffer.b), reference_rgb8(folder.file("ref.ppm"))), 0);
}

} // namespace
