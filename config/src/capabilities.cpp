// Which window may call which service command, or which of the shell's own commands, from
// which page origin.
#include <algorithm>

#include "kolmo/config.h"

namespace kolmo::config {
namespace {

struct ServiceCommands {
  std::string_view service;
  std::span<const std::string_view> commands;
};

// ---- commands held by both sets ----
constexpr std::string_view kBothApp[] = {"bundle_type",
                                         "identifier",
                                         "version",
                                         "shell_version",
                                         "register_listener",
                                         "remove_listener",
                                         "supports_multiple_windows"};
constexpr std::string_view kBothClipboard[] = {"read_text", "write_text"};
// "ask" and "confirm" back the close guard's confirmation.
constexpr std::string_view kBothDialog[] = {"ask", "confirm", "message", "open", "save"};
constexpr std::string_view kBothEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// "exists" and "stat" serve the atomic writes, backups and stores of the interface layer.
constexpr std::string_view kBothFs[] = {"exists",
                                        "stat",
                                        "read_dir",
                                        "read_file",
                                        "read_text_file",
                                        "read_text_file_lines",
                                        "read_text_file_lines_next",
                                        "unwatch",
                                        "scope-app-index",
                                        "scope-app-recursive"};
constexpr std::string_view kBothHttp[] = {"fetch", "fetch_cancel", "fetch_cancel_body",
                                          "fetch_read_body", "fetch_send"};
constexpr std::string_view kBothImage[] = {"from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kBothMenu[] = {"append",
                                          "create_default",
                                          "insert",
                                          "is_checked",
                                          "is_enabled",
                                          "items",
                                          "popup",
                                          "prepend",
                                          "remove",
                                          "remove_at",
                                          "set_accelerator",
                                          "set_as_app_menu",
                                          "set_as_help_menu_for_nsapp",
                                          "set_as_window_menu",
                                          "set_as_windows_menu_for_nsapp",
                                          "set_checked",
                                          "set_enabled",
                                          "set_icon",
                                          "set_text"};
constexpr std::string_view kBothOpener[] = {"open_path", "reveal_item_in_dir"};
constexpr std::string_view kBothPath[] = {"basename",  "dirname", "extname", "is_absolute", "join",
                                          "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kBothResources[] = {"close"};
constexpr std::string_view kBothShell[] = {"open"};
constexpr std::string_view kBothTray[] = {"get_by_id",         "remove_by_id",
                                          "set_icon",          "set_icon_with_as_template",
                                          "set_menu",          "set_show_menu_on_left_click",
                                          "set_temp_dir_path", "set_title",
                                          "set_tooltip",       "set_visible"};
constexpr std::string_view kBothWebview[] = {"get_all_webviews", "internal_toggle_devtools",
                                             "webview_position", "webview_size"};
constexpr std::string_view kBothWindow[] = {"activity_name",
                                            "current_monitor",
                                            "cursor_position",
                                            "get_all_windows",
                                            "inner_position",
                                            "inner_size",
                                            "internal_toggle_maximize",
                                            "is_always_on_top",
                                            "is_closable",
                                            "is_decorated",
                                            "is_enabled",
                                            "is_focused",
                                            "is_fullscreen",
                                            "is_maximizable",
                                            "is_maximized",
                                            "is_minimizable",
                                            "is_minimized",
                                            "is_resizable",
                                            "is_visible",
                                            "outer_position",
                                            "outer_size",
                                            "primary_monitor",
                                            "scale_factor",
                                            "scene_identifier",
                                            "theme",
                                            "title"};

constexpr ServiceCommands kBoth[] = {
    {"app", kBothApp},
    {"clipboard-manager", kBothClipboard},
    {"dialog", kBothDialog},
    {"event", kBothEvent},
    {"fs", kBothFs},
    {"http", kBothHttp},
    {"image", kBothImage},
    {"menu", kBothMenu},
    {"opener", kBothOpener},
    {"path", kBothPath},
    {"resources", kBothResources},
    {"shell", kBothShell},
    {"tray", kBothTray},
    {"webview", kBothWebview},
    {"window", kBothWindow},
};

// ---- only the extended set ----
constexpr std::string_view kExtClipboard[] = {"read_image", "write_html", "write_image"};
// mkdir, remove and rename change files, like the writes beside them.
constexpr std::string_view kExtFs[] = {"copy_file", "ftruncate", "mkdir",      "remove",
                                       "rename",    "truncate",  "write_file", "write_text_file"};
constexpr std::string_view kExtWebview[] = {"create_webview_window", "print"};
constexpr std::string_view kExtWindow[] = {"close",     "destroy", "set_focus",
                                           "set_title", "show",    "unminimize"};
constexpr ServiceCommands kExtendedOnly[] = {
    {"clipboard-manager", kExtClipboard},
    {"fs", kExtFs},
    {"webview", kExtWebview},
    {"window", kExtWindow},
};

// ---- only the core set ----
constexpr std::string_view kCoreOpener[] = {"open_url"};
constexpr std::string_view kCoreOs[] = {"exe_extension", "os_type", "platform", "version"};
// The shell's own commands, listed under the empty service name: they take plan paths, start
// the quit, open windows, capture the screen and run the mesh engine, so only plan windows
// "main" and "tab-*" hold them.
constexpr std::string_view kCoreShellOwn[] = {"capture_screenshot",
                                              "clipboard_write",
                                              "get_server_url_override",
                                              "install_kind",
                                              "mesh_op",
                                              "open_help_window",
                                              "open_new_tab_with_payload",
                                              "print_pdf",
                                              "quit_app",
                                              "take_new_tab_payload_for_current_window",
                                              "take_pending_open_files",
                                              "ux_bridge_port"};
constexpr ServiceCommands kCoreOnly[] = {
    {"", kCoreShellOwn},
    {"opener", kCoreOpener},
    {"os", kCoreOs},
};

constexpr std::string_view kCoreWindows[] = {"main", "tab-*"};
constexpr std::string_view kExtendedWindows[] = {"main", "preview", "tab-*", "win-*"};

bool listed(std::span<const ServiceCommands> table, std::string_view service,
            std::string_view command) {
  for (const auto& sc : table) {
    if (sc.service != service) continue;
    for (auto c : sc.commands)
      if (c == command) return true;
  }
  return false;
}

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

  // CoreCapability: the app's own pages only.
  if (app_page && any_label(kCoreWindows, window_label) &&
      (listed(kBoth, service, command) || listed(kCoreOnly, service, command)))
    return true;

  // ExtendedCapability: the app's own pages and (development builds) the dev servers.
  if ((app_page || dev_page) && any_label(kExtendedWindows, window_label) &&
      (listed(kBoth, service, command) || listed(kExtendedOnly, service, command)))
    return true;

  return false;
}

}  // namespace kolmo::config
