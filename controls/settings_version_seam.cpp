/*
 * Compares a settings file's version with the expected one and only warns on a mismatch, so the
 * caller carries on.
 */
#include "controls/settings_version_seam.h"

#include "foundation/format_text.h"
#include "foundation/numbers.h"

void check_settings_version(const char16_t* version_text, double expected, const char16_t* kind)
{
    double version;
    // A nonzero result means the text did not parse; version is then not read.
    if (parse_double(version_text, &version))
        report_warning(u"%s file has invalid version number", kind);
    else if (version > expected)
        report_warning(u"%s file was created for a newer version of Lumora -- some settings may be ignored", kind);
    else if (version < expected)
        report_warning(u"%s file was created for an older version of Lumora -- some settings may assigned default values",
                       kind);
}
