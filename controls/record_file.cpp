#include "controls/record_file.h"

#include <algorithm>
#include <cstdlib>

#include "framework/settings_files.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/text_file.h"

bool read_record_file(os_file file, const char16_t *name, double version, const char16_t *kind,
                      record_line_handler handler, void *data)
{
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(file, &text, &length))
        return true;
    if (!text)
        return true;
    const bool was_c_format = is_c_number_format();
    begin_c_number_format();
    size_t position = 0;
    char16_t *line;
    bool header = true;
    record_line result = record_line::invalid;
    arg_list args;
    while (!get_next_line_quoted(text, length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        const char16_t *const *tokens = args.tokens;
        if (header)
        {
            header = false;
            bool named = args.count == 2;
            for (int i = 0; named; i++)
            {
                if (tokens[0][i] != name[i])
                    named = false;
                else if (!name[i])
                    break;
            }
            if (!named)
                break;
            check_settings_version(tokens[1], version, kind);
            continue;
        }
        const record_line step = handler(args.count, tokens, data);
        if (step != record_line::more)
        {
            result = step;
            break;
        }
    }
    if (!was_c_format)
        end_c_number_format();
    std::free(text);
    return result != record_line::end;
}

const char16_t *const curve_style_words[4] = {u"step", u"linear", u"spline", u"gamma"};

bool write_curve_file(const char16_t *path, const char16_t *header, int count, int style, const double *x,
                      const double *y, bool whole_numbers)
{
    text_lines lines;
    add_text_line(&lines, u"%s", header);
    add_text_line(&lines, u"npts %d", count);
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
