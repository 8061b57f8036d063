/*
 * Checks how the data module reports confirmed TEF responses. The fixture builds a TDmSitef whose
 * current sale has its callback at a mock back end. Each case wraps one response in a
 * pending-response list and hands it to YrCliSiTefDepoisConfirmarTransacoes. The test then reads
 * both the JSON result sent on the channel and the body posted to the back end. One test fixes
 * which sale id a payment is reported under, the other which operation a response is reported as.
 */
#include <gtest/gtest.h>

#include "YrCliSiTefTef.h"
#include "dm_test_peer.h"
#include "fake_client_channel.h"
#include "mock_back_end.h"
#include "temp_dir.h"

namespace {

// The result of confirmed transactions, posted to a mock back end and sent to the connection.
class ResultTest : public ::testing::Test {
 protected:
  // Initialisers follow declaration order: dir_ comes before config_ and channel_ before scope_,
  // so both exist when used here. dm_ is declared last, so it is destroyed first, while back_end_,
  // scope_ and log_ are still alive.
  ResultTest() : config_(dir_ / "none.ini"), scope_(channel_) {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.config = &config_;
    // The lambda captures this, which is valid for dm_'s whole life since dm_ is destroyed before
    // log_.
    environment.log = [this](const std::string& line) { log_.push_back(line); };
    dm_ = std::make_unique<TDmSitef>(environment);
    // Sale 15 is what a response is reported under when it carries no readable sale of its own;
    // the trailing "/" is part of the callback the module posts to.
    TDmSitefTestPeer::Sale(*dm_).SetOperationSale(
        {.venda_id = 15, .empresa_id = 42, .callback_url = back_end_.BaseUrl() + "/"});
  }

  // A confirmed credit payment as the library reports it.
  static std::unique_ptr<TYrCliSiTefResp> Credit() {
    // All content records and fields are written before ConteudoToProperty; the second test calls
    // it again after adding its case's fields to the content.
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
    // Taking the sent messages empties the channel, so each loop iteration sees exactly the one
    // reply to its own call.
    const auto sent = channel_.TakeSent();
    EXPECT_EQ(sent.size(), 1u);
    // An empty object makes the caller's ASSERT_NE on Find fail cleanly instead of dereferencing a
    // missing entry.
    if (sent.empty()) return {};
    const auto result = json::ParseObject(sent.back());
    EXPECT_TRUE(result) << sent.back();
    if (!result) return {};
    EXPECT_EQ(result->Find("status")->Text(), "approved") << sent.back();
    // Expects transaction_data to be an array holding at least one object.
    return *(*result->Find("transaction_data")->AsArray())[0].AsObject();
  }

  TempDir dir_;
  platform::ProfileFile config_;
  FakeClientChannel channel_;
  ConnectionLink::Scope scope_;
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
    // One scripted 201 reply per iteration, for the single post each confirmation makes.
    back_end_.Script({201, "Created", R"({"data":9})"});
    auto resp = Credit();
    // The sale stored in the response: 77 is kept only when the response is recovered; an absent
    // or non-numeric sale falls back to the operation's 15.
    if (c.stored_sale != nullptr) resp->SetDocumentoVenda(c.stored_sale);
    // Recovered responses are read back from their backup file's content.
    auto copy = std::make_unique<TYrCliSiTefRespCliSiTef>();
    copy->Assign(*resp);
    // Marks the copy as recovered (pending) or not, which decides whether its stored sale is used.
    copy->SetPendente(c.recovered);
    TYrCliSiTefRespostasPendentes list;
    list.Add(std::move(copy));
    dm_->YrCliSiTefDepoisConfirmarTransacoes(list);

