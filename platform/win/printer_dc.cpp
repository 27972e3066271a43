// Printer device contexts: documents of pages drawn on surfaces, device capabilities, and the
// colour conversion a printer applies to DIBs that carry their own ICC profile.
#include "platform/win/win_print.h"

#include <new>
#include <string>

#include "lcms2.h"
#include "platform/win/win_internal.h"

// Lets ordinary drawing calls reach a printer by giving a device context a page bitmap to draw on.
// A printer context owns a printer_record, whose output callbacks receive the document. Calls run
// in the order StartDocW, then StartPage and EndPage for a page, then EndDoc or AbortDoc;
// document_open and page_open hold that order, so EndPage without an open page gets SP_ERROR. The
// context has a surface just while a page is open. GetDeviceCaps answers from the same device
// record, and the printer_dib functions build, run and free an lcms2 transform for DIBs with an
// embedded profile.
struct printer_record
{
    printer_device device;
    printer_output output;
    bool document_open = false;
    bool page_open = false;
    surface_record page;
};

namespace
{
// Pages larger than this (a sheet at several thousand DPI) are refused.
const int64_t max_page_pixels = (int64_t)1 << 28;

// Null for a handle get_dc does not know, another kind of context or a missing record, so callers
// need one test before they use dc->printer.
dc_record *get_printer(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc && dc->kind == dc_printer && dc->printer ? dc : nullptr;
}

// clear() keeps the vector's capacity, so shrink_to_fit asks for the memory back: a page at the
// size limit takes 2^28 pixels of 4 bytes, 1 GiB. dc->surface points at p->page and has to be
// dropped with it.
void close_page(dc_record *dc)
{
    printer_record *p = dc->printer;
    p->page_open = false;
    p->page.pixels.clear();
    p->page.pixels.shrink_to_fit();
    p->page.width = p->page.height = 0;
    dc->surface = nullptr;
    dc->clip.rects.clear();
    dc->has_user_clip = false;
    dc->visible.rects.clear();
}

// True when the output could not deliver the finished document.
bool end_document(dc_record *dc, bool finished)
{
    printer_record *p = dc->printer;
    if (p->page_open)
        close_page(dc);
    // The document already counts as closed when the callback runs. A missing callback counts as
    // success.
    p->document_open = false;
    return p->output.end_document && p->output.end_document(p->output.context, finished) != 0;
}

int next_job_number()
{
    static int job = 0;
    // Runs 1, 2, ... 0x7FFFFFFE and then back to 1, so a job number is never zero or negative and
    // can't be taken for SP_ERROR.
    job = job % 0x7FFFFFFE + 1;
    return job;
}

// 25.4 mm per inch in whole numbers, rounded down: 4800 pixels at 600 DPI give 4800 * 254 / 6000 =
// 203. dpi must not be 0.
int scale_to_dpi(int pixels, int dpi)
{
    // millimetres
    return (int)((int64_t)pixels * 254 / ((int64_t)dpi * 10));
}
} // namespace

HDC create_printer_dc(const printer_device *device, const printer_output *output)
{
    if (!device)
        return nullptr;
    const printer_device &d = *device;
    // The printable area must lie inside the paper. Sums and the product are taken in 64 bits so
    // that large sizes can't wrap past the tests.
    if (d.dpi_x <= 0 || d.dpi_y <= 0 || d.printable_width <= 0 || d.printable_height <= 0 || d.offset_x < 0 ||
        d.offset_y < 0 || (int64_t)d.offset_x + d.printable_width > d.paper_width ||
        (int64_t)d.offset_y + d.printable_height > d.paper_height ||
        (int64_t)d.printable_width * d.printable_height > max_page_pixels)
        return nullptr;
    printer_record *p = new (std::nothrow) printer_record;
    // dc is also null when the record could not be allocated, so one test covers both failures;
    // delete accepts a null p.
    dc_record *dc = p ? new (std::nothrow) dc_record : nullptr;
    if (!dc)
    {
        delete p;
        return nullptr;
    }
    p->device = d;
    // Without an output the callbacks are empty. They are tested before use, so documents still
    // run and their pages are dropped.
    p->output = output ? *output : printer_output{};
    dc->kind = dc_printer;
    dc->printer = p;
    dc->brush = (HBRUSH)GetStockObject(WHITE_BRUSH);
    dc->pen = (HPEN)GetStockObject(BLACK_PEN);
    register_dc(dc);
    return dc;
}

