// The CliSiTef back-end's interactive dialogue: the start of a library function, the loop of
// commands with the values of each field, and the messages of the final codes.
#include <algorithm>
#include <cstring>

#include "YrCliSiTef.h"
#include "YrCliSiTefCliSiTef.h"
#include "integers.h"

namespace {

using Mensagem = TYrCliSiTefOperacaoMensagem;
using Campo = TYrCliSiTefCliSiTefOperacaoCampo;

// The longest answer the buffer holds besides its terminating zero.
constexpr size_t kMaiorResposta = TYrCliSiTefCliSiTef::kTamanhoBuffer - 1;

// Card number, expiry and security code never reach a log or a file: the operator's answer to
// these fields is written as asterisks, one per byte.
bool CampoSigiloso(int TipoCampo) {
  return TipoCampo == 512 || TipoCampo == 513 || TipoCampo == 514;
}
platform::AnsiString ParaRegistro(int TipoCampo, const platform::AnsiString& resposta) {
  // The masked text has one "*" per byte of the answer, so the log and the response keep the
  // answer's length but not its content; LerCampo and the log line before each library call both
  // go through here.
  return CampoSigiloso(TipoCampo) ? platform::AnsiString(resposta.size(), '*') : resposta;
}

// A text shorter than `inicio` compares unequal and gives false; an empty `inicio` matches any
// text.
bool ComecaCom(const std::string& texto, std::string_view inicio) {
  return texto.compare(0, inicio.size(), inicio) == 0;
}

// Sets `campo` of the component to `valor` only while it is empty.
void GuardaSeVazio(std::string& campo, const std::string& valor) {
  // ContinuarFuncao empties these fields before the dialogue, so the first value the library hands
  // over in this dialogue is kept and any later one for the same field is dropped.
  if (campo.empty()) campo = valor;
}

}  // namespace

// What one step of the dialogue works with: the library's command and its text, the answer that
// goes back, and the dialogue's own arguments and memory.
struct TYrCliSiTefCliSiTef::Passo {
  // Filled in by the library at each call: ProximoComando picks the case of ExecutarComando,
  // TipoCampo names the field, and the two sizes are passed on to OnObtemCampo.
  int32_t ProximoComando = 0;
  int32_t TipoCampo = 0;
  int16_t TamanhoMinimo = 0;
  int16_t TamanhoMaximo = 0;
  // The buffer as returned, trailing blanks removed: as bytes, and decoded.
  platform::AnsiString bytes;
  std::string texto;
  // The answer copied into the buffer for the next call; each step starts it as the pre-set answer
  // of TipoCampo, or empty when TipoCampo is not positive.
  platform::AnsiString resposta;
  // VoltarMenu makes the next call send Continua 1; Digitado false makes it send Continua -1.
  // VoltarMenu wins when both are set.
  bool VoltarMenu = false;
  bool Digitado = true;

  // Set by command 4, emptied by command 14, and shown as the title by the next menu (command 21).
  std::string tituloMenu;
  std::string NumeroCartao;
  std::string DataVencimento;
  std::string CVV;
  // A prompt for the instalments may change it for the rest of the dialogue.
  std::string QtdParcela;
  // The field the engine answered at the step before: the library hands out the same prompt again
  // when it refuses an answer.
  int campoAnterior = 0;
};

// --- Start ---

