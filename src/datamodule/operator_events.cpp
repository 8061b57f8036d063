// The component's dialogue events, handed to the operator bridge, and the cancellation route.
#include "ntDmSitef.h"
#include "operator_bridge.h"

// Any std::runtime_error thrown while showing the message goes back to the browser as an error
// message and is not passed on to the library.
void TDmSitef::YrCliSiTefExibeMsg(TYrCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                                  TModalResult& AModalResult) {
  fBridge->ShowMessage(Operacao, Mensagem, AModalResult);
}

void TDmSitef::YrCliSiTefExibeMenu(const std::string& Titulo,
                                   const std::vector<std::string>& Opcoes, int& ItemSelecionado,
                                   bool& VoltarMenu) {
  // A lost connection answers -1; an empty response marks the function cancelled and first asks
  // the browser to confirm.
  fBridge->ShowMenu(Titulo, Opcoes, ItemSelecionado, VoltarMenu);
}

void TDmSitef::YrCliSiTefObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                                    int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                                    platform::AnsiString& Resposta, bool& Digitado,
                                    bool& VoltarMenu) {
  // The prompt sends the incoming Digitado and VoltarMenu values; a lost connection sets Digitado
  // to false.
  fBridge->AskField(Titulo, TamanhoMinimo, TamanhoMaximo, TipoCampo, Operacao, Resposta, Digitado,
                    VoltarMenu);
}

void TDmSitef::YrCliSiTefObtemCheque(const std::string&, int, TYrCliSiTefCliSiTefOperacaoCampo,
                                     platform::AnsiString&, bool& Digitado, bool&) {
  // Reports the cheque as typed without asking the browser, leaving the answer unchanged.
  Digitado = true;
}

void TDmSitef::YrCliSiTefObterSenha(const std::string&, bool& VoltarMenu) { VoltarMenu = false; }

void TDmSitef::YrCliSiTefExibeQRCode(const std::string& QRCode) { fBridge->ShowQRCode(QRCode); }

void TDmSitef::YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado EstadoResp) {
  fBridge->ResponseStateChanged(EstadoResp);
}

// Every request-state change clears the cancelled flag.
void TDmSitef::YrCliSiTefMudaEstadoReq(TYrCliSiTefReqEstado) { fBridge->RequestStateChanged(); }

void TDmSitef::YrCliSiTefRestauraFocoAplicacao(bool& Tratado) { Tratado = false; }

void TDmSitef::YrCliSiTefAguardaResp(const std::string& Arquivo, int, bool& Interromper) {
  // The int argument is ignored; only file "23" gets the cancel offer and the lost-connection
  // interruption.
  fBridge->AwaitResponse(Arquivo, Interromper);
}

void TDmSitef::CancelTransactionInProgress(const std::string& pContent, const TSession*) {
  // The session is ignored: the bridge compares the sender with the operation's channel itself.
  fBridge->RequestCancellation(pContent);
}
