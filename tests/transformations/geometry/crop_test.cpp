// Crop through its command line: the settings read and written again, the older corner form,
// the guide look-up, the pixel rectangle with its minimum size, unrotated and turned crops on
// every type, the resize step and the batch reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "display/composition_guides.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "image/bit_rows.h"
#include "image/orientation.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/geometry/crop.h"
#include "transformations/geometry/geometry.h"

namespace
{

class crop_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;
    temp_folder settings;

    void SetUp() override
    {
        image_tree_test::SetUp();
        set_settings_folder(settings.wide().c_str());
        free_composition_guides();
        source = top();
        result = after(source, u"Crop");
    }

    void TearDown() override
    {
        free_composition_guides();
        image_tree_test::TearDown();
    }

    void make_source(uint32_t type, int32_t w, int32_t h, double dpi = 72)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, w, h, dpi));
        fill_pattern(&source->output, type);
    }

    std::u16string rewrite(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        char16_t out[crop_line_size];
        rewrite_crop_line(source, args.count, args.tokens, out, crop_line_size);
        return out;
    }

    // The settings a line leaves on the source image.
    crop_settings parse(const std::u16string &line)
    {
        auto state = std::make_unique<crop_state>();
        state->width = source->output.width;
        state->height = source->output.height;
        arg_list args;
        split_args(&args, line.c_str());
        set_crop_defaults(&state->settings);
        parse_crop_keys(args.count, args.tokens, state.get());
        return state->settings;
    }

    uint8_t run(const std::u16string &keys) { return run_line(run_entry_of(u"crop"), source, result, u"crop 0 " + keys); }
};

// The pixel at (x, y) as one number, whatever the type.
uint32_t crop_sample_at(const pixel_buffer &b, int32_t x, int32_t y)
{
    switch (b.type)
    {
    case pixel_type_bilevel: return (b.rows[y][x >> 3] >> (7 - (x & 7))) & 1;
    case pixel_type_gray8: return b.rows[y][x];
    case pixel_type_rgb24:
    {
        const uint8_t *p = b.rows[y] + 3 * x;
        return p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
    }
    case pixel_type_gray16: return reinterpret_cast<const uint16_t *>(b.rows[y])[x];
    default:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(b.rows[y]) + 3 * x;
        return p[0] ^ p[1] * 7u ^ p[2] * 131u;
    }
    }
}

// The output is the input's columns x0.. and rows y0.. of its size.
void expect_region(const pixel_buffer &out, const pixel_buffer &in, int32_t x0, int32_t y0, const std::string &what)
{
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++)
            if (crop_sample_at(out, x, y) != crop_sample_at(in, x0 + x, y0 + y))
            {
                ADD_FAILURE() << what << " differs at " << x << "," << y;
                return;
            }
}

} // namespace

TEST_F(crop_test, lines_read_back_as_written)
{
    make_source(pixel_type_rgb24, 301, 201);
    EXPECT_EQ(rewrite(u""),
              u"crop 0 nx 301 ny 201 cx 0.5 cy 0.5 w 1 h 1 angle 0 proportions 0 orientation 0 units 0 "
              u"mask_transparency 0 mask_color 0 batch_reset_crop_rect 0 grid 0 n 3 grid_name \u2033None\u2033 "
              u"propwidth 1 propheight 1 custom_width1 0 custom_height1 0 custom_width2 0 custom_height2 0 "
              u"custom_width3 0 custom_height3 0 custom_width4 0 custom_height4 0 resize 0 resample 0 "
              u"resamplesize 8 resampledimension 0 resampleunits 1 resampledpi 300 resamplemethod 2 display 2 "
              u"auto_preview 1");
    for (const char16_t *line : {
             u"crop 0 cx 0.25 cy 0.7 w 0.3 h 0.123456789 angle -12.5 units 3 mask_transparency 2 mask_color 3",
             u"crop 0 cx 0.5 cy 0.5 w 0.5 h 0.5 proportions 6 orientation 1 propwidth 3 propheight 2",
             u"crop 0 cx 0.5 cy 0.5 w 1 h 1 custom_width3 4 custom_height3 5 resize 1 resample 1 resamplesize 2.54 "
             u"resampledimension 3 resampleunits 2 resampledpi 123.45678 resamplemethod 5 display 0 auto_preview 0",
             u"crop 0 cx 0.5 grid 8 n 12 batch_reset_crop_rect 1",
         })
    {
        const std::u16string once = rewrite(line);
        EXPECT_EQ(rewrite(once), once) << utf16_to_utf8(line);
    }
    // Values that no list holds, and numbers that are not finite, keep the fields.
    EXPECT_EQ(rewrite(u"crop 0 cx 0.5 proportions 23 units -1 grid 10 n 1 resamplemethod 6 display 3 angle inf"),
              rewrite(u"crop 0 cx 0.5"));
    EXPECT_EQ(rewrite(u"crop 0 cx nan cy 0.5 w 1 h 1"), rewrite(u"crop 0 cx 0.5 cy 0.5 w 1 h 1"));
}

