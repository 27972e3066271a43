/*
 * Splits a settings line into NUL-terminated tokens and reads typed values by key. Splitting takes
 * two passes, one that sizes and allocates the arrays and one that fills them, and both must
 * follow the same quoting rules or the buffer size would be wrong. The lookups share find_value,
 * which gives the index of the token after the key. Numbers that cannot be represented are
 * remembered in a per-thread flag until take_unusable_number collects it. The quoting functions at
 * the end produce text that the splitter reads back.
 */
#include "foundation/args.h"

#include <cstdlib>

#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"

namespace
{

bool is_quote(char16_t c)
{
    return c == u'\u2034' || c == u'\u2033' || c == u'"';
}

bool is_separator(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// The value token after the first token equal to key, or null (also for a key that is the
// last token).
int find_value(int count, const char16_t *const *tokens, const char16_t *key)
{
    if (!tokens || !key)
        return -1;
    // The first match decides; later repeats of the key are not tried, even when the first has no
    // value after it.
    for (int i = 0; i < count; i++)
        if (tokens[i] && is_same_text(tokens[i], key))
            return i + 1 < count && tokens[i + 1] ? i + 1 : -1;
    return -1;
}

// Stays set through later successful lookups; only take_unusable_number clears it.
thread_local bool unusable_number_given = false;

// word must be lower case: setting bit 0x20 folds the token's ASCII capitals, so NaN matches nan.
// The whole token has to match, so nano does not.
bool is_ascii_word(const char16_t *p, const char *word)
{
    for (; *word; p++, word++)
        if (*p == 0 || (*p | 0x20) != *word)
            return false;
    return *p == 0;
}

// A value that reads as a number but no finite one: nan, inf, infinity, or digits beyond the
// range of the type (integers: only digits; reals: digits with a point and an exponent).
bool is_unusable_number(const char16_t *token, bool real)
{
    // Callers ask only after parsing has failed, so an ordinary 12 does not get here. For an
    // integer, 99999999999 gives true, 12px gives false at the p, and a lone sign gives false for
    // want of a digit.
    const char16_t *p = token;
    if (*p == u'+' || *p == u'-')
        p++;
    if (is_ascii_word(p, "nan") || is_ascii_word(p, "inf") || is_ascii_word(p, "infinity"))
        return true;
    bool digit = false;
    for (; *p; p++)
        if (*p >= u'0' && *p <= u'9')
            digit = true;
        else if (!real || (*p != u'.' && *p != u'e' && *p != u'E' && *p != u'+' && *p != u'-'))
            return false;
    return digit;
}

} // namespace

namespace
{

// count_args, which notes an unclosed quote in *unclosed when given, else reports it.
int count_args_noting(arg_list *args, const char16_t *line, bool *unclosed)
{
    // characters includes one NUL for each token. The line ab "c""d" has the tokens ab and c"d, so
    // it needs 3 + 4 = 7.
    int count = 0, characters = 0;
    const char16_t *p = line;
    while (p)
    {
        while (is_separator(*p))
            p++;
        if (!*p)
            break;
        int length = 0;
        if (is_quote(*p))
        {
            const char16_t quote = *p++;
            // span counts characters of the line, length those of the token; they part at each
            // doubled quote, which takes two in the line and one in the token.
            int span = 0;
            for (;; span++, length++)
            {
                if (!p[span])
                {
                    if (unclosed)
                        *unclosed = true;
                    else
                        report_error(u"Missing quote");
                    break;
                }
                if (p[span] != quote)
                    continue;
                if (p[span + 1] != quote)
                    break;
                span++; // a doubled quote stands for one
            }
            // Steps over the closing quote, but stays on the NUL of an unclosed token so that the
            // outer loop ends.
            p += span + (p[span] ? 1 : 0);
        }
        else
        {
            while (p[length] && !is_separator(p[length]))
                length++;
            p += length;
        }
        count++;
        characters += length + 1;
    }
    free_args(args);
    if (count > 0)
    {
        args->tokens = static_cast<char16_t **>(std::calloc(size_t(count), sizeof(char16_t *)));
        args->text_buffer = static_cast<char16_t *>(std::calloc(size_t(characters), sizeof(char16_t)));
        if (!args->tokens || !args->text_buffer)
        {
            // Leaves an empty record with count 0, so the filling pass has nothing to write
            // through its null pointer.
            free_args(args);
            report_error(u"Out of memory");
            return 0;
        }
        args->count = count;
    }
    return characters;
}

// split_args, with count_args_noting's treatment of an unclosed quote.
void split_args_noting(arg_list *args, const char16_t *line, bool *unclosed)
{
    // Freed before line is read, so line must not point into this record's own text_buffer.
    free_args(args);
    if (!line || !*line)
        return;
    // Any unclosed quote is dealt with in this pass; the filling pass below says nothing about it,
    // which keeps the report to one.
    count_args_noting(args, line, unclosed);
    const char16_t *p = line;
    char16_t *out = args->text_buffer;
    for (int i = 0; i < args->count; i++)
    {
        while (is_separator(*p))
            p++;
        // Both passes skip the same characters, so this stops the loop only if they ever disagree
        // on the count.
        if (!*p)
        {
            args->count = i;
            break;
        }
        args->tokens[i] = out;
        if (is_quote(*p))
        {
            const char16_t quote = *p++;
            for (; *p; p++)
            {
                if (*p == quote)
                {
                    if (p[1] != quote)
                        break;
                    // Moves to the second quote of a pair, which is then copied once.
                    p++;
                }
                *out++ = *p;
            }
            if (*p)
                p++;
        }
        else
            while (*p && !is_separator(*p))
                *out++ = *p++;
        *out++ = 0;
    }
}

} // namespace

int count_args(arg_list *args, const char16_t *line)
{
    return count_args_noting(args, line, nullptr);
}

void split_args(arg_list *args, const char16_t *line)
{
    split_args_noting(args, line, nullptr);
}

// The tokens are filled even when the result is true, the last one holding the rest of the line.
bool split_args_quietly(arg_list *args, const char16_t *line)
{
    bool unclosed = false;
    split_args_noting(args, line, &unclosed);
    return unclosed;
}

void free_args(arg_list *args)
{
    std::free(args->tokens);
    std::free(args->text_buffer);
    // Resetting the fields is what lets the destructor run after an explicit call without freeing
    // twice.
    args->count = 0;
    args->tokens = nullptr;
    args->text_buffer = nullptr;
}

bool find_arg(int count, const char16_t *const *tokens, const char16_t *key, int *index)
{
    // The index handed out is that of the value, not of the key.
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    *index = i;
    return false;
}

bool get_arg_size(int count, const char16_t *const *tokens, const char16_t *key, int *size)
{
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    *size = int(get_text_length(tokens[i])) + 1;
    return false;
}

bool get_int_arg(int count, const char16_t *const *tokens, const char16_t *key, int *value)
{
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    if (!parse_int(tokens[i], value))
        return false;
    // A failed parse returns true just as a missing key does; the flag is how a caller tells an
    // out-of-range number from an absent one.
    if (is_unusable_number(tokens[i], false))
        unusable_number_given = true;
    return true;
}

bool get_double_arg(int count, const char16_t *const *tokens, const char16_t *key, double *value)
{
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    if (!parse_double(tokens[i], value))
        return false;
    if (is_unusable_number(tokens[i], true))
        unusable_number_given = true;
    return true;
}

bool take_unusable_number()
{
    const bool given = unusable_number_given;
    unusable_number_given = false;
    return given;
}

bool get_string_arg(int count, const char16_t *const *tokens, const char16_t *key, char16_t *dest, int n)
{
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    // A negative n is treated as 0, leaving an empty string.
    copy_text(tokens[i], dest, n < 0 ? 0 : size_t(n));
    return false;
}

namespace
{

bool read_color(const char16_t *token, int *r, int *g, int *b)
{
    uint32_t v;
    // Red is in the lowest byte: ff8000 gives r = 0, g = 128, b = 255. Bits above the lower 24 are
    // ignored.
    if (parse_hex(token, &v))
        return true;
    *r = int(v & 0xFF);
    *g = int(v >> 8 & 0xFF);
    *b = int(v >> 16 & 0xFF);
    return false;
}

} // namespace

bool get_color_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b)
{
    int i = find_value(count, tokens, key);
    return i < 0 || read_color(tokens[i], r, g, b);
}

