// Layout through its command line and its model: page types, panels, the round trip, the
// geometry rules, the panel list, the grid and the preview.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/args.h"
#include "foundation/preferences.h"
#include "image/pixel_color.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/generated/layout.h"

namespace
{

// Tests run_layout and the Layout model functions on one page image that SetUp builds along with a
// zeroed layout_settings block and a layout_state tying both together. Tests either call run,
// which computes the page from a command line so that at can read its pixels, or load, which only
// parses a line into s for direct calls on the model. Input 0 is the background and input k + 1
// belongs to panel k. Row 0 of a pixel buffer is the bottom row, and panel positions are inches
// from the lower left corner.
class layout_test : public image_tree_test
{
protected:
    image *page = nullptr;
    layout_settings *s = nullptr;
    layout_state state;

    void SetUp() override
    {
        image_tree_test::SetUp();
        // Units 0 are pixels. Setting the preference here keeps a line without a units key from
        // depending on what an earlier test left behind.
        preferences.default_units = 0;
        ASSERT_FALSE(create_top_level_image(&page, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                            u"Layout"));
        // The block must be zeroed and linked into state before set_fresh_layout_panels, which
        // reaches the settings only through state.
        s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
        state.s = s;
        state.img = page;
        state.output = &page->output;
        set_fresh_layout_panels(&state);
    }

    void TearDown() override
    {
        // The panels' own storage goes first, while the block that points to it still exists.
        free_layout_panels(s);
        std::free(s);
        image_tree_test::TearDown();
    }

    // A source image filled with one value, set as input k of the page.
    image *source(int k, uint32_t type, int32_t w, int32_t h, int value, double dpi = 300)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"Source"));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, type, w, h, dpi));
        // 16-bit samples are written one at a time because memset repeats a single byte and could
        // not make a value such as 1000. An rgb48 row has three samples per pixel, so its loop
        // runs to 3 x w.
        for (int32_t y = 0; y < h; y++)
            if (type == pixel_type_gray16 || type == pixel_type_rgb48)
                for (int32_t x = 0; x < w * (type == pixel_type_rgb48 ? 3 : 1); x++)
                    reinterpret_cast<uint16_t *>(img->output.rows[y])[x] = uint16_t(value);
            else
                std::memset(img->output.rows[y], value, size_t(img->output.row_bytes));
        page->inputs[k] = img;
        return img;
    }

    // Keys are appended straight after "layout 0", so a non-empty argument must begin with a
    // space. Settings come from the line alone, not from s; 0 means success.
    uint8_t run(const std::u16string &keys) { return run_line(run_layout, nullptr, page, u"layout 0" + keys); }

    // Parses without computing any pixels. The tokens are freed before a test looks at s, so the
    // strings in the settings must not point into them.
    void load(const std::u16string &keys)
    {
        arg_list args;
        split_args(&args, (u"layout 0" + keys).c_str());
        load_layout_settings(&state, args.count, args.tokens);
        free_args(&args);
    }

    // Channel c counts stored samples, and a color written as ff in a line shows up in channel 2.
    // Gray types have one channel, so c must stay 0 for them.
    int at(int32_t x, int32_t y, int c = 0) const
    {
        const pixel_buffer &b = page->output;
        const int channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
        if (b.type == pixel_type_gray16 || b.type == pixel_type_rgb48)
            return reinterpret_cast<const uint16_t *>(b.rows[y])[x * channels + c];
        return b.rows[y][x * channels + c];
    }
};

// A panel's keys; the rest keep the panel's defaults.
std::u16string panel_keys(int i, const std::u16string &keys)
{
    // Words are taken two at a time and the panel number is put after the first of each pair. With
    // i = 1, "dx0 4 dy0 5" becomes " dx01 4 dy01 5". The number is a single digit, so i must lie
    // in 0 to 9.
    std::u16string out;
    size_t start = 0;
    while (start < keys.size())
    {
        size_t end = keys.find(u' ', start);
        if (end == keys.npos)
            end = keys.size();
        const std::u16string key = keys.substr(start, end - start);
        size_t value_end = keys.find(u' ', end + 1);
        if (value_end == keys.npos)
            value_end = keys.size();
        out += u" " + key + std::u16string(1, char16_t(u'0' + i)) + keys.substr(end, value_end - end);
        start = value_end + 1;
    }
    return out;
}

