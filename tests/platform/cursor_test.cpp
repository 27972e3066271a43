// Cursor records: stock and program cursors with hotspots, images and desktop names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <cairo.h>

#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "platform/win/win_cursor.h"
#include "tests/support/test_output.h"

namespace
{
// Checks that cursor handles, looked up by integer id or by string name, lead to one shared record
// with an image, a hotspot, a desktop name and a system id. A single table of names drives both
// the main test and the contact sheet that it writes at its end. Two shorter tests cover lookups
// that find nothing, icon handles passed as cursors, and the way a set cursor reaches the headless
// backend. get_cursor_image returns true on failure, so success is tested with a negation.
struct named_cursor
{
    LPCWSTR name;
    // Null means that no desktop name is expected, and the test then wants a null answer.
    const char *desktop;
};

const named_cursor all_cursors[] = {
    {IDC_ARROW, "default"},        {IDC_IBEAM, "text"},        {IDC_WAIT, "wait"},
    {IDC_CROSS, "crosshair"},      {IDC_UPARROW, nullptr},     {IDC_SIZENWSE, "nwse-resize"},
    {IDC_SIZENESW, "nesw-resize"}, {IDC_SIZEWE, "ew-resize"},  {IDC_SIZENS, "ns-resize"},
    {IDC_SIZEALL, "move"},         {IDC_NO, "not-allowed"},    {IDC_HAND, "pointer"},
    {u"IDCROSSCURSOR", nullptr},   {u"IDHANDCURSOR", nullptr}, {u"IDROTATECURSOR", nullptr},
    {u"IDPENCURSOR", nullptr},
};

// Saves every cursor side by side, twice as large, on grey, for a look.
void save_contact_sheet()
{
    const int n = (int)(sizeof all_cursors / sizeof all_cursors[0]);
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n * 72, 72);
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.65);
    cairo_paint(cr);
    for (int i = 0; i < n; i++)
    {
        cursor_image im;
        // True means there is no image; the slot stays grey, and nothing has been created yet that
        // would need destroying.
        if (get_cursor_image(LoadCursorW(nullptr, all_cursors[i].name), &im))
            continue;
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width, im.height);
        uint32_t *px = (uint32_t *)cairo_image_surface_get_data(s);
        // Cairo gives the stride in bytes and may pad rows, so rows are stepped by stride in
        // pixels and not by im.width.
        int stride = cairo_image_surface_get_stride(s) / 4;
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++)
            {
                uint32_t p = im.argb[y * im.width + x], a = p >> 24;
                // Cairo's ARGB32 wants colours already multiplied by alpha. A channel of 200 at
                // alpha 128 becomes 200 * 128 / 255 = 100.
                auto pre = [&](int shift) { return (((p >> shift) & 0xFF) * a / 255) << shift; };
                px[y * stride + x] = (a << 24) | pre(16) | pre(8) | pre(0);
            }
        // The pixels were written without cairo knowing, so it has to be told before the surface
        // is used as a source.
        cairo_surface_mark_dirty(s);
        cairo_save(cr);
        // A slot is 72 wide: a margin of 4, the 32 pixel image doubled to 64, and 4 again.
        cairo_translate(cr, i * 72 + 4, 4);
        cairo_scale(cr, 2, 2);
        cairo_set_source_surface(cr, s, 0, 0);
        // The filter belongs to the current source, so it is set after the source; it keeps cursor
        // pixels as sharp 2 by 2 blocks.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        // the hotspot in red
        cairo_set_source_rgb(cr, 1, 0, 0);
        // The scaling has been undone by now, so the hotspot is doubled by hand: (5, 3) in slot 1
        // lands at x = 72 + 4 + 10 = 86, y = 10.
        cairo_rectangle(cr, i * 72 + 4 + 2 * im.hotspot_x, 4 + 2 * im.hotspot_y, 2, 2);
        cairo_fill(cr);
        cairo_surface_destroy(s);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(sheet, screenshot_path("cursors.png").c_str());
    cairo_surface_destroy(sheet);
}
} // namespace

