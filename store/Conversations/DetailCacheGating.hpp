#pragma once
// The store adopts the sync engine's detail cache seam (kit/Sync) under its own names.

#include "kit/Sync/DetailCacheGating.hpp"
#include "store/Conversations/DetailCacheOpenDecision.hpp"
#include "store/Conversations/DetailCachePersistItem.hpp"
#include "store/Conversations/DetailCacheRecord.hpp"

namespace zentrova::store {

using DetailCacheGating = kit::DetailCacheGating;

} // namespace zentrova::store
