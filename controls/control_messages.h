// The messages the program's own controls send (wparam the control id unless stated).
#pragma once

#include "image/tree_messages.h"
#include "platform/win/win_types.h"

constexpr UINT curve_changed_message = WM_APP + 0x00;
constexpr UINT popup_list_changed_message = WM_APP + 0x01; // lparam the index
// wparam the amount control's id, lparam 0: its record changed.
constexpr UINT amount_changed_message = WM_APP + 0x02;
constexpr UINT slider_released_message = WM_APP + 0x03;
constexpr UINT slider_moved_message = WM_APP + 0x04;
constexpr UINT color_changed_message = WM_APP + 0x05; // lparam 0x00BBGGRR
constexpr UINT color_picker_closed_message = WM_APP + 0x06;
constexpr UINT colorline_changed_message = WM_APP + 0x07;
constexpr UINT image_select_changed_message = WM_APP + 0x08;
constexpr UINT huesat_changed_message = WM_APP + 0x09;
constexpr UINT pedit_changed_message = WM_APP + 0x0A;
constexpr UINT font_select_changed_message = WM_APP + 0x0B;
constexpr UINT float_curve_changed_message = WM_APP + 0x0C;
constexpr UINT integer_changed_message = WM_APP + 0x0D; // lparam the value
constexpr UINT popup_list_commit_message = WM_APP + 0x0E;
constexpr UINT popup_list_closed_message = WM_APP + 0x0F;
constexpr UINT image_menu_choice_message = WM_APP + 0x10;
constexpr UINT mask_menu_choice_message = WM_APP + 0x11;
constexpr UINT compass_changed_message = WM_APP + 0x12;
constexpr UINT compass_dragged_message = WM_APP + 0x13;
constexpr UINT drop_shadow_changed_message = WM_APP + 0x14;
constexpr UINT drop_shadow_closed_message = WM_APP + 0x15;
constexpr UINT hs_select_changed_message = WM_APP + 0x17;
constexpr UINT image_bar_click_message = WM_APP + 0x18;
constexpr UINT image_bar_right_click_message = WM_APP + 0x19;
constexpr UINT filter_pack_changed_message = WM_APP + 0x1A;
constexpr UINT palette_changed_message = WM_APP + 0x1D;
constexpr UINT pick_image_message = WM_APP + 0x1E; // wparam the image
// To a control: act as if clicked, or take the image probe again (lparam, for a control that
// probes, the image's pixels or 0).
constexpr UINT activate_control_message = WM_APP + 0x27;
// Sent by a control to its parent before it acts on a click, so that the parent can release
// the image probe first.
constexpr UINT control_clicked_message = WM_APP + 0x31;
constexpr UINT dynamic_range_released_message = WM_APP + 0x33;
constexpr UINT dynamic_range_moved_message = WM_APP + 0x34;
constexpr UINT text_control_changed_message = WM_APP + 0x35; // lparam the text settings
constexpr UINT text_control_closed_message = WM_APP + 0x36;
constexpr UINT tab_next_field_message = WM_APP + 0x37;
constexpr UINT tab_previous_field_message = WM_APP + 0x38;
constexpr UINT color_swatch_right_click_message = WM_APP + 0x39;
constexpr UINT close_mask_windows_message = WM_APP + 0x3F;
