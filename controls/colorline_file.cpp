/*
 * Reads and writes a colour line as text: a heading, an ncolors line, numbered color and
 * transition lines, and end. Reading hands read_colorline_line to read_record_file, and that
 * callback fills a scratch record line by line and checks it as a whole when end arrives. Writing
 * goes from the record straight to text lines, using the same two word tables to turn transition
 * and path numbers into words. read_colorline_file returns true on failure.
 */
#include "controls/colorline.h"

#include <algorithm>
#include <cmath>

#include "controls/record_file.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/pixel_math.h"


namespace
{

bool is_colorline_count_valid(int count)
{
    return count >= 2 && count <= 256;
}


// The file's channel: the low 8 bits of round(v x 255), kept defined for any number.
int file_channel(double v)
{
    const double scaled = v * 255.0;
    // Written as a negated less-than so that NaN also ends up at 0. The bound keeps the rounding
    // inside int range. Within it values wrap: 0.2 gives 51, while 2.0 gives 510 and so 254.
    if (!(std::fabs(scaled) < 1.0e9))
        return 0;
    return round_to_int(scaled) & 0xFF;
}

// A line of n colours has n - 1 segments, so path and transition are checked below count - 1 and
// the last colour's are left alone. Positions must be finite, but their order is not tested.
bool is_line_usable(const colorline_record *line)
{
    if (!is_colorline_count_valid(line->count))
        return false;
    for (int i = 0; i < line->count; i++)
    {
        if (!std::isfinite(line->position[i]))
            return false;
        if (i < line->count - 1 &&
            (line->path[i] < 5 || line->path[i] > 9 || line->transition[i] < 0 || line->transition[i] > 4))
            return false;
    }
    return true;
}

const char16_t *const transition_words[5] = {u"lstep", u"cstep", u"rstep", u"line", u"sine"};
// Index k here is path value 5 + k in the record, so hsvcw is 6.
const char16_t *const path_words[5] = {u"rgb", u"hsvcw", u"hsvccw", u"hslcw", u"hslccw"};

record_line read_colorline_line(int count, const char16_t *const *tokens, void *data)
{
    auto *line = static_cast<colorline_record *>(data);
    const char16_t *key = tokens[0];
    if (is_same_text(key, u"end"))
        return is_line_usable(line) ? record_line::end : record_line::invalid;
    if (is_same_text(key, u"ncolors"))
    {
        int n;
        if (count < 2 || parse_int(tokens[1], &n) || !is_colorline_count_valid(n))
            return record_line::invalid;
        line->count = n;
        return record_line::more;
    }
    if (is_same_text(key, u"color"))
    {
        if (count < 6)
            return record_line::invalid;
        int i = 0;
        parse_int(tokens[1], &i);
        // An index at or above the count is accepted, since the ncolors line may come later or not
        // at all.
        if (i < 0 || i > 255)
            return record_line::invalid;
        double position = 0.0, v[3] = {0.0, 0.0, 0.0};
        parse_double(tokens[2], &position);
        for (int c = 0; c < 3; c++)
            parse_double(tokens[3 + c], &v[c]);
        line->position[i] = position;
        for (int c = 0; c < 3; c++)
            line->color[i][c] = file_channel(v[c]);
        return record_line::more;
    }
    if (is_same_text(key, u"transition"))
    {
        if (count < 4)
            return record_line::invalid;
        int i = 0;
        parse_int(tokens[1], &i);
        if (i < 0 || i > 254)
            return record_line::invalid;
        // The words are compared in the order of the original reader.
        static const int kind_order[5] = {0, 2, 1, 3, 4};
        int kind = -1, path = -1;
        for (int k : kind_order)
        {
            if (is_same_text(tokens[2], transition_words[k]))
            {
                kind = k;
                break;
            }
        }
        if (kind < 0)
            return record_line::invalid;
        line->transition[i] = kind;
        for (int p = 0; p < 5; p++)
        {
            if (is_same_text(tokens[3], path_words[p]))
            {
                path = 5 + p;
                break;
            }
        }
        if (path < 0)
            return record_line::invalid;
        line->path[i] = path;
    }
    // Unknown keywords end up here and are skipped without failing the read.
    return record_line::more;
}

} // namespace

bool read_colorline_file(os_file file, colorline_record *line)
{
    // Starts from the caller's record, so colours and segments the file does not mention keep
    // their present values.
    colorline_record read = *line;
    if (read_record_file(file, u"Colorline", 1.0, u"Color Line", read_colorline_line, &read))
        return true;
    *line = read;
    return false;
}

bool write_colorline_file(const char16_t *path, const colorline_record *line)
{
    text_lines lines;
    add_text_line(&lines, u"Colorline 1.0");
    add_text_line(&lines, u"ncolors %d", line->count);
    const int n = std::clamp(line->count, 0, 256);
    for (int i = 0; i < n; i++)
    {
        add_text_line(&lines, u"color %d %f %f %f %f", i, line->position[i], line->color[i][0] / 255.0,
                      line->color[i][1] / 255.0, line->color[i][2] / 255.0);
        if (i < n - 1)
        {
            // Numbers outside the tables take the last word: transition 7 is written as sine, path
            // 2 as hslccw.
            const int t = line->transition[i], p = line->path[i];
            add_text_line(&lines, u"transition %d %s %s", i, transition_words[t >= 0 && t <= 3 ? t : 4],
                          path_words[p >= 5 && p <= 8 ? p - 5 : 4]);
        }
    }
    add_text_line(&lines, u"end");
    return write_text_file(path, &lines);
}
