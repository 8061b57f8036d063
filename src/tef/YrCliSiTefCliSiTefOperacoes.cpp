// The CliSiTef back-end's TEF operations: their pre-set answers and restrictions, the hand-over
// of the response to the pending-response flow, the confirmation or undoing of the library
// transaction, and the card reads.
#include <cstring>

#include "YrCliSiTef.h"
#include "YrCliSiTefCliSiTef.h"

namespace {

using Mensagem = TYrCliSiTefOperacaoMensagem;

// The digits of the trimmed `campo`, left-padded with "0" to `largura`, or its first `largura`
// digits when it has more.
std::string Digitos(const std::string& campo, size_t largura) {
  // Digits are taken after trimming; e.g. Digitos(" 12-3", 4) gives "0123", while
  // Digitos("123456", 4) keeps the leading digits and gives "1234".
  const std::string digitos = OnlyDigits(Trim(campo));
  if (digitos.size() >= largura) return digitos.substr(0, largura);
  return std::string(largura - digitos.size(), '0') + digitos;
}

// The text of a zero-terminated buffer of `tamanho` bytes, trailing blanks removed.
std::string TextoBuffer(const char* buffer, size_t tamanho) {
  // strnlen stops at the first zero or after `tamanho` bytes, so a buffer the library filled to
  // the end without a terminator is still read only within its size; FromAnsi converts the
  // library's ANSI text.
  return platform::FromAnsi(TrimRight(std::string_view(buffer, strnlen(buffer, tamanho))));
}

// Seconds the pinpad waits for the card in LerCartaoSeguro.
constexpr int16_t kEsperaCartao = 30;

}  // namespace

// --- Pre-set answers ---

std::string TYrCliSiTefCliSiTef::Resposta(int codigo) const {
  // Entries in fRespostas are "code=value" lines, and the code's decimal text must equal
  // everything before the first '=', so for 146 the line "146=abc" gives "abc" but "1460=abc" does
  // not match.
  const std::string nome = std::to_string(codigo);
  for (const std::string& linha : fRespostas) {
    const size_t igual = linha.find('=');
    if (igual != std::string::npos && linha.compare(0, igual, nome) == 0) {
      return linha.substr(igual + 1);
    }
  }
  // An empty result means no answer is set, since DefineResposta never stores an empty value.
  return "";
}

// Replaces the first line with this code in place, removes it when the value is empty, or appends
// a new line at the end when no line matches.
void TYrCliSiTefCliSiTef::DefineResposta(int codigo, const std::string& valor) {
  const std::string nome = std::to_string(codigo);
  for (auto linha = fRespostas.begin(); linha != fRespostas.end(); ++linha) {
    const size_t igual = linha->find('=');
    if (igual == std::string::npos || linha->compare(0, igual, nome) != 0) continue;
    if (valor.empty()) {
      // erase invalidates the iterator, so the return that follows is what keeps the loop from
      // advancing it.
      fRespostas.erase(linha);
    } else {
      *linha = nome + "=" + valor;
    }
    return;
  }
  // An empty value for a code not yet present adds nothing.
  if (!valor.empty()) fRespostas.push_back(nome + "=" + valor);
}

// --- Operations ---

int TYrCliSiTefCliSiTef::ExecutarFuncao(int Modalidade, const char* Funcao,
                                        platform::Currency Valor,
                                        const platform::AnsiString& Restricoes,
                                        const std::string& NumeroCartao,
                                        const std::string& DataVencimento, const std::string& CVV,
                                        const std::string& QtdParcela) {
  // kContinua means the library wants the interactive dialogue, which ContinuarFuncao runs with
  // the card data to pre-fill; any other code from IniciarFuncao is final.
  int resultado = IniciarFuncao(Modalidade, Funcao, Valor, Restricoes);
  if (resultado == kContinua) {
    resultado = ContinuarFuncao(false, NumeroCartao, DataVencimento, CVV, QtdParcela);
  }
  // A non-zero result from either step is a failure: the started function is forgotten and the
  // error shown before the code is returned.
  if (resultado != 0) {
    // Nothing the library approved is open.
    EsquecerFuncaoIniciada();
    ExibirErro(resultado);
  }
  return resultado;
}

void TYrCliSiTefCliSiTef::ATV() {
  // Only a zero result processes the response; a failure has already been shown by ExecutarFuncao.
  if (ExecutarFuncao(fOperacaoATV, "ATV", platform::Currency(), "") == 0) ProcessarResposta();
}

bool TYrCliSiTefCliSiTef::ADM() {
  // ADM passes the configured restrictions as they are, with no default.
  if (ExecutarFuncao(fOperacaoADM, "ADM", platform::Currency(), fRestricoes) != 0) return false;
  ProcessarResposta();
  return true;
}