TEST(cursor, every_named_cursor_is_one_shared_record_with_an_image_at_its_hotspot)
{
    for (const named_cursor &c : all_cursors)
    {
        std::string what = IS_INTRESOURCE(c.name) ? std::to_string((uintptr_t)c.name) : "own";
        HCURSOR h = LoadCursorW(nullptr, c.name);
        ASSERT_NE(h, nullptr) << what;
        // Asking with the module handle instead of null must give the same handle, not a second
        // copy.
        EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), c.name), h) << what;
        cursor_image im;
        ASSERT_FALSE(get_cursor_image(h, &im)) << what;
        // The loops below index with a fixed width of 32, so another size has to stop the test
        // here.
        ASSERT_EQ(im.width, 32);
        ASSERT_EQ(im.height, 32);
        ASSERT_TRUE(im.hotspot_x >= 0 && im.hotspot_x < 32 && im.hotspot_y >= 0 && im.hotspot_y < 32) << what;
        // The shape reaches the hotspot (within a pixel), and has a transparent surround.
        bool near_hotspot = false;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
            {
                int x = im.hotspot_x + dx, y = im.hotspot_y + dy;
                // The range checks come before the mask read: a hotspot at (0, 0) gives x = -1 on
                // the first step.
                if (x >= 0 && y >= 0 && x < 32 && y < 32 && im.mask[y * 32 + x])
                    near_hotspot = true;
            }
        EXPECT_TRUE(near_hotspot) << what;
        int shape = 0;
        for (int i = 0; i < 32 * 32; i++)
        {
            shape += im.mask[i];
            // Mask and alpha must agree pixel by pixel, with the border at half: alpha 128 counts
            // as shape, 127 does not.
            EXPECT_EQ(im.mask[i] != 0, (im.argb[i] >> 24) >= 128);
        }
        EXPECT_GT(shape, 20) << what;
        EXPECT_LT(shape, 32 * 32 / 2) << what;
        EXPECT_EQ(im.mask[31 * 32 + 31] + im.mask[0 * 32 + 31], 0) << what;

        const char *desktop = get_cursor_desktop_name(h);
        if (c.desktop)
            EXPECT_STREQ(desktop, c.desktop);
        else
            EXPECT_EQ(desktop, nullptr) << what;
        EXPECT_EQ(get_cursor_system_id(h), IS_INTRESOURCE(c.name) ? (int)(uintptr_t)c.name : 0);
    }
    // Reached when no ASSERT has failed, since those leave the test at once; failed EXPECTs still
    // get a picture.
    save_contact_sheet();
}

TEST(cursor, program_names_match_in_any_case_and_unknown_cursors_are_none)
{
    EXPECT_EQ(LoadCursorW(nullptr, u"idcrosscursor"), LoadCursorW(nullptr, u"IDCROSSCURSOR"));
    // The string name stands for a cursor of its own, not for another way to reach the system
    // cross.
    EXPECT_NE(LoadCursorW(nullptr, u"IDCROSSCURSOR"), LoadCursorW(nullptr, IDC_CROSS));
    EXPECT_EQ(LoadCursorW(nullptr, u"NOSUCHCURSOR"), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1234)), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, nullptr), nullptr);
    cursor_image im;
    EXPECT_TRUE(get_cursor_image(nullptr, &im));
    // Icons are not cursors, even where the numbers meet.
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(icon, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(get_cursor_image(icon, &im));
    EXPECT_EQ(get_cursor_system_id(icon), 0);
}

TEST(cursor, set_cursor_reaches_the_backend)
{
    headless_reset();
    HCURSOR hand = LoadCursorW(nullptr, u"IDHANDCURSOR");
    SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(headless_current_cursor(), hand);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // SetCursor hands back the cursor it replaces.
    EXPECT_EQ(SetCursor(arrow), hand);
    EXPECT_EQ(headless_current_cursor(), arrow);
}
