// The Stack Images window on the headless backend: a new top-level image, inputs chosen in the
// selectors, the exposure slider's law, the tabs, the Build Curves checks, and Load a Set of
// Images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_select.h"
#include "controls/integer_field.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "files/png.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/file_chooser.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "transformations/compositing/stack_images.h"
#include "transformations/transformation_window.h"

namespace
{

// Each test drives the open window as a user would, by messages to made->window. It then reads the
// outcome back from the image's command line, its inputs and output, or the live settings. The
// boxes vector collects the message boxes that were raised, so tests clear it between steps to
// count from zero again.
class stack_images_window_test : public control_test
{
protected:
    image *photos[3] = {};
    image *made = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // Both are globals shared by every test in the program, so they are reset before any image
        // or window exists.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        for (int i = 0; i < 3; i++)
        {
            // Three 30 x 20 photos, each filled with a different pattern argument (3, 4, 5). They
            // stay without windows, which the search below relies on.
            ASSERT_FALSE(create_top_level_image(&photos[i], 0, 0, 0, 0, bypass_top_level, u"Photo"));
            ASSERT_FALSE(alloc_pixel_buffer(&photos[i]->output, pixel_type_rgb24, 30, 20, 72));
            fill_pattern(&photos[i]->output, 3 + i);
        }
        ASSERT_EQ(open_entry_of(u"stack_images")(photos[0], 0, nullptr), 0);
        // The entry hands back no image, so the new stack is found as the one that has a window.
        // The callback stores it through context and returns true at that image.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        ASSERT_NE(made, nullptr);
    }

    void TearDown() override
    {
        // The tree goes first, while the base fixture that its windows were opened on is still up:
        // the reverse of SetUp.
        destroy_image_root();
        control_test::TearDown();
    }

    HWND item(int id) { return GetDlgItem(made->window, id); }
    // A control that doesn't exist gives a null handle and so counts as hidden.
    // EXPECT_FALSE(shown(id)) therefore can't tell a wrong id from a hidden control.
    bool shown(int id) { return IsWindowVisible(item(id)) != 0; }

    // Reads a value from the command line the window keeps up to date. find_arg returns true when
    // the name is absent, which gives an empty string; otherwise index is at the value. The text
    // is copied into v before free_args releases the tokens.
    std::u16string key(const char16_t *name)
    {
        arg_list args;
        split_args(&args, made->command_line);
        int index = 0;
        std::u16string v = find_arg(args.count, args.tokens, name, &index) ? u"" : args.tokens[index];
        free_args(&args);
        return v;
    }

    // Setting the selector is followed by the change message sent by hand, which is what makes the
    // window take the input. Selector ids run from 200, so slot 2 is control 202.
    void choose(int slot, image *img)
    {
        set_image_select_choice(item(200 + slot), -1, 0, 0, img);
        SendMessageW(made->window, image_select_changed_message, WPARAM(200 + slot), 0);
    }
};

} // namespace

TEST_F(stack_images_window_test, a_new_stack_is_top_level_and_takes_its_inputs_from_the_selectors)
{
    EXPECT_EQ(made->bypass_state, bypass_top_level);
    EXPECT_EQ(made->input_count, 16);
    EXPECT_EQ(made->output.width, 320) << "the placeholder without inputs";
    for (int i = 0; i < 3; i++)
        choose(i, photos[i]);
    EXPECT_EQ(made->inputs[2], photos[2]);
    // Slots count from 0, so the third photo gives "2". Choosing an input also makes its slot
    // current, and the controls of that slot (202 and 402) replace those of the slot before.
    EXPECT_EQ(key(u"current_image"), u"2");
    EXPECT_TRUE(shown(202));
    EXPECT_FALSE(shown(201));
    EXPECT_TRUE(shown(402)) << "the current image's brightness curve";
    EXPECT_FALSE(shown(502));
    // The photos are 24-bit, yet the stack comes out with 16 bits a channel. The width changes
    // from the placeholder's 320 to the photos' 30.
    EXPECT_EQ(made->output.type, pixel_type_rgb48);
    EXPECT_EQ(made->output.width, 30);

    // The exposure shows only for the filters.
    EXPECT_FALSE(shown(106));
    // The list's new index travels in the last parameter, and index 4 is one of the filters. The
    // slider has to be visible before its messages mean anything here.
    SendMessageW(made->window, popup_list_changed_message, 103, 4);
    EXPECT_TRUE(shown(106));
    // The message carries a slider position, not an exposure: position 10008 is stored as 16 and
    // position 0 as 1.
    SendMessageW(made->window, slider_released_message, 106, 10008);
    EXPECT_EQ(key(u"exposure"), u"16");
    SendMessageW(made->window, slider_released_message, 106, 0);
    EXPECT_EQ(key(u"exposure"), u"1");
}

