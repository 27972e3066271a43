// Gray Discrimination: a row of 17 numbered gray patches one level apart on a background of the
// test's tone, for judging whether a display or a print tells neighbouring levels apart in the
// shadows, the mid-tones or the highlights.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_color.h"
#include "transformations/overlays/text_raster.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct gray_discrimination_settings
{
    amount_settings amount; // unused: no amount
    // An index into gray_discrimination_levels, so process_gray_discrimination tests its range
    // before using it.
    int32_t test_level;     // 0 Black, 1 Gray, 2 White
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key gray_discrimination_keys[] = {
    {.name = u"test_level", .kind = key_kind::choice, .offset = offsetof(gray_discrimination_settings, test_level),
     .max = 2, .control = key_control::popup, .control_id = 100, .label = u"Test:\0Black\0Gray\0White\0\u0001"},
};

// The level is kept as read, so that the line writes back as it was; processing refuses a level
// it has no tones for.
bool parse_gray_discrimination_keys(void *settings, int count, const char16_t *const *tokens)
{
    gray_discrimination_settings *s = static_cast<gray_discrimination_settings *>(settings);
    // A zero result from get_int_arg means a value was read; otherwise the stored level stays.
    int level = s->test_level;
    if (!get_int_arg(count, tokens, u"test_level", &level))
        s->test_level = level;
    return false;
}

int write_gray_discrimination_line(const transformation_window *w, char16_t *out, size_t size)
{
    const gray_discrimination_settings *s = static_cast<const gray_discrimination_settings *>(w->run.settings);
    return format_text_c(out, size, u"gray_discrimination 0 test_level %d", s->test_level);
}

// ---- process ---------------------------------------------------------------------------------

struct gray_discrimination_tones
{
    // The fill of the whole target, the tone of the leftmost patch, and the tone of the digits.
    // With test_level 1 the patches run from 120 to 136 on a background of 128, so the ninth one,
    // 120 + 8, has the background's own tone and shows just by its number.
    uint8_t background, first, number;
};

// Per level; the last patch is first + 16.
constexpr gray_discrimination_tones gray_discrimination_levels[] = {{0, 0, 32}, {128, 120, 96}, {255, 239, 223}};

constexpr int32_t gray_target_width = 2048, gray_target_height = 1152;
// Patch k starts at column 280 + 93 k, which leaves 8 pixels of background between neighbours. The
// last one ends before column 280 + 93 * 16 + 85 = 1853, inside the 2048 columns; the fills in
// process_gray_discrimination do no clipping and rely on that.
constexpr int32_t patch_count = 17, patch_left = 280, patch_pitch = 93, patch_width = 85;
constexpr int32_t patch_bottom = 406, patch_height = 340;

// The patch's number, its ink box's lower-left corner 4 pixels in from the patch's corner.
void draw_patch_number(pixel_buffer *out, const LOGFONTW &font, int value, int32_t left, uint8_t tone)
{
    // Eight characters are enough: the values come from a uint8_t, so there are at most three
    // digits and the terminator.
    char16_t text[8];
    format_text_c(text, 8, u"%d", value);
    pixel_buffer ink{};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // On a nonzero result the patch goes without its number and the target is still made.
    if (rasterize_text(text, 0, &ink, &font, 1.0, &x0, &y0, &x1, &y1))
        return;
    for (int y = y0; y <= y1; y++)
    {
        // The ink box has its own origin, so y0 is subtracted before the patch's position is
        // added. The rows only grow, so once one is past the output the later ones are too.
        const int32_t oy = patch_bottom + 4 + (y - y0);
        if (oy >= out->height)
            break;
        for (int x = x0; x <= x1; x++)
        {
            const int32_t ox = left + 4 + (x - x0);
            // The ink holds one bit per pixel with the leftmost pixel in the top bit: x = 10 reads
            // byte 1 with the mask 0x20. Clear bits leave the patch's tone alone.
            if (ox < out->width && (ink.rows[y][x >> 3] & (0x80 >> (x & 7))))
                out->rows[oy][ox] = tone;
        }
    }
    free_pixel_buffer(&ink);
}

uint8_t process_gray_discrimination(transformation_run *run)
{
    const gray_discrimination_settings *s = static_cast<const gray_discrimination_settings *>(run->settings);
    // The parser stores whatever number a line brings, so this test keeps the table index within
    // its three entries.
    if (s->test_level < 0 || s->test_level > 2)
        return 1;
    const gray_discrimination_tones &tones = gray_discrimination_levels[s->test_level];
    const profile_view profile = get_working_profile(false);
    pixel_buffer *out = run->output;
    // The target has its own fixed size and gray type, so the working input is not read. Without
    // profile bytes the size passed is 0.
    if (alloc_pixel_buffer_with_profile(out, pixel_type_gray8, gray_target_width, gray_target_height, 100,
                                        profile.bytes, profile.bytes ? profile.size : 0, nullptr))
        return 1;
    for (int32_t y = 0; y < gray_target_height; y++)
        std::memset(out->rows[y], tones.background, gray_target_width);
    LOGFONTW font{};
    font.lfHeight = 21;
    font.lfWeight = 700;
    font.lfCharSet = DEFAULT_CHARSET;
    // Copied as bytes because lfFaceName is made of wchar_t and the literal of char16_t, both 16
    // bits wide on Windows; sizeof takes the terminator along.
    const char16_t face[] = u"Arial";
    std::memcpy(font.lfFaceName, face, sizeof(face));
    for (int k = 0; k < patch_count; k++)
    {
        const int32_t left = patch_left + patch_pitch * k;
        // The highest tone is 239 + 16 = 255, so the cast loses nothing.
        const uint8_t value = uint8_t(tones.first + k);
        for (int32_t y = patch_bottom; y < patch_bottom + patch_height; y++)
            std::memset(out->rows[y] + left, value, patch_width);
        // The number goes on after the fill, which would otherwise cover it.
        draw_patch_number(out, font, value, left, tones.number);
    }
    return 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gray_discrimination_steps = {
    .command = u"gray_discrimination",
    .title = u"Gray Discrimination",
    .settings_size = sizeof(gray_discrimination_settings),
    .set_defaults = set_schema_defaults<gray_discrimination_keys>,
    .parse_keys = parse_gray_discrimination_keys,
    .process = process_gray_discrimination,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps gray_discrimination_window = {
    .steps = &gray_discrimination_steps,
    .class_name = u"gray discrimination",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .create_controls = create_schema_controls<gray_discrimination_keys>,
    .refresh_controls = show_schema_controls<gray_discrimination_keys>,
    .control_message = take_schema_message<gray_discrimination_keys>,
    .write_line = write_gray_discrimination_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(gray_discrimination) = describe<gray_discrimination_window>(menu_gray_discrimination);
