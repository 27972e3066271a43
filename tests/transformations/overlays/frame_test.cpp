// Frame: its command line and typed fields, the layout by size method, the crop fitted and
// dragged, the mats with textures, bevels and ovals, the moulding's profiles and shading, the
// wall and the lighting, the textures beside the program, and the run entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/folders.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/color/image_conversion.h"
#include "transformations/overlays/frame_core.h"
#include "transformations/transformation_descriptor.h"

TRANSFORMATION_DESCRIPTOR(frame);

namespace
{

// Points the program folder at a folder for one test and back.
struct program_folder_override
{
    char16_t saved[path_buffer_size];
    explicit program_folder_override(const std::u16string &folder)
    {
        // Copies the whole buffer, not just the text, so the destructor puts back exactly what was
        // there.
        std::memcpy(saved, program_folder, sizeof saved);
        copy_text_limited(program_folder, folder.c_str(), path_buffer_size - 1);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~program_folder_override() { std::memcpy(program_folder, saved, sizeof saved); }
};

// The folder of the test program, where the build puts "Textures".
std::u16string test_program_folder()
{
    // Goes by the running executable through /proc, which ties this to Linux, and does not read
    // program_folder, so an active override has no effect on it.
    return utf8_to_utf16(std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

// The defaults depend on the units in the preferences. These are swapped for the one call and put
// back, so the tests do not depend on what the preferences hold.
frame_settings default_frame_settings(int32_t units = 0)
{
    frame_settings s{};
    const int32_t saved = preferences.default_units;
    preferences.default_units = units;
    set_frame_defaults(&s);
    preferences.default_units = saved;
    return s;
}

std::u16string frame_line(const frame_settings &s)
{
    char16_t out[frame_line_size];
    format_frame_settings(&s, out, frame_line_size);
    return out;
}

// Changes only the fields the line gives, so the caller passes settings that already hold valid
// values.
void parse_line(const std::u16string &line, frame_settings *s)
{
    arg_list args;
    split_args(&args, line.c_str());
    parse_frame_settings(args.count, args.tokens, s);
}

// A frame state over an input of w x h pixels at res dpi, everything hidden, 1 output pixel per
// inch, so that inches and pixels agree.
struct frame_fixture
{
    frame_settings s;
    frame_state st{};
    pixel_buffer input{}, output{};

    frame_fixture(int32_t w, int32_t h, double res = 1.0) : s(default_frame_settings())
    {
        // EXPECT, since a constructor cannot use the fatal assertions, which return from the
        // function.
        EXPECT_FALSE(alloc_pixel_buffer(&input, pixel_type_rgb24, w, h, res));
        s.size_method = 0;
        // One output pixel per inch. With the default input resolution of 1 the image also keeps
        // its pixel count, so a mat 4 inches wide is 4 pixels wide.
        s.odpi = 1;
        s.show_outer_mat = s.show_frame = s.show_wall = 0;
        // The state points at this object's own members. A copied or moved fixture would still
        // point into the old one, so fixtures are built in place and passed by address.
        st.settings = &s;
        st.input = &input;
        st.output = &output;
        st.full_size = 1;
    }
    ~frame_fixture()
    {
        free_frame_buffers(&st);
        free_pixel_buffer(&input);
        free_pixel_buffer(&output);
    }
    // The layout and a target filled with one level.
    void target(uint8_t level)
    {
        // The layout comes first because it works out the output size that the allocation uses.
        // Settings that change sizes have to be made before target() is called.
        compute_frame_layout(&s, &st);
        ASSERT_FALSE(alloc_pixel_buffer(&output, pixel_type_rgb24, st.output_width_px, st.output_height_px, 1));
        for (int32_t y = 0; y < output.height; y++)
            std::memset(output.rows[y], level, size_t(output.row_bytes));
    }
    // Three bytes to a pixel, blue first, with row 0 at the bottom. The settings keep their
    // colours red first, so the tests compare colour[0] with byte 2.
    const uint8_t *px(int32_t x, int32_t y) const { return output.rows[y] + x * 3; }
};

TEST(frame_settings_test, the_command_line_reads_back_and_keeps_what_is_missing)
{
    // Units 1 is centimetres, yet the width is still written as 10.0000: the line holds inches
    // whatever units are shown.
    const frame_settings d = default_frame_settings(1);
    const std::u16string line = frame_line(d);
    EXPECT_EQ(0u, line.find(u"frame 0 current_tab 0 show_rulers 1 target_width 10.0000 target_height 8.0000 odpi "
                            u"300.0000 snap 0.1250 size_method 1 units 1 display 1 cx0 0 cy0 0 cx1 1 cy1 1 "));
    EXPECT_NE(line.npos, line.find(u"inner 0.2500 0.2500 0.2500 0.2500 0 0 0 c0c0c0 c0c0c0 0.0500 0 0 1.0000 outer "
                                   u"0.7500 0.7500 0.7500 0.7500 0 0 0 f5f5f5 f5f5f5"));
    // The comma after the width is part of the written format, so the parser has to read a number
    // followed by one. The value 0.5 read back further down depends on that.
    EXPECT_NE(line.npos, line.find(u"frame_width 0.2500, frame_inner_depth"));
    EXPECT_NE(line.npos, line.find(u"frame_color 1e1e1e "));

    frame_settings s = default_frame_settings();
    s.frame_width = 0.5;
    s.inner.texture = 3;
    s.outer.bevel_color[2] = 7;
    s.cx1 = 0.75;
    s.wall_color[0] = 1;
    s.light_color_temp = 4;
    const std::u16string written = frame_line(s);
    // Starts from other units than the line was written with, so the units too have to come from
    // the line for the two texts to agree.
    frame_settings back = default_frame_settings(2);
    parse_line(written, &back);
    EXPECT_EQ(written, frame_line(back));
    EXPECT_DOUBLE_EQ(0.5, back.frame_width);

    // Missing and malformed values leave their fields; a short mat group sets what it has.
    frame_settings kept = s;
    // The value x12 is no number, so odpi stays 300. The mat group runs left, right, top, bottom,
    // and its two numbers fill left and right only.
    parse_line(u"frame 0 cx0 0.25 odpi x12 inner 1 2", &kept);
    EXPECT_DOUBLE_EQ(0.25, kept.cx0);
    EXPECT_DOUBLE_EQ(0.75, kept.cx1);
    EXPECT_DOUBLE_EQ(300, kept.odpi);
    EXPECT_DOUBLE_EQ(1, kept.inner.left);
    EXPECT_DOUBLE_EQ(2, kept.inner.right);
    EXPECT_DOUBLE_EQ(0.25, kept.inner.top);
    EXPECT_EQ(3, kept.inner.texture);
}

TEST(frame_settings_test, typed_fields_convert_units_and_stop_at_the_first_bad_one)
{
    // Field is the index into the typed texts, and the expected value is in inches: 2.54 cm is 1.0
    // and 254 mm is 10.0. The resolution is not converted, 10 + 2/4 is worked out as 10.5, and the
    // unknown units 7 are read as inches. A refused text leaves the default.
    struct
    {
        int32_t units;
        int field;
        const char16_t *text;
        const char16_t *message; // null: accepted
        // Plain function pointers; the lambdas capture nothing and so convert to them.
        double *(*target)(frame_settings *);
        double expected;
    } cases[] = {
        {1, 0, u"2.54", nullptr, [](frame_settings *s) { return &s->target_width; }, 1.0},
        {2, 0, u"254", nullptr, [](frame_settings *s) { return &s->target_width; }, 10.0},
        {1, 2, u"150", nullptr, [](frame_settings *s) { return &s->odpi; }, 150.0},
        {0, 0, u"10 + 2/4", nullptr, [](frame_settings *s) { return &s->target_width; }, 10.5},
        {7, 0, u"3", nullptr, [](frame_settings *s) { return &s->target_width; }, 3.0},
        {1, 0, u"0", u"Error: Illegal Width", [](frame_settings *s) { return &s->target_width; }, 10.0},
        {0, 3, u"-1", u"Error: Illegal Snap", [](frame_settings *s) { return &s->snap; }, 0.125},
        {0, 4, u"0", nullptr, [](frame_settings *s) { return &s->inner.left; }, 0.0},
    };
    for (const auto &c : cases)
    {
        frame_settings s = default_frame_settings(c.units);
        s.units = c.units;
        std::vector<std::u16string> texts(frame_field_count, u"1");
        // Valid values for height, resolution and snap, so that only the field under test can be
        // refused.
        texts[1] = u"8", texts[2] = u"300", texts[3] = u"0.125";
        texts[size_t(c.field)] = c.text;
        // The pointers stay good only while the strings are left alone, so they are taken after
        // the last change to texts.
        const char16_t *ptrs[frame_field_count];
        for (int i = 0; i < frame_field_count; i++)
            ptrs[i] = texts[size_t(i)].c_str();
        message_capture messages;
        // True means that a field was refused.
        EXPECT_EQ(c.message != nullptr, read_frame_fields(&s, ptrs)) << utf16_to_utf8(c.text);
        EXPECT_NEAR(c.expected, *c.target(&s), 1e-9) << utf16_to_utf8(c.text);
        if (c.message)
            EXPECT_EQ(std::vector<std::u16string>{c.message}, messages.texts);
    }

    // Letters in the wall width: everything before it is stored; Unequal Bottom reads Bottom
    // and copies Left into Right and Top.
    frame_settings s = default_frame_settings();
    s.inner.borders = 1;
    std::vector<std::u16string> texts(frame_field_count, u"2");
    // Fields 4 to 7 are the inner mat's left, right, top and bottom. The 9s must not be used,
    // because this border mode copies left into right and top.
    texts[4] = u"0.5", texts[5] = u"9", texts[6] = u"9", texts[7] = u"0.75", texts[18] = u"1.5", texts[21] = u"abc";
    const char16_t *ptrs[frame_field_count];
    for (int i = 0; i < frame_field_count; i++)
        ptrs[i] = texts[size_t(i)].c_str();
    message_capture messages;
    EXPECT_TRUE(read_frame_fields(&s, ptrs));
    EXPECT_EQ(std::vector<std::u16string>{u"Error: Illegal Wall Width"}, messages.texts);
    // Stored although the read fails later: the fields are taken one after another, and an error
    // does not undo the earlier ones.
    EXPECT_DOUBLE_EQ(1.5, s.frame_width);
    EXPECT_DOUBLE_EQ(0.5, s.inner.right);
    EXPECT_DOUBLE_EQ(0.5, s.inner.top);
    EXPECT_DOUBLE_EQ(0.75, s.inner.bottom);
    EXPECT_DOUBLE_EQ(1.0, s.wall_width);
}

TEST(frame_settings_test, scale_factor_sliders_map_a_logarithmic_range)
{
    // The slider is linear in the logarithm of the factor: 0 is 1/4, the middle 5004 is 1 and
    // 10008 is 4. A quarter of the way, 2502, is therefore 4 to the power -1/2, or 0.5.
    EXPECT_NEAR(0.5, slider_to_scale_factor(2502), 1e-9);
    EXPECT_NEAR(2.0, slider_to_scale_factor(7506), 1e-9);
    EXPECT_EQ(0, scale_factor_to_slider(0.25));
    EXPECT_EQ(5004, scale_factor_to_slider(1));
    EXPECT_EQ(10008, scale_factor_to_slider(4));
    // A factor beyond 4 stops at the end of the slider.
    EXPECT_EQ(10008, scale_factor_to_slider(100));
}

TEST(frame_geometry_test, the_size_method_decides_image_and_output)
{
    {
        frame_fixture f(3000, 2000, 300);
        EXPECT_FALSE(compute_frame_layout(&f.s, &f.st));
        // 3000 pixels at 300 dpi are 10 inches. With no layer shown, the outer width is the image
        // width.
        EXPECT_DOUBLE_EQ(10, f.st.image_width);
        EXPECT_NEAR(6.6667, f.st.image_height, 1e-4);
        EXPECT_DOUBLE_EQ(10, f.st.outer_width);
    }
    {
        frame_fixture f(300, 200);
        // Here the target includes the image borders: 8 - 2 * 0.25 = 7.5 wide and 10 - 2 * 0.25 =
        // 9.5 high.
        f.s.size_method = 3, f.s.target_width = 8, f.s.target_height = 10;
        f.s.image_border_left = f.s.image_border_right = f.s.image_border_top = f.s.image_border_bottom = 0.25;
        EXPECT_FALSE(compute_frame_layout(&f.s, &f.st));
        EXPECT_DOUBLE_EQ(7.5, f.st.image_width);
        EXPECT_DOUBLE_EQ(9.5, f.st.image_height);
        // Borders of 4 on both sides use up the whole width of 8. The layout then returns true,
        // its sign of failure, and leaves the image width at 0.
        f.s.image_border_left = f.s.image_border_right = 4;
        EXPECT_TRUE(compute_frame_layout(&f.s, &f.st));
        EXPECT_EQ(0, f.st.image_width);
    }
    {
        frame_fixture f(300, 200);
        // With this method the default target of 10 x 8 is measured over the frame. The wall is
        // added outside it, 10 + 2 * 2 = 14, and the frame is taken off inside, 10 - 2 * 1 = 8.
        f.s.size_method = 5, f.s.show_frame = f.s.show_wall = 1, f.s.frame_width = 1, f.s.wall_width = 2;
        f.s.outer.thickness = 0.06, f.s.outer.bevel = 1, f.s.inner.thickness = 0.06;
        EXPECT_FALSE(compute_frame_layout(&f.s, &f.st));
        EXPECT_DOUBLE_EQ(14, f.st.outer_width);
        EXPECT_DOUBLE_EQ(8, f.st.image_width);
        // Bevel 1 makes the visible cut 0.06 * tan 30 degrees = 0.0346 wide. Bevel 0 is 45
        // degrees, so that cut is as wide as the board is thick.
        EXPECT_NEAR(0.0346, f.st.outer_bevel_width, 1e-4);
        EXPECT_DOUBLE_EQ(0.06, f.st.inner_bevel_width);
    }
}

TEST(frame_geometry_test, rectangles_stay_inside_the_rendering)
{
    frame_fixture f(300, 200);
    f.s.show_frame = f.s.show_wall = f.s.show_outer_mat = f.s.show_inner_mat = 1;
    // An uneven resolution puts the layer edges between pixels, so the rounding of each rectangle
    // is tested too.
    f.s.odpi = 97.3;
    compute_frame_layout(&f.s, &f.st);
    // The full size first, then two preview widths that are no round fraction of it.
    for (int32_t w : {f.st.output_width_px, 101, 37})
    {
        f.st.full_size = w == f.st.output_width_px;
        f.st.preview_width_px = w, f.st.preview_height_px = w * 3 / 4;
        const int32_t wp = f.st.full_size ? f.st.output_width_px : w;
        const int32_t hp = f.st.full_size ? f.st.output_height_px : w * 3 / 4;
        // Filled from the outermost layer to the image, which is what lets the loop compare each
        // rectangle with the one before it.
        frame_rect r[6];
        get_output_rect(&f.s, &f.st, &r[0]);
        get_frame_outer_rect(&f.s, &f.st, &r[1], nullptr, nullptr);
        get_frame_opening_rect(&f.s, &f.st, &r[2], nullptr, nullptr);
        get_outer_mat_opening_rect(&f.s, &f.st, &r[3], nullptr, nullptr);
        get_inner_mat_opening_rect(&f.s, &f.st, &r[4]);
        get_image_rect(&f.s, &f.st, &r[5]);
        for (int i = 0; i < 6; i++)
        {
            EXPECT_LE(r[i].right, wp);
            EXPECT_LE(r[i].top, hp);
            // Rounding must not let an inner layer start before the one around it on the left or
            // at the bottom.
            if (i > 0)
                EXPECT_TRUE(r[i].left >= r[i - 1].left && r[i].bottom >= r[i - 1].bottom) << i;
        }
    }
}

TEST(frame_geometry_test, crop_fits_the_image_area_and_drags_keep_their_span)
{
    frame_fixture f(3000, 2000);
    // A square target makes the image area square, so the 3000 x 2000 input has to lose columns:
    // 2000 are kept with 500 cut off each side.
    f.s.size_method = 3, f.s.target_width = f.s.target_height = 5;
    compute_frame_layout(&f.s, &f.st);
    fit_crop_to_image_aspect(8, &f.s, &f.st);
    int32_t c[4];
    // The crop comes back as left, bottom, right and top pixels, with the last column and row
    // included.
    get_frame_crop_pixels(&f.s, 3000, 2000, c);
    EXPECT_EQ((std::vector<int32_t>{500, 0, 2499, 1999}), std::vector<int32_t>(c, c + 4));

    // A single-column input keeps its crop.
    frame_fixture thin(1, 50);
    thin.s.size_method = 4, thin.s.cx0 = 0.3;
    compute_frame_layout(&thin.s, &thin.st);
    fit_crop_to_image_aspect(8, &thin.s, &thin.st);
    EXPECT_DOUBLE_EQ(0.3, thin.s.cx0);

    // The last valid position is 1000. A span past an edge is pushed back whole: 200..1050 is 50
    // too far and becomes 150..1000. Corners in reverse order stay reversed, and a span longer
    // than the range, -10..1100, shrinks to all of it.
    struct
    {
        int32_t p, q, p_after, q_after;
    } drags[] = {
        {800, 1200, 600, 1000}, // 0.2..0.6 of 1001 columns moved 600 to the right
        {200, 1050, 150, 1000}, // corner 1 50 past the right edge
        {-40, 300, 0, 340},     {1200, 800, 1000, 600}, {-10, 1100, 0, 1000},
    };
    for (const auto &d : drags)
    {
        int32_t p = d.p, q = d.q;
        apply_crop_span_rule(&p, &q, 1000);
        EXPECT_EQ(d.p_after, p) << d.p << " " << d.q;
        EXPECT_EQ(d.q_after, q) << d.p << " " << d.q;
    }

    // A drag step on the input pane: corners past the edges come back as fractions.
    frame_fixture wide(1001, 800);
    wide.s.cx0 = 0.2, wide.s.cx1 = 0.6;
    // Columns 800..1200 are pushed back to 600..1000. A fraction is the position over the last
    // index, so 600 / 1000 is 0.6, and row 799 of 800 is 1.0.
    set_dragged_frame_crop(8, 800, 0, 1200, 799, &wide.s, &wide.st);
    EXPECT_DOUBLE_EQ(0.6, wide.s.cx0);
    EXPECT_DOUBLE_EQ(1.0, wide.s.cx1);
    EXPECT_DOUBLE_EQ(1.0, wide.s.cy1);
    // The whole input moved to the right stays where it is.
    frame_fixture whole(1000, 800);
    set_dragged_frame_crop(8, 300, 0, 1299, 799, &whole.s, &whole.st);
    EXPECT_EQ((std::vector<double>{0, 0, 1, 1}),
              (std::vector<double>{whole.s.cx0, whole.s.cy0, whole.s.cx1, whole.s.cy1}));
    // Under a fixed image area the step keeps the area's aspect, anchored by the handle.
    frame_fixture fixed(3000, 2000);
    fixed.s.size_method = 3, fixed.s.target_width = fixed.s.target_height = 5;
    // The layout has to be computed before the drag, since the aspect the crop must keep comes
    // from the image area.
    compute_frame_layout(&fixed.s, &fixed.st);
    // The requested crop is 1500 x 2000 and has to become square, while the corner at (0, 0) stays
    // where it is.
    set_dragged_frame_crop(2, 0, 0, 1499, 1999, &fixed.s, &fixed.st);
    get_frame_crop_pixels(&fixed.s, 3000, 2000, c);
    EXPECT_EQ(0, c[0]);
    EXPECT_EQ(0, c[1]);
    EXPECT_EQ(c[2] - c[0], c[3] - c[1]) << "square";
}

TEST(frame_render_test, mats_fill_their_ring_with_colour_texture_or_image)
{
    // No mat widths: nothing drawn, not even a bevel.
    {
        frame_fixture f(20, 10);
        f.s.show_outer_mat = 1;
        f.s.outer.left = f.s.outer.right = f.s.outer.top = f.s.outer.bottom = 0;
        f.target(7);
        // The last argument chooses the mat: 1 draws the outer one. Zero is success, here even
        // with nothing to draw.
        EXPECT_EQ(0, draw_mat(&f.s, &f.st, 1));
        for (int32_t y = 0; y < f.output.height; y++)
            for (int32_t x = 0; x < f.output.width; x++)
                ASSERT_EQ(7, f.px(x, y)[1]);
    }
    // A gray texture tinted by the mat colour; an RGB image keeps its colours.
    frame_fixture f(20, 10);
    f.s.show_outer_mat = 1;
    f.s.outer.left = f.s.outer.right = f.s.outer.top = f.s.outer.bottom = 4;
    // Bevel 2 is the straight cut, and with no thickness it casts no shadow, so the ring holds
    // nothing but the texture.
    f.s.outer.bevel = 2, f.s.outer.thickness = 0;
    f.s.outer.color[0] = 200, f.s.outer.color[1] = 100, f.s.outer.color[2] = 50;
    // Texture numbers start at 1, with 0 for a plain mat, so number 2 is read from textures[1].
    f.s.outer.texture = 2;
    ASSERT_FALSE(alloc_pixel_buffer(&f.st.textures[1], pixel_type_gray8, 4, 4, 1));
    for (int32_t y = 0; y < 4; y++)
        std::memset(f.st.textures[1].rows[y], 128, 4);
    f.target(0);
    EXPECT_EQ(0, draw_mat(&f.s, &f.st, 1));
    // The tint is the colour times the gray level over 255: 50, 100 and 200 under 128 give 25, 50
    // and 100.
    EXPECT_EQ(25, f.px(1, 1)[0]);
    EXPECT_EQ(50, f.px(1, 1)[1]);
    EXPECT_EQ(100, f.px(1, 1)[2]);
    EXPECT_EQ(0, f.px(10, 8)[2]); // the opening

    pixel_buffer image{};
    ASSERT_FALSE(alloc_pixel_buffer(&image, pixel_type_rgb24, 2, 2, 1));
    for (int32_t y = 0; y < 2; y++)
        for (int32_t x = 0; x < 2; x++)
            image.rows[y][x * 3] = 10, image.rows[y][x * 3 + 1] = 20, image.rows[y][x * 3 + 2] = 30;
    f.st.aux[1] = &image;
    ASSERT_FALSE(copy_pixel_buffer(&image, &f.st.outer_mat_image));
    // Done after each change of the mat's source and before the next draw, so that nothing
    // prepared from the earlier source is used again.
    free_frame_caches(&f.st);
    EXPECT_EQ(0, draw_mat(&f.s, &f.st, 1));
    // The image's own colours, although the mat colour is still set; only gray textures are
    // tinted.
    EXPECT_EQ((std::vector<int>{10, 20, 30}), (std::vector<int>{f.px(3, 0)[0], f.px(3, 0)[1], f.px(3, 0)[2]}));

    // A mat image without a resolution has no physical size: a failure with a reason.
    f.st.outer_mat_image.resolution = 0;
    free_frame_caches(&f.st);
    EXPECT_EQ(1, draw_mat(&f.s, &f.st, 1));
    EXPECT_NE(0, f.st.error_text[0]);
    free_pixel_buffer(&image);
    // The pointer leads to the local image that has just been freed, so the state must not keep
    // it.
    f.st.aux[1] = nullptr;

    // A texture that failed to load leaves the mat plain.
    free_pixel_buffer(&f.st.textures[1]);
    free_frame_caches(&f.st);
    EXPECT_EQ(0, draw_mat(&f.s, &f.st, 1));
    // The mat still asks for texture 2, but with no pixels there its own colour is drawn,
    // unscaled.
    EXPECT_EQ(200, f.px(1, 1)[2]);
    EXPECT_EQ(50, f.px(1, 1)[0]);
}

TEST(frame_render_test, bevels_and_cut_shadows_shade_the_opening)
{
    frame_fixture f(20, 20);
    f.s.show_outer_mat = 1;
    f.s.outer.left = f.s.outer.right = f.s.outer.top = f.s.outer.bottom = 10;
    // At 45 degrees a board 3 thick shows a cut 3 pixels wide, in columns and rows 7 to 9 just
    // outside the opening.
    f.s.outer.thickness = 3;
    f.s.outer.color[0] = f.s.outer.color[1] = f.s.outer.color[2] = 120;
    f.target(255);
    ASSERT_EQ(0, draw_mat(&f.s, &f.st, 1));
    // Opening (10, 10): light from the upper left means the band below is light, the left dark.
    EXPECT_EQ(160, f.px(7, 7)[0]);
    EXPECT_EQ(90, f.px(7, 9)[0]);
    EXPECT_EQ(90, f.px(8, 9)[0]);
    EXPECT_EQ(160, f.px(9, 9)[0]);
    // One column outside the cut, so the plain mat colour.
    EXPECT_EQ(120, f.px(6, 7)[0]);
    EXPECT_EQ(255, f.px(10, 10)[0]);

    // 90 degrees: the cut's shadow falls inside the opening on white.
    f.s.outer.bevel = 2;
    f.target(255);
    ASSERT_EQ(0, draw_mat(&f.s, &f.st, 1));
    EXPECT_EQ(204, f.px(10, 10)[1]);
    // Row 29 is the top row of the opening, which covers 10 to 29. The shadow runs along this edge
    // too but does not reach the middle.
    EXPECT_EQ(204, f.px(20, 29)[1]);
    EXPECT_EQ(255, f.px(20, 20)[1]);

    // An oval: the centre keeps the image, the row below the opening is mat.
    f.s.outer.opening = 1;
    f.s.outer.bevel = 0;
    f.target(255);
    ASSERT_EQ(0, draw_mat(&f.s, &f.st, 1));
    // The mask gives the mat's share of a pixel: 0 keeps the image and 255 is all mat.
    const pixel_buffer &mask = f.st.outer_oval_mask;
    EXPECT_EQ(0, mask.rows[20][20]);
    for (int32_t x = 0; x < mask.width; x++)
        ASSERT_EQ(255, mask.rows[9][x]);
    EXPECT_EQ(255, f.px(20, 20)[0]);
    EXPECT_EQ(120, f.px(2, 2)[0]);
    // Pixel (10, 20) lies on the left edge of the oval, so it is covered in part, which gives the
    // curve a smooth edge.
    EXPECT_GT(get_ellipse_outside_coverage(10, 20, 10, 10, 20, 20, 5), 0);
    EXPECT_LT(get_ellipse_outside_coverage(10, 20, 10, 10, 20, 20, 5), 255);
}

TEST(frame_moulding_test, profiles_shade_and_split_the_corners_on_the_mitre)
{
    // Ten entries more than the moulding width, because the profiles are also written past it:
    // l[45] becomes 128 although the vector starts at 0. Buffers of exactly the width would be
    // overrun.
    std::vector<uint8_t> l(50), r(50), t(50), b(50);
    build_frame_profiles(4, 40, l.data(), r.data(), t.data(), b.data());
    // 128 is neutral, lower values darken and higher ones lighten. This style keeps the outer
    // quarter flat, 10 of 40 pixels, and then slopes, dark on the left and light at the bottom.
    EXPECT_EQ(128, l[9]);
    EXPECT_EQ(88, l[10]);
    EXPECT_EQ(88, l[39]);
    EXPECT_EQ(128, b[9]);
    EXPECT_EQ(168, b[10]);
    EXPECT_EQ(128, l[45]); // past n: flat
    // A style number that is not known gives a flat moulding.
    build_frame_profiles(42, 40, l.data(), r.data(), t.data(), b.data());
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](uint8_t v) { return v == 128; }));
    build_frame_profiles(3, 1, l.data(), r.data(), t.data(), b.data());
    EXPECT_EQ(shade_round_profile(0, 0.5, 1, 0.5), l[0]);
    EXPECT_EQ(147, shade_round_profile(0.5, 0.5, 1, 0.5));

