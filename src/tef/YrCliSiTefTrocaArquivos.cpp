// The back-end base class as a back-end of its own: a TEF manager that runs as a separate program
// and talks through files. One request at a time:
//
//   engine:  ArqTmp (written, synced) --rename--> ArqReq
//   manager: reads ArqReq, acknowledges with ArqSTS, later answers in ArqResp
//   engine:  reads ArqSTS (deleted), reads ArqResp, deletes ArqReq, and ArqResp when it is done
//
// The rename is what lets the manager read only whole requests; a manager must hand its own files
// over the same way. A status or response file of another request (operation code, identifier),
// or one without its trailer line, is never taken for this request's.
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "YrCliSiTef.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefRespTXT.h"
#include "encoding.h"
#include "files.h"
#include "processes.h"

namespace {

using Mensagem = TYrCliSiTefOperacaoMensagem;
using platform::Currency;

// True when `Header` is one of the operation codes the list names ("CRT|CHQ").
bool HeaderEm(std::string_view lista, const std::string& Header) {
  // find is a substring search, so a header that is part of an entry, such as "RT", also matches.
  // An empty header is excluded explicitly because an empty string is found in any list.
  return !Header.empty() && lista.find(Header) != std::string_view::npos;
}

// The pause between two checks of the manager's files.
std::chrono::milliseconds Pausa(const TYrCliSiTef& tef) {
  // EsperaSleep is taken as milliseconds.
  return std::chrono::milliseconds(tef.EsperaSleep());
}

int SegundosInteiros(std::chrono::system_clock::duration duracao) {
  // duration_cast truncates toward zero: 2.9 s gives 2, and -0.5 s gives 0.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duracao).count());
}

// How long the manager gets to start before it is asked again.
constexpr std::chrono::milliseconds kEsperaAtivacao{2000};

}  // namespace

void TYrCliSiTefClass::VerificaArquivosDeTroca(const std::string& Operacao) const {
  // If any one of the four exchange file names is empty, the operation is reported as unavailable.
  if (fArqReq.empty() || fArqTmp.empty() || fArqResp.empty() || fArqSTS.empty()) {
    NaoDisponivel(Operacao);
  }
}

// ---- Life cycle ----

void TYrCliSiTefClass::Inicializar() {
  // A second call does nothing while fpInicializado stays true.
  if (fpInicializado) return;
  platform::FileOperations& files = *fYrCliSiTef.Environment().files;
  // Leftover temporary, request and status files are removed. The response file is kept here
  // because it may describe a transaction that the cancellation below must undo.
  ApagarArquivo(files, fArqTmp);
  ApagarArquivo(files, fArqReq);
  ApagarArquivo(files, fArqSTS);
  fpInicializado = true;
  GravaLog(Name() + " Inicializado");

  if (!fArqResp.empty() && files.Exists(platform::Utf8Path(fArqResp))) {
    // The response is read only to check its status; it is cleared right after, whatever the
    // status.
    LerArquivoBackup(files, fArqResp, *fpResp);
    // "FF": the manager answered a request that never became a transaction; nothing to undo.
    if (UpperCaseAscii(fpResp->LeInformacao(9, 0).AsString()) == "FF") {
      ApagarArquivo(files, fArqResp);
    }
    fpResp->Clear();
  }
  CancelarTransacoesPendentesClass();
  VerificaAtivo();
}

void TYrCliSiTefClass::VerificaAtivo() {
  // Any failure of ATV other than the manager not answering reaches the caller. A manager that
  // does not answer ends the check quietly when auto activation is off.
  try {
    ATV();
    return;
  } catch (const EYrCliSiTefGPNaoResponde&) {
    if (!fAutoAtivarGP) return;
  }
  fYrCliSiTef.DoExibeMsg(Mensagem::opmOK,
                         "O Gerenciador Padrão não está ativo e será ativado automaticamente!");
  // ATV runs again without a catch, so a manager that still does not answer now throws
  // EYrCliSiTefGPNaoResponde to the caller.
  AtivarGP();
  ATV();
}

