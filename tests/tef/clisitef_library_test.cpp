// The CliSiTef back-end driving the stand-in library the build produces, loaded from its file:
// whole dialogues of the built-in scenario and of the scenario files beside this test, asserted
// through the library's journal of every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "clisitef_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Tipo = TYrCliSiTefTipo;

const std::filesystem::path kCenarios = std::filesystem::path(__FILE__).parent_path() / "scenarios";

// The component with the library back-end over the stand-in library, started, with a journal of
// its own and the scenario `cenario` (a file under scenarios/; empty: the built-in default). The
// sale's amounts are those the service sets before a payment of `valor`.
class SimTest {
 public:
  // `registro`: the library's record of earlier transactions (its file's lines) for this test
  // alone; the library reads it when the engine configures it.
  explicit SimTest(const std::string& cenario = "", double valor = 100,
                   const std::string& registro = "")
      : journal_("CLISITEF_SIM_JOURNAL", (dir_ / "journal.txt").string()),
        scenario_("CLISITEF_SIM_SCENARIO", cenario.empty() ? "" : (kCenarios / cenario).string()),
        record_("CLISITEF_SIM_RECORD", WriteRecord(dir_ / "record.txt", registro)),
        t(std::make_shared<DynamicLibraryBinder>()) {
    t.CliSiTef().recuperar = true;
    t.CliSiTef().SetModoServico(true);
    t.Pronto();
    t.tef->RespostasPendentes().SetValorTotalAPagar(platform::Currency::FromDouble(valor));
    t.tef->RespostasPendentes().SetValorDinheiro(platform::Currency::FromDouble(valor));
    t.tef->OnDepoisConfirmarTransacoes = [this](TYrCliSiTefRespostasPendentes& pendentes) {
      for (const auto& resp : pendentes) {
        auto copia = std::make_unique<TYrCliSiTefRespCliSiTef>();
        copia->Assign(*resp);
        confirmadas.push_back(std::move(copia));
      }
    };
  }

  // The journal's lines, notes and the configuration left out.
  Lines Jornal() const {
    Lines linhas;
    for (const std::string& linha : SplitLines(ReadTextFile(dir_ / "journal.txt"))) {
      if (linha.rfind("# ", 0) != 0 && linha.rfind("ConfiguraIntSiTef", 0) != 0) {
        linhas.push_back(linha);
      }
    }
    return linhas;
  }
  // What each ContinuaFuncaoSiTefInterativo call brought the library, "Continua=<c> Buffer=<b>".
  Lines Respostas() const {
    Lines respostas;
    for (const std::string& linha : Jornal()) {
      if (linha.rfind("ContinuaFuncaoSiTefInterativo(Buffer=\"", 0) != 0) continue;
      const size_t inicio = linha.find('"') + 1;
      const size_t fim = linha.find("\", TamanhoBuffer=20001, Continua=");
      const size_t continua = linha.find("Continua=", fim);
      respostas.push_back(
          "Continua=" + linha.substr(continua + 9, linha.find(')', continua) - continua - 9) +
          " Buffer=" + linha.substr(inicio, fim - inicio));
    }
    return respostas;
  }
  // The text the library returned with the last command-0 step of field `campo`.
  std::string Campo(int campo) const {
    std::string valor;
    const std::string marca = "ProximoComando=0 TipoCampo=" + std::to_string(campo) + " ";
    for (const std::string& linha : Jornal()) {
      const size_t at = linha.find(marca);
      if (at == std::string::npos) continue;
      const size_t inicio = linha.find("Buffer=\"", at) + 8;
      valor = linha.substr(inicio, linha.size() - 1 - inicio);
    }
    // The journal writes line breaks as \n.
    for (size_t at = valor.find("\\n"); at != std::string::npos; at = valor.find("\\n", at)) {
      valor.replace(at, 2, "\n");
    }
    return valor;
  }
  // The journal's lines that begin with `nome`.
  Lines ChamadasDe(const std::string& nome) const {
    Lines linhas;
    for (const std::string& linha : Jornal()) {
      if (linha.rfind(nome, 0) == 0) linhas.push_back(linha);
    }
    return linhas;
  }
  // How many events began with `inicio`.
  long Eventos(const std::string& inicio) const {
    return std::count_if(t.eventos.eventos.begin(), t.eventos.eventos.end(),
                         [&](const std::string& e) { return e.rfind(inicio, 0) == 0; });
  }

  bool CRT(double valor, const std::string& QtdParcela = "01") {
    return t.tef->CRT(valor, "01", "55", 0, "", "", "", QtdParcela);
  }

