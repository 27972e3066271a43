// The text rasteriser's lines, sizes and ink box, the coverage reduction, the margin copy, the
// point rotation and the hexadecimal labels.  Glyph shapes are the installed fonts' business:
// only structure and arithmetic are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/strings.h"
#include "platform/win/win_gdi.h"
#include "tests/support/test_buffer.h"
#include "transformations/overlays/text_raster.h"

namespace
{

// Builds a font request by cell height when height is positive; GDI reads a negative height as
// character height, which one test below relies on.
LOGFONTW raster_font(int height)
{
    // The zeroed struct also supplies the terminator of lfFaceName, because the copy loop stops
    // before the face's closing null.
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"DejaVu Sans";
    for (int i = 0; face[i]; i++)
        lf.lfFaceName[i] = face[i];
    return lf;
}

// Line height and the extent of a text as the one-bit drawing measures them.
struct raster_metrics
{
    int line_height = 0;
    int extent(const std::u16string &s) const
    {
        // GDI measures the string as a single line and gives line breaks no meaning, so callers
        // pass one line at a time, with the space the rasteriser puts on either side of it.
        SIZE size{};
        GetTextExtentPoint32W(dc, (LPCWSTR)s.c_str(), (int)s.size(), &size);
        return (int)size.cx;
    }
    HDC dc;
    HFONT font;
    explicit raster_metrics(const LOGFONTW &lf) : dc(CreateCompatibleDC(nullptr)), font(CreateFontIndirectW(&lf))
    {
        SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // The internal leading already lies inside tmHeight, so adding it again makes a line
        // taller than the font's cell.
        line_height = tm.tmHeight + tm.tmInternalLeading;
    }
    ~raster_metrics()
    {
        // The font is still selected into the DC, and GDI does not delete a selected font, so the
        // DC has to go first.
        DeleteDC(dc);
        DeleteObject(font);
    }
};

struct raster_result
{
    test_buffer out;
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    bool failed = true;
    raster_result(const std::u16string &text, int alignment, const LOGFONTW &lf, double spacing = 1.0)
    {
        // The call returns true on failure, and its reason argument is left out here. Tests should
        // check failed before they trust the box or the buffer.
        failed = rasterize_text(text.c_str(), alignment, out.get(), &lf, spacing, &x0, &y0, &x1, &y1);
    }
};

bool raster_bit(const pixel_buffer *b, int x, int y)
{
    // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 7 -
    // 2 = 5. Nothing checks the range, so callers keep x and y inside the buffer.
    return (b->rows[y][x >> 3] >> (7 - (x & 7))) & 1;
}

bool same_bits(const pixel_buffer *a, const pixel_buffer *b)
{
    // Comparing sizes first keeps the reads of b in range. Pixels are then compared one by one
    // rather than by whole rows, so stray bits past the width cannot make equal pictures differ.
    if (a->width != b->width || a->height != b->height)
        return false;
    for (int y = 0; y < a->height; y++)
        for (int x = 0; x < a->width; x++)
            if (raster_bit(a, x, y) != raster_bit(b, x, y))
                return false;
    return true;
}

int count_bits(const pixel_buffer *b)
{
    int n = 0;
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            n += raster_bit(b, x, y);
    return n;
}

TEST(TextRaster, LinesGiveTheBufferSize)
{
    const LOGFONTW lf = raster_font(40);
    raster_metrics m(lf);
    const int lh = m.line_height;
    ASSERT_GT(lh, 40);

    // An empty text still counts as one line: it is as wide as its two surrounding spaces, and
    // half a line is added to the height. With a line height of 47 that gives 47 + 23 = 70 rows.
    raster_result empty(u"", 0, lf);
    ASSERT_FALSE(empty.failed);
    EXPECT_EQ(empty.out.b.type, pixel_type_bilevel);
    EXPECT_EQ(empty.out.b.resolution, 100.0);
    EXPECT_EQ(empty.out.b.width, m.extent(u"  "));
    EXPECT_EQ(empty.out.b.height, lh + lh / 2);
    EXPECT_EQ(count_bits(&empty.out.b), 0);
    // No ink: the whole buffer.
    EXPECT_EQ(empty.x0, 0);
    EXPECT_EQ(empty.y0, 0);
    EXPECT_EQ(empty.x1, empty.out.b.width - 1);
    EXPECT_EQ(empty.y1, empty.out.b.height - 1);

    // A closing line break opens a second, empty line, which takes its full height.
    raster_result trailing(u"AB\r\n", 0, lf);
    EXPECT_EQ(trailing.out.b.height, 2 * lh + lh / 2);
    EXPECT_EQ(trailing.out.b.width, m.extent(u" AB "));

    // 600 breaks would make 601 lines, but the height stops growing at 512.
    std::u16string many;
    for (int i = 0; i < 600; i++)
        many += u"x\r\n";
    raster_result capped(many, 0, lf);
    EXPECT_EQ(capped.out.b.height, 512 * lh + lh / 2);
}

TEST(TextRaster, EveryLineEndSplitsTheSameWay)
{
    const LOGFONTW lf = raster_font(24);
    raster_result crlf(u"AB\r\nXY", 0, lf);
    ASSERT_FALSE(crlf.failed);
    // Two blank buffers would also compare equal, so there must be ink before the comparison means
    // anything.
    EXPECT_GT(count_bits(&crlf.out.b), 0);
    for (const char16_t *text : {u"AB\nXY", u"AB\rXY"})
    {
        raster_result other(text, 0, lf);
        EXPECT_TRUE(same_bits(&crlf.out.b, &other.out.b)) << std::u16string(text).size();
    }
    // The ink box holds every set bit and is tight.
    const pixel_buffer *b = &crlf.out.b;
    // Holding every bit is not enough, since a box that is too large would do that too. Each flag
    // records that some ink touches that side, which proves the box tight.
    bool left = false, right = false, low = false, high = false;
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            if (raster_bit(b, x, y))
            {
                EXPECT_TRUE(x >= crlf.x0 && x <= crlf.x1 && y >= crlf.y0 && y <= crlf.y1);
                left |= x == crlf.x0, right |= x == crlf.x1, low |= y == crlf.y0, high |= y == crlf.y1;
            }
    EXPECT_TRUE(left && right && low && high);
}

TEST(TextRaster, SpacingAndAlignment)
{
    const LOGFONTW lf = raster_font(24);
    raster_metrics m(lf);
    // Zero and negative spacings must draw exactly what 1.0 draws.
    raster_result normal(u"Ag\r\nAg", 0, lf, 1.0);
    for (double spacing : {0.0, -1.0})
    {
        raster_result other(u"Ag\r\nAg", 0, lf, spacing);
        EXPECT_TRUE(same_bits(&normal.out.b, &other.out.b)) << spacing;
    }
    raster_result doubled(u"Ag\r\nAg", 0, lf, 2.0);
    // Both the line step and the extra half line scale with the spacing: for a line height of 47
    // the step is 94, and the height is 2 * 94 + 47 = 235.
    EXPECT_EQ(doubled.out.b.height, 2 * (2 * m.line_height) + m.line_height);

    // An alignment other than 0, 1 or 2 is not a failure: nothing is drawn, and the ink box falls
    // back to the whole buffer.
    raster_result none(u"Ag", 3, lf);
    ASSERT_FALSE(none.failed);
    EXPECT_EQ(count_bits(&none.out.b), 0);
    EXPECT_EQ(none.x1, none.out.b.width - 1);
    EXPECT_EQ(none.y1, none.out.b.height - 1);

    // The short top line stands at 0, at (W - w) / 2 or at W - w; the long one fills the width.
    const std::u16string text = u"i\r\nMMMM";
    // Both extents include the surrounding spaces. With W = 100 and w = 20 the short line moves by
    // 40 when centred and by 80 when right-aligned.
    const int W = m.extent(u" MMMM "), w = m.extent(u" i ");
    raster_result left(text, 0, lf), centred(text, 1, lf), right(text, 2, lf);
    ASSERT_EQ(left.out.b.width, W);
    const int H = left.out.b.height;
    for (auto [result, shift] : {std::pair{&centred, (W - w) / 2}, std::pair{&right, W - w}})
    {
        // Rows count from the bottom, so the first line of text lies in the highest rows. Only its
        // own w columns are compared, each against the column shifted by the expected amount.
        for (int y = H - m.line_height; y < H; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(raster_bit(&left.out.b, x, y), raster_bit(&result->out.b, x + shift, y)) << shift;
    }
}

TEST(TextRaster, LinesCloserThanTheirCellsKeepTheLastOneWhole)
{
    // The ink reaches as far below the last line's top at every spacing: at one half the lines
    // overlap, and the buffer still holds the last one's descenders.
    const LOGFONTW lf = raster_font(80);
    raster_metrics m(lf);
    const struct
    {
        const char16_t *text;
        int lines;
    } cases[] = {{u"Agjpqy", 1}, {u"Ag\r\njpqy", 2}, {u"A\r\nB\r\ngjpqy", 3}};
    for (const auto &c : cases)
    {
        int depth[2] = {};
        for (int k : {0, 1})
        {
            const double spacing = k ? 0.5 : 1.0;
            raster_result r(c.text, 0, lf, spacing);
            ASSERT_FALSE(r.failed);
            const int lh = (int)std::lround(m.line_height * spacing);
            // Taking away the steps between the lines leaves the distance from the top of the
            // first line's ink to the lowest descender. With three lines, a step of 90 and ink 260
            // high this is 80; at half spacing the step is 45, and the ink must be 170 high to
            // give 80 again. A cut descender would make the second figure smaller.
            depth[k] = (r.y1 - r.y0) - (c.lines - 1) * lh;
        }
        EXPECT_EQ(depth[1], depth[0]) << c.lines << " lines";
    }
}

TEST(TextRaster, LargeOneBitFontsAreDrawnAtTheirSizeOrRefused)
{
    raster_result big(u"", 0, raster_font(5000));
    ASSERT_FALSE(big.failed);
    // One line plus its half is at least 7500 rows; the internal leading can only add to that.
    EXPECT_GE(big.out.b.height, 5000 + 2500);

    raster_result refused(u"A", 0, raster_font(16001));
    EXPECT_TRUE(refused.failed);
    EXPECT_FALSE(has_pixels(&refused.out.b));
    // The limit applies to the size of the height whatever its sign, so asking by character height
    // is refused as well.
    const LOGFONTW lf = raster_font(-16001);
    test_buffer out;
    int x0, y0, x1, y1;
    const char16_t *why = nullptr;
    EXPECT_TRUE(rasterize_text(u"A", 0, out.get(), &lf, 1.0, &x0, &y0, &x1, &y1, &why));
    // A reason that was never set becomes an empty string, so the test reports a mismatch instead
    // of reading through null.
    EXPECT_EQ(std::u16string(why ? why : u""), u"the font is too large for its letters to be drawn");
}

TEST(TextRaster, CoverageOfBlocks)
{
    // Block k of a 68 x 4 strip holds k set pixels: the 17 levels of a full 4 x 4 block.
    test_buffer strip(pixel_type_bilevel, 68, 4);
    for (int k = 0; k <= 16; k++)
        for (int i = 0; i < k; i++)
        {
            // Each block fills from its row 0, left to right: for k = 6 the last pixel, i = 5,
            // lands at x = 24 + 1 = 25, y = 1.
            const int x = 4 * k + i % 4, y = i / 4;
            strip.b.rows[y][x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    test_buffer levels;
    // The box corners are inclusive, so 0 to 67 and 0 to 3 cover the whole strip.
    ASSERT_FALSE(downsample_bilevel_coverage(strip.get(), levels.get(), 4, 0, 0, 67, 3));
    ASSERT_EQ(levels.b.width, 17);
    ASSERT_EQ(levels.b.height, 1);
    // The division truncates: one pixel of 16 gives 15, and eight give 127.
    for (int k = 0; k <= 16; k++)
        EXPECT_EQ(levels.b.rows[0][k], 255 * k / 16) << k;

    // Edge blocks of a 10 x 10 buffer count only the pixels they hold.
    struct
    {
        // The divisor in value is the number of pixels the block really has. One set pixel in a
        // block 2 wide and 4 high gives 255 / 8 = 31, where a full block would give 15.
        int x, y, column, row, value;
    } cases[] = {
        {9, 9, 2, 2, 255 / 4}, // 2 x 2 corner block
        {9, 0, 2, 0, 255 / 8}, // 2 wide, 4 high
        {0, 9, 0, 2, 255 / 8}, // 4 wide, 2 high
        {5, 5, 1, 1, 255 / 16},
    };
    for (const auto &c : cases)
    {
        test_buffer one(pixel_type_bilevel, 10, 10);
        one.b.rows[c.y][c.x >> 3] |= uint8_t(0x80 >> (c.x & 7));
        test_buffer out;
        ASSERT_FALSE(downsample_bilevel_coverage(one.get(), out.get(), 4, 0, 0, 9, 9));
        ASSERT_EQ(out.b.width, 3);
        ASSERT_EQ(out.b.height, 3);
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++)
                EXPECT_EQ(out.b.rows[row][column], column == c.column && row == c.row ? c.value : 0)
                    << c.x << "," << c.y;
    }
}

TEST(TextRaster, CoverageIsThePlainCountFromAnyColumn)
{
    // Ragged ink; boxes from every bit of a byte, before the source and past its edges; the bits
    // of the rows' bytes past the width clear, then set (they are not pixels).
    constexpr int w = 45, h = 23;
    test_buffer src(pixel_type_bilevel, w, h);
    // A fixed seed gives the same ink on every run. The top byte decides each pixel, setting about
    // 110 of 256, because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            seed = seed * 1664525u + 1013904223u;
            if ((seed >> 24) < 110)
                src.b.rows[y][x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    // The clear pass has to come first: the second pass sets the spare bits in src and nothing
    // clears them again.
    for (bool beyond : {false, true})
    {
        if (beyond)
            for (int y = 0; y < h; y++)
                for (int x = w; x < 8 * src.b.row_bytes; x++)
                    src.b.rows[y][x >> 3] |= uint8_t(0x80 >> (x & 7));
        for (int n : {4, 3})
            for (int x0 : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 9, 13, 44})
                for (int y0 : {-2, 0, 1})
                {
                    const int x1 = x0 + 37, y1 = y0 + 21;
                    test_buffer out;
                    ASSERT_FALSE(downsample_bilevel_coverage(src.get(), out.get(), n, x0, y0, x1, y1));
                    // The 38 columns of the box round up to whole blocks: 10 for n = 4 and 13 for
                    // n = 3.
                    ASSERT_EQ(out.b.width, (x1 - x0 + n) / n);
                    for (int i = 0; i < out.b.height; i++)
                        for (int j = 0; j < out.b.width; j++)
                        {
                            // The plain count runs over whole blocks, even where the last one
                            // reaches past x1 or y1; only the edges of the source limit it.
                            int counted = 0, set = 0;
                            for (int y = y0 + n * i; y < y0 + n * i + n; y++)
                                for (int x = x0 + n * j; x < x0 + n * j + n; x++)
                                    if (x >= 0 && x < w && y >= 0 && y < h)
                                        counted++, set += (src.b.rows[y][x >> 3] >> (7 - (x & 7))) & 1;
                            // A block wholly outside the source has no pixels to divide by and
                            // must be 0. From x0 = 44 only the first column of blocks touches the
                            // picture.
                            ASSERT_EQ(out.b.rows[i][j], counted ? 255 * set / counted : 0)
                                << "n " << n << " from " << x0 << "," << y0 << " block " << j << "," << i
                                << (beyond ? ", bits set past the width" : "");
                        }
                }
    }
}

TEST(TextRaster, PaddingKeepsTheSourceInTheMiddle)
{
    test_buffer src(pixel_type_gray8, 2, 1);
    src.b.rows[0][0] = 10, src.b.rows[0][1] = 20;
    test_buffer out;
    // A margin of 2 on every side turns 2 x 1 into 6 x 5, with the source starting at column 2,
    // row 2 and zeros all around it.
    ASSERT_FALSE(pad_gray8_buffer(src.get(), out.get(), 2));
    ASSERT_EQ(out.b.width, 6);
    ASSERT_EQ(out.b.height, 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(out.b.rows[y][x], y == 2 && x == 2 ? 10 : y == 2 && x == 3 ? 20 : 0) << x << "," << y;
}

TEST(TextRaster, PointsTurnAboutTheBoxCentre)
{
    struct
    {
        // The centre is ((w - 1) / 2, (h - 1) / 2), halves included: in the 4 x 2 box it is (1.5,
        // 0.5), so a half turn takes (0, 0) to (3, 1). With rows counted from the bottom, positive
        // angles turn clockwise.
        int x, y, w, h;
        double angle;
        int ox, oy;
    } cases[] = {
        {0, 0, 11, 11, 90, 0, 10},  // bottom left goes to top left
        {0, 0, 11, 11, -90, 10, 0}, // and the other way to bottom right
        {3, 7, 11, 11, 0, 3, 7},
        {5, 5, 11, 11, 37, 5, 5},
        {0, 0, 4, 2, 180, 3, 1},
    };
    for (const auto &c : cases)
    {
        int ox, oy;
        rotate_point_in_box(c.x, c.y, c.w, c.h, c.angle, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.angle;
        EXPECT_EQ(oy, c.oy) << c.angle;
    }
}

TEST(TextRaster, HexLabels)
{
    struct
    {
        // Only the low 16 bits are shown, so 0x1F600 becomes F600; small values are padded with
        // zeros to four digits.
        unsigned value;
        const char16_t *text;
    } cases[] = {{0x1F600, u"F600"}, {10, u"000A"}, {0, u"0000"}, {0xFFFF, u"FFFF"}, {0xD800, u"D800"}};
    for (const auto &c : cases)
    {
        // Four digits and the terminator, which the string comparison below needs in order to
        // stop.
        char16_t out[5];
        format_hex4(c.value, out);
        EXPECT_EQ(std::u16string(out), std::u16string(c.text)) << c.value;
    }
}

} // namespace
