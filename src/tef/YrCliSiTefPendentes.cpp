// The pending responses of a sale: the checks before a payment, the registration of an approved
// payment with its backup file, the grouping and printing of the receipts, the confirmation, the
// undo, and the start-up recovery of the backup files an interrupted run left behind. Both the
// component's and the back-end base class's operations of this flow live here.
//
// What a crash may leave, and what the next start-up makes of it (YrCliSiTefBackup.h has the
// marks): a backup file is on disk, whole, before the payment is reported anywhere; a confirmed
// payment's file says so before it is deleted, and its deletion waits until the payment has been
// reported; an undo is marked in the file before it is sent. So the recovery confirms what was
// approved and never confirmed, reports again (without confirming again) what was confirmed but
// may not have been reported, and finishes the undo of what was being undone.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>

#include "YrCliSiTef.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefRespTXT.h"
#include "files.h"
#include "message_queue.h"

namespace {

using Mensagem = TYrCliSiTefOperacaoMensagem;
using Operacao = TYrCliSiTefOperacaoECF;
using platform::Currency;

// The largest amount the library's value field carries: twelve digits, two of them decimals.
constexpr Currency kMaiorValor = Currency::FromCents(999'999'999'999);
constexpr char kEcfNaoLivre[] = "ECF não está LIVRE";
// How long the special texts of a receipt stay on screen at least.
constexpr std::chrono::seconds kTempoMinimoMensagens{5};

// Frees the fiscal printer before the receipts are printed: closes an open linked receipt or
// management report and, with `finalizarCupom`, the fiscal receipt in progress. Throws
// EYrCliSiTefECF "ECF não está LIVRE" when the printer is still not free.
void LiberarECF(TYrCliSiTef& tef, bool finalizarCupom) {
  const char estado = tef.EstadoECF();
  if (estado == 'L') return;
  if (estado == 'C') {
    tef.ComandarECF(Operacao::opeFechaVinculado);
  } else if (estado == 'G' || estado == 'R') {
    tef.ComandarECF(Operacao::opeFechaGerencial);
  } else if (finalizarCupom && (estado == 'N' || estado == 'P' || estado == 'V')) {
    tef.FinalizarCupom(false);
  }
  if (tef.EstadoECF() != 'L') throw EYrCliSiTefECF(kEcfNaoLivre);
}

// One run of ImprimirTransacoesPendentes: the state its printing passes share.
class ImpressaoPendentes {
 public:
  explicit ImpressaoPendentes(TYrCliSiTef& tef) : tef_(tef), lista_(tef.RespostasPendentes()) {}

  // Print in management reports: set by a retry, or by a receipt group of a cheque printed in a
  // management report; it stays set for the later groups and passes.
  bool gerencial = false;
  // The cheque authentication text still to be shown.
  std::string autenticacao;

  // Prints the receipts group by group, each group in one linked receipt (or, once `gerencial`,
  // in a management report). Throws EYrCliSiTefECF when the printer fails.
  void PassoVinculado(const TYrCliSiTefArrayGrupoRespostasPendentes& grupos) {
    int ultima = -1;
    bool relatorioAberto = false;
    for (const TYrCliSiTefGrupoRespostasPendentes& grupo : grupos) {
      if (grupo.OrdemPagamento > kMaiorOrdemVinculado) gerencial = true;
      for (int i = 0; i < lista_.Count(); ++i) {
        const TYrCliSiTefResp& resp = lista_[i];
        if (resp.OrdemPagamento() != grupo.OrdemPagamento) continue;
        const auto abrir = [&] {
          if (resp.OrdemPagamento() == ultima) return;
          ultima = resp.OrdemPagamento();
          if (gerencial) {
            tef_.ComandarECF(Operacao::opeAbreGerencial);
            relatorioAberto = true;
          } else {
            tef_.ECFAbreVinculado(resp.DocumentoVinculado(), grupo.IndiceFPG_ECF,
                                  grupo.Total.ToDouble());
          }
        };
        ImprimirResposta(i, abrir);
      }
      if (ultima >= 0) {
        if (relatorioAberto) {
          tef_.ComandarECF(Operacao::opeFechaGerencial);
          relatorioAberto = false;
        } else {
          tef_.ComandarECF(Operacao::opeFechaVinculado);
        }
      }
    }
  }

  // Prints every receipt in one management report. Throws EYrCliSiTefECF when the printer fails
  // or cannot be freed.
  void PassoGerencial() {
    LiberarECF(tef_, false);
    bool relatorioAberto = false;
    for (int i = 0; i < lista_.Count(); ++i) {
      ImprimirResposta(i, [&] {
        if (relatorioAberto) return;
        tef_.ComandarECF(Operacao::opeAbreGerencial);
        relatorioAberto = true;
      });
    }
    if (relatorioAberto) tef_.ComandarECF(Operacao::opeFechaGerencial);
  }

 private:
  // Prints the copies of response `indice` with its back-end's copy count; `abrir` runs before
  // the first copy. The special texts stay on screen while printing, for 5 seconds at least,
  // and are removed also when printing fails.
  void ImprimirResposta(int indice, const std::function<void()>& abrir) {
    TYrCliSiTefResp& resp = lista_[indice];
    tef_.SetGPAtual(resp.TipoGP());
    const platform::Clock& clock = *tef_.Environment().clock;
    const auto inicio = clock.Now();

    // A response of a kind without a back-end prints the component's count.
    int vias = tef_.TEF() != nullptr ? tef_.TEF()->NumVias() : tef_.NumVias();
    if (resp.ImagemComprovante2aVia().empty()) vias = 1;
    if (resp.ImagemComprovante1aVia().empty()) vias = 0;

    const std::string& operador = resp.TextoEspecialOperador();
    const std::string& cliente = resp.TextoEspecialCliente();
    bool exibiu = false;
    if (vias == 0) {
      if (!operador.empty() || !cliente.empty()) {
        tef_.DoExibeMsg(Mensagem::opmOK, operador + (operador.empty() ? "" : "\r\n\r\n") + cliente);
      }
    } else {
      if (!operador.empty()) {
        exibiu = true;
        tef_.DoExibeMsg(Mensagem::opmExibirMsgOperador, operador);
      }
      if (!cliente.empty()) {
        exibiu = true;
        tef_.DoExibeMsg(Mensagem::opmExibirMsgCliente, cliente);
      }
    }

    try {
      const bool ultimaResposta = indice == lista_.Count() - 1;
      for (int via = 1; via <= vias; ++via) {
        if (via == 1) abrir();
        const auto tipo = gerencial ? TYrCliSiTefTipoRelatorio::trGerencial
                                    : TYrCliSiTefTipoRelatorio::trVinculado;
        tef_.ECFImprimeVia(
            tipo, via, via == 1 ? resp.ImagemComprovante1aVia() : resp.ImagemComprovante2aVia());
        if (gerencial && !(ultimaResposta && via == vias)) {
          tef_.ComandarECF(Operacao::opePulaLinhas);
          tef_.DoExibeMsg(Mensagem::opmDestaqueVia, "Destaque a " + std::to_string(via) + "ª Via");
        }
      }
      if (exibiu) {
        // At least 1 ms between checks: a zero pause would spin for the whole wait.
        const std::chrono::milliseconds pausa(std::max(tef_.EsperaSTS(), 1));
        while (clock.Now() - inicio < kTempoMinimoMensagens) {
          tef_.Environment().sleeper->Sleep(pausa);
          platform::ProcessPendingMessages();
        }
      }
    } catch (...) {
      if (exibiu) {
        try {
          RemoverMensagens();
        } catch (const std::exception&) {
          // The printing failure is the one the caller must see.
        }
      }
      throw;
    }
    if (exibiu) RemoverMensagens();

    if (tef_.ExibirMsgAutenticacao() && !resp.Autenticacao().empty()) {
      autenticacao = "Favor anotar no verso do Cheque:\r\n" + resp.Autenticacao();
    }
    if (indice != lista_.Count() - 1 && !autenticacao.empty()) {
      tef_.DoExibeMsg(Mensagem::opmOK, autenticacao);
      autenticacao.clear();
    }
  }

  void RemoverMensagens() {
    tef_.DoExibeMsg(Mensagem::opmRemoverMsgOperador, "");
    tef_.DoExibeMsg(Mensagem::opmRemoverMsgCliente, "");
  }

  TYrCliSiTef& tef_;
  TYrCliSiTefRespostasPendentes& lista_;
};

// Deletes `arquivo` as ApagarArquivo does; a failure is logged and swallowed.
void ApagarRegistrando(TYrCliSiTef& tef, const std::string& arquivo, const std::string& contexto) {
  try {
    ApagarArquivo(*tef.Environment().files, arquivo);
  } catch (const std::exception& e) {
    tef.GravaLog(contexto + ": " + e.what());
  }
}

// Registers the approved payment `pendente` in the fiscal printer, asking the operator to retry
// while the printer fails. False when the operator gives up (the fiscal receipt is then
// cancelled); any other exception undoes the pending transactions and is passed on.
bool RegistrarPagamento(TYrCliSiTef& tef, TYrCliSiTefResp& pendente,
                        const std::string& IndiceFPG_ECF, Currency Valor) {
  TYrCliSiTefRespostasPendentes& lista = tef.RespostasPendentes();
  try {
    const bool registrado = tef.RepetirEnquantoImpressoraFalhar([&] {
      const bool bloqueado = tef.TecladoBloqueado();
      tef.BloquearMouseTeclado(true);
      try {
        tef.ECFPagamento(IndiceFPG_ECF, Valor.ToDouble());
      } catch (const EYrCliSiTefECF&) {
        if (!bloqueado) tef.BloquearMouseTeclado(false);
        throw;
      }
      lista.SetSaldoAPagar((lista.SaldoAPagar() - Valor).RoundTo2Decimals());
      pendente.SetOrdemPagamento(pendente.Header() == "CHQ" && tef.CHQEmGerencial()
                                     ? kOrdemCHQEmGerencial
                                     : lista.Count() + 1);
      if (!bloqueado) tef.BloquearMouseTeclado(false);
    });
    // Given up: the undo follows.
    if (!registrado) tef.CancelarCupomSemFalha();
    return registrado;
  } catch (...) {
    tef.CancelarTransacoesPendentes();
    throw;
  }
}

// True when `Resp` is undone already by the undo of `feita`: for a file manager's response the same
// transaction; for a library response the same fiscal document, which the library undoes whole.
bool MesmaTransacao(const TYrCliSiTefResp& feita, const TYrCliSiTefResp& Resp) {
  if (dynamic_cast<const TYrCliSiTefRespTXT*>(&feita) != nullptr) {
    return feita.Rede() == Resp.Rede() && feita.NSU() == Resp.NSU() &&
           feita.Finalizacao() == Resp.Finalizacao() && feita.ValorTotal() == Resp.ValorTotal();
  }
  return feita.DocumentoVinculado() == Resp.DocumentoVinculado();
}

}  // namespace

// ---- Component ----

void TYrCliSiTef::FinalizarCupom(bool DesbloquearMouseTecladoNoTermino) {
  GravaLog(std::string("FinalizarCupom") +
           (DesbloquearMouseTecladoNoTermino ? ", DesbloquearMouseTecladoNoTermino" : ""));
}

void TYrCliSiTef::AgruparRespostasPendentes(TYrCliSiTefArrayGrupoRespostasPendentes& Grupo) const {
  Grupo.clear();
  for (const auto& resp : *fpRespostasPendentes) {
    auto grupo = std::find_if(Grupo.begin(), Grupo.end(), [&](const auto& g) {
      return g.IndiceFPG_ECF == resp->IndiceFPG_ECF() && g.OrdemPagamento == resp->OrdemPagamento();
    });
    if (grupo == Grupo.end()) {
      grupo = Grupo.insert(Grupo.end(), {resp->IndiceFPG_ECF(), resp->OrdemPagamento(), {}});
    }
    grupo->Total += resp->ValorTotal();
  }
  // Bubble sort: adjacent swaps only, so records of equal order keep their order.
  for (size_t fim = Grupo.size(); fim > 1; --fim) {
    bool trocou = false;
    for (size_t i = 0; i + 1 < fim; ++i) {
      if (Grupo[i].OrdemPagamento > Grupo[i + 1].OrdemPagamento) {
        std::swap(Grupo[i], Grupo[i + 1]);
        trocou = true;
      }
    }
    if (!trocou) break;
  }
}

void TYrCliSiTef::ImprimirTransacoesPendentes() {
  if (fpRespostasPendentes->Count() == 0) return;
  GravaLog("ImprimirTransacoesPendentes");
  LiberarECF(*this, true);

  ImpressaoPendentes impressao(*this);
  TYrCliSiTefArrayGrupoRespostasPendentes grupos;
  AgruparRespostasPendentes(grupos);
  BloquearMouseTeclado(true);

  // A failed pass is tried again in management reports.
  const bool impresso = RepetirEnquantoImpressoraFalhar(
      [&] {
        if (impressao.gerencial) {
          impressao.PassoGerencial();
        } else {
          impressao.PassoVinculado(grupos);
        }
      },
      [&] { impressao.gerencial = true; });

  if (impresso) {
    ConfirmarTransacoesPendentes();
  } else {
    CancelarCupomSemFalha();
    CancelarTransacoesPendentes();
  }
  BloquearMouseTeclado(false);
  if (!impressao.autenticacao.empty()) DoExibeMsg(Mensagem::opmOK, impressao.autenticacao);
  fpRespostasPendentes->Clear();
}

void TYrCliSiTef::ConfirmarTransacoesPendentes() {
  GravaLog("ConfirmarTransacoesPendentes");
  platform::FileOperations& files = *fEnvironment.files;
  TYrCliSiTefRespostasPendentes& lista = *fpRespostasPendentes;

  for (const auto& resp : lista) {
    bool confirmadaAgora = false;
    try {
      SetGPAtual(resp->TipoGP());
      if (!resp->CNFEnviado()) {
        try {
          CNF(resp->Rede(), resp->NSU(), resp->Finalizacao(), resp->DocumentoVinculado());
        } catch (const std::exception& e) {
          // What failed after the library took the confirmation (a notice to the operator)
          // changes nothing: the transaction is confirmed, and marked so below before anything
          // else, or a later undo would send the library the opposite.
          if (!TefAtual().ConfirmacaoEnviada()) throw;
          GravaLog("ConfirmarTransacoesPendentes: NSU: " + resp->NSU() + " confirmada; " +
                   e.what());
        }
        confirmadaAgora = true;
        MarcarConfirmacao(files, resp->ArqBackup(), *resp);
      }
    } catch (const std::exception& e) {
      GravaLog("ConfirmarTransacoesPendentes: NSU: " + resp->NSU() + " - " + e.what());
      if (confirmadaAgora) {
        // Confirmed, but its file could not say so: a file that claims an unconfirmed
        // transaction would be confirmed again, or undone, by a later run. Better none.
        ApagarRegistrando(*this, resp->ArqBackup(), "ConfirmarTransacoesPendentes");
      }
    }
  }

  // The files of the confirmed payments go only once the payments have been reported.
  const auto apagarConfirmadas = [&] {
    for (const auto& resp : lista) {
      if (!resp->CNFEnviado()) continue;
      ApagarRegistrando(*this, resp->ArqRespPendente(), "ConfirmarTransacoesPendentes");
      ApagarRegistrando(*this, resp->ArqBackup(), "ConfirmarTransacoesPendentes");
    }
    lista.Clear();
  };
  try {
    if (OnDepoisConfirmarTransacoes) OnDepoisConfirmarTransacoes(lista);
  } catch (...) {
    apagarConfirmadas();
    throw;
  }
  apagarConfirmadas();
}

void TYrCliSiTef::CancelarTransacoesPendentes() {
  try {
    for (const auto& tef : *fTEFList) {
      if (tef->Habilitado()) tef->CancelarTransacoesPendentesClass();
    }
    if (OnDepoisCancelarTransacoes) OnDepoisCancelarTransacoes(*fpRespostasPendentes);
  } catch (...) {
    fpRespostasPendentes->Clear();
    throw;
  }
  fpRespostasPendentes->Clear();
}

// ---- Back-end base class ----

void TYrCliSiTefClass::VerificaValorPagamento(Currency Valor) {
  TYrCliSiTefRespostasPendentes& lista = fYrCliSiTef.RespostasPendentes();
  const Currency valor = Valor.RoundTo2Decimals();
  // The library is charged in whole cents: an amount with more decimals would be charged rounded
  // one way and reported rounded another, so it is refused, as is one beyond the twelve digits of
  // the library's value field.
  if (valor <= Currency() || valor != Valor || valor > kMaiorValor) {
    throw std::runtime_error("Valor inválido");
  }
  lista.SetSaldoAPagar(valor);

  const double trocoMaximo = fYrCliSiTef.TrocoMaximo();
  if (trocoMaximo > 0 && valor > lista.SaldoRestante() + Currency::FromDouble(trocoMaximo)) {
    throw std::runtime_error(
        "Operação TEF permite Troco Máximo de R$ " +
        FormatAmount(trocoMaximo, fYrCliSiTef.Environment().regional_settings.decimal_separator));
  }

  const int maximo = fYrCliSiTef.NumeroMaximoCartoes();
  if (!fYrCliSiTef.MultiplosCartoes() || maximo <= 0) return;
  const std::string limite =
      "Multiplos Cartões Limitado a " + std::to_string(maximo) + " operações.";
  if (lista.Count() >= maximo) throw std::runtime_error(limite);
  if (valor != lista.SaldoRestante() && maximo - lista.Count() <= 1) {
    throw std::runtime_error(limite + "\r\n" + "Esta Operação TEF deve ser igual ao Saldo a Pagar");
  }
}

void TYrCliSiTefClass::ConfirmarTransacoesAnteriores() {
  GravaLog("ConfirmarTransacoesAnteriores");
  platform::FileOperations& files = *fYrCliSiTef.Environment().files;
  for (const auto& resp : fYrCliSiTef.RespostasPendentes()) {
    if (resp->CNFEnviado() || resp->TipoGP() != fYrCliSiTef.GPAtual()) continue;
    if (resp->Header() != "CRT" && resp->Header() != "CHQ") continue;
    CNF(resp->Rede(), resp->NSU(), resp->Finalizacao(), resp->DocumentoVinculado());
    MarcarConfirmacao(files, resp->ArqBackup(), *resp);
    ApagarArquivo(files, resp->ArqRespPendente());
  }
}

void TYrCliSiTefClass::CopiarResposta(std::string& ArquivoBackup) {
  platform::FileOperations& files = *fYrCliSiTef.Environment().files;
  const std::string pasta = fYrCliSiTef.PathBackup();
  std::string arquivo;
  for (int numero = 1;; ++numero) {
    arquivo = NomeArquivoBackup(pasta, Name(), numero);
    if (!files.Exists(platform::Utf8Path(arquivo))) break;
  }
  GravaLog(fYrCliSiTef.Name() + " CopiarResposta: " + fpResp->Header() + " - " +
           std::to_string(fpResp->ID()) + " Arq: " + arquivo);
  GravarArquivoBackup(files, arquivo, *fpResp);
  fpResp->SetArqBackup(arquivo);
  ArquivoBackup = arquivo;
}

void TYrCliSiTefClass::CopiarRespostaOuDesfazer(std::string& ArquivoBackup) {
  try {
    CopiarResposta(ArquivoBackup);
  } catch (const std::exception& erro) {
    // Without its backup an approved payment would be lost to a crash before its confirmation,
    // and the sale would never learn of it: it is undone at once and reported as not made.
    GravaLog(Name() + " ProcessarRespostaPagamento: " + erro.what());
    try {
      NCN();
    } catch (const std::exception& desfazer) {
      GravaLog(Name() + " ProcessarRespostaPagamento: " + desfazer.what());
    }
    throw EYrCliSiTefArquivo(std::string("Erro ao gravar o arquivo:\r\n") + erro.what());
  }
}

bool TYrCliSiTefClass::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                                  Currency Valor) {
  TYrCliSiTef& tef = fYrCliSiTef;
  TYrCliSiTefRespostasPendentes& lista = tef.RespostasPendentes();
  LerRespostaRequisicao();
  GravaLog(Name() + " ProcessarRespostaPagamento: " + fpResp->Header() + " - " +
           std::to_string(fpResp->ID()) + " Indice: " + IndiceFPG_ECF + " Valor:" +
           FormatAmount(Valor.ToDouble(), tef.Environment().regional_settings.decimal_separator));
  const bool aprovada = fpResp->TransacaoAprovada();
  const Currency saldo = lista.SaldoRestante();

  if (!aprovada) {
    ProcessarResposta();
    FinalizarResposta(true);
    if (Valor >= saldo && lista.Count() > 0 &&
        tef.DoExibeMsg(TYrCliSiTefOperacaoMensagem::opmYesNo,
                       "Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?") !=
            mrYes) {
      tef.ComandarECF(Operacao::opeCancelaCupom);
      tef.CancelarTransacoesPendentes();
    }
    return aprovada;
  }

  fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
  std::string arquivoBackup;
  CopiarRespostaOuDesfazer(arquivoBackup);
  auto copia = std::make_unique<TYrCliSiTefRespTXT>(*tef.Environment().clock);
  copia->SetArqRespPendente(fArqResp);
  copia->Assign(*fpResp);
  TYrCliSiTefResp& pendente = *copia;
  lista.Add(std::move(copia));

  if (tef.AutoEfetuarPagamento() && !RegistrarPagamento(tef, pendente, IndiceFPG_ECF, Valor)) {
    tef.CancelarTransacoesPendentes();
    return aprovada;
  }
  FinalizarResposta(false);
  if (tef.AutoFinalizarCupom() && lista.SaldoRestante() <= Currency()) {
    tef.FinalizarCupom(false);
    tef.ImprimirTransacoesPendentes();
  }
  return aprovada;
}

