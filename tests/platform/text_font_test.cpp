// Fonts and text on window surfaces: metrics, substitutes, extents against drawn ink, DrawTextW.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/platform/window_fixture.h"

namespace
{
// Gives each test its own white window of 400 by 300 and a DC on it. Tests choose a font with
// use_font(), draw, and read the result back pixel by pixel.
class text_test : public window_test
{
protected:
    HWND window = nullptr;
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;

    void SetUp() override
    {
        window_test::SetUp();
        // A popup without a border, so client coordinates start at the window's own corner.
        window = CreateWindowExW(0, u"test window", u"text", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
        RECT all{0, 0, 400, 300};
        // White is the ground that ink() measures against, so what was drawn before must be
        // painted over.
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }

    void TearDown() override
    {
        // The font is taken out of the DC before it is deleted, as GDI requires, and the DC is
        // released before its window goes.
        if (old_font)
            SelectObject(dc, old_font);
        ReleaseDC(window, dc);
        if (font)
            DeleteObject(font);
        DestroyWindow(window);
    }

    void use_font(const char16_t *face, int height, int weight = FW_NORMAL, int escapement = 0, BYTE quality = 0)
    {
        // The original font goes back in first, so the previous test font is free to be deleted.
        // The SelectObject at the end then returns that original again, and old_font keeps meaning
        // the font the DC came with, however often this runs.
        if (old_font)
            SelectObject(dc, old_font);
        if (font)
            DeleteObject(font);
        // A positive height asks for the whole cell, a negative one for the characters without
        // internal leading. Escapement is in tenths of a degree and also serves as the
        // orientation, so letters turn with their line.
        font = CreateFontW(height, 0, escapement, escapement, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, quality, 0, face);
        ASSERT_NE(font, nullptr);
        old_font = SelectObject(dc, font);
    }

    // Gives the face the DC really uses, which may differ from the one asked for.
    std::u16string face()
    {
        char16_t name[64] = {};
        GetTextFaceW(dc, 64, name);
        return name;
    }

    // Bounding box of the pixels that are not white within r (client coordinates).
    RECT ink(RECT r = RECT{0, 0, 400, 300})
    {
        // Starts inside out, so an area without ink gives left 10000 and right -1; tests check
        // left < right to notice that. Right and bottom lie one past the last pixel: a single dot
        // at (5, 7) gives 5, 7, 6, 8.
        RECT box{10000, 10000, -1, -1};
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255))
                {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }

    // Pixels come row by row with y1 and x1 left out, so entry i lies at x0 + i % width and y0 + i
    // / width.
    std::vector<COLORREF> row_pixels(int y0, int y1, int x0, int x1)
    {
        std::vector<COLORREF> out;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                out.push_back(GetPixel(dc, x, y));
        return out;
    }
};

TEST(text_layout, logfont_round_trips_through_get_object)
{
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfEscapement = 900;
    std::u16string name = u"Arial";
    // The structure was zeroed, so the name is terminated and its unused tail compares equal in
    // the memcmp below.
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    EXPECT_EQ(GetObjectW(f, sizeof back, &back), (int)sizeof(LOGFONTW));
    EXPECT_EQ(std::memcmp(&lf, &back, sizeof lf), 0);
    EXPECT_TRUE(DeleteObject(f));
    // The stock system font answers with its cell height.
    EXPECT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof back, &back), (int)sizeof(LOGFONTW));
    EXPECT_GT(back.lfHeight, 0);
    // A brush has no LOGFONTW to give, and the call returns 0.
    EXPECT_EQ(GetObjectW(GetStockObject(WHITE_BRUSH), sizeof back, &back), 0);
}

