// service_control NAME pause|continue: sends the control to a service and waits (30 s at most)
// until the service manager reports the state it leads to. Exit code 0 when reached. Wine's own
// sc.exe has no pause or continue.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "pause") != 0 && std::strcmp(argv[2], "continue") != 0)) {
    std::fprintf(stderr, "usage: service_control NAME pause|continue\n");
    return 2;
  }
  const bool pause = std::strcmp(argv[2], "pause") == 0;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager != nullptr ? OpenServiceA(manager, argv[1], SERVICE_ALL_ACCESS) : nullptr;
  if (service == nullptr) {
    std::fprintf(stderr, "cannot open the service %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  SERVICE_STATUS status{};
  if (!ControlService(service, pause ? SERVICE_CONTROL_PAUSE : SERVICE_CONTROL_CONTINUE, &status)) {
    std::fprintf(stderr, "ControlService failed: error %lu\n", GetLastError());
    return 1;
  }
  const DWORD wanted = pause ? SERVICE_PAUSED : SERVICE_RUNNING;
  for (int i = 0; i < 300 && status.dwCurrentState != wanted; ++i) {
    Sleep(100);
    if (!QueryServiceStatus(service, &status)) break;
  }
  std::printf("%s\n", status.dwCurrentState == wanted ? (pause ? "PAUSED" : "RUNNING") : "TIMEOUT");
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status.dwCurrentState == wanted ? 0 : 1;
}
