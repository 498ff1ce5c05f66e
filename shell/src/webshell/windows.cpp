// The window registry: building a window with its web view, finding, presenting and closing it.
#include "webshell_internal.h"

#include <cstring>

#include "lib/cli.h"
#include "lib/shell.h"
#include "lib/windows.h"
#include "responders.h"

namespace kolmo::webshell {

// The signals of a window's objects, each connected in one place to a named callback. The
// window's record is the callback's data; the window's "destroy" disconnects them all.
struct WindowSignals {
  static void connect_content(WebShell::View* v) {
    g_signal_connect(v->content, "script-message-with-reply-received::kolmo",
                     G_CALLBACK(on_script_message), v);
  }
  static void connect_view(WebShell::View* v, bool test_commands) {
    g_signal_connect(v->web_view, "user-message-received", G_CALLBACK(on_user_message), v);
    // Listeners belong to the page that registered them.
    g_signal_connect(v->web_view, "load-changed", G_CALLBACK(on_load_changed), v);
    g_signal_connect(v->web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), v);
    g_signal_connect(v->web_view, "decide-policy", G_CALLBACK(on_decide_policy), v);
    // Test runs have nobody to answer a print dialog: a page's print request is only noted.
    if (test_commands) g_signal_connect(v->web_view, "print", G_CALLBACK(on_print_noted), v);
    // Files dragged in from the desktop: the engine gives the page neither File objects nor the
    // list of a file manager's drag, so the window takes the list of a real drop itself.
    g_signal_connect(v->web_view, "drag-data-received", G_CALLBACK(on_drag_data_received), v);
    g_signal_connect(v->web_view, "drag-drop", G_CALLBACK(on_drag_drop), v);
  }
  static void connect_window(WebShell::View* v) {
    g_signal_connect(v->window, "notify::is-active", G_CALLBACK(on_active_changed), v);
    g_signal_connect(v->window, "delete-event", G_CALLBACK(on_delete_event), v);
    g_signal_connect(v->window, "destroy", G_CALLBACK(on_destroy), v);
  }

  // The local files a drag's "text/uri-list" names (other addresses left out).
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                    guint, gpointer user) {
    auto* view = static_cast<WebShell::View*>(user);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    std::vector<std::string> files;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u != nullptr; ++u) {
        gchar* host = nullptr;
        gchar* file = g_filename_from_uri(*u, &host, nullptr);
        const bool local = host == nullptr || std::strcmp(host, "localhost") == 0;
        if (file != nullptr && local && shell::is_valid_utf8(file)) files.emplace_back(file);
        g_free(file);
        g_free(host);
      }
      g_strfreev(uris);
    }
    view->drag_context = context;
    view->drag_files = std::move(files);
    if (view->dropped_context == context) hand_over_drop(view);
  }

  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
    auto* view = static_cast<WebShell::View*>(user);
    view->dropped_context = context;
    if (view->drag_context == context) hand_over_drop(view);
    return FALSE;  // the engine goes on with the drop as well
  }

  // A person dropped these files on the window: the page may read them, as a file chosen in the
  // open dialog.
  static void hand_over_drop(WebShell::View* view) {
    std::vector<std::string> files = std::move(view->drag_files);
    view->drag_files.clear();
    view->drag_context = nullptr;
    view->dropped_context = nullptr;
    if (files.empty()) return;
    for (const auto& f : files) view->shell->fs_scope().allow_file(f);
    view->shell->emit_to(view->label, "kolmo-files-dropped", json{{"paths", files}});
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    view->shell->handle_script_message(view, value, reply);
    return TRUE;
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    if (std::strcmp(webkit_user_message_get_name(message), "kolmo-raw") != 0) return FALSE;
    view->shell->handle_raw_message(view, message);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    if (event == WEBKIT_LOAD_FINISHED && view->shown == WebShell::View::Shown::error_page) {
      shell::diag("kolmo-shell: window " + shell::printable(view->label) + " shows the error page");
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    view->committed = true;
    view->events.clear();
    if (view->shell->test_commands_) {
      const char* uri = webkit_web_view_get_uri(web_view);
      view->history.emplace_back(uri ? uri : "");
    }
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    view->shell->on_web_process_terminated(view, reason);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    return view->shell->decide_policy(view, decision, type);
  }

  static gboolean on_print_noted(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    static_cast<WebShell::View*>(data)->printed = true;
    return TRUE;
  }

  static void on_active_changed(GObject* obj, GParamSpec*, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    if (gtk_window_is_active(GTK_WINDOW(obj)) && view->shell->focus_handler_) {
      view->shell->focus_handler_(view->label);
    }
  }

  // A page that listens to close requests decides itself; others close at once.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    if (!view->events.count(kCloseRequestedEvent)) return FALSE;
    deliver_event(view->web_view, kCloseRequestedEvent, json{{"label", view->label}});
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* view = static_cast<WebShell::View*>(data);
    view->alive = false;
    if (view->reload_timer != 0) g_source_remove(view->reload_timer);
    view->reload_timer = 0;
    WebShell* shell = view->shell;
    std::string label = view->label;
    // The view's widgets may still emit while the window comes apart; none of them may reach
    // this record once it is gone.
    g_signal_handlers_disconnect_by_data(view->web_view, view);
    g_signal_handlers_disconnect_by_data(view->content, view);
    g_signal_handlers_disconnect_by_data(view->window, view);
    g_object_unref(view->content);
    view->content = nullptr;
    shell->forget_view(view);
    if (shell->destroyed_handler_) shell->destroyed_handler_(label);
  }
};

