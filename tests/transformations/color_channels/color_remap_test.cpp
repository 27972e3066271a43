// Color Remap through its run entry: exact hits, the weights of tightness and radii, 16-bit
// offsets, and lines whose counts and radii are held to what the window offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// The tests give colours in R, G, B order: colors() turns them into the B, G, R bytes of the
// source and out() turns result pixels back. The command line writes a colour as a hex number with
// red in the low byte, so 333664 is (100, 54, 51). Each color key is a starting colour, and the
// remappedcolor key of the same number is where it goes.
class color_remap_test : public run_entry_test
{
protected:
    color_remap_test() : run_entry_test(u"color_remap", u"Color Remap", 21, 7) {}

    // One RGB 8 pixel per colour of the list.
    void colors(const std::vector<std::vector<int>> &rgb)
    {
        input(pixel_type_rgb24, int32_t(rgb.size()), 1);
        for (size_t i = 0; i < rgb.size(); i++)
        {
            uint8_t *p = px8(source->output, int32_t(i), 0);
            p[0] = uint8_t(rgb[i][2]), p[1] = uint8_t(rgb[i][1]), p[2] = uint8_t(rgb[i][0]);
        }
    }

    std::vector<int> out(int x)
    {
        // Reads row 0 as 8-bit pixels, which matches the one-row images that colors() makes.
        const uint8_t *p = px8(result->output, x, 0);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(color_remap_test, no_pairs_copy_the_input)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // Tightness 0 is the setting at which a pair acts at any distance, so a pair wrongly taken
        // from the defaults would show in every pixel.
        ASSERT_EQ(run(u" ncolors 0 tightness 0"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
}

// (100, 54, 51) and (100, 54, 50) share x = T(3) = T(4) = 3, y = 48 and v = 100.
TEST_F(color_remap_test, a_colour_at_a_starting_colours_coordinates_becomes_the_first_such_ending_colour)
{
    colors({{100, 54, 51}, {100, 54, 50}, {100, 55, 50}});
    // Pair 1 lies elsewhere; pairs 2 and 3 start at the first colour, and pair 2 wins.
    ASSERT_EQ(run(u" ncolors 3 tightness 1 color1 ffffff remappedcolor1 0 color2 333664 remappedcolor2 1e140a "
                  u"color3 333664 remappedcolor3 ffffff"),
              0);
    EXPECT_EQ(out(0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(out(1), (std::vector<int>{10, 20, 30})) << "shares the coordinates";
    // The third pixel differs from the second by one level of green only, which shows how narrow
    // the exact hit is.
    EXPECT_NE(out(2), (std::vector<int>{10, 20, 30})) << "G - B = 5 lies elsewhere";
}

TEST_F(color_remap_test, tightness_zero_with_one_pair_moves_every_pixel_by_the_full_offset)
{
    // Start (100, 100, 100), end (110, 95, 103): offset (+10, -5, +3).
    const std::u16string line = u" ncolors 1 tightness 0 color1 646464 remappedcolor1 675f6e";
    // The colours lie far enough from 0 and 255 that the offset is not clamped: (200, 20, 90)
    // becomes (210, 15, 93).
    colors({{50, 60, 70}, {200, 20, 90}, {100, 100, 100}});
    ASSERT_EQ(run(line), 0);
    EXPECT_EQ(out(0), (std::vector<int>{60, 55, 73}));
    EXPECT_EQ(out(1), (std::vector<int>{210, 15, 93}));
    EXPECT_EQ(out(2), (std::vector<int>{110, 95, 103}));
    // 16 bits move by 257 times the offset.
    input(pixel_type_rgb48, 1, 1);
    uint16_t *p = px16(source->output, 0, 0);
    // These levels are not multiples of 257, so a result worked out at 8 bits and scaled up could
    // not match.
    p[0] = 20000, p[1] = 30000, p[2] = 40000; // B, G, R
    ASSERT_EQ(run(line), 0);
    const uint16_t *q = px16(result->output, 0, 0);
    EXPECT_EQ(std::vector<int>({q[2], q[1], q[0]}), (std::vector<int>{40000 + 2570, 30000 - 1285, 20000 + 771}));
}

TEST_F(color_remap_test, larger_radii_pull_distant_colours_further)
{
    colors({{20, 200, 30}});
    // The pair goes from (200, 30, 30) to (255, 0, 0), a red offset of +55, and the pixel (20,
    // 200, 30) lies far from its start. The amount of red added therefore shows how much weight
    // the pair has at that distance.
    ASSERT_EQ(run(u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 0.1 "
                  u"brightness_radius1 0.1"),
              0);
    const int near_move = out(0)[0] - 20;
    ASSERT_EQ(run(u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 1 brightness_radius1 1"),
              0);
    const int far_move = out(0)[0] - 20;
    EXPECT_GT(far_move, near_move);
    // The comparison above would also hold for two negative moves, so the direction is checked as
    // well.
    EXPECT_GT(far_move, 0);
}

// Lines that only a hand edit can give: the count is held to 8 and radii to 0.001..1.
TEST_F(color_remap_test, counts_and_radii_outside_the_window_are_held_to_its_ranges)
{
    struct held_case
    {
        const char16_t *edited, *held;
    } cases[] = {
        {u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 0 brightness_radius1 -3",
         u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 0.001 brightness_radius1 0.001"},
        {u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 7 brightness_radius1 1",
         u" ncolors 1 tightness 1 color1 1e1ec8 remappedcolor1 0000ff chroma_radius1 1 brightness_radius1 1"},
        {u" ncolors 1 tightness -2 color1 1e1ec8 remappedcolor1 0000ff", u" ncolors 1 tightness 0 color1 1e1ec8 "
                                                                         u"remappedcolor1 0000ff"},
        {u" ncolors 12 tightness 1 color9 ffffff remappedcolor9 0", u" ncolors 8 tightness 1"},
    };
    for (const held_case &c : cases)
    {
        input(pixel_type_rgb24);
        ASSERT_EQ(run(c.edited), 0);
        pixel_buffer edited{};
        // A copy is kept because the run with the held values overwrites result->output. The copy
        // owns its pixels and is freed at the end of each case.
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &edited));
        ASSERT_EQ(run(c.held), 0);
        EXPECT_TRUE(same_rows(edited, result->output)) << &c - cases;
        free_pixel_buffer(&edited);
    }
}
