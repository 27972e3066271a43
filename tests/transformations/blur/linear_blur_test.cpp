// Linear Blur through its run entry: rows against numpy's tent, the angles that must agree, edges
// that repeat and never darken, the pixel types, the radius's range and a cancelled replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/strings.h"
#include "image/orientation.h"
#include "image/strip_runner.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Fixture with a two-image tree: tests fill source->output through input() and replay a command
// line through run(), which leaves the blur in result->output.
class linear_blur_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        // The base set-up has to come first, since top() and after() add images to the tree it
        // builds.
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Linear Blur", 1);
    }

    void TearDown() override
    {
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    // Reallocates source->output in place and returns that same object each time, so a reference
    // from an earlier call also sees the new type, size and pixels. It checks with EXPECT because
    // gtest's ASSERT cannot be used in a function that returns a value.
    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    // The rest must begin with a space, as it is joined straight onto the name and the 0: " radius
    // 4 angle 0" becomes "linear_blur 0 radius 4 angle 0". Without a target the output goes to
    // result.
    uint8_t run(const std::u16string &rest, image *to = nullptr)
    {
        return run_line(run_entry_of(u"linear_blur"), source, to ? to : result, u"linear_blur 0" + rest);
    }
};

// Each row blurred by two boxes of 2r + 1, each mean rounded, the row's ends repeated.
const char *tent_script = R"(
import sys, numpy as np
h, w, c, bits = (int(v) for v in sys.argv[2:6])
img = np.fromfile(sys.argv[1], dtype=np.uint8 if bits == 8 else np.uint16).reshape(h, w, c).astype(np.int64)
out = []
for r in (1, 2, 5):
    line = np.pad(img, ((0, 0), (2 * r, 2 * r), (0, 0)), mode='edge')
    for _ in range(2):
        k = np.cumsum(np.pad(line, ((0, 0), (1, 0), (0, 0))), axis=1)
        line = (k[:, 2 * r + 1:] - k[:, :-2 * r - 1] + r) // (2 * r + 1)
    out.append(line)
np.stack(out).astype(np.uint8 if bits == 8 else np.uint16).tofile(sys.argv[6])
)";

// Carries the button to press into answer_canceled and the dialog's title out of it. The caption
// must start empty, because an empty caption also means that nothing has been answered yet.
struct cancel_answer
{
    int button; // 103 "Bypass and Continue", 101 "Flag as Error"
    std::u16string caption;
};

// Lets go of Ctrl and Alt and answers the dialog that a failed replay shows, once.
void answer_canceled(void *context)
{
    auto *answer = static_cast<cancel_answer *>(context);
    HWND dialog = GetActiveWindow();
    // The idle hook can run before a dialog is up and again after it was answered; both cases
    // leave without pressing anything.
    if (!dialog || !answer->caption.empty())
        return;
    char16_t text[200] = u"";
    GetWindowTextW(dialog, text, 200);
    answer->caption = text;
    // The keys go up before the button is pressed, so the code that resumes after the dialog no
    // longer finds the cancelling keys held.
    headless_key(VK_MENU, false);
    headless_key(VK_CONTROL, false);
    // The same message a real click sends: the button's id with a zero high word, which is
    // BN_CLICKED, and the button's handle.
    SendMessageW(dialog, WM_COMMAND, WPARAM(answer->button), (LPARAM)GetDlgItem(dialog, answer->button));
}

} // namespace

