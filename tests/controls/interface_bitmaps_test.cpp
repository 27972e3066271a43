/*
 * Tests for the drawn interface bitmaps, for loading them by name and for the help topics. SetUp
 * gives a test a "Bitmaps" folder of its own and fills it through write_missing_interface_bitmaps;
 * the tests then read, delete or replace files there and ask load_ui_bitmap for the result.
 * Message boxes land in the fixture's boxes list, so an empty list means that nothing was reported
 * to the user. The calls under test return true or nonzero on failure, which is why success is
 * checked with EXPECT_FALSE.
 */
#include "controls/interface_bitmaps.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controls/help_topics.h"
#include "foundation/folders.h"
#include "files/bmp.h"
#include "image/buffer_drawing.h"
#include "tests/controls/modal_control_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/wait_until.h"

namespace
{

class interface_bitmaps : public control_window_test
{
protected:
    // These tests write into "Bitmaps": a folder of their own, not the shared drawn one.
    void SetUp() override
    {
        control_window_test::SetUp();
        // The base SetUp puts the shared folder in place first, so this must follow it. remove
        // deletes a symbolic link without following it, and would throw on a real folder that
        // still holds files.
        std::filesystem::remove(settings.path + "/Bitmaps");
        ASSERT_EQ(write_missing_interface_bitmaps(), 0);
    }
    std::string bitmap_path(const char *name) { return settings.path + "/Bitmaps/" + name; }
};

// Counts a byte outside 150 to 200 as ink, so a flat grey in that range passes as background. It
// reads width * 3 bytes per row and therefore needs a 24-bit buffer.
bool has_ink(const pixel_buffer &b)
{
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width * 3; x++)
            if (b.rows[y][x] < 150 || (b.rows[y][x] > 200))
                return true;
    return false;
}

} // namespace

TEST_F(interface_bitmaps, every_name_is_drawn_and_written_once)
{
    const int n = get_interface_bitmap_count();
    EXPECT_GT(n, 200);
    // Valid indexes run from 0 to n - 1; the index just past the end gives null and not a stale
    // name.
    EXPECT_EQ(get_interface_bitmap_name(n), nullptr);
    for (int i = 0; i < n; i++)
    {
        const char16_t *name = get_interface_bitmap_name(i);
        pixel_buffer written{};
        char16_t path[path_buffer_size];
        ASSERT_FALSE(find_ui_bitmap_path(utf8_to_utf16(settings.path + "/Bitmaps").c_str(), name, path))
            << utf16_to_utf8(name);
        ASSERT_FALSE(read_bmp_file(path, &written, false));
        EXPECT_EQ(written.width, interface_bitmap_side);
        EXPECT_TRUE(has_ink(written)) << utf16_to_utf8(name);
        free_pixel_buffer(&written);
    }
    pixel_buffer b{};
    // An unknown name fails and leaves the buffer without a type, so there is nothing to free.
    EXPECT_TRUE(draw_interface_bitmap(u"Not A Bitmap.bmp", 48, &b));
    EXPECT_EQ(b.type, pixel_type_none);
    // Present files, the user's own among them, are kept.
    std::filesystem::remove(bitmap_path("Zoom In.bmp"));
    // The small file bears the same name in capitals. The check that "Zoom In.bmp" does not come
    // back holds only if the search for present files ignores case.
    pixel_buffer own{};
    ASSERT_FALSE(alloc_pixel_buffer(&own, pixel_type_gray8, 4, 4, 96));
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(bitmap_path("ZOOM IN.BMP")).c_str(), &own, false, false));
    const auto size_before = std::filesystem::file_size(bitmap_path("Fit.bmp"));
    EXPECT_EQ(write_missing_interface_bitmaps(), 0);
    EXPECT_FALSE(std::filesystem::exists(bitmap_path("Zoom In.bmp")));
    EXPECT_EQ(std::filesystem::file_size(bitmap_path("Fit.bmp")), size_before);
    free_pixel_buffer(&own);
}

TEST_F(interface_bitmaps, a_missing_file_of_the_program_is_drawn_and_a_users_own_file_wins)
{
    // The whole folder goes, not just one file, so the loader has to fall back to drawing even
    // when there is no folder to look in.
    std::filesystem::remove_all(settings.path + "/Bitmaps");
    pixel_buffer drawn{}, own{}, loaded{};
    load_ui_bitmap(&drawn, u"Fit.bmp", interface_bitmap_side, interface_bitmap_side);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(drawn.type, pixel_type_rgb24);
    EXPECT_TRUE(has_ink(drawn));
    EXPECT_FALSE(std::filesystem::exists(bitmap_path("Fit.bmp"))) << "nothing is written";
    std::filesystem::create_directories(settings.path + "/Bitmaps");
    ASSERT_FALSE(alloc_pixel_buffer(&own, pixel_type_rgb24, 8, 8, 96));
    // 170 lies within the range has_ink takes for background, so the user's square has no ink
    // while the drawing has. The 24 bytes are 8 pixels of 3 bytes.
    for (int y = 0; y < 8; y++)
        memset(own.rows[y], 170, 24);
    // Stored as "fit.bmp" but asked for as "Fit.bmp", so the user's file must win whatever its
    // case.
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(bitmap_path("fit.bmp")).c_str(), &own, false, false));
    load_ui_bitmap(&loaded, u"Fit.bmp", 8, 8);
    ASSERT_EQ(loaded.type, pixel_type_rgb24);
    EXPECT_FALSE(has_ink(loaded)) << "the user's plain square, not the drawing";
    free_pixel_buffer(&drawn);
    free_pixel_buffer(&own);
    free_pixel_buffer(&loaded);
}

