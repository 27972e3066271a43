// The real program started by a desktop test: its own settings folder, its own process, and
// the X tools (xdotool, ImageMagick) that find its windows, click, type and take screenshots.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wait_until.h"

// Runs a shell command under the one limit of a wait and gives its standard output.
std::string run_tool_output(const std::string &command);
// Runs a program (xdotool, ImageMagick ...) under the same limit; its exit status, -1 when it
// could not start or was killed.
int run_tool(const std::vector<std::string> &args);

struct desktop_program;
void stop_desktop_program(desktop_program *program);

// Stopped when it goes out of scope, so that a failed check leaves no program behind.
struct desktop_program
{
    pid_t pid = -1;
    // Where the program answers wait_until_idle's questions.
    std::string idle_file;

    desktop_program() = default;
    ~desktop_program() { stop_desktop_program(this); }
    desktop_program(const desktop_program &) = delete;
    desktop_program &operator=(const desktop_program &) = delete;
};

// The environment entries that give a program started by a test its own folders under folder:
// settings, runtime files and, unless folder's user-dirs.dirs names one, its Documents folder
// (start-up moves an old "Lumora" folder out of Documents, which must never be the user's).
std::vector<std::string> own_folders_environment(const std::string &folder);
// An inherited entry that own_folders_environment replaces.
bool is_own_folder_entry(const std::string &entry);

// Starts the lumora binary beside the test program with the arguments, its settings and its
// runtime files under config_folder (a private folder), in working_folder when one is named;
// false when it could not be started.
bool start_desktop_program(desktop_program *program, const std::string &config_folder,
                           const std::vector<std::string> &args, const std::string &working_folder = "");
// Asks the program to end (SIGTERM), and kills it when it has not ended within five seconds.
void stop_desktop_program(desktop_program *program);

// The one limit of a desktop test's waits: never needed on a healthy run, however busy the
// machine.
constexpr int desktop_wait_seconds = test_wait_seconds;

// Waits until the program is idle: every message taken, no work of its own under way (a file
// opening, a recompute, a transformation's run), no timer about to fire for the first time, and
// every shown window mapped and drawn. Input sent before the call (xdotool returns once the X
// server has it) has been handled. False when it was not idle within the seconds or has ended.
bool wait_until_idle(const desktop_program &program, int seconds = desktop_wait_seconds);
// Waits until the file exists (the program writes every file aside and renames it, so it is
// whole); false when it did not show within the seconds.
bool wait_for_file(const std::string &path, int seconds = desktop_wait_seconds);

// Starts the program on args and waits until it is idle with its frame shown (the command line's
// files opened): the frame's window id, empty when it did not start or settle.
std::string start_program_settled(desktop_program *program, const std::string &config_folder,
                                  const std::vector<std::string> &args);

// The id of a visible window of the program whose title matches the xdotool pattern, waiting
// up to the given seconds; empty when none showed.
std::string find_program_window(const desktop_program &program, const std::string &title,
                                int seconds = desktop_wait_seconds);
// Whether no visible window of the program matches the title within the given seconds.
bool program_window_gone(const desktop_program &program, const std::string &title,
                         int seconds = desktop_wait_seconds);
// Whether the window (an id found before) is destroyed or unmapped within the seconds: for a
// window whose title another window shares.
bool window_gone(const std::string &window, int seconds = desktop_wait_seconds);

struct screen_rect
{
    int x = -1, y = -1, width = 0, height = 0;
};
// The window's client area on the screen (x < 0 when the window is unknown).
screen_rect get_screen_rect(const std::string &window);

// Moves the window, its frame's corner to (x, y), and waits until the window manager has placed
// it there and the program is idle. The window manager acts after xdotool returns, so the
// program alone can be idle before the window has moved. False when it did not move within the
// seconds.
bool move_window(const desktop_program &program, const std::string &window, int x, int y,
                 int seconds = desktop_wait_seconds);
// Sizes the window's client area likewise; false when it did not take the size within the
// seconds.
bool size_window(const desktop_program &program, const std::string &window, int width, int height,
                 int seconds = desktop_wait_seconds);

// Gives the window the keyboard, then runs the xdotool commands (keys, typing, pointer) for
// it. On a busy machine the window manager can be slower than xdotool's own wait for the
// activation, and xdotool then drops the rest of its line: the activation is asked again, and
// the commands run only once the window is active, so no key reaches another window. False
// when the window went or never became active within the seconds.
bool activate_and_run(const std::string &window, const std::string &commands, int seconds = desktop_wait_seconds);

