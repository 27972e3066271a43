// Every transformation window's names, opened on the headless backend: its title, the folder and
// extension of its settings files, the name its Load and Save dialogs and their file type carry,
// and a Default saved from its Settings menu found again there (Clear Default Settings no longer
// greyed).  Settings of an earlier folder or extension move in when the window opens.  Slider
// labels read as their windows format them, at both ends of the sliders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/support/window_room.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// Opens real transformation windows over a small photo, sends them the messages a user's clicks
// would cause, and compares the text, files and layout that result with expected tables. The
// fixture builds a fresh image tree for each test and swaps the settings dialogs for recorders.
// Recorded dialogs and menu items collect in function-local statics, because the callbacks that
// fill them are plain functions with no context argument, so those lists must be cleared before
// each use. A test opens a window, sends messages, reads its controls and closes it before it
// opens the next.
struct window_names
{
    // Matched by text against the command of a transformation_table row. The first test searches
    // from that table into this one, and its search does not stop at a hit, so commands here
    // should be unique: with a duplicate the later row would be used.
    const char16_t *command;
    // Compared only when the command opens a window here. Where open_window gives null the loop
    // moves on before it reads any of the names, so an empty title does no harm in such a row.
    const char16_t *title;     // the window's title
    // Null, like the extension, only for a row that opens no window or one that is not a
    // transformation window. For a transformation window the test builds strings from both without
    // a check, so null there would be undefined behaviour.
    const char16_t *folder;    // the settings folder
    // Written with its leading dot, because the test puts "*" in front for the dialog pattern and
    // the file name in front for the path: ".speck" gives "*.speck" and "Speck/Default.speck".
    const char16_t *extension; // of the settings files
    // Null means the dialogs use the folder's name. The expand row sets it: its files lie in
    // "Expand Dynamic Range" while its dialogs say "Load Extend Dynamic Range Settings".
    const char16_t *dialogs;   // "Load %s Settings", "Save %s Settings", "%s Settings Files"
};

