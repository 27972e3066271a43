// Lookup tables: the ".cube" reader and writer and the tables built from a reference image.
#include "transformations/color_channels/lookup_table.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/text_file.h"

// Reads and writes ".cube" text and builds lookup tables from the pixels of a reference image. The
// text reader and the image builder both fill a private table sized by alloc_lookup_table and pass
// it to the caller by copying the struct once the last entry is in, so a half-filled table never
// gets out. Whichever lookup_table holds the pointer owns the entries, and the previous holder has
// to drop its own pointer. The text writer goes the other way and walks the entries in stored
// order. The functions that can fail return true for failure.
int64_t get_lookup_entry_count(int32_t d, int32_t n)
{
    // Widening the first factor makes both products 64-bit, as n has no limit here; a 3-D n of 256
    // gives 16,777,216.
    return d ? int64_t(n) * n * n : int64_t(n);
}

// Clearing the pointer makes a second call, or one on an empty table, harmless; the reader's
// holder depends on that after it has handed its entries over.
void free_lookup_table(lookup_table *table)
{
    std::free(table->entries);
    table->entries = nullptr;
    table->n = 0;
}

// The size is checked before it enters the byte count, which reaches 201,326,592 for a 3-D n of
// 256. The old entries go only after the new block exists, so on failure the table stays as it
// was.
bool alloc_lookup_table(lookup_table *table, int32_t d, int32_t n)
{
    if (n < 2 || n > (d ? max_lut_3d_size : max_lut_1d_size))
        return true;
    auto *entries = static_cast<float *>(std::malloc(size_t(get_lookup_entry_count(d, n)) * 3 * sizeof(float)));
    if (!entries)
        return true;
    free_lookup_table(table);
    table->d = d ? 1 : 0;
    table->n = n;
    table->entries = entries;
    return false;
}

namespace
{

// '.' as the decimal point on every exit.
struct cube_number_format
{
    cube_number_format() { begin_c_number_format(); }
    ~cube_number_format() { end_c_number_format(); }
    // A copy would end the number format a second time.
    cube_number_format(const cube_number_format &) = delete;
    cube_number_format &operator=(const cube_number_format &) = delete;
};

// A table being read, freed unless it is handed over.
struct cube_table_holder
{
    lookup_table table;
    cube_table_holder() = default;
    // A copy would free the same entries twice.
    cube_table_holder(const cube_table_holder &) = delete;
    cube_table_holder &operator=(const cube_table_holder &) = delete;
    ~cube_table_holder() { free_lookup_table(&table); }
};

constexpr const char16_t *cube_channel_names[3] = {u"R", u"G", u"B"};

// Each row is at least "0 0 0" and a line end (the last one may lack it).
constexpr int64_t shortest_cube_row = 6;

// The result is true in every case, so the caller can report and fail in one statement.
bool report_cube_size(cube_use use, bool three, int size)
{
    if (use == cube_use::curves)
        report_error(u"LUT size out of range (2 .. 65535): %d", size);
    else if (three)
        report_error(u"3-D LUT size out of range (2 .. 256): %d", size);
    else
        report_error(u"1-D LUT size out of range (2 .. 65535): %d", size);
    return true;
}

void copy_cube_title(const char16_t *token, char16_t *title)
{
    int n = 0;
    while (token[n] && n < lookup_title_size - 1)
    {
        title[n] = token[n];
        n++;
    }
    title[n] = 0;
    // One pair of enclosing quotes is removed by shifting the text left: "abc" with its quotes has
    // n = 5, three characters move and the terminator lands at index 3. Asking for n >= 2 keeps a
    // lone quote from counting as both ends.
    if (n >= 2 && title[0] == u'"' && title[n - 1] == u'"')
    {
        for (int i = 0; i < n - 2; i++)
            title[i] = title[i + 1];
        title[n - 2] = 0;
    }
}

} // namespace

