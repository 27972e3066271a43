/*
 * Handles NUL-terminated UTF-16 text in buffers the caller owns, converts it to and from UTF-8,
 * and walks item lists, in which several texts share one buffer. No routine knows the size of a
 * list: the walks step from NUL to NUL and stop only at U+0001, so a list without that mark is
 * read past its end. The two conversions build the whole result in a temporary string first and
 * then copy what fits, so a cut is made with the full text at hand.
 */
#include "foundation/strings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unicode.h"

size_t get_text_length(const char16_t *text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            n++;
    return n;
}

size_t get_narrow_text_length(const char *text)
{
    return text ? std::strlen(text) : 0;
}

int copy_text(const char16_t *source, char16_t *destination, size_t n)
{
    size_t i = 0;
    if (source)
        for (; i < n && source[i]; i++)
            destination[i] = source[i];
    // i is at most n here, so the NUL stays within n + 1 characters; a null source leaves i at 0
    // and gives an empty text.
    destination[i] = 0;
    return 0;
}

void copy_chars(const char16_t *source, char16_t *destination, size_t n)
{
    // memmove must not be given null pointers even for no bytes, so a count of 0 never reaches it.
    if (n)
        std::memmove(destination, source, n * sizeof(char16_t));
}

void copy_bytes(const void *source, void *destination, size_t n)
{
    if (n)
        std::memmove(destination, source, n);
}

void fill_bytes(void *buffer, size_t n, int value)
{
    if (n)
        std::memset(buffer, value, n);
}

void fill_chars(char16_t *buffer, size_t n, char16_t c)
{
    for (size_t i = 0; i < n; i++)
        buffer[i] = c;
}

