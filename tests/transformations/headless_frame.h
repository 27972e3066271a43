// The program's frame window on the headless backend, over the image tree: its panes show the
// current image, side by side when a window's display mode asks for it.
#pragma once

#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "platform/win/win.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_state.h"
#include "shell/theme.h"

inline HWND create_headless_frame()
{
    set_default_theme();
    side_by_side = false;
    install_display_mode_calls();
    register_frame_class();
    HWND frame = CreateWindowExW(0, frame_class_name, u"Lumora", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr, nullptr,
                                 nullptr, nullptr);
    if (frame)
        ShowWindow(frame, SW_SHOW);
    return frame;
}

// Every posted message handled and the frame drawn.
inline void pump_headless_frame(HWND frame)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    UpdateWindow(frame);
}

inline void destroy_headless_frame()
{
    if (frame_window)
        DestroyWindow(frame_window);
    frame_window = nullptr;
    current_image_calls = {};
}
