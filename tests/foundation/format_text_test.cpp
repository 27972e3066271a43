/*
 * Pins down the exact text, returned length and cut-off behaviour of the format_text family and of
 * the message reports. The table tests push each row through fmt_int or fmt_double, which format
 * into a local buffer and hand back a string to compare. Number separators and batch_running are
 * state that persists between calls, so tests set them before formatting or reporting. Expected
 * strings are literal, so a change in padding, rounding or overflow marking shows up as a failing
 * row.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "tests/support/message_capture.h"

namespace
{

// Returning a std::u16string makes the comparison in the tables look at the text, not at pointers,
// and the result outlives the local buffer.
std::u16string fmt_int(const char16_t *format, int v)
{
    char16_t out[200];
    format_text(out, format, v);
    return out;
}

std::u16string fmt_double(const char16_t *format, double v)
{
    char16_t out[200];
    format_text(out, format, v);
    return out;
}

// Holds the C number format for one scope, so rows see a dot for decimals and a comma for grouping
// whatever locale separators are set. The destructor ends it on every exit from the test.
struct settings_form
{
    settings_form() { begin_c_number_format(); }
    ~settings_form() { end_c_number_format(); }
};

} // namespace

TEST(format_text, integer_conversions_and_widths)
{
    settings_form form;
    // Width is a minimum and a limit: 7 in two places is padded, but 123 in two places becomes two
    // stars. With z the zeros go in front of the sign, so -5 in four places is 00-5. Grouping
    // commas count towards the width, and %c keeps the low 16 bits. An unknown conversion
    // character is dropped and the text after it is copied.
    struct
    {
        const char16_t *format;
        int value;
        const char16_t *expected;
    } cases[] = {
        {u"%d", -2147483647 - 1, u"-2147483648"},
        {u"%x", -1, u"ffffffff"},
        {u"%x", 255, u"ff"},
        {u"%x", 0, u"0"},
        {u"%z2d", 7, u"07"},
        {u"%2d", 7, u" 7"},
        {u"%2d", 123, u"**"},
        {u"%z4d", -5, u"00-5"},
        {u"%4zd", -5, u"00-5"},
        {u"%3d", 123, u"123"},
        {u"%0d", 5, u""},
        {u"%z8x", 255, u"000000ff"},
        {u"%,", 1000, u"1,000"},
        {u"%,", -123456, u"-123,456"},
        {u"%,", 1234567, u"1,234,567"},
        {u"%,", -1234, u"-1,234"},
        {u"%,", -123, u"-123"},
        {u"%,", 999, u"999"},
        {u"%z8,", 1000, u"0001,000"},
        {u"%4,", 12345, u"****"},
        {u"%c", 0x41, u"A"},
        {u"%c", 0x10041, u"A"},
        {u"a%ub", 5, u"ab"},
        {u"%-5d", 5, u"5d"},
    };
    for (auto &c : cases)
        EXPECT_EQ(fmt_int(c.format, c.value), c.expected) << c.value;
}

TEST(format_text, fixed_point_conversion)
{
    settings_form form;
    // Without a digit count four decimals are written. Values below one unit of the last place go
    // to zero instead of rounding up: 0.006 gives 0.00, while 0.016 gives 0.02. The z flag trims
    // trailing decimal zeros and the sign of a zero result, but must leave the zeros of 50 and 100
    // alone. Too large a value becomes a star, after its minus sign if negative.
    struct
    {
        const char16_t *format;
        double value;
        const char16_t *expected;
    } cases[] = {
        {u"%f", 1.5, u"1.5000"},
        {u"%2f", 2.5, u"2.50"},
        {u"%0f", 2.5, u"3"},
        {u"%2f", 123456789.0, u"*"},
        {u"%0f", 1000000.0, u"1000000"},
        {u"%0f", 1000001.0, u"*"},
        {u"%2f", -0.001, u"-0.00"},
        {u"%0f", -0.9, u"-0"},
        {u"%0f", 0.9, u"0"},
        {u"%0f", 1.5, u"2"},
        {u"%2f", 0.006, u"0.00"},
        {u"%2f", 0.016, u"0.02"},
        {u"%4f", -0.00001, u"-0.0000"},
        {u"%2zf", 2.5, u"2.5"},
        {u"%2zf", 3.0, u"3"},
        {u"%2zf", -0.001, u"0"},
        {u"%2zf", 1.10, u"1.1"},
        {u"%4zf", 0.0, u"0"},
        {u"%zf", -0.00001, u"0"},
        {u"%0zf", 50.0, u"50"},
        {u"%0zf", 100.0, u"100"},
        {u"%20f", 0.0, u"0.00000000000000000000"},
        {u"%20f", 1.0, u"1.000000000000000"},
        {u"%3f", 0.0123, u"0.012"},
        {u"%5f", 0.000123, u"0.00012"},
        {u"%2f", -1234.567, u"-1234.57"},
        {u"%2f", 1.0 / 0.0, u"*"},
        {u"%2f", -1.0 / 0.0, u"-*"},
    };
    for (auto &c : cases)
        EXPECT_EQ(fmt_double(c.format, c.value), c.expected) << c.value;
}

TEST(format_text, texts_escapes_and_literals)
{
    char16_t out[100];
    EXPECT_EQ(format_text(out, u""), 0);
    EXPECT_EQ(std::u16string(out), u"");
    // Escapes are expanded in the format only: the backslash and t inside the argument stay two
    // characters, giving 2 + 1 + 4 = 7.
    EXPECT_EQ(format_text(out, u"%5zs|%s", u"ab", u"a\\tb"), 7);
    EXPECT_EQ(std::u16string(out), u"ab|a\\tb");
    format_text(out, u"%%\\%\\\\x\\ty\\nz\\r");
    EXPECT_EQ(std::u16string(out), u"%%\\x\ty\nz\r");
    format_text(out, u"Saturation: %1f\\%", 12.0);
    EXPECT_EQ(std::u16string(out), u"Saturation: 12.0%");
    // A lone '%' or '\' at the end ends the output.
    format_text(out, u"ab%z1");
    EXPECT_EQ(std::u16string(out), u"ab");
    format_text(out, u"ab\\");
    EXPECT_EQ(std::u16string(out), u"ab");
    // Arguments of other integer and floating types are normalised.
    format_text(out, u"%d %f", size_t(42), 2.5f);
    EXPECT_EQ(std::u16string(out), u"42 2.5000");
}

TEST(format_text, locale_separators_outside_settings_text)
{
    set_locale_separators(u',', u'.');
    // The locale pair, decimal mark first and grouping mark second, applies only while the C
    // number format is off.
    end_c_number_format();
    EXPECT_EQ(fmt_int(u"%,", 1234567), u"1.234.567");
    EXPECT_EQ(fmt_double(u"%2f", 2.5), u"2,50");
    EXPECT_EQ(fmt_double(u"%2zf", 2.0), u"2");
    set_locale_separators(u'.', 0);
    EXPECT_EQ(fmt_int(u"%,", 1234567), u"1234567") << "a locale without grouping writes the digits whole";
    begin_c_number_format();
    EXPECT_EQ(fmt_int(u"%,", 1234567), u"1,234,567");
    EXPECT_EQ(fmt_double(u"%2f", 2.5), u"2.50");
    // The separators stay set between calls, so the dot and comma pair is put back for later
    // tests.
    set_locale_separators(u'.', u',');
}

TEST(format_text, output_is_bounded_by_the_buffer)
{
    char16_t out[8];
    // Marker beyond the limit of 6 passed below; it must survive that call.
    out[7] = u'#';
    std::u16string long_text(100, u'x');
    EXPECT_EQ(format_text(out, 6, u"%s", long_text.c_str()), 5);
    EXPECT_EQ(std::u16string(out), u"xxxxx");
    EXPECT_EQ(out[7], u'#');
    // The size counts the terminator, so 123.46 is cut after three characters.
    EXPECT_EQ(format_text(out, 4, u"%2f", 123.456), 3);
    EXPECT_EQ(std::u16string(out), u"123");
    // The padding alone fills the buffer, so the digit is never reached.
    EXPECT_EQ(format_text(out, 5, u"%999999d", 1), 4);
    EXPECT_EQ(std::u16string(out), u"    ");
    EXPECT_EQ(format_text(out, 8, u"%500f", 0.0), 7);
    EXPECT_EQ(std::u16string(out), u"0.00000");
    EXPECT_EQ(format_text(out, 1, u"abc"), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(format_text, number_helpers)
{
    char16_t out[40];
    EXPECT_EQ(format_int(0, out), 1);
    EXPECT_EQ(std::u16string(out), u"0");
    EXPECT_EQ(format_int(2147483647, out), 10);
    EXPECT_EQ(format_hex(0x7fffffff, out), 8);
    EXPECT_EQ(std::u16string(out), u"7fffffff");
    begin_c_number_format();
    // The longest non-zero text fits the documented 40 characters.
    EXPECT_LT(format_double(-9.99e20, out, 40, 15, false), 40);
    EXPECT_EQ(format_double(12.5, out, 40, 3, true), 4);
    EXPECT_EQ(std::u16string(out), u"12.5");
    end_c_number_format();
}

TEST(report_error, answers_ok_and_shows_nothing_during_a_batch)
{
    {
        // Lives only in this block, so the second half reports to stderr.
        message_capture boxes;
        testing::internal::CaptureStderr();
        batch_running = 1;
        EXPECT_EQ(report_error(u"Cannot open %s", u"x.jpg"), IDOK);
        EXPECT_EQ(report_warning(u"%d images", 3), IDOK);
        batch_running = 0;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(boxes.texts.empty());
    }
    std::u16string long_text(20000, u'y');
    testing::internal::CaptureStderr();
    EXPECT_EQ(report_error(u"%s", long_text.c_str()), IDOK);
    std::string shown = testing::internal::GetCapturedStderr();
    // The message is cut to 9999 characters: 7 for the prefix, 9999 and 1 more make 10007.
    EXPECT_EQ(shown.size(), std::string("Error: ").size() + 9999 + 1);
}
