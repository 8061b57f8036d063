// Test doubles for the pending-response flow: a back-end that runs the base class's own steps of
// that flow against a prepared TEF side, library responses built from a few values, and a
// component whose backup files live in a CrashFileSystem.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "component_test_support.h"
#include "crash_file_system.h"

// The folder of the backup files in the tests.
inline const std::string kPastaBackup = "/tef";

// Joined with the system's separator, as the engine joins them ("\\" on Windows).
inline std::string ArquivoBackup(int numero) {
  return (std::filesystem::path(kPastaBackup) /
          ("YrCliSiTef_CliSiTef_" + ZeroPadded(numero, 3) + ".tef"))
      .string();
}

// An approved library payment, as the CliSiTef back-end's response holds it.
struct Pagamento {
  std::string nsu;
  std::string documento;
  int64_t centavos = 5000;
  std::string header = "CRT";
  std::string indice = "01";
  int ordem = 0;
  bool confirmado = false;
  std::string via1 = "VIA 1";
  std::string via2 = "VIA 2";
  std::string rede = "REDE";
};

// The library response of `p` (content mapped, TipoGP gpCliSiTef).
inline std::unique_ptr<TYrCliSiTefResp> RespostaCliSiTef(const Pagamento& p) {
  auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>();
  resp->GravaInformacao(133, p.nsu);
  resp->GravaInformacao(156, p.rede);
  resp->GravaInformacao(121, p.via1);
  resp->GravaInformacao(122, p.via2);
  TYrCliSiTefArquivo& conteudo = resp->Conteudo();
  conteudo.GravaInformacao(899, 100, p.header);
  conteudo.GravaInformacao(899, 102, p.documento);
  conteudo.GravaInformacao(899, 103, std::to_string(p.centavos));
  if (!p.indice.empty()) conteudo.GravaInformacao(899, 2, p.indice);
  if (p.ordem != 0) conteudo.GravaInformacao(899, 3, std::to_string(p.ordem));
  if (p.confirmado) conteudo.GravaInformacao(899, 1, "S");
  resp->ConteudoToProperty();
  resp->SetTipoGP(TYrCliSiTefTipo::gpCliSiTef);
  return resp;
}

// A back-end of kind gpCliSiTef with a library response, like the library back-end, that keeps
// the base class's own pending-flow steps. The file manager's steps it stands in for
// (LerRespostaRequisicao, FinalizarResposta, ProcessarResposta) and the argument-less CNC write
// their call into `chamadas`.
class PendingBackEnd : public TestBackEnd {
 public:
  explicit PendingBackEnd(TComponent* owner) : TestBackEnd(owner) {
    fpTipo = TYrCliSiTefTipo::gpCliSiTef;
    auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>();
    resp->SetTipoGP(fpTipo);
    fpResp = std::move(resp);
  }

  // The file manager's response LerRespostaRequisicao reads: key, value.
  std::vector<std::pair<std::string, std::string>> resposta_gerenciador;
  // False: the argument-less CNC is the base class's (which has no file exchange, so it fails, as
  // in the library back-end). True: it succeeds with `resultado`.
  bool cnc_disponivel = false;
  // The component's TransacaoConfirmada at each CNF.
  std::vector<bool> transacao_confirmada_no_cnf;
  // When set, each CNF and NCN also writes "CNF <NSU>" / "NCN <NSU>" here.
  std::vector<std::string>* diario = nullptr;

  void CopiarResposta(std::string& ArquivoBackup) override {
    TYrCliSiTefClass::CopiarResposta(ArquivoBackup);
  }
  void LerRespostaRequisicao() override {
    chamadas.push_back("LerRespostaRequisicao");
    auto resp = std::make_unique<TYrCliSiTefRespTXT>();
    for (const auto& [key, value] : resposta_gerenciador) {
      resp->Conteudo().GravaInformacao(key, value);
    }
    resp->ConteudoToProperty();
    resp->SetTipoGP(fpTipo);
    fpResp = std::move(resp);
  }
  void FinalizarResposta(bool ApagarArqResp) override {
    chamadas.push_back(std::string("FinalizarResposta ") + (ApagarArqResp ? "1" : "0"));
  }
  void ProcessarResposta() override { chamadas.push_back("ProcessarResposta"); }
  bool CNC() override {
    if (!cnc_disponivel) return TYrCliSiTefClass::CNC();
    chamadas.push_back("CNC " + fpResp->NSU());
    return resultado;
  }
  using TestBackEnd::CNC;
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override {
    transacao_confirmada_no_cnf.push_back(YrCliSiTef().TransacaoConfirmada());
    TestBackEnd::CNF(Rede, NSU, Finalizacao, DocumentoVinculado);
    if (diario != nullptr) diario->push_back("CNF " + NSU);
  }
  using TestBackEnd::CNF;
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           platform::Currency Valor, const std::string& DocumentoVinculado) override {
    TestBackEnd::NCN(Rede, NSU, Finalizacao, Valor, DocumentoVinculado);
    if (diario != nullptr) diario->push_back("NCN " + NSU);
  }
  using TestBackEnd::NCN;

  // Makes this the back-end of a file manager (gpTefDial) with its response class.
  void UsarGerenciadorDeArquivos() {
    fpTipo = TYrCliSiTefTipo::gpTefDial;
    fpResp = CriarResp(fpTipo);
    fpResp->SetTipoGP(fpTipo);
  }
};

