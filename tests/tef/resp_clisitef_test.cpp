/*
 * Checks TYrCliSiTefRespCliSiTef, the response built from the library's identification/value
 * pairs. GravaInformacao stores each field as an escaped one-line entry and picks its sequence,
 * and ConteudoToProperty maps those lines into typed properties such as amounts, dates, card kind,
 * instalments and receipt lines. The in-memory tests fill a fresh response, map it and compare
 * either the stored lines or the properties. The file tests write the content with GravarArquivo
 * and read it back with LeArquivo to show that the lines and every derived property survive the
 * trip.
 */
#include <gtest/gtest.h>

#include <functional>

#include "YrCliSiTefTef.h"
#include "tef_test_support.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;

// A response holding the given fields, mapped.
struct Field {
  // The library field number. GravaInformacao chooses the sequence itself.
  int identificacao;
  std::string value;  // byte text, as the library returns it
};

// Writes the fields in the given order, so repeated 141/142 fields take successive sequences, and
// then maps the content once at the end.
void Fill(TYrCliSiTefRespCliSiTef& resp, const std::vector<Field>& fields) {
  for (const auto& field : fields) resp.GravaInformacao(field.identificacao, field.value);
  resp.ConteudoToProperty();
}

// Instalment fields 141 and 142 get sequences 001, 002 and 003 in call order. Other fields stay at
// sequence 000, and a repeat replaces the earlier value, so 133 ends as 2. The lines come out
// sorted by identification, then sequence.
TEST(TYrCliSiTefRespCliSiTef, RepeatedInstalmentFieldsTakeTheNextSequence) {
  TYrCliSiTefRespCliSiTef resp;
  for (const char* date : {"10012025", "10022025", "10032025"}) resp.GravaInformacao(141, date);
  for (const char* value : {"3334", "3333", "3333"}) resp.GravaInformacao(142, value);
  resp.GravaInformacao(133, "1");
  resp.GravaInformacao(133, "2");
  EXPECT_EQ(resp.Conteudo().Conteudo(),
            (Lines{"133-000 = 2", "141-001 = 10012025", "141-002 = 10022025", "141-003 = 10032025",
                   "142-001 = 3334", "142-002 = 3333", "142-003 = 3333"}));
}

// Each value must fit on one line. Line breaks, control bytes, NUL and bytes from 0x80 up become
// \xHH escapes, while 0x7F stays raw. A backslash is itself escaped as \x5C, so a literal "\x64"
// in the value cannot be read back later as a byte.
TEST(TYrCliSiTefRespCliSiTef, ValuesAreStoredEscapedOnOneLine) {
  struct Case {
    int identificacao;
    std::string value;
    std::string line;
  } cases[] = {
      {121, "L1\nL2\n", "121-000 = L1\\x0AL2\\x0A"},
      {131, "A\xE7\xE3o\x01\x1B\x7F", "131-000 = A\\xE7\\xE3o\\x01\\x1B\x7F"},
      {120, "C:\\x64\\dir", "120-000 = C:\\x5Cx64\\dir"},
      {120, std::string("a\0b", 3), "120-000 = a\\x00b"},
      {133, "\r\n", "133-000 = \\x0D\\x0A"},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespCliSiTef resp;
    resp.GravaInformacao(c.identificacao, c.value);
    EXPECT_EQ(resp.Conteudo().Conteudo(), Lines{c.line}) << c.line;
  }
}

// fMsgImpressao stays false after other fields. It turns true as soon as a receipt field (121 or
// 122) is written, without any mapping.
TEST(TYrCliSiTefRespCliSiTef, ReceiptFieldsMarkThatReceiptLinesWereStored) {
  for (int identificacao : {121, 122}) {
    TYrCliSiTefRespCliSiTef resp;
    resp.GravaInformacao(133, "1");
    EXPECT_FALSE(resp.fMsgImpressao);
    resp.GravaInformacao(identificacao, "X");
    EXPECT_TRUE(resp.fMsgImpressao) << identificacao;
  }
}