TEST_F(crop_test, rectangle_from_the_line)
{
    make_source(pixel_type_gray8, 101, 51);
    crop_settings s = parse(u"crop 0 angle 0 cx0 0.1 cy0 0.2 cx1 0.9 cy1 0.8");
    EXPECT_DOUBLE_EQ(s.cx, 0.5);
    EXPECT_DOUBLE_EQ(s.cy, 0.5);
    EXPECT_DOUBLE_EQ(s.w, 0.8);
    EXPECT_NEAR(s.h, 0.6, 1e-12);

    // Corners given in a frame turned about the image centre come back to the rectangle's own
    // axis-aligned corners: the midpoint moves with the frame, the size stays.
    s = parse(u"crop 0 angle 90 cx0 0.4 cy0 0.4 cx1 0.6 cy1 0.8");
    // A = (40, 20), B = (60, 40) about (50, 25): turned by 90 degrees to (45, 35) and (65, 15).
    EXPECT_NEAR(s.cx * 100, 55, 1e-9);
    EXPECT_NEAR(s.cy * 50, 25, 1e-9);
    EXPECT_NEAR(s.w * 100, 20, 1e-9);
    EXPECT_NEAR(s.h * 50, 20, 1e-9);
    EXPECT_DOUBLE_EQ(s.angle, 90);

    // Without either form the rectangle keeps its defaults and the other keys still apply.
    reported_text();
    s = parse(u"crop 0 cy 0.1 w 0.2 angle 5 units 2 resize 1");
    EXPECT_TRUE(reported("Missing cropping rectangle in command line"));
    EXPECT_DOUBLE_EQ(s.cy, 0.5);
    EXPECT_DOUBLE_EQ(s.w, 1);
    EXPECT_DOUBLE_EQ(s.angle, 5);
    EXPECT_EQ(s.units, 2);
    EXPECT_EQ(s.resize, 1);

    // Fixed proportions fit the largest such rectangle into the given one about its centre.
    s = parse(u"crop 0 cx 0.5 cy 0.5 w 1 h 1 proportions 3 propwidth 1 propheight 1");
    EXPECT_NEAR(s.w * 100, 50, 1e-9);
    EXPECT_NEAR(s.h * 50, 50, 1e-9);
    // Proportions of zero cannot be kept: the rectangle stays.
    s = parse(u"crop 0 cx 0.5 cy 0.5 w 0.5 h 0.5 proportions 2 propwidth 0 propheight 1");
    EXPECT_DOUBLE_EQ(s.w, 0.5);
}

