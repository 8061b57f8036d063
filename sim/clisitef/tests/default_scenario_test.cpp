// The built-in scenario, driven the way the CliSiTef back-end drives the real library.
#include <map>
#include <string>
#include <vector>

#include "file_version.h"
#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

// The back-end's part with an operator who makes fixed choices: menus answered by their text,
// fields by their code, command-23 questions left uninterrupted unless asked otherwise.
struct Operator {
  std::map<std::string, std::string> menus;  // menu text -> option code
  std::map<int, std::string> fields;         // field code -> typed answer
  int interrupt_at_poll = 0;                 // 1-based command 23 to interrupt; 0 none

  std::map<int, std::string> returned;  // command 0 fields
  std::vector<int> commands;
  std::vector<int> asked_fields;  // field codes of commands 30 and 34, in order
  int polls = 0;

  // Answers one step the way the back-end would, as a pair of typed answer and Continua. Every
  // step is logged in `commands`, and command 0 fields are kept in `returned`. A menu or field the
  // operator has no entry for records a test failure and answers Continua -1, so an unplanned step
  // stops the dialogue instead of looping.
  std::pair<std::string, int> operator()(const Step& step) {
    commands.push_back(step.command);
    switch (step.command) {
      case 0:
        returned[step.field] = step.buffer;
        return {"", 0};
      case 21: {
        const auto found = menus.find(step.buffer);
        if (found == menus.end()) {
          ADD_FAILURE() << "unexpected menu " << step.buffer;
          return {"", -1};
        }
        return {found->second, 0};
      }
      case 22:
        // Every command 22 (a key press) is answered with Continua 1.
        return {"", 1};
      case 23:
        // The pre-increment makes the first wait count 1, so an `interrupt_at_poll` of 0 never
        // matches. With 4, the fourth command 23 is answered -1 and the three before it 0.
        return {"", ++polls == interrupt_at_poll ? -1 : 0};
      case 30:
      case 34: {
        asked_fields.push_back(step.field);
        const auto found = fields.find(step.field);
        if (found == fields.end()) {
          ADD_FAILURE() << "unexpected field " << step.field;
          return {"", -1};
        }
        return {found->second, 0};
      }
      default:
        return {"", 0};
    }
  }
};

constexpr const char* kGenericMenu = "1:Credito;2:Debito;3:Pix;";
constexpr const char* kInstalmentMenu =
    "1:A Vista;2:Parcelado pelo Estabelecimento;3:Parcelado pela Administradora;";

class DefaultScenarioTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(Configure(), 0);
  }

  // Answers the start result itself when it is anything but kContinue, since then there is no
  // dialogue to run. Otherwise it answers the result of the last step `Run` hands back. The
  // default restrictions "[10];" carry no QR-code request.
  int Play(int function, Operator& op, const char* value = "12,50",
           const char* restrictions = "[10];") {
    Backend backend;
    const int started = backend.Start(function, value, restrictions);
    if (started != clisitef_sim::kContinue) return started;
    return backend.Run([&op](const Step& step) { return op(step); }).back().result;
  }
};

// Rebuilds the receipt text the built-in scenario prints. The value, date and time are fixed, so
// it matches only dialogues started with "12,50" under the fixture's start date. `original` and
// `title` default to the values a plain payment prints.
std::string Receipt(const char* copy, const char* description, const char* card,
                    const char* instalments, const char* nsu, const char* auth,
                    const char* original = "-", const char* title = "COMPROVANTE") {
  return std::string("        LOJA SIMULADA\n       SIMULADOR SITEF\n      ") + title + "\n" +
         copy + "\n" + description + "\nVALOR: R$ 12,50\nCARTAO: " + card +
         "\nPARCELAS: " + instalments + "\nNSU: " + nsu + "  AUT: " + auth +
         "\nNSU ORIGINAL: " + original + "\n05/03/2024 12:00:00\n    TRANSACAO APROVADA";
}

