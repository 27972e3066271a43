// Replaying lists and rebuilding slot masks without a window; the mask tail of command lines.
#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "framework/mask_settings.h"
#include "image/image_tree.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"

namespace
{

// A base image, an owner below it with one slot holding the text.
struct rebuild_fixture
{
    test_image base{0};
    test_image owner{1};
    // The base gets real pixels because a rebuilt mask takes its size from them: with w = 5 and h
    // = 5 the slot ends up with a 5 by 5 mask. The parent link is a bare pointer that neither
    // destructor follows, so each test_image still frees just its own record.
    rebuild_fixture(int w, int h)
    {
        alloc_pixel_buffer(&base.img->output, pixel_type_rgb24, w, h, 72);
        owner.img->parent = base.img;
    }
    // Puts the text into slot 0 and rebuilds it. The pointer returned is to the slot's own buffer,
    // so a later call on the same fixture changes what an earlier result shows.
    const pixel_buffer *rebuild(const char16_t *text)
    {
        replace_text(&owner.slot(0)->mask_settings_text, text);
        // False is expected even where a command is refused or the slot is emptied, so tests of
        // those cases look at the messages or the slot instead. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_FALSE(rebuild_mask_from_settings(base.img, owner.img, 0, -1));
        return &owner.slot(0)->mask_pixels;
    }
};

TEST(mask_replay, fills_give_their_exact_values_at_both_depths)
{
    // An odd size shows who gets the middle: 5 / 2 = 2, so kind 20 fills columns 0 and 1 while
    // kind 21 takes columns 2 to 4. Kinds 23 and 22 share the rows in the same way, counted from
    // the bottom.
    rebuild_fixture f(5, 5);
    const struct
    {
        // Written into the text as two digits, kind / 10 and kind % 10, so 17 becomes '1' and '7'.
        // A kind added here must lie between 10 and 99.
        int kind;
        int expected[5][5]; // [row from the bottom][column], 8-bit values
    } cases[] = {
        {17,
         {{255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255}}},
        {18, {}},
        {20, {{255, 255, 0, 0, 0}, {255, 255, 0, 0, 0}, {255, 255, 0, 0, 0}, {255, 255, 0, 0, 0}, {255, 255, 0, 0, 0}}},
        {21,
         {{0, 0, 255, 255, 255},
          {0, 0, 255, 255, 255},
          {0, 0, 255, 255, 255},
          {0, 0, 255, 255, 255},
          {0, 0, 255, 255, 255}}},
        {22,
         {{0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0},
          {255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255}}},
        {23, {{255, 255, 255, 255, 255}, {255, 255, 255, 255, 255}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        {27,
         {{128, 128, 128, 128, 128},
          {128, 128, 128, 128, 128},
          {128, 128, 128, 128, 128},
          {128, 128, 128, 128, 128},
          {128, 128, 128, 128, 128}}},
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const auto &c : cases)
        {
            // A left half first, so that every fill must ignore what came before it.
            std::u16string text = u"mask 0 mask16 " + std::u16string(sixteen ? u"1" : u"0") +
                                  u" n_op 2 command1 operation 20 mask_mode 0 command2 operation " +
                                  std::u16string(1, u'0' + c.kind / 10) + std::u16string(1, u'0' + c.kind % 10) +
                                  u" mask_mode 3";
            const pixel_buffer *m = f.rebuild(text.c_str());
            // The fixture is shared, so the first 16-bit case must replace a buffer that held
            // 8-bit pixels. The type has to be right before pixels are read, since mask_at chooses
            // the element width by it.
            ASSERT_EQ(m->type, sixteen ? pixel_type_gray16 : pixel_type_gray8);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 5; x++)
                {
                    const int v = c.expected[y][x];
                    // Multiplying by 257 maps 0 to 0 and 255 to 65535 exactly. The middle level is
                    // the exception: 128 * 257 would be 32896, but the fill gives 32768.
                    const int want = sixteen ? (v == 128 ? 32768 : v * 257) : v;
                    EXPECT_EQ(mask_at(m, x, y), want) << c.kind << " " << x << "," << y << " 16:" << sixteen;
                }
        }
    // Invert turns the left half into the right one.
    const pixel_buffer *m = f.rebuild(u"mask 0 n_op 2 command1 operation 20 command2 operation 19");
    // The text has no mask16 key. Full scale reads 255 and not 65535, so the depth falls back to 8
    // bits although the last rebuild of this slot was at 16.
    EXPECT_EQ(mask_at(m, 0, 0), 0);
    EXPECT_EQ(mask_at(m, 4, 4), 255);
}

TEST(mask_replay, head_alone_gives_the_initial_level_and_store_keeps_the_mask)
{
    rebuild_fixture f(4, 3);
    // The slot and the text carry the same level, and with n_op 0 no command runs after the head,
    // so the level must reach the far corner unchanged.
    f.owner.slot(0)->initial_level = 77;
    const pixel_buffer *m = f.rebuild(u"mask 0 initial_level 77 n_op 0");
    EXPECT_EQ(mask_at(m, 3, 2), 77);

    test_buffer base(pixel_type_gray8, 4, 4);
    // The state keeps a pointer to the buffer, so it is declared after it and destroyed first.
    test_mask_state s(base.get());
    // Kind 22 fills the top half, 24 copies that to the stored mask and 18 clears the working
    // mask. Reading the text also replays it, which is why both masks can be checked straight
    // away.
    s.read(u"mask 0 n_op 3 command1 operation 22 command2 operation 24 command3 operation 18");
    EXPECT_EQ(mask_at(&s.s->stored_mask, 0, 3), 255);
    EXPECT_EQ(mask_at(&s.s->stored_mask, 0, 0), 0);
    EXPECT_EQ(mask_at(&s.s->working_mask, 0, 3), 0);
}

TEST(mask_replay, combining_the_stored_mask_follows_the_mode)
{
    // Stored: the left half; combined into the top half.  Corners: bottom left, bottom right,
    // top left, top right.
    const struct
    {
        int mode;
        // At the four corners the stored mask is 255, 0, 255, 0 and the working mask 0, 0, 255,
        // 255. Mode 0 keeps the larger value, 1 takes stored away from working, 2 keeps the
        // smaller, and 3 keeps what just one of them has. Any value but 0 stands for full scale at
        // either depth.
        int corners[4];
    } cases[] = {
        {0, {255, 0, 255, 255}},
        {1, {0, 0, 0, 255}},
        {2, {0, 0, 255, 0}},
        {3, {255, 0, 0, 255}},
    };
    rebuild_fixture f(4, 4);
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const auto &c : cases)
        {
            // Command 22 replaces the working mask, but the copy made by command 24 outlives it,
            // so command 25 meets the left half and the top half together.
            const std::u16string text = u"mask 0 mask16 " + std::u16string(1, u'0' + sixteen) +
                                        u" n_op 4 command1 operation 20 command2 operation 24 command3 operation 22 "
                                        u"command4 operation 25 mask_mode " +
                                        std::u16string(1, u'0' + c.mode);
            const pixel_buffer *m = f.rebuild(text.c_str());
            const int full = sixteen ? 65535 : 255;
            // Pairs of x and y in the order of the corners table. Row 0 is the bottom one, so {0,
            // 3} is the top left.
            const int at[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(mask_at(m, at[k][0], at[k][1]), c.corners[k] ? full : 0)
                    << "mode " << c.mode << " corner " << k << " 16:" << sixteen;
        }

    // Nothing stored: reported, and the mask before stays.
    message_capture messages;
    // Earlier rebuilds of this same slot did store a mask. That this one finds none shows that a
    // stored mask does not carry over from one rebuild to the next.
    const pixel_buffer *m = f.rebuild(u"mask 0 n_op 2 command1 operation 22 command2 operation 25 mask_mode 0");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"No saved mask image"), std::u16string::npos);
    EXPECT_EQ(mask_at(m, 0, 0), 0);
    EXPECT_EQ(mask_at(m, 0, 3), 255);
}

