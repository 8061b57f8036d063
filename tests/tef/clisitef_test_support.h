// Test support for the CliSiTef back-end: an in-process fake of the TEF library (its eleven entry
// points write each call down and answer from a script), the binder that hands the fake in, a
// binder over the stand-in library the build produces, and a component wired with either.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component_test_support.h"
#include "scoped_env.h"

namespace fake_clisitef {

// One answer of ContinuaFuncaoSiTefInterativo.
struct Passo {
  int comando = 0;
  int campo = -1;
  int16_t minimo = 0;
  int16_t maximo = 0;
  std::string texto;
  // The result; 10000 = a command waits.
  int sts = 10000;
  // Fills all 20001 bytes of the buffer with 'A', without a zero byte.
  bool sem_zero = false;
};

// What the fake answers and what it was asked. Reset by every CliSiTefTest.
struct Estado {
  std::vector<std::string> chamadas;
  int configuracao = 0;
  int inicio = 10000;
  std::deque<Passo> passos;
  // Result once the script has run out.
  int final = 0;
  int pinpad = 1;
  int pendentes = 0;
  int mensagem = 0;
  int trilha3 = 0;
  int cartao = 0;
  std::string trilha1;
  std::string trilha2;
  // The answers the dialogue received, one "Continua=<c> Buffer=<answer>" per call.
  std::vector<std::string> respostas;
  // Run by IniciaFuncaoSiTefInterativo before it answers: what happens while the library works.
  std::function<void()> ao_iniciar;
};

inline Estado& Atual() {
  static Estado estado;
  return estado;
}

inline std::string Texto(const char* text) { return text == nullptr ? "NULL" : text; }

inline int ConfiguraIntSiTefInterativoEx(const char* ip, const char* loja, const char* terminal,
                                         int reservado, const char* parametros) {
  Atual().chamadas.push_back("ConfiguraIntSiTefInterativoEx(" + Texto(ip) + ", " + Texto(loja) +
                             ", " + Texto(terminal) + ", " + std::to_string(reservado) + ", " +
                             Texto(parametros) + ")");
  return Atual().configuracao;
}

inline int IniciaFuncaoSiTefInterativo(int funcao, const char* valor, const char* documento,
                                       const char* data, const char* hora, const char* operador,
                                       const char* restricoes) {
  Atual().chamadas.push_back("IniciaFuncaoSiTefInterativo(" + std::to_string(funcao) + ", " +
                             Texto(valor) + ", " + Texto(documento) + ", " + Texto(data) + ", " +
                             Texto(hora) + ", " + Texto(operador) + ", " + Texto(restricoes) + ")");
  if (Atual().ao_iniciar) Atual().ao_iniciar();
  return Atual().inicio;
}

inline int ContinuaFuncaoSiTefInterativo(int32_t* comando, int32_t* campo, int16_t* minimo,
                                         int16_t* maximo, char* buffer, int32_t tamanho,
                                         int32_t continua) {
  Estado& estado = Atual();
  estado.respostas.push_back("Continua=" + std::to_string(continua) + " Buffer=" +
                             std::string(buffer, strnlen(buffer, static_cast<size_t>(tamanho))));
  estado.chamadas.push_back("ContinuaFuncaoSiTefInterativo(" + std::to_string(tamanho) + ")");
  if (estado.passos.empty()) {
    *comando = 0;
    *campo = 0;
    *minimo = 0;
    *maximo = 0;
    buffer[0] = '\0';
    return estado.final;
  }
  const Passo passo = estado.passos.front();
  estado.passos.pop_front();
  *comando = passo.comando;
  *campo = passo.campo;
  *minimo = passo.minimo;
  *maximo = passo.maximo;
  if (passo.sem_zero) {
    std::memset(buffer, 'A', static_cast<size_t>(tamanho));
  } else {
    std::memcpy(buffer, passo.texto.c_str(), passo.texto.size() + 1);
  }
  return passo.sts;
}

inline int FinalizaTransacaoSiTefInterativo(int confirma, const char* documento, const char* data,
                                            const char* hora) {
  Atual().chamadas.push_back("FinalizaTransacaoSiTefInterativo(" + std::to_string(confirma) + ", " +
                             Texto(documento) + ", " + Texto(data) + ", " + Texto(hora) + ")");
  return 0;
}

inline int EscreveMensagemPermanentePinPad(const char* mensagem) {
  Atual().chamadas.push_back("EscreveMensagemPermanentePinPad(" + Texto(mensagem) + ")");
  return Atual().mensagem;
}

inline int ObtemQuantidadeTransacoesPendentes(const char* data, const char* cupom) {
  Atual().chamadas.push_back("ObtemQuantidadeTransacoesPendentes(" + Texto(data) + ", " +
                             Texto(cupom) + ")");
  return Atual().pendentes;
}

inline int VerificaPresencaPinPad() {
  Atual().chamadas.push_back("VerificaPresencaPinPad()");
  return Atual().pinpad;
}

inline int LeTrilha3(const char* mensagem) {
  Atual().chamadas.push_back("LeTrilha3(" + Texto(mensagem) + ")");
  return Atual().trilha3;
}

inline int LeCartaoDiretoEx(char* mensagem, char* trilha1, char* trilha2, int16_t tempo,
                            int reservado) {
  Atual().chamadas.push_back("LeCartaoDiretoEx(" + Texto(mensagem) + ", " + std::to_string(tempo) +
                             ", " + std::to_string(reservado) + ")");
  std::strncpy(trilha1, Atual().trilha1.c_str(), 128);
  std::strncpy(trilha2, Atual().trilha2.c_str(), 128);
  return Atual().cartao;
}

inline int LeCartaoSeguro(const char*) { return -22; }
inline int LeCartaoDiretoSeguro(const char*) { return -22; }

}  // namespace fake_clisitef