TEST_F(interface_bitmaps, loading_scales_and_finds_names_by_either_case)
{
    pixel_buffer lower{}, upper{}, missing{};
    load_ui_bitmap(&lower, u"left.bmp", 20, 20);
    load_ui_bitmap(&upper, u"Left.bmp", 20, 20);
    ASSERT_EQ(lower.type, pixel_type_rgb24);
    EXPECT_EQ(lower.width, 20);
    EXPECT_EQ(lower.resolution, 100);
    // 60 bytes are the 20 pixels of a row at 3 bytes each.
    for (int y = 0; y < 20; y++)
        EXPECT_EQ(0, memcmp(lower.rows[y], upper.rows[y], 60));
    // This name is neither in the folder nor among the drawn ones: exactly one box, giving the
    // full path, and the buffer keeps its empty type.
    load_ui_bitmap(&missing, u"Nowhere.bmp", 20, 20);
    EXPECT_EQ(missing.type, pixel_type_none);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Error loading bitmap file: " + utf8_to_utf16(bitmap_path("Nowhere.bmp")));
    // A failed load leaves what the destination held.
    load_ui_bitmap(&lower, u"Nowhere.bmp", 20, 20);
    EXPECT_EQ(lower.width, 20);
    free_pixel_buffer(&lower);
    free_pixel_buffer(&upper);
}

// Without a help folder beside the program every topic is unavailable; with one, a topic's page
// goes to the desktop's opener, and a topic without a page is unavailable still.
TEST_F(interface_bitmaps, help_topics_open_their_pages_where_a_help_folder_has_them)
{
    char16_t saved_folder[path_buffer_size];
    // program_folder is a global that later tests in the same process also see, so its contents
    // are saved here and put back at the end.
    std::memcpy(saved_folder, program_folder, sizeof saved_folder);
    temp_folder program;
    const std::u16string folder = program.wide();
    ASSERT_LT(folder.size(), size_t(path_buffer_size));
    // The extra unit copies the terminator; the assertion above leaves room for it.
    std::memcpy(program_folder, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    const std::u16string unavailable = u"This help topic currently unavailable";

    init_html_help();
    show_help_topic(390);
    show_help_topic(no_help_topic);
    show_default_help_topic();
    close_html_help();
    // One box for each of the three requests: topic 390, no topic, and the default topic.
    EXPECT_EQ(boxes, std::vector<std::u16string>(3, unavailable));
    boxes.clear();

    // A stand-in opener that records the page it was given.
    write_bytes(program.file("help/390.html"), "<p>Levels</p>");
    // The script writes to a temporary name and then renames it, so once the .opened file exists
    // its contents are complete.
    write_bytes(program.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.opened\"\n");
    std::filesystem::permissions(program.file("bin/xdg-open"), std::filesystem::perms::owner_all);
    // getenv may return null, which std::string must not be given. The value is copied before
    // setenv, which may invalidate the pointer.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's bin folder comes first, so its xdg-open is found before one installed on the
    // system.
    setenv("PATH", (program.file("bin") + ":" + saved_path).c_str(), 1);
    init_html_help();
    show_help_topic(390);
    show_help_topic(391);
    show_help_topic(no_help_topic);
    close_html_help();
    setenv("PATH", saved_path.c_str(), 1);
    // Only 390 has a page; 391 and the missing topic give the two boxes.
    EXPECT_EQ(boxes, std::vector<std::u16string>(2, unavailable));
    const std::string opened = program.file("bin/xdg-open.opened");
    // The opener runs on its own.
    wait_until([&] { return std::filesystem::exists(opened); });
    EXPECT_EQ(read_bytes(opened), program.file("help/390.html"));
    std::memcpy(program_folder, saved_folder, sizeof saved_folder);
}

TEST_F(interface_bitmaps, contact_sheet)
{
    // Every bitmap at the size drawn and at a typical button size, on the bar's grey.
    const int n = get_interface_bitmap_count();
    const int columns = 12, cell = 48 + 24 + 12, row_height = 56;
    // Rounds up so that a partly filled last row gets its space: 201 bitmaps give 212 / 12 = 17
    // rows.
    const int rows = (n + columns - 1) / columns;
    HWND top = make_top(0, 0, columns * cell + 40, rows * row_height + 80, WS_POPUP | WS_VISIBLE);
    HDC dc = GetDC(top);
    RECT all{0, 0, columns * cell + 40, rows * row_height + 80};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    for (int i = 0; i < n; i++)
    {
        // Fills row by row: bitmap 13 is in column 1 of row 1, at x = 8 + 84 = 92 and y = 4 + 56 =
        // 60.
        const int x = 8 + (i % columns) * cell, y = 4 + (i / columns) * row_height;
        pixel_buffer big{}, small{};
        load_ui_bitmap(&big, get_interface_bitmap_name(i), 48, 48);
        load_ui_bitmap(&small, get_interface_bitmap_name(i), 24, 24);
        draw_rgb24_buffer(dc, &big, x, y);
        // The small copy stands 4 pixels right of the 48-pixel one, and 12 pixels down centres its
        // 24 pixels beside it.
        draw_rgb24_buffer(dc, &small, x + 52, y + 12);
        free_pixel_buffer(&big);
        free_pixel_buffer(&small);
    }
    ReleaseDC(top, dc);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(headless_save_png(top, screenshot_path("interface_bitmaps.png").c_str()));
}
