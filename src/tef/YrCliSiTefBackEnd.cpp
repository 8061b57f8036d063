/*
 * Implements the shared part of the TEF back-end: construction, the engine log, the guards that
 * start operations, the printing of a non-payment receipt, and the shorthands that confirm or undo
 * the transaction held in the response. The constructor binds the back-end to its owning
 * TYrCliSiTef, whose Environment supplies the clock, sleeper and file operations that every other
 * method uses. ImprimirRelatorio drives the main flow: it writes a backup of the response and
 * repeats ImprimirRelatorioUmaVez through the component while the printer fails. It then confirms
 * or undoes the transaction, marks the backup and deletes it. NCN and CNF without arguments read
 * the response's fields and pass them to the overloads that take arguments.
 */
#include "YrCliSiTefBackEnd.h"

#include <functional>

#include "YrCliSiTef.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefRespCliSiTef.h"
#include "YrCliSiTefRespTXT.h"
#include "encoding.h"
#include "files.h"
#include "message_queue.h"

namespace {

using Operacao = TYrCliSiTefOperacaoECF;
using Mensagem = TYrCliSiTefOperacaoMensagem;

// Runs in the constructor's initialiser list before the reference member is bound, so a wrong
// owner throws and no back-end is built.
TYrCliSiTef& OwnerComponent(TComponent* AOwner) {
  auto* component = dynamic_cast<TYrCliSiTef*>(AOwner);
  if (component == nullptr) {
    throw EYrCliSiTefErro("TYrCliSiTefClass deve ser criado por TYrCliSiTef");
  }
  return *component;
}

// How long the special texts of a report stay on screen at least.
constexpr std::chrono::seconds kTempoMinimoMensagens{5};

}  // namespace

TYrCliSiTefClass::TYrCliSiTefClass(TComponent* AOwner, TefResponseClass resposta)
    : TComponent(AOwner), fYrCliSiTef(OwnerComponent(AOwner)) {
  const platform::DateTimeParts agora =
      platform::ToLocalParts(fYrCliSiTef.Environment().clock->Now());
  // Seconds since local midnight: at 10:30:15 the sequence starts at 10*3600 + 30*60 + 15 = 37815.
  fpIDSeq = agora.hour * 3600 + agora.minute * 60 + agora.second;
  const platform::Clock& clock = *fYrCliSiTef.Environment().clock;
  if (resposta == TefResponseClass::kTXT) {
    fpResp = std::make_unique<TYrCliSiTefRespTXT>(clock);
  } else {
    fpResp = std::make_unique<TYrCliSiTefResp>(clock);
  }
  fpReq = std::make_unique<TYrCliSiTefReq>();
  fYrCliSiTef.SetEstadoReq(TYrCliSiTefReqEstado::reqNenhum);
  fYrCliSiTef.SetEstadoResp(TYrCliSiTefRespEstado::respNenhum);
}

TYrCliSiTefClass::~TYrCliSiTefClass() = default;

void TYrCliSiTefClass::GravaLog(const std::string& AString) const {
  if (fArqLOG.empty()) return;
  try {
    // A sale writes over a hundred lines, many right after the engine's waits, when every call and
    // allocation runs on a cold cache: the line is made in one buffer, without the formatter, and
    // the local time of a second is worked out once (per thread: any thread may log).
    using namespace std::chrono;
    const system_clock::time_point instante = fYrCliSiTef.Environment().clock->Now();
    const auto segundo = floor<seconds>(instante);
    thread_local system_clock::time_point segundo_convertido{};
    thread_local platform::DateTimeParts agora{};
    // The year test forces a conversion on a thread's first call, when the cached second still
    // holds the epoch default and could equal the current one.
    if (segundo != segundo_convertido || agora.year == 0) {
      agora = platform::ToLocalParts(segundo);
      segundo_convertido = segundo;
    }
    // Only the milliseconds change within a cached second; 12:00:05.347 gives 347.
    agora.millisecond = static_cast<int>(duration_cast<milliseconds>(instante - segundo).count());
    // Fixed-width template whose digit slots the lambda overwrites from right to left: digitos(18,
    // 7, 3) writes "007" at offsets 18 to 20, and a value with more digits keeps only its low
    // ones.
    char carimbo[] = "-- dd/mm hh:nn:ss:zzz - ";
    const auto digitos = [&carimbo](size_t onde, int valor, int quantos) {
      for (int i = quantos - 1; i >= 0; --i, valor /= 10)
        carimbo[onde + i] = char('0' + valor % 10);
    };
    digitos(3, agora.day, 2);
    digitos(6, agora.month, 2);
    digitos(9, agora.hour, 2);
    digitos(12, agora.minute, 2);
    digitos(15, agora.second, 2);
    digitos(18, agora.millisecond, 3);
    std::string linha;
    linha.reserve(sizeof carimbo + AString.size() + 2);
    // sizeof carimbo counts the terminating NUL, so one byte less is appended.
    linha.append(carimbo, sizeof carimbo - 1);
    linha += platform::ToSystemNarrow(platform::OneLogLine(AString));
    linha += "\r\n";
    platform::AppendToFile(fCaminhoLOG, linha);
  } catch (...) {
    // The log is a witness, never a reason for an operation to fail.
  }
}

