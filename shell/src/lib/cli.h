#pragma once

#include <cstddef>
#include <cstdint>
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

// How the plan paths of one hand-over (the first command line, or a later launch's) are opened.
// Each window runs a web process of its own, so a path that cannot be read opens none: it is
// refused with its reason. Of the others the first kMaxWindowsPerLaunch open; the rest are left
// (the notice names them, to be opened one by one).
inline constexpr size_t kMaxWindowsPerLaunch = 4;
struct LaunchOpening {
  std::vector<std::string> windows;                           // opened, a window each
  std::vector<std::pair<std::string, std::string>> refused;   // path and why it cannot be read
  std::vector<std::string> left;                              // readable, beyond the limit
};
// `refusal` answers why a path cannot be opened, "" when it can.
LaunchOpening plan_launch_opening(const std::vector<std::string>& paths,
                                  const std::function<std::string(const std::string&)>& refusal);
// Why a handed plan cannot be opened, "" when it can be read: missing, a folder, not a regular
// file (a pipe, a device), not readable, or larger than `max_bytes`. Never waits: the path is
// examined with stat and opened without blocking, and nothing of it is read.
std::string plan_refusal(const std::string& path, uint64_t max_bytes);
// What the user is told of the paths that were not opened; "" when every path opened.
// It names at most kNoticeLines paths of each kind, and how many more there are.
inline constexpr size_t kNoticeLines = 10;
std::string launch_notice(const LaunchOpening& opening);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace kolmo::shell
