/*
 * Checks the path helpers on fixed texts: joining, bounded appends, extensions, splitting into
 * folder and name, and making names absolute. The helpers edit a caller's buffer in place or fill
 * one of path_buffer_size units, so two small wrappers turn their results into strings that can be
 * compared. The functions that can run out of room return true when the text did not fit. Two
 * tests also depend on the file system: one needs an existing /tmp, the other changes the current
 * folder of the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/current_folder.h"
#include "foundation/paths.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"

namespace
{

// Returns the joined text whether or not it fitted; pass too_long to see the result flag as well.
std::u16string joined(const char16_t *folder, const char16_t *name, bool *too_long = nullptr)
{
    char16_t out[path_buffer_size];
    bool result = join_path(out, folder, name);
    if (too_long)
        *too_long = result;
    return out;
}

// Runs an in-place edit on a writable copy of path and returns the outcome. The path with its
// closing zero has to fit path_buffer_size, as nothing here checks it.
template<typename F>
std::u16string changed(const char16_t *path, F f)
{
    char16_t buffer[path_buffer_size];
    std::u16string(path).copy(buffer, path_buffer_size);
    // u16string::copy writes no terminator, so it is added by hand before f reads the buffer.
    buffer[std::u16string(path).size()] = 0;
    f(buffer);
    return buffer;
}

} // namespace

TEST(path_text, join_and_append)
{
    EXPECT_EQ(joined(u"/a/", u"b.jpg"), u"/a/b.jpg");
    EXPECT_EQ(joined(u"/a", u"b.jpg"), u"/a/b.jpg");
    // Leaves room for a separator and nine more characters. The 14-character name would end 5 past
    // the limit and is dropped whole, leaving the folder and its slash; the 9-character name ends
    // exactly at max_path_length and fits.
    std::u16string folder(size_t(max_path_length) - 10, u'f');
    bool too_long = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(joined(folder.c_str(), u"0123456789.jpg", &too_long), folder + u"/");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Pathname too long\n");
    EXPECT_TRUE(too_long);
    EXPECT_EQ(joined(folder.c_str(), u"123456789", &too_long), folder + u"/123456789");
    EXPECT_FALSE(too_long);

    EXPECT_EQ(changed(u"/a", [](char16_t *p) { append_path(p, u"b"); }), u"/a/b");
    EXPECT_EQ(changed(u"/a/", [](char16_t *p) { append_path(p, u"b"); }), u"/a/b");
    EXPECT_EQ(changed(u"/a", [](char16_t *p) { append_path(p, u""); }), u"/a");
    // Captured only to keep the expected message out of the test output; the text itself was
    // checked above.
    testing::internal::CaptureStderr();
    EXPECT_EQ(changed(folder.c_str(), [](char16_t *p) { EXPECT_TRUE(append_path(p, u"0123456789.jpg")); }),
              folder + u"/");
    testing::internal::GetCapturedStderr();
}

TEST(path_text, bounded_appends)
{
    // The size counts the closing zero, so 8 units hold 7 characters. What doesn't fit is cut off
    // and reported, and the buffer stays terminated.
    char16_t text[8] = u"abc";
    EXPECT_FALSE(append_text(text, 8, u"de"));
    EXPECT_EQ(std::u16string(text), u"abcde");
    EXPECT_TRUE(append_text(text, 8, u"fghij"));
    EXPECT_EQ(std::u16string(text), u"abcdefg");

    char16_t path[12] = u"photo.NEF";
    EXPECT_FALSE(replace_image_extension(path, 12, u".tif"));
    EXPECT_EQ(std::u16string(path), u"photo.tif");
    // "photo_edited.jpg" has 16 characters and the buffer takes 11 plus the zero, which leaves
    // "photo_edite".
    EXPECT_TRUE(replace_image_extension(path, 12, u"_edited.jpg"));
    EXPECT_EQ(std::u16string(path), u"photo_edite");
}

TEST(path_text, extensions)
{
    // A dot in a folder name doesn't count as an extension, so ".jpg" is still added after
    // "/x.y/name".
    EXPECT_EQ(changed(u"/x.y/name", [](char16_t *p) { add_default_extension(p, u".jpg"); }), u"/x.y/name.jpg");
    EXPECT_EQ(changed(u"name.tif", [](char16_t *p) { add_default_extension(p, u".jpg"); }), u"name.tif");
    // check_extension returns true for a mismatch. It ignores letter case, leaves a differing
    // extension in place and appends the wanted one when there is none.
    EXPECT_EQ(changed(u"a.JPG", [](char16_t *p) { EXPECT_FALSE(check_extension(p, u".jpg")); }), u"a.JPG");
    EXPECT_EQ(changed(u"a.png", [](char16_t *p) { EXPECT_TRUE(check_extension(p, u".jpg")); }), u"a.png");
    EXPECT_EQ(changed(u"a", [](char16_t *p) { EXPECT_FALSE(check_extension(p, u".jpg")); }), u"a.jpg");
    // The image variant removes only extensions it knows as images, so "notes.txt" keeps its own,
    // while strip_extension removes whatever extension the name has.
    EXPECT_EQ(changed(u"photo.NEF", strip_image_extension), u"photo");
    EXPECT_EQ(changed(u"notes.txt", strip_image_extension), u"notes.txt");
    EXPECT_EQ(changed(u"/a.b/notes.txt", strip_extension), u"/a.b/notes");
    EXPECT_EQ(changed(u"/a.b/notes", strip_extension), u"/a.b/notes");

    char16_t out[path_buffer_size];
    get_image_extension(u"/x.jpg/file", out);
    EXPECT_EQ(std::u16string(out), u"");
    get_image_extension(u"/x/file.Tiff", out);
    EXPECT_EQ(std::u16string(out), u".Tiff");
    get_extension(u"/x.d/file", out);
    EXPECT_EQ(std::u16string(out), u"");
    get_extension(u"/x.d/file.txt", out);
    EXPECT_EQ(std::u16string(out), u".txt");
    EXPECT_TRUE(is_image_extension(u".CR3"));
    EXPECT_FALSE(is_image_extension(u".txt"));
}

TEST(path_text, file_names_and_folders)
{
    // The slash before the name goes too, except at the root, where it is the whole folder. A bare
    // name becomes "." so that the result is still a usable folder.
    EXPECT_EQ(changed(u"/a/b.jpg", remove_file_name), u"/a");
    EXPECT_EQ(changed(u"/b.jpg", remove_file_name), u"/");
    EXPECT_EQ(changed(u"b.jpg", remove_file_name), u".");
    EXPECT_EQ(changed(u"a/b.jpg", remove_file_name), u"a");
    char16_t out[path_buffer_size];
    get_file_name(u"/a/b.jpg", out);
    EXPECT_EQ(std::u16string(out), u"b.jpg");
    get_file_name(u"b.jpg", out);
    EXPECT_EQ(std::u16string(out), u"b.jpg");
    // An existing folder is returned as it is; a path that doesn't exist is taken as a file name
    // and loses its last part.
    get_folder_of(u"/tmp", out);
    EXPECT_EQ(std::u16string(out), u"/tmp");
    get_folder_of(u"/tmp/surely-missing-file.jpg", out);
    EXPECT_EQ(std::u16string(out), u"/tmp");
    EXPECT_EQ(changed(u"a\"b/c:d?e\\f|g", sanitize_file_name), u"a_b_c_d_e_f_g");
    EXPECT_TRUE(is_same_string(u"a", u"a"));
    EXPECT_FALSE(is_same_string(u"a", u"A"));
}

// A name means one file, whichever folder it was given from: "." and ".." go by its text.
TEST(path_text, a_name_made_absolute_has_dot_and_dot_dot_reduced)
{
    // The current folder belongs to the process, so it is saved here and put back at the end for
    // the other tests.
    const std::filesystem::path before = std::filesystem::current_path();
    temp_folder folder;
    std::filesystem::create_directories(folder.file("A/img"));
    std::filesystem::current_path(folder.file("A"));
    // Read back from the system instead of being taken from temp_folder, because the current path
    // can be spelled differently, for example when the temporary folder is reached through a
    // symbolic link.
    const std::u16string top = utf8_to_utf16(std::filesystem::current_path().parent_path().string());
    const struct
    {
        const char16_t *given;
        std::u16string whole;
    } cases[] = {
        {u"img/y.png", top + u"/A/img/y.png"},
        {u"../A/img/y.png", top + u"/A/img/y.png"},
        {u"./img/./y.png", top + u"/A/img/y.png"},
        {u"img//../img/y.png", top + u"/A/img/y.png"},
        {u"/x/../../y.png", u"/y.png"},
        {u"/x/./y/", u"/x/y/"},
        {u"/..", u"/"},
    };
    // Surplus ".." parts stop at the root: "/x/../../y.png" becomes "/y.png". A doubled slash
    // counts as one, and a trailing slash is kept.
    for (const auto &c : cases)
    {
        char16_t whole[path_buffer_size];
        EXPECT_FALSE(make_absolute_path(c.given, whole)) << utf16_to_utf8(c.given);
        EXPECT_EQ(std::u16string(whole), c.whole) << utf16_to_utf8(c.given);
    }
    std::filesystem::current_path(before);
}