void TYrCliSiTefClass::AtivarGP() {
  if (fGPExeName.empty()) {
    throw EYrCliSiTefErro("Nome do executável do Gerenciador Padrão não definido");
  }
  VerificaInicializado();
  // A manager that cannot be started is reported by the ATV that follows: it does not answer.
  if (!platform::StartDetachedProcess(Trim(fGPExeName), {})) {
    GravaLog(Name() + " AtivarGP: não foi possível iniciar " + fGPExeName);
  }
  // A fixed 2 s pause follows whether or not the process started.
  fYrCliSiTef.Environment().sleeper->Sleep(kEsperaAtivacao);
  fYrCliSiTef.RestaurarFocoAplicacao();
}

// ---- Requests ----

void TYrCliSiTefClass::IniciarRequisicao(const std::string& Header, int ID) {
  VerificaArquivosDeTroca(Header);
  TYrCliSiTef& tef = fYrCliSiTef;
  // One request at a time: this flag is set by Aguardar and cleared by FimDaEspera.
  if (fpAguardandoResposta) throw std::runtime_error("Requisição anterior não concluida");
  GravaLog(Name() + " IniciarRequisicao: " + Header);
  VerificaInicializado();
  // With multiple cards, earlier transactions are confirmed before a new CRT or CHQ payment
  // starts.
  if (HeaderEm("CRT|CHQ", Header) && tef.MultiplosCartoes()) ConfirmarTransacoesAnteriores();
  // ATV is left out because VerificaAtivo itself calls ATV, which would come back here.
  if (Header != "ATV") VerificaAtivo();

  tef.SetEstadoReq(TYrCliSiTefReqEstado::reqIniciando);
  fpReq->Clear();
  fpResp->Clear();
  platform::FileOperations& files = *tef.Environment().files;
  // All four files of any earlier request are removed before this one begins, so a late status or
  // response cannot be matched to it.
  ApagarArquivo(files, fArqTmp);
  ApagarArquivo(files, fArqReq);
  ApagarArquivo(files, fArqResp);
  ApagarArquivo(files, fArqSTS);

  // A positive ID is used as given and becomes the base for the next one. An ID of 0 takes the
  // previous one plus 1, so 41 is followed by 42.
  fpIDSeq = ID > 0 ? ID : fpIDSeq + 1;
  fpReq->SetHeader(Header);
  fpReq->SetID(fpIDSeq);
  // The request is written under the temporary name only; ArqReq appears only when
  // FinalizarRequisicao renames the file.
  files.Write(platform::Utf8Path(fArqTmp), fpReq->Conteudo().Texto());
}

void TYrCliSiTefClass::GravaIdentificacao() {
  const TYrCliSiTefIdentificacao& identificacao = fYrCliSiTef.Identificacao();
  const std::string aplicacao =
      Trim(identificacao.NomeAplicacao() + " " + identificacao.VersaoAplicacao());
  bool identificado = false;
  if (!aplicacao.empty()) {
    fpReq->GravaInformacao(701, 0, aplicacao);
    identificado = true;
  }
  if (!identificacao.RazaoSocial().empty()) {
    fpReq->GravaInformacao(716, 0, identificacao.RazaoSocial());
    identificado = true;
  }
  // Key 706 is written only together with key 701 or key 716.
  if (identificado) {
    // "3": the application subtotals the fiscal receipt itself.
    const bool subtotaliza =
        fYrCliSiTef.OnComandaECFSubtotaliza && !fYrCliSiTef.AutoEfetuarPagamento();
    fpReq->GravaInformacao(706, 0, subtotaliza ? "3" : "1");
  }
}

bool TYrCliSiTefClass::Aguardar(const std::string& Arquivo, const std::function<int()>& segundos,
                                const std::function<bool()>& parar) {
  TYrCliSiTef& tef = fYrCliSiTef;
  // On a normal return the flag stays set until the caller calls FimDaEspera.
  fpAguardandoResposta = true;
  bool Interromper = false;
  try {
    for (;;) {
      tef.Environment().sleeper->Sleep(Pausa(tef));
      // The handler gets the seconds from the caller's function and may set Interromper to stop
      // the wait.
      if (tef.OnAguardaResp) tef.OnAguardaResp(Arquivo, segundos(), Interromper);
      // Returns true only when the handler asked to stop; a stop through parar alone returns
      // false.
      if (parar() || Interromper) return Interromper;
    }
  } catch (...) {
    // On any exception the wait is closed here, which clears fpAguardandoResposta so that the next
    // request can start. The original exception is then rethrown.
    try {
      bool ignorado = false;
      FimDaEspera(Arquivo, ignorado);
    } catch (const std::exception&) {
      // The failure that ended the wait is the one the caller must see.
    }
    throw;
  }
}

