// Files of Claude Code's session registry, which another program writes: decoding never fails, and a
// decoded entry written back as JSON decodes to the same entry.

#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::app;

namespace {

using Entry = ClaudeSessionRegistry::Entry;

platform::Json encode(const Entry& e) {
    platform::Json json{{"pid", e.pid}, {"sessionId", e.sessionId}, {"procStart", e.procStart}};
    if (e.cwd)
        json["cwd"] = *e.cwd;
    if (e.status)
        json["status"] = *e.status;
    if (e.waitingFor)
        json["waitingFor"] = *e.waitingFor;
    if (e.statusUpdatedAt)
        json["statusUpdatedAt"] = *e.statusUpdatedAt;
    return json;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entry = Entry::decode(fuzz::text(data, size));
    if (!entry) {
        return 0;
    }
    const auto again = Entry::decode(platform::json::writeCompact(encode(*entry)));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->pid == entry->pid && again->sessionId == entry->sessionId &&
               again->procStart == entry->procStart && again->cwd == entry->cwd &&
               again->status == entry->status && again->waitingFor == entry->waitingFor &&
               again->statusUpdatedAt == entry->statusUpdatedAt);
    return 0;
}