// The component ("YrCliSiTef") with a PendingBackEnd, current, enabled and logging, its backup
// files in kPastaBackup of `fs`, the printer events recorded, and the pending-flow events recorded
// into the same list: "DepoisConfirmar <NSU>[*] ..." (* marks a response taken from a backup file),
// "AntesCancelar <NSU>", "DepoisCancelar <NSU> ...", "Pagamento <indice> <raw value>".
class PendingTest : public ComponentTest {
 public:
  // `files`, when given, stands between the engine and `fs`.
  explicit PendingTest(CrashFileSystem& fs, platform::FileOperations* files = nullptr)
      : ComponentTest(files != nullptr ? files : &fs, std::type_identity<PendingBackEnd>{}),
        fs(fs) {
    BackEnd().SetHabilitado(true);
    tef->SetName("YrCliSiTef");
    eventos.Liga(*tef);
    SelecionaBackEndComLog();
    tef->SetPathBackup(kPastaBackup);
    tef->OnDepoisConfirmarTransacoes = [this](TYrCliSiTefRespostasPendentes& lista) {
      eventos.eventos.push_back("DepoisConfirmar" + NSUs(lista));
    };
    tef->OnDepoisCancelarTransacoes = [this](TYrCliSiTefRespostasPendentes& lista) {
      eventos.eventos.push_back("DepoisCancelar" + NSUs(lista));
    };
    tef->OnAntesCancelarTransacao = [this](TYrCliSiTefResp& resp) {
      eventos.eventos.push_back("AntesCancelar " + resp.NSU());
    };
    tef->OnComandaECFPagamento = [this](const std::string& indice, platform::Currency valor,
                                        int& retorno) {
      eventos.eventos.push_back("Pagamento " + indice + " " + std::to_string(valor.Raw()));
      retorno = pagamento.empty() ? 1 : pagamento.front();
      if (!pagamento.empty()) pagamento.erase(pagamento.begin());
    };
  }

  PendingBackEnd& BackEnd() const { return static_cast<PendingBackEnd&>(ComponentTest::BackEnd()); }
  TYrCliSiTefRespostasPendentes& Lista() const { return tef->RespostasPendentes(); }
  const std::vector<std::string>& Eventos() const { return eventos.eventos; }

  // A payment pending in the list, with its backup file `numero` on disk (as CopiarResposta
  // leaves them).
  TYrCliSiTefResp& Pendente(const Pagamento& p, int numero) {
    Backup(p, numero);
    TYrCliSiTefResp& pendente = Pendente(p);
    pendente.SetArqBackup(ArquivoBackup(numero));
    return pendente;
  }
  // A payment pending in the list, without a backup file.
  TYrCliSiTefResp& Pendente(const Pagamento& p) {
    return Lista()[Lista().Add(RespostaCliSiTef(p))];
  }
  // A backup file on disk only (left by an earlier run).
  void Backup(const Pagamento& p, int numero) {
    fs.Put(ArquivoBackup(numero), RespostaCliSiTef(p)->Conteudo().Texto());
  }

  CrashFileSystem& fs;
  EventosGravados eventos;
  // Answers of OnComandaECFPagamento, in order; 1 once they run out.
  std::vector<int> pagamento;

 private:
  static std::string NSUs(const TYrCliSiTefRespostasPendentes& lista) {
    std::string nsus;
    for (const auto& resp : lista) nsus += " " + resp->NSU() + (resp->Pendente() ? "*" : "");
    return nsus;
  }
};
