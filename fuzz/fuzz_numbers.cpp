// Number parsers in both number formats, and the formatter on what they read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    bool locale = data[0] & 1;
    data++;
    size--;
    std::vector<char16_t> text(size / 2 + 1);
    if (size >= 2)
        std::memcpy(text.data(), data, size / 2 * 2);
    text[size / 2] = 0;
    set_locale_separators(u',', u'.');
    if (locale)
        end_c_number_format();
    else
        begin_c_number_format();
    double d = 0;
    int n = 0;
    uint32_t h = 0;
    const char16_t *p = text.data();
    const char16_t *end = text.data() + size / 2;
    if (!scan_number(&p, &d) && (p < text.data() || p > end))
        __builtin_trap();
    parse_double(text.data(), &d);
    parse_int(text.data(), &n);
    parse_hex(text.data(), &h);
    // Formatting what was read stays inside its buffer, with any digit count and width.
    char16_t out[48];
    int digits = size ? data[0] % 40 : 4;
    char16_t format[] = u"%zNNf|%NN,|%NNx";
    format[2] = format[8] = format[13] = char16_t(u'0' + digits / 10);
    format[3] = format[9] = format[14] = char16_t(u'0' + digits % 10);
    if (format_text(out, 48, format, d, n, int(h)) >= 48)
        __builtin_trap();
    end_c_number_format();
    set_locale_separators(u'.', u',');
    return 0;
}
