#include "gtk_services.h"

#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image_service.h"
#include "lib/windows.h"
#include "path_service.h"

namespace kolmo::services::gtksvc {

namespace {
bool file_exists_dir(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_DIR); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Dialogs

std::string extension_pattern(const std::string& extension) {
  std::string ext = extension;
  while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
  if (ext.empty() || ext == "*") return "*";
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += static_cast<char>(g_ascii_tolower(c));
      out += static_cast<char>(g_ascii_toupper(c));
      out += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::optional<std::string> add_filters(const Args& a, GtkFileChooser* chooser) {
  if (!a.has("filters")) return std::nullopt;
  const json& filters = a.raw()["filters"];
  if (!filters.is_array()) return a.fail("\"filters\" must be a list");
  for (const auto& f : filters) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) {
      return a.fail("each filter needs a list of \"extensions\"");
    }
    std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string shown;
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) {
        g_object_unref(g_object_ref_sink(filter));
        return a.fail("filter extensions must be strings");
      }
      std::string pattern = extension_pattern(e.get<std::string>());
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      std::string ext = e.get<std::string>();
      while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
      if (!shown.empty()) shown += ", ";
      shown += ext.empty() ? "*" : "*." + ext;
    }
    gtk_file_filter_set_name(filter, (name.empty() ? shown : name).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  return std::nullopt;
}

struct ChooserJob {
  GtkFileChooserNative* native = nullptr;
  ServiceHost* host = nullptr;
  bool save = false, directory = false, multiple = false;
  std::function<void(Result)> done;
  std::string label;  // the window it was asked for
};

void chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  Result result = Result::ok(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* l = files; l; l = l->next) {
      std::string p = static_cast<const char*>(l->data);
      // What the user picked may be read and written from now on.
      if (job->directory) {
        job->host->web->fs_scope().allow_directory(p, true);
      } else {
        job->host->web->fs_scope().allow_file(p);
      }
      paths.push_back(p);
    }
    g_slist_free_full(files, g_free);
    if (paths.empty()) {
      result = Result::ok(nullptr);
    } else if (job->multiple && !job->save) {
      result = Result::ok(std::move(paths));
    } else {
      result = Result::ok(paths[0]);
    }
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(job->native);
  if (job->host->web != nullptr) job->host->web->refresh_view(job->label);
  job->done(std::move(result));
}

// Test runs answer the file choosers from the environment, one answer after the other
// (separated by ":"); an empty answer, or none left, is a cancel. What is answered may be read
// and written, as a chosen file would be.
void test_chooser_answer(ServiceHost& host, const std::string& answers, bool directory, bool multiple,
                         std::function<void(Result)> done) {
  static size_t asked = 0;
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= answers.size()) {
    size_t end = answers.find(':', start);
    if (end == std::string::npos) end = answers.size();
    list.push_back(answers.substr(start, end - start));
    start = end + 1;
  }
  std::string path = asked < list.size() ? list[asked] : std::string();
  ++asked;
  if (path.empty()) return done(Result::ok(nullptr));
  if (directory) {
    host.web->fs_scope().allow_directory(path, true);
  } else {
    host.web->fs_scope().allow_file(path);
  }
  done(multiple ? Result::ok(json::array({path})) : Result::ok(path));
}

