// Loaded into the web processes of one host test beside the program's own extension: gives the
// page a raw call whose memory file claims far more bytes than it holds, as a broken or hostile
// web process could send.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

WebKitWebExtension* g_extension = nullptr;

struct Call {
  JSCValue* done;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  JSCContext* ctx = jsc_value_get_context(call->done);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  const gchar* text = "(no answer)";
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    gint32 kind = 0;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(is)"))) g_variant_get(params, "(i&s)", &kind, &text);
  }
  JSCValue* v = jsc_value_new_string(ctx, text);
  JSCValue* r = jsc_value_function_call(call->done, JSC_TYPE_VALUE, v, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(v);
  if (reply) g_object_unref(reply);
  g_object_unref(call->done);
  delete call;
}

// __kolmoTestOversize(done): a raw "__test_echo" whose bytes claim one tebibyte.
void oversize(JSCValue* done, gpointer page_id_ptr) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id_ptr));
  int fd = memfd_create("kolmo-oversize", MFD_CLOEXEC);
  if (page == nullptr || fd < 0 || ftruncate(fd, off_t{1} << 40) != 0) return;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* msg =
      webkit_user_message_new_with_fd_list("kolmo-raw", g_variant_new("(s)", "__test_echo"), fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, msg, nullptr, on_reply,
                                       new Call{JSC_VALUE(g_object_ref(done))});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn = jsc_value_new_function(
      ctx, "__kolmoTestOversize", G_CALLBACK(oversize),
      GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr, G_TYPE_NONE, 1,
      JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(ctx);
  jsc_value_object_define_property_data(global, "__kolmoTestOversize", JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
  g_object_unref(global);
  g_object_unref(fn);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
