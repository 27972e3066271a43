// Curve files: ".cc" text, the ".acv" and ".amp" files of other editors, and the 1-D ".cube"
// form.  Every reader fills a set of its own that reaches the caller only when the whole file
// was good, so a failed load never leaves half a set behind.
#include "transformations/color_channels/color_curve_files.h"

#include <cstdlib>
#include <string_view>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "transformations/color_channels/lookup_table.h"

namespace
{

// The index is the style number kept in curve_record, and both the text reader and the writer go
// through this table. Changing the order would change the meaning of saved files; the binary
// readers also rely on 2 being "spline".
constexpr const char16_t *color_curve_files_curve_style_words[4] = {u"step", u"linear", u"spline", u"gamma"};
// Enough for the 768 bytes of an ".amp" file and for four ".acv" blocks of up to 61 points: 4 + 4
// * (2 + 4 * 61) = 988.
constexpr size_t binary_curve_bytes = 1000; // what is read of ".acv" and ".amp" files

// Every k other than 0 and 1 yields the third curve, so callers keep k within 0..2.
curve_record *get_set_curve(color_curve_set *set, int k)
{
    return k == 0 ? &set->curve1 : k == 1 ? &set->curve2 : &set->curve3;
}

const curve_record *get_set_curve(const color_curve_set *set, int k)
{
    return k == 0 ? &set->curve1 : k == 1 ? &set->curve2 : &set->curve3;
}

// Holds the C number format for a scope, so that each early return of the reader and the writer
// still ends what was begun. Copying is deleted because a copy would end it twice.
struct curve_number_format
{
    curve_number_format() { begin_c_number_format(); }
    ~curve_number_format() { end_c_number_format(); }
    curve_number_format(const curve_number_format &) = delete;
    curve_number_format &operator=(const curve_number_format &) = delete;
};

// Tested only at "end", because the "npts" lines may come in any order. A curve whose "npts" line
// is absent is judged by the count that was in the set before the load.
bool has_usable_counts(const color_curve_set *set)
{
    for (int k = 0; k < 3; k++)
    {
        const int32_t count = get_set_curve(set, k)->count;
        if (count < 2 || count > 256)
            return false;
    }
    return true;
}

// The curve number of a key "<stem>1".."<stem>3", or -1.
int get_curve_key_number(std::u16string_view token, std::u16string_view stem)
{
    // The length test comes first: it makes "npts12" fail and guarantees that back() has a
    // character. "npts2" gives 1, while "npts4" gives -1 and its line is then passed over like any
    // unknown key.
    if (token.size() != stem.size() + 1 || token.substr(0, stem.size()) != stem)
        return -1;
    const char16_t digit = token.back();
    return digit >= u'1' && digit <= u'3' ? digit - u'1' : -1;
}

// ".cc" lines into set; true on failure (no message: only the version warns).
bool read_color_curves_text(os_file file, color_curve_set *set)
{
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(file, &text, &length))
        return true;
    // Takes the text over at once, since every return below has to free it.
    malloc_block<char16_t> holder(text);
    const curve_number_format numbers;
    size_t position = 0;
    char16_t *line = nullptr;
    arg_list args;
    if (!text || get_next_line_quoted(text, length, &position, &line))
        return true;
    split_args(&args, line);
    // The header must be exactly two words; a file with anything else in its first line is not
    // read further.
    if (args.count != 2 || std::u16string_view(args.tokens[0]) != u"ColorCurves")
        return true;
    check_settings_version(args.tokens[1], 1.0, u"Color Curves");
    while (!get_next_line_quoted(text, length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        char16_t **tokens = args.tokens;
        const std::u16string_view key = tokens[0];
        // Lines after "end" are not looked at. The result is inverted because true means failure
        // here.
        if (key == u"end")
            return !has_usable_counts(set);
        int k;
        if (key == u"colorspace")
        {
            if (args.count < 2)
                return true;
            // Parsed straight into the set and tested afterwards, which is harmless as the caller
            // passes a copy that it drops on failure.
            parse_int(tokens[1], &set->colorspace);
            if (set->colorspace < 0 || set->colorspace > 2)
                return true;
        }
        else if ((k = get_curve_key_number(key, u"npts")) >= 0)
        {
            // Starts at 0, a value that the range test below refuses.
            int count = 0;
            if (args.count < 2)
                return true;
            parse_int(tokens[1], &count);
            if (count < 2 || count > 256)
                return true;
            get_set_curve(set, k)->count = count;
        }
        else if ((k = get_curve_key_number(key, u"point")) >= 0)
        {
            // "point2 0 0 128" puts x 0 and y 128 into point 0 of the second curve. The index is
            // held to 0..255, not to the count, so points may stand before their "npts" line.
            int i = 0, x = 0, y = 0;
            if (args.count < 4)
                return true;
            parse_int(tokens[1], &i);
            parse_int(tokens[2], &x);
            parse_int(tokens[3], &y);
            if (i < 0 || i > 255)
                return true;
            get_set_curve(set, k)->x[i] = x;
            get_set_curve(set, k)->y[i] = y;
        }
        else if ((k = get_curve_key_number(key, u"style")) >= 0)
        {
            if (args.count < 2)
                return true;
            // Stays -1 unless a word matches exactly, which makes an unknown style fail the file.
            int style = -1;
            for (int s = 0; s < 4; s++)
                if (std::u16string_view(tokens[1]) == color_curve_files_curve_style_words[s])
                    style = s;
            if (style < 0)
                return true;
            get_set_curve(set, k)->style = style;
        }
    }
    return true; // no "end"
}

// Big-endian and signed: 01 04 gives 260 and FF FF gives -1, so a count with its top bit set shows
// up as negative.
int read_be16(const uint8_t *bytes, size_t at)
{
    return int16_t(uint16_t(bytes[at] << 8 | bytes[at + 1]));
}

// Up to the first binary_curve_bytes of the file.
size_t read_curve_bytes(os_file file, uint8_t *bytes)
{
    // A read may deliver less than was asked for, hence the loop. An error and the end of the file
    // look alike here; the callers judge by the number of bytes got.
    size_t got = 0;
    while (got < binary_curve_bytes)
    {
        size_t count = binary_curve_bytes - got;
        if (read_file(file, &count, bytes + got) != file_read::data || count == 0)
            break;
        got += count;
    }
    return got;
}

bool read_acv_curves(os_file file, color_curve_set *set)
{
    uint8_t bytes[binary_curve_bytes] = {};
    const size_t got = read_curve_bytes(file, bytes);
    // This format names neither colour space nor style, so RGB and spline are set for it.
    set->colorspace = 2;
    for (int k = 0; k < 3; k++)
        get_set_curve(set, k)->style = 2;
    if (got < 4)
        return true;
    // The version is turned back to unsigned, while the block count stays signed and must be
    // exactly 1 or 5.
    const int version = uint16_t(read_be16(bytes, 0)), blocks = read_be16(bytes, 2);
    if ((version != 1 && version != 4) || (blocks != 1 && blocks != 5))
        return true;
    size_t offset = 4;
    // A single block serves all three curves. With five, block 0 is stepped over, blocks 1 to 3
    // become the first, second and third curve, and the fifth is not read.
    for (int block = 0; block < (blocks == 1 ? 1 : 4); block++)
    {
        if (offset + 2 > got)
            return true;
        const int n = read_be16(bytes, offset);
        // Every block read must lie within the bytes read; a used one must make a curve.
        const bool used = blocks == 1 || block >= 1;
        // The sign is tested before the cast, since a negative n would become a huge size_t. With
        // offset 4 and n 2 the block needs 4 + 2 + 8 = 14 bytes.
        if (n < 0 || offset + 2 + 4 * size_t(n) > got || (used && (n < 2 || n > 256)))
            return true;
        for (int k = 0; used && k < 3; k++)
        {
            if (blocks == 5 && k != block - 1)
                continue;
            curve_record *curve = get_set_curve(set, k);
            curve->count = n;
            for (int j = 0; j < n; j++)
            {
                // Each point is stored output first: y in the first two bytes, x in the next two.
                curve->y[j] = read_be16(bytes, offset + 2 + 4 * size_t(j));
                curve->x[j] = read_be16(bytes, offset + 4 + 4 * size_t(j));
            }
        }
        offset += 2 + 4 * size_t(n);
    }
    return false;
}

// Three tables of 256 output bytes, one after the other, each turned into a curve with a point at
// every input level. Bytes beyond the first 768 are ignored.
bool read_amp_curves(os_file file, color_curve_set *set)
{
    uint8_t bytes[binary_curve_bytes] = {};
    if (read_curve_bytes(file, bytes) < 768)
        return true;
    set->colorspace = 2;
    for (int k = 0; k < 3; k++)
    {
        curve_record *curve = get_set_curve(set, k);
        curve->count = 256;
        curve->style = 2;
        for (int i = 0; i < 256; i++)
            curve->x[i] = i, curve->y[i] = bytes[256 * k + i];
    }
    return false;
}

// The table is only a way station: its entries become the three curves and it is freed before the
// set goes back to the caller.
bool read_cube_curves(os_file file, color_curve_set *set)
{
    lookup_table table;
    if (read_cube_text(file, cube_use::curves, &table, nullptr))
        return true;
    set->colorspace = 2;
    convert_table_to_curves(table.entries, table.n, &set->curve1, &set->curve2, &set->curve3);
    free_lookup_table(&table);
    return false;
}

bool has_extension(const char16_t *extension, const char16_t *wanted)
{
    return is_same_text_nocase(extension, wanted);
}

} // namespace

