#include "info_service.h"

#include <glib.h>
#include <sys/utsname.h>

namespace kolmo::services::info {

Result os_run(const std::string& c) {
  if (c == "platform" || c == "os_type") return Result::ok("linux");
  if (c == "exe_extension") return Result::ok("");
  struct utsname u{};
  bool have = uname(&u) == 0;
  if (c == "version") return Result::ok(have ? std::string(u.release) : std::string());
  if (c == "arch") {
    std::string m = have ? u.machine : "";
    if (m == "amd64") m = "x86_64";
    return Result::ok(m);
  }
  if (c == "locale") {
    // The first language the user's environment names, as a BCP 47 tag ("de-DE").
    const gchar* const* names = g_get_language_names();
    for (int i = 0; names && names[i]; ++i) {
      std::string n = names[i];
      if (n == "C" || n == "POSIX") continue;
      n = n.substr(0, n.find_first_of(".@"));
      for (auto& ch : n) {
        if (ch == '_') ch = '-';
      }
      return Result::ok(n);
    }
    return Result::ok(nullptr);
  }
  return Result::fail("os." + c + ": unknown command");
}

Result app_run(const config::AppContext& ctx, const std::string& install_kind,
               const std::string& c) {
  if (c == "version") return Result::ok(ctx.version);
  if (c == "identifier") return Result::ok(ctx.identifier);
  if (c == "name") return Result::ok(ctx.product_name);
  if (c == "shell_version") return Result::ok(ctx.version);
  if (c == "supports_multiple_windows") return Result::ok(true);
  if (c == "bundle_type") {
    if (install_kind == "appimage") return Result::ok("appimage");
    if (install_kind == "apt") return Result::ok("deb");
    if (install_kind == "dnf") return Result::ok("rpm");
    return Result::ok(nullptr);
  }
  return Result::fail("app." + c + ": unknown command");
}

}  // namespace kolmo::services::info
