#pragma once

// The three ways an answer goes back to a page: the reply of a script message (JSON calls),
// the response of a POST to the private scheme (raw bodies), and the reply of the web-process
// extension's message (raw bodies in memory files).

#include "webshell_internal.h"

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>

#include "lib/memfd.h"

namespace kolmo::webshell {

// Answers a JSON call that came through the script message handler.
class MessageResponder : public Responder {
 public:
  MessageResponder(WebShell* shell, std::string label, WebKitScriptMessageReply* reply,
                   JSCContext* js)
      : shell_(shell), label_(std::move(label)), reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~MessageResponder() override {
    // Nobody answered: make sure the page does not wait forever. WebKit objects are only
    // touched on the main thread.
    bool unanswered = !answered();
    auto* reply = reply_;
    auto* js = js_;
    run_on_main([reply, js, unanswered] {
      if (unanswered) {
        std::string text = unanswered_envelope();
        g_autoptr(JSCValue) v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

 protected:
  void deliver(Answer answer) override {
    std::string text;
    if (answer.is_bytes()) {
      // Raw answers wait in the shell until the page fetches them by token.
      text = json{{"raw", shell_->store_raw(label_, std::move(answer.bytes))}}.dump();
    } else {
      text = envelope(answer);
    }
    g_autoptr(JSCValue) v = jsc_value_new_string(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, v);
  }

 private:
  WebShell* shell_;
  std::string label_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Answers a call that came as a POST to the private scheme (raw byte bodies).
class SchemeResponder : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override {
    bool unanswered = !answered();
    auto* request = request_;
    run_on_main([request, unanswered] {
      if (unanswered) {
        finish_scheme_text(request, 200, unanswered_envelope(),
                           "application/json");
      }
      g_object_unref(request);
    });
  }

 protected:
  void deliver(Answer answer) override {
    if (answer.is_bytes()) {
      auto* vec = new std::vector<uint8_t>(std::move(answer.bytes));
      g_autoptr(GBytes) b = g_bytes_new_with_free_func(vec->data(), vec->size(),
                                                       [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                                       vec);
      finish_scheme(request_, 200, "application/octet-stream", b);
      return;
    }
    finish_scheme_text(request_, 200, envelope(answer), "application/json");
  }

 private:
  WebKitURISchemeRequest* request_;
};

// Answers a raw call that came from the web-process extension, with bytes in a memory file.
class UserMessageResponder : public Responder {
 public:
  explicit UserMessageResponder(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  // The mapping of the call's own file, kept until the answer is written into it.
  void keep_callers_map(shell::FileMap map) { callers_map_ = std::move(map); }
  ~UserMessageResponder() override {
    bool unanswered = !answered();
    auto* message = message_;
    run_on_main([message, unanswered] {
      if (unanswered) {
        std::string text = unanswered_envelope();
        webkit_user_message_send_reply(
            message, webkit_user_message_new("kolmo-raw-reply", g_variant_new("(is)", 0, text.c_str())));
      }
      g_object_unref(message);
    });
  }

 protected:
  void deliver(Answer answer) override {
    shell::FileMap map = std::move(callers_map_);
    if (answer.is_bytes()) {
      if (answer_in_callers_file(answer.bytes, map)) {
        webkit_user_message_send_reply(
            message_, webkit_user_message_new("kolmo-raw-reply",
                                              g_variant_new("(ist)", 2, "",
                                                            static_cast<guint64>(answer.bytes.size()))));
        return;
      }
      int fd = shell::bytes_to_memfd("kolmo-answer", answer.bytes.data(), answer.bytes.size());
      if (fd >= 0) {
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
        webkit_user_message_send_reply(
            message_, webkit_user_message_new_with_fd_list("kolmo-raw-reply",
                                                           g_variant_new("(is)", 1, ""), fds));
        g_object_unref(fds);
        return;
      }
      answer = Answer::fail("could not hand the answer to the page");
    }
    std::string text = envelope(answer);
    webkit_user_message_send_reply(
        message_, webkit_user_message_new("kolmo-raw-reply", g_variant_new("(is)", 0, text.c_str())));
  }

 private:
  // A call that gave the size of its bytes keeps its memory file for the answer: the file's pages
  // are already there, on both sides, so the answer costs one copy and no new memory.
  bool answer_in_callers_file(const std::vector<uint8_t>& bytes, const shell::FileMap& map) {
    if (map.writable() && bytes.size() <= map.size()) {
      if (!bytes.empty()) std::memcpy(map.data(), bytes.data(), bytes.size());
      return true;
    }
    GVariant* params = webkit_user_message_get_parameters(message_);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message_);
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(st)")) || fds == nullptr ||
        g_unix_fd_list_get_length(fds) != 1) {
      return false;
    }
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return false;
    bool ok = shell::bytes_into_memfd(fd, bytes.data(), bytes.size());
    close(fd);
    return ok;
  }

  WebKitUserMessage* message_;
  shell::FileMap callers_map_;
};

}  // namespace kolmo::webshell
