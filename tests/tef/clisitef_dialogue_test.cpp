// The CliSiTef back-end's interactive dialogue against the in-process fake library: the start,
// every command, the values of each field and the faults of a misbehaving library or handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "clisitef_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Passo = fake_clisitef::Passo;
using Moeda = platform::Currency;

// Starts function 3 ("CRT", 12.50) and runs its dialogue over `passos` (then the final code
// `final`); returns the final code.
int Dialogo(CliSiTefTest& t, const std::vector<Passo>& passos, int final = 0,
            const std::string& NumeroCartao = "", const std::string& DataVencimento = "",
            const std::string& CVV = "", const std::string& QtdParcela = "0") {
  // Dialogo: each step is one answer of ContinuaFuncaoSiTefInterativo, and `final` is the code
  // that ends the function after the last step.
  fake_clisitef::Atual().passos.assign(passos.begin(), passos.end());
  fake_clisitef::Atual().final = final;
  TestCliSiTef& c = t.CliSiTef();
  // The start returns 10000, the code for a dialogue that goes on. A single ContinuarFuncao then
  // runs every step and returns the final code.
  EXPECT_EQ(c.IniciarFuncao(3, "CRT", Moeda::FromCents(1250), "[10];"), 10000);
  return c.ContinuarFuncao(false, NumeroCartao, DataVencimento, CVV, QtdParcela);
}

// Lines of the response's content.
Lines Conteudo(TYrCliSiTefCliSiTef& c) { return c.Resp().Conteudo().Conteudo(); }

// With inicio = 0 the start itself ends the function. No Continua call follows, and the back-end
// is left not waiting.
TEST(CliSiTefDialogue, AStartThatEndsAtOnceCallsNoContinue) {
  CliSiTefTest t;
  t.Pronto();
  fake_clisitef::Atual().inicio = 0;
  t.CliSiTef().ATV();
  EXPECT_EQ(t.Chamadas(),
            (Lines{"IniciaFuncaoSiTefInterativo(111, 0,00, 61629, 20240305, 170709, , )"}));
  EXPECT_TRUE(t.Respostas().empty());
  EXPECT_FALSE(t.CliSiTef().AguardandoResposta());
}

// Starting clears the earlier content, so field 133 is gone. The request is written as 899 lines:
// the name, the document twice and the amount in cents. An amount of 12.345 is rounded to 1235 and
// sent as "12,35".
TEST(CliSiTefDialogue, StartWritesTheRequestIntoTheResponseAndTheLog) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  c.SetOperador("Joao");
  c.Resp().Conteudo().GravaInformacao(133, 0, "velho");
  EXPECT_EQ(c.IniciarFuncao(3, "CRT", Moeda::FromDouble(12.345), "{DevolveStringQRCode=1}"), 10000);
  EXPECT_TRUE(c.IniciouRequisicao());
  EXPECT_EQ(Conteudo(c),
            (Lines{"899-100 = CRT", "899-101 = 61629", "899-102 = 61629", "899-103 = 1235"}));
  EXPECT_EQ(c.Resp().TipoGP(), TYrCliSiTefTipo::gpCliSiTef);
  EXPECT_EQ(t.Chamadas(), (Lines{"IniciaFuncaoSiTefInterativo(3, 12,35, 61629, 20240305, 170709, "
                                 "Joao, {DevolveStringQRCode=1})"}));
  EXPECT_EQ(t.LogLines(), (Lines{"*** IniciaFuncaoSiTefInterativo. Modalidade: 3 Valor: 12,35 "
                                 "Documento: 61629 Data: 20240305 Hora: 170709 Operador: Joao "
                                 "Restricoes: {DevolveStringQRCode=1}"}));
}

