#include "platform/print/pdf_printer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "platform/unicode.h"
#include "platform/win/win_print.h"


namespace
{

// The printing library is opened at the first print, not at every start, with what it needs.
struct print_library
{
    decltype(&::cupsAddOption) add_option = nullptr;
    decltype(&::cupsPrintFile) print_file = nullptr;
    decltype(&::cupsFreeOptions) free_options = nullptr;
};

print_library load_print_library()
{
    print_library l;
    if (void *cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL))
    {
        l.add_option = reinterpret_cast<decltype(l.add_option)>(dlsym(cups, "cupsAddOption"));
        l.print_file = reinterpret_cast<decltype(l.print_file)>(dlsym(cups, "cupsPrintFile"));
        l.free_options = reinterpret_cast<decltype(l.free_options)>(dlsym(cups, "cupsFreeOptions"));
    }
    return l;
}

const print_library &get_print_library()
{
    static const print_library library = load_print_library();
    return library;
}

} // namespace

namespace
{

struct pdf_document
{
    std::string path;
    std::string queue; // empty: the file is the result
    std::string title;
    int copies = 1;
    int dpi;
    int paper_width, paper_height; // device pixels
    int offset_x, offset_y;
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    bool failed = false;
};

int start_pdf(void *context, const char16_t *name)
{
    pdf_document *d = (pdf_document *)context;
    d->title = name ? utf16_to_utf8(name) : "";
    const double points_x = d->paper_width * 72.0 / d->dpi, points_y = d->paper_height * 72.0 / d->dpi;
    d->surface = cairo_pdf_surface_create(d->path.c_str(), points_x, points_y);
    if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(d->surface);
        d->surface = nullptr;
        return 1;
    }
    d->cr = cairo_create(d->surface);
    d->failed = false;
    return 0;
}

int take_pdf_page(void *context, const uint32_t *pixels, int width, int height)
{
    pdf_document *d = (pdf_document *)context;
    if (!d->cr)
        return 1;
    // The page's BGRA rows are the layout of a cairo RGB24 image.
    cairo_surface_t *page = cairo_image_surface_create_for_data((unsigned char *)const_cast<uint32_t *>(pixels),
                                                                CAIRO_FORMAT_RGB24, width, height, width * 4);
    if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(page);
        return 1;
    }
    const double scale = 72.0 / d->dpi;
    // A queue makes the copies of the job itself.
    const int copies = d->queue.empty() ? d->copies : 1;
    for (int copy = 0; copy < copies; copy++)
    {
        cairo_save(d->cr);
        cairo_scale(d->cr, scale, scale);
        cairo_set_source_surface(d->cr, page, d->offset_x, d->offset_y);
        cairo_paint(d->cr);
        cairo_restore(d->cr);
        cairo_show_page(d->cr);
    }
    cairo_surface_destroy(page);
    return cairo_status(d->cr) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

int end_pdf(void *context, bool finished)
{
    pdf_document *d = (pdf_document *)context;
    if (d->cr)
        cairo_destroy(d->cr);
    bool failed = !d->surface;
    if (d->surface)
    {
        cairo_surface_finish(d->surface);
        failed = cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(d->surface);
    }
    d->cr = nullptr;
    d->surface = nullptr;
    if (finished && !failed && !d->queue.empty())
    {
        const print_library &cups = get_print_library();
        if (!cups.add_option || !cups.print_file || !cups.free_options)
            failed = true;
        else
        {
            cups_option_t *options = nullptr;
            const int count = cups.add_option("copies", std::to_string(d->copies).c_str(), 0, &options);
            failed = cups.print_file(d->queue.c_str(), d->path.c_str(), d->title.c_str(), count, options) == 0;
            cups.free_options(count, options);
        }
        std::remove(d->path.c_str());
        return failed ? 1 : 0;
    }
    // An aborted or broken document leaves no half-written file behind.
    if (!finished || failed)
        std::remove(d->path.c_str());
    return finished && failed ? 1 : 0;
}

} // namespace

HDC create_pdf_printer_dc(const char16_t *path, int dpi)
{
    return create_pdf_printer_dc_for(path, dpi, 1, nullptr);
}

HDC create_pdf_printer_dc_for(const char16_t *path, int dpi, int copies, const char16_t *queue)
{
    return create_pdf_printer_dc_on(path, dpi, copies, queue, nullptr);
}

HDC create_pdf_printer_dc_on(const char16_t *path, int dpi, int copies, const char16_t *queue, const print_paper *paper)
{
    const print_paper letter;
    const print_paper &p = paper ? *paper : letter;
    const auto pixels = [dpi](double inches) { return std::llround(inches * dpi); };
    if (!path || !*path || dpi <= 0 || copies < 1)
        return nullptr;
    // Sizes beyond a few metres of paper are nonsense and would overflow the page surface.
    if (!(p.width > 0 && p.height > 0 && p.width <= 200 && p.height <= 200 && p.printable_left >= 0 &&
          p.printable_top >= 0 && p.printable_width > 0 && p.printable_height > 0 &&
          p.printable_left + p.printable_width <= p.width + 1e-9 &&
          p.printable_top + p.printable_height <= p.height + 1e-9))
        return nullptr;
    if (int64_t(dpi) * 200 > 1000000)
        return nullptr;
    // The document lives as long as the program: a printer output's context must outlive its
    // DC, and a DC's lifetime is the caller's.
    static pdf_document document;
    document = pdf_document{};
    document.path = utf16_to_utf8(path);
    document.queue = queue ? utf16_to_utf8(queue) : "";
    document.copies = copies;
    document.dpi = dpi;
    document.paper_width = int(pixels(p.width));
    document.paper_height = int(pixels(p.height));
    document.offset_x = int(pixels(p.printable_left));
    document.offset_y = int(pixels(p.printable_top));
    printer_device device{};
    device.dpi_x = device.dpi_y = dpi;
    device.paper_width = document.paper_width;
    device.paper_height = document.paper_height;
    device.offset_x = document.offset_x;
    device.offset_y = document.offset_y;
    device.printable_width = std::min(int(pixels(p.printable_width)), document.paper_width - document.offset_x);
    device.printable_height = std::min(int(pixels(p.printable_height)), document.paper_height - document.offset_y);
    printer_output output{&document, start_pdf, take_pdf_page, end_pdf};
    return create_printer_dc(&device, &output);
}
