// The monitor curves: their file, their tables, and the printer curves saved as their inverse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "color/display_effects.h"
#include "controls/curve_record.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "profiles/monitor_curves_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "transformations/color_channels/color_curve_files.h"

namespace
{

// The curves live in a global that loading, saving and resetting work on, so the fixture keeps a
// copy by value from before the test and puts it back in TearDown.
struct monitor_curves_fixture : ::testing::Test
{
    temp_folder folder;
    monitor_curve_tables saved = monitor_curves;
    void TearDown() override { monitor_curves = saved; }

    // Returns what the loader returns: true for a file that was refused. The same file name is
    // written over on each call.
    bool load(const std::string &text)
    {
        write_bytes(folder.file("c.monitor curves"), text);
        return load_monitor_curves(folder.wide_file("c.monitor curves").c_str(), 0);
    }
};

// After the index, a point gives the input level, the target level and the red, green and blue of
// its colour. Point 2 is the one that bends the curves and tints them.
const std::string five_points = "MonitorCurves 1.0\r\nnpts 5\r\npoint 0 0 0 255 255 255\r\npoint 1 63 63 255 255 255\r\n"
                                "point 2 127 200 255 240 220\r\npoint 3 191 191 255 255 255\r\n"
                                "point 4 255 255 255 255 255\r\nend\r\n";

TEST_F(monitor_curves_fixture, files_load_or_change_nothing)
{
    // A count other than 5 shows that a missing file really puts the default curves in place. It
    // is not an error, unlike a malformed file, which leaves the tables alone.
    monitor_curves.point_count = 3;
    EXPECT_FALSE(load_monitor_curves(folder.wide_file("missing.monitor curves").c_str(), 0));
    EXPECT_EQ(monitor_curves.point_count, 5);
    EXPECT_TRUE(monitor_curves_are_identity());

    ASSERT_FALSE(load(five_points));
    // Target 200 with (255, 240, 220): the channels pass through 200, 188 and 172 there.
    EXPECT_EQ(monitor_curves.r[127], 200);
    // The target level is scaled by the channel's share of 255: 200 * 240 / 255 = 188.2 for green
    // and 200 * 220 / 255 = 172.5 for blue, with the fraction dropped.
    EXPECT_EQ(monitor_curves.g[127], 188);
    EXPECT_EQ(monitor_curves.b[127], 172);
    const monitor_curve_tables good = monitor_curves;
    // In order: three point counts out of range, a point index too high, a level above 255, a
    // point lacking its last colour, a file without its end line, and a wrong heading.
    const std::string malformed[] = {
        "MonitorCurves 1.0\r\nnpts 12\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts 1\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts -3\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts 2\r\npoint 11 0 0 255 255 255\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts 2\r\npoint 0 0 256 255 255 255\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts 2\r\npoint 0 0 0 255 255\r\nend\r\n",
        "MonitorCurves 1.0\r\nnpts 2\r\npoint 0 0 0 0 0 0\r\npoint 1 255 9 9 9 9\r\n",
        "ColorCurves 1.0\r\nend\r\n",
    };
    for (const std::string &text : malformed)
    {
        EXPECT_TRUE(load(text)) << text;
        // The whole structure is compared, so a loader that stored the count or the first points
        // before finding the error would be caught.
        EXPECT_EQ(std::memcmp(&monitor_curves, &good, sizeof good), 0) << text;
    }
    // Other keys between the points are skipped.
    EXPECT_FALSE(load("MonitorCurves 1.0\r\nnpts 2\r\nnote x\r\npoint 0 0 0 0 0 0\r\npoint 1 255 255 255 255 255\r\nend\r\n"));
    EXPECT_EQ(monitor_curves.point_count, 2);
    EXPECT_TRUE(monitor_curves_are_identity());
}

TEST_F(monitor_curves_fixture, a_written_file_reads_back_equal)
{
    ASSERT_FALSE(load(five_points));
    const monitor_curve_tables written = monitor_curves;
    const std::u16string path = folder.wide_file("w.monitor curves");
    ASSERT_FALSE(save_monitor_curves_file(path.c_str()));
    // Without the reset the comparison below would pass even if the load did nothing.
    reset_monitor_curves();
    ASSERT_FALSE(load_monitor_curves(path.c_str(), 0));
    EXPECT_EQ(std::memcmp(monitor_curves.r, written.r, 768), 0);
    EXPECT_EQ(monitor_curves.point_count, 5);
    EXPECT_EQ(std::memcmp(monitor_curves.point_colors, written.point_colors, sizeof written.point_colors), 0);
    // The file is saved with a UTF-8 byte order mark, and the load above has shown that the reader
    // accepts it. The texts written by this test's own helper have none, so both forms must load.
    EXPECT_EQ(read_bytes(folder.file("w.monitor curves")).substr(0, 3), "\xEF\xBB\xBF");
    // A point at target level 0 is black in every channel.
    ASSERT_FALSE(load("MonitorCurves 1.0\r\nnpts 3\r\npoint 0 0 0 255 255 255\r\npoint 1 100 0 200 10 30\r\n"
                      "point 2 255 255 255 255 255\r\nend\r\n"));
    EXPECT_EQ(monitor_curves.r[100], 0);
    EXPECT_EQ(monitor_curves.g[100], 0);
    EXPECT_EQ(monitor_curves.b[100], 0);
}

TEST_F(monitor_curves_fixture, the_printer_curves_undo_the_monitor_curves)
{
    char16_t old_settings[path_buffer_size];
    // The fixture does not look after the settings folder, so this test saves and restores it
    // itself. The limit of one less than the buffer size leaves room for the closing zero.
    copy_text(settings_folder, old_settings, path_buffer_size - 1);
    copy_text(folder.wide().c_str(), settings_folder, path_buffer_size - 1);
    ASSERT_FALSE(load("MonitorCurves 1.0\r\nnpts 5\r\npoint 0 0 0 255 255 255\r\npoint 1 63 66 255 255 255\r\n"
                      "point 2 127 150 255 240 220\r\npoint 3 191 205 255 250 250\r\n"
                      "point 4 255 255 255 255 255\r\nend\r\n"));
    const std::u16string path = folder.wide_file("calib.monitor curves");
    // One call writes two files: the monitor curves at the given path, and their inverse in the
    // settings folder's "Printer Curves", named after the first with "-inverse.cc".
    EXPECT_FALSE(save_monitor_and_printer_curves(path.c_str()));
    EXPECT_EQ(std::u16string(monitor_curves.current_file), path);
    color_curve_set set{};
    ASSERT_EQ(load_color_curves_file((folder.wide() + u"/Printer Curves/calib-inverse.cc").c_str(), &set), 0);
    EXPECT_EQ(set.colorspace, 2);
    uint8_t inverse[3][256];
    compute_curve_lut8(&set.curve1, inverse[0]);
    compute_curve_lut8(&set.curve2, inverse[1]);
    compute_curve_lut8(&set.curve3, inverse[2]);
    const uint8_t *tables[3] = {monitor_curves.r, monitor_curves.g, monitor_curves.b};
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++)
            EXPECT_NEAR(inverse[c][tables[c][v]], v, 2) << c << " " << v;

    // A falling level writes the monitor file and refuses the printer file.
    message_capture messages;
    // Point 2 already has the target 150, so the levels now run 0, 66, 150, 150, 255. A level that
    // merely fails to rise is enough to be refused, since two inputs would share one output.
    monitor_curves.target_levels[3] = 150;
    const std::u16string falling = folder.wide_file("falling.monitor curves");
    // The call still returns false, because the monitor file was written. The refusal shows only
    // in the message and in the absent printer file.
    EXPECT_FALSE(save_monitor_and_printer_curves(falling.c_str()));
    EXPECT_TRUE(does_file_exist(falling.c_str()));
    EXPECT_FALSE(does_file_exist((folder.wide() + u"/Printer Curves/falling-inverse.cc").c_str()));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Inverse monitor curves cannot be computed"), std::u16string::npos);
    copy_text(old_settings, settings_folder, path_buffer_size - 1);
}

} // namespace
