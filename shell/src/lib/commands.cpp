#include <chrono>
#include <iterator>
#include <string_view>

#include "args.h"
#include "command_route.h"
#include "kolmo/commands.h"
#include "shell.h"
#include "startup.h"
#include "webshell/webshell.h"
#include "mesh_jobs.h"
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

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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
        diag("open_help_window: invalid URL " + printable(label) + " (" + printable(url) + "): not a valid address");
        return;
      }
      spec.help_url = url;
    } else if (config::origin_of(window_address(url, config::app_origin())) != config::app_origin()) {
      // Anything else is a page among the embedded assets: no local files, no other schemes.
      diag("open_help_window: invalid URL " + printable(label) + " (" + printable(url) +
           "): neither a web address nor a page of the application");
      return;
    }
    std::string err;
    if (!web.create_window(spec, &err)) {
      diag("open_help_window: failed to build " + printable(label) + ": " + printable(err));
    }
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
    if (!web.create_window(spec, &err)) diag(what + ": failed to build " + label + ": " + printable(err));
  });
  return label;
}

void open_plan_window(webshell::WebShell& web, ShellState& state, const char* who) {
  std::string label = next_tab_label(state.last_tab_ms, now_ms());
  std::string what = who;
  webshell::WebShell::post_main([&web, label, what] {
    webshell::WindowSpec spec;
    spec.label = label;
    spec.title = "Kolmo 5";
    spec.url = "index.html";
    if (const char* page = std::getenv("KOLMO_TEST_TAB_PAGE"); page && web.test_commands_enabled()) {
      spec.url = page;
    }
    std::string err;
    if (!web.create_window(spec, &err)) diag(what + ": failed to build " + label + ": " + printable(err));
  });
}

void route_menu_item(webshell::WebShell& web, ShellState& state, const std::string& id) {
  auto target = route_menu_click(state.last_focused->get(), web.window_labels(),
                                 [&web](const std::string& l) { return web.is_focused(l); });
  if (!target) return;
  web.emit_all("kolmo-menu-click", json{{"id", id}, {"target_window_label", *target}});
}

namespace {

// One call of one of the shell's own commands, the menu's or a test hook's.
struct ShellCall {
  webshell::WebShell& web;
  ShellState& state;
  webshell::Request& request;
  std::shared_ptr<webshell::Responder>& responder;
  Args args;  // "invalid args for command <name>: ..."

  // Answers with the reader's error text when there is one; true when there was.
  bool failed(const Args::Fault& fault) {
    if (fault) responder->error(*fault);
    return fault.has_value();
  }
  void not_found() { responder->error("command " + request.command + " not found"); }
};

using ShellHandler = void (*)(ShellCall& call);

// Commands that take named arguments accept an object, or nothing at all (the runner has already
// refused raw bytes).
bool json_body(ShellCall& c) { return !c.failed(c.args.check_object()); }

}  // namespace

