// What a sale is configured and reported under. Two records, each with one owner:
// - the record of the last session start, written by whichever connection starts a session and
//   read by the library's version query: under its own lock, as starts of two connections meet;
// - the running operation's sale and request, taken from the operation's session and request once
//   it holds the engine: read and written only by the thread holding the engine, so a session start
//   or a request of another connection meanwhile cannot move a result to another sale or address.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "TSessionList.h"
#include "currency.h"

class SaleContext {
 public:
  // What the last session start recorded as it read each claim (a failure leaves the earlier ones
  // recorded). No operation runs with it: each session keeps its own claims.
  struct StartRecord {
    TCliSiTefSettings settings;
    int64_t venda_id = 0;
    int empresa_id = 0;
    std::string callback_url;
  };

  // The sale an operation reports under.
  struct Sale {
    int64_t venda_id = 0;
    int empresa_id = 0;
    std::string payer_name;
    std::string callback_url;
  };

  // Changes the record of the last start, under its lock.
  template <typename Change>
  void RecordStart(const Change& change) {
    std::lock_guard lock(start_mutex_);
    change(start_);
  }
  StartRecord LastStart() const {
    std::lock_guard lock(start_mutex_);
    return start_;
  }

  // REQUIRES: the engine held, for these and the request's values below.
  const Sale& OperationSale() const { return sale_; }
  void SetOperationSale(Sale sale) { sale_ = std::move(sale); }

  // The library function the running request asks for.
  int Function() const { return function_; }
  void SetFunction(int function) { function_ = function; }
  // The amount and instalments of the last request that had them (a reprint keeps them).
  platform::Currency Amount() const { return amount_; }
  int Instalments() const { return instalments_; }
  void SetAmount(platform::Currency amount, int instalments) {
    amount_ = amount;
    instalments_ = instalments;
  }

 private:
  mutable std::mutex start_mutex_;
  StartRecord start_;  // GUARDED_BY(start_mutex_)
  Sale sale_;
  int function_ = 0;
  platform::Currency amount_;
  int instalments_ = 0;
};
