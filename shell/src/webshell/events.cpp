// Events between pages and the host: only pages that listen to an event receive it.
#include "webshell_internal.h"

namespace kolmo::webshell {

void WebShell::listen_app(const std::string& event, AppEventListener listener) {
  app_listeners_[event].push_back(std::move(listener));
}

void deliver_event(WebKitWebView* web_view, const std::string& event, const json& payload) {
  std::string script = "window.__kolmoShell && window.__kolmoShell.__dispatch(" +
                       json(event).dump() + "," +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebShell::emit_all(const std::string& event, const json& payload) {
  for (const auto& [label, view] : views_) {
    if (view->alive && view->events.count(event)) deliver_event(view->web_view, event, payload);
  }
}

bool WebShell::listens(const std::string& label, const std::string& event) const {
  auto it = views_.find(label);
  return it != views_.end() && it->second->alive && it->second->events.count(event) != 0;
}

bool WebShell::emit_to(const std::string& label, const std::string& event, const json& payload) {
  auto it = views_.find(label);
  if (it == views_.end()) return false;
  if (it->second->alive && it->second->events.count(event)) {
    deliver_event(it->second->web_view, event, payload);
  }
  return true;
}

void WebShell::refresh_view(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end() || !it->second->alive) return;
  // A change of a pixel no one can see (a one-pixel mark at the corner whose near-transparent
  // colour flips): the page's next frame covers the whole view again.
  // The frame is asked for a little later: the menu's window is taken off the screen after it
  // says it closed, and a frame drawn before that leaves the uncovered area to the background.
  static const std::string script =
      "setTimeout(() => { const b = document.body; if (!b) return;"
      " let p = document.getElementById('kolmo-repaint');"
      " if (!p) { p = document.createElement('div'); p.id = 'kolmo-repaint'; p.setAttribute('aria-hidden', 'true');"
      " p.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';"
      " b.appendChild(p); }"
      " p.style.backgroundColor = p.style.backgroundColor === 'rgba(0, 0, 0, 0.01)' ? 'rgba(0, 0, 0, 0.02)' : 'rgba(0, 0, 0, 0.01)';"
      " }, 80);";
  webkit_web_view_evaluate_javascript(it->second->web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kolmo::webshell
