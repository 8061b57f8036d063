#include "YrCliSiTefBase.h"

#include <cmath>
#include <cstdint>

#include "integers.h"

namespace {

template <typename Parts>
auto& PartOf(Parts& parts, char letter) {
  switch (letter) {
    case 'Y':
      return parts.year;
    case 'M':
      return parts.month;
    case 'D':
      return parts.day;
    case 'H':
      return parts.hour;
    case 'N':
      return parts.minute;
    default:
      return parts.second;
  }
}

// The number made of `count` digits from `start` (0-based); -1 when those digits are missing,
// which no valid date or time accepts.
int DigitsAt(const std::string& digits, size_t start, size_t count) {
  if (start + count > digits.size()) return -1;
  int value = 0;
  for (size_t i = start; i < start + count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

// Layouts are runs of letters: Y year, M month, D day, H hour, N minute, S second; a run of n
// letters takes the next n digits.
//
// Reads the digits of `value` laid out as `layout` into a date-time; `current_year` stands for a
// layout without a year. 0 when the date or time is invalid or digits are missing.
platform::TDateTime ReadLayout(const std::string& value, std::string_view layout,
                               int current_year) {
  const std::string digits = OnlyDigits(value);
  platform::DateTimeParts parts;
  parts.year = current_year;
  bool has_date = false;
  for (size_t i = 0; i < layout.size();) {
    const char letter = layout[i];
    size_t count = 0;
    while (i + count < layout.size() && layout[i + count] == letter) ++count;
    const int number = DigitsAt(digits, i, count);
    PartOf(parts, letter) = number;
    has_date = has_date || letter == 'Y' || letter == 'M' || letter == 'D';
    i += count;
  }
  platform::TDateTime result = 0;
  if (has_date) {
    if (!platform::TryEncodeDateTime(parts, result)) return 0;
  } else if (!platform::TryEncodeTime(parts.hour, parts.minute, parts.second, 0, result)) {
    return 0;
  }
  return result;
}

// The digits of `value` laid out as `layout`; empty for 0.
std::string WriteLayout(platform::TDateTime value, std::string_view layout) {
  if (value == 0) return "";
  platform::DateTimeParts parts = platform::DecodeDateTime(value);
  std::string text;
  for (size_t i = 0; i < layout.size();) {
    const char letter = layout[i];
    size_t count = 0;
    while (i + count < layout.size() && layout[i + count] == letter) ++count;
    text += ZeroPadded(PartOf(parts, letter), static_cast<int>(count));
    i += count;
  }
  return text;
}

}  // namespace

TYrCliSiTefInformacao::TYrCliSiTefInformacao(const platform::Clock& clock) : fClock(&clock) {}

int TYrCliSiTefInformacao::AsInteger() const { return StrToIntDef(Trim(fInformacao), 0); }

void TYrCliSiTefInformacao::SetAsInteger(int value) {
  fInformacao = value == 0 ? "" : std::to_string(value);
}

platform::Currency TYrCliSiTefInformacao::AsCurrency() const {
  std::string cents = Trim(fInformacao);
  std::erase_if(cents, [](char c) { return c == ',' || c == '.'; });
  // 64-bit: an amount beyond 21 474 836,47 must not read as 0.
  int64_t value = 0;
  if (!platform::TryParseInteger64(cents, value) || value > INT64_MAX / 100 ||
      value < INT64_MIN / 100) {
    value = 0;
  }
  return platform::Currency::FromCents(value);
}

double TYrCliSiTefInformacao::AsFloat() const { return AsCurrency().ToDouble(); }

void TYrCliSiTefInformacao::SetAsCurrency(platform::Currency value) {
  if (value.Raw() == 0) {
    fInformacao.clear();
    return;
  }
  // Whole cents, half away from zero; exact on the fixed-point amount.
  const int64_t raw = value.Raw();
  const int64_t cents = raw >= 0 ? (raw + 50) / 100 : -((-raw + 50) / 100);
  fInformacao = ZeroPadded(cents, 3);
}

void TYrCliSiTefInformacao::SetAsFloat(double value) {
  // Beyond the range of currency (or not a number) there is no amount to write.
  if (value == 0 || !(std::fabs(value) < 9.0e14)) {
    fInformacao.clear();
    return;
  }
  // Through the four decimals of currency first, so that an amount such as 12.345 (held as
  // 12.3449999...) rounds as the decimal it stands for.
  SetAsCurrency(platform::Currency::FromDouble(value));
  if (fInformacao.empty()) fInformacao = "000";
}

platform::TDateTime TYrCliSiTefInformacao::AsDate() const {
  return ReadLayout(fInformacao, "DDMMYYYY", 0);
}

void TYrCliSiTefInformacao::SetAsDate(platform::TDateTime value) {
  fInformacao = WriteLayout(value, "DDMMYYYY");
}

platform::TDateTime TYrCliSiTefInformacao::AsTime() const {
  return ReadLayout(fInformacao, "HHNNSS", 0);
}

void TYrCliSiTefInformacao::SetAsTime(platform::TDateTime value) {
  fInformacao = WriteLayout(value, "HHNNSS");
}

platform::TDateTime TYrCliSiTefInformacao::AsTimeStamp() const {
  return ReadLayout(fInformacao, "DDMMHHNNSS", platform::ToLocalParts(fClock->Now()).year);
}

void TYrCliSiTefInformacao::SetAsTimeStamp(platform::TDateTime value) {
  fInformacao = WriteLayout(value, "DDMMHHNNSS");
}

platform::TDateTime TYrCliSiTefInformacao::AsTimeStampSQL() const {
  return ReadLayout(fInformacao, "YYYYMMDDHHNNSS", 0);
}

void TYrCliSiTefInformacao::SetAsTimeStampSQL(platform::TDateTime value) {
  fInformacao = WriteLayout(value, "YYYYMMDDHHNNSS");
}
