#pragma once
// The one way the hashable records of this folder combine their field hashes: platform/HashMix.hpp,
// the combiner every layer shares, under the names these records use.

#include "platform/HashMix.hpp"

namespace zentrova::kit::records {

using platform::hashFields;
using platform::hashMix;
using platform::hashMixValue;

} // namespace zentrova::kit::records
