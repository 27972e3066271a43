// The stroke engine through Paint, Smudge and the Blur Tool: dabs, pixel operations, the
// settings line and the run entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"
#include "masks/brush_tip.h"
#include "masks/mask_brush.h"
#include "tools/blur_tool.h"
#include "tools/paint.h"
#include "tools/smudge.h"
#include "transformations/transformation_table.h"

namespace
{

// Drives the brush engine on small in-memory images and checks the painted pixels, the stored
// strokes and the settings line. A test sets colour and mode in the engine's brush, calls brush()
// to apply them and rebuild the tip, then stroke() to paint and record. line() turns the recorded
// strokes into text and parse() reads such text back; process_brush_strokes then paints the output
// from the stored strokes. Other tests step dabs and fades directly, or go through the
// transformation table with real image nodes.
struct engine_fixture
{
    // The engine is given pointers to these buffers. Declared before it, they are built first and
    // destroyed last.
    test_buffer input, output;
    brush_engine e;

    engine_fixture(const brush_tool_kind *kind, uint32_t type, int32_t w, int32_t h, int fill = 0)
        : input(type, w, h), output(type, w, h)
    {
        // Fills bytes, not samples: on a 16-bit image a fill of 0x80 makes every sample 0x8080.
        for (int y = 0; y < h; y++)
            std::memset(input.b.rows[y], fill, size_t(input.b.row_bytes));
        init_brush_engine(&e, kind, nullptr, input.get(), output.get());
        // With no strokes yet this brings the input's pixels into the output. A test that changes
        // the input afterwards has to call it again.
        process_brush_strokes(&e);
    }

    void brush(double radius, double softness, double transparency, double spacing = 0.25)
    {
        e.brush.radius = radius, e.brush.softness = softness, e.brush.transparency = transparency;
        e.brush.spacing = spacing;
        // Passes the engine's own brush back in, so colour and mode must be set before brush() is
        // called to go along with the new sizes.
        set_engine_brush(&e, e.brush);
        rebuild_brush_tip(&e);
    }

    // One point makes a click. Strokes that must be checked between points use the begin, add and
    // finish calls directly.
    void stroke(std::initializer_list<std::pair<int, int>> points)
    {
        begin_brush_stroke(&e);
        for (auto [x, y] : points)
            add_stroke_point(&e, 0, 0, x, y, -1, false);
        finish_brush_stroke(&e);
    }

    std::u16string line() const { return write_brush_tool_line(&e, false); }

    // The tokens belong to args, so they are freed only after parsing. Tests that look at pixels
    // afterwards call process_brush_strokes themselves.
    void parse(const std::u16string &text)
    {
        arg_list args;
        split_args(&args, text.c_str());
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        free_args(&args);
    }

    int at(const pixel_buffer *b, int x, int y, int c = 0) const
    {
        // Rows are byte pointers, so 16-bit types are cast before indexing. The index counts
        // samples: pixel x of a colour image starts at 3 * x.
        if (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48)
            return reinterpret_cast<const uint16_t *>(b->rows[y])[x * (b->type == pixel_type_rgb48 ? 3 : 1) + c];
        return b->rows[y][x * (b->type == pixel_type_rgb24 ? 3 : 1) + c];
    }
};

// Uses a's height and row_bytes for both buffers, so they must have the same size and type.
bool same_pixels(const pixel_buffer *a, const pixel_buffer *b)
{
    for (int y = 0; y < a->height; y++)
        if (std::memcmp(a->rows[y], b->rows[y], size_t(a->row_bytes)))
            return false;
    return true;
}

TEST(brush_engine, spacing_steps_dabs_along_a_move)
{
    // A move is cut into equal parts no shorter than the step, at least one, with fractions
    // dropped. Ten pixels at step 3 make three parts: 3.33, 6.67 and 10 give 3, 6 and 10. The
    // start is left out and the end is always a dab.
    const struct
    {
        int x0, y0, x1, y1, step;
        std::vector<std::pair<int, int>> dabs;
    } cases[] = {{0, 0, 10, 0, 3, {{3, 0}, {6, 0}, {10, 0}}},
                 {0, 0, 10, 3, 4, {{5, 1}, {10, 3}}},
                 {0, 0, 2, 0, 5, {{2, 0}}}};
    for (const auto &c : cases)
    {
        begin_stroke_segment(c.x0, c.y0, c.x1, c.y1, c.step);
        std::vector<std::pair<int, int>> got;
        int32_t x, y;
        while (next_stroke_dab(&x, &y))
            got.push_back({x, y});
        EXPECT_EQ(got, c.dabs);
    }
    // Radius 10 and spacing 0.25 step 3 pixels: a move of 2 from the last dab paints nothing.
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 40, 9);
    f.e.brush.color[0] = 255;
    f.brush(10, 0, 0, 0.25);
    // The stroke is kept open so that the output can be read after each point.
    begin_brush_stroke(&f.e);
    add_stroke_point(&f.e, 0, 0, 5, 4, -1, false);
    add_stroke_point(&f.e, 0, 0, 7, 4, -1, false);
    // The dab at 5 reaches x 15 and one at 7 would reach 17, so an empty pixel 16 shows that the
    // second point painted nothing.
    EXPECT_EQ(f.at(f.output.get(), 16, 4), 0);
    // Distance counts from the last dab at 5, not from the point at 7. That makes 3 pixels, a full
    // step, and the new dab reaches 18.
    add_stroke_point(&f.e, 0, 0, 8, 4, -1, false);
    EXPECT_EQ(f.at(f.output.get(), 18, 4), 255);
}

