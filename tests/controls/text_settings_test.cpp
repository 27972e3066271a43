/*
 * Checks that a text_settings record survives being written as a line of tokens and read back.
 * Records start zeroed and then get the defaults, format writes one out, and parse sets the
 * written form inside a longer line and hands its tokens to the reader. The reader returns true on
 * failure, so ASSERT_FALSE stands for a line that was accepted. Besides the round trips, the tests
 * fix the exact default form, read lines of older versions, and require a rejected line to leave
 * the target record as it was.
 */
#include "controls/text_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "control_test_support.h"

namespace
{

// Clears the whole record before the defaults go in, so a field that init_default_text_settings
// might leave unset reads as zero in both records of a comparison. The memset holds only while the
// record is plain data: a member owning memory would be wiped.
std::unique_ptr<text_settings> make_defaults()
{
    auto s = std::make_unique<text_settings>();
    std::memset(s.get(), 0, sizeof(text_settings));
    init_default_text_settings(s.get());
    return s;
}

// The buffer starts as zeros and the result is built from a bare pointer, so the string ends at
// the first zero and drops the unused rest of the buffer.
std::u16string format(const text_settings &s)
{
    std::vector<char16_t> text(text_settings_text_size);
    format_text_settings(text.data(), text.size(), &s);
    return text.data();
}

// Compares the strings up to their terminators, so leftovers behind a shorter text don't count.
// The numbers go into parallel arrays, and the index in a failure message is the place in the
// list: "int field 10" is size. A new field has to be added at the same place in both arrays, or
// it goes unchecked or is compared with the wrong one.
void expect_same(const text_settings &a, const text_settings &b)
{
    EXPECT_EQ(std::u16string(a.text), std::u16string(b.text));
    EXPECT_EQ(std::u16string(a.font), std::u16string(b.font));
    const int32_t ia[] = {a.bold,
                          a.italic,
                          a.shadow_on,
                          a.shadow.r,
                          a.shadow.g,
                          a.shadow.b,
                          a.text_color[0],
                          a.text_color[1],
                          a.text_color[2],
                          a.text_opacity,
                          a.size,
                          a.line_spacing,
                          a.placement,
                          a.multiline_alignment,
                          a.offset,
                          a.background_color[0],
                          a.background_color[1],
                          a.background_color[2],
                          a.background_opacity,
                          a.margins,
                          a.outline_color[0],
                          a.outline_color[1],
                          a.outline_color[2],
                          a.outline_width};
    const int32_t ib[] = {b.bold,
                          b.italic,
                          b.shadow_on,
                          b.shadow.r,
                          b.shadow.g,
                          b.shadow.b,
                          b.text_color[0],
                          b.text_color[1],
                          b.text_color[2],
                          b.text_opacity,
                          b.size,
                          b.line_spacing,
                          b.placement,
                          b.multiline_alignment,
                          b.offset,
                          b.background_color[0],
                          b.background_color[1],
                          b.background_color[2],
                          b.background_opacity,
                          b.margins,
                          b.outline_color[0],
                          b.outline_color[1],
                          b.outline_color[2],
                          b.outline_width};
    for (size_t i = 0; i < sizeof ia / sizeof ia[0]; i++)
        EXPECT_EQ(ia[i], ib[i]) << "int field " << i;
    const double da[] = {a.shadow.offset, a.shadow.angle, a.shadow.transparency, a.shadow.softness, a.x, a.y,
                         a.angle,         a.reserved};
    const double db[] = {b.shadow.offset, b.shadow.angle, b.shadow.transparency, b.shadow.softness, b.x, b.y,
                         b.angle,         b.reserved};
    // Real fields are compared exactly. That works because the values used here, such as 0.125,
    // 7.25 and -179.5, are short in decimal and exact in binary, so writing them as text loses
    // nothing.
    for (size_t i = 0; i < sizeof da / sizeof da[0]; i++)
        EXPECT_EQ(da[i], db[i]) << "real field " << i;
}

// The form is glued to the name, so it has to begin with a space. The tokens around it make the
// reader look up the name in the middle of a line and stop before "amount". Returns the reader's
// result, true for failure.
bool parse(const std::u16string &form, text_settings *s)
{
    split_line line(u"text 0 settings" + form + u" amount 1");
    return parse_text_settings_arg(line.count(), line.tokens(), u"settings", s);
}

} // namespace

TEST(text_settings, defaults_round_trip)
{
    auto s = make_defaults();
    const std::u16string form = format(*s);
    // The literal pins the written form itself. A change of field order or number format made in
    // both writer and reader would pass the round trip but fail here.
    EXPECT_EQ(form,
              u" 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0");
    auto back = make_defaults();
    // Moves two fields off their defaults, so the comparison proves that the reader stored them.
    // The 4 bytes are the letter X and its terminator, at 2 bytes each.
    back->size = 5;
    std::memcpy(back->font, u"X", 4);
    ASSERT_FALSE(parse(form, back.get()));
    expect_same(*back, *s);
}