TEST_F(crop_test, guide_named_by_the_line)
{
    make_source(pixel_type_gray8, 11, 11);
    const std::string guides = settings.file("Composition Guides");
    std::filesystem::create_directories(guides);
    std::ofstream(guides + "/Thirds.composition guide") << "CompositionGuide 1\nline 0.3333 0 0.3333 1\nend\n";
    std::ofstream(guides + "/Broken.composition guide") << "CompositionGuide 1\nline 0.3333\nend\n";
    std::ofstream(guides + "/Gone.composition guide") << "CompositionGuide 1\nend\n";
    load_composition_guides_from(utf8_to_utf16(guides).c_str());
    std::filesystem::remove(guides + "/Gone.composition guide");

    struct guide_case
    {
        const char16_t *keys;
        const char *message; // null: none
        int32_t grid;
        const char16_t *name;
    };
    const guide_case cases[] = {
        {u"grid 2 grid_name \u2033Thirds\u2033", nullptr, 2, u"Thirds"},
        {u"grid 1 grid_name \u2033Thirds\u2033", nullptr, 1, u"Thirds"},
        {u"grid 2 grid_name \u2033None\u2033", nullptr, 2, u"None"},
        {u"grid 2 grid_name \u2033Unknown\u2033", "Missing composition guide: Unknown", 0, u"Unknown"},
        {u"grid 3 grid_name \u2033Unknown\u2033", "Missing composition guide: Unknown", 0, u"Unknown"},
        {u"grid 2 grid_name \u2033Gone\u2033", "Missing composition guide: Gone", 0, u"None"},
        {u"grid 2 grid_name \u2033Broken\u2033", "Error loading composition guide: Broken", 0, u"None"},
    };
    for (const guide_case &c : cases)
    {
        reported_text();
        const crop_settings s = parse(std::u16string(u"crop 0 cx 0.5 ") + c.keys);
        const std::string text = reported_text();
        const std::string what = utf16_to_utf8(c.keys);
        if (c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << what << ": " << text;
        else
            EXPECT_EQ(text.find("composition guide"), std::string::npos) << what << ": " << text;
        EXPECT_EQ(s.grid, c.grid) << what;
        EXPECT_EQ(std::u16string(s.grid_name), c.name) << what;
    }
}

TEST_F(crop_test, pixel_rectangle_and_its_minimum_size)
{
    struct rect_case
    {
        int32_t w, h;
        const char16_t *keys;
        crop_pixel_rect expect;
    };
    const rect_case cases[] = {
        {101, 51, u"cx 0.5 cy 0.5 w 1 h 1", {0, 0, 100, 50}},
        {101, 51, u"cx 0.3 cy 0.4 w 0.2 h 0.5", {20, 8, 40, 33}},
        // A rectangle of no width grows two pixels to the left, or to columns 0..2 at the border.
        {101, 51, u"cx 0.5 cy 0.5 w 0 h 0", {48, 23, 50, 25}},
        {101, 51, u"cx 0 cy 0 w 0 h 0", {0, 0, 2, 2}},
        {101, 51, u"cx 0.015 cy 0.5 w 0.01 h 1", {0, 0, 2, 50}},
        // Unrotated and partly outside: cut to the image before the minimum size.
        {101, 51, u"cx 1 cy 1 w 0.5 h 0.5", {75, 38, 100, 50}},
        {101, 51, u"cx 1.5 cy 0.5 w 0.2 h 1", {98, 0, 100, 50}},
        // Turned: not cut to the image.
        {101, 51, u"cx 1 cy 0.5 w 0.5 h 1 angle 10", {75, 0, 125, 50}},
        // Narrower than three pixels: only the pixels there are.
        {2, 1, u"cx 0.5 cy 0.5 w 1 h 1", {0, 0, 1, 0}},
    };
    for (const rect_case &c : cases)
    {
        crop_settings s{};
        set_crop_defaults(&s);
        arg_list args;
        split_args(&args, (std::u16string(u"crop 0 ") + c.keys).c_str());
        auto state = std::make_unique<crop_state>();
        state->width = c.w;
        state->height = c.h;
        parse_crop_keys(args.count, args.tokens, state.get());
        crop_pixel_rect r{};
        compute_crop_pixel_rect(&state->settings, c.w, c.h, &r);
        const std::string what = utf16_to_utf8(c.keys);
        EXPECT_EQ(r.xmin, c.expect.xmin) << what;
        EXPECT_EQ(r.ymin, c.expect.ymin) << what;
        EXPECT_EQ(r.xmax, c.expect.xmax) << what;
        EXPECT_EQ(r.ymax, c.expect.ymax) << what;
    }
}

TEST_F(crop_test, unrotated_crops_copy_the_region)
{
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
    {
        make_source(type, 101, 51, 240);
        add_metadata_tag(&source->output, 270, tag_type_ascii, 4, "abc");
        const std::string what = "type " + std::to_string(type);

        // The defaults give the input itself.
        ASSERT_EQ(run(u""), 0) << what;
        EXPECT_TRUE(same_rows(result->output, source->output)) << what;

        // Columns 13..52 (an odd bit offset for bilevel), rows 10..35.
        ASSERT_EQ(run(u"cx 0.325 cy 0.45 w 0.39 h 0.5"), 0) << what;
        EXPECT_EQ(result->output.type, type) << what;
        EXPECT_EQ(result->output.width, 40) << what;
        EXPECT_EQ(result->output.height, 26) << what;
        EXPECT_EQ(result->output.resolution, 240) << what;
        ASSERT_NE(result->output.tags, nullptr) << what;
        EXPECT_EQ(result->output.tags->tag_id, 270) << what;
        expect_region(result->output, source->output, 13, 10, what);
        EXPECT_EQ(result->failed, 0) << what;
    }
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_rgb, 8, 8, 72));
    EXPECT_EQ(run(u"cx 0.5 cy 0.5 w 0.5 h 0.5"), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
    EXPECT_EQ(result->failed, 1);
}