void TYrCliSiTefClass::FimDaEspera(const std::string& Arquivo, bool& Interromper) {
  fpAguardandoResposta = false;
  // -1 seconds tells the handler the wait is over.
  if (fYrCliSiTef.OnAguardaResp) fYrCliSiTef.OnAguardaResp(Arquivo, -1, Interromper);
}

void TYrCliSiTefClass::FinalizarRequisicao() {
  TYrCliSiTef& tef = fYrCliSiTef;
  platform::FileOperations& files = *tef.Environment().files;
  const platform::Clock& clock = *tef.Environment().clock;
  VerificaRequisicaoIniciada();
  const std::string prefixo = Name() + " FinalizarRequisicao: " + fpReq->Header();

  tef.SetEstadoReq(TYrCliSiTefReqEstado::reqCriandoArquivo);
  if (tef.OnAntesFinalizarRequisicao) tef.OnAntesFinalizarRequisicao(*fpReq);
  GravaLog(prefixo + ", Fechando arquivo: " + fArqTmp);
  // The trailer key 999-999 is added after OnAntesFinalizarRequisicao, so the handler's changes
  // cannot leave the request without it.
  fpReq->GravaInformacao(999, 999, "0");
  files.Write(platform::Utf8Path(fArqTmp), fpReq->Conteudo().Texto());
  // The file is synced before the rename, so the name ArqReq only ever names complete contents.
  files.SyncFile(platform::Utf8Path(fArqTmp));
  GravaLog(prefixo + ", Renomeando: " + fArqTmp + " para: " + fArqReq);
  try {
    files.Rename(platform::Utf8Path(fArqTmp), platform::Utf8Path(fArqReq));
  } catch (const std::exception&) {
    throw EYrCliSiTefArquivo("Erro ao Renomear:\r\n" + fArqTmp + "para:" + "\r\n" + fArqReq);
  }

  tef.SetEstadoReq(TYrCliSiTefReqEstado::reqAguardandoResposta);
  // The deadline is fixed once, fEsperaSTS seconds from now; a value of 7 gives about 7 s of
  // checks spaced by EsperaSleep.
  const auto prazo = clock.Now() + std::chrono::seconds(fEsperaSTS);
  GravaLog(prefixo + ", Aguardando: " + fArqSTS);
  // Only a status file seen before the wait ends counts: one that comes later belongs to a
  // request the engine has given up on.
  bool recebido = false;
  const std::string arquivo = tef.ArqSTS();
  // The return value is not used. A stop by the handler before the file exists leaves recebido
  // false, and the request ends as not answering.
  Aguardar(
      arquivo, [&] { return std::max(SegundosInteiros(prazo - clock.Now()), 0); },
      [&] {
        recebido = files.Exists(platform::Utf8Path(fArqSTS));
        return recebido || clock.Now() >= prazo;
      });
  GravaLog(prefixo + ", Fim da Espera de: " + fArqSTS + " " +
           (recebido ? "Recebido" : "Não recebido"));
  bool ignorado = false;
  // Aguardar leaves the wait open on a normal return, so it is closed here before any throw.
  FimDaEspera(arquivo, ignorado);
  if (!recebido) {
    throw EYrCliSiTefGPNaoResponde("O gerenciador padrão " + Name() + " não está ativo !");
  }

  tef.SetEstadoReq(TYrCliSiTefReqEstado::reqConferindoResposta);
  GravaLog(prefixo + ", Verificando conteudo de: " + fArqSTS);
  // The status file is read into fpResp so that VerificaResposta can compare its header, ID and
  // trailer with the request's.
  LerArquivoBackup(files, fArqSTS, *fpResp);
  files.Remove(platform::Utf8Path(fArqTmp));
  files.Remove(platform::Utf8Path(fArqSTS));
  if (!VerificaResposta()) {
    // A mismatched status also removes any response file, so that file cannot be read as this
    // request's answer.
    files.Remove(platform::Utf8Path(fArqResp));
    fpReq->Clear();
    fpResp->Clear();
    throw EYrCliSiTefSTSInvalido("Falha na comunicação com o Gereciador Padrão: " + Name());
  }
  tef.SetEstadoReq(TYrCliSiTefReqEstado::reqFinalizada);
}

