// Calendar: one to twelve months in the user's language, drawn at four times the size with a
// system font, reduced to an antialiased coverage image and blended in a text colour over the
// image or over a background colour, centred on an anchor and clipped to a box.
#include "transformations/overlays/calendar.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/font_select.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "display/pane_hooks.h"
#include "foundation/numeric_kernels.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_shell.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/overlays/overlay_window_parts.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/text_raster.h"
#include "transformations/transformation_descriptor.h"

// ---- calendar arithmetic -----------------------------------------------------------------------

namespace
{

// C++ division truncates towards zero, which would miscount leap days for years before 1. Here -1
// / 4 gives 0 with remainder -1, the signs differ, and the quotient is lowered to -1. The divisor
// must not be 0.
int calendar_floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        q--;
    return int(q);
}

// Up to 1752 every fourth year is a leap year, as in the Julian calendar. Later years follow the
// Gregorian rule with one more exception for multiples of 4000: 1900 is not a leap year, 2000 is,
// 4000 is not. gregorian_days_before subtracts the same exception, and the two must stay in step.
bool is_calendar_leap_year(int year)
{
    if (year <= 1752)
        return year % 4 == 0;
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) && year % 4000 != 0;
}

constexpr int calendar_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Counts from 1, with months from 1 to 12. The leap day is added on passing February, so January
// and February dates are unaffected by it. For 14 September 1752 the eight earlier months give 244
// and the result is 258.
int64_t calendar_day_of_year(int year, int month, int day)
{
    int64_t n = day;
    for (int m = 1; m < month; m++)
        n += calendar_month_days[m - 1] + (m == 2 && is_calendar_leap_year(year) ? 1 : 0);
    return n;
}

// Days before 1 January of the year, counted on each calendar's own rule.
int64_t julian_days_before(int year)
{
    const int64_t y = int64_t(year) - 1;
    return 365 * y + calendar_floor_div(y, 4);
}

// Like the Julian count, this has an arbitrary origin: only the difference of two values from the
// same function means anything. get_first_weekday therefore subtracts a reference day counted by
// the same rule.
int64_t gregorian_days_before(int year)
{
    const int64_t y = int64_t(year) - 1;
    return 365 * y + calendar_floor_div(y, 4) - calendar_floor_div(y, 100) + calendar_floor_div(y, 400) -
           calendar_floor_div(y, 4000);
}

// The remainder of a negative number is negative in C++, and days before the reference day do give
// negative counts. Adding 7 and reducing again brings -1 to 6.
int calendar_mod7(int64_t v)
{
    return int(((v % 7) + 7) % 7);
}

} // namespace

// A month outside 1 to 12 has 0 days, which leaves its grid empty. September 1752 still counts 30,
// because build_month_grid needs the number of the last day, not how many days there were.
int get_days_in_month(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return calendar_month_days[month - 1] + (month == 2 && is_calendar_leap_year(year) ? 1 : 0);
}

// Returns 0 for Sunday to 6 for Saturday, by counting the days between the first of the month and
// a day whose weekday is known.
int get_first_weekday(int year, int month)
{
    // 2 September 1752 (Julian) was a Wednesday, 14 September (Gregorian) a Thursday.
    if (year < 1752 || (year == 1752 && month <= 9))
    {
        // September 1752 belongs to this branch because its first day lies before the change of
        // calendar. That day is one before the reference, so n is -1 and 3 - 1 gives 2, a Tuesday.
        const int64_t n = julian_days_before(year) + calendar_day_of_year(year, month, 1) -
                          (julian_days_before(1752) + calendar_day_of_year(1752, 9, 2));
        return calendar_mod7(3 + n);
    }
    // October 1752 is the first month counted here: day 275 less day 258 is 17, and 4 + 17 = 21
    // reduces to 0, a Sunday.
    const int64_t n = gregorian_days_before(year) + calendar_day_of_year(year, month, 1) -
                      (gregorian_days_before(1752) + calendar_day_of_year(1752, 9, 14));
    return calendar_mod7(4 + n);
}

// Each row is a week and 0 marks an empty cell. The month is 1 to 12 here, while the settings keep
// it from 0, so callers add 1.
void build_month_grid(int year, int month, int first_weekday, int grid[6][7])
{
    std::memset(grid, 0, sizeof(int) * 42);
    const int days = get_days_in_month(year, month);
    // The column of day 1 is its distance from the day that starts the week. A month beginning on
    // Sunday in a week beginning on Monday gives 0 - 1, reduced to 6, the last column. Even then
    // 31 days end in cell 36, within the 42.
    int cell = calendar_mod7(get_first_weekday(year, month) - first_weekday);
    for (int day = 1; day <= days && cell < 42; day++)
    {
        // The calendar change dropped 3 to 13 September 1752. Only the day number jumps while the
        // cell moves on by one, so the 14th stands right after the 2nd.
        if (year == 1752 && month == 9 && day == 3)
            day = 14;
        grid[cell / 7][cell % 7] = day;
        cell++;
    }
}

// ---- locale names ------------------------------------------------------------------------------

void load_locale_names(calendar_cache *cache)
{
    // Frees the names of an earlier call, and the coverage image with them, so the names have to
    // be loaded before the image is built.
    free_calendar_cache(cache);
    // Twelve months, then the days from Sunday to Saturday and Sunday once more. LOCALE_SDAYNAME7
    // is Sunday. The repeated entry lets a week starting on Monday read seven names in a row, up
    // to index 12 + 1 + 6 = 19.
    static constexpr LCTYPE types[calendar_name_count] = {
        LOCALE_SMONTHNAME1,     LOCALE_SMONTHNAME1 + 1, LOCALE_SMONTHNAME1 + 2,  LOCALE_SMONTHNAME1 + 3,
        LOCALE_SMONTHNAME1 + 4, LOCALE_SMONTHNAME1 + 5, LOCALE_SMONTHNAME1 + 6,  LOCALE_SMONTHNAME1 + 7,
        LOCALE_SMONTHNAME1 + 8, LOCALE_SMONTHNAME1 + 9, LOCALE_SMONTHNAME1 + 10, LOCALE_SMONTHNAME12,
        LOCALE_SDAYNAME7,       LOCALE_SDAYNAME1,       LOCALE_SDAYNAME2,        LOCALE_SDAYNAME3,
        LOCALE_SDAYNAME4,       LOCALE_SDAYNAME5,       LOCALE_SDAYNAME6,        LOCALE_SDAYNAME7};
    for (int i = 0; i < calendar_name_count; i++)
    {
        char16_t buffer[255] = u"";
        // A name the system cannot supply becomes an empty string and still gets its allocation,
        // so a null entry means not loaded or out of memory. layout_month accepts null entries.
        if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, types[i], reinterpret_cast<LPWSTR>(buffer), 255))
            buffer[0] = 0;
        const size_t n = get_text_length(buffer);
        cache->names[i] = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
        if (cache->names[i])
            std::memcpy(cache->names[i], buffer, (n + 1) * sizeof(char16_t));
    }
}

