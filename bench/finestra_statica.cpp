// The reference for the wizard's start-up: a bare GTK window with one WebKitGTK view loading a
// static page from a file, nothing else.
//
//   bench_finestra_nuda <uri>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gtk_init(&argc, &argv);
    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(finestra), 1280, 800);
    g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* vista = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(finestra), vista);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), argv[1]);
    gtk_widget_show_all(finestra);
    gtk_main();
    return 0;
}
