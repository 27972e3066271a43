// Every transformation window against a table of what it should offer: the buttons of its row,
// the display mode it opens in, its Settings menu, and the kind, text and items of each control
// under each popup choice.  Then every button of every window's row, pressed as a user would,
// must answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/control_table.h"
#include "tests/support/window_listing.h"
#include "tests/support/window_room.h"
#include "tests/transformations/window_controls_rows.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// Selects the items that standard_menu() expects at the top of a Settings menu. The kinds differ
// at the two ends: with_masks has two reset items in place of one, and short_menu lacks the
// closing group about window placement.
enum class menu_kind
{
    // The row test does not open the menu at all for this kind.
    unchecked,
    plain,      // Reset, ..., the window-placement items
    with_masks, // Reset All, Reset All But Masks, ..., the window-placement items
    short_menu, // Reset, ..., Clear Default Settings
};

// A window's button row as its description gives it.
struct expected_row
{
    // Looked up by text in transformation_table through row_of(). It must name an entry that can
    // open a window, or the row test stops at its first assertion for the row.
    const char16_t *command;
    // Compared with columns times rows of the display-mode bar. A window without such a bar counts
    // as 0, and a negative number would skip the comparison.
    int display_buttons; // 0 none, 2 Off and On, 3 with Before and After
    // Says whether the toggle exists in the window. When it does, its visibility is checked
    // separately by pressing through the display modes.
    bool sync;           // the synchronized-scrolling toggle, shown in Before and After only
    // One flag for two controls: the test expects both buttons when it is true and neither when it
    // is false.
    bool auto_preview;   // Auto Preview with Preview
    // Counted like the buttons of the display bar: 0 is Off, 1 is On and 2 is Before and After.
    // With -1 the test also stops requiring that the window be a transformation window, which
    // Layout needs.
    int opens_in;        // the display mode on a new image, -1 unchecked
    menu_kind menu;
};

// Fields are filled by position. The first row reads: three display buttons, a scrolling toggle,
// no Auto Preview or Preview, opens with the image On, and a menu with both reset items. Three
// display buttons do not imply a toggle: crop, level, magnify, notecard and warp have the three
// without it.
const expected_row expected_rows[] = {
    {u"advanced_sharpen", 3, true, false, 1, menu_kind::with_masks},
    {u"blend", 3, true, true, 2, menu_kind::with_masks},
    {u"blur_tool", 3, true, false, 1, menu_kind::with_masks},
    {u"brightness", 3, true, true, 2, menu_kind::with_masks},
    {u"brightness_curve", 3, true, true, 2, menu_kind::with_masks},
    {u"change_profile", 3, true, true, 2, menu_kind::plain},
    {u"clone", 3, true, false, 1, menu_kind::with_masks},
    {u"color_balance", 3, true, true, 2, menu_kind::with_masks},
    {u"combine_channels", 3, true, true, 1, menu_kind::plain},
    {u"composite", 3, true, true, 2, menu_kind::with_masks},
    {u"conditional_curve", 3, true, true, 2, menu_kind::with_masks},
    {u"conformal_mapping", 3, true, true, 2, menu_kind::short_menu},
    {u"crop", 3, false, true, 2, menu_kind::plain},
    {u"detail", 3, true, false, 1, menu_kind::with_masks},
    {u"expand", 3, true, true, 2, menu_kind::with_masks},
    {u"export", 3, true, true, 1, menu_kind::plain},
    {u"frame", 3, false, false, 1, menu_kind::plain},
    {u"hue_saturation", 3, true, true, 2, menu_kind::with_masks},
    {u"layout", 3, false, false, -1, menu_kind::plain},
    {u"lctool", 3, true, false, 1, menu_kind::with_masks},
    {u"level", 3, false, true, 2, menu_kind::plain},
    {u"linear_gradient", 3, true, true, 2, menu_kind::with_masks},
    {u"magnify", 3, false, true, 2, menu_kind::plain},
    {u"masks", 3, true, false, 1, menu_kind::plain},
    {u"match_reference", 3, true, true, 2, menu_kind::plain},
    {u"multipoint_gradient", 3, true, true, 2, menu_kind::with_masks},
    {u"notecard", 3, false, true, 2, menu_kind::plain},
    {u"oval_gradient", 3, true, true, 2, menu_kind::with_masks},
    {u"print", 3, true, true, 1, menu_kind::plain},
    {u"raw_develop", 3, true, true, 2, menu_kind::plain},
    {u"redeye", 3, true, true, 2, menu_kind::plain},
    {u"ruler", 3, true, true, 2, menu_kind::plain},
    {u"scratch", 3, true, true, 2, menu_kind::with_masks},
    {u"selective_correction", 3, true, true, 2, menu_kind::with_masks},
    {u"smudge", 3, true, false, 1, menu_kind::with_masks},
    {u"speck", 3, true, true, 2, menu_kind::with_masks},
    {u"spin_blur", 3, true, true, 2, menu_kind::with_masks},
    {u"split", 3, true, true, 2, menu_kind::plain},
    {u"split_mask", 3, true, true, 2, menu_kind::with_masks},
    {u"stack_images", 3, true, true, -1, menu_kind::plain},
    {u"stereo", 3, true, true, -1, menu_kind::plain},
    {u"sweep_gradient", 3, true, true, 2, menu_kind::with_masks},
    {u"warp", 3, false, true, 2, menu_kind::plain},
    {u"watercolor", 3, true, false, 1, menu_kind::plain},
    {u"zoom_blur", 3, true, true, 2, menu_kind::with_masks},
};

