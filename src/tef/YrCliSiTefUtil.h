// Helpers of the TEF engine: text trimming and conversion as the engine does them, the key of a
// content line, the escaping of library bytes, and the owning list the engine's containers use.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "currency.h"
#include "encoding.h"

// Removes leading and trailing characters up to and including the blank (control bytes too).
using platform::Trim;
// The same, at the end only.
std::string TrimRight(std::string_view text);
// The digits 0-9 of `text`, in order; everything else dropped.
std::string OnlyDigits(std::string_view text);
// ASCII letters upper-cased; every other byte unchanged.
std::string UpperCaseAscii(std::string_view text);
// `text` (blanks around it allowed) as a 32-bit integer, in decimal or in hexadecimal after "$" or
// "0x"; `default_value` when it is not one.
int StrToIntDef(std::string_view text, int default_value);

// A decimal number: optional sign, digits with at most one decimal point, optional exponent.
// Both "." and "," count as the decimal point. False (and `out` untouched) for anything else,
// blanks included.
bool TryParseAmount(std::string_view text, double& out);

// `value` in the "0.00" form of the engine's messages and logs: two decimals after
// `decimal_separator`, no thousands grouping. Rounded half away from zero on the value's first 18
// significant digits, so 0.125 gives "0,13" and 2.675 (stored as 2.67499999...) gives "2,67". A
// value that rounds to zero has no minus sign. Infinity and NaN give "0,00".
std::string FormatAmount(double value, char decimal_separator);

// `value` in the same "0.00" form, exactly from its fixed-point amount (64-bit, no double): whole
// cents rounded half away from zero. The form of every amount the library receives.
std::string FormatCurrency(platform::Currency value, char decimal_separator);

// Decimal text of `value` left-padded with "0" to at least `width` digits; a minus sign goes in
// front of the padded digits ("-005").
std::string ZeroPadded(long long value, int width);

// The key of a content line: identification padded to at least 3 digits, "-", the sequence padded
// to 3 digits and cut to its first 3 characters (7, 1234 -> "007-123"; 2021, 0 -> "2021-000").
std::string BuildKey(int identificacao, int sequencia);

// Splits text into lines the way a text list takes a whole text: a line ends at CR LF, at a lone
// CR or at a lone LF; a break at the very end does not start another line.
std::vector<std::string> SplitLines(std::string_view text);
// Each line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// Makes a library value safe to keep on one content line: every byte below 32 or above 127
// becomes "\x" and two upper-case hexadecimal digits. A backslash followed by "x", which would
// otherwise read back as the start of an escape, is itself written "\x5C", so
// UnescapeBytes(EscapeBytes(v)) == v for every v.
std::string EscapeBytes(std::string_view value);
// Turns every "\x" followed by two hexadecimal digits (either case) back into that byte; "\x"
// followed by two characters that are not both hexadecimal becomes one blank. A "\x" with fewer
// than two characters after it is kept as it is.
std::string UnescapeBytes(std::string_view value);

// A list that owns its items, with the typed access of the engine's object lists.
template <typename T>
class ObjectList {
 public:
  ObjectList() = default;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  virtual ~ObjectList() = default;

  // Takes ownership; returns the index of the new item.
  int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  // Takes ownership; `index` may be Count() (appends). Throws std::out_of_range otherwise.
  void Insert(int index, std::unique_ptr<T> item) {
    if (index < 0 || index > Count()) throw std::out_of_range("List index out of bounds");
    items_.insert(items_.begin() + index, std::move(item));
  }
  // Throws std::out_of_range for an index outside the list.
  T& Items(int index) const { return *items_.at(CheckedIndex(index)); }
  T& operator[](int index) const { return Items(index); }
  // Frees the item.
  void Delete(int index) { items_.erase(items_.begin() + CheckedIndex(index)); }
  // Removes the item from the list and hands it to the caller.
  std::unique_ptr<T> Extract(int index) {
    auto item = std::move(items_.at(CheckedIndex(index)));
    items_.erase(items_.begin() + index);
    return item;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // Frees every item.
  void Clear() { items_.clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  size_t CheckedIndex(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    return static_cast<size_t>(index);
  }

  std::vector<std::unique_ptr<T>> items_;
};
