// Text on monochrome bitmaps is pure black and white, whatever the font's quality.
#include <gtest/gtest.h>

#include "platform/win/win.h"

TEST(mono_text, text_on_a_monochrome_bitmap_has_no_grey)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateBitmap(120, 40, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    RECT all{0, 0, 120, 40};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HFONT font = CreateFontW(-15, 0, 0, 0, FW_NORMAL, 1, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, u"Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    SetTextColor(dc, RGB(90, 90, 90));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 2, 2, u"Wavy &Text", 10);
    RECT lower{2, 20, 118, 40};
    DrawTextW(dc, u"Q&ueue", -1, &lower, DT_LEFT | DT_SINGLELINE);
    int black = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++)
        {
            COLORREF p = GetPixel(dc, x, y);
            ASSERT_TRUE(p == 0 || p == RGB(255, 255, 255)) << x << "," << y << " " << std::hex << p;
            black += p == 0;
        }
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
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 120; x++)
        {
            COLORREF p = GetPixel(colour, x, y);
            grey += p != 0 && p != RGB(255, 255, 255);
        }
    EXPECT_GT(grey, 10);
    SelectObject(colour, cold);
    DeleteObject(cb);
    DeleteDC(colour);
    SelectObject(dc, old_font);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(b);
    DeleteDC(dc);
}