bool TYrCliSiTefClass::VerificaResposta() {
  // Only the file-based response type is checked; any other type passes.
  const auto* resposta = dynamic_cast<const TYrCliSiTefRespTXT*>(fpResp.get());
  if (resposta == nullptr) return true;
  return resposta->Header() == fpReq->Header() && resposta->ID() == fpReq->ID() &&
         resposta->TrailerOk();
}

void TYrCliSiTefClass::LerRespostaRequisicao() {
  TYrCliSiTef& tef = fYrCliSiTef;
  platform::FileOperations& files = *tef.Environment().files;
  const platform::Clock& clock = *tef.Environment().clock;
  VerificaRequisicaoIniciada();
  const std::string prefixo = Name() + " LerRespostaRequisicao: " + fpReq->Header();
  fpResp->Clear();
  // Keyboard and mouse are released before the wait, except for CNF and ATV.
  if (!HeaderEm("CNF|ATV", fpReq->Header()) && tef.TecladoBloqueado()) {
    tef.BloquearMouseTeclado(false);
  }

  // Runs on success and on failure. It tags the response with the back-end type, resets the
  // response state and deletes the request file, logging a failed delete instead of throwing.
  const auto fim = [&] {
    fpResp->SetTipoGP(fpTipo);
    tef.SetEstadoResp(TYrCliSiTefRespEstado::respNenhum);
    try {
      ApagarArquivo(files, fArqReq);
    } catch (const std::exception& e) {
      // The next request deletes it again, and refuses to start while it survives.
      GravaLog(prefixo + ": " + e.what());
    }
  };

  tef.SetEstadoResp(TYrCliSiTefRespEstado::respAguardandoResposta);
  try {
    const std::string arquivo = tef.ArqResp();
    for (;;) {
      // Each round restarts the elapsed seconds shown to the handler.
      const auto inicio = clock.Now();
      GravaLog(prefixo + ", Aguardando: " + fArqResp);
      bool recebido = false;
      bool Interromper = Aguardar(
          arquivo, [&] { return SegundosInteiros(clock.Now() - inicio); },
          [&] { return recebido = files.Exists(platform::Utf8Path(fArqResp)); });
      GravaLog(prefixo + ", Fim da Espera de: " + fArqResp + " " +
               (recebido ? "Recebido" : "Não recebido"));
      FimDaEspera(arquivo, Interromper);

      GravaLog(prefixo + ", Verificando conteudo de: " + fArqResp);
      // The file is read even after a stop by the handler; a response that fails the check then
      // ends in the exception below.
      LerArquivoBackup(files, fArqResp, *fpResp);
      // A response that matches the request ends the loop. Otherwise the file is logged, discarded
      // and awaited again.
      if (VerificaResposta()) break;
      std::string linhas;
      for (const platform::AnsiString& linha : fpResp->Conteudo().Conteudo()) {
        linhas += (linhas.empty() ? "" : "\r\n") + platform::FromAnsi(linha);
      }
      GravaLog(prefixo + ", Arquivo inválido desprezado: \"" + fArqResp + "\"" + "\r\n" + linhas);
      fpResp->Clear();
      // A file that cannot go would be found again at once: the wait would never end.
      ApagarArquivo(files, fArqResp);
      // A wait the handler interrupted is not started again.
      if (Interromper) {
        throw EYrCliSiTefArquivo("Arquivo: \r\n" + fArqResp + "\r\n" + "não encontrado");
      }
    }
  } catch (...) {
    try {
      fim();
    } catch (const std::exception&) {
      // The failure of the wait is the one the caller must see.
    }
    throw;
  }
  fim();
}

void TYrCliSiTefClass::FinalizarResposta(bool ApagarArqResp) {
  fYrCliSiTef.SetEstadoResp(TYrCliSiTefRespEstado::respConcluida);
  GravaLog(Name() + " FinalizarResposta: " + fpReq->Header());
  // With false, the response file stays on disk; the request and response objects are cleared
  // either way.
  if (ApagarArqResp) ApagarArquivo(*fYrCliSiTef.Environment().files, fArqResp);
  fpReq->Clear();
  fpResp->Clear();
}

