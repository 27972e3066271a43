// Curve files: ".cc" round trips and malformed files, the ".acv" and ".amp" layouts, the 1-D
// ".cube" form both ways, extensions in any case, and saves that are refused or fail.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/headless.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "transformations/color_channels/color_curve_files.h"

namespace
{

// Checks loading and saving of curve sets through real files in a temporary folder, with the
// reported messages captured beside them. Malformed input is written as raw bytes and loaded back
// under a name whose extension picks the format. A load or save returns 0 on success and 1 on
// failure, and a failed load is expected to leave the caller's set untouched. The helpers below
// build sample sets and file blocks, and compare sets by the points in use. The captured messages
// are shared by a whole test, so a test that checks them clears them between steps where earlier
// ones would interfere.
struct curve_files_test : testing::Test
{
    temp_folder folder;
    message_capture capture;

    void SetUp() override { capture.texts.clear(); }

    // Gives the curves 3, 4 and 5 points, so a mix-up between channels shows up as a wrong count.
    // The x values run evenly from 0 to 255 (0, 85, 170, 255 for four points), while y wraps at
    // 256 and so need not rise: the fourth point of curve 2 is (291 + 31) % 256 = 66.
    color_curve_set sample_set(int style)
    {
        color_curve_set set{};
        set.colorspace = style % 3;
        curve_record *curves[3] = {&set.curve1, &set.curve2, &set.curve3};
        for (int k = 0; k < 3; k++)
        {
            curves[k]->count = 3 + k;
            curves[k]->style = style;
            for (int i = 0; i < curves[k]->count; i++)
                curves[k]->x[i] = i * 255 / (curves[k]->count - 1), curves[k]->y[i] = (i * 97 + k * 31) % 256;
        }
        return set;
    }

    // Takes a std::string rather than a C string because the binary formats contain zero bytes.
    uint8_t load(const std::string &name, const std::string &bytes, color_curve_set *set)
    {
        write_bytes(folder.file(name), bytes);
        return load_color_curves_file(folder.wide_file(name).c_str(), set);
    }
};

// Compares points only up to the count, so leftovers in the unused slots of the arrays do not
// matter.
bool same_curve(const curve_record &a, const curve_record &b)
{
    if (a.count != b.count || a.style != b.style)
        return false;
    for (int i = 0; i < a.count; i++)
        if (a.x[i] != b.x[i] || a.y[i] != b.y[i])
            return false;
    return true;
}

bool same_set(const color_curve_set &a, const color_curve_set &b)
{
    return a.colorspace == b.colorspace && same_curve(a.curve1, b.curve1) && same_curve(a.curve2, b.curve2) &&
           same_curve(a.curve3, b.curve3);
}

// High byte first. A negative value comes out in two's complement: -3 gives FF FD, which one of
// the bad ".acv" cases relies on.
std::string be16(int v)
{
    return std::string{char((v >> 8) & 255), char(v & 255)};
}

// An ".acv" block of n points on the identity.
std::string acv_block(int n)
{
    // The two numbers of a point are equal, so their order in the block plays no part. The n > 1
    // test keeps a one-point block from dividing by zero.
    std::string block = be16(n);
    for (int j = 0; j < n; j++)
        block += be16(n > 1 ? j * 255 / (n - 1) : 0) + be16(n > 1 ? j * 255 / (n - 1) : 0);
    return block;
}

const std::string cc_head = "ColorCurves 1.0\r\ncolorspace 2\r\n";
// The three curves differ in style and end values, so a test can tell which one it is looking at.
const std::string cc_curves = "npts1 2\r\nstyle1 linear\r\npoint1 0 0 0\r\npoint1 1 255 255\r\n"
                              "npts2 2\r\nstyle2 spline\r\npoint2 0 0 10\r\npoint2 1 255 245\r\n"
                              "npts3 2\r\nstyle3 gamma\r\npoint3 0 0 0\r\npoint3 1 255 200\r\n";

} // namespace

