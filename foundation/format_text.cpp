/*
 * Turns numbers and printf-like formats into UTF-16 text in buffers the caller supplies, and shows
 * such text in message boxes. format_text_va walks the format: integers are built in a small local
 * buffer, where a field width can still be applied, while format_double writes straight into the
 * output. Text that does not fit is cut, and the result still ends in a NUL. format_int and
 * format_hex take no size, so the caller must provide room for the longest result. Errors and
 * warnings both end in show_report, which uses the owner last given to set_message_owner.
 */
#include "foundation/format_text.h"

#include <cmath>

#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/utilities.h"

namespace
{

// Output cursor that never writes past the buffer; the last place is kept for the NUL.
struct text_output
{
    char16_t *out;
    size_t limit; // characters that may be written before the NUL
    size_t count = 0;

    // False means the buffer is full and c was dropped; the padding and copying loops stop on it.
    // count never passes limit, so out[count] is always a valid place for the NUL.
    bool put(char16_t c)
    {
        if (count >= limit)
            return false;
        out[count++] = c;
        return true;
    }
    bool full() const { return count >= limit; }
};

// Groups the decimal text of an int with the thousands separator.
int group_thousands(const char16_t *digits, char16_t *out)
{
    int n = 0;
    const char16_t *p = digits;
    if (*p == u'-')
        out[n++] = *p++;
    int length = 0;
    while (p[length])
        length++;
    char16_t separator = get_thousands_separator();
    // A separator goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before i = 1 and i = 4, giving 1,234,567.
    for (int i = 0; i < length; i++)
    {
        // A locale without grouping has no separator: a NUL here would cut the text.
        if (i > 0 && (length - i) % 3 == 0 && separator)
            out[n++] = separator;
        out[n++] = p[i];
    }
    out[n] = 0;
    return n;
}

// Powers of ten used by the fixed-point conversion; literals, so each is the nearest double.
const double negative_powers[16] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                    1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
// format_double indexes this with i + 6, and i is at most 15, so 21 is the last entry it can
// reach.
const double positive_powers[22] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21};

} // namespace

