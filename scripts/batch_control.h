// The batch window.  The flags it sets live with the batch state in foundation/.
#pragma once

#include "foundation/batch_state.h"

void show_batch_window();
