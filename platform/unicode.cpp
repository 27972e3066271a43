#include "platform/unicode.h"

#include <cstdint>

namespace
{

// A byte that is not part of valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF, so that
// every name the system can hold survives the trip through the program's text and back.
char16_t escaped_byte(uint8_t b)
{
    return char16_t(0xDC00 + b);
}

} // namespace

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
    {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        else if (c >= 0xDC80 && c <= 0xDCFF)
        {
            // A byte that was not UTF-8 in the name it came from goes back as it was.
            out += char(c - 0xDC00);
            continue;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
        {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        else
        {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf16_to_utf8(const char16_t *text)
{
    return text ? utf16_to_utf8(std::u16string_view(text)) : std::string();
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        uint8_t b = uint8_t(text[i]);
        uint32_t c;
        int extra;
        if (b < 0x80)
        {
            c = b;
            extra = 0;
        }
        else if ((b & 0xE0) == 0xC0)
        {
            c = b & 0x1F;
            extra = 1;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            c = b & 0x0F;
            extra = 2;
        }
        else if ((b & 0xF8) == 0xF0)
        {
            c = b & 0x07;
            extra = 3;
        }
        else
        {
            out += escaped_byte(b);
            i++;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; k++)
        {
            if (i + k >= text.size() || (uint8_t(text[i + k]) & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        {
            out += escaped_byte(b);
            i++;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        }
        else
            out += char16_t(c);
    }
    return out;
}
