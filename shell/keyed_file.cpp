#include "shell/keyed_file.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"

bool read_keyed_file(const char16_t* path, const char16_t* name, double version, const char16_t* kind,
                     keyed_line_handler handler, void* context)
{
    char16_t* text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return true;
    if (!text)
        return true;

    bool failed = true;
    bool first = true;
    size_t position = 0;
    char16_t* line = nullptr;
    begin_c_number_format();
    while (!get_next_line_quoted(text, length, &position, &line))
    {
        arg_list args;
        split_args(&args, line);
        if (args.count == 0)
        {
            free_args(&args);
            continue;
        }
        if (first)
        {
            first = false;
            if (args.count != 2 || !is_same_text(args.tokens[0], name))
            {
                free_args(&args);
                break;
            }
            check_settings_version(args.tokens[1], version, kind);
            free_args(&args);
            continue;
        }
        bool stop = is_same_text(args.tokens[0], u"end");
        if (!stop)
            stop = handler(context, args.count, args.tokens);
        free_args(&args);
        if (stop)
        {
            failed = false;
            break;
        }
    }
    end_c_number_format();
    std::free(text);
    return failed;
}

bool commit_keyed_file(const keyed_file_writer* writer, const char16_t* path, bool quiet)
{
    // The temporary name may exceed the path limit by its suffix; the file system allows it.
    std::u16string temporary = std::u16string(path) + u".tmp";
    os_file file;
    bool failed = create_file_for_writing(temporary.c_str(), &file);
    if (!failed)
    {
        std::string utf8 = utf16_to_utf8(writer->text);
        failed = write_file(file, 3, "\xEF\xBB\xBF") || write_file(file, utf8.size(), utf8.data());
        failed = close_file(file) || failed;
        // rename replaces the old file in one step, so a reader never sees half a file.
        if (!failed)
            failed = std::rename(utf16_to_utf8(temporary).c_str(), utf16_to_utf8(path).c_str()) != 0;
        if (failed)
            delete_file(temporary.c_str());
    }
    if (failed && !quiet)
        report_error(u"Cannot write settings file %s", path);
    return failed;
}
