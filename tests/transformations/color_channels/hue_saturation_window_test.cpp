// The Hue Saturation window on the headless backend: hand-edited lines held to their scales,
// lassos on the wheel, a probe that removes one colour's cell, tabs, the colour space, the
// affected region and OK, and the window's smallest height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "masks/mask_hs_weights.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/transformation_window.h"

namespace
{

// The selected cells of a line's selection (bits in cell order).
std::vector<bool> selection_of(const std::u16string &line, int k)
{
    // All cells start unselected, so a line with no count, a count of 0 or no byte list gives an
    // all-false vector rather than an error.
    std::vector<bool> cells(hs_wheel_cell_count, false);
    arg_list args;
    split_args(&args, line.c_str());
    const std::u16string key = u"selection" + std::u16string(1, char16_t(u'0' + k));
    int at = 0, n = 0;
    const std::u16string count_key = u"n_" + key;
    // Both lookups return true on failure, hence the negations. A count larger than the tokens
    // that follow is cut short by the args.count bound in the loop.
    if (!get_int_arg(args.count, args.tokens, count_key.c_str(), &n) && n > 0 &&
        !find_arg(args.count, args.tokens, key.c_str(), &at))
        for (int i = 0; i < n && at + i < args.count; i++)
        {
            uint32_t v = 0;
            parse_hex(args.tokens[at + i], &v);
            // Bits run from the most significant down: token i covers cells 8i to 8i + 7, and 0x80
            // is the first of them. With token 1 equal to 40, only bit 1 is set, which is cell 8 ·
            // 1 + 1 = 9. The bound on the cell count drops the padding bits of the last byte.
            for (int bit = 0; bit < 8 && 8 * i + bit < hs_wheel_cell_count; bit++)
                cells[size_t(8 * i + bit)] = (v & (0x80u >> bit)) != 0;
        }
    free_args(&args);
    return cells;
}

// Gives the first token after the key, or an empty string when the key is missing. The token is
// copied into the result before free_args releases the list it belongs to.
std::u16string key_value(const std::u16string &line, const char16_t *key)
{
    arg_list args;
    split_args(&args, line.c_str());
    int at = 0;
    std::u16string value = find_arg(args.count, args.tokens, key, &at) ? u"" : args.tokens[at];
    free_args(&args);
    return value;
}

// Builds a selection with every cell on for selection k, a single digit. 102 full bytes and a last
// one with only its top bit set cover 102 · 8 + 1 = 817 cells. The text begins with a space so
// that it can be appended to a command or to other keys.
std::u16string all_cells(int k)
{
    const std::u16string n(1, char16_t(u'0' + k));
    std::u16string line = u" n_selection" + n + u" 103 selection" + n;
    for (int i = 0; i < 103; i++)
        line += i == 102 ? u" 80" : u" ff";
    return line;
}

// Gives each test a fresh image tree with one patterned photo, and helpers that open the window on
// it, find the image it works on and locate the wheel. At most one window should be open at a
// time, because window_image identifies the window's image only by its having a window.
class hue_saturation_window_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // These globals outlive a test, so they are put back to "no frame, no batch" before the
        // tree is built.
        frame_window = nullptr;
        batch_running = 0;
        // The tree and buffer functions return true on failure, so ASSERT_FALSE means "succeeded"
        // here and in the tests below.
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        // Windows are closed before the tree goes, since each one belongs to an image in it. The
        // search is repeated after every OK because closing clears img->window, and the loop ends
        // when no image has a window left.
        for (image *img = window_image(); img && img->window; img = window_image())
            SendMessageW(img->window, WM_COMMAND, button_ok, 1);
        destroy_image_root();
        control_test::TearDown();
    }

    // The callback captures nothing, so it hands its result back through the context pointer. The
    // answer is null when no image has a window, which is how TearDown knows it is done.
    static image *window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    // A window on a new image, given this line when rest is not empty.
    image *open(const std::u16string &rest = u"")
    {
        // Opening from the photo without arguments makes the new image; the second opening below
        // is on that image itself, with a line to read. EXPECT is used since ASSERT cannot return
        // from a function with a result, so callers check for null themselves.
        EXPECT_EQ(open_entry_of(u"hue_saturation")(photo, 0, nullptr), 0);
        image *made = window_image();
        if (!made || rest.empty())
            return made;
        // The first window has to close before the line is replaced: the edited line must be what
        // the image holds when the window opens again. The fragment in rest needs its leading
        // space, as it is joined directly to "hue_saturation 0".
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        const std::u16string line = u"hue_saturation 0" + rest;
        replace_text(&made->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(open_entry_of(u"hue_saturation")(made, args.count, args.tokens), 0);
        free_args(&args);
        // A preview writes the line as the window reads it.
        if (made->window)
            SendMessageW(made->window, image_bar_click_message, button_preview, 0);
        return made;
    }

    // A string cannot be built from a null pointer, so an image without a command line reads as an
    // empty one.
    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }

    // The wheel square as the window lays it out between the check box and the Range Slider.
    static RECT wheel_of(HWND window)
    {
        // This repeats the window's layout arithmetic, so a change to the layout there must be
        // made here too, or the lassos will miss the wheel.
        transformation_window *w = get_transformation_window(window);
        const int s = w->font.spacing;
        // GetWindowRect answers in screen coordinates, while mouse messages and the layout use
        // client ones, so the corner is converted.
        auto top_of = [window](int id)
        {
            RECT r;
            GetWindowRect(GetDlgItem(window, id), &r);
            POINT p{r.left, r.top};
            ScreenToClient(window, &p);
            return int(p.y);
        };
        // The area begins one spacing below the check box row, whose height is the larger of the
        // text and the button, and ends two spacings above control 101.
        const int area_top = top_of(118) + std::max(w->font.text_height, w->font.button_size) + s;
        const int area = top_of(101) - area_top - 2 * s;
        RECT client;
        GetClientRect(window, &client);
        // The wheel gets four fifths of the area's height, limited by the column's width, and is
        // centred in both directions. With a spacing of 8, a client width of 316 and an area of
        // 300, the column is 300, the height 240, the side 240 and the left edge 8 + 30 = 38.
        const int column = client.right - 2 * s, height = area * 4 / 5, side = std::min(column, height);
        const int left = s + (column - side) / 2, top = area_top + (height - side) / 2;
        return {left, top, left + side, top + side};
    }

    static void lasso(HWND window, const std::vector<POINT> &points)
    {
        // Presses at the first point, drags through the others and releases where the last move
        // ended, so the release adds no new position. The list must not be empty, and the points
        // are in client coordinates.
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(points[0].x, points[0].y));
        for (size_t i = 1; i < points.size(); i++)
            SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(points[i].x, points[i].y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(points.back().x, points.back().y));
    }
};

} // namespace

