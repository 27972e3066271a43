// The map-driven geometry transformations on a photo-like picture wide enough for whole runs of
// samples, at settings beyond the golden probes' (supersampling, tiles, fills, turns), in every
// working type: the recorded checksums hold at any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "image/strip_runner.h"
#include "tests/support/output_checksum.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

// Smooth ramps and waves with fine noise and a hard edge, so that every blend weight meets
// both gentle and steep neighbours.
void fill_map_warp_picture(pixel_buffer *b)
{
    // The two flags split the four working types by channel count and sample width. Any other type
    // would be filled as 8-bit gray, so the buffer must have one of the four.
    const bool colour = b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48;
    const bool wide = b->type == pixel_type_gray16 || b->type == pixel_type_rgb48;
    const int channels = colour ? 3 : 1;
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
            for (int c = 0; c < channels; c++)
            {
                // The noise is a hash of column, row and channel in unsigned arithmetic, where
                // overflow wraps in a defined way. The same picture therefore comes out on every
                // run, which the recorded checksums depend on.
                uint32_t noise = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(c) * 977u);
                noise ^= noise >> 13;
                // The wave adds up to 0.3 either way, the ramp up to 0.15 and the noise about
                // 0.03, so v stays between roughly 0.17 and 0.98. The divisor 9 + c gives each
                // channel its own wavelength, so swapped or mixed channels change the checksum.
                double v = 0.5 + 0.3 * std::sin(x / (9.0 + c)) * std::cos(y / 7.0) + 0.15 * x / b->width +
                           (double(noise & 255) - 128) / 4096;
                // At 301 x 203 this inverts columns 151 to 300 of rows 0 to 66. Integer division
                // sets both borders, so another picture size moves the edge and changes the
                // checksums.
                if (x > b->width / 2 && y < b->height / 3)
                    v = 1 - v;
                // Keeps the conversions below in range: a double that does not fit the unsigned
                // type after truncation has no defined result. At v = 1 the 8-bit value is 255.5,
                // which truncates to 255.
                v = v < 0 ? 0 : v > 1 ? 1 : v;
                if (wide)
                    reinterpret_cast<uint16_t *>(b->rows[y])[channels * x + c] = uint16_t(v * 65535 + 0.5);
                else
                    b->rows[y][channels * x + c] = uint8_t(v * 255 + 0.5);
            }
}

// Adds nothing to the tree fixture; it only gives these tests a suite name of their own.
class map_driven_warps_test : public image_tree_test
{
};

// One command line with the checksum expected of its output in each working type.
struct map_warp_case
{
    const char16_t *line;
    // The order must match types[] in the test, since both are indexed by the same t. A 0 marks a
    // type the command is not run on, and it is never compared.
    uint64_t sums[4]; // gray 8, RGB 8, gray 16, RGB 16
};

