// The pending-response flow stopped at every step that touches the disk, by a power cut (only what
// was synced survives) or by a killed process (what was done survives), and then started again:
// what the TEF side and the application saw over both runs must add up to one outcome per
// payment. The one thing a stop can make happen twice is a confirmation: when it falls between
// the confirmation and the moment its mark is on disk, the next start-up sends the confirmation of
// that same transaction again (which confirms nothing new), rather than report as paid a payment
// whose confirmation may never have reached the TEF side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "YrCliSiTefBackup.h"
#include "pending_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;

// The file manager's answer to an approved card payment of 50.00 (NSU 123, document 55).
const std::vector<std::pair<std::string, std::string>> kRespostaAprovada = {
    {"000-000", "CRT"}, {"001-000", "7"},     {"002-000", "55"},  {"003-000", "5000"},
    {"009-000", "0"},   {"010-000", "REDE"},  {"012-000", "123"}, {"027-000", "FIN"},
    {"028-000", "1"},   {"029-001", "\"L1\""}};

// One payment's outcome over a run, a stop and the recovery of the next start-up.
struct Desfecho {
  int confirmacoes = 0;   // CNF sent to the TEF side
  int desfazimentos = 0;  // NCN sent to the TEF side
  int relatos = 0;        // reports to the application (OnDepoisConfirmarTransacoes)
};

// What a stop left of a payment on disk: its backup file, and the marks in it.
struct Sobra {
  bool confirmada = false;
  bool desfazer = false;
};

// A disk shared by the runs, and the journal of what every run did: the disk's steps, "CNF <NSU>"
// and "NCN <NSU>" sent to the TEF side, and "report <NSU>" for each payment reported.
class Maquina {
 public:
  Maquina() { fs.diario = &diario; }

  // Runs `passo` on a new component over the disk, the machine stopping at disk step `parar_em`
  // (0: never). True when the machine stopped.
  bool Executa(const std::function<void(PendingTest&)>& passo, int parar_em = 0) {
    PendingTest t(fs);
    if (gerenciador_arquivos) t.BackEnd().UsarGerenciadorDeArquivos();
    t.BackEnd().diario = &diario;
    t.tef->OnDepoisConfirmarTransacoes = [this](TYrCliSiTefRespostasPendentes& lista) {
      for (const auto& resp : lista) diario.push_back("report " + resp->NSU());
    };
    fs.crash_at = parar_em;
    try {
      passo(t);
    } catch (const SimulatedCrash&) {
      return true;
    }
    return false;
  }

  // The machine starts again and the back-end recovers the backup files, as at every start.
  // Returns, by NSU, the backup files the stop left; each must be one whole version of what was
  // written.
  std::map<std::string, Sobra> Reinicia(bool power_cut) {
    fs.Restart(power_cut);
    std::map<std::string, Sobra> sobras;
    for (const std::string& nome : Backups()) {
      const std::string bytes = fs.Bytes(nome);
      EXPECT_TRUE(fs.written.count(bytes)) << nome << " holds a partial file: " << bytes;
      PendingTest leitor(fs);
      if (gerenciador_arquivos) leitor.BackEnd().UsarGerenciadorDeArquivos();
      TYrCliSiTefResp& resp = leitor.BackEnd().Resp();
      LerArquivoBackup(fs, nome, resp);
      sobras[resp.NSU()] = {resp.CNFEnviado(), DesfazimentoDecidido(resp)};
    }
    Executa([](PendingTest& t) { t.BackEnd().ConfirmarTransacoesBackup(); });
    return sobras;
  }

  Desfecho De(const std::string& nsu) const {
    Desfecho d;
    d.confirmacoes = static_cast<int>(std::count(diario.begin(), diario.end(), "CNF " + nsu));
    d.desfazimentos = static_cast<int>(std::count(diario.begin(), diario.end(), "NCN " + nsu));
    d.relatos = static_cast<int>(std::count(diario.begin(), diario.end(), "report " + nsu));
    return d;
  }
  Lines Backups() const {
    Lines backups;
    for (const std::string& nome : fs.Names()) {
      if (nome.ends_with(".tef")) backups.push_back(nome);
    }
    return backups;
  }

  CrashFileSystem fs;
  Lines diario;
  // The back-end of every run is a file manager's, not the library's.
  bool gerenciador_arquivos = false;
};

// The number of disk steps `passo` takes when nothing stops it, on a disk prepared by `preparar`.
int Passos(const std::function<void(Maquina&)>& preparar,
           const std::function<void(PendingTest&)>& passo) {
  Maquina m;
  preparar(m);
  m.fs.steps.clear();
  m.Executa(passo);
  return static_cast<int>(m.fs.steps.size());
}

