/*
 * Writes Session.state files in a temporary settings folder, loads them and compares the global
 * session record and the transformation table with what the lines said, then saves a filled
 * session and loads it again. Loading and saving both return true when they fail, so a good load
 * is checked with EXPECT_FALSE. The state is global and outlives a test: the fixture points the
 * settings folder at its own directory and clears the table first, and a load starts from the
 * defaults. Tests that fill the session with allocated strings put the defaults back at the end.
 */
#include <gtest/gtest.h>

#include "display/palette.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "shell/session_state.h"
#include "tests/support/temp_folder.h"
#include "transformations/transformation_table.h"

namespace
{

struct session_fixture : testing::Test
{
    temp_folder folder;
    // Declared after folder because members are initialised in that order and the path comes from
    // it.
    std::string path = folder.file("Session State/Session.state");

    void SetUp() override
    {
        set_settings_folder(folder.wide().c_str());
        // The table ends at a row without a command. Its counts and placements are cleared because
        // the table is global.
        for (transformation_entry *row = transformation_table; row->command; row++)
        {
            row->usage_count = 0;
            row->initial_placement = WINDOWPLACEMENT{};
        }
    }

    // Adds the byte order mark and the first line but no end line, so a test can leave that out to
    // check the failure.
    bool load_lines(const std::string &lines)
    {
        write_bytes(path, "\xEF\xBB\xBF"
                          "Session 1.0\r\n" +
                              lines);
        return load_session_state();
    }
};

} // namespace

TEST_F(session_fixture, no_file_gives_the_defaults)
{
    EXPECT_FALSE(load_session_state());
    EXPECT_DOUBLE_EQ(session.font_scale, 1.0);
    EXPECT_EQ(std::u16string(session.font_face_name), u"Tahoma");
    EXPECT_DOUBLE_EQ(session.separator, 0.25);
    EXPECT_EQ(session.window_placement.length, 0u);
    EXPECT_EQ(std::u16string(session.topaz_folder), u"C:\\Program Files\\Topaz Labs");
    EXPECT_EQ(session.readout[5], 1);
}

TEST_F(session_fixture, values_are_clamped_and_mapped_as_read)
{
    EXPECT_FALSE(load_lines("font_scale 3.5\r\nseparator 0.05\r\nfont_face_index 9\r\n"
                            "mask_initial_display 1\r\nshowclippedhighlights 1\r\n"
                            "window_placement 0 -1 -1 -1 -1 10 20 810 620 0\r\n"
                            "favorites_window_placement 0 -1 -1 -1 -1 1 2 3 4 0\r\n"
                            "readout 1 2 3 4 5\r\nhistogram 1 1 2.5 1\r\nend\r\n"));
    // The scale is held between 0.5 and 2.0 and the separator between 0.1 and 0.9: 3.5 becomes 2.0
    // here, and 0.1 becomes 0.5 in the second load.
    EXPECT_DOUBLE_EQ(session.font_scale, 2.0);
    EXPECT_DOUBLE_EQ(session.separator, 0.1);
    EXPECT_EQ(session.font_face_index, 9);
    EXPECT_EQ(std::u16string(session.font_face_name), u"Arial");
    EXPECT_EQ(session.mask_initial_display, 2);
    EXPECT_EQ(session.show_clipped_highlights, 0);
    // Show command 0 means hidden. For the main window it is turned into 1, the normal state, so
    // the program does not start out of sight; 3, maximized, is kept in the second load. The
    // Favorites placement keeps its 0.
    EXPECT_EQ(session.window_placement.showCmd, 1u);
    EXPECT_EQ(session.window_placement.rcNormalPosition.right, 810);
    EXPECT_EQ(session.favorites_window_placement.showCmd, 0u);
    EXPECT_EQ(session.favorites_window_placement.length, sizeof(WINDOWPLACEMENT));
    EXPECT_EQ(session.readout[4], 5);
    // The line gave five values, so the sixth and seventh entries keep their defaults of 1 and 0.
    EXPECT_EQ(session.readout[5], 1);
    EXPECT_EQ(session.readout[6], 0);
    EXPECT_DOUBLE_EQ(session.histogram_expansion, 2.5);
    EXPECT_EQ(session.histogram_second_toggle, 0);

    EXPECT_FALSE(load_lines("font_scale 0.1\r\nseparator 0.95\r\nfont_face_index 4\r\nmask_initial_display 0\r\n"
                            "window_placement 0 -1 -1 -1 -1 10 20 810 620 3\r\nend\r\n"));
    EXPECT_DOUBLE_EQ(session.font_scale, 0.5);
    EXPECT_DOUBLE_EQ(session.separator, 0.9);
    EXPECT_EQ(std::u16string(session.font_face_name), u"Segoe UI");
    EXPECT_EQ(session.mask_initial_display, 0);
    EXPECT_EQ(session.window_placement.showCmd, 3u);
}

