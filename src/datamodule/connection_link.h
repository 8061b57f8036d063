// The connection whose message this thread is handling. Every worker thread serves one connection
// for its whole life, so replies and reads during a handler, and during the TEF events it causes,
// reach that one. A send or a read that fails marks the connection lost (logged) instead of
// throwing: a TEF function whose browser is gone still has to end, and end losing nothing.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "client_channel.h"

class ConnectionLink {
 public:
  // `log` takes the line that says a connection was lost; it may be empty.
  explicit ConnectionLink(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

  // Makes `channel` the connection this thread is handling for the scope's lifetime (the router
  // does so for every message; tests drive handlers through it).
  class Scope {
   public:
    explicit Scope(ClientChannel& channel);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ClientChannel* previous_channel_;
    bool previous_lost_;
  };

  // Without a connection (outside a message), or once it is lost, a send is dropped and a read
  // yields an empty message.
  void Send(const std::string& message) const;
  std::string Read() const;
  // True when bytes of a client message wait on the connection or arrive within `timeout`.
  bool DataPending(std::chrono::milliseconds timeout) const;
  // True while this thread handles a connection that has not been lost: someone may answer.
  static bool Connected();
  // The connection this thread handles; none outside a message.
  static const ClientChannel* Channel();

  // Whether this thread's connection has run a /transaction: only such a connection can leave
  // something of its own in the engine to undo when it closes.
  static void NoteTransaction();
  // True once after NoteTransaction, for the close that has to undo it.
  static bool TakeTransactionNote();

 private:
  void Lost(const std::string& reason) const;

  std::function<void(const std::string&)> log_;
};
