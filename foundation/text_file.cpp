/*
 * Reads text files into one NUL-terminated UTF-16 buffer, cuts that buffer into lines in place,
 * and writes text back as UTF-8. Reading guesses the encoding from the first bytes, then loads the
 * rest in one piece and converts it or swaps its bytes. The line cutters keep no state of their
 * own: the caller passes the same position, starting at 0, until they return true. Writing goes
 * either as a whole file built in memory first, or piece by piece to an open handle, where the
 * caller must write the byte-order mark before any text.
 */
#include "foundation/text_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "platform/unicode.h"

namespace
{

enum text_encoding
{
    utf8,
    utf16_little,
    utf16_big,
    utf32
};

// NUL counts as a line end, so the NULs left by earlier cuts are skipped like empty lines.
bool is_line_end(char16_t c)
{
    return c == 0 || c == u'\n' || c == u'\r';
}

bool is_text_quote(char16_t c)
{
    return c == u'"' || c == u'\u2033' || c == u'\u2034';
}

// Works on "a\r\nb" like this: the first call puts NUL over the CR and leaves position 2; the
// second skips the LF as an empty line and gives b; the third returns true and leaves line as it
// was.
bool next_line(char16_t *text, size_t length, size_t *position, char16_t **line, bool quoted)
{
    if (!text)
        return true;
    size_t p = *position;
    while (p < length && is_line_end(text[p]))
        p++;
    if (p >= length)
    {
        *position = p;
        return true;
    }
    *line = text + p;
    // Holds the character that opened the quoted run, 0 outside one. Another kind of quote inside
    // the run is plain text, and a run never closed takes in everything up to the end of the text.
    char16_t quote = 0;
    for (; p < length; p++)
    {
        char16_t c = text[p];
        if (quoted && quote == 0 && is_text_quote(c))
            quote = c;
        else if (quote != 0 && c == quote)
            quote = 0;
        else if (quote == 0 && is_line_end(c))
            break;
    }
    // A last line without a line end is not written to; it relies on the NUL already standing at
    // text[length].
    if (p < length)
        text[p++] = 0;
    *position = p;
    return false;
}

// blanks, then count characters of text as UTF-8, then the line end; one write.
bool write_utf8(os_file file, const char16_t *text, size_t count, size_t blanks, const char *line_end)
{
    std::string bytes;
    try
    {
        bytes.assign(blanks, ' ');
        if (count)
            bytes += utf16_to_utf8(std::u16string_view(text, count));
        bytes += line_end;
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    return write_file(file, bytes.size(), bytes.data());
}

bool read_text(os_file file, const char16_t *path, char16_t **text, size_t *length, int64_t max_bytes)
{
    open_file_holder holder; // closed on every exit
    holder.file = file;
    *text = nullptr;
    *length = 0;
    int64_t size;
    if (get_file_size(file, &size))
        return true;
    if (size > max_bytes)
    {
        if (path)
            report_error(u"File is too large to read (more than %d MB): %s", int(max_bytes >> 20), path);
        else
            report_error(u"File is too large to read (more than %d MB)", int(max_bytes >> 20));
        return true;
    }
    if (size == 0)
        return false;
    // The zero filling gives b0 to b3 a value in files shorter than four bytes, which is why the
    // tests below look at size as well: a one-byte file "A" has b1 == 0 but must stay UTF-8.
    unsigned char head[10] = {};
    size_t head_count = size < 10 ? size_t(size) : 10;
    size_t got = head_count;
    if (seek_file(file, 0) || read_file(file, &got, head) != file_read::data || got != head_count)
        return true;
    unsigned char b0 = head[0], b1 = head[1], b2 = head[2], b3 = head[3];
    text_encoding encoding = utf8;
    int mark = 0;
    // The order matters: marks come before guesses from zero bytes, and FF FE 00 00 before FF FE,
    // which begins it. Without a mark, 41 00 is taken as little-endian and 00 41 as big-endian;
    // text with no zero among its first bytes stays UTF-8.
    if (size >= 3 && b0 == 0xEF && b1 == 0xBB && b2 == 0xBF)
        mark = 3;
    else if (size >= 2 && b0 == 0xFE && b1 == 0xFF)
        encoding = utf16_big, mark = 2;
    else if (size >= 2 && b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0)
        encoding = utf32;
    else if (size >= 2 && b0 == 0xFF && b1 == 0xFE)
        encoding = utf16_little, mark = 2;
    else if (size >= 4 && b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF)
        encoding = utf32;
    else if (size >= 2 && b0 != 0 && b1 == 0)
        encoding = utf16_little;
    else if (size >= 2 && b0 == 0 && b1 != 0)
        encoding = utf16_big;
    else if (size >= 4 && b0 != 0 && b1 != 0 && (b2 == 0 || b3 == 0))
        encoding = utf32;
    else if (size >= 4 && b0 == 0 && b1 == 0 && (b2 != 0 || b3 != 0))
        encoding = utf32;
    if (encoding == utf32)
        return true;
    uint64_t count = uint64_t(size) - uint64_t(mark);
    if (count > SIZE_MAX / 4)
        return true;
    // Room for a terminator whatever the encoding.
    malloc_block<unsigned char> bytes(static_cast<unsigned char *>(std::malloc(size_t(count) + 2)));
    if (!bytes)
        return true;
    // The head was already read, so reading starts again just after the mark. A count that differs
    // from the size asked for earlier, as when the file shrank meanwhile, is a failure.
    size_t read_count = size_t(count);
    if (seek_file(file, mark) || (count && read_file(file, &read_count, bytes.get()) != file_read::data) ||
        read_count != count)
        return true;
    if (encoding == utf8)
    {
        std::u16string wide;
        try
        {
            wide = utf8_to_utf16(std::string_view(reinterpret_cast<char *>(bytes.get()), size_t(count)));
        }
        catch (const std::bad_alloc &)
        {
            return true;
        }
        bytes.reset();
        // Allocated with malloc because the caller releases the text with free. A file holding
        // only a mark gets here too and gives an empty text that is not null.
        char16_t *result = static_cast<char16_t *>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
        if (!result)
            return true;
        std::memcpy(result, wide.data(), wide.size() * sizeof(char16_t));
        result[wide.size()] = 0;
        *text = result;
        *length = wide.size();
        return false;
    }
    // An odd last byte is dropped: 5 bytes make 2 characters, and the terminator then covers bytes
    // 4 and 5 of the 7 allocated.
    size_t characters = size_t(count / 2);
    if (encoding == utf16_big)
        swap_bytes16(bytes.get(), bytes.get(), characters);
    // The buffer read into becomes the result without a copy; release keeps the holder from
    // freeing it.
    char16_t *result = reinterpret_cast<char16_t *>(bytes.release());
    result[characters] = 0;
    *text = result;
    *length = characters;
    return false;
}

} // namespace

bool read_text_file(os_file file, char16_t **text, size_t *length, int64_t max_bytes)
{
    return read_text(file, nullptr, text, length, max_bytes);
}

bool text_holds_nul(const char16_t *text, size_t length)
{
    // Only length characters are searched, so the terminator after them does not count.
    return text && std::find(text, text + length, u'\0') != text + length;
}

bool read_text_file_by_name(const char16_t *path, char16_t **text, size_t *length)
{
    *text = nullptr;
    *length = 0;
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    return read_text(file, path, text, length, max_text_file_bytes);
}

namespace
{

bool write_text(const char16_t *path, std::u16string_view text, bool own_file)
{
    // The mark and the converted text are complete before a file function is called, so a failed
    // conversion leaves the old file alone.
    std::string bytes = "\xEF\xBB\xBF";
    try
    {
        bytes += utf16_to_utf8(text);
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    return own_file ? write_own_file(path, bytes.data(), bytes.size()) : write_whole_file(path, bytes.data(), bytes.size());
}

} // namespace

bool write_text_file(const char16_t *path, std::u16string_view text)
{
    return write_text(path, text, false);
}

bool write_own_text_file(const char16_t *path, std::u16string_view text)
{
    return write_text(path, text, true);
}

void add_text_line_c(text_lines *lines, const char16_t *format, ...)
{
    // The number format is ended only if it was begun here, so a caller that already set it keeps
    // it.
    const bool was_c_format = is_c_number_format();
    if (!was_c_format)
        begin_c_number_format();
    // A line that fills the buffer may have been cut: format it again into a larger one.
    std::u16string line(256, u'\0');
    for (;;)
    {
        va_list args;
        // Formatting uses up the argument list, so each pass has to start it afresh.
        va_start(args, format);
        const int n = format_text_va(line.data(), line.size(), format, args);
        va_end(args);
        // In the first buffer of 256 a result of 254 is accepted, while 255 fills it and leads to
        // a retry with 1024. At 2^24 characters the growth stops and the line is taken as it is.
        if (size_t(n) + 1 < line.size() || line.size() >= (size_t(1) << 24))
        {
            line.resize(size_t(n));
            break;
        }
        line.resize(line.size() * 4);
    }
    if (!was_c_format)
        end_c_number_format();
    lines->text += line;
    lines->text += u"\r\n";
}

bool get_next_line(char16_t *text, size_t length, size_t *position, char16_t **line)
{
    return next_line(text, length, position, line, false);
}

bool get_next_line_quoted(char16_t *text, size_t length, size_t *position, char16_t **line)
{
    return next_line(text, length, position, line, true);
}

bool write_utf8_bom(os_file file)
{
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    return write_file(file, 3, mark);
}

bool write_text_line(os_file file, const char16_t *text)
{
    return write_utf8(file, text, get_text_length(text), 0, "\r\n");
}

bool write_indented_line(os_file file, const char16_t *text, int n, int mode)
{
    // A negative n would turn into a huge size_t, so it counts as no blanks.
    return write_utf8(file, text, get_text_length(text), n > 0 ? size_t(n) : 0,
                      mode == 1   ? "\r\n"
                      : mode == 2 ? "\n"
                                  : "");
}

bool write_text(os_file file, const char16_t *text, size_t count)
{
    // A count of 6 writes the five characters of "hello"; 0 is kept apart because 0 - 1 would wrap
    // around.
    size_t length = count ? count - 1 : 0;
    return write_utf8(file, text, length, 0, "");
}
