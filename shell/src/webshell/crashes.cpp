// A window whose web process was lost: loaded again a few times, each time after a longer wait,
// then an error page that is never loaded again; should even that page's process be lost, a plain
// message of the window's own. A web process that ends before it has started ends up there too,
// instead of taking the program with it.
#include "webshell_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/shell.h"

namespace kolmo::webshell {

namespace {

constexpr const char* kLostTitle = "This window stopped working";
constexpr const char* kLostText =
    "Its page ended unexpectedly several times and was not loaded again. Close the window and open "
    "it again; if that does not help, restart Kolmo 5.";

gboolean reload_later(gpointer data) {
  auto* view = static_cast<WebShell::View*>(data);
  view->reload_timer = 0;
  view->reloading = true;
  webkit_web_view_reload(view->web_view);
  return G_SOURCE_REMOVE;
}

gboolean show_error_page(gpointer data) {
  auto* view = static_cast<WebShell::View*>(data);
  view->reload_timer = 0;
  // An empty page of no origin: no bridge, nothing of the application.
  const std::string page = std::string(
                               "<!doctype html><html><head><meta charset=\"utf-8\"><title>Kolmo 5</title></head>"
                               "<body style=\"font-family:sans-serif;margin:2em\"><h1>") +
                           kLostTitle + "</h1><p>" + kLostText + "</p></body></html>";
  webkit_web_view_load_html(view->web_view, page.c_str(), "about:blank");
  return G_SOURCE_REMOVE;
}

// The window's web view makes way for a label: nothing of it is loaded again.
void show_message(WebShell::View* view) {
  if (view->reload_timer != 0) g_source_remove(view->reload_timer);
  view->reload_timer = 0;
  gtk_widget_hide(GTK_WIDGET(view->web_view));
  g_autofree gchar* markup = g_markup_printf_escaped("<big><b>%s</b></big>\n\n%s", kLostTitle, kLostText);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_box_pack_start(GTK_BOX(view->box), label, TRUE, TRUE, 0);
  gtk_widget_show(label);
}

// ---------------------------------------------------------------- processes that end as they start
//
// The engine starts each of its processes (web, network, GPU) with GIO's
// g_subprocess_launcher_spawnv, handing the child one end of a socket on which the child's first
// act is to send its process id, and waits for that id on the main thread. A child that ends before
// it sends it (killed at once, out of memory, a resource limit hit while it loads) leaves the
// engine with an empty read, which it answers with g_error, and that aborts the program whatever a
// log handler does: every window is lost. So the program provides g_subprocess_launcher_spawnv in
// front of GIO's own: it spawns as GIO does, and while the engine waits, a watcher keeps a copy of
// the child's end of that socket. Should the child end first, a process of the watcher's sends its
// own id in the child's place and ends: the engine's wait is over, the child's connection is found
// closed, and the page's process is taken as crashed, which the window handles as any crash.

// The descriptor of the id socket when `argv` starts one of the engine's processes, else -1.
int engine_id_socket(const gchar* const* argv) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  const char* slash = std::strrchr(argv[0], '/');
  const std::string_view name = slash ? slash + 1 : argv[0];
  if (name != "WebKitWebProcess" && name != "WebKitNetworkProcess" && name != "WebKitGPUProcess") return -1;
  // The program, the process's number, the connection and the id socket, nothing more.
  for (int i = 1; i < 4; ++i) {
    if (argv[i] == nullptr || *argv[i] == '\0' || std::strspn(argv[i], "0123456789") != std::strlen(argv[i])) return -1;
  }
  if (argv[4] != nullptr) return -1;
  const int fd = std::atoi(argv[3]);
  int domain = 0;
  socklen_t len = sizeof domain;
  if (fd < 3 || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) return -1;
  return fd;
}

// Waits until the engine has the child's id (it closes its end of the socket) or the child ends
// without having sent it (at once when `pidfd` is -1: the child is gone already); then sends an id
// in its place.
void stand_in_for(pid_t child, int pidfd, int keep, std::string program) {
  pollfd fds[2] = {{keep, POLLRDHUP, 0}, {pidfd, POLLIN, 0}};
  for (;;) {
    if (pidfd >= 0) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;  // the engine has it
      if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    }
    // The child ended. An id it sent that waits to be read is in the socket's queue still.
    int queued = 0;
    if (::ioctl(keep, SIOCOUTQ, &queued) == 0 && queued > 0) break;
    const pid_t helper = ::fork();
    if (helper == 0) {
      // Only calls that are safe after a fork of a program with threads: the kernel adds this
      // process's id to the message.
      char byte = 0;
      iovec iov{&byte, 1};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      ::sendmsg(keep, &msg, MSG_NOSIGNAL);
      ::_exit(0);
    }
    if (helper > 0) {
      int status = 0;
      while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
      }
      shell::diag("kolmo-shell: the engine's " + program +
                  (child > 0 ? " (process " + std::to_string(child) + ")" : std::string()) +
                  " ended as it started; taken as a crash");
    } else {
      shell::diag("kolmo-shell: the engine's " + program + " ended as it started, and no process could stand in for it: " +
                  std::strerror(errno));
    }
    break;
  }
  ::close(keep);
  if (pidfd >= 0) ::close(pidfd);
}

}  // namespace

}  // namespace kolmo::webshell

