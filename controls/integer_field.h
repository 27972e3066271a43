// Two labelled text fields built around a system edit child.  The integer control holds a whole
// number within its limits, with a small up/down arrow bitmap: typed text applies after the
// text-delay preference without further typing (integer_changed_message, lparam the value),
// arrow clicks step by 1.  The pedit control holds free text and reports every change that
// the program did not make itself (pedit_changed_message).
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int integer_edit_id = 102;
constexpr int pedit_edit_id = 100;
constexpr UINT_PTR integer_text_timer = 103;

struct integer_control
{
    int32_t control_id;
    int32_t minimum;
    int32_t maximum;
    int32_t value;
    int32_t arrows_x;     // client x where the arrow bitmap begins
    uint8_t text_pending; // typed text waits for the delay timer
    uint8_t committing;   // the control itself is rewriting the edit text
    char16_t label[81];
    int32_t label_width;
    int32_t edit_width;
    HWND parent;
    HWND edit;
    pixel_buffer arrows;
    ui_font font;
};

struct pedit_control
{
    int32_t control_id;
    int32_t maximum_length; // as given; typing is not limited by it
    char16_t label[256];
    char16_t initial_text[256];
    int32_t label_width;
    int32_t edit_width;
    HWND parent;
    HWND edit;
    uint8_t text_set_by_program;
    ui_font font;
};

// The initial value is stored as given, unclamped.
HWND create_integer_control(int x, int y, int edit_width, HWND parent, const char16_t *label, int value, int minimum,
                            int maximum, int control_id);
// Both apply pending typed text first.  The fetch stores the value and answers whether it
// differs from what the int held.
int get_integer_control_value(HWND control);
bool fetch_integer_control_value(HWND control, int *value);
// The value held within the limits; no notification.
void set_integer_control_value(HWND control, int value);
integer_control *get_integer_control_state(HWND control);

HWND create_pedit(int x, int y, int edit_width, HWND parent, const char16_t *label, const char16_t *initial_text,
                  int maximum_length, int control_id);
// At most n - 1 characters and a terminator.
void get_pedit_text(HWND control, char16_t *buffer, int n);
// Not reported to the parent.
void set_pedit_text(HWND control, const char16_t *text);
pedit_control *get_pedit_state(HWND control);
