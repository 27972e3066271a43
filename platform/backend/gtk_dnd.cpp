// Files dropped from other programs: every top-level window is a drop target for URI lists;
// the files go as WM_DROPFILES to the window under the drop point that accepts them.
#include <gtk/gtk.h>

#include "platform/backend/clipboard_codecs.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/win/win.h"
#include "platform/win/win_dragdrop.h"

namespace
{

struct pending_drop
{
    HWND top = nullptr;
    POINT screen{};
};

pending_drop &pending()
{
    static pending_drop p;
    return p;
}

// Widget coordinates of a top-level window's GTK window to the screen, on the layer's own
// rectangle of the window (the part of the surface the GTK window shows starts at shown).
POINT screen_point(HWND top, gint x, gint y)
{
    RECT r{};
    GetWindowRect(top, &r);
    RECT shown = desktop_shown_rect(top);
    return POINT{r.left + shown.left + x, r.top + shown.top + y};
}

GdkAtom uri_list_atom()
{
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext *context)
{
    for (GList *t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom())
            return true;
    return false;
}

gboolean on_drag_motion(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time, gpointer)
{
    HWND top = desktop_window_of_widget(widget);
    bool take = top && offers_uri_list(context) && IsWindowEnabled(top) &&
                find_drop_target(top, screen_point(top, x, y)) != nullptr;
    gdk_drag_status(context, take ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time, gpointer)
{
    HWND top = desktop_window_of_widget(widget);
    if (!top || !offers_uri_list(context))
    {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    pending().top = top;
    pending().screen = screen_point(top, x, y);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data(GtkWidget *widget, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint, guint time,
                  gpointer)
{
    bool ok = false;
    HWND top = desktop_window_of_widget(widget);
    if (top && top == pending().top && data && gtk_selection_data_get_length(data) > 0)
    {
        const guchar *bytes = gtk_selection_data_get_data(data);
        std::vector<std::u16string> files =
            uri_list_to_paths(std::string((const char *)bytes, size_t(gtk_selection_data_get_length(data))));
        HWND target = find_drop_target(top, pending().screen);
        ok = !files.empty() && target && !post_dropped_files(target, pending().screen, files);
    }
    pending().top = nullptr;
    gtk_drag_finish(context, ok, FALSE, time);
}

void make_drop_target(GtkWidget *widget)
{
    static GtkTargetEntry targets[] = {{const_cast<char *>("text/uri-list"), GTK_TARGET_OTHER_APP, 0}};
    if (g_object_get_data(G_OBJECT(widget), "lumora-drop"))
        return;
    g_object_set_data(G_OBJECT(widget), "lumora-drop", widget);
    gtk_drag_dest_set(widget, GtkDestDefaults(0), targets, 1, GDK_ACTION_COPY);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
}

// Every GTK window of a top-level window becomes a drop target when it is realized.
gboolean on_realize(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GObject *object = G_OBJECT(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(object) && desktop_window_of_widget(GTK_WIDGET(object)))
        make_drop_target(GTK_WIDGET(object));
    return TRUE;
}

} // namespace

void start_desktop_drops()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr, nullptr);
}

void start_desktop_sharing()
{
    start_desktop_clipboard();
    start_desktop_drops();
}