void run_chooser(ServiceHost& host, const std::string& label, bool save, const Args& a,
                 std::function<void(Result)> done) {
  bool multiple = false, directory = false;
  std::string title, default_path;
  if (auto e = a.opt_bool("multiple", &multiple)) return done(Result::fail(*e));
  if (auto e = a.opt_bool("directory", &directory)) return done(Result::fail(*e));
  if (auto e = a.opt_str("title", &title)) return done(Result::fail(*e));
  if (auto e = a.opt_str("defaultPath", &default_path)) return done(Result::fail(*e));
  if (save && directory) return done(Result::fail(a.fail("a save dialog cannot choose a folder")));
  if (host.web != nullptr && host.web->test_commands_enabled()) {
    if (const char* answers = std::getenv("KOLMO_TEST_FILE_CHOOSER")) {
      return test_chooser_answer(host, answers, directory, multiple && !save, std::move(done));
    }
  }
  GtkWindow* parent = host.window_for ? host.window_for(label) : nullptr;
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN);
  if (title.empty()) title = save ? "Save" : (directory ? "Choose a folder" : "Open");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (auto e = add_filters(a, chooser)) {
    g_object_unref(native);
    return done(Result::fail(*e));
  }
  gtk_file_chooser_set_select_multiple(chooser, multiple && !save);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!default_path.empty()) {
    if (default_path.back() == '/' || file_exists_dir(default_path)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else {
      std::string folder = pathsvc::dirname(default_path);
      if (pathsvc::is_absolute(default_path) && file_exists_dir(folder)) {
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      }
      if (save) gtk_file_chooser_set_current_name(chooser, pathsvc::basename(default_path).c_str());
    }
  }
  auto* job = new ChooserJob{native, &host, save, directory, multiple, std::move(done), label};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect(native, "response", G_CALLBACK(chooser_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct MessageJob {
  std::function<void(Result)> done;
  bool answered = false;
  ServiceHost* host = nullptr;
  std::string label;  // the window it was asked for
};

void on_message_response(GtkDialog* d, gint response, gpointer data) {
  auto* j = static_cast<MessageJob*>(data);
  if (!j->answered) {
    j->answered = true;
    j->done(Result::ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
  }
  if (j->host != nullptr && j->host->web != nullptr) j->host->web->refresh_view(j->label);
  gtk_widget_destroy(GTK_WIDGET(d));
}

// Gone with its window: the answer is "not confirmed".
void on_message_destroy(GtkWidget*, gpointer data) {
  auto* j = static_cast<MessageJob*>(data);
  if (!j->answered) {
    j->answered = true;
    j->done(Result::ok(false));
  }
  delete j;
}

// `buttons` is what the command shows unless the page names other buttons.
void run_message(ServiceHost& host, const std::string& label, std::string buttons, const Args& a,
                 std::function<void(Result)> done) {
  std::string message, title, kind = "info", ok_label, cancel_label;
  if (auto e = a.str("message", &message)) return done(Result::fail(*e));
  if (auto e = a.opt_str("title", &title)) return done(Result::fail(*e));
  if (auto e = a.opt_str("kind", &kind)) return done(Result::fail(*e));
  if (auto e = a.opt_str("buttons", &buttons)) return done(Result::fail(*e));
  if (auto e = a.opt_str("okLabel", &ok_label)) return done(Result::fail(*e));
  if (auto e = a.opt_str("cancelLabel", &cancel_label)) return done(Result::fail(*e));
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (kind == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (kind == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (kind != "info") {
    return done(Result::fail(a.fail("unknown kind \"" + kind + "\"")));
  }
  if (buttons != "Ok" && buttons != "OkCancel" && buttons != "YesNo") {
    return done(Result::fail(a.fail("unknown buttons \"" + buttons + "\"")));
  }
  if (host.web != nullptr && host.web->test_commands_enabled()) {
    if (const char* answers = std::getenv("KOLMO_TEST_MESSAGE_ANSWERS")) {
      // Test runs answer from the environment ("yes", "ok" or anything else for no), one
      // question after the other, and say on standard error what was asked.
      static size_t asked = 0;
      std::string list = answers, answer;
      size_t start = 0;
      for (size_t i = 0; i <= asked && start <= list.size(); ++i) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        answer = i == asked ? list.substr(start, end - start) : std::string();
        start = end + 1;
      }
      ++asked;
      bool yes = answer == "yes" || answer == "ok";
      std::string line = "kolmo-shell: test answer to \"" + message + "\": " + (yes ? "yes" : "no") + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      return done(Result::ok(yes));
    }
  }
  GtkWindow* parent = host.window_for ? host.window_for(label) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto lbl = [](const std::string& given, const char* fallback) {
    return given.empty() ? std::string(fallback) : given;
  };
  if (buttons == "Ok") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), lbl(ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
  } else if (buttons == "OkCancel") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), lbl(cancel_label, "_Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), lbl(ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), lbl(cancel_label, "_No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), lbl(ok_label, "_Yes").c_str(), GTK_RESPONSE_YES);
  }
  auto* job = new MessageJob{std::move(done), false, &host, label};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_message_destroy), job);
  gtk_widget_show_all(dialog);
}

}  // namespace

}  // namespace kolmo::services::gtksvc