// Two steps plus the final call give three Continua calls. The message's trailing blanks are
// trimmed before display. After the final code, the whole content is written to the log, sorted by
// field.
TEST(CliSiTefDialogue, OneDialogueAsTheLogShowsIt) {
  CliSiTefTest t;
  t.Pronto();
  EXPECT_EQ(Dialogo(t, {{1, -1, 0, 0, "Aguarde   "}, {0, 133, 0, 0, "000042"}}), 0);
  EXPECT_EQ(t.Respostas(),
            (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=", "Continua=0 Buffer="}));
  EXPECT_EQ(t.LogLines(),
            (Lines{"*** IniciaFuncaoSiTefInterativo. Modalidade: 3 Valor: 12,50 Documento: 61629 "
                   "Data: 20240305 Hora: 170709 Operador:  Restricoes: [10];",
                   "ContinuaFuncaoSiTefInterativo, Chamando: Continua = 0 Buffer = ",
                   "ContinuaFuncaoSiTefInterativo, Retornos: STS = 10000 ProximoComando = 1 "
                   "TipoCampo = -1 Buffer = Aguarde Tam.Min = 0 Tam.Max = 0",
                   "CliSiTef DoExibeMsg: Oper: opmExibirMsgOperador Mensagem: Aguarde",
                   "ContinuaFuncaoSiTefInterativo, Chamando: Continua = 0 Buffer = ",
                   "ContinuaFuncaoSiTefInterativo, Retornos: STS = 10000 ProximoComando = 0 "
                   "TipoCampo = 133 Buffer = 000042 Tam.Min = 0 Tam.Max = 0",
                   "ContinuaFuncaoSiTefInterativo, Chamando: Continua = 0 Buffer = ",
                   "ContinuaFuncaoSiTefInterativo, Retornos: STS = 0 ProximoComando = 0 "
                   "TipoCampo = 0 Buffer =  Tam.Min = 0 Tam.Max = 0",
                   "*** ContinuaFuncaoSiTefInterativo, Finalizando: STS = 0", "133-000 = 000042",
                   "899-100 = CRT", "899-101 = 61629", "899-102 = 61629", "899-103 = 1250"}));
  EXPECT_EQ(t.CliSiTef().Resp().NSU(), "000042");
  EXPECT_FALSE(t.CliSiTef().AguardandoResposta());
}

// Each case runs one dialogue and checks the events raised and the last Continua and buffer that
// the library received. A Continua of 0 goes on, 1 goes back and -1 stops.
TEST(CliSiTefDialogue, EveryCommandWithItsAnswerAndContinua) {
  struct Case {
    const char* nome;
    std::vector<Passo> passos;
    std::function<void(CliSiTefTest&)> prepara;
    Lines eventos;
    std::string resposta;  // what the library received after the last step
  };
  // Commands 1 to 3 show text with '@' and "/n" turned into line breaks. Command 4 sets the title
  // that 21 shows, and 14 clears it. Command 21 answers with the chosen option's code, so index 1
  // of "1:Sim;2:Nao;" sends "2". Command 20 sends 0 for yes and 1 for no. Command 22 shows only
  // two known texts and then goes back. Commands 50 and 52 show QR codes only for fields 584 and
  // 4128.
  const Case cases[] = {
      {"1 operator message",
       {{1, -1, 0, 0, "LINHA1@LINHA2/nLINHA3"}},
       nullptr,
       {"ExibeMsg opmExibirMsgOperador LINHA1\r\nLINHA2\r\nLINHA3"},
       "Continua=0 Buffer="},
      {"2 customer message",
       {{2, -1, 0, 0, "Insira o cartao"}},
       nullptr,
       {"ExibeMsg opmExibirMsgCliente Insira o cartao"},
       "Continua=0 Buffer="},
      {"3 both messages",
       {{3, -1, 0, 0, "A@B"}},
       nullptr,
       {"ExibeMsg opmExibirMsgOperador A\r\nB", "ExibeMsg opmExibirMsgCliente A\r\nB"},
       "Continua=0 Buffer="},
      {"4 menu title",
       {{4, -1, 0, 0, "Forma de pagamento"}, {21, -1, 0, 0, "1:Sim;2:Nao;"}},
       [](CliSiTefTest& t) { t.menus = {{1}}; },
       {"ExibeMenu Forma de pagamento [1:Sim][2:Nao]"},
       "Continua=0 Buffer=2"},
      {"14 empties the menu title",
       {{4, -1, 0, 0, "Titulo"}, {14}, {21, -1, 0, 0, "1:A;"}},
       [](CliSiTefTest& t) { t.menus = {{0}}; },
       {"ExibeMenu  [1:A]"},
       "Continua=0 Buffer=1"},
      {"11 removes the operator's message",
       {{11}},
       nullptr,
       {kRemoveOperador},
       "Continua=0 Buffer="},
      {"12 removes the customer's message",
       {{12}},
       nullptr,
       {kRemoveCliente},
       "Continua=0 Buffer="},
      {"13 removes both", {{13}}, nullptr, {kRemoveOperador, kRemoveCliente}, "Continua=0 Buffer="},
      {"20 without text, answered no",
       {{20, -1, 0, 0, ""}},
       [](CliSiTefTest& t) { t.eventos.respostas = {mrNo}; },
       {"ExibeMsg opmYesNo CONFIRMA ?"},
       "Continua=0 Buffer=1"},
      {"20 answered yes",
       {{20, -1, 0, 0, "Confirma a venda?"}},
       [](CliSiTefTest& t) { t.eventos.respostas = {mrYes}; },
       {"ExibeMsg opmYesNo Confirma a venda?"},
       "Continua=0 Buffer=0"},
      {"21 index equal to the number of options",
       {{21, -1, 0, 0, "1:Sim;2:Nao;"}},
       [](CliSiTefTest& t) { t.menus = {{2}}; },
       {"ExibeMenu  [1:Sim][2:Nao]", kRemoveOperador, kRemoveCliente},
       "Continua=-1 Buffer="},
      {"21 nothing chosen sends the pre-set answer",
       {{21, 300, 0, 0, "1:Sim;2:Nao;"}},
       [](CliSiTefTest& t) {
         // A pre-set answer is written as "field=value". When the menu is cancelled, the answer
         // for field 300 is still sent with Continua -1.
         t.CliSiTef().Respostas() = {"300=9"};
         t.menus = {{-1}};
       },
       {"ExibeMenu  [1:Sim][2:Nao]", kRemoveOperador, kRemoveCliente},
       "Continua=-1 Buffer=9"},
      {"21 back",
       {{21, -1, 0, 0, "1:Sim;2:Nao;"}},
       [](CliSiTefTest& t) {
         // The menu returns index 0 with the back flag set, which sends Continua 1 with an empty
         // buffer.
         t.menus = {{0, true}};
       },
       {"ExibeMenu  [1:Sim][2:Nao]", kRemoveOperador, kRemoveCliente},
       "Continua=1 Buffer="},
      {"21 option 3:Outros",
       {{21, -1, 0, 0, "1:Credito;2:Debito;3:Outros;"}},
       [](CliSiTefTest& t) { t.menus = {{2}}; },
       {"ExibeMenu  [1:Credito][2:Debito][3:Outros]"},
       "Continua=0 Buffer=3"},
      {"21 option without a colon",
       {{21, -1, 0, 0, "Sim;Nao;"}},
       [](CliSiTefTest& t) { t.menus = {{0}}; },
       {"ExibeMenu  [Sim][Nao]"},
       "Continua=0 Buffer="},
      {"22 Unauthorized with blanks",
       {{22, -1, 0, 0, "  Unauthorized  "}},
       nullptr,
       {"ExibeMsg opmExcept   Unauthorized", kRemoveOperador, kRemoveCliente},
       "Continua=1 Buffer="},
      {"22 transaction already made",
       {{22, -1, 0, 0, "Transacao ja efetuada"}},
       nullptr,
       {"ExibeMsg opmOK Transação já efetuada no sitef\r\nImprima o ultimo comprovante de "
        "pagamento e informe o pagamento manual.",
        kRemoveOperador, kRemoveCliente},
       "Continua=1 Buffer="},
      {"22 any other text is not shown",
       {{22, -1, 0, 0, "Retire o cartao"}},
       nullptr,
       {kRemoveOperador, kRemoveCliente},
       "Continua=1 Buffer="},
      {"23 not interrupted",
       {{23, 200, 0, 0, ""}},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"200=P"}; },
       {"AguardaResp 23 0"},
       "Continua=0 Buffer=P"},
      {"23 interrupted",
       {{23, -1, 0, 0, ""}},
       [](CliSiTefTest& t) { t.interrupcoes = {true}; },
       {"AguardaResp 23 0", kRemoveOperador, kRemoveCliente},
       "Continua=-1 Buffer="},
      {"35 bar code",
       {{35, 530, 1, 48, "Codigo de barras"}},
       [](CliSiTefTest& t) { t.campos = {{"8467"}}; },
       {"ObtemCampo Codigo de barras 1 48 530 tcBarCode []"},
       "Continua=0 Buffer=8467"},
      {"50 QR code",
       {{50, 584, 0, 0, "0002010102"}},
       nullptr,
       {"ExibeQRCode 0002010102"},
       "Continua=0 Buffer="},
      {"50 another field", {{50, 585, 0, 0, "x"}}, nullptr, {}, "Continua=0 Buffer="},
      {"52 QR code on the screen",
       {{52, 4128, 0, 0, "A@B"}},
       nullptr,
       {"ExibeMsg opmQRCode A\r\nB"},
       "Continua=0 Buffer="},
      {"52 another field shows both",
       {{52, 1, 0, 0, "A"}},
       nullptr,
       {"ExibeMsg opmExibirMsgOperador A", "ExibeMsg opmExibirMsgCliente A"},
       "Continua=0 Buffer="},
      {"99 with a pre-set answer",
       {{99, 500, 0, 0, "?"}},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"500=X"}; },
       {},
       "Continua=0 Buffer=X"},
      {"an unknown negative command", {{-7, -1, 0, 0, "x"}}, nullptr, {}, "Continua=0 Buffer="},
  };
  // A fresh test per case keeps menus, answers and events apart. The library sees one call per
  // step plus the final one.
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    if (c.prepara) c.prepara(t);
    EXPECT_EQ(Dialogo(t, c.passos), 0) << c.nome;
    EXPECT_EQ(t.eventos.eventos, c.eventos) << c.nome;
    ASSERT_EQ(t.Respostas().size(), c.passos.size() + 1) << c.nome;
    EXPECT_EQ(t.Respostas().back(), c.resposta) << c.nome;
  }
}