int TYrCliSiTefCliSiTef::IniciarFuncao(int Modalidade, const platform::AnsiString& Funcao,
                                       platform::Currency Valor,
                                       const platform::AnsiString& Restricoes) {
  // Checked before anything else, so a refused start changes no state and calls nothing.
  if (fpAguardandoResposta) throw EYrCliSiTefErro("Requisição anterior não concluida");
  // Bound before fIniciouRequisicao is set, so an unbound entry point throws without marking a
  // function as started.
  auto iniciar = Ligada(fFuncoes.IniciaFuncaoSiTefInterativo);
  fIniciouRequisicao = true;

  std::string data, hora;
  DataHoraAtual(data, hora);
  // The amount always uses ',' here, whatever the regional separator is; the same text goes to the
  // log and to the library.
  const std::string valor = FormatCurrency(Valor, ',');

  fpResp->Clear();
  const platform::DateTimeParts momento =
      platform::ToLocalParts(YrCliSiTef().Environment().clock->Now());
  // Seconds since local midnight, 0 to 86399; at 14:05:09 this is 14*3600+5*60+9 = 50709. That
  // number is the document sent to the library and is written to 899-101 and 899-102.
  fpIDSeq = momento.hour * 3600 + momento.minute * 60 + momento.second;
  const std::string documento = std::to_string(fpIDSeq);
  // Cents rounded half away from zero.
  const int64_t raw = Valor.Raw();
  // Integer division truncates toward zero, so adding ±50 first rounds half away from zero: raw
  // 123450 gives 1235, and raw -123450 gives -1235.
  const int64_t centavos = (raw + (raw < 0 ? -50 : 50)) / 100;
  TYrCliSiTefArquivo& conteudo = fpResp->Conteudo();
  conteudo.GravaInformacao(899, 100, Funcao);
  conteudo.GravaInformacao(899, 101, documento);
  conteudo.GravaInformacao(899, 102, documento);
  conteudo.GravaInformacao(899, 103, std::to_string(centavos));
  fpResp->SetTipoGP(fpTipo);

  GravaLog("*** IniciaFuncaoSiTefInterativo. Modalidade: " + std::to_string(Modalidade) +
           " Valor: " + valor + " Documento: " + documento + " Data: " + data + " Hora: " + hora +
           " Operador: " + platform::FromAnsi(fOperador) +
           " Restricoes: " + platform::FromAnsi(Restricoes));
  // Written before the library is asked, so a run that stops during the start leaves the file for
  // the next Inicializar (DesfazerFuncaoInterrompida).
  GuardarFuncaoIniciada({documento, data, hora});
  // The library's result is returned unchanged; kContinua means a dialogue is open and
  // ContinuarFuncao must run it.
  return iniciar(Modalidade, valor.c_str(), documento.c_str(), data.c_str(), hora.c_str(),
                 fOperador.c_str(), Restricoes.c_str());
}

// --- The loop ---

