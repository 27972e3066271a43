/*
 * Checks the text form of a colour line on disk in both directions. One test writes a record,
 * compares the exact bytes as text and reads the file back into a fresh record; the other feeds
 * short hand-written files to the reader. The writer and the reader both return true on failure,
 * so success is asserted as false.
 */
#include "controls/colorline.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "control_test_support.h"
#include "foundation/text_file.h"

namespace
{

// Starts from the default line, so the stop count and the positions come from there and a test
// sets them only where it needs others.
colorline_record two_stops(int r0, int g0, int b0, int r1, int g1, int b1, int transition, int path)
{
    colorline_record line{};
    init_default_colorline(&line);
    const int c[2][3] = {{r0, g0, b0}, {r1, g1, b1}};
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 3; i++)
            line.color[s][i] = c[s][i];
    line.transition[0] = transition;
    line.path[0] = path;
    return line;
}

} // namespace

TEST(colorline, files_round_trip)
{
    colorline_record line = two_stops(255, 128, 0, 0, 64, 255, 4, 8);
    line.position[1] = 0.75;
    const std::u16string path = test_file_path("round.color line");
    ASSERT_FALSE(write_colorline_file(path.c_str(), &line));
    char16_t *text = nullptr;
    size_t length = 0;
    ASSERT_FALSE(read_text_file(open_test_file(path), &text, &length));
    // Channels are stored as fractions of 255 with four decimals: 128 / 255 gives 0.5020 and 64 /
    // 255 gives 0.2510. That is precise enough to come back as the same byte, since 0.5020 x 255
    // is 128.01.
    EXPECT_EQ(std::u16string(text), u"Colorline 1.0\r\nncolors 2\r\ncolor 0 0.0000 1.0000 0.5020 0.0000\r\n"
                                    u"transition 0 sine hslcw\r\ncolor 1 0.7500 0.0000 0.2510 1.0000\r\nend\r\n");
    // The reader hands over a malloc'ed buffer that the caller must free.
    std::free(text);
    colorline_record back{};
    init_default_colorline(&back);
    ASSERT_FALSE(read_colorline_file(open_test_file(path), &back));
    EXPECT_EQ(back.color[0][1], 128);
    EXPECT_EQ(back.color[1][1], 64);
    EXPECT_EQ(back.position[1], 0.75);
    EXPECT_EQ(back.transition[0], 4);
    EXPECT_EQ(back.path[0], 8);
}

TEST(colorline, file_limits)
{
    // The last row shows that reading stops at "end": the bad count after it does no harm.
    struct file_case
    {
        const char *bytes;
        bool fails;
    } cases[] = {
        {"Colorline 1.0\r\nncolors 300\r\nend\r\n", true},
        {"Colorline 1.0\r\nncolors 2\r\ncolor 0 0 0 0 0\r\n", true},
        {"Colorline 1.0\r\ncolor 0 0 0 0\r\nend\r\n", true},           // too few tokens
        {"Colorline 1.0\r\ncolor 256 0 0 0 0\r\nend\r\n", true},       // stop index
        {"Colorline 1.0\r\ntransition 255 line rgb\r\nend\r\n", true}, // segment index
        {"Colorline 1.0\r\ntransition 0 fade rgb\r\nend\r\n", true},
        {"Colorline 1.0\r\ntransition 0 line lab\r\nend\r\n", true},
        {"Colorline 1.0\r\nncolors 3\r\nend\r\n", true}, // segment 1 never given
        {"Colorline\r\nend\r\n", true},
        {"Colorline 1.0\r\ncolor 1 1 1.5 0 0\r\nend\r\nncolors 300\r\n", false},
    };
    int index = 0;
    for (const file_case &c : cases)
    {
        const std::u16string path = write_test_file(("bad" + std::to_string(index++) + ".color line").c_str(), c.bytes);
        colorline_record line{};
        init_default_colorline(&line);
        EXPECT_EQ(read_colorline_file(open_test_file(path), &line), c.fails) << c.bytes;
        // The count stays 2 even where the file asked for 3 or 300, so a refused file changes
        // nothing in the record.
        EXPECT_EQ(line.count, 2);
        if (c.fails)
            EXPECT_EQ(line.color[1][0], 255);
        else
            EXPECT_EQ(line.color[1][0], 127); // the low 8 bits of 383
    }
}
