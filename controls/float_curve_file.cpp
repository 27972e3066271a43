/*
 * Reads a float curve from a text record file into the caller's arrays, and writes one out.
 * Reading hands each line to read_float_curve_line, which fills a scratch record and reports
 * whether to go on, stop or reject the file. The caller's data changes only after the whole read
 * has succeeded. A true result from reading means failure.
 */
#include "controls/float_curve.h"

#include <algorithm>
#include <cmath>

#include "controls/record_file.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"

namespace
{

record_line read_float_curve_line(int count, const char16_t *const *tokens, void *data)
{
    auto *curve = static_cast<float_curve_record *>(data);
    const char16_t *key = tokens[0];
    if (is_same_text(key, u"end"))
        return is_float_curve_valid(curve) ? record_line::end : record_line::invalid;
    // At least two and at most 256 points are accepted, the upper limit being the size of the
    // arrays. A nonzero result from parse_int counts as a failed parse.
    if (is_same_text(key, u"npts"))
    {
        int n;
        if (count < 2 || parse_int(tokens[1], &n) || n < 2 || n > 256)
            return record_line::invalid;
        curve->count = n;
        return record_line::more;
    }
    if (is_same_text(key, u"point"))
    {
        if (count < 4)
            return record_line::invalid;
        int i = 0;
        parse_int(tokens[1], &i);
        // The index comes from the file, so it must be checked before it is used to store into the
        // 256-entry arrays.
        if (i < 0 || i > 255)
            return record_line::invalid;
        double x = 0.0, y = 0.0;
        parse_double(tokens[2], &x);
        parse_double(tokens[3], &y);
        curve->x[i] = x;
        curve->y[i] = y;
        return record_line::more;
    }
    if (is_same_text(key, u"style") && count >= 2)
    {
        // Unknown words read as the spline.
        curve->style = 2;
        for (int s = 0; s < 4; s++)
        {
            if (is_same_text(tokens[1], curve_style_words[s]))
                curve->style = s;
        }
    }
    return record_line::more;
}

} // namespace

bool read_float_curve_file(os_file file, int32_t *count, double *x, double *y, int32_t *style)
{
    float_curve_record read;
    read.count = std::clamp(*count, 0, 256);
    read.style = *style;
    for (int i = 0; i < read.count; i++)
    {
        read.x[i] = x[i];
        read.y[i] = y[i];
    }
    // Points past the caller's count are unknown until the file gives them.
    for (int i = read.count; i < 256; i++)
        read.x[i] = read.y[i] = NAN;
    if (read_record_file(file, u"FloatCurve", 1.0, u"Floating Point Curve", read_float_curve_line, &read))
        return true;
    *count = read.count;
    *style = read.style;
    // The count may now exceed the one passed in, so the caller's arrays need room for 256 values.
    for (int i = 0; i < read.count; i++)
    {
        x[i] = read.x[i];
        y[i] = read.y[i];
    }
    return false;
}

bool write_float_curve_file(const char16_t *path, const float_curve_record *curve)
{
    return write_curve_file(path, u"FloatCurve 1.0", curve->count, curve->style, curve->x, curve->y, false);
}
