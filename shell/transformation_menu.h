// The Transformation menu: eleven submenus grouping the transformations by kind, then the
// transformations of no group.  Every item's id is a menu command of the transformation table.
#pragma once

#include "platform/win/win_types.h"

// The menu with its submenus, items greyed as they are unavailable now; the caller destroys it.
HMENU build_transformation_menu();
// Builds the menu, tracks it at the screen point with the frame as owner, destroys it.
void show_transformation_menu(int x, int y);
