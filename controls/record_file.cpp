/*
 * Reads and writes small line-based text files. Reading is passed on to the shared versioned-file
 * reader; writing collects every line in memory first and touches the path once, in the final
 * call.
 */
#include "controls/record_file.h"

#include <algorithm>

#include "foundation/text_file.h"

bool read_record_file(os_file file, const char16_t *name, double version, const char16_t *kind,
                      record_line_handler handler, void *data)
{
    return read_versioned_file(file, versioned_format{name, version, kind}, handler, data);
}

const char16_t *const curve_style_words[4] = {u"step", u"linear", u"spline", u"gamma"};

bool write_curve_file(const char16_t *path, const char16_t *header, int count, int style, const double *x,
                      const double *y, bool whole_numbers)
{
    text_lines lines;
    add_text_line(&lines, u"%s", header);
    add_text_line(&lines, u"npts %d", count);
    // A style outside 0..3 takes the nearest word: 7 writes "gamma" and -1 writes "step".
    add_text_line(&lines, u"style %s", curve_style_words[std::clamp(style, 0, 3)]);
    const int n = std::clamp(count, 0, 256);
    for (int i = 0; i < n; i++)
    {
        if (whole_numbers)
            add_text_line(&lines, u"point %d %d %d", i, int(x[i]), int(y[i]));
        else
            add_text_line(&lines, u"point %d %4f %4f", i, x[i], y[i]);
    }
    add_text_line(&lines, u"end");
    return write_text_file(path, &lines);
}
