#pragma once

// What a command answers: a JSON value, raw bytes or an error text. The service modules build
// it; a responder hands it to the page.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolmo::webshell {

struct Answer {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  nlohmann::json value;
  std::vector<uint8_t> bytes;
  std::string error;

  static Answer ok(nlohmann::json v = nullptr) {
    Answer a;
    a.value = std::move(v);
    return a;
  }
  static Answer raw(std::vector<uint8_t> b) {
    Answer a;
    a.kind = Kind::Bytes;
    a.bytes = std::move(b);
    return a;
  }
  static Answer fail(std::string e) {
    Answer a;
    a.kind = Kind::Error;
    a.error = std::move(e);
    return a;
  }
  bool is_error() const { return kind == Kind::Error; }
  bool is_bytes() const { return kind == Kind::Bytes; }
};

}  // namespace kolmo::webshell