namespace kolmo::services::commands::dialog {

void ask(Call& c) { gtksvc::run_message(c.host, c.label, "YesNo", c.args, c.done); }
void confirm(Call& c) { gtksvc::run_message(c.host, c.label, "OkCancel", c.args, c.done); }
void message(Call& c) { gtksvc::run_message(c.host, c.label, "Ok", c.args, c.done); }
void open(Call& c) { gtksvc::run_chooser(c.host, c.label, false, c.args, c.done); }
void save(Call& c) { gtksvc::run_chooser(c.host, c.label, true, c.args, c.done); }

}  // namespace kolmo::services::commands::dialog

namespace kolmo::services::gtksvc {

// ---------------------------------------------------------------------------------------------
// Clipboard

namespace {

struct HtmlContent {
  std::string html, text;
};

void html_get(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
  auto* content = static_cast<HtmlContent*>(data);
  if (info == 1) {
    gtk_selection_data_set(sel, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(sel, content->text.data(), static_cast<gint>(content->text.size()));
  }
}

void html_clear(GtkClipboard*, gpointer data) { delete static_cast<HtmlContent*>(data); }

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

struct Pending {
  std::function<void(Result)> done;
  std::string owner;
  image::Resources* images = nullptr;  // where an image read goes (the host's)
};

}  // namespace

void clipboard_run(ServiceHost& host, const std::string& label, const std::string& c, const json& args,
                   const std::vector<uint8_t>& payload, bool has_payload,
                   std::function<void(Result)> done) {
  if (!run_command(host, "clipboard-manager", c, label, args, payload, has_payload, done)) {
    done(Result::fail("clipboard-manager." + c + ": unknown command"));
  }
}

}  // namespace kolmo::services::gtksvc

namespace kolmo::services::commands::clipboard {

using gtksvc::clipboard;
using gtksvc::HtmlContent;
using gtksvc::Pending;

void read_text(Call& c) {
  gtk_clipboard_request_text(
      clipboard(),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        p->done(text ? Result::ok(std::string(text)) : Result::ok(nullptr));
      },
      new Pending{c.done, c.label});
}

void write_text(Call& c) {
  const char* key = first_present(c.args.raw(), {"text", "label"});
  std::string text;
  if (auto e = c.args.str(key ? key : "text", &text)) return c.answer(Result::fail(*e));
  gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
  c.answer(Result::ok(nullptr));
}

void write_html(Call& c) {
  const Args& a = c.args;
  auto content = std::make_unique<HtmlContent>();
  if (auto e = a.str("html", &content->html)) return c.answer(Result::fail(*e));
  const char* key = first_present(a.raw(), {"altText", "text"});
  if (key) {
    if (auto e = a.str(key, &content->text)) return c.answer(Result::fail(*e));
  } else {
    content->text = content->html;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, 1);
  gtk_target_list_add_text_targets(list, 2);
  int n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  bool ok = gtk_clipboard_set_with_data(clipboard(), targets, static_cast<guint>(n), gtksvc::html_get,
                                        gtksvc::html_clear, content.get());
  gtk_target_table_free(targets, n);
  gtk_target_list_unref(list);
  if (!ok) return c.fail("the clipboard could not be taken");
  content.release();  // owned by the clipboard until cleared
  gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
  c.answer(Result::ok(nullptr));
}

void read_image(Call& c) {
  gtk_clipboard_request_image(
      clipboard(),
      [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        if (pixbuf == nullptr) {
          p->done(Result::fail("clipboard-manager.read_image: the clipboard holds no image"));
          return;
        }
        auto img = std::make_shared<services::image::Rgba>();
        std::string err;
        if (!services::image::from_pixbuf(pixbuf, img.get(), &err)) {
          p->done(Result::fail("clipboard-manager.read_image: " + err));
          return;
        }
        uint32_t rid = p->images->add(p->owner, img);
        p->done(Result::ok(services::image::describe(rid, *img)));
      },
      new Pending{c.done, c.label, &c.host.images});
}

void write_image(Call& c) {
  const Args& a = c.args;
  std::shared_ptr<const services::image::Rgba> img;
  if (c.has_payload) {
    auto decoded = std::make_shared<services::image::Rgba>();
    if (a.has("width") || a.has("height")) {
      uint64_t w = 0, h = 0;
      if (auto e = a.opt_uint("width", 65535, &w)) return c.answer(Result::fail(*e));
      if (auto e = a.opt_uint("height", 65535, &h)) return c.answer(Result::fail(*e));
      if (w == 0 || h == 0 || c.payload.size() != w * h * 4) {
        return c.fail("the pixels do not match width x height x 4 bytes");
      }
      decoded->width = static_cast<uint32_t>(w);
      decoded->height = static_cast<uint32_t>(h);
      decoded->pixels = c.payload;
    } else {
      std::string err;
      if (!services::image::decode(c.payload, decoded.get(), &err)) return c.fail(err);
    }
    img = decoded;
  } else if (a.has("rid")) {
    uint64_t rid = 0;
    if (auto e = a.opt_uint("rid", 0xffffffffu, &rid)) return c.answer(Result::fail(*e));
    img = c.host.images.get(c.label, static_cast<uint32_t>(rid));
    if (!img) return c.fail("no image with id " + std::to_string(rid));
  } else {
    std::vector<uint8_t> bytes;
    if (auto e = a.bytes("bytes", &bytes)) return c.answer(Result::fail(*e));
    auto decoded = std::make_shared<services::image::Rgba>();
    std::string err;
    if (!services::image::decode(bytes, decoded.get(), &err)) return c.fail(err);
    img = decoded;
  }
  GdkPixbuf* pixbuf = services::image::to_pixbuf(*img);
  if (!pixbuf) return c.fail("the image is empty");
  gtk_clipboard_set_image(clipboard(), pixbuf);
  g_object_unref(pixbuf);
  c.answer(Result::ok(nullptr));
}

}  // namespace kolmo::services::commands::clipboard

