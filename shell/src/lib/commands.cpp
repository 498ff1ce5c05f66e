#include <cmath>

#include "shell.h"
#include "startup.h"
#include "webshell/webshell.h"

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

}  // namespace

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
    if (c == "__test_slow_echo") {
      // Answers from the worker pool, to exercise answers that arrive from another thread.
      auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(request.bytes));
      web.pool().submit([bytes, responder] { responder->ok_bytes(std::move(*bytes)); });
      return;
    }
  }

  responder->error("command " + c + " not found");
}

}  // namespace kolmo::shell
