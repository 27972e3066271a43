// The Color Line dialog: lines made from an image's tones, and the dialog over the current
// image on the headless backend.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "controls/colorline_control.h"
#include "controls/integer_field.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/test_output.h"

namespace
{

struct owned_buffer
{
    pixel_buffer b{};
    owned_buffer(uint32_t type, int w, int h) { EXPECT_FALSE(alloc_pixel_buffer(&b, type, w, h, 72)); }
    ~owned_buffer() { free_pixel_buffer(&b); }
};

void put_rgb24(pixel_buffer *b, int x, int y, int r, int g, int bl)
{
    uint8_t *p = b->rows[y] + 3 * x;
    p[0] = uint8_t(bl);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
}

std::vector<int> stop_color(const colorline_record &l, int j)
{
    return {l.color[j][0], l.color[j][1], l.color[j][2]};
}

} // namespace

// Each stop is the mean colour of its tone bin; a bin without pixels gives the ramp's grey,
// and every segment is a straight RGB line.
TEST(color_line_from_image, stops_are_bin_means_or_the_grey_ramp)
{
    owned_buffer img(pixel_type_rgb24, 4, 1);
    put_rgb24(&img.b, 0, 0, 0, 0, 0);       // bin 0 of 5
    put_rgb24(&img.b, 1, 0, 20, 10, 0);     // bin 0: (10 * 4 + 127) / 255 = 0
    put_rgb24(&img.b, 2, 0, 200, 100, 90);  // average 130: bin 2
    put_rgb24(&img.b, 3, 0, 250, 250, 253); // average 251: bin 4
    colorline_record l;
    make_colorline_from_image(&img.b, 5, &l);
    ASSERT_EQ(l.count, 5);
    EXPECT_EQ(stop_color(l, 0), (std::vector<int>{10, 5, 0}));
    EXPECT_EQ(stop_color(l, 1), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(stop_color(l, 2), (std::vector<int>{200, 100, 90}));
    EXPECT_EQ(stop_color(l, 3), (std::vector<int>{191, 191, 191}));
    EXPECT_EQ(stop_color(l, 4), (std::vector<int>{250, 250, 253}));
    for (int j = 0; j < 5; ++j)
        EXPECT_DOUBLE_EQ(l.position[j], j / 4.0);
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(l.transition[s], 3);
        EXPECT_EQ(l.path[s], 5);
    }

    // Nothing to read: the grey ramp alone.
    pixel_buffer none{};
    make_colorline_from_image(&none, 256, &l);
    ASSERT_EQ(l.count, 256);
    EXPECT_EQ(stop_color(l, 128), (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(stop_color(l, 255), (std::vector<int>{255, 255, 255}));
}

// One pixel of each type, read as 8-bit R, G, B (it falls in bin 0 or 1 of 2; the other bin
// keeps its grey).
TEST(color_line_from_image, every_pixel_type_is_read_as_8_bit_rgb)
{
    struct
    {
        uint32_t type;
        std::function<void(pixel_buffer *)> fill;
        std::vector<int> dark, light;
    } cases[] = {
        {pixel_type_gray8, [](pixel_buffer *b) { b->rows[0][0] = 100; }, {100, 100, 100}, {255, 255, 255}},
        {pixel_type_rgb24, [](pixel_buffer *b) { put_rgb24(b, 0, 0, 250, 200, 10); }, {0, 0, 0}, {250, 200, 10}},
        {pixel_type_gray16, [](pixel_buffer *b) { ((uint16_t *)b->rows[0])[0] = 0x8080; }, {0, 0, 0}, {128, 128, 128}},
        {pixel_type_rgb48,
         [](pixel_buffer *b)
         {
             uint16_t *p = (uint16_t *)b->rows[0];
             p[0] = 0x0101; // blue
             p[1] = 0x7F7F;
             p[2] = 0xFFFF;
         },
         {255, 127, 1},
         {255, 255, 255}},
        {pixel_type_float_rgb,
         [](pixel_buffer *b)
         {
             float *p = (float *)b->rows[0];
             p[0] = -1.0f; // clamped
             p[1] = 0.5f;
             p[2] = 2.0f;
         },
         {255, 128, 0},
         {255, 255, 255}},
    };
    for (auto &c : cases)
    {
        owned_buffer img(c.type, 1, 1);
        c.fill(&img.b);
        colorline_record l;
        make_colorline_from_image(&img.b, 2, &l);
        ASSERT_EQ(l.count, 2);
        EXPECT_EQ(stop_color(l, 0), c.dark) << c.type;
        EXPECT_EQ(stop_color(l, 1), c.light) << c.type;
    }
}

// Beyond a million pixels rows are thinned first, then columns.  Even rows hold red on even
// columns and a light colour on odd ones; odd rows are blue.  A red dark stop shows the odd
// rows unread; the light stop shows whether odd columns were read.
TEST(color_line_from_image, large_images_are_read_on_a_grid_of_a_million_points)
{
    struct
    {
        int width, height;
        std::vector<int> light;
    } cases[] = {
        {1000, 1000, {}},              // every pixel: red and blue mix
        {2000, 1000, {250, 250, 200}}, // every second row, every column
        {3000, 1000, {255, 255, 255}}, // every second row and column: no light pixel read
    };
    for (auto &c : cases)
    {
        owned_buffer img(pixel_type_rgb24, c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                if (y % 2)
                    put_rgb24(&img.b, x, y, 0, 0, 255);
                else if (x % 2)
                    put_rgb24(&img.b, x, y, 250, 250, 200);
                else
                    put_rgb24(&img.b, x, y, 255, 0, 0);
            }
        colorline_record l;
        make_colorline_from_image(&img.b, 2, &l);
        if (c.light.empty())
        {
            // Every pixel read: a quarter red, a half blue in the dark bin.
            EXPECT_EQ(stop_color(l, 0), (std::vector<int>{85, 0, 170})) << c.width;
            continue;
        }
        EXPECT_EQ(stop_color(l, 0), (std::vector<int>{255, 0, 0})) << c.width;
        EXPECT_EQ(stop_color(l, 1), c.light) << c.width;
    }
}

namespace
{

class color_line_dialog_test : public control_test
{
protected:
    std::unique_ptr<image> img = std::make_unique<image>();
    owned_buffer picture{pixel_type_rgb24, 64, 16};
    std::function<void(HWND)> inside;
    bool ran = false;

    void SetUp() override
    {
        control_test::SetUp();
        // Left half a dark red, right half a light blue.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                x < 32 ? put_rgb24(&picture.b, x, y, 120, 20, 10) : put_rgb24(&picture.b, x, y, 180, 200, 250);
        img->kind = image_kind_image;
        img->output = picture.b;
        current_image = img.get();
        frame_window = parent;
    }

    void TearDown() override
    {
        img->output = {};
        current_image = nullptr;
        frame_window = nullptr;
        headless_set_idle_hook(nullptr, nullptr);
        control_test::TearDown();
    }

    static void act(void *context)
    {
        auto *t = (color_line_dialog_test *)context;
        HWND dialog = GetActiveWindow();
        if (t->ran || !dialog || dialog == t->parent)
            return;
        t->ran = true;
        t->inside(dialog);
        SendMessageW(dialog, WM_CLOSE, 0, 0);
    }

    void run(std::function<void(HWND)> steps)
    {
        inside = std::move(steps);
        ran = false;
        headless_set_idle_hook(act, this);
        open_color_line_dialog();
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_TRUE(ran);
    }
};

} // namespace

TEST_F(color_line_dialog_test, shows_the_current_image_line_and_remakes_it_for_a_new_count)
{
    run(
        [&](HWND dialog)
        {
            char16_t title[80] = {};
            GetWindowTextW(dialog, title, 80);
            EXPECT_EQ(std::u16string(title), u"Create Color Line from Image");
            HWND line = GetDlgItem(dialog, 103);
            ASSERT_NE(get_colorline_control_state(line), nullptr);
            colorline_record l;
            get_colorline_from_control(line, &l);
            ASSERT_EQ(l.count, 8);
            EXPECT_EQ(stop_color(l, 1), (std::vector<int>{120, 20, 10})); // average 50 of 7 bins
            EXPECT_EQ(stop_color(l, 6), (std::vector<int>{180, 200, 250}));
            EXPECT_EQ(stop_color(l, 3), (std::vector<int>{109, 109, 109}));
            EXPECT_EQ(get_integer_control_value(GetDlgItem(dialog, 102)), 8);

            SendMessageW(dialog, integer_changed_message, 102, 2);
            get_colorline_from_control(line, &l);
            ASSERT_EQ(l.count, 2);
            EXPECT_EQ(stop_color(l, 0), (std::vector<int>{120, 20, 10}));
            EXPECT_EQ(stop_color(l, 1), (std::vector<int>{180, 200, 250}));
            SendMessageW(dialog, integer_changed_message, 102, 8);
            UpdateWindow(dialog);
            EXPECT_FALSE(headless_save_png(dialog, screenshot_path("color_line_dialog.png").c_str(), true));

            // It grows only wider, and the line follows the width.
            RECT before, line_before;
            GetWindowRect(dialog, &before);
            GetWindowRect(line, &line_before);
            MINMAXINFO info{};
            SendMessageW(dialog, WM_GETMINMAXINFO, 0, (LPARAM)&info);
            EXPECT_EQ(info.ptMinTrackSize.x, before.right - before.left);
            EXPECT_EQ(info.ptMinTrackSize.y, before.bottom - before.top);
            EXPECT_EQ(info.ptMaxTrackSize.y, before.bottom - before.top);
            SetWindowPos(dialog, nullptr, 0, 0, before.right - before.left + 100, before.bottom - before.top,
                         SWP_NOMOVE | SWP_NOZORDER);
            RECT line_after;
            GetWindowRect(line, &line_after);
            EXPECT_EQ(line_after.right - line_after.left, line_before.right - line_before.left + 100);
        });
}

// A splitter or a side branch gives no line: the control keeps its default.
TEST_F(color_line_dialog_test, makes_no_line_for_a_splitter_or_side_branch)
{
    for (int32_t kind : {image_kind_splitter, image_kind_side_branch})
    {
        img->kind = kind;
        run(
            [&](HWND dialog)
            {
                colorline_record l, fresh;
                get_colorline_from_control(GetDlgItem(dialog, 103), &l);
                init_default_colorline(&fresh);
                EXPECT_EQ(l.count, fresh.count);
                EXPECT_EQ(stop_color(l, 0), stop_color(fresh, 0));
                EXPECT_EQ(stop_color(l, 1), stop_color(fresh, 1));
            });
    }
}