// Two boxes in a row make a tent: at radius 1 a lone bright sample spreads with weights 1 2 3 2 1
// over 9, before rounding. The reach is 2r on each side, which is why the script pads by 2r and
// loses r per side in each of its two passes. The comparison is byte for byte, so the rounding
// after each box must match too.
TEST_F(linear_blur_test, rows_at_angle_zero_are_numpys_tent_with_repeated_ends)
{
    temp_folder folder;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before python opens it.
    std::ofstream(folder.file("tent.py")) << tent_script;
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray16})
    {
        const int32_t w = 41, h = 9, size = get_pixel_size(type);
        const bool wide = type == pixel_type_gray16;
        pixel_buffer &in = input(type, w, h);
        fill_pattern(&in, 11);
        {
            // The block closes the file before the command runs. Rows are written one by one, so
            // padding at a row's end stays out of the raw data.
            std::ofstream raw(folder.file("in.raw"), std::ios::binary);
            for (int32_t y = 0; y < h; y++)
                raw.write(reinterpret_cast<const char *>(in.rows[y]), w * size);
        }
        const std::string command = "/usr/bin/python3 " + folder.file("tent.py") + " " + folder.file("in.raw") + " " +
                                    std::to_string(h) + " " + std::to_string(w) + " " + (wide ? "1 16 " : "3 8 ") +
                                    folder.file("out.raw");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string expected = read_bytes(folder.file("out.raw"));
        // The script stacks three blurs in one file: 3 * 41 * 9 * 3 = 3321 bytes for rgb24 and
        // 2214 for gray16. A short file must stop here, before the memcmp below reads beyond it.
        ASSERT_EQ(expected.size(), size_t(3 * w * h * size));
        int k = 0;
        // These radii must match the script's list in value and order, because k picks the k-th
        // blur in the file. For rgb24, radius 2 (k = 1) and row 2 start at byte (9 + 2) * 41 * 3 =
        // 1353.
        for (int r : {1, 2, 5})
        {
            // The radius is written as one character, so this form holds for 0 to 9.
            ASSERT_EQ(run(u" radius " + std::u16string(1, char16_t(u'0' + r)) + u" angle 0"), 0);
            ASSERT_EQ(result->output.type, type);
            for (int32_t y = 0; y < h; y++)
                ASSERT_EQ(std::memcmp(result->output.rows[y], expected.data() + size_t((k * h + y) * w * size),
                                      size_t(w * size)),
                          0)
                    << "type " << type << " radius " << r << " row " << y;
            k++;
        }
    }
}

TEST_F(linear_blur_test, opposite_angles_agree_and_no_radius_copies)
{
    pixel_buffer &in = input(pixel_type_rgb24, 30, 22);
    fill_pattern(&in, 4);
    image *other = after(result, u"Other", 1);
    struct pair_case
    {
        const char16_t *a, *b;
    } pairs[] = {{u" radius 4 angle 0", u" radius 4 angle 180"}, {u" radius 4 angle 90", u" radius 4 angle 270"}};
    // The tent is symmetric, so half a turn lays it on itself. Comparing with the input as well
    // keeps two plain copies from passing as agreement.
    for (const pair_case &p : pairs)
    {
        ASSERT_EQ(run(p.a), 0);
        ASSERT_EQ(run(p.b, other), 0);
        EXPECT_TRUE(same_rows(result->output, other->output));
        EXPECT_FALSE(same_rows(in, result->output));
    }
    // A quarter turn blurs the columns as angle 0 blurs the rows.
    ASSERT_EQ(run(u" radius 3 angle 90"), 0);
    test_buffer turned, back;
    ASSERT_FALSE(transpose_pixel_buffer(&in, turned.get()));
    // The turned picture gets a top image of its own, because source->output must keep the
    // original for the radius 0 checks below.
    image *aside = top(u"Aside");
    ASSERT_FALSE(copy_pixel_buffer(turned.get(), &aside->output));
    // Transposing, blurring the rows and transposing back amounts to blurring the columns, so the
    // bytes must equal those of the 90 degree run.
    ASSERT_EQ(run_line(run_entry_of(u"linear_blur"), aside, other, u"linear_blur 0 radius 3 angle 0"), 0);
    ASSERT_FALSE(transpose_pixel_buffer(&other->output, back.get()));
    EXPECT_TRUE(same_rows(back.b, result->output));

    for (const char16_t *line : {u" radius 0 angle 0", u" radius 0 angle 33.3", u" radius 0 angle -90",
                                 u" radius 0 angle 30 amount v1 0.4 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(in, result->output)) << std::string(line, line + 20);
    }
}

TEST_F(linear_blur_test, a_constant_image_stays_constant_to_the_corners_at_any_angle)
{
    // Taps past the edges read repeated pixels, never black, whatever the turn.
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        // Each channel has its own level: 200, 150, 100 in 8 bits and 51400, 51399, 51398 in 16.
        // Weights that do not add up to one, or mixed channels, would change the bytes; in 16 bits
        // a slip of one level is enough.
        pixel_buffer &in = input(type, 37, 23);
        for (int32_t y = 0; y < 23; y++)
            for (int32_t i = 0; i < 37 * 3; i++)
                type == pixel_type_rgb24 ? void(in.rows[y][i] = uint8_t(200 - i % 3 * 50))
                                         : void(reinterpret_cast<uint16_t *>(in.rows[y])[i] = uint16_t(51400 - i % 3));
        for (const char16_t *line : {u" radius 6 angle 30", u" radius 2 angle -135.5", u" radius 9 angle 300"})
        {
            ASSERT_EQ(run(line), 0);
            EXPECT_TRUE(same_rows(in, result->output)) << type << std::string(line, line + 24);
        }
    }
}