void TYrCliSiTefClass::ProcessarResposta() {
  TYrCliSiTef& tef = fYrCliSiTef;
  VerificaRequisicaoIniciada();
  GravaLog(Name() + " ProcessarResposta: " + fpReq->Header());
  tef.SetEstadoResp(TYrCliSiTefRespEstado::respProcessando);
  // Without receipt lines nothing is reported; only the operator text, if there is one, is shown.
  if (fpResp->QtdLinhasComprovante() <= 0) {
    if (!fpResp->TextoEspecialOperador().empty()) {
      tef.DoExibeMsg(Mensagem::opmOK, fpResp->TextoEspecialOperador());
    }
    return;
  }

  // The receipt is reported on its own: payments of the sale still pending are set aside while it
  // is, so that the report neither announces them nor, when the list is emptied, loses them.
  TYrCliSiTefRespostasPendentes& lista = tef.RespostasPendentes();
  std::vector<std::unique_ptr<TYrCliSiTefResp>> pendentes;
  while (lista.Count() > 0) pendentes.push_back(lista.Extract(0));
  const auto devolverPendentes = [&] {
    lista.Clear();
    for (auto& pendente : pendentes) lista.Add(std::move(pendente));
  };

  // The copy belongs to the list and is freed by the Clear in devolverPendentes; fpResp itself is
  // not touched.
  auto copia = std::make_unique<TYrCliSiTefRespTXT>(*tef.Environment().clock);
  copia->Assign(*fpResp);
  lista.Add(std::move(copia));
  try {
    ImprimirRelatorio();
    if (tef.OnDepoisConfirmarTransacoes) tef.OnDepoisConfirmarTransacoes(lista);
  } catch (...) {
    devolverPendentes();
    throw;
  }
  devolverPendentes();
}

// ---- Operations ----

bool TYrCliSiTefClass::ConcluirOperacao() {
  FinalizarRequisicao();
  LerRespostaRequisicao();
  // Approval is read before ProcessarResposta and FinalizarResposta, because FinalizarResposta
  // clears fpResp.
  const bool aprovada = fpResp->TransacaoAprovada();
  try {
    ProcessarResposta();
  } catch (...) {
    // The response file is deleted on failure as well.
    FinalizarResposta(true);
    throw;
  }
  FinalizarResposta(true);
  return aprovada;
}

void TYrCliSiTefClass::ATV() {
  IniciarRequisicao("ATV", 0);
  // ATV only waits for the manager's status file and reads no response. A silent manager raises
  // EYrCliSiTefGPNaoResponde from FinalizarRequisicao.
  FinalizarRequisicao();
}

bool TYrCliSiTefClass::ADM() {
  IniciarRequisicao("ADM", 0);
  GravaIdentificacao();
  return ConcluirOperacao();
}

