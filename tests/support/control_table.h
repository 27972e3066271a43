// A window's controls against a table of what it should offer: the rows, how a listed control
// matches one, and the walk through each popup choice under which the rows are compared.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/win_types.h"
#include "tests/support/window_listing.h"

// A control as its description gives it.  Id 0: a control of no id of its own, found by its kind
// and text.  The text of a label that shows a value is its format ("Tightness: %2f"), matched
// whole ("%2f" two decimals, "%2zf" trailing zeros dropped, "%d" an integer, "%s" any text),
// alternatives on lines of their own;
// null: a value a user types.  An integer field's, swatch's or font list's text is its label.
// Items ending in "|...": those first, then what the system offers; null: the installed
// profiles, in an order not checked.  shown_for: "" always, "<popup id>=<index>,<index>..."
// while that popup shows one of those items ("<check box id>=1" while it is checked), such terms
// joined by '&' (all hold) and those by '|' (one holds), or "off" for a state the walk never
// reaches (an image chosen, another tab or bar button), so hidden throughout.
struct expected_control
{
    const char16_t *command; // the window's command, or a dialog's caption
    int id;
    const char *kind;
    const char *text;
    const char *items;
    const char *shown_for;
};

// Whether the row's shown-for rule holds in the window as it stands.
bool shown_for_holds(const char *shown_for, HWND top);

// The pattern a label's format matches: "%2f" keeps its two decimals, "%2zf" drops trailing
// zeros (and a bare point), "%d" is an integer, "%s" any text.
std::string format_pattern(const char *format);

bool text_matches(const std::string &shown, const char *expected);
bool items_match(const std::string &shown, const char *expected);
bool control_matches(const listed_control &l, const expected_control &e);

// What differs between the window's shown controls and its rows, one line each, led by the
// name: a row whose control is missing, hidden against its rule or of another kind or text;
// when complete, a shown control that no row describes (but those fixed reports true for).
std::string control_faults(HWND top, const std::string &name, const std::vector<expected_control> &rows, bool complete,
                           const std::function<bool(const listed_control &)> &fixed);

// Calls at_each with "" as the window opened, then with " with <id>=<index>" for each other
// choice of each popup, the others at their opening choice; each choice is told to the window
// as a user's would be, and pump runs what it posted.  With check boxes, then with
// " with <id> clicked" after a click on each shown check box, which a second click undoes.
void walk_popup_choices(HWND top, const std::function<void(const std::string &state)> &at_each,
                        const std::function<void()> &pump, bool with_check_boxes = false);