TEST_F(crop_test, turned_crops_sample_the_turned_rectangle)
{
    // A quarter turn of a square samples whole pixels only: the input turned counter-clockwise.
    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48, pixel_type_bilevel})
    {
        make_source(type, 9, 9);
        ASSERT_EQ(run(u"cx 0.5 cy 0.5 w 1 h 1 angle 90"), 0);
        test_buffer turned;
        ASSERT_FALSE(rotate_pixel_buffer_90_ccw(&source->output, turned.get()));
        EXPECT_TRUE(same_rows(result->output, turned.b)) << type;
    }

    // 45 degrees of the whole image: its size, black where the rectangle leaves the image, the
    // centre in place; bilevel stays bilevel.
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
    {
        make_source(type, 41, 31);
        ASSERT_EQ(run(u"cx 0.5 cy 0.5 w 1 h 1 angle 45"), 0);
        const pixel_buffer &out = result->output;
        EXPECT_EQ(out.type, type);
        EXPECT_EQ(out.width, 41);
        EXPECT_EQ(out.height, 31);
        for (auto [x, y] : {std::pair{0, 0}, {40, 0}, {0, 30}, {40, 30}})
            EXPECT_EQ(crop_sample_at(out, x, y), 0u) << type << " corner " << x << "," << y;
        EXPECT_EQ(crop_sample_at(out, 20, 15), crop_sample_at(source->output, 20, 15)) << type;
    }
}

namespace
{

// An 8-bit RGB picture as binary PPM (rows top-down, R G B).
bool write_ppm(const pixel_buffer &b, const std::string &path)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << b.width << " " << b.height << "\n255\n";
    for (int32_t r = b.height - 1; r >= 0; r--)
        for (int32_t x = 0; x < b.width; x++)
        {
            const uint8_t *p = b.rows[r] + 3 * x;
            const char rgb[3] = {char(p[2]), char(p[1]), char(p[0])};
            f.write(rgb, 3);
        }
    return bool(f);
}

// The PPM's pixels, rows top-down, R G B; empty when it is not one of width x height.
std::string read_ppm(const std::string &path, int32_t width, int32_t height)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    f.get();
    std::string data(size_t(width) * height * 3, '\0');
    if (magic != "P6" || w != width || h != height || max != 255 || !f.read(data.data(), std::streamsize(data.size())))
        return {};
    return data;
}

} // namespace

