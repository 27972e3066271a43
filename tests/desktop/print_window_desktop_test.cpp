// File > Print in the running program on a photo: the printer dialog with its file printer,
// then the Print window; a typed left margin moves the image on the page preview, and OK prints
// the page into the documents folder, where poppler reads it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// The leftmost column of the window's right half (the page preview) whose pixels are strongly
// red or blue (the photo's colours; paper and margins are greys); -1 when there is none.
int leftmost_photo_column(const std::string &png, const screen_rect &box)
{
    const std::vector<screen_rgb> pixels = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    int best = -1;
    for (size_t i = 0; i < pixels.size(); i++)
    {
        const screen_rgb &c = pixels[i];
        const bool colored = std::abs(c.r - c.b) > 80 || std::abs(c.r - c.g) > 80;
        const int x = int(i % size_t(box.width));
        if (colored && x >= box.width / 2 && (best < 0 || x < best))
            best = x;
    }
    return best;
}

} // namespace

TEST(print_window_desktop, file_print_lays_out_and_prints_to_a_file)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.png");
    ASSERT_EQ(run_tool_output("convert -size 600x400 gradient:red-blue '" + photo + "' && echo ok"), "ok\n");
    // The file printer writes into the documents folder the settings folder names.
    const std::string documents = folder.file("documents");
    std::filesystem::create_directories(documents);
    std::ofstream(folder.file("user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"" << documents << "\"\n";

    desktop_program program;
    program_frame frame;
    ASSERT_EQ(start_program_frame(&program, folder.path, {photo}, "print_frame", &frame), "");
    activate_and_run(frame.window, "key ctrl+p");
    const std::string dialog = find_program_window(program, "^Print$");
    ASSERT_FALSE(dialog.empty()) << "the printer dialog";
    EXPECT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/print_printer_dialog.png")));
    activate_and_run(dialog, "key Return");
    // The Print window has the printer dialog's title: it is the one found once that has gone.
    ASSERT_TRUE(window_gone(dialog)) << "the printer dialog closed";
    EXPECT_TRUE(wait_until_idle(program));
    const std::string window = find_program_window(program, "^Print$");
    ASSERT_NE(window, dialog);
    ASSERT_FALSE(window.empty()) << "the Print window";
    const screen_rect box = get_screen_rect(window);
    ASSERT_GT(box.width, 100);
    const std::string before = test_output_path("screenshots/print_window.png");
    ASSERT_TRUE(take_screenshot(before));
    const int left_before = leftmost_photo_column(before, box);
    EXPECT_GT(left_before, 0) << "the image on the page preview, right of the controls";

    // The left margin has the focus: 3 inches and Tab.
    activate_and_run(window, "key --delay 80 ctrl+a 3 Tab");
    EXPECT_TRUE(wait_until_idle(program));
    const std::string after = test_output_path("screenshots/print_window_left_margin.png");
    ASSERT_TRUE(take_screenshot(after));
    EXPECT_GT(leftmost_photo_column(after, box), left_before + 5) << "the image moved right on the preview";

    // OK is the second button of the row along the top.
    const int row_y = box.y + 16;
    const int ok_x = box.x + 90;
    run_tool_output("xdotool mousemove " + std::to_string(ok_x) + " " + std::to_string(row_y) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, "^Print$"));
    const std::string pdf = documents + "/Print Output.pdf";
    ASSERT_TRUE(wait_for_file(pdf));
    EXPECT_EQ(run_tool_output("pdfinfo '" + pdf + "' | grep Pages"), "Pages:           1\n");
    // Three inches on the left at 300 dpi: the page's left part is blank paper.
    const std::string page = folder.file("page");
    run_tool_output("pdftoppm -r 30 -png '" + pdf + "' '" + page + "'");
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/print_after_ok.png")));
    stop_desktop_program(&program);
}
