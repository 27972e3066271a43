// Rotate-Mirror through its command line: the eight orientations against ImageMagick's
// operations on every integer type, what the output keeps, the buttons' table, the automatic
// modes and the batch reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "image/bit_rows.h"
#include "image/orientation.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/geometry/geometry.h"

namespace
{

// A picture as rows of samples, top row first, channels in R, G, B order, scaled to 0..65535.
struct plain_picture
{
    int width = 0, height = 0, channels = 0;
    std::vector<long> samples;
    // Compares the dimensions as well as the samples, so a 2 x 3 picture never equals a 3 x 2 one
    // holding the same values.
    bool operator==(const plain_picture &) const = default;
};

// Turns a buffer into the layout that PNM files use, so that results can be compared with files
// whatever the type. It handles the integer types only: the default branch reads 16-bit samples.
plain_picture picture_of(const pixel_buffer &b)
{
    plain_picture p;
    p.width = b.width;
    p.height = b.height;
    p.channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    // Buffers hold the bottom row first and the channels as B, G, R. Both loops therefore run
    // backwards to give the top row first and R, G, B.
    for (int y = b.height - 1; y >= 0; y--)
        for (int x = 0; x < b.width; x++)
            for (int c = p.channels - 1; c >= 0; c--)
            {
                const uint8_t *row = b.rows[y];
                long v;
                switch (b.type)
                {
                case pixel_type_bilevel: v = get_bit(row, x) ? 65535 : 0; break;
                case pixel_type_gray8:
                // The factor 257 maps 0..255 exactly onto 0..65535, since 255 * 257 is 65535.
                case pixel_type_rgb24: v = row[p.channels * x + c] * 257L; break;
                default: v = reinterpret_cast<const uint16_t *>(row)[p.channels * x + c]; break;
                }
                p.samples.push_back(v);
            }
    return p;
}

// Plain PNM: P1 (1 black), P2 or P3, with the buffer's own depth.
void write_plain(const pixel_buffer &b, const std::string &path)
{
    const plain_picture p = picture_of(b);
    std::ofstream f(path);
    if (b.type == pixel_type_bilevel)
        f << "P1\n" << p.width << " " << p.height << "\n";
    else
        f << (p.channels == 3 ? "P3\n" : "P2\n") << p.width << " " << p.height << "\n"
          << (b.type <= pixel_type_rgb24 ? 255 : 65535) << "\n";
    // Dividing by 257 undoes the scaling of picture_of without loss. For P1 the value is inverted,
    // because a set bit is white in the buffer while 1 is black in the file.
    for (long v : p.samples)
        f << (b.type == pixel_type_bilevel ? (v ? 0 : 1) : b.type <= pixel_type_rgb24 ? v / 257 : v) << "\n";
}

// Reads plain PNM back at the scale of picture_of. Values must be separated by white space, since
// a run of digits is taken as one number. A file that cannot be opened gives an empty picture,
// which matches no result.
plain_picture read_plain(const std::string &path)
{
    plain_picture p;
    std::ifstream f(path);
    std::string magic;
    long maxval = 1;
    f >> magic >> p.width >> p.height;
    if (magic != "P1")
        f >> maxval;
    p.channels = magic == "P3" ? 3 : 1;
    long v;
    // Multiplying before dividing keeps the scaling exact: an 8-bit 200 becomes 200 * 65535 / 255
    // = 51400, the same as 200 * 257.
    while (f >> v)
        p.samples.push_back(magic == "P1" ? (v ? 0 : 65535) : v * 65535 / maxval);
    return p;
}

class rotref_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;
    temp_folder settings;

    void SetUp() override
    {
        image_tree_test::SetUp();
        set_settings_folder(settings.wide().c_str());
        source = top();
        result = after(source, u"Rotate-Mirror");
    }

    // The rest must begin with a space, as it is joined directly to "rotref 0". The return value
    // is 0 on success.
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"rotref"), source, result, u"rotref 0" + rest); }

    // Removes the old tag before adding the new one, so that the source never holds two values for
    // the automatic modes to choose from.
    void record_orientation(int16_t value)
    {
        remove_metadata_tag(&source->output, 42649);
        add_metadata_tag(&source->output, 42649, tag_type_short, 1, &value);
    }
};

} // namespace

