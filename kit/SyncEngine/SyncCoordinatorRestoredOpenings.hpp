#pragma once
// The engine's hold on the saved records it opened during construction: construction fills it, the
// restore of the saved list takes each record from it as it applies the record, and lets it go.

#include "kit/Sync/RestoredRecordOpenings.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

struct SyncCoordinator::RestoredOpenings : RestoredRecordOpenings {
    explicit RestoredOpenings(RestoredRecordOpenings openings)
        : RestoredRecordOpenings(std::move(openings)) {}
};

} // namespace zentrova::kit