// out needs 12 characters: a sign, ten digits and the NUL.
int format_int(int value, char16_t *out)
{
    // Negated as unsigned, because the magnitude of the smallest int does not fit in an int.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    char16_t digits[12];
    int n = 0;
    do
    {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int length = 0;
    if (value < 0)
        out[length++] = u'-';
    while (n)
        out[length++] = digits[--n];
    out[length] = 0;
    return length;
}

// Formats the bit pattern without a sign, so -1 gives ffffffff; out needs 9 characters.
int format_hex(int value, char16_t *out)
{
    unsigned v = unsigned(value);
    char16_t digits[9];
    int n = 0;
    do
    {
        digits[n++] = u"0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    int length = 0;
    while (n)
        out[length++] = digits[--n];
    out[length] = 0;
    return length;
}

int format_double(double x, char16_t *out, size_t size, int decimals, bool strip)
{
    if (size == 0)
        return 0;
    text_output o{out, size - 1};
    char16_t separator = get_decimal_separator();
    // Catches -0.0 too, which therefore gets no sign. strip is not looked at here; format_text_va
    // trims the zeros itself.
    if (x == 0.0)
    {
        o.put(u'0');
        if (decimals > 0)
        {
            o.put(separator);
            for (int k = 0; k < decimals && o.put(u'0'); k++)
                ;
        }
        out[o.count] = 0;
        return int(o.count);
    }
    int i = decimals < 0 ? 0 : decimals > 15 ? 15 : decimals;
    if (std::isnan(x))
    {
        o.put(u'*');
        out[o.count] = 0;
        return int(o.count);
    }
    if (x < 0)
    {
        o.put(u'-');
        x = -x;
    }
    // Anything under one unit of the last decimal prints as zeros, after the sign already written:
    // -0.00001 at 4 decimals gives -0.0000.
    if (x < negative_powers[i])
    {
        o.put(u'0');
        if (i > 0)
        {
            o.put(separator);
            for (int k = 0; k < i; k++)
                o.put(u'0');
        }
        out[o.count] = 0;
        return int(o.count);
    }
    // The limit grows with the decimals, 1e6 at none and 1e10 at four. Infinity ends here as well,
    // so the scaling loop below always finishes.
    if (x > positive_powers[i + 6])
    {
        o.put(u'*');
        out[o.count] = 0;
        return int(o.count);
    }
    // Half a unit of the last decimal is added first, so that cutting off the digits afterwards
    // rounds. 12.348 at 2 decimals becomes 12.353, scaled to d = 1.2353 and e = 1, and prints as
    // 12.35.
    double r = 0.5;
    for (int k = 0; k < i; k++)
        r /= 10;
    double d = x + r;
    int e = 0;
    while (d >= 10)
    {
        d /= 10;
        e++;
    }
    while (d < 1)
    {
        d *= 10;
        e--;
    }
    // Takes the leading digit off d and shifts the next one into its place, so the calls must
    // follow the order of the output.
    auto next_digit = [&d]()
    {
        int digit = int(d);
        if (digit > 9)
            digit = 9;
        d = (d - digit) * 10;
        return char16_t(u'0' + digit);
    };
    if (e >= 0)
    {
        for (int k = 0; k <= e; k++)
            o.put(next_digit());
    }
    else
        o.put(u'0');
    if (i > 0)
    {
        o.put(separator);
        // Zeros between the separator and the first significant digit: 0.0042 at 4 decimals has e
        // = -3, so two zeros come before 42.
        int zeros = e <= -2 ? -e - 1 : 0;
        if (zeros > i)
            zeros = i;
        for (int k = 0; k < zeros; k++)
            o.put(u'0');
        for (int k = zeros; k < i; k++)
            o.put(next_digit());
        // Leaves a bare separator behind, 2.000 becoming "2."; format_text_va removes it.
        if (strip)
            while (o.count > 0 && out[o.count - 1] == u'0')
                o.count--;
    }
    out[o.count] = 0;
    return int(o.count);
}

// Returns the characters written, not the length the whole text would have had. Once the output is
// full the remaining arguments are not read.
int format_text_va(char16_t *out, size_t size, const char16_t *format, va_list args)
{
    if (size == 0 || !out)
        return 0;
    text_output o{out, size - 1};
    const char16_t *f = format ? format : u"";
    while (*f && !o.full())
    {
        char16_t c = *f++;
        if (c == u'\\')
        {
            char16_t e = *f;
            if (!e)
                break;
            f++;
            // Any other character after a backslash stands for itself, so an escaped backslash or
            // percent sign comes out literally.
            o.put(e == u'n' ? u'\n' : e == u'r' ? u'\r' : e == u't' ? u'\t' : e);
            continue;
        }
        if (c != u'%')
        {
            o.put(c);
            continue;
        }
        // Digits and z flags in any order, then the conversion.
        long width = 0;
        bool has_width = false;
        bool zflag = false;
        while (true)
        {
            if (*f >= u'0' && *f <= u'9')
            {
                // Stops growing at seven digits, so an absurd width neither overflows nor is cut
                // by the cast to int.
                if (width < 1000000)
                    width = width * 10 + (*f - u'0');
                has_width = true;
                f++;
            }
            else if (*f == u'z')
            {
                // Zero padding is asked for with z; a leading 0 is merely part of the width, so
                // %05d pads with spaces.
                zflag = true;
                f++;
            }
            else
                break;
        }
        char16_t conversion = *f;
        if (!conversion)
            break;
        f++;
        char16_t number[40];
        int length = 0;
        switch (conversion)
        {
        case u'd': length = format_int(va_arg(args, int), number); break;
        case u'x': length = format_hex(va_arg(args, int), number); break;
        case u',':
        {
            char16_t digits[12];
            format_int(va_arg(args, int), digits);
            length = group_thousands(digits, number);
            break;
        }
        case u'f':
        {
            double x = va_arg(args, double);
            char16_t *start = out + o.count;
            // For f the number is the count of decimals, not a field width. The size passed is the
            // room left plus the NUL, so n cannot take count past limit.
            int n = format_double(x, start, o.limit - o.count + 1, has_width ? int(width) : 4, zflag);
            if (zflag)
            {
                // Drop a separator left alone at the end, and the sign of a zero.
                char16_t separator = get_decimal_separator();
                bool has_separator = false;
                for (int k = 0; k < n; k++)
                    has_separator |= start[k] == separator;
                // Without a separator the zeros belong to the whole number, and trimming would
                // turn 100 into 1.
                if (has_separator)
                {
                    while (n > 0 && start[n - 1] == u'0')
                        n--;
                    if (n > 0 && start[n - 1] == separator)
                        n--;
                }
                if (n == 2 && start[0] == u'-' && start[1] == u'0')
                {
                    start[0] = u'0';
                    n = 1;
                }
            }
            o.count += size_t(n);
            continue;
        }
        case u's':
        {
            const char16_t *s = va_arg(args, const char16_t *);
            if (s)
                while (*s && o.put(*s))
                    s++;
            continue;
        }
        case u'c': o.put(char16_t(va_arg(args, int) & 0xFFFF)); continue;
        case u'%': o.put(u'%'); continue;
        default: continue; // unknown: vanishes and takes no argument
        }
        // Only d, x and the grouped form get here. With %5d, 42 gets three spaces in front; with
        // %3d, 12345 becomes *** rather than a misleading part of the number.
        if (!has_width || length == width)
        {
            for (int k = 0; k < length; k++)
                o.put(number[k]);
        }
        else if (length < width)
        {
            char16_t pad = zflag ? u'0' : u' ';
            for (long k = length; k < width && o.put(pad); k++)
                ;
            for (int k = 0; k < length; k++)
                o.put(number[k]);
        }
        else
        {
            for (long k = 0; k < width && o.put(u'*'); k++)
                ;
        }
    }
    out[o.count] = 0;
    return int(o.count);
}

int format_text_c(char16_t *out, size_t size, const char16_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = format_text_va(out, size, format, args);
    va_end(args);
    return n;
}

namespace
{

// Null until set_message_owner is called; every report uses the value current at that moment.
HWND message_owner = nullptr;

int show_report(const char16_t *caption, const char16_t *format, va_list args)
{
    beep();
    char16_t text[message_buffer_size]; // on the stack: a box may report again while shown
    format_text_va(text, message_buffer_size, format, args);
    return show_message_box(message_owner, text, caption, MB_OK);
}

} // namespace

void set_message_owner(HWND owner)
{
    message_owner = owner;
}

int report_error_va(const char16_t *format, va_list args)
{
    return show_report(u"Error", format, args);
}

int report_warning_va(const char16_t *format, va_list args)
{
    return show_report(u"Warning", format, args);
}

int report_error_c(const char16_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int answer = report_error_va(format, args);
    va_end(args);
    return answer;
}

int report_warning_c(const char16_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int answer = report_warning_va(format, args);
    va_end(args);
    return answer;
}

int report_not_available_yet(const char16_t *what)
{
    return report_warning(u"%s is not available yet.", what);
}