    // Shade, red before and red after. 128 leaves the colour alone; the results for 88 and 168 are
    // the ones the drawn moulding shows again below.
    struct
    {
        int v, s, out;
    } shades[] = {{88, 200, 168}, {168, 200, 209}, {128, 200, 200}};
    for (const auto &c : shades)
    {
        int red = c.s, green = c.s / 2, blue = 0;
        shade_frame_pixel(c.v, &red, &green, &blue);
        EXPECT_EQ(c.out, red) << c.v;
    }

    // A Beveled frame 40 pixels wide: the diagonal of the lower-left corner is the bottom's.
    frame_fixture f(40, 40);
    f.s.show_frame = 1, f.s.frame_width = 40, f.s.frame_inner_depth = 0, f.s.frame_style = 4;
    f.s.frame_color[0] = f.s.frame_color[1] = f.s.frame_color[2] = 200;
    f.target(0);
    ASSERT_EQ(0, draw_frame_moulding(&f.s, &f.st));
    // Row 60 is halfway up the 120 pixel output, far from the corners, so only the left side's
    // profile counts.
    EXPECT_EQ(200, f.px(5, 20 + 40)[0]);  // left, outer 10 columns plain
    EXPECT_EQ(168, f.px(15, 20 + 40)[0]); // left, shade 88
    EXPECT_EQ(168, f.px(19, 20)[0]);      // left of the diagonal: the left side's 88
    EXPECT_EQ(209, f.px(20, 20)[0]);      // on it: the bottom side's 168
}

// A textured moulding of one colour shades exactly as a plain one of that colour, over every
// profile value a rounded style gives, for bright, dark, black and unsaturated colours.
TEST(frame_moulding_test, a_uniform_texture_shades_as_the_plain_colour)
{
    const uint8_t colours[][3] = {{200, 100, 50}, {3, 1, 0}, {0, 0, 0}, {255, 255, 255}, {40, 180, 180}};
    for (const auto &c : colours)
    {
        frame_fixture plain(30, 30), textured(30, 30);
        for (frame_fixture *f : {&plain, &textured})
        {
            // An odd width, so that the rounded profile has a middle pixel.
            f->s.show_frame = 1, f->s.frame_width = 23, f->s.frame_inner_depth = 0, f->s.frame_style = 3;
            f->s.frame_color[0] = c[0], f->s.frame_color[1] = c[1], f->s.frame_color[2] = c[2];
            f->target(77);
        }
        // The moulding has a source for each direction its sides run in. All four are filled, so
        // that no side is drawn from an empty one, and they are smaller than the frame, so they
        // have to repeat.
        for (pixel_buffer *b : {&textured.st.frame_source, &textured.st.frame_source_180, &textured.st.frame_source_cw,
                                &textured.st.frame_source_ccw})
        {
            ASSERT_FALSE(alloc_pixel_buffer(b, pixel_type_rgb24, 5, 3, 1));
            for (int32_t y = 0; y < 3; y++)
                for (int32_t x = 0; x < 5; x++)
                    b->rows[y][3 * x] = c[2], b->rows[y][3 * x + 1] = c[1], b->rows[y][3 * x + 2] = c[0];
        }
        ASSERT_EQ(0, draw_frame_moulding(&plain.s, &plain.st));
        ASSERT_EQ(0, draw_frame_moulding(&textured.s, &textured.st));
        // Compares the pixels only, since bytes that pad a row need not agree. The opening is
        // equal as well, because both targets started at the same level.
        for (int32_t y = 0; y < plain.output.height; y++)
            ASSERT_EQ(0, std::memcmp(plain.output.rows[y], textured.output.rows[y], size_t(plain.output.width) * 3))
                << int(c[0]) << " row " << y;
    }
}

TEST(frame_moulding_test, wall_and_lighting)
{
    frame_fixture f(10, 10);
    f.s.show_wall = 1, f.s.wall_width = 5;
    f.s.wall_color[0] = 1, f.s.wall_color[1] = 2, f.s.wall_color[2] = 3;
    f.target(255);
    ASSERT_EQ(0, draw_wall(&f.s, &f.st));
    EXPECT_EQ(3, f.px(0, 0)[0]);
    // Far corner of the 20 x 20 output. The wall is 5 wide on each side, so the image takes 5 to
    // 14 and must stay untouched.
    EXPECT_EQ(1, f.px(19, 19)[2]);
    EXPECT_EQ(255, f.px(10, 10)[0]);

    f.target(255);
    // The default lighting is neutral and has to leave each byte as it was.
    std::vector<uint8_t> before(f.output.rows[0], f.output.rows[0] + f.output.row_bytes);
    ASSERT_EQ(0, apply_frame_lighting(&f.s, &f.st));
    EXPECT_EQ(before, std::vector<uint8_t>(f.output.rows[0], f.output.rows[0] + f.output.row_bytes));

    f.s.light_color_temp = 1;
    ASSERT_EQ(0, apply_frame_lighting(&f.s, &f.st));
    const uint8_t *p = f.px(3, 3);
    // A tint lowers the weaker channels and keeps the strongest at full level, so white does not
    // get darker as a whole.
    EXPECT_EQ(255, std::max({p[0], p[1], p[2]}));
    EXPECT_LT(p[0], p[2]); // warm: less blue than red

    // Outside the accepted range: the call fails and puts its reason in the state, not in a
    // message.
    f.s.light_brightness = 5;
    EXPECT_EQ(1, apply_frame_lighting(&f.s, &f.st));
    EXPECT_NE(0, f.st.error_text[0]);
}

TEST(frame_inputs_test, a_missing_texture_is_reported_once_and_stops_the_later_ones)
{
    temp_folder folder;
    std::filesystem::create_directory(folder.file("Textures"));
    // Only the first texture is supplied, so loading succeeds once and then meets a missing file.
    std::filesystem::copy_file(std::filesystem::path(utf16_to_utf8(test_program_folder())) / "Textures" /
                                   "Bainbridge.tif",
                               folder.file("Textures/Bainbridge.tif"));
    // Declared after the temporary folder and so destroyed before it: the program folder is put
    // back before the files go.
    program_folder_override over(folder.wide());
    frame_fixture f(20, 10);
    message_capture messages;
    EXPECT_TRUE(load_frame_inputs(&f.st, false));
    ASSERT_EQ(1u, messages.texts.size());
    EXPECT_NE(messages.texts[0].npos, messages.texts[0].find(u"Missing texture file: "));
    EXPECT_NE(messages.texts[0].npos, messages.texts[0].find(u"/Textures/Canvas.tif"));
    EXPECT_TRUE(has_pixels(&f.st.textures[0]));
    EXPECT_EQ(pixel_type_gray8, f.st.textures[0].type);
    // Loading ends at the first missing file, so one message appears and not one for each texture
    // left.
    for (int t = 1; t < frame_texture_count; t++)
        EXPECT_FALSE(has_pixels(&f.st.textures[t])) << t;
}

// Compares whole lines, so the indentation and the number of decimals are tested along with the
// words.
bool has_line(const std::vector<std::u16string> &lines, const char16_t *text)
{
    return std::find(lines.begin(), lines.end(), std::u16string(text)) != lines.end();
}

TEST(frame_sheet_test, the_sheet_gives_sizes_in_the_window_units)
{
    frame_fixture f(300, 200, 100);
    f.s.show_frame = f.s.show_outer_mat = f.s.show_inner_mat = 1;
    f.s.frame_width = 1.5;
    f.s.inner.bevel = 2, f.s.inner.texture = 1;
    f.s.odpi = 100;
    compute_frame_layout(&f.s, &f.st);
    // Only the display changes. The sizes stay in inches and are converted for the sheet: 1.5
    // inches is 38.1 mm.
    f.s.units = 2;
    const std::vector<std::u16string> mm = frame_cutting_sheet_lines(&f.s, &f.st);
    EXPECT_TRUE(has_line(mm, u"    Frame width = 38.1"));
    EXPECT_TRUE(has_line(mm, u"    no bevel"));
    EXPECT_TRUE(has_line(mm, u"    45 degree bevel"));
    EXPECT_TRUE(has_line(mm, u"    Mat style: Bainbridge"));
    EXPECT_TRUE(has_line(mm, u"    No border showing between edge of image and mat opening"));
    f.s.units = 0;
    // The border comes off the image size on the sheet: 2 inches high less 0.5 at the top is
    // 1.500.
    f.s.image_border_top = 0.5;
    const std::vector<std::u16string> in = frame_cutting_sheet_lines(&f.s, &f.st);
    EXPECT_TRUE(has_line(in, u"    Frame width = 1.500"));
    EXPECT_TRUE(has_line(in, u"  Image size (width, height) = (3.000, 1.500)"));
    EXPECT_TRUE(has_line(in, u"    Image border widths (left, right, top, bottom) = (0.000, 0.000, 0.500, 0.000)"));

    // Hidden layers leave only the image section.
    f.s.show_frame = f.s.show_outer_mat = f.s.show_inner_mat = 0;
    const std::vector<std::u16string> bare = frame_cutting_sheet_lines(&f.s, &f.st);
    EXPECT_EQ(u"Image:", bare.front());
}

// Stands in for the print dialog. The context is the path to print to, and an empty path plays a
// printer that cannot be set up.
int answer_sheet_dialog(print_dialog *dialog, void *context)
{
    const std::u16string *path = static_cast<const std::u16string *>(context);
    if (path->empty())
        return print_dialog_failed;
    dialog->path = *path;
    dialog->copies = 1;
    return print_dialog_accepted;
}

TEST(frame_sheet_test, the_sheet_prints_to_a_pdf_and_reports_a_printer_it_cannot_use)
{
    headless_reset();
    temp_folder folder;
    std::u16string path = folder.wide_file("sheet.pdf");
    // The hook keeps a pointer to the local path, so changing the string changes the next answer,
    // and the reset at the end has to come before the string goes.
    headless_set_print_dialog_hook(answer_sheet_dialog, &path);
    frame_fixture f(60, 40, 20);
    f.s.size_method = 0;
    f.s.odpi = 20;
    f.s.show_frame = 1;
    // The working copy of the input is made by hand here, because this test does not go through
    // the run entry.
    convert_to_working_rgb8(&f.input, &f.st.working_input);
    message_capture messages;
    print_frame_sheet(&f.st);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(0, read_bytes(folder.file("sheet.pdf")).find("%PDF"));
    // No target() call was made, so these pixels come from the printing itself, which renders the
    // output at full size.
    EXPECT_EQ(f.st.output_width_px, f.output.width);

    path.clear();
    print_frame_sheet(&f.st);
    EXPECT_EQ(std::vector<std::u16string>{u"Error: Error setting up printer"}, messages.texts);
    headless_reset();
}

class frame_run_test : public run_entry_test
{
protected:
    frame_run_test() : run_entry_test(u"frame", u"Frame", 30, 20) {}
};

TEST_F(frame_run_test, the_run_entry_renders_the_framed_output_from_its_line)
{
    // The run loads the textures from the program folder, so it has to point to where the build
    // put them.
    program_folder_override over(test_program_folder());
    input(pixel_type_rgb24).resolution = 10;
    message_capture messages;
    EXPECT_EQ(0, run(u" size_method 0 odpi 10 show_inner_mat 1 inner 0.5 0.5 0.5 0.5 0 1 0 c0c0c0 c0c0c0 0.05 0 0 "
                     u"1 frame_style 3 light_color_temp 1 light_brightness 1"));
    EXPECT_TRUE(messages.texts.empty());
    // 3 x 2 inches, inner 0.5, outer 0.75, frame 0.25, wall 1 on each side.
    EXPECT_EQ(80, result->output.width);
    EXPECT_EQ(70, result->output.height);
    EXPECT_EQ(pixel_type_rgb24, result->output.type);
    EXPECT_DOUBLE_EQ(10, result->output.resolution);

    // A left border of 2 inches in a target 1 inch wide leaves no image, and the run returns the
    // layout's failure.
    EXPECT_EQ(1, run(u" size_method 3 target_width 1 target_height 1 image_border_left 2"));
    input(pixel_type_float_rgb);
    EXPECT_EQ(1, run(u""));
    EXPECT_EQ(std::u16string(u"Illegal input image type"), std::u16string(result->error_text));
}

} // namespace
