/*
 * Turns print settings to and from a line of text, reads the printer's measures, and works out
 * where the image falls on the paper and on each sheet. Margins and sizes are in inches; times the
 * printer's resolution they give dots. The metrics must be read first, and the rotation must be
 * current before the layout values, which swap the sides by it. The printed size found there goes
 * back into the settings. Placement uses the same size function, and each sheet's part is cut from
 * that placement.
 */
#include "print/print_settings.h"

#include <cmath>
#include <cstdlib>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "framework/settings_files.h"
#include "platform/win/win_print.h"

namespace
{

// A fraction of width - 1; a one-pixel side has only the fraction 0.
double print_fraction(int32_t v, int32_t size)
{
    return size > 1 ? double(v) / double(size - 1) : 0.0;
}

// The inverse of print_fraction: 0.5 of 1001 pixels gives 1000 * 0.5 = 500, and 1 gives the last
// pixel, 1000.
int32_t print_corner(double fraction, int32_t size)
{
    const double v = double(size > 1 ? size - 1 : 0) * fraction;
    return round_to_int(v);
}

void set_print_rect_from_fractions(print_state *state)
{
    const int32_t w = state->input ? state->input->width : 1, h = state->input ? state->input->height : 1;
    const print_settings &s = state->settings;
    state->x0 = print_corner(s.cx0, w);
    state->y0 = print_corner(s.cy0, h);
    state->x1 = print_corner(s.cx1, w);
    state->y1 = print_corner(s.cy1, h);
}

// Integer fit of cw x ch into aw x ah, the aspect kept.
void fit_print_size(int64_t aw, int64_t ah, int64_t *cw, int64_t *ch)
{
    // An empty size takes the whole area, which also avoids dividing by zero.
    if (*cw <= 0 || *ch <= 0)
    {
        *cw = aw;
        *ch = ah;
        return;
    }
    // Multiplying before dividing keeps the truncation under one dot. For 3000 x 2000 into 2400 x
    // 1200, t = 2000 * 2400 / 3000 = 1600 is too high, so the height becomes 1200 and the width
    // 3000 * 1200 / 2000 = 1800.
    const int64_t t = *ch * aw / *cw;
    if (t > ah)
    {
        *cw = *cw * ah / *ch;
        *ch = ah;
    }
    else
    {
        *ch = t;
        *cw = aw;
    }
}

} // namespace

void set_print_defaults(print_state *state)
{
    state->settings = print_settings{};
    state->settings.units = preferences.default_units;
    // Has to come last, because it reads the default fractions just set.
    set_print_rect_from_fractions(state);
}

// Also changes the state: cx0 to cy1 are refreshed from the pixel corners. Stored as fractions,
// they can be applied to an image of another size.
std::u16string format_print_settings(print_state *state)
{
    print_settings &s = state->settings;
    const int32_t w = state->input ? state->input->width : 1, h = state->input ? state->input->height : 1;
    s.cx0 = print_fraction(state->x0, w);
    s.cy0 = print_fraction(state->y0, h);
    s.cx1 = print_fraction(state->x1, w);
    s.cy1 = print_fraction(state->y1, h);
    // Four decimals name every pixel up to 10,000 pixels; larger images need more.
    const bool fine = w > 10001 || h > 10001;
    const char16_t *corners = fine ? u"print 0 cx0 %8zf cy0 %8zf cx1 %8zf cy1 %8zf" : u"print 0 cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf";
    const std::u16string caption = quote_token(s.caption, print_text_size);
    const std::u16string profile = quote_token(s.profilename, print_text_size);
    // The curve is saved by name, because its index depends on the list; an index outside the list
    // is written as None.
    const std::u16string curve =
        quote_token(s.trc > 0 && size_t(s.trc) < state->curves.size() ? state->curves[size_t(s.trc)].c_str() : u"None");
    begin_c_number_format();
    std::u16string line(200 + caption.size() + profile.size() + curve.size(), u'\0');
    int n = format_text_c(line.data(), line.size(), corners, s.cx0, s.cy0, s.cx1, s.cy1);
    n += format_text_c(line.data() + n, line.size() - size_t(n),
                       u" scaletofit %d htile %d vtile %d orientation1 %d mirror %d units %d halign %d valign %d"
                       u" lmargin %4zf rmargin %4zf tmargin %4zf bmargin %4zf overlap %4zf ww %4zf hh %4zf",
                       s.scaletofit, s.htile, s.vtile, s.orientation1, s.mirror, s.units, s.halign, s.valign,
                       s.lmargin, s.rmargin, s.tmargin, s.bmargin, s.overlap, s.ww, s.hh);
    end_c_number_format();
    line.resize(size_t(n));
    char16_t tail[200];
    format_text(tail, u" intent %d trc ", s.intent);
    line += u" profilename " + profile + u" caption " + caption + tail + curve;
    format_text(tail, u" display %d sync_scroll %d auto_preview %d", s.display, s.sync_scroll, s.auto_preview);
    line += tail;
    return line;
}

