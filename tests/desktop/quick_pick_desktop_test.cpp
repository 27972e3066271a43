// Quick Pick as a person types a title into the frame without waiting: once the letters have
// chosen a transformation, the letters typed on while its window opens on a large photo go to
// that window, and start no second Quick Pick over it.  The program is held while the letters
// are typed, so that they all wait for it, however fast it is.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

TEST(quick_pick_desktop, letters_typed_while_the_chosen_window_opens_start_no_second_quick_pick)
{
    temp_folder folder;
    const std::string photo = folder.file("large.jpg");
    // Twelve megapixels: the chosen window's first preview shows its progress, and the messages
    // that wait meanwhile are taken while the frame still has the keyboard.
    ASSERT_EQ(run_tool({"convert", "-size", "4000x3000", "gradient:orange-navy", photo}), 0);
    const struct
    {
        const char *name;
        const char *opening; // typed into the frame first to open Quick Pick, or none
        const char *held;    // typed while the program is held, to the frame or Quick Pick: all
                             // the letters wait for it before the first one is taken
        const char *title;
        const char *screenshot;
    } cases[] = {
        // u names Unsharp Mask alone; n is pressed before u is let go, as a quick hand types "un".
        {"one letter", nullptr, "keydown --delay 0 u keydown --delay 0 n keyup --delay 0 u keyup --delay 0 n",
         "Unsharp Mask", "quick_pick_typed_on_u"},
        // "rot" names Rotate-Mirror alone in Quick Pick; the a of "rotate" is pressed before the t
        // is let go.
        {"Quick Pick", "type r",
         "key --delay 0 o keydown --delay 0 t keydown --delay 0 a keyup --delay 0 t keyup --delay 0 a", "Rotate-Mirror",
         "quick_pick_typed_on_r"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A settings folder each: the program ended by the last case would be offered for recovery.
        temp_folder settings;
        desktop_program program;
        const std::string frame = start_program_settled(&program, settings.path, {photo});
        ASSERT_FALSE(frame.empty());
        std::string typed_into = frame;
        if (c.opening)
        {
            ASSERT_TRUE(activate_and_run(frame, c.opening));
            typed_into = find_program_window(program, "^Quick Pick$");
            ASSERT_FALSE(typed_into.empty()) << "the first letter opens Quick Pick";
        }
        ASSERT_TRUE(activate_and_run(typed_into, ""));
        ASSERT_TRUE(wait_until_idle(program));
        ASSERT_TRUE(run_while_held(program, c.held));
        const std::string pattern = std::string("^") + c.title + "$";
        ASSERT_FALSE(find_program_window(program, pattern).empty()) << "the letters open " << c.title;
        ASSERT_TRUE(wait_until_idle(program));
        take_screenshot(test_output_path(std::string("screenshots/") + c.screenshot + ".png"));
        EXPECT_TRUE(find_program_window(program, "^Quick Pick$", 0).empty()) << "a second Quick Pick opened";
        EXPECT_FALSE(find_program_window(program, pattern, 0).empty());
    }
}
