/*
 * Checks how a UTF-16 command line is cut into tokens and how named values are then looked up
 * among them. The tokenizer tests go through split(), which copies the tokens into plain vectors,
 * while the lookup tests keep the arg_list and pass its count and tokens to each lookup. The
 * functions tested here return true for failure, so EXPECT_FALSE marks a call that must succeed.
 * The quoting tests feed the output of quote_text and quote_token back through the tokenizer, so
 * both sides must agree on doubling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/numbers.h"

namespace
{

std::vector<std::u16string> split(const char16_t *line)
{
    arg_list args;
    split_args(&args, line);
    // The tokens are copied into strings of their own before the list is freed.
    std::vector<std::u16string> tokens;
    for (int i = 0; i < args.count; i++)
        tokens.push_back(args.tokens[i]);
    free_args(&args);
    // The second call checks on every split that freeing an already freed list does no harm.
    free_args(&args);
    return tokens;
}

using tokens = std::vector<std::u16string>;

} // namespace

TEST(split_args, tokens_and_quotes)
{
    // Only the character that opened a quoted text closes it, so the other two quote kinds are
    // plain characters inside. A quote that does not start a token is plain too: a″b″ stays one
    // token, marks included.
    struct
    {
        const char16_t *line;
        tokens expected;
    } cases[] = {
        {u"gamma_adjust 1 gamma 2.2", {u"gamma_adjust", u"1", u"gamma", u"2.2"}},
        {u"", {}},
        {u" \t  \t", {}},
        {u"\t a \t b\t", {u"a", u"b"}},
        {u"\u2033\u2033", {u""}},
        {u"\u2033a b\u2033c", {u"a b", u"c"}},
        {u"a\u2033b\u2033", {u"a\u2033b\u2033"}},
        {u"\u2034x \u2033y\u2033 z\u2034", {u"x \u2033y\u2033 z"}},
        {u"\"a \u2033b\" c", {u"a \u2033b", u"c"}},
        {u"k \"\" v", {u"k", u"", u"v"}},
        // A doubled closing quote stands for itself once.
        {u"\u2033a\u2033\u2033b\u2033 c", {u"a\u2033b", u"c"}},
        {u"\u2033\u2033\u2033\u2033", {u"\u2033"}},
        {u"\u2034x \u2034\u2034 \u2033y\u2033\u2034 z", {u"x \u2034 \u2033y\u2033", u"z"}},
        {u"\u2033a\u2033\u2033", {u"a\u2033"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(split(c.line), c.expected);
    // A null line gives the empty list, with both pointers null.
    arg_list args;
    split_args(&args, nullptr);
    EXPECT_EQ(args.count, 0);
    EXPECT_EQ(args.tokens, nullptr);
    EXPECT_EQ(args.text_buffer, nullptr);
}

TEST(split_args, unclosed_quote_is_reported_once_and_takes_the_rest)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(split(u"a \u2033abc def"), (tokens{u"a", u"abc def"}));
    std::string shown = testing::internal::GetCapturedStderr();
    // The whole output is compared, so a second report of the same quote would fail here.
    EXPECT_EQ(shown, "Error: Missing quote\n");
}

TEST(split_args, quoted_texts_come_back_whole_whatever_they_hold)
{
    // The samples mix all three quote characters, line breaks and words that look like further
    // arguments, any of which could end a badly quoted text early.
    const std::u16string texts[] = {u"",
                                    u"plain",
                                    u"q\u2033 command \u2034invert 0\u2034 c\u2033.bmp",
                                    u"q\u2034.bmp",
                                    u"q\u2033 parent 7 x\u2033.bmp",
                                    u"r\u2033\".bmp",
                                    u"\u2033\u2033\"\"\u2034\u2034",
                                    u"two\r\nlines\u2033"};
    for (const std::u16string &t : texts)
    {
        // The tokens k and v around the text show that it neither ends early nor swallows what
        // follows.
        for (char16_t quote : {u'\u2033', u'\u2034', u'"'})
            EXPECT_EQ(split((u"k " + quote_text(t.c_str(), quote) + u" v").c_str()), (tokens{u"k", t, u"v"}));
        EXPECT_EQ(split((u"k " + quote_token(t.c_str()) + u" v").c_str()), (tokens{u"k", t, u"v"}));
        // A quoted text inside a quoted command line: both levels undo their own doubling.
        const std::u16string line = u"file_open file1 " + quote_token(t.c_str());
        const tokens outer = split((u"command " + quote_text(line.c_str(), u'\u2034')).c_str());
        // The next line reads outer[1], so a wrong count must stop the test here.
        ASSERT_EQ(outer.size(), 2u);
        EXPECT_EQ(split(outer[1].c_str()), (tokens{u"file_open", u"file1", t}));
    }
    // A text free of the double prime keeps it, as files of every version have it.
    EXPECT_EQ(quote_token(u"a\u2034b"), u"\u2033a\u2034b\u2033");
    // A text that holds the double prime is wrapped in the plain quote instead, which leaves
    // nothing to double.
    EXPECT_EQ(quote_token(u"a\u2033b"), u"\"a\u2033b\"");
}

TEST(arg_lookups, first_match_wins_and_last_token_is_missing)
{
    arg_list a;
    split_args(&a, u"text 1 caption title title \u2033x y\u2033 n 12abc c 12xyz w 7 last");
    int index = -1, size = 0, n = 99;
    EXPECT_FALSE(find_arg(a.count, a.tokens, u"title", &index));
    // The index is that of the value, not the name: the first "title" is token 3, so its value is
    // token 4, the second "title".
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(get_arg_size(a.count, a.tokens, u"caption", &size));
    // The size counts the terminator: "title" has 5 characters and gives 6.
    EXPECT_EQ(size, 6);
    EXPECT_TRUE(find_arg(a.count, a.tokens, u"missing", &index));
    EXPECT_TRUE(find_arg(a.count, a.tokens, u"last", &index));
    EXPECT_TRUE(get_int_arg(a.count, a.tokens, u"last", &n));
    // A lookup without a value leaves the caller's number as it was.
    EXPECT_EQ(n, 99);
    // Names match by letter case, so "Text" does not find "text".
    EXPECT_TRUE(get_int_arg(a.count, a.tokens, u"Text", &n));
    EXPECT_FALSE(get_int_arg(a.count, a.tokens, u"w", &n));
    EXPECT_EQ(n, 7);
    // Trailing letters make "12abc" a failure, yet the digits before them are stored: n becomes
    // 12.
    EXPECT_TRUE(get_int_arg(a.count, a.tokens, u"n", &n));
    EXPECT_EQ(n, 12);
    int r = 1, g = 2, b = 3;
    EXPECT_TRUE(get_color_arg(a.count, a.tokens, u"c", &r, &g, &b));
    // Unlike the integer above, a malformed colour leaves all three channels alone: 1 + 2 + 3 = 6.
    EXPECT_EQ(r + g + b, 6);
    // The limit of 3 leaves out the terminator, so the buffer needs 4 places. A cut value still
    // counts as success.
    char16_t text[4];
    EXPECT_FALSE(get_string_arg(a.count, a.tokens, u"title", text, 3));
    EXPECT_EQ(std::u16string(text), u"tit"); // the value of the first "title" is "title"
    char16_t quoted[8];
    EXPECT_FALSE(get_string_arg(a.count, a.tokens, u"title", quoted + 0, 7));
    EXPECT_EQ(std::u16string(quoted), u"title");
    // A part of the array may be searched.
    EXPECT_TRUE(find_arg(2, a.tokens, u"caption", &index));
    free_args(&a);
}

TEST(arg_lookups, numbers_and_colours)
{
    arg_list a;
    split_args(&a, u"x v 1.5 c 00ff8040 none ffffffff up FFFFFFFF pt 10 2.5 -3 badpt 20 1 z");
    begin_c_number_format();
    double d = 0;
    EXPECT_FALSE(get_double_arg(a.count, a.tokens, u"v", &d));
    EXPECT_EQ(d, 1.5);
    int r = 0, g = 0, b = 0, none = 5;
    EXPECT_FALSE(get_color_arg(a.count, a.tokens, u"c", &r, &g, &b));
    // Red is the lowest byte of the hexadecimal number: 00ff8040 gives red 40, green 80 and blue
    // ff.
    EXPECT_EQ(r, 0x40);
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(b, 0xff);
    EXPECT_FALSE(get_optional_color_arg(a.count, a.tokens, u"none", &r, &g, &b, &none));
    EXPECT_EQ(none, 1);
    EXPECT_EQ(r + g + b, 0);
    // Letter case decides here: lower-case ffffffff means no colour, while upper-case FFFFFFFF is
    // white, 255 in each channel.
    EXPECT_FALSE(get_optional_color_arg(a.count, a.tokens, u"up", &r, &g, &b, &none));
    EXPECT_EQ(none, 0);
    EXPECT_EQ(r + g + b, 3 * 255);
    double x = 0, y = 0;
    EXPECT_FALSE(get_color_and_point_arg(a.count, a.tokens, u"pt", &r, &g, &b, &none, &x, &y));
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -3);
    // The y value "z" is not a number, so the whole lookup fails.
    EXPECT_TRUE(get_color_and_point_arg(a.count, a.tokens, u"badpt", &r, &g, &b, &none, &x, &y));
    // With no colour the point is not read: the next tokens, "up" and "FFFFFFFF", are no numbers,
    // yet the call succeeds and x keeps 7.
    x = y = 7;
    EXPECT_FALSE(get_color_and_point_arg(a.count, a.tokens, u"none", &r, &g, &b, &none, &x, &y));
    EXPECT_EQ(x, 7);
    // The point after the colour must exist.
    arg_list short_line;
    split_args(&short_line, u"pt 10 1");
    EXPECT_TRUE(get_color_and_point_arg(short_line.count, short_line.tokens, u"pt", &r, &g, &b, &none, &x, &y));
    free_args(&short_line);
    end_c_number_format();
    free_args(&a);
}
