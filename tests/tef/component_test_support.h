// Test doubles for the component's tests: a back-end that writes down every operation it is
// asked to do, a sleeper that moves a fixed clock, and a component wired with both.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "YrCliSiTef.h"
#include "YrCliSiTefTef.h"
#include "files.h"
#include "tef_test_support.h"
#include "temp_dir.h"

// The message of the exception `call` throws, "" when it throws nothing.
template <typename Exception = std::exception>
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

// Sleeping moves the clock forward by the time slept; every pause is written down.
class SleeperOnClock final : public platform::Sleeper {
 public:
  explicit SleeperOnClock(platform::FixedClock& clock) : clock_(clock) {}
  void Sleep(std::chrono::milliseconds duration) const override {
    pauses.push_back(duration);
    clock_.Set(clock_.Now() + duration);
  }
  mutable std::vector<std::chrono::milliseconds> pauses;

 private:
  platform::FixedClock& clock_;
};

// A back-end that writes each call, with its arguments, as one line into `chamadas`. Money
// arguments are written as raw currency (amount x 10 000), dates as the TDateTime number.
class TestBackEnd : public TYrCliSiTefClass {
 public:
  using TYrCliSiTefClass::CNC;
  using TYrCliSiTefClass::CNF;
  using TYrCliSiTefClass::NCN;

  explicit TestBackEnd(TComponent* owner) : TYrCliSiTefClass(owner) {}

  // When not empty, the operation of that name throws std::runtime_error(falha).
  std::string falhar_em;
  std::string falha = "falhou";
  bool resultado = true;
  platform::AnsiString trilha3;
  // Where CopiarResposta writes the backup file; empty: it writes nothing.
  std::filesystem::path pasta_backup;
  std::vector<std::string> chamadas;

  void Inicializar() override {
    Registra("Inicializar");
    fpInicializado = true;
  }
  void DesInicializar() override {
    Registra("DesInicializar");
    TYrCliSiTefClass::DesInicializar();
  }
  void AtivarGP() override { Registra("AtivarGP"); }
  void ATV() override { Registra("ATV"); }
  bool ADM() override {
    Registra("ADM");
    return resultado;
  }
  bool CRT(platform::Currency Valor, const std::string& IndiceFPG_ECF,
           const std::string& NumeroCartao, const std::string& DataVencimento,
           const std::string& CVV, const std::string& QtdParcela,
           const std::string& DocumentoVinculado, int Moeda) override {
    Registra("CRT " + Raw(Valor) + " " + IndiceFPG_ECF + " " + NumeroCartao + " " + DataVencimento +
             " " + CVV + " " + QtdParcela + " " + DocumentoVinculado + " " + std::to_string(Moeda));
    return resultado;
  }
  bool CHQ(platform::Currency Valor, const std::string& IndiceFPG_ECF,
           const std::string& DocumentoVinculado, const std::string& CMC7, char TipoPessoa,
           const std::string& DocumentoPessoa, platform::TDateTime DataCheque,
           const std::string& Banco, const std::string& Agencia, const std::string& AgenciaDC,
           const std::string& Conta, const std::string& ContaDC, const std::string& Cheque,
           const std::string& ChequeDC, const std::string& Compensacao) override {
    Registra("CHQ " + Raw(Valor) + " " + IndiceFPG_ECF + " " + DocumentoVinculado + " " + CMC7 +
             " " + std::string(1, TipoPessoa) + " " + DocumentoPessoa + " " +
             std::to_string(static_cast<int>(DataCheque)) + " " + Banco + " " + Agencia + " " +
             AgenciaDC + " " + Conta + " " + ContaDC + " " + Cheque + " " + ChequeDC + " " +
             Compensacao);
    return resultado;
  }
  bool CNC(const std::string& Rede, const std::string& NSU, platform::TDateTime DataHoraTransacao,
           platform::Currency Valor) override {
    Registra("CNC " + Rede + " " + NSU + " " + std::to_string(static_cast<int>(DataHoraTransacao)) +
             " " + Raw(Valor));
    return resultado;
  }
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override {
    Registra("CNF " + Rede + " " + NSU + " " + Finalizacao + " " + DocumentoVinculado);
  }
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           platform::Currency Valor, const std::string& DocumentoVinculado) override {
    Registra("NCN " + Rede + " " + NSU + " " + Finalizacao + " " + Raw(Valor) + " " +
             DocumentoVinculado);
  }
  int LerTrilha3(platform::AnsiString& AResposta) override {
    Registra("LerTrilha3");
    AResposta = trilha3;
    return 0;
  }
  int LerCartaoSeguro() override {
    Registra("LerCartaoSeguro");
    return 0;
  }
  void FinalizarTransacao(bool Confirma, const platform::AnsiString& DocumentoVinculado) override {
    Registra(std::string("FinalizarTransacao ") + (Confirma ? "1 " : "0 ") + DocumentoVinculado);
  }
  void CopiarResposta(std::string& ArquivoBackup) override {
    Registra("CopiarResposta");
    if (pasta_backup.empty()) return;
    ArquivoBackup = (pasta_backup / "YrCliSiTef_CliSiTef_001.tef").string();
    fpResp->Conteudo().GravarArquivo(ArquivoBackup);
  }

  // What the tests set or read of the protected state.
  int32_t IDSeq() const { return fpIDSeq; }
  bool SalvarArquivoBackup() const { return fpSalvarArquivoBackup; }
  void SetSalvarArquivoBackup(bool value) { fpSalvarArquivoBackup = value; }
  void TrocaResp(std::unique_ptr<TYrCliSiTefResp> resp) { fpResp = std::move(resp); }

 private:
  void Registra(const std::string& chamada) {
    chamadas.push_back(chamada);
    if (!falhar_em.empty() && chamada.rfind(falhar_em, 0) == 0) throw std::runtime_error(falha);
  }
  static std::string Raw(platform::Currency value) { return std::to_string(value.Raw()); }
};

