#include "webshell.h"

#include "lib/shell.h"
#include "lib/windows.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace kolmo::webshell {

extern const char* const kBridgeScript;  // generated from bridge.js

namespace {

constexpr const char* kMessageHandler = "kolmo";
constexpr std::string_view kBridgePrefix = "/__kolmo__/";
constexpr size_t kMaxPendingRaw = 64;

std::string random_token() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::array<char, 33> buf{};
  uint64_t a = rng(), b = rng();
  std::snprintf(buf.data(), buf.size(), "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return std::string(buf.data());
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

void log_line(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

struct WebShell::View {
  WebShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menu_box = nullptr;
  WindowSpec::Kind kind = WindowSpec::Kind::App;
  std::optional<std::string> help_url;
  WebKitWebView* web_view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::set<std::string> events;  // events the current page listens to
  bool alive = true;
};

// ---------------------------------------------------------------------------------------------
// Responders

void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
  } else {
    WebShell::post_main(std::move(fn));
  }
}

void Responder::finish(Answer answer) {
  bool expected = false;
  if (!answered_.compare_exchange_strong(expected, true)) return;
  // The delivery keeps this responder alive until the main thread has run it.
  auto self = shared_from_this();
  auto shared_answer = std::make_shared<Answer>(std::move(answer));
  run_on_main([self, shared_answer] { self->deliver(std::move(*shared_answer)); });
}

std::string Responder::envelope(Answer& answer) {
  json out;
  if (answer.is_error) {
    out["error"] = answer.error;
  } else {
    out["value"] = std::move(answer.value);
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Responder::unanswered_envelope() {
  Answer a;
  a.is_error = true;
  a.error = "the command was not answered";
  return envelope(a);
}

void Responder::ok(json value) {
  Answer a;
  a.value = std::move(value);
  finish(std::move(a));
}

void Responder::ok_bytes(std::vector<uint8_t> bytes) {
  Answer a;
  a.is_bytes = true;
  a.bytes = std::move(bytes);
  finish(std::move(a));
}

void Responder::error(std::string text) {
  Answer a;
  a.is_error = true;
  a.error = std::move(text);
  finish(std::move(a));
}

// Answers a JSON call that came through the script message handler.
class MessageResponder : public Responder {
 public:
  MessageResponder(WebShell* shell, std::string label, WebKitScriptMessageReply* reply,
                   JSCContext* js)
      : shell_(shell), label_(std::move(label)), reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~MessageResponder() override {
    // Nobody answered: make sure the page does not wait forever. WebKit objects are only
    // touched on the main thread.
    bool unanswered = !answered();
    auto* reply = reply_;
    auto* js = js_;
    run_on_main([reply, js, unanswered] {
      if (unanswered) {
        std::string text = unanswered_envelope();
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

 protected:
  void deliver(Answer answer) override {
    std::string text;
    if (answer.is_bytes && !answer.is_error) {
      // Raw answers wait in the shell until the page fetches them by token.
      text = json{{"raw", shell_->store_raw(label_, std::move(answer.bytes))}}.dump();
    } else {
      text = envelope(answer);
    }
    JSCValue* v = jsc_value_new_string(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
  }

 private:
  WebShell* shell_;
  std::string label_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

namespace {

void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type also goes among the headers: streaming WebAssembly compilation reads it
  // from there.
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_scheme_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                        const char* type = "text/plain; charset=utf-8") {
  GBytes* b = g_bytes_new(text.data(), text.size());
  finish_scheme(request, status, type, b);
  g_bytes_unref(b);
}

}  // namespace

// Answers a call that came as a POST to the private scheme (raw byte bodies).
class SchemeResponder : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override {
    bool unanswered = !answered();
    auto* request = request_;
    run_on_main([request, unanswered] {
      if (unanswered) {
        finish_scheme_text(request, 200, unanswered_envelope(),
                           "application/json");
      }
      g_object_unref(request);
    });
  }

 protected:
  void deliver(Answer answer) override {
    if (answer.is_bytes) {
      auto* vec = new std::vector<uint8_t>(std::move(answer.bytes));
      GBytes* b = g_bytes_new_with_free_func(vec->data(), vec->size(),
                                             [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                             vec);
      finish_scheme(request_, 200, "application/octet-stream", b);
      g_bytes_unref(b);
      return;
    }
    finish_scheme_text(request_, 200, envelope(answer), "application/json");
  }

 private:
  WebKitURISchemeRequest* request_;
};

namespace {

int bytes_to_memfd(const std::vector<uint8_t>& bytes) {
  int fd = memfd_create("kolmo-answer", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    off += static_cast<size_t>(n);
  }
  return fd;
}

bool memfd_to_bytes(int fd, std::vector<uint8_t>* out) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
  out->resize(static_cast<size_t>(st.st_size));
  size_t off = 0;
  while (off < out->size()) {
    ssize_t n = pread(fd, out->data() + off, out->size() - off, static_cast<off_t>(off));
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Answers a raw call that came from the web-process extension, with bytes in a memory file.
class UserMessageResponder : public Responder {
 public:
  explicit UserMessageResponder(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~UserMessageResponder() override {
    bool unanswered = !answered();
    auto* message = message_;
    run_on_main([message, unanswered] {
      if (unanswered) {
        std::string text = unanswered_envelope();
        webkit_user_message_send_reply(
            message, webkit_user_message_new("kolmo-raw-reply", g_variant_new("(is)", 0, text.c_str())));
      }
      g_object_unref(message);
    });
  }

 protected:
  void deliver(Answer answer) override {
    if (answer.is_bytes) {
      int fd = bytes_to_memfd(answer.bytes);
      if (fd >= 0) {
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
        webkit_user_message_send_reply(
            message_, webkit_user_message_new_with_fd_list("kolmo-raw-reply",
                                                           g_variant_new("(is)", 1, ""), fds));
        g_object_unref(fds);
        return;
      }
      answer.is_error = true;
      answer.error = "could not hand the answer to the page";
    }
    std::string text = envelope(answer);
    webkit_user_message_send_reply(
        message_, webkit_user_message_new("kolmo-raw-reply", g_variant_new("(is)", 0, text.c_str())));
  }

 private:
  WebKitUserMessage* message_;
};

void deliver_event(WebKitWebView* web_view, const std::string& event, const json& payload);

// ---------------------------------------------------------------------------------------------
// The shell

WebShell::WebShell(const config::AppContext& context, std::string data_dir, std::string cache_dir)
    : context_(context),
      data_dir_(std::move(data_dir)),
      cache_dir_(std::move(cache_dir)),
      http_scope_(context) {
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  pool_ = std::make_unique<WorkerPool>(n);
  const char* t = std::getenv("KOLMO_SHELL_TEST");
  test_commands_ = t != nullptr && std::strcmp(t, "1") == 0;
}

WebShell::~WebShell() {
  views_.clear();
  g_list_free_full(icons_, g_object_unref);
  if (web_context_) g_object_unref(web_context_);
  if (app_) g_object_unref(app_);
}

void WebShell::post_main(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int WebShell::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without a session bus there is nobody to hand a second launch to: run on our own.
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus == nullptr) {
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    g_clear_error(&bus_error);
  } else {
    g_object_unref(bus);
  }
  app_ = gtk_application_new(context_.identifier.c_str(), flags);

  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<WebShell*>(data);
                     self->started_ = true;
                     WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
                         "base-data-directory", self->data_dir_.c_str(), "base-cache-directory",
                         self->cache_dir_.c_str(), nullptr);
                     self->web_context_ = webkit_web_context_new_with_website_data_manager(manager);
                     g_object_unref(manager);
                     webkit_web_context_set_cache_model(self->web_context_,
                                                        WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
                     g_signal_connect(self->web_context_, "initialize-web-extensions",
                                      G_CALLBACK(+[](WebKitWebContext* ctx, gpointer d) {
                                        auto* shell = static_cast<WebShell*>(d);
                                        std::string dir = shell->web_extension_dir();
                                        if (dir.empty()) return;
                                        webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
                                        webkit_web_context_set_web_extensions_initialization_user_data(
                                            ctx, g_variant_new_string(config::app_origin().c_str()));
                                      }),
                                      self);
                     std::string scheme(config::kAppScheme);
                     webkit_web_context_register_uri_scheme(
                         self->web_context_, scheme.c_str(),
                         [](WebKitURISchemeRequest* request, gpointer d) {
                           static_cast<WebShell*>(d)->handle_scheme_request(request);
                         },
                         self, nullptr);
                     WebKitSecurityManager* security =
                         webkit_web_context_get_security_manager(self->web_context_);
                     webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
                     webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                                 scheme.c_str());
                     if (self->startup_handler_) self->startup_handler_();
                   }),
                   this);

  g_signal_connect(app_, "command-line",
                   G_CALLBACK(+[](GApplication* app, GApplicationCommandLine* cl, gpointer data) -> int {
                     auto* self = static_cast<WebShell*>(data);
                     CommandLine line;
                     int n = 0;
                     gchar** argv = g_application_command_line_get_arguments(cl, &n);
                     for (int i = 0; i < n; ++i) line.args.emplace_back(argv[i] ? argv[i] : "");
                     g_strfreev(argv);
                     const gchar* cwd = g_application_command_line_get_cwd(cl);
                     line.cwd = cwd ? cwd : "";
                     line.remote = g_application_command_line_get_is_remote(cl);
                     int status = 0;
                     if (self->command_line_handler_) status = self->command_line_handler_(line);
                     (void)app;
                     return status;
                   }),
                   this);

  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return status;
}

void WebShell::quit() {
  if (app_) g_application_quit(G_APPLICATION(app_));
}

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

  v->content = webkit_user_content_manager_new();
  std::string origin = config::app_origin();
  std::string source = kBridgeScript;
  source = replace_all(source, "__KOLMO_LABEL__", json(spec.label).dump());
  source = replace_all(source, "__KOLMO_ORIGIN__", json(origin).dump());
  std::string allow = origin + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(v->content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(v->content,
                                                                         kMessageHandler, nullptr);
  g_signal_connect(v->content, "script-message-with-reply-received::kolmo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     auto* view = static_cast<View*>(data);
                     view->shell->handle_script_message(view, value, reply);
                     return TRUE;
                   }),
                   v);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, context_.devel_build);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              context_.devel_build || test_commands_);

  v->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                             "user-content-manager", v->content, "settings",
                                             settings, nullptr));
  g_object_unref(settings);

