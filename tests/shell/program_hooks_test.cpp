// Every record of hooks the program owns is filled by install_program_hooks: a null entry is a
// call that silently does nothing in the running program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "color/display_effects.h"
#include "controls/amount_control.h"
#include "controls/color_management_window.h"
#include "controls/color_select.h"
#include "display/magnifier.h"
#include "display/palette.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "files/file_road_hooks.h"
#include "foundation/message_box.h"
#include "framework/probe.h"
#include "framework/progress_popup.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "framework/transformation_entry.h"
#include "image/current_image.h"
#include "image/display_bitmap.h"
#include "image/mask_slots.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "masks/mask_replay.h"
#include "masks/mask_window.h"
#include "print/printer_curves.h"
#include "scripts/batch/batch_run.h"
#include "shell/frame.h"
#include "shell/image_views.h"
#include "shell/program_hooks.h"
#include "transformations/transformation_window.h"

namespace
{

// The slots of a record made only of pointers (and message numbers, which are never 0), each
// null one named by its place.
template <typename record> std::vector<size_t> null_slots(const record &r)
{
    // A size that is not a whole number of pointers would leave a tail the loop below does not
    // look at, so such a record does not compile.
    static_assert(sizeof(record) % sizeof(void *) == 0);
    std::vector<size_t> empty;
    for (size_t i = 0; i < sizeof(record) / sizeof(void *); i++)
    {
        void *slot = nullptr;
        // The bytes are copied out because the slots have different types, and reading them
        // through a void pointer would break the language's aliasing rules. On a 64-bit build slot
        // 2 is the eight bytes from offset 16.
        std::memcpy(&slot, reinterpret_cast<const char *>(&r) + i * sizeof(void *), sizeof slot);
        if (!slot)
            empty.push_back(i);
    }
    return empty;
}

} // namespace

TEST(program_hooks, every_record_the_program_owns_is_installed_completely)
{
    // The tests' main leaves these two empty; they go back so afterwards.
    const current_image_hooks kept_calls = current_image_calls;
    const strip_runner_hooks kept_strips = strip_hooks;
    // Both copies above have to be taken before this call, which fills the records they come from.
    // The other records are not put back, so they stay installed for whatever test runs next in
    // the process.
    install_program_hooks();
    // Each row scans its record while the table is built, hence after the install. The results are
    // gathered before the first check, and a record with a null slot is then reported by name.
    const struct
    {
        const char *name;
        std::vector<size_t> empty;
    } records[] = {
        {"modal_hooks", null_slots(modal_hooks)},
        {"tree_hooks", null_slots(tree_hooks)},
        {"pixel_color", null_slots(pixel_color)},
        {"mask_hooks", null_slots(mask_hooks)},
        {"recompute_ui", null_slots(recompute_ui)},
        {"settings_dialogs", null_slots(settings_dialogs)},
        {"strip_hooks", null_slots(strip_hooks)},
        {"window_hooks", null_slots(window_hooks)},
        {"tool_frame_hooks", null_slots(tool_frame_hooks)},
        {"pane_hooks", null_slots(pane_hooks)},
        {"palette_view", null_slots(palette_view)},
        {"magnifier_hooks", null_slots(magnifier_hooks)},
        {"current_image_calls", null_slots(current_image_calls)},
        {"color_management_calls", null_slots(color_management_calls)},
        {"amount_hooks", null_slots(amount_hooks)},
        {"picker_hooks", null_slots(picker_hooks)},
        {"table_hooks", null_slots(table_hooks)},
        {"progress_popup_calls", null_slots(progress_popup_calls)},
        {"pane_zoom_calls", null_slots(pane_zoom_calls)},
        {"view_hooks", null_slots(view_hooks)},
        {"file_hooks", null_slots(file_hooks)},
        {"mask_engines", null_slots(mask_engines)},
        {"mask_frame_hooks", null_slots(mask_frame_hooks)},
        {"display_bitmap_hooks_installed", null_slots(display_bitmap_hooks_installed)},
        {"batch_hooks", null_slots(batch_hooks)},
        {"monitor_curve_services", null_slots(monitor_curve_services)},
        {"printer_curve_readers", null_slots(printer_curve_readers)},
    };
    // gtest evaluates the streamed text only when the check fails, so front() is not reached for
    // an empty list. A failing row names its first null slot; a later one shows up after that one
    // is filled.
    for (const auto &r : records)
        EXPECT_TRUE(r.empty.empty()) << r.name << " has a null entry at slot " << r.empty.front();
    // The probe's frame is the frame window itself, known only once it exists.
    EXPECT_TRUE(probe_frame_hooks.is_point_in_pane && probe_frame_hooks.locate_point &&
                probe_frame_hooks.invalidate_panes && probe_frame_hooks.read_palette_strip);
    // The checks above are EXPECT, which carries on after a failure, so the two records are put
    // back even then. An ASSERT would return first and leave them filled for later tests.
    current_image_calls = kept_calls;
    strip_hooks = kept_strips;
}
