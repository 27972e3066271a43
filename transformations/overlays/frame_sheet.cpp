// The framer's sheet: a print of the framed output and the sizes of frame, mats, image
// and border in the window's units, on the printer chosen in the print dialog.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/print/print_dialog.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"
#include "print/print_bands.h"
#include "transformations/overlays/frame_core.h"

namespace
{

// Turns a frame's settings and laid-out state into lines of text and prints them under a picture
// of the framed output. frame_cutting_sheet_lines uses no device: it measures rectangles in output
// pixels, scales them to inches and converts those to display units. print_frame_sheet asks for a
// printer, renders the output at full size into the state, draws it, then sends the lines one by
// one through print_spec_line, which keeps the position in a sheet_page and turns the page.
constexpr int sheet_printer_dpi = 300;
// Indexed by frame_style in the order of the Frame window's Profile list, so the two must change
// together.
constexpr const char16_t *sheet_style_names[9] = {
    u"Flat",    u"Slightly Rounded", u"Moderately Rounded",    u"Fully Rounded", u"Beveled",
    u"Reverse Beveled", u"Round Beveled", u"Reverse Round Beveled", u"Triple Bead",
};

struct sheet_units
{
    double factor;
    const char16_t *format;
};

// Lengths are held in inches and the factor converts them. The values follow the Units list, 0
// inches, 1 centimetres, 2 millimetres, so 2 inches become 5.08 or 50.8. An unknown value counts
// as centimetres.
sheet_units units_of(int32_t units)
{
    switch (units)
    {
    case 0: return {1.0, u"%3f"};
    case 2: return {25.4, u"%1f"};
    default: return {2.54, u"%2f"};
    }
}

std::u16string sheet_number(const sheet_units &u, double inches)
{
    char16_t text[64];
    format_text_c(text, 64, u.format, inches * u.factor);
    return text;
}

// All four strings go to the formatter whatever the format uses, so a format may hold at most four
// %s; arguments left out are empty strings.
std::u16string sheet_line(const char16_t *format, const std::u16string &a, const std::u16string &b = {},
                          const std::u16string &c = {}, const std::u16string &d = {})
{
    char16_t text[512];
    format_text_c(text, 512, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

const char16_t *sheet_texture_name(int32_t texture)
{
    // The upper bound is inclusive because the numbered textures start at 1, after an entry 0.
    return texture >= 0 && texture <= frame_texture_count ? frame_texture_names[texture] : u"";
}

void add_mat_lines(std::vector<std::u16string> *lines, const char16_t *title, const mat_settings &m,
                   const sheet_units &u)
{
    lines->push_back(title);
    lines->push_back(m.opening == 1 ? u"    Oval Opening" : u"    Rectangular opening");
    lines->push_back(sheet_line(u"    Mat widths (left, right, top, bottom) = (%s, %s, %s, %s)",
                                sheet_number(u, m.left), sheet_number(u, m.right), sheet_number(u, m.top),
                                sheet_number(u, m.bottom)));
    lines->push_back(m.bevel == 0 ? u"    45 degree bevel" : m.bevel == 1 ? u"    60 degree bevel" : u"    no bevel");
    lines->push_back(sheet_line(u"    Mat style: %s", sheet_texture_name(m.texture)));
    lines->push_back(u"");
}

// The page as the printer gives it, and where the next line goes.
struct sheet_page
{
    HDC dc;
    int line_height, left, top, bottom;
    int x, y;
};

// An empty text draws nothing but still takes a line, which gives the blank rows between sections.
// The page turns after the line that reaches the bottom, so the next caller finds room for a line.
void print_spec_line(sheet_page *p, const std::u16string &text)
{
    if (!text.empty())
        TextOutW(p->dc, p->x, p->y, text.c_str(), int(text.size()));
    p->y += p->line_height;
    p->x = p->left;
    if (p->y >= p->bottom)
    {
        EndPage(p->dc);
        StartPage(p->dc);
        p->y = p->top;
    }
}

} // namespace

std::vector<std::u16string> frame_cutting_sheet_lines(const frame_settings *s, const frame_state *st)
{
    const sheet_units u = units_of(s->units);
    // Lengths measured in the rendering go back to inches by its scale.
    const double kx = st->output_width_px > 0 ? st->outer_width / st->output_width_px : 0;
    // An output without a size gets scale 0, which avoids a division by zero. For a 10 inch output
    // 3000 pixels wide the scale is 1/300, so an opening 2400 pixels wide prints as 8 inches.
    const double ky = st->output_height_px > 0 ? st->outer_height / st->output_height_px : 0;
    frame_state full = *st;
    // This flag selects full output or preview pixels in the rectangle functions; setting it on a
    // copy leaves the caller's state alone.
    full.full_size = 1;
    auto rect_size = [&](const frame_rect &r) {
        return std::pair{sheet_number(u, (r.right - r.left) * kx), sheet_number(u, (r.top - r.bottom) * ky)};
    };
    std::vector<std::u16string> lines;
    frame_rect r;
    if (s->show_frame)
    {
        lines.push_back(u"Frame:");
        lines.push_back(sheet_line(u"    Style: %s", s->frame_style >= 0 && s->frame_style <= 8
                                                         ? sheet_style_names[s->frame_style]
                                                         : u""));
        get_frame_opening_rect(s, &full, &r, nullptr, nullptr);
        auto [ow, oh] = rect_size(r);
        lines.push_back(sheet_line(u"    Frame opening dimensions (width, height) = (%s, %s)", ow, oh));
        get_frame_outer_rect(s, &full, &r, nullptr, nullptr);
        auto [fw, fh] = rect_size(r);
        lines.push_back(sheet_line(u"    Outside frame dimensions (width, height) = (%s, %s)", fw, fh));
        lines.push_back(sheet_line(u"    Frame width = %s", sheet_number(u, s->frame_width)));
        lines.push_back(u"");
    }
    if (s->show_outer_mat)
        add_mat_lines(&lines, u"Outer Mat:", s->outer, u);
    if (s->show_inner_mat)
        add_mat_lines(&lines, u"Inner Mat:", s->inner, u);
    lines.push_back(u"Image:");
    get_image_rect(s, &full, &r);
    auto [iw, ih] = rect_size(r);
    lines.push_back(sheet_line(u"  Image size (width, height) = (%s, %s)", iw, ih));
    if (s->image_border_left != 0 || s->image_border_right != 0 || s->image_border_top != 0 ||
        s->image_border_bottom != 0)
        lines.push_back(sheet_line(u"    Image border widths (left, right, top, bottom) = (%s, %s, %s, %s)",
                                   sheet_number(u, s->image_border_left), sheet_number(u, s->image_border_right),
                                   sheet_number(u, s->image_border_top), sheet_number(u, s->image_border_bottom)));
    else
        lines.push_back(u"    No border showing between edge of image and mat opening");
    lines.push_back(u"");
    lines.push_back(u"");
    return lines;
}

// The sheet's heading, which also names its print job.
constexpr const char16_t *frame_sheet_heading = u"Frame and Mat Specifications";

void print_frame_sheet(frame_state *st)
{
    print_dialog_request request;
    request.owner = frame_window;
    request.title = u"Print";
    request.document = frame_sheet_heading;
    print_dialog chosen{};
    const print_dialog_result result = run_print_dialog(&request, &chosen);
    if (result == print_dialog_cancelled)
        return;
    // A result that is neither cancelled nor accepted leaves dc null, and so ends in the same
    // error report as a job that cannot start.
    HDC dc = result == print_dialog_accepted ? create_print_dialog_dc(&chosen, sheet_printer_dpi) : nullptr;
    DOCINFOW doc{};
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = frame_sheet_heading;
    if (!dc || StartDocW(dc, &doc) <= 0 || StartPage(dc) <= 0)
    {
        if (dc)
            DeleteDC(dc);
        report_error_c(u"Error setting up printer");
        return;
    }
    const int dpi_x = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), dpi_y = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    // Six lines to the inch and half-inch margins: at 300 dpi a line is 50 pixels high and the
    // text starts at 150, 150.
    sheet_page page{dc, dpi_y / 6, dpi_x / 2, dpi_y / 2, GetDeviceCaps(dc, VERTRES) - dpi_y / 2, dpi_x / 2, dpi_y / 2};
    const int right = GetDeviceCaps(dc, HORZRES) - dpi_x / 2;
    HFONT font = CreateFontW(page.line_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    print_spec_line(&page, frame_sheet_heading);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char16_t date[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &now, nullptr, date, 128);
    print_spec_line(&page, date);
    print_spec_line(&page, u"");

    // The output made afresh; a failed rendering leaves no print of it.
    if (st->img)
        set_image_bypass(st->img, false);
    free_frame_caches(st);
    const bool rendered = process_frame(st, true) == 0;
    const pixel_buffer *out = st->output;
    if (rendered && has_pixels(out) && out->height > 0)
    {
        const int wd = right - page.left;
        // The picture takes the full text width unless it would then be higher than half that
        // width. With 2250 pixels to fill and an output of 3000 by 2000, the height would be 1500,
        // above 1125, so it is drawn 1687 by 1125 and centred. The 64-bit products keep large
        // sizes from overflowing.
        const int hf = int(int64_t(wd) * out->height / out->width), hm = wd / 2;
        const int w = hf > hm ? int(int64_t(out->width) * hm / out->height) : wd;
        const int h = hf > hm ? hm : hf;
        draw_rgb24_bands(dc, out, page.left + (wd - w) / 2, page.y, w, h, false);
        page.y += h + 2 * page.line_height;
    }
    for (const std::u16string &line : frame_cutting_sheet_lines(st->settings, st))
        print_spec_line(&page, line);
    // A font must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old_font);
    DeleteObject(font);
    // Just after a page turn y equals top and the new page holds nothing, so it is not ended here.
    if (page.y > page.top)
        EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
}
