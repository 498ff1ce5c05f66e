// Answers and their envelopes, delivered on the main thread.
#include "webshell_internal.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace kolmo::webshell {

void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
  } else {
    WebShell::post_main(std::move(fn));
  }
}

void Responder::finish(Answer answer) {
  bool expected = false;
  if (!answered_.compare_exchange_strong(expected, true)) return;
  // The delivery keeps this responder alive until the main thread has run it.
  auto self = shared_from_this();
  auto shared_answer = std::make_shared<Answer>(std::move(answer));
  run_on_main([self, shared_answer] { self->deliver(std::move(*shared_answer)); });
}

std::string Responder::envelope(Answer& answer) {
  json out;
  if (answer.is_error()) {
    out["error"] = answer.error;
  } else {
    out["value"] = std::move(answer.value);
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Responder::unanswered_envelope() {
  Answer a = Answer::fail("the command was not answered");
  return envelope(a);
}

void Responder::ok(json value) {
  finish(Answer::ok(std::move(value)));
}

void Responder::ok_bytes(std::vector<uint8_t> bytes) {
  finish(Answer::raw(std::move(bytes)));
}

void Responder::error(std::string text) {
  finish(Answer::fail(std::move(text)));
}

// The application's own pages run only their own script files: no inline script or event
// attributes, no frames of other sites, no plug-ins.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src 'self' data: blob:; worker-src 'self' blob:; frame-src 'self' blob:; "
    "object-src 'none'; base-uri 'self'; form-action 'none'";

void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   GBytes* body, bool page_policy) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type also goes among the headers: streaming WebAssembly compilation reads it
  // from there.
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (page_policy) soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_scheme_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                        const char* type) {
  g_autoptr(GBytes) b = g_bytes_new(text.data(), text.size());
  finish_scheme(request, status, type, b);
}

}  // namespace kolmo::webshell