TEST_F(hue_saturation_window_test, hand_edited_lines_are_held_to_their_scales)
{
    const std::u16string bytes_ff = u" ff ff ff";
    // Each row is a fragment of a line, then a key and the value the window must write back for
    // it. A selection that cannot be read whole (too many bytes, a bad digit, more than a byte,
    // too few tokens) falls to a count of 0, while a short valid one grows to 103. Numbers beyond
    // a scale stop at its end, such as blur1 99 at 50.
    const struct
    {
        std::u16string rest;
        const char16_t *key, *value;
    } cases[] = {
        {u" n_selection1 104 selection1" + bytes_ff, u"n_selection1", u"0"},
        {u" n_selection1 3 selection1 ff zz ff", u"n_selection1", u"0"},
        {u" n_selection1 3 selection1 ff 1ff ff", u"n_selection1", u"0"},
        {u" n_selection1 5 selection1 ff ff", u"n_selection1", u"0"},
        {u" n_selection1 3 selection1" + bytes_ff, u"n_selection1", u"103"},
        {u" deltas1 5", u"deltas1", u"1"},
        {u" deltab2 -7", u"deltab2", u"-1"},
        {u" blur1 99", u"blur1", u"50"},
        {u" blur2 -3", u"blur2", u"0"},
        {u" t10 -5", u"t10", u"0"},
        {u" t23 20000", u"t23", u"10008"},
        {u" expand 40", u"expand", u"10"},
    };
    for (const auto &c : cases)
    {
        image *made = open(c.rest);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(key_value(line_of(made), c.key), c.value) << utf16_to_utf8(c.rest);
        // Closes this case's window, as otherwise window_image could find it in place of the next
        // one.
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    }
    // Three bytes read; a line without selection keys keeps them, "n_selection1 0" clears them.
    image *made = open(u" n_selection1 3 selection1" + bytes_ff);
    const std::vector<bool> three = selection_of(line_of(made), 1);
    // Three bytes of ff are 3 · 8 = 24 cells; the bytes added to reach 103 must select nothing.
    EXPECT_EQ(std::count(three.begin(), three.end(), true), 24);
    const std::u16string line = line_of(made);
    // The expected tail is 15 characters long. The second selection is empty, so its count closes
    // the line with no bytes after it.
    EXPECT_EQ(line.substr(line.size() - 15), u" n_selection2 0") << "the selection bytes come last";
}