// With CRT operation 2 or 3, some two-option menus are answered without being shown. Matching is
// case-sensitive, so "a vista" is shown. Under operation 3, "A Vista" follows the instalments:
// "01" answers 1 and "03" answers 2. The VISA menu is shown only under 3. A shown menu picks index
// 1, which sends "2".
TEST(CliSiTefDialogue, MenusAnsweredByThemselvesForCreditCodes2And3) {
  struct Case {
    int operacao;
    std::string menu, QtdParcela;
    std::string resposta;  // empty: the menu is shown
  } cases[] = {
      {2, "1:Magnetico/Chip;2:Digitado;", "0", "1"},
      {2, "1:VISA ELECTRON;2:VISA;", "0", "1"},
      {2, "1:A Vista;2:Parcelado;", "0", "1"},
      {2, "1:a vista;2:Parcelado;", "0", ""},
      {3, "1:Magnetico/Chip;2:Digitado;", "0", "1"},
      {3, "1:VISA ELECTRON;2:VISA;", "0", ""},
      {3, "1:A Vista;2:Parcelado;", "01", "1"},
      {3, "1:A Vista;2:Parcelado;", "03", "2"},
      {3, "1:Magnetico/Chip;2:Digitado;3:Outro;", "0", ""},
      {0, "1:A Vista;2:Parcelado;", "01", ""},
  };
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    t.CliSiTef().SetOperacaoCRT(c.operacao);
    t.menus = {{1}};
    Dialogo(t, {{21, -1, 0, 0, c.menu}}, 0, "", "", "", c.QtdParcela);
    const std::string caso = std::to_string(c.operacao) + " " + c.menu + " " + c.QtdParcela;
    EXPECT_EQ(t.eventos.eventos.empty(), !c.resposta.empty()) << caso;
    EXPECT_EQ(t.Respostas().back(), "Continua=0 Buffer=" + (c.resposta.empty() ? "2" : c.resposta))
        << caso;
  }
}