TEST_F(text_test, missing_faces_resolve_to_their_substitutes)
{
    // Names are matched without regard to case, and an unknown or empty name falls back to DejaVu
    // Sans. The substitute fonts must be installed for these cases to hold.
    struct
    {
        const char16_t *asked;
        const char16_t *got;
    } cases[] = {
        {u"Arial", u"Liberation Sans"}, {u"arial", u"Liberation Sans"},     {u"Times New Roman", u"Liberation Serif"},
        {u"Calibri", u"Carlito"},       {u"Segoe UI", u"DejaVu Sans"},      {u"No Such Face At All", u"DejaVu Sans"},
        {u"", u"DejaVu Sans"},          {u"DejaVu Serif", u"DejaVu Serif"},
    };
    for (const auto &c : cases)
    {
        use_font(c.asked, -16);
        EXPECT_EQ(utf16_to_utf8(face()), utf16_to_utf8(c.got)) << utf16_to_utf8(c.asked);
    }
    // Metric compatibility: Arial measures exactly as its stand-in.
    use_font(u"Arial", -40);
    SIZE arial;
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hamburgefonstiv", 15, &arial));
    use_font(u"Liberation Sans", -40);
    SIZE liberation;
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hamburgefonstiv", 15, &liberation));
    // Only the widths are compared, since they decide where lines break when one face stands in
    // for the other.
    EXPECT_EQ(arial.cx, liberation.cx);
}

TEST_F(text_test, metrics_follow_cell_and_character_heights)
{
    const char16_t *faces[] = {u"Arial", u"Calibri", u"Tahoma", u"Times New Roman"};
    for (const char16_t *f : faces)
    {
        for (int h : {8, 13, 24, 72})
        {
            SCOPED_TRACE(testing::Message() << "height " << h);
            TEXTMETRICW cell{}, character{};
            use_font(f, h);
            ASSERT_TRUE(GetTextMetricsW(dc, &cell));
            // Positive height: ascent and descent together fill exactly h.
            EXPECT_EQ(cell.tmHeight, h);
            EXPECT_EQ(cell.tmAscent + cell.tmDescent, cell.tmHeight);
            EXPECT_GT(cell.tmAscent, cell.tmDescent);
            // Limits the leading to about half the cell: for h = 13 it must be below 7.
            EXPECT_LT(cell.tmInternalLeading, h / 2 + 1);
            EXPECT_GT(cell.tmAveCharWidth, 0);
            EXPECT_LT(cell.tmAveCharWidth, h);

            use_font(f, -h);
            ASSERT_TRUE(GetTextMetricsW(dc, &character));
            // Negative height: the leading comes on top of h, so this cell is at least as tall as
            // the one above.
            EXPECT_EQ(character.tmHeight - character.tmInternalLeading, h);
            EXPECT_GE(character.tmHeight, cell.tmHeight);
            EXPECT_EQ(character.tmAscent + character.tmDescent, character.tmHeight);
            // At small sizes the leading may round to 0, so it is checked from 24 up.
            if (h >= 24)
            {
                EXPECT_GT(character.tmInternalLeading, 0);
            }

            SIZE size;
            ASSERT_TRUE(GetTextExtentPoint32W(dc, u"x", 1, &size));
            // The extent's height is that of the full cell, even for a low letter such as x.
            EXPECT_EQ(size.cy, character.tmHeight);
        }
    }
    // Weight: bold is wider.
    TEXTMETRICW regular{}, bold{};
    use_font(u"Arial", -30);
    GetTextMetricsW(dc, &regular);
    SIZE r, b;
    GetTextExtentPoint32W(dc, u"Weight", 6, &r);
    use_font(u"Arial", -30, FW_BOLD);
    GetTextMetricsW(dc, &bold);
    GetTextExtentPoint32W(dc, u"Weight", 6, &b);
    EXPECT_EQ(bold.tmWeight, FW_BOLD);
    EXPECT_GT(b.cx, r.cx);
    // A DC starts with the system font.
    HDC plain = GetDC(window);
    TEXTMETRICW system{};
    EXPECT_TRUE(GetTextMetricsW(plain, &system));
    // The new DC does not inherit the font selected in the fixture's DC.
    EXPECT_EQ(system.tmHeight, 16);
    ReleaseDC(window, plain);
}

