// The search list: its rules in order, the relative rule, volume roots, and its file.
#include "files/missing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/paths.h"
#include "foundation/strings.h"
#include "tests/support/temp_folder.h"

namespace
{

// The search rules are global, so they are cleared both before and after a test; otherwise one
// test's rules would find files for the next.
struct search_list_test : ::testing::Test
{
    temp_folder folder;
    search_list_test() { clear_search_rules(); }
    ~search_list_test() override { clear_search_rules(); }
    void rule(int i, int32_t kind, const std::u16string &text)
    {
        search_rules[i].kind = kind;
        copy_text(text.c_str(), search_rules[i].text, 260);
    }
    // Creates a one-byte file along with its parent folders, and returns the full path in the form
    // the search functions take.
    std::u16string touch(const std::string &name)
    {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        write_bytes(folder.file(name), "x");
        return folder.wide_file(name);
    }
};

} // namespace

TEST_F(search_list_test, rules_are_tried_in_order)
{
    const std::u16string at_new = touch("new/a.jpg");
    touch("media/other/a.jpg");
    char16_t out[path_buffer_size];
    // Without rules only the file where it was is found.
    EXPECT_TRUE(find_missing_file(u"/old/a.jpg", nullptr, nullptr, out));
    // The file's own path is tried even with an empty list, so an existing file is found where it
    // is.
    EXPECT_FALSE(find_missing_file(at_new.c_str(), nullptr, nullptr, out));
    rule(0, search_rule_folder, folder / u"new");
    rule(1, search_rule_folder, folder / u"media/other");
    // Both folders hold an a.jpg, so the result depends on order alone: rule 0 wins. A folder rule
    // joins just the file name to its folder, dropping /old.
    EXPECT_FALSE(find_missing_file(u"/old/a.jpg", nullptr, nullptr, out));
    EXPECT_EQ(std::u16string(out), at_new);
    rule(0, 7, u"/anything"); // an unknown kind never matches
    EXPECT_FALSE(find_missing_file(u"/old/a.jpg", nullptr, nullptr, out));
    EXPECT_EQ(std::u16string(out), folder / u"media/other/a.jpg");
}

TEST_F(search_list_test, relative_rule_follows_the_script)
{
    const std::u16string found = touch("b/trip/img/a.jpg");
    touch("b/a.jpg");
    rule(0, search_rule_relative, u"");
    char16_t out[path_buffer_size];
    const std::u16string now = folder / u"b/trip/t.script";
    // The arguments are the picture's old path, the script's path now and the script's path then.
    // The old paths share /d/P/trip, which leaves img/a.jpg to be looked up beside the script's
    // present place, b/trip.
    EXPECT_FALSE(find_missing_file(u"/d/P/trip/img/a.jpg", now.c_str(), u"/d/P/trip/t.script", out));
    EXPECT_EQ(std::u16string(out), found);
    // Components compare without case; one folder above the script.
    EXPECT_FALSE(find_missing_file(u"/D/p/a.jpg", now.c_str(), u"/d/P/trip/t.script", out));
    EXPECT_EQ(std::u16string(out), folder / u"b/a.jpg");
    // Nothing shared: nothing found.
    EXPECT_TRUE(find_missing_file(u"x/trip/img/a.jpg", now.c_str(), u"/d/P/trip/t.script", out));
}

TEST_F(search_list_test, volume_roots)
{
    // The root runs through the volume's own name: /media/ann/CARD is 6 + 4 + 5 = 15 characters.
    // /media/ann names a user but no volume and gives 0, as does a path outside the mount folders.
    const struct
    {
        const char16_t *path;
        int root;
    } cases[] = {{u"/media/ann/CARD/DCIM/a.jpg", 15}, {u"/run/media/ann/CARD/a.jpg", 19},
                 {u"/mnt/usb/a.jpg", 8},                {u"/home/ann/a.jpg", 0},
                 {u"/media/ann", 0},                    {u"/mnt/usb", 8}};
    for (auto &c : cases)
        EXPECT_EQ(get_volume_root_length(c.path), c.root) << std::string(c.path, c.path + 5);
    const std::u16string found = touch("DCIM/a.jpg");
    rule(0, search_rule_drive, folder.wide());
    char16_t out[path_buffer_size];
    // The drive rule swaps the root for its own text: the first 15 characters go, and /DCIM/a.jpg
    // is appended to the test folder.
    EXPECT_FALSE(find_missing_file(u"/media/ann/CARD/DCIM/a.jpg", nullptr, nullptr, out));
    EXPECT_EQ(std::u16string(out), found);
}

TEST_F(search_list_test, file_round_trip_and_short_lines)
{
    const std::u16string path = folder / u"x.search list";
    ASSERT_FALSE(write_search_list_file(path.c_str()));
    std::string text = read_bytes(folder.file("x.search list"));
    // The file starts with the UTF-8 byte order mark.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // A line holds the index, the kind and the text between double prime characters. Unused rules
    // are written too, from index 0 to 7.
    EXPECT_NE(text.find("Search_List 1.0\r\nsearch_list 0 0 \xE2\x80\xB3\xE2\x80\xB3\r\n"), std::string::npos);
    EXPECT_NE(text.find("search_list 7 0 \xE2\x80\xB3\xE2\x80\xB3\r\nend\r\n"), std::string::npos);

    rule(2, search_rule_folder, u"/pics");
    rule(5, search_rule_drive, u"/media/ann/CARD");
    ASSERT_FALSE(write_search_list_file(path.c_str()));
    // Without this the checks below would pass on the values still in memory.
    clear_search_rules();
    ASSERT_FALSE(load_search_list_file(path.c_str()));
    EXPECT_EQ(search_rules[2].kind, search_rule_folder);
    EXPECT_EQ(std::u16string(search_rules[5].text), u"/media/ann/CARD");

    // Index 9 and lines too short are ignored; a rule without text keeps an empty one.
    write_bytes(folder.file("y.search list"),
                "Search_List 1.0\nsearch_list 9 2 \"/x\"\nsearch_list 4\nsearch_list 3 2\nend\n");
    // This file has bare line feeds and no byte order mark, unlike the written one, and must load
    // all the same.
    ASSERT_FALSE(load_search_list_file((folder / u"y.search list").c_str()));
    EXPECT_EQ(search_rules[3].kind, search_rule_folder);
    EXPECT_EQ(search_rules[3].text[0], 0);
    // The line for index 4 stops before its kind, so that rule stays unset.
    EXPECT_EQ(search_rules[4].kind, 0);
    // No "end": a failure, with what was read kept.
    write_bytes(folder.file("z.search list"), "Search_List 1.0\nsearch_list 1 3\n");
    // The closing "end" is how a complete file is told from a cut one; rule 1 was stored before
    // the end of the file was reached.
    EXPECT_TRUE(load_search_list_file((folder / u"z.search list").c_str()));
    EXPECT_EQ(search_rules[1].kind, search_rule_relative);
}
