#include "message_queue.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

void ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void DiscardKeyboardMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

void BringApplicationToFront() {
  // A service owns no window on the user's desktop: there is nothing to bring to the front.
}

}  // namespace platform
