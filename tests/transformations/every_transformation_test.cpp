// Every row of the transformation table that has a run entry, with its default settings (the
// command alone) on small made-up 8- and 16-bit images, and a table of lines that reach paths the
// defaults do not: the output is the recorded one, and it is the same at 1, 2, 3 and all threads.
// A transformation joins by having a run entry: until its checksums are recorded below, the test
// fails and prints the lines to add.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/utilities.h"
#include "image/strip_runner.h"
#include "transformations/transformation_table.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/long_checks.h"
#include "tests/support/output_checksum.h"

namespace
{

// The table below is searched by command name, so its order is free, and each entry pairs a
// command with what its defaults give on the two inputs. Two equal sums, as for color_chart, mean
// the output did not depend on the input's type. Entries that share a pair, as blur_tool and
// expand do, gave the same output. Two zeros, as for file_open, record that the default run is
// expected to fail, so such a command is reported once it starts to succeed.
struct recorded_output
{
    // Compared as a whole with the command in the transformation table, so it holds the bare name
    // with no settings; null only in the end row.
    const char16_t *command;
    uint64_t rgb24; // checksum of the output of a 24-bit input; 0 when the run fails
    uint64_t rgb48; // the same for a 48-bit input
};

// One line per transformation with a run entry, in any order, before the end row.
const recorded_output recorded[] = {
    {u"blur_tool", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"conditional_curve", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"defringe", 0x50c6faf824bf9f8aull, 0x1d300ee0e2ca1a7dull},
    {u"expand", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"filter", 0x7286d4102fa8c782ull, 0x1390d1f6602b0dfdull},
    {u"monochrome", 0x8c465c1b354f81f8ull, 0xaa8a877d0f98174bull},
    {u"paint", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"posterize", 0xf89e7ba3a7c59f92ull, 0xced86bdb65c72b17ull},
    {u"smudge", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"fill", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"redeye", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"scratch", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"lctool", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"speck", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"clone", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"detail", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"stack_images", 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull},
    {u"tint", 0xd481b6a471d3997full, 0x2b5bfefbf99520baull},
    {u"add_texture", 0xbbef3fcd47a396faull, 0xb89842c0927b56f6ull},
    {u"add_border", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"frame", 0x4c0cb058eb048abcull, 0x71c1802fec9c9d85ull},
    {u"drop_shadow", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"advanced_sharpen", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"blend", 0x3b3bb52a2de43d66ull, 0xc88abb1b1997d900ull},
    {u"compare", 0x7286d4102fa8c782ull, 0xd211ca8d893090c7ull},
    {u"difference", 0x10d07c6a6c7303a2ull, 0xdfc616d3643de5bcull},
    {u"repeat", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"stereo", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"watermark", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"chromatic_aberration", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"distort", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"high_pass", 0x3145c59ad6a34f50ull, 0x27363d281ef56e35ull},
    {u"lens_distortion", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"magnify", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"projection", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"sharpen", 0x9535257973e4faa8ull, 0x4889f2da6b26c253ull},
    {u"dehalo", 0xe598293d84ff11ccull, 0x26d6060f7e628798ull},
    {u"dehaze", 0x510158f14a729ec1ull, 0x2b02873e90b86d73ull},
    {u"export", 0x2aed01b3cce5b296ull, 0x05532783fda064ebull},
    {u"paste", 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull},
    {u"transparent_png", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"multi_color_balance", 0x7286d4102fa8c782ull, 0xef88bd8d3987f816ull},
    {u"multipass_sharpen", 0xb8586162f219ddc9ull, 0x881c8c0b3c304426ull},
    {u"blur", 0x40dbb81c3f0810ebull, 0x9174626ee24c3fceull},
    {u"masks", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"unsharp_mask", 0xfb851451e297e7d6ull, 0x6f732fb61aa92694ull},
    {u"adjust", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"arrow", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"ruler", 0xac8fe32ef60b1364ull, 0xa4837517dfbebcb1ull},
    {u"autorange", 0x6f4ea70bc470fa1aull, 0xed25a901a5d2fdb7ull},
    {u"brightness", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"brightness_curve", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"bypass", 0x5467b0da1d106495ull, 0x5467b0da1d106495ull},
    {u"change_profile", 0x7286d4102fa8c782ull, 0x1d214416ee2e7b37ull},
    {u"channel_mixer", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"color_curves", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"color_lookup", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"combine_channels", 0xd23271cf3600c716ull, 0xd23271cf3600c716ull},
    {u"copy", 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull},
    {u"crop", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"composite", 0x3b3bb52a2de43d66ull, 0xc88abb1b1997d900ull},
    {u"contour", 0x7286d4102fa8c782ull, 0xf599ab89e3c36900ull},
    {u"edge", 0xb6b59b6697019a83ull, 0xd3aad4297361e161ull},
    {u"emboss", 0xea8fccedec37bc46ull, 0xf39a26669fb10823ull},
    {u"halftone", 0x3755239b4d97c243ull, 0xab70f9dd184b9014ull},
    {u"convert", 0x8c465c1b354f81f8ull, 0xd211ca8d893090c7ull},
    {u"equalize", 0xde6db3d4de42187dull, 0x7d14746fb06452a4ull},
    {u"extract_channel", 0x8c465c1b354f81f8ull, 0xaa8a877d0f98174bull},
    {u"file_open", 0x0000000000000000ull, 0x0000000000000000ull},
    {u"slide_show", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"video", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"process_or_skip", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"denoise", 0xd04b920d7e45212eull, 0xe76e0c8ca7595243ull},
    {u"glow", 0xd137c9c9f50ccc66ull, 0x309a5d186edb62b6ull},
    {u"orton", 0xc7eaedede2e01855ull, 0x1cb1089074b48e90ull},
    {u"watercolor", 0xc5eb13af06775d44ull, 0xe8ae5a1e78a6d41eull},
    {u"gaussian_blur", 0x941db2061f6d5094ull, 0x966f05eae6ab4315ull},
    {u"gamma_adjust", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"high_contrast", 0xaca3259e49b20eb8ull, 0x09435e4ad41f8f14ull},
    {u"hotspot", 0xd76a8c4b9e97d4a4ull, 0x234e513a9fde5361ull},
    {u"color_balance", 0xc19a48af787fa055ull, 0x1c97626c7860f4d9ull},
    {u"color_negative", 0xf70fe5a70ce05d12ull, 0xb4507b4b09343f70ull},
    {u"color_remap", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"color_zones", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"primaries", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"hue_saturation", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"invert", 0xf70fe5a70ce05d12ull, 0xb4507b4b09343f70ull},
    {u"level", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"levels_and_color", 0xc19a48af787fa055ull, 0x1c97626c7860f4d9ull},
    {u"linear_blur", 0xf25268d35718a008ull, 0x15344a62d056f592ull},
    {u"light_falloff", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"match_reference", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"median_blur", 0xec26def45de5b9dcull, 0xe0e1857a81d6b562ull},
    {u"mobius", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},

    {u"motion_blur", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"monocolor", 0x3e59e71a7055f1e2ull, 0x4743ac3342aedda9ull},
    {u"precise_gaussian_blur", 0xbaf2e052f0df1ba2ull, 0xf1f1530d031f34deull},
    {u"replace_channel", 0xf4f6d3aff4ad030aull, 0x8cd527d8329fb120ull},
    {u"resize", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"rotref", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"saturation", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"size_to_fit", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"selective_correction", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"spin_blur", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"split", 0x0000000000000000ull, 0x0000000000000000ull},
    {u"create_profile", 0x0000000000000000ull, 0x0000000000000000ull},
    {u"split_mask", 0x0000000000000000ull, 0x0000000000000000ull},
    {u"split_trimap", 0x0000000000000000ull, 0x0000000000000000ull},
    {u"swap_channels", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"three_zone", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"two_zone", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"conformal_mapping", 0x4c2261d70f92877bull, 0x100597455ed5f12dull},
    {u"kaleidoscope", 0x844800ba57fc1537ull, 0xaeb70c909d872a79ull},
    {u"spiral", 0xa2856b6c8620e78aull, 0x1018872fdd68d4c3ull},
    {u"fan", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"stretch", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"warp", 0x1f3a9b6e5faf186aull, 0x3ed5d067cfa48230ull},
    {u"displace", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"tile", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"text", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"zoom_blur", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"color_chart", 0x17ee4e402aa39a28ull, 0x17ee4e402aa39a28ull},
    {u"color_spin", 0x37bff84c603f899eull, 0x37bff84c603f899eull},
    {u"color_wheel", 0x2dfa9db1a9c56b3aull, 0x2dfa9db1a9c56b3aull},
    {u"cosine_falloff", 0x6ed15c8c72b98e9bull, 0x6ed15c8c72b98e9bull},
    {u"file_new", 0xd23271cf3600c716ull, 0xd23271cf3600c716ull},
    {u"gamma_test", 0xfa563a081ad2fe57ull, 0xfa563a081ad2fe57ull},
    {u"gray_discrimination", 0xa33288301a044479ull, 0xa33288301a044479ull},
    {u"layout", 0xdecaaff73f9a16c5ull, 0xdecaaff73f9a16c5ull},
    {u"notecard", 0x702a38e2664a66b1ull, 0x2c97ee9644f5bed1ull},
    {u"resolution_chart", 0x4fe12a9ea5b4e111ull, 0x4fe12a9ea5b4e111ull},
    {u"crop_marks", 0x1b0b57717845e096ull, 0xaa5006118c13c6d0ull},
    {u"print", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"raw_develop", 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull},
    {u"hue_saturation_chart", 0xbd1cd75c50829e82ull, 0xbd1cd75c50829e82ull},
    {u"linear_gradient", 0xb8c9998c70cde7b6ull, 0x9e60cb666dbcb089ull},
    {u"multipoint_gradient", 0x07fae23a302b4247ull, 0xf8bc3a5643ffb23bull},
    {u"oval_gradient", 0x49fc07992028551eull, 0x9d70247407fa615aull},
    {u"Q13", 0x1d7d9163b6b097e7ull, 0x1d7d9163b6b097e7ull},
    {u"rgb_cube", 0xa6249108f69d3c6cull, 0xa6249108f69d3c6cull},
    {u"sharpen_test", 0x1d163ab6034821b4ull, 0x1d163ab6034821b4ull},
    {u"step_wedge", 0x691f10025c2e48eaull, 0x691f10025c2e48eaull},
    {u"checkerboard", 0xf0c463b1c11be267ull, 0xf0c463b1c11be267ull},
    {u"fractal", 0xf6a1e4e1a625123cull, 0xf6a1e4e1a625123cull},
    {u"grid", 0x0f5c13eef5c49b10ull, 0x573c326caf44821eull},
    {u"star", 0x837a6de31374ed96ull, 0x837a6de31374ed96ull},
    {u"starfield", 0x8532b8aba53ecf92ull, 0xe1b6e7e9f4909581ull},
    {u"texture", 0xa412d94d38917ac8ull, 0xa412d94d38917ac8ull},
    {u"wave", 0x0a4464f4e4045764ull, 0x0a4464f4e4045764ull},
    {u"sweep_gradient", 0x318806456b018ffcull, 0xa8a1c414cb940ab2ull},
    {nullptr, 0, 0},
};

// Settings that reach paths the defaults do not, on the pattern or on a flat input (pure white and
// pure black reach the edge cases of screens).  Each line's output on these inputs is checked
// against a plain computation of its rule by its transformation's own test (the same line, size
// and pattern), and recorded here.
struct path_output
{
    // The full line as the run entry receives it. The text before the first space picks the row of
    // the transformation table, so it must match that row's command exactly.
    const char16_t *line;
    // The type of the input buffer, not of the output: a line may ask for another output type, as
    // the one with is16bit 1 does on a 24-bit input.
    uint32_t type;
    int level; // every sample this level of 255; -1 the pattern
    // Expected checksum of the output at one thread. Zero cannot be recorded here as an expected
    // failure, because the test rejects a zero sum separately.
    uint64_t sum;
};

// Every entry is run as it stands and none is looked up by name, so a command may appear several
// times, as halftone does, and there is no end row: a null line here would be run like the others.
const path_output path_outputs[] = {
    // Ordered screens: pure white is black where a position's level is 0; pure black stays black.
    {u"halftone 0 style 1 noise 0", pixel_type_gray8, 255, 0x5d9d7eb1edc72a44ull},
    {u"halftone 0 style 1 noise 0", pixel_type_rgb48, 255, 0x49df9008c6b13766ull},
    {u"halftone 0 style 17 noise 0", pixel_type_rgb24, 0, 0x3b01218b2bee0566ull},
    {u"halftone 0 style 3 noise 0", pixel_type_gray8, -1, 0xe762edeb9506a2edull},
    // Cycles, with positions past the end: the last colour continues.
    {u"linear_gradient 0 style 2 operation 0 lx0 0 ly0 0.5 lx1 0.5 ly1 0.5 cycle 2 oversample 1 colorline 2 0 5 2 ff 1 "
     u"5 2 ff0000",
     pixel_type_rgb24, -1, 0x8a3f81b85b28cd66ull},
    {u"linear_gradient 0 style 2 operation 0 lx0 0.1 ly0 0.9 lx1 0.6 ly1 0.3 cycle 3 oversample 1 is16bit 1 "
     u"colorline 2 0 5 2 ff 1 5 2 ff0000",
     pixel_type_rgb24, -1, 0xf703c08046cf24a0ull},
    {u"oval_gradient 0 shape 1 shape1 0 operation 0 rx0 0.3 ry0 0.3 rx1 0.7 ry1 0.7 angle 0 cycle 3 oversample 1 "
     u"colorline 2 0 5 2 ff 1 5 2 ff0000",
     pixel_type_rgb24, -1, 0x2de96ee1c7379ae6ull},
    // Samples exactly on the edges, and corner pixels with none inside.
    {u"spin_blur 0 blur 40 step_size 0.25 xc 0.5 yc 0.5", pixel_type_gray16, -1, 0xf6686fe6b6f0f2acull},
    {u"spin_blur 0 blur 90 step_size 0 xc 0.5 yc 0.5", pixel_type_rgb24, -1, 0x40305f10821ea2acull},
    {u"zoom_blur 0 blur 0.3 step_size 0 xc 1.3 yc -0.2 direction 0", pixel_type_rgb24, -1, 0x468c45ead887f3ebull},
    {u"zoom_blur 0 blur 0.5 step_size 0 xc 0 yc 1 direction 1", pixel_type_gray16, -1, 0x3c4cf8a74ec549e4ull},
    // Offsets a unit in the last place off a 1/256 step, in rows (30, 210) and columns (240).
    {u"emboss 0 radius 2.5 angle 30 height 1 shadow 0 colorspace 2", pixel_type_rgb24, -1, 0xc8aa9668fb893d98ull},
    {u"emboss 0 radius 2.5 angle 210 height 1 shadow 1 colorspace 2", pixel_type_rgb24, -1, 0x4c1e7381fda3ba55ull},
    {u"emboss 0 radius 2.5 angle 240 height 1 shadow 0 colorspace 2", pixel_type_gray8, -1, 0x61eccc181b20039bull},
};

// Large enough for several bands at 3 threads, small enough to run every row quickly.
constexpr int32_t image_width = 96;
// The input's size and pattern shape the recorded outputs, so changing either dimension means
// recording both tables again.
constexpr int32_t image_height = 64;

// Returns the first entry with this command, or null if there is none. The caller treats null like
// a wrong checksum and prints the line to add, which is how a new transformation shows up.
const recorded_output *find_recorded(const char16_t *command)
{
    // The loop visits the end row as well, so the null test has to come before the string is
    // built: constructing a std::u16string from a null pointer is undefined.
    for (const recorded_output &r : recorded)
        if (r.command && std::u16string(r.command) == command)
            return &r;
    return nullptr;
}

// A plain function outside the fixture, because the hook is set to a function and not to a number.
// Another value changes the output of the transformations that draw random numbers, and with it
// their recorded checksums.
int32_t every_transformation_seed()
{
    return 4321;
}

// Runs one transformation at a time on an input it builds itself and reduces the output to a
// checksum. The seed hook, the overwrite fill and the processor count are global and not part of
// the image tree, so they would outlive a test; SetUp and TearDown keep them within it. The thread
// count is left to the tests, which set it before each run.
class every_transformation : public image_tree_test
{
protected:
    // Repeat and Add Texture draw the same numbers on every run.
    void SetUp() override
    {
        // The base class comes first here and last in TearDown, so the image tree is there for as
        // long as this fixture's settings are in force.
        image_tree_test::SetUp();
        random_seed_hook = every_transformation_seed;
        // A sample left unwritten in a buffer taken for overwriting changes the checksums.
        set_overwrite_fill(0xa5);
    }

