#pragma once
// What an engine's purge of its relay copies did: sessions deleted and deletions that failed.

namespace zentrova::app {

struct MirrorPurgeResult {
    int deleted = 0;
    int failed = 0;
    friend bool operator==(const MirrorPurgeResult&, const MirrorPurgeResult&) = default;
};

} // namespace zentrova::app