namespace kolmo::services::gtksvc {

// ---------------------------------------------------------------------------------------------
// Windows

namespace {

json monitor_json(GdkMonitor* m) {
  if (m == nullptr) return nullptr;
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"position", {{"x", r.x * s}, {"y", r.y * s}}},
              {"size", {{"width", r.width * s}, {"height", r.height * s}}},
              {"scaleFactor", s}};
}

std::string theme_of(GtkWidget* w) {
  GtkSettings* settings = w ? gtk_widget_get_settings(w) : gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* name = nullptr;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  std::string n = name ? name : "";
  g_free(name);
  for (auto& ch : n) ch = static_cast<char>(g_ascii_tolower(ch));
  return dark || n.find("dark") != std::string::npos ? "dark" : "light";
}

// The window a window command acts on: the caller's, or the one "label" names.
struct Target {
  std::string label;
  GtkWindow* win = nullptr;
  GtkWidget* w = nullptr;
  GdkWindow* gdk = nullptr;
  GdkWindowState state = static_cast<GdkWindowState>(0);
  int scale = 1;
};

// Answers with what `f` makes of the target window, or with why there is none.
template <typename F>
void on_window(Call& c, F&& f) {
  Target t;
  t.label = c.label;
  if (auto e = c.args.opt_str("label", &t.label)) return c.answer(Result::fail(*e));
  t.win = c.host.web->gtk_window(t.label);
  if (t.win == nullptr) return c.fail("no window labelled \"" + t.label + "\"");
  t.w = GTK_WIDGET(t.win);
  t.gdk = gtk_widget_get_window(t.w);
  if (t.gdk) t.state = gdk_window_get_state(t.gdk);
  t.scale = gtk_widget_get_scale_factor(t.w);
  c.answer(f(t));
}