int TYrCliSiTefCliSiTef::ContinuarFuncao(bool LeituraIDAmigo, const std::string& NumeroCartao,
                                         const std::string& DataVencimento, const std::string& CVV,
                                         const std::string& QtdParcela) {
  // Bound before any state is touched, so an unbound entry point throws with input still unlocked
  // and no dialogue marked as waiting.
  auto continuar = Ligada(fFuncoes.ContinuaFuncaoSiTefInterativo);
  TYrCliSiTef& tef = YrCliSiTef();
  fIniciouRequisicao = true;
  fReimpressao = false;
  fDevolucao = false;
  // Emptied so that no value from an earlier dialogue survives; GuardarCampo fills them only while
  // they are empty.
  tef.fIdDaCarteiraDigital.clear();
  tef.fNomeCarteiraDigital.clear();
  tef.fBandeiraCarteiraDigital.clear();
  tef.fValorAprovadoCarteiraDigital.clear();
  tef.fCPFCliente.clear();
  tef.FCNPJCliente.clear();
  tef.fTelefoneCliente.clear();
  // The codes take the first value the library returns, so that they are those of this dialogue.
  tef.fCodigoRede.clear();
  tef.fCodigoBandeira.clear();
  tef.fCodigoNSU.clear();
  tef.fCodigoNSUHost.clear();
  tef.fCodigoAutorizacao.clear();
  fCodigoHASH.clear();
  // Stays set until FinalizarDialogo, and while it is set IniciarFuncao refuses a new start.
  fpAguardandoResposta = true;
  tef.SetIDAmigo("");
  // Input stays locked for the whole dialogue; only the event calls in MostrarMenu, ObterCampo and
  // LerCampoCheque unlock it for the handler.
  tef.BloquearMouseTeclado(true);

  char* const buffer = fBuffer->data();
  Passo passo;
  passo.NumeroCartao = NumeroCartao;
  passo.DataVencimento = DataVencimento;
  passo.CVV = CVV;
  passo.QtdParcela = QtdParcela;
  // Sent as 0 on the first call and after every ordinary step; a step can set it to 1 (back) or -1
  // (stop) for the next call only.
  int32_t Continua = 0;
  // The field whose answer is now in the buffer, so the next log line can mask it; it is 0 on the
  // first call, when the buffer is empty.
  int campoResposta = 0;
  buffer[0] = '\0';
  int STS = 0;
  try {
    do {
      GravaLog("ContinuaFuncaoSiTefInterativo, Chamando: Continua = " + std::to_string(Continua) +
               " Buffer = " + platform::FromAnsi(ParaRegistro(campoResposta, passo.resposta)));
      STS = continuar(&passo.ProximoComando, &passo.TipoCampo, &passo.TamanhoMinimo,
                      &passo.TamanhoMaximo, buffer, kTamanhoBuffer, Continua);
      // Reset right after the call, so a 1 or -1 is sent exactly once.
      Continua = 0;
      // Lets LerCampo see whether the library is asking again for the field answered at the step
      // before.
      passo.campoAnterior = campoResposta;
      // A library that leaves no zero byte is read up to the buffer's end, never beyond.
      passo.bytes = TrimRight(std::string_view(buffer, strnlen(buffer, kTamanhoBuffer)));
      passo.texto = platform::FromAnsi(passo.bytes);
      passo.resposta.clear();
      passo.VoltarMenu = false;
      passo.Digitado = true;
      GravaLog("ContinuaFuncaoSiTefInterativo, Retornos: STS = " + std::to_string(STS) +
               " ProximoComando = " + std::to_string(passo.ProximoComando) +
               " TipoCampo = " + std::to_string(passo.TipoCampo) + " Buffer = " + passo.texto +
               " Tam.Min = " + std::to_string(passo.TamanhoMinimo) +
               " Tam.Max = " + std::to_string(passo.TamanhoMaximo));

      if (STS != kContinua) {
        GravaLog("*** ContinuaFuncaoSiTefInterativo, Finalizando: STS = " + std::to_string(STS));
      } else {
        // The pre-set answer is the default; a command that asks nothing, or an unknown command,
        // sends it back unchanged.
        if (passo.TipoCampo > 0) passo.resposta = platform::ToAnsi(Resposta(passo.TipoCampo));
        ExecutarComando(passo);
      }

      // On a final code of 0 in a loyalty read, bytes 1 to 10 of the buffer (byte 0 skipped) are
      // appended to IDAmigo, each converted on its own. The zero byte does not stop this.
      if (STS == 0 && LeituraIDAmigo) {
        std::string idAmigo = tef.IDAmigo();
        for (int i = 1; i <= 10; ++i) idAmigo += platform::FromAnsi(std::string(1, buffer[i]));
        tef.SetIDAmigo(idAmigo);
        RemoverMensagens();
      }
      if (passo.VoltarMenu) {
        Continua = 1;
      } else if (!passo.Digitado) {
        Continua = -1;
      }
      // Messages are cleared when going back while the dialogue goes on, or when stopping.
      if ((passo.VoltarMenu && STS == kContinua) || !passo.Digitado) RemoverMensagens();

      // The buffer holds 20001 bytes with its zero, so a 25000-byte answer is cut to 20000.
      if (passo.resposta.size() > kMaiorResposta) {
        GravaLog("ContinuaFuncaoSiTefInterativo, Resposta de " +
                 std::to_string(passo.resposta.size()) + " bytes cortada em " +
                 std::to_string(kMaiorResposta));
        passo.resposta.resize(kMaiorResposta);
      }
      // The size + 1 copies the terminating zero too; the copy is always made, so a step with no
      // answer sends an empty buffer.
      std::memcpy(buffer, passo.resposta.c_str(), passo.resposta.size() + 1);
      // Remembered for masking the next log line and for campoAnterior at the next step.
      campoResposta = passo.TipoCampo;
    } while (STS == kContinua);
  } catch (...) {
    // The library function is stopped and the dialogue ended so that input is unlocked and the
    // response turned into properties. Failures of this cleanup are swallowed so they cannot
    // replace the original exception.
    try {
      InterromperFuncao(continuar);
      FinalizarDialogo();
    } catch (...) {
      // The handler's exception is the one the caller must see.
    }
    // Rethrows the exception that left the loop.
    throw;
  }
  // Normal end: the final code is returned after the response is processed.
  FinalizarDialogo();
  return STS;
}

