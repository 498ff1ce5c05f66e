#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kolmo::shell {

struct CliArgs {
  std::optional<std::string> server_override;
  std::vector<std::string> files;
};

// `args` holds the whole argument list, the program path first. `local_server_url` is the
// address that "--local-server" selects (a build setting).
CliArgs parse_cli_args(const std::vector<std::string>& args, const std::string& local_server_url);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace kolmo::shell
