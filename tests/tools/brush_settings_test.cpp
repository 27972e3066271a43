// Brush files, the slider scale and the brush tip with its fade.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "controls/curve_record.h"
#include "display/palette.h"
#include "foundation/args.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "masks/brush_tip.h"
#include "masks/mask_brush.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"
#include "tools/brush_settings.h"
#include "transformations/overlays/overlay_geometry.h"

namespace
{

// Checks the text formats the program reads values from, the logarithmic brush slider, and the
// pixel masks made for a brush tip. The file tests write raw bytes into a temporary folder and
// load them back; the loaders, the savers and make_brush_tip return true on failure, so
// ASSERT_FALSE marks success. The tip tests refill the same buffers call after call and count or
// sample pixels. Segments and fades work in steps: a begin call sets the start, and the next calls
// advance from there.
bool load_text(const temp_folder &folder, const std::string &text, brush_settings *b)
{
    write_bytes(folder.file("t.brush"), text);
    return load_brush_settings(folder.wide_file("t.brush").c_str(), b);
}

// Reads one byte per pixel, so it suits gray8 tips. Each comparison adds 0 or 1 to the count.
int count_value(const pixel_buffer *tip, int value)
{
    int n = 0;
    for (int y = 0; y < tip->height; y++)
        for (int x = 0; x < tip->width; x++)
            n += tip->rows[y][x] == value;
    return n;
}

// Compares the count of zeros with the area, so a tip of no size passes as well.
bool all_zero(const pixel_buffer *tip)
{
    return count_value(tip, 0) == tip->width * tip->height;
}

TEST(brush_files, keys_are_clamped_and_decoded)
{
    temp_folder folder;
    brush_settings b;
    // The shape number is 1 + 16384 + 2097152 = 2113537. This single value sets shape1, width and
    // angle together, and here leaves mirror at 0.
    ASSERT_FALSE(load_text(folder,
                           "Brush 1.0\r\nradius 1500\r\nsoftness 250\r\nmode 9\r\nlink 7\r\nsingle -1\r\ntiled 5\r\n"
                           "color 1ff 20 0\r\nshape " +
                               std::to_string(1 | 64 << 8 | 32 << 16) + "\r\nend\r\n",
                           &b));
    EXPECT_EQ(b.radius, 1000);
    EXPECT_EQ(b.softness, 100);
    EXPECT_EQ(b.mode, 9); // Paint's sixteen modes survive
    EXPECT_EQ(b.link, 3);
    // The flags are clamped from both sides: -1 rises to 0, and the 5 given for tiled drops to 1.
    EXPECT_EQ(b.single, 0);
    EXPECT_EQ(b.tiled, 1);
    // Colour parts are hexadecimal: 1ff is 511 and is clamped to 255, while 20 reads as 32.
    EXPECT_EQ(b.color[0], 255);
    EXPECT_EQ(b.color[1], 32);
    EXPECT_EQ(b.color[2], 0);
    EXPECT_EQ(b.shape1, 1);
    EXPECT_DOUBLE_EQ(b.width, 0.75);
    EXPECT_DOUBLE_EQ(b.angle, 45);
    EXPECT_EQ(b.mirror, 0);
}

TEST(brush_files, bad_headers_fail_and_a_missing_end_keeps_what_was_read)
{
    temp_folder folder;
    message_capture boxes;
    brush_settings b;
    EXPECT_TRUE(load_text(folder, "Brush\r\nradius 5\r\nend\r\n", &b));
    EXPECT_TRUE(load_text(folder, "Brush 1.0 x\r\nradius 5\r\nend\r\n", &b));
    // Both refused headers were followed by radius 5, so the 10 a new brush_settings starts with
    // shows that nothing after a bad header is read.
    EXPECT_EQ(b.radius, 10);
    EXPECT_TRUE(load_text(folder, "Brush 1.0\r\nradius 7\r\n", &b));
    // The load reports failure and has still stored 7, so after a missing end the caller cannot
    // assume that its settings are unchanged.
    EXPECT_EQ(b.radius, 7);
    // Has to come before the version 2.0 load, which adds the one message counted below.
    EXPECT_TRUE(boxes.texts.empty());
    // Another version warns and reads on.
    EXPECT_FALSE(load_text(folder, "Brush 2.0\r\nradius 8\r\nend\r\n", &b));
    EXPECT_EQ(b.radius, 8);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(brush_files, write_and_read_back)
{
    temp_folder folder;
    brush_settings b;
    // The fractions compared below, 12.5 and -33.25, are exact in binary, so plain equality works
    // after the trip through text. 0.4, 0.1 and 0.6 are not exact and are not compared.
    b.radius = 12.5, b.transparency = 30, b.spacing = 0.4, b.fade = 0.1, b.shape1 = 3, b.angle = -33.25;
    b.width = 0.6, b.mirror = 1, b.flip = 1, b.mode = 14, b.single = 1, b.color[0] = 1, b.color[1] = 200;
    b.color[2] = 255, b.pressure_controls = 2;
    const std::u16string path = folder.wide_file("b.brush");
    ASSERT_FALSE(save_brush_settings(path.c_str(), &b));
    // A second object, so the values checked can only come from the file.
    brush_settings r;
    ASSERT_FALSE(load_brush_settings(path.c_str(), &r));
    EXPECT_EQ(r.radius, 12.5);
    EXPECT_EQ(r.angle, -33.25);
    EXPECT_EQ(r.mode, 14);
    EXPECT_EQ(r.color[1], 200);
    EXPECT_EQ(r.pressure_controls, 2);
    EXPECT_EQ(r.mirror + r.flip + r.single, 3);
}

// A value cut by a NUL (or a quote left open) would read as a shorter one: each kind of file the
// program reads values from refuses such a file whole, and nothing of it is taken.
TEST(value_files, a_nul_or_an_open_quote_in_a_value_refuses_the_file_whole)
{
    temp_folder folder;
    message_capture boxes;
    // load_settings_file gets no path, only names, so the settings folder is pointed at the
    // temporary one first.
    ASSERT_FALSE(set_settings_folder(folder.wide().c_str()));
    // Built by length because a C string literal would end at the NUL. Adding it to a std::string
    // keeps the byte inside the text.
    const std::string nul(1, '\0');
    // Like the three readers after it, returns whether the load failed and whether the target
    // still has its starting values.
    const auto brush = [&](const std::string &text)
    {
        brush_settings b;
        const bool failed = load_text(folder, text, &b);
        return std::make_pair(failed, b.softness == brush_settings{}.softness && b.radius == brush_settings{}.radius);
    };
    const auto curve = [&](const std::string &text)
    {
        write_bytes(folder.file("t.curve"), text);
        curve_record c;
        // The identity curve is the known start. The good file's point at 128, 200 lies off it, so
        // a curve that was read cannot pass for an untouched one.
        set_identity_curve(&c);
        const bool failed = load_curve_file(folder.wide_file("t.curve").c_str(), &c);
        return std::make_pair(failed, is_identity_curve(&c));
    };
    const auto palette = [&](const std::string &text)
    {
        write_bytes(folder.file("t.palette"), text);
        // The palette is shared state, so it is reset before the load. The second reset below
        // supplies the default colour to compare with and leaves no test colour behind.
        reset_palette();
        os_file file = no_file;
        // Opening returns true on failure, and the || then skips the load, so load_palette_file
        // does not run on a file that did not open.
        const bool failed =
            open_file_for_reading(folder.wide_file("t.palette").c_str(), &file) || load_palette_file(file);
        int r = 0, g = 0, b = 0, dr = 0, dg = 0, db = 0;
        get_palette_color(1, &r, &g, &b);
        reset_palette();
        get_palette_color(1, &dr, &dg, &db);
        return std::make_pair(failed, r == dr && g == dg && b == db);
    };
    const auto settings = [&](const std::string &text)
    {
        // The path matches the folder, name and extension passed to load_settings_file below.
        write_bytes(folder.file("Add Level/Default.add level"), text);
        arg_list args;
        const bool failed =
            load_settings_file(&args, u"add_level", u"Default", u"Add Level", u".add level", nullptr) != outcome::ok;
        return std::make_pair(failed, args.count == 0);
    };
    const struct
    {
        const char *kind;
        // Each lambda has a type of its own; std::function lets them share one table column.
        std::function<std::pair<bool, bool>(const std::string &)> read;
        std::string good, bad;
    } cases[] = {
        {"brush", brush, "Brush 1.0\r\nradius 30\r\nsoftness 0.9\r\nend\r\n",
         "Brush 1.0\r\nradius 30\r\nsoftness 0." + nul + "9\r\nend\r\n"},
        {"curve", curve, "Curve 1.0\r\nnpts 2\r\nstyle linear\r\npoint 0 0 0\r\npoint 1 128 200\r\nend\r\n",
         "Curve 1.0\r\nnpts 2\r\nstyle linear\r\npoint 0 0 0\r\npoint 1 128 2" + nul + "00\r\nend\r\n"},
        {"palette", palette, "Palette 1.0\r\nncolors 11\r\ncolor 1 9 8 7\r\nend\r\n",
         "Palette 1.0\r\nncolors 11\r\ncolor 1 9 8 7" + nul + "0\r\nend\r\n"},
        {"settings", settings, "add_level 0 amount 50", "add_level 0 amount 5" + nul + "0"},
        {"settings", settings, "", "add_level 0 title \u2033half"},
    };
    for (const auto &c : cases)
    {
        // An empty good text marks a row with only a bad half, as in the open quote case.
        if (!c.good.empty())
        {
            const auto [failed, untouched] = c.read(c.good);
            EXPECT_FALSE(failed) << c.kind;
            // Without this check a reader that changed nothing at all would pass the refusal half
            // too.
            EXPECT_FALSE(untouched) << c.kind << ": the whole file is read";
        }
        // In the bad brush, radius 30 stands before the cut softness, so an untouched radius shows
        // that the sound lines ahead of the fault are dropped as well.
        const auto [failed, untouched] = c.read(c.bad);
        EXPECT_TRUE(failed) << c.kind;
        EXPECT_TRUE(untouched) << c.kind << ": nothing of a refused file is taken";
    }
}

// A user's brush saved by name through a link replaces what the link points at; the tool's own
// default brush replaces the link and leaves its target alone.
TEST(brush_files, the_default_brush_replaces_a_link_at_its_name)
{
    for (const bool own : {false, true})
    {
        // A new folder for each round, since the save with own set turns the link into a plain
        // file.
        temp_folder folder;
        const std::string target = folder.file("elsewhere.txt"), link = folder.file("Default.brush");
        {
            // The stream is a temporary, so the text is flushed and the file closed by the end of
            // this statement, before the save.
            std::ofstream(target) << "precious";
        }
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        brush_settings b;
        ASSERT_FALSE(save_brush_settings(folder.wide_file("Default.brush").c_str(), &b, own));
        std::ifstream in(target);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With own set the target keeps its text and the link is gone; without it the target is
        // overwritten and the link stays.
        EXPECT_EQ(kept == "precious", own) << own;
        EXPECT_EQ(std::filesystem::is_symlink(link), !own) << own;
    }
}

TEST(brush_slider, log_scale_both_ways)
{
    // The numbers fit value = max * (e^(4t) - 1) / (e^4 - 1) with t = slider / 10008. Value 10
    // gives t = ln(1.536) / 4 = 0.1073, slider 1074; slider 5004 gives 1000 * 6.389 / 53.598 =
    // 119.2.
    EXPECT_EQ(map_brush_value_to_slider(10, 1000, 4), 1074);
    EXPECT_EQ(map_brush_value_to_slider(1000, 1000, 4), 10008);
    EXPECT_NEAR(map_slider_to_brush_value(5004, 1000, 4), 119.2, 0.05);
    EXPECT_DOUBLE_EQ(map_slider_to_brush_value(10008, 1000, 4), 1000);
    // The same curve: 5 lands at 594.05 and 0.5 at 66.2, both rounded to whole slider positions.
    EXPECT_EQ(map_value_to_log_slider(5, 1000, 4), 594);
    EXPECT_EQ(map_value_to_log_slider(0.5, 1000, 4), 66);
}

TEST(brush_tip, sizes_and_coverage)
{
    test_buffer tip, outline;
    brush_tip_shape b;
    b.radius = 10, b.softness = 0;
    ASSERT_FALSE(make_brush_tip(b, tip.get(), outline.get(), nullptr));
    // Two radii and the centre pixel: 2 * 10 + 1.
    EXPECT_EQ(tip.b.width, 21);
    // 317 is the number of whole-pixel offsets with dx * dx + dy * dy <= 100. With the next check
    // it shows that softness 0 gives no values between 0 and 255.
    EXPECT_EQ(count_value(tip.get(), 255), 317);
    EXPECT_EQ(count_value(tip.get(), 0), 21 * 21 - 317);
    b.radius = 0.3;
    make_brush_tip(b, tip.get(), outline.get(), nullptr);
    // Radius 0.3 still gets a whole pixel on each side of the centre.
    EXPECT_EQ(tip.b.width, 3);
    b.radius = 10, b.shape = brush_shape_square, b.angle = 45;
    make_brush_tip(b, tip.get(), outline.get(), nullptr);
    // Half the diagonal is 10 * 1.414 = 14.14, rounded up to 15, and 2 * 15 + 1 = 31.
    EXPECT_EQ(tip.b.width, 31);
    EXPECT_EQ(tip.b.rows[0][0], 0); // the turned square's corners fit inside
    // Softness 100: a raised cosine from the rim to the centre.
    b = {};
    // The reset above also drops the square shape and its 45 degree angle, so this tip is round.
    b.radius = 10, b.softness = 100;
    make_brush_tip(b, tip.get(), outline.get(), nullptr);
    EXPECT_EQ(tip.b.rows[10][10], 255);
    // Column 19 is 9 of 10 pixels from the centre, where a raised cosine gives 255 * (1 + cos(0.9
    // pi)) / 2, about 6. The bound of 30 leaves room for rounding.
    EXPECT_LT(tip.b.rows[10][19], 30);
}

TEST(brush_tip, empty_tips)
{
    test_buffer tip, outline, wrong(pixel_type_gray8, 100, 100);
    const struct
    {
        int32_t shape;
        double width, transparency;
        const pixel_buffer *custom;
    } cases[] = {{brush_shape_round, 1, 100, nullptr},
                 {brush_shape_round, 0, 0, nullptr},
                 {brush_shape_square, 0, 0, nullptr},
                 {brush_shape_diamond, 0, 0, nullptr},
                 {brush_shape_custom, 1, 0, nullptr},
                 {brush_shape_custom, 1, 0, wrong.get()}};
    for (const auto &c : cases)
    {
        brush_tip_shape b;
        b.shape = c.shape, b.width = c.width, b.transparency = c.transparency, b.softness = 0;
        // Full transparency, zero width or a custom shape without a usable mask is not an error:
        // the call succeeds and the tip covers nothing.
        ASSERT_FALSE(make_brush_tip(b, tip.get(), outline.get(), c.custom));
        EXPECT_TRUE(all_zero(tip.get())) << c.shape << " " << c.width;
    }
}

TEST(brush_tip, custom_shape_is_resampled_and_turned)
{
    test_buffer custom(pixel_type_gray8, custom_brush_side, custom_brush_side), tip, outline;
    // A bar across the left half.
    for (int y = 0; y < custom_brush_side; y++)
        for (int x = 0; x < custom_brush_side / 2; x++)
            custom.b.rows[y][x] = 255;
    brush_tip_shape b;
    b.shape = brush_shape_custom, b.radius = 10, b.softness = 0, b.transparency = 50;
    ASSERT_FALSE(make_brush_tip(b, tip.get(), outline.get(), custom.get()));
    const int32_t n = tip.b.width / 2;
    // Half of 255 is 127.5, rounded to 128. The outline at the same pixel stays 255, so
    // transparency does not weaken it.
    EXPECT_EQ(tip.b.rows[n][2], 128);
    EXPECT_EQ(outline.b.rows[n][2], 255);
    // Column width - 3 is the mirror image of column 2, so the pair tells which half holds the
    // bar.
    EXPECT_EQ(tip.b.rows[n][tip.b.width - 3], 0);
    b.mirror = 1;
    make_brush_tip(b, tip.get(), outline.get(), custom.get());
    EXPECT_EQ(tip.b.rows[n][2], 0);
    // The bar is the same from top to bottom, so half a turn moves it to the right as mirroring
    // does. Mirror is cleared first, or the two would cancel out.
    b.mirror = 0, b.angle = 180;
    make_brush_tip(b, tip.get(), outline.get(), custom.get());
    EXPECT_EQ(tip.b.rows[n][tip.b.width - 3], 128);
}

TEST(brush_dabs, segments_and_fade)
{
    int32_t x = 0, y = 0;
    // A start of -1, -1 means there is no previous point: one dab comes out at the end point, and
    // no line is drawn from the corner.
    begin_stroke_segment(-1, -1, 5, 7, 3);
    ASSERT_TRUE(next_stroke_dab(&x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    EXPECT_FALSE(next_stroke_dab(&x, &y));
    int32_t opacity = 0;
    begin_stroke_fade(&opacity);
    // These values fit a factor of 1 - fade^3 with rounding at each step. For 0.5 it is 0.875: 255
    // becomes 223.1, 223 becomes 195.1 and 195 becomes 170.6.
    const int expected[] = {255, 223, 195, 171};
    for (int e : expected)
    {
        EXPECT_EQ(opacity, e);
        next_stroke_fade(&opacity, 0.5);
    }
    begin_stroke_fade(&opacity);
    next_stroke_fade(&opacity, 1);
    EXPECT_EQ(opacity, 0);
    // A fade outside 0..1 from a settings line never makes the opacity negative or raises it.
    for (double fade : {2.0, -2.0})
    {
        // By that factor, 2 would give -7 and -2 would give 9, so unlimited steps would leave
        // 0..255 at once.
        begin_stroke_fade(&opacity);
        for (int i = 0; i < 3; i++)
        {
            next_stroke_fade(&opacity, fade);
            EXPECT_GE(opacity, 0);
            EXPECT_LE(opacity, 255);
        }
    }
}

} // namespace