// Every window, as its description names it.
const window_names names_table[] = {
    {u"add_border", u"Add Border", u"Add Border", u".add border", nullptr},
    {u"add_texture", u"Add Texture", u"Add Texture", u".add texture", nullptr},
    {u"adjust", u"Adjust", u"Adjust", u".adjust", nullptr},
    {u"advanced_sharpen", u"Advanced Sharpen", u"Advanced Sharpen", u".advanced sharpen", nullptr},
    {u"arrow", u"Lines, Arrows, Text", u"Arrow", u".arrow", nullptr},
    {u"autorange", u"Auto Range", u"Autorange", u".autorange", nullptr},
    {u"blend", u"Blend", u"Blend", u".blend", nullptr},
    {u"blur", u"Blur/Blur More", u"Blur", u".blur", nullptr},
    {u"blur_tool", u"Blur Tool", u"Blur Tool", u".blur tool", nullptr},
    {u"brightness", u"Brightness", u"Brightness", u".brightness", nullptr},
    {u"brightness_curve", u"Brightness Curve", u"Brightness Curve", u".brightness curve", nullptr},
    {u"bypass", u"", nullptr, nullptr, nullptr},
    {u"calendar", u"Calendar", u"Calendar", u".calendar", nullptr},
    {u"change_profile", u"Change Profile", u"Change Profile", u".change profile", nullptr},
    {u"channel_mixer", u"Channel Mixer", u"Channel Mixer", u".channel mixer", nullptr},
    {u"checkerboard", u"Checkerboard", u"Checkerboard", u".checkerboard", nullptr},
    {u"chromatic_aberration", u"Chromatic Aberration", u"Chromatic Aberration", u".chromatic aberration", nullptr},
    {u"clone", u"Clone Tool", u"Clone", u".clone", nullptr},
    {u"color_balance", u"Color Balance", u"Color Balance", u".color balance", nullptr},
    {u"color_chart", u"", nullptr, nullptr, nullptr},
    {u"color_curves", u"Color Curves", u"Color Curves", u".color curves", nullptr},
    {u"color_lookup", u"Color Lookup", u"Color Lookup", u".color lookup", nullptr},
    {u"color_negative", u"Color Negative", u"Color Negative", u".color negative", nullptr},
    {u"color_remap", u"Color Remap", u"Color Remap", u".color remap", nullptr},
    {u"color_spin", u"", nullptr, nullptr, nullptr},
    {u"color_wheel", u"Color Wheel", u"Color Wheel", u".colorwheel", nullptr},
    {u"color_zones", u"Color Zones", u"Color Zones", u".color zones", nullptr},
    {u"combine_channels", u"Combine Channels", u"Combine Channels", u".combine channels", nullptr},
    {u"compare", u"Compare", u"Compare", u".compare", nullptr},
    {u"composite", u"Composite", u"Composite", u".composite", nullptr},
    {u"conditional_curve", u"Conditional Curve", u"Conditional Curve", u".conditional curve", nullptr},
    {u"conformal_mapping", u"Conformal Mapping", u"Conformal Mapping", u".conformal mapping", nullptr},
    {u"contour", u"Contour", u"Contour", u".contour", nullptr},
    {u"convert", u"Convert", u"Convert", u".convert", nullptr},
    {u"copy", u"Copy", u"Copy", u".copy", nullptr},
    {u"cosine_falloff", u"Cosine Falloff", u"Cosine Falloff", u".cosine falloff", nullptr},
    {u"create_profile", u"", nullptr, nullptr, nullptr},
    {u"crop", u"Crop", u"Crop", u".crop", nullptr},
    {u"crop_marks", u"Crop Marks", u"Crop Marks", u".crop marks", nullptr},
    {u"defringe", u"Remove Purple Fringe", u"Defringe", u".defringe", nullptr},
    {u"dehalo", u"Dehalo", u"Dehalo", u".dehalo", nullptr},
    {u"dehaze", u"Dehaze", u"Dehaze", u".dehaze", nullptr},
    {u"denoise", u"Denoise", u"Denoise", u".denoise", nullptr},
    {u"detail", u"Detail Tool", u"Detail", u".detail", nullptr},
    {u"difference", u"Difference", u"Difference", u".difference", nullptr},
    {u"displace", u"Displace", u"Displace", u".displace", nullptr},
    {u"distort", u"Distort", u"Distort", u".distort", nullptr},
    {u"drop_shadow", u"Drop Shadow", u"Drop Shadow", u".drop shadow", nullptr},
    {u"edge", u"Edge", u"Edge", u".edge", nullptr},
    {u"emboss", u"Emboss", u"Emboss", u".emboss", nullptr},
    {u"equalize", u"Equalize", u"Equalize", u".equalize", nullptr},
    {u"expand", u"Expand Dynamic Range", u"Expand Dynamic Range", u".expand dynamic range", u"Extend Dynamic Range"},
    {u"export", u"Export", u"Export", u".export", nullptr},
    {u"extract_channel", u"Extract Channel", u"Extract Channel", u".extract channel", nullptr},
    {u"fan", u"Fan", u"Fan", u".fan", nullptr},
    {u"file_new", u"File New", u"File New", u".file new", nullptr},
    {u"file_open", u"File Open", nullptr, nullptr, nullptr},
    {u"fill", u"Fill", u"Fill", u".fill", nullptr},
    {u"filter", u"Filter", u"Filter", u".filter", nullptr},
    {u"fractal", u"Fractal", u"Fractal", u".fractal", nullptr},
    {u"frame", u"Frame", u"Frame", u".frame", nullptr},
    {u"gamma_adjust", u"Gamma Adjust", u"Gamma Adjust", u".gamma adjust", nullptr},
    {u"gamma_test", u"Gamma Test", u"Gamma Test", u".gamma test", nullptr},
    {u"gaussian_blur", u"Gaussian Blur", u"Gaussian Blur", u".gaussian blur", nullptr},
    {u"glow", u"Glow", u"Glow", u".glow", nullptr},
    {u"gray_discrimination", u"Gray Discrimination", u"Gray Discrimination", u".gray discrimination", nullptr},
    {u"grid", u"Grid", u"Grid", u".grid", nullptr},
    {u"halftone", u"Halftone", u"Halftone", u".halftone", nullptr},
    {u"high_contrast", u"High Contrast", u"High Contrast", u".high contrast", nullptr},
    {u"high_pass", u"High Pass", u"High Pass", u".high pass", nullptr},
    {u"hotspot", u"Hotspot", u"Hotspot", u".hotspot", nullptr},
    {u"hue_saturation", u"Hue Saturation", u"Hue Saturation", u".hue saturation", nullptr},
    {u"hue_saturation_chart", u"", nullptr, nullptr, nullptr},
    {u"invert", u"Invert", u"Invert", u".invert", nullptr},
    {u"kaleidoscope", u"Kaleidoscope", u"Kaleidoscope", u".kaleidoscope", nullptr},
    {u"layout", u"Layout", nullptr, nullptr, nullptr},
    {u"lctool", u"Levels and Color Tool", u"Levels and Color Tool", u".lctool", nullptr},
    {u"lens_distortion", u"Lens Distortion", u"Lens Distortion", u".lens distortion", nullptr},
    {u"level", u"Level", u"Level", u".level", nullptr},
    {u"levels_and_color", u"Levels and Color", u"Levels and Color", u".levels and color", nullptr},
    {u"light_falloff", u"Light Falloff", u"Light Falloff", u".light falloff", nullptr},
    {u"linear_blur", u"Linear Blur", u"Linear Blur", u".linear blur", nullptr},
    {u"linear_gradient", u"Linear Gradient", u"Linear Gradient", u".linear gradient", nullptr},
    {u"magnify", u"Magnify", u"Magnify", u".magnify", nullptr},
    {u"masks", u"Masks", u"Masks", u".masks", nullptr},
    {u"match_reference", u"Match Reference", u"Match Reference", u".match reference", nullptr},
    {u"median_blur", u"Median Blur", u"Median Blur", u".median blur", nullptr},
    {u"mobius", u"Mobius", u"Mobius", u".mobius", nullptr},
    {u"monochrome", u"Monochrome", u"Monochrome", u".monochrome", nullptr},
    {u"monocolor", u"Monocolor", u"Monocolor", u".monocolor", nullptr},
    {u"motion_blur", u"Motion Blur", u"Motion Blur", u".motion blur", nullptr},
    {u"multipass_sharpen", u"Multipass Sharpen", u"Multipass Sharpen", u".multipass sharpen", nullptr},
    {u"multipoint_gradient", u"Multipoint Gradient", u"Multipoint Gradient", u".multipoint gradient", nullptr},
    {u"multi_color_balance", u"Multi Color Balance", u"Multi Color Balance", u".multi color balance", nullptr},
    {u"notecard", u"Notecard", u"Notecard", u".notecard", nullptr},
    {u"orton", u"Orton Effect", u"Orton Effect", u".orton effect", nullptr},
    {u"oval_gradient", u"Oval Gradient", u"Oval Gradient", u".oval gradient", nullptr},
    {u"paint", u"Paint Tool", u"Paint", u".paint", nullptr},
    {u"paste", u"", nullptr, nullptr, nullptr},
    {u"posterize", u"Posterize", u"Posterize", u".posterize", nullptr},
    {u"precise_gaussian_blur", u"Precise Gaussian Blur", u"Precise Gaussian Blur", u".precise gaussian blur", nullptr},
    {u"primaries", u"Primaries", u"Primaries", u".primaries", nullptr},
    {u"projection", u"Projection", u"Projection", u".projection", nullptr},
    {u"Q13", u"", nullptr, nullptr, nullptr},
    {u"raw_develop", u"Raw Develop", u"Raw Develop", u".raw develop", nullptr},
    {u"redeye", u"Redeye Removal", u"Redeye", u".redeye", nullptr},
    {u"repeat", u"Repeat", u"Repeat", u".repeat", nullptr},
    {u"replace_channel", u"Replace Channel", u"Replace Channel", u".replace channel", nullptr},
    {u"resize", u"Resize", u"Resize", u".resize", nullptr},
    {u"resolution_chart", u"", nullptr, nullptr, nullptr},
    {u"rgb_cube", u"RGB Cube", u"RGB Cube", u".rgbcube", nullptr},
    {u"rotref", u"Rotate-Mirror", u"Rotate-Mirror", u".rotate mirror", nullptr},
    {u"ruler", u"Ruler", u"Ruler", u".ruler", nullptr},
    {u"saturation", u"Saturation", u"Saturation", u".saturation", nullptr},
    {u"scratch", u"Scratch Removal", u"Scratch", u".scratch", nullptr},
    {u"selective_correction", u"Selective Color Correction", u"Selective Correction", u".selective correction",
     nullptr},
    {u"sharpen", u"Sharpen", u"Sharpen", u".sharpen", nullptr},
    {u"sharpen_test", u"", nullptr, nullptr, nullptr},
    {u"star", u"Star", u"Star", u".star", nullptr},
    {u"size_to_fit", u"Size to Fit", u"Size to Fit", u".size to fit", nullptr},
    {u"slide_show", u"Slide Show", u"Slide Show", u".slide show", nullptr},
    {u"process_or_skip", u"", nullptr, nullptr, nullptr},
    {u"smudge", u"Smudge Tool", u"Smudge", u".smudge", nullptr},
    {u"speck", u"Speck Removal", u"Speck", u".speck", nullptr},
    {u"spin_blur", u"Spin Blur", u"Spin Blur", u".spin blur", nullptr},
    {u"spiral", u"Spiral", u"Spiral", u".spiral", nullptr},
    {u"split", u"Split", u"Split", u".split", nullptr},
    {u"split_mask", u"Split Mask", u"Split Mask", u".split mask", nullptr},
    {u"split_trimap", u"Split Trimap", u"Split Trimap", u".split trimap", nullptr},
    {u"stack_images", u"Stack Images", u"Stack Images", u".stack images", nullptr},
    {u"starfield", u"Starfield", u"Starfield", u".starfield", nullptr},
    {u"step_wedge", u"Step Wedge", u"Step Wedge", u".step wedge", nullptr},
    {u"stereo", u"Stereo", u"Stereo", u".stereo", nullptr},
    {u"stretch", u"Stretch", u"Stretch", u".stretch", nullptr},
    {u"swap_channels", u"Swap Channels", u"Swap Channels", u".swap channels", nullptr},
    {u"sweep_gradient", u"Sweep Gradient", u"Sweep Gradient", u".sweep gradient", nullptr},
    {u"text", u"Text", u"Text", u".text", nullptr},
    {u"texture", u"Texture", u"Texture", u".texture", nullptr},
    {u"three_zone", u"Three Zone Adjustment", u"Three Zone", u".three zone", nullptr},
    {u"tile", u"Tile", u"Tile", u".tile", nullptr},
    {u"tint", u"Tint", u"Tint", u".tint", nullptr},
    {u"transparent_png", u"Transparent PNG", u"Transparent PNG", u".transparent png", nullptr},
    {u"two_zone", u"Two Zone Adjustment", u"Two Zone", u".two zone", nullptr},
    {u"unsharp_mask", u"Unsharp Mask", u"Unsharp Mask", u".unsharp mask", nullptr},
    {u"video", u"Video", u"Video", u".video", nullptr},
    {u"warp", u"Warp", u"Warp", u".warp", nullptr},
    {u"watercolor", u"Watercolor", u"Watercolor", u".watercolor", nullptr},
    {u"watermark", u"Watermark", u"Watermark", u".watermark", nullptr},
    {u"wave", u"Wave", u"Wave", u".wave", nullptr},
    {u"zoom_blur", u"Zoom Blur", u"Zoom Blur", u".zoom blur", nullptr},
};

