// Collects the message boxes a test causes, answering each with IDOK.
#pragma once

#include <string>
#include <vector>

#include "platform/backend/headless.h"

// Registers itself as the headless message box hook for its lifetime. The hook holds this object's
// address, which is why copying is deleted.
struct message_capture
{
    std::vector<std::u16string> texts;

    message_capture() { headless_set_message_box_hook(record, this); }
    ~message_capture() { headless_set_message_box_hook(nullptr, nullptr); }
    message_capture(const message_capture &) = delete;
    message_capture &operator=(const message_capture &) = delete;

    static int record(HWND, const char16_t *text, const char16_t *caption, UINT, void *context)
    {
        // Caption "Error" with text "Disk full" is stored as "Error: Disk full".
        static_cast<message_capture *>(context)->texts.push_back(std::u16string(caption) + u": " + text);
        return 1;
    }
};
