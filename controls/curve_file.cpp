#include "controls/curve_record.h"

#include <algorithm>

#include "controls/record_file.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/text_file.h"


namespace
{

bool is_word(const char16_t *a, const char16_t *b)
{
    for (int i = 0;; i++)
    {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
}

const char16_t *const curve_style_words[4] = {u"step", u"linear", u"spline", u"gamma"};

record_line read_curve_line(int count, const char16_t *const *tokens, void *data)
{
    auto *curve = static_cast<curve_record *>(data);
    const char16_t *key = tokens[0];
    if (is_word(key, u"end"))
        return is_curve_valid(curve, 65535) ? record_line::end : record_line::invalid;
    if (is_word(key, u"npts"))
    {
        int n;
        if (count < 2 || parse_int(tokens[1], &n) || n < 2 || n > 256)
            return record_line::invalid;
        curve->count = n;
        return record_line::more;
    }
    if (is_word(key, u"style"))
    {
        if (count < 2)
            return record_line::invalid;
        for (int s = 0; s < 4; s++)
        {
            if (is_word(tokens[1], curve_style_words[s]))
            {
                curve->style = s;
                return record_line::more;
            }
        }
        return record_line::invalid;
    }
    if (is_word(key, u"point"))
    {
        int i, x, y;
        if (count < 4 || parse_int(tokens[1], &i) || i < 0 || i > 255 || parse_int(tokens[2], &x) ||
            parse_int(tokens[3], &y))
            return record_line::invalid;
        curve->x[i] = x;
        curve->y[i] = y;
    }
    return record_line::more;
}

bool write_curve_line(os_file file, int index, void *data)
{
    const auto *curve = static_cast<const curve_record *>(data);
    char16_t line[64];
    const int n = std::clamp(curve->count, 0, 256);
    if (write_curve_file_head(file, index, u"Curve 1.0", curve->count,
                              curve_style_words[std::clamp(curve->style, 0, 3)]))
        return true;
    if (index < 3 + n)
    {
        const int i = index - 3;
        format_text(line, u"point %d %d %d", i, curve->x[i], curve->y[i]);
        write_text_line(file, line);
    }
    else
    {
        write_text_line(file, u"end");
        return false;
    }
    return true;
}

} // namespace

bool read_curve_file(os_file file, curve_record *curve)
{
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
    return write_record_file(path, write_curve_line, const_cast<curve_record *>(curve));
}