TEST_F(curve_files_test, cc_files_round_trip_identically_in_every_style)
{
    for (int style = 0; style < 4; style++)
    {
        const color_curve_set saved = sample_set(style);
        // The same path is used for each style, so from the second pass on the save also has to
        // replace an existing file.
        const std::u16string path = folder.wide_file("set.cc");
        ASSERT_EQ(save_color_curves_file(path.c_str(), &saved), 0);
        color_curve_set loaded{};
        ASSERT_EQ(load_color_curves_file(path.c_str(), &loaded), 0) << style;
        EXPECT_TRUE(same_set(saved, loaded)) << style;
    }
    // The file now holds the last save, style 3, hence "gamma" and colour space 3 % 3 = 0.
    const std::string text = read_bytes(folder.file("set.cc"));
    // The byte order mark is a literal of its own because a hex escape takes in all the hex digits
    // after it, and the C of "ColorCurves" is one.
    const std::string head = "\xEF\xBB\xBF" "ColorCurves 1.0\r\ncolorspace 0\r\nnpts1 3\r\nstyle1 gamma\r\npoint1 0 0 0\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(capture.texts.empty());
}

TEST_F(curve_files_test, malformed_cc_files_fail_and_leave_the_set_as_it_was)
{
    // Most bad lines come after a complete valid set, so by then the loader has already read good
    // curves; a failure must still hand none of them over.
    struct
    {
        const char *name;
        std::string text;
        bool read;
    } cases[] = {
        {"comments skipped", cc_head + "comment text\r\n" + cc_curves + "end\r\n", true},
        {"another version", "ColorCurves 2.0\r\ncolorspace 2\r\n" + cc_curves + "end\r\n", true},
        {"count above 256", cc_head + cc_curves + "npts2 300\r\nend\r\n", false},
        {"count below 2", cc_head + cc_curves + "npts1 1\r\nend\r\n", false},
        {"no end", cc_head + cc_curves, false},
        {"unknown style", cc_head + cc_curves + "style3 cubic\r\nend\r\n", false},
        {"point index past the curve", cc_head + cc_curves + "point1 256 3 3\r\nend\r\n", false},
        {"negative point index", cc_head + cc_curves + "point2 -1 3 3\r\nend\r\n", false},
        {"point short of values", cc_head + cc_curves + "point2 1 3\r\nend\r\n", false},
        {"wrong first line", "Curves 1.0\r\n" + cc_curves + "end\r\n", false},
        {"colour space out of range", cc_head + cc_curves + "colorspace 7\r\nend\r\n", false},
    };
    for (const auto &c : cases)
    {
        // Starts from values unlike those in the file (colour space 1, first y of curve 2 at 31,
        // style 1), so the checks after a successful read cannot pass on old contents.
        color_curve_set set = sample_set(1);
        const color_curve_set before = set;
        // Drops the warning from the version case, which would otherwise fail the emptiness check
        // after the loop.
        capture.texts.clear();
        EXPECT_EQ(load(std::string("c.cc"), c.text, &set), c.read ? 0 : 1) << c.name;
        if (c.read)
        {
            EXPECT_EQ(set.colorspace, 2) << c.name;
            EXPECT_EQ(set.curve2.y[0], 10) << c.name;
            EXPECT_EQ(set.curve3.style, 3) << c.name;
        }
        else
            EXPECT_TRUE(same_set(set, before)) << c.name;
    }
    // Only the version is warned of.
    EXPECT_TRUE(capture.texts.empty());
    color_curve_set set{};
    // This text also has no colorspace line, and still loads.
    EXPECT_EQ(load("v.cc", "ColorCurves 2.0\r\n" + cc_curves + "end\r\n", &set), 0);
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0].rfind(u"Warning: ", 0), 0u);
}

TEST_F(curve_files_test, extensions_are_recognised_in_any_case_and_others_refused)
{
    color_curve_set set{};
    EXPECT_EQ(load("CURVES.CC", cc_head + cc_curves + "end\r\n", &set), 0);
    EXPECT_EQ(load("curves.Cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", &set), 0);
    EXPECT_EQ(load("curves.txt", cc_head + cc_curves + "end\r\n", &set), 1);
    // Comparing the whole list also shows that the two successful loads reported nothing. The
    // missing file is tried afterwards so that it cannot affect this check.
    EXPECT_EQ(capture.texts, std::vector<std::u16string>{u"Error: Unrecognized file extension: " +
                                                         folder.wide_file("curves.txt")});
    EXPECT_EQ(load_color_curves_file(folder.wide_file("missing.cc").c_str(), &set), 1);
}