// Drops only the rendered text and keeps the locale names, which no setting influences.
// render_calendar draws the text again when it finds the coverage empty.
void drop_calendar_image(calendar_cache *cache)
{
    free_pixel_buffer(&cache->coverage);
}

// Releases what the cache holds, not the cache itself. The names are reset to null, so the call
// can be repeated and process_calendar knows to load them again.
void free_calendar_cache(calendar_cache *cache)
{
    drop_calendar_image(cache);
    for (char16_t *&name : cache->names)
    {
        std::free(name);
        name = nullptr;
    }
}

// ---- text layout -------------------------------------------------------------------------------

namespace
{

// A device context with the calendar's font on a monochrome bitmap, released with it.
struct calendar_dc
{
    // The DC exists before the constructor body runs. A new memory DC holds a monochrome bitmap,
    // which is why a bitmap created compatible with it also has one bit a pixel.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old_bitmap = nullptr;

    explicit calendar_dc(const LOGFONTW *lf)
    {
        font = CreateFontIndirectW(lf);
        // The font is selected only when both handles exist. Users test dc and font before
        // drawing, and old_font stays null when there is nothing to restore.
        if (dc && font)
            old_font = SelectObject(dc, font);
    }
    // The object owns its GDI handles, and a copy would release them a second time.
    calendar_dc(const calendar_dc &) = delete;
    calendar_dc &operator=(const calendar_dc &) = delete;
    void drop_bitmap()
    {
        if (bitmap)
        {
            // GDI does not delete a bitmap that is selected into a DC, so the original one goes
            // back first.
            SelectObject(dc, old_bitmap);
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    ~calendar_dc()
    {
        // The order matters: bitmap and font are each deselected before they are deleted, and the
        // DC that held them goes last.
        drop_bitmap();
        if (old_font)
            SelectObject(dc, old_font);
        if (font)
            DeleteObject(font);
        if (dc)
            DeleteDC(dc);
    }
};

SIZE calendar_text_size(HDC dc, const char16_t *text)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), int(get_text_length(text)), &size);
    return size;
}

// The style indexes these tables directly, so it must be 0 to 10; measure_calendar tests that
// before calling. Each count equals columns times rows in calendar_month_layout, and a new style
// needs an entry in all three tables.
int calendar_month_count(int style)
{
    static constexpr int counts[11] = {1, 2, 2, 3, 3, 12, 12, 12, 12, 12, 12};
    return counts[style];
}

// Columns and rows of months by style.
void calendar_month_layout(int style, int *columns, int *rows)
{
    static constexpr int c[11] = {1, 2, 1, 3, 1, 12, 1, 6, 2, 4, 3};
    static constexpr int r[11] = {1, 1, 2, 1, 3, 1, 12, 2, 6, 3, 4};
    *columns = c[style], *rows = r[style];
}

// The position is on the whole canvas, not in a band. The text is kept as a copy because the
// callers build numbers and initials in local buffers that are gone by the time of drawing.
struct calendar_text_item
{
    int x, y; // left, top on the canvas
    std::u16string text;
};

// With right_aligned set, x is the right edge and the measured width is taken off it. The DC must
// already hold the calendar's font, or the widths would not match the drawing.
void add_calendar_text(HDC dc, std::vector<calendar_text_item> *items, int x, int y, const char16_t *text,
                       int right_aligned)
{
    const SIZE size = calendar_text_size(dc, text);
    items->push_back({right_aligned ? x - int(size.cx) : x, y, text});
}

// Places one month centred on (cx, cy): its name, a line of day initials, then m.rows weeks. The
// month counts from 0, which suits the index into the names. Nothing is drawn here; the items are
// only appended.
void layout_month(HDC dc, const calendar_settings *s, const calendar_cache *cache, const calendar_metrics &m, int month,
                  int year, int cx, int cy, std::vector<calendar_text_item> *items)
{
    int grid[6][7];
    build_month_grid(year, month + 1, s->firstday, grid);
    const int h0 = m.h0, p = m.pitch;
    // The block is the weeks plus two lines for name and initials. With six weeks and lines of 80
    // pixels it is 640 high and starts 320 above cy.
    const int top = cy - (m.rows * h0 + 2 * h0) / 2;
    const char16_t *name = cache->names[month] ? cache->names[month] : u"";
    add_calendar_text(dc, items, cx - int(calendar_text_size(dc, name).cx) / 2, top, name, 0);
    const int w99 = int(calendar_text_size(dc, u"99").cx);
    for (int k = 0; k < 7; k++)
    {
        // Column 3 is the middle one. Its right edge lies half the width of "99" past cx, so a
        // two-digit number is centred there, and right alignment puts the units of one-digit days
        // under those of the others.
        const int right = cx + w99 / 2 + (k - 3) * p;
        // Skips the twelve month names; firstday is 0 or 1, and the doubled Sunday at the end of
        // the names covers the last column when it is 1.
        const char16_t *day = cache->names[12 + s->firstday + k];
        // Only the first UTF-16 unit of the day's name is shown, or a space when the name is null
        // or empty.
        char16_t initial[2] = {day && day[0] ? day[0] : u' ', 0};
        add_calendar_text(dc, items, right, top + h0, initial, 1);
        for (int i = 0; i < m.rows; i++)
            if (grid[i][k])
            {
                char16_t number[16];
                format_int(grid[i][k], number);
                add_calendar_text(dc, items, right, top + 2 * h0 + i * h0, number, 1);
            }
    }
}

} // namespace

