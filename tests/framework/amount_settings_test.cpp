#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/numbers.h"
#include "framework/amount_settings.h"
#include "tests/framework/amount_test_support.h"

namespace
{

std::u16string format(amount_settings s)
{
    char16_t out[amount_settings_text_size];
    int n = format_amount_settings(out, &s);
    EXPECT_EQ(size_t(n), std::u16string(out).size());
    return out;
}

// Parses "amount <value>" into record; returns the parser's result.
bool parse(const std::u16string &value, amount_settings *record)
{
    arg_list args;
    split_args(&args, (u"amount " + value).c_str());
    bool missing = parse_amount_settings(args.count, args.tokens, u"amount", record);
    free_args(&args);
    return missing;
}

} // namespace

TEST(amount_settings_text, writes_the_three_forms_and_reads_them_back)
{
    begin_c_number_format();
    amount_settings full = make_amount(10008, -1);
    EXPECT_EQ(format(full), u"v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033");
    amount_settings back = default_amount_settings;
    back.amount = 77;
    EXPECT_FALSE(parse(format(full), &back));
    EXPECT_EQ(back.amount, 10008);
    EXPECT_EQ(back.second_amount, -1);
    EXPECT_EQ(format(back), format(full));

    amount_settings bipolar = make_amount(5004, -1);
    bipolar.mode = 1;
    std::u16string label = u"Brightness: ";
    label.copy(bipolar.label, label.size() + 1);
    bipolar.label[label.size()] = 0;
    EXPECT_EQ(format(bipolar), u"v1 0.5 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033");

    amount_settings mask_only = make_amount(-1, -1);
    std::u16string mask_label = u"Mask: ";
    mask_label.copy(mask_only.label, mask_label.size());
    mask_only.label[mask_label.size()] = 0;
    EXPECT_EQ(format(mask_only), u"v1 -1 -1 0 1 \u2033Mask: \u2033 \u2033Mask\u2033 \u2033\u2033");

    masked_image m;
    m.set_mask(pixel_type_gray8, 2, 2, [](int, int) { return 0; });
    amount_settings ranged = make_amount(0, 5004, m.img);
    EXPECT_EQ(format(ranged), u"v1 0 0.5 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033");
    end_c_number_format();
}

TEST(amount_settings_text, numbers_round_and_clamp)
{
    struct amount_case
    {
        std::u16string token;
        int amount;
    };
    // Anything outside the scale is clamped so that level tables stay in range.
    std::vector<amount_case> cases = {
        {u"0.5", 5004},  {u"0.33333", 3336}, {u"1", 10008},     {u"-1", -1}, {u"abc", 0},
        {u"7.5", 10008}, {u"-0.5", 0},       {u"1e300", 10008}, {u"-2", 0},
    };
    for (const auto &c : cases)
    {
        amount_settings r = default_amount_settings;
        EXPECT_FALSE(parse(u"v1 " + c.token + u" -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033", &r));
        EXPECT_EQ(r.amount, c.amount) << std::string(c.token.begin(), c.token.end());
    }
}

TEST(amount_settings_text, bad_tokens_fall_back_and_short_values_stop_at_the_end)
{
    amount_settings r = default_amount_settings;
    r.version_flag = 9;
    EXPECT_FALSE(parse(u"v1 0.5 xyz 1.5 zz \u2033L\u2033 \u2033N\u2033 \u2033\u2033", &r));
    EXPECT_EQ(r.second_amount, -1);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.version_flag, 1);
    EXPECT_EQ(std::u16string(r.label), u"L");

    r = default_amount_settings;
    EXPECT_FALSE(parse(u"v1 0.5 -1 7 1 \u2033L\u2033 \u2033N\u2033 \u2033\u2033", &r));
    EXPECT_EQ(r.mode, 0);

    // Cut short: fields past the end keep what they held.
    r = default_amount_settings;
    EXPECT_FALSE(parse(u"v1 0.25", &r));
    EXPECT_EQ(r.amount, 2502);
    EXPECT_EQ(std::u16string(r.label), u"Amount: ");
    // A key with no value counts as missing.
    EXPECT_TRUE(parse(u"", &r));

    arg_list args;
    split_args(&args, u"other 1");
    r = default_amount_settings;
    EXPECT_TRUE(parse_amount_settings(args.count, args.tokens, u"amount", &r));
    EXPECT_EQ(r.amount, 0);
    free_args(&args);
}

