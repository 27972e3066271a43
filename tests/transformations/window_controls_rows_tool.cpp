// The controls of the brush tools: Blur Tool, Clone, Detail, Levels and Color Tool, Redeye, Scratch, Smudge and Speck.
#include "tests/transformations/window_controls_rows.h"

#include <vector>

namespace
{

// Without a tablet every item after Ignore is grey ('-').
constexpr const char *pressure_items = "Ignore|-Controls Opacity|-Controls Radius|-Controls Hardness|-Controls Flow";
// One string holds the tips of a whole bar, '|' between buttons in button order. The five tools
// that go through add_brush_shape_rows() share this text, so a tip changed here changes the
// expectation for all of them.
constexpr const char *shape_tips = "Round Brush|Square Brush|Diamond Brush|Custom Brush Shape";
// Also used by the lctool row with id 122, whose undo bar stands apart from its shape rows.
constexpr const char *undo_tips = "Undo last operation|Redo last operation";
constexpr const char *mirror_tips = "Mirror left/right|Mirror up/down";

// The five sliders every brush tool opens with, at the same ids in each.
void add_brush_sliders(std::vector<expected_control> &rows, const char16_t *command)
{
    // Runs parallel to label_ids: entry i here is the text of the control with id label_ids[i], so
    // an entry moved in one array must move in the other.
    const char *const labels[] = {"Radius: %1f", "Transparency: %1f%%", "Softness: %1f%%", "Spacing: %1f%%",
                                  "Fadeout: %1f%%"};
    // 109 stands before 107 because Spacing is listed before Fadeout. With the slider at the
    // label's id plus one, the five pairs take up 101 to 110, which is why the tools' own rows
    // start at 111.
    const int label_ids[] = {101, 103, 105, 109, 107};
    for (int i = 0; i < 5; i++)
    {
        // For i = 3 this gives the label 109 "Spacing: %1f%%", and the next line gives its slider
        // the id 110.
        rows.push_back({command, label_ids[i], "label", labels[i], "", ""});
        rows.push_back({command, label_ids[i] + 1, "slider", "", "", ""});
    }
}

// The shape bar with the custom shape's image (shown for that shape only), Undo and Redo unless
// they stand elsewhere (0), the width row, the compass and the mirror bar (custom shape only).
struct brush_shape_ids
{
    // Callers fill this by position, so the order of the members matters. {112, 123, 118, 113,
    // 115, 116} means shapes 112, custom image 123, Undo and Redo 118, width label 113 with its
    // slider at 114, compass 115 and mirror bar 116.
    int shapes, custom, undo, width_label, compass, mirror;
};
// Appends seven rows, or six when ids.undo is 0. The id after width_label is taken by the width
// slider, so no other control of the tool may use it.
void add_brush_shape_rows(std::vector<expected_control> &rows, const char16_t *command, brush_shape_ids ids)
{
    rows.push_back({command, ids.shapes, "bar", shape_tips, "", ""});
    // The walk goes through popup choices, while the brush shape is picked on a bar. The custom
    // shape is therefore not reached, and this row and the mirror bar are expected to stay hidden.
    rows.push_back({command, ids.custom, "image select", nullptr, "", "off"});
    // A tool that passes 0 lists its undo bar among its own rows; adding one here as well would
    // expect a second bar.
    if (ids.undo)
        rows.push_back({command, ids.undo, "bar", undo_tips, "", ""});
    rows.push_back({command, ids.width_label, "label", "Brush Width: %0f%%", "", ""});
    rows.push_back({command, ids.width_label + 1, "slider", "", "", ""});
    rows.push_back({command, ids.compass, "compass", "", "", ""});
    rows.push_back({command, ids.mirror, "bar", mirror_tips, "", "off"});
}

// Lists what differs between the tools first and then appends the rows they share. The rows of one
// tool end up scattered through the vector, which does no harm because the test gathers them by
// command name.
std::vector<expected_control> tool_controls()
{
    // The last field says when a control shows: empty for all popup choices, "off" for none that
    // the walk reaches, otherwise a popup id and its choices counted from 0. "118=1,2" on lctool's
    // Threshold means the two Similar Pixels choices of popup 118, but not All.
    std::vector<expected_control> rows = {
        // The amount control keeps the framework's id in every tool that has one.
        {u"blur_tool", 117, "popup", "Stylus Pressure:", pressure_items, ""},
        {u"blur_tool", 124, "popup", "Blur Radius:", "3 x 3|5 x 5|7 x 7|9 x 9", ""},

        {u"clone", 117, "image select", nullptr, "", ""}, // "Source Image: "
        {u"clone", 112, "popup", "Mode:", "Copy|Lighten Only|Darken Only", ""},
        {u"clone", 113, "popup", "Brush:", "Continuous|One Shot", ""},
        {u"clone", 116, "popup", "Cursors:", "Linked|Repeat|One to One|Fixed", ""},
        {u"clone", 114, "popup", "Tiled:", "No|Yes", ""},
        {u"clone", 115, "popup", "Recycle:", "No|Yes", ""},
        {u"clone", 111, "popup", "Stylus Pressure:", pressure_items, ""},

        {u"detail", 125, "bar", "Display Blurred Input Image", "", ""},
        {u"detail", 112, "popup", "Brush:", "Continuous|One Shot", ""},
        {u"detail", 113, "label", "Blur Radius: %d", "", ""},
        {u"detail", 114, "slider", "", "", ""},
        {u"detail", 111, "popup", "Stylus Pressure:", pressure_items, ""},

        // Brightness sliders at first; the walk's photo is RGB.
        {u"lctool", 200, "bar", "Use Brightness Sliders|Use Brightness Curve", "", ""},
        {u"lctool", 127, "bar", "Base Histogram on Masked Area Only", "", ""},
        // A '%' in a text that shows no value is written "%%".
        {u"lctool", 300, "bar",
         "Transparent Mask Overlay|75%% Transparent Mask Overlay|50%% Transparent Mask Overlay|"
         "25%% Transparent Mask Overlay|Opaque Mask Overlay|Mask Only",
         "", ""},
        {u"lctool", 301, "bar", "Red Mask Overlay|Green Mask Overlay|Blue Mask Overlay|White Mask Overlay", "", ""},
        {u"lctool", 122, "bar", undo_tips, "", ""},
        {u"lctool", 111, "bar", "Brush strokes accumulate|Brush strokes don't accumulate|Brush strokes remove mask", "",
         ""},
        {u"lctool", 112, "popup", "Brush:", "Continuous|One Shot", ""},
        {u"lctool", 118, "popup", "Apply To:", "All|Similar Pixels - Fixed|Similar Pixels - Track", ""},
        {u"lctool", 119, "label", "Threshold: %2zf", "", "118=1,2"},
        {u"lctool", 120, "slider", "", "", "118=1,2"},
        {u"lctool", 121, "popup", "Stylus Pressure:", pressure_items, ""},
        {u"lctool", 208, "popup", "Color Space:", "HSV|HSL", ""},
        {u"lctool", 209, "label", "Saturation: %1f%%", "", ""},
        {u"lctool", 210, "slider", "", "", ""},
        {u"lctool", 211, "swatch", "Add:", "", ""},
        {u"lctool", 212, "swatch", "Remove:", "", ""},
        {u"lctool", 202, "label", "Midtones: %1f%%", "", ""},
        {u"lctool", 203, "slider", "", "", ""},
        {u"lctool", 204, "label", "Contrast: %1f%%", "", ""},
        {u"lctool", 205, "slider", "", "", ""},
        {u"lctool", 206, "label", "Dynamic Range: %1f%%..%1f%%", "", ""},
        {u"lctool", 207, "dynamic range slider", "", "", ""},
        {u"lctool", 201, "curve", "", "", "off"}, // with the brightness curve

        // No amount control.  Auto at first.
        {u"redeye", 101, "label", "Redeye Radius: %1f", "", ""},
        {u"redeye", 102, "slider", "", "", ""},
        {u"redeye", 103, "popup", "Method:", "Manual|Auto", ""},
        {u"redeye", 104, "swatch", "Pupil Color:", "", "103=0"},
        {u"redeye", 105, "swatch", "Highlight Color:", "", "103=0"},

        {u"scratch", 101, "label", "Scratch Radius: %2f", "", ""},
        {u"scratch", 102, "slider", "", "", ""},
        {u"scratch", 103, "label", "Scratch Strength: %1f", "", ""},
        {u"scratch", 104, "slider", "", "", ""},
        {u"scratch", 105, "label", "Scratch Softness: %1f", "", ""},
        {u"scratch", 106, "slider", "", "", ""},
        {u"scratch", 107, "popup", "Remove:", "Light and Dark Scratches|Light Scratches Only|Dark Scratches Only", ""},
        {u"scratch", 108, "popup", "Method:", "Interpolate|Clone", ""},

        {u"smudge", 117, "popup", "Stylus Pressure:", pressure_items, ""},

        // Patch Match at first.
        {u"speck", 111, "bar", "Rotate speck locations counter clockwise|Rotate speck locations clockwise", "", ""},
        {u"speck", 101, "label", "Speck Radius: %1f", "", ""},
        {u"speck", 102, "slider", "", "", ""},
        {u"speck", 103, "label", "Speck Outer Radius Factor: %2zf", "", "110=1"},
        {u"speck", 104, "slider", "", "", "110=1"},
        {u"speck", 105, "label", "Speck Strength: %1f", "", ""},
        {u"speck", 106, "slider", "", "", ""},
        {u"speck", 107, "label", "Speck Softness: %1f", "", ""},
        {u"speck", 108, "slider", "", "", ""},
        {u"speck", 109, "popup", "Remove:", "Light and Dark Specks|Light Specks Only|Dark Specks Only", ""},
        {u"speck", 110, "popup", "Method:", "Directional Interpolation|Patch Match|Four Way Interpolation|Shrink", ""},
    };
    // Redeye, scratch and speck are left out because their sliders differ and stand in full in the
    // table above.
    for (const char16_t *command : {u"blur_tool", u"clone", u"detail", u"lctool", u"smudge"})
        add_brush_sliders(rows, command);
    // The ids must not meet those used above: blur_tool's own rows hold 117 and 124, its sliders
    // 101 to 110, and this call adds 112 to 116, 118 and 123.
    add_brush_shape_rows(rows, u"blur_tool", {112, 123, 118, 113, 115, 116});
    add_brush_shape_rows(rows, u"clone", {118, 128, 123, 119, 121, 122});
    add_brush_shape_rows(rows, u"detail", {115, 126, 120, 116, 118, 119});
    add_brush_shape_rows(rows, u"lctool", {113, 400, 0, 114, 116, 117}); // Undo stands in the band
    add_brush_shape_rows(rows, u"smudge", {112, 123, 118, 113, 115, 116});
    return rows;
}

} // namespace

// Naming a tool in complete makes the test report any control of its window that has no row here,
// so a control added to one of these eight windows needs a row as well.
const control_rows tool_rows = {
    .controls = tool_controls(),
    .complete = {u"blur_tool", u"clone", u"detail", u"lctool", u"redeye", u"scratch", u"smudge", u"speck"},
};
