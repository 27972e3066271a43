// The Text transformation's outputs, pinned: a table of settings lines that reach the rasteriser,
// the coverage, the box and outline band, the shadow, the rotation, the custom box and the blend
// in every output type, at small and large sizes and at the picture's edges, each giving its
// recorded checksum at 1, 2, 3 and all threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/args.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/output_checksum.h"
#include "tests/support/transformation_entries.h"

namespace
{

struct text_outputs_case
{
    uint32_t type;
    int32_t width, height;
    const char16_t *line;
    uint64_t sum;
};

// clang-format off
const text_outputs_case text_outputs_cases[] = {
    // Box with an outline band, plain and bold italic turned; 8 and 16 bits.
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Lumora\u2033 font_name \u2033DejaVu Sans\u2033 font_size 30 "
     u"text_color 2040e0 bg_opacity 255 bg_color f0f0f0 bg_margins 6 outline_color 800000 outline_width 2",
     0xf3b719fe3ef5fc07ull},
    {pixel_type_rgb48, 200, 120, u"text 0 string \u2033Lumora\u2033 font_name \u2033DejaVu Sans\u2033 font_size 30 "
     u"bold 1 italic 1 angle 30 text_color 2040e0 bg_opacity 255 bg_color f0f0f0 bg_margins 6 outline_color 800000 "
     u"outline_width 2",
     0x7b486fa1f22eccccull},
    // Gray colours keep gray output; left-aligned lines, tight leading, outline 1, half box.
    {pixel_type_gray8, 200, 120, u"text 0 string \u2033Gray\r\ntext lines\u2033 font_name \u2033DejaVu Sans\u2033 "
     u"font_size 20 text_alignment 0 leading 0 text_color 202020 bg_opacity 128 bg_color c0c0c0 bg_margins 4 "
     u"outline_color 404040 outline_width 1",
     0x5d1def58d8f02317ull},
    // Red text turns gray into RGB; half opaque, Lower Left at the bottom-left corner, partly outside.
    {pixel_type_gray8, 200, 120, u"text 0 string \u2033Corner\u2033 font_name \u2033Arial\u2033 font_size 26 "
     u"text_color ff text_opacity 160 alignment 5 offset 6 ax 0 ay 0 bg_opacity 200 bg_color ffffff bg_margins 5 "
     u"outline_color 0 outline_width 0",
     0x18399c4a4ed6fffeull},
    // Right-aligned lines, widest leading, Upper Right at the top-right corner; outline wider than the margin.
    {pixel_type_gray16, 200, 120, u"text 0 string \u2033Wide\r\nmultiple lines\r\nx\u2033 font_name \u2033DejaVu "
     u"Sans\u2033 font_size 14 italic 1 text_alignment 1 leading 12 alignment 8 offset 3 ax 1 ay 1 text_color 0 "
     u"bg_opacity 255 bg_color e0e0e0 bg_margins 8 outline_color 0 outline_width 20",
     0x5dd727616bd9317full},
    // A coloured soft shadow on 16-bit gray: RGB 48 out.
    {pixel_type_gray16, 200, 120, u"text 0 string \u2033Shadow\u2033 font_name \u2033DejaVu Sans\u2033 font_size 28 "
     u"bold 1 isdropshadow 1 dropshadow -45 30 10 20 2080 text_color ffffff bg_opacity 0 bg_margins 8 "
     u"outline_color 0 outline_width 2",
     0xe773d7f775fc3fb3ull},
    // The custom box, its corners given crossed, with an outline, under centred text.
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Box\u2033 font_name \u2033DejaVu Sans\u2033 font_size 24 "
     u"bg_margins -1 cx0 0.8 cy0 0.1 cx1 0.2 cy1 0.7 bg_opacity 100 bg_color ff00 outline_color ff outline_width 3",
     0xc9aaa4795c86f991ull},
    // Bottom and Top Center bands, turned a quarter and a half turn.
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Band\u2033 font_name \u2033Arial\u2033 font_size 18 "
     u"location 1 border_width 40 angle -90 text_color ff8000 bg_opacity 255 bg_color 0 bg_margins 3 outline_width 1 "
     u"outline_color ffffff",
     0xa489cb4455a4bb53ull},
    {pixel_type_rgb48, 200, 120, u"text 0 string \u2033Top\r\nband\u2033 font_name \u2033DejaVu Serif\u2033 "
     u"font_size 16 location 2 border_width 30 angle 180 alignment 3 offset 5 text_color 8000 bg_opacity 90 "
     u"bg_color ffff bg_margins 4 outline_width 2 outline_color ff0000",
     0x567c1ee7509560f7ull},
    // The other reference points with offsets, and a turned serif italic block.
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Two\r\nlines\u2033 font_name \u2033DejaVu Sans\u2033 "
     u"font_size 16 alignment 2 offset 4 ax 0.3 ay 0.6 angle 12.5 text_color ff bg_opacity 255 bg_margins 2 "
     u"outline_width 1",
     0x827e7ba0deb671ccull},
    {pixel_type_gray8, 200, 120, u"text 0 string \u2033Serif\r\nitalic\r\ncentred\u2033 font_name \u2033DejaVu "
     u"Serif\u2033 font_size 15 italic 1 alignment 6 offset 2 ax 0.1 ay 0.9 angle 45 text_color 0 bg_opacity 0 "
     u"bg_margins 8 outline_width 2",
     0x11896c573a65188dull},
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Edge\u2033 font_name \u2033DejaVu Sans\u2033 font_size 22 "
     u"alignment 7 offset 9 ax 1.05 ay -0.05 text_color ffff bg_opacity 255 bg_margins 3 outline_width 1",
     0xb24d92f7b30a4a51ull},
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Under\u2033 font_name \u2033DejaVu Sans\u2033 font_size 22 "
     u"alignment 4 offset 8 alignment 4 text_color ff00ff bg_opacity 255 bg_margins 3 outline_width 0",
     0xa2f6e0bd28ff0e19ull},
    // No text, a text without opacity, a block wholly outside, and letters one pixel high.
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033\u2033 font_name \u2033DejaVu Sans\u2033 font_size 20 "
     u"bg_opacity 255 bg_color 80ff bg_margins 5 outline_width 2",
     0xf77f17b519e93f48ull},
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Hidden\u2033 font_name \u2033DejaVu Sans\u2033 font_size 20 "
     u"text_opacity 0 bg_opacity 255 bg_color ff bg_margins 5 outline_width 2",
     0xd00e87d78bf68b56ull},
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033Away\u2033 font_name \u2033DejaVu Sans\u2033 font_size 20 "
     u"ax 3 bg_opacity 255 bg_margins 5 outline_width 2",
     0x28f6026d5fe8ae1aull},
    {pixel_type_rgb24, 200, 120, u"text 0 string \u2033tiny text\u2033 font_name \u2033DejaVu Sans\u2033 font_size 1 "
     u"bg_opacity 0 bg_margins 8 outline_width 2",
     0xe9cee7cb93520502ull},
    // Large letters: bold at 300 and 200 pixels, reaching past the picture's edges, on 8 and 16 bits.
    {pixel_type_rgb24, 640, 360, u"text 0 string \u2033Big\u2033 font_name \u2033DejaVu Sans\u2033 font_size 300 "
     u"bold 1 ax 0.9 ay 0.2 text_color ffffff bg_opacity 0 bg_margins 8 outline_color 0 outline_width 2",
     0xc34f534988ddc677ull},
    {pixel_type_rgb48, 480, 320, u"text 0 string \u2033Tg\r\nQ\u2033 font_name \u2033Arial\u2033 font_size 200 "
     u"bold 1 angle 15 isdropshadow 1 dropshadow 60 10 5 40 0 text_color 30a0ff bg_opacity 120 bg_color ffffff "
     u"bg_margins 10 outline_color ff outline_width 4",
     0xc51ca7916d22798eull},
    // Drawn at four times 400 pixels: a drawing larger than one band of the platform's bitmaps.
    {pixel_type_rgb24, 900, 700, u"text 0 string \u2033Harbour\r\nLights\u2033 font_name \u2033DejaVu Sans\u2033 "
     u"font_size 400 bold 1 ay 0.45 text_color ffffff bg_opacity 0 bg_margins 8 outline_color 0 outline_width 2",
     0x89fa58c03b9782b2ull},
};
// clang-format on

