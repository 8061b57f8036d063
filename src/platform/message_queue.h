// The window system's message queue of the calling thread. The engine pumps it during its waits,
// discards typed-ahead keys and brings the application to the front, as a desktop point of sale
// needs. A build without a window system (the Linux service) has no queue: every call does
// nothing and never fails.
#pragma once

namespace platform {

// Handles the messages waiting in the calling thread's queue, so the application stays
// responsive while the engine waits.
void ProcessPendingMessages();
// Removes every pending keyboard message from the calling thread's queue.
void DiscardKeyboardMessages();
// Brings the application to the front and gives its active window the foreground.
void BringApplicationToFront();

}  // namespace platform