TEST_F(stack_images_window_test, build_curves_needs_three_images_and_points_in_range)
{
    // No input has been chosen yet, so the command is refused with a message before any dialog
    // opens.
    SendMessageW(made->window, WM_COMMAND, 101, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Calibration Images 1, 2 and 3 are required");
    boxes.clear();

    stack_images_settings s{};
    set_stack_images_defaults(&s);
    // A copy to compare with at the end, since a refused call must leave the curves as they were.
    const stack_images_settings before = s;
    // The same buffer stands in for all three calibration images, so the check for three images is
    // met and the calls get as far as the range checks.
    const pixel_buffer *p = &photos[0]->output;
    // True means refused. The points arrive as typed text; 0.5 is above the black limit of 0.40,
    // while 0.85 is a valid white point.
    EXPECT_TRUE(confirm_build_curves(&s, u"0.5", u"0.85", p, p, p));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Black Point out of range (0.00 .. 0.40)");
    boxes.clear();
    // Now the black point 0.15 is valid, so only the white point 0.5, below 0.60, can cause the
    // refusal.
    EXPECT_TRUE(confirm_build_curves(&s, u"0.15", u"0.5", p, p, p));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"White Point out of range (0.60 .. 1.00)");
    boxes.clear();
    EXPECT_EQ(std::memcmp(s.brightness, before.brightness, sizeof s.brightness), 0);
}

TEST_F(stack_images_window_test, load_a_set_takes_at_most_sixteen_files_and_keeps_the_amounts)
{
    temp_folder folder;
    std::vector<std::u16string> files;
    for (int i = 0; i < 3; i++)
    {
        files.push_back(folder.wide_file("shot" + std::to_string(i) + ".png"));
        ASSERT_FALSE(write_png_file(files.back().c_str(), &photos[i]->output, true, nullptr));
    }
    std::vector<std::u16string> chosen;
    // The hook answers the file dialog at once. It reads chosen through the pointer each time it
    // is called, so assigning a new list below changes the next answer without setting the hook
    // again.
    headless_set_file_chooser_hook(
        [](file_chooser_dialog *dialog, void *context)
        {
            dialog->chosen = *static_cast<std::vector<std::u16string> *>(context);
            return false;
        },
        &chosen);
    for (int i = 0; i < 3; i++)
        choose(i, photos[i]);
    // Slot 5 lies beyond the three files loaded later, so it shows whether a load also empties the
    // slots it doesn't fill.
    choose(5, photos[0]);
    // This points at the window's own settings, not a copy, so the same pointer shows the changes
    // made by the commands below.
    auto *s = static_cast<stack_images_settings *>(get_transformation_window(made->window)->run.settings);
    // Two marks on slot 1 with different fates: the amount must outlive a load, while the bent
    // curve must go back to the identity.
    s->amounts[1].amount = 4004;
    s->brightness[1].y[1] = 128;
    constexpr int load_set_item = 102;

    // 17 files is one more than the 16 input slots. The count has to be checked before any input
    // is dropped, because the inputs and the curve must survive the refusal.
    chosen.assign(17, files[0]);
    SendMessageW(made->window, WM_COMMAND, load_set_item, 0);
    ASSERT_EQ(boxes.size(), 2u) << "the deselection warning, then the refusal";
    EXPECT_EQ(boxes[1], u"Too many image files selected");
    boxes.clear();
    EXPECT_EQ(made->inputs[0], photos[0]) << "nothing changed";
    EXPECT_EQ(made->inputs[5], photos[0]);
    EXPECT_FALSE(is_identity_curve(&s->brightness[1]));

    chosen = files;
    // This time the one box is the deselection warning, as three files fit.
    SendMessageW(made->window, WM_COMMAND, load_set_item, 0);
    ASSERT_EQ(boxes.size(), 1u);
    boxes.clear();
    for (int i = 0; i < 3; i++)
    {
        ASSERT_NE(made->inputs[i], nullptr);
        // The files were written from these photos, so the pixels can't tell the two apart; the
        // pointers must differ to prove that new images were opened.
        EXPECT_NE(made->inputs[i], photos[i]) << "slot " << i << " holds the opened file";
        EXPECT_EQ(made->inputs[i]->output.width, 30);
    }
    for (int i = 3; i < 16; i++)
        EXPECT_EQ(made->inputs[i], nullptr) << "slot " << i;
    EXPECT_TRUE(is_identity_curve(&s->brightness[1]));
    EXPECT_EQ(s->amounts[1].amount, 4004);
    // The hook still holds the address of the local list chosen, so it is removed before that goes
    // out of scope.
    headless_set_file_chooser_hook(nullptr, nullptr);
}

