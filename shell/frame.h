// The frame window: the program's one top-level window with its menu bar, bars, browser and
// image panes; its procedure receives every command, key, mouse and wheel event of the panes.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

constexpr const char16_t *frame_class_name = u"LMA8 Frame Window";

LRESULT frame_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Registers the frame's class; true on failure.
bool register_frame_class();

// The wheel: a notch more than two seconds after the previous one only arms it, unless a
// modifier key is held.  Records now as the last wheel time; true when the notch zooms.
bool take_wheel_notch(uint32_t now, bool modifier);
extern uint32_t last_wheel_time;

// Zooming a pane about an image point belongs to the display code, which installs these;
// missing members do nothing.  Pane 0 single, 1 input, 2 output, -1 none.
struct pane_zoom_hooks
{
    void (*zoom_display_at)(int pane, double x, double y, double factor, bool move_cursor);
    void (*zoom_display_out_at)(int pane, double x, double y);
};
extern pane_zoom_hooks pane_zoom_calls;

// Files asked to open while the program is busy wait here for the frame's timer.
void queue_file_open(const char16_t *path);
void open_queued_files();
int count_queued_files();
// Any of the conditions under which a file asked to open must wait.
bool is_frame_busy();
// Whether work is under way or due at once: a file opening or queued to open, a recompute, a
// transformation's run, a batch.  An open window that waits for a person is not work.
bool is_frame_working();
// Heard as a loop waiting for a person's answer starts and ends (set_person_wait_listener).
void note_person_wait(bool starts);

// Presses OK in the current image's open transformation window; its answer, or 0 when none.
LRESULT commit_current_transformation();
