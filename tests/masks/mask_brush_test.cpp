// The mask brush's stepping, combining and pressure, a recorded stroke replayed from its mask
// text, the restoring of tool settings from records, and command blocks read to their end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/args.h"
#include "image/mask_slots.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"

namespace
{

// Paints strokes and loads mask records on small buffers in memory, then checks single pixels,
// counts of set pixels or whole masks. A stroke needs its settings and brush profile first, then
// drag_mode, then the dabs, and the window state remembers the last brush position between calls.
// The replay test sends the same points down two ways, through the live painter and through
// recorded text, and demands equal bytes. For that, same_pixels compares type, size and the pixels
// of each row. Calls wrapped in ASSERT_FALSE or EXPECT_FALSE return true on failure.
bool same_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    // This must come first: the row loop takes its height and byte count from a alone, so a
    // smaller b would be read past its end.
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    // Only width times pixel size is compared, so padding after a row's last pixel cannot make
    // equal masks differ.
    const size_t n = size_t(a.width) * size_t(get_pixel_size(a.type));
    for (int y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], n))
            return false;
    return true;
}

int count_set(const pixel_buffer *m)
{
    // Any level above 0 counts as one pixel, so a faint edge weighs as much as a full one and the
    // count measures area, not strength.
    int n = 0;
    for (int y = 0; y < m->height; y++)
        for (int x = 0; x < m->width; x++)
            n += mask_at(m, x, y) != 0;
    return n;
}

void set_brush(mask_window_state *s, double radius, double transparency, double softness, double spacing)
{
    // Each setting is written to the field and to its _copy twin, so the two never disagree when a
    // test paints.
    s->paint_radius = s->paint_radius_copy = radius;
    s->paint_transparency = s->paint_transparency_copy = transparency;
    s->paint_softness = s->paint_softness_copy = softness;
    s->paint_spacing = s->paint_spacing_copy = spacing;
    // The profile is built last so that it sees the new values; a test that changed the radius
    // afterwards would have to build it again.
    build_brush_profile(s);
}

TEST(mask_brush, spacing_steps_and_short_moves)
{
    test_buffer base(pixel_type_gray8, 80, 40), target(pixel_type_gray8, 80, 40);
    test_mask_state t(base.get());
    mask_window_state *s = t.s;
    set_brush(s, 10, 0, 0, 25);
    s->drag_mode = 1;
    // The stroke is begun at the point of its first dab. In the dab calls, true marks the first
    // dab of a stroke, and -1 stands where a pressure would be given.
    begin_mask_stroke(20, 20, s);
    paint_mask_dabs(target.get(), 20, 20, -1, true, s, false);
    const int first = count_set(target.get());
    EXPECT_GT(first, 0);
    // Step round(2.5) = 3: a move of 5 paints nothing and leaves the brush where it was.
    paint_mask_dabs(target.get(), 25, 20, -1, false, s, false);
    EXPECT_EQ(count_set(target.get()), first);
    EXPECT_EQ(s->paint_last_x, 20);
    // The distance counts from 20, not from the refused 25: 26 is 6 away and paints, while a brush
    // that had moved along to 25 would see a step of only 1.
    paint_mask_dabs(target.get(), 26, 20, -1, false, s, false);
    EXPECT_EQ(mask_at(target.get(), 36, 20), 255); // the dab at 26 reaches 10 further
    EXPECT_EQ(mask_at(target.get(), 37, 20), 0);
    // The stepper: (0, 0) to (10, 3) by 4 gives two dabs; a short segment one.
    int32_t x = 0, y = 0;
    // The segment is not passed to next_stroke_dab, so the two functions share it between calls;
    // walk one segment to its end before beginning another. Here the length is sqrt(109), about
    // 10.4, which holds two whole steps of 4. The dabs are spread evenly instead of every 4: the
    // half-way point (5, 1.5) becomes (5, 1), and the last one lands on the end point.
    begin_stroke_segment(0, 0, 10, 3, 4);
    std::vector<std::pair<int, int>> dabs;
    while (next_stroke_dab(&x, &y))
        dabs.push_back({x, y});
    EXPECT_EQ(dabs, (std::vector<std::pair<int, int>>{{5, 1}, {10, 3}}));
    // A length of 2 is less than the step of 5, yet the end point still gets its dab.
    begin_stroke_segment(0, 0, 2, 0, 5);
    dabs.clear();
    while (next_stroke_dab(&x, &y))
        dabs.push_back({x, y});
    EXPECT_EQ(dabs, (std::vector<std::pair<int, int>>{{2, 0}}));
    // The two mappings must undo each other: 1000 goes to 10008, and 10008 comes back as 1000 but
    // for floating-point rounding.
    EXPECT_EQ(map_brush_value_to_slider(1000, 1000, 4), 10008);
    EXPECT_NEAR(map_slider_to_brush_value(10008, 1000, 4), 1000, 1e-9);
}

