// The whole Win32-shaped layer in one include.
#pragma once

#include "platform/win/win_types.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"
#include "platform/win/win_input.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_text.h"
#include "platform/win/win_dialog.h"
#include "platform/win/win_menu.h"
#include "platform/win/win_shell.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_controls.h"
#include "platform/win/win_edit.h"