TEST(brush_engine, dabs_outside_the_image_are_dropped_but_their_fade_counts)
{
    // The kept dabs are exactly the full segment's dabs inside the box, in order; the dropped
    // ones are counted on each side.
    const struct
    {
        int x0, y0, x1, y1, step;
    } segments[] = {{-50, 3, 60, 7, 3}, {60, 7, -50, 3, 2}, {5, -40, 8, 45, 1}, {4, 4, 6, 5, 1},
                    {-30, -30, -10, -12, 1}, {-1, -1, 5, 5, 1}, {20, 40, -20, -40, 7}};
    for (const auto &c : segments)
    {
        std::vector<std::pair<int, int>> all, kept;
        int32_t x, y;
        begin_stroke_segment(c.x0, c.y0, c.x1, c.y1, c.step);
        while (next_stroke_dab(&x, &y))
            all.push_back({x, y});
        // The first walk used the segment up, so it is begun again before clipping.
        begin_stroke_segment(c.x0, c.y0, c.x1, c.y1, c.step);
        // Starting at -1 makes the sum below fail if a count is left unset.
        int64_t before = -1, after = -1;
        // The box includes its far edges, hence the <= 12 and <= 9 in the comparison below.
        clip_stroke_segment(0, 0, 12, 9, &before, &after);
        while (next_stroke_dab(&x, &y))
            kept.push_back({x, y});
        std::vector<std::pair<int, int>> inside;
        for (auto [px, py] : all)
            if (px >= 0 && px <= 12 && py >= 0 && py <= 9)
                inside.push_back({px, py});
        EXPECT_EQ(kept, inside) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // Every dab is either kept or counted on one side; the fade of the kept ones depends on
        // how many came before.
        EXPECT_EQ(before + int64_t(kept.size()) + after, int64_t(all.size()));
    }
    // Skipped dabs fade as drawn ones do.
    for (double fade : {0.0, 0.05, 0.3, 1.5})
    {
        int32_t a = 0, b = 0;
        begin_stroke_fade(&a);
        for (int i = 0; i < 40 && a != 0; i++)
            next_stroke_fade(&a, fade);
        begin_stroke_fade(&b);
        // Must match the stepwise rounding, not one power. With a factor of 1 - fade^3, fade 0.05
        // takes 255 to 254.97, which rounds back to 255 every time, while forty steps at once
        // would give 254.
        skip_stroke_fade(&b, fade, 40);
        EXPECT_EQ(a, b) << fade;
    }
    // A stroke to a point two billion pixels away replays at once, and only its near end paints.
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 13, 9);
    f.e.brush.color[0] = 255;
    f.brush(2, 0, 0, 0.25);
    f.stroke({{6, 4}, {2000000000, 4}});
    // Sends the far point through the text form, so the replay and not just the live stroke has to
    // cope with the distance.
    f.parse(f.line());
    process_brush_strokes(&f.e);
    EXPECT_EQ(f.at(f.output.get(), 6, 4), 255);
    EXPECT_EQ(f.at(f.output.get(), 12, 4), 255);
    // Row 0 is 4 pixels from the stroke's row, outside radius 2.
    EXPECT_EQ(f.at(f.output.get(), 6, 0), 0);
}