// The page type is the least that holds everything on it: gray alone gives gray8, a color gives
// rgb24, and a color together with a 16-bit input gives rgb48, even though no single item here is
// 48-bit.
TEST_F(layout_test, page_types_without_panels_and_with_them)
{
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(page->output.type, pixel_type_gray8);
    EXPECT_EQ(page->output.width, 2400);
    EXPECT_EQ(page->output.height, 3000);
    EXPECT_EQ(page->output.resolution, 300);
    EXPECT_EQ(page->output.profile_size, get_working_profile(false).size);
    EXPECT_EQ(at(1000, 2999), 255);

    ASSERT_EQ(run(u" nx 20 ny 10 bg_color ff"), 0);
    EXPECT_EQ(page->output.type, pixel_type_rgb24);
    EXPECT_EQ(at(3, 3, 2), 255);
    EXPECT_EQ(at(3, 3, 0), 0);

    // A gray background image, a 16-bit gray panel with red text: RGB 16.
    source(0, pixel_type_gray8, 10, 10, 200);
    source(1, pixel_type_gray16, 10, 10, 1000);
    // The character U+2033 stands as the quote mark around strings in a command line. At 10 dpi
    // the one inch panel covers 10 x 10 pixels of the 20 x 10 page.
    ASSERT_EQ(run(u" nx 20 ny 10 dpi 10 nobjects 1" + panel_keys(0, u"dx0 0 dy0 0 dx1 1 dy1 1 text \u2033\u2033 text_color ff")),
              0);
    EXPECT_EQ(page->output.type, pixel_type_rgb48);
}

TEST_F(layout_test, background_tiles_from_the_lower_left)
{
    image *bg = source(0, pixel_type_gray8, 100, 100, 0);
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 100; x++)
            bg->output.rows[y][x] = uint8_t(x < 50 && y < 50 ? 10 : 250);
    // Scaled tiles start at columns 0, 50 and 100 and at rows 0 and 50. The limits 60 and 200
    // leave room for resampling to blend 10 and 250 near the edges of a quarter.
    ASSERT_EQ(run(u" nx 120 ny 60 bgscale 0.5"), 0);
    // 50 x 50 tiles: each tile's lower left quarter is dark.
    EXPECT_LT(at(0, 0), 60);
    // Pixel 30, 30 comes from about 60, 60 in the source, outside the dark quarter. Row 59,
    // checked below, is row 9 of the second row of tiles and so is dark again.
    EXPECT_GT(at(30, 30), 200);
    EXPECT_LT(at(50, 0), 60);
    EXPECT_LT(at(100, 50), 60);
    EXPECT_LT(at(0, 59), 60);
    // A background scaled under one pixel takes one.
    ASSERT_EQ(run(u" nx 12 ny 6 bgscale 0.001"), 0);
}