void TYrCliSiTefClass::VerificaInicializado() const {
  if (!fpInicializado) {
    throw EYrCliSiTefGPNaoInicializado("Gerenciador Padrão: " + Name() + " não foi inicializado");
  }
}

// Every kind other than gpCliSiTef, gpNenhum included, gets the file-manager response.
std::unique_ptr<TYrCliSiTefResp> TYrCliSiTefClass::CriarResp(TYrCliSiTefTipo Tipo) const {
  const platform::Clock& clock = *fYrCliSiTef.Environment().clock;
  if (Tipo == TYrCliSiTefTipo::gpCliSiTef) {
    return std::make_unique<TYrCliSiTefRespCliSiTef>(clock);
  }
  return std::make_unique<TYrCliSiTefRespTXT>(clock);
}

void TYrCliSiTefClass::NaoDisponivel(const std::string& Operacao) const {
  throw EYrCliSiTefErro("Operação \"" + Operacao + "\" não disponível no Gerenciador Padrão " +
                        Name());
}

void TYrCliSiTefClass::SetInicializado(bool value) {
  if (value) {
    Inicializar();
  } else {
    DesInicializar();
  }
}

void TYrCliSiTefClass::SetNumVias(int Value) { fpNumVias = Value; }

// An empty Header is read as no request started, as after FinalizarResposta empties the request.
void TYrCliSiTefClass::VerificaRequisicaoIniciada() {
  if (fpReq->Header().empty()) throw EYrCliSiTefErro("Nenhuma Requisição Iniciada");
}

void TYrCliSiTefClass::ImprimirRelatorio() {
  VerificaRequisicaoIniciada();
  // A response without receipt lines prints nothing and writes no backup, so nothing is confirmed
  // or undone here either.
  if (fpResp->QtdLinhasComprovante() <= 0) return;

  GravaLog(Name() + " ImprimirRelatorio: " + fpReq->Header());
  std::string arquivoBackup;
  // arquivoBackup stays empty when backups are off, which later skips the whole confirm-or-undo
  // step.
  if (fpSalvarArquivoBackup) CopiarResposta(arquivoBackup);
  // Input stays blocked through every retry and the confirm-or-undo step, and is released only
  // after them.
  fYrCliSiTef.BloquearMouseTeclado(true);

  const bool impresso =
      fYrCliSiTef.RepetirEnquantoImpressoraFalhar([this] { ImprimirRelatorioUmaVez(); });

  platform::FileOperations& files = *fYrCliSiTef.Environment().files;
  // The transaction is confirmed or undone here only when a backup was written and its file still
  // exists.
  if (!arquivoBackup.empty() && files.Exists(platform::Utf8Path(arquivoBackup))) {
    // Each step's failure is ignored and nothing is retried: the start-up recovery could only
    // confirm what may have to be undone. The marks keep a crash before the delete from
    // confirming twice, or from confirming what was undone.
    const auto semFalha = [](const std::function<void()>& passo) {
      try {
        passo();
      } catch (const std::exception&) {
      }
    };
    if (impresso) {
      semFalha([&] {
        // The file exchange empties the response when it starts the confirmation's request: the
        // mark is written from the response as it was confirmed.
        TYrCliSiTefResp confirmada(*fYrCliSiTef.Environment().clock);
        confirmada.Assign(*fpResp);
        CNF();
        MarcarConfirmacao(files, arquivoBackup, confirmada);
      });
    } else {
      // The undo mark goes before NCN, so a recovery after a crash between them finishes the undo
      // instead of confirming.
      semFalha([&] { MarcarDesfazimento(files, arquivoBackup, *fpResp); });
      semFalha([&] { NCN(); });
    }
    // The backup is deleted after either branch, even when its confirmation or undo failed.
    semFalha([&] { ApagarArquivo(files, arquivoBackup); });
  }

  fYrCliSiTef.BloquearMouseTeclado(false);
  // Raised only after input is unblocked, so the operator can act on the error.
  if (!impresso) throw EYrCliSiTefECF("Impressão de Relatório Falhou");
}

