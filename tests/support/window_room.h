// What a user can read and reach in a window: every visible text control has room for its text
// in its own font and style, every visible control lies inside its parent's client area, and no
// control stands over the clickable part of another.  One set of checks for every window, and
// the walk that takes a window through its popup choices and slider positions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

struct transformation_entry;

enum class room_fault_kind
{
    text,    // the text needs more room than its control gives
    outside, // the control reaches past its parent's client area
    covered, // another control stands over a clickable control
};

struct room_fault
{
    std::string window; // the top-level window: its class name (a transformation's command) or title
    int id;             // the control's id
    room_fault_kind kind;
    std::string detail; // what was measured, for the report
};

// A fault that is right, and why: matched on the start of the window's name, id and kind
// (id -1: any).
struct room_exception
{
    const char *window;
    int id;
    room_fault_kind kind;
    const char *reason;
};

// The faults that are right, reviewed one by one.
extern const std::vector<room_exception> room_exceptions;
// Faults mended on another branch: this list empties when that branch comes in.
extern const std::vector<room_exception> room_mended_elsewhere;

// A headless screen at the dpi, no frame and no batch, and a print dialog that chooses a file
// it never writes (Print asks for its printer before its window opens): what a walk through
// every window opens them under.
void prepare_window_walk(UINT dpi);

// The window's class name in lower case, and its text.
std::u16string lower_window_class(HWND hwnd);
std::u16string window_text(HWND hwnd);

// Opens the row's window on a new photo, or, with a line, on an image of that photo edited with
// it; the shown top-level windows it opened (none when the command failed).
std::vector<HWND> open_row_windows(const transformation_entry &row, const char16_t *line);

// The top-level windows, to tell which ones a command opened.
std::vector<HWND> top_level_windows();

// The top-level window's name as faults carry it.
std::string room_window_name(HWND top);

// Checks the window and all its visible descendants; appends what it finds.
void check_window_room(HWND top, std::vector<room_fault> *faults);

// Takes the window through what a user can choose (each popup list's items, each slider to
// both ends and a few positions between, under each choice), calling check after each step.
// Controls are looked up again after every step, since a choice may show, hide or remake them.
// A curve's point dialog is opened too: a modal_room_guard must live while it runs.
void exercise_window(HWND top, const std::function<void()> &check);

// The faults that neither list excuses, one line each ("" when none).
std::string unexcused_faults(const std::vector<room_fault> &faults);

// While it lives, every window that a modal loop makes active over the walked ones is checked
// into faults and closed, so that an unattended walk never waits for a person.  The walked
// window itself is never closed.
struct modal_room_guard
{
    HWND walked = nullptr;
    std::vector<room_fault> *faults = nullptr;
    std::vector<std::string> opened; // the names of the windows it met
    HWND last = nullptr;
    int tries = 0;

    modal_room_guard(std::vector<room_fault> *faults);
    ~modal_room_guard();
    modal_room_guard(const modal_room_guard &) = delete;
    modal_room_guard &operator=(const modal_room_guard &) = delete;
};
