#include "services.h"

#include <map>

#include "common.h"
#include "kolmo/commands.h"
#include "fs_service.h"
#include "gtk_services.h"
#include "http_service.h"
#include "image_service.h"
#include "info_service.h"
#include "lib/startup.h"
#include "opener_service.h"
#include "path_service.h"

namespace kolmo::services {
namespace {

// One client per shell, made on the main thread at first use. It stays until the process ends:
// requests still running at exit simply go with it.
httpsvc::Client& http_client(webshell::WebShell& web) {
  static auto* clients = new std::map<webshell::WebShell*, httpsvc::Client*>();
  auto& c = (*clients)[&web];
  if (!c) c = new httpsvc::Client(web.http_scope());
  return *c;
}

const pathsvc::Folders& folders(const config::AppContext& ctx) {
  static const pathsvc::Folders f = pathsvc::real_folders(ctx.identifier);
  return f;
}

const std::string& install_kind() {
  static const std::string k = shell::install_kind(shell::real_install_probe());
  return k;
}

// The service modules here answer the commands the table gives to one of them; the bridge's own
// commands and the shell's are answered elsewhere, and Handler::none by nobody.
const config::Command* module_command(const std::string& service, const std::string& command) {
  const config::Command* entry = config::find_command(service, command);
  if (entry == nullptr) return nullptr;
  switch (entry->handler) {
    case config::Handler::none:
    case config::Handler::web_shell:
    case config::Handler::shell:
      return nullptr;
    default:
      return entry;
  }
}

}  // namespace

bool known(const std::string& service, const std::string& command) {
  return module_command(service, command) != nullptr;
}

bool handle_service(ServiceHost& host, webshell::Request& request,
                    std::shared_ptr<webshell::Responder> responder) {
  size_t colon = request.command.find(':');
  if (colon == std::string::npos || host.web == nullptr) return false;
  const std::string service = request.command.substr(0, colon);
  const std::string command = request.command.substr(colon + 1);
  const config::Command* entry = module_command(service, command);
  if (entry == nullptr) return false;
  const std::string who = service + "." + command;

  json args = request.raw ? json::object() : request.args;
  std::vector<uint8_t> payload;
  bool has_payload = false;
  if (request.raw) {
    if (entry->body == config::Body::framed) {
      // Named arguments framed in front of the bytes.
      std::string err;
      if (!split_raw_frame(request.bytes, &args, &payload, &err)) {
        responder->error(who + ": " + err);
        return true;
      }
    } else if (entry->body == config::Body::bytes) {
      payload = std::move(request.bytes);
    } else {
      responder->error(who + ": expects JSON arguments, not raw bytes");
      return true;
    }
    has_payload = true;
  }

  auto done = [responder](Result r) { send(r, *responder); };
  webshell::WebShell& web = *host.web;
  const std::string label = request.label;

  if (entry->runs_on == config::RunsOn::worker_pool) {
    // The disk may be slow, decoding takes a while: off the main thread.
    auto shared = std::make_shared<std::tuple<json, std::vector<uint8_t>>>(std::move(args), std::move(payload));
    const config::Handler handler = entry->handler;
    web.pool().submit([&web, handler, who, label, command, shared, has_payload, responder] {
      Result r;
      try {
        const json& a = std::get<0>(*shared);
        const std::vector<uint8_t>& bytes = std::get<1>(*shared);
        if (handler == config::Handler::fs) {
          r = fsvc::run(web.fs_scope(), command, a, bytes, has_payload);
        } else {
          r = image::run(web.fs_scope(), label, command, a, bytes, has_payload);
        }
      } catch (const std::exception& e) {
        r = Result::fail(who + ": " + e.what());
      }
      send(r, *responder);
    });
    return true;
  }

  switch (entry->handler) {
    case config::Handler::resources:
      done(image::close_resource(label, args));
      return true;
    case config::Handler::path:
      done(pathsvc::run(folders(web.context()), command, args));
      return true;
    case config::Handler::os:
      done(info::os_run(command));
      return true;
    case config::Handler::app:
      done(info::app_run(web.context(), install_kind(), command));
      return true;
    case config::Handler::opener:
      opener::run(web.fs_scope(), opener::desktop_launcher(), command, args, done);
      return true;
    case config::Handler::shell_open:
      opener::shell_open(web.context(), opener::desktop_launcher(), args, done);
      return true;
    case config::Handler::http:
      http_client(web).run(label, command, args, std::move(payload), has_payload, done);
      return true;
    case config::Handler::dialog:
      gtksvc::dialog_run(host, label, command, args, done);
      return true;
    case config::Handler::clipboard:
      gtksvc::clipboard_run(host, label, command, args, payload, has_payload, done);
      return true;
    case config::Handler::window:
      done(gtksvc::window_run(host, label, command, args));
      return true;
    case config::Handler::webview:
      gtksvc::webview_run(host, label, command, args, done);
      return true;
    default:
      break;
  }
  return false;
}

}  // namespace kolmo::services
