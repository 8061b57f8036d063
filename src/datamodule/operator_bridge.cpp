#include "operator_bridge.h"

#include "YrCliSiTef.h"
#include "router.h"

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

OperatorBridge::OperatorBridge(const ConnectionLink& link, const TYrCliSiTef& engine,
                               const platform::Clock& clock, const platform::Sleeper& sleeper,
                               std::function<void(const std::string&)> log)
    : link_(link), engine_(engine), clock_(clock), sleeper_(sleeper), log_(std::move(log)) {}

void OperatorBridge::BeginFunction() {
  can_cancel_ = false;
  last_message_.clear();
  cancelled_ = false;
}

void OperatorBridge::LogUnanswered(const std::string& answer) const {
  Log("Sem conexão para responder; assumido: " + answer);
}

void OperatorBridge::ShowMessage(TYrCliSiTefOperacaoMensagem operation, const std::string& message,
                                 TModalResult& modal_result) {
  try {
    ControlDisplayMessage(message, operation, modal_result);
  } catch (const std::runtime_error& error) {
    link_.Send(BuildErrorMessage(error.what()));
  }
}

void OperatorBridge::ControlDisplayMessage(const std::string& pMessage,
                                           TYrCliSiTefOperacaoMensagem pOperation,
                                           TModalResult& pModalResult) {
  using enum TYrCliSiTefOperacaoMensagem;
  switch (pOperation) {
    case opmOK:
      link_.Send(OperatorMessage("confirmation", pMessage, Options({"Ok"})));
      WaitConfirmationResponse(pModalResult);
      // The operation goes on to its end, and keeps the engine's claim until then: another
      // connection's request must not start in the middle of it.
      if (pMessage == "Sem conexao SiTef") cancelled_ = true;
      return;
    case opmYesNo:
      link_.Send(OperatorMessage("question", pMessage, Options({"Sim", "Não"})));
      WaitConfirmationResponse(pModalResult);
      return;
    case opmYesNoCustom:
      link_.Send(OperatorMessage("question", pMessage, Options({"Sim", "Não", "Reimprimir"})));
      WaitConfirmationResponse(pModalResult);
      return;
    case opmExibirMsgOperador:
    case opmExibirMsgCliente:
      // The library asks for the card to be taken out with a plain message, never a highlighted
      // one: the card waits after it must not offer a cancel (see YrCliSiTefAguardaResp).
      last_message_ = pMessage;
      link_.Send(OperatorMessage("message", pMessage, json::Array()));
      return;
    case opmRemoverMsgOperador:
    case opmQRCode:
      link_.Send(OperatorMessage("message", pMessage, json::Array()));
      return;
    case opmRemoverMsgCliente:
      return;
    case opmDestaqueVia: {
      last_message_ = pMessage;
      if (!ConnectionLink::Connected())
        return;  // a countdown nobody sees would only hold the engine
      const auto end = clock_.Now() + std::chrono::milliseconds(3000);
      try {
        do {
          sleeper_.Sleep(std::chrono::milliseconds(500));
          const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - clock_.Now());
          link_.Send(OperatorMessage("message", pMessage + " " + std::to_string(left.count()),
                                     json::Array()));
        } while (clock_.Now() <= end);
      } catch (const std::runtime_error&) {
        link_.Send(OperatorMessage("message", last_message_, json::Array()));
        throw;
      }
      link_.Send(OperatorMessage("message", last_message_, json::Array()));
      return;
    }
    case opmExcept:
      cancelled_ = true;
      link_.Send(OperatorMessage("confirmation", pMessage, json::Array()));
      WaitConfirmationResponse(pModalResult);
      return;
  }
}

void OperatorBridge::SetCanCancel(bool Value) {
  can_cancel_ = Value;
  json::Object message;
  message.Add("type", "can_cancel").Add("can_cancel", Value);
  link_.Send(message.ToString());
}

void OperatorBridge::CheckPendingClientMessage() {
  if (cancelled_) return;
  poll_reading_ = true;
  awaiting_cancel_answer_ = true;
  kept_answer_.clear();
  try {
    const std::string text = link_.Read();
    // A text that is not a JSON object is dropped: it can answer nothing.
    if (const auto message = text.empty() ? std::nullopt : json::ParseObject(text)) {
      if (GetRequiredField(*message, "type") == "cancellation") {
        if (can_cancel_) cancelled_ = true;
      } else if (const json::Value* route = message->Find("route");
                 route != nullptr && route->Text() == "/transaction") {
        // Kept for the next prompt; a request for any other route is dropped here, unanswered,
        // as a prompt's wait would drop it.
        kept_answer_ = text;
      }
    }
  } catch (...) {
    poll_reading_ = false;
    awaiting_cancel_answer_ = false;
    throw;
  }
  poll_reading_ = false;
  awaiting_cancel_answer_ = false;
}