// Makes one pass over the lines: keyword lines set the title, size and domain, and a line of three
// other tokens is a row of values. Comments, blank lines and lines with another token count are
// skipped. Success comes inside the loop, at the row that completes the table; leaving the loop
// means failure.
bool read_cube_text(os_file file, cube_use use, lookup_table *out, char16_t *title)
{
    if (title)
        title[0] = 0;
    // Emptied before anything can fail, so each error exit leaves the caller with an empty table.
    free_lookup_table(out);
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(file, &text, &length, max_cube_file_bytes))
        return true;
    malloc_block<char16_t> text_holder(text);
    const cube_number_format numbers;
    const bool curves = use == cube_use::curves;
    cube_table_holder holder;
    lookup_table &table = holder.table;
    double low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
    bool domain_checked = false, sized = false;
    int64_t wanted = 0, rows = 0;
    size_t position = 0;
    char16_t *line = nullptr;
    arg_list args;
    while (text && !get_next_line_quoted(text, length, &position, &line))
    {
        if (line[0] == u'#')
            continue;
        split_args(&args, line);
        if (args.count == 0)
            continue;
        char16_t **tokens = args.tokens;
        const std::u16string_view key = tokens[0];
        if (key == u"TITLE")
        {
            if (title && args.count >= 2)
                copy_cube_title(tokens[1], title);
            continue;
        }
        if (key == u"LUT_1D_SIZE" || key == u"LUT_3D_SIZE")
        {
            const bool three = key == u"LUT_3D_SIZE";
            if (three && curves)
                return report_error(u"Cannot load 3-D cube file"), true;
            if (args.count < 2)
                return report_error(u"Missing values in %s line", tokens[0]), true;
            // One table per file: a second size would leave rows of two tables in one.
            if (sized)
                return report_error(u"More than one LUT size line"), true;
            int size = 0;
            parse_int(tokens[1], &size);
            if (size < 2 || size > (three && !curves ? max_lut_3d_size : max_lut_1d_size))
                return report_cube_size(use, three, size);
            // A 3-D size of 2 wants 8 rows, so at least 8 * 6 - 1 = 47 characters must remain
            // after the size line.
            wanted = get_lookup_entry_count(three ? 1 : 0, size);
            // A file too short for its size fails before the table is allocated.
            if (int64_t(length - position) < wanted * shortest_cube_row - 1)
                return report_error(u"Unexpected end of file"), true;
            if (alloc_lookup_table(&table, three ? 1 : 0, size))
                return true;
            sized = true;
            continue;
        }
        if (key == u"DOMAIN_MIN" || key == u"DOMAIN_MAX")
        {
            if (args.count < 4)
                return report_error(u"Missing values in %s line", tokens[0]), true;
            double *bounds = key == u"DOMAIN_MIN" ? low : high;
            for (int c = 0; c < 3; c++)
                parse_double(tokens[c + 1], &bounds[c]);
            // New bounds are checked again before the next row divides by their difference.
            domain_checked = false;
            continue;
        }
        if (args.count != 3)
            continue;
        // Until a size line has been accepted, entries is null and there is nowhere to store a
        // row.
        if (!sized)
            return report_error(curves ? u"Missing LUT_1D_SIZE" : u"Missing LUT_3D_SIZE"), true;
        if (!domain_checked)
        {
            // An empty domain would divide by zero.
            for (int c = 0; c < 3; c++)
                if (!std::isfinite(low[c]) || !std::isfinite(high[c]) || low[c] == high[c])
                    return report_error(u"Illegal %s channel domain", cube_channel_names[c]), true;
            domain_checked = true;
        }
        float *entry = table.entries + 3 * rows;
        for (int c = 0; c < 3; c++)
        {
            double v = 0;
            if (parse_double(tokens[c], &v) || !std::isfinite(v))
                return report_error(u"Illegal %s channel value: %s", cube_channel_names[c], tokens[c]), true;
            // The curve reader lets such values through, so its entries may lie outside 0..1;
            // convert_table_to_curves clamps them later.
            if (!curves && (v < low[c] || v > high[c]))
                return report_error(u"%s channel out of range: %s", cube_channel_names[c], tokens[c]), true;
            // Rescales the domain to 0..1: with bounds 0 and 2, a value of 0.5 is stored as 0.25.
            entry[c] = float((v - low[c]) / (high[c] - low[c]));
        }
        // Reading stops at the last wanted row, so text after it is not looked at.
        if (++rows == wanted)
        {
            *out = table;
            // The entries now belong to the caller; without this reset the holder's destructor
            // would free them.
            table = lookup_table{};
            return false;
        }
    }
    // Reached when the lines run out too early, which includes a null text and a file with no size
    // line.
    report_error(u"Unexpected end of file");
    return true;
}

namespace
{

} // namespace

