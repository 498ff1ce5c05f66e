#pragma once

// A small application shell over GTK 3 and WebKitGTK: windows with web views, a private
// scheme serving the embedded assets, a script bridge with capability checks, events
// between pages and the host, and a pool for blocking work.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <atomic>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer.h"
#include "kolmo/config.h"
#include "lib/command_route.h"
#include "lib/in_flight.h"
#include "worker_pool.h"

namespace kolmo::webshell {

using json = nlohmann::json;

// One call from a page. `raw` tells whether the body came as bytes. `route` is what the command
// resolved to, once (a raw call's before its bytes were read); it goes with the call to whoever
// runs it.
struct Request {
  std::string command;
  std::string label;
  std::string origin;
  bool raw = false;
  json args;
  std::vector<uint8_t> bytes;
  std::optional<shell::CommandRoute> route;
};

// Answers one request exactly once, from any thread; the answer is delivered on the main
// thread. A responder dropped without an answer replies with an error, so no page waits
// forever.
class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;
  void ok(json value);
  void ok_bytes(std::vector<uint8_t> bytes);
  void error(std::string text);
  void answer(Answer answer) { finish(std::move(answer)); }
  bool answered() const { return answered_.load(); }
  // Keeps `thing` (the budget a raw call's bytes take) until this responder goes.
  void hold(std::shared_ptr<void> thing) { held_ = std::move(thing); }

 protected:
  virtual void deliver(Answer answer) = 0;  // called on the main thread, once
  // The text form pages read: {"error": ...} or {"value": ...}.
  static std::string envelope(Answer& answer);
  static std::string unanswered_envelope();
  void finish(Answer answer);

 private:
  std::atomic<bool> answered_{false};
  std::shared_ptr<void> held_;
};

using CommandHandler = std::function<void(Request, std::shared_ptr<Responder>)>;
using AppEventListener = std::function<void(const std::string& source_label, const json& payload)>;

// The event a window's page receives when the window is asked to close, if it listens to it.
// The page then destroys its window itself ("window:destroy"), or emits "close-cancelled".
inline constexpr const char* kCloseRequestedEvent = "close-requested";

struct WindowSpec {
  enum class Kind { App, Help };
  Kind kind = Kind::App;
  std::optional<std::string> help_url;  // a help window's external address
  std::string label;
  std::string title;
  std::string url;  // an asset path ("index.html#new") or an absolute URL
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  std::string opener;  // the window whose page opened this one, if a page did
};

struct CommandLine {
  std::vector<std::string> args;  // as bytes; may hold text that is not UTF-8
  std::string cwd;
  bool remote = false;
};

class WebShell {
 public:
  WebShell(const config::AppContext& context, std::string data_dir, std::string cache_dir);
  ~WebShell();
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  const config::AppContext& context() const { return context_; }

  // Handlers, set before run(). The command handler runs every call that resolved to a command
  // (request.route names it); refused calls are answered here.
  void on_command(CommandHandler handler) { command_handler_ = std::move(handler); }
  // Runs one of the bridge's own commands (window close and destroy, events) on the main thread.
  void run_bridge_command(const Request& request, const std::shared_ptr<Responder>& responder);
  // The first (local) command line and every remote one; returns the exit status for a remote.
  void on_command_line(std::function<int(const CommandLine&)> handler) {
    command_line_handler_ = std::move(handler);
  }
  void on_startup(std::function<void()> handler) { startup_handler_ = std::move(handler); }
  void on_window_focus(std::function<void(const std::string& label)> handler) {
    focus_handler_ = std::move(handler);
  }
  void on_window_created(std::function<void(const std::string& label)> handler) {
    created_handler_ = std::move(handler);
  }
  void on_window_destroyed(std::function<void(const std::string& label)> handler) {
    destroyed_handler_ = std::move(handler);
  }

  // Runs the event loop; returns the process exit status.
  int run(int argc, char** argv);
  void quit();

  // Windows (main thread only).
  bool create_window(const WindowSpec& spec, std::string* error);
  bool has_window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::optional<bool> is_focused(const std::string& label) const;
  // Asks a window to close: its page may refuse when it listens to kCloseRequestedEvent.
  void request_close(const std::string& label);
  // Closes a window without asking its page.
  void destroy_window(const std::string& label);
  // Whether the window `caller` may act on the window `target` (close, retitle, raise it): on
  // itself always; on others when it holds the core set, or on the windows its page opened.
  bool may_act_on(const std::string& caller, const std::string& target) const;
  // The refusal text for one that may not, for the command `who`.
  static std::string acting_refusal(const std::string& who, const std::string& caller, const std::string& target);
  void close_window(const std::string& label) { destroy_window(label); }
  // Leaves the minimised state, shows and focuses the window.
  void present_window(const std::string& label);
  GtkWindow* gtk_window(const std::string& label) const;
  WebKitWebView* web_view(const std::string& label) const;
  // The vertical box above the web view, where a window's menu bar goes.
  GtkBox* menu_slot(const std::string& label) const;

