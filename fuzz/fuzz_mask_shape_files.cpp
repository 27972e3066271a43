// Feeds arbitrary text to the four readers of gradient, polygon and spline files, half of it
// spliced into a valid file so that the lines' own values get mutated, and checks that what a
// reader takes stays within the reader's limits and writes again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/batch_state.h"
#include "masks/mask_shape_files.h"
#include "masks/mask_text.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"

namespace
{

const char *const shape_file_seeds[4] = {
    "Mask_Linear_Gradient 1.0\r\nendpoints 0.1 0.2 0.9 0.8\r\ncolor_line 2 0 0 0 0 1 255 255 255 3 5\r\nend\r\n",
    "Mask_Oval_Gradient 1.0\r\nendpoints 0.1 0.2 0.9 0.8\r\nangle 0.5\r\nroundness 0.3\r\nstyle 1\r\nend\r\n",
    "Polygon 1.0\r\nvertex 0.1 0.1\r\nvertex 0.9 0.1\r\nvertex 0.5 0.6\r\nend\r\n",
    "Spline 1.0\r\nvertex 0.1 0.1\r\nvertex 0.9 0.1\r\nvertex 0.9 0.6\r\nvertex 0.1 0.6\r\nend\r\n",
};
const int32_t shape_file_kinds[4] = {mask_op_linear_gradient, mask_op_oval_gradient, mask_op_polygon, mask_op_spline};

bool is_sane(double v)
{
    return std::isfinite(v) && std::fabs(v) < 1e6;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = []
    {
        headless_reset();
        batch_running = 1; // message boxes answer at once
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const int which = data[0] & 3;
    std::string bytes;
    if (data[0] & 4)
    {
        bytes = shape_file_seeds[which];
        const size_t at = size > 1 ? (data[1] * 7u) % bytes.size() : 0;
        bytes.replace(at, size - 1 < 12 ? size - 1 : 12, reinterpret_cast<const char *>(data + 1), size - 1);
    }
    else
        bytes.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    std::u16string text = utf8_to_utf16(bytes);

    mask_window_state *state = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    state->base_width = 9;
    state->base_height = 7;
    set_default_mask_settings(state);
    read_mask_shape_text(shape_file_kinds[which], text.data(), text.size(), state);
    const mask_point_list &l = state->point_list;
    for (int32_t i = 0; i < l.count; i++)
        if (!is_sane(l.x[i]) || !is_sane(l.y[i]))
            __builtin_trap();
    if (!is_sane(state->shape_x0) || !is_sane(state->shape_y1) || !is_sane(state->oval_gradient_angle) ||
        state->gradient_colorline.count < 2 || state->gradient_colorline.count > 256)
        __builtin_trap();
    text_lines lines;
    make_mask_shape_file_text(shape_file_kinds[which], state, &lines);
    free_mask_point_list(&state->point_list);
    std::free(state);
    return 0;
}
