// The floor of the wizard's start-up: one GTK window with one WebKitGTK view showing a static
// file, placed and sized as the wizard places its window, with no shell, runtime or service.
//
//   bench_finestra_statica <uri>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gtk_init(&argc, &argv);
    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(finestra), FALSE);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(GTK_WINDOW(finestra), area.x, area.y);
        gtk_window_set_default_size(GTK_WINDOW(finestra), area.width, area.height);
    }
    gtk_window_fullscreen(GTK_WINDOW(finestra));
    g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* vista = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(finestra), vista);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), argv[1]);
    gtk_widget_show_all(finestra);
    gtk_main();
    return 0;
}