extern "C" GSubprocess* g_subprocess_launcher_spawnv(GSubprocessLauncher* self, const gchar* const* argv,
                                                     GError** error) {
  using Spawn = GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**);
  static const Spawn gio_spawn = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "g_subprocess_launcher_spawnv"));
  if (gio_spawn == nullptr) {
    g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, "GIO's process launcher was not found");
    return nullptr;
  }
  const int id_socket = kolmo::webshell::engine_id_socket(argv);
  // Taken before the spawn, so that the copy is never without the child; it is closed on exec,
  // so no child gets it.
  const int keep = id_socket >= 0 ? ::fcntl(id_socket, F_DUPFD_CLOEXEC, 3) : -1;
  GSubprocess* child = gio_spawn(self, argv, error);
  if (keep < 0) return child;
  if (child == nullptr) {
    // Not started: the engine says so itself.
    ::close(keep);
    return child;
  }
  const char* slash = std::strrchr(argv[0], '/');
  const std::string program = slash ? slash + 1 : argv[0];
  // No identifier: the child has ended already.
  const char* id = g_subprocess_get_identifier(child);
  const pid_t pid = id ? static_cast<pid_t>(std::atoi(id)) : 0;
  const int pidfd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd < 0 && pid > 0 && errno != ESRCH) {
    // A child that cannot be watched is left to the engine, as it would be without this.
    ::close(keep);
    return child;
  }
  std::thread(kolmo::webshell::stand_in_for, pid, pidfd, keep, program).detach();
  return child;
}

namespace kolmo::webshell {

void WebShell::on_web_process_terminated(View* view, WebKitWebProcessTerminationReason reason) {
  view->events.clear();
  // Ended on purpose by the host itself: nothing to replace.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const std::string why =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  const std::string who = "kolmo-shell: the web process of window " + shell::printable(view->label);
  switch (view->shown) {
    case View::Shown::message:
      return;
    case View::Shown::error_page:
      shell::diag(who + " " + why + " while it showed the error page; showing a plain message");
      view->shown = View::Shown::message;
      show_message(view);
      return;
    case View::Shown::page:
      break;
  }
  ++view->crashes;
  // Never from inside this signal: the new process starts once the lost one is gone for good.
  if (view->reload_timer != 0) g_source_remove(view->reload_timer);
  if (view->crashes <= kMaxReloads) {
    const unsigned seconds = kFirstReloadSeconds << (view->crashes - 1);
    shell::diag(who + " " + why + "; loading its page again in " + std::to_string(seconds) + " s (" +
                std::to_string(view->crashes) + " of " + std::to_string(kMaxReloads) + ")");
    view->reload_timer = g_timeout_add_seconds(seconds, reload_later, view);
    return;
  }
  shell::diag(who + " " + why + " " + std::to_string(view->crashes) + " times; showing an error page");
  view->shown = View::Shown::error_page;
  view->reload_timer = g_timeout_add_seconds(kFirstReloadSeconds, show_error_page, view);
}

}  // namespace kolmo::webshell
