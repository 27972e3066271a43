// Printer device contexts: documents and pages handed to the output, device capabilities,
// drawing on pages, and DIBs that embed a profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcms2.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"

namespace
{
// What the output was given, in order. The refuse flags are read at the moment of each callback,
// so a test can change them between two calls on the same DC.
struct recorded_job
{
    std::vector<std::string> events;
    std::vector<std::vector<uint32_t>> pages;
    int width = 0, height = 0;
    bool refuse_document = false;
    bool refuse_page = false;
};

// The callbacks capture nothing and find the job through the context pointer, so the job has to
// live until the DC is deleted, which can itself call end_document.
printer_output recording_output(recorded_job *job)
{
    printer_output out{};
    out.context = job;
    out.start_document = [](void *c, const char16_t *name)
    {
        auto *j = (recorded_job *)c;
        std::string n;
        for (; *name; name++)
            n += (char)*name;
        j->events.push_back("start " + n);
        // Any value but zero tells the DC that the output refuses.
        return j->refuse_document ? 1 : 0;
    };
    out.take_page = [](void *c, const uint32_t *pixels, int w, int h)
    {
        auto *j = (recorded_job *)c;
        j->events.push_back("page");
        // Copies the pixels, so the page can be examined after the callback has returned. Rows
        // follow each other without padding, w * h values in all.
        j->pages.emplace_back(pixels, pixels + (size_t)w * h);
        j->width = w;
        j->height = h;
        return j->refuse_page ? 1 : 0;
    };
    out.end_document = [](void *c, bool finished)
    {
        ((recorded_job *)c)->events.push_back(finished ? "end" : "abort");
        return 0;
    };
    return out;
}

// Letter paper at 100 DPI with quarter-inch margins left and top, 0.3 inch right and bottom.
const printer_device letter{100, 100, 850, 1100, 25, 25, 770, 1020};
} // namespace

TEST(printer_dc, device_caps_describe_the_sheet)
{
    // No output is given: the capabilities come from the device description alone.
    HDC dc = create_printer_dc(&letter, nullptr);
    ASSERT_NE(dc, nullptr);
    struct
    {
        int index, value;
    } caps[] = {{HORZRES, 770},
                {VERTRES, 1020},
                {LOGPIXELSX, 100},
                {LOGPIXELSY, 100},
                {PHYSICALWIDTH, 850},
                {PHYSICALHEIGHT, 1100},
                {PHYSICALOFFSETX, 25},
                {PHYSICALOFFSETY, 25},
                {TECHNOLOGY, DT_RASPRINTER},
                {HORZSIZE, 195},
                {12345, 0}};
    // HORZSIZE is in whole millimetres: 770 / 100 * 25.4 = 195.58, cut to 195. An unknown index
    // gives 0.
    for (const auto &c : caps)
        EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
    EXPECT_EQ(DeleteDC(dc), TRUE);

    // Screens and memory bitmaps.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetDeviceCaps(screen, PHYSICALWIDTH), 0);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP b = CreateCompatibleBitmap(screen, 40, 30);
    HGDIOBJ old = SelectObject(mem, b);
    EXPECT_EQ(GetDeviceCaps(mem, HORZRES), 40);
    EXPECT_EQ(GetDeviceCaps(mem, VERTRES), 30);
    EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 32);
    SelectObject(mem, old);
    DeleteObject(b);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    // Geometry that cannot be: margins past the paper, no resolution.
    printer_device bad = letter;
    // An offset of 100 and a printable width of 770 reach 870, past the paper's 850.
    bad.offset_x = 100;
    EXPECT_EQ(create_printer_dc(&bad, nullptr), nullptr);
    bad = letter;
    bad.dpi_y = 0;
    EXPECT_EQ(create_printer_dc(&bad, nullptr), nullptr);
}

TEST(printer_dc, each_page_reaches_the_output_white_with_what_was_drawn)
{
    recorded_job job;
    printer_output out = recording_output(&job);
    HDC dc = create_printer_dc(&letter, &out);
    ASSERT_NE(dc, nullptr);
    // Nothing can happen before a document.
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);

    DOCINFOW info{sizeof(DOCINFOW), u"Print Output", nullptr, nullptr, 0};
    int first = StartDocW(dc, &info);
    EXPECT_GT(first, 0);
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR) << "one document at a time";
    EXPECT_EQ(EndPage(dc), SP_ERROR) << "no page open";

    ASSERT_GT(StartPage(dc), 0);
    RECT r{10, 20, 110, 70};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    TextOutW(dc, 200, 200, u"Caption", 7);
    ASSERT_GT(EndPage(dc), 0);
    // This page is never ended by the test. EndDoc has to hand it over, which is why two page
    // events are expected.
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);

    ASSERT_EQ(job.events, (std::vector<std::string>{"start Print Output", "page", "page", "end"}));
    EXPECT_EQ(job.width, 770);
    EXPECT_EQ(job.height, 1020);
    const std::vector<uint32_t> &p = job.pages[0];
    // The index is y * 770 + x, as the page is as wide as the printable area. The top byte is
    // masked off, and red is 0xFF0000 here, while a COLORREF keeps red in its lowest byte.
    EXPECT_EQ(p[20 * 770 + 10] & 0xFFFFFF, 0xFF0000u);
    // FillRect leaves out the right and bottom edges of (10, 20, 110, 70): pixel (109, 69) is the
    // last red one, and row 70 is white again.
    EXPECT_EQ(p[69 * 770 + 109] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p[70 * 770 + 109] & 0xFFFFFF, 0xFFFFFFu);
    bool dark = false;
    for (int y = 200; y < 230; y++)
        for (int x = 200; x < 260; x++)
            dark |= (p[(size_t)y * 770 + x] & 0xFF) < 100;
    EXPECT_TRUE(dark) << "the caption is on the page";
    // The second page was left empty: all white.
    for (uint32_t px : job.pages[1])
        ASSERT_EQ(px & 0xFFFFFF, 0xFFFFFFu);

    // A second document gets a new job number; AbortDoc drops the open page.
    job.events.clear();
    int second = StartDocW(dc, &info);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_GT(StartPage(dc), 0);
    // The open page is not handed over: the events show the start and the abort with no page
    // between them.
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(job.events, (std::vector<std::string>{"start Print Output", "abort"}));
    EXPECT_EQ(GetPixel(dc, 20, 30), CLR_INVALID) << "no page, nothing to draw on";

    // Deleting the DC with a document open aborts it.
    job.events.clear();
    StartDocW(dc, &info);
    EXPECT_EQ(DeleteDC(dc), TRUE);
    EXPECT_EQ(job.events, (std::vector<std::string>{"start Print Output", "abort"}));
    DeleteObject(red);
}