// Function 0 goes through the generic menu. Option 1 picks credit and option 2 of the instalment
// menu picks the shop's instalments, which is the only path that types field 505 ("03"). Both
// copies of the receipt carry the first NSU, 000001, because the fixture starts from an empty
// record.
TEST_F(DefaultScenarioTest, CreditPaymentInInstalmentsThroughTheGenericMenu) {
  Operator op;
  op.menus = {{kGenericMenu, "1"}, {kInstalmentMenu, "2"}};
  op.fields = {{505, "03"}};
  ASSERT_EQ(Play(0, op), 0);
  const std::map<int, std::string> expected = {
      {100, "0202"},
      {101, "CREDITO"},
      {102, "Credito parcelado pelo estabelecimento"},
      {105, "20240305120000"},
      {121, Receipt("        VIA CLIENTE", "Credito parcelado pelo estabelecimento",
                    "411111******1111", "03", "000001", "112648")},
      {122, Receipt("    VIA ESTABELECIMENTO", "Credito parcelado pelo estabelecimento",
                    "411111******1111", "03", "000001", "112648")},
      {131, "00051"},
      {132, "00001"},
      {133, "000001"},
      {134, "000001"},
      {135, "112648"},
      {156, "REDE SIMULADA"},
      {157, "000000000012345"},
      {505, "03"},
      {800, "SIM20240305000001"},
      {2021, "411111******1111"}};
  EXPECT_EQ(op.returned, expected);
  // The count covers every command 23 of the card, password and host waits together; no interrupt
  // is set, so all of them answer 0.
  EXPECT_EQ(op.polls, 20);  // card, password and host waits
  EXPECT_EQ(op.asked_fields, std::vector<int>{505});

  // The journal is cleared so that the only line left is the one written by the finalisation call.
  ClearJournal();
  EXPECT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0);
  EXPECT_EQ(Journal(), std::vector<std::string>{"FinalizaTransacaoSiTefInterativo(Confirma=1, "
                                                "Documento=\"43200\", Data=\"20240305\", "
                                                "Hora=\"120005\") = 0"});
}

// Function 3 skips the generic menu. Choosing "A Vista" asks no instalment field, yet field 505
// still comes back as "1".
TEST_F(DefaultScenarioTest, CreditInOnePaymentAsTheCreditFunction) {
  Operator op;
  op.menus = {{kInstalmentMenu, "1"}};
  ASSERT_EQ(Play(3, op), 0);
  EXPECT_EQ(op.returned[100], "0200");
  EXPECT_EQ(op.returned[505], "1");
  EXPECT_TRUE(op.asked_fields.empty());
}

TEST_F(DefaultScenarioTest, DebitPayment) {
  Operator op;
  ASSERT_EQ(Play(2, op), 0);
  EXPECT_EQ(op.returned[100], "0100");
  EXPECT_EQ(op.returned[2021], "507860******4321");
  EXPECT_EQ(op.returned[121], Receipt("        VIA CLIENTE", "Debito a vista", "507860******4321",
                                      "1", "000001", "112648"));
}

// Interrupting the fourth wait cancels before any command 0 field is returned. The journal's last
// line shows the -1 answer being turned into the final -2 with an emptied step.
TEST_F(DefaultScenarioTest, InterruptedCardWaitCancels) {
  Operator op;
  op.interrupt_at_poll = 4;
  EXPECT_EQ(Play(2, op), -2);
  EXPECT_TRUE(op.returned.empty());
  EXPECT_EQ(Journal().back(),
            "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=-1) = -2 "
            "-> ProximoComando=0 TipoCampo=0 TamanhoMinimo=0 TamanhoMaximo=0 Buffer=\"\"");
}

// With a value whose cents are 51, the host refuses with code 51. The refusal ends on a command 22
// key press, and no fields are returned.
TEST_F(DefaultScenarioTest, ValueEndingIn51IsRefused) {
  Operator op;
  op.menus = {{kGenericMenu, "2"}};
  EXPECT_EQ(Play(0, op, "10,51"), 51);
  EXPECT_TRUE(op.returned.empty());
  EXPECT_EQ(op.commands.back(), 22);
}

// The "{DevolveStringQRCode=1}" restriction makes the Pix path emit a command 50 step on field
// 584. Only that step's prefix is checked, and a payer wait must come after it. Pix returns an
// empty card field 2021.
TEST_F(DefaultScenarioTest, PixDeliversTheQrCodeWhenAskedFor) {
  Operator op;
  op.menus = {{kGenericMenu, "3"}};
  Backend backend;
  ASSERT_EQ(backend.Start(0, "12,50", "{DevolveStringQRCode=1}"), 10000);
  const auto steps = backend.Run([&op](const Step& step) { return op(step); });
  EXPECT_EQ(steps.back().result, 0);
  const auto qr =
      std::find_if(steps.begin(), steps.end(), [](const Step& step) { return step.command == 50; });
  ASSERT_NE(qr, steps.end());
  EXPECT_EQ(qr->field, 584);
  EXPECT_EQ(qr->buffer.substr(0, 6), "000201");
  // The wait for the payer follows the QR code.
  EXPECT_NE(std::find_if(qr, steps.end(), [](const Step& step) { return step.command == 23; }),
            steps.end());
  EXPECT_EQ(op.returned[100], "0300");
  EXPECT_EQ(op.returned[2021], "");
}

// Without the QR-code restriction, function 122 never emits command 50.
TEST_F(DefaultScenarioTest, PixOnThePinpadWithoutTheRestriction) {
  Operator op;
  ASSERT_EQ(Play(122, op), 0);
  EXPECT_EQ(std::count(op.commands.begin(), op.commands.end(), 50), 0);
}