// As on_window, for the commands that change the target window: the caller must be allowed to act
// on it.
template <typename F>
void acting_on_window(Call& c, F&& f) {
  std::string target = c.label;
  if (auto e = c.args.opt_str("label", &target)) return c.answer(Result::fail(*e));
  if (!c.host.web->may_act_on(c.label, target)) {
    return c.answer(Result::fail(webshell::WebShell::acting_refusal(c.args.who(), c.label, target)));
  }
  on_window(c, std::forward<F>(f));
}

json scaled_point(int x, int y, int scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json scaled_size(int width, int height, int scale) {
  return json{{"width", width * scale}, {"height", height * scale}};
}

Result monitor_of(const Target& t, bool primary) {
  GdkDisplay* display = gtk_widget_get_display(t.w);
  GdkMonitor* m = primary || !t.gdk ? gdk_display_get_primary_monitor(display)
                                    : gdk_display_get_monitor_at_window(display, t.gdk);
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return Result::ok(monitor_json(m));
}

}  // namespace
}  // namespace kolmo::services::gtksvc

namespace kolmo::services::commands::window {

using gtksvc::acting_on_window;
using gtksvc::on_window;
using gtksvc::Target;

// A yes-or-no question about the target window.
template <typename F>
void yes_no(Call& c, F&& f) {
  on_window(c, [&f](const Target& t) { return Result::ok(f(t)); });
}

void get_all_windows(Call& c) { c.answer(Result::ok(c.host.web->window_labels())); }
void title(Call& c) {
  on_window(c, [](const Target& t) {
    const char* title = gtk_window_get_title(t.win);
    return Result::ok(std::string(title ? title : ""));
  });
}
void is_focused(Call& c) { yes_no(c, [](const Target& t) { return gtk_window_is_active(t.win) != FALSE; }); }
void is_maximized(Call& c) { yes_no(c, [](const Target& t) { return gtk_window_is_maximized(t.win) != FALSE; }); }
void is_minimized(Call& c) { yes_no(c, [](const Target& t) { return (t.state & GDK_WINDOW_STATE_ICONIFIED) != 0; }); }
void is_fullscreen(Call& c) { yes_no(c, [](const Target& t) { return (t.state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }); }
void is_visible(Call& c) { yes_no(c, [](const Target& t) { return gtk_widget_get_visible(t.w) != FALSE; }); }
void is_decorated(Call& c) { yes_no(c, [](const Target& t) { return gtk_window_get_decorated(t.win) != FALSE; }); }
void is_resizable(Call& c) { yes_no(c, [](const Target& t) { return gtk_window_get_resizable(t.win) != FALSE; }); }
void is_maximizable(Call& c) { is_resizable(c); }
void is_minimizable(Call& c) { yes_no(c, [](const Target&) { return true; }); }
void is_closable(Call& c) { yes_no(c, [](const Target& t) { return gtk_window_get_deletable(t.win) != FALSE; }); }
void is_enabled(Call& c) { yes_no(c, [](const Target& t) { return gtk_widget_get_sensitive(t.w) != FALSE; }); }
void is_always_on_top(Call& c) { yes_no(c, [](const Target& t) { return (t.state & GDK_WINDOW_STATE_ABOVE) != 0; }); }
void scale_factor(Call& c) { on_window(c, [](const Target& t) { return Result::ok(t.scale); }); }
void theme(Call& c) { on_window(c, [](const Target& t) { return Result::ok(gtksvc::theme_of(t.w)); }); }
void activity_name(Call& c) { on_window(c, [](const Target&) { return Result::ok(nullptr); }); }
void scene_identifier(Call& c) { activity_name(c); }
void inner_size(Call& c) {
  on_window(c, [](const Target& t) {
    int width = 0, height = 0;
    gtk_window_get_size(t.win, &width, &height);
    return Result::ok(gtksvc::scaled_size(width, height, t.scale));
  });
}
void outer_size(Call& c) {
  on_window(c, [](const Target& t) {
    GdkRectangle r{};
    if (t.gdk) {
      gdk_window_get_frame_extents(t.gdk, &r);
    } else {
      gtk_window_get_size(t.win, &r.width, &r.height);
    }
    return Result::ok(gtksvc::scaled_size(r.width, r.height, t.scale));
  });
}
void inner_position(Call& c) {
  on_window(c, [](const Target& t) {
    int x = 0, y = 0;
    gtk_window_get_position(t.win, &x, &y);
    return Result::ok(gtksvc::scaled_point(x, y, t.scale));
  });
}
void outer_position(Call& c) {
  on_window(c, [](const Target& t) {
    int x = 0, y = 0;
    if (t.gdk) {
      GdkRectangle r{};
      gdk_window_get_frame_extents(t.gdk, &r);
      x = r.x;
      y = r.y;
    } else {
      gtk_window_get_position(t.win, &x, &y);
    }
    return Result::ok(gtksvc::scaled_point(x, y, t.scale));
  });
}
void current_monitor(Call& c) { on_window(c, [](const Target& t) { return gtksvc::monitor_of(t, false); }); }
void primary_monitor(Call& c) { on_window(c, [](const Target& t) { return gtksvc::monitor_of(t, true); }); }
void cursor_position(Call& c) {
  on_window(c, [](const Target& t) {
    GdkDisplay* display = gtk_widget_get_display(t.w);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Result::ok(gtksvc::scaled_point(x, y, t.scale));
  });
}
void internal_toggle_maximize(Call& c) {
  acting_on_window(c, [](const Target& t) {
    if (gtk_window_is_maximized(t.win)) {
      gtk_window_unmaximize(t.win);
    } else {
      gtk_window_maximize(t.win);
    }
    return Result::ok(nullptr);
  });
}
void set_title(Call& c) {
  acting_on_window(c, [&c](const Target& t) {
    std::string title;
    if (auto e = c.args.str("title", &title)) return Result::fail(*e);
    gtk_window_set_title(t.win, title.c_str());
    return Result::ok(nullptr);
  });
}
void show(Call& c) {
  acting_on_window(c, [](const Target& t) {
    gtk_widget_show(t.w);
    return Result::ok(nullptr);
  });
}
void set_focus(Call& c) {
  acting_on_window(c, [&c](const Target& t) {
    c.host.web->present_window(t.label);
    return Result::ok(nullptr);
  });
}
void unminimize(Call& c) {
  acting_on_window(c, [](const Target& t) {
    gtk_window_deiconify(t.win);
    return Result::ok(nullptr);
  });
}

}  // namespace kolmo::services::commands::window

namespace kolmo::services::gtksvc {

// ---------------------------------------------------------------------------------------------
// Web views

bool window_url_allowed(const std::string& url) {
  for (unsigned char ch : url) {
    if (ch < 0x20 || ch == 0x7f || ch == '\\') return false;
  }
  std::string own = config::app_origin() + "/";
  if (url.rfind(own, 0) == 0) return true;
  // A path among the embedded pages: no scheme, no other host.
  if (url.find(':') != std::string::npos && url.find(':') < url.find_first_of("/?#")) return false;
  if (url.rfind("//", 0) == 0) return false;
  return true;
}

namespace {
bool label_ok(const std::string& l) {
  if (l.empty() || l.size() > 128) return false;
  return std::all_of(l.begin(), l.end(), [](char ch) {
    return g_ascii_isalnum(ch) || ch == '-' || ch == '_' || ch == ':' || ch == '/';
  });
}

// Answers with what `f` makes of the web view of the caller, or of the window "label" names.
template <typename F>
void on_view(Call& c, F&& f) {
  std::string target = c.label;
  if (auto e = c.args.opt_str("label", &target)) return c.answer(Result::fail(*e));
  ServiceHost& host = c.host;
  WebKitWebView* view = host.view_for ? host.view_for(target) : host.web->web_view(target);
  if (view == nullptr) return c.fail("no web view labelled \"" + target + "\"");
  c.answer(f(view, gtk_widget_get_scale_factor(GTK_WIDGET(view))));
}

}  // namespace
}  // namespace kolmo::services::gtksvc

namespace kolmo::services::commands::webview {

using gtksvc::on_view;

void get_all_webviews(Call& c) {
  json out = json::array();
  for (const auto& l : c.host.web->window_labels()) out.push_back(json{{"label", l}, {"windowLabel", l}});
  c.answer(Result::ok(std::move(out)));
}

void create_webview_window(Call& c) {
  const Args& a = c.args;
  // Pages do not choose what a new window may do: "main" exists once, help windows come only
  // from their own command, and a tab window (a plan window with the rights of the core set)
  // only from a window that holds those rights itself, on the application's own page.
  const bool opens_tabs = c.host.context != nullptr &&
                          config::command_allowed(*c.host.context, c.label, c.origin, "", "open_new_tab_with_payload");
  bool tab = false;
  if (a.has("label") && a.raw()["label"].is_string()) {
    const std::string requested = a.raw()["label"].get<std::string>();
    tab = opens_tabs && shell::is_tab_label(requested);
    if (!tab && !shell::may_create_window(requested)) {
      if (opens_tabs) {
        return c.fail("a page may open only the print window \"preview\", \"win-\" windows and tab windows "
                      "\"tab-\" followed by digits, not \"" + requested + "\"");
      }
      return c.fail("a page may open only the print window \"preview\" and \"win-\" windows, not \"" +
                    requested + "\"");
    }
  }
  webshell::WindowSpec spec;
  spec.opener = c.label;
  if (auto e = a.str("label", &spec.label)) return c.answer(Result::fail(*e));
  if (auto e = a.str("url", &spec.url)) return c.answer(Result::fail(*e));
  if (auto e = a.opt_str("title", &spec.title)) return c.answer(Result::fail(*e));
  uint64_t w = 800, h = 600;
  if (auto e = a.opt_uint("width", 100000, &w)) return c.answer(Result::fail(*e));
  if (auto e = a.opt_uint("height", 100000, &h)) return c.answer(Result::fail(*e));
  if (!gtksvc::label_ok(spec.label)) return c.fail("not a valid window label: " + spec.label);
  const char* test_page = std::getenv("KOLMO_TEST_TAB_PAGE");
  if (tab && test_page != nullptr && c.host.web->test_commands_enabled()) {
    // Test runs show their own page in tab windows, with the fragment the request gives
    // unless the page names its own.
    std::string page = test_page;
    const size_t hash = spec.url.find('#');
    if (page.find('#') == std::string::npos && hash != std::string::npos) {
      auto fragment = shell::tab_page_address("index.html" + spec.url.substr(hash));
      if (fragment) page += fragment->substr(std::string("index.html").size());
    }
    spec.url = page;
  } else if (tab) {
    // The page is the host's to say; the request gives only the fragment.
    auto address = shell::tab_page_address(spec.url);
    if (!address) return c.fail("a tab window shows only the application's page \"index.html\", not \"" + spec.url + "\"");
    spec.url = *address;
  }
  if (!gtksvc::window_url_allowed(spec.url)) return c.fail("a window can only show the application's own pages");
  spec.width = static_cast<int>(std::max<uint64_t>(w, 1));
  spec.height = static_cast<int>(std::max<uint64_t>(h, 1));
  std::string err;
  if (!c.host.web->create_window(spec, &err)) return c.fail(err);
  c.answer(Result::ok(nullptr));
}

void webview_size(Call& c) {
  on_view(c, [](WebKitWebView* view, int scale) {
    GtkAllocation al{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &al);
    return Result::ok(gtksvc::scaled_size(al.width, al.height, scale));
  });
}

void webview_position(Call& c) {
  on_view(c, [](WebKitWebView* view, int scale) {
    GtkAllocation al{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &al);
    return Result::ok(gtksvc::scaled_point(al.x, al.y, scale));
  });
}

void internal_toggle_devtools(Call& c) {
  std::string target = c.label;
  if (c.args.has("label") && c.args.raw()["label"].is_string()) target = c.args.raw()["label"].get<std::string>();
  if (!c.host.web->may_act_on(c.label, target)) {
    return c.answer(Result::fail(webshell::WebShell::acting_refusal(c.args.who(), c.label, target)));
  }
  on_view(c, [&c](WebKitWebView* view, int) {
    if (!c.host.web->context().devel_build) {
      return Result::fail(c.args.fail("developer tools are only available in development builds"));
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return Result::ok(nullptr);
  });
}

}  // namespace kolmo::services::commands::webview

