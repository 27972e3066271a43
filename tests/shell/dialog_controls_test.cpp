// The program's own dialogs and tool windows against a table of what each should offer: the
// kind, text and items of each control, under each choice of each of its popups and with each
// check box clicked.  A modal dialog is listed while its loop waits, then cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_management.h"
#include "color/color_settings.h"
#include "controls/amount_control.h"
#include "controls/canceled_dialog.h"
#include "controls/card_to_folder_dialog.h"
#include "controls/color_management_window.h"
#include "controls/color_select.h"
#include "controls/colorline_control.h"
#include "controls/curve_editor.h"
#include "controls/curve_painting.h"
#include "controls/drop_shadow_control.h"
#include "controls/geotag_dialog.h"
#include "controls/histogram_window.h"
#include "controls/image_info_window.h"
#include "controls/measure_window.h"
#include "controls/palette_window.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/preview_window.h"
#include "controls/profile_dialog.h"
#include "controls/readout_window.h"
#include "controls/rename_dialog.h"
#include "controls/save_dialogs.h"
#include "controls/search_list_dialog.h"
#include "controls/text_control.h"
#include "controls/text_settings.h"
#include "display/magnifier.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/amount_settings.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "print/gray_calibration.h"
#include "print/print_preview.h"
#include "print/print_settings.h"
#include "profiles/monitor_curves_window.h"
#include "scripts/batch/missing_file_dialog.h"
#include "scripts/batch_control.h"
#include "scripts/image_copies.h"
#include "scripts/plugins.h"
#include "scripts/recover_workspace_dialog.h"
#include "shell/about_box.h"
#include "shell/caption_dialog.h"
#include "shell/favorites_window.h"
#include "shell/font_size_window.h"
#include "shell/move_to_dialog.h"
#include "shell/preferences_window.h"
#include "shell/quick_pick.h"
#include "shell/show_dependencies.h"
#include "shell/theme_window.h"
#include "tests/color/color_test_support.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/support/control_table.h"
#include "tests/support/window_room.h"
#include "transformations/generated/layout.h"
#include "transformations/generated/layout_window.h"
#include "transformations/geometry/crop_window.h"
#include "transformations/transformation_table.h"