// The content keeps the last value of a repeated field, as with 133 and 800. The component's NSU
// and HASH keep the first, while Resp().NSU() follows the content. Field 15 "1" is stored as
// "True". The receipt's newline is stored escaped but split into the image lines. Field 732 is
// shown split at '@' but stored raw. Field 500 asks for the password.
TEST(CliSiTefDialogue, ReturnedValuesGoToTheResponseAndTheComponent) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  TYrCliSiTef& tef = *t.tef;
  EXPECT_EQ(Dialogo(t, {{0, 15, 0, 0, "1"},
                        {0, 106, 0, 0, "carteira"},
                        {0, 107, 0, 0, "Nome"},
                        {0, 108, 0, 0, "Bandeira"},
                        {0, 109, 0, 0, "10,00"},
                        {0, 131, 0, 0, "00051"},
                        {0, 132, 0, 0, "00001"},
                        {0, 133, 0, 0, "111111"},
                        {0, 133, 0, 0, "222222"},
                        {0, 134, 0, 0, "333333"},
                        {0, 135, 0, 0, "AUT123"},
                        {0, 500, 0, 0, "Senha do supervisor"},
                        {0, 502, 0, 0, "12345678909"},
                        {0, 503, 0, 0, "12345678000199"},
                        {0, 504, 0, 0, "11999999999"},
                        {0, 732, 0, 0, "Leve@o cupom"},
                        {0, 800, 0, 0, "HASH1"},
                        {0, 800, 0, 0, "HASH2"},
                        {0, 121, 0, 0, "LINHA 1\nLINHA 2"}}),
            0);
  EXPECT_EQ(t.eventos.eventos, (Lines{"ObterSenha Senha do supervisor",
                                      "ExibeMsg opmExibirMsgOperador Leve\r\no cupom"}));
  EXPECT_EQ(
      Conteudo(c),
      (Lines{"015-000 = True",         "106-000 = carteira",       "107-000 = Nome",
             "108-000 = Bandeira",     "109-000 = 10,00",          "121-000 = LINHA 1\\x0ALINHA 2",
             "131-000 = 00051",        "132-000 = 00001",          "133-000 = 222222",
             "134-000 = 333333",       "135-000 = AUT123",         "500-000 = Senha do supervisor",
             "502-000 = 12345678909",  "503-000 = 12345678000199", "504-000 = 11999999999",
             "732-000 = Leve@o cupom", "800-000 = HASH2",          "899-100 = CRT",
             "899-101 = 61629",        "899-102 = 61629",          "899-103 = 1250"}));
  EXPECT_EQ(c.Resp().NSU(), "222222");
  EXPECT_EQ(c.Resp().ImagemComprovante1aVia(), (Lines{"LINHA 1", "LINHA 2"}));
  EXPECT_EQ(tef.CodigoRede(), "00051");
  EXPECT_EQ(tef.CodigoBandeira(), "00001");
  EXPECT_EQ(tef.CodigoNsu(), "111111");
  EXPECT_EQ(tef.CodigoNSUHost(), "333333");
  EXPECT_EQ(tef.CodigoAutorizacao(), "AUT123");
  EXPECT_EQ(c.CodigoHASH(), "HASH1");
  EXPECT_FALSE(c.Reimpressao());
  EXPECT_FALSE(c.Devolucao());
}

// The empty third dialogue clears Reimpressao, so the flags are reset for each dialogue. The true
// value after the second dialogue therefore comes from its field 57, while Devolucao needs field
// 110.
TEST(CliSiTefDialogue, ReprintAndRefundAreMarkedForTheirDialogueOnly) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  Dialogo(t, {{0, 56, 0, 0, "REIMPRESSAO"}, {0, 110, 0, 0, "1"}});
  EXPECT_TRUE(c.Reimpressao());
  EXPECT_TRUE(c.Devolucao());
  Dialogo(t, {{0, 57, 0, 0, "X"}});
  EXPECT_TRUE(c.Reimpressao());
  EXPECT_FALSE(c.Devolucao());
  Dialogo(t, {});
  EXPECT_FALSE(c.Reimpressao());
}

// The second dialogue has no 133 or 800, and the codes those fields gave in the first dialogue are
// cleared rather than kept.
TEST(CliSiTefDialogue, TheComponentsCodesAreThoseOfTheLastDialogue) {
  CliSiTefTest t;
  t.Pronto();
  Dialogo(t, {{0, 131, 0, 0, "REDE1"}, {0, 133, 0, 0, "111"}, {0, 800, 0, 0, "H1"}});
  EXPECT_EQ(t.tef->CodigoRede(), "REDE1");
  Dialogo(t, {{0, 131, 0, 0, "REDE2"}, {0, 135, 0, 0, "AUT"}});
  EXPECT_EQ(t.tef->CodigoRede(), "REDE2");
  EXPECT_EQ(t.tef->CodigoNsu(), "");
  EXPECT_EQ(t.tef->CodigoAutorizacao(), "AUT");
  EXPECT_EQ(t.CliSiTef().CodigoHASH(), "");
}

