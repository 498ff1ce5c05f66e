#include "gtk_services.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image_service.h"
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
  job->done(std::move(result));
}

void run_chooser(ServiceHost& host, const std::string& label, const std::string& c, const Args& a,
                 std::function<void(Result)> done) {
  bool save = c == "save";
  bool multiple = false, directory = false;
  std::string title, default_path;
  if (auto e = a.opt_bool("multiple", &multiple)) return done(Result::fail(*e));
  if (auto e = a.opt_bool("directory", &directory)) return done(Result::fail(*e));
  if (auto e = a.opt_str("title", &title)) return done(Result::fail(*e));
  if (auto e = a.opt_str("defaultPath", &default_path)) return done(Result::fail(*e));
  if (save && directory) return done(Result::fail(a.fail("a save dialog cannot choose a folder")));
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
  auto* job = new ChooserJob{native, &host, save, directory, multiple, std::move(done)};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect(native, "response", G_CALLBACK(chooser_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct MessageJob {
  std::function<void(Result)> done;
  bool answered = false;
};

void on_message_response(GtkDialog* d, gint response, gpointer data) {
  auto* j = static_cast<MessageJob*>(data);
  if (!j->answered) {
    j->answered = true;
    j->done(Result::ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
  }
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

void run_message(ServiceHost& host, const std::string& label, const std::string& c, const Args& a,
                 std::function<void(Result)> done) {
  std::string message, title, kind = "info", buttons, ok_label, cancel_label;
  if (auto e = a.str("message", &message)) return done(Result::fail(*e));
  if (auto e = a.opt_str("title", &title)) return done(Result::fail(*e));
  if (auto e = a.opt_str("kind", &kind)) return done(Result::fail(*e));
  buttons = c == "ask" ? "YesNo" : (c == "confirm" ? "OkCancel" : "Ok");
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
  auto* job = new MessageJob{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_message_destroy), job);
  gtk_widget_show_all(dialog);
}

}  // namespace

void dialog_run(ServiceHost& host, const std::string& label, const std::string& c, const json& args,
                std::function<void(Result)> done) {
  Args a("dialog." + c, args);
  if (auto e = a.check_object()) return done(Result::fail(*e));
  if (c == "open" || c == "save") return run_chooser(host, label, c, a, std::move(done));
  return run_message(host, label, c, a, std::move(done));
}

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
};

}  // namespace

void clipboard_run(ServiceHost&, const std::string& label, const std::string& c, const json& args,
                   const std::vector<uint8_t>& payload, bool has_payload,
                   std::function<void(Result)> done) {
  Args a("clipboard-manager." + c, args);
  if (auto e = a.check_object()) return done(Result::fail(*e));
  if (c == "read_text") {
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          p->done(text ? Result::ok(std::string(text)) : Result::ok(nullptr));
        },
        new Pending{std::move(done), label});
    return;
  }
  if (c == "write_text") {
    const char* key = first_present(args, {"text", "label"});
    std::string text;
    if (auto e = a.str(key ? key : "text", &text)) return done(Result::fail(*e));
    gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
    return done(Result::ok(nullptr));
  }
  if (c == "write_html") {
    auto content = std::make_unique<HtmlContent>();
    if (auto e = a.str("html", &content->html)) return done(Result::fail(*e));
    const char* key = first_present(args, {"altText", "text"});
    if (key) {
      if (auto e = a.str(key, &content->text)) return done(Result::fail(*e));
    } else {
      content->text = content->html;
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, 1);
    gtk_target_list_add_text_targets(list, 2);
    int n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    bool ok = gtk_clipboard_set_with_data(clipboard(), targets, static_cast<guint>(n), html_get,
                                          html_clear, content.get());
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
    if (!ok) return done(Result::fail(a.fail("the clipboard could not be taken")));
    content.release();  // owned by the clipboard until cleared
    gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
    return done(Result::ok(nullptr));
  }
  if (c == "read_image") {
    gtk_clipboard_request_image(
        clipboard(),
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          if (pixbuf == nullptr) {
            p->done(Result::fail("clipboard-manager.read_image: the clipboard holds no image"));
            return;
          }
          auto img = std::make_shared<image::Rgba>();
          std::string err;
          if (!image::from_pixbuf(pixbuf, img.get(), &err)) {
            p->done(Result::fail("clipboard-manager.read_image: " + err));
            return;
          }
          uint32_t rid = image::Resources::instance().add(p->owner, img);
          p->done(Result::ok(image::describe(rid, *img)));
        },
        new Pending{std::move(done), label});
    return;
  }
  if (c == "write_image") {
    std::shared_ptr<const image::Rgba> img;
    if (has_payload) {
      auto decoded = std::make_shared<image::Rgba>();
      if (a.has("width") || a.has("height")) {
        uint64_t w = 0, h = 0;
        if (auto e = a.opt_uint("width", 65535, &w)) return done(Result::fail(*e));
        if (auto e = a.opt_uint("height", 65535, &h)) return done(Result::fail(*e));
        if (w == 0 || h == 0 || payload.size() != w * h * 4) {
          return done(Result::fail(a.fail("the pixels do not match width x height x 4 bytes")));
        }
        decoded->width = static_cast<uint32_t>(w);
        decoded->height = static_cast<uint32_t>(h);
        decoded->pixels = payload;
      } else {
        std::string err;
        if (!image::decode(payload, decoded.get(), &err)) return done(Result::fail(a.fail(err)));
      }
      img = decoded;
    } else if (a.has("rid")) {
      uint64_t rid = 0;
      if (auto e = a.opt_uint("rid", 0xffffffffu, &rid)) return done(Result::fail(*e));
      img = image::Resources::instance().get(label, static_cast<uint32_t>(rid));
      if (!img) return done(Result::fail(a.fail("no image with id " + std::to_string(rid))));
    } else {
      std::vector<uint8_t> bytes;
      if (auto e = a.bytes("bytes", &bytes)) return done(Result::fail(*e));
      auto decoded = std::make_shared<image::Rgba>();
      std::string err;
      if (!image::decode(bytes, decoded.get(), &err)) return done(Result::fail(a.fail(err)));
      img = decoded;
    }
    GdkPixbuf* pixbuf = image::to_pixbuf(*img);
    if (!pixbuf) return done(Result::fail(a.fail("the image is empty")));
    gtk_clipboard_set_image(clipboard(), pixbuf);
    g_object_unref(pixbuf);
    return done(Result::ok(nullptr));
  }
  done(Result::fail("clipboard-manager." + c + ": unknown command"));
}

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

}  // namespace