  g_signal_connect(v->web_view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
                     auto* view = static_cast<View*>(data);
                     if (std::strcmp(webkit_user_message_get_name(message), "kolmo-raw") != 0) {
                       return FALSE;
                     }
                     view->shell->handle_raw_message(view, message);
                     return TRUE;
                   }),
                   v);
  // Listeners belong to the page that registered them.
  g_signal_connect(v->web_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<View*>(data)->events.clear();
                   }),
                   v);
  g_signal_connect(v->web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<View*>(data)->events.clear();
                   }),
                   v);
  // Navigation away from the application's pages is not followed inside its windows; web
  // addresses go to the desktop's browser. Help windows follow their own rule.
  g_signal_connect(v->web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     auto* view = static_cast<View*>(data);
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(nav);
                     WebKitURIRequest* req = webkit_navigation_action_get_request(action);
                     const char* uri_c = webkit_uri_request_get_uri(req);
                     std::string uri = uri_c ? uri_c : "";
                     bool stays;
                     if (view->kind == WindowSpec::Kind::Help) {
                       stays = shell::stays_in_help_window(uri, view->help_url,
                                                           std::string(config::kAppHost));
                     } else {
                       stays = config::origin_of(uri) == config::app_origin() ||
                               uri.rfind("about:", 0) == 0;
                     }
                     if (stays && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     if (stays) return TRUE;  // a new window for our own pages is not opened
                     if (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0) {
                       GError* err = nullptr;
                       if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
                         shell::diag(std::string(view->kind == WindowSpec::Kind::Help
                                                     ? "open_help_window: cannot open "
                                                     : "kolmo-shell: cannot open ") +
                                     uri + " in the browser: " + (err ? err->message : "unknown error"));
                         g_clear_error(&err);
                       }
                     }
                     return TRUE;
                   }),
                   v);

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

  g_signal_connect(v->window, "notify::is-active",
                   G_CALLBACK(+[](GObject* obj, GParamSpec*, gpointer data) {
                     auto* view = static_cast<View*>(data);
                     if (gtk_window_is_active(GTK_WINDOW(obj)) && view->shell->focus_handler_) {
                       view->shell->focus_handler_(view->label);
                     }
                   }),
                   v);
  // A page that listens to close requests decides itself; others close at once.
  g_signal_connect(v->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* view = static_cast<View*>(data);
                     if (!view->events.count(kCloseRequestedEvent)) return FALSE;
                     deliver_event(view->web_view, kCloseRequestedEvent, json{{"label", view->label}});
                     return TRUE;
                   }),
                   v);
  g_signal_connect(v->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* view = static_cast<View*>(data);
                     view->alive = false;
                     WebShell* shell = view->shell;
                     std::string label = view->label;
                     // The view's widgets may still emit while the window comes apart; none
                     // of them may reach this record once it is gone.
                     g_signal_handlers_disconnect_by_data(view->web_view, view);
                     g_signal_handlers_disconnect_by_data(view->content, view);
                     g_signal_handlers_disconnect_by_data(view->window, view);
                     g_object_unref(view->content);
                     view->content = nullptr;
                     shell->forget_view(view);
                     if (shell->destroyed_handler_) shell->destroyed_handler_(label);
                   }),
                   v);

  std::string url = spec.url;
  if (url.find("://") == std::string::npos) {
    while (!url.empty() && url.front() == '/') url.erase(url.begin());
    url = origin + "/" + url;
  }
  views_[spec.label] = std::move(view);
  if (created_handler_) created_handler_(spec.label);
  gtk_widget_show_all(v->window);
  webkit_web_view_load_uri(v->web_view, url.c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Events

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

void WebShell::listen_app(const std::string& event, AppEventListener listener) {
  app_listeners_[event].push_back(std::move(listener));
}

void deliver_event(WebKitWebView* web_view, const std::string& event, const json& payload) {
  std::string script = "window.__kolmoShell && window.__kolmoShell.__dispatch(" +
                       json(event).dump() + "," +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebShell::emit_all(const std::string& event, const json& payload) {
  for (const auto& [label, view] : views_) {
    if (view->alive && view->events.count(event)) deliver_event(view->web_view, event, payload);
  }
}

bool WebShell::emit_to(const std::string& label, const std::string& event, const json& payload) {
  auto it = views_.find(label);
  if (it == views_.end()) return false;
  if (it->second->alive && it->second->events.count(event)) {
    deliver_event(it->second->web_view, event, payload);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Requests

std::string WebShell::store_raw(const std::string& label, std::vector<uint8_t> bytes) {
  if (pending_raw_.size() >= kMaxPendingRaw) pending_raw_.erase(pending_raw_.begin());
  std::string token = random_token();
  pending_raw_[token] = PendingRaw{label, std::move(bytes)};
  return token;
}

void WebShell::handle_script_message(View* view, JSCValue* value,
                                     WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  Request request;
  request.label = view->label;
  const char* uri = webkit_web_view_get_uri(view->web_view);
  request.origin = config::origin_of(uri ? uri : "");
  auto responder = std::make_shared<MessageResponder>(this, view->label, reply, js);
  if (!jsc_value_is_string(value)) {
    responder->error("a command must be sent as text");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  json msg = json::parse(text, nullptr, false);
  g_free(text);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    responder->error("a command must name itself in \"cmd\"");
    return;
  }
  request.command = msg["cmd"].get<std::string>();
  request.args = msg.contains("args") ? msg["args"] : json();
  dispatch(std::move(request), responder);
}

void WebShell::handle_raw_message(View* view, WebKitUserMessage* message) {
  auto responder = std::make_shared<UserMessageResponder>(message);
  const char* uri = webkit_web_view_get_uri(view->web_view);
  Request request;
  request.label = view->label;
  request.origin = config::origin_of(uri ? uri : "");
  request.raw = true;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(s)")) || fds == nullptr ||
      g_unix_fd_list_get_length(fds) != 1) {
    responder->error("a raw call needs a command name and bytes");
    return;
  }
  const gchar* cmd = nullptr;
  g_variant_get(params, "(&s)", &cmd);
  request.command = cmd ? cmd : "";
  int fd = g_unix_fd_list_get(fds, 0, nullptr);
  bool ok = fd >= 0 && memfd_to_bytes(fd, &request.bytes);
  if (fd >= 0) close(fd);
  if (!ok) {
    responder->error("could not read the bytes of the call");
    return;
  }
  dispatch(std::move(request), responder);
}

std::string WebShell::web_extension_dir() const {
  if (const char* env = std::getenv("KOLMO_WEBEXT_DIR")) return env;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string exe(buf);
  std::string dir = exe.substr(0, exe.rfind('/'));
  for (const std::string& candidate : {dir + "/webext", dir + "/../lib/kolmo5/webext"}) {
    std::string so = candidate + "/libkolmo_webext.so";
    if (access(so.c_str(), R_OK) == 0) return candidate;
  }
  return "";
}

void WebShell::handle_scheme_request(WebKitURISchemeRequest* request) {
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string path = path_c ? path_c : "/";
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  View* view = web_view ? view_for(web_view) : nullptr;

  if (path.rfind(kBridgePrefix, 0) == 0) {
    // The bridge's own addresses answer only pages of the application in one of our windows.
    std::string origin;
    if (view) {
      const char* uri = webkit_web_view_get_uri(view->web_view);
      origin = config::origin_of(uri ? uri : "");
    }
    if (view == nullptr || origin != config::app_origin()) {
      finish_scheme_text(request, 403, "not allowed");
      return;
    }
    std::string rest = path.substr(kBridgePrefix.size());
    if (rest.rfind("result/", 0) == 0) {
      std::string token = rest.substr(7);
      auto it = pending_raw_.find(token);
      if (it == pending_raw_.end() || it->second.label != view->label) {
        finish_scheme_text(request, 404, "no such result");
        return;
      }
      auto* vec = new std::vector<uint8_t>(std::move(it->second.bytes));
      pending_raw_.erase(it);
      GBytes* b = g_bytes_new_with_free_func(
          vec->data(), vec->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
          vec);
      finish_scheme(request, 200, "application/octet-stream", b);
      g_bytes_unref(b);
      return;
    }
    if (rest.rfind("invoke/", 0) == 0) {
      gchar* cmd = g_uri_unescape_string(rest.substr(7).c_str(), nullptr);
      Request req;
      req.command = cmd ? cmd : "";
      g_free(cmd);
      req.label = view->label;
      req.origin = origin;
      req.raw = true;
      auto responder = std::make_shared<SchemeResponder>(request);
      GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
      if (body) {
        // Read the whole body; the stream is in memory, so this does not block for long.
        std::vector<uint8_t> bytes;
        std::array<uint8_t, 1 << 16> chunk{};
        for (;;) {
          gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr);
          if (n <= 0) break;
          bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
        }
        g_object_unref(body);
        req.bytes = std::move(bytes);
      }
      dispatch(std::move(req), responder);
      return;
    }
    finish_scheme_text(request, 404, "not found");
    return;
  }

  if (test_commands_ && path.rfind("/__test__/", 0) == 0 && serve_test_file(request, path.substr(10))) {
    return;
  }

  config::ResolvedAsset asset = config::resolve_asset(path);
  if (asset.status != 200 || !asset.body) {
    finish_scheme_text(request, 404, "not found");
    return;
  }
  // The body stays owned by the asset cache's shared pointer until WebKit is done with it.
  auto* keep = new std::shared_ptr<const std::string>(asset.body);
  GBytes* b = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
  finish_scheme(request, 200, asset.content_type.c_str(), b);
  g_bytes_unref(b);
}

// Test builds: pages of the integration tests come from a folder named by the environment.
bool WebShell::serve_test_file(WebKitURISchemeRequest* request, const std::string& rel) {
  const char* dir = std::getenv("KOLMO_TEST_ASSETS");
  if (dir == nullptr || rel.empty() || rel.find("..") != std::string::npos) return false;
  std::string file = std::string(dir) + "/" + rel;
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) return false;
  GBytes* b = g_bytes_new_take(contents, size);
  finish_scheme(request, 200, config::content_type_for(rel).c_str(), b);
  g_bytes_unref(b);
  return true;
}

void WebShell::dispatch(Request request, std::shared_ptr<Responder> responder) {
  size_t colon = request.command.find(':');
  if (colon != std::string::npos) {
    std::string service = request.command.substr(0, colon);
    std::string command = request.command.substr(colon + 1);
    if (!config::command_allowed(context_, request.label, request.origin, service, command)) {
      responder->error(service + "." + command + " not allowed on window \"" + request.label +
                       "\" at origin " + (request.origin.empty() ? "(none)" : request.origin));
      return;
    }
    if (dispatch_service(request, responder)) return;
    // Not one of the bridge's own services: the host's service modules take it.
    if (command_handler_) {
      command_handler_(std::move(request), std::move(responder));
      return;
    }
    responder->error("command " + request.command + " not found");
    return;
  }
  // The shell's own commands answer only the application's pages.
  if (request.origin != config::app_origin()) {
    responder->error("command " + request.command + " not allowed at origin " +
                     (request.origin.empty() ? "(none)" : request.origin));
    return;
  }
  if (request.command.rfind("__test_", 0) == 0 && !test_commands_) {
    responder->error("command " + request.command + " not found");
    return;
  }
  if (command_handler_) {
    command_handler_(std::move(request), std::move(responder));
  } else {
    responder->error("command " + request.command + " not found");
  }
}

bool WebShell::dispatch_service(const Request& request, const std::shared_ptr<Responder>& responder) {
  const std::string& c = request.command;
  if (c == "window:destroy" || c == "window:close") {
    // The close protocol belongs to the window registry: "close" asks the page (which may
    // refuse), "destroy" closes without asking. Both act on the caller unless a label is given.
    std::string target = request.label;
    if (request.args.is_object() && request.args.contains("label") && request.args["label"].is_string()) {
      target = request.args["label"].get<std::string>();
    }
    std::string caller = request.label;
    responder->ok(nullptr);
    bool destroy = c == "window:destroy";
    // After the answer, so the page that closes itself still gets it.
    post_main([this, target, destroy] {
      if (destroy) {
        destroy_window(target);
      } else {
        request_close(target);
      }
    });
    return true;
  }
  if (c.rfind("event:", 0) != 0) return false;
  auto view_it = views_.find(request.label);
  auto str_arg = [&](const char* name, std::string* out) {
    if (!request.args.is_object() || !request.args.contains(name) || !request.args[name].is_string()) {
      responder->error("invalid args for " + c + ": missing string \"" + name + "\"");
      return false;
    }
    *out = request.args[name].get<std::string>();
    return true;
  };
  if (c == "event:listen" || c == "event:unlisten") {
    std::string event;
    if (!str_arg("event", &event)) return true;
    if (view_it != views_.end()) {
      if (c == "event:listen") {
        view_it->second->events.insert(event);
      } else {
        view_it->second->events.erase(event);
      }
    }
    responder->ok(nullptr);
    return true;
  }
  if (c == "event:emit" || c == "event:emit_to") {
    std::string event, target;
    if (!str_arg("event", &event)) return true;
    if (c == "event:emit_to" && !str_arg("target", &target)) return true;
    json payload = request.args.is_object() && request.args.contains("payload")
                       ? request.args["payload"]
                       : json();
    if (c == "event:emit") {
      auto it = app_listeners_.find(event);
      if (it != app_listeners_.end()) {
        for (auto& l : it->second) l(request.label, payload);
      }
      emit_all(event, payload);
    } else {
      emit_to(target, event, payload);
    }
    responder->ok(nullptr);
    return true;
  }
  responder->error("command " + c + " not found");
  return true;
}

}  // namespace kolmo::webshell
