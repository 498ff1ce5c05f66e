#include "webshell.h"

#include "lib/shell.h"
#include "lib/memfd.h"
#include "lib/windows.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/random.h>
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
// A JSON call is refused above this many UTF-16 units of text, before it is converted or parsed.
constexpr size_t kMaxMessageChars = size_t{64} << 20;
// Arrays and objects of a JSON call nest at most this deep (its arguments and event payloads
// are copied and printed recursively).
constexpr size_t kMaxJsonDepth = 512;
// Raw bodies and raw answers: the size a memory file or request body may claim.
constexpr uint64_t kMaxRawBytes = uint64_t{1} << 30;
// A window whose web process dies is loaded again this many times, then shows an error page.
constexpr int kMaxReloads = 3;
// Every call of a window's bridge carries that window's token: the top frame's bridge script
// holds it, frames inside the page do not.
constexpr const char* kBridgeTokenHeader = "X-Kolmo-Bridge";
constexpr size_t kTokenLength = 32;

std::atomic<bool> g_test_hooks_allowed{false};

// 128 bits from the kernel's random source, as hex.
std::string random_token() {
  std::array<unsigned char, 16> raw{};
  size_t got = 0;
  while (got < raw.size()) {
    ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  if (got < raw.size()) {
    std::random_device rd;
    for (auto& b : raw) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Compares without stopping at the first difference.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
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
  std::string token;             // carried by every call of this window's bridge
  int crashes = 0;               // web processes lost so far
  std::vector<std::string> history;  // committed addresses (test builds only)
  std::vector<std::string> refused;  // addresses not followed (test builds only)
  bool printed = false;              // the page asked to print (test builds only)
  bool alive = true;
};

namespace {

std::string view_origin(const WebShell::View* view) {
  const char* uri = webkit_web_view_get_uri(view->web_view);
  return config::origin_of(uri ? uri : "");
}

// Whether a call may reach the bridge at all: only application windows showing the
// application's own pages have one.
bool bridge_open(const WebShell::View* view) {
  return view->kind == WindowSpec::Kind::App && view_origin(view) == config::app_origin();
}

}  // namespace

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
  if (answer.is_error()) {
    out["error"] = answer.error;
  } else {
    out["value"] = std::move(answer.value);
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Responder::unanswered_envelope() {
  Answer a = Answer::fail("the command was not answered");
  return envelope(a);
}

void Responder::ok(json value) {
  finish(Answer::ok(std::move(value)));
}

void Responder::ok_bytes(std::vector<uint8_t> bytes) {
  finish(Answer::raw(std::move(bytes)));
}

void Responder::error(std::string text) {
  finish(Answer::fail(std::move(text)));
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
    if (answer.is_bytes()) {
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

// The application's own pages run only their own script files: no inline script or event
// attributes, no frames of other sites, no plug-ins.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src 'self' data: blob:; worker-src 'self' blob:; frame-src 'self' blob:; "
    "object-src 'none'; base-uri 'self'; form-action 'none'";

void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   GBytes* body, bool page_policy = false) {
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
  if (page_policy) soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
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
    if (answer.is_bytes()) {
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

bool memfd_to_bytes(int fd, std::vector<uint8_t>* out, std::string* error) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    *error = "could not read the bytes of the call";
    return false;
  }
  // The size is the web process's claim: checked before any memory is taken for it.
  if (static_cast<uint64_t>(st.st_size) > kMaxRawBytes) {
    *error = "the bytes of the call exceed " + mib(kMaxRawBytes);
    return false;
  }
  try {
    out->resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for the bytes of the call";
    return false;
  }
  if (!shell::read_memfd(fd, out->data(), out->size())) {
    *error = "could not read the bytes of the call";
    return false;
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
    if (answer.is_bytes()) {
      int fd = shell::bytes_to_memfd("kolmo-answer", answer.bytes.data(), answer.bytes.size());
      if (fd >= 0) {
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
        webkit_user_message_send_reply(
            message_, webkit_user_message_new_with_fd_list("kolmo-raw-reply",
                                                           g_variant_new("(is)", 1, ""), fds));
        g_object_unref(fds);
        return;
      }
      answer = Answer::fail("could not hand the answer to the page");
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
  test_commands_ = g_test_hooks_allowed.load() && t != nullptr && std::strcmp(t, "1") == 0;
  if (t != nullptr && !g_test_hooks_allowed.load()) {
    shell::diag("kolmo-shell: KOLMO_SHELL_TEST is ignored: this program has no test hooks");
  }
}

void WebShell::allow_test_hooks() { g_test_hooks_allowed.store(true); }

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
                     g_signal_connect(self->web_context_, "download-started",
                                      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download,
                                                     gpointer d) {
                                        static_cast<WebShell*>(d)->on_download_started(download);
                                      }),
                                      self);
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
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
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
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* view = static_cast<View*>(data);
                     view->events.clear();
                     if (view->shell->test_commands_) {
                       const char* uri = webkit_web_view_get_uri(web_view);
                       view->history.emplace_back(uri ? uri : "");
                     }
                   }),
                   v);
  g_signal_connect(v->web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* view = static_cast<View*>(data);
                     view->shell->on_web_process_terminated(view, reason);
                   }),
                   v);
  g_signal_connect(v->web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* view = static_cast<View*>(data);
                     return view->shell->decide_policy(view, decision, type);
                   }),
                   v);
  if (test_commands_) {
    // Test runs have nobody to answer a print dialog: a page's print request is only noted.
    g_signal_connect(v->web_view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer data) -> gboolean {
                       static_cast<View*>(data)->printed = true;
                       return TRUE;
                     }),
                     v);
  }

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

  std::string url = shell::window_address(spec.url, origin);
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
  auto responder = std::make_shared<MessageResponder>(this, view->label, reply, js);
  // Refused by window and origin before anything of the message is read.
  if (!bridge_open(view)) {
    responder->error("the bridge answers only the application's own pages");
    return;
  }
  if (!jsc_value_is_string(value)) {
    responder->error("a command must be sent as text");
    return;
  }
  // The length is asked of the script engine, so a huge text is refused without copying it.
  auto* length_fn = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(js), "kolmo-length"));
  if (length_fn == nullptr) {
    length_fn = jsc_context_evaluate(js, "(function (s) { return s.length; })", -1);
    g_object_set_data_full(G_OBJECT(js), "kolmo-length", length_fn, g_object_unref);
  }
  JSCValue* length = length_fn && jsc_value_is_function(length_fn)
                         ? jsc_value_function_call(length_fn, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                         : nullptr;
  double chars = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  if (length) g_object_unref(length);
  if (chars < 0 || chars > static_cast<double>(kMaxMessageChars)) {
    responder->error("a command's text may hold at most " + std::to_string(kMaxMessageChars >> 20) +
                     " Mi characters");
    return;
  }
  gchar* raw_text = jsc_value_to_string(value);
  std::string_view text = raw_text ? raw_text : "";
  // Only the top frame's bridge script knows the window's token; frames inside the page do not.
  if (text.size() < kTokenLength || !same_token(text.substr(0, kTokenLength), view->token)) {
    g_free(raw_text);
    responder->error("the bridge answers only the window's own page");
    return;
  }
  text.remove_prefix(kTokenLength);
  if (!shell::json_nesting_within(text, kMaxJsonDepth)) {
    g_free(raw_text);
    responder->error("a command's arguments may nest at most " + std::to_string(kMaxJsonDepth) +
                     " levels deep");
    return;
  }
  json msg = json::parse(text, nullptr, false);
  g_free(raw_text);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    responder->error("a command must name itself in \"cmd\"");
    return;
  }
  Request request;
  request.label = view->label;
  request.origin = config::app_origin();
  request.command = msg["cmd"].get<std::string>();
  auto args = msg.find("args");
  if (args != msg.end()) request.args = std::move(*args);
  dispatch(std::move(request), responder);
}