class text_outputs : public image_tree_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        // A sample left unwritten in a buffer taken for overwriting changes the checksums.
        set_overwrite_fill(0xa5);
    }
    void TearDown() override
    {
        set_overwrite_fill(-1);
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    uint64_t run_case(const text_outputs_case &c)
    {
        image *source = top();
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, c.type, c.width, c.height, 72.0));
        fill_pattern(&source->output, 0x7e47);
        image *step = after(source, u"Text");
        arg_list args;
        split_args(&args, c.line);
        const uint8_t result = run_entry_of(u"text")(source, step, args.count, args.tokens);
        free_args(&args);
        const uint64_t sum = output_checksum(result, step->output);
        delete_image_subtree(source);
        return sum;
    }
};

} // namespace

TEST_F(text_outputs, each_line_gives_its_recorded_output_at_every_thread_count)
{
    const int32_t all = get_processor_count();
    std::string missing;
    for (const text_outputs_case &c : text_outputs_cases)
    {
        const std::string line = utf16_to_utf8(c.line);
        set_processor_count(1);
        const uint64_t sum = run_case(c);
        EXPECT_NE(sum, 0u) << line << " fails";
        for (int32_t threads : {2, 3, all})
        {
            if (threads == all && all <= 3)
                continue;
            set_processor_count(threads);
            EXPECT_EQ(run_case(c), sum) << line << " at " << threads << " threads";
        }
        if (sum != c.sum)
        {
            char text[64];
            std::snprintf(text, sizeof text, "0x%016llxull", (unsigned long long)sum);
            missing += line + ": " + text + "\n";
        }
    }
    EXPECT_TRUE(missing.empty()) << "outputs differ from the recorded ones:\n" << missing;
}