TEST(mask_replay, stored_mask_of_the_other_depth_or_size_is_converted_or_refused)
{
    test_buffer base(pixel_type_gray8, 3, 2);
    test_mask_state s(base.get(), true);
    test_buffer source(pixel_type_gray16, 3, 2);
    test_buffer destination(pixel_type_gray16, 3, 2);
    alloc_pixel_buffer(&s.s->stored_mask, pixel_type_gray8, 3, 2, 72);
    fill_gray8(&s.s->stored_mask, [](int x, int) { return x == 1 ? 255 : 0; });
    s.s->combine_mode = mask_combine_add;
    // Adding keeps the larger value, so column 1 takes the stored 255, stretched to 65535 for the
    // 16-bit destination, and column 0 stays at 0.
    EXPECT_FALSE(combine_stored_mask(s.s, source.get(), destination.get()));
    EXPECT_EQ(mask_at(destination.get(), 1, 1), 65535);
    EXPECT_EQ(mask_at(destination.get(), 0, 1), 0);

    message_capture messages;
    // Now the depth matches and only the width differs, 2 against 3. A difference in size is
    // refused with true and a message, and the destination keeps the 65535 of the call before.
    alloc_pixel_buffer(&s.s->stored_mask, pixel_type_gray16, 2, 2, 72);
    EXPECT_TRUE(combine_stored_mask(s.s, source.get(), destination.get()));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Saved mask not the save size as current mask"), std::u16string::npos);
    EXPECT_EQ(mask_at(destination.get(), 1, 1), 65535);
}

