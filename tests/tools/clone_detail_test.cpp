// Clone and Detail through the stroke engine: source linking, wrapping, recycling, modes, type
// conversion of source images, the settings line with its older forms, and replays that equal
// the live strokes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"
#include "tools/clone.h"
#include "tools/detail.h"
#include "tools/source_dab.h"
#include "transformations/transformation_table.h"

namespace
{

// Runs the Clone and Detail strokes on small synthetic images and checks the resulting samples,
// settings text and source slots. The fixture owns an input, an output and an engine joined to
// both. A test fills the input, sets up a tip, paints strokes, then reads samples back or takes
// the settings line and parses it again. Filling comes first because it also runs the engine,
// which brings the output level with the input before painting. The tests that need extra sources
// or registered entries build an image tree themselves and destroy it at the end.
struct source_fixture
{
    // Declared before the engine, so they exist when the constructor hands their pointers over,
    // and they outlive the engine on destruction.
    test_buffer input, output;
    brush_engine e;

    source_fixture(const brush_tool_kind *kind, uint32_t type, int32_t w, int32_t h) : input(type, w, h), output(type, w, h)
    {
        init_brush_engine(&e, kind, nullptr, input.get(), output.get());
    }

    // Fills every sample from f(x, y, channel) and starts from the input.
    template<typename F>
    void fill(F f)
    {
        // Any type other than the two colour ones counts as one sample per pixel, and any type
        // other than the two 16-bit ones as bytes.
        const int channels = input.b.type == pixel_type_rgb24 || input.b.type == pixel_type_rgb48 ? 3 : 1;
        const bool wide = input.b.type == pixel_type_gray16 || input.b.type == pixel_type_rgb48;
        for (int y = 0; y < input.b.height; y++)
            for (int x = 0; x < input.b.width; x++)
                for (int c = 0; c < channels; c++)
                {
                    // The cast keeps only the low bits, so a pattern meant to be compared with
                    // plain arithmetic must stay within the sample range. For example, 3 * x on 80
                    // columns peaks at 237 and fits a byte.
                    if (wide)
                        reinterpret_cast<uint16_t *>(input.b.rows[y])[x * channels + c] = uint16_t(f(x, y, c));
                    else
                        input.b.rows[y][x * channels + c] = uint8_t(f(x, y, c));
                }
        process_brush_strokes(&e);
    }

    // Softness 0 with transparency 0 lets tests expect exact source values under the tip. Only
    // these four settings are replaced, so a mode, link or recycle flag set on e.brush earlier
    // stays as it was.
    void brush(double radius, double softness, double spacing = 0.25)
    {
        e.brush.radius = radius, e.brush.softness = softness, e.brush.transparency = 0, e.brush.spacing = spacing;
        set_engine_brush(&e, e.brush);
        // The tip depends on radius and softness, so it is rebuilt after they change. Tests that
        // switch only tiled or mode between strokes skip this step.
        rebuild_brush_tip(&e);
    }

    // A stroke as the window starts it: its source point and its first cursor point.
    void stroke(int32_t sx, int32_t sy, std::initializer_list<std::pair<int, int>> points, int32_t index = -1)
    {
        // The list must hold at least one point, since the first one is dereferenced here. It is
        // used twice: as the anchor that defines the offset, and again in the loop as the first
        // painted point.
        const auto first = *points.begin();
        e.source = {index, sx, sy, first.first, first.second};
        // The offset is source minus cursor, so a cursor point plus the offset gives the pixel to
        // read. Source (100, 100) with cursor (300, 100) gives (-200, 0), and painting column 300
        // reads column 100. It is set before the stroke begins.
        e.offset_x = sx - first.first, e.offset_y = sy - first.second;
        begin_brush_stroke(&e);
        for (auto [x, y] : points)
            add_stroke_point(&e, 0, 0, x, y, -1, false);
        finish_brush_stroke(&e);
    }