TEST_F(layout_test, panels_mix_mask_fit_and_turned_text)
{
    source(1, pixel_type_gray8, 10, 10, 0);
    const std::u16string half = panel_keys(0, u"dx0 0 dy0 0 dx1 1 dy1 1 amount v1 0.5 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033");
    ASSERT_EQ(run(u" nx 20 ny 20 dpi 10 nobjects 1" + half), 0);
    // Half of black over white is 127.5, rounded up to 128. On the 16-bit page below, the same mix
    // is 32896, which is 128 x 257, the same gray in 16 bits.
    EXPECT_EQ(at(5, 5), 128);
    EXPECT_EQ(at(15, 15), 255);
    source(0, pixel_type_gray16, 4, 4, 65535);
    ASSERT_EQ(run(u" nx 20 ny 20 dpi 10 nobjects 1" + half), 0);
    EXPECT_EQ(page->output.type, pixel_type_gray16);
    EXPECT_EQ(at(5, 5), 32896);
    // With the 16-bit background left in place the page would stay gray16 and its white would read
    // 65535, not the 255 expected below.
    page->inputs[0] = nullptr;

    // A mask at 100 % where black and 0 % where white: the image only where black.
    pixel_buffer &mask = page->mask_slots[0]->mask_pixels;
    // The mask is stretched over its panel whatever its own size or resolution. The panel is about
    // 19 pixels wide, so page column 2 falls in the mask's black half and column 17 in its white
    // half.
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 10, 10, 72));
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 10; x++)
            mask.rows[y][x] = x < 5 ? 0 : 255;
    ASSERT_EQ(run(u" nx 20 ny 20 dpi 10 nobjects 1" +
                  panel_keys(0, u"dx0 0 dy0 0 dx1 1.9 dy1 1.9 amount v1 1 0 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033")),
              0);
    EXPECT_EQ(at(2, 10), 0);
    EXPECT_EQ(at(17, 10), 255);
    // mask is a reference into the page's slot, so this empties the slot itself and the slot stays
    // in place for panel 0.
    free_pixel_buffer(&mask);

    // 3000 x 2000 fitted in a square panel: a centred band the width of the panel, the border
    // hugging it.
    source(1, pixel_type_gray8, 300, 200, 0);
    // The panel spans pixels 10 to 90, both edges counted, hence 81 pixels. A border of 0.1 inch
    // is one pixel at 10 dpi, and its color alone turns a page of gray images into rgb24.
    ASSERT_EQ(run(u" nx 100 ny 100 dpi 10 nobjects 1" +
                  panel_keys(0, u"dx0 1 dy0 1 dx1 9 dy1 9 borderwidth 0.1 border_color ff")),
              0);
    EXPECT_EQ(page->output.type, pixel_type_rgb24);
    // The band covers rows 23..77 (81 x 200 / 300 = 54 rows, centred).
    EXPECT_EQ(at(50, 50, 0), 0);
    EXPECT_EQ(at(50, 24, 0), 0);
    // Rows 20 and 80 lie inside the panel but outside the fitted image. The space that fitting
    // leaves free shows the page and is not filled.
    EXPECT_EQ(at(50, 20, 0), 255); // the page above and below it
    EXPECT_EQ(at(50, 80, 0), 255);
    for (int y : {22, 23, 77, 78}) // the border on the band's edge rows and one beyond
    {
        EXPECT_EQ(at(50, y, 2), 255) << y;
        EXPECT_EQ(at(50, y, 0), 0) << y;
    }

    EXPECT_EQ(layout_text_alignment(1, 0), 2);
    EXPECT_EQ(layout_text_alignment(2, 0), 6);
    EXPECT_EQ(layout_text_alignment(3, 0), 8);
}

TEST_F(layout_test, command_line_round_trip_keeps_every_field)
{
    // The width makes one pixel about 0.000083 of the image, finer than four decimals can express.
    // The crop fraction must therefore be written with more digits, or reading it back could land
    // on a neighboring pixel.
    source(3, pixel_type_gray8, 12001, 5, 0);
    // The number after sequence is a place in the stacking order, counted from the back, and the
    // value is the panel standing there: "sequence0 2" puts panel 2 at the back.
    load(u" nx 1200 ny 900 dpi 150 units 2 bg_color 102030 bgscale 0.75 description \u2033notes here\u2033 snapgrid 0.5 "
         u"displaygrid 2 current_tab 1 nobjects 3 curobject 1 display 0" +
         panel_keys(0, u"sequence 2 bgtype 1 object_color 123456 dx0 0.5 dy0 0.25 dx1 2 dy1 3 text \u2033Hi\u2033 "
                       u"fontsize 20 italic 1 bold 1 text_color ff linespacing 1.5 alignment 7 delta 0.25 borderwidth "
                       u"0.01 border_color ff00 rotation_angle 12.5 orientation 3 proportions 4") +
         panel_keys(1, u"sequence 0 cx0 0.2 cy0 0.3 cx1 0.7 cy1 0.9") +
         panel_keys(2, u"sequence 1 cx0 0.1 cx1 0.9999 cy0 0 cy1 1"));
    EXPECT_EQ(s->panels[2].cx1, 11999);
    EXPECT_EQ(s->panels[1].cx0, 0); // no input: the crop is 0
    const std::u16string first = write_layout_line(s, &state);
    layout_settings *copy = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    // The second state shares the page and its inputs, which turn crop fractions into pixels, but
    // has a zeroed block of its own. Reading back into s would let a field that the parser skips
    // keep its old value and pass.
    layout_state other = state;
    other.s = copy;
    arg_list args;
    split_args(&args, first.c_str());
    load_layout_settings(&other, args.count, args.tokens);
    free_args(&args);
    // Equal lines prove that what is written is also read. The fields are compared as well, since
    // a key missing from both lines would go unnoticed here.
    EXPECT_EQ(write_layout_line(copy, &other), first);
    EXPECT_EQ(copy->panels[2].cx0, s->panels[2].cx0);
    EXPECT_EQ(copy->panels[2].cx1, 11999);
    EXPECT_EQ(copy->sequence[0], 2);
    EXPECT_EQ(copy->panels[0].rotation_angle, 12.5);
    EXPECT_EQ(copy->panels[0].borderwidth, 0.01);
    EXPECT_EQ(std::u16string(copy->panels[0].text), u"Hi");
    EXPECT_EQ(std::u16string(copy->description), u"notes here");
    free_layout_panels(copy);
    std::free(copy);
    EXPECT_TRUE(reported_text().empty());
}