// Checks one payment's outcome `d` over both runs against what the first run did (`antes`) and
// what it left on disk: the start-up confirms a file without marks, finishes the undo of a file
// marked for it, and only reports a file marked confirmed. So a payment is never both confirmed
// and undone, is reported exactly when it was confirmed, and is confirmed a second time only when
// the stop fell between its confirmation and its mark.
void ConfereDesfecho(const Desfecho& antes, const std::map<std::string, Sobra>& sobras,
                     const std::string& nsu, const Desfecho& d, const std::string& caso) {
  const auto sobra = sobras.find(nsu);
  const bool confirmar =
      sobra != sobras.end() && !sobra->second.confirmada && !sobra->second.desfazer;
  const bool desfazer = sobra != sobras.end() && sobra->second.desfazer;
  EXPECT_EQ(d.confirmacoes, antes.confirmacoes + (confirmar ? 1 : 0)) << caso << " NSU " << nsu;
  EXPECT_EQ(d.desfazimentos, antes.desfazimentos + (desfazer ? 1 : 0)) << caso << " NSU " << nsu;
  EXPECT_FALSE(d.confirmacoes > 0 && d.desfazimentos > 0) << caso << " NSU " << nsu;
  EXPECT_EQ(d.relatos > 0, d.confirmacoes > 0) << caso << " NSU " << nsu;
}

std::string Caso(const std::string& nome, bool power_cut, int parar_em) {
  return nome + (power_cut ? ", power cut" : ", kill") + " at step " + std::to_string(parar_em);
}

// An approved payment of 50.00 (NSU 123, document 55), registered, printed and confirmed.
struct FluxoDePagamento {
  const char* nome;
  bool gerenciador_arquivos;
  std::function<void(PendingTest&)> pagar;
};
const FluxoDePagamento kPagamentos[] = {
    {"file manager", true,
     [](PendingTest& t) {
       t.BackEnd().resposta_gerenciador = kRespostaAprovada;
       t.Lista().SetValorTotalAPagar(Currency::FromCents(5000));
       t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000));
     }},
    // What the library back-end does once the library approved the payment.
    {"library", false,
     [](PendingTest& t) {
       PendingBackEnd& tef = t.BackEnd();
       tef.TrocaResp(RespostaCliSiTef({.nsu = "123", .documento = "55", .indice = ""}));
       tef.Resp().SetIndiceFPG_ECF("01");
       std::string arquivo;
       tef.CopiarResposta(arquivo);
       auto copia = tef.CriarResp(TYrCliSiTefTipo::gpCliSiTef);
       copia->Assign(tef.Resp());
       t.Lista().Add(std::move(copia));
       t.tef->FinalizarCupom(false);
       t.tef->ImprimirTransacoesPendentes();
     }},
};

TEST(PendingCrash, TheStepsOfAPaymentInTheirOrder) {
  for (const FluxoDePagamento& pagamento : kPagamentos) {
    Maquina m;
    m.gerenciador_arquivos = pagamento.gerenciador_arquivos;
    m.Executa(pagamento.pagar);
    const std::string backup = ArquivoBackup(1);
    EXPECT_EQ(m.diario,
              (Lines{// the backup file, whole on disk before anything else happens
                     "write " + backup + ".tmp", "sync " + backup + ".tmp",
                     "rename " + backup + ".tmp " + backup, "syncdir /tef",
                     // confirmation, then its mark on disk
                     "CNF 123", "write " + backup + ".tmp", "sync " + backup + ".tmp",
                     "rename " + backup + ".tmp " + backup, "syncdir /tef",
                     // the report, and only then the file goes
                     "report 123", "remove " + backup, "syncdir /tef"}))
        << pagamento.nome;
  }
}

TEST(PendingCrash, APaymentStoppedAtAnyStepEndsConfirmedOnceAndReportedOrNotAtAll) {
  for (const FluxoDePagamento& pagamento : kPagamentos) {
    const auto preparar = [&](Maquina& m) {
      m.gerenciador_arquivos = pagamento.gerenciador_arquivos;
    };
    const int passos = Passos(preparar, pagamento.pagar);
    ASSERT_EQ(passos, 10) << pagamento.nome;
    int reenviadas = 0;
    for (const bool power_cut : {true, false}) {
      for (int parar_em = 1; parar_em <= passos + 1; ++parar_em) {
        const std::string caso = Caso(pagamento.nome, power_cut, parar_em);
        Maquina m;
        preparar(m);
        EXPECT_EQ(m.Executa(pagamento.pagar, parar_em), parar_em <= passos) << caso;
        const Desfecho antes = m.De("123");
        const auto sobras = m.Reinicia(power_cut);
        const Desfecho d = m.De("123");
        ConfereDesfecho(antes, sobras, "123", d, caso);
        // Without a backup on disk and without a confirmation, nothing happened: the TEF side
        // lets the unconfirmed transaction lapse.
        if (sobras.empty() && antes.confirmacoes == 0) {
          EXPECT_EQ(d.confirmacoes + d.relatos, 0) << caso;
        }
        EXPECT_EQ(m.Backups(), Lines{}) << caso;
        if (d.confirmacoes > 1) ++reenviadas;
      }
    }
    // The stops between the confirmation and its mark on disk: the write, sync and rename of the
    // mark (after a power cut also the sync of the folder).
    EXPECT_EQ(reenviadas, 7) << pagamento.nome;
  }
}