TEST_F(stack_images_window_test, curve_editors_show_the_input_density_and_stacked_levels)
{
    // Two flat inputs: levels 40 and 200 (the maximum of the channels).
    for (int i = 0; i < 2; i++)
        for (int32_t y = 0; y < 20; y++)
            for (int32_t x = 0; x < 30; x++)
            {
                uint8_t *px = photos[i]->output.rows[y] + 3 * x;
                // The third channel stays at 10 in both photos, so a histogram built from it, or
                // from a mean of the channels, would miss levels 40 and 200.
                px[0] = px[1] = uint8_t(i ? 200 : 40), px[2] = 10;
            }
    choose(0, photos[0]);
    choose(1, photos[1]);
    // Looks the pointer up afresh on every call, so a test step never reads a histogram fetched
    // before the last message.
    auto histogram_of = [&](int id) { return get_curve_control_state(item(id))->inputs[0]; };
    const histogram_bins *input = histogram_of(401);
    ASSERT_NE(input, nullptr);
    // Level n is counted in entry n + 1, so level 200 is entry 201. The photo is flat, so all 30 x
    // 20 = 600 pixels fall there, and entry 0 repeats 600 as the largest count.
    EXPECT_EQ(input->bins[1 + 200], 600);
    EXPECT_EQ(input->bins[0], 600) << "entry 0 holds the largest";

    // The density histogram follows the brightness curve: levels x * 127 / 255.
    curve_record half{};
    set_identity_curve(&half);
    // Lowering the curve's upper end from 255 to 127 halves the levels: 200 * 127 / 255 = 99.6,
    // which rounds to 100.
    half.y[1] = 127;
    set_curve_in_control(item(401), &half);
    SendMessageW(made->window, curve_changed_message, 401, 0);
    const histogram_bins *density = histogram_of(501);
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(density->bins[1 + 100], 600) << "200 * 127 / 255, rounded";
    EXPECT_EQ(density->bins[1 + 200], 0);

    // The final curve's (its tab current): the stacked levels before the final curve.
    auto *s = static_cast<stack_images_settings *>(get_transformation_window(made->window)->run.settings);
    // The tab is set directly in the settings, without a click. The list message after it makes
    // the window work out its histograms again with that tab current.
    s->current_tab = 2;
    SendMessageW(made->window, popup_list_changed_message, 103, 1); // Pick Darkest
    const histogram_bins *stacked = histogram_of(104);
    ASSERT_NE(stacked, nullptr);
    EXPECT_EQ(stacked->bins[1 + 40], 600) << "the darker of 40 and 200 halved: an identity curve keeps its input";
}

