/*
 * Checks the text helpers for copying, comparing, shortening and converting between UTF-8 and
 * UTF-16, and then the packed item lists. Such a list is a run of zero-terminated items closed by
 * a unit of value 1, so ordinary string functions see only its first item. Size limits differ
 * between the helpers: some count the closing zero and some don't, and the expected values pin
 * down which.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/strings.h"

TEST(text_helpers, copy_compare_and_shorten)
{
    char16_t out[32];
    // The filler shows where a copy stops writing. A limit of 3 means three characters plus a zero
    // at index 3, so index 4 must still hold the filler.
    for (auto &c : out)
        c = u'#';
    EXPECT_EQ(copy_text(u"abcdef", out, 3), 0);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(out[4], u'#');
    copy_text(nullptr, out, 3);
    EXPECT_EQ(out[0], 0);

    EXPECT_TRUE(is_same_text(u"abc", u"abc"));
    EXPECT_FALSE(is_same_text(u"abc", u"abcd"));
    EXPECT_FALSE(is_same_text(u"abc", u"ABC"));
    EXPECT_TRUE(is_same_text_nocase(u"abc.JPG", u"ABC.jpg"));
    // Letters outside ASCII are not folded, so these two accented forms differ.
    EXPECT_FALSE(is_same_text_nocase(u"\u00e9", u"\u00c9"));
    EXPECT_TRUE(is_same_narrow_text("x", "x"));

    // The three dots count towards the limit of 9, which leaves three characters from each end. A
    // text of exactly 9 is kept whole.
    shorten_text_middle(u"abcdefghijklmnopqrst", out, 9);
    EXPECT_EQ(std::u16string(out), u"abc...rst");
    shorten_text_middle(u"abcdefghi", out, 9);
    EXPECT_EQ(std::u16string(out), u"abcdefghi");

    char16_t quoted[8] = u"\"ab\"";
    strip_quotes(quoted);
    EXPECT_EQ(std::u16string(quoted), u"ab");
    // A single quote is both the first and the last character but not a pair, so it stays.
    char16_t one[4] = u"\"";
    strip_quotes(one);
    EXPECT_EQ(std::u16string(one), u"\"");
    char16_t two[4] = u"\"\"";
    strip_quotes(two);
    EXPECT_EQ(std::u16string(two), u"");

    char16_t moving[8] = u"abcdef";
    // Source and destination overlap by one unit. A plain forward copy would read units it had
    // already overwritten and fill the text with "a".
    copy_chars(moving, moving + 1, 5);
    EXPECT_EQ(std::u16string(moving), u"aabcde");
    uint16_t words[2] = {0x1234, 0xabcd}, swapped[2];
    swap_bytes16(words, swapped, 2);
    EXPECT_EQ(swapped[0], 0x3412);
    EXPECT_EQ(swapped[1], 0xcdab);
}

TEST(text_helpers, narrow_and_wide_conversions_use_utf8)
{
    char narrow[8];
    EXPECT_FALSE(convert_to_narrow(u"\u00e9t\u00e9", narrow, sizeof narrow));
    EXPECT_EQ(std::string(narrow), "\xc3\xa9t\xc3\xa9");
    // Cut at a character boundary.
    EXPECT_TRUE(convert_to_narrow(u"ab\u00e9", narrow, 4));
    EXPECT_EQ(std::string(narrow), "ab");
    char16_t wide[4];
    // Here the limit leaves out the closing zero, so a limit of 3 needs an array of 4.
    EXPECT_FALSE(convert_to_wide("\xc3\xa9t\xc3\xa9", wide, 3));
    EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");
    EXPECT_TRUE(convert_to_wide("abcd\xf0\x9f\x98\x80", wide, 3));
    EXPECT_EQ(std::u16string(wide), u"abc");
    char16_t pair[6];
    // The last character takes two UTF-16 units and only one is left after "abcd", so neither half
    // is written.
    EXPECT_TRUE(convert_to_wide("abcd\xf0\x9f\x98\x80", pair, 5));
    EXPECT_EQ(std::u16string(pair), u"abcd");
}

TEST(item_lists, lookups)
{
    const char16_t list[] = u"one\0two\0three\0\1";
    EXPECT_EQ(count_list_items(list), 3);
    EXPECT_EQ(std::u16string(get_list_item(list, 0)), u"one");
    EXPECT_EQ(std::u16string(get_list_item(list, 2)), u"three");
    EXPECT_EQ(std::u16string(get_list_item(list, 5)), u"");
    EXPECT_EQ(find_list_item(list, u"two"), 1);
    EXPECT_EQ(find_list_item(list, u"TWO"), -1);
    EXPECT_EQ(find_list_item(nullptr, u"two"), -1);
    // Counts every item with its zero but not the end mark: 4 + 4 + 6 = 14.
    EXPECT_EQ(get_item_list_length(list), 14);
    const char16_t empty[] = u"\1";
    EXPECT_EQ(count_list_items(empty), 0);
    EXPECT_EQ(count_list_items(nullptr), 0);
    EXPECT_EQ(std::u16string(get_list_item(empty, 0)), u"");
    EXPECT_EQ(find_list_item(empty, u""), -1);
}

TEST(item_lists, sort_keeps_the_first_item)
{
    char16_t list[] = u"None\0b\0A\0c\0ab\0a\0\1";
    sort_list_items(list);
    // The order ignores case, which puts "ab" before "b" and both forms of "a" together, while
    // "None" keeps its place at the head. Comparing whole arrays by size also covers the zeros and
    // the end mark, where a string comparison would stop after the first item.
    const char16_t expected[] = u"None\0A\0a\0ab\0b\0c\0\1";
    EXPECT_EQ(std::u16string(list, sizeof list / 2), std::u16string(expected, sizeof expected / 2));
}