TEST_F(layout_test, command_line_refuses_counts_and_orders_out_of_range)
{
    // Each row gives a line, the values it must leave behind and a part of its message. Too many
    // panels leaves none, a repeated stacking place restores the order 0, 1, and an impossible
    // current panel becomes 0. The last row is valid and must report nothing.
    struct bad_case
    {
        const char16_t *keys;
        int nobjects, curobject, first_sequence;
        const char *message;
    } cases[] = {
        {u" nobjects 257", 0, -1, 0, "Illegal number of panels"},
        {u" nobjects 2 sequence0 1 sequence1 1", 2, -1, 0, "stacking order"},
        {u" nobjects 2 curobject 5", 2, 0, 0, "Illegal current panel"},
        {u" nobjects 2 sequence0 1 sequence1 0 curobject 1", 2, 1, 1, nullptr},
    };
    for (const bad_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.keys));
        load(c.keys);
        EXPECT_EQ(s->nobjects, c.nobjects);
        EXPECT_EQ(s->curobject, c.curobject);
        EXPECT_EQ(s->sequence[0], c.first_sequence);
        // Read once for each row, with or without an expected message: the last row wants empty
        // text after three rows that reported something.
        const std::string text = reported_text();
        if (c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        else
            EXPECT_TRUE(text.empty()) << text;
    }
    // "Arial" is known through its stand-in; a missing font is replaced with a warning.
    load(u" nobjects 1 font_name0 \u2033No Such Font Here\u2033");
    EXPECT_EQ(std::u16string(s->panels[0].font_name), u"Arial");
    EXPECT_TRUE(reported("Referenced font is not installed: No Such Font Here"));
}

