#include "currency.h"

#include <cmath>

namespace platform {

Currency Currency::FromDouble(double amount) {
  // nearbyint rounds with the default rounding mode: to nearest, ties to even.
  return FromRaw(static_cast<int64_t>(std::nearbyint(amount * 10000.0)));
}

int64_t Currency::RoundedCents() const {
  int64_t cents = raw_ / 100;
  int64_t rest = raw_ % 100;  // same sign as raw_
  if (rest > 50 || (rest == 50 && (cents % 2 != 0))) {
    ++cents;
  } else if (rest < -50 || (rest == -50 && (cents % 2 != 0))) {
    --cents;
  }
  return cents;
}

}  // namespace platform