    // Undoes SetUp and also the processor count that the test bodies change. Each test reads
    // get_processor_count() at its start to learn what "all" means, so a count left over from the
    // previous test must not remain. gtest calls this even after a failed expectation, so the
    // settings do not leak into later tests.
    void TearDown() override
    {
        random_seed_hook = nullptr;
        set_overwrite_fill(-1);
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    // The checksum of the row's default output on a fresh input of the type.
    uint64_t run_defaults(const transformation_entry &row, uint32_t type)
    {
        // A new input for each run, so nothing that an earlier run did to its source or output can
        // reach this one, and a difference between two runs comes from the thread count alone.
        image *source = top();
        // alloc_pixel_buffer returns true on failure, hence EXPECT_FALSE. gtest's ASSERT_ macros
        // return without a value, so they cannot be used in a function that returns the checksum.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, image_width, image_height, 72.0));
        // The same seed in every run gives the same samples. It is part of what the recorded
        // checksums stand for, here and in run_path.
        fill_pattern(&source->output, 0x5eed);
        image *step = after(source, row.title);
        arg_list args;
        // The command is the whole line, with no settings after it, so the transformation falls
        // back on its defaults.
        split_args(&args, row.command);
        // A nonzero result means the run failed. It is not checked here but handed to
        // output_checksum, which turns it into a sum of 0, so an expected failure can be recorded
        // like any other output.
        const uint8_t result = row.run(source, step, args.count, args.tokens);
        free_args(&args);
        // Taken before the subtree is deleted, because the step and its pixels go with the source.
        const uint64_t sum = output_checksum(result, step->output);
        // Eight runs a row: the tree would fill its top-level places long before the table ends.
        delete_image_subtree(source);
        return sum;
    }

    // The checksum of a line's output on a fresh input of the type: the pattern, or flat.
    uint64_t run_path(const path_output &p)
    {
        const std::u16string line = p.line;
        // Takes the text up to the first space: "halftone 0 style 1 noise 0" gives "halftone".
        // With no space, find returns npos and substr takes the whole line, so a bare command
        // works too.
        const std::u16string command = line.substr(0, line.find(u' '));
        const transformation_entry *row = nullptr;
        // Stops at the first row that matches, and passes over rows with no run entry because they
        // could not be called below.
        for (int i = 0; i < transformation_count && !row; i++)
            if (transformation_table[i].run && command == transformation_table[i].command)
                row = &transformation_table[i];
        // An unknown command gives 1 and not 0, since 0 stands for a run that failed. The 1
        // differs from the recorded sum, so the test lists the line with 0x0000000000000001, which
        // points to a misspelt or missing command. Nothing has been allocated yet, so there is
        // nothing to release.
        if (!row)
            return 1;
        image *source = top();
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, p.type, image_width, image_height, 72.0));
        if (p.level < 0)
            fill_pattern(&source->output, 0x5eed);
        else
        {
            // The two 16-bit types need their rows written as uint16_t; the others take one byte
            // per sample.
            const bool wide = p.type == pixel_type_gray16 || p.type == pixel_type_rgb48;
            // Samples in a row, not bytes: 96 for the gray types and 96 * 3 = 288 for the RGB
            // ones. A flat image has the same value in all channels, so their order does not
            // matter.
            const size_t samples =
                size_t(image_width) * (p.type == pixel_type_gray8 || p.type == pixel_type_gray16 ? 1 : 3);
            // Goes through the row pointers and writes only the row's samples, without assuming
            // that rows lie next to each other in memory. Multiplying by 257 repeats the byte in
            // both halves of the 16-bit sample, so level 255 becomes 65535, exactly pure white,
            // and 0 stays 0; a factor of 256 would stop at 65280 and miss the edge case of the
            // screens.
            for (int32_t y = 0; y < image_height; y++)
                for (size_t i = 0; i < samples; i++)
                    if (wide)
                        reinterpret_cast<uint16_t *>(source->output.rows[y])[i] = uint16_t(p.level * 257);
                    else
                        source->output.rows[y][i] = uint8_t(p.level);
        }
        image *step = after(source, row->title);
        arg_list args;
        // The full line is split, command included, so the run entry sees its tokens laid out as
        // in run_defaults.
        split_args(&args, p.line);
        const uint8_t result = row->run(source, step, args.count, args.tokens);
        free_args(&args);
        // As in run_defaults, the sum must be read before the next statement deletes the step
        // along with the source.
        const uint64_t sum = output_checksum(result, step->output);
        delete_image_subtree(source);
        return sum;
    }
};

} // namespace

