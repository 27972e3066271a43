// Styled text blocks: the box and its outline band, opacity from coverage, the shadow margin and
// the turned block with its corners.  The coverage is taken from the rasteriser itself, so no
// glyph shape of an installed font is assumed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "controls/text_settings.h"
#include "tests/support/test_buffer.h"
#include "transformations/overlays/styled_text.h"
#include "transformations/overlays/text_raster.h"

namespace
{

// Owns one text_settings on zeroed heap storage, filled with the defaults and then the given text
// and size. Tests change further fields through s before rendering.
struct styled_case
{
    // The memory comes from calloc, so the deleter has to be free and not delete.
    std::unique_ptr<text_settings, decltype(&std::free)> s{static_cast<text_settings *>(std::calloc(1, sizeof(text_settings))),
                                                           &std::free};
    styled_case(const char16_t *text, int size)
    {
        init_default_text_settings(s.get());
        s->macro_image = nullptr;
        int i = 0;
        for (; text[i]; i++)
            s->text[i] = text[i];
        // Ends the text explicitly, so nothing the defaults may have put there can follow it.
        s->text[i] = 0;
        s->size = size;
    }
};

// Renders once, in its constructor, from the settings as they are at that moment; later changes to
// them do not affect it. A failure is only recorded in failed, for the test to check.
struct styled_block
{
    test_buffer out, opacity;
    // Four corners of the text area as x, y pairs, going round from the start of the baseline: its
    // end is at 2 and 3, the opposite corner at 4 and 5, the one above the start at 6 and 7.
    int c[8] = {};
    bool failed;
    explicit styled_block(const text_settings *s)
    {
        failed = render_styled_text(out.get(), opacity.get(), s, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6],
                                    &c[7]);
    }
};

// The coverage the block is built from.
void styled_coverage(const text_settings *s, test_buffer *coverage)
{
    // The bounds found by the first call are input to the second, so the order is fixed. The
    // assertions return from this helper alone, not from the test that called it.
    test_buffer bilevel;
    int x0, y0, x1, y1;
    ASSERT_FALSE(rasterize_styled_text(s, false, bilevel.get(), &x0, &y0, &x1, &y1));
    ASSERT_FALSE(downsample_bilevel_coverage(bilevel.get(), coverage->get(), 4, x0, y0, x1, y1));
}

int blue_at(const pixel_buffer *b, int x, int y)
{
    // Three bytes to a pixel with blue first, whereas the colour arrays in the settings hold blue
    // at index 2.
    return b->rows[y][3 * x];
}

TEST(StyledText, BoxAndOutlineBand)
{
    struct
    {
        // The band stays at least one pixel inside the margin: with margin 8 an outline of 20 is
        // cut to 7, while 2 fits as it is. A margin of 0 leaves no band, and -3 counts as 0.
        int margins, outline, band;
    } cases[] = {{8, 20, 7}, {8, 2, 2}, {0, 5, 0}, {-3, 5, 0}};
    for (const auto &c : cases)
    {
        // Empty text leaves no ink, so a row holds nothing but outline and background.
        styled_case t(u"", 10);
        t.s->margins = c.margins;
        t.s->outline_width = c.outline;
        t.s->background_opacity = 200;
        t.s->outline_color[2] = 10;    // blue 10
        t.s->background_color[2] = 90; // blue 90
        styled_block b(t.s.get());
        ASSERT_FALSE(b.failed);
        test_buffer coverage;
        styled_coverage(t.s.get(), &coverage);
        const int M = c.margins > 0 ? c.margins : 0;
        ASSERT_EQ(b.out.b.width, coverage.b.width + 2 * M);
        ASSERT_EQ(b.out.b.height, coverage.b.height + 2 * M);
        // The middle row stays clear of the top and bottom bands and shows just the left and right
        // ones.
        const int mid = b.out.b.height / 2;
        for (int x = 0; x < b.out.b.width; x++)
        {
            // For a band of 7 this means columns 0 to 6 and the last seven.
            const bool in_band = x < c.band || x > b.out.b.width - c.band - 1;
            EXPECT_EQ(blue_at(&b.out.b, x, mid), in_band ? 10 : 90) << c.margins << " " << x;
            // The band takes the background's opacity as well, so the value is 200 across the
            // whole row.
            EXPECT_EQ(b.opacity.b.rows[mid][x], 200);
        }
        // The text area, without ink: its corners at the margin.
        EXPECT_EQ(b.c[0], M);
        EXPECT_EQ(b.c[1], M);
        EXPECT_EQ(b.c[4], M + coverage.b.width);
        EXPECT_EQ(b.c[5], M + coverage.b.height);
    }
}

