#include "opener_service.h"

#include <gio/gio.h>

#include <memory>

#include "path_service.h"

namespace kolmo::services::opener {

bool url_allowed(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;  // no blanks or control characters anywhere
  }
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(g_ascii_tolower(c));
  if (lower.rfind("mailto:", 0) == 0) return url.size() > 7;
  auto origin = config::parse_url_origin(url);
  return origin && (origin->scheme == "http" || origin->scheme == "https");
}

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

Launcher desktop_launcher() {
  Launcher l;
  l.open_uri = [](const std::string& uri) -> std::string {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return "";
    std::string text = err ? err->message : "no handler";
    g_clear_error(&err);
    return text;
  };
  l.show_item = [](const std::string& uri, std::function<void(std::string)> done) {
    auto* cb = new std::function<void(std::string)>(std::move(done));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.c_str());
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
      std::string text = err ? err->message : "no session bus";
      g_clear_error(&err);
      g_variant_builder_clear(&uris);
      (*cb)(text);
      delete cb;
      return;
    }
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::function<void(std::string)>> f(
              static_cast<std::function<void(std::string)>*>(data));
          GError* e = nullptr;
          GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
          std::string text;
          if (v) {
            g_variant_unref(v);
          } else {
            text = e ? e->message : "the file manager did not answer";
            g_clear_error(&e);
          }
          (*f)(text);
        },
        cb);
    g_object_unref(bus);
  };
  return l;
}

bool known(const std::string& command) {
  return command == "open_url" || command == "open_path" || command == "reveal_item_in_dir";
}

namespace {

std::optional<std::string> scoped(const Args& a, const config::FsScope& scope, std::string* path) {
  if (auto e = a.str("path", path)) return e;
  if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) {
    return a.fail("not an absolute path: " + *path);
  }
  if (!scope.allows(*path)) return a.fail("path not allowed by the file-system scope: " + *path);
  return std::nullopt;
}

}  // namespace

void run(const config::FsScope& scope, const Launcher& launcher, const std::string& command,
         const json& args, std::function<void(Result)> done) {
  Args a("opener." + command, args);
  if (auto e = a.check_object()) return done(Result::fail(*e));
  if (command == "open_url") {
    std::string url;
    if (auto e = a.str("url", &url)) return done(Result::fail(*e));
    if (!url_allowed(url)) {
      return done(Result::fail(a.fail("only http, https and mailto addresses may be opened")));
    }
    std::string err = launcher.open_uri(url);
    return done(err.empty() ? Result::ok(nullptr) : Result::fail(a.fail(err)));
  }
  if (command == "open_path") {
    std::string path;
    if (auto e = scoped(a, scope, &path)) return done(Result::fail(*e));
    std::string err = launcher.open_uri(file_uri(path));
    return done(err.empty() ? Result::ok(nullptr) : Result::fail(a.fail(err)));
  }
  if (command == "reveal_item_in_dir") {
    std::string path;
    if (auto e = scoped(a, scope, &path)) return done(Result::fail(*e));
    // The file manager's own "show this item"; without one, the folder is opened instead.
    std::string folder = pathsvc::dirname(path);
    Launcher l = launcher;
    std::string who = a.who();
    launcher.show_item(file_uri(path), [l, folder, who, done](std::string err) {
      if (err.empty()) return done(Result::ok(nullptr));
      std::string err2 = l.open_uri(file_uri(folder));
      done(err2.empty() ? Result::ok(nullptr) : Result::fail(who + ": " + err2));
    });
    return;
  }
  done(Result::fail("opener." + command + ": unknown command"));
}

void shell_open(const config::AppContext& ctx, const Launcher& launcher, const json& args,
                std::function<void(Result)> done) {
  Args a("shell.open", args);
  if (auto e = a.check_object()) return done(Result::fail(*e));
  const char* key = first_present(args, {"path", "url"});
  std::string url;
  if (auto e = a.str(key ? key : "path", &url)) return done(Result::fail(*e));
  if (!config::shell_open_allowed(ctx, url)) {
    return done(Result::fail(a.fail("address not allowed by the shell-open scope: " + url)));
  }
  std::string err = launcher.open_uri(url);
  done(err.empty() ? Result::ok(nullptr) : Result::fail(a.fail(err)));
}

}  // namespace kolmo::services::opener
