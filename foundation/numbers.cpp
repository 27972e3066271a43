/*
 * Turns UTF-16 text into numbers and holds the flag and the two separators that decide how numbers
 * are written. scan_number fetches the separators once at its start, so a switch of form during a
 * scan does not affect it; parse_double adds the demand that nothing follows the number. parse_int
 * and parse_hex ignore the form altogether. The state is atomic because other threads may read it
 * during a switch, but there is one form for the whole program, not one per thread.
 */
#include "foundation/numbers.h"

#include <atomic>
#include <climits>
#include <cmath>

namespace
{

// 0: settings form, 1: locale form.  Read from worker threads by the formatter.
std::atomic<unsigned char> locale_format{0};
std::atomic<char16_t> locale_decimal{u'.'};
std::atomic<char16_t> locale_thousands{u','};

bool is_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// 10^k by square-and-multiply.
double power_of_ten(int k)
{
    // For k = 5 (binary 101) the loop multiplies in 10 and 10^4. From k = 309 on the result is
    // infinity, which scan_number allows for. k must not be negative.
    double result = 1, base = 10;
    for (unsigned n = unsigned(k); n; n >>= 1)
    {
        if (n & 1)
            result *= base;
        base *= base;
    }
    return result;
}

} // namespace

void begin_c_number_format()
{
    locale_format.store(0, std::memory_order_relaxed);
}

void end_c_number_format()
{
    locale_format.store(1, std::memory_order_relaxed);
}

bool is_c_number_format()
{
    return locale_format.load(std::memory_order_relaxed) == 0;
}

char16_t get_decimal_separator()
{
    return is_c_number_format() ? u'.' : locale_decimal.load(std::memory_order_relaxed);
}

char16_t get_thousands_separator()
{
    return is_c_number_format() ? u',' : locale_thousands.load(std::memory_order_relaxed);
}

void set_locale_separators(char16_t decimal, char16_t thousands)
{
    locale_decimal.store(decimal ? decimal : u'.', std::memory_order_relaxed);
    // A locale without grouping gets no thousands separator (a NUL is never matched).
    locale_thousands.store(thousands, std::memory_order_relaxed);
}

// Collects the digits into one whole mantissa and scales once at the end by 10^-k, where k is the
// number of decimals, less the exponent, plus 2 for a percent sign. "12.5%" gives mantissa 125 and
// k = 3, so 0.125; "1.5e3" gives 15 and k = -2, so 1500.
bool scan_number(const char16_t **position, double *value)
{
    const char16_t *p = *position;
    *value = 0;
    char16_t decimal = get_decimal_separator();
    char16_t thousands = get_thousands_separator();
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    double mantissa = 0;
    int decimals = 0;
    bool seen_digit = false, seen_separator = false, seen_percent = false;
    while (true)
    {
        char16_t c = *p;
        // Without the test for NUL, a locale with no thousands separator would match the
        // terminator and the scan would run past the end of the text. Group sizes are not checked:
        // "1,2,3" reads as 123 when ',' is the separator.
        if (c && c == thousands)
            p++;
        else if (is_digit(c))
        {
            mantissa = mantissa * 10 + (c - u'0');
            if (seen_separator)
                decimals++;
            seen_digit = true;
            p++;
        }
        else if (c && c == decimal)
        {
            if (seen_separator)
            {
                *value = mantissa;
                *position = p;
                return true;
            }
            seen_separator = true;
            p++;
        }
        else if (c == u'%')
        {
            if (seen_percent)
            {
                *value = mantissa;
                *position = p;
                return true;
            }
            seen_percent = true;
            p++;
        }
        else
            break;
    }
    if (!seen_digit && !seen_separator)
    {
        *position = p;
        return true;
    }
    int k = decimals;
    if (*p == u'E' || *p == u'e')
    {
        p++;
        bool negative_exponent = false;
        if (*p == u'+' || *p == u'-')
            negative_exponent = *p++ == u'-';
        if (!is_digit(*p))
        {
            *value = mantissa;
            *position = p;
            return true;
        }
        int exponent = 0;
        // A fourth exponent digit stays unread at the new position, so parse_double rejects
        // "1e1234".
        for (int n = 0; n < 3 && is_digit(*p); n++)
            exponent = exponent * 10 + (*p++ - u'0');
        k = decimals - (negative_exponent ? -exponent : exponent);
    }
    if (seen_percent)
        k += 2;
    *position = p;
    // Zero is handled apart because 0 times an infinite power is NaN, as "0e400" would show. A
    // very large k divides by infinity instead and gives 0, which counts as success.
    double result;
    if (mantissa == 0)
        result = 0;
    else if (k >= 0)
        result = mantissa / power_of_ten(k);
    else
        result = mantissa * power_of_ten(-k);
    if (!std::isfinite(result))
    {
        // Beyond the range of a double: no usable number.
        *value = mantissa;
        return true;
    }
    *value = negative ? -result : result;
    return false;
}

bool parse_double(const char16_t *text, double *value)
{
    if (!text)
    {
        *value = 0;
        return true;
    }
    const char16_t *p = text;
    if (scan_number(&p, value))
        return true;
    return *p != 0;
}

bool parse_int(const char16_t *text, int *value)
{
    *value = 0;
    if (!text)
        return true;
    const char16_t *p = text;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    if (!is_digit(*p))
        return true;
    long long magnitude = 0;
    bool overflow = false;
    while (is_digit(*p))
    {
        // The product stays below ten times 2147483648 plus 10, which a long long holds. After an
        // overflow the remaining digits are only skipped.
        if (!overflow)
        {
            magnitude = magnitude * 10 + (*p - u'0');
            if (magnitude > 2147483648LL)
                overflow = true;
        }
        p++;
    }
    // A number out of range is clamped as well as refused: "3000000000" leaves 2147483647 in
    // value.
    if (overflow)
    {
        *value = negative ? INT_MIN : INT_MAX;
        return true;
    }
    // 2147483648 becomes the most negative int with either sign, as the settings writers of
    // old stored it.
    int v = magnitude == 2147483648LL ? INT_MIN : int(magnitude);
    *value = negative && v != INT_MIN ? -v : v;
    return *p != 0;
}

// Builds the number in a local, so value is written only once the whole text has passed. A null
// text counts as empty.
bool parse_hex(const char16_t *text, uint32_t *value)
{
    uint32_t v = 0;
    if (text)
        for (const char16_t *p = text; *p; p++)
        {
            char16_t c = *p;
            if (c == u' ')
                continue;
            uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return true;
            // Older digits are shifted out at the top: "123456789" ends as 0x23456789.
            v = v << 4 | digit;
        }
    *value = v;
    return false;
}
