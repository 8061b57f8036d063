// A cashier at the browser, for the end-to-end, fault and soak tests: the requests of a sale, the
// answers a cashier gives to every prompt, and the stand-in library's journal read back as the
// fate of each library transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "json.h"
#include "websocket_test_client.h"

// {"route":"/transaction","type":"transaction",...} for a payment of `value` ("12,50") with the
// library function `operation`, payer "Maria", three instalments.
std::string PaymentRequest(const std::string& session, const std::string& operation,
                           const std::string& value, int sale_id = 15);
// {"route":"/version","type":"version","category":"service_exe"}
std::string VersionRequest();

// The "type" of a message from the service ("" when it is no JSON object or has none).
std::string MessageType(const std::string& message);

// The reply a cashier sends to the prompt `message` (the option `menu_choice` of a menu, "03" to a
// field, yes to a question, OK to a confirmation); empty for a message that asks for nothing.
std::string CashierAnswer(const json::Object& message, const std::string& menu_choice);

// Reads `client`'s messages, answering prompts as a cashier does (the first option of a menu,
// "03" to a field, yes to a question, OK to a confirmation), until a message of one of the
// `last` types arrives, or `limit` messages have (the last of them left unanswered: a cashier
// who leaves while the service waits for an answer). Every message received, in order. Throws
// std::runtime_error when the connection ends or nothing arrives within `timeout`.
std::vector<std::string> AnswerPrompts(WebSocketTestClient& client,
                                       const std::set<std::string>& last,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                       size_t limit = SIZE_MAX);

// Sends /version on `client` and reads (answering prompts) until its answer. The service serves a
// connection's messages in order, so the operation before has ended by then, and the next payment,
// from any connection, is not refused as coming during another.
void AwaitOperationEnd(WebSocketTestClient& client);

// The library transactions of a journal of the stand-in library, in call order. A transaction is
// approved when its dialogue ends with the final code 0; an approved one is then either confirmed
// or undone by one FinalizaTransacaoSiTefInterativo before the next function starts. One with
// neither a receipt (fields 121, 122) nor an NSU or authorisation code (133, 134, 135), such as a
// communication test, or a reprint (fields 56, 57, 58) is approved without being finalised.
struct JournalTally {
  int started = 0;    // IniciaFuncaoSiTefInterativo calls
  int approved = 0;   // dialogues that ended with the final code 0
  int confirmed = 0;  // approved transactions confirmed (Confirma=1)
  int undone = 0;     // approved transactions undone (Confirma=0)
  int left_open = 0;  // approved transactions neither confirmed nor undone
  int stray = 0;      // FinalizaTransacaoSiTefInterativo with no approved transaction open: a
                      // second confirmation or undo of one already finished
  int abandoned = 0;  // dialogues opened (start 10000) and never ended with a final code: the
                      // pinpad was left asking until the next function started
};
JournalTally TallyJournal(const std::string& journal);
std::ostream& operator<<(std::ostream& out, const JournalTally& tally);
