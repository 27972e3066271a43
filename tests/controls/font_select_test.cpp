/*
 * Covers the shared list of installed font families and the control that offers it. Families are
 * fed straight into the enumeration callback, so order and duplicates are known, and a later step
 * builds the list from the real system. The list is global: tests free it before filling it, and
 * the fixture frees it afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/font_select.h"
#include "foundation/strings.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

constexpr int font_id = 51;

// Entry 0 of the list is its title, so families start at 1. With no list the result is empty.
std::vector<std::u16string> families()
{
    std::vector<std::u16string> out;
    const int n = installed_font_list ? count_list_items(installed_font_list) : 0;
    for (int i = 1; i < n; i++)
        out.push_back(get_list_item(installed_font_list, i));
    return out;
}

// Changes only a to z, by subtracting 32; accented letters keep their case.
std::u16string upper(std::u16string s)
{
    for (char16_t &c : s)
        c = c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c;
    return s;
}

class font_select_test : public control_test
{
protected:
    void TearDown() override
    {
        free_font_list();
        control_test::TearDown();
    }

    std::u16string selected(HWND c)
    {
        char16_t buffer[LF_FACESIZE + 1] = {};
        get_font_select_name(c, buffer, LF_FACESIZE + 1);
        return buffer;
    }
};

TEST_F(font_select_test, families_sort_without_case_once_each_and_raster_fonts_stay_out)
{
    free_font_list();
    struct row
    {
        const char16_t *name;
        DWORD type;
    };
    // "arial" comes before "Arial" here, so its spelling is the one kept. The raster entry is
    // dropped, while type 0, neither raster nor TrueType, is accepted.
    const row rows[] = {
        {u"Arial Black", TRUETYPE_FONTTYPE},
        {u"arial", TRUETYPE_FONTTYPE},
        {u"Arial", TRUETYPE_FONTTYPE},
        {u"Fixedsys", RASTER_FONTTYPE},
        {u"Zapf", 0},
        {u"ARIAL BLACK", TRUETYPE_FONTTYPE},
        {u"[Bracket]", 0},
        {u"Arial", 0},
    };
    for (const row &r : rows)
    {
        LOGFONTW lf{};
        copy_text(r.name, lf.lfFaceName, LF_FACESIZE - 1);
        // A font enumeration callback returns nonzero to keep the enumeration going, so rejected
        // families must return 1 as well.
        EXPECT_EQ(add_font_family(&lf, nullptr, r.type, 0), 1);
    }
    ASSERT_NE(installed_font_list, nullptr);
    EXPECT_EQ(std::u16string(get_list_item(installed_font_list, 0)), u"Font:");
    // '[' sorts after 'Z' only when lower case is taken as upper case.
    EXPECT_EQ(families(), (std::vector<std::u16string>{u"arial", u"Arial Black", u"Zapf", u"[Bracket]"}));
    // Family indices leave out the title: position 2 in the list is index 1.
    EXPECT_EQ(find_font_index(u"Arial Black"), 1);
    EXPECT_EQ(find_font_index(u"arial"), 0);
    EXPECT_EQ(find_font_index(u"Arial"), -1) << "exact names only";
    EXPECT_FALSE(is_font_installed(u"Fixedsys"));
    EXPECT_TRUE(is_font_installed(u"Zapf"));

    // The installed families: sorted, each once, all found by their own names.
    build_font_list();
    const std::vector<std::u16string> all = families();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(is_font_installed(u"Arial")) << "drawn with its stand-in, so offered too";
    for (size_t i = 0; i < all.size(); i++)
    {
        EXPECT_EQ(find_font_index(all[i].c_str()), (int)i);
        // Strictly less proves order and uniqueness in one comparison.
        if (i > 0)
            EXPECT_LT(upper(all[i - 1]), upper(all[i])) << "in order and unique";
    }
}

TEST_F(font_select_test, the_control_lists_every_family_and_reports_only_user_picks)
{
    free_font_list();
    // Added out of order on purpose; sorted they are Alpha, Beta, Gamma, which the arrow key step
    // below depends on.
    for (const char16_t *name : {u"Beta", u"Alpha", u"Gamma"})
    {
        LOGFONTW lf{};
        copy_text(name, lf.lfFaceName, LF_FACESIZE - 1);
        add_font_family(&lf, nullptr, TRUETYPE_FONTTYPE, 0);
    }
    HWND c = create_font_select(10, 10, parent, u"Font:", u"Beta", font_id);
    ASSERT_NE(c, nullptr);
    font_select *s = get_font_select_state(c);
    ASSERT_NE(s, nullptr);
    pump();
    // Three entries, so the title is not offered as a choice.
    EXPECT_EQ(SendMessageW(s->combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(selected(c), u"Beta");
    EXPECT_GT(s->label_width, 0);

    set_font_select_name(c, u"Gamma");
    EXPECT_EQ(selected(c), u"Gamma");
    // Lookup is by exact case, so this name counts as missing and brings up a message box.
    set_font_select_name(c, u"gamma");
    ASSERT_EQ(boxes, std::vector<std::u16string>{u"Font not found: gamma"});
    boxes.clear();
    EXPECT_EQ(selected(c), u"Gamma") << "the selection stays";
    EXPECT_TRUE(take_sent().empty());

    // The user picks the entry above.
    SetFocus(s->combo);
    pump();
    with_key(VK_UP, true);
    with_key(VK_UP, false);
    EXPECT_EQ(selected(c), u"Beta");
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{font_select_changed_message, font_id, 0}}));

    // Grey label left of the list.
    paint_all();
    EXPECT_EQ(headless_get_pixel(c, 1, 1), 0x808080u);

    // An initial name that is not installed leaves no entry selected and sends nothing.
    HWND none = create_font_select(10, 60, parent, u"", u"Nothing Like It", font_id + 1);
    pump();
    EXPECT_EQ(SendMessageW(get_font_select_state(none)->combo, CB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(selected(none), u"");
    EXPECT_EQ(get_font_select_state(none)->label_width, 0);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(boxes.empty());
}

} // namespace
