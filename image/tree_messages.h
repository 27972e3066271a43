// Program messages that the image tree and the recompute engine send to windows.
#pragma once

#include "platform/win/win_types.h"

constexpr UINT close_without_restore_message = WM_APP + 0x1C;
// wparam the image whose mask slot gained or lost its mask (0 when the slot was emptied),
// lparam the slot number.
constexpr UINT mask_changed_message = WM_APP + 0x22;
constexpr UINT discard_mask_message = WM_APP + 0x23;
constexpr UINT input_changed_message = WM_APP + 0x2C;
// Transformation windows read it as "input replaced", tool windows as "refresh".
constexpr UINT input_replaced_message = WM_APP + 0x2D;
constexpr UINT tool_refresh_message = WM_APP + 0x2D;
constexpr UINT input_removed_message = WM_APP + 0x2E;
constexpr UINT layout_changed_message = WM_APP + 0x2F;
constexpr UINT image_inserted_after_message = WM_APP + 0x30;
constexpr UINT image_deleting_message = WM_APP + 0x3A;

// lParam of the program's own OK request (WM_COMMAND 1) to a transformation window.
constexpr LPARAM program_ok_request = -99999;