// Fields 501, 502 and 506 are answered from pre-set answers without a prompt, as empty when none
// is set. Card number and expiry come from the arguments and are stored masked. Field 505 uses any
// instalment argument other than "0" and "01", and otherwise prompts. Cancellation values feed
// 515, 516 and 146. Money answers always use a comma and two decimals.
TEST(CliSiTefDialogue, FieldAnswersComeFromTheirSources) {
  struct Case {
    const char* nome;
    Passo passo;
    std::function<void(CliSiTefTest&)> prepara;
    std::vector<std::string> argumentos;  // NumeroCartao, DataVencimento, CVV, QtdParcela
    Lines eventos;
    std::string resposta;
    std::string guardado;  // the content line of the field, "" when none
  };
  // This cancellation state answers field 515 as the date in ddmmyyyy (09122026), 516 as the NSU
  // and 146 as the value "10,50".
  auto cancelando = [](CliSiTefTest& t) {
    TestCliSiTef& c = t.CliSiTef();
    c.SetCancelandoTransacaoTEF(true);
    c.SetCancelandoTransacaoDATA(DateTime(2026, 12, 9, 15, 30));
    c.SetCancelandoTransacaoNSU("000123");
    c.SetCancelandoTransacaoVALOR(Moeda::FromCents(1050));
  };
  // Arguments with no card data and QtdParcela "0".
  const std::vector<std::string> semCartao = {"", "", "", "0"};
  const Case cases[] = {
      {"501 pre-set",
       {30, 501, 1, 1, "Pessoa"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"501=1"}; },
       semCartao,
       {},
       "Continua=0 Buffer=1",
       ""},
      {"502 pre-set even empty",
       {30, 502, 1, 14, "CPF"},
       nullptr,
       semCartao,
       {},
       "Continua=0 Buffer=",
       ""},
      {"506 pre-set",
       {30, 506, 8, 8, "Data"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"506=09122026"}; },
       semCartao,
       {},
       "Continua=0 Buffer=09122026",
       ""},
      {"514 with the CVV given",
       {30, 514, 3, 4, "CVV"},
       nullptr,
       {"4111", "1228", "123", "0"},
       {},
       "Continua=0 Buffer=123",
       ""},
      {"514 asked",
       {30, 514, 3, 4, "Codigo de seguranca"},
       [](CliSiTefTest& t) { t.campos = {{"987"}}; },
       semCartao,
       {"ObtemCampo Codigo de seguranca 3 4 514 tcSeguranca []"},
       "Continua=0 Buffer=987",
       ""},
      {"500 password",
       {30, 500, 0, 0, "Senha"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"500=S"}; },
       semCartao,
       {"ObterSenha Senha"},
       "Continua=0 Buffer=S",
       ""},
      {"515 of a cancellation",
       {30, 515, 8, 8, "Data"},
       cancelando,
       semCartao,
       {},
       "Continua=0 Buffer=09122026",
       "515-000 = 09122026"},
      {"516 of a cancellation",
       {30, 516, 1, 12, "NSU"},
       cancelando,
       semCartao,
       {},
       "Continua=0 Buffer=000123",
       "516-000 = 000123"},
      {"146 of a cancellation",
       {30, 146, 1, 12, "Valor"},
       cancelando,
       semCartao,
       {},
       "Continua=0 Buffer=10,50",
       "146-000 = 10,50"},
      {"515 asked outside a cancellation",
       {30, 515, 8, 8, "Data"},
       [](CliSiTefTest& t) { t.campos = {{"01012024"}}; },
       semCartao,
       {"ObtemCampo Data 8 8 515 tcString []"},
       "Continua=0 Buffer=01012024",
       "515-000 = 01012024"},
      {"512 typed card",
       {30, 512, 13, 19, "Cartao"},
       nullptr,
       {"4111111111111111", "1228", "", "0"},
       {},
       "Continua=0 Buffer=4111111111111111",
       "512-000 = ****************"},
      {"513 typed expiry",
       {30, 513, 4, 4, "Vencimento"},
       nullptr,
       {"4111111111111111", "1228", "", "0"},
       {},
       "Continua=0 Buffer=1228",
       "513-000 = ****"},
      {"512 asked",
       {30, 512, 13, 19, "Cartao"},
       [](CliSiTefTest& t) { t.campos = {{"5555444433331111"}}; },
       semCartao,
       {"ObtemCampo Cartao 13 19 512 tcString []"},
       "Continua=0 Buffer=5555444433331111",
       "512-000 = ****************"},
      {"505 with 03",
       {30, 505, 1, 2, "Parcelas"},
       nullptr,
       {"", "", "", "03"},
       {},
       "Continua=0 Buffer=03",
       "505-000 = 03"},
      {"505 with 0 asks",
       {30, 505, 1, 2, "Parcelas"},
       [](CliSiTefTest& t) { t.campos = {{"04"}}; },
       semCartao,
       {"ObtemCampo Parcelas 1 2 505 tcString []"},
       "Continua=0 Buffer=04",
       "505-000 = 04"},
      {"505 with 01 asks like any field",
       {30, 505, 1, 2, "Parcelas"},
       [](CliSiTefTest& t) { t.campos = {{"1"}}; },
       {"", "", "", "01"},
       {"ObtemCampo Parcelas 1 2 505 tcString []"},
       "Continua=0 Buffer=1",
       "505-000 = 1"},
      {"505 with 01 in a typed-card sale",
       {30, 505, 1, 2, "Parcelas"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"505=1"}; },
       {"4111111111111111", "", "", "01"},
       {},
       "Continua=0 Buffer=1",
       "505-000 = 1"},
      {"another field in a typed-card sale",
       {30, 507, 1, 2, "Campo"},
       nullptr,
       {"4111111111111111", "", "", "0"},
       {},
       "Continua=0 Buffer=",
       ""},
      {"another field starts from the pre-set answer",
       {30, 507, 1, 2, "Campo"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"507=PR"}; },
       semCartao,
       {"ObtemCampo Campo 1 2 507 tcString [PR]"},
       "Continua=0 Buffer=PR",
       "507-000 = PR"},
      {"a cancelled prompt is still stored",
       {30, 507, 1, 2, "Campo"},
       [](CliSiTefTest& t) {
         // The prompt yields "AB" and is cancelled. The text is still sent with Continua -1 and
         // stored.
         t.campos = {{"AB", false}};
       },
       semCartao,
       {"ObtemCampo Campo 1 2 507 tcString []", kRemoveOperador, kRemoveCliente},
       "Continua=-1 Buffer=AB",
       "507-000 = AB"},
      {"a prompt left with back",
       {30, 507, 1, 2, "Campo"},
       [](CliSiTefTest& t) {
         // The prompt is left with back: Continua 1, an empty answer, and nothing stored.
         t.campos = {{"", true, true}};
       },
       semCartao,
       {"ObtemCampo Campo 1 2 507 tcString []", kRemoveOperador, kRemoveCliente},
       "Continua=1 Buffer=",
       ""},
      {"517 pre-set, untrimmed",
       {31, 517, 0, 0, "Cheque"},
       [](CliSiTefTest& t) { t.CliSiTef().Respostas() = {"517= 0:123 "}; },
       semCartao,
       {},
       "Continua=0 Buffer= 0:123 ",
       ""},
      {"517 asked",
       {31, 517, 0, 0, "Leia o cheque"},
       [](CliSiTefTest& t) {
         // A pre-set answer of blanks does not count, so the cheque prompt appears, with the
         // blanks as its starting text.
         t.CliSiTef().Respostas() = {"517=  "};
         t.campos = {{"1:CMC7"}};
       },
       semCartao,
       {"ObtemCheque Leia o cheque 517 tcString [  ]"},
       "Continua=0 Buffer=1:CMC7",
       ""},
      {"31 another field",
       {31, 518, 1, 30, "CMC7"},
       [](CliSiTefTest& t) { t.campos = {{"X"}}; },
       semCartao,
       {"ObtemCampo CMC7 1 30 518 tcCMC7 []"},
       "Continua=0 Buffer=X",
       ""},
      {"34 money with a point",
       {34, 130, 1, 12, "Valor do saque"},
       [](CliSiTefTest& t) { t.campos = {{"12.5"}}; },
       semCartao,
       {"ObtemCampo Valor do saque 1 12 130 tcCurrency []"},
       "Continua=0 Buffer=12,50",
       ""},
      {"34 money with a comma",
       {34, 130, 1, 12, "Valor"},
       [](CliSiTefTest& t) { t.campos = {{" 7,125 "}}; },
       semCartao,
       {"ObtemCampo Valor 1 12 130 tcCurrency []"},
       "Continua=0 Buffer=7,13",
       ""},
      {"34 not a number",
       {34, 130, 1, 12, "Valor"},
       [](CliSiTefTest& t) { t.campos = {{"abc"}}; },
       semCartao,
       {"ObtemCampo Valor 1 12 130 tcCurrency []"},
       "Continua=0 Buffer=0,00",
       ""},
      {"34 value of a cancellation",
       {34, 146, 1, 12, "Valor"},
       cancelando,
       semCartao,
       {},
       "Continua=0 Buffer=10,50",
       "146-000 = 10,50"},
      {"34 boarding fee not given",
       {34, 130, 1, 12, "Forneca a taxa de embarque"},
       nullptr,
       semCartao,
       {},
       "Continua=0 Buffer=0,00",
       ""},
      {"34 boarding fee given",
       {34, 130, 1, 12, "Forneca a taxa de embarque"},
       [](CliSiTefTest& t) {
         // Without this flag, the boarding-fee prompt is answered "0,00" with no event, as the
         // case before shows.
         t.tef->SetFornecerTaxaDeEmbarque(true);
         t.campos = {{"3"}};
       },
       semCartao,
       {"ObtemCampo Forneca a taxa de embarque 1 12 130 tcCurrency []"},
       "Continua=0 Buffer=3,00",
       ""},
      {"34 service fee not given",
       {34, 130, 1, 12, "Forneca a taxa de servico"},
       nullptr,
       semCartao,
       {},
       "Continua=0 Buffer=0,00",
       ""},
      {"34 service fee given",
       {34, 130, 1, 12, "Forneca a taxa de servico"},
       [](CliSiTefTest& t) {
         // The service fee follows the same rule as the boarding fee, under its own flag.
         t.tef->SetFornecerTaxaDeServico(true);
         t.campos = {{"1,5"}};
       },
       semCartao,
       {"ObtemCampo Forneca a taxa de servico 1 12 130 tcCurrency []"},
       "Continua=0 Buffer=1,50",
       ""},
      {"34 Visa Electron withdrawal",
       {34, 130, 1, 12, "VISA ELECTRON\nSAQUE"},
       nullptr,
       semCartao,
       {},
       "Continua=0 Buffer=0,00",
       ""},
  };
  // Each case gets a fresh test object. The four arguments are taken in the order NumeroCartao,
  // DataVencimento, CVV, QtdParcela.
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    if (c.prepara) c.prepara(t);
    const std::vector<std::string>& a = c.argumentos;
    EXPECT_EQ(Dialogo(t, {c.passo}, 0, a[0], a[1], a[2], a[3]), 0) << c.nome;
    EXPECT_EQ(t.eventos.eventos, c.eventos) << c.nome;
    EXPECT_EQ(t.Respostas().back(), c.resposta) << c.nome;
    std::string guardado;
    for (const std::string& linha : Conteudo(t.CliSiTef())) {
      // The field code is padded to three digits to match the content's prefix; 515 gives "515-".
      // The last matching line wins.
      if (linha.rfind(ZeroPadded(c.passo.campo, 3) + "-", 0) == 0) guardado = linha;
    }
    EXPECT_EQ(guardado, c.guardado) << c.nome;
  }
}

