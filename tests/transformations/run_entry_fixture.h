// A tree of two nodes, the source and the transformation's own, with the transformation's run
// entry called on a command line as a replay calls it.
#pragma once

#include <string>

#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

class run_entry_test : public image_tree_test
{
protected:
    // The command as lines name it, the node's caption, and the input's size when a test does
    // not give one.
    run_entry_test(const char16_t *command, const char16_t *title, int32_t width, int32_t height)
        : command(command), title(title), width(width), height(height)
    {
    }

    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, title, 1);
    }

    // The source filled with the test pattern.
    pixel_buffer &input(uint32_t type, int32_t w = 0, int32_t h = 0)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, w > 0 ? w : width, h > 0 ? h : height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // "<command> 0" and the keys.
    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(command), source, result, std::u16string(command) + u" 0" + keys);
    }

private:
    const char16_t *command;
    const char16_t *title;
    int32_t width, height;
};
