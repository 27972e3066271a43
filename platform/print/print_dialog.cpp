#include "platform/print/print_dialog.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/backend/headless.h"
#include "platform/print/pdf_printer.h"
#include "platform/unicode.h"

namespace
{

struct print_dialog_hook_record
{
    headless_print_dialog_hook hook = nullptr;
    void *context = nullptr;
};

print_dialog_hook_record &print_hook()
{
    static print_dialog_hook_record h;
    return h;
}

// A fresh file of our own in the temporary folder for a queue's document (empty on failure):
// made here, so that no other program can have placed something under the name.
std::u16string make_spool_file()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        return u"";
    std::string name = (folder / "lumora-print-XXXXXX.pdf").string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    const int fd = mkstemps(buffer.data(), 4);
    if (fd < 0)
        return u"";
    close(fd);
    return utf8_to_utf16(buffer.data());
}

} // namespace

void headless_set_print_dialog_hook(headless_print_dialog_hook hook, void *context)
{
    print_hook().hook = hook;
    print_hook().context = context;
}

print_dialog_result run_print_dialog(const print_dialog_request *request, print_dialog *dialog)
{
    dialog->request = request;
    dialog->queue.clear();
    dialog->path = std::u16string(request->document ? request->document : u"") + u".pdf";
    dialog->copies = request->copies;
    dialog->paper = print_paper{};
    print_dialog_result result = print_dialog_cancelled;
    if (desktop_backend_active())
        result = run_desktop_print_dialog(dialog);
    else if (print_hook().hook)
        result = print_dialog_result(print_hook().hook(dialog, print_hook().context));
    if (result == print_dialog_accepted && (dialog->copies < 1 || (dialog->queue.empty() && dialog->path.empty())))
        result = print_dialog_cancelled;
    return result;
}

HDC create_print_dialog_dc(const print_dialog *dialog, int dpi)
{
    if (dialog->queue.empty())
        return create_pdf_printer_dc_on(dialog->path.c_str(), dpi, dialog->copies, nullptr, &dialog->paper);
    const std::u16string spool = make_spool_file();
    if (spool.empty())
        return nullptr;
    HDC dc = create_pdf_printer_dc_on(spool.c_str(), dpi, dialog->copies, dialog->queue.c_str(), &dialog->paper);
    if (!dc)
        std::filesystem::remove(std::filesystem::path(utf16_to_utf8(spool)));
    return dc;
}
