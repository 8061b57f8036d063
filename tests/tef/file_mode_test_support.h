// Test doubles for the file-exchange mode: a component whose back-end is the base class with the
// file manager's response record, its exchange files in a temporary folder, a sleeper that moves
// the pinned clock (and sleeps for real only when the test waits on another process), and a
// manager played in the test's own process (file_mode_manager_process.h runs the stand-in manager
// program as a child process).
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component_test_support.h"
#include "disk_file_operations.h"

using Lines = std::vector<std::string>;

// Moves the clock by each pause. With `real`, it also sleeps for real (50 ms at most at a time),
// so that another process gets the time to answer. After each pause it runs `depois`.
class PacedSleeper final : public platform::Sleeper {
 public:
  explicit PacedSleeper(platform::FixedClock& clock) : clock_(clock) {}
  void Sleep(std::chrono::milliseconds duration) const override {
    if (real) std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(50)));
    clock_.Set(clock_.Now() + duration);
    if (depois) depois();
  }

  bool real = false;
  std::function<void()> depois;

 private:
  platform::FixedClock& clock_;
};

// File operations that pass to the disk, except the removals and renames a test refuses.
class RefusingFileOperations final : public DiskFileOperations {
 public:
  std::vector<std::filesystem::path> nao_apagar;
  bool recusar_renomear = false;

  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (recusar_renomear) throw std::runtime_error("Cannot rename " + from.string());
    disk().Rename(from, to);
  }
  void Remove(const std::filesystem::path& path) override {
    if (std::find(nao_apagar.begin(), nao_apagar.end(), path) != nao_apagar.end()) return;
    disk().Remove(path);
  }
};

// A component ("YrCliSiTef") in a temporary base folder whose gpCliSiTef back-end is the base
// class itself, named "Gerenciador", with the file manager's response record and its exchange
// files in req/ and resp/. The clock is pinned (5 March 2024, 17:07:09.045 local time, so the first
// automatic request identifier is 61630), EsperaSleep is 10 ms, Brazilian regional settings, the
// log in tef.log, the six events Inicializar needs recorded in `eventos`, and every change of
// EstadoReq/EstadoResp recorded in `estados`.
class FileModeTest {
 public:
  explicit FileModeTest(platform::FileOperations* files = nullptr)
      : clock(LocalInstant(2024, 3, 5, 17, 7) + std::chrono::milliseconds(9045)), sleeper(clock) {
    std::filesystem::create_directories(base / "req");
    std::filesystem::create_directories(base / "resp");
    TefEngineEnvironment environment;
    if (files != nullptr) environment.files = files;
    environment.clock = &clock;
    environment.sleeper = &sleeper;
    environment.regional_settings = platform::RegionalSettings::Brazilian();
    environment.base_dir = base.path();
    environment.create_clisitef_back_end = [this](TYrCliSiTef& owner) {
      auto gp = std::make_unique<TYrCliSiTefClass>(&owner, TefResponseClass::kTXT);
      gp->SetName("Gerenciador");
      gp->SetArqReq(ArqReq().string());
      gp->SetArqTmp(ArqTmp().string());
      gp->SetArqResp(ArqResp().string());
      gp->SetArqSTS(ArqSTS().string());
      return gp;
    };
    tef = std::make_unique<TYrCliSiTef>(nullptr, std::move(environment));
    tef->SetName("YrCliSiTef");
    tef->SetGPAtual(TYrCliSiTefTipo::gpCliSiTef);
    tef->SetArqLOG((base / "tef.log").string());
    tef->SetEsperaSleep(10);
    eventos.Liga(*tef);
    tef->OnMudaEstadoReq = [this](TYrCliSiTefReqEstado estado) {
      estados.push_back(EnumName(estado));
    };
    tef->OnMudaEstadoResp = [this](TYrCliSiTefRespEstado estado) {
      estados.push_back(EnumName(estado));
    };
    tef->OnDepoisConfirmarTransacoes = [this](TYrCliSiTefRespostasPendentes& lista) {
      eventos.eventos.push_back("DepoisConfirmar" + NSUs(lista));
    };
    tef->OnDepoisCancelarTransacoes = [this](TYrCliSiTefRespostasPendentes& lista) {
      eventos.eventos.push_back("DepoisCancelar" + NSUs(lista));
    };
    tef->OnAntesCancelarTransacao = [this](TYrCliSiTefResp& resp) {
      eventos.eventos.push_back("AntesCancelar " + resp.Header() + " " + resp.NSU());
    };
  }

