/*
 * Reads and writes a point curve as a text record. Loading opens the path and feeds the lines to a
 * callback that fills a working copy, which replaces the caller's curve only after the whole read
 * succeeds; both readers return true on failure. Saving turns the integer points into doubles for
 * write_curve_file.
 */
#include "controls/curve_record.h"

#include <algorithm>

#include "controls/record_file.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"


namespace
{


record_line read_curve_line(int count, const char16_t *const *tokens, void *data)
{
    auto *curve = static_cast<curve_record *>(data);
    const char16_t *key = tokens[0];
    // The curve is judged as a whole only here, since earlier lines may still lack points or the
    // count.
    if (is_same_text(key, u"end"))
        return is_curve_valid(curve, 65535) ? record_line::end : record_line::invalid;
    if (is_same_text(key, u"npts"))
    {
        int n;
        if (count < 2 || parse_int(tokens[1], &n) || n < 2 || n > 256)
            return record_line::invalid;
        curve->count = n;
        return record_line::more;
    }
    if (is_same_text(key, u"style"))
    {
        if (count < 2)
            return record_line::invalid;
        for (int s = 0; s < 4; s++)
        {
            if (is_same_text(tokens[1], curve_style_words[s]))
            {
                curve->style = s;
                return record_line::more;
            }
        }
        return record_line::invalid;
    }
    if (is_same_text(key, u"point"))
    {
        int i, x, y;
        // The index is bounded by the arrays, not by npts, so points may come before npts.
        if (count < 4 || parse_int(tokens[1], &i) || i < 0 || i > 255 || parse_int(tokens[2], &x) ||
            parse_int(tokens[3], &y))
            return record_line::invalid;
        curve->x[i] = x;
        curve->y[i] = y;
    }
    // An unknown key is skipped without an error.
    return record_line::more;
}

} // namespace

bool read_curve_file(os_file file, curve_record *curve)
{
    // Starting from the caller's curve lets fields absent from the file keep their values.
    curve_record read = *curve;
    if (read_record_file(file, u"Curve", 1.0, u"Curve", read_curve_line, &read))
        return true;
    *curve = read;
    return false;
}

bool load_curve_file(const char16_t *path, curve_record *curve)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    return read_curve_file(file, curve);
}

bool save_curve_file(const char16_t *path, const curve_record *curve)
{
    double x[256], y[256];
    const int n = std::clamp(curve->count, 0, 256);
    for (int i = 0; i < n; i++)
    {
        x[i] = curve->x[i];
        y[i] = curve->y[i];
    }
    return write_curve_file(path, u"Curve 1.0", curve->count, curve->style, x, y, true);
}