// Fields by position are command, control id, kind, text, popup items and the condition for being
// shown. Id 0 stands for a control without an id of its own, and nullptr for a text or item list
// that is not spelled out. Conditions count popup items from 0: on add_border's Corner Radius
// "107=1,2,3,4" means Rounded to Inverse Rounded in the Shape popup, so neither Rectangle (0) nor
// Oval (5). "off" marks controls that stay hidden in all states the walk reaches.
const expected_control listed_here[] = {
    {u"brightness", 101, "popup", "Color Space:", "HSV|HSL|RGB", ""},
    {u"brightness", 102, "popup", "Preserve:", "Black and White|Black|White|Neither", ""},

    {u"add_border", 106, "popup", "Border Widths:", "Unequal|Equal|Equal Except Bottom", ""},
    {u"add_border", 0, "label", "Left:", "", ""},
    {u"add_border", 100, "edit", nullptr, "", ""},
    {u"add_border", 105, "popup", "", "%|pixels|in|cm|mm", ""},
    {u"add_border", 0, "label", "Right:", "", ""},
    {u"add_border", 101, "edit", nullptr, "", ""},
    {u"add_border", 0, "label", "Top:", "", ""},
    {u"add_border", 102, "edit", nullptr, "", ""},
    {u"add_border", 0, "label", "Bottom:", "", ""},
    {u"add_border", 103, "edit", nullptr, "", ""},
    {u"add_border", 104, "image select", nullptr, "", ""},
    {u"add_border", 110, "label", "Scale: %2f%%", "", "off"}, // while a border image is chosen
    {u"add_border", 111, "slider", "", "", "off"},
    {u"add_border", 107, "popup", "Shape:", "Rectangle|Rounded|Beveled|Indented|Inverse Rounded|Oval|Diamond", ""},
    {u"add_border", 108, "label", "Softness: %2f%%", "", ""},
    {u"add_border", 109, "slider", "", "", ""},
    {u"add_border", 112, "label", "Corner Radius: %2zf%%", "", "107=1,2,3,4"},
    {u"add_border", 113, "slider", "", "", "107=1,2,3,4"},
    {u"add_border", 114, "label", "Roundness: %2zf%%", "", "107=5"},
    {u"add_border", 115, "slider", "", "", "107=5"},
    {u"add_border", 116, "popup", "Roughness Type:", "White Noise|Pink Noise|Sine|Square|Triangle|Sawtooth|Perforated",
     ""},
    {u"add_border", 121, "bar", "Randomize Outline", "", "116=0,1"},
    {u"add_border", 117, "label", "Roughness Amount: %2zf%%", "", ""},
    {u"add_border", 118, "slider", "", "", ""},
    {u"add_border", 119, "label", "Roughness Scale: %2zf%%", "", ""},
    {u"add_border", 120, "slider", "", "", ""},

    // The Curve tab; the other tabs are never chosen.  Not in the complete list: its tab strip is a
    // child window the description draws in place.
    {u"adjust", 101, "bar", "Base Histogram on Masked Area Only", "", ""},
    {u"adjust", 102, "bar",
     "Enable/Disable Curve Settings|Enable/Disable Color Balance Settings|"
     "Enable/Disable Selective Color Correction Settings|Enable/Disable Sharpness Settings",
     "", ""},
    {u"adjust", 111, "popup", "Color Space:", "HSV|HSL|RGB", ""}, // the walk's photo is RGB
    {u"adjust", 112, "popup", "Channel: ", "H|S|V", "111=0"},
    {u"adjust", 113, "popup", "Channel: ", "H|S|L", "111=1"},
    {u"adjust", 114, "popup", "Channel: ", "R|G|B|All", "111=2"},
    {u"adjust", 110, "curve", "", "", ""},
    {u"adjust", 125, "colorline", "", "", "off"},
    {u"adjust", 120, "hs select", "", "", "off"},
    {u"adjust", 121, "popup", "", "Add Color Cast|Remove Color Cast", "off"},
    {u"adjust", 122, "popup", "", "HSV|HSL", "off"},
    {u"adjust", 123, "label", "Saturation: %1f%%", "", "off"},
    {u"adjust", 124, "slider", "", "", "off"},
    {u"adjust", 130, "popup", "Operation:", "Sharpen|Blur", "off"},
    {u"adjust", 131, "label", "Blur Radius: %d", "", "off"},
    {u"adjust", 132, "slider", "", "", "off"},
    {u"adjust", 139, "label", "Halo Limit: %1f%% .. %1f%%", "", "off"},
    {u"adjust", 140, "slider2", "", "", "off"},
    {u"adjust", 135, "label", "Blur Radius: %d", "", "off"},
    {u"adjust", 136, "slider", "", "", "off"},
    {u"adjust", 137, "label", "Blur Threshold: %2f%%", "", "off"},
    {u"adjust", 138, "slider", "", "", "off"},
    {u"adjust", 133, "label", "Sharpen Factor: %2f", "", "off"},
    {u"adjust", 134, "slider", "", "", "off"},
    {u"adjust", 141, "label", "Sharpen Threshold: %2f%% .. %2f%%", "", "off"},
    {u"adjust", 142, "threshold slider", "", "", "off"},

    {u"arrow", 101, "label", "Line Width: %1f", "", ""},
    {u"arrow", 102, "slider", "", "", ""},
    {u"arrow", 103, "label", "Arrowhead size: %1f", "", ""},
    {u"arrow", 104, "slider", "", "", ""},
    {u"arrow", 105, "label", "Transparency: %1f%%", "", ""},
    {u"arrow", 106, "slider", "", "", ""},
    {u"arrow", 107, "swatch", nullptr, "", ""},
    {u"arrow", 108, "bar",
     "No arrowheads|Arrowhead at end of line|Arrowhead at beginning of line|Arrowhead at both ends of line", "", ""},
    {u"arrow", 109, "bar", "Broken Line|Curved Line", "", ""},
    {u"arrow", 110, "bar", "Normal arrowheads|Sharp arrowheads|Blunt arrowheads", "", ""},
    {u"arrow", 111, "bar", "Snap line slope to 45 degree increments", "", ""},
    {u"arrow", 112, "bar", "Add/Remove/Edit Text", "", ""},

    // The amount control keeps the framework's id, so the colour-space list takes another.  The
    // walk's photo is RGB.
    {u"autorange", 101, "popup", "Color Space:", "HSV|HSL", ""},
    {u"autorange", 112, "check", "Ignore Unselected", "", ""},
    {u"autorange", 109, "check", "Auto Black", "", ""},
    {u"autorange", 102, "label", "Black Threshold: %3f%%", "", ""},
    {u"autorange", 103, "slider", "", "", ""},
    {u"autorange", 108, "check", "Auto White", "", ""},
    {u"autorange", 104, "label", "White Threshold: %3f%%", "", ""},
    {u"autorange", 105, "slider", "", "", ""},
    {u"autorange", 106, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
    {u"autorange", 107, "dynamic range slider", "", "", ""},
    {u"autorange", 110, "curve", "", "", ""},

    // The amount control keeps the framework's id.
    {u"blur", 101, "popup", "Method:", "Blur|Blur More", ""},

    {u"calendar", 100, "font select", "Font:", "", ""},
    {u"calendar", 108, "integer", "Font Size (pixels):", "", ""},
    {u"calendar", 109, "bar", "Bold|Italic", "", ""},
    {u"calendar", 101, "swatch", "Text Color:", "", ""},
    {u"calendar", 103, "popup", "Background Transparent:", "No|Yes", ""},
    {u"calendar", 102, "swatch", "Background Color:", "", ""},
    {u"calendar", 105, "popup", "Duration:",
     "1 Month|2x1 Months|1x2 Months|3x1 Months|1x3 Months|12x1 Months|1x12 Months|6x2 Months|2x6 Months|4x3 Months|"
     "3x4 Months",
     ""},
    {u"calendar", 110, "popup", "Start At:", "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec", ""},
    {u"calendar", 111, "integer", "", "", ""},
    {u"calendar", 112, "popup", "Week Starts On:", "Sunday|Monday", ""},

    {u"change_profile", 100, "popup", "Input profile:", "Retain current|Set to custom", ""},
    {u"change_profile", 0, "label", nullptr, "", "100=0"}, // the input's own profile
    {u"change_profile", 105, "popup", "", nullptr, "100=1"},
    {u"change_profile", 101, "popup", "Output profile:", nullptr, ""},
    {u"change_profile", 102, "popup", "Rendering Intent:",
     "Maintain Full Gamut|Preserve Saturation|Preserve Identical Colors|Preserve Identical Colors and White Point|"
     "Preserve Identical Colors + Black Point Compensation",
     ""},
    {u"change_profile", 103, "popup", "Change:", "Image Data and Profile|Image Data Only|Profile Only", ""},

    {u"channel_mixer", 101, "label", "Exposure Compensation: %2zf", "", ""},
    {u"channel_mixer", 102, "slider", "", "", ""},
    {u"channel_mixer", 103, "label", "Red - Red: %2zf%%", "", ""},
    {u"channel_mixer", 104, "slider", "", "", ""},
    {u"channel_mixer", 105, "label", "Red - Green: %2zf%%", "", ""},
    {u"channel_mixer", 106, "slider", "", "", ""},
    {u"channel_mixer", 107, "label", "Red - Blue: %2zf%%", "", ""},
    {u"channel_mixer", 108, "slider", "", "", ""},
    {u"channel_mixer", 109, "label", "Green - Red: %2zf%%", "", ""},
    {u"channel_mixer", 110, "slider", "", "", ""},
    {u"channel_mixer", 111, "label", "Green - Green: %2zf%%", "", ""},
    {u"channel_mixer", 112, "slider", "", "", ""},
    {u"channel_mixer", 113, "label", "Green - Blue: %2zf%%", "", ""},
    {u"channel_mixer", 114, "slider", "", "", ""},
    {u"channel_mixer", 115, "label", "Blue - Red: %2zf%%", "", ""},
    {u"channel_mixer", 116, "slider", "", "", ""},
    {u"channel_mixer", 117, "label", "Blue - Green: %2zf%%", "", ""},
    {u"channel_mixer", 118, "slider", "", "", ""},
    {u"channel_mixer", 119, "label", "Blue - Blue: %2zf%%", "", ""},
    {u"channel_mixer", 120, "slider", "", "", ""},

    {u"checkerboard", 100, "integer", "Number of columns: ", "", ""},
    {u"checkerboard", 101, "integer", "Number of rows: ", "", ""},
    {u"checkerboard", 102, "integer", "Cell size (pixels): ", "", ""},
    {u"checkerboard", 103, "integer", "Line Width: ", "", ""},
    {u"checkerboard", 105, "swatch", "Color 1:", "", ""},
    {u"checkerboard", 106, "swatch", "Color 2:", "", ""},
    {u"checkerboard", 107, "swatch", "Line Color:", "", ""},
    {u"checkerboard", 0, "label", "Resolution (dpi): ", "", ""},
    {u"checkerboard", 104, "edit", nullptr, "", ""},

    {u"chromatic_aberration", 102, "label", "Red Shift: %6zf%%", "", ""},
    {u"chromatic_aberration", 101, "slider", "", "", ""},
    {u"chromatic_aberration", 104, "label", "Blue Shift: %6zf%%", "", ""},
    {u"chromatic_aberration", 103, "slider", "", "", ""},

    {u"color_curves", 110, "bar", "Base Histogram on Masked Area Only", "", ""},
    {u"color_curves", 111, "bar", "Curve for areas where mask is white|Curve for areas where mask is black", "",
     "off"}, // while the amount has a mask
    {u"color_curves", 101, "popup", "Color Space:", "HSV|HSL|RGB", ""},
    {u"color_curves", 103, "popup", "", "H|S|V", "101=0"},
    {u"color_curves", 104, "popup", "", "H|S|L", "101=1"},
    {u"color_curves", 105, "popup", "", "R|G|B|All", "101=2"},
    {u"color_curves", 102, "curve", "", "", ""},

    {u"color_lookup", 102, "bar", "Load Lookup Table from a Cube File|Save Lookup Table as a Cube File", "", ""},
    // The amount control keeps the framework's id.
    {u"color_lookup", 0, "label", "Filename: %s", "", ""},
    {u"color_lookup", 0, "label", "Title:", "", ""},
    {u"color_lookup", 105, "edit", nullptr, "", ""},
    {u"color_lookup", 103, "image select", nullptr, "", ""},
    {u"color_lookup", 106, "bar", "Build Lookup Table from a Reference Image", "", ""},

    {u"color_negative", 101, "swatch", "Black Point:", "", ""},
    {u"color_negative", 114, "push", "Auto Black", "", ""},
    {u"color_negative", 102, "swatch", "White Point:", "", ""},
    {u"color_negative", 113, "push", "Auto White", "", ""},
    {u"color_negative", 115, "label", "Margin: %2zf%%", "", ""},
    {u"color_negative", 116, "slider", "", "", ""},
    {u"color_negative", 111, "label", "Saturation: %2f%%", "", ""}, // "+%2f%%" above 0
    {u"color_negative", 112, "slider", "", "", ""},
    {u"color_negative", 103, "label", "Red Gamma: %2f", "", ""},
    {u"color_negative", 104, "slider", "", "", ""},
    {u"color_negative", 105, "label", "Green Gamma: %2f", "", ""},
    {u"color_negative", 106, "slider", "", "", ""},
    {u"color_negative", 107, "label", "Blue Gamma: %2f", "", ""},
    {u"color_negative", 118, "slider", "", "", ""},
    {u"color_negative", 109, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
    {u"color_negative", 110, "dynamic range slider", "", "", ""},

    {u"color_remap", 101, "label", "Tightness: %2f", "", ""},
    {u"color_remap", 102, "slider", "", "", ""},
    {u"color_remap", 0, "label", "Shift-click on the input image to select colors to remap", "", ""},
    // No colour pairs at first.
    {u"color_remap", 500, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 600, "slider", "", "", "off"},
    {u"color_remap", 700, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 800, "slider", "", "", "off"},
    {u"color_remap", 501, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 601, "slider", "", "", "off"},
    {u"color_remap", 701, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 801, "slider", "", "", "off"},
    {u"color_remap", 502, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 602, "slider", "", "", "off"},
    {u"color_remap", 702, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 802, "slider", "", "", "off"},
    {u"color_remap", 503, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 603, "slider", "", "", "off"},
    {u"color_remap", 703, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 803, "slider", "", "", "off"},
    {u"color_remap", 504, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 604, "slider", "", "", "off"},
    {u"color_remap", 704, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 804, "slider", "", "", "off"},
    {u"color_remap", 505, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 605, "slider", "", "", "off"},
    {u"color_remap", 705, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 805, "slider", "", "", "off"},
    {u"color_remap", 506, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 606, "slider", "", "", "off"},
    {u"color_remap", 706, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 806, "slider", "", "", "off"},
    {u"color_remap", 507, "label", "Chroma Radius: %2f", "", "off"},
    {u"color_remap", 607, "slider", "", "", "off"},
    {u"color_remap", 707, "label", "Brightness Radius: %2f", "", "off"},
    {u"color_remap", 807, "slider", "", "", "off"},

    // Zone 1 shown in adjustment mode; the other zones' tabs and Define Zone Mask are never chosen.
    {u"color_zones", 105, "bar", "Enable or Disable Zone 1|Enable or Disable Zone 2|Enable or Disable Zone 3", "", ""},
    {u"color_zones", 100, "bar", "Define Zone Mask", "", ""},
    {u"color_zones", 170, "amount", "", "", ""},
    {u"color_zones", 203, "popup", "Color Space:", "HSV|HSL", ""},
    {u"color_zones", 200, "curve", "", "", ""},
    {u"color_zones", 201, "label", "Saturation: %2f%%", "", ""},
    {u"color_zones", 202, "slider", "", "", ""},
    {u"color_zones", 208, "swatch", "Color Balance Remove:", "", ""},
    {u"color_zones", 209, "swatch", "Add:", "", ""},
    {u"color_zones", 210, "label", "Blur: %d", "", "off"},
    {u"color_zones", 211, "slider", "", "", "off"},
    {u"color_zones", 204, "range slider", "", "", "off"},
    {u"color_zones", 205, "range slider", "", "", "off"},
    {u"color_zones", 171, "amount", "", "", "off"},
    {u"color_zones", 303, "popup", "Color Space:", "HSV|HSL", "off"},
    {u"color_zones", 300, "curve", "", "", "off"},
    {u"color_zones", 301, "label", "Saturation: %2f%%", "", "off"},
    {u"color_zones", 302, "slider", "", "", "off"},
    {u"color_zones", 308, "swatch", "Color Balance Remove:", "", "off"},
    {u"color_zones", 309, "swatch", "Add:", "", "off"},
    {u"color_zones", 310, "label", "Blur: %d", "", "off"},
    {u"color_zones", 311, "slider", "", "", "off"},
    {u"color_zones", 304, "range slider", "", "", "off"},
    {u"color_zones", 305, "range slider", "", "", "off"},
    {u"color_zones", 172, "amount", "", "", "off"},
    {u"color_zones", 403, "popup", "Color Space:", "HSV|HSL", "off"},
    {u"color_zones", 400, "curve", "", "", "off"},
    {u"color_zones", 401, "label", "Saturation: %2f%%", "", "off"},
    {u"color_zones", 402, "slider", "", "", "off"},
    {u"color_zones", 408, "swatch", "Color Balance Remove:", "", "off"},
    {u"color_zones", 409, "swatch", "Add:", "", "off"},
    {u"color_zones", 410, "label", "Blur: %d", "", "off"},
    {u"color_zones", 411, "slider", "", "", "off"},
    {u"color_zones", 404, "range slider", "", "", "off"},
    {u"color_zones", 405, "range slider", "", "", "off"},
    {u"color_zones", 103, "bar",
     "Transparent Mask Overlay|75% Transparent Mask Overlay|50% Transparent Mask Overlay|25% Transparent Mask Overlay|"
     "Opaque Mask Overlay|Mask Only",
     "", "off"},
    {u"color_zones", 104, "bar", "Red Mask Overlay|Green Mask Overlay|Blue Mask Overlay|White Mask Overlay", "", "off"},
    {u"color_zones", 101, "bar", "No Histogram Expansion|Medium Histogram Expansion|High Histogram Expansion", "",
     "off"},
    {u"color_zones", 102, "bar", "No Histogram Expansion|Medium Histogram Expansion|High Histogram Expansion", "",
     "off"},

    {u"color_wheel", 102, "bar", "Output 8-bit image|Output 16-bit image", "", ""},
    {u"color_wheel", 100, "integer", "Image Width: ", "", ""},
    {u"color_wheel", 101, "swatch", "Background Color:", "", ""},

    {u"compare", 0, "label", "Image A: %s", "", ""},
    {u"compare", 101, "image select", nullptr, "", ""},
    {u"compare", 0, "label", nullptr, "", ""}, // image B's caption
    {u"compare", 102, "popup", "Output:", "Image A|Image B|The compare results", ""},
    {u"compare", 100, "bar",
     "Moving curtain|Side by Side|One Above the Other|Offset Difference: A-B|Offset Difference: B-A|Image A only|"
     "Image B only|Blink",
     "", ""},
    {u"compare", 107, "bar", "Zoom In|Zoom Out|Zoom to Fit|Zoom to 1:1", "", ""},
    {u"compare", 103, "label", "Blinks/sec: %1zf", "", ""},
    {u"compare", 104, "slider", "", "", ""},
    {u"compare", 105, "label", "Strength: %2zf%%", "", "off"}, // for the offset differences
    {u"compare", 106, "slider", "", "", "off"},

    {u"conformal_mapping", 100, "popup", "Type:",
     "(z+1)/(z-1)|1/z|z^2|sqrt(z)|sin(z)|asin(z)|cos(z)|acos(z)|tan(z)|atan(z)|exp(z)|ln(z)|Joukowsky|Inverse "
     "Joukowsky",
     ""},
    {u"conformal_mapping", 101, "popup", "Tile:", "No|Yes", ""},
    {u"conformal_mapping", 102, "label", "Premagnification: %4f", "", ""},
    {u"conformal_mapping", 103, "slider", "", "", ""},
    {u"conformal_mapping", 104, "label", "Postmagnification: %4f", "", ""},
    {u"conformal_mapping", 105, "slider", "", "", ""},
    {u"conformal_mapping", 106, "popup", "Antialias:", "None|1|2|3|4|5", ""},

    {u"contour", 101, "integer", "Number of Contour Lines:", "", ""},
    {u"contour", 103, "swatch", "Contour Line Color:", "", ""},
    {u"contour", 108, "popup", "Background:", "Input Image|Background Color", ""},
    {u"contour", 109, "swatch", "Background Color:", "", ""},
    {u"contour", 0, "label", "Transparency: %2f%%", "", ""},
    {u"contour", 105, "slider", "", "", ""},
    {u"contour", 0, "label", "Smoothing Radius: %d", "", ""},
    {u"contour", 107, "slider", "", "", ""},
    {u"contour", 102, "popup", "Color Space:", "HSV|HSL", ""}, // the walk's photo is RGB

    {u"convert", 0, "label", "Convert from: 24-bit Color", "", ""},
    {u"convert", 101, "popup",
     "Convert To:", "1-bit Binary|8-bit Black and White|24-bit Color|16-bit Black and White|48-bit Color", ""},

    {u"copy", 100, "bar", "Input Image 1|Input Image 2|Input Image 3|Input Image 4", "", ""},
    {u"copy", 101, "image select", nullptr, "", ""},
    {u"copy", 102, "image select", nullptr, "", ""},
    {u"copy", 103, "image select", nullptr, "", ""},
    {u"copy", 104, "image select", nullptr, "", ""},

    {u"cosine_falloff", 100, "integer", "Image width: ", "", ""},
    {u"cosine_falloff", 101, "integer", "Image height: ", "", ""},
    {u"cosine_falloff", 0, "label", "Resolution (dpi): ", "", ""},
    {u"cosine_falloff", 102, "edit", nullptr, "", ""},
    {u"cosine_falloff", 103, "label", "Field of View: %2f°", "", ""},
    {u"cosine_falloff", 104, "slider", "", "", ""},

    {u"crop_marks", 0, "label", "Line Length:", "", ""},
    {u"crop_marks", 100, "edit", nullptr, "", ""},
    {u"crop_marks", 101, "popup", "", "pixels|in|cm|mm", ""},
    {u"crop_marks", 0, "label", "Line Thickness:", "", ""},
    {u"crop_marks", 103, "edit", nullptr, "", ""},
    {u"crop_marks", 102, "swatch", "Line color:", "", ""},
    {u"crop_marks", 0, "label", "Setback:", "", ""},
    {u"crop_marks", 104, "edit", nullptr, "", ""},
    {u"crop_marks", 0, "label", "Margin:", "", ""},
    {u"crop_marks", 105, "edit", nullptr, "", ""},
    {u"crop_marks", 106, "swatch", "Border color:", "", ""},

    {u"dehalo", 109, "bar", "Display Halo Map", "", ""},
    {u"dehalo", 101, "popup", "Remove:", "Light|Dark|Both Light and Dark", ""},
    {u"dehalo", 0, "label", "Radius: %2zf", "", ""},
    {u"dehalo", 104, "slider", "", "", ""},
    {u"dehalo", 105, "label", "Halo Threshold: %1f%%", "", ""},
    {u"dehalo", 106, "slider", "", "", ""},
    {u"dehalo", 107, "label", "Difference Threshold: %1f%%", "", ""},
    {u"dehalo", 108, "slider", "", "", ""},

    {u"dehaze", 101, "swatch", "Haze Color:", "", ""},
    {u"dehaze", 102, "popup", "", "Add Haze|Remove Haze", ""},
    {u"dehaze", 103, "label", "Strength: %2f", "", ""},
    {u"dehaze", 104, "slider", "", "", ""},
    {u"dehaze", 105, "label", "Exposure Compensation: %2f", "", ""},
    {u"dehaze", 106, "slider", "", "", ""},

    // The amount control keeps the framework's id.
    {u"denoise", 102, "label", "Radius: %d", "", ""},
    {u"denoise", 103, "slider", "", "", ""},
    {u"denoise", 104, "label", "Strength: %1f%%", "", ""},
    {u"denoise", 105, "slider", "", "", ""},
    {u"denoise", 106, "bar", "Compute entire output image", "", ""},
    {u"denoise", 107, "bar", "Show Difference", "", ""},
    {u"denoise", 108, "bar", "Display preview at 2:1", "", ""},

    // The first amount control keeps the framework's id, so the method list takes another.
    {u"displace", 110, "popup", "Method:", "Rectangular|Circular", ""},
    {u"displace", 105, "popup", "Tile:", "No|Yes", ""},
    {u"displace", 106, "compass", "", "", "110=0"},
    {u"displace", 101, "swatch", "Background Color:", "", ""},
    {u"displace", 103, "amount", nullptr, "", ""},
    {u"displace", 104, "amount", nullptr, "", ""},

    {u"distort", 100, "popup", "Method:", "Shepard|Multiquadratic|Thin Plate|Gaussian|Sinc|Inverse Multiquadratic", ""},
    {u"distort", 106, "label", "Edge Width: %2zf%%", "", ""},
    {u"distort", 107, "slider", "", "", ""},
    {u"distort", 101, "label", "R: %2f", "", "100=1,3,4,5"},
    {u"distort", 102, "slider", "", "", "100=1,3,4,5"},
    {u"distort", 103, "label", "Weight: %2f", "", "off"}, // Shepard with a point selected
    {u"distort", 104, "slider", "", "", "off"},

    {u"edge", 102, "popup", "Method:", "Roberts|Sobel|Laplacian", ""},
    {u"edge", 103, "popup", "Action:", "Compute|Darken|Lighten", ""},
    {u"edge", 101, "popup", "Color Space:", "RGB|HSV|HSL", ""}, // the walk's photo is RGB
    {u"edge", 0, "label", "Strength: %1f%%", "", ""},
    {u"edge", 105, "slider", "", "", ""},

    {u"emboss", 0, "label", "Radius: %1f", "", ""},
    {u"emboss", 102, "slider", "", "", ""},
    {u"emboss", 103, "popup", "Method:", "Normal|Shadow", ""},
    {u"emboss", 0, "label", "Angle:", "", ""},
    {u"emboss", 104, "compass", "", "", ""},
    {u"emboss", 0, "label", "Height: %1f", "", ""},
    {u"emboss", 106, "slider", "", "", ""},
    {u"emboss", 107, "popup", "Color Space:", "HSV|HSL|RGB", ""},

    {u"equalize", 101, "popup", "Color Space:", "HSV V|HSL L", ""},
    {u"equalize", 103, "curve", "", "", ""},
    {u"equalize", 104, "curve", "", "", ""},

    {u"extract_channel", 100, "popup", "Channel:", "Luminance|Red|Green|Blue|HSV-H|HSV-S|HSV-V|HSL-H|HSL-S|HSL-L", ""},

    {u"fan", 102, "swatch", "Background color:", "", ""},
    {u"fan", 103, "popup", "Method:", "Fan|Full Circle", ""},
    {u"fan", 104, "integer", "Output image size:", "", "103=1"},
    {u"fan", 105, "compass", "", "", "103=1"},
    {u"fan", 100, "label", "Inner Radius: ∞\nInner Radius: %2f", "", "103=0"},
    {u"fan", 101, "slider", "", "", "103=0"},

    {u"file_new", 106, "image select", nullptr, "", ""},
    {u"file_new", 100, "popup",
     "Type:", "Binary|8-bit Black and White|24-bit Color|16-bit Black and White|48-bit Color", ""},
    {u"file_new", 0, "label", "Width:", "", ""},
    {u"file_new", 101, "edit", nullptr, "", ""},
    {u"file_new", 103, "popup", "", "pixels|in|mm|cm", ""},
    {u"file_new", 0, "label", "Height:", "", ""},
    {u"file_new", 102, "edit", nullptr, "", ""},
    {u"file_new", 0, "label", "Resolution (dpi): ", "", ""},
    {u"file_new", 104, "edit", nullptr, "", ""},
    {u"file_new", 105, "swatch", "Image Color: ", "", ""},

    {u"file_open", 100, "bar",
     "Select files|Append selected files to the file list|Run Batch in Automatic Mode|Rename the current file|"
     "Remove all selected files from the file list|Sort the file list",
     "", ""},
    {u"file_open", 101, "bar", "Single Batch|Multiple Batch", "", ""},
    {u"file_open", 0, "label", "Caption:", "", ""},
    {u"file_open", 104, "edit", nullptr, "", ""},
    {u"file_open", 0, "label", "File List: (%d files, %d selected)", "", ""},

    {u"fill", 101, "label", "Threshold: %1f%%", "", ""},
    {u"fill", 102, "slider", "", "", ""},
    {u"fill", 103, "swatch", "Color:", "", ""},

    {u"filter", 66, "bar", "Display Input Image|Display Filter Image", "", ""}, // the button row's input toggle
    {u"filter", 101, "image select", nullptr, "", ""},
    {u"filter", 104, "check", "Complement", "", ""},
    {u"filter", 105, "popup", "Method:", "Additive|Subtractive", ""},
    {u"filter", 103, "label", "Exposure Compensation: %2f", "", ""},
    {u"filter", 102, "slider", "", "", ""},

    {u"fractal", 100, "integer", "Image width: ", "", ""},
    {u"fractal", 101, "integer", "Image height: ", "", ""},
    {u"fractal", 0, "label", "Resolution (dpi): ", "", ""},
    {u"fractal", 102, "edit", nullptr, "", ""},
    {u"fractal", 103, "integer", "Max Iterations: ", "", ""},
    {u"fractal", 109, "popup", "Antialias:", "No|Yes", ""},
    {u"fractal", 104, "popup", "Palette:", "Binary|Gray|Custom", ""},
    {u"fractal", 108, "colorline", "", "", "104=2"},
    {u"fractal", 0, "label", "Cx: ", "", ""},
    {u"fractal", 105, "edit", nullptr, "", ""},
    {u"fractal", 0, "label", "Cy: ", "", ""},
    {u"fractal", 106, "edit", nullptr, "", ""},
    {u"fractal", 0, "label", "Width: ", "", ""},
    {u"fractal", 107, "edit", nullptr, "", ""},

    {u"gamma_adjust", 101, "popup", "Channel(s):", "RGB (1 slider)|HSV V|HSL L|RGB (3 sliders)", ""},
    {u"gamma_adjust", 0, "label", "Gamma factor: %2f", "", "101=0,1,2"},
    {u"gamma_adjust", 0, "label", "Red Gamma factor: %2f", "", "101=3"},
    {u"gamma_adjust", 103, "slider", "", "", ""},
    {u"gamma_adjust", 0, "label", "Green Gamma factor: %2f", "", "101=3"},
    {u"gamma_adjust", 105, "slider", "", "", "101=3"},
    {u"gamma_adjust", 0, "label", "Blue Gamma factor: %2f", "", "101=3"},
    {u"gamma_adjust", 107, "slider", "", "", "101=3"},

    {u"gamma_test", 0, "label", "Gamma: %3f", "", ""},
    {u"gamma_test", 101, "slider", "", "", ""},

    // The amount control keeps the framework's id.
    {u"gaussian_blur", 102, "label", "Radius: %d", "", ""},
    {u"gaussian_blur", 103, "slider", "", "", ""},
    {u"gaussian_blur", 105, "bar", "Compute entire output image", "", ""},
    {u"gaussian_blur", 106, "bar", "Display preview at 2:1", "", ""},

    {u"gray_discrimination", 100, "popup", "Test:", "Black|Gray|White", ""},

    {u"grid", 101, "integer", "Horizontal Major Divisions:", "", ""},
    {u"grid", 103, "integer", "Vertical Major Divisions:", "", ""},
    {u"grid", 107, "swatch", "Major Line Color:", "", ""},
    {u"grid", 105, "integer", "Major Line Width:", "", ""},
    {u"grid", 102, "integer", "Horizontal Minor Divisions:", "", ""},
    {u"grid", 104, "integer", "Vertical Minor Divisions:", "", ""},
    {u"grid", 108, "swatch", "Minor Line Color:", "", ""},
    {u"grid", 106, "integer", "Minor Line Width:", "", ""},
    {u"grid", 111, "popup", "", "Transparent Background|Colored Exterior|Colored Interior|Colored Background", ""},
    {u"grid", 109, "swatch", "Interior Color:", "", ""},
    {u"grid", 110, "swatch", "Exterior Color:", "", ""},
    {u"grid", 112, "check", "Omit Edges", "", ""},

    {u"halftone", 100, "popup", "Method:",
     "Custom|Ordered 8x8|Classical 6x6|Classical 8x8|Classical 10x10|Horizontal 6x6|Horizontal 8x8|Horizontal 10x10|"
     "Vertical 6x6|Vertical 8x8|Vertical 10x10|Left Diagonal 6x6|Left Diagonal 8x8|Left Diagonal 10x10|"
     "Right Diagonal 6x6|Right Diagonal 8x8|Right Diagonal 10x10|Spiral 6x6|Spiral 8x8|Spiral 10x10|Error Diffusion|"
     "Random",
     ""},
    {u"halftone", 101, "image select", nullptr, "", "100=0"},
    {u"halftone", 103, "label", "Add noise: %2f%%", "", ""},
    {u"halftone", 104, "slider", "", "", ""},
    {u"halftone", 102, "curve", "", "", ""},

    {u"high_contrast", 101, "amount", nullptr, "", ""}, // the threshold amount

    // The amount control keeps the framework's id.
    {u"high_pass", 102, "label", "Radius: %d", "", ""},
    {u"high_pass", 103, "slider", "", "", ""},
    {u"high_pass", 104, "bar", "Compute entire output image", "", ""},
    {u"high_pass", 105, "bar", "Display preview at 2:1", "", ""},

    {u"hotspot", 102, "label", "Radius: %2f%%", "", ""},
    {u"hotspot", 103, "slider", "", "", ""},
    {u"hotspot", 100, "label", "Strength: %2f%%", "", ""},
    {u"hotspot", 101, "slider", "", "", ""},
    {u"hotspot", 106, "swatch", "Color:", "", ""},
    {u"hotspot", 104, "popup", "Shape:", "Standard|Custom Curve", ""},
    {u"hotspot", 105, "float curve", "", "", "104=1"},

    {u"invert", 101, "popup", "Color Space:", "RGB|HSV|HSL", ""}, // the walk's photo is RGB

    {u"kaleidoscope", 100, "integer", "Repeat Factor:", "", ""},
    {u"kaleidoscope", 101, "popup", "Style:", "Left|Right|Left Reflected|Right Reflected", ""},
    {u"kaleidoscope", 102, "popup", "Shape:", "Square|Circular", ""},

    {u"lens_distortion", 109, "push", "Compute", "", ""},
    {u"lens_distortion", 100, "popup", "Method:", "Curvature|Polynomial", ""},
    {u"lens_distortion", 108, "label", "Scale Factor: %4f", "", ""},
    {u"lens_distortion", 107, "slider", "", "", ""},
    {u"lens_distortion", 102, "label", "Curvature Coefficient: %4f", "", "100=0"},
    {u"lens_distortion", 101, "slider", "", "", "100=0"},
    {u"lens_distortion", 104, "label", "Third Order Coefficient: %4f", "", "100=1"},
    {u"lens_distortion", 103, "slider", "", "", "100=1"},
    {u"lens_distortion", 106, "label", "Fifth Order Coefficient: %4f", "", "100=1"},
    {u"lens_distortion", 105, "slider", "", "", "100=1"},

    {u"level", 100, "bar", "Align to Horizontal|Align to Vertical", "", ""},
    {u"level", 101, "bar", "Crop to Trim Border|Crop to Original Size|Crop to Include Entire Image", "", ""},
    {u"level", 102, "edit", nullptr, "", ""},
    {u"level", 0, "label", "Angle:", "", ""}, // the field's label, of no id of its own

    {u"magnify", 100, "popup", "Shape:", "Round|Square|Diamond", ""},
    {u"magnify", 101, "popup", "Edge:", "Smooth|Abrupt", ""},
    {u"magnify", 102, "slider", "", "", ""},
    {u"magnify", 103, "label", "Radius: %2zf", "", ""},
    {u"magnify", 104, "slider", "", "", ""},
    {u"magnify", 105, "label", "Scale Factor: %2zf", "", ""},

    // The walk's photo is RGB; the brightness sliders are chosen at first.
    {u"levels_and_color", 114, "bar", "Use Brightness Sliders|Use Brightness Curve", "", ""},
    {u"levels_and_color", 116, "bar", "Base Histogram on Masked Area Only", "", ""},
    {u"levels_and_color", 101, "popup", "Color Space:", "HSV|HSL", ""},
    {u"levels_and_color", 108, "label", "Saturation: %1f%%", "", ""},
    {u"levels_and_color", 109, "slider", "", "", ""},
    {u"levels_and_color", 113, "popup", "Color Balance:", "Custom|Auto White Balance", ""},
    {u"levels_and_color", 110, "swatch", "Remove Color:", "", ""},
    {u"levels_and_color", 111, "swatch", "Add Color:", "", ""},
    {u"levels_and_color", 102, "label", "Midtones: %1f%%", "", ""},
    {u"levels_and_color", 103, "slider", "", "", ""},
    {u"levels_and_color", 104, "label", "Contrast: %1f%%", "", ""},
    {u"levels_and_color", 105, "slider", "", "", ""},
    {u"levels_and_color", 112, "popup", "Dynamic Range:", "Custom|Reset|Full", ""},
    {u"levels_and_color", 106, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
    {u"levels_and_color", 107, "dynamic range slider", "", "", ""},
    {u"levels_and_color", 115, "curve", "", "", "off"},

    {u"light_falloff", 102, "popup", "", "Darken center|Lighten corners|Darken center and lighten corners", ""},
    {u"light_falloff", 100, "curve", "", "", ""},

    {u"linear_blur", 102, "label", "Radius: %d", "", ""},
    {u"linear_blur", 103, "slider", "", "", ""},
    {u"linear_blur", 0, "label", "Angle:", "", ""},
    {u"linear_blur", 104, "compass", "", "", ""},
    {u"linear_blur", 106, "bar", "Compute entire output image", "", ""},
    {u"linear_blur", 107, "bar", "Display preview at 2:1", "", ""},

    {u"masks", 101, "amount", nullptr, "", ""},
    {u"masks", 102, "amount", nullptr, "", ""},
    {u"masks", 103, "amount", nullptr, "", ""},
    {u"masks", 104, "popup",
     "Output:", "Copy of Input Image|Mask 1|Mask 2|Mask 3|Mask 4|Mask 1 + Mask 2|Mask 1 - Mask 2|Mask 1 & Mask 2", ""},

    {u"median_blur", 101, "popup", "Method:", "3 X 3|5 X 5|Variable", ""},
    {u"median_blur", 102, "label", "Radius: %d", "", "101=2"},
    {u"median_blur", 103, "slider", "", "", "101=2"},

    {u"mobius", 101, "bar", "Change areas where mask is white|Change areas where mask is black", "",
     "off"}, // while the amount has a mask

    // The Convert tab; the others are never chosen.  The walk's photo is 8-bit RGB.
    {u"monochrome", 202, "bar", "Output 8-bit image|Output 16-bit image", "", ""},
    {u"monochrome", 126, "bar", "Base Histogram on Masked Area Only", "", ""},
    {u"monochrome", 101, "popup", "Method:", "Extract Channel|Filter|Channel Mixer|Hue Curve|Hue-Saturation", ""},
    {u"monochrome", 112, "label", "Exposure: %2f%%", "", ""},
    {u"monochrome", 113, "slider", "", "", ""},
    {u"monochrome", 124, "popup", "Channel:", "Luminance|HSV V|HSL L|Red|Green|Blue|Cyan|Magenta|Yellow|White",
     "101=0,4"},
    {u"monochrome", 125, "bar", "Select previous channel|Select next channel", "", "101=0,4"},
    {u"monochrome", 103, "image select", nullptr, "", "101=1"},
    {u"monochrome", 105, "label", "Red: %2f%%", "", "101=2"},
    {u"monochrome", 106, "slider", "", "", "101=2"},
    {u"monochrome", 107, "label", "Green: %2f%%", "", "101=2"},
    {u"monochrome", 108, "slider", "", "", "101=2"},
    {u"monochrome", 109, "label", "Blue: %2f%%", "", "101=2"},
    {u"monochrome", 111, "slider", "", "", "101=2"},
    {u"monochrome", 114, "curve", "", "", "101=3"},
    {u"monochrome", 115, "label", "Strength: %2f%%", "", "101=3"},
    {u"monochrome", 116, "slider", "", "", "101=3"},
    {u"monochrome", 128, "popup", "Brightness Change:", "Proportional to Saturation|Independent of Saturation",
     "101=3"},
    {u"monochrome", 127, "huesat control", "Hue-Saturation", "", "101=4"},
    {u"monochrome", 118, "curve", "", "", "off"},
    {u"monochrome", 117, "colorline", "", "", "off"},
    {u"monochrome", 119, "image select", nullptr, "", "off"},
    {u"monochrome", 120, "label", "Texture Strength: %2f%%", "", "off"},
    {u"monochrome", 121, "slider", "", "", "off"},
    {u"monochrome", 122, "label", "Texture Scale: %2f%%", "", "off"},
    {u"monochrome", 123, "slider", "", "", "off"},

    {u"motion_blur", 102, "label", "Sampling Interval: %d ms", "", ""},
    {u"motion_blur", 103, "slider", "", "", ""},
    {u"motion_blur", 104, "label", "Strength: %1f%%", "", ""},
    {u"motion_blur", 105, "slider", "", "", ""},
    {u"motion_blur", 106, "push", "Erase", "", ""},

    // The amount control keeps the framework's id.
    {u"multipass_sharpen", 0, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
    {u"multipass_sharpen", 126, "dynamic range slider", "", "", ""},
    {u"multipass_sharpen", 117, "bar",
     "Enable pass 1 when depressed|Enable pass 2 when depressed|Enable pass 3 when depressed", "", ""},
    {u"multipass_sharpen", 0, "label", "Halo Limit: %1f%% .. %1f%%", "", ""},
    {u"multipass_sharpen", 109, "slider2", "", "", ""},
    {u"multipass_sharpen", 0, "label", "Blur Radius: %d", "", ""},
    {u"multipass_sharpen", 101, "slider", "", "", ""},
    {u"multipass_sharpen", 0, "label", "Blur Threshold: %2f%%", "", ""},
    {u"multipass_sharpen", 103, "slider", "", "", ""},
    {u"multipass_sharpen", 0, "label", "Sharpen Factor: %2f", "", ""},
    {u"multipass_sharpen", 105, "slider", "", "", ""},
    {u"multipass_sharpen", 0, "label", "Sharpen Threshold: %2f%% .. %2f%%", "", ""},
    {u"multipass_sharpen", 107, "threshold slider", "", "", ""},
    {u"multipass_sharpen", 120, "bar", "Compute entire output image", "", ""},
    {u"multipass_sharpen", 121, "bar", "Show Difference", "", ""},
    {u"multipass_sharpen", 122, "bar", "Display preview at 2:1", "", ""},

    // Two colour pairs at first.
    {u"multi_color_balance", 101, "bar", "Remove current color pair", "", ""},
    {u"multi_color_balance", 102, "bar",
     "Disable auto white balancing|Enable auto white balancing|Enable auto white balancing with contrast extension", "",
     ""},
    {u"multi_color_balance", 103, "bar",
     "Disable auto black balancing|Enable auto black balancing|Enable auto black balancing with contrast extension", "",
     ""},
    {u"multi_color_balance", 200, "radio", "", "", ""},
    {u"multi_color_balance", 209, "check", "", "", ""},
    {u"multi_color_balance", 201, "radio", "", "", ""},
    {u"multi_color_balance", 210, "check", "", "", ""},
    {u"multi_color_balance", 202, "radio", "", "", "off"},
    {u"multi_color_balance", 211, "check", "", "", "off"},
    {u"multi_color_balance", 203, "radio", "", "", "off"},
    {u"multi_color_balance", 212, "check", "", "", "off"},
    {u"multi_color_balance", 204, "radio", "", "", "off"},
    {u"multi_color_balance", 213, "check", "", "", "off"},
    {u"multi_color_balance", 205, "radio", "", "", "off"},
    {u"multi_color_balance", 214, "check", "", "", "off"},
    {u"multi_color_balance", 206, "radio", "", "", "off"},
    {u"multi_color_balance", 215, "check", "", "", "off"},
    {u"multi_color_balance", 207, "radio", "", "", "off"},
    {u"multi_color_balance", 216, "check", "", "", "off"},
    {u"multi_color_balance", 208, "radio", "", "", "off"},
    {u"multi_color_balance", 217, "check", "", "", "off"},
    {u"multi_color_balance", 0, "label", nullptr, "", ""}, // a pair's status

    {u"notecard", 0, "label", "Page Layout:", "", ""},
    {u"notecard", 100, "popup", "", "Default|...", ""},
    {u"notecard", 0, "label", "Crop:", "", ""},
    {u"notecard", 102, "popup", "", "Fill Image Area|Scale to Image Area", ""},
    {u"notecard", 0, "label", "Output Image dpi:", "", ""},
    {u"notecard", 101, "edit", nullptr, "", ""},
    {u"notecard", 103, "edit", nullptr, "", "off"}, // the caption, for layouts with captions
    {u"notecard", 108, "bar", "Process Updated Text", "", "off"},
    {u"notecard", 104, "font select", "Font:", "", ""},
    {u"notecard", 105, "integer", "Font Size:", "", ""},
    {u"notecard", 106, "bar", "Bold|Italic", "", ""},
    {u"notecard", 0, "label", "Show Guidelines:", "", ""},
    {u"notecard", 107, "popup", "", "None|Cut Lines Only|Fold Lines Only|All", ""},
    {u"notecard", 0, "label", "Description:", "", ""},
    {u"notecard", 0, "label", "Page Size:", "", ""},
    {u"notecard", 0, "label", "Page Margins:", "", ""},
    {u"notecard", 0, "label", "Card Size:", "", ""},
    {u"notecard", 0, "label", "Image Size:", "", ""},
    {u"notecard", 0, "label", nullptr, "", ""}, // the layout's values beside them

    {u"orton", 108, "bar", "Base Histogram on Masked Area Only", "", ""},
    {u"orton", 101, "popup", "Method:", "Filter|Blend", ""},
    {u"orton", 102, "label", "Radius: %d", "", ""},
    {u"orton", 103, "slider", "", "", ""},
    {u"orton", 104, "label", "Exposure: %2f", "", "101=0"},
    {u"orton", 105, "slider", "", "", "101=0"},
    {u"orton", 106, "popup", "Color Space:", "HSV|HSL", "101=0"}, // the walk's photo is RGB
    {u"orton", 107, "curve", "", "", "101=0"},

    {u"paint", 101, "label", "Radius: %1f", "", ""},
    {u"paint", 102, "slider", "", "", ""},
    {u"paint", 103, "label", "Transparency: %1f%%", "", ""},
    {u"paint", 104, "slider", "", "", ""},
    {u"paint", 105, "label", "Softness: %1f%%", "", ""},
    {u"paint", 106, "slider", "", "", ""},
    {u"paint", 109, "label", "Spacing: %1f%%", "", ""},
    {u"paint", 110, "slider", "", "", ""},
    {u"paint", 107, "label", "Fadeout: %1f%%", "", ""},
    {u"paint", 108, "slider", "", "", ""},
    {u"paint", 113, "bar", "Round Brush|Square Brush|Diamond Brush|Custom Brush Shape", "", ""},
    {u"paint", 125, "image select", nullptr, "", "off"}, // for the custom shape
    {u"paint", 120, "bar", "Undo last operation|Redo last operation", "", ""},
    {u"paint", 114, "label", "Brush Width: %0f%%", "", ""},
    {u"paint", 115, "slider", "", "", ""},
    {u"paint", 116, "compass", "", "", ""},
    {u"paint", 117, "bar", "Mirror left/right|Mirror up/down", "", "off"},
    {u"paint", 111, "popup", "Mode:",
     "Copy|Lighten Only|Darken Only|HSV Hue Only|HSL Hue Only|HSV Hue and Saturation Only|"
     "HSL Hue and Saturation Only|Soft Light|Hard Light|Color Burn|Color Dodge|Linear Light|Vivid Light|Pin Light|Add|"
     "Subtract",
     ""},
    {u"paint", 112, "popup", "Brush:", "Continuous|One Shot", ""},
    // Without a tablet every item after Ignore is grey ('-').
    {u"paint", 119, "popup",
     "Stylus Pressure:", "Ignore|-Controls Opacity|-Controls Radius|-Controls Hardness|-Controls Flow", ""},
    {u"paint", 118, "swatch", "Color:", "", ""},

    // The amount control keeps the framework's id.
    // The amount control keeps its id; the swatch grid is left out, so the list is not complete.
    {u"posterize", 102, "integer", "Number of colors:", "", ""},
    {u"posterize", 101, "check", "Remap Colors", "", ""},
    {u"posterize", 105, "check", "Antialias", "", ""},
    {u"posterize", 103, "push", "Auto Palette", "", ""},
    {u"posterize", 104, "push", "Refine Palette", "", ""},

    {u"projection", 100, "popup", "Method:", "Horizontal Cylindrical|Vertical Cylindrical|Spherical", ""},
    {u"projection", 101, "swatch", "Background color:", "", ""},
    {u"projection", 102, "label", "Radius: ∞\nRadius: %2zf", "", ""},
    {u"projection", 103, "slider", "", "", ""},

    {u"precise_gaussian_blur", 106, "popup", "Blur:", "Normal|Chroma Only", ""},
    {u"precise_gaussian_blur", 102, "label", "Radius: %2f", "", ""},
    {u"precise_gaussian_blur", 103, "slider", "", "", ""},
    {u"precise_gaussian_blur", 108, "amount", nullptr, "", ""},
    {u"precise_gaussian_blur", 110, "check", "Use Amount Mask as Blur Mask", "", ""},
    {u"precise_gaussian_blur", 107, "amount", nullptr, "", "off"}, // while the box is clear
    {u"precise_gaussian_blur", 109, "bar", "Compute entire output image", "", ""},
    {u"precise_gaussian_blur", 111, "bar", "Display preview at 2:1", "", ""},

    {u"primaries", 103, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
    {u"primaries", 104, "dynamic range slider", "", "", ""},
    {u"primaries", 101, "popup", "Direction:", "Input to Output|Output to Input", ""},
    {u"primaries", 102, "popup", "Method:", "Matrix|Profile", ""},

    {u"repeat", 100, "integer", "Number of repetitions:", "", ""},
    {u"repeat", 105, "push", "New", "", ""},
    {u"repeat", 200, "image select", nullptr, "", ""},
    {u"repeat", 300, "amount", nullptr, "", ""},
    {u"repeat", 201, "image select", nullptr, "", ""},
    {u"repeat", 301, "amount", nullptr, "", ""},
    {u"repeat", 202, "image select", nullptr, "", ""},
    {u"repeat", 302, "amount", nullptr, "", ""},
    {u"repeat", 203, "image select", nullptr, "", ""},
    {u"repeat", 303, "amount", nullptr, "", ""},
    {u"repeat", 0, "label", "Scale: %2f%% .. %2f%%", "", ""},
    {u"repeat", 103, "slider2", "", "", ""},
    {u"repeat", 0, "label", "Rotation: %2f° .. %2f°", "", ""},
    {u"repeat", 104, "slider2", "", "", ""},

    {u"replace_channel", 101, "popup", "Channel:", "RGB-R|RGB-G|RGB-B|HSV-H|HSV-S|HSV-V|HSL-H|HSL-S|HSL-L", ""},
    {u"replace_channel", 102, "image select", nullptr, "", ""},

    {u"rgb_cube", 100, "popup", "Type:", "1-Dimensional|3-Dimensional", ""},
    {u"rgb_cube", 101, "integer", "Lookup Table Size:", "", ""},

    {u"rotref", 100, "bar", "Rotate Clockwise|Rotate Counterclockwise|Reflect left to right|Reflect top to bottom", "",
     ""},

    {u"ruler", 0, "label", "Ruler Length:", "", ""},
    {u"ruler", 100, "edit", nullptr, "", ""},
    {u"ruler", 107, "popup", "Units:", "pixels|in|cm|mm", ""},
    {u"ruler", 0, "label", "Ruler Width:", "", ""},
    {u"ruler", 101, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Left Margin:", "", ""},
    {u"ruler", 102, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Right Margin:", "", ""},
    {u"ruler", 103, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Top Margin:", "", ""},
    {u"ruler", 104, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Bottom Margin:", "", ""},
    {u"ruler", 105, "edit", nullptr, "", ""},
    {u"ruler", 109, "popup", "Marks along:", "top|bottom|center", ""},
    {u"ruler", 106, "compass", "", "", ""},
    {u"ruler", 108, "check", "Labels", "", ""},
    {u"ruler", 0, "label", "Start Value:", "", ""},
    {u"ruler", 119, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Increment:", "", ""},
    {u"ruler", 120, "edit", nullptr, "", ""},
    {u"ruler", 0, "label", "Unit Length:", "", ""},
    {u"ruler", 112, "edit", nullptr, "", ""},
    {u"ruler", 113, "integer", "Major Divisions:", "", ""},
    {u"ruler", 114, "integer", "Minor Divisions:", "", ""},
    {u"ruler", 115, "integer", "Minor Subdivisions:", "", ""},
    {u"ruler", 0, "label", "Line Width:", "", ""},
    {u"ruler", 116, "edit", nullptr, "", ""},
    {u"ruler", 117, "swatch", "Line Color:", "", ""},
    {u"ruler", 118, "swatch", "Ruler Color:", "", ""},
    {u"ruler", 110, "label", "Transparency: %1f%%", "", ""},
    {u"ruler", 111, "slider", "", "", ""},

    {u"size_to_fit", 101, "bar", "Set crop box to entire image|Center panel horizontally|Center panel vertically", "",
     ""},
    {u"size_to_fit", 100, "popup",
     "Method:", "Scale to fit|Scale to fill|Tile|Stretch|Scale to fit - no border|Crop to fill", ""},
    {u"size_to_fit", 107, "check", "Autorotate", "", ""},
    {u"size_to_fit", 102, "image select", nullptr, "", ""},
    {u"size_to_fit", 0, "label", "Width: ", "", ""},
    {u"size_to_fit", 104, "edit", nullptr, "", ""},
    {u"size_to_fit", 0, "label", "Height: ", "", ""},
    {u"size_to_fit", 105, "edit", nullptr, "", ""},
    {u"size_to_fit", 108, "popup", "", "pixels|mm|cm|in", ""},
    {u"size_to_fit", 0, "label", "Resolution (dpi): ", "", ""},
    {u"size_to_fit", 106, "edit", nullptr, "", ""},
    {u"size_to_fit", 103, "swatch", "Border Color:", "", ""},

    {u"slide_show", 103, "popup", "Size:", "Full Screen|640x480|1024x768|1920x1200", ""},
    {u"slide_show", 0, "label", "Delay (sec): %1zf", "", ""},
    {u"slide_show", 101, "slider", "", "", ""},

    {u"saturation", 102, "popup", "Preserve:", "Low and High|Low|High|Neither", ""},
    {u"saturation", 101, "popup", "Color Space:", "HSV|HSL", ""},

    {u"sharpen", 102, "popup", "Method:", "Sharpen|Sharpen More", ""},
    {u"sharpen", 0, "label", "Halo Limit: %1f%% .. %1f%%", "", ""},
    {u"sharpen", 104, "slider2", "", "", ""},
    {u"sharpen", 0, "label", "Threshold: %2f%% .. %2f%%", "", ""},
    {u"sharpen", 106, "threshold slider", "", "", ""},
    {u"sharpen", 0, "label", "Sharpen Factor: %1f%%", "", ""},
    {u"sharpen", 108, "slider", "", "", ""},

    // Image 1 on the Brightness Curve tab; other images and tabs are never chosen.
    {u"spiral", 100, "popup", "Type:", "Linear|Logarithmic|Hyperbolic|Solid", ""},
    {u"spiral", 103, "label", "Radius: %2f", "", ""},
    {u"spiral", 104, "slider", "", "", ""},
    {u"spiral", 101, "label", "Spin: %2f", "", ""},
    {u"spiral", 102, "slider", "", "", ""},
    {u"spiral", 105, "integer", "Antialias:", "", ""},
    {u"spiral", 106, "check", "Freeze edges", "", ""},

    // The trimap holder keeps the framework's id.
    {u"split_trimap", 101, "check", "Refine: ", "", ""},
    {u"split_trimap", 102, "amount", nullptr, "", ""},
    {u"split_trimap", 103, "amount", nullptr, "", ""},
    {u"split_trimap", 104, "integer", "Transition Dilation Radius:", "", ""},
    {u"split_trimap", 0, "label", nullptr, "", ""}, // the status line

    {u"stack_images", 103, "popup", "Operation:", "Blend|Pick Darkest|Pick Lightest|Median|Filter|Subtractive Filter",
     ""},
    {u"stack_images", 105, "label", "Exposure Compensation: %2f", "", "103=4,5"},
    {u"stack_images", 106, "slider", "", "", "103=4,5"},
    {u"stack_images", 200, "image select", nullptr, "", ""},
    {u"stack_images", 300, "amount", nullptr, "", ""},
    {u"stack_images", 400, "curve", "", "", ""},
    {u"stack_images", 500, "curve", "", "", "off"},
    {u"stack_images", 201, "image select", nullptr, "", "off"},
    {u"stack_images", 301, "amount", nullptr, "", "off"},
    {u"stack_images", 401, "curve", "", "", "off"},
    {u"stack_images", 501, "curve", "", "", "off"},
    {u"stack_images", 202, "image select", nullptr, "", "off"},
    {u"stack_images", 302, "amount", nullptr, "", "off"},
    {u"stack_images", 402, "curve", "", "", "off"},
    {u"stack_images", 502, "curve", "", "", "off"},
    {u"stack_images", 203, "image select", nullptr, "", "off"},
    {u"stack_images", 303, "amount", nullptr, "", "off"},
    {u"stack_images", 403, "curve", "", "", "off"},
    {u"stack_images", 503, "curve", "", "", "off"},
    {u"stack_images", 204, "image select", nullptr, "", "off"},
    {u"stack_images", 304, "amount", nullptr, "", "off"},
    {u"stack_images", 404, "curve", "", "", "off"},
    {u"stack_images", 504, "curve", "", "", "off"},
    {u"stack_images", 205, "image select", nullptr, "", "off"},
    {u"stack_images", 305, "amount", nullptr, "", "off"},
    {u"stack_images", 405, "curve", "", "", "off"},
    {u"stack_images", 505, "curve", "", "", "off"},
    {u"stack_images", 206, "image select", nullptr, "", "off"},
    {u"stack_images", 306, "amount", nullptr, "", "off"},
    {u"stack_images", 406, "curve", "", "", "off"},
    {u"stack_images", 506, "curve", "", "", "off"},
    {u"stack_images", 207, "image select", nullptr, "", "off"},
    {u"stack_images", 307, "amount", nullptr, "", "off"},
    {u"stack_images", 407, "curve", "", "", "off"},
    {u"stack_images", 507, "curve", "", "", "off"},
    {u"stack_images", 208, "image select", nullptr, "", "off"},
    {u"stack_images", 308, "amount", nullptr, "", "off"},
    {u"stack_images", 408, "curve", "", "", "off"},
    {u"stack_images", 508, "curve", "", "", "off"},
    {u"stack_images", 209, "image select", nullptr, "", "off"},
    {u"stack_images", 309, "amount", nullptr, "", "off"},
    {u"stack_images", 409, "curve", "", "", "off"},
    {u"stack_images", 509, "curve", "", "", "off"},
    {u"stack_images", 210, "image select", nullptr, "", "off"},
    {u"stack_images", 310, "amount", nullptr, "", "off"},
    {u"stack_images", 410, "curve", "", "", "off"},
    {u"stack_images", 510, "curve", "", "", "off"},
    {u"stack_images", 211, "image select", nullptr, "", "off"},
    {u"stack_images", 311, "amount", nullptr, "", "off"},
    {u"stack_images", 411, "curve", "", "", "off"},
    {u"stack_images", 511, "curve", "", "", "off"},
    {u"stack_images", 212, "image select", nullptr, "", "off"},
    {u"stack_images", 312, "amount", nullptr, "", "off"},
    {u"stack_images", 412, "curve", "", "", "off"},
    {u"stack_images", 512, "curve", "", "", "off"},
    {u"stack_images", 213, "image select", nullptr, "", "off"},
    {u"stack_images", 313, "amount", nullptr, "", "off"},
    {u"stack_images", 413, "curve", "", "", "off"},
    {u"stack_images", 513, "curve", "", "", "off"},
    {u"stack_images", 214, "image select", nullptr, "", "off"},
    {u"stack_images", 314, "amount", nullptr, "", "off"},
    {u"stack_images", 414, "curve", "", "", "off"},
    {u"stack_images", 514, "curve", "", "", "off"},
    {u"stack_images", 215, "image select", nullptr, "", "off"},
    {u"stack_images", 315, "amount", nullptr, "", "off"},
    {u"stack_images", 415, "curve", "", "", "off"},
    {u"stack_images", 515, "curve", "", "", "off"},
    {u"stack_images", 104, "curve", "", "", "off"},

    {u"star", 100, "integer", "Image width: ", "", ""},
    {u"star", 101, "integer", "Image height: ", "", ""},
    {u"star", 0, "label", "Resolution (dpi): ", "", ""},
    {u"star", 102, "edit", nullptr, "", ""},
    {u"star", 103, "integer", "Number of Rays: ", "", ""},

    {u"starfield", 101, "integer", "Number of Stars: ", "", ""},
    {u"starfield", 102, "label", "Max Star Radius: %2zf", "", ""},
    {u"starfield", 103, "slider", "", "", ""},
    {u"starfield", 104, "colorline", "", "", ""},

    {u"step_wedge", 100, "popup", "Image type:", "8-bit|16-bit", ""},
    {u"step_wedge", 109, "popup", "Labels:", "None|0% .. 100%|100% .. 0%|Pixel Value", ""},
    {u"step_wedge", 110, "integer", "Text size: ", "", ""},
    {u"step_wedge", 101, "popup", "Orientation: ", "Vertical|Horizontal", ""},
    {u"step_wedge", 102, "popup", "Pixel Values: ", "Ascending|Descending", ""},
    {u"step_wedge", 103, "integer", "Total number of patches: ", "", ""},
    {u"step_wedge", 104, "integer", "Patches per row/column: ", "", ""},
    {u"step_wedge", 105, "integer", "Patch Width: ", "", ""},
    {u"step_wedge", 106, "integer", "Patch Height: ", "", ""},
    {u"step_wedge", 107, "integer", "Patch Spacing: ", "", ""},
    {u"step_wedge", 0, "label", "Resolution (dpi): ", "", ""},
    {u"step_wedge", 108, "edit", nullptr, "", ""},

    // Stretching horizontally; the bar's other button is never chosen.
    {u"stereo", 110, "image select", nullptr, "", ""},
    {u"stereo", 100, "check", "Swap Images", "", ""},
    {u"stereo", 101, "label", "Horizontal Offset: %2f%%", "", ""},
    {u"stereo", 102, "slider", "", "", ""},
    {u"stereo", 103, "label", "Vertical Offset: %2f%%", "", ""},
    {u"stereo", 104, "slider", "", "", ""},
    {u"stereo", 105, "label", "Rotation: %2f\u00b0", "", ""},
    {u"stereo", 106, "slider", "", "", ""},
    {u"stereo", 111, "popup", "Method:",
     "B&W Anaglyph|Color Anaglyph|Left - Right|Right - Left|Right over Left|Left over Right|Left Only|Right Only", ""},
    {u"stereo", 107, "label", "Image Spacing: %2f%%", "", "111=2,3,4,5"},
    {u"stereo", 108, "slider", "", "", "111=2,3,4,5"},
    {u"stereo", 112, "swatch", "Background Color:", "", "111=2,3,4,5"},

    {u"stretch", 100, "bar", "Stretch Image Horizontally|Stretch Image Vertically", "", ""},
    {u"stretch", 0, "label", "Aspect ratio: %2zf : 1", "", ""}, // "Aspect ratio: 1 : %2zf" when higher
    {u"stretch", 0, "label", "Left Scale: %2zf%%", "", ""},
    {u"stretch", 101, "slider", "", "", ""},
    {u"stretch", 0, "label", "Middle Scale: %2zf%%", "", ""},
    {u"stretch", 103, "slider", "", "", ""},
    {u"stretch", 0, "label", "Right Scale: %2zf%%", "", ""},
    {u"stretch", 105, "slider", "", "", ""},

    {u"swap_channels", 100, "popup", "Map Red Channel to:", "Red Channel|Green Channel|Blue Channel", ""},
    {u"swap_channels", 101, "popup", "Map Green Channel to:", "Red Channel|Green Channel|Blue Channel", ""},
    {u"swap_channels", 102, "popup", "Map Blue Channel to:", "Red Channel|Green Channel|Blue Channel", ""},

    {u"text", 124, "popup", "Location:", "Custom|Bottom Center|Top Center", ""},
    {u"text", 125, "integer", "Border Width:", "", "124=1,2"},
    {u"text", 100, "font select", "Font:", "", ""},
    {u"text", 107, "integer", "Font Size (pixels):", "", ""},
    {u"text", 108, "bar", "Bold|Italic", "", ""},
    {u"text", 111, "bar", "Drop Shadow", "", ""},
    {u"text", 105, "bar", "Left-Align Multiline Text|Right-Align Multiline Text|Center Multiline Text", "", ""},
    {u"text", 109, "popup", "Line spacing:", "0.5|0.625|0.75|0.875|1.0|1.125|1.25|1.375|1.5|1.625|1.75|1.875|2.0", ""},
    {u"text", 104, "popup", "Alignment:", "Center|Left|Right|Top|Bottom|Lower Left|Upper Left|Lower Right|Upper Right",
     ""},
    {u"text", 106, "integer", "Offset:", "", "104=1,2,3,4,5,6,7,8"},
    {u"text", 122, "compass", "", "", ""},
    {u"text", 0, "label", "Text:", "", ""},
    {u"text", 119, "push", "Unicode...", "", ""},
    {u"text", 120, "push", "Macro...", "", ""},
    {u"text", 121, "bar", "Process Updated Text", "", ""},
    {u"text", 123, "bar", "Enlarge Text", "", ""},
    {u"text", 103, "edit", nullptr, "", ""},
    {u"text", 101, "swatch", "Text color:", "", ""},
    {u"text", 112, "label", "Text Transparency: %1f", "", ""},
    {u"text", 113, "slider", "", "", ""},
    {u"text", 102, "swatch", "Background color:", "", ""},
    {u"text", 114, "label", "Background Transparency: %1f", "", ""},
    {u"text", 115, "slider", "", "", ""},
    {u"text", 116, "integer", "Text Margins (pixels):", "", ""},
    {u"text", 117, "swatch", "Outline color:", "", ""},
    {u"text", 118, "integer", "Outline Width (pixels):", "", ""},

    {u"texture", 112, "bar", "Generate a new random texture", "", ""},
    {u"texture", 113, "bar", "Output 8-bit image|Output 16-bit image", "", ""},
    {u"texture", 115, "image select", nullptr, "", ""},
    {u"texture", 0, "label", "Width:", "", ""},
    {u"texture", 102, "edit", nullptr, "", ""},
    {u"texture", 105, "popup", "", "pixels|in|cm|mm", ""},
    {u"texture", 0, "label", "Height:", "", ""},
    {u"texture", 103, "edit", nullptr, "", ""},
    {u"texture", 0, "label", "Resolution (dpi):", "", ""},
    {u"texture", 104, "edit", nullptr, "", ""},
    {u"texture", 100, "popup",
     "Tile Size:", "8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024|2048x2048|4096x4096|8192x8192", ""},
    {u"texture", 101, "colorline", "", "", ""},
    {u"texture", 0, "label", "Frequency: %3f..%3f", "", ""},
    {u"texture", 107, "slider2", "", "", ""},
    {u"texture", 0, "label", "Angle: %3f..%3f", "", ""},
    {u"texture", 109, "slider2", "", "", ""},
    {u"texture", 0, "label", "Power: %3f", "", ""},
    {u"texture", 111, "slider", "", "", ""},
    {u"texture", 114, "check", "Equalize", "", ""},

    {u"tile", 108, "edit", nullptr, "", ""}, // the output width in the chosen units, read only
    {u"tile", 109, "edit", nullptr, "", ""}, // and its height
    {u"tile", 101, "popup", "", "pixels|in|cm|mm|%", ""},
    {u"tile", 100, "popup", "Cell:", "Rectangle|Parallelogram", ""},
    {u"tile", 106, "popup", "Horizontal Mirror:", "no|Left|Right", ""},
    {u"tile", 107, "popup", "Vertical Mirror:", "no|Bottom|Top", ""},
    {u"tile", 103, "integer", "Horizontal Repeat:", "", ""},
    {u"tile", 105, "integer", "Vertical Repeat:", "", ""},

    // The Highlight tab; the other tabs are never chosen.  The walk's photo is RGB.
    {u"three_zone", 100, "bar", "Display Zones|Display Masks|Show Image After Adjustment", "", ""},
    {u"three_zone", 101, "bar", "No Histogram Expansion|Medium Histogram Expansion|High Histogram Expansion", "",
     ""},
    {u"three_zone", 201, "label", "Shadow-Midtone Blur Radius: %d", "", ""},
    {u"three_zone", 200, "slider", "", "", ""},
    {u"three_zone", 203, "label", "Midtone-Highlight Blur Radius: %d", "", ""},
    {u"three_zone", 202, "slider", "", "", ""},
    {u"three_zone", 408, "label", "Contrast Change: %2f%%", "", ""},
    {u"three_zone", 409, "slider", "", "", ""},
    {u"three_zone", 406, "label", "Brightness Change: %2f%%", "", ""},
    {u"three_zone", 407, "slider", "", "", ""},
    {u"three_zone", 410, "label", "Saturation Change: %2f%%", "", ""},
    {u"three_zone", 411, "slider", "", "", ""},
    {u"three_zone", 412, "swatch", "Color Balance Remove:", "", ""},
    {u"three_zone", 413, "swatch", "Add:", "", ""},
    {u"three_zone", 208, "label", "Contrast Change: %2f%%", "", "off"},
    {u"three_zone", 209, "slider", "", "", "off"},
    {u"three_zone", 206, "label", "Brightness Change: %2f%%", "", "off"},
    {u"three_zone", 207, "slider", "", "", "off"},
    {u"three_zone", 210, "label", "Saturation Change: %2f%%", "", "off"},
    {u"three_zone", 211, "slider", "", "", "off"},
    {u"three_zone", 212, "swatch", "Color Balance Remove:", "", "off"},
    {u"three_zone", 213, "swatch", "Add:", "", "off"},
    {u"three_zone", 308, "label", "Contrast Change: %2f%%", "", "off"},
    {u"three_zone", 309, "slider", "", "", "off"},
    {u"three_zone", 306, "label", "Brightness Change: %2f%%", "", "off"},
    {u"three_zone", 307, "slider", "", "", "off"},
    {u"three_zone", 310, "label", "Saturation Change: %2f%%", "", "off"},
    {u"three_zone", 311, "slider", "", "", "off"},
    {u"three_zone", 312, "swatch", "Color Balance Remove:", "", "off"},
    {u"three_zone", 313, "swatch", "Add:", "", "off"},
    {u"three_zone", 501, "label", "Highlight Amount: %2f%%", "", "off"},
    {u"three_zone", 500, "slider", "", "", "off"},
    {u"three_zone", 503, "label", "Shadow Amount: %2f%%", "", "off"},
    {u"three_zone", 502, "slider", "", "", "off"},
    {u"three_zone", 505, "label", "Midtone Amount: %2f%%", "", "off"},
    {u"three_zone", 504, "slider", "", "", "off"},
    {u"three_zone", 507, "label", "Shadow-Midtone Amount: %2f%%", "", "off"},
    {u"three_zone", 506, "slider", "", "", "off"},
    {u"three_zone", 509, "label", "Midtone-Highlight Amount: %2f%%", "", "off"},
    {u"three_zone", 508, "slider", "", "", "off"},

    {u"tint", 103, "popup", "Brightness Channel:", "Luminance|HSV V|HSL L", ""},
    {u"tint", 104, "popup", "Blending Mode:",
     "Color Balance|Blend|Lighten|Darken|Filter|Subtractive Filter|Soft Light|Reverse Soft Light|Hard Light|"
     "Reverse Hard Light|Negative|Add|Subtract|Reverse Subtract|Absolute Difference|Offset Difference|Color Burn|"
     "Color Dodge|Linear Burn|Linear Light|Vivid Light|Pin Light",
     ""},
    {u"tint", 101, "amount", nullptr, "", ""},
    {u"tint", 109, "image select", nullptr, "", ""},
    {u"tint", 102, "colorline", "", "", ""},
    {u"tint", 0, "label", "Exposure Compensation: %2f", "", "104=4,5"},
    {u"tint", 106, "slider", "", "", "104=4,5"},
    {u"tint", 0, "label", "Strength: %2f%%", "", "104=12,13,14,15"},
    {u"tint", 108, "slider", "", "", "104=12,13,14,15"},

    {u"transparent_png", 101, "check", "Invert mask", "", ""},
    {u"transparent_png", 102, "push", "Save As..", "", ""},

    // The Highlight tab; the other tabs are never chosen.  The walk's photo is RGB.
    {u"two_zone", 100, "bar", "Show Zones|Show Masks|Show Image After Adjustment", "", ""},
    {u"two_zone", 101, "bar", "No Histogram Expansion|Medium Histogram Expansion|High Histogram Expansion", "", ""},
    {u"two_zone", 201, "label", "Blur Radius: %d", "", ""},
    {u"two_zone", 200, "slider", "", "", ""},
    {u"two_zone", 402, "label", "Contrast Change: %2f%%", "", ""},
    {u"two_zone", 403, "slider", "", "", ""},
    {u"two_zone", 400, "label", "Brightness Change: %2f%%", "", ""},
    {u"two_zone", 401, "slider", "", "", ""},
    {u"two_zone", 404, "label", "Saturation Change: %2f%%", "", ""},
    {u"two_zone", 405, "slider", "", "", ""},
    {u"two_zone", 406, "swatch", "Color Balance Remove:", "", ""},
    {u"two_zone", 407, "swatch", "Add:", "", ""},
    {u"two_zone", 302, "label", "Contrast Change: %2f%%", "", "off"},
    {u"two_zone", 303, "slider", "", "", "off"},
    {u"two_zone", 300, "label", "Brightness Change: %2f%%", "", "off"},
    {u"two_zone", 301, "slider", "", "", "off"},
    {u"two_zone", 304, "label", "Saturation Change: %2f%%", "", "off"},
    {u"two_zone", 305, "slider", "", "", "off"},
    {u"two_zone", 306, "swatch", "Color Balance Remove:", "", "off"},
    {u"two_zone", 307, "swatch", "Add:", "", "off"},
    {u"two_zone", 500, "label", "Highlight Amount: %2f%%", "", "off"},
    {u"two_zone", 501, "slider", "", "", "off"},
    {u"two_zone", 502, "label", "Shadow Amount: %2f%%", "", "off"},
    {u"two_zone", 503, "slider", "", "", "off"},
    {u"two_zone", 504, "label", "Transition Amount: %2f%%", "", "off"},
    {u"two_zone", 505, "slider", "", "", "off"},

    // The amount control keeps the framework's id.
    {u"unsharp_mask", 0, "label", "Halo Limit: %1f%% .. %1f%%", "", ""},
    {u"unsharp_mask", 108, "slider2", "", "", ""},
    {u"unsharp_mask", 0, "label", "Radius: %d", "", ""},
    {u"unsharp_mask", 102, "slider", "", "", ""},
    {u"unsharp_mask", 0, "label", "Threshold: %2f%% .. %2f%%", "", ""},
    {u"unsharp_mask", 104, "threshold slider", "", "", ""},
    {u"unsharp_mask", 0, "label", "Sharpen Factor: %2f", "", ""},
    {u"unsharp_mask", 106, "slider", "", "", ""},
    {u"unsharp_mask", 112, "bar", "Compute entire output image", "", ""},
    {u"unsharp_mask", 113, "bar", "Show Difference", "", ""},
    {u"unsharp_mask", 114, "bar", "Display preview at 2:1", "", ""},

    {u"video", 101, "popup", "Video File Type:", "MP4|WMV", ""},
    {u"video", 102, "popup", "Video Type:", "480p|720p|1080p|2K (HD)|4K", ""},
    {u"video", 100, "popup", "Frame Rate:", "24|30|50|60", ""},
    {u"video", 0, "label", "Duration (sec):", "", ""},
    {u"video", 103, "edit", nullptr, "", ""},
    {u"video", 106, "check", "Blend Adjacent Frames", "", ""},
    {u"video", 0, "label", "Video Pathname:", "", ""},
    {u"video", 104, "edit", nullptr, "", ""},
    {u"video", 105, "bar", "Choose video file pathname|Request pathname during batch", "", ""},

    {u"watercolor", 100, "edit", nullptr, "", ""},
    {u"watercolor", 150, "label", "Max Dimension", "", ""}, // the field's label, of no id of its own
    {u"watercolor", 101, "label", "Median Horizontal Radius: %d", "", ""},
    {u"watercolor", 102, "slider", "", "", ""},
    {u"watercolor", 103, "label", "Median Vertical Radius: %d", "", ""},
    {u"watercolor", 104, "slider", "", "", ""},
    {u"watercolor", 105, "label", "Median Threshold: %2f%%", "", ""},
    {u"watercolor", 106, "slider", "", "", ""},
    {u"watercolor", 107, "label", "Median Passes: %d", "", ""},
    {u"watercolor", 108, "slider", "", "", ""},
    {u"watercolor", 109, "label", "Sharpen Radius: %d", "", ""},
    {u"watercolor", 111, "slider", "", "", ""},
    {u"watercolor", 112, "label", "Sharpen Threshold: %2f%% .. %2f%%", "", ""},
    {u"watercolor", 113, "threshold slider", "", "", ""},
    {u"watercolor", 114, "label", "Sharpen Amount: %2f%%", "", ""},
    {u"watercolor", 115, "slider", "", "", ""},
    {u"watercolor", 116, "label", "Edge Darken: %2f%%", "", ""},
    {u"watercolor", 117, "slider", "", "", ""},
    {u"watercolor", 118, "bar", "Compute entire output image", "", ""},

    {u"watermark", 66, "bar", "Display Input Image|Display Overlay Image", "", ""}, // the row's input toggle
    {u"watermark", 102, "label", "Size: %1f%%", "", ""},
    {u"watermark", 103, "slider", "", "", ""},
    {u"watermark", 104, "popup", "Style:", "Single|Tiled", ""},
    {u"watermark", 105, "popup", "Operation:",
     "Blend|Lighten|Darken|Filter|Subtractive Filter|Soft Light|Reverse Soft Light|Hard Light|Reverse Hard Light|"
     "Negative|Add|Subtract|Reverse Subtract|Absolute Difference|Offset Difference|Color Burn|Color Dodge|Linear Burn|"
     "Linear Light|Vivid Light|Pin Light",
     ""},
    {u"watermark", 108, "label", "Exposure Compensation: %2f", "", "105=3,4"},
    {u"watermark", 109, "slider", "", "", "105=3,4"},
    {u"watermark", 106, "label", "Strength: %2f%%", "", "105=11,12,13,14"},
    {u"watermark", 107, "slider", "", "", "105=11,12,13,14"},
    // The amount control keeps the framework's id, so the watermark selector takes another.
    {u"watermark", 110, "image select", nullptr, "", ""},

    {u"wave", 0, "label", "Width:", "", ""},
    {u"wave", 100, "edit", nullptr, "", ""},
    {u"wave", 0, "label", "Height:", "", ""},
    {u"wave", 101, "edit", nullptr, "", ""},
    {u"wave", 0, "label", "dpi:", "", ""},
    {u"wave", 102, "edit", nullptr, "", ""},
    {u"wave", 109, "integer", "Horizontal Repeat:", "", ""},
    {u"wave", 110, "integer", "Vertical Repeat:", "", ""},
    {u"wave", 103, "popup", "Type:", "Round|Diamond|Square|Octagon|Custom Image", ""},
    {u"wave", 104, "label", "Pattern Scale: %2f%%", "", ""},
    {u"wave", 105, "slider", "", "", ""},
    {u"wave", 106, "popup", "Offset/row:", "1/2|1/3 right|1/3 left|1/4 right|1/4 left", ""},
    {u"wave", 108, "swatch", "Background Color:", "", ""},
    {u"wave", 107, "integer", "Cycle:", "", "103=0,1,2,3"},
    {u"wave", 111, "colorline", "", "", "103=0,1,2,3"},
    {u"wave", 112, "image select", nullptr, "", "103=4"},
    {u"wave", 113, "amount", nullptr, "", "103=4"},
};

// The windows whose every control the table lists: a control it does not list is a fault.
const char16_t *const complete_here[] = {u"add_border",
                                            u"arrow",
                                            u"autorange",
                                            u"blur",
                                            u"brightness",
                                            u"calendar",
                                            u"change_profile",
                                            u"channel_mixer",
                                            u"checkerboard",
                                            u"chromatic_aberration",
                                            u"color_curves",
                                            u"color_lookup",
                                            u"color_negative",
                                            u"color_remap",
                                            u"color_wheel",
                                            u"color_zones",
                                            u"compare",
                                            u"conformal_mapping",
                                            u"contour",
                                            u"convert",
                                            u"copy",
                                            u"cosine_falloff",
                                            u"crop_marks",
                                            u"dehalo",
                                            u"dehaze",
                                            u"displace",
                                            u"denoise",
                                            u"distort",
                                            u"edge",
                                            u"emboss",
                                            u"equalize",
                                            u"extract_channel",
                                            u"fan",
                                            u"file_new",
                                            u"file_open",
                                            u"fill",
                                            u"filter",
                                            u"fractal",
                                            u"gamma_adjust",
                                            u"gamma_test",
                                            u"gaussian_blur",
                                            u"gray_discrimination",
                                            u"grid",
                                            u"halftone",
                                            u"high_contrast",
                                            u"high_pass",
                                            u"hotspot",
                                            u"invert",
                                            u"lens_distortion",
                                            u"kaleidoscope",
                                            u"level",
                                            u"levels_and_color",
                                            u"light_falloff",
                                            u"linear_blur",
                                            u"magnify",
                                            u"masks",
                                            u"median_blur",
                                            u"mobius",
                                            u"monochrome",
                                            u"motion_blur",
                                            u"multi_color_balance",
                                            u"multipass_sharpen",
                                            u"notecard",
                                            u"orton",
                                            u"paint",
                                            u"precise_gaussian_blur",
                                            u"primaries",
                                            u"projection",
                                            u"repeat",
                                            u"replace_channel",
                                            u"rgb_cube",
                                            u"rotref",
                                            u"ruler",
                                            u"saturation",
                                            u"sharpen",
                                            u"size_to_fit",
                                            u"slide_show",
                                            u"spiral",
                                            u"split_trimap",
                                            u"stack_images",
                                            u"star",
                                            u"starfield",
                                            u"step_wedge",
                                            u"stereo",
                                            u"stretch",
                                            u"swap_channels",
                                            u"text",
                                            u"texture",
                                            u"three_zone",
                                            u"tile",
                                            u"tint",
                                            u"transparent_png",
                                            u"two_zone",
                                            u"unsharp_mask",
                                            u"video",
                                            u"watercolor",
                                            u"watermark",
                                            u"wave"};

// The rows of every family's windows.
const std::vector<expected_control> &expected_controls()
{
    // The lambda runs once, on the first call, and later calls return the same vector. As the
    // first call comes from a running test, the family tables defined in the other source files
    // have been initialized by then; a namespace-scope vector built here could have read them too
    // early.
    static const std::vector<expected_control> all = []
    {
        // The rows are copied, so the joined vector does not depend on the arrays it came from.
        // The rows of this file come first and the families follow in the order of family_rows;
        // the tests filter by command, so the order between windows does not matter.
        std::vector<expected_control> rows(std::begin(listed_here), std::end(listed_here));
        // Each entry is a pointer to one family's table. A family whose controls are still empty
        // adds nothing here and needs no special case.
        for (const control_rows *family : family_rows)
            rows.insert(rows.end(), family->controls.begin(), family->controls.end());
        return rows;
    }();
    // The vector lives until the program ends and is not changed after it is built, so callers may
    // loop over the reference without copying it.
    return all;
}

// Decides how strict the control walk is for a window. When true, a control without a row is
// reported; when false, the rows that exist are still checked but further controls are tolerated,
// as with "adjust", whose tab strip is a child window.
bool is_complete(const std::u16string &command)
{
    // The std::u16string on the left makes this a comparison of text. Two char16_t pointers
    // compared directly would differ even for equal names held in different arrays.
    if (std::any_of(std::begin(complete_here), std::end(complete_here),
                    [&](const char16_t *c) { return command == c; }))
        return true;
    // Families keep their list of complete windows beside their rows, so a window may be declared
    // complete here or there, and one mention is enough.
    for (const control_rows *family : family_rows)
        for (const char16_t *c : family->complete)
            if (command == c)
                return true;
    // A command found in neither place falls back to the tolerant check, which is the outcome for
    // a new window until its table is finished and its name is added.
    return false;
}

// The button row and the amount control at its usual id, which the row table covers.
bool is_row_control(const listed_control &l)
{
    // Tells control_faults() which controls need no row in the control table, so that a complete
    // window is not reported for its OK button. The display, scrolling and preview buttons are
    // checked against expected_rows in the test before.
    const int id = l.id;
    // Id 100 is excused for an "amount" alone, because many windows use 100 for a control of their
    // own: calendar has its font list there and grid leaves it out. An amount at another id, such
    // as 103 and 104 in displace, is not excused and needs its row.
    return id == button_ok || id == button_cancel || id == button_apply || id == button_help || id == button_settings ||
           id == button_display_mode || id == button_sync_scroll || id == button_auto_preview || id == button_preview ||
           (id == 100 && l.kind == "amount");
}

// Builds the expected start of a Settings menu, top to bottom. A "-" is a separator, and a leading
// '~' marks an item that is not yet available in a freshly opened window. The result has 12 items
// with masks, 11 for plain and 8 for the short menu.
std::vector<std::string> standard_menu(menu_kind kind)
{
    std::vector<std::string> items;
    // Masks change the first group alone: two reset items in place of one. All other kinds share
    // the single "Reset".
    if (kind == menu_kind::with_masks)
        items = {"Reset All", "Reset All But Masks"};
    else
        items = {"Reset"};
    // These seven entries are common to all kinds. "Reload Last Settings" is expected with its '~'
    // here, while the button test looks for the same text without it after Apply; the two strings
    // have to be kept in step.
    for (const char *item : {"~Reload Last Settings   Ctrl-R", "-", "Save Settings As...", "Load Settings...", "-",
                             "Save As Default Settings", "~Clear Default Settings"})
        items.push_back(item);
    // The separator belongs to the placement group, so the short menu ends at "Clear Default
    // Settings" with no separator after it.
    if (kind != menu_kind::short_menu)
        for (const char *item : {"-", "Set Initial Window Placement", "~Reset Initial Window Placement"})
            items.push_back(item);
    return items;
}

// Create Profile opens only while colour management is on.
struct color_management_for
{
    // The member initializer runs before the constructor body, so this holds the setting as it was
    // before the body can switch it on.
    int was = color_settings.enabled;
    // With false the setting is left as it is. That lets the walk declare one of these for any
    // command and pass the comparison with the command name as the argument, with no branch around
    // the declaration.
    explicit color_management_for(bool on)
    {
        if (on)
            color_settings.enabled = 1;
    }
    // Runs on any way out of the scope, including the return that a failed ASSERT makes, so a
    // failing window does not leave colour management switched on for the tests after it. It
    // writes the old value back even when the constructor changed nothing.
    ~color_management_for() { color_settings.enabled = was; }
};

// Other windows keep their own state where a transformation window keeps its record.
transformation_window *transformation_window_of(HWND top)
{
    // The kind of window is tested before the record is fetched, so a window of another kind
    // yields nullptr and its state is not read as a record. Callers have to expect nullptr; Layout
    // is one window that gives it.
    return is_transformation_window(top) ? get_transformation_window(top) : nullptr;
}

// Shared ground for the tests below. SetUp() prepares the image tree, a test notes the open
// windows, opens a command, takes the first window returned, checks it, and then closes all
// windows that were not there before. Keeping to that order leaves the next command in a loop with
// a clean desktop.
class window_controls_test : public control_test
{
protected:
    // Each test hands its address to a modal_room_guard. The list is a member, so it outlives the
    // guard, which is a local of the test body. No test here asserts on its content.
    std::vector<room_fault> guarded; // what the dialogs met on the way showed: not this test's concern

    void SetUp() override
    {
        // The base fixture comes first because the lines below build on it; TearDown() undoes the
        // steps in the opposite order.
        control_test::SetUp();
        prepare_window_walk(96);
        // create_image_root() returns something false on success. When this fails, googletest
        // skips the test body but still runs TearDown().
        ASSERT_FALSE(create_image_root());
    }

    void TearDown() override
    {
        // The image tree goes before the base fixture is taken down, the reverse of the order in
        // which SetUp() made them.
        destroy_image_root();
        // boxes is shared by the whole test program, not a member of the fixture. Without this, a
        // box recorded by one test would still be in the list when the next one starts.
        boxes.clear();
        control_test::TearDown();
    }

    // Opens the command's window on a new photo, or on an image of that photo edited with the
    // line; the windows it opened (none when it failed).
    std::vector<HWND> open_command(const transformation_entry &row, const char16_t *line = nullptr)
    {
        // One command may open several windows, so the result is a list. With line left as nullptr
        // the window opens on a new photo.
        std::vector<HWND> made = open_row_windows(row, line);
        // The command's own window first: the one with a button row.
        std::stable_partition(made.begin(), made.end(), [](HWND top) { return GetDlgItem(top, button_cancel); });
        // The tests take made[0] as the command's window, which the partition above makes true as
        // long as one of them has a Cancel button. It is a stable partition, so otherwise the
        // windows keep the order in which they were listed, and a caller that needs the button row
        // has to look for it again.
        return made;
    }

    // Closes the windows that are open now and are missing from before, a list taken ahead of
    // opening. It works by this difference and not from the windows open_command() returned, so
    // windows that came up later during the test are caught as well.
    void close_all_since(const std::vector<HWND> &before)
    {
        // The loop runs over a list made before the first window is closed. Closing one window can
        // take others down with it, hence the IsWindow() test before a handle is used.
        for (HWND top : top_level_windows())
            if (std::find(before.begin(), before.end(), top) == before.end() && IsWindow(top))
            {
                // Cancel comes first so that a window can go through its own way of closing.
                // SendMessageW() returns after the window has handled it, and pump() then deals
                // with what was posted meanwhile.
                SendMessageW(top, WM_COMMAND, button_cancel, 1);
                pump();
                // A window without a Cancel command, or one that did not act on it, is still there
                // at this point. Destroying it keeps it out of the list that the next pass takes
                // as its starting state.
                if (IsWindow(top))
                    DestroyWindow(top);
            }
        // Closing may bring up message boxes of its own; they are dropped here so that they do not
        // add to those of the next window.
        boxes.clear();
    }

    // Finds a command's entry by text, walking the table from the start. It is static because it
    // needs nothing from the fixture.
    static const transformation_entry *row_of(const char16_t *command)
    {
        // An entry without an open function is passed over, so a command that is in the table but
        // opens no window gives the same result as an unknown name.
        for (int i = 0; i < transformation_count; i++)
            if (std::u16string_view(transformation_table[i].command) == command && transformation_table[i].open)
                return &transformation_table[i];
        // The two table-driven tests assert that this did not happen. The tests that name their
        // command in the code dereference the result directly, so those commands must keep an
        // entry that can be opened.
        return nullptr;
    }
};

// The row, the opening display mode and the Settings menu of each window in the table.
TEST_F(window_controls_test, each_window_has_the_button_row_and_settings_menu_it_is_described_with)
{
    // Stands outside the loop so that one guard covers the dialogs of all the windows. It is
    // declared before the first window opens and goes away after the last one is closed.
    modal_room_guard guard(&guarded);
    for (const expected_row &e : expected_rows)
    {
        // Adds the command's name to any failure reported during this pass; the expectations below
        // show values alone and would not tell which window they came from.
        SCOPED_TRACE(utf16_to_utf8(e.command));
        const transformation_entry *row = row_of(e.command);
        // A fatal assertion leaves the whole test and not just this pass, so the rows after a
        // missing command are not looked at in that run.
        ASSERT_NE(row, nullptr);
        // Has to be taken before open_command(), because close_all_since() treats whatever is
        // missing from this list as opened by this pass.
        const std::vector<HWND> before = top_level_windows();
        const std::vector<HWND> made = open_command(*row);
        // Guards the made[0] that follows: an empty list means the command opened nothing.
        ASSERT_FALSE(made.empty());
        HWND top = made[0];
        // The guard is told which window is under test. It is set back to nullptr before the
        // window is closed, so the guard does not hold on to the handle of a destroyed window.
        guard.walked = top;
        // Layout keeps a window of its own kind, without Auto Preview.
        transformation_window *w = transformation_window_of(top);
        // Changes the record and leaves the button alone. From here on the display-mode presses
        // run with automatic preview switched off.
        if (w)
            w->run.auto_preview = 0;
        // Has to come before the loop that presses the display-mode buttons, since those presses
        // change run.display and the mode the window opened in would be lost.
        if (e.opens_in >= 0)
        {
            // EXPECT_NE records a failure and carries on, which is why w is tested again before it
            // is dereferenced.
            EXPECT_NE(w, nullptr);
            if (w)
                EXPECT_EQ(w->run.display, e.opens_in);
        }
        // GetDlgItem() looks among the direct children and gives nullptr when there is none with
        // this id, so the code below treats a missing bar as an ordinary case.
        HWND display = GetDlgItem(top, button_display_mode);
        if (e.display_buttons >= 0)
        {
            const image_bar *bar = display ? get_image_bar(display) : nullptr;
            // Off, On and Before and After in one row make 3 x 1 = 3. A missing bar counts as 0,
            // so a row that expects 0 passes without a bar and fails if buttons turn up.
            EXPECT_EQ(bar ? bar->columns * bar->rows : 0, e.display_buttons);
        }
        // Both sides are compared as true or false, so the test fails in either direction: for a
        // button that is missing and for one that should not be there.
        EXPECT_EQ(GetDlgItem(top, button_auto_preview) != nullptr, e.auto_preview);
        EXPECT_EQ(GetDlgItem(top, button_preview) != nullptr, e.auto_preview);
        HWND sync = GetDlgItem(top, button_sync_scroll);
        // This is about existence. A toggle that exists but is hidden in the current mode passes
        // here, and the loop below tests when it shows.
        EXPECT_EQ(sync != nullptr, e.sync);
        // The toggle shows in Before and After only.
        const image_bar *bar = display ? get_image_bar(display) : nullptr;
        // Needs both the bar and the toggle, so windows lacking either go straight on. With three
        // buttons the modes pressed are 0, 1 and 2, and the toggle has to be hidden, hidden and
        // visible. The window is left in the last mode pressed.
        for (int mode = 0; bar && sync && mode < bar->columns * bar->rows; mode++)
        {
            click_bar_button(display, mode);
            // IsWindowVisible() also takes the parents into account, so the window itself has to
            // be visible for mode 2 to pass. The != 0 turns its BOOL into a bool that can be
            // compared with the result of mode == 2.
            EXPECT_EQ(IsWindowVisible(sync) != 0, mode == 2) << "display mode " << mode;
        }
        if (e.menu != menu_kind::unchecked)
        {
            // Returns the menu's items as text, with the same "-" and '~' marks that
            // standard_menu() writes, so the two lists can be compared directly.
            const std::vector<std::string> items = pressed_settings_menu(top, button_settings);
            const std::vector<std::string> standard = standard_menu(e.menu);
            // Compares the start of the menu alone, because a window may add items after the
            // standard ones. With 14 items against a standard of 11, the first 11 are compared. A
            // menu shorter than the standard is compared whole, and the difference in length makes
            // it fail without reading past its end.
            EXPECT_EQ(std::vector<std::string>(items.begin(),
                                               items.begin() + std::ptrdiff_t(std::min(items.size(), standard.size()))),
                      standard);
            // What the window adds follows a separator and repeats none of the standard items.
            for (size_t i = standard.size(); i < items.size(); i++)
                for (const char *standard_only : {"Reset All But Masks", "Set Initial Window Placement"})
                    EXPECT_NE(items[i], standard_only);
        }
        // Cleared while the window still exists, ahead of the close below.
        guard.walked = nullptr;
        close_all_since(before);
    }
}

// The controls of each window in the table, under each choice of each of its popups.
TEST_F(window_controls_test, each_window_has_the_controls_it_is_described_with_under_every_choice)
{
    modal_room_guard guard(&guarded);
    // Many rows share a command, and the set brings them down to one entry each, so a window is
    // opened once. It holds std::u16string so that names are compared by text; a set of pointers
    // could keep the same name twice.
    std::set<std::u16string> commands;
    for (const expected_control &e : expected_controls())
        commands.insert(e.command);
    // Collects the faults of all windows as text and is judged once at the end, so a single run
    // shows everything that differs and does not stop at the first window.
    std::string faults;
    for (const std::u16string &command : commands)
    {
        const transformation_entry *row = row_of(command.c_str());
        // Catches a command that is misspelled in one of the tables, and names it, since this test
        // has no SCOPED_TRACE.
        ASSERT_NE(row, nullptr) << utf16_to_utf8(command);
        // Declared before the window opens and destroyed at the end of the pass, after the window
        // is closed, so the setting holds for as long as the window is there. For all other
        // commands the argument is false and the setting stays as it was.
        const color_management_for colour(command == u"create_profile");
        const std::vector<HWND> before = top_level_windows();
        const std::vector<HWND> made = open_command(*row);
        ASSERT_FALSE(made.empty()) << utf16_to_utf8(command);
        HWND top = made[0];
        guard.walked = top;
        // Written as a condition because some windows have no such record. Where there is one, the
        // popups are then walked with automatic preview switched off.
        if (transformation_window *w = transformation_window_of(top))
            w->run.auto_preview = 0;
        // Depends on the command alone, so it is worked out once here and not again for each state
        // the walk visits.
        const bool complete = is_complete(command);
        const std::string name = utf16_to_utf8(command);
        // Gathers this window's rows in table order. For a brush tool that joins its own rows with
        // the slider and shape rows which tool_controls() appended later.
        std::vector<expected_control> rows;
        for (const expected_control &e : expected_controls())
            if (command == e.command)
                rows.push_back(e);
        // The first callback runs for each state of the popups and gets a text describing it. That
        // text goes behind the command's name, so a fault tells under which choice it was found.
        // The second callback lets the walk handle the pending messages after a change, without
        // which a control might not yet have been shown or hidden when it is checked.
        walk_popup_choices(
            top,
            [&](const std::string &state) { faults += control_faults(top, name + state, rows, complete, is_row_control); },
            [&] { pump(); });
        guard.walked = nullptr;
        close_all_since(before);
    }
    // Comparing with the empty string makes googletest print the collected text when there is any.
    EXPECT_EQ(faults, "");
}

// Depth-first search through all levels below parent. GetDlgItem() looks at direct children alone
// and would miss a control that sits in a pane inside the window.
HWND find_descendant(HWND parent, int id)
{
    // GW_CHILD gives the first child and GW_HWNDNEXT the next one on the same level; nullptr ends
    // the level. A parent without children returns nullptr straight away, and that ends the
    // recursion.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        // A child is tested before its own children are searched, and the first match ends the
        // search. If two panes hold the same id, the result is the one in the pane that comes
        // first in the window order.
        if (GetDlgCtrlID(c) == id)
            return c;
        // A hit deeper down is passed up at once; otherwise the search goes on with the next
        // sibling.
        if (HWND found = find_descendant(c, id))
            return found;
    }
    return nullptr;
}

// A slider of one value has one thumb: a second one at 0 would take the presses in its upper half.
TEST_F(window_controls_test, single_value_sliders_have_one_thumb)
{
    modal_room_guard guard(&guarded);
    // A local type because the cases matter to this test alone. Each pairs a command with the ids
    // of its sliders that hold a single value.
    const struct
    {
        const char16_t *command;
        std::vector<int> ids;
    } cases[] = {
        {u"arrow", {102, 104, 106}},
        {u"frame", {134, 154, 188}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        const std::vector<HWND> before = top_level_windows();
        // Opened on a new photo. No window is named to the guard in this test, since it reads
        // slider values and presses nothing.
        const std::vector<HWND> made = open_command(*row_of(c.command));
        ASSERT_FALSE(made.empty());
        for (int id : c.ids)
        {
            // Searched at all depths, because a slider may belong to a child window and not to the
            // command's window itself.
            HWND slider = find_descendant(made[0], id);
            // Stops before the values are read from a slider that was not found; the id in the
            // message tells which one.
            ASSERT_NE(slider, nullptr) << id;
            // Both start at 0 and not at -1, so a call that leaves them untouched fails the check
            // below and cannot pass by accident.
            int first = 0, second = 0;
            get_slider_values(slider, &first, &second);
            // -1 is the value that stands for no second thumb. 0 would be a real position at the
            // end of the scale.
            EXPECT_EQ(second, -1) << id;
        }
        close_all_since(before);
    }
}

// An edited image's colour pairs show in their rows when its window opens again, and the
// Tightness slider spans 0..1.
TEST_F(window_controls_test, color_remap_shows_its_pairs_and_tightness_on_reopening)
{
    modal_room_guard guard(&guarded);
    const std::vector<HWND> before = top_level_windows();
    // The command line numbers its pairs from 1 and the controls number them from 0. Pair 1
    // therefore belongs to the ids 500, 600, 700 and 800, and pair 2 to 501, 601, 701 and 801. The
    // line has ncolors 2, so the row ending in 2 has nothing to show.
    const std::vector<HWND> made =
        open_command(*row_of(u"color_remap"),
                     u"color_remap 0 ncolors 2 tightness 0.5000 probesize 2 currentcolor -1 display 2 sync_scroll 1 "
                     u"auto_preview 0 color1 3050c0 remappedcolor1 3080a0 chroma_radius1 0.3000 brightness_radius1 "
                     u"0.1000 color2 c08040 remappedcolor2 a08060 chroma_radius2 0.1000 brightness_radius2 1.0000 ");
    ASSERT_FALSE(made.empty());
    HWND top = made[0];
    guard.walked = top;
    // The buffer starts empty, so a control without text yields an empty string that no
    // expectation below matches. It holds 99 characters and the terminator, more than the longest
    // label read here.
    auto text = [&](int id)
    {
        char16_t t[100] = u"";
        GetWindowTextW(GetDlgItem(top, id), t, 100);
        return std::u16string(t);
    };
    // The start value -2 is neither a position on the scale nor the -1 of a missing thumb, so a
    // read that did not happen shows up as a failure. The second value is needed for the call and
    // is then dropped.
    auto position = [&](int id)
    {
        int first = -2, second = -2;
        get_slider_values(GetDlgItem(top, id), &first, &second);
        return first;
    };
    // "%2f" in the tables stands for two decimals: 0.3000 from the command line reads 0.30 here.
    EXPECT_EQ(text(500), u"Chroma Radius: 0.30");
    EXPECT_EQ(text(700), u"Brightness Radius: 0.10");
    // The second pair has other values than the first, so a row that showed the wrong pair would
    // be noticed.
    EXPECT_EQ(text(501), u"Chroma Radius: 0.10");
    EXPECT_EQ(text(701), u"Brightness Radius: 1.00");
    // The radius scale starts at 0.001 and not at 0. 0.299 x 10008 is 2992.392, divided by 0.999
    // that is 2995.39, and the slider holds 2995. Without the offset 0.3 would come out near 3002.
    EXPECT_EQ(position(600), 2995); // (0.3 - 0.001) x 10008 / 0.999
    // The second pair's brightness radius is 1.0000, the top of the range, and so stands at the
    // very end of the scale.
    EXPECT_EQ(position(801), slider_scale);
    // Id 601 belongs to the second pair and 602 to a third, which the command line does not have.
    // Together the two checks show that exactly the used rows are visible at this boundary.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(top, 601)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(top, 602)));
    EXPECT_EQ(text(101), u"Tightness: 0.50");
    // Tightness runs from 0 to 1 without an offset, so 0.5 is half the scale. The same rule makes
    // a quarter of the scale 0.25 further down.
    EXPECT_EQ(position(102), slider_scale / 2);

    // Packs two 16-bit values as the slider messages carry them: the first position in the low
    // half, and 0xFFFF, which is -1 in 16 bits, in the high half for the missing second thumb. The
    // cast to uint32_t comes before the shift because 0xFFFF << 16 does not fit a signed int.
    const LPARAM quarter = LPARAM(uint32_t(0xFFFF) << 16 | uint32_t(slider_scale / 4));
    // Moves the thumb itself. The two messages below tell the parent about it, so control and
    // message agree whichever of them the window reads.
    set_slider_values(GetDlgItem(top, 102), slider_scale / 4, -1);
    // Follows the order of a drag: moved first, then released. Both messages carry the slider's id
    // and the same position.
    SendMessageW(top, slider_moved_message, 102, quarter);
    SendMessageW(top, slider_released_message, 102, quarter);
    // Lets the window finish what it posted to itself before its text and its record are read.
    pump();
    EXPECT_EQ(text(101), u"Tightness: 0.25");
    transformation_window *w = transformation_window_of(top);
    // Fatal, because the lines below go through w. The next assertion does the same for the
    // image's command line, which is a pointer and may be null.
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->run.img->command_line, nullptr);
    // The label alone would not show that the setting was kept, so the image's command line is
    // searched too. The spaces on both sides are part of the search: they keep the match to the
    // whole word "tightness" and to a value of exactly four decimals.
    EXPECT_NE(std::u16string_view(w->run.img->command_line).find(u" tightness 0.2500 "), std::u16string_view::npos)
        << utf16_to_utf8(w->run.img->command_line);
    guard.walked = nullptr;
    close_all_since(before);
}

// Split Mask offers Reset All But Masks beside Reset All, and having no masks gives it no effect.
TEST_F(window_controls_test, split_mask_reset_all_but_masks_changes_nothing)
{
    modal_room_guard guard(&guarded);
    const std::vector<HWND> before = top_level_windows();
    // The row table expects this window to open in mode 2, Before and After. That is what makes a
    // reset visible once the mode has been changed.
    const std::vector<HWND> made = open_command(*row_of(u"split_mask"));
    ASSERT_FALSE(made.empty());
    HWND top = made[0];
    guard.walked = top;
    transformation_window *w = transformation_window_of(top);
    ASSERT_NE(w, nullptr);
    // Moves the window away from the mode it opens in. Without this step a reset and no reset
    // would look the same.
    click_bar_button(GetDlgItem(top, button_display_mode), 0);
    // Fatal, since the checks that follow mean nothing unless the mode really is 0 now.
    ASSERT_EQ(w->run.display, 0);
    // Sends the command that the menu item stands for, without opening the menu.
    SendMessageW(top, WM_COMMAND, menu_reset_but_masks, 0);
    pump();
    EXPECT_EQ(w->run.display, 0);
    // The counter-check. It uses the same route as the command before, so the unchanged mode above
    // cannot be put down to a message that did not reach the window.
    SendMessageW(top, WM_COMMAND, menu_reset, 0);
    pump();
    EXPECT_EQ(w->run.display, 2); // Reset All does reset
    guard.walked = nullptr;
    close_all_since(before);
}

// Used both as the step of the loop and as the end of the parameter range, so changing it keeps
// the whole table covered.
constexpr int button_press_slices = 4;

// Adds a parameter to the fixture above. WithParamInterface is used because window_controls_test
// already brings in the googletest base class through control_test. The parameter is the index at
// which a slice starts.
class button_press_test : public window_controls_test, public testing::WithParamInterface<int>
{
};

// Every button of every window's row answers a press: Help shows its topic (or says it has
// none), Settings opens its menu, the display-mode buttons set the mode, the toggles change
// their setting, Preview computes what was pending, Apply keeps the settings as the last ones,
// OK and Cancel close the window.
TEST_P(button_press_test, every_button_of_every_row_answers)
{
    modal_room_guard guard(&guarded);
    std::string faults;
    // Counts windows and not button presses: a command that goes through both passes below adds
    // two.
    int pressed = 0;
    // Slice 1 takes the entries 1, 5, 9 and so on. The starts 0 to 3 with a step of 4 reach each
    // index of the table exactly once between them.
    for (int i = GetParam(); i < transformation_count; i += button_press_slices)
    {
        const transformation_entry &row = transformation_table[i];
        // Entries that open no window have no button row to press.
        if (!row.open)
            continue;
        const std::string name = utf16_to_utf8(row.command);
        // A window closes once, so the command is opened twice. The first pass presses all the
        // other buttons and ends with OK; the second opens a new window and presses Cancel
        // straight away.
        for (int closing : {button_ok, button_cancel})
        {
            const std::vector<HWND> before = top_level_windows();
            const std::vector<HWND> made = open_command(row);
            // open_command() puts a window with a Cancel button first if there is one, so looking
            // at made[0] is enough to tell that the command has no button row.
            if (made.empty() || !GetDlgItem(made[0], button_cancel))
            {
                // The break skips the close at the end of the loop, so whatever was opened has to
                // be closed here. Leaving the inner loop drops the second pass too, which would
                // meet the same window without a row.
                close_all_since(before);
                break;
            }
            HWND top = made[0];
            guard.walked = top;
            pressed++;
            // Adds a line and lets the test go on, so a button that does not answer does not hide
            // the ones after it.
            auto fault = [&](const std::string &what) { faults += name + ": " + what + "\n"; };
            // May be nullptr. The checks that read a setting from the record ask for it; those for
            // Help, Settings, Apply and the closing buttons work without it.
            transformation_window *w = transformation_window_of(top);
            // Pressing the other buttons in one of the two passes is enough. In the Cancel pass
            // the window is closed without having been touched.
            if (closing == button_ok)
            {
                if (HWND help = GetDlgItem(top, button_help))
                {
                    // The counts are taken before the press, so the test looks for something new
                    // and is not misled by boxes or dialogs from earlier windows.
                    const size_t had = boxes.size(), dialogs = guard.opened.size();
                    // A separate list from before, which still lacks the command's own window.
                    // Measured against that one, the command's window would count as Help's
                    // answer.
                    const std::vector<HWND> open = top_level_windows();
                    click_bar_button(help, 0);
                    // Help may answer with a message box, a window of its own or a dialog that the
                    // guard dealt with. Any of the three will do, and the fault is noted when none
                    // has appeared.
                    if (boxes.size() == had && windows_opened_since(open).empty() && guard.opened.size() == dialogs)
                        fault("Help does not answer");
                    // Leaves no box of Help's behind for the steps that follow.
                    boxes.clear();
                }
                // A missing Settings button is not a fault here; the row test covers which buttons
                // a window has. The menu is opened when the button exists, and an empty list means
                // that nothing came up.
                if (GetDlgItem(top, button_settings) && pressed_settings_menu(top, button_settings).empty())
                    fault("Settings opens no menu");
                if (HWND display = GetDlgItem(top, button_display_mode))
                {
                    const image_bar *bar = get_image_bar(display);
                    // Without a bar the start is -1 and the body does not run. IsWindow() is asked
                    // again before each press, because a press might have closed the window and
                    // display would then be a dead handle.
                    for (int mode = bar ? bar->columns * bar->rows - 1 : -1; mode >= 0 && IsWindow(top); mode--)
                    {
                        // No button has the index -1, so a value left by the press before cannot
                        // pass for an answer to this one.
                        display_mode = -1; // what the image is shown in
                        click_bar_button(display, mode);
                        // display_mode is shared state of the program and not part of the window's
                        // record, so this check also works for a window whose w is nullptr.
                        if (display_mode != mode)
                            fault("display-mode button " + std::to_string(mode) + " does not answer");
                    }
                }
                // The toggle shows in Before and After, where the last press left the mode.
                if (HWND sync = GetDlgItem(top, button_sync_scroll); sync && w && IsWindowVisible(sync))
                {
                    const int was = w->run.sync_scroll;
                    click_bar_button(sync, 0);
                    if (w->run.sync_scroll == was)
                        fault("Synchronized Scrolling does not answer");
                }
                // Asks for w as well, because the answer is read from the record and not from the
                // look of the button.
                if (HWND automatic = GetDlgItem(top, button_auto_preview); automatic && w)
                {
                    // The setting may be on or off at this point. Remembering it lets the check
                    // ask for a change in either direction.
                    const int was = w->run.auto_preview;
                    click_bar_button(automatic, 0);
                    if (w->run.auto_preview == was)
                        fault("Auto Preview does not answer");
                    // Leaves Auto Preview off for the Preview check. If it was on, the first press
                    // has switched it off and nothing more is needed; if it was off, that press
                    // switched it on and this one takes it back.
                    if (w->run.auto_preview)
                        click_bar_button(automatic, 0);
                    HWND preview = GetDlgItem(top, button_preview);
                    // All three are needed: the button, an image to compute, and automatic preview
                    // off. If the press above had not switched it off, this check is left out, as
                    // its result would say nothing about the button.
                    if (preview && w->run.img && w->run.auto_preview == 0)
                    {
                        // Marks the output as still to be computed, so that Preview has work to do
                        // whatever state the window was in.
                        w->run.img->output_pending = 1;
                        click_bar_button(preview, 0);
                        // The mark is gone once the output has been computed. If it is still set,
                        // the press did nothing.
                        if (w->run.img->output_pending)
                            fault("Preview does not answer");
                    }
                }
                // Asks whether the window is still there, since earlier presses may have closed
                // it.
                if (HWND apply = GetDlgItem(top, button_apply); apply && IsWindow(top))
                {
                    // Apply is a push button and is pressed through another helper than the image
                    // bars above.
                    click_push_button(apply);
                    boxes.clear();
                    // Apply keeps the window open where OK closes it. If the window is gone, its
                    // menu cannot be looked at, and that is the one fault noted.
                    if (!IsWindow(top))
                        fault("Apply closes the window");
                    else
                    {
                        const std::vector<std::string> items = pressed_settings_menu(top, button_settings);
                        // The text has no '~' in front. Before any settings are kept the item
                        // reads "~Reload Last Settings   Ctrl-R", as in standard_menu(), and does
                        // not match, so finding it in this form shows that Apply stored the
                        // settings.
                        if (std::find(items.begin(), items.end(), "Reload Last Settings   Ctrl-R") == items.end())
                            fault("Apply keeps no last settings");
                    }
                }
            }
            // The condition covers two cases at once: a window that an earlier press closed, and
            // one that lacks the button for this pass. Both skip the press without a fault.
            if (HWND button = IsWindow(top) ? GetDlgItem(top, closing) : nullptr)
            {
                click_push_button(button);
                // Closing may bring up a box, and it is not judged here.
                boxes.clear();
                // A window that is hidden but not destroyed counts as closed, so both conditions
                // are needed for a fault.
                if (IsWindow(top) && IsWindowVisible(top))
                    fault(closing == button_ok ? "OK does not close the window" : "Cancel does not close the window");
            }
            guard.walked = nullptr;
            // Also clears away a window that did not close, and anything its buttons opened, so
            // that the next pass starts from the state recorded in before.
            close_all_since(before);
        }
    }
    // If no command opened a window, faults would be empty and the test would pass without having
    // tried anything. The bound holds for each slice on its own: more than 10 windows, which is at
    // least six commands, since one command adds no more than two.
    EXPECT_GT(pressed, 10);
    EXPECT_EQ(faults, "");
}

// Range() leaves out its end, so the parameters are 0, 1, 2 and 3. They become four separate
// tests, each with its own SetUp() and TearDown(), which can be run singly or side by side in
// separate processes.
INSTANTIATE_TEST_SUITE_P(slices, button_press_test, testing::Range(0, button_press_slices));

} // namespace
