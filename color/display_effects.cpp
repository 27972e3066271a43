#include "color/display_effects.h"

#include <sys/stat.h>

#include "platform/unicode.h"

clipping_display_settings clipping_display = {0, 0, 255, 0, {255, 0, 0}, {0, 0, 255}, 0};
mask_overlay_settings mask_overlay = {0, 0, 2};
int32_t shading_mode = 0;
mask_slot *shading_source = nullptr;

namespace
{

monitor_curve_tables make_identity()
{
    monitor_curve_tables t{};
    for (int i = 0; i < 256; i++)
        t.r[i] = t.g[i] = t.b[i] = uint8_t(i);
    return t;
}

} // namespace

monitor_curve_tables monitor_curves = make_identity();
void (*color_refresh_hook)() = nullptr;

void reset_monitor_curves()
{
    int32_t enabled = monitor_curves.enabled;
    monitor_curves = make_identity();
    monitor_curves.enabled = enabled;
}

void set_monitor_curves_enabled(int32_t on)
{
    monitor_curves.enabled = on ? 1 : 0;
}

bool load_monitor_curves(const char16_t *path, int32_t)
{
    struct stat st;
    return !path || stat(utf16_to_utf8(path).c_str(), &st) != 0;
}