  std::vector<std::unique_ptr<TYrCliSiTefResp>> confirmadas;

 private:
  static std::string WriteRecord(const std::filesystem::path& file, const std::string& lines) {
    if (!lines.empty()) WriteTextFile(file, lines);
    return file.string();
  }

  TempDir dir_;
  ScopedEnv journal_;
  ScopedEnv scenario_;
  ScopedEnv record_;

 public:
  CliSiTefTest t;
};

// `n` times "Continua=0 Buffer=".
Lines Vazias(size_t n) { return Lines(n, "Continua=0 Buffer="); }

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The receipt lines as one text with line feeds.
std::string Texto(const Lines& linhas) {
  std::string texto;
  for (const std::string& linha : linhas) texto += (texto.empty() ? "" : "\n") + linha;
  return texto;
}

TEST(CliSiTefLibrary, ACreditSaleOfTheDefaultScenarioIsApprovedPrintedAndConfirmed) {
  SimTest s;
  TestCliSiTef& c = s.t.CliSiTef();
  c.SetOperacaoCRT(3);
  EXPECT_TRUE(s.CRT(100));

  // Card wait (10 polls), menu answered by the back-end itself ("1:A Vista" with one instalment),
  // password wait (5 polls), host wait (5 polls), then the 16 approved fields.
  EXPECT_EQ(s.Respostas(), (Vazias(13) + Lines{"Continua=0 Buffer=1"} + Vazias(29)));
  EXPECT_EQ(s.Eventos("AguardaResp 23 0"), 20);
  EXPECT_EQ(s.Eventos("ExibeMenu"), 0);
  EXPECT_EQ(s.ChamadasDe("IniciaFuncaoSiTefInterativo"),
            (Lines{"IniciaFuncaoSiTefInterativo(Funcao=3, Valor=\"100,00\", Documento=\"61629\", "
                   "Data=\"20240305\", Hora=\"170709\", Operador=\"\", Restricoes=\"[10];\") = "
                   "10000"}));
  EXPECT_EQ(s.ChamadasDe("FinalizaTransacaoSiTefInterativo"),
            (Lines{"FinalizaTransacaoSiTefInterativo(Confirma=1, Documento=\"61629\", "
                   "Data=\"20240305\", Hora=\"170709\") = 0"}));
  EXPECT_EQ(s.Jornal().back(), s.ChamadasDe("FinalizaTransacaoSiTefInterativo").back());

  ASSERT_EQ(s.confirmadas.size(), 1u);
  for (const TYrCliSiTefResp* resp : {s.confirmadas[0].get(), &c.Resp()}) {
    EXPECT_EQ(resp->ModalidadePagto(), "0200");
    EXPECT_TRUE(resp->Credito());
    EXPECT_EQ(resp->TipoOperacao(), TYrCliSiTefRespTipoOperacao::opAvista);
    EXPECT_EQ(resp->ModalidadeExtenso(), "CREDITO");
    EXPECT_EQ(resp->NSU(), s.Campo(133));
    EXPECT_EQ(resp->NSU(), "000001");
    EXPECT_EQ(resp->NSUComprovante(), s.Campo(134));
    EXPECT_EQ(resp->CodigoAutorizacaoTransacao(), s.Campo(135));
    EXPECT_FALSE(resp->CodigoAutorizacaoTransacao().empty());
    EXPECT_EQ(resp->Rede(), "REDE SIMULADA");
    EXPECT_EQ(resp->Instituicao(), "00051");
    EXPECT_EQ(resp->Bandeira(), "00001");
    EXPECT_EQ(resp->CodigoEstabelecimento(), "000000000012345");
    EXPECT_EQ(resp->NumeroCartao(), "411111******1111");
    EXPECT_EQ(resp->QtdParcelas(), 1);
    EXPECT_EQ(resp->ValorTotal(), platform::Currency::FromCents(10000));
    EXPECT_EQ(resp->DataHoraTransacaoComprovante(), DateTime(2024, 3, 5, 17, 7, 9));
    EXPECT_EQ(Texto(resp->ImagemComprovante1aVia()), s.Campo(121));
    EXPECT_EQ(Texto(resp->ImagemComprovante2aVia()), s.Campo(122));
    EXPECT_EQ(resp->ImagemComprovante1aVia().size(), 12u);
    EXPECT_EQ(resp->CodigoHASH(), "SIM20240305000001");
    EXPECT_EQ(resp->Header(), "CRT");
    EXPECT_EQ(resp->DocumentoVinculado(), "61629");
  }
  EXPECT_EQ(s.confirmadas[0]->IndiceFPG_ECF(), "01");
  EXPECT_FALSE(s.confirmadas[0]->Cancelamento());
  EXPECT_EQ(s.t.tef->CodigoNsu(), "000001");
  EXPECT_EQ(s.t.tef->CodigoAutorizacao(), s.Campo(135));
  // Both copies went to the printer, then the pending list and its backup file were done with.
  EXPECT_EQ(s.Eventos("ImprimeVia trVinculado"), 2);
  EXPECT_EQ(s.t.tef->RespostasPendentes().Count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(s.t.tef->PathBackup()));
}

