// The controls of Color Balance, Monocolor, Combine Channels, Conditional Curve, Create Profile, Defringe, Match Reference and Selective Correction.
#include "tests/transformations/window_controls_rows.h"

const control_rows color_rows = {
    .controls =
        {
            // The amount control keeps the framework's id, so the white list takes another.  The
            // Remove and Add boxes are painted by the window.
            {u"color_balance", 107, "popup", "White:", "None|Auto|Auto - Full Range|Custom", ""},

            // No channel has an image at first, so every level shows.
            {u"combine_channels", 100, "popup", "Color Space:", "RGB|HSV|HSL", ""},
            {u"combine_channels", 101, "image select", nullptr, "", ""},
            {u"combine_channels", 104, "label", "%2f%%", "", ""},
            {u"combine_channels", 105, "slider", "", "", ""},
            {u"combine_channels", 102, "image select", nullptr, "", ""},
            {u"combine_channels", 106, "label", "%2f%%", "", ""},
            {u"combine_channels", 107, "slider", "", "", ""},
            {u"combine_channels", 103, "image select", nullptr, "", ""},
            {u"combine_channels", 108, "label", "%2f%%", "", ""},
            {u"combine_channels", 109, "slider", "", "", ""},

            // The amount control keeps the framework's id.
            {u"conditional_curve", 107, "bar", "Base Histogram on Masked Area Only", "", ""},
            {u"conditional_curve", 103, "curve", "", "", ""},
            {u"conditional_curve", 108, "label", "Strength: %2f%%", "", ""},
            {u"conditional_curve", 109, "slider", "", "", ""},
            {u"conditional_curve", 102, "popup", "Color Space:", "HSV|HSL", ""},
            {u"conditional_curve", 105, "popup", "Y-Axis:", "Hue|Saturation|Brightness", ""},
            {u"conditional_curve", 104, "popup", "X-Axis:", "Hue|Saturation|Brightness", ""},

            // The amount control keeps the framework's id.  The hue strip is painted by the window.
            {u"defringe", 103, "label", "Radius: %d", "", ""},
            {u"defringe", 104, "slider", "", "", ""},
            {u"defringe", 105, "label", "Threshold: %2f%%", "", ""},
            {u"defringe", 106, "slider", "", "", ""},
            {u"defringe", 107, "label", "Hue Range:", "", ""},

            {u"match_reference", 66, "bar", "Display Input Image|Display Reference Image", "",
             ""}, // the row's input toggle
            {u"match_reference", 100, "popup", "Reference Image Type:",
             "ColorChecker pre Nov-2014|ColorChecker post 11-2014|Kodak Q-13 Gray Scale|SpyderCheckr 24|"
             "SpyderCheckr 48",
             ""},
            {u"match_reference", 101, "image select", nullptr, "", ""},
            {u"match_reference", 103, "label", "Black Density: %2f", "", ""},
            {u"match_reference", 104, "slider", "", "", ""},
            {u"match_reference", 105, "label", "White Density: %2f", "", ""},
            {u"match_reference", 106, "slider", "", "", ""},
            {u"match_reference", 0, "label", "No reference image", "", ""}, // the status line

            // The amount control keeps the framework's id, so the colour list takes another.
            {u"monocolor", 101, "popup", "Color:", "Red|Green|Blue", ""},
            {u"monocolor", 102, "popup", "Method:", "Soft|Hard", ""},

            // Opened with colour management on, which it needs.  The log field covers the graph on
            // the Log tab only.
            {u"create_profile", 100, "push", "Build Profile", "", ""},
            {u"create_profile", 101, "push", "Save Profile", "", ""},
            {u"create_profile", 102, "push", "Save Profile Log", "", ""},
            {u"create_profile", 104, "popup", "Target type:",
             "IT8|ColorChecker|ColorChecker DC|ColorChecker SG|HCT|Spyder Checkr 24|Spyder Checkr 48", ""},
            {u"create_profile", 105, "popup", "", "Transmissive|Reflective", ""},
            {u"create_profile", 0, "label", "Target Reference File:", "", ""},
            {u"create_profile", 106, "edit", nullptr, "", ""},
            {u"create_profile", 107, "push", "Browse...", "", ""},
            {u"create_profile", 0, "label", "Profile Description:", "", ""},
            {u"create_profile", 108, "edit", nullptr, "", ""},
            {u"create_profile", 0, "label", "Copyright:", "", ""},
            {u"create_profile", 109, "edit", nullptr, "", ""},
            {u"create_profile", 110, "edit", nullptr, "", "off"},

            // No point is selected at first.  The plot's scroll bars (from zoom 2 on) are parts of
            // it.
            {u"selective_correction", 107, "bar", "Zoom In|Zoom Out", "", ""},
            {u"selective_correction", 108, "bar", "Adjust Hue and Saturation|Adjust Hue Only|Adjust Saturation Only",
             "", ""},
            {u"selective_correction", 101, "check", "Show Modified Color Wheel", "", ""},
            {u"selective_correction", 102, "check", "Show Affected Region", "", "off"},
            {u"selective_correction", 109, "check", "Save As Mask", "", "off"},
            {u"selective_correction", 0, "label", "", "", ""}, // the hue and saturation under the pointer
            {u"selective_correction", 120, "selective color correct", nullptr, "", ""}, // the plot and palette
            {u"selective_correction", 103, "label", "Brightness Change: %2f%%\nBrightness Change: +%2f%%", "", "off"},
            {u"selective_correction", 104, "slider", "", "", "off"},
            {u"selective_correction", 105, "label", "Weight: %2f", "", "off"},
            {u"selective_correction", 106, "slider", "", "", "off"},
        },
    .complete = {u"color_balance", u"combine_channels", u"conditional_curve", u"create_profile", u"defringe", u"match_reference",
                 u"monocolor", u"selective_correction"},
};