TEST_F(rotref_test, orientations_match_imagemagick_on_every_type)
{
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    // The index is the orientation code, so this order defines what each code must do: 0 leaves
    // the picture alone, 1 to 3 are clockwise quarter turns, and 4 to 7 involve a mirroring.
    const char *operations[8] = {"",      "-rotate 90", "-rotate 180", "-rotate 270",
                                 "-flop", "-transpose", "-flip",       "-transverse"};
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const std::string base = testing::TempDir() + "rotref_" + std::to_string(getpid());
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
    {
        // Wide enough that the turns work whole groups of rows besides the rest.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 37, 21, 72));
        fill_pattern(&source->output, type);
        write_plain(source->output, base + "_in.pnm");
        // One run writes all eight results.
        std::string command = "convert " + base + "_in.pnm -compress none";
        // Each parenthesis clones the input, applies one operation, writes the result and deletes
        // the clone. Without the deletion the next +clone would copy the turned picture and the
        // operations would pile up. The backslashes keep the shell from reading the parentheses
        // itself.
        for (int code = 0; code < 8; code++)
            command += std::string(" \\( +clone ") + operations[code] + " -write " + base + "_" + std::to_string(code) +
                       ".pnm +delete \\)";
        command += " null:";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (int code = 0; code < 8; code++)
        {
            ASSERT_EQ(run(u" orientation " + std::u16string(1, char16_t(u'0' + code))), 0);
            const std::string out = base + "_" + std::to_string(code) + ".pnm";
            EXPECT_EQ(picture_of(result->output), read_plain(out)) << "type " << type << " code " << code;
            EXPECT_EQ(result->output.type, type);
            std::remove(out.c_str());
        }
    }
    std::remove((base + "_in.pnm").c_str());
}