// Each sum depends on the line, on the 301 x 203 size and on each constant in
// fill_map_warp_picture. Changing the picture means recording the whole table again, while a new
// row only needs its own four sums.
const map_warp_case map_warp_cases[] = {
    {u"lens_distortion 0 method 1 a3 0.1 a5 -0.05",
     {0x710cc41a9434e64eull, 0x138271044b12acc0ull, 0x43a82b2b1dce16aeull, 0xb113122fb46f9902ull}},
    {u"lens_distortion 0 method 0 xc 0.4 yc 0.6 kappa -0.3 scale 0.9",
     {0x791e0146c5cca218ull, 0x3a670e67b71e0da4ull, 0x293f3e2042920f77ull, 0xaf655e8b7d48d815ull}},
    {u"warp 0 warptype 1 ow 1 oh 1 cx0 0.05 cy0 0.1 cx1 0.95 cy1 0 cx2 0.8 cy2 1 cx3 0.2 cy3 0.9",
     {0xf6c3c725dab842baull, 0x3f9d2494b931b4f1ull, 0xda3adf9b86c2b6feull, 0xe77a6d176c3c9c9bull}},
    {u"warp 0 warptype 0 ow 0.8 oh 0.9 cx0 -0.1 cy0 0.1 cx1 0.95 cy1 0 cx2 1.1 cy2 1 cx3 0.2 cy3 0.9",
     {0x45f608d034458d54ull, 0x74e0ec045658d430ull, 0xe13ff794fa80e6d5ull, 0xd5ac37a232345092ull}},
    {u"distort 0 method 0 ncp 4 control_point0 0.2 0.2 0.25 0.2 1 control_point1 0.8 0.2 0.8 0.25 1 "
     u"control_point2 0.8 0.8 0.75 0.8 1 control_point3 0.2 0.8 0.2 0.75 1",
     {0x233376d4c1f1a85eull, 0x5787fba456cc8c43ull, 0xe35690670b6db316ull, 0xccf3cb61f575babfull}},
    {u"projection 0 method 2 normalized_radius 0.5 bg_color 4080c0",
     {0xc8359521f79ceb40ull, 0x91bc65a7ca2aa683ull, 0xc5ce84d562d755b3ull, 0x376f8cf07a926d0full}},
    {u"projection 0 method 1 normalized_radius 0.8",
     {0x7db38c749edf8733ull, 0xb15fc765d10f1639ull, 0x6933c3eade235409ull, 0xbc6bcbeb85d3e78bull}},
    {u"chromatic_aberration 0 amountr 0.04 amountb -0.03 xc 0.4 yc 0.55",
     {0, 0xb0dae19c4c2050cfull, 0, 0xb319126abce9e234ull}},
    {u"magnify 0 shape 0 edge 0 cx 0.45 cy 0.55 radius 80 factor 0.5",
     {0x95f1a36dbe872140ull, 0xcd6299e91ab4808aull, 0x91fbae3521780b9dull, 0x6c52e7ea7b3e33f6ull}},
    {u"magnify 0 shape 2 edge 1 cx 0.5 cy 0.5 radius 60 factor -0.4",
     {0xe56c086874df2a15ull, 0xdf477b3039743e76ull, 0x13ff61217d7015dfull, 0x5859c4d3a5b86a85ull}},
    {u"spiral 0 type 0 antialias 1 spin 2 radius 1",
     {0x8e6ff53866cccf74ull, 0x899bf884ae4ef21bull, 0xac8b8dc49d05869bull, 0x1a1110962e0bea8ull}},
    {u"spiral 0 type 3 antialias 3 xc 0.4 yc 0.6 spin 1.5 radius 0.8",
     {0x57dbf48e59c9f5e3ull, 0x8cf1cf41b5a9bbbaull, 0x6105778f08e367cfull, 0x368e38e4a269ab5eull}},
    {u"conformal_mapping 0 code 1 tile 1 antialias 0",
     {0x87c3e20591cf3c53ull, 0x6538848ef8445d23ull, 0x1bb7d78220ccdfb3ull, 0x214b117d05063714ull}},
    {u"conformal_mapping 0 code 2 tile 0 antialias 1 power1 1.5 power2 0.8 xc 0.4 yc 0.5",
     {0x88bc3966846f9fadull, 0xfa6673f4bf71b731ull, 0x743150441aac42afull, 0x7c0cd708b084a752ull}},
    {u"fan 0 method 1 n 250",
     {0xe51716f3e97b66c1ull, 0xb09cd4ca9135140eull, 0x11161d7210824141ull, 0xf42379d35bae1785ull}},
    {u"fan 0 r0 40 method 0 n 300 angle 200 bg_color ff8000",
     {0x1c8496cd04360febull, 0x7a1e3e06edc2dd29ull, 0x6fd289e79702fbb8ull, 0xf9491f7761477a43ull}},
    {u"kaleidoscope 0 xc 0.5 yc 0.5 xc1 0.8333 yc1 0.5 n 6 style 2",
     {0xc618a434c440aca3ull, 0x9cb63d3dcad971a3ull, 0xf1904de8432a5735ull, 0xc3fae110c105d683ull}},
    {u"kaleidoscope 0 xc 0.3 yc 0.4 xc1 0.9 yc1 0.7 n 5 style 0 circular 1",
     {0x72a74b13842b3529ull, 0xe1694982f6f21ccfull, 0x7f1a4d566eeb8168ull, 0x80c518c649d9bed8ull}},
    {u"stretch 0 direction 0 scale1 1.5 scale2 1.5 scale3 1.5",
     {0xe78f134e2af03a19ull, 0x2c3be15a9df0294bull, 0x16cf396abb76b418ull, 0xa419caee4933c894ull}},
    {u"stretch 0 direction 1 scale1 2 scale2 0.75 scale3 1.3 marker1 0.25 marker2 0.6",
     {0x370838190f6c668full, 0x6846e76a7a4d88c3ull, 0xbd652f147979cc7full, 0x1eeaef98c895b6a8ull}},
    {u"displace 0 method 1 amt1 v1 0.6 -1 1 1 \u2033S\u2033 \u2033S\u2033 \u2033\u2033 amt2 v1 0.6 -1 1 1 "
     u"\u2033R\u2033 "
     u"\u2033R\u2033 \u2033\u2033",
     {0xf6f7ed769a2cca37ull, 0x5448e2a985d2096ull, 0xec68754275e8611full, 0x986a76764a51861full}},
    {u"displace 0 method 0 bgcolor ff xc 0.5 yc 0.5 angle 30 amt1 v1 0.7 -1 1 1 \u2033S\u2033 \u2033S\u2033 "
     u"\u2033\u2033 "
     u"amt2 v1 0.4 -1 1 1 \u2033P\u2033 \u2033P\u2033 \u2033\u2033 tile 1",
     {0x66b8ded8d6fee064ull, 0xdb6af4f37d0e1fdbull, 0x12bf971b4f3a4349ull, 0x8cf7c50797bb4755ull}},
    {u"level 0 angle 3.5 size 2 align 0 x0 0.25 y0 0.5 x1 0.75 y1 0.5",
     {0x544a7bdb84926dcdull, 0x99e899d97053d5c2ull, 0x9a78789d2ac29600ull, 0xefbca5a90595ab67ull}},
    {u"level 0 angle -7 size 0 align 0 x0 0.2 y0 0.4 x1 0.8 y1 0.45",
     {0x605cf8d6b655be93ull, 0xd69eb84fbc95e611ull, 0x83e1bfa688e2a675ull, 0xbf5a1615175503b8ull}},
    {u"crop 0 nx 301 ny 203 cx 0.5 cy 0.5 w 1 h 1 angle 7 proportions 0",
     {0x63e410ddcc843c88ull, 0xd67b1d322f90e00full, 0x8423be2e4fddda12ull, 0xec5e23a1b0dfd45bull}},
};