TEST(mask_brush, accumulate_and_the_combine_modes)
{
    // Without accumulate, the second dab adds nothing to the first: add stays at 128 and subtract
    // at 255 - 128 = 127. With it, add reaches 128 + 128 = 256 and is held at 255, and subtract
    // goes from 127 to 0 without wrapping. Invert also ends at 128, so its second dab does not
    // turn the pixel back.
    const struct
    {
        int mode, accumulate, before, expected; // two hard dabs of 50 % (128)
    } cases[] = {
        {mask_combine_add, 0, 0, 128},        {mask_combine_add, 1, 0, 255},
        {mask_combine_subtract, 1, 255, 0},   {mask_combine_subtract, 0, 255, 127},
        {mask_combine_overlap, 0, 200, 128},  {mask_combine_invert, 0, 255, 128},
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const auto &c : cases)
        {
            test_buffer base(pixel_type_gray8, 30, 30);
            test_buffer target(sixteen ? pixel_type_gray16 : pixel_type_gray8, 30, 30);
            for (int y = 0; y < 30; y++)
                for (int x = 0; x < 30; x++)
                    if (sixteen)
                        reinterpret_cast<uint16_t *>(target.get()->rows[y])[x] = uint16_t(c.before * 257);
                    else
                        target.get()->rows[y][x] = uint8_t(c.before);
            test_mask_state t(base.get());
            mask_window_state *s = t.s;
            set_brush(s, 5, 50, 0, 25);
            s->combine_mode = c.mode, s->paint_accumulate = c.accumulate, s->drag_mode = 1;
            for (int k = 0; k < 2; k++)
            {
                // The brush position is forgotten before each pass, so both dabs start afresh at
                // the same point instead of the second being a move of length 0.
                s->paint_last_x = s->paint_last_y = -1;
                paint_mask_dabs(target.get(), 15, 15, -1, true, s, false);
            }
            const int scale = sixteen ? 257 : 1;
            EXPECT_EQ(mask_at(target.get(), 15, 15), c.expected * scale)
                << "mode " << c.mode << " accumulate " << c.accumulate << " 16:" << sixteen;
            // The corner is about 21 pixels from the dab, far outside radius 5. It keeps its level
            // in overlap too: the brush changes only what it touches.
            EXPECT_EQ(mask_at(target.get(), 0, 0), c.before * scale);
        }
}

TEST(mask_brush, similar_pixels_paint_only_near_the_sampled_colour)
{
    test_buffer base(pixel_type_gray8, 30, 10), target(pixel_type_gray8, 30, 10);
    fill_gray8(base.get(), [](int x, int) { return x < 15 ? 50 : 200; });
    test_mask_state t(base.get());
    mask_window_state *s = t.s;
    set_brush(s, 6, 0, 0, 25);
    // Both probes lie inside radius 6, at 2 and 4 pixels from the centre, so only the colour can
    // separate them: 50 equals the start point, while 200 is 150 away, well over the threshold of
    // 30.
    s->paint_apply_to = 2, s->paint_threshold = 30, s->drag_mode = 1;
    begin_mask_stroke(12, 5, s);
    paint_mask_dabs(target.get(), 12, 5, -1, true, s, false);
    EXPECT_EQ(mask_at(target.get(), 10, 5), 255);
    EXPECT_EQ(mask_at(target.get(), 16, 5), 0);
}

