#include "tests/image/image_tree_fixture.h"

#include "image/tree_branches.h"
#include "image/tree_messages.h"

class recompute_test : public image_tree_test
{
protected:
    image *p = nullptr;
    image *q = nullptr;
    image *r = nullptr;
    image *s = nullptr;

    // P (top-level), Q, R, S in a chain; R also uses P as an extra input.
    void make_chain()
    {
        p = top(u"P");
        q = after(p, u"Q");
        r = after(q, u"R", 0, 1);
        s = after(r, u"S");
        r->inputs[0] = p;
        runs().clear();
    }

    int run_count(image *img) { return static_cast<int>(std::count(runs().begin(), runs().end(), img)); }
};

TEST_F(recompute_test, every_dependant_runs_once_after_its_dependencies)
{
    make_chain();
    EXPECT_FALSE(recompute_from(p, true));
    EXPECT_EQ(runs(), (std::vector<image *>{q, r, s}));
    EXPECT_TRUE(p->changed_since_saved);
    EXPECT_FALSE(recompute_running);
}

TEST_F(recompute_test, dependency_marks_up_and_down)
{
    make_chain();
    image *other = after(top(u"Other"), u"Uses S", 0, 1);
    other->inputs[0] = s;
    mark_dependencies(q);
    EXPECT_EQ(p->dependency_mark, 1);
    EXPECT_EQ(q->dependency_mark, 0);
    EXPECT_EQ(r->dependency_mark, 2);
    EXPECT_EQ(s->dependency_mark, 2);
    EXPECT_EQ(other->dependency_mark, 2);
    EXPECT_EQ(other->parent->dependency_mark, 0);
    EXPECT_TRUE(depends_on_image(r, p));
    EXPECT_TRUE(depends_on_image(r, q));
    EXPECT_FALSE(depends_on_image(p, image_root));
    EXPECT_FALSE(depends_on_image(s, p));
}

TEST_F(recompute_test, a_mask_source_in_another_branch_makes_a_dependant)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    add_side_branch(a);
    image *splitter = peek_current_child(a);
    image *left = after(splitter->children[0], u"Left");
    image *right = after(splitter->children[1], u"Right", 1, 0);
    get_mask_slot(right, 0)->source_image = left;
    runs().clear();
    recompute_from(left, false);
    EXPECT_EQ(runs(), (std::vector<image *>{right}));
}

TEST_F(recompute_test, with_auto_recalc_off_marks_stay_and_switching_it_on_runs_them)
{
    make_chain();
    image *unrelated = after(top(u"Other"), u"Unrelated");
    runs().clear();
    auto_recalc = false;
    recompute_from(p, false);
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(q->stale && r->stale && s->stale);
    EXPECT_FALSE(unrelated->stale);

    auto_recalc = true;
    EXPECT_FALSE(recompute_stale_images());
    EXPECT_EQ(runs(), (std::vector<image *>{q, r, s}));
    EXPECT_FALSE(q->stale || r->stale || s->stale);
}

TEST_F(recompute_test, a_cycle_is_refused_and_nothing_runs)
{
    make_chain();
    image *masked = after(s, u"Below");
    // Q takes an extra input from below itself: Q - R - S - Below - Q.
    add_image_inputs(q, 1);
    q->inputs[0] = masked;
    runs().clear();
    EXPECT_TRUE(recompute_from(p, true));
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(q->unordered && masked->unordered);
    EXPECT_FALSE(p->unordered);
    EXPECT_FALSE(recompute_running);
}

TEST_F(recompute_test, bypassed_images_copy_their_input)
{
    image *t = top(u"T");
    alloc_pixel_buffer(&t->output, pixel_type_gray8, 6, 2, 72.0);
    t->output.rows[1][3] = 99;
    image *a = after(t, u"A");
    a->bypass_state = bypass_on;
    image *b = after(a, u"B");
    runs().clear();
    recompute_from(t, false);
    EXPECT_EQ(runs(), (std::vector<image *>{b}));
    ASSERT_EQ(a->output.width, 6);
    EXPECT_EQ(a->output.rows[1][3], 99);
    // B's input is the effective image above it, T.
    EXPECT_EQ(b->output.rows[1][3], 99);
}

TEST_F(recompute_test, a_failed_input_fails_the_image)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    image *b = after(a, u"B");
    a->failed = 1;
    rerun_transformation(a, b);
    EXPECT_TRUE(b->failed);
    EXPECT_EQ(std::u16string(b->error_text), u"Bad input image");
    EXPECT_TRUE(runs().empty());
}

TEST_F(recompute_test, unknown_and_aliased_commands)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    replace_text(&a->command_line, u"no_such_thing 1.0");
    reported_text();
    EXPECT_EQ(rerun_transformation(t, a), 1);
    EXPECT_TRUE(reported("No such command: no_such_thing"));

    // The old name of multipass sharpen is looked up under its new one.
    static std::u16string looked_up;
    installed_transformation_finder = [](const char16_t *command) -> const transformation_entry *
    {
        looked_up = command;
        return find_test_transformation(u"count_test");
    };
    replace_text(&a->command_line, u"bilateral_sharpen 1.0");
    EXPECT_EQ(rerun_transformation(t, a), 0);
    EXPECT_EQ(looked_up, u"multipass_sharpen");
    EXPECT_EQ(runs(), (std::vector<image *>{a}));
}

