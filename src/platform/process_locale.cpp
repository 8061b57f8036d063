// The regional settings of the process locale (LC_NUMERIC, LC_TIME of the environment).
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string_view>

#include "regional_settings.h"

namespace platform {

namespace {

// The first character of a strftime format that is not part of a conversion, e.g. '/' in
// "%d/%m/%Y"; `fallback` when there is none.
char FirstSeparator(std::string_view format, char fallback) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      continue;
    }
    return format[i];
  }
  return fallback;
}

}  // namespace

RegionalSettings RegionalSettings::FromProcessLocale() {
  RegionalSettings s = Brazilian();
  locale_t locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return s;
  const std::string_view time_locale = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale);
  if (time_locale.empty() || time_locale == "C" || time_locale == "POSIX" ||
      time_locale.starts_with("C.")) {
    freelocale(locale);
    return s;
  }
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  if (radix[0] != '\0' && radix[1] == '\0') s.decimal_separator = radix[0];
  const char* thousands = nl_langinfo_l(THOUSEP, locale);
  s.thousand_separator = (thousands[0] != '\0' && thousands[1] == '\0') ? thousands[0] : ' ';
  s.date_separator = FirstSeparator(nl_langinfo_l(D_FMT, locale), '/');
  s.time_separator = FirstSeparator(nl_langinfo_l(T_FMT, locale), ':');
  for (int i = 0; i < 12; ++i) {
    s.long_month_names[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), locale);
    s.short_month_names[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), locale);
  }
  for (int i = 0; i < 7; ++i) {
    s.long_day_names[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), locale);
    s.short_day_names[i] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), locale);
  }
  freelocale(locale);
  return s;
}

}  // namespace platform
