#include "message_queue.h"

namespace platform {

// The service runs without a window system: there is no queue to pump and no window to raise.
void ProcessPendingMessages() {}
void DiscardKeyboardMessages() {}
void BringApplicationToFront() {}

}  // namespace platform