// Makes two separate checks for each row and input type. Runs at other thread counts are compared
// with the run at one thread, which finds output that depends on how the image is cut into bands;
// the one-thread sums are then compared with the recorded table, which finds changed output.
// Neither stops the loop, so one run of the test reports every row that differs.
TEST_F(every_transformation, default_output_is_the_recorded_one_at_every_thread_count)
{
    // Must be read before the first set_processor_count below, while it still gives the machine's
    // own count.
    const int32_t all = get_processor_count();
    // Collects the replacement lines for the whole table and is checked once after the loop, so
    // they can be copied from one message.
    std::string missing;
    // Counts the rows actually run, so that a table with nothing to run ends as skipped and not as
    // passed.
    int rows = 0;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        // The Calendar's default months are today's: its probe line in golden_lines_test fixes them.
        if (!row.run || std::u16string(row.command) == u"calendar")
            continue;
        rows++;
        const std::string name = utf16_to_utf8(row.command);
        // Index 0 is the 24-bit input and 1 the 48-bit one, the same order as in types and as the
        // two columns of the recorded table.
        uint64_t sums[2] = {};
        const uint32_t types[2] = {pixel_type_rgb24, pixel_type_rgb48};
        for (int t = 0; t < 2; t++)
        {
            // One thread comes first, because its sum is the reference for the other counts and
            // the one that gets recorded.
            set_processor_count(1);
            sums[t] = run_defaults(row, types[t]);
            for (int32_t threads : {2, 3, all})
            {
                // On a machine of 2 or 3 processors "all" is one of the others: once is enough.
                if ((threads == all && all <= 3) || (sanitizer_tree && threads != 3))
                    continue;
                set_processor_count(threads);
                // A mismatch is reported but sums[t] keeps the one-thread value, so a line printed
                // for recording never carries a result from a threaded run.
                EXPECT_EQ(run_defaults(row, types[t]), sums[t])
                    << name << " on " << (t ? "RGB 48" : "RGB 24") << " at " << threads << " threads";
            }
        }
        const recorded_output *r = find_recorded(row.command);
        // The fixed text and the two sums take 57 characters, which leaves room for a command of
        // 102. snprintf would cut a longer one short and lose the end of the line, but not write
        // past the buffer.
        char line[160];
        // Prints the line in the exact form of the recorded table, ready to paste. The casts are
        // needed because uint64_t is unsigned long on some platforms, while the format expects
        // unsigned long long.
        std::snprintf(line, sizeof line, "    {u\"%s\", 0x%016llxull, 0x%016llxull},\n", name.c_str(),
                      (unsigned long long)sums[0], (unsigned long long)sums[1]);
        // One differing sum is enough to print the whole line with both new values, so pasting it
        // replaces the old entry completely. A run that fails gives 0 and is reported only if the
        // table holds something else for it.
        if (!r || r->rgb24 != sums[0] || r->rgb48 != sums[1])
            missing += line;
    }
    EXPECT_TRUE(missing.empty()) << "outputs differ from the recorded ones; if the change is meant, record:\n"
                                 << missing;
    // Comes after the expectation, which holds trivially when no row was run; without it an empty
    // table would look like a success.
    if (rows == 0)
        GTEST_SKIP() << "no row of the table has a run entry yet";
}

