// Loaded into every web process of the program. It gives pages of the application's own origin
// a direct way to hand byte arrays to the host and to get byte arrays back: the bytes move
// through a memory file passed along with one message, never through text encodings.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include "lib/memfd.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
// The largest raw answer the host sends (its own limit for raw bodies).
constexpr uint64_t kMaxAnswerBytes = uint64_t{1} << 30;
std::string g_origin_prefix;  // "kolmo://app/"

// A memory file for the bytes of calls, kept for the next call once the host has answered: its
// pages then need not be found and cleared again, and the host puts the answer into it. It can
// only grow (it is sealed against shrinking, so the host may map it), so large ones are not
// kept, and the kept ones go when no call has come for a while.
struct Buffer {
  int fd = -1;
  size_t size = 0;           // the file's size
  uint8_t* map = nullptr;    // a mapping of the first `mapped` bytes, or null
  size_t mapped = 0;
};
constexpr size_t kMaxSpareBytes = size_t{64} << 20;  // all spares together
constexpr size_t kMaxSpares = 2;
constexpr guint kSpareSeconds = 10;
std::vector<Buffer> g_spares;
gint64 g_last_use = 0;
guint g_spare_timer = 0;

void drop(Buffer& b) {
  if (b.map) munmap(b.map, b.mapped);
  if (b.fd >= 0) close(b.fd);
  b = Buffer{};
}

gboolean drop_idle_spares(gpointer) {
  if (g_get_monotonic_time() - g_last_use < gint64{kSpareSeconds} * G_USEC_PER_SEC) {
    return G_SOURCE_CONTINUE;
  }
  for (Buffer& b : g_spares) drop(b);
  g_spares.clear();
  g_spare_timer = 0;
  return G_SOURCE_REMOVE;
}

void give_back(Buffer b) {
  size_t kept = b.size;
  for (const Buffer& s : g_spares) kept += s.size;
  if (kept > kMaxSpareBytes || g_spares.size() >= kMaxSpares) {
    drop(b);
    return;
  }
  g_spares.push_back(b);
  g_last_use = g_get_monotonic_time();
  if (g_spare_timer == 0) g_spare_timer = g_timeout_add_seconds(kSpareSeconds, drop_idle_spares, nullptr);
}

// A buffer for `size` bytes: the smallest spare that holds them, else the largest spare (it
// grows), else a new one.
bool take_buffer(size_t size, Buffer* out) {
  if (!g_spares.empty()) {
    auto best = g_spares.end();
    for (auto it = g_spares.begin(); it != g_spares.end(); ++it) {
      if (it->size >= size && (best == g_spares.end() || it->size < best->size)) best = it;
    }
    if (best == g_spares.end()) {
      best = std::max_element(g_spares.begin(), g_spares.end(),
                              [](const Buffer& a, const Buffer& b) { return a.size < b.size; });
    }
    *out = *best;
    g_spares.erase(best);
    return true;
  }
  int fd = memfd_create("kolmo-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
    close(fd);
    return false;
  }
  *out = Buffer{fd, 0, nullptr, 0};
  return true;
}

// Maps the whole file (it may have grown since it was last mapped).
bool map_buffer(Buffer& b) {
  if (b.map && b.mapped == b.size) return true;
  if (b.map) munmap(b.map, b.mapped);
  b.map = nullptr;
  b.mapped = 0;
  if (b.size == 0) return true;
  void* p = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, b.fd, 0);
  if (p == MAP_FAILED) return false;
  b.map = static_cast<uint8_t*>(p);
  b.mapped = b.size;
  return true;
}

// Puts the call's bytes at the start of the buffer: copied into its pages when it holds them
// already, else written (new pages are then filled, not cleared first).
bool fill_buffer(Buffer& b, const void* data, size_t size) {
  if (size == 0) return true;
  if (size <= b.size && map_buffer(b)) {
    std::memcpy(b.map, data, size);
    return true;
  }
  if (!kolmo::shell::write_memfd(b.fd, data, size)) return false;
  b.size = std::max(b.size, size);
  return true;
}

struct Call {
  guint64 page_id;
  JSCValue* done;  // done(error, value, isBytes)
  Buffer buffer;   // holds the call's bytes, and maybe the answer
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

// A new array of the script engine holding a copy of `size` bytes at `data`, or null.
JSCValue* new_bytes(JSCContext* ctx, const uint8_t* data, size_t size) {
  JSCValue* value = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, size);
  if (value == nullptr) return nullptr;
  gsize len = 0;
  auto* dst = jsc_value_is_typed_array(value)
                  ? static_cast<uint8_t*>(jsc_value_typed_array_get_data(value, &len))
                  : nullptr;
  if (size > 0 && (dst == nullptr || len < size)) {
    g_object_unref(value);
    return nullptr;
  }
  if (size > 0) std::memcpy(dst, data, size);
  return value;
}

// Hands a byte answer to the page (taking `value`), or the failure to read one.
void answered(JSCContext* ctx, JSCValue* done, JSCValue* value) {
  JSCValue* u = jsc_value_new_undefined(ctx);
  if (value) {
    call_done(done, u, value);
    g_object_unref(value);
  } else {
    JSCValue* e = jsc_value_new_string(ctx, "could not read the host's answer");
    call_done(done, e, u);
    g_object_unref(e);
  }
  g_object_unref(u);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  JSCContext* ctx = jsc_value_get_context(call->done);
  GError* err = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &err);
  if (reply == nullptr) {
    // Without an answer the host may not be done with the buffer: it is not used again.
    drop(call->buffer);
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
    guint64 length = 0;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(is)"))) {
      g_variant_get(params, "(i&s)", &kind, &text);
    } else if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ist)"))) {
      g_variant_get(params, "(i&st)", &kind, &text, &length);
    }
    JSCValue* value = nullptr;
    if (kind == 2) {
      // The answer is at the start of the call's own buffer, which the host may have grown.
      Buffer& b = call->buffer;
      struct stat st{};
      if (fstat(b.fd, &st) == 0 && st.st_size >= 0) b.size = static_cast<size_t>(st.st_size);
      if (length <= b.size && length <= kMaxAnswerBytes && map_buffer(b)) {
        value = new_bytes(ctx, b.map, static_cast<size_t>(length));
      }
    }
    // The buffer is free before the page hears of the answer: a call it makes at once takes it.
    give_back(call->buffer);
    if (kind == 2) {
      answered(ctx, call->done, value);
    } else if (kind == 1) {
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
      answered(ctx, call->done, value);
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
  Buffer buffer;
  if (!take_buffer(length, &buffer)) {
    fail("could not hand the bytes to the host");
    return;
  }
  if (!fill_buffer(buffer, data, length)) {
    drop(buffer);
    fail("could not hand the bytes to the host");
    return;
  }
  // The host gets its own descriptor of the buffer; the size tells how much of it is the call.
  GUnixFDList* fds = g_unix_fd_list_new();
  if (g_unix_fd_list_append(fds, buffer.fd, nullptr) < 0) {
    g_object_unref(fds);
    drop(buffer);
    fail("could not hand the bytes to the host");
    return;
  }
  gchar* cmd = jsc_value_to_string(command);
  WebKitUserMessage* msg = webkit_user_message_new_with_fd_list(
      "kolmo-raw", g_variant_new("(st)", cmd, static_cast<guint64>(length)), fds);
  g_free(cmd);
  g_object_unref(fds);
  auto* call = new Call{page_id, JSC_VALUE(g_object_ref(done)), buffer};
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