void parse_print_settings(int count, const char16_t *const *tokens, print_state *state)
{
    print_settings &s = state->settings;
    begin_c_number_format();
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Print");
    get_double_arg(count, tokens, u"cx0", &s.cx0);
    get_double_arg(count, tokens, u"cy0", &s.cy0);
    get_double_arg(count, tokens, u"cx1", &s.cx1);
    get_double_arg(count, tokens, u"cy1", &s.cy1);
    // Needs the four fractions above and state->input already set, since the corners are in its
    // pixels.
    set_print_rect_from_fractions(state);
    get_int_arg(count, tokens, u"scaletofit", &s.scaletofit);
    get_int_arg(count, tokens, u"htile", &s.htile);
    get_int_arg(count, tokens, u"vtile", &s.vtile);
    get_int_arg(count, tokens, u"orientation1", &s.orientation1);
    get_int_arg(count, tokens, u"mirror", &s.mirror);
    get_int_arg(count, tokens, u"units", &s.units);
    get_int_arg(count, tokens, u"halign", &s.halign);
    get_int_arg(count, tokens, u"valign", &s.valign);
    get_double_arg(count, tokens, u"lmargin", &s.lmargin);
    get_double_arg(count, tokens, u"rmargin", &s.rmargin);
    get_double_arg(count, tokens, u"tmargin", &s.tmargin);
    get_double_arg(count, tokens, u"bmargin", &s.bmargin);
    get_double_arg(count, tokens, u"overlap", &s.overlap);
    get_double_arg(count, tokens, u"ww", &s.ww);
    get_double_arg(count, tokens, u"hh", &s.hh);
    get_string_arg(count, tokens, u"profilename", s.profilename, print_text_size);
    get_string_arg(count, tokens, u"caption", s.caption, print_text_size);
    get_int_arg(count, tokens, u"intent", &s.intent);
    // Names are looked up whole, however long.
    int size = 0;
    if (!get_arg_size(count, tokens, u"trc", &size))
    {
        std::u16string name(size_t(size), u'\0');
        get_string_arg(count, tokens, u"trc", name.data(), size - 1);
        // A name that is not in the list selects curve 0, while without a trc token the old curve
        // stays. The list must be filled before this runs.
        s.trc = 0;
        for (size_t k = 0; k < state->curves.size(); k++)
            if (is_same_text(state->curves[k].c_str(), name.c_str()))
            {
                s.trc = int32_t(k);
                break;
            }
    }
    get_int_arg(count, tokens, u"display", &s.display);
    get_int_arg(count, tokens, u"sync_scroll", &s.sync_scroll);
    get_int_arg(count, tokens, u"auto_preview", &s.auto_preview);
    end_c_number_format();
}

