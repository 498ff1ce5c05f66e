// Small JSON value, reader and writer for the engine.
//
// Objects keep their keys in the order they were read or added, and the
// writer emits compact text in that order. The reader accepts exactly one
// value surrounded by optional white space and never throws; it reports a
// one-line description of the first fault instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meshops::json {

enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

class Value {
 public:
  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  static Value unsigned_integer(std::uint64_t u);
  static Value number(double d);
  static Value string(std::string s);
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_bool() const { return kind_ == Kind::Bool; }

  bool as_bool() const { return b_; }
  std::int64_t as_int() const { return i_; }
  std::uint64_t as_uint() const { return u_; }
  double as_double() const { return d_; }
  const std::string& as_string() const { return s_; }

  // Arrays.
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  void push(Value v) { items_.push_back(std::move(v)); }

  // Objects: keys()[i] belongs to items()[i].
  const std::vector<std::string>& keys() const { return keys_; }
  // Appends a key (no check for duplicates; the writer keeps them all).
  void set(std::string key, Value v);
  // First member with that key, or nullptr.
  const Value* find(std::string_view key) const;

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0.0;
  std::string s_;
  std::vector<std::string> keys_;
  std::vector<Value> items_;
};

// Equality of JSON values: the same kind and content. Integers and
// floating-point numbers never equal each other (1 and 1.0 differ);
// objects are equal when they have the same keys with equal values, in any
// order.
bool equal(const Value& a, const Value& b);

struct ParseResult {
  bool ok = false;
  Value value;
  std::string error;  // description of the fault when !ok
};

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 256;

ParseResult parse(std::string_view text);

// Compact text. Non-finite doubles are written as null.
void write(const Value& v, std::string& out);
std::string to_text(const Value& v);

// Shortest decimal text that reads back as the same double, always with a
// decimal point or an exponent ("1.0", "0.5", "1e-7"). Not for non-finite values.
std::string format_double(double d);

}  // namespace meshops::json
