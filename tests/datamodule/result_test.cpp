#include <gtest/gtest.h>

#include "YrCliSiTefTef.h"
#include "fake_client_channel.h"
#include "mock_back_end.h"
#include "ntDmSitef.h"
#include "temp_dir.h"

namespace {

// The result of confirmed transactions, posted to a mock back end and sent to the connection.
class ResultTest : public ::testing::Test {
 protected:
  ResultTest() : config_(dir_ / "none.ini"), scope_(channel_) {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.config = &config_;
    environment.log = [this](const std::string& line) { log_.push_back(line); };
    dm_ = std::make_unique<TDmSitef>(environment);
    dm_->fSaleContext.venda_id = 15;
    dm_->fSaleContext.empresa_id = 42;
    dm_->fSaleContext.callback_url = back_end_.BaseUrl() + "/";
  }

  // A confirmed credit payment as the library reports it.
  static std::unique_ptr<TYrCliSiTefResp> Credit() {
    auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>();
    resp->Conteudo().GravaInformacao(899, 100, "CRT");
    resp->Conteudo().GravaInformacao(899, 103, "1250");
    resp->GravaInformacao(100, "0202");
    resp->GravaInformacao(133, "000042");
    resp->GravaInformacao(2021, "411111******1111");
    resp->ConteudoToProperty();
    return resp;
  }

  // The first entry of the result the connection received.
  json::Object SentEntry() {
    const auto sent = channel_.TakeSent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    const auto result = json::ParseObject(sent.back());
    EXPECT_TRUE(result) << sent.back();
    if (!result) return {};
    EXPECT_EQ(result->Find("status")->Text(), "approved") << sent.back();
    return *(*result->Find("transaction_data")->AsArray())[0].AsObject();
  }

  TempDir dir_;
  platform::ProfileFile config_;
  FakeClientChannel channel_;
  TDmSitef::ConnectionScope scope_;
  MockBackEnd back_end_;
  std::vector<std::string> log_;
  std::unique_ptr<TDmSitef> dm_;
};

TEST_F(ResultTest, ARecoveredPaymentIsReportedUnderTheSaleItWasMadeFor) {
  struct Case {
    const char* what;
    bool recovered;
    const char* stored_sale;  // nullptr: a backup written before the sale was kept with it
    const char* sale_id;
  } cases[] = {
      {"a payment of this operation", false, "77", "15"},
      {"a recovered payment", true, "77", "77"},
      {"a recovered payment of an older backup", true, nullptr, "15"},
      {"a recovered payment with an unreadable sale", true, "abc", "15"},
  };
  for (const Case& c : cases) {
    back_end_.Script({201, "Created", R"({"data":9})"});
    auto resp = Credit();
    if (c.stored_sale != nullptr) resp->SetDocumentoVenda(c.stored_sale);
    // Recovered responses are read back from their backup file's content.
    auto copy = std::make_unique<TYrCliSiTefRespCliSiTef>();
    copy->Assign(*resp);
    copy->SetPendente(c.recovered);
    TYrCliSiTefRespostasPendentes list;
    list.Add(std::move(copy));
    dm_->YrCliSiTefDepoisConfirmarTransacoes(list);

    const json::Object entry = SentEntry();
    ASSERT_NE(entry.Find("sale_id"), nullptr) << c.what;
    EXPECT_EQ(entry.Find("sale_id")->ToString(), c.sale_id) << c.what;
    const auto posted = back_end_.Requests();
    ASSERT_FALSE(posted.empty()) << c.what;
    EXPECT_EQ(posted.back().body.rfind(std::string(R"({"type":"result","status":"approved",)") +
                                           R"("message":"Transa\u00E7\u00E3o TEF conclu\u00EDda )" +
                                           R"(com sucesso.","transaction_data":[{"sale_id":)" +
                                           c.sale_id + ",",
                                       0),
              0u)
        << c.what << ": " << posted.back().body;
  }
}

// A recovery runs under whatever request started the engine: a reprint, a cancellation, another
// cashier's sale. What it reports comes from the backup alone.
TEST_F(ResultTest, ARecoveredResponseIsReportedAsWhatItWasWhateverTheRequest) {
  struct Case {
    const char* what;
    bool current_reprint;       // the request that started the engine is a reprint
    bool current_cancellation;  // ... or a cancellation
    bool stored_cancellation;   // the backup's operation was a cancellation
    const char* operation;
  } cases[] = {
      {"a payment recovered by a reprint", true, false, false, "credit"},
      {"a payment recovered by a cancellation", false, true, false, "credit"},
      {"a cancellation recovered by a sale", false, false, true, "cancellation"},
  };
  for (const Case& c : cases) {
    back_end_.Script({201, "Created", R"({"data":9})"});
    dm_->fSaleContext.reprint = c.current_reprint;
    dm_->fSaleContext.payer_name = "Joana";
    ASSERT_NE(dm_->YrCliSiTef().TEFCliSiTef(), nullptr);
    dm_->YrCliSiTef().TEFCliSiTef()->SetCancelandoTransacaoTEF(c.current_cancellation);
    auto resp = Credit();
    resp->Conteudo().GravaInformacao(134, 0, "000042");  // the receipt's NSU
    resp->ConteudoToProperty();
    resp->SetDocumentoVenda("77");
    resp->SetCancelamento(c.stored_cancellation);
    auto copy = std::make_unique<TYrCliSiTefRespCliSiTef>();
    copy->Assign(*resp);
    copy->SetPendente(true);
    TYrCliSiTefRespostasPendentes list;
    list.Add(std::move(copy));
    dm_->YrCliSiTefDepoisConfirmarTransacoes(list);

    const json::Object entry = SentEntry();
    ASSERT_NE(entry.Find("operation"), nullptr) << c.what;
    EXPECT_EQ(entry.Find("operation")->Text(), c.operation) << c.what;
    ASSERT_NE(entry.Find("nsu_code"), nullptr) << c.what;
    EXPECT_EQ(entry.Find("nsu_code")->Text(), "000042") << c.what;
    EXPECT_EQ(entry.Find("transaction_value")->Text(), "12.5") << c.what;
    EXPECT_EQ(entry.Find("payer_name")->Text(), "") << c.what;
  }
}

}  // namespace
