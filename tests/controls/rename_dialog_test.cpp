// File Rename: the proposed name and the checks before the file moves.
#include "controls/rename_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/paths.h"
#include "foundation/strings.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

class rename_test : public image_tree_test
{
protected:
    temp_folder folder;
};

} // namespace

TEST_F(rename_test, proposes_the_next_free_version)
{
    write_bytes(folder.file("photo.jpg"), "x");
    char16_t name[261];
    propose_rename_name((folder / u"photo.jpg").c_str(), name);
    EXPECT_EQ(std::u16string(name), u"photo v1.jpg");
    write_bytes(folder.file("photo v1.jpg"), "x");
    propose_rename_name((folder / u"photo.jpg").c_str(), name);
    EXPECT_EQ(std::u16string(name), u"photo v2.jpg");
}

TEST_F(rename_test, names_stay_in_the_folder_and_targets_are_checked)
{
    write_bytes(folder.file("photo.jpg"), "x");
    write_bytes(folder.file("taken.jpg"), "y");
    image *img = top();
    copy_text((folder / u"photo.jpg").c_str(), img->default_save_as_pathname, max_path_length);
    char16_t out[261];
    message_capture boxes;
    for (const char16_t *bad : {u"../photo.jpg", u"sub/x.jpg", u".", u"..", u"", u"taken.jpg"})
        EXPECT_TRUE(rename_image_file(img, bad, out)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(boxes.texts.size(), 6u);
    EXPECT_NE(boxes.texts.back().find(u"a file of that name already exists"), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.file("photo.jpg")));
    EXPECT_FALSE(rename_image_file(img, u"new.jpg", out));
    EXPECT_EQ(std::u16string(out), folder / u"new.jpg");
    EXPECT_TRUE(std::filesystem::exists(folder.file("new.jpg")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("photo.jpg")));
}
