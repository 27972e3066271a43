// Multi Color Balance: black and white already in place change nothing, pairs out of order are
// left out, the thresholds' shares, a single pair's line, and counts beyond the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "foundation/paths.h"
#include "image/strip_runner.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color/curve_saving.h"
#include "transformations/color/multi_color_balance.h"

namespace
{

// Tests the balance at two levels. The fixture tests pass a whole settings line, this one or an
// edited copy, to the run entry. The plain tests call the steps themselves: two_pairs fills a
// record, check_balance_consistency flags pairs that clash, and fit_pair_curves turns the rest
// into one curve per channel, so the check comes before the fit. White and black detection is
// tested apart from that, on buffers built in memory.
const std::u16string balance_head =
    u"multi_color_balance 0 npts 2 white 2 black 2 white_threshold 0 black_threshold 0 probesize 1 curpt 1 amount v1 "
    u"1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1";

class multi_color_balance_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Multi Color Balance", 1);
    }

    // Takes the whole line, command name included, so that a test can edit balance_head before it
    // is run.
    uint8_t run(const std::u16string &line)
    {
        return run_line(run_entry_of(u"multi_color_balance"), source, result, line);
    }
};

// Builds a record of two pairs whose targets equal their sources, except that the second pair's
// red target is 255. Both vectors need three values, R, G, B, as they are indexed without a check.
multi_color_balance_settings two_pairs(std::vector<int> a, std::vector<int> b)
{
    multi_color_balance_settings s{};
    const int black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    set_multi_color_balance_defaults(&s, black, white);
    s.white = s.black = 0;
    for (int c = 0; c < 3; c++)
        s.src[0][c] = s.dst[0][c] = a[size_t(c)], s.src[1][c] = s.dst[1][c] = b[size_t(c)];
    // With a second source red of 100 this pair would pull 100 up to 255, so an identity red curve
    // shows that the pair was left out. With a source of 255 it changes nothing.
    s.dst[1][0] = 255;
    return s;
}

} // namespace

TEST_F(multi_color_balance_test, black_and_white_in_place_give_a_copy_and_a_cast_is_removed)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 40, 20, 72.0));
        fill_pattern(&source->output, 9);
        // One pixel of pure black and one of pure white put the ends of the range in place
        // already, so the balance has nothing to move.
        if (type == pixel_type_rgb24)
            px8(source->output, 0, 0)[0] = px8(source->output, 0, 0)[1] = px8(source->output, 0, 0)[2] = 0,
                                   px8(source->output, 1, 0)[0] = px8(source->output, 1, 0)[1] =
                                       px8(source->output, 1, 0)[2] = 255;
        else
            for (int c = 0; c < 3; c++)
                px16(source->output, 0, 0)[c] = 0, px16(source->output, 1, 0)[c] = 65535;
        ASSERT_EQ(run(balance_head), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        free_pixel_buffer(&source->output);
    }

    // A warm white becomes neutral: its brightest pixels come out white.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 10, 10, 72.0));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
        {
            // v runs from 0 to 198. The last pixel, (9, 9), holds B 198 * 8 / 10 = 158, G 198 and
            // R 198, so blue needs a stronger stretch than the other two to reach 255.
            const int v = (x + 10 * y) * 2;
            px8(source->output, x, y)[0] = uint8_t(v * 8 / 10), px8(source->output, x, y)[1] = uint8_t(v),
                                   px8(source->output, x, y)[2] = uint8_t(v);
        }
    ASSERT_EQ(run(balance_head), 0);
    EXPECT_EQ(std::vector<int>(px8(result->output, 9, 9), px8(result->output, 9, 9) + 3),
              (std::vector<int>{255, 255, 255}));
}

