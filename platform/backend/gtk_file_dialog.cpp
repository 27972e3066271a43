// The native file chooser.  It runs in our own modal loop (timers and posted messages go on)
// with its owner disabled; closing it by Esc or the window manager is a cancel, never a
// destruction under the loop.
#include <gtk/gtk.h>

#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_modal.h"

namespace
{

// Lives on the stack of run_desktop_file_chooser while the signal handlers hold its address, so
// they must be disconnected before that function returns.
struct chooser_run
{
    file_chooser_dialog *dialog;
    GtkFileChooser *chooser;
    // In the order of the request's types, so a filter's position is its type index. The chooser
    // owns the filters.
    std::vector<GtkFileFilter *> filters;
    // GTK_RESPONSE_NONE keeps the dialog loop running; the handlers end it by storing another
    // value.
    int response = GTK_RESPONSE_NONE;
    // Set while report runs, so that signals caused by its own changes to the chooser do not start
    // a second report.
    bool reporting = false;
    std::string last_folder;
};

std::string narrow(const std::u16string &s)
{
    return utf16_to_utf8(s);
}

std::string current_folder(GtkFileChooser *chooser)
{
    gchar *f = gtk_file_chooser_get_current_folder(chooser);
    std::string folder = f ? f : "";
    g_free(f);
    return folder;
}

// Finds the type by comparing filter pointers: the second filter gives 1. With no filter set, or
// an unknown one, the request's present type stands.
int current_type(chooser_run *run)
{
    GtkFileFilter *f = gtk_file_chooser_get_filter(run->chooser);
    for (size_t i = 0; i < run->filters.size(); i++)
        if (run->filters[i] == f)
            return int(i);
    return run->dialog->type_index;
}

// Passes a type or folder change to the request and shows the name it proposes.
void report(chooser_run *run)
{
    file_chooser_dialog *d = run->dialog;
    // The proposed name matters just for saving; the other kinds have no name box to update.
    if (run->reporting || d->request->kind != file_chooser_save)
        return;
    run->reporting = true;
    gchar *name = gtk_file_chooser_get_current_name(run->chooser);
    d->name = utf8_to_utf16(name ? name : "");
    g_free(name);
    d->folder = utf8_to_utf16(current_folder(run->chooser));
    int type = current_type(run);
    // Taken after the name box was read, so the comparison below shows whether the request changed
    // the name. If it did not, the box is left alone and the user's typing is undisturbed.
    std::u16string before = d->name;
    if (type != d->type_index)
        choose_file_chooser_type(d, type);
    else
        change_file_chooser_folder(d, d->folder.c_str());
    if (d->name != before)
        gtk_file_chooser_set_current_name(run->chooser, narrow(d->name).c_str());
    run->reporting = false;
}

void on_filter_changed(GObject *, GParamSpec *, gpointer data)
{
    report(static_cast<chooser_run *>(data));
}

// The signal can come again for the same folder, so it is compared with the last one seen and
// repeats are dropped.
void on_folder_changed(GtkFileChooser *chooser, gpointer data)
{
    auto *run = static_cast<chooser_run *>(data);
    std::string folder = current_folder(chooser);
    if (folder == run->last_folder)
        return;
    run->last_folder = folder;
    report(run);
}

void on_response(GtkDialog *, gint response, gpointer data)
{
    auto *run = static_cast<chooser_run *>(data);
    if (response == GTK_RESPONSE_ACCEPT && run->dialog->request->kind == file_chooser_save)
    {
        // A pattern in the name box is no file name.
        gchar *name = gtk_file_chooser_get_current_name(run->chooser);
        // Returning with response unset keeps the loop running and the dialog open, so the user
        // can correct the name.
        bool pattern = name && (strchr(name, '*') || strchr(name, '?'));
        g_free(name);
        if (pattern)
            return;
    }
    run->response = response;
    // The loop looks at response after GetMessageW returns, so an empty message is posted to wake
    // it; without one it could go on waiting.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

// Returning TRUE stops GTK from destroying the window, which run_desktop_file_chooser still uses
// after the loop; close_desktop_dialog destroys it.
gboolean on_dialog_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    static_cast<chooser_run *>(data)->response = GTK_RESPONSE_CANCEL;
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return TRUE;
}

// "*.tif;*.tiff" as one filter with a pattern per part, in either case.
GtkFileFilter *make_filter(const file_chooser_type &type)
{
    GtkFileFilter *f = gtk_file_filter_new();
    std::string name = narrow(type.name ? type.name : u"");
    std::string patterns = narrow(type.pattern ? type.pattern : u"*");
    gtk_file_filter_set_name(f, name.c_str());
    size_t at = 0;
    // With "*.tif;*.tiff" the first part ends at 5 and at becomes 6; the second ends at 12, the
    // length, and at becomes 13, which stops the loop. A trailing semicolon gives an empty part,
    // which is skipped.
    while (at <= patterns.size())
    {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos)
            end = patterns.size();
        std::string p = patterns.substr(at, end - at);
        at = end + 1;
        if (p.empty())
            continue;
        // "*.*" means every file here, with or without an extension.
        const char *pattern = p == "*.*" ? "*" : p.c_str();
        GString *both = g_string_new(nullptr);
        // GTK's patterns distinguish case, so each ASCII letter becomes a pair: "*.tif" turns into
        // "*.[tT][iI][fF]". Other characters are copied unchanged.
        for (const char *c_at = pattern; *c_at; c_at++)
        {
            char c = *c_at;
            if (g_ascii_isalpha(c))
                g_string_append_printf(both, "[%c%c]", g_ascii_tolower(c), g_ascii_toupper(c));
            else
                g_string_append_c(both, c);
        }
        gtk_file_filter_add_pattern(f, both->str);
        g_string_free(both, TRUE);
    }
    return f;
}

} // namespace