Result window_run(ServiceHost& host, const std::string& label, const std::string& c, const json& args) {
  Args a("window." + c, args);
  if (auto e = a.check_object()) return Result::fail(*e);
  if (c == "get_all_windows") return Result::ok(host.web->window_labels());
  std::string target = label;
  if (auto e = a.opt_str("label", &target)) return Result::fail(*e);
  GtkWindow* win = host.web->gtk_window(target);
  if (win == nullptr) return Result::fail(a.fail("no window labelled \"" + target + "\""));
  GtkWidget* w = GTK_WIDGET(win);
  GdkWindow* gdk = gtk_widget_get_window(w);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  int scale = gtk_widget_get_scale_factor(w);
  if (c == "title") {
    const char* t = gtk_window_get_title(win);
    return Result::ok(std::string(t ? t : ""));
  }
  if (c == "is_focused") return Result::ok(gtk_window_is_active(win) != FALSE);
  if (c == "is_maximized") return Result::ok(gtk_window_is_maximized(win) != FALSE);
  if (c == "is_minimized") return Result::ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (c == "is_fullscreen") return Result::ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (c == "is_visible") return Result::ok(gtk_widget_get_visible(w) != FALSE);
  if (c == "is_decorated") return Result::ok(gtk_window_get_decorated(win) != FALSE);
  if (c == "is_resizable" || c == "is_maximizable") return Result::ok(gtk_window_get_resizable(win) != FALSE);
  if (c == "is_minimizable") return Result::ok(true);
  if (c == "is_closable") return Result::ok(gtk_window_get_deletable(win) != FALSE);
  if (c == "is_enabled") return Result::ok(gtk_widget_get_sensitive(w) != FALSE);
  if (c == "is_always_on_top") return Result::ok((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (c == "scale_factor") return Result::ok(scale);
  if (c == "theme") return Result::ok(theme_of(w));
  if (c == "activity_name" || c == "scene_identifier") return Result::ok(nullptr);
  if (c == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    return Result::ok(json{{"width", width * scale}, {"height", height * scale}});
  }
  if (c == "outer_size") {
    GdkRectangle r{};
    if (gdk) {
      gdk_window_get_frame_extents(gdk, &r);
    } else {
      gtk_window_get_size(win, &r.width, &r.height);
    }
    return Result::ok(json{{"width", r.width * scale}, {"height", r.height * scale}});
  }
  if (c == "inner_position" || c == "outer_position") {
    int x = 0, y = 0;
    if (c == "outer_position" && gdk) {
      GdkRectangle r{};
      gdk_window_get_frame_extents(gdk, &r);
      x = r.x;
      y = r.y;
    } else {
      gtk_window_get_position(win, &x, &y);
    }
    return Result::ok(json{{"x", x * scale}, {"y", y * scale}});
  }
  if (c == "current_monitor" || c == "primary_monitor") {
    GdkDisplay* display = gtk_widget_get_display(w);
    GdkMonitor* m = c == "primary_monitor" || !gdk ? gdk_display_get_primary_monitor(display)
                                                   : gdk_display_get_monitor_at_window(display, gdk);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return Result::ok(monitor_json(m));
  }
  if (c == "cursor_position") {
    GdkDisplay* display = gtk_widget_get_display(w);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Result::ok(json{{"x", x * scale}, {"y", y * scale}});
  }
  if (c == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
    return Result::ok(nullptr);
  }
  if (c == "set_title") {
    std::string title;
    if (auto e = a.str("title", &title)) return Result::fail(*e);
    gtk_window_set_title(win, title.c_str());
    return Result::ok(nullptr);
  }
  if (c == "show") {
    gtk_widget_show(w);
    return Result::ok(nullptr);
  }
  if (c == "set_focus") {
    host.web->present_window(target);
    return Result::ok(nullptr);
  }
  if (c == "unminimize") {
    gtk_window_deiconify(win);
    return Result::ok(nullptr);
  }
  return Result::fail("window." + c + ": unknown command");
}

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
}  // namespace

void webview_run(ServiceHost& host, const std::string& label, const std::string& c, const json& args,
                 std::function<void(Result)> done) {
  Args a("webview." + c, args);
  if (auto e = a.check_object()) return done(Result::fail(*e));
  if (c == "get_all_webviews") {
    json out = json::array();
    for (const auto& l : host.web->window_labels()) out.push_back(json{{"label", l}, {"windowLabel", l}});
    return done(Result::ok(std::move(out)));
  }
  if (c == "create_webview_window") {
    webshell::WindowSpec spec;
    if (auto e = a.str("label", &spec.label)) return done(Result::fail(*e));
    if (auto e = a.str("url", &spec.url)) return done(Result::fail(*e));
    if (auto e = a.opt_str("title", &spec.title)) return done(Result::fail(*e));
    uint64_t w = 800, h = 600;
    if (auto e = a.opt_uint("width", 100000, &w)) return done(Result::fail(*e));
    if (auto e = a.opt_uint("height", 100000, &h)) return done(Result::fail(*e));
    if (!label_ok(spec.label)) return done(Result::fail(a.fail("not a valid window label: " + spec.label)));
    if (!window_url_allowed(spec.url)) {
      return done(Result::fail(a.fail("a window can only show the application's own pages")));
    }
    spec.width = static_cast<int>(std::max<uint64_t>(w, 1));
    spec.height = static_cast<int>(std::max<uint64_t>(h, 1));
    std::string err;
    if (!host.web->create_window(spec, &err)) return done(Result::fail(a.fail(err)));
    return done(Result::ok(nullptr));
  }
  std::string target = label;
  if (auto e = a.opt_str("label", &target)) return done(Result::fail(*e));
  WebKitWebView* view = host.view_for ? host.view_for(target) : host.web->web_view(target);
  if (view == nullptr) return done(Result::fail(a.fail("no web view labelled \"" + target + "\"")));
  GtkWidget* vw = GTK_WIDGET(view);
  int scale = gtk_widget_get_scale_factor(vw);
  if (c == "webview_size") {
    GtkAllocation al{};
    gtk_widget_get_allocation(vw, &al);
    return done(Result::ok(json{{"width", al.width * scale}, {"height", al.height * scale}}));
  }
  if (c == "webview_position") {
    GtkAllocation al{};
    gtk_widget_get_allocation(vw, &al);
    return done(Result::ok(json{{"x", al.x * scale}, {"y", al.y * scale}}));
  }
  if (c == "internal_toggle_devtools") {
    if (!host.web->context().devel_build) {
      return done(Result::fail(a.fail("developer tools are only available in development builds")));
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return done(Result::ok(nullptr));
  }
  done(Result::fail("webview." + c + ": unknown command"));
}

}  // namespace kolmo::services::gtksvc
