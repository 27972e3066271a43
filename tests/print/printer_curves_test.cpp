/*
 * Runs the listing, naming and applying of printer curves against real files in a temporary
 * settings folder. The fixture points the global settings folder at that place and puts the old
 * one back afterwards, so a test writes curve files where the code under test will look for them.
 * Listing comes first in each test because it creates the folder the files go into. The applying
 * tests then pass a path and two pixel buffers, and judge the result by the output bytes and the
 * captured messages.
 */
#include "print/printer_curves.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "controls/curve_record.h"
#include "foundation/folders.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

namespace
{

class printer_curves : public testing::Test
{
protected:
    temp_folder folder;
    // Copied while the fixture is constructed, which is before SetUp replaces the global, so it
    // still holds the folder to restore.
    std::u16string saved_settings = settings_folder;
    void SetUp() override { ASSERT_FALSE(set_settings_folder(folder.wide().c_str())); }
    void TearDown() override
    {
        set_settings_folder(saved_settings.c_str());
        // The readers are global too; clearing them keeps the fake one from serving a later test.
        printer_curve_readers = {};
    }
    std::string curves(const std::string &name) { return folder.file("Printer Curves/" + name); }
};

// A ".cc" reader standing in for the colour transformations' one: the file's first byte is the
// colour space, the tables invert red only.
bool printer_curves_fake_cc(const char16_t *path, int32_t *colorspace, uint8_t tables[3][256])
{
    // The return value follows the convention of the tested calls: true means failure. An empty
    // read therefore counts as a file that failed to load.
    const std::string bytes = read_bytes(utf16_to_utf8(path));
    if (bytes.empty())
        return true;
    *colorspace = bytes[0] - '0';
    for (int i = 0; i < 256; i++)
    {
        tables[0][i] = uint8_t(255 - i);
        tables[1][i] = tables[2][i] = uint8_t(i);
    }
    return false;
}

} // namespace

TEST_F(printer_curves, the_folder_is_made_and_names_sort_with_the_dot_first)
{
    std::vector<std::u16string> names;
    EXPECT_FALSE(list_printer_curves(&names));
    EXPECT_EQ(names, std::vector<std::u16string>{u"None"});
    const std::string long_name = std::string(100, 'z') + ".curve";
    for (const std::string &name : {std::string("a.cc"), std::string("B.curve"), std::string("a b.curve"),
                                    std::string("notes.txt"), long_name})
        std::ofstream(curves(name)) << "x";
    EXPECT_FALSE(list_printer_curves(&names));
    // The space in "a b.curve" has a lower code than the dot in "a.cc", yet the dot comes first;
    // capital B follows the small a, and notes.txt is left out for its extension.
    const std::vector<std::u16string> expected{u"None", u"a.cc", u"a b.curve", u"B.curve",
                                               utf8_to_utf16(long_name.c_str())};
    EXPECT_EQ(names, expected) << "names longer than 80 characters stay whole";
    const std::u16string items = format_printer_curve_items({u"None", u"a.cc"});
    // The length is given because the text contains zero characters, which would otherwise end it
    // at once: 1 + 4 + 1 + 4 + 1 + 1 = 12.
    EXPECT_EQ(items, std::u16string(u"\0None\0a.cc\0\x0001", 12));
}

