#include "meshops/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace meshops::json {

Value Value::boolean(bool b) { Value v; v.kind_ = Kind::Bool; v.b_ = b; return v; }
Value Value::integer(std::int64_t i) { Value v; v.kind_ = Kind::Int; v.i_ = i; return v; }
Value Value::unsigned_integer(std::uint64_t u) { Value v; v.kind_ = Kind::UInt; v.u_ = u; return v; }
Value Value::number(double d) { Value v; v.kind_ = Kind::Double; v.d_ = d; return v; }
Value Value::string(std::string s) { Value v; v.kind_ = Kind::String; v.s_ = std::move(s); return v; }
Value Value::array() { Value v; v.kind_ = Kind::Array; return v; }
Value Value::object() { Value v; v.kind_ = Kind::Object; return v; }

void Value::set(std::string key, Value v) {
  keys_.push_back(std::move(key));
  items_.push_back(std::move(v));
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &items_[i];
  return nullptr;
}

namespace {

bool is_integer(Kind k) { return k == Kind::Int || k == Kind::UInt; }

// Integers compare by value, whether read as signed or unsigned.
bool integers_equal(const Value& a, const Value& b) {
  auto negative = [](const Value& v) { return v.kind() == Kind::Int && v.as_int() < 0; };
  if (negative(a) || negative(b)) return negative(a) && negative(b) && a.as_int() == b.as_int();
  auto magnitude = [](const Value& v) {
    return v.kind() == Kind::Int ? static_cast<std::uint64_t>(v.as_int()) : v.as_uint();
  };
  return magnitude(a) == magnitude(b);
}

}  // namespace

bool equal(const Value& a, const Value& b) {
  if (is_integer(a.kind()) && is_integer(b.kind())) return integers_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Double: return a.as_double() == b.as_double();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      if (a.items().size() != b.items().size()) return false;
      for (std::size_t i = 0; i < a.items().size(); ++i)
        if (!equal(a.items()[i], b.items()[i])) return false;
      return true;
    }
    case Kind::Object: {
      // Both ways, so that a repeated key cannot hide a missing one.
      if (a.keys().size() != b.keys().size()) return false;
      auto covers = [](const Value& x, const Value& y) {
        for (std::size_t i = 0; i < x.keys().size(); ++i) {
          const Value* other = y.find(x.keys()[i]);
          if (!other || !equal(*x.find(x.keys()[i]), *other)) return false;
        }
        return true;
      };
      return covers(a, b) && covers(b, a);
    }
    default: return false;
  }
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  ParseResult run() {
    ParseResult r;
    skip_ws();
    if (pos_ >= t_.size()) return fail("empty text");
    if (!value(r.value, 0)) return fail_result();
    skip_ws();
    if (pos_ < t_.size()) {
      err_ = "unexpected text after the value at byte " + std::to_string(pos_);
      return fail_result();
    }
    r.ok = true;
    return r;
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  std::string err_;

  ParseResult fail(std::string msg) {
    err_ = std::move(msg);
    return fail_result();
  }
  ParseResult fail_result() {
    ParseResult r;
    r.error = err_;
    return r;
  }
  bool error(const char* what) {
    if (pos_ >= t_.size()) what = "unexpected end of text";
    err_ = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }

  void skip_ws() {
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++pos_;
      else break;
    }
  }

  bool literal(const char* word) {
    std::size_t n = std::strlen(word);
    if (t_.substr(pos_, n) != word) return error("invalid literal");
    pos_ += n;
    return true;
  }

  bool value(Value& out, int depth) {
    if (pos_ >= t_.size()) return error("unexpected end of text");
    char c = t_[pos_];
    switch (c) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Value::string(std::move(s));
        return true;
      }
      case 't': if (!literal("true")) return false; out = Value::boolean(true); return true;
      case 'f': if (!literal("false")) return false; out = Value::boolean(false); return true;
      case 'n': if (!literal("null")) return false; out = Value::null(); return true;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return error("unexpected character");
    }
  }

  bool object(Value& out, int depth) {
    if (depth > kMaxDepth) return error("nesting too deep");
    ++pos_;
    out = Value::object();
    skip_ws();
    if (pos_ < t_.size() && t_[pos_] == '}') { ++pos_; return true; }
    for (;;) {
      skip_ws();
      if (pos_ >= t_.size()) return error("unexpected end of text");
      if (t_[pos_] != '"') return error("expected a string key");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (pos_ >= t_.size() || t_[pos_] != ':') return error("expected ':'");
      ++pos_;
      skip_ws();
      Value v;
      if (!value(v, depth)) return false;
      out.set(std::move(key), std::move(v));
      skip_ws();
      if (pos_ >= t_.size()) return error("unexpected end of text");
      if (t_[pos_] == ',') { ++pos_; continue; }
      if (t_[pos_] == '}') { ++pos_; return true; }
      return error("expected ',' or '}'");
    }
  }

  bool array(Value& out, int depth) {
    if (depth > kMaxDepth) return error("nesting too deep");
    ++pos_;
    out = Value::array();
    skip_ws();
    if (pos_ < t_.size() && t_[pos_] == ']') { ++pos_; return true; }
    for (;;) {
      skip_ws();
      Value v;
      if (!value(v, depth)) return false;
      out.push(std::move(v));
      skip_ws();
      if (pos_ >= t_.size()) return error("unexpected end of text");
      if (t_[pos_] == ',') { ++pos_; continue; }
      if (t_[pos_] == ']') { ++pos_; return true; }
      return error("expected ',' or ']'");
    }
  }

  static void put_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > t_.size()) return error("unexpected end of text");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else { --pos_; return error("invalid \\u escape"); }
    }
    return true;
  }

  // Validates one UTF-8 sequence starting at pos_ and appends it.
  bool utf8(std::string& s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(t_[i]); };
    unsigned char c = byte(pos_);
    int n = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return error("invalid UTF-8");
    if (pos_ + static_cast<std::size_t>(n) >= t_.size()) return error("invalid UTF-8");
    for (int i = 1; i <= n; ++i) {
      unsigned char d = byte(pos_ + static_cast<std::size_t>(i));
      if ((d & 0xC0) != 0x80) return error("invalid UTF-8");
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return error("invalid UTF-8");
    s.append(t_.substr(pos_, static_cast<std::size_t>(n) + 1));
    pos_ += static_cast<std::size_t>(n) + 1;
    return true;
  }

  bool string(std::string& s) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= t_.size()) return error("unterminated string");
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') { ++pos_; return true; }
      if (c < 0x20) return error("control character in string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= t_.size()) return error("unterminated string");
        char e = t_[pos_++];
        switch (e) {
          case '"': s.push_back('"'); break;
          case '\\': s.push_back('\\'); break;
          case '/': s.push_back('/'); break;
          case 'b': s.push_back('\b'); break;
          case 'f': s.push_back('\f'); break;
          case 'n': s.push_back('\n'); break;
          case 'r': s.push_back('\r'); break;
          case 't': s.push_back('\t'); break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t lo = 0;
              if (pos_ + 2 > t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u') return error("unpaired surrogate");
              pos_ += 2;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return error("unpaired surrogate");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return error("unpaired surrogate");
            }
            put_utf8(s, cp);
            break;
          }
          default: --pos_; return error("invalid escape");
        }
        continue;
      }
      if (c < 0x80) { s.push_back(static_cast<char>(c)); ++pos_; continue; }
      if (!utf8(s)) return false;
    }
  }

  bool number(Value& out) {
    std::size_t start = pos_;
    bool neg = false, integral = true;
    if (t_[pos_] == '-') { neg = true; ++pos_; }
    if (pos_ >= t_.size()) return error("invalid number");
    if (t_[pos_] == '0') {
      ++pos_;
    } else if (t_[pos_] >= '1' && t_[pos_] <= '9') {
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    } else {
      return error("invalid number");
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (pos_ >= t_.size() || t_[pos_] < '0' || t_[pos_] > '9') return error("invalid number");
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (pos_ >= t_.size() || t_[pos_] < '0' || t_[pos_] > '9') return error("invalid number");
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    }
    std::string text(t_.substr(start, pos_ - start));
    if (integral) {
      // Whole numbers stay integers when they fit, so they are written back unchanged.
      const char* digits = text.c_str() + (neg ? 1 : 0);
      std::uint64_t mag = 0;
      bool fits = true;
      for (const char* p = digits; *p; ++p) {
        std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
        if (mag > (UINT64_MAX - d) / 10) { fits = false; break; }
        mag = mag * 10 + d;
      }
      if (fits) {
        if (!neg) {
          out = mag <= static_cast<std::uint64_t>(INT64_MAX) ? Value::integer(static_cast<std::int64_t>(mag))
                                                             : Value::unsigned_integer(mag);
          return true;
        }
        if (mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
          out = Value::integer(mag == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                               : -static_cast<std::int64_t>(mag));
          return true;
        }
      }
    }
    out = Value::number(std::strtod(text.c_str(), nullptr));
    return true;
  }
};