TEST(mask_replay, base_mask_image_of_another_size_empties_the_slot)
{
    rebuild_fixture f(6, 6);
    test_image other(0);
    alloc_pixel_buffer(&other.img->output, pixel_type_gray8, 3, 3, 72);
    f.owner.slot(0)->source_image = other.img;
    f.owner.slot(0)->source_part = -1;
    // The size mismatch, 3 by 3 against 6 by 6, does not come back as a failure: the helper still
    // expects false. The effect is seen in the slot, which loses its text, its source image and
    // its pixels.
    f.rebuild(u"mask 0 n_op 1 command1 operation 17");
    EXPECT_EQ(f.owner.slot(0)->mask_settings_text, nullptr);
    EXPECT_EQ(f.owner.slot(0)->source_image, nullptr);
    EXPECT_EQ(f.owner.slot(0)->mask_pixels.type, pixel_type_none);
}

TEST(mask_replay, base_mask_image_gives_the_initial_mask_converted_to_the_depth)
{
    rebuild_fixture f(3, 2);
    test_image other(0);
    alloc_pixel_buffer(&other.img->output, pixel_type_gray8, 3, 2, 72);
    // Each pixel gets its own value, so a swapped axis or a flipped row would show: (2, 1) gives
    // 10 * 2 + 1 = 21, while row 0 of that column would give 20.
    fill_gray8(&other.img->output, [](int x, int y) { return 10 * x + y; });
    f.owner.slot(0)->source_image = other.img;
    f.owner.slot(0)->source_part = -1;
    const pixel_buffer *m = f.rebuild(u"mask 0 mask16 0 n_op 0");
    EXPECT_EQ(mask_at(m, 2, 1), 21);
}