// What the dialogs were asked for, each cancelled.
struct dialog_request
{
    // Owned strings, so a record stays valid after the dialog call that passed the pointers has
    // returned. The defaulted comparison lets a whole list of requests be checked at once, order
    // included.
    std::u16string type_name, pattern, folder, title;
    bool operator==(const dialog_request &) const = default;
};

// Shared by both recorders and the test that reads them. Entries pile up in call order until
// someone clears the list.
std::vector<dialog_request> &dialog_requests()
{
    static std::vector<dialog_request> requests;
    return requests;
}

// Stands in for the Load dialog. The file name buffer is left untouched and true is the cancelled
// answer, so no file is chosen. The four strings must not be null, since each is copied into a
// std::u16string.
bool record_open_dialog(char16_t *, size_t, const char16_t *type_name, const char16_t *pattern,
                        const char16_t *subfolder, const char16_t *title)
{
    dialog_requests().push_back({type_name, pattern, subfolder, title});
    return true;
}

// The Save counterpart, writing to the same list, so that a Load followed by a Save As leaves two
// entries in that order. The final flag is not recorded.
bool record_save_dialog(char16_t *, const char16_t *type_name, const char16_t *pattern, const char16_t *subfolder,
                        const char16_t *title, bool)
{
    dialog_requests().push_back({type_name, pattern, subfolder, title});
    return true;
}