void WebShell::handle_raw_message(View* view, WebKitUserMessage* message) {
  auto responder = std::make_shared<UserMessageResponder>(message);
  if (!bridge_open(view)) {
    responder->error("the bridge answers only the application's own pages");
    return;
  }
  Request request;
  request.label = view->label;
  request.origin = config::app_origin();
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
  std::string error = "could not read the bytes of the call";
  bool ok = fd >= 0 && memfd_to_bytes(fd, &request.bytes, &error);
  if (fd >= 0) close(fd);
  if (!ok) {
    responder->error(error);
    return;
  }
  dispatch(std::move(request), responder);
}

std::string WebShell::web_extension_dir() const {
  // Another folder of extensions only for the test executable: what it names is loaded into
  // every web process.
  if (g_test_hooks_allowed.load()) {
    if (const char* env = std::getenv("KOLMO_WEBEXT_DIR")) return env;
  }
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
    // The bridge's own addresses answer only the bridge script of an application window that
    // shows the application's pages: the request carries the window's token.
    const char* token = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      token = soup_message_headers_get_one(headers, kBridgeTokenHeader);
    }
    if (view == nullptr || !bridge_open(view) || token == nullptr ||
        !same_token(token, view->token)) {
      finish_scheme_text(request, 403, "not allowed");
      return;
    }
    std::string origin = config::app_origin();
    std::string rest = path.substr(kBridgePrefix.size());
    if (rest.rfind("result/", 0) == 0) {
      std::string result = rest.substr(7);
      auto it = pending_raw_.find(result);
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
        bool too_big = false;
        for (;;) {
          gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr);
          if (n <= 0) break;
          if (bytes.size() + static_cast<size_t>(n) > kMaxRawBytes) {
            too_big = true;
            break;
          }
          bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
        }
        g_object_unref(body);
        if (too_big) {
          responder->error("the bytes of the call exceed " + mib(kMaxRawBytes));
          return;
        }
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
  finish_scheme(request, 200, asset.content_type.c_str(), b,
                asset.content_type.rfind("text/html", 0) == 0);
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
  const std::string where = " on window \"" + request.label + "\" at origin " +
                            (request.origin.empty() ? std::string("(none)") : request.origin);
  size_t colon = request.command.find(':');
  if (colon != std::string::npos) {
    std::string service = request.command.substr(0, colon);
    std::string command = request.command.substr(colon + 1);
    if (!config::command_allowed(context_, request.label, request.origin, service, command)) {
      responder->error(service + "." + command + " not allowed" + where);
      return;
    }
    if (request.command == "webview:create_webview_window" && request.args.is_object()) {
      // Pages do not choose what a new window may do: "main" exists once, tabs and help
      // windows come only from their own commands.
      auto label = request.args.find("label");
      if (label != request.args.end() && label->is_string() &&
          !shell::may_create_window(label->get<std::string>())) {
        responder->error("webview.create_webview_window: a page may open only the print window "
                         "\"preview\" and \"win-\" windows, not \"" +
                         label->get<std::string>() + "\"");
        return;
      }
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
  if (request.command.rfind("__test_", 0) == 0) {
    // Test hooks: test builds only, and only for the application's own pages.
    if (!test_commands_ || request.origin != config::app_origin() || !command_handler_) {
      responder->error("command " + request.command + " not found");
      return;
    }
    command_handler_(std::move(request), std::move(responder));
    return;
  }
  // The shell's own commands are listed in the capability sets under the empty service name.
  if (!config::command_allowed(context_, request.label, request.origin, "", request.command)) {
    bool known = config::command_allowed(context_, "main", config::app_origin(), "", request.command);
    responder->error(known ? "command " + request.command + " not allowed" + where
                           : "command " + request.command + " not found");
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
    // refuse), "destroy" closes without asking. Both act on the caller unless a label is given;
    // another window is only ever asked, so its close guard still decides.
    std::string target = request.label;
    if (request.args.is_object() && request.args.contains("label") && request.args["label"].is_string()) {
      target = request.args["label"].get<std::string>();
    }
    responder->ok(nullptr);
    bool destroy = c == "window:destroy" && target == request.label;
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
    // Events only the host sends: a page that could send them would open files, run menu
    // entries or close windows in other windows.
    if (event == "file-open" || event == kCloseRequestedEvent || event == "kolmo-menu-click") {
      responder->error(c + ": \"" + event + "\" is sent only by the host");
      return true;
    }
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

// ---------------------------------------------------------------------------------------------
// Navigation, lost web processes and downloads

gboolean WebShell::decide_policy(View* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type) {
  const bool help = view->kind == WindowSpec::Kind::Help;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (!help) return FALSE;
    // What a help window cannot show, or is told to save, would become a download: it takes none.
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    bool attachment = false;
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
      char* disposition = nullptr;
      if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
        attachment = disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
        g_free(disposition);
      }
    }
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(rd)) return FALSE;
    const char* uri = webkit_uri_response_get_uri(response);
    shell::diag("kolmo-shell: window " + view->label + " does not download " + (uri ? uri : ""));
    note_download(view->label, uri ? uri : "", "ignored");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri_c = webkit_uri_request_get_uri(req);
  std::string uri = uri_c ? uri_c : "";
  // Navigation away from the window's own pages is not followed inside it.
  // The application's pages stay, with the blobs they made themselves (their downloads).
  bool stays = help ? shell::stays_in_help_window(uri, view->help_url, config::app_origin())
                    : config::origin_of(uri) == config::app_origin() || uri.rfind("about:", 0) == 0 ||
                          uri.rfind("blob:" + config::app_origin() + "/", 0) == 0;
  if (stays && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (stays) return TRUE;  // a new window for the window's own pages is not opened
  if (test_commands_) view->refused.push_back(uri);
  // Only a link the user clicked goes to the desktop's browser: script navigations, frames that
  // load on their own and other schemes go nowhere.
  const bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action);
  const bool web = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
  if (!clicked || !web) return TRUE;
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    shell::diag(std::string(help ? "open_help_window: cannot open " : "kolmo-shell: cannot open ") +
                uri + " in the browser: " + (err ? err->message : "unknown error"));
    g_clear_error(&err);
  }
  return TRUE;
}