void TYrCliSiTefClass::CancelarTransacoesPendentesClass() {
  TYrCliSiTef& tef = fYrCliSiTef;
  platform::FileOperations& files = *tef.Environment().files;
  GravaLog(Name() + " CancelarTransacoesPendentesClass ");

  std::vector<std::string> arquivos;
  for (const auto& arquivo :
       files.Find(platform::Utf8Path(PadraoArquivosBackup(tef.PathBackup(), Name())))) {
    arquivos.push_back(arquivo.string());
  }
  // The transactions that still need care first (unconfirmed ones, cancellations and
  // administrative operations), the latest file of them first; the others after them, oldest
  // first. A file that cannot be read stays among the others; the loop below reads it again and
  // reports what is wrong.
  const auto precisaCuidado = [&](const std::string& arquivo) {
    try {
      LerArquivoBackup(files, arquivo, *fpResp);
    } catch (const std::exception&) {
      return false;
    }
    const std::string& header = fpResp->Header();
    return (!header.empty() && std::string("CNC,ADM").find(header) != std::string::npos) ||
           !fpResp->CNFEnviado();
  };
  std::reverse(arquivos.begin(),
               std::stable_partition(arquivos.begin(), arquivos.end(), precisaCuidado));
  const size_t backups = arquivos.size();
  if (!fArqResp.empty() && files.Exists(platform::Utf8Path(fArqResp))) arquivos.push_back(fArqResp);

  TYrCliSiTefRespostasPendentes desfeitas;
  for (size_t i = 0; i < arquivos.size(); ++i) {
    const std::string& arquivo = arquivos[i];
    if (!files.Exists(platform::Utf8Path(arquivo))) continue;
    bool confirmada = false;
    // Kept apart: the file exchange empties the response when it sends the undo.
    std::string nsu;
    try {
      LerArquivoBackup(files, arquivo, *fpResp);
      if (i < backups && PosToDeLado(arquivo, *fpResp)) continue;
      nsu = fpResp->NSU();
      confirmada = fpResp->CNFEnviado() && fpResp->Header() != "CHQ";
      // One fiscal document, or one transaction, is undone once. A confirmed payment is never a
      // duplicate: deleting its file would lose it.
      if (!confirmada && std::any_of(desfeitas.begin(), desfeitas.end(), [&](const auto& feita) {
            return MesmaTransacao(*feita, *fpResp);
          })) {
        ApagarArquivo(files, arquivo);
        continue;
      }
      auto item = CriarResp(fpTipo);
      item->Assign(*fpResp);
      if (tef.OnAntesCancelarTransacao) {
        try {
          tef.OnAntesCancelarTransacao(*item);
        } catch (...) {
          // The undo goes on whatever the application does with the notice.
        }
      }
      if (confirmada) {
        if (!CNC()) throw EYrCliSiTefErro("CNC nao efetuado");
      } else {
        // Marked before it is sent: a crash after the undo must not let the next start-up
        // confirm the transaction instead.
        if (i < backups) MarcarDesfazimento(files, arquivo, *fpResp);
        NCN();
      }
      ApagarArquivo(files, arquivo);
      desfeitas.Add(std::move(item));
    } catch (const std::exception& e) {
      if (confirmada) {
        GravaLog(Name() + " CancelarTransacoesPendentesClass: transação confirmada não cancelada," +
                 " arquivo mantido: " + arquivo + " NSU: " + nsu + " - " + e.what());
      } else {
        GravaLog(Name() + " CancelarTransacoesPendentesClass: arquivo mantido: " + arquivo + " - " +
                 e.what());
      }
    }
  }
}

