#pragma once

// The rules of the host's windows, kept free of GTK so that they can be tested directly.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolmo::shell {

// "main", and labels beginning "tab-" or "win-": the windows that hold a plan.
bool is_plan_window(const std::string& label);

// "tab-" + milliseconds since 1970 (0 before that). Requests within one millisecond still get
// distinct labels: each label is later than the one before.
std::string next_tab_label(std::atomic<int64_t>& last_ms, int64_t now_ms);

// What a later launch hands over.
struct SecondLaunch {
  std::optional<std::string> server_override;
  std::vector<std::string> paths;       // absolute or joined to the other process's folder
  std::vector<std::string> not_utf8;    // skipped, to be reported
};
SecondLaunch plan_second_launch(const std::vector<std::string>& args, const std::string& cwd,
                                const std::string& local_server_url);

// The name a tab shows for a plan path: its last component, or "untitled.zvl".
std::string tab_name_for(const std::string& path);

// One step of the quit sequence. `destroyed` is the window that was just destroyed (absent on
// the first step). Answers which windows to ask to close, or that the program may exit.
struct QuitStep {
  std::vector<std::string> ask_to_close;
  bool exit = false;
};
QuitStep close_next_for_quit(const std::vector<std::string>& windows,
                             const std::optional<std::string>& destroyed);

// Whether a navigation in the help window stays there. `help_url` is the window's external
// address, absent when it shows an embedded page; `own_host` is the host of the asset scheme.
bool stays_in_help_window(const std::string& target, const std::optional<std::string>& help_url,
                          const std::string& own_host);

// Which window a native menu click goes to, or none.
std::optional<std::string> route_menu_click(
    const std::optional<std::string>& last_focused, const std::vector<std::string>& windows,
    const std::function<std::optional<bool>(const std::string&)>& is_focused);

}  // namespace kolmo::shell