void WebShell::on_web_process_terminated(View* view, WebKitWebProcessTerminationReason reason) {
  view->events.clear();
  // Ended on purpose by the host itself: nothing to replace.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const std::string why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  ++view->crashes;
  if (view->crashes <= kMaxReloads) {
    shell::diag("kolmo-shell: the web process of window " + view->label + " " + why +
             "; loading its page again (" + std::to_string(view->crashes) + " of " +
             std::to_string(kMaxReloads) + ")");
    webkit_web_view_reload(view->web_view);
    return;
  }
  shell::diag("kolmo-shell: the web process of window " + view->label + " " + why + " " +
           std::to_string(view->crashes) + " times; showing an error page");
  // An empty page of no origin: no bridge, nothing of the application.
  static constexpr const char* kErrorPage =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Kolmo 5</title></head>"
      "<body style=\"font-family:sans-serif;margin:2em\"><h1>This window stopped working</h1>"
      "<p>Its page ended unexpectedly several times and was not loaded again. Close the window "
      "and open it again; if that does not help, restart Kolmo 5.</p></body></html>";
  webkit_web_view_load_html(view->web_view, kErrorPage, "about:blank");
}

void WebShell::note_download(const std::string& label, const std::string& uri,
                             const std::string& outcome, const std::string& path) {
  if (!test_commands_) return;
  test_downloads_.push_back(json{{"label", label}, {"uri", uri}, {"outcome", outcome}, {"path", path}});
}