// Each listed field maps to its own string property. The value is library bytes in Windows-1252
// with a control byte, and the property gives it back in UTF-8 with the control byte kept.
TEST(TYrCliSiTefRespCliSiTef, MapsTextFields) {
  using Getter = std::function<std::string(const TYrCliSiTefResp&)>;
  struct Case {
    int identificacao;
    Getter property;
  } cases[] = {
      {101, &TYrCliSiTefResp::ModalidadeExtenso},
      {102, &TYrCliSiTefResp::ModalidadePagtoDescrita},
      {120, &TYrCliSiTefResp::Autenticacao},
      {131, &TYrCliSiTefResp::Instituicao},
      {132, &TYrCliSiTefResp::Bandeira},
      {133, &TYrCliSiTefResp::NSU},
      {134, &TYrCliSiTefResp::NSUComprovante},
      {135, &TYrCliSiTefResp::CodigoAutorizacaoTransacao},
      {156, &TYrCliSiTefResp::Rede},
      {157, &TYrCliSiTefResp::CodigoEstabelecimento},
      {502, &TYrCliSiTefResp::DocumentoPessoa},
      {516, &TYrCliSiTefResp::NSUTransacaoCancelada},
      {613, &TYrCliSiTefResp::CMC7},
      {626, &TYrCliSiTefResp::Banco},
      {627, &TYrCliSiTefResp::Agencia},
      {628, &TYrCliSiTefResp::AgenciaDC},
      {629, &TYrCliSiTefResp::Conta},
      {630, &TYrCliSiTefResp::ContaDC},
      {800, &TYrCliSiTefResp::CodigoHASH},
      {2021, &TYrCliSiTefResp::NumeroCartao},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespCliSiTef resp;
    // The literal is split after \x01 so that the A is not taken into the hex escape.
    Fill(resp, {{c.identificacao,
                 "Cart\xE3o \x01"
                 "A"}});
    EXPECT_EQ(c.property(resp),
              "Cartão \x01"
              "A")
        << c.identificacao;
  }
}

// The 899 lines are the engine's bookkeeping. 001 gives CNFEnviado (lower-case "s" counts as yes),
// 002 the ECF payment index, 003 the payment order, 100 the header, 101 the ID, 102 the linked
// document and 103 the amount in cents (1234 gives 12.34).
TEST(TYrCliSiTefRespCliSiTef, MapsEngineBookkeepingLines) {
  TYrCliSiTefRespCliSiTef resp;
  resp.Conteudo().GravaInformacao(899, 1, "s");
  resp.Conteudo().GravaInformacao(899, 2, "01");
  resp.Conteudo().GravaInformacao(899, 3, "2");
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  resp.Conteudo().GravaInformacao(899, 101, "43210");
  resp.Conteudo().GravaInformacao(899, 102, "43210");
  resp.Conteudo().GravaInformacao(899, 103, "1234");
  resp.Conteudo().GravaInformacao(899, 104, "ignored");
  resp.ConteudoToProperty();
  EXPECT_TRUE(resp.CNFEnviado());
  EXPECT_EQ(resp.IndiceFPG_ECF(), "01");
  EXPECT_EQ(resp.OrdemPagamento(), 2);
  EXPECT_EQ(resp.Header(), "CRT");
  EXPECT_EQ(resp.ID(), 43210);
  EXPECT_EQ(resp.DocumentoVinculado(), "43210");
  EXPECT_EQ(resp.ValorTotal(), Currency::FromCents(1234));
}

// ValorTotal is the 899-103 amount plus the 130 withdrawal minus the 4029 discount: 10000 + 2000 -
// 500 = 11500. The second mapping gives the same total, so each mapping starts its sum again.
TEST(TYrCliSiTefRespCliSiTef, ValorTotalIsTheAmountPlusWithdrawalMinusDiscount) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp, {{4029, "500"}, {130, "2000"}});
  resp.Conteudo().GravaInformacao(899, 103, "10000");
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.ValorTotal(), Currency::FromCents(11500));
  EXPECT_EQ(resp.Saque(), Currency::FromCents(2000));
  EXPECT_EQ(resp.Desconto(), Currency::FromCents(500));
  // Mapping again starts from zero.
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.ValorTotal(), Currency::FromCents(11500));
}