TEST_F(layout_test, geometry_rules)
{
    source(1, pixel_type_gray8, 4000, 3000, 0);
    load(u" nobjects 1 curobject 0" + panel_keys(0, u"dx0 1 dy0 1 dx1 5 dy1 5 proportions 0 cx0 0.125 cx1 0.875 cy0 0.1667 cy1 0.8333"));
    layout_panel &p = s->panels[0];
    // Crop edges are inclusive pixels, so 500 to 3499 is 3000 wide and 500 to 2499 is 2000 high.
    // Setting them directly avoids rounding from the fractions in the line.
    p.cx0 = 500, p.cx1 = 3499, p.cy0 = 500, p.cy1 = 2499;
    fit_crop_to_panel(&state, 0, 8);
    // The crop takes the panel's square shape and keeps its diagonal: 3000 x 2000 has a diagonal
    // of about 3606, and a square with that diagonal has sides of 2550. Its center stays where it
    // was.
    EXPECT_NEAR(p.cx1 - p.cx0, 2550, 2);
    EXPECT_NEAR(p.cy1 - p.cy0, 2550, 2);
    EXPECT_NEAR((p.cx0 + p.cx1) / 2.0, 1999.5, 1);

    // Shrink: 4 x 8/3 in at orientation 0, 8/3 x 4 at orientation 1.
    p.proportions = 1, p.cx0 = 0, p.cx1 = 2999, p.cy0 = 0, p.cy1 = 1999;
    // The 3:2 crop keeps the panel's full 4 inch width and cuts the height to 4 x 2 / 3. The panel
    // shrinks about its center, so dy0 + dy1 remains 1 + 5.
    shrink_panel_to_image(&state);
    EXPECT_NEAR(p.dx1 - p.dx0, 4, 1e-9);
    EXPECT_NEAR(p.dy1 - p.dy0, 8.0 / 3, 1e-9);
    EXPECT_NEAR(p.dy0 + p.dy1, 6, 1e-9);
    // The call above changed the panel, so its 4 inch square is restored first. With orientation 1
    // the image stands on its side, and the width is cut in place of the height.
    p.dx0 = p.dy0 = 1, p.dx1 = p.dy1 = 5, p.orientation = 1;
    shrink_panel_to_image(&state);
    EXPECT_NEAR(p.dx1 - p.dx0, 8.0 / 3, 1e-9);
    EXPECT_NEAR(p.dy1 - p.dy0, 4, 1e-9);

    // Mode 3: a 1200 x 600 crop at 300 dpi is 4 x 2 in; wider than the page it is cut to it
    // and the repetition ends.
    p.orientation = 0, p.proportions = 3, p.dx0 = p.dy0 = 1, p.cx0 = p.cy0 = 0, p.cx1 = 1199, p.cy1 = 599;
    // The lower left corner stays fixed: 1 + 1200 / 300 gives 5 and 1 + 600 / 300 gives 3.
    fit_panel_to_image(&state, 0, true);
    EXPECT_NEAR(p.dx1, 5, 1e-9);
    EXPECT_NEAR(p.dy1, 3, 1e-9);
    p.dx0 = 0, p.cx1 = 3999;
    fit_panel_to_image(&state, 0, true);
    // 4000 pixels would take 13.3 inches on an 8 inch page. The crop is cut to 8 x 300 = 2400
    // pixels, so its last column is 2399.
    EXPECT_EQ(p.cx1, 2399);
    EXPECT_LE(p.dx1, 8 + 1e-9);
    EXPECT_TRUE(reported("Panel size exceeds output image size"));

    // Snap to quarter inches; 0 snaps nothing.
    s->snapgrid = 0.25;
    // 1.125 is exactly halfway between two grid lines and goes down; just above it, 1.13 goes up
    // to 1.25.
    for (auto [x, snapped] : {std::pair{1.10, 1.0}, std::pair{1.125, 1.0}, std::pair{1.13, 1.25}})
        EXPECT_DOUBLE_EQ(snap_to_layout_grid(x, s), snapped) << x;
    s->snapgrid = 0;
    EXPECT_EQ(snap_to_layout_grid(1.13, s), 1.13);
}

TEST_F(layout_test, panel_list_order_removal_and_limits)
{
    load(u"");
    for (int k = 0; k < 3; k++)
        ASSERT_FALSE(add_layout_panel(&state));
    // The pointers are kept so that the checks after the removal can tell moved inputs and slots
    // from rebuilt ones.
    image *inputs[3] = {source(1, pixel_type_gray8, 2, 2, 1), source(2, pixel_type_gray8, 2, 2, 2),
                        source(3, pixel_type_gray8, 2, 2, 3)};
    mask_slot *slots[3] = {page->mask_slots[0], page->mask_slots[1], page->mask_slots[2]};
    s->curobject = 0;
    // Each call swaps the current panel with the one directly in front of it: 0 1 2 becomes 1 0 2
    // and then 1 2 0. Panel numbers do not change, only the order.
    bring_panel_forward(s);
    bring_panel_forward(s);
    EXPECT_EQ(s->sequence[0], 1);
    EXPECT_EQ(s->sequence[1], 2);
    EXPECT_EQ(s->sequence[2], 0);
    // Removing panel 0 lowers every higher panel number by one, also inside the stacking order: 1
    // 2 0 loses its 0 and becomes 0 1.
    remove_current_panel(&state);
    EXPECT_EQ(s->nobjects, 2);
    EXPECT_EQ(s->sequence[0], 0); // the former panel 1 at the back
    EXPECT_EQ(s->sequence[1], 1);
    // Panel j keeps slot j and input j + 1.
    EXPECT_EQ(page->inputs[1], inputs[1]);
    EXPECT_EQ(page->inputs[2], inputs[2]);
    EXPECT_EQ(page->inputs[3], nullptr);
    EXPECT_EQ(page->mask_slots[0], slots[1]);
    EXPECT_EQ(page->mask_slots[1], slots[2]);
    EXPECT_EQ(page->mask_slots[0]->slot_number, 0);
    // The mask and input numbers stored in a panel must move with it. Left at 2 and 3, the former
    // panel 2 would refer to the emptied input 3.
    EXPECT_EQ(s->panels[1].amount.mask_slot, 1);
    EXPECT_EQ(s->panels[1].amount.input_index, 2);
    s->curobject = 0;
    cycle_layout_panel(s);
    EXPECT_EQ(s->curobject, 1);
    cycle_layout_panel(s);
    EXPECT_EQ(s->curobject, 0);

    while (s->nobjects < layout_max_panels)
        ASSERT_FALSE(add_layout_panel(&state));
    // A true result means failure. The refused panel must leave the count at the limit.
    EXPECT_TRUE(add_layout_panel(&state));
    EXPECT_EQ(s->nobjects, layout_max_panels);
    EXPECT_TRUE(reported("at most 256 panels"));
}