TEST_F(crop_test, turned_crops_match_an_affine_warp_of_opencv)
{
    // The Python on the path may be another than the system's, which has the OpenCV package.
    std::string python;
    for (const char *candidate : {"python3", "/usr/bin/python3"})
        if (python.empty() && std::system((std::string(candidate) + " -c 'import cv2' >/dev/null 2>&1").c_str()) == 0)
            python = candidate;
    if (python.empty())
        GTEST_SKIP() << "no python3 with OpenCV";
    // A smooth picture, so that the two bilinear samplers differ by rounding alone: OpenCV
    // weighs in steps of 1/32 of a pixel, this program with doubles.
    const int32_t W = 160, H = 120;
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, W, H, 72));
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++)
        {
            uint8_t *p = source->output.rows[y] + 3 * x;
            p[0] = uint8_t(128 + 100 * std::sin(x / 13.0 + y / 29.0));
            p[1] = uint8_t(128 + 100 * std::cos(y / 11.0));
            p[2] = uint8_t((x + 2 * y) * 255 / (W + 2 * H));
        }
    temp_folder scratch;
    const std::string in = scratch.file("in.ppm"), out = scratch.file("out.ppm"), script = scratch.file("warp.py");
    ASSERT_TRUE(write_ppm(source->output, in));
    {
        std::ofstream f(script);
        f << "import sys, cv2, numpy as np\n"
             "a = [float(v) for v in sys.argv[3:9]]\n"
             "src = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)\n"
             "m = np.array([a[0:3], a[3:6]])\n"
             "dst = cv2.warpAffine(src, m, (int(sys.argv[9]), int(sys.argv[10])),\n"
             "    flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP, borderMode=cv2.BORDER_CONSTANT, borderValue=0)\n"
             "cv2.imwrite(sys.argv[2], dst)\n";
    }

    const std::u16string lines[] = {u"cx 0.5 cy 0.5 w 0.6 h 0.5 angle 30", u"cx 0.4 cy 0.55 w 0.9 h 0.7 angle -117.5"};
    for (const std::u16string &keys : lines)
    {
        ASSERT_EQ(run(keys), 0);
        const crop_settings s = parse(u"crop 0 " + keys);
        crop_pixel_rect r{};
        compute_crop_pixel_rect(&s, W, H, &r);
        const pixel_buffer &got = result->output;
        ASSERT_EQ(got.width, r.xmax - r.xmin + 1);
        ASSERT_EQ(got.height, r.ymax - r.ymin + 1);
        // Output column u and row v from the top to input x and row from the top: the turn
        // about the rectangle's centre, with rows counted the other way on both sides.
        const double a = s.angle * 3.14159265358979323846 / 180, c = std::cos(a), sn = std::sin(a);
        const double xc = (r.xmin + r.xmax) / 2.0, yc = (r.ymin + r.ymax) / 2.0;
        const double m[6] = {c,  -sn, xc + (r.xmin - xc) * c + (r.ymax - yc) * sn,
                             sn, c,   H - 1 - yc + (r.xmin - xc) * sn - (r.ymax - yc) * c};
        std::string command = python + " " + script + " " + in + " " + out;
        for (double v : m)
            command += " " + std::to_string(v);
        command += " " + std::to_string(got.width) + " " + std::to_string(got.height);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string want = read_ppm(out, got.width, got.height);
        ASSERT_FALSE(want.empty());

        // Where the sample point lies a pixel inside the input both agree within 2 levels;
        // the edge, blended with black, differs in how far outside it starts.
        int compared = 0, worst = 0;
        for (int32_t v = 0; v < got.height; v++)
            for (int32_t u = 0; u < got.width; u++)
            {
                const double x = m[0] * u + m[1] * v + m[2], y = m[3] * u + m[4] * v + m[5];
                if (x < 1 || y < 1 || x > W - 2 || y > H - 2)
                    continue;
                const uint8_t *p = got.rows[got.height - 1 - v] + 3 * u;
                const auto *q = reinterpret_cast<const uint8_t *>(want.data()) + (size_t(v) * got.width + u) * 3;
                for (int k = 0; k < 3; k++)
                    worst = std::max(worst, std::abs(int(p[2 - k]) - int(q[k])));
                compared++;
            }
        EXPECT_GT(compared, got.width * got.height / 3) << utf16_to_utf8(keys);
        EXPECT_LE(worst, 2) << utf16_to_utf8(keys);
    }
}