TEST_F(session_fixture, old_sharpen_counts_merge_at_the_end)
{
    EXPECT_FALSE(load_lines("use_count \u2033bilateral_sharpen\u2033 3\r\nuse_count multipass_sharpen 4\r\n"
                            "use_count saturation 2\r\nend\r\n"));
    // The 3 uses under the old name are added to the 4 of multipass_sharpen.
    EXPECT_EQ(find_transformation(u"multipass_sharpen")->usage_count, 7);
    EXPECT_EQ(find_transformation(u"saturation")->usage_count, 2);

    EXPECT_FALSE(load_lines("use_count bilteral_sharpen 5\r\nend\r\n"));
    // The name in the file lacks an a and is not counted. The 0 also shows that the 7 from the
    // load before was cleared.
    EXPECT_EQ(find_transformation(u"multipass_sharpen")->usage_count, 0);
}

TEST_F(session_fixture, bad_lines_are_bounded)
{
    // Slot indexes outside the ten slots and lines without values are passed over.
    EXPECT_FALSE(load_lines("openfile 10 \u2033/a.jpg\u2033\r\nopenfile -1 \u2033/b.jpg\u2033\r\nopenfile\r\n"
                            "font_scale\r\nwindow_placement 1 2\r\npalette 99 1 2 3\r\nend\r\n"));
    for (char16_t *slot : session.recent_files)
        EXPECT_EQ(slot, nullptr);
    // Two numbers are too few for a placement, and a length of 0 means that none is stored.
    EXPECT_EQ(session.window_placement.length, 0u);

    // A wrong first line or a missing end fails; values read so far stay.
    write_bytes(path, "Session\r\nfont_scale 1.5\r\nend\r\n");
    EXPECT_TRUE(load_session_state());
    EXPECT_DOUBLE_EQ(session.font_scale, 1.0);
    EXPECT_TRUE(load_lines("font_scale 1.5\r\n"));
    EXPECT_DOUBLE_EQ(session.font_scale, 1.5);
    // The state as it stands went back to the file whole: the next start reads it without fault.
    EXPECT_FALSE(load_session_state());
    EXPECT_DOUBLE_EQ(session.font_scale, 1.5);
}

