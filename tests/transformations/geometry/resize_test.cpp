// Resize through its command line: the new size of every way of giving it, values a line can
// hold that no size can come from, the process on each type, and the line written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/args.h"
#include "foundation/folders.h"
#include "image/resample.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/geometry/geometry.h"

namespace
{

// An input's size and resolution, the keys of a line without the leading "resize 0 ", and the size
// and resolution that must come out.
struct resize_case
{
    int32_t w, h;
    double dpi;
    const char16_t *line;
    int32_t expect_w, expect_h;
    double expect_dpi;
};

class resize_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;
    // An empty settings folder for each test, so that a default file exists only where a test
    // writes one.
    temp_folder settings;

    void SetUp() override
    {
        image_tree_test::SetUp();
        set_settings_folder(settings.wide().c_str());
        source = top();
        result = after(source, u"Resize");
    }

    // Returns the line as the transformation writes it back. The source needs an allocated output
    // first, because keys that the line leaves out are filled in from its size, type and
    // resolution.
    std::u16string rewrite(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        char16_t out[2048];
        rewrite_resize_line(source, args.count, args.tokens, out, 2048);
        return out;
    }
};

} // namespace

TEST_F(resize_test, every_way_of_giving_the_size)
{
    // Sides are rounded to the nearest pixel: 50 percent of 101 x 51 is 50.5 x 25.5 and gives 51 x
    // 26. A width of 1 is raised to 2, as is the height that follows from it. Memory counts
    // millions of bytes: 1500 * 1000 * 3 is 4.5. Set 16 without an area aims at one million
    // pixels, 1225 x 816. With resample 1 the pixels stay and the resolution is solved for: a box
    // of 10 x 4 needs 300 and 500 dpi, and the larger makes both sides fit.
    const resize_case cases[] = {
        {3000, 2000, 300, u"set 0 pixel_w 1500", 1500, 1000, 300},
        {3000, 2000, 300, u"set 1 pixel_h 500", 750, 500, 300},
        {3000, 2000, 300, u"set 2 pixel_w 10 pixel_h 700", 10, 700, 300},
        {3000, 2000, 300, u"set 8 pixel_short 500", 750, 500, 300},
        {3000, 2000, 300, u"set 9 pixel_long 500", 500, 333, 300},
        {2000, 2000, 300, u"set 8 pixel_short 500", 500, 500, 300},
        {3000, 2000, 300, u"set 12 pixel_w 1000 pixel_h 1000", 1000, 667, 300},
        {2000, 3000, 300, u"set 12 pixel_w 1000 pixel_h 1000", 667, 1000, 300},
        {101, 51, 72, u"set 14 percent 50", 51, 26, 72},
        {3000, 2000, 300, u"set 0 pixel_w 1", 2, 2, 300},
        {3000, 2000, 300, u"set 3 physical_w 2 resolution 150", 300, 200, 150},
        {3000, 2000, 300, u"set 4 physical_h 2 resolution 100", 300, 200, 100},
        {3000, 2000, 300, u"set 5 physical_w 2 physical_h 3 resolution 100", 200, 300, 100},
        {3000, 2000, 300, u"set 7 memory 4.5", 1500, 1000, 300},
        {3000, 2000, 300, u"set 10 physical_short 1 resolution 200", 300, 200, 200},
        {3000, 2000, 300, u"set 11 physical_long 1 resolution 200", 200, 133, 200},
        {3000, 2000, 300, u"set 13 physical_w 10 physical_h 2 resolution 100", 300, 200, 100},
        {3000, 2000, 300, u"set 16", 1225, 816, 300},
        {3000, 2000, 300, u"set 16 pixel_area 0.24", 600, 400, 300},
        // Only the resolution changes.
        {3000, 2000, 300, u"resample 1 set 3 physical_w 10", 3000, 2000, 300},
        {3000, 2000, 150, u"resample 1 set 3 physical_w 10", 3000, 2000, 300},
        {3000, 2000, 300, u"resample 1 set 10 physical_short 5", 3000, 2000, 400},
        {3000, 2000, 300, u"resample 1 set 15 percent 50", 3000, 2000, 600},
        {3000, 2000, 300, u"resample 1 set 13 physical_w 10 physical_h 4", 3000, 2000, 500},
        {3000, 2000, 300, u"resample 1 set 6 resolution 72", 3000, 2000, 72},
        // Combinations not offered keep the input.
        {3000, 2000, 300, u"resample 1 set 0 pixel_w 10", 3000, 2000, 300},
        {3000, 2000, 300, u"set 6 resolution 72", 3000, 2000, 300},
        {3000, 2000, 300, u"set 15 percent 10", 3000, 2000, 300},
        // Values no size or resolution can come from leave the input's.
        {3000, 2000, 300, u"resample 1 set 3 physical_w 0", 3000, 2000, 300},
        {3000, 2000, 300, u"resample 1 set 15 percent 0", 3000, 2000, 300},
        {3000, 2000, 300, u"resample 1 set 11 physical_long -2", 3000, 2000, 300},
        {3000, 2000, 300, u"set 7 memory -5", 3000, 2000, 300},
        {3000, 2000, 300, u"set 16 pixel_area -1", 3000, 2000, 300},
        {3000, 2000, 300, u"set 14 percent 1e30", 3000, 2000, 300},
        {3000, 2000, 300, u"set 0 pixel_w -40", 3000, 2000, 300},
        {3000, 2000, 0, u"set 3 physical_w 2", 3000, 2000, 0},
    };
    for (const resize_case &c : cases)
    {
        // Only the header fields are filled and no rows are allocated, so the size must be
        // computed without touching pixels. The type matters because set 7 turns memory into
        // pixels through the bytes each one takes.
        pixel_buffer in{};
        in.type = pixel_type_rgb24;
        in.width = c.w;
        in.height = c.h;
        in.resolution = c.dpi;
        arg_list args;
        split_args(&args, (std::u16string(u"resize 0 ") + c.line).c_str());
        int32_t w = 0, h = 0;
        double dpi = 0;
        // Takes the parsed line and the input's header, and returns the size and resolution
        // through the last three pointers.
        compute_resize_line_size(args.count, args.tokens, &in, &w, &h, &dpi);
        const std::string what = utf16_to_utf8(c.line);
        EXPECT_EQ(w, c.expect_w) << what;
        EXPECT_EQ(h, c.expect_h) << what;
        // The resolution can come from a division, so the comparison allows the few units in the
        // last place that EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(dpi, c.expect_dpi) << what;
    }
}

