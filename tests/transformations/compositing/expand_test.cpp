// Expand Dynamic Range through its command line, and its two merges: the HDR tables from the
// sampled levels, exposure fusion's weights, and the checks of the exposures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/progress_popup.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/compositing/exposure_fusion.h"
#include "transformations/compositing/hdr_merge.h"

namespace
{

// A horizontal ramp 0..255 (every level the sampling looks for), scaled by factor and clipped.
void draw_ramp(pixel_buffer *b, uint32_t type, double factor)
{
    // The ASSERT leaves only this function, not the test that called it.
    ASSERT_FALSE(alloc_pixel_buffer(b, type, 256, 120, 72));
    const int n = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    for (int32_t y = 0; y < 120; y++)
        for (int32_t x = 0; x < 256; x++)
            for (int c = 0; c < n; c++)
            {
                // Channels 1 and 2 get 80 and 60 percent of channel 0, so RGB ramps are coloured:
                // x = 100 at factor 0.5 gives 50, 40, 30. At factor 3.0 channel 0 reaches 255 at x
                // = 85 and stays there.
                const int v = std::min(255, int(std::lround(x * factor * (1.0 - 0.2 * c))));
                if (wide)
                    reinterpret_cast<uint16_t *>(b->rows[y])[x * n + c] = uint16_t(v * 257);
                else
                    b->rows[y][x * n + c] = uint8_t(v);
            }
}

// Supplies a base ramp, a darker and a brighter exposure of it, and an output placed after the
// base. Some tests run the whole command through run, others call the merge functions directly on
// the same buffers.
class expand_test : public image_tree_test
{
protected:
    image *base = nullptr, *under = nullptr, *over = nullptr, *out = nullptr;

    // Creates new images on each call and points the members at them, so a test may call it again
    // for a fresh start. It does not connect the exposures: a test does so itself, with the
    // underexposed image as input 0 and the overexposed one as input 1.
    void make(uint32_t type)
    {
        base = top(u"Base"), under = top(u"Under"), over = top(u"Over");
        draw_ramp(&base->output, type, 1.0);
        draw_ramp(&under->output, type, 0.5);
        draw_ramp(&over->output, type, 3.0);
        ASSERT_FALSE(insert_image_after(&out, base, 1, 0, 1, 2, bypass_active, u"Expand Dynamic Range"));
    }
    // The text is appended directly to the command, so a line that is not empty has to begin with
    // a space.
    uint8_t run(const std::u16string &line = u"")
    {
        return run_line(run_entry_of(u"expand"), base, out, u"expand 0" + line);
    }
};

} // namespace

TEST_F(expand_test, without_exposures_only_the_final_curve_acts_at_full_strength)
{
    make(pixel_type_rgb24);
    ASSERT_EQ(run(u" amount v1 0.3 -1 0 1 \u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033"), 0);
    EXPECT_TRUE(same_rows(out->output, base->output));
    // The curve runs from 0 -> 255 to 255 -> 0. Column 200 of the base holds level 200 in channel
    // 0, the largest of its three, which therefore becomes 55.
    ASSERT_EQ(run(u" final_curve 2 2 0 255 255 0"), 0);
    // The value inverted, the channel ratios kept: a pixel of level v becomes 255 - v.
    EXPECT_EQ(px8(out->output, 200, 5)[0], 55);
}

TEST_F(expand_test, hdr_tables_from_both_exposures_with_the_defaults)
{
    make(pixel_type_gray8);
    // Static storage keeps these large tables off the stack. It also starts as all zero bytes,
    // padding included, which the memcmp below depends on.
    static hdr_tables t{}, again{};
    t.base = &base->output, t.under = &under->output, t.over = &over->output;
    // The two fractions set the white and black limits: 0.85 * 65535 rounds to 55705 and 0.15 *
    // 65535 to 9830, and in 8 bits 0.85 * 255 rounds to 217 and 0.15 * 255 to 38. The value table
    // of the base ends 64 beyond each 16-bit limit.
    ASSERT_FALSE(build_hdr_tables(&t, 0.85, 0.15));
    EXPECT_EQ(t.white16, 55705); EXPECT_EQ(t.black16, 9830);
    EXPECT_EQ(t.white8, 217); EXPECT_EQ(t.black8, 38);
    EXPECT_EQ(t.base_value[0], 9766); EXPECT_EQ(t.base_value[65535], 55769);
    EXPECT_EQ(t.base_weight[38], 255); EXPECT_EQ(t.base_weight[217], 255);
    EXPECT_EQ(t.base_weight[0], 0); EXPECT_EQ(t.base_weight[255], 0);
    // The same three pointers are needed because they are part of the bytes compared.
    again.base = t.base, again.under = t.under, again.over = t.over;
    ASSERT_FALSE(build_hdr_tables(&again, 0.85, 0.15));
    EXPECT_EQ(std::memcmp(&t, &again, sizeof t), 0) << "a second run samples the same patches";
    // The overexposed ramp clips from 85 and above: O128 = O192 = 255 merge into one point, and
    // its value table still rises instead of reading as the identity.
    EXPECT_EQ(t.levels[7], 255); EXPECT_EQ(t.levels[8], 255);
    // An identity table would hold 65535 in its last entry, so a smaller value shows that a curve
    // was really built from the merged points.
    EXPECT_LT(t.over_value[65535], 65535);
    EXPECT_LE(t.over_value[100 * 257], t.over_value[200 * 257]);
}

