/*
 * Checks the popup list from which a colour profile is chosen by its description. Small profiles
 * are built with known descriptions, and each selection is read back as text. Missing profile
 * bytes or an empty name select "None", while an unlisted profile is refused without changing the
 * choice.
 */
#include "controls/profile_choice.h"

#include <string>

#include "controls/popup_list.h"
#include "tests/color/profile_fixtures.h"
#include "tests/controls/modal_control_fixture.h"

namespace
{

class profile_choice : public control_window_test
{
};

} // namespace

TEST_F(profile_choice, selects_by_description_or_none)
{
    HWND top = make_top();
    // An empty label, then sorted descriptions with "None" among them.
    static const char16_t list[] = u"\0Adobe RGB (1998)\0None\0sRGB IEC61966-2.1\0\x01";
    const std::vector<uint8_t> srgb =
        make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("sRGB IEC61966-2.1")}});
    const std::vector<uint8_t> other = make_test_profile(2, "mntr", "RGB ", {{"desc", make_desc_tag("Elsewhere")}});
    char16_t text[64];

    HWND with_bytes = create_profile_popup_list(0, 0, top, list, srgb.data(), (int32_t)srgb.size(), 5);
    get_profile_choice(with_bytes, text, 63);
    EXPECT_EQ(std::u16string(text), u"sRGB IEC61966-2.1");
    HWND without = create_profile_popup_list(0, 40, top, list, nullptr, 0, 6);
    get_profile_choice(without, text, 63);
    EXPECT_EQ(std::u16string(text), u"None");

    // A profile that is not listed leaves the choice as it was.
    EXPECT_TRUE(select_profile_choice(with_bytes, other.data(), (int32_t)other.size()));
    get_profile_choice(with_bytes, text, 63);
    EXPECT_EQ(std::u16string(text), u"sRGB IEC61966-2.1");
    // A size of 0 counts as no profile even with a valid pointer: the call succeeds and selects
    // "None".
    EXPECT_FALSE(select_profile_choice(with_bytes, srgb.data(), 0));
    // The limit excludes the terminator: 4 is just enough for the four letters of "None".
    get_profile_choice(with_bytes, text, 4);
    EXPECT_EQ(std::u16string(text), u"None");

    set_profile_choice(without, u"Adobe RGB (1998)");
    get_profile_choice(without, text, 63);
    EXPECT_EQ(std::u16string(text), u"Adobe RGB (1998)");
    set_profile_choice(without, u"");
    get_profile_choice(without, text, 63);
    EXPECT_EQ(std::u16string(text), u"None");

    // Filled beforehand, so the zero below proves that a null window still yields an empty string.
    text[0] = u'x';
    get_profile_choice(nullptr, text, 63);
    EXPECT_EQ(text[0], 0);
    // Selecting from code must not notify the parent.
    EXPECT_TRUE(params_of(top, popup_list_changed_message).empty());
}
