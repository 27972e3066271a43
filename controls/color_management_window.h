// The Color Management Settings window (class "ColorManagement"): every colour-management
// setting, applied at once; OK keeps and saves them, Cancel may return to those in force when
// the window opened.  It also loads and saves named settings files and prints a summary of the
// installed profiles.
#pragma once

#include "platform/win/win.h"

constexpr int cm_ok_id = 100;
constexpr int cm_cancel_id = 101;
constexpr int cm_enabled_id = 102;
constexpr int cm_working_rgb_id = 103;
constexpr int cm_working_gray_id = 104;
constexpr int cm_assumed_rgb_id = 105;
constexpr int cm_assumed_gray_id = 106;
constexpr int cm_camera_rgb_id = 107;
constexpr int cm_camera_gray_id = 108;
constexpr int cm_monitor_source_id = 109;
constexpr int cm_monitor_profile_id = 110;
constexpr int cm_monitor_intent_id = 111;
constexpr int cm_monitor_proofing_intent_id = 112;
constexpr int cm_on_mismatch_id = 113;
constexpr int cm_on_batch_mismatch_id = 114;
constexpr int cm_on_multiple_mismatch_id = 115;
constexpr int cm_on_transformation_mismatch_id = 116;
constexpr int cm_proofing_profile_id = 117;
constexpr int cm_proofing_intent_id = 118;
constexpr int cm_gamut_alarm_id = 119;
constexpr int cm_gamut_color_id = 120;
constexpr int cm_curves_list_id = 121;
constexpr int cm_curves_check_id = 122;
constexpr int cm_thumbnails_id = 123;
constexpr int cm_apply_command = 124;
constexpr int cm_load_id = 125;
constexpr int cm_save_id = 126;
constexpr int cm_help_id = 127;
constexpr int cm_print_id = 128;

// The open window, null when none.
extern HWND color_management_window;
// Set once the window changed a setting.
bool is_color_management_modified();

// What the frame adds; a missing member does nothing.
struct color_management_window_hooks
{
    // The proofing toolbar shows the settings.
    void (*update_proofing_buttons)();
};
extern color_management_window_hooks color_management_calls;

void open_color_management_window();
LRESULT color_management_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The monitor curves list (an empty label, "None", then the names in the folder); the count of
// characters written, measured only when list is null.
int list_monitor_curves_files(char16_t *list);
// Prints the summary of the installed profiles on a printer DC with a document open; true on
// failure.
bool print_profile_summary(HDC dc);
// The date line of the summary: "%d-%s-%d %d:%2zd" with the month's abbreviation.
void format_summary_date(char16_t *text, int size, int day, const char16_t *month, int year, int hour, int minute);
