/*
 * Checks the curve file format in both directions: a written record reads back unchanged, a style
 * word becomes its number, and malformed text is refused. Reader and writer return true on
 * failure, which is why success is asserted as false.
 */
#include "controls/float_curve.h"

#include <gtest/gtest.h>

#include "control_test_support.h"

namespace
{

float_curve_record make(int style, std::initializer_list<std::pair<double, double>> points)
{
    float_curve_record c{};
    c.style = style;
    for (auto [x, y] : points)
    {
        // The count, zeroed with the record, doubles as the next free index.
        c.x[c.count] = x;
        c.y[c.count] = y;
        c.count++;
    }
    return c;
}

} // namespace

TEST(float_curve, files)
{
    float_curve_record c = make(3, {{0, 0.1}, {0.4, 0.6}, {1, 0.9}});
    const std::u16string path = test_file_path("round.float curve");
    ASSERT_FALSE(write_float_curve_file(path.c_str(), &c));
    // The reader starts from the curve already in these variables. In the bad case "point 1 0 0"
    // no count is given, so the existing two points apply and x becomes 0, 0.
    int32_t count = 2, style = 0;
    double x[256] = {0, 1}, y[256] = {0, 1};
    ASSERT_FALSE(read_float_curve_file(open_test_file(path), &count, x, y, &style));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(style, 3);
    EXPECT_EQ(x[1], 0.4);
    EXPECT_EQ(y[2], 0.9);

    const std::u16string cubic = write_test_file(
        "cubic.float curve", "FloatCurve 1.0\r\nnpts 2\r\nstyle cubic\r\npoint 0 0 0\r\npoint 1 1 1\r\nend\r\n");
    ASSERT_FALSE(read_float_curve_file(open_test_file(cubic), &count, x, y, &style));
    EXPECT_EQ(style, 2);
    EXPECT_EQ(count, 2);

    const char *bad[] = {
        "FloatCurve 1.0\r\nnpts 257\r\nend\r\n",
        "FloatCurve 1.0\r\nnpts 3\r\nend\r\n", // the third point was never given
        "FloatCurve 1.0\r\npoint 256 0 0\r\nend\r\n",
        "FloatCurve 1.0\r\npoint 1 0\r\nend\r\n",
        "FloatCurve 1.0\r\npoint 1 0 0\r\nend\r\n", // x no longer increases
        "FloatCurve 1.0\r\nnpts 2\r\n",
        "Float 1.0\r\nend\r\n",
    };
    int index = 0;
    for (const char *bytes : bad)
    {
        const std::u16string p = write_test_file(("bad" + std::to_string(index++) + ".float curve").c_str(), bytes);
        // Restored before each read, so the checks below show that a failed read leaves its
        // outputs untouched.
        count = 2;
        style = 1;
        x[1] = 1.0;
        EXPECT_TRUE(read_float_curve_file(open_test_file(p), &count, x, y, &style)) << bytes;
        EXPECT_EQ(count, 2);
        EXPECT_EQ(style, 1);
        EXPECT_EQ(x[1], 1.0);
    }
}
