/*
 * Assembles the path, arguments and environment for running the program that sits beside the
 * current test executable. The inherited environment is filtered first, then the private folders
 * are added, and the overrides come last so that they win.
 */
#include "tests/support/program_command.h"

#include <cstdlib>
#include <filesystem>

extern char **environ;

namespace
{

// The pointers refer into the strings themselves, so texts must outlive the list and stay
// unchanged while it is used.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (std::string &t : texts)
        list.push_back(t.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

std::vector<char *> program_command::argv()
{
    return pointers(args);
}

std::vector<char *> program_command::envp()
{
    return pointers(environment);
}

program_command make_program_command(const std::string &settings, const std::vector<std::string> &args,
                                     const std::vector<std::string> &overrides)
{
    program_command command;
    command.program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
    command.args.push_back(command.program);
    command.args.insert(command.args.end(), args.begin(), args.end());
    for (char **e = environ; *e; e++)
    {
        const std::string entry = *e;
        bool dropped = false;
        // The "=" in each name makes the prefix test exact: "HOME=" does not match "HOMEPATH=x".
        for (const char *name : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                 "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "XDG_DOCUMENTS_DIR=", "ASAN_OPTIONS="})
            dropped |= entry.rfind(name, 0) == 0;
        if (!dropped)
            command.environment.push_back(entry);
    }
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    // Options already set are kept, and the leak setting is appended after them so that it takes
    // precedence.
    command.environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0");
    std::filesystem::create_directories(settings);
    for (const char *name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR="})
        command.environment.push_back(name + settings);
    for (const std::string &entry : overrides)
    {
        // "DISPLAY=:1" and a bare "DISPLAY" both give "DISPLAY=", which removes the old entry;
        // only the form with "=" is added back.
        const std::string name = entry.substr(0, entry.find('=')) + "=";
        std::erase_if(command.environment, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        if (entry.find('=') != std::string::npos)
            command.environment.push_back(entry);
    }
    return command;
}
