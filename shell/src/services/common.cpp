#include "common.h"

#include <glib.h>

#include "webshell/webshell.h"

namespace kolmo::services {

void send(const Result& result, webshell::Responder& responder) {
  responder.answer(result);
}

bool split_raw_frame(const std::vector<uint8_t>& body, json* args, std::vector<uint8_t>* payload,
                     std::string* error) {
  if (body.size() < 4) {
    *error = "the body is too short for its argument header";
    return false;
  }
  uint64_t n = uint64_t(body[0]) | uint64_t(body[1]) << 8 | uint64_t(body[2]) << 16 |
               uint64_t(body[3]) << 24;
  if (n > body.size() - 4) {
    *error = "the argument header runs past the end of the body";
    return false;
  }
  std::string text(reinterpret_cast<const char*>(body.data()) + 4, n);
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    *error = "the argument header is not a JSON object";
    return false;
  }
  *args = std::move(parsed);
  payload->assign(body.begin() + 4 + static_cast<std::ptrdiff_t>(n), body.end());
  return true;
}

std::vector<uint8_t> make_raw_frame(const json& args, const std::vector<uint8_t>& payload) {
  std::string text = args.dump();
  std::vector<uint8_t> out;
  out.reserve(4 + text.size() + payload.size());
  uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

const char* first_present(const json& args, std::initializer_list<const char*> names) {
  if (!args.is_object()) return nullptr;
  for (const char* n : names) {
    if (args.contains(n) && !args[n].is_null()) return n;
  }
  return nullptr;
}

bool valid_utf8(const std::string& s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr) != FALSE;
}

}  // namespace kolmo::services
