// The Text transformation: its settings line as the window writes it back, and the rendering's
// placement, custom box, output types and failures.  Placement is read from an opaque box drawn
// around an empty text, so no glyph shape matters; the leading and the turned tiny text compare
// the ink of one font with itself.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controls/button_row.h"
#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_text.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_buffer.h"
#include "tests/support/transformation_entries.h"
#include "transformations/overlays/text_rendering.h"

namespace
{

class text_line_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // The line the window writes after reading this one.
    std::u16string rewrite(const std::u16string &line)
    {
        image *made = nullptr;
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Text"));
        replace_text(&made->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(open_entry_of(u"text")(made, args.count, args.tokens), 0);
        if (made->window)
            SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        return made->command_line ? made->command_line : u"";
    }

    static bool holds(const std::u16string &line, const std::u16string &part)
    {
        return line.find(part) != std::u16string::npos;
    }
};

TEST_F(text_line_test, missing_keys_take_the_defaults_and_old_lines_the_custom_box)
{
    const std::u16string line = rewrite(u"text 0 string \u2033Hi\u2033");
    EXPECT_TRUE(holds(line, u"text 0 string \u2033Hi\u2033 location 0 border_width 0 ax 0.5 ay 0.5 font_name "
                            u"\u2033Arial\u2033 font_size 80 bold 0 italic 0 leading 4 isdropshadow 0"))
        << utf16_to_utf8(line);
    EXPECT_TRUE(holds(line, u" text_alignment 2 angle 0 offset 0 cx0 0 cy0 0 cx1 1 cy1 1 bg_opacity 0 bg_margins -1 "))
        << utf16_to_utf8(line);

    // Lines without text_alignment align their lines with the block's side.
    const struct
    {
        const char16_t *alignment;
        const char16_t *lines;
    } cases[] = {{u"7", u"text_alignment 1 "}, {u"3", u"text_alignment 2 "}, {u"5", u"text_alignment 0 "}};
    for (const auto &c : cases)
        EXPECT_TRUE(holds(rewrite(std::u16string(u"text 0 string \u2033x\u2033 alignment ") + c.alignment), c.lines))
            << utf16_to_utf8(c.alignment);

    // A bad value leaves the field as it was.
    EXPECT_TRUE(holds(rewrite(u"text 0 font_size big bg_margins 3"), u" font_size 80 "));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(text_line_test, long_texts_and_quote_characters_come_back_whole)
{
    // Tiny letters: the text is drawn when the window opens.
    std::u16string longest(32000, u'a');
    for (size_t i = 0; i < longest.size(); i += 97)
        longest[i] = u'Z';
    for (size_t i = 150; i + 1 < longest.size(); i += 150)
        longest[i] = u'\r', longest[i + 1] = u'\n';
    const std::u16string tiny = u" font_size 1";
    EXPECT_TRUE(holds(rewrite(u"text 0 string \u2033" + longest + u"\u2033" + tiny), u" string \u2033" + longest + u"\u2033 "));
    EXPECT_TRUE(
        holds(rewrite(u"text 0 string \u2033" + longest + u"bc\u2033" + tiny), u" string \u2033" + longest + u"\u2033 "));

    // A text holding U+2033 is quoted with a character it does not hold, and read back whole.
    for (const char16_t *text : {u"5\u2033 tall", u"say \"5\u2033\"", u"\u2033\"\u2034"})
    {
        const std::u16string quoted = quote_token(text);
        const std::u16string first = rewrite(u"text 0 string " + quoted + u" font_name \u2033Arial\u2033");
        EXPECT_TRUE(holds(first, u" string " + quoted + u" location 0 ")) << utf16_to_utf8(first);
        EXPECT_EQ(rewrite(first), first);
    }
}

TEST_F(text_line_test, a_font_not_installed_warns_once_and_becomes_arial)
{
    const std::u16string line = rewrite(u"text 0 string \u2033x\u2033 font_name \u2033No Such Face 123\u2033");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Referenced font is not installed: No Such Face 123\nArial will be substituted.");
    boxes.clear();
    EXPECT_TRUE(holds(line, u" font_name \u2033Arial\u2033 ")) << utf16_to_utf8(line);
    // Arial is drawn with its stand-in: no warning for it.
    rewrite(line);
    EXPECT_TRUE(boxes.empty());
}

// ---- rendering -------------------------------------------------------------------------------

struct text_render_case
{
    std::unique_ptr<text_transformation_settings, decltype(&std::free)> s{
        static_cast<text_transformation_settings *>(std::calloc(1, sizeof(text_transformation_settings))), &std::free};
    char16_t error[256] = {};

    text_render_case()
    {
        std::memcpy(s->font_name, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
        s->font_size = 10;
        s->leading = 4;
        s->text_alignment = 2;
        s->text_opacity = 255;
        s->ax = s->ay = 0.5;
        s->cx1 = s->cy1 = 1.0;
        // An opaque black box around an empty text: a rectangle to find.
        s->bg_opacity = 255;
        s->bg_margins = 3;
        s->outline_width = 0;
    }
    bool render(const pixel_buffer *in, pixel_buffer *out)
    {
        const text_render_target target{nullptr, in, out, error};
        return render_text_image(s.get(), &target);
    }
    void set_text(const char16_t *text)
    {
        std::u16string t(text);
        std::copy(t.begin(), t.end(), s->text);
        s->text[t.size()] = 0;
    }
};

// The columns and rows (from the bottom) where out differs from in; false when nowhere.
bool changed_box(const pixel_buffer *in, const pixel_buffer *out, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = *y0 = INT32_MAX, *x1 = *y1 = -1;
    const int size = get_pixel_size(in->type);
    for (int y = 0; y < in->height; y++)
        for (int x = 0; x < in->width; x++)
            if (std::memcmp(in->rows[y] + x * size, out->rows[y] + x * size, size_t(size)))
                *x0 = std::min(*x0, x), *x1 = std::max(*x1, x), *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
    return *x1 >= 0;
}

test_buffer *gray_input(int w, int h, int value)
{
    auto *b = new test_buffer(pixel_type_gray8, w, h);
    for (int y = 0; y < h; y++)
        std::memset(b->b.rows[y], value, size_t(w));
    return b;
}

TEST(TextRendering, BandsAndAlignmentPlaceTheBlock)
{
    std::unique_ptr<test_buffer> in(gray_input(400, 300, 200));
    text_render_case base;
    test_buffer measure;
    ASSERT_FALSE(base.render(&in->b, measure.get()));
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed_box(&in->b, &measure.b, &x0, &y0, &x1, &y1));
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1, cw = bw - 6, ch = bh - 6;
    ASSERT_GT(cw, 0);
    // Centre alignment: the text area's centre on the anchor r(399 x 0.5) = 200.
    EXPECT_EQ(x0, 200 - (3 + cw / 2));
    const struct
    {
        int location, alignment, offset, anchor_x, anchor_y, left, bottom; // left, bottom of the text area
    } cases[] = {
        {1, 0, 0, 199, 50, -(cw / 2), -(ch / 2)},
        {2, 0, 0, 199, 249, -(cw / 2), -(ch / 2)},
        {0, 0, 10, 200, 150, -(cw / 2), -(ch / 2)}, // Center ignores the offset
        {0, 5, 10, 200, 150, 10, 10},                // Lower Left: up and right
        {0, 1, 10, 200, 150, 10, -(ch / 2)},         // Left: right, centred
        {0, 8, 10, 200, 150, -10 - cw, -10 - ch},    // Upper Right: down and left
    };
    for (const auto &c : cases)
    {
        text_render_case t;
        t.s->location = c.location;
        t.s->border_width = 101;
        t.s->alignment = c.alignment;
        t.s->offset = c.offset;
        t.s->ax = 200.0 / 399, t.s->ay = 0.5;
        test_buffer out;
        ASSERT_FALSE(t.render(&in->b, out.get()));
        ASSERT_TRUE(changed_box(&in->b, &out.b, &x0, &y0, &x1, &y1));
        EXPECT_EQ(x0 + 3, c.anchor_x + c.left) << c.location << " " << c.alignment;
        EXPECT_EQ(y0 + 3, c.anchor_y + c.bottom) << c.location << " " << c.alignment;
        EXPECT_EQ(out.b.rows[y0][x0], 0);
    }
}

TEST(TextRendering, CustomBoxIsOrderedAndClipped)
{
    std::unique_ptr<test_buffer> in(gray_input(50, 40, 100));
    text_render_case a, b;
    for (text_render_case *t : {&a, &b})
    {
        t->s->bg_margins = -1;
        t->s->bg_opacity = 255;
        t->s->bg_color[0] = t->s->bg_color[1] = t->s->bg_color[2] = 250;
        t->s->outline_width = 2;
        t->s->cy0 = 0.25, t->s->cy1 = 2.0; // beyond the top: cut off
    }
    a.s->cx0 = 0.8, a.s->cx1 = 0.2;
    b.s->cx0 = 0.2, b.s->cx1 = 0.8;
    test_buffer out_a, out_b;
    ASSERT_FALSE(a.render(&in->b, out_a.get()));
    ASSERT_FALSE(b.render(&in->b, out_b.get()));
    EXPECT_TRUE(same_rows(out_a.b, out_b.b));
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed_box(&in->b, &out_a.b, &x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 10); // r(49 x 0.2)
    EXPECT_EQ(x1, 39); // r(49 x 0.8)
    EXPECT_EQ(y0, 10); // r(39 x 0.25)
    EXPECT_EQ(y1, 39);
    EXPECT_EQ(out_a.b.rows[y0][20], 0);   // outline band
    EXPECT_EQ(out_a.b.rows[y0 + 2][20], 250);
    EXPECT_EQ(out_a.b.rows[20][x0 + 1], 0);
}

TEST(TextRendering, OutputTypeFollowsTheColoursDrawn)
{
    std::unique_ptr<test_buffer> in(gray_input(30, 20, 90));
    const int red[3] = {255, 0, 0}, gray[3] = {60, 60, 60};
    const struct
    {
        const int *text;
        int text_opacity;
        const int *outline;
        uint32_t type;
    } cases[] = {
        {red, 255, gray, pixel_type_rgb24},
        {gray, 255, gray, pixel_type_gray8},
        {red, 0, gray, pixel_type_gray8}, // the text colour counts only when it shows
        {gray, 0, red, pixel_type_rgb24}, // an outline colour always counts
    };
    for (const auto &c : cases)
    {
        text_render_case t;
        t.s->bg_opacity = 0;
        for (int i = 0; i < 3; i++)
            t.s->text_color[i] = c.text[i], t.s->outline_color[i] = c.outline[i], t.s->bg_color[i] = 255;
        t.s->text_opacity = c.text_opacity;
        test_buffer out;
        ASSERT_FALSE(t.render(&in->b, out.get()));
        EXPECT_EQ(out.b.type, c.type);
        EXPECT_EQ(out.b.width, 30);
        // Away from the block every pixel is the input's gray.
        EXPECT_EQ(out.b.rows[0][0], 90);
    }
}

TEST(TextRendering, SixteenBitBoxesBlendOnTheWideScale)
{
    test_buffer in(pixel_type_gray16, 20, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++)
            reinterpret_cast<uint16_t *>(in.b.rows[y])[x] = 1000;
    text_render_case t;
    t.s->bg_margins = -1;
    t.s->bg_opacity = 128;
    t.s->outline_width = 0;
    t.s->bg_color[0] = t.s->bg_color[1] = t.s->bg_color[2] = 200;
    test_buffer out;
    ASSERT_FALSE(t.render(&in.b, out.get()));
    ASSERT_EQ(out.b.type, pixel_type_gray16);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(out.b.rows[5])[5], 1000 + (257 * 200 - 1000) * 128 / 255);
}

TEST(TextRendering, OutsideBlocksLargeFontsAndFloats)
{
    std::unique_ptr<test_buffer> in(gray_input(30, 20, 90));
    text_render_case outside;
    outside.s->ax = 40;
    test_buffer out;
    ASSERT_FALSE(outside.render(&in->b, out.get()));
    EXPECT_TRUE(same_rows(in->b, out.b));

    // A font the one-bit drawing refuses fails the rendering with a reason.
    text_render_case huge;
    huge.s->font_size = 4001;
    test_buffer none;
    EXPECT_TRUE(huge.render(&in->b, none.get()));
    EXPECT_EQ(std::u16string(huge.error), u"The text could not be drawn: the font size is above 4000");

    test_buffer real(pixel_type_float_gray, 4, 4);
    text_render_case floats;
    EXPECT_TRUE(floats.render(&real.b, none.get()));
}

// Ink rows of a rendering on white: false when nothing was drawn.
bool ink_height(text_render_case &t, int w, int h, int *height)
{
    std::unique_ptr<test_buffer> in(gray_input(w, h, 255));
    test_buffer out;
    int x0, y0, x1, y1;
    if (t.render(&in->b, out.get()) || !changed_box(&in->b, &out.b, &x0, &y0, &x1, &y1))
        return false;
    *height = y1 - y0 + 1;
    return true;
}

TEST(TextRendering, TheTightestLeadingKeepsTheLastLinesDescenders)
{
    // At leading 0 the lines are closer than their letters are tall: the last one keeps its
    // descenders, and a single line is as tall as at the default leading.
    for (int size : {120, 30})
    {
        int heights[2] = {};
        for (int leading : {4, 0})
        {
            text_render_case t;
            t.set_text(u"Agjpqy");
            t.s->font_size = size, t.s->leading = leading;
            t.s->bg_opacity = 0, t.s->bg_margins = 0;
            ASSERT_TRUE(ink_height(t, 600, 300, &heights[leading ? 0 : 1])) << size << " " << utf16_to_utf8(t.error);
        }
        EXPECT_EQ(heights[1], heights[0]) << "font size " << size;
    }
}

TEST(TextRendering, TinyTextTurnedUpsideDownDraws)
{
    // A block one pixel high turned a half turn is still one pixel high.
    for (int size : {1, 2, 3})
        for (double angle : {180.0, -180.0, 90.0})
        {
            text_render_case t;
            t.set_text(u"tiny text");
            t.s->font_size = size, t.s->angle = angle;
            t.s->bg_opacity = 0, t.s->bg_margins = 0;
            int height = 0;
            EXPECT_TRUE(ink_height(t, 60, 40, &height)) << size << " at " << angle << ": " << utf16_to_utf8(t.error);
        }
}

// Between the measuring of the letters and their drawing (at the start of the run that clears the
// one-bit buffer) the font's instance is pushed out of the cache by others, and no font can be
// found any more: the font's drawing fails as that of a font gone from the disk would.
struct font_lost_before_drawing
{
    static inline bool armed = false;
    strip_runner_hooks kept = strip_hooks;
    FcConfig *fonts = FcConfigGetCurrent();