TEST_F(session_fixture, everything_written_reads_back)
{
    load_session_state();
    for (int i = 0; i < recent_file_slots; i++)
    {
        std::u16string name = u"/photos/" + std::u16string(1, char16_t(u'a' + i)) + u" b.jpg";
        // The size is in bytes: two for each char16_t, and one more character for the terminator.
        // The test does not free the string; the session gives it up on saving, after which the
        // slot is null.
        session.recent_files[i] = static_cast<char16_t *>(std::malloc((name.size() + 1) * 2));
        std::copy(name.c_str(), name.c_str() + name.size() + 1, session.recent_files[i]);
    }
    session.font_scale = 1.25;
    session.histogram_expansion = 3.5;
    session.mask_clipboard = static_cast<char16_t *>(std::malloc(40));
    copy_text(u"mask \u2033x\u2033 1", session.mask_clipboard, 19);
    set_palette_color(3, 1, 2, 3);
    find_transformation(u"saturation")->usage_count = 9;
    WINDOWPLACEMENT p{sizeof(WINDOWPLACEMENT), 0, 3, {1, 2}, {3, 4}, {5, 6, 7, 8}};
    set_initial_window_placement(u"gamma_adjust", &p);
    ASSERT_FALSE(save_session_state());
    EXPECT_EQ(session.recent_files[0], nullptr);
    std::string text = read_bytes(path);
    EXPECT_NE(text.find("openfile 9 \xE2\x80\xB3/photos/j b.jpg\xE2\x80\xB3\r\n"), std::string::npos);
    EXPECT_NE(text.find("histogram 2 0 3.5 0 0\r\n"), std::string::npos);
    EXPECT_EQ(text.find("preview_window_placement"), std::string::npos);

    // Cleared so that the values checked below can only come from the file.
    find_transformation(u"saturation")->usage_count = 0;
    find_transformation(u"gamma_adjust")->initial_placement = WINDOWPLACEMENT{};
    ASSERT_FALSE(load_session_state());
    EXPECT_EQ(std::u16string(session.recent_files[9]), u"/photos/j b.jpg");
    EXPECT_DOUBLE_EQ(session.font_scale, 1.25);
    EXPECT_EQ(std::u16string(session.mask_clipboard), u"mask \u2033x\u2033 1");
    int r, g, b;
    get_palette_color(3, &r, &g, &b);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(find_transformation(u"saturation")->usage_count, 9);
    WINDOWPLACEMENT back{};
    get_initial_window_placement(u"gamma_adjust", &back);
    EXPECT_EQ(back.length, sizeof(WINDOWPLACEMENT));
    // The placement was set with 3, maximized, but comes back as 1, so a transformation window
    // opens in its normal state.
    EXPECT_EQ(back.showCmd, 1u);
    EXPECT_EQ(back.rcNormalPosition.bottom, 8);
    set_default_session_state();
}

TEST_F(session_fixture, long_lines_and_names_holding_quotes_read_back_whole)
{
    load_session_state();
    // A mask clipboard far beyond any fixed line buffer, and recent names holding each quote.
    std::u16string clipboard;
    // Blocks of 18 characters are added until 9000 is reached, here after 500 of them. The
    // changing digit would show a lost block, and the closing word a cut tail.
    for (int i = 0; clipboard.size() < 9000; i++)
        clipboard += u"mask_point " + std::u16string(1, char16_t(u'0' + i % 10)) + u" 12.5 ";
    clipboard += u"last";
    session.mask_clipboard = static_cast<char16_t *>(std::malloc((clipboard.size() + 1) * 2));
    std::copy(clipboard.c_str(), clipboard.c_str() + clipboard.size() + 1, session.mask_clipboard);
    // The third name holds all three kinds of quote mark, so putting a name between marks that it
    // does not contain is not enough with these three.
    const std::u16string names[] = {u"/photos/a \u2033b\u2033.jpg", u"/photos/\"c\" \u2033d\u2033.jpg",
                                    u"/photos/\"e\" \u2033f\u2033 \u2034g\u2034.jpg"};
    for (int i = 0; i < 3; i++)
    {
        session.recent_files[i] = static_cast<char16_t *>(std::malloc((names[i].size() + 1) * 2));
        std::copy(names[i].c_str(), names[i].c_str() + names[i].size() + 1, session.recent_files[i]);
    }
    ASSERT_FALSE(save_session_state());
    ASSERT_FALSE(load_session_state());
    ASSERT_NE(session.mask_clipboard, nullptr);
    EXPECT_EQ(std::u16string(session.mask_clipboard), clipboard);
    EXPECT_EQ(std::u16string(session.recent_files[0]), names[0]);
    EXPECT_EQ(std::u16string(session.recent_files[1]), names[1]);
    EXPECT_EQ(std::u16string(session.recent_files[2]), names[2]);
    set_default_session_state();
}
