// JSON of the browser protocol: reading requests and writing the service's exact JSON text.
//
// One tree type serves both directions. A request parsed with Parse/ParseObject keeps what the
// handlers rely on: member order, duplicate names (lookup takes the first), and every number's text
// exactly as written ("12.50" stays "12.50", "1e3" stays "1e3"). Replies, prompts and results are
// built with the same types and written with ToString():
//
//   json::Object reply;
//   reply.Add("type", "error").Add("message", message);
//   std::string text = reply.ToString();
//   // text == {"type":"error","message":"Sess\u00E3o inv\u00E1lida."} for "Sessão inválida."
//
// Written text is compact (no blanks), keys in insertion order, duplicates written as added, and
// pure ASCII:
//   - `"` and `\` are escaped with a backslash and `/` is written `\/`;
//   - backspace, tab, line feed, form feed and carriage return become \b \t \n \f \r;
//   - every other character below 0x20 or above 0x7F becomes \u and four upper-case hex digits,
//     a character outside the Basic Multilingual Plane a surrogate pair (\uD83D\uDE00). 0x7F itself
//     is not above 0x7F and is written as it is.
//   - Strings are UTF-8. A byte that does not start or continue a well-formed UTF-8 sequence
//     (stray continuation byte, truncated or overlong sequence, encoded surrogate, beyond U+10FFFF)
//     is written as the Latin-1 character of that byte, \u00XX, one byte at a time, and the text
//     after it is read afresh. Nothing is dropped and writing never fails.
// Numbers: integers in decimal; a double in the shortest fixed-point form that reads back as the
// same double (12.5, 100, 1234.5, 0.1; never 1.2345e3, never 12.500000). Very large or tiny doubles
// are also written in full fixed-point form (1e20 -> 100000000000000000000), -0.0 as 0, and NaN and
// infinities, which JSON cannot carry, as null.
//
// Thread safety: values are plain data; concurrent reads are safe, writes need the caller's lock.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace json {

// Parsing refuses documents nested deeper than this (objects and arrays count one level each):
// such a text is treated as not JSON. Every message of the protocol is far shallower.
inline constexpr int kMaxDepth = 64;
// Most values (objects, arrays, strings, numbers, literals, together) one text may hold: a tree
// costs far more memory than its text, so a small message of many values ("[0,0,0,…]") could
// otherwise take hundreds of MiB. No request of this service comes near it.
inline constexpr std::size_t kMaxValues = 100000;

class Value;
struct Member;

// Already-written JSON text embedded as a value, written verbatim. The caller vouches that `text`
// is one valid JSON value in the service's style; it is neither checked nor re-escaped.
struct Raw {
  std::string text;
};

// An object: members in insertion order; the same name may appear more than once.
class Object {
 public:
  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Appends a member (never replaces one of the same name). Returns *this so calls chain; on a
  // temporary the chain stays a temporary, so json::Object().Add(...) moves into its parent
  // (keep such a chain in one expression or store it by value, never in a reference).
  Object& Add(std::string_view name, Value value) &;
  Object&& Add(std::string_view name, Value value) &&;

  // The first member called `name` (exact, case-sensitive comparison), or nullptr.
  const Value* Find(std::string_view name) const;
  Value* Find(std::string_view name);

  // Removes every member called `name`; returns how many there were.
  std::size_t Remove(std::string_view name);

  std::size_t Size() const;
  bool Empty() const;
  const Member& operator[](std::size_t index) const;
  Member& operator[](std::size_t index);
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  // Appends the written text to `out`.
  void WriteTo(std::string& out) const;
  std::string ToString() const;

 private:
  std::vector<Member> members_;
};

// An array: items in insertion order.
class Array {
 public:
  Array();
  Array(const Array&);
  Array(Array&&) noexcept;
  Array& operator=(const Array&);
  Array& operator=(Array&&) noexcept;
  ~Array();

  // Appends an item. Returns *this so calls chain, as Object::Add does.
  Array& Add(Value value) &;
  Array&& Add(Value value) &&;

  std::size_t Size() const;
  bool Empty() const;
  const Value& operator[](std::size_t index) const;
  Value& operator[](std::size_t index);
  std::vector<Value>::const_iterator begin() const;
  std::vector<Value>::const_iterator end() const;

  void WriteTo(std::string& out) const;
  std::string ToString() const;

 private:
  std::vector<Value> items_;
};

// A number's JSON text, e.g. as written in a request.
struct NumberText {
  std::string text;
};

// Any JSON value. Implicit conversions make Object::Add and Array::Add read naturally:
// Add("copy_number", 1), Add("transaction_value", 12.5), Add("can_cancel", false),
// Add("title", title), Add("payment_id", nullptr), Add("data", lines_array), Add("x", Raw{...}).
class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kRaw, kObject, kArray };

  Value();  // null
  Value(std::nullptr_t);
  template <std::same_as<bool> B>
  Value(B flag) : data_(flag) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I number)
      : data_(IntegerText(number)) {}
  Value(double number);
  Value(const char* text);
  Value(std::string_view text);
  Value(std::string text);
  Value(Raw raw);
  Value(NumberText number);  // trusted: a valid JSON number, e.g. as written in a request
  Value(Object object);
  Value(Array array);

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind GetKind() const;
  bool IsNull() const { return GetKind() == Kind::kNull; }
  bool IsObject() const { return GetKind() == Kind::kObject; }
  bool IsArray() const { return GetKind() == Kind::kArray; }

  // The value as the handlers read a field: a string's characters (UTF-8, unescaped), a number's
  // text as written, "true", "false" or "null", the raw text of a Raw, and empty for an object or
  // an array. So the number 15 and the string "15" both read as 15.
  std::string Text() const;

  // The contained string, object or array, or nullptr when the value is something else.
  const std::string* AsString() const;
  const Object* AsObject() const;
  Object* AsObject();
  const Array* AsArray() const;
  Array* AsArray();

  void WriteTo(std::string& out) const;
  std::string ToString() const;

 private:
  static NumberText IntegerText(std::int64_t number);
  static NumberText IntegerText(std::uint64_t number);
  template <std::integral I>
  static NumberText IntegerText(I number) {
    if constexpr (std::is_signed_v<I>) {
      return IntegerText(static_cast<std::int64_t>(number));
    } else {
      return IntegerText(static_cast<std::uint64_t>(number));
    }
  }
  std::variant<std::monostate, bool, NumberText, std::string, Raw, Object, Array> data_;
};

struct Member {
  std::string name;
  Value value;
};

// Parses `text` as one JSON value. nullopt when it is not JSON: malformed, anything but blanks
// after the value (a NUL byte included), a string that is not well-formed UTF-8 or holds a lone
// surrogate escape, a number beyond the range of a double, nesting deeper than kMaxDepth, or more
// than kMaxValues values.
// Parsing is iterative: hostile input cannot exhaust the stack. Every parsed string is UTF-8.
std::optional<Value> Parse(std::string_view text);

// As Parse, but also nullopt when the value is not an object (an array, a string, a number...).
std::optional<Object> ParseObject(std::string_view text);

// Appends `text` (UTF-8) to `out` as a quoted JSON string, escaped as described above.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace json