// With '.' as the regional separator, the typed "12,5" is still sent as "12,50". The automatic
// zero for the VISA ELECTRON withdrawal follows the region as "0.00". The first response is the
// dialogue's opening call.
TEST(CliSiTefDialogue, ZeroAmountsFollowTheRegionalSeparatorAndTypedOnesAlwaysUseAComma) {
  CliSiTefTest t(nullptr, '.');
  t.Pronto();
  t.campos = {{"12,5"}};
  Dialogo(t, {{34, 130, 1, 12, "Valor"}, {34, 130, 1, 12, "VISA ELECTRON\nSAQUE"}});
  EXPECT_EQ(t.Respostas(),
            (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=12,50", "Continua=0 Buffer=0.00"}));
}

// The instalments typed at the 505 prompt decide the later menu under operation 3: "01" answers 1
// and "04" answers 2.
TEST(CliSiTefDialogue, InstalmentsTypedByTheOperatorDecideALaterMenu) {
  for (const std::string parcelas : {"01", "04"}) {
    CliSiTefTest t;
    t.Pronto();
    t.CliSiTef().SetOperacaoCRT(3);
    t.campos = {{parcelas}};
    Dialogo(t, {{30, 505, 1, 2, "Parcelas"}, {21, -1, 0, 0, "1:A Vista;2:Parcelado;"}});
    EXPECT_EQ(t.Respostas().back(),
              std::string("Continua=0 Buffer=") + (parcelas == "01" ? "1" : "2"))
        << parcelas;
  }
}

// The QtdParcela "abc" fails its integer conversion when field 505 arrives. The error reaches the
// caller, but the dialogue is ended and the content dump still happens. The NSU from the earlier
// step is kept.
TEST(CliSiTefDialogue, InstalmentsThatAreNoNumberEndTheDialogueWithTheConversionError) {
  CliSiTefTest t;
  t.Pronto();
  EXPECT_EQ(
      MessageOf<std::invalid_argument>([&] {
        Dialogo(t, {{0, 133, 0, 0, "000042"}, {30, 505, 1, 2, "Parcelas"}}, 0, "", "", "", "abc");
      }),
      "'abc' is not a valid integer value");
  TestCliSiTef& c = t.CliSiTef();
  EXPECT_FALSE(c.AguardandoResposta());
  EXPECT_EQ(c.Resp().NSU(), "000042");
  EXPECT_EQ(t.LogLines().back(), "899-103 = 1250");
}

// The library receives the typed values, but the log shows one asterisk per character. The content
// holds none of them.
TEST(CliSiTefDialogue, CardDataNeverReachesTheLogOrTheContent) {
  CliSiTefTest t;
  t.Pronto();
  t.campos = {{"5555444433331111"}, {"0129"}, {"321"}};
  Dialogo(t, {{30, 512, 13, 19, "Cartao"}, {30, 513, 4, 4, "Vencimento"}, {30, 514, 3, 3, "CVV"}});
  EXPECT_EQ(t.Respostas(), (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=5555444433331111",
                                  "Continua=0 Buffer=0129", "Continua=0 Buffer=321"}));
  const std::string log = ReadTextFile(t.LogPath());
  for (const std::string segredo : {"5555444433331111", "0129", "321"}) {
    EXPECT_EQ(log.find(segredo), std::string::npos) << segredo;
    for (const std::string& linha : Conteudo(t.CliSiTef())) {
      EXPECT_EQ(linha.find(segredo), std::string::npos) << linha;
    }
  }
  EXPECT_NE(log.find("Chamando: Continua = 0 Buffer = ****************\r\n"), std::string::npos);
  EXPECT_NE(log.find("Chamando: Continua = 0 Buffer = ****\r\n"), std::string::npos);
  EXPECT_NE(log.find("Chamando: Continua = 0 Buffer = ***\r\n"), std::string::npos);
}

// --- A library or a handler that misbehaves ---

TEST(CliSiTefDialogue, OddLengthsAndTextsReachTheHandlersAsTheyCame) {
  // Negative and out-of-range lengths reach the handler unchanged. The text reaches it converted,
  // as the expected event line shows.
  CliSiTefTest t;
  t.Pronto();
  t.campos = {{"1"}, {"2"}};
  Dialogo(t, {{30, 507, -5, 32767, "Opera\xE7\xE3o"}, {30, 508, 0, -1, ""}});
  EXPECT_EQ(t.eventos.eventos, (Lines{"ObtemCampo Operação -5 32767 507 tcString []",
                                      "ObtemCampo  0 -1 508 tcString []"}));
}

// With no terminating zero, the whole buffer is read: 20001 'A's, one more than an answer may
// hold.
TEST(CliSiTefDialogue, ABufferWithoutAZeroByteIsReadUpToItsEnd) {
  CliSiTefTest t;
  t.Pronto();
  Passo cheio{1, -1, 0, 0, ""};
  cheio.sem_zero = true;
  Dialogo(t, {cheio});
  ASSERT_EQ(t.eventos.eventos.size(), 1u);
  EXPECT_EQ(t.eventos.eventos[0], "ExibeMsg opmExibirMsgOperador " + std::string(20001, 'A'));
}

// A 25000-byte answer is cut to 20000, and the cut is logged with both sizes.
TEST(CliSiTefDialogue, AnAnswerLongerThanTheBufferIsCutToFit) {
  CliSiTefTest t;
  t.Pronto();
  t.campos = {{std::string(25000, 'x')}};
  Dialogo(t, {{30, 507, 0, 0, "Campo"}});
  EXPECT_EQ(t.Respostas().back(), "Continua=0 Buffer=" + std::string(20000, 'x'));
  const Lines log = t.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "ContinuaFuncaoSiTefInterativo, Resposta de 25000 bytes cortada em 20000"),
            log.end());
}