TEST_F(curve_files_test, acv_blocks_give_the_channel_curves)
{
    color_curve_set set{};
    // With five blocks the first is skipped, the next three become curves 1 to 3, and the last is
    // ignored. Each neighbouring block has a different point count, so being off by one would show
    // in the counts below.
    ASSERT_EQ(load("five.acv", be16(4) + be16(5) + acv_block(2) + acv_block(3) + acv_block(4) + acv_block(5) +
                                   acv_block(2),
                   &set),
              0);
    EXPECT_EQ(set.colorspace, 2);
    EXPECT_EQ(set.curve1.count, 3);
    EXPECT_EQ(set.curve2.count, 4);
    EXPECT_EQ(set.curve3.count, 5);
    EXPECT_EQ(set.curve2.style, 2);
    // The second of four points: 1 * 255 / 3 = 85.
    EXPECT_EQ(set.curve2.x[1], 85);

    // A single block serves all three channels.
    ASSERT_EQ(load("one.acv", be16(1) + be16(1) + acv_block(4), &set), 0);
    EXPECT_TRUE(same_curve(set.curve1, set.curve2) && same_curve(set.curve2, set.curve3));
    EXPECT_EQ(set.curve1.count, 4);

    const color_curve_set before = set;
    // The first case differs from the good single-block file only in its leading number, 2 instead
    // of 1. The others have a block count or point count that is unusable or not backed by enough
    // data, down to a file that ends after its first number.
    for (const std::string &bad : {be16(2) + be16(1) + acv_block(4), be16(4) + be16(3) + acv_block(4),
                                   be16(4) + be16(5) + acv_block(2) + acv_block(3) + be16(200),
                                   be16(1) + be16(1) + acv_block(1), be16(1) + be16(1) + be16(-3), be16(4)})
    {
        EXPECT_EQ(load("bad.acv", bad, &set), 1);
        EXPECT_TRUE(same_set(set, before));
    }
    EXPECT_TRUE(capture.texts.empty());
}

TEST_F(curve_files_test, amp_tables_give_256_point_curves)
{
    // Three tables of 256 bytes, 768 in all. Bytes after them are ignored, as "tail" shows, but
    // 700 bytes are too few.
    std::string bytes;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 256; i++)
            bytes += char(i);
    color_curve_set set{};
    ASSERT_EQ(load("id.amp", bytes + "tail", &set), 0);
    EXPECT_EQ(set.colorspace, 2);
    for (const curve_record *c : {&set.curve1, &set.curve2, &set.curve3})
    {
        ASSERT_EQ(c->count, 256);
        EXPECT_EQ(c->style, 2);
        // A value above 127 shows that the bytes are read as unsigned.
        EXPECT_EQ(c->y[200], 200);
    }
    EXPECT_EQ(load("short.amp", bytes.substr(0, 700), &set), 1);
}

