// The controls of Add Texture, Blend, Composite, Difference, Expand, Split, Split Mask, Drop Shadow and Frame.
#include "tests/transformations/window_controls_rows.h"

namespace
{

// A mat tab's controls from its first id (120 the inner mat's, 140 the outer's); the tabs are
// never chosen.
std::vector<expected_control> mat_tab_rows(int base)
{
    // Every id is the base plus an offset from 1 to 14, each offset used once, so one list serves
    // both mats: the Bevel popup at base + 8 is 128 for the inner mat and 148 for the outer. The
    // offsets don't run in rising order here (5 stands before 4, for example), so search for an
    // offset before taking a new one. The last column is "off" in all the rows because the walk
    // leaves these tabs unopened; a control that also showed on the Image tab could not be listed
    // here as it stands.
    return {
        {u"frame", base + 7, "popup", "Opening: ", "Rectangular|Oval", "off"},
        {u"frame", base + 8, "popup", "Bevel: ", "45 degrees|60 degrees|90 degrees", "off"},
        {u"frame", base + 9, "edit", nullptr, "", "off"},
        {u"frame", base + 1, "popup", "Borders: ", "Equal|Unequal Bottom|Unequal", "off"},
        {u"frame", base + 2, "edit", nullptr, "", "off"},
        {u"frame", base + 3, "edit", nullptr, "", "off"},
        {u"frame", base + 5, "edit", nullptr, "", "off"},
        {u"frame", base + 4, "edit", nullptr, "", "off"},
        {u"frame", base + 12, "image select", nullptr, "", "off"},
        {u"frame", base + 13, "swatch", "Tint: ", "", "off"},
        {u"frame", base + 11, "popup", "Bevel Color: ", "Same as mat|Custom", "off"},
        {u"frame", base + 6, "swatch", "", "", "off"},
        {u"frame", base + 10, "popup",
         "Texture:", "Smooth|Bainbridge|Canvas|Cotton|Cowhide|Heavy Silk|Linen|Rustic Linen|Silk|Suede|Wood", "off"},
        {u"frame", base + 14, "slider", "", "", "off"},
    };
}

// What the Split windows' status line may read: how the last run ended.
constexpr const char *split_status = "OK\nNo trimap\nTrimap must be an 8-bit mask\nNo white mask pixels in trimap\n"
                                     "No black mask pixels in trimap\nError computing Black image\n"
                                     "Error computing White image";
// The newlines part whole alternatives, any one of which the label may read, so this is not one
// text of ten lines. Neighbouring literals join with nothing between them, so each piece but the
// last must end in its own newline; without it two messages would run together into one that
// matches neither. The list is kept apart from the Split window's because the two differ: this one
// has messages about the white and black images, that one about the trimap's type.
constexpr const char *split_mask_status =
    "OK\nNo trimap\nNo white mask pixels in trimap\nNo black mask pixels in trimap\nNo white image\nNo black image\n"
    "Black and White images must be the same type\nBlack and White images must be the same dimemensions\n"
    "Black and White images must be the same size as the Trimap image\nError computing mask";

// Builds the list in code rather than as one braced table, because the Frame window's two mat tabs
// have the same rows at different ids. An id means something only together with its window's name:
// 101 is a popup in add_texture and an image select in blend. Id 0 repeats even within one window,
// as with Frame's many plain labels, so those rows differ by their text alone.
std::vector<expected_control> compositing_controls()
{
    // The last column says when a control shows: empty for always, "off" for not during the walk,
    // or a popup's id and the choices that bring the control up. Choices count from 0 in the order
    // of that popup's own list, so inserting one shifts all that follow. Blend and Composite show
    // this: Composite has Register at 18, which Blend lacks, so Increase Difference is 21 in
    // Blend's "102=11,12,13,14,21" but 22 in Composite's "103=11,12,13,14,22". In add_texture,
    // "101=0,1" means Filter and Subtractive Filter, and "101=3" means Lighten/Darken Midtones.
    std::vector<expected_control> rows = {
        // The amount control keeps the framework's id.  The walk's photo is RGB.
        {u"add_texture", 101, "popup", "Operation:", "Filter|Subtractive Filter|Blend|Lighten/Darken Midtones", ""},
        {u"add_texture", 107, "label", "Exposure Compensation: %2f", "", "101=0,1"},
        {u"add_texture", 108, "slider", "", "", "101=0,1"},
        {u"add_texture", 109, "label", "Strength: %2f%%", "", "101=3"},
        {u"add_texture", 110, "slider", "", "", "101=3"},
        {u"add_texture", 103, "popup", "Method:", "Uniform Random|Gaussian Random|Texture File", ""},
        {u"add_texture", 102, "popup", "Channel(s):", "RGB|HSV V|HSL L", ""},
        {u"add_texture", 104, "image select", nullptr, "", "103=2"},
        {u"add_texture", 105, "label", "Scale: %2f%%", "", "103=2"},
        {u"add_texture", 106, "slider", "", "", "103=2"},

        {u"blend", 66, "bar", "Display Input Image|Display Overlay Image", "", ""}, // the row's input toggle
        {u"blend", 101, "image select", nullptr, "", ""},
        {u"blend", 102, "popup", "Operation:",
         "Blend|Lighten|Darken|Filter|Subtractive Filter|Soft Light|Reverse Soft Light|Hard Light|"
         "Reverse Hard Light|Negative|Add|Subtract|Reverse Subtract|Absolute Difference|Offset Difference|"
         "Color Burn|Color Dodge|Linear Burn|Linear Light|Vivid Light|Pin Light|Increase Difference",
         ""},
        {u"blend", 103, "label", "Exposure Compensation: %2f", "", "102=3,4"},
        {u"blend", 104, "slider", "", "", "102=3,4"},
        {u"blend", 0, "label", "Strength: %2f%%", "", "102=11,12,13,14,21"},
        {u"blend", 106, "slider", "", "", "102=11,12,13,14,21"},

        // The point buttons follow the alignment's point count: 0, 1, 2, 2, 3, 4 and 3.
        {u"composite", 66, "bar", "Display Input Image|Display Overlay Image", "", ""}, // the row's input toggle
        {u"composite", 119, "bar",
         "Dragging moves a single alignment point|Dragging moves all alignment points|"
         "Dragging rotates all alignment points",
         "", ""},
        {u"composite", 101, "image select", nullptr, "", ""},
        {u"composite", 114, "bar", "Auto-align Overlay to Base Image", "", "108=1,2,3"},
        {u"composite", 115, "bar", "Refine Alignment Point Locations", "", "108=1,2,3,4,5,6"},
        {u"composite", 111, "bar",
         "Move alignment points up one pixel|Move alignment points down one pixel|"
         "Move alignment points left one pixel|Move alignment points right one pixel",
         "", "108=1,2,3,4,5,6"},
        {u"composite", 112, "bar",
         "Rotate alignment point 2 0.25\u00b0 counterclockwise|Rotate alignment point 2 0.25\u00b0 clockwise", "",
         "108=2,3,4,6"},
        {u"composite", 113, "bar", "Expand overlay image by 0.5%%|Shrink overlay image by 0.5%%", "", "108=3"},
        {u"composite", 102, "amount", nullptr, "", ""},
        {u"composite", 103, "popup", "Operation:",
         "Blend|Lighten|Darken|Filter|Subtractive Filter|Soft Light|Reverse Soft Light|Hard Light|"
         "Reverse Hard Light|Negative|Add|Subtract|Reverse Subtract|Absolute Difference|Offset Difference|"
         "Color Burn|Color Dodge|Linear Burn|Register|Linear Light|Vivid Light|Pin Light|Increase Difference",
         ""},
        {u"composite", 104, "label", "Exposure Compensation: %2f", "", "103=3,4"},
        {u"composite", 105, "slider", "", "", "103=3,4"},
        {u"composite", 0, "label", "Strength: %2f%%", "", "103=11,12,13,14,22"},
        {u"composite", 107, "slider", "", "", "103=11,12,13,14,22"},
        {u"composite", 108, "popup", "Alignment:",
         "None|1-point (shift)|2-point (shift/rotate)|2-point (shift/rotate/scale)|"
         "3-point (shift/rotate/scale/shear)|4-point (perspective warp)|Multi-point",
         ""},
        {u"composite", 116, "popup",
         "Method:", "Shepard|Multi-quadratic|Thin Plate|Inverse Multi-quadratic|Gaussian|Sinc", "108=6"},
        {u"composite", 117, "label", "R: %2f", "", "108=6"}, // its method opens at Multi-quadratic
        {u"composite", 118, "slider", "", "", "108=6"},

        // The input toggle hides in display mode 1, where the window opens.
        {u"difference", 66, "bar", "Display Input Image|Display Subtract Image", "", "off"},
        {u"difference", 102, "image select", nullptr, "", ""},
        {u"difference", 101, "popup", "Operation:",
         "Difference|Reverse Difference|Offset Difference|Offset Reverse Difference|Absolute Difference", ""},
        {u"difference", 104, "label", "Strength: %2f%%", "", ""},
        {u"difference", 103, "slider", "", "", ""},

        // The White and Black Point pairs show with the exposure images, which the walk never
        // chooses; the final curve is on the other tab.
        {u"expand", 101, "popup", "Method:", "HDR|Exposure Fusion", ""},
        {u"expand", 103, "image select", nullptr, "", ""},
        {u"expand", 102, "image select", nullptr, "", ""},
        {u"expand", 104, "label", "White Point: %2zf %%", "", "off"},
        {u"expand", 105, "slider", "", "", "off"},
        {u"expand", 106, "label", "Black Point: %2zf %%", "", "off"},
        {u"expand", 107, "slider", "", "", "off"},
        {u"expand", 108, "label", "Brightness: %2zf %%", "", "101=1"},
        {u"expand", 109, "slider", "", "", "101=1"},
        {u"expand", 110, "label", "Contrast: %2zf %%", "", "101=1"},
        {u"expand", 111, "slider", "", "", "101=1"},
        {u"expand", 112, "label", "Saturation: %2zf %%", "", "101=1"},
        {u"expand", 113, "slider", "", "", "101=1"},
        {u"expand", 114, "label", "Strength: %2f", "", "101=1"},
        {u"expand", 115, "slider", "", "", "101=1"},
        {u"expand", 116, "label", "Blur Radius: %d", "", "101=1"},
        {u"expand", 117, "slider", "", "", "101=1"},
        {u"expand", 118, "curve", "", "", "off"},

        // The status line has no id of its own in the description; the window numbers it 990
        // so that a run can write how it ended.
        {u"split", 101, "image select", nullptr, "", ""},
        {u"split", 100, "popup", "Split:", "White Image|Black Image", ""},
        {u"split", 0, "label", split_status, "", ""},

        {u"split_mask", 100, "image select", nullptr, "", ""},
        {u"split_mask", 101, "image select", nullptr, "", ""},
        {u"split_mask", 102, "image select", nullptr, "", ""},
        {u"split_mask", 0, "label", split_mask_status, "", ""},

        // The amount control (the shadow's mask) keeps the framework's id.
        {u"drop_shadow", 0, "label", "Angle:", "", ""},
        {u"drop_shadow", 107, "compass", "", "", ""},
        {u"drop_shadow", 101, "label", "Offset: %2f pixels", "", ""},
        {u"drop_shadow", 102, "slider", "", "", ""},
        {u"drop_shadow", 105, "label", "Transparency: %2f%%", "", ""},
        {u"drop_shadow", 106, "slider", "", "", ""},
        {u"drop_shadow", 103, "label", "Blur Radius: %d pixels", "", ""},
        {u"drop_shadow", 104, "slider", "", "", ""},
        {u"drop_shadow", 108, "swatch", "Shadow Color:", "", ""},

        // The Image tab; the other tabs are never chosen.  Lengths show in the chosen units.
        {u"frame", 109, "bar", "Show Inner Mat|Show Outer Mat|Show Frame|Show Wall", "", ""},
        {u"frame", 107, "popup", "Units: ", "in|cm|mm", ""},
        {u"frame", 110, "bar", "Compute entire output image", "", ""},
        {u"frame", 103, "popup", "Base Size On:",
         "Image Size|Fixed Image Width|Fixed Image Height|Mat Opening Size|Frame Opening Size|Frame Outside Size", ""},
        {u"frame", 0, "label", "Target Width: ", "", ""},
        {u"frame", 104, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "Target Height: ", "", ""},
        {u"frame", 105, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "Image Width: %4f\nImage Width: %3f\nImage Width: %2f", "", ""},
        {u"frame", 0, "label", "Image Height: %4f\nImage Height: %3f\nImage Height: %2f", "", ""},
        {u"frame", 0, "label", "Resolution (dpi): ", "", ""},
        {u"frame", 168, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "Snap: ", "", ""},
        {u"frame", 108, "edit", nullptr, "", ""},
        {u"frame", 160, "popup", "Borders: ", "Equal|Unequal Bottom|Unequal", ""},
        {u"frame", 0, "label", "  Left: ", "", ""},
        {u"frame", 161, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "  Right: ", "", ""},
        {u"frame", 162, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "  Bottom: ", "", ""},
        {u"frame", 164, "edit", nullptr, "", ""},
        {u"frame", 0, "label", "  Top: ", "", ""},
        {u"frame", 163, "edit", nullptr, "", ""},
        {u"frame", 165, "swatch", "Color: ", "", ""},
        {u"frame", 0, "label", "Thickness: ", "", "off"},
        {u"frame", 0, "label", "Scale Factor: %2f", "", "off"},
        {u"frame", 182, "edit", nullptr, "", "off"},
        {u"frame", 0, "label", "Inside Thickness: ", "", "off"},
        {u"frame", 183, "edit", nullptr, "", "off"},
        {u"frame", 0, "label", "Outside Thickness: ", "", "off"},
        {u"frame", 184, "edit", nullptr, "", "off"},
        {u"frame", 181, "popup", "Profile:",
         "Flat|Slightly Rounded|Moderately Rounded|Fully Rounded|Beveled|Reverse Beveled|Round Beveled|"
         "Reverse Round Beveled|Triple Bead",
         "off"},
        {u"frame", 186, "image select", nullptr, "", "off"},
        {u"frame", 187, "swatch", "Tint: ", "", "off"},
        {u"frame", 185, "popup", "", "Scale to fit|Tile", "off"},
        {u"frame", 188, "slider", "", "", "off"},
        {u"frame", 0, "label", "Width: ", "", "off"},
        {u"frame", 201, "edit", nullptr, "", "off"},
        {u"frame", 202, "swatch", "Color: ", "", "off"},
        {u"frame", 203, "popup", "Lighting Type: ",
         "No correction|Tungsten|Warm Fluorescent|Halogen|Cool Fluorescent|Mixed|Overcast|Daylight|North Light", "off"},
        {u"frame", 204, "popup", "Lighting Intensity: ", "Bright|Moderate|Subdued", "off"},
    };
    // The bases give ids 121 to 134 for the inner mat and 141 to 154 for the outer. Those ranges
    // miss each other and Frame's other ids, which run from 103 to 110 and from 160 up. An offset
    // in the mat rows must therefore stay below 20: at 20 the outer mat would reach 160, the Image
    // tab's Borders popup, and at 21 the inner mat would reach 141, the outer mat's own Borders
    // popup.
    for (int base : {120, 140})
    {
        // The result needs a name because the insertion below takes both its begin and its end.
        // Calling the function once for each would give iterators into two separate vectors, which
        // do not form a valid range.
        const std::vector<expected_control> tab = mat_tab_rows(base);
        // Appending keeps the order of the rows: those written out above come first, then the
        // inner mat's 14, then the outer's 14. The source is a separate vector, so its iterators
        // stay valid even if the list has to reallocate as it grows. The rows are copied, which
        // lets the local vector go at the end of each pass.
        rows.insert(rows.end(), tab.begin(), tab.end());
    }
    // Handed back by value, so the caller owns the finished list and nothing refers to this
    // function's locals afterwards.
    return rows;
}

} // namespace

// This stands outside the unnamed namespace, and the header above declares it extern; a const
// object at namespace scope would otherwise be private to its file, and the table of families
// could not link to it. The list is filled by a function call while the program starts, and the
// order of such start-up work between source files is not fixed, so another file's static
// initialiser must not read the rows. Taking the address, as the family table does, is fine. The
// names under complete must be spelt as in the rows, and a window belongs there only while the
// rows cover all its controls, so a control added to one of these windows needs a row too.
const control_rows compositing_rows = {
    .controls = compositing_controls(),
    .complete = {u"add_texture", u"blend", u"composite", u"difference", u"expand", u"split", u"split_mask",
                 u"drop_shadow", u"frame"},
};
