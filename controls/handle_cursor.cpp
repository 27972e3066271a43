/*
 * Picks the stock Windows cursor for a shape handle with a stateless switch in which opposite
 * handles share one cursor.
 */
#include "controls/handle_cursor.h"

#include "platform/win/win.h"

const char16_t *get_handle_cursor(int handle)
{
    switch (handle)
    {
    case 0:
    case 2: return IDC_SIZENESW;
    case 1:
    case 3: return IDC_SIZENWSE;
    case 4:
    case 6: return IDC_SIZEWE;
    case 5:
    case 7: return IDC_SIZENS;
    case 8: return IDC_SIZEALL;
    default: return IDC_ARROW;
    }
}
