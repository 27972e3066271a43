// Shared fixture of the image tree tests: a fresh tree, a counting test transformation,
// windows that record the messages they get, and the messages the program reported.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/batch_state.h"
#include "foundation/message_box.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_move.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"
#include "scripts/batch_control.h"

// The window handle is kept as a plain value, so messages can still be matched to a window that
// has since been destroyed.
struct recorded_message
{
    HWND hwnd;
    UINT message;
    WPARAM wparam;
};

// SetUp assigns a fresh one, so no run, message or unused answer carries over from the test
// before.
struct tree_test_state
{
    std::vector<image *> runs; // images in the order the test transformation ran
    std::vector<recorded_message> messages;
    std::vector<std::u16string> boxes; // texts of message boxes shown
    std::vector<int> answers;          // answers to give, in order; then the default
};

// The window procedure, the message box hook and the test transformation are free functions with
// no fixture object at hand, so they reach the state through this one static.
inline tree_test_state &tree_test()
{
    static tree_test_state state;
    return state;
}

inline uint8_t run_count_test(image *input, image *output, int, char16_t **)
{
    tree_test().runs.push_back(output);
    // The output follows the input's size so that tests can see what was used.
    if (input && input->output.type)
        copy_pixel_buffer(&input->output, &output->output);
    return 0;
}

// Compares the text, not the pointers, and needs the whole string to match: u"count_test 1.0"
// would find nothing, so the caller has to pass the bare command word. The entries are static,
// which keeps the returned pointers valid.
inline const transformation_entry *find_test_transformation(const char16_t *command)
{
    static const transformation_entry count_test = {.command = u"count_test", .run = run_count_test};
    static const transformation_entry no_edit_test = {.command = u"no_edit_test", .run = run_count_test, .no_edit = 1};
    if (std::u16string(command) == u"count_test")
        return &count_test;
    if (std::u16string(command) == u"no_edit_test")
        return &no_edit_test;
    return nullptr;
}

// Records a message before acting on it, so a WM_CLOSE stays in the log after its window is gone.
// Other messages below WM_APP are left out, which lets tests expect exact message counts.
inline LRESULT recording_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message >= WM_APP || message == WM_CLOSE || message == WM_COMMAND)
        tree_test().messages.push_back({hwnd, message, wparam});
    if (message == WM_CLOSE)
    {
        // Returning 0 after this skips DefWindowProcW, whose own handling of WM_CLOSE would
        // destroy the window again.
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Takes prepared answers from the front, one per box, then falls back to IDOK. With answers
// {IDCANCEL} the first box is cancelled and a second one confirmed.
inline int answer_message_box(HWND, const char16_t *text, const char16_t *, UINT, void *)
{
    tree_test_state &t = tree_test();
    t.boxes.push_back(text);
    if (t.answers.empty())
        return IDOK;
    int answer = t.answers.front();
    t.answers.erase(t.answers.begin());
    return answer;
}

class image_tree_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        headless_reset();
        headless_set_message_box_hook(answer_message_box, nullptr);
        tree_test() = tree_test_state();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = recording_window_proc;
        wc.lpszClassName = u"tree test window";
        RegisterClassW(&wc);
        ASSERT_FALSE(create_image_root());
        // Set once the root exists, so image numbers do not depend on creating the root or on
        // earlier tests.
        image_creation_counter = 1;
        current_image = nullptr;
        installed_transformation_finder = find_test_transformation;
        auto_recalc = true;
        batch_running = 0;
        batch_stop_request = 0;
        saved_chooser = choose_move_branch;
        testing::internal::CaptureStderr();
    }

    void TearDown() override
    {
        // Googletest allows one capture of stderr at a time, so this one must end before the next
        // SetUp starts another.
        testing::internal::GetCapturedStderr();
        destroy_image_root();
        installed_transformation_finder = nullptr;
        choose_move_branch = saved_chooser;
        headless_reset();
    }

    move_branch_chooser saved_chooser = nullptr;

    // Everything reported so far (message boxes of the window layer or the standard error
    // stream), joined; reading it starts a new capture.
    std::string reported_text()
    {
        // Reading ends the capture, hence the restart below; without it the next read or TearDown
        // would have none to end.
        std::string text = testing::internal::GetCapturedStderr();
        for (const std::u16string &box : tree_test().boxes)
            text += utf16_to_utf8(box) + "\n";
        tree_test().boxes.clear();
        testing::internal::CaptureStderr();
        return text;
    }

    // Uses up the text it searches: a second call sees only what was reported after the first.
    bool reported(const char *text) { return reported_text().find(text) != std::string::npos; }

    image *top(const char16_t *caption = u"Top")
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, caption));
        alloc_pixel_buffer(&img->output, pixel_type_gray8, 4, 3, 72.0);
        return img;
    }

    // Inserts directly below parent, so a chain already there moves below the new image. The
    // command line makes a recompute of the image reach run_count_test, which logs it.
    image *after(image *parent, const char16_t *caption = u"Step", int masks = 0, int inputs = 0)
    {
        image *img = nullptr;
        EXPECT_FALSE(insert_image_after(&img, parent, 1, 0, masks, inputs, bypass_active, caption));
        replace_text(&img->command_line, u"count_test 1.0");
        return img;
    }

    // A chain of n transformations below parent; returns them in order.
    std::vector<image *> chain(image *parent, int n)
    {
        std::vector<image *> images;
        for (int i = 0; i < n; i++)
        {
            std::u16string caption = u"Step " + std::u16string(1, static_cast<char16_t>(u'A' + i));
            // Passing the new image on as parent makes the chain grow downwards: n = 2 gives
            // parent, Step A, Step B.
            parent = after(parent, caption.c_str());
            images.push_back(parent);
        }
        return images;
    }

    HWND open_window()
    {
        return CreateWindowExW(0, u"tree test window", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }

    std::vector<recorded_message> messages_to(HWND hwnd)
    {
        std::vector<recorded_message> found;
        for (const recorded_message &m : tree_test().messages)
            if (m.hwnd == hwnd)
                found.push_back(m);
        return found;
    }

    std::vector<image *> &runs() { return tree_test().runs; }

    // The tree as text: every image in walk order as "caption(parent caption)".
    std::string tree_shape()
    {
        // The numbers are the child count and the current branch: "T(root:1/0) " is a top-level
        // image with one child, in slot 0, and a leaf shows 0/-1. The trailing space is part of
        // the expected strings.
        std::string text;
        for_each_image(
            [](image *img, void *context)
            {
                std::string *s = static_cast<std::string *>(context);
                *s += utf16_to_utf8(img->caption);
                *s += "(" + (img->parent == image_root ? std::string("root") : utf16_to_utf8(img->parent->caption)) +
                      ":" + std::to_string(img->child_count) + "/" + std::to_string(img->current_branch) + ") ";
                return false;
            },
            &text);
        return text;
    }
};
