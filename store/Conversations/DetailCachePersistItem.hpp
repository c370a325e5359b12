#pragma once
// One message of a page to store in the local message cache, as the sync engine's seam defines it.

#include "kit/Sync/DetailCachePersistItem.hpp"

namespace zentrova::store {

using DetailCachePersistItem = kit::DetailCachePersistItem;

} // namespace zentrova::store
