// Text files.  Written as UTF-8 with a byte-order mark and CR LF line ends; read as UTF-8 or
// UTF-16 in either byte order, with or without a mark (UTF-32 is recognised and refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/files.h"
#include "foundation/format_text.h"

// Settings, records, scripts and the like are small; a larger file is refused, not read whole.
constexpr int64_t max_text_file_bytes = int64_t(16) << 20;

// Reads the whole file into new wide text (free it with free) and closes the handle in every
// case.  The text is always NUL-terminated after length characters; an empty file gives
// text null and length 0.  True on failure; a file above max_bytes is reported.
bool read_text_file(os_file file, char16_t **text, size_t *length, int64_t max_bytes = max_text_file_bytes);
// The same for a named file (the report names it).
bool read_text_file_by_name(const char16_t *path, char16_t **text, size_t *length);
// Whether the text read holds a NUL character of the file before its end: a reader of settings
// that splits lines at it would take a cut value for the whole one, so it refuses the file.
bool text_holds_nul(const char16_t *text, size_t length);

// A whole text file: the byte-order mark and the text as UTF-8 (line ends as in the text),
// through a file_write.  True on failure, and the old file is then untouched.  A user's file,
// and one the program makes for itself (a link at path is replaced, never followed).
bool write_text_file(const char16_t *path, std::u16string_view text);
bool write_own_text_file(const char16_t *path, std::u16string_view text);

// The lines of a text file, collected and then written at once by write_text_file.
struct text_lines
{
    std::u16string text;
};
// Appends one line formatted with format_text in the settings number format, and CR LF.
template<typename... A>
void add_text_line(text_lines *lines, const char16_t *format, A... args);
void add_text_line_c(text_lines *lines, const char16_t *format, ...);
inline bool write_text_file(const char16_t *path, const text_lines *lines)
{
    return write_text_file(path, lines->text);
}
inline bool write_own_text_file(const char16_t *path, const text_lines *lines)
{
    return write_own_text_file(path, lines->text);
}

// Cut the next line in place (its end is overwritten with NUL) and advance position.  Empty
// lines are skipped.  True when no line is left.
bool get_next_line(char16_t *text, size_t length, size_t *position, char16_t **line);
// The same, but line breaks inside a quoted run ('"', U+2033 or U+2034, closed by the same
// character) belong to the line.
bool get_next_line_quoted(char16_t *text, size_t length, size_t *position, char16_t **line);

// Writers: true on failure.
bool write_utf8_bom(os_file file);
// The text and CR LF.
bool write_text_line(os_file file, const char16_t *text);
// n blanks, the text, then CR LF for mode 1, LF for mode 2, nothing otherwise.
bool write_indented_line(os_file file, const char16_t *text, int n, int mode);
// count characters of text, where count includes the terminator (length + 1); no line end.
bool write_text(os_file file, const char16_t *text, size_t count);

template<typename... A>
void add_text_line(text_lines *lines, const char16_t *format, A... args)
{
    add_text_line_c(lines, format, format_detail::normalize(args)...);
}
