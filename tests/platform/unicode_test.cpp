#include <gtest/gtest.h>

#include "platform/unicode.h"

TEST(unicode, round_trips_text_outside_the_basic_plane)
{
    std::u16string text = u"Grüße \u2033x\u2033 \U0001F600";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
    EXPECT_EQ(utf16_to_utf8(u"\u00e9"), "\xc3\xa9");
}

TEST(unicode, replaces_malformed_input)
{
    struct
    {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xff"
         "b",
         u"a\uFFFDb"},
        {"\xc3", u"\uFFFD"},
        {"\xc0\xaf", u"\uFFFD"},       // overlong '/'
        {"\xed\xa0\x80", u"\uFFFD"},   // a surrogate
        {"\xe2\x80", u"\uFFFD\uFFFD"}, // cut short
    };
    for (auto &c : cases)
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.expected) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}
