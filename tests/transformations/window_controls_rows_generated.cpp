// The controls of the gradients and Layout.  Paste, the charts (Color Chart, Color Spin, Hue
// Saturation Chart, Resolution Chart, Sharpen Test) and Bypass open no window of their own.
#include "tests/transformations/window_controls_rows.h"

namespace
{

#define GRADIENT_OPERATIONS                                                                                           \
    "Fill|Filter|Subtractive Filter|Adjust Brightness (HSV)|Adjust Brightness (HSL)|Soft Light|Reverse Soft Light|"   \
    "Hard Light|Reverse Hard Light|Lighten|Darken|Add|Subtract|Reverse Subtract|Absolute Difference|Offset "          \
    "Difference|Color Burn|Color Dodge|Linear Burn|Linear Light|Vivid Light|Pin Light"

} // namespace

const control_rows generated_rows = {
    .controls =
        {
            // The amount control keeps the framework's id, so the colour line takes another.  The
            // swatches and the float curve show in curve mode only, which a Settings menu item chooses.
            {u"linear_gradient", 101, "popup", "Type:", "Horizontal|Vertical|Skew", ""},
            {u"linear_gradient", 107, "popup", "Operation:", GRADIENT_OPERATIONS, ""},
            {u"linear_gradient", 108, "label", "Exposure Compensation: %2f", "", "107=1,2"},
            {u"linear_gradient", 109, "slider", "", "", "107=1,2"},
            {u"linear_gradient", 102, "integer", "Cycle:", "", ""},
            {u"linear_gradient", 103, "integer", "Antialias:", "", ""},
            {u"linear_gradient", 110, "colorline", "", "", ""},
            {u"linear_gradient", 105, "swatch", "Start Color:", "", "off"},
            {u"linear_gradient", 106, "swatch", "End Color:", "", "off"},
            {u"linear_gradient", 104, "float curve", "", "", "off"},

            {u"oval_gradient", 103, "popup", "Shape:", "Oval|Rectangle", ""},
            {u"oval_gradient", 101, "label", "Roundness: %2zf%%", "", ""},
            {u"oval_gradient", 102, "slider", "", "", ""},
            {u"oval_gradient", 109, "popup", "Operation:", GRADIENT_OPERATIONS, ""},
            {u"oval_gradient", 111, "label", "Exposure Compensation: %2f", "", "109=1,2"},
            {u"oval_gradient", 112, "slider", "", "", "109=1,2"},
            {u"oval_gradient", 0, "label", "Angle:", "", ""},
            {u"oval_gradient", 110, "edit", nullptr, "", ""},
            {u"oval_gradient", 104, "integer", "Cycle:", "", ""},
            {u"oval_gradient", 105, "integer", "Antialias:", "", ""},
            {u"oval_gradient", 113, "colorline", "", "", ""},
            {u"oval_gradient", 107, "swatch", "Start Color:", "", "off"},
            {u"oval_gradient", 108, "swatch", "End Color:", "", "off"},
            {u"oval_gradient", 106, "float curve", "", "", "off"},

            {u"sweep_gradient", 106, "popup", "Operation:", GRADIENT_OPERATIONS, ""},
            {u"sweep_gradient", 108, "label", "Exposure Compensation: %2f", "", "106=1,2"},
            {u"sweep_gradient", 109, "slider", "", "", "106=1,2"},
            {u"sweep_gradient", 0, "label", "Angle:", "", ""},
            {u"sweep_gradient", 107, "edit", nullptr, "", ""},
            {u"sweep_gradient", 101, "integer", "Cycle:", "", ""},
            {u"sweep_gradient", 102, "integer", "Antialias:", "", ""},
            {u"sweep_gradient", 110, "colorline", "", "", ""},
            {u"sweep_gradient", 104, "swatch", "Start Color:", "", "off"},
            {u"sweep_gradient", 105, "swatch", "End Color:", "", "off"},
            {u"sweep_gradient", 103, "float curve", "", "", "off"},

            // The amount control keeps the framework's id, so the operation list takes another.
            {u"multipoint_gradient", 108, "popup", "Operation:", GRADIENT_OPERATIONS "|Normalize", ""},
            {u"multipoint_gradient", 106, "label", "Exposure Compensation: %2f", "", "108=1,2"},
            {u"multipoint_gradient", 107, "slider", "", "", "108=1,2"},
            {u"multipoint_gradient", 101, "popup", "Method:",
             "Shepard|Multi-quadratic|Thin Plate|Gaussian|Inverse Multi-quadratic|Sinc", ""},
            {u"multipoint_gradient", 102, "swatch", "Color %d:", "", ""},
            {u"multipoint_gradient", 103, "check", "Match Input Image", "", ""},
            // Shown with "%2zf", rewritten with "%2f" while the slider moves.
            {u"multipoint_gradient", 104, "label", "Scale: %2zf\nScale: %2f", "", "101=1,3,4,5"},
            {u"multipoint_gradient", 105, "slider", "", "", "101=1,3,4,5"},

            {u"layout", 110, "bar",
             "Add new panel|Remove current panel|Send panel back one level|Bring panel forward one level|Cycle through "
             "panels|Center panel horizontally|Center panel vertically|Shrink panel to match image|Create grid layout",
             "", ""},
            {u"layout", 0, "label", "Size: ", "", ""},
            {u"layout", 101, "edit", nullptr, "", ""},
            {u"layout", 0, "label", "X", "", ""},
            {u"layout", 102, "edit", nullptr, "", ""},
            {u"layout", 104, "popup", "", "pixels|in|cm|mm", ""},
            {u"layout", 0, "label", "@", "", ""},
            {u"layout", 103, "edit", nullptr, "", ""},
            {u"layout", 0, "label", "dpi", "", ""},
            {u"layout", 0, "label", "Snap Grid: ", "", ""},
            {u"layout", 107, "edit", nullptr, "", ""},
            {u"layout", 0, "label", "Display Grid: ", "", ""},
            {u"layout", 116, "edit", nullptr, "", ""},
            {u"layout", 100, "image select", nullptr, "", ""},
            {u"layout", 108, "label", "Scale Factor: %1zf%%", "", ""},
            {u"layout", 109, "slider", "", "", ""},
            {u"layout", 0, "label", "Description:", "", ""},
            {u"layout", 118, "edit", nullptr, "", ""},
            // Without a current panel the size text shows the page, in the chosen units.
            {u"layout", 105, "label",
             "Page Size: %d x %d\nPage Size: %3zf x %3zfin\nPage Size: %1zf x %1zfcm\nPage Size: %1zf x %1zfmm", "",
             ""},
            {u"layout", 115, "bar", "Enter Panel Size and Location", "", ""},
            // The two corner texts, empty without a current panel; the second has an id of its own
            // so that each can be found.
            {u"layout", 106, "label", "", "", ""},
            {u"layout", 120, "label", "", "", ""},
            {u"layout", 119, "bar", "Compute entire output image", "", ""},
            // The tab pages show only while a panel is current, which the walk never makes.
            {u"layout", 216, "popup", "Panel:", "Color/Image|Transparent", "off"},
            {u"layout", 201, "image select", nullptr, "", "off"},
            {u"layout", 220, "popup", "",
             "Fill panel|Fit in panel|Panel matches image dimensions|Panel matches image size in pixels|Fit panel - "
             "scale to dimensions|Fit panel - scale 1:1",
             "off"},
            {u"layout", 209, "popup", "Alignment:",
             "Top Left|Top Center|Top Right|Middle Left|Middle Center|Middle Right|Bottom Left|Bottom Center|Bottom "
             "Right",
             "off"},
        },
    .complete = {u"linear_gradient", u"oval_gradient", u"sweep_gradient", u"multipoint_gradient", u"layout"},
};
