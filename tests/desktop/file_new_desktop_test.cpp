// File New opened by Ctrl+N in the running program: its window shows, a new white image is made
// beside it, the window is kept as a screenshot and Escape closes it and drops the image.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

TEST(file_new_desktop, ctrl_n_opens_the_window_and_escape_closes_it)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame = start_program_settled(&program, folder.path, {});
    ASSERT_FALSE(frame.empty());
    activate_and_run(frame, "key ctrl+n");
    const std::string window = find_program_window(program, "File New");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    EXPECT_GT(box.width, 50);
    EXPECT_GT(box.height, 50);
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/file_new.png")));
    EXPECT_TRUE(close_with_escape(program, window, "File New"));
}
