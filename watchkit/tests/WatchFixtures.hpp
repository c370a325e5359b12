/*
 * Gives the tests items with fixed, predictable values, so a test states just the fields it cares
 * about and changes others on the returned copy. Nothing reads the real clock; times are whole
 * seconds since 1970.
 */
#pragma once
// Small builders of watch rows for the watch tests.

#include "watchkit/WatchApprovalItem.hpp"
#include "watchkit/WatchComputerItem.hpp"
#include "watchkit/WatchSessionItem.hpp"

#include <string>

namespace zentrova::watch::fixtures {

inline WatchTime at(std::int64_t secondsSince1970) {
    return WatchTime(std::chrono::seconds(secondsSince1970));
}

// Leaving out the running state means unknown, which is distinct from false.
inline WatchSessionItem session(std::string id, bool canSend, std::optional<bool> running = std::nullopt) {
    WatchSessionItem row;
    row.id = std::move(id);
    row.title = "title " + row.id;
    row.agentId = "codex";
    row.agentName = "Codex";
    row.canSend = canSend;
    row.isRunning = running;
    return row;
}

// The creation time is fixed at 2026-05-01T08:30:00Z, so tests that depend on age should overwrite
// it or measure from that instant.
inline WatchApprovalItem approval(std::string session, std::string request, std::string title = "Run tests") {
    return WatchApprovalItem::make(std::move(request), std::move(session), "codex", "Codex", std::move(title),
                                   "make", std::nullopt, std::nullopt, WatchRisk::normal, std::nullopt,
                                   WatchItemKind::approval, std::nullopt, at(1'777'624'200), std::nullopt);
}

inline WatchComputerItem computer(std::string id) {
    return {id, "Mac " + id, WatchComputerForm::laptop, true, 0, 0, {{"codex", "Codex", 1, 2}}};
}

} // namespace zentrova::watch::fixtures