// Field 100 is read in pairs. A first pair of 01 means debit and 02 means credit. A second pair of
// 01 means pre-dated, 02 store instalments, 03 administrator instalments and 04 other; anything
// else means at sight. The second pair counts even when the first is unknown (AB01), and a lone
// "1" still counts as debit.
TEST(TYrCliSiTefRespCliSiTef, ModalityGivesCardKindAndFinancing) {
  using P = TYrCliSiTefRespParceladoPor;
  using T = TYrCliSiTefRespTipoOperacao;
  struct Case {
    const char* modalidade;
    bool debito, credito;
    P parcelado;
    T tipo;
  } cases[] = {
      {"0100", true, false, P::parcNenhum, T::opAvista},
      {"0200", false, true, P::parcNenhum, T::opAvista},
      {"0201", false, true, P::parcNenhum, T::opPreDatado},
      {"0202", false, true, P::parcLoja, T::opParcelado},
      {"0203", false, true, P::parcADM, T::opParcelado},
      {"0204", false, true, P::parcNenhum, T::opOutras},
      {"02XX", false, true, P::parcNenhum, T::opAvista},
      {"03", false, false, P::parcNenhum, T::opAvista},
      {"AB01", false, false, P::parcNenhum, T::opPreDatado},
      {"1", true, false, P::parcNenhum, T::opAvista},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespCliSiTef resp;
    Fill(resp, {{100, c.modalidade}});
    EXPECT_EQ(resp.ModalidadePagto(), c.modalidade);
    EXPECT_EQ(resp.Debito(), c.debito) << c.modalidade;
    EXPECT_EQ(resp.Credito(), c.credito) << c.modalidade;
    EXPECT_EQ(resp.ParceladoPor(), c.parcelado) << c.modalidade;
    EXPECT_EQ(resp.TipoOperacao(), c.tipo) << c.modalidade;
  }
}

TEST(TYrCliSiTefRespCliSiTef, MapsDatesAmountsAndNumbers) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp, {{105, "20240305170709"},
              {139, "5000"},
              {140, "05032024"},
              {505, "3"},
              {511, "4"},
              {506, "10042024"},
              {515, "01/02/2024"},
              {527, "31122030"},
              {613, "123456789012345678901234567890"}});
  const auto moment = DateTime(2024, 3, 5, 17, 7, 9);
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoComprovante(), moment);
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoHost(), moment);
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoLocal(), moment);
  EXPECT_EQ(resp.ValorEntradaCDC(), Currency::FromCents(5000));
  EXPECT_DOUBLE_EQ(resp.DataEntradaCDC(), DateTime(2024, 3, 5));
  EXPECT_EQ(resp.QtdParcelas(), 4);  // 511 comes after 505
  EXPECT_DOUBLE_EQ(resp.DataPreDatado(), DateTime(2024, 4, 10));
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoCancelada(), DateTime(2024, 2, 1));
  EXPECT_DOUBLE_EQ(resp.DataVencimento(), DateTime(2030, 12, 31));
  EXPECT_EQ(resp.Cheque(), "123456");
  EXPECT_EQ(resp.CMC7(), "123456789012345678901234567890");
}

// TipoPessoa is blank until mapped. In 501, "0" gives 'J' and other digits give 'F', and a
// non-numeric value also gives 'J'.
TEST(TYrCliSiTefRespCliSiTef, PersonKindIsCompanyForZero) {
  struct Case {
    const char* value;
    char tipo;
  } cases[] = {{"0", 'J'}, {"1", 'F'}, {"2", 'F'}, {"x", 'J'}};
  for (const auto& c : cases) {
    TYrCliSiTefRespCliSiTef resp;
    EXPECT_EQ(resp.TipoPessoa(), ' ');
    Fill(resp, {{501, c.value}});
    EXPECT_EQ(resp.TipoPessoa(), c.tipo) << c.value;
  }
}

