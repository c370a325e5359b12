#pragma once
// Why the last share of a previewed port ended.

namespace zentrova::kit {

enum class LocalShareEnd { expired, quotaUsed, stopped };

} // namespace zentrova::kit