uint8_t load_color_curves_file(const char16_t *path, color_curve_set *set)
{
    open_file_holder holder;
    if (open_file_for_reading(path, &holder.file))
        return 1;
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    // Starts from the caller's set, so whatever a ".cc" file leaves out keeps its former value.
    // The readers work on this copy alone.
    color_curve_set loaded = *set;
    bool failed;
    if (has_extension(extension, u".cc") || has_extension(extension, u".cube"))
    {
        // The text readers close the file themselves.
        const os_file file = holder.file;
        holder.file = no_file;
        failed = has_extension(extension, u".cc") ? read_color_curves_text(file, &loaded)
                                                  : read_cube_curves(file, &loaded);
    }
    else if (has_extension(extension, u".acv"))
        failed = read_acv_curves(holder.file, &loaded);
    else if (has_extension(extension, u".amp"))
        failed = read_amp_curves(holder.file, &loaded);
    else
    {
        report_error(u"Unrecognized file extension: %s", path);
        return 1;
    }
    if (failed)
        return 1;
    *set = loaded;
    return 0;
}

// Writes what read_color_curves_text takes back, with curves numbered from 1 and points from 0.
// The last line matters: without "end" the reader refuses the file.
std::u16string format_color_curves_text(const color_curve_set *set)
{
    const curve_number_format numbers;
    text_lines lines;
    add_text_line(&lines, u"ColorCurves 1.0");
    add_text_line(&lines, u"colorspace %d", set->colorspace);
    for (int k = 0; k < 3; k++)
    {
        const curve_record *curve = get_set_curve(set, k);
        // Keeps the point loop within the 256 places of the arrays.
        const int count = clamp_int(curve->count, 0, 256);
        add_text_line(&lines, u"npts%d %d", k + 1, curve->count);
        add_text_line(&lines, u"style%d %s", k + 1, color_curve_files_curve_style_words[clamp_int(curve->style, 0, 3)]);
        for (int i = 0; i < count; i++)
            add_text_line(&lines, u"point%d %d %d %d", k + 1, i, curve->x[i], curve->y[i]);
    }
    add_text_line(&lines, u"end");
    return lines.text;
}

