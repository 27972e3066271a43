// The channel tools beside outside programs on the same random pixels: Channel Mixer against
// libvips' recomb, Extract Channel's luminance against ImageMagick's Rec601Luma grayscale, and Combine
// Channels against libvips' bandjoin.  The programs run with fixed paths, files in a private
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// The tests feed the same pixels to a channel tool and to an outside program, then compare the two
// results sample by sample. One stream of random bytes fills both the source image and a PNM file;
// the program reads the file and the transformation reads the image. Image rows run from the
// bottom up with bytes in blue, green, red order, while the files run from the top down in red,
// green, blue, so each comparison flips the row. Computed results may differ by 1, joined channels
// must match exactly.
constexpr int32_t width = 61, height = 17;

class channel_references_test : public image_tree_test
{
protected:
    temp_folder folder;
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Result", 1, 1);
    }

    // Random pixels of the type in the source, and as a PNM file (top row first, R, G, B).
    std::string random_source(uint32_t type, const std::string &name)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        // The seed comes from the pixel type, so each run draws the same bytes and a failure can
        // be repeated.
        std::mt19937 rng(uint32_t(type) * 31u);
        const bool colour = type == pixel_type_rgb24;
        std::string pnm = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                          std::to_string(height) + "\n255\n";
        // rows[0] is the bottom row, so counting y down puts the top row first in the file.
        // Counting c down likewise writes red, at offset 2, before blue at offset 0.
        for (int32_t y = height - 1; y >= 0; y--)
            for (int32_t x = 0; x < width; x++)
                for (int c = colour ? 2 : 0; c >= 0; c--)
                {
                    const uint8_t v = uint8_t(rng());
                    source->output.rows[y][(colour ? 3 : 1) * x + c] = v;
                    pnm += char(v);
                }
        const std::string path = folder.file(name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a program opens it.
        std::ofstream(path, std::ios::binary) << pnm;
        return path;
    }

    static int tool(const std::string &command) { return std::system(command.c_str()); }
};

} // namespace

TEST_F(channel_references_test, channel_mixer_agrees_with_vips_recomb)
{
    const std::string in = random_source(pixel_type_rgb24, "in.ppm");
    // The exposure of 1.2 multiplies each weight of the line below: rr 0.8 becomes 0.96 and rb
    // -0.1 becomes -0.12.
    const std::string matrix = folder.file("m.mat");
    // Rows R, G, B over inputs R, G, B; the exposure folded in.
    std::ofstream(matrix) << "3 3\n0.96 0.36 -0.12\n0.12 1.08 0\n0.3 0.24 0.6\n";
    // rawsave drops the header and leaves bare floats, so the size check expects 61 * 17 * 3 * 4 =
    // 12444 bytes.
    ASSERT_EQ(tool("/usr/bin/vips recomb " + in + " " + folder.file("out.v") + " " + matrix + " && /usr/bin/vips rawsave " +
                   folder.file("out.v") + " " + folder.file("out.raw")),
              0);
    const std::string raw = read_bytes(folder.file("out.raw"));
    ASSERT_EQ(raw.size(), size_t(width * height * 3) * sizeof(float));
    ASSERT_EQ(run_line(run_entry_of(u"channel_mixer"), source, result,
                       u"channel_mixer 0 exposure 1.2 rr 0.8 rg 0.3 rb -0.1 gr 0.1 gg 0.9 gb 0 br 0.25 bg 0.2 bb 0.5"),
              0);
    int worst = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
            {
                float v;
                std::memcpy(&v, raw.data() + (size_t((height - 1 - y) * width + x) * 3 + size_t(c)) * sizeof v,
                            sizeof v);
                // The floats are not limited to a byte: red can reach (0.96 + 0.36) * 255 = 336.6
                // or fall to -0.12 * 255 = -30.6, so they are clamped before rounding.
                const int expected = int(std::lround(std::clamp(double(v), 0.0, 255.0)));
                worst = std::max(worst, std::abs(px8(result->output, x, y)[2 - c] - expected));
            }
    EXPECT_LE(worst, 1);
}

TEST_F(channel_references_test, luminance_agrees_with_imagemagick_rec601_luma)
{
    const std::string in = random_source(pixel_type_rgb24, "in.ppm");
    ASSERT_EQ(tool("/usr/bin/convert " + in + " -grayscale Rec601Luma -depth 8 gray:" + folder.file("luma.raw")), 0);
    const std::string raw = read_bytes(folder.file("luma.raw"));
    ASSERT_EQ(raw.size(), size_t(width * height));
    ASSERT_EQ(run_line(run_entry_of(u"extract_channel"), source, result, u"extract_channel 0 channelcode 0"), 0);
    int worst = 0;
    // Byte 0 of the raw file belongs to x 0, y 16, the left end of the top row.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            worst = std::max(worst, std::abs(result->output.rows[y][x] - uint8_t(raw[size_t((height - 1 - y) * width + x)])));
    EXPECT_LE(worst, 1);
}

TEST_F(channel_references_test, one_gray_channel_equals_vips_bandjoin_with_full_levels)
{
    const std::string green = random_source(pixel_type_gray8, "g.pgm");
    const std::string full = folder.file("full.pgm");
    std::ofstream(full, std::ios::binary) << "P5\n" << width << " " << height << "\n255\n"
                                          << std::string(size_t(width * height), char(255));
    // The quotes pass the three names to bandjoin as one argument. Their order puts the random
    // plane in green and the full planes in red and blue.
    ASSERT_EQ(tool("/usr/bin/vips bandjoin '" + full + " " + green + " " + full + "' " + folder.file("rgb.v") +
                   " && /usr/bin/vips rawsave " + folder.file("rgb.v") + " " + folder.file("rgb.raw")),
              0);
    const std::string raw = read_bytes(folder.file("rgb.raw"));
    ASSERT_EQ(raw.size(), size_t(width * height * 3));
    image *combined = nullptr;
    ASSERT_FALSE(create_top_level_image(&combined, 0, 0, 0, 3, bypass_top_level, u"Combined"));
    // Inputs 0 and 2 stay unset and the line names no levels, so the tool has to fill red and blue
    // with 255 to match full.pgm.
    combined->inputs[1] = source;
    ASSERT_EQ(run_line(run_entry_of(u"combine_channels"), nullptr, combined, u"combine_channels 0"), 0);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(px8(combined->output, x, y)[2 - c], uint8_t(raw[size_t((height - 1 - y) * width + x) * 3 + size_t(c)]))
                    << x << "," << y << " sample " << c;
}