void write_string(const std::string& s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

ParseResult parse(std::string_view text) { return Parser(text).run(); }

std::string format_double(double d) {
  // Shortest significant digits that read back exactly, found by trying each
  // precision in turn; then laid out plainly or with an exponent.
  char buf[40];
  int prec = 1;
  for (; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  if (prec > 17) prec = 17;
  std::snprintf(buf, sizeof buf, "%.*e", prec - 1, d);
  // buf: [-]D[.DDD]e[+-]XX
  std::string s(buf);
  bool neg = s[0] == '-';
  std::size_t epos = s.find('e');
  std::string mant = s.substr(neg ? 1 : 0, epos - (neg ? 1 : 0));
  int exp10 = std::atoi(s.c_str() + epos + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  int n = static_cast<int>(digits.size());
  if (exp10 < -6 || exp10 >= 21) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exp10);
  } else if (exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out += digits;
  } else if (exp10 + 1 >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(exp10 + 1 - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exp10 + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp10 + 1));
  }
  return out;
}

void write(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Int: out += std::to_string(v.as_int()); break;
    case Kind::UInt: out += std::to_string(v.as_uint()); break;
    case Kind::Double:
      if (std::isfinite(v.as_double())) out += format_double(v.as_double());
      else out += "null";
      break;
    case Kind::String: write_string(v.as_string(), out); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        write(item, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      for (std::size_t i = 0; i < v.keys().size(); ++i) {
        if (i) out.push_back(',');
        write_string(v.keys()[i], out);
        out.push_back(':');
        write(v.items()[i], out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_text(const Value& v) {
  std::string s;
  write(v, s);
  return s;
}

}  // namespace meshops::json
