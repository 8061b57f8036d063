// The operator bridge: prompts of the TEF dialogue to the browser, and its answers back.
#include "encoding.h"
#include "ntDmSitef.h"

namespace {

const std::string kTrue = "true";

json::Array Options(std::initializer_list<const char*> options) {
  json::Array array;
  for (const char* option : options) array.Add(option);
  return array;
}

const char* FieldOperationName(TYrCliSiTefCliSiTefOperacaoCampo operation) {
  switch (operation) {
    case TYrCliSiTefCliSiTefOperacaoCampo::tcString:
      return "string";
    case TYrCliSiTefCliSiTefOperacaoCampo::tcCurrency:
      return "currency";
    case TYrCliSiTefCliSiTefOperacaoCampo::tcCMC7:
      return "cmc7";
    case TYrCliSiTefCliSiTefOperacaoCampo::tcBarCode:
      return "barcode";
    case TYrCliSiTefCliSiTefOperacaoCampo::tcSeguranca:
      return "segurança";
  }
  return "";
}

std::string OperatorMessage(const char* type, const std::string& text, json::Array options) {
  json::Object message;
  message.Add("type", type)
      .Add("message", text)
      .Add("options", std::move(options))
      .Add("can_cancel", false);
  return message.ToString();
}

}  // namespace

void TDmSitef::YrCliSiTefExibeMsg(TYrCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                                  TModalResult& AModalResult) {
  try {
    ControlDisplayMessage(Mensagem, Operacao, AModalResult);
  } catch (const std::runtime_error& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
  }
}

void TDmSitef::ControlDisplayMessage(const std::string& pMessage,
                                     TYrCliSiTefOperacaoMensagem pOperation,
                                     TModalResult& pModalResult) {
  using enum TYrCliSiTefOperacaoMensagem;
  switch (pOperation) {
    case opmOK:
      SendClientMessage(OperatorMessage("confirmation", pMessage, Options({"Ok"})));
      WaitConfirmationResponse(pModalResult);
      // The operation goes on to its end, and keeps the engine's claim until then: another
      // connection's request must not start in the middle of it.
      if (pMessage == "Sem conexao SiTef") fCancelado = true;
      return;
    case opmYesNo:
      SendClientMessage(OperatorMessage("question", pMessage, Options({"Sim", "Não"})));
      WaitConfirmationResponse(pModalResult);
      return;
    case opmYesNoCustom:
      SendClientMessage(
          OperatorMessage("question", pMessage, Options({"Sim", "Não", "Reimprimir"})));
      WaitConfirmationResponse(pModalResult);
      return;
    case opmExibirMsgOperador:
    case opmExibirMsgCliente:
      // The library asks for the card to be taken out with a plain message, never a highlighted
      // one: the card waits after it must not offer a cancel (see YrCliSiTefAguardaResp).
      fUltimaMsg = pMessage;
      SendClientMessage(OperatorMessage("message", pMessage, json::Array()));
      return;
    case opmRemoverMsgOperador:
    case opmQRCode:
      SendClientMessage(OperatorMessage("message", pMessage, json::Array()));
      return;
    case opmRemoverMsgCliente:
      return;
    case opmDestaqueVia: {
      fUltimaMsg = pMessage;
      if (!ClientConnected()) return;  // a countdown nobody sees would only hold the engine
      const auto end = fEnvironment.clock->Now() + std::chrono::milliseconds(3000);
      try {
        do {
          fEnvironment.sleeper->Sleep(std::chrono::milliseconds(500));
          const auto left =
              std::chrono::duration_cast<std::chrono::seconds>(end - fEnvironment.clock->Now());
          SendClientMessage(OperatorMessage(
              "message", pMessage + " " + std::to_string(left.count()), json::Array()));
        } while (fEnvironment.clock->Now() <= end);
      } catch (const std::runtime_error&) {
        SendClientMessage(OperatorMessage("message", fUltimaMsg, json::Array()));
        throw;
      }
      SendClientMessage(OperatorMessage("message", fUltimaMsg, json::Array()));
      return;
    }
    case opmExcept:
      fCancelado = true;
      SendClientMessage(OperatorMessage("confirmation", pMessage, json::Array()));
      WaitConfirmationResponse(pModalResult);
      return;
  }
}

void TDmSitef::SetCanCancel(bool Value) {
  fPodeCancelar = Value;
  json::Object message;
  message.Add("type", "can_cancel").Add("can_cancel", Value);
  SendClientMessage(message.ToString());
}