std::optional<std::string> OperatorBridge::WaitClientResponse() {
  // The poll read runs on this same thread, so it has always finished when a wait starts.
  for (;;) {
    std::string text;
    if (!kept_answer_.empty()) {
      // A message the poll kept answers one prompt, not every prompt after it.
      text.swap(kept_answer_);
    } else {
      while (text.empty()) {
        if (!ConnectionLink::Connected()) return std::nullopt;
        text = link_.Read();
      }
    }
    const auto message = json::ParseObject(text);
    std::string route;
    if (message) {
      try {
        route = GetRequiredField(*message, "route");
      } catch (const std::runtime_error& error) {
        link_.Send(BuildErrorMessage(error.what()));
      }
    }
    if (route == "/transaction") return message->ToString();
    if (route == "/transaction/cancel") {
      RequestCancellation(text);
      return "";
    }
    // Anything else (another route, no route, not JSON) is no answer and gets no reply; the
    // prompt goes on waiting, as ending it would leave the menu or field as if the operator had.
  }
}

void OperatorBridge::WaitConfirmationResponse(TModalResult& ModalResult) {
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

TModalResult OperatorBridge::ConfirmCancellation() {
  link_.Send(OperatorMessage("question", "Deseja realmente cancelar esta operação?",
                             Options({"Sim", "Não"})));
  TModalResult result = mrNone;
  WaitConfirmationResponse(result);
  // The operator asked to cancel and left before confirming: the cancellation stands.
  if (!ConnectionLink::Connected()) return mrYes;
  if (result != mrNone) cancelled_ = false;
  return result;
}

void OperatorBridge::ShowMenu(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                              int& ItemSelecionado, bool& VoltarMenu) {
  json::Array options;
  for (const auto& option : Opcoes) options.Add(option);
  json::Object menu;
  menu.Add("type", "menu")
      .Add("title", Titulo)
      .Add("options", std::move(options))
      .Add("can_cancel", false)
      .Add("back_menu", false);
  link_.Send(menu.ToString());
  WaitMenuResponse(Opcoes, ItemSelecionado, VoltarMenu);
}

void OperatorBridge::WaitMenuResponse(const std::vector<std::string>& Opcoes, int& ItemSelecionado,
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
        cancelled_ = true;
      }
    }
  }
  if (cancelled_) ConfirmCancellation();
}

void OperatorBridge::AskField(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                              int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                              platform::AnsiString& Resposta, bool& Digitado, bool& VoltarMenu) {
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
  link_.Send(prompt.ToString());
  WaitCollectResponse(Resposta, Digitado, VoltarMenu);
}

void OperatorBridge::WaitCollectResponse(platform::AnsiString& Resposta, bool& Digitado,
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
        cancelled_ = true;
      }
    }
  }
  // A cancellation the operator confirms reaches the library as a cancelled field, as a menu's
  // does; "Não" goes on with the field.
  if (cancelled_ && ConfirmCancellation() == mrYes) Digitado = false;
}

void OperatorBridge::ShowQRCode(const std::string& QRCode) {
  json::Object message;
  message.Add("type", "qrcode").Add("data", QRCode);
  link_.Send(message.ToString());
}

void OperatorBridge::ResponseStateChanged(TYrCliSiTefRespEstado EstadoResp) {
  const bool waiting = EstadoResp == TYrCliSiTefRespEstado::respAguardandoResposta;
  if (waiting != can_cancel_) SetCanCancel(waiting);
}

void OperatorBridge::RequestCancellation(const std::string& content) {
  const RequestObject request(content);
  if (!request || GetRequiredField(*request, "type") != "cancellation") return;
  // Only the browser that runs the operation may cancel it.
  const ClientChannel* operation = operation_channel_;
  if (operation != nullptr && operation != ConnectionLink::Channel()) return;
  Log("Entrou no cancelamento.");
  if (can_cancel_) {
    cancelled_ = true;
    Log("Setou no cancelamento = true");
  } else {
    Log("Não pode cancelar");
  }
}

void OperatorBridge::AwaitResponse(const std::string& Arquivo, bool& Interromper) {
  if (engine_.GPAtual() == TYrCliSiTefTipo::gpCliSiTef && Arquivo == "23" && !can_cancel_ &&
      last_message_ != "Retire o cartao da leitora") {
    SetCanCancel(true);
  }
  if (!poll_reading_ && link_.DataPending(std::chrono::milliseconds(100))) {
    CheckPendingClientMessage();
  }
  // A card or payment wait of a browser that has gone is interrupted: nobody would see its end.
  if (Arquivo == "23" && !ConnectionLink::Connected() && !cancelled_) {
    LogUnanswered("função interrompida");
    cancelled_ = true;
  }
  if (cancelled_) {
    Interromper = true;
    cancelled_ = false;
  }
}
