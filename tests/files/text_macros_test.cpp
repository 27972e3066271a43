/*
 * Expands macros set between double angle brackets into facts about an image and compares the
 * text. The fixture supplies an image of 3000 x 2000 pixels at 300 dpi; tests add a source file
 * and a date taken when they need them, then call expand. Refused names, short buffers and the
 * macro menu with its tokens are checked separately.
 */
#include "files/text_macros.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/strings.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

const std::u16string open_bracket = u"\u27EA", close_bracket = u"\u27EB";

std::u16string macro(const std::u16string &name)
{
    return open_bracket + name + close_bracket;
}

struct text_macros : ::testing::Test
{
    temp_folder folder;
    image *img = nullptr;

    text_macros()
    {
        // The root must exist before an image can be created in it. A constructor cannot use
        // ASSERT, so failures here are only recorded with EXPECT.
        create_image_root();
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, pixel_type_rgb24, 3000, 2000, 300));
    }
    ~text_macros() override { destroy_image_root(); }

    void set_source(const std::string &name)
    {
        // The file must really exist, because the created and modified dates come from the file
        // system. Its content is never read as a picture.
        write_bytes(folder.file(name), "x");
        copy_text(folder.wide_file(name).c_str(), img->default_save_as_pathname, 260);
    }
    void set_date_taken(const char *date)
    {
        add_metadata_tag(&img->output, 36867, tag_type_ascii, int32_t(std::string(date).size()), date);
    }
    std::u16string expand(const std::u16string &text, size_t size = 1000)
    {
        // Filled with a marker instead of zeros, so the returned text ends where the expansion put
        // its own terminator.
        std::u16string out(size, u'#');
        EXPECT_FALSE(expand_text_macros(img, text.c_str(), out.data(), size)) << utf16_to_utf8(text);
        return out.c_str();
    }
};

TEST_F(text_macros, names_dates_and_sizes_are_filled_in)
{
    set_source("IMG_0001.JPG");
    set_date_taken("2021:07:04 18:30:12");
    EXPECT_EQ(expand(u"Photo " + macro(u"filename") + u" taken " + macro(u"taken date")),
              u"Photo IMG_0001 taken 2021-07-04");
    const struct
    {
        // Names must match exactly, including the closing brace in "width (pixels}"; a round
        // bracket there is refused. Sizes follow from the resolution: 3000 / 300 is 10 in or 25.4
        // cm, and 2000 / 300 rounds to 6.67.
        const char16_t *name;
        const char16_t *value;
    } cases[] = {
        {u"extension", u".JPG"},      {u"taken date and time", u"2021-07-04 18:30:12"},
        {u"taken year", u"2021"},     {u"taken month number", u"7"},
        {u"taken day", u"4"},         {u"taken time", u"18:30:12"},
        {u"width (pixels}", u"3000"}, {u"width (in}", u"10"},
        {u"width (cm}", u"25.4"},     {u"width (mm}", u"254"},
        {u"height (in}", u"6.67"},    {u"dpi", u"300"},
        {u"camera make", u"N/A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expand(macro(c.name)), c.value) << utf16_to_utf8(c.name);
    // The file's dates are those of the file system.
    EXPECT_EQ(expand(macro(u"modified year")).size(), 4u);
    EXPECT_EQ(expand(macro(u"created date")).size(), 10u);
}

TEST_F(text_macros, missing_sources_and_dates_give_not_available)
{
    for (const char16_t *name : {u"taken date", u"taken month full", u"created year", u"modified time"})
        EXPECT_EQ(expand(macro(name)), u"N/A") << utf16_to_utf8(name);
    // Without a source file, path and name give empty text, not N/A.
    EXPECT_EQ(expand(u"[" + macro(u"pathname") + macro(u"filename") + u"]"), u"[]");
    // A date that does not parse counts as none.
    set_date_taken("20xx:07:04 18:30:12");
    EXPECT_EQ(expand(macro(u"taken year")), u"N/A");
}

TEST_F(text_macros, unknown_names_stop_and_open_names_are_dropped)
{
    const struct
    {
        // Case matters in names. A second open bracket does not start a new macro but becomes part
        // of the name.
        std::u16string text;
        const char16_t *message;
    } refused[] = {
        {u"a " + macro(u"Created Year"), u"Error: Unrecognized macro: Created Year"},
        {macro(u"width (pixels)"), u"Error: Unrecognized macro: width (pixels)"},
        {macro(open_bracket + u"dpi"), u"Error: Unrecognized macro: \u27EAdpi"},
    };
    for (const auto &c : refused)
    {
        // Created anew before each call, so it holds that case's message alone.
        message_capture messages;
        char16_t out[100];
        EXPECT_TRUE(expand_text_macros(img, c.text.c_str(), out, 100));
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{c.message});
    }
    // A lone close bracket is plain text, while an open bracket without its partner drops the
    // rest.
    EXPECT_EQ(expand(u"keep " + close_bracket + u" this " + open_bracket + u"dropped"),
              u"keep " + close_bracket + u" this ");
}

TEST_F(text_macros, expansion_never_writes_past_its_buffer)
{
    std::u16string out(12, u'#');
    EXPECT_TRUE(expand_text_macros(img, (u"width " + macro(u"width (pixels}") + u" px wide").c_str(), out.data(), 8));
    // Seven characters and the terminator fill the 8 allowed; the four markers after them must
    // survive.
    EXPECT_EQ(std::u16string(out.c_str()), u"width 3");
    EXPECT_EQ(out.substr(8), u"####");
}

TEST(text_macro_menu, the_menu_and_tokens_cover_the_table)
{
    HMENU menu = create_macro_menu(300);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 43);
    DestroyMenu(menu);
    char16_t token[300];
    // Tokens count from 0, so 42 is the last of 43 and 43 fails, as does a buffer too short for
    // the token.
    ASSERT_FALSE(make_macro_token(42, token, 300));
    EXPECT_EQ(std::u16string(token), u"\u27EAdpi\u27EB");
    EXPECT_TRUE(make_macro_token(43, token, 300));
    EXPECT_TRUE(make_macro_token(0, token, 5));
}

} // namespace
