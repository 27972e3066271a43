// The generated images' windows on the headless backend: the effect windows' photo and window
// image, the message boxes shown and an image's command line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"
#include "tests/transformations/blur/effect_window_fixture.h"

class generated_window_fixture : public effect_window_test
{
protected:
    image *open(const char16_t *command) { return open_new(command); }

    // The message boxes shown since the last call, one a line.
    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }

    static std::string line_of(image *img) { return img->command_line ? utf16_to_utf8(img->command_line) : ""; }
};
