// The "Confirm Profile Conversion" dialog: an opened image's profile differs from the working
// space; convert from its own or a chosen profile, keep it, or cancel the open.
#pragma once

#include "color/profile_check.h"
#include "platform/win/win_types.h"

constexpr int profile_dialog_help_id = 102;
constexpr int profile_dialog_embedded_id = 103;
constexpr int profile_dialog_custom_id = 104;
constexpr int profile_dialog_list_id = 105;
constexpr int profile_dialog_timer_id = 200;
constexpr unsigned profile_dialog_timeout_ms = 30000;

// Runs the dialog modally; timed arms the 30-second timer after which it converts by itself
// (a batch or script runs and nobody may be there to answer).
outcome show_profile_conversion_dialog(profile_check_image *image, bool timed);
// The open dialog, null when none.
extern HWND profile_conversion_dialog;
