#pragma once
// The account database's conversations the sessions benchmarks list: written through the
// application's writer, all of this computer ("mac-local").

#include "db/KXDB.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::bench {

/// Writes `count` conversations: every seventh active, Claude Code and Codex in turn, spread over
/// `folders` project folders named `folderPrefix` and a number; `id` and `title` name conversation i.
inline void writeConversations(const std::shared_ptr<db::KXDB>& database, int count, int folders,
                               const std::string& folderPrefix, const std::function<std::string(int)>& id,
                               const std::function<std::string(int)>& title) {
    store::ConversationWriter writer([database] { return database; });
    store::ConversationListSnapshot snapshot;
    snapshot.now = 5'000'000;
    snapshot.machines = {
        {.machineID = "mac-local", .host = "bench", .lastSeenMs = 5'000'000, .isOnline = true}};
    for (int i = 0; i < count; ++i) {
        store::ConversationListSessionRecord r;
        r.sessionID = id(i);
        r.machineID = "mac-local";
        r.agentID = i % 2 ? "codex" : "claude";
        r.tag = r.sessionID;
        r.fallbackTitle = title(i);
        r.active = i % 7 == 0;
        r.createdAt = 1'000'000 + i;
        r.updatedAt = 2'000'000 + i * 37 % 9973;
        r.cwd = folderPrefix + std::to_string(i % folders);
        r.aliasSource = db::ConversationAliasSource::macMirror;
        snapshot.sessions.push_back(std::move(r));
    }
    writer.write(snapshot);
}

} // namespace zentrova::bench
