// Quick Pick as a person types a title into the frame without waiting: once the letters have
// chosen a transformation, the letters typed on while its window opens on a large photo go to
// that window, and start no second Quick Pick over it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

TEST(quick_pick_desktop, letters_typed_while_the_chosen_window_opens_start_no_second_quick_pick)
{
    temp_folder folder;
    const std::string photo = folder.file("large.jpg");
    // Twelve megapixels: the window takes a while to open, and the next letter comes first.
    ASSERT_EQ(run_tool({"convert", "-size", "4000x3000", "gradient:orange-navy", photo}), 0);
    const struct
    {
        const char *name;
        const char *opening;  // typed into the frame; opens Quick Pick when the keys below are not empty
        const char *choosing; // typed into Quick Pick
        const char *title;
    } cases[] = {
        // u names Unsharp Mask alone; n is pressed before u is let go, as a quick hand types "un".
        {"one letter", "keydown --delay 0 u keydown --delay 0 n keyup --delay 0 u keyup --delay 0 n", nullptr,
         "Unsharp Mask"},
        // "rot" names Rotate-Mirror alone in Quick Pick; the a of "rotate" is pressed before the t
        // is let go.
        {"Quick Pick", "type r",
         "key --delay 0 o keydown --delay 0 t keydown --delay 0 a keyup --delay 0 t keyup --delay 0 a",
         "Rotate-Mirror"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A settings folder each: the program ended by the last case would be offered for recovery.
        temp_folder settings;
        desktop_program program;
        const std::string frame = start_program_settled(&program, settings.path, {photo});
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(activate_and_run(frame, c.opening));
        if (c.choosing)
        {
            const std::string pick = find_program_window(program, "^Quick Pick$");
            ASSERT_FALSE(pick.empty()) << "the first letter opens Quick Pick";
            ASSERT_TRUE(wait_until_idle(program));
            ASSERT_TRUE(activate_and_run(pick, c.choosing));
        }
        const std::string pattern = std::string("^") + c.title + "$";
        ASSERT_FALSE(find_program_window(program, pattern).empty()) << "the letters open " << c.title;
        ASSERT_TRUE(wait_until_idle(program));
        take_screenshot(test_output_path(std::string("screenshots/quick_pick_typed_on_") + c.opening[0] + ".png"));
        EXPECT_TRUE(find_program_window(program, "^Quick Pick$", 0).empty()) << "a second Quick Pick opened";
        EXPECT_FALSE(find_program_window(program, pattern, 0).empty());
    }
}
