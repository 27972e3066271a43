// Card layouts: how a notecard page is composed (page, margin, image area, where the image and
// caption copies go, cut and fold lines), read from ".card layout" files in the settings
// folder's "Notecard/Card Layouts", with one layout built in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int card_layout_entries = 100;

struct card_point
{
    double x, y;
};

struct card_line
{
    int32_t style; // 0 solid, 1 dashed, 2 dotted
    double x0, y0, x1, y1;
};

// Lengths in inches; positions on the printable area from its lower left corner.
struct card_layout
{
    int32_t units; // 0 in, 1 mm: only how sizes are shown
    char16_t description[1000];
    double page_width, page_height, page_margin;
    double card_width, card_height;
    double image_width, image_height;
    int32_t orientation; // 0 none, 1 quarter turn clockwise, 2 half turn, 3 counter-clockwise
    double caption_width, caption_height;
    int32_t image_count;
    card_point images[card_layout_entries];
    int32_t caption_count;
    card_point captions[card_layout_entries];
    int32_t line_count;
    card_line lines[card_layout_entries];
};

void set_default_card_layout(card_layout *layout);
// Reads the text of a layout file into layout (fields it does not mention keep their values);
// true when it is not a card layout, a value does not read, a count or index is beyond 100, a
// line is short or "end" is missing.
bool read_card_layout_text(const char16_t *text, card_layout *layout);
bool read_card_layout_file(const char16_t *path, card_layout *layout);
// The folder of the layout files (created when missing) and the path of a named layout.
std::u16string card_layout_folder();
std::u16string card_layout_path(const char16_t *name);
// "Default", then the names of the layout files (without extension, at most 79 characters).
std::vector<std::u16string> list_card_layouts();