TEST(multi_color_balance, pairs_out_of_order_are_left_out_and_single_pairs_draw_a_line)
{
    // Equal red in two sources: both are out of order, and the curves stay the identity.
    multi_color_balance_settings s = two_pairs({100, 50, 50}, {100, 200, 200});
    check_balance_consistency(&s);
    // One clash flags both of its pairs, not just the later one.
    EXPECT_EQ(s.inconsistent[0], 1);
    EXPECT_EQ(s.inconsistent[1], 1);
    curve_record curves[3];
    fit_pair_curves(&s, curves);
    uint8_t lut[256];
    compute_curve_lut8(&curves[0], lut);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(lut[i], i);

    struct row
    {
        std::vector<int> source;
        int x0, y0, x1, y1; // the red curve
    };
    const row rows[] = {
        {{100, 50, 50}, 100, 100, 255, 255}, // dark: through its point and white
        {{200, 50, 50}, 0, 0, 200, 200},     // any channel above 127: through black and its point
    };
    for (const row &r : rows)
    {
        s = two_pairs(r.source, {255, 255, 255});
        // Switching the second pair off leaves a single one, for which the fit adds an end point
        // itself: (255, 255) for red 100, (0, 0) for red 200.
        s.enable[1] = 0;
        check_balance_consistency(&s);
        fit_pair_curves(&s, curves);
        EXPECT_EQ(curves[0].count, 2);
        EXPECT_EQ(curves[0].style, 1);
        EXPECT_EQ((std::vector<int>{curves[0].x[0], curves[0].y[0], curves[0].x[1], curves[0].y[1]}),
                  (std::vector<int>{r.x0, r.y0, r.x1, r.y1}));
    }
}

TEST(multi_color_balance, thresholds_average_their_share_of_the_brightest_pixels)
{
    // Row y is the gray 2y: each level holds 1 % of the pixels.
    test_buffer in(pixel_type_rgb24, 100, 100);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            px8(in.b, x, y)[0] = px8(in.b, x, y)[1] = px8(in.b, x, y)[2] = uint8_t(2 * y);
    // Low takes 198 alone. Medium averages 198, 196, 194, 192, 190 and 188 to 193, and High
    // averages 198 and 196 to 197. The dark end mirrors this: 0, 5 and 1, which is 198 less the
    // white value.
    const int expected[3] = {198, 193, 197}; // Low one level, Medium six, High two
    for (int t = 0; t < 3; t++)
    {
        int white[3], black[3];
        detect_white_black(&in.b, t, t, white, black);
        EXPECT_EQ(white[0], expected[t]) << t;
        EXPECT_EQ(black[0], 198 - expected[t]) << t;
    }
    // A tall picture is counted in bands on several threads: the same averages as on one.
    test_buffer tall(pixel_type_rgb48, 37, 2000);
    fill_pattern(&tall.b, 5);
    for (int t = 0; t < 3; t++)
    {
        // The first index is the run: 0 with eight processors, 1 with one.
        int white[2][3], black[2][3];
        for (int one = 0; one < 2; one++)
        {
            set_processor_count(one ? 1 : 8);
            detect_white_black(&tall.b, t, t, white[one], black[one]);
        }
        // The count outlives this test, so it is set back before the results are compared.
        set_processor_count(0);
        EXPECT_EQ(std::vector<int>(white[0], white[0] + 3), std::vector<int>(white[1], white[1] + 3)) << t;
        EXPECT_EQ(std::vector<int>(black[0], black[0] + 3), std::vector<int>(black[1], black[1] + 3)) << t;
    }
}

TEST_F(multi_color_balance_test, counts_beyond_the_record_are_kept_within_it)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 8, 8, 72.0));
    fill_pattern(&source->output, 2);
    std::u16string line = balance_head;
    // The lengths 6 and 7 are those of the texts searched for. If balance_head no longer held one
    // of them, find would give npos and replace would throw.
    line.replace(line.find(u"npts 2"), 6, u"npts 40");
    line.replace(line.find(u"curpt 1"), 7, u"curpt 77");
    // Pair keys past the ninth would be written outside the record.
    for (int k = 1; k <= 40; k++)
    {
        // Names and digits are ASCII, so widening them character by character in the next line
        // keeps them intact.
        const std::string key = " src" + std::to_string(k) + " 808080 dst" + std::to_string(k) + " 808080";
        line += std::u16string(key.begin(), key.end());
    }
    EXPECT_EQ(run(line), 0);
}

TEST(multi_color_balance, curve_files_take_the_cc_extension)
{
    // Has to exist before the calls below, as it collects the message that the refused name
    // raises.
    message_capture messages;
    // The name is completed in place, so the array has the full path size and leaves room for the
    // extension.
    char16_t bare[path_buffer_size] = u"/tmp/warm";
    EXPECT_FALSE(settle_color_curves_name(bare));
    EXPECT_EQ(std::u16string(bare), u"/tmp/warm.cc");
    char16_t other[path_buffer_size] = u"/tmp/warm.txt";
    // True means refused, false accepted. The single message counted below also shows that the
    // accepted name raised none.
    EXPECT_TRUE(settle_color_curves_name(other));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Color curves files must have an extension of .cc"), std::u16string::npos);
}