    // Rows are reached through the row pointers and x is scaled by the samples per pixel, so c
    // selects a channel in stored order: 0 is blue and 2 is red on colour images.
    int at(const pixel_buffer *b, int x, int y, int c = 0) const
    {
        if (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48)
            return reinterpret_cast<const uint16_t *>(b->rows[y])[x * (b->type == pixel_type_rgb48 ? 3 : 1) + c];
        return b->rows[y][x * (b->type == pixel_type_rgb24 ? 3 : 1) + c];
    }

    std::u16string line(bool brush_only = false) const { return write_brush_tool_line(&e, brush_only); }

    // Restores settings and strokes from text. Tests that compare pixels afterwards call
    // process_brush_strokes first to paint the parsed strokes.
    void parse(const std::u16string &text)
    {
        arg_list args;
        split_args(&args, text.c_str());
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
    }
};

// Compares row by row over the row length of a and stops at the first difference. Neither size nor
// type is checked, so both buffers must have the same layout.
bool clone_same_pixels(const pixel_buffer *a, const pixel_buffer *b)
{
    for (int y = 0; y < a->height; y++)
        if (std::memcmp(a->rows[y], b->rows[y], size_t(a->row_bytes)))
            return false;
    return true;
}

TEST(clone, linked_offset_skips_outside_and_tiled_wraps)
{
    source_fixture f(&clone_tool_kind, pixel_type_gray8, 640, 480);
    // The modulus keeps each value within a byte, and neighbouring columns differ, so a sample
    // tells which column was read.
    f.fill([](int x, int, int) { return x % 251; });
    f.brush(5, 0);
    // Source (100, 100), first stroke at (300, 100): offset (-200, 0); the next stroke at
    // (50, 60) reads around (-150, 60), outside the image.
    f.stroke(100, 100, {{300, 100}});
    // Column 100 holds 100, while the unpainted column 300 would hold 300 % 251 = 49.
    EXPECT_EQ(f.at(f.output.get(), 300, 100), 100);
    test_buffer before(pixel_type_gray8, 640, 480);
    copy_pixel_buffer(f.output.get(), before.get());
    // The offset is again -200. With radius 5 the dab reads columns around -155 to -145, all left
    // of the image, so not one pixel may change.
    f.stroke(-150, 60, {{50, 60}});
    EXPECT_TRUE(clone_same_pixels(f.output.get(), before.get()));
    EXPECT_EQ(f.e.source_x, -150);
    // Tiled: the centre wraps to 490 on the 640-pixel source, and so do the dab's columns.
    f.e.brush.tiled = 1;
    f.stroke(-150, 60, {{50, 60}});
    EXPECT_EQ(f.e.source_x, 490);
    // -150 + 640 = 490, and 490 % 251 = 239. The check at column 47 reads -153 + 640 = 487, which
    // shows that the edge of the dab wraps like its centre.
    EXPECT_EQ(f.at(f.output.get(), 50, 60), 490 % 251);
    EXPECT_EQ(f.at(f.output.get(), 47, 60), 487 % 251);
    // Rows below the bottom wrap to the top.
    f.stroke(10, -3, {{200, 200}});
    EXPECT_EQ(f.e.source_y, 477);
    // Adding the size once would give -1 here, so the result must be a true modulus: -481 + 2 *
    // 480 = 479. An exact multiple of the size maps to 0.
    EXPECT_EQ(wrap_source_coordinate(-481, 480), 479);
    EXPECT_EQ(wrap_source_coordinate(960, 480), 0);
}

TEST(clone, recycle_carries_cloned_pixels_and_no_recycle_never_reads_its_own_paint)
{
    for (int recycle : {1, 0})
    {
        source_fixture f(&clone_tool_kind, pixel_type_gray8, 80, 40);
        // A ramp of 3 per column turns a sample into the column it came from. With the offset of
        // -1 used below, a plain copy lowers each pixel by exactly 3.
        f.fill([](int x, int, int) { return 3 * x; });
        f.e.brush.overlapped = recycle;
        f.brush(3, 0, 0.01); // a dab per pixel
        std::initializer_list<std::pair<int, int>> path = {{20, 20}, {40, 20}, {60, 20}};
        f.stroke(19, 20, path);
        // With recycling, a dab reads what earlier dabs painted, so low values from the start of
        // the path travel right. A plain copy would give 3 * 59 = 177 at column 60; the bound of
        // 147 demands a lag of more than ten further columns.
        if (recycle)
            EXPECT_LT(f.at(f.output.get(), 60, 20), 3 * 59 - 30) << "cloned pixels are carried along";
        else
            for (int x = 20; x <= 60; x++)
                EXPECT_EQ(f.at(f.output.get(), x, 20), 3 * (x - 1)) << x;
        // A single dab reads the pixels as they were before it.
        source_fixture g(&clone_tool_kind, pixel_type_gray8, 30, 30);
        g.fill([](int x, int, int) { return 5 * x; });
        g.e.brush.overlapped = recycle;
        g.brush(4, 0);
        // Source and target overlap almost completely here. If the dab read pixels it had just
        // written, one value would smear across the columns; instead column 15 must get 5 * 14 =
        // 70 with either recycle setting.
        g.stroke(14, 15, {{15, 15}});
        for (int x = 12; x <= 18; x++)
            EXPECT_EQ(g.at(g.output.get(), x, 15), 5 * (x - 1)) << x;
    }
}

TEST(clone, modes_amount_and_exact_copy)
{
    source_fixture f(&clone_tool_kind, pixel_type_gray8, 60, 30);
    f.fill([](int x, int, int) { return x < 30 ? 200 : 100; });
    f.brush(4, 50);
    f.e.brush.link = clone_link_fixed;
    // Lighten Only keeps the 200 under a source of 100; Darken Only the 100 under 200.
    f.e.brush.mode = 1;
    // The cursor is on the 200 half and the source on the 100 half, so the lighter result leaves
    // 200. The same stroke in mode 0 further down gives 100, which proves that the mode made the
    // difference.
    f.stroke(45, 15, {{15, 15}});
    EXPECT_EQ(f.at(f.output.get(), 15, 15), 200);
    f.e.brush.mode = 2;
    f.stroke(15, 15, {{45, 15}});
    EXPECT_EQ(f.at(f.output.get(), 45, 15), 100);
    f.e.brush.mode = 0;
    f.stroke(45, 15, {{15, 15}});
    EXPECT_EQ(f.at(f.output.get(), 15, 15), 100);
    // Amount 5004: a = 127 and the output is the input mixed with the layer.
    f.e.amount.amount = 5004;
    EXPECT_EQ(get_dab_amount(&f.e).a1, 127);
    // The target (10, 10) lies outside the earlier radius 4 dabs at (15, 15), so the input there
    // is still 200. The layer must take the full 100, with the amount applied only when the output
    // is mixed.
    f.stroke(45, 15, {{10, 10}});
    EXPECT_EQ(f.at(f.output.get(), 10, 10), mix8_table(200, f.at(&f.e.layer, 10, 10), 127));
    EXPECT_EQ(f.at(&f.e.layer, 10, 10), 100);
}

TEST(clone, extra_input_sources_convert_to_the_output_type)
{
    ASSERT_FALSE(create_image_root());
    image *top = nullptr, *src = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    ASSERT_FALSE(create_top_level_image(&src, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&src->output, pixel_type_rgb48, 20, 10, 72));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++)
        {
            uint16_t *p = reinterpret_cast<uint16_t *>(src->output.rows[y]) + 3 * x;
            // The three channels follow different formulas, so a swapped channel or axis shows up.
            // All values fit 16 bits; pixel (6, 4) holds blue 6007, green 8300 and red 44006.
            p[0] = uint16_t(1000 * x + 7), p[1] = uint16_t(2000 * y + 300), p[2] = uint16_t(50000 - 999 * x); // B G R
        }
    image *clone = nullptr;
    // The last number is the input count: slot 0 is the image's own input and slot 1 takes the
    // extra source. A stroke with source index 1 reads inputs[1].
    ASSERT_FALSE(insert_image_after(&clone, top, 1, 0, 1, 2, bypass_active, u"Clone"));
    clone->inputs[1] = src;
    const uint16_t *p = reinterpret_cast<const uint16_t *>(src->output.rows[4]) + 3 * 6;
    // One 16-bit colour source is expected in each output type. For 8-bit gray the channels are
    // reduced first and weighted afterwards, which can round differently from the other order. The
    // luma call takes red first, hence p[2], p[1], p[0].
    struct
    {
        uint32_t type;
        int expected[3];
    } rows[] = {
        {pixel_type_gray8,
         {get_luma8(bit_depth_16_to_8[p[2]], bit_depth_16_to_8[p[1]], bit_depth_16_to_8[p[0]]), 0, 0}},
        {pixel_type_gray16, {get_luma8(p[2], p[1], p[0]), 0, 0}},
        {pixel_type_rgb24, {bit_depth_16_to_8[p[0]], bit_depth_16_to_8[p[1]], bit_depth_16_to_8[p[2]]}},
        {pixel_type_rgb48, {p[0], p[1], p[2]}},
    };
    for (const auto &row : rows)
    {
        source_fixture f(&clone_tool_kind, row.type, 40, 30);
        f.e.img = clone;
        f.fill([](int, int, int) { return 0; });
        f.e.brush.link = clone_link_one_to_one;
        f.brush(3, 0);
        f.stroke(6, 4, {{6, 4}}, 1);
        for (int c = 0; c < (row.type == pixel_type_rgb24 || row.type == pixel_type_rgb48 ? 3 : 1); c++)
            EXPECT_EQ(f.at(f.output.get(), 6, 4, c), row.expected[c]) << row.type;
        // Beyond the smaller source nothing is painted.
        f.stroke(25, 4, {{25, 4}}, 1);
        EXPECT_EQ(f.at(f.output.get(), 25, 4), 0);
        // One to One, Copy, softness 0 copies the source exactly where the tip is full.
        if (row.type == pixel_type_rgb48)
        {
            EXPECT_EQ(f.at(f.output.get(), 7, 5, 2), reinterpret_cast<const uint16_t *>(src->output.rows[5])[3 * 7 + 2]);
        }
    }
    // A record naming an empty slot paints from the own input.
    {
        source_fixture f(&clone_tool_kind, pixel_type_gray8, 40, 30);
        f.e.img = clone;
        // The stroke below still asks for index 1. It must fall back to the own input, where
        // column 30 holds 30, while an unpainted column 10 would hold 10.
        clone->inputs[1] = nullptr;
        f.fill([](int x, int, int) { return x; });
        f.brush(2, 0);
        f.stroke(30, 10, {{10, 10}}, 1);
        EXPECT_EQ(f.at(f.output.get(), 10, 10), 30);
    }
    destroy_image_root();
}