TEST(PendingCrash, AnUndoStoppedAtAnyStepIsNeverTurnedIntoAConfirmation) {
  const auto preparar = [](Maquina& m) {
    m.fs.Put(ArquivoBackup(1),
             RespostaCliSiTef({.nsu = "123", .documento = "55"})->Conteudo().Texto());
  };
  const auto desfazer = [](PendingTest& t) { t.tef->CancelarTransacoesPendentes(); };
  const int passos = Passos(preparar, desfazer);
  ASSERT_EQ(passos, 6);
  for (const bool power_cut : {true, false}) {
    for (int parar_em = 1; parar_em <= passos + 1; ++parar_em) {
      const std::string caso = Caso("undo", power_cut, parar_em);
      Maquina m;
      preparar(m);
      m.Executa(desfazer, parar_em);
      const Desfecho antes = m.De("123");
      const auto sobras = m.Reinicia(power_cut);
      const Desfecho d = m.De("123");
      ConfereDesfecho(antes, sobras, "123", d, caso);
      // Undone (perhaps twice: undoing an undone transaction changes nothing), or, when the stop
      // came before the undo was decided on disk, confirmed and reported by the start-up.
      EXPECT_EQ(d.confirmacoes + (d.desfazimentos > 0 ? 1 : 0), 1) << caso;
      if (antes.desfazimentos > 0) {
        EXPECT_EQ(d.confirmacoes, 0) << caso;
      }
      EXPECT_EQ(m.Backups(), Lines{}) << caso;
    }
  }
}

TEST(PendingCrash, ARecoveryStoppedAtAnyStepIsFinishedByTheNextStart) {
  const auto preparar = [](Maquina& m) {
    m.fs.Put(ArquivoBackup(1),
             RespostaCliSiTef({.nsu = "1", .documento = "55"})->Conteudo().Texto());
    m.fs.Put(
        ArquivoBackup(2),
        RespostaCliSiTef({.nsu = "2", .documento = "56", .confirmado = true})->Conteudo().Texto());
  };
  const auto recuperar = [](PendingTest& t) { t.BackEnd().ConfirmarTransacoesBackup(); };
  const int passos = Passos(preparar, recuperar);
  ASSERT_EQ(passos, 8);
  for (const bool power_cut : {true, false}) {
    for (int parar_em = 1; parar_em <= passos + 1; ++parar_em) {
      const std::string caso = Caso("recovery", power_cut, parar_em);
      Maquina m;
      preparar(m);
      m.Executa(recuperar, parar_em);
      const Desfecho antes1 = m.De("1");
      const auto sobras = m.Reinicia(power_cut);
      ConfereDesfecho(antes1, sobras, "1", m.De("1"), caso);
      EXPECT_GE(m.De("1").confirmacoes, 1) << caso;
      // Confirmed by a run before these: reported, never confirmed again nor undone.
      EXPECT_EQ(m.De("2").confirmacoes + m.De("2").desfazimentos, 0) << caso;
      EXPECT_GE(m.De("2").relatos, 1) << caso;
      EXPECT_EQ(m.Backups(), Lines{}) << caso;
    }
  }
}

TEST(PendingCrash, TwoPaymentsPrintedAndConfirmedTogetherEachEndConfirmed) {
  const auto preparar = [](Maquina& m) {
    for (int numero : {1, 2}) {
      m.fs.Put(
          ArquivoBackup(numero),
          RespostaCliSiTef({.nsu = std::to_string(numero), .documento = "55"})->Conteudo().Texto());
    }
  };
  const auto imprimir = [](PendingTest& t) {
    for (int numero : {1, 2}) {
      t.Pendente({.nsu = std::to_string(numero), .documento = "55"})
          .SetArqBackup(ArquivoBackup(numero));
    }
    t.tef->ImprimirTransacoesPendentes();
  };
  const int passos = Passos(preparar, imprimir);
  ASSERT_EQ(passos, 12);
  for (const bool power_cut : {true, false}) {
    for (int parar_em = 1; parar_em <= passos + 1; ++parar_em) {
      const std::string caso = Caso("two payments", power_cut, parar_em);
      Maquina m;
      preparar(m);
      m.Executa(imprimir, parar_em);
      const Desfecho antes1 = m.De("1"), antes2 = m.De("2");
      const auto sobras = m.Reinicia(power_cut);
      ConfereDesfecho(antes1, sobras, "1", m.De("1"), caso);
      ConfereDesfecho(antes2, sobras, "2", m.De("2"), caso);
      EXPECT_GE(m.De("1").confirmacoes, 1) << caso;
      EXPECT_GE(m.De("2").confirmacoes, 1) << caso;
      EXPECT_EQ(m.Backups(), Lines{}) << caso;
    }
  }
}

}  // namespace