// The eleven entry points in the order the back-end binds them.
inline const std::vector<std::string>& NomesFuncoes() {
  static const std::vector<std::string> nomes = {
      "ConfiguraIntSiTefInterativoEx",
      "IniciaFuncaoSiTefInterativo",
      "LeTrilha3",
      "LeCartaoSeguro",
      "LeCartaoDiretoSeguro",
      "LeCartaoDiretoEx",
      "ContinuaFuncaoSiTefInterativo",
      "FinalizaTransacaoSiTefInterativo",
      "EscreveMensagemPermanentePinPad",
      "ObtemQuantidadeTransacoesPendentes",
      "VerificaPresencaPinPad",
  };
  return nomes;
}

// Hands in the fake's functions; writes down every binding and release.
class FakeBinder final : public CliSiTefLibraryBinder {
 public:
  // The entry point this library lacks; empty: it has all eleven.
  std::string ausente;
  // "Bind <name>" and "Release <path>", in order.
  std::vector<std::string> chamadas;
  std::vector<std::string> caminhos;

  void* Bind(const std::string& path, const char* name, std::string& error) override {
    chamadas.push_back(std::string("Bind ") + name);
    caminhos.push_back(path);
    using namespace fake_clisitef;
    static const std::map<std::string, void*> funcoes = {
        {"ConfiguraIntSiTefInterativoEx", reinterpret_cast<void*>(&ConfiguraIntSiTefInterativoEx)},
        {"IniciaFuncaoSiTefInterativo", reinterpret_cast<void*>(&IniciaFuncaoSiTefInterativo)},
        {"LeTrilha3", reinterpret_cast<void*>(&LeTrilha3)},
        {"LeCartaoSeguro", reinterpret_cast<void*>(&LeCartaoSeguro)},
        {"LeCartaoDiretoSeguro", reinterpret_cast<void*>(&LeCartaoDiretoSeguro)},
        {"LeCartaoDiretoEx", reinterpret_cast<void*>(&LeCartaoDiretoEx)},
        {"ContinuaFuncaoSiTefInterativo", reinterpret_cast<void*>(&ContinuaFuncaoSiTefInterativo)},
        {"FinalizaTransacaoSiTefInterativo",
         reinterpret_cast<void*>(&FinalizaTransacaoSiTefInterativo)},
        {"EscreveMensagemPermanentePinPad",
         reinterpret_cast<void*>(&EscreveMensagemPermanentePinPad)},
        {"ObtemQuantidadeTransacoesPendentes",
         reinterpret_cast<void*>(&ObtemQuantidadeTransacoesPendentes)},
        {"VerificaPresencaPinPad", reinterpret_cast<void*>(&VerificaPresencaPinPad)},
    };
    if (name == ausente) {
      error = std::string("no entry point ") + name;
      return nullptr;
    }
    return funcoes.at(name);
  }
  void Release(const std::string& path) override { chamadas.push_back("Release " + path); }
};

