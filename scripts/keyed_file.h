// The shape shared by the shell's own settings files ("Preferences 1.0", "Session 1.0",
// "Theme 1.0", "Favorites 1.0", "Version 1.0"): a first line of exactly the file's name and its
// version, then one line per key with its values, then "end".
#pragma once

#include <string>

#include "foundation/text_file.h"

// Called for each line after the first; count >= 1.  Return true to stop at this line
// (the reader then reports the file as read to its end).
typedef bool (*keyed_line_handler)(void *context, int count, const char16_t *const *tokens);

// Reads text (any encoding the text-file reader accepts) from path, checks the first line
// against name and version (a different version only warns, naming the file kind), and hands
// every further line to handler inside the settings number format.  Lines with a key of
// "end" stop the reading.  True when the file cannot be read, its first line is wrong, or the
// text ends without "end".
bool read_keyed_file(const char16_t *path, const char16_t *name, double version, const char16_t *kind,
                     keyed_line_handler handler, void *context);

// Collects the lines of a settings file; the writer adds CR LF after each.
using keyed_file_writer = text_lines;

// Appends one line formatted with format_text in the settings number format.
template<typename... A>
void add_keyed_line(keyed_file_writer *writer, const char16_t *format, A... args)
{
    add_text_line(writer, format, args...);
}

// Writes the byte-order mark and the collected lines to a temporary file beside path and
// renames it over path only when everything was written, so a failed write leaves the old
// file as it was.  A file the program keeps for itself (own_file) replaces a link at path; a
// file the user named is written where the link points.  The failure is reported (with
// report_error).  True on failure.
bool commit_keyed_file(const keyed_file_writer *writer, const char16_t *path, bool own_file);

// The text quoted so that the tokenizer gives it back whole: U+2033 unless the text holds one, then
// '"', then U+2034.  A text holding all three keeps its U+2033 as U+02BA, which looks alike.
std::u16string quote_keyed_text(const char16_t *text);

// Number of values after the key, for readers that must not read past a line's tokens.
inline int count_values(int count)
{
    return count - 1;
}
