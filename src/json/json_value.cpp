// The value tree: construction, lookup and the text a handler reads from a field.
#include <charconv>
#include <cmath>
#include <utility>

#include "json.h"

namespace json {

// ---- Object ---------------------------------------------------------------------------------

Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

// Appends without looking for an existing member of that name, so duplicates are kept: Find then
// returns the first one and Remove erases all of them.
Object& Object::Add(std::string_view name, Value value) & {
  members_.push_back(Member{std::string(name), std::move(value)});
  return *this;
}

// The rvalue overload lets a temporary be filled in one expression, as Object().Add("a",
// "x").Add("b", "y"), and moved out at the end.
Object&& Object::Add(std::string_view name, Value value) && {
  return std::move(Add(name, std::move(value)));
}

// A linear search in insertion order, so the cost grows with the member count; nullptr when no
// member has the name.
const Value* Object::Find(std::string_view name) const {
  for (const Member& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

Value* Object::Find(std::string_view name) {
  // The cast only removes the const added by std::as_const, since this overload runs on a
  // non-const object.
  return const_cast<Value*>(std::as_const(*this).Find(name));
}

std::size_t Object::Remove(std::string_view name) {
  // Returns how many members were erased: 0 when the name is absent, more than 1 for duplicates.
  return std::erase_if(members_, [name](const Member& member) { return member.name == name; });
}

std::size_t Object::Size() const { return members_.size(); }
bool Object::Empty() const { return members_.empty(); }
// at() throws std::out_of_range for an index of Size() or more.
const Member& Object::operator[](std::size_t index) const { return members_.at(index); }
Member& Object::operator[](std::size_t index) { return members_.at(index); }
std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

std::string Object::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

// ---- Array ----------------------------------------------------------------------------------

Array::Array() = default;
Array::Array(const Array&) = default;
Array::Array(Array&&) noexcept = default;
Array& Array::operator=(const Array&) = default;
Array& Array::operator=(Array&&) noexcept = default;
Array::~Array() = default;

Array& Array::Add(Value value) & {
  items_.push_back(std::move(value));
  return *this;
}

Array&& Array::Add(Value value) && { return std::move(Add(std::move(value))); }

std::size_t Array::Size() const { return items_.size(); }
bool Array::Empty() const { return items_.empty(); }
const Value& Array::operator[](std::size_t index) const { return items_.at(index); }
Value& Array::operator[](std::size_t index) { return items_.at(index); }
std::vector<Value>::const_iterator Array::begin() const { return items_.begin(); }
std::vector<Value>::const_iterator Array::end() const { return items_.end(); }

std::string Array::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

// ---- Value ----------------------------------------------------------------------------------

Value::Value() = default;
// data_ keeps its default alternative, which GetKind reports as kNull.
Value::Value(std::nullptr_t) {}
// Without this overload a string literal would convert to bool, a standard conversion preferred
// over any user-defined one, and become true.
Value::Value(const char* text) : data_(std::string(text)) {}
Value::Value(std::string_view text) : data_(std::string(text)) {}
Value::Value(std::string text) : data_(std::move(text)) {}
Value::Value(Raw raw) : data_(std::move(raw)) {}
Value::Value(NumberText number) : data_(std::move(number)) {}
Value::Value(Object object) : data_(std::move(object)) {}
Value::Value(Array array) : data_(std::move(array)) {}

// A NaN or infinity leaves the value null. -0.0 compares equal to 0 and is replaced by +0, so it
// writes "0". Fixed format never uses an exponent: 1e21 becomes "1000000000000000000000".
Value::Value(double number) {
  if (!std::isfinite(number)) return;  // JSON has no NaN or infinity: null
  if (number == 0) number = 0;         // no "-0"
  // Shortest fixed-point text that reads back as the same double; the longest (a subnormal)
  // needs about 330 characters.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  // If to_chars fails, the value stays null instead of holding partial text.
  if (error == std::errc()) data_ = NumberText{std::string(buffer, end)};
}

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// 24 bytes hold the longest result, the 20 characters of INT64_MIN or UINT64_MAX.
NumberText Value::IntegerText(std::int64_t number) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return NumberText{std::string(buffer, result.ptr)};
}

NumberText Value::IntegerText(std::uint64_t number) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return NumberText{std::string(buffer, result.ptr)};
}

Value::Kind Value::GetKind() const {
  // Entry i is the kind of data_'s alternative at index i, so this order must match the order of
  // the variant's alternatives.
  static constexpr Kind kKinds[] = {Kind::kNull, Kind::kBool,   Kind::kNumber, Kind::kString,
                                    Kind::kRaw,  Kind::kObject, Kind::kArray};
  return kKinds[data_.index()];
}

// Gives the field's content as a handler reads it: a string comes back unquoted and unescaped, so
// a"b stays a"b where ToString gives "a\"b". An object or array gives an empty string.
std::string Value::Text() const {
  switch (GetKind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return std::get<bool>(data_) ? "true" : "false";
    case Kind::kNumber:
      return std::get<NumberText>(data_).text;
    case Kind::kString:
      return std::get<std::string>(data_);
    case Kind::kRaw:
      return std::get<Raw>(data_).text;
    case Kind::kObject:
    case Kind::kArray:
      break;
  }
  return std::string();
}

// get_if yields nullptr when the value holds another kind.
const std::string* Value::AsString() const { return std::get_if<std::string>(&data_); }
const Object* Value::AsObject() const { return std::get_if<Object>(&data_); }
Object* Value::AsObject() { return std::get_if<Object>(&data_); }
const Array* Value::AsArray() const { return std::get_if<Array>(&data_); }
Array* Value::AsArray() { return std::get_if<Array>(&data_); }

std::string Value::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

}  // namespace json
