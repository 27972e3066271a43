// The hand tools' rows of the transformation table take their entries from here at start-up
// (the table lies in a lower folder).
#pragma once

void install_brush_tool_entries();