bool TYrCliSiTefCliSiTef::CRT(platform::Currency Valor, const std::string& IndiceFPG_ECF,
                              const std::string& NumeroCartao, const std::string& DataVencimento,
                              const std::string& CVV, const std::string& QtdParcela,
                              const std::string& DocumentoVinculado, int) {
  VerificaValorPagamento(Valor);
  // Only when the CRT function code is 201 are answers 146 and 147 both preset with the amount in
  // its decimal form; the amount has been checked before this.
  if (fOperacaoCRT == 201) {
    DefineResposta(146, ValorComDecimais(Valor));
    DefineResposta(147, ValorComDecimais(Valor));
  }
  // An empty fRestricoes falls back to "[10];"; a configured set replaces this default entirely.
  const platform::AnsiString restricoes = fRestricoes.empty() ? "[10];" : fRestricoes;
  if (ExecutarFuncao(fOperacaoCRT, "CRT", Valor, restricoes, NumeroCartao, DataVencimento, CVV,
                     QtdParcela) != 0) {
    return false;
  }
  // The sale document is attached to the response only after success, before the response is
  // copied into the pending list.
  fpResp->SetDocumentoVenda(DocumentoVinculado);
  ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
  return true;
}

bool TYrCliSiTefCliSiTef::CHQ(platform::Currency Valor, const std::string& IndiceFPG_ECF,
                              const std::string&, const std::string& CMC7, char TipoPessoa,
                              const std::string& DocumentoPessoa, platform::TDateTime DataCheque,
                              const std::string& Banco, const std::string& Agencia,
                              const std::string& AgenciaDC, const std::string& Conta,
                              const std::string& ContaDC, const std::string& Cheque,
                              const std::string& ChequeDC, const std::string& Compensacao) {
  VerificaValorPagamento(Valor);
  // Answer 501 is "1" for TipoPessoa 'J' and "0" for any other letter.
  DefineResposta(501, TipoPessoa == 'J' ? "1" : "0");
  // The document is stored as digits only and skipped when blank, so any answer 502 already set
  // stays.
  if (!Trim(DocumentoPessoa).empty()) DefineResposta(502, OnlyDigits(Trim(DocumentoPessoa)));
  // A zero date means none was given, so answer 506 is left as it is.
  if (DataCheque != 0) {
    DefineResposta(506, platform::FormatDateTime("ddmmyyyy", DataCheque,
                                                 YrCliSiTef().Environment().regional_settings));
  }
  // Answer 517 is the CMC7 line prefixed "1:" when one was read, otherwise "0:" plus the typed
  // fields as fixed-width digits, 3+3+4+1+10+1+6+1 = 29 of them; e.g. Banco "1" becomes "001".
  if (!CMC7.empty()) {
    DefineResposta(517, "1:" + CMC7);
  } else {
    DefineResposta(517, "0:" + Digitos(Compensacao, 3) + Digitos(Banco, 3) + Digitos(Agencia, 4) +
                            Digitos(AgenciaDC, 1) + Digitos(Conta, 10) + Digitos(ContaDC, 1) +
                            Digitos(Cheque, 6) + Digitos(ChequeDC, 1));
  }
  // The default restrictions "[15;25]" apply only when none are configured.
  const platform::AnsiString restricoes = fRestricoes.empty() ? "[15;25]" : fRestricoes;
  if (ExecutarFuncao(fOperacaoCHQ, "CHQ", Valor, restricoes) != 0) return false;
  ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
  return true;
}

bool TYrCliSiTefCliSiTef::CNC(const std::string&, const std::string& NSU,
                              platform::TDateTime DataHoraTransacao, platform::Currency Valor) {
  // Answers 146 and 147 get the given amount, 515 the transaction date as ddmmyyyy and 516 the
  // NSU, then CNC runs with a zero amount; an empty NSU removes answer 516 instead of setting it.
  DefineResposta(146, ValorComDecimais(Valor));
  DefineResposta(147, ValorComDecimais(Valor));
  DefineResposta(515, platform::FormatDateTime("ddmmyyyy", DataHoraTransacao,
                                               YrCliSiTef().Environment().regional_settings));
  DefineResposta(516, NSU);
  if (ExecutarFuncao(fOperacaoCNC, "CNC", platform::Currency(), "") != 0) return false;
  ProcessarResposta();
  return true;
}

void TYrCliSiTefCliSiTef::CNF(const std::string&, const std::string&, const std::string&,
                              const std::string& DocumentoVinculado) {
  // CNF confirms and NCN undoes; both reduce to FinalizarTransacao and ignore their other
  // arguments.
  FinalizarTransacao(true, platform::ToAnsi(DocumentoVinculado));
}