// The debit payment is confirmed first, so that the cancellation has a transaction to find.
// Function 200 runs with empty restrictions and asks value, date and NSU in that order. Its
// receipt draws the next NSU, 000002, and names 000001 as the original, with its own authorisation
// code.
TEST_F(DefaultScenarioTest, CancellationOfAConfirmedPaymentAsksValueDateAndNsu) {
  Operator payment;
  ASSERT_EQ(Play(2, payment), 0);
  ASSERT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0);
  Operator op;
  op.menus = {{"1:Cancelamento de Credito;2:Cancelamento de Debito;3:Cancelamento de Pix;", "2"}};
  op.fields = {{146, "12,50"}, {515, "05032024"}, {516, "000001"}};
  ASSERT_EQ(Play(200, op, "12,50", ""), 0);
  EXPECT_EQ(op.asked_fields, (std::vector<int>{146, 515, 516}));
  EXPECT_EQ(op.returned[100], "0100");
  EXPECT_EQ(op.returned[102], "Cancelamento");
  EXPECT_EQ(op.returned[121], Receipt("        VIA CLIENTE", "Cancelamento", "507860******4321",
                                      "1", "000002", "120567", "000001", "CANCELAMENTO"));
}

// Function 113 reprints the last approved payment with a marker line prepended to both copies. The
// second part reprints through function 112's "Outro comprovante" option, typing the NSU as "1".
// It expects the marker to appear once, not twice, even though the last approved dialogue was
// itself a reprint.
TEST_F(DefaultScenarioTest, ReprintReturnsTheLastApprovedReceipt) {
  Operator payment;
  ASSERT_EQ(Play(2, payment), 0);
  Operator reprint;
  ASSERT_EQ(Play(113, reprint), 0);
  EXPECT_EQ(reprint.returned[56], "REIMPRESSAO");
  EXPECT_EQ(reprint.returned[121], "*** REIMPRESSAO ***\n" + payment.returned[121]);
  EXPECT_EQ(reprint.returned[122], "*** REIMPRESSAO ***\n" + payment.returned[122]);
  // A reprint of a reprint still shows the payment, marked once.
  Operator again;
  again.menus = {{"1:Ultimo comprovante;2:Outro comprovante;", "2"}};
  again.fields = {{515, "05032024"}, {516, "1"}};
  ASSERT_EQ(Play(112, again), 0);
  EXPECT_EQ(again.returned[121], reprint.returned[121]);
}

// With nothing approved yet, function 113 shows one message and one key press, then cancels with
// -2.
TEST_F(DefaultScenarioTest, ReprintWithoutAnyPaymentIsCancelled) {
  Operator op;
  EXPECT_EQ(Play(113, op), -2);
  EXPECT_EQ(op.commands, (std::vector<int>{3, 22}));
}

// The communication test in the administrative menu returns no fields.
TEST_F(DefaultScenarioTest, AdministrativeCommunicationTest) {
  Operator op;
  op.menus = {
      {"1:Teste de comunicacao;2:Reimpressao de comprovante;3:Cancelamento de transacao;", "1"}};
  EXPECT_EQ(Play(110, op), 0);
  EXPECT_TRUE(op.returned.empty());
}

// Function 111 finishes without handing any step to the operator.
TEST_F(DefaultScenarioTest, ActivationTestAnswersAtOnce) {
  Operator op;
  EXPECT_EQ(Play(111, op), 0);
  EXPECT_TRUE(op.commands.empty());
}

// LeTrilha3 starts the dialogue by itself, so the back-end runs it without calling Start. The
// identifier comes back in the final step's buffer.
TEST_F(DefaultScenarioTest, LoyaltyCardDialogueEndsWithTheIdentifier) {
  ASSERT_EQ(api().le_trilha3("ID Amigo"), 10000);
  Backend backend;
  Operator op;
  const auto steps = backend.Run([&op](const Step& step) { return op(step); });
  EXPECT_EQ(steps.back().result, 0);
  EXPECT_EQ(steps.back().buffer, ";6036000001=4912");
}

// The message buffer is sized to the library's limit before being passed in. The read fills track
// 1 and leaves track 2 empty.
TEST_F(DefaultScenarioTest, DirectCardRead) {
  char message[clisitef_sim::kCardMessageSize] = "Passe o cartao";
  char track1[clisitef_sim::kTrackSize];
  char track2[clisitef_sim::kTrackSize];
  EXPECT_EQ(api().le_cartao(message, track1, track2, 30, 0), 0);
  EXPECT_STREQ(track1, "6036000000000001=4912");
  EXPECT_STREQ(track2, "");
}

// The built library must carry the same four-part version as the project's version macros.
TEST(CliSiTefLibraryFile, CarriesTheProjectFileVersion) {
  EXPECT_EQ(platform::ReadFileVersion(CLISITEF_SIM_LIBRARY),
            (platform::FileVersion{CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                                   CORVANE_VERSION_RELEASE, CORVANE_VERSION_BUILD}));
}

}  // namespace
}  // namespace clisitef_sim_test
