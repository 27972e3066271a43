// Stand-in for the settings-version check of the settings-file service until that service
// lands; its readers warn and read on.
#pragma once

// Warns when the version text is not a number or differs from the expected version.
void check_settings_version(const char16_t* version_text, double expected, const char16_t* kind);
