#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolmo::shell {

struct CliArgs {
  std::optional<std::string> server_override;
  std::vector<std::string> files;
};

// `args` holds the whole argument list, the program path first. `local_server_url` is the
// address that "--local-server" selects (a build setting).
CliArgs parse_cli_args(const std::vector<std::string>& args, const std::string& local_server_url);

// How the plan paths of one launch are opened. Each window runs a web process of its own, so a
// launch with many files does not open a window per file: up to kMaxWindowsPerLaunch paths
// open one window each, more go as one list to a single window. A folder is not a plan.
inline constexpr size_t kMaxWindowsPerLaunch = 4;
struct LaunchOpening {
  std::vector<std::string> windows;  // a new window each
  std::vector<std::string> listed;   // handed over together, to one window
  std::vector<std::string> folders;  // refused
};
LaunchOpening plan_launch_opening(const std::vector<std::string>& paths,
                                  const std::function<bool(const std::string&)>& is_folder);
// Whether `path` names a folder (a link to one included).
bool is_folder(const std::string& path);
// The diagnostic line for a refused folder.
std::string folder_refusal(const std::string& path);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace kolmo::shell
