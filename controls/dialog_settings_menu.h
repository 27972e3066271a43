// The Settings menu of a dialog whose settings are one line kept in settings files of its own:
// Reset, Reload Last Settings, Save Settings As, Load Settings, Save As Default, Clear Default.
#pragma once

#include <string>

#include "platform/win/win_types.h"

struct dialog_settings_files
{
    const char16_t *command;    // first token of the line
    const char16_t *title;      // settings folder and file title
    const char16_t *extension;  // of the settings files
    const char16_t *save_title; // of the Save dialog
    const char16_t *load_title; // of the Open dialog
    std::u16string (*format)();
    void (*parse)(int count, const char16_t *const *tokens);
    void (*set_defaults)();
};

// The built-in defaults, then the Default file when there is one.
void reset_dialog_settings(const dialog_settings_files &f);
// Pops the menu (no placement items) up under the button; its items come back to the dialog as
// WM_COMMAND.  extend may add items (null: none).
void show_dialog_settings_menu(HWND dialog, HWND button, const dialog_settings_files &f, void (*extend)(HMENU menu));
// A menu item of the menu; true when the settings changed and the controls must follow them.
bool take_dialog_settings_command(const dialog_settings_files &f, int id);
// The line as the "Previous" file, after a run that was not stopped.
void save_previous_dialog_settings(const dialog_settings_files &f);
