// The system "edit" control: a single-line field that scrolls sideways, or a multi-line box
// that wraps words (unless it scrolls sideways) and scrolls by lines.  Text is UTF-16; a line
// break is "\r\n" (a lone "\n" or "\r" from outside also breaks).  The control reports every
// change to its parent with EN_UPDATE and then EN_CHANGE, and asks the parent for its colours
// with WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC while read-only or disabled.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/win/win_controls_internal.h"

namespace
{
// Pixels kept free at the left and right of the text; format_rect applies them.
const int margin = 2;
// Counted in UTF-16 units, so a "\r\n" or a surrogate pair takes two.
const int default_limit = 32767;

// One laid-out line as indexes into the text. In a box "ab\r\ncd" gives {0, 2, 4} and {4, 6, 6}.
// When end equals next there is no break: the line is soft-wrapped or the last one.
struct edit_line
{
    int start; // first unit
    int end;   // after the last unit shown (a soft-wrapped line keeps its trailing blanks)
    int next;  // start of the next line (after the break)
};

// All that one control keeps between messages. Any change of text, font or size makes lines stale,
// so layout must run before anything that measures or paints.
struct edit_state
{
    HWND hwnd = nullptr;
    // The window's serial at creation. state_of compares it, so a state is not used for a later
    // window that got the same handle.
    uint64_t serial = 0;
    std::u16string text;
    // The fixed end of the selection; caret is the moving end and may lie before it. Equal values
    // mean no selection. Both are kept off the middle of a pair or "\r\n" by snap.
    int anchor = 0;
    int caret = 0;
    int limit = default_limit;
    HFONT font = nullptr;
    int line_height = 16;
    int ave_char = 7;
    // Cached pixel widths by code point, valid for one font only; measure_font empties it.
    std::unordered_map<char32_t, int> widths;
    std::vector<edit_line> lines;
    int x_offset = 0; // pixels scrolled sideways
    int top_line = 0;
    bool focused = false;
    bool selecting = false; // mouse held
    bool modified = false;
    char16_t pending_high = 0; // first half of a typed surrogate pair
    // One step of undo; undoing again redoes.
    bool can_undo = false;
    // The whole text before the step, not a difference, so do_undo can simply swap it with the
    // current one.
    std::u16string undo_text;
    int undo_anchor = 0;
    int undo_caret = 0;
    bool typing = false; // the last change was typed at the caret: typing goes on in one step
    // In client pixels; -1 means that the next Up or Down takes it from the caret.
    int goal_x = -1;     // kept across Up and Down
    HDC dc = nullptr;    // for measuring
};

// Entries are added in WM_NCCREATE and removed in WM_NCDESTROY.
std::unordered_map<HWND, edit_state *> &states()
{
    static auto *m = new std::unordered_map<HWND, edit_state *>;
    return *m;
}

// Finds the state of a live control, else nullptr. It also serves as the test whether a control
// survived a message to its parent, since the parent may destroy it while answering.
edit_state *state_of(HWND hwnd)
{
    auto it = states().find(hwnd);
    if (it == states().end())
        return nullptr;
    window_record *w = get_window(hwnd);
    if (!w || w->serial != it->second->serial)
        return nullptr;
    return it->second;
}

// Read from the window each time, so a style changed after creation counts at once. A window that
// is gone gives 0, which reads as single-line and writable.
DWORD style_of(const edit_state *s)
{
    window_record *w = get_window(s->hwnd);
    return w ? w->style : 0;
}

bool multiline(const edit_state *s)
{
    return style_of(s) & ES_MULTILINE;
}

bool is_high(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool is_break(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// Length of the line break starting at i (0 when none).
int break_length(const std::u16string &t, int i)
{
    if (i >= (int)t.size() || !is_break(t[i]))
        return 0;
    // "\r\n" counts as one break of 2 units; a lone "\r" or "\n" as one of 1.
    return t[i] == u'\r' && i + 1 < (int)t.size() && t[i + 1] == u'\n' ? 2 : 1;
}

// Moves an index off the middle of a surrogate pair or of a "\r\n".
int snap(const std::u16string &t, int i)
{
    // Clamping first lets callers pass any int.
    i = std::clamp(i, 0, (int)t.size());
    // In "a\r\nb" index 2 lies between the two halves of the break and becomes 1.
    if (i > 0 && i < (int)t.size() && ((is_low(t[i]) && is_high(t[i - 1])) || (t[i] == u'\n' && t[i - 1] == u'\r')))
        i--;
    return i;
}

// Steps over a whole character: in "a\r\nb" it goes from 1 to 3, and a surrogate pair is passed in
// one step too.
int next_index(const std::u16string &t, int i)
{
    if (i >= (int)t.size())
        return (int)t.size();
    int b = break_length(t, i);
    if (b)
        return i + b;
    if (is_high(t[i]) && i + 1 < (int)t.size() && is_low(t[i + 1]))
        return i + 2;
    return i + 1;
}

// One unit back, then off the middle: in "a\r\nb" 3 goes to 2 and snap makes it 1.
int prev_index(const std::u16string &t, int i)
{
    if (i <= 0)
        return 0;
    return snap(t, i - 1);
}

int sel_min(const edit_state *s)
{
    return std::min(s->anchor, s->caret);
}

int sel_max(const edit_state *s)
{
    return std::max(s->anchor, s->caret);
}

// ---------------------------------------------------------------------------------------------
// Measuring and layout

HFONT font_of(const edit_state *s)
{
    return s->font ? s->font : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Takes the line height and average width from the current font and drops the cached widths. It
// does not lay out again; the caller has to. The DC is made at the first call and kept until
// WM_NCDESTROY.
void measure_font(edit_state *s)
{
    s->widths.clear();
    if (!s->dc)
        s->dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(s->dc, font_of(s));
    TEXTMETRICW tm{};
    GetTextMetricsW(s->dc, &tm);
    SelectObject(s->dc, old);
    // At least 1, because visible_lines divides by the height and the tab computation by a
    // multiple of the average width.
    s->line_height = std::max(1, (int)tm.tmHeight);
    s->ave_char = std::max(1, (int)tm.tmAveCharWidth);
}

// Distance between tab stops: eight average characters.
int tab_width(const edit_state *s)
{
    return 8 * s->ave_char;
}

// Width of the character at i (a pair counts once, at its first half).
int char_width(edit_state *s, HDC dc, int i)
{
    const std::u16string &t = s->text;
    char16_t c = t[i];
    int n = is_high(c) && i + 1 < (int)t.size() && is_low(t[i + 1]) ? 2 : 1;
    // Joins a pair into its code point for the cache: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    char32_t key = n == 2 ? (char32_t)(0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00)) : c;
    auto it = s->widths.find(key);
    if (it != s->widths.end())
        return it->second;
    SIZE size{};
    // Each character is measured alone and the widths are added up later, so kerning between
    // neighbours does not count.
    GetTextExtentPoint32W(dc, t.data() + i, n, &size);
    s->widths[key] = size.cx;
    return size.cx;
}

// The control's own memory DC with its font selected for a while (a selected font could not
// be deleted by the program).
struct measure_dc
{
    HDC dc;
    HGDIOBJ old;
    // dc is declared before old and so is set first; the destructor puts the previous font back on
    // every way out of the scope.
    explicit measure_dc(edit_state *s) : dc(s->dc), old(SelectObject(s->dc, font_of(s))) {}
    ~measure_dc() { SelectObject(dc, old); }
    measure_dc(const measure_dc &) = delete;
    measure_dc &operator=(const measure_dc &) = delete;
};

// x of every index from line.start to line.end (relative to the line's start).
std::vector<int> positions(edit_state *s, HDC dc, const edit_line &line)
{
    // One entry more than there are units, so x.back() is the width of the line. line.end must lie
    // on a character boundary, or the inner loop would write past the end.
    std::vector<int> x((size_t)(line.end - line.start + 1), 0);
    int at = 0;
    for (int i = line.start; i < line.end;)
    {
        int n = next_index(s->text, i);
        // A tab reaches to the next stop: with stops every 56 pixels, a tab at 20 is 36 wide and
        // one at 56 is a full 56.
        int w = s->text[i] == u'\t' ? tab_width(s) - at % tab_width(s) : char_width(s, dc, i);
        // Both halves of a pair get the position where the pair starts.
        for (int k = i; k < n; k++)
            x[(size_t)(k - line.start)] = at;
        at += w;
        i = n;
    }
    x[(size_t)(line.end - line.start)] = at;
    return x;
}

RECT client_of(const edit_state *s)
{
    RECT r{};
    GetClientRect(s->hwnd, &r);
    return r;
}

// Where text goes: the client area less the margins.
RECT format_rect(const edit_state *s)
{
    RECT r = client_of(s);
    r.left += margin;
    // A control narrower than its margins gets an empty rectangle, not a reversed one.
    r.right = std::max(r.left, r.right - margin);
    // A single line is centred vertically: a height of 20 and a line of 16 give top 2 and bottom
    // 18. In a control lower than its line the top is negative.
    if (!multiline(s))
    {
        int h = r.bottom - r.top;
        r.top = (h - s->line_height) / 2;
        r.bottom = r.top + s->line_height;
    }
    return r;
}

bool wraps(const edit_state *s)
{
    return multiline(s) && !(style_of(s) & ES_AUTOHSCROLL);
}

// Rebuilds lines from the text, the width and the style. It leaves at least one line even for
// empty text, which line_of and index_at rely on. Scroll offsets are not touched, so they may need
// scroll_to_caret afterwards.
void layout(edit_state *s)
{
    s->lines.clear();
    const std::u16string &t = s->text;
    int n = (int)t.size();
    if (!multiline(s))
    {
        int end = 0;
        while (end < n && !is_break(t[end]))
            end++;
        // A single-line field shows its text up to a break; what follows is kept but not shown.
        s->lines.push_back({0, end, n});
        return;
    }
    RECT fr = format_rect(s);
    // At least 1 pixel, even when the box has no room.
    int avail = std::max(1, (int)(fr.right - fr.left));
    bool wrap = wraps(s);
    measure_dc m(s);
    int start = 0;
    while (true)
    {
        int i = start;
        int x = 0;
        int last_blank_end = -1; // a line may end after a run of blanks
        while (i < n && !is_break(t[i]))
        {
            int nx = next_index(t, i);
            int w = t[i] == u'\t' ? tab_width(s) - x % tab_width(s) : char_width(s, m.dc, i);
            bool blank = t[i] == u' ' || t[i] == u'\t';
            // Blanks never cause a wrap; they hang past the right edge. The test i > start lets
            // each line take at least one character, without which a very narrow box would loop
            // forever.
            if (wrap && !blank && x + w > avail && i > start)
                break;
            x += w;
            i = nx;
            // Noted only where the run of blanks ends, so a run is never split between two lines.
            if (blank && (i >= n || (t[i] != u' ' && t[i] != u'\t')))
                last_blank_end = i;
        }
        // The inner loop stopped before a break or the end, so the line is full.
        if (i < n && !is_break(t[i]))
        {
            // Soft wrap: after the last blank run, else inside the word.
            int cut = last_blank_end > start ? last_blank_end : i;
            // With room for 8 equal characters, "hello world" stops at index 8; the blank ended at
            // 6, so the line is {0, 6, 6} and the next starts with "world".
            s->lines.push_back({start, cut, cut});
            start = cut;
            continue;
        }
        // Only the last line has no break. A text that ends in a break gets one more, empty line:
        // "a\r\n" gives {0, 1, 3} and {3, 3, 3}.
        int b = break_length(t, i);
        s->lines.push_back({start, i, i + b});
        if (!b)
            break;
        start = i + b;
    }
}

// Binary search for the last line that starts at or before index. An index at a soft wrap
// therefore belongs to the lower line.
int line_of(const edit_state *s, int index)
{
    int lo = 0, hi = (int)s->lines.size() - 1;
    while (lo < hi)
    {
        // Rounded up, since lo = mid must make progress: with lo 3 and hi 4, rounding down would
        // pick 3 again and never end.
        int mid = (lo + hi + 1) / 2;
        if (s->lines[(size_t)mid].start <= index)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Counts whole lines only, so 50 pixels at 16 each give 3, but never less than 1.
int visible_lines(const edit_state *s)
{
    RECT fr = format_rect(s);
    return std::max(1, (int)(fr.bottom - fr.top) / s->line_height);
}

// The largest top_line that still fills the box; 0 when all lines fit.
int max_top_line(const edit_state *s)
{
    return std::max(0, (int)s->lines.size() - visible_lines(s));
}

// x of a line's first unit in client coordinates (alignment and sideways scroll applied).
int line_left(const edit_state *s, int line_width)
{
    RECT fr = format_rect(s);
    int avail = fr.right - fr.left;
    int shift = 0;
    DWORD style = style_of(s);
    // Alignment counts only while the line is narrower than the room: 60 in 100 with ES_CENTER
    // shifts by 20. A wider line starts at the left, so that sideways scrolling can reach both its
    // ends.
    if (line_width < avail)
    {
        if (style & ES_CENTER)
            shift = (avail - line_width) / 2;
        else if (style & ES_RIGHT)
            shift = avail - line_width;
    }
    return fr.left + shift - s->x_offset;
}

// Lies above the client area for lines scrolled out at the top, and below it for later ones.
int line_top(const edit_state *s, int line)
{
    return format_rect(s).top + (line - s->top_line) * s->line_height;
}

// Client position of an index, measured afresh on each call. An index past the line's shown part,
// such as in the hidden rest of a single-line field, is clamped to the line's end.
POINT position_of(edit_state *s, int index)
{
    int l = line_of(s, index);
    const edit_line &line = s->lines[(size_t)l];
    measure_dc m(s);
    std::vector<int> x = positions(s, m.dc, line);
    int i = std::clamp(index, line.start, line.end);
    return POINT{line_left(s, x.back()) + x[(size_t)(i - line.start)], line_top(s, l)};
}

// The index nearest to a client point.
int index_at(edit_state *s, POINT p)
{
    int l = 0;
    if (multiline(s))
    {
        int dy = p.y - format_rect(s).top;
        // Plain division rounds toward zero and would put points just above the text on the top
        // line. With a height of 16, dy -1 gives -1 and dy -17 gives -2, so dragging above the box
        // reaches earlier lines.
        l = s->top_line + (dy < 0 ? -1 - (-dy - 1) / s->line_height : dy / s->line_height);
        // Points above the first or below the last line count as on it.
        l = std::clamp(l, 0, (int)s->lines.size() - 1);
    }
    const edit_line &line = s->lines[(size_t)l];
    measure_dc m(s);
    std::vector<int> x = positions(s, m.dc, line);
    int px = p.x - line_left(s, x.back());
    for (int i = line.start; i < line.end;)
    {
        int n = std::min(next_index(s->text, i), line.end);
        // The middle of the character decides: for one from 10 to 18, px 13 lands before it and px
        // 14 after it.
        if (px < (x[(size_t)(i - line.start)] + x[(size_t)(n - line.start)]) / 2)
            return i;
        i = n;
    }
    int best = line.end;
    // A soft-wrapped line's end belongs to the next line: stay before its last blank.
    if (line.end == line.next && l + 1 < (int)s->lines.size() && best > line.start)
        best = prev_index(s->text, best);
    return best;
}

// ---------------------------------------------------------------------------------------------
// Scrolling, caret and repainting

// A box with WS_VSCROLL shows its lines on the window's scroll bar, greyed while all are in view.
void update_scroll_bar(edit_state *s)
{
    if (!multiline(s) || !(style_of(s) & WS_VSCROLL))
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // The range includes its last value. With 10 lines and 4 in view, nMax is 9 and the largest
    // position 9 - 4 + 1 = 6, the same as max_top_line.
    si.nMax = std::max(0, (int)s->lines.size() - 1);
    si.nPage = (UINT)visible_lines(s);
    si.nPos = s->top_line;
    SetScrollInfo(s->hwnd, SB_VERT, &si, TRUE);
}

void place_caret(edit_state *s)
{
    // The system caret is shared, so a control without the focus must not move it.
    if (!s->focused)
        return;
    POINT p = position_of(s, s->caret);
    SetCaretPos(p.x, p.y);
}

// Changes the offsets just enough to show the caret, but does not repaint. It reads lines, so
// layout has to be up to date.
void scroll_to_caret(edit_state *s)
{
    RECT fr = format_rect(s);
    int avail = fr.right - fr.left;
    if (!wraps(s))
    {
        int l = line_of(s, s->caret);
        const edit_line &line = s->lines[(size_t)l];
        measure_dc m(s);
        std::vector<int> x = positions(s, m.dc, line);
        int cx = x[(size_t)(std::clamp(s->caret, line.start, line.end) - line.start)];
        int width = x.back();
        // Where the caret would be with no sideways scroll.
        int old = s->x_offset;
        s->x_offset = 0;
        int base = line_left(s, width) - fr.left;
        s->x_offset = old;
        int at = base + cx - s->x_offset;
        // Jumps a quarter of the width further than needed, so typing does not scroll at every
        // character. With 100 pixels of room, a line of 200 and the caret at 150, the offset goes
        // from 0 to 76 and the caret stands at 74.
        if (at < 0)
            s->x_offset = std::max(0, base + cx - avail / 4);
        else if (at > avail - 1)
            s->x_offset = base + cx - avail + 1 + avail / 4;
        // Never leave empty room on the right that the text could fill.
        if (width <= avail)
            s->x_offset = 0;
        else
            s->x_offset = std::clamp(s->x_offset, 0, std::max(0, width - avail + 1));
    }
    if (multiline(s))
    {
        int l = line_of(s, s->caret);
        int vis = visible_lines(s);
        // Moves by the fewest lines: the caret's line becomes the first or the last one in view.
        if (l < s->top_line)
            s->top_line = l;
        else if (l >= s->top_line + vis)
            s->top_line = l - vis + 1;
        s->top_line = std::clamp(s->top_line, 0, max_top_line(s));
    }
}

void repaint(edit_state *s)
{
    // No erasing is asked for, because paint fills the whole client area itself.
    InvalidateRect(s->hwnd, nullptr, FALSE);
    update_scroll_bar(s);
    place_caret(s);
}

// The parent runs its handler before this returns and may destroy the control. Look it up again
// with state_of, by a saved handle, before using s further.
void notify_parent(edit_state *s, int code)
{
    HWND parent = GetParent(s->hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(s->hwnd), code), (LPARAM)s->hwnd);
}

// Sets both ends, scrolls to the caret and repaints. It also ends the current typing step, so that
// the next typed character starts a new undo step, and forgets the goal column.
void set_selection(edit_state *s, int anchor, int caret)
{
    s->anchor = snap(s->text, anchor);
    s->caret = snap(s->text, caret);
    s->typing = false;
    s->goal_x = -1;
    scroll_to_caret(s);
    repaint(s);
}

// ---------------------------------------------------------------------------------------------
// Changing the text

void remember_undo(edit_state *s)
{
    // Replaces the one snapshot, so only the latest step can be undone.
    s->undo_text = s->text;
    s->undo_anchor = s->anchor;
    s->undo_caret = s->caret;
    s->can_undo = true;
}

// Sends EN_UPDATE and EN_CHANGE after a change; false when the control is gone afterwards.
bool changed(edit_state *s)
{
    // Copied first, since s may be freed by the time the parent has answered.
    HWND hwnd = s->hwnd;
    // Order matters: scrolling measures the new lines, and repainting places the caret by the new
    // offsets.
    layout(s);
    scroll_to_caret(s);
    repaint(s);
    notify_parent(s, EN_UPDATE);
    if (!state_of(hwnd))
        return false;
    notify_parent(s, EN_CHANGE);
    return state_of(hwnd) != nullptr;
}

// Drops what a single-line field cannot take, and makes the breaks of a box "\r\n".
std::u16string clean_insert(const edit_state *s, std::u16string in)
{
    // Nothing after a NUL is taken.
    size_t nul = in.find(u'\0');
    if (nul != std::u16string::npos)
        in.resize(nul);
    if (!multiline(s))
    {
        // A single-line field takes only the first line of what is inserted.
        size_t b = in.find_first_of(u"\r\n");
        if (b != std::u16string::npos)
            in.resize(b);
        return in;
    }
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); i++)
    {
        // "a\nb\r\nc" becomes "a\r\nb\r\nc"; the extra step over "\n" keeps a full break from
        // being doubled.
        if (in[i] == u'\r' || in[i] == u'\n')
        {
            out += u"\r\n";
            if (in[i] == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n')
                i++;
        }
        else
            out += in[i];
    }
    return out;
}

// Replaces the selection by text, within the limit.  Returns false when nothing changed.
bool replace_selection(edit_state *s, std::u16string in, bool undoable, bool typed)
{
    in = clean_insert(s, in);
    int a = sel_min(s), b = sel_max(s);
    // The selection makes room for its replacement: limit 10, 8 units of text and 3 selected leave
    // 5. The result is negative when the program set a text longer than the limit.
    int room = s->limit - ((int)s->text.size() - (b - a));
    if ((int)in.size() > room)
    {
        int keep = std::max(0, room);
        // Do not split a pair or a line break.
        if (keep > 0 && keep < (int)in.size() &&
            (is_low(in[(size_t)keep]) || (in[(size_t)keep] == u'\n' && in[(size_t)keep - 1] == u'\r')))
            keep--;
        in.resize((size_t)keep);
        notify_parent(s, EN_MAXTEXT);
        if (!state_of(s->hwnd))
            return false;
        // With a selection the change goes on: even if nothing of the insert fits, the selected
        // text is deleted.
        if (in.empty() && a == b)
            return false;
    }
    if (in.empty() && a == b)
        return false;
    if (!multiline(s) && !(style_of(s) & ES_AUTOHSCROLL) && !in.empty())
    {
        // A field that does not scroll takes only what fits.
        std::u16string trial = s->text.substr(0, (size_t)a) + in + s->text.substr((size_t)b);
        std::u16string saved;
        saved.swap(s->text);
        // The trial text stands in for the real one while it is laid out and measured, because
        // those functions read only s->text.
        s->text = trial;
        layout(s);
        measure_dc m(s);
        std::vector<int> x = positions(s, m.dc, s->lines[0]);
        RECT fr = format_rect(s);
        // Puts the real text back; the second layout is needed because lines still describe the
        // trial.
        s->text.swap(saved);
        layout(s);
        if (x.back() > fr.right - fr.left)
        {
            MessageBeep(0);
            return false;
        }
    }
    // A change made without undo drops the snapshot, which would otherwise bring back a text from
    // before that change.
    if (undoable)
    {
        // Characters typed in a row share one snapshot: after "abc" only the "a" was remembered,
        // so one undo removes all three. Moving the caret or typing over a selection starts a new
        // step.
        if (!(typed && s->typing && s->caret == a && a == b))
            remember_undo(s);
    }
    else
        s->can_undo = false;
    s->text.replace((size_t)a, (size_t)(b - a), in);
    // The caret ends up after the inserted text. lines are stale from here until the caller runs
    // changed.
    s->anchor = s->caret = a + (int)in.size();
    s->typing = typed;
    s->modified = true;
    s->goal_x = -1;
    return true;
}

bool read_only(const edit_state *s)
{
    return style_of(s) & ES_READONLY;
}

// Leaves the clipboard alone when nothing is selected.
void copy_selection(edit_state *s)
{
    int a = sel_min(s), b = sel_max(s);
    if (a == b)
        return;
    if (!OpenClipboard(s->hwnd))
        return;
    EmptyClipboard();
    std::u16string t = s->text.substr((size_t)a, (size_t)(b - a));
    // Two bytes for each unit and one more unit for the NUL.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * 2);
    if (block)
    {
        auto *p = static_cast<char16_t *>(GlobalLock(block));
        std::copy(t.begin(), t.end(), p);
        p[t.size()] = 0;
        GlobalUnlock(block);
        // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
        // failure.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

// Gives an empty string when the clipboard cannot be opened or holds no text.
std::u16string clipboard_text(HWND hwnd)
{
    std::u16string out;
    if (!OpenClipboard(hwnd))
        return out;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data)
    {
        size_t n = GlobalSize(data) / 2;
        auto *p = static_cast<const char16_t *>(GlobalLock(data));
        if (p)
        {
            // The block need not hold its NUL: never read past its end.
            size_t len = 0;
            while (len < n && p[len])
                len++;
            out.assign(p, len);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

void do_cut(edit_state *s)
{
    if (read_only(s) || s->anchor == s->caret)
        return;
    // The copy has to come first, since replace_selection deletes the selected text.
    copy_selection(s);
    if (replace_selection(s, u"", true, false))
        changed(s);
}

void do_paste(edit_state *s)
{
    if (read_only(s))
        return;
    std::u16string t = clipboard_text(s->hwnd);
    // An empty clipboard must not delete the selection.
    if (t.empty())
        return;
    if (replace_selection(s, t, true, false))
        changed(s);
}

void do_clear(edit_state *s)
{
    if (read_only(s) || s->anchor == s->caret)
        return;
    if (replace_selection(s, u"", true, false))
        changed(s);
}

bool do_undo(edit_state *s)
{
    if (!s->can_undo || read_only(s))
        return false;
    // Swapping keeps the undone state as the new snapshot, with its selection below, so the next
    // undo restores it. can_undo stays set for that.
    std::swap(s->text, s->undo_text);
    int a = s->anchor, c = s->caret;
    s->anchor = snap(s->text, s->undo_anchor);
    s->caret = snap(s->text, s->undo_caret);
    s->undo_anchor = a;
    s->undo_caret = c;
    s->typing = false;
    s->modified = true;
    changed(s);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys and characters

bool is_word_char(char16_t c)
{
    // Everything from 0x80 up counts as a letter, so accented letters and both halves of a
    // surrogate pair stay inside a word.
    return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
}

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t' || is_break(c);
}

// Skips blanks to the left, then one word or one sign. In "foo  bar" it goes from 8 to 5, and from
// 5 to 0.
int word_left(const std::u16string &t, int i)
{
    while (i > 0 && is_blank(t[(size_t)i - 1]))
        i--;
    if (i > 0 && is_word_char(t[(size_t)i - 1]))
    {
        while (i > 0 && is_word_char(t[(size_t)i - 1]))
            i--;
    }
    else if (i > 0)
        i--;
    return snap(t, i);
}

// Skips the word or sign at i and then the blanks behind it, to land on the next word: in "foo
// bar" from 0 to 5.
int word_right(const std::u16string &t, int i)
{
    int n = (int)t.size();
    if (i < n && is_word_char(t[(size_t)i]))
    {
        while (i < n && is_word_char(t[(size_t)i]))
            i++;
    }
    else if (i < n && !is_blank(t[(size_t)i]))
        i++;
    while (i < n && is_blank(t[(size_t)i]))
        i++;
    return snap(t, i);
}

// The word (or run of blanks, or single sign) around i, as a double click selects it.
void word_at(const std::u16string &t, int i, int *a, int *b)
{
    int n = (int)t.size();
    *a = *b = i;
    if (n == 0)
        return;
    int k = i < n ? i : n - 1;
    // At the end of the text or on a break, the character before i is taken instead. If that is a
    // break too, a and b stay at i and nothing is selected.
    if (i == n || is_break(t[(size_t)k]))
    {
        if (k > 0 && i > 0)
            k = i - 1;
        else
            return;
        if (is_break(t[(size_t)k]))
            return;
    }
    // Whether c belongs with the character at k. Other signs match nothing, so they are selected
    // alone.
    auto same = [&](char16_t c)
    {
        if (is_word_char(t[(size_t)k]))
            return is_word_char(c);
        if (t[(size_t)k] == u' ' || t[(size_t)k] == u'\t')
            return c == u' ' || c == u'\t';
        return false;
    };
    int lo = k, hi = k + 1;
    while (lo > 0 && same(t[(size_t)lo - 1]))
        lo--;
    while (hi < n && same(t[(size_t)hi]))
        hi++;
    *a = snap(t, lo);
    *b = snap(t, hi);
    // snap moved the end back into the selection; step past the whole character instead of cutting
    // it off.
    if (*b < hi)
        *b = next_index(t, *b);
}

void move_caret(edit_state *s, int to, bool extend)
{
    to = snap(s->text, to);
    set_selection(s, extend ? s->anchor : to, to);
}

void key_down(edit_state *s, int vk)
{
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const std::u16string &t = s->text;
    int n = (int)t.size();
    int l = line_of(s, s->caret);
    const edit_line &line = s->lines[(size_t)l];
    // Read before any move, because set_selection clears goal_x.
    int goal = s->goal_x;
    switch (vk)
    {
    case VK_LEFT:
        // Without Shift or Ctrl, an arrow with a selection only collapses it, to its left end here
        // and its right end for VK_RIGHT.
        if (!shift && s->anchor != s->caret && !ctrl)
            move_caret(s, sel_min(s), false);
        else
            move_caret(s, ctrl ? word_left(t, s->caret) : prev_index(t, s->caret), shift);
        break;
    case VK_RIGHT:
        if (!shift && s->anchor != s->caret && !ctrl)
            move_caret(s, sel_max(s), false);
        else
            move_caret(s, ctrl ? word_right(t, s->caret) : next_index(t, s->caret), shift);
        break;
    case VK_HOME: move_caret(s, ctrl ? 0 : line.start, shift); break;
    case VK_END:
    {
        int to = line.end;
        // The end of a soft-wrapped line is the start of the next: stay before its last blank.
        if (line.end == line.next && l + 1 < (int)s->lines.size() && to > line.start)
            to = prev_index(t, to);
        move_caret(s, ctrl ? n : to, shift);
        break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    {
        // In a single line Up and Down act like Left and Right, and the page keys do nothing.
        if (!multiline(s))
        {
            if (vk == VK_UP)
                move_caret(s, prev_index(t, s->caret), shift);
            else if (vk == VK_DOWN)
                move_caret(s, next_index(t, s->caret), shift);
            break;
        }
        POINT p = position_of(s, s->caret);
        if (goal < 0)
            goal = p.x;
        // A page is the number of whole lines in view.
        int step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : (vk == VK_PRIOR ? -1 : 1) * visible_lines(s);
        int target = std::clamp(l + step, 0, (int)s->lines.size() - 1);
        // The view moves as far as the caret, so the caret keeps its height on the screen unless
        // an end of the text is reached.
        if (vk == VK_PRIOR || vk == VK_NEXT)
            s->top_line = std::clamp(s->top_line + (target - l), 0, max_top_line(s));
        if (target == l && (vk == VK_UP || vk == VK_DOWN))
            break;
        // line_top and index_at use the same top_line, so the point falls on the target line even
        // after the page scrolled.
        POINT q{goal, line_top(s, target)};
        move_caret(s, index_at(s, q), shift);
        // move_caret cleared the goal. Putting it back and returning early keeps the column while
        // Up and Down pass over shorter lines.
        s->goal_x = goal;
        return;
    }
    case VK_DELETE:
        if (read_only(s))
            break;
        if (shift && s->anchor != s->caret)
        {
            do_cut(s);
            break;
        }
        if (s->anchor == s->caret)
        {
            if (s->caret >= n)
                break;
            // With no selection, the character or word to be deleted is selected first, and
            // replace_selection then removes it.
            s->anchor = ctrl ? word_right(t, s->caret) : next_index(t, s->caret);
        }
        if (replace_selection(s, u"", true, false))
            changed(s);
        break;
    case VK_INSERT:
        if (ctrl)
            copy_selection(s);
        else if (shift)
            do_paste(s);
        break;
    default: return;
    }
    if (state_of(s->hwnd))
        s->goal_x = -1;
}

void typed_char(edit_state *s, char16_t c)
{
    HWND hwnd = s->hwnd;
    switch (c)
    {
    case 1: // Ctrl+A
        set_selection(s, 0, (int)s->text.size());
        return;
    case 3: // Ctrl+C
        copy_selection(s);
        return;
    case 22: // Ctrl+V
        do_paste(s);
        return;
    case 24: // Ctrl+X
        do_cut(s);
        return;
    case 26: // Ctrl+Z
        do_undo(s);
        return;
    }
    if (read_only(s))
    {
        // Only keys that would have changed the text beep; other control codes are ignored in
        // silence.
        if (c >= 0x20 || c == u'\b' || c == u'\r' || c == u'\t')
            MessageBeep(0);
        return;
    }
    if (c == u'\b')
    {
        if (s->anchor == s->caret)
        {
            if (s->caret == 0)
                return;
            // prev_index goes back over a whole pair or "\r\n", so Backspace removes both units at
            // once.
            s->anchor = prev_index(s->text, s->caret);
        }
        if (replace_selection(s, u"", true, false))
            changed(s);
        return;
    }
    std::u16string in;
    if (c == u'\r' || c == u'\n')
    {
        if (!multiline(s))
            return;
        in = u"\r\n";
    }
    else if (c == u'\t')
    {
        if (!multiline(s))
            return;
        in = u"\t";
    }
    else if (c < 0x20 || c == 0x7F)
        return;
    else if (is_high(c))
    {
        // A character beyond 0xFFFF arrives as two messages; the first half waits here and nothing
        // is inserted until the second comes.
        s->pending_high = c;
        return;
    }
    else if (is_low(c))
    {
        // A second half without a first is dropped.
        if (!s->pending_high)
            return;
        in = {s->pending_high, c};
    }
    else
        in = c;
    // Any character that gets this far uses up or discards a waiting first half.
    s->pending_high = 0;
    DWORD style = style_of(s);
    // Takes ASCII digits only, so Enter and Tab are refused as well. The test covers typing;
    // pasted text does not come this way.
    if ((style & ES_NUMBER) && !(in.size() == 1 && in[0] >= u'0' && in[0] <= u'9'))
    {
        MessageBeep(0);
        return;
    }
    // Changes ASCII letters only; other letters go in as typed.
    if (style & ES_UPPERCASE)
        for (char16_t &x : in)
            x = x >= u'a' && x <= u'z' ? char16_t(x - 32) : x;
    if (style & ES_LOWERCASE)
        for (char16_t &x : in)
            x = x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x;
    if (replace_selection(s, in, true, true) && state_of(hwnd))
        changed(s);
}

// ---------------------------------------------------------------------------------------------
// Painting

void paint(edit_state *s)
{
    PAINTSTRUCT ps;
    // Kept aside because asking for the colours can send a message to the parent, after which s
    // may be gone.
    HWND ps_owner = s->hwnd;
    HDC dc = BeginPaint(ps_owner, &ps);
    if (!dc)
        return;
    DWORD style = style_of(s);
    bool enabled = IsWindowEnabled(s->hwnd);
    bool grey = (style & ES_READONLY) || !enabled;
    HGDIOBJ old_font = SelectObject(dc, font_of(s));
    HBRUSH brush = control_colors(s->hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    // The control did not survive: finish the painting without touching s.
    if (!state_of(ps_owner))
    {
        EndPaint(ps_owner, &ps);
        return;
    }
    // Set after the parent's answer, so a disabled control is grey whatever text colour the parent
    // chose.
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Kept because selected runs change the DC's text colour and the following ones need it back.
    COLORREF text_color = GetTextColor(dc);
    RECT client = client_of(s);
    FillRect(dc, &client, brush);

    RECT fr = format_rect(s);
    RECT clip = fr;
    // A box may show part of a line at the bottom.
    if (multiline(s))
        clip.bottom = client.bottom;
    IntersectClipRect(dc, clip.left, std::max(clip.top, client.top), clip.right, std::min(clip.bottom, client.bottom));
    // The selection is hidden without the focus unless ES_NOHIDESEL is set.
    bool show_sel = s->anchor != s->caret && (s->focused || (style & ES_NOHIDESEL));
    int a = sel_min(s), b = sel_max(s);
    COLORREF hi_back = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF hi_text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    int first = multiline(s) ? s->top_line : 0;
    // One line more than fits, for the partly visible one at the bottom.
    int last = multiline(s) ? std::min((int)s->lines.size(), s->top_line + visible_lines(s) + 1) : 1;
    for (int l = first; l < last; l++)
    {
        const edit_line &line = s->lines[(size_t)l];
        std::vector<int> x = positions(s, dc, line);
        int left = line_left(s, x.back());
        int top = line_top(s, l);
        // Runs between tabs and selection edges.
        int i = line.start;
        while (i < line.end)
        {
            bool selected = show_sel && i >= a && i < b;
            int j = i;
            // Stops at a tab or where the selection begins or ends, so each run has one colour and
            // can be drawn by one call.
            while (j < line.end && s->text[(size_t)j] != u'\t' && (show_sel && j >= a && j < b) == selected)
                j++;
            if (j == i)
                j = i + 1; // a tab
            int x0 = left + x[(size_t)(i - line.start)];
            int x1 = left + x[(size_t)(j - line.start)];
            if (selected)
            {
                RECT r{x0, top, x1, top + s->line_height};
                HBRUSH hb = CreateSolidBrush(hi_back);
                FillRect(dc, &r, hb);
                DeleteObject(hb);
                SetTextColor(dc, hi_text);
            }
            else
                SetTextColor(dc, text_color);
            // A tab draws no character, only its highlight when selected.
            if (s->text[(size_t)i] != u'\t')
            {
                // The highlight is already filled in, so the text goes over it with no background
                // of its own.
                int old_mode = selected ? SetBkMode(dc, TRANSPARENT) : GetBkMode(dc);
                TextOutW(dc, x0, top, s->text.data() + i, j - i);
                SetBkMode(dc, old_mode);
            }
            i = j;
        }
    }
    SelectObject(dc, old_font);
    EndPaint(s->hwnd, &ps);
}

// Scrolls the view and leaves the caret's index alone, so the caret may go out of view. EN_VSCROLL
// is sent only if the view really moved.
void scroll_lines(edit_state *s, int delta)
{
    int old = s->top_line;
    s->top_line = std::clamp(s->top_line + delta, 0, max_top_line(s));
    if (s->top_line != old)
    {
        repaint(s);
        notify_parent(s, EN_VSCROLL);
    }
}

void vscroll(edit_state *s, int code, int position = 0)
{
    switch (code)
    {
    case SB_LINEUP: scroll_lines(s, -1); break;
    case SB_LINEDOWN: scroll_lines(s, 1); break;
    case SB_PAGEUP: scroll_lines(s, -visible_lines(s)); break;
    case SB_PAGEDOWN: scroll_lines(s, visible_lines(s)); break;
    case SB_TOP: scroll_lines(s, -s->top_line); break;
    // Deliberately large steps are fine here, because scroll_lines clamps the result to the last
    // full view.
    case SB_BOTTOM: scroll_lines(s, max_top_line(s)); break;
    case SB_THUMBTRACK:
    // The thumb gives an absolute line, turned into a difference here.
    case SB_THUMBPOSITION: scroll_lines(s, position - s->top_line); break;
    }
}

// ---------------------------------------------------------------------------------------------
// The window procedure

LRESULT copy_out(const std::u16string &t, LPWSTR buffer, int size)
{
    // size counts the NUL and the result does not: "hello" into 4 units gives "hel" and returns 3.
    if (!buffer || size <= 0)
        return 0;
    int n = std::min((int)t.size(), size - 1);
    std::copy(t.begin(), t.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// Takes the program's text as it is: the limit does not apply, and lone breaks are not turned into
// "\r\n". The old undo step is dropped. The caller must lay out again.
void set_text(edit_state *s, const char16_t *text)
{
    std::u16string t = text ? text : u"";
    if (!multiline(s))
    {
        size_t nul = t.find(u'\0');
        if (nul != std::u16string::npos)
            t.resize(nul);
    }
    s->text = t;
    s->anchor = s->caret = 0;
    s->x_offset = 0;
    s->top_line = 0;
    s->can_undo = false;
    s->typing = false;
    s->modified = false;
    s->pending_high = 0;
}

} // namespace

// The state is made in WM_NCCREATE and freed in WM_NCDESTROY; messages outside that span go to
// DefWindowProcW.
LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE)
    {
        window_record *w = get_window(hwnd);
        edit_state *s = new edit_state;
        s->hwnd = hwnd;
        s->serial = w->serial;
        auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        // Must be registered with handle and serial set, or later messages would not find it.
        states()[hwnd] = s;
        measure_font(s);
        // A window name may be an integer resource id, which must not be read as a string.
        set_text(s, cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : u"");
        // A box ignores the sideways-scroll style for wrapping only when it has no such style.
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    edit_state *s = state_of(hwnd);
    if (!s)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message)
    {
    case WM_CREATE:
        // The first layout; the messages after creation rely on lines not being empty. The parent
        // hears nothing of the initial text, unlike with WM_SETTEXT.
        layout(s);
        update_scroll_bar(s);
        return 0;
    case WM_NCDESTROY:
    {
        if (s->focused)
            DestroyCaret();
        // Only the measuring DC is the control's own; the font belongs to the program and is left
        // alone.
        if (s->dc)
            DeleteDC(s->dc);
        states().erase(hwnd);
        delete s;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    case WM_SIZE:
        // A new width can wrap the lines elsewhere, so the layout comes before the scrolling.
        layout(s);
        scroll_to_caret(s);
        repaint(s);
        return 0;
    case WM_PAINT: paint(s); return 0;
    // Claims the background is erased. paint fills it, and doing it twice would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
        if ((HWND)wparam == hwnd && LOWORD(lparam) == HTCLIENT)
        {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_VSCROLL:
        // The high word carries the thumb position, read as a signed 16-bit number.
        if (multiline(s))
            vscroll(s, LOWORD(wparam), (short)HIWORD(wparam));
        return 0;
    case WM_MOUSEWHEEL:
        // One notch forward is a delta of 120 and gives -3, three lines toward the top.
        if (multiline(s))
            scroll_lines(s, -3 * GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
        return 0;
    case WM_SETTEXT:
        set_text(s, reinterpret_cast<const char16_t *>(lparam));
        changed(s);
        return TRUE;
    case WM_GETTEXT: return copy_out(s->text, reinterpret_cast<LPWSTR>(lparam), (int)wparam);
    case WM_GETTEXTLENGTH: return (LRESULT)s->text.size();
    case WM_SETFONT:
        s->font = (HFONT)wparam;
        measure_font(s);
        layout(s);
        scroll_to_caret(s);
        // The caret is as tall as a line, so a new font needs a new caret.
        if (s->focused)
        {
            CreateCaret(hwnd, nullptr, 1, s->line_height);
            place_caret(s);
            ShowCaret(hwnd);
        }
        if (LOWORD(lparam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return (LRESULT)s->font;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
        s->focused = true;
        CreateCaret(hwnd, nullptr, 1, s->line_height);
        place_caret(s);
        ShowCaret(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(s, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // A half pair must not join with a character typed after the focus comes back.
        s->pending_high = 0;
        DestroyCaret();
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(s, EN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
    {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (multiline(s))
        {
            // Without a message the box claims all keys. With one it claims only Enter, and only
            // under ES_WANTRETURN, so a dialog can still use Tab to move on and Enter for its
            // default button.
            const MSG *m = reinterpret_cast<const MSG *>(lparam);
            if (!m)
                code |= DLGC_WANTALLKEYS;
            else if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN && (style_of(s) & ES_WANTRETURN))
                code |= DLGC_WANTALLKEYS;
        }
        return code;
    }
    case WM_KEYDOWN: key_down(s, (int)wparam); return 0;
    case WM_CHAR:
        // A single-line edit has no use for Enter and Escape, nor a read-only one for Escape: they
        // go to its window, which answers them as its OK and Cancel.
        if ((!multiline(s) && (wparam == 13 || wparam == 27)) || (read_only(s) && wparam == 27))
        {
            if (HWND parent = GetParent(hwnd))
                SendMessageW(parent, WM_CHAR, wparam, lparam);
            return 0;
        }
        typed_char(s, (char16_t)wparam);
        return 0;
    case WM_LBUTTONDOWN:
    {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // Changing the focus tells the parent, which may destroy the control, so the state is
        // looked up again.
        if (!(s = state_of(hwnd)))
            return 0;
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        int i = index_at(s, p);
        // Shift keeps the old anchor and so extends the selection.
        set_selection(s, (wparam & MK_SHIFT) ? s->anchor : i, i);
        s->selecting = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        int a, b;
        word_at(s->text, index_at(s, p), &a, &b);
        set_selection(s, a, b);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->selecting && GetCapture() == hwnd)
        {
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            int i = index_at(s, p);
            // Movement within the same character needs no repaint.
            if (i != s->caret)
                set_selection(s, s->anchor, i);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->selecting)
        {
            s->selecting = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        return 0;
    // Another window took the mouse, so the drag ends here without a button-up.
    case WM_CAPTURECHANGED: s->selecting = false; return 0;
    case WM_CUT: do_cut(s); return 0;
    case WM_COPY: copy_selection(s); return 0;
    case WM_PASTE: do_paste(s); return 0;
    case WM_CLEAR: do_clear(s); return 0;
    case WM_UNDO:
    case EM_UNDO: return do_undo(s);
    case EM_CANUNDO: return s->can_undo;
    case EM_EMPTYUNDOBUFFER: s->can_undo = false; return 0;
    case EM_GETSEL:
    {
        int a = sel_min(s), b = sel_max(s);
        if (wparam)
            *reinterpret_cast<DWORD *>(wparam) = (DWORD)a;
        if (lparam)
            *reinterpret_cast<DWORD *>(lparam) = (DWORD)b;
        // The result has 16 bits for each end; larger indexes give -1, and the caller has to use
        // the two pointers.
        return a > 0xFFFF || b > 0xFFFF ? -1 : (LRESULT)(DWORD)MAKELONG(a, b);
    }
    case EM_SETSEL:
    {
        int n = (int)s->text.size();
        // -1 as the start only drops the selection, while -1 as the end means the end of the text:
        // 0 and -1 select everything.
        int a = (int)(intptr_t)wparam;
        int b = (int)(intptr_t)lparam;
        if (a == -1)
        {
            // Deselects, the caret stays.
            set_selection(s, s->caret, s->caret);
            return 0;
        }
        if (a < 0 || a > n)
            a = n;
        if (b < 0 || b > n)
            b = n;
        set_selection(s, a, b);
        return 0;
    }
    case EM_REPLACESEL:
    {
        // A null string deletes the selection. Unlike typing and pasting, this also works on a
        // read-only control.
        std::u16string in = lparam ? reinterpret_cast<const char16_t *>(lparam) : u"";
        if (replace_selection(s, in, wparam != 0, false))
            changed(s);
        return 0;
    }
    // 0 asks for the largest limit, and the cap keeps the value inside an int. Text that is
    // already longer stays.
    case EM_LIMITTEXT: s->limit = wparam ? (int)std::min<WPARAM>(wparam, 0x7FFFFFFE) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return s->limit;
    // The flag lives in the window's style, where read_only and paint look it up.
    case EM_SETREADONLY:
    {
        window_record *w = get_window(hwnd);
        if (wparam)
            w->style |= ES_READONLY;
        else
            w->style &= ~(DWORD)ES_READONLY;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wparam != 0; return 0;
    case EM_GETLINECOUNT: return multiline(s) ? (LRESULT)s->lines.size() : 1;
    case EM_GETFIRSTVISIBLELINE: return multiline(s) ? s->top_line : 0;
    case EM_LINEFROMCHAR:
    {
        // -1 asks for the line of the caret.
        int i = (intptr_t)wparam < 0 ? s->caret : std::min((int)wparam, (int)s->text.size());
        return multiline(s) ? line_of(s, i) : 0;
    }
    case EM_LINEINDEX:
    {
        int l = (intptr_t)wparam < 0 ? line_of(s, s->caret) : (int)wparam;
        if (l >= (int)s->lines.size())
            return -1;
        return s->lines[(size_t)l].start;
    }
    case EM_LINELENGTH:
    {
        int i = (intptr_t)wparam < 0 ? s->caret : std::min((int)wparam, (int)s->text.size());
        // The parameter is a character index, not a line number; the break is not counted.
        const edit_line &line = s->lines[(size_t)line_of(s, i)];
        return line.end - line.start;
    }
    case EM_GETLINE:
    {
        if ((int)wparam >= (int)s->lines.size() || !lparam)
            return 0;
        const edit_line &line = s->lines[(size_t)wparam];
        auto *buffer = reinterpret_cast<WCHAR *>(lparam);
        // The caller puts the buffer's size in its first WORD. It has to be read before the copy
        // overwrites it; no NUL is added.
        int size = *reinterpret_cast<const WORD *>(buffer);
        int n = std::min(size, line.end - line.start);
        std::copy(s->text.begin() + line.start, s->text.begin() + line.start + n, buffer);
        return n;
    }
    case EM_LINESCROLL:
        if (multiline(s))
            scroll_lines(s, (int)(intptr_t)lparam);
        // The sideways amount is in average characters; a wrapping box has nothing to scroll
        // sideways.
        if ((int)(intptr_t)wparam && !wraps(s))
        {
            s->x_offset = std::max(0, s->x_offset + (int)(intptr_t)wparam * s->ave_char);
            repaint(s);
        }
        return TRUE;
    case EM_SCROLL:
    {
        int old = s->top_line;
        vscroll(s, (int)wparam);
        // The low word is the number of lines really moved, negative when scrolling up.
        return multiline(s) ? (LRESULT)(DWORD)MAKELONG(s->top_line - old, TRUE) : 0;
    }
    case EM_SCROLLCARET:
        scroll_to_caret(s);
        repaint(s);
        return TRUE;
    case EM_GETRECT:
        if (lparam)
            *reinterpret_cast<RECT *>(lparam) = format_rect(s);
        return 0;
    case EM_POSFROMCHAR:
    {
        int i = std::clamp((int)wparam, 0, (int)s->text.size());
        POINT p = position_of(s, i);
        return (LRESULT)(DWORD)MAKELONG(p.x, p.y);
    }
    case EM_CHARFROMPOS:
    {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        int i = index_at(s, p);
        // The low word holds the index and the high word its line, 16 bits each.
        return (LRESULT)(DWORD)MAKELONG(i, multiline(s) ? line_of(s, i) : 0);
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