TEST_F(hue_saturation_window_test, a_lasso_selects_exactly_the_cells_that_hold_pixels)
{
    image *made = open();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    const RECT wheel = wheel_of(window);
    const int cx = (wheel.left + wheel.right) / 2, cy = (wheel.top + wheel.bottom) / 2;
    // Two points enclose no area, so this drag must leave the selection as it was, empty.
    lasso(window, {{cx, cy}, {cx + 20, cy + 20}});
    EXPECT_EQ(key_value(line_of(made), u"n_selection1"), u"0") << "two points select nothing";

    // The corners lie just inside the square, so the outline takes in the whole wheel. The fourth
    // side is not drawn: the button is released at the last corner.
    lasso(window, {{wheel.left + 1, wheel.top + 1},
                   {wheel.right - 2, wheel.top + 1},
                   {wheel.right - 2, wheel.bottom - 2},
                   {wheel.left + 1, wheel.bottom - 2}});
    hue_wheel_histogram counts{};
    compute_hsv_hue_wheel_histogram(&photo->output, &counts, 16, 1000000, false);
    const std::vector<bool> cells = selection_of(line_of(made), 1);
    int held = 0;
    for (int i = 0; i < hs_wheel_cell_count; i++)
    {
        held += counts.cells[i] > 0;
        EXPECT_EQ(cells[size_t(i)], counts.cells[i] > 0) << i;
    }
    // Guards against a pass without meaning: if the histogram and the selection were both empty,
    // every comparison above would hold.
    EXPECT_GT(held, 10);
    free_hue_wheel_histogram(&counts);
}

TEST_F(hue_saturation_window_test, removing_by_probe_clears_only_that_colours_cell)
{
    // Every cell starts selected and saturation is taken fully down, so the one cell the probe
    // removes shows both in the line and in the pixel.
    image *made = open(all_cells(1) + u" add_remove 1 deltas1 -1");
    ASSERT_NE(made, nullptr);
    const uint8_t *p = px8(photo->output, 5, 7);
    probe_event event{};
    // Pixels are stored blue, green, red, so p[2] is red. The factor 257 spreads 8 bits over 16:
    // 255 · 257 = 65535.
    event.red = p[2] * 257, event.green = p[1] * 257, event.blue = p[0] * 257;
    SendMessageW(made->window, probe_down_message, (WPARAM)&event, 0);
    SendMessageW(made->window, probe_up_message, (WPARAM)&event, 0);
    int h, s, v;
    convert_rgb8_to_hsv12(p[2], p[1], p[0], &h, &s, &v);
    const std::vector<bool> cells = selection_of(line_of(made), 1);
    // The expected cell comes from the same 8-bit colour the probe reported; each other cell must
    // still be selected.
    for (int i = 0; i < hs_wheel_cell_count; i++)
        EXPECT_EQ(cells[size_t(i)], i != get_hs_wheel_cell(h, s)) << i;
    // The pixel of that colour keeps its saturation now.
    EXPECT_EQ(std::memcmp(px8(made->output, 5, 7), p, 3), 0);
}

TEST_F(hue_saturation_window_test, tabs_the_colour_space_and_the_expand_slider)
{
    // The line sets values that differ from what the colour space change writes, so a kept value
    // can be told from a reset one.
    image *made = open(all_cells(1) + u" deltas1 -0.5 t11 9000 remove2 808080");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    // A copy of its own, since the window may write made->output again; it is freed at the end of
    // the test.
    pixel_buffer before{};
    ASSERT_FALSE(copy_pixel_buffer(&made->output, &before));
    RECT client;
    GetClientRect(window, &client);
    const int s = get_transformation_window(window)->font.spacing;
    // Clicks in the right half of the strip at the bottom of the client area, a few pixels above
    // the margin, which picks the second tab.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right * 3 / 4, client.bottom - s - 3));
    EXPECT_EQ(key_value(line_of(made), u"current"), u"1");
    EXPECT_TRUE(same_rows(before, made->output)) << "a tab changes no output";

    // Dragging the expand slider only changes its label.
    const std::u16string line = line_of(made);
    char16_t label[80] = u"";
    // Only the move is reported, with position 0, for which the label must read 1. The line and
    // the output have to stay as they were.
    SendMessageW(window, slider_moved_message, 108, 0);
    GetWindowTextW(GetDlgItem(window, 107), label, 80);
    EXPECT_EQ(std::u16string(label), u"Expand Histogram: 1");
    EXPECT_EQ(line_of(made), line);
    EXPECT_TRUE(same_rows(before, made->output));

    // Choosing entry 1 of list 102 empties the selection and moves t11 from 9000 to 10008, while
    // the adjustments and the removal colours survive.
    SendMessageW(window, popup_list_changed_message, 102, 1);
    const std::u16string after = line_of(made);
    EXPECT_EQ(key_value(after, u"colorspace"), u"1");
    EXPECT_EQ(key_value(after, u"n_selection1"), u"0");
    EXPECT_EQ(key_value(after, u"t11"), u"10008");
    EXPECT_EQ(key_value(after, u"deltas1"), u"-0.5") << "the changes stay";
    EXPECT_EQ(key_value(after, u"remove2"), u"808080") << "and the colours";
    free_pixel_buffer(&before);
}