// A stroke painted live, then recorded and written as text, replays to the same bytes.
TEST(mask_brush, a_replayed_stroke_equals_the_live_one)
{
    // The cases cross the pressure controls 0 to 4 with both depths and three combine modes.
    // Pressures run from 0 to 1, ends included; -1 fills the list where the control is 0.
    const struct
    {
        int pressure_control, sixteen, mode;
        std::vector<double> pressure;
    } cases[] = {
        {0, 0, mask_combine_add, {-1, -1, -1, -1, -1}},
        {1, 0, mask_combine_add, {0, 0.3, 0.8, 1, 0.5}},
        {1, 1, mask_combine_invert, {0.2, 0.3, 0.6, 0.9, 0.1}},
        {2, 0, mask_combine_add, {0.1, 0.35, 0.2, 0.4, 0.3}},
        {3, 1, mask_combine_subtract, {0.9, 0.5, 0, 0.25, 1}},
        {4, 0, mask_combine_add, {0.2, 1, 0.5, 0.75, 0}},
    };
    // Fractional positions make the text carry enough digits: a coordinate rounded too far could
    // shift a dab and change bytes.
    const double xs[5] = {10.2, 17.6, 30.1, 44.7, 51.3}, ys[5] = {12.4, 14.9, 20.3, 25.2, 11.8};
    for (const auto &c : cases)
    {
        test_buffer base(pixel_type_gray8, 64, 40);
        fill_gray8(base.get(), [](int x, int y) { return (x * 3 + y) % 256; });
        test_mask_state live(base.get(), c.sixteen);
        mask_window_state *s = live.s;
        s->combine_mode = c.mode;
        s->paint_pressure = c.pressure_control;
        s->paint_accumulate = c.mode == mask_combine_invert ? 0 : 1;
        set_brush(s, 6, 20, 60, 30);
        pixel_buffer painted{};
        copy_pixel_buffer(&s->committed_mask, &painted);
        if (c.mode == mask_combine_subtract || c.mode == mask_combine_invert)
            fill_mask_level(&painted, 255);
        // The start level goes into the committed mask and into the list head's result, so the
        // live state and its history agree before the stroke is recorded.
        copy_pixel_buffer(&painted, &s->committed_mask);
        copy_pixel_buffer(&painted, &s->op_list->first->result);
        reset_pending_shape(s);
        s->drag_mode = 1;
        begin_mask_stroke(xs[0], ys[0], s);
        for (int i = 0; i < 5; i++)
        {
            // The painter and the point list get the same position and pressure. The list, not the
            // painted pixels, is what the replay works from.
            paint_mask_dabs(&painted, xs[i], ys[i], c.pressure[size_t(i)], i == 0, s, false);
            append_mask_point(&s->point_list, xs[i], ys[i], c.pressure[size_t(i)]);
        }
        s->drag_mode = 0;
        ASSERT_FALSE(record_mask_operation(s, mask_op_paint));
        // The head is a full mask for subtract and invert: the text starts from that level.
        s->base_level = c.mode == mask_combine_subtract || c.mode == mask_combine_invert ? 255 : 0;
        const std::u16string text = live.text();
        test_mask_state replayed(base.get(), c.sixteen);
        replayed.s->base_level = s->base_level;
        reset_mask_settings(replayed.s, 0, nullptr);
        // The depth is set after the reset so that the reset cannot undo it, and before the text
        // is read, since reading paints the stroke.
        replayed.s->mask_16bit = c.sixteen;
        replayed.read(text);
        // The head of the list is not counted, so one stroke gives one record.
        ASSERT_EQ(replayed.records(), 1);
        EXPECT_TRUE(same_pixels(painted, replayed.s->op_list->last->result))
            << "pressure " << c.pressure_control << " 16:" << c.sixteen;
        // Two empty masks would also compare equal; this keeps the add cases, which start from 0,
        // from passing without any paint.
        EXPECT_GT(count_set(&painted), 0);
        free_pixel_buffer(&painted);
    }
}

// A window-less rebuild of a 16-bit mask paints the whole stroke and publishes it once.
TEST(mask_brush, rebuilding_a_sixteen_bit_stroke_fills_the_slot_at_its_depth)
{
    test_image base(0), owner(1);
    alloc_pixel_buffer(&base.img->output, pixel_type_rgb24, 40, 30, 72);
    owner.img->parent = base.img;
    // The slot still holds an 8-bit mask from before.
    alloc_pixel_buffer(&owner.slot(0)->mask_pixels, pixel_type_gray8, 40, 30, 72);
    // The four numbers after n 2 are two x, y pairs, as fractions of the image size less one.
    replace_text(&owner.slot(0)->mask_settings_text,
                 u"mask 0 mask16 1 n_op 1 command1 operation 8 mask_mode 0 paint_operation 0 paint_radius 4 "
                 u"paint_transparency 0 paint_softness 0 paint_spacing 25 paint_threshold 30 paint_accumulate 1 "
                 u"pressure_controls 0 n 2 0.25 0.5 0.75 0.5");
    EXPECT_FALSE(rebuild_mask_from_settings(base.img, owner.img, 0, -1));
    const pixel_buffer *m = &owner.slot(0)->mask_pixels;
    ASSERT_EQ(m->type, pixel_type_gray16);
    EXPECT_EQ(mask_at(m, 10, 15), 65535); // 0.25 x 39 = 9.75: the first point, painted
    // Column 20 lies about half-way between the points at 9.75 and 29.25, beyond radius 4 of both,
    // so it is set only if the dabs between them were painted too.
    EXPECT_EQ(mask_at(m, 20, 15), 65535);
    EXPECT_EQ(mask_at(m, 29, 15), 65535);
    EXPECT_EQ(mask_at(m, 20, 25), 0);
}

// ---- tool settings from records --------------------------------------------------------------------

