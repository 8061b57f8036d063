// The response of a TEF manager that talks through files: maps the keys of its response file.
#pragma once

#include "YrCliSiTefResp.h"

class TYrCliSiTefRespTXT : public TYrCliSiTefResp {
 public:
  using TYrCliSiTefResp::TYrCliSiTefResp;

  // The trimmed StatusTransacao reads as the integer 0 ("0", "00") or is "P1" in any case.
  bool TransacaoAprovada() const override;
  // The response file ended with its trailer line.
  bool TrailerOk() const { return !fpTrailer.empty(); }
  // Maps every line by its identification; see the .cpp for the table.
  void ConteudoToProperty() override;
};
