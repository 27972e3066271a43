#include "controls/message_box.h"

#include <cstdio>

#include "platform/unicode.h"
#include "scripts/batch_state.h"

// Until the window layer draws message boxes, the text goes to the standard error stream and
// the box answers as if its first button were pressed.
int show_message_box(HWND, const char16_t* text, const char16_t* caption, UINT)
{
    if (batch_running)
        return IDOK;
    std::fprintf(stderr, "%s: %s\n", utf16_to_utf8(caption).c_str(), utf16_to_utf8(text).c_str());
    return IDOK;
}
