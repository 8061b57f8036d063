// "/pinpad/status": whether a pinpad answers the TEF library.
#include "YrCliSiTefTef.h"
#include "ntDmSitef.h"
#include "router.h"

namespace {

struct PinpadAnswer {
  const char* library_answer;
  const char* status;
  const char* message;
};

constexpr PinpadAnswer kPinpadAnswers[] = {
    {"Nenhum PINPAD conectado...", "disconnected", "Nenhum PinPad conectado"},
    {"PINPAD conectado com sucesso...", "connected", "PinPad conectado"},
    {"Erro na DLL ou arquivo .INI do PINPAD", "error",
     "Erro na dll ou arquivo de configuração do PinPad"},
};

}  // namespace

void TDmSitef::CheckPinpad(const std::string& pContent, const TSession* pSession) {
  const RequestObject request(pContent);
  if (!request) return;
  if (GetRequiredField(*request, "type") != "status") {
    SendClientMessage(BuildErrorMessage("Campo type diferente de pinpad."));
    return;
  }
  // The library serves one function at a time: while one runs, the query is refused silently,
  // without waiting for it.
  if (!ClaimProcessing()) return;
  // Also when the reply cannot be sent: a flag left set would refuse every later payment.
  ClearOnExit clear(fProcessando);
  try {
    const auto engine = PrepareTefRequest(pSession);
    const std::string answer = fYrCliSiTef->TEFCliSiTef()->VerificarPresencaPinPad();
    std::string status, message;
    for (const PinpadAnswer& known : kPinpadAnswers) {
      if (answer == known.library_answer) {
        status = known.status;
        message = known.message;
      }
    }
    json::Object reply;
    reply.Add("type", "status").Add("status", status).Add("message", message);
    SendClientMessage(reply.ToString());
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(std::string("Erro ao verificar pinpad: ") + error.what()));
  }
}
