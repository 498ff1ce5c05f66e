#include "windows.h"

#include <algorithm>
#include <filesystem>

#include "cli.h"
#include "kolmo/config.h"

namespace kolmo::shell {

namespace fs = std::filesystem;

bool is_plan_window(const std::string& label) {
  return label == "main" || label.rfind("tab-", 0) == 0 || label.rfind("win-", 0) == 0;
}

std::string next_tab_label(std::atomic<int64_t>& last_ms, int64_t now_ms) {
  if (now_ms < 0) now_ms = 0;
  int64_t prev = last_ms.load();
  int64_t next;
  do {
    next = std::max(now_ms, prev + 1);
  } while (!last_ms.compare_exchange_weak(prev, next));
  return "tab-" + std::to_string(next);
}

SecondLaunch plan_second_launch(const std::vector<std::string>& args, const std::string& cwd,
                                const std::string& local_server_url) {
  CliArgs cli = parse_cli_args(args, local_server_url);
  SecondLaunch out;
  out.server_override = cli.server_override;
  for (const auto& f : cli.files) {
    fs::path p(f);
    std::string joined = (p.is_absolute() || cwd.empty()) ? f : (fs::path(cwd) / p).string();
    if (!is_valid_utf8(joined)) {
      out.not_utf8.push_back(joined);
      continue;
    }
    out.paths.push_back(joined);
  }
  return out;
}

std::string tab_name_for(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "untitled.zvl";
  return name;
}

QuitStep close_next_for_quit(const std::vector<std::string>& windows,
                             const std::optional<std::string>& destroyed) {
  QuitStep step;
  std::vector<std::string> others;
  bool main_left = false;
  for (const auto& w : windows) {
    if (destroyed && w == *destroyed) continue;
    if (w == "main") {
      main_left = true;
      continue;
    }
    others.push_back(w);
  }
  if (!others.empty()) {
    // The first step asks every other window at once; later steps wait for them to go.
    if (!destroyed) step.ask_to_close = others;
    return step;
  }
  if (main_left) {
    step.ask_to_close.push_back("main");
  } else {
    step.exit = true;
  }
  return step;
}

bool stays_in_help_window(const std::string& target, const std::optional<std::string>& help_url,
                          const std::string& own_host) {
  auto scheme_end = target.find(':');
  std::string scheme = scheme_end == std::string::npos ? "" : target.substr(0, scheme_end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return true;
  auto t = config::parse_url_origin(target);
  if (!t) return false;  // an address we cannot read leaves the window
  if (t->host == own_host) return true;
  if (help_url) {
    auto h = config::parse_url_origin(*help_url);
    if (h && h->scheme == t->scheme && h->host == t->host && h->port == t->port) return true;
  }
  return false;
}

std::optional<std::string> route_menu_click(
    const std::optional<std::string>& last_focused, const std::vector<std::string>& windows,
    const std::function<std::optional<bool>(const std::string&)>& is_focused) {
  auto exists = [&](const std::string& l) {
    return std::find(windows.begin(), windows.end(), l) != windows.end();
  };
  if (last_focused && is_plan_window(*last_focused) && exists(*last_focused)) return last_focused;
  for (const auto& w : windows) {
    if (!is_plan_window(w)) continue;
    auto f = is_focused(w);
    if (f && *f) return w;
  }
  if (exists("main")) return std::string("main");
  return std::nullopt;
}

}  // namespace kolmo::shell