  // Events (main thread only). Only pages that listen to the event receive it.
  void emit_all(const std::string& event, const json& payload);
  bool emit_to(const std::string& label, const std::string& event, const json& payload);
  // Makes the window's page draw a new frame. Where a native menu or dialog closed over a page
  // painted without a compositor, the uncovered area shows the window's background until the
  // page draws again.
  void refresh_view(const std::string& label);
  // Whether the page of the window `label` listens to `event` now.
  bool listens(const std::string& label, const std::string& event) const;
  void listen_app(const std::string& event, AppEventListener listener);

  // Work off the main thread, and back.
  WorkerPool& pool() { return *pool_; }
  static void post_main(std::function<void()> fn);

  // Whether the pages' 2D canvases are drawn through GL, as the engine does by default. Without
  // a GPU, GL is a software rasterizer that gives them nothing but its own contexts and caches.
  // Set before the first window.
  void set_canvas_acceleration(bool on) { canvas_acceleration_ = on; }

  config::FsScope& fs_scope() { return fs_scope_; }
  config::HttpScope& http_scope() { return http_scope_; }

  // Test builds only: commands beginning "__test_" reach the handler; elsewhere they are
  // unknown. The test executable calls allow_test_hooks() before anything else; the product
  // never does, so there the test environment variables change nothing.
  static void allow_test_hooks();
  bool test_commands_enabled() const { return test_commands_; }

  // Test hooks (test builds only): what a window shows and has committed, a real click into
  // its page, a script run in its page, and what became of each download.
  json test_view_info(const std::string& label) const;
  bool test_click(const std::string& label, double x, double y);
  void test_eval(const std::string& label, const std::string& script,
                 std::shared_ptr<Responder> responder);
  json test_downloads() const { return test_downloads_; }

  struct View;  // per-window state, private to the implementation

 private:
  friend struct WindowSignals;
  friend struct AppSignals;
  friend struct DownloadSignals;
  friend struct BridgeCommands;
  void handle_scheme_request(WebKitURISchemeRequest* request);
  bool serve_test_file(WebKitURISchemeRequest* request, const std::string& rel);
  void handle_raw_message(View* view, WebKitUserMessage* message);
  std::string web_extension_dir() const;
  GList* window_icons();
  GList* icons_ = nullptr;
  bool icons_loaded_ = false;
  bool canvas_acceleration_ = true;
  void handle_script_message(View* view, JSCValue* value,
                             WebKitScriptMessageReply* reply);
  void dispatch(Request request, std::shared_ptr<Responder> responder);
  shell::CommandRoute resolve(const Request& request) const;
  // Resolves a raw call into `request.route` before any of its bytes are read, and says why it is
  // refused: the command is unknown, not allowed for the caller, or takes JSON arguments. Empty
  // when it may go.
  std::optional<std::string> raw_call_refusal(Request& request) const;
  // Takes the budget for a raw call's `bytes` into `responder`; false (answered) when over it.
  bool take_raw_budget(const std::string& label, uint64_t bytes, const std::shared_ptr<Responder>& responder);
  View* view_for(WebKitWebView* web_view) const;
  void forget_view(View* view);
  gboolean decide_policy(View* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_web_process_terminated(View* view, WebKitWebProcessTerminationReason reason);
  void on_download_started(WebKitDownload* download);
  void choose_download_target(WebKitDownload* download, const std::string& label,
                              const std::string& suggested);
  void note_download(const std::string& label, const std::string& uri, const std::string& outcome,
                     const std::string& path = {});
  json test_downloads_ = json::array();
  int test_save_answers_ = 0;

  const config::AppContext& context_;
  std::string data_dir_;
  std::string cache_dir_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<View>> views_;
  std::map<std::string, std::vector<AppEventListener>> app_listeners_;
  CommandHandler command_handler_;
  std::function<int(const CommandLine&)> command_line_handler_;
  std::function<void()> startup_handler_;
  std::function<void(const std::string&)> focus_handler_;
  std::function<void(const std::string&)> destroyed_handler_;
  std::function<void(const std::string&)> created_handler_;
  std::unique_ptr<WorkerPool> pool_;
  config::FsScope fs_scope_;
  config::HttpScope http_scope_;
  bool test_commands_ = false;
  bool started_ = false;

  // Raw answers to JSON requests wait here until the page fetches them.
  struct PendingRaw {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, PendingRaw> pending_raw_;
  std::shared_ptr<shell::InFlightBytes> in_flight_;
  std::string store_raw(const std::string& label, std::vector<uint8_t> bytes);

  friend class MessageResponder;
  friend class SchemeResponder;
};

}  // namespace kolmo::webshell