void TYrCliSiTefCliSiTef::InterromperFuncao(TContinuaFuncaoSiTefInterativo continuar) {
  // Left open, the function would keep the pinpad asking for a card until the next one starts.
  // The interrupt asks nothing of anyone; a library that goes on after it gets the interrupt again,
  // a bounded number of times.
  constexpr int kTentativas = 10;
  char* const buffer = fBuffer->data();
  int32_t comando = 0, campo = 0;
  int16_t minimo = 0, maximo = 0;
  // At most kTentativas calls with Continua -1; the loop stops at the first result other than
  // kContinua.
  for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
    // Emptied before each call so that no answer goes with the interrupt.
    buffer[0] = '\0';
    const int STS = continuar(&comando, &campo, &minimo, &maximo, buffer, kTamanhoBuffer, -1);
    GravaLog("ContinuaFuncaoSiTefInterativo, Interrompida: Continua = -1 STS = " +
             std::to_string(STS));
    if (STS != kContinua) return;
  }
  GravaLog("ContinuaFuncaoSiTefInterativo, a biblioteca seguiu após " +
           std::to_string(kTentativas) + " interrupções");
}

void TYrCliSiTefCliSiTef::FinalizarDialogo() {
  // Input is unlocked first, so the lock is released even if logging or ConteudoToProperty throws.
  YrCliSiTef().BloquearMouseTeclado(false);
  for (const platform::AnsiString& linha : fpResp->Conteudo().Conteudo()) {
    GravaLog(platform::FromAnsi(linha));
  }
  fpResp->ConteudoToProperty();
  // Cleared last, which lets IniciarFuncao start again only once the response has been processed.
  fpAguardandoResposta = false;
}

void TYrCliSiTefCliSiTef::RemoverMensagens() {
  YrCliSiTef().DoExibeMsg(Mensagem::opmRemoverMsgOperador, "");
  YrCliSiTef().DoExibeMsg(Mensagem::opmRemoverMsgCliente, "");
}

void TYrCliSiTefCliSiTef::ExecutarComando(Passo& passo) {
  TYrCliSiTef& tef = YrCliSiTef();
  // Each case sets at most passo.resposta, VoltarMenu and Digitado; ContinuarFuncao turns them
  // into the next call's buffer and Continua.
  switch (passo.ProximoComando) {
    // The library hands over a value to record; nothing is asked of the operator.
    case 0:
      GuardarCampo(passo);
      break;
    case 1:
      tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, FormatarMensagem(passo.texto));
      break;
    case 2:
      tef.DoExibeMsg(Mensagem::opmExibirMsgCliente, FormatarMensagem(passo.texto));
      break;
    case 3:
      tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, FormatarMensagem(passo.texto));
      tef.DoExibeMsg(Mensagem::opmExibirMsgCliente, FormatarMensagem(passo.texto));
      break;
    case 4:
      passo.tituloMenu = passo.texto;
      break;
    case 11:
      tef.DoExibeMsg(Mensagem::opmRemoverMsgOperador, "");
      break;
    case 12:
      tef.DoExibeMsg(Mensagem::opmRemoverMsgCliente, "");
      break;
    case 13:
      RemoverMensagens();
      break;
    case 14:
      passo.tituloMenu.clear();
      break;
    case 20: {
      // Yes answers "0"; any other result of the message event answers "1".
      const std::string pergunta = passo.texto.empty() ? "CONFIRMA ?" : passo.texto;
      passo.resposta = tef.DoExibeMsg(Mensagem::opmYesNo, pergunta) == mrYes ? "0" : "1";
      break;
    }
    case 21:
      MostrarMenu(passo);
      break;
    case 22: {
      const std::string texto = Trim(passo.texto);
      if (texto == "Unauthorized") {
        tef.DoExibeMsg(Mensagem::opmExcept, passo.texto);
      } else if (texto == "Transacao ja efetuada") {
        tef.DoExibeMsg(Mensagem::opmOK,
                       "Transação já efetuada no sitef\r\nImprima o ultimo comprovante de "
                       "pagamento e informe o pagamento manual.");
      }
      // Both flags are set, so the next call sends Continua 1 (VoltarMenu wins) and the messages
      // on screen are removed.
      passo.Digitado = false;
      passo.VoltarMenu = true;
      break;
    }
    case 23: {
      bool Interromper = false;
      // An unassigned event, or a handler that leaves Interromper false, lets the wait go on; true
      // sends Continua -1.
      if (tef.OnAguardaResp) tef.OnAguardaResp("23", 0, Interromper);
      if (Interromper) passo.Digitado = false;
      break;
    }
    case 30:
      LerCampo(passo);
      break;
    case 31:
      LerCampoCheque(passo);
      break;
    case 34:
      LerCampoValor(passo);
      break;
    case 35:
      ObterCampo(passo, Campo::tcBarCode);
      break;
    case 50:
      // Only field 584 with an assigned OnExibeQRCode shows anything; otherwise the step is
      // silent.
      if (passo.TipoCampo == 584 && tef.OnExibeQRCode) tef.OnExibeQRCode(passo.texto);
      break;
    case 52:
      // Field 4128 goes to the QR-code display; any other field is shown to both operator and
      // customer.
      if (passo.TipoCampo == 4128) {
        tef.DoExibeMsg(Mensagem::opmQRCode, FormatarMensagem(passo.texto));
      } else {
        tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, FormatarMensagem(passo.texto));
        tef.DoExibeMsg(Mensagem::opmExibirMsgCliente, FormatarMensagem(passo.texto));
      }
      break;
    default:
      // A command this back-end does not know gets the pre-set answer.
      break;
  }
}

