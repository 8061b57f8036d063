// The response of the CliSiTef back-end: it collects the fields the library returns during the
// interactive dialogue and maps their identifications to the response's properties.
#pragma once

#include "YrCliSiTefResp.h"

class TYrCliSiTefRespCliSiTef : public TYrCliSiTefResp {
 public:
  using TYrCliSiTefResp::TYrCliSiTefResp;

  // Stores one field returned by the library (`Informacao` as the library's bytes) under
  // Identificacao with sequence 0; fields 141 and 142 take the first sequence from 1 upward whose
  // line is absent or empty (141-001, 141-002, ...). Fields 121 and 122 set fMsgImpressao. The
  // value is kept escaped (EscapeBytes), so a stored line never holds a line break; an empty
  // value removes the line.
  void GravaInformacao(int Identificacao, const platform::AnsiString& Informacao);

  // Always true: the library's final code decides approval.
  bool TransacaoAprovada() const override;
  // Maps every line, its value un-escaped, by identification; see the .cpp for the table.
  void ConteudoToProperty() override;
};