// A ".curve" applies to all three channels; it agrees with ImageMagick's -clut of the same table.
TEST_F(printer_curves, a_curve_file_maps_every_channel)
{
    std::vector<std::u16string> names;
    list_printer_curves(&names);
    curve_record curve{};
    curve.count = 3;
    curve.style = 2;
    // Point 0 keeps the (0, 0) from the value initialisation, so the curve runs through (0, 0),
    // (100, 160) and (255, 255).
    curve.x[1] = 100, curve.y[1] = 160, curve.x[2] = 255, curve.y[2] = 255;
    const std::u16string path = utf8_to_utf16(curves("lift.curve").c_str());
    ASSERT_FALSE(save_curve_file(path.c_str(), &curve));
    uint8_t lut[256];
    compute_curve_lut8(&curve, lut);

    test_buffer in(pixel_type_rgb24, 256, 1), out;
    for (int x = 0; x < 256; x++)
        in.b.rows[0][3 * x] = in.b.rows[0][3 * x + 1] = in.b.rows[0][3 * x + 2] = uint8_t(x);
    message_capture messages;
    ASSERT_FALSE(apply_printer_curves(path.c_str(), in.get(), out.get()));
    EXPECT_TRUE(messages.texts.empty());
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(out.b.rows[0][3 * x + 2], lut[x]) << x;

    // The same table as an ImageMagick colour lookup image.
    const std::string ramp = folder.file("ramp.pgm"), table = folder.file("table.pgm"), result = folder.file("r.pgm");
    std::string pgm = "P5 256 1 255\n", lut_pgm = pgm;
    for (int x = 0; x < 256; x++)
    {
        pgm += char(x);
        lut_pgm += char(lut[x]);
    }
    std::ofstream(ramp, std::ios::binary) << pgm;
    std::ofstream(table, std::ios::binary) << lut_pgm;
    const std::string command = "convert '" + ramp + "' '" + table + "' -interpolate integer -clut '" + result + "'";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "ImageMagick is not available";
    const std::string magick = read_bytes(result);
    ASSERT_GE(magick.size(), 256u);
    // Counting back 256 bytes from the end finds the pixels whatever the length of the header. One
    // level of difference is allowed for rounding.
    for (int x = 0; x < 256; x++)
        EXPECT_NEAR(uint8_t(magick[magick.size() - 256 + x]), lut[x], 1) << x;
}

TEST_F(printer_curves, unusable_files_leave_the_pixels_and_say_why)
{
    std::vector<std::u16string> names;
    list_printer_curves(&names);
    // The fake reader turns these digits into colour spaces 0 and 2; 2 is the one accepted as RGB.
    std::ofstream(curves("hsv.cc")) << "0";
    std::ofstream(curves("rgb.cc")) << "2";
    std::ofstream(curves("bad.curve")) << "nonsense";
    std::ofstream(curves("odd.txt")) << "x";
    test_buffer in(pixel_type_rgb24, 2, 2), out;
    in.b.rows[1][2] = 40;
    printer_curve_readers.load_color_curves = printer_curves_fake_cc;
    const struct
    {
        std::string name;
        std::u16string message;
    } cases[] = {
        {"hsv.cc", u"Error: Printer curves must be in RGB color space"},
        {"bad.curve", u"Error: Error loading printer curves: " + utf8_to_utf16(curves("bad.curve"))},
        {"odd.txt", u"Error: Unrecognized printer curves extension - must be .curve or .cc"},
        {"gone.curve", u"Error: Cannot open printer curves"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        message_capture messages;
        const std::u16string path = utf8_to_utf16(curves(c.name).c_str());
        // An unusable curve file is not a failure of the call: it returns false and the output
        // carries the input pixels, here the 40, while the message tells the reason.
        ASSERT_FALSE(apply_printer_curves(path.c_str(), in.get(), out.get()));
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{c.message});
        EXPECT_EQ(out.b.rows[1][2], 40);
    }
    message_capture messages;
    ASSERT_FALSE(apply_printer_curves(utf8_to_utf16(curves("rgb.cc").c_str()).c_str(), in.get(), out.get()));
    EXPECT_TRUE(messages.texts.empty());
    // Red is byte 2 of a pixel, so 40 becomes 255 - 40 = 215. Byte 0 goes through an unchanged
    // table and stays 0; an inverted one would give 255.
    EXPECT_EQ(out.b.rows[1][2], 215) << "red through the first curve";
    EXPECT_EQ(out.b.rows[0][0], 0);
}