// The Settings menu as it shows: each item's text, greyed ones marked.
std::vector<std::u16string> &shown_menu()
{
    // Filled by note_menu_proc only while it is empty, so it holds one popup's items at a time.
    static std::vector<std::u16string> items;
    return items;
}

// The procedure that note_menu_proc passes messages on to. There is one slot for all windows, so
// only one window may be subclassed at a time, and the value counts only between the two
// SetWindowLongPtrW calls in settings_menu_of.
WNDPROC window_names_original_proc = nullptr;

// Sits in front of the window's own procedure while its Settings menu is up. Every message still
// goes on to the original, so the window behaves as usual; the items are noted before that, as the
// menu stands when the message arrives.
LRESULT note_menu_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_INITMENUPOPUP comes just before a popup is shown, with the menu handle in wparam. The
    // check for an empty list keeps a second popup from adding its items to those of the first.
    if (message == WM_INITMENUPOPUP && shown_menu().empty())
    {
        HMENU menu = (HMENU)wparam;
        for (int i = 0; i < GetMenuItemCount(menu); i++)
        {
            // Room for 199 characters and the terminator; GetMenuStringW cuts anything longer. An
            // item without text, such as a separator, leaves the buffer empty and is noted as an
            // empty string.
            char16_t text[200] = u"";
            GetMenuStringW(menu, i, text, 200, MF_BYPOSITION);
            const bool grey = (GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED) != 0;
            // The state becomes part of the text, so one string comparison covers both: a greyed
            // item reads "Clear Default Settings (grey)", an enabled one "Clear Default Settings".
            shown_menu().push_back(std::u16string(text) + (grey ? u" (grey)" : u""));
        }
    }
    return CallWindowProcW(window_names_original_proc, window, message, wparam, lparam);
}

// The menu closes as soon as it waits for input.
void close_menu(void *)
{
    // Press and release are both sent, so that the key is not left held down for whatever the
    // backend handles next.
    headless_key(VK_ESCAPE, true);
    headless_key(VK_ESCAPE, false);
}

// Clicks the Settings button and returns the items of the menu that came up, or an empty list if
// none did. The menu runs inside the SendMessageW call, so everything that reads or closes it has
// to be in place before the click.
std::vector<std::u16string> settings_menu_of(HWND window)
{
    // note_menu_proc writes only to an empty list, so without this the items of the previous menu
    // would be returned again.
    shown_menu().clear();
    window_names_original_proc = (WNDPROC)SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)note_menu_proc);
    // Must come before the click: the menu waits for input inside SendMessageW, and this hook
    // supplies the Escape that ends the wait.
    headless_set_idle_hook(close_menu, nullptr);
    SendMessageW(window, image_bar_click_message, button_settings, 0);
    // Taken away at once, so that later waits for input do not receive stray Escape keys.
    headless_set_idle_hook(nullptr, nullptr);
    // The original procedure has to go back before the next call. Otherwise that call would save
    // note_menu_proc as its own original, and each message would be passed from it to itself
    // without end.
    SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)window_names_original_proc);
    // Returned by value, so a list taken earlier, such as the one from before a save, survives the
    // clear in the next call.
    return shown_menu();
}

// Whole-string comparison, which is what tells the two states apart: asking for "Clear Default
// Settings" does not match "Clear Default Settings (grey)".
bool offers(const std::vector<std::u16string> &menu, const char16_t *item)
{
    for (const std::u16string &shown : menu)
        if (shown == item)
            return true;
    return false;
}

// Gives each test an image root of its own and recording dialogs, on top of what control_test sets
// up. A test that opens windows through open_window needs both, the root as parent of the photo
// and the recorders so that Load and Save do not wait for an answer.
class window_names_test : public control_test
{
protected:
    // Copy of the global hooks as they were before the test, put back in TearDown so that other
    // tests in the same program get their own dialogs again.
    settings_file_hooks saved_dialogs{};

    void SetUp() override
    {
        control_test::SetUp();
        // This and batch_running are globals that outlive a test, so they are set to a known state
        // rather than taken over from whatever ran before.
        frame_window = nullptr;
        batch_running = 0;
        // The call returns a false value on success. A failure here is fatal, so the test body,
        // which needs image_root, does not run.
        ASSERT_FALSE(create_image_root());
        // The copy has to be taken before the two assignments below, or TearDown would put the
        // recorders back instead of the real hooks.
        saved_dialogs = settings_dialogs;
        settings_dialogs.open_file_dialog = record_open_dialog;
        settings_dialogs.save_file_dialog = record_save_dialog;
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the hooks, then the image tree, then the base fixture, which
        // was set up first and goes last.
        settings_dialogs = saved_dialogs;
        destroy_image_root();
        control_test::TearDown();
    }

