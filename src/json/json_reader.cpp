// Parsing requests: RapidJSON's iterative SAX reader feeding our own value tree. RapidJSON's DOM
// would turn a number kept as text into a string, losing the difference between 15 and "15"
// when the parsed request is written back; our tree keeps both the kind and the text as written.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2  // strings scanned sixteen bytes at a time
#endif
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "json.h"

namespace json {
namespace {

// True when `text` holds a UTF-16 surrogate encoded as UTF-8 (bytes ED A0..BF). The input is
// checked to be UTF-8, but this reader turns a lone low-surrogate escape ("\uDE00") into such bytes
// instead of refusing it.
bool HasEncodedSurrogate(const char* text, std::size_t length) {
  const char* end = text + length;
  for (const char* at = text; at < end;) {
    at = static_cast<const char*>(std::memchr(at, '\xED', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return false;
    if (++at < end && static_cast<unsigned char>(*at) >= 0xA0) return true;
  }
  return false;
}

// A string that is most of the text (a printed document) is not copied out of the parse buffer:
// the tree takes the buffer itself once the parse is done. Strings are counted in document order,
// the order in which the finished tree is walked to find it again.
struct AdoptedString {
  std::size_t index = 0;  // among the text's strings
  const char* text = nullptr;
  std::size_t length = 0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t text_size) : text_size_(text_size) {}

  bool Null() { return Put(Value()); }
  bool Bool(bool flag) { return Put(Value(flag)); }
  // With numbers parsed as text only RawNumber is called; the typed entries complete the handler.
  bool Int(int number) { return Put(Value(number)); }
  bool Uint(unsigned number) { return Put(Value(number)); }
  bool Int64(std::int64_t number) { return Put(Value(number)); }
  bool Uint64(std::uint64_t number) { return Put(Value(number)); }
  bool Double(double number) { return Put(Value(number)); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return Put(Value(NumberText{std::string(text, length)}));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (HasEncodedSurrogate(text, length)) return false;
    const std::size_t index = strings_++;
    if (adopted_.text == nullptr && std::size_t{length} * 2 >= text_size_ && length > 0) {
      adopted_ = {index, text, length};
      return Put(Value(std::string()));
    }
    return Put(Value(std::string(text, length)));
  }
  bool StartObject() { return Open(Object()); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (HasEncodedSurrogate(text, length)) return false;
    open_.back().key.assign(text, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(Array()); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  std::optional<Value> TakeRoot() { return std::move(root_); }
  const AdoptedString& Adopted() const { return adopted_; }

 private:
  struct Container {
    Value value;
    std::string key;  // the name of the member whose value comes next (objects only)
  };

  // Returning false stops the parse: the text then counts as not JSON.
  bool Open(Value container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
    open_.push_back(Container{std::move(container), std::string()});
    return true;
  }

  bool Close() {
    Value done = std::move(open_.back().value);
    open_.pop_back();
    return Put(std::move(done));
  }

  bool Put(Value value) {
    if (++values_ > kMaxValues) return false;
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Object* object = open_.back().value.AsObject()) {
      object->Add(open_.back().key, std::move(value));
    } else {
      open_.back().value.AsArray()->Add(std::move(value));
    }
    return true;
  }

  const std::size_t text_size_;
  std::vector<Container> open_;
  std::optional<Value> root_;
  std::size_t values_ = 0;
  std::size_t strings_ = 0;
  AdoptedString adopted_;
};

// The `index`-th string of the tree in document order, counting down `index` as strings pass.
Value* FindString(Value& value, std::size_t& index) {
  if (value.AsString() != nullptr) return index-- == 0 ? &value : nullptr;
  if (Object* object = value.AsObject()) {
    for (std::size_t i = 0; i < object->Size(); ++i) {
      if (Value* found = FindString((*object)[i].value, index)) return found;
    }
  } else if (Array* array = value.AsArray()) {
    for (std::size_t i = 0; i < array->Size(); ++i) {
      if (Value* found = FindString((*array)[i], index)) return found;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Value> Parse(std::string_view text) {
  // Iterative: nesting is held on the heap, never on the call stack. Numbers arrive as their text.
  // The whole text must be well-formed UTF-8, so every parsed text is; checked here a word at a
  // time rather than by the reader a byte at a time (a printed document is megabytes of it).
  if (!platform::IsValidUtf8(text)) return std::nullopt;
  // Parsed in place, in a copy of the text: strings are unescaped where they lie, sixteen bytes at
  // a time, instead of being pushed onto the reader's stack byte by byte (a printed document is
  // one string of megabytes). The tree then takes its own copy of each, except of one that is most
  // of the text: that one takes the copy itself. The reader loads sixteen aligned bytes at a time,
  // the last load reaching up to fifteen bytes past the text's end: the copy holds sixteen NUL
  // bytes more, so that no load leaves it.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
  constexpr std::size_t kLoadSize = 16;
  std::string copy;
  copy.reserve(text.size() + kLoadSize);
  copy.append(text).append(kLoadSize, '\0');
  rapidjson::InsituStringStream stream(copy.data());
  TreeBuilder builder(text.size());
  rapidjson::Reader reader;
  if (reader.Parse<kFlags>(stream, builder).IsError()) return std::nullopt;
  // The reader takes a NUL byte for the end of the text; anything after the value is not JSON.
  if (stream.Tell() != text.size()) return std::nullopt;
  std::optional<Value> root = builder.TakeRoot();
  if (const AdoptedString& adopted = builder.Adopted(); adopted.text != nullptr) {
    // Moved to the front of the buffer it lies in: faster than a fresh block for a copy, whose
    // every page would be new to the process.
    std::size_t index = adopted.index;
    Value* string = FindString(*root, index);
    const auto offset = static_cast<std::size_t>(adopted.text - copy.data());
    copy.resize(offset + adopted.length);
    copy.erase(0, offset);
    *string = Value(std::move(copy));
  }
  return root;
}

std::optional<Object> ParseObject(std::string_view text) {
  std::optional<Value> value = Parse(text);
  if (!value || !value->IsObject()) return std::nullopt;
  return std::move(*value->AsObject());
}

}  // namespace json
