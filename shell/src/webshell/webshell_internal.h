#pragma once

// What the web shell's own files share: limits, small helpers, a window's record, and the
// declarations of the functions one file offers the others. Not for use outside webshell/.

#include "webshell.h"

#include <errno.h>
#include <sys/random.h>

#include <array>
#include <random>
#include <string_view>

namespace kolmo::webshell {

extern const char* const kBridgeScript;  // generated from bridge.js

inline constexpr const char* kMessageHandler = "kolmo";
inline constexpr std::string_view kBridgePrefix = "/__kolmo__/";
inline constexpr size_t kMaxPendingRaw = 64;
// A JSON call is refused above this many UTF-16 units of text, before it is converted or parsed.
inline constexpr size_t kMaxMessageChars = size_t{64} << 20;
// Arrays and objects of a JSON call nest at most this deep (its arguments and event payloads
// are copied and printed recursively).
inline constexpr size_t kMaxJsonDepth = 512;
// Raw bodies and raw answers: the size a memory file or request body may claim.
inline constexpr uint64_t kMaxRawBytes = uint64_t{1} << 30;
// The bytes of raw calls accepted and not yet answered, per window and in all.
inline constexpr uint64_t kMaxRawBytesPerWindow = kMaxRawBytes;
inline constexpr uint64_t kMaxRawBytesInAll = 2 * kMaxRawBytes;
// A window whose web process dies is loaded again this many times, then shows an error page. The
// first reload waits a second and each further one twice as long, so that a page whose process
// dies while it starts is not started again at once.
inline constexpr int kMaxReloads = 3;
inline constexpr unsigned kFirstReloadSeconds = 1;
// Every call of a window's bridge carries that window's token: the top frame's bridge script
// holds it, frames inside the page do not.
inline constexpr const char* kBridgeTokenHeader = "X-Kolmo-Bridge";
inline constexpr size_t kTokenLength = 32;


// 128 bits from the kernel's random source, as hex.
inline std::string random_token() {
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
inline bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

inline std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

struct WebShell::View {
  WebShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menu_box = nullptr;
  WindowSpec::Kind kind = WindowSpec::Kind::App;
  std::optional<std::string> help_url;
  std::string opener;
  WebKitWebView* web_view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::set<std::string> events;  // events the current page listens to
  std::string token;             // carried by every call of this window's bridge
  bool committed = false;        // a page has been committed in the window
  bool reloading = false;        // the host itself reloads the page (a lost web process)
  int crashes = 0;               // web processes lost so far
  // What the window shows after lost web processes: its own page, the error page (final: never
  // loaded again), or, when even that page's process was lost, a plain message without any.
  enum class Shown { page, error_page, message };
  Shown shown = Shown::page;
  guint reload_timer = 0;        // a reload or the error page, waiting
  std::vector<std::string> history;  // committed addresses (test builds only)
  std::vector<std::string> refused;  // addresses not followed (test builds only)
  bool printed = false;              // the page asked to print (test builds only)
  // The files of a desktop drag over the window (its "text/uri-list"), and the drag that was
  // dropped; they are handed to the page once both are known.
  GdkDragContext* drag_context = nullptr;
  std::vector<std::string> drag_files;
  GdkDragContext* dropped_context = nullptr;
  bool alive = true;
};

inline std::string view_origin(const WebShell::View* view) {
  const char* uri = webkit_web_view_get_uri(view->web_view);
  return config::origin_of(uri ? uri : "");
}

// Whether a call may reach the bridge at all: only application windows showing the
// application's own pages have one.
inline bool bridge_open(const WebShell::View* view) {
  return view->kind == WindowSpec::Kind::App && view_origin(view) == config::app_origin();
}

// Runs `fn` now on the main thread, or posts it there from another thread.
void run_on_main(std::function<void()> fn);

// Hands one event to a window's page.
void deliver_event(WebKitWebView* web_view, const std::string& event, const json& payload);

// Answers a request of the private scheme.
void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   GBytes* body, bool page_policy = false);
void finish_scheme_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                        const char* type = "text/plain; charset=utf-8");

}  // namespace kolmo::webshell