// Works out font, line height, column pitch and canvas size, all at four times the final scale,
// and returns true on failure. Width and height are set last, so they are still 0 after any
// failure. Both the drawing and the outline on the pane use this, which keeps them the same size.
bool measure_calendar(const calendar_settings *s, calendar_metrics *m)
{
    *m = {};
    // The style check protects the table lookups below, and the size limit keeps four times the
    // font size well inside an int.
    if (s->style < 0 || s->style > 10 || s->font_size < 1 || s->font_size > 100000)
        return true;
    m->font.lfHeight = 4 * s->font_size;
    m->font.lfWeight = s->bold ? 700 : 400;
    m->font.lfItalic = s->italic ? 1 : 0;
    m->font.lfCharSet = DEFAULT_CHARSET;
    // lfFaceName holds 32 characters including its terminator, hence the 31.
    copy_text(s->font_name, reinterpret_cast<char16_t *>(m->font.lfFaceName), 31);
    calendar_dc r(&m->font);
    if (!r.dc || !r.font)
        return true;
    const SIZE zero = calendar_text_size(r.dc, u"0");
    // The minimum of 1 keeps the canvas from becoming empty when the font reports no extent;
    // draw_calendar_text later divides by the width.
    m->h0 = std::max<int>(1, int(zero.cy));
    m->w0 = std::max<int>(1, int(zero.cx));
    m->pitch = m->gap = 3 * m->w0;
    // Six weeks hold any month. Only the layouts with a single row of up to three months are
    // tightened to five, when none of their months needs the sixth.
    m->rows = 6;
    if (s->style == 0 || s->style == 1 || s->style == 3)
    {
        bool six = false;
        int month = s->startmonth, year = s->startyear;
        for (int i = 0; i < calendar_month_count(s->style); i++)
        {
            int grid[6][7];
            build_month_grid(year, month + 1, s->firstday, grid);
            // Days fill the grid without holes, so the first cell of the sixth row shows whether
            // that row is used at all.
            six = six || grid[5][0] != 0;
            if (++month == 12)
                month = 0, year++;
        }
        m->rows = six ? 6 : 5;
    }
    // The sums are made in 64 bits so that a huge font cannot overflow before the limit is tested.
    const int64_t P = m->pitch, Q = m->gap, H = m->h0, R = m->rows;
    int64_t wc = 0, hc = 0;
    // A month is 7 pitches wide and 8 lines high when it has six weeks, with a gap between
    // neighbours; styles from 5 up add one line for the year. With a digit 10 wide and 20 high,
    // pitch and gap are 30, and style 9 (four by three) takes 28 * 30 + 3 * 30 = 930 by 25 * 20 +
    // 2 * 30 = 560 pixels.
    switch (s->style)
    {
    case 0: wc = 7 * P, hc = (R + 2) * H; break;
    case 1: wc = 14 * P + Q, hc = (R + 2) * H; break;
    case 2: wc = 7 * P, hc = 16 * H + Q; break;
    case 3: wc = 21 * P + 2 * Q, hc = (R + 2) * H; break;
    case 4: wc = 7 * P, hc = 24 * H + 2 * Q; break;
    case 5: wc = 84 * P + 11 * Q, hc = 9 * H; break;
    case 6: wc = 7 * P, hc = 97 * H + 11 * Q; break;
    case 7: wc = 42 * P + 5 * Q, hc = 17 * H + Q; break;
    case 8: wc = 14 * P + Q, hc = 49 * H + 5 * Q; break;
    case 9: wc = 28 * P + 3 * Q, hc = 25 * H + 2 * Q; break;
    default: wc = 21 * P + 2 * Q, hc = 33 * H + 3 * Q; break;
    }
    if (wc > INT32_MAX / 2 || hc > INT32_MAX / 2)
        return true;
    m->width = int(wc), m->height = int(hc);
    return false;
}