TEST(paint, copy_transparency_and_modes)
{
    const struct
    {
        paint_mode mode;
        int color, under, expected;
        double transparency;
    } cases[] = {
        {paint_mode_copy, 255, 0, 255, 0},        {paint_mode_copy, 255, 0, 128, 50},
        {paint_mode_add, 128, 200, 255, 0},       {paint_mode_subtract, 128, 200, 72, 0},
        {paint_mode_lighten, 0, 90, 90, 0},       {paint_mode_darken, 255, 90, 90, 0},
        {paint_mode_color_burn, 0, 90, 0, 0},     {paint_mode_color_dodge, 20, 255, 255, 0},
        {paint_mode_hsv_hue, 255, 90, 255, 0}, // gray images take hue modes as Copy
    };
    for (const auto &c : cases)
    {
        engine_fixture f(&paint_tool_kind, pixel_type_gray8, 30, 30, c.under);
        f.e.brush.mode = c.mode;
        // The second colour part is made different on purpose: a gray image must take its value
        // from color[0] alone.
        f.e.brush.color[0] = c.color, f.e.brush.color[1] = 255 - c.color;
        f.brush(5, 0, c.transparency);
        f.stroke({{15, 15}});
        EXPECT_EQ(f.at(f.output.get(), 15, 15), c.expected) << c.mode;
        // Pixel 2, 2 is 13 away from the click in both directions, far outside radius 5.
        EXPECT_EQ(f.at(f.output.get(), 2, 2), c.under) << c.mode;
    }
}

TEST(paint, colour_images_take_every_channel_and_hue_keeps_gray)
{
    engine_fixture f(&paint_tool_kind, pixel_type_rgb24, 20, 20, 0);
    f.e.brush.color[0] = 255, f.e.brush.color[1] = 0, f.e.brush.color[2] = 0;
    f.brush(3, 0, 0);
    f.stroke({{10, 10}});
    // color[0] arrives in sample 2 of the pixel: the image stores its channels in the reverse
    // order of the brush colour.
    EXPECT_EQ(f.at(f.output.get(), 10, 10, 2), 255);
    EXPECT_EQ(f.at(f.output.get(), 10, 10, 1), 0);
    EXPECT_EQ(f.at(f.output.get(), 10, 10, 0), 0);
    engine_fixture g(&paint_tool_kind, pixel_type_rgb48, 20, 20, 0x80);
    g.e.brush.mode = paint_mode_hsv_hue;
    g.e.brush.color[0] = 255, g.e.brush.color[1] = 0, g.e.brush.color[2] = 0;
    g.brush(3, 0, 0);
    g.stroke({{10, 10}});
    // A gray pixel has no saturation, so giving it a red hue changes nothing.
    EXPECT_EQ(g.at(g.output.get(), 10, 10, 0), 0x8080);
    EXPECT_EQ(g.at(g.output.get(), 10, 10, 2), 0x8080);
}

TEST(paint, amount_zero_keeps_the_input_and_paints_the_layer)
{
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 20, 20, 10);
    f.e.amount.amount = 0;
    f.e.brush.color[0] = 255;
    f.brush(3, 0, 0);
    f.stroke({{10, 10}});
    EXPECT_EQ(f.at(f.output.get(), 10, 10), 10);
    // The stroke is painted in full into the layer; the amount only decides how much of the layer
    // is mixed into the output.
    EXPECT_EQ(f.at(&f.e.layer, 10, 10), 255);
    f.e.amount.amount = amount_full;
    // Mixes input and layer anew without painting the stroke again, so a changed amount shows only
    // after this call.
    reblend_brush_output(&f.e);
    EXPECT_EQ(f.at(f.output.get(), 10, 10), 255);
}

