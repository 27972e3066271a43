// Lines that cannot be carried out fail through their run entries with the reason in the image's
// error text, never blank and never as a success.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/memory_check.h"
#include "platform/unicode.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class failure_texts : public run_entry_test
{
protected:
    failure_texts() : run_entry_test(u"arrow", u"Step", 4, 4) {}
    // Sizes are weighed against a machine of 512 MB, whatever this one has.
    void SetUp() override
    {
        run_entry_test::SetUp();
        available_memory_override = int64_t(512) << 20;
    }
    void TearDown() override
    {
        available_memory_override = 0;
        run_entry_test::TearDown();
    }
};

} // namespace

TEST_F(failure_texts, failed_runs_say_why)
{
    std::u16string many_points = u"arrow 0 nx 4 ny 4 narrows 1 arrow0 3 5 0 0 0 0 0 1001";
    for (int k = 0; k < 1001; k++)
        many_points += u" 0.5 0.5 0 0 1 1";
    const struct
    {
        const char16_t *command;
        bool with_input;
        std::u16string line, reason;
    } cases[] = {
        {u"checkerboard", false, u"checkerboard 0 ncols 10 nrows 3 cell_width 5000",
         u"Not enough memory: the output image (50000 x 15000) needs "},
        // Past the readers' bound of pixels, whatever the memory.
        {u"checkerboard", false, u"checkerboard 0 ncols 1000 nrows 1 cell_width 5000",
         u"Output image is too large (5000000 x 5000)"},
        {u"checkerboard", false, u"checkerboard 0 ncols 1000000 cell_width 5000",
         u"Output image is too large (2147483647 x "},
        {u"checkerboard", false, u"checkerboard 0 ncols 0", u"Columns, rows and cell size must be at least 1"},
        {u"arrow", true, many_points, u"Too many control points"},
        {u"watercolor", true, u"watercolor 0 maxdimension 20000",
         u"Not enough memory: the output image (20000 x 20000) needs "},
        {u"layout", false, u"layout 0 nobjects 300", u"Illegal number of panels: 300 (at most 256)"},
    };
    input(pixel_type_rgb24);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.line.substr(0, 60)));
        result->error_text[0] = 0;
        EXPECT_NE(run_line(run_entry_of(c.command), c.with_input ? source : nullptr, result, c.line), 0);
        const std::u16string text = result->error_text;
        EXPECT_EQ(text.substr(0, c.reason.size()), c.reason) << utf16_to_utf8(text);
    }
}