void TYrCliSiTefCliSiTef::NCN(const std::string&, const std::string&, const std::string&,
                              platform::Currency, const std::string& DocumentoVinculado) {
  FinalizarTransacao(false, platform::ToAnsi(DocumentoVinculado));
}

void TYrCliSiTefCliSiTef::FinalizarTransacao(bool Confirma,
                                             const platform::AnsiString& DocumentoVinculado) {
  // Preset answers and request flags are reset first, so even the early return for a reprint
  // leaves no answers for the next function.
  fRespostas.clear();
  fIniciouRequisicao = false;
  fConfirmacaoEnviada = false;
  // Settled with the library (or left as it left it) once this returns, or whatever it throws.
  struct Esquecer {
    TYrCliSiTefCliSiTef& self;
    ~Esquecer() { self.EsquecerFuncaoIniciada(); }
  } esquecer{*this};
  // A reprint finalises nothing with the library; only the reset above and the guard's cleanup
  // take place.
  if (fReimpressao) return;

  TYrCliSiTef& tef = YrCliSiTef();
  // The receipt lines of this function's own response decide, never a mark left by an earlier
  // function. A transaction the library returned without a receipt is finalised all the same: left
  // open, the library would undo a payment the sale has been told was made.
  const bool comprovante = fpResp->QtdLinhasComprovante() > 0;
  // When the transaction is already confirmed the library call is skipped, but an undo still shows
  // the failure notice below.
  if ((comprovante || fpResp->HouveTransacao()) && !tef.TransacaoConfirmada()) {
    // The printing may turn a confirmation into an undo (the customer got no receipt), never an
    // undo into a confirmation: a transaction being undone is neither printed nor confirmed.
    if (Confirma && comprovante) {
      // RetornoImpressao starts at -1, so with no OnComandaImpressao handler the transaction is
      // confirmed; only a handler that sets it to 0 turns it into an undo.
      int RetornoImpressao = -1;
      tef.BloquearMouseTeclado(false);
      if (tef.OnComandaImpressao) tef.OnComandaImpressao(RetornoImpressao, *fpResp, fDevolucao);
      Confirma = RetornoImpressao != 0;
    }

    std::string data, hora;
    // The date and time sent to the library are the same ones written to the log, taken once.
    DataHoraAtual(data, hora);
    GravaLog(std::string("*** FinalizaTransacaoSiTefInterativo -> ") +
             (Confirma ? "Confirmação" : "Cancelamento") + ": SIM Documento: " +
             platform::FromAnsi(DocumentoVinculado) + " Data: " + data + " Hora: " + hora);
    // The library gets 1 to confirm or 0 to undo, with the document and the date and hour captured
    // above.
    Ligada(fFuncoes.FinalizaTransacaoSiTefInterativo)(Confirma ? 1 : 0, DocumentoVinculado.c_str(),
                                                      data.c_str(), hora.c_str());
    // fConfirmacaoEnviada is true only after a confirmation was actually sent; it stays false
    // after an undo or when the call is skipped.
    fConfirmacaoEnviada = Confirma;
    // Without a window system of its own, this build shows the box through OnExibeMsg too.
    if (fDevolucao && Confirma) {
      tef.DoExibeMsg(Mensagem::opmOK, "Transação efetuada com sucesso.\r\nFavor reter o Cupom");
    }
  }
  // The failure notice is shown for every undo, including one decided by the print handler or one
  // with no library call, but not for a reprint, which returned earlier.
  if (!Confirma) {
    tef.DoExibeMsg(Mensagem::opmOK, "Transação \"TEF\" não efetuada.");
    GravaLog(platform::FromAnsi(DocumentoVinculado));
  }
}

void TYrCliSiTefCliSiTef::VerificaRequisicaoIniciada() {
  // FinalizarTransacao clears this flag, so after a transaction is finalised this throws until a
  // new request is started.
  if (!fIniciouRequisicao) throw EYrCliSiTefErro("Nenhuma Requisição Iniciada");
}

// --- The response after the dialogue ---

void TYrCliSiTefCliSiTef::ProcessarResposta() {
  TYrCliSiTef& tef = YrCliSiTef();
  GravaLog(Name() + " ProcessarResposta: " + fpReq->Header());
  // The state becomes processing even when there is no receipt, and in that case nothing else is
  // done.
  tef.SetEstadoResp(TYrCliSiTefRespEstado::respProcessando);
  if (fpResp->QtdLinhasComprovante() <= 0) return;

  TYrCliSiTefRespostasPendentes& pendentes = tef.RespostasPendentes();
  // A copy of the response, not fpResp itself, is what goes into the shared pending list.
  std::unique_ptr<TYrCliSiTefResp> copia = CriarResp(TYrCliSiTefTipo::gpCliSiTef);
  copia->Assign(*fpResp);
  pendentes.Add(std::move(copia));
  // The pending list is cleared whether printing and the handler succeed or throw, so this
  // response is never left in it after the call.
  try {
    ImprimirRelatorio();
    if (tef.OnDepoisConfirmarTransacoes) tef.OnDepoisConfirmarTransacoes(pendentes);
  } catch (...) {
    pendentes.Clear();
    throw;
  }
  pendentes.Clear();
}