namespace {

// One download of an application window: written beside its target under a name of its own and
// moved over the target only once complete, so a failed download never takes what was there.
struct DownloadJob {
  WebShell* shell = nullptr;
  std::string label;
  std::string uri;
  std::string target;
  std::string part;
  std::string error;
  bool failed = false;
};

}  // namespace

void WebShell::on_download_started(WebKitDownload* download) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  View* view = web_view ? view_for(web_view) : nullptr;
  WebKitURIRequest* req = webkit_download_get_request(download);
  const char* uri_c = req ? webkit_uri_request_get_uri(req) : nullptr;
  std::string uri = uri_c ? uri_c : "";
  if (view == nullptr || view->kind != WindowSpec::Kind::App || !view->alive) {
    // Help windows and pages of no window of ours download nothing.
    shell::diag("kolmo-shell: window " + (view ? view->label : std::string("(none)")) +
             " does not download " + uri);
    note_download(view ? view->label : "", uri, "ignored");
    webkit_download_cancel(download);
    return;
  }
  auto* job = new DownloadJob{this, view->label, uri};
  g_object_set_data_full(G_OBJECT(download), "kolmo-download", job,
                         [](gpointer p) { delete static_cast<DownloadJob*>(p); });
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
                     auto* j = static_cast<DownloadJob*>(data);
                     j->shell->choose_download_target(d, j->label, suggested ? suggested : "");
                     return TRUE;  // answered once the user has chosen
                   }),
                   job);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                     auto* j = static_cast<DownloadJob*>(data);
                     j->failed = true;
                     j->error = error ? error->message : "unknown error";
                   }),
                   job);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* j = static_cast<DownloadJob*>(data);
                     if (j->part.empty()) {
                       j->shell->note_download(j->label, j->uri, "cancelled");
                       return;
                     }
                     if (!j->failed && std::rename(j->part.c_str(), j->target.c_str()) != 0) {
                       j->failed = true;
                       j->error = std::strerror(errno);
                     }
                     if (j->failed) {
                       std::remove(j->part.c_str());
                       shell::diag("kolmo-shell: could not download " + j->uri + " to " + j->target +
                                ": " + j->error);
                       j->shell->note_download(j->label, j->uri, "failed", j->target);
                     } else {
                       j->shell->note_download(j->label, j->uri, "saved", j->target);
                     }
                   }),
                   job);
}

