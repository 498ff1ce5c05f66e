#include "services.h"

#include <map>

#include "common.h"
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

// Commands whose raw body carries named arguments in front of the bytes.
bool takes_framed_body(const std::string& service, const std::string& command) {
  return (service == "fs" && command == "write_file") ||
         (service == "http" && (command == "fetch" || command == "fetch_send")) ||
         (service == "clipboard-manager" && command == "write_image");
}
// Commands whose raw body is the bytes alone.
bool takes_plain_body(const std::string& service, const std::string& command) {
  return service == "image" && command == "from_bytes";
}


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

}  // namespace

bool known(const std::string& s, const std::string& c) {
  if (s == "fs") return fsvc::known(c);
  if (s == "path") return pathsvc::known(c);
  if (s == "opener") return opener::known(c);
  if (s == "shell") return c == "open";
  if (s == "os") return info::os_known(c);
  if (s == "app") return info::app_known(c);
  if (s == "http") return httpsvc::Client::known(c);
  if (s == "image") return image::known(c);
  if (s == "resources") return c == "close";
  if (s == "dialog") return gtksvc::dialog_known(c);
  if (s == "clipboard-manager") return gtksvc::clipboard_known(c);
  if (s == "window") return gtksvc::window_known(c);
  if (s == "webview") return gtksvc::webview_known(c);
  return false;
}

bool handle_service(ServiceHost& host, webshell::Request& request,
                    std::shared_ptr<webshell::Responder> responder) {
  size_t colon = request.command.find(':');
  if (colon == std::string::npos || host.web == nullptr) return false;
  const std::string service = request.command.substr(0, colon);
  const std::string command = request.command.substr(colon + 1);
  if (!known(service, command)) return false;
  const std::string who = service + "." + command;

  json args = request.raw ? json::object() : request.args;
  std::vector<uint8_t> payload;
  bool has_payload = false;
  if (request.raw) {
    if (takes_framed_body(service, command)) {
      std::string err;
      if (!split_raw_frame(request.bytes, &args, &payload, &err)) {
        responder->error(who + ": " + err);
        return true;
      }
    } else if (takes_plain_body(service, command)) {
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

  if (service == "fs") {
    // The disk may be slow: off the main thread.
    auto shared = std::make_shared<std::tuple<json, std::vector<uint8_t>>>(std::move(args), std::move(payload));
    web.pool().submit([&web, command, shared, has_payload, responder] {
      Result r;
      try {
        r = fsvc::run(web.fs_scope(), command, std::get<0>(*shared), std::get<1>(*shared), has_payload);
      } catch (const std::exception& e) {
        r = Result::fail("fs." + command + ": " + e.what());
      }
      send(r, *responder);
    });
    return true;
  }
  if (service == "image" || service == "resources") {
    if (service == "resources") {
      done(image::close_resource(label, args));
      return true;
    }
    auto shared = std::make_shared<std::tuple<json, std::vector<uint8_t>>>(std::move(args), std::move(payload));
    web.pool().submit([&web, label, command, shared, has_payload, responder] {
      Result r;
      try {
        r = image::run(web.fs_scope(), label, command, std::get<0>(*shared), std::get<1>(*shared), has_payload);
      } catch (const std::exception& e) {
        r = Result::fail("image." + command + ": " + e.what());
      }
      send(r, *responder);
    });
    return true;
  }
  if (service == "path") {
    done(pathsvc::run(folders(web.context()), command, args));
    return true;
  }
  if (service == "os") {
    done(info::os_run(command));
    return true;
  }
  if (service == "app") {
    done(info::app_run(web.context(), install_kind(), command));
    return true;
  }
  if (service == "opener") {
    opener::run(web.fs_scope(), opener::desktop_launcher(), command, args, done);
    return true;
  }
  if (service == "shell") {
    opener::shell_open(web.context(), opener::desktop_launcher(), args, done);
    return true;
  }
  if (service == "http") {
    http_client(web).run(label, command, args, std::move(payload), has_payload, done);
    return true;
  }
  if (service == "dialog") {
    gtksvc::dialog_run(host, label, command, args, done);
    return true;
  }
  if (service == "clipboard-manager") {
    gtksvc::clipboard_run(host, label, command, args, payload, has_payload, done);
    return true;
  }
  if (service == "window") {
    done(gtksvc::window_run(host, label, command, args));
    return true;
  }
  if (service == "webview") {
    gtksvc::webview_run(host, label, command, args, done);
    return true;
  }
  return false;
}

}  // namespace kolmo::services
