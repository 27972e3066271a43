/*
 * Fills a dialog from a request and gets an answer from the desktop's chooser or, without a
 * desktop, from a hook that plays the user. Unattended runs are refused before either is tried.
 * The hook acts through the functions at the end, which change the dialog and let the request's
 * callback rewrite the name.
 */
#include "platform/backend/file_chooser.h"

#include "platform/backend/backend.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/backend/headless.h"
#include "platform/win/win_dialog.h"

#include <algorithm>
#include <climits>

namespace
{

struct chooser_hook
{
    headless_file_chooser_hook hook = nullptr;
    void *context = nullptr;
    bool fail = false;
};

chooser_hook &hook()
{
    static chooser_hook h;
    return h;
}

void report_change(file_chooser_dialog *dialog)
{
    const file_chooser_request *r = dialog->request;
    if (!r->on_change)
        return;
    // The callback edits this buffer in place, so the name is first cut to PATH_MAX - 1 characters
    // to leave room for the terminator.
    char16_t name[PATH_MAX];
    size_t n = std::min<size_t>(dialog->name.size(), PATH_MAX - 1);
    std::copy(dialog->name.begin(), dialog->name.begin() + n, name);
    name[n] = 0;
    r->on_change(r->context, dialog->type_index, dialog->folder.c_str(), name);
    dialog->name = name;
}

file_chooser_result run_headless_chooser(file_chooser_dialog *dialog)
{
    if (hook().fail)
        return file_chooser_failed;
    if (!hook().hook)
        return file_chooser_cancelled;
    // A chooser reports its starting type once when it shows.
    report_change(dialog);
    // True from the hook means cancel. On false, paths it put in chosen stand; otherwise the name
    // box is accepted.
    if (hook().hook(dialog, hook().context))
        return file_chooser_cancelled;
    if (dialog->chosen.empty())
        accept_file_chooser_name(dialog);
    return dialog->chosen.empty() ? file_chooser_cancelled : file_chooser_accepted;
}

} // namespace

void headless_set_file_chooser_hook(headless_file_chooser_hook h, void *context)
{
    hook().hook = h;
    hook().context = context;
    if (!h)
        hook().fail = false;
}

void headless_fail_file_choosers(bool on)
{
    hook().fail = on;
}

file_chooser_result run_file_chooser(const file_chooser_request *request, file_chooser_dialog *dialog)
{
    dialog->request = request;
    // With three types, 7 becomes 2 and -1 becomes 0. Zero types are handled apart because clamp
    // needs a low bound no greater than the high one.
    dialog->type_index = request->type_count > 0 ? std::clamp(request->type_index, 0, request->type_count - 1) : 0;
    dialog->folder = request->folder ? request->folder : u"";
    dialog->name = request->name ? request->name : u"";
    // Paths left from an earlier run would otherwise count as acceptance.
    dialog->chosen.clear();
    if (is_unattended())
    {
        refuse_unattended_dialog(request->title);
        return file_chooser_cancelled;
    }
    if (desktop_backend_active())
        return run_desktop_file_chooser(dialog);
    return run_headless_chooser(dialog);
}

void choose_file_chooser_type(file_chooser_dialog *dialog, int index)
{
    if (index < 0 || index >= dialog->request->type_count)
        return;
    dialog->type_index = index;
    report_change(dialog);
}

void change_file_chooser_folder(file_chooser_dialog *dialog, const char16_t *folder)
{
    dialog->folder = folder ? folder : u"";
    report_change(dialog);
}

void accept_file_chooser_name(file_chooser_dialog *dialog)
{
    dialog->chosen.clear();
    if (dialog->name.empty())
        return;
    // An absolute name overrides the folder; otherwise "/a" and "b.tif" give "/a/b.tif".
    if (dialog->name[0] == u'/' || dialog->folder.empty())
        dialog->chosen.push_back(dialog->name);
    else if (dialog->folder.back() == u'/')
        dialog->chosen.push_back(dialog->folder + dialog->name);
    else
        dialog->chosen.push_back(dialog->folder + u"/" + dialog->name);
}
