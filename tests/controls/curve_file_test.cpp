/*
 * Checks how curves are written to and read from text files: a round trip with the exact leading
 * bytes, then damaged files that must fail and leave the caller's curve as it was. The load and
 * save functions return true on failure, so success is asserted as false.
 */
#include "controls/curve_record.h"

#include <gtest/gtest.h>

#include "control_test_support.h"
#include "foundation/numbers.h"

namespace
{

curve_record make_curve(int style, std::initializer_list<std::pair<int, int>> points)
{
    curve_record c{};
    c.style = style;
    c.count = 0;
    for (auto [x, y] : points)
    {
        c.x[c.count] = x;
        c.y[c.count] = y;
        c.count++;
    }
    return c;
}

} // namespace

TEST(curve_record, curve_files_round_trip)
{
    curve_record c = make_curve(3, {{0, 10}, {100, 90}, {255, 240}});
    const std::u16string path = test_file_path("round.curve");
    ASSERT_FALSE(save_curve_file(path.c_str(), &c));
    curve_record back{};
    // The identity has two points and style 2, so the three points and style 3 checked below can
    // come from the file alone.
    set_identity_curve(&back);
    ASSERT_FALSE(load_curve_file(path.c_str(), &back));
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.style, 3);
    EXPECT_EQ(back.x[1], 100);
    EXPECT_EQ(back.y[2], 240);
    // The file is UTF-8 with a byte-order mark and CR LF.
    os_file file = open_test_file(path);
    char bytes[64] = {};
    size_t n = 22;
    read_file(file, &n, bytes);
    close_file(file);
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the last escape.
    EXPECT_EQ(std::string(bytes, 22), std::string("\xEF\xBB\xBF"
                                                  "Curve 1.0\r\nnpts 3\r\n"));
    EXPECT_TRUE(save_curve_file(u"/nonexistent-folder/x.curve", &c));
}

TEST(curve_record, bad_curve_files_leave_the_curve_in_force)
{
    const char *files[] = {
        "Curve 1.0\r\nnpts 300\r\nend\r\n",
        "Curve 1.0\r\nnpts 2\r\nstyle cubic\r\nend\r\n",
        "Curve 1.0\r\nnpts 2\r\npoint 0 0 0\r\npoint 1 255 255\r\n",    // no end
        "Curve 1.0\r\nnpts 2\r\npoint 300 0 0\r\nend\r\n",              // index beyond the points
        "Curve 1.0\r\nnpts 2\r\npoint 1 255\r\nend\r\n",                // too few tokens
        "Curve 1.0\r\nnpts 2\r\npoint 0 9 0\r\npoint 1 9 9\r\nend\r\n", // duplicate x
        "Curves 1.0\r\nend\r\n",
        "Curve\r\nend\r\n",
        "",
    };
    int index = 0;
    for (const char *bytes : files)
    {
        const std::u16string path = write_test_file(("bad" + std::to_string(index++) + ".curve").c_str(), bytes);
        curve_record c = make_curve(1, {{0, 1}, {200, 2}});
        // The pair leaves the C number format off, so the check after the load shows that a
        // failure does not leave it switched on.
        begin_c_number_format();
        end_c_number_format();
        EXPECT_TRUE(load_curve_file(path.c_str(), &c)) << bytes;
        EXPECT_FALSE(is_c_number_format()); // the number format is as it was
        EXPECT_EQ(c.count, 2);
        EXPECT_EQ(c.style, 1);
        EXPECT_EQ(c.x[1], 200);
        EXPECT_EQ(c.y[0], 1);
    }
    // Unknown lines are skipped and lines after "end" ignored.
    const std::u16string path = write_test_file(
        "ok.curve", "Curve 1.0\r\n\r\nnpts 2\r\ncomment x\r\npoint 0 0 5\r\npoint 1 255 250\r\nend\r\nnpts 300\r\n");
    // An npts of 300 fails in the first bad file, so success here shows that reading stops at
    // "end".
    curve_record c{};
    set_identity_curve(&c);
    EXPECT_FALSE(load_curve_file(path.c_str(), &c));
    EXPECT_EQ(c.y[0], 5);
    EXPECT_EQ(c.y[1], 250);
}
