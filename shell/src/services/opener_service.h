#pragma once

#include <functional>
#include <string>

#include "common.h"
#include "kolmo/config.h"

namespace kolmo::services::opener {

// Addresses a page may hand to the desktop's default handler: web pages and mail only, so
// page content cannot start arbitrary programs through other schemes.
bool url_allowed(const std::string& url);

// A mail address with only its recipients (to, cc, bcc), subject and body kept; "" when
// nothing is left. `url` begins with "mailto:" in any case.
std::string mail_address(const std::string& url);

// How the opener reaches the desktop; tests put stand-ins here.
struct Launcher {
  // Opens a URI with its default handler; returns an error text or "".
  std::function<std::string(const std::string& uri)> open_uri;
  // Shows an item in the file manager; calls `done` with an error text or "".
  std::function<void(const std::string& uri, std::function<void(std::string)> done)> show_item;
};
Launcher desktop_launcher();

// Answers through `done` (possibly later, on the main thread).
void run(const config::FsScope& scope, const Launcher& launcher, const std::string& command,
         const json& args, std::function<void(Result)> done);

// The shell's open: only the addresses of the maker's own site.
void shell_open(const config::AppContext& ctx, const Launcher& launcher, const json& args,
                std::function<void(Result)> done);

// file:// URI of an absolute path (percent-encoded).
std::string file_uri(const std::string& path);

}  // namespace kolmo::services::opener