// Draws the whole calendar as a one-bit canvas at four times the size, which render_calendar
// reduces to coverage. Returns true on failure. The canvas belongs to the caller, who frees it.
bool draw_calendar_text(const calendar_settings *s, const calendar_cache *cache, pixel_buffer *canvas)
{
    free_pixel_buffer(canvas);
    calendar_metrics m;
    if (measure_calendar(s, &m))
        return true;
    calendar_dc r(&m.font);
    if (!r.dc || !r.font || alloc_pixel_buffer(canvas, pixel_type_bilevel, m.width, m.height, 0.0))
        return true;
    // Every text placed first, then drawn band by band: the platform keeps 32 bits a pixel.
    std::vector<calendar_text_item> items;
    const int wc = m.width, hc = m.height, h0 = m.h0;
    int columns, rows;
    calendar_month_layout(s->style, &columns, &rows);
    // The twelve-month styles carry the year in a line of its own at the top, and the months share
    // the height below it.
    const bool heading = s->style >= 5;
    if (heading)
    {
        char16_t year[16];
        format_int(s->startyear, year);
        add_calendar_text(r.dc, &items, (wc - int(calendar_text_size(r.dc, year).cx)) / 2, 0, year, 0);
    }
    const int top = heading ? h0 : 0, body = hc - top;
    int month = s->startmonth, year = s->startyear;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++)
        {
            // Each month sits in the middle of an equal cell, so the gaps spread evenly around the
            // months. A width of 930 in four columns gives centres at 116, 348, 580 and 812. The
            // divisions round down, which loses at most a few canvas pixels.
            const int cx = wc / (2 * columns) + j * (wc / columns);
            const int cy = top + body / (2 * rows) + i * (body / rows);
            layout_month(r.dc, s, cache, m, month, year, cx, cy, &items);
            // Months run row by row, and after December the count goes on with January of the next
            // year.
            if (++month == 12)
                month = 0, year++;
        }
    constexpr int64_t band_pixels = int64_t(1) << 24;
    // A band holds at most 2^24 pixels, 64 MB at four bytes each, but at least one row. A canvas
    // 8192 wide is drawn 2048 rows at a time; one of 930 by 560 fits in a single band.
    const int band = int(std::clamp<int64_t>(band_pixels / wc, 1, hc));
    // BITMAPINFO declares a single colour entry, but a one-bit bitmap has two, and GetDIBits
    // writes both. The extra entry gives the second one its room.
    struct
    {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    std::vector<uint8_t> bits;
    // DIB scan lines are padded to 32 bits: 930 pixels take 30 words, or 120 bytes.
    const size_t stride = ((size_t(wc) + 31) / 32) * 4;
    for (int band_top = 0; band_top < hc; band_top += band)
    {
        const int n = std::min(band, hc - band_top);
        // The previous band's bitmap must leave the DC before the next is selected, so that
        // old_bitmap stays the DC's original one.
        r.drop_bitmap();
        r.bitmap = CreateCompatibleBitmap(r.dc, wc, n);
        if (!r.bitmap)
        {
            // An incomplete canvas is not handed out. The DC and the font are released by r on
            // return.
            free_pixel_buffer(canvas);
            return true;
        }
        r.old_bitmap = SelectObject(r.dc, r.bitmap);
        RECT all{0, 0, wc, n};
        FillRect(r.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SetTextColor(r.dc, RGB(255, 255, 255));
        // Without a background fill, a string cannot wipe out parts of a neighbour's glyphs that
        // reach into its box.
        SetBkMode(r.dc, TRANSPARENT);
        for (const calendar_text_item &item : items)
            if (item.y + 2 * h0 > band_top && item.y - h0 < band_top + n)
                TextOutW(r.dc, item.x, item.y - band_top, reinterpret_cast<LPCWSTR>(item.text.c_str()),
                         int(item.text.size()));
        // Rebuilt for each band, since the last one can be shorter. A positive height asks for the
        // scans bottom up, the order in which the canvas keeps its rows.
        info.header = {};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = wc;
        info.header.biHeight = n;
        info.header.biPlanes = 1;
        info.header.biBitCount = 1;
        bits.assign(stride * size_t(n), 0);
        GetDIBits(r.dc, r.bitmap, 0, UINT(n), bits.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
        // Scan k of the band, from its bottom, is canvas row hc - band_top - n + k.
        const size_t copy = std::min<size_t>(stride, size_t(canvas->row_bytes));
        // With hc = 5000 and 2048 rows a band, the second band starts at 2048 and its lowest scan
        // goes to row 5000 - 2048 - 2048 = 904.
        for (int k = 0; k < n; k++)
            std::memcpy(canvas->rows[hc - band_top - n + k], bits.data() + stride * size_t(k), copy);
    }
    return false;
}

// ---- compositing ---------------------------------------------------------------------------------

namespace
{

// Filled once by render_calendar and only read by the strips, which makes it fit to be shared
// among them.
struct calendar_blend_job
{
    const pixel_buffer *coverage; // may be empty
    int32_t kx, ky;               // calendar pixel of image pixel (0, 0)
    int32_t x0, y0, x1, y1;       // the box, clipped to the image; x0 > x1 for none
    int32_t background[3];        // R, G, B in output samples; unused when transparent
    int32_t text[3];
    bool transparent;
};

// Builds one output row: the input's colour, inside the box replaced by the background unless
// transparent, then mixed with the text colour by coverage. Outside the box the input passes
// through, so text reaching beyond it is clipped. The template arguments must match the buffers'
// real types, as the rows are only cast.
template<typename In, int in_channels, typename Out, int out_channels>
void blend_calendar_row(const calendar_blend_job &job, const In *in, Out *out, int width, int y)
{
    const uint8_t *cov = nullptr;
    const int ky = y + job.ky;
    // Rows above or below the text image have no coverage; cov stays null and the row is treated
    // as free of text.
    if (has_pixels(job.coverage) && ky >= 0 && ky < job.coverage->height)
        cov = job.coverage->rows[ky];
    const bool row_in_box = y >= job.y0 && y <= job.y1 && job.x0 <= job.x1;
    const int cw = has_pixels(job.coverage) ? job.coverage->width : 0;
    for (int x = 0; x < width; x++)
    {
        int c[3];
        if (in_channels == 1)
            c[0] = c[1] = c[2] = in[x];
        else
            c[0] = in[3 * x + 2], c[1] = in[3 * x + 1], c[2] = in[3 * x];
        if (row_in_box && x >= job.x0 && x <= job.x1)
        {
            if (!job.transparent)
                c[0] = job.background[0], c[1] = job.background[1], c[2] = job.background[2];
            const int kx = x + job.kx;
            const int w = cov && kx >= 0 && kx < cw ? cov[kx] : 0;
            if (w)
                for (int i = 0; i < 3; i++)
                    c[i] = sizeof(Out) == 1 ? mix8_table(c[i], job.text[i], w) : mix8(c[i], job.text[i], w);
        }
        // One channel is enough. A gray output comes either from a gray input with gray colours or
        // from an opaque box over the whole image with gray colours, so the three values are equal
        // in both cases.
        if (out_channels == 1)
            out[x] = Out(c[0]);
        else
            out[3 * x] = Out(c[2]), out[3 * x + 1] = Out(c[1]), out[3 * x + 2] = Out(c[0]);
    }
}

template<typename In, int in_channels, typename Out, int out_channels>
uint8_t calendar_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                      int32_t last, const calendar_blend_job &job)
{
    // The last row is included. A stop reported by the progress goes straight back to the strip
    // runner.
    for (int32_t y = first; y <= last; y++)
    {
        blend_calendar_row<In, in_channels, Out, out_channels>(job, reinterpret_cast<const In *>(input->rows[y]),
                                                               reinterpret_cast<Out *>(output->rows[y]), output->width,
                                                               y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The input's samples are taken as they are: an 8-bit input only ever meets an 8-bit output
// and a 16-bit one a 16-bit output.
uint8_t calendar_strip(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const calendar_blend_job &job = *static_cast<const calendar_blend_job *>(data);
    const bool in_rgb = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48;
    const bool out_rgb = output->type == pixel_type_rgb24 || output->type == pixel_type_rgb48;
    // The output's type decides the sample size, and render_calendar makes the source match it;
    // the channel counts of the two may differ freely. Types other than gray 8 and RGB 24 are
    // taken as 16-bit.
    if (output->type == pixel_type_gray8 || output->type == pixel_type_rgb24)
    {
        if (in_rgb)
            return out_rgb ? calendar_band<uint8_t, 3, uint8_t, 3>(progress, input, output, first, last, job)
                           : calendar_band<uint8_t, 3, uint8_t, 1>(progress, input, output, first, last, job);
        return out_rgb ? calendar_band<uint8_t, 1, uint8_t, 3>(progress, input, output, first, last, job)
                       : calendar_band<uint8_t, 1, uint8_t, 1>(progress, input, output, first, last, job);
    }
    if (in_rgb)
        return out_rgb ? calendar_band<uint16_t, 3, uint16_t, 3>(progress, input, output, first, last, job)
                       : calendar_band<uint16_t, 3, uint16_t, 1>(progress, input, output, first, last, job);
    return out_rgb ? calendar_band<uint16_t, 1, uint16_t, 3>(progress, input, output, first, last, job)
                   : calendar_band<uint16_t, 1, uint16_t, 1>(progress, input, output, first, last, job);
}

bool is_calendar_grey(const int32_t *c)
{
    return c[0] == c[1] && c[1] == c[2];
}

// The text may be null, as process_calendar passes none for a run without an image.
void set_calendar_error(char16_t *error_text, const char16_t *text)
{
    if (error_text)
        copy_text(text, error_text, image_text_size - 1);
}

} // namespace

// Returns true on failure. It refuses settings it cannot draw, makes sure the text coverage
// exists, chooses the output type and then blends in strips. The settings must already hold pixel
// positions for this input.
bool render_calendar(const calendar_settings *s, calendar_cache *cache, const pixel_buffer *input, pixel_buffer *output,
                     char16_t *error_text)
{
    if (!has_pixels(input) || input->type > pixel_type_rgb48)
        return true;
    // Values the window cannot make, from a command line.
    if (s->style < 0 || s->style > 10)
        return set_calendar_error(error_text, u"Illegal calendar style"), true;
    if (s->startmonth < 0 || s->startmonth > 11)
        return set_calendar_error(error_text, u"Illegal starting month"), true;
    if (s->firstday != 0 && s->firstday != 1)
        return set_calendar_error(error_text, u"Illegal first day of the week"), true;
    if (s->font_size < 1)
        return set_calendar_error(error_text, u"Illegal font size"), true;
    // The coverage depends on font, style, start and week settings only, not on colours, box or
    // anchor. Changing those costs just the blend, but whoever changes the others must drop the
    // image first, as change_calendar_layout does.
    if (!has_pixels(&cache->coverage))
    {
        pixel_buffer canvas{};
        const bool failed =
            draw_calendar_text(s, cache, &canvas) ||
            downsample_bilevel_coverage(&canvas, &cache->coverage, 4, 0, 0, canvas.width - 1, canvas.height - 1);
        // The large canvas is released whether or not the reduction succeeded.
        free_pixel_buffer(&canvas);
        // A calendar without its text is no calendar.
        if (failed)
            return set_calendar_error(error_text, u"Not enough memory for the calendar"), true;
    }
    const int W = input->width, H = input->height;
    uint32_t type = input->type == pixel_type_bilevel ? pixel_type_gray8 : input->type;
    // An opaque box over the whole image hides every input pixel, so the input's depth and colour
    // no longer matter and 8-bit gray will do, unless a colour below asks for more.
    const bool whole = s->cx0 == 0 && s->cy0 == 0 && s->cx1 == W - 1 && s->cy1 == H - 1;
    if (!s->transparent && whole)
        type = pixel_type_gray8;
    // The background colour counts only when it is painted. Red text on a transparent 16-bit gray
    // image turns the output into RGB 48, while a red background that is not shown changes
    // nothing.
    const bool colour = (!s->transparent && !is_calendar_grey(s->background_color)) || !is_calendar_grey(s->text_color);
    if (colour)
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    // An 8-bit gray output of a 16-bit input (an opaque whole-image box) reads the input's
    // samples through an 8-bit copy.
    pixel_buffer narrowed{};
    const pixel_buffer *source = input;
    const bool wide_out = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const bool wide_in = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    // The strips read input and output at one sample size, so a 16-bit input with an 8-bit output
    // needs a reduced copy.
    if (wide_in && !wide_out)
    {
        if (input->type == pixel_type_rgb48 ? convert_rgb48_to_rgb24(input, &narrowed)
                                            : convert_gray16_to_gray8(input, &narrowed))
            return true;
        source = &narrowed;
    }
    // Every pixel is written: the input's, the box's background, or either with the text.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, type, W, H, input->resolution, input->profile,
                                                      input->profile_size, input->tags))
    {
        free_pixel_buffer(&narrowed);
        return true;
    }
    calendar_blend_job job{};
    job.coverage = &cache->coverage;
    // Puts the middle of the text image on the anchor. With a width of 232 and an anchor at 500,
    // kx is 116 - 500 = -384, and image column 500 reads calendar column 116.
    job.kx = cache->coverage.width / 2 - s->ax;
    job.ky = cache->coverage.height / 2 - s->ay;
    // A box that was dragged inside out, or lies wholly outside the image, ends with its first
    // coordinate above its last. The row blend then finds no pixel in it and copies the input.
    job.x0 = std::max(0, s->cx0), job.x1 = std::min(W - 1, s->cx1);
    job.y0 = std::max(0, s->cy0), job.y1 = std::min(H - 1, s->cy1);
    job.transparent = s->transparent != 0;
    // 257 carries a byte over the full 16-bit range: 255 * 257 = 65535. The mask keeps colour
    // values from a command line within a byte.
    const int scale = wide_out ? 257 : 1;
    for (int i = 0; i < 3; i++)
    {
        job.background[i] = (s->background_color[i] & 255) * scale;
        job.text[i] = (s->text_color[i] & 255) * scale;
    }
    // The reduced copy may be the source, so it has to live until the strips are done. A non-zero
    // result becomes a failure.
    const uint8_t result = run_strips(calendar_strip, u"Calendar", source, output, &job, 1);
    free_pixel_buffer(&narrowed);
    return result != 0;
}

namespace
{

// ---- settings ------------------------------------------------------------------------------------

// calendar_settings (calendar.h): the tests and the window read it too.

void bind_calendar_input(void *record, const pixel_buffer *in)
{
    auto *s = static_cast<calendar_settings *>(record);
    s->input_width = has_pixels(in) ? in->width : 1;
    s->input_height = has_pixels(in) ? in->height : 1;
}

// Clears the whole record and then sets what is not 0. The amount and the bound input size are
// carried across the clearing. The zeros left behind mean black text, one month, weeks from Sunday
// and a box starting at the image's corner.
void set_calendar_defaults(void *record)
{
    auto *s = static_cast<calendar_settings *>(record);
    const int W = s->input_width, H = s->input_height;
    const amount_settings amount = s->amount;
    std::memset(s, 0, sizeof *s);
    s->amount = amount;
    s->input_width = W, s->input_height = H;
    copy_text(u"Arial", s->font_name, calendar_font_name_size);
    s->font_size = 20;
    for (int i = 0; i < 3; i++)
        s->background_color[i] = 255;
    s->transparent = 1;
    const int today = get_today_yyyymmdd();
    s->startyear = today / 10000;
    // The date is one number of the form yyyymmdd. Dropping the day and subtracting the year times
    // 100 leaves the month, and the last step makes it count from 0, as the month list does.
    s->startmonth = today / 100 - (today / 10000) * 100 - 1;
    // The anchor starts in the middle and the box covers the whole image; its corners are
    // inclusive, hence the - 1.
    s->ax = W / 2, s->ay = H / 2;
    s->cx1 = W - 1, s->cy1 = H - 1;
}

// ---- settings text -------------------------------------------------------------------------------

int write_calendar_keys(const void *record, char16_t *out, size_t size)
{
    // Positions are written as fractions of size - 1, so saved settings keep their place on an
    // image of another size. An anchor at 500 in a width of 1001 is stored as 0.5 and returns as
    // 1000 in a width of 2001.
    const auto *s = static_cast<const calendar_settings *>(record);
    // An image one pixel wide or high keeps its positions at 0.
    const double fx = s->input_width > 1 ? 1.0 / (s->input_width - 1) : 0.0;
    const double fy = s->input_height > 1 ? 1.0 / (s->input_height - 1) : 0.0;
    const std::u16string font = quote_token(s->font_name, calendar_font_name_size);
    return format_text_c(out, size,
                         u" font_name %s font_size %d, bold %d italic %d text_color %x background_color %x style %d"
                         u" transparent %d startmonth %d startyear %d firstday %d ax %4zf ay %4zf cx0 %4zf cy0 %4zf"
                         u" cx1 %4zf cy1 %4zf",
                         font.c_str(), s->font_size, s->bold, s->italic, color_triple_hex(s->text_color),
                         color_triple_hex(s->background_color), s->style, s->transparent, s->startmonth, s->startyear,
                         s->firstday, s->ax * fx, s->ay * fy, s->cx0 * fx, s->cy0 * fy, s->cx1 * fx, s->cy1 * fy);
}

// The field changes only when the lookup succeeds and the number is finite and below a million in
// magnitude; otherwise it keeps what it had. The fraction is scaled by this input's size - 1, the
// reverse of write_calendar_keys.
void read_calendar_position(int count, const char16_t *const *tokens, const char16_t *key, int size, int32_t *field)
{
    double v;
    if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::abs(v) < 1e6)
        *field = round_to_int(v * (size - 1));
}

// Values are not range-tested here: the rendering refuses what it cannot draw.
bool parse_calendar_keys(void *record, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<calendar_settings *>(record);
    s->font_name[0] = 0;
    get_string_arg(count, tokens, u"font_name", s->font_name, calendar_font_name_size);
    // A font the system does not have is replaced here, with a warning, so the later measuring and
    // drawing use the name that the settings show.
    if (!is_font_installed(s->font_name))
    {
        report_warning(u"Referenced font is not installed: %s\nArial will be substituted.", s->font_name);
        copy_text(u"Arial", s->font_name, calendar_font_name_size);
    }
    get_int_arg(count, tokens, u"font_size", &s->font_size);
    get_int_arg(count, tokens, u"bold", &s->bold);
    get_int_arg(count, tokens, u"italic", &s->italic);
    get_color_triple_arg(count, tokens, u"text_color", s->text_color);
    get_color_triple_arg(count, tokens, u"background_color", s->background_color);
    get_int_arg(count, tokens, u"style", &s->style);
    get_int_arg(count, tokens, u"transparent", &s->transparent);
    get_int_arg(count, tokens, u"startmonth", &s->startmonth);
    get_int_arg(count, tokens, u"startyear", &s->startyear);
    get_int_arg(count, tokens, u"firstday", &s->firstday);
    // Each position is scaled by the size on its own axis, and a missing key leaves the earlier
    // value standing.
    read_calendar_position(count, tokens, u"ax", s->input_width, &s->ax);
    read_calendar_position(count, tokens, u"ay", s->input_height, &s->ay);
    read_calendar_position(count, tokens, u"cx0", s->input_width, &s->cx0);
    read_calendar_position(count, tokens, u"cy0", s->input_height, &s->cy0);
    read_calendar_position(count, tokens, u"cx1", s->input_width, &s->cx1);
    read_calendar_position(count, tokens, u"cy1", s->input_height, &s->cy1);
    return false;
}

// ---- state ---------------------------------------------------------------------------------------

// The reduced text image and the locale names, kept by the window between previews.
calendar_cache *calendar_cache_of(transformation_run *run)
{
    return static_cast<calendar_cache *>(run->state);
}

// Frees what the cache owns and leaves the record itself alone. It may run before any state
// exists.
void free_calendar_state(transformation_run *run)
{
    if (run->state)
        free_calendar_cache(calendar_cache_of(run));
}

// ---- process -------------------------------------------------------------------------------------

// No row kernel: the text is drawn once through the platform's text layer on the interface
// thread; the blend runs on the strip runner.
uint8_t process_calendar(transformation_run *run)
{
    calendar_cache *cache = calendar_cache_of(run);
    // The first name doubles as the mark that the names are loaded. Loading also drops the
    // coverage, so it happens before the rendering builds or reuses it.
    if (!cache->names[0])
        load_locale_names(cache);
    return render_calendar(static_cast<const calendar_settings *>(run->settings), cache, run->working_input,
                           run->output, run->img ? run->img->error_text : nullptr)
               ? 1
               : 0;
}

// ---- steps ---------------------------------------------------------------------------------------

const transformation_steps calendar_steps = {
    .command = u"calendar",
    .title = u"Calendar",
    .settings_version = 0,
    .settings_size = sizeof(calendar_settings),
    .state_size = sizeof(calendar_cache),
    .default_display = 2,
    .bind_input = bind_calendar_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_calendar_defaults,
    .parse_keys = parse_calendar_keys,
    .process = process_calendar,
    .free_state = free_calendar_state,
};

// ---- window --------------------------------------------------------------------------------------

constexpr int calendar_font_id = 100, calendar_text_color_id = 101, calendar_background_id = 102,
              calendar_transparent_id = 103, calendar_style_id = 105, calendar_size_id = 108,
              calendar_style_bar_id = 109, calendar_month_id = 110, calendar_year_id = 111, calendar_firstday_id = 112;

// Lives from the creation of the controls to WM_DESTROY in the window's own pointer. The press
// position and the points at the press are in window pixels.
struct calendar_window_state
{
    int32_t drag_mode; // -1 none, 0..8 the box (box_overlay.h), 9 the anchor
    int32_t press_x, press_y;
    POINT anchor_at_press, corner0_at_press, corner1_at_press;
    uint8_t destroying;
};

calendar_settings *calendar_of(const transformation_window *w)
{
    return static_cast<calendar_settings *>(w->run.settings);
}

// Null until the controls are created and again after the window is destroyed, so code that can
// run outside that span tests it.
calendar_window_state *calendar_state_of(const transformation_window *w)
{
    return static_cast<calendar_window_state *>(w->own);
}

// Positions in window pixels: the settings' three points and the frame of the text. They are
// computed afresh for every event, so they follow the current view.
struct calendar_pane_points
{
    POINT anchor, corner0, corner1, outline0, outline1;
};

// Returns false when the figure has no place: another image is current, there is no input, or the
// input is not on screen because the panes are not side by side and the image is not bypassed.
// Drawing, hit test and dragging all pass through here and so agree on when the figure exists.
bool get_calendar_pane_points(const transformation_window *w, calendar_pane_points *p)
{
    image *img = w->run.img;
    if (!img || img != current_image || !has_pixels(w->run.working_input) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    const calendar_settings *s = calendar_of(w);
    p->anchor = input_window_point(s->ax, s->ay);
    p->corner0 = input_window_point(s->cx0, s->cy0);
    p->corner1 = input_window_point(s->cx1, s->cy1);
    calendar_metrics m;
    // If the calendar cannot be measured, its frame shrinks to the anchor while box and anchor can
    // still be dragged.
    if (measure_calendar(s, &m))
        m.width = m.height = 0;
    // The metrics are at four times the size, so an eighth is half the final width. A canvas of
    // 930 gives a frame from 116 left of the anchor to 116 right of it, matching the coverage's
    // centring in render_calendar.
    const int x0 = s->ax - m.width / 8, y0 = s->ay - m.height / 8;
    p->outline0 = input_window_point(x0, y0);
    p->outline1 = input_window_point(x0 + m.width / 4, y0 + m.height / 4);
    return true;
}

// Draws the clipping box, the frame of the text and the anchor. run_pane_drag erases by calling
// this again, so it must depend on nothing that changes between the two calls except through the
// drag step.
void draw_calendar_figure(void *owner, HDC dc)
{
    auto *w = static_cast<transformation_window *>(owner);
    calendar_pane_points p{};
    if (!get_calendar_pane_points(w, &p))
        return;
    draw_xor_box(dc, p.corner0, p.corner1, &w->font);
    const POINT outline[5] = {
        p.outline0, {p.outline1.x, p.outline0.y}, p.outline1, {p.outline0.x, p.outline1.y}, p.outline0};
    Polyline(dc, outline, 5);
    draw_marker(dc, p.anchor.x, p.anchor.y, 1, &w->font);
}

// A press records the mouse and all three points before the hit test, because moving the whole box
// is measured from there. Hovering leaves the record alone, as it would otherwise spoil the start
// of a drag.
int hit_calendar_figure(void *owner, int x, int y, bool press)
{
    auto *w = static_cast<transformation_window *>(owner);
    calendar_pane_points p{};
    if (!get_calendar_pane_points(w, &p))
        return -1;
    if (press)
    {
        calendar_window_state *st = calendar_state_of(w);
        st->press_x = x, st->press_y = y;
        st->anchor_at_press = p.anchor, st->corner0_at_press = p.corner0, st->corner1_at_press = p.corner1;
    }
    // The reach of the handles grows with the interface font and is at least one pixel.
    const int r = std::max(1, w->font.text_height * 3 / 4);
    // The anchor comes before the box. By default it lies in the middle of the box, whose body
    // would otherwise claim every press on it.
    if (is_point_near(x, y, p.anchor.x, p.anchor.y, r))
    {
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));
        return 9;
    }
    // The arrow stays when the box is missed, so a cursor from an earlier hover does not linger.
    LPCWSTR cursor = IDC_ARROW;
    const int mode = find_box_drag_mode(x, y, p.corner0, p.corner1, r, &cursor);
    SetCursor(LoadCursorW(nullptr, cursor));
    return mode;
}

// Takes the current points in window pixels, moves those the mode names and writes all three back
// to the settings as whole image pixels. The preview waits for the release step.
void drag_calendar_figure(void *owner, int mode, int x, int y)
{
    auto *w = static_cast<transformation_window *>(owner);
    calendar_window_state *st = calendar_state_of(w);
    calendar_pane_points p{};
    if (!get_calendar_pane_points(w, &p))
        return;
    if (mode == 9)
        p.anchor = {x, y};
    else
        apply_box_drag(mode, x, y, st->press_x, st->press_y, st->corner0_at_press, st->corner1_at_press, &p.corner0,
                       &p.corner1);
    calendar_settings *s = calendar_of(w);
    // Only whole pixels are stored, so at a high zoom the figure moves in visible jumps. The box
    // is clipped to the image later, in render_calendar.
    auto back = [](POINT q, int32_t *fx, int32_t *fy)
    {
        double ix = 0, iy = 0;
        map_window_to_input(q.x, q.y, &ix, &iy, true);
        *fx = round_to_int(ix), *fy = round_to_int(iy);
    };
    back(p.anchor, &s->ax, &s->ay);
    back(p.corner0, &s->cx0, &s->cy0);
    back(p.corner1, &s->cx1, &s->cy1);
}

// The release step casts its owner to a transformation_window, which is what
// calendar_pane_callback passes.
constexpr pane_drag_steps calendar_figure = {draw_calendar_figure, hit_calendar_figure, drag_calendar_figure,
                                             preview_after_pane_drag};

bool calendar_pane_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    // Events can arrive before the state exists or while the window is going away; they are left
    // to others then.
    calendar_window_state *st = calendar_state_of(w);
    if (!st || st->destroying)
        return false;
    return run_pane_drag(calendar_figure, w, &w->font, &st->drag_mode, frame, message, wparam, lparam);
}

