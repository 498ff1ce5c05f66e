// A file manager's drag, as small as it goes: a window whose area drags the files named on the
// command line as a GTK drag of "text/uri-list", the way file managers offer them. It prints
// "ready" once shown and "dropped <action>" when the drag ends.
#include <gtk/gtk.h>
#include <stdio.h>

static char** uris;

static void data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer user) {
  gtk_selection_data_set_uris(data, uris);
}

static void drag_end(GtkWidget* w, GdkDragContext* c, gpointer user) {
  printf("dropped %d\n", (int)gdk_drag_context_get_selected_action(c));
  fflush(stdout);
  gtk_main_quit();
}

static gboolean shown(gpointer user) {
  printf("ready\n");
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  uris = g_new0(char*, argc);
  for (int i = 1; i < argc; i++) uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "kolmo drag source");
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 160);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), area);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("files"));
  GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(data_get), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(drag_end), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  g_timeout_add(300, shown, NULL);
  gtk_main();
  return 0;
}