// Instalment i takes its due date from 141-i and its amount from 142-i, so fields written
// interleaved still pair up by sequence. This mapping leaves NSUParcela empty.
TEST(TYrCliSiTefRespCliSiTef, InstalmentsComeFrom141And142) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp, {{505, "3"},
              {141, "10012025"},
              {142, "3334"},
              {141, "10022025"},
              {142, "3333"},
              {141, "10032025"},
              {142, "3333"}});
  ASSERT_EQ(resp.Parcelas().Count(), 3);
  EXPECT_DOUBLE_EQ(resp.Parcelas()[0].Vencimento(), DateTime(2025, 1, 10));
  EXPECT_EQ(resp.Parcelas()[0].Valor(), Currency::FromCents(3334));
  EXPECT_DOUBLE_EQ(resp.Parcelas()[2].Vencimento(), DateTime(2025, 3, 10));
  EXPECT_EQ(resp.Parcelas()[2].Valor(), Currency::FromCents(3333));
  EXPECT_EQ(resp.Parcelas()[2].NSUParcela(), "");

  // As many as QtdParcelas says; none without a 141 line.
  TYrCliSiTefRespCliSiTef fewer;
  // The count follows QtdParcelas from 505, not the number of 141 lines, so the third date is
  // dropped.
  Fill(fewer, {{505, "2"}, {141, "10012025"}, {141, "10022025"}, {141, "10032025"}});
  EXPECT_EQ(fewer.Parcelas().Count(), 2);
  // A missing second date gives that instalment a zero due date and a zero amount.
  TYrCliSiTefRespCliSiTef missing;
  Fill(missing, {{505, "2"}, {141, "10012025"}});
  ASSERT_EQ(missing.Parcelas().Count(), 2);
  EXPECT_EQ(missing.Parcelas()[1].Vencimento(), 0);
  EXPECT_EQ(missing.Parcelas()[1].Valor(), Currency());
  // With no 141 line at all, no instalment is built, even though 505 asks for two and a 142 is
  // present.
  TYrCliSiTefRespCliSiTef without;
  Fill(without, {{505, "2"}, {142, "100"}});
  EXPECT_EQ(without.Parcelas().Count(), 0);
}

// A huge 505 is kept as QtdParcelas, but the list stops at kMaxParcelas. A negative count builds
// no instalment.
TEST(TYrCliSiTefRespCliSiTef, AnAbsurdInstalmentCountStaysBounded) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp, {{505, "2000000000"}, {141, "10012025"}});
  EXPECT_EQ(resp.QtdParcelas(), 2000000000);
  EXPECT_EQ(resp.Parcelas().Count(), kMaxParcelas);
  TYrCliSiTefRespCliSiTef negative;
  Fill(negative, {{505, "-3"}, {141, "10012025"}});
  EXPECT_EQ(negative.Parcelas().Count(), 0);
}

// Receipt text splits on LF or CR LF. A trailing break adds no empty line, but an inner blank line
// stays, and "\n" alone gives one empty line. QtdLinhasComprovante is the longer receipt's count,
// so at least the three lines of 122 here.
TEST(TYrCliSiTefRespCliSiTef, ReceiptFieldsBecomeLines) {
  struct Case {
    std::string value;
    Lines lines;
  } cases[] = {
      {"L1\nL2\n\nL4\n", {"L1", "L2", "", "L4"}},
      {"A\r\nB", {"A", "B"}},
      {"only", {"only"}},
      {"\n", {""}},
      {"Cart\xE3o\x1B!", {"Cartão\x1B!"}},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespCliSiTef resp;
    Fill(resp, {{121, c.value}, {122, "X\nY\nZ"}});
    EXPECT_EQ(resp.ImagemComprovante1aVia(), c.lines) << c.value;
    EXPECT_EQ(resp.ImagemComprovante2aVia(), (Lines{"X", "Y", "Z"}));
    EXPECT_EQ(resp.QtdLinhasComprovante(), std::max<int>(3, c.lines.size())) << c.value;
  }
}