TEST_F(resize_test, resamples_or_copies_by_type)
{
    // Every integer type through the engine with the line's method and parameter.
    for (uint32_t type = pixel_type_gray8; type <= pixel_type_rgb48; type++)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 30, 20, 72));
        fill_pattern(&source->output, type);
        // Width 45 is 1.5 times 30, so the height must follow from 20 to 30. Method 4 has to
        // select the Lanczos filter, and the missing sharpen key leaves the parameter at its
        // default of -0.75; the direct call below spells out both.
        ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 set 0 pixel_w 45 method 4 resolution 90"), 0);
        test_buffer expect;
        // The expected picture comes from the engine itself, so this checks what the line passes
        // on and not the quality of the filter.
        ASSERT_FALSE(resample_image(&source->output, expect.get(), 45, 30, 90, resample_lanczos3, -0.75, false));
        EXPECT_TRUE(same_rows(result->output, expect.b)) << type;
        EXPECT_EQ(result->output.resolution, 90);
    }

    // Bilevel: gray when the size changes, a bilevel copy with the new dpi when it does not.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_bilevel, 16, 8, 72));
    fill_pattern(&source->output);
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 set 14 percent 50"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(result->output.width, 8);
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 resample 1 set 6 resolution 150"), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
    EXPECT_EQ(result->output.resolution, 150);
    // Set 0 is not offered with resample 1, so the line changes nothing and the copy keeps the
    // input's 72 dpi, not the 150 of the run before.
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 resample 1 set 0"), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
    EXPECT_EQ(result->output.resolution, 72);

    // A float input is refused with return value 1 and a reason in error_text.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 4, 4, 72));
    EXPECT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 set 14 percent 50"), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

TEST_F(resize_test, lines_read_back_as_written)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 30, 20, 300));
    // The values follow from 30 x 20 RGB at 300 dpi: 20 / 300 is written as 0.06667, 30 * 20 * 3
    // bytes are 0.0018 million and 600 pixels are 0.0006 million.
    EXPECT_EQ(rewrite(u""),
              u"resize 0 pixel_w 30 pixel_h 20 pixel_short 20 pixel_long 30 physical_w 0.1 physical_h 0.06667 "
              u"physical_short 0.06667 physical_long 0.1 resolution 300 memory 0.0018 percent 100 pixel_area 0.0006 "
              u"iunits 0 wunits 0 runits 0 resample 0 set 0 method 2 sharpen -0.75 display 1 auto_preview 1");
    for (const char16_t *line : {
             u"resize 0",
             u"resize 0 onx 3000 ony 2000 dpi 240",
             u"resize 0 set 13 physical_w 6.66666 resolution 123.4567891 method 5 sharpen -1.333333 iunits 2",
             u"resize 0 set 16 pixel_area 2.5 memory 7.25 percent 33.3333 resample 1 display 0 auto_preview 0",
             u"resize 0 pixel_w x12 set",
         })
    {
        // The first rewrite may reorder keys, fill in missing ones and round digits. The second
        // must change nothing, or a stored line would drift each time it is read and saved.
        const std::u16string once = rewrite(line);
        EXPECT_EQ(rewrite(once), once) << utf16_to_utf8(line);
    }
    // Unreadable values keep the fields as they were.
    EXPECT_EQ(rewrite(u"resize 0 pixel_w x12 set"), rewrite(u"resize 0"));
}

TEST_F(resize_test, a_replay_without_a_line_takes_the_default_file)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 30, 20, 72));
    // With an empty line and no default file the size stays as it is. This run has to come before
    // the file is written.
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u""), 0);
    EXPECT_EQ(result->output.width, 30);
    std::filesystem::create_directories(settings.file("Resize"));
    // The stream is a temporary, so it is closed and its text is on disk before the next statement
    // runs. The folder has the title given to the result in SetUp.
    std::ofstream(settings.file("Resize/Default.resize")) << "resize 0 set 14 percent 50";
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u""), 0);
    EXPECT_EQ(result->output.width, 15);
    EXPECT_EQ(result->output.height, 10);
    // A line of its own wins over the file.
    ASSERT_EQ(run_line(run_entry_of(u"resize"), source, result, u"resize 0 set 0 pixel_w 60"), 0);
    EXPECT_EQ(result->output.width, 60);
}