namespace
{
// The dialog of the innermost running loop, null outside one.
GtkWidget *shown_dialog = nullptr;
} // namespace

// False when no dialog is running; true when the running one has no GDK window yet or its window
// is withdrawn.
bool desktop_dialog_unmapped()
{
    GdkWindow *g = shown_dialog ? gtk_widget_get_window(shown_dialog) : nullptr;
    return shown_dialog && (!g || (gdk_window_get_state(g) & GDK_WINDOW_STATE_WITHDRAWN));
}

// Runs until a signal handler stores a response, which must stay valid for the whole loop. The
// outer dialog is remembered and put back so that loops can nest. On a quit message the response
// stays GTK_RESPONSE_NONE and the exit code is posted again.
void run_desktop_dialog_loop(GtkWidget *dialog, const int *response)
{
    MSG msg;
    bool quit = false;
    GtkWidget *outer = shown_dialog;
    shown_dialog = dialog;
    person_wait waiting;
    while (*response == GTK_RESPONSE_NONE)
    {
        if (!GetMessageW(&msg, nullptr, 0, 0))
        {
            quit = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    shown_dialog = outer;
    // The quit belongs to the loop outside.
    if (quit)
        PostQuitMessage((int)msg.wParam);
}

desktop_dialog_owner disable_desktop_dialog_owner(HWND owner)
{
    desktop_dialog_owner o;
    o.window = owner;
    // Read before the owner is disabled, since disabling a window can take the focus from it.
    o.focus = GetFocus();
    // True just when this call does the disabling, so an owner that was already disabled is not
    // enabled at close.
    o.disabled = owner && IsWindowEnabled(owner);
    if (o.disabled)
        EnableWindow(owner, FALSE);
    return o;
}

// The owner is enabled before the dialog goes, so that it can take activation again. The handlers
// are disconnected before the destruction, because signals raised by it would otherwise reach
// signal_data.
void close_desktop_dialog(GtkWidget *widget, void *signal_data, const desktop_dialog_owner &owner)
{
    if (owner.disabled)
        EnableWindow(owner.window, TRUE);
    g_signal_handlers_disconnect_by_data(widget, signal_data);
    gtk_widget_destroy(widget);
    // The owner may have been destroyed while the loop dispatched messages.
    if (!owner.window || !IsWindow(owner.window))
        return;
    // The owner stayed the active window all along, so no activation gives it its focus back:
    // without one, keys would come as system keys to nobody in particular.
    SetActiveWindow(owner.window);
    if (!GetFocus())
    {
        // The earlier focus is used if that window still exists and still belongs to this owner;
        // otherwise the owner itself gets the focus.
        HWND back = owner.focus && IsWindow(owner.focus) && GetAncestor(owner.focus, GA_ROOT) == owner.window
                        ? owner.focus
                        : owner.window;
        SetFocus(back);
    }
    if (GtkWidget *top = desktop_window_widget(owner.window))
        gtk_window_present_with_time(GTK_WINDOW(top), gtk_get_current_event_time());
}

file_chooser_result run_desktop_file_chooser(file_chooser_dialog *dialog)
{
    const file_chooser_request *r = dialog->request;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char *accept = "_Open";
    if (r->kind == file_chooser_save)
    {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    }
    else if (r->kind == file_chooser_folder)
    {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    }
    // The request may name a child window, but GTK windows exist for top-level ones, so its root
    // is both the parent and the window to disable.
    HWND owner = r->owner && IsWindow(r->owner) ? GetAncestor(r->owner, GA_ROOT) : nullptr;
    GtkWidget *parent = owner ? desktop_window_widget(owner) : nullptr;
    std::string title = narrow(r->title ? r->title : u"");
    GtkWidget *widget =
        gtk_file_chooser_dialog_new(title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, action, "_Cancel",
                                    GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    if (!widget)
        return file_chooser_failed;
    chooser_run run{dialog, GTK_FILE_CHOOSER(widget), {}, GTK_RESPONSE_NONE, false, {}};
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(run.chooser, TRUE);
    gtk_file_chooser_set_select_multiple(run.chooser, r->kind == file_chooser_open_several);
    gtk_file_chooser_set_do_overwrite_confirmation(run.chooser, r->overwrite_prompt);
    for (const std::u16string &place : r->places)
        gtk_file_chooser_add_shortcut_folder(run.chooser, narrow(place).c_str(), nullptr);
    for (int i = 0; i < r->type_count; i++)
    {
        GtkFileFilter *f = make_filter(r->types[i]);
        run.filters.push_back(f);
        gtk_file_chooser_add_filter(run.chooser, f);
    }
    // With any types given, type_index must be a valid index into them; it is not checked here.
    if (!run.filters.empty())
        gtk_file_chooser_set_filter(run.chooser, run.filters[size_t(dialog->type_index)]);
    if (!dialog->folder.empty())
        gtk_file_chooser_set_current_folder(run.chooser, narrow(dialog->folder).c_str());
    if (r->kind == file_chooser_save)
        gtk_file_chooser_set_current_name(run.chooser, narrow(dialog->name).c_str());
    // Seeded with the starting folder, so that the chooser's signal for arriving there is not
    // reported as a change.
    run.last_folder = narrow(dialog->folder);

    // Connected after the setup above, so that setting the first filter, folder and name does not
    // call the handlers.
    g_signal_connect(widget, "response", G_CALLBACK(on_response), &run);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_dialog_delete), &run);
    g_signal_connect(widget, "notify::filter", G_CALLBACK(on_filter_changed), &run);
    g_signal_connect(widget, "current-folder-changed", G_CALLBACK(on_folder_changed), &run);

    const desktop_dialog_owner disabled_owner = disable_desktop_dialog_owner(owner);
    gtk_widget_show_all(widget);
    gtk_window_present(GTK_WINDOW(widget));
    // The chooser reports its starting type once when it shows.
    {
        file_chooser_dialog *d = dialog;
        std::u16string before = d->name;
        change_file_chooser_folder(d, d->folder.c_str());
        if (r->kind == file_chooser_save && d->name != before)
            gtk_file_chooser_set_current_name(run.chooser, narrow(d->name).c_str());
    }

    run_desktop_dialog_loop(widget, &run.response);

    dialog->chosen.clear();
    file_chooser_result result = file_chooser_cancelled;
    // Any other response counts as a cancel, including GTK_RESPONSE_NONE left by a quit.
    if (run.response == GTK_RESPONSE_ACCEPT)
    {
        // The list and its strings belong to the caller, so each name is freed once copied and the
        // list afterwards.
        GSList *files = gtk_file_chooser_get_filenames(run.chooser);
        for (GSList *f = files; f; f = f->next)
        {
            dialog->chosen.push_back(utf8_to_utf16(static_cast<const char *>(f->data)));
            g_free(f->data);
        }
        g_slist_free(files);
        // Read while the chooser still exists; close_desktop_dialog destroys it below.
        dialog->type_index = current_type(&run);
        result = dialog->chosen.empty() ? file_chooser_cancelled : file_chooser_accepted;
    }
    close_desktop_dialog(widget, &run, disabled_owner);
    return result;
}