    // The window the command opens on a small photo: a child of it, or a new top-level image.
    HWND open_window(const char16_t *command)
    {
        // A new photo for each call, so its list of children starts empty and children[0] can only
        // be what the command has made. The photos stay under the root until TearDown destroys it.
        image *photo = nullptr;
        EXPECT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Shot"));
        // 40 by 30 pixels of rgb24, filled with a pattern below, so that the command has a real
        // image to work on.
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 72.0));
        fill_pattern(&photo->output, 5);
        // Counted after the photo has joined the root. If the count is 1 here, a top-level image
        // the command adds is found at index 1. Since earlier photos may still be there, a fixed
        // index would not do.
        const int top_level_before = image_root->child_count;
        // A nonzero result means the command did not open, and null is returned just as when it
        // succeeds without making an image. Callers therefore have to check the handle before they
        // use it.
        if (open_entry_of(command)(photo, 0, nullptr) != 0)
            return nullptr;
        // A child of the photo is looked for first, then a new image under the root. If neither
        // count has grown the command made nothing, and the result is null.
        image *made = photo->child_count > 0                       ? photo->children[0]
                      : image_root->child_count > top_level_before ? image_root->children[top_level_before]
                                                                   : nullptr;
        return made ? made->window : nullptr;
    }

    // Closes through Cancel, the way a user would. A window that does not go away on that command
    // is destroyed directly, so that it cannot linger into the next case.
    static void close_window(HWND window)
    {
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        if (IsWindow(window))
            DestroyWindow(window);
    }

    // Looks at the disk itself, independently of the program's own search for a Default. Folder
    // "Speck", name "Default" and extension ".speck" ask for "Speck/Default.speck" below the
    // settings location.
    bool settings_file_exists(const char16_t *folder, const char16_t *name, const char16_t *extension)
    {
        return std::filesystem::exists(
            settings.file(utf16_to_utf8(folder) + "/" + utf16_to_utf8(name) + utf16_to_utf8(extension)));
    }
};

} // namespace

// Goes through transformation_table rather than names_table, so a command added to the program
// without names here is noticed. Commands lacking a row and menus that did not come up are
// gathered and reported after the loop, so one run shows them all.
TEST_F(window_names_test, every_window_keeps_its_settings_under_its_own_names_and_finds_its_default)
{
    // Collects a line of text for each command without a row in names_table, holding the names its
    // window uses. It must still be empty at the end.
    std::string missing;
    std::vector<std::u16string> menus_not_seen;
    // The table ends with a row whose command is null.
    for (const transformation_entry *row = transformation_table; row->command; row++)
    {
        // Rows without an open function cannot be opened at all, and print is left out by name.
        if (!row->open || std::u16string(row->command) == u"print")
            continue;
        // Names the command in each failure message, since every row runs through the same checks.
        SCOPED_TRACE(utf16_to_utf8(row->command));
        const window_names *expected = nullptr;
        for (const window_names &n : names_table)
            if (std::u16string(n.command) == row->command)
                expected = &n;
        HWND window = open_window(row->command);
        if (!window)
            continue; // a row that opens no window of its own (Bypass, the charts)
        // get_transformation_window is asked only once the window is known to be of that kind; for
        // the others w stays null and the branch below compares the title alone.
        const transformation_window *w = is_transformation_window(window) ? get_transformation_window(window) : nullptr;
        boxes.clear(); // warnings some windows give at opening are not this test's concern
        if (!w)
        {
            // A window of its own (Layout, Export, ...): its title only.
            if (!expected)
                missing += "    {u\"" + utf16_to_utf8(row->command) + "\", u\"" +
                           (window ? utf16_to_utf8(window_text(window)) : std::string()) + "\"},\n";
            else
                EXPECT_EQ(window ? window_text(window) : u"", expected->title);
            if (window)
                close_window(window);
            continue;
        }
        // Filled by extension_of from the window's own steps. It is used only to print a missing
        // row; the checks below rely on what the dialogs and files show.
        char16_t extension[300];
        extension_of(w->window_steps, extension);
        // Emptied first, because the list is later compared as a whole: exactly two requests, Load
        // and then Save As, with nothing left from the previous window.
        dialog_requests().clear();
        SendMessageW(window, WM_COMMAND, menu_load, 0);
        SendMessageW(window, WM_COMMAND, menu_save_as, 0);
        if (!expected)
        {
            // Printed in the table's form with what the window uses now.
            const std::u16string dialogs = dialog_requests().empty() ? u"" : dialog_requests()[0].type_name;
            missing += "    {u\"" + utf16_to_utf8(row->command) + "\", u\"" + utf16_to_utf8(window_text(window)) +
                       "\", u\"" + utf16_to_utf8(settings_title_of(w->window_steps)) + "\", u\"" +
                       utf16_to_utf8(extension) + "\", u\"" + utf16_to_utf8(dialogs) + "\"},\n";
            close_window(window);
            continue;
        }
        EXPECT_EQ(window_text(window), expected->title);
        // For adjust this is "Adjust", so the expected type name is "Adjust Settings Files", the
        // pattern "*.adjust" and the titles "Load Adjust Settings" and "Save Adjust Settings". For
        // expand it is "Extend Dynamic Range", while the folder in both requests stays "Expand
        // Dynamic Range".
        const std::u16string dialogs = expected->dialogs ? expected->dialogs : expected->folder;
        const std::u16string type_name = dialogs + u" Settings Files",
                             pattern = u"*" + std::u16string(expected->extension);
        EXPECT_EQ(dialog_requests(), (std::vector<dialog_request>{
                                         {type_name, pattern, expected->folder, u"Load " + dialogs + u" Settings"},
                                         {type_name, pattern, expected->folder, u"Save " + dialogs + u" Settings"}}));
        // A Default saved from the menu is where the names say, and the menu offers it.
        EXPECT_FALSE(has_default_settings_file(expected->folder, expected->extension));
        // Has to be read before the save, as only then is the Clear item expected to be grey. That
        // no Default exists yet also relies on each window having names of its own: one saved
        // under the same folder and extension by an earlier row would fail the check above.
        const std::vector<std::u16string> before = settings_menu_of(window);
        SendMessageW(window, WM_COMMAND, menu_save_default, 0);
        // Two views of the same save: the file lies at the path built from the expected names, and
        // the program's own lookup finds it under those names.
        EXPECT_TRUE(settings_file_exists(expected->folder, u"Default", expected->extension));
        EXPECT_TRUE(has_default_settings_file(expected->folder, expected->extension));
        // The menu is opened a second time, because the list in before shows the state at the
        // first opening and does not follow the save.
        const std::vector<std::u16string> after = settings_menu_of(window);
        // Only when both openings gave nothing is the menu counted as not seen. If just one list
        // is empty, the checks in the other branch fail for it.
        if (before.empty() && after.empty())
            menus_not_seen.push_back(row->command);
        else
        {
            EXPECT_TRUE(offers(before, u"Clear Default Settings (grey)")) << testing::PrintToString(before);
            EXPECT_TRUE(offers(after, u"Save As Default Settings"));
            EXPECT_TRUE(offers(after, u"Clear Default Settings")) << testing::PrintToString(after);
        }
        close_window(window);
        boxes.clear();
    }
    EXPECT_EQ(missing, "") << "windows missing from the table";
    // Every window's Settings menu comes up from its button row.
    EXPECT_EQ(menus_not_seen, std::vector<std::u16string>{});
}