bool TYrCliSiTefCliSiTef::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                                     platform::Currency Valor) {
  TYrCliSiTef& tef = YrCliSiTef();
  TYrCliSiTefRespostasPendentes& pendentes = tef.RespostasPendentes();
  fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
  std::string arquivoBackup;
  CopiarRespostaOuDesfazer(arquivoBackup);
  // The copy is taken from tef.Resp() after CopiarRespostaOuDesfazer has run, and is in the
  // pending list before any payment is registered.
  std::unique_ptr<TYrCliSiTefResp> copia = CriarResp(TYrCliSiTefTipo::gpCliSiTef);
  copia->Assign(tef.Resp());
  // The reference is taken before the move so the lambda below can still set the payment order on
  // the copy the list now owns.
  TYrCliSiTefResp& pendente = *copia;
  pendentes.Add(std::move(copia));

  if (tef.AutoEfetuarPagamento()) {
    bool registrado = false;
    try {
      // Each run of the lambda subtracts Valor from the balance, rounded to 2 decimals, and
      // numbers the payment as Count()+1, which already counts this copy: with only this response
      // pending its order is 2.
      registrado = tef.RepetirEnquantoImpressoraFalhar([&] {
        tef.ECFPagamento(IndiceFPG_ECF, Valor.ToDouble());
        pendentes.SetSaldoAPagar((pendentes.SaldoAPagar() - Valor).RoundTo2Decimals());
        pendente.SetOrdemPagamento(pendentes.Count() + 1);
      });
      // An unregistered payment cancels the coupon and then the pending transactions; an exception
      // instead cancels only the pending transactions and is rethrown.
      if (!registrado) tef.CancelarCupomSemFalha();
    } catch (...) {
      tef.CancelarTransacoesPendentes();
      throw;
    }
    if (!registrado) tef.CancelarTransacoesPendentes();
  }

  // The coupon is closed and the pending transactions printed only when nothing remains to pay, a
  // zero or negative balance, and automatic finalisation is on.
  if (pendentes.SaldoRestante() <= platform::Currency() && tef.AutoFinalizarCupom()) {
    tef.FinalizarCupom(false);
    tef.ImprimirTransacoesPendentes();
  }
  // The result is always true; CRT and CHQ ignore it.
  return true;
}

// --- Card reads ---

int TYrCliSiTefCliSiTef::LerTrilha3(platform::AnsiString&) {
  // The pinpad shows "ID Amigo" during the read and goes back to "** BOA VIAGEM **" afterwards,
  // whatever the result.
  DefineMensagemPermanentePinPad("ID Amigo");
  int resultado = Ligada(fFuncoes.LeTrilha3)("ID Amigo");
  // The dialogue continues with no card data and "0" as the instalment count.
  if (resultado == kContinua) resultado = ContinuarFuncao(true, "", "", "", "0");
  DefineMensagemPermanentePinPad("** BOA VIAGEM **");
  return resultado;
}

int TYrCliSiTefCliSiTef::LerCartaoSeguro() {
  TYrCliSiTef& tef = YrCliSiTef();
  tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, "Passe o cartão");
  tef.DoExibeMsg(Mensagem::opmExibirMsgCliente, "Passe o cartão");
  // The prompt buffer is 25 bytes and each track 129, zero-filled so a track the library leaves
  // untouched reads as empty.
  char mensagem[25] = "Passe o cartao";
  char trilha1[129] = {};
  char trilha2[129] = {};
  const int resultado =
      Ligada(fFuncoes.LeCartaoDiretoEx)(mensagem, trilha1, trilha2, kEsperaCartao, 0);
  const std::string primeira = TextoBuffer(trilha1, sizeof trilha1);
  const std::string segunda = TextoBuffer(trilha2, sizeof trilha2);
  // IDAmigo is track 1 alone, or track 1 followed by "\r ( track2 )" when track 2 was read; e.g.
  // "A" and "B" give "A\r ( B )".
  tef.SetIDAmigo(segunda.empty() ? primeira : primeira + "\r ( " + segunda + " )");
  RemoverMensagens();
  DefineMensagemPermanentePinPad("** BOA VIAGEM **");
  return resultado;
}