    font_lost_before_drawing()
    {
        FcConfigReference(fonts);
        armed = true;
        strip_hooks.open_progress = [](progress_state *, int32_t, const char16_t *, bool)
        {
            if (!armed)
                return;
            armed = false;
            HDC dc = CreateCompatibleDC(nullptr);
            for (int i = 0; i < 300; i++)
            {
                LOGFONTW lf{};
                lf.lfHeight = 10 + i;
                std::memcpy(lf.lfFaceName, u"DejaVu Serif", sizeof(u"DejaVu Serif"));
                HFONT font = CreateFontIndirectW(&lf);
                HGDIOBJ old = SelectObject(dc, font);
                TEXTMETRICW tm{};
                GetTextMetricsW(dc, &tm);
                SelectObject(dc, old);
                DeleteObject(font);
            }
            DeleteDC(dc);
            FcConfig *none = FcConfigCreate();
            FcConfigSetCurrent(none);
            FcConfigDestroy(none);
        };
    }
    ~font_lost_before_drawing()
    {
        strip_hooks = kept;
        armed = false;
        FcConfigSetCurrent(fonts);
        FcConfigDestroy(fonts);
    }
    font_lost_before_drawing(const font_lost_before_drawing &) = delete;
    font_lost_before_drawing &operator=(const font_lost_before_drawing &) = delete;
};

TEST(TextRendering, LettersTheFontFailsToDrawFailTheStepWithTheReason)
{
    std::unique_ptr<test_buffer> in(gray_input(200, 100, 255));
    text_render_case t;
    t.set_text(u"Lost");
    t.s->font_size = 40;
    test_buffer out;
    {
        const font_lost_before_drawing lost;
        EXPECT_TRUE(t.render(&in->b, out.get()));
        EXPECT_FALSE(font_lost_before_drawing::armed) << "the font was not lost before the drawing";
    }
    EXPECT_EQ(std::u16string(t.error), u"The text could not be drawn: the font could not draw its letters");
    // With its fonts back the same text draws.
    text_render_case again;
    again.set_text(u"Lost");
    again.s->font_size = 40;
    test_buffer drawn;
    EXPECT_FALSE(again.render(&in->b, drawn.get())) << utf16_to_utf8(again.error);
}

TEST(TextRendering, MeasureCountsTheShadowOffset)
{
    std::unique_ptr<text_settings, decltype(&std::free)> t(
        static_cast<text_settings *>(std::calloc(1, sizeof(text_settings))), &std::free);
    init_default_text_settings(t.get());
    t->macro_image = nullptr;
    std::memcpy(t->text, u"Hello", sizeof(u"Hello"));
    t->size = 50;
    int w0, h0, w1, h1;
    measure_text_settings(nullptr, t.get(), &w0, &h0);
    t->shadow_on = 1;
    t->shadow.offset = 10;
    t->shadow.angle = -45;
    measure_text_settings(nullptr, t.get(), &w1, &h1);
    EXPECT_GT(w0, 0);
    EXPECT_EQ(w1 - w0, 7);
    EXPECT_EQ(h1 - h0, 7);
}

} // namespace