TEST(CliSiTefLibrary, InstalmentsGivenToCRTAnswerTheMenuAndTheField) {
  SimTest s;
  s.t.CliSiTef().SetOperacaoCRT(3);
  EXPECT_TRUE(s.CRT(100, "03"));
  // "2": instalments by the shop; 505 answered from QtdParcela without a prompt.
  EXPECT_EQ(s.Respostas(),
            (Vazias(13) + Lines{"Continua=0 Buffer=2", "Continua=0 Buffer=03"} + Vazias(28)));
  EXPECT_EQ(s.Eventos("ObtemCampo"), 0);
  ASSERT_EQ(s.confirmadas.size(), 1u);
  EXPECT_EQ(s.confirmadas[0]->ModalidadePagto(), "0202");
  EXPECT_EQ(s.confirmadas[0]->ParceladoPor(), TYrCliSiTefRespParceladoPor::parcLoja);
  EXPECT_EQ(s.confirmadas[0]->QtdParcelas(), 3);
}

TEST(CliSiTefLibrary, AnInterruptedCardWaitEndsTheFunctionCancelled) {
  SimTest s;
  s.t.CliSiTef().SetOperacaoCRT(2);
  s.t.interrupcoes = {false, false, true};
  EXPECT_FALSE(s.CRT(100));
  EXPECT_EQ(s.Respostas(), (Vazias(4) + Lines{"Continua=-1 Buffer="}));
  EXPECT_EQ(s.t.eventos.eventos.back(), "ExibeMsg opmExcept Operação cancelada pelo operador");
  EXPECT_TRUE(s.ChamadasDe("FinalizaTransacaoSiTefInterativo").empty());
  EXPECT_TRUE(s.confirmadas.empty());
}

// A dialogue the service leaves because an event failed (the browser went away) is stopped at
// the library too, not left open with the pinpad asking for a card.
TEST(CliSiTefLibrary, AnEventThatFailsMidDialogueStopsTheLibrarysFunction) {
  SimTest s;
  s.t.CliSiTef().SetOperacaoCRT(2);
  int polls = 0;
  s.t.tef->OnAguardaResp = [&](const std::string&, int, bool&) {
    if (++polls == 3) throw std::runtime_error("Connection closed gracefully.");
  };
  EXPECT_THROW(s.CRT(100), std::runtime_error);
  EXPECT_EQ(s.Respostas(), (Vazias(4) + Lines{"Continua=-1 Buffer="}));
  EXPECT_EQ(s.ChamadasDe("ContinuaFuncaoSiTefInterativo").back(),
            "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=-1) = -2 -> "
            "ProximoComando=0 TipoCampo=0 TamanhoMinimo=0 TamanhoMaximo=0 Buffer=\"\"");
  EXPECT_FALSE(s.t.CliSiTef().AguardandoResposta());
}

// Told to confirm, the library has the refund as confirmed: the notice after it failing (nobody
// left to read it) must not leave it to a later undo, which would send the library the opposite.
TEST(CliSiTefLibrary, ATransactionTheLibraryWasToldToConfirmIsNeverUndone) {
  SimTest s("refund.json");
  s.t.CliSiTef().SetOperacaoCRT(3);
  s.t.tef->OnExibeMsg = [](TYrCliSiTefOperacaoMensagem, const std::string& mensagem,
                           TModalResult&) {
    if (mensagem.find("Favor reter o Cupom") != std::string::npos) {
      throw std::runtime_error("Connection closed gracefully.");
    }
  };
  try {
    s.CRT(100);
  } catch (const std::exception&) {
    // Whether the operation reports the notice's failure does not matter here.
  }
  s.t.tef->CancelarTransacoesPendentes();
  const Lines finalizacoes = s.ChamadasDe("FinalizaTransacaoSiTefInterativo");
  ASSERT_EQ(finalizacoes.size(), 1u);
  EXPECT_EQ(finalizacoes[0].rfind("FinalizaTransacaoSiTefInterativo(Confirma=1,", 0), 0u);
  ASSERT_EQ(s.confirmadas.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(s.t.tef->PathBackup()));
}

