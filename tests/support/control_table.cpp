/*
 * Compares the controls a live window shows with rows that describe them, and collects the
 * differences as lines of text. control_faults takes one listing of the window, asks
 * shown_for_holds whether each row applies in the present state, and matches kind, text and items.
 * Label formats are turned into regular expressions by format_pattern and kept for reuse.
 * walk_popup_choices puts the window through its states one at a time and calls back in each,
 * which is where a caller can run the comparison.
 */
#include "tests/support/control_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string_view>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "platform/win/win.h"
#include "tests/support/window_room.h"

namespace
{

// One term of a rule: "<id>=<index>,<index>..." of a popup's choice or a check box's state.
bool shown_for_term_holds(std::string_view term, HWND top)
{
    // atoi stops at the '=', so "113=0,2" gives id 113.
    HWND control = GetDlgItem(top, std::atoi(std::string(term).c_str()));
    const popup_list *p = control ? get_popup_list(control) : nullptr;
    // A check box's state is 0 or 1.
    const int state = p ? p->selected
                      : control && lower_window_class(control) == u"button"
                          ? int(IsDlgButtonChecked(top, GetDlgCtrlID(control)) == BST_CHECKED)
                          : -1;
    // A missing control, one of another class and a popup with a negative selection all end here,
    // so the term fails.
    if (state < 0)
        return false;
    // Starts at '=' and then goes from comma to comma, atoi reading the number after each. For
    // "113=0,2" and state 2 it reads 0, then 2, and matches. A term without '=' never enters the
    // loop.
    for (size_t at = term.find('='); at != std::string_view::npos && at < term.size(); at = term.find(',', at))
    {
        at++;
        if (std::atoi(std::string(term.substr(at)).c_str()) == state)
            return true;
    }
    return false;
}

// Each format's expression, built once: a walk compares thousands of labels.
const std::regex &format_regex(const std::string &format)
{
    static std::map<std::string, std::regex> built;
    auto at = built.find(format);
    if (at == built.end())
        at = built.emplace(format, std::regex(format_pattern(format.c_str()))).first;
    // The reference stays good as more formats are added, because a std::map does not move its
    // elements.
    return at->second;
}

} // namespace

