// Swap Channels through its run entry: the five moves, the identity, mappings that are not
// permutations, and gray inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// SetUp makes only the two images; each test allocates the input pixels it needs.
class swap_channels_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Swap Channels");
    }

    // R, G, B of the one output pixel after the mapping, on the input (R, G, B) = (1, 2, 3).
    std::vector<int> swapped(uint32_t type, const std::u16string &mapping)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 1, 1, 72.0));
        if (type == pixel_type_rgb24)
        {
            uint8_t *p = px8(source->output, 0, 0);
            // Samples lie in the order blue, green, red, so 3, 2, 1 stores the colour (1, 2, 3).
            // The return below turns them round again.
            p[0] = 3, p[1] = 2, p[2] = 1;
        }
        else
        {
            uint16_t *p = px16(source->output, 0, 0);
            p[0] = 3, p[1] = 2, p[2] = 1;
        }
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
        // cannot stand in a function that returns a vector.
        EXPECT_EQ(run_line(run_entry_of(u"swap_channels"), source, result, u"swap_channels 0 " + mapping), 0);
        if (type == pixel_type_rgb24)
        {
            const uint8_t *p = px8(result->output, 0, 0);
            return {p[2], p[1], p[0]};
        }
        const uint16_t *p = px16(result->output, 0, 0);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(swap_channels_test, every_mapping_selects_one_of_the_moves)
{
    // A key names an input channel and its number the output channel it goes to, with 0 red, 1
    // green and 2 blue. For "red 1 green 2 blue 0" the input (1, 2, 3) sends 1 to green, 2 to blue
    // and 3 to red, giving (3, 1, 2). Numbers out of range end in the same red and blue swap as
    // repeated ones.
    struct move
    {
        const char16_t *mapping;
        std::vector<int> rgb;
    } moves[] = {
        {u"red 0 green 1 blue 2", {1, 2, 3}},  {u"red 0 green 2 blue 1", {1, 3, 2}},
        {u"red 1 green 0 blue 2", {2, 1, 3}},  {u"red 1 green 2 blue 0", {3, 1, 2}},
        {u"red 2 green 0 blue 1", {2, 3, 1}},  {u"red 2 green 1 blue 0", {3, 2, 1}},
        {u"red 0 green 0 blue 0", {3, 2, 1}}, // not a permutation: red and blue swap
        {u"red 7 green -1 blue 2", {3, 2, 1}},
    };
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (const move &m : moves)
            EXPECT_EQ(swapped(type, m.mapping), m.rgb) << utf16_to_utf8(m.mapping) << " on " << type;
}

TEST_F(swap_channels_test, identity_copies_and_gray_becomes_equal_colour_channels)
{
    EXPECT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb48, 13, 5, 72.0));
    fill_pattern(&source->output, 2);
    // A line of the bare name, with neither version nor keys, must fall back to the identity.
    ASSERT_EQ(run_line(run_entry_of(u"swap_channels"), source, result, u"swap_channels"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));

    EXPECT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 13, 5, 72.0));
    fill_pattern(&source->output, 2);
    // Swapping red and blue cannot show on gray, so the check is that the output becomes rgb24
    // with the gray value in all three samples.
    ASSERT_EQ(run_line(run_entry_of(u"swap_channels"), source, result, u"swap_channels 0 red 2 green 1 blue 0"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    for (int32_t x = 0; x < 13; x++)
    {
        const uint8_t *p = px8(result->output, x, 3);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[0] == source->output.rows[3][x]);
    }
}

// Rows long enough for whole vectors and an odd remainder: every sample lands where the move
// sends it, at both depths.
TEST_F(swap_channels_test, wide_rows_move_every_sample)
{
    // The identity is left out, since the copy test covers it.
    struct move
    {
        const char16_t *mapping;
        // Indexed by output sample and holding the input sample, the reverse direction of the
        // mapping text. For "red 1 green 2 blue 0" it is {1, 2, 0}: output blue takes green, green
        // takes red and red takes blue.
        int source[3]; // the input sample (B, G, R order) each output sample takes
    } moves[] = {
        {u"red 0 green 2 blue 1", {1, 0, 2}}, {u"red 1 green 0 blue 2", {0, 2, 1}},
        {u"red 1 green 2 blue 0", {1, 2, 0}}, {u"red 2 green 0 blue 1", {2, 0, 1}},
        {u"red 2 green 1 blue 0", {2, 1, 0}},
    };
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (const move &m : moves)
        {
            SCOPED_TRACE(::testing::Message() << utf16_to_utf8(m.mapping) << " on " << type);
            // The source is reused for each case, so the pixels of the previous one are released
            // first.
            free_pixel_buffer(&source->output);
            // A row has 203 * 3 = 609 samples, which is 38 groups of 16 and one left over, so the
            // end of the row is tested too.
            ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 203, 7, 72.0));
            fill_pattern(&source->output, 11);
            // The mapping is made a string first, because a literal and a character pointer cannot
            // be joined with +.
            ASSERT_EQ(run_line(run_entry_of(u"swap_channels"), source, result, u"swap_channels 0 " + std::u16string(m.mapping)), 0);
            ASSERT_EQ(result->output.type, type);
            // Counting gives one failure for a wrong move instead of up to 4263, one for each
            // sample.
            int64_t differing = 0;
            for (int32_t y = 0; y < 7; y++)
                for (int32_t x = 0; x < 203; x++)
                    for (int c = 0; c < 3; c++)
                        differing += type == pixel_type_rgb24
                                         ? px8(result->output, x, y)[c] != px8(source->output, x, y)[m.source[c]]
                                         : px16(result->output, x, y)[c] != px16(source->output, x, y)[m.source[c]];
            EXPECT_EQ(differing, 0);
        }
}