// Registers the callback only when it is not already the current one, but repaints in both cases.
// Clicking a control calls this too, which brings the figure back after another overlay has taken
// the panes.
void take_calendar_overlay(transformation_window *w)
{
    if (!is_current_overlay(calendar_pane_callback))
        set_overlay(calendar_pane_callback, w, 0);
    call_invalidate_image_panes();
}

void refresh_calendar_controls(transformation_window *w)
{
    // Without the state the controls have not been created yet, and there is nothing to set.
    if (!w->own)
        return;
    const calendar_settings *s = calendar_of(w);
    HWND win = w->window;
    set_font_select_name(GetDlgItem(win, calendar_font_id), s->font_name);
    set_integer_control_value(GetDlgItem(win, calendar_size_id), s->font_size);
    set_image_bar_button_down(GetDlgItem(win, calendar_style_bar_id), 0, s->bold != 0);
    set_image_bar_button_down(GetDlgItem(win, calendar_style_bar_id), 1, s->italic != 0);
    set_color_swatch_rgb(GetDlgItem(win, calendar_text_color_id), s->text_color[0], s->text_color[1], s->text_color[2]);
    set_color_swatch_rgb(GetDlgItem(win, calendar_background_id), s->background_color[0], s->background_color[1],
                         s->background_color[2]);
    // Stored flags may be any non-zero number from a command line, but the list has only the
    // entries 0 and 1.
    set_popup_list_selection(GetDlgItem(win, calendar_transparent_id), s->transparent ? 1 : 0);
    set_popup_list_selection(GetDlgItem(win, calendar_style_id), s->style);
    set_popup_list_selection(GetDlgItem(win, calendar_month_id), s->startmonth);
    set_integer_control_value(GetDlgItem(win, calendar_year_id), s->startyear);
    set_popup_list_selection(GetDlgItem(win, calendar_firstday_id), s->firstday);
    call_invalidate_image_panes();
}

