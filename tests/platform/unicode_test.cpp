/*
 * Checks that UTF-8 and UTF-16 convert into each other without loss, even for bytes that are not
 * valid UTF-8, which become the lone surrogates 0xDC00 plus the byte.
 */
#include <gtest/gtest.h>

#include "platform/unicode.h"

TEST(unicode, round_trips_text_outside_the_basic_plane)
{
    // The last character lies above U+FFFF, so it needs a surrogate pair in UTF-16 and four bytes
    // in UTF-8.
    std::u16string text = u"Grüße \u2033x\u2033 \U0001F600";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
    EXPECT_EQ(utf16_to_utf8(u"\u00e9"), "\xc3\xa9");
}

TEST(unicode, bytes_that_are_not_utf8_become_lone_surrogates_and_go_back_unchanged)
{
    struct
    {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xff"
         "b",
         u"a\xDCFF"
         u"b"},
        {"\xc3", u"\xDCC3"},
        {"\xc0\xaf", u"\xDCC0\xDCAF"},                     // overlong '/'
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},           // a surrogate
        {"\xe2\x80", u"\xDCE2\xDC80"},                     // cut short
        {"caf\xe9 \xc3\xa9.jpg", u"caf\xDCE9 \u00e9.jpg"}, // Latin-1 beside UTF-8
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.expected) << c.utf8;
        EXPECT_EQ(utf16_to_utf8(c.expected), c.utf8) << c.utf8;
    }
    // Other lone surrogates have no byte to stand for.
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // 0xDC7F would stand for 0x7F, but that byte is plain ASCII and needs no escape, so the result
    // is U+FFFD.
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xDC7F))), "\xef\xbf\xbd");
}