TEST_F(expand_test, hdr_widens_8_bit_outputs_and_a_uniform_base_fails_both_methods)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        // New images for each type, since the previous pass left ones of another type behind.
        make(type);
        out->inputs[0] = under, out->inputs[1] = over;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(out->output.type, type == pixel_type_gray8 ? pixel_type_gray16 : pixel_type_rgb48);
        // Method 1 keeps the 8-bit type of the base, whereas the default method has just widened
        // the same output to 16 bits.
        ASSERT_EQ(run(u" method 1"), 0);
        EXPECT_EQ(out->output.type, type);
    }
    // Works on the images of the last pass, which are RGB with one byte per sample, so memset
    // gives every sample the level 100. Nothing near 64, 128 or 192 is left to sample.
    for (image *e : {base, under, over})
        for (int32_t y = 0; y < e->output.height; y++)
            std::memset(e->output.rows[y], 100, size_t(e->output.row_bytes));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(run(u" method 1"), 1);
    EXPECT_EQ(utf16_to_utf8(out->error_text), "No gray patches near the levels 64, 128 and 192 were found");
}

TEST_F(expand_test, mismatched_exposures_fail_underexposed_first)
{
    // The content does not matter; make sets no profile on the images, so giving one to an
    // exposure alone creates the mismatch.
    const uint8_t profile[4] = {1, 2, 3, 4};
    struct mismatch_case
    {
        int which; // 0 under, 1 over, 2 both
        int kind;  // 0 type, 1 profile, 2 size
        const char *message;
    } cases[] = {
        {0, 0, "Underexposed image type mismatch"},    {0, 1, "Underexposed image profile mismatch"},
        {0, 2, "Underexposed image size mismatch"},    {1, 0, "Overexposed image type mismatch"},
        {1, 1, "Overexposed image profile mismatch"},  {1, 2, "Overexposed image size mismatch"},
        {2, 2, "Underexposed image size mismatch"},
    };
    // Each case needs new images because the one before it has altered its exposures.
    for (const mismatch_case &c : cases)
    {
        make(pixel_type_gray8);
        out->inputs[0] = under, out->inputs[1] = over;
        for (image *e : {under, over})
        {
            // With which = 2 neither exposure is skipped and both are spoiled. The message must
            // then name the underexposed one, which fixes the order of the checks.
            if (c.which != 2 && e != (c.which ? over : under))
                continue;
            // Each kind changes one property only: the 16-bit ramp keeps the size of 256 x 120,
            // and the 30 x 30 buffer keeps the gray type.
            if (c.kind == 0)
                draw_ramp(&e->output, pixel_type_gray16, 1.0);
            else if (c.kind == 1)
                ASSERT_FALSE(set_pixel_buffer_profile(&e->output, profile, 4));
            else
                ASSERT_FALSE(alloc_pixel_buffer(&e->output, pixel_type_gray8, 30, 30, 72));
        }
        EXPECT_EQ(run(), 1) << c.message;
        EXPECT_EQ(utf16_to_utf8(out->error_text), c.message);
    }
}

TEST_F(expand_test, both_methods_give_the_same_bytes_at_every_thread_count)
{
    make(pixel_type_rgb24);
    out->inputs[0] = under, out->inputs[1] = over;
    for (const char16_t *line : {u"", u" method 1 blur_radius 3"})
    {
        // The result with one processor is the reference for the other counts.
        set_processor_count(1);
        ASSERT_EQ(run(line), 0);
        pixel_buffer first{};
        // A copy is needed because the following runs write to the same output image.
        ASSERT_FALSE(copy_pixel_buffer(&out->output, &first));
        for (int threads : {2, 3, 8})
        {
            set_processor_count(threads);
            ASSERT_EQ(run(line), 0);
            EXPECT_TRUE(same_rows(out->output, first)) << threads << " threads " << utf16_to_utf8(line);
        }
        free_pixel_buffer(&first);
    }
    // The setting outlasts this test, so it is put back to 0 for those that follow.
    set_processor_count(0);
}

