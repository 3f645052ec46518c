/*
 * Both functions ignore their input and return at once.
 */
#include "platform/message_pump.h"

namespace heron::platform {

void SetMessageFilter(MessageFilter) {}
void PumpMessages() {}

}  // namespace heron::platform
