/*
 * Reads settings files line by line and replaces them so that a failed write leaves the old file
 * in place. Reading carries the caller's handler and context through read_record_file in a small
 * struct; committing writes the gathered text to a temporary and renames it over the target.
 */
#include "shell/keyed_file.h"

#include <cstdio>
#include <cstdlib>

#include "controls/record_file.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/unicode.h"

namespace
{

struct keyed_reader
{
    keyed_line_handler handler;
    void *context;
};

record_line handle_record_line(int count, const char16_t *const *tokens, void *data)
{
    keyed_reader *reader = static_cast<keyed_reader *>(data);
    // The "end" line is tested first, so the handler never sees it; a true result from the handler
    // stops the reading in the same way.
    if (is_same_text(tokens[0], u"end") || reader->handler(reader->context, count, tokens))
        return record_line::end;
    return record_line::more;
}

} // namespace

bool read_keyed_file(const char16_t *path, const char16_t *name, double version, const char16_t *kind,
                     keyed_line_handler handler, void *context)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    keyed_reader reader{handler, context};
    return read_record_file(file, name, version, kind, handle_record_line, &reader);
}

bool commit_keyed_file(const keyed_file_writer *writer, const char16_t *path, bool quiet)
{
    // The temporary name may exceed the path limit by its suffix; the file system allows it.
    std::u16string temporary = std::u16string(path) + u".tmp";
    os_file file;
    bool failed = create_file_for_writing(temporary.c_str(), &file);
    if (!failed)
    {
        std::string utf8 = utf16_to_utf8(writer->text);
        failed = write_file(file, 3, "\xEF\xBB\xBF") || write_file(file, utf8.size(), utf8.data());
        // close_file stands first so that it runs even after a failed write; its own error counts
        // too, and prevents the rename.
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
