/*
 * Reads line-based settings text in three layers: by name, by open file and by text in memory,
 * each passing its result to the next, with true meaning failure. The text reader checks the first
 * line, then feeds the rest to the caller's handler. A version mismatch is only reported, and
 * reports can be limited to one of each kind while a nested span is open. A damaged file can be
 * moved aside under another name.
 */
#include "foundation/versioned_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "platform/unicode.h"

namespace
{
int version_once_depth = 0;
std::set<std::u16string> version_warnings_given;

template<typename... A>
void warn_version(const char16_t *format, A... args)
{
    if (version_once_depth > 0)
    {
        char16_t text[message_buffer_size];
        // The finished message is the key, so the same warning about two different kinds of file
        // is still given for both.
        format_text(text, format, args...);
        if (!version_warnings_given.insert(text).second)
            return;
    }
    report_warning(format, args...);
}
} // namespace

void begin_version_warnings_once()
{
    version_once_depth++;
}

void end_version_warnings_once()
{
    // An unmatched end is ignored, and only the outermost one forgets the messages, so the next
    // load warns afresh.
    if (version_once_depth > 0 && --version_once_depth == 0)
        version_warnings_given.clear();
}

void check_settings_version(const char16_t *version_text, double expected, const char16_t *kind)
{
    double version = 0;
    // parse_double answers true on failure, so the comparisons below see only a parsed number.
    // With 1.0 expected, 1.1 counts as newer and 0.9 as older.
    if (parse_double(version_text, &version))
        warn_version(u"%s file has invalid version number", kind);
    else if (version > expected)
        warn_version(u"%s file was created for a newer version of Lumora -- some settings may be ignored", kind);
    else if (version < expected)
        warn_version(u"%s file was created for an older version of Lumora -- some settings may assigned default values",
                     kind);
}

bool read_versioned_text(char16_t *text, size_t length, const versioned_format &format, record_line_handler handler,
                         void *data, bool *wrong_header)
{
    if (wrong_header)
        *wrong_header = false;
    // Refused before any line reaches the handler, so that nothing of the file is applied.
    if (text_holds_nul(text, length))
        return true;
    // Remembered so that a caller already using the C number format still has it afterwards.
    const bool was_c_format = is_c_number_format();
    begin_c_number_format();
    size_t position = 0;
    char16_t *line;
    bool header = true;
    // Starts as invalid so that every early break, and running out of lines, counts as failure;
    // only the handler's end turns it into success.
    record_line result = record_line::invalid;
    arg_list args;
    while (text && !get_next_line_quoted(text, length, &position, &line))
    {
        // A quote left open means the file is not whole: the read fails, and its caller says so.
        if (split_args_quietly(&args, line))
            break;
        if (args.count == 0)
            continue;
        const char16_t *const *tokens = args.tokens;
        if (header)
        {
            // With exact_header, "Curve 1.0" passes but "Curve" alone does not; without it, both
            // do.
            const bool named = format.exact_header ? args.count == 2 : args.count >= 1;
            if (!named || !is_same_text(tokens[0], format.name))
                break;
            header = false;
            check_settings_version(args.count > 1 ? tokens[1] : u"", format.version, format.kind);
            continue;
        }
        // Lines handled before a failure are not undone, so data may be partly filled when the
        // read fails.
        const record_line step = handler(args.count, tokens, data);
        if (step != record_line::more)
        {
            result = step;
            break;
        }
    }
    if (!was_c_format)
        end_c_number_format();
    // The flag is still set if no non-empty line was found, the name did not match, or the first
    // line had an open quote.
    if (header && wrong_header)
        *wrong_header = true;
    return result != record_line::end;
}

bool read_versioned_file(os_file file, const versioned_format &format, record_line_handler handler, void *data,
                         bool *wrong_header)
{
    // Cleared here too, because a failed read returns before the text reader can clear it.
    if (wrong_header)
        *wrong_header = false;
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(file, &text, &length))
        return true;
    // Holds the buffer for the whole parse, including the return below; handlers must not keep
    // pointers into it.
    malloc_block<char16_t> owned(text);
    return read_versioned_text(text, length, format, handler, data, wrong_header);
}

bool read_versioned_file_by_name(const char16_t *path, const versioned_format &format, record_line_handler handler,
                                 void *data, bool *wrong_header)
{
    if (wrong_header)
        *wrong_header = false;
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    return read_versioned_file(file, format, handler, data, wrong_header);
}

std::u16string damaged_settings_file_name(const char16_t *path)
{
    return std::u16string(path) + u".damaged";
}

bool keep_damaged_settings_file(const char16_t *path)
{
    const std::string from = utf16_to_utf8(path), to = utf16_to_utf8(damaged_settings_file_name(path));
    // The new name only adds a suffix, so the file stays in its directory and the rename needs no
    // copying.
    if (std::rename(from.c_str(), to.c_str()) != 0)
    {
        report_error(u"Cannot keep the damaged file %s: %s", path, utf8_to_utf16(std::strerror(errno)).c_str());
        return true;
    }
    return false;
}
