#include "kit/Inject/TerminalInject.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <chrono>

namespace zentrova::kit {

namespace {

std::optional<std::string> rest(std::string_view key, std::string_view prefix) {
    if (!key.starts_with(prefix))
        return std::nullopt;
    return std::string(key.substr(prefix.size()));
}

} // namespace

std::string TerminalInject::inboxKey(std::string_view sessionId) {
    return std::string(inboxPrefix) + std::string(sessionId);
}

std::string TerminalInject::statusKey(std::string_view sessionId) {
    return std::string(statusPrefix) + std::string(sessionId);
}

std::string TerminalInject::capabilityKey(std::string_view machineId) {
    return std::string(capabilityPrefix) + std::string(machineId);
}

std::string TerminalInject::bridgeKey(std::string_view sessionId) {
    return std::string(bridgeKeyPrefix) + std::string(sessionId);
}

std::optional<std::string> TerminalInject::sessionIdFromInboxKey(std::string_view key) {
    return rest(key, inboxPrefix);
}

std::optional<std::string> TerminalInject::sessionIdFromStatusKey(std::string_view key) {
    return rest(key, statusPrefix);
}

std::int64_t TerminalInject::nowMilliseconds(platform::Clock::WallTime date) {
    // duration_cast truncates toward zero, before and after 1970 alike.
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

std::optional<std::chrono::milliseconds> TerminalInject::age(std::int64_t nowMs, std::int64_t stampMs) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(nowMs, stampMs, &difference))
        return std::nullopt;
    return std::chrono::milliseconds(difference);
}

std::string TerminalInject::stableID(std::initializer_list<std::string_view> head,
                                     const std::vector<std::string>& labels) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    bool first = true;
    auto feed = [&](std::string_view part) {
        if (!first) {
            hash ^= 0x1FU;
            hash *= 0x100000001b3ULL;
        }
        first = false;
        for (unsigned char byte : part) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    };
    for (auto part : head)
        feed(part);
    for (const auto& label : labels)
        feed(label);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[hash & 0xF]);
        hash >>= 4;
    } while (hash != 0);
    return out;
}

std::string TerminalInject::newRequestID() {
    return platform::text::lowercased(platform::SecureRandom::upperCaseUUID());
}

} // namespace zentrova::kit
