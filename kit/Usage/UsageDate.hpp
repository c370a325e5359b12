#pragma once
// The instant of the usage documents. On the relay it travels as ISO 8601 text to the millisecond.

#include <chrono>

namespace zentrova::kit {

using UsageDate = std::chrono::system_clock::time_point;

} // namespace zentrova::kit
