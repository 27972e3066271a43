// The blur effect windows on the headless backend: an RGB photo, the window's new image, and
// a replay of its command line to compare with.
#pragma once

#include <string>

#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/transformations/photo_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/transformation_window.h"

class effect_window_test : public photo_window_test
{
protected:
    effect_window_test() : photo_window_test(60, 40, 72.0) {}

    // The new image of the command's window opened on the photo.
    image *open_new(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        return window_image();
    }

    // The image's output equals a replay of its command line on input.
    static void expect_replay_matches(const char16_t *command, image *made, image *input)
    {
        image *replayed = nullptr;
        ASSERT_FALSE(create_top_level_image(&replayed, 0, 0, 0, 0, bypass_top_level, u"Replay"));
        const std::u16string line = made->command_line;
        ASSERT_EQ(run_line(run_entry_of(command), input, replayed, line), 0);
        EXPECT_TRUE(same_rows(made->output, replayed->output)) << std::string(line.begin(), line.end());
    }
};