// The shell's own commands.
namespace shell_commands {

void take_pending_open_files(ShellCall& c) {
  if (!json_body(c)) return;
  c.responder->ok(c.state.pending_opens.take());
}

void get_server_url_override(ShellCall& c) {
  if (!json_body(c)) return;
  auto v = c.state.server_url_override.get();
  c.responder->ok(v ? json(*v) : json(nullptr));
}

void install_kind(ShellCall& c) {
  if (!json_body(c)) return;
  c.responder->ok(shell::install_kind(real_install_probe()));
}

void ux_bridge_port(ShellCall& c) {
  if (!json_body(c)) return;
  c.responder->ok(nullptr);
}

// Runs on the mesh jobs: queued there with the window's other jobs, answered from their thread.
void mesh_op(ShellCall& c) {
  if (c.state.mesh_jobs == nullptr) return c.not_found();
  auto refused = c.state.mesh_jobs->submit(c.request.label, std::move(c.request.bytes),
                                           [responder = c.responder](meshops::ServiceResult r) {
                                             if (r.ok) {
                                               responder->ok_bytes(std::move(r.bytes));
                                             } else {
                                               responder->error(r.error);
                                             }
                                           });
  if (refused) c.responder->error(*refused);
}

#ifdef KOLMO_HAVE_HOSTOPS
void print_pdf(ShellCall& c) {
  hostops::PrintPdfRequest print;
  std::string err;
  if (!hostops::parse_print_pdf_request(c.request.bytes, &print, &err)) return c.responder->error(err);
  GtkWindow* parent = c.web.gtk_window(c.request.label);
  if (parent == nullptr) return c.responder->error("the caller's web view has no window");
  // Test runs confirm the print dialog unseen, printing to this file (or cancel it with "cancel").
  if (const char* target = std::getenv("KOLMO_TEST_PRINT_TO_FILE"); target && c.web.test_commands_enabled()) {
    const std::string t = target;
    hostops::set_print_test_hooks(t == "cancel" ? hostops::PrintTestHooks{std::nullopt, true}
                                                : hostops::PrintTestHooks{t, false});
  }
  hostops::print_pdf(parent, std::move(print), [responder = c.responder](std::optional<std::string> error) {
    if (error) {
      responder->error(*error);
    } else {
      responder->ok(nullptr);
    }
  });
}

// On the worker pool: the frame is checked there.
void clipboard_write(ShellCall& c) {
  try {
    std::string err = hostops::clipboard_write(c.request.bytes);
    if (err.empty()) {
      c.responder->ok(nullptr);
    } else {
      c.responder->error(err);
    }
  } catch (const std::exception& e) {
    c.responder->error(std::string("clipboard thread failed: ") + e.what());
  }
}

// On the worker pool: waits for the external programs.
void capture_screenshot(ShellCall& c) {
  if (!json_body(c)) return;
  std::vector<uint8_t> png;
  std::string err;
  if (hostops::capture_screenshot(&png, &err)) {
    c.responder->ok_bytes(std::move(png));
  } else {
    c.responder->error(err);
  }
}
#else
// Built without the host operations: nobody here prints, writes the clipboard or captures.
void print_pdf(ShellCall& c) { c.not_found(); }
void clipboard_write(ShellCall& c) { c.not_found(); }
void capture_screenshot(ShellCall& c) { c.not_found(); }
#endif

void quit_app(ShellCall& c) {
  if (!json_body(c)) return;
  c.responder->ok(nullptr);
  c.state.quit->start();
}

void open_new_tab_with_payload(ShellCall& c) {
  if (!json_body(c)) return;
  // A null payload is a payload: the new tab gets null.
  if (!c.request.args.is_object() || !c.request.args.contains("payload")) {
    return c.responder->error(c.args.fail("missing required key \"payload\""));
  }
  std::string title = "Kolmo 5";
  int width = 800, height = 600;
  if (c.failed(c.args.opt_str("title", &title)) ||
      c.failed(c.args.opt_integer("width", 1, 100000, &width)) ||
      c.failed(c.args.opt_integer("height", 1, 100000, &height))) {
    return;
  }
  c.responder->ok(open_tab_window(c.web, c.state, c.request.args["payload"], title, width, height,
                                  "open_new_tab_with_payload"));
}

void take_new_tab_payload_for_current_window(ShellCall& c) {
  if (!json_body(c)) return;
  if (!c.web.has_window(c.request.label)) return c.responder->error("the caller's web view has no window");
  auto v = c.state.pending_tab_payloads.take(c.request.label);
  c.responder->ok(v ? *v : json(nullptr));
}

void open_help_window(ShellCall& c) {
  if (!json_body(c)) return;
  std::string url, title, label;
  int width = 0, height = 0;
  if (c.failed(c.args.str("url", &url)) || c.failed(c.args.str("title", &title)) ||
      c.failed(c.args.integer("width", 1, 100000, &width)) ||
      c.failed(c.args.integer("height", 1, 100000, &height)) || c.failed(c.args.str("label", &label))) {
    return;
  }
  if (!is_help_label(label)) {
    // Other labels carry the rights and menu clicks of plan windows and the print window.
    return c.responder->error(c.args.fail("\"label\" must begin with \"help-\", not \"" + label + "\""));
  }
  shell::open_help_window(c.web, label, url, title, width, height);
  c.responder->ok(nullptr);
}

}  // namespace shell_commands