// Builds the rows from top to bottom and reports the size used: the height as the result, the
// width through the pointer. It returns 0 when the state cannot be allocated. An existing state is
// used again.
int create_calendar_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
        w->own = std::calloc(1, sizeof(calendar_window_state));
    if (!w->own)
        return 0;
    // The zeroed memory would mean a drag of corner 0, so the mode is set to none before the
    // overlay can receive events.
    calendar_state_of(w)->drag_mode = -1;
    const calendar_settings *s = calendar_of(w);
    const int sp = w->font.spacing, b = w->font.button_size, top = y;
    int right = x;
    // Keeps the furthest right edge for the reported width and hands back the control's corner, so
    // that the next control can be placed beside it.
    auto end_of = [&](HWND control)
    {
        const POINT q = get_control_corner(w->window, control);
        right = std::max(right, int(q.x));
        return q;
    };
    end_of(create_font_select(x, y, w->window, u"Font:", s->font_name, calendar_font_id));
    y += b + sp;
    POINT e = end_of(create_integer_control(x, y, get_text_width(u"999", w->window, &w->font) + 2 * sp, w->window,
                                            u"Font Size (pixels):", s->font_size, 1, 1000, calendar_size_id));
    static const char16_t *const style_bitmaps[] = {u"Bold.bmp", u"Italic.bmp"};
    static const char16_t *const style_tips[] = {u"Bold", u"Italic"};
    // Button 0 is bold and button 1 italic; the refresh and the click handler use the same
    // numbers.
    end_of(create_image_bar(e.x + sp, y, image_bar_toggle, 17, 2, 1, style_bitmaps, style_tips, w->window,
                            calendar_style_bar_id));
    y += b + sp;
    end_of(create_color_swatch(x, y, w->window, u"Text Color:", u"Text Color", s->text_color[0], s->text_color[1],
                               s->text_color[2], calendar_text_color_id, 1, 0));
    y += b + sp;
    end_of(create_popup_list(x, y, w->window, s->transparent ? 1 : 0, u"Background Transparent:\0No\0Yes\0\u0001",
                             calendar_transparent_id));
    y += b + sp;
    end_of(create_color_swatch(x, y, w->window, u"Background Color:", u"Background Color", s->background_color[0],
                               s->background_color[1], s->background_color[2], calendar_background_id, 1, 0));
    y += b + sp;
    // The entries stand in the order of the style numbers, columns by rows. The selection is
    // stored as the style itself, so the order must follow the layout tables.
    end_of(create_popup_list(x, y, w->window, s->style,
                             u"Duration:\0"
                             u"1 Month\0"
                             u"2x1 Months\0"
                             u"1x2 Months\0"
                             u"3x1 Months\0"
                             u"1x3 Months\0"
                             u"12x1 Months\0"
                             u"1x12 Months\0"
                             u"6x2 Months\0"
                             u"2x6 Months\0"
                             u"4x3 Months\0"
                             u"3x4 Months\0\u0001",
                             calendar_style_id));
    y += b + sp;
    e = end_of(create_popup_list(x, y, w->window, s->startmonth,
                                 u"Start At:\0Jan\0Feb\0Mar\0Apr\0May\0Jun\0Jul\0Aug\0Sep\0Oct\0Nov\0Dec\0\u0001",
                                 calendar_month_id));
    end_of(create_integer_control(e.x + sp, y, get_text_width(u"9999", w->window, &w->font) + 2 * sp, w->window, u"",
                                  s->startyear, 0, 3000, calendar_year_id));
    y += b + sp;
    end_of(create_popup_list(x, y, w->window, s->firstday, u"Week Starts On:\0Sunday\0Monday\0\u0001",
                             calendar_firstday_id));
    y += b + sp;
    *width = right - x;
    // The overlay comes after the state and all the controls, because it makes the panes repaint
    // and draw the figure.
    take_calendar_overlay(w);
    refresh_calendar_controls(w);
    // Every row added its height and a space, and the last space is taken off again: eight rows
    // with buttons of 24 and a spacing of 6 give 8 * 30 - 6 = 234.
    return y - top - sp;
}