void load_print_settings(print_state *state, int count, const char16_t *const *tokens)
{
    set_print_defaults(state);
    if (count > 0)
    {
        parse_print_settings(count, tokens, state);
        return;
    }
    if (!has_default_settings_file(u"Print", u".print"))
        return;
    arg_list args;
    // If the file cannot be loaded, the defaults set above stay in force.
    if (load_settings_file(&args, u"print", u"Default", u"Print", u".print", nullptr) == outcome::ok)
        parse_print_settings(args.count, args.tokens, state);
}

void get_printer_metrics(print_state *state, HDC printer)
{
    print_metrics &m = state->metrics;
    m.dpi_x = GetDeviceCaps(printer, LOGPIXELSX);
    m.dpi_y = GetDeviceCaps(printer, LOGPIXELSY);
    // Without a resolution the metrics are reset, which avoids dividing by zero below.
    if (m.dpi_x <= 0 || m.dpi_y <= 0)
    {
        m = print_metrics{};
        return;
    }
    m.horzres = GetDeviceCaps(printer, HORZRES);
    m.vertres = GetDeviceCaps(printer, VERTRES);
    m.paper_width = GetDeviceCaps(printer, PHYSICALWIDTH) / m.dpi_x;
    m.paper_height = GetDeviceCaps(printer, PHYSICALHEIGHT) / m.dpi_y;
    m.printable_width = m.horzres / m.dpi_x;
    m.printable_height = m.vertres / m.dpi_y;
    m.left_unprintable = GetDeviceCaps(printer, PHYSICALOFFSETX) / m.dpi_x;
    m.right_unprintable = m.paper_width - m.printable_width - m.left_unprintable;
    m.top_unprintable = GetDeviceCaps(printer, PHYSICALOFFSETY) / m.dpi_y;
    m.bottom_unprintable = m.paper_height - m.printable_height - m.top_unprintable;
    m.total_paper_width = m.paper_width;
    m.total_paper_height = m.paper_height;
    m.total_printable_width = m.printable_width;
    m.total_printable_height = m.printable_height;
}

void update_print_totals(print_state *state)
{
    print_metrics &m = state->metrics;
    const print_settings &s = state->settings;
    // Each seam loses one pair of unprintable borders and one overlap. Two 8.5 inch sheets with
    // borders of 0.25 and an overlap of 0.5 give 17 - 0.5 - 0.5 = 16.
    m.total_paper_width = s.htile * m.paper_width - (m.left_unprintable + m.right_unprintable) * (s.htile - 1) -
                          (s.htile - 1) * s.overlap;
    m.total_paper_height = s.vtile * m.paper_height - (m.top_unprintable + m.bottom_unprintable) * (s.vtile - 1) -
                           (s.vtile - 1) * s.overlap;
    m.total_printable_width = s.htile * m.printable_width;
    m.total_printable_height = s.vtile * m.printable_height;
}

void update_print_rotation(print_state *state)
{
    const int32_t o = state->settings.orientation1;
    if (o == 0 || o == 1)
    {
        state->rotated = o;
        return;
    }
    const int64_t rw = std::llabs(int64_t(state->x1) - state->x0) + 1, rh = std::llabs(int64_t(state->y1) - state->y0) + 1;
    const print_metrics &m = state->metrics;
    // Turns the image when paper and rectangle lie different ways: 3000 x 2000 on paper of 8.5 x
    // 11 gives 1. A square on either side gives 0. The single sheet decides, not the tiled total.
    state->rotated = (m.paper_height < m.paper_width && rw < rh) || (m.paper_height > m.paper_width && rh < rw);
}

void clamp_print_margins(print_state *state)
{
    print_settings &s = state->settings;
    const print_metrics &m = state->metrics;
    // The negated test also turns NaN into 0. The lower limit comes last and wins over the upper
    // one: with an unprintable border of 0.25, a margin of 0.1 becomes 0.25.
    const auto keep = [](double *v, double low, double high) {
        if (!(*v >= 0))
            *v = 0;
        if (*v > high)
            *v = high;
        if (*v < low)
            *v = low;
    };
    keep(&s.lmargin, m.left_unprintable, m.paper_width);
    keep(&s.rmargin, m.right_unprintable, m.paper_width);
    keep(&s.tmargin, m.top_unprintable, m.paper_height);
    keep(&s.bmargin, m.bottom_unprintable, m.paper_height);
    keep(&s.overlap, 0, 1);
}