// The events that remove the operator's and the customer's message.
inline const std::string kRemoveOperador = "ExibeMsg opmRemoverMsgOperador ";
inline const std::string kRemoveCliente = "ExibeMsg opmRemoverMsgCliente ";

// The folder of the stand-in library the build produces.
inline std::string PastaSimulador() { return std::string(CORVANE_BINARY_DIR) + "/dll"; }
// The stand-in library's path as the engine joins it, with the system's separator.
inline std::string CaminhoSimulador() {
  return (std::filesystem::path(PastaSimulador()) / "CliSiTef32I.dll").string();
}

// A CliSiTef back-end whose start-up recovery of backup files is only written down (the tests of
// the recovery itself are elsewhere), unless `recuperar` asks for the real one.
class TestCliSiTef : public TYrCliSiTefCliSiTef {
 public:
  using TYrCliSiTefCliSiTef::TYrCliSiTefCliSiTef;
  std::vector<std::string> chamadas;
  bool recuperar = false;

  void ConfirmarTransacoesBackup() override {
    chamadas.push_back("ConfirmarTransacoesBackup");
    if (recuperar) TYrCliSiTefCliSiTef::ConfirmarTransacoesBackup();
  }
};

// An operator's answer to a field prompt.
struct RespostaCampo {
  platform::AnsiString resposta;
  bool digitado = true;
  bool voltar = false;
};
// An operator's choice in a menu: the 0-based item, or going back.
struct EscolhaMenu {
  int item = 0;
  bool voltar = false;
};

// A component in a temporary base folder (clock pinned at 5 March 2024, 17:07:09.045 local time,
// Brazilian regional settings, unless another decimal separator is given) whose CliSiTef back-end
// binds through `binder` (the fake by default) and takes the stand-in library's folder as PathDLL.
// The back-end is current, logs to "tef.log" and the six required events are wired to `eventos`.
// The fake's state is reset.
class CliSiTefTest {
 public:
  explicit CliSiTefTest(std::shared_ptr<CliSiTefLibraryBinder> binder = nullptr,
                        char separador_decimal = ',')
      : clock(LocalInstant(2024, 3, 5, 17, 7) + std::chrono::milliseconds(9045)), sleeper(clock) {
    fake_clisitef::Atual() = fake_clisitef::Estado();
    if (!binder) {
      fake_binder = std::make_shared<FakeBinder>();
      binder = fake_binder;
    }
    TefEngineEnvironment environment;
    environment.clock = &clock;
    environment.sleeper = &sleeper;
    environment.regional_settings = platform::RegionalSettings::Brazilian();
    environment.regional_settings.decimal_separator = separador_decimal;
    environment.base_dir = base.path();
    environment.create_clisitef_back_end = [binder](TYrCliSiTef& owner) {
      return std::make_unique<TestCliSiTef>(&owner, binder);
    };
    tef = std::make_unique<TYrCliSiTef>(nullptr, std::move(environment));
    tef->SetGPAtual(TYrCliSiTefTipo::gpCliSiTef);
    tef->SetArqLOG(LogPath().string());
    eventos.Liga(*tef);
    LigaDialogo();
    CliSiTef().SetPathDLL(PastaSimulador());
  }

  // Starts the component with the back-end, then forgets what that wrote: the fake's calls, the
  // events, the log.
  void Pronto() {
    tef->Inicializar(TYrCliSiTefTipo::gpCliSiTef);
    Chamadas().clear();
    eventos.eventos.clear();
    std::filesystem::remove(LogPath());
  }
  // The answers the fake's dialogue received, one "Continua=<c> Buffer=<answer>" per call.
  std::vector<std::string>& Respostas() const { return fake_clisitef::Atual().respostas; }