void delete_printer_dc(dc_record *dc)
{
    // An open document is reported as unfinished while the context and its record still exist.
    if (dc->printer && dc->printer->document_open)
        end_document(dc, false);
    unregister_dc(dc);
    delete dc->printer;
    delete dc;
}

int StartDocW(HDC hdc, const DOCINFOW *info)
{
    dc_record *dc = get_printer(hdc);
    if (!dc || dc->printer->document_open)
        return SP_ERROR;
    printer_record *p = dc->printer;
    const char16_t *name = info && info->lpszDocName ? info->lpszDocName : u"";
    // A nonzero answer refuses the document, which then stays closed, so StartDocW may be tried
    // again.
    if (p->output.start_document && p->output.start_document(p->output.context, name))
        return SP_ERROR;
    p->document_open = true;
    return next_job_number();
}

int StartPage(HDC hdc)
{
    dc_record *dc = get_printer(hdc);
    if (!dc || !dc->printer->document_open)
        return SP_ERROR;
    printer_record *p = dc->printer;
    // A second StartPage keeps the open page and what is drawn on it.
    if (p->page_open)
        return 1;
    try
    {
        // Opaque white paper. When memory runs out no page flag or surface has been set yet, so
        // the document stays open without a page.
        p->page.pixels.assign((size_t)p->device.printable_width * p->device.printable_height, 0xFFFFFFFFu);
    }
    catch (const std::bad_alloc &)
    {
        return SP_ERROR;
    }
    p->page.width = p->device.printable_width;
    p->page.height = p->device.printable_height;
    p->page_open = true;
    dc->surface = &p->page;
    dc->clip.rects.assign(1, RECT{0, 0, p->page.width, p->page.height});
    dc->has_user_clip = false;
    dc->visible.rects.clear();
    return 1;
}

int EndPage(HDC hdc)
{
    dc_record *dc = get_printer(hdc);
    if (!dc || !dc->printer->page_open)
        return SP_ERROR;
    printer_record *p = dc->printer;
    int failed = 0;
    // The pixels are valid just during this call, since close_page frees them next, whether or not
    // the output took the page.
    if (p->output.take_page)
        failed = p->output.take_page(p->output.context, p->page.pixels.data(), p->page.width, p->page.height);
    close_page(dc);
    return failed ? SP_ERROR : 1;
}

int EndDoc(HDC hdc)
{
    dc_record *dc = get_printer(hdc);
    if (!dc || !dc->printer->document_open)
        return SP_ERROR;
    int result = 1;
    // A page left open is delivered first. If that fails, the document is still ended, but as
    // unfinished.
    if (dc->printer->page_open && EndPage(hdc) <= 0)
        result = SP_ERROR;
    if (end_document(dc, result > 0))
        result = SP_ERROR;
    return result;
}

int AbortDoc(HDC hdc)
{
    dc_record *dc = get_printer(hdc);
    if (!dc || !dc->printer->document_open)
        return SP_ERROR;
    // An open page is discarded here without reaching take_page.
    end_document(dc, false);
    return 1;
}

int SetICMMode(HDC hdc, int mode)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return 0;
    if (mode == ICM_QUERY)
        return dc->icm_mode;
    if (mode != ICM_OFF && mode != ICM_ON && mode != ICM_DONE_OUTSIDEDC)
        return 0;
    int old = dc->icm_mode;
    dc->icm_mode = mode;
    return old;
}