TEST_F(layout_test, add_like_current_places_beside_below_or_top_left)
{
    load(u"");
    // With no current panel to copy, the new one takes a quarter of the 8 x 10 inch page, 4 x 5
    // inches. Heights are measured from the bottom, so the top quarter starts at 5.
    ASSERT_FALSE(add_panel_like_current(&state)); // top left quarter
    EXPECT_EQ(s->panels[0].dx0, 0);
    EXPECT_EQ(s->panels[0].dy0, 5);
    s->panels[0].fontsize = 20;
    ASSERT_FALSE(add_panel_like_current(&state)); // to its right
    EXPECT_EQ(s->panels[1].dx0, 4);
    EXPECT_EQ(s->panels[1].dy0, 5);
    EXPECT_EQ(s->panels[1].fontsize, 20);
    // Another 4 inch panel to the right would start at 8, the page's edge, so it goes to the left
    // edge with its top at the bottom of the row above.
    ASSERT_FALSE(add_panel_like_current(&state)); // below, at the left edge
    EXPECT_EQ(s->panels[2].dx0, 0);
    EXPECT_EQ(s->panels[2].dy1, 5);
}

TEST_F(layout_test, create_grid_tiles_asks_and_refuses)
{
    load(u"");
    // Two columns and two rows of 4 x 5 inches fill the page exactly. Panel 0 is at the top left,
    // panel 3 at the bottom right, and the last one made becomes current.
    layout_grid g{4, 5, 0, 0, 0, 0, 2, 2};
    ASSERT_EQ(create_grid_panels(&state, &g), 0);
    ASSERT_EQ(s->nobjects, 4);
    EXPECT_EQ(s->panels[0].dx0, 0);
    EXPECT_EQ(s->panels[0].dy1, 10);
    EXPECT_EQ(s->panels[3].dx1, 8);
    EXPECT_EQ(s->panels[3].dy0, 0);
    EXPECT_EQ(s->curobject, 3);

    load(u"");
    layout_grid wide{3, 3, 0, 0, 0, 0, 3, 1};
    tree_test().answers = {IDOK};
    // Three panels of 3 inches need 9 of the 8 available. A result of 2 means the question was
    // accepted and the width reduced, with nothing created yet, so the caller has to call again
    // with the changed grid.
    EXPECT_EQ(create_grid_panels(&state, &wide), 2);
    EXPECT_NEAR(wide.width, 8.0 / 3, 1e-12);
    EXPECT_TRUE(reported("Grid layout too wide"));
    EXPECT_EQ(create_grid_panels(&state, &wide), 0);
    EXPECT_EQ(s->nobjects, 3);

    load(u"");
    layout_grid margins{1, 1, 4, 4, 0, 0, 1, 1};
    // Margins of 4 + 4 inches use up the whole 8 inch width, and leaving nothing for a panel is
    // already refused. A result of 1 means refused.
    EXPECT_EQ(create_grid_panels(&state, &margins), 1);
    EXPECT_TRUE(reported("Combined left and right margins exceed total panel width"));
    // 20 panels of 0.1 inch need only 2 inches each way, so the size is fine and the count of 400
    // alone is refused. The limit is checked before any panel is made.
    layout_grid many{0.1, 0.1, 0, 0, 0, 0, 20, 20};
    EXPECT_EQ(create_grid_panels(&state, &many), 1);
    EXPECT_EQ(s->nobjects, 0);
    EXPECT_TRUE(reported("at most 256 panels"));
}