TEST(clone, settings_line_versions_missing_sources_and_the_size_question)
{
    source_fixture f(&clone_tool_kind, pixel_type_gray8, 640, 480);
    const std::u16string fresh = f.line();
    EXPECT_NE(fresh.find(u"clone 1 nx 640 ny 480 "), std::u16string::npos) << utf16_to_utf8(fresh);
    // No stroke has been painted yet: the count includes entry 0, which holds the current brush.
    // That is why strokes.size() and nstrokes are one more than the painted strokes throughout.
    EXPECT_NE(fresh.find(u" nstrokes 1 "), std::u16string::npos);
    EXPECT_NE(fresh.find(u" epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 0 0 0 1 0 -1 640 480 0 0 0 0 0"),
              std::u16string::npos)
        << utf16_to_utf8(fresh);
    EXPECT_EQ(f.line(true), fresh) << "the brush-only line keeps entry 0";
    f.fill([](int x, int y, int) { return (x + y) % 256; });
    f.brush(6, 30);
    f.stroke(100, 100, {{300, 100}, {320, 120}});
    f.stroke(50, 50, {{200, 300}, {210, 310}});
    f.stroke(60, 60, {{400, 400}});
    // Three strokes are painted and one is undone, which leaves two plus entry 0, so the line must
    // say nstrokes 3. The live copy is taken after the undo, so it matches what the text
    // describes.
    EXPECT_TRUE(undo_brush_stroke(&f.e));
    test_buffer live(pixel_type_gray8, 640, 480);
    copy_pixel_buffer(f.output.get(), live.get());
    const std::u16string text = f.line();
    EXPECT_NE(text.find(u" nstrokes 3 "), std::u16string::npos);
    f.parse(text);
    // Writing, parsing and writing again must give identical text, so no field may be lost or
    // rounded differently on the way.
    EXPECT_EQ(f.line(), text);
    ASSERT_FALSE(process_brush_strokes(&f.e));
    EXPECT_TRUE(clone_same_pixels(f.output.get(), live.get())) << "the replay equals the live strokes";

    message_capture boxes;
    batch_running = 0;
    // Version 0 numbers sources without the brush slot; a missing one is told once and its
    // points dropped; the oldest form keeps them for the own input.
    f.parse(u"clone 0 nx 640 ny 480 nstrokes 3 epstroke1 5 0 0 0.25 0 0 0 1 0 0 0 0 0 0 1 0 0 640 480 0.1 0.1 0.2 0.2 "
            u"1 0.2 0.2 stroke2 5 0 0 0.25 0 0 0 0 0 0 1 4 640 480 0.1 0.1 0.3 0.3 1 0.3 0.3");
    // The fatal assert on the count ends the test before an empty list could be indexed on the
    // next line.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Error: Missing source image");
    ASSERT_EQ(f.e.strokes.size(), 3u);
    EXPECT_EQ(f.e.strokes[1].source.index, -1);
    EXPECT_TRUE(f.e.strokes[1].x.empty());
    EXPECT_EQ(f.e.strokes[2].x.size(), 1u);
    // 640 x 480 read on 1280 x 960 asks; on 641 x 480 it does not.
    boxes.texts.clear();
    source_fixture big(&clone_tool_kind, pixel_type_gray8, 1280, 960);
    big.parse(text);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Warning: Clone input image does not match original image dimensions.\n Clear all cloning?");
    // Points are stored as fractions of size minus one, so 300 on 640 columns becomes 300 / 639 *
    // 1279, about 600.47. The stroke is still there to be read, so the captured question did not
    // clear the cloning.
    EXPECT_NEAR(big.e.strokes[1].x[0], 300.0 * 1279 / 639, 1e-4); // the same fraction of the new size
    boxes.texts.clear();
    source_fixture wider(&clone_tool_kind, pixel_type_gray8, 641, 480);
    wider.parse(text);
    EXPECT_TRUE(boxes.texts.empty());
    // A packed brush_shape wins over brush_shape1.
    f.parse(u"clone 1 nx 640 ny 480 nstrokes 0 brush_shape 2 brush_shape1 1 brush_mode 2 brush_link 3");
    // brush_shape1 comes later in the text, yet it must not overwrite the packed value.
    EXPECT_EQ(f.e.brush.shape1, 2);
    EXPECT_EQ(f.e.brush.mode, 2);
    // Even with nstrokes 0 the list keeps entry 0, and the brush settings of the line land there.
    EXPECT_EQ(f.e.strokes[0].brush.link, 3);

    // Only the clone name followed by version 0 counts. A bare name without a number is not taken
    // as version 0, and neither is another tool's line with a 0.
    const struct
    {
        const char16_t *text;
        bool version0;
    } lines[] = {{u"clone 0 nx 5", true}, {u"clone 1 nx 5", false}, {u"clone", false}, {u"paint 0", false}, {u"", false}};
    for (const auto &l : lines)
        EXPECT_EQ(is_clone_version0_line(l.text), l.version0) << utf16_to_utf8(l.text);
}

