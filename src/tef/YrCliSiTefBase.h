// The typed value of one content line: a raw byte-text value read and written as integers,
// amounts, dates and times. Conversions never throw: a value that is not a number or a valid date
// reads as 0.
#pragma once

#include "YrCliSiTefUtil.h"
#include "currency.h"
#include "date_time.h"
#include "encoding.h"

class TYrCliSiTefInformacao {
 public:
  // `clock` gives the current year to AsTimeStamp; it must outlive the value.
  explicit TYrCliSiTefInformacao(const platform::Clock& clock = platform::SystemClock::Instance());
  virtual ~TYrCliSiTefInformacao() = default;
  TYrCliSiTefInformacao(const TYrCliSiTefInformacao&) = default;
  TYrCliSiTefInformacao& operator=(const TYrCliSiTefInformacao&) = default;

  // A free label.
  const platform::AnsiString& Nome() const { return FNome; }
  void SetNome(platform::AnsiString value) { FNome = std::move(value); }

  // The raw value.
  const platform::AnsiString& AsString() const { return fInformacao; }
  void SetAsString(platform::AnsiString value) { fInformacao = std::move(value); }

  // The trimmed value as a 32-bit integer (decimal, or hexadecimal after "$" or "0x"); 0 when it
  // is not one. Writing 0 empties the value.
  int AsInteger() const;
  void SetAsInteger(int value);

  // An amount in whole cents: every "," and "." is dropped, then the trimmed value is read as a
  // 64-bit integer and divided by 100 (1234, 12,34 and 12.34 all read 12.34; 1,5 reads 0.15).
  // Writing 0 empties the value; any other amount is written as whole cents, rounded half away
  // from zero, padded with "0" to at least 3 digits (0.05 -> "005", -0.05 -> "-005"). An amount
  // that is not a number or lies beyond the range of currency empties the value too.
  double AsFloat() const;
  void SetAsFloat(double value);
  // The same amount as currency, exactly; SetAsCurrency writes like SetAsFloat.
  platform::Currency AsCurrency() const;
  void SetAsCurrency(platform::Currency value);

  // Dates and times from the digits of the value (every other character is dropped first):
  // AsDate "DDMMYYYY", AsTime "HHNNSS", AsTimeStamp "DDMMHHNNSS" in the current year,
  // AsTimeStampSQL "YYYYMMDDHHNNSS". An invalid date or time reads 0. Writing 0 empties the value;
  // any other value is written as those digits.
  platform::TDateTime AsDate() const;
  void SetAsDate(platform::TDateTime value);
  platform::TDateTime AsTime() const;
  void SetAsTime(platform::TDateTime value);
  platform::TDateTime AsTimeStamp() const;
  void SetAsTimeStamp(platform::TDateTime value);
  platform::TDateTime AsTimeStampSQL() const;
  void SetAsTimeStampSQL(platform::TDateTime value);

  const platform::Clock& Clock() const { return *fClock; }

 private:
  platform::AnsiString fInformacao;
  platform::AnsiString FNome;
  const platform::Clock* fClock;
};
