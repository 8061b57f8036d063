/*
 * Keeps, for each worker thread, the channel it is serving, whether that channel was lost, and
 * whether a transaction ran on it. Scope installs a channel and puts the previous pair back when
 * it ends, so scopes can nest. Send, Read and DataPending touch the channel only while connected.
 * An exception from the channel marks it lost, is logged, and the call returns normally, with an
 * empty string for a read.
 */
#include "connection_link.h"

#include "json.h"

namespace {

struct CurrentConnection {
  ClientChannel* channel = nullptr;
  bool lost = false;  // nothing is sent or read on it any more
};
// thread_local lets the static members reach the current connection without an instance, and keeps
// one worker's connection apart from another's.
thread_local CurrentConnection current_connection;
thread_local bool connection_ran_transaction = false;

}  // namespace

ConnectionLink::Scope::Scope(ClientChannel& channel)
    : previous_channel_(current_connection.channel), previous_lost_(current_connection.lost) {
  // A new channel always starts not lost. The saved pair is what the destructor restores.
  current_connection = {&channel, false};
}

ConnectionLink::Scope::~Scope() { current_connection = {previous_channel_, previous_lost_}; }

const ClientChannel* ConnectionLink::Channel() { return current_connection.channel; }

bool ConnectionLink::Connected() {
  return current_connection.channel != nullptr && !current_connection.lost;
}

void ConnectionLink::Lost(const std::string& reason) const {
  // The mark goes on the thread's current connection, not on this object. Later calls on this
  // thread return early until the Scope ends.
  current_connection.lost = true;
  if (log_) log_("Conexão perdida: " + reason);
}

void ConnectionLink::Send(const std::string& message) const {
  // Every error the browser is told of is in the service log too, for the support person who
  // hears of it from the shop.
  if (log_ && message.starts_with(R"({"type":"error","message":)")) {
    // The prefix test spares a parse of ordinary replies. A reply that fails to parse, or has no
    // message field, logs nothing.
    const auto reply = json::ParseObject(message);
    const json::Value* text = reply ? reply->Find("message") : nullptr;
    if (text != nullptr) log_("Resposta de erro: " + text->Text());
  }
  // This check comes after the logging, so an error reply is logged even when it is dropped.
  if (!Connected()) return;
  try {
    current_connection.channel->SendClientMessage(message);
  } catch (const std::exception& error) {
    Lost(error.what());
  }
}

std::string ConnectionLink::Read() const {
  if (!Connected()) return "";
  try {
    return current_connection.channel->DecodeWebSocketFrame();
  } catch (const std::exception& error) {
    Lost(error.what());
    return "";
  }
}

bool ConnectionLink::DataPending(std::chrono::milliseconds timeout) const {
  return Connected() && current_connection.channel->ClientDataPending(timeout);
}

void ConnectionLink::NoteTransaction() { connection_ran_transaction = true; }

// Reads and clears the flag: a second call gives false until NoteTransaction runs again.
bool ConnectionLink::TakeTransactionNote() {
  const bool ran = connection_ran_transaction;
  connection_ran_transaction = false;
  return ran;
}