TEST(StyledText, OpacityFollowsTheCoverage)
{
    styled_case t(u"Hi", 12);
    t.s->margins = 3;
    test_buffer coverage;
    styled_coverage(t.s.get(), &coverage);
    int inked = 0;
    {
        styled_block b(t.s.get()); // background 0, text 255
        ASSERT_FALSE(b.failed);
        for (int y = 0; y < coverage.b.height; y++)
            for (int x = 0; x < coverage.b.width; x++)
            {
                // The margin of 3 shifts the text area, so coverage pixel (0, 0) lands at (3, 3).
                // With a clear background and opaque text the opacity is the coverage itself.
                EXPECT_EQ(b.opacity.b.rows[y + 3][x + 3], coverage.b.rows[y][x]);
                inked += coverage.b.rows[y][x] != 0;
            }
        EXPECT_EQ(b.opacity.b.rows[0][0], 0);
    }
    // Guards the comparison above, which would also hold if no ink had been drawn at all.
    EXPECT_GT(inked, 0);
    // Opaque box: opaque everywhere; invisible text: the box alone.
    t.s->background_opacity = 255;
    t.s->background_color[0] = t.s->background_color[1] = t.s->background_color[2] = 77;
    t.s->text_opacity = 0;
    styled_block box(t.s.get());
    for (int y = 0; y < box.out.b.height; y++)
        for (int x = 0; x < box.out.b.width; x++)
        {
            ASSERT_EQ(box.opacity.b.rows[y][x], 255);
            // The outermost 2 pixels are outline, black here: a margin of 3 leaves a band of 3 - 1
            // = 2. Everything inside is the background's 77, with no trace of the invisible
            // letters.
            ASSERT_EQ(blue_at(&box.out.b, x, y), y < 2 || x < 2 || y >= box.out.b.height - 2 ||
                                                          x >= box.out.b.width - 2
                                                      ? 0
                                                      : 77);
        }
}

TEST(StyledText, ShadowMarginAndFullTransparency)
{
    styled_case t(u"A", 12);
    t.s->margins = 0;
    // Rendered before the shadow is switched on, as the size to measure the growth against.
    styled_block plain(t.s.get());
    t.s->shadow_on = 1;
    t.s->shadow.offset = 20;
    t.s->shadow.softness = 30;
    t.s->shadow.transparency = 0;
    styled_block shaded(t.s.get());
    ASSERT_FALSE(shaded.failed);
    EXPECT_GT(shaded.out.b.width, plain.out.b.width);
    EXPECT_EQ(shaded.out.b.width - plain.out.b.width, shaded.out.b.height - plain.out.b.height);
    // The growth is the same in both directions and is split evenly, so S is the margin on each
    // side and the text area starts at S.
    const int S = (shaded.out.b.width - plain.out.b.width) / 2;
    EXPECT_EQ(shaded.c[0], S);
    // Some pixel of the shadow shows beside the letter.
    int shadow_pixels = 0;
    for (int y = 0; y < shaded.opacity.b.height; y++)
        for (int x = 0; x < shaded.opacity.b.width; x++)
        {
            // The unshaded block moved in by S. Opacity outside it can only come from the shadow.
            const bool in_text = x >= S && x < S + plain.out.b.width && y >= S && y < S + plain.out.b.height;
            shadow_pixels += !in_text && shaded.opacity.b.rows[y][x] != 0;
        }
    EXPECT_GT(shadow_pixels, 0);

    // The shadow is still on but cannot be seen, so the block must not grow to make room for it.
    t.s->shadow.transparency = 100;
    styled_block none(t.s.get());
    EXPECT_EQ(none.out.b.width, plain.out.b.width);
    EXPECT_EQ(none.out.b.height, plain.out.b.height);
    EXPECT_EQ(none.c[0], 0);
}

TEST(StyledText, QuarterTurnTurnsBoxAndCorners)
{
    styled_case t(u"Wide text", 10);
    t.s->margins = 4;
    t.s->background_opacity = 255;
    styled_block flat(t.s.get());
    t.s->angle = 90;
    styled_block turned(t.s.get());
    ASSERT_FALSE(turned.failed);
    // Width and height of the flat text area, read from its corners and so without the margin.
    const int cw = flat.c[2] - flat.c[0], ch = flat.c[5] - flat.c[1];
    // The text has to be wider than high, or a quarter turn could not be told from no turn.
    ASSERT_GT(cw, ch);
    // Turned anticlockwise on screen: the baseline runs up, the letters' tops point left.
    EXPECT_NEAR(turned.c[2], turned.c[0], 1);
    EXPECT_NEAR(turned.c[3] - turned.c[1], cw, 1);
    EXPECT_NEAR(turned.c[0] - turned.c[6], ch, 1);
    // The turned box is opaque where the flat one's height now stands across.
    const int cx = (turned.c[0] + turned.c[4]) / 2, cy = (turned.c[1] + turned.c[5]) / 2;
    EXPECT_EQ(turned.opacity.b.rows[cy][cx], 255);
    // The flat block's full width, margins included, now stands upright, less at most one pixel.
    EXPECT_GE(turned.out.b.height, flat.out.b.width - 1);
}

} // namespace