int GetDeviceCaps(HDC hdc, int index)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return 0;
    if (dc->kind == dc_printer && dc->printer)
    {
        const printer_device &d = dc->printer->device;
        switch (index)
        {
        case TECHNOLOGY: return DT_RASPRINTER;
        case HORZSIZE: return scale_to_dpi(d.printable_width, d.dpi_x);
        case VERTSIZE: return scale_to_dpi(d.printable_height, d.dpi_y);
        case HORZRES: return d.printable_width;
        case VERTRES: return d.printable_height;
        // Reports 24 colour bits, although the page surface holds 32-bit words.
        case BITSPIXEL: return 24;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case LOGPIXELSX: return d.dpi_x;
        case LOGPIXELSY: return d.dpi_y;
        case PHYSICALWIDTH: return d.paper_width;
        case PHYSICALHEIGHT: return d.paper_height;
        case PHYSICALOFFSETX: return d.offset_x;
        case PHYSICALOFFSETY: return d.offset_y;
        }
        return 0;
    }
    int dpi = 96;
    if (window_record *w = get_window(dc->hwnd))
        dpi = (int)w->dpi;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    bool mono = false;
    // A memory context is measured by its selected surface, not by the screen.
    if (dc->kind == dc_memory && dc->surface)
    {
        width = dc->surface->width;
        height = dc->surface->height;
        mono = dc->bitmap && dc->bitmap->bits_per_pixel == 1;
    }
    switch (index)
    {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return scale_to_dpi(width, dpi);
    case VERTSIZE: return scale_to_dpi(height, dpi);
    case HORZRES: return width;
    case VERTRES: return height;
    case BITSPIXEL: return mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return mono ? 2 : -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// DIBs with their own profile on a printer

void *printer_dib_transform(dc_record *dc, const BITMAPINFO *info)
{
    // The size test comes before the V5 fields are read, because shorter headers don't have them.
    if (dc->kind != dc_printer || (dc->icm_mode != ICM_ON && dc->icm_mode != ICM_DONE_OUTSIDEDC) || !info ||
        info->bmiHeader.biSize < sizeof(BITMAPV5HEADER))
        return nullptr;
    const BITMAPV5HEADER &h = *(const BITMAPV5HEADER *)info;
    if (h.bV5CSType != PROFILE_EMBEDDED || h.bV5ProfileSize == 0 || h.bV5ProfileData < h.bV5Size ||
        h.bV5ProfileSize > (1u << 26))
        return nullptr;
    cmsHPROFILE in = cmsOpenProfileFromMem((const uint8_t *)info + h.bV5ProfileData, h.bV5ProfileSize);
    if (!in)
        return nullptr;
    // The target is sRGB, the same for all printers; intents not listed below stay perceptual.
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsUInt32Number intent = INTENT_PERCEPTUAL;
    switch (h.bV5Intent)
    {
    case LCS_GM_BUSINESS: intent = INTENT_SATURATION; break;
    case LCS_GM_GRAPHICS: intent = INTENT_RELATIVE_COLORIMETRIC; break;
    case LCS_GM_ABS_COLORIMETRIC: intent = INTENT_ABSOLUTE_COLORIMETRIC; break;
    }
    // Pixels are 0xAARRGGBB words: bytes B, G, R, A in memory.
    cmsHTRANSFORM t = out ? cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, intent, cmsFLAGS_NOCACHE) : nullptr;
    // lcms2 transforms don't need their profiles once created, so both are closed even when
    // creation failed.
    cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    return t;
}

// Converts in place; a null transform leaves the row as it is, so callers needn't test for one.
void printer_dib_row(void *transform, uint32_t *pixels, int count)
{
    if (transform && count > 0)
        cmsDoTransform((cmsHTRANSFORM)transform, pixels, pixels, (cmsUInt32Number)count);
}

void printer_dib_done(void *transform)
{
    if (transform)
        cmsDeleteTransform((cmsHTRANSFORM)transform);
}
