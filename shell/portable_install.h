// Create Portable Installation: the program folder and the settings copied into a folder of
// the user's choice, "Lumora 8.0.582" holding the program and its "Settings", with a launcher
// script beside it.  The copy starts in portable mode because "Settings" sits by its program.
#pragma once

// Asks for the folder, then installs there.
void create_portable_install();
// Installs into the chosen folder: "Finished" when every step succeeded, otherwise the step
// that failed is named.  True on failure.
bool install_portable_copy(const char16_t *chosen_folder);
// The launcher's name beside the installed folder.
constexpr const char16_t *portable_launcher_name = u"Lumora";
