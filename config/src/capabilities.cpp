// Which window may call which service command, or which of the shell's own commands, from
// which page origin.
#include <algorithm>

#include "kolmo/commands.h"
#include "kolmo/config.h"

namespace kolmo::config {
namespace {

// "ask" and "confirm" back the close guard's confirmation. "exists" and "stat" serve the atomic
// writes, backups and stores of the interface layer; mkdir, remove and rename change files, like
// the writes beside them, so only the extended set holds them. The shell's own commands take plan
// paths, start the quit, open windows, capture the screen and run the mesh engine, so only plan
// windows "main" and "tab-*" (the core set) hold them. os "arch" and "locale" and app "name" are
// answered by the host but held by no set; the entries with Handler::none are held by a set but
// answered by nobody here, so a call gets "not found".
constexpr Command kCommands[] = {
    // ---- app ----
    {"app", "bundle_type", kBoth, Body::json, RunsOn::main_thread, Handler::app},
    {"app", "identifier", kBoth, Body::json, RunsOn::main_thread, Handler::app},
    {"app", "version", kBoth, Body::json, RunsOn::main_thread, Handler::app},
    {"app", "shell_version", kBoth, Body::json, RunsOn::main_thread, Handler::app},
    {"app", "register_listener", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"app", "remove_listener", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"app", "supports_multiple_windows", kBoth, Body::json, RunsOn::main_thread, Handler::app},
    {"app", "name", kNoSet, Body::json, RunsOn::main_thread, Handler::app},
    // ---- clipboard-manager ----
    {"clipboard-manager", "read_text", kBoth, Body::json, RunsOn::main_thread, Handler::clipboard},
    {"clipboard-manager", "write_text", kBoth, Body::json, RunsOn::main_thread, Handler::clipboard},
    {"clipboard-manager", "read_image", kExtended, Body::json, RunsOn::main_thread, Handler::clipboard},
    {"clipboard-manager", "write_html", kExtended, Body::json, RunsOn::main_thread, Handler::clipboard},
    {"clipboard-manager", "write_image", kExtended, Body::framed, RunsOn::main_thread, Handler::clipboard},
    // ---- dialog ----
    {"dialog", "ask", kBoth, Body::json, RunsOn::main_thread, Handler::dialog},
    {"dialog", "confirm", kBoth, Body::json, RunsOn::main_thread, Handler::dialog},
    {"dialog", "message", kBoth, Body::json, RunsOn::main_thread, Handler::dialog},
    {"dialog", "open", kBoth, Body::json, RunsOn::main_thread, Handler::dialog},
    {"dialog", "save", kBoth, Body::json, RunsOn::main_thread, Handler::dialog},
    // ---- event ----
    {"event", "emit", kBoth, Body::json, RunsOn::main_thread, Handler::web_shell},
    {"event", "emit_to", kBoth, Body::json, RunsOn::main_thread, Handler::web_shell},
    {"event", "listen", kBoth, Body::json, RunsOn::main_thread, Handler::web_shell},
    {"event", "unlisten", kBoth, Body::json, RunsOn::main_thread, Handler::web_shell},
    // ---- fs ----
    {"fs", "exists", kBoth, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "stat", kBoth, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "read_dir", kBoth, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "read_file", kBoth, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "read_text_file", kBoth, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "read_text_file_lines", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "read_text_file_lines_next", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "unwatch", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "scope-app-index", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "scope-app-recursive", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "copy_file", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "ftruncate", kExtended, Body::json, RunsOn::main_thread, Handler::none},
    {"fs", "mkdir", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "remove", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "rename", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "truncate", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    {"fs", "write_file", kExtended, Body::framed, RunsOn::worker_pool, Handler::fs},
    {"fs", "write_text_file", kExtended, Body::json, RunsOn::worker_pool, Handler::fs},
    // ---- http ----
    {"http", "fetch", kBoth, Body::framed, RunsOn::main_thread, Handler::http},
    {"http", "fetch_cancel", kBoth, Body::json, RunsOn::main_thread, Handler::http},
    {"http", "fetch_cancel_body", kBoth, Body::json, RunsOn::main_thread, Handler::http},
    {"http", "fetch_read_body", kBoth, Body::json, RunsOn::main_thread, Handler::http},
    {"http", "fetch_send", kBoth, Body::framed, RunsOn::main_thread, Handler::http},
    // ---- image ----
    {"image", "from_bytes", kBoth, Body::bytes, RunsOn::worker_pool, Handler::image},
    {"image", "from_path", kBoth, Body::json, RunsOn::worker_pool, Handler::image},
    {"image", "rgba", kBoth, Body::json, RunsOn::worker_pool, Handler::image},
    {"image", "size", kBoth, Body::json, RunsOn::worker_pool, Handler::image},
    // ---- menu ----
    {"menu", "append", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "create_default", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "insert", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "is_checked", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "is_enabled", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "items", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "popup", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "prepend", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "remove", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "remove_at", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_accelerator", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_as_app_menu", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_as_help_menu_for_nsapp", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_as_window_menu", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_as_windows_menu_for_nsapp", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_checked", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_enabled", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_icon", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"menu", "set_text", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    // ---- opener ----
    {"opener", "open_path", kBoth, Body::json, RunsOn::main_thread, Handler::opener},
    {"opener", "reveal_item_in_dir", kBoth, Body::json, RunsOn::main_thread, Handler::opener},
    {"opener", "open_url", kCore, Body::json, RunsOn::main_thread, Handler::opener},
    // ---- path ----
    {"path", "basename", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "dirname", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "extname", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "is_absolute", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "join", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "normalize", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "resolve", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    {"path", "resolve_directory", kBoth, Body::json, RunsOn::main_thread, Handler::path},
    // ---- resources ----
    {"resources", "close", kBoth, Body::json, RunsOn::main_thread, Handler::resources},
    // ---- shell ----
    {"shell", "open", kBoth, Body::json, RunsOn::main_thread, Handler::shell_open},
    // ---- tray ----
    {"tray", "get_by_id", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "remove_by_id", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_icon", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_icon_with_as_template", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_menu", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_show_menu_on_left_click", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_temp_dir_path", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_title", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_tooltip", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    {"tray", "set_visible", kBoth, Body::json, RunsOn::main_thread, Handler::none},
    // ---- webview ----
    {"webview", "get_all_webviews", kBoth, Body::json, RunsOn::main_thread, Handler::webview},
    {"webview", "internal_toggle_devtools", kBoth, Body::json, RunsOn::main_thread, Handler::webview},
    {"webview", "webview_position", kBoth, Body::json, RunsOn::main_thread, Handler::webview},
    {"webview", "webview_size", kBoth, Body::json, RunsOn::main_thread, Handler::webview},
    {"webview", "create_webview_window", kExtended, Body::json, RunsOn::main_thread, Handler::webview},
    {"webview", "print", kExtended, Body::json, RunsOn::main_thread, Handler::none},
    // ---- window ----
    {"window", "activity_name", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "current_monitor", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "cursor_position", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "get_all_windows", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "inner_position", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "inner_size", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "internal_toggle_maximize", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_always_on_top", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_closable", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_decorated", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_enabled", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_focused", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_fullscreen", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_maximizable", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_maximized", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_minimizable", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_minimized", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_resizable", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "is_visible", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "outer_position", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "outer_size", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "primary_monitor", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "scale_factor", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "scene_identifier", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "theme", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "title", kBoth, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "close", kExtended, Body::json, RunsOn::main_thread, Handler::web_shell},
    {"window", "destroy", kExtended, Body::json, RunsOn::main_thread, Handler::web_shell},
    {"window", "set_focus", kExtended, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "set_title", kExtended, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "show", kExtended, Body::json, RunsOn::main_thread, Handler::window},
    {"window", "unminimize", kExtended, Body::json, RunsOn::main_thread, Handler::window},
    // ---- the shell itself ----
    {"", "capture_screenshot", kCore, Body::json, RunsOn::worker_pool, Handler::shell},
    {"", "clipboard_write", kCore, Body::json, RunsOn::worker_pool, Handler::shell},
    {"", "get_server_url_override", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "install_kind", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "mesh_op", kCore, Body::json, RunsOn::worker_pool, Handler::shell},
    {"", "open_help_window", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "open_new_tab_with_payload", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "print_pdf", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "quit_app", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "take_new_tab_payload_for_current_window", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "take_pending_open_files", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    {"", "ux_bridge_port", kCore, Body::json, RunsOn::main_thread, Handler::shell},
    // ---- os ----
    {"os", "exe_extension", kCore, Body::json, RunsOn::main_thread, Handler::os},
    {"os", "os_type", kCore, Body::json, RunsOn::main_thread, Handler::os},
    {"os", "platform", kCore, Body::json, RunsOn::main_thread, Handler::os},
    {"os", "version", kCore, Body::json, RunsOn::main_thread, Handler::os},
    {"os", "arch", kNoSet, Body::json, RunsOn::main_thread, Handler::os},
    {"os", "locale", kNoSet, Body::json, RunsOn::main_thread, Handler::os},
};

constexpr std::string_view kCoreWindows[] = {"main", "tab-*"};
constexpr std::string_view kExtendedWindows[] = {"main", "preview", "tab-*", "win-*"};

bool any_label(std::span<const std::string_view> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view p) { return label_matches(p, label); });
}

// Development servers the extended set also trusts, in development builds only:
// plain HTTP on port 1420 of the loopback name, the loopback address, and the
// app's own host name.
bool is_dev_origin(const UrlOrigin& o) {
  return o.scheme == "http" && o.port == 1420 &&
         (o.host == "localhost" || o.host == "127.0.0.1" || o.host == kAppHost);
}

bool is_app_origin(const UrlOrigin& o) {
  return o.scheme == kAppScheme && o.host == kAppHost && o.port == 0;
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view service, std::string_view name) {
  for (const auto& c : kCommands)
    if (c.service == service && c.name == name) return &c;
  return nullptr;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Glob with '*' only; iterative with backtracking to the last star.
  size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool command_allowed(const AppContext& ctx, std::string_view window_label, std::string_view origin,
                     std::string_view service, std::string_view command) {
  // A full URL is reduced to its origin; anything that does not parse strictly
  // (userinfo, odd characters) is no page of ours.
  auto parsed = parse_url_origin(origin);
  if (!parsed) return false;
  const bool app_page = is_app_origin(*parsed);
  const bool dev_page = !app_page && ctx.devel_build && is_dev_origin(*parsed);

  const Command* entry = find_command(service, command);
  if (entry == nullptr) return false;

  // The core set: the app's own pages only.
  if ((entry->sets & kCore) && app_page && any_label(kCoreWindows, window_label)) return true;

  // The extended set: the app's own pages and (development builds) the dev servers.
  if ((entry->sets & kExtended) && (app_page || dev_page) && any_label(kExtendedWindows, window_label))
    return true;

  return false;
}

}  // namespace kolmo::config
