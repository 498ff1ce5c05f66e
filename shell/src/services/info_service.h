#pragma once

#include <string>

#include "common.h"
#include "kolmo/config.h"

namespace kolmo::services::info {

Result os_run(const std::string& command);

// `install_kind` is where the program was installed from ("appimage", "apt", "dnf",
// "package" or "").
Result app_run(const config::AppContext& ctx, const std::string& install_kind,
               const std::string& command);

}  // namespace kolmo::services::info
