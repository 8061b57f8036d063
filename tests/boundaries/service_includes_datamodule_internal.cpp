// A source of the service's layer that includes a header the data module keeps to itself: the
// build must refuse it with "No such file", though the data module's public header, which
// includes it in turn, is found.
#include "ntDmSitef.h"
// Private to src/datamodule/:
#include "callback_outbox.h"

size_t OutboxSize() { return sizeof(CallbackOutbox); }