// A change of the text or its layout: the outline follows and the text is drawn again.
bool change_calendar_layout(transformation_window *w)
{
    if (w->run.state)
        drop_calendar_image(static_cast<calendar_cache *>(w->run.state));
    call_invalidate_image_panes();
    return true;
}

// Stores a control's new value and answers whether the picture changes with it. Text and layout
// changes go through change_calendar_layout, while colours, transparency and the box need only a
// new blend.
bool calendar_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    calendar_settings *s = calendar_of(w);
    const int id = int(wparam);
    // The colour arrives packed as in a COLORREF, with red in the lowest byte.
    auto take_color = [&](int32_t *c)
    { c[0] = int32_t(lparam & 255), c[1] = int32_t(lparam >> 8 & 255), c[2] = int32_t(lparam >> 16 & 255); };
    switch (message)
    {
    case font_select_changed_message:
        if (id != calendar_font_id)
            return false;
        get_font_select_name(GetDlgItem(w->window, calendar_font_id), s->font_name, calendar_font_name_size);
        return change_calendar_layout(w);
    case integer_changed_message:
        // A message that repeats the stored value returns false, so it causes no redrawing of the
        // text.
        if (id == calendar_size_id && s->font_size != int(lparam))
            return s->font_size = int32_t(lparam), change_calendar_layout(w);
        if (id == calendar_year_id && s->startyear != int(lparam))
            return s->startyear = int32_t(lparam), change_calendar_layout(w);
        return false;
    case image_bar_click_message:
        if (id != calendar_style_bar_id || lparam < 0 || lparam > 1)
            return false;
        (lparam == 0 ? s->bold : s->italic) ^= 1;
        return change_calendar_layout(w);
    case color_changed_message:
        if (id == calendar_text_color_id)
            return take_color(s->text_color), true;
        // The new background colour is kept in either case, but it shows only when the background
        // is opaque.
        if (id == calendar_background_id)
            return take_color(s->background_color), s->transparent == 0;
        return false;
    case popup_list_changed_message:
    {
        // The list's position is stored directly, so each list must begin with the entry for 0. An
        // unknown control leaves the pointer null and is ignored.
        int32_t *field = id == calendar_transparent_id ? &s->transparent
                         : id == calendar_style_id     ? &s->style
                         : id == calendar_month_id     ? &s->startmonth
                         : id == calendar_firstday_id  ? &s->firstday
                                                       : nullptr;
        if (!field || *field == int(lparam))
            return false;
        *field = int32_t(lparam);
        // Transparency does not touch the coverage, so the cached text is kept.
        return id == calendar_transparent_id ? true : change_calendar_layout(w);
    }
    case control_clicked_message: take_calendar_overlay(w); return false;
    default: return false;
    }
}