// The menu handler raises at the second step. The third step is still answered, with Continua -1,
// until the library ends. Responses[0] and [1] are the opening call and the reply to 133. The
// exception then reaches the caller, and the back-end is ready again.
TEST(CliSiTefDialogue, AHandlerThatRaisesEndsTheDialogueAndReachesTheCaller) {
  CliSiTefTest t;
  t.Pronto();
  t.tef->OnExibeMenu = [](const std::string&, const std::vector<std::string>&, int&, bool&) {
    throw std::runtime_error("conexão perdida");
  };
  EXPECT_EQ(MessageOf([&] {
              Dialogo(t, {{0, 133, 0, 0, "000042"}, {21, -1, 0, 0, "1:A;"}, {3, -1, 0, 0, "X"}});
            }),
            "conexão perdida");
  TestCliSiTef& c = t.CliSiTef();
  EXPECT_FALSE(c.AguardandoResposta());
  EXPECT_EQ(c.Resp().NSU(), "000042");
  // The library was told to stop (Continua -1) until it ended the function.
  const Lines respostas = t.Respostas();
  ASSERT_EQ(respostas.size(), 4u);
  EXPECT_EQ(respostas[2].rfind("Continua=-1 ", 0), 0u);
  EXPECT_EQ(respostas[3].rfind("Continua=-1 ", 0), 0u);
  EXPECT_EQ(t.LogLines().back(), "899-103 = 1250");
  // The back-end takes the next function.
  EXPECT_EQ(c.IniciarFuncao(3, "CRT", Moeda::FromCents(100), ""), 10000);
}

