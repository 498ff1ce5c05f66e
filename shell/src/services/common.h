#pragma once

// Pieces shared by the service modules: one answer type that the pure parts return, argument
// readers with stable error texts, and the frame that carries named arguments beside raw bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/answer.h"

namespace kolmo::webshell {
struct Request;
class Responder;
}  // namespace kolmo::webshell

namespace kolmo::services {

using json = nlohmann::json;

// What a command answers: the host's one answer type.
using Result = webshell::Answer;

void send(const Result& result, webshell::Responder& responder);

// A raw body that also needs named arguments starts with a little-endian u32 length N, then N
// bytes of a UTF-8 JSON object (the arguments), then the payload bytes. Splits such a body.
bool split_raw_frame(const std::vector<uint8_t>& body, json* args, std::vector<uint8_t>* payload,
                     std::string* error);
// Builds such a body (tests and callers inside the host).
std::vector<uint8_t> make_raw_frame(const json& args, const std::vector<uint8_t>& payload);

// Reads the arguments of one command; every failure names "<service>.<command>".
class Args {
 public:
  Args(std::string who, const json& args) : who_(std::move(who)), args_(args) {}
  const std::string& who() const { return who_; }
  const json& raw() const { return args_; }

  // Fails unless the arguments are an object (or absent).
  std::optional<std::string> check_object() const;
  bool has(const char* name) const;
  // Each returns an error text on failure.
  std::optional<std::string> str(const char* name, std::string* out) const;
  std::optional<std::string> opt_str(const char* name, std::string* out) const;  // absent keeps *out
  std::optional<std::string> opt_bool(const char* name, bool* out) const;
  std::optional<std::string> opt_uint(const char* name, uint64_t max, uint64_t* out) const;
  std::optional<std::string> str_list(const char* name, std::vector<std::string>* out) const;
  // Bytes given as an array of numbers 0-255 or as a base64 text.
  std::optional<std::string> bytes(const char* name, std::vector<uint8_t>* out) const;

  std::string fail(const std::string& what) const { return who_ + ": " + what; }

 private:
  std::string who_;
  const json& args_;
};

// The first member of `names` that is present (a few commands accept an older spelling).
const char* first_present(const json& args, std::initializer_list<const char*> names);

bool valid_utf8(const std::string& s);

}  // namespace kolmo::services
