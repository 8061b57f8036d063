/*
 * Checks how the component talks to the host's printer handlers: OnInfoECF questions and their
 * parsing into a state letter, text or number, and the OnComandaECF family of commands, whose int
 * answer decides between a result and an EYrCliSiTefECF. Every case builds a fresh EcfTest, so
 * handlers, answers and the log start empty. The checks compare the exact messages and the log
 * lines, read from tef.log with the time stamp cut off.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "component_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Info = TYrCliSiTefInfoECF;
using OperECF = TYrCliSiTefOperacaoECF;

// The exact message EstadoECF raises, and logs, when the answer is not one of the state letters
// listed in it.
const char kEstadosECF[] =
    "Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n"
    "\"L\" = Livre\r\n"
    "\"V\" = Venda de Itens\r\n"
    "\"P\" - Pagamento (ou SubTotal efetuado)\r\n"
    "\"C\" ou \"R\" - CDC ou Cupom Vinculado\r\n"
    "\"G\" ou \"R\" - Relatório Gerencial\r\n"
    "\"N\" - Recebimento Não Fiscal\r\n"
    "\"O\" - Outro";

// A component whose current back-end logs, with OnInfoECF answering `resposta`.
class EcfTest : public ComponentTest {
 public:
  // The back-end must be current with its log set before the checks read LogLines; the handler
  // records each question with what `retorno` held on entry, then answers `resposta`.
  EcfTest() {
    SelecionaBackEndComLog();
    tef->OnInfoECF = [this](Info operacao, std::string& retorno) {
      perguntas.push_back(EnumName(operacao) + " [" + retorno + "]");
      retorno = resposta;
    };
  }
  std::string resposta;
  Lines perguntas;
};

// Only the first character counts, in either case: "Livre" and "LX" both give 'L'.
TEST(TYrCliSiTefECF, EstadoECFTakesTheFirstLetterInUpperCase) {
  const std::pair<const char*, char> cases[] = {
      {"L", 'L'}, {"l", 'L'}, {"v", 'V'}, {"P", 'P'},     {"c", 'C'},  {"R", 'R'},
      {"g", 'G'}, {"N", 'N'}, {"o", 'O'}, {"Livre", 'L'}, {"LX", 'L'}, {"vX", 'V'},
  };
  for (const auto& [resposta, estado] : cases) {
    EcfTest t;
    t.resposta = resposta;
    EXPECT_EQ(t.tef->EstadoECF(), estado) << resposta;
  }
}

// An empty answer, a leading blank, an unknown letter or a non-ASCII byte is refused. The log's
// last line is the same message, made into one line by OneLogLine.
TEST(TYrCliSiTefECF, EstadoECFRefusesAnythingElseAndLogsIt) {
  const char* const cases[] = {"", " L", "X", "1", "ç", "*"};
  for (const char* resposta : cases) {
    EcfTest t;
    t.resposta = resposta;
    EXPECT_EQ(MessageOf<EYrCliSiTefECF>([&] { t.tef->EstadoECF(); }), kEstadosECF) << resposta;
    EXPECT_EQ(t.LogLines().back(), platform::OneLogLine(kEstadosECF)) << resposta;
  }
}

// The "[]" shows the component passes an empty `retorno` in; the log holds the question, then the
// answer indented under "Ret:".
TEST(TYrCliSiTefECF, InfoECFAsStringLogsTheQuestionAndTheAnswer) {
  EcfTest t;
  t.resposta = "12,50";
  EXPECT_EQ(t.tef->InfoECFAsString(Info::ineSubTotal), "12,50");
  EXPECT_EQ(t.perguntas, Lines{"ineSubTotal []"});
  EXPECT_EQ(t.LogLines(), (Lines{"InfoECF: ineSubTotal", "    Ret: 12,50"}));
}

// The handler's own message becomes the EYrCliSiTefECF text, and the log tags it with the
// back-end's name "CliSiTef".
TEST(TYrCliSiTefECF, AnExceptionOfTheInfoHandlerBecomesAPrinterFailure) {
  EcfTest t;
  t.tef->OnInfoECF = [](Info, std::string&) { throw std::runtime_error("sem impressora"); };
  EXPECT_EQ(MessageOf<EYrCliSiTefECF>([&] { t.tef->InfoECFAsString(Info::ineEstadoECF); }),
            "sem impressora");
  EXPECT_EQ(t.LogLines(), (Lines{"InfoECF: ineEstadoECF", "CliSiTef   Erro: sem impressora"}));
}

// With no handler the text is empty, so the number falls back to the default (3), and EstadoECF
// refuses the empty answer.
TEST(TYrCliSiTefECF, WithoutAnInfoHandlerTheAnswerIsEmpty) {
  EcfTest t;
  t.tef->OnInfoECF = {};
  EXPECT_EQ(t.tef->InfoECFAsString(Info::ineTotalAPagar), "");
  EXPECT_EQ(t.tef->InfoECFAsDouble(Info::ineTotalAPagar, 3), 3);
  EXPECT_THROW(t.tef->EstadoECF(), EYrCliSiTefECF);
}

// A comma or a point is read as the decimal mark and the result is rounded to cents: "-3,456"
// gives -3.46 and "0,005" gives 0.01. The whole answer must be one number: a thousands mark,
// trailing letters, an inner blank, "inf", "nan" or an overflowing exponent give the default 0.
TEST(TYrCliSiTefECF, InfoECFAsDoubleReadsCommaOrPointAndRoundsToCents) {
  const std::pair<const char*, double> cases[] = {
      {"12,50", 12.5}, {"12.50", 12.5}, {" 7 ", 7},   {"-3,456", -3.46}, {"0,005", 0.01},
      {"+4", 4},       {",5", 0.5},     {"5.", 5},    {"1e2", 100},      {"abc", 0},
      {"", 0},         {"1.234,56", 0}, {"12,5x", 0}, {"1 2", 0},        {"-", 0},
      {"e5", 0},       {"inf", 0},      {"nan", 0},   {"1e", 0},         {"1e999", 0},
  };
  for (const auto& [resposta, valor] : cases) {
    EcfTest t;
    t.resposta = resposta;
    EXPECT_DOUBLE_EQ(t.tef->InfoECFAsDouble(Info::ineTotalAPagar, 0), valor) << resposta;
  }
}

// With the default -98787158, an unreadable answer raises instead of returning the default; an
// answer that reads as that same number raises even with default 0. A good answer still returns
// normally with that default.
TEST(TYrCliSiTefECF, InfoECFAsDoubleRaisesForTheInvalidValueMarker) {
  EcfTest t;
  t.resposta = "abc";
  EXPECT_EQ(
      MessageOf<EYrCliSiTefErro>([&] { t.tef->InfoECFAsDouble(Info::ineTotalAPagar, -98787158); }),
      "Erro na conversão do Valor Retornado de: OnInfoECF( ineTotalAPagar)");
  t.resposta = "-98787158";
  EXPECT_THROW(t.tef->InfoECFAsDouble(Info::ineSubTotal, 0), EYrCliSiTefErro);
  t.resposta = "25,10";
  EXPECT_DOUBLE_EQ(t.tef->InfoECFAsDouble(Info::ineSubTotal, -98787158), 25.1);
}

// The handler gets `retorno` preset to -1 and the component's own Resp. A positive answer is
// returned as is; 0 means the print failed; any negative answer, like no handler at all, means the
// operation was not handled. On failure the error is logged after the command line.
TEST(TYrCliSiTefECF, ComandarECFReturnsWhatTheHandlerDidAndRaisesOtherwise) {
  struct Case {
    int retorno;  // what the handler sets; 1000: no handler
    const char* error;
  };
  const Case cases[] = {
      {1, ""},
      {7, ""},
      {0, "Erro ao imprimir comprovante \"TEF\""},
      {-1, "Operação [opeCancelaCupom] não tratada em \"OnComandaECF\""},
      {-5, "Operação [opeCancelaCupom] não tratada em \"OnComandaECF\""},
      {1000, "Operação [opeCancelaCupom] não tratada em \"OnComandaECF\""},
  };
  for (const Case& c : cases) {
    EcfTest t;
    Lines eventos;
    if (c.retorno != 1000) {
      t.tef->OnComandaECF = [&](OperECF operacao, TYrCliSiTefResp& resp, int& retorno) {
        eventos.push_back(EnumName(operacao) + " " + std::to_string(retorno) +
                          (&resp == &t.tef->Resp() ? " Resp" : " ?"));
        retorno = c.retorno;
      };
    }
    int resultado = 0;
    EXPECT_EQ(MessageOf<EYrCliSiTefECF>(
                  [&] { resultado = t.tef->ComandarECF(OperECF::opeCancelaCupom); }),
              c.error)
        << c.retorno;
    if (*c.error) {
      EXPECT_EQ(t.LogLines(), (Lines{"CliSiTef ComandarECF: Oper: opeCancelaCupom", c.error}))
          << c.retorno;
    } else {
      EXPECT_EQ(resultado, c.retorno);
      EXPECT_EQ(t.LogLines(), Lines{"CliSiTef ComandarECF: Oper: opeCancelaCupom"});
    }
    // Without a handler no event runs, so nothing is recorded.
    const Lines expected_events = c.retorno == 1000 ? Lines{} : Lines{"opeCancelaCupom -1 Resp"};
    EXPECT_EQ(eventos, expected_events) << c.retorno;
  }
}

// One of the ECF operations whose event reports by RetornoECF: how to set its handler to answer
// `retorno`, how to call it, and the line it logs.
struct EcfOperation {
  const char* name;
  // Sets the operation's handler to record its arguments and the `r` it receives, then answer
  // `retorno`; `eventos` is captured by reference, so that list must outlive the component's use
  // of the handler.
  std::function<void(TYrCliSiTef&, Lines&, int retorno)> wire;
  std::function<int(TYrCliSiTef&)> call;
  const char* log;
  const char* failed;       // message when the handler answers 0
  // The texts differ per operation ("tratada" or "tratado"), so each is given exactly.
  const char* not_treated;  // message when it answers below 0 or is not assigned
};

// The four operations share one check; money shows up in the events as raw currency, amount x 10
// 000.
std::vector<EcfOperation> EcfOperations() {
  using platform::Currency;
  return {
      {"ECFPagamento",
       [](TYrCliSiTef& tef, Lines& eventos, int retorno) {
         tef.OnComandaECFPagamento = [&eventos, retorno](const std::string& indice, Currency valor,
                                                         int& r) {
           eventos.push_back("Pagamento " + indice + " " + std::to_string(valor.Raw()) + " " +
                             std::to_string(r));
           r = retorno;
         };
       },
       [](TYrCliSiTef& tef) { return tef.ECFPagamento("01", 12.5); },
       "CliSiTef ECFPagamento: Indice: 01 Valor: 12,50",
       "Erro ao executar \"OnComandaECFPagamento\"", "\"OnComandaECFPagamento\" não tratada"},
      {"ECFAbreVinculado",
       [](TYrCliSiTef& tef, Lines& eventos, int retorno) {
         tef.OnComandaECFAbreVinculado = [&eventos, retorno](const std::string& coo,
                                                             const std::string& indice,
                                                             Currency valor, int& r) {
           eventos.push_back("AbreVinculado " + coo + " " + indice + " " +
                             std::to_string(valor.Raw()) + " " + std::to_string(r));
           r = retorno;
         };
       },
       [](TYrCliSiTef& tef) { return tef.ECFAbreVinculado("000123", "02", 10); },
       "CliSiTef ECFAbreVinculado: COO: 000123 Indice: 02 Valor: 10,00",
       "Erro ao executar \"OnComandaECFAbreVinculado\"",
       "\"OnComandaECFAbreVinculado\" não tratado"},
      {"ECFImprimeVia",
       [](TYrCliSiTef& tef, Lines& eventos, int retorno) {
         tef.OnComandaECFImprimeVia = [&eventos, retorno](TYrCliSiTefTipoRelatorio tipo, int via,
                                                          const std::vector<std::string>& linhas,
                                                          int& r) {
           eventos.push_back("ImprimeVia " + EnumName(tipo) + " " + std::to_string(via) + " " +
                             linhas.at(0) + " " + std::to_string(r));
           r = retorno;
         };
       },
       [](TYrCliSiTef& tef) {
         return tef.ECFImprimeVia(TYrCliSiTefTipoRelatorio::trVinculado, 2, {"LINHA"});
       },
       "CliSiTef ECFImprimeVia: trVinculado Via: 2", "Erro ao executar \"OnComandaECFImprimeVia\"",
       "\"OnComandaECFImprimeVia\" não tratado"},
      {"ECFSubtotaliza",
       [](TYrCliSiTef& tef, Lines& eventos, int retorno) {
         tef.OnComandaECFSubtotaliza = [&eventos, retorno](Currency desconto, int& r) {
           eventos.push_back("Subtotaliza " + std::to_string(desconto.Raw()) + " " +
                             std::to_string(r));
           r = retorno;
         };
       },
       [](TYrCliSiTef& tef) { return tef.ECFSubtotaliza(-1.25); },
       "CliSiTef ECFSubtotaliza: DescAcres: -1,25", "Erro ao executar \"OnComandaECFSubtotaliza\"",
       "\"OnComandaECFSubtotaliza\" não tratada"},
  };
}

// Every handler runs once, with `r` preset to -1; 12.5 is recorded as 125000 and -1.25 as -12500.
// OnComandaECF answers 1 because ECFSubtotaliza follows up with a printer command. Positive
// answers are returned; 0 gives `failed` and negatives give `not_treated`, each also as the last
// log line.
TEST(TYrCliSiTefECF, PrinterEventsStartAtMinusOneAndTheirAnswerDecides) {
  const std::string_view expected_event[] = {
      "Pagamento 01 125000 -1", "AbreVinculado 000123 02 100000 -1",
      "ImprimeVia trVinculado 2 LINHA -1", "Subtotaliza -12500 -1"};
  const std::vector<EcfOperation> operations = EcfOperations();
  for (size_t i = 0; i < operations.size(); ++i) {
    const EcfOperation& op = operations[i];
    for (int retorno : {1, 3, 0, -1, -2}) {
      EcfTest t;
      t.tef->OnComandaECF = [](OperECF, TYrCliSiTefResp&, int& r) { r = 1; };
      Lines eventos;
      op.wire(*t.tef, eventos, retorno);
      int resultado = 0;
      const std::string error = MessageOf<EYrCliSiTefECF>([&] { resultado = op.call(*t.tef); });
      const std::string expected_error = retorno > 0    ? ""
                                         : retorno == 0 ? op.failed
                                                        : op.not_treated;
      EXPECT_EQ(error, expected_error) << op.name << " " << retorno;
      EXPECT_EQ(eventos, Lines{std::string(expected_event[i])}) << op.name << " " << retorno;
      const Lines log = t.LogLines();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), op.log) << op.name;
      if (retorno > 0) {
        EXPECT_EQ(resultado, retorno) << op.name;
      } else {
        EXPECT_EQ(log.back(), expected_error) << op.name << " " << retorno;
      }
    }
  }
}

// An operation with no handler raises `not_treated`; ECFSubtotaliza is skipped because it does not
// need one.
TEST(TYrCliSiTefECF, AnUnassignedPrinterEventIsNotTreated) {
  for (const EcfOperation& op : EcfOperations()) {
    if (std::string_view(op.name) == "ECFSubtotaliza") continue;  // optional: see below
    EcfTest t;
    EXPECT_EQ(MessageOf<EYrCliSiTefECF>([&] { op.call(*t.tef); }), op.not_treated) << op.name;
  }
}

// Without OnComandaECFSubtotaliza the call returns 0 and sends opeSubTotalizaCupom; a positive
// answer is returned and followed by opeImprimePagamentos; an answer of 0 raises before any
// command is sent.
TEST(TYrCliSiTefECF, ECFSubtotalizaFollowsWithTheCommandOfItsCase) {
  EcfTest t;
  Lines comandos;
  t.tef->OnComandaECF = [&](OperECF operacao, TYrCliSiTefResp&, int& r) {
    comandos.push_back(EnumName(operacao));
    r = 1;
  };
  EXPECT_EQ(t.tef->ECFSubtotaliza(0), 0);
  EXPECT_EQ(comandos, Lines{"opeSubTotalizaCupom"});

  comandos.clear();
  t.tef->OnComandaECFSubtotaliza = [](platform::Currency, int& r) { r = 4; };
  EXPECT_EQ(t.tef->ECFSubtotaliza(0), 4);
  EXPECT_EQ(comandos, Lines{"opeImprimePagamentos"});

  comandos.clear();
  t.tef->OnComandaECFSubtotaliza = [](platform::Currency, int& r) { r = 0; };
  EXPECT_THROW(t.tef->ECFSubtotaliza(0), EYrCliSiTefECF);
  EXPECT_TRUE(comandos.empty());
}

}  // namespace
