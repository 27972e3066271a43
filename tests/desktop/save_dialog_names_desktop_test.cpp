// The Save dialog on a real desktop: an extension typed in the name box chooses the format over
// the preselected row, and Enter on the name it proposes saves under the image's own name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

std::string save_names_first_bytes(const std::string &path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Ctrl+S on the frame until the chooser shows, laid out.
std::string save_names_open_chooser(const desktop_program &program, const std::string &frame)
{
    activate_and_run(frame, "key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$");
    if (!chooser.empty() && !wait_until_idle(program))
        return {};
    return chooser;
}

} // namespace

TEST(save_dialog_names, a_typed_extension_chooses_the_type_and_the_proposed_name_is_the_images_own)
{
    temp_folder folder;
    const std::string photo = folder.file("harbour.jpg");
    ASSERT_EQ(run_tool({"convert", "-size", "160x120", "gradient:orange-navy", photo}), 0);

    desktop_program program;
    const std::string frame = start_program_settled(&program, folder.path, {photo});
    ASSERT_FALSE(frame.empty());

    // "edit.png" typed while JPEG is the chosen row (the photo's type): a PNG file of that name.
    std::string chooser = save_names_open_chooser(program, frame);
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    const std::string edit = folder.file("edit.png");
    ASSERT_TRUE(type_chooser_name(program, chooser, edit)) << "the chooser's name field holds " << edit;
    ASSERT_TRUE(accept_chooser(program, chooser)) << "Return closed the chooser";
    const std::string png_options = find_program_window(program, "^PNG Options$");
    ASSERT_FALSE(png_options.empty()) << "the typed extension did not choose PNG";
    ASSERT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(wait_for_file(edit));
    EXPECT_EQ(save_names_first_bytes(edit, 4), "\x89PNG");
    EXPECT_FALSE(std::filesystem::exists(folder.file("edit.jpg")));

    // Enter takes the proposal: the photo's own name in a new version, as JPEG, in the folder
    // saved to last.
    chooser = save_names_open_chooser(program, frame);
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    take_screenshot(test_output_path("screenshots/save_dialog_proposal.png"));
    ASSERT_TRUE(accept_chooser(program, chooser)) << "Return closed the chooser";
    const std::string jpeg_options = find_program_window(program, "^JPEG Options$");
    ASSERT_FALSE(jpeg_options.empty()) << "the proposed name was not accepted as a file name";
    ASSERT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(wait_for_file(folder.file("harbour v1.jpg")));
    EXPECT_EQ(save_names_first_bytes(folder.file("harbour v1.jpg"), 3), "\xff\xd8\xff");
}