TEST_F(hue_saturation_window_test, the_affected_region_shows_until_ok_commits_the_normal_result)
{
    // Only the reds are selected: a selection of the first cells of the outer rings.
    std::u16string rest = u" n_selection1 103 selection1";
    // Bytes 90 and 91 hold cells 720 to 735, sixteen in all. All 103 tokens are written out,
    // because the count promises them.
    for (int i = 0; i < 103; i++)
        rest += i >= 90 && i < 92 ? u" ff" : u" 0";
    image *made = open(rest + u" deltah1 0.5");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    image *reference = nullptr;
    ASSERT_FALSE(insert_image_after(&reference, photo, 1, 0, 1, 0, bypass_active, u"Reference"));
    // Runs the window's own line without a window on a second image, giving the result to compare
    // with both before and after the region is shown.
    ASSERT_EQ(run_line(run_entry_of(u"hue_saturation"), photo, reference, line_of(made)), 0);
    EXPECT_TRUE(same_rows(reference->output, made->output));

    HWND box = GetDlgItem(window, 118);
    // BM_SETCHECK changes the box without notifying its parent, so the click notification is sent
    // by hand; the high word of 0 is BN_CLICKED.
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(window, WM_COMMAND, 118, (LPARAM)box);
    int black = 0, kept = 0;
    for (int32_t y = 0; y < made->output.height; y++)
        for (int32_t x = 0; x < made->output.width; x++)
        {
            const uint8_t *got = px8(made->output, x, y), *want = px8(reference->output, x, y);
            black += got[0] == 0 && got[1] == 0 && got[2] == 0;
            kept += std::memcmp(got, want, 3) == 0;
        }
    EXPECT_GT(black, 0) << "unselected pixels are black";
    // The sum reaches the pixel count only if each pixel is either black or equal to the
    // reference. One that is black in the reference as well would count twice and break the
    // equality.
    EXPECT_EQ(black + kept, made->output.width * made->output.height) << "selected ones show their change";

    SendMessageW(window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    // The region is a view of the window only: the image outlives its window and must hold the
    // same pixels as the run without one.
    EXPECT_TRUE(same_rows(reference->output, made->output)) << "OK commits the normal result";
}

TEST_F(hue_saturation_window_test, no_enabled_selection_shows_every_pixel_at_weight_zero)
{
    // With no selection enabled no pixel has any weight, so the region view must show its plain
    // background everywhere, and one pixel is enough to tell which.
    image *made = open(u" enable_flags 0");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    HWND box = GetDlgItem(window, 118);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(window, WM_COMMAND, 118, (LPARAM)box);
    const uint8_t *p = px8(made->output, 3, 3);
    EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << "black";
    // The bar's button is selected first and the window told afterwards, so that the bar already
    // shows the new choice when the message is handled.
    select_image_bar_button(GetDlgItem(window, 119), 1);
    SendMessageW(window, image_bar_click_message, 119, 1);
    p = px8(made->output, 3, 3);
    EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "white";
}

TEST_F(hue_saturation_window_test, the_window_shrinks_to_three_quarters_of_its_opening_height)
{
    image *made = open();
    ASSERT_NE(made, nullptr);
    transformation_window *w = get_transformation_window(made->window);
    MINMAXINFO info{};
    SendMessageW(made->window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    // Integer arithmetic, multiplied before it is divided: an opening height of 501 gives 1503 / 4
    // = 375. The width has no such allowance.
    EXPECT_EQ(info.ptMinTrackSize.y, w->min_height * 3 / 4);
    EXPECT_EQ(info.ptMinTrackSize.x, w->min_width);
    // Lower, the wheel stays square and shrinks.
    const RECT opened = wheel_of(made->window);
    RECT outer;
    GetWindowRect(made->window, &outer);
    // Keeps the outer width, so that any change in the wheel comes from the height alone. Both
    // this call and ptMinTrackSize measure the outer window.
    SetWindowPos(made->window, nullptr, 0, 0, outer.right - outer.left, info.ptMinTrackSize.y,
                 SWP_NOMOVE | SWP_NOZORDER);
    const RECT shrunk = wheel_of(made->window);
    EXPECT_LT(shrunk.right - shrunk.left, opened.right - opened.left);
    EXPECT_EQ(shrunk.right - shrunk.left, shrunk.bottom - shrunk.top);
}