TEST_F(curve_files_test, cube_files_give_linear_rgb_curves)
{
    color_curve_set set{};
    std::string seventeen = "TITLE \"x\"\nLUT_1D_SIZE 17\n";
    for (int j = 0; j < 17; j++)
        seventeen += std::to_string(j / 16.0) + " " + std::to_string(j / 16.0) + " " + std::to_string(j / 16.0) + "\n";
    ASSERT_EQ(load("s.cube", seventeen, &set), 0);
    EXPECT_EQ(set.colorspace, 2);
    ASSERT_EQ(set.curve1.count, 17);
    EXPECT_EQ(set.curve1.style, 1);
    // Entry 1 of 17 lies at 255 / 16 = 15.94, so positions and values must be rounded, not
    // truncated, to give 16.
    EXPECT_EQ(set.curve1.x[1], 16);
    EXPECT_EQ(set.curve3.y[1], 16);

    // Values are scaled by the domain: 1 of 2 is 127.5, rounded to 128, while 3 of 2 would be 382
    // and -1 falls below zero, so both are clamped.
    ASSERT_EQ(load("d.cube", "DOMAIN_MAX 2 2 2\nLUT_1D_SIZE 2\n1 1 1\n3 -1 2\n", &set), 0);
    EXPECT_EQ(set.curve1.y[0], 128);
    EXPECT_EQ(set.curve1.y[1], 255) << "clamped";
    EXPECT_EQ(set.curve2.y[1], 0) << "clamped";

    // The range keyword fails differently by position: before the size line the size counts as
    // missing, while after it a table row is expected and the keyword is taken for a red value.
    struct
    {
        std::string text;
        const char16_t *message;
    } errors[] = {
        {"LUT_3D_SIZE 33\n", u"Error: Cannot load 3-D cube file"},
        {"LUT_1D_SIZE 1\n", u"Error: LUT size out of range (2 .. 65535): 1"},
        {"LUT_1D_INPUT_RANGE 0 1\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", u"Error: Missing LUT_1D_SIZE"},
        {"LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\n0 0 0\n1 1 1\n", u"Error: Illegal R channel value: LUT_1D_INPUT_RANGE"},
        {"LUT_1D_SIZE 3\n0 0 0\n1 1 1\n", u"Error: Unexpected end of file"},
    };
    for (const auto &e : errors)
    {
        capture.texts.clear();
        EXPECT_EQ(load("e.cube", e.text, &set), 1);
        EXPECT_EQ(capture.texts, std::vector<std::u16string>{e.message});
    }
}

TEST_F(curve_files_test, identity_curves_save_as_a_1d_cube_table)
{
    color_curve_set set{};
    set.colorspace = 2;
    for (curve_record *c : {&set.curve1, &set.curve2, &set.curve3})
        set_identity_curve(c);
    ASSERT_EQ(save_color_curves_file(folder.wide_file("id.cube").c_str(), &set), 0);
    const std::string text = read_bytes(folder.file("id.cube"));
    // The first step, 1 / 255, is written as 0.00392. Lines end in a bare line feed here, unlike
    // the ".cc" files.
    const std::string head =
        "\xEF\xBB\xBF"
        "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_1D_SIZE 256\n0 0 0\n0.00392 0.00392 0.00392\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 7), "\n1 1 1\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("TITLE"), std::string::npos);
    color_curve_set back{};
    ASSERT_EQ(load_color_curves_file(folder.wide_file("id.cube").c_str(), &back), 0);
    EXPECT_EQ(back.curve2.count, 256);
    // The written decimals are shortened (0.00392 * 255 = 0.9996), so levels return exactly only
    // if the loader rounds. The load also has to accept the byte order mark that the save wrote.
    EXPECT_EQ(back.curve2.y[77], 77);
}

TEST_F(curve_files_test, saves_with_another_extension_or_nowhere_to_go_are_refused_and_reported)
{
    const color_curve_set set = sample_set(2);
    EXPECT_EQ(save_color_curves_file(folder.wide_file("curves.txt").c_str(), &set), 1);
    // The extension has to be checked before the file is opened for writing, or an empty file
    // would be left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("curves.txt"))) << "nothing is created";
    EXPECT_EQ(capture.texts, std::vector<std::u16string>{u"Error: Unrecognized file extension: " +
                                                         folder.wide_file("curves.txt")});

    capture.texts.clear();
    // The extension is valid here, so the save gets as far as writing and reports that error, with
    // the path as it was passed in.
    const std::u16string nowhere = folder.wide() + u"/no folder/set.cc";
    EXPECT_EQ(save_color_curves_file(nowhere.c_str(), &set), 1);
    EXPECT_EQ(capture.texts, std::vector<std::u16string>{u"Error: Cannot write the file " + nowhere});

    // A folder in the way of the file: the write fails, and what stood there stays.
    std::filesystem::create_directories(folder.file("taken.cc"));
    EXPECT_EQ(save_color_curves_file(folder.wide_file("taken.cc").c_str(), &set), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("taken.cc")));
}