// The same two checks as for the defaults, but driven by path_outputs: each entry has its own
// input type and level, so there is one sum per line instead of two. Unlike there, a run that
// fails is an error in itself.
TEST_F(every_transformation, outputs_at_settings_off_the_defaults_are_the_recorded_ones_at_every_thread_count)
{
    // Read before the count is changed, as in the test above.
    const int32_t all = get_processor_count();
    std::string missing;
    for (const path_output &p : path_outputs)
    {
        const std::string line = utf16_to_utf8(p.line);
        set_processor_count(1);
        // The reference at one thread, used for the comparison between thread counts and for the
        // recorded sum.
        const uint64_t sum = run_path(p);
        for (int32_t threads : {2, 3, all})
        {
            if ((threads == all && all <= 3) || (sanitizer_tree && threads != 3))
                continue;
            set_processor_count(threads);
            EXPECT_EQ(run_path(p), sum) << line << " at " << threads << " threads";
        }
        // These lines are meant to draw something, so a sum of 0 is an error even if 0 were the
        // recorded value. Without this check, a line that fails at every thread count would agree
        // with itself in the loop above.
        EXPECT_NE(sum, 0u) << line << " fails";
        if (sum != p.sum)
        {
            // Besides the line itself, the text takes at most 57 characters with a 10-digit type
            // and a 3-character level, so lines of up to 142 characters print whole. The longest
            // entry, the oval_gradient one, has 139; a longer line needs a larger buffer, or the
            // end of its checksum is cut off.
            char text[200];
            std::snprintf(text, sizeof text, "    %s (type %u, level %d): 0x%016llxull\n", line.c_str(), p.type,
                          p.level, (unsigned long long)sum);
            // Only the checksum at the end is to be copied into the entry; the type and level are
            // there to tell apart entries with the same line, such as the first two halftone ones.
            missing += text;
        }
    }
    EXPECT_TRUE(missing.empty()) << "outputs differ from the recorded ones; if the change is meant, record:\n"
                                 << missing;
}
