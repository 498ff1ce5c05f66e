// Loaded into every web process of the program. It gives pages of the application's own origin
// a direct way to hand byte arrays to the host and to get byte arrays back: the bytes move
// through a memory file passed along with one message, never through text encodings.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include "lib/memfd.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
// The largest raw answer the host sends (its own limit for raw bodies).
constexpr uint64_t kMaxAnswerBytes = uint64_t{1} << 30;
std::string g_origin_prefix;  // "kolmo://app/"

struct Call {
  guint64 page_id;
  JSCValue* done;  // done(error, value, isBytes)
};

// done(error, value, isText): an error text, or the answer as bytes, or as the host's JSON text.
void call_done(JSCValue* done, JSCValue* error, JSCValue* value, bool is_text = false) {
  JSCContext* ctx = jsc_value_get_context(done);
  JSCValue* flag = jsc_value_new_boolean(ctx, is_text);
  JSCValue* r = jsc_value_function_call(done, JSC_TYPE_VALUE, error, JSC_TYPE_VALUE, value,
                                        JSC_TYPE_VALUE, flag, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(flag);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  JSCContext* ctx = jsc_value_get_context(call->done);
  GError* err = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &err);
  if (reply == nullptr) {
    JSCValue* e = jsc_value_new_string(ctx, err ? err->message : "the host did not answer");
    JSCValue* u = jsc_value_new_undefined(ctx);
    call_done(call->done, e, u);
    g_object_unref(e);
    g_object_unref(u);
    g_clear_error(&err);
  } else {
    GVariant* params = webkit_user_message_get_parameters(reply);
    gint32 kind = 0;
    const gchar* text = "";
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(is)"))) {
      g_variant_get(params, "(i&s)", &kind, &text);
    }
    JSCValue* value = nullptr;
    if (kind == 1) {
      GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
      int fd = fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
      struct stat st{};
      // The claimed size is checked before the array is made, so a wrong one cannot end the
      // page's process.
      if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 0 &&
          static_cast<uint64_t>(st.st_size) <= kMaxAnswerBytes) {
        size_t size = static_cast<size_t>(st.st_size);
        // The array is the script engine's own; the answer is copied into it in place.
        value = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, size);
        gsize len = 0;
        auto* dst = value && jsc_value_is_typed_array(value)
                        ? static_cast<char*>(jsc_value_typed_array_get_data(value, &len))
                        : nullptr;
        // Without an array of the size (none was made) nothing is read.
        const bool read = size == 0 || (dst != nullptr && len >= size && kolmo::shell::read_memfd(fd, dst, size));
        if (!read && value) g_object_unref(value);
        if (!read) value = nullptr;
      }
      if (fd >= 0) close(fd);
      if (value) {
        JSCValue* u = jsc_value_new_undefined(ctx);
        call_done(call->done, u, value);
        g_object_unref(u);
        g_object_unref(value);
      } else {
        JSCValue* e = jsc_value_new_string(ctx, "could not read the host's answer");
        JSCValue* u = jsc_value_new_undefined(ctx);
        call_done(call->done, e, u);
        g_object_unref(e);
        g_object_unref(u);
      }
    } else {
      // A JSON answer travels as text: {"value": ...} or {"error": "..."}.
      JSCValue* u = jsc_value_new_undefined(ctx);
      JSCValue* t = jsc_value_new_string(ctx, text);
      call_done(call->done, u, t, true);
      g_object_unref(u);
      g_object_unref(t);
    }
    g_object_unref(reply);
  }
  g_object_unref(call->done);
  delete call;
}

// __kolmoRawPost(command, bytes, done)
void raw_post(JSCValue* command, JSCValue* bytes, JSCValue* done, gpointer page_id_ptr) {
  guint64 page_id = GPOINTER_TO_SIZE(page_id_ptr);
  JSCContext* ctx = jsc_value_get_context(done);
  auto fail = [&](const char* text) {
    JSCValue* e = jsc_value_new_string(ctx, text);
    JSCValue* u = jsc_value_new_undefined(ctx);
    call_done(done, e, u);
    g_object_unref(e);
    g_object_unref(u);
  };
  if (!jsc_value_is_function(done)) return;
  if (!jsc_value_is_string(command) || !jsc_value_is_typed_array(bytes) ||
      jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    fail("raw calls take a command name and a Uint8Array");
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (page == nullptr) {
    fail("the page has no window");
    return;
  }
  gsize length = 0;
  void* data = jsc_value_typed_array_get_data(bytes, &length);
  int fd = kolmo::shell::bytes_to_memfd("kolmo-bytes", data, length);
  if (fd < 0) {
    fail("could not hand the bytes to the host");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  gchar* cmd = jsc_value_to_string(command);
  WebKitUserMessage* msg =
      webkit_user_message_new_with_fd_list("kolmo-raw", g_variant_new("(s)", cmd), fds);
  g_free(cmd);
  g_object_unref(fds);
  auto* call = new Call{page_id, JSC_VALUE(g_object_ref(done))};
  webkit_web_page_send_message_to_view(page, msg, nullptr, on_reply, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const gchar* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || std::strncmp(uri, g_origin_prefix.c_str(), g_origin_prefix.size()) != 0) {
    return;
  }
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn = jsc_value_new_function(
      ctx, "__kolmoRawPost", G_CALLBACK(raw_post),
      GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr, G_TYPE_NONE, 3,
      JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(ctx);
  jsc_value_object_define_property_data(global, "__kolmoRawPost", JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        fn);
  g_object_unref(global);
  g_object_unref(fn);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  g_extension = extension;
  const gchar* origin = "kolmo://app";
  if (user_data && g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING)) {
    origin = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
  }
  g_origin_prefix = std::string(origin) + "/";
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
