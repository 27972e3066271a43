/*
 * Carries a dialog's settings between its callbacks and its settings files: loaded tokens go to
 * parse, and the line from format is saved. The files named Default and Previous hold the starting
 * settings and those of the last run.
 */
#include "controls/dialog_settings_menu.h"

#include "controls/button_row.h"
#include "foundation/args.h"
#include "framework/settings_files.h"
#include "platform/win/win.h"

void reset_dialog_settings(const dialog_settings_files &f)
{
    // Set first, so they stand when there is no Default file or it fails to load.
    f.set_defaults();
    arg_list args;
    if (has_default_settings_file(f.title, f.extension) &&
        load_settings_file(&args, f.command, u"Default", f.title, f.extension, nullptr) == outcome::ok)
        f.parse(args.count, args.tokens);
}

void show_dialog_settings_menu(HWND dialog, HWND button, const dialog_settings_files &f, void (*extend)(HMENU menu))
{
    HMENU menu = create_short_settings_menu(has_default_settings_file(f.title, f.extension),
                                            has_previous_settings_file(f.title, f.extension));
    if (extend)
        extend(menu);
    RECT r{};
    GetWindowRect(button, &r);
    // Returns once the menu has closed; the choice is posted to the dialog, so the menu can be
    // destroyed right away.
    TrackPopupMenu(menu, 0, r.left, r.bottom, 0, dialog, nullptr);
    DestroyMenu(menu);
}

bool take_dialog_settings_command(const dialog_settings_files &f, int id)
{
    arg_list args;
    switch (id)
    {
    case menu_reset: reset_dialog_settings(f); return true;
    case menu_reload_last:
    case menu_load:
        // Reloading names the Previous file; loading passes no name but a dialog title. A failed
        // load leaves the settings alone.
        if (load_settings_file(&args, f.command, id == menu_load ? nullptr : u"Previous", f.title, f.extension,
                               id == menu_load ? f.load_title : nullptr) != outcome::ok)
            return false;
        f.parse(args.count, args.tokens);
        return true;
    case menu_save_as:
    case menu_save_default:
        save_settings_file(f.format().c_str(), id == menu_save_default ? u"Default" : nullptr, f.title, f.extension,
                           f.save_title);
        // Saving changes no settings, so the controls need no update.
        return false;
    case menu_clear_default: clear_default_settings(f.title, f.extension); return false;
    default: return false;
    }
}

void save_previous_dialog_settings(const dialog_settings_files &f)
{
    save_settings_file(f.format().c_str(), u"Previous", f.title, f.extension, nullptr);
}