TEST_F(crop_test, final_output_is_resized)
{
    struct resize_case
    {
        const char16_t *keys;
        int32_t w, h;
        double dpi;
    };
    // The whole of a 1200 x 800 input at 150 dpi.
    const resize_case cases[] = {
        {u"resample 1 resamplesize 8", 2400, 1600, 300},
        {u"resample 1 resamplesize 8 proportions 2 propwidth 3 propheight 1", 2400, 800, 300},
        {u"resample 1 resamplesize 600 resampleunits 0 resampledimension 1 resampledpi 72", 900, 600, 72},
        {u"resample 1 resamplesize 2.54 resampleunits 2 resampledimension 2", 450, 300, 300},
        {u"resample 1 resamplesize 25.4 resampleunits 3 resampledimension 3", 300, 200, 300},
        // Only the resolution: 1200 pixels over 8 inches.
        {u"resample 0 resamplesize 8", 1200, 800, 150},
        {u"resample 0 resamplesize 2400 resampleunits 0 resampledimension 1", 1200, 800, 50},
        // Sizes and resolutions nothing can come from leave the crop as it is.
        {u"resample 1 resamplesize 0", 1200, 800, 150},
        {u"resample 1 resamplesize -3", 1200, 800, 150},
        {u"resample 1 resampledpi 0", 1200, 800, 150},
        {u"resample 0 resamplesize 0", 1200, 800, 150},
        {u"resample 1 resamplesize 0.1 resampleunits 0", 1, 1, 300},
    };
    make_source(pixel_type_rgb24, 1200, 800, 150);
    for (const resize_case &c : cases)
    {
        const std::u16string keys = std::u16string(u"cx 0.5 cy 0.5 w 1 h 1 resize 1 ") + c.keys;
        ASSERT_EQ(run(keys), 0) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.width, c.w) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.height, c.h) << utf16_to_utf8(c.keys);
        EXPECT_DOUBLE_EQ(result->output.resolution, c.dpi) << utf16_to_utf8(c.keys);
    }

    // Only the resolution changes: the pixels are those of the crop.
    ASSERT_EQ(run(u"cx 0.25 cy 0.25 w 0.5 h 0.5 resize 1 resample 0 resamplesize 1"), 0);
    EXPECT_DOUBLE_EQ(result->output.resolution, 601);
    expect_region(result->output, source->output, 0, 0, "resolution only");

    // The preview never resizes; replays always do.
    auto state = std::make_unique<crop_state>();
    state->width = 1200;
    state->height = 800;
    arg_list args;
    split_args(&args, u"crop 0 cx 0.5 cy 0.5 w 0.5 h 0.5 resize 1 resample 1 resamplesize 8");
    set_crop_defaults(&state->settings);
    parse_crop_keys(args.count, args.tokens, state.get());
    test_buffer preview;
    ASSERT_EQ(process_crop(state.get(), &source->output, preview.get(), false, nullptr), 0);
    EXPECT_EQ(preview.b.width, 601);
    EXPECT_DOUBLE_EQ(preview.b.resolution, 150);
    test_buffer final;
    ASSERT_EQ(process_crop(state.get(), &source->output, final.get(), true, nullptr), 0);
    EXPECT_EQ(final.b.width, 2400);

    // A square crop's short side is its height.
    auto square = std::make_unique<crop_state>();
    square->settings = state->settings;
    square->settings.resampledimension = 2;
    square->settings.resamplesize = 1;
    test_buffer cropped(pixel_type_gray8, 10, 10, 100), out;
    ASSERT_FALSE(resize_cropped_image(cropped.get(), out.get(), &square->settings));
    EXPECT_EQ(out.b.height, 300);
}

// The common run entry checks the version; the crop's own keys do not warn a second time.
TEST_F(crop_test, a_line_of_another_version_warns_once)
{
    make_source(pixel_type_gray8, 30, 20);
    message_capture boxes;
    ASSERT_EQ(run_line(run_entry_of(u"crop"), source, result, u"crop 1 cx 0.5 cy 0.5 w 0.5 h 0.5"), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Crop file was created for a newer version"), std::u16string::npos);
}

TEST_F(crop_test, batch_reset_and_the_default_file)
{
    make_source(pixel_type_gray8, 301, 201);
    const std::u16string keys = u"cx 0.2 cy 0.3 w 0.1 h 0.2 angle 30 batch_reset_crop_rect 1";
    crop_settings s = parse(u"crop 0 " + keys);
    EXPECT_DOUBLE_EQ(s.cx, 0.2);
    EXPECT_DOUBLE_EQ(s.angle, 30);

    batch_running = 1;
    s = parse(u"crop 0 " + keys);
    EXPECT_DOUBLE_EQ(s.cx, 0.5);
    EXPECT_DOUBLE_EQ(s.w, 1);
    EXPECT_DOUBLE_EQ(s.h, 1);
    EXPECT_DOUBLE_EQ(s.angle, 0);
    // With proportions: the largest centred rectangle of them, 200 x 200 pixels here.
    s = parse(u"crop 0 " + keys + u" proportions 3");
    EXPECT_DOUBLE_EQ(s.cx, 0.5);
    EXPECT_NEAR(s.w * 300, 200, 1e-9);
    EXPECT_NEAR(s.h * 200, 200, 1e-9);
    // Without the flag the batch keeps the stored rectangle.
    s = parse(u"crop 0 cx 0.2 cy 0.3 w 0.1 h 0.2");
    EXPECT_DOUBLE_EQ(s.cx, 0.2);
    batch_running = 0;

    // A replay without a line takes the Default file of its settings folder.
    std::filesystem::create_directories(settings.file("Crop"));
    std::ofstream(settings.file("Crop/Default.crop")) << "crop 0 cx 0.25 cy 0.5 w 0.5 h 1";
    ASSERT_EQ(run_line(run_entry_of(u"crop"), source, result, u""), 0);
    EXPECT_EQ(result->output.width, 151);
    EXPECT_EQ(result->output.height, 201);
}
