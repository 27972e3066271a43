// Slide Show: a batch output step that collects one picture per file, fitted to a screen size
// in monitor colours, and plays them in a borderless topmost window when the batch ends.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct image;
struct pixel_buffer;

// Box of the slides: 0 Full Screen, 1 640x480, 2 1024x768, 3 1920x1200; set from the line of the
// step whose settings were read last.
extern int32_t slide_window_size;

struct slide
{
    slide *previous;
    slide *next;
    pixel_buffer *picture; // RGB24 in monitor colours
    double delay;          // seconds; 0 or less: until a key or a click
};

// The collected slides, oldest first.
slide *get_slide_list();
int count_slides();

// Prepares a slide for the code's box and appends it; true when memory runs out.
bool add_slide(const pixel_buffer *source, double delay, int code);
// Batch start: the next slide added starts a new list.
void restart_slide_list();
// Batch end: plays the collected slides, then frees them.
void free_slide_list();
// Plays the list in the viewer and returns when it closes.
void show_slide_show(int code);

LRESULT slide_show_viewer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
constexpr UINT_PTR slide_timer_id = 104;

uint8_t run_slide_show(image *input, image *output, int argc, char16_t **argv);
uint8_t open_slide_show(image *img, int argc, char16_t **argv);