void append_lut_value(std::u16string *text, float value)
{
    char16_t number[48];
    int n = format_double(double(value), number, 48, 5, false);
    // Trailing zeros and a bare point go, as in the settings form.
    bool point = false;
    for (int i = 0; i < n; i++)
        point = point || number[i] == u'.';
    // Zeros go only when there is a point, so "10" keeps its zero while "1.50000" becomes "1.5"
    // and "1.00000" becomes "1." and then "1".
    while (point && n > 1 && number[n - 1] == u'0')
        n--;
    if (point && n > 1 && number[n - 1] == u'.')
        n--;
    // A tiny negative value that was rounded to "-0.00000" has shrunk to "-0" by now and is
    // written as "0".
    if (n == 2 && number[0] == u'-' && number[1] == u'0')
        number[0] = u'0', n = 1;
    text->append(number, size_t(n > 0 ? n : 0));
}

std::u16string format_cube_text(const lookup_table *table, const char16_t *title)
{
    const cube_number_format numbers;
    std::u16string text;
    const int64_t count = table->entries ? get_lookup_entry_count(table->d, table->n) : 0;
    // Three values such as "0.12345" take 7 characters each, and two spaces and a line end make
    // 24. This is only a reservation; longer values still fit.
    text.reserve(size_t(count) * 24 + 128);
    if (title)
        text.append(u"TITLE \"").append(title).append(u"\"\r\n");
    char16_t size[64];
    format_text(size, u"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n%s %d\n", table->d ? u"LUT_3D_SIZE" : u"LUT_1D_SIZE",
                int(table->n));
    text += size;
    for (int64_t i = 0; i < count; i++)
    {
        const float *entry = table->entries + 3 * i;
        append_lut_value(&text, entry[0]);
        text += u' ';
        append_lut_value(&text, entry[1]);
        text += u' ';
        append_lut_value(&text, entry[2]);
        text += u'\n';
    }
    return text;
}

bool write_cube_file(const char16_t *path, const lookup_table *table, const char16_t *title)
{
    std::u16string text;
    // Running out of memory while the text is built becomes the ordinary failure result, before
    // the file is touched.
    try
    {
        text = format_cube_text(table, title);
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    return write_text_file(path, text);
}

bool build_lut_from_reference(const pixel_buffer *reference, lookup_table *table)
{
    if (!reference || !has_pixels(reference))
        return report_error(u"No reference image defined"), true;
    const int32_t width = reference->width, height = reference->height;
    // Height 3 is tested first, so a 9 x 3 image gives a 1-D table of 9 and not a 3-D one of 3. A
    // 3 x 3 image fits neither shape and is refused.
    int32_t d = 1, n = height;
    if (height == 3 && width != 3)
        d = 0, n = width;
    else if (int64_t(width) != int64_t(height) * height)
        n = 0;
    // Sizes a table cannot be used at (n < 2) or stored at are refused with the shapes.
    if (n < 2 || n > (d ? max_lut_3d_size : max_lut_1d_size))
        return report_error(u"Reference image has wrong dimensions"), true;
    if (reference->type != pixel_type_rgb24 && reference->type != pixel_type_rgb48)
        return report_error(u"Reference image must be 24- or 48-bit color"), true;
    lookup_table fresh;
    if (alloc_lookup_table(&fresh, d, n))
    {
        free_lookup_table(table);
        return report_error(u"Cannot allocate LUT"), true;
    }
    const bool wide = reference->type == pixel_type_rgb48;
    const float scale = wide ? 65535.0f : 255.0f;
    // Returns one sample on 0..1. Pixels are stored blue, green, red, so channel 2 is red.
    auto sample = [&](int32_t y, int32_t x, int channel) -> float
    {
        const uint8_t *row = reference->rows[y];
        const int v = wide ? reinterpret_cast<const uint16_t *>(row)[3 * x + channel] : row[3 * x + channel];
        return float(v) / scale;
    };
    if (d == 0)
        for (int32_t i = 0; i < n; i++)
        {
            fresh.entries[3 * i] = sample(0, i, 2);
            fresh.entries[3 * i + 1] = sample(1, i, 1);
            fresh.entries[3 * i + 2] = sample(2, i, 0);
        }
    else
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
            {
                // x runs over r + n·g and y over b: with n = 4, the pixel at x = 6, y = 2 is r 2,
                // g 1, b 2 and fills entry 2 * 16 + 6 = 38.
                float *entry = fresh.entries + 3 * (int64_t(y) * width + x);
                entry[0] = sample(y, x, 2), entry[1] = sample(y, x, 1), entry[2] = sample(y, x, 0);
            }
    // The old entries must go before the struct copy overwrites the only pointer to them.
    free_lookup_table(table);
    *table = fresh;
    return false;
}
