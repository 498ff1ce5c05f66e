#include <algorithm>
#include <cctype>

#include "kolmo/config.h"

#ifndef KOLMO_VERSION
#error "KOLMO_VERSION must be defined by the build"
#endif

namespace kolmo::config {
namespace {

// The maker's site. ".example" is a reserved top-level name that no public host can have.
constexpr std::string_view kMakerHost = "kolmo.example";

// "5.x.y": three dot-separated decimal numbers, the first being 5.
bool valid_version(std::string_view v) {
  int parts = 0;
  size_t i = 0;
  while (i <= v.size()) {
    size_t j = v.find('.', i);
    if (j == std::string_view::npos) j = v.size();
    std::string_view part = v.substr(i, j - i);
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (parts == 0 && part != "5") return false;
    ++parts;
    i = j + 1;
  }
  return parts == 3;
}

}  // namespace

std::string app_origin() {
  std::string o(kAppScheme);
  o += "://";
  o += kAppHost;
  return o;
}

bool build_app_context(AppContext* out, std::string* error) {
  auto fail = [&](std::string msg) {
    if (error) *error = std::move(msg);
    return false;
  };
  if (!out) return fail("no context to fill");

  AppContext ctx;
  ctx.product_name = "Kolmo 5";
  ctx.version = KOLMO_VERSION;
  ctx.package_name = "kolmo-shell";
  ctx.identifier = "example.kolmo.t5";
  ctx.previous_identifier = "example.kolmo.planner";
  ctx.maker_host = std::string(kMakerHost);
  ctx.local_server_url = "http://127.0.0.1:9090/kolmo/";
  ctx.main_window = WindowConfig{"main", "Kolmo 5", "index.html", 1280, 860, 1024, 700};
  ctx.icons = {"icons/32x32.png",   "icons/128x128.png", "icons/256x256.png",
               "icons/512x512.png", "icons/icon.icns",   "icons/icon.ico"};
#ifdef KOLMO_DEVEL
  ctx.devel_build = true;
#else
  ctx.devel_build = false;
#endif

  if (!valid_version(ctx.version))
    return fail("version \"" + ctx.version + "\" is not of the form 5.x.y");

  // The resolver relies on a sorted table with "/"-prefixed, unique keys.
  auto table = asset_table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].path.empty() || table[i].path.front() != '/')
      return fail("asset key without a leading '/': " + std::string(table[i].path));
    if (i > 0 && !(table[i - 1].path < table[i].path))
      return fail("asset table is not sorted at " + std::string(table[i].path));
  }

  *out = std::move(ctx);
  return true;
}

}  // namespace kolmo::config
