/*
 * Fills one RegionalSettings value with Brazilian Portuguese separators and names. The arrays keep
 * the header's order, January and Sunday first, so a zero-based month, or a weekday counted from
 * Sunday as 0, indexes its name directly.
 */
#include "regional_settings.h"

namespace platform {

RegionalSettings RegionalSettings::Brazilian() {
  RegionalSettings s;
  s.decimal_separator = ',';
  s.thousand_separator = '.';
  s.date_separator = '/';
  s.time_separator = ':';
  s.long_month_names = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                        "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
  s.short_month_names = {"jan", "fev", "mar", "abr", "mai", "jun",
                         "jul", "ago", "set", "out", "nov", "dez"};
  s.long_day_names = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                      "quinta-feira", "sexta-feira",   "sábado"};
  s.short_day_names = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
  return s;
}

}  // namespace platform