void WebShell::choose_download_target(WebKitDownload* download, const std::string& label,
                                      const std::string& suggested) {
  g_object_ref(download);
  auto answer = [this, download](std::optional<std::string> path) {
    auto* job = static_cast<DownloadJob*>(g_object_get_data(G_OBJECT(download), "kolmo-download"));
    if (!path || path->empty() || job == nullptr) {
      webkit_download_cancel(download);
      g_object_unref(download);
      return;
    }
    gchar* dir = g_path_get_dirname(path->c_str());
    gchar* base = g_path_get_basename(path->c_str());
    job->target = *path;
    job->part = std::string(dir) + "/." + base + "." + random_token().substr(0, 12) + ".part";
    g_free(dir);
    g_free(base);
    gchar* part_uri = g_filename_to_uri(job->part.c_str(), nullptr, nullptr);
    if (part_uri == nullptr) {
      job->part.clear();
      webkit_download_cancel(download);
    } else {
      webkit_download_set_destination(download, part_uri);
      g_free(part_uri);
    }
    g_object_unref(download);
  };
  gchar* name = g_path_get_basename(suggested.empty() ? "download" : suggested.c_str());
  std::string file_name = name;
  g_free(name);
  if (test_commands_) {
    // Test runs answer the save dialogs from the environment, one path after the other
    // (separated by ":"); no answer left cancels.
    const char* to = std::getenv("KOLMO_TEST_SAVE_AS");
    std::string list = to ? to : "";
    std::optional<std::string> path;
    size_t start = 0;
    for (int i = 0; i <= test_save_answers_ && start <= list.size(); ++i) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (i == test_save_answers_ && end > start) path = list.substr(start, end - start);
      start = end + 1;
    }
    ++test_save_answers_;
    answer(path);
    return;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save", gtk_window(label), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), file_name.c_str());
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(answer));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* fn = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = f;
                         g_free(f);
                       }
                     }
                     (*fn)(path);
                     delete fn;
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---------------------------------------------------------------------------------------------
// Test hooks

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
          gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          json v = text ? json::parse(text, nullptr, false) : json();
          g_free(text);
          (*r)->ok(v.is_discarded() ? json() : std::move(v));
          g_object_unref(value);
        }
        delete r;
      },
      keep);
}

}  // namespace kolmo::webshell