bool shown_for_holds(const char *shown_for, HWND top)
{
    // The pointer is read at once, so a row that always shows needs an empty string, not null.
    if (!*shown_for)
        return true;
    if (std::strcmp(shown_for, "off") == 0)
        return false;
    // Alternatives joined by '|', each of terms joined by '&'.
    for (std::string_view rest(shown_for); !rest.empty();)
    {
        // When no bar is left, find gives npos and min turns it into the remaining length, so the
        // last alternative takes the rest. The same clamp below keeps remove_prefix within the
        // view.
        const size_t bar = std::min(rest.find('|'), rest.size());
        std::string_view alternative = rest.substr(0, bar);
        bool all = true;
        // '&' binds tighter than '|': "113=1&120=0|113=2" holds when both first terms do, or when
        // the last one does. The first failing term ends its alternative.
        while (all && !alternative.empty())
        {
            const size_t amp = std::min(alternative.find('&'), alternative.size());
            all = shown_for_term_holds(alternative.substr(0, amp), top);
            alternative.remove_prefix(std::min(amp + 1, alternative.size()));
        }
        if (all)
            return true;
        rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    return false;
}

std::string format_pattern(const char *format)
{
    std::string pattern;
    for (const char *c = format; *c; c++)
    {
        if (*c != '%')
        {
            // Characters special to a regular expression are escaped, so the brackets in "Size
            // (px)" match themselves.
            if (std::strchr("\\^$.|?*+()[]{}", *c))
                pattern += '\\';
            pattern += *c;
            continue;
        }
        c++;
        // -1 marks a format without a number, which "%0f" must be told apart from: the first means
        // four decimals below, the second none.
        int digits = -1;
        for (; *c >= '0' && *c <= '9'; c++)
            digits = (digits < 0 ? 0 : digits * 10) + (*c - '0');
        const bool z = *c == 'z';
        if (z)
            c++;
        switch (*c)
        {
        case '%': pattern += '%'; break;
        case 's': pattern += ".*"; break;
        case 'c': pattern += "."; break;
        case 'x': pattern += " *[0-9a-f]+"; break;
        // Accepts an integer padded with blanks on the left, or a run of asterisks in its place.
        case 'd': pattern += "( *-?[0-9]+|\\*+)"; break;
        case ',': pattern += " *-?[0-9][0-9,]*"; break;
        case 'f':
        {
            const int places = digits < 0 ? 4 : digits;
            if (places == 0)
                pattern += "-?[0-9]+";
            else if (z)
                pattern += "-?[0-9]+([.,][0-9]{0," + std::to_string(places - 1) + "}[1-9])?";
            else
                pattern += "-?[0-9]+[.,][0-9]{" + std::to_string(places) + "}";
            break;
        }
        default: return std::string(); // the format is not one the program writes
        }
        if (!*c)
            break;
    }
    return pattern;
}

bool text_matches(const std::string &shown, const char *expected)
{
    if (!expected)
        return true;
    // Settled here because the loop below has no turn for an empty string and would report a
    // mismatch.
    if (!*expected)
        return shown.empty();
    // Alternatives stand on lines of their own ("Radius: \u221e" when infinite).
    for (std::string_view rest(expected); !rest.empty();)
    {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string one(rest.substr(0, end));
        // A line without '%' is compared as plain text; otherwise regex_match must cover the whole
        // label, not a part of it.
        if (one.find('%') == std::string::npos ? shown == one : std::regex_match(shown, format_regex(one)))
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

bool items_match(const std::string &shown, const char *expected)
{
    if (!expected)
        return true;
    const std::string_view e(expected);
    constexpr std::string_view open_end = "|...";
    if (e.size() < open_end.size() || e.substr(e.size() - open_end.size()) != open_end)
        return shown == e;
    const std::string_view first = e.substr(0, e.size() - open_end.size());
    // The listed items must end where an item ends: "A|B|..." accepts "A|B" and "A|B|C" but not
    // "A|BC".
    return shown.compare(0, first.size(), first) == 0 && (shown.size() == first.size() || shown[first.size()] == '|');
}

bool control_matches(const listed_control &l, const expected_control &e)
{
    // The id is left out, since rows of id 0 are found by this very match.
    return l.kind == e.kind && text_matches(l.text, e.text) && items_match(l.items, e.items);
}

std::string control_faults(HWND top, const std::string &name, const std::vector<expected_control> &rows, bool complete,
                           const std::function<bool(const listed_control &)> &fixed)
{
    std::string faults;
    const std::vector<listed_control> listed = list_controls(top);
    auto find = [&](const expected_control &e) -> const listed_control *
    {
        // A row with an id is found by that alone, so a wrong text is reported as "instead of". A
        // row of id 0 needs a full match, so a wrong text makes it "missing".
        for (const listed_control &l : listed)
            if (l.shown && (e.id ? l.id == e.id : control_matches(l, e)))
                return &l;
        return nullptr;
    };
    auto described_without_id = [&](const listed_control &l)
    {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const expected_control &e) { return !e.id && control_matches(l, e); });
    };
    std::set<int> described;
    for (const expected_control &e : rows)
    {
        // Noted before the rule is tested, so a control that shows against its rule is reported
        // once and not again as undescribed.
        described.insert(e.id);
        const listed_control *l = find(e);
        if (!shown_for_holds(e.shown_for, top))
        {
            if (l)
                faults += name + ": " + describe_control(*l) + " shows\n";
            continue;
        }
        if (!l)
            faults +=
                name + ": " + std::to_string(e.id) + " " + e.kind + " \"" + (e.text ? e.text : "") + "\" is missing\n";
        else if (!control_matches(*l, e))
            faults += name + ": " + describe_control(*l) + " instead of " + e.kind + " \"" + (e.text ? e.text : "") +
                      "\"" + (e.items && *e.items ? std::string(" [") + e.items + "]" : "") + "\n";
    }
    if (complete)
        for (const listed_control &l : listed)
            if (l.shown && !fixed(l) && !described.count(l.id) && !described_without_id(l))
                faults += name + ": " + describe_control(l) + " is not described\n";
    return faults;
}

void walk_popup_choices(HWND top, const std::function<void(const std::string &state)> &at_each,
                        const std::function<void()> &pump, bool with_check_boxes)
{
    at_each("");
    for (const listed_control &l : list_controls(top))
    {
        HWND box = GetDlgItem(top, l.id);
        const popup_list *p = l.kind == "popup" && IsWindow(box) ? get_popup_list(box) : nullptr;
        if (!p)
            continue;
        // Copied before the loop, because selecting items changes the list's own selection and the
        // opening one is needed for the restore.
        const int was = p->selected, count = p->item_count;
        for (int i = 0; i < count && IsWindow(top); i++)
        {
            // The opening state was covered by the first call, so popups of 3 and 2 items give 1 +
            // 2 + 1 = 4 calls.
            if (i == was)
                continue;
            set_popup_list_selection(box, i);
            // Sent after the selection is set, so a handler that reads the popup finds the new
            // choice. The pump then runs what was posted before at_each looks.
            SendMessageW(top, popup_list_changed_message, WPARAM(l.id), LPARAM(i));
            pump();
            at_each(" with " + std::to_string(l.id) + "=" + std::to_string(i));
        }
        // A choice may have closed the window. If not, the opening choice is put back, so that the
        // next popup is walked with the others unchanged.
        if (IsWindow(top))
        {
            set_popup_list_selection(box, was);
            SendMessageW(top, popup_list_changed_message, WPARAM(l.id), LPARAM(was));
            pump();
        }
    }
    if (!with_check_boxes)
        return;
    // Each shown check box clicked and then clicked back, as a user would.
    for (const listed_control &l : list_controls(top))
    {
        // Taken from a fresh listing, after the popups are back at their opening choices. Hidden
        // and disabled boxes are passed over, as a user could not click them.
        HWND box = l.kind == "check" && l.shown && l.enabled ? GetDlgItem(top, l.id) : nullptr;
        if (!box || !IsWindow(top))
            continue;
        SendMessageW(box, BM_CLICK, 0, 0);
        pump();
        at_each(" with " + std::to_string(l.id) + " clicked");
        // The first click may have destroyed the box, and then there is nothing to click back.
        if (IsWindow(box))
        {
            SendMessageW(box, BM_CLICK, 0, 0);
            pump();
        }
    }
}