void TDmSitef::CheckPendingClientMessage() {
  if (fCancelado) return;
  FProcessandoMsg = true;
  FAguardandoRespCanc = true;
  fLastContentReceived.clear();
  try {
    const std::string text = DecodeWebSocketFrame();
    // A text that is not a JSON object is dropped: it can answer nothing.
    if (const auto message = text.empty() ? std::nullopt : json::ParseObject(text)) {
      if (GetRequiredField(*message, "type") == "cancellation") {
        if (fPodeCancelar) fCancelado = true;
      } else if (const json::Value* route = message->Find("route");
                 route != nullptr && route->Text() == "/transaction") {
        // Kept for the next prompt; a request for any other route is dropped here, unanswered,
        // as a prompt's wait would drop it.
        fLastContentReceived = text;
      }
    }
  } catch (...) {
    FProcessandoMsg = false;
    FAguardandoRespCanc = false;
    throw;
  }
  FProcessandoMsg = false;
  FAguardandoRespCanc = false;
}

std::optional<std::string> TDmSitef::WaitClientResponse() {
  // The poll read runs on this same thread, so it has always finished when a wait starts.
  for (;;) {
    std::string text;
    if (!fLastContentReceived.empty()) {
      // A message the poll kept answers one prompt, not every prompt after it.
      text.swap(fLastContentReceived);
    } else {
      while (text.empty()) {
        if (!ClientConnected()) return std::nullopt;
        text = DecodeWebSocketFrame();
      }
    }
    const auto message = json::ParseObject(text);
    std::string route;
    if (message) {
      try {
        route = GetRequiredField(*message, "route");
      } catch (const std::runtime_error& error) {
        SendClientMessage(BuildErrorMessage(error.what()));
      }
    }
    if (route == "/transaction") return message->ToString();
    if (route == "/transaction/cancel") {
      CancelTransactionInProgress(text);
      return "";
    }
    // Anything else (another route, no route, not JSON) is no answer and gets no reply; the
    // prompt goes on waiting, as ending it would leave the menu or field as if the operator had.
  }
}

void TDmSitef::WaitConfirmationResponse(TModalResult& ModalResult) {
  const auto text = WaitClientResponse();
  if (!text) {
    // "No" to a question; for a notice the answer does not matter: it counts as acknowledged.
    ModalResult = mrNo;
    LogUnanswered("\"Não\" à pergunta, ou aviso lido");
    return;
  }
  const auto answer = json::ParseObject(*text);
  if (!answer) return;
  const std::string type = GetRequiredField(*answer, "type");
  if (type == "confirmation") {
    ModalResult = mrNone;
  } else if (type == "question") {
    const std::string response = GetRequiredField(*answer, "response");
    if (response == "Sim") {
      ModalResult = mrYes;
    } else if (response == "Não") {
      ModalResult = mrNo;
    } else if (response == "Reimprimir") {
      ModalResult = mrOk;
    }
  }
}

TModalResult TDmSitef::ConfirmCancellation() {
  SendClientMessage(OperatorMessage("question", "Deseja realmente cancelar esta operação?",
                                    Options({"Sim", "Não"})));
  TModalResult result = mrNone;
  WaitConfirmationResponse(result);
  // The operator asked to cancel and left before confirming: the cancellation stands.
  if (!ClientConnected()) return mrYes;
  if (result != mrNone) fCancelado = false;
  return result;
}

void TDmSitef::YrCliSiTefExibeMenu(const std::string& Titulo,
                                   const std::vector<std::string>& Opcoes, int& ItemSelecionado,
                                   bool& VoltarMenu) {
  json::Array options;
  for (const auto& option : Opcoes) options.Add(option);
  json::Object menu;
  menu.Add("type", "menu")
      .Add("title", Titulo)
      .Add("options", std::move(options))
      .Add("can_cancel", false)
      .Add("back_menu", false);
  SendClientMessage(menu.ToString());
  WaitMenuResponse(Opcoes, ItemSelecionado, VoltarMenu);
}

void TDmSitef::WaitMenuResponse(const std::vector<std::string>& Opcoes, int& ItemSelecionado,
                                bool& VoltarMenu) {
  const auto text = WaitClientResponse();
  if (!text) {
    ItemSelecionado = -1;
    LogUnanswered("menu cancelado");
    return;
  }
  if (const auto answer = json::ParseObject(*text)) {
    if (GetRequiredField(*answer, "type") == "menu") {
      const std::string response = platform::Trim(GetRequiredField(*answer, "response"));
      if (!response.empty()) {
        ItemSelecionado = -1;
        const std::string wanted = platform::UpperCaseLatin(response);
        for (size_t i = 0; i < Opcoes.size(); ++i) {
          if (platform::UpperCaseLatin(Opcoes[i]) == wanted) {
            ItemSelecionado = static_cast<int>(i);
            break;
          }
        }
      } else {
        if (GetRequiredField(*answer, "back_menu") == kTrue) VoltarMenu = true;
        fCancelado = true;
      }
    }
  }
  if (fCancelado) ConfirmCancellation();
}

