// The native print dialog.  Like the file chooser it runs in our own modal loop with its owner
// disabled, and Esc or the window manager's close is a cancel.  The layer makes PDF only: the
// dialog offers copies and a PDF file, and a printer that takes PDF gets the file as a job.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <string>

#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

namespace
{

struct print_run
{
    int response = GTK_RESPONSE_NONE;
};

void on_print_response(GtkDialog *, gint response, gpointer data)
{
    static_cast<print_run *>(data)->response = response;
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

gboolean on_print_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    static_cast<print_run *>(data)->response = GTK_RESPONSE_CANCEL;
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return TRUE;
}

// What the user chose: the file of the file printer, else the queue of a printer that takes PDF.
print_dialog_result take_choice(GtkPrintUnixDialog *gtk_dialog, print_dialog *dialog)
{
    GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(gtk_dialog);
    GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(gtk_dialog);
    print_dialog_result result = print_dialog_failed;
    if (printer && settings)
    {
        dialog->copies = gtk_print_settings_get_n_copies(settings);
        const char *uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
        if (gtk_printer_is_virtual(printer) && uri)
        {
            gchar *file = g_filename_from_uri(uri, nullptr, nullptr);
            if (file)
            {
                dialog->path = utf8_to_utf16(file);
                dialog->queue.clear();
                result = print_dialog_accepted;
            }
            g_free(file);
        }
        else if (!gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer))
        {
            dialog->queue = utf8_to_utf16(gtk_printer_get_name(printer));
            dialog->path.clear();
            result = print_dialog_accepted;
        }
    }
    if (settings)
        g_object_unref(settings);
    // The paper and its printable area as the dialog's page set-up has them, turned sheets too.
    if (GtkPageSetup *setup = gtk_print_unix_dialog_get_page_setup(gtk_dialog))
    {
        print_paper paper;
        paper.width = gtk_page_setup_get_paper_width(setup, GTK_UNIT_INCH);
        paper.height = gtk_page_setup_get_paper_height(setup, GTK_UNIT_INCH);
        paper.printable_left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_INCH);
        paper.printable_top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_INCH);
        paper.printable_width = gtk_page_setup_get_page_width(setup, GTK_UNIT_INCH);
        paper.printable_height = gtk_page_setup_get_page_height(setup, GTK_UNIT_INCH);
        if (paper.width > 0 && paper.height > 0 && paper.printable_width > 0 && paper.printable_height > 0)
            dialog->paper = paper;
    }
    return result;
}

// The file printer (virtual, taking PDF) starts chosen, so that Print is ready at once.
gboolean note_file_printer(GtkPrinter *printer, gpointer data)
{
    if (!gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer))
        return FALSE;
    *static_cast<std::string *>(data) = gtk_printer_get_name(printer);
    return TRUE;
}

} // namespace

print_dialog_result run_desktop_print_dialog(print_dialog *dialog)
{
    const print_dialog_request *r = dialog->request;
    HWND owner = r->owner && IsWindow(r->owner) ? GetAncestor(r->owner, GA_ROOT) : nullptr;
    GtkWidget *parent = owner ? desktop_window_widget(owner) : nullptr;
    const std::string title = utf16_to_utf8(r->title ? r->title : u"");
    GtkWidget *widget = gtk_print_unix_dialog_new(title.c_str(), parent ? GTK_WINDOW(parent) : nullptr);
    if (!widget)
        return print_dialog_failed;
    GtkPrintUnixDialog *gtk_dialog = GTK_PRINT_UNIX_DIALOG(widget);
    gtk_print_unix_dialog_set_manual_capabilities(
        gtk_dialog, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_GENERATE_PDF));
    gtk_print_unix_dialog_set_support_selection(gtk_dialog, FALSE);
    gtk_print_unix_dialog_set_has_selection(gtk_dialog, FALSE);
    gtk_print_unix_dialog_set_embed_page_setup(gtk_dialog, TRUE);
    GtkPrintSettings *settings = gtk_print_settings_new();
    std::string file_printer;
    gtk_enumerate_printers(note_file_printer, &file_printer, nullptr, TRUE);
    if (!file_printer.empty())
        gtk_print_settings_set_printer(settings, file_printer.c_str());
    gtk_print_settings_set_n_copies(settings, r->copies);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME,
                           utf16_to_utf8(r->document ? r->document : u"").c_str());
    gtk_print_unix_dialog_set_settings(gtk_dialog, settings);
    g_object_unref(settings);

    print_run run;
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    g_signal_connect(widget, "response", G_CALLBACK(on_print_response), &run);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_print_delete), &run);
    const desktop_dialog_owner disabled_owner = disable_desktop_dialog_owner(owner);
    gtk_widget_show_all(widget);
    // The layer has no print preview.
    if (GtkWidget *preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_APPLY))
        gtk_widget_hide(preview);
    gtk_window_present(GTK_WINDOW(widget));

    run_desktop_dialog_loop(widget, &run.response);

    const print_dialog_result result =
        run.response == GTK_RESPONSE_OK ? take_choice(gtk_dialog, dialog) : print_dialog_cancelled;
    close_desktop_dialog(widget, &run, disabled_owner);
    return result;
}
