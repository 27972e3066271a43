// Layout and Notecard opened from Transformation > Geometry of the running program on a picture:
// Layout gets a panel and a typed page width; Panel Size refuses a width beyond the page and
// stays open; Insert Symbol, one wheel step down, inserts "A" from row 0040; Notecard's crop is
// dragged on the input pane and applied.  Every step is kept as a screenshot for looking at.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

void write_layout_picture(const std::string &path)
{
    write_test_bmp(path, 400, 300,
                   [&](int x, int y, uint8_t *px)
                   { px[0] = uint8_t(y * 255 / 299), px[1] = 120, px[2] = uint8_t(x * 255 / 399); });
}

void xdo(const std::string &command)
{
    run_tool_output("xdotool " + command);
}

void click_at(const desktop_program &program, int x, int y)
{
    xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
}

void drag(const desktop_program &program, int x0, int y0, int x1, int y1)
{
    xdo("mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
    EXPECT_TRUE(wait_until_idle(program));
    for (int step = 1; step <= 4; step++)
    {
        xdo("mousemove " + std::to_string(x0 + (x1 - x0) * step / 4) + " " + std::to_string(y0 + (y1 - y0) * step / 4));
        EXPECT_TRUE(wait_until_idle(program));
    }
    xdo("mouseup 1");
    EXPECT_TRUE(wait_until_idle(program));
}

void shot(const std::string &name)
{
    EXPECT_TRUE(take_screenshot(test_output_path("screenshots/" + name + ".png")));
}

// Transformation > Geometry > the item at dy below the Geometry entry, by the mouse.
void open_geometry_item(const desktop_program &program, const program_frame &pf, int dx, int dy)
{
    click_at(program, pf.title_x(2), pf.bar_top + 8);
    click_at(program, pf.title_x(2) - 2, pf.bar_top + 100);
    click_at(program, pf.title_x(2) + dx, pf.bar_top + 100 + dy);
}

} // namespace

TEST(layout_menus_desktop, layout_and_notecard_from_the_menus)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_layout_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "layout_menus_frame", &pf), "");

    open_geometry_item(program, pf, 162, 110); // Layout...
    const std::string layout = find_program_window(program, "^Layout$");
    ASSERT_FALSE(layout.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect lr = get_screen_rect(layout);
    click_at(program, lr.x + 338, lr.y + 21); // Add new panel
    EXPECT_TRUE(wait_until_idle(program));
    click_at(program, lr.x + 76, lr.y + 48); // the page width, typed in inches
    xdo("key ctrl+a");
    xdo("type 7");
    EXPECT_TRUE(wait_until_idle(program));
    shot("layout_menus_panel");

    // Set Panel Size and Location: a width beyond the 7 in page is refused and the dialog stays.
    click_at(program, lr.x + 577, lr.y + 274);
    const std::string size_dialog = find_program_window(program, "^Set Panel Size and Location$");
    ASSERT_FALSE(size_dialog.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect sr = get_screen_rect(size_dialog);
    click_at(program, sr.x + 205, sr.y + 49); // Width:
    xdo("key ctrl+a");
    xdo("type 9");
    EXPECT_TRUE(wait_until_idle(program));
    shot("layout_menus_panel_size");
    click_at(program, sr.x + 19, sr.y + 19); // OK
    const std::string refused = find_program_window(program, "^Error$");
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(wait_until_idle(program));
    shot("layout_menus_panel_size_refused");
    xdo("key Return");
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_FALSE(program_window_gone(program, "^Set Panel Size and Location$", 0));
    click_at(program, sr.x + 72, sr.y + 19); // Cancel
    EXPECT_TRUE(program_window_gone(program, "^Set Panel Size and Location$"));

    // Insert Symbol from the Text page: one wheel step down shows row 0040 first.
    click_at(program, lr.x + 295, lr.y + 695); // the Text tab
    EXPECT_TRUE(wait_until_idle(program));
    click_at(program, lr.x + 544, lr.y + 352); // Unicode...
    const std::string chart = find_program_window(program, "^Insert Symbol$");
    ASSERT_FALSE(chart.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect cr = get_screen_rect(chart);
    xdo("mousemove " + std::to_string(cr.x + cr.width / 2) + " " + std::to_string(cr.y + cr.height / 2) + " click 5");
    EXPECT_TRUE(wait_until_idle(program));
    shot("layout_menus_insert_symbol");
    click_at(program, cr.x + 86, cr.y + 34); // row 0040, column 1
    xdo("key alt+F4");
    EXPECT_TRUE(program_window_gone(program, "^Insert Symbol$"));
    EXPECT_TRUE(wait_until_idle(program));
    const std::string inserted = test_output_path("screenshots/layout_menus_symbol_inserted.png");
    ASSERT_TRUE(take_screenshot(inserted));
    // The text field holds the "A": dark strokes on its white.
    int ink = 0;
    for (const screen_rgb &c : screenshot_pixels(inserted, lr.x + 10, lr.y + 378, 460, 60))
        ink += c.r < 80 && c.g < 80 && c.b < 80;
    EXPECT_GT(ink, 10);
    click_at(program, lr.x + 88, lr.y + 18); // OK
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, "^Layout$"));

    open_geometry_item(program, pf, 169, 198); // Notecard...
    const std::string notecard = find_program_window(program, "^Notecard$");
    ASSERT_FALSE(notecard.empty());
    EXPECT_TRUE(wait_until_idle(program));
    shot("notecard_menus_opened");
    // The crop's body on the input pane, dragged to the right: it stops at the image's edge.
    drag(program, pf.frame.x + 498, pf.frame.y + 387, pf.frame.x + 598, pf.frame.y + 387);
    shot("notecard_menus_crop_dragged");
    const screen_rect nr = get_screen_rect(notecard);
    click_at(program, nr.x + 88, nr.y + 18); // OK
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, "^Notecard$"));
}
