// An export that writes a workspace with image copies, on the running program: the folder of
// copies already there is replaced after "Replace existing folder?", and when that folder is a
// link, the link goes and what it points to stays whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"

TEST(image_copies_desktop, replacing_a_copies_folder_that_is_a_link_keeps_what_it_points_to)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 6, 5, 72));
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(picture).c_str(), &p, false, false));
    free_pixel_buffer(&p);
    write_bytes(folder.file("precious/notes.txt"), "n");
    write_bytes(folder.file("precious/sub/inner.txt"), "inner");
    std::filesystem::create_directories(folder.file("out"));
    std::filesystem::create_directory_symlink(folder.file("precious"), folder.file("out/done.png.images"));
    // File Open, then an Export into out named done that writes a workspace with image copies
    // beside the picture during the replay.
    const std::string script = folder.file("export.script");
    {
        std::ofstream out(script, std::ios::binary);
        out << "script 1.0\r\nimage index 1 caption \u2033File Open\u2033 parent -1 bypass 0 same_size 0 "
               "size_specific 0 n_inputs 0 n_masks 0 command \u2034file_open 0 n_files 1 current 0 from_default 0 "
               "multiple 0 prompt \u2033\u2033 file1 \u2033" +
                   picture +
                   "\u2033 time1 \u2033\u2033\u2034\r\nend_image\r\n"
                   "image index 2 caption \u2033Export\u2033 parent 1 bypass 0 same_size 0 size_specific 0 "
                   "n_inputs 0 n_masks 0 command \u2034export 0 destination 0 file_type 4 file_name 3 "
                   "first_file_name \u2033done\u2033 if_exists 0 resize 0 png_ask 1 png_save_script 4 which_folder 1 "
                   "folder \u2033" +
                   folder.file("out") + "\u2033 execute 1\u2034\r\nend_image\r\nend\r\n";
    }
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {script}));
    const std::string question = find_program_window(program, "^Warning$");
    ASSERT_FALSE(question.empty()) << "Replace existing folder?";
    EXPECT_TRUE(wait_until_idle(program));
    // OK, the box's first button.
    activate_and_run(question, "key Return");
    EXPECT_TRUE(wait_for_file(folder.file("out/done.png.workspace")));
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file("out/done.png.images")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("out/done.png.images")));
    EXPECT_FALSE(std::filesystem::is_empty(folder.file("out/done.png.images"))) << "the copies went there";
    EXPECT_EQ(read_bytes(folder.file("precious/notes.txt")), "n");
    EXPECT_EQ(read_bytes(folder.file("precious/sub/inner.txt")), "inner");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("precious")), {}), 2);
    stop_desktop_program(&program);
}
