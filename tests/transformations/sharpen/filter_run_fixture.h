// A source image and the transformation's image below it, and runs of command lines through
// the transformation's run entry, as a replay makes them.
#pragma once

#include <string>

#include "tests/image/image_tree_fixture.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

class filter_run_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    virtual const char16_t *command() const = 0;
    virtual const char16_t *caption() const = 0;
    virtual int mask_count() const { return 1; }
    virtual int input_count() const { return 0; }

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, caption(), mask_count(), input_count());
    }

    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    // "<command> 0" and the rest of the line.
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(command()), source, result, std::u16string(command()) + u" 0" + rest);
    }
};