// Handlers for the events the operations fire: each call becomes one line of `eventos`, and the
// answers come from the fields below.
struct EventosGravados {
  std::vector<std::string> eventos;
  // Answers to OnInfoECF(ineEstadoECF), in order; "L" once they run out.
  std::deque<std::string> estados;
  // Answers to OnExibeMsg, in order; 0 once they run out.
  std::deque<TModalResult> respostas;
  // The first ECF event whose line equals this answers 0 (failed); then it is cleared.
  std::string falhar_linha;

  // Assigns OnExibeMsg, OnInfoECF, OnComandaECF, OnComandaImpressao, OnComandaECFAbreVinculado
  // and OnComandaECFImprimeVia: the six Inicializar requires.
  void Liga(TYrCliSiTef& tef) {
    tef.OnExibeMsg = [this](TYrCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                            TModalResult& resultado) {
      eventos.push_back("ExibeMsg " + EnumName(operacao) + " " + mensagem);
      if (!respostas.empty()) {
        resultado = respostas.front();
        respostas.pop_front();
      }
    };
    tef.OnInfoECF = [this](TYrCliSiTefInfoECF operacao, std::string& retorno) {
      eventos.push_back("InfoECF " + EnumName(operacao));
      if (operacao != TYrCliSiTefInfoECF::ineEstadoECF) return;
      retorno = "L";
      if (!estados.empty()) {
        retorno = estados.front();
        estados.pop_front();
      }
    };
    tef.OnComandaECF = [this](TYrCliSiTefOperacaoECF operacao, TYrCliSiTefResp&, int& retorno) {
      retorno = Resultado("ComandarECF " + EnumName(operacao));
    };
    tef.OnComandaImpressao = [this](int& retorno, TYrCliSiTefResp&, bool) {
      retorno = Resultado("ComandaImpressao");
    };
    tef.OnComandaECFAbreVinculado = [this](const std::string& coo, const std::string& indice,
                                           platform::Currency valor, int& retorno) {
      retorno =
          Resultado("AbreVinculado " + coo + " " + indice + " " + std::to_string(valor.Raw()));
    };
    tef.OnComandaECFImprimeVia = [this](TYrCliSiTefTipoRelatorio tipo, int via,
                                        const std::vector<std::string>& linhas, int& retorno) {
      std::string texto;
      for (const std::string& linha : linhas) texto += (texto.empty() ? "" : "|") + linha;
      retorno = Resultado("ImprimeVia " + EnumName(tipo) + " " + std::to_string(via) + " " + texto);
    };
  }

 private:
  int Resultado(const std::string& linha) {
    eventos.push_back(linha);
    if (linha != falhar_linha) return 1;
    falhar_linha.clear();
    return 0;
  }
};

// A component in a temporary base folder, with a pinned clock (5 March 2024, 17:07:09.045 local
// time), a sleeper on that clock, Brazilian regional settings and a TestBackEnd named "CliSiTef"
// serving gpCliSiTef. `files`, when given, takes the backup files instead of the disk; BackEnd
// names the class of the back-end (a TestBackEnd).
class ComponentTest {
 public:
  template <typename BackEnd = TestBackEnd>
  explicit ComponentTest(platform::FileOperations* files = nullptr,
                         std::type_identity<BackEnd> = {})
      : clock(LocalInstant(2024, 3, 5, 17, 7) + std::chrono::milliseconds(9045)), sleeper(clock) {
    TefEngineEnvironment environment;
    if (files != nullptr) environment.files = files;
    environment.clock = &clock;
    environment.sleeper = &sleeper;
    environment.regional_settings = platform::RegionalSettings::Brazilian();
    environment.base_dir = base.path();
    environment.create_clisitef_back_end = [](TYrCliSiTef& owner) {
      auto back_end = std::make_unique<BackEnd>(&owner);
      back_end->SetName("CliSiTef");
      return back_end;
    };
    tef = std::make_unique<TYrCliSiTef>(nullptr, std::move(environment));
  }

  TestBackEnd& BackEnd() const { return static_cast<TestBackEnd&>(*tef->CliSiTefBackEnd()); }
  // Makes the test back-end current and logs to "tef.log" in the base folder.
  void SelecionaBackEndComLog() {
    tef->SetGPAtual(TYrCliSiTefTipo::gpCliSiTef);
    tef->SetArqLOG(LogPath().string());
  }
  std::filesystem::path LogPath() const { return base / "tef.log"; }
  // The lines written to the log, without the time stamp ("-- dd/mm hh:nn:ss:zzz - ").
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(ReadTextFile(LogPath()))) {
      lines.push_back(line.size() > 24 ? platform::FromSystemNarrow(line.substr(24)) : line);
    }
    return lines;
  }

  TempDir base;
  platform::FixedClock clock;
  SleeperOnClock sleeper;
  std::unique_ptr<TYrCliSiTef> tef;
};
