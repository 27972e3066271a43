// A tree that holds every kind of record: two File Open images, a transformation taking the
// second as extra input and mask source, and a splitter with a step on each side branch.
#pragma once

#include <string>

#include "color/color_settings.h"
#include "image/tree_branches.h"
#include "scripts/script_writer.h"
#include "tests/image/image_tree_fixture.h"

// File Open rows paint a pattern chosen by the file name; count_test adds its extra input to
// its input, so recomputed pixels show whether links and inputs came back.
inline uint8_t run_pattern_open(image *, image *output, int argc, char16_t **argv)
{
    // Hashes each character of the arguments, wrapping as unsigned does, so another path normally
    // gives other pixels. A lone argument "a" gives 7 * 31 + 97 = 314; the pixel at 0,0 keeps its
    // low byte, 58, and the next one is 314 >> 1 = 157.
    unsigned seed = 7;
    for (int i = 0; i < argc; i++)
        for (const char16_t *c = argv[i]; *c; c++)
            seed = seed * 31 + *c;
    alloc_pixel_buffer(&output->output, pixel_type_gray8, 4, 3, 72.0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            output->output.rows[y][x] = uint8_t(seed >> (x + y));
    return 0;
}

inline uint8_t run_add_input(image *input, image *output, int, char16_t **)
{
    // Logged before the input check, so runs also holds attempts that fail for lack of input.
    tree_test().runs.push_back(output);
    if (!input || !input->output.type)
        return 1;
    copy_pixel_buffer(&input->output, &output->output);
    // The extra input is optional: a missing or uncomputed one leaves a plain copy of the input.
    // Sums wrap at 256, so 200 + 100 gives 44.
    image *extra = output->input_count > 0 ? output->inputs[0] : nullptr;
    if (extra && extra->output.type)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++)
                output->output.rows[y][x] = uint8_t(output->output.rows[y][x] + extra->output.rows[y][x]);
    return 0;
}

inline const transformation_entry *find_script_test_row(const char16_t *command)
{
    static const transformation_entry open = {.command = u"file_open", .run = run_pattern_open};
    // With -1 for both counts the same row serves records with no inputs or masks and records with
    // one of each. Both rows are static because the pointer returned must outlive the call.
    static const transformation_entry step = {
        .command = u"count_test", .run = run_add_input, .mask_count = -1, .extra_input_count = -1};
    if (std::u16string(command) == u"file_open")
        return &open;
    if (std::u16string(command) == u"count_test")
        return &step;
    return nullptr;
}

struct script_tree_test : image_tree_test
{
    // Set by build_fixture and not cleared when the images are closed, so build again before using
    // them.
    image *a = nullptr, *b = nullptr, *blend = nullptr, *splitter = nullptr, *left = nullptr, *right = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        copy_text_limited(script_program_title, u"Lumora 1.2.3", 63);
        color_settings.enabled = 1;
        color_settings.onmismatch = 1;
        color_settings.onbatchmismatch = 2;
        color_settings.onmultiplemismatch = 0;
        for (profile_slot *slot :
             {&color_settings.acsprofile, &color_settings.gray_acsprofile, &color_settings.arprofile,
              &color_settings.gray_arprofile, &color_settings.wcsprofile, &color_settings.gray_wcsprofile})
            slot->path[0] = 0;
        // Comes after the loop, which empties this path along with the others.
        copy_text_limited(color_settings.wcsprofile.path, u"/usr/share/color/icc/sRGB.icc", 260);
        color_settings.monitor_curves_file[0] = 0;
        color_settings.monitor_curves_on_startup = 0;
        breakpoints_disabled = 0;
        installed_transformation_finder = find_script_test_row;
    }

    image *file_open(const char16_t *caption, const char16_t *path)
    {
        image *img = top(caption);
        copy_text_limited(img->default_save_as_pathname, path, 260);
        // The path goes between ″ marks as it is; a path holding such a mark needs a command line
        // built with quote_token instead.
        std::u16string line = u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 ″" +
                              std::u16string(path) + u"″ time1 ″20240305 142233″";
        replace_text(&img->command_line, line.c_str());
        return img;
    }

    // Puts blend below a, then the splitter, whose two side branches carry left and right. b
    // stands alone at top level and feeds blend twice, as extra input and as mask source.
    void build_fixture()
    {
        a = file_open(u"File Open - a.jpg", u"/pics/a.jpg");
        b = file_open(u"File Open - b.jpg", u"/pics/b.jpg");
        blend = after(a, u"Blend", 1, 1);
        blend->inputs[0] = b;
        set_input_caption(blend, 0, u"Second");
        mask_slot *slot = get_mask_slot(blend, 0);
        slot->source_image = b;
        slot->source_part = mask_source_output;
        slot->initial_level = 128;
        copy_text_limited(slot->name, u"Mask 1", 255);
        replace_text(&slot->mask_settings_text, u"ramp 0 angle 90");
        replace_text(&blend->comment, u"two\r\nlines");
        ASSERT_FALSE(add_side_branch(blend));
        splitter = blend->children[0];
        left = after(splitter->children[0], u"Left");
        right = after(splitter->children[1], u"Right");
        // A set flag and a current image deep in the tree show whether a reload brings both back
        // rather than defaults.
        right->breakpoint = 1;
        current_image = right;
    }

    // The record heads ("image 2", "splitter 4") in file order.
    static std::string record_heads(const std::u16string &text)
    {
        // Keeps the indexes alone, joined by commas: image index 2 followed by splitter index 4
        // gives "2,4".
        std::string heads;
        std::string utf8 = utf16_to_utf8(text);
        size_t at = 0;
        // A head counts right after a line break, so the header line and the same words further
        // along a line are passed over.
        while ((at = utf8.find("\r\n", at)) != std::string::npos)
        {
            at += 2;
            for (const char *kind : {"image index ", "splitter index ", "side_branch index "})
                if (utf8.compare(at, strlen(kind), kind) == 0)
                {
                    size_t end = utf8.find(' ', at + strlen(kind));
                    heads += (heads.empty() ? "" : ",") + utf8.substr(at + strlen(kind), end - at - strlen(kind));
                }
        }
        return heads;
    }
};
