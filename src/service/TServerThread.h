// The listener thread of one run of the service. Start() begins listening on its own thread;
// Deactivate() closes every connection and ends the thread. A deactivated listener is not reused:
// continuing the service creates a new one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class TCorvaneSiTefService;

class TServerThread {
 public:
  explicit TServerThread(TCorvaneSiTefService& service);
  ~TServerThread();  // deactivates
  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  void Start();
  // Harmless when never started or already ended. Blocks until the thread has ended.
  void Deactivate();
  bool Active() const;

 private:
  void Execute();

  TCorvaneSiTefService& fService;
  mutable std::mutex fMutex;
  std::condition_variable fStopRequested;
  bool fActive = false;
  bool fStopping = false;
  std::thread fThread;
};