  TYrCliSiTefClass& GP() const { return *tef->CliSiTefBackEnd(); }
  std::filesystem::path ArqReq() const { return base / "req" / "intpos.001"; }
  std::filesystem::path ArqTmp() const { return base / "req" / "intpos.tmp"; }
  std::filesystem::path ArqResp() const { return base / "resp" / "intpos.001"; }
  std::filesystem::path ArqSTS() const { return base / "resp" / "intpos.sts"; }
  std::filesystem::path PastaBackup() const { return base / "TEF"; }
  std::filesystem::path Backup(int numero) const {
    return PastaBackup() / ("YrCliSiTef_Gerenciador_" + ZeroPadded(numero, 3) + ".tef");
  }
  // The files left in the exchange and backup folders, by name relative to the base folder.
  Lines Arquivos() const {
    Lines nomes;
    for (const char* pasta : {"req", "resp", "TEF"}) {
      if (!std::filesystem::exists(base / pasta)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(base / pasta)) {
        nomes.push_back(std::string(pasta) + "/" + entry.path().filename().string());
      }
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  // The log lines without their time stamp.
  Lines LogLines() const {
    Lines lines;
    for (const std::string& line : SplitLines(ReadTextFile(base / "tef.log"))) {
      lines.push_back(line.size() > 24 ? platform::FromSystemNarrow(line.substr(24)) : line);
    }
    return lines;
  }
  // The log lines that contain `texto`.
  Lines LogLinesWith(const std::string& texto) const {
    Lines found;
    for (const std::string& line : LogLines()) {
      if (line.find(texto) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  void Inicializar() { tef->Inicializar(TYrCliSiTefTipo::gpCliSiTef); }

  TempDir base;
  platform::FixedClock clock;
  PacedSleeper sleeper;
  std::unique_ptr<TYrCliSiTef> tef;
  EventosGravados eventos;
  Lines estados;

 private:
  static std::string NSUs(const TYrCliSiTefRespostasPendentes& lista) {
    std::string nsus;
    for (const auto& resp : lista) nsus += " " + resp->Header() + " " + resp->NSU();
    return nsus;
  }
};

// Key/value lines written as a file manager writes them: "KKK-SSS = value" with CR LF.
inline std::string Conteudo(const std::vector<std::pair<std::string, std::string>>& linhas) {
  std::string texto;
  for (const auto& [chave, valor] : linhas) texto += chave + " = " + valor + "\r\n";
  return texto;
}

// The manager, played by the test in its own process: after each pause of the engine, a request
// file it has not seen yet is recorded in `requisicoes` and handed to `responder`, which answers
// through Status and Resposta. By default it acknowledges every request and answers the
// operations that have a response with `resposta_padrao` plus the request's operation code and
// identifier.
class ManagerInProcess {
 public:
  explicit ManagerInProcess(FileModeTest& t) : t_(t) {
    t.sleeper.depois = [this] { Verifica(); };
    responder = [this](const std::string& header, const std::string& id) {
      Status(header, id);
      if (header != "ATV" && header != "CNF" && header != "NCN") Resposta(header, id);
    };
  }
  ~ManagerInProcess() { t_.sleeper.depois = nullptr; }

  // Writes `texto` under `path` in one step (written beside it, then renamed).
  static void Entrega(const std::filesystem::path& path, const std::string& texto) {
    std::filesystem::path parte = path;
    parte += ".part";
    WriteTextFile(parte, texto);
    std::filesystem::rename(parte, path);
  }
  void Status(const std::string& header, const std::string& id) {
    Entrega(t_.ArqSTS(), Conteudo({{"000-000", header}, {"001-000", id}, {"999-999", "0"}}));
  }
  void Resposta(const std::string& header, const std::string& id) {
    std::vector<std::pair<std::string, std::string>> linhas = {{"000-000", header},
                                                               {"001-000", id}};
    linhas.insert(linhas.end(), resposta_padrao.begin(), resposta_padrao.end());
    linhas.emplace_back("999-999", "0");
    Entrega(t_.ArqResp(), Conteudo(linhas));
  }

  // The whole text of every request seen, in order.
  Lines requisicoes;
  std::function<void(const std::string& header, const std::string& id)> responder;
  std::vector<std::pair<std::string, std::string>> resposta_padrao = {
      {"009-000", "0"}, {"010-000", "REDE"}, {"012-000", "777"}, {"027-000", "FIN"}};

 private:
  void Verifica() {
    if (!std::filesystem::exists(t_.ArqReq())) {
      ultima_.clear();
      return;
    }
    const std::string texto = ReadTextFile(t_.ArqReq());
    if (texto == ultima_) return;
    ultima_ = texto;
    requisicoes.push_back(texto);
    std::string header, id;
    for (const std::string& linha : SplitLines(texto)) {
      if (linha.rfind("000-000 = ", 0) == 0) header = linha.substr(10);
      if (linha.rfind("001-000 = ", 0) == 0) id = linha.substr(10);
    }
    if (responder) responder(header, id);
  }

  FileModeTest& t_;
  std::string ultima_;
};