TEST(CliSiTefLibrary, ARefusalIsAcknowledgedWithBackAndShown) {
  SimTest s("", 10.51);
  s.t.CliSiTef().SetOperacaoCRT(2);
  EXPECT_FALSE(s.CRT(10.51));
  const Lines respostas = s.Respostas();
  ASSERT_FALSE(respostas.empty());
  EXPECT_EQ(respostas.back(), "Continua=1 Buffer=");
  EXPECT_EQ(s.ChamadasDe("ContinuaFuncaoSiTefInterativo").back(),
            "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=1) = 51 -> "
            "ProximoComando=0 TipoCampo=0 TamanhoMinimo=0 TamanhoMaximo=0 Buffer=\"\"");
  EXPECT_EQ(s.t.eventos.eventos.back(), "ExibeMsg opmExcept Negada pelo autorizador (51)");
  EXPECT_TRUE(s.ChamadasDe("FinalizaTransacaoSiTefInterativo").empty());
}

TEST(CliSiTefLibrary, ACancellationAnswersTheLibraryFromTheCancelledTransaction) {
  // The library cancels only a payment it confirmed, of the value given.
  SimTest s("", 100,
            "nsu=000777 function=3 value=100,00 date=20240304 time=103000 state=confirmed "
            "document=1\n");
  TestCliSiTef& c = s.t.CliSiTef();
  c.SetOperacaoCRT(200);
  c.SetCancelandoTransacaoTEF(true);
  c.SetCancelandoTransacaoDATA(DateTime(2024, 3, 4, 10, 30));
  c.SetCancelandoTransacaoNSU("000777");
  c.SetCancelandoTransacaoVALOR(platform::Currency::FromCents(10000));
  s.t.menus = {{0}};
  EXPECT_TRUE(s.CRT(100));
  EXPECT_EQ(s.Respostas(), (Vazias(2) + Lines{"Continua=0 Buffer=1"} + Vazias(1) +
                            Lines{"Continua=0 Buffer=100,00", "Continua=0 Buffer=04032024",
                                  "Continua=0 Buffer=000777"} +
                            Vazias(34)));
  EXPECT_EQ(s.Eventos("ObtemCampo"), 0);
  ASSERT_EQ(s.confirmadas.size(), 1u);
  const TYrCliSiTefResp& resp = *s.confirmadas[0];
  EXPECT_EQ(resp.NSUTransacaoCancelada(), "000777");
  EXPECT_TRUE(resp.Cancelamento());  // the library asked for the original NSU
  EXPECT_EQ(resp.DataHoraTransacaoCancelada(), DateTime(2024, 3, 4));
  EXPECT_EQ(resp.ModalidadePagtoDescrita(), "Cancelamento");
  EXPECT_EQ(resp.ImagemComprovante1aVia()[2], "      CANCELAMENTO");
  EXPECT_EQ(resp.ImagemComprovante1aVia()[9], "NSU ORIGINAL: 000777");
  EXPECT_EQ(s.ChamadasDe("FinalizaTransacaoSiTefInterativo").size(), 1u);
}

TEST(CliSiTefLibrary, APixQRCodeComesBackToTheApplication) {
  SimTest s;
  TestCliSiTef& c = s.t.CliSiTef();
  c.SetOperacaoCRT(122);
  c.SetRestricoes("{DevolveStringQRCode=1}");
  EXPECT_TRUE(s.CRT(100));
  EXPECT_NE(s.ChamadasDe("IniciaFuncaoSiTefInterativo")
                .front()
                .find("Restricoes=\"{DevolveStringQRCode=1}\""),
            std::string::npos);
  ASSERT_EQ(s.Eventos("ExibeQRCode "), 1);
  const auto qrcode =
      std::find_if(s.t.eventos.eventos.begin(), s.t.eventos.eventos.end(),
                   [](const std::string& e) { return e.rfind("ExibeQRCode ", 0) == 0; });
  EXPECT_NE(qrcode->find("br.gov.bcb.pix0136simulador-000001@pix.example"), std::string::npos);
  ASSERT_EQ(s.confirmadas.size(), 1u);
  EXPECT_EQ(s.confirmadas[0]->ModalidadePagto(), "0300");
  EXPECT_EQ(s.confirmadas[0]->NumeroCartao(), "");
}

