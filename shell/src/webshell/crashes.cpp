// A window whose web process was lost: loaded again a few times, then an error page.
#include "webshell_internal.h"

#include "lib/shell.h"

namespace kolmo::webshell {

void WebShell::on_web_process_terminated(View* view, WebKitWebProcessTerminationReason reason) {
  view->events.clear();
  // Ended on purpose by the host itself: nothing to replace.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const std::string why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  ++view->crashes;
  if (view->crashes <= kMaxReloads) {
    shell::diag("kolmo-shell: the web process of window " + view->label + " " + why +
             "; loading its page again (" + std::to_string(view->crashes) + " of " +
             std::to_string(kMaxReloads) + ")");
    webkit_web_view_reload(view->web_view);
    return;
  }
  shell::diag("kolmo-shell: the web process of window " + view->label + " " + why + " " +
           std::to_string(view->crashes) + " times; showing an error page");
  // An empty page of no origin: no bridge, nothing of the application.
  static constexpr const char* kErrorPage =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Kolmo 5</title></head>"
      "<body style=\"font-family:sans-serif;margin:2em\"><h1>This window stopped working</h1>"
      "<p>Its page ended unexpectedly several times and was not loaded again. Close the window "
      "and open it again; if that does not help, restart Kolmo 5.</p></body></html>";
  webkit_web_view_load_html(view->web_view, kErrorPage, "about:blank");
}

}  // namespace kolmo::webshell