TEST(mask_tail, plain_mask_travels_and_one_from_another_image_is_counted)
{
    message_capture messages;
    test_image other(0);
    test_image img(2);
    replace_text(&img.img->command_line, u"gamma_adjust 1.0");
    replace_text(&img.slot(0)->mask_settings_text, u"mask 0 n_op 0");
    // The source image alone makes slot 0 depend on another image. Its text is as plain as that of
    // slot 1, yet it must not be written to the line.
    img.slot(0)->source_image = other.img;
    replace_text(&img.slot(1)->mask_settings_text, u"mask 0 n_op 1 command1 operation 17 ");
    append_mask_settings(img.img, true);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"This transformation uses a mask that depends on another image."),
              std::u16string::npos);
    // A copy, because the command line is replaced further down and this text is still needed for
    // comparison.
    const std::u16string line = img.img->command_line;
    // The keys count slots from 1, so slot 1 travels as mask_settings2. Its text holds spaces and
    // is therefore put between double prime characters, which lets split_args return it as a
    // single token.
    EXPECT_NE(line.find(u" mask_nm_ni 1 0 mask_settings2 \u2033mask 0 n_op 1"), std::u16string::npos);
    EXPECT_EQ(line.find(u"mask_settings1"), std::u16string::npos);

    arg_list args;
    split_args(&args, line.c_str());
    int at = 0;
    // False means found, and the index then points at the value after the key, not at the key
    // itself.
    ASSERT_FALSE(find_arg(args.count, args.tokens, u"mask_settings2", &at));
    EXPECT_EQ(std::u16string(args.tokens[at]), u"mask 0 n_op 1 command1 operation 17 ");

    // OK writes the same tail without a word.
    replace_text(&img.img->command_line, u"gamma_adjust 1.0");
    append_mask_settings(img.img, false);
    EXPECT_EQ(std::u16string(img.img->command_line), line);
    EXPECT_EQ(messages.texts.size(), 1u);

    test_image loaded(2);
    replace_text(&loaded.slot(0)->mask_settings_text, u"kept");
    // The line has no key for slot 0, so the text already there stays, while slot 1 is filled. The
    // message count goes from 1 to 2 because one capture spans the whole test.
    load_mask_settings_keys(args.count, args.tokens, loaded.img);
    EXPECT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(std::u16string(loaded.slot(0)->mask_settings_text), u"kept");
    EXPECT_EQ(std::u16string(loaded.slot(1)->mask_settings_text), u"mask 0 n_op 1 command1 operation 17 ");
}

TEST(mask_tail, image_without_masks_gets_zero_counts_and_no_warning)
{
    message_capture messages;
    test_image img(0);
    replace_text(&img.img->command_line, u"invert");
    append_mask_settings(img.img, true);
    // The key is written with both counts even when they are 0.
    EXPECT_EQ(std::u16string(img.img->command_line), u"invert mask_nm_ni 0 0");
    EXPECT_TRUE(messages.texts.empty());
}

TEST(mask_tail, size_dependence_follows_the_recorded_kinds)
{
    const struct
    {
        // One recorded command of a dependent kind is enough: 13 with 4 gives false, 13 with 31
        // gives true. A list that announces one command but holds only command2 gives false, as an
        // empty list does.
        const char16_t *text;
        bool depends;
    } cases[] = {
        {u"mask 0 n_op 1 command1 operation 1", true},
        {u"mask 0 n_op 1 command1 operation 8", true},
        {u"mask 0 n_op 1 command1 operation 10", true},
        {u"mask 0 n_op 2 command1 operation 13 command2 operation 4", false},
        // Touch points are stored in pixels.
        {u"mask 0 n_op 2 command1 operation 13 command2 operation 31", true},
        {u"mask 0 n_op 1 command2 operation 0", false},
        {u"mask 0 n_op 0", false},
    };
    for (const auto &c : cases)
    {
        // A new image for each case, so that nothing left by the previous text can influence the
        // answer.
        test_image img(1);
        replace_text(&img.slot(0)->mask_settings_text, c.text);
        EXPECT_EQ(mask_depends_on_image_size(img.slot(0)), c.depends);
    }
    test_image img(1), other(0);
    // The slot has no text at all here, its pointer being null from calloc, and the answer is
    // false. Setting a source image is then enough to make it true, still without text.
    EXPECT_FALSE(mask_depends_on_image_size(img.slot(0)));
    img.slot(0)->source_image = other.img;
    EXPECT_TRUE(mask_depends_on_image_size(img.slot(0)));
}

} // namespace
