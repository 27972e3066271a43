// A fresh folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <string>

#include "foundation/files.h"
#include "platform/unicode.h"

struct temp_folder
{
    // Empty when mkdtemp failed; the destructor then deletes nothing.
    std::u16string path;

    temp_folder()
    {
        // A writable array, since mkdtemp replaces the six X's in place with a unique suffix.
        char name[] = "/tmp/lumora-test-XXXXXX";
        if (mkdtemp(name))
            path = utf8_to_utf16(name);
    }
    ~temp_folder()
    {
        if (!path.empty())
            delete_directory_tree(path.c_str());
    }
    std::u16string operator/(const std::u16string &name) const { return path + u"/" + name; }
};