TEST_F(text_test, extent_is_the_advance_that_text_out_draws)
{
    for (const char16_t *f : {u"Arial", u"Calibri", u"Segoe UI"})
    {
        use_font(f, -17);
        RECT all{0, 0, 400, 300};
        // Removes the drawing of the previous font in this loop.
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        // The text is divided in the middle of a word, 7 + 9 = 16 characters, so a rounding error
        // in the extent would shift the second part visibly.
        const char16_t *first = u"Wavy Ta";
        const char16_t *second = u"lk, fine!";
        SIZE a, whole;
        ASSERT_TRUE(GetTextExtentPoint32W(dc, first, 7, &a));
        ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Wavy Talk, fine!", 16, &whole));
        // Drawn in two pieces, the second at the first's extent, equals drawn in one (transparent,
        // so the second cell does not wipe the first piece's overhang).
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 10, 10, first, 7);
        TextOutW(dc, 10 + a.cx, 10, second, 9);
        TextOutW(dc, 10, 60, u"Wavy Talk, fine!", 16);
        // Both strips are 30 rows high and start at the top of their text, so equal positions in
        // the two lists are equal places in the drawings.
        std::vector<COLORREF> pieces = row_pixels(10, 40, 0, 400), one = row_pixels(60, 90, 0, 400);
        auto diff = std::mismatch(pieces.begin(), pieces.end(), one.begin());
        EXPECT_TRUE(diff.first == pieces.end())
            << utf16_to_utf8(f) << " differs at " << (diff.first - pieces.begin()) % 400 << ","
            << (diff.first - pieces.begin()) / 400 << " after extent " << a.cx;
        // The ink lies within the measured cell and spans most of it.
        RECT box = ink(RECT{0, 55, 400, 120});
        // One pixel may stick out on the right, and up to four may be missing from the width for
        // the blank margins of the outer letters. The search starts at row 55, five above the
        // cell, so that ink over its top would be noticed.
        EXPECT_GE(box.left, 10);
        EXPECT_LE(box.right, 10 + whole.cx + 1);
        EXPECT_GE(box.right - box.left, whole.cx - 4);
        EXPECT_GE(box.top, 60);
        EXPECT_LE(box.bottom, 60 + whole.cy);
    }
}

TEST_F(text_test, colours_and_background_modes)
{
    use_font(u"Arial", -20);
    SetTextColor(dc, RGB(200, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    // The call returns the mode before it, which shows that a new DC starts opaque.
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    TextOutW(dc, 10, 10, u"II", 2);
    RECT box = ink(RECT{0, 0, 400, 50});
    ASSERT_LT(box.left, box.right);
    std::set<COLORREF> seen;
    for (COLORREF c : row_pixels(box.top, box.bottom, box.left, box.right))
        seen.insert(c);
    // The upright strokes are wide enough to hold pixels of the pure text colour, while the
    // background colour must not appear in transparent mode.
    EXPECT_TRUE(seen.count(RGB(200, 0, 0)));
    EXPECT_FALSE(seen.count(RGB(0, 0, 255)));

    SetBkMode(dc, OPAQUE);
    SIZE size;
    GetTextExtentPoint32W(dc, u"II", 2, &size);
    TextOutW(dc, 10, 100, u"II", 2);
    // Opaque mode fills exactly the measured cell: its first and last pixels are blue, and those
    // one step to the right or below are still white.
    EXPECT_EQ(GetPixel(dc, 10, 100), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 10 + size.cx - 1, 100 + size.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 10 + size.cx, 100), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 10, 100 + size.cy), RGB(255, 255, 255));
}

TEST_F(text_test, antialiased_and_one_bit_rendering)
{
    auto colours = [&]
    {
        std::set<COLORREF> seen;
        for (COLORREF c : row_pixels(0, 80, 0, 400))
            seen.insert(c);
        return seen;
    };
    use_font(u"Arial", -30);
    TextOutW(dc, 5, 5, u"Round O", 7);
    // Black and white alone would be two colours; more than three needs at least two shades
    // between them.
    EXPECT_GT(colours().size(), 3u); // grey levels at the edges
    RECT all{0, 0, 400, 300};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    use_font(u"Arial", -30, FW_NORMAL, 0, NONANTIALIASED_QUALITY);
    TextOutW(dc, 5, 5, u"Round O", 7);
    // Exactly two colours, so not a single edge pixel was smoothed.
    EXPECT_EQ(colours(), (std::set<COLORREF>{RGB(0, 0, 0), RGB(255, 255, 255)}));
}

