#include "regional_settings.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_text.h"

namespace platform {
namespace {

std::string LocaleText(LCTYPE item) {
  wchar_t text[128];
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, 128);
  return length > 1 ? Narrow(std::wstring_view(text, static_cast<size_t>(length - 1))) : "";
}

// The first character of a Windows date or time picture that is not a letter of it, e.g. '/'
// in "dd/MM/yyyy"; `fallback` when there is none or it is not a single byte.
char FirstSeparator(const std::string& picture, char fallback) {
  for (char c : picture) {
    if (c == '\'' || static_cast<unsigned char>(c) >= 0x80) return fallback;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return c;
  }
  return fallback;
}

char SingleCharacter(const std::string& text, char fallback) {
  return text.size() == 1 ? text[0] : fallback;
}

}  // namespace

RegionalSettings RegionalSettings::FromProcessLocale() {
  RegionalSettings s = Brazilian();
  s.decimal_separator = SingleCharacter(LocaleText(LOCALE_SDECIMAL), s.decimal_separator);
  s.thousand_separator = SingleCharacter(LocaleText(LOCALE_STHOUSAND), ' ');
  s.date_separator = FirstSeparator(LocaleText(LOCALE_SSHORTDATE), '/');
  s.time_separator = FirstSeparator(LocaleText(LOCALE_STIMEFORMAT), ':');
  for (int i = 0; i < 12; ++i) {
    s.long_month_names[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i));
    s.short_month_names[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i));
  }
  // Windows numbers the days from Monday; the settings start on Sunday.
  for (int i = 0; i < 7; ++i) {
    const int windows_day = (i + 6) % 7;
    s.long_day_names[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SDAYNAME1 + windows_day));
    s.short_day_names[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + windows_day));
  }
  return s;
}

}  // namespace platform