TEST(printer_dc, refusals_of_the_output_are_failures)
{
    recorded_job job;
    printer_output out = recording_output(&job);
    HDC dc = create_printer_dc(&letter, &out);
    DOCINFOW info{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0};
    job.refuse_document = true;
    // A refused document is not left open, so StartPage fails too, and StartDocW can be tried
    // again once the flag is off.
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    job.refuse_document = false;
    ASSERT_GT(StartDocW(dc, &info), 0);
    job.refuse_page = true;
    ASSERT_GT(StartPage(dc), 0);
    // A refused page makes EndPage fail but leaves the document open, so AbortDoc still succeeds
    // and the output hears of it.
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(job.events.back(), "abort");
    DeleteDC(dc);
    // Not a printer.
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_EQ(StartDocW(mem, &info), SP_ERROR);
    DeleteDC(mem);
}

TEST(printer_dc, dibs_with_an_embedded_profile_are_converted_when_the_device_manages_colour)
{
    // A profile whose red primary is pure green: sRGB red comes out green when converted.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    // The order is red, green, blue. The first entry holds the green primary of sRGB and the
    // second the red one, so only those two are exchanged.
    cmsCIExyYTRIPLE primaries{{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE swapped = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size; the second writes the profile right
    // behind the room kept for the header.
    ASSERT_TRUE(cmsSaveProfileToMem(swapped, nullptr, &size));
    std::vector<uint8_t> block(sizeof(BITMAPV5HEADER) + size);
    cmsSaveProfileToMem(swapped, block.data() + sizeof(BITMAPV5HEADER), &size);
    cmsCloseProfile(swapped);
    cmsFreeToneCurve(gamma);

    // Refers to the start of the block, so filling in the fields writes the header in place and
    // leaves the profile behind it untouched.
    BITMAPV5HEADER &h = *(BITMAPV5HEADER *)block.data();
    h = BITMAPV5HEADER{};
    h.bV5Size = sizeof(BITMAPV5HEADER);
    h.bV5Width = 2;
    h.bV5Height = 1;
    h.bV5Planes = 1;
    h.bV5BitCount = 24;
    h.bV5Compression = BI_RGB;
    h.bV5CSType = PROFILE_EMBEDDED;
    h.bV5Intent = LCS_GM_GRAPHICS;
    // The offset counts from the start of the header, so the profile begins directly after it.
    h.bV5ProfileData = sizeof(BITMAPV5HEADER);
    h.bV5ProfileSize = size;
    // Pixels are stored as blue, green, red. Two of them take 6 bytes, and the row is padded to a
    // multiple of 4, which gives 8.
    const uint8_t row[8] = {0, 0, 255, 0, 0, 0, 0, 0}; // red, black

    recorded_job job;
    printer_output out = recording_output(&job);
    HDC dc = create_printer_dc(&letter, &out);
    DOCINFOW info{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0};
    StartDocW(dc, &info);
    StartPage(dc);
    EXPECT_EQ(SetICMMode(dc, ICM_QUERY), ICM_OFF);
    // Without colour management the bytes go as they are.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, row, (const BITMAPINFO *)block.data(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    // The call returns the mode that was in force before, hence ICM_OFF although it turns
    // conversion on.
    EXPECT_EQ(SetICMMode(dc, ICM_DONE_OUTSIDEDC), ICM_OFF);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 1, 2, 1, 0, 0, 0, 1, row, (const BITMAPINFO *)block.data(), DIB_RGB_COLORS), 1);
    COLORREF c = GetPixel(dc, 0, 1);
    // Limits instead of exact values leave room for rounding in the conversion. Black must stay
    // exactly black, whatever the primaries are.
    EXPECT_GT(GetGValue(c), 150) << std::hex << c;
    EXPECT_LT(GetRValue(c), 100) << std::hex << c;
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
    EndDoc(dc);
    DeleteDC(dc);
}