// When read, "\x4a" decodes to its byte. An escape with non-hex digits becomes one blank in place
// of its four characters. A "\x4" cut short at the end stays as text.
TEST(TYrCliSiTefRespCliSiTef, NonHexadecimalEscapesBecomeBlanks) {
  TYrCliSiTefRespCliSiTef resp;
  resp.Conteudo().GravaInformacao(120, 0, "A\\xZZB\\x4a\\x4");
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.Autenticacao(), "A BJ\\x4");
}

// The mapping skips a field with no property (4077), field 0 and keys that are not NNN-SSS, and
// the NSU still maps. With no 899 header, Header is empty and TransacaoAprovada is still true.
TEST(TYrCliSiTefRespCliSiTef, IgnoresOtherFieldsAndLinesWithoutKey) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp, {{133, "123"}, {4077, "x"}, {0, "y"}});
  resp.Conteudo().GravaInformacao("garbage", "1");
  resp.Conteudo().GravaInformacao("13", "3");
  resp.ConteudoToProperty();
  EXPECT_EQ(resp.NSU(), "123");
  EXPECT_EQ(resp.Header(), "");
  EXPECT_TRUE(resp.TransacaoAprovada());
}

// A response as the library leaves it after a credit sale, with both receipts.
std::vector<Field> CreditSale() {
  // Receipt 121 mixes accented bytes, an ESC, a 0xA0 byte and a control byte with line breaks, so
  // the trip to disk and back exercises every escape. The total is 10000 + 2000 - 150.
  return {{100, "0202"},
          {101, "CREDITO PARCELADO LOJA"},
          {102,
           "Cr\xE9"
           "dito"},
          {105, "20240305170709"},
          {121,
           "  SUPERMERCADO S\xC3O JO\xC3O\nCNPJ 00.000.000/0001-00\n\x1B"
           "E1VIA\xA0"
           "A\x01\n"
           "Transa\xE7\xE3o aprovada\n"},
          {122, "  VIA CLIENTE\nValor: R$ 100,00\n"},
          {131, "VISA"},
          {132, "VISA"},
          {133, "123456"},
          {134, "654321"},
          {135, "A1B2C3"},
          {156, "REDE"},
          {157, "000000000012345"},
          {505, "2"},
          {141, "05042024"},
          {142, "5000"},
          {141, "05052024"},
          {142, "5000"},
          {2021, "476173******0010"},
          {4029, "150"},
          {130, "2000"}};
}

// Gives each file test its own temporary directory.
class TYrCliSiTefRespCliSiTefFile : public ::testing::Test {
 protected:
  TempDir dir_;
};

// After reading a file whose 141-002 line is empty, one more 141 value fills that empty sequence
// instead of going to 141-004.
TEST_F(TYrCliSiTefRespCliSiTefFile, AnEmptyInstalmentLineIsReused) {
  WriteTextFile(dir_ / "resp.tef", "141-001 = 10012025\r\n141-002 = \r\n141-003 = 10032025\r\n");
  TYrCliSiTefRespCliSiTef resp;
  resp.LeArquivo((dir_ / "resp.tef").string());
  resp.GravaInformacao(141, "10022025");
  EXPECT_EQ(resp.Conteudo().Conteudo(),
            (Lines{"141-001 = 10012025", "141-002 = 10022025", "141-003 = 10032025"}));
}

