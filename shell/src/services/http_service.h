#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "kolmo/config.h"

namespace kolmo::services::httpsvc {

// The HTTP client behind the http service. Every request address and every redirect target
// must be admitted by the scope. Lives on one thread (the one that created it) and answers
// from that thread's main context.
class Client {
 public:
  struct Limits {
    // From fetch_send until the body has been read, waiting for a free connection included.
    unsigned total_ms = 300000;
    // An answer whose body the page does not start to read within this time is let go, so
    // that it does not keep a connection to its host from every later request.
    unsigned unread_body_ms = 30000;
  };
  explicit Client(const config::HttpScope& scope) : Client(scope, Limits()) {}
  Client(const config::HttpScope& scope, Limits limits);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs one command for the window `owner`; `done` is called exactly once.
  void run(const std::string& owner, const std::string& command, const json& args,
           std::vector<uint8_t> payload, bool has_payload, std::function<void(Result)> done);

  // The commands' own steps. Each answers through call.done exactly once.
  void fetch(Call& call, bool and_send);  // a new request; sent at once when `and_send`
  void fetch_send(Call& call);            // sends the request "rid" names, or a new one
  void fetch_cancel(Call& call);          // cancels a request and its body
  void fetch_read_body(Call& call);

  size_t pending() const { return requests_.size(); }
  std::string total_text() const;  // the total time limit, for messages
  static constexpr size_t kMaxPending = 64;
  static constexpr unsigned kDefaultRedirects = 20;

  struct Pending;

 private:
  Result create(const std::string& owner, const Args& a, std::vector<uint8_t> body, bool has_body,
                uint32_t* rid);
  void send(std::shared_ptr<Pending> p, std::function<void(Result)> done);
  void start(std::shared_ptr<Pending> p);
  void on_sent(std::shared_ptr<Pending> p, GInputStream* stream, GError* error);
  void read_more(std::shared_ptr<Pending> p);
  std::shared_ptr<Pending> find(const std::string& owner, uint32_t rid) const;
  // The request "rid" names for the caller; null, once answered, when there is none.
  std::shared_ptr<Pending> pending_arg(Call& call, uint32_t* rid);
  void drop(uint32_t rid);

  void finish_send(std::shared_ptr<Pending> p, Result r);
  void time_out(uint32_t rid);
  void let_go_unread(uint32_t rid);

  const config::HttpScope& scope_;
  Limits limits_;
  SoupSession* session_;
  std::map<uint32_t, std::shared_ptr<Pending>> requests_;
  uint32_t next_ = 1;
  std::shared_ptr<bool> alive_;
};

}  // namespace kolmo::services::httpsvc