TEST(CliSiTefLibrary, AReprintIsPrintedButNotConfirmedAgain) {
  SimTest s;
  TestCliSiTef& c = s.t.CliSiTef();
  c.SetOperacaoCRT(3);
  ASSERT_TRUE(s.CRT(100));
  s.t.eventos.eventos.clear();
  // Administrative menu: 2 = reprint, then 1 = the last receipt.
  s.t.menus = {{1}, {0}};
  EXPECT_TRUE(s.t.tef->ADM(Tipo::gpCliSiTef));
  EXPECT_TRUE(c.Reimpressao());
  EXPECT_EQ(s.ChamadasDe("FinalizaTransacaoSiTefInterativo").size(), 1u);
  EXPECT_EQ(s.Eventos("ImprimeVia trGerencial"), 2);
  EXPECT_EQ(c.Resp().ImagemComprovante1aVia().front(), "*** REIMPRESSAO ***");
  EXPECT_FALSE(c.IniciouRequisicao());
}

TEST(CliSiTefLibrary, BackFromASecondMenuShowsTheFirstAgain) {
  SimTest s("menu_back.json");
  s.t.menus = {{0}, {0, true}, {1}};
  EXPECT_TRUE(s.CRT(100));
  EXPECT_EQ(s.Respostas(),
            (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=", "Continua=0 Buffer=1",
                   "Continua=1 Buffer=", "Continua=0 Buffer=2", "Continua=0 Buffer="} +
             Vazias(4)));
  const Lines menus = {"ExibeMenu Forma de pagamento [1:Cartao][2:Pix]",
                       "ExibeMenu Forma de pagamento [1:Credito][2:Debito]"};
  Lines exibidos;
  for (const std::string& e : s.t.eventos.eventos) {
    if (e.rfind("ExibeMenu", 0) == 0 || e.rfind("ExibeQRCode", 0) == 0) exibidos.push_back(e);
  }
  EXPECT_EQ(exibidos, (Lines{menus[0], menus[1], menus[0], "ExibeQRCode QRPIX000001"}));
  ASSERT_EQ(s.confirmadas.size(), 1u);
  EXPECT_EQ(s.confirmadas[0]->ImagemComprovante2aVia(), (Lines{"PIX", "VIA LOJA"}));
}

TEST(CliSiTefLibrary, AnAnswerTheLibraryRefusesIsAskedAgain) {
  SimTest s("instalments_refused.json");
  s.t.CliSiTef().SetOperacaoCRT(3);
  s.t.campos = {{"123"}, {"4"}};
  EXPECT_TRUE(s.CRT(100, ""));
  EXPECT_EQ(
      s.Respostas(),
      (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=123", "Continua=0 Buffer=4"} + Vazias(5)));
  EXPECT_EQ(s.Eventos("ObtemCampo Numero de parcelas 1 2 505 tcString"), 2);
  ASSERT_EQ(s.confirmadas.size(), 1u);
  EXPECT_EQ(s.confirmadas[0]->QtdParcelas(), 4);
}

TEST(CliSiTefLibrary, TheLoyaltyCardIsReadThroughItsDialogue) {
  SimTest s;
  EXPECT_EQ(s.t.tef->LerTrilha3(), "");
  EXPECT_EQ(s.t.tef->IDAmigo(), "6036000001");
  EXPECT_EQ(s.ChamadasDe("EscreveMensagemPermanentePinPad"),
            (Lines{"EscreveMensagemPermanentePinPad(Mensagem=\"ID Amigo\") = 0",
                   "EscreveMensagemPermanentePinPad(Mensagem=\"** BOA VIAGEM **\") = 0"}));
  EXPECT_EQ(s.Eventos("AguardaResp 23 0"), 3);
}

TEST(CliSiTefLibrary, PinpadAndPendingQueriesAreTheLibrarys) {
  SimTest s;
  TestCliSiTef& c = s.t.CliSiTef();
  EXPECT_EQ(c.VerificarPresencaPinPad(), "PINPAD conectado com sucesso...");
  EXPECT_EQ(c.ObtemQuantidadeTransacoesPendentes(DateTime(2024, 3, 5), ""), 0);
  EXPECT_EQ(s.Jornal(), (Lines{"VerificaPresencaPinPad() = 1",
                               "ObtemQuantidadeTransacoesPendentes(Data=\"20240305\", "
                               "CupomFiscal=NULL) = 0"}));
}

}  // namespace
