// The table the window controls test compares windows with, in one part per family of windows:
// each part lists its windows' controls and names the windows it lists whole.
#pragma once

#include <span>
#include <vector>

// A control as its description gives it.  Id 0: a control of no id of its own, found by its kind
// and text.  The text of a label that shows a value is its format ("Tightness: %2f"), matched
// whole ("%2f" two decimals, "%2zf" trailing zeros dropped, "%d" an integer, "%s" any text),
// alternatives on lines of their own;
// null: a value a user types.  An integer field's, swatch's or font list's text is its label.
// Items ending in "|...": those first, then what the system offers; null: the installed
// profiles, in an order not checked.  shown_for: "" always, "<popup id>=<index>,<index>..."
// while that popup shows one of those items, "<check box id>:checked" or ":unchecked", terms
// joined by '&' (all hold) and such conjunctions by '|' (one holds), or "off" for a state the
// walk never reaches (an image chosen, another tab or bar button), so hidden throughout.
struct expected_control
{
    const char16_t *command;
    int id;
    const char *kind;
    const char *text;
    const char *items;
    const char *shown_for;
};

struct control_rows
{
    std::vector<expected_control> controls;
    // The windows whose every control is listed: a control not listed is a fault.
    std::vector<const char16_t *> complete;
};

extern const control_rows geometry_and_blur_rows;
extern const control_rows tool_rows;
extern const control_rows color_rows;
extern const control_rows tone_and_sharpen_rows;
extern const control_rows compositing_rows;
extern const control_rows generated_rows;

inline const control_rows *const family_rows[] = {&geometry_and_blur_rows, &tool_rows,       &color_rows,
                                                  &tone_and_sharpen_rows,  &compositing_rows, &generated_rows};
