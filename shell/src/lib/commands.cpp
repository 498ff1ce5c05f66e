#include <chrono>
#include <cmath>

#include "shell.h"
#include "startup.h"
#include "webshell/webshell.h"
#include "native_menu.h"
#include "windows.h"

#include "meshops/service.h"
#ifdef KOLMO_HAVE_SERVICES
#include "services/services.h"
#endif
#ifdef KOLMO_HAVE_HOSTOPS
#include "clipboard/clipboard.h"
#include "print_pdf/print_pdf.h"
#include "screenshot/screenshot.h"
#endif

namespace kolmo::shell {

using nlohmann::json;

namespace {

// Commands that take named arguments accept an object, or nothing at all.
bool json_body(const webshell::Request& r, const std::shared_ptr<webshell::Responder>& responder) {
  if (r.raw) {
    responder->error("invalid args for command " + r.command + ": expected a JSON object");
    return false;
  }
  if (!r.args.is_null() && !r.args.is_object()) {
    responder->error("invalid args for command " + r.command + ": expected a JSON object");
    return false;
  }
  return true;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Reads an optional member: absent or null gives `fallback`; another type is an argument error.
template <typename T>
bool optional_arg(const webshell::Request& r, const char* name, T fallback, T* out,
                  const std::shared_ptr<webshell::Responder>& responder) {
  *out = fallback;
  if (!r.args.is_object() || !r.args.contains(name) || r.args[name].is_null()) return true;
  const auto& v = r.args[name];
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_string()) {
      *out = v.get<std::string>();
      return true;
    }
  } else {
    if (v.is_number()) {
      double d = v.get<double>();
      if (std::isfinite(d) && d >= 1 && d <= 100000) {
        *out = static_cast<T>(d);
        return true;
      }
    }
  }
  responder->error("invalid args for command " + r.command + ": bad value for \"" + name + "\"");
  return false;
}

template <typename T>
bool required_arg(const webshell::Request& r, const char* name, T* out,
                  const std::shared_ptr<webshell::Responder>& responder) {
  if (!r.args.is_object() || !r.args.contains(name) || r.args[name].is_null()) {
    responder->error("invalid args for command " + r.command + ": missing required key \"" + name + "\"");
    return false;
  }
  return optional_arg<T>(r, name, T{}, out, responder);
}

void open_help_window(webshell::WebShell& web, const std::string& label, const std::string& url,
                      const std::string& title, int width, int height) {
  if (web.has_window(label)) {
    web.present_window(label);
    return;
  }
  webshell::WebShell::post_main([&web, label, url, title, width, height] {
    webshell::WindowSpec spec;
    spec.kind = webshell::WindowSpec::Kind::Help;
    spec.label = label;
    spec.title = title;
    spec.width = width;
    spec.height = height;
    spec.url = url;
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
      if (!config::parse_url_origin(url)) {
        diag("open_help_window: invalid URL " + label + " (" + url + "): not a valid address");
        return;
      }
      spec.help_url = url;
    } else if (config::origin_of(window_address(url, config::app_origin())) != config::app_origin()) {
      // Anything else is a page among the embedded assets: no local files, no other schemes.
      diag("open_help_window: invalid URL " + label + " (" + url +
           "): neither a web address nor a page of the application");
      return;
    }
    std::string err;
    if (!web.create_window(spec, &err)) diag("open_help_window: failed to build " + label + ": " + err);
  });
}

}  // namespace

std::string open_tab_window(webshell::WebShell& web, ShellState& state, const nlohmann::json& payload,
                            const std::string& title, int width, int height, const char* who) {
  std::string label = next_tab_label(state.last_tab_ms, now_ms());
  // Stored before the window exists, so its page always finds it.
  state.pending_tab_payloads.put(label, payload);
  std::string what = who;
  webshell::WebShell::post_main([&web, label, title, width, height, what] {
    webshell::WindowSpec spec;
    spec.label = label;
    spec.title = title;
    spec.url = "index.html#loadfromparent";
    if (const char* page = std::getenv("KOLMO_TEST_TAB_PAGE"); page && web.test_commands_enabled()) {
      spec.url = page;
    }
    spec.width = width;
    spec.height = height;
    std::string err;
    if (!web.create_window(spec, &err)) diag(what + ": failed to build " + label + ": " + err);
  });
  return label;
}

void route_menu_item(webshell::WebShell& web, ShellState& state, const std::string& id) {
  auto target = route_menu_click(state.last_focused->get(), web.window_labels(),
                                 [&web](const std::string& l) { return web.is_focused(l); });
  if (!target) return;
  web.emit_all("kolmo-menu-click", json{{"id", id}, {"target_window_label", *target}});
}

