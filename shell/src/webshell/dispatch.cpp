// Where a vetted request goes: capability check, the bridge's own services, then the host's handler.
#include "webshell_internal.h"

#include "kolmo/commands.h"
#include "lib/shell.h"
#include "lib/windows.h"

namespace kolmo::webshell {

void WebShell::dispatch(Request request, std::shared_ptr<Responder> responder) {
  const std::string where = " on window \"" + request.label + "\" at origin " +
                            (request.origin.empty() ? std::string("(none)") : request.origin);
  size_t colon = request.command.find(':');
  if (colon != std::string::npos) {
    std::string service = request.command.substr(0, colon);
    std::string command = request.command.substr(colon + 1);
    if (!config::command_allowed(context_, request.label, request.origin, service, command)) {
      responder->error(service + "." + command + " not allowed" + where);
      return;
    }
    if (request.command == "webview:create_webview_window" && request.args.is_object()) {
      // Pages do not choose what a new window may do: "main" exists once, tabs and help
      // windows come only from their own commands.
      auto label = request.args.find("label");
      if (label != request.args.end() && label->is_string() &&
          !shell::may_create_window(label->get<std::string>())) {
        responder->error("webview.create_webview_window: a page may open only the print window "
                         "\"preview\" and \"win-\" windows, not \"" +
                         label->get<std::string>() + "\"");
        return;
      }
    }
    if (dispatch_service(request, responder)) return;
    // Not one of the bridge's own services: the host's service modules take it.
    if (command_handler_) {
      command_handler_(std::move(request), std::move(responder));
      return;
    }
    responder->error("command " + request.command + " not found");
    return;
  }
  if (request.command.rfind("__test_", 0) == 0) {
    // Test hooks: test builds only, and only for the application's own pages.
    if (!test_commands_ || request.origin != config::app_origin() || !command_handler_) {
      responder->error("command " + request.command + " not found");
      return;
    }
    command_handler_(std::move(request), std::move(responder));
    return;
  }
  // The shell's own commands are listed in the capability sets under the empty service name.
  if (!config::command_allowed(context_, request.label, request.origin, "", request.command)) {
    bool known = config::find_command("", request.command) != nullptr;
    responder->error(known ? "command " + request.command + " not allowed" + where
                           : "command " + request.command + " not found");
    return;
  }
  if (command_handler_) {
    command_handler_(std::move(request), std::move(responder));
  } else {
    responder->error("command " + request.command + " not found");
  }
}

bool WebShell::dispatch_service(const Request& request, const std::shared_ptr<Responder>& responder) {
  const std::string& c = request.command;
  size_t colon = c.find(':');
  const config::Command* entry = config::find_command(c.substr(0, colon), c.substr(colon + 1));
  if (entry == nullptr || entry->handler != config::Handler::web_shell) return false;
  if (c == "window:destroy" || c == "window:close") {
    // The close protocol belongs to the window registry: "close" asks the page (which may
    // refuse), "destroy" closes without asking. Both act on the caller unless a label is given;
    // another window is only ever asked, so its close guard still decides.
    std::string target = request.label;
    if (request.args.is_object() && request.args.contains("label") && request.args["label"].is_string()) {
      target = request.args["label"].get<std::string>();
    }
    responder->ok(nullptr);
    bool destroy = c == "window:destroy" && target == request.label;
    // After the answer, so the page that closes itself still gets it.
    post_main([this, target, destroy] {
      if (destroy) {
        destroy_window(target);
      } else {
        request_close(target);
      }
    });
    return true;
  }
  auto view_it = views_.find(request.label);
  auto str_arg = [&](const char* name, std::string* out) {
    if (!request.args.is_object() || !request.args.contains(name) || !request.args[name].is_string()) {
      responder->error("invalid args for " + c + ": missing string \"" + name + "\"");
      return false;
    }
    *out = request.args[name].get<std::string>();
    return true;
  };
  if (c == "event:listen" || c == "event:unlisten") {
    std::string event;
    if (!str_arg("event", &event)) return true;
    if (view_it != views_.end()) {
      if (c == "event:listen") {
        view_it->second->events.insert(event);
      } else {
        view_it->second->events.erase(event);
      }
    }
    responder->ok(nullptr);
    return true;
  }
  if (c == "event:emit" || c == "event:emit_to") {
    std::string event, target;
    if (!str_arg("event", &event)) return true;
    if (c == "event:emit_to" && !str_arg("target", &target)) return true;
    // Events only the host sends: a page that could send them would open files, run menu
    // entries or close windows in other windows.
    if (event == "file-open" || event == kCloseRequestedEvent || event == "kolmo-menu-click") {
      responder->error(c + ": \"" + event + "\" is sent only by the host");
      return true;
    }
    json payload = request.args.is_object() && request.args.contains("payload")
                       ? request.args["payload"]
                       : json();
    if (c == "event:emit") {
      auto it = app_listeners_.find(event);
      if (it != app_listeners_.end()) {
        for (auto& l : it->second) l(request.label, payload);
      }
      emit_all(event, payload);
    } else {
      emit_to(target, event, payload);
    }
    responder->ok(nullptr);
    return true;
  }
  responder->error("command " + c + " not found");
  return true;
}

}  // namespace kolmo::webshell
