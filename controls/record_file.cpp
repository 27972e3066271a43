#include "controls/record_file.h"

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
        {
            free_args(&args);
            continue;
        }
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
            {
                free_args(&args);
                break;
            }
            check_settings_version(tokens[1], version, kind);
            free_args(&args);
            continue;
        }
        const record_line step = handler(args.count, tokens, data);
        free_args(&args);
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

bool write_record_file(const char16_t *path, record_line_writer write_line, void *data)
{
    os_file file;
    if (create_file_for_writing(path, &file))
        return true;
    const bool was_c_format = is_c_number_format();
    begin_c_number_format();
    write_utf8_bom(file);
    for (int index = 0; write_line(file, index, data); index++)
    {
    }
    if (!was_c_format)
        end_c_number_format();
    close_file(file);
    return false;
}

bool write_curve_file_head(os_file file, int index, const char16_t *header, int count, const char16_t *style)
{
    char16_t line[64];
    if (index == 0)
        write_text_line(file, header);
    else if (index == 1)
    {
        format_text(line, u"npts %d", count);
        write_text_line(file, line);
    }
    else if (index == 2)
    {
        format_text(line, u"style %s", style);
        write_text_line(file, line);
    }
    else
        return false;
    return true;
}