void TDmSitef::YrCliSiTefObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                                    int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                                    platform::AnsiString& Resposta, bool& Digitado,
                                    bool& VoltarMenu) {
  json::Object prompt;
  prompt.Add("type", "collect")
      .Add("title", Titulo)
      .Add("minimum_size", TamanhoMinimo)
      .Add("maximum_size", TamanhoMaximo)
      .Add("field_type", TipoCampo)
      .Add("field_operation", FieldOperationName(Operacao))
      .Add("can_cancel", false)
      .Add("back_menu", VoltarMenu)
      .Add("typed", Digitado);
  SendClientMessage(prompt.ToString());
  WaitCollectResponse(Resposta, Digitado, VoltarMenu);
}

void TDmSitef::WaitCollectResponse(platform::AnsiString& Resposta, bool& Digitado,
                                   bool& VoltarMenu) {
  const auto text = WaitClientResponse();
  if (!text) {
    Digitado = false;
    LogUnanswered("campo cancelado");
    return;
  }
  if (const auto answer = json::ParseObject(*text)) {
    if (GetRequiredField(*answer, "type") == "collect") {
      if (GetRequiredField(*answer, "typed") == kTrue) {
        Resposta = platform::ToAnsi(GetRequiredField(*answer, "response"));
      } else if (GetRequiredField(*answer, "back_menu") == kTrue) {
        VoltarMenu = true;
      } else {
        fCancelado = true;
      }
    }
  }
  // A cancellation the operator confirms reaches the library as a cancelled field, as a menu's
  // does; "Não" goes on with the field.
  if (fCancelado && ConfirmCancellation() == mrYes) Digitado = false;
}

void TDmSitef::YrCliSiTefObtemCheque(const std::string&, int, TYrCliSiTefCliSiTefOperacaoCampo,
                                     platform::AnsiString&, bool& Digitado, bool&) {
  Digitado = true;
}

void TDmSitef::YrCliSiTefObterSenha(const std::string&, bool& VoltarMenu) { VoltarMenu = false; }

void TDmSitef::YrCliSiTefExibeQRCode(const std::string& QRCode) {
  json::Object message;
  message.Add("type", "qrcode").Add("data", QRCode);
  SendClientMessage(message.ToString());
}

void TDmSitef::YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado EstadoResp) {
  const bool waiting = EstadoResp == TYrCliSiTefRespEstado::respAguardandoResposta;
  if (waiting != fPodeCancelar) SetCanCancel(waiting);
}

void TDmSitef::YrCliSiTefMudaEstadoReq(TYrCliSiTefReqEstado) { fCancelado = false; }

void TDmSitef::YrCliSiTefRestauraFocoAplicacao(bool& Tratado) { Tratado = false; }

void TDmSitef::CancelTransactionInProgress(const std::string& pContent, const TSession*) {
  const RequestObject request(pContent);
  if (!request || GetRequiredField(*request, "type") != "cancellation") return;
  // Only the browser that runs the operation may cancel it.
  const ClientChannel* operation = fOperationChannel;
  if (operation != nullptr && operation != CurrentChannel()) return;
  GravaLog("Entrou no cancelamento.");
  if (fPodeCancelar) {
    fCancelado = true;
    GravaLog("Setou no cancelamento = true");
  } else {
    GravaLog("Não pode cancelar");
  }
}

void TDmSitef::YrCliSiTefAguardaResp(const std::string& Arquivo, int, bool& Interromper) {
  if (fYrCliSiTef->GPAtual() == TYrCliSiTefTipo::gpCliSiTef && Arquivo == "23" && !fPodeCancelar &&
      fUltimaMsg != "Retire o cartao da leitora") {
    SetCanCancel(true);
  }
  if (!FProcessandoMsg && ClientDataPending(std::chrono::milliseconds(100))) {
    CheckPendingClientMessage();
  }
  // A card or payment wait of a browser that has gone is interrupted: nobody would see its end.
  if (Arquivo == "23" && !ClientConnected() && !fCancelado) {
    LogUnanswered("função interrompida");
    fCancelado = true;
  }
  if (fCancelado) {
    Interromper = true;
    fCancelado = false;
  }
}