// The native menu: the items the pages' menus are built from.
namespace menu_commands {
namespace {

// The item "id" names, and the menu; null (answered) when there is no menu or no "id".
NativeMenu* menu_and_id(ShellCall& c, std::string* id) {
  if (c.state.menu == nullptr) {
    c.not_found();
    return nullptr;
  }
  if (c.failed(c.args.str("id", id))) return nullptr;
  return c.state.menu;
}

void answer_item(ShellCall& c, const std::string& id, bool found) {
  if (found) {
    c.responder->ok(nullptr);
  } else {
    c.responder->error("menu." + c.request.command.substr(5) + ": no menu item \"" + id + "\"");
  }
}

template <typename Value>
void answer_value(ShellCall& c, const std::string& id, const std::optional<Value>& v) {
  if (v) {
    c.responder->ok(*v);
  } else {
    answer_item(c, id, false);
  }
}

void set_menu(ShellCall& c) {
  if (c.state.menu == nullptr) return c.not_found();
  std::vector<MenuNode> tree;
  std::string err;
  json items = c.request.args.is_object() ? c.request.args.value("items", json()) : c.request.args;
  if (!parse_menu_tree(items, &tree, &err)) {
    return c.responder->error("menu." + c.request.command.substr(5) + ": " + err);
  }
  // Each window's page builds its own bar; a window that shows none keeps none.
  c.state.menu->set_window_menu(c.request.label, std::move(tree));
  c.responder->ok(nullptr);
}

// A switch of the item: "enabled", "checked".
template <typename Set>
void set_switch(ShellCall& c, const char* key, Set set) {
  std::string id;
  NativeMenu* menu = menu_and_id(c, &id);
  if (menu == nullptr) return;
  bool v = false;
  Args flag(c.args.who(), c.request.args, ArgWording::missing_typed);
  if (c.failed(flag.boolean(key, &v))) return;
  answer_item(c, id, (menu->*set)(c.request.label, id, v));
}

// A text of the item: "text", "accelerator".
template <typename Set>
void set_string(ShellCall& c, const char* key, Set set) {
  std::string id;
  NativeMenu* menu = menu_and_id(c, &id);
  if (menu == nullptr) return;
  std::string v;
  if (c.failed(c.args.str(key, &v))) return;
  answer_item(c, id, (menu->*set)(c.request.label, id, v));
}

}  // namespace

void set_as_app_menu(ShellCall& c) { set_menu(c); }
void set_as_window_menu(ShellCall& c) { set_menu(c); }
void is_checked(ShellCall& c) {
  std::string id;
  if (NativeMenu* menu = menu_and_id(c, &id)) answer_value(c, id, menu->is_checked(c.request.label, id));
}
void is_enabled(ShellCall& c) {
  std::string id;
  if (NativeMenu* menu = menu_and_id(c, &id)) answer_value(c, id, menu->is_enabled(c.request.label, id));
}
void set_enabled(ShellCall& c) { set_switch(c, "enabled", &NativeMenu::set_enabled); }
void set_checked(ShellCall& c) { set_switch(c, "checked", &NativeMenu::set_checked); }
void set_text(ShellCall& c) { set_string(c, "text", &NativeMenu::set_text); }
void set_accelerator(ShellCall& c) { set_string(c, "accelerator", &NativeMenu::set_accelerator); }

}  // namespace menu_commands

// Test builds: hooks the host's integration tests drive the page with.
namespace test_hooks {

void echo(ShellCall& c) {
  if (c.request.raw) {
    c.responder->ok_bytes(std::move(c.request.bytes));
  } else {
    c.responder->ok(c.request.args);
  }
}

void report(ShellCall& c) {
  std::string line = "kolmo-test: " + c.request.args.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  c.responder->ok(nullptr);
}

void quit(ShellCall& c) {
  c.responder->ok(nullptr);
  webshell::WebShell::post_main([&web = c.web] { web.quit(); });
}

void activate_menu(ShellCall& c) {
  if (c.state.menu == nullptr) return c.not_found();
  std::string label, id;
  if (c.failed(c.args.str("label", &label)) || c.failed(c.args.str("id", &id))) return;
  // An empty id only looks at the bar.
  bool activated = !id.empty() && c.state.menu->activate(label, id);
  c.responder->ok(json{{"activated", activated},
                       {"bar", c.state.menu->has_bar(label)},
                       {"titles", c.state.menu->top_titles(label)}});
}

void menu_click(ShellCall& c) {
  // Stands in for a click on a native menu item.
  std::string id;
  if (c.failed(c.args.str("id", &id))) return;
  c.responder->ok(nullptr);
  webshell::WebShell::post_main([&web = c.web, &state = c.state, id] { route_menu_item(web, state, id); });
}

void largest_asset(ShellCall& c) {
  std::string path;
  size_t best = 0;
  for (const auto& a : config::asset_table()) {
    if (a.raw_size > best) {
      best = a.raw_size;
      path = std::string(a.path);
    }
  }
  c.responder->ok(json{{"path", path}, {"size", best}});
}

void pending_count(ShellCall& c) {
  std::lock_guard lock(c.state.pending_opens.mutex);
  c.responder->ok(c.state.pending_opens.files.size());
}

void windows(ShellCall& c) { c.responder->ok(c.web.window_labels()); }

void mesh_jobs(ShellCall& c) { c.responder->ok(c.state.mesh_jobs ? c.state.mesh_jobs->count() : 0); }

void view(ShellCall& c) {
  std::string label;
  if (c.failed(c.args.str("label", &label))) return;
  c.responder->ok(c.web.test_view_info(label));
}

void eval(ShellCall& c) {
  std::string label, script;
  if (c.failed(c.args.str("label", &label)) || c.failed(c.args.str("script", &script))) return;
  c.web.test_eval(label, script, std::move(c.responder));
}

void click(ShellCall& c) {
  std::string label;
  int x = 0, y = 0;
  if (c.failed(c.args.str("label", &label)) || c.failed(c.args.integer("x", 1, 100000, &x)) ||
      c.failed(c.args.integer("y", 1, 100000, &y))) {
    return;
  }
  c.responder->ok(c.web.test_click(label, x, y));
}

void downloads(ShellCall& c) { c.responder->ok(c.web.test_downloads()); }

void slow_echo(ShellCall& c) {
  // Answers from the worker pool, to exercise answers that arrive from another thread.
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(c.request.bytes));
  c.web.pool().submit([bytes, responder = c.responder] { responder->ok_bytes(std::move(*bytes)); });
}

}  // namespace test_hooks