WebShell::View* WebShell::view_for(WebKitWebView* web_view) const {
  for (const auto& [label, view] : views_) {
    if (view->web_view == web_view) return view.get();
  }
  return nullptr;
}

bool WebShell::has_window(const std::string& label) const { return views_.count(label) != 0; }

std::vector<std::string> WebShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, view] : views_) out.push_back(label);
  return out;
}

std::optional<bool> WebShell::is_focused(const std::string& label) const {
  auto it = views_.find(label);
  if (it == views_.end() || it->second->window == nullptr) return std::nullopt;
  return gtk_window_is_active(GTK_WINDOW(it->second->window)) != FALSE;
}

void WebShell::request_close(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  // Goes through the same path as the window manager's close button.
  gtk_window_close(GTK_WINDOW(it->second->window));
}

void WebShell::destroy_window(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  gtk_widget_destroy(it->second->window);
}

bool WebShell::may_act_on(const std::string& caller, const std::string& target) const {
  if (caller == target) return true;
  if (config::holds_core_set(context_, caller, config::app_origin())) return true;
  auto it = views_.find(target);
  return it != views_.end() && !it->second->opener.empty() && it->second->opener == caller;
}

std::string WebShell::acting_refusal(const std::string& who, const std::string& caller, const std::string& target) {
  return who + ": window \"" + caller + "\" may act only on itself and the windows it opened, not on \"" + target +
         "\"";
}

void WebShell::present_window(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  GtkWindow* w = GTK_WINDOW(it->second->window);
  gtk_window_deiconify(w);
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
}

GtkWindow* WebShell::gtk_window(const std::string& label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : GTK_WINDOW(it->second->window);
}

WebKitWebView* WebShell::web_view(const std::string& label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second->web_view;
}

GtkBox* WebShell::menu_slot(const std::string& label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : GTK_BOX(it->second->menu_box);
}

void WebShell::forget_view(View* view) {
  // Raw answers nobody fetched any more belong to nobody.
  for (auto it = pending_raw_.begin(); it != pending_raw_.end();) {
    if (it->second.label == view->label) {
      it = pending_raw_.erase(it);
    } else {
      ++it;
    }
  }
  views_.erase(view->label);
}

bool WebShell::create_window(const WindowSpec& spec, std::string* error) {
  if (!started_) {
    if (error) *error = "the application has not started";
    return false;
  }
  if (spec.label.empty()) {
    if (error) *error = "a window needs a label";
    return false;
  }
  if (views_.count(spec.label)) {
    if (error) *error = "a window labelled " + spec.label + " exists already";
    return false;
  }
  auto view = std::make_unique<View>();
  View* v = view.get();
  v->shell = this;
  v->label = spec.label;
  v->kind = spec.kind;
  v->help_url = spec.help_url;
  v->opener = spec.opener;

  // Only application windows get the bridge. A help window shows pages of other sites (or the
  // manual) and has no script interface, no message handler and no clipboard access at all.
  const bool app_window = spec.kind == WindowSpec::Kind::App;
  v->token = random_token();
  v->content = webkit_user_content_manager_new();
  std::string origin = config::app_origin();
  if (app_window) {
    std::string source = kBridgeScript;
    source = replace_all(source, "__KOLMO_LABEL__", json(spec.label).dump());
    source = replace_all(source, "__KOLMO_ORIGIN__", json(origin).dump());
    source = replace_all(source, "__KOLMO_TOKEN__", json(v->token).dump());
    std::string allow = origin + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(v->content, script);
    webkit_user_content_manager_register_script_message_handler_with_reply(v->content,
                                                                           kMessageHandler, nullptr);
    WindowSignals::connect_content(v);
  }

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  if (!canvas_acceleration_) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  // The plan windows' own paste and copy handling needs it; the print window and pages of other
  // sites never get it.
  webkit_settings_set_javascript_can_access_clipboard(settings,
                                                      app_window && shell::is_plan_window(spec.label));
  webkit_settings_set_enable_developer_extras(settings, context_.devel_build);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              context_.devel_build || test_commands_);

  v->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                             "user-content-manager", v->content, "settings",
                                             settings, nullptr));

  WindowSignals::connect_view(v, test_commands_);

  v->window = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(v->window), spec.title.c_str());
  if (GList* icons = window_icons()) gtk_window_set_icon_list(GTK_WINDOW(v->window), icons);
  gtk_window_set_default_size(GTK_WINDOW(v->window), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    gtk_widget_set_size_request(v->window, spec.min_width, spec.min_height);
  }
  v->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(v->window), v->box);
  v->menu_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(v->box), v->menu_box, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(v->box), GTK_WIDGET(v->web_view), TRUE, TRUE, 0);

  WindowSignals::connect_window(v);

  std::string url = shell::window_address(spec.url, origin);
  views_[spec.label] = std::move(view);
  if (created_handler_) created_handler_(spec.label);
  // The load starts the web process, the longest step of a window's start; the window is
  // realised and shown meanwhile instead of before.
  webkit_web_view_load_uri(v->web_view, url.c_str());
  gtk_widget_show_all(v->window);
  return true;
}

// The bundle's PNG icons, decoded once from the embedded assets.
GList* WebShell::window_icons() {
  if (icons_loaded_) return icons_;
  icons_loaded_ = true;
  for (const auto& name : context_.icons) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const config::Asset* asset = config::find_asset("/" + name);
    if (asset == nullptr) continue;
    auto body = config::decode_asset(*asset);
    if (!body) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(body->data()), body->size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) {
        icons_ = g_list_append(icons_, g_object_ref(pix));
      }
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  return icons_;
}

}  // namespace kolmo::webshell