    const json::Object entry = SentEntry();
    ASSERT_NE(entry.Find("sale_id"), nullptr) << c.what;
    EXPECT_EQ(entry.Find("sale_id")->ToString(), c.sale_id) << c.what;
    const auto posted = back_end_.Requests();
    ASSERT_FALSE(posted.empty()) << c.what;
    // rfind(prefix, 0) == 0 is a starts-with test. The body must open with the exact result header
    // and put sale_id first in the first entry, as a bare number followed by a comma.
    EXPECT_EQ(posted.back().body.rfind(std::string(R"({"type":"result","status":"approved",)") +
                                           R"("message":"Transa\u00E7\u00E3o TEF conclu\u00EDda )" +
                                           R"(com sucesso.","transaction_data":[{"sale_id":)" +
                                           c.sale_id + ",",
                                       0),
              0u)
        << c.what << ": " << posted.back().body;
  }
}

// A response is reported as what its fields say the library did, whatever the request that
// started the engine (a cancellation's, another cashier's sale) and whether it was recovered.
TEST_F(ResultTest, AResponseIsReportedAsWhatTheLibraryDidWhateverTheRequest) {
  struct Case {
    const char* what;
    bool current_cancellation;  // the request that started the engine was a cancellation
    bool recovered;
    std::vector<std::pair<int, const char*>> fields;  // beside those of a credit payment
    const char* operation;                            // nullptr: no entry, nothing posted
  } cases[] = {
      {"a payment under a cancellation request", true, false, {}, "credit"},
      {"a recovered payment under a cancellation request", true, true, {}, "credit"},
      {"a reversal asked for the original NSU", false, false, {{516, "000001"}}, "cancellation"},
      {"a reversal asked for the original date", false, true, {{515, "01122026"}}, "cancellation"},
      {"a refund", false, false, {{110, "1"}}, "cancellation"},
      {"a reprint named by date and NSU",
       false,
       false,
       {{56, "REIMPRESSAO"}, {516, "000001"}},
       "reprint"},
      {"a recovered reprint", false, true, {{57, "REIMPRESSAO"}}, "reprint"},
      {"a function that returned no NSU nor authorisation", false, false, {{133, ""}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    back_end_.Script({201, "Created", R"({"data":9})"});
    const size_t posted_before = back_end_.Requests().size();
    ASSERT_NE(dm_->YrCliSiTef().TEFCliSiTef(), nullptr);
    // Sets the engine's cancellation flag; the first two cases show that this flag alone does not
    // turn a credit into a cancellation.
    dm_->YrCliSiTef().TEFCliSiTef()->SetCancelandoTransacaoTEF(c.current_cancellation);
    auto resp = Credit();
    // Each extra field goes into the content at index 0. The following ConteudoToProperty makes
    // those fields count in the reported operation.
    for (const auto& [field, value] : c.fields) resp->Conteudo().GravaInformacao(field, 0, value);
    resp->ConteudoToProperty();
    auto copy = std::make_unique<TYrCliSiTefRespCliSiTef>();
    copy->Assign(*resp);
    copy->SetPendente(c.recovered);
    TYrCliSiTefRespostasPendentes list;
    list.Add(std::move(copy));
    dm_->YrCliSiTefDepoisConfirmarTransacoes(list);

    // An empty value for field 133 yields an approved result with an empty transaction_data and no
    // post.
    if (c.operation == nullptr) {
      const auto sent = channel_.TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0],
                R"({"type":"result","status":"approved","message":"Transa\u00E7\u00E3o TEF )"
                R"(conclu\u00EDda com sucesso.","transaction_data":[]})");
      // Comparing with the count taken before the call proves nothing new was posted.
      EXPECT_EQ(back_end_.Requests().size(), posted_before);
      continue;
    }
    const json::Object entry = SentEntry();
    ASSERT_NE(entry.Find("operation"), nullptr);
    EXPECT_EQ(entry.Find("operation")->Text(), c.operation);
    // Waits until one more request has arrived, so the check does not depend on the post finishing
    // before the call returns.
    EXPECT_EQ(back_end_.WaitForRequests(posted_before + 1).size(), posted_before + 1);
  }
}

}  // namespace