TEST_F(text_test, escapement_900_runs_upwards)
{
    use_font(u"Arial", -20, FW_NORMAL, 900);
    SIZE size;
    // The extent is measured along the text whatever its direction, so cx is the length that runs
    // up the window here.
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Vertical text", 13, &size));
    TextOutW(dc, 100, 250, u"Vertical text", 13);
    RECT box = ink();
    ASSERT_LT(box.left, box.right);
    EXPECT_GT(box.bottom - box.top, 3 * (box.right - box.left));
    // Turned by 90 degrees, the cell spans size.cy to the right from x = 100 and size.cx upwards
    // from y = 250.
    EXPECT_GE(box.left, 100);
    EXPECT_LE(box.right, 100 + size.cy);
    EXPECT_LE(box.bottom, 250);
    EXPECT_GE(box.top, 250 - size.cx - 1);
}

TEST_F(text_test, draw_text_centres_and_measures)
{
    use_font(u"Arial", -18);
    RECT r{40, 50, 360, 150};
    SIZE size;
    GetTextExtentPoint32W(dc, u"Centred", 7, &size);
    // The return value is the height of the text, not of the rectangle.
    EXPECT_EQ(DrawTextW(dc, u"Centred", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), size.cy);
    RECT box = ink();
    ASSERT_LT(box.left, box.right);
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // The middle of r is (200, 100). The tolerance is there because ink does not fill its cell
    // evenly, more so in height than in width.
    EXPECT_NEAR(cx, 200, 3);
    EXPECT_NEAR(cy, 100, 4);

    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and sets the rectangle to the size of the text instead.
    DrawTextW(dc, u"Centred", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right, size.cx);
    EXPECT_EQ(calc.bottom, size.cy);
    // The prefix character goes unless DT_NOPREFIX keeps it.
    SIZE amp;
    GetTextExtentPoint32W(dc, u"A&B", 3, &amp);
    calc = RECT{0, 0, 0, 0};
    DrawTextW(dc, u"A&B", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(calc.right, amp.cx);
    calc = RECT{0, 0, 0, 0};
    DrawTextW(dc, u"A&B", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_LT(calc.right, amp.cx);
    // Lines stack, and the text is clipped to the rectangle.
    calc = RECT{0, 0, 0, 0};
    // A lone line feed and the pair with a carriage return each end one line, so three lines are
    // counted, not four.
    EXPECT_EQ(DrawTextW(dc, u"one\ntwo\r\nthree", -1, &calc, DT_CALCRECT), 3 * size.cy);
    // Clears the centred word, which would otherwise count as ink of the clipped text.
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    RECT narrow{100, 100, 110, 130};
    DrawTextW(dc, u"Clipped text", -1, &narrow, DT_SINGLELINE);
    box = ink();
    EXPECT_GE(box.left, 100);
    EXPECT_LE(box.right, 110);
}

TEST(text_families, installed_scalable_families)
{
    std::vector<std::u16string> names;
    // A lambda without captures turns into a plain callback pointer, so the vector travels through
    // the last parameter.
    auto collect = [](const LOGFONTW *lf, const TEXTMETRICW *, DWORD type, LPARAM lparam) -> int
    {
        EXPECT_EQ(type, (DWORD)TRUETYPE_FONTTYPE);
        ((std::vector<std::u16string> *)lparam)->push_back(lf->lfFaceName);
        return 1;
    };
    // The call returns what the callback returned last: 1 after a full walk, and 0 in the stopped
    // one below.
    EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, collect, (LPARAM)&names), 1);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The names are sorted, so equal ones would be neighbours and this finds any family listed
    // twice.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const char16_t *f : {u"DejaVu Sans", u"Liberation Sans", u"Carlito"})
        EXPECT_NE(std::find(names.begin(), names.end(), f), names.end());
    // One family on request; a zero from the callback stops the walk.
    names.clear();
    EnumFontFamiliesW(nullptr, u"Carlito", collect, (LPARAM)&names);
    EXPECT_EQ(names, std::vector<std::u16string>{u"Carlito"});
    int calls = 0;
    auto stop = [](const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM lparam) -> int
    {
        ++*(int *)lparam;
        return 0;
    };
    EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, stop, (LPARAM)&calls), 0);
    // The first 0 ends the walk, although several families are installed.
    EXPECT_EQ(calls, 1);
}
} // namespace
