// Hooks of the test executable: what a window shows, a real click, a script run in its page.
#include "webshell_internal.h"

#include "responders.h"

namespace kolmo::webshell {

json WebShell::test_view_info(const std::string& label) const {
  auto it = views_.find(label);
  if (it == views_.end()) return nullptr;
  const View& v = *it->second;
  const char* uri = webkit_web_view_get_uri(v.web_view);
  const char* title = webkit_web_view_get_title(v.web_view);
  return json{{"uri", uri ? uri : ""}, {"title", title ? title : ""}, {"history", v.history},
              {"refused", v.refused}, {"printed", v.printed}, {"crashes", v.crashes}};
}

bool WebShell::test_click(const std::string& label, double x, double y) {
  auto it = views_.find(label);
  if (it == views_.end()) return false;
  GtkWidget* widget = GTK_WIDGET(it->second->web_view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  // A press and a release as the display server would send them: the page sees a user's click.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.time = GDK_CURRENT_TIME;
      event->motion.x = x;
      event->motion.y = y;
      event->motion.x_root = ox + x;
      event->motion.y_root = oy + y;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.x_root = ox + x;
      event->button.y_root = oy + y;
      event->button.button = 1;
      if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    }
    if (pointer) gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  return true;
}

void WebShell::test_eval(const std::string& label, const std::string& script,
                         std::shared_ptr<Responder> responder) {
  auto it = views_.find(label);
  if (it == views_.end()) {
    responder->error("no window labelled " + label);
    return;
  }
  auto* keep = new std::shared_ptr<Responder>(std::move(responder));
  webkit_web_view_evaluate_javascript(
      it->second->web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<std::shared_ptr<Responder>*>(data);
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
        if (value == nullptr) {
          (*r)->error(err ? err->message : "the script failed");
          g_clear_error(&err);
        } else {
          g_autofree gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          json v = text ? json::parse(text, nullptr, false) : json();
          (*r)->ok(v.is_discarded() ? json() : std::move(v));
          g_object_unref(value);
        }
        delete r;
      },
      keep);
}

}  // namespace kolmo::webshell