// Each curve is sampled at the 256 input levels and stored as a fraction, so a level of 128
// becomes about 0.502. An empty text means that the table could not be allocated.
std::u16string format_color_curves_cube(const color_curve_set *set)
{
    lookup_table table;
    if (alloc_lookup_table(&table, 0, 256))
        return std::u16string();
    uint8_t lut[256];
    for (int k = 0; k < 3; k++)
    {
        compute_curve_lut8(get_set_curve(set, k), lut);
        // The entries are interleaved, three to a level, and k picks the channel within each.
        for (int i = 0; i < 256; i++)
            table.entries[3 * i + k] = float(lut[i]) / 255.0f;
    }
    std::u16string text = format_cube_text(&table, nullptr);
    free_lookup_table(&table);
    return text;
}

uint8_t save_color_curves_file(const char16_t *path, const color_curve_set *set)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    const bool cc = has_extension(extension, u".cc");
    if (!cc && !has_extension(extension, u".cube"))
    {
        report_error(u"Unrecognized file extension: %s", path);
        return 1;
    }
    std::u16string text;
    // Running out of memory while the text grows ends in the same empty text as a failed table,
    // and so in the one message below.
    try
    {
        text = cc ? format_color_curves_text(set) : format_color_curves_cube(set);
    }
    catch (const std::bad_alloc &)
    {
        text.clear();
    }
    if (text.empty() || write_text_file(path, text))
    {
        report_error(u"Cannot write the file %s", path);
        return 1;
    }
    return 0;
}
