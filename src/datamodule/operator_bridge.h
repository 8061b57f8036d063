// The operator bridge: the prompts of a running TEF function to the browser, and the browser's
// answers back to the library. The component's events call it on the worker thread of the
// connection that started the function; each prompt goes to that connection and, where the library
// needs an answer, the answer is read from it. Nobody left to answer (the connection lost) gets the
// answer that loses nothing: a notice acknowledged, a question "no", a menu or field cancelled.
//
// Owns the interaction state of the running function: whether it may be cancelled now and whether
// it was, the poll read in progress, the last message shown, an answer the poll kept. The flags a
// request of another connection reads (the cancel permission, the operation's connection) are
// atomic; the rest is used only by the function's own thread.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "YrCliSiTefConsts.h"
#include "connection_link.h"
#include "date_time.h"
#include "encoding.h"
#include "sleeper.h"

class TYrCliSiTef;

class OperatorBridge {
 public:
  // `engine` tells which back-end a wait belongs to; `log` takes the bridge's log lines.
  OperatorBridge(const ConnectionLink& link, const TYrCliSiTef& engine,
                 const platform::Clock& clock, const platform::Sleeper& sleeper,
                 std::function<void(const std::string&)> log);

  // The connection whose operation runs (none between operations): only that one may cancel it.
  void SetOperationChannel(const ClientChannel* channel) { operation_channel_ = channel; }
  // A function starts, the engine taken: nothing cancelled, no cancel offered, no last message of
  // an earlier one.
  void BeginFunction();
  // Whether the running function was cancelled (by the operator, or by a message that ends it).
  bool Cancelled() const { return cancelled_; }
  void Cancel() { cancelled_ = true; }
  bool CanCancel() const { return can_cancel_; }
  // Changes the cancel permission and tells the browser.
  void SetCanCancel(bool value);

  // The component's events.
  void ShowMessage(TYrCliSiTefOperacaoMensagem operation, const std::string& message,
                   TModalResult& modal_result);
  void ShowMenu(const std::string& title, const std::vector<std::string>& options, int& selected,
                bool& back_menu);
  void AskField(const std::string& title, int minimum_size, int maximum_size, int field_type,
                TYrCliSiTefCliSiTefOperacaoCampo operation, platform::AnsiString& answer,
                bool& typed, bool& back_menu);
  void ShowQRCode(const std::string& qr_code);
  void ResponseStateChanged(TYrCliSiTefRespEstado state);
  void RequestStateChanged() { cancelled_ = false; }
  // The library waits (a card, a payment): offers the cancel, reads a message the browser sent
  // meanwhile, and interrupts the wait of a cancelled function or one whose browser has gone.
  void AwaitResponse(const std::string& file, bool& interrupt);

  // A "/transaction/cancel" (or any message of type cancellation): marks the running function for
  // cancellation when that is allowed now and the request comes from its connection. Never replies.
  void RequestCancellation(const std::string& content);
  // The poll read: one client message that arrived while no prompt was open.
  void CheckPendingClientMessage();
  // After each read attempt of a connection: no poll read runs any more.
  void ReadEnded() { poll_reading_ = false; }
  bool PollReading() const { return poll_reading_; }
  bool AwaitingCancelAnswer() const { return awaiting_cancel_answer_; }
  // The next answer addressed to the running transaction, as JSON text; empty after a
  // cancellation request. Other messages are dropped unanswered while it goes on waiting. Nothing
  // at once when there is no connection to ask or it is lost.
  std::optional<std::string> WaitClientResponse();

 private:
  friend class TDmSitefTestPeer;  // tests make a poll read seem to run

  void ControlDisplayMessage(const std::string& message, TYrCliSiTefOperacaoMensagem operation,
                             TModalResult& modal_result);
  void WaitMenuResponse(const std::vector<std::string>& options, int& selected, bool& back_menu);
  void WaitCollectResponse(platform::AnsiString& answer, bool& typed, bool& back_menu);
  void WaitConfirmationResponse(TModalResult& modal_result);
  // Asks the browser to confirm a pending cancellation; a question answered clears it. The answer
  // as a dialog result.
  TModalResult ConfirmCancellation();
  // Logs the answer a prompt got because nobody was there to give one.
  void LogUnanswered(const std::string& answer) const;
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  const ConnectionLink& link_;
  const TYrCliSiTef& engine_;
  const platform::Clock& clock_;
  const platform::Sleeper& sleeper_;
  std::function<void(const std::string&)> log_;

  std::atomic<bool> can_cancel_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> poll_reading_{false};
  std::atomic<bool> awaiting_cancel_answer_{false};
  // The connection whose function runs; none between functions.
  std::atomic<const ClientChannel*> operation_channel_{nullptr};
  // The last message shown or highlighted.
  std::string last_message_;
  // An answer the poll read before its prompt came.
  std::string kept_answer_;
};
