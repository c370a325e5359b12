/*
 * Gives a test two separate ways to the same relay store. The inbox under test goes through the
 * shared transport, while the store, erase and stored helpers use clients of their own, so they
 * can change documents while a listing of the inbox is held back. Asynchronous calls are wrapped
 * in run, which lets a test read as plain sequential steps.
 */
#pragma once
// An inbox against the local relay: documents stored as other computers and devices would, the
// inbox running on the test's main queue, and readers of what it wrote.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Inbox/AgentInbox.hpp"
#include "kit/Inbox/AgentInboxCodec.hpp"
#include "kit/tests/AgentInboxTestSupport.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"

namespace zentrova::kit::testing {

class AgentInboxFixture : public RelayEndpointFixture {
protected:
    using Scope = std::set<std::string, std::less<>>;

    void SetUp() override { transport = std::make_shared<InboxTransport>(api("t")); }

    // A null accountKeys means the fixture's own keys. Each call makes a new inbox on the same
    // transport, so gates added to that transport affect whichever inbox lists next.
    std::shared_ptr<AgentInbox> makeInbox(std::optional<std::filesystem::path> pending = std::nullopt,
                                          const AccountKeys* accountKeys = nullptr) {
        // The inbox works on the test's queue, so it makes progress only while the test drives
        // that queue.
        return AgentInbox::make(transport, accountKeys ? *accountKeys : keys, std::move(pending),
                                queue.executor());
    }

    // The machine must match the ring the message is put in, since reading a ring drops messages
    // that name another machine.
    static AgentInboxMessage message(const std::string& id, std::int64_t createdAt,
                                     const std::string& machine = "mac",
                                     AgentInboxKind kind = AgentInboxKind::agentMessage) {
        return {
            .id = id, .kind = kind, .title = "t", .body = "b", .createdAt = createdAt, .machineId = machine};
    }
    // Sealed for the fixture's keys, so an inbox made with other keys can't read it. The machine
    // names only the ring and is not copied into the messages.
    std::string sealedRing(const std::string& machine, std::vector<AgentInboxMessage> messages,
                           std::int64_t updatedAt = 1) const {
        return AgentInboxCodec::encodeRing({machine, updatedAt, std::move(messages)},
                                           keys.contentKeyPair().publicKey);
    }

    /// Writes `value` under `key` over whatever is there, as another device does; returns the version.
    std::int64_t store(const std::string& key, const std::string& value) {
        auto writer = api("t");
        const auto current = run<std::optional<KeyValueEntry>>([&] { return writer.get(key); });
        // A put must name the version it replaces, with -1 for a key that does not exist yet.
        // Reading the version just before makes the write replace whatever is stored.
        return run<KeyValuePutResult>([&] { return writer.put(key, value, current ? current->version : -1); })
            .version;
    }
    void storeRing(const std::string& machine, std::vector<AgentInboxMessage> messages) {
        store(AgentInboxRing::key(machine), sealedRing(machine, std::move(messages)));
    }
    void erase(const std::string& key) {
        auto writer = api("t");
        const auto current = run<std::optional<KeyValueEntry>>([&] { return writer.get(key); });
        // Removal also needs the current version. An absent key is left alone, so erasing twice
        // does no harm.
        if (current)
            run<KeyValuePutResult>([&] { return writer.remove(key, current->version); });
    }
    std::optional<KeyValueEntry> stored(const std::string& key) {
        auto reader = api("t");
        return run<std::optional<KeyValueEntry>>([&] { return reader.get(key); });
    }
    /// The expected versions of the writes of `key`, in order.
    std::vector<std::int64_t> writes(const std::string& key) const {
        std::vector<std::int64_t> versions;
        for (const auto& r : requests("POST", "/v1/kv")) {
            auto body = platform::json::parse(r["body"].get<std::string>());
            // Looks only at the first mutation of each request. A write of the key placed later in
            // a batch would not be listed.
            if (body["mutations"][0]["key"] == key)
                versions.push_back(body["mutations"][0]["version"]);
        }
        return versions;
    }

    AgentInboxRefreshResult refresh(const std::shared_ptr<AgentInbox>& inbox, int limit = 100,
                                    bool sync = false) {
        return run<AgentInboxRefreshResult>([&] { return inbox->refresh(limit, sync); });
    }
    // Passing nullopt is not the same as an empty set, which is a scope without machines.
    void scope(const std::shared_ptr<AgentInbox>& inbox, std::optional<Scope> machines) {
        run([&] { return inbox->setMachineScope(machines); });
    }
    // Keeps the order in which the inbox lists its messages, so tests can check sorting as well as
    // content.
    std::vector<std::string> shownIds(const std::shared_ptr<AgentInbox>& inbox, bool unreadOnly = false) {
        std::vector<std::string> ids;
        for (const auto& m : run<std::vector<AgentInboxMessage>>(
                 [&] { return inbox->messages(std::nullopt, std::nullopt, unreadOnly); }))
            ids.push_back(m.id);
        return ids;
    }
    bool flag(const std::function<platform::Async<bool>()>& query) { return run<bool>(query); }

    // Borrows the characters without copying, so the text must stay alive while the view is used.
    static platform::ByteView bytesOf(std::string_view text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }

    AccountKeys keys{platform::Bytes(32, 0x42)};
    // A second account with different key bytes, for documents that the inbox must fail to open.
    AccountKeys stranger{platform::Bytes(32, 0x77)};
    // Set in SetUp, so it is empty until then and new for each test.
    std::shared_ptr<InboxTransport> transport;
};

} // namespace zentrova::kit::testing