void TYrCliSiTefClass::ImprimirRelatorioUmaVez() {
  TYrCliSiTef& tef = fYrCliSiTef;
  const char estado = tef.EstadoECF();
  // Any state other than 'L' gets a close chosen by its letter and then throws anyway, so the
  // retry loop's next attempt finds the printer freed; an unlisted letter only throws.
  if (estado != 'L') {
    if (estado == 'C') {
      tef.ComandarECF(Operacao::opeFechaVinculado);
    } else if (estado == 'G' || estado == 'R') {
      tef.ComandarECF(Operacao::opeFechaGerencial);
    } else if (estado == 'N' || estado == 'P' || estado == 'V') {
      tef.ComandarECF(Operacao::opeCancelaCupom);
    }
    throw EYrCliSiTefECF("ECF não está LIVRE");
  }

  const platform::Clock& clock = *tef.Environment().clock;
  // Taken before the texts are shown, so the minimum display time includes the printing.
  const auto inicio = clock.Now();
  bool exibiu = false;
  try {
    if (!fpResp->TextoEspecialOperador().empty()) {
      exibiu = true;
      tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, fpResp->TextoEspecialOperador());
    }
    if (!fpResp->TextoEspecialCliente().empty()) {
      exibiu = true;
      tef.DoExibeMsg(Mensagem::opmExibirMsgCliente, fpResp->TextoEspecialCliente());
    }

    bool aberto = false;
    // Via 1 prints the first-copy image and every later via the second-copy image, so with NumVias
    // 3, vias 2 and 3 both print it. Empty images are skipped, and the report opens once, at the
    // first non-empty via.
    for (int via = 1; via <= fpNumVias; ++via) {
      const std::vector<std::string>& linhas =
          via == 1 ? fpResp->ImagemComprovante1aVia() : fpResp->ImagemComprovante2aVia();
      if (linhas.empty()) continue;
      if (!aberto) {
        tef.ComandarECF(Operacao::opeAbreGerencial);
        aberto = true;
      } else {
        tef.ComandarECF(Operacao::opePulaLinhas);
        tef.DoExibeMsg(Mensagem::opmDestaqueVia, "Destaque a " + std::to_string(via) + "ª Via");
      }
      tef.ECFImprimeVia(TYrCliSiTefTipoRelatorio::trGerencial, via, linhas);
    }
    if (aberto) tef.ComandarECF(Operacao::opeFechaGerencial);

    if (exibiu) {
      // Sleeps in EsperaSleep steps and pumps messages until 5 seconds have passed since inicio;
      // when printing already took longer, it does not wait.
      while (clock.Now() - inicio < kTempoMinimoMensagens) {
        tef.Environment().sleeper->Sleep(std::chrono::milliseconds(tef.EsperaSleep()));
        platform::ProcessPendingMessages();
      }
    }
  } catch (...) {
    // The texts are removed before the rethrow so that the next attempt starts with a clear
    // screen.
    if (exibiu) {
      try {
        tef.DoExibeMsg(Mensagem::opmRemoverMsgOperador, "");
        tef.DoExibeMsg(Mensagem::opmRemoverMsgCliente, "");
      } catch (const std::exception&) {
        // The printing failure is the one the caller must see.
      }
    }
    throw;
  }
  if (exibiu) {
    tef.DoExibeMsg(Mensagem::opmRemoverMsgOperador, "");
    tef.DoExibeMsg(Mensagem::opmRemoverMsgCliente, "");
  }
}

void TYrCliSiTefClass::DesInicializar() {
  fpInicializado = false;
  GravaLog(Name() + " DesInicializado");
}

int TYrCliSiTefClass::LerTrilha3(platform::AnsiString& AResposta) {
  // When the component's current back-end is this one, handing the call over would come back here,
  // so it raises instead.
  if (fYrCliSiTef.TEF() == this) NaoDisponivel("LerTrilha3");
  AResposta = platform::ToAnsi(fYrCliSiTef.LerTrilha3());
  return 0;
}

int TYrCliSiTefClass::LerCartaoSeguro() {
  if (fYrCliSiTef.TEF() == this) NaoDisponivel("LerCartaoSeguro");
  fYrCliSiTef.LerCartaoSeguro();
  return 0;
}

// The values are copied first: the file exchange empties the response when it starts the request
// that carries them.
void TYrCliSiTefClass::NCN() {
  const std::string Rede = fpResp->Rede(), NSU = fpResp->NSU(), Finalizacao = fpResp->Finalizacao(),
                    DocumentoVinculado = fpResp->DocumentoVinculado();
  NCN(Rede, NSU, Finalizacao, fpResp->ValorTotal(), DocumentoVinculado);
}

void TYrCliSiTefClass::CNF() {
  const std::string Rede = fpResp->Rede(), NSU = fpResp->NSU(), Finalizacao = fpResp->Finalizacao(),
                    DocumentoVinculado = fpResp->DocumentoVinculado();
  CNF(Rede, NSU, Finalizacao, DocumentoVinculado);
}

// The parameters are unnamed because the base class refuses the call for every argument.
void TYrCliSiTefClass::FinalizarTransacao(bool, const platform::AnsiString&) {
  NaoDisponivel("FinalizarTransacao");
}