void TYrCliSiTefCliSiTef::MostrarMenu(Passo& passo) {
  const std::string& texto = passo.texto;
  const bool magneticoOuDigitado = texto == "1:Magnetico/Chip;2:Digitado;";
  // With OperacaoCRT 2 or 3, known menus are answered without the operator. With OperacaoCRT 3 and
  // "1:A Vista...", QtdParcela "01" picks option 1 and any other value picks option 2.
  if (fOperacaoCRT == 2 && (magneticoOuDigitado || ComecaCom(texto, "1:VISA ELECTRON") ||
                            ComecaCom(texto, "1:A Vista"))) {
    passo.resposta = "1";
    return;
  }
  if (fOperacaoCRT == 3 && magneticoOuDigitado) {
    passo.resposta = "1";
    return;
  }
  if (fOperacaoCRT == 3 && ComecaCom(texto, "1:A Vista")) {
    passo.resposta = passo.QtdParcela == "01" ? "1" : "2";
    return;
  }

  std::string linhas = texto;
  // Each ';' becomes a line break before the text is split into options.
  std::replace(linhas.begin(), linhas.end(), ';', '\n');
  const std::vector<std::string> opcoes = SplitLines(linhas);
  int ItemSelecionado = -1;
  TYrCliSiTef& tef = YrCliSiTef();
  // Unlocked only for the handler, then locked again for the rest of the dialogue.
  tef.BloquearMouseTeclado(false);
  if (tef.OnExibeMenu) tef.OnExibeMenu(passo.tituloMenu, opcoes, ItemSelecionado, passo.VoltarMenu);
  tef.BloquearMouseTeclado(true);
  if (passo.VoltarMenu) return;
  // An index still at -1, or one past the list, means no choice was made, and the next call sends
  // Continua -1.
  if (ItemSelecionado < 0 || ItemSelecionado >= static_cast<int>(opcoes.size())) {
    passo.Digitado = false;
    return;
  }
  // The answer is the text before the option's first ':'; "2:Digitado" sends "2", and an option
  // with no ':' sends an empty answer.
  const std::string& opcao = opcoes[static_cast<size_t>(ItemSelecionado)];
  const size_t doisPontos = opcao.find(':');
  passo.resposta =
      platform::ToAnsi(doisPontos == std::string::npos ? "" : opcao.substr(0, doisPontos));
}

// --- Field values ---

