// Writing values as the service's JSON text: compact, pure ASCII, keys in insertion order.
#include <cstddef>
#include <variant>

#include "json.h"

namespace json {
namespace {

void AppendUnicodeEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Length of the well-formed UTF-8 sequence that starts at text[at] (2 to 4), with its code point
// in `code`; 0 when the bytes there are not one (stray continuation byte, truncated or overlong
// sequence, encoded surrogate, beyond U+10FFFF). Only called for bytes of 0x80 and above.
std::size_t DecodeMultiByte(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  unsigned char low = 0x80;  // the range allowed for the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (byte & 0x3F);
  }
  return length;
}

// Bytes written as they are: printable ASCII (and 0x7F) except the three escaped with a backslash.
constexpr bool IsPlain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != '/';
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain_from = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (IsPlain(byte)) {
      ++at;
      continue;
    }
    out.append(text, plain_from, at - plain_from);
    ++at;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x80) {
          AppendUnicodeEscape(out, byte);
          break;
        }
        char32_t code;
        const std::size_t length = DecodeMultiByte(text, at - 1, code);
        if (length == 0) {
          AppendUnicodeEscape(out, byte);  // not UTF-8: the byte as its Latin-1 character
        } else if (code > 0xFFFF) {
          code -= 0x10000;
          AppendUnicodeEscape(out, 0xD800 + (code >> 10));
          AppendUnicodeEscape(out, 0xDC00 + (code & 0x3FF));
          at += length - 1;
        } else {
          AppendUnicodeEscape(out, code);
          at += length - 1;
        }
    }
    plain_from = at;
  }
  out.append(text, plain_from, at - plain_from);
  out.push_back('"');
}

void Object::WriteTo(std::string& out) const {
  out.push_back('{');
  bool first = true;
  for (const Member& member : members_) {
    if (!first) out.push_back(',');
    first = false;
    AppendQuoted(out, member.name);
    out.push_back(':');
    member.value.WriteTo(out);
  }
  out.push_back('}');
}

void Array::WriteTo(std::string& out) const {
  out.push_back('[');
  bool first = true;
  for (const Value& item : items_) {
    if (!first) out.push_back(',');
    first = false;
    item.WriteTo(out);
  }
  out.push_back(']');
}

void Value::WriteTo(std::string& out) const {
  struct Writer {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool flag) const { out += flag ? "true" : "false"; }
    void operator()(const NumberText& number) const { out += number.text; }
    void operator()(const std::string& text) const { AppendQuoted(out, text); }
    void operator()(const Raw& raw) const { out += raw.text; }
    void operator()(const Object& object) const { object.WriteTo(out); }
    void operator()(const Array& array) const { array.WriteTo(out); }
  };
  std::visit(Writer{out}, data_);
}

}  // namespace json
