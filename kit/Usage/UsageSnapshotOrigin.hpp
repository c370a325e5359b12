#pragma once
// Where a machine's usage in the multi-machine book comes from: its V2 entry, or only a V1 entry read
// in V2 form.

namespace zentrova::kit {

enum class UsageSnapshotOrigin { v2, v1Only };

} // namespace zentrova::kit
