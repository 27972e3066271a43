/*
 * Checks how a picture file is classed from its leading bytes and its name, and how the path an
 * image came from is traced through the image tree. The detection cases write small files into a
 * temporary folder and run the detector on them; the extension and path-list cases work on plain
 * strings. The source-path cases need a live image root, so they share a fixture that creates it
 * before a test and destroys it afterwards, with helpers that build opened and combined images.
 */
#include "files/image_file_types.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/paths.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/support/temp_folder.h"

namespace
{

TEST(image_file_types, detection_reads_the_bytes_first_then_the_extension_then_the_bytes_decide)
{
    temp_folder folder;
    // The explicit length of 8 keeps the NUL bytes. Table rows given as plain literals end at
    // their first NUL, so "MM\0*" writes a file of just MM.
    const std::string tiff("II*\0\x08\0\0\0", 8), png("\x89PNG\r\n\x1a\n", 8);
    struct case_row
    {
        const char *name;
        std::string bytes;
        image_file_type expected;
    } cases[] = {
        {"photo.nef", tiff, image_file_type_raw},       {"PHOTO.DNG", "MM\0*", image_file_type_raw},
        {"photo.tif", tiff, image_file_type_tiff},      {"photo.tiff", "MM\0*", image_file_type_tiff},
        {"photo.jpg", png, image_file_type_png},        {"photo.png", "\xFF\xD8\xFF", image_file_type_jpeg},
        {"photo.bmp", "BM", image_file_type_bmp},       {"photo.gif", "GIF89a", image_file_type_gif},
        {"photo.heic", "xx", image_file_type_heif},     {"photo.AVIF", "xx", image_file_type_heif},
        {"photo.HeiF", "xx", image_file_type_heif},     {"photo.webp", "RIFF", image_file_type_webp},
        {"photo.jpg", "\xFF", image_file_type_unknown}, {"photo.heic", "x", image_file_type_unknown},
        {"photo.nef", "", image_file_type_unknown},     {"photo.jpg", "PK", image_file_type_unknown},
        {"noextension", "II", image_file_type_tiff},
    };
    // Bytes with a known signature beat a wrong name: PNG bytes in photo.jpg give PNG. TIFF bytes
    // are the exception where the name refines the answer, raw for .nef and TIFF for .tif or no
    // extension. A HEIF name is believed without a signature, but needs two bytes: "xx" passes and
    // "x" is unknown.
    for (const case_row &c : cases)
    {
        write_bytes(folder.file(c.name), c.bytes);
        EXPECT_EQ(detect_image_file_type(folder.wide_file(c.name).c_str()), c.expected) << c.name << " " << c.bytes;
    }
    EXPECT_EQ(detect_image_file_type(folder.wide_file("missing.heic").c_str()), image_file_type_unknown);
    EXPECT_EQ(detect_image_file_type(folder.wide().c_str()), image_file_type_unknown);
}

TEST(image_file_types, raw_table_and_script_paths)
{
    EXPECT_TRUE(is_raw_extension(u".X3F"));
    EXPECT_TRUE(is_raw_extension(u".braw"));
    EXPECT_FALSE(is_raw_extension(u".tif"));
    EXPECT_FALSE(is_raw_extension(u""));
    EXPECT_TRUE(is_script_or_workspace_path(u"/a/b.Script"));
    EXPECT_TRUE(is_script_or_workspace_path(u"/a/b.WORKSPACE"));
    // The ending must be that of the last path component, and the whole of it: a folder named
    // a.script or the longer .scripts does not count.
    EXPECT_FALSE(is_script_or_workspace_path(u"/a.script/b"));
    EXPECT_FALSE(is_script_or_workspace_path(u"/a/b.scripts"));
}

TEST(image_file_types, path_lists_count_at_least_one_and_index_from_zero)
{
    // The written \0 plus the literal's own terminator make the double NUL that ends a list. An
    // empty list still counts as one item, and an index past the end gives an empty string.
    const char16_t one[] = u"/a/one.jpg\0";
    const char16_t three[] = u"/a/1.jpg\0/a/2.png\0/b/3.tif\0";
    const char16_t empty[] = u"\0";
    EXPECT_EQ(count_path_list(one), 1);
    EXPECT_EQ(count_path_list(three), 3);
    EXPECT_EQ(count_path_list(empty), 1);
    EXPECT_EQ(std::u16string(get_path_list_item(three, 0)), u"/a/1.jpg");
    EXPECT_EQ(std::u16string(get_path_list_item(three, 2)), u"/b/3.tif");
    EXPECT_EQ(std::u16string(get_path_list_item(three, 3)), u"");
    EXPECT_EQ(std::u16string(get_path_list_item(three, 9)), u"");
}

struct source_file_test : ::testing::Test
{
    void SetUp() override { ASSERT_FALSE(create_image_root()); }
    void TearDown() override { destroy_image_root(); }

    image *opened(const char16_t *path, image_file_type type)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"opened"));
        std::u16string p = path;
        // copy writes no terminator, so the path ends properly only because the new image's field
        // is already zero behind it.
        p.copy(img->default_save_as_pathname, p.size());
        img->file_type = type;
        return img;
    }
    image *combining(image *a, image *b, const char16_t *command)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 2, bypass_top_level, u"made"));
        // Both input slots are set even when null, which lets a test describe an image with one
        // input or none.
        img->inputs[0] = a;
        img->inputs[1] = b;
        img->command_line = command ? duplicate_text(command) : nullptr;
        return img;
    }
};

TEST_F(source_file_test, follows_parents_copy_selections_and_a_shared_input)
{
    image *a = opened(u"/p/a.jpg", image_file_type_jpeg);
    image *b = opened(u"/p/b.png", image_file_type_png);
    image *child = nullptr;
    ASSERT_FALSE(insert_image_after(&child, a, 0, 0, 0, 0, bypass_active, u"child"));

    char16_t path[path_buffer_size];
    // Starts at a value that matches no expected type, so a call that leaves the output untouched
    // is noticed.
    image_file_type type = 99;
    EXPECT_FALSE(get_source_file_path(child, path, &type));
    EXPECT_EQ(std::u16string(path), u"/p/a.jpg");
    EXPECT_EQ(type, image_file_type_jpeg);

    // The selection index counts from zero: 1 picks inputs[1], which is b.
    EXPECT_FALSE(get_source_file_path(combining(a, b, u"copy selection 1"), path, &type));
    EXPECT_EQ(std::u16string(path), u"/p/b.png");
    EXPECT_EQ(type, image_file_type_png);

    // The search goes through more than one step here: from the combined image to its input child,
    // then to the parent a that has the path.
    EXPECT_FALSE(get_source_file_path(combining(child, nullptr, nullptr), path, &type));
    EXPECT_EQ(std::u16string(path), u"/p/a.jpg");
    EXPECT_FALSE(get_source_file_path(combining(a, a, u"composite"), path, &type));
    EXPECT_EQ(std::u16string(path), u"/p/a.jpg");

    // No single source exists for two different inputs, no inputs, or a selection index beyond
    // them. The path still holds the previous result at this point, so the checks also show that
    // failure clears it.
    for (image *none :
         {combining(a, b, u"composite"), combining(nullptr, nullptr, nullptr), combining(a, b, u"copy selection 7")})
    {
        EXPECT_TRUE(get_source_file_path(none, path, &type));
        EXPECT_EQ(std::u16string(path), u"");
        EXPECT_EQ(type, image_file_type_unknown);
    }
}

} // namespace
