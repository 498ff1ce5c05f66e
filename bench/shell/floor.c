// The start-up floor: the least a WebKitGTK program does to show one page that talks to its
// host. Prints one line when the page's first message arrives, then quits.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r,
                           gpointer app) {
  (void)m;
  (void)v;
  (void)r;
  printf("floor-message\n");
  fflush(stdout);
  g_application_quit(G_APPLICATION(app));
  return TRUE;
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::floor", G_CALLBACK(on_message), app);
  GtkWidget* win = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 860);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><script>"
                            "window.webkit.messageHandlers.floor.postMessage('hello');"
                            "</script></body></html>",
                            "about:blank");
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  return g_application_run(G_APPLICATION(app), argc, argv);
}