  TestCliSiTef& CliSiTef() const { return static_cast<TestCliSiTef&>(*tef->CliSiTefBackEnd()); }
  std::filesystem::path LogPath() const { return base / "tef.log"; }
  // The lines written to the log, without the time stamp ("-- dd/mm hh:nn:ss:zzz - ").
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::error_code error;
    if (!std::filesystem::exists(LogPath(), error)) return lines;
    for (const std::string& line : SplitLines(ReadTextFile(LogPath()))) {
      lines.push_back(line.size() > 24 ? platform::FromSystemNarrow(line.substr(24)) : line);
    }
    return lines;
  }
  // Calls of the fake library.
  std::vector<std::string>& Chamadas() const { return fake_clisitef::Atual().chamadas; }

  // Answers of the dialogue's events, in order; once they run out a menu picks nothing (-1), a
  // field keeps its pre-set answer, a wait is not interrupted.
  std::deque<EscolhaMenu> menus;
  std::deque<RespostaCampo> campos;
  std::deque<bool> interrupcoes;

  TempDir base;
  platform::FixedClock clock;
  SleeperOnClock sleeper;
  std::shared_ptr<FakeBinder> fake_binder;
  EventosGravados eventos;
  std::unique_ptr<TYrCliSiTef> tef;

 private:
  // The dialogue's events write one line each into eventos.eventos.
  void LigaDialogo() {
    std::vector<std::string>& linhas = eventos.eventos;
    tef->OnExibeMenu = [this, &linhas](const std::string& titulo,
                                       const std::vector<std::string>& opcoes, int& item,
                                       bool& voltar) {
      std::string texto;
      for (const std::string& opcao : opcoes) texto += "[" + opcao + "]";
      linhas.push_back("ExibeMenu " + titulo + " " + texto);
      if (menus.empty()) return;
      item = menus.front().item;
      voltar = menus.front().voltar;
      menus.pop_front();
    };
    auto responde = [this](platform::AnsiString& resposta, bool& digitado, bool& voltar) {
      if (campos.empty()) return;
      resposta = campos.front().resposta;
      digitado = campos.front().digitado;
      voltar = campos.front().voltar;
      campos.pop_front();
    };
    tef->OnObtemCampo = [&linhas, responde](const std::string& titulo, int minimo, int maximo,
                                            int campo, TYrCliSiTefCliSiTefOperacaoCampo operacao,
                                            platform::AnsiString& resposta, bool& digitado,
                                            bool& voltar) {
      linhas.push_back("ObtemCampo " + titulo + " " + std::to_string(minimo) + " " +
                       std::to_string(maximo) + " " + std::to_string(campo) + " " +
                       EnumName(operacao) + " [" + resposta + "]");
      responde(resposta, digitado, voltar);
    };
    tef->OnObtemCheque = [&linhas, responde](const std::string& titulo, int campo,
                                             TYrCliSiTefCliSiTefOperacaoCampo operacao,
                                             platform::AnsiString& resposta, bool& digitado,
                                             bool& voltar) {
      linhas.push_back("ObtemCheque " + titulo + " " + std::to_string(campo) + " " +
                       EnumName(operacao) + " [" + resposta + "]");
      responde(resposta, digitado, voltar);
    };
    tef->OnObterSenha = [&linhas](const std::string& titulo, bool&) {
      linhas.push_back("ObterSenha " + titulo);
    };
    tef->OnAguardaResp = [this, &linhas](const std::string& arquivo, int segundos,
                                         bool& interromper) {
      linhas.push_back("AguardaResp " + arquivo + " " + std::to_string(segundos));
      if (interrupcoes.empty()) return;
      interromper = interrupcoes.front();
      interrupcoes.pop_front();
    };
    tef->OnExibeQRCode = [&linhas](const std::string& qrcode) {
      linhas.push_back("ExibeQRCode " + qrcode);
    };
  }
};