TEST(mask_tool_settings, twelve_kinds_restore_their_panel_and_the_others_change_nothing)
{
    test_buffer base(pixel_type_rgb24, 12, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++)
            base.get()->rows[y][3 * x] = uint8_t(x * 20), base.get()->rows[y][3 * x + 2] = uint8_t(y * 30);
    // The loop below runs through every kind, so a kind that starts or stops restoring its panel
    // must be added here or taken out.
    const std::vector<int> restoring = {5, 6, 7, 9, 11, 12, 15, 16, 26, 28, 29, 30};
    for (int kind = 0; kind < mask_operation_kind_count; kind++)
    {
        test_mask_state t(base.get());
        mask_window_state *s = t.s;
        std::unique_ptr<mask_operation, void (*)(mask_operation *)> op(new_mask_operation(kind), free_mask_operation);
        ASSERT_TRUE(op);
        // Parameters unlike the defaults; a hue difference with sensible markers.
        const bool points = kind == mask_op_paint || kind == 0 || kind == 3 || kind == 4;
        // The byte fill makes nearly every parameter differ from the state. The kinds in points
        // are spared, because such a fill would ruin any pointer in their params before
        // free_mask_operation runs.
        if (!points)
            std::memset(&op->params, 0x21, sizeof op->params);
        if (kind == mask_op_hue_difference)
        {
            // Loading this kind runs a calculation, so it gets the state's own valid values, with
            // one field changed to make the restore visible.
            op->params.hdiff = s->hdiff;
            op->params.hdiff.vw = 200;
        }
        std::vector<uint8_t> before(sizeof(mask_window_state));
        // The snapshot is a plain byte copy: it shows a changed field or a replaced pointer, but
        // not a change in the data behind a pointer.
        std::memcpy(before.data(), s, sizeof(mask_window_state));
        load_operation_tool_settings(kind, op.get(), s);
        const bool restores = std::find(restoring.begin(), restoring.end(), kind) != restoring.end();
        EXPECT_EQ(std::memcmp(before.data(), s, sizeof(mask_window_state)) != 0, restores) << kind;
    }
    // A curve record restores its channel and curve; a hue difference is computed again.
    test_mask_state t(base.get());
    mask_window_state *s = t.s;
    std::unique_ptr<mask_operation, void (*)(mask_operation *)> curve(new_mask_operation(mask_op_curve),
                                                                      free_mask_operation);
    curve->params.curve.channel = 6;
    set_identity_curve(&curve->params.curve.curve);
    curve->params.curve.curve.y[0] = 40;
    load_operation_tool_settings(mask_op_curve, curve.get(), s);
    EXPECT_EQ(s->curve_channel, 6);
    EXPECT_EQ(s->curve_mask_curve.y[0], 40);
    std::unique_ptr<mask_operation, void (*)(mask_operation *)> hdiff(new_mask_operation(mask_op_hue_difference),
                                                                      free_mask_operation);
    hdiff->params.hdiff = s->hdiff;
    hdiff->params.hdiff.hw = 0, hdiff->params.hdiff.hb = 2048;
    load_operation_tool_settings(mask_op_hue_difference, hdiff.get(), s);
    pixel_buffer expected{};
    // A copy is passed because the engine writes its histogram into the settings; the record stays
    // as it was loaded.
    hue_difference_settings settings = hdiff->params.hdiff;
    ASSERT_FALSE(create_hue_difference_mask(base.get(), pixel_type_rgb24, &s->committed_mask, &expected, &settings,
                                            s->combine_mode));
    EXPECT_TRUE(same_pixels(expected, s->working_mask));
    EXPECT_EQ(s->hdiff.hw, 0);
    free_pixel_buffer(&expected);
}

// ---- command blocks ---------------------------------------------------------------------------------

TEST(mask_text, a_block_reads_its_keys_only_up_to_the_next_block)
{
    test_buffer base(pixel_type_rgb24, 10, 10);
    test_mask_state t(base.get());
    t.read(u"mask 0 n_op 2 command1 operation 11 mask_mode 0 separate_color1 000000 -1 -1 "
           u"command2 operation 11 mask_mode 0 separate_color1 000000 -1 -1 separate_color3 ff00ff -1 -1 "
           u"separate_color9 ffffff -1 -1");
    ASSERT_EQ(t.records(), 2);
    // The first list entry is the head, so the first command is the one after it.
    const mask_operation *first = t.s->op_list->first->next;
    // Index 2 belongs to separate_color3, which only the second block has. A search running past
    // command2 would find it there and mark the colour as used in the first record.
    EXPECT_EQ(first->params.separate.off[2], 1); // unused in the first record
    EXPECT_EQ(first->next->params.separate.off[2], 0);
    EXPECT_EQ(first->next->params.separate.rgb[2][0], 255);
    // A point run that would continue into the next block is refused.
    t.read(u"mask 0 n_op 2 command1 operation 3 mask_mode 0 n 3 0.1 0.1 0.5 0.5 command2 operation 17");
    EXPECT_EQ(t.records(), 1);
}

} // namespace