bool get_optional_color_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b,
                            int *none)
{
    int i = find_value(count, tokens, key);
    if (i < 0)
        return true;
    // Compared as text before any parsing, because read_color would drop the top byte and take
    // this value for white.
    if (is_same_text(tokens[i], u"ffffffff"))
    {
        *none = 1;
        *r = *g = *b = 0;
        return false;
    }
    if (read_color(tokens[i], r, g, b))
        return true;
    *none = 0;
    return false;
}

bool get_color_and_point_arg(int count, const char16_t *const *tokens, const char16_t *key, int *r, int *g, int *b,
                             int *none, double *x, double *y)
{
    if (get_optional_color_arg(count, tokens, key, r, g, b, none))
        return true;
    // No colour is a success that ends here, with x and y left untouched.
    if (*none)
        return false;
    // The line holds key, colour, x, y, so the numbers sit at i + 1 and i + 2. When either is
    // missing or bad the result is true, though the colour outputs have already been set.
    int i = find_value(count, tokens, key);
    if (i + 1 >= count || parse_double(tokens[i + 1], x))
        return true;
    return i + 2 >= count || parse_double(tokens[i + 2], y);
}

std::u16string quote_text(const char16_t *text, char16_t quote, size_t max_length)
{
    std::u16string s(1, quote);
    // max_length counts characters of text before doubling, so the result can be longer: a"b cut
    // to 2 and quoted with " becomes "a""".
    for (size_t i = 0; text && i < max_length && text[i]; i++)
    {
        s.push_back(text[i]);
        if (text[i] == quote)
            s.push_back(quote);
    }
    s.push_back(quote);
    return s;
}

std::u16string quote_token(const char16_t *text, size_t max_length)
{
    // Cut to max_length first, so a quote beyond the cut has no say in which quote character is
    // chosen.
    std::u16string s;
    for (size_t i = 0; text && i < max_length && text[i]; i++)
        s.push_back(text[i]);
    // A quote the text does not hold keeps the line readable by readers that know no doubling.
    for (char16_t quote : {u'\u2033', u'"', u'\u2034'})
        if (s.find(quote) == std::u16string::npos)
            return quote + s + quote;
    return quote_text(s.c_str(), u'\u2033');
}