void TYrCliSiTefCliSiTef::GuardarCampo(Passo& passo) {
  TYrCliSiTef& tef = YrCliSiTef();
  const int campo = passo.TipoCampo;
  const std::string& texto = passo.texto;
  // Every value is recorded under its field code first; fields 15 and 25 then have it replaced by
  // "True".
  fRespCliSiTef->GravaInformacao(campo, passo.bytes);
  switch (campo) {
    case 15:
    case 25:
      fRespCliSiTef->GravaInformacao(campo, "True");
      break;
    case 56:
    case 57:
    case 58:
      // Fields 56 to 58 mark the dialogue as a reprint, which FinalizarTransacao checks.
      fReimpressao = true;
      break;
    case 106:
      GuardaSeVazio(tef.fIdDaCarteiraDigital, texto);
      break;
    case 107:
      GuardaSeVazio(tef.fNomeCarteiraDigital, texto);
      break;
    case 108:
      GuardaSeVazio(tef.fBandeiraCarteiraDigital, texto);
      break;
    case 109:
      GuardaSeVazio(tef.fValorAprovadoCarteiraDigital, texto);
      break;
    case 110:
      fDevolucao = true;
      break;
    case 131:
      GuardaSeVazio(tef.fCodigoRede, texto);
      break;
    case 132:
      GuardaSeVazio(tef.fCodigoBandeira, texto);
      break;
    case 133:
      GuardaSeVazio(tef.fCodigoNSU, texto);
      break;
    case 134:
      GuardaSeVazio(tef.fCodigoNSUHost, texto);
      break;
    case 135:
      GuardaSeVazio(tef.fCodigoAutorizacao, texto);
      break;
    case 500:
      // The handler may set VoltarMenu, which sends Continua 1 on the next call.
      if (tef.OnObterSenha) tef.OnObterSenha(texto, passo.VoltarMenu);
      break;
    case 502:
      GuardaSeVazio(tef.fCPFCliente, texto);
      break;
    case 503:
      GuardaSeVazio(tef.FCNPJCliente, texto);
      break;
    case 504:
      GuardaSeVazio(tef.fTelefoneCliente, texto);
      break;
    case 732:
      tef.DoExibeMsg(Mensagem::opmExibirMsgOperador, FormatarMensagem(texto));
      break;
    case 800:
      GuardaSeVazio(fCodigoHASH, texto);
      break;
    default:
      break;
  }
}

void TYrCliSiTefCliSiTef::ObterCampo(Passo& passo, TYrCliSiTefCliSiTefOperacaoCampo operacao) {
  TYrCliSiTef& tef = YrCliSiTef();
  tef.BloquearMouseTeclado(false);
  // A handler may change the answer, Digitado and VoltarMenu; with none assigned, the pre-set
  // answer goes back unchanged.
  if (tef.OnObtemCampo) {
    tef.OnObtemCampo(passo.texto, passo.TamanhoMinimo, passo.TamanhoMaximo, passo.TipoCampo,
                     operacao, passo.resposta, passo.Digitado, passo.VoltarMenu);
  }
  tef.BloquearMouseTeclado(true);
}

void TYrCliSiTefCliSiTef::LerCampo(Passo& passo) {
  const int campo = passo.TipoCampo;
  // Fields 501, 502 and 506 are answered only by what CHQ pre-sets and are not recorded here.
  if (campo == 501 || campo == 502 || campo == 506) return;  // the pre-set answer, even empty
  // The CVV comes from the CRT argument, or else from the operator with tcSeguranca; either way
  // the method returns before the response is written.
  if (campo == 514) {
    if (passo.CVV.empty()) {
      ObterCampo(passo, Campo::tcSeguranca);
    } else {
      passo.resposta = platform::ToAnsi(passo.CVV);
    }
    return;
  }
  if (campo == 500) {
    TYrCliSiTef& tef = YrCliSiTef();
    if (tef.OnObterSenha) tef.OnObterSenha(passo.texto, passo.VoltarMenu);
    return;
  }

  // While a known transaction is being cancelled, its date (e.g. 5 March 2024 as "05032024"), NSU
  // and value answer fields 515, 516 and 146 with no prompt.
  if (fCancelandoTransacaoTEF && campo == 515) {
    passo.resposta = platform::FormatDateTime("ddmmyyyy", fCancelandoTransacaoDATA,
                                              YrCliSiTef().Environment().regional_settings);
  } else if (fCancelandoTransacaoTEF && campo == 516) {
    passo.resposta = platform::ToAnsi(fCancelandoTransacaoNSU);
  } else if (fCancelandoTransacaoTEF && campo == 146) {
    passo.resposta = ValorComDecimais(fCancelandoTransacaoVALOR);
  } else {
    if (campo == 512 && !passo.NumeroCartao.empty()) {
      passo.resposta = platform::ToAnsi(passo.NumeroCartao);
    }
    if (campo == 513 && !passo.DataVencimento.empty()) {
      passo.resposta = platform::ToAnsi(passo.DataVencimento);
    }
    // A count the library refused is not sent again: the cashier is asked, or the engine would
    // send the refused count for as long as the library asks.
    if (campo == 505 && passo.QtdParcela != "01" && !passo.QtdParcela.empty() &&
        passo.campoAnterior != 505) {
      // A QtdParcela that is no number ends the dialogue with the conversion error.
      if (platform::StrToInt(passo.QtdParcela) > 0) {
        passo.resposta = platform::ToAnsi(passo.QtdParcela);
      } else {
        ObterCampo(passo, Campo::tcString);
        if (passo.Digitado) passo.QtdParcela = platform::FromAnsi(passo.resposta);
      }
    } else if (passo.NumeroCartao.empty() && passo.DataVencimento.empty()) {
      ObterCampo(passo, Campo::tcString);
    }
  }
  // Recorded masked, so fields 512 and 513 reach the response only as asterisks.
  fRespCliSiTef->GravaInformacao(campo, ParaRegistro(campo, passo.resposta));
}