// Takes the overlay off the panes and frees the state at WM_DESTROY. The message is not consumed.
bool calendar_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    calendar_window_state *st = calendar_state_of(w);
    if (st && message == WM_DESTROY)
    {
        // The flag is set first, because removing the overlay invalidates the panes, and a
        // callback arriving before the state is freed must find it closed. Clearing the pointer
        // covers those that come later.
        st->destroying = 1;
        leave_pane_overlay(calendar_pane_callback);
        std::free(st);
        w->own = nullptr;
    }
    return false;
}

// A typed year or size counts at OK and Apply.
bool before_calendar_confirm(transformation_window *w)
{
    calendar_settings *s = calendar_of(w);
    // The variables start with the stored values, so a field that yields nothing new leaves its
    // setting as it was.
    int size = s->font_size, year = s->startyear;
    // Both fields are read whatever the first gave.
    const bool size_changed = fetch_integer_control_value(GetDlgItem(w->window, calendar_size_id), &size);
    const bool year_changed = fetch_integer_control_value(GetDlgItem(w->window, calendar_year_id), &year);
    const bool changed = size_changed || year_changed;
    s->font_size = size, s->startyear = year;
    // The cached text goes only when one of the fields gave a change; otherwise confirming reuses
    // it.
    if (changed)
        change_calendar_layout(w);
    return false;
}

const transformation_window_steps calendar_window = {
    .steps = &calendar_steps,
    .class_name = u"calendar",
    .help_topic = 700,
    .has_amount = 0,
    .fixed_size = 1,
    .replay_reads_default = 1,
    .write_keys = write_calendar_keys,
    .create_controls = create_calendar_controls,
    .refresh_controls = refresh_calendar_controls,
    .control_message = calendar_control_message,
    .window_message = calendar_window_message,
    .before_confirm = before_calendar_confirm,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(calendar) = describe<calendar_window>(menu_calendar);