void handle_shell_command(webshell::WebShell& web, ShellState& state, webshell::Request request,
                          std::shared_ptr<webshell::Responder> responder) {
  const std::string& c = request.command;

  if (c == "take_pending_open_files") {
    if (!json_body(request, responder)) return;
    responder->ok(state.pending_opens.take());
    return;
  }
  if (c == "get_server_url_override") {
    if (!json_body(request, responder)) return;
    auto v = state.server_url_override.get();
    responder->ok(v ? json(*v) : json(nullptr));
    return;
  }
  if (c == "install_kind") {
    if (!json_body(request, responder)) return;
    responder->ok(install_kind(real_install_probe()));
    return;
  }
  if (c == "ux_bridge_port") {
    if (!json_body(request, responder)) return;
    responder->ok(nullptr);
    return;
  }

  if (c == "mesh_op") {
    if (!request.raw) {
      responder->error("mesh_op expects a raw byte payload");
      return;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(request.bytes));
    web.pool().submit([bytes, responder] {
      try {
        meshops::ServiceResult r = meshops::handle_bytes(bytes->data(), bytes->size());
        if (r.ok) {
          responder->ok_bytes(std::move(r.bytes));
        } else {
          responder->error(r.error);
        }
      } catch (const std::exception& e) {
        responder->error(std::string("mesh backend thread failed: ") + e.what());
      } catch (...) {
        responder->error("mesh backend thread failed: unknown failure");
      }
    });
    return;
  }
#ifdef KOLMO_HAVE_HOSTOPS
  if (c == "print_pdf") {
    if (!request.raw) {
      responder->error("print_pdf expects a raw byte payload");
      return;
    }
    hostops::PrintPdfRequest print;
    std::string err;
    if (!hostops::parse_print_pdf_request(request.bytes, &print, &err)) {
      responder->error(err);
      return;
    }
    GtkWindow* parent = web.gtk_window(request.label);
    if (parent == nullptr) {
      responder->error("the caller's web view has no window");
      return;
    }
    hostops::print_pdf(parent, std::move(print), [responder](std::optional<std::string> error) {
      if (error) {
        responder->error(*error);
      } else {
        responder->ok(nullptr);
      }
    });
    return;
  }
  if (c == "clipboard_write") {
    if (!request.raw) {
      responder->error("clipboard_write expects a raw byte payload");
      return;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(request.bytes));
    web.pool().submit([bytes, responder] {
      try {
        std::string err = hostops::clipboard_write(*bytes);
        if (err.empty()) {
          responder->ok(nullptr);
        } else {
          responder->error(err);
        }
      } catch (const std::exception& e) {
        responder->error(std::string("clipboard thread failed: ") + e.what());
      }
    });
    return;
  }
  if (c == "capture_screenshot") {
    if (!json_body(request, responder)) return;
    web.pool().submit([responder] {
      std::vector<uint8_t> png;
      std::string err;
      if (hostops::capture_screenshot(&png, &err)) {
        responder->ok_bytes(std::move(png));
      } else {
        responder->error(err);
      }
    });
    return;
  }
#endif
  if (c.rfind("menu:", 0) == 0 && state.menu != nullptr) {
    NativeMenu& menu = *state.menu;
    std::string sub = c.substr(5);
    if (sub == "set_as_app_menu" || sub == "set_as_window_menu") {
      std::vector<MenuNode> tree;
      std::string err;
      json items = request.args.is_object() ? request.args.value("items", json()) : request.args;
      if (!parse_menu_tree(items, &tree, &err)) {
        responder->error("menu." + sub + ": " + err);
        return;
      }
      menu.set_app_menu(std::move(tree));
      responder->ok(nullptr);
      return;
    }
    std::string id;
    if (!required_arg<std::string>(request, "id", &id, responder)) return;
    auto unknown = [&] { responder->error("menu." + sub + ": no menu item \"" + id + "\""); };
    if (sub == "is_checked" || sub == "is_enabled") {
      auto v = sub == "is_checked" ? menu.is_checked(id) : menu.is_enabled(id);
      if (v) responder->ok(*v); else unknown();
      return;
    }
    if (sub == "set_enabled" || sub == "set_checked") {
      const char* key = sub == "set_enabled" ? "enabled" : "checked";
      if (!request.args.contains(key) || !request.args[key].is_boolean()) {
        responder->error("invalid args for command " + c + ": missing boolean \"" + key + "\"");
        return;
      }
      bool v = request.args[key].get<bool>();
      bool ok = sub == "set_enabled" ? menu.set_enabled(id, v) : menu.set_checked(id, v);
      if (ok) responder->ok(nullptr); else unknown();
      return;
    }
    if (sub == "set_text" || sub == "set_accelerator") {
      const char* key = sub == "set_text" ? "text" : "accelerator";
      std::string v;
      if (!required_arg<std::string>(request, key, &v, responder)) return;
      bool ok = sub == "set_text" ? menu.set_text(id, v) : menu.set_accelerator(id, v);
      if (ok) responder->ok(nullptr); else unknown();
      return;
    }
  }
  if (c == "quit_app") {
    if (!json_body(request, responder)) return;
    responder->ok(nullptr);
    state.quit->start();
    return;
  }
  if (c == "open_new_tab_with_payload") {
    if (!json_body(request, responder)) return;
    if (!request.args.is_object() || !request.args.contains("payload")) {
      responder->error("invalid args for command open_new_tab_with_payload: missing required key \"payload\"");
      return;
    }
    std::string title;
    int width = 0, height = 0;
    if (!optional_arg<std::string>(request, "title", "Kolmo 5", &title, responder)) return;
    if (!optional_arg<int>(request, "width", 800, &width, responder)) return;
    if (!optional_arg<int>(request, "height", 600, &height, responder)) return;
    responder->ok(open_tab_window(web, state, request.args["payload"], title, width, height,
                                  "open_new_tab_with_payload"));
    return;
  }
  if (c == "take_new_tab_payload_for_current_window") {
    if (!json_body(request, responder)) return;
    if (!web.has_window(request.label)) {
      responder->error("the caller's web view has no window");
      return;
    }
    auto v = state.pending_tab_payloads.take(request.label);
    responder->ok(v ? *v : json(nullptr));
    return;
  }
  if (c == "open_help_window") {
    if (!json_body(request, responder)) return;
    std::string url, title, label;
    int width = 0, height = 0;
    if (!required_arg<std::string>(request, "url", &url, responder) ||
        !required_arg<std::string>(request, "title", &title, responder) ||
        !required_arg<int>(request, "width", &width, responder) ||
        !required_arg<int>(request, "height", &height, responder) ||
        !required_arg<std::string>(request, "label", &label, responder)) {
      return;
    }
    if (!is_help_label(label)) {
      // Other labels carry the rights and menu clicks of plan windows and the print window.
      responder->error("invalid args for command open_help_window: \"label\" must begin with "
                       "\"help-\", not \"" + label + "\"");
      return;
    }
    open_help_window(web, label, url, title, width, height);
    responder->ok(nullptr);
    return;
  }

  if (web.test_commands_enabled()) {
    // Test builds: hooks the host's integration tests drive the page with.
    if (c == "__test_echo") {
      if (request.raw) {
        responder->ok_bytes(std::move(request.bytes));
      } else {
        responder->ok(request.args);
      }
      return;
    }
    if (c == "__test_report") {
      std::string line = "kolmo-test: " + request.args.dump() + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      responder->ok(nullptr);
      return;
    }
    if (c == "__test_quit") {
      responder->ok(nullptr);
      webshell::WebShell::post_main([&web] { web.quit(); });
      return;
    }
    if (c == "__test_activate_menu" && state.menu != nullptr) {
      std::string label, id;
      if (!required_arg<std::string>(request, "label", &label, responder) ||
          !required_arg<std::string>(request, "id", &id, responder)) {
        return;
      }
      responder->ok(json{{"activated", state.menu->activate(label, id)}, {"bar", state.menu->has_bar(label)}});
      return;
    }
    if (c == "__test_menu_click") {
      // Stands in for a click on a native menu item.
      std::string id;
      if (!required_arg<std::string>(request, "id", &id, responder)) return;
      responder->ok(nullptr);
      webshell::WebShell::post_main([&web, &state, id] { route_menu_item(web, state, id); });
      return;
    }
    if (c == "__test_largest_asset") {
      std::string path;
      size_t best = 0;
      for (const auto& a : config::asset_table()) {
        if (a.raw_size > best) {
          best = a.raw_size;
          path = std::string(a.path);
        }
      }
      responder->ok(json{{"path", path}, {"size", best}});
      return;
    }
    if (c == "__test_pending_count") {
      std::lock_guard lock(state.pending_opens.mutex);
      responder->ok(state.pending_opens.files.size());
      return;
    }
    if (c == "__test_windows") {
      responder->ok(web.window_labels());
      return;
    }
    if (c == "__test_view") {
      std::string label;
      if (!required_arg<std::string>(request, "label", &label, responder)) return;
      responder->ok(web.test_view_info(label));
      return;
    }
    if (c == "__test_eval") {
      std::string label, script;
      if (!required_arg<std::string>(request, "label", &label, responder) ||
          !required_arg<std::string>(request, "script", &script, responder)) {
        return;
      }
      web.test_eval(label, script, std::move(responder));
      return;
    }
    if (c == "__test_click") {
      std::string label;
      int x = 0, y = 0;
      if (!required_arg<std::string>(request, "label", &label, responder) ||
          !required_arg<int>(request, "x", &x, responder) || !required_arg<int>(request, "y", &y, responder)) {
        return;
      }
      responder->ok(web.test_click(label, x, y));
      return;
    }
    if (c == "__test_downloads") {
      responder->ok(web.test_downloads());
      return;
    }
    if (c == "__test_slow_echo") {
      // Answers from the worker pool, to exercise answers that arrive from another thread.
      auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(request.bytes));
      web.pool().submit([bytes, responder] { responder->ok_bytes(std::move(*bytes)); });
      return;
    }
  }

#ifdef KOLMO_HAVE_SERVICES
  if (c.find(':') != std::string::npos && state.services != nullptr &&
      services::handle_service(*state.services, request, responder)) {
    return;
  }
#endif
  responder->error("command " + c + " not found");
}

}  // namespace kolmo::shell