TEST(paint, entry_forms_and_the_sentinel)
{
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 11, 11);
    // An epstroke entry wins over a stroke entry of the same number; pstroke with pressure
    // control 2 reads three numbers a point.
    f.parse(u"paint 0 nx 11 ny 11 nstrokes 3 brush_radius 4 brush_color 255 "
            u"stroke1 2 0 0 0.25 0 0 0 0 ff 2 1 0.5 0.5 "
            u"epstroke1 3 0 0 0.25 0 0 0 1 0 0 0 0 ff 2 0 1 0.1 0.1 "
            u"pstroke2 5 0 0 0.25 0 0 0 0 ff00 2 2 2 0.2 0.2 0.5 0.9 0.9 0.25");
    // nstrokes counts the sentinel at index 0, so 3 means the sentinel and two real strokes.
    ASSERT_EQ(f.e.strokes.size(), 3u);
    EXPECT_EQ(f.e.strokes[1].brush.radius, 3);
    // Positions are stored as fractions of size - 1: 0.1 * (11 - 1) = 1.
    EXPECT_DOUBLE_EQ(f.e.strokes[1].x[0], 1);
    ASSERT_EQ(f.e.strokes[2].x.size(), 2u);
    EXPECT_DOUBLE_EQ(f.e.strokes[2].pressure[1], 0.25);
    // A stroke entry's colour is hexadecimal with color[0] in the lowest byte, so ff00 sets
    // color[1].
    EXPECT_EQ(f.e.strokes[2].brush.color[1], 255);
    EXPECT_EQ(f.e.brush.radius, 4);
    // A count of two billion reads the entries the line holds, at once.
    f.parse(u"paint 0 nx 11 ny 11 nstrokes 2000000000 brush_radius 4 brush_color 255 "
            u"stroke1 2 0 0 0.25 0 0 0 0 ff 2 1 0.5 0.5 stroke01 5 0 0 0.25 0 0 0 0 ff 2 1 0.5 0.5");
    // Reading stops at the first number with no entry. stroke01 does not count as another entry,
    // so radius 2 from stroke1 stands.
    ASSERT_EQ(f.e.strokes.size(), 2u);
    EXPECT_EQ(f.e.strokes[1].brush.radius, 2);
    // Out-of-range brush values take a brush file's ranges (radius 0..1000, the rest 0..100).
    f.parse(u"paint 0 nx 11 ny 11 nstrokes 2 brush_radius 7777 brush_transparency -5 brush_color 255 "
            u"stroke1 7777 -3 250 0.25 0 0 0 0 ff 2 1 0.5 0.5");
    ASSERT_EQ(f.e.strokes.size(), 2u);
    EXPECT_EQ(f.e.strokes[1].brush.radius, 1000);
    EXPECT_EQ(f.e.strokes[1].brush.transparency, 0);
    EXPECT_EQ(f.e.strokes[1].brush.softness, 100);
    EXPECT_EQ(f.e.brush.radius, 1000);
    EXPECT_EQ(f.e.brush.transparency, 0);
    // nstrokes 0: the sentinel takes the header's brush.
    f.parse(u"paint 0 nx 11 ny 11 nstrokes 0 brush_radius 7 brush_color 16711680");
    ASSERT_EQ(f.e.strokes.size(), 1u);
    EXPECT_EQ(f.e.strokes[0].brush.radius, 7);
    // The header's colour is decimal, unlike a stroke's: 16711680 is 255 * 65536, which puts 255
    // in color[2].
    EXPECT_EQ(f.e.strokes[0].brush.color[2], 255);
    EXPECT_EQ(f.e.strokes[0].brush.color[0], 0);
}

