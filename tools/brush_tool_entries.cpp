/*
 * Gives ten hand tools their entry points in the transformation table. A local list pairs a
 * command name with a run and an open function; each name is looked up and the pointers in the row
 * found are overwritten in place. It has to run before a command is started through those rows.
 */
#include "tools/brush_tool_entries.h"

#include "tools/blur_tool.h"
#include "tools/brush_tool_window.h"
#include "tools/clone.h"
#include "tools/detail.h"
#include "tools/fill.h"
#include "tools/lctool.h"
#include "tools/paint.h"
#include "tools/redeye.h"
#include "tools/scratch.h"
#include "tools/smudge.h"
#include "tools/speck.h"
#include "transformations/transformation_table.h"

void install_brush_tool_entries()
{
    const struct
    {
        const char16_t *command;
        transformation_run_entry run;
        transformation_open_entry open;
    } tools[] = {{u"paint", run_paint, open_paint},
                 {u"smudge", run_smudge, open_smudge},
                 {u"blur_tool", run_blur_tool, open_blur_tool},
                 {u"fill", run_fill, open_fill},
                 {u"redeye", run_redeye, open_redeye},
                 {u"scratch", run_scratch, open_scratch},
                 {u"speck", run_speck, open_speck},
                 {u"lctool", run_lctool, open_lctool},
                 {u"clone", run_clone, open_clone},
                 {u"detail", run_detail, open_detail}};
    // A command without a row in the table is passed over silently.
    for (const auto &tool : tools)
        if (transformation_entry *row = find_transformation(tool.command))
        {
            // A null open function leaves the row's own open entry as it was.
            row->run = tool.run;
            if (tool.open)
                row->open = tool.open;
        }
}