TEST_F(recompute_test, an_open_window_is_told_instead_of_running)
{
    make_chain();
    HWND window = open_window();
    r->window = window;
    recompute_from(q, false);
    EXPECT_EQ(run_count(r), 0);
    EXPECT_EQ(run_count(s), 1);
    auto got = messages_to(window);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, input_replaced_message);
    EXPECT_EQ(got[0].wparam, reinterpret_cast<WPARAM>(q));
    EXPECT_EQ(r->busy, 0);
}

TEST_F(recompute_test, editing_follows_the_no_edit_flag)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    replace_text(&a->command_line, u"no_edit_test 1.0");
    reported_text();
    EXPECT_FALSE(edit_image_transformation(a));
    EXPECT_EQ(reported_text().find("Error"), std::string::npos);
    replace_text(&a->command_line, u"count_test 1.0");
    EXPECT_FALSE(edit_image_transformation(a));
    EXPECT_TRUE(reported("Transformation cannot be edited: count_test"));
    replace_text(&a->command_line, u"missing 1.0");
    EXPECT_TRUE(edit_image_transformation(a));
    EXPECT_TRUE(reported("No such transformation: missing"));
}

TEST_F(recompute_test, a_batch_stops_at_a_breakpoint_until_its_window_closes)
{
    make_chain();
    r->breakpoint = 1;
    r->window = open_window();
    batch_running = 1;
    // OK in the breakpoint window does not recompute below it during a batch.
    EXPECT_FALSE(recompute_downstream(r));
    EXPECT_TRUE(runs().empty());

    // Without a window the breakpoint opens one through the open entry; here none opens, so the
    // batch goes on.
    DestroyWindow(r->window);
    r->window = nullptr;
    static int loops = 0;
    loops = 0;
    run_breakpoint_loop = [](image *) { loops++; };
    EXPECT_EQ(rerun_transformation(q, r), 1);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(r->busy, 0);
    run_breakpoint_loop = run_breakpoint_message_loop;
    batch_running = 0;
}

TEST_F(recompute_test, breakpoint_loop_passes_a_quit_on_and_cancels_its_window_on_a_stop)
{
    make_chain();
    r->window = open_window();
    PostQuitMessage(3);
    run_breakpoint_message_loop(r);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);

    batch_stop_request = 1;
    PostMessageW(r->window, WM_NULL, 0, 0);
    run_breakpoint_message_loop(r);
    ASSERT_TRUE(PeekMessageW(&msg, r->window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_NE(msg.lParam, 0);
    batch_stop_request = 0;
    DestroyWindow(r->window);
    r->window = nullptr;
}

TEST_F(recompute_test, deleting_an_input_recomputes_in_dependency_order)
{
    make_chain();
    image *extra = after(top(u"Extra"), u"Extra step");
    image *user = after(s, u"User", 0, 1);
    user->inputs[0] = extra;
    runs().clear();
    delete_image(extra, true);
    EXPECT_EQ(user->inputs[0], nullptr);
    // Every image is re-run once, each after what it depends on.
    EXPECT_EQ(run_count(q), 1);
    EXPECT_EQ(run_count(user), 1);
    auto position = [&](image *img) { return std::find(runs().begin(), runs().end(), img) - runs().begin(); };
    EXPECT_LT(position(q), position(r));
    EXPECT_LT(position(r), position(s));
    EXPECT_LT(position(s), position(user));
}

namespace
{

// A transformation whose window opens at a breakpoint and is closed by the "user" at once.
uint8_t open_window_test(image *img, int, char16_t **)
{
    img->window =
        CreateWindowExW(0, u"tree test window", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(img->window, WM_CLOSE, 0, 0);
    return 0;
}

const transformation_entry *find_window_test(const char16_t *command)
{
    static const transformation_entry window_test = {
        .command = u"window_test", .run = run_count_test, .open = open_window_test};
    return std::u16string(command) == u"window_test" ? &window_test : find_test_transformation(command);
}

} // namespace

TEST_F(recompute_test, a_breakpoint_window_holds_the_batch_until_it_closes)
{
    make_chain();
    installed_transformation_finder = find_window_test;
    replace_text(&r->command_line, u"window_test 1.0");
    r->breakpoint = 1;
    batch_running = 1;
    EXPECT_EQ(rerun_transformation(q, r), 1);
    EXPECT_FALSE(IsWindow(r->window));
    EXPECT_EQ(r->busy, 0);
    EXPECT_EQ(run_count(r), 0);

    // With the stop request set, nothing waits and the batch goes on as stopped.
    r->window = nullptr;
    batch_stop_request = 1;
    EXPECT_EQ(rerun_transformation(q, r), 0);
    batch_running = 0;
    batch_stop_request = 0;
}
