#pragma once
// The open decision and page flag of the sync engine's detail cache seam, under the store's names.

#include "kit/Sync/DetailCacheOpenDecision.hpp"

namespace zentrova::store {

using DetailCacheOpenDecision = kit::DetailCacheOpenDecision;
using DetailCachePage = kit::DetailCachePage;

} // namespace zentrova::store