TEST(amount_settings_text, older_form_keeps_the_description)
{
    amount_settings r = default_amount_settings;
    std::u16string d = u"keep";
    d.copy(r.description, d.size());
    r.description[d.size()] = 0;
    EXPECT_FALSE(parse(u"0.5 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033", &r));
    EXPECT_EQ(r.amount, 5004);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(std::u16string(r.label), u"Brightness: ");
    EXPECT_EQ(std::u16string(r.description), u"keep");
}

TEST(amount_settings_text, second_amount_needs_a_mask)
{
    const std::u16string value = u"v1 0 1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
    masked_image m;
    amount_settings r = make_amount(10008, -1, m.img);
    EXPECT_FALSE(parse(value, &r));
    EXPECT_EQ(r.amount, 10008);
    EXPECT_EQ(r.second_amount, -1);

    m.set_mask(pixel_type_gray8, 2, 2, [](int, int) { return 0; });
    EXPECT_FALSE(parse(value, &r));
    EXPECT_EQ(r.amount, 0);
    EXPECT_EQ(r.second_amount, 10008);
    EXPECT_TRUE(is_amount_mask_in_use(&r));
    EXPECT_EQ(get_amount_mask_image(&r), &m.slot->mask_pixels);

    amount_settings none = make_amount(0, 10008, nullptr);
    EXPECT_FALSE(parse(value, &none));
    EXPECT_EQ(none.amount, 10008);
    EXPECT_EQ(none.second_amount, -1);
}

TEST(amount_settings_text, description_renames_the_slot)
{
    masked_image m;
    amount_settings r = make_amount(10008, -1, m.img);
    EXPECT_FALSE(parse(u"v1 1 -1 0 1 \u2033A\u2033 \u2033Mask\u2033 \u2033\u2033", &r));
    EXPECT_EQ(std::u16string(m.slot->name), u"Mask");
    EXPECT_FALSE(parse(u"v1 1 -1 0 1 \u2033A\u2033 \u2033Mask\u2033 \u2033Sky\u2033", &r));
    EXPECT_EQ(std::u16string(m.slot->name), u"Sky");
}

TEST(amount_settings, neutral_and_mask_lookups)
{
    masked_image m;
    amount_settings a = make_amount(0, -1);
    EXPECT_TRUE(is_amount_neutral(&a));
    a = make_amount(5004, 5004, m.img);
    a.mode = 1;
    EXPECT_TRUE(is_amount_neutral(&a));
    a = make_amount(0, 10008, m.img);
    EXPECT_FALSE(is_amount_neutral(&a));
    a.base_image = nullptr;
    EXPECT_TRUE(is_amount_neutral(&a));

    // The slot number is checked against the owner's slots.
    a = make_amount(0, 10008, m.img);
    m.set_mask(pixel_type_gray8, 2, 2, [](int, int) { return 0; });
    EXPECT_TRUE(has_amount_mask(&a));
    a.mask_slot = 1;
    EXPECT_EQ(get_amount_mask_slot(&a), nullptr);
    a.mask_slot = -3;
    EXPECT_EQ(get_amount_mask_slot(&a), nullptr);

    a.mask_slot = 0;
    close_amount_mask(&a);
    EXPECT_EQ(a.second_amount, -1);
    EXPECT_EQ(a.amount, 0);
    EXPECT_FALSE(has_amount_mask(&a));
}
