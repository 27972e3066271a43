// The desktop's own settings: its background picture.
#pragma once

#include "platform/win/win_shell.h"

#define ERROR_NOT_SUPPORTED 50u

// The desktop background (SPI_SETDESKWALLPAPER with the image file's path): set in the settings
// of every desktop that takes it (GNOME, Cinnamon, MATE) through gsettings, run without a shell.
// FALSE with ERROR_FILE_NOT_FOUND when the file is missing, ERROR_NOT_SUPPORTED when no desktop
// took it.  The other actions are not supported.
#define SPI_SETDESKWALLPAPER 0x0014u
#define SPIF_UPDATEINIFILE 0x0001u
#define SPIF_SENDCHANGE 0x0002u
BOOL SystemParametersInfoW(UINT action, UINT param, void *value, UINT flags);
