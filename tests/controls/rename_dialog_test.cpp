// File Rename: the proposed name and the checks before the file moves.
#include "controls/rename_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/ui_font.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/control_layout.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// GoogleTest builds a new fixture for each test, so each starts with its own folder.
class rename_test : public image_tree_test
{
protected:
    temp_folder folder;
};

} // namespace

TEST_F(rename_test, proposes_the_next_free_version)
{
    write_bytes(folder.file("photo.jpg"), "x");
    char16_t name[path_buffer_size];
    propose_rename_name((folder / u"photo.jpg").c_str(), name);
    EXPECT_EQ(std::u16string(name), u"photo v1.jpg");
    // Once v1 is taken, the same source name must lead to v2.
    write_bytes(folder.file("photo v1.jpg"), "x");
    propose_rename_name((folder / u"photo.jpg").c_str(), name);
    EXPECT_EQ(std::u16string(name), u"photo v2.jpg");
}

TEST_F(rename_test, names_stay_in_the_folder_and_targets_are_checked)
{
    write_bytes(folder.file("photo.jpg"), "x");
    write_bytes(folder.file("taken.jpg"), "y");
    image *img = top();
    // The rename takes the image's present file and folder from this path, so it must be set
    // before the calls below.
    copy_text((folder / u"photo.jpg").c_str(), img->default_save_as_pathname, max_path_length);
    char16_t out[path_buffer_size];
    message_capture boxes;
    // True means refused, and each refusal shows one message box. The taken name comes last
    // because the check on boxes.texts.back() looks at the final message.
    for (const char16_t *bad : {u"../photo.jpg", u"sub/x.jpg", u".", u"..", u"", u"taken.jpg"})
        EXPECT_TRUE(rename_image_file(img, bad, out)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(boxes.texts.size(), 6u);
    EXPECT_NE(boxes.texts.back().find(u"a file of that name already exists"), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.file("photo.jpg")));
    EXPECT_FALSE(rename_image_file(img, u"new.jpg", out));
    // On success the caller gets the full new path, though it passed only a name.
    EXPECT_EQ(std::u16string(out), folder / u"new.jpg");
    EXPECT_TRUE(std::filesystem::exists(folder.file("new.jpg")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("photo.jpg")));
}

namespace
{

// What the open dialog showed: the lines whose text is wider than the line, and the controls out
// of the client.
struct rename_look
{
    bool seen = false;
    std::vector<std::string> faults;
};

// Idle hook that inspects the dialog while open_rename_dialog() is still running. It does nothing
// until a window is active, and nothing again after its first look.
void look_at_rename_dialog(void *context)
{
    auto *look = static_cast<rename_look *>(context);
    HWND dialog = GetActiveWindow();
    if (look->seen || !dialog)
        return;
    // Set before the measuring, so that another idle call in the meantime returns at once.
    look->seen = true;
    look->faults = find_control_layout_faults(dialog);
    ui_font font{};
    init_ui_font(dialog, &font);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        char16_t kind[16] = {}, text[600] = {};
        GetClassNameW(c, kind, 16);
        GetWindowTextW(c, text, 600);
        RECT r{};
        // A client rectangle starts at 0, so r.right is the width the text has to fit in.
        GetClientRect(c, &r);
        if (std::u16string(kind) == u"Static" && get_text_width(text, dialog, &font) > r.right)
            look->faults.push_back("cut: " + std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    delete_gdi_object((HGDIOBJ *)&font.font);
    // Cancels the dialog so that open_rename_dialog() returns and the test can go on; no file is
    // renamed.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

} // namespace

// A long folder and a long name each get a line as wide as their text, inside the dialog.
TEST_F(rename_test, long_folder_and_file_names_show_whole)
{
    const std::u16string deep = folder / u"a folder whose name runs on well past the width of any field";
    std::filesystem::create_directories(std::filesystem::path(deep));
    const std::u16string photo = deep + u"/a photograph with a long descriptive name taken at the lake.jpg";
    write_bytes(utf16_to_utf8(photo), "x");
    image *img = top();
    copy_text(photo.c_str(), img->default_save_as_pathname, max_path_length);
    rename_look look;
    // Must be in place before the dialog opens, because the call below doesn't return until the
    // hook has cancelled it.
    headless_set_idle_hook(look_at_rename_dialog, &look);
    char16_t out[path_buffer_size] = {};
    open_rename_dialog(img, -1, out);
    // Removes the hook while look still exists, as the hook holds a pointer to this local.
    headless_set_idle_hook(nullptr, nullptr);
    // Without this check a hook that never found the dialog would leave the fault list empty and
    // the test would pass.
    EXPECT_TRUE(look.seen);
    for (const std::string &fault : look.faults)
        ADD_FAILURE() << fault;
}