// Writes bookkeeping, library fields and set values to a backup file and reads them back. The test
// checks the raw bytes first and then that every property maps the same.
TEST_F(TYrCliSiTefRespCliSiTefFile, RoundTripThroughABackupFileKeepsEverything) {
  TYrCliSiTefRespCliSiTef resp;
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  resp.Conteudo().GravaInformacao(899, 101, "43210");
  resp.Conteudo().GravaInformacao(899, 102, "43210");
  resp.Conteudo().GravaInformacao(899, 103, "10000");
  Fill(resp, CreditSale());
  resp.SetIndiceFPG_ECF(
      "Cr\xC3\xA9"
      "dito");
  resp.SetOrdemPagamento(1);
  resp.SetCNFEnviado(true);

  const auto path = dir_ / "YrCliSiTef_CliSiTef_001.tef";
  resp.Conteudo().GravarArquivo(path.string(), true);

  // One line per key, CR LF, nothing else breaks a line; accents in Windows-1252.
  const std::string bytes = ReadTextFile(path);
  const Lines lines = SplitLines(bytes);
  EXPECT_EQ(lines, resp.Conteudo().Conteudo());
  EXPECT_EQ(bytes, JoinLinesCrLf(lines));
  // The UTF-8 index set through SetIndiceFPG_ECF is stored on disk as one Windows-1252 byte.
  EXPECT_NE(bytes.find("899-002 = Cr\xE9"
                       "dito\r\n"),
            std::string::npos);
  // Receipt bytes stay escaped inside the file, so the embedded line breaks never split the line.
  EXPECT_NE(bytes.find("121-000 =   SUPERMERCADO S\\xC3O JO\\xC3O\\x0ACNPJ"), std::string::npos);

  TYrCliSiTefRespCliSiTef read;
  read.LeArquivo(path.string());
  EXPECT_EQ(read.Conteudo().Conteudo(), resp.Conteudo().Conteudo());
  // Reading turns the receipt bytes into UTF-8. The accented bytes and 0xA0 become two-byte
  // sequences, while ESC and 0x01 pass through unchanged.
  EXPECT_EQ(read.ImagemComprovante1aVia(),
            (Lines{"  SUPERMERCADO SÃO JOÃO", "CNPJ 00.000.000/0001-00",
                   "\x1B"
                   "E1VIA\xC2\xA0"
                   "A\x01",
                   "Transação aprovada"}));
  EXPECT_EQ(read.ImagemComprovante1aVia(), resp.ImagemComprovante1aVia());
  EXPECT_EQ(read.ImagemComprovante2aVia(), (Lines{"  VIA CLIENTE", "Valor: R$ 100,00"}));
  // The longer receipt, 121, has four lines.
  EXPECT_EQ(read.QtdLinhasComprovante(), 4);
  EXPECT_EQ(read.ModalidadePagtoDescrita(), "Crédito");
  EXPECT_EQ(read.IndiceFPG_ECF(), "Crédito");
  EXPECT_EQ(read.OrdemPagamento(), 1);
  EXPECT_TRUE(read.CNFEnviado());
  EXPECT_EQ(read.Header(), "CRT");
  EXPECT_EQ(read.ID(), 43210);
  EXPECT_EQ(read.DocumentoVinculado(), "43210");
  // 10000 from 899-103 plus the 2000 withdrawal minus the 150 discount gives 11850.
  EXPECT_EQ(read.ValorTotal(), Currency::FromCents(11850));
  EXPECT_EQ(read.Saque(), Currency::FromCents(2000));
  EXPECT_EQ(read.Desconto(), Currency::FromCents(150));
  EXPECT_EQ(read.NumeroCartao(), "476173******0010");
  EXPECT_EQ(read.NSU(), "123456");
  EXPECT_EQ(read.Rede(), "REDE");
  EXPECT_TRUE(read.Credito());
  EXPECT_EQ(read.ParceladoPor(), TYrCliSiTefRespParceladoPor::parcLoja);
  EXPECT_EQ(read.TipoOperacao(), TYrCliSiTefRespTipoOperacao::opParcelado);
  EXPECT_DOUBLE_EQ(read.DataHoraTransacaoHost(), resp.DataHoraTransacaoHost());
  // 505 asks for two instalments, and both 141/142 pairs come back from the file.
  ASSERT_EQ(read.Parcelas().Count(), 2);
  EXPECT_DOUBLE_EQ(read.Parcelas()[1].Vencimento(), DateTime(2024, 5, 5));
  EXPECT_EQ(read.Parcelas()[1].Valor(), Currency::FromCents(5000));
}

}  // namespace