// Each line runs on a freshly filled picture in every type it takes, three times over with
// different thread counts. Two separate checks tell the causes apart: a difference between thread
// counts means the split of the work shows in the samples, and a difference from the table means
// the single-threaded result itself has changed.
TEST_F(map_driven_warps_test, outputs_keep_their_recorded_checksums_at_any_thread_count)
{
    const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    for (const map_warp_case &c : map_warp_cases)
    {
        // The transformation is looked up by the text before the first space, so "magnify 0 shape
        // 0 ..." runs the entry of "magnify". Each table line must start with its command name.
        const std::u16string line = c.line, command = line.substr(0, line.find(u' '));
        for (int t = 0; t < 4; t++)
        {
            // Chromatic Aberration takes colour only.
            if (command == u"chromatic_aberration" && (t == 0 || t == 2))
                continue;
            image *source = top();
            ASSERT_FALSE(alloc_pixel_buffer(&source->output, types[t], 301, 203, 72.0));
            fill_map_warp_picture(&source->output);
            image *result = after(source, u"Warp", 1);
            uint64_t first = 0;
            // The count 1 has to come first: its checksum becomes the reference that the runs with
            // 3 and 0 are held against. All three runs write to the same result, so the later ones
            // start from an output that is already filled.
            for (int32_t threads : {1, 3, 0})
            {
                set_processor_count(threads);
                ASSERT_EQ(run_line(run_entry_of(command.c_str()), source, result, line), 0) << utf16_to_utf8(line);
                const uint64_t sum = output_checksum(0, result->output);
                if (threads == 1)
                    first = sum;
                EXPECT_EQ(sum, first) << "threads " << threads;
            }
            set_processor_count(0);
            // On failure the message prints the sum as a hexadecimal literal ready for the table.
            // Leading zeros are dropped, which is why an entry such as 0x1a1110962e0bea8 has 15
            // digits. The type is printed before std::hex takes effect and so stays decimal.
            EXPECT_EQ(first, c.sums[t]) << utf16_to_utf8(line) << " type " << types[t] << " 0x" << std::hex << first
                                        << "ull";
        }
    }
}

} // namespace
