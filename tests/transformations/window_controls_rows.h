// The table the window controls test compares windows with, in one part per family of windows:
// each part lists its windows' controls and names the windows it lists whole.
#pragma once

#include <span>
#include <vector>

#include "tests/support/control_table.h"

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