bool TYrCliSiTefClass::PosToDeLado(const std::string& arquivo, const TYrCliSiTefResp& resp) {
  const std::string motivo = MotivoBackupInvalido(resp);
  if (motivo.empty()) return false;
  try {
    SepararBackupInvalido(*fYrCliSiTef.Environment().files, arquivo);
    GravaLog("Aviso: arquivo de backup inválido (" + motivo + "), posto de lado: " + arquivo +
             ".invalido");
  } catch (const std::exception& e) {
    GravaLog("Aviso: arquivo de backup inválido (" + motivo + "), mantido: " + arquivo + " - " +
             e.what());
  }
  return true;
}

void TYrCliSiTefClass::ConfirmarTransacoesBackup() {
  TYrCliSiTef& tef = fYrCliSiTef;
  platform::FileOperations& files = *tef.Environment().files;
  TYrCliSiTefRespostasPendentes& lista = tef.RespostasPendentes();

  std::vector<std::string> arquivos;
  for (const auto& arquivo :
       files.Find(platform::Utf8Path(PadraoArquivosBackup(tef.PathBackup(), Name())))) {
    arquivos.push_back(arquivo.string());
  }
  lista.Clear();
  // Only while the recovery runs: set for good, no later transaction of the process would ever
  // be confirmed or undone at the TEF side.
  tef.SetTransacaoConfirmada(!arquivos.empty());
  struct FimDaRecuperacao {
    TYrCliSiTef& tef;
    ~FimDaRecuperacao() { tef.SetTransacaoConfirmada(false); }
  } fimDaRecuperacao{tef};

  size_t desfeitas = 0, separados = 0;
  std::string nsus, documentos;
  std::vector<std::string> reportados;
  for (const std::string& arquivo : arquivos) {
    if (!files.Exists(platform::Utf8Path(arquivo))) continue;
    try {
      LerArquivoBackup(files, arquivo, *fpResp);
      if (PosToDeLado(arquivo, *fpResp)) {
        ++separados;
        continue;
      }
      if (DesfazimentoDecidido(*fpResp)) {
        // The run before decided to undo it and may have stopped before or after the undo.
        ++desfeitas;
        NCN();
        ApagarArquivo(files, arquivo);
        GravaLog(Name() + " ConfirmarTransacoesBackup: desfeita: " + arquivo);
        continue;
      }
      // A transaction confirmed before the crash is reported again, never confirmed again.
      if (!fpResp->CNFEnviado()) {
        CNF();
        MarcarConfirmacao(files, arquivo, *fpResp);
      }
      auto copia = CriarResp(fpResp->TipoGP());
      copia->Assign(*fpResp);
      copia->SetPendente(true);
      lista.Add(std::move(copia));
      reportados.push_back(arquivo);
      if (!Trim(fpResp->NSU()).empty()) nsus += fpResp->NSU() + "\r\n";
      if (!Trim(fpResp->DocumentoVinculado()).empty()) {
        documentos += fpResp->DocumentoVinculado() + "\r\n";
      }
    } catch (const std::exception& e) {
      GravaLog(Name() + " ConfirmarTransacoesBackup: arquivo mantido: " + arquivo + " - " +
               e.what());
    }
  }

  // The files go only once their payments have been reported.
  const auto apagarReportados = [&] {
    lista.Clear();
    for (const std::string& arquivo : reportados) {
      ApagarRegistrando(tef, arquivo, Name() + " ConfirmarTransacoesBackup");
    }
  };
  try {
    if (tef.OnDepoisConfirmarTransacoes && lista.Count() > 0)
      tef.OnDepoisConfirmarTransacoes(lista);
  } catch (...) {
    apagarReportados();
    throw;
  }
  apagarReportados();

  if (arquivos.size() > desfeitas + separados) {
    tef.DoExibeMsg(TYrCliSiTefOperacaoMensagem::opmOK,
                   "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: " + nsus +
                       "\r\nNº Documento: " + documentos +
                       "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
  }
}