TEST(detail, a_stroke_on_its_source_point_changes_nothing_and_undo_is_the_replay_of_the_rest)
{
    source_fixture f(&detail_tool_kind, pixel_type_rgb24, 90, 60);
    f.fill([](int x, int y, int c) { return ((x * 37 + y * 11) % 97) * 2 + c * 10; });
    EXPECT_EQ(f.e.blur_radius, 20);
    f.brush(8, 40);
    // The source equals the first cursor point, so the offset is (0, 0) and each pixel receives
    // its own detail. The output must stay identical even under the soft edge of the tip.
    f.stroke(30, 30, {{30, 30}, {50, 35}});
    EXPECT_TRUE(clone_same_pixels(f.output.get(), f.input.get()));
    // Blur radius 0: strokes over untouched areas change nothing either.
    f.e.blur_radius = 0;
    f.stroke(20, 20, {{60, 30}});
    EXPECT_TRUE(clone_same_pixels(f.output.get(), f.input.get()));
    f.e.blur_radius = 6;
    f.stroke(20, 20, {{60, 30}, {70, 40}});
    EXPECT_FALSE(clone_same_pixels(f.output.get(), f.input.get()));
    // The next stroke takes its detail from where the previous one painted.
    f.stroke(65, 35, {{30, 20}});
    test_buffer two(pixel_type_rgb24, 90, 60), live(pixel_type_rgb24, 90, 60);
    copy_pixel_buffer(f.output.get(), live.get());
    f.stroke(60, 30, {{20, 45}, {25, 50}});
    // Undo must bring back the pixels saved before the last stroke, including the strokes that
    // built on each other.
    EXPECT_TRUE(undo_brush_stroke(&f.e));
    EXPECT_TRUE(clone_same_pixels(f.output.get(), live.get()));
    // The line replays to the live pixels, on 16-bit images too.
    const std::u16string text = f.line();
    EXPECT_NE(text.find(u"detail 0 nx 90 ny 60 "), std::u16string::npos);
    EXPECT_NE(text.find(u" brush_blur_radius 6 "), std::u16string::npos) << utf16_to_utf8(text);
    f.parse(text);
    EXPECT_EQ(f.line(), text);
    ASSERT_FALSE(process_brush_strokes(&f.e));
    // The strokes were painted with blur radii 20, 0 and 6, while the line's current value is 6.
    // Equal pixels therefore require each stroke to keep its own radius.
    EXPECT_TRUE(clone_same_pixels(f.output.get(), live.get()));
    // The older form carries a packed shape and no mirror or flip.
    f.parse(u"detail 0 nx 90 ny 60 nstrokes 2 stroke1 4 0 0 0.25 0 1 0 7 0 90 60 0.5 0.5 0.2 0.2 1 0.2 0.2");
    ASSERT_EQ(f.e.strokes.size(), 2u);
    EXPECT_EQ(f.e.strokes[1].brush.shape1, 1);
    EXPECT_EQ(f.e.strokes[1].blur_radius, 7);
    // 0.5 * 89 is 44.5, exactly halfway, so the expectation goes through the same rounding helper
    // instead of fixing 44 or 45.
    EXPECT_EQ(f.e.strokes[1].source.x, round_to_int(0.5 * 89));
}