void TYrCliSiTefCliSiTef::LerCampoCheque(Passo& passo) {
  // Every cheque field other than 517 goes to the operator as a CMC7 prompt.
  if (passo.TipoCampo != 517) {
    ObterCampo(passo, Campo::tcCMC7);
    return;
  }
  // A pre-set answer that is not blank is sent as it stands, and no event is fired.
  if (!Trim(Resposta(517)).empty()) return;  // the pre-set answer, untrimmed
  TYrCliSiTef& tef = YrCliSiTef();
  tef.BloquearMouseTeclado(false);
  if (tef.OnObtemCheque) {
    tef.OnObtemCheque(passo.texto, 517, Campo::tcString, passo.resposta, passo.Digitado,
                      passo.VoltarMenu);
  }
  tef.BloquearMouseTeclado(true);
}

void TYrCliSiTefCliSiTef::LerCampoValor(Passo& passo) {
  TYrCliSiTef& tef = YrCliSiTef();
  const std::string& texto = passo.texto;
  // The cancelled value also goes into the response under field 146, in the regional decimal
  // format.
  if (passo.TipoCampo == 146 && fCancelandoTransacaoTEF) {
    passo.resposta = ValorComDecimais(fCancelandoTransacaoVALOR);
    fRespCliSiTef->GravaInformacao(146, passo.resposta);
  } else if (texto == "Forneca a taxa de embarque" && !tef.FornecerTaxaDeEmbarque()) {
    passo.resposta = ValorComDecimais(platform::Currency());
  } else if (texto == "Forneca a taxa de servico" && !tef.FornecerTaxaDeServico()) {
    passo.resposta = ValorComDecimais(platform::Currency());
  } else if (texto == "VISA ELECTRON\nSAQUE") {
    passo.resposta = ValorComDecimais(platform::Currency());
  } else {
    ObterValorOperador(passo);
  }
}

void TYrCliSiTefCliSiTef::ObterValorOperador(Passo& passo) {
  ObterCampo(passo, Campo::tcCurrency);
  double valor = 0;
  // An answer that does not parse, an empty one included, is sent as zero; the value always goes
  // back with ',' as its decimal separator.
  if (!TryParseAmount(Trim(passo.resposta), valor)) valor = 0;
  passo.resposta = FormatAmount(valor, ',');
}

std::string TYrCliSiTefCliSiTef::ValorComDecimais(platform::Currency valor) const {
  // This uses the regional separator, unlike the ',' that IniciarFuncao and ObterValorOperador
  // use.
  return FormatCurrency(valor, YrCliSiTef().Environment().regional_settings.decimal_separator);
}

// --- Messages ---

void TYrCliSiTefCliSiTef::ExibirErro(int STS) {
  std::string mensagem;
  // Final code 0 shows nothing. Codes -1 to -6 have fixed texts; any other negative code reads
  // "Operadora do cartão de crédito off-line (-12)" and any positive one "Negada pelo autorizador
  // (5)".
  switch (STS) {
    case 0:
      return;
    case -1:
      mensagem = "Módulo não inicializado";
      break;
    case -2:
      mensagem = "Operação cancelada pelo operador";
      break;
    case -3:
      mensagem = "Fornecida uma modalidade inválida";
      break;
    case -4:
      mensagem = "Falta de memória para rodar a função";
      break;
    case -5:
      mensagem =
          "Não foi possivel realizar a conexão com o servidor SiTef\r\nPor favor tente mais "
          "tarde...";
      break;
    case -6:
      mensagem = "Operação cancelada pelo usuário";
      break;
    default:
      mensagem = STS < 0 ? "Operadora do cartão de crédito off-line (" + std::to_string(STS) + ")"
                         : "Negada pelo autorizador (" + std::to_string(STS) + ")";
  }
  YrCliSiTef().DoExibeMsg(Mensagem::opmExcept, mensagem);
}
