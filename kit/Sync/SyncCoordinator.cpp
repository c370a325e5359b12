#include "kit/Sync/SyncCoordinator.hpp"

// The page helpers are defined with the rest of the timeline decoding (SyncCoordinatorTimeline.cpp).