namespace
{

// The hour offsets of the time-zone lists, the minus as U+2212.
constexpr const char *dialog_time_zone_hours =
    "\u221212|\u221211|\u221210|\u221209|\u221208|\u221207|\u221206|\u221205|\u221204|\u221203|\u221202|\u221201|"
    "+00|+01|+02|+03|+04|+05|+06|+07|+08|+09|+10|+11|+12|+13|+14";

// A row gives the dialog's name as the test opens it, then the control's id, kind, text and items,
// and last the state it is offered in. Id 0 is used where no fixed id is described, as for labels.
// A nullptr text or item list stands for wording that varies, and a line break inside a text
// separates alternative wordings. In the last field "off" marks a control that is not offered, and
// "104=0" one that is offered while control 104 stands at entry 0: the Color picker's 105 goes
// with RGB, not with HSV or HSL.
const expected_control dialog_rows[] = {
    {u"About Lumora", 0, "label", "Lumora %d.%d.%d", "", ""},
    {u"About Lumora", 0, "label", nullptr, "", ""}, // the rights and credit lines
    {u"About Lumora", 0, "label", "Display: %d x %d @ %d-bits/pixel", "", ""},
    {u"About Lumora", 0, "label", "Threads: %d", "", ""},
    {u"About Lumora", 0, "label", "Tablet Detected - %s\nNo Tablet Detected", "", ""},
    {u"About Lumora", 0, "label", "Memory Load: %d%%", "", ""},

    {u"Change Transformation Caption or Comment", 1, "push", "OK", "", ""},
    {u"Change Transformation Caption or Comment", 2, "push", "Cancel", "", ""},
    {u"Change Transformation Caption or Comment", 0, "label", "Caption:", "", ""},
    {u"Change Transformation Caption or Comment", 0, "label", "Comment:", "", ""},
    {u"Change Transformation Caption or Comment", 0, "edit", nullptr, "", ""}, // the caption and the comment

    // The wheel view in colour mode; its scroll bars show when zoomed.
    {u"Color picker", 100, "bar", "Settings|Help", "", ""},
    {u"Color picker", 101, "bar", "Probe", "", ""},
    {u"Color picker", 112, "bar", "Zoom In|Zoom Out", "", ""},
    {u"Color picker", 115, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only", "", ""},
    {u"Color picker", 113, "scrollbar", "", "", "off"},
    {u"Color picker", 114, "scrollbar", "", "", "off"},
    {u"Color picker", 106, "edit", nullptr, "", ""},
    {u"Color picker", 107, "edit", nullptr, "", ""},
    {u"Color picker", 108, "edit", nullptr, "", ""},
    {u"Color picker", 104, "popup", "", "RGB|HSV|HSL", ""},
    {u"Color picker", 105, "popup", "", "Percent|Decimal|Hex", "104=0"},
    {u"Color picker", 102, "filter pack", "", "", "off"},
    {u"Color picker", 103, "push", "Reset", "", "off"},
    {u"Color picker", 110, "label", "Color Temperature: %0f\u00b0K", "", "off"},
    {u"Color picker", 111, "slider", "", "", "off"},

    {u"Color picker: zoomed", 100, "bar", "Settings|Help", "", ""},
    {u"Color picker: zoomed", 101, "bar", "Probe", "", ""},
    {u"Color picker: zoomed", 112, "bar", "Zoom In|Zoom Out", "", ""},
    {u"Color picker: zoomed", 115, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only", "", ""},
    {u"Color picker: zoomed", 113, "scrollbar", "", "", ""},
    {u"Color picker: zoomed", 114, "scrollbar", "", "", ""},
    {u"Color picker: zoomed", 106, "edit", nullptr, "", ""},
    {u"Color picker: zoomed", 107, "edit", nullptr, "", ""},
    {u"Color picker: zoomed", 108, "edit", nullptr, "", ""},
    {u"Color picker: zoomed", 104, "popup", "", "RGB|HSV|HSL", ""},
    {u"Color picker: zoomed", 105, "popup", "", "Percent|Decimal|Hex", "104=0"},
    {u"Color picker: zoomed", 102, "filter pack", "", "", "off"},
    {u"Color picker: zoomed", 103, "push", "Reset", "", "off"},
    {u"Color picker: zoomed", 110, "label", "Color Temperature: %0f\u00b0K", "", "off"},
    {u"Color picker: zoomed", 111, "slider", "", "", "off"},

    {u"Color picker: Filter Pack", 100, "bar", "Settings|Help", "", ""},
    {u"Color picker: Filter Pack", 101, "bar", "Probe", "", ""},
    {u"Color picker: Filter Pack", 112, "bar", "Zoom In|Zoom Out", "", "off"},
    {u"Color picker: Filter Pack", 115, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only", "",
     "off"},
    {u"Color picker: Filter Pack", 113, "scrollbar", "", "", "off"},
    {u"Color picker: Filter Pack", 114, "scrollbar", "", "", "off"},
    {u"Color picker: Filter Pack", 106, "edit", nullptr, "", ""},
    {u"Color picker: Filter Pack", 107, "edit", nullptr, "", ""},
    {u"Color picker: Filter Pack", 108, "edit", nullptr, "", ""},
    {u"Color picker: Filter Pack", 104, "popup", "", "RGB|HSV|HSL", ""},
    {u"Color picker: Filter Pack", 105, "popup", "", "Percent|Decimal|Hex", "104=0"},
    {u"Color picker: Filter Pack", 102, "filter pack", "", "", ""},
    {u"Color picker: Filter Pack", 103, "push", "Reset", "", ""},
    {u"Color picker: Filter Pack", 110, "label", "Color Temperature: %0f\u00b0K", "", "off"},
    {u"Color picker: Filter Pack", 111, "slider", "", "", "off"},

    {u"Color picker: Color Temperature", 100, "bar", "Settings|Help", "", ""},
    {u"Color picker: Color Temperature", 101, "bar", "Probe", "", ""},
    {u"Color picker: Color Temperature", 112, "bar", "Zoom In|Zoom Out", "", "off"},
    {u"Color picker: Color Temperature", 115, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only",
     "", "off"},
    {u"Color picker: Color Temperature", 113, "scrollbar", "", "", "off"},
    {u"Color picker: Color Temperature", 114, "scrollbar", "", "", "off"},
    {u"Color picker: Color Temperature", 106, "edit", nullptr, "", ""},
    {u"Color picker: Color Temperature", 107, "edit", nullptr, "", ""},
    {u"Color picker: Color Temperature", 108, "edit", nullptr, "", ""},
    {u"Color picker: Color Temperature", 104, "popup", "", "RGB|HSV|HSL", ""},
    {u"Color picker: Color Temperature", 105, "popup", "", "Percent|Decimal|Hex", "104=0"},
    {u"Color picker: Color Temperature", 102, "filter pack", "", "", "off"},
    {u"Color picker: Color Temperature", 103, "push", "Reset", "", "off"},
    {u"Color picker: Color Temperature", 110, "label", "Color Temperature: %0f\u00b0K", "", ""},
    {u"Color picker: Color Temperature", 111, "slider", "", "", ""},

    // A grey level: the ramp alone, no wheel.
    {u"Color picker: gray", 100, "bar", "Settings|Help", "", ""},
    {u"Color picker: gray", 101, "bar", "Probe", "", ""},
    {u"Color picker: gray", 112, "bar", "Zoom In|Zoom Out", "", "off"},
    {u"Color picker: gray", 115, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only", "", "off"},
    {u"Color picker: gray", 113, "scrollbar", "", "", "off"},
    {u"Color picker: gray", 114, "scrollbar", "", "", "off"},
    {u"Color picker: gray", 106, "edit", nullptr, "", ""},
    {u"Color picker: gray", 107, "edit", nullptr, "", ""},
    {u"Color picker: gray", 108, "edit", nullptr, "", ""},
    {u"Color picker: gray", 104, "popup", "", "RGB|HSV|HSL", ""},
    {u"Color picker: gray", 105, "popup", "", "Percent|Decimal|Hex", "104=0"},
    {u"Color picker: gray", 102, "filter pack", "", "", "off"},
    {u"Color picker: gray", 103, "push", "Reset", "", "off"},
    {u"Color picker: gray", 110, "label", "Color Temperature: %0f\u00b0K", "", "off"},
    {u"Color picker: gray", 111, "slider", "", "", "off"},

    // The profile lists offer the installed profiles.
    {u"Color Management", 125, "push", "Load...", "", ""},
    {u"Color Management", 126, "push", "Save As...", "", ""},
    {u"Color Management", 128, "push", "Print Profile List...", "", ""},
    {u"Color Management", 101, "push", "Cancel", "", ""},
    {u"Color Management", 100, "push", "OK", "", ""},
    {u"Color Management", 127, "bar", "Help", "", ""},
    {u"Color Management", 0, "label", "Color Management:", "", ""},
    {u"Color Management", 0, "label", "RGB Working Color Space:", "", ""},
    {u"Color Management", 0, "label", "RGB Assumed File Profile:", "", ""},
    {u"Color Management", 0, "label", "RGB Assumed Camera Profile:", "", ""},
    {u"Color Management", 0, "label", "Gray Working Color Space:", "", ""},
    {u"Color Management", 0, "label", "Gray Assumed File Profile:", "", ""},
    {u"Color Management", 0, "label", "Gray Assumed Camera Profile:", "", ""},
    {u"Color Management", 0, "label", "On Profile Mismatch:", "", ""},
    {u"Color Management", 0, "label", "On Startup:", "", ""},
    {u"Color Management", 0, "label", "Monitor Profile:", "", ""},
    {u"Color Management", 0, "label", "Monitor Rendering Intent:", "", ""},
    {u"Color Management", 0, "label", "Color Manage Thumbnails:", "", ""},
    {u"Color Management", 0, "label", "Proofing Profile:", "", ""},
    {u"Color Management", 0, "label", "Proofing Rendering Intent:", "", ""},
    {u"Color Management", 0, "label", "Monitor Proofing Rendering Intent:", "", ""},
    {u"Color Management", 0, "label", "Gamut Alarm:", "", ""},
    {u"Color Management", 0, "label", "Monitor Curves On Startup:", "", ""},
    {u"Color Management", 102, "popup", "", "Disabled|Enabled", ""},
    {u"Color Management", 103, "popup", "", nullptr, ""},
    {u"Color Management", 105, "popup", "", nullptr, ""},
    {u"Color Management", 107, "popup", "", nullptr, ""},
    {u"Color Management", 104, "popup", "", nullptr, ""},
    {u"Color Management", 106, "popup", "", nullptr, ""},
    {u"Color Management", 108, "popup", "", nullptr, ""},
    {u"Color Management", 113, "popup", "Open File:", "Ask on Mismatch|Convert|Don't Convert", ""},
    {u"Color Management", 115, "popup", "Open List:", "Ask on Mismatch|Convert|Don't Convert", ""},
    {u"Color Management", 114, "popup", "Batch:", "Ask on Mismatch|Convert|Don't Convert", ""},
    {u"Color Management", 116, "popup", "Transformation:", "Warn on Mismatch|No Warning", ""},
    {u"Color Management", 109, "popup", "",
     "Set Monitor Profile from System Settings|Ignore System Monitor Profile Settings", ""},
    {u"Color Management", 110, "popup", "", nullptr, ""},
    {u"Color Management", 111, "popup", "",
     "Maintain Full Gamut|Preserve Saturation|Preserve Identical Colors|Preserve Identical Colors and White Point|"
     "Preserve Identical Colors + Black Point Compensation",
     ""},
    {u"Color Management", 123, "popup", "", "No|Yes", ""},
    {u"Color Management", 117, "popup", "", nullptr, ""},
    {u"Color Management", 118, "popup", "",
     "Maintain Full Gamut|Preserve Saturation|Preserve Identical Colors|Preserve Identical Colors and White Point|"
     "Preserve Identical Colors + Black Point Compensation",
     ""},
    {u"Color Management", 112, "popup", "",
     "Maintain Full Gamut|Preserve Saturation|Preserve Identical Colors|Preserve Identical Colors and White Point|"
     "Preserve Identical Colors + Black Point Compensation",
     ""},
    {u"Color Management", 119, "popup", "", "Off|On", ""},
    {u"Color Management", 120, "swatch", "Color:", "", ""},
    {u"Color Management", 121, "popup", "", "None|...", ""}, // then the saved monitor curves
    {u"Color Management", 122, "check", "Enabled", "", ""},

    {u"Confirm Profile Conversion", 1, "push", "Convert", "", ""},
    {u"Confirm Profile Conversion", 101, "push", "Don't Convert", "", ""},
    {u"Confirm Profile Conversion", 2, "push", "Cancel", "", ""},
    {u"Confirm Profile Conversion", 102, "bar", "Help", "", ""},
    {u"Confirm Profile Conversion", 0, "label", "Pathname: %s", "", ""},
    {u"Confirm Profile Conversion", 0, "label", "Working color space: %s", "", ""},
    {u"Confirm Profile Conversion", 103, "radio", "Convert from embedded profile: %s", "", ""},
    {u"Confirm Profile Conversion", 104, "radio", "Convert from custom profile:", "", ""},
    {u"Confirm Profile Conversion", 105, "popup", "", "None|...", ""}, // then the installed RGB profiles

    // A curve's point; its caption counts the points.
    {u"Control Point", 1, "push", "OK", "", ""},
    {u"Control Point", 2, "push", "Cancel", "", ""},
    {u"Control Point", 100, "integer", "x:", "", ""},
    {u"Control Point", 102, "bar", "X Coordinate Probe", "", ""},
    {u"Control Point", 101, "integer", "y:", "", ""},
    {u"Control Point", 103, "bar", "Y Coordinate Probe", "", ""},

    {u"Copy Card to Folder", 1, "push", "Copy Files...", "", ""},
    {u"Copy Card to Folder", 101, "push", "Format Card...", "", ""},
    {u"Copy Card to Folder", 2, "push", "Cancel", "", ""},
    {u"Copy Card to Folder", 103, "bar", "Settings Menu", "", ""},
    {u"Copy Card to Folder", 104, "bar", "Help", "", ""},
    {u"Copy Card to Folder", 0, "label", "Card in:", "", ""},
    {u"Copy Card to Folder", 105, "popup", "", nullptr, ""}, // the mounted volumes
    {u"Copy Card to Folder", 106, "push", "Explore...", "", ""},
    {u"Copy Card to Folder", 0, "label", "Extension:", "", ""},
    {u"Copy Card to Folder", 107, "edit", nullptr, "", ""},
    {u"Copy Card to Folder", 0, "label", "Target folder:", "", ""},
    {u"Copy Card to Folder", 108, "edit", nullptr, "", ""},
    {u"Copy Card to Folder", 109, "bar", "Set Target Folder", "", ""},
    {u"Copy Card to Folder", 0, "label", "If folder not empty:", "", ""},
    {u"Copy Card to Folder", 111, "popup", "", "Issue a warning|Copy files anyway", ""},
    {u"Copy Card to Folder", 0, "label", "Verify:", "", ""},
    {u"Copy Card to Folder", 127, "check", "", "", ""},
    {u"Copy Card to Folder", 0, "label", "Erase files when done:", "", ""},
    {u"Copy Card to Folder", 102, "check", "", "", ""},
    {u"Copy Card to Folder", 0, "label", "Merge subfolders:", "", ""},
    {u"Copy Card to Folder", 128, "check", "", "", ""},
    {u"Copy Card to Folder", 0, "label", "File by date:", "", ""},
    {u"Copy Card to Folder", 112, "check", "", "", ""},
    {u"Copy Card to Folder", 0, "label", "File by extension:", "", ""},
    {u"Copy Card to Folder", 113, "check", "", "", ""},
    {u"Copy Card to Folder", 0, "label", "If already exists:", "", ""},
    {u"Copy Card to Folder", 110, "popup", "", "Overwrite|Ask|Skip", ""},
    {u"Copy Card to Folder", 0, "label", "Geotag:", "", ""},
    {u"Copy Card to Folder", 119, "check", "", "", ""},
    // Rows 12 to 14 while Geotag is on, its time offset while Time Zone is on too.
    {u"Copy Card to Folder", 0, "label", "Time Zone:", "", "119=1"},
    {u"Copy Card to Folder", 122, "check", "", "", "119=1"},
    {u"Copy Card to Folder", 123, "popup", "", dialog_time_zone_hours, "122=1"},
    {u"Copy Card to Folder", 124, "popup", "", ":00|:15|:30|:45", "122=1"},
    {u"Copy Card to Folder", 125, "check", "DST", "", "122=1"},
    {u"Copy Card to Folder", 0, "label", "GPX or Other Log File:", "", "119=1"},
    {u"Copy Card to Folder", 120, "edit", nullptr, "", "119=1"},
    {u"Copy Card to Folder", 121, "bar", "Select GPX file", "", "119=1"},
    {u"Copy Card to Folder", 0, "label", "Save Originals:", "", "119=1"},
    {u"Copy Card to Folder", 126, "check", "", "", "119=1"},
    {u"Copy Card to Folder", 0, "label", nullptr, "", ""}, // the two status lines
    {u"Copy Card to Folder", 0, "card progress", nullptr, "", ""},

    {u"Create Color Line from Image", 100, "bar", "Help", "", ""},
    {u"Create Color Line from Image", 101, "push", "Save As...", "", ""},
    {u"Create Color Line from Image", 102, "integer", "Number of colors:", "", ""},
    {u"Create Color Line from Image", 103, "colorline", "", "", ""},

    // The TIFF tab in front; the tab strip is drawn by the dialog itself.
    // Crop's four custom pairs, each row numbered.
    // Over the Layout page, no panel current.
    {u"Create Grid", 1, "push", "OK", "", ""},
    {u"Create Grid", 2, "push", "Cancel", "", ""},
    {u"Create Grid", 100, "push", "Preview", "", ""},
    {u"Create Grid", 0, "label", "Panel Width:", "", ""},
    {u"Create Grid", 101, "edit", nullptr, "", ""},
    {u"Create Grid", 0, "label", "Panel Height:", "", ""},
    {u"Create Grid", 102, "edit", nullptr, "", ""},
    {u"Create Grid", 0, "label", "Left Margin:", "", ""},
    {u"Create Grid", 103, "edit", "0", "", ""},
    {u"Create Grid", 0, "label", "Right Margin:", "", ""},
    {u"Create Grid", 104, "edit", "0", "", ""},
    {u"Create Grid", 0, "label", "Top Margin:", "", ""},
    {u"Create Grid", 105, "edit", "0", "", ""},
    {u"Create Grid", 0, "label", "Bottom Margin:", "", ""},
    {u"Create Grid", 106, "edit", "0", "", ""},
    {u"Create Grid", 0, "label", "Columns:", "", ""},
    {u"Create Grid", 107, "edit", "2", "", ""},
    {u"Create Grid", 0, "label", "Rows:", "", ""},
    {u"Create Grid", 108, "edit", "2", "", ""},

    {u"Custom Proportions", 1, "push", "OK", "", ""},
    {u"Custom Proportions", 2, "push", "Cancel", "", ""},
    {u"Custom Proportions", 0, "label", "Width", "", ""},
    {u"Custom Proportions", 0, "label", "Height", "", ""},
    {u"Custom Proportions", 0, "label", "%d ", "", ""},
    {u"Custom Proportions", 100, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 104, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 108, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 112, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 200, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 204, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 208, "edit", "%3zf", "", ""},
    {u"Custom Proportions", 212, "edit", "%3zf", "", ""},

    {u"Default File Save Options", 1, "push", "OK", "", ""},
    {u"Default File Save Options", 2, "push", "Cancel", "", ""},
    {u"Default File Save Options", 102, "check", "Ask for options on save", "", ""},
    {u"Default File Save Options", 103, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", ""},
    {u"Default File Save Options", 104, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},
    {u"Default File Save Options", 105, "popup", "Compression:", "None|LZW|ZIP", ""},
    {u"Default File Save Options", 107, "check", "Ask for options on save", "", "off"},
    {u"Default File Save Options", 108, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", "off"},
    {u"Default File Save Options", 109, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     "off"},
    {u"Default File Save Options", 110, "check", "Show summary info after save", "", "off"},
    {u"Default File Save Options", 0, "label", "JPEG Quality: %1zf%%", "", "off"},
    {u"Default File Save Options", 112, "slider", "", "", "off"},
    {u"Default File Save Options", 113, "popup", "Chroma Subsampling:", "4:2:0|4:2:2|4:4:4|4:4:0", "off"},
    {u"Default File Save Options", 114, "check", "Ask for options on save", "", "off"},
    {u"Default File Save Options", 115, "popup", "Version:", "BMP V5 (includes profile)|BMP V1 (no profile)", "off"},
    {u"Default File Save Options", 116, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     "off"},
    {u"Default File Save Options", 117, "check", "Ask for options on save", "", "off"},
    {u"Default File Save Options", 118, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", "off"},
    {u"Default File Save Options", 119, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     "off"},
    {u"Default File Save Options", 121, "check", "Ask for options on save", "", "off"},
    {u"Default File Save Options", 122, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     "off"},

    // Its caption is the image's.
    {u"Save Images As", 0, "push", "OK", "", ""},
    {u"Save Images As", 0, "popup",
     "Save Images As:", "TIFF uncompressed|TIFF LZW|TIFF ZIP|JPEG 95%|JPEG 90%|JPEG 85%|JPEG 80%|JPEG 75%", ""},
    {u"Save Images As", 101, "check", "Use same setting for remaining files in script", "", ""},

    {u"Select Branch", 1, "push", "OK", "", ""},
    {u"Select Branch", 2, "push", "Cancel", "", ""},
    {u"Select Branch", 100, "popup", "Move to:", "Branch 1|Branch 2", ""},

    // One button per dependent image, the others hidden.
    // For the Layout page's current panel.
    {u"Set Panel Size and Location", 1, "push", "OK", "", ""},
    {u"Set Panel Size and Location", 2, "push", "Cancel", "", ""},
    {u"Set Panel Size and Location", 0, "label", "Width:", "", ""},
    {u"Set Panel Size and Location", 100, "edit", nullptr, "", ""},
    {u"Set Panel Size and Location", 0, "label", "Height:", "", ""},
    {u"Set Panel Size and Location", 101, "edit", nullptr, "", ""},
    {u"Set Panel Size and Location", 0, "label", "Lower Left Corner X:", "", ""},
    {u"Set Panel Size and Location", 102, "edit", nullptr, "", ""},
    {u"Set Panel Size and Location", 0, "label", "Lower Left Corner Y:", "", ""},
    {u"Set Panel Size and Location", 103, "edit", nullptr, "", ""},

    {u"Show Dependencies", 101, "bar", "Go back to previous transformation", "", ""},
    {u"Show Dependencies", 100, "bar", "Help", "", ""},
    {u"Show Dependencies", 0, "push", "%d - %s\n%s - %s", "", ""},

    // The text tool window, at the default settings.
    {u"Text", 200, "bar", "Help", "", ""},
    {u"Text", 100, "font select", "Font:", "", ""},
    {u"Text", 107, "integer", "Font Size (pixels):", "", ""},
    {u"Text", 108, "bar", "Bold|Italic", "", ""},
    {u"Text", 111, "bar", "Drop Shadow", "", ""},
    {u"Text", 105, "bar", "Left-Align Multiline Text|Right-Align Multiline Text|Center Multiline Text", "", ""},
    {u"Text", 109, "popup", "Line spacing:", "0.5|0.625|0.75|0.875|1.0|1.125|1.25|1.375|1.5|1.625|1.75|1.875|2.0", ""},
    {u"Text", 104, "popup", "Alignment:", "Center|Left|Right|Top|Bottom|Lower Left|Upper Left|Lower Right|Upper Right",
     ""},
    {u"Text", 106, "integer", "Offset:", "", "104=1,2,3,4,5,6,7,8"},
    {u"Text", 122, "compass", "", "", ""},
    {u"Text", 0, "label", "Text:", "", ""},
    {u"Text", 119, "push", "Unicode...", "", ""},
    {u"Text", 120, "push", "Macro...", "", ""},
    {u"Text", 121, "bar", "Process Updated Text", "", ""},
    {u"Text", 123, "bar", "Enlarge Text", "", ""},
    {u"Text", 103, "edit", nullptr, "", ""},
    {u"Text", 101, "swatch", "Text color:", "", ""},
    {u"Text", 112, "label", "Text Transparency: %1f", "", ""},
    {u"Text", 113, "slider", "", "", ""},
    {u"Text", 102, "swatch", "Background color:", "", ""},
    {u"Text", 114, "label", "Background Transparency: %1f", "", ""},
    {u"Text", 115, "slider", "", "", ""},
    {u"Text", 116, "integer", "Text Margins (pixels):", "", ""},
    {u"Text", 117, "swatch", "Outline color:", "", ""},
    {u"Text", 118, "integer", "Outline Width (pixels):", "", ""},

    {u"Drop Shadow", 0, "label", "Angle:", "", ""},
    {u"Drop Shadow", 100, "compass", "", "", ""},
    {u"Drop Shadow", 0, "label", "Color:", "", ""},
    {u"Drop Shadow", 107, "swatch", "", "", ""},
    {u"Drop Shadow", 101, "label", "Offset: %2f%%", "", ""},
    {u"Drop Shadow", 102, "slider", "", "", ""},
    {u"Drop Shadow", 103, "label", "Transparency: %2f%%", "", ""},
    {u"Drop Shadow", 104, "slider", "", "", ""},
    {u"Drop Shadow", 105, "label", "Softness: %2f%%", "", ""},
    {u"Drop Shadow", 106, "slider", "", "", ""},

    {u"Theme", 102, "push", "Load...", "", ""},
    {u"Theme", 103, "push", "Save As...", "", ""},
    {u"Theme", 100, "push", "Cancel", "", ""},
    {u"Theme", 101, "push", "OK", "", ""},
    {u"Theme", 104, "bar", "Help", "", ""},
    {u"Theme", 204, "swatch", "Workspace Background:", "", ""},
    {u"Theme", 205, "swatch", "Image Browser Background:", "", ""},
    {u"Theme", 206, "check", "Thumbnail border follows image border", "", ""},
    {u"Theme", 207, "swatch", "Thumbnail Border:", "", ""},
    {u"Theme", 208, "swatch", "Thumbnail Caption Background:", "", ""},
    {u"Theme", 209, "swatch", "Text", "", ""},
    {u"Theme", 210, "swatch", "Thumbnail Current Caption Background:", "", ""},
    {u"Theme", 211, "swatch", "Text:", "", ""},
    {u"Theme", 212, "swatch", "Thumbnail Upstream Caption Background:", "", ""},
    {u"Theme", 213, "swatch", "Text:", "", ""},
    {u"Theme", 214, "swatch", "Thumbnail Downstream Caption Background:", "", ""},
    {u"Theme", 215, "swatch", "Text:", "", ""},
    {u"Theme", 216, "swatch", "Thumbnail Outline:", "", ""},
    {u"Theme", 217, "swatch", "Thumbnail Connector:", "", ""},
    {u"Theme", 250, "swatch", "Menu Background:", "", ""},
    {u"Theme", 251, "swatch", "Text:", "", ""},
    {u"Theme", 252, "swatch", "Highlighted Menu Background:", "", ""},
    {u"Theme", 253, "swatch", "Text:", "", ""},
    {u"Theme", 300, "swatch", "Quick Pick Background:", "", ""},
    {u"Theme", 301, "swatch", "Quick Pick Button Background:", "", ""},
    {u"Theme", 302, "swatch", "Text:", "", ""},
    {u"Theme", 303, "swatch", "Quick Pick Grayed Button Background:", "", ""},
    {u"Theme", 304, "swatch", "Text:", "", ""},
    {u"Theme", 305, "swatch", "Quick Pick Unused Button Background:", "", ""},
    {u"Theme", 306, "swatch", "Text:", "", ""},
    {u"Theme", 307, "swatch", "Depressed Button Edge:", "", ""},

    {u"TIFF Options", 1, "push", "OK", "", ""},
    {u"TIFF Options", 2, "push", "Cancel", "", ""},
    {u"TIFF Options", 103, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", ""},
    {u"TIFF Options", 104, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},
    {u"TIFF Options", 105, "popup", "Compression:", "None|LZW|ZIP", ""},

    // Over the photo with no file behind its name, each page chosen on its tab; the headings and
    // the tabs are drawn.  The photo's name and command:
    {u"Image Info", 0, "label", "Caption:", "", ""},
    {u"Image Info", 0, "edit", "Top", "", ""},
    {u"Image Info", 0, "label", "Type:", "", ""},
    {u"Image Info", 0, "edit", "24-bit Color", "", ""},
    {u"Image Info", 0, "label", "Size:", "", ""},
    {u"Image Info", 0, "edit", "%d x %d @ %2zf dpi (%3zf Mpix)", "", ""},
    {u"Image Info", 0, "label", "%3zf x %3zf in", "", ""},
    {u"Image Info", 0, "label", "%0f bytes", "", ""},
    {u"Image Info", 0, "label", "Proportions:", "", ""},
    {u"Image Info", 0, "edit", "%3zf : 1", "", ""},
    {u"Image Info", 0, "label", "Profile:", "", ""},
    {u"Image Info", 0, "edit", "None", "", ""},
    {u"Image Info", 0, "label", "Filename:", "", ""},
    {u"Image Info", 0, "edit", "photo.jpg", "", ""},
    {u"Image Info", 0, "label", "Folder:", "", ""},
    {u"Image Info", 0, "edit", "/nonexistent-folder", "", ""},
    {u"Image Info", 0, "label", "Created:", "", ""},
    {u"Image Info", 0, "label", "File Size:", "", ""},
    {u"Image Info", 0, "edit", "", "", ""},
    {u"Image Info", 0, "label", "Command:", "", ""},
    {u"Image Info", 0, "edit", "None", "", ""},

    // Without metadata every value reads N/A; Subject Distance is a plain text.
    {u"Image Info: Camera", 0, "label", "Taken:", "", ""},
    {u"Image Info: Camera", 0, "label", "Focal Length:", "", ""},
    {u"Image Info: Camera", 0, "label", "Aperture:", "", ""},
    {u"Image Info: Camera", 0, "label", "Exposure:", "", ""},
    {u"Image Info: Camera", 0, "label", "ISO:", "", ""},
    {u"Image Info: Camera", 0, "label", "Camera Make:", "", ""},
    {u"Image Info: Camera", 0, "label", "Camera Model:", "", ""},
    {u"Image Info: Camera", 0, "label", "White Balance:", "", ""},
    {u"Image Info: Camera", 0, "label", "Color Space:", "", ""},
    {u"Image Info: Camera", 0, "label", "Program:", "", ""},
    {u"Image Info: Camera", 0, "label", "Exposure Mode:", "", ""},
    {u"Image Info: Camera", 0, "label", "Exp \u00b1:", "", ""},
    {u"Image Info: Camera", 0, "label", "Metering Mode:", "", ""},
    {u"Image Info: Camera", 0, "label", "Flash:", "", ""},
    {u"Image Info: Camera", 0, "label", "Info:", "", ""},
    {u"Image Info: Camera", 0, "label", "Make:", "", ""},
    {u"Image Info: Camera", 0, "label", "Model:", "", ""},
    {u"Image Info: Camera", 0, "label", "Subject Distance:", "", ""},
    {u"Image Info: Camera", 0, "label", "N/A", "", ""},
    {u"Image Info: Camera", 0, "edit", "N/A", "", ""},

    {u"Image Info: Notes", 0, "label", "Description:", "", ""},
    {u"Image Info: Notes", 0, "label", "Author:", "", ""},
    {u"Image Info: Notes", 0, "label", "Copyright:", "", ""},
    {u"Image Info: Notes", 0, "edit", "", "", ""},

    {u"Image Info: GPS", 0, "label", "Latitude:", "", ""},
    {u"Image Info: GPS", 0, "label", "Longitude:", "", ""},
    {u"Image Info: GPS", 0, "label", "Altitude:", "", ""},
    {u"Image Info: GPS", 0, "edit", "N/A", "", ""},
    {u"Image Info: GPS", 100, "push", "Locate on Google Maps", "", ""},

    // The ExifTool listing.
    {u"Image Info: All", 0, "edit", nullptr, "", ""},

    {u"JPEG Options", 1, "push", "OK", "", ""},
    {u"JPEG Options", 2, "push", "Cancel", "", ""},
    {u"JPEG Options", 108, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", ""},
    {u"JPEG Options", 109, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},
    {u"JPEG Options", 110, "check", "Show summary info after save", "", ""},
    {u"JPEG Options", 0, "label", "JPEG Quality: %1zf%%", "", ""},
    {u"JPEG Options", 112, "slider", "", "", ""},
    {u"JPEG Options", 113, "popup", "Chroma Subsampling:", "4:2:0|4:2:2|4:4:4|4:4:0", ""},

    {u"Batch Progress", 103, "push", "Terminate Batch Process", "", ""},
    {u"Batch Progress", 104, "check", "Disable Breakpoints", "", ""},
    {u"Batch Progress", 0, "label", "Current file: %s", "", ""},
    {u"Batch Progress", 0, "label", "", "", ""},

    {u"BMP Options", 1, "push", "OK", "", ""},
    {u"BMP Options", 2, "push", "Cancel", "", ""},
    {u"BMP Options", 115, "popup", "Version:", "BMP V5 (includes profile)|BMP V1 (no profile)", ""},
    {u"BMP Options", 116, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},

    // Over a step, whose input can be shown beside its output.
    {u"Magnifier", 100, "popup", "", "1/6X|1/5X|1/4X|1/3X|1/2X|1X|2X|3X|4X|5X|6X", ""},
    {u"Magnifier", 101, "bar", "Magnify Input Image|Magnify Output Image|Magnify Input and Output Images Side by Side",
     "", ""},
    {u"Magnifier", 102, "bar", "Help", "", ""},
    {u"Magnifier", 103, "bar", "Settings", "", ""},

    {u"Mask Description", 1, "push", "OK", "", ""},
    {u"Mask Description", 2, "push", "Cancel", "", ""},
    {u"Mask Description", 0, "label", "Description:", "", ""},
    {u"Mask Description", 0, "edit", nullptr, "", ""},

    {u"Measure", 100, "popup", "Measure:", "Line|Angle", ""},
    {u"Measure", 102, "popup", "Units:", "pixels|in|cm|mm", "100=0"},
    {u"Measure", 103, "bar", "Snap to horizontal/vertical/diagonal", "", "100=0"},
    {u"Measure", 104, "bar", "Help", "", ""},
    {u"Measure", 101, "edit", nullptr, "", ""},

    {u"Monitor/Printer Curves", 103, "popup", "", "1x1 Grid|2x2 Grid|4x4 Grid|6x6 Grid|8x8 Grid|10x10 Grid", ""},
    {u"Monitor/Printer Curves", 101, "push", "Load...", "", ""},
    {u"Monitor/Printer Curves", 102, "push", "Save As...", "", ""},
    {u"Monitor/Printer Curves", 100, "push", "Reset", "", ""},
    {u"Monitor/Printer Curves", 104, "bar", "Help", "", ""},

    {u"Overwrite Warning", 2, "push", "Cancel", "", ""},
    {u"Overwrite Warning", 0, "label", "A file with this pathname already exists:", "", ""},
    {u"Overwrite Warning", 0, "edit", nullptr, "", ""}, // the path, and the name proposed
    {u"Overwrite Warning", 200, "push", "Overwrite the existing file", "", ""},
    {u"Overwrite Warning", 201, "push", "Save with a different pathname:", "", ""},

    // A letter sheet, one line each for the paper, the image and the two pairs of borders.
    {u"Page Layout Details", 0, "label", "Paper Size: %3f x %3f in\nPaper Size: %2f x %2f cm\nPaper Size: %1f x %1f mm",
     "", ""},
    {u"Page Layout Details", 0, "label", "Image Size: %3f x %3f in\nImage Size: %2f x %2f cm\nImage Size: %1f x %1f mm",
     "", ""},
    {u"Page Layout Details", 0, "label",
     "Left Border: %3f  Right Border: %3f in\nLeft Border: %3f  Right Border: %3f cm\n"
     "Left Border: %3f  Right Border: %3f mm",
     "", ""},
    {u"Page Layout Details", 0, "label",
     "Top Border: %3f  Bottom Border: %3f in\nTop Border: %3f  Bottom Border: %3f cm\n"
     "Top Border: %3f  Bottom Border: %3f mm",
     "", ""},

    {u"Palette", 100, "bar", "Settings", "", ""},
    {u"Palette", 101, "bar", "Help", "", ""},
    {u"Palette", 200, "check", "Display Palette in Main Image Area", "", ""},
    {u"Palette", 201, "swatch", "", "", ""},
    {u"Palette", 202, "swatch", "", "", ""},
    {u"Palette", 203, "swatch", "", "", ""},
    {u"Palette", 204, "swatch", "", "", ""},
    {u"Palette", 205, "swatch", "", "", ""},
    {u"Palette", 206, "swatch", "", "", ""},
    {u"Palette", 207, "swatch", "", "", ""},
    {u"Palette", 208, "swatch", "", "", ""},
    {u"Palette", 209, "swatch", "", "", ""},
    {u"Palette", 210, "swatch", "", "", ""},
    {u"Palette", 211, "swatch", "", "", ""},
    {u"Palette", 212, "bar", "Palette Color 1", "", ""},
    {u"Palette", 213, "bar", "Palette Color 2", "", ""},
    {u"Palette", 214, "bar", "Palette Color 3", "", ""},
    {u"Palette", 215, "bar", "Palette Color 4", "", ""},
    {u"Palette", 216, "bar", "Palette Color 5", "", ""},
    {u"Palette", 217, "bar", "Palette Color 6", "", ""},
    {u"Palette", 218, "bar", "Palette Color 7", "", ""},
    {u"Palette", 219, "bar", "Palette Color 8", "", ""},
    {u"Palette", 220, "bar", "Palette Color 9", "", ""},
    {u"Palette", 221, "bar", "Palette Color 10", "", ""},
    {u"Palette", 222, "bar", "Palette Color 11", "", ""},

    {u"Pathname Conflict", 1, "push", "OK", "", ""},
    {u"Pathname Conflict", 2, "push", "Cancel", "", ""},
    {u"Pathname Conflict", 0, "label", "A file with this pathname is currently open:", "", ""},
    {u"Pathname Conflict", 0, "label", nullptr, "", ""}, // the path
    {u"Pathname Conflict", 100, "popup", "",
     "Save file under a different name:|Rename the open file to:|Browse for a new pathname", ""},
    {u"Pathname Conflict", 0, "edit", nullptr, "", ""},

    {u"Paste Over Existing Image", 2, "push", "Cancel", "", ""},
    {u"Paste Over Existing Image", 100, "push", "Replace Image...", "", ""},
    {u"Paste Over Existing Image", 101, "push", "Clone Current Branch...", "", ""},

    // OK and Cancel are hidden; one button per matching transformation, the used ones numbered.
    // The floating preview of the photo.
    {u"Preview", 101, "bar", "Zoom In|Zoom Out|Zoom to Fit|Zoom to 1:1", "", ""},
    {u"Preview", 102, "bar", "Help", "", ""},

    {u"Quick Pick", 1, "push", "OK", "", "off"},
    {u"Quick Pick", 2, "push", "Cancel", "", "off"},
    {u"Quick Pick", 100, "edit", nullptr, "", ""},
    {u"Quick Pick", 0, "push", "%d - %s\n%s", "", ""},

    {u"Plug-in Folders", 0, "push", "OK", "", ""},
    {u"Plug-in Folders", 0, "push", "Cancel", "", ""},
    {u"Plug-in Folders", 0, "label", "Nik Plugin Folder:", "", ""},
    {u"Plug-in Folders", 0, "label", "Topaz Plugin Folder:", "", ""},
    {u"Plug-in Folders", 0, "label", "DxO Plugin Folder:", "", ""},
    {u"Plug-in Folders", 0, "edit", nullptr, "", ""}, // the three folders
    {u"Plug-in Folders", 100, "bar", "Set Folder", "", ""},
    {u"Plug-in Folders", 101, "bar", "Set Folder", "", ""},
    {u"Plug-in Folders", 102, "bar", "Set Folder", "", ""},

    {u"PNG Options", 1, "push", "OK", "", ""},
    {u"PNG Options", 2, "push", "Cancel", "", ""},
    {u"PNG Options", 118, "popup", "Metadata:", "All|All but GPS|ICC Profile Only|None", ""},
    {u"PNG Options", 119, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},

    {u"Font Size", 102, "popup", "Font:", "Arial|Times New Roman|Calibri|Cambria|Segoe UI|Tahoma|Verdana", ""},
    {u"Font Size", 103, "bar", "Help", "", ""},
    {u"Font Size", 0, "label", "Font Scale Factor:", "", ""},
    {u"Font Size", 100, "edit", "%1f%%", "", ""},
    {u"Font Size", 101, "slider", "", "", ""},

    {u"Geotag Folder", 1, "push", "OK", "", ""},
    {u"Geotag Folder", 2, "push", "Cancel", "", ""},
    {u"Geotag Folder", 102, "bar", "Settings Menu", "", ""},
    {u"Geotag Folder", 103, "bar", "Help", "", ""},
    {u"Geotag Folder", 0, "label", "GPX or Other Log File:", "", ""},
    {u"Geotag Folder", 105, "edit", nullptr, "", ""},
    {u"Geotag Folder", 107, "bar", "Select GPX file", "", ""},
    {u"Geotag Folder", 0, "label", "Folder:", "", ""},
    {u"Geotag Folder", 106, "edit", nullptr, "", ""},
    {u"Geotag Folder", 108, "bar", "Select Folder", "", ""},
    {u"Geotag Folder", 0, "label", "Time Zone:", "", ""},
    {u"Geotag Folder", 109, "check", "", "", ""},
    // While the time-zone box is on.
    {u"Geotag Folder", 110, "popup", "", dialog_time_zone_hours, "109=1"},
    {u"Geotag Folder", 111, "popup", "", ":00|:15|:30|:45", "109=1"},
    {u"Geotag Folder", 112, "check", "DST", "", "109=1"},
    {u"Geotag Folder", 0, "label", "Save Originals:", "", ""},
    {u"Geotag Folder", 113, "check", "", "", ""},

    // The Save Printer Curve button takes an id of its own: the one described is the 95% field's.
    {u"21-Step Gray Calibration", 2, "push", "Cancel", "", ""},
    {u"21-Step Gray Calibration", 1, "push", "OK", "", ""},
    {u"21-Step Gray Calibration", 53, "bar", "Help", "", ""},
    {u"21-Step Gray Calibration", 54, "bar", "Settings", "", ""},
    {u"21-Step Gray Calibration", 0, "push", "Save Printer Curve...", "", ""},
    {u"21-Step Gray Calibration", 0, "label", "Target gamma:", "", ""},
    {u"21-Step Gray Calibration", 100, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 0, "label", "Enter measured patch densities below:", "", ""},
    {u"21-Step Gray Calibration", 0, "label", "%d%%", "", ""}, // 100% down to 0%, beside their fields
    {u"21-Step Gray Calibration", 101, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 102, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 103, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 104, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 105, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 106, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 107, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 108, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 109, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 110, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 111, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 112, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 113, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 114, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 115, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 116, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 117, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 118, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 119, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 120, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 121, "edit", nullptr, "", ""},
    {u"21-Step Gray Calibration", 0, "label", "Response Curve:", "", ""},
    {u"21-Step Gray Calibration", 0, "label", "Correction Curve:", "", ""},
    {u"21-Step Gray Calibration", 200, "curve", "", "", ""},
    {u"21-Step Gray Calibration", 201, "curve", "", "", ""},

    {u"GIF Options", 1, "push", "OK", "", ""},
    {u"GIF Options", 2, "push", "Cancel", "", ""},
    {u"GIF Options", 122, "popup", "",
     "Don't Include Script|Include Script with Image Names|Include Script with Image Copies|"
     "Include Workspace Script with Image Names|Include Workspace Script with Image Copies",
     ""},

    // Over an RGB photo, in the histogram view.
    {u"Histogram", 100, "bar", "Histogram|Waveform", "", ""},
    {u"Histogram", 101, "bar", "Help", "", ""},
    {u"Histogram", 102, "popup",
     "Color Space:", "HSV-H|HSV-S|HSV-V|HSV-HS|HSV-HB|HSL-H|HSL-S|HSL-L|HSL-HS|HSL-HB|R|G|B|RGB|Luminance", ""},
    {u"Histogram", 103, "bar", "Solid Lines|Colored by hue", "", "102=0,1,2,5,6,7"},
    {u"Histogram", 104, "label", "Expansion Factor: %2f", "", ""},
    {u"Histogram", 105, "slider", "", "", ""},
    {u"Histogram", 0, "label",
     "HSV - Hue\nHSV - Saturation\nHSV - Value\nHSV - Hue and Saturation\nHSV - Hue and Brightness\nHSL - Hue\n"
     "HSL - Saturation\nHSL - Lightness\nHSL - Hue and Saturation\nHSL - Hue and Brightness\nRed\nGreen\nBlue\nRGB\n"
     "Luminance\nCube",
     "", ""},

    {u"Histogram Options", 1, "push", "OK", "", ""},
    {u"Histogram Options", 2, "push", "Cancel", "", ""},
    {u"Histogram Options", 102, "popup", "Show:", "Curve|Histograms", ""},
    {u"Histogram Options", 103, "popup", "Expand Histograms:", "No|Yes", ""},
    {u"Histogram Options", 104, "popup", "Histogram Smoothing:", "No Smoothing|Moderate Smoothing|Heavy Smoothing", ""},
    {u"Histogram Options", 105, "popup", "Grid Divisions:", "None|4x4|8x8|10x10", ""},
    {u"Histogram Options", 106, "popup", "Probe Size:", "1x1|3x3|5x5|7x7|9x9", ""},

    {u"JPEG Summary", 1, "push", "OK", "", ""},
    {u"JPEG Summary", 100, "push", "Save Again...", "", ""},
    {u"JPEG Summary", 0, "label", "Image Size: %3zf MB", "", ""},
    {u"JPEG Summary", 0, "label", "File Size: %3zf MB", "", ""},
    {u"JPEG Summary", 0, "label", "Compression Ratio: %3zf : 1", "", ""},

    {u"Edit Search List", 100, "push", "OK", "", ""},
    {u"Edit Search List", 101, "push", "Cancel", "", ""},
    {u"Edit Search List", 103, "bar", "Settings", "", ""},
    {u"Edit Search List", 108, "bar",
     "Move current rule up one position|Move current rule down one position|Insert new rule|Remove current rule", "",
     ""},
    {u"Edit Search List", 102, "bar", "Help", "", ""},
    {u"Edit Search List", 104, "popup", "Type:", "None|Drive Letter|Folder|Relative", ""},
    {u"Edit Search List", 105, "edit", nullptr, "", "104=2"},
    {u"Edit Search List", 106, "bar", "Set Folder", "", "104=2"},
    {u"Edit Search List", 107, "popup", "Drive:", nullptr, "104=1"}, // the mounted volumes

    // The favorites themselves are buttons the window draws.
    {u"Favorites", 101, "bar", "Help", "", ""},
    {u"Favorites", 102, "bar", "Settings Menu", "", ""},

    {u"File does not exist", 1, "push", "OK", "", ""},
    {u"File does not exist", 2, "push", "Cancel", "", ""},
    {u"File does not exist", 100, "radio", "Select a replacement file", "", ""},
    {u"File does not exist", 101, "radio", "Edit pathname", "", ""},
    {u"File does not exist", 102, "edit", nullptr, "", ""},
    {u"File does not exist", 103, "radio", "Change folder to:", "", ""},
    {u"File does not exist", 104, "edit", nullptr, "", ""},
    {u"File does not exist", 105, "bar", "Set Folder", "", ""},
    {u"File does not exist", 106, "radio", "Change drive letter to:", "", ""},
    {u"File does not exist", 107, "popup", "", nullptr, ""}, // the mounted volumes

    {u"File Rename", 1, "push", "OK", "", ""},
    {u"File Rename", 2, "push", "Cancel", "", ""},
    {u"File Rename", 0, "label", "Folder:", "", ""},
    {u"File Rename", 0, "label", "Current Filename:", "", ""},
    {u"File Rename", 0, "label", "New Filename:", "", ""},
    {u"File Rename", 0, "label", nullptr, "", ""}, // the folder and the current name
    {u"File Rename", 0, "edit", nullptr, "", ""},

    // The Load label stands beside its list on the dialog's own background.
    {u"Preferences", 1, "push", "OK", "", ""},
    {u"Preferences", 2, "push", "Cancel", "", ""},
    {u"Preferences", 102, "push", "Font...", "", ""},
    {u"Preferences", 103, "push", "Theme...", "", ""},
    {u"Preferences", 104, "push", "Reset", "", ""},
    {u"Preferences", 105, "bar", "Help", "", ""},
    {u"Preferences", 0, "label", "Border Color:", "", ""},
    {u"Preferences", 200, "swatch", "", "", ""},
    {u"Preferences", 0, "label", "Border Width:", "", ""},
    {u"Preferences", 201, "integer", "", "", ""},
    {u"Preferences", 0, "label", "Silent:", "", ""},
    {u"Preferences", 402, "popup", "", "No|Yes", ""},
    {u"Preferences", 0, "label", "Text Delay:", "", ""},
    {u"Preferences", 403, "popup", "", "0.5 sec|1 sec|1.5 sec|2 sec|2.5 sec|3 sec|3.5 sec|4 sec|4.5 sec|5 sec", ""},
    {u"Preferences", 0, "label", "Clipped Pixels:", "", ""},
    {u"Preferences", 0, "label", "Highlight Threshold:", "", ""},
    {u"Preferences", 206, "popup", "",
     "None|255|254|253|252|251|250|249|248|247|246|245|244|243|242|241|240|239|238|237|236|235|234|"
     "233|232|231|230|229|228|227|226|225|224|223",
     ""},
    {u"Preferences", 0, "label", "Color:", "", ""},
    {u"Preferences", 207, "swatch", "", "", ""},
    {u"Preferences", 0, "label", "Shadow Threshold:", "", ""},
    {u"Preferences", 204, "popup", "",
     "None|0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|31|32", ""},
    {u"Preferences", 205, "swatch", "", "", ""},
    {u"Preferences", 0, "label", "Image Size Warning:", "", ""},
    {u"Preferences", 600, "integer", "", "", ""},
    {u"Preferences", 0, "label", "Progress Bars:", "", ""},
    {u"Preferences", 700, "popup", "",
     "Never Hide|Hide for Batch|Hide for Scripts|Hide for Batch and Scripts|Always Hide", ""},
    {u"Preferences", 701, "popup", "", "Centered|Lower Left", ""},
    {u"Preferences", 702, "integer", "", "", ""},
    {u"Preferences", 0, "label", "On Separator Move:", "", ""},
    {u"Preferences", 405, "popup", "", "Zoom current image to fit|Zoom all images to fit", ""},
    {u"Preferences", 0, "label", "On Zoom to Fit:", "", ""},
    {u"Preferences", 406, "popup", "", "Limit to 1:1|Always fill image area", ""},
    {u"Preferences", 0, "label", "Units:", "", ""},
    {u"Preferences", 202, "popup", "", "inches|cm|mm", ""},
    {u"Preferences", 0, "label", "Clipboard:", "", ""},
    {u"Preferences", 208, "popup", "", "Save images as DIB V1 only|Save images as DIB V1 and DIB V5", ""},
    {u"Preferences", 0, "label", "Window Caption:", "", ""},
    {u"Preferences", 203, "popup", "", "Filename Only|Full Pathname", ""},
    {u"Preferences", 0, "label", "Recent File List:", "", ""},
    {u"Preferences", 550, "popup", "",
     "1 file|2 files|3 files|4 files|5 files|6 files|7 files|8 files|9 files|10 files", ""},
    {u"Preferences", 551, "popup", "", "in Open Recent submenu|at bottom of File menu", ""},
    {u"Preferences", 0, "label", "On Startup:", "", ""},
    {u"Preferences", 305, "popup", "", "Don't ask to load workspace|Ask to load workspace", ""},
    {u"Preferences", 0, "label", "On Exit:", "", ""},
    {u"Preferences", 300, "popup", "", "Don't ask to save workspace|Ask to save workspace", ""},
    {u"Preferences", 0, "label", "On Close All Images:", "", ""},
    {u"Preferences", 301, "popup", "", "Don't ask to save workspace|Ask to save workspace", ""},
    {u"Preferences", 0, "label", "On Workspace Script Load:", "", ""},
    {u"Preferences", 302, "popup", "", "Don't ask to clear workspace|Ask to clear workspace", ""},
    {u"Preferences", 0, "label", "On Script Load:", "", ""},
    {u"Preferences", 303, "popup", "", "Don't ask to clear workspace|Ask to clear workspace", ""},
    {u"Preferences", 304, "popup", "", "Warn about color management changes|Ignore color management changes", ""},
    {u"Preferences", 0, "label", "Save Script Images As:", "", ""},
    {u"Preferences", 306, "popup", "",
     "Ask for file type|TIFF uncompressed|TIFF LZW|TIFF ZIP|JPEG 95%|JPEG 90%|JPEG 85%|JPEG 80%|"
     "JPEG 75%",
     ""},
    {u"Preferences", 0, "label", "Initial Dialog Position:", "", ""},
    {u"Preferences", 400, "popup", "",
     "Lower Left|Lower Right|Bottom Right 2nd Monitor|Bottom Left 2nd Monitor|Top Right 2nd Monitor|"
     "Top Left 2nd Monitor|Bottom Center|Centered in 2nd Monitor",
     ""},
    {u"Preferences", 0, "label", "Version Numbers:", "", ""},
    {u"Preferences", 401, "popup", "", "filename v1.tif|filename_v1.tif", ""},
    {u"Preferences", 500, "push", "Set Default File Save Options...", "", ""},
    {u"Preferences", 501, "push", "Set Default Curve Options...", "", ""},
    {u"Preferences", 0, "label", "Use tablet:", "", ""},
    {u"Preferences", 404, "popup", "", "Never|If Available", ""},

    // Over a top-level photo, which has no input row.
    {u"Readout", 102, "popup", "Color Space:", "RGB|HSV|HSL|Lab|Den", ""},
    {u"Readout", 103, "popup", "Probe Size:", "1x1|3x3|5x5|7x7|9x9", ""},
    {u"Readout", 104, "bar", "Settings", "", ""},
    {u"Readout", 105, "bar", "Help", "", ""},
    {u"Readout", 0, "label", "Coords:", "", ""},
    {u"Readout", 101, "popup", "", "pixels|in|cm|mm|%", ""},
    {u"Readout", 0, "label", "Input:", "", "off"},
    {u"Readout", 0, "label", "Output:", "", ""},
    {u"Readout", 0, "label", nullptr, "", ""}, // the coordinates and the values

    {u"Recover Workspace", 1, "push", "OK", "", ""},
    {u"Recover Workspace", 2, "push", "Cancel", "", ""},
    {u"Recover Workspace", 0, "label", "Load:", "", ""},
    {u"Recover Workspace", 100, "popup", "",
     "Last Session|Last Loaded or Saved|Autosave|Autosave 1|Autosave 2|Autosave 3|Autosave 4|Autosave 5", ""},
    {u"Recover Workspace", 101, "edit", nullptr, "", ""},
    {u"Recover Workspace", 102, "edit", nullptr, "", ""},

    {u"Transformation Canceled", 101, "push", "Flag as Error", "", ""},
    {u"Transformation Canceled", 103, "push", "Bypass and Continue", "", ""},
    {u"Transformation Canceled", 102, "bar", "Help", "", ""},
};

// The dialogs whose every control the table lists.
const char16_t *const complete_dialogs[] = {u"21-Step Gray Calibration",
                                            u"About Lumora",
                                            u"Batch Progress",
                                            u"BMP Options",
                                            u"Change Transformation Caption or Comment",
                                            u"Color Management",
                                            u"Color picker",
                                            u"Color picker: Color Temperature",
                                            u"Color picker: Filter Pack",
                                            u"Color picker: gray",
                                            u"Color picker: zoomed",
                                            u"Confirm Profile Conversion",
                                            u"Control Point",
                                            u"Copy Card to Folder",
                                            u"Create Color Line from Image",
                                            u"Create Grid",
                                            u"Custom Proportions",
                                            u"Default File Save Options",
                                            u"Drop Shadow",
                                            u"Edit Search List",
                                            u"Favorites",
                                            u"File does not exist",
                                            u"File Export Options",
                                            u"File Rename",
                                            u"Font Size",
                                            u"Geotag Folder",
                                            u"GIF Options",
                                            u"Histogram",
                                            u"Histogram Options",
                                            u"Image Info",
                                            u"Image Info: All",
                                            u"Image Info: Camera",
                                            u"Image Info: GPS",
                                            u"Image Info: Notes",
                                            u"Insert Symbol",
                                            u"JPEG Options",
                                            u"JPEG Summary",
                                            u"Magnifier",
                                            u"Mask Description",
                                            u"Measure",
                                            u"Monitor/Printer Curves",
                                            u"Overwrite Warning",
                                            u"Page Layout Details",
                                            u"Palette",
                                            u"Paste Over Existing Image",
                                            u"Pathname Conflict",
                                            u"Plug-in Folders",
                                            u"PNG Options",
                                            u"Preferences",
                                            u"Preview",
                                            u"Quick Pick",
                                            u"Readout",
                                            u"Recover Workspace",
                                            u"Save Images As",
                                            u"Select Branch",
                                            u"Set Panel Size and Location",
                                            u"Show Dependencies",
                                            u"Text",
                                            u"Theme",
                                            u"TIFF Options",
                                            u"Transformation Canceled"};

// The two tabbed save options dialogs hold the same controls.
std::vector<expected_control> rows_of(const std::u16string &dialog)
{
    // The table has rows under "Default File Save Options" only, so the export dialog's name is
    // exchanged before the search. The caller keeps the real name for its messages, and a fault in
    // the export dialog is therefore still reported as one of "File Export Options".
    const std::u16string described = dialog == u"File Export Options" ? u"Default File Save Options" : dialog;
    std::vector<expected_control> rows;
    // The whole name is compared, with the part after the colon. "Color picker: gray" gets its own
    // rows and none of those of "Color picker", which is why the shared controls are repeated in
    // the table for each view.
    for (const expected_control &e : dialog_rows)
        if (described == e.command)
            rows.push_back(e);
    // The rows keep their table order. A name without rows gives an empty list and no error:
    // "Insert Symbol" is such a case, and as it also stands in complete_dialogs it is checked as a
    // dialog for which the table describes no control at all.
    return rows;
}

// Tells control_faults, through dialog_listing::walk, whether the rows are meant to cover the
// whole dialog. The search is by full name, so each page or view, such as "Image Info: GPS", needs
// an entry of its own. A dialog added to the test but not to complete_dialogs is still walked, but
// its rows are then passed on as an incomplete description.
bool is_complete_dialog(const std::u16string &dialog)
{
    // Since dialog is a std::u16string, the comparison is of the characters and not of the
    // addresses of the literals.
    return std::any_of(std::begin(complete_dialogs), std::end(complete_dialogs),
                       [&](const char16_t *d) { return dialog == d; });
}

// The predicate that walk hands to control_faults. It answers false whatever control it is given,
// so none of the controls in these dialogs is singled out by it.
bool no_fixed_controls(const listed_control &)
{
    return false;
}

// Given to walk_popup_choices as the way to let a dialog react to a changed choice. It takes the
// messages already queued and returns when there are none left, because PeekMessageW does not wait
// as GetMessageW would. A waiting call here would stop the walk inside the idle hook that started
// it.
void pump_dialog_messages()
{
    MSG m;
    // The limit of 2000 messages ends the loop even if a window posts a new message for each one
    // it handles. The null window handle takes messages for any window of this thread, so child
    // controls and windows opened over the dialog are served as well.
    for (int i = 0; i < 2000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); i++)
    {
        // A key press is turned into a character message, which is queued and picked up by a later
        // round of this same loop.
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A dialog listed under each popup choice: in its modal loop, when it first waits, or at once
// when it is not modal.
struct dialog_listing
{
    // The window the dialogs open over, which list_dialog sets to the frame. The idle hook leaves
    // it alone when it is active; otherwise it would walk the frame as if it were the dialog and
    // then try to close it.
    HWND owner = nullptr;
    // The key for rows_of and is_complete_dialog, and the title at the start of each fault. It is
    // the name from the test's table, not the caption of the window, so several views of one
    // window can be told apart.
    std::u16string name;
    std::function<std::string(HWND)> also; // what else the test reads from the dialog: its faults
    // The window that was listed, null until one is found. It stays set after the walk, so the
    // hook cancels from then on instead of walking again, and list_dialog can tell that something
    // opened. The window may be gone by then, so the handle is good for comparison only.
    HWND walked = nullptr;
    // True from the start of walk to its end. The walk pumps messages, so the idle hook can be
    // entered again in the middle of it; this flag is what keeps the hook from closing the dialog
    // that is still being read.
    bool busy = false;
    // Which way of closing comes next. The count belongs to the listing and not to one window, and
    // it returns to 0 only after the last way has been used.
    int tries = 0;
    // The collected text, one line per fault, each ended by a line break. An empty string means
    // that nothing was found, and the test compares the joined text of all dialogs with an empty
    // string.
    std::string faults;

    // Compares the dialog with its rows once for each state that walk_popup_choices brings it into
    // and adds what differs to faults. It is called from the idle hook for a dialog that waits in
    // its own loop, and from list_dialog for a window that was still open when the opening call
    // had returned. Both callers first check that walked is null, so one listing walks one window.
    void walk(HWND dialog)
    {
        // Both marks are set before anything that can pump messages. If they came later, an idle
        // call during the walk would find walked still null and start a second walk of the same
        // dialog inside the first.
        walked = dialog;
        busy = true;
        // The rows and the completeness depend on the name alone, so they are fetched once and
        // shared by all states. What changes with a state is the live dialog, which control_faults
        // is given anew each time.
        const std::vector<expected_control> rows = rows_of(name);
        const bool complete = is_complete_dialog(name);
        // Messages are built in UTF-8 while dialog names are UTF-16. The length of this converted
        // title is also used below to cut each fault line, so it has to be the same string that
        // control_faults receives.
        const std::string title = utf16_to_utf8(name.c_str());
        // A fault is told once, with the first choice it showed under.
        std::set<std::string> seen;
        // The callback runs with the dialog already in the state whose description it receives.
        // The pump is passed along so that the dialog can handle the messages a new choice has
        // caused before it is compared; without it controls that appear or vanish with a choice
        // could be read too early.
        walk_popup_choices(
            dialog,
            [&](const std::string &state)
            {
                // The text may hold several faults, one to a line, each starting with the title.
                // The two loops' work below depends on both points: the line breaks separate the
                // faults, and the title's length says where the state is to be put in.
                const std::string found = control_faults(dialog, title, rows, complete, no_fixed_controls);
                // Steps from line to line. For "T: a\nT: b\n" at is 0 and end is 4, then at is 5
                // and end is 9, and at 10 the text is used up. Each line must end with a line
                // break: without one find would give npos, and npos + 1 wraps to 0, which would
                // begin the text again.
                for (size_t at = 0, end; at < found.size(); at = end + 1)
                {
                    end = found.find('\n', at);
                    // The line break is left out of the copy, so the same fault compares equal
                    // each time, and one is added again when the line is stored.
                    const std::string line = found.substr(at, end - at);
                    // The set holds the line without the state, so a fault that shows under every
                    // choice is stored once. The state is then put in right after the title: with
                    // the title "Measure", a line "Measure: x" and a state S, the stored text is
                    // "Measure", S, ": x". Putting the state in first would make each line
                    // different and defeat the set.
                    if (seen.insert(line).second)
                        faults += line.substr(0, title.size()) + state + line.substr(title.size()) + "\n";
                }
            },
            pump_dialog_messages, true);
        // The extra check is optional, so an empty function is skipped. It runs once, after all
        // states have been gone through, and only if the window still exists, since the clicks of
        // the walk may have closed it.
        if (also && IsWindow(dialog))
            faults += also(dialog);
        // From here the hook may close the dialog. When the walk was started by the hook, that
        // happens as soon as this method returns, in the same call of the hook.
        busy = false;
    }
};

// Called by the headless platform when a message loop has nothing to do, which is the moment when
// a modal dialog is open and waits for the user. The first call that finds a dialog walks it and
// goes straight on to the first way of closing it; later calls close what is still open. Without
// this hook the call that opened a modal dialog would not return and the test would stand still.
void list_when_idle(void *context)
{
    // The context is the address list_dialog registered, a local variable there. The hook must
    // therefore not be called after list_dialog has returned.
    auto *d = static_cast<dialog_listing *>(context);
    // The dialog is found by being active and not by its caption or class, so the same hook serves
    // all the dialogs of the table. A window opened over the dialog becomes the active one and is
    // met here in its turn.
    HWND active = GetActiveWindow();
    // A dialog that is still hidden is left for a later call, since it may not have finished
    // setting itself up. With no active window, or with the frame in front, there is nothing to
    // list or to close.
    if (!active || active == d->owner || !IsWindowVisible(active))
        return;
    // Three cases. With nothing walked yet, the active window is the dialog, and it is listed and
    // then cancelled below. During the walk the dialog itself is left open. During the walk any
    // other active window was opened by one of the clicks and would block the walk if it is modal,
    // so it falls through and is closed.
    if (!d->walked && !d->busy)
        d->walk(active);
    else if (d->busy && active == d->walked)
        return;
    // Cancel as its button would, then as its frame's close box, then end it; what the walk
    // opened over it goes the same way.
    switch (d->tries++)
    {
    // Posted and not sent, so the hook returns first and the waiting loop takes the message in the
    // normal way. IDCANCEL is 2, the id of the Cancel button in rows such as those of "TIFF
    // Options". Other dialogs number theirs differently, as "Color Management" does with 101, so
    // this first step cannot be relied on for all of them.
    case 0: PostMessageW(active, WM_COMMAND, IDCANCEL, 0); break;
    // Reached when a window is still active at the next idle call. As the count is not tied to a
    // window, this is also the first step tried on a second window if the first one closed on the
    // command above.
    case 1: PostMessageW(active, WM_CLOSE, 0, 0); break;
    default:
        // The last resort, which ends a modal dialog's loop without asking the dialog's own code.
        // Its caller then sees IDCANCEL as the result, as after an ordinary cancel.
        EndDialog(active, IDCANCEL);
        // Starts the sequence over, so the next window gets the gentle ways first. A run through
        // three idle calls is therefore: command, close, EndDialog, with tries going 1, 2 and back
        // to 0.
        d->tries = 0;
        break;
    }
}

// Opens Image Info and clicks the page's tab in the strip along its bottom, as a user would.
void open_image_info_page(int page)
{
    // The window has to be open before its state can be asked for. The page is then chosen by
    // mouse clicks and not by setting the state's page, so the window's own switching code runs
    // and builds the controls of that page.
    open_image_info();
    // Without a state there is no window to click in. Returning is enough, because list_dialog
    // reports a dialog for which no window was found.
    const image_info_state *info = get_image_info_state();
    if (!info)
        return;
    RECT client{};
    GetClientRect(info->window, &client);
    // The middle of the tab, taking the tabs as equally wide across the client area. With 5 pages
    // and a width of 500, page 1 gives 3 * 500 / 10 = 150, the middle of the stretch from 100 to
    // 200. Multiplying before dividing keeps the rounding of the integer division to a single
    // step.
    const int x = (2 * page + 1) * client.right / (2 * image_info_page_count);
    // The height of the strip is not known here, so clicks go upwards from the lowest row until
    // the page changes. SendMessageW returns after the click has been handled, so info->page is up
    // to date at each test and no click is sent once the page is right. Half the height is the
    // limit; if the page was not reached, the walk finds the wrong page's controls and reports
    // them.
    for (int y = client.bottom - 1; y > client.bottom / 2 && info->page != page; y--)
        SendMessageW(info->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

// A Layout page of the defaults, with one panel when asked, for the Layout window's dialogs.
struct dialog_layout_page
{
    // Created in the constructor as a top-level image. The destructor releases the settings but
    // not this image, so it is still there after the object has gone.
    image *page = nullptr;
    // Allocated zeroed from the C heap and released with std::free in the destructor. It is made
    // by the member initializer, so it exists before the constructor's body passes it on to the
    // state.
    layout_settings *s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    // What the dialogs are given. It holds pointers to the settings and the page of this same
    // object, so the object must live until the dialog has been closed.
    layout_state state;

    // Sets up just as much of a Layout page as its dialogs need, without opening the Layout
    // window. with_panel decides whether there is a panel to work on: the grid dialog is opened
    // without one, while the dialog for a panel's size and location needs one.
    explicit dialog_layout_page(bool with_panel)
    {
        create_top_level_image(&page, 0, 0, layout_max_panels, layout_input_count, bypass_top_level, u"Layout");
        // The state gets its settings, its image and its output before the panel functions are
        // called, because those functions receive nothing but the state.
        state.s = s;
        state.img = page;
        // Points into the page image itself, so it is valid no longer than that image.
        state.output = &page->output;
        // Comes before a panel is added, so that the added panel joins a freshly set up list and
        // not the bare zeroed settings.
        set_fresh_layout_panels(&state);
        if (with_panel)
            add_layout_panel(&state);
    }
    // The order matters: free_layout_panels reads the settings to find what belongs to the panels,
    // so the settings block itself has to be released last.
    ~dialog_layout_page()
    {
        free_layout_panels(s);
        std::free(s);
    }
    // A copy would share the settings block, and the two destructors would each free it. It would
    // also carry a state that still points into the first object.
    dialog_layout_page(const dialog_layout_page &) = delete;
    dialog_layout_page &operator=(const dialog_layout_page &) = delete;
};

// Adds to the frame fixture the popup window list and list_dialog, which together open one dialog,
// have it compared with the table and clear it away. The windows, current_image and the idle hook
// are shared by the whole process, so each listing has to leave them usable for the next.
class dialog_controls_test : public frame_command_test
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as this class builds on the frame it provides.
        frame_command_test::SetUp();
        // Done for each test before any dialog is opened, so the popup windows start from a fresh
        // list.
        init_popup_window_list();
    }

    // Opens the dialog and lists it; the faults found.
    std::string list_dialog(const char16_t *name, const std::function<void()> &open,
                            const std::function<std::string(HWND)> &also = nullptr)
    {
        // Handles both kinds of window. A modal dialog is found, listed and cancelled by the idle
        // hook while open() is still running. A window that is not modal lets open() return and is
        // listed below if the hook has not met it. Either way the windows that were added are
        // destroyed, and the text of the faults is returned, empty if there are none.
        dialog_listing listing;
        listing.owner = frame;
        listing.name = name;
        listing.also = also;
        // Taken before the dialog is opened, so that afterwards the windows it made can be told
        // from the frame and others that were there already.
        const std::vector<HWND> before = top_level_windows();
        // The hook has to be in place before open(), because a modal dialog does not return from
        // that call until the hook has cancelled it. It is given the address of the local listing.
        headless_set_idle_hook(list_when_idle, &listing);
        open();
        // Handles what the opening has left in the queue, such as posted messages that finish a
        // window's layout, before the window is looked at.
        pump();
        // Removed before the windows are destroyed and before listing goes out of scope. A hook
        // left in place would write to a variable that no longer exists the next time any loop
        // becomes idle.
        headless_set_idle_hook(nullptr, nullptr);
        // Goes through a list taken now, and keeps the windows that are not in the earlier one.
        // IsWindow is asked for each, since destroying one window also destroys the windows it
        // owns, which may come later in the same list.
        for (HWND made : top_level_windows())
            if (std::find(before.begin(), before.end(), made) == before.end() && IsWindow(made))
            {
                // The first visible new window is taken for the dialog, unless the hook has
                // already listed one. Hidden helper windows are passed over for the listing but
                // are destroyed like the rest.
                if (!listing.walked && IsWindowVisible(made))
                    listing.walk(made);
                // A window left open would stand in the way of the next dialog, which is found by
                // being active or new.
                DestroyWindow(made);
            }
        // An opening call that silently does nothing would otherwise count as a dialog without
        // faults. This line makes it a failure.
        if (!listing.walked)
            listing.faults += utf16_to_utf8(name) + ": did not open\n";
        take_boxes();
        // The caller joins these texts, so each one names its dialog at the start of the line.
        return listing.faults;
    }
};

} // namespace

// Opens each dialog of a table of names and opening functions, gathers the faults of all of them
// and compares the whole text once at the end. Before that it checks that each name in dialog_rows
// is opened at all. To add a dialog, give it rows, an entry in complete_dialogs if the rows cover
// it fully, and an entry in the table here under the same name.
TEST_F(dialog_controls_test, each_dialog_has_the_controls_it_is_described_with_under_every_choice)
{
    // The top-level image that the dialogs are opened over. Several rows describe exactly this
    // image, for example the caption "Top" and the type "24-bit Color" in "Image Info".
    current_image = top();
    // A path whose folder does not exist. The "Image Info" rows expect its two parts, "photo.jpg"
    // and "/nonexistent-folder", and an empty field where a real file would show its size.
    copy_text(u"/nonexistent-folder/photo.jpg", current_image->default_save_as_pathname, 260);
    // The folder has to exist first, since std::ofstream makes a file but not the folders above
    // it.
    std::filesystem::create_directories(settings.file("Workspace Scripts"));
    // Gives the "Recover Workspace" list one entry that can be chosen, the one its extra check
    // looks for. The stream is a temporary, so the file is written and closed by the end of this
    // statement, before any dialog looks for it.
    std::ofstream(settings.file("Workspace Scripts/Autosave.workspace")) << "Workspace 1.0\r\nend\r\n";
    // Each dialog opens over the photo; the magnifier over a step after it, Select Branch over a
    // splitter after that.
    image *const photo = current_image, *const step = after(photo), *const splitter = splitter_after(step);
    // One entry per dialog or per view of a dialog. The opening functions are stored and run
    // later, one at a time, so the values they read from current_image are those at the time of
    // the call and not those at this point.
    const struct
    {
        // Must be spelled exactly as in dialog_rows. A difference shows up twice: the rows under
        // the other spelling are reported as never opened, and this dialog is compared with an
        // empty description.
        const char16_t *name;
        std::function<void()> open;
        // An extra check for what the table cannot express. Left out it is nullptr, and the dialog
        // is then judged by its rows alone.
        std::function<std::string(HWND)> also = nullptr;
    } dialogs[] = {
        {u"About Lumora", [] { open_about(); }},
        {u"Batch Progress", [] { open_batch_progress_window(); }},
        {u"BMP Options", [] { show_save_options_dialog(2); }},
        {u"Change Transformation Caption or Comment", [] { show_caption_dialog(); }},
        {u"Color picker", [] { open_color_select(u"Color", frame_window, 0, 128, 64, 32, 1, false); }},
        {u"Color picker: zoomed", [] { open_color_select(u"Color", frame_window, 0, 128, 64, 32, 1, true); }},
        {u"Color picker: Filter Pack",
         [] { send_color_select_command(open_color_select(u"Color", frame_window, 0, 128, 64, 32, 1, false), 1); }},
        {u"Color picker: Color Temperature",
         [] { send_color_select_command(open_color_select(u"Color", frame_window, 0, 128, 64, 32, 1, false), 2); }},
        {u"Color picker: gray", [] { open_color_select(u"Gray", frame_window, 0, 128, 128, 128, 2, false); }},
        {u"Color Management", [] { open_color_management_window(); }},
        {u"Confirm Profile Conversion",
         []
         {
             // A wide-gamut photo opened while the working space is sRGB, no profile installed.
             color_settings_guard settings;
             // The list is a global that other dialogs read too, so the pointer is kept here and
             // put back at the end of this function. In between it points to a list without
             // installed profiles, which makes the popup the same on every machine.
             char16_t *const installed = rgb_input_profile_list;
             static char16_t none_installed[] = u"\0None\0\u0001";
             rgb_input_profile_list = none_installed;
             color_settings.enabled = 1;
             // The working space is sRGB while the buffer below carries an Adobe RGB profile. It
             // is this difference that gives the dialog something to ask about.
             set_slot(&color_settings.wcsprofile, get_builtin_srgb_profile());
             pixel_buffer pixels{};
             alloc_pixel_buffer(&pixels, pixel_type_rgb24, 8, 4, 72.0);
             const profile_bytes adobe = get_builtin_adobe_rgb_profile();
             set_pixel_buffer_profile(&pixels, adobe.bytes, adobe.size);
             // Holds the address of the pixel buffer and no copy of it, so the buffer has to stay
             // allocated while the dialog is open.
             profile_check_image checked{&pixels, 0, u"/pictures/wide gamut.jpg", nullptr, nullptr};
             show_profile_conversion_dialog(&checked, false);
             // Released only after the dialog call has returned, by which time the hook has listed
             // and cancelled the dialog.
             free_pixel_buffer(&pixels);
             rgb_input_profile_list = installed;
         }},
        {u"Control Point",
         []
         {
             // A right click on a curve opens its current point's dialog.
             HWND curve = create_curve_control(0, 0, 256, 256, frame_window, 110, 0, nullptr, nullptr, nullptr, nullptr,
                                               false, nullptr, nullptr);
             // The click falls in the middle of the 256 by 256 control. SendMessageW returns when
             // the click has been dealt with, so the point's dialog is opened, listed and
             // cancelled within this one call, while the curve still exists.
             SendMessageW(curve, WM_RBUTTONUP, 0, MAKELPARAM(128, 128));
             // The clean-up in list_dialog goes through top-level windows only, so a control made
             // inside the frame has to be removed here.
             DestroyWindow(curve);
         }},
        {u"Copy Card to Folder", [] { open_card_to_folder_dialog(); }},
        {u"Create Color Line from Image", [] { open_color_line_dialog(); }},
        {u"Create Grid",
         []
         {
             // Without a panel, because this dialog makes the panels itself. The page is a local
             // object and is released at the end of this function, after the dialog call has
             // returned.
             dialog_layout_page layout(false);
             open_create_grid_dialog(frame_window, &layout.state);
         }},
        {u"Custom Proportions",
         []
         {
             // Four pairs of proportions, two filled in as 4 by 3 and 16 by 9 and two left at 0.
             // Together they make the eight numeric fields of the table, so the fields are
             // compared with values of both kinds.
             double widths[4] = {4, 16, 0, 0}, heights[4] = {3, 9, 0, 0};
             edit_crop_custom_proportions(frame_window, &frame_font, widths, heights);
         }},
        {u"Default File Save Options", [] { show_save_options_tabs(false, 0); }},
        {u"Drop Shadow",
         []
         {
             drop_shadow_settings settings{};
             open_drop_shadow_control(10, 10, u"Drop Shadow", frame_window, 0, &settings, 0, 0, 0);
         }},
        {u"Edit Search List", [] { edit_search_list(); }},
        {u"File does not exist",
         []
         {
             // A writable buffer of full size and not a literal, since the dialog takes the path
             // as an array it may change. The file does not exist, which is the situation this
             // dialog is for.
             char16_t path[path_buffer_size] = u"/nonexistent-folder/photo.jpg";
             open_missing_file_dialog(path);
         }},
        {u"Favorites", [] { show_favorites(false); }},
        {u"File Export Options", [] { show_save_options_tabs(true, 0); }},
        {u"Font Size", [] { open_font_size(); }},
        {u"Geotag Folder", [] { open_geotag_dialog(); }},
        {u"21-Step Gray Calibration", [] { open_gray_calibration_dialog(); }},
        {u"Image Info", [] { open_image_info(); }},
        {u"Image Info: Camera", [] { open_image_info_page(1); }},
        {u"Image Info: Notes", [] { open_image_info_page(2); }},
        {u"Image Info: GPS", [] { open_image_info_page(3); }},
        {u"Image Info: All", [] { open_image_info_page(4); }},
        {u"Insert Symbol",
         []
         {
             // The chart needs an edit control to put its symbols into, so a plain one is made in
             // the frame for the time of the call.
             HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, frame_window, nullptr,
                                         nullptr, nullptr);
             open_insert_symbol_chart(frame_window, edit, u"DejaVu Sans");
             // The edit is a child window, which the clean-up of top-level windows in list_dialog
             // would not find.
             DestroyWindow(edit);
         }},
        {u"Paste Over Existing Image",
         []
         {
             // The entry is looked up by its command, so its place in the table does not matter.
             // The string view makes this a comparison of the text; the bare pointers would
             // compare addresses. If no entry matched, nothing would open and list_dialog would
             // report it. The current image is the photo, which already has a step after it.
             for (int i = 0; i < transformation_count; i++)
                 if (std::u16string_view(transformation_table[i].command) == u"paste")
                     transformation_table[i].open(current_image, 1, nullptr);
         }},
        {u"Preview", [] { open_preview_tool(current_image); }},
        {u"Quick Pick", [] { start_quick_pick(u'b'); }},
        {u"Save Images As", [] { show_save_images_as_dialog(u"Save Images As"); }},
        {u"Select Branch", [&] { choose_move_to_branch(splitter); }},
        {u"Text",
         []
         {
             text_settings settings{};
             init_default_text_settings(&settings);
             open_text_control(10, 10, frame_window, 0, &settings);
         }},
        {u"Theme", [] { open_theme(); }},
        {u"GIF Options", [] { show_save_options_dialog(4); }},
        {u"Histogram", [] { open_histogram_window(); }},
        {u"Histogram Options", [] { open_histogram_options_dialog(); }},
        {u"JPEG Options", [] { show_save_options_dialog(1); }},
        {u"JPEG Summary", [] { show_jpeg_summary(24.0, 3.0); }},
        {u"Magnifier",
         [&]
         {
             // The magnifier's rows include the buttons for the input image, and a top-level photo
             // has no input to show. The change to the global lasts for this dialog only, as the
             // loop at the end sets the photo again before each one.
             current_image = step;
             open_magnifier();
         }},
        {u"Mask Description",
         []
         {
             // A right click on an amount control's swatch, at its right end.
             amount_settings record{};
             // The record is a local variable that the control is given by address, so the control
             // is destroyed before this function ends.
             init_default_amount_settings(&record, current_image);
             HWND amount = create_amount_control(0, 0, 400, frame_window, 100, &record);
             RECT r{};
             GetClientRect(amount, &r);
             // The swatch lies at the right end, so the click is placed 5 pixels inside the right
             // edge and at half the height. Measuring the client area first keeps the point inside
             // the control whatever height it has chosen for itself; at a client width of 400 it
             // falls at x = 395.
             SendMessageW(amount, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(r.right - 5, r.bottom / 2));
             // As with the curve above, a control within the frame is not among the top-level
             // windows and has to be removed by its maker.
             DestroyWindow(amount);
         }},
        {u"Measure", [] { open_measure_tool(); }},
        {u"Monitor/Printer Curves", [] { open_monitor_curves_window(); }},
        {u"Overwrite Warning",
         []
         {
             char16_t path[path_buffer_size] = u"/nonexistent-folder/photo.jpg";
             show_overwrite_warning(path);
         }},
        {u"Page Layout Details",
         []
         {
             // Filled in by hand, so the dialog can be shown without a printer. Value
             // initialization sets the fields not named below to zero.
             print_state st{};
             print_metrics &m = st.metrics;
             m.dpi_x = m.dpi_y = 300;
             // The figures have to agree with one another. Across, 0.25 + 8 + 0.25 makes the 8.5
             // of the paper, and down, 0.25 + 10.5 + 0.25 makes 11.
             m.paper_width = 8.5, m.paper_height = 11;
             m.printable_width = 8, m.printable_height = 10.5;
             m.left_unprintable = m.right_unprintable = m.top_unprintable = m.bottom_unprintable = 0.25;
             // The printable size in dots at 300 to the inch: 8 * 300 = 2400 and 10.5 * 300 =
             // 3150. A change to the resolution or to the printable size needs these two changed
             // with it.
             m.horzres = 2400, m.vertres = 3150;
             st.settings.ww = 4, st.settings.hh = 3;
             // Called after the metrics and the settings have been filled in and before the dialog
             // reads the state, so that whatever it derives comes from the numbers above.
             update_print_totals(&st);
             show_page_layout_details(frame_window, &st);
         }},
        {u"Palette", [] { open_palette_window(); }},
        {u"Pathname Conflict",
         []
         {
             char16_t path[path_buffer_size] = u"/nonexistent-folder/photo.jpg";
             // The same image is passed for both arguments, so no second open image is needed to
             // bring the dialog up.
             show_pathname_conflict(path, current_image, current_image);
         }},
        {u"Plug-in Folders", [] { show_plugin_folders_dialog(); }},
        {u"PNG Options", [] { show_save_options_dialog(3); }},
        {u"TIFF Options", [] { show_save_options_dialog(0); }},
        {u"File Rename",
         []
         {
             // Starts out empty, and has the full path size because the dialog is handed the array
             // to work on.
             char16_t path[path_buffer_size] = {};
             open_rename_dialog(current_image, -1, path);
         }},
        {u"Preferences", [] { open_preferences(); }},
        {u"Readout", [] { open_readout(); }},
        {u"Recover Workspace", [] { show_recover_workspace_dialog(); },
         [](HWND dialog)
         {
             // Only the autosave has its file: the other entries are grey.
             const popup_list *p = get_popup_list(GetDlgItem(dialog, 100));
             // Filled with one line per entry in the wrong state. If the popup is missing, p is
             // null, the loop does not run and the text stays empty; the missing control is then
             // reported through its row in the table instead.
             std::string found;
             // The entry's state is compared with the wanted one, grey for all but entry 2, the
             // "Autosave" entry. If entry 0 is not grey, false is compared with true, which
             // differ, and it is reported as "is not grey". If entry 2 is grey, true is compared
             // with false, and it is reported as "is grey".
             for (int entry = 0; p && entry < p->item_count; entry++)
                 if ((test_bit(p->disabled_items, entry) != 0) != (entry != 2))
                     found += "Recover Workspace: entry " + std::to_string(entry) +
                              (entry == 2 ? " is grey\n" : " is not grey\n");
             return found;
         }},
        {u"Set Panel Size and Location",
         []
         {
             // This dialog edits the current panel, so the page is made with one.
             dialog_layout_page layout(true);
             open_panel_size_dialog(frame_window, &layout.state);
         }},
        {u"Show Dependencies", [] { open_show_dependencies(); }},
        {u"Transformation Canceled", [] { show_canceled_dialog(u"Zoom Blur"); }},
    };
    // Collects the text of all dialogs, so that a single run shows every difference and does not
    // stop at the first dialog that has one.
    std::string faults;
    // A row of a dialog that is never opened would check nothing.
    std::set<std::u16string> described;
    // A set, because each dialog has many rows with the same name. What is left in it after the
    // next loop are the names that no entry of the table opens.
    for (const expected_control &e : dialog_rows)
        described.insert(e.command);
    // Taking out a name that is not in the set does nothing. That is the case for "File Export
    // Options", which borrows its rows from another dialog, and for "Insert Symbol", which has
    // none. The check thus goes one way only, from the rows to the dialogs.
    for (const auto &d : dialogs)
        described.erase(d.name);
    // This catches a misspelled name or a forgotten entry, either of which would leave rows in the
    // table that look like a description and are compared with nothing.
    for (const std::u16string &never : described)
        faults += utf16_to_utf8(never.c_str()) + ": never opened\n";
    for (const auto &d : dialogs)
    {
        // Set again for each dialog, because the function that opens the magnifier moves it to the
        // step, and the entries after it describe what the photo shows.
        current_image = photo;
        // Each dialog is closed and its windows destroyed before the next one opens, so the
        // entries can be put in a different order or taken out singly.
        faults += list_dialog(d.name, d.open, d.also);
    }
    // Comparing with an empty string and not testing for emptiness makes a failure print the whole
    // list of faults.
    EXPECT_EQ(faults, "");
}