bool is_same_text(const char16_t *a, const char16_t *b)
{
    // Two null texts are the same, but a null text and an empty one are not.
    if (!a || !b)
        return a == b;
    // When b is the shorter text its NUL differs from *a, so the loop stops there and does not run
    // past b.
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

bool is_same_narrow_text(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

namespace
{

char16_t to_upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Order by the upper-case mapping; a prefix sorts first.
bool sorts_before(const char16_t *a, const char16_t *b)
{
    while (*a && to_upper(*a) == to_upper(*b))
        a++, b++;
    return to_upper(*a) < to_upper(*b);
}

} // namespace

bool is_same_text_nocase(const char16_t *a, const char16_t *b)
{
    if (!a || !b)
        return a == b;
    while (*a && to_upper(*a) == to_upper(*b))
        a++, b++;
    return to_upper(*a) == to_upper(*b);
}

void strip_quotes(char16_t *text)
{
    size_t n = get_text_length(text);
    if (n < 2 || text[0] != u'"' || text[n - 1] != u'"')
        return;
    // For "ab" with its quotes n is 4: two characters move down and the NUL goes to index 2. A
    // bare pair of quotes becomes an empty text.
    std::memmove(text, text + 1, (n - 2) * sizeof(char16_t));
    text[n - 2] = 0;
}

void shorten_text_middle(const char16_t *source, char16_t *destination, size_t n)
{
    size_t length = get_text_length(source);
    if (length <= n)
    {
        copy_text(source, destination, length);
        return;
    }
    if (n < 3)
    {
        copy_text(source, destination, n);
        return;
    }
    // n = 10 gives k = 3, so nine characters are written: three, the dots, three. With an even n
    // one place stays unused.
    size_t k = (n - 3) / 2;
    copy_chars(source, destination, k);
    destination[k] = destination[k + 1] = destination[k + 2] = u'.';
    copy_chars(source + length - k, destination + k + 3, k);
    destination[2 * k + 3] = 0;
}

bool convert_to_narrow(const char16_t *text, char *destination, size_t size)
{
    if (size == 0)
        return true;
    std::string utf8;
    try
    {
        utf8 = utf16_to_utf8(text ? text : u"");
    }
    catch (const std::bad_alloc &)
    {
        destination[0] = 0;
        return true;
    }
    size_t n = utf8.size();
    bool cut = false;
    if (n > size - 1)
    {
        n = size - 1;
        // If the first byte left out is a continuation byte, its character began earlier and goes
        // entirely. C3 A9 with size 2 starts at n = 1, sees A9 and ends at 0.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            n--; // never split a character
        cut = true;
    }
    std::memcpy(destination, utf8.data(), n);
    destination[n] = 0;
    return cut;
}

bool convert_to_wide(const char *text, char16_t *destination, size_t n)
{
    std::u16string wide;
    try
    {
        wide = utf8_to_utf16(text ? text : "");
    }
    catch (const std::bad_alloc &)
    {
        destination[0] = 0;
        return true;
    }
    size_t count = wide.size();
    bool cut = false;
    if (count > n)
    {
        count = n;
        // A high surrogate in the last place would have lost its low half to the cut.
        if (count > 0 && wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00)
            count--; // never split a surrogate pair
        cut = true;
    }
    copy_chars(wide.data(), destination, count);
    destination[count] = 0;
    return cut;
}

void swap_bytes16(const void *source, void *destination, size_t n)
{
    const unsigned char *s = static_cast<const unsigned char *>(source);
    unsigned char *d = static_cast<unsigned char *>(destination);
    for (size_t i = 0; i < n; i++)
    {
        // Both bytes are read before either is written, so source and destination may be the same
        // buffer.
        unsigned char lo = s[2 * i], hi = s[2 * i + 1];
        d[2 * i] = hi;
        d[2 * i + 1] = lo;
    }
}

int count_list_items(const char16_t *list)
{
    if (!list)
        return 0;
    int count = 0;
    // Each NUL ends one item, so empty items count too.
    for (const char16_t *p = list; *p != 1; p++)
        if (*p == 0)
            count++;
    return count;
}

const char16_t *get_list_item(const char16_t *list, int i)
{
    if (!list)
        return u"";
    // The result points into list itself and is good only while the list stays unchanged.
    const char16_t *p = list;
    if (*p == 1)
        return u"";
    for (int k = 0; k < i; k++)
    {
        const char16_t *end = p;
        while (*end)
            end++;
        if (end[1] == 1)
            return end; // past the last item: its NUL, an empty text
        p = end + 1;
    }
    return p;
}

int find_list_item(const char16_t *list, const char16_t *text)
{
    if (!list || !text)
        return -1;
    int index = 0;
    for (const char16_t *p = list; *p != 1; index++)
    {
        if (is_same_text(p, text))
            return index;
        while (*p)
            p++;
        p++;
    }
    return -1;
}

int get_item_list_length(const char16_t *list)
{
    if (!list)
        return 0;
    int n = 0;
    while (list[n] != 1)
        n++;
    return n;
}

void sort_list_items(char16_t *list)
{
    int n = count_list_items(list);
    // Item 0 is fixed, so fewer than three items leave nothing to reorder.
    if (n < 3)
        return;
    int length = get_item_list_length(list);
    // The pointers sorted below refer to this copy, because the list is overwritten while they are
    // read.
    std::vector<char16_t> copy(list, list + length);
    std::vector<const char16_t *> items(static_cast<size_t>(n));
    const char16_t *p = copy.data();
    for (int i = 0; i < n; i++)
    {
        items[size_t(i)] = p;
        while (*p)
            p++;
        p++;
    }
    // Exchanges are not stable: b, B, a after item 0 becomes a, B, b.
    for (int j = 1; j < n - 1; j++)
        for (int k = j + 1; k < n; k++)
            if (sorts_before(items[size_t(k)], items[size_t(j)]))
                std::swap(items[size_t(j)], items[size_t(k)]);
    // The same items go back, so the length is unchanged and U+0001 lands where it was.
    char16_t *out = list;
    for (const char16_t *item : items)
    {
        while (*item)
            *out++ = *item++;
        *out++ = 0;
    }
    *out = 1;
}

void format_hex4(unsigned value, char16_t *out)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    // The shifts are 12, 8, 4 and 0, highest digit first: 0x1A2B gives 1, A, 2, B.
    for (int i = 0; i < 4; i++)
        out[i] = digits[(value >> (12 - 4 * i)) & 0xF];
    out[4] = 0;
}