// While the dialogue waits in AguardaResp, a second start raises before calling the library, so
// the only start recorded is the first.
TEST(CliSiTefDialogue, ASecondStartWhileADialogueWaitsIsRefused) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  std::string erro;
  t.tef->OnAguardaResp = [&](const std::string&, int, bool&) {
    erro = MessageOf<EYrCliSiTefErro>([&] { c.IniciarFuncao(2, "CRT", Moeda(), ""); });
    EXPECT_TRUE(t.tef->AguardandoResposta());
  };
  Dialogo(t, {{23}});
  EXPECT_EQ(erro, "Requisição anterior não concluida");
  EXPECT_EQ(std::count_if(t.Chamadas().begin(), t.Chamadas().end(),
                          [](const std::string& chamada) {
                            return chamada.rfind("IniciaFuncaoSiTefInterativo", 0) == 0;
                          }),
            1);
}

// Without Inicializar, both the start and the continue raise the start error and leave no request
// or wait behind.
TEST(CliSiTefDialogue, WithoutTheLibraryBoundNothingStarts) {
  CliSiTefTest t;
  TestCliSiTef& c = t.CliSiTef();
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.IniciarFuncao(3, "CRT", Moeda(), ""); }),
            "Erro ao iniciar \"TEF\"");
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.ContinuarFuncao(false, "", "", "", "0"); }),
            "Erro ao iniciar \"TEF\"");
  EXPECT_FALSE(c.IniciouRequisicao());
  EXPECT_FALSE(c.AguardandoResposta());
}

// LeTrilha3 first writes "ID Amigo" to the pinpad and then reads. The answer string passed in is
// left untouched. The text between the leading ';' and the '=' of the final buffer becomes
// IDAmigo.
TEST(CliSiTefDialogue, TheLoyaltyReadTakesTenBytesAfterTheFirst) {
  CliSiTefTest t;
  t.Pronto();
  fake_clisitef::Atual().trilha3 = 10000;
  fake_clisitef::Atual().passos = {{3, -1, 0, 0, "Passe o cartao"}};
  fake_clisitef::Atual().final = 0;
  // The library leaves the identifier in the buffer with its final code.
  fake_clisitef::Atual().passos.push_back({0, 0, 0, 0, ";6036000001=4912", 0});
  platform::AnsiString resposta = "intocada";
  EXPECT_EQ(t.CliSiTef().LerTrilha3(resposta), 0);
  EXPECT_EQ(resposta, "intocada");
  EXPECT_EQ(t.tef->IDAmigo(), "6036000001");
  EXPECT_EQ(t.Chamadas().front(), "EscreveMensagemPermanentePinPad(ID Amigo)");
  EXPECT_EQ(t.Chamadas()[1], "LeTrilha3(ID Amigo)");
}

// --- Messages ---

TEST(CliSiTefDialogue, EveryFinalCodeHasItsMessage) {
  // The codes -1 to -6 have fixed texts, and other negative codes report the operator off-line
  // with the code. Positive codes report a denial with the code, and 0 shows nothing.
  struct Case {
    int sts;
    std::string mensagem;
  } cases[] = {
      {-1, "Módulo não inicializado"},
      {-2, "Operação cancelada pelo operador"},
      {-3, "Fornecida uma modalidade inválida"},
      {-4, "Falta de memória para rodar a função"},
      {-5,
       "Não foi possivel realizar a conexão com o servidor SiTef\r\nPor favor tente mais "
       "tarde..."},
      {-6, "Operação cancelada pelo usuário"},
      {-7, "Operadora do cartão de crédito off-line (-7)"},
      {-100, "Operadora do cartão de crédito off-line (-100)"},
      {1, "Negada pelo autorizador (1)"},
      {51, "Negada pelo autorizador (51)"},
  };
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.CliSiTef().ExibirErro(c.sts);
    EXPECT_EQ(t.eventos.eventos, (Lines{"ExibeMsg opmExcept " + c.mensagem})) << c.sts;
  }
  CliSiTefTest t;
  t.CliSiTef().ExibirErro(0);
  EXPECT_TRUE(t.eventos.eventos.empty());
}

// Both '@' and "/n" become CRLF, one break per mark. A lone '/' is left as it is.
TEST(CliSiTefDialogue, MessagesBreakLinesAtTheLibrarysMarks) {
  struct Case {
    std::string texto, esperado;
  } cases[] = {
      {"LINHA1@LINHA2/nLINHA3", "LINHA1\r\nLINHA2\r\nLINHA3"},
      {"@@", "\r\n\r\n"},
      {"a/n/nb", "a\r\n\r\nb"},
      {"sem marcas", "sem marcas"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TYrCliSiTefCliSiTef::FormatarMensagem(c.texto), c.esperado) << c.texto;
  }
}

}  // namespace