TEST_F(linear_blur_test, bilevel_blurs_as_gray_and_sixteen_bits_stay_sixteen)
{
    // A bilevel byte holds eight pixels, so byte 1 of each row is columns 8 to 15. The other bytes
    // are not written here; the test counts on a new buffer being black.
    pixel_buffer &in = input(pixel_type_bilevel, 24, 10);
    for (int32_t y = 0; y < 10; y++)
        in.rows[y][1] = 0xFF; // a white band, columns 8..15
    ASSERT_EQ(run(u" radius 1 angle 0"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    // Radius 1 reaches two columns each way. Column 3 sees 1 to 5, all black, and column 11 sees 9
    // to 13, all white. Column 8 has white on itself and two columns to its right: (3 + 2 + 1) / 9
    // of 255 is 170, strictly between the two.
    EXPECT_EQ(*px8(result->output, 3, 4), 0);
    EXPECT_EQ(*px8(result->output, 11, 4), 255);
    EXPECT_GT(*px8(result->output, 8, 4), 0);
    EXPECT_LT(*px8(result->output, 8, 4), 255);

    // This replaces the bilevel input, so the reference above now names the 16-bit picture as
    // well.
    pixel_buffer &wide = input(pixel_type_gray16, 24, 10);
    fill_pattern(&wide, 2);
    ASSERT_EQ(run(u" radius 2 angle 45"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
}

TEST_F(linear_blur_test, the_radius_stays_in_its_range_and_a_wild_angle_refuses_the_line)
{
    pixel_buffer &in = input(pixel_type_gray8, 30, 8);
    fill_pattern(&in, 9);
    image *other = after(result, u"Other", 1);
    ASSERT_EQ(run(u" radius 3"), 0);
    // Neither value is pulled to the nearest end of the range: both give the picture of radius 3,
    // although 0 to 2 and 5 are accepted as they stand in other tests.
    for (const char16_t *line : {u" radius 100000", u" radius -5"})
    {
        ASSERT_EQ(run(line, other), 0);
        EXPECT_TRUE(same_rows(result->output, other->output)) << std::string(line, line + 14);
    }
    message_capture boxes;
    // The second angle would fit a 32-bit integer and is still refused, so being a readable number
    // is not enough.
    for (const char16_t *line : {u" radius 3 angle 1e300", u" radius 3 angle -2e6"})
    {
        // Presses "Flag as Error" should a dialog come up. The hook keeps a pointer to this local,
        // so it is removed before the loop body ends.
        cancel_answer answer{101, {}};
        headless_set_idle_hook(answer_canceled, &answer);
        EXPECT_NE(run(line), 0);
        headless_set_idle_hook(nullptr, nullptr);
    }
    EXPECT_EQ(std::count_if(boxes.texts.begin(), boxes.texts.end(),
                            [](const std::u16string &text)
                            { return text == u"Error: Illegal Linear Blur command line"; }),
              2);
}

// Spin and Zoom Blur replay the same way as the slow filters they are.
TEST_F(linear_blur_test, a_cancelled_slow_replay_asks_to_bypass_or_flag_the_error)
{
    pixel_buffer &in = input(pixel_type_rgb24, 40, 30);
    fill_pattern(&in, 5);
    // One replay and its outcome: bypassing returns 0 and sets bypass_state to 1, while flagging
    // returns 1 and leaves bypass_state at 0. The result column is checked against both the return
    // value and the image's failed flag.
    struct cancel_case
    {
        const char16_t *line, *caption;
        int button;
        uint8_t result;
        int32_t bypass;
    } cases[] = {
        {u"linear_blur 0 radius 3 angle 20", u"Linear Blur transformation was canceled", 103, 0, 1},
        {u"linear_blur 0 radius 3 angle 20", u"Linear Blur transformation was canceled", 101, 1, 0},
        {u"spin_blur 0 blur 30", u"Spin Blur transformation was canceled", 103, 0, 1},
        {u"zoom_blur 0 blur 0.2", u"Zoom Blur transformation was canceled", 101, 1, 0},
    };
    for (const cancel_case &c : cases)
    {
        const std::u16string line = c.line;
        // The first row leaves 1 here, which would otherwise carry over into the second, where 0
        // is expected.
        result->bypass_state = 0;
        cancel_answer answer{c.button, {}};
        headless_set_idle_hook(answer_canceled, &answer);
        // Both keys are down before the replay starts, and the hook is already in place to answer
        // the dialog they lead to.
        headless_key(VK_CONTROL, true);
        headless_key(VK_MENU, true);
        // The entry is looked up by the line's first word, so "spin_blur 0 blur 30" runs
        // spin_blur.
        EXPECT_EQ(run_line(run_entry_of(line.substr(0, line.find(u' ')).c_str()), source, result, line), c.result);
        headless_set_idle_hook(nullptr, nullptr);
        // Repeats the hook's release for a run in which no dialog appeared; held keys would cancel
        // the next replay too.
        headless_key(VK_MENU, false);
        headless_key(VK_CONTROL, false);
        EXPECT_EQ(answer.caption, c.caption);
        EXPECT_EQ(result->failed, c.result);
        EXPECT_EQ(result->bypass_state, c.bypass);
        if (c.bypass)
            EXPECT_TRUE(same_rows(in, result->output));
    }
}

// Turned blurs of a pattern, 8- and 16-bit, against the sums of outputs recorded from the point
// sampler taking one point at a time: the row sampler must give the same samples, black above
// and below the input included.
TEST_F(linear_blur_test, turned_blurs_keep_the_samples_of_the_point_by_point_sampler)
{
    struct case_row
    {
        uint32_t type;
        const char16_t *line;
        uint64_t sum;
    };
    const case_row cases[] = {
        {pixel_type_rgb24, u" radius 3 angle 30", 5140593446246558594u},
        {pixel_type_rgb24, u" radius 9 angle 137", 9495001720273872184u},
        {pixel_type_rgb48, u" radius 3 angle 30", 2241012128396820221u},
        {pixel_type_rgb48, u" radius 9 angle 290.5", 9059705861011447937u},
        {pixel_type_gray8, u" radius 5 angle 61", 14285021978367660500u},
        {pixel_type_gray16, u" radius 2 angle 11", 14785015012032644034u},
    };
    for (const case_row &c : cases)
    {
        pixel_buffer &in = input(c.type, 61, 47);
        // The recorded sums belong to this seed and size; changing either makes them meaningless.
        fill_pattern(&in, 5);
        ASSERT_EQ(run(c.line), 0);
        // Each byte is XORed in and the sum multiplied, wrapping at 64 bits, so the order of the
        // bytes counts as well as their values. The start value and the multiplier are part of the
        // recorded sums and must stay. Rows are read to row_bytes, padding included.
        uint64_t sum = 1469598103934665603u;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t i = 0; i < result->output.row_bytes; i++)
                sum = (sum ^ result->output.rows[y][i]) * 1099511628211u;
        EXPECT_EQ(sum, c.sum) << c.type << utf16_to_utf8(c.line);
    }
}
