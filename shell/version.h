// The program's version, shown in the frame title and compared by the update check.
#pragma once

constexpr int lumora_version_major = 8;
constexpr int lumora_version_minor = 0;
constexpr int lumora_version_build = 582;