TEST_F(rotref_test, a_quarter_turn_keeps_resolution_profile_and_tags)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb48, 300, 200, 240));
    const uint8_t profile[3] = {7, 8, 9};
    ASSERT_FALSE(set_pixel_buffer_profile(&source->output, profile, 3));
    record_orientation(1);
    ASSERT_EQ(run(u" orientation 1"), 0);
    EXPECT_EQ(result->output.width, 200);
    EXPECT_EQ(result->output.height, 300);
    EXPECT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(result->output.resolution, 240);
    ASSERT_EQ(result->output.profile_size, 3);
    EXPECT_EQ(result->output.profile[2], 9);
    EXPECT_NE(find_metadata_tag(&result->output, 42649), nullptr);

    // A code only a line can hold reads as the unturned orientation: never a success without
    // an image. A float input fails.
    free_pixel_buffer(&result->output);
    EXPECT_EQ(run(u" orientation 9"), 0);
    // The output was freed before this run, so a matching type and size can only come from the run
    // with code 9.
    ASSERT_EQ(result->output.type, source->output.type);
    EXPECT_EQ(result->output.width, source->output.width);
    EXPECT_EQ(result->output.height, source->output.height);
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 3, 3, 72));
    EXPECT_EQ(run(u" orientation 1"), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

// Each button's table equals doing its operation after the orientation's: so four clockwise
// turns come back to 0 and a clockwise turn after a mirror is code 7.
TEST_F(rotref_test, buttons_compose_with_the_orientation)
{
    // Must stay in the order of the orientation codes, because the value returned by
    // turn_rotref_orientation indexes it.
    const orientation_operation codes[8] = {
        copy_pixel_buffer,   rotate_pixel_buffer_90_cw, rotate_pixel_buffer_180, rotate_pixel_buffer_90_ccw,
        mirror_pixel_buffer, transpose_pixel_buffer,    flip_pixel_buffer,       transverse_pixel_buffer};
    // The index is the button number that turn_rotref_orientation takes first: 0 clockwise, 1
    // counterclockwise, 2 mirror, 3 flip.
    const orientation_operation buttons[4] = {rotate_pixel_buffer_90_cw, rotate_pixel_buffer_90_ccw,
                                              mirror_pixel_buffer, flip_pixel_buffer};
    // The unequal sides let a wrong quarter turn show in the size as well as in the samples.
    test_buffer in(pixel_type_gray8, 5, 3);
    fill_pattern(in.get());
    for (int button = 0; button < 4; button++)
        for (int code = 0; code < 8; code++)
        {
            test_buffer oriented, pressed, expect;
            // Two operations in sequence, the orientation and then the button, must equal the
            // single operation whose code the table returns.
            ASSERT_FALSE(codes[code](in.get(), oriented.get()));
            ASSERT_FALSE(buttons[button](oriented.get(), pressed.get()));
            ASSERT_FALSE(codes[turn_rotref_orientation(button, code)](in.get(), expect.get()));
            EXPECT_TRUE(same_rows(pressed.b, expect.b)) << "button " << button << " on " << code;
        }
    int code = 0;
    for (int i = 0; i < 4; i++)
        code = turn_rotref_orientation(0, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(turn_rotref_orientation(0, turn_rotref_orientation(2, 0)), 7);
}

TEST_F(rotref_test, automatic_modes_and_batch_reset)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 6, 4, 72));
    fill_pattern(&source->output);
    // With mode 1 or 2 a recorded value replaces the orientation in the line, and the two modes
    // turn opposite ways: 6 gives code 3 in mode 1 and code 1 in mode 2. With no tag, or in mode
    // 0, the line's own orientation stands.
    struct mode_case
    {
        int recorded; // 0: no tag
        const char16_t *line;
        int expect;
    } cases[] = {
        {6, u" orientation 5 mode 1", 3},
        {6, u" orientation 5 mode 2", 1},
        {3, u" mode 1", 2},
        {8, u" mode 1", 1},
        {8, u" mode 2", 3},
        {1, u" orientation 4 mode 1", 0},
        {0, u" orientation 5 mode 1", 5},
        {6, u" orientation 5 mode 0", 5},
    };
    for (const mode_case &c : cases)
    {
        // The source is shared by all cases, so a tag left from the previous one would decide the
        // case that expects none.
        remove_metadata_tag(&source->output, 42649);
        if (c.recorded)
            record_orientation(int16_t(c.recorded));
        arg_list args;
        split_args(&args, (u"rotref 0" + std::u16string(c.line)).c_str());
        char16_t out[256];
        rewrite_rotref_line(source, args.count, args.tokens, out, 256);
        const std::u16string expect = u"rotref 0 orientation " + std::u16string(1, char16_t(u'0' + c.expect));
        // Only the start of the line is compared here; the keys after the orientation are covered
        // by the second rewrite.
        EXPECT_EQ(std::u16string(out).substr(0, expect.size()), expect) << utf16_to_utf8(c.line);
        // The line written reads back to itself.
        arg_list again;
        split_args(&again, out);
        char16_t second[256];
        rewrite_rotref_line(source, again.count, again.tokens, second, 256);
        EXPECT_EQ(std::u16string(second), std::u16string(out));
    }

    // In a batch the reset leaves the image as it is; outside it turns it.
    batch_running = 1;
    ASSERT_EQ(run(u" orientation 2 batch_reset 1"), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
    // The flag is global and outlives this test, so it has to be cleared both for the next run and
    // for the tests that follow.
    batch_running = 0;
    ASSERT_EQ(run(u" orientation 2 batch_reset 1"), 0);
    EXPECT_FALSE(same_rows(result->output, source->output));
}

TEST_F(rotref_test, a_replay_without_a_line_takes_the_default_file)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 6, 4, 72));
    fill_pattern(&source->output);
    ASSERT_EQ(run_line(run_entry_of(u"rotref"), source, result, u""), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
    std::filesystem::create_directories(settings.file("Rotate-Mirror"));
    // The folder is named after the result's title, while the file's extension is "rotate mirror",
    // with a space. The temporary stream closes at the end of the statement, so the next run finds
    // the complete line.
    std::ofstream(settings.file("Rotate-Mirror/Default.rotate mirror")) << "rotref 0 orientation 1";
    ASSERT_EQ(run_line(run_entry_of(u"rotref"), source, result, u""), 0);
    // Exchanged sides, 6 x 4 to 4 x 6, show that the quarter turn came from the file, since the
    // same empty line left the picture unchanged before.
    EXPECT_EQ(result->output.width, 4);
    EXPECT_EQ(result->output.height, 6);
}