TEST(brush_engine, line_round_trip_and_replay_equal_the_live_strokes)
{
    const brush_tool_kind *kinds[] = {&paint_tool_kind, &smudge_tool_kind, &blur_tool_kind};
    for (const brush_tool_kind *kind : kinds)
    {
        engine_fixture f(kind, pixel_type_rgb24, 61, 41);
        for (int y = 0; y < 41; y++)
            for (int x = 0; x < 61 * 3; x++)
                f.input.b.rows[y][x] = uint8_t(x < 90 ? 0 : 255);
        process_brush_strokes(&f.e);
        f.e.brush.color[0] = 200;
        // Set before the strokes because pressure control 2 makes the line carry a third number
        // for each point.
        f.e.brush.pressure_controls = 2;
        f.brush(5.37, 40, 10, 0.3);
        f.stroke({{10, 10}, {20, 13}, {33, 17}, {50, 30}});
        begin_brush_stroke(&f.e);
        add_stroke_point(&f.e, 0, 0, 40, 5, 0.3, false);
        add_stroke_point(&f.e, 0, 0, 30, 20, -1, false);
        add_stroke_point(&f.e, 0, 0, 20, 35, 0.7, false);
        finish_brush_stroke(&f.e);
        // A copy is needed because the replay below paints over the output.
        test_buffer live(pixel_type_rgb24, 61, 41);
        copy_pixel_buffer(f.output.get(), live.get());
        const std::u16string text = f.line();
        f.parse(text);
        // Writing the parsed strokes again must give the same text, so no position or brush value
        // may drift on a round trip.
        EXPECT_EQ(f.line(), text) << utf16_to_utf8(kind->command);
        ASSERT_FALSE(process_brush_strokes(&f.e));
        EXPECT_TRUE(same_pixels(f.output.get(), live.get())) << utf16_to_utf8(kind->command);
        // Guards the comparison above: if the strokes changed nothing, live and replay would match
        // trivially.
        EXPECT_FALSE(same_pixels(f.output.get(), f.input.get())) << utf16_to_utf8(kind->command);
    }
}

TEST(brush_engine, size_question_undo_and_redo)
{
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 1001, 801);
    message_capture boxes;
    // A global that other code may have changed, so it is set before the line is parsed.
    batch_running = 0;
    const std::u16string line = u"paint 0 nx 1000 ny 800 nstrokes 3 epstroke1 2 0 0 0.25 0 0 0 1 0 0 0 0 ff 2 0 1 0.5 "
                                u"0.5 epstroke2 2 0 0 0.25 0 0 0 1 0 0 0 0 ff 2 0 1 0.2 0.5";
    f.parse(line);
    // The image is one pixel larger than the line's nx and ny in both directions, and no question
    // is asked.
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(f.e.current, 2u);
    // Two pixels wider than nx is too much, although the height matches.
    engine_fixture g(&paint_tool_kind, pixel_type_gray8, 1002, 800);
    g.parse(line);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              u"Warning: Paint input image does not match original image dimensions.\n Clear all painting?");
    EXPECT_EQ(g.e.current, 2u); // answered without Yes: the strokes stay
    // current is the index of the last applied stroke. Two undos bring it from 2 to the sentinel
    // at 0, where a third is refused; redo is refused in the same way at the end.
    EXPECT_TRUE(undo_brush_stroke(&g.e));
    EXPECT_TRUE(undo_brush_stroke(&g.e));
    EXPECT_FALSE(undo_brush_stroke(&g.e));
    EXPECT_TRUE(redo_brush_stroke(&g.e));
    EXPECT_TRUE(redo_brush_stroke(&g.e));
    EXPECT_FALSE(redo_brush_stroke(&g.e));
}

TEST(smudge, clicks_do_nothing_and_dabs_move_a_third)
{
    engine_fixture f(&smudge_tool_kind, pixel_type_gray8, 40, 20, 0);
    for (int y = 0; y < 20; y++)
        for (int x = 20; x < 40; x++)
            f.input.b.rows[y][x] = 255;
    process_brush_strokes(&f.e);
    f.brush(4, 0, 0, 1); // step 4
    f.stroke({{15, 10}});
    EXPECT_TRUE(same_pixels(f.output.get(), f.input.get()));
    // A move of 1 is shorter than the step of 4, so it counts as no movement.
    f.stroke({{15, 10}, {16, 10}});
    EXPECT_TRUE(same_pixels(f.output.get(), f.input.get()));
    // Black dragged over the edge: a white pixel moves a third of the way toward black.
    f.stroke({{18, 10}, {22, 10}});
    // The dab moved 4 pixels, so black from x 18 meets white at 22: 255 * 2 / 3 = 170. Pixel 30
    // lies beyond the dab's reach of 26.
    EXPECT_EQ(f.at(f.output.get(), 22, 10), 170);
    EXPECT_EQ(f.at(f.output.get(), 30, 10), 255);
}