TEST(text_settings, every_field_round_trips)
{
    auto s = make_defaults();
    // The counts take in the terminator: 8 + 2 + 8 characters and a zero make 19, and 11 and a
    // zero make 12. The line break inside the text has to survive although the settings are stored
    // as one line.
    std::memcpy(s->text, u"Line one\r\nLine two", 19 * 2);
    std::memcpy(s->font, u"DejaVu Sans", 12 * 2);
    s->bold = 1;
    s->italic = 1;
    s->shadow_on = 1;
    s->shadow = {10, 20, 30, 12.5, 135.0, 25.0, 7.25};
    // One component of each colour is changed and the others keep their defaults, so a writer and
    // reader that disagree on the channel order show up in text_color and background_color.
    s->text_color[0] = 200;
    s->text_opacity = 99;
    s->size = 4000;
    s->line_spacing = 12;
    s->placement = 8;
    s->multiline_alignment = 1;
    s->x = 0.125;
    s->y = 0.875;
    s->offset = 10000;
    s->angle = -179.5;
    s->background_color[2] = 3;
    s->background_opacity = 255;
    s->margins = 1000;
    s->reserved = 2.5;
    s->outline_color[1] = 77;
    s->outline_width = 100;
    auto back = make_defaults();
    ASSERT_FALSE(parse(format(*s), back.get()));
    expect_same(*back, *s);
}

TEST(text_settings, older_versions)
{
    // Version 1: no multiline alignment (it follows the placement) and no angle.
    const std::u16string v1_head = u" 1 \u2033Hi\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff ";
    const std::u16string v1_tail = u" 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 7";
    struct version_case
    {
        // The token put between v1_head and v1_tail; the rest of the line is the same in each
        // case. Placements 1 and 6 give alignment 0, 7 gives 1, and 0 and 3 give 2.
        const char16_t *placement;
        int alignment;
    } cases[] = {{u"6", 0}, {u"1", 0}, {u"7", 1}, {u"3", 2}, {u"0", 2}};
    for (const version_case &c : cases)
    {
        auto s = make_defaults();
        // Neither value can come from the line, and both differ from what is expected. The reader
        // therefore has to set the missing fields itself; leaving them alone would fail.
        s->angle = 33.0;
        s->multiline_alignment = 9;
        ASSERT_FALSE(parse(v1_head + c.placement + v1_tail, s.get()));
        EXPECT_EQ(s->multiline_alignment, c.alignment) << utf16_to_utf8(c.placement);
        EXPECT_EQ(s->angle, 0.0);
        EXPECT_EQ(s->offset, 7);
    }
    // Version 0 has no offset either.
    auto s = make_defaults();
    // As above, a value that the reader has to replace with 0, since the line ends before the
    // offset.
    s->offset = 5;
    ASSERT_FALSE(parse(u" 0 \u2033Hi\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5",
                       s.get()));
    EXPECT_EQ(s->offset, 0);
}

TEST(text_settings, long_texts_and_quotes_round_trip)
{
    // Letters repeat every 26 places, so i = 26 is "a" again and the last one, i = 999, is "l".
    // The terminator is set by hand because the loop writes none.
    auto s = make_defaults();
    for (int i = 0; i < 1000; i++)
        s->text[i] = char16_t(u'a' + i % 26);
    s->text[1000] = 0;
    auto back = make_defaults();
    ASSERT_FALSE(parse(format(*s), back.get()));
    EXPECT_EQ(std::u16string(back->text), std::u16string(s->text));

    // A text holding the usual quote is written in another one; one holding all three has its
    // double primes doubled.
    const char16_t *texts[] = {u"12\u2033 ruler", u"say \"12\u2033\"", u"\u2034a\u2034 \u2033",
                               u"\u2033\"\u2034", u"\u2033\u2033 \" \u2034\u2033"};
    for (const char16_t *t : texts)
    {
        std::memcpy(s->text, t, (std::char_traits<char16_t>::length(t) + 1) * 2);
        const std::u16string form = format(*s);
        auto r = make_defaults();
        ASSERT_FALSE(parse(form, r.get())) << utf16_to_utf8(form);
        EXPECT_EQ(std::u16string(r->text), std::u16string(t));
        // The 80 comes after the quoted text and font. If a quote inside the text had split it
        // into more tokens, the numbers behind it would have shifted.
        EXPECT_EQ(r->size, 80);
    }
}

TEST(text_settings, bad_lines_leave_the_settings_alone)
{
    auto s = make_defaults();
    const std::u16string good = format(*s);
    // Each entry is a default line with one thing wrong: a version that is no number, a missing
    // last token, a "g" among hex digits, 1e999, which is beyond the range of a double, and a
    // fraction where size wants an integer.
    const std::u16string bad[] = {
        u" x \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0",
        u" 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2",
        u" 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 fffffg 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0",
        u" 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 1e999 0.5 0 2 0",
        u" 3 \u2033\u2033 \u2033Arial\u2033 8.5 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0",
        // An old line whose text held the quote: the tokens no longer line up.
        u" 3 \u2033a\u2033b\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 0 8 0 0 2 0 0 0 -45 50 0 0.5 0.5 0 2 0",
    };
    for (const std::u16string &form : bad)
    {
        auto t = make_defaults();
        // 33 differs from the 80 in the lines, so a reader that stored fields as it went would be
        // caught. In the 1e999 line, for one, the size has long been read when the error turns up.
        t->size = 33;
        EXPECT_TRUE(parse(form.substr(0, form.size()), t.get())) << utf16_to_utf8(form);
        EXPECT_EQ(t->size, 33);
        EXPECT_EQ(t->text[0], 0);
    }
    // The settings themselves are good but stand under another name. A name that isn't found
    // counts as failure too.
    split_line missing(u"text 0 other" + good);
    EXPECT_TRUE(parse_text_settings_arg(missing.count(), missing.tokens(), u"settings", s.get()));
}
