// Every transformation window's direct child controls: a look-up by id must find the one control
// meant, so no two of them may share an id (the common row's buttons and the amount control
// included).  A clash makes the window read or move the wrong control.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

class window_control_ids_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
    }

    static image *new_photo()
    {
        image *photo = nullptr;
        EXPECT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Shot"));
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 72.0));
        fill_pattern(&photo->output, 5);
        return photo;
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }
};

std::string narrow(const char16_t *s)
{
    std::string out;
    for (; *s; s++)
        out.push_back(*s < 0x80 ? char(*s) : '?');
    return out;
}

} // namespace

TEST_F(window_control_ids_test, no_two_controls_of_a_transformation_window_share_an_id)
{
    std::vector<std::string> clashes;
    int opened = 0;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        if (!row.open)
            continue;
        // A fresh image each time: some windows leave their image behind on Cancel (Bypass).
        image *photo = new_photo();
        const int top_level_before = image_root->child_count;
        if (row.open(photo, 0, nullptr) != 0)
            continue;
        // The window's image: a child of the photo, or a new top-level image (Layout).
        image *made = photo->child_count > 0                      ? photo->children[0]
                      : image_root->child_count > top_level_before ? image_root->children[top_level_before]
                                                                   : nullptr;
        if (!made || !made->window)
            continue;
        opened++;
        // Each id's controls, by class and text.
        std::map<int, std::vector<std::string>> uses;
        for (HWND child = GetWindow(made->window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        {
            const int id = GetDlgCtrlID(child);
            if (id <= 0 || id == 0xffff)
                continue;
            char16_t kind[64] = {}, text[64] = {};
            GetClassNameW(child, (LPWSTR)kind, 64);
            GetWindowTextW(child, (LPWSTR)text, 64);
            uses[id].push_back(narrow(kind) + " \"" + narrow(text) + "\"");
        }
        for (const auto &[id, controls] : uses)
        {
            if (controls.size() < 2)
                continue;
            std::string clash = narrow(row.command) + ": id " + std::to_string(id) + " on";
            for (const std::string &c : controls)
                clash += " [" + c + "]";
            clashes.push_back(clash);
        }
        HWND window = made->window;
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        // A window that Cancel leaves open (Layout) goes before its image does.
        if (IsWindow(window))
            DestroyWindow(window);
        boxes.clear(); // the warnings some windows give at opening are not this test's concern
    }
    EXPECT_GT(opened, 100);
    for (const std::string &clash : clashes)
        ADD_FAILURE() << clash;
}