TEST_F(expand_test, fusion_weights_and_its_neutral_cases)
{
    // The table has to be filled before it is read. The values checked fit a bell curve around
    // middle gray, exp(-(v / 255 - 0.5)^2 / 0.08): about 0.0439 at both ends and 0.99995 at 128.
    fill_exposedness_table();
    EXPECT_NEAR(exposedness_table[255], 0.0439, 1e-4);
    EXPECT_NEAR(exposedness_table[0], 0.0439, 1e-4);
    EXPECT_NEAR(exposedness_table[128], 0.99995, 1e-5);

    // A flat neighbourhood has no contrast at any level, never a value that is not a number.
    pixel_buffer flat{};
    ASSERT_FALSE(alloc_pixel_buffer(&flat, pixel_type_gray16, 5, 5, 72));
    // A step of 97 covers the 16-bit range with 676 levels instead of all 65536.
    for (int v = 0; v < 65536; v += 97)
    {
        for (int32_t y = 0; y < 5; y++)
            for (int32_t x = 0; x < 5; x++)
                px16(flat, x, y)[0] = uint16_t(v);
        // The exact comparison is intended: it rejects a small rounding remainder as well as NAN,
        // which never equals 0.0.
        ASSERT_EQ(get_local_contrast(&flat, 2, 2), 0.0) << v;
    }
    free_pixel_buffer(&flat);

    make(pixel_type_rgb24);
    pixel_buffer fused{};
    // Identical exposures average to themselves; with no weight at all the base comes through.
    ASSERT_FALSE(fuse_exposures(&base->output, &base->output, &base->output, &fused, 1, 1, 1, 1, 8));
    EXPECT_TRUE(same_rows(fused, base->output));
    // The other two exposures differ from the base here, so a plain average of the three would not
    // match it; only a fallback to the first argument passes.
    ASSERT_FALSE(fuse_exposures(&base->output, &over->output, &under->output, &fused, 0, 0, 0, 1, 8));
    EXPECT_TRUE(same_rows(fused, base->output));
    free_pixel_buffer(&fused);
}

namespace
{

// What the progress popup was asked to show.
struct popup_record
{
    // Each popup adds its title, a space, its minimum and maximum as one digit each, and a
    // semicolon. A range of 0 to 3 reads "03;", and limits above 9 would not be readable.
    std::u16string titles;
    std::vector<int32_t> positions;
    int open = 0;
    bool cancellable = false;
    bool blurring = false; // positions are kept only under the masks' popup
};
// Kept at namespace scope because the hooks below capture nothing and need a place to write to.
popup_record popup;

} // namespace

TEST_F(expand_test, fusion_blurs_its_masks_under_one_progress_popup)
{
    // The hooks are shared by the whole program, so the old set is kept and put back after the
    // run.
    const progress_popup_hooks saved = progress_popup_calls;
    progress_popup_calls.begin_progress = [](int32_t minimum, int32_t maximum, const char16_t *title, bool cancel)
    {
        popup.titles += title + std::u16string(u" ") + char16_t(u'0' + minimum) + char16_t(u'0' + maximum) + u";";
        popup.blurring = std::u16string(title) == u"Blurring Masks";
        // Once set, the flag stays set. A cancel button on any other popup does not count.
        popup.cancellable |= popup.blurring && cancel;
        popup.open++;
        return HWND(nullptr);
    };
    progress_popup_calls.update_progress = [](int32_t position)
    {
        if (popup.blurring)
            popup.positions.push_back(position);
        return 0;
    };
    progress_popup_calls.end_progress = []
    {
        popup.open--;
        popup.blurring = false;
    };
    make(pixel_type_rgb24);
    out->inputs[1] = over; // no underexposed image: its step still moves the bar
    // Cleared after the images are made, so the record holds only what the run itself reports.
    popup = {};
    ASSERT_EQ(run(u" method 1 blur_radius 3"), 0);
    progress_popup_calls = saved;
    EXPECT_NE(popup.titles.find(u"Blurring Masks 03;"), std::u16string::npos) << utf16_to_utf8(popup.titles);
    EXPECT_FALSE(popup.cancellable);
    EXPECT_EQ(popup.open, 0) << "every popup closed";
    // Three steps are expected although only the base and the overexposed image exist. If the
    // missing one skipped its step, the bar would stop at 2 of 3.
    EXPECT_EQ(popup.positions, (std::vector<int32_t>{1, 2, 3}));
}
