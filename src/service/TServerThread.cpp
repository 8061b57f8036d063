#include "TServerThread.h"

TServerThread::TServerThread(TCorvaneSiTefService& service) : fService(service) {}

TServerThread::~TServerThread() { Deactivate(); }

void TServerThread::Start() {
  std::lock_guard lock(fMutex);
  if (fThread.joinable()) return;
  fActive = true;
  fThread = std::thread([this] { Execute(); });
}

void TServerThread::Execute() {
  std::unique_lock lock(fMutex);
  fStopRequested.wait(lock, [this] { return fStopping; });
  fActive = false;
}

void TServerThread::Deactivate() {
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fStopRequested.notify_all();
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

bool TServerThread::Active() const {
  std::lock_guard lock(fMutex);
  return fActive;
}