// Expects cw and ch along the paper's axes, already swapped for a rotated image. Modes 0 and 2
// start from pixels, 3 to 5 from ww and hh, and other values fill the area. A size over the area
// is shrunk in proportion.
void compute_printed_size(const print_state *state, int64_t cw, int64_t ch, double resolution, int64_t aw,
                          int64_t ah, int64_t *pw, int64_t *ph, bool *too_big, bool *one_to_one)
{
    const print_settings &s = state->settings;
    const print_metrics &m = state->metrics;
    *too_big = false;
    *one_to_one = false;
    switch (s.scaletofit)
    {
    case 0:
    case 2:
    {
        bool same_resolution = true;
        // Mode 0 prints at the image's own resolution: 3000 pixels at 300 on a 600 dpi printer
        // become 6000 dots. Mode 2, an unset resolution or equal resolutions keep one dot per
        // pixel, which one_to_one reports if the size fits.
        if (s.scaletofit == 0 && resolution > 0 && (m.dpi_x != resolution || m.dpi_y != resolution))
        {
            cw = round_to_int(double(cw) * m.dpi_x / resolution);
            ch = round_to_int(double(ch) * m.dpi_y / resolution);
            same_resolution = false;
        }
        if (cw > aw || ch > ah)
        {
            *too_big = true;
            fit_print_size(aw, ah, &cw, &ch);
        }
        else
            *one_to_one = same_resolution;
        break;
    }
    case 3:
    case 4:
    case 5:
        cw = round_to_int(s.ww * m.dpi_x);
        ch = round_to_int(s.hh * m.dpi_y);
        if (cw > aw || ch > ah)
        {
            *too_big = true;
            fit_print_size(aw, ah, &cw, &ch);
        }
        break;
    default: fit_print_size(aw, ah, &cw, &ch); break;
    }
    *pw = cw;
    *ph = ch;
}

void update_print_layout_values(print_state *state)
{
    update_print_totals(state);
    clamp_print_margins(state);
    // Clamping can change the overlap, which the totals subtract, so they are computed again.
    update_print_totals(state);
    print_settings &s = state->settings;
    const print_metrics &m = state->metrics;
    if (m.dpi_x <= 0 || m.dpi_y <= 0)
        return;
    const int64_t aw = round_to_int((m.total_paper_width - s.lmargin - s.rmargin) * m.dpi_x);
    const int64_t ah = round_to_int((m.total_paper_height - s.tmargin - s.bmargin) * m.dpi_y);
    const int64_t rw = std::llabs(int64_t(state->x1) - state->x0) + 1, rh = std::llabs(int64_t(state->y1) - state->y0) + 1;
    // In a rotated image the rectangle's height lies across the paper, so cw is taken from rh.
    const int64_t cw = state->rotated ? rh : rw, ch = state->rotated ? rw : rh;
    // Custom modes 4 and 5 keep the rectangle's aspect from the one length typed.
    if (s.scaletofit == 4)
        s.hh = std::max(s.ww, 0.05) * double(ch) / double(cw);
    else if (s.scaletofit == 5)
        s.ww = std::max(s.hh, 0.05) * double(cw) / double(ch);
    int64_t pw = 0, ph = 0;
    bool one_to_one = false;
    compute_printed_size(state, cw, ch, state->input ? state->input->resolution : 0, aw, ah, &pw, &ph,
                         &state->too_big, &one_to_one);
    // The size that really prints replaces ww and hh, so a custom size too big for the area comes
    // back shrunk. 6000 dots at 600 dpi give 10 inches.
    s.ww = double(pw) / m.dpi_x;
    s.hh = double(ph) / m.dpi_y;
}

