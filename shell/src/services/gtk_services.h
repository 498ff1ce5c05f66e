#pragma once

// The services that need GTK and a display: dialogs, clipboard, windows and web views.
// Everything here runs on the main thread.

#include <functional>
#include <string>

#include "common.h"
#include "services.h"

namespace kolmo::services::gtksvc {

// A case-insensitive file-chooser pattern for one extension ("zvl", ".ZVL" -> "*.[zZ][vV][lL]").
std::string extension_pattern(const std::string& extension);

// Runs one clipboard command by name (the dispatch goes through the command table itself).
void clipboard_run(ServiceHost& host, const std::string& label, const std::string& command,
                   const json& args, const std::vector<uint8_t>& payload, bool has_payload,
                   std::function<void(Result)> done);

// Whether a page may open a window on `url`: the application's own pages only.
bool window_url_allowed(const std::string& url);

}  // namespace kolmo::services::gtksvc
