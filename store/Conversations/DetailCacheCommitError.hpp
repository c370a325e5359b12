#pragma once
// Why a commit to the local message cache stored nothing, as the sync engine's seam defines it.

#include "kit/Sync/DetailCacheCommitError.hpp"

namespace zentrova::store {

using DetailCacheCommitError = kit::DetailCacheCommitError;

} // namespace zentrova::store
