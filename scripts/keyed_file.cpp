/*
 * Reads and writes settings files made of one keyed line after another. read_keyed_file opens the
 * file and passes the caller's handler and context through keyed_reader to the record reader,
 * which calls handle_record_line for its lines. commit_keyed_file stores the collected lines in
 * one step and reports a failure.
 */
#include "scripts/keyed_file.h"

#include <cstdlib>

#include "controls/record_file.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"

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
    // "end" is tested first, so the handler does not see it. A handler that returns true stops the
    // reading in the same way, as a normal end.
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

std::u16string quote_keyed_text(const char16_t *text)
{
    return quote_token(text);
}

bool commit_keyed_file(const keyed_file_writer *writer, const char16_t *path, bool own_file)
{
    const bool failed = own_file ? write_own_text_file(path, writer->text) : write_text_file(path, writer->text);
    if (failed)
        report_error(u"Cannot write settings file %s", path);
    return failed;
}
