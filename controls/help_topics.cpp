#include "controls/help_topics.h"

#include "foundation/directories.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "platform/win/win.h"

// Non-zero while a help folder is there to open pages from.
uint32_t html_help_cookie = 0;

namespace
{

// "<program folder>/help/<topic>.html"; true when it does not fit.
bool help_page_path(char16_t *path, int context_id)
{
    char16_t name[32];
    format_text(name, u"%d.html", context_id);
    return join_path(path, program_folder, u"help") || append_path(path, name);
}

} // namespace

void init_html_help()
{
    char16_t folder[path_buffer_size];
    html_help_cookie = !join_path(folder, program_folder, u"help") && is_directory(folder) ? 1 : 0;
}

void show_help_topic(int context_id)
{
    // The desktop's own viewer shows the page, outside the program's windows.
    char16_t path[path_buffer_size];
    if (context_id != no_help_topic && html_help_cookie && !help_page_path(path, context_id) &&
        does_file_exist(path) &&
        reinterpret_cast<uintptr_t>(ShellExecuteW(frame_window, u"open", path, nullptr, nullptr, SW_SHOWNORMAL)) > 32)
        return;
    report_error(u"This help topic currently unavailable");
}

void show_default_help_topic()
{
    show_help_topic(default_help_topic);
}

void close_html_help()
{
    html_help_cookie = 0;
}