bool TYrCliSiTefClass::CRT(Currency Valor, const std::string& IndiceFPG_ECF, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           const std::string& DocumentoVinculado, int Moeda) {
  // The value is checked before any file is touched.
  VerificaValorPagamento(Valor);
  IniciarRequisicao("CRT", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetValorTotal(Valor);
  fpReq->SetMoeda(Moeda);
  GravaIdentificacao();
  FinalizarRequisicao();
  // Reading and handling the response are left to ProcessarRespostaPagamento.
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TYrCliSiTefClass::CHQ(Currency Valor, const std::string& IndiceFPG_ECF,
                           const std::string& DocumentoVinculado, const std::string& CMC7,
                           char TipoPessoa, const std::string& DocumentoPessoa,
                           platform::TDateTime DataCheque, const std::string& Banco,
                           const std::string& Agencia, const std::string& AgenciaDC,
                           const std::string& Conta, const std::string& ContaDC,
                           const std::string& Cheque, const std::string& ChequeDC,
                           const std::string&) {
  VerificaValorPagamento(Valor);
  IniciarRequisicao("CHQ", 0);
  TYrCliSiTefReq& req = *fpReq;
  req.SetDocumentoVinculado(DocumentoVinculado);
  req.SetValorTotal(Valor);
  req.SetCMC7(CMC7);
  // A blank TipoPessoa means none was given, so the field is not set.
  if (TipoPessoa != ' ') req.SetTipoPessoa(TipoPessoa);
  req.SetDocumentoPessoa(DocumentoPessoa);
  req.SetDataCheque(DataCheque);
  req.SetBanco(Banco);
  req.SetAgencia(Agencia);
  req.SetAgenciaDC(AgenciaDC);
  req.SetConta(Conta);
  req.SetContaDC(ContaDC);
  req.SetCheque(Cheque);
  req.SetChequeDC(ChequeDC);
  req.SetMoeda(0);
  GravaIdentificacao();
  FinalizarRequisicao();
  LerRespostaRequisicao();
  try {
    // The status is compared with "0" exactly; only a response with that status and no receipt
    // lines goes through ProcessarResposta here.
    if (fpResp->QtdLinhasComprovante() <= 0 && fpResp->StatusTransacao() == "0") {
      ProcessarResposta();
    }
  } catch (...) {
    // On failure the payment response is still handled and its result discarded, then the original
    // exception goes on.
    ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
    throw;
  }
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TYrCliSiTefClass::CNC(const std::string& Rede, const std::string& NSU,
                           platform::TDateTime DataHoraTransacao, Currency Valor) {
  IniciarRequisicao("CNC", 0);
  fpReq->SetValorTotal(Valor);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetDataHoraTransacaoComprovante(DataHoraTransacao);
  GravaIdentificacao();
  return ConcluirOperacao();
}

bool TYrCliSiTefClass::CNC() {
  // The request empties the response: the transaction to cancel is taken from a copy.
  std::unique_ptr<TYrCliSiTefResp> resp = CriarResp(fpTipo);
  resp->Assign(*fpResp);
  IniciarRequisicao("CNC", 0);
  TYrCliSiTefReq& req = *fpReq;
  req.SetDocumentoVinculado(resp->DocumentoVinculado());
  req.SetValorTotal(resp->ValorTotal());
  req.SetCMC7(resp->CMC7());
  if (resp->TipoPessoa() != ' ') req.SetTipoPessoa(resp->TipoPessoa());
  req.SetDocumentoPessoa(resp->DocumentoPessoa());
  req.SetDataCheque(resp->DataCheque());
  req.SetRede(resp->Rede());
  req.SetNSU(resp->NSU());
  req.SetDataHoraTransacaoComprovante(resp->DataHoraTransacaoComprovante());
  req.SetBanco(resp->Banco());
  req.SetAgencia(resp->Agencia());
  req.SetAgenciaDC(resp->AgenciaDC());
  req.SetConta(resp->Conta());
  req.SetContaDC(resp->ContaDC());
  req.SetCheque(resp->Cheque());
  req.SetChequeDC(resp->ChequeDC());
  req.SetMoeda(resp->Moeda());
  GravaIdentificacao();
  return ConcluirOperacao();
}

void TYrCliSiTefClass::CNF(const std::string& Rede, const std::string& NSU,
                           const std::string& Finalizacao, const std::string& DocumentoVinculado) {
  IniciarRequisicao("CNF", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetFinalizacao(Finalizacao);
  // CNF ends once the status file is checked; no response file is read.
  FinalizarRequisicao();
}

void TYrCliSiTefClass::NCN(const std::string& Rede, const std::string& NSU,
                           const std::string& Finalizacao, Currency Valor,
                           const std::string& DocumentoVinculado) {
  IniciarRequisicao("NCN", 0);
  fpReq->SetDocumentoVinculado(DocumentoVinculado);
  fpReq->SetRede(Rede);
  fpReq->SetNSU(NSU);
  fpReq->SetFinalizacao(Finalizacao);
  // No response is read here either; the message is shown once the manager has acknowledged the
  // request.
  FinalizarRequisicao();

  std::string detalhes;
  if (!Rede.empty()) detalhes += "Rede: " + Rede + "\r\n";
  if (!NSU.empty()) detalhes += "NSU: " + NSU + "\r\n";
  // A zero value is left out of the message.
  if (Valor != Currency()) {
    detalhes +=
        "Valor: " + FormatAmount(Valor.ToDouble(),
                                 fYrCliSiTef.Environment().regional_settings.decimal_separator);
  }
  fYrCliSiTef.DoExibeMsg(Mensagem::opmOK, "Última Transação TEF foi cancelada" +
                                              (detalhes.empty() ? "" : "\r\n\r\n" + detalhes));
}