namespace {

// Row for row with the command table: the shell's handler of each command, null for the rest.
constexpr ShellHandler kHandlers[] = {
#define KOLMO_SERVICE_COMMAND(module, service, name, sets, body, runs_on) nullptr,
#define KOLMO_SHELL_COMMAND(module, service, name, sets, body, runs_on) &module##_commands::name,
#define KOLMO_BRIDGE_COMMAND(service, name, sets) nullptr,
#define KOLMO_UNANSWERED(service, name, sets) nullptr,
#include "kolmo/commands.def"
};
static_assert(std::size(kHandlers) == config::kCommandCount);

struct TestHook {
  std::string_view name;  // without the "__test_" in front
  ShellHandler handler;
};
constexpr TestHook kTestHooks[] = {
#define KOLMO_TEST_HOOK(name) {#name, &test_hooks::name},
#include "kolmo/commands.def"
};

ShellHandler test_hook_for(const std::string& command) {
  constexpr std::string_view kTestPrefix = "__test_";
  const std::string_view hook = std::string_view(command).substr(kTestPrefix.size());
  for (const auto& h : kTestHooks)
    if (h.name == hook) return h.handler;
  return nullptr;
}

// One call of a shell handler that owns what it was called with, so that it can run elsewhere.
std::function<void()> shell_work(webshell::WebShell& web, ShellState& state, ShellHandler handler,
                                 webshell::Request request, std::shared_ptr<webshell::Responder> responder) {
  struct Owned {
    webshell::Request request;
    std::shared_ptr<webshell::Responder> responder;
  };
  auto owned = std::make_shared<Owned>(Owned{std::move(request), std::move(responder)});
  return [&web, &state, handler, owned] {
    ShellCall call{web, state, owned->request, owned->responder,
                   Args("invalid args for command " + owned->request.command, owned->request.args,
                        ArgWording::bad_value)};
    handler(call);
  };
}

}  // namespace

void run_call(webshell::WebShell& web, ShellState& state, webshell::Request request,
              std::shared_ptr<webshell::Responder> responder) {
  const std::string command = request.command;
  const CommandRoute route = request.route ? *request.route : CommandRoute{};
  if (route.test_hook) {
    // Test hooks run on the main thread and take what they are given.
    ShellHandler hook = test_hook_for(command);
    if (hook == nullptr) return responder->error("command " + command + " not found");
    return shell_work(web, state, hook, std::move(request), std::move(responder))();
  }
  if (route.entry == nullptr) return responder->error("command " + command + " not found");
  const config::Command& entry = *route.entry;
  if (auto refusal = body_refusal(entry, command, request.raw)) return responder->error(*refusal);

  std::function<void()> work;
  switch (entry.handler) {
    case config::Handler::none:
      return responder->error("command " + command + " not found");
    case config::Handler::web_shell: {
      auto owned = std::make_shared<webshell::Request>(std::move(request));
      work = [&web, owned, responder] { web.run_bridge_command(*owned, responder); };
      break;
    }
    case config::Handler::shell:
    case config::Handler::menu:
      work = shell_work(web, state, kHandlers[&entry - config::command_table().data()], std::move(request), responder);
      break;
    default:
#ifdef KOLMO_HAVE_SERVICES
      if (state.services) {
        work = services::prepare_call(state.services, entry, std::move(request), responder);
        if (!work) return;  // answered
        break;
      }
#endif
      return responder->error("command " + command + " not found");
  }

  // Where the table says the command runs.
  switch (entry.runs_on) {
    case config::RunsOn::main_thread:
      // The mesh jobs take their work from here: the command queues it with its window's others.
    case config::RunsOn::mesh_jobs:
      work();
      return;
    case config::RunsOn::worker_pool: {
      const std::string who =
          entry.service.empty() ? std::string(entry.name) : std::string(entry.service) + "." + std::string(entry.name);
      web.pool().submit([work = std::move(work), responder, who] {
        try {
          work();
        } catch (const std::exception& e) {
          responder->error(who + ": " + e.what());
        }
      });
      return;
    }
  }
}

}  // namespace kolmo::shell