TEST_F(layout_test, typed_lengths_and_units)
{
    load(u" units 2");
    s->nx = page_units_to_pixels(10, s);
    // Units 2 are centimeters: 10 / 2.54 x 300 is 1181.1 pixels. Changing the resolution keeps the
    // physical size, so at 150 dpi the width is half of that, rounded to 591.
    EXPECT_EQ(s->nx, 1181);
    set_layout_resolution(s, 150);
    EXPECT_EQ(s->nx, 591);
    s->units = 1;
    double inches = 0;
    EXPECT_TRUE(parse_length_field(u"150", &inches, u"Border Width", 0, 100, s));
    EXPECT_TRUE(reported("Border Width value out of range: 150"));
    EXPECT_TRUE(parse_length_field(u"1+", &inches, u"Border Width", 0, 100, s));
    EXPECT_TRUE(reported("Illegal value for Border Width: 1+"));
    s->units = 0, s->dpi = 300;
    // The limits apply to the length in inches, not to the number typed. In pixels at 300 dpi, 150
    // is 0.5 inch and passes the same limit of 100 that refused it in inches.
    EXPECT_FALSE(parse_length_field(u"150", &inches, u"Border Width", 0, 100, s));
    EXPECT_EQ(inches, 0.5);
}

TEST_F(layout_test, preview_grid_lines_and_caches)
{
    load(u" displaygrid 1");
    pixel_buffer preview{};
    ASSERT_FALSE(render_layout_preview(&preview, 81, 101, 100, &state));
    // Grid lines are counted by looking at two neighboring pixels. Column 40 is itself a grid line
    // and is dark in every row, but column 41 is not, so both are dark only on a horizontal line.
    // Rows 50 and 51 do the same for the columns.
    int rows = 0, columns = 0;
    for (int32_t y = 0; y < 101; y++)
        rows += preview.rows[y][40] != 255 && preview.rows[y][41] != 255;
    for (int32_t x = 0; x < 81; x++)
        columns += preview.rows[50][x] != 255 && preview.rows[51][x] != 255;
    // The preview has 10 pixels per inch and one more for the closing edge. Lines at 0, 10, up to
    // 100 make 11, and those at 0 to 80 make 9.
    EXPECT_EQ(rows, 11);
    EXPECT_EQ(columns, 9);
    // Dashes of four pixels from the left and bottom edges; columns are drawn over rows.
    EXPECT_EQ(preview.rows[100][1], 192);
    EXPECT_EQ(preview.rows[100][5], 64);
    EXPECT_EQ(preview.rows[1][0], 192);
    EXPECT_EQ(preview.rows[5][0], 64);

    source(1, pixel_type_gray8, 50, 50, 0);
    load(u" displaygrid 0 nobjects 1" + panel_keys(0, u"dx0 0 dy0 0 dx1 4 dy1 4"));
    ASSERT_FALSE(render_layout_preview(&preview, 81, 101, 100, &state));
    layout_panel &p = s->panels[0];
    ASSERT_TRUE(has_pixels(&p.image_cache));
    const uint8_t *cached = p.image_cache.rows[0];
    p.dx0 += 1, p.dx1 += 1; // moved: the cache stays
    ASSERT_FALSE(render_layout_preview(&preview, 81, 101, 100, &state));
    EXPECT_EQ(p.image_cache.rows[0], cached);
    EXPECT_EQ(preview.rows[10][15], 0);
    p.dx1 += 2; // resized: rebuilt at the new size
    ASSERT_FALSE(render_layout_preview(&preview, 81, 101, 100, &state));
    EXPECT_EQ(p.image_cache.width, 42); // 41 rows high; the fitted width counts both edges
    // A panel 0.001 inch wide is 2 preview pixels wide.
    p.dx1 = p.dx0 + 0.001, p.bgtype = 0;
    // The input is taken away behind the model's back, so the caches are emptied by hand, or the
    // old scaled image could still be drawn.
    page->inputs[1] = nullptr;
    empty_panel_caches(&p);
    p.object_color[0] = p.object_color[1] = p.object_color[2] = 0;
    ASSERT_FALSE(render_layout_preview(&preview, 81, 101, 100, &state));
    int dark = 0;
    // Row 20 is 2 inches up, within the panel's height of 0 to 4 inches. The line turned the
    // display grid off, so only the panel can be black here.
    for (int32_t x = 0; x < 81; x++)
        dark += preview.rows[20][x] == 0;
    EXPECT_EQ(dark, 2);
    free_pixel_buffer(&preview);
}

} // namespace