TEST(clone_detail, run_entries_replay_lines)
{
    ASSERT_FALSE(create_image_root());
    image *source = nullptr, *step = nullptr;
    ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 20, 20, 72));
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            source->output.rows[y][x] = uint8_t(10 * x);
    ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 1, bypass_active, u"Clone"));
    const transformation_entry *row = find_transformation(u"clone");
    // A failed lookup must end the test here, because the next lines dereference the row.
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->run, nullptr);
    ASSERT_NE(row->open, nullptr);
    arg_list args;
    split_args(&args, u"clone 1 nx 20 ny 20 nstrokes 2 epstroke1 2 0 0 0.25 0 0 0 1 0 0 0 0 0 0 1 0 -1 20 20 "
                      u"0.5 0.5 0.25 0.5 1 0.25 0.5");
    EXPECT_EQ(row->run(source, step, args.count, args.tokens), 0);
    // On 20 columns the source fraction 0.5 gives 9.5 and the cursor fraction 0.25 gives 4.75.
    // Output column 5 receives source column 10, which holds 100; unpainted it would hold 50. The
    // corner is outside the radius 2 dab and keeps its 0.
    EXPECT_EQ(step->output.rows[10][5], 100);
    EXPECT_EQ(step->output.rows[0][0], 0);
    EXPECT_NE(find_transformation(u"detail")->run, nullptr);
    EXPECT_NE(find_transformation(u"detail")->open, nullptr);
    destroy_image_root();
}

} // namespace

