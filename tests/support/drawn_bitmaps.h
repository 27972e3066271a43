// The interface bitmaps, drawn once per test program into a folder of their own and linked into
// each test's settings folder as "Bitmaps": writing all of them for every test cost seconds.
#pragma once

#include <filesystem>
#include <system_error>

#include "controls/interface_bitmaps.h"
#include "foundation/folders.h"
#include "tests/support/temp_folder.h"

// Makes settings the settings folder, with the drawn bitmaps.  Returns the number of bitmaps
// that could not be written (at the first call; 0 after).  A test that writes into "Bitmaps"
// must make a folder of its own instead.
inline int link_interface_bitmaps(const temp_folder &settings)
{
    static temp_folder drawn;
    static int failed = -1;
    if (failed < 0)
    {
        set_settings_folder(drawn.wide().c_str());
        failed = write_missing_interface_bitmaps();
    }
    std::error_code ignored;
    std::filesystem::create_directory_symlink(drawn.file("Bitmaps"), settings.file("Bitmaps"), ignored);
    set_settings_folder(settings.wide().c_str());
    return failed;
}