// Stops the program, runs the xdotool commands (keys, typing) to the window that has the keyboard
// now, and lets the program go on: all their input waits for it together, as keys typed faster
// than it takes them do, on a machine of any speed. False when it did not stop within the
// seconds (the commands then did not run) or could not go on.
bool run_while_held(const desktop_program &program, const std::string &commands, int seconds = desktop_wait_seconds);

// Replaces the name in an open file chooser with the path, pasted into its field as a person
// pastes a long path (typed key by key, the chooser lists each folder of the path after every
// key), until the field holds it: once the program has taken the paste the field is read back
// (selected, through the primary selection) and pasted again when it differs. False when the
// field did not take the path within the seconds.
bool type_chooser_name(const desktop_program &program, const std::string &chooser, const std::string &path,
                       int seconds = desktop_wait_seconds);

// Presses Return in an open file chooser, given the focus first (a key sent while the focus is
// elsewhere reaches another window), and waits until the chooser has gone and the program is
// idle. False when the chooser stayed within the seconds.
bool accept_chooser(const desktop_program &program, const std::string &chooser, int seconds = desktop_wait_seconds);

// The whole screen into a PNG; false when it could not be taken.
bool take_screenshot(const std::string &png);

struct screen_rgb
{
    int r = 0, g = 0, b = 0;
    bool dark() const { return r < 120 && g < 120 && b < 120; }
};
// The pixels of a rectangle of a screenshot, row by row (fewer when it reaches past the edge).
std::vector<screen_rgb> screenshot_pixels(const std::string &png, int x, int y, int width, int height);

// The screen row where the light grey menu bar starts, looked for right of its titles from a
// little above the frame's reported top (window managers differ in what they report); -1 when
// it is not found.
int menu_bar_top(const std::string &png, const screen_rect &frame);
// The left and right ends of the dark runs along the menu bar: the titles' words, in screen
// columns counted from the frame's left.
std::vector<std::pair<int, int>> title_columns(const std::string &png, const screen_rect &frame, int bar_top);

// How many pixels of a rectangle of a screenshot match.
int count_screen_pixels(const std::string &png, const screen_rect &area,
                        const std::function<bool(const screen_rgb &)> &match);

// The frame of a program just started and its menu bar.
struct program_frame
{
    std::string window;
    screen_rect frame;
    int bar_top = -1;
    std::vector<std::pair<int, int>> titles; // File, Edit, Transformation, Script, Help
    // The screen column of the middle of menu title k.
    int title_x(size_t k) const { return frame.x + (titles[k].first + titles[k].second) / 2; }
};
// Starts the program on args, waits until it is idle with its frame shown, keeps a screenshot of
// the screen as screenshots/<name>.png and finds the five menu titles in it.  Empty when all went
// well, else what failed.
std::string start_program_frame(desktop_program *program, const std::string &config_folder,
                                const std::vector<std::string> &args, const std::string &name, program_frame *out);

// Opens a transformation's window as a person does who types its title into the frame: the first
// letter opens Quick Pick and the rest goes to its field once it shows (letters typed while it
// is still opening reach the frame it disables, and are lost). Tried up to four times, as a busy
// machine can lose keys; empty when the window (titled exactly so) did not show once the program
// had taken the keys.
std::string open_by_title(const desktop_program &program, const std::string &frame_window, const std::string &title);
// Opens a window from menu `menu` of the frame with the keyboard, as a person does: a click on the
// menu's title, the keys (xdotool key names) that walk to the item, then Return. A screenshot of
// the open menu is kept in menu_png when one is named; one that could not be taken fails the test
// and the opening (the menu is closed unchosen). Tried up to four times, as a busy machine can
// lose keys; empty when no window titled exactly so showed.
std::string open_from_menu(const desktop_program &program, const program_frame &pf, size_t menu,
                           const std::string &keys, const std::string &title, const std::string &menu_png = {});
// The same with the menu named by its title: "File", "Edit", "Transformation", "Script", "Help".
std::string open_from_menu(const desktop_program &program, const program_frame &pf, const std::string &menu,
                           const std::string &keys, const std::string &title, const std::string &menu_png = {});
// Opens menu `menu` of the frame and walks the keys without choosing (for a look at the open
// menu); the menu is left open. False when the program did not settle.
bool walk_menu(const desktop_program &program, const program_frame &pf, size_t menu, const std::string &keys);
// Presses Escape in the window until no window of the title is left; false when it stayed (a
// busy machine can let the key reach the window before it has the focus).
bool close_with_escape(const desktop_program &program, const std::string &window, const std::string &title);