// Lays out files under earlier names first, then opens the windows, since opening is what sets off
// the move. Afterwards it checks what moved, what stayed and what was not overwritten.
TEST_F(window_names_test, settings_of_an_earlier_folder_or_extension_move_in_once_and_are_offered)
{
    // Creates the folder when needed. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before a window opens.
    auto write = [&](const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(settings.file(name)).parent_path());
        std::ofstream(settings.file(name)) << text;
    };
    // Speck's files of its earlier folder; one of today's name already there wins.
    write("Speck Removal/Default.speck", "speck 0 radius 7");
    // Meets a file of the same name in today's folder, written next with a different radius, 11
    // against 9, so the contents tell later which of the two survived.
    write("Speck Removal/Mine.speck", "speck 0 radius 9");
    write("Speck/Mine.speck", "speck 0 radius 11");
    // Not a settings file by its extension, so it must be left where it is.
    write("Speck Removal/notes.txt", "kept");
    // Brightness Curve's files of its earlier extension, in the same folder.
    write("Brightness Curve/Default.bcurve", "brightness_curve 0");
    // A second file with the earlier extension, to show that the change of extension is not
    // limited to the Default.
    write("Brightness Curve/Previous.bcurve", "brightness_curve 0");
    for (const char16_t *command : {u"speck", u"brightness_curve"})
    {
        SCOPED_TRACE(utf16_to_utf8(command));
        HWND window = open_window(command);
        ASSERT_NE(window, nullptr);
        // Read after the window has opened and so after the move; an enabled Clear item means that
        // the window found the Default in its new place.
        const std::vector<std::u16string> menu = settings_menu_of(window);
        EXPECT_TRUE(offers(menu, u"Clear Default Settings")) << "the moved Default is offered";
        close_window(window);
        boxes.clear();
    }
    // Reads the whole file. A file that does not exist gives an empty string, so a failed move
    // shows up as a mismatch in the comparisons below.
    auto read = [&](const std::string &name)
    {
        std::ifstream in(settings.file(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The radius of 7 written to the earlier folder arrives unchanged.
    EXPECT_EQ(read("Speck/Default.speck"), "speck 0 radius 7");
    // Still 11: the file already in today's folder was not overwritten. The other one, with 9,
    // stays in the earlier folder and is not lost.
    EXPECT_EQ(read("Speck/Mine.speck"), "speck 0 radius 11");
    EXPECT_EQ(read("Speck Removal/Mine.speck"), "speck 0 radius 9");
    // Moved and not copied: the earlier file is gone.
    EXPECT_FALSE(std::filesystem::exists(settings.file("Speck Removal/Default.speck")));
    EXPECT_EQ(read("Speck Removal/notes.txt"), "kept");
    // Here the folder stays the same and only the ending changes, from ".bcurve" to ".brightness
    // curve".
    EXPECT_TRUE(std::filesystem::exists(settings.file("Brightness Curve/Default.brightness curve")));
    EXPECT_TRUE(std::filesystem::exists(settings.file("Brightness Curve/Previous.brightness curve")));
    EXPECT_FALSE(std::filesystem::exists(settings.file("Brightness Curve/Default.bcurve")));

    // Once moved, an earlier folder left empty goes.
    write("Redeye Removal/Default.redeye", "redeye 0");
    // The Default is the only file in "Redeye Removal", so the move leaves that folder empty and
    // it is removed. "Speck Removal" above could not go, as it still held Mine.speck and
    // notes.txt.
    HWND window = open_window(u"redeye");
    ASSERT_NE(window, nullptr);
    close_window(window);
    EXPECT_TRUE(std::filesystem::exists(settings.file("Redeye/Default.redeye")));
    EXPECT_FALSE(std::filesystem::exists(settings.file("Redeye Removal")));
}

// Each case opens a fresh window, reads the label if its opening text is given, then sends the
// slider to one end and the other and reads the label after each. Whole strings are compared, so
// signs, decimals and units count as well as the value.
TEST_F(window_names_test, slider_labels_read_as_their_windows_format_them_at_both_ends)
{
    const struct
    {
        const char16_t *command;
        // Control ids: the first goes with the slider message, the second finds the label that
        // must change in answer.
        int slider, label;
        const char16_t *opened, *at_left, *at_right; // opened null: not checked
    } cases[] = {
        {u"three_zone", 409, 408, u"Contrast Change: 0.00%", u"Contrast Change: -100.00%",
         u"Contrast Change: +100.00%"},
        {u"three_zone", 407, 406, nullptr, u"Brightness Change: -100.00%", u"Brightness Change: +100.00%"},
        {u"two_zone", 403, 402, u"Contrast Change: 0.00%", u"Contrast Change: -100.00%", u"Contrast Change: +100.00%"},
        // Composite writes two decimals as it opens and drops the zeros once a slider moves.
        {u"composite", 105, 104, u"Exposure Compensation: 1.00", u"Exposure Compensation: 1",
         u"Exposure Compensation: 16"},
        {u"composite", 107, 106, u"Strength: 100.00%", u"Strength: 0%", u"Strength: 1000%"},
        {u"composite", 118, 117, u"R: 1.00", u"R: 0.01", u"R: 5"},
        {u"blend", 104, 103, nullptr, u"Exposure Compensation: 1.00", u"Exposure Compensation: 16.00"},
        {u"blend", 106, 105, nullptr, u"Strength: 0.00%", u"Strength: 1000.00%"},
        {u"watermark", 103, 102, nullptr, u"Size: 0.0%", u"Size: 100.0%"},
        {u"watermark", 109, 108, nullptr, u"Exposure Compensation: 1.00", u"Exposure Compensation: 16.00"},
        {u"watermark", 107, 106, nullptr, u"Strength: 0.00%", u"Strength: 1000.00%"},
        {u"add_texture", 106, 105, nullptr, u"Scale: 10.00%", u"Scale: 1000.00%"},
        {u"add_texture", 108, 107, nullptr, u"Exposure Compensation: 1.00", u"Exposure Compensation: 16.00"},
        {u"add_texture", 110, 109, nullptr, u"Strength: 0.00%", u"Strength: 100.00%"},
        {u"difference", 103, 104, u"Strength: 200.00%", u"Strength: 0.00%", u"Strength: 1000.00%"},
        {u"stereo", 102, 101, u"Horizontal Offset: 0.00%", u"Horizontal Offset: -12.50%", u"Horizontal Offset: 12.50%"},
        {u"stereo", 106, 105, u"Rotation: 0.00\u00b0", u"Rotation: -10.00\u00b0", u"Rotation: 10.00\u00b0"},
        {u"stereo", 108, 107, nullptr, u"Image Spacing: 0.00%", u"Image Spacing: 20.00%"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command) + " " + std::to_string(c.slider));
        HWND window = open_window(c.command);
        ASSERT_NE(window, nullptr);
        HWND label = GetDlgItem(window, c.label);
        if (c.opened)
            EXPECT_EQ(window_text(label), c.opened);
        // Tells the window that the slider was let go at position 0, its left end, without any
        // mouse input. SendMessageW returns after the window has handled it, so the label can be
        // read straight away.
        SendMessageW(window, slider_released_message, WPARAM(c.slider), pack_slider_values(0, -1));
        EXPECT_EQ(window_text(label), c.at_left);
        // 10008 is the right end of the slider's range. As the label showed the left end's text
        // just before, one that failed to follow this message would be caught here.
        SendMessageW(window, slider_released_message, WPARAM(c.slider), pack_slider_values(10008, -1));
        EXPECT_EQ(window_text(label), c.at_right);
        close_window(window);
        boxes.clear();
    }
    // Lens Distortion's curvature label names the distortion once its slider moves.
    HWND window = open_window(u"lens_distortion");
    ASSERT_NE(window, nullptr);
    // The text at opening, which must be read before the slider moves because the wording itself
    // changes then.
    EXPECT_EQ(window_text(GetDlgItem(window, 102)), u"Curvature Coefficient: 0.0000");
    // 5004 is half of 10008, the middle of the slider. This is the moved message, sent during a
    // drag, and not the released one used in the cases above.
    SendMessageW(window, slider_moved_message, 101, pack_slider_values(5004, -1));
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
    // The number after it is left unchecked.
    EXPECT_EQ(window_text(GetDlgItem(window, 102)).rfind(u"Distortion Coefficient: ", 0), 0u);
    close_window(window);
}

// Pins a difference in capitals: the label says "size" as the window opens and "Size" once the
// slider has moved. Making the two alike would fail this test.
TEST_F(window_names_test, the_arrowhead_label_is_written_in_two_ways)
{
    HWND window = open_window(u"arrow");
    ASSERT_NE(window, nullptr);
    // Only the beginning is compared, so the size the window opens with is left open.
    EXPECT_EQ(window_text(GetDlgItem(window, 103)).rfind(u"Arrowhead size: ", 0), 0u);
    // Position 0 must read 1.0 and position 10008, sent next, must read 20.0.
    SendMessageW(window, slider_moved_message, 104, pack_slider_values(0, -1));
    EXPECT_EQ(window_text(GetDlgItem(window, 103)), u"Arrowhead Size: 1.0");
    SendMessageW(window, slider_moved_message, 104, pack_slider_values(10008, -1));
    EXPECT_EQ(window_text(GetDlgItem(window, 103)), u"Arrowhead Size: 20.0");
    close_window(window);
}

// Checks the layout through the screen positions of the controls. Most cases compare tops only, so
// fonts and spacing may change as long as the order from top to bottom holds.
TEST_F(window_names_test, rows_stand_in_the_order_their_windows_list_them)
{
    const struct
    {
        const char16_t *command;
        // Each control must start strictly lower than the one before it in this list, so controls
        // that share a line cannot both be listed.
        std::vector<int> top_to_bottom; // control ids
    } cases[] = {
        {u"projection", {100, 101, 103}}, // Method, the background swatch, the radius
        {u"three_zone", {409, 407, 411}}, // contrast, brightness, saturation of the highlight tab
        {u"two_zone", {403, 401, 405}},
        {u"match_reference", {100, 101, 104, 106, 107}}, // type, reference image, densities, status
        // Fadeout, then "Stylus Pressure:" (and the Blur Tool's "Blur Radius:"), then the shapes.
        {u"smudge", {108, 117, 112}},
        {u"blur_tool", {108, 117, 124, 112}},
        // Detail's blurred-input toggle stands on the button row's line, over the amount control.
        {u"detail", {125, 100, 101}},
        // The gradients' angle under the exposure slider, before Cycle.
        {u"oval_gradient", {103, 101, 102, 109, 111, 112, 110, 104}},
        {u"sweep_gradient", {106, 108, 109, 107, 101}},
        // Conditional Curve: its histogram toggle beside the button row, over the amount control,
        // then the curve, Strength, Color Space and the axes' line.
        {u"conditional_curve", {107, 100, 103, 108, 109, 102, 105}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        HWND window = open_window(c.command);
        ASSERT_NE(window, nullptr);
        // Below any top the first control should have, so that control passes with a top of 0 or
        // more and the comparisons proper start with the second.
        int last_top = -1;
        for (int id : c.top_to_bottom)
        {
            RECT r{};
            // Fatal on failure, because a missing control would leave the rectangle at zero and
            // give a misleading message about the order.
            ASSERT_TRUE(GetWindowRect(GetDlgItem(window, id), &r)) << id;
            EXPECT_GT(int(r.top), last_top) << id;
            last_top = int(r.top);
        }
        close_window(window);
        boxes.clear();
    }
    // Posterize's two check boxes share a line, and Conditional Curve's Y-Axis and X-Axis.
    for (const auto &c : {std::tuple{u"posterize", 101, 105}, std::tuple{u"conditional_curve", 105, 104}})
    {
        SCOPED_TRACE(utf16_to_utf8(std::get<0>(c)));
        HWND window = open_window(std::get<0>(c));
        ASSERT_NE(window, nullptr);
        RECT left{}, right{};
        GetWindowRect(GetDlgItem(window, std::get<1>(c)), &left);
        GetWindowRect(GetDlgItem(window, std::get<2>(c)), &right);
        // Equal tops put the two on one line. The next check is strict, so the right one must
        // start beyond the left one's edge: with an edge at 80, a start at 81 passes and 80 does
        // not.
        EXPECT_EQ(left.top, right.top);
        EXPECT_GT(right.left, left.right);
        close_window(window);
        boxes.clear();
    }
    // Multipoint Gradient: the exposure straight under Operation where it shows, and no gap where
    // it does not.
    HWND window = open_window(u"multipoint_gradient");
    ASSERT_NE(window, nullptr);
    // Asks for the position afresh on every call, because the controls move when Operation changes
    // and a stored value would be out of date.
    auto top_of = [window](int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(window, id), &r);
        return int(r.top);
    };
    // Taken with the exposure hidden, as the reference for both later checks: control 101 must lie
    // lower while the exposure shows and return to exactly this top afterwards.
    const int fill_method = top_of(101);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 107))) << "Fill has no exposure";
    // Sends the message the popup list would send when its second entry is chosen, so the window
    // shows the exposure and lays itself out again.
    SendMessageW(window, popup_list_changed_message, 108, 1); // Filter
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(window, 107)));
    int last_top = -1;
    // Operation comes first, then the exposure's 106 and 107, then 101 and the rest. This order
    // can be checked only now, while the exposure is visible.
    for (int id : {108, 106, 107, 101, 102, 103})
    {
        EXPECT_GT(top_of(id), last_top) << id;
        last_top = top_of(id);
    }
    EXPECT_GT(top_of(101), fill_method);
    // Back to the first entry. Equality, and not merely a smaller top, shows that no gap is left
    // where the exposure was.
    SendMessageW(window, popup_list_changed_message, 108, 0);
    EXPECT_EQ(top_of(101), fill_method) << "closed up again";
    close_window(window);
}

// The status line has three wordings for something missing, and which one appears depends on what
// happened last. The steps build on each other in one window, so their order matters.
TEST_F(window_names_test, match_reference_says_what_is_missing_as_the_occasion_sees_it)
{
    HWND window = open_window(u"match_reference");
    ASSERT_NE(window, nullptr);
    // The handle is kept through the whole test; only the control's text is read again after each
    // command.
    HWND status = GetDlgItem(window, 107);
    EXPECT_EQ(window_text(status), u"No reference image");
    // The wording now speaks of the target image, although nothing was loaded in between: the
    // command alone changes it.
    SendMessageW(window, WM_COMMAND, 202, 0); // Curves Only: a new analysis
    EXPECT_EQ(window_text(status), u"No target image");
    // Reset does not bring back the opening text: it ends in "file" here and in "image" at the
    // start, so the two strings must not be merged.
    SendMessageW(window, WM_COMMAND, menu_reset, 0); // the settings shown again
    EXPECT_EQ(window_text(status), u"No reference file");
    close_window(window);
}
