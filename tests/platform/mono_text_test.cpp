// Text on monochrome bitmaps is pure black and white, whatever the font's quality, and its
// one-bit drawing without a bitmap sets the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_text_bits.h"

TEST(mono_text, text_on_a_monochrome_bitmap_has_no_grey)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateBitmap(120, 40, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    RECT all{0, 0, 120, 40};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // Asks for smooth edges on purpose, so that pure black and white can come only from the depth
    // of the bitmap.
    HFONT font = CreateFontW(-15, 0, 0, 0, FW_NORMAL, 1, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, u"Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    // A dark grey that one bit cannot hold. It has to come out as black, not as a pattern or a
    // third colour.
    SetTextColor(dc, RGB(90, 90, 90));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 2, 2, u"Wavy &Text", 10);
    RECT lower{2, 20, 118, 40};
    // TextOutW above draws the ampersand as a character, while DrawTextW takes it as a prefix and
    // underlines the next letter, so the underline is checked for grey as well.
    DrawTextW(dc, u"Q&ueue", -1, &lower, DT_LEFT | DT_SINGLELINE);
    int black = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++)
        {
            COLORREF p = GetPixel(dc, x, y);
            ASSERT_TRUE(p == 0 || p == RGB(255, 255, 255)) << x << "," << y << " " << std::hex << p;
            black += p == 0;
        }
    // Without a minimum of black pixels, a bitmap left all white would pass the loop above.
    EXPECT_GT(black, 100);
    // The same text in colour still gets smooth edges.
    HDC colour = CreateCompatibleDC(nullptr);
    HBITMAP cb = CreateBitmap(120, 40, 1, 32, nullptr);
    HGDIOBJ cold = SelectObject(colour, cb);
    FillRect(colour, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SelectObject(colour, font);
    SetBkMode(colour, TRANSPARENT);
    TextOutW(colour, 2, 2, u"Wavy &Text", 10);
    int grey = 0;
    // Only the upper 20 rows are searched, since this bitmap gets just the first of the two texts,
    // at y = 2.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 120; x++)
        {
            COLORREF p = GetPixel(colour, x, y);
            grey += p != 0 && p != RGB(255, 255, 255);
        }
    EXPECT_GT(grey, 10);
    // Bitmaps are selected out before they are deleted, because GDI does not delete a bitmap that
    // a DC still holds. The font is shared by both DCs and goes last, when neither uses it.
    SelectObject(colour, cold);
    DeleteObject(cb);
    DeleteDC(colour);
    SelectObject(dc, old_font);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(b);
    DeleteDC(dc);
}

// One-bit text without a bitmap: the pixels TextOutW sets in white on a monochrome bitmap, for
// each font, byte offset and clipping at every edge.
TEST(mono_text, text_bits_are_the_pixels_text_out_sets_on_a_monochrome_bitmap)
{
    constexpr int w = 150, h = 70;
    // The set mixes weights, italics and underlines with rotation. Escapement is in tenths of a
    // degree: 900 runs straight up and 300 rises at 30 degrees. A negative height gives the
    // character height, a positive one the cell height.
    const struct
    {
        int height, weight, italic, underline, escapement;
        const char16_t *face;
    } fonts[] = {
        {-22, FW_NORMAL, 0, 0, 0, u"DejaVu Sans"},       {40, FW_BOLD, 1, 0, 0, u"Arial"},
        {-18, FW_NORMAL, 1, 1, 0, u"DejaVu Serif"},      {-16, FW_BOLD, 0, 0, 900, u"DejaVu Sans"},
        {-14, FW_NORMAL, 0, 1, 300, u"Liberation Mono"},
    };
    // The x values 0, 3, 7 and -9 start the text at different bits of a byte. Negative coordinates
    // cut it at the left or top, and the last places cut it at the right or bottom edge.
    const POINT places[] = {{0, 0}, {3, 5}, {7, 11}, {-9, 20}, {60, -12}, {100, 40}, {-40, 52}};
    HDC dc = CreateCompatibleDC(nullptr);
    // A new memory DC holds a monochrome bitmap, so a bitmap compatible with it has one bit per
    // pixel too.
    HBITMAP b = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(dc, b);
    // Rows are padded to 32 bits: (150 + 31) / 32 = 5 words, or 20 bytes. That is 160 bits for 150
    // pixels, and the last 10 must stay clear, which is checked below.
    const int stride = ((w + 31) / 32) * 4;
    std::vector<uint8_t> shown(size_t(stride) * h), drawn(size_t(stride) * h);
    std::vector<uint8_t *> rows(h);
    for (int y = 0; y < h; y++)
        rows[size_t(y)] = drawn.data() + size_t(stride) * size_t(y);
    for (const auto &f : fonts)
        for (const POINT &p : places)
        {
            HFONT font = CreateFontW(f.height, 0, f.escapement, 0, f.weight, DWORD(f.italic), DWORD(f.underline), 0,
                                     DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, f.face);
            HGDIOBJ old_font = SelectObject(dc, font);
            RECT all{0, 0, w, h};
            FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkMode(dc, TRANSPARENT);
            const char16_t text[] = u" Wavy fjord, quiet sky ";
            // Leaves out the terminating null, which std::size counts.
            const int count = int(std::size(text)) - 1;
            ASSERT_TRUE(TextOutW(dc, int(p.x), int(p.y), text, count));
            // BITMAPINFO has room for one colour only, but GetDIBits writes two for a one-bit
            // image, so the header is followed by a table of two.
            struct
            {
                BITMAPINFOHEADER header;
                RGBQUAD colors[2];
            } info{};
            info.header.biSize = sizeof(BITMAPINFOHEADER);
            info.header.biWidth = w;
            info.header.biHeight = -h; // top row first, as the bits are given
            info.header.biPlanes = 1;
            info.header.biBitCount = 1;
            ASSERT_EQ(GetDIBits(dc, b, 0, UINT(h), shown.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
                      h);
            // The buffer is used again for each font and place; bits left from the last round
            // would look like wrong pixels.
            std::fill(drawn.begin(), drawn.end(), uint8_t(0));
            ASSERT_TRUE(draw_text_bits(dc, int(p.x), int(p.y), text, count, rows.data(), w, h));
            int set = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 1
                    // and the mask is 0x80 >> 2 = 0x20.
                    const int bit = 0x80 >> (x & 7);
                    const size_t at = size_t(stride) * size_t(y) + size_t(x >> 3);
                    set += (shown[at] & bit) != 0;
                    ASSERT_EQ(shown[at] & bit, drawn[at] & bit)
                        << utf16_to_utf8(f.face) << " at " << p.x << "," << p.y << ": pixel " << x << "," << y;
                }
            // Nothing past the width, and something drawn wherever level text is in view.
            for (int y = 0; y < h; y++)
                for (int x = w; x < stride * 8; x++)
                    ASSERT_EQ(drawn[size_t(stride) * size_t(y) + size_t(x >> 3)] & (0x80 >> (x & 7)), 0);
            // Two empty images would also be equal, so some pixels are required where the text
            // surely shows. That holds for the places (0,0), (3,5) and (7,11). Rotated text is
            // left out, as it can run out of view.
            if (!f.escapement && p.x >= 0 && p.x < 90 && p.y >= 0 && p.y < 40)
                EXPECT_GT(set, 20) << utf16_to_utf8(f.face);
            SelectObject(dc, old_font);
            DeleteObject(font);
        }
    SelectObject(dc, old);
    DeleteObject(b);
    DeleteDC(dc);
}