namespace
{

TEST(clone, unused_source_slots_are_dropped_with_their_captions)
{
    ASSERT_FALSE(create_image_root());
    image *top = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *clone = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    ASSERT_FALSE(create_top_level_image(&a, 0, 0, 0, 0, bypass_top_level, u"A"));
    ASSERT_FALSE(create_top_level_image(&b, 0, 0, 0, 0, bypass_top_level, u"B"));
    ASSERT_FALSE(create_top_level_image(&c, 0, 0, 0, 0, bypass_top_level, u"C"));
    ASSERT_FALSE(insert_image_after(&clone, top, 1, 0, 1, 4, bypass_active, u"Clone"));
    image *sources[] = {a, b, c};
    for (int i = 0; i < 3; i++)
    {
        clone->inputs[i + 1] = sources[i];
        set_input_caption(clone, i + 1, sources[i]->caption);
    }
    brush_engine e;
    e.img = clone;
    e.strokes.resize(3);
    // Only slot 3 is used by a stroke; -1 stands for the own input and uses no extra slot. Slots 1
    // and 2 can go, so c moves from 3 to 1 with its caption, and the stroke's index must follow or
    // it would name a slot past the end.
    e.strokes[1].source.index = 3;
    e.strokes[2].source.index = -1;
    EXPECT_TRUE(drop_unused_clone_sources(&e));
    ASSERT_EQ(clone->input_count, 2);
    EXPECT_EQ(clone->inputs[1], c);
    EXPECT_EQ(std::u16string(clone->input_captions[1]), u"C");
    EXPECT_EQ(e.strokes[1].source.index, 1);
    EXPECT_EQ(e.strokes[2].source.index, -1);
    // A second call finds nothing left to remove and must report that.
    EXPECT_FALSE(drop_unused_clone_sources(&e));
    destroy_image_root();
}

// Cancel gives back the last slot only while no stroke paints from it.
TEST(clone, cancel_empties_the_last_source_slot_only_when_unpainted)
{
    struct case_row
    {
        int32_t stroke_source;
        bool emptied;
    };
    // The last slot is 2. A stroke on the own input or on slot 1 does not hold it, but a stroke on
    // slot 2 does.
    const case_row rows[] = {{-1, true}, {1, true}, {2, false}};
    for (const case_row &row : rows)
    {
        // The call can shrink the inputs of the clone, so each row starts from a freshly built
        // tree.
        ASSERT_FALSE(create_image_root());
        image *top = nullptr, *a = nullptr, *b = nullptr, *clone = nullptr;
        ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(create_top_level_image(&a, 0, 0, 0, 0, bypass_top_level, u"A"));
        ASSERT_FALSE(create_top_level_image(&b, 0, 0, 0, 0, bypass_top_level, u"B"));
        ASSERT_FALSE(insert_image_after(&clone, top, 1, 0, 1, 3, bypass_active, u"Clone"));
        clone->inputs[1] = a, clone->inputs[2] = b;
        set_input_caption(clone, 1, a->caption);
        set_input_caption(clone, 2, b->caption);
        brush_engine e;
        e.img = clone;
        e.source.index = 2;
        e.strokes.resize(1);
        e.strokes[0].source.index = row.stroke_source;
        EXPECT_EQ(empty_unused_last_clone_source(&e), row.emptied) << row.stroke_source;
        EXPECT_EQ(clone->input_count, row.emptied ? 2 : 3);
        EXPECT_EQ(clone->inputs[1], a);
        // The current source pointed at slot 2. Once that slot is gone it must fall back to -1,
        // otherwise the next stroke would name a slot that no longer exists.
        EXPECT_EQ(e.source.index, row.emptied ? -1 : 2);
        destroy_image_root();
    }
    // Slot 0 alone is never given back.
    ASSERT_FALSE(create_image_root());
    image *top = nullptr, *clone = nullptr;
    ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    ASSERT_FALSE(insert_image_after(&clone, top, 1, 0, 1, 1, bypass_active, u"Clone"));
    brush_engine e;
    e.img = clone;
    EXPECT_FALSE(empty_unused_last_clone_source(&e));
    EXPECT_EQ(clone->input_count, 1);
    destroy_image_root();
}

} // namespace