TEST(blur_tool, box_means_with_and_without_a_mask)
{
    test_buffer b(pixel_type_gray8, 7, 7), mask(pixel_type_gray8, 7, 7), zero(pixel_type_gray8, 7, 7);
    b.b.rows[3][3] = 90;
    mask.b.rows[3][3] = 255;
    int32_t m = -1;
    get_box_mean(b.get(), nullptr, 3, 3, 1, &m);
    // Radius 1 gives a box of 3 by 3: 90 / 9 = 10.
    EXPECT_EQ(m, 10);
    get_box_mean(b.get(), mask.get(), 3, 3, 1, &m);
    // The mask weights the mean: only the centre counts, so its 90 is not diluted.
    EXPECT_EQ(m, 90);
    get_box_mean(b.get(), zero.get(), 3, 3, 1, &m);
    // With no weight in the box the result is 0 instead of a division by zero.
    EXPECT_EQ(m, 0);
    // At the corner the box holds only the pixels inside: 4 of them.
    b.b.rows[0][0] = 40;
    get_box_mean(b.get(), nullptr, 0, 0, 1, &m);
    EXPECT_EQ(m, 10);
}

TEST(blur_tool, a_uniform_area_stays_and_a_click_does_nothing)
{
    engine_fixture f(&blur_tool_kind, pixel_type_rgb48, 30, 30, 0x33);
    f.brush(6, 0, 0);
    f.stroke({{10, 10}});
    f.stroke({{10, 10}, {20, 20}});
    // The mean of equal samples must be exactly that sample, so rounding in the 16-bit sums may
    // not shift it.
    EXPECT_TRUE(same_pixels(f.output.get(), f.input.get()));
}

TEST(brush_tools, run_entries_replay_lines_and_refuse_float_images)
{
    // Image nodes hang from a shared root, so it has to exist before any image is made, and it is
    // destroyed at the end of the test.
    ASSERT_FALSE(create_image_root());
    image *source = nullptr, *step = nullptr;
    ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 20, 20, 72));
    // The run entry reads the source's output and writes its result, or its error text, into this
    // node.
    ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 1, bypass_active, u"Paint"));
    const transformation_entry *row = find_transformation(u"paint");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->run, nullptr);
    const std::u16string line = u"paint 0 nx 20 ny 20 nstrokes 2 brush_color 255 epstroke1 3 0 0 0.25 0 0 0 1 0 0 0 "
                                u"0 ff 2 0 1 0.5 0.5";
    arg_list args;
    split_args(&args, line.c_str());
    EXPECT_EQ(row->run(source, step, args.count, args.tokens), 0);
    EXPECT_EQ(step->output.rows[10][10], 255);
    EXPECT_EQ(step->output.rows[0][0], 0);
    // Gives the same source a float buffer, so the second run differs from the first only in the
    // pixel type.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 20, 20, 72));
    EXPECT_NE(row->run(source, step, args.count, args.tokens), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
    // Both runs use the same tokens, so they are freed only after the second.
    free_args(&args);
    for (const char16_t *command : {u"smudge", u"blur_tool"})
        EXPECT_NE(find_transformation(command)->run, nullptr);
    destroy_image_root();
}

} // namespace

namespace
{

TEST(brush_engine, an_image_one_pixel_wide_stores_its_positions_as_zero)
{
    engine_fixture f(&paint_tool_kind, pixel_type_gray8, 1, 9);
    f.e.brush.color[0] = 255;
    f.brush(1, 0, 0);
    f.stroke({{0, 4}});
    const std::u16string text = f.line();
    // With a width of 1, size - 1 is 0 and cannot divide, so x is stored as 0, while y is 4 / (9 -
    // 1) = 0.5. Only color[0] was set, so ffffff shows that the other two parts were already 255.
    EXPECT_NE(text.find(u" epstroke1 1 0 0 0.25 0 0 0 1 0 0 0 0 ffffff 2 0 1 0 0.5"), text.npos) << utf16_to_utf8(text);
    f.parse(text);
    ASSERT_EQ(f.e.strokes.size(), 2u);
    EXPECT_EQ(f.e.strokes[1].x[0], 0);
    // The fraction comes back as 0.5 * 8 = 4.
    EXPECT_EQ(f.e.strokes[1].y[0], 4);
}

} // namespace
