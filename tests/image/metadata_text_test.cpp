/*
 * Checks the text that format_metadata_tag_value makes of stored tags. For each table row, text_of
 * packs the values into raw bytes, stores them with add_metadata_tag in a fresh buffer and reads
 * them back as text. The second test covers a tag that is absent, UTF-8 text, and an output too
 * short for the whole value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/metadata_text.h"
#include "tests/image/pixel_test_support.h"

namespace
{

struct tag_case
{
    int32_t id;
    uint32_t type;
    std::vector<uint32_t> values; // elements (rationals as numerator, denominator pairs)
    std::u16string text;
};

// Uses two bytes for a short, one for a byte or undefined value and four for the rest, in the
// machine's own byte order because they are copied from memory.
std::u16string text_of(const tag_case &c)
{
    test_buffer b;
    std::vector<uint8_t> bytes;
    for (uint32_t v : c.values)
    {
        if (c.type == tag_type_short)
        {
            uint16_t s = uint16_t(v);
            bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + 2);
        }
        else if (c.type == tag_type_byte || c.type == tag_type_undefined)
        {
            bytes.push_back(uint8_t(v));
        }
        else
        {
            bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
        }
    }
    int32_t count = int32_t(c.values.size());
    // A rational is one element made of two numbers: the six values 52, 1, 30, 1, 0, 1 are stored
    // with a count of 3.
    if (c.type == tag_type_rational || c.type == tag_type_srational)
        count /= 2;
    EXPECT_FALSE(add_metadata_tag(&b.b, c.id, c.type, count, bytes.data()));
    char16_t out[260];
    EXPECT_FALSE(format_metadata_tag_value(&b.b, c.id, out, 260));
    return out;
}

} // namespace

TEST(metadata_text, values_read_as_text)
{
    const uint32_t R = tag_type_rational, S = tag_type_short;
    // Degrees and minutes are joined, so 52 and 30 give 52 + 30/60 = 52.5. Mostly *** stands for a
    // zero denominator, but 37382 reads 0/0 as N/A. Equal lens ends collapse into one (50mm), and
    // apertures of 0/0 drop the f/ part. Longs are read as signed: 4000000000 - 4294967296 =
    // -294967296. A type or count that a tag does not take gives empty text.
    std::vector<tag_case> cases = {
        {33434, R, {1, 250}, u"1/250 sec"},
        {33434, R, {2, 1}, u"2 sec"},
        {33434, R, {10, 1250}, u"1/125 sec"},
        {33434, R, {0, 1}, u"***"},
        {2, R, {52, 1, 30, 1, 0, 1}, u"52.5"},
        {2, R, {52, 1, 30, 0, 0, 1}, u"***"},
        {4, R, {10, 1, 15, 1}, u"10.25"},
        {42034, R, {24, 1, 70, 1, 28, 10, 28, 10}, u"24-70mm f/2.8"},
        {42034, R, {50, 1, 50, 1, 18, 10, 18, 10}, u"50mm f/1.8"},
        {42034, R, {24, 1, 70, 1, 0, 0, 0, 0}, u"24-70mm"},
        {42034, R, {24, 1, 70, 1, 28, 10, 40, 10}, u"24-70mm f/2.8-4"},
        {37382, R, {65535, 1}, u"\u221e"},
        {37382, R, {0, 0}, u"N/A"},
        {37382, R, {5, 0}, u"***"},
        {37382, R, {5, 2}, u"2.5 m"},
        {37386, R, {7, 0}, u"***"},
        {37385, S, {16}, u"No"},
        {37385, S, {7}, u"Yes (Flash detected) "},
        {37385, S, {3}, u"Yes (3)"},
        {37385, S, {15}, u"Yes (manual, return light  detected)"},
        {34855, S, {40000}, u"40000"},
        {34855, S, {100, 200}, u"100, 200"},
        {34855, S, {1, 2, 3, 4}, u""},
        {34867, S, {0}, u""},
        {34850, S, {3}, u"A"},
        {34850, S, {99}, u"Unknown"},
        {40961, S, {65535}, u"AdobeRGB"},
        {41987, S, {1}, u"Manual"},
        {256, tag_type_long, {4000000000u}, u"-294967296"},
        {256, tag_type_long, {1, 2, 3}, u"1, 2, 3"},
        {37377, tag_type_srational, {uint32_t(-3), 2}, u"-1.5"},
        {37377, tag_type_srational, {1, 2, 1, 0}, u"***"},
        {37500, tag_type_undefined, {0x30, 0x32, 0x33, 0x30}, u"30323330"},
        {37500, tag_type_sshort, {1}, u""},
    };
    // The message keeps only the low byte of each UTF-16 unit, so the infinity sign is garbled
    // there; the comparison uses the full text.
    for (const auto &c : cases)
        EXPECT_EQ(text_of(c), c.text) << c.id << " " << std::string(c.text.begin(), c.text.end());

    // 150 bytes would need 300 hex digits, more than the output of 260 holds. The text stops after
    // 100 bytes: 200 digits and three dots make 203.
    std::vector<uint32_t> many(150, 0xab);
    std::u16string long_text = text_of({37500, tag_type_undefined, many, u""});
    EXPECT_EQ(long_text.size(), 203u);
    EXPECT_EQ(long_text.substr(0, 4), u"abab");
    EXPECT_EQ(long_text.substr(200), u"...");
}

TEST(metadata_text, missing_tags_ascii_and_short_outputs)
{
    test_buffer b;
    char16_t out[260] = u"x";
    // An absent tag returns true, and the output is emptied so that the old x cannot be taken for
    // its value.
    EXPECT_TRUE(format_metadata_tag_value(&b.b, 271, out, 260));
    EXPECT_EQ(out[0], 0);
    const char make[] = "Camera \xc3\xa9";
    // The count leaves out the closing zero, so the length has to come from the count. The UTF-8
    // bytes c3 a9 become the single unit 00e9.
    ASSERT_FALSE(add_metadata_tag(&b.b, 271, tag_type_ascii, int32_t(sizeof make - 1), make));
    EXPECT_FALSE(format_metadata_tag_value(&b.b, 271, out, 260));
    EXPECT_EQ(std::u16string(out), u"Camera \u00e9");
    char16_t small[4];
    // Cutting the text short is not a failure: four units hold Cam and the closing zero.
    EXPECT_FALSE(format_metadata_tag_value(&b.b, 271, small, 4));
    EXPECT_EQ(std::u16string(small), u"Cam");
}