bool place_print_image(const print_state *state, int32_t image_width, int32_t image_height, double resolution,
                       print_placement *p)
{
    const print_settings &s = state->settings;
    const print_metrics &m = state->metrics;
    // Device coordinates start at the corner of the printable area, not of the paper, so the
    // unprintable border is taken off each margin.
    p->ml = round_to_int((s.lmargin - m.left_unprintable) * m.dpi_x);
    p->mr = round_to_int((s.rmargin - m.right_unprintable) * m.dpi_x);
    p->mt = round_to_int((s.tmargin - m.top_unprintable) * m.dpi_y);
    p->mb = round_to_int((s.bmargin - m.bottom_unprintable) * m.dpi_y);
    p->ox = round_to_int(s.overlap * m.dpi_x);
    p->oy = round_to_int(s.overlap * m.dpi_y);
    // Two sheets 2400 dots wide with an overlap of 150 and margins of 75 leave 4800 - 150 - 75 -
    // 75 = 4500.
    p->aw = int64_t(m.horzres) * s.htile - (s.htile - 1) * p->ox - p->mr - p->ml;
    p->ah = int64_t(m.vertres) * s.vtile - (s.vtile - 1) * p->oy - p->mb - p->mt;
    if (p->aw < 20 || p->ah < 20)
        return true;
    bool too_big = false;
    compute_printed_size(state, image_width, image_height, resolution, p->aw, p->ah, &p->pw, &p->ph, &too_big,
                         &p->one_to_one);
    // With ml = 75, aw = 4500 and pw = 3000 the image starts at 75 on the left, 1575 on the right
    // or 825 centred.
    p->px = s.halign == 0 ? p->ml : s.halign == 2 ? p->ml + p->aw - p->pw : p->ml + (p->aw - p->pw) / 2;
    p->py = s.valign == 0 ? p->mt : s.valign == 2 ? p->mt + p->ah - p->ph : p->mt + (p->ah - p->ph) / 2;
    return false;
}

bool find_print_sheet_part(const print_state *state, const print_placement *p, int32_t iw, int32_t ih,
                           int32_t column, int32_t row, print_sheet_part *part)
{
    const print_metrics &m = state->metrics;
    // Each further sheet starts one overlap early: 2400 dots with ox = 150 puts column 1 at 2250,
    // so dots 2250 to 2399 print on both sheets.
    const int64_t left = column * (int64_t(m.horzres) - p->ox), right = left + m.horzres;
    const int64_t top = row * (int64_t(m.vertres) - p->oy), bottom = top + m.vertres;
    if (!(p->px < right && p->px + p->pw >= left && p->py < bottom && p->py + p->ph >= top) || p->pw <= 0 ||
        p->ph <= 0)
        return false;
    const int64_t vis_left = std::max(left, p->px), vis_right = std::min(p->px + p->pw, right);
    const int64_t vis_top = std::max(top, p->py), vis_bottom = std::min(p->py + p->ph, bottom);
    // The test above lets through an image that ends exactly at the sheet's edge; it has no width
    // or height left to print here.
    if (vis_right <= vis_left || vis_bottom <= vis_top)
        return false;
    // Dots become pixels from 0 to iw - 1: with iw = 1001 and pw = 2000, a part starting 500 dots
    // into the image starts at column 250.
    part->left = int32_t((vis_left - p->px) * (iw - 1) / p->pw);
    part->right = int32_t((vis_right - p->px) * (iw - 1) / p->pw);
    // Rows count from the bottom, so the image's top edge gives ih - 1 and its lower edge 0.
    part->bottom = int32_t((ih - 1) - (vis_bottom - p->py) * (ih - 1) / p->ph);
    part->top = int32_t((ih - 1) - (ih - 1) * (vis_top - p->py) / p->ph);
    part->x = vis_left - left;
    part->y = vis_top - top;
    part->width = vis_right - vis_left;
    part->height = vis_bottom - vis_top;
    return true;
}