TEST_F(stack_images_window_test, the_current_brightness_curve_reads_the_probe_after_strip_and_tab_clicks)
{
    choose(0, photos[0]);
    choose(1, photos[1]);
    transformation_window *w = get_transformation_window(made->window);
    const int sp = w->font.spacing, b = w->font.button_size, top = 2 * sp + b;
    auto click = [&](int x, int y) { SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); };
    // Clicks the middle of box n. Boxes are b wide and start 2 * sp from the left, each b + 2 * sp
    // after the one before.
    auto box = [&](int n) { click(2 * sp + n * (b + 2 * sp) + b / 2, top + sp + b / 2); };
    RECT curve{};
    GetWindowRect(item(401), &curve);
    // GetWindowRect gives screen coordinates, but mouse messages carry client ones. The count of 2
    // converts both corners of the rectangle.
    MapWindowPoints(nullptr, made->window, reinterpret_cast<POINT *>(&curve), 2);
    const int strip_width = 2 * sp + 16 * (b + 2 * sp), tabs_y = curve.bottom + sp + b / 2;
    // Three equal tabs span the strip, so the middle of tab k is at (2k + 1) / 6 of its width: 1/6
    // for the first and 5/6 for the last.
    auto tab = [&](int k) { click(sp + strip_width * (2 * k + 1) / 6, tabs_y); };
    EXPECT_TRUE(is_probe_owner(item(401)));

    box(5);
    EXPECT_EQ(key(u"current_image"), u"5");
    EXPECT_FALSE(is_probe_owner(item(405))) << "an empty slot has nothing to probe";
    EXPECT_FALSE(is_probe_owner(item(401)));
    // Slot 0 has a photo, so its curve, control 400, takes the probe as soon as its box is
    // clicked.
    box(0);
    EXPECT_TRUE(is_probe_owner(item(400)));
    // Leaving the brightness tab gives the probe up although the current image stays the same;
    // coming back to tab 0 claims it again.
    tab(2);
    EXPECT_EQ(key(u"current_tab"), u"2");
    EXPECT_FALSE(is_probe_owner(item(400)));
    tab(0);
    EXPECT_EQ(key(u"current_tab"), u"0");
    EXPECT_TRUE(is_probe_owner(item(400)));
}

TEST_F(stack_images_window_test, build_curves_remakes_its_controls_at_a_new_density_keeping_the_typed_points)
{
    for (int i = 0; i < 3; i++)
        choose(i, photos[i]);
    struct play
    {
        int step = 0;
        HWND old_black = nullptr, new_black = nullptr;
        std::u16string black, white;
    } p;
    // The dialog is modal, so the command sent below doesn't return until it closes. The whole
    // script therefore runs from the idle hook, inside the dialog's own message loop.
    headless_set_idle_hook(
        [](void *context)
        {
            auto *p = static_cast<play *>(context);
            HWND dialog = GetActiveWindow();
            // Idle calls can come before the dialog is up, so the script waits for an active
            // window that has control 1001. The step counter lets it run only once.
            if (!dialog || !GetDlgItem(dialog, 1001) || p->step > 0)
                return;
            p->step = 1;
            p->old_black = GetDlgItem(dialog, 1001);
            // Only the black point is typed. The white point keeps its default of 0.85, so both a
            // changed and an untouched field are followed through the rebuild.
            set_pedit_text(p->old_black, u"0.2");
            RECT r{};
            GetWindowRect(dialog, &r);
            // A move to 192 DPI, twice the usual 96, comes with a suggested window rectangle of
            // double width and height.
            RECT suggested{r.left, r.top, r.left + 2 * (r.right - r.left), r.top + 2 * (r.bottom - r.top)};
            SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(192, 192), LPARAM(&suggested));
            // The handle is fetched again because the old control is destroyed in the rebuild; the
            // text must have moved to the new one.
            p->new_black = GetDlgItem(dialog, 1001);
            char16_t text[32] = u"";
            get_pedit_text(p->new_black, text, 32);
            p->black = text;
            get_pedit_text(GetDlgItem(dialog, 1002), text, 32);
            p->white = text;
            // Cancel ends the modal loop, which lets the command return to the test without
            // building curves or raising a box.
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, LPARAM(GetDlgItem(dialog, IDCANCEL)));
        },
        &p);
    SendMessageW(made->window, WM_COMMAND, 101, 0);
    headless_set_idle_hook(nullptr, nullptr);
    ASSERT_EQ(p.step, 1) << "the dialog never showed";
    EXPECT_NE(p.new_black, nullptr);
    EXPECT_FALSE(IsWindow(p.old_black));
    EXPECT_EQ(p.black, u"0.2");
    EXPECT_EQ(p.white, u"0.85");
    EXPECT_TRUE(boxes.empty());
}
